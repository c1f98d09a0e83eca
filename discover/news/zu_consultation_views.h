// The views of the news screens: the dark custom bar and the push-switch row (ZUConsultationAttentionView,
// one interface file with two views), the group card of the channel list's carousel, a channel row
// with its subscribe button, and PageTableViews, a row of tables paged sideways, one per channel group.
// Each reports taps through callbacks or its delegate; none sends a request. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

class UIButton;
class UIImageView;
class UILabel;
class UISwitch;

// View 0: the push row; view 1: the custom navigation bar, 64 high, dark grey (74, 74, 74).
class ZUConsultationAttentionView : public UIView {
 public:
  using UIView::UIView;
  // The view at `index` of the interface file (0 or 1); nullptr otherwise.
  [[nodiscard]] static std::shared_ptr<ZUConsultationAttentionView> create(long index);

  // The push row.
  std::weak_ptr<UILabel> titleLabel;
  std::weak_ptr<UISwitch> swichButton;
  std::function<void(bool on)> switchChangedBlock;
  // The bar.
  std::weak_ptr<UIButton> backItem;
  std::weak_ptr<UILabel> titleInfoLabel;
  std::weak_ptr<UIButton> shareItem;
  std::weak_ptr<UIImageView> iconNavImageView;
  std::function<void()> backBlock;
  std::function<void()> shareBlock;

  void actionSwitch();
  void actionBack();
  void actionShare();
};

// A channel group's card in the carousel: picture (corner radius 4) and white name.
class ZUCarouselBoxView : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUCarouselBoxView> create();
  std::weak_ptr<UIImageView> titleImageView;
  std::weak_ptr<UILabel> titleLabel;
  void render(const std::string& pictureUrl, const std::string& title);
};

class ZUConsultationCell;

class ZUCellDelegate {
 public:
  virtual ~ZUCellDelegate() = default;
  virtual void selectedItemForCell(ZUConsultationCell&) {}
};

// A channel row, 110 high.
class ZUConsultationCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  [[nodiscard]] static std::shared_ptr<ZUConsultationCell> create();

  std::weak_ptr<UIView> bgView;
  std::weak_ptr<UIImageView> titleImage;
  std::weak_ptr<UILabel> bigTitleLabel;
  std::weak_ptr<UILabel> SubtitleLabel;
  std::weak_ptr<UIImageView> seeImage;
  std::weak_ptr<UILabel> seeNumLabel;
  std::weak_ptr<UIButton> chackButton;
  std::weak_ptr<ZUCellDelegate> delegate;

  // A "func_channels_query" record: picture, title, latest article, subscriber count, subscribe state.
  void render(const nlohmann::ordered_json& channel);
  void chackTap();
};

class PageTableViewsDelegate : public UITableViewDataSource, public UITableViewDelegate {
 public:
  // The page a drag ended on (also when it is the page already shown).
  virtual void didPage(long /*page*/) {}
};

// One plain table per page side by side in a sideways paging scroll view filling the view. Tables are
// tagged with their page and share the delegate as data source and delegate.
class PageTableViews : public UIView, public UIScrollViewDelegate {
 public:
  using UIView::UIView;

  nlohmann::ordered_json datas = nlohmann::ordered_json::array();
  long pageCount = 0;
  long currentPage = 0;
  CGFloat screenWith = 0;
  std::weak_ptr<UIScrollView> scrollView;
  std::vector<std::shared_ptr<UITableView>> tableViews;

  // Stores the pages; the views are built by setDelegate, called once after this.
  void initWithData(const nlohmann::ordered_json& pages);
  void setDelegate(const std::shared_ptr<PageTableViewsDelegate>& delegate);
  [[nodiscard]] std::shared_ptr<UITableView> currentTabelview() const;
  // The table's page, or -1 for a table not of this set.
  [[nodiscard]] long tableViewIndexWith(const UITableView& table) const;
  [[nodiscard]] long currentIndex() const { return currentPage; }
  void moveToPage(long index);
  void reloadData();

  void layoutSubviews() override;
  void scrollViewDidScroll(UIScrollView& scroll) override;
  void scrollViewWillEndDragging(UIScrollView& scroll, CGPoint velocity, CGPoint* target) override;

 private:
  std::weak_ptr<PageTableViewsDelegate> delegate_;
};

void registerConsultationViewNibs();
