// The process's owner of real-time location sharing: the configuration (on or off, the conversation
// types that may share, the member limit of a discussion, the refresh period, the distance filter,
// the participant time-out), one session per conversation, the decision whether an application may
// have a session, and the receive hook that takes received location-sharing messages out of the
// client's receive path. ZCRealTimeLocationManager is the application's entry.
//
// Sessions are made only for conversations the user takes part in; a session that went back to idle
// with nobody taking part, no observer, no event waiting and nobody else holding it is dropped from
// the map the next time the map is used (nothing is sent or stored for that).
//
// Threads: the session map and the configuration sit behind one lock; any thread may call in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/client/zc_navi.h"
#include "chat/client/zc_real_time_location.h"

enum ZCLocationShareError : int64_t {
  ZCLocationShareErrorNotConfigured = 0,
  ZCLocationShareErrorConversationType = 1,
  ZCLocationShareErrorTooManyMembers = 2,
  ZCLocationShareErrorDiscussion = 3,
  // A member limit below 1: no session can be had.
  ZCLocationShareErrorInvalidArgument = 33003,
};

class ZCRealTimeLocationService : public ZCNaviObserver,
                                  public std::enable_shared_from_this<ZCRealTimeLocationService> {
 public:
  using Success = std::function<void(const std::shared_ptr<ZCRealTimeLocation>&)>;
  using Error = std::function<void(int64_t code)>;

  static ZCRealTimeLocationService& sharedService();
  // A service of its own, for tests: it talks to `client` and registers with no navigation lookup.
  static std::shared_ptr<ZCRealTimeLocationService> make(std::shared_ptr<const ZCLocationShareClient> client);

  void configure(bool configured, const std::vector<uint64_t>& conversationTypes, int64_t maxParticipants,
                 double refreshInterval, double distanceFilter);
  // The client's values: on, private and discussion, 5 members, 5.0 s, 50.0 m.
  void configureWithClientDefaults();
  // Takes received location-sharing messages out of the shared client's receive path.
  void initWithReceiveMessageListener();

  void getRealTimeLocation(uint64_t conversationType, const std::string& targetId, Success success, Error error);
  std::shared_ptr<ZCRealTimeLocation> getRealTimeLocation(uint64_t conversationType, const std::string& targetId);
  // The receive hook: true when the message is a location-sharing signal and so consumed.
  bool onReceived(const std::shared_ptr<ZCMessage>& message);
  void postReceivedMessage(const std::shared_ptr<ZCMessage>& message);
  void OnNaviDataRefresh(const std::shared_ptr<ZCNaviDataInfo>& info) override;

  // Drops the sessions that are idle and used by nobody.
  void removeIdleSessions();
  size_t sessionCount() const;
  bool configured() const;
  int64_t participantTimeroutSec() const;
  void setParticipantTimeroutSec(int64_t seconds);
  tavi::SerialQueue& workQueue() { return *workQueue_; }

  // The default membership check: a private conversation is the one with its sender; a discussion
  // is one whose stored member list names the own user (or, when none is stored, one the store
  // already holds).
  static bool isMemberOfConversation(const ZCMessage& message);

 private:
  explicit ZCRealTimeLocationService(std::shared_ptr<const ZCLocationShareClient> client);
  std::shared_ptr<ZCRealTimeLocation> sessionLocked(uint64_t type, const std::string& targetId);
  // Moves the dropped sessions to `dropped`, which the caller lets go once the lock is released.
  void removeIdleSessionsLocked(std::vector<std::shared_ptr<ZCRealTimeLocation>>& dropped);

  std::shared_ptr<const ZCLocationShareClient> client_;
  std::shared_ptr<tavi::SerialQueue> workQueue_;
  mutable std::mutex mutex_;
  bool configured_ = false;
  std::vector<uint64_t> allowedConversationTypes_;
  int64_t maxParticipantsCount_ = 0;
  double timeInterval_ = 0;
  double distanceFilter_ = 0;
  int64_t participantTimeroutSec_ = 15;
  std::map<std::string, std::shared_ptr<ZCRealTimeLocation>> locationShareDictionary_;
};

class ZCRealTimeLocationManager {
 public:
  using Success = std::function<void(const std::shared_ptr<ZCRealTimeLocationProxy>&)>;
  static ZCRealTimeLocationManager& sharedManager();
  // Either callback may be absent.
  void getRealTimeLocationProxy(uint64_t conversationType, const std::string& targetId, Success success,
                                ZCRealTimeLocationService::Error error);
};
