// The chat views' profiles of users, groups and group members. The views know ids only; a profile
// they lack is asked of the application's provider (one of the three interfaces below) and the
// answer is kept here: in memory, and, while persistence is on, in a file of the signed-in user that
// the next start reads again, so a profile is asked for only when it is missing.
//
// Lookups: a kept profile answers at once, on the caller's thread, before the call returns. A
// missing one is asked of the provider once: callers asking while that request is under way wait
// for its answer; a request left unanswered for kRequestTimeout seconds (on the clock) is asked
// again by the next lookup, so a provider that lost a request (a server failure ends it silently)
// does not hide the profile for good. Answers reach the waiting callers on the thread the provider
// answers on; an answer of nothing is kept as nothing and reaches nobody.
//
// Every change posts kZCKitUserInfoUpdateNotification on the main queue, so views showing the id
// redraw. Thread-safe; providers and callers are called without the cache's lock held. The cache
// must outlive its providers' answers (the kit's own lives for the process).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/messages/zc_user_models.h"

// Posted on the main queue after a profile changed: user info {"userId"} for a user, {"groupId"}
// for a group, both for a group member, {} when a whole kind was forgotten.
inline constexpr char kZCKitUserInfoUpdateNotification[] = "ZCKitUserInfoUpdateNotification";

// The application's providers. Each is asked from the kit's own threads and may answer on any
// thread, at most once; a provider that cannot answer never calls the completion.
class ZCIMUserInfoDataSource {
 public:
  virtual ~ZCIMUserInfoDataSource() = default;
  virtual void getUserInfoWithUserId(const std::string& userId,
                                     std::function<void(std::shared_ptr<ZCUserInfo>)> completion) = 0;
};
class ZCIMGroupInfoDataSource {
 public:
  virtual ~ZCIMGroupInfoDataSource() = default;
  virtual void getGroupInfoWithGroupId(const std::string& groupId,
                                       std::function<void(std::shared_ptr<ZCGroup>)> completion) = 0;
};
class ZCIMGroupUserInfoDataSource {
 public:
  virtual ~ZCIMGroupUserInfoDataSource() = default;
  virtual void getUserInfoWithUserId(const std::string& userId, const std::string& groupId,
                                     std::function<void(std::shared_ptr<ZCUserInfo>)> completion) = 0;
};

class ZCIMInfoCache {
 public:
  using UserCompletion = std::function<void(std::shared_ptr<ZCUserInfo>)>;
  using GroupCompletion = std::function<void(std::shared_ptr<ZCGroup>)>;
  // Seconds after which an unanswered request is made again.
  static constexpr double kRequestTimeout = 30;

  ZCIMInfoCache() = default;
  ZCIMInfoCache(const ZCIMInfoCache&) = delete;
  ZCIMInfoCache& operator=(const ZCIMInfoCache&) = delete;

  void setUserInfoDataSource(std::shared_ptr<ZCIMUserInfoDataSource> provider);
  void setGroupInfoDataSource(std::shared_ptr<ZCIMGroupInfoDataSource> provider);
  void setGroupUserInfoDataSource(std::shared_ptr<ZCIMGroupUserInfoDataSource> provider);

  // Persistence on: open() reads the user's file and every change writes it. Off: memory only.
  void setPersistent(bool persistent);
  bool isPersistent() const;
  // The signed-in user's file (read now when persistence is on; what memory holds is replaced).
  void open(const std::string& path);
  // Sign-out: forgets every profile in memory (the file stays for the user's next start) and
  // every request under way.
  void close();

  // ---- Lookups (see above)
  void userInfo(const std::string& userId, UserCompletion completion);
  void groupInfo(const std::string& groupId, GroupCompletion completion);
  void groupUserInfo(const std::string& userId, const std::string& groupId, UserCompletion completion);

  // ---- What is kept, without asking anyone
  std::shared_ptr<ZCUserInfo> cachedUserInfo(const std::string& userId) const;
  std::shared_ptr<ZCGroup> cachedGroupInfo(const std::string& groupId) const;
  std::shared_ptr<ZCUserInfo> cachedGroupUserInfo(const std::string& userId, const std::string& groupId) const;

  // ---- Changes by the application (a profile it knows newer than the kit's); nothing forgets.
  void refreshUserInfo(std::shared_ptr<ZCUserInfo> user, const std::string& userId);
  void refreshGroupInfo(std::shared_ptr<ZCGroup> group, const std::string& groupId);
  void refreshGroupUserInfo(std::shared_ptr<ZCUserInfo> user, const std::string& userId, const std::string& groupId);
  void clearUserInfo();
  void clearGroupInfo();
  // Forgets the members of one group (their names there are asked again), or of every group.
  void clearGroupUserInfo(const std::string& groupId);
  void clearAllGroupUserInfo();

  // Requests made of the providers so far (tests).
  size_t providerRequests() const;

 private:
  template <class Profile>
  struct Pending {
    double askedAt = 0;
    std::vector<std::function<void(std::shared_ptr<Profile>)>> waiting;
  };
  template <class Profile, class Ask>
  void lookUp(std::map<std::string, std::shared_ptr<Profile>>& kept, std::map<std::string, Pending<Profile>>& pending,
              const std::string& key, std::function<void(std::shared_ptr<Profile>)> completion, Ask ask);
  template <class Profile>
  void answered(std::map<std::string, std::shared_ptr<Profile>>& kept, std::map<std::string, Pending<Profile>>& pending,
                const std::string& key, uint64_t generation, std::shared_ptr<Profile> profile);
  // Writes the file (lock held by the caller) and posts the change.
  void changedLocked(const std::string& userId, const std::string& groupId);
  void saveLocked() const;
  void loadLocked();

  mutable std::mutex mutex_;
  std::shared_ptr<ZCIMUserInfoDataSource> userProvider_;
  std::shared_ptr<ZCIMGroupInfoDataSource> groupProvider_;
  std::shared_ptr<ZCIMGroupUserInfoDataSource> groupUserProvider_;
  bool persistent_ = false;
  std::string path_;
  // Bumped by close(): answers to requests of an earlier sign-in are dropped.
  uint64_t generation_ = 0;
  std::map<std::string, std::shared_ptr<ZCUserInfo>> users_;
  std::map<std::string, std::shared_ptr<ZCGroup>> groups_;
  std::map<std::string, std::shared_ptr<ZCUserInfo>> groupUsers_;  // by group id, "\n", user id
  std::map<std::string, Pending<ZCUserInfo>> pendingUsers_;
  std::map<std::string, Pending<ZCGroup>> pendingGroups_;
  std::map<std::string, Pending<ZCUserInfo>> pendingGroupUsers_;
  size_t providerRequests_ = 0;
};
