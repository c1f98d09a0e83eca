/*
 * Sends information messages and inquiries to a list of users. Both functions look at one shared
 * sink first: if it is set, it gets the whole message and the chat manager is not called.
 */
#include "discover/zu_discover_chat.h"

#include "chat/app/zephyun_manager.h"
#include "platform/foundation/json.h"

namespace {
// Built on first use and empty until a test sets it; the returned reference lets the setter
// replace it.
std::function<void(const ZUDiscoverChatSend&)>& sink() {
  static std::function<void(const ZUDiscoverChatSend&)> s;
  return s;
}
std::vector<ZUChatUser> users(const std::vector<std::string>& ids) { return std::vector<ZUChatUser>(ids.begin(), ids.end()); }
}  // namespace

void ZUDiscoverSendInformation(const std::vector<std::string>& userIds, const nlohmann::ordered_json& info) {
  if (sink()) return sink()({"ZU:informationMessage", userIds, info});
  ZephYunManager::shareZYManager().sendInformationToUsers(users(userIds), info);
}

// The sink gets the JSON as it came, while the manager takes each field as separate text, so a
// renamed key must be changed here too.
void ZUDiscoverSendInquiry(const std::vector<std::string>& userIds, const nlohmann::ordered_json& q) {
  if (sink()) return sink()({"ZU:inquireMessage", userIds, q});
  auto text = [&](const char* key) { return tavi::stringValue(q, key); };
  ZephYunManager::shareZYManager().sendInquireMessageToUsers(users(userIds), text("title"), text("trackId"),
                                                             text("stockName"), text("stockCode"), text("stockType"),
                                                             text("content"), text("userId"), text("userName"),
                                                             text("portrait"));
}

void ZUDiscoverSetChatSinkForTesting(std::function<void(const ZUDiscoverChatSend&)> s) { sink() = std::move(s); }
