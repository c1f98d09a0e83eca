/*
 * Exercises the chat sign-in and the friend-request messages of ZephYunManager through a chat
 * client connected to test peers. ChatSignInTest starts the client and resets the shared
 * singletons afterwards; FriendRequestChatTest builds on it by signing in and waiting until the
 * client has stopped pulling. Outgoing messages are checked in the frames the server peer
 * recorded, arriving ones by pushing them from the command peer and listening for the
 * notification. Results come asynchronously, so the tests poll with waitFor before they check.
 */
#include "chat/screens/zephyun_manager.h"

#include <gtest/gtest.h>

#include "account/profile/zu_profile_manager.h"
#include "app/zu_task_status_listener.h"
#include "chat/client/client_e2e_testing.h"
#include "chat/screens/zu_app_messages.h"
#include "platform/chatkit/chat_kit.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

#include <nlohmann/json.hpp>

namespace {

// Collects the reported task names in order, so a test can check both that a report came and that
// it came once.
struct DoneRecorder : TaskStatusListenerDelegate {
  std::vector<std::string> done;
  void taskStatusListenerTaskDone(const std::string& task) override { done.push_back(task); }
};

class ChatSignInTest : public zc_e2e::ClientE2ETest {
 protected:
  void SetUp() override {
    ZephYunManager::shareZYManager();  // set up once, before the fixture points the client at the peers
    startClient();
  }
  // The manager, the profile and the chat kit are singletons that outlive the test, so what a test
  // put into them is taken out here, before the client stops.
  void TearDown() override {
    ZephYunManager::shareZYManager().setTaskStatusListener(nullptr);
    ZUProfileManager::manager().resetSessionForTesting();
    tavi::ChatKit::shared().resetForTesting();
    stopClient();
  }
};

TEST_F(ChatSignInTest, TheChatSignInReportsDoneAndMakesTheUserTheViewsCurrentUser) {
  auto& profile = ZUProfileManager::manager();
  profile.setZephCloudToken("token-1");
  profile.setNickName("塔维演示");
  profile.setUserAvatar("http://127.0.0.1/a.png");
  // A leftover user from an earlier session: the sign-in has to drop it.
  tavi::ChatKit::shared().refreshUserInfoCache({"old", "旧", ""}, "old");
  auto recorder = std::make_shared<DoneRecorder>();
  auto listener = std::make_shared<ZUTaskStatusListener>();
  listener->delegate = recorder;
  // The task is registered and listening begins before the sign-in, so that its report cannot come
  // too early to be heard.
  listener->registerTask(ZephYunManager::shareZYManager());
  listener->startListen();

  ZephYunManager::shareZYManager().loginToZCIM();
  // Checked right after the call, with no wait: the views are signed out within loginToZCIM
  // itself, not when the connection comes up.
  EXPECT_FALSE(tavi::ChatKit::shared().cachedUserInfo("old").has_value()) << "the views were signed out first";
  ASSERT_TRUE(zc_e2e::waitFor([&] { return !recorder->done.empty(); }));
  EXPECT_EQ(recorder->done, std::vector<std::string>{"ZephYunManager"});
  // Read without a further wait, so the current user has to be set by the time the report has been
  // seen.
  const auto current = tavi::ChatKit::shared().currentUserInfo();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(*current, (tavi::ChatKitUserInfo{"user-1", "塔维演示", "http://127.0.0.1/a.png"}));
}

}  // namespace

namespace {

using Json = nlohmann::ordered_json;

// A signed-in chat client against the command peer: what the friend-request messages look like on the
// wire, and what an arriving "add_friend" does.
class FriendRequestChatTest : public ChatSignInTest {
 protected:
  void SetUp() override {
    ChatSignInTest::SetUp();
    auto& profile = ZUProfileManager::manager();
    // This id comes back in the tests as the greeting's "friendId" and as the prefix of the
    // "10086_NewMatch" key.
    profile.setUserId("10086");
    profile.setNickName("塔维演示");
    profile.setUserAvatar("http://127.0.0.1/a.png");
    profile.setZephCloudToken("token-1");
    ZephYunManager::shareZYManager().loginToZCIM();
    ASSERT_TRUE(zc_e2e::waitFor([] { return tavi::ChatKit::shared().currentUserInfo().has_value(); }));
    // Waits out the pull that may follow the connection, so the test's own messages do not mix
    // with it.
    ASSERT_TRUE(ZephCloud::Eventually([] { return !Pulling(); }));
  }
  void TearDown() override {
    // User defaults outlast a test; a flag left behind would let a later check of it pass without
    // a new request.
    tavi::UserDefaults::standard().removeObjectForKey("10086_NewMatch");
    ChatSignInTest::TearDown();
  }
  // The payload of the last PUBLISH the peer received for `target`, as text.
  std::string published(const std::string& target) {
    // last_ keeps its text between calls. Until a frame for the new target arrives, the payload
    // found for the previous target is returned, so callers wait for a word the earlier payload
    // does not contain.
    for (auto frame : server_.Frames()) {
      if (frame.target == target && !frame.payload.empty()) last_ = std::string(frame.payload.begin(), frame.payload.end());
    }
    return last_;
  }
  std::string last_;
};

TEST_F(FriendRequestChatTest, TheCommandAndTheGreetingGoToTheUserPrivately) {
  ZephYunManager::shareZYManager().sendAddFriendCommandMessageToUserId("10089", nullptr);
  ASSERT_TRUE(zc_e2e::waitFor([&] { return published("10089").find("add_friend") != std::string::npos; }));
  const std::string command = published("10089");
  EXPECT_NE(command.find("ZC:CmdMsg"), std::string::npos);
  EXPECT_EQ(command.find("\"data\""), std::string::npos) << "a request carries no data";

  ZephYunManager::shareZYManager().sendAcceptMessageToUserId("10090");
  ASSERT_TRUE(zc_e2e::waitFor([&] { return published("10090").find("ZU:AgreeReq") != std::string::npos; }));
  const std::string greeting = published("10090");
  EXPECT_NE(greeting.find(R"("friendId":"10086")"), std::string::npos);
  EXPECT_NE(greeting.find(ZUAcceptMessage::kGreeting), std::string::npos);
}

TEST_F(FriendRequestChatTest, AnArrivingRequestSetsTheNewMatchFlagAndNamesItsSender) {
  std::vector<Json> heard;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      ZephYunManager::kMatchFriendNotification, nullptr,
      [&](const tavi::Notification& n) { heard.push_back(std::any_cast<Json>(n.object())); });
  struct Arrival {
    const char* content;
    bool matches;
  };
  // A command of another name and an "add_friend" with data must both stay silent; the last one,
  // "add_friend" without data, is the new match.
  const Arrival arrivals[] = {
      {R"({"name":"delete_friend"})", false},
      {R"({"name":"add_friend","data":"{\"user_id\":\"10089\"}"})", false},
      {R"({"name":"add_friend","user":{"id":"someone-else","name":"老周","portrait":"http://p/9.png"}})", true},
  };
  int64_t time = 1700000100000;
  for (const auto& arrival : arrivals) {
    // The time is raised before use, giving the three messages 1700000100001, ...002 and ...003:
    // distinct and in order.
    commands_.PushMessage(ZephCloud::engine_testing::Message("10089", 1, arrival.content, ++time, 0, "", "ZC:CmdMsg"));
  }
  ASSERT_TRUE(zc_e2e::waitFor([&] { return !heard.empty(); }));
  // The wait ends at the first notification. Draining the queues and the main loop lets a surplus
  // one arrive before the count is checked.
  client().drainQueues();
  tavi::RunLoop::main().runPending();
  ASSERT_EQ(heard.size(), 1u);
  // The id is the one the chat server set, whatever the content's profile says.
  EXPECT_EQ(heard[0], (Json{{"user_id", "10089"}, {"nick_name", "老周"}, {"user_avatar", "http://p/9.png"}}));
  EXPECT_TRUE(tavi::UserDefaults::standard().boolForKey("10086_NewMatch"));
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
