// The chat manager's sending and conversation operations against the local servers: what reaches
// the chat hub (targets in order, contents, push texts), the clearing notice, picture lists and the
// conversation screen it opens.
#include "chat/app/zephyun_manager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/app/chat_app_test_support.h"
#include "chat/app/zu_app_messages.h"
#include "chat/kit/zc_kit_models.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_notification_contents.h"
#include "peers/chat/chat_hub_testing.h"
#include "peers/silent_connections_testing.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image.h"
#include "platform/ui/navigation_controller.h"

namespace zephyun_manager_send_test {

using chat_screens_testing::ChatScreensTest;
using Json = nlohmann::json;

// Signs the user in before each test body, so every test here starts with a connection over which
// the hub can route what the manager sends. The tests that must hold connections open before that
// sign-in build on ChatScreensTest directly and sign in themselves.
class ManagerSendTest : public ChatScreensTest {
 protected:
  void SetUp() override {
    ChatScreensTest::SetUp();
    signInThroughTheManager();
  }
  // The messages the hub routed, once `count` have arrived.
  std::vector<chatpeer::HubMessage> routed(size_t count) {
    // EXPECT and not ASSERT, because an ASSERT can only return from a void function. After a
    // timeout the shorter list still comes back, so callers assert its size before they index into
    // it; that exact size also catches a surplus message that has arrived by then.
    EXPECT_TRUE(hub_.WaitForMessages(count, 10));
    client().drainQueues();
    return hub_.Messages();
  }
};

// Needs no fixture: the function is static and takes the type and the name as arguments, so no
// sign-in or store is involved.
TEST(ZephYunManagerPushTextTest, AMessageNameBecomesASentenceWithMyNameAndAnythingElseStaysAsItIs) {
  struct Case {
    std::optional<std::string> given;
    unsigned type;
    std::optional<std::string> sent;
  };
  // Type 3 picks the group wording and the other types the private one, which is why type 2 reads
  // "向你" for an article. The whole text has to match: "[股票分享] " with its trailing space comes back
  // unchanged, as does the unlisted "[交易动态]". The greeting gets only the name and a colon in
  // front, and no text stays no text instead of becoming an empty string.
  const Case cases[] = {
      {"[好友推荐]", 3, "甲在群聊中推荐了好友，前往查看"},
      {"[好友推荐]", 1, "甲向你推荐了好友，前往查看"},
      {"我们已经是好塔维了，可以看对方的持仓动态啦~", 1, "甲:我们已经是好塔维了，可以看对方的持仓动态啦~"},
      {"[塔维口令]", 3, "甲在群聊中分享了塔维口令，前往查看"},
      {"[塔维口令]", 1, "甲向你分享了塔维口令，前往查看"},
      {"[资讯推荐]", 3, "甲在群聊中推荐了资讯，前往查看"},
      {"[资讯推荐]", 2, "甲向你推荐了资讯，前往查看"},
      // Both columns of these two read "向你": a group never gets them, they are sent privately.
      {"[打听信息]", 3, "甲向你发送了打听信息，前往查看"},
      {"[股票分享]", 3, "甲向你分享了股票，前往查看"},
      {"[交易动态]", 1, "[交易动态]"},
      {"[股票分享] ", 1, "[股票分享] "},
      {std::nullopt, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.value_or("none"));
    EXPECT_EQ(ZephYunManager::pushContentForGivenText(c.given, c.type, "甲"), c.sent);
  }
  EXPECT_EQ(ZephYunManager::pushContentForGivenText("[股票分享]", 1, ""), "向你分享了股票，前往查看")
      << "a missing nickname is empty";
}

TEST_F(ManagerSendTest, MyNameIsMyNoteInAGroupThatHasOneAndMyNicknameEverywhereElse) {
  auto noted = std::make_shared<ZUGroupModel>();
  noted->groupId = "g1";
  noted->note = "群里的我";
  ZUCoreDataIMManager::manager().insertGroup(noted);
  auto silent = std::make_shared<ZUGroupModel>();
  silent->groupId = "g2";
  silent->note = "";
  ZUCoreDataIMManager::manager().insertGroup(silent);
  // A group whose id is also a user's: my note there is no name in the private chat.
  auto twin = std::make_shared<ZUGroupModel>();
  twin->groupId = "10087";
  twin->note = "群里的我";
  ZUCoreDataIMManager::manager().insertGroup(twin);
  struct Case {
    unsigned type;
    const char* target;
    const char* name;
  };
  // The name is looked up by type and target together. g1 has a note and gives it; g2 has an empty
  // note and g404 is not in the store, so both fall back to the nickname; 10087 gives the nickname
  // as type 1 and the note as type 3.
  const Case cases[] = {
      {3, "g1", "群里的我"}, {3, "g2", "塔维演示"}, {3, "g404", "塔维演示"}, {1, "10087", "塔维演示"}, {3, "10087", "群里的我"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " type " + std::to_string(c.type));
    EXPECT_EQ(ZephYunManager::myNameInConversation(c.type, c.target), c.name);
  }
  // Comes last because the rows above expect the nickname to be present. With it gone the result
  // is an empty string, which the push sentences can still be built on.
  ZUProfileManager::manager().setNickName(std::nullopt);
  EXPECT_EQ(ZephYunManager::myNameInConversation(1, "10087"), "") << "a missing nickname is empty";
}

// Makes every call first and then compares the hub's list by position, so the order of the calls
// below is the order of the expected table. Inserting, removing or moving a call means changing
// the table, the count and the fixed indexes 0, 1, 2 and 7 used at the end.
TEST_F(ManagerSendTest, EachSenderSendsOneContentToEveryTargetInOrderWithItsPushText) {
  auto& manager = ZephYunManager::shareZYManager();
  // My note in the group names me there; an empty note gives my nickname.
  auto group = std::make_shared<ZUGroupModel>();
  group->groupId = "g1";
  group->note = "群里的我";
  ZUCoreDataIMManager::manager().insertGroup(group);
  auto silent = std::make_shared<ZUGroupModel>();
  silent->groupId = "g2";
  silent->note = "";
  ZUCoreDataIMManager::manager().insertGroup(silent);

  // Two targets make two messages, so the calls add up to eight: two stock shares, one inquiry,
  // two friend cards, two information messages, none for the empty list and one greeting.
  manager.sendStockMessageToUsers({std::string("10087"), std::string("10088")}, "浦发银行", "600000", "XSHG.ESA", "10.23");
  manager.sendInquireMessageToUsers({std::string("10087")}, "问问", "t-1", "浦发银行", "600000", "XSHG.ESA", "能买吗",
                                    "10086", "塔维演示", "");
  manager.sendFriendCardToUsers({std::string("10087")}, nlohmann::ordered_json{{"nick_name", "老王"}, {"user_id", "10088"}});
  manager.sendFriendCardToGroup("g1", nlohmann::ordered_json{{"nick_name", "老王"}, {"user_id", "10088"}});
  manager.sendInformationToUsers({std::string("10087")}, nlohmann::ordered_json{{"title", "和身边的朋友一起炒股"}});
  manager.sendInformationToGroup("g2", nlohmann::ordered_json{{"title", "早盘"}});
  manager.sendStockMessageToUsers({}, "无人", "0", "X", "0");
  manager.sendAcceptMessageToUserId("10088");

  const auto sent = routed(8);
  ASSERT_EQ(sent.size(), 8u);
  struct Expected {
    std::string target;
    int type;
    std::string object;
    std::string push;
  };
  // The sentence depends on the conversation as well as on the content. The friend card is signed
  // "群里的我" in g1, which has a note, while g2 with its empty note shows the nickname. The two
  // information messages share one object name, yet the private one here announces a 塔维口令 and the
  // group one an article.
  const Expected expected[] = {
      {"10087", 1, "ZU:stock", "塔维演示向你分享了股票，前往查看"},
      {"10088", 1, "ZU:stock", "塔维演示向你分享了股票，前往查看"},
      {"10087", 1, "ZU:inquireMessage", "塔维演示向你发送了打听信息，前往查看"},
      {"10087", 1, "ZU:recommendFriendMessage", "塔维演示向你推荐了好友，前往查看"},
      {"g1", 3, "ZU:recommendFriendMessage", "群里的我在群聊中推荐了好友，前往查看"},
      {"10087", 1, "ZU:informationMessage", "塔维演示向你分享了塔维口令，前往查看"},
      {"g2", 3, "ZU:informationMessage", "塔维演示在群聊中推荐了资讯，前往查看"},
      // The empty list before it sent nothing: the greeting follows the group's article.
      {"10088", 1, "ZU:AgreeReq", "塔维演示:我们已经是好塔维了，可以看对方的持仓动态啦~"},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].fromUserId, "10086");
    EXPECT_EQ(sent[i].targetId, expected[i].target);
    EXPECT_EQ(sent[i].conversationType, expected[i].type);
    EXPECT_EQ(sent[i].objectName, expected[i].object);
    EXPECT_EQ(sent[i].pushText, expected[i].push);
  }
  EXPECT_EQ(sent[0].content, sent[1].content) << "one content for every target";
  // The JSON types matter here: the deadline travels as the string "360", which would not compare
  // equal to the number 360, while the creation time is a real number.
  const Json inquiry = Json::parse(sent[2].content);
  EXPECT_EQ(inquiry["deadline"], "360");
  EXPECT_TRUE(inquiry["create_time"].is_number());
  // friendId is the sender's own id, 10086, and not the target 10088: it tells the receiver who
  // the new friend is.
  const Json accept = Json::parse(sent[7].content);
  EXPECT_EQ(accept["friendId"], "10086");
  EXPECT_FALSE(accept.contains("user")) << "the greeting's sender profile stays off the wire";
}

// Any whole frame once counted as a connection having spoken, and the chat server holds 256: as many
// connections that each sent a ping, a refused sign-in or a query and nothing after held every place
// for good, and a client's sign-in waited unanswered. With 300 of them open, the user signs in and
// chats both ways.
TEST_F(ChatScreensTest, TheUserChatsWhile300ConnectionsThatEachSentOneFrameStayOpen) {
  using chatpeer::chat_hub_testing::Cat;
  using chatpeer::chat_hub_testing::Str;
  // The frames are encoded by hand outside the client, so they need the same key the chat server
  // decodes with; with another key the server could not read them as the frames meant here.
  const chatpeer::ScrambleKey key = ZephCloud::engine_testing::SettingKey();
  auto frame = [&](uint8_t header, const chatpeer::Bytes& body) {
    const chatpeer::Bytes bytes = chatpeer::ChatServerPeer::Encode(header, body, key);
    return std::string(bytes.begin(), bytes.end());
  };
  // The order matters: position 0 is the ping, 1 the refused sign-in, 2 the query, and the string
  // of answers below uses the same positions. With 300 connections each frame is used 100 times.
  const std::vector<std::string> frames = {
      frame(0xC0, {}),
      frame(0x10, Cat({Str("ZCloud"), {0x03, 0xC0, 0x0A, 0x00}, Str("client"), Str("app-key"), Str("not-a-token")})),
      frame(0x52, Cat({chatpeer::Bytes(8, 'x'), Str("qryPPush"), Str(""), {0x00, 0x01}})),
  };
  const std::string answers = "\xD0\x20\x62";  // each frame's answer starts so
  // Opened before the sign-in and kept as a local until the test ends, so the user has to find a
  // place while all of them are open. The callback reads one byte under a limit and compares it by
  // position: connection 4 sent frame 4 % 3 = 1 and expects 0x20. An answer shows the server has
  // handled that frame, not merely accepted the connection.
  peers_testing::OneFrameConnections held(hub_.Port(), 300, frames, [&](int fd, size_t index) {
    tavi::setReadLimit(fd, 5);
    return tavi::readUpTo(fd, 1) == answers.substr(index % frames.size(), 1);
  });

  signInThroughTheManager();
  ZephYunManager::shareZYManager().sendStockMessageToUsers({std::string("10087")}, "浦发银行", "600000", "XSHG.ESA",
                                                           "10.23");
  ASSERT_TRUE(hub_.WaitForMessages(1, 10));
  EXPECT_EQ(hub_.Messages()[0].fromUserId, "10086");
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"收到"})");
  EXPECT_TRUE(zc_e2e::waitFor([&] { return client().getUnreadCount(1, "10087") == 1; }));
}

// 256 connections signed in with one token, each stating a keep-alive of 65,535 s and then silent (as
// phones gone without a word look), held every place of the chat server: another user's sign-in went
// unanswered for 1.5 times that, 27 hours. The user signs in and chats both ways at once, and the
// token's holder chats on its newest connection.
TEST_F(ChatScreensTest, TheUserChatsWhile256ConnectionsOfOneTokenStaySilent) {
  using chatpeer::chat_hub_testing::Cat;
  using chatpeer::chat_hub_testing::Str;
  const chatpeer::ScrambleKey key = ZephCloud::engine_testing::SettingKey();
  // The two 0xFF bytes are the stated keep-alive of 65,535 s. The token signs in as 10087, the
  // user the stock message is later sent to, so these silent connections compete with the newest
  // one for that message.
  const chatpeer::Bytes connect =
      Cat({Str("ZCloud"), {0x03, 0xC0, 0xFF, 0xFF}, Str("client"), Str("app-key"), Str("zc-10087.1")});
  const chatpeer::Bytes frame = chatpeer::ChatServerPeer::Encode(0x10, connect, key);
  const std::vector<std::string> frames = {std::string(frame.begin(), frame.end())};
  // 255 connections here and the one opened next make 256. That one is separate because the test
  // reads and publishes on it later, and it has to come last to be the holder's newest.
  peers_testing::OneFrameConnections held(hub_.Port(), 255, frames, [](int fd, size_t) {
    tavi::setReadLimit(fd, 5);
    return tavi::readUpTo(fd, 1) == "\x20";
  });
  chatpeer::chat_hub_testing::Raw newest(hub_.Port(), key);
  newest.Send(0x10, connect);
  // Each Read takes the next frame, so the reads must follow the traffic: 0x20 answers the
  // sign-in, 0x32 is the delivered stock message, and 0x40 answers the publish below. Skipping one
  // would shift all later comparisons.
  ASSERT_EQ(newest.Read().first, 0x20);

  signInThroughTheManager();
  ZephYunManager::shareZYManager().sendStockMessageToUsers({std::string("10087")}, "浦发银行", "600000", "XSHG.ESA",
                                                           "10.23");
  ASSERT_TRUE(hub_.WaitForMessages(1, 10));
  EXPECT_EQ(hub_.Messages()[0].fromUserId, "10086");
  EXPECT_EQ(newest.Read().first, 0x32) << "the holder's newest connection gets it";
  newest.Publish("ppMsgP", "10086", "ZC:TxtMsg", R"({"content":"收到"})", "");
  EXPECT_EQ(newest.Read().first, 0x40);
  EXPECT_TRUE(zc_e2e::waitFor([&] { return client().getUnreadCount(1, "10087") == 1; }));
}

// The chat server closes a signed-in connection that goes quiet past its keep-alive. The client
// states 10 s but, with nothing to send, pings only every 180 s: signed in and idle for half an hour,
// it stays connected throughout, on its one connection.
TEST_F(ChatScreensTest, AnIdleClientSignedInIsNeverCut) {
  struct Statuses : ZCConnectionStatusChangeDelegate {
    void onConnectionStatusChanged(int64_t status) override { seen.push_back(status); }
    std::vector<int64_t> seen;
  };
  signInThroughTheManager();
  // Installed only after the sign-in, so the changes of connecting itself are not recorded and an
  // empty list means that nothing changed afterwards. The local pointer lets the test read the
  // list at the end.
  auto statuses = std::make_shared<Statuses>();
  client().setZCConnectionStatusChangeDelegate(statuses);
  // Half an hour spans about ten pings at 180 s apart, and each gap is many times the stated 10 s,
  // so a server that held the client strictly to its keep-alive would cut it well within this run.
  tavi::RunLoop::main().runFor(1800);
  // The streamed text is evaluated only when the expectation fails, which is when the list has an
  // element; front() is therefore not reached on an empty list.
  EXPECT_TRUE(statuses->seen.empty()) << "the connection changed: " << statuses->seen.front();
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusConnected);
  EXPECT_EQ(hub_.ConnectedUsers(), std::set<std::string>{chat_screens_testing::kMe});
}

TEST_F(ManagerSendTest, CommandsGoWithoutPushTextWithTheCurrentUserAndTheirDataAsPrettyJson) {
  auto& manager = ZephYunManager::shareZYManager();
  // ordered_json keeps the keys as inserted, which the exact text comparison below relies on; the
  // plain json type sorts them and would put nick_name first. Parsing the message with the sorting
  // type does no harm, since the data inside it is a string.
  const nlohmann::ordered_json data{{"user_id", "10086"}, {"nick_name", "塔维演示"}};
  manager.sendAddFriendCommandMessageToUserId("10087", &data);
  manager.sendAddFriendCommandMessageToUserId("10088", nullptr);
  manager.sendDeleteFriendCommandMessageToUser("10089");
  manager.sendMessage(ZCTextMessage::messageWithContent("数字"), 10087LL, 1, std::nullopt);
  const auto sent = routed(4);
  ASSERT_EQ(sent.size(), 4u);
  const Json first = Json::parse(sent[0].content);
  EXPECT_EQ(first["name"], "add_friend");
  EXPECT_EQ(first["data"], "{\n  \"user_id\": \"10086\",\n  \"nick_name\": \"塔维演示\"\n}");
  EXPECT_EQ(first["user"]["id"], "10086") << "the views' current user as sender";
  EXPECT_EQ(sent[0].pushText, "");
  EXPECT_FALSE(Json::parse(sent[1].content).contains("data"));
  EXPECT_EQ(Json::parse(sent[2].content)["name"], "delete_friend");
  EXPECT_EQ(sent[2].targetId, "10089");
  EXPECT_EQ(sent[3].targetId, "10087") << "a numeric target as decimal text";
}

// An uploaded avatar goes to the views at the sign-in with my access token of the moment, which the
// operator's download asks for. The friend commands carry my profile to another user: the avatar as
// the profile keeps it, and my token nowhere.
TEST_F(ManagerSendTest, TheFriendCommandsCarryMyAvatarWithoutMyAccessToken) {
  auto& manager = ZephYunManager::shareZYManager();
  const std::string kept = api_.baseUrl() + "/user/func_file_download/file-1/";
  ZUProfileManager::manager().setUserAvatar(kept);
  // The fixture signed in before the avatar was set, so a second sign-in is needed to hand the new
  // one to the views.
  signInThroughTheManager();
  // Asserted first because the rest depends on it: unless the views' address really ends in the
  // token, finding no token in the commands would prove nothing.
  ASSERT_EQ(ZCIM::shareZCIM().currentUserInfo()->portraitUri, kept + chat_screens_testing::kMyAccessToken)
      << "the views load it";
  manager.sendAddFriendCommandMessageToUserId("10087", nullptr);
  manager.sendDeleteFriendCommandMessageToUser("10088");
  const auto sent = routed(2);
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& message : sent) {
    SCOPED_TRACE(message.targetId);
    const Json user = Json::parse(message.content)["user"];
    EXPECT_EQ(user["id"], "10086");
    EXPECT_EQ(user["name"], "塔维演示");
    EXPECT_EQ(user["icon"], kept);
    // Searches the raw content and not just the icon, so the token is caught in whatever field it
    // might turn up.
    EXPECT_EQ(message.content.find(chat_screens_testing::kMyAccessToken), std::string::npos) << message.content;
  }
}

TEST_F(ManagerSendTest, ClearingPostsTheConversationItClearedAndRemovingPostsNothing) {
  auto& manager = ZephYunManager::shareZYManager();
  client().insertIncomingMessage(1, "10087", "10087", ReceivedStatus_UNREAD, ZCTextMessage::messageWithContent("一"), 1);
  client().insertIncomingMessage(1, "10088", "10088", ReceivedStatus_UNREAD, ZCTextMessage::messageWithContent("二"), 2);
  std::vector<nlohmann::ordered_json> posted;
  // The block holds a reference to the local list, so the observer is removed before the test
  // returns; a later post would otherwise write to a list that is gone.
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      ZephYunManager::kClearMessageNotification, nullptr, [&](const tavi::Notification& n) {
        EXPECT_FALSE(n.object().has_value());
        posted.push_back(n.userInfo());
      });
  manager.deleteMessagesWithTargetId("10087", 1);
  EXPECT_EQ(client().getMessageCount(1, "10087"), 0);
  ASSERT_EQ(posted.size(), 1u) << "at once, on the caller's thread";
  EXPECT_EQ(posted[0], (nlohmann::ordered_json{{"conversationType", 1}, {"targetId", "10087"}}));
  manager.deleteConversationAndMessagesWithTargetId("10088", 1);
  EXPECT_EQ(client().getMessageCount(1, "10088"), 0);
  EXPECT_FALSE(client().getConversation(1, "10088"));
  // Still the one post from the clearing: removing the conversation deletes its messages too but
  // announces nothing.
  EXPECT_EQ(posted.size(), 1u);
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ManagerSendTest, ThePicturesOfAConversationComeOldestFirstWithTheLatestLast) {
  auto& manager = ZephYunManager::shareZYManager();
  auto picture = [] { return ZCImageMessage::messageWithImage(CGImage::imageWithColor(UIColor(1, 0, 0, 1), CGSizeMake(8, 8))); };
  // Stores one received message at the given time and returns its id, so the lists below can be
  // compared by id.
  const auto store = [&](std::shared_ptr<ZCMessageContent> content, int64_t time) {
    return client().insertIncomingMessage(1, "10087", "10087", ReceivedStatus_UNREAD, std::move(content), time)->messageId;
  };
  EXPECT_TRUE(manager.imageMessageWithConversation(*manager.createConverstionModelType(1, "10087")).empty())
      << "no messages: no pictures";
  const int64_t a = store(picture(), 1000);
  store(ZCTextMessage::messageWithContent("中间"), 2000);
  const int64_t b = store(picture(), 3000);
  const int64_t text = store(ZCTextMessage::messageWithContent("最后"), 4000);
  auto model = manager.createConverstionModelType(1, "10087");
  ASSERT_EQ(model->lastestMessageId, text);
  std::vector<int64_t> ids;
  for (const auto& message : manager.imageMessageWithConversation(*model)) ids.push_back(message->messageId);
  EXPECT_EQ(ids, (std::vector<int64_t>{a, b})) << "the latest is no picture: only the older ones";
  // Now the latest message is itself a picture, which must appear once and at the end. The model
  // is made anew because the earlier one was created while the text was the latest message.
  const int64_t c = store(picture(), 5000);
  model = manager.createConverstionModelType(1, "10087");
  ids.clear();
  for (const auto& message : manager.imageMessageWithConversation(*model)) ids.push_back(message->messageId);
  EXPECT_EQ(ids, (std::vector<int64_t>{a, b, c}));
  EXPECT_EQ(model->conversationModelType, ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION);
  EXPECT_EQ(manager.imageUrlsInConversation(*model).size(), 3u);
}

TEST_F(ManagerSendTest, AChatOpensTitledFromTheStoreOnTheGivenStackOrOnlyLogsWithoutOne) {
  // Makes the manager open the recorded screen; the casts below would give null for any other
  // conversation screen.
  chat_screens_testing::registerRecordedConversationScreen();
  auto& manager = ZephYunManager::shareZYManager();
  storeFriend("10087", "股友", "老股友");
  auto root = tavi::makeUI<UIViewController>();
  auto navigation = tavi::makeUI<UINavigationController>(root);
  manager.joinChatControllerWithTarget("10087", 1, nullptr, root);
  auto chat = std::dynamic_pointer_cast<chat_screens_testing::RecordedConversationScreen>(navigation->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->title(), "老股友") << "the remark";
  EXPECT_EQ(chat->conversationType, 1u);
  EXPECT_EQ(chat->targetId, "10087");
  EXPECT_TRUE(chat->hidesBottomBarWhenPushed());
  ASSERT_TRUE(chat->conversation) << "the stored conversation, or an empty one";
  EXPECT_EQ(chat->conversation->targetId, "10087");

  manager.joinChatControllerWithTarget("g404", 3, nullptr, root);
  auto group = std::dynamic_pointer_cast<chat_screens_testing::RecordedConversationScreen>(navigation->topViewController());
  ASSERT_TRUE(group);
  EXPECT_EQ(group->title(), "") << "a group the store does not know has no title";

  tavi::ScopedLogCapture log;
  // This controller sits in no navigation stack, so there is nothing to push onto. The other stack
  // keeps its three screens: the root, the chat with 10087 and the untitled group.
  manager.joinChatControllerWithTarget("10087", 1, nullptr, tavi::makeUI<UIViewController>());
  EXPECT_TRUE(log.contains("当前controller不再navigation栈中"));
  EXPECT_EQ(navigation->viewControllers().size(), 3u);
}

}  // namespace zephyun_manager_send_test
