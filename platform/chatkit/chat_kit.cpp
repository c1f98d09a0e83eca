/*
 * Holds the current user and cached records in memory for the whole process; logout empties both
 * and adds to a count that outlasts it.
 */
#include "platform/chatkit/chat_kit.h"

namespace tavi {

ChatKit& ChatKit::shared() {
  static ChatKit kit;
  return kit;
}

void ChatKit::logout() {
  ++logouts_;
  current_.reset();
  cache_.clear();
}

void ChatKit::refreshUserInfoCache(const ChatKitUserInfo& info, const std::string& userId) { cache_[userId] = info; }

std::optional<ChatKitUserInfo> ChatKit::cachedUserInfo(const std::string& userId) const {
  auto it = cache_.find(userId);
  if (it == cache_.end()) return std::nullopt;
  // A copy, so it outlives a later logout.
  return it->second;
}

// Unlike logout, zeroes the count, which the shared instance would carry into the next test.
void ChatKit::resetForTesting() {
  cache_.clear();
  current_.reset();
  logouts_ = 0;
}

}  // namespace tavi
