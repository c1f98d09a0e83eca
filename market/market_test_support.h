// The market tests' world: a window on the manual clock, the quote peer's demo market behind the
// shared quote data manager, the operator API peer with a signed-in user, the user's favourites
// store, and renders of view trees to PNG (written beside the test program).
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "account/profile/zu_profile_manager.h"
#include "api/api_test_support.h"
#include "app/app_test_support.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_core_data_busi_manager.h"
#include "peers/api/api_peer.h"
#include "peers/demo/demo_world.h"
#include "peers/quote/quote_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "quote/q7_functions.h"
#include "quote/zu_q7_data_manager.h"
#include "quote/local_quote_session_test_support.h"
#include "quote/zu_q7_hooks.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"

namespace market_test {

using Json = nlohmann::ordered_json;


// Stands in for the stock detail screen under its class name: the market reaches it through the
// stock subsystem's route, as it reaches the real one in the application. It passes what the route
// sets to the fixture that records.
class RecordingStockDetail : public ZUBaseViewController, public ZUStockDetailScreen {
 public:
  static inline std::function<void(const std::shared_ptr<VTStock>&)> stockSet;
  static inline std::function<void(bool)> fromSearchSet;
  void setStock(std::shared_ptr<VTStock> stock) override {
    if (stockSet) stockSet(stock);
  }
  void setIsFromSearch(bool isFromSearch) override {
    if (fromSearchSet) fromSearchSet(isFromSearch);
  }
};
// How many securities of the demo world the quote peer answers from pass `keep`.
template <typename Keep>
size_t demoWorldCount(Keep keep) {
  size_t count = 0;
  for (const auto& s : demo::World::shipped().securities) count += keep(s) ? 1 : 0;
  return count;
}

class MarketFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<tavi::testing_support::AppFixture>();
    CGGraphicsInstallBackend();
    apiPeer_.setRecording(true);
    ASSERT_TRUE(quote_.start(api_testing::infoWithHosts(apiPeer_.baseUrl())));

    auto& profile = ZUProfileManager::manager();
    profile.resetSessionForTesting();
    // Signed in as the demo user: the API peer acts for no one without a token it knows.
    apiPeer_.acceptAccessToken(10086, "at-test");
    profile.setAccessToken("at-test");
    profile.setUserToken("ut-test");
    profile.setUserId("10086");
    profile.setAuthID("auth-test");
    ZUCoreDataBusiManager::manager().initializeWithStoreFileName("10086");

    tavi::registerToolkitClasses();
    tavi::registerClass<ZUBaseViewController>("ZUBaseViewController", "UIViewController");
    tavi::registerClass<RecordingStockDetail>(kZUStockDetailClass, "ZUBaseViewController");
    ASSERT_TRUE(quote_.signIn());
  }

  void TearDown() override {
    RecordingStockDetail::stockSet = nullptr;
    RecordingStockDetail::fromSearchSet = nullptr;
    quote_.stop();
    ZUCoreDataBusiManager::manager().initializeWithStoreFileName("");
    app_.reset();
  }

  std::shared_ptr<UIWindow> window() const { return app_->window(); }
  // Every message shown anywhere in the window now (tavi::testing_support::AppFixture::messagesShown).
  std::vector<std::string> messagesShown() const { return app_->messagesShown(); }
  static bool runUntil(const std::function<bool()>& pred, double seconds = 30) {
    return tavi::RunLoop::main().runUntil(pred, seconds);
  }
  // Snapshot requests (single and list) the quote peer received.
  size_t quoteRequests() const {
    size_t n = 0;
    for (const auto& r : quote_.peer().requests()) n += r.function == Q7FunctionRealtime;
    return n;
  }
  // A ranking request as the quote peer received it.
  struct Ranking {
    std::vector<std::string> types;  // the type codes asked, or the sector's code and code type
    int64_t start = 0, count = 0, column = 0, order = 0, marker = 0;
    bool operator==(const Ranking&) const = default;
  };
  // Ranking requests (function 5001, or 8001 for a sector's members) since the last clear, oldest first.
  std::vector<Ranking> rankings(int function = Q7FunctionSort) const {
    std::vector<Ranking> out;
    for (const auto& r : quote_.peer().requests()) {
      if (r.function != function) continue;
      Ranking k;
      if (function == Q7FunctionBlockSort) {
        k.types = {r.body.text(48), r.body.text(167)};
      } else {
        for (const auto& type : r.body.records(20071)) k.types.push_back(type.text(167));
      }
      k.start = r.body.integer(50002);
      k.count = r.body.integer(20047);
      k.column = r.body.integer(20068);
      k.order = r.body.integer(102);
      k.marker = r.body.integer(20100);
      out.push_back(k);
    }
    return out;
  }
  // The stocks ("code/type") of each snapshot-list request, oldest first.
  std::vector<std::vector<std::string>> realtimeLists() const { return quote_.realtimeLists(); }
  // The stocks and from-search flags of detail screens opened from here on are recorded in `opened`
  // and `fromSearchFlags`.
  void recordStockDetails() {
    RecordingStockDetail::stockSet = [this](const std::shared_ptr<VTStock>& stock) { opened.push_back(stock); };
    RecordingStockDetail::fromSearchSet = [this](bool fromSearch) { fromSearchFlags.push_back(fromSearch); };
  }
  std::vector<std::shared_ptr<VTStock>> opened;
  std::vector<bool> fromSearchFlags;

  tavi::ApiPeer& apiPeer() { return apiPeer_; }
  quotepeer::QuotePeer& quotePeer() { return quote_.peer(); }

  static void storeFavourites(const std::vector<std::pair<std::string, std::string>>& stocks) {
    for (const auto& [code, type] : stocks) {
      VTStock stock;
      stock.stockCode = code;
      stock.setCodeType(type);
      ZUCoreDataBusiManager::manager().insertStock(stock);
    }
  }
  static size_t favouriteCountInStore() { return ZUCoreDataBusiManager::manager().findAllFavStocks().size(); }

  // Renders the tree at scale 2 and writes it as `png`.
  static void render(UIView& view, const std::string& png) {
    view.layoutIfNeeded();
    CGBitmapContext context(view.bounds().size, 2);
    UIViewRenderer::renderInContext(view, context);
    context.writePNG(tavi::testOutputPath(png));
  }

 private:
  tavi::ScopedTemporaryHome home_;
  std::unique_ptr<tavi::testing_support::AppFixture> app_;
  quote_test::LocalQuoteSession quote_;
  tavi::ApiPeer apiPeer_;
};

// The market tab as its pages see it: it records what they pass up (a stock by its code, an entry,
// a text, or nothing).
class RecordingTab : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  struct Passed {
    std::string tag;
    std::shared_ptr<UIViewController> from;
    std::string stock;
    Json entry;
    std::string text;
    bool empty = false;
  };
  void passParamFromViewController(const std::any& value, const std::shared_ptr<UIViewController>& from,
                                   const std::string& tag) override {
    Passed p;
    p.tag = tag;
    p.from = from;
    if (auto stock = std::any_cast<std::shared_ptr<VTStock>>(&value)) p.stock = (*stock)->stockCode;
    if (auto entry = std::any_cast<Json>(&value)) p.entry = *entry;
    if (auto text = std::any_cast<std::string>(&value)) p.text = *text;
    p.empty = !value.has_value();
    passed.push_back(p);
  }
  std::vector<Passed> passed;
};

// `page` as the one page of `tab`, the tab at the root of the window's navigation stack, the two
// 375 x 603; answers the navigation stack.
inline std::shared_ptr<UINavigationController> showInTab(UIWindow& window, const std::shared_ptr<RecordingTab>& tab,
                                                         const std::shared_ptr<UIViewController>& page) {
  tab->addChildViewController(page);
  auto navigation = tavi::makeUI<UINavigationController>(tab);
  window.setRootViewController(navigation);
  tab->view()->setFrame(CGRectMake(0, 0, 375, 603));
  page->view()->setFrame(tab->view()->bounds());
  tab->view()->addSubview(page->view());
  return navigation;
}

}  // namespace market_test
