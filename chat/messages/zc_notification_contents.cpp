/*
 * Turns notification contents into JSON text and back. The factories fill optional fields;
 * encode() collects the set ones in an ordered object, and all kinds but the profile one then add
 * the sender. decodeWithData() runs the other way: objectOrKeepRaw yields the parsed object or
 * nothing, readFields copies the listed keys into members, and a "user" entry goes to
 * decodeUserInfo. The key tables are repeated in each direction, so a renamed or added key has to
 * change in both. Discussion and contact contents also have an archive form.
 */
#include "chat/messages/zc_notification_contents.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

namespace {

using Field = std::pair<const char*, std::optional<std::string>*>;
using ConstField = std::pair<const char*, const std::optional<std::string>*>;

// Skips unset fields but writes empty ones: name "n" with data "" gives {"name":"n","data":""},
// while data left unset gives {"name":"n"}. Keys come out in list order, because ordered_json
// keeps insertion order, and keys already in the object stay.
void writeFields(json& payload, std::initializer_list<ConstField> fields) {
  for (const auto& [key, value] : fields) {
    if (*value) payload[key] = **value;
  }
}

// Assigns every listed field, not just those present, so decoding into a used object replaces its
// old values with whatever the lookup returns.
void readFields(const ZCDictionary& dict, std::initializer_list<Field> fields) {
  for (const auto& [key, value] : fields) *value = dict.stringObjectForKey(key);
}

}  // namespace

// Each line ties a class to the object name and storing flag that its contentClass() reports. The
// plain command is the one with kZCPersistentNone; the command notification has the same fields
// but is stored.
ZC_DEFINE_CONTENT_CLASS(ZCCommandMessage, "ZC:CmdMsg", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCCommandNotificationMessage, "ZC:CmdNtf", kZCPersistentStored)
ZC_DEFINE_CONTENT_CLASS(ZCInformationNotificationMessage, "ZC:InfoNtf", kZCPersistentStored)
ZC_DEFINE_CONTENT_CLASS(ZCGroupNotificationMessage, "ZC:GrpNtf", kZCPersistentStored)
ZC_DEFINE_CONTENT_CLASS(ZCDiscussionNotificationMessage, "ZC:DizNtf", kZCPersistentStored)
ZC_DEFINE_CONTENT_CLASS(ZCContactNotificationMessage, "ZC:ContactNtf", kZCPersistentStored)
ZC_DEFINE_CONTENT_CLASS(ZCProfileNotificationMessage, "ZC:ProfileNtf", kZCPersistentStored)

// ---- Commands ----

std::shared_ptr<ZCCommandMessage> ZCCommandMessage::messageWithName(std::optional<std::string> name,
                                                                    std::optional<std::string> data) {
  auto message = std::make_shared<ZCCommandMessage>();
  message->name = std::move(name);
  message->data = std::move(data);
  return message;
}

std::optional<std::string> ZCCommandMessage::encode() {
  json payload = json::object();
  writeFields(payload, {{"name", &name}, {"data", &data}});
  // Runs after the own fields, so the sender comes last: {"name":"add_friend","user":{...}}. With
  // no sender set, no "user" key appears.
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

// The parameter is called payload here, although the header calls it data, because &data in the
// table below must mean the member; a parameter of that name would hide it.
void ZCCommandMessage::decodeWithData(const std::optional<std::string>& payload) {
  auto parsed = objectOrKeepRaw(payload);
  // Leaves the fields as they were. "[1]" and "oops" both end here with their text in rawJSONData,
  // and an absent payload ends here with nothing kept.
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  readFields(*dict, {{"name", &name}, {"data", &data}});
  // A payload without "user" leaves the sender as it was before the call.
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
}

std::shared_ptr<ZCCommandNotificationMessage> ZCCommandNotificationMessage::notificationWithName(
    std::optional<std::string> name, std::optional<std::string> data) {
  auto message = std::make_shared<ZCCommandNotificationMessage>();
  message->name = std::move(name);
  message->data = std::move(data);
  return message;
}

// Gives the same JSON shape as ZCCommandMessage, so the payload alone cannot tell the two apart;
// only the object name does.
std::optional<std::string> ZCCommandNotificationMessage::encode() {
  json payload = json::object();
  writeFields(payload, {{"name", &name}, {"data", &data}});
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCCommandNotificationMessage::decodeWithData(const std::optional<std::string>& payload) {
  auto parsed = objectOrKeepRaw(payload);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  readFields(*dict, {{"name", &name}, {"data", &data}});
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
}

// ---- Information ----

std::shared_ptr<ZCInformationNotificationMessage> ZCInformationNotificationMessage::notificationWithMessage(
    std::optional<std::string> message, std::optional<std::string> extra) {
  // The local is called content because message is already the parameter, which the next line
  // moves into the field of the same name.
  auto content = std::make_shared<ZCInformationNotificationMessage>();
  content->message = std::move(message);
  content->extra = std::move(extra);
  return content;
}

std::optional<std::string> ZCInformationNotificationMessage::encode() {
  json payload = json::object();
  writeFields(payload, {{"message", &message}, {"extra", &extra}});
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCInformationNotificationMessage::decodeWithData(const std::optional<std::string>& payload) {
  auto parsed = objectOrKeepRaw(payload);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  readFields(*dict, {{"message", &message}, {"extra", &extra}});
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
}

// ---- Group ----

std::shared_ptr<ZCGroupNotificationMessage> ZCGroupNotificationMessage::notificationWithOperation(
    std::optional<std::string> operation, std::optional<std::string> operatorUserId, std::optional<std::string> data,
    std::optional<std::string> message, std::optional<std::string> extra) {
  // Arguments are taken by value and moved in. One not given stays unset and is later left out of
  // the payload, unlike in the discussion factory, which turns it into "".
  auto content = std::make_shared<ZCGroupNotificationMessage>();
  content->operation = std::move(operation);
  content->operatorUserId = std::move(operatorUserId);
  content->data = std::move(data);
  content->message = std::move(message);
  content->extra = std::move(extra);
  return content;
}

std::optional<std::string> ZCGroupNotificationMessage::encode() {
  json payload = json::object();
  writeFields(payload, {{"operation", &operation},
                        {"operatorUserId", &operatorUserId},
                        {"data", &data},
                        {"message", &message},
                        {"extra", &extra}});
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCGroupNotificationMessage::decodeWithData(const std::optional<std::string>& payload) {
  auto parsed = objectOrKeepRaw(payload);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  // Has to list the same five keys as encode(); a key found in one table only would be lost on a
  // round trip.
  readFields(*dict, {{"operation", &operation},
                     {"operatorUserId", &operatorUserId},
                     {"data", &data},
                     {"message", &message},
                     {"extra", &extra}});
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
}

// ---- Discussion ----

std::shared_ptr<ZCDiscussionNotificationMessage> ZCDiscussionNotificationMessage::notificationWithType(
    int64_t type, std::optional<std::string> operatorId, std::optional<std::string> extension) {
  auto content = std::make_shared<ZCDiscussionNotificationMessage>();
  content->type = type;
  // Because the field is now set, encode() writes its key even when the caller gave nothing: type
  // 4 alone gives {"type":4,"operator":"","extension":""}. Resetting the member afterwards drops
  // the key.
  content->operatorId = operatorId.value_or("");
  content->extension = extension.value_or("");
  return content;
}

std::optional<std::string> ZCDiscussionNotificationMessage::encode() {
  json payload = json::object();
  // A plain integer has no unset state, so it bypasses writeFields and is written even when it is
  // 0.
  payload["type"] = type;
  writeFields(payload, {{"operator", &operatorId}, {"extension", &extension}});
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCDiscussionNotificationMessage::decodeWithData(const std::optional<std::string>& payload) {
  auto parsed = objectOrKeepRaw(payload);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  // A number sent as text is not converted: for {"type":"3","operator":"u"} type becomes 0, and
  // the operator is still read.
  type = dict->int64ForKey("type");
  readFields(*dict, {{"operator", &operatorId}, {"extension", &extension}});
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
}

void ZCDiscussionNotificationMessage::encodeWithCoder(json& archive) const {
  // The archive says "operatorId" where the payload says "operator", so neither reader finds the
  // operator in the other's output. The sender is not archived.
  writeFields(archive, {{"operatorId", &operatorId}, {"extension", &extension}});
  archive["type"] = type;
}

void ZCDiscussionNotificationMessage::initWithCoder(const json& archive) {
  auto dict = ZCDictionary::initWithDictionary(archive);
  // An archive has not been through objectOrKeepRaw, so the dictionary may be missing; the fields
  // then keep their values.
  if (!dict) return;
  readFields(*dict, {{"operatorId", &operatorId}, {"extension", &extension}});
  type = dict->int64ForKey("type");
}

// ---- Contact ----

std::shared_ptr<ZCContactNotificationMessage> ZCContactNotificationMessage::notificationWithOperation(
    std::optional<std::string> operation, std::optional<std::string> sourceUserId,
    std::optional<std::string> targetUserId, std::optional<std::string> message, std::optional<std::string> extra) {
  auto content = std::make_shared<ZCContactNotificationMessage>();
  content->operation = std::move(operation);
  content->sourceUserId = std::move(sourceUserId);
  content->targetUserId = std::move(targetUserId);
  content->message = std::move(message);
  content->extra = std::move(extra);
  return content;
}

std::optional<std::string> ZCContactNotificationMessage::encode() {
  json payload = json::object();
  // Starts the payload from the archive form, so a field added to encodeWithCoder reaches both.
  // The sender is added afterwards and stays out of the archive.
  encodeWithCoder(payload);
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCContactNotificationMessage::decodeWithData(const std::optional<std::string>& payload) {
  auto parsed = objectOrKeepRaw(payload);
  if (!parsed) return;
  initWithCoder(*parsed);
  // Looks in the parsed JSON directly, since the dictionary made inside initWithCoder is local to
  // it.
  if (const json* v = tavi::jsonFind(*parsed, "user")) decodeUserInfo(*v);
}

// The archive and the payload share their keys.
void ZCContactNotificationMessage::encodeWithCoder(json& archive) const {
  writeFields(archive, {{"operation", &operation},
                        {"sourceUserId", &sourceUserId},
                        {"targetUserId", &targetUserId},
                        {"message", &message},
                        {"extra", &extra}});
}

void ZCContactNotificationMessage::initWithCoder(const json& archive) {
  auto dict = ZCDictionary::initWithDictionary(archive);
  // Cannot be relied on to report failure: the caller sees only unchanged fields. When called from
  // decodeWithData, the input is already known to be an object.
  if (!dict) return;
  readFields(*dict, {{"operation", &operation},
                     {"sourceUserId", &sourceUserId},
                     {"targetUserId", &targetUserId},
                     {"message", &message},
                     {"extra", &extra}});
}

// ---- Profile ----

std::shared_ptr<ZCProfileNotificationMessage> ZCProfileNotificationMessage::notificationWithOperation(
    std::optional<std::string> operation, std::optional<std::string> data, std::optional<std::string> extra) {
  auto content = std::make_shared<ZCProfileNotificationMessage>();
  content->operation = std::move(operation);
  content->data = std::move(data);
  content->extra = std::move(extra);
  return content;
}

std::optional<std::string> ZCProfileNotificationMessage::encode() {
  json payload = json::object();
  // No encodeUserInfo call follows, unlike in the other encoders, so a sender set on the content
  // is dropped from the text.
  writeFields(payload, {{"operation", &operation}, {"data", &data}, {"extra", &extra}});
  return tavi::jsonString(payload);
}

void ZCProfileNotificationMessage::decodeWithData(const std::optional<std::string>& payload) {
  auto parsed = objectOrKeepRaw(payload);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  readFields(*dict, {{"operation", &operation}, {"data", &data}, {"extra", &extra}});
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
}
