// The application's own chat contents: a shared stock, an inquiry about a stock, a friend card, a
// shared article or match word, the friend-accepted greeting and a friend's trade. Their wire form
// is shared with every other client of the chat service: object name, persistent flag 3 (stored and
// counted as unread), the JSON keys below, the digest and the message name the senders pass as push
// text.
//
// Encoding writes exactly the class's keys, compact, and leaves an absent field out (never null); no
// sender profile ("user") is written or read, whatever senderUserInfo holds.
//
// Decoding never fails: a payload that is not a JSON object sets nothing. Text fields take a JSON
// text as it is and a number as its decimal text; such a field remembers that it came as a number and
// is written back as one while its text still reads as a number. Null, booleans, arrays and objects
// count as absent. An inquiry's creation time takes a number or a numeric text, else 0.
//
// Plain values, one thread at a time, like every content.
#pragma once

#include <optional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "chat/messages/zc_message_content.h"

// What the six have in common: the key bookkeeping of numbers sent where text is due.
class ZUAppMessageContent : public ZCMessageContent {
 public:
  // Keys whose value arrived as a JSON number (written back as one).
  const std::set<std::string>& numericKeys() const { return numericKeys_; }

 protected:
  // A text field under its key; a null value stands for the number a content writes there itself.
  struct Field {
    const char* key;
    std::optional<std::string>* value;
  };
  // The compact payload of `fields` in order (the number under a key without a value), absent ones
  // left out. Written directly, without a document in between: contents travel with every message.
  std::string encodeFields(std::initializer_list<Field> fields, double number = 0) const;
  // Fills `fields` from a payload in one pass (a number field's value into *number when given).
  // Nothing is set unless the payload is one JSON object.
  void decodeFields(const std::optional<std::string>& data, std::initializer_list<Field> fields,
                    double* number = nullptr);
  // Reads `key` of a record into `field` by the text rules above.
  void readText(const nlohmann::ordered_json& record, const char* key, std::optional<std::string>& field);

  std::set<std::string> numericKeys_;
};

// "ZU:stock": a stock shared to friends.
class ZUStockMessage : public ZUAppMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static constexpr const char* kMessageName = "[股票分享]";
  ZUStockMessage() = default;
  ZUStockMessage(std::string stockPrice, std::string stockName, std::string stockCode, std::string stockType);
  static std::string getMessageName() { return kMessageName; }

  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  bool respondsToConversationDigest() const override { return true; }
  std::string conversationDigest() const override { return kMessageName; }
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZUStockMessage>(*this); }

  std::optional<std::string> stockPrice;  // "stock_price": the price when shared
  std::optional<std::string> stockCode;   // "stock_code"
  std::optional<std::string> stockName;   // "stock_name"
  std::optional<std::string> stockType;   // "stock_type": the code type, as the quote model names it
};

// "ZU:inquireMessage": an inquiry about a stock, asked or recommended to others.
class ZUInquireMessage : public ZUAppMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static constexpr const char* kMessageName = "[打听信息]";
  ZUInquireMessage() = default;
  // The validity in minutes (kept as its decimal text); the creation time is now.
  ZUInquireMessage(long validity, std::string title, std::string trackId, std::string stockName,
                   std::string stockCode, std::string stockType, std::string content, std::string userId,
                   std::string userName, std::string portrait);
  static std::string getMessageName() { return kMessageName; }

  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  bool respondsToConversationDigest() const override { return true; }
  std::string conversationDigest() const override { return kMessageName; }
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZUInquireMessage>(*this); }

  std::optional<std::string> title;      // "title": the headline of the bubble
  std::optional<std::string> content;    // "content": the inquiry text
  std::optional<std::string> validity;   // "deadline": minutes, as decimal text
  std::optional<std::string> inquireId;  // "track_id"
  std::optional<std::string> stockName;  // "stock_name"
  std::optional<std::string> stockCode;  // "stock_code"
  std::optional<std::string> stockType;  // "stock_type"
  double beginTime = 0;                  // "create_time": seconds since 1970, a JSON number
  std::optional<std::string> userId;     // "user_id": the asker
  std::optional<std::string> userName;   // "user_name"
  std::optional<std::string> portrait;   // "portrait"
};

// "ZU:recommendFriendMessage": a friend card.
class ZURecommendFriendMessage : public ZUAppMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static constexpr const char* kMessageName = "[好友推荐]";
  ZURecommendFriendMessage() = default;
  // From a user record: "nick_name", "user_avatar", "user_id", "stock_name" and "income_ratio" (the
  // last two the empty text when the record has none). Values are read by the text rules above.
  static std::shared_ptr<ZURecommendFriendMessage> initWithUserInfo(const nlohmann::ordered_json& record);
  static std::string getMessageName() { return kMessageName; }
  // The card as such a user record again (absent fields as empty texts).
  nlohmann::ordered_json info() const;

  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  bool respondsToConversationDigest() const override { return true; }
  std::string conversationDigest() const override { return kMessageName; }
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZURecommendFriendMessage>(*this); }

  std::optional<std::string> name;         // "user_name"
  std::optional<std::string> position;     // "awkwardness": the heaviest holding's name
  std::optional<std::string> income;       // "income": the income ratio, as text
  std::optional<std::string> portraitUrl;  // "portrait"
  std::optional<std::string> userId;       // "user_id"
};

// "ZU:informationMessage": a shared article, or a shared match word.
class ZUInfomationMessage : public ZUAppMessageContent {
  ZC_CONTENT_CLASS()
 public:
  // The title of a shared match word.
  static constexpr const char* kMatchWordTitle = "和身边的朋友一起炒股";
  static constexpr const char* kMatchWordName = "[塔维口令]";
  static constexpr const char* kArticleName = "[资讯推荐]";
  ZUInfomationMessage() = default;
  // From a record with the five keys of the wire form.
  static std::shared_ptr<ZUInfomationMessage> initWithDict(const nlohmann::ordered_json& record);
  // "[塔维口令]" for the match word's title, "[资讯推荐]" for any other (none included).
  static std::string getMessageNameWithTitle(const std::optional<std::string>& title);

  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  bool respondsToConversationDigest() const override { return true; }
  std::string conversationDigest() const override { return getMessageNameWithTitle(title); }
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZUInfomationMessage>(*this); }

  std::optional<std::string> title;       // "title"
  std::optional<std::string> summary;     // "digest"
  std::optional<std::string> thumbUrl;    // "icon"
  std::optional<std::string> url;         // "url": the page to open
  std::optional<std::string> channel_id;  // "channel_id": the article's news channel
};

// "ZU:AgreeReq": the greeting sent when a friend request is accepted; it names the one who accepted.
class ZUAcceptMessage : public ZUAppMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static constexpr const char* kGreeting = "我们已经是好塔维了，可以看对方的持仓动态啦~";
  ZUAcceptMessage() = default;
  // Also sets the greeting.
  ZUAcceptMessage(std::string friendId, std::string friendName, std::string friendAvatar);
  static std::string getMessageName() { return kGreeting; }

  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZUAcceptMessage>(*this); }

  std::optional<std::string> friendId;      // "friendId"
  std::optional<std::string> friendName;    // "friendName"
  std::optional<std::string> friendAvatar;  // "friendAvatar"
  std::optional<std::string> message;       // "message"
};

// "ZU:tradeDynamicMessage": a friend's trade, made by the server side and only received.
class ZUTradeDynamicMessage : public ZUAppMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static constexpr const char* kMessageName = "[交易动态]";
  static std::string getMessageName() { return kMessageName; }

  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  bool respondsToConversationDigest() const override { return true; }
  std::string conversationDigest() const override { return kMessageName; }
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZUTradeDynamicMessage>(*this); }

  std::optional<std::string> stockName;  // "stock_name"
  std::optional<std::string> stockCode;  // "stock_code"
  std::optional<std::string> stockType;  // "stock_type"
  std::optional<std::string> price;      // "stock_price"
  std::optional<std::string> tradeType;  // "status": "1" a buy, "2" a sell
};

// The six, in the order the chat manager registers them (the stored command notice follows them).
const std::vector<const ZCContentClass*>& ZUAppMessageClasses();
