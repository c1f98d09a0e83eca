#include "chat/messages/zc_recall_contents.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

namespace {

std::optional<json> parseOrKeep(ZCMessageContent& content, const std::optional<std::string>& data) {
  if (!data) return std::nullopt;
  auto parsed = tavi::parseJson(*data);
  if (!parsed || !parsed->is_object()) {
    content.rawJSONData = data;
    return std::nullopt;
  }
  return parsed;
}

}  // namespace

const ZCContentClass& ZCRecallCommandMessage::contentClass() {
  static const ZCContentClass c =
      ZCContentClass::of<ZCRecallCommandMessage>("ZCRecallCommandMessage", "ZC:RcCmd", kZCPersistentNone);
  return c;
}

const ZCContentClass& ZCRecallNotificationMessage::contentClass() {
  static const ZCContentClass c =
      ZCContentClass::of<ZCRecallNotificationMessage>("ZCRecallNotificationMessage", "ZC:RcNtf", kZCPersistentStored);
  return c;
}

std::optional<std::string> ZCRecallCommandMessage::encode() {
  json payload = json::object();
  if (messageUId) payload["messageUId"] = *messageUId;
  if (extra) payload["extra"] = *extra;
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCRecallCommandMessage::decodeWithData(const std::optional<std::string>& data) {
  auto parsed = parseOrKeep(*this, data);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  messageUId = dict->stringObjectForKey("messageUId");
  extra = dict->stringObjectForKey("extra");
  if (const json* user = dict->objectForKey("user")) decodeUserInfo(*user);
}

std::optional<std::string> ZCRecallNotificationMessage::encode() {
  json payload = json::object();
  if (operatorId) payload["operatorId"] = *operatorId;
  if (recallTime > 0) payload["recallTime"] = recallTime;
  if (originalObjectName) payload["originalObjectName"] = *originalObjectName;
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCRecallNotificationMessage::decodeWithData(const std::optional<std::string>& data) {
  auto parsed = parseOrKeep(*this, data);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  operatorId = dict->stringObjectForKey("operatorId");
  recallTime = dict->int64ForKey("recallTime");
  originalObjectName = dict->stringObjectForKey("originalObjectName");
  if (const json* user = dict->objectForKey("user")) decodeUserInfo(*user);
}
