// The discover tab's banner carousel: a paging strip of banner pictures with page dots that moves on
// by itself every 8 s and wraps from the last banner to the first (and back) without a visible jump.
//
// For n banners (n ≥ 1) the strip holds n + 2 items: a copy of the last banner, the n banners, a copy
// of the first; item k (1 … n) shows page k − 1. A jump between a copy and its original is made
// without animation, so a person sees the strip go round.
//
// Holders: ZUBannerCell (the tab's first row) and ZUDiscoverTableHeadView (the same carousel above
// three shortcut buttons). Each render of a holder rebuilds the items and restarts the 8 s timer.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

class UIButton;
class UIImageView;
class UIPageControl;
namespace tavi {
class Timer;
}

struct ZUBannerObject {
  std::string bannerContent;  // the picture's address
  int64_t bannerId = 0;
  std::string bannerUrl;  // the link a tap opens
};

class ZUBannerItem : public UIView {
 public:
  explicit ZUBannerItem(std::shared_ptr<const ZUBannerObject> banner);
  void didInit() override;

  std::shared_ptr<const ZUBannerObject> bannerObj;
  std::shared_ptr<UIImageView> imageView;
  std::function<void(ZUBannerItem&)> tapBlock;

  // The items' background colours come from one source; a seed makes them repeat (tests, pictures).
  static void seedColours(uint32_t seed);

 private:
  void tapped();
};

class ZUBannerView;

class ZUBannerViewDelegate {
 public:
  virtual ~ZUBannerViewDelegate() = default;
  virtual void bannerViewDidTapAtBannerObj(ZUBannerView& view, const ZUBannerObject& banner) = 0;
};

class ZUBannerView : public UIView, public UIScrollViewDelegate {
 public:
  static constexpr double kSwitchInterval = 8.0;
  static constexpr CGFloat kPageControlHeight = 20;

  using UIView::UIView;
  void didInit() override;

  std::weak_ptr<ZUBannerViewDelegate> delegate;

  // Stores the banners; with at least one, rebuilds the items (the previous ones stay otherwise).
  void setBannerObjs(std::vector<ZUBannerObject> banners);
  [[nodiscard]] const std::vector<std::shared_ptr<const ZUBannerObject>>& bannerObjs() const { return bannerObjs_; }
  // Stops the running timer; on, starts a repeating one of kSwitchInterval.
  void setAutoSwitch(bool on);
  [[nodiscard]] bool autoSwitch() const { return autoSwitch_; }
  void setPageIndex(long page);
  [[nodiscard]] long pageIndex() const { return pageIndex_; }
  [[nodiscard]] long itemIndex() const { return itemIndex_; }

  [[nodiscard]] const std::vector<std::shared_ptr<ZUBannerItem>>& bannerItems() const { return bannerItems_; }
  [[nodiscard]] std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }
  [[nodiscard]] std::shared_ptr<UIPageControl> pageControl() const { return pageControl_; }

  // On a copy at either end, jumps to its original without animation.
  void updateScrollPositionIfNecessary();
  // One tick of the timer: wrap if needed, then move on one item, animated.
  void switchToNextItem();

  void layoutSubviews() override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

 private:
  void jumpToItem(long item);
  void tick(tavi::Timer&) { switchToNextItem(); }

  std::vector<std::shared_ptr<const ZUBannerObject>> bannerObjs_;
  std::vector<std::shared_ptr<ZUBannerItem>> bannerItems_;
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<UIView> scrollContentView_;
  std::shared_ptr<UIPageControl> pageControl_;
  std::shared_ptr<tavi::Timer> timer_;
  long pageIndex_ = 0;
  long itemIndex_ = 1;
  bool autoSwitch_ = false;
};

// At most the first 10 banner records ("banner_content", "banner_id", "banner_url") as objects.
[[nodiscard]] std::vector<ZUBannerObject> ZUBannerObjectsFromRecords(const nlohmann::ordered_json& records);

class ZUBannerCell : public UITableViewCell, public ZUBannerViewDelegate {
 public:
  using UITableViewCell::UITableViewCell;

  std::weak_ptr<ZUBannerView> bannerView;
  std::function<void()> tapShowSideMenu;
  std::function<void(const ZUBannerObject&)> tapABannerBlock;

  // The records to banners, fed to the carousel, auto-switch on, the cell its delegate. The same
  // records again keep the carousel as it is (its items, page and timer): the table reloads often,
  // and a carousel rebuilt on each reload would never reach its 8 s tick.
  void renderBannerList(const nlohmann::ordered_json& records);
  void actionShowSideMenu();
  void bannerViewDidTapAtBannerObj(ZUBannerView& view, const ZUBannerObject& banner) override;

 private:
  std::string renderedRecords_;
};

class ZUDiscoverTableHeadView;

class ZUDiscoverTableHeadViewDelegate {
 public:
  virtual ~ZUDiscoverTableHeadViewDelegate() = default;
  [[nodiscard]] virtual bool respondsToDidTapAtTabIndex() const { return false; }
  virtual void discoverTableHeadDidTapAtTabIndex(ZUDiscoverTableHeadView&, long) {}
  [[nodiscard]] virtual bool respondsToDidTapBanner() const { return false; }
  virtual void discoverTableHeadDidTapBanner(ZUDiscoverTableHeadView&, const ZUBannerObject&) {}
};

// The carousel above three shortcut buttons (income ranking 0, news 1, matching 2).
class ZUDiscoverTableHeadView : public UITableViewCell, public ZUBannerViewDelegate {
 public:
  using UITableViewCell::UITableViewCell;
  [[nodiscard]] static std::shared_ptr<ZUDiscoverTableHeadView> create();

  std::weak_ptr<ZUDiscoverTableHeadViewDelegate> delegate;
  std::weak_ptr<ZUBannerView> bannerView;

  void renderBanner(const nlohmann::ordered_json& records);
  void actionDayIncomeSort();
  void actionNews();
  void actionMatch();
  void bannerViewDidTapAtBannerObj(ZUBannerView& view, const ZUBannerObject& banner) override;

 private:
  void tapAtIndex(long index);
};

// The interface files of the carousel's holders.
void registerZUBannerNibs();
