/*
 * Shows a signed-in user's cancellable orders in a table and sends a cancel for the one they tap
 * and confirm. A query fills withdrawArray_, a stock-name pass works over that same array, and the
 * pass's callback reloads the table. A tap copies the row into withdrawDic_ and opens a
 * confirmation, whose button comes back through the delegate method and sends the cancel. An
 * accepted cancel empties the list and queries again. Answers arrive later through callbacks that
 * hold the page weakly, so a counter for lists and a set of keys for cancels decide what still
 * counts. The cell and header builders must be registered before the page is used.
 */
#include "trade/zu_trade_process_withdraw_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_api_types.h"
#include "api/zu_request_manager.h"
#include "app/uiview_indicator.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/json.h"
#include "platform/ui/alert.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "trade/zu_entrust_status_text.h"
#include "trade/zu_stock_name_pass.h"
#include "trade/zu_trade_common.h"

using Json = nlohmann::ordered_json;

namespace {

using trade::rgb;

// Height of the footer when a received list is empty, which makes room for the no-data line.
constexpr CGFloat kNoDataHeight = 70;
namespace zu_trade_process_withdraw_view_controller {
// Height of the footer while the list has rows, small enough to take no visible room.
constexpr CGFloat kHidden = 0.01;
}  // namespace zu_trade_process_withdraw_view_controller

// The labels start with empty frames, and layoutSubviews places them. The height of 56 matches
// what the page returns for its rows.
std::vector<std::shared_ptr<tavi::Object>> buildCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUTradeProcessWithdrawCell>(UITableViewCellStyle::Default, ZUTradeProcessWithdrawCell::kClassName);
  cell->setFrame(CGRectMake(0, 0, 375, 56));
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  // The outlets are weak, so the content view is what keeps each label alive. The label has to be
  // added there before the local pointer goes away.
  auto add = [&](std::weak_ptr<UILabel>& outlet, CGFloat size, UIColor color) {
    auto label = trade::makeLabel(CGRectZero, size, color, NSTextAlignment::Left);
    cell->contentView()->addSubview(label);
    outlet = label;
  };
  add(cell->stockNameLabel, 14, rgb(51, 51, 51));
  add(cell->entrustTimeLabel, 11, rgb(155, 155, 155));
  add(cell->entrustPriceLabel, 13, rgb(51, 51, 51));
  add(cell->businessPriceLabel, 11, rgb(155, 155, 155));
  add(cell->entrustAmountLabel, 13, rgb(51, 51, 51));
  add(cell->businessAmountLabel, 11, rgb(155, 155, 155));
  add(cell->entrustBsLabel, 13, rgb(51, 51, 51));
  add(cell->entrustStatusLabel, 11, trade::orangeColor());
  return {cell};
}

std::vector<std::shared_ptr<tavi::Object>> buildHead(const std::shared_ptr<UIResponder>&) {
  auto head = tavi::makeUI<ZUTradeProcessWithdrawHead>(CGRectMake(0, 0, 375, 35));
  trade::addColumnCaptions(*head, {"名称/时间", "价格", "数量", "方向/状态"});
  return {head};
}

}  // namespace

// Both names are looked up later as strings, the cell's by the table and the header's by create(),
// so they must stay equal to the ones used there.
void registerTradeProcessWithdrawNibs() {
  tavi::InterfaceBuilder::registerNib(ZUTradeProcessWithdrawCell::kClassName, buildCell);
  tavi::InterfaceBuilder::registerNib("ZUTradeProcessWithdrawHead", buildHead);
}

// ---- Cell and header

void ZUTradeProcessWithdrawCell::renderWithdrawListForParam(const Json& row) {
  auto set = [](const std::weak_ptr<UILabel>& label, const std::string& text) {
    if (auto l = label.lock()) l->setText(text);
  };
  set(stockNameLabel, tavi::stringValue(row, "stock_name"));
  set(entrustTimeLabel, trade::timeOfDay(row, "entrust_time"));
  set(entrustPriceLabel, trade::moneyOf(row, "entrust_price"));
  set(businessPriceLabel, trade::moneyOf(row, "business_price"));
  set(entrustAmountLabel, trade::countOf(row, "entrust_amount"));
  set(businessAmountLabel, trade::countOf(row, "business_amount"));
  set(entrustBsLabel, withdrawDirection(row).word.value_or(""));
  // A row without a status is looked up as JSON null, which gives an empty text just as an unknown
  // code does.
  const auto* status = tavi::jsonFind(row, "entrust_status");
  set(entrustStatusLabel, ZUEntrustStatusText::textForCode(status ? *status : Json()).value_or(""));
}

void ZUTradeProcessWithdrawCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  // Each pair is one column, upper label first. The order must match the four captions given in
  // buildHead.
  trade::layoutTwoLineColumns({{stockNameLabel, entrustTimeLabel},
                               {entrustPriceLabel, businessPriceLabel},
                               {entrustAmountLabel, businessAmountLabel},
                               {entrustBsLabel, entrustStatusLabel}},
                              contentView()->bounds().size.width, contentView()->bounds().size.height);
}

std::shared_ptr<ZUTradeProcessWithdrawHead> ZUTradeProcessWithdrawHead::create() {
  return tavi::InterfaceBuilder::loadObject<ZUTradeProcessWithdrawHead>("ZUTradeProcessWithdrawHead");
}

void ZUTradeProcessWithdrawHead::layoutSubviews() {
  UIView::layoutSubviews();
  trade::layoutColumnHeader(*this);
}

// ---- Page

std::shared_ptr<ZUTradeProcessWithdrawHead> ZUTradeProcessWithdrawViewController::headView() {
  if (!headView_) headView_ = ZUTradeProcessWithdrawHead::create();
  return headView_;
}

// Built on first use and then kept. Its frame height doubles as the state that
// heightForFooterInSection reports, so resizing this label is how the footer opens and closes.
std::shared_ptr<UILabel> ZUTradeProcessWithdrawViewController::footView() {
  if (!footView_) {
    footView_ = std::make_shared<UILabel>(
        CGRectMake(0, 0, view()->bounds().size.width, zu_trade_process_withdraw_view_controller::kHidden));
    footView_->setHidden(true);
    footView_->setTextAlignment(NSTextAlignment::Center);
    footView_->setFont(UIFont::systemFontOfSize(16));
    footView_->setTextColor(rgb(155, 155, 155));
    footView_->setText(kNoData);
  }
  return footView_;
}

void ZUTradeProcessWithdrawViewController::initViews() {
  view()->setBackgroundColor(trade::pageGrey());
  tableView_ = tavi::makeUI<UITableView>(view()->bounds(), UITableViewStyle::Plain);
  tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tableView_->setBackgroundColor(UIColor::whiteColor());
  tableView_->registerNib(ZUTradeProcessWithdrawCell::kClassName, ZUTradeProcessWithdrawCell::kClassName);
  tableView_->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  tableView_->setDataSource(sharedAs<ZUTradeProcessWithdrawViewController>());
  tableView_->setDelegate(sharedAs<ZUTradeProcessWithdrawViewController>());
  view()->addSubview(tableView_);
  // Starts as an empty array, so the table has zero rows until the first answer.
  withdrawArray_ = std::make_shared<Json>(Json::array());
}

void ZUTradeProcessWithdrawViewController::simulateViewDidAppear() {
  ZUBaseViewController::simulateViewDidAppear();
  requestWithDrawList();
}

void ZUTradeProcessWithdrawViewController::requestWithDrawList() {
  ZUHintTool::tool().showTextHUD("查询中", kQueryHUDDelay, view());
  std::weak_ptr<ZUTradeProcessWithdrawViewController> weak = sharedAs<ZUTradeProcessWithdrawViewController>();
  // Each query takes the next number, and its callback compares that with the current one. If
  // queries 1 and 2 are both out, listAsk_ is 2, so answer 1 is dropped whenever it comes, and
  // answer 2 is shown.
  const uint64_t ask = ++listAsk_;
  ZURequestManager::manager().requestNodeTradeWithFunctionName(
      "func_comentrust_detail_qry", nullptr, Json::object(),
      [weak, ask](const ZUResult& result, const std::optional<ZUError>&) {
        if (auto self = weak.lock(); self && ask == self->listAsk_) self->listArrived(result.get());
      });
}

// Takes the answer of the latest query; null means that no list came.
void ZUTradeProcessWithdrawViewController::listArrived(const Json* answer) {
  ZUHintTool::tool().hideHUDInView(view());
  // A new list ends the pass over the old one: its late answers must not name these rows.
  if (namePass_) namePass_->cancel();
  namePass_.reset();
  // A new array object is made instead of clearing the old one, because the old pass was started
  // on the previous pointer.
  withdrawArray_ = std::make_shared<Json>(Json::array());
  // Without an answer the table is emptied but the footer is left as it was, so a failed query is
  // not announced as an empty list.
  if (!answer) {
    tableView_->reloadData();
    return;
  }
  *withdrawArray_ = trade::dataList(*answer, "func_comentrust_detail_qry");
  auto foot = footView();
  const bool empty = withdrawArray_->empty();
  // The frame must be set before the table reloads, since the footer height is read from it.
  foot->setFrame(CGRectMake(0, 0, view()->bounds().size.width,
                            empty ? kNoDataHeight : zu_trade_process_withdraw_view_controller::kHidden));
  foot->setHidden(!empty);
  // An empty list has nothing to name, so it reloads here. With rows, the reload is left to the
  // callback of the pass.
  if (empty) {
    tableView_->reloadData();
    return;
  }
  std::weak_ptr<ZUTradeProcessWithdrawViewController> weak = sharedAs<ZUTradeProcessWithdrawViewController>();
  namePass_ = ZUStockNamePass::start(withdrawArray_, [weak] {
    if (auto self = weak.lock()) self->tableView_->reloadData();
  });
}

long ZUTradeProcessWithdrawViewController::numberOfRowsInSection(UITableView&, long) {
  return withdrawArray_ ? static_cast<long>(withdrawArray_->size()) : 0;
}

UITableViewCellPtr ZUTradeProcessWithdrawViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUTradeProcessWithdrawCell>(
      table.dequeueReusableCellWithIdentifier(ZUTradeProcessWithdrawCell::kClassName, indexPath));
  // The array can be replaced before the table is reloaded, so the table may still ask for a row
  // that has gone. With three rows shown and a new list of one, row 2 fails this test and its cell
  // is returned unfilled.
  if (withdrawArray_ && indexPath.row < static_cast<long>(withdrawArray_->size())) {
    cell->renderWithdrawListForParam((*withdrawArray_)[static_cast<size_t>(indexPath.row)]);
  }
  return cell;
}

std::optional<CGFloat> ZUTradeProcessWithdrawViewController::heightForFooterInSection(UITableView&, long) {
  return footView()->frame().size.height;
}

namespace {
// Identifies an order by number and date in the same normalised digits the request sends: "00123"
// and 20261214 give "123/20261214". The slash keeps the parts apart, so 12 and 3 cannot read like
// 1 and 23.
std::string cancelKey(const Json& row) {
  return trade::countOf(row, "entrust_no") + "/" + trade::countOf(row, "init_date");
}
}  // namespace

void ZUTradeProcessWithdrawViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (!withdrawArray_ || indexPath.row >= static_cast<long>(withdrawArray_->size())) return;
  const Json& row = (*withdrawArray_)[static_cast<size_t>(indexPath.row)];
  // An order whose cancel is still unanswered opens no second confirmation.
  if (cancelling_.count(cancelKey(row))) return;
  // Signed out, the list stays a moment before the sign-in screen: a cancel confirmed then would go
  // for nobody.
  if (!ZUSignInInForce()) return;
  // Copied, because a late list may replace withdrawArray_ while the confirmation is up. The
  // commit reads this copy, so it cancels the order that was tapped, whatever now stands at that
  // index.
  withdrawDic_ = std::make_shared<Json>(row);
  // Held by the window only: it holds this page until a button is chosen (see the order page).
  auto alert = ZUStockTradeEntrustCommitAlertView::showInView(*this);
  if (!alert) return;
  confirmation_ = alert;
  alert->delegate = sharedAs<ZUTradeProcessWithdrawViewController>();
  alert->initWithHeadTitle("委托撤单确认", ZUProfileManager::manager().currentAccount(), tavi::stringValue(row, "stock_name"),
                           tavi::stringValue(row, "stock_code"), trade::countOf(row, "entrust_amount"),
                           trade::moneyOf(row, "entrust_price"));
}

void ZUTradeProcessWithdrawViewController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  // The confirmation covers the window: the page goes while it is up only with its screens.
  ZUStockTradeEntrustCommitAlertView::dropWithItsScreens(confirmation_);
}

void ZUTradeProcessWithdrawViewController::stockTradeEntrustCommitOrCancleClickButtonIndex(long index) {
  // Any button but the commit one ends here and sends nothing.
  if (index != ZUStockTradeEntrustCommitAlertView::kCommitTag || !withdrawDic_) return;
  // Numbers go back as the decimal digits of their integer value: "00123" is 123.
  const Json body{{"entrust_no", trade::countOf(*withdrawDic_, "entrust_no")},
                  {"init_date", trade::countOf(*withdrawDic_, "init_date")}};
  const std::string key = cancelKey(*withdrawDic_);
  // The insert tests and marks in one step: if the key is already there, it reports false and no
  // second request goes out. The mark stays until the answer comes.
  if (!cancelling_.insert(key).second) return;
  UIViewIndicator::showWaittingIndicator(view());
  std::weak_ptr<ZUTradeProcessWithdrawViewController> weak = sharedAs<ZUTradeProcessWithdrawViewController>();
  // The sign-in at the time of sending is kept and compared when the answer comes, so a user who
  // signed in meanwhile is not told of someone else's cancel.
  const auto session = ZUSignInInForce();
  ZURequestManager::manager().requestNodeTradeWithFunctionName(
      "func_entrust_cancel", nullptr, body, [weak, key, session](const ZUResult& result, const std::optional<ZUError>&) {
        // The server writes error_no as a number or a text: both read through the one reading.
        const bool accepted = result && ZUErrorNo(*result) == 0;
        // Told over whatever screen is shown, as an order's success is, to the user who cancelled.
        if (accepted && ZUSignInInForce() == session) trade::showAlert("撤单委托已提交");
        // The alert above does not need the page, but this part does. The key is removed whether
        // the cancel was accepted or refused, so a refused order can be tried again.
        if (auto self = weak.lock()) {
          self->cancelling_.erase(key);
          self->cancelArrived(accepted);
        }
      });
}

// A refusal only takes the indicator away and leaves the rows. An acceptance stops the naming,
// empties the table at once so the cancelled order cannot be tapped again, and asks for a new
// list.
void ZUTradeProcessWithdrawViewController::cancelArrived(bool accepted) {
  UIViewIndicator::hideWaittingIndicator(view());
  if (!accepted) return;
  if (namePass_) namePass_->cancel();
  withdrawArray_ = std::make_shared<Json>(Json::array());
  tableView_->reloadData();
  // This also raises listAsk_, which shuts out a list asked for before the cancel.
  requestWithDrawList();
}
