/*
 * Converts the extended-data record to JSON text and back, and renders a profile's name as a small
 * JSON object. Both directions describe a group as a list of key and field pairs handed to a
 * shared helper, one skipping unset fields and the other skipping absent or null values. The lists
 * in encode and decodeWithJsonString have to stay in step, since a field named in only one of them
 * is lost on a round trip. Keys come out in the order they are added, because the JSON type used
 * here keeps insertion order.
 */
#include "chat/client/zc_user_data.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

namespace {

using Field = std::pair<const char*, std::optional<std::string>*>;

// Unset fields are left out rather than written as null, so a group with none set becomes {}. A
// field that holds an empty text is still written.
json writeGroup(std::initializer_list<Field> fields) {
  json group = json::object();
  for (const auto& [key, value] : fields) {
    if (*value) group[key] = **value;
  }
  return group;
}

void readGroup(const json& group, std::initializer_list<Field> fields) {
  for (const auto& [key, value] : fields) {
    auto it = group.find(key);
    // An absent key and an explicit null both leave the field as it was, which is unset for the
    // freshly made groups passed in here.
    if (it != group.end() && !it->is_null()) *value = tavi::stringValue(*it);
  }
}

// The group's object, or nullptr when the key is absent or holds no object.
const json* groupOf(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

std::string ZCUserData::encode() const {
  json out = json::object();
  if (personalInfo) {
    // Works on a copy because Field holds pointers to non-const optionals, while encode() is const
    // and its own members cannot supply them.
    auto p = *personalInfo;
    out["personalInfo"] = writeGroup({{"realName", &p.realName}, {"sex", &p.sex}, {"birthday", &p.birthday},
                                      {"age", &p.age}, {"job", &p.job}, {"portraitUri", &p.portraitUri},
                                      {"comment", &p.comment}});
  }
  if (accountInfo) {
    auto a = *accountInfo;
    out["accountInfo"] = writeGroup({{"userName", &a.userName}, {"nickName", &a.nickName}, {"appUserId", &a.appUserId}});
  }
  if (contactInfo) {
    auto c = *contactInfo;
    out["contactInfo"] = writeGroup({{"tel", &c.tel}, {"email", &c.email}, {"address", &c.address}, {"qq", &c.qq},
                                     {"weiBo", &c.weiBo}, {"weiXin", &c.weiXin}});
  }
  if (clientInfo) {
    auto c = *clientInfo;
    out["clientInfo"] = writeGroup({{"network", &c.network}, {"carrier", &c.carrier},
                                    {"systemVersion", &c.systemVersion}, {"os", &c.os}, {"device", &c.device},
                                    {"mobilePhoneManufacturers", &c.mobilePhoneManufacturers}});
  }
  if (appVersion) out["appVersion"] = *appVersion;
  if (extra) out["extra"] = *extra;
  return tavi::jsonString(out);
}

ZCUserData ZCUserData::decodeWithJsonString(const std::optional<std::string>& text) {
  ZCUserData data;
  if (!text) return data;
  auto parsed = tavi::parseJson(*text);
  if (!parsed || !parsed->is_object()) return data;
  const json& object = *parsed;
  if (const json* g = groupOf(object, "personalInfo")) {
    // The group is set before its fields are read, so an empty object still counts as present and
    // encodes back to {}.
    auto& p = data.personalInfo.emplace();
    readGroup(*g, {{"realName", &p.realName}, {"sex", &p.sex}, {"birthday", &p.birthday}, {"age", &p.age},
                   {"job", &p.job}, {"portraitUri", &p.portraitUri}, {"comment", &p.comment}});
  }
  if (const json* g = groupOf(object, "accountInfo")) {
    auto& a = data.accountInfo.emplace();
    readGroup(*g, {{"userName", &a.userName}, {"nickName", &a.nickName}, {"appUserId", &a.appUserId}});
  }
  if (const json* g = groupOf(object, "contactInfo")) {
    auto& c = data.contactInfo.emplace();
    readGroup(*g, {{"tel", &c.tel}, {"email", &c.email}, {"address", &c.address}, {"qq", &c.qq}, {"weiBo", &c.weiBo},
                   {"weiXin", &c.weiXin}});
  }
  if (const json* g = groupOf(object, "clientInfo")) {
    auto& c = data.clientInfo.emplace();
    readGroup(*g, {{"network", &c.network}, {"carrier", &c.carrier}, {"systemVersion", &c.systemVersion},
                   {"os", &c.os}, {"device", &c.device}, {"mobilePhoneManufacturers", &c.mobilePhoneManufacturers}});
  }
  // These two sit at the top level beside the groups, so the whole object is read as if it were a
  // group.
  readGroup(object, {{"appVersion", &data.appVersion}, {"extra", &data.extra}});
  return data;
}

std::string ZCDetailUserInfo::jsonString() const {
  json out = json::object();
  // Building an object leaves the quoting of special characters in the name to the JSON writer.
  out["name"] = storedName().value_or("");
  return tavi::jsonString(out);
}
