/*
 * Turns the friend-accepted greeting into its JSON payload and back. Encoding writes the fields
 * that are set and then adds the sender through encodeUserInfo; decoding reads the same keys and
 * passes "user" to decodeUserInfo, so the key names in both methods must stay alike.
 */
#include "chat/screens/zu_app_messages.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"

namespace {

using Json = nlohmann::ordered_json;

// An unset field gets no key at all, while a set but empty text is still written as "".
void writeText(Json& payload, const char* key, const std::optional<std::string>& value) {
  if (value) payload[key] = *value;
}

// A text as it is, a number as its text (other clients send some fields as numbers); else none.
void readText(const Json& payload, const char* key, std::optional<std::string>& into) {
  const Json* value = tavi::jsonFind(payload, key);
  // A missing key, or a value such as null or an object, leaves `into` as it was.
  if (value && (value->is_string() || value->is_number())) into = tavi::stringValue(*value);
}

}  // namespace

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
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZUAcceptMessage::decodeWithData(const std::optional<std::string>& data) {
  auto payload = objectOrKeepRaw(data);
  if (!payload) return;
  readText(*payload, "friendId", friendId);
  readText(*payload, "friendName", friendName);
  readText(*payload, "friendAvatar", friendAvatar);
  readText(*payload, "message", message);
  if (const Json* user = tavi::jsonFind(*payload, "user")) decodeUserInfo(*user);
}
