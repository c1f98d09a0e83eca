/*
 * Fills two list screens from the API: dynamics grouped into sections by time gap, and subscribed
 * channels loaded page by page. Cells are drawn from the stored records plus a parallel array of
 * follow or subscribe states. A tap on either button goes back to the screen through a block, asks
 * the server, and changes the state and reloads the table when the server accepts. Each answer
 * replaces the dynamics list, while channel pages are appended with lastChannelId as the cursor.
 * Callbacks hold the screens weakly, so a late answer does not keep a closed screen alive.
 */
#include "discover/zu_discover_more_view_controllers.h"

#include <cstdlib>

#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_custom_refresh.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "discover/discover_routes.h"
#include "discover/zu_discover_cells.h"
#include "discover/zu_discover_listen_in.h"
#include "discover/zu_discover_view_kit.h"
#include "friends/friends_routes.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/target_action.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;

bool isTransfer(const Json& record) { return tavi::stringValue(record, "dynamic_type") == "Transfer"; }


// Does nothing without a screen to show or a navigation controller to show it in. The flag has to
// be set before the push, because the navigation controller reads it while pushing.
void pushHidingTabBar(UIViewController& screen, const std::shared_ptr<UIViewController>& next) {
  auto navigation = screen.navigationController();
  if (!next || !navigation) return;
  next->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(next, true);
}

void addBackButton(ZUBaseViewController& screen) {
  UIViewControllerNavBar::addLeftBarButtonItem(
      screen, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(screen.sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
}

}  // namespace

void registerZUDiscoverMoreNibs() {
  discover_kit::registerTableScreenNib<ZUDiscoverMoreDynamicViewController>("ZUDiscoverMoreDynamicViewController");
  discover_kit::registerTableScreenNib<ZUDiscoverMoreNewsViewController>("ZUDiscoverMoreNewsViewController");
}

// =============================================================================================
// All latest dynamics

void ZUDiscoverMoreDynamicViewController::initViews() {
  UIViewControllerNavBar::setCustomTitle(*this, "发现");
  addBackButton(*this);
  if (auto table = tableView.lock()) {
    // One section can mix trades and inquiries, so both cell kinds are registered before the first
    // reload asks for either.
    table->registerNib("ZUDiscoverDynamicTradeCell", "ZUDiscoverDynamicTradeCell");
    table->registerNib("ZUDiscoverDynamicInquireCell", "ZUDiscoverDynamicInquireCell");
  }
}

void ZUDiscoverMoreDynamicViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Asked on each appearance, so coming back from a user's page or an inquiry also brings fresh
  // follow states from the server.
  requestLastestDynamicList();
}

// Passes the reload to the main queue. The screen and its table are looked up again there, since
// either may be gone by the time the block runs.
void ZUDiscoverMoreDynamicViewController::reloadTable() {
  std::weak_ptr<ZUDiscoverMoreDynamicViewController> weak = sharedAs<ZUDiscoverMoreDynamicViewController>();
  tavi::dispatchMain([weak] {
    auto strong = weak.lock();
    if (!strong) return;
    if (auto table = strong->tableView.lock()) table->reloadData();
  });
}

void ZUDiscoverMoreDynamicViewController::requestLastestDynamicList() {
  auto hud = ZUHintTool::tool().showTextHUDWithIndicator("", 10.0f, view());
  std::weak_ptr<ZUDiscoverMoreDynamicViewController> weak = sharedAs<ZUDiscoverMoreDynamicViewController>();
  // Without a token the client answers at once with an error: the HUD goes with it.
  ZUHttpsRequestManager::manager().requestLastestDynamicWithCompleteBlock(
      [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        ZUHintTool::tool().hideHUDInView(strong->view());
        // An error or a missing answer gives an empty list, so earlier rows are cleared here,
        // unlike on the discover tab. The grouping has to follow before the reload, because the
        // table reads the sections and not this array.
        strong->latestDynamicArray = (!error && answer) ? tavi::arrayValue(*answer, "data_list") : Json::array();
        strong->sortDataAccordingToDate();
        strong->reloadTable();
      });
}

// Does not reorder anything: it keeps the answer's order and starts a new section where two
// neighbouring records are kSectionGap or more apart. Neighbours are compared, not the ends of a
// section, so three records each half a gap apart share one section although the first and last
// are a whole gap apart.
void ZUDiscoverMoreDynamicViewController::sortDataAccordingToDate() {
  sortedLatestDynamicArray.clear();
  std::vector<Json> current;
  int64_t previous = 0;
  for (const auto& record : latestDynamicArray) {
    // Only trades and inquiries have rows; anything else is left out.
    if (!ZUDiscoverIsTrackDynamic(record) && !isTransfer(record)) continue;
    // The division drops the last three digits before the comparison, so 1999 counts as 1, and
    // kSectionGap is measured in the divided unit.
    const int64_t t = tavi::integerValue(record, "dynamic_time") / 1000;
    // The absolute difference makes this work for rising and falling times alike. As previous
    // starts at 0, the first record normally counts as a gap too; the check for an empty group
    // then prevents a section without rows, which the header view could not handle.
    if (std::llabs(t - previous) >= kSectionGap) {
      if (!current.empty()) sortedLatestDynamicArray.push_back(std::move(current));
      // The group was moved from, which leaves its content unspecified, so it is cleared before it
      // is filled again.
      current.clear();
    }
    current.push_back(record);
    previous = t;
  }
  // No gap follows the last group, so it has to be added after the loop.
  if (!current.empty()) sortedLatestDynamicArray.push_back(std::move(current));
  transferAttentionArray.clear();
  for (const auto& section : sortedLatestDynamicArray) {
    for (const auto& record : section) {
      // Inquiries have no follow state but still take an entry, -1, so that the position in this
      // array equals the row counted through all sections.
      transferAttentionArray.push_back(ZUDiscoverIsTrackDynamic(record) ? -1 : tavi::integerValue(record, "transfer_subscribed"));
    }
  }
}

// Turns a section and row into a position in transferAttentionArray. With sections of 2 and 3
// rows, row 2 of section 1 is 2 + 2 = 4. Sections past the end add nothing, but the row is not
// checked, so callers compare the result with the array's size.
long ZUDiscoverMoreDynamicViewController::numberRecordBeforeIndexPath(const NSIndexPath& indexPath) const {
  long count = 0;
  for (long s = 0; s < indexPath.section && static_cast<size_t>(s) < sortedLatestDynamicArray.size(); ++s) {
    count += static_cast<long>(sortedLatestDynamicArray[static_cast<size_t>(s)].size());
  }
  return count + indexPath.row;
}

// An index path outside the current sections throws std::out_of_range. The reference points into
// the sections and ends with the next grouping, so it must not be kept across a request.
const Json& ZUDiscoverMoreDynamicViewController::record(const NSIndexPath& indexPath) const {
  return sortedLatestDynamicArray.at(static_cast<size_t>(indexPath.section)).at(static_cast<size_t>(indexPath.row));
}

long ZUDiscoverMoreDynamicViewController::numberOfRowsInSection(UITableView&, long section) {
  return static_cast<long>(sortedLatestDynamicArray.at(static_cast<size_t>(section)).size());
}

// Has to agree with the kind of cell built for the same record: 185 for an inquiry and 130 for a
// trade.
std::optional<CGFloat> ZUDiscoverMoreDynamicViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  return ZUDiscoverIsTrackDynamic(record(indexPath)) ? 185 : 130;
}

std::optional<CGFloat> ZUDiscoverMoreDynamicViewController::heightForHeaderInSection(UITableView&, long) {
  return sortedLatestDynamicArray.empty() ? 0 : 30;
}

std::shared_ptr<UIView> ZUDiscoverMoreDynamicViewController::viewForHeaderInSection(UITableView&, long section) {
  auto header = tavi::makeUI<ZUDiscoverMoreDateHeadView>(CGRectZero);
  // Taking the first record relies on the grouping never storing an empty section. The header
  // therefore shows the time of the section's first record, which can differ from that of the rows
  // below.
  const auto& first = sortedLatestDynamicArray.at(static_cast<size_t>(section)).front();
  header->renderDateString(ZUDiscoverRelativeTime(first, "dynamic_time"));
  return header;
}

UITableViewCellPtr ZUDiscoverMoreDynamicViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  std::weak_ptr<ZUDiscoverMoreDynamicViewController> weak = sharedAs<ZUDiscoverMoreDynamicViewController>();
  const Json& r = record(indexPath);
  // The state comes from the flat array and not from the record, so a follow made since the last
  // answer is shown.
  const auto flat = static_cast<size_t>(numberRecordBeforeIndexPath(indexPath));
  UITableViewCellPtr result = ZUDiscoverDynamicCell(
      table, indexPath, r, flat < transferAttentionArray.size() && transferAttentionArray[flat] != 0,
      [weak](int64_t trackId, int64_t userId, bool heard) {
        if (auto strong = weak.lock()) strong->listenIn(trackId, userId, heard);
      },
      [weak, indexPath](int64_t userId, bool follow) {
        // The index path is copied into the block, so the answer can find the row's state entry
        // again after this cell has been reused elsewhere.
        if (auto strong = weak.lock()) strong->requestAttentionWithTargetUserId(userId, follow, indexPath);
      });
  result->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return result;
}

// Trades and inquiries alike open the page of the record's user; an inquiry itself is opened
// through the listening button in its cell.
void ZUDiscoverMoreDynamicViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const long long userId = tavi::longLongValue(record(indexPath), "user_id");
  pushHidingTabBar(*this, ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [&](ZUUserPageScreen& page) {
                     page.setUserId(userId);
                     page.setFrom(1);
                   }));
}

// Nothing is changed before the server answers, so a refused request leaves the button and the
// state as they were.
void ZUDiscoverMoreDynamicViewController::requestAttentionWithTargetUserId(int64_t userId, bool isAttention,
                                                                           const NSIndexPath& indexPath) {
  std::weak_ptr<ZUDiscoverMoreDynamicViewController> weak = sharedAs<ZUDiscoverMoreDynamicViewController>();
  ZUHttpsRequestManager::manager().requestAttentionUserWithUserId(
      userId, isAttention, [weak, isAttention, indexPath](const ZUResult&, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong || error) return;
        ZUHintTool::tool().showTextHUD(isAttention ? "订阅成功" : "取消订阅成功", 1.0f, strong->view());
        // The position is worked out when the answer arrives, from the sections held then. The
        // size check covers a list that has become shorter in the meantime.
        const auto flat = static_cast<size_t>(strong->numberRecordBeforeIndexPath(indexPath));
        // Just the state array is changed and not the record; that is enough here, because the
        // next list answer replaces the records and rebuilds the states from them.
        if (flat < strong->transferAttentionArray.size()) strong->transferAttentionArray[flat] = isAttention ? 1 : 0;
        strong->reloadTable();
      });
}

// Supplies what differs per screen, how to pay and how to open, and leaves the sequence to
// ZUListenIn. The ids are copied into both steps, since those can run long after this call has
// returned, when the user has confirmed and the server has answered.
void ZUDiscoverMoreDynamicViewController::listenIn(int64_t trackId, int64_t toUserId, bool isTrackEavasdropd) {
  std::weak_ptr<ZUDiscoverMoreDynamicViewController> weak = sharedAs<ZUDiscoverMoreDynamicViewController>();
  ZUListenInPlace place = discover::listenInPlace();
  place.loadingWhilePriced = true;
  place.pay = [weak, trackId](int64_t price, std::function<void(bool taken)> answered) {
    if (auto strong = weak.lock()) strong->requestTrackEavesdropWithTrackId(trackId, price, std::move(answered));
  };
  place.open = [weak, trackId, toUserId] {
    if (auto strong = weak.lock()) discover::openInquiry(*strong, trackId, toUserId);
  };
  // The inquiry's id as text is the key for its payment, and payments_ belongs to the screen, so
  // it outlasts the single tap.
  ZUListenIn(sharedAs<UIViewController>(), payments_, std::to_string(trackId), isTrackEavasdropd, std::move(place));
}

// The result depends on the error alone; the answer's content is just logged. The callback uses
// nothing of the screen, so answered hears the outcome even after the screen is gone.
void ZUDiscoverMoreDynamicViewController::requestTrackEavesdropWithTrackId(int64_t trackId, int64_t modCount,
                                                                           std::function<void(bool taken)> answered) {
  ZUHttpsRequestManager::manager().requestTrackEavesdropWithTrackId(
      trackId, modCount, [answered = std::move(answered)](const ZUResult& answer, const std::optional<ZUError>& error) {
        if (answer) TAVI_LOG(Info, "discover", tavi::jsonString(*answer));
        // Calling an empty std::function would throw, so a caller that does not need the result
        // may pass none.
        if (answered) answered(!error);
      });
}

// =============================================================================================
// All subscribed information

void ZUDiscoverMoreNewsViewController::initViews() {
  UIViewControllerNavBar::setCustomTitle(*this, "全部订阅资讯");
  addBackButton(*this);
  auto table = tableView.lock();
  if (!table) return;
  table->registerNib("ZUDiscoverNewsCell", "ZUDiscoverNewsCell");
  // In UIKit an empty footer view stops the table from drawing separator lines below the last row.
  table->setTableFooterView(tavi::makeUI<UIView>(CGRectZero));
  std::weak_ptr<ZUDiscoverMoreNewsViewController> weak = sharedAs<ZUDiscoverMoreNewsViewController>();
  // The footer is owned by the table and so by the screen's view; a strong reference in its block
  // would form a cycle and keep the screen alive.
  auto footer = tavi::RefreshComponent::make<ZUCustomPushRefreshFooter>([weak] {
    if (auto strong = weak.lock()) strong->requestLastestInformationList();
  });
  footer->setAutomaticallyHidden(true);
  table->addSubview(footer);
}

void ZUDiscoverMoreNewsViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
  // The cursor is kept between appearances, so coming back asks for the page after the last one
  // loaded. After an empty first answer the cursor is still 0, so returning from the channel
  // screen asks for the first page again and can replace the empty view.
  requestLastestInformationList();
}

// Built on first use and then kept. Creation may give null, which callers have to check. The block
// holds the screen weakly, because the screen owns the view and the view owns the block.
std::shared_ptr<ZUMoreNewsEmptyView> ZUDiscoverMoreNewsViewController::emptyView() {
  if (!emptyView_) {
    emptyView_ = ZUMoreNewsEmptyView::create();
    std::weak_ptr<ZUDiscoverMoreNewsViewController> weak = sharedAs<ZUDiscoverMoreNewsViewController>();
    if (emptyView_) {
      emptyView_->tapSubscribeBlock = [weak] {
        if (auto strong = weak.lock()) {
          pushHidingTabBar(*strong, ZUViewControllerFactory::viewControllerWithClass(kZUConsultationClass));
        }
      };
    }
  }
  return emptyView_;
}

void ZUDiscoverMoreNewsViewController::showEmptyView() {
  auto empty = emptyView();
  // Being in a view already means it is shown, so repeated empty answers do not add or move it
  // again.
  if (!empty || empty->superview()) return;
  const CGRect bounds = view()->bounds();
  // Centres a 320 point square 40 points above the middle. For a 375 by 667 view this gives x =
  // 187.5 - 160 = 27.5 and y = 333.5 - 40 - 160 = 133.5.
  empty->setFrame(CGRectMake(bounds.size.width / 2 - 160, bounds.size.height / 2 - 40 - 160, 320, 320));
  view()->addSubview(empty);
}

void ZUDiscoverMoreNewsViewController::hideEmptyView() {
  // Reads the field and not emptyView(), so hiding does not create the view just to remove it.
  if (emptyView_) emptyView_->removeFromSuperview();
}

void ZUDiscoverMoreNewsViewController::endFooterRefresh() {
  auto table = tableView.lock();
  if (!table) return;
  // The screen keeps no pointer to the footer it added, so it is searched for among the table's
  // subviews.
  for (const auto& view : table->subviews()) {
    if (auto footer = std::dynamic_pointer_cast<ZUCustomPushRefreshFooter>(view)) footer->endRefreshing();
  }
}

void ZUDiscoverMoreNewsViewController::requestLastestInformationList() {
  ZUHintTool::tool().showTextHUDWithIndicator("", 10.0f, view());
  Json body{{"request_num", kPageSize}};
  // Zero means that no page has been loaded yet, and the first request goes out without a cursor.
  if (lastChannelId != 0) body["last_channel_id"] = lastChannelId;
  std::weak_ptr<ZUDiscoverMoreNewsViewController> weak = sharedAs<ZUDiscoverMoreNewsViewController>();
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_user_subscribe_query", nullptr, body, [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        ZUHintTool::tool().hideHUDInView(strong->view());
        // Done before the error check, so a failed page also ends the footer's spinning and the
        // user can pull again. The rows and the cursor stay, and the next pull repeats the same
        // page.
        strong->endFooterRefresh();
        if (error || !answer) return;
        const auto& page = tavi::arrayValue(*answer, "data_list");
        if (page.empty()) {
          // An empty page means two things: with no rows so far the user has no subscriptions and
          // sees the empty view, while after earlier pages it is simply the end of the list and
          // the rows stay.
          if (strong->lastestInformationArray.empty()) strong->showEmptyView();
          return;
        }
        strong->hideEmptyView();
        for (const auto& record : page) strong->lastestInformationArray.push_back(record);
        // The states are rebuilt for all records and not just the new page, which keeps both
        // arrays the same length and in the same order.
        strong->newsSubscribedArray.clear();
        for (const auto& record : strong->lastestInformationArray) {
          strong->newsSubscribedArray.push_back(tavi::integerValue(record, "channel_subscribed"));
        }
        // The last record's id becomes the cursor: a page ending with channel 105 makes the next
        // request carry last_channel_id 105. The page is known not to be empty here, which back()
        // requires.
        strong->lastChannelId = tavi::integerValue(page.back(), "channel_id");
        if (auto table = strong->tableView.lock()) table->reloadData();
      });
}

// Takes the id as text, the form in which the server gets it. The row serves just to find the
// local entries once the server has accepted the change.
void ZUDiscoverMoreNewsViewController::requestChannelSubscribeOrNot(const std::string& channelId, bool isSubscribe, long row) {
  ZUHintTool::tool().showHUD("", 10.0f, view());
  std::weak_ptr<ZUDiscoverMoreNewsViewController> weak = sharedAs<ZUDiscoverMoreNewsViewController>();
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      isSubscribe ? "func_channel_subscribe" : "func_channel_unsubscribe", nullptr, Json{{"channel_id", channelId}},
      [weak, isSubscribe, row](const ZUResult&, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        // A refusal is told by the API client's own toast; the loading HUD goes with any answer.
        ZUHintTool::tool().hideHUDInView(strong->view());
        if (error) return;
        ZUHintTool::tool().showTextHUD(isSubscribe ? "订阅成功" : "取消订阅成功", 1.0f, strong->view());
        const auto at = static_cast<size_t>(row);
        // One check covers both arrays, since they have the same length after each page.
        if (row >= 0 && at < strong->newsSubscribedArray.size()) {
          strong->newsSubscribedArray[at] = isSubscribe ? 1 : 0;
          // Into the record too: the next page rebuilds the states from the records.
          strong->lastestInformationArray[at]["channel_subscribed"] = isSubscribe ? 1 : 0;
        }
        std::weak_ptr<ZUDiscoverMoreNewsViewController> again = strong;
        // The row is drawn from the changed state by a later reload on the main queue, where the
        // screen and table are looked up afresh.
        tavi::dispatchMain([again] {
          auto self = again.lock();
          if (!self) return;
          if (auto table = self->tableView.lock()) table->reloadData();
        });
      });
}

UITableViewCellPtr ZUDiscoverMoreNewsViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUDiscoverNewsCell>(table.dequeueReusableCellWithIdentifier("ZUDiscoverNewsCell", indexPath));
  const auto row = static_cast<size_t>(indexPath.row);
  cell->setShowBorder(false);
  // Drawn from the state array, as on the dynamics list; a row without an entry counts as not
  // subscribed.
  cell->renderNews(lastestInformationArray[row], row < newsSubscribedArray.size() && newsSubscribedArray[row] != 0);
  std::weak_ptr<ZUDiscoverMoreNewsViewController> weak = sharedAs<ZUDiscoverMoreNewsViewController>();
  const long at = indexPath.row;
  // Set each time a cell is dequeued, because a reused cell would otherwise still carry the block
  // and row number of the row it showed before.
  cell->tapNewsSubscribeBlock = [weak, at](int64_t channelId, bool subscribe) {
    if (auto strong = weak.lock()) strong->requestChannelSubscribeOrNot(std::to_string(channelId), subscribe, at);
  };
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return cell;
}

void ZUDiscoverMoreNewsViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  // The id is copied out as text, so the screen being configured does not depend on the record
  // staying in place.
  const std::string channelId = tavi::stringValue(lastestInformationArray[static_cast<size_t>(indexPath.row)], "channel_id");
  pushHidingTabBar(*this, ZUScreenWithClass<ZUChannelScreen>(kZUConsultationDetailsClass,
                                                             [&](ZUChannelScreen& s) { s.setChannel_id(channelId); }));
}
