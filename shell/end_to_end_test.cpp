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
#include "account/zu_modify_password_view_controller.h"
#include "api/api_test_support.h"
#include "api/zu_https_request_manager.h"
#include "account/zu_qr_code_view.h"
#include "app/zu_screen_routes.h"
#include "app/zu_text_field.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_view_controller_factory.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "friends/friends_routes.h"
#include "friends/qr_code_view_controller.h"
#include "peers/demo/market_model.h"
#include "platform/foundation/files.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/image_picker.h"
#include "platform/services/notifications.h"
#include "platform/services/photo_library.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "quote/zu_q7_data_manager.h"
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"
#include "shell/app_delegate.h"
#include "shell/shell_test_support.h"
#include "shell/zu_main_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"
#include "trade/zu_trade_login_view_controller.h"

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
  ASSERT_TRUE(UIViewRenderer::writePNG(*delegate_->window(), tavi::testOutputPath("signed_in_market_tab.png"), 2));  // for a person to look at
  tabs->setSelectedIndex(4);
  tavi::advanceClock(1.0);
  ASSERT_TRUE(UIViewRenderer::writePNG(*delegate_->window(), tavi::testOutputPath("signed_in_me_tab.png"), 2));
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
  ASSERT_TRUE(UIViewRenderer::writePNG(*delegate_->window(), tavi::testOutputPath("signed_in_qr_card.png"), 2));  // for a person to look at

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
  ASSERT_TRUE(UIViewRenderer::writePNG(*delegate_->window(), tavi::testOutputPath("signed_in_trade_tab.png"), 2));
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

// The brokerage account's trade password is changed as a person changes it, on the desk the servers
// keep: signed in to the brokerage account, 修改交易密码 beside 银证转账 opens the password screen; a
// wrong current password gets the desk's refusal; the right one changes it, and from then on the
// account's calls and a fresh brokerage sign-in take the new password and refuse the old.
TEST_F(EndToEndTest, TheTradePasswordChangedOnItsScreenIsTheOneTheDeskTakesFromThenOn) {
  launch(nlohmann::ordered_json::object());
  ASSERT_TRUE(signInOnScreen());
  auto win = delegate_->window();
  auto shown = [&](const std::string& text) {
    auto view = tavi::findViewWithText(win, text);
    return view && tavi::isVisibleOnScreen(*view) ? view : nullptr;
  };
  // A tap where a person's finger lands on the shown text, once it shows.
  auto tapText = [&](const std::string& text) {
    if (!waitFor([&] {
          tavi::runPendingTasks();
          return shown(text) != nullptr;
        })) {
      ADD_FAILURE() << "\"" << text << "\" never shows\n" << tavi::dumpViewTree(win);
      return false;
    }
    // The finger lands on the text or on the control that holds it.
    auto view = shown(text);
    const CGRect frame = view->convertRectToView(view->bounds(), nullptr);
    auto hit = tavi::tapPoint(win, CGPointMake(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2));
    tavi::advanceClock(1.0);  // the push or the dismissal under way
    return hit && (hit == view || view->isDescendantOfView(hit.get()));
  };
  auto typeInto = [&](const std::shared_ptr<UITextField>& field, const std::string& text) {
    field->setText("");
    return tavi::tapView(field) && tavi::typeText(field, text);
  };
  // The HUD's text in the window, as the request layer shows a refusal.
  auto hudText = [&] {
    std::string text;
    for (const auto& overlay : tavi::findViews<tavi::ProgressOverlay>(win)) {
      if (!overlay->isFinished() && !overlay->isHidden() && !overlay->detailsText().empty()) text = overlay->detailsText();
    }
    return text;
  };
  auto tradeLogin = [&](const std::string& password) {
    auto login = std::dynamic_pointer_cast<ZUTradeLoginViewController>(top());
    if (!login) {
      auto navigation = std::dynamic_pointer_cast<UINavigationController>(
          std::dynamic_pointer_cast<ZUMainViewController>(top())->selectedViewController());
      login = std::dynamic_pointer_cast<ZUTradeLoginViewController>(navigation->topViewController());
    }
    EXPECT_TRUE(login) << tavi::dumpViewTree(win);
    if (!login) return;
    EXPECT_TRUE(typeInto(login->accountTextField.lock(), "31000123"));
    EXPECT_TRUE(typeInto(login->passwdTextField.lock(), password));
    EXPECT_TRUE(tavi::tapView(login->loginButton.lock()));
  };
  // 交易, then 沪深A股 on the brokerage page, then 登录 beside the broker: the brokerage sign-in.
  auto openBrokerageSignIn = [&] {
    ASSERT_TRUE(tapText("交易"));
    auto segments = tavi::findView<UISegmentedControl>(win);
    ASSERT_TRUE(segments);
    const CGRect frame = segments->convertRectToView(segments->bounds(), nullptr);
    tavi::tapPoint(win, CGPointMake(frame.origin.x + frame.size.width * 0.75, frame.origin.y + frame.size.height / 2));
    tavi::advanceClock(1.0);
    ASSERT_EQ(segments->selectedSegmentIndex(), 1);
    ASSERT_TRUE(tapText("沪深A股"));
    ASSERT_TRUE(tapText("登录"));
  };
  auto tradeCall = [&] {
    api_testing::Outcome outcome;
    ZUHttpsRequestManager::manager().requestQueryWithQueryType(6, nlohmann::ordered_json{{"fund_account", "31000123"}},
                                                               outcome.block());
    EXPECT_TRUE(waitFor([&] { return outcome.calls > 0; }));
    return outcome.error ? outcome.error->code : 0;
  };

  openBrokerageSignIn();
  tradeLogin("135790");
  ASSERT_TRUE(waitFor([&] { return ZUProfileManager::manager().isTradeLogin(); })) << hudText();
  ASSERT_TRUE(tapText("修改交易密码"));
  auto screen = std::dynamic_pointer_cast<ZUModifyPasswordViewController>(
      std::dynamic_pointer_cast<UINavigationController>(std::dynamic_pointer_cast<ZUMainViewController>(top())->selectedViewController())
          ->topViewController());
  ASSERT_TRUE(screen) << tavi::dumpViewTree(win);
  auto change = [&](const std::string& current) {
    EXPECT_TRUE(typeInto(screen->originalPassword.lock(), current));
    EXPECT_TRUE(typeInto(screen->NewPassword.lock(), "246810"));
    EXPECT_TRUE(typeInto(screen->confirmNewPwd.lock(), "246810"));
    EXPECT_TRUE(tavi::tapView(screen->confirmButtom.lock()));
  };

  change("135791");
  EXPECT_TRUE(waitFor([&] {
    tavi::runPendingTasks();
    return hudText() == "交易密码错误";
  })) << "the desk's refusal shows; shown: " << hudText();
  EXPECT_EQ(tavi::topAlert(), nullptr) << "no success";
  EXPECT_EQ(tradeCall(), 0) << "the desk keeps the password it had";

  tavi::advanceClock(3.0);  // the refusal's HUD goes
  change("135790");
  ASSERT_TRUE(waitFor([&] {
    tavi::runPendingTasks();
    return tavi::topAlert() != nullptr;
  })) << hudText();
  EXPECT_EQ(tavi::topAlert()->alertMessage().value_or(""), "修改交易密码成功");
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  tavi::advanceClock(1.0);
  EXPECT_EQ(tradeCall(), 0) << "the brokerage account's next call carries the new password";
  ZUProfileManager::manager().setTradePassWord(std::string("135790"));
  ZUProfileManager::manager().setCurrentAccountType(1);
  EXPECT_EQ(tradeCall(), 2002) << "the old one is refused";

  // A fresh start of the brokerage account: the old password is refused at its sign-in, the new one
  // signs in.
  tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
  ZUProfileManager::manager().userLogout();
  ZUViewControllerFactory::factory().showLoginViewControllerAfterSignOut();
  tavi::advanceClock(1.0);
  ASSERT_TRUE(signInOnScreen());
  openBrokerageSignIn();
  tradeLogin("135790");
  EXPECT_TRUE(waitFor([&] {
    tavi::runPendingTasks();
    return hudText() == "交易密码错误";
  })) << "shown: " << hudText();
  EXPECT_FALSE(ZUProfileManager::manager().isTradeLogin());
  tavi::advanceClock(3.0);
  tradeLogin("246810");
  EXPECT_TRUE(waitFor([&] { return ZUProfileManager::manager().isTradeLogin(); })) << hudText();
  EXPECT_EQ(tradeCall(), 0);
}

}  // namespace
