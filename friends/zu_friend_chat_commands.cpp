/*
 * Each send first looks at one process-wide recorder slot: when it holds a function, the message
 * goes there and the chat manager is not called. The slot is shared by the three senders and stays
 * set until it is replaced.
 */
#include "friends/zu_friend_chat_commands.h"

#include "chat/app/zephyun_manager.h"

namespace zufriends {

namespace {

std::function<void(const FriendChatMessage&)>& recorder() {
  static std::function<void(const FriendChatMessage&)> kept;
  return kept;
}

}  // namespace

void sendAddFriendCommand(const std::string& userId) {
  if (recorder()) return recorder()({"add_friend", userId, std::nullopt});
  ZephYunManager::shareZYManager().sendAddFriendCommandMessageToUserId(userId, nullptr);
}

void sendDeleteFriendCommand(const std::string& userId) {
  if (recorder()) return recorder()({"delete_friend", userId, std::nullopt});
  ZephYunManager::shareZYManager().sendDeleteFriendCommandMessageToUser(userId);
}

void sendFriendCard(const std::vector<std::string>& userIds, const nlohmann::ordered_json& card) {
  if (recorder()) {
    // One message per user here, while the manager below gets the whole list in one call.
    for (const auto& id : userIds) recorder()({"card", id, card});
    return;
  }
  ZephYunManager::shareZYManager().sendFriendCardToUsers(std::vector<ZUChatUser>(userIds.begin(), userIds.end()), card);
}

void setFriendChatRecorder(std::function<void(const FriendChatMessage&)> sender) { recorder() = std::move(sender); }

}  // namespace zufriends
