/*
 * Writes and reads the command that asks for a recall and the notification that records one. Both
 * add the sender's user information after their own fields and read it back from "user". Payloads
 * that give no object end decoding before a field is touched.
 */
#include "chat/messages/zc_recall_contents.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

// The two differ in their flags: the command is not stored, while the notification is stored
// without being counted.
ZC_DEFINE_CONTENT_CLASS(ZCRecallCommandMessage, "ZC:RcCmd", kZCPersistentNone)

ZC_DEFINE_CONTENT_CLASS(ZCRecallNotificationMessage, "ZC:RcNtf", kZCPersistentStored)

std::optional<std::string> ZCRecallCommandMessage::encode() {
  json payload = json::object();
  if (messageUId) payload["messageUId"] = *messageUId;
  if (extra) payload["extra"] = *extra;
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCRecallCommandMessage::decodeWithData(const std::optional<std::string>& data) {
  auto parsed = objectOrKeepRaw(data);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  messageUId = dict->stringObjectForKey("messageUId");
  extra = dict->stringObjectForKey("extra");
  // Sender information is replaced just when the payload has some.
  if (const json* user = dict->objectForKey("user")) decodeUserInfo(*user);
}

std::optional<std::string> ZCRecallNotificationMessage::encode() {
  json payload = json::object();
  if (operatorId) payload["operatorId"] = *operatorId;
  // Leaves out negative times as well as 0, although decoding takes a negative number as it is: a
  // received -5 is kept in the field but is not written again.
  if (recallTime > 0) payload["recallTime"] = recallTime;
  if (originalObjectName) payload["originalObjectName"] = *originalObjectName;
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCRecallNotificationMessage::decodeWithData(const std::optional<std::string>& data) {
  auto parsed = objectOrKeepRaw(data);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  // Overwrites each field, so nothing from an earlier payload is mixed with this one.
  operatorId = dict->stringObjectForKey("operatorId");
  recallTime = dict->int64ForKey("recallTime");
  originalObjectName = dict->stringObjectForKey("originalObjectName");
  if (const json* user = dict->objectForKey("user")) decodeUserInfo(*user);
}
