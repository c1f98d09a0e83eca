/*
 * Shows a person's trading activity in a table of five fixed sections, and provides a container
 * that picks which page to show for a user. On each appearance the page sends independent
 * requests; each answer replaces a shared field and reloads the table, whose cells, heights and
 * titles read those same fields. Holdings go on to live quotes and to a sector analysis, with
 * counters that drop answers of superseded asks. The from value separates the person's own page
 * (0) from others and must be set before the view loads. The container first asks for the relation
 * to the user, then embeds this page or a stranger's.
 */
#include "friends/dynamics/zu_my_trade_dynamic_view_controller.h"

#include <any>

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_custom_refresh.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "chat/app/zephyun_manager.h"
#include "discover/discover_routes.h"
#include "friends/dynamics/zu_holdings_analysis.h"
#include "friends/dynamics/zu_stock_hold_analysis_view.h"
#include "chat/app/zu_friends_data_source.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/alert.h"
#include "platform/ui/constraint.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"
#include "trade/trade_routes.h"

using Json = nlohmann::ordered_json;

namespace {

// A limit on what is kept from one answer. With 44 points for each transfer the section grows to
// at most 30 * 44 = 1320 points.
constexpr size_t kMaxTransfers = 30;
constexpr float kLoadingSeconds = 10;
constexpr CGFloat kHeadHeight = 180;

// Returns the text before the first dot: "A.B" gives "A". Without a dot, find returns npos and
// substr hands back the whole text, so applying it to a bare market changes nothing, and an empty
// text stays empty.
std::string marketOf(const std::string& codeType) { return codeType.substr(0, codeType.find('.')); }

std::shared_ptr<VTStock> stockWith(const std::string& code, const std::string& codeType) {
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = code;
  stock->setCodeType(codeType);
  return stock;
}

// The quotes in the order of the holdings, each found by code and market; nullptr where none came.
ZURealtimeList pairedQuotes(const Json& holdings, const VTRealtimeList& quotes) {
  // One slot is added for each holding whether or not a quote was found, so both lists have the
  // same length and one index serves both. Holdings A and B with a quote for B alone give
  // {nullptr, B}; readers have to check each slot for null.
  auto paired = std::make_shared<std::vector<std::shared_ptr<VTRealtime>>>();
  for (const auto& holding : holdings) {
    const std::string code = tavi::stringValue(holding, "stock_code");
    const std::string market = marketOf(tavi::stringValue(holding, "stock_type"));
    std::shared_ptr<VTRealtime> match;
    for (const auto& quote : quotes) {
      // The market is compared as well as the code, because the same code can exist in two markets
      // and would otherwise pick up the other stock's price. The first match wins.
      if (quote && quote->stock && quote->stock->stockCode == code && quote->stock->market() == marketOf(market)) {
        match = quote;
        break;
      }
    }
    paired->push_back(match);
  }
  return paired;
}

}  // namespace

// ---- Page

void registerMyTradeDynamicNib() {
  // Builds the page's view in code and hands its parts to the owner. The page's initViews relies
  // on this having filled tableView and the buttons; without a table it stops early and registers
  // no cells, data source or observers.
  tavi::InterfaceBuilder::registerNib(kZUMyTradeDynamicClass, [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screenBounds = UIScreen::mainScreen().bounds();
    auto root = std::make_shared<UIView>(screenBounds);
    root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    auto table = tavi::makeUI<UITableView>(CGRectMake(0, 0, screenBounds.size.width, screenBounds.size.height - 56),
                                           UITableViewStyle::Grouped);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    table->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    auto bar = std::make_shared<UIView>(CGRectMake(0, screenBounds.size.height - 56, screenBounds.size.width, 56));
    bar->setBackgroundColor(UIColor::whiteColor());
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    // The 45 points are the left margin, the gap and the right margin, 15 each. On a 375-point
    // screen half is 165: the first button covers 15 to 180, the second starts at 30 + 165 = 195
    // and ends at 360.
    const CGFloat half = (screenBounds.size.width - 45) / 2;
    auto send = tavi::makeUI<UIButton>(CGRectMake(15, 10, half, 36));
    send->setTitle("发消息", UIControlStateNormal);
    send->setTitleColor(UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1), UIControlStateNormal);
    send->layer().setBorderWidth(0.5);
    send->layer().setBorderColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
    auto copy = tavi::makeUI<UIButton>(CGRectMake(30 + half, 10, half, 36));
    copy->setTitle("持仓跟买", UIControlStateNormal);
    copy->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    copy->setBackgroundColor(UIColor(255.0 / 255, 77.0 / 255, 85.0 / 255, 1));
    bar->addSubview(send);
    bar->addSubview(copy);
    root->addSubview(table);
    root->addSubview(bar);
    // The parts are assigned and the buttons wired only if the owner is this page class. For
    // another owner the view tree is still returned, but unconnected.
    if (auto screen = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(owner)) {
      screen->tableView = table;
      screen->bottomControlView = bar;
      screen->sendMessageButton = send;
      screen->stockCopyButton = copy;
      send->addTarget(screen, &ZUMyTradeDynamicViewController::actionSendMessage, UIControlEventTouchUpInside);
      copy->addTarget(screen, &ZUMyTradeDynamicViewController::actionCopyStockHold, UIControlEventTouchUpInside);
      screen->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// The observers are registered under the raw pointer this. Their blocks hold the page weakly, but
// the entries themselves would stay in the notification center after the page is gone.
ZUMyTradeDynamicViewController::~ZUMyTradeDynamicViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

bool ZUMyTradeDynamicViewController::emptyViewHidden() const { return emptyViewHidden_; }

// Starts as an empty list, so the analysis section has neither height nor title until there is a
// result. The list is held as const and shared: an update puts a new list in its place and does
// not alter the one a cell may be reading.
void ZUMyTradeDynamicViewController::initDatas() { stockAnalysisDataArray = std::make_shared<const Json>(Json::array()); }

void ZUMyTradeDynamicViewController::initViews() {
  ZUBaseViewController::initViews();
  setTitle("动态");
  auto self = sharedAs<ZUMyTradeDynamicViewController>();
  // This button sits on the page's own navigation item, so it serves a page that is pushed
  // directly. When the page is embedded, the container adds its own button for the same action.
  if (from == 1) {
    UIViewControllerNavBar::addRightBarButtonItem(*this, UIImage::imageNamed("icon_trade_dynamic_more"),
                                                  tavi::bindAction(self, &ZUMyTradeDynamicViewController::actionDynamicSetting));
  }
  if (!tableView) return;
  // Each name serves as both the nib and the reuse identifier. cellForRowAtIndexPath asks for
  // exactly these texts, so a new cell has to be added in both places.
  for (const char* cell : {"ZUMyTradeDynamicBriefInfoCell", "ZUMyTradeDynamicTransferCell",
                           "ZUMyTradeDynamicStockHoldAnalysisCell", "ZUMyTradeDynamicStockHoldCell",
                           "ZUMyTradeDynamicMyFavoriteStockCell"}) {
    tableView->registerNib(cell, cell);
  }
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  topHead = ZUMyTradeDynamicTopHead::create();
  topHead->setFrame(CGRectMake(0, 0, width, kHeadHeight));
  // Only the own head follows a new background, and only the own head offers to change it.
  topHead->followsBackgroundUpdates = from == 0;
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = self;
  // The page owns the head and the head owns this block; a strong reference here would keep both
  // alive for good. The from check repeats at the time of the tap.
  topHead->changeBackgroundImageBlock = [weak] {
    if (auto page = weak.lock(); page && page->from == 0) page->actionChangeBackground();
  };
  tableView->setTableHeaderView(topHead);
  tableView->setTableFooterView(std::make_shared<UIView>(CGRectMake(0, 0, width, 60)));
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  // The block cannot capture the header it is being built into, so it finds it again through the
  // tag set below; the two values have to stay equal. The refresh ends as soon as the requests are
  // sent, and the loading hint stands for the wait that follows.
  auto header = tavi::RefreshComponent::make<ZUCustomRefreshHeader>([weak] {
    auto page = weak.lock();
    if (!page) return;
    page->requsetNecessaryDatas();
    if (auto refresh = std::dynamic_pointer_cast<tavi::RefreshComponent>(page->tableView->viewWithTag(0x5245)))
      refresh->endRefreshing();
  });
  header->setTag(0x5245);
  tableView->addSubview(header);
  for (const auto& button : {sendMessageButton, stockCopyButton}) {
    if (button) {
      // Half the button height of 36, which gives fully rounded ends.
      button->layer().setCornerRadius(18);
      button->setClipsToBounds(true);
    }
  }
  emptyView = ZUDynamicEmptyView::create();
  if (emptyView) {
    const CGRect bounds = view()->bounds();
    // 264 is the head's 180 points plus the 84 of the first row, so both stay visible above the
    // empty view. On a view 667 high, 403 points remain; the max keeps the height from turning
    // negative on a very short one. It is inserted directly below the bottom bar, which therefore
    // stays on top.
    emptyView->setFrame(CGRectMake(0, 264, bounds.size.width, std::max<CGFloat>(0, bounds.size.height - 264)));
    emptyView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view()->insertSubviewBelow(emptyView, bottomControlView);
  }
  observe();
}

// Several of these pages can sit on one navigation stack, and each hears the same notification
// since no sender is filtered. The isOnTop check lets only the page in front push a screen;
// without it one tap could push several.
void ZUMyTradeDynamicViewController::observe() {
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  auto& center = tavi::NotificationCenter::defaultCenter();
  center.addObserver(this, kZUStockDetailNotification, nullptr, [weak](const tavi::Notification& n) {
    auto page = weak.lock();
    // The pointer form of any_cast returns null when the object has another type, so an unexpected
    // payload is ignored and does not throw. The type must match exactly, a shared_ptr<VTStock>,
    // and the pointer inside is checked separately.
    const auto* stock = std::any_cast<std::shared_ptr<VTStock>>(&n.object());
    if (!page || !stock || !*stock || !page->isOnTop()) return;
    auto detail = ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass, [&](ZUStockDetailScreen& s) { s.setStock(*stock); });
    if (auto navigation = page->navigationController(); navigation && detail) navigation->pushViewController(detail, true);
  });
  center.addObserver(this, kZUBuyStockNotification, nullptr, [weak](const tavi::Notification& n) {
    auto page = weak.lock();
    // Json is ordered_json in this code. A sender that posts a plain nlohmann::json would not
    // match this cast and its notification would be dropped.
    const auto* transfer = std::any_cast<Json>(&n.object());
    if (!page || !transfer || !page->isOnTop()) return;
    auto stock = stockWith(tavi::stringValue(*transfer, "stock_code"),
                           tavi::stringValue(*transfer, "stock_type"));
    auto trade = ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass, [&](ZUTradeProcessScreen& s) {
      s.setSelectedTabIndex(0);
      s.setQuoteStock(stock);
    });
    if (auto navigation = page->navigationController(); navigation && trade) navigation->pushViewController(trade, true);
  });
  center.addObserver(this, kZUAddNewStockNotification, nullptr, [weak](const tavi::Notification&) {
    auto page = weak.lock();
    if (!page || !page->isOnTop()) return;
    auto search = ZUViewControllerFactory::viewControllerWithClass("ZUStockSearchViewController");
    if (auto navigation = page->navigationController(); navigation && search) navigation->pushViewController(search, true);
  });
}

bool ZUMyTradeDynamicViewController::isOnTop() {
  auto navigation = navigationController();
  // The order matters: navigation is dereferenced only once the first check has held. A screen
  // presented over the stack also counts as covering the page, so nothing is pushed underneath it.
  return isTopOfItsNavigation(*this) && !navigation->presentedViewController();
}

void ZUMyTradeDynamicViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // The person's own page can also be reached with a from other than 0, so the id is compared too.
  // A profile without an id reads as an empty text, which equals no number written out. The bar is
  // only ever hidden here, not shown again.
  if (bottomControlView && (from == 0 || std::to_string(userId) == ZUProfileManager::manager().userId().value_or(""))) {
    bottomControlView->setHidden(true);
  }
  // This runs on each appearance, so coming back from a pushed screen also refreshes the data. The
  // answers replace the fields one by one while the old contents stay visible.
  requsetNecessaryDatas();
}

void ZUMyTradeDynamicViewController::viewDidLayoutSubviews() {
  ZUBaseViewController::viewDidLayoutSubviews();
  if (!topHead || !tableView) return;
  // Embedded in the dynamics container the page lies under the container's navigation bar, which
  // keeps only its own screen's table clear of it: the page keeps its table clear itself.
  if (automaticallyAdjustsScrollViewInsets()) {
    UIEdgeInsets inset = tableView->contentInset();
    const CGFloat top = topLayoutGuide(sharedAs<UIViewController>())->length();
    // Layout can run many times; the insets are written only when the guide's length has changed,
    // and the other three edges keep their values.
    if (inset.top != top) {
      inset.top = top;
      tableView->setContentInset(inset);
      tableView->setScrollIndicatorInsets(inset);
    }
  }
  CGRect frame = topHead->frame();
  // This check ends the cycle: once the height is 180 again, later layout passes stop here and
  // schedule nothing more.
  if (frame.size.height == kHeadHeight) return;
  frame.size.height = kHeadHeight;
  topHead->setFrame(frame);
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  // The table has to be handed the header again to take its corrected height into account. That
  // happens in a later turn of the main queue, outside the layout pass now running, and the page
  // may be gone by then.
  tavi::dispatchMain([weak] {
    if (auto page = weak.lock()) page->tableView->setTableHeaderView(page->topHead);
  });
}

void ZUMyTradeDynamicViewController::reload() {
  if (!tableView) return;
  // The whole table is reloaded even for one changed field, because a section's height, title and
  // cell all derive from that field and have to change together. Animation is off since several
  // answers usually arrive close to each other.
  UIView::performWithoutAnimation([this] { tableView->reloadData(); });
}

void ZUMyTradeDynamicViewController::hideEmptyView() {
  // This goes one way: once an answer brought transfers, holdings or favourites, a later refresh
  // with empty lists does not bring the empty view back. The flag is separate because emptyView
  // itself may be null.
  emptyViewHidden_ = true;
  if (emptyView) emptyView->setHidden(true);
}

void ZUMyTradeDynamicViewController::showLoadingHUD() { ZUHintTool::tool().showHUD("", kLoadingSeconds, view()); }
// Has to name the same view as showLoadingHUD, or the hint would stay until its 10 seconds are
// over.
void ZUMyTradeDynamicViewController::hideLoadingHUD() { ZUHintTool::tool().hideHUDInView(view()); }

void ZUMyTradeDynamicViewController::requsetNecessaryDatas() {
  // The answers may come in any order, so no handler may assume another has run. The person's own
  // holdings are asked with the simulator account, those of others by user id. The one dependency,
  // the analysis needing the stock ratio, is settled by analysing again when the user info
  // arrives.
  requestUserTransferQuery();
  rqeuestTrackCount();
  if (from != 0) {
    requestUserStockListOther();
  } else {
    requestUserStockListSelf();
  }
  requestUserInfo();
  requestFavoriteStockList();
}

void ZUMyTradeDynamicViewController::requestUserInfo() {
  showLoadingHUD();
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  ZUHttpsRequestManager::manager().requestUserInfoWithUserId(userId, [weak](const ZUResult& result, const std::optional<ZUError>& error) {
    auto page = weak.lock();
    if (!page) return;
    page->hideLoadingHUD();
    const bool ok = !error && result && result->is_object();
    // A failed answer clears the info and sets both ratios to 0, whereas the list requests below
    // keep their earlier contents on an error. With userInfoDict null the brief cell is given no
    // ratios at all, so the zeros are not shown as real figures.
    page->userInfoDict = ok ? result : nullptr;
    const Json info = ok ? *result : Json::object();
    page->stockRatio = info.contains("stock_ratio") ? static_cast<float>(tavi::doubleValue(info["stock_ratio"])) : 0;
    page->incomeRatio = info.contains("income_ratio") ? static_cast<float>(tavi::doubleValue(info["income_ratio"])) : 0;
    if (page->topHead) page->topHead->renderUserInfo(info);
    // An analysis that completed before this answer weighed the holdings with no stock ratio
    // (everything in cash): it is weighed again with the ratio the page shows.
    page->analyseWithLastSectors();
    page->reload();
    if (!ok) return;
    // Only a user who is already stored is updated. Looking at a stranger's page therefore adds
    // nobody to the local store.
    if (auto stored =
            ZUCoreDataIMManager::manager().findUserByID(tavi::stringValue(info, "user_id"))) {
      stored->updateUserWithUserinfo(info);
      ZUCoreDataIMManager::manager().insertUesr(stored);
    }
  });
}

void ZUMyTradeDynamicViewController::requestUserTransferQuery() {
  showLoadingHUD();
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  ZUHttpsRequestManager::manager().requestUserTransferQueryWithUserId(
      userId, [weak](const ZUResult& result, const std::optional<ZUError>& error) {
        auto page = weak.lock();
        if (!page) return;
        page->hideLoadingHUD();
        if (error || !result || !result->is_array()) return;
        Json transfers = Json::array();
        // Keeps the first 30 in the order of the answer; 42 transfers give 30, and 3 give 3. The
        // answer is shared and const, so the kept part is copied into a list of its own.
        for (size_t i = 0; i < result->size() && i < kMaxTransfers; ++i) transfers.push_back((*result)[i]);
        page->userTransferArray = std::make_shared<const Json>(std::move(transfers));
        page->reload();
        if (!page->userTransferArray->empty()) page->hideEmptyView();
      });
}

void ZUMyTradeDynamicViewController::rqeuestTrackCount() {
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  ZUHttpsRequestManager::manager().requestInqireListWithInfo(
      Json{{"user_id", std::to_string(userId)}}, [weak](const ZUResult& result, const std::optional<ZUError>& error) {
        auto page = weak.lock();
        if (!page || error || !result) return;
        auto list = result->find("data_list");
        // The number is the length of the list. If data_list is absent or no array it becomes 0,
        // while a failed request has already returned and leaves the previous number standing.
        // This ask shows no loading hint, so it hides none either.
        page->inquireNum = list != result->end() && list->is_array() ? static_cast<long long>(list->size()) : 0;
        page->reload();
      });
}

void ZUMyTradeDynamicViewController::requestUserStockListSelf() {
  showLoadingHUD();
  auto& profile = ZUProfileManager::manager();
  const std::string account = profile.simulatorAccount().value_or("");
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  // The own holdings come from the simulator account, with the account passed for both account
  // arguments. A profile that lacks the company or the account sends empty texts.
  ZUHttpsRequestManager::manager().requestUserStockQueryWithCompanyId(
      profile.simulatorCompanyId().value_or(""), account, account, ZUProfileManager::simulatorTradePassword(),
      [weak](const ZUResult& result, const std::optional<ZUError>& error) {
        auto page = weak.lock();
        if (!page) return;
        page->hideLoadingHUD();
        if (error || !result || !result->is_array()) return;
        if (!result->empty()) page->hideEmptyView();
        // The answer is shown and analysed as it came, before any quote. The quotes follow a
        // second later with mergePrices false, so they fill only the realtime list and leave these
        // holdings unchanged.
        page->tradeStockBaseInfoArray = result;
        page->analysisUserStockHold();
        // The delayed block holds the page weakly, so closing the page within that second lets it
        // go. The holdings are held strongly, because the quotes must be paired with this very
        // list even if a refresh has replaced it by then.
        std::weak_ptr<ZUMyTradeDynamicViewController> later = page;
        tavi::dispatchAfter(1.0, [later, holdings = ZUJsonList(result)] {
          if (auto again = later.lock()) again->askHoldingQuotes(holdings, false);
        });
      });
}

void ZUMyTradeDynamicViewController::requestUserStockListOther() {
  showLoadingHUD();
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  ZUHttpsRequestManager::manager().requestOtherUserStockQueryWithUserId(
      userId, [weak](const ZUResult& result, const std::optional<ZUError>& error) {
        auto page = weak.lock();
        if (!page) return;
        page->hideLoadingHUD();
        if (error || !result || !result->is_array()) return;
        if (!result->empty()) page->hideEmptyView();
        // Unlike the own list, this one is not stored yet: it reaches tradeStockBaseInfoArray
        // together with the prices, once the quotes are in, and the analysis starts from there.
        page->askHoldingQuotes(result, true);
      });
}

void ZUMyTradeDynamicViewController::askHoldingQuotes(ZUJsonList holdings, bool mergePrices) {
  VTStockList stocks;
  // The list is dereferenced unchecked; both callers have made sure it exists and is an array.
  for (const auto& holding : *holdings)
    stocks.push_back(stockWith(tavi::stringValue(holding, "stock_code"),
                               tavi::stringValue(holding, "stock_type")));
  // An empty list returns before the counter moves, so a quote request still under way keeps its
  // number and its answer is still accepted.
  if (stocks.empty()) return;
  // Marks this ask as the latest. If a refresh raises the counter from 4 to 5 while ask 4 is under
  // way, the answer carrying 4 no longer matches and is dropped, so old quotes cannot be paired
  // over new holdings.
  const unsigned generation = ++holdingsGeneration_;
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  ZUQ7DataManager::manager().loadRealtimeList(stocks, [weak, holdings, mergePrices, generation](std::shared_ptr<VTRealtimeList> quotes) {
    // Quotes come on the quote session's thread; the page keeps them on the main thread.
    tavi::dispatchMain([weak, holdings, mergePrices, generation, quotes] {
      auto page = weak.lock();
      if (!page || generation != page->holdingsGeneration_) return;
      // The quotes are paired with the list that was asked about, not with whatever the field
      // holds now. A null answer sets the field to null, which the copy action reads as having
      // nothing to copy.
      page->tradeStockRealtimeArray = quotes ? pairedQuotes(*holdings, *quotes) : nullptr;
      if (mergePrices) {
        // The shared list is const, so the prices go into a copy that then replaces it. A holding
        // without a quote simply gets no new lastPrice.
        Json priced = *holdings;
        for (size_t i = 0; page->tradeStockRealtimeArray && i < priced.size(); ++i) {
          const auto& quote = (*page->tradeStockRealtimeArray)[i];
          if (quote && priced[i].is_object()) priced[i]["lastPrice"] = quote->newPrice;
        }
        page->tradeStockBaseInfoArray = std::make_shared<const Json>(std::move(priced));
        // Has to come after the assignment above, because the analysis takes its holdings from
        // that field and weighs them with the merged prices.
        page->analysisUserStockHold();
      }
      page->reload();
    });
  });
}

void ZUMyTradeDynamicViewController::requestFavoriteStockList() {
  showLoadingHUD();
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  ZUHttpsRequestManager::manager().requestFavStocksWithUserId(userId, [weak](const ZUResult& result, const std::optional<ZUError>& error) {
    auto page = weak.lock();
    if (!page) return;
    page->hideLoadingHUD();
    if (error || !result || !result->is_array()) return;
    if (!result->empty()) page->hideEmptyView();
    VTStockList stocks;
    for (const auto& favourite : *result)
      stocks.push_back(stockWith(tavi::stringValue(favourite, "stock_code"),
                                 tavi::stringValue(favourite, "stock_market")));
    if (stocks.empty()) return;
    // Favourites have a counter of their own because their quotes load alongside those of the
    // holdings. With a shared one, whichever asked last would cause the other's answer to be
    // dropped.
    const unsigned generation = ++page->favouritesGeneration_;
    ZUQ7DataManager::manager().loadRealtimeList(stocks, [weak, generation](std::shared_ptr<VTRealtimeList> quotes) {
      tavi::dispatchMain([weak, generation, quotes] {
        auto again = weak.lock();
        if (!again || generation != again->favouritesGeneration_) return;
        // The quotes are kept as they came, not paired with the favourites. The section's height
        // and title therefore follow the number of quotes, not the number of stocks asked for.
        again->favoriteStockRealtimeArray = quotes;
        again->reload();
      });
    });
  });
}

void ZUMyTradeDynamicViewController::analysisUserStockHold() {
  const ZUJsonList holdings = tradeStockBaseInfoArray;
  std::vector<std::shared_ptr<VTStock>> stocks;
  if (holdings && holdings->is_array()) {
    for (const auto& holding : *holdings) stocks.push_back(ZUHoldingsAnalysis::stockOfHolding(holding));
  }
  // Numbers this run so that only the newest may write a result. For another person's page a run
  // starts when the priced holdings are in; for the own page it starts straight from the holdings
  // answer.
  const unsigned generation = ++analysisGeneration_;
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  analysisRun_ = ZUHoldingsAnalysisRun::start(std::move(stocks), [weak, generation](const Json& industryMap) {
    auto page = weak.lock();
    if (!page || generation != page->analysisGeneration_) return;
    // The holdings as they are when the last sector came.
    page->analysisHoldings_ = page->tradeStockBaseInfoArray;
    // Sectors and holdings are kept as a pair, since analysis entries can be worked out from them
    // again. When only the stock ratio changes, no new sector lookup is needed.
    page->analysisSectors_ = std::make_shared<const Json>(industryMap);
    page->analyseWithLastSectors();
    page->reload();
  });
}

void ZUMyTradeDynamicViewController::analyseWithLastSectors() {
  // Until a first run has finished there is nothing to weigh, so a user info answer that comes
  // early leaves the list empty. The run's own callback then does the work with the ratio already
  // known. Whichever of the two comes last produces the final weights.
  if (!analysisSectors_) return;
  const Json holdings = analysisHoldings_ ? *analysisHoldings_ : Json::array();
  stockAnalysisDataArray =
      std::make_shared<const Json>(ZUHoldingsAnalysis::analysisEntries(holdings, *analysisSectors_, from, stockRatio));
}

// ---- Table

UITableViewCellPtr ZUMyTradeDynamicViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  // Only the section is looked at: one cell draws the complete list of its section, so its height
  // has to be worked out from the number of entries in heightForRowAtIndexPath. Blocks are set
  // again on each pass because cells are reused.
  switch (indexPath.section) {
    case 0:
      if (auto cell = std::dynamic_pointer_cast<ZUMyTradeDynamicBriefInfoCell>(
              table.dequeueReusableCellWithIdentifier("ZUMyTradeDynamicBriefInfoCell", indexPath))) {
        cell->showInquireListBlock = [weak] {
          if (auto page = weak.lock()) page->showInquireList();
        };
        // Without user info the ratios are 0 merely for lack of an answer, so they are not handed
        // to the cell.
        if (userInfoDict) {
          cell->renderStockRatio(stockRatio);
          cell->renderIncomeRatio(incomeRatio);
        }
        cell->renderInquireNum(inquireNum);
        return cell;
      }
      break;
    case 1:
      if (auto cell = std::dynamic_pointer_cast<ZUMyTradeDynamicTransferCell>(
              table.dequeueReusableCellWithIdentifier("ZUMyTradeDynamicTransferCell", indexPath))) {
        cell->renderUserTransfer(userTransferArray);
        return cell;
      }
      break;
    case 2:
      if (auto cell = std::dynamic_pointer_cast<ZUMyTradeDynamicStockHoldAnalysisCell>(
              table.dequeueReusableCellWithIdentifier("ZUMyTradeDynamicStockHoldAnalysisCell", indexPath))) {
        if (stockAnalysisDataArray) cell->renderTradeStockAnalysis(*stockAnalysisDataArray);
        return cell;
      }
      break;
    case 3:
      if (auto cell = std::dynamic_pointer_cast<ZUMyTradeDynamicStockHoldCell>(
              table.dequeueReusableCellWithIdentifier("ZUMyTradeDynamicStockHoldCell", indexPath))) {
        if (tradeStockBaseInfoArray) cell->renderStockTradeBaseInfo(tradeStockBaseInfoArray);
        // The realtime list may still be missing when the holdings are already there, as happens
        // in the first second of the own page. The cell then shows the holdings alone.
        if (tradeStockRealtimeArray) cell->renderStockRealtimeArray(tradeStockRealtimeArray);
        cell->tapStockBlock = [weak](const std::shared_ptr<VTStock>& stock) {
          auto page = weak.lock();
          if (!page || !stock) return;
          auto detail = ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass, [&](ZUStockDetailScreen& s) { s.setStock(stock); });
          if (auto navigation = page->navigationController(); navigation && detail) navigation->pushViewController(detail, true);
        };
        return cell;
      }
      break;
    case 4:
      if (auto cell = std::dynamic_pointer_cast<ZUMyTradeDynamicMyFavoriteStockCell>(
              table.dequeueReusableCellWithIdentifier("ZUMyTradeDynamicMyFavoriteStockCell", indexPath))) {
        cell->renderFavoriteStockRealtimeArray(favoriteStockRealtimeArray);
        return cell;
      }
      break;
    default:
      break;
  }
  // The table needs a cell in any case, so a plain one stands in when the section is unknown or
  // the dequeued cell is of another class.
  return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
}

std::optional<CGFloat> ZUMyTradeDynamicViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const bool hasAnalysis = stockAnalysisDataArray && !stockAnalysisDataArray->empty();
  const size_t holdings = tradeStockBaseInfoArray && tradeStockBaseInfoArray->is_array() ? tradeStockBaseInfoArray->size() : 0;
  switch (indexPath.section) {
    case 0: return 84;
    // Each transfer takes 44 points inside the one cell, so 3 transfers make 132. A null list
    // counts as none. These factors must match the line heights the cells draw, or entries are cut
    // off or leave a gap.
    case 1: return 44.0 * (userTransferArray ? static_cast<double>(userTransferArray->size()) : 0);
    case 2: return hasAnalysis ? 225 : 0;
    // One extra line of 30 is added to the holdings: 4 holdings give 30 * 4 + 30 = 150. With none,
    // the row keeps 1 point.
    case 3: return holdings ? 30.0 * static_cast<double>(holdings) + 30 : 1;
    case 4: return 40.0 * (favoriteStockRealtimeArray ? static_cast<double>(favoriteStockRealtimeArray->size()) : 0);
    default: return 0;
  }
}

// Both the height and the view of a section's header are decided here, so that the two cannot
// disagree. The conditions use the same lists as the row heights.
bool ZUMyTradeDynamicViewController::sectionShowsTitle(long section) const {
  switch (section) {
    case 1: return userTransferArray && !userTransferArray->empty();
    case 2: return stockAnalysisDataArray && !stockAnalysisDataArray->empty();
    case 3: return tradeStockBaseInfoArray && !tradeStockBaseInfoArray->empty();
    // Only for from == 1 does an empty favourites list hide the title. On the own page it stays
    // even with nothing in the list.
    case 4: return from != 1 || (favoriteStockRealtimeArray && !favoriteStockRealtimeArray->empty());
    default: return false;
  }
}

std::optional<CGFloat> ZUMyTradeDynamicViewController::heightForHeaderInSection(UITableView&, long section) {
  // UIKit's grouped tables may take a header height of 0 as not set and fall back to their default
  // spacing, hence the tiny 0.1 for sections without a title.
  return sectionShowsTitle(section) ? 40 : 0.1;
}

std::shared_ptr<UIView> ZUMyTradeDynamicViewController::viewForHeaderInSection(UITableView& table, long section) {
  // Indexed by section number. The first entry is a placeholder, since section 0 shows no title,
  // and sectionShowsTitle refuses numbers outside 1 to 4, which keeps the index in range. A new
  // section needs an entry here as well as a case there.
  static const char* titles[] = {"", "最新调仓", "持仓分析", "持仓", "自选股"};
  // A section without a title gets a hairline of its own height: a 40-point title there would
  // spill over the next section's title.
  if (!sectionShowsTitle(section)) return std::make_shared<UIView>(CGRectMake(0, 0, table.bounds().size.width, 0.1));
  auto head = ZUMyTradeDynamicTitleHead::create();
  if (head) head->renderTitle(titles[section]);
  return head;
}

// ---- Actions

void ZUMyTradeDynamicViewController::actionDynamicSetting() {
  // The check for an empty official number comes first, because a user record without a mobile
  // number could otherwise equal it and lose its delete option. While no user info has arrived the
  // user counts as not official.
  const bool official =
      userInfoDict && !ZUFriendsDataSource::officialMobile().empty() &&
      tavi::stringValue(*userInfoDict, "mobile_no") == ZUFriendsDataSource::officialMobile();
  const long long id = userId;
  auto settings = ZUScreenWithClass<ZUMyTradeDynamicSettingScreen>(kZUMyTradeDynamicSettingClass, [&](ZUMyTradeDynamicSettingScreen& s) {
    s.setUserId(id);
    s.setCanDelete(!official);
  });
  if (auto navigation = navigationController(); navigation && settings) navigation->pushViewController(settings, true);
}

void ZUMyTradeDynamicViewController::actionSendMessage() {
  // A page embedded in the container pushes on the container's stack.
  auto navigationHost = parentViewController() && !std::dynamic_pointer_cast<UINavigationController>(parentViewController())
                            ? parentViewController()
                            : sharedAs<UIViewController>();
  // For a page pushed directly, the parent is the navigation controller or absent, and the page
  // itself serves as the host. The chat is addressed by the id written as text.
  ZephYunManager::shareZYManager().joinChatControllerWithTarget(std::to_string(userId), 1, nullptr, navigationHost);
}

void ZUMyTradeDynamicViewController::actionCopyStockHold() {
  // The list is null until quotes for the holdings have arrived, so the hint appears both for a
  // friend without holdings and while the quotes are still loading.
  if (!tradeStockRealtimeArray) {
    ZUHintTool::tool().showTextHUD("好友没有持仓，无法进行复制", 2, view());
    return;
  }
  Json items = Json::array();
  for (const auto& quote : *tradeStockRealtimeArray) {
    // Skips the null slots that pairedQuotes leaves for holdings without a quote, as well as
    // quotes that carry no stock name. The list passed on can therefore be shorter than the
    // holdings.
    if (!quote || !quote->stock || quote->stock->stockName.empty()) continue;
    const bool halted = quote->tradeStatus == 21 || quote->tradeStatus == 7;
    // Each entry starts out selected and with 100 shares. The flags and the share count are texts,
    // whereas price and change stay numbers, and the receiving screen has to read them in that
    // form.
    items.push_back(Json{{"shares", quote->stock->stockName},
                         {"sharesCode", quote->stock->stockCode},
                         {"codeType", quote->stock->codeType()},
                         {"priceChangePercent", quote->priceChangePercent},
                         {"price", quote->newPrice},
                         {"sign", halted ? "1" : "0"},
                         {"selected", "1"},
                         {"sharesNum", "100"}});
  }
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  // The block owns a copy of the entries, so a refresh that replaces the quotes before it runs
  // does not change what is handed over.
  tavi::dispatchMain([weak, items] {
    auto page = weak.lock();
    if (!page) return;
    auto copy = ZUScreenWithClass<ZUPositionAndBuyScreen>(kZUPositionAndBuyClass, [&](ZUPositionAndBuyScreen& s) { s.setDataArrary(items); });
    if (auto navigation = page->navigationController(); navigation && copy) navigation->pushViewController(copy, true);
  });
}

void ZUMyTradeDynamicViewController::showInquireList() {
  const bool own = from == 0;
  const std::string id = std::to_string(userId);
  auto list = ZUScreenWithClass<ZUInquireListScreen>(kZUInquireListClass, [&](ZUInquireListScreen& s) {
    // The own list is asked with type 1 and no id; for another person it is type 0 together with
    // the id.
    s.setType(own ? 1 : 0);
    if (!own) s.setOtherUserId(id);
  });
  if (auto navigation = navigationController(); navigation && list) navigation->pushViewController(list, true);
}

void ZUMyTradeDynamicViewController::actionChangeBackground() {
  std::weak_ptr<ZUMyTradeDynamicViewController> weak = sharedAs<ZUMyTradeDynamicViewController>();
  auto sheet = UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt, UIAlertControllerStyle::ActionSheet);
  // The sheet can stay open for as long as the person likes, so the action holds the page weakly
  // and looks up the navigation only when chosen. The cancel action needs no handler.
  sheet->addAction(UIAlertAction::actionWithTitle("更换封面", UIAlertActionStyle::Destructive, [weak](UIAlertAction&) {
    auto page = weak.lock();
    if (!page) return;
    auto change = ZUViewControllerFactory::viewControllerWithClass(kZUMyTradeDynamicChangeBackgroundClass);
    if (auto navigation = page->navigationController(); navigation && change) navigation->pushViewController(change, true);
  }));
  sheet->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
  presentViewController(sheet, true);
}

// ---- Container

void ZUTradeDymaicViewController::initViews() {
  ZUBaseViewController::initViews();
  UIViewControllerNavBar::setCustomTitle(*this, "动态");
}

ZUTradeDymaicViewController::~ZUTradeDymaicViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZUTradeDymaicViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  std::weak_ptr<ZUTradeDymaicViewController> weak = sharedAs<ZUTradeDymaicViewController>();
  // The stranger may accept the person's request while their page is open: the friend is stored
  // then, and the page the person sees should be the friend's, as it is when opened again.
  for (const char* name : {ZephYunManager::kAddFriendNotification, ZUFriendsDataSource::kFriendsStoredNotification}) {
    tavi::NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [weak](const tavi::Notification&) {
      auto self = weak.lock();
      // Asks again only while a stranger's page is showing. Before the first relation is known, or
      // once a friend's or the own page is embedded, these notifications are ignored.
      if (self && std::dynamic_pointer_cast<ZUStrangerPageScreen>(self->dynamicVC)) self->askRelation();
    });
  }
  askRelation();
}

void ZUTradeDymaicViewController::askRelation() {
  std::weak_ptr<ZUTradeDymaicViewController> weak = sharedAs<ZUTradeDymaicViewController>();
  // More than one ask can be under way, for instance when both notifications fire for the same new
  // friend. No counter is used here; showRelation itself turns away answers that would change
  // nothing.
  askFriendRelation(userId, [weak](long long relation) {
    if (auto self = weak.lock()) self->showRelation(relation);
  });
}

void ZUTradeDymaicViewController::showRelation(long long relation) {
  // The cast also gives null when nothing is embedded yet, so dynamicVC is tested separately. With
  // a stranger shown, relation 1 goes on to swap the page and relation 2 returns at once; with
  // nothing shown, any relation goes on.
  const bool showsStranger = std::dynamic_pointer_cast<ZUStrangerPageScreen>(dynamicVC) != nullptr;
  // Asked again for a stranger's page: only a friendship changes what is shown. A page other than a
  // stranger's (an answer of an earlier ask put it there) stays.
  if (dynamicVC && (!showsStranger || relation != 1)) return;
  const long long id = userId;
  if (relation == 0 || relation == 1) {
    // The id and from are set while the screen is being created. They cannot wait until after
    // embed(), because that loads the view and starts the appearance, and both the button setup
    // and the requests depend on them. Here the relation itself serves as from: 0 for the own
    // page, 1 for a friend's.
    auto page = ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [&](ZUUserPageScreen& s) {
      s.setUserId(id);
      s.setFrom(relation);
    });
    embed(page);
    // The visible navigation bar belongs to the container, so the button the embedded page adds to
    // its own item would not be seen. This one forwards to the page.
    if (relation == 1) {
      UIViewControllerNavBar::addRightBarButtonItem(*this, UIImage::imageNamed("icon_trade_dynamic_more"),
                                                    tavi::bindAction(sharedAs<ZUTradeDymaicViewController>(),
                                                                     &ZUTradeDymaicViewController::actionDynamicSetting));
    }
  } else if (relation == 2 || relation == 3) {
    // The match flag is one less than the relation: 2 gives 1 and 3 gives 2. A relation outside 0
    // to 3 embeds nothing.
    embed(ZUScreenWithClass<ZUStrangerPageScreen>(kZUStrangerDynamicClass, [&](ZUStrangerPageScreen& s) {
      s.setUserId(id);
      s.setMatchFlag(relation - 1);
    }));
  }
}

void ZUTradeDymaicViewController::embed(const std::shared_ptr<UIViewController>& screen) {
  // If the screen could not be created, what is shown now stays in place and is not taken down for
  // nothing.
  if (!screen) return;
  // The old page is taken out first, in the order containment asks for: told that it is leaving,
  // made to disappear, its view removed, then detached from the parent. The local pointer keeps it
  // alive through these steps.
  if (auto shown = dynamicVC) {
    shown->willMoveToParentViewController(nullptr);
    shown->beginAppearanceTransition(false, false);
    shown->view()->removeFromSuperview();
    shown->endAppearanceTransition();
    shown->removeFromParentViewController();
  }
  dynamicVC = screen;
  // The child is added before its view goes in, and didMoveToParentViewController follows once the
  // view is in place, so the page has a parent by the time its view joins the container's.
  addChildViewController(screen);
  screen->view()->setFrame(view()->bounds());
  screen->view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  view()->addSubview(screen->view());
  screen->didMoveToParentViewController(sharedAs<UIViewController>());
  // The appearance calls are made by hand for a child added while the container may already be on
  // screen. They bring on the page's viewWillAppear, which is where the trading page sends its
  // requests.
  screen->beginAppearanceTransition(true, false);
  screen->endAppearanceTransition();
}

void ZUTradeDymaicViewController::actionDynamicSetting() {
  // A stranger's page or no page at all makes the cast null and the tap does nothing. Otherwise
  // the page opens the settings itself, since it alone holds the user info that decides whether
  // the friend may be deleted.
  auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(dynamicVC);
  if (page) page->actionDynamicSetting();
}
