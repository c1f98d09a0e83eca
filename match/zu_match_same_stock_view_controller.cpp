/*
 * Runs the same-stock match: two pages of stocks side by side, holdings and favourites, and an
 * overlay listing the users found. Showing the screen or switching the segment loads the current
 * page's stocks, and a page's find block sends the chosen ones to a search. Holdings are searched
 * with the device's position, favourites without it, and both answers end in answerSearch, which
 * frees the find buttons and fills the overlay. The last selection and its page are kept, so that
 * returning to the screen repeats the search without raising the overlay.
 */
#include "match/zu_match_same_stock_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_request_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "friends/friends_routes.h"
#include "market/market_routes.h"
#include "app/zu_location_manager.h"
#include "match/match_routes.h"
#include "match/zu_match_common.h"
#include "match/zu_match_stock_collection_view.h"
#include "match/zu_match_stock_search_list_view.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/window.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "trade/trade_routes.h"

namespace {

using Json = nlohmann::ordered_json;
namespace zu_match_same_stock_view_controller {
constexpr double kLoadingHUDDelay = 10;
constexpr float kHintDelay = 2;

}  // namespace zu_match_same_stock_view_controller

}  // namespace

// The same string is the key of the nib registered at the end of the file, so the two have to
// change together.
ZUMatchSameStockViewController::ZUMatchSameStockViewController() : ZUBaseViewController("ZUMatchSameStockViewController") {}
ZUMatchSameStockViewController::~ZUMatchSameStockViewController() = default;

std::shared_ptr<UIScrollView> ZUMatchSameStockViewController::scrollView() {
  if (!scrollView_) {
    scrollView_ = tavi::makeUI<UIScrollView>(CGRectZero);
    scrollView_->setPagingEnabled(true);
    scrollView_->setAlwaysBounceHorizontal(true);
    // Dragging is off, so the page moves only through actionSegmentChange and stays in step with
    // the segment control.
    scrollView_->setScrollEnabled(false);
    scrollView_->setBackgroundColor(zumatch::grey(244));
  }
  return scrollView_;
}

std::shared_ptr<ZUMatchStockCollectionView> ZUMatchSameStockViewController::matchHoldView() {
  if (!matchHoldView_) {
    matchHoldView_ = ZUMatchStockCollectionView::create();
    // Type 0 is the holdings page and type 1 the favourites page, matching the order of the
    // segments.
    matchHoldView_->setType(0);
    matchHoldView_->setBackgroundColor(UIColor::clearColor());
  }
  return matchHoldView_;
}

std::shared_ptr<ZUMatchStockCollectionView> ZUMatchSameStockViewController::matchFavStockView() {
  if (!matchFavStockView_) {
    matchFavStockView_ = ZUMatchStockCollectionView::create();
    matchFavStockView_->setType(1);
    matchFavStockView_->setBackgroundColor(UIColor::clearColor());
  }
  return matchFavStockView_;
}

std::shared_ptr<ZUMatchStockSearchListView> ZUMatchSameStockViewController::matchSearchListView() {
  if (!matchSearchListView_) matchSearchListView_ = ZUMatchStockSearchListView::create();
  return matchSearchListView_;
}

// Before the first search this refers to a shared null value. Otherwise the reference lasts only
// until the next search replaces the stored list.
const nlohmann::ordered_json& ZUMatchSameStockViewController::selectedStockList() const {
  static const Json none;
  return selectedStockList_ ? *selectedStockList_ : none;
}

void ZUMatchSameStockViewController::initViews() {
  ZUBaseViewController::initViews();
  // Filled only when still empty, so a loader put in before initViews stays in use.
  if (!loadRealtimeList) {
    loadRealtimeList = [](const VTStockList& stocks, ZUQ7DataManager::RealtimeListBlock block) {
      ZUQ7DataManager::sharedManager()->loadRealtimeList(stocks, std::move(block));
    };
  }
  auto content = contentView.lock();
  auto scroll = scrollView();
  if (content) content->addSubview(scroll);
  scroll->addSubview(matchHoldView());
  scroll->addSubview(matchFavStockView());

  // The blocks below are kept by views this controller owns; a strong reference in them would form
  // a cycle and keep the screen alive.
  std::weak_ptr<ZUMatchSameStockViewController> weak =
      std::static_pointer_cast<ZUMatchSameStockViewController>(shared_from_this());
  // Makes the find handler for either page. The flag fixes which page's status changes, which
  // request goes out and which kind of search viewWillAppear repeats later.
  auto find = [weak](bool holdings) {
    return [weak, holdings](const Json& chosen) {
      auto self = weak.lock();
      if (!self) return;
      // An empty choice returns before anything is stored, so the previous search remains the one
      // to repeat.
      if (chosen.empty()) {
        ZUHintTool::tool().showTextHUD("请至少选择一支股票", zu_match_same_stock_view_controller::kHintDelay);
        return;
      }
      self->selectedStockList_ = std::make_unique<Json>(chosen);
      self->selectedFromFavourites_ = !holdings;
      if (holdings) {
        // The status is set before the request because a location failure can come back at once
        // and set it to Idle. In the other order the button would stay on Finding.
        self->matchHoldView()->setStatus(ZUMatchStockCollectionView::Status::Finding);
        self->requestSearchUserListByHold(chosen);
      } else {
        self->matchFavStockView()->setStatus(ZUMatchStockCollectionView::Status::Finding);
        self->requestSearchUserListByFavStock(chosen);
      }
    };
  };
  matchHoldView()->findUserByHoldBlock = find(true);
  matchFavStockView()->findUserByFavStockBlock = find(false);
  // Choosing a stock hides the overlay, since the users listed there belong to the earlier
  // selection.
  auto hideOverlay = [weak](const Json&) {
    if (auto self = weak.lock()) self->matchSearchListView()->hide();
  };
  matchHoldView()->selectedAStockBlock = hideOverlay;
  matchFavStockView()->selectedAStockBlock = hideOverlay;
  matchHoldView()->goTradeBlock = [weak] {
    auto self = weak.lock();
    if (!self || !self->navigationController()) return;
    if (auto trade = ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass)) self->navigationController()->pushViewController(trade, true);
  };
  matchFavStockView()->goAddFavStock = [weak] {
    auto self = weak.lock();
    if (!self || !self->navigationController()) return;
    if (auto search = ZUViewControllerFactory::viewControllerWithClass(kZUStockSearchClass)) self->navigationController()->pushViewController(search, true);
  };

  // Added after the scroll view's container, so the overlay lies above both pages.
  auto overlay = matchSearchListView();
  view()->addSubview(overlay);
  overlay->setHidden(true);
  overlay->tapShowUserDynamic = [weak](long long userId, long flag) {
    if (auto self = weak.lock()) self->openUserPage(userId, flag);
  };
}

// On a 375 × 667 screen the pages stand at x = 0 and x = 375, the content is 750 × 531, and the
// overlay waits at y = 667, just below the visible area. The 136 points taken off the height are
// the same as in the nib's content view.
void ZUMatchSameStockViewController::initLayouts() {
  const CGRect screen = UIScreen::mainScreen().bounds();
  const CGFloat w = screen.size.width;
  const CGFloat h = screen.size.height - 136;
  auto content = contentView.lock();
  // The scroll view is sized first because both pages take their height from its bounds.
  scrollView()->setFrame(content ? content->bounds() : CGRectMake(0, 0, w, h));
  scrollView()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  matchHoldView()->setFrame(CGRectMake(0, 0, w, scrollView()->bounds().size.height));
  matchFavStockView()->setFrame(CGRectMake(w, 0, w, scrollView()->bounds().size.height));
  scrollView()->setContentSize(CGSizeMake(2 * w, h));
  matchSearchListView()->setFrame(CGRectMake(0, screen.size.height, w, screen.size.height));
}

// Runs on the first showing and on each return: it reloads the page the segment stands on, then
// repeats the last search if there was one.
void ZUMatchSameStockViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // The screen has its own top bar with a back button, so the navigation bar is hidden here and
  // brought back in viewWillDisappear for the screens around it.
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
  auto segments = segmentControl.lock();
  const bool favourites = segments && segments->selectedSegmentIndex() == 1;
  if (favourites) {
    requestFavStock();
  } else {
    requestHold();
  }
  // Still null until a find with at least one stock has been made.
  if (!selectedStockList_) return;
  // The last search asks again what it asked: its function is that of the page it came from,
  // whichever page is shown now.
  if (selectedFromFavourites_) {
    // With false the overlay's rows are renewed but the overlay isn't raised over the page.
    requestSearchUserListByFavStock(*selectedStockList_, false);
  } else {
    requestSearchUserListBySelectedStockList(*selectedStockList_, false);
  }
}

void ZUMatchSameStockViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

// Loads the holdings page. The closure holds the screen strongly, so it lives until the answer has
// come, and both outcomes take the loading sign away first.
void ZUMatchSameStockViewController::requestHold() {
  ZUHintTool::tool().showHUD("", zu_match_same_stock_view_controller::kLoadingHUDDelay, view());
  auto& profile = ZUProfileManager::manager();
  const Json body{{"company_id", profile.simulatorCompanyId().value_or("")},
                  {"busin_account", profile.simulatorAccount().value_or("")},
                  {"password", ZUProfileManager::simulatorTradePassword()},
                  {"fund_account", profile.simulatorAccount().value_or("")}};
  auto self = std::static_pointer_cast<ZUMatchSameStockViewController>(shared_from_this());
  // These are the simulated account's holdings whatever account trades now: the body names that
  // account whole, and the call adds nothing of the account in use (its password above all).
  ZURequestManager::manager().requestNodeTradeForAccountWithFunctionName(
      "func_stock_qry", nullptr, body, [self](const ZUResult& result, const std::optional<ZUError>& error) {
        ZUHintTool::tool().hideHUDInView(self->view());
        if (error) {
          // A failure empties the page, unlike requestFavStock, which leaves the earlier stocks in
          // place.
          self->matchHoldView()->setStockList(nullptr);
          return;
        }
        const auto list = zumatch::dataList(zumatch::answerCopy(result), "func_stock_qry");
        // An answer without a list gives a null value, so the page ends up as it does after an
        // error.
        self->matchHoldView()->setStockList(list ? *list : Json());
      });
}

// Loads the favourites in two steps: the user service gives codes and markets, then
// loadRealtimeList brings the quotes whose stocks carry the names. The page is filled only after
// the second answer.
void ZUMatchSameStockViewController::requestFavStock() {
  ZUHintTool::tool().showHUD("", zu_match_same_stock_view_controller::kLoadingHUDDelay, view());
  auto self = std::static_pointer_cast<ZUMatchSameStockViewController>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_user_stock_query", nullptr, Json{{"user_id", ZUProfileManager::manager().userId().value_or("")}},
      [self](const ZUResult& result, const std::optional<ZUError>& error) {
        ZUHintTool::tool().hideHUDInView(self->view());
        if (error) return;
        const auto list = zumatch::dataList(zumatch::answerCopy(result), "func_user_stock_query");
        if (!list) return;
        VTStockList stocks;
        for (const auto& record : *list) {
          auto stock = std::make_shared<VTStock>();
          stock->stockCode = tavi::stringValue(record, "stock_code");
          stock->setCodeType(tavi::stringValue(record, "stock_market"));
          stocks.push_back(stock);
        }
        // With no favourites there is nothing to quote, so the page is emptied straight away on
        // the main queue.
        if (stocks.empty()) {
          tavi::dispatchMain([self] { self->matchFavStockView()->setStockList(nullptr); });
          return;
        }
        // From here the screen is held weakly, so a quote answer still on its way doesn't keep a
        // closed screen alive.
        std::weak_ptr<ZUMatchSameStockViewController> weak = self;
        self->loadRealtimeList(stocks, [weak](std::shared_ptr<VTRealtimeList> realtimes) {
          // The answer comes on the quote session's thread, and the name it gives a stock is written
          // into that stock on the main queue: the chips are made there, after that write.
          tavi::dispatchMain([weak, realtimes] {
            auto screen = weak.lock();
            if (!screen) return;
            // Starting from an array makes an answer with no usable quotes an empty list rather
            // than a null value.
            Json favourites = Json::array();
            for (const auto& realtime : realtimes ? *realtimes : VTRealtimeList{}) {
              // Quotes that are null or have no stock are left out, so the page can show fewer
              // stocks than were asked for.
              if (!realtime || !realtime->stock) continue;
              // The market goes out under "stock_type" here; requestSearchUserListByFavStock reads
              // that key and sends it as "stock_market".
              favourites.push_back({{"stock_code", realtime->stock->stockCode},
                                    {"stock_name", realtime->stock->stockName},
                                    {"stock_type", realtime->stock->codeType()}});
            }
            screen->matchFavStockView()->setStockList(favourites);
          });
        });
      });
}

void ZUMatchSameStockViewController::actionMatchByHoldingCards() {
  auto nav = navigationController();
  auto screen = ZUViewControllerFactory::viewControllerWithClass(kZUMatchStockClass);
  if (nav && screen) nav->pushViewController(screen, true);
}

void ZUMatchSameStockViewController::actionSegmentChange() {
  // The overlay goes first, because its users were found for a selection on the page being left.
  matchSearchListView()->hide();
  auto segments = segmentControl.lock();
  const long index = segments ? segments->selectedSegmentIndex() : 0;
  // Index 1 on a 375-point screen gives an offset of 375, where initLayouts put the favourites
  // page.
  scrollView()->setContentOffset(CGPointMake(static_cast<CGFloat>(index) * UIScreen::mainScreen().bounds().size.width, 0), false);
  if (index == 1) {
    requestFavStock();
  } else {
    requestHold();
  }
}

// The forms without a flag serve the find blocks and raise the overlay; viewWillAppear calls the
// two-argument forms with false.
void ZUMatchSameStockViewController::requestSearchUserListByHold(const Json& chosen) {
  requestSearchUserListBySelectedStockList(chosen, true);
}

void ZUMatchSameStockViewController::requestSearchUserListByFavStock(const Json& chosen) {
  requestSearchUserListByFavStock(chosen, true);
}

// Resets both pages, as the shared answer path isn't told which one started the search.
void ZUMatchSameStockViewController::resetFindButtons() {
  matchHoldView()->setStatus(ZUMatchStockCollectionView::Status::Idle);
  matchFavStockView()->setStatus(ZUMatchStockCollectionView::Status::Idle);
}

// Searches by holdings in two stages: the position first, then the request from inside the
// position block. The codes are copied into that block, so a later change of selection doesn't
// alter a search already under way. A null or empty choice does nothing.
void ZUMatchSameStockViewController::requestSearchUserListBySelectedStockList(const Json& chosen, bool shouldPresentSearchList) {
  if (!chosen.is_array() || chosen.empty()) return;
  Json codes = Json::array();
  for (const auto& record : chosen) codes.push_back(tavi::stringValue(record, "stock_code"));
  auto& location = ZULocationManager::sharedLocationManager();
  std::weak_ptr<ZUMatchSameStockViewController> weak =
      std::static_pointer_cast<ZUMatchSameStockViewController>(shared_from_this());
  // Set before the start: with location services off the start reports only this failure, at once,
  // and the find buttons would read "正在查找..." with nothing searching.
  location.setLocationFailureBlock([weak] {
    if (auto self = weak.lock()) self->resetFindButtons();
  });
  // The shared location manager is given these blocks, so they hold the screen weakly and do
  // nothing once it is gone.
  location.setGetLocationBlock([weak, codes, shouldPresentSearchList](double longitude, double latitude) {
    auto self = weak.lock();
    if (!self) return;
    // A zero in either coordinate counts as no position: no request is sent, and the buttons are
    // freed here because answerSearch won't run.
    if (longitude == 0 || latitude == 0) {
      zumatch::answerNoPosition(self);
      self->resetFindButtons();
      return;
    }
    const Json body{{"user_stockcodes", codes}, {"user_lat", latitude}, {"user_lng", longitude}, {"distance", 10000}};
    ZURequestManager::manager().requestNodeUserWithFunctionName(
        "func_match_stock_position", nullptr, body,
        [self, shouldPresentSearchList](const ZUResult& result, const std::optional<ZUError>& error) {
          ZUHintTool::tool().hideHUDInView(self->view());
          self->answerSearch(result, error, shouldPresentSearchList);
        });
  });
  location.startLocation();
}

// No position is needed, so the request goes out directly. A record with "stock_code" 600000 and
// "stock_type" 1 is sent as "stock_code" 600000 and "stock_market" 1, its other keys dropped. Each
// record has to be an object, since value() throws on other JSON types; a missing key becomes an
// empty string.
void ZUMatchSameStockViewController::requestSearchUserListByFavStock(const Json& chosen, bool shouldPresentSearchList) {
  if (!chosen.is_array() || chosen.empty()) return;
  Json stocks = Json::array();
  for (const auto& record : chosen) {
    stocks.push_back({{"stock_code", record.value("stock_code", Json(""))}, {"stock_market", record.value("stock_type", Json(""))}});
  }
  auto self = std::static_pointer_cast<ZUMatchSameStockViewController>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_match_stock_optional", nullptr, Json{{"user_stock", stocks}},
      [self, shouldPresentSearchList](const ZUResult& result, const std::optional<ZUError>& error) {
        self->answerSearch(result, error, shouldPresentSearchList);
      });
}

// Common end of both searches. The buttons are reset before anything else, so an error, an empty
// result and a found list all leave them ready for another try.
void ZUMatchSameStockViewController::answerSearch(const ZUResult& result, const std::optional<ZUError>& error,
                                                  bool shouldPresentSearchList) {
  resetFindButtons();
  if (error) return;
  const auto users = zumatch::dataList(zumatch::answerCopy(result), "the stock match");
  // A missing list and an empty one are treated alike and lead to the hint.
  if (users && !users->empty()) {
    showSearchResultListView(*users, shouldPresentSearchList);
  } else {
    ZUHintTool::tool().showTextHUD("没匹配", zu_match_same_stock_view_controller::kHintDelay, view());
  }
}

// The overlay is raised before its rows are set; without the flag the rows change wherever the
// overlay stands.
void ZUMatchSameStockViewController::showSearchResultListView(const Json& users, bool shouldPresentSearchList) {
  if (shouldPresentSearchList) matchSearchListView()->showInView(view());
  matchSearchListView()->renderSearchList(users);
}

// Flag 2 opens the user page; any other value opens the stranger page, which is handed the flag as
// well. Nothing is pushed without a navigation controller or when the page can't be made.
void ZUMatchSameStockViewController::openUserPage(long long userId, long matchFlag) {
  auto nav = navigationController();
  if (!nav) return;
  std::shared_ptr<UIViewController> page;
  if (matchFlag == 2) {
    page = ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [&](ZUUserPageScreen& s) {
      s.setUserId(userId);
      s.setFrom(1);
    });
  } else {
    page = ZUScreenWithClass<ZUStrangerPageScreen>(kZUStrangerDynamicClass, [&](ZUStrangerPageScreen& s) {
      s.setUserId(userId);
      s.setMatchFlag(matchFlag);
    });
  }
  if (page) nav->pushViewController(page, true);
}

void ZUMatchSameStockViewController::actionBack() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// Builds the view tree in code under the controller's nib name, so it has to run before the first
// such screen loads its view.
void registerZUMatchSameStockViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUMatchSameStockViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(zumatch::grey(244));
    auto top = tavi::makeUI<UIView>(CGRectMake(0, 0, w, 64));
    top->setBackgroundColor(UIColor::whiteColor());
    auto back = tavi::makeUI<UIButton>(CGRectMake(0, 20, 44, 44));
    back->setImage(UIImage::imageNamed("icon_nav_Back-1"), UIControlStateNormal);
    auto segments = tavi::makeUI<UISegmentedControl>(std::vector<std::string>{"持仓股", "自选股"});
    segments->setFrame(CGRectMake((w - 180) / 2, 28, 180, 28));
    // The screen starts on holdings; viewWillAppear reads this index and makes the first request.
    segments->setSelectedSegmentIndex(0);
    segments->setTintColor(zumatch::grey(74));
    // The single-page variant that chooses held stocks on cards, at the bar's right.
    auto cards = zumatch::button(CGRectMake(w - 64, 28, 56, 28), "卡片选股", zumatch::pingFang(13), zumatch::grey(74));
    top->addSubview(back);
    top->addSubview(segments);
    top->addSubview(cards);
    // The pages get the screen height less 136 points.
    auto content = tavi::makeUI<UIView>(CGRectMake(0, 64, w, screen.size.height - 136));
    root->addSubview(top);
    root->addSubview(content);
    // An owner of another type still gets the tree, but no outlets or actions are connected.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUMatchSameStockViewController>(owner)) {
      using S = ZUMatchSameStockViewController;
      screenOwner->topView = top;
      // This outlet and the segment control are locked before each use, so they don't own their
      // views; the tree under root does, once the controller holds root as its view.
      screenOwner->contentView = content;
      screenOwner->segmentControl = segments;
      back->addTarget(screenOwner, &S::actionBack, UIControlEventTouchUpInside);
      // The segment control reports a change of value rather than a touch, and that is what moves
      // the page and reloads it.
      segments->addTarget(screenOwner, &S::actionSegmentChange, UIControlEventValueChanged);
      cards->addTarget(screenOwner, &S::actionMatchByHoldingCards, UIControlEventTouchUpInside);
      screenOwner->holdingCardsButton = cards;
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
