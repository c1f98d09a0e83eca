/*
 * Checks the path from payload to content and back, both through the mapper and on contents made
 * directly. The mapper belongs to the whole process and keeps its entries, so registrations made
 * by one test are still there for the next. The tests that need the built-in classes therefore
 * register them themselves, and do not depend on the order in which tests run.
 */
#include "chat/messages/zc_message_content.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/messages/zc_builtin_contents.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_message.h"
#include "chat/messages/zc_user_models.h"
#include "chat/messages/zc_json_testing.h"
#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

namespace {

// Counts decode calls instead of reading the payload, which lets a test see whether the mapper
// called decodeWithData.
class PlainContent : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  int decoded = 0;
  void decodeWithData(const std::optional<std::string>&) override { ++decoded; }
};

const ZCContentClass& PlainContent::contentClass() {
  // Written out by hand because ZC_DEFINE_CONTENT_CLASS has no parameter for the coding flag and
  // would leave it true.
  static const ZCContentClass c = ZCContentClass::of<PlainContent>("PlainContent", "Test:Plain", 3, /*coding=*/false);
  return c;
}

class OtherText : public ZCTextMessage {};


}  // namespace

TEST(ZCMessageMapperTest, FirstRegistrationOfANameWins) {
  ZCRegisterBuiltInContents();
  ZCContentClass other = ZCContentClass::of<OtherText>("OtherText", "ZC:TxtMsg", 3);
  // The name already belongs to the built-in text class, so the call must report false and leave
  // that entry in place.
  EXPECT_FALSE(ZCMessageMapper::sharedMapper().registerMessageType(other, "ZC:TxtMsg"));
  auto content = ZCMessageMapper::sharedMapper().messageContentWithTypeIdentifier("ZC:TxtMsg", R"({"content":"hi"})");
  ASSERT_TRUE(content);
  EXPECT_EQ(content->messageClass().className, "ZCTextMessage");
  EXPECT_EQ(std::static_pointer_cast<ZCTextMessage>(content)->content, "hi");
}

TEST(ZCMessageMapperTest, UnregisteredNamesGiveNoContentAndNonCodingClassesStayUndecoded) {
  auto& mapper = ZCMessageMapper::sharedMapper();
  EXPECT_EQ(mapper.messageContentWithTypeIdentifier("Test:Nobody", R"({"content":"x"})"), nullptr);
  // A null class is answered with no name before the map is searched.
  EXPECT_FALSE(mapper.messageTypeIdentifierForClass(nullptr));

  // The mapper is the process's: a repeated run finds the name taken already, by this same class.
  const bool taken = mapper.messageClassWithTypeIdenfifier("Test:Plain").has_value();
  EXPECT_EQ(mapper.registerMessageType(PlainContent::contentClass(), "Test:Plain"), !taken);
  // The cast succeeds only if the registered maker built a real PlainContent, not just a base
  // object.
  auto plain = std::dynamic_pointer_cast<PlainContent>(mapper.messageContentWithTypeIdentifier("Test:Plain", "{}"));
  ASSERT_TRUE(plain);
  // A payload was passed, yet the count stays 0 because the class is registered with coding false.
  EXPECT_EQ(plain->decoded, 0);
  EXPECT_EQ(mapper.messageTypeIdentifierForClass(&PlainContent::contentClass()), "Test:Plain");
}

TEST(ZCMessageContentTest, BaseEncodesNothingAndKeepsTheRawData) {
  ZCMessageContent base;
  EXPECT_FALSE(base.encode());
  // An array is no valid content payload, but the base does not parse at all and keeps the text
  // exactly as given.
  base.decodeWithData("[1,2]");
  EXPECT_EQ(base.rawJSONData, "[1,2]");
  EXPECT_EQ(ZCMessageContent::getObjectName(), "ZC:UdfMsg");
  EXPECT_EQ(ZCMessageContent::persistentFlag(), 3u);
  // 16 contains neither the stored bit (1) nor the counted bit (2).
  EXPECT_EQ(ZCStatusMessage::persistentFlag(), 16u);
}

TEST(ZCMessageContentTest, UserObjectDecoding) {
  struct Case {
    const char* user;
    std::optional<std::string> id, name, portrait;
    // Whether a profile must exist at all. An empty object still creates one with no fields, while
    // the text "u1" is no object and leaves the pointer null.
    bool set;
  } cases[] = {
      {R"({"id":"u1","portrait":"","icon":"p.png"})", "u1", std::nullopt, "", true},
      {R"({"id":"u1","icon":"p.png"})", "u1", std::nullopt, "p.png", true},
      {R"({"id":12,"name":"N"})", std::nullopt, "N", std::nullopt, true},
      {R"({})", std::nullopt, std::nullopt, std::nullopt, true},
      {R"("u1")", std::nullopt, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    ZCTextMessage text;
    // The user value is spliced in as raw JSON, so a row can hold a value of any type, not only an
    // object.
    text.decodeWithData(std::string(R"({"content":"a","user":)") + c.user + "}");
    ASSERT_EQ(text.senderUserInfo != nullptr, c.set);
    // Without a profile the pointer is null, and the checks below would dereference it.
    if (!c.set) continue;
    EXPECT_EQ(text.senderUserInfo->userId, c.id);
    // Reads the stored name because name() would hide a missing one behind its substitute.
    EXPECT_EQ(text.senderUserInfo->storedName(), c.name);
    EXPECT_EQ(text.senderUserInfo->portraitUri, c.portrait);
  }
}

TEST(ZCMessageContentTest, UserAndMentionEncoding) {
  auto text = ZCTextMessage::messageWithContent("hi");
  // With no name and no portrait, the payload must carry the substitute "user<u1>" and no "icon"
  // key.
  text->senderUserInfo = std::make_shared<ZCUserInfo>("u1", std::nullopt, std::nullopt);
  text->mentionedInfo = std::make_shared<ZCMentionedInfo>(2, std::vector<std::string>{"a", "b"}, std::nullopt);
  EXPECT_TRUE(zctest::PayloadIs(text->encode(), R"({"content":"hi","mentionedInfo":{"type":2,"userIdList":["a","b"]},
                                                   "user":{"name":"user<u1>","id":"u1"}})"));
  // The list is set on purpose although the type is 1: the expected payload shows it dropped and
  // the mention text kept.
  text->mentionedInfo = std::make_shared<ZCMentionedInfo>(1, std::vector<std::string>{"a"}, "@all");
  text->senderUserInfo = std::make_shared<ZCUserInfo>("u2", "Ann", "p.png");
  EXPECT_TRUE(zctest::PayloadIs(text->encode(), R"({"content":"hi","mentionedInfo":{"type":1,"mentionedContent":"@all"},
                                                   "user":{"name":"Ann","icon":"p.png","id":"u2"}})"));
}

TEST(ZCMessageContentTest, MentionDecodingReadsTheListOnlyForTypeTwo) {
  ZCTextMessage one;
  one.decodeWithData(R"({"content":"a","mentionedInfo":{"type":1,"userIdList":["u"]}})");
  ASSERT_TRUE(one.mentionedInfo);
  EXPECT_EQ(one.mentionedInfo->type, 1u);
  // The payload does hold a list, but only type 2 makes the decoder look at it.
  EXPECT_FALSE(one.mentionedInfo->userIdList);
  ZCTextMessage two;
  two.decodeWithData(R"({"content":"a","mentionedInfo":{"type":2,"userIdList":["u"]}})");
  EXPECT_EQ(two.mentionedInfo->userIdList, std::vector<std::string>{"u"});
  ZCTextMessage none;
  // An empty object still creates mention data, and the absent type reads as 0.
  none.decodeWithData(R"({"content":"a","mentionedInfo":{}})");
  EXPECT_EQ(none.mentionedInfo->type, 0u);
}

TEST(ZCDictionaryTest, TypedReads) {
  // Kept in a named variable because the dictionary only borrows it and reads from it in the
  // checks below.
  json value = json::parse(R"({"a":{"a":1},"n":5,"s":"5","b":true,"arr":[1]})");
  auto dict = ZCDictionary::initWithDictionary(value);
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->stringObjectForKey("a"), R"({"a":1})");
  EXPECT_FALSE(dict->stringObjectForKey("n"));
  EXPECT_FALSE(dict->stringObjectForKey("arr"));
  // A text is not converted, even when it spells a number.
  EXPECT_FALSE(dict->numberObjectForKey("s"));
  EXPECT_EQ(dict->int64ForKey("n"), 5);
  EXPECT_EQ(dict->int64ForKey("b"), 1);
  EXPECT_FALSE(ZCDictionary::initWithDictionary(json::array()));
}

// Every built-in content survives payloads of every wrong shape and can still be encoded afterwards.
TEST(ZCMessageContentTest, NoPayloadBreaksAContent) {
  ZCRegisterBuiltInContents();
  // 2000 nested arrays that are never closed, to try the parser with depth as well as with broken
  // syntax.
  std::string deep(2000, '[');
  // Runs from no payload and cut-off JSON through wrong field types to bytes that are not UTF-8
  // and 1e400, which exceeds the range of a double.
  const std::vector<std::optional<std::string>> payloads = {
      std::nullopt, "", "null", "true", "12", "\"x\"", "[]", "{", "{\"content\":", deep,
      "{\"content\":5,\"user\":[1],\"mentionedInfo\":\"x\",\"duration\":\"7\",\"size\":{},\"type\":[]}",
      "{\"content\":\"\xff\xfe\",\"name\":\"\xc3\"}",
      "{\"user\":{\"id\":{\"a\":1},\"name\":null},\"mentionedInfo\":{\"type\":2,\"userIdList\":[1,\"a\",null]}}",
      "{\"latitude\":1e400,\"longitude\":-1e400,\"full\":\"yes\",\"content\":\"!!!\"}",
  };
  for (const ZCContentClass* contentClass : ZCBuiltInContentClasses()) {
    for (const auto& payload : payloads) {
      // Cut to 40 characters so that the 2000-bracket payload does not flood a failure report.
      SCOPED_TRACE(contentClass->objectName + " <- " + payload.value_or("(none)").substr(0, 40));
      auto content = ZCMessageMapper::sharedMapper().messageContentWithTypeIdentifier(contentClass->objectName, payload);
      // A bad payload may leave fields unset, but the mapper must still return an object.
      ASSERT_TRUE(content);
      auto encoded = content->encode();
      // A content may have nothing to encode; only when it gives a text must that text parse as
      // JSON again.
      if (encoded) {
        EXPECT_TRUE(tavi::parseJson(*encoded).has_value());
      }
    }
  }
}
