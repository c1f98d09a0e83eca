#include "chat/screens/zu_app_messages.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

#include "platform/foundation/clock.h"
#include "platform/foundation/json.h"

using Json = nlohmann::ordered_json;

namespace {

// The payload as an object, or nullopt (no data, not JSON, not an object).
std::optional<Json> payloadObject(const std::optional<std::string>& data) {
  if (!data) return std::nullopt;
  auto parsed = tavi::parseJson(*data);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

// A whole number or a decimal fraction as JSON writes it; nothing else.
std::optional<Json> numberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto parsed = tavi::parseJson(text);
  if (!parsed || !parsed->is_number()) return std::nullopt;
  return parsed;
}

std::string textOf(const std::optional<std::string>& field) { return field.value_or(""); }

}  // namespace

void ZUAppMessageContent::readText(const Json& payload, const char* key, std::optional<std::string>& field) {
  const Json* value = tavi::jsonFind(payload, key);
  if (value == nullptr) return;
  if (value->is_string()) {
    field = value->get<std::string>();
    numericKeys_.erase(key);
  } else if (value->is_number()) {
    // Some senders write prices and ids as numbers: shown as their text, sent on as numbers.
    field = tavi::stringValue(*value);
    numericKeys_.insert(key);
  }
}

void ZUAppMessageContent::writeText(Json& payload, const char* key, const std::optional<std::string>& field) const {
  if (!field) return;
  if (numericKeys_.count(key) != 0) {
    if (auto number = numberOf(*field)) {
      payload[key] = *number;
      return;
    }
  }
  payload[key] = *field;
}

// ---- ZUStockMessage

ZC_DEFINE_CONTENT_CLASS(ZUStockMessage, "ZU:stock", kZCPersistentStoredCounted)

ZUStockMessage::ZUStockMessage(std::string stockPrice, std::string stockName, std::string stockCode,
                               std::string stockType)
    : stockPrice(std::move(stockPrice)),
      stockCode(std::move(stockCode)),
      stockName(std::move(stockName)),
      stockType(std::move(stockType)) {}

std::optional<std::string> ZUStockMessage::encode() {
  Json payload = Json::object();
  writeText(payload, "stock_price", stockPrice);
  writeText(payload, "stock_code", stockCode);
  writeText(payload, "stock_name", stockName);
  writeText(payload, "stock_type", stockType);
  return tavi::jsonString(payload);
}

void ZUStockMessage::decodeWithData(const std::optional<std::string>& data) {
  auto payload = payloadObject(data);
  if (!payload) return;
  readText(*payload, "stock_price", stockPrice);
  readText(*payload, "stock_code", stockCode);
  readText(*payload, "stock_name", stockName);
  readText(*payload, "stock_type", stockType);
}

// ---- ZUInquireMessage

ZC_DEFINE_CONTENT_CLASS(ZUInquireMessage, "ZU:inquireMessage", kZCPersistentStoredCounted)

ZUInquireMessage::ZUInquireMessage(long validity, std::string title, std::string trackId, std::string stockName,
                                   std::string stockCode, std::string stockType, std::string content,
                                   std::string userId, std::string userName, std::string portrait)
    : title(std::move(title)),
      content(std::move(content)),
      validity(std::to_string(validity)),
      inquireId(std::move(trackId)),
      stockName(std::move(stockName)),
      stockCode(std::move(stockCode)),
      stockType(std::move(stockType)),
      beginTime(tavi::Clock::current().now()),
      userId(std::move(userId)),
      userName(std::move(userName)),
      portrait(std::move(portrait)) {}

std::optional<std::string> ZUInquireMessage::encode() {
  Json payload = Json::object();
  writeText(payload, "title", title);
  writeText(payload, "content", content);
  writeText(payload, "deadline", validity);
  writeText(payload, "stock_code", stockCode);
  writeText(payload, "stock_name", stockName);
  writeText(payload, "stock_type", stockType);
  writeText(payload, "track_id", inquireId);
  payload["create_time"] = beginTime;
  writeText(payload, "user_id", userId);
  writeText(payload, "user_name", userName);
  writeText(payload, "portrait", portrait);
  return tavi::jsonString(payload);
}

void ZUInquireMessage::decodeWithData(const std::optional<std::string>& data) {
  auto payload = payloadObject(data);
  if (!payload) return;
  readText(*payload, "title", title);
  readText(*payload, "content", content);
  readText(*payload, "deadline", validity);
  readText(*payload, "track_id", inquireId);
  readText(*payload, "stock_name", stockName);
  readText(*payload, "stock_code", stockCode);
  readText(*payload, "stock_type", stockType);
  readText(*payload, "user_id", userId);
  readText(*payload, "user_name", userName);
  readText(*payload, "portrait", portrait);
  beginTime = 0;
  if (const Json* time = tavi::jsonFind(*payload, "create_time")) {
    if (time->is_number()) {
      beginTime = time->get<double>();
    } else if (time->is_string()) {
      if (auto number = numberOf(time->get<std::string>())) beginTime = number->get<double>();
    }
  }
  if (!std::isfinite(beginTime)) beginTime = 0;
}

// ---- ZURecommendFriendMessage

ZC_DEFINE_CONTENT_CLASS(ZURecommendFriendMessage, "ZU:recommendFriendMessage", kZCPersistentStoredCounted)

std::shared_ptr<ZURecommendFriendMessage> ZURecommendFriendMessage::initWithUserInfo(const Json& record) {
  auto card = std::make_shared<ZURecommendFriendMessage>();
  if (!record.is_object()) return card;
  card->readText(record, "nick_name", card->name);
  card->readText(record, "user_avatar", card->portraitUrl);
  card->readText(record, "user_id", card->userId);
  card->readText(record, "stock_name", card->position);
  card->readText(record, "income_ratio", card->income);
  // A card always shows a holding and an income line, empty when the user has none.
  if (!card->position) card->position = "";
  if (!card->income) card->income = "";
  // The record's keys are not the card's: numbers keep their form under the card's own keys.
  std::set<std::string> numeric;
  const std::pair<const char*, const char*> keys[] = {{"nick_name", "user_name"}, {"user_avatar", "portrait"},
                                                      {"user_id", "user_id"}, {"stock_name", "awkwardness"},
                                                      {"income_ratio", "income"}};
  for (const auto& [recordKey, cardKey] : keys) {
    if (card->numericKeys().count(recordKey) != 0) numeric.insert(cardKey);
  }
  card->numericKeys_ = std::move(numeric);
  return card;
}

Json ZURecommendFriendMessage::info() const {
  return Json{{"nick_name", textOf(name)},
              {"user_avatar", textOf(portraitUrl)},
              {"user_id", textOf(userId)},
              {"income_ratio", textOf(income)},
              {"stock_name", textOf(position)}};
}

std::optional<std::string> ZURecommendFriendMessage::encode() {
  Json payload = Json::object();
  writeText(payload, "user_name", name);
  writeText(payload, "awkwardness", position);
  writeText(payload, "income", income);
  writeText(payload, "portrait", portraitUrl);
  writeText(payload, "user_id", userId);
  return tavi::jsonString(payload);
}

void ZURecommendFriendMessage::decodeWithData(const std::optional<std::string>& data) {
  auto payload = payloadObject(data);
  if (!payload) return;
  readText(*payload, "user_name", name);
  readText(*payload, "awkwardness", position);
  readText(*payload, "income", income);
  readText(*payload, "portrait", portraitUrl);
  readText(*payload, "user_id", userId);
}

// ---- ZUInfomationMessage

ZC_DEFINE_CONTENT_CLASS(ZUInfomationMessage, "ZU:informationMessage", kZCPersistentStoredCounted)

std::shared_ptr<ZUInfomationMessage> ZUInfomationMessage::initWithDict(const Json& record) {
  auto information = std::make_shared<ZUInfomationMessage>();
  if (!record.is_object()) return information;
  information->readText(record, "title", information->title);
  information->readText(record, "digest", information->summary);
  information->readText(record, "icon", information->thumbUrl);
  information->readText(record, "url", information->url);
  information->readText(record, "channel_id", information->channel_id);
  return information;
}

std::string ZUInfomationMessage::getMessageNameWithTitle(const std::optional<std::string>& title) {
  return title && *title == kMatchWordTitle ? kMatchWordName : kArticleName;
}

std::optional<std::string> ZUInfomationMessage::encode() {
  Json payload = Json::object();
  writeText(payload, "title", title);
  writeText(payload, "digest", summary);
  writeText(payload, "icon", thumbUrl);
  writeText(payload, "url", url);
  writeText(payload, "channel_id", channel_id);
  return tavi::jsonString(payload);
}

void ZUInfomationMessage::decodeWithData(const std::optional<std::string>& data) {
  auto payload = payloadObject(data);
  if (!payload) return;
  readText(*payload, "title", title);
  readText(*payload, "digest", summary);
  readText(*payload, "icon", thumbUrl);
  readText(*payload, "url", url);
  readText(*payload, "channel_id", channel_id);
}

// ---- ZUAcceptMessage

ZC_DEFINE_CONTENT_CLASS(ZUAcceptMessage, "ZU:AgreeReq", kZCPersistentStoredCounted)

ZUAcceptMessage::ZUAcceptMessage(std::string friendId, std::string friendName, std::string friendAvatar)
    : friendId(std::move(friendId)),
      friendName(std::move(friendName)),
      friendAvatar(std::move(friendAvatar)),
      message(kGreeting) {}

std::optional<std::string> ZUAcceptMessage::encode() {
  Json payload = Json::object();
  writeText(payload, "friendId", friendId);
  writeText(payload, "friendName", friendName);
  writeText(payload, "friendAvatar", friendAvatar);
  writeText(payload, "message", message);
  return tavi::jsonString(payload);
}

void ZUAcceptMessage::decodeWithData(const std::optional<std::string>& data) {
  auto payload = payloadObject(data);
  if (!payload) return;
  readText(*payload, "friendId", friendId);
  readText(*payload, "friendName", friendName);
  readText(*payload, "friendAvatar", friendAvatar);
  readText(*payload, "message", message);
}

// ---- ZUTradeDynamicMessage

ZC_DEFINE_CONTENT_CLASS(ZUTradeDynamicMessage, "ZU:tradeDynamicMessage", kZCPersistentStoredCounted)

std::optional<std::string> ZUTradeDynamicMessage::encode() {
  Json payload = Json::object();
  writeText(payload, "stock_name", stockName);
  writeText(payload, "stock_code", stockCode);
  writeText(payload, "stock_type", stockType);
  writeText(payload, "stock_price", price);
  writeText(payload, "status", tradeType);
  return tavi::jsonString(payload);
}

void ZUTradeDynamicMessage::decodeWithData(const std::optional<std::string>& data) {
  auto payload = payloadObject(data);
  if (!payload) return;
  readText(*payload, "stock_name", stockName);
  readText(*payload, "stock_code", stockCode);
  readText(*payload, "stock_type", stockType);
  readText(*payload, "stock_price", price);
  readText(*payload, "status", tradeType);
}

const std::vector<const ZCContentClass*>& ZUAppMessageClasses() {
  static const std::vector<const ZCContentClass*> classes = {
      &ZUTradeDynamicMessage::contentClass(), &ZUInquireMessage::contentClass(),
      &ZURecommendFriendMessage::contentClass(), &ZUInfomationMessage::contentClass(),
      &ZUAcceptMessage::contentClass(), &ZUStockMessage::contentClass()};
  return classes;
}
