// The facade: found by its name, the received-message delegate and notification, the kit's own
// alert sound and local notification (and when the application's answer or the quiet period
// silence them), and sending with its announcements against the local chat server.
#include "chat/kit/zcim.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/client/client_e2e_testing.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_notification_contents.h"
#include "platform/foundation/date.h"
#include "platform/foundation/notification_center.h"
#include "platform/services/notifications.h"
#include "platform/services/system_sound.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

// Target and sender are separate because a group message needs both: (3, "g1", "8") is member 8
// speaking in group g1, while in a one-to-one chat both are the other user's id.
std::shared_ptr<ZCMessage> received(uint64_t type, const std::string& target, const std::string& sender,
                                    std::shared_ptr<ZCMessageContent> content) {
  auto message = std::make_shared<ZCMessage>(type, target, MessageDirection_RECEIVE, 1, std::move(content));
  message->senderUserId = sender;
  return message;
}

// Records what the facade reports and answers its two questions from flags that a test can flip
// between deliveries.
struct Delegate : ZCIMReceiveMessageDelegate {
  std::vector<std::pair<std::string, int>> heard;
  bool ownSound = false;
  bool ownNotification = false;
  std::vector<std::string> notificationNames;
  void onZCIMReceiveMessage(const std::shared_ptr<ZCMessage>& message, int left) override {
    heard.emplace_back(message->targetId, left);
  }
  bool onZCIMCustomAlertSound(const std::shared_ptr<ZCMessage>&) override { return ownSound; }
  bool onZCIMCustomLocalNotification(const std::shared_ptr<ZCMessage>&, const std::string& name) override {
    // The name is noted before the answer is given, so it is on record even when the application
    // takes the notification over.
    notificationNames.push_back(name);
    return ownNotification;
  }
};

// One object serves as both providers, and both overloads answer before they return, so a name
// lookup never leaves a test waiting.
struct Names : ZCIMUserInfoDataSource, ZCIMGroupUserInfoDataSource {
  void getUserInfoWithUserId(const std::string& userId, std::function<void(std::shared_ptr<ZCUserInfo>)> done) override {
    done(std::make_shared<ZCUserInfo>(userId, "好友" + userId, ""));
  }
  void getUserInfoWithUserId(const std::string& userId, const std::string& groupId,
                             std::function<void(std::shared_ptr<ZCUserInfo>)> done) override {
    // The wording differs from the plain user answer on purpose of comparison: user 8 is "好友8"
    // there and "g1里的8" here, so an expected name shows which source it came from.
    done(std::make_shared<ZCUserInfo>(userId, groupId + "里的" + userId, ""));
  }
};

class ZCIMTest : public ::testing::Test {
 protected:
  // The reset comes before the setters because it drops delegates and providers; in the other
  // order the tests would run with none installed. The members below are already built when this
  // body runs.
  ZCIMTest() {
    tavi::resetUIState();
    ZCIM::shareZCIM().resetForTesting();
    ZCIM::shareZCIM().setReceiveMessageDelegate(delegate_);
    ZCIM::shareZCIM().setUserInfoDataSource(names_);
    ZCIM::shareZCIM().setGroupUserInfoDataSource(names_);
    tavi::SystemSound::resetForTesting();
    tavi::NotificationService::shared().reset();
  }
  // The members outlive this body, so the manual clock, the delegate and the providers still exist
  // while the facade is being cleared.
  ~ZCIMTest() override {
    ZCIM::shareZCIM().resetForTesting();
    tavi::NotificationService::shared().reset();
    tavi::resetUIState();
  }
  // Delivers as the receive queue does and lets the main queue and due notifications run.
  void deliver(const std::shared_ptr<ZCMessage>& message, int left = 0) {
    ZCIM::shareZCIM().dispatchReceivedMessage(message, left);
    // The alert questions are put on the main queue, so without this step a test would check the
    // sound and notification lists before anything could reach them.
    tavi::advanceClock(0.01);
  }

  // Time moves only when a test advances it, which keeps the quiet-period and notification checks
  // independent of the real time of day.
  tavi::ScopedManualClock clock_;
  // The facade holds its receive delegate weakly, so this pointer is what keeps the delegate alive
  // for the length of a test.
  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
  std::shared_ptr<Names> names_ = std::make_shared<Names>();
};

TEST_F(ZCIMTest, TheChatClientFindsTheKitByItsName) {
  // Registering again changes nothing, so the test does not depend on whether an earlier one in
  // the same process has already done it.
  ZCIM::registerKit();
  EXPECT_TRUE(ZCIMClient::isViewKitPresent());
  EXPECT_EQ(ZCIM::shareZCIM().className(), "ZCIM");
}

TEST_F(ZCIMTest, EveryReceivedMessageReachesTheDelegateAndTheNotificationWithWhatIsLeft) {
  std::vector<int> lefts;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      kZCKitDispatchMessageNotification, nullptr, [&](const tavi::Notification& n) {
        // The pointer form of any_cast yields null for another type instead of throwing, so a
        // wrong object shows up as a failed expectation.
        EXPECT_TRUE(std::any_cast<std::shared_ptr<ZCMessage>>(&n.object()));
        lefts.push_back(n.userInfo()["left"].get<int>());
      });
  // One batch of three, counted down 2, 1, 0. The two texts still have messages to follow and the
  // last message is a command, so each has its own reason to stay silent.
  deliver(received(1, "7", "7", ZCTextMessage::messageWithContent("a")), 2);
  deliver(received(1, "7", "7", ZCTextMessage::messageWithContent("b")), 1);
  deliver(received(1, "7", "7", ZCCommandMessage::messageWithName("add_friend", std::nullopt)), 0);
  // The observer holds a reference to the local `lefts`, so it has to go before the test returns.
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(lefts, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(delegate_->heard.size(), 3u);
  EXPECT_EQ(delegate_->heard[0].second, 2);
  EXPECT_TRUE(tavi::SystemSound::played().empty()) << "no sound before the batch ends, none for a command";
}

TEST_F(ZCIMTest, InFrontTheKitPlaysItsSoundUnlessTheApplicationPlaysItsOwnOrTheChatIsOpen) {
  // The list of played sounds grows through the test and each step checks its total: 1 after this
  // message, still 1 when the application plays its own and when the chat is open, 2 after the
  // group message.
  deliver(received(1, "7", "7", ZCTextMessage::messageWithContent("hi")));
  EXPECT_EQ(tavi::SystemSound::played(), std::vector<unsigned>{ZCIM::kMessageSoundId});

  delegate_->ownSound = true;
  deliver(received(1, "7", "7", ZCTextMessage::messageWithContent("hi")));
  EXPECT_EQ(tavi::SystemSound::played().size(), 1u) << "the application played its own";

  delegate_->ownSound = false;
  // A conversation is identified by type and target together: (1, "7") is silenced here, while (3,
  // "7") below still sounds.
  ZCIM::shareZCIM().setVisibleConversation(1, "7");
  deliver(received(1, "7", "7", ZCTextMessage::messageWithContent("hi")));
  EXPECT_EQ(tavi::SystemSound::played().size(), 1u) << "the open conversation shows it";
  deliver(received(3, "7", "8", ZCTextMessage::messageWithContent("hi")));
  EXPECT_EQ(tavi::SystemSound::played().size(), 2u) << "a group of the same id is another conversation";
  EXPECT_TRUE(tavi::NotificationService::shared().scheduledLocalNotifications().empty());
}

TEST_F(ZCIMTest, InTheBackgroundTheApplicationIsAskedWithTheSendersNameBeforeTheKitsNotification) {
  // Has to come before the deliveries, since the application state decides between the sound and
  // the local notification.
  UIApplication::sharedApplication().setApplicationState(UIApplicationState::Background);
  // Gives member 9 a name in g1 beforehand and leaves member 8 without one. The expected names
  // show the effect: 9 appears as 群里的九, and 8 as 好友8, not as the g1里的8 that the group provider
  // would answer.
  ZCIM::shareZCIM().refreshGroupUserInfoCache(std::make_shared<ZCUserInfo>("9", "群里的九", ""), "9", "g1");
  deliver(received(1, "7", "7", ZCTextMessage::messageWithContent("在吗")));
  deliver(received(3, "g1", "8", ZCImageMessage::messageWithImageURI("/tmp/x.jpg")));
  deliver(received(3, "g1", "9", ZCTextMessage::messageWithContent("九")));
  // A group's member by the name the kit keeps for the group, else by the user's own profile.
  EXPECT_EQ(delegate_->notificationNames, (std::vector<std::string>{"好友7", "好友8", "群里的九"}));
  const auto& shown = tavi::NotificationService::shared().deliveredLocalNotifications();
  // An assertion that stops the test, because the lines below index into the list.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].alertBody, "好友7:在吗");
  EXPECT_EQ(shown[0].userInfo["zc"]["cType"], "PR");
  EXPECT_EQ(shown[1].alertBody, "好友8:[图片]");
  // The whole object is compared, so a key too many fails as well as a wrong value. Type 3 gives
  // "GRP" with the group's id as target, where type 1 gave "PR".
  EXPECT_EQ(shown[1].userInfo["zc"], (nlohmann::ordered_json{{"cType", "GRP"}, {"tId", "g1"}}));

  delegate_->ownNotification = true;
  deliver(received(3, "g1", "8", ZCTextMessage::messageWithContent("x")));
  // Still the three from before: the application said it shows its own, so the kit added none.
  EXPECT_EQ(tavi::NotificationService::shared().deliveredLocalNotifications().size(), 3u);
  EXPECT_TRUE(tavi::SystemSound::played().empty());
}

TEST_F(ZCIMTest, NoAlertOfAnyKindInTheQuietPeriod) {
  const double now = clock_.clock().now();
  // A period that began a minute ago and lasts two.
  ZCIM::shareZCIM().setQuietHours(tavi::formatDate(now - 60, "HH:mm:ss"), 2);
  deliver(received(1, "7", "7", ZCTextMessage::messageWithContent("hi")));
  UIApplication::sharedApplication().setApplicationState(UIApplicationState::Background);
  deliver(received(1, "7", "7", ZCTextMessage::messageWithContent("hi")));
  EXPECT_TRUE(tavi::SystemSound::played().empty());
  // Not only is nothing shown: the application is not even asked about a notification.
  EXPECT_TRUE(delegate_->notificationNames.empty());
  EXPECT_EQ(delegate_->heard.size(), 2u) << "received all the same";
}

TEST_F(ZCIMTest, TheQuietPeriodIsMeasuredFromItsStartAcrossMidnight) {
  struct Case {
    const char* start;
    int span;
    const char* at;
    bool quiet;
  };
  // Starting at 22:00 and lasting 600 minutes, the period ends at 08:00 the next day: 07:59:59 is
  // inside, 08:00:00 already outside. A span of 0 covers nothing, not even its own start. A start
  // that is no valid time gives no period; were 25:00 wrapped round to 01:00, 01:10 would wrongly
  // count as quiet.
  const Case cases[] = {
      {"22:00:00", 600, "23:30:00", true},   {"22:00:00", 600, "03:00:00", true},
      {"22:00:00", 600, "07:59:59", true},   {"22:00:00", 600, "08:00:00", false},
      {"22:00:00", 600, "21:59:59", false},  {"09:00:00", 1, "09:00:59", true},
      {"09:00:00", 0, "09:00:00", false},    {"9 o'clock", 60, "09:10:00", false},
      {"25:00:00", 60, "01:10:00", false},
  };
  auto& kit = ZCIM::shareZCIM();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " +" + std::to_string(c.span) + " at " + c.at);
    kit.setQuietHours(c.start, c.span);
    // The date is the same for all cases because only the time of day matters: 03:00 belongs to
    // the night that began at 22:00 the evening before.
    auto at = tavi::parseDate(std::string("2024-03-05 ") + c.at, "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(at);
    EXPECT_EQ(kit.isInQuietPeriod(*at), c.quiet);
  }
  // Without a start time there is no period at all.
  kit.setQuietHours(std::nullopt, 0);
  EXPECT_FALSE(kit.isInQuietPeriod(clock_.clock().now()));
}

// ---- Against the local chat server

class ZCIMSendTest : public zc_e2e::ClientE2ETest {
 protected:
  void SetUp() override {
    // The facade is a single shared object, so what earlier tests left in it is cleared before the
    // client starts and signs in.
    ZCIM::shareZCIM().resetForTesting();
    startClient();
    signIn();
  }
  void TearDown() override {
    // The facade stands on the chat client, so it is cleared while the client is still running.
    ZCIM::shareZCIM().resetForTesting();
    stopClient();
  }
};

TEST_F(ZCIMSendTest, AStoredMessageIsAnnouncedSendingThenSentAndACommandCarriesTheCurrentUser) {
  // Both observers append to this one list, so the test can check the order of the two
  // announcements as well as their contents.
  std::vector<std::pair<int64_t, uint64_t>> announced;
  auto sending = tavi::NotificationCenter::defaultCenter().addObserverForName(
      kZCKitSendingMessageNotification, nullptr, [&](const tavi::Notification& n) {
        auto message = std::any_cast<std::shared_ptr<ZCMessage>>(n.object());
        announced.emplace_back(message->messageId, message->sentStatus);
      });
  auto status = tavi::NotificationCenter::defaultCenter().addObserverForName(
      kZCKitMessageSentStatusNotification, nullptr, [&](const tavi::Notification& n) {
        announced.emplace_back(n.userInfo()["messageId"].get<int64_t>(), n.userInfo()["sentStatus"].get<uint64_t>());
      });
  // Atomic because the success callback runs on the chat client's thread, while the announcements
  // come on the main queue.
  std::atomic<int64_t> sentId{0};
  auto message = ZCIM::shareZCIM().sendMessage(1, "u2", ZCTextMessage::messageWithContent("你好"), std::nullopt,
                                               std::nullopt, [&](int64_t id) { sentId = id; }, nullptr);
  ASSERT_TRUE(message);
  ASSERT_TRUE(zc_e2e::waitFor([&] { return announced.size() == 2; }));
  EXPECT_EQ(announced[0], std::make_pair(message->messageId, uint64_t{SentStatus_SENDING}));
  EXPECT_EQ(announced[1], std::make_pair(message->messageId, uint64_t{SentStatus_SENT}));
  EXPECT_EQ(sentId.load(), message->messageId);

  // Refused by the server: announced failed, and the error gets the code and the id.
  chatpeer::Behaviour behaviour = server_.CurrentBehaviour();
  // Only this field of a copy of the current behaviour changes, so the server otherwise acts as
  // before. The refusal stays in force for the command below, whose outcome is not checked.
  behaviour.pubAckStatus = 1;
  server_.SetBehaviour(behaviour);
  std::atomic<int32_t> code{0};
  auto refused = ZCIM::shareZCIM().sendMessage(1, "u3", ZCTextMessage::messageWithContent("再见"), std::nullopt,
                                               std::nullopt, nullptr, [&](int32_t c, int64_t) { code = c; });
  ASSERT_TRUE(zc_e2e::waitFor([&] { return announced.size() == 4; }));
  // Index 2 is this message's own sending announcement, which makes its outcome index 3.
  EXPECT_EQ(announced[3], std::make_pair(refused->messageId, uint64_t{SentStatus_FAILED}));
  EXPECT_NE(code.load(), 0);
  tavi::NotificationCenter::defaultCenter().removeObserver(sending);
  tavi::NotificationCenter::defaultCenter().removeObserver(status);

  // A command goes unstored (not announced) with the current user as its sender.
  ZCIM::shareZCIM().setCurrentUserInfo(std::make_shared<ZCUserInfo>("user-1", "我", "http://p/me.png"));
  auto command = ZCCommandMessage::messageWithName("add_friend", std::nullopt);
  ZCIM::shareZCIM().sendMessage(1, "u2", command, std::nullopt, std::nullopt, nullptr, nullptr);
  // The facade writes the sender into the very content object it was given, so it can be read as
  // soon as the call returns.
  ASSERT_TRUE(command->senderUserInfo);
  EXPECT_EQ(command->senderUserInfo->name(), "我");
  EXPECT_EQ(announced.size(), 4u);
  // Three messages have gone out by now: two texts and the command.
  ASSERT_TRUE(server_.WaitForFrames(3, 3));
  const auto frames = server_.Frames();
  std::string payload;
  for (const auto& frame : frames) {
    // Each match overwrites the one before, so the payload left at the end is that of the last
    // such frame, the command's.
    if (frame.type == 3) payload.assign(frame.payload.begin(), frame.payload.end());
  }
  EXPECT_NE(payload.find("add_friend"), std::string::npos);
  EXPECT_NE(payload.find("http://p/me.png"), std::string::npos) << "the sender travels with the command";
}

TEST_F(ZCIMSendTest, SignOutForgetsTheCurrentUserAndEveryProfileInMemory) {
  auto& kit = ZCIM::shareZCIM();
  // Setting the current user also files the profile under the user's own id, which the lookup of
  // "user-1" below relies on.
  kit.setCurrentUserInfo(std::make_shared<ZCUserInfo>("user-1", "我", ""));
  kit.refreshUserInfoCache(std::make_shared<ZCUserInfo>("7", "甲", ""), "7");
  EXPECT_TRUE(kit.getUserInfoCache("user-1")) << "the current user's own profile is kept too";
  kit.logout();
  EXPECT_FALSE(kit.currentUserInfo());
  EXPECT_FALSE(kit.getUserInfoCache("7"));
  EXPECT_EQ(ZCIMClient::sharedZCIMClient().getConnectionStatus(), ZCConnectionStatusSignedOut);
}

}  // namespace
