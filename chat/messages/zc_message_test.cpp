/*
 * Checks the message, mention, conversation, user, group and discussion models through what their
 * constructors, readers and writers leave in the fields. Archive cases write an object with
 * encodeWithCoder into an empty JSON object and rebuild it with initWithCoder; store cases start
 * from a row parsed out of literal JSON. Tests that depend on object names or typed contents call
 * ZCRegisterBuiltInContents first. The clock and the current-user provider are replaced only for
 * the test that needs them.
 */
#include "chat/messages/zc_message.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/messages/zc_builtin_contents.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_user_models.h"
#include "platform/foundation/clock.h"

using json = nlohmann::ordered_json;

namespace {

// Has an object name of its own but is passed to no registration call, which lets the first test
// show that a message takes its objectName from registered classes and otherwise leaves it unset.
class Unregistered : public ZCMessageContent {
  ZC_CONTENT_CLASS()
};
ZC_DEFINE_CONTENT_CLASS(Unregistered, "Test:Unregistered", 3)

class Friend : public ZCUserInfo {
 protected:
  // Accepts a Friend or something derived from it and refuses a plain ZCUserInfo, since the
  // pointer form of dynamic_cast gives null instead of throwing. The one-way result in the
  // Equality test rests on this.
  bool isKindOfReceiverClass(const ZCUserInfo& other) const override {
    return dynamic_cast<const Friend*>(&other) != nullptr;
  }
};

}  // namespace

TEST(ZCMessageTest, MadeMessagesTakeTheirObjectNameAndTimeInMilliseconds) {
  ZCRegisterBuiltInContents();
  // The clock counts seconds and sentTime milliseconds: 1'700'000'000.25 becomes
  // 1'700'000'000'250. A quarter is exact in binary, so the test can compare for equality.
  tavi::ScopedManualClock clock(1'700'000'000.25);
  ZCMessage unknown(1, "t", 1, 0, std::make_shared<Unregistered>());
  EXPECT_FALSE(unknown.objectName);
  ZCMessage text(1, "t", 1, 0, ZCTextMessage::messageWithContent("a"));
  EXPECT_EQ(text.objectName, "ZC:TxtMsg");
  EXPECT_EQ(text.sentTime, 1'700'000'000'250);
  clock.clock().advance(0.001);
  // A null content is accepted and the message is still stamped. After 0.001 s more the time must
  // be at least one millisecond later; 0.001 has no exact binary form, hence a lower bound.
  EXPECT_GE(ZCMessage(1, "t", 1, 0, nullptr).sentTime, text.sentTime + 1);
}

TEST(ZCMessageTest, CopyDropsUidAndReceiptButSharesTheContent) {
  auto message = std::make_shared<ZCMessage>(3, "g", 1, 7, ZCTextMessage::messageWithContent("a"));
  message->messageUId = "UID";
  message->readReceiptInfo = std::make_shared<ZCReadReceiptInfo>();
  auto copy = message->copy();
  EXPECT_FALSE(copy->messageUId);
  EXPECT_FALSE(copy->readReceiptInfo);
  // Comparing two shared_ptrs compares addresses, so both messages hold the same content object
  // and a change made through one shows in the other.
  EXPECT_EQ(copy->content, message->content);
  EXPECT_EQ(copy->messageId, 7);
}

TEST(ZCMessageTest, ArchiveKeepsIdsBeyondThirtyTwoBitsAndTheContent) {
  ZCRegisterBuiltInContents();
  // 1 << 33 is 8'589'934'592, too big for 32 bits. The int64_t operand matters: shifting a 32-bit
  // int by 33 is undefined.
  ZCMessage message(1, "t", 2, int64_t{1} << 33, ZCTextMessage::messageWithContent("hello"));
  message.extra = "x";
  json archive = json::object();
  message.encodeWithCoder(archive);
  auto restored = ZCMessage::initWithCoder(&archive);
  EXPECT_EQ(restored->messageId, int64_t{1} << 33);
  EXPECT_EQ(restored->messageDirection, 2u);
  EXPECT_EQ(restored->extra, "x");
  auto text = std::dynamic_pointer_cast<ZCTextMessage>(restored->content);
  // Stops the test here if the content came back null or as another class, before the next check
  // dereferences it.
  ASSERT_TRUE(text);
  EXPECT_EQ(text->content, "hello");
  // A null archive still yields a message, with an empty targetId, so callers get an object and
  // not null.
  EXPECT_EQ(ZCMessage::initWithCoder(nullptr)->targetId, "");
}

TEST(ZCMessageTest, MessageWithJSONReadsTheStoreColumns) {
  ZCRegisterBuiltInContents();
  // The content column is itself JSON inside a text, hence the escaped quotes: the outer parse
  // yields {"content":"hi"} as a string, which the class named by object_name then decodes.
  auto received = ZCMessage::messageWithJSON(json::parse(R"({"conversation_category":3,"target_id":"g","id":9,
      "message_direction":true,"sender_user_id":"u","read_status":1,"send_status":30,"receive_time":5,
      "send_time":4,"object_name":"ZC:TxtMsg","extra":"e","content":"{\"content\":\"hi\"}"})"));
  EXPECT_EQ(received->conversationType, 3u);
  EXPECT_EQ(received->messageDirection, 2u);
  EXPECT_EQ(received->sentStatus, 30u);
  EXPECT_EQ(received->receivedTime, 5);
  EXPECT_EQ(std::dynamic_pointer_cast<ZCTextMessage>(received->content)->content, "hi");
  // With no message_direction the result is 1, against 2 for true in the row above.
  EXPECT_EQ(ZCMessage::messageWithJSON(json::object())->messageDirection, 1u);
}

TEST(ZCMentionedInfoTest, MentionsMe) {
  // The provider is set through a static function and outlasts the test, so the last line clears
  // it to keep "me" out of later tests.
  ZCMentionedInfo::setCurrentUserIdProvider([] { return std::string("me"); });
  // Type 1 mentions everyone, even with an empty list; type 2 depends on the current id being in
  // the list; type 0 without a list mentions nobody.
  EXPECT_TRUE(ZCMentionedInfo(1, std::vector<std::string>{}, std::nullopt).isMentionedMe());
  EXPECT_TRUE(ZCMentionedInfo(2, std::vector<std::string>{"a", "me"}, std::nullopt).isMentionedMe());
  EXPECT_FALSE(ZCMentionedInfo(2, std::vector<std::string>{"a"}, std::nullopt).isMentionedMe());
  EXPECT_FALSE(ZCMentionedInfo(0, std::nullopt, std::nullopt).isMentionedMe());
  ZCMentionedInfo::setCurrentUserIdProvider(nullptr);
}

TEST(ZCConversationTest, PropertiesDescriptionAndArchive) {
  ZCRegisterBuiltInContents();
  json dict = json::parse(R"({"conversation_category":1,"target_id":"u2","unread_count":3,"is_top":1,
      "send_time":10,"receive_time":11,"draft_message":"d","object_name":"ZC:TxtMsg","sender_user_id":"u2",
      "last_message_id":4,"content":"{\"content\":\"x\"}"})");
  auto conversation = ZCConversation::conversationWithProperties(dict);
  EXPECT_TRUE(conversation->isTop);
  EXPECT_EQ(conversation->unreadMessageCount, 3);
  EXPECT_EQ(conversation->draft, "d");
  ASSERT_TRUE(conversation->lastestMessage);
  EXPECT_EQ(*conversation->jsonDict, dict);
  auto description = json::parse(conversation->description());
  // No title was given, so its key is left out entirely; a key written as null would still make
  // contains() true.
  EXPECT_FALSE(description.contains("conversationTitle"));
  EXPECT_EQ(description["targetId"], "u2");
  EXPECT_EQ(description["sentTime"], 10);

  json archive = json::object();
  conversation->encodeWithCoder(archive);
  auto restored = ZCConversation::initWithCoder(&archive);
  EXPECT_EQ(restored->unreadMessageCount, 3);
  EXPECT_EQ(restored->senderUserId, "u2");
  EXPECT_EQ(restored->lastestMessageId, 4);
  EXPECT_TRUE(std::dynamic_pointer_cast<ZCTextMessage>(restored->lastestMessage));
}

TEST(ZCUserInfoTest, NameFallsBackToTheUserId) {
  EXPECT_EQ(ZCUserInfo("u1", std::nullopt, std::nullopt).name(), "user<u1>");
  EXPECT_EQ(ZCUserInfo("u1", "Ann", std::nullopt).name(), "Ann");
  ZCUserInfo user("u1", std::nullopt, "p");
  json archive = json::object();
  user.encodeWithCoder(archive);
  // The archive receives the computed name, not the unset field, so a reader of it finds
  // "user<u1>" as an ordinary name.
  EXPECT_EQ(archive["name"], "user<u1>");
  EXPECT_EQ(ZCUserInfo::initWithCoder(&archive)->portraitUri, "p");
}

TEST(ZCUserInfoTest, Equality) {
  ZCUserInfo a("u1", std::nullopt, std::nullopt), b("u1", std::nullopt, std::nullopt);
  ZCUserInfo named("u1", "Ann", std::nullopt), renamed("u1", "Bob", std::nullopt);
  ZCUserInfo noId(std::nullopt, "Ann", std::nullopt), noId2(std::nullopt, "Ann", std::nullopt);
  Friend friendUser;
  friendUser.userId = "u1";
  EXPECT_TRUE(a.isEqual(&b));
  // Objects that compare equal must hash alike, or hashed containers would hold both.
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_TRUE(a.isEqual(&a));
  EXPECT_FALSE(named.isEqual(&renamed));
  // Reflexive even without an id, but two id-less profiles are not the same user.
  EXPECT_TRUE(noId.isEqual(&noId));
  EXPECT_FALSE(noId.isEqual(&noId2));
  // A base profile may equal a subclass's, not the other way round.
  EXPECT_TRUE(a.isEqual(&friendUser));
  EXPECT_FALSE(friendUser.isEqual(&a));
  ZCGroup group("u1", std::nullopt, std::nullopt);
  // The same id is not enough across kinds: a user and a group both called "u1" differ whichever
  // side asks.
  EXPECT_FALSE(a.isEqual(&group));
  EXPECT_FALSE(group.isEqual(&a));
  EXPECT_TRUE(group.isEqual(&group));
  ZCGroup same("u1", std::nullopt, std::nullopt);
  EXPECT_TRUE(group.isEqual(&same));
  EXPECT_EQ(group.hash(), same.hash());
}

TEST(ZCDiscussionTest, KeepsItsValues) {
  // The differing numbers 1 and 7 would reveal the two status arguments being swapped.
  ZCDiscussion d("d1", "n", "c", 2, {"a", "b"}, 1, 7);
  EXPECT_EQ(d.inviteStatus, 1);
  EXPECT_EQ(d.pushMessageNotificationStatus, 7);
  EXPECT_EQ(d.memberIdList.size(), 2u);
}
