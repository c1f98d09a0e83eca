/*
 * Shows a list of stocks to copy-buy, lets the user pick rows and share counts, and sends the
 * confirmed rows as orders one after another. The JSON rows in dataArrary_ are the shared state:
 * the handlers edit their "selected" and "sharesNum", then calculateSelectedStockPriceSum rebuilds
 * the chosen list and the total and reloads the table, and filling the funds row sets the confirm
 * button. Confirming drops rows the account cannot trade and shows the alert, whose commit starts
 * a chain: sendOrder, orderArrived and setCurrentIndex pass the index on until the list ends, an
 * order is refused or the sign-in changes. The chain reads its own copy of the rows,
 * sendingItems_, and sending_ bars a second run. The nib builders have to be registered before the
 * bars and cells are first loaded.
 */
#include "trade/zu_position_and_buy_view_controller.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_api_types.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_sign_in_alerts.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/target_action.h"
#include "platform/ui/view_frame.h"
#include "quotekit/model/stock_string.h"
#include "trade/zu_trade_common.h"
#include "trade/zu_trade_query_lists.h"

using Json = nlohmann::ordered_json;

namespace {

using trade::rgb;

constexpr CGFloat kFundsRowHeight = 72;
constexpr CGFloat kStockRowHeight = 50;
constexpr CGFloat kHeaderHeight = 33;
constexpr CGFloat kFooterHeight = 53;

const UIColor kGrey74 = rgb(74, 74, 74);
const UIColor kGrey155 = rgb(155, 155, 155);

// Row fields are compared as text: "1" means yes, and anything else, a missing field included,
// counts as no.
bool isSuspended(const Json& item) { return tavi::stringValue(item, "sign") == "1"; }
bool isSelected(const Json& item) { return tavi::stringValue(item, "selected") == "1"; }
// What becomes of a row at the confirm: bought; left out (selected, but the account cannot trade its
// stock: named then, and no part of the total nor of what the cash must cover); or neither.
enum class AtConfirm { Bought, LeftOut, Neither };
// The total, the state of the confirm button and the confirm itself all sort rows through this one
// test, so they cannot disagree. An unselected row is Neither whatever its market; the market is
// looked at only once the row is known to be selected.
AtConfirm atConfirm(const Json& item) {
  if (!item.is_object() || !isSelected(item)) return AtConfirm::Neither;
  return trade::tradesHere(tavi::stringValue(item, "codeType")) ? AtConfirm::Bought : AtConfirm::LeftOut;
}

// The digits before the point of a money text, as a number ("1000.80" is 1000).
long long integerPart(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// The order price prefix of the exchange: "U" Shanghai, "Q" Shenzhen market-price orders.
std::string getMartTypeForCodeType(const std::string& codeType) {
  // Only the first four letters decide, in either case: "xshg" and "XSHG" followed by more text
  // both give "U". A shorter or empty type is no error here; it matches neither market and ends as
  // "0".
  std::string market = codeType.substr(0, 4);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  for (char& c : market) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (market == "XSHG") return "U";
  if (market == "XSHE") return "Q";
  return "0";
}

// ---- Interface files

std::shared_ptr<UIButton> checkBox() {
  // The selected state swaps the hollow circle for a filled one, so setSelected is all that
  // callers need. The grey disabled colour is what a suspended row shows once
  // displayDailyLimitSign disables its box.
  auto box = trade::makeButton(CGRectMake(0, 0, 30, 30), "○", 20, trade::orangeColor());
  box->setTitle("●", UIControlStateSelected);
  box->setTitleColor(trade::orangeColor(), UIControlStateSelected);
  box->setTitleColor(kGrey155, UIControlStateDisabled);
  return box;
}

// The order of the returned list is a contract: create(0) loads the column header and create(1)
// the footer bar. Both are the same class and differ only in which outlets are set.
std::vector<std::shared_ptr<tavi::Object>> buildBars(const std::shared_ptr<UIResponder>&) {
  auto header = tavi::makeUI<ZUPositionAndBuyView>(CGRectMake(0, 0, 375, kHeaderHeight));
  header->setBackgroundColor(rgb(250, 250, 250));
  const char* captions[] = {"股票", "买入价", "买入数量"};
  // Runs parallel to captions, so index i ties a caption to its outlet. The outlets are weak: the
  // label lives on because the header holds it as a subview.
  std::weak_ptr<UILabel>* outlets[] = {&header->sharesLabel, &header->buyingPriceLabel, &header->sharesNumberLabel};
  for (int i = 0; i < 3; ++i) {
    auto label = trade::makeLabel(CGRectZero, 13, rgb(135, 135, 135), i == 0 ? NSTextAlignment::Left : NSTextAlignment::Center);
    label->setText(captions[i]);
    header->addSubview(label);
    *outlets[i] = label;
  }

  auto footer = tavi::makeUI<ZUPositionAndBuyView>(CGRectMake(0, 0, 375, kFooterHeight));
  footer->setBackgroundColor(UIColor::whiteColor());
  auto select = checkBox();
  auto all = trade::makeLabel(CGRectZero, 14, rgb(69, 69, 63), NSTextAlignment::Left);
  all->setText("全选");
  auto confirm = trade::makeButton(CGRectZero, "确认下单", 15, UIColor::whiteColor());
  confirm->layer().setCornerRadius(16);
  confirm->setBackgroundColor(trade::orangeColor());
  for (const auto& v : std::vector<std::shared_ptr<UIView>>{select, all, confirm}) footer->addSubview(v);
  footer->selectButton = select;
  footer->selectAllLabel = all;
  footer->confirmOrderButton = confirm;
  // These are the bar's own actions. footerView() adds the screen's handlers to the same two
  // buttons, and those do the work on this screen.
  select->addTarget(footer, &ZUPositionAndBuyView::selectAllClickAction, UIControlEventTouchUpInside);
  confirm->addTarget(footer, &ZUPositionAndBuyView::confirmOrderClickAction, UIControlEventTouchUpInside);
  return {header, footer};
}

// The order of the returned list is a contract here too: creat(0) loads the funds row and creat(1)
// a stock row. The identifiers "CellOne" and "CellTwo" have to match those cellForRowAtIndexPath
// dequeues with, or no cell would ever be reused.
std::vector<std::shared_ptr<tavi::Object>> buildCells(const std::shared_ptr<UIResponder>&) {
  auto funds = tavi::makeUI<ZUPositionAndBuyCell>(UITableViewCellStyle::Default, "CellOne");
  funds->setFrame(CGRectMake(0, 0, 375, kFundsRowHeight));
  funds->contentView()->setBackgroundColor(UIColor::whiteColor());
  // Adds a label to the content view, which keeps it alive, and points the weak outlet at it. A
  // null text leaves the label blank for displayListDta to fill; the returned label lets the
  // caller set more on it.
  auto add = [](ZUPositionAndBuyCell& cell, std::weak_ptr<UILabel>& outlet, CGFloat size, UIColor color, const char* text) {
    auto label = trade::makeLabel(CGRectZero, size, color, NSTextAlignment::Left);
    if (text) label->setText(text);
    cell.contentView()->addSubview(label);
    outlet = label;
    return label;
  };
  add(*funds, funds->availableFundsLabel, 13, rgb(29, 29, 38), "可用资金(元)");
  // The same placeholder cellForRowAtIndexPath shows while no balance has arrived.
  add(*funds, funds->availableFundsNumber, 20, kGrey74, "--");
  add(*funds, funds->buyingAmountLabel, 13, rgb(29, 29, 38), "买入金额(元)");
  add(*funds, funds->buyingAmountNumber, 20, kGrey74, "0.00");

  auto stock = tavi::makeUI<ZUPositionAndBuyCell>(UITableViewCellStyle::Default, "CellTwo");
  stock->setFrame(CGRectMake(0, 0, 375, kStockRowHeight));
  stock->contentView()->setBackgroundColor(UIColor::whiteColor());
  auto select = checkBox();
  stock->contentView()->addSubview(select);
  stock->selectButton = select;
  add(*stock, stock->shareslabel, 15, rgb(69, 69, 63), nullptr);
  add(*stock, stock->stockNumber, 11, rgb(117, 117, 117), nullptr);
  add(*stock, stock->buyingPriceLabel, 14, kGrey74, "市价")->setTextAlignment(NSTextAlignment::Center);
  auto badge = trade::makeButton(CGRectZero, "", 10, UIColor::whiteColor());
  badge->layer().setCornerRadius(2);
  // Hidden until displayDailyLimitSign finds the stock suspended or at its limit.
  badge->setHidden(true);
  stock->contentView()->addSubview(badge);
  stock->dailyLimitSignButton = badge;
  auto frame = std::make_shared<UIImageView>(CGRectZero);
  frame->layer().setBorderColor(rgb(216, 216, 216));
  frame->layer().setBorderWidth(0.5);
  frame->layer().setCornerRadius(3);
  stock->contentView()->addSubview(frame);
  stock->bgFrameImageView = frame;
  auto reduce = trade::makeButton(CGRectZero, "－", 16, kGrey74);
  auto plus = trade::makeButton(CGRectZero, "＋", 16, kGrey74);
  auto shares = tavi::makeUI<UITextField>(CGRectZero);
  shares->setTextAlignment(NSTextAlignment::Center);
  shares->setFont(trade::regularFont(14));
  shares->setKeyboardType(UIKeyboardType::NumberPad);
  for (const auto& v : std::vector<std::shared_ptr<UIView>>{reduce, shares, plus}) stock->contentView()->addSubview(v);
  stock->reduceButton = reduce;
  stock->addButton = plus;
  stock->numberOfShares = shares;
  return {funds, stock};
}

}  // namespace

// Has to run before ZUPositionAndBuyView::create or ZUPositionAndBuyCell::creat, which load their
// objects by these two names.
void registerPositionAndBuyNibs() {
  tavi::InterfaceBuilder::registerNib("ZUPositionAndBuyView", buildBars);
  tavi::InterfaceBuilder::registerNib("ZUPositionAndBuyCell", buildCells);
}

// ---------------------------------------------------------------------------------------------
// Views

std::shared_ptr<ZUPositionAndBuyView> ZUPositionAndBuyView::create(size_t item) {
  return tavi::InterfaceBuilder::loadObject<ZUPositionAndBuyView>("ZUPositionAndBuyView", item);
}

// Serves both bars: outlets the bar does not have fail to lock and are skipped. The price and
// share columns use the same fractions of the width as the cell's layoutSubviews, so captions stay
// above their values; at 375 points they start at 157.5 and 225. Change both places together.
void ZUPositionAndBuyView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  if (auto l = sharesLabel.lock()) l->setFrame(CGRectMake(50, 0, size.width * 0.35, size.height));
  if (auto l = buyingPriceLabel.lock()) l->setFrame(CGRectMake(size.width * 0.42, 0, size.width * 0.16, size.height));
  if (auto l = sharesNumberLabel.lock()) l->setFrame(CGRectMake(size.width * 0.6, 0, size.width * 0.36, size.height));
  if (auto b = selectButton.lock()) b->setFrame(CGRectMake(12, (size.height - 30) / 2, 30, 30));
  if (auto l = selectAllLabel.lock()) l->setFrame(CGRectMake(46, 0, 60, size.height));
  if (auto b = confirmOrderButton.lock()) b->setFrame(CGRectMake(size.width - 15 - 120, (size.height - 32) / 2, 120, 32));
}

std::shared_ptr<ZUPositionAndBuyCell> ZUPositionAndBuyCell::creat(size_t item) {
  return tavi::InterfaceBuilder::loadObject<ZUPositionAndBuyCell>("ZUPositionAndBuyCell", item);
}

void ZUPositionAndBuyCell::displayListDta(const std::string& name, const std::string& code, const std::string& price) {
  if (auto l = shareslabel.lock()) l->setText(name);
  if (auto l = stockNumber.lock()) l->setText(code);
  if (auto l = buyingPriceLabel.lock()) l->setText(price);
}

// Puts a stock row into one of its states: suspended, at the upper limit, at the lower limit, or
// plain. Suspension is tested first, so a suspended stock never shows a limit badge, whatever its
// change. A cell without the badge or the share field, such as the funds row, is left as it is.
void ZUPositionAndBuyCell::displayDailyLimitSign(const std::string& sign, double riseAndFall) {
  auto badge = dailyLimitSignButton.lock();
  auto frame = bgFrameImageView.lock();
  auto shares = numberOfShares.lock();
  if (!badge || !shares) return;
  const bool suspended = sign == "1";
  // Every state sets everything, so a reused row shows only its own.
  for (const auto& b : {selectButton.lock(), reduceButton.lock(), addButton.lock()}) {
    // Disabling the box, both steps and the field is what keeps the user from selecting a
    // suspended row or giving it shares; the tap handlers do not test for suspension themselves.
    if (b) b->setEnabled(!suspended);
  }
  shares->setEnabled(!suspended);
  shares->setTextColor(suspended ? kGrey155 : rgb(117, 117, 117));
  if (frame) frame->setImage(UIImage::imageNamed(suspended ? "icon_Position-bgFrame" : ""));
  // A suspended row's steps are grey pictures; the others show their signs.
  if (auto b = addButton.lock()) {
    b->setImage(suspended ? UIImage::imageNamed("icon_Position_added_white") : nullptr, UIControlStateNormal);
    b->setTitle(suspended ? "" : "＋", UIControlStateNormal);
  }
  if (auto b = reduceButton.lock()) {
    b->setImage(suspended ? UIImage::imageNamed("icon_Position_reduce_white") : nullptr, UIControlStateNormal);
    b->setTitle(suspended ? "" : "－", UIControlStateNormal);
  }
  // The exchange's 10 % limit as the single-precision change the snapshot carried: 0.1 there is
  // just above 0.1 here, and counts as the limit.
  const float change = static_cast<float>(riseAndFall);
  // A change of 0.1 widens to about 0.1000000015 and passes the test below, so it is marked 涨停;
  // -0.1 is marked 跌停 in the same way, while 0.0999 gets no badge. Comparing in double is
  // essential: against 0.1f the exact limit would not be greater and would be missed.
  const double widened = static_cast<double>(change);
  // Hidden first, so that a reused cell whose new stock is within the limit loses the badge of the
  // stock it showed before.
  badge->setHidden(true);
  if (suspended) {
    badge->setHidden(false);
    badge->setTitle("停牌", UIControlStateNormal);
    badge->setTitleColor(kGrey74, UIControlStateNormal);
    badge->setBackgroundImage(UIImage::imageNamed("icon_Position_Suspension_bgView"), UIControlStateNormal);
    badge->setBackgroundColor(rgb(230, 230, 230));
  } else if ((change > 0 && widened > 0.1) || (change < 0 && widened < -0.1)) {
    badge->setHidden(false);
    badge->setTitle(change > 0 ? "涨停" : "跌停", UIControlStateNormal);
    badge->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    badge->setBackgroundImage(UIImage::imageNamed("icon_Position_LimitBgview"), UIControlStateNormal);
    badge->setBackgroundColor(change > 0 ? trade::riseColor() : trade::fallColor());
  }
}

void ZUPositionAndBuyCell::displaySelected(bool selected) {
  if (auto b = selectButton.lock()) b->setSelected(selected);
}

// Lays out both kinds of row, since each kind has only its own outlets alive and setFrameIfAlive
// passes over the rest.
void ZUPositionAndBuyCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize size = contentView()->bounds().size;
  // Funds row.
  tavi::setFrameIfAlive(availableFundsLabel, CGRectMake(15, 12, size.width / 2 - 15, 18));
  tavi::setFrameIfAlive(availableFundsNumber, CGRectMake(15, 32, size.width / 2 - 15, 28));
  tavi::setFrameIfAlive(buyingAmountLabel, CGRectMake(size.width / 2 + 10, 12, size.width / 2 - 25, 18));
  tavi::setFrameIfAlive(buyingAmountNumber, CGRectMake(size.width / 2 + 10, 32, size.width / 2 - 25, 28));
  // Stock row.
  tavi::setFrameIfAlive(selectButton, CGRectMake(12, (size.height - 30) / 2, 30, 30));
  tavi::setFrameIfAlive(shareslabel, CGRectMake(50, 6, size.width * 0.35 - 40, 20));
  tavi::setFrameIfAlive(stockNumber, CGRectMake(50, 27, size.width * 0.35 - 40, 16));
  tavi::setFrameIfAlive(dailyLimitSignButton, CGRectMake(98, 28, 30, 15));
  tavi::setFrameIfAlive(buyingPriceLabel, CGRectMake(size.width * 0.42, 0, size.width * 0.16, size.height));
  // The stepper's frame holds a 30-point button at each end with the field between. At 375 points
  // it is 135 wide from x = 225: reduce at 225, the field from 255 to 330, add from 330 to 360.
  const CGFloat stepper = size.width * 0.36;
  const CGFloat x = size.width * 0.6;
  tavi::setFrameIfAlive(bgFrameImageView, CGRectMake(x, 10, stepper, 30));
  tavi::setFrameIfAlive(reduceButton, CGRectMake(x, 10, 30, 30));
  tavi::setFrameIfAlive(numberOfShares, CGRectMake(x + 30, 10, stepper - 60, 30));
  tavi::setFrameIfAlive(addButton, CGRectMake(x + stepper - 30, 10, 30, 30));
}

// ---------------------------------------------------------------------------------------------
// Screen

ZUPositionAndBuyViewController::~ZUPositionAndBuyViewController() = default;

// Keeps its own copy, so later edits to the rows do not reach the caller's list. Anything but an
// array becomes an empty list. It neither clears suspended rows nor computes the total: initViews
// does both, so the data should be set before the views are built.
void ZUPositionAndBuyViewController::setDataArrary(const Json& items) {
  dataArrary_ = std::make_shared<Json>(items.is_array() ? items : Json::array());
}

// Falls back to a static empty array, so callers get a valid reference even before any data is
// set.
const Json& ZUPositionAndBuyViewController::dataArrary() const {
  static const Json empty = Json::array();
  return dataArrary_ ? *dataArrary_ : empty;
}

// Each recalculation replaces the array behind this reference. Do not hold on to it across a call
// to calculateSelectedStockPriceSum.
const Json& ZUPositionAndBuyViewController::selectedStockArrary() const {
  static const Json empty = Json::array();
  return selectedStockArrary_ ? *selectedStockArrary_ : empty;
}

std::shared_ptr<ZUPositionAndBuyView> ZUPositionAndBuyViewController::headerView() {
  if (!headerView_) headerView_ = ZUPositionAndBuyView::create(0);
  return headerView_;
}

// Built once and kept, because the bar carries state: the selected mark of its box is what
// selectAllClick reads to decide whether to select or deselect, and judgeControlState sets its
// confirm button.
std::shared_ptr<ZUPositionAndBuyView> ZUPositionAndBuyViewController::footerView() {
  if (!footerView_) {
    footerView_ = ZUPositionAndBuyView::create(1);
    // The screen's own handlers; the bar's blocks stay unset.
    auto self = sharedAs<ZUPositionAndBuyViewController>();
    if (auto select = footerView_->selectButton.lock()) {
      select->addTarget(self, &ZUPositionAndBuyViewController::selectAllClick, UIControlEventTouchUpInside);
    }
    if (auto confirm = footerView_->confirmOrderButton.lock()) {
      confirm->addTarget(self, &ZUPositionAndBuyViewController::confirmOrderClick, UIControlEventTouchUpInside);
    }
  }
  return footerView_;
}

void ZUPositionAndBuyViewController::initViews() {
  setTitle("持仓跟买");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  view()->setBackgroundColor(trade::pageGrey());
  tableView_ = tavi::makeUI<UITableView>(view()->bounds(), UITableViewStyle::Plain);
  tableView_->setBackgroundColor(trade::pageGrey());
  tableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  tableView_->setDataSource(sharedAs<ZUPositionAndBuyViewController>());
  tableView_->setDelegate(sharedAs<ZUPositionAndBuyViewController>());
  auto noteArea = std::make_shared<UIView>(CGRectMake(0, 0, 375, 40));
  auto note = trade::makeLabel(CGRectMake(15, 0, 345, 40), 12, kGrey155, NSTextAlignment::Left);
  note->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  note->setNumberOfLines(2);
  note->setText("注：跟买以市价委托，成交价以实际成交为准");
  noteArea->addSubview(note);
  tableView_->setTableFooterView(noteArea);
  annotationLabel = note;
  auto tap = std::make_shared<UITapGestureRecognizer>(
      tavi::bindAction(sharedAs<ZUPositionAndBuyViewController>(), &ZUPositionAndBuyViewController::endEditingTap));
  // Without this, a recognised tap would cancel the touch for the view under it, and the boxes and
  // step buttons in the rows would stop answering while the tap ends editing.
  tap->setCancelsTouchesInView(false);
  tableView_->addGestureRecognizer(tap);
  view()->addSubview(tableView_);
  trade::pinUnderNavigationBar(*this, tableView_);
  // The methods below dereference dataArrary_ without a check, so a screen opened without data
  // needs an empty array here.
  if (!dataArrary_) dataArrary_ = std::make_shared<Json>(Json::array());
  // Comes before the sum: a suspended row that arrived selected would otherwise be counted in the
  // total and put in the chosen list.
  initDataArrary();
  calculateSelectedStockPriceSum();
  if (auto select = footerView()->selectButton.lock()) select->setSelected(true);
}

// Gives suspended rows zero shares and takes them out of the selection. Their controls are
// disabled and select-all skips them, so they stay that way afterwards.
void ZUPositionAndBuyViewController::initDataArrary() {
  for (auto& item : *dataArrary_) {
    if (item.is_object() && isSuspended(item)) {
      item["sharesNum"] = "0";
      item["selected"] = "0";
    }
  }
}

// alert_ is not reset once the alert has been answered, so it may name one that is long gone;
// closeUnanswered does nothing in that case.
void ZUPositionAndBuyViewController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  // The confirmation covers the window: the screen goes while it is up only with the screens around
  // it (a sign-out from elsewhere). It goes too, unanswered, rather than stay over what came.
  if (alert_) alert_->closeUnanswered();
}

// Asks again at each appearance, so coming back from the order list pushed after a sequence
// refreshes the balance those orders may have changed.
void ZUPositionAndBuyViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  requestAvailableFunds();
}

// A failed request or an empty answer leaves the balance as it was: "--" if none has arrived yet,
// otherwise the last known figure.
void ZUPositionAndBuyViewController::requestAvailableFunds() {
  auto& profile = ZUProfileManager::manager();
  const Json body{{"busin_account", profile.currentAccount()},
                  {"company_id", profile.currentCompanyId()},
                  {"money_type", "0"},
                  {"fund_account", profile.currentAccount()},
                  {"password", profile.currentPassWord()}};
  // Held weakly, so a query still under way does not keep a closed screen alive. The order
  // requests do the opposite on purpose.
  std::weak_ptr<ZUPositionAndBuyViewController> weak = sharedAs<ZUPositionAndBuyViewController>();
  ZUHttpsRequestManager::manager().requestQueryWithQueryType(4, body, [weak](const ZUResult& result, const std::optional<ZUError>&) {
    auto self = weak.lock();
    if (!self || !result) return;
    const Json& rows = trade::dataList(*result, "func_balanceall_qry");
    if (rows.empty()) return;
    // Storing the text is not enough: the reload that follows refills the funds row, and that is
    // what compares the new balance with the total and may enable the confirm button.
    self->availableFunds_ = trade::money(tavi::doubleValue(rows[0], "enable_balance"));
    self->tableView_->reloadData();
  });
}

// Call this after every change to a row's selection or share count. It rebuilds the chosen list
// from nothing, so no stale copy of a row survives, and its reload refreshes the rows, the total
// and the confirm button. 100 shares at 10.23 add 1023 to the total; rows that would be left out
// add nothing.
void ZUPositionAndBuyViewController::calculateSelectedStockPriceSum() {
  selectedStockArrary_ = std::make_shared<Json>(Json::array());
  double total = 0;
  for (const auto& item : *dataArrary_) {
    if (atConfirm(item) != AtConfirm::Bought) continue;
    selectedStockArrary_->push_back(item);
    total += tavi::doubleValue(item, "sharesNum") * tavi::doubleValue(item, "price");
  }
  buyingAmount_ = trade::money(total);
  if (tableView_) tableView_->reloadData();
}

// Works from the texts on display. Until a balance is known the cash counts as 0, so with a total
// of 1023 the funds figure turns red and the confirm stays grey until the answer arrives and
// reloads the table.
void ZUPositionAndBuyViewController::judgeControlState(UILabel& available, UILabel& total) {
  const long long cash = integerPart(availableFunds_.value_or("0"));
  const long long sum = integerPart(total.text());
  auto confirm = footerView()->confirmOrderButton.lock();
  if (!confirm) return;
  const bool enough = cash >= sum;
  available.setTextColor(enough ? kGrey74 : trade::riseColor());
  // Rows that will only be left out still open the confirm, which names them: a grey button would
  // say nothing of why.
  const bool canConfirm = enough && (total.text() != "0.00" || selectsRowsLeftOut());
  confirm->setBackgroundColor(canConfirm ? trade::orangeColor() : kGrey155);
  confirm->setEnabled(canConfirm);
}

bool ZUPositionAndBuyViewController::selectsRowsLeftOut() const {
  for (const auto& item : *dataArrary_) {
    if (atConfirm(item) == AtConfirm::LeftOut) return true;
  }
  return false;
}

// Decides the mark on the select-all box. Suspended rows are passed over: with three rows, one of
// them suspended and the other two selected, the answer is true. It is also true when there is
// nothing to select, as in an empty list.
bool ZUPositionAndBuyViewController::allSelectableSelected() const {
  for (const auto& item : *dataArrary_) {
    if (item.is_object() && !isSuspended(item) && !isSelected(item)) return false;
  }
  return true;
}

// ---- Rows

void ZUPositionAndBuyViewController::stepButton(UIButton* button) {
  if (!button) return;
  // The visible cell holding the button tells the row and which step it is.
  for (const auto& cell : tableView_->visibleCells()) {
    // Cells of another class are skipped. The row number is the one cellForRowAtIndexPath last
    // stored in the cell, so it stays right when cells are reused.
    auto row = std::dynamic_pointer_cast<ZUPositionAndBuyCell>(cell);
    if (!row || row->row < 0) continue;
    if (row->addButton.lock().get() == button) return updateDictionaryData(row->row, "add");
    if (row->reduceButton.lock().get() == button) return updateDictionaryData(row->row, "resuce");
  }
}

// Steps by lots of 100: "add" turns 0 into 100, and any other sign reduces, 300 to 200. At 100 a
// reduction only shows the message and the count stays, so stepping down never reaches 0; a row
// already at 0 stays there.
void ZUPositionAndBuyViewController::updateDictionaryData(long row, const std::string& sign) {
  if (row < 0 || row >= static_cast<long>(dataArrary_->size())) return;
  Json& item = (*dataArrary_)[static_cast<size_t>(row)];
  long shares = static_cast<long>(tavi::integerValue(item, "sharesNum"));
  if (sign == "add") {
    shares += 100;
  } else if (shares == 100) {
    showAlertWithMessage(kTooFew);
  } else if (shares != 0) {
    shares -= 100;
  }
  // Written back as text, the form in which the field shows the count and the order sends it.
  item["sharesNum"] = tavi::format("%li", shares);
  calculateSelectedStockPriceSum();
}

// Accepts positive multiples of 100 and puts anything else back to 100 with a message. "250" is no
// multiple; "50" is caught by that same first test; "0" or an empty field passes it, as 0 % 100 is
// 0, and is then too few; "300" is kept.
void ZUPositionAndBuyViewController::textFieldDidEndEditing(UITextField& field) {
  const long value = std::strtol(field.text().c_str(), nullptr, 10);
  const char* message = nullptr;
  if (value % 100 != 0) {
    message = kNotMultiple;
  } else if (value <= 99) {
    message = kTooFew;
  }
  if (message) {
    // The field is corrected before the loop below copies its text into the row, so the row never
    // takes the rejected number.
    field.setText("100");
    showAlertWithMessage(message);
  }
  for (const auto& cell : tableView_->visibleCells()) {
    auto row = std::dynamic_pointer_cast<ZUPositionAndBuyCell>(cell);
    // The field does not know its row, so it is found by comparing it with the fields of the
    // visible cells.
    if (row && row->numberOfShares.lock().get() == &field && row->row >= 0 &&
        row->row < static_cast<long>(dataArrary_->size())) {
      (*dataArrary_)[static_cast<size_t>(row->row)]["sharesNum"] = field.text();
    }
  }
  calculateSelectedStockPriceSum();
}

// Flips the row's mark, then brings the select-all box into line: unselecting one row clears it,
// and selecting the last selectable one sets it again.
void ZUPositionAndBuyViewController::selectRowButton(UIButton* button) {
  for (const auto& cell : tableView_->visibleCells()) {
    auto row = std::dynamic_pointer_cast<ZUPositionAndBuyCell>(cell);
    if (!row || row->selectButton.lock().get() != button || row->row < 0) continue;
    Json& item = (*dataArrary_)[static_cast<size_t>(row->row)];
    item["selected"] = isSelected(item) ? "0" : "1";
    row->displaySelected(isSelected(item));
  }
  if (auto select = footerView()->selectButton.lock()) select->setSelected(allSelectableSelected());
  calculateSelectedStockPriceSum();
}

// Suspended stocks stay out: selecting them would send 0-share orders.
void ZUPositionAndBuyViewController::selectAllClick(UIButton*) {
  auto select = footerView()->selectButton.lock();
  if (!select) return;
  // The box's state before the tap decides for all rows at once: if marked, everything is
  // unselected; if not, every row that is not suspended is selected, including those chosen
  // already.
  const bool deselect = select->isSelected();
  for (auto& item : *dataArrary_) {
    if (!item.is_object()) continue;
    item["selected"] = deselect || isSuspended(item) ? "0" : "1";
  }
  select->setSelected(!deselect);
  calculateSelectedStockPriceSum();
}

// ---- Orders

void ZUPositionAndBuyViewController::confirmOrderClick(UIButton*) {
  // One sequence at a time: its orders come from the rows confirmed for it.
  if (sending_) return;
  // Signed out, the screen stays a moment before the sign-in screen: orders confirmed then would go
  // for nobody.
  if (!ZUSignInInForce()) return;
  const std::string leftOut = leaveOutWhatCannotBeTraded();
  // The confirmation is filled from the chosen list, so it is rebuilt here first. The reload also
  // shows the rows just left out as unselected.
  calculateSelectedStockPriceSum();
  if (leftOut.empty()) return showConfirmation();
  // Told first, as the screen tells what it does not take: the confirmation then lists only the rest.
  auto told = UIAlertController::alertControllerWithTitle(std::string("提示"), tavi::format(kNotCopied, leftOut.c_str()),
                                                          UIAlertControllerStyle::Alert);
  std::weak_ptr<ZUPositionAndBuyViewController> weak = sharedAs<ZUPositionAndBuyViewController>();
  told->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Cancel, [weak](UIAlertAction&) {
    if (auto self = weak.lock()) self->showConfirmation();
  }));
  presentViewController(told, true);
  // The notice leads on to an order confirmation, so it is tied to the sign-in just as the
  // confirmation is.
  ZUSignInAlerts::closeAtSignOut(told);
}

// An empty chosen list gives no alert, so when every selected row was left out, the notice is the
// last thing shown and nothing is ordered. On a view 375 points wide the alert is 315 wide.
void ZUPositionAndBuyViewController::showConfirmation() {
  const float width = static_cast<float>(view()->bounds().size.width - 60);
  alert_ = ZUPositionAndBuyAlertView::showInView(*this, width, *selectedStockArrary_);
  if (alert_) alert_->delegate = sharedAs<ZUPositionAndBuyViewController>();
}

// Returns the names joined by "、", or an empty text when nothing had to go. Because the rows are
// unselected here, a second tap on confirm does not name them again.
std::string ZUPositionAndBuyViewController::leaveOutWhatCannotBeTraded() {
  std::string names;
  for (auto& item : *dataArrary_) {
    if (atConfirm(item) != AtConfirm::LeftOut) continue;
    item["selected"] = "0";
    names += (names.empty() ? "" : "、") + tavi::stringValue(item, "shares");
  }
  if (auto select = footerView()->selectButton.lock(); select && !names.empty()) select->setSelected(allSelectableSelected());
  return names;
}

// Called by the alert when the user confirms. An empty chosen list stops it here, which also
// guarantees sendOrder(0) an item to send.
void ZUPositionAndBuyViewController::commitPositionBuy() {
  if (sending_ || !selectedStockArrary_ || selectedStockArrary_->empty()) return;
  sending_ = true;
  // The fixed copy: each confirmed item with the row it came from.
  auto items = std::make_shared<Json>(Json::array());
  // The row is stored with each item because positions differ once rows are skipped: with rows 0
  // and 2 selected, items 0 and 1 carry rows 0 and 2. orderArrived needs it to unselect the right
  // row.
  for (size_t row = 0; row < dataArrary_->size(); ++row) {
    const Json& item = (*dataArrary_)[row];
    if (item.is_object() && isSelected(item)) items->push_back(Json{{"row", row}, {"item", item}});
  }
  sendingItems_ = items;
  // Remembered so that orderArrived can tell whether the same sign-in still holds when each answer
  // comes.
  sendingSession_ = ZUSignInInForce();
  currentIndex_ = 0;
  ZUHintTool::tool().showHUD("", kLoadingHUDDelay, view());
  sendOrder(0);
}

// Sends one order and returns; the next waits for its answer. The index must lie within
// sendingItems_, which commitPositionBuy and setCurrentIndex see to. Account details are read
// afresh for each order, which is why the sign-in is compared after every answer.
void ZUPositionAndBuyViewController::sendOrder(long index) {
  const Json& item = (*sendingItems_)[static_cast<size_t>(index)]["item"];
  auto& profile = ZUProfileManager::manager();
  const std::string codeType = tavi::stringValue(item, "codeType");
  const Json body{{"busin_account", profile.currentAccount()},
                  {"company_id", profile.currentCompanyId()},
                  {"password", profile.currentPassWord()},
                  {"entrust_type", "0"},
                  {"entrust_prop", getMartTypeForCodeType(codeType)},
                  {"entrust_bs", "1"},
                  {"aasexch_type", NSStringStock::getAasexchTypeForCodeType(codeType)},
                  {"prod_code", tavi::stringValue(item, "sharesCode")},
                  {"entrust_amount", tavi::stringValue(item, "sharesNum")},
                  {"entrust_price", tavi::format("%.2f", static_cast<float>(tavi::doubleValue(item, "price")))}};
  // The sequence holds the screen: leaving it does not stop the orders.
  auto self = sharedAs<ZUPositionAndBuyViewController>();
  ZUHttpsRequestManager::manager().requestTradeEntrustParams(body, [self, index](const ZUResult& result, const std::optional<ZUError>&) {
    self->orderArrived(index, result != nullptr);
  });
}

// Orders go strictly one at a time, so when the answer for this index arrives, exactly index
// orders have been accepted before it. A refusal at index 2 therefore reports items 0 and 1, and
// one at index 0 reports nothing.
void ZUPositionAndBuyViewController::orderArrived(long index, bool accepted) {
  if (ZUSignInInForce() != sendingSession_) {
    // Signed out while an order was on its way: the orders left would go, and the report of those
    // bought would be made, for whoever is signed in now.
    sending_ = false;
    return;
  }
  if (!accepted) {
    // Stopped at the refusal; the orders accepted before it stay placed and their rows unselected,
    // so no later round sends them again: this is the only time they can be reported.
    reportBought(static_cast<size_t>(index));
    sending_ = false;
    return;
  }
  const auto row = static_cast<size_t>(tavi::integerValue((*sendingItems_)[static_cast<size_t>(index)], "row"));
  // Unselected as soon as it is accepted, not at the end, so if a later order is refused,
  // confirming again sends only what has not been placed.
  if (row < dataArrary_->size()) (*dataArrary_)[row]["selected"] = "0";
  calculateSelectedStockPriceSum();
  setCurrentIndex(index + 1);
}

void ZUPositionAndBuyViewController::setCurrentIndex(long index) {
  currentIndex_ = index;
  // The next order goes once the answer's handler has returned, not from within it.
  auto self = sharedAs<ZUPositionAndBuyViewController>();
  // Three items send at index 0, 1 and 2, and index 3 finishes the sequence. Capturing self
  // strongly keeps the screen alive between two orders.
  tavi::dispatchMain([self, index] {
    if (index < static_cast<long>(self->sendingItems_->size())) {
      self->sendOrder(index);
    } else {
      self->finishSequence();
    }
  });
}

// Reports the first count items of the fixed copy, not the table's current rows, which are
// unselected by now. With nothing bought no request is made.
void ZUPositionAndBuyViewController::reportBought(size_t count) {
  Json report = Json::array();
  for (size_t i = 0; i < count && i < sendingItems_->size(); ++i) {
    const Json& item = (*sendingItems_)[i]["item"];
    report.push_back(Json{{"stock_code", tavi::stringValue(item, "sharesCode")}, {"stock_count", tavi::stringValue(item, "sharesNum")}});
  }
  if (report.empty()) return;
  ZUHttpsRequestManager::manager().requestUserFriendPositionAndBuyWithStocks(
      report, [](const ZUResult& result, const std::optional<ZUError>&) {
        // The outcome is only logged. The orders stand whether or not the report succeeds.
        if (result && ZUErrorNo(*result) == 0) TAVI_LOG(Info, "trade", "缓存成功");
      });
}

// Reached when every order has been accepted. sending_ is cleared before the order list is pushed,
// so the user can come back and confirm a new round.
void ZUPositionAndBuyViewController::finishSequence() {
  reportBought(sendingItems_->size());
  sending_ = false;
  if (auto navigation = navigationController()) navigation->pushViewController(tavi::makeUI<ZUDailyEntrustViewController>(), true);
}

// ---- Table

long ZUPositionAndBuyViewController::numberOfRowsInSection(UITableView&, long section) {
  // Section 0 is the single funds row; section 1 holds one row per stock, in the order of
  // dataArrary_, so a row number is also an index into it.
  return section == 0 ? 1 : static_cast<long>(dataArrary_->size());
}

UITableViewCellPtr ZUPositionAndBuyViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto self = sharedAs<ZUPositionAndBuyViewController>();
  if (indexPath.section == 0) {
    auto cell = std::dynamic_pointer_cast<ZUPositionAndBuyCell>(table.dequeueReusableCellWithIdentifier("CellOne"));
    if (!cell) cell = ZUPositionAndBuyCell::creat(0);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    auto available = cell->availableFundsNumber.lock();
    auto total = cell->buyingAmountNumber.lock();
    if (available) available->setText(availableFunds_.value_or("--"));
    if (total) total->setText(buyingAmount_);
    // Filling this cell is what updates the confirm button. A change to the balance or the total
    // therefore takes effect only through a reload of the table.
    if (available && total) judgeControlState(*available, *total);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<ZUPositionAndBuyCell>(table.dequeueReusableCellWithIdentifier("CellTwo"));
  // Handlers are attached once, when the cell is made, and stay with it through reuse. They are
  // not bound to a stock: they find the row through the cell at the time of the tap.
  if (!cell) {
    cell = ZUPositionAndBuyCell::creat(1);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    for (const auto& step : {cell->addButton.lock(), cell->reduceButton.lock()}) {
      step->addTarget(self, &ZUPositionAndBuyViewController::stepButton, UIControlEventTouchUpInside);
    }
    cell->selectButton.lock()->addTarget(self, &ZUPositionAndBuyViewController::selectRowButton, UIControlEventTouchUpInside);
    cell->numberOfShares.lock()->setDelegate(self);
  }
  // Set on every use, reused or new, because the step, selection and text handlers all take their
  // row from here.
  cell->row = indexPath.row;
  if (indexPath.row < static_cast<long>(dataArrary_->size())) {
    const Json& item = (*dataArrary_)[static_cast<size_t>(indexPath.row)];
    cell->displayListDta(tavi::stringValue(item, "shares"), tavi::stringValue(item, "sharesCode"), "市价");
    cell->displayDailyLimitSign(tavi::stringValue(item, "sign"), tavi::doubleValue(item, "priceChangePercent"));
    cell->displaySelected(isSelected(item));
    cell->numberOfShares.lock()->setText(tavi::stringValue(item, "sharesNum"));
  }
  return cell;
}

std::optional<CGFloat> ZUPositionAndBuyViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  return indexPath.section == 0 ? kFundsRowHeight : kStockRowHeight;
}

std::optional<CGFloat> ZUPositionAndBuyViewController::heightForHeaderInSection(UITableView&, long section) {
  return section == 0 ? 0 : kHeaderHeight;
}

std::optional<CGFloat> ZUPositionAndBuyViewController::heightForFooterInSection(UITableView&, long section) {
  return section == 0 ? 0 : kFooterHeight;
}

// The same two bar objects are handed out on every reload, so the mark on the select-all box
// outlasts the many reloads this screen makes.
std::shared_ptr<UIView> ZUPositionAndBuyViewController::viewForHeaderInSection(UITableView&, long section) {
  return section == 0 ? nullptr : headerView();
}

std::shared_ptr<UIView> ZUPositionAndBuyViewController::viewForFooterInSection(UITableView&, long section) {
  return section == 0 ? nullptr : footerView();
}
