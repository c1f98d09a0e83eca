/*
 * Runs the stock detail screen: a pager with a trend page and a K-line page, a landscape chart
 * laid over the window, and the requests that feed them. A repeating timer calls updateDatas;
 * onMain stores each quote answer in a member on the main thread, and updateViews redraws the
 * pages and the landscape chart from those members. The pages send their choices back as
 * notifications, which change period or mode and request again. initViews must give the trend page
 * its stock before its product type, and the timer and orientation observer run only while the
 * screen shows.
 */
#include "stock/zu_stock_detail_view_controller.h"

#include <numbers>

#include <nlohmann/json.hpp>

#include "app/zu_im_models.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_open_api_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "chat/app/zephyun_manager.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/net/http_types.h"
#include "platform/ui/constraint.h"
#include "platform/ui/device.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/view_model.h"
#include "stock/zu_f10_more_news_view_controller.h"
#include "stock/zu_f10_news_detail_view_controller.h"
#include "stock/zu_stock_detail_kline_info_view_controller.h"
#include "stock/zu_stock_detail_landscape_view.h"
#include "stock/zu_stock_detail_trend_info_view_controller.h"
#include "stock/zu_news_dict_receiver.h"
#include "stock/zu_stock_detail_block_stock_sort_view.h"
#include "stock/zu_stock_detail_f10_list_view.h"
#include "stock/zu_f10_news_fund_flow_view.h"
#include "stock/zu_stock_equity_info_view_controller.h"
#include "stock/zu_stock_detail_kline_info_view.h"
#include "stock/zu_stock_detail_friend_trade_info_view.h"
#include "stock/zu_stock_detail_realtime_views.h"
#include "stock/zu_stock_detail_trend_info_view.h"
#include "stock/zu_tick_bid_view.h"
#include "stock/zu_trend_bottom_bar_view.h"

using Json = nlohmann::ordered_json;

namespace {

// Both sides use the text itself, so a name must match the one the sender posts, such as
// "FocusedOn" from the chart block.
constexpr const char* kFocusedOn = "FocusedOn";
constexpr const char* kKLinePeriodChange = "KLinePeriodChange";
constexpr const char* kLandscapeKLinePeriodChange = "LandscapeKLinePeriodChange";
constexpr const char* kKLineCandleModeChange = "KLineCandleModeChange";
constexpr const char* kTapF10 = "TapF10";
constexpr const char* kMoreF10 = "MoreF10";

template <class T>
std::optional<T> numberIn(const tavi::Notification& notification) {
  // any_cast matches the exact type only, so a poster's int would not be found as long; each
  // listed type is tried and converted. Double 2.7 read as long gives 2, a nonzero number read as
  // bool gives true, and an empty or other payload, a float included, gives nullopt.
  const std::any& object = notification.object();
  if (const auto* v = std::any_cast<bool>(&object)) return static_cast<T>(*v);
  if (const auto* v = std::any_cast<int>(&object)) return static_cast<T>(*v);
  if (const auto* v = std::any_cast<long>(&object)) return static_cast<T>(*v);
  if (const auto* v = std::any_cast<long long>(&object)) return static_cast<T>(*v);
  if (const auto* v = std::any_cast<double>(&object)) return static_cast<T>(*v);
  return std::nullopt;
}

// The text of a double as a number's default description gives it: no trailing zeros.
std::string numberText(double value) {
  // Fifteen significant digits also hide binary rounding: 12.50 gives "12.5" and 0.1 + 0.2 gives
  // "0.3".
  return tavi::format("%.15g", value);
}

}  // namespace

ZUStockDetailViewController::~ZUStockDetailViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
  // The timer repeats and its block holds the screen weakly, so nothing in the block would stop it
  // after the screen is gone.
  if (timer) timer->invalidate();
}

std::shared_ptr<ZUQ7DataManager> ZUStockDetailViewController::manager() {
  // A manager set from outside, as the trend page does when it opens a detail over this one, wins
  // over the shared one.
  if (!quoteManager) quoteManager = ZUQ7DataManager::sharedManager();
  return quoteManager;
}

// ---- Pages

std::shared_ptr<ZUPageMenuContent> ZUStockDetailViewController::pageMenuContent() {
  if (!pageMenuContent_) {
    pageMenuContent_ = tavi::makeUI<ZUPageMenuContent>(view()->bounds());
    pageMenuContent_->delegate = sharedAs<ZUStockDetailViewController>();
  }
  return pageMenuContent_;
}

std::shared_ptr<ZUStockDetailTrendInfoViewController> ZUStockDetailViewController::trendInfoVC() {
  if (!trendInfoVC_) trendInfoVC_ = tavi::makeUI<ZUStockDetailTrendInfoViewController>("ZUStockDetailTrendInfoViewController");
  return trendInfoVC_;
}

std::shared_ptr<ZUStockDetailKLineInfoViewController> ZUStockDetailViewController::klineInfoVC() {
  if (!klineInfoVC_) klineInfoVC_ = tavi::makeUI<ZUStockDetailKLineInfoViewController>("ZUStockDetailKLineInfoViewController");
  return klineInfoVC_;
}

// ---- Building

void ZUStockDetailViewController::initDatas() {
  klinePeroid = 6;
  pageNo = 1;
  // A JSON string, not a number, paired with page 1 for the first news request; appendNewsPage
  // replaces both.
  startId = std::make_shared<Json>("0");
  // 0 stands for no period chosen on the landscape chart yet; periodInForce tests for it.
  landscapeKlinePeroid = 0;
  klineCandleMode = 0;
  curPageIndex = 0;
}

void ZUStockDetailViewController::initViews() {
  setAutomaticallyAdjustsScrollViewInsets(false);
  if (stock) UIViewControllerNavBar::setTitle(*this, stock->stockName, stock->stockCode);
  auto self = sharedAs<ZUStockDetailViewController>();
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction<ZUBaseViewController>(self, &ZUBaseViewController::actionBack));
  view()->addSubview(pageMenuContent());

  // Without a stock the screen is laid out as for a stock. Types other than stock, index and
  // sector get an empty pager.
  const auto type = stock ? stock->productType() : VTProductType::Stock;
  std::vector<std::shared_ptr<UIViewController>> pages;
  if (type == VTProductType::Stock || type == VTProductType::Index) {
    pages = {trendInfoVC(), klineInfoVC()};
  } else if (type == VTProductType::Sector) {
    pages = {trendInfoVC()};
  }
  if (!pages.empty()) {
    pageMenuContent()->setViewControllers(pages);
    const auto productType = static_cast<unsigned long>(type);
    trendInfoVC()->setStock(stock);
    // The stock goes in first, because this call builds the page's blocks from it and later calls
    // do not build again.
    trendInfoVC()->setProductType(productType);
    if (pages.size() > 1) klineInfoVC()->setProductType(productType);
    for (auto& page : pages) addChildViewController(page);
  }
  if (type == VTProductType::Stock) {
    UIViewControllerNavBar::addRightBarButtonItem(*this, UIImage::imageNamed("icon_share"),
                                                  tavi::bindAction(self, &ZUStockDetailViewController::actionShare));
  } else {
    UIViewControllerNavBar::addRightBarButtonItem(*this, UIImage::imageNamed("icon_search_gray"),
                                                  tavi::bindAction(self, &ZUStockDetailViewController::actionSearch));
  }
  observeNotifications();
  UIDevice::currentDevice().beginGeneratingDeviceOrientationNotifications();
}

void ZUStockDetailViewController::initLayouts() { viewWillLayoutSubviews(); }

void ZUStockDetailViewController::viewWillLayoutSubviews() {
  // Tests the member and not the getter, so a layout pass that comes before initViews does not
  // build the pager.
  if (!pageMenuContent_) return;
  // Left, right and bottom of the view; the top at the bottom of the top layout guide.
  const CGRect bounds = view()->bounds();
  const CGFloat top = tavi::topLayoutGuide(sharedAs<ZUStockDetailViewController>())->length();
  // A view 812 high under a guide of 88 gives the pager y 88 and height 724; the max stops a guide
  // taller than the view from making the height negative.
  pageMenuContent_->setFrame(CGRectMake(0, top, bounds.size.width, std::max<CGFloat>(0, bounds.size.height - top)));
}

// The pages post their notifications to everyone: a detail opened over another (an index's search,
// a sector's member) must not have the one below change its period or open a second news screen.
// A chart's focus stays with every detail, so that its end frees the paging it locked wherever the
// person has gone meanwhile.
void ZUStockDetailViewController::observeNotifications() {
  auto& center = tavi::NotificationCenter::defaultCenter();
  std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
  auto on = [&](const char* name, std::function<void(ZUStockDetailViewController&, const tavi::Notification&)> f) {
    // f is copied into the observer, since the local on and its arguments are gone when a
    // notification comes. The lock and the top check sit here so that the handlers can take a live
    // screen for granted.
    center.addObserver(this, name, nullptr, [weak, f](const tavi::Notification& n) {
      if (auto self = weak.lock(); self && self->isOnTop()) f(*self, n);
    });
  };
  center.addObserver(this, kFocusedOn, nullptr, [weak](const tavi::Notification& n) {
    auto self = weak.lock();
    if (auto v = numberIn<bool>(n); self && v) self->dealWithFocusedOn(*v);
  });
  on(kKLinePeriodChange, [](auto& self, const auto& n) {
    if (auto v = numberIn<long>(n)) self.dealKLinePeriodChange(*v);
  });
  on(kLandscapeKLinePeriodChange, [](auto& self, const auto& n) {
    if (auto v = numberIn<long>(n)) self.dealLandscapeKLinePeriodChange(*v);
  });
  on(kKLineCandleModeChange, [](auto& self, const auto& n) {
    if (auto v = numberIn<long>(n)) self.dealKLineCandleModeChange(*v);
  });
  on(kTapF10, [](auto& self, const auto& n) {
    // The payload has to be an ordered_json; a plain nlohmann::json is another type and would be
    // ignored.
    if (const auto* dict = std::any_cast<Json>(&n.object())) self.dealF10(*dict);
  });
  on(kMoreF10, [](auto& self, const auto&) { self.requestF10List(); });
}

bool ZUStockDetailViewController::isOnTop() const { return isTopOfItsNavigation(*this); }

// ---- Appearing

void ZUStockDetailViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  UIDevice::currentDevice().beginGeneratingDeviceOrientationNotifications();
  // viewWillDisappear removes the observer and clears the flag; the flag stops a second
  // registration, which would run orientationChanged twice per turn.
  if (!observingOrientation_) {
    std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
    tavi::NotificationCenter::defaultCenter().addObserver(this, UIDeviceOrientationDidChangeNotification, nullptr,
                                                          [weak](const tavi::Notification&) {
                                                            if (auto self = weak.lock()) self->orientationChanged();
                                                          });
    observingOrientation_ = true;
  }
  requestFriendTransfer();
  // If the screen appears again before viewDidDisappear has run, the earlier timer is still going
  // and would double the requests.
  if (timer) timer->invalidate();
  std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
  timer = tavi::Timer::scheduledTimer(kRefreshInterval, true, [weak](tavi::Timer&) {
    if (auto self = weak.lock()) self->updateDatas();
  });
  timer->fire();
}

void ZUStockDetailViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
  // A screen that is covered must not put its landscape chart over the one on top. Only this
  // observer goes; the others stay until the destructor.
  tavi::NotificationCenter::defaultCenter().removeObserver(this, UIDeviceOrientationDidChangeNotification);
  observingOrientation_ = false;
}

void ZUStockDetailViewController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  if (timer) timer->invalidate();
  timer.reset();
}

UIInterfaceOrientationMask ZUStockDetailViewController::supportedInterfaceOrientations() const {
  return UIInterfaceOrientationMaskAllButUpsideDown;
}

bool ZUStockDetailViewController::prefersStatusBarHidden() const { return statusBarHidden_; }

// ---- Actions

void ZUStockDetailViewController::actionSearch() {
  auto search = ZUViewControllerFactory::viewControllerWithClass("ZUStockSearchViewController");
  if (search && navigationController()) navigationController()->pushViewController(search, true);
}

void ZUStockDetailViewController::actionShare() {
  auto picker = ZUScreenWithClass<ZUBuildNewGroupScreen>(kZUBuildNewGroupClass, [&](ZUBuildNewGroupScreen& screen) {
    screen.setDelegate(sharedAs<ZUStockDetailViewController>());
  });
  if (!picker) return;
  auto navigation = tavi::makeUI<ZUBaseNavigationController>(picker);
  presentViewController(navigation, true);
}

void ZUStockDetailViewController::viewControllerDidSelectedItem(ZUBuildNewGroupViewController&,
                                                                 const std::vector<std::shared_ptr<ZUUserModel>>& items) {
  // The message carries the latest price, so nothing is sent before the first quote has come or
  // with nobody picked, and then the done text is not shown either.
  if (realtime && !items.empty() && stock) {
    ZephYunManager::shareZYManager().sendStockMessageToUsers(ZephYunManager::chatUsers(items), stock->stockName, stock->stockCode,
                                                             stock->codeType(), numberText(realtime->newPrice));
    ZUHintTool::tool().showTextHUD(kShareDone, 1.0f, view());
  }
  // Either way an orientation change is announced: turning back to portrait posts one, and a phone
  // already upright gets it posted by hand. orientationChanged then takes down a landscape chart
  // that is still up.
  auto& device = UIDevice::currentDevice();
  if (device.orientation() != UIDeviceOrientation::Portrait) {
    device.setOrientation(UIDeviceOrientation::Portrait);  // posts the change itself
  } else {
    tavi::NotificationCenter::defaultCenter().post(UIDeviceOrientationDidChangeNotification, &device);
  }
}

// ---- Refresh

std::shared_ptr<void> ZUStockDetailViewController::inFlightToken() {
  // The counter is shared and not reached through this, so a token may outlive the screen. A
  // shared_ptr made with a deleter calls it even for a null pointer, so the count drops once, when
  // the last copy goes.
  auto counter = inFlight_;
  counter->fetch_add(1);
  return std::shared_ptr<void>(nullptr, [counter](void*) { counter->fetch_sub(1); });
}

// Quote handlers run on the session's thread and never lock the screen there: the last reference
// could otherwise drop, and the screen be torn down, off the main thread.
void ZUStockDetailViewController::onMain(std::weak_ptr<ZUStockDetailViewController> weak,
                                         std::function<void(ZUStockDetailViewController&)> store) {
  // The token travels inside store as well, so a request counts as in flight until its answer is
  // kept, or until the handler is dropped on a failure. weak is locked only here, on the main
  // thread.
  tavi::dispatchMain([weak = std::move(weak), store = std::move(store)] {
    if (auto self = weak.lock()) {
      store(*self);
      self->updateViews();
    }
  });
}

void ZUStockDetailViewController::updateDatas() {
  if (!stock) return;
  auto quote = manager();
  // Kept apart from the member so that each answer is paired with the stock it was asked for, even
  // if stock changes meanwhile.
  auto shown = stock;
  std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
  // A failed request answers nil; the header, the charts and the trades keep what they show
  // rather than blanking for a round.
  quote->loadRealtime(shown, [weak, shown, token = inFlightToken()](std::shared_ptr<VTRealtime> answer) {
    if (!answer) return;
    auto model = std::make_shared<VTRealtimeViewModel>();
    model->setStock(shown);
    model->realtime = answer;
    onMain(weak, [answer, model, token](ZUStockDetailViewController& s) {
      // Both are set in one step on the main thread, so the header and the order book come from
      // the same quote.
      s.realtime = answer;
      s.realtimeViewModel = model;
    });
  });
  // Trend, trades and member lists are asked for only while the trend page is in front; quote and
  // K-line go out on every tick.
  if (curPageIndex == 0) {
    quote->loadTrends(shown, [weak, shown, token = inFlightToken()](std::shared_ptr<VTStockTrendData> answer) {
      if (!answer) return;
      auto model = std::make_shared<VTTrendViewModel>();
      model->trendData = answer;
      model->setStock(shown);
      onMain(weak, [model, token](ZUStockDetailViewController& s) { s.trendViewModel = model; });
    });
    switch (stock->productType()) {
      case VTProductType::Stock:
        quote->loadStockTick(shown, 0, kTickCount, [weak, shown, token = inFlightToken()](std::shared_ptr<VTDealDetails> answer) {
          if (!answer) return;
          auto model = std::make_shared<VTTickViewModel>();
          model->setStock(shown);
          model->dealDetails = answer;
          onMain(weak, [model, token](ZUStockDetailViewController& s) { s.tickViewModel = model; });
        });
        break;
      case VTProductType::Sector:
        requestBlockSortZhang();
        requestBlockSortDie();
        break;
      default:
        break;
    }
  }
  requestKLine(periodInForce());
}

// With portrait period 6 and landscape 0 the answer is 6; once 7 is chosen sideways it is 7 until
// the landscape view is reset, then 6 again.
long ZUStockDetailViewController::periodInForce() const {
  // Until a period is chosen on the landscape chart it shows the portrait one (the chart would
  // otherwise ask for a period the server does not know).
  if (stockDetailLandscapeView && landscapeKlinePeroid != 0) return landscapeKlinePeroid;
  return klinePeroid;
}

// The period is passed in, since the portrait and landscape choices are kept apart, but the answer
// goes into the one klineViewModel both charts draw. Until it comes the old candles stay.
void ZUStockDetailViewController::requestKLine(long period) {
  if (!stock || stock->stockCode.empty()) return;
  auto shown = stock;
  std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
  manager()->loadKlineCandleMode(shown, 0, kKLineCount, static_cast<int32_t>(period),
                                 static_cast<int32_t>(klineCandleMode), [weak, shown, token = inFlightToken()](std::shared_ptr<VTStockKline> answer) {
                                   if (!answer) return;
                                   auto model = std::make_shared<VTKlineViewModel>();
                                   model->setStockKline(answer);
                                   model->setStock(shown);
                                   onMain(weak, [model, token](ZUStockDetailViewController& s) { s.klineViewModel = model; });
                                 });
}

void ZUStockDetailViewController::requestBlockSortZhang() {
  auto block = std::make_shared<VTBlockItem>();
  block->stockCode = stock->stockCode;
  block->setCodeType(stock->codeType());
  std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
  // The two member requests differ only in the number after the sort key, 1 here and 0 in
  // requestBlockSortDie, and each answer has its own member.
  manager()->loadBlockRankingStocksData(block, 0, kMemberCount, kSortByChangeRate, 1,
                                        [weak, token = inFlightToken()](std::shared_ptr<VTRealtimeList> answer) {
                                          if (!answer) return;
                                          onMain(weak, [answer, token](auto& s) { s.blockStockSortZhang = answer; });
                                        });
}

void ZUStockDetailViewController::requestBlockSortDie() {
  auto block = std::make_shared<VTBlockItem>();
  block->stockCode = stock->stockCode;
  block->setCodeType(stock->codeType());
  std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
  manager()->loadBlockRankingStocksData(block, 0, kMemberCount, kSortByChangeRate, 0,
                                        [weak, token = inFlightToken()](std::shared_ptr<VTRealtimeList> answer) {
                                          if (!answer) return;
                                          onMain(weak, [answer, token](auto& s) { s.blockStockSortDie = answer; });
                                        });
}

// Redraws from the stored members, whichever answer came in, so a late answer needs no handling of
// its own. It touches views and has to run on the main thread; onMain and appendNewsPage both send
// it there.
void ZUStockDetailViewController::updateViews() {
  auto trend = trendInfoVC();
  auto kline = klineInfoVC();
  if (realtime) {
    trend->renderRealtime(realtime);
    kline->renderRealtime(realtime);
  }
  if (trendViewModel) {
    trend->renderTrend(trendViewModel);
    // The quote and the trend arrive separately, so realtimeViewModel may still be null here.
    trend->renderBidOffer(realtimeViewModel);
  }
  if (tickViewModel) trend->renderTick(tickViewModel);
  if (klineViewModel) kline->renderKLine(klineViewModel);
  if (f10NewsArray) trend->renderF10(*f10NewsArray);
  if (blockStockSortZhang) {
    trend->renderBlockStockSortWithZhang(blockStockSortZhang);
    trend->renderBlockStockSortWithDie(blockStockSortDie);
  }
  // Fed from the same members from the moment showLandscapeView stores it, even before it is on
  // the window.
  if (auto landscape = stockDetailLandscapeView) {
    if (realtime) landscape->renderRealtime(realtime);
    landscape->renderTrend(trendViewModel);
    landscape->renderTick(tickViewModel, realtimeViewModel);
    landscape->renderKline(klineViewModel);
  }
}

// ---- Server data

void ZUStockDetailViewController::requestFriendTransfer() {
  if (!stock) return;
  std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
  ZUHttpsRequestManager::manager().requestFriendTransferQueryWithStockNameArray(
      Json::array({stock->stockCode}), [weak](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        if (!self) return;
        // Stays null on an error, a result that is no object or a missing list; the trend page
        // then hides its friends block.
        std::shared_ptr<const Json> list;
        if (result && result->is_object()) {
          auto it = result->find("data_list");
          if (it != result->end() && it->is_array()) list = std::make_shared<const Json>(*it);
        }
        self->trendInfoVC()->renderFriendTransfer(list);
      });
}

void ZUStockDetailViewController::requestF10List() {
  // A null startId means the last list gave no id to continue from, so no further page is asked
  // for.
  if (!startId) return;
  std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
  ZUOpenAPIRequestManager::manager().requestEquityInfoWithPageNo(
      pageNo, *startId,
      [weak](const Json& data) {
        if (auto self = weak.lock()) self->appendNewsPage(data);
      },
      [weak](const tavi::HttpError& error) {
        if (auto self = weak.lock()) self->trendInfoVC()->endNewsRefreshingWithError(error.description);
      });
}

void ZUStockDetailViewController::appendNewsPage(const Json& data) {
  // Made even if the answer proves unusable: updateViews calls renderF10 only when there is an
  // array, and renderF10 is what ends the footer's refreshing.
  if (!f10NewsArray) f10NewsArray = std::make_shared<Json>(Json::array());
  if (!data.is_array()) {
    tavi::logMessage(tavi::LogLevel::Warning, "stock", "market news: the answer's data is not a list");
  } else {
    for (const auto& element : data) {
      // Each element names one list by its first key; anything else is skipped, not trusted.
      if (!element.is_object() || element.empty() || !element.begin().value().is_array()) {
        tavi::logMessage(tavi::LogLevel::Warning, "stock", "market news: an element without a named list is skipped");
        continue;
      }
      const Json& list = element.begin().value();
      for (const auto& item : list) f10NewsArray->push_back(item);
      // With page 1 and start "0", a list whose last item has id 57 leads to page 2 and start 57.
      // An empty list changes neither, so the same request is repeated next time.
      if (!list.empty()) {
        ++pageNo;
        const Json& last = list.back();
        auto id = last.is_object() ? last.find("id") : last.end();
        if (last.is_object() && id != last.end() && !id->is_null()) {
          startId = std::make_shared<Json>(*id);
        } else {
          startId.reset();
        }
      }
    }
  }
  std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
  tavi::dispatchMain([weak] {
    if (auto self = weak.lock()) self->updateViews();
  });
}

// ---- Notifications

void ZUStockDetailViewController::dealWithFocusedOn(bool focused) { pageMenuContent()->setEnableScroll(!focused); }

void ZUStockDetailViewController::dealKLinePeriodChange(long period) {
  klinePeroid = period;
  requestKLine(period);
}

void ZUStockDetailViewController::dealLandscapeKLinePeriodChange(long period) {
  // Leaves klinePeroid alone, so the portrait chart can return to its own period when the phone is
  // upright again.
  landscapeKlinePeroid = period;
  requestKLine(period);
}

void ZUStockDetailViewController::dealKLineCandleModeChange(long mode) {
  klineCandleMode = mode;
  // One mode serves both charts, so the request takes the period of whichever chart is showing.
  requestKLine(periodInForce());
}

void ZUStockDetailViewController::dealF10(const Json& newsDict) {
  auto screen = tavi::makeUI<ZUStockEquityInfoViewController>("ZUStockEquityInfoViewController");
  screen->setNewsDict(newsDict);
  if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

void ZUStockDetailViewController::pageMenuContentDidScrollToPageIndex(ZUPageMenuContent&, long index) {
  // The index has to change before the timer fires, since updateDatas reads it to choose the
  // requests. With no timer the next viewWillAppear does the loading.
  curPageIndex = index;
  if (timer) timer->fire();
}

// ---- Orientation

void ZUStockDetailViewController::orientationChanged() {
  switch (UIDevice::currentDevice().orientation()) {
    case UIDeviceOrientation::LandscapeLeft:
    case UIDeviceOrientation::LandscapeRight:
      if (!stockDetailLandscapeView) showLandscapeView();
      break;
    // Lying flat changes nothing, so a phone put down sideways keeps its landscape chart.
    case UIDeviceOrientation::FaceUp:
    case UIDeviceOrientation::FaceDown:
      tavi::logMessage(tavi::LogLevel::Info, "stock", "face");
      break;
    case UIDeviceOrientation::Portrait:
      if (stockDetailLandscapeView) removeLandscapeView();
      break;
    default:
      break;
  }
}

void ZUStockDetailViewController::showLandscapeView() {
  // Held sideways, the chart is as wide as the screen is long. A screen still upright (the interface
  // did not turn with the phone) gets the chart at the sideways size turned a quarter against the
  // phone's turn, so that it reads level to the person holding it and spans the screen.
  const CGRect screen = UIScreen::mainScreen().bounds();
  const bool upright = screen.size.height > screen.size.width;
  // On a 375 by 812 screen held upright the view is made 812 by 375, centred at (187.5, 406) and
  // turned by a quarter, so it covers exactly 375 by 812. Center and transform come after the
  // frame, because a view's frame is no longer a reliable way to size it once a transform is set.
  auto landscape = tavi::makeUI<ZUStockDetailLandscapeView>(
      upright ? CGRectMake(0, 0, screen.size.height, screen.size.width) : screen);
  if (upright) {
    const bool homeOnTheRight = UIDevice::currentDevice().orientation() == UIDeviceOrientation::LandscapeLeft;
    landscape->setCenter(CGPointMake(CGRectGetMidX(screen), CGRectGetMidY(screen)));
    landscape->setTransform(CGAffineTransformMakeRotation(homeOnTheRight ? std::numbers::pi / 2 : -std::numbers::pi / 2));
  }
  landscape->setBackgroundColor(UIColor::lightGrayColor());
  landscape->setStock(stock);
  landscape->setCandleMode(klineCandleMode);
  // Stored before the delay ends, so another landscape event meanwhile does not make a second
  // view.
  stockDetailLandscapeView = landscape;
  UIApplication::sharedApplication().setStatusBarHidden(true);
  statusBarHidden_ = true;
  std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
  std::weak_ptr<ZUStockDetailLandscapeView> weakView = landscape;
  // An animation of no duration 0.5 s later: the interface has turned by then.
  tavi::dispatchAfter(kLandscapeDelay, [weak, weakView] {
        auto self = weak.lock();
        auto view = weakView.lock();
        if (!self || !view) return;
        self->setNeedsStatusBarAppearanceUpdate();
        // The window, not the page's view, takes the chart, so it also covers the navigation bar.
        if (auto window = UIApplication::sharedApplication().keyWindow()) window->addSubview(view);
        view->renderRealtime(self->realtime);
        view->renderTrend(self->trendViewModel);
        view->renderTick(self->tickViewModel, self->realtimeViewModel);
        view->renderKline(self->klineViewModel);
      });
}

void ZUStockDetailViewController::removeLandscapeView() {
  std::weak_ptr<ZUStockDetailViewController> weak = sharedAs<ZUStockDetailViewController>();
  auto landscape = stockDetailLandscapeView;
  // The block owns the view until it is removed. The delay equals the one for showing, so a phone
  // turned back at once has its view added first and then removed.
  tavi::dispatchAfter(kLandscapeDelay, [weak, landscape] {
        landscape->removeFromSuperview();
        auto self = weak.lock();
        // A second portrait event can queue this twice; the comparison keeps the later run from
        // dropping a newer view stored in between.
        if (self && self->stockDetailLandscapeView == landscape) self->stockDetailLandscapeView.reset();
      });
  UIApplication::sharedApplication().setStatusBarHidden(false);
  statusBarHidden_ = false;
  // klineViewModel may still hold the landscape period. klinePeroid is named directly because
  // periodInForce could answer with the landscape one until the delayed block resets the view.
  requestKLine(klinePeroid);
}
