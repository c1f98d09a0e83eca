/*
 * Drives the notification code through the process-wide singletons and judges it by what a user
 * would see: the top screen of a tab, the overlays in the window, and the payload still waiting.
 * The fixture starts each of its tests with a temporary home, no main screen and an empty slot. A
 * test then signs in, shows the tabs and taps in the order its case needs, because that order
 * decides whether a payload is kept, routed at once, or only shows its overlay. The singletons
 * outlive a test, so state set on them has to be put back before the next one runs.
 */
#include "shell/zu_apns_manager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_hooks.h"
#include "app/app_test_support.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_force_app_update_view.h"
#include "app/zu_notification_manager.h"
#include "app/zu_view_controller_factory.h"
#include "chat/app/zephyun_manager.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/notifications.h"
#include "platform/services/share_kit.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "shell/app_delegate.h"
#include "shell/shell_test_support.h"
#include "shell/zu_loading_ad_view_controller.h"
#include "shell/zu_main_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"

namespace {

using Json = nlohmann::ordered_json;

// Lists of pairs that begin with a text become JSON objects, so "zc" is a dictionary here. "g7" is
// the group the fixture stores, which lets a test check the chat's title as well as its id.
const Json kGroupChat = {{"aps", {{"alert", "新消息"}}}, {"zc", {{"cType", "GRP"}, {"tId", "g7"}}}};

// The members are built in declaration order before the constructor body runs and are destroyed
// after the destructor body. The temporary home therefore exists before the application fixture
// and before the store is opened, and is still there during the clean-up.
class APNSTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerApplicationClasses();  // real screens first, stand-ins for the rest, in any test order
  }
  APNSTest() {
    // No main screen and messageType_ at 0 together make the state of a fresh launch, in which a
    // tapped payload can only wait.
    factory_.setMainViewController(nullptr);
    apns_.resetForTesting();
    tavi::NotificationService::shared().reset();
    tavi::PushServiceClient::shared().reset();
    // The store has to be open before the group goes in. Its name "42" is also the user id that
    // signIn sets.
    ZUCoreDataIMManager::manager().initializeWithStoreFileName("42");
    auto group = std::make_shared<ZUGroupModel>();
    group->groupId = "g7";
    group->groupName = "长线群";
    ZUCoreDataIMManager::manager().insertGroup(group);
  }
  ~APNSTest() override {
    factory_.setMainViewController(nullptr);
    apns_.resetForTesting();
    ZUProfileManager::manager().resetSessionForTesting();
    ZUCoreDataManager::manager().initializeWithStoreFileName("");
    // tapped leaves the application inactive; without this the next test would start with its
    // payloads taken for taps.
    UIApplication::sharedApplication().setApplicationState(UIApplicationState::Active);
  }

  void signIn() {
    auto& profile = ZUProfileManager::manager();
    // The access token is also what decides whether a new device token is sent to the server, so a
    // test that must not send one registers the token before signing in.
    profile.setAccessToken("access");
    profile.setUserToken("user-token");
    profile.setUserId("42");
  }
  // The tab screen comes into view (first time or again).
  std::shared_ptr<ZUMainViewController> showTabs() {
    factory_.showMainViewController();
    tavi::runPendingTasks();
    auto tabs = std::dynamic_pointer_cast<ZUMainViewController>(factory_.mainViewController());
    // Called by hand because the appearance is what makes the pending payload get checked. It also
    // switches later taps from waiting to immediate handling, even when nothing was pending.
    tabs->viewDidAppear(false);
    return tabs;
  }
  std::shared_ptr<UIViewController> topOfTab(size_t index) {
    // Needs showTabs first and a valid index: neither cast is checked before its result is used.
    auto tabs = std::dynamic_pointer_cast<ZUMainViewController>(factory_.mainViewController());
    return std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[index])->topViewController();
  }
  void tapped(const Json& payload) {
    // The state must be set before the delivery, since the manager reads it at that moment. It
    // stays inactive afterwards, until the test or the destructor changes it.
    UIApplication::sharedApplication().setApplicationState(UIApplicationState::Inactive);
    apns_.receiveRemoteNotificaton(payload);
  }
  size_t overlays() { return tavi::findViewsOfClass(app_.window(), "ZUForceAppUpdateView").size(); }

  tavi::ScopedTemporaryHome home_;
  tavi::testing_support::AppFixture app_;
  ZUViewControllerFactory& factory_ = ZUViewControllerFactory::factory();
  ZUAPNSManager& apns_ = ZUAPNSManager::manager();
};

// With messageType_ still 0 the tap only fills the slot, although the push service has already had
// the payload. Showing the tabs then runs the check, which routes "GRP" as type 3 to tab 1 and
// empties the slot.
TEST_F(APNSTest, AChatTappedAtLaunchOpensWhenTheTabsFirstAppearAndOnlyThen) {
  signIn();
  tapped(kGroupChat);
  EXPECT_EQ(tavi::PushServiceClient::shared().payloads().size(), 1u);
  EXPECT_EQ(apns_.dealMessageInfo(), kGroupChat) << "kept until the tabs appear";

  auto tabs = showTabs();
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(topOfTab(1));
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->conversationType, 3u);
  EXPECT_EQ(chat->targetId, "g7");
  EXPECT_EQ(chat->title(), "长线群");
  EXPECT_TRUE(chat->enableNewComingMessageIcon && chat->enableUnreadMessageIcon);
  EXPECT_TRUE(apns_.dealMessageInfo().empty());

  // The opened chat is taken off the stack first; otherwise the last expectation would find the
  // old chat and could not tell that nothing new was opened.
  std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[1])->popToRootViewControllerAnimated(false);
  EXPECT_FALSE(apns_.checkMessageInfoContainNotification()) << "a later appearance opens nothing";
  EXPECT_EQ(std::dynamic_pointer_cast<ZUConversationViewController>(topOfTab(1)), nullptr);
}

// The tabs are shown before any payload arrives, so the check finds an empty slot but still turns
// on immediate handling. From then on the application state alone decides whether a payload opens
// a chat.
TEST_F(APNSTest, OnlyATapRoutesAndOnceTheTabsWereShownItRoutesAtOnce) {
  signIn();
  showTabs();
  const struct {
    UIApplicationState state;
    bool opens;
  } cases[] = {{UIApplicationState::Active, false}, {UIApplicationState::Background, false},
               {UIApplicationState::Inactive, true}};
  // The inactive case has to come last: the chat it opens stays on top of tab 1 and would spoil a
  // later case that expects none.
  for (const auto& c : cases) {
    UIApplication::sharedApplication().setApplicationState(c.state);
    apns_.receiveRemoteNotificaton(Json{{"zc", {{"tId", "9"}}}});
    EXPECT_EQ(std::dynamic_pointer_cast<ZUConversationViewController>(topOfTab(1)) != nullptr, c.opens)
        << static_cast<int>(c.state);
  }
  auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(topOfTab(1));
  EXPECT_EQ(chat->conversationType, 1u) << "without \"GRP\" it is a private chat";
  EXPECT_EQ(tavi::PushServiceClient::shared().payloads().size(), 3u) << "the push service hears every payload";
}

TEST_F(APNSTest, ANewsPayloadWinsOverAChatAndOpensTheChannelOnTheSelectedTab) {
  signIn();
  showTabs();
  // The payload carries both a channel and a chat, so it passes only if the type is looked at
  // before "zc". The page is looked for on the selected tab, while a chat would have gone to tab
  // 1.
  Json payload = kGroupChat;
  payload["type"] = "article_detail";
  payload["channel_id"] = "c1";
  tapped(payload);
  auto tabs = std::dynamic_pointer_cast<ZUMainViewController>(factory_.mainViewController());
  EXPECT_EQ(topOfTab(tabs->selectedIndex())->className(), "ZUConsultationDetailsViewController");
  EXPECT_EQ(std::dynamic_pointer_cast<ZUConversationViewController>(topOfTab(1)), nullptr);
}

TEST_F(APNSTest, SignedOutAPayloadShowsItsOverlayAndWaitsForTheNextSignIn) {
  showTabs();
  const struct {
    Json force;
    size_t overlays;
  } cases[] = {{0, 0}, {"0", 0}, {"1", 1}, {2, 1}};
  for (const auto& c : cases) {
    apns_.dealWithForceUpdate({{"forceUpdate", c.force}, {"version", "3.2"}, {"info", "修复"}, {"url", "https://x/y"}});
    EXPECT_EQ(overlays(), c.overlays) << c.force.dump();
    // Each round removes its overlay, so that the count after 2 proves a new one was made. Left in
    // place, the overlay from "1" would be reused and give the same count.
    for (auto& view : tavi::findViewsOfClass(app_.window(), "ZUForceAppUpdateView")) view->removeFromSuperview();
  }

  Json payload = kGroupChat;
  payload["forceUpdate"] = 1;
  payload["version"] = "3.2";
  // The tabs were shown above, so this tap is handled at once. The overlay does not depend on a
  // sign-in, but routing does, which leaves the payload in the slot.
  tapped(payload);
  EXPECT_EQ(overlays(), 1u);
  EXPECT_EQ(apns_.dealMessageInfo(), payload) << "nobody to route it to yet";
  auto overlay = std::dynamic_pointer_cast<ZUForceAppUpdateView>(tavi::findViewsOfClass(app_.window(), "ZUForceAppUpdateView")[0]);
  EXPECT_EQ(overlay->frame(), app_.window()->bounds());
  EXPECT_EQ(overlay->versionLabel.lock()->text(), "新版本：3.2");
  ASSERT_TRUE(UIViewRenderer::writePNG(*app_.window(), tavi::testOutputPath("update_overlay.png"), 2));  // for a person to look at

  signIn();
  payload["version"] = "3.3";
  // The slot still holds 3.2 from the tap and is overwritten with 3.3. Since the pointer taken
  // earlier then shows the new version, it is the same overlay that was updated.
  apns_.setDealMessageInfo(payload);
  showTabs();
  EXPECT_EQ(overlays(), 1u) << "handled again: the overlay shown is brought up to date, not doubled";
  EXPECT_EQ(overlay->versionLabel.lock()->text(), "新版本：3.3");
  EXPECT_NE(std::dynamic_pointer_cast<ZUConversationViewController>(topOfTab(1)), nullptr);

  // The payload had no "url", so the overlay got an empty one; what is checked is that the overlay
  // stays until it is closed.
  overlay->actionDownload();
  EXPECT_EQ(overlay->superview(), app_.window()) << "downloading leaves the overlay";
  overlay->actionClose();
  EXPECT_EQ(overlays(), 0u);
}

// The first part tests the overlay by itself, without a window: upper-case "HTTP" is accepted,
// while other schemes and an empty address are not opened. The second part sends wrongly typed
// payloads through the whole tap path.
TEST_F(APNSTest, OnlyWebAddressesAreOpenedAndValuesOfTheWrongTypeAreIgnored) {
  const struct {
    const char* url;
    bool opened;
  } addresses[] = {{"https://example.test/app", true}, {"HTTP://example.test/app", true},
                   {"weixin://pay", false}, {"tel:10086", false}, {"", false}};
  for (const auto& a : addresses) {
    auto overlay = ZUForceAppUpdateView::create();
    overlay->renderVersionNum("3.2", "", a.url);
    // Compared with the count just before, because addresses opened in earlier rounds may still be
    // in the list.
    const size_t before = UIApplication::sharedApplication().openedURLs().size();
    overlay->actionDownload();
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs().size() > before, a.opened) << a.url;
  }

  signIn();
  showTabs();
  tavi::ScopedLogCapture log;
  // Each payload fails a different check: "zc" as a text, "tId" as a number, "type" as a number
  // beside an array for "zc", and "forceUpdate" as a boolean. A signed-in user and visible tabs
  // make sure that only the types stop them.
  for (const Json& payload : {Json{{"zc", "g7"}}, Json{{"zc", {{"tId", 7}}}}, Json{{"type", 1}, {"zc", Json::array()}},
                              Json{{"forceUpdate", true}}}) {
    tapped(payload);
    EXPECT_EQ(std::dynamic_pointer_cast<ZUConversationViewController>(topOfTab(1)), nullptr) << payload.dump();
    EXPECT_EQ(overlays(), 0u) << payload.dump();
  }
  // These words are common to the three warnings for a text, a dictionary and a number, so one
  // such line is enough to pass.
  EXPECT_TRUE(log.contains("is not a"));
}

TEST_F(APNSTest, ALocalChatNotificationFiresOnTheClockAndATapOpensTheChat) {
  auto delegate = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication().setDelegate(delegate);
  signIn();
  showTabs();
  UIApplication::sharedApplication().setApplicationState(UIApplicationState::Background);
  ZephYunManager::shareZYManager().createLocalNotification("长线群：新消息", "g7");
  auto& service = tavi::NotificationService::shared();
  ASSERT_EQ(service.scheduledLocalNotifications().size(), 1u);
  EXPECT_EQ(service.scheduledLocalNotifications()[0].applicationIconBadgeNumber, 1);
  // The notification is due after 2 seconds on the test clock: nothing at 1.9, delivered once 0.1
  // more has passed.
  tavi::advanceClock(1.9);
  EXPECT_TRUE(service.deliveredLocalNotifications().empty());
  tavi::advanceClock(0.1);
  ASSERT_EQ(service.deliveredLocalNotifications().size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<ZUConversationViewController>(topOfTab(1)), nullptr) << "not before the tap";

  // The tap goes through the application delegate, which is why one was installed at the start. It
  // also leaves the application active.
  EXPECT_TRUE(service.tapDeliveredNotification());
  auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(topOfTab(1));
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->title(), "长线群");
  EXPECT_EQ(UIApplication::sharedApplication().applicationState(), UIApplicationState::Active);

  // Signing out cancels what is still to come.
  ZephYunManager::shareZYManager().createLocalNotification("later", "g7");
  apns_.unregisterRemoteNotification();
  // 3 seconds is past the 2-second delay, so an uncancelled notification would have been delivered
  // by now. The empty list also shows that the tapped one is gone from it.
  tavi::advanceClock(3);
  EXPECT_TRUE(service.deliveredLocalNotifications().empty());
  // The fixture does not clear the delegate, so the test has to do it.
  UIApplication::sharedApplication().setDelegate(nullptr);
}

TEST_F(APNSTest, TheDeviceTokenReachesTheProfileAndThePushServiceAsHex) {
  // The length 4 is given because the first byte is zero and would otherwise end the string at
  // once. Nobody is signed in yet, so no request goes to the server.
  apns_.didRegisterForRemoteNotificationsWithDeviceToken(std::string("\x00\xab\x10\xff", 4));
  EXPECT_EQ(ZUProfileManager::manager().deviceToken(), "00ab10ff");
  EXPECT_EQ(tavi::PushServiceClient::shared().deviceToken(), std::string("\x00\xab\x10\xff", 4));

  ZUCoreDataIMManager::manager().insertUesr([] {
    auto user = std::make_shared<ZUUserModel>();
    user->userId = "5";
    user->setName("老王");
    return user;
  }());
  signIn();
  showTabs();
  tavi::LocalNotification local;
  // "PRI" is not "GRP", so this is a private chat, and its title comes from the user with id "5"
  // stored above. The manager is called directly, so the application state plays no part.
  local.userInfo = {{"zc", {{"cType", "PRI"}, {"tId", "5"}}}};
  apns_.didReceiveLocalNotification(local);
  EXPECT_EQ(topOfTab(1)->title(), "老王");
}

TEST_F(APNSTest, TheDelegateRegistersAtLaunchAndAgainAfterASignOut) {
  // No servers: the launch's start-up run reaches nothing outside this process.
  tavi::PlistDictionary info = tavi::Bundle(tavi::Bundle::defaultResourcePath()).infoDictionary();
  info.remove("HostBaseUrl");
  info.remove("Q7ServerHost");
  tavi::ScopedMainBundle bundle(info);
  auto delegate = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication().setDelegate(delegate);
  delegate->didFinishLaunchingWithOptions(UIApplication::sharedApplication(),
                                          Json{{AppDelegate::kLaunchOptionsRemoteNotificationKey, kGroupChat}});
  tavi::runPendingTasks();
  auto& push = tavi::PushServiceClient::shared();
  EXPECT_TRUE(push.isStarted());
  EXPECT_FALSE(push.logEnabled());
  EXPECT_FALSE(push.autoAlert());
  EXPECT_EQ(tavi::NotificationService::shared().authorizedOptions(), 7u);
  EXPECT_EQ(tavi::NotificationService::shared().delegate(), delegate);
  // 64 hex digits stand for a token of 32 bytes.
  EXPECT_EQ(ZUProfileManager::manager().deviceToken()->size(), 64u) << "the token came back through the delegate";
  // The launch payload has not been checked by a tab screen, so taps would still wait.
  EXPECT_EQ(apns_.messageType(), 0);

  // The share and sign-in kit is registered at launch and hears of reopening addresses and activations.
  auto& kit = tavi::ShareKit::shared();
  ASSERT_FALSE(kit.registration().wechatAppId.empty());
  // Built from the registered id, so that the test holds for whatever id the bundle carries.
  const std::string back = kit.registration().wechatAppId + "://oauth?code=1";
  EXPECT_TRUE(delegate->openURL(UIApplication::sharedApplication(), back));
  ASSERT_FALSE(kit.handledURLs().empty());
  EXPECT_EQ(kit.handledURLs().back(), back);
  // The kit is shared and may have counted activations before, so only the increase of one is
  // checked.
  const int activations = kit.activations();
  delegate->applicationDidBecomeActive(UIApplication::sharedApplication());
  EXPECT_EQ(kit.activations(), activations + 1);

  // The sign-out of the settings screen unregisters through the account hooks the launch installed.
  const auto& hooks = ZUAccountHooks::current();
  ASSERT_TRUE(hooks.unregisterRemoteNotification && hooks.clearImageDiskCache && hooks.getConversationList &&
              hooks.clearMessages && hooks.removeConversation && hooks.setImageWithURL);
  hooks.unregisterRemoteNotification();
  EXPECT_FALSE(tavi::NotificationService::shared().isRegisteredForRemoteNotifications());
  // Posting this name makes the delegate register again, which undoes the unregistration just
  // above.
  tavi::NotificationCenter::defaultCenter().post(AppDelegate::kRegisterAPNS);
  EXPECT_TRUE(tavi::NotificationService::shared().isRegisteredForRemoteNotifications());

  // Starts at -1 so that the 0 can only have come from the completion call.
  int fetched = -1;
  tavi::NotificationService::shared().deliverRemoteNotification(kGroupChat, [&](int result) { fetched = result; });
  EXPECT_EQ(fetched, 0) << "a background fetch always completes with new data";

  // A local notification opens a chat only when its tap brought the application in.
  signIn();
  showTabs();
  tavi::LocalNotification local;
  local.userInfo = {{"zc", {{"cType", "GRP"}, {"tId", "g7"}}}};
  // The manager opens a local notification's chat in any state, so it is the delegate that is
  // tested here. The inactive case follows last because its chat stays on top.
  for (auto state : {UIApplicationState::Active, UIApplicationState::Background}) {
    UIApplication::sharedApplication().setApplicationState(state);
    delegate->didReceiveLocalNotification(local);
    EXPECT_EQ(std::dynamic_pointer_cast<ZUConversationViewController>(topOfTab(1)), nullptr);
  }
  UIApplication::sharedApplication().setApplicationState(UIApplicationState::Inactive);
  delegate->didReceiveLocalNotification(local);
  EXPECT_NE(std::dynamic_pointer_cast<ZUConversationViewController>(topOfTab(1)), nullptr);

  // Written straight into the slot: a tap by the signed-in user would be routed and leave nothing
  // for the sign-out to drop.
  apns_.setDealMessageInfo(kGroupChat);
  ZUProfileManager::manager().userLogout();
  EXPECT_TRUE(apns_.dealMessageInfo().empty()) << "a sign-out drops what was kept for the user";

  const std::string token = tavi::NotificationService::shared().deviceToken();
  tavi::NotificationService::shared().reset();
  EXPECT_EQ(tavi::NotificationService::shared().deviceToken(), token) << "the same device keeps its token";

  // The launch's start-up run ends within its bound and leaves nothing behind for other tests.
  tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
  ZUManagerInitializeTool::manager().setSteps({});
  UIApplication::sharedApplication().setDelegate(nullptr);
  shell_testing::dropQuoteSession();
}

// A name is given only for a registered pair of class and tag; a missing tag, an unknown class and
// a removed pair all give nothing. The closing removal also leaves the shared registry without
// this entry.
TEST(NotificationManagerTest, NamesComeFromTheClassAndTheTag) {
  auto& registry = ZUNotificationManager::manager();
  registry.registerClass("ZUStockDetailViewController", "a");
  EXPECT_EQ(registry.notificationNameClass("ZUStockDetailViewController", "a"), "NotificationZUStockDetailViewController_a");
  EXPECT_EQ(registry.notificationNameClass("ZUStockDetailViewController", std::nullopt), std::nullopt);
  EXPECT_EQ(registry.notificationNameClass("Other", "a"), std::nullopt);
  registry.unregisterClass("ZUStockDetailViewController", "a");
  EXPECT_EQ(registry.notificationNameClass("ZUStockDetailViewController", "a"), std::nullopt);
}

}  // namespace
