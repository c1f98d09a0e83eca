// The chat manager as the chat views' received-message delegate, against the local servers: friend
// commands judged by the sender the server set and by the operator, the chat tab's badge, the local
// notification of a group message, and a tapped notification.
#include "chat/app/zephyun_manager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/zu_view_controller_factory.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_notification_contents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"

namespace {

using chat_screens_testing::ChatScreensTest;
using Json = nlohmann::ordered_json;

// What the manager's notifications carried, by name.
struct Heard {
  std::vector<std::string> names;
  std::vector<Json> objects;
  std::vector<tavi::NotificationCenter::Token> tokens;
  Heard() {
    for (const char* name : {"add_friend", "match_friend", "delete_friend"}) {
      tokens.push_back(tavi::NotificationCenter::defaultCenter().addObserverForName(name, nullptr, [this](const tavi::Notification& n) {
        names.push_back(n.name());
        const auto* object = std::any_cast<Json>(&n.object());
        objects.push_back(object ? *object : Json());
      }));
    }
  }
  ~Heard() {
    for (auto token : tokens) tavi::NotificationCenter::defaultCenter().removeObserver(token);
  }
};

class ManagerReceiveTest : public ChatScreensTest {
 protected:
  void SetUp() override {
    ChatScreensTest::SetUp();
    chat_screens_testing::registerRecordedConversationScreen();
    tabs_ = tavi::makeUI<UITabBarController>();
    std::vector<std::shared_ptr<UIViewController>> tabs;
    for (int i = 0; i < 5; ++i) tabs.push_back(tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>()));
    tabs_->setViewControllers(tabs);
    ZUViewControllerFactory::factory().setMainViewController(tabs_);
    signInThroughTheManager();
  }
  void TearDown() override {
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    tavi::UserDefaults::standard().removeObjectForKey("10086_NewMatch");
    ChatScreensTest::TearDown();
  }

  // A command from `sender` as the server delivers it, its content written by that client.
  void command(const std::string& sender, const std::string& name, const std::optional<std::string>& data,
               const Json& profile = Json{{"id", "10087"}, {"name", "股友"}}) {
    Json content{{"name", name}};
    if (data) content["data"] = *data;
    if (!profile.is_null()) content["user"] = profile;
    hub_.PublishAsServer(sender, 1, "10086", "ZC:CmdMsg", content.dump());
  }
  // Lets the receive queue, the main queue and the operator's answers run until `done`.
  bool until(const std::function<bool()>& done) { return zc_e2e::waitFor(done); }
  std::optional<std::string> badge() const { return tabs_->viewControllers()[1]->tabBarItem()->badgeValue(); }
  bool newMatchFlag() const { return tavi::UserDefaults::standard().boolForKey("10086_NewMatch"); }

  std::shared_ptr<UITabBarController> tabs_;
};

TEST_F(ManagerReceiveTest, AFriendRequestSetsTheNewMatchFlagAndNamesItsSenderAsTheServerSetIt) {
  Heard heard;
  // The content claims another user with no avatar; the record names the server's sender.
  command("10089", "add_friend", std::nullopt, Json{{"id", "10087"}, {"name", "冒充"}});
  ASSERT_TRUE(until([&] { return !heard.names.empty(); }));
  EXPECT_EQ(heard.names, std::vector<std::string>{"match_friend"});
  EXPECT_EQ(heard.objects[0], (Json{{"user_id", "10089"}, {"nick_name", "冒充"}, {"user_avatar", ""}}));
  EXPECT_TRUE(newMatchFlag());
  EXPECT_FALSE(ZUCoreDataIMManager::manager().findUserByID("10089")) << "a request stores nobody";
}

TEST_F(ManagerReceiveTest, AFriendRecordIsStoredOnlyWhenItIsTheSendersOwnAndTheOperatorSaysFriends) {
  Heard heard;
  auto record = [](const char* id) { return Json{{"user_id", id}, {"nick_name", "股友"}, {"friend_remark", "老股友"}}.dump(); };
  struct Case {
    const char* name;
    std::string sender;
    std::string data;
    bool stored;
  };
  const Case cases[] = {
      {"another user's record", "10087", record("10088"), false},
      {"not a record", "10087", "[1,2,3", false},
      {"not friends on the operator", "10089", record("10089"), false},
      {"the sender's own, friends", "10087", record("10087"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavi::ScopedLogCapture log;
    const size_t before = api_.requestsFor("user", "func_is_friend_ship").size();
    command(c.sender, "add_friend", c.data);
    if (c.stored) {
      ASSERT_TRUE(until([&] { return !heard.names.empty(); }));
      EXPECT_EQ(heard.names, std::vector<std::string>{"add_friend"});
      auto stored = ZUCoreDataIMManager::manager().findUserByID("10087");
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->note, "老股友");
    } else {
      ASSERT_TRUE(until([&] { return log.contains("nothing stored"); }));
      EXPECT_TRUE(heard.names.empty());
      EXPECT_FALSE(ZUCoreDataIMManager::manager().findUserByID(c.sender));
    }
    // Only a record of the sender itself is worth asking the operator about.
    const size_t asked = api_.requestsFor("user", "func_is_friend_ship").size() - before;
    EXPECT_EQ(asked, c.sender == "10089" || c.stored ? 1u : 0u);
  }
  EXPECT_FALSE(newMatchFlag()) << "a friend record is no new match";
}

TEST_F(ManagerReceiveTest, ADeletionActsOnlyOnceTheOperatorNoLongerReportsTheFriendship) {
  storeFriend("10087", "股友");
  client().insertIncomingMessage(1, "10087", "10087", ReceivedStatus_UNREAD, ZCTextMessage::messageWithContent("在"), 1);
  Heard heard;
  {
    tavi::ScopedLogCapture log;
    command("10087", "delete_friend", std::nullopt);
    ASSERT_TRUE(until([&] { return log.contains("the friend stays"); }));
    EXPECT_TRUE(ZUCoreDataIMManager::manager().findUserByID("10087"));
    EXPECT_TRUE(heard.names.empty());
  }
  api_.chatWorld().setFriends(10086, 10087, false);
  command("10087", "delete_friend", std::nullopt);
  ASSERT_TRUE(until([&] { return !heard.names.empty(); }));
  EXPECT_EQ(heard.names, std::vector<std::string>{"delete_friend"});
  EXPECT_FALSE(ZUCoreDataIMManager::manager().findUserByID("10087"));
  EXPECT_FALSE(client().getConversation(1, "10087"));
  EXPECT_EQ(client().getMessageCount(1, "10087"), 0);
}

// A friend command reaches the delegate on the receive queue for the demo user, and another user is
// signed in here before the main queue acts on it: the new match stays the demo user's (their flag,
// nothing shown to the other user), and the demo user's record of a friend, with their remark, is
// not stored for the other user even where the operator reports the other user a friend too.
TEST_F(ManagerReceiveTest, AFriendCommandActedOnAfterAnotherUserSignedInStaysWithItsReceiver) {
  api_.chatWorld().setFriends(10088, 10087, true);
  const std::string record = Json{{"user_id", "10087"}, {"nick_name", "股友"}, {"friend_remark", "老股友"}}.dump();
  const std::pair<const char*, std::optional<std::string>> commands[] = {{"add_friend", std::nullopt},
                                                                         {"add_friend", record}};
  auto& profile = ZUProfileManager::manager();
  auto& store = ZUCoreDataIMManager::manager();
  for (const auto& [name, data] : commands) {
    SCOPED_TRACE(data ? "a friend's record" : "a request");
    Heard heard;
    auto message = std::make_shared<ZCMessage>(ConversationType_PRIVATE, "10087", MessageDirection_RECEIVE, 1,
                                               ZCCommandMessage::messageWithName(name, data));
    message->senderUserId = "10087";
    ZephYunManager::shareZYManager().onReceiveMessage(message, 0);
    profile.setUserId(std::string("10088"));
    store.initializeWithStoreFileName("10088");
    tavi::RunLoop::main().runFor(3);
    EXPECT_TRUE(heard.names.empty());
    EXPECT_FALSE(tavi::UserDefaults::standard().boolForKey("10088_NewMatch"));
    EXPECT_FALSE(store.findUserByID("10087"));
    EXPECT_EQ(newMatchFlag(), !data) << "the receiver's own flag";
    tavi::UserDefaults::standard().removeObjectForKey("10088_NewMatch");
    tavi::UserDefaults::standard().removeObjectForKey("10086_NewMatch");
    profile.setUserId(std::string(chat_screens_testing::kMe));
    store.initializeWithStoreFileName(chat_screens_testing::kMe);
  }
}

TEST_F(ManagerReceiveTest, EveryMessageRefreshesTheBadgeAndAnUnknownCommandDoesNothingElse) {
  Heard heard;
  for (int i = 0; i < 3; ++i) hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
  ASSERT_TRUE(until([&] { return badge() == "3"; })) << "the last refresh shows the final count";
  command("10087", "wave", std::nullopt);
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"最后"})");
  ASSERT_TRUE(until([&] { return badge() == "4"; }));
  EXPECT_TRUE(heard.names.empty());
  EXPECT_FALSE(newMatchFlag());

  const std::pair<int, std::optional<std::string>> table[] = {
      {-1, std::nullopt}, {0, std::nullopt}, {1, "1"}, {99, "99"}, {100, "..."}, {12345, "..."}};
  for (const auto& [count, value] : table) EXPECT_EQ(ZephYunManager::badgeValueForCount(count), value) << count;
}

// A stranger writes while no conversation list exists (the chat tab never opened), and another
// while chat is signed out, whose message comes with the sign-in: each sender is asked of the
// operator once and kept for the conversation apart from the friends, so the list names the row
// when it shows; the badge counts each conversation once its sender is kept, and stays so.
TEST_F(ManagerReceiveTest, AStrangerWhoWritesBeforeAnyListIsKeptForTheConversationAndCountedOnce) {
  storeFriend("10087", "股友");
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"早"})");
  ASSERT_TRUE(until([&] { return badge() == "1"; }));
  api_.clearRequests();
  auto kept = [](const std::string& id, const std::string& name) {
    auto user = ZUCoreDataIMManager::manager().findUserByID(id);
    return user && user->name() == name && !user->isFriend();
  };
  for (const char* text : {"在吗", "看下这只"}) {
    hub_.PublishAsServer("10089", 1, "10086", "ZC:TxtMsg", std::string(R"({"content":")") + text + "\"}");
  }
  ASSERT_TRUE(until([&] { return kept("10089", "路人"); })) << "the stranger is kept, not as a friend";
  ASSERT_TRUE(until([&] { return badge() == "3"; }));
  EXPECT_EQ(api_.requestsFor("user", "func_user_query").size(), 1u);
  EXPECT_EQ(ZephYunManager::shareZYManager().lookupsInFlight(), 0u);
  tavi::RunLoop::main().runFor(5);
  EXPECT_EQ(badge(), "3") << "steadily";

  ZCIM::shareZCIM().logout();
  ASSERT_TRUE(until([&] { return !hub_.ConnectedUsers().count(chat_screens_testing::kMe); }));
  api_.chatWorld().addUser({10090, "小鹿", ""});
  hub_.PublishAsServer("10090", 1, "10086", "ZC:TxtMsg", R"({"content":"你好"})");
  signInThroughTheManager();
  ASSERT_TRUE(until([&] { return kept("10090", "小鹿"); })) << "a message waiting for the sign-in the same";
  ASSERT_TRUE(until([&] { return badge() == "4"; }));
  tavi::RunLoop::main().runFor(5);
  EXPECT_EQ(badge(), "4");
  EXPECT_EQ(api_.requestsFor("user", "func_user_query").size(), 2u);
}

// The operator answers about a stranger only after another user has signed in here: the sender is
// not stored in that user's store, and is asked again, and kept, at the next sign-in of the user
// the message came to.
TEST_F(ManagerReceiveTest, ASenderAnsweredAfterAnotherUserSignedInIsAskedAgainAtTheNextSignIn) {
  tavi::ApiScript late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
  late.delay = 10;
  api_.script("user", "func_user_query", late);
  hub_.PublishAsServer("10089", 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
  ASSERT_TRUE(until([&] { return !api_.requestsFor("user", "func_user_query").empty(); }));
  auto& profile = ZUProfileManager::manager();
  auto& store = ZUCoreDataIMManager::manager();
  profile.setUserId(std::string("10088"));
  store.initializeWithStoreFileName("10088");
  tavi::RunLoop::main().runFor(late.delay + 1);
  ASSERT_TRUE(until([&] { return ZephYunManager::shareZYManager().lookupsInFlight() == 0; }));
  EXPECT_FALSE(store.findUserByID("10089")) << "not the other user's";

  api_.clearScripts();
  profile.setUserId(std::string(chat_screens_testing::kMe));
  store.initializeWithStoreFileName(chat_screens_testing::kMe);
  EXPECT_FALSE(store.findUserByID("10089"));
  signInThroughTheManager();
  ASSERT_TRUE(until([&] { return store.findUserByID("10089") != nullptr; }));
  EXPECT_FALSE(store.findUserByID("10089")->isFriend());
  EXPECT_EQ(api_.requestsFor("user", "func_user_query").size(), 2u);
  ASSERT_TRUE(until([&] { return badge() == "1"; }));
}

// A friend writes while the operator cannot be reached: one question, nothing stored, and no second
// question that could only fail too; their next message, the operator back, stores the friend.
TEST_F(ManagerReceiveTest, ASenderAskedWithoutAConnectionIsAskedOnceAndAgainAtTheNextMessage) {
  auto& store = ZUCoreDataIMManager::manager();
  api_.script("user", "func_friend_query", tavi::ApiScript::of(tavi::ApiScript::Kind::Drop));
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
  ASSERT_TRUE(until([&] {
    return !api_.requestsFor("user", "func_friend_query").empty() && ZephYunManager::shareZYManager().lookupsInFlight() == 0;
  }));
  EXPECT_TRUE(api_.requestsFor("user", "func_user_query").empty());
  EXPECT_FALSE(store.findUserByID("10087"));

  api_.clearScripts();
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"还在吗"})");
  ASSERT_TRUE(until([&] { return store.findUserByID("10087") != nullptr; }));
  EXPECT_TRUE(store.findUserByID("10087")->isFriend());
  EXPECT_EQ(api_.requestsFor("user", "func_friend_query").size(), 2u);
  EXPECT_TRUE(api_.requestsFor("user", "func_user_query").empty());
}

TEST_F(ManagerReceiveTest, AGroupMessageInTheBackgroundGetsTheManagersNotificationTwoSecondsLater) {
  auto member = std::make_shared<ZUGroupMemberModel>();
  member->groupId = "g1";
  member->uId = "10087";
  member->uName = "群里的股友";
  ZUCoreDataIMManager::manager().insertMember(member);
  UIApplication::sharedApplication().setApplicationState(UIApplicationState::Background);

  hub_.PublishAsServer("10087", 3, "g1", "ZC:ImgMsg", R"({"content":"","imageUri":"http://127.0.0.1:1/a.jpg"})");
  auto& service = tavi::NotificationService::shared();
  ASSERT_TRUE(until([&] { return !service.scheduledLocalNotifications().empty(); }));
  const auto scheduled = service.scheduledLocalNotifications().front();
  EXPECT_EQ(scheduled.alertBody, "群里的股友在群聊中发送了一张图片");
  EXPECT_EQ(scheduled.applicationIconBadgeNumber, 1);
  EXPECT_TRUE(scheduled.defaultSound);
  EXPECT_EQ(scheduled.userInfo, (Json{{"zc", {{"cType", "GRP"}, {"tId", "g1"}}}}));
  EXPECT_NEAR(scheduled.fireDate - tavi::Clock::current().now(), ZephYunManager::kGroupNotificationDelay, 0.5);

  // A member the store does not know is asked of the operator and stored; a text reads "name:text".
  hub_.PublishAsServer("10088", 3, "g1", "ZC:TxtMsg", R"({"content":"收盘了"})");
  ASSERT_TRUE(until([&] { return service.scheduledLocalNotifications().size() == 2; }));
  EXPECT_EQ(service.scheduledLocalNotifications()[1].alertBody, "老王:收盘了");
  EXPECT_EQ(api_.lastBody("user", "func_query_group_users"), (Json{{"id", "g1"}, {"to_user_ids", "10088"}, {"access_token", "at-chat-test"}}));
  EXPECT_TRUE(ZUCoreDataIMManager::manager().findMember("10088", "g1"));

  // A member the operator does not list: no notification, a line in the log.
  tavi::ScopedLogCapture log;
  api_.chatWorld().addGroup({"g2", "空群", "", 10086, {10086}});
  hub_.SetGroupMembers("g2", {"10086", "10099"});
  hub_.PublishAsServer("10099", 3, "g2", "ZC:TxtMsg", R"({"content":"?"})");
  ASSERT_TRUE(until([&] { return log.contains("获取成员列表失败"); }));
  EXPECT_EQ(service.scheduledLocalNotifications().size(), 2u);

  // A private message gets the views' own notification, not the manager's.
  storeFriend("10087", "股友");
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"私聊"})");
  ASSERT_TRUE(until([&] { return service.deliveredLocalNotifications().size() == 1; }));
  EXPECT_EQ(service.deliveredLocalNotifications()[0].alertBody, "股友:私聊");
  EXPECT_EQ(service.scheduledLocalNotifications().size(), 2u);
}

TEST_F(ManagerReceiveTest, ATappedNotificationReturnsTabOneToItsRootAndOpensTheConversation) {
  auto group = std::make_shared<ZUGroupModel>();
  group->groupId = "g1";
  group->groupName = "长线群";
  ZUCoreDataIMManager::manager().insertGroup(group);
  auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs_->viewControllers()[1]);
  stack->pushViewController(tavi::makeUI<UIViewController>(), false);
  stack->pushViewController(tavi::makeUI<UIViewController>(), false);
  tabs_->setSelectedIndex(3);

  ZephYunManager::shareZYManager().receiveMessageNotificationAndEnterChatTargetId("g1", 3, tabs_->viewControllers()[0]);
  EXPECT_EQ(tabs_->selectedIndex(), 1u);
  ASSERT_EQ(stack->viewControllers().size(), 2u) << "the root, then the conversation";
  auto chat = std::dynamic_pointer_cast<chat_screens_testing::RecordedConversationScreen>(stack->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->title(), "长线群");
  EXPECT_EQ(chat->conversationType, 3u);
}

}  // namespace
