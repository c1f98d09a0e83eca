/*
 * Runs the discover table: section 0 is the banner, 1 the menu, 2 the index strip, 3 the latest
 * dynamics and 4 the latest information. Appearing or pulling to refresh starts four independent
 * requests; each good answer replaces its own array, from which the table is then redrawn. Cells
 * report taps through blocks that end in a request or a pushed screen. Follow and subscribe states
 * sit in arrays parallel to the records, one entry per row, and a tap changes them only after the
 * server has accepted it. Callbacks that need the screen hold it weakly, as an answer can come
 * after it is gone.
 */
#include "discover/zu_discover_main_view_controller.h"

#include <algorithm>

#include "api/zu_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_custom_refresh.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "chat/app/zephyun_manager.h"
#include "discover/discover_routes.h"
#include "discover/zu_banner_view.h"
#include "discover/zu_discover_cells.h"
#include "discover/zu_discover_listen_in.h"
#include "discover/zu_discover_view_kit.h"
#include "friends/friends_routes.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/timer.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"

namespace {

using Json = nlohmann::ordered_json;

// Fills the places of headers and footers that have no title, in the table's background colour and
// as wide as the screen.
std::shared_ptr<UIView> emptyView(CGFloat height) {
  auto view = tavi::makeUI<UIView>(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, height));
  view->setBackgroundColor(discover_kit::kBackground);
  return view;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Interface file and set-up

void registerZUDiscoverMainViewControllerNib() {
  discover_kit::registerTableScreenNib<ZUDiscoverMainViewController>("ZUDiscoverMainViewController");
}

// The class name serves as both nib name and reuse identifier, so cellForRowAtIndexPath must
// dequeue with exactly the same string.
void ZUDiscoverMainViewController::registerCell(const std::string& cellClass) {
  if (auto table = tableView.lock()) table->registerNib(cellClass, cellClass);
}

void ZUDiscoverMainViewController::initViews() {
  UIViewControllerNavBar::setCustomTitle(*this, "发现");
  auto table = tableView.lock();
  if (!table) return;
  // In UIKit an empty footer view keeps a table from drawing separators for blank rows below the
  // last one.
  table->setTableFooterView(tavi::makeUI<UIView>(CGRectZero));
  for (const char* cell : {"ZUBannerCell", "ZUDiscoverMenuCell", "ZUDiscoverIndexCell", "ZUDiscoverDynamicTradeCell",
                           "ZUDiscoverDynamicInquireCell", "ZUDiscoverNewsCell"}) {
    registerCell(cell);
  }
  // The table owns the header and the header owns this callback, so a strong reference to the
  // screen would form a cycle.
  std::weak_ptr<ZUDiscoverMainViewController> weak = self();
  auto header = tavi::RefreshComponent::make<ZUCustomRefreshHeader>([weak] {
    auto strong = weak.lock();
    if (!strong) return;
    strong->requestNecessaryDatas();
    // The pull ends at once; the answers fill the table as they come.
    if (auto list = strong->tableView.lock()) {
      // The header is looked up among the subviews because capturing it in its own callback would
      // keep it alive for good.
      for (const auto& view : list->subviews()) {
        if (auto refresh = std::dynamic_pointer_cast<ZUCustomRefreshHeader>(view)) refresh->endRefreshing();
      }
    }
  });
  table->addSubview(header);
}

// ---------------------------------------------------------------------------------------------
// Appearing and disappearing

void ZUDiscoverMainViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
  // Appearing twice without disappearing in between would otherwise leave two timers running.
  if (timer) timer->invalidate();
  timer = tavi::Timer::scheduledTimer(kIndexInterval, self(), &ZUDiscoverMainViewController::indexTick, {}, true);
  requestNecessaryDatas();
  ZephYunManager::shareZYManager().refreshBadge();
}

// Stops the index polling while the screen is out of sight; viewWillAppear starts a new timer on
// return.
void ZUDiscoverMainViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  if (timer) timer->invalidate();
  timer.reset();
}

// ---------------------------------------------------------------------------------------------
// Requests

void ZUDiscoverMainViewController::requestNecessaryDatas() {
  requestBannerList();
  requestIndexRealtimeList();
  requestLastestDynamicList();
  requestLastestInformationList();
}

// Posts the reload to the main queue instead of running it inside the caller. The screen may be
// gone by the time the block runs, hence the second check.
void ZUDiscoverMainViewController::reloadTable() {
  std::weak_ptr<ZUDiscoverMainViewController> weak = self();
  tavi::dispatchMain([weak] {
    auto strong = weak.lock();
    if (!strong) return;
    if (auto table = strong->tableView.lock()) table->reloadData();
  });
}

void ZUDiscoverMainViewController::requestBannerList() {
  std::weak_ptr<ZUDiscoverMainViewController> weak = self();
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_banner_query", nullptr, Json::object(), [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        // An error or a missing answer returns before the assignment, so the banners already shown
        // stay.
        if (!strong || error || !answer) return;
        strong->bannerList = tavi::arrayValue(*answer, "data_list");
        strong->reloadTable();
      });
}

void ZUDiscoverMainViewController::requestIndexRealtimeList() {
  VTStockList stocks;
  // Each code goes with its exchange, since the same digits can name different securities in
  // Shanghai and Shenzhen. An entry that can't be made into a stock is left out and the rest are
  // still asked for.
  for (const auto& [code, type] : {std::pair{"000001", "XSHG"}, std::pair{"399001", "XSHE"}, std::pair{"399006", "XSHE"}}) {
    if (auto stock = VTStock::stockFromJson(Json{{"stockCode", code}, {"codeType", type}})) stocks.push_back(stock);
  }
  std::weak_ptr<ZUDiscoverMainViewController> weak = self();
  ZUQ7DataManager::manager().loadRealtimeList(stocks, [weak](std::shared_ptr<VTRealtimeList> list) {
    // An empty answer is dropped here, so the strip keeps its last quotes instead of going blank.
    if (!list || list->empty()) return;
    // Both the array and the table are touched on the main queue only, so the quotes can't change
    // while the table is reading them.
    tavi::dispatchMain([weak, list] {
      auto strong = weak.lock();
      if (!strong) return;
      strong->indexRealtimeArray = *list;
      // Only the index strip: reloading the banner row would restart its carousel every 5 s.
      if (auto table = strong->tableView.lock()) table->reloadSections({2}, UITableViewRowAnimation::None);
    });
  });
}

void ZUDiscoverMainViewController::requestLastestDynamicList() {
  std::weak_ptr<ZUDiscoverMainViewController> weak = self();
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_latest_dynamic_query", nullptr, Json::object(),
      [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong || error || !answer) return;
        strong->latestDynamicArray = tavi::arrayValue(*answer, "data_list");
        // The states are rebuilt together with the records; without the clear, new entries would
        // land behind the old ones and no longer match their rows.
        strong->transferAttentionArray.clear();
        for (const auto& record : strong->latestDynamicArray) {
          // A track record has no follow state but still takes a place, filled with -1, so that
          // row numbers fit both arrays. A followed trade, a track and an unfollowed trade give 1,
          // -1, 0.
          strong->transferAttentionArray.push_back(ZUDiscoverIsTrackDynamic(record)
                                                       ? -1
                                                       : tavi::integerValue(record, "transfer_subscribed"));
        }
        strong->reloadTable();
      });
}

void ZUDiscoverMainViewController::requestLastestInformationList() {
  std::weak_ptr<ZUDiscoverMainViewController> weak = self();
  // Asks for 10 records, though numberOfRowsInSection shows no more than kMaxInformation of them.
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_latest_information_query", nullptr, Json{{"request_num", 10}},
      [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong || error || !answer) return;
        strong->lastestInformationArray = tavi::arrayValue(*answer, "data_list");
        // One entry per record, in the same order, so a row number from the table can index either
        // array.
        strong->newsSubscribedArray.clear();
        for (const auto& record : strong->lastestInformationArray) {
          strong->newsSubscribedArray.push_back(tavi::integerValue(record, "channel_subscribed"));
        }
        strong->reloadTable();
      });
}

// ---------------------------------------------------------------------------------------------
// Follow, subscribe, listen in

void ZUDiscoverMainViewController::requestAttentionWithTargetUserId(int64_t userId, bool isAttention, long row) {
  ZUHintTool::tool().showHUD("", 10.0f, view());
  std::weak_ptr<ZUDiscoverMainViewController> weak = self();
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_user_privacy_setting", nullptr,
      Json{{"setting_key", "friendsetting.subscribed"}, {"to_user_id", userId}, {"setting_value", isAttention ? 1 : 0}},
      [weak, isAttention, row](const ZUResult&, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        // Comes before the error check, so that a refused request doesn't leave the loading HUD
        // up.
        ZUHintTool::tool().hideHUDInView(strong->view());
        if (error) return;
        ZUHintTool::tool().showTextHUD(isAttention ? kSubscribed : kUnsubscribed, 1.0f, strong->view());
        // The list may have been replaced by a shorter one while the request ran, so the row is
        // checked before it is written to.
        if (row >= 0 && static_cast<size_t>(row) < strong->transferAttentionArray.size()) {
          strong->transferAttentionArray[static_cast<size_t>(row)] = isAttention ? 1 : 0;
        }
        strong->reloadTable();
      });
}

// Works like the follow request, except that subscribing and unsubscribing are two server
// functions and not one setting with two values.
void ZUDiscoverMainViewController::requestChannelSubscribeOrNot(const std::string& channelId, bool isSubscribe, long row) {
  ZUHintTool::tool().showHUD("", 10.0f, view());
  std::weak_ptr<ZUDiscoverMainViewController> weak = self();
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      isSubscribe ? "func_channel_subscribe" : "func_channel_unsubscribe", nullptr, Json{{"channel_id", channelId}},
      [weak, isSubscribe, row](const ZUResult&, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        // A refusal is told by the API client's own toast; the loading HUD goes with any answer.
        ZUHintTool::tool().hideHUDInView(strong->view());
        if (error) return;
        ZUHintTool::tool().showTextHUD(isSubscribe ? kSubscribed : kUnsubscribed, 1.0f, strong->view());
        if (row >= 0 && static_cast<size_t>(row) < strong->newsSubscribedArray.size()) {
          strong->newsSubscribedArray[static_cast<size_t>(row)] = isSubscribe ? 1 : 0;
        }
        strong->reloadTable();
      });
}

// Fills in what the shared flow leaves to this screen: loading overlays while the price is fetched
// and while paying, the payment request, and the way the inquiry opens. The two blocks run later,
// so they copy the ids and hold the screen weakly.
void ZUDiscoverMainViewController::listenIn(int64_t trackId, int64_t toUserId, bool isTrackEavasdropd) {
  std::weak_ptr<ZUDiscoverMainViewController> weak = self();
  ZUListenInPlace place = discover::listenInPlace();
  place.loadingWhilePriced = true;
  place.loadingWhilePaying = true;
  place.pay = [weak, trackId](int64_t price, std::function<void(bool taken)> answered) {
    if (auto strong = weak.lock()) strong->requestTrackEavesdropWithTrackId(trackId, price, std::move(answered));
  };
  place.open = [weak, trackId, toUserId] {
    if (auto strong = weak.lock()) discover::openInquiry(*strong, trackId, toUserId);
  };
  ZUListenIn(self(), payments_, std::to_string(trackId), isTrackEavasdropd, std::move(place));
}

// Reports only whether the payment was taken: any error gives false, and the content of the answer
// is not looked at. The callback doesn't depend on the screen, so it is called even if the screen
// has closed meanwhile. An empty callback is allowed.
void ZUDiscoverMainViewController::requestTrackEavesdropWithTrackId(int64_t trackId, int64_t modCount,
                                                                   std::function<void(bool taken)> answered) {
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_track_eavesdrop", nullptr, Json{{"track_id", trackId}, {"mod_count", modCount}},
      [answered = std::move(answered)](const ZUResult&, const std::optional<ZUError>& error) {
        if (answered) answered(!error);
      });
}

// ---------------------------------------------------------------------------------------------
// Taps

void ZUDiscoverMainViewController::push(const std::shared_ptr<UIViewController>& screen) {
  auto navigation = navigationController();
  if (!screen || !navigation) return;
  screen->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(screen, true);
}

void ZUDiscoverMainViewController::actionTapABanner(const ZUBannerObject& banner) {
  const std::string& url = banner.bannerUrl;
  // rfind with position 0 tests the start of the text only. An empty address, or one with another
  // scheme, makes the banner do nothing when tapped. The comparison is case-sensitive.
  if (url.rfind("https", 0) != 0 && url.rfind("http", 0) != 0) return;
  auto web = std::dynamic_pointer_cast<ZUBaseWebViewController>(ZUViewControllerFactory::viewControllerWithClass("ZUBaseWebViewController"));
  if (!web) return;
  web->urlString = url;
  push(web);
}

void ZUDiscoverMainViewController::actionTapDayIncome() { push(ZUViewControllerFactory::viewControllerWithClass(kZUDayIncomeRankClass)); }
void ZUDiscoverMainViewController::actionTapNews() { push(ZUViewControllerFactory::viewControllerWithClass(kZUConsultationClass)); }
void ZUDiscoverMainViewController::actionTapInquire() { push(ZUViewControllerFactory::viewControllerWithClass(kZUInquireClass)); }

// The stock is set while the screen is being made, so it is in place before the push.
void ZUDiscoverMainViewController::actionTapIndex(const std::shared_ptr<VTStock>& stock) {
  push(ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass, [&](ZUStockDetailScreen& s) { s.setStock(stock); }));
}

// Only the dynamics and the information have a page with more; the index header hides its button,
// and other section numbers do nothing.
void ZUDiscoverMainViewController::actionTapMoreInSection(long section) {
  if (section == 3) push(ZUViewControllerFactory::viewControllerWithClass("ZUDiscoverMoreDynamicViewController"));
  if (section == 4) push(ZUViewControllerFactory::viewControllerWithClass("ZUDiscoverMoreNewsViewController"));
}

// ---------------------------------------------------------------------------------------------
// The table

long ZUDiscoverMainViewController::numberOfRowsInSection(UITableView&, long section) {
  if (section == 3) return std::min<long>(kMaxDynamics, static_cast<long>(latestDynamicArray.size()));
  if (section == 4) return std::min<long>(kMaxInformation, static_cast<long>(lastestInformationArray.size()));
  return 1;
}

std::optional<CGFloat> ZUDiscoverMainViewController::heightForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  switch (indexPath.section) {
    case 0:
      // Keeps the banner's proportions at any width: a table 375 wide gives 186, one 750 wide
      // gives 372.
      return table.bounds().size.width * 186 / 375;
    case 1:
      return 85;
    case 2:
      return 80;
    case 3:
      // Must tell the two kinds of record apart by the same test as the follow states, since track
      // rows are taller than trade rows.
      return ZUDiscoverIsTrackDynamic(latestDynamicArray[static_cast<size_t>(indexPath.row)]) ? 185
                                                                                                               : 130;
    default:
      return 130;
  }
}

// In UIKit's grouped tables a height of 0 asks for the default height, so 0.1 stands for no
// header. The two list sections also shrink to it while they have no records.
std::optional<CGFloat> ZUDiscoverMainViewController::heightForHeaderInSection(UITableView&, long section) {
  if (section == 2) return 44;
  if (section == 3) return latestDynamicArray.empty() ? 0.1 : 44;
  if (section == 4) return lastestInformationArray.empty() ? 0.1 : 44;
  return 0.1;
}

// The 20 below the last section must match the height of the view made in viewForFooterInSection.
std::optional<CGFloat> ZUDiscoverMainViewController::heightForFooterInSection(UITableView&, long section) {
  return section == 4 ? 20 : 0.1;
}

// Builds a new header each time it is asked. The section number given to renderTitle comes back
// through tapMoreBlock, which is how one block serves all the titled sections.
std::shared_ptr<UIView> ZUDiscoverMainViewController::viewForHeaderInSection(UITableView&, long section) {
  if (section < 2) return emptyView(0.1);
  auto header = ZUDiscoverTitleHeader::create();
  if (!header) return nullptr;
  if (section == 2) header->renderTitle("大盘指数", "·INDEX", false, section);
  if (section == 3) header->renderTitle("动态", "·DYNAMIC", true, section);
  if (section == 4) header->renderTitle("资讯更新", "·INFORMATION", true, section);
  std::weak_ptr<ZUDiscoverMainViewController> weak = self();
  header->tapMoreBlock = [weak](long inSection) {
    if (auto strong = weak.lock()) strong->actionTapMoreInSection(inSection);
  };
  return header;
}

std::shared_ptr<UIView> ZUDiscoverMainViewController::viewForFooterInSection(UITableView&, long section) {
  return emptyView(section == 4 ? 20 : 0.1);
}

// Sets the blocks again on each call, because a reused cell still carries those of the row it
// showed before. They hold the screen weakly, since the screen's table owns the cells.
UITableViewCellPtr ZUDiscoverMainViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  std::weak_ptr<ZUDiscoverMainViewController> weak = self();
  const auto row = static_cast<size_t>(indexPath.row);
  UITableViewCellPtr result;
  switch (indexPath.section) {
    case 0: {
      auto cell = std::dynamic_pointer_cast<ZUBannerCell>(table.dequeueReusableCellWithIdentifier("ZUBannerCell", indexPath));
      cell->renderBannerList(bannerList);
      cell->tapABannerBlock = [weak](const ZUBannerObject& banner) {
        if (auto strong = weak.lock()) strong->actionTapABanner(banner);
      };
      cell->tapShowSideMenu = [weak] {
        if (auto strong = weak.lock()) strong->actionShowMenu();
      };
      result = cell;
      break;
    }
    case 1: {
      auto cell = std::dynamic_pointer_cast<ZUDiscoverMenuCell>(table.dequeueReusableCellWithIdentifier("ZUDiscoverMenuCell", indexPath));
      cell->tapDayIncomeBlock = [weak] {
        if (auto strong = weak.lock()) strong->actionTapDayIncome();
      };
      cell->tapNews = [weak] {
        if (auto strong = weak.lock()) strong->actionTapNews();
      };
      cell->tapInquireBlock = [weak] {
        if (auto strong = weak.lock()) strong->actionTapInquire();
      };
      result = cell;
      break;
    }
    case 2: {
      auto cell = std::dynamic_pointer_cast<ZUDiscoverIndexCell>(table.dequeueReusableCellWithIdentifier("ZUDiscoverIndexCell", indexPath));
      // Null tells the cell that there is nothing new, and it then keeps the indexes it already
      // shows.
      cell->renderIndexRealtimeArray(indexRealtimeArray.empty() ? nullptr : &indexRealtimeArray);
      cell->tapIndexBlock = [weak](const std::shared_ptr<VTStock>& stock) {
        if (auto strong = weak.lock()) strong->actionTapIndex(stock);
      };
      result = cell;
      break;
    }
    case 3: {
      // Copied out because the block runs at a later tap, when the indexPath reference is no
      // longer valid.
      const long at = indexPath.row;
      // A row without a stored state counts as not followed; the size check comes first so that
      // the array is never read past its end.
      result = ZUDiscoverDynamicCell(
          table, indexPath, latestDynamicArray[row], row < transferAttentionArray.size() && transferAttentionArray[row] != 0,
          [weak](int64_t trackId, int64_t userId, bool heard) {
            if (auto strong = weak.lock()) strong->listenIn(trackId, userId, heard);
          },
          [weak, at](int64_t userId, bool follow) {
            if (auto strong = weak.lock()) strong->requestAttentionWithTargetUserId(userId, follow, at);
          });
      break;
    }
    default: {
      auto cell = std::dynamic_pointer_cast<ZUDiscoverNewsCell>(table.dequeueReusableCellWithIdentifier("ZUDiscoverNewsCell", indexPath));
      cell->renderNews(lastestInformationArray[row], row < newsSubscribedArray.size() && newsSubscribedArray[row] != 0);
      const long at = indexPath.row;
      // The cell reports its channel id as a number and the request takes text, so 11 is sent as
      // "11". The row says which state to update on success.
      cell->tapNewsSubscribeBlock = [weak, at](int64_t channelId, bool subscribe) {
        if (auto strong = weak.lock()) strong->requestChannelSubscribeOrNot(std::to_string(channelId), subscribe, at);
      };
      result = cell;
      break;
    }
  }
  // Turns off the highlight for all sections alike; taps on rows still reach
  // didSelectRowAtIndexPath.
  result->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return result;
}

// Handles the two lists only, as the other cells report through their own blocks. A dynamic opens
// its user's page and a news row its channel; a row beyond the current records is ignored.
void ZUDiscoverMainViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const auto row = static_cast<size_t>(indexPath.row);
  if (indexPath.section == 3 && row < latestDynamicArray.size()) {
    const long long userId = tavi::longLongValue(latestDynamicArray[row], "user_id");
    push(ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [&](ZUUserPageScreen& page) {
      page.setUserId(userId);
      page.setFrom(1);
    }));
  } else if (indexPath.section == 4 && row < lastestInformationArray.size()) {
    const std::string channelId = tavi::stringValue(lastestInformationArray[row], "channel_id");
    push(ZUScreenWithClass<ZUChannelScreen>(kZUConsultationDetailsClass, [&](ZUChannelScreen& s) { s.setChannel_id(channelId); }));
  }
}
