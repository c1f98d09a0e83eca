// ZUConsultationController ("全部类型"): every news channel, by channel group. A header shows the
// groups as a carousel of cards (208 high) that collapses into a strip of group names (36 high) as a
// page table is scrolled up; under it one table per group, paged sideways. Card, strip button and
// page move together. Groups' channels are loaded one group after the other and the pages are built
// once, after the last. A row's button subscribes or unsubscribes in place; a tapped row opens the
// channel's page, which reports back what its own subscribe button last did, and the row is
// corrected only when that changed its state.
// Main thread only.
#pragma once

#include <memory>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "discover/news/zu_consultation_views.h"
#include "platform/ui/carousel_view.h"

class UIScrollView;

class ZUConsultationController : public ZUBaseViewController,
                                 public PageTableViewsDelegate,
                                 public ZUCellDelegate,
                                 public CarouselViewDataSource,
                                 public CarouselViewDelegate {
 public:
  static constexpr CGFloat kExpandedHeight = 208;
  static constexpr CGFloat kCollapsedHeight = 36;
  static constexpr CGFloat kStripButtonWidth = 80;
  static constexpr const char* kSubscribe = "func_channel_subscribe";
  static constexpr const char* kUnsubscribe = "func_channel_unsubscribe";

  using ZUBaseViewController::ZUBaseViewController;

  nlohmann::ordered_json dataArray = nlohmann::ordered_json::array();
  std::vector<std::string> titleArray, titleImageArray, groupIdArrary;
  std::vector<nlohmann::ordered_json> dataListArray;
  long selectIndex = 0;
  long currentIndex = 0;
  bool isCLickMenu = false;
  CGFloat offSetY_S = 0;
  bool DraggingDown = false;
  std::string channelId;
  // The channels (by id) whose subscribe or unsubscribe is under way: a tap on such a row's button
  // waits for the answer. The server takes a second subscribe as the first, so the row would count
  // the subscriber twice.
  std::set<std::string> channelsAnswering;

  std::weak_ptr<UIView> headerView;
  std::weak_ptr<CarouselView> carousel;
  std::weak_ptr<UIScrollView> stripView;
  std::weak_ptr<UIView> underline;
  std::vector<std::weak_ptr<UIButton>> stripButtons;
  std::shared_ptr<PageTableViews> pageTableViews;

  void initViews() override;
  void viewWillAppear(bool animated) override;

  void setSelectIndex(long index);
  // The strip's gap between buttons: (W - 240) / 4.
  [[nodiscard]] static CGFloat stripGap();
  void actionStripButton(UIButton* button);
  void refreshConsultationList(const std::string& functionName);

  // PageTableViewsDelegate and its tables
  void didPage(long page) override;
  long numberOfRowsInSection(UITableView& table, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 110; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  void scrollViewWillBeginDragging(UIScrollView& scroll) override;
  void scrollViewDidScroll(UIScrollView& scroll) override;
  void selectedItemForCell(ZUConsultationCell& cell) override;

  // The carousel
  long numberOfItemsInCarousel(CarouselView&) override { return static_cast<long>(titleArray.size()); }
  std::shared_ptr<UIView> carouselViewForItemAtIndex(CarouselView&, long index,
                                                     const std::shared_ptr<UIView>& reusingView) override;
  std::optional<CGFloat> carouselItemWidth(CarouselView&) override { return 160; }
  std::optional<CATransform3D> carouselItemTransformForOffset(CarouselView&, CGFloat offset,
                                                              const CATransform3D& base) override;
  void carouselCurrentItemIndexDidChange(CarouselView& view) override;
  void carouselDidSelectItemAtIndex(CarouselView&, long index) override { setSelectIndex(index); }


 private:
  void requestGroups();
  void requestChannelsOfCurrentGroup();
  void buildHeader();
  void buildPages();
  void moveStripTo(long index);
  void collapseHeader(bool collapse);
  void subscribe(long group, long row);
  void handleSubscriptionState(long group, long row, const std::string& functionName);
};

void registerZUConsultationControllerNib();
