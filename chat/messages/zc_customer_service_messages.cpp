/*
 * Turns outgoing customer-service messages into JSON text and fills incoming ones from it.
 * Encoders build an object through put, which leaves out unset fields. Decoders first pass the
 * data through parsed and stop if it is no JSON object, then read members with helpers that turn a
 * missing or mistyped value into 0, false or nothing instead of failing. The session id is held in
 * cid but is called "sid" in the JSON that the encoders write.
 */
#include "chat/messages/zc_customer_service_messages.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "chat/client/util/zc_logger.h"
#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

// The quoted text is the name the content is registered under. With kZCPersistentNone these
// contents do not ask to be stored.
ZC_DEFINE_CONTENT_CLASS(ZCCSHandShakeMessage, "ZC:CsHs", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCCSHandShakeResponseMessage, "ZC:CsHsR", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCCSChangeModeMessage, "ZC:CSCha", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCCSChangeModeResponseMessage, "ZC:CsChaR", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCCSSuspendMessage, "ZC:CsSp", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCCSTerminateMessage, "ZC:CsEnd", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCCSUpdateMessage, "ZC:CsUpdate", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCCSEvaluateMessage, "ZC:CsEva", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCCSPullEvaluateMessage, "ZC:CsPullEva", kZCPersistentNone)

namespace {

namespace zc_customer_service_messages {
using Field = std::pair<const char*, const std::optional<std::string>*>;
}  // namespace zc_customer_service_messages

// Writes only the fields that are set; an empty text counts as set and is written as "". Keys keep
// the order of the call because the JSON type is ordered. The fields are passed as pointers, so
// they need to live only for the call.
void put(json& object, std::initializer_list<zc_customer_service_messages::Field> fields) {
  for (const auto& [key, value] : fields) {
    if (*value) object[key] = **value;
  }
}

// Integer of / boolean of: a number or a numeric text; anything else 0.
int64_t integerOf(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number() || it->is_boolean()) return tavi::integerValue(*it);
  // Reads the leading digits and ignores the rest: "12abc" gives 12, and "true" gives 0.
  if (it->is_string()) return std::strtoll(it->get_ref<const std::string&>().c_str(), nullptr, 10);
  return 0;
}

// Follows integerOf, so 1, true and the text "1" are true, but the text "true" is false.
bool boolOf(const json& object, const char* key) { return integerOf(object, key) != 0; }

// Stricter than integerOf: a number is not turned into text, so {"sid": 5} yields nothing.
std::optional<std::string> textOf(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The member of that JSON type, or nothing (with a log line when it has another type).
const json* typed(const json& object, const char* key, bool array) {
  // A JSON null counts as missing and is not logged. The returned pointer points into `object`, so
  // it is valid only while that object lives unchanged.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  if (array ? it->is_array() : it->is_object()) return &*it;
  ZCLog(std::string("customer service: \"") + key + "\" of an unexpected type is ignored", 5);
  return nullptr;
}

// Absent data is passed over silently, whereas broken JSON or a value that is no object, such as
// an array, is logged.
[[nodiscard]] std::optional<json> parsed(const std::optional<std::string>& data, const char* className) {
  if (!data) return std::nullopt;
  auto value = tavi::parseJson(*data);
  if (!value || !value->is_object()) {
    ZCLog(std::string("ERROR: ") + className + " JSON is nil!!", 6);
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string ZCCustomerServiceInfo::encode() const {
  json out = json::object();
  json user = json::object();
  put(user, {{"userId", &userId}, {"nickName", &nickName}, {"loginName", &loginName}, {"name", &name},
             {"grade", &grade}, {"gender", &gender}, {"birthday", &birthday}, {"age", &age},
             {"profession", &profession}, {"portraitUrl", &portraitUrl}, {"province", &province}, {"city", &city},
             {"memo", &memo}});
  // Left out when no user field is set, while the other two sections are written even when empty:
  // an info with nothing set encodes as {"contactInfo":{},"requestInfo":{}}.
  if (!user.empty()) out["userInfo"] = std::move(user);
  json contact = json::object();
  put(contact, {{"mobileNo", &mobileNo}, {"email", &email}, {"address", &address}, {"QQ", &QQ},
                {"weibo", &weibo}, {"weixin", &weixin}});
  out["contactInfo"] = std::move(contact);
  json request = json::object();
  put(request, {{"page", &page}, {"referrer", &referrer}, {"enterUrl", &enterUrl}, {"skillId", &skillId}});
  // Placed between the two put calls so that the keys keep the order skillId, listUrl, define.
  if (listUrl) request["listUrl"] = *listUrl;
  put(request, {{"define", &define}});
  out["requestInfo"] = std::move(request);
  return tavi::jsonString(out);
}

std::optional<std::string> ZCCSHandShakeMessage::encode() { return info.encode(); }

std::optional<std::string> ZCCSChangeModeMessage::encode() {
  json out = json::object();
  put(out, {{"uid", &uid}, {"sid", &cid}, {"pid", &pid}, {"groupid", &groupid}});
  return tavi::jsonString(out);
}

std::optional<std::string> ZCCSSuspendMessage::encode() {
  json out = json::object();
  put(out, {{"uid", &uid}, {"sid", &cid}, {"pid", &pid}});
  return tavi::jsonString(out);
}

std::optional<std::string> ZCCSEvaluateMessage::encode() {
  json out = json::object();
  put(out, {{"uid", &uid}, {"sid", &cid}, {"pid", &pid}});
  out["source"] = source;
  // Written as "" when unset, unlike the ids above, which are then left out.
  out["suggest"] = suggest.value_or("");
  out["isresolve"] = isRobotResolved ? 1 : 0;
  // Sent as text, so 1 becomes "1", while isresolve goes out as a number.
  out["type"] = std::to_string(type);
  return tavi::jsonString(out);
}

void ZCCSHandShakeResponseMessage::decodeWithData(const std::optional<std::string>& data) {
  if (!data) return;
  // Set before parsing: any data, even unreadable, leaves an empty list, and only absent data
  // leaves the field untouched.
  groupList = std::vector<ZCCustomerServiceGroupItem>();
  auto payload = parsed(data, "ZCCSHandShakeResponseMessage");
  if (!payload) return;
  code = static_cast<int32_t>(integerOf(*payload, "status"));
  msg = textOf(*payload, "msg");
  // Status 0 ends the decoding with just the code and the message; the session fields keep the
  // values they had.
  if (code == 0) return;
  const json* info = typed(*payload, "data", false);
  if (!info) return;
  cid = textOf(*info, "sid");
  uid = textOf(*info, "uid");
  pid = textOf(*info, "pid");
  companyName = textOf(*info, "companyName");
  isBlack = boolOf(*info, "isblack");
  type = static_cast<int32_t>(integerOf(*info, "serviceType"));
  robotName = textOf(*info, "robotName");
  robotLogo = textOf(*info, "robotIcon");
  robotHelloWord = textOf(*info, "robotWelcome");
  requiredChangMode = boolOf(*info, "notAutoCha");
  robotSessionNoEva = boolOf(*info, "robotSessionNoEva");
  humanSessionNoEva = boolOf(*info, "humanSessionNoEva");
  if (const json* groups = typed(*info, "groups", true)) {
    for (const auto& group : *groups) {
      // A malformed entry is skipped and the rest of the list is kept.
      if (!group.is_object()) continue;
      groupList->push_back({textOf(group, "id"), textOf(group, "name"), boolOf(group, "online")});
    }
  }
  if (const json* items = typed(*info, "evaluateList", true)) {
    for (const auto& item : *items) {
      if (!item.is_object()) continue;
      humanEvaluationItems.push_back({textOf(item, "description"), static_cast<int32_t>(integerOf(item, "value"))});
    }
  }
}

void ZCCSChangeModeResponseMessage::decodeWithData(const std::optional<std::string>& data) {
  auto payload = parsed(data, "ZCCSChangeModeResponseMessage");
  if (!payload) return;
  // A non-zero code takes the result from data.status, or 0 when there is no data object. Code 0
  // gives result 2 and the server's message: {"code":0,"msg":"busy"} ends as 2 and "busy".
  if (boolOf(*payload, "code")) {
    const json* info = typed(*payload, "data", false);
    result = info ? static_cast<int32_t>(integerOf(*info, "status")) : 0;
  } else {
    result = 2;
    errMsg = textOf(*payload, "msg");
  }
}

void ZCCSTerminateMessage::decodeWithData(const std::optional<std::string>& data) {
  auto payload = parsed(data, "ZCCSTerminateMessage");
  if (!payload) return;
  code = static_cast<int32_t>(integerOf(*payload, "code"));
  msg = textOf(*payload, "msg");
  // "sid" is read only when there is no "cid" key; the key's presence decides, not its value.
  cid = payload->contains("cid") ? textOf(*payload, "cid") : textOf(*payload, "sid");
}

void ZCCSUpdateMessage::decodeWithData(const std::optional<std::string>& data) {
  auto payload = parsed(data, "ZCCSUpdateMessage");
  if (!payload) return;
  cid = textOf(*payload, "sid");
  // A missing status reads as 0, the same as one sent as 0.
  serviceStatus = static_cast<int32_t>(integerOf(*payload, "serviceStatus"));
}

void ZCCSPullEvaluateMessage::decodeWithData(const std::optional<std::string>& data) {
  auto payload = parsed(data, "ZCCSPullEvaluateMessage");
  if (!payload) return;
  evaluateId = textOf(*payload, "msgId");
}
