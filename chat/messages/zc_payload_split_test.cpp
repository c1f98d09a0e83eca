/*
 * Checks the payload splitter against the ordinary JSON reader and writer instead of trusting its
 * own results. One table of payloads goes through the splitter, through readWhole and through an
 * image message, and the image has to end up with what readWhole found. A second table fills a
 * text into encoded JSON and compares it with encoding the same object from scratch. The last test
 * sends a large picture through encode, split and decode.
 */
#include "chat/messages/zc_payload_split.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_message_content.h"
#include "chat/messages/zc_user_models.h"
#include "platform/foundation/json.h"

namespace {

// What reading the whole payload gives: the member as the content's dictionary reads it.
struct Whole {
  // False means the payload gave no object at all, which is different from an object without
  // "content"; the checks below treat the two differently.
  bool parsed = false;
  std::optional<std::string> content, extra;
  // Kept as a flag because the comparison is with the image's own flag, not with the number in the
  // payload.
  bool full = false;
};

Whole readWhole(const std::string& payload) {
  Whole whole;
  auto parsed = tavi::parseJson(payload);
  // The defaults returned here are also what a fresh image message has to show after decoding such
  // a payload.
  if (!parsed || !parsed->is_object()) return whole;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  whole.parsed = true;
  whole.content = dict->stringObjectForKey("content");
  whole.extra = dict->stringObjectForKey("extra");
  // Asks for both number forms, so that a fraction such as 0.5 still counts as true even if its
  // integer form is 0.
  whole.full = dict->int64ForKey("full") != 0 || dict->doubleForKey("full") != 0;
  return whole;
}

// Each row says whether the split must succeed. "nested first" holds an escaped quote and a brace
// inside a text, and an inner "content" that must not be taken for the outer one. In "backslashes
// before a quote" the four backslashes are two escaped ones, so the quote after them does end the
// text.
TEST(PayloadSplitTest, TakesOutOnlyAPlainTopLevelTextAndDecodesAsTheWholeReaderWould) {
  struct Case {
    const char* name;
    std::string payload;
    bool split;
  } cases[] = {
      {"plain", R"({"content":"QUJD+/=","imageUri":"http://h/a.jpg","full":true})", true},
      {"spaces", " {\n \"extra\" : \"e\" ,\t\"content\" : \"QUJD\" } ", true},
      {"nested first", R"({"user":{"id":"u\"}","content":"inner"},"content":"QUJD","extra":"x"})", true},
      {"backslashes before a quote", R"({"extra":"a\\\\","content":"QUJD"})", true},
      {"trailing garbage", R"({"content":"QUJD"} x)", true},
      {"escaped slash", R"({"content":"QU\/JD"})", false},
      {"escaped quote", R"({"content":"a\"b"})", false},
      {"twice", R"({"content":"first","content":"second"})", false},
      {"only nested", R"({"user":{"content":"x"},"extra":"e"})", false},
      {"number", R"({"content":5,"extra":"e"})", false},
      {"object", R"({"content":{"a":[1,"]"]},"extra":"e"})", false},
      {"not ascii", "{\"content\":\"\xE5\x9B\xBE\"}", false},
      {"broken utf-8", "{\"content\":\"\xC3\"}", false},
      {"raw tab", "{\"content\":\"a\tb\"}", false},
      {"escaped name", R"({"con\u0074ent":"QUJD"})", false},
      {"array", R"(["content","QUJD"])", false},
      {"unterminated", R"({"content":"QUJD)", false},
      {"empty", "{}", false},
      {"missing comma", R"({"extra":"e" "content":"QUJD"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rest, value;
    const bool split = zc_payload::splitTopLevelText(c.payload, "content", rest, value);
    EXPECT_EQ(split, c.split);
    const Whole whole = readWhole(c.payload);
    if (split) {
      // "trailing garbage" splits although the whole payload does not parse, so there is no
      // reference and the value is compared with itself. For a parsed payload without "content"
      // the "?" makes the check fail.
      EXPECT_EQ(value, whole.parsed ? whole.content.value_or("?") : value);
      // The quotes stay in `rest`, so it is shorter by exactly the text: 7 characters for
      // "QUJD+/=".
      EXPECT_EQ(rest.size(), c.payload.size() - value.size());
    }
    // A new message for each row, so that fields from the row before cannot hide a failed decode.
    ZCImageMessage image;
    image.decodeWithData(c.payload);
    EXPECT_EQ(image.thumbnailBase64String, whole.parsed ? whole.content : std::nullopt);
    EXPECT_EQ(image.extra, whole.parsed ? whole.extra : std::nullopt);
    EXPECT_EQ(image.full, whole.full);
  }
}

// Values with a quote, a backslash, a line break, the 0x7F character or non-ASCII bytes must be
// refused; the empty value is accepted and leaves the text as it was.
TEST(PayloadSplitTest, FillingTheFirstTextGivesWhatTheWriterGivesOrLeavesTheTextAlone) {
  struct Case {
    std::string value;
    bool filled;
  } cases[] = {
      {"QUJD+/9=", true}, {"", true},          {"a\"b", false}, {"a\\b", false},
      {"\xE5\x9B\xBE", false}, {"a\nb", false}, {"a\x7F", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // The ordered JSON type writes members in insertion order, so "content" has to go in before
    // "extra" to be the first member.
    object["content"] = "";
    object["extra"] = "x";
    std::string text = tavi::jsonString(object);
    const std::string empty = text;
    EXPECT_EQ(zc_payload::fillFirstText(text, "content", c.value), c.filled);
    object["content"] = c.value;
    // On refusal the text must equal the copy taken before the call, which catches a partial edit.
    EXPECT_EQ(text, c.filled ? tavi::jsonString(object) : empty);
  }
  // Not the first member, or another key: left alone.
  std::string other = R"({"extra":"x","content":""})";
  EXPECT_FALSE(zc_payload::fillFirstText(other, "content", "QUJD"));
  std::string prefix = R"({"contents":""})";
  // "contents" starts with the key, so matching has to include the closing quote of the name.
  EXPECT_FALSE(zc_payload::fillFirstText(prefix, "content", "QUJD"));
  EXPECT_EQ(prefix, R"({"contents":""})");
}

TEST(PayloadSplitTest, AnEncodedPictureReadsBackItsThumbnailAndSender) {
  ZCImageMessage sent;
  // 6004 characters, all plain, so the split must succeed; the non-ASCII `extra` does not prevent
  // it, since the plain-text condition is on the member taken out.
  sent.thumbnailBase64String = std::string(6000, 'A') + "+/9=";
  sent.extra = "说明";
  sent.full = true;
  sent.senderUserInfo = std::make_shared<ZCUserInfo>("u1", "Ann", "http://p/a.png");
  const auto payload = sent.encode();
  ASSERT_TRUE(payload);
  std::string rest, value;
  ASSERT_TRUE(zc_payload::splitTopLevelText(*payload, "content", rest, value));
  ZCImageMessage received;
  received.decodeWithData(payload);
  EXPECT_EQ(received.thumbnailBase64String, sent.thumbnailBase64String);
  EXPECT_EQ(received.extra, sent.extra);
  EXPECT_TRUE(received.full);
  ASSERT_TRUE(received.senderUserInfo);
  EXPECT_EQ(received.senderUserInfo->name(), "Ann");
}

}  // namespace
