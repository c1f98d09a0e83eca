/*
 * Writes and reads the four read-receipt contents as small JSON objects. Encoding leaves out
 * fields that are unset or zero. Decoding goes through objectOrKeepRaw first and stops there when
 * it gives no object, so the fields keep their earlier values. Otherwise the fields are taken from
 * a dictionary over the parsed object, with extra filtering for the map of receipts.
 */
#include "chat/messages/zc_read_receipt_contents.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

ZC_DEFINE_CONTENT_CLASS(ZCReadReceiptMessage, "ZC:ReadNtf", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCReadReceiptRequestMessage, "ZC:RRReqMsg", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCReadReceiptResponseMessage, "ZC:RRRspMsg", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCSyncReadStatusMessage, "ZC:SRSMsg", kZCPersistentNone)

std::shared_ptr<ZCReadReceiptMessage> ZCReadReceiptMessage::notificationWithLastMessageSendTime(int64_t time) {
  auto message = std::make_shared<ZCReadReceiptMessage>();
  message->lastMessageSendTime = time;
  // Set explicitly because the default 0 is left out of the payload; for time 1000 the members are
  // "lastMessageSendTime":1000 and "type":1.
  message->type = 1;
  return message;
}

std::optional<std::string> ZCReadReceiptMessage::encode() {
  json payload = json::object();
  if (lastMessageSendTime != 0) payload["lastMessageSendTime"] = lastMessageSendTime;
  // The zero test is on the 64-bit value and the cast comes after it, so a type of 2^32 passes the
  // test and is written as 0.
  if (type != 0) payload["type"] = static_cast<int32_t>(type);
  if (messageUId) payload["messageUId"] = *messageUId;
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCReadReceiptMessage::decodeWithData(const std::optional<std::string>& data) {
  auto parsed = objectOrKeepRaw(data);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  lastMessageSendTime = dict->int64ForKey("lastMessageSendTime");
  // Cuts to 32 bits, then extends the sign: -1 on the wire becomes the largest uint64_t, which
  // encode writes as -1 again. A number too big for 32 bits loses its upper part, so 5000000000 is
  // read as 705032704.
  type = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(dict->int64ForKey("type"))));
  messageUId = dict->stringObjectForKey("messageUId");
  // Without a "user" member the sender information already in the message is left alone.
  if (const json* user = dict->objectForKey("user")) decodeUserInfo(*user);
}

// Unlike the read notification, this writes no user information; without a UID the payload is {}.
std::optional<std::string> ZCReadReceiptRequestMessage::encode() {
  json payload = json::object();
  if (messageUId) payload["messageUId"] = *messageUId;
  return tavi::jsonString(payload);
}

void ZCReadReceiptRequestMessage::decodeWithData(const std::optional<std::string>& data) {
  auto parsed = objectOrKeepRaw(data);
  if (!parsed) return;
  messageUId = ZCDictionary::initWithDictionary(*parsed)->stringObjectForKey("messageUId");
}

std::optional<std::string> ZCReadReceiptResponseMessage::encode() {
  json payload = json::object();
  // An unset map leaves the member out, while a set but empty one is written as {}.
  if (receiptMessageDic) {
    json map = json::object();
    // std::map iterates in key order, so the senders come out sorted, whatever order they were
    // added in.
    for (const auto& [sender, uids] : *receiptMessageDic) map[sender] = uids;
    payload["receiptMessageDic"] = std::move(map);
  }
  return tavi::jsonString(payload);
}

void ZCReadReceiptResponseMessage::decodeWithData(const std::optional<std::string>& data) {
  auto parsed = objectOrKeepRaw(data);
  if (!parsed) return;
  const json* map = ZCDictionary::initWithDictionary(*parsed)->objectForKey("receiptMessageDic");
  // A missing or wrongly typed map keeps the receipts from before.
  if (!map || !map->is_object()) return;
  ReceiptMap out;
  for (const auto& [sender, uids] : map->items()) {
    if (!uids.is_array()) continue;
    // Creates the sender's entry before looking at the UIDs, so an array without texts still gives
    // an empty list. {"a":["1",5],"b":"x","c":[]} becomes a with "1" and c with nothing; b is
    // dropped.
    auto& list = out[sender];
    for (const auto& uid : uids) {
      if (uid.is_string()) list.push_back(uid.get<std::string>());
    }
  }
  // Assigned after the loop, so the member does not hold a half-read map.
  receiptMessageDic = std::move(out);
}

// Sets just the time; this content has no type field, unlike the read notification with the same
// factory name.
std::shared_ptr<ZCSyncReadStatusMessage> ZCSyncReadStatusMessage::notificationWithLastMessageSendTime(int64_t time) {
  auto message = std::make_shared<ZCSyncReadStatusMessage>();
  message->lastMessageSendTime = time;
  return message;
}

std::optional<std::string> ZCSyncReadStatusMessage::encode() {
  json payload = json::object();
  // A time of 0 stands for unset, so a default message encodes as {}.
  if (lastMessageSendTime != 0) payload["lastMessageSendTime"] = lastMessageSendTime;
  return tavi::jsonString(payload);
}

void ZCSyncReadStatusMessage::decodeWithData(const std::optional<std::string>& data) {
  auto parsed = objectOrKeepRaw(data);
  if (!parsed) return;
  lastMessageSendTime = ZCDictionary::initWithDictionary(*parsed)->int64ForKey("lastMessageSendTime");
}
