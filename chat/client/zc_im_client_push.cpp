// ZCIMClient: the chat block of push payloads and the usage events handed to the statistics reporter.
#include <nlohmann/json.hpp>

#include "chat/client/zc_im_client.h"
#include "platform/services/usage_statistics.h"

using json = nlohmann::ordered_json;

namespace {

// Finds the chat service's own block inside push payloads and passes push openings and usage
// events to the shared statistics reporter. Launch options are split by key into a local and a
// remote notification, whose payloads pass the same block check before an opening is recorded or
// the extra data is returned. Payloads that fail the check are ignored. The general event,
// location and user-detail calls go straight to the reporter.
constexpr const char* kRemoteKey = "UIApplicationLaunchOptionsRemoteNotificationKey";
constexpr const char* kLocalKey = "UIApplicationLaunchOptionsLocalNotificationKey";

// The "zc" block of a payload when it is one of the chat service's own pushes.
const json* chatBlock(const json* payload) {
  // Accepts null so that callers can pass the result of member() without checking it. The returned
  // pointer refers into the payload and is valid only as long as that is.
  if (!payload || !payload->is_object()) return nullptr;
  auto block = payload->find("zc");
  if (block == payload->end() || !block->is_object()) return nullptr;
  auto kind = block->find("cType");
  if (kind == block->end() || !kind->is_string()) return nullptr;
  const auto& text = kind->get_ref<const std::string&>();
  return text == "SYS" || text == "PH" ? &*block : nullptr;
}

// Returns nullptr for a missing key or a non-object; a key holding JSON null still gives a
// non-null pointer.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

void recordOpened(const json* payload) {
  const json* block = chatBlock(payload);
  if (!block) return;
  const json* id = member(*block, "id");
  // A string id is taken raw, because dump() would add quotes. Other values are dumped, so 42
  // becomes "42"; a missing or null id gives an empty text, and the opening is still recorded.
  std::string text = id && id->is_string() ? id->get<std::string>() : (id && !id->is_null() ? id->dump() : "");
  tavi::UsageStatisticsReporter::sharedReporter().recordPushOpen(text);
}

}  // namespace

std::optional<json> ZCIMClient::getPushExtraFromLaunchOptions(const json& options) {
  return getPushExtraFromRemoteNotification(member(options, kRemoteKey));
}

std::optional<json> ZCIMClient::getPushExtraFromRemoteNotification(const json* payload) {
  const json* block = chatBlock(payload);
  if (!block) return std::nullopt;
  const json* ext = member(*block, "ext");
  if (!ext || !ext->is_object()) return std::nullopt;
  // Returned as a copy, so the result outlives the payload.
  return *ext;
}

// The two keys are handled independently, so options that hold both record both, the local one
// first.
void ZCIMClient::recordLaunchOptionsEvent(const json& options) {
  if (const json* local = member(options, kLocalKey)) recordLocalNotificationEvent(*local);
  if (const json* remote = member(options, kRemoteKey)) recordRemoteNotificationEvent(*remote);
}

void ZCIMClient::recordLocalNotificationEvent(const json& notification) {
  // A local notification carries its payload under userInfo, while a remote one is the payload
  // itself.
  recordOpened(member(notification, "userInfo"));
}

void ZCIMClient::recordRemoteNotificationEvent(const json& payload) { recordOpened(&payload); }

void ZCIMClient::recordEvent(const std::string& key, int32_t count) {
  // nullopt stands for no sum and nullptr for no segmentation, so a sum of 0 given by the caller
  // stays distinct from none.
  tavi::UsageStatisticsReporter::sharedReporter().recordEvent(key, count, std::nullopt, nullptr);
}

void ZCIMClient::recordEvent(const std::string& key, int32_t count, double sum) {
  tavi::UsageStatisticsReporter::sharedReporter().recordEvent(key, count, sum, nullptr);
}

void ZCIMClient::recordEvent(const std::string& key, const json& segmentation, int32_t count) {
  tavi::UsageStatisticsReporter::sharedReporter().recordEvent(key, count, std::nullopt, &segmentation);
}

void ZCIMClient::recordEvent(const std::string& key, const json& segmentation, int32_t count, double sum) {
  tavi::UsageStatisticsReporter::sharedReporter().recordEvent(key, count, sum, &segmentation);
}

void ZCIMClient::recordLocation(double latitude, double longitude) {
  tavi::UsageStatisticsReporter::sharedReporter().recordLocation(latitude, longitude);
}

void ZCIMClient::recordUserDetails(const json& details) {
  tavi::UsageStatisticsReporter::sharedReporter().recordUserDetails(details);
}
