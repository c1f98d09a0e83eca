/*
 * Shows the trade query menu and the four lists it opens: today's and past deals and orders.
 * Tapping a menu entry builds a list controller, sets its isHistory flag and pushes it; the shared
 * base then sends the query, drops answers that are no longer the latest, and stores the rows in
 * dataList_ for the table callbacks to read. The two subclasses supply the function name, texts,
 * header and cell class, and their cells write each JSON row into labels. Cells and headers are
 * built by functions registered under names, so registerTradeQueryListNibs has to run before a
 * list is drawn.
 */
#include "trade/zu_trade_query_lists.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/json.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/target_action.h"
#include "trade/zu_entrust_status_text.h"
#include "trade/zu_stock_name_pass.h"
#include "trade/zu_trade_common.h"

using Json = nlohmann::ordered_json;

namespace {

using trade::rgb;

// Near-zero height, given to the no-data footer while it is hidden and to the footer under the
// date row.
constexpr CGFloat kHidden = 0.01;
constexpr CGFloat kDateRowHeight = 87;
constexpr CGFloat kHeadHeight = 35;
// Room for the direction tag before the columns, in rows and headers alike.
constexpr CGFloat kTagWidth = 24;

// The outlet is weak, so the content view is what keeps the label alive once the builder returns.
// The frame stays zero until the cell's layoutSubviews places it.
std::shared_ptr<UILabel> addLabel(UITableViewCell& cell, std::weak_ptr<UILabel>& outlet, CGFloat size, UIColor color) {
  auto label = trade::makeLabel(CGRectZero, size, color, NSTextAlignment::Left);
  cell.contentView()->addSubview(label);
  outlet = label;
  return label;
}

// Orange is only the starting colour: colourTag replaces it once a row brings a direction tag.
// Clipping is needed for the rounded corners to cut the label's background.
void makeTag(const std::shared_ptr<UILabel>& tag) {
  tag->setTextAlignment(NSTextAlignment::Center);
  tag->setTextColor(UIColor::whiteColor());
  tag->setBackgroundColor(trade::orangeColor());
  tag->layer().setCornerRadius(3);
  tag->setClipsToBounds(true);
}

// The tag's colour follows its word: buys red, sells green, cancels and rejects grey.
void colourTag(UILabel& tag) {
  const std::string& text = tag.text();
  tag.setBackgroundColor(text == "买" ? trade::riseColor() : text == "卖" ? trade::fallColor() : trade::flatColor());
}

// Builds an order cell with its outlets filled. The width of 375 is a starting size, since
// layoutRow works from the content view's current bounds.
std::vector<std::shared_ptr<tavi::Object>> buildEntrustCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUDailyEntrustViewCell>(UITableViewCellStyle::Default, ZUDailyEntrustViewCell::kClassName);
  cell->setFrame(CGRectMake(0, 0, 375, ZUTradeQueryListViewController::kRowHeight));
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  makeTag(addLabel(*cell, cell->entrustBsTagLabel, 12, UIColor::whiteColor()));
  addLabel(*cell, cell->stockNameLabel, 15, rgb(51, 51, 51));
  addLabel(*cell, cell->entrustTimeLabel, 11, rgb(155, 155, 155));
  addLabel(*cell, cell->entrustPrice, 14, rgb(51, 51, 51));
  addLabel(*cell, cell->businessPrice, 11, rgb(155, 155, 155));
  addLabel(*cell, cell->entrustAmountLabel, 14, rgb(51, 51, 51));
  addLabel(*cell, cell->businessAmountLabel, 11, rgb(155, 155, 155));
  addLabel(*cell, cell->entrustStatusLabel, 14, rgb(51, 51, 51));
  addLabel(*cell, cell->businessStatusLabel, 11, trade::orangeColor());
  return {cell};
}

// Same pattern as the order cell but with three columns: the amount sits under the price and the
// money under the direction word.
std::vector<std::shared_ptr<tavi::Object>> buildVolumeCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUTradeDailyVolumeCell>(UITableViewCellStyle::Default, ZUTradeDailyVolumeCell::kClassName);
  cell->setFrame(CGRectMake(0, 0, 375, ZUTradeQueryListViewController::kRowHeight));
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  makeTag(addLabel(*cell, cell->entrustBsTagLabel, 12, UIColor::whiteColor()));
  addLabel(*cell, cell->stockNameLabel, 15, rgb(51, 51, 51));
  addLabel(*cell, cell->entrustTimeLabel, 11, rgb(155, 155, 155));
  addLabel(*cell, cell->businessPrice, 14, rgb(51, 51, 51));
  addLabel(*cell, cell->businessNumLabel, 11, rgb(155, 155, 155));
  addLabel(*cell, cell->entrustStatusLabel, 14, rgb(51, 51, 51));
  addLabel(*cell, cell->businessMoneyLabel, 11, rgb(155, 155, 155));
  return {cell};
}

std::vector<std::shared_ptr<tavi::Object>> buildEntrustHead(const std::shared_ptr<UIResponder>&) {
  auto head = tavi::makeUI<ZUDailyEntrustViewHead>(CGRectMake(0, 0, 375, kHeadHeight));
  // The captions must keep the number and order of the columns in
  // ZUDailyEntrustViewCell::layoutSubviews, or they stand over the wrong values.
  trade::addColumnCaptions(*head, {"名称/时间", "价格", "数量", "方向/状态"});
  return {head};
}

std::vector<std::shared_ptr<tavi::Object>> buildVolumeHead(const std::shared_ptr<UIResponder>&) {
  auto head = tavi::makeUI<ZUTradeDailyVolumeHead>(CGRectMake(0, 0, 375, kHeadHeight));
  // Three captions, matching the three columns of ZUTradeDailyVolumeCell::layoutSubviews.
  trade::addColumnCaptions(*head, {"名称/时间", "价格/数量", "方向/金额"});
  return {head};
}

// A list row: the tag at the left, then two-line columns.
void layoutRow(UITableViewCell& cell, const std::weak_ptr<UILabel>& tag, const std::vector<trade::TwoLineColumn>& columns) {
  const CGSize size = cell.contentView()->bounds().size;
  // Centres the 20-point tag vertically: in a content view 70 high its top is (70 - 20) / 2 = 25.
  if (auto t = tag.lock()) t->setFrame(CGRectMake(12, (size.height - 20) / 2, 20, 20));
  // The columns start after the tag.
  trade::layoutTwoLineColumns(columns, size.width - kTagWidth, size.height);
  // Moves the columns right by the tag's room. With a content width of 375 they are laid out in
  // 351 and then shifted by 24. This relies on the call above having just set the frames;
  // otherwise each layout pass would push the labels further right.
  for (const auto& column : columns) {
    for (const auto* label : {&column.upper, &column.lower}) {
      if (auto l = label->lock()) {
        CGRect f = l->frame();
        f.origin.x += kTagWidth;
        l->setFrame(f);
      }
    }
  }
}

// Does nothing when the label no longer exists, so callers need not check their outlets.
void setText(const std::weak_ptr<UILabel>& label, const std::string& text) {
  if (auto l = label.lock()) l->setText(text);
}

// The tag and the word are optional and handled independently of each other.
void setDirection(const ZUEntrustDirection& direction, const std::weak_ptr<UILabel>& tag, const std::weak_ptr<UILabel>& word) {
  if (direction.tag) {
    if (auto t = tag.lock()) {
      // The text goes in first because colourTag reads the word back from the label to pick the
      // colour.
      t->setText(*direction.tag);
      colourTag(*t);
    }
  }
  if (direction.word) setText(word, *direction.word);
}

}  // namespace

// The names here must equal those used for lookup: the cells' kClassName in rowCellClass, and the
// literal strings in the two create methods. The date row's cell is not registered here, though
// the lists need it too.
void registerTradeQueryListNibs() {
  tavi::InterfaceBuilder::registerNib(ZUDailyEntrustViewCell::kClassName, buildEntrustCell);
  tavi::InterfaceBuilder::registerNib(ZUTradeDailyVolumeCell::kClassName, buildVolumeCell);
  tavi::InterfaceBuilder::registerNib("ZUDailyEntrustViewHead", buildEntrustHead);
  tavi::InterfaceBuilder::registerNib("ZUTradeDailyVolumeHead", buildVolumeHead);
}

// ---------------------------------------------------------------------------------------------
// Menu

void ZUTradeProcessSearchViewController::initDatas() {
  // The trade password is the account's, so its screen sits with the account's lists.
  titleDatas_ = {{"当日成交", "当日委托"}, {"历史成交", "历史委托"}, {"修改交易密码"}};
}

void ZUTradeProcessSearchViewController::initViews() {
  view()->setBackgroundColor(trade::pageGrey());
  tableView_ = tavi::makeUI<UITableView>(view()->bounds(), UITableViewStyle::Plain);
  tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tableView_->setBackgroundColor(trade::pageGrey());
  // The identifier has to be the one cellForRowAtIndexPath dequeues with.
  tableView_->registerClass("Cell", [](const std::string& identifier) {
    return tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, identifier);
  });
  // In a plain table an empty footer view keeps separators from being drawn below the last row.
  tableView_->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  tableView_->setDataSource(sharedAs<ZUTradeProcessSearchViewController>());
  tableView_->setDelegate(sharedAs<ZUTradeProcessSearchViewController>());
  view()->addSubview(tableView_);
}

long ZUTradeProcessSearchViewController::numberOfRowsInSection(UITableView&, long section) {
  // A section past the end counts as empty. The three menu sections give 2, 2 and 1 rows.
  return section < static_cast<long>(titleDatas_.size()) ? static_cast<long>(titleDatas_[static_cast<size_t>(section)].size()) : 0;
}

UITableViewCellPtr ZUTradeProcessSearchViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier("Cell", indexPath);
  cell->textLabel()->setFont(UIFont::systemFontOfSize(16));
  // Indexes without a check, relying on the table asking only for sections and rows counted from
  // the same titleDatas_.
  cell->textLabel()->setText(titleDatas_[static_cast<size_t>(indexPath.section)][static_cast<size_t>(indexPath.row)]);
  cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return cell;
}

std::shared_ptr<UIView> ZUTradeProcessSearchViewController::viewForFooterInSection(UITableView&, long) {
  auto footer = std::make_shared<UIView>(CGRectZero);
  footer->setBackgroundColor(UIColor::clearColor());
  return footer;
}

// Choices go by position, not by title, so this must change together with titleDatas_. Section 1,
// row 0 (历史成交), for example, gives a deals list with isHistory true, while section 0, row 1 (当日委托)
// gives an orders list with it false.
void ZUTradeProcessSearchViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  std::shared_ptr<UIViewController> next;
  if (indexPath.section == 2) {
    next = ZUViewControllerFactory::viewControllerWithClass("ZUTradePasswdModifyViewController");
  } else {
    std::shared_ptr<ZUTradeQueryListViewController> list;
    if (indexPath.row == 0) list = tavi::makeUI<ZUTradeDailyVolumeViewController>();
    if (indexPath.row == 1) list = tavi::makeUI<ZUDailyEntrustViewController>();
    // Must come before the push: the title, the request's function name and the number of sections
    // all depend on this flag when the view loads.
    if (list) list->setIsHistory(indexPath.section == 1);
    next = list;
  }
  if (!next) return;
  // The page sits in the trade screen, which is on the navigation stack.
  auto navigation = navigationController();
  // An embedded page may have no navigation controller of its own, so the parent's is tried; with
  // neither, the tap does nothing.
  if (!navigation && parentViewController()) navigation = parentViewController()->navigationController();
  if (navigation) navigation->pushViewController(next, true);
}

// ---------------------------------------------------------------------------------------------
// Lists

std::pair<std::string, std::string> ZUTradeQueryListViewController::firstRange() {
  // 691,200 seconds are 8 days and 86,400 are one. Some time on 15 March 2024 therefore gives
  // 20240307 to 20240314, which leaves today out.
  const double now = tavi::Clock::current().now();
  return {tavi::formatDate(now - 691'200, "yyyyMMdd"), tavi::formatDate(now - 86'400, "yyyyMMdd")};
}

// Equal days pass, so a range of one day is allowed: 20240310 to 20240310 is accepted, 20240311 to
// 20240310 is not.
bool ZUTradeQueryListViewController::checkDateCorrectWithBeginDate(const std::string& begin, const std::string& end) {
  const auto b = tavi::parseDate(begin, "yyyyMMdd");
  const auto e = tavi::parseDate(end, "yyyyMMdd");
  // A day that does not read as one is no range to refuse: the server judges it.
  if (!b || !e) return true;
  return *b <= *e;
}

// Created on first use because both showNoData and the table's footer callbacks need it, whichever
// runs first. Its text is not set here but when the table asks for the footer view.
std::shared_ptr<UILabel> ZUTradeQueryListViewController::footView() {
  if (!footView_) {
    footView_ = std::make_shared<UILabel>(CGRectMake(0, 0, view()->bounds().size.width, kHidden));
    footView_->setHidden(true);
    footView_->setTextAlignment(NSTextAlignment::Center);
    footView_->setFont(UIFont::systemFontOfSize(16));
    footView_->setTextColor(rgb(155, 155, 155));
  }
  return footView_;
}

void ZUTradeQueryListViewController::initDatas() {
  // An empty array gives the table zero rows to count until the first answer arrives.
  dataList_ = std::make_shared<Json>(Json::array());
  requestDataListQuery();
}

void ZUTradeQueryListViewController::initViews() {
  setTitle(screenTitle());
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  view()->setBackgroundColor(trade::pageGrey());
  tableView_ = tavi::makeUI<UITableView>(view()->bounds(), UITableViewStyle::Plain);
  tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tableView_->setBackgroundColor(UIColor::whiteColor());
  // Registered for today's lists as well, although only history mode has a section that uses it.
  tableView_->registerNib(ZUTradeDailyVolumeDateChoseCell::kClassName, ZUTradeDailyVolumeDateChoseCell::kClassName);
  tableView_->registerNib(rowCellClass(), rowCellClass());
  tableView_->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  // shared_from_this needs the controller to be owned by a shared_ptr already, so this cannot run
  // from a constructor.
  tableView_->setDataSource(std::dynamic_pointer_cast<UITableViewDataSource>(shared_from_this()));
  tableView_->setDelegate(std::dynamic_pointer_cast<UITableViewDelegate>(shared_from_this()));
  view()->addSubview(tableView_);
  trade::pinUnderNavigationBar(*this, tableView_);
}

Json ZUTradeQueryListViewController::todayBody() const {
  // A braced pair whose first element is a string becomes a JSON object here, not an array. The
  // account is read anew for every query.
  return Json{{"fund_account", ZUProfileManager::manager().currentAccount()}};
}

// An explicit empty object, since a default-constructed Json would be null.
Json ZUDailyEntrustViewController::todayBody() const { return Json::object(); }

// Today's query takes its body and its choice of name pass from the subclass; a history query
// starts with firstRange and skips the pass.
void ZUTradeQueryListViewController::requestDataListQuery() {
  if (!isHistory) return query(todayBody(), namesToday());
  const auto [start, end] = firstRange();
  query(Json{{"fund_account", ZUProfileManager::manager().currentAccount()}, {"start_date", start}, {"end_date", end}}, false);
}

// Reached through the date row, whose delegate is this controller. A valid range goes out as a new
// query, and the old rows stay until its answer comes.
void ZUTradeQueryListViewController::setStartDate(const std::string& startDate, const std::string& endDate) {
  if (!isHistory) return;
  if (!checkDateCorrectWithBeginDate(startDate, endDate)) {
    // A query still on its way is left behind with its toast.
    ++queryAsk_;
    // The toast has to be hidden here, because the callback of the abandoned query returns before
    // it would hide it.
    ZUHintTool::tool().hideHUDInView(view());
    // A name pass still running would otherwise redraw the table later for rows that are gone.
    if (namePass_) namePass_->cancel();
    // A new array replaces the pointer instead of clearing the old one, which was also handed to
    // the name pass.
    dataList_ = std::make_shared<Json>(Json::array());
    // Set before the reload, so that the table picks up the new footer height.
    showNoData(true);
    if (tableView_) tableView_->reloadData();
    showAlertWithMessage("起始日期不能大于截止日期");
    return;
  }
  query(Json{{"fund_account", ZUProfileManager::manager().currentAccount()}, {"start_date", startDate}, {"end_date", endDate}},
        false);
}

// Sends a query and makes it the current one. The body is sent as given; the order of the days is
// checked in setStartDate.
void ZUTradeQueryListViewController::query(const Json& body, bool withNamePass) {
  ZUHintTool::tool().showTextHUD("查询中", kQueryHUDDelay, view());
  // Held weakly, so a pending request does not keep a closed screen alive.
  std::weak_ptr<ZUTradeQueryListViewController> weak = sharedAs<ZUTradeQueryListViewController>();
  // Suppose query 1 is out when a new range is picked: the counter becomes 2, and when answer 1
  // arrives, 1 differs from 2 and it is dropped.
  const uint64_t ask = ++queryAsk_;
  ZURequestManager::manager().requestNodeTradeWithFunctionName(
      function(), nullptr, body, [weak, withNamePass, ask](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        // Checked before the toast is touched, since a late answer would otherwise hide the toast
        // of the newer query.
        if (!self || ask != self->queryAsk_) return;
        ZUHintTool::tool().hideHUDInView(self->view());
        // Without a result the rows already in dataList_ stay.
        if (result) self->listArrived(*result, withNamePass);
      });
}

// Changes only the label. The table learns the new height, 70 or 0.01, through
// heightForFooterInSection, so a reload has to follow.
void ZUTradeQueryListViewController::showNoData(bool show) {
  auto foot = footView();
  foot->setFrame(CGRectMake(0, 0, view()->bounds().size.width, show ? kNoDataHeight : kHidden));
  foot->setHidden(!show);
}

void ZUTradeQueryListViewController::listArrived(const Json& answer, bool withNamePass) {
  // The former pass belongs to the rows about to be replaced, so its redraw is no longer wanted.
  if (namePass_) namePass_->cancel();
  namePass_.reset();
  // function() is read again to find the rows in the answer, so isHistory must not change between
  // sending a query and receiving its answer.
  dataList_ = std::make_shared<Json>(trade::dataList(answer, function()));
  showNoData(dataList_->empty());
  // An empty list has nothing to name and goes straight to the reload, which brings up the no-data
  // line.
  if (withNamePass && !dataList_->empty()) {
    std::weak_ptr<ZUTradeQueryListViewController> weak = sharedAs<ZUTradeQueryListViewController>();
    // The redraw waits for the pass, so rows do not first appear without their names. The weak
    // pointer lets the screen close meanwhile.
    namePass_ = ZUStockNamePass::start(dataList_, [weak] {
      if (auto self = weak.lock(); self && self->tableView_) self->tableView_->reloadData();
    });
    return;
  }
  if (tableView_) tableView_->reloadData();
}

long ZUTradeQueryListViewController::numberOfRowsInSection(UITableView&, long section) {
  // The date section holds a single row, whatever the list contains.
  if (!isRowSection(section)) return 1;
  return dataList_ ? static_cast<long>(dataList_->size()) : 0;
}

UITableViewCellPtr ZUTradeQueryListViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  if (!isRowSection(indexPath.section)) {
    auto cell = std::dynamic_pointer_cast<ZUTradeDailyVolumeDateChoseCell>(
        table.dequeueReusableCellWithIdentifier(ZUTradeDailyVolumeDateChoseCell::kClassName, indexPath));
    // Sends the days picked in this row to setStartDate.
    cell->delegate = std::dynamic_pointer_cast<ZUTradeDailyVolumeDateChoseCellDelegate>(shared_from_this());
    return cell;
  }
  auto cell = table.dequeueReusableCellWithIdentifier(rowCellClass(), indexPath);
  // dataList_ can be replaced before the table reloads, as during a name pass, so a row counted
  // from the old list may lie past the end of the new one. Such a cell is returned without being
  // filled.
  if (cell && dataList_ && indexPath.row < static_cast<long>(dataList_->size())) {
    renderRow(*cell, (*dataList_)[static_cast<size_t>(indexPath.row)]);
  }
  return cell;
}

std::optional<CGFloat> ZUTradeQueryListViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  return isRowSection(indexPath.section) ? kRowHeight : kDateRowHeight;
}

std::optional<CGFloat> ZUTradeQueryListViewController::heightForHeaderInSection(UITableView&, long section) {
  return isRowSection(section) ? kHeadHeight : 5;
}

std::optional<CGFloat> ZUTradeQueryListViewController::heightForFooterInSection(UITableView&, long section) {
  // Reads the height that showNoData last put on the label's frame, which makes the label the only
  // record of whether the no-data line shows.
  return isRowSection(section) ? footView()->frame().size.height : kHidden;
}

std::shared_ptr<UIView> ZUTradeQueryListViewController::viewForHeaderInSection(UITableView&, long section) {
  if (isRowSection(section)) return headView();
  return std::make_shared<UIView>(CGRectZero);
}

std::shared_ptr<UIView> ZUTradeQueryListViewController::viewForFooterInSection(UITableView&, long section) {
  if (!isRowSection(section)) return nullptr;
  auto foot = footView();
  // Set here because the wording comes from the subclass and its isHistory, while the label is
  // made by the shared base.
  foot->setText(noDataText());
  return foot;
}

// ---------------------------------------------------------------------------------------------
// Orders and deals

std::shared_ptr<UIView> ZUDailyEntrustViewController::headView() {
  // Kept after the first load, so table reloads reuse one header view.
  if (!head_) head_ = ZUDailyEntrustViewHead::create();
  return head_;
}

std::shared_ptr<UIView> ZUTradeDailyVolumeViewController::headView() {
  if (!head_) head_ = ZUTradeDailyVolumeHead::create();
  return head_;
}

void ZUDailyEntrustViewController::renderRow(UITableViewCell& cell, const Json& row) {
  // The reference cast throws std::bad_cast on another cell type, so rowCellClass and this method
  // must name the same class.
  auto& entrust = dynamic_cast<ZUDailyEntrustViewCell&>(cell);
  // Set for each row before rendering, because the flag decides which fields the cell reads.
  entrust.setIsHistory(isHistory);
  entrust.renderTodayEntrustDataParam(row);
}

void ZUTradeDailyVolumeViewController::renderRow(UITableViewCell& cell, const Json& row) {
  auto& deal = dynamic_cast<ZUTradeDailyVolumeCell&>(cell);
  // As with orders, the flag comes first: it picks the deal's date or time and the field its
  // amount is read from.
  deal.setIsHistory(isHistory);
  deal.renderTodayEntrustDataParam(row);
}

void ZUDailyEntrustViewCell::renderTodayEntrustDataParam(const Json& row) {
  setText(stockNameLabel, tavi::stringValue(row, "stock_name"));
  // Past orders show their day, today's orders the time of day, in the same label.
  setText(entrustTimeLabel, isHistory ? trade::countOf(row, "entrust_date") : trade::timeOfDay(row, "entrust_time"));
  setText(entrustPrice, trade::moneyOf(row, "entrust_price"));
  setText(businessPrice, trade::moneyOf(row, "business_price"));
  setText(entrustAmountLabel, trade::countOf(row, "entrust_amount"));
  setText(businessAmountLabel, trade::countOf(row, "business_amount"));
  // Despite its name, entrustStatusLabel takes the direction word; the status text goes to
  // businessStatusLabel below it.
  setDirection(orderListDirection(row), entrustBsTagLabel, entrustStatusLabel);
  // An absent status is passed on as JSON null. Where no text is found the label is emptied, so a
  // reused cell does not keep the former row's status.
  const auto* status = tavi::jsonFind(row, "entrust_status");
  setText(businessStatusLabel, ZUEntrustStatusText::textForCode(status ? *status : Json()).value_or(""));
}

void ZUDailyEntrustViewCell::layoutSubviews() {
  // The base class goes first, because layoutRow measures the content view it arranges.
  UITableViewCell::layoutSubviews();
  layoutRow(*this, entrustBsTagLabel,
            {{stockNameLabel, entrustTimeLabel},
             {entrustPrice, businessPrice},
             {entrustAmountLabel, businessAmountLabel},
             {entrustStatusLabel, businessStatusLabel}});
}

void ZUTradeDailyVolumeCell::renderTodayEntrustDataParam(const Json& row) {
  setText(stockNameLabel, tavi::stringValue(row, "stock_name"));
  setText(entrustTimeLabel, isHistory ? trade::countOf(row, "init_date") : trade::timeOfDay(row, "business_time"));
  setText(businessPrice, trade::moneyOf(row, "business_price"));
  // Past deals carry their amount under another key than today's, so the mode picks the key.
  setText(businessNumLabel, trade::countOf(row, isHistory ? "occur_amount" : "business_amount"));
  setText(businessMoneyLabel, trade::moneyOf(row, "business_balance"));
  setDirection(dealDirection(row), entrustBsTagLabel, entrustStatusLabel);
}

void ZUTradeDailyVolumeCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  // Upper and lower label of each column, left to right, in the order of the captions set by
  // buildVolumeHead.
  layoutRow(*this, entrustBsTagLabel,
            {{stockNameLabel, entrustTimeLabel}, {businessPrice, businessNumLabel}, {entrustStatusLabel, businessMoneyLabel}});
}

std::shared_ptr<ZUDailyEntrustViewHead> ZUDailyEntrustViewHead::create() {
  // Finds the builder by this string, which must match the one in registerTradeQueryListNibs.
  return tavi::InterfaceBuilder::loadObject<ZUDailyEntrustViewHead>("ZUDailyEntrustViewHead");
}

void ZUDailyEntrustViewHead::layoutSubviews() {
  UIView::layoutSubviews();
  // Uses the same inset as layoutRow, so that captions and row columns start from the same offset;
  // change it for both or they drift apart.
  trade::layoutColumnHeader(*this, kTagWidth);
}

std::shared_ptr<ZUTradeDailyVolumeHead> ZUTradeDailyVolumeHead::create() {
  return tavi::InterfaceBuilder::loadObject<ZUTradeDailyVolumeHead>("ZUTradeDailyVolumeHead");
}

void ZUTradeDailyVolumeHead::layoutSubviews() {
  UIView::layoutSubviews();
  trade::layoutColumnHeader(*this, kTagWidth);
}
