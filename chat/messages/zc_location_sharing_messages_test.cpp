/*
 * Checks names, flags, digests and payloads of the five location sharing contents. The digest
 * cases go through the base class pointer, as a conversation list would, and the payload cases
 * cover writing, reading back what was written, and reading wrong types. The last case shows that
 * unreadable data leaves a content as it was.
 */
#include "chat/messages/zc_location_sharing_messages.h"

#include <gtest/gtest.h>

#include "chat/messages/zc_json_testing.h"
#include "chat/messages/zc_user_models.h"

using zctest::PayloadIs;

TEST(ZCLocationSharingMessagesTest, NamesFlagsAndDigests) {
  struct Case {
    const ZCContentClass& c;
    const char* name;
    // Written as bare numbers, not as the constants used in the definitions, so a changed constant
    // shows up here: 3 is stored and counted, 16 status, 0 neither.
    uint32_t flag;
    std::shared_ptr<ZCMessageContent> content;
    // Null stands for a content that offers no digest; it also skips the text comparison below,
    // since a std::string cannot be compared with a null pointer.
    const char* digest;
  } cases[] = {
      {ZCRealTimeLocationStartMessage::contentClass(), "ZC:RLStart", 3,
       ZCRealTimeLocationStartMessage::messageWithExtra(std::nullopt), "开始位置共享"},
      {ZCRealTimeLocationJoinMessage::contentClass(), "ZC:RLJoin", 16,
       ZCRealTimeLocationJoinMessage::messageWithExtra(std::nullopt), nullptr},
      {ZCRealTimeLocationQuitMessage::contentClass(), "ZC:RLQuit", 0,
       ZCRealTimeLocationQuitMessage::messageWithExtra(std::nullopt), "退出位置共享"},
      {ZCRealTimeLocationStatusMessage::contentClass(), "ZC:RL", 16,
       std::make_shared<ZCRealTimeLocationStatusMessage>(), nullptr},
      {ZCRealTimeLocationEndMessage::contentClass(), "ZC:RLEnd", 3,
       ZCRealTimeLocationEndMessage::messageWithExtra(std::nullopt), "位置共享已结束"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.c.objectName, c.name);
    EXPECT_EQ(c.c.persistentFlag, c.flag) << c.name;
    EXPECT_EQ(c.content->respondsToConversationDigest(), c.digest != nullptr) << c.name;
    if (c.digest) {
      EXPECT_EQ(c.content->conversationDigest(), c.digest);
    }
  }
}

TEST(ZCLocationSharingMessagesTest, PayloadsBothWays) {
  auto status = ZCRealTimeLocationStatusMessage::messageWithLocation(tavi::CLLocation::withCoordinate(31.2, 121.5));
  EXPECT_TRUE(PayloadIs(status->encode(), R"({"latitude":31.2,"longitude":121.5})"));
  // Without a location both keys are still written, and as floating-point zeros: 0 in place of 0.0
  // would fail the typed comparison.
  EXPECT_TRUE(PayloadIs(std::make_shared<ZCRealTimeLocationStatusMessage>()->encode(),
                        R"({"latitude":0.0,"longitude":0.0})"));
  EXPECT_TRUE(PayloadIs(ZCRealTimeLocationStartMessage::messageWithExtra(std::nullopt)->encode(), "{}"));
  // A user adds an object of its own beside "extra", with the portrait under "icon".
  auto join = ZCRealTimeLocationJoinMessage::messageWithExtra("x");
  join->senderUserInfo = std::make_shared<ZCUserInfo>("u1", "Ann", "http://p/1");
  EXPECT_TRUE(PayloadIs(join->encode(), R"({"extra":"x","user":{"name":"Ann","icon":"http://p/1","id":"u1"}})"));

  // What this library writes reads back with the same portrait.
  auto back = std::make_shared<ZCRealTimeLocationJoinMessage>();
  // The round trip matters because the portrait is written under one key and read from two.
  back->decodeWithData(join->encode());
  ASSERT_TRUE(back->senderUserInfo);
  EXPECT_EQ(back->senderUserInfo->portraitUri, "http://p/1");
  EXPECT_EQ(back->senderUserInfo->userId, "u1");
  EXPECT_EQ(back->extra, "x");

  auto decoded = std::make_shared<ZCRealTimeLocationStatusMessage>();
  // The coordinates are good, while "extra" is a number and "user" a text; both of those must be
  // ignored without spoiling the location.
  decoded->decodeWithData(std::string(R"({"latitude":31.2,"longitude":121.5,"extra":7,"user":"u"})"));
  ASSERT_TRUE(decoded->location);
  EXPECT_EQ(decoded->location->coordinate, (tavi::CLLocationCoordinate2D{31.2, 121.5}));
  EXPECT_FALSE(decoded->extra);
  EXPECT_FALSE(decoded->senderUserInfo);

  auto untouched = ZCRealTimeLocationQuitMessage::messageWithExtra("keep");
  // Neither malformed text nor absent data may clear the "extra" set before.
  untouched->decodeWithData(std::string("not json"));
  untouched->decodeWithData(std::nullopt);
  EXPECT_EQ(untouched->extra, "keep");
}
