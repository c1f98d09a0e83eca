// Stand-in for the ready-made chat views' shared facade: what the account screens ask of it, the
// sign-out, the cache of user records the views draw names and portraits from, and the current
// user. Holds no connection of its own. Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tavi {

// A user as the chat views show it.
struct ChatKitUserInfo {
  std::string userId;
  std::string name;
  std::string portraitUri;
  bool operator==(const ChatKitUserInfo&) const = default;
};

class ChatKit {
 public:
  static ChatKit& shared();

  // Signs the views out: forgets the current user and every cached record.
  void logout();
  int logoutCount() const { return logouts_; }

  // Replaces the cached record of `userId`.
  void refreshUserInfoCache(const ChatKitUserInfo& info, const std::string& userId);
  std::optional<ChatKitUserInfo> cachedUserInfo(const std::string& userId) const;

  void setCurrentUserInfo(const ChatKitUserInfo& info) { current_ = info; }
  const std::optional<ChatKitUserInfo>& currentUserInfo() const { return current_; }

  void resetForTesting();

  ChatKit(const ChatKit&) = delete;
  ChatKit& operator=(const ChatKit&) = delete;

 private:
  ChatKit() = default;
  std::map<std::string, ChatKitUserInfo> cache_;
  std::optional<ChatKitUserInfo> current_;
  int logouts_ = 0;
};

}  // namespace tavi
