// The client as a person starts it, in one process: the application delegate launches, the launch
// screen hands over to the sign-in screen, the demo user signs in against the local API server, the
// start-up chain reaches the local quote server, and the tab screen comes up.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_login_view_controller.h"
#include "api/api_test_support.h"
#include "app/shell/app_delegate.h"
#include "app/shell/zu_main_view_controller.h"
#include "app/shell/zu_manager_initialize_tool.h"
#include "app/zu_view_controller_factory.h"
#include "peers/quote/quote_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "quote/zu_q7_data_manager.h"

namespace {

constexpr const char* kAppKey = "e2e-app-key";
constexpr const char* kAppSecret = "e2e-app-secret";

tavi::PlistDictionary infoFor(const tavi::ApiPeer& api, const quotepeer::QuotePeer& quotes) {
  tavi::PlistDictionary info = api_testing::infoWithHosts(api.baseUrl());
  auto environment = [](const std::string& value) {
    return tavi::PlistValue(tavi::PlistDictionary{{"current", "test"}, {"test", value}});
  };
  info.set("Q7ServerHost", environment("127.0.0.1"));
  info.set("Q7ServerPort", environment(std::to_string(quotes.port())));
  info.set("Q7ServerAppKey", environment(kAppKey));
  info.set("Q7ServerAppSecret", environment(kAppSecret));
  return info;
}

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerApplicationClasses();
  }
  EndToEndTest() : quotes_({"", kAppSecret, kAppKey}) {
    tavi::resetUIState();
    EXPECT_TRUE(quotes_.start());
    bundle_ = std::make_unique<tavi::ScopedMainBundle>(infoFor(api_, quotes_));
    ZUProfileManager::manager().resetSessionForTesting();
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }
  ~EndToEndTest() override {
    tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
    ZUManagerInitializeTool::manager().setSteps({});
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    UIApplication::sharedApplication().setDelegate(nullptr);
    tavi::resetUIState();
  }

  std::shared_ptr<UIViewController> top() const {
    auto root = delegate_->window()->rootViewController();
    if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(root)) return navigation->topViewController();
    return root;
  }
  // Runs the main loop (answers come from the servers' threads) until `done` or 30 s of real time.
  static bool waitFor(const std::function<bool()>& done) { return tavi::RunLoop::main().runUntil(done, 30.0); }

  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  tavi::ApiPeer api_;
  quotepeer::QuotePeer quotes_;
  std::unique_ptr<tavi::ScopedMainBundle> bundle_;
  std::shared_ptr<AppDelegate> delegate_ = std::make_shared<AppDelegate>();
};

TEST_F(EndToEndTest, TheDemoUserSignsInAndReachesTheTabScreenWithQuotesConnected) {
  UIApplication::sharedApplication().setDelegate(delegate_);
  ASSERT_TRUE(delegate_->didFinishLaunchingWithOptions(UIApplication::sharedApplication(), nlohmann::ordered_json::object()));
  tavi::runPendingTasks();
  EXPECT_EQ(top()->className(), "ZULoadingADViewController");

  tavi::advanceClock(2.0);  // a version's first start signs out and hands over to sign-in
  auto login = std::dynamic_pointer_cast<ZULoginViewController>(top());
  ASSERT_NE(login, nullptr) << top()->className();
  tavi::typeText(login->phoneNumber.lock(), "13800138000");
  tavi::typeText(login->passwordNumber.lock(), "123456");
  tavi::tapButton(login->loginButton.lock());

  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<ZUMainViewController>(top()) != nullptr; }));
  EXPECT_TRUE(ZUProfileManager::manager().isUserLogin());
  EXPECT_EQ(ZUProfileManager::manager().nickName(), "塔维演示");
  ASSERT_TRUE(waitFor([] {
    auto session = ZUQ7DataManager::manager().q7Session();
    return session && session->sessionStatus() == kQ7StatusReady && session->isSignedIn();
  }))
      << "the start-up chain signed the quote session in";

  auto tabs = std::dynamic_pointer_cast<ZUMainViewController>(top());
  tabs->setSelectedIndex(2);
  tavi::advanceClock(1.0);
  ASSERT_TRUE(UIViewRenderer::writePNG(*delegate_->window(), "signed_in_market_tab.png", 2));  // for a person to look at
}

}  // namespace
