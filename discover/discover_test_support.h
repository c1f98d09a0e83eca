// The discover tests' world: a window on the manual clock, the quote peer's demo market behind the
// shared quote data manager, the operator API peer answering from the demo world's discover content
// with the demo user 10086 signed in, stand-ins that record what the screens opened through other
// subsystems' routes, and renders of view trees to PNG (written beside the test program).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "account/profile/zu_profile_manager.h"
#include "api/api_test_support.h"
#include "app/app_test_support.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_view_controller_factory.h"
#include "discover/discover_routes.h"
#include "discover/discover_screens.h"
#include "discover/zu_banner_view.h"
#include "friends/friends_routes.h"
#include "peers/api/api_peer.h"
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
#include "platform/ui/progress_overlay.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"
#include "quote/q7_functions.h"
#include "quote/zu_q7_data_manager.h"
#include "quote/local_quote_session_test_support.h"
#include "quote/zu_q7_hooks.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"

namespace discover_test {

using Json = nlohmann::ordered_json;


// What a stand-in screen was told, as "<class>: <what>=<value>" lines, in order.
inline std::vector<std::string>& opened() {
  static std::vector<std::string> lines;
  return lines;
}

class StandInStockDetail : public ZUBaseViewController, public ZUStockDetailScreen {
 public:
  void setStock(std::shared_ptr<VTStock> stock) override {
    opened().push_back("stock: " + stock->stockCode + "/" + stock->codeType());
  }
  void setIsFromSearch(bool) override {}
};

class StandInUserPage : public ZUBaseViewController, public ZUUserPageScreen {
 public:
  void setUserId(long long userId) override { opened().push_back("user: " + std::to_string(userId)); }
  void setFrom(long long from) override { opened().push_back("from: " + std::to_string(from)); }
};

class StandInChannel : public ZUBaseViewController, public ZUChannelScreen {
 public:
  void setChannel_id(const std::string& channelId) override { opened().push_back("channel: " + channelId); }
  void setIsPushMessage(bool) override {}
};

class StandInInquiry : public ZUBaseViewController, public ZUCheckInquireScreen {
 public:
  void setTrackId(std::string trackId) override { opened().push_back("track: " + trackId); }
  void setOtherUserId(std::string userId) override { opened().push_back("asker: " + userId); }
};

template <int N>
class StandIn : public ZUBaseViewController {};

class DiscoverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
    app_ = std::make_unique<tavi::testing_support::AppFixture>();
    CGGraphicsInstallBackend();
    opened().clear();
    ZUBannerItem::seedColours(7);
    apiPeer_.setRecording(true);
    ASSERT_TRUE(quote_.start(api_testing::infoWithHosts(apiPeer_.baseUrl())));

    auto& profile = ZUProfileManager::manager();
    profile.resetSessionForTesting();
    profile.setAccessToken("at-test");
    profile.setUserToken("ut-test");
    profile.setUserId("10086");
    profile.setAuthID("auth-test");
    apiPeer_.acceptAccessToken(10086, "at-test");

    tavi::registerToolkitClasses();
    tavi::registerClass<ZUBaseViewController>("ZUBaseViewController", "UIViewController");
    tavi::registerClass<ZUBaseWebViewController>("ZUBaseWebViewController", "ZUBaseViewController");
    registerDiscoverScreens();
    useScreen<StandInStockDetail>(kZUStockDetailClass);
    useScreen<StandInUserPage>(kZUMyTradeDynamicClass);
    useScreen<StandInChannel>(kZUConsultationDetailsClass);
    useScreen<StandInInquiry>(kZUCheckInquireClass);
    useScreen<StandIn<1>>(kZUDayIncomeRankClass);
    useScreen<StandIn<2>>(kZUConsultationClass);
    useOwnScreens();

    ASSERT_TRUE(quote_.signIn());
  }

  void TearDown() override {
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    tabs_.reset();
    navigation_.reset();
    quote_.stop();
    app_.reset();
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
    while (!screensInUse_.empty()) screensInUse_.pop_back();
  }

  // The screens a test uses itself where the fixture puts stand-ins: useScreen<T>(name) for each.
  virtual void useOwnScreens() {}
  // T made by name under `name` for this test only, over what another test or the app registered.
  template <class T>
  void useScreen(const char* name) {
    screensInUse_.push_back(tavi::overrideClass<T>(name, "ZUBaseViewController"));
  }

  std::shared_ptr<UIWindow> window() const { return app_->window(); }
  static bool runUntil(const std::function<bool()>& pred, double seconds = 30) {
    return tavi::RunLoop::main().runUntil(pred, seconds);
  }

  // `screen` at the root of a navigation stack in the window, appeared.
  template <class T>
  std::shared_ptr<T> show(std::shared_ptr<T> screen) {
    navigation_ = tavi::makeUI<UINavigationController>();
    navigation_->setViewControllers({screen}, false);
    window()->setRootViewController(navigation_);
    tavi::runPendingTasks();
    return screen;
  }
  // The same inside a tab screen the screen factory pushes on (its selected tab).
  template <class T>
  std::shared_ptr<T> showInTab(std::shared_ptr<T> screen) {
    navigation_ = tavi::makeUI<UINavigationController>();
    navigation_->setViewControllers({screen}, false);
    tabs_ = tavi::makeUI<UITabBarController>();
    tabs_->setViewControllers({navigation_});
    ZUViewControllerFactory::factory().setMainViewController(tabs_);
    window()->setRootViewController(tabs_);
    tavi::runPendingTasks();
    return screen;
  }
  // Back to the stack's first screen, at once.
  void backToRoot() {
    if (navigation_) navigation_->popToRootViewControllerAnimated(false);
    tavi::RunLoop::main().runFor(0.5);
  }
  std::shared_ptr<UIViewController> top() const { return navigation_ ? navigation_->topViewController() : nullptr; }

  // Requests of a user-node function the API peer received since the last clear.
  size_t sent(const std::string& function) const { return apiPeer_.requestsFor("user", function).size(); }
  Json lastBody(const std::string& function) const { return apiPeer_.lastBody("user", function); }
  // Waits until the peer has received `count` requests of `function`, and the answers have arrived.
  bool waitForRequests(const std::string& function, size_t count) {
    const bool got = runUntil([&] { return sent(function) >= count; });
    tavi::RunLoop::main().runFor(0.5);
    return got;
  }
  // The stocks ("code/type") of each snapshot-list request, oldest first.
  std::vector<std::vector<std::string>> realtimeLists() const { return quote_.realtimeLists(); }

  // The newest text HUD over the window (or over `extra`), "" when none shows.
  std::string hudText(const std::shared_ptr<UIView>& extra = nullptr) const {
    std::string text;
    for (const auto& root : {std::static_pointer_cast<UIView>(window()), extra}) {
      if (!root) continue;
      for (const auto& v : root->subviews()) {
        auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(v);
        if (overlay && !overlay->isFinished() && !overlay->isHidden() && !overlay->detailsText().empty()) {
          text = overlay->detailsText();
        }
      }
    }
    return text;
  }

  // Every message shown anywhere in the window now (tavi::testing_support::AppFixture::messagesShown).
  std::vector<std::string> messagesShown() const { return app_->messagesShown(); }

  // Renders the tree at scale 2 and writes it as `png`.
  static void render(UIView& view, const std::string& png) {
    view.layoutIfNeeded();
    CGBitmapContext context(view.bounds().size, 2);
    UIViewRenderer::renderInContext(view, context);
    context.writePNG(tavi::testOutputPath(png));
  }

  tavi::ApiPeer& apiPeer() { return apiPeer_; }
  quotepeer::QuotePeer& quotePeer() { return quote_.peer(); }

 private:
  tavi::ScopedTemporaryHome home_;
  std::unique_ptr<tavi::testing_support::AppFixture> app_;
  // Ended last first, so each name gets back what it had before the test.
  std::vector<std::unique_ptr<tavi::ClassRegistry::ScopedOverride>> screensInUse_;
  quote_test::LocalQuoteSession quote_;
  tavi::ApiPeer apiPeer_;
  std::shared_ptr<UINavigationController> navigation_;
  std::shared_ptr<UITabBarController> tabs_;
};

}  // namespace discover_test
