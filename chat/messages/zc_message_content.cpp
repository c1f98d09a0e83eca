/*
 * Builds content objects from an object name and a payload text, and holds the shared code that
 * reads and writes the "user" and "mentionedInfo" parts. The mapper finds the class for a name,
 * makes an object and passes it the payload through decodeWithData. ZCDictionary gives the shared
 * decoders typed reads over parsed JSON that it does not own, so that JSON must outlive the
 * reader.
 */
#include "chat/messages/zc_message_content.h"

#include <nlohmann/json.hpp>

#include "chat/messages/zc_message.h"
#include "chat/messages/zc_user_models.h"
#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

ZCMessageContent::ZCMessageContent() = default;
ZCMessageContent::~ZCMessageContent() = default;

// ZCStatusMessage below carries the same object name, and the mapper holds one class per name, so
// at most one of the two can be registered under it.
ZC_DEFINE_CONTENT_CLASS(ZCMessageContent, "ZC:UdfMsg", kZCPersistentStoredCounted)

ZC_DEFINE_CONTENT_CLASS(ZCStatusMessage, "ZC:UdfMsg", kZCPersistentStatus)

ZC_DEFINE_CONTENT_CLASS(ZCUnknownMessage, "ZC:UnknownMsg", kZCPersistentStoredCounted)

std::optional<std::string> ZCMessageContent::encode() { return std::nullopt; }

void ZCMessageContent::decodeWithData(const std::optional<std::string>& data) { rawJSONData = data; }

// A derived class has to override this, because the copy made here is a plain ZCMessageContent
// without the derived fields. The copy is shallow: both contents point to the same senderUserInfo
// and mentionedInfo.
std::shared_ptr<ZCMessageContent> ZCMessageContent::clone() const { return std::make_shared<ZCMessageContent>(*this); }

void ZCMessageContent::encodeWithCoder(json&) const {}
void ZCMessageContent::initWithCoder(const json&) {}

void ZCMessageContent::decodeUserInfo(const json& value) {
  auto dict = ZCDictionary::initWithDictionary(value);
  if (!dict) return;
  // A new profile replaces the old one instead of being edited in place, so clones that share the
  // old one keep their values.
  auto user = std::make_shared<ZCUserInfo>();
  user->userId = dict->stringObjectForKey("id");
  user->setName(dict->stringObjectForKey("name"));
  user->portraitUri = dict->stringObjectForKey("portrait");
  // The fallback asks whether a portrait was read, not whether it is empty:
  // {"portrait":"","icon":"p.png"} keeps "".
  if (!user->portraitUri) user->portraitUri = dict->stringObjectForKey("icon");
  senderUserInfo = std::move(user);
}

void ZCMessageContent::decodeMentionedInfo(const json& value) {
  auto dict = ZCDictionary::initWithDictionary(value);
  if (!dict) return;
  auto info = std::make_shared<ZCMentionedInfo>();
  // Keeps the low 32 bits without sign extension: -1 becomes 4294967295, and 4294967298 becomes 2.
  info->type = static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(dict->int64ForKey("type"))));
  if (info->type == 2) {
    // A missing or non-array list leaves userIdList unset, while an array without texts gives an
    // empty list. Other elements are skipped: [1,"a",null] gives just "a".
    if (const json* list = dict->objectForKey("userIdList"); list && list->is_array()) {
      std::vector<std::string> ids;
      for (const auto& id : *list) {
        if (id.is_string()) ids.push_back(id.get<std::string>());
      }
      info->userIdList = std::move(ids);
    }
  }
  if (const json* text = dict->objectForKey("mentionedContent"); text && text->is_string()) {
    info->mentionedContent = text->get<std::string>();
  }
  mentionedInfo = std::move(info);
}

void ZCMessageContent::encodeUserInfo(json& payload) const {
  if (!senderUserInfo) return;
  json user = json::object();
  // Written even when no name was stored, since name() then supplies a substitute such as
  // "user<u1>" for the id u1.
  user["name"] = senderUserInfo->name();
  if (senderUserInfo->portraitUri) user["icon"] = *senderUserInfo->portraitUri;
  if (senderUserInfo->userId) user["id"] = *senderUserInfo->userId;
  payload["user"] = std::move(user);
}

void ZCMessageContent::encodeMentionedInfo(json& payload) const {
  if (!mentionedInfo) return;
  json info = json::object();
  info["type"] = mentionedInfo->type;
  // Type 2 gets a userIdList in the payload even if it is empty; for other types a list that is
  // set is left out.
  if (mentionedInfo->type == 2) {
    json ids = json::array();
    if (mentionedInfo->userIdList) {
      for (const auto& id : *mentionedInfo->userIdList) ids.push_back(id);
    }
    info["userIdList"] = std::move(ids);
  }
  if (mentionedInfo->mentionedContent) info["mentionedContent"] = *mentionedInfo->mentionedContent;
  payload["mentionedInfo"] = std::move(info);
}

std::optional<json> ZCMessageContent::objectOrKeepRaw(const std::optional<std::string>& data) {
  if (!data) return std::nullopt;
  auto parsed = parseObject(*data);
  // Text such as [1,2] is valid JSON but no object, so it lands here too. Missing data returned
  // earlier and leaves rawJSONData as it was.
  if (!parsed) rawJSONData = data;
  return parsed;
}

std::optional<json> ZCMessageContent::parseObject(const std::string& data, std::string* error) {
  auto parsed = tavi::parseJson(data, error);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

ZCMessageMapper& ZCMessageMapper::sharedMapper() {
  // Allocated once and not deleted, so lookups still work while other static objects are destroyed
  // at exit.
  static ZCMessageMapper* mapper = new ZCMessageMapper();
  return *mapper;
}

bool ZCMessageMapper::registerMessageType(const ZCContentClass& contentClass, const std::string& identifier) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The key is the identifier argument, not contentClass.objectName. emplace leaves an existing
  // entry untouched and reports false.
  return messageTypeIdentifierMapping_.emplace(identifier, contentClass).second;
}

std::optional<std::string> ZCMessageMapper::messageTypeIdentifierForClass(const ZCContentClass* contentClass) const {
  if (!contentClass) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  // Compares class names because the map holds copies of the descriptions. A class registered
  // under several names yields the first in the map's sorted order.
  for (const auto& [name, registered] : messageTypeIdentifierMapping_) {
    if (registered.className == contentClass->className) return name;
  }
  return std::nullopt;
}

std::optional<ZCContentClass> ZCMessageMapper::messageClassWithTypeIdenfifier(const std::string& identifier) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = messageTypeIdentifierMapping_.find(identifier);
  if (it == messageTypeIdentifierMapping_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<ZCMessageContent> ZCMessageMapper::messageContentWithTypeIdentifier(
    const std::string& identifier, const std::optional<std::string>& data) const {
  // The maker and flag are copied out so that make and decodeWithData run without the lock. The
  // mutex is not recursive, so a content that used the mapper while decoding would otherwise
  // deadlock.
  std::function<std::shared_ptr<ZCMessageContent>()> make;
  bool coding = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = messageTypeIdentifierMapping_.find(identifier);
    if (it == messageTypeIdentifierMapping_.end()) return nullptr;
    make = it->second.make;
    coding = it->second.coding;
  }
  if (!make) return nullptr;
  auto content = make();
  if (content && coding) content->decodeWithData(data);
  return content;
}

std::shared_ptr<ZCMessageContent> ZCMessageMapper::messageContentWithClass(const ZCContentClass* contentClass,
                                                                           const std::optional<std::string>& data) {
  // Works from the description alone, without the registry or its lock, so the class need not be
  // registered.
  if (!contentClass || !contentClass->make) return nullptr;
  auto content = contentClass->make();
  if (content && contentClass->coding) content->decodeWithData(data);
  return content;
}

std::optional<ZCDictionary> ZCDictionary::initWithDictionary(const json& value) {
  if (!value.is_object()) return std::nullopt;
  return ZCDictionary(&value);
}

std::optional<std::string> ZCDictionary::stringObjectForKey(const char* key) const {
  const json* value = tavi::jsonFind(*dictionary_, key);
  if (!value) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_object()) return tavi::jsonString(*value);
  return std::nullopt;
}

const json* ZCDictionary::numberObjectForKey(const char* key) const {
  const json* value = tavi::jsonFind(*dictionary_, key);
  if (!value || !(value->is_number() || value->is_boolean())) return nullptr;
  return value;
}

int64_t ZCDictionary::int64ForKey(const char* key) const {
  const json* value = numberObjectForKey(key);
  // A missing key, a text such as "5" and a stored 0 all give 0; numberObjectForKey tells them
  // apart from a real number.
  return value ? tavi::integerValue(*value) : 0;
}

double ZCDictionary::doubleForKey(const char* key) const {
  const json* value = numberObjectForKey(key);
  return value ? tavi::doubleValue(*value) : 0.0;
}

const json* ZCDictionary::objectForKey(const char* key) const { return tavi::jsonFind(*dictionary_, key); }
