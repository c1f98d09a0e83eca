/*
 * Pins down how the read receipt, recall and typing contents look on the wire: the data of their
 * content classes, the JSON they encode to, and what decoding that JSON gives back. The encoding
 * test builds its contents by hand and compares payloads, while the other two go through the
 * shared mapper by object name. Those two call ZCRegisterBuiltInContents themselves, so neither
 * relies on another test having run first.
 */
#include <gtest/gtest.h>

#include "chat/messages/zc_builtin_contents.h"
#include "chat/messages/zc_json_testing.h"
#include "chat/messages/zc_read_receipt_contents.h"
#include "chat/messages/zc_recall_contents.h"
#include "chat/messages/zc_typing_status_message.h"
#include "chat/messages/zc_user_models.h"

using zctest::PayloadIs;

TEST(ZCReceiptRecallContentsTest, ObjectNamesAndFlags) {
  struct Case {
    const ZCContentClass& c;
    const char* name;
    uint32_t flag;
  } cases[] = {
      {ZCReadReceiptMessage::contentClass(), "ZC:ReadNtf", 0},
      {ZCReadReceiptRequestMessage::contentClass(), "ZC:RRReqMsg", 0},
      {ZCReadReceiptResponseMessage::contentClass(), "ZC:RRRspMsg", 0},
      {ZCSyncReadStatusMessage::contentClass(), "ZC:SRSMsg", 0},
      {ZCRecallCommandMessage::contentClass(), "ZC:RcCmd", 0},
      {ZCRecallNotificationMessage::contentClass(), "ZC:RcNtf", 1},
      {ZCTypingStatusMessage::contentClass(), "ZC:TypSts", 16},
  };
  // Must come before the mapper lookups below; the name and flag checks read the class data
  // directly and do not depend on it.
  ZCRegisterBuiltInContents();
  for (const auto& c : cases) {
    EXPECT_EQ(c.c.objectName, c.name);
    EXPECT_EQ(c.c.persistentFlag, c.flag) << c.name;
    auto registered = ZCMessageMapper::sharedMapper().messageClassWithTypeIdenfifier(c.name);
    // Stops the test when a class is not registered, because the next line dereferences the
    // result.
    ASSERT_TRUE(registered) << c.name;
    EXPECT_EQ(registered->className, c.c.className);
  }
}

TEST(ZCReceiptRecallContentsTest, Payloads) {
  // Attached to the receipt and the command only after the table has been checked, so the table's
  // payloads carry no "user".
  auto user = std::make_shared<ZCUserInfo>("u1", "Ann", std::nullopt);
  auto receipt = ZCReadReceiptMessage::notificationWithLastMessageSendTime(1700000000123);
  auto recallNotice = std::make_shared<ZCRecallNotificationMessage>();
  recallNotice->operatorId = "u1";
  // A negative time has to be left out just as 0 is: the payload expected for this notice in the
  // table has no "recallTime".
  recallNotice->recallTime = -5;
  recallNotice->originalObjectName = "ZC:ImgMsg";
  auto command = std::make_shared<ZCRecallCommandMessage>();
  command->messageUId = "UID-1";
  auto response = std::make_shared<ZCReadReceiptResponseMessage>();
  response->receiptMessageDic = ZCReadReceiptResponseMessage::ReceiptMap{{"u1", {"A", "B"}}, {"u2", {"C"}}};
  auto request = std::make_shared<ZCReadReceiptRequestMessage>();
  request->messageUId = "UID-2";
  auto typing = std::make_shared<ZCTypingStatusMessage>();
  typing->typingContentType = "ZC:TxtMsg";

  // The two receipt rows differ on purpose: a default-built receipt encodes to an empty object,
  // while one built from a send time also carries type 1, which the test never sets.
  struct Case {
    std::shared_ptr<ZCMessageContent> content;
    const char* payload;
  } cases[] = {
      {std::make_shared<ZCReadReceiptMessage>(), "{}"},
      {receipt, R"({"lastMessageSendTime":1700000000123,"type":1})"},
      {ZCSyncReadStatusMessage::notificationWithLastMessageSendTime(42), R"({"lastMessageSendTime":42})"},
      {std::make_shared<ZCSyncReadStatusMessage>(), "{}"},
      {request, R"({"messageUId":"UID-2"})"},
      {response, R"({"receiptMessageDic":{"u1":["A","B"],"u2":["C"]}})"},
      {command, R"({"messageUId":"UID-1"})"},
      {recallNotice, R"({"operatorId":"u1","originalObjectName":"ZC:ImgMsg"})"},
      {typing, R"({"typingContentType":"ZC:TxtMsg"})"},
  };
  // The table shares its objects with the code below through shared pointers, so this loop has to
  // finish before receipt, command and recallNotice are changed.
  for (auto& c : cases) EXPECT_TRUE(PayloadIs(c.content->encode(), c.payload)) << c.payload;

  receipt->senderUserInfo = user;
  receipt->messageUId = "m";
  // The profile has no portrait, so "user" holds just the name and the id.
  EXPECT_TRUE(PayloadIs(receipt->encode(), R"({"lastMessageSendTime":1700000000123,"type":1,"messageUId":"m",)"
                                           R"("user":{"name":"Ann","id":"u1"}})"));
  command->extra = "why";
  command->senderUserInfo = user;
  EXPECT_TRUE(PayloadIs(command->encode(), R"({"messageUId":"UID-1","extra":"why","user":{"name":"Ann","id":"u1"}})"));
  // The same notice as in the table, now with a time above 0, so "recallTime" appears.
  recallNotice->recallTime = 1700000000999;
  EXPECT_TRUE(PayloadIs(recallNotice->encode(),
                        R"({"operatorId":"u1","recallTime":1700000000999,"originalObjectName":"ZC:ImgMsg"})"));
}

TEST(ZCReceiptRecallContentsTest, DecodesWhatItEncodesAndKeepsWhatIsNoObject) {
  auto& mapper = ZCMessageMapper::sharedMapper();
  ZCRegisterBuiltInContents();

  // "u3" holds a string where a list is expected; that entry alone is dropped, and "u1" and "u2"
  // are still read.
  auto response = std::dynamic_pointer_cast<ZCReadReceiptResponseMessage>(mapper.messageContentWithTypeIdentifier(
      "ZC:RRRspMsg", R"({"receiptMessageDic":{"u1":["A","B"],"u2":["C"],"u3":"not a list"}})"));
  // Checks both the cast and the optional map, since the comparison below dereferences both.
  ASSERT_TRUE(response && response->receiptMessageDic);
  EXPECT_EQ(*response->receiptMessageDic,
            (ZCReadReceiptResponseMessage::ReceiptMap{{"u1", {"A", "B"}}, {"u2", {"C"}}}));

  // The type goes over the wire as a signed 32-bit number.
  auto receipt = std::dynamic_pointer_cast<ZCReadReceiptMessage>(mapper.messageContentWithTypeIdentifier(
      "ZC:ReadNtf", R"({"lastMessageSendTime":77,"type":2,"messageUId":"x","user":{"id":"u9","name":"N"}})"));
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->lastMessageSendTime, 77);
  EXPECT_EQ(receipt->type, 2u);
  EXPECT_EQ(receipt->messageUId, "x");
  ASSERT_TRUE(receipt->senderUserInfo);
  // The id travels as "id" inside "user" and lands in userId.
  EXPECT_EQ(receipt->senderUserInfo->userId, "u9");

  auto notice = std::dynamic_pointer_cast<ZCRecallNotificationMessage>(
      mapper.messageContentWithTypeIdentifier("ZC:RcNtf", R"({"operatorId":"u1","originalObjectName":"ZC:TxtMsg"})"));
  ASSERT_TRUE(notice);
  // With no "recallTime" in the payload the field stays at 0, the value the encoder leaves out, so
  // a notice without a time survives a round trip.
  EXPECT_EQ(notice->recallTime, 0);
  EXPECT_EQ(notice->originalObjectName, "ZC:TxtMsg");

  auto typing = std::dynamic_pointer_cast<ZCTypingStatusMessage>(
      mapper.messageContentWithTypeIdentifier("ZC:TypSts", R"({"typingContentType":"ZC:VcMsg","data":"d"})"));
  ASSERT_TRUE(typing);
  EXPECT_EQ(typing->typingContentType, "ZC:VcMsg");
  EXPECT_EQ(typing->data, "d");

  for (const char* name : {"ZC:ReadNtf", "ZC:RRReqMsg", "ZC:RRRspMsg", "ZC:SRSMsg", "ZC:RcCmd", "ZC:RcNtf", "ZC:TypSts"}) {
    // The first text does not parse; the second is valid JSON but an array. Both must take the
    // same path.
    for (const char* payload : {"not json", "[1,2]"}) {
      auto content = mapper.messageContentWithTypeIdentifier(name, std::string(payload));
      ASSERT_TRUE(content) << name;
      EXPECT_EQ(content->rawJSONData, payload) << name;
      // An empty object shows that no field was set, and also that encode does not write the kept
      // raw text back out.
      EXPECT_TRUE(PayloadIs(content->encode(), "{}")) << name << " " << payload;
    }
  }
}
