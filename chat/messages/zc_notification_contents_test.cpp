/*
 * Pins the notification contents to literal names, flags and JSON, so a changed key or constant
 * fails here. Factories feed encode(), whose text is compared through PayloadIs; literal payloads
 * feed decodeWithData(), whose effect is read from the fields. The last test covers input that is
 * not an object, which must end up in rawJSONData.
 */
#include "chat/messages/zc_notification_contents.h"

#include <gtest/gtest.h>

#include "chat/messages/zc_json_testing.h"
#include "chat/messages/zc_user_models.h"

using zctest::PayloadIs;

TEST(ZCNotificationContentsTest, ObjectNamesAndFlags) {
  struct Case {
    const ZCContentClass& c;
    const char* name;
    // Filled with bare numbers instead of the kZCPersistent constants, so a changed constant is
    // noticed too.
    uint32_t flag;
  } cases[] = {
      {ZCCommandMessage::contentClass(), "ZC:CmdMsg", 0},
      {ZCCommandNotificationMessage::contentClass(), "ZC:CmdNtf", 1},
      {ZCInformationNotificationMessage::contentClass(), "ZC:InfoNtf", 1},
      {ZCGroupNotificationMessage::contentClass(), "ZC:GrpNtf", 1},
      {ZCDiscussionNotificationMessage::contentClass(), "ZC:DizNtf", 1},
      {ZCContactNotificationMessage::contentClass(), "ZC:ContactNtf", 1},
      {ZCProfileNotificationMessage::contentClass(), "ZC:ProfileNtf", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.c.objectName, c.name);
    // All rows share this line, so the name is added to the failure text to show which class
    // broke.
    EXPECT_EQ(c.c.persistentFlag, c.flag) << c.name;
  }
}

TEST(ZCNotificationContentsTest, Payloads) {
  auto user = std::make_shared<ZCUserInfo>("u1", "Ann", std::nullopt);
  auto command = ZCCommandMessage::messageWithName("add_friend", std::nullopt);
  EXPECT_TRUE(PayloadIs(command->encode(), R"({"name":"add_friend"})"));
  // The same object is encoded a second time to show that the sender is picked up on each call.
  // Its unset portrait leaves no key.
  command->senderUserInfo = user;
  EXPECT_TRUE(PayloadIs(command->encode(), R"({"name":"add_friend","user":{"name":"Ann","id":"u1"}})"));

  struct Case {
    std::shared_ptr<ZCMessageContent> content;
    const char* payload;
  } cases[] = {
      {ZCCommandNotificationMessage::notificationWithName("n", ""), R"({"name":"n","data":""})"},
      {ZCInformationNotificationMessage::notificationWithMessage("hi", std::nullopt), R"({"message":"hi"})"},
      {ZCGroupNotificationMessage::notificationWithOperation("Rename", "u1", "{}", "m", "e"),
       R"({"operation":"Rename","operatorUserId":"u1","data":"{}","message":"m","extra":"e"})"},
      {ZCDiscussionNotificationMessage::notificationWithType(4, std::nullopt, std::nullopt),
       R"({"type":4,"operator":"","extension":""})"},
      {ZCContactNotificationMessage::notificationWithOperation("Request", "a", "b", "hello", std::nullopt),
       R"({"operation":"Request","sourceUserId":"a","targetUserId":"b","message":"hello"})"},
      {ZCProfileNotificationMessage::notificationWithOperation("Update", "d", std::nullopt),
       R"({"operation":"Update","data":"d"})"},
  };
  // Goes through base pointers, so the virtual encode() of each class is what runs. The rows mix
  // "" (written) with nullopt (left out).
  for (auto& c : cases) EXPECT_TRUE(PayloadIs(c.content->encode(), c.payload));

  auto discussion = ZCDiscussionNotificationMessage::notificationWithType(1, std::nullopt, "a\nb");
  // The factory had stored ""; only a reset makes the operator unset and drops its key.
  discussion->operatorId.reset();
  // In the raw literal \n is the two-character JSON escape, matching the real line break in the
  // extension.
  EXPECT_TRUE(PayloadIs(discussion->encode(), R"({"type":1,"extension":"a\nb"})"));

  auto profile = ZCProfileNotificationMessage::notificationWithOperation("Update", std::nullopt, std::nullopt);
  profile->senderUserInfo = user;
  EXPECT_TRUE(PayloadIs(profile->encode(), R"({"operation":"Update"})"));
}

TEST(ZCNotificationContentsTest, Decoding) {
  ZCCommandMessage command;
  command.decodeWithData(R"({"name":"n","data":{"k":[1,2]}})");
  // An object under "data" arrives as its JSON text, not as an error or an unset field.
  EXPECT_EQ(command.data, R"({"k":[1,2]})");
  EXPECT_FALSE(command.rawJSONData);

  ZCDiscussionNotificationMessage discussion;
  discussion.decodeWithData(R"({"type":"3","operator":"u","extension":"x"})");
  EXPECT_EQ(discussion.type, 0);
  EXPECT_EQ(discussion.operatorId, "u");

  ZCProfileNotificationMessage profile;
  profile.decodeWithData(R"({"operation":"o","user":{"id":"u9"}})");
  // An id alone is enough for decoding to create a sender profile.
  ASSERT_TRUE(profile.senderUserInfo);
  EXPECT_EQ(profile.senderUserInfo->userId, "u9");

  ZCInformationNotificationMessage info;
  info.decodeWithData(R"({"message":"m"})");
  EXPECT_TRUE(info.respondsToConversationDigest());
  EXPECT_EQ(info.conversationDigest(), "m");
  EXPECT_FALSE(command.respondsToConversationDigest());
}

TEST(ZCNotificationContentsTest, BadPayloadsAreKeptRaw) {
  // "[1]" and "7" are valid JSON but not objects, and "oops" is not JSON; all three must take the
  // same path. Fresh objects in each round keep earlier results out.
  for (const char* payload : {"[1]", "oops", "7"}) {
    ZCCommandMessage command;
    command.decodeWithData(payload);
    EXPECT_FALSE(command.name);
    EXPECT_EQ(command.rawJSONData, payload);
    ZCContactNotificationMessage contact;
    contact.decodeWithData(payload);
    EXPECT_EQ(contact.rawJSONData, payload);
  }
  // No payload differs from an unreadable one: there is no text to keep, so rawJSONData stays
  // unset.
  ZCCommandMessage none;
  none.decodeWithData(std::nullopt);
  EXPECT_FALSE(none.rawJSONData);
}
