// The chat messages the friends screens send about friendships: the "add_friend" command, the
// "delete_friend" command and friend cards. They go through the chat manager; a test puts a
// recorder in its place to see what a screen sent (nullptr puts the chat manager back). Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zufriends {

struct FriendChatMessage {
  std::string objectName;  // "add_friend", "delete_friend" or "card"
  std::string targetId;    // the receiving user
  std::optional<nlohmann::ordered_json> data;  // a card's record
};

// The command "add_friend" without data to the user.
void sendAddFriendCommand(const std::string& userId);
// The command "delete_friend" to the user (the chat server names its sender).
void sendDeleteFriendCommand(const std::string& userId);
// The friend card to each user, in order.
void sendFriendCard(const std::vector<std::string>& userIds, const nlohmann::ordered_json& card);

void setFriendChatRecorder(std::function<void(const FriendChatMessage&)> recorder);

}  // namespace zufriends
