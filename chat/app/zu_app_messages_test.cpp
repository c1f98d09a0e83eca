// The application's six contents on the wire: golden payloads written by hand (compared parsed, so
// a text "360" and a number 360 differ), and what decoding makes of payloads other clients send.
#include "chat/app/zu_app_messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/messages/zc_user_models.h"
#include "platform/foundation/clock.h"

namespace zu_app_messages_test {

using Json = nlohmann::json;  // unordered: the order of keys means nothing on the wire

// Takes a non-const reference because encode() is not const. A content that gives no payload fails
// the expectation and then compares as JSON null, so the calling test goes on to its own checks
// instead of reading an empty optional.
Json parsed(ZCMessageContent& content) {
  auto text = content.encode();
  EXPECT_TRUE(text.has_value());
  return Json::parse(text.value_or("null"));
}

TEST(ZUAppMessagesTest, EachContentEncodesExactlyItsKeysWithTheirTypes) {
  // Must stand before the inquiry is built: its constructor stamps the current time, and only on a
  // held clock does that stamp equal `now` exactly in the golden payload.
  tavi::ScopedManualClock clock;
  const double now = clock.clock().now();

  ZUStockMessage stock("10.23", "浦发银行", "600000", "XSHG.ESA");
  ZUInquireMessage inquiry(360, "问问大家", "t-9", "浦发银行", "600000", "XSHG.ESA", "能买吗", "7", "甲",
                           "http://p/7.png");
  auto card = ZURecommendFriendMessage::initWithUserInfo(
      nlohmann::ordered_json{{"nick_name", "乙"}, {"user_avatar", "http://p/8.png"}, {"user_id", "8"}});
  auto article = ZUInfomationMessage::initWithDict(nlohmann::ordered_json{
      {"title", "早盘"}, {"digest", "摘要"}, {"icon", "http://i"}, {"url", "http://u"}, {"channel_id", "3"}});
  ZUAcceptMessage accept("7", "甲", "http://p/7.png");
  accept.senderUserInfo = std::make_shared<ZCUserInfo>("7", "甲", "http://p/7.png");
  ZUTradeDynamicMessage trade;
  trade.stockName = "恒生电子";
  trade.stockCode = "600570";
  trade.stockType = "XSHG.ESA";
  trade.price = "35.50";
  trade.tradeType = "2";

  // Holds each content by reference to its base, so encode() is reached by virtual call as a
  // sender would reach it. The contents above have to outlive the table.
  struct Case {
    const char* name;
    ZCMessageContent& content;
    Json golden;
  };
  const Case cases[] = {
      {"stock", stock,
       {{"stock_price", "10.23"}, {"stock_code", "600000"}, {"stock_name", "浦发银行"}, {"stock_type", "XSHG.ESA"}}},
      {"inquiry", inquiry,
       {{"title", "问问大家"}, {"content", "能买吗"}, {"deadline", "360"}, {"stock_code", "600000"},
        {"stock_name", "浦发银行"}, {"stock_type", "XSHG.ESA"}, {"track_id", "t-9"}, {"create_time", now},
        {"user_id", "7"}, {"user_name", "甲"}, {"portrait", "http://p/7.png"}}},
      // A record without a holding or an income still gives the card both lines, empty.
      {"card", *card,
       {{"user_name", "乙"}, {"awkwardness", ""}, {"income", ""}, {"portrait", "http://p/8.png"}, {"user_id", "8"}}},
      {"article", *article,
       {{"title", "早盘"}, {"digest", "摘要"}, {"icon", "http://i"}, {"url", "http://u"}, {"channel_id", "3"}}},
      // The sender profile set on the greeting is not part of its payload.
      {"accept", accept,
       {{"friendId", "7"}, {"friendName", "甲"}, {"friendAvatar", "http://p/7.png"},
        {"message", "我们已经是好塔维了，可以看对方的持仓动态啦~"}}},
      {"trade", trade,
       {{"stock_name", "恒生电子"}, {"stock_code", "600570"}, {"stock_type", "XSHG.ESA"}, {"stock_price", "35.50"},
        {"status", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json payload = parsed(c.content);
    // Compares whole objects, so a key too many fails as surely as a missing one, and a text "360"
    // does not equal a number 360.
    EXPECT_EQ(payload, c.golden);
    EXPECT_FALSE(payload.contains("user")) << "no sender profile on the wire";
  }
  // The constructor got the number 360 but keeps its decimal text. Since that text was not decoded
  // from a JSON number, it is written as "360" with quotes.
  EXPECT_TRUE(parsed(inquiry)["deadline"].is_string()) << "the validity travels as text";
}

TEST(ZUAppMessagesTest, ObjectNamesFlagsDigestsAndMessageNames) {
  struct Case {
    const ZCContentClass& contentClass;
    const char* objectName;
  };
  const Case cases[] = {
      {ZUStockMessage::contentClass(), "ZU:stock"},
      {ZUInquireMessage::contentClass(), "ZU:inquireMessage"},
      {ZURecommendFriendMessage::contentClass(), "ZU:recommendFriendMessage"},
      {ZUInfomationMessage::contentClass(), "ZU:informationMessage"},
      {ZUAcceptMessage::contentClass(), "ZU:AgreeReq"},
      {ZUTradeDynamicMessage::contentClass(), "ZU:tradeDynamicMessage"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.contentClass.objectName, c.objectName);
    EXPECT_EQ(c.contentClass.persistentFlag, 3u) << c.objectName << " is stored and counted";
  }
  EXPECT_EQ(ZUStockMessage().conversationDigest(), "[股票分享]");
  EXPECT_EQ(ZUInquireMessage().conversationDigest(), "[打听信息]");
  EXPECT_EQ(ZURecommendFriendMessage().conversationDigest(), "[好友推荐]");
  EXPECT_EQ(ZUTradeDynamicMessage().conversationDigest(), "[交易动态]");
  // The greeting is the one class of the six that does not override this, so the base's answer
  // shows through. Its message name is the full greeting and not a bracketed label.
  EXPECT_FALSE(ZUAcceptMessage().respondsToConversationDigest());
  EXPECT_EQ(ZUAcceptMessage::getMessageName(), "我们已经是好塔维了，可以看对方的持仓动态啦~");

  // Only the exact title of a shared match word makes it one; none and the empty title are articles.
  const std::pair<std::optional<std::string>, const char*> titles[] = {
      {"和身边的朋友一起炒股", "[塔维口令]"}, {"和身边的朋友一起炒股 ", "[资讯推荐]"}, {"", "[资讯推荐]"},
      {std::nullopt, "[资讯推荐]"}};
  for (const auto& [title, name] : titles) {
    EXPECT_EQ(ZUInfomationMessage::getMessageNameWithTitle(title), name);
    // conversationDigest() passes the content's own title on, so the list preview and the static
    // name have to agree for each title, a missing one included.
    ZUInfomationMessage information;
    information.title = title;
    EXPECT_EQ(information.conversationDigest(), name);
  }
}

TEST(ZUAppMessagesTest, DecodingTakesWhatOtherClientsSendWithoutFailing) {
  // Missing keys stay empty and the others are kept.
  ZUStockMessage partial;
  partial.decodeWithData(R"({"stock_code":"600000","stock_name":"浦发银行"})");
  EXPECT_EQ(partial.stockCode, "600000");
  EXPECT_EQ(partial.stockName, "浦发银行");
  EXPECT_FALSE(partial.stockPrice);
  EXPECT_EQ(parsed(partial), (Json{{"stock_code", "600000"}, {"stock_name", "浦发银行"}})) << "absent stays absent";

  // No data, or data that is no JSON object, leaves the content empty.
  for (const std::optional<std::string>& data :
       std::initializer_list<std::optional<std::string>>{std::nullopt, "", "{not json", "[1,2]", "\"text\""}) {
    ZUTradeDynamicMessage trade;
    trade.decodeWithData(data);
    EXPECT_FALSE(trade.stockName || trade.stockCode || trade.price || trade.tradeType);
    // A content without fields still encodes, as an object with no keys. This also covers
    // stockType, which the line above does not look at.
    EXPECT_EQ(parsed(trade), Json::object());
  }

  // A number where text is due reads as its decimal text and goes out again as a number; null,
  // booleans, arrays and objects count as absent.
  ZUStockMessage loose;
  // The key "extra" belongs to no field and is dropped: the payload encoded again below holds just
  // the two numbers.
  loose.decodeWithData(
      R"({"stock_price":10.5,"stock_code":600000,"stock_name":null,"stock_type":["XSHG"],"extra":true})");
  EXPECT_EQ(loose.stockPrice, "10.5");
  EXPECT_EQ(loose.stockCode, "600000");
  EXPECT_FALSE(loose.stockName);
  EXPECT_FALSE(loose.stockType);
  EXPECT_EQ(parsed(loose), (Json{{"stock_price", 10.5}, {"stock_code", 600000}}));
  loose.stockCode = "600000.SS";  // changed by code: no number any more, so text
  EXPECT_EQ(parsed(loose)["stock_code"], "600000.SS");

  ZUAcceptMessage accept;
  // The 7 nested inside friendId must not surface as the id. The whole object is skipped, and
  // reading goes on to the keys after it, so "message" is still found.
  accept.decodeWithData(R"({"friendId":{"id":7},"friendName":false,"message":"hi"})");
  EXPECT_FALSE(accept.friendId);
  EXPECT_FALSE(accept.friendName);
  EXPECT_EQ(accept.message, "hi");
}

TEST(ZUAppMessagesTest, TextsThatNeedEscapingOrAreNoValidUtf8StillGiveAPayloadEveryoneCanRead) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // Each byte that belongs to no character becomes one U+FFFD. 0xFF can start nothing and gives
  // one; E4 B8 is a three-byte character cut after two bytes and gives two; ED A0 80 would be
  // U+D800 and gives three. The control character 0x01 is valid text but has to be escaped in
  // JSON.
  const Case cases[] = {
      {"引号\"和\\斜杠", "引号\"和\\斜杠"},
      {"换行\n制表\t\x01", "换行\n制表\t\x01"},
      {"表情😀", "表情😀"},
      {"坏\xFF字节\xE4\xB8", "坏\uFFFD字节\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is no character
  };
  for (const auto& c : cases) {
    ZUStockMessage stock;
    stock.stockName = c.name;
    const auto payload = stock.encode();
    ASSERT_TRUE(payload);
    // With exceptions off, a bad payload comes back as a discarded value, so the assertion below
    // can print the payload instead of the test ending in a throw. The local name hides the helper
    // parsed() in this loop.
    const Json parsed = Json::parse(*payload, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << *payload;
    EXPECT_EQ(parsed["stock_name"], c.expected);
    ZUStockMessage back;
    // The round trip gives the replaced text, not the original bytes: what was invalid is lost
    // when encoding, and decoding changes nothing further.
    back.decodeWithData(payload);
    EXPECT_EQ(back.stockName, c.expected);
  }
}

TEST(ZUAppMessagesTest, AnInquiryReadsItsCreationTimeFromANumberOrNumericText) {
  // 1700000000.5 has an exact double, so plain equality is enough below. The last payload has no
  // creation time at all and must still set 0.
  const std::pair<const char*, double> cases[] = {
      {R"({"create_time":1700000000.5})", 1700000000.5},
      {R"({"create_time":1700000000})", 1700000000},
      {R"({"create_time":"1700000000.5"})", 1700000000.5},
      {R"({"create_time":"soon"})", 0},
      {R"({"create_time":null})", 0},
      {R"({"create_time":[1]})", 0},
      {R"({"deadline":360})", 0},
  };
  for (const auto& [payload, time] : cases) {
    SCOPED_TRACE(payload);
    ZUInquireMessage inquiry;
    inquiry.beginTime = 42;  // a decoded inquiry's time is the payload's, never left over
    inquiry.decodeWithData(payload);
    EXPECT_EQ(inquiry.beginTime, time);
    // Unlike a text field, the time does not keep the form it came in: the text "1700000000.5"
    // goes out as a number, and an unreadable one goes out as the number 0.
    EXPECT_TRUE(parsed(inquiry)["create_time"].is_number());
  }
  ZUInquireMessage numericDeadline;
  numericDeadline.decodeWithData(R"({"deadline":360})");
  EXPECT_EQ(numericDeadline.validity, "360");
}

TEST(ZUAppMessagesTest, ACardFromARecordWithNumbersKeepsThemUnderItsOwnKeys) {
  // The record's keys differ from the card's: "income_ratio" is read here but written as "income".
  // That it was a number must therefore be remembered under "income", or 0.125 would go out as
  // text.
  auto card = ZURecommendFriendMessage::initWithUserInfo(
      nlohmann::ordered_json{{"nick_name", "丙"}, {"user_id", 42}, {"income_ratio", 0.125}, {"stock_name", "平安银行"}});
  EXPECT_EQ(card->userId, "42");
  EXPECT_EQ(card->income, "0.125");
  // The record has no "user_avatar", so "portrait" is left out. Only the stock name and the income
  // fall back to an empty text.
  EXPECT_EQ(parsed(*card), (Json{{"user_name", "丙"}, {"awkwardness", "平安银行"}, {"income", 0.125},
                                 {"user_id", 42}}));
  // info() gives texts throughout, so 42 becomes "42" and the missing avatar an empty text.
  // Dumping and parsing again turns the ordered record into the unordered kind, where key order
  // does not count.
  EXPECT_EQ(Json::parse(card->info().dump()),
            (Json{{"nick_name", "丙"}, {"user_avatar", ""}, {"user_id", "42"}, {"income_ratio", "0.125"},
                  {"stock_name", "平安银行"}}));
}

}  // namespace zu_app_messages_test
