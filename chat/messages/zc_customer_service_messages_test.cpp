/*
 * Fixes the wire form of the customer service contents: object names and flags, the exact JSON the
 * client sends, and what is read from answers of the service. Payloads are compared by value and
 * type through PayloadIs, so a number turned into text counts as a change. Decoding is fed mixed
 * and wrong types on purpose, since the service may send a flag as true, 1 or "0". Nothing here
 * needs a connection; contents are built and decoded directly.
 */
#include "chat/messages/zc_customer_service_messages.h"

#include <gtest/gtest.h>

#include "chat/messages/zc_builtin_contents.h"
#include "chat/messages/zc_json_testing.h"

using zctest::PayloadIs;

TEST(ZCCustomerServiceMessagesTest, NamesFlagsAndRegistration) {
  // Fills the shared mapper that the lookups in the loop below read, so it has to come first.
  ZCRegisterBuiltInContents();
  struct Case {
    const ZCContentClass& c;
    const char* name;
    // Whether the registration above makes the name known to the mapper. It is false for
    // "ZC:CsEva" alone: that class has a name and a flag, but a lookup by its name finds nothing.
    bool builtIn;
  } cases[] = {
      {ZCCSHandShakeMessage::contentClass(), "ZC:CsHs", true},
      {ZCCSHandShakeResponseMessage::contentClass(), "ZC:CsHsR", true},
      {ZCCSChangeModeMessage::contentClass(), "ZC:CSCha", true},
      {ZCCSChangeModeResponseMessage::contentClass(), "ZC:CsChaR", true},
      {ZCCSSuspendMessage::contentClass(), "ZC:CsSp", true},
      {ZCCSTerminateMessage::contentClass(), "ZC:CsEnd", true},
      {ZCCSUpdateMessage::contentClass(), "ZC:CsUpdate", true},
      {ZCCSEvaluateMessage::contentClass(), "ZC:CsEva", false},
      {ZCCSPullEvaluateMessage::contentClass(), "ZC:CsPullEva", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.c.objectName, c.name);
    EXPECT_EQ(c.c.persistentFlag, 0u);
    // Looks up by the literal name, so a class registered under another spelling fails here too;
    // note the capitals in "ZC:CSCha" against "ZC:CsChaR".
    EXPECT_EQ(ZCMessageMapper::sharedMapper().messageClassWithTypeIdenfifier(c.name).has_value(), c.builtIn) << c.name;
  }
}

TEST(ZCCustomerServiceMessagesTest, ClientPayloads) {
  // An empty profile still yields two empty objects, while "userInfo" disappears.
  ZCCustomerServiceInfo none;
  EXPECT_TRUE(PayloadIs(none.encode(), R"({"contactInfo":{},"requestInfo":{}})"));
  auto handShake = std::make_shared<ZCCSHandShakeMessage>();
  // One member for each of the three objects, which shows where each is filed.
  handShake->info.userId = "v1";
  handShake->info.QQ = "123";
  handShake->info.listUrl = std::vector<std::string>{"a", "b"};
  EXPECT_TRUE(PayloadIs(handShake->encode(),
                        R"({"userInfo":{"userId":"v1"},"contactInfo":{"QQ":"123"},"requestInfo":{"listUrl":["a","b"]}})"));

  auto change = std::make_shared<ZCCSChangeModeMessage>();
  // pid stays unset to show that it leaves no key, and cid must come out as "sid".
  change->uid = "u";
  change->cid = "c";
  change->groupid = "g";
  EXPECT_TRUE(PayloadIs(change->encode(), R"({"uid":"u","sid":"c","groupid":"g"})"));
  auto suspend = std::make_shared<ZCCSSuspendMessage>();
  suspend->pid = "p";
  EXPECT_TRUE(PayloadIs(suspend->encode(), R"({"pid":"p"})"));
  auto evaluation = std::make_shared<ZCCSEvaluateMessage>();
  // The other fields keep their defaults, which proves that they are written all the same, with
  // "type" as text.
  evaluation->isRobotResolved = true;
  EXPECT_TRUE(PayloadIs(evaluation->encode(), R"({"source":0,"suggest":"","isresolve":1,"type":"0"})"));
  evaluation->type = 1;
  evaluation->source = 5;
  evaluation->isRobotResolved = false;
  evaluation->suggest = "ok";
  EXPECT_TRUE(PayloadIs(evaluation->encode(), R"({"source":5,"suggest":"ok","isresolve":0,"type":"1"})"));
  EXPECT_FALSE(std::make_shared<ZCCSTerminateMessage>()->encode());
}

TEST(ZCCustomerServiceMessagesTest, ServiceAnswers) {
  // Flags come as true, 1, 0 and "0", and a rating value as text. The "junk" element among the
  // groups is skipped, so three elements give two groups.
  ZCCSHandShakeResponseMessage answer;
  answer.decodeWithData(std::string(R"({"status":1,"msg":"ok","data":{"sid":"s1","uid":"u1","pid":"p1",
      "companyName":"Co","isblack":"0","serviceType":3,"robotName":"R","robotIcon":"http://i","robotWelcome":"hi",
      "notAutoCha":true,"robotSessionNoEva":1,"humanSessionNoEva":0,
      "groups":[{"id":"g1","name":"Sales","online":true},"junk",{"id":"g2","name":"Help","online":"0"}],
      "evaluateList":[{"description":"good","value":"5"}]}})"));
  EXPECT_EQ(answer.code, 1);
  EXPECT_EQ(answer.cid, "s1");
  EXPECT_EQ(answer.type, 3);
  EXPECT_EQ(answer.robotLogo, "http://i");
  EXPECT_TRUE(answer.requiredChangMode);
  EXPECT_TRUE(answer.robotSessionNoEva);
  EXPECT_FALSE(answer.isBlack);
  ASSERT_TRUE(answer.groupList);
  ASSERT_EQ(answer.groupList->size(), 2u);
  EXPECT_TRUE((*answer.groupList)[0].online);
  // The text "0" must read as false although it is not an empty string.
  EXPECT_FALSE((*answer.groupList)[1].online);
  ASSERT_EQ(answer.humanEvaluationItems.size(), 1u);
  EXPECT_EQ(answer.humanEvaluationItems[0].value, 5);

  // Status 0 keeps only msg; wrong types are treated as absent; no JSON leaves everything empty.
  struct Case {
    // The first row carries a "sid" that must be ignored because its status is 0; the others put
    // text, an object or no JSON where an object or a list belongs.
    const char* payload;
    int32_t code;
    size_t groups;
  } cases[] = {
      {R"({"status":0,"msg":"no","data":{"sid":"s"}})", 0, 0},
      {R"({"status":1,"data":"text"})", 1, 0},
      {R"({"status":1,"data":{"groups":{"id":"g"},"evaluateList":"x"}})", 1, 0},
      {"not json", 0, 0},
  };
  for (const auto& c : cases) {
    ZCCSHandShakeResponseMessage m;
    m.decodeWithData(std::string(c.payload));
    EXPECT_EQ(m.code, c.code) << c.payload;
    // Checks presence before size: the list has to exist, though empty, even after data that is no
    // JSON.
    ASSERT_TRUE(m.groupList) << c.payload;
    EXPECT_EQ(m.groupList->size(), c.groups);
    EXPECT_FALSE(m.cid);
    EXPECT_TRUE(m.humanEvaluationItems.empty());
  }

  // Three outcomes: refused gives 2 and the message, accepted takes data.status, and accepted with
  // an array as "data" falls back to 0.
  ZCCSChangeModeResponseMessage busy, taken, broken;
  busy.decodeWithData(std::string(R"({"code":false,"msg":"busy"})"));
  taken.decodeWithData(std::string(R"({"code":true,"data":{"status":4}})"));
  broken.decodeWithData(std::string(R"({"code":true,"data":[4]})"));
  EXPECT_EQ(busy.result, 2);
  EXPECT_EQ(busy.errMsg, "busy");
  EXPECT_EQ(taken.result, 4);
  EXPECT_FALSE(taken.errMsg);
  EXPECT_EQ(broken.result, 0);

  ZCCSTerminateMessage end;
  // The code is sent as text here and must still arrive as the number 1.
  end.decodeWithData(std::string(R"({"code":"1","msg":"bye","sid":"s9"})"));
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(end.cid, "s9");
  ZCCSUpdateMessage update;
  update.decodeWithData(std::string(R"({"sid":"s2","serviceStatus":2})"));
  EXPECT_EQ(update.cid, "s2");
  EXPECT_EQ(update.serviceStatus, 2);
  ZCCSPullEvaluateMessage pull;
  pull.decodeWithData(std::string(R"({"msgId":"e1"})"));
  EXPECT_EQ(pull.evaluateId, "e1");
}
