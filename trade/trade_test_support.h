// The trade tests' world: a window on the manual clock, the quote peer's demo market behind the
// shared quote data manager, the API peer's trading desk with the sample desk for the signed-in
// demo user (simulated account S10086 in use), the trade screens registered, and renders of view
// trees to PNG (written beside the test program).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "account/profile/zu_profile_manager.h"
#include "api/api_test_support.h"
#include "api/zu_request_manager.h"
#include "app/app_test_support.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_view_controller_factory.h"
#include "peers/api/api_peer.h"
#include "peers/api/trade_desk_seed.h"
#include "peers/demo/market_model.h"
#include "peers/quote/quote_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/date.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/alert.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"
#include "quote/zu_q7_data_manager.h"
#include "quote/local_quote_session_test_support.h"
#include "quote/zu_q7_hooks.h"
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"
#include "trade/trade_screens.h"

namespace trade_test {

using Json = nlohmann::ordered_json;

inline constexpr const char* kToken = "at-test";

// The four keys every trade call of the simulated account carries after the screen's own.
inline Json simulatedKeys(Json own = Json::object()) {
  own["access_token"] = kToken;
  own["busin_account"] = "S10086";
  own["password"] = "470258";
  own["company_id"] = "9999";
  return own;
}

// Today's prices of a stock (key "600000.XSHG") in the shipped demo world's market, which the quote
// peer serves and the desk values holdings and judges orders by. Tests that show a price read it
// here: what they check is that the screens carry the market's price, not one day the world's seed
// happens to make.
struct MarketDay {
  double last = 0, limitUp = 0, limitDown = 0;
};
inline MarketDay marketDay(const std::string& key) {
  const auto& market = demo::MarketModel::shipped();
  const demo::Security* security = market.world().security(key);
  const demo::Quote* quote = security ? market.quote(*security) : nullptr;
  if (!quote) {
    ADD_FAILURE() << "the shipped world has no quote of " << key;
    return {};
  }
  return {static_cast<double>(quote->price) / 1000, static_cast<double>(quote->limitUp) / 1000,
          static_cast<double>(quote->limitDown) / 1000};
}
// As the screens write money and prices: two decimals.
inline std::string twoDecimals(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Stands in for the stock detail screen: the trade pages reach it through the stock subsystem's
// route, and it records the stock it was given.
class RecordingStockDetail : public ZUBaseViewController, public ZUStockDetailScreen {
 public:
  static inline std::vector<std::string> opened;
  void setStock(std::shared_ptr<VTStock> stock) override { opened.push_back(stock ? stock->stockCode : ""); }
  void setIsFromSearch(bool) override {}
};

inline std::shared_ptr<VTStock> stock(const std::string& code, const std::string& codeType, const std::string& name = "") {
  auto s = std::make_shared<VTStock>();
  s->stockCode = code;
  s->setCodeType(codeType);
  s->stockName = name;
  return s;
}

class TradeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<tavi::testing_support::AppFixture>();
    CGGraphicsInstallBackend();
    // The tests read what went over the wire; the peers keep nothing unless asked.
    apiPeer_.setRecording(true);
    ASSERT_TRUE(quote_.start(api_testing::infoWithHosts(apiPeer_.baseUrl())));
    ZURequestManager::manager().resetSessionForTesting();

    auto& profile = ZUProfileManager::manager();
    profile.resetSessionForTesting();
    profile.setAccessToken(kToken);
    profile.setUserToken("ut-test");
    profile.setUserId("10086");
    profile.setAuthID("auth-test");
    profile.setSimulatorAccount("S10086");
    profile.setSimulatorCompanyId("9999");
    profile.setCurrentAccountType(0);

    today_ = std::stoi(tavi::formatDate(tavi::Clock::current().now(), "yyyyMMdd"));
    // The sample desk: the rows these tests pin are its own, whatever the world gives its users.
    apiPeer_.useTradeDesk(kToken, today_, tavi::sampleTradeDeskSeed("S10086"));

    tavi::registerToolkitClasses();
    registerTradeScreens();
    tavi::registerClass<RecordingStockDetail>(kZUStockDetailClass, "ZUBaseViewController");
    registerPlaceholderScreens();
    RecordingStockDetail::opened.clear();

    ASSERT_TRUE(quote_.signIn());
  }

  void TearDown() override {
    window()->setRootViewController(nullptr);
    navigation_.reset();
    ZUQ7StockRealtimeRegisterPollingManager::manager().stopPolling();
    quote_.stop();
    app_.reset();
  }

  std::shared_ptr<UIWindow> window() const { return app_->window(); }
  // Lets the window go with all it shows, as a test's end does, and opens a fresh one: a screen
  // shown goes with it unless something else still holds it.
  virtual void freshWindow() {
    window()->setRootViewController(nullptr);
    navigation_.reset();
    app_.reset();
    app_ = std::make_unique<tavi::testing_support::AppFixture>();
  }
  static bool runUntil(const std::function<bool()>& pred, double seconds = 30) {
    return tavi::RunLoop::main().runUntil(pred, seconds);
  }
  // Lets loopback answers of what the clock released arrive.
  static void settle(double seconds = 0.05) { tavi::RunLoop::main().runFor(seconds); }

  // `root` at the root of a navigation stack in the window, 375 × 667.
  std::shared_ptr<UINavigationController> show(const std::shared_ptr<UIViewController>& root) {
    navigation_ = tavi::makeUI<UINavigationController>(root);
    window()->setRootViewController(navigation_);
    navigation_->view()->setFrame(window()->bounds());
    navigation_->view()->layoutIfNeeded();
    tavi::runPendingTasks();
    return navigation_;
  }

  // Bodies of the function's requests so far, oldest first.
  std::vector<Json> bodies(const std::string& function, const std::string& node = "trade") const {
    std::vector<Json> out;
    for (const auto& r : apiPeer_.requestsFor(node, function)) out.push_back(r.json());
    return out;
  }
  // The newest body of the function's requests; with none, a failure of the test (not of the
  // whole run) and a null body. Single bodies are read with bodies(...).at(i) for the same reason.
  Json lastBody(const std::string& function, const std::string& node = "trade") const {
    const auto all = bodies(function, node);
    if (all.empty()) {
      ADD_FAILURE() << "no " << node << "/" << function << " request was recorded";
      return Json();
    }
    return all.back();
  }
  size_t count(const std::string& function, const std::string& node = "trade") const {
    return apiPeer_.requestsFor(node, function).size();
  }
  bool waitForCount(const std::string& function, size_t n, const std::string& node = "trade") {
    return runUntil([&] { return count(function, node) >= n; }) && (settle(), count(function, node) == n);
  }

  // Another page's call learns that the account was signed in on another phone: the request layer
  // signs the user out there and then, and the screens stay until the sign-in screen would come.
  void signedInElsewhere() {
    apiPeer_.script("trade", "func_stock_qry", tavi::ApiScript::signedInElsewhere());
    ZURequestManager::manager().requestNodeTradeWithFunctionName("func_stock_qry", nullptr, nullptr, nullptr);
    ASSERT_TRUE(runUntil([] { return !ZUProfileManager::manager().accessToken(); }));
    apiPeer_.clearScripts();
  }
  // Where a finger lands on `view`: its centre in the window's coordinates.
  CGPoint centreOf(const UIView& view) const {
    const CGRect frame = view.convertRectToView(view.bounds(), window().get());
    return CGPointMake(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
  }

  // The text of the toast now shown over the window (not fading out), or "".
  std::string toast() const {
    auto shown = app_->hudShown();
    return shown ? shown->first : "";
  }

  // The alert on top: its title, message and buttons; empty when none shows.
  static std::string topAlertMessage() {
    auto alert = tavi::topAlert();
    return alert && alert->alertMessage() ? *alert->alertMessage() : "";
  }

  // Renders the tree at scale 2 and writes it as `png`.
  static void render(UIView& view, const std::string& png) {
    view.layoutIfNeeded();
    CGBitmapContext context(view.bounds().size, 2);
    UIViewRenderer::renderInContext(view, context);
    context.writePNG(tavi::testOutputPath(png));
  }

  tavi::ApiPeer& apiPeer() { return apiPeer_; }
  quotepeer::QuotePeer& quotePeer() { return quote_.peer(); }
  int today() const { return today_; }
  std::shared_ptr<UINavigationController> navigation_;

 private:
  tavi::ScopedTemporaryHome home_;
  std::unique_ptr<tavi::testing_support::AppFixture> app_;
  quote_test::LocalQuoteSession quote_;
  tavi::ApiPeer apiPeer_;
  int today_ = 0;
};

}  // namespace trade_test
