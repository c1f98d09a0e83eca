// ZUMyWalletViewController: the wallet of points ("我的钱包"): the balance, the gifts points may buy,
// and the points records, page by page (a pull at the list's end asks the page after the last
// record's position). The balance header's button opens the help on points; its address carries
// the access token, so it is built at the tap and kept only by the web page. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/carousel_view.h"
#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UILabel;
class ZUCustomPushRefreshFooter;

// The balance and its help button.
class ZUMyWalletHeaderView : public UIView {
 public:
  using UIView::UIView;
  std::weak_ptr<UILabel> modLabel;
  std::weak_ptr<UIButton> helpButton;
  std::function<void()> modIncomeBlock;
  void actionModIncome(UIButton*) {
    if (modIncomeBlock) modIncomeBlock();
  }
  void layoutSubviews() override;
};

// The balance row: the header view filling it; asks the points balance once, when made.
class ZUModHeaderCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<ZUMyWalletHeaderView> headerView;
  std::function<void()> cellBlock;
  void awakeFromNib() override;
  // Asks func_user_point_query and writes current_amount ("%ld") into the balance.
  void requestPoints();
};

class ZUWalletSectionHeaderView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUWalletSectionHeaderView> create();
  std::weak_ptr<UIView> containerView;
  std::weak_ptr<UILabel> titleLabel;
  void awakeFromNib() override;
  void layoutSubviews() override;
};

// A gift card of the carousel; its button only says exchanging is not offered yet.
class ZUMyWalletGiftView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUMyWalletGiftView> create();
  static std::shared_ptr<ZUMyWalletGiftView> viewFromNib() { return create(); }
  std::weak_ptr<UIButton> button;
  std::weak_ptr<UILabel> titleLabel;
  void awakeFromNib() override;
  void actionExchange(UIButton*);
  void render() {}
};

// A row of gift cards in a carousel: three cards 300 wide, 330 apart, the farther ones set back.
class ZUMyWalletTableViewCell : public UITableViewCell, public CarouselViewDataSource, public CarouselViewDelegate {
 public:
  using UITableViewCell::UITableViewCell;
  std::weak_ptr<UIView> cellView;
  std::shared_ptr<CarouselView> carousel();
  void layoutSubviews() override;
  long numberOfItemsInCarousel(CarouselView&) override { return 3; }
  std::shared_ptr<UIView> carouselViewForItemAtIndex(CarouselView&, long index, const std::shared_ptr<UIView>& reusing) override;
  std::optional<CGFloat> carouselItemWidth(CarouselView&) override { return 300; }
  std::optional<CATransform3D> carouselItemTransformForOffset(CarouselView&, CGFloat offset, const CATransform3D& base) override;

 private:
  std::shared_ptr<CarouselView> carousel_;
};

// The gift row of the wallet and a points record: cards with a thin border.
class ZUMyWalletPreGiftCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::weak_ptr<UIView> containerView;
  bool showBorder() const { return showBorder_; }
  void setShowBorder(bool show);
  void awakeFromNib() override;
  void layoutSubviews() override;

 private:
  bool showBorder_ = false;
  std::shared_ptr<CarouselViewDataSource> giftSource_;
};

class ZURecordTableViewCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::weak_ptr<UIView> containerView;
  std::weak_ptr<UILabel> time, text, bean;
  std::weak_ptr<UIImageView> circle;
  bool showBorder() const { return showBorder_; }
  void setShowBorder(bool show);
  void awakeFromNib() override;
  void layoutSubviews() override;
  // The day in Asia/Shanghai ("yyyy.MM.dd"), the source, and the amount: "+" in orange for points
  // received (mod_type 0), "-" in green for points spent.
  void render(const nlohmann::ordered_json& record);

 private:
  bool showBorder_ = false;
};

class ZUMyWalletViewController : public ZUBaseViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void initDatas() override;
  void initViews() override;

  std::shared_ptr<UITableView> tableView() const { return tableView_; }
  const std::shared_ptr<ZUCustomPushRefreshFooter>& footer() const { return footer_; }
  // The records shown, in the order received.
  const nlohmann::ordered_json& userArray() const;
  // The last record's position; nothing before the first answer, "" after an empty first page.
  const std::optional<std::string>& positionStr() const { return positionStr_; }
  long long userNumber() const { return userNumber_; }

  void loadMoreDatas();
  // Opens the help on points, its address made now from the access token.
  void openHelp();

  long numberOfSectionsInTableView(UITableView&) override { return 3; }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long section) override;

 private:
  void requestPage(bool first);
  void pageArrived(bool first, const nlohmann::ordered_json& answer);

  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<ZUCustomPushRefreshFooter> footer_;
  std::shared_ptr<nlohmann::ordered_json> userArray_;
  std::optional<std::string> positionStr_;
  long long userNumber_ = 0;
  bool firstPageAnswered_ = false;
  // A pull before the first page came: it is asked once the first page is in.
  bool pullWaiting_ = false;
};

void registerMyWalletNibs();
