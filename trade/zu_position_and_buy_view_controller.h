// ZUPositionAndBuyViewController: copy-buying a friend's holdings ("持仓跟买"). One row per held
// stock with a number of shares in steps of 100; the available cash of the account in use and the
// total of the selected rows; a confirmation listing the selected stocks; then one market-price
// buy order per selected stock, strictly one after the other, stopping at the first refusal. When
// every order was accepted the copied positions are reported and today's orders open.
//
// Suspended rows ("停牌") start unselected with 0 shares and stay out of select-all. Rows of a market
// the account does not trade (a Hong Kong stock) are unselected at 确认下单 and named in an alert, and
// its 确定 leads to the confirmation of the rest: the desk would refuse their orders and stop the
// sequence. The orders go
// out from a fixed copy of the confirmed rows, and a second confirm is refused until the sequence
// ends; each accepted row is unselected, so confirming again after a refusal sends only the rest.
//
// Main thread only; each order after the first is sent from the main queue once the answer to the
// one before has been handled, reading only the fixed copy.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "trade/trade_routes.h"
#include "trade/zu_position_and_buy_alert_view.h"

class UIButton;
class UIImageView;
class UILabel;

// The header and footer bar of the list (items 0 and 1 of its interface file).
class ZUPositionAndBuyView : public UIView {
 public:
  using UIView::UIView;
  // Item 0 the header, 1 the footer.
  static std::shared_ptr<ZUPositionAndBuyView> create(size_t item);
  std::weak_ptr<UILabel> sharesLabel, buyingPriceLabel, sharesNumberLabel;
  std::weak_ptr<UIButton> selectButton, confirmOrderButton;
  std::weak_ptr<UILabel> selectAllLabel;
  std::function<void()> selectAllClikBlock, confirmOrderClickBlock;
  void selectAllClickAction(UIButton*) {
    if (selectAllClikBlock) selectAllClikBlock();
  }
  void confirmOrderClickAction(UIButton*) {
    if (confirmOrderClickBlock) confirmOrderClickBlock();
  }
  void layoutSubviews() override;
};

// The funds row (item 0, "CellOne") and the stock row (item 1, "CellTwo").
class ZUPositionAndBuyCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  static std::shared_ptr<ZUPositionAndBuyCell> creat(size_t item);

  // Funds row.
  std::weak_ptr<UILabel> availableFundsLabel, availableFundsNumber, buyingAmountLabel, buyingAmountNumber;
  // Stock row.
  std::weak_ptr<UIButton> selectButton, dailyLimitSignButton, reduceButton, addButton;
  std::weak_ptr<UILabel> shareslabel, stockNumber, buyingPriceLabel;
  std::weak_ptr<UITextField> numberOfShares;
  std::weak_ptr<UIImageView> bgFrameImageView;
  // The row the cell shows now.
  long row = -1;

  void displayListDta(const std::string& name, const std::string& code, const std::string& price);
  // The badge and the enabled state for "sign" ("1" suspended) and the change fraction.
  void displayDailyLimitSign(const std::string& sign, double riseAndFall);
  void displaySelected(bool selected);
  void layoutSubviews() override;
};

class ZUPositionAndBuyViewController : public ZUBaseViewController,
                                       public ZUPositionAndBuyScreen,
                                       public UITableViewDataSource,
                                       public UITableViewDelegate,
                                       public UITextFieldDelegate,
                                       public ZUPositionAndBuyAlertViewDelegate {
 public:
  static constexpr const char* kNotMultiple = "委托数量必须是100的整倍数,请确认并重新输入";
  static constexpr const char* kTooFew = "委托数量不能低于100股";
  static constexpr float kLoadingHUDDelay = 1;
  // Said (alert "提示", "确定") of the selected rows the account cannot trade, left out before the
  // confirmation: their names, joined by "、".
  static constexpr const char* kNotCopied = "%s暂不支持跟买，敬请期待";

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUPositionAndBuyViewController() override;

  void setDataArrary(const nlohmann::ordered_json& items) override;
  const nlohmann::ordered_json& dataArrary() const;
  const nlohmann::ordered_json& selectedStockArrary() const;
  const std::optional<std::string>& AvailableFunds() const { return availableFunds_; }
  const std::string& BuyingAmount() const { return buyingAmount_; }
  long currentIndex() const { return currentIndex_; }
  bool isSending() const { return sending_; }

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  std::shared_ptr<UITableView> tableView() const { return tableView_; }
  std::shared_ptr<ZUPositionAndBuyView> headerView();
  std::shared_ptr<ZUPositionAndBuyView> footerView();
  std::weak_ptr<UILabel> annotationLabel;

  void initDataArrary();
  void calculateSelectedStockPriceSum();
  // Colours the cash and enables the confirm button by the integer parts of cash and total.
  void judgeControlState(UILabel& available, UILabel& total);
  void requestAvailableFunds();
  // "add" or "resuce" on a row.
  void updateDictionaryData(long row, const std::string& sign);
  void stepButton(UIButton* button);
  void selectRowButton(UIButton* button);
  void selectAllClick(UIButton* button);
  void confirmOrderClick(UIButton* button);
  // A tap on the list ends editing of the share fields.
  void endEditingTap() { view()->endEditing(true); }
  void commitPositionBuy() override;

  // UITextFieldDelegate
  void textFieldDidEndEditing(UITextField& field) override;

  long numberOfSectionsInTableView(UITableView&) override { return 2; }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long section) override;

 private:
  void sendOrder(long index);
  void orderArrived(long index, bool accepted);
  void setCurrentIndex(long index);
  void finishSequence();
  // Tells the server which of the sequence's first `count` items were bought.
  void reportBought(size_t count);
  bool allSelectableSelected() const;
  // Whether a selected row is one the account cannot trade (left out at the confirm).
  bool selectsRowsLeftOut() const;
  // Unselects the selected rows the account cannot trade; their names, "、" between them.
  std::string leaveOutWhatCannotBeTraded();
  // The confirmation of the selected rows; nothing for none.
  void showConfirmation();

  std::shared_ptr<nlohmann::ordered_json> dataArrary_;
  std::shared_ptr<nlohmann::ordered_json> selectedStockArrary_;
  // The confirmed orders: the items as they were, with the row each came from.
  std::shared_ptr<const nlohmann::ordered_json> sendingItems_;
  std::optional<std::string> availableFunds_;
  std::string buyingAmount_ = "0.00";
  long currentIndex_ = 0;
  bool sending_ = false;
  // The sign-in the sequence was confirmed under: its orders and its report are that user's alone.
  std::optional<std::string> sendingSession_;
  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<ZUPositionAndBuyView> headerView_, footerView_;
  std::shared_ptr<ZUPositionAndBuyAlertView> alert_;
};

void registerPositionAndBuyNibs();
