/*
 * Exercises the settings, privacy and "more" screens against a scripted server peer. The fixture
 * replaces the account hooks with recorders that write into one list, calls, so a test can compare
 * which hooks ran and in what order. The privacy tests follow a value from the server's answer
 * through the stored defaults to the switches, including answers that are refused or come late.
 * The sign-out test goes through the same steps with and without a reachable server.
 */
#include "account/zu_setting_view_controller.h"

#include <algorithm>

#include "account/account_test_support.h"
#include "account/profile/zu_profile_manager.h"
#include "account/zu_modify_password_view_controller.h"
#include "account/zu_privacy_setting_controller.h"
#include "app/zu_base_web_view_controller.h"
#include "chat/kit/zcim.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/simple_controls.h"
#include "platform/foundation/json.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

using account_testing::AccountFixture;
using account_testing::Json;

class SettingTest : public ::testing::Test, public AccountFixture {
 protected:
  SettingTest() {
    // The chat object is shared by the whole process, so whatever an earlier test left in it is
    // dropped first.
    ZCIM::shareZCIM().resetForTesting();
    // Works on a copy of the current hooks and installs it at the end, so hooks not replaced here
    // keep their value. The recorders hold this fixture, which is why every test installs its own
    // set.
    auto hooks = ZUAccountHooks::current();
    hooks.clearImageDiskCache = [this] { calls.push_back("clear image cache"); };
    hooks.unregisterRemoteNotification = [this] { calls.push_back("unregister"); };
    // Records the types requested, as in "list 1 3", and returns the whole of conversations
    // without filtering. What the screen requests is therefore checked through the recorded text,
    // not through the result.
    hooks.getConversationList = [this](const std::vector<int>& types) {
      std::string asked = "list";
      for (int type : types) asked += " " + std::to_string(type);
      calls.push_back(asked);
      return conversations;
    };
    hooks.clearMessages = [this](int type, const std::string& id) { calls.push_back("clear " + std::to_string(type) + " " + id); };
    hooks.removeConversation = [this](int type, const std::string& id) {
      calls.push_back("remove " + std::to_string(type) + " " + id);
    };
    ZUAccountHooks::install(hooks);
  }
  std::shared_ptr<ZUSettingViewController> openSettings() { return push(tavi::makeUI<ZUSettingViewController>()); }
  // Waits in two stages: first until the peer has seen three queries, then until all three keys
  // are stored. A query that reached the peer says nothing yet about its answer having been
  // handled.
  bool waitForPrivacyQueries() {
    return waitFor([&] { return peer_.requestsFor("user", "func_user_setting_query").size() >= 3; }) &&
           waitFor([] {
             auto& defaults = tavi::UserDefaults::standard();
             for (const char* key : {"state_friendRequest", "state_phoneNumberSearchMe", "state_positionFinding"}) {
               if (!defaults.objectForKey(key)) return false;
             }
             return true;
           });
  }
  // The order is friend requests, search by phone number, nearby. The member names mislead:
  // acceptSwich belongs to state_phoneNumberSearchMe, and notAcceptSwich being on is stored as "1"
  // in state_friendRequest.
  static std::vector<bool> switches(const std::shared_ptr<ZUPrivacySettingController>& privacy) {
    return {privacy->notAcceptSwich.lock()->isOn(), privacy->acceptSwich.lock()->isOn(),
            privacy->nearbySwich.lock()->isOn()};
  }

  std::vector<std::string> calls;
  std::vector<ZUChatConversationRef> conversations;
};

TEST_F(SettingTest, MenuRowsOpenTheirScreens) {
  auto settings = openSettings();
  EXPECT_EQ(settings->title(), "设置");
  auto table = settings->tableView.lock();
  ASSERT_TRUE(tavi::selectRow(*table, NSIndexPath::indexPathForRow(0, 0)));
  auto modify = std::dynamic_pointer_cast<ZUModifyPasswordViewController>(nav_->topViewController());
  ASSERT_TRUE(modify);
  EXPECT_TRUE(modify->isLoginUser);
  nav_->popViewControllerAnimated(false);
  // The row comes first and the section second, so (0, 1) is the single row of the second section,
  // the privacy entry.
  ASSERT_TRUE(tavi::selectRow(*table, NSIndexPath::indexPathForRow(0, 1)));
  EXPECT_TRUE(std::dynamic_pointer_cast<ZUPrivacySettingController>(nav_->topViewController()));
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);
  EXPECT_EQ(table->numberOfRowsInSection(1), 1);
  renderToPng(*settings->view(), "settings_screen");
}

TEST_F(SettingTest, ThePrivacyCacheHoldsTheServerValuesOrDefaultsAndOnlyForItsOwner) {
  signInDemoUser();
  openSettings();
  ASSERT_TRUE(waitForPrivacyQueries());
  auto& defaults = tavi::UserDefaults::standard();
  // These three values, "0", "1" and "1", are what the switches further down must show as off, on
  // and on.
  EXPECT_EQ(defaults.stringForKey("state_friendRequest"), "0");
  EXPECT_EQ(defaults.stringForKey("state_phoneNumberSearchMe"), "1");
  EXPECT_EQ(defaults.stringForKey("state_positionFinding"), "1");
  std::vector<std::string> keys;
  for (const auto& request : peer_.requestsFor("user", "func_user_setting_query")) {
    keys.push_back(tavi::parseJson(request.body).value_or(Json())["setting_key"].get<std::string>());
  }
  // Sent one after the other without waiting, so they may reach the server in any order.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"customsetting.accept", "customsetting.active_location",
                                            "customsetting.search_by_mobile"}));

  auto privacy = push(tavi::makeUI<ZUPrivacySettingController>());
  EXPECT_EQ(switches(privacy), (std::vector<bool>{false, true, true}));
  renderToPng(*privacy->view(), "privacy_screen");

  // Another user on this device sees none of the first user's values before a refresh of their own.
  ZUProfileManager::manager().setUserId("20001");
  auto other = push(tavi::makeUI<ZUPrivacySettingController>());
  EXPECT_EQ(switches(other), (std::vector<bool>{false, false, false}));
}

// Readings the server refuses as the screen opens read once: the request layer's toast, nothing of
// the screen's own over it.
TEST_F(SettingTest, ARefusedReadingIsToldOnce) {
  signInDemoUser();
  peer_.script("user", "func_user_setting_query", tavi::ApiScript::failure(1006, "请先登录"));
  openSettings();
  // All three queries are refused with the same text. Waiting for the third and then draining
  // gives every refusal time to be handled, so a repeated message would show up in the list.
  ASSERT_TRUE(waitFor([&] { return peer_.requestsFor("user", "func_user_setting_query").size() == 3; }));
  ASSERT_TRUE(waitFor([&] { return toast() == "请先登录"; }));
  drain();
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"请先登录"});
}

TEST_F(SettingTest, ASwitchWritesWhatItShowsAndTurnsBackOnFailure) {
  signInDemoUser();
  openSettings();
  ASSERT_TRUE(waitForPrivacyQueries());
  auto privacy = push(tavi::makeUI<ZUPrivacySettingController>());
  auto toggle = privacy->acceptSwich.lock();

  peer_.script("user", "func_user_setting_update", tavi::ApiScript::failure(1008, "设置失败"));
  // Setting the switch from code is followed by the event by hand, as a finger would cause both.
  // The wait below starts with the switch off, so it can end only when the screen turns it back
  // on.
  toggle->setOn(false);
  toggle->sendActionsForControlEvents(UIControlEventValueChanged);
  // A refused answer reaches the screen as an error: the request layer's toast, and the switch turns back.
  ASSERT_TRUE(waitFor([&] { return toggle->isOn(); }));
  EXPECT_EQ(toast(), "设置失败");
  // The kept value stays at what the server last confirmed, in step with the switch.
  EXPECT_EQ(privacy->state_phoneNumberSearchMe, "1");

  peer_.clearScripts();
  toggle->setOn(false);
  toggle->sendActionsForControlEvents(UIControlEventValueChanged);
  // After an accepted change the kept value moves to "0" and the switch stays where the person put
  // it.
  ASSERT_TRUE(waitFor([&] { return privacy->state_phoneNumberSearchMe == "0"; }));
  const Json sent = peer_.lastBody("user", "func_user_setting_update");
  EXPECT_EQ(sent["setting_key"], "customsetting.search_by_mobile");
  EXPECT_EQ(sent["setting_value"], "0");
  EXPECT_FALSE(toggle->isOn());
}

// The settings screen's reading of the privacy choices answers late: the person opened "隐私设置"
// and turned a switch meanwhile. That switch stays as turned, the others show the server's values once
// they come, and an opening while the next reading is still on its way shows the turn again.
TEST_F(SettingTest, ALateReadingLeavesThePrivacySwitchThePersonTurned) {
  signInDemoUser();
  const tavi::ApiScript late = tavi::ApiScript::late(3);
  peer_.script("user", "func_user_setting_query", late);
  openSettings();
  // Opens the screen without the fixture's push helper and lays it out at once, so its switches
  // can be read before any answer has arrived.
  auto open = [&] {
    auto privacy = tavi::makeUI<ZUPrivacySettingController>();
    nav_->pushViewController(privacy, false);
    privacy->view()->layoutIfNeeded();
    return privacy;
  };
  auto privacy = open();
  EXPECT_EQ(switches(privacy), (std::vector<bool>{false, false, false})) << "nothing read yet";
  auto toggle = privacy->notAcceptSwich.lock();
  toggle->setOn(true);
  toggle->sendActionsForControlEvents(UIControlEventValueChanged);
  ASSERT_TRUE(waitFor([&] { return privacy->state_friendRequest == "1"; }));
  // One second past the scripted delay of 3, so all the late answers are due; the run loop then
  // gets time to deliver them.
  tavi::advanceClock(late.delay + 1);
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(peer_.requestsFor("user", "func_user_setting_query").size(), 3u);
  // The server's own value for the first switch is off, as the cache test shows, so on here is the
  // person's turn surviving the late answer. The other two go from off to on with the values that
  // arrived.
  EXPECT_EQ(switches(privacy), (std::vector<bool>{true, true, true}));

  // Back on the settings screen it reads again, late; the privacy screen opened before that answer
  // shows what the person left.
  nav_->popViewControllerAnimated(false);
  auto again = open();
  // Read before the second round of answers, so these values can come only from what was stored.
  EXPECT_EQ(switches(again), (std::vector<bool>{true, true, true}));
  // Three queries from the first opening and three from the return make six.
  ASSERT_TRUE(waitFor([&] { return peer_.requestsFor("user", "func_user_setting_query").size() >= 6; }));
  tavi::advanceClock(late.delay + 1);
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(switches(again), (std::vector<bool>{true, true, true})) << "what the server keeps";
  EXPECT_EQ(tavi::UserDefaults::standard().stringForKey("state_friendRequest"), "1");
}

// Each privacy row says in full what its switch does, the first one's exception too, on the narrow
// phone as on the wide one.
TEST_F(SettingTest, ThePrivacyRowsReadWholeOnBothPhones) {
  for (const CGSize size : {CGSizeMake(320, 568), CGSizeMake(375, 667)}) {
    SCOPED_TRACE(size.width);
    // Set before the screen is built, so the layout is made for this size. It lives for one turn
    // of the loop.
    const tavi::ScopedScreenSize phone(size, window().get());
    auto privacy = push(tavi::makeUI<ZUPrivacySettingController>());
    privacy->view()->layoutIfNeeded();
    for (const auto& weak : {privacy->notAcceptSwich, privacy->acceptSwich, privacy->nearbySwich}) {
      auto row = weak.lock()->superview();
      ASSERT_TRUE(row);
      std::shared_ptr<UILabel> label;
      for (const auto& sub : row->subviews()) {
        if (auto l = std::dynamic_pointer_cast<UILabel>(sub)) label = l;
      }
      ASSERT_TRUE(label);
      // One displayed line equal to the full text means the label neither wraps nor is cut short.
      EXPECT_EQ(label->displayedLines(), std::vector<std::string>{label->text()});
      // Both frames are in the coordinates of the same row, so they can be compared directly: the
      // text has to end before the switch begins.
      EXPECT_LE(CGRectGetMaxX(label->frame()), weak.lock()->frame().origin.x) << label->text();
    }
  }
}

TEST_F(SettingTest, ClearingAsksFirstAndClearsOnlyOneToOneAndGroupChats) {
  auto settings = openSettings();
  conversations = {{1, "u1"}, {3, "g9"}};
  tavi::tapButton(settings->emptyChatRecordButton.lock());
  ASSERT_TRUE(tavi::topAlert());
  EXPECT_EQ(tavi::topAlert()->alertMessage(), "是否清空所有聊天记录？");
  EXPECT_EQ(tavi::topAlert()->buttonTitles(), (std::vector<std::string>{"确定", "取消"}));
  EXPECT_TRUE(tavi::chooseAlertAction("取消"));
  tavi::advanceClock(0.5);
  // Cancelling must not even ask for the list of conversations.
  EXPECT_TRUE(calls.empty());

  tavi::tapButton(settings->emptyChatRecordButton.lock());
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  tavi::advanceClock(0.5);
  // Each conversation has its messages cleared before it is removed, and the first is finished
  // before the second begins.
  EXPECT_EQ(calls, (std::vector<std::string>{"list 1 3", "clear 1 u1", "remove 1 u1", "clear 3 g9", "remove 3 g9"}));
  EXPECT_EQ(toast(), "删除成功");

  calls.clear();
  tavi::tapButton(settings->clearCacheButton.lock());
  EXPECT_EQ(tavi::topAlert()->alertMessage(), "是否清楚缓存？");
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  tavi::advanceClock(0.5);
  // The whole list is compared, so this also shows that clearing the cache touches no
  // conversation.
  EXPECT_EQ(calls, std::vector<std::string>{"clear image cache"});
  // Looked up inside the settings view, because this message is shown there, while the one for
  // deleted chats is read with toast().
  EXPECT_EQ(hudTextIn(settings->view()), "清除成功");
}

TEST_F(SettingTest, SignOutEndsLocallyAlsoWhenTheServerCannotBeReached) {
  struct Case {
    const char* name;
    bool offline;
  } cases[] = {{"online", false}, {"offline", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture, so the record, the chat object and the signed-in user are set
    // up again for each.
    calls.clear();
    ZCIM::shareZCIM().resetForTesting();
    signInDemoUser();
    ZCIM::shareZCIM().setCurrentUserInfo(std::make_shared<ZCUserInfo>("10086", "塔维演示", std::nullopt));
    auto settings = openSettings();
    peer_.clearScripts();
    // The connection is dropped in place of an answer, so the screen gets an error and no result.
    if (c.offline) peer_.script("user", "func_user_token_logout", tavi::ApiScript::of(tavi::ApiScript::Kind::Drop));
    int registerPosts = 0;
    // Counts the posts and checks that each comes without an object. The block refers to
    // registerPosts, a local of this turn of the loop, so the observer has to be removed before
    // the turn ends.
    tavi::NotificationCenter::defaultCenter().addObserver(this, "registerAPNS", nullptr, [&](const tavi::Notification& n) {
      ++registerPosts;
      EXPECT_FALSE(n.object().has_value());
    });
    tavi::tapButton(settings->exitLoginButton.lock());
    EXPECT_EQ(toast(), "正在登出...");
    // The local sign-out runs in the callback of the server request, so it has to be waited for in
    // both cases.
    ASSERT_TRUE(waitFor([] { return !ZUProfileManager::manager().isUserLogin(); }));
    tavi::advanceClock(0.5);
    tavi::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_FALSE(ZCIM::shareZCIM().currentUserInfo()) << "the chat views were signed out";
    EXPECT_EQ(calls, std::vector<std::string>{"unregister"});
    EXPECT_EQ(registerPosts, 1);
    EXPECT_EQ(navigation()->topViewController()->className(), "ZULoginViewController");
    // The busy message must be gone by the time the sign-in screen is up.
    EXPECT_NE(toast(), "正在登出...");
  }
}

TEST_F(SettingTest, MoreShowsTheVersionAndAddsTheTokenOfTheMomentToTheHelpAddress) {
  signIn("at-first");
  auto more = push(tavi::makeUI<ZUMoreViewController>());
  EXPECT_EQ(more->title(), "更多");
  EXPECT_EQ(more->versionLabel.lock()->text(), "1.0.0");
  EXPECT_TRUE(more->policyButton.lock()->isHidden());
  // The token is looked for in the kept address while "at-first" is still the current one, so a
  // copy made during loading would be found.
  EXPECT_EQ(more->helpUrl.find("at-first"), std::string::npos) << "the kept address holds no token";

  // Changed while the screen is already open: the page must open with "at-second", which shows
  // that the token is read at the tap.
  ZUProfileManager::manager().setAccessToken("at-second");
  tavi::tapButton(more->helpButton.lock());
  auto web = std::dynamic_pointer_cast<ZUBaseWebViewController>(nav_->topViewController());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->urlString, peer_.baseUrl() + "/user/html/help/question.html?access_token=at-second");
  EXPECT_EQ(web->title(), "帮助中心");
  nav_->popViewControllerAnimated(false);

  std::string opened;
  // Stands in for the telephone: it keeps the address it was given and returns true to say that
  // the call was taken.
  UIApplication::sharedApplication().registerURLScheme("telprompt", [&](const std::string& url) {
    opened = url;
    return true;
  });
  tavi::tapButton(more->callButton.lock());
  // The handler refers to the local variable opened, so it is removed before the test ends.
  UIApplication::sharedApplication().unregisterURLScheme("telprompt");
  EXPECT_EQ(opened, "telprompt:4008208820");
  renderToPng(*more->view(), "more_screen");
}

}  // namespace
