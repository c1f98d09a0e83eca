/*
 * Writes and reads the JSON shared by the location sharing contents. Four of them pass no location
 * and so deal with "extra" and "user" only; the status content passes its own and adds the
 * coordinates. Sending goes from the fields through encodeWith to compact text, and receiving goes
 * through decodeInto, which fills the fields of the content it is given. Both helpers work on
 * references to the caller's members and keep no state.
 */
#include "chat/messages/zc_location_sharing_messages.h"

#include <nlohmann/json.hpp>

#include "chat/messages/zc_user_models.h"
#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

ZC_DEFINE_CONTENT_CLASS(ZCRealTimeLocationStartMessage, "ZC:RLStart", kZCPersistentStoredCounted)
ZC_DEFINE_CONTENT_CLASS(ZCRealTimeLocationJoinMessage, "ZC:RLJoin", kZCPersistentStatus)
ZC_DEFINE_CONTENT_CLASS(ZCRealTimeLocationQuitMessage, "ZC:RLQuit", kZCPersistentNone)
ZC_DEFINE_CONTENT_CLASS(ZCRealTimeLocationStatusMessage, "ZC:RL", kZCPersistentStatus)
ZC_DEFINE_CONTENT_CLASS(ZCRealTimeLocationEndMessage, "ZC:RLEnd", kZCPersistentStoredCounted)

const char* ZCRealTimeLocationStartMessage::digest() { return "开始位置共享"; }
// A null digest makes respondsToConversationDigest() false and conversationDigest() empty, so a
// join offers no digest text.
const char* ZCRealTimeLocationJoinMessage::digest() { return nullptr; }
const char* ZCRealTimeLocationQuitMessage::digest() { return "退出位置共享"; }
const char* ZCRealTimeLocationEndMessage::digest() { return "位置共享已结束"; }

std::optional<std::string> ZCRealTimeLocationContent::encodeWith(ZCMessageContent& content,
                                                                 const std::optional<std::string>& extra,
                                                                 const tavi::CLLocation* location) {
  // Starting from an object keeps the payload at {} when nothing is set; a default json value
  // would be written as null.
  json payload = json::object();
  if (location) {
    payload["latitude"] = location->coordinate.latitude;
    payload["longitude"] = location->coordinate.longitude;
  }
  if (extra) payload["extra"] = *extra;
  if (const auto& user = content.senderUserInfo) {
    json object = json::object();
    object["name"] = user->name();
    // The portrait is written as "icon", whereas decodeInto also accepts "portrait".
    if (user->portraitUri) object["icon"] = *user->portraitUri;
    if (user->userId) object["id"] = *user->userId;
    payload["user"] = std::move(object);
  }
  return tavi::jsonString(payload);
}

// Missing or malformed data returns before any field is touched. After that, "extra" and "user"
// replace the old values only when they have the right type.
void ZCRealTimeLocationContent::decodeInto(ZCMessageContent& content, std::optional<std::string>& extra,
                                           const std::optional<std::string>& data,
                                           std::optional<tavi::CLLocation>* location) {
  if (!data) return;
  auto parsed = tavi::parseJson(*data);
  if (!parsed || !parsed->is_object()) return;
  const json& payload = *parsed;
  if (location) {
    // A missing or non-numeric coordinate counts as 0.0, so the location is set for any JSON
    // object: {} gives latitude 0 and longitude 0, not an empty optional.
    auto number = [&](const char* key) {
      auto it = payload.find(key);
      return it != payload.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    *location = tavi::CLLocation::withCoordinate(number("latitude"), number("longitude"));
  }
  if (auto it = payload.find("extra"); it != payload.end() && it->is_string()) extra = it->get<std::string>();
  if (auto it = payload.find("user"); it != payload.end() && it->is_object()) {
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto v = it->find(key);
      if (v == it->end() || !v->is_string()) return std::nullopt;
      return v->get<std::string>();
    };
    // "portrait" wins over "icon" when both are texts. Payloads written by encodeWith have just
    // "icon", so the fallback is what restores their portrait.
    auto portrait = text("portrait");
    content.senderUserInfo = std::make_shared<ZCUserInfo>(text("id"), text("name"), portrait ? portrait : text("icon"));
  }
}

std::shared_ptr<ZCRealTimeLocationStatusMessage> ZCRealTimeLocationStatusMessage::messageWithLocation(
    const tavi::CLLocation& location) {
  auto message = std::make_shared<ZCRealTimeLocationStatusMessage>();
  message->location = location;
  return message;
}

std::optional<std::string> ZCRealTimeLocationStatusMessage::encode() {
  // encodeWith leaves the coordinates out for a null pointer, so a default location stands in to
  // keep both keys present. The local copy outlives the call that points to it.
  tavi::CLLocation at = location.value_or(tavi::CLLocation());
  return encodeWith(*this, extra, &at);
}

void ZCRealTimeLocationStatusMessage::decodeWithData(const std::optional<std::string>& data) {
  decodeInto(*this, extra, data, &location);
}
