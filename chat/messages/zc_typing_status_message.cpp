/*
 * Converts a typing status to a JSON object and back, writing a field only when it is set. The
 * sender's profile goes through encodeUserInfo and decodeUserInfo.
 */
#include "chat/messages/zc_typing_status_message.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

ZC_DEFINE_CONTENT_CLASS(ZCTypingStatusMessage, "ZC:TypSts", kZCPersistentStatus)

std::optional<std::string> ZCTypingStatusMessage::encode() {
  json payload = json::object();
  if (data) payload["data"] = *data;
  if (typingContentType) payload["typingContentType"] = *typingContentType;
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCTypingStatusMessage::decodeWithData(const std::optional<std::string>& payload) {
  // Without a payload the fields keep their values. The parameter is not called data here, as that
  // would hide the field.
  if (!payload) return;
  auto parsed = tavi::parseJson(*payload);
  if (!parsed || !parsed->is_object()) {
    rawJSONData = payload;
    return;
  }
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  data = dict->stringObjectForKey("data");
  typingContentType = dict->stringObjectForKey("typingContentType");
  if (const json* user = dict->objectForKey("user")) decodeUserInfo(*user);
}
