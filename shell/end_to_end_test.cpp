// The client as a person starts it, in one process: the application delegate launches, the launch
// screen hands over to the sign-in screen, the demo user signs in against the local API server, the
// start-up chain reaches the local quote server, and the tab screen comes up.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_login_view_controller.h"
#include "account/zu_my_setting_view_controller.h"
#include "account/zu_qr_code_view.h"
#include "app/zu_screen_routes.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_view_controller_factory.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "friends/friends_routes.h"
#include "friends/qr_code_view_controller.h"
#include "peers/demo/market_model.h"
#include "platform/foundation/files.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/image_picker.h"
#include "platform/services/notifications.h"
#include "platform/services/photo_library.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "quote/zu_q7_data_manager.h"
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"
#include "shell/app_delegate.h"
#include "shell/shell_test_support.h"
#include "shell/zu_main_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"

namespace {

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerApplicationClasses();
  }
  EndToEndTest() {
    tavi::resetUIState();
    EXPECT_TRUE(servers_.started);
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

  std::shared_ptr<UIViewController> top() const { return shell_testing::topScreen(*delegate_->window()); }
  // Runs the main loop (answers come from the servers' threads) until `done` or 30 s of real time.
  static bool waitFor(const std::function<bool()>& done) { return tavi::RunLoop::main().runUntil(done, 30.0); }

  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  shell_testing::LocalServers servers_;
  std::shared_ptr<AppDelegate> delegate_;

  // Launches with `options` and lets the launch screen hand over (2 s).
  void launch(const nlohmann::ordered_json& options) {
    delegate_ = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication().setDelegate(delegate_);
    ASSERT_TRUE(delegate_->didFinishLaunchingWithOptions(UIApplication::sharedApplication(), options));
    tavi::runPendingTasks();
    EXPECT_EQ(top()->className(), "ZULoadingADViewController");
    tavi::advanceClock(2.0);
  }
  bool signInOnScreen() {
    EXPECT_EQ(top()->className(), "ZULoginViewController");
    return shell_testing::signInDemoUser(*delegate_->window());
  }
};

TEST_F(EndToEndTest, TheDemoUserSignsInAndReachesTheTabScreenWithQuotesConnected) {
  launch(nlohmann::ordered_json::object());  // a version's first start signs out and hands over to sign-in
  ASSERT_TRUE(signInOnScreen());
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
  tabs->setSelectedIndex(4);
  tavi::advanceClock(1.0);
  ASSERT_TRUE(UIViewRenderer::writePNG(*delegate_->window(), "signed_in_me_tab.png", 2));
}

TEST_F(EndToEndTest, TheOwnQrCardShowsACodeThatTheScannerReadsBackToTheSignedInUser) {
  launch(nlohmann::ordered_json::object());
  ASSERT_TRUE(signInOnScreen());
  auto tabs = std::dynamic_pointer_cast<ZUMainViewController>(top());
  tabs->setSelectedIndex(4);
  tavi::advanceClock(1.0);
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  auto me = std::dynamic_pointer_cast<ZUMySettingViewController>(navigation->topViewController());
  ASSERT_TRUE(me);
  auto table = me->tableView.lock();
  auto header = std::dynamic_pointer_cast<ZUMySettingTableViewCell>(
      table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(header);
  EXPECT_TRUE(tavi::tapView(header->QRCodeButton.lock()));
  auto card = me->QRCodeView();
  auto code = card->codeView.lock();
  ASSERT_TRUE(waitFor([&] { return code->image() && !code->image()->isPlaceholder() && code->image()->bitmap(); }))
      << "the card's code arrived from the server";
  ASSERT_TRUE(UIViewRenderer::writePNG(*delegate_->window(), "signed_in_qr_card.png", 2));  // for a person to look at

  // The card's picture, saved to the album, is read by the scanner as the signed-in user's code.
  const std::string album = std::filesystem::path(home_.path()) / "album";
  std::filesystem::create_directories(album);
  ASSERT_TRUE(CGImage::fromBitmap(*code->image()->bitmap()).writePNG(album + "/code.png"));
  EXPECT_TRUE(tavi::tapView(card));
  PickerSettings::setFolder(album);
  PhotoLibrarySettings::set(PHAuthorizationStatus::Authorized);
  std::vector<std::string> handed;
  auto made = ZUScreenWithClass<ZUQRCodeScanner>(kQRCodeViewControllerClass, [&](ZUQRCodeScanner& s) {
    s.scanQRAtDelegateController(nullptr, [&](const std::string& text) { handed.push_back(text); });
  });
  auto scanner = std::dynamic_pointer_cast<QRCodeViewController>(made);
  ASSERT_TRUE(scanner);
  navigation->presentViewController(tavi::makeUI<UINavigationController>(scanner), false);
  tavi::advanceClock(1.0);
  EXPECT_TRUE(tavi::tapView(scanner->albumButton));
  tavi::advanceClock(1.0);
  auto picker = std::dynamic_pointer_cast<UIImagePickerController>(scanner->navigationController()->presentedViewController());
  ASSERT_TRUE(picker);
  ASSERT_TRUE(picker->pickImageAtIndex(0));
  tavi::advanceClock(1.0);
  EXPECT_EQ(handed, std::vector<std::string>{ZUProfileManager::manager().userId().value_or("?")});
  EXPECT_EQ(handed, std::vector<std::string>{"10086"});
  PickerSettings::resetForTesting();
  PhotoLibrarySettings::resetForTesting();
}

TEST_F(EndToEndTest, TheTradeTabShowsTheDemoUsersSimulatedHoldingsFromTheDesk) {
  // The servers answer from the shipped world: the demo user's desk there is what the tab lists,
  // at the price the quote server gives its first position today.
  const demo::World& world = demo::World::shipped();
  const demo::User* user = world.user(tavi::ApiPeer::kDemoUserId);
  ASSERT_TRUE(user && user->desk && !user->desk->positions.empty()) << "the shipped world gives the demo user a desk";
  const demo::Security* held = world.security(user->desk->positions[0].stock);
  ASSERT_NE(held, nullptr);
  const demo::Quote* quote = demo::MarketModel::shipped().quote(*held);
  ASSERT_NE(quote, nullptr);
  char price[32];
  std::snprintf(price, sizeof price, "%.2f", static_cast<double>(quote->price) / 1000);

  launch(nlohmann::ordered_json::object());
  ASSERT_TRUE(signInOnScreen());
  auto tabs = std::dynamic_pointer_cast<ZUMainViewController>(top());
  ASSERT_NE(tabs, nullptr);
  tabs->setSelectedIndex(3);
  tavi::advanceClock(1.0);
  // The account handed over at sign-in is the one the home asks about, and its holdings show.
  auto shown = [&](const std::string& text) {
    auto view = tavi::findViewWithText(delegate_->window(), text);
    return view && tavi::isVisibleOnScreen(*view);
  };
  ASSERT_TRUE(waitFor([&] {
    tavi::runPendingTasks();
    return shown(held->name);
  })) << tavi::dumpViewTree(delegate_->window());
  EXPECT_TRUE(shown(price)) << price << "\n" << tavi::dumpViewTree(delegate_->window());
  const nlohmann::ordered_json asked = servers_.api.lastBody("trade", "func_stock_qry");
  EXPECT_EQ(asked.value("busin_account", ""), user->desk->account) << asked.dump();
  ASSERT_TRUE(UIViewRenderer::writePNG(*delegate_->window(), "signed_in_trade_tab.png", 2));
}

TEST_F(EndToEndTest, AfterASignOutTheNextSignInReachesTheTabScreenAgain) {
  launch(nlohmann::ordered_json::object());
  ASSERT_TRUE(signInOnScreen());
  tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
  ZUProfileManager::manager().userLogout();
  ZUViewControllerFactory::factory().showLoginViewControllerAfterSignOut();
  tavi::advanceClock(1.0);  // the cross-dissolve to the sign-in screen
  ASSERT_TRUE(signInOnScreen());
}

// The background price polling serves the signed-in user's screens: any sign-out stops it (and
// forgets the subscriptions), and the next sign-in's start-up chain starts it again.
TEST_F(EndToEndTest, SignOutStopsThePricePollingAndTheNextSignInStartsItAgain) {
  struct Screen : Q7StockRealtimeSubscriber {};
  auto& poller = ZUQ7StockRealtimeRegisterPollingManager::manager();
  launch(nlohmann::ordered_json::object());
  ASSERT_TRUE(signInOnScreen());
  tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
  Screen screen;
  poller.registerStocks({ZUQ7StockRealtimeRegisterPollingManager::stockWithCode("600000", "XSHG.ESA")}, screen);
  poller.pollingOn(screen);
  ASSERT_TRUE(poller.timer()) << "signed in, the polling runs";

  ZUProfileManager::manager().userLogout();
  EXPECT_FALSE(poller.timer()) << "no more rounds after the sign-out";
  EXPECT_TRUE(poller.registerDictionary().empty());

  ZUViewControllerFactory::factory().showLoginViewControllerAfterSignOut();
  tavi::advanceClock(1.0);
  ASSERT_TRUE(signInOnScreen());
  EXPECT_TRUE(poller.timer()) << "the start-up chain after the sign-in starts it again";
}

TEST_F(EndToEndTest, ASignedInStartFromATappedChatNotificationOpensTheChatOnTheFriendsTab) {
  launch(nlohmann::ordered_json::object());
  ASSERT_TRUE(signInOnScreen());
  auto group = std::make_shared<ZUGroupModel>();
  group->groupId = "g7";
  group->groupName = "长线群";
  ZUCoreDataIMManager::manager().insertGroup(group);
  tavi::advanceClock(ZUManagerInitializeTool::kRunBound);

  // The next start of the process, brought in by a tap on a chat notification.
  ZUViewControllerFactory::factory().setMainViewController(nullptr);
  const nlohmann::ordered_json payload = {{"zc", {{"cType", "GRP"}, {"tId", "g7"}}}};
  launch({{AppDelegate::kLaunchOptionsRemoteNotificationKey, payload}});
  tavi::NotificationService::shared().tapRemoteNotification(payload);
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<ZUMainViewController>(top()) != nullptr; }))
      << "signed in: the launch screen hands over to the tabs";
  auto tabs = std::dynamic_pointer_cast<ZUMainViewController>(top());
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[1]);
  auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(stack->topViewController());
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->title(), "长线群");
}

}  // namespace
