// Real-time location sharing in one private or discussion conversation: the session drives a state
// machine of five states (idle, end, on going, connected, incoming), sends the location-sharing
// contents through the chat client, keeps the participants and their last positions, runs the own
// location updates and a repeating refresh timer, and tells any number of observers.
//
// Threads: every input becomes an event handled one at a time on the session's own machine queue.
// Location manager and refresh timer live on the main run loop. Observer calls and changes of the
// observer list run on the service's shared work queue. getParticipants, getLocation and getStatus
// may be called from any thread (the participant and position tables sit behind a lock).
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/location.h"

class ZCMessage;
class ZCMessageContent;
class ZCDiscussion;
class ZCState;
class ZCStateMachine;
struct ZCContentClass;
class ZCRealTimeLocationService;
namespace tavi {
class SerialQueue;
class Timer;
}  // namespace tavi

enum ZCLocationShareStatus : int64_t {
  ZCLocationShareStatusIdle = 0,
  ZCLocationShareStatusIncoming = 1,
  ZCLocationShareStatusOutgoing = 2,
  ZCLocationShareStatusConnected = 3,
};

enum ZCLocationShareEvent : int64_t {
  ZCLocationShareEventStart = 0,
  ZCLocationShareEventJoin = 1,
  ZCLocationShareEventQuit = 2,
  ZCLocationShareEventStartReceived = 3,
  ZCLocationShareEventJoinReceived = 4,
  ZCLocationShareEventQuitReceived = 5,
  ZCLocationShareEventLocationReceived = 6,
  ZCLocationShareEventLocationUpdated = 7,
  ZCLocationShareEventStartFailed = 8,
  ZCLocationShareEventLeave = 9,
  ZCLocationShareEventRefreshTimer = 10,
  ZCLocationShareEventLocationFailed = 11,
  ZCLocationShareEventShutDown = 12,
};

// Every call is optional (empty by default); all arrive on the service's work queue.
class ZCRealTimeLocationObserver {
 public:
  virtual ~ZCRealTimeLocationObserver() = default;
  virtual void onRealTimeLocationStatusChange(int64_t /*status*/) {}
  virtual void onReceiveLocation(const tavi::CLLocation& /*location*/, const std::string& /*userId*/) {}
  virtual void onParticipantsJoin(const std::string& /*userId*/) {}
  virtual void onParticipantsQuit(const std::string& /*userId*/) {}
  virtual void onUpdateLocationFailed(const std::string& /*description*/) {}
  virtual void onStartRealTimeLocationFailed(int64_t /*messageId*/) {}
};

// What the application holds of a session.
class ZCRealTimeLocationProxy {
 public:
  virtual ~ZCRealTimeLocationProxy() = default;
  virtual void startRealTimeLocation() = 0;
  virtual void joinRealTimeLocation() = 0;
  virtual void quitRealTimeLocation() = 0;
  virtual void addRealTimeLocationObserver(const std::shared_ptr<ZCRealTimeLocationObserver>& observer) = 0;
  virtual void removeRealTimeLocationObserver(const std::shared_ptr<ZCRealTimeLocationObserver>& observer) = 0;
  virtual std::vector<std::string> getParticipants() const = 0;
  virtual int64_t getStatus() const = 0;
  virtual std::optional<tavi::CLLocation> getLocation(const std::string& userId) const = 0;
};

// What sessions and the service use of the chat client. shared() goes to the process's client;
// tests hand in their own.
struct ZCLocationShareClient {
  using SendSuccess = std::function<void(int64_t messageId)>;
  using SendError = std::function<void(int32_t code, int64_t messageId)>;

  std::function<std::optional<std::string>()> ownUserId;
  std::function<std::shared_ptr<ZCMessage>(uint64_t type, const std::string& targetId,
                                           const std::shared_ptr<ZCMessageContent>& content,
                                           const std::optional<std::string>& pushContent, SendSuccess success,
                                           SendError error)>
      send;
  std::function<std::shared_ptr<ZCMessage>(uint64_t type, const std::string& targetId, uint64_t sentStatus,
                                           const std::shared_ptr<ZCMessageContent>& content)>
      insertOutgoing;
  std::function<void(const std::vector<int64_t>& messageIds)> deleteMessages;
  // Hands a message to the application's receive delegate as if it had been received.
  std::function<void(const std::shared_ptr<ZCMessage>& message)> postReceived;
  std::function<void(const std::string& discussionId, std::function<void(const std::shared_ptr<ZCDiscussion>&)>,
                     std::function<void(int32_t)>)>
      getDiscussion;
  std::function<void(const ZCContentClass&)> registerMessageType;
  // Whether the own user takes part in the conversation a received message belongs to.
  std::function<bool(const ZCMessage& message)> isMember;

  static std::shared_ptr<const ZCLocationShareClient> shared();
};

class ZCRealTimeLocation : public ZCRealTimeLocationProxy,
                           public tavi::CLLocationManagerDelegate,
                           public std::enable_shared_from_this<ZCRealTimeLocation> {
 public:
  // A new session in "idleState" whose machine has been started.
  static std::shared_ptr<ZCRealTimeLocation> realTimeLocationWithtype(
      uint64_t conversationType, const std::string& targetId, std::shared_ptr<tavi::SerialQueue> workQueue,
      std::shared_ptr<const ZCLocationShareClient> client = nullptr);
  ~ZCRealTimeLocation() override;

  // ZCRealTimeLocationProxy
  void startRealTimeLocation() override;
  void joinRealTimeLocation() override;
  void quitRealTimeLocation() override;
  void addRealTimeLocationObserver(const std::shared_ptr<ZCRealTimeLocationObserver>& observer) override;
  void removeRealTimeLocationObserver(const std::shared_ptr<ZCRealTimeLocationObserver>& observer) override;
  std::vector<std::string> getParticipants() const override;
  int64_t getStatus() const override;
  std::optional<tavi::CLLocation> getLocation(const std::string& userId) const override;

  // A received "ZC:RL", "ZC:RLQuit", "ZC:RLStart" or "ZC:RLJoin"; anything else is ignored.
  void onReveiveLocationShareMessage(const std::shared_ptr<ZCMessage>& message);
  void shutDownRealTimeLocation(std::any object);

  // tavi::CLLocationManagerDelegate (main thread)
  void didUpdateLocations(tavi::CLLocationManager&, const std::vector<tavi::CLLocation>& locations) override;
  void didFailWithError(tavi::CLLocationManager&, int code) override;
  void didChangeAuthorizationStatus(tavi::CLLocationManager&, tavi::CLAuthorizationStatus status) override;

  uint64_t conversationType() const { return conversationType_; }
  const std::string& targetId() const { return targetId_; }
  double refreshTimeInterval() const { return refreshTimeInterval_; }
  void setRefreshTimeInterval(double seconds) { refreshTimeInterval_ = seconds; }
  // Below 5 reads (and becomes) 10.
  double distanceFilter();
  void setDistanceFilter(double metres) { distanceFilter_ = metres; }
  int64_t participantTimeroutSec() const { return participantTimeroutSec_; }
  void setParticipantTimeroutSec(int64_t seconds) { participantTimeroutSec_ = seconds; }
  void setLocationShareService(std::weak_ptr<ZCRealTimeLocationService> service) { service_ = std::move(service); }

  // For the service's removal of idle sessions: idle, nobody taking part, no observer, no event
  // waiting. Any thread.
  bool isDisposable() const;
  // The name of the machine's current state (tests and logs).
  std::string currentStateName() const;
  // The session's machine queue (tests drain it).
  tavi::SerialQueue& machineQueue();

 private:
  ZCRealTimeLocation() = default;
  void initStateMachine();
  void raise(int64_t event, std::any object = {});
  void switchTo(const std::shared_ptr<ZCState>& state);

  // The events of each state; `mine` is the own user id ("" before the client knows it).
  bool idleEvent(int64_t event, const std::any& object, const std::string& mine);
  bool onGoingEvent(int64_t event, const std::any& object, const std::string& mine);
  bool connectedEvent(int64_t event, const std::any& object, const std::string& mine);
  bool incomingEvent(int64_t event, const std::any& object, const std::string& mine);
  // What the two sharing states (onGoingState, connectedState) do alike: own positions, the
  // refresh period and failed positioning; anything else is logged as unhandled in `stateName`.
  bool sharingEvent(int64_t event, const std::any& object, const std::string& mine, const char* stateName);
  void ownPositionUpdated(const std::any& object, const std::string& mine, bool notify);
  void startFailed(const std::any& object);
  void logUnhandled(int64_t event, const std::string& stateName);

  std::string me() const;
  bool addParticipant(const std::string& userId, bool notify);
  void removeParticipant(const std::string& userId, bool notify);
  void removeLocation(const std::string& userId);
  void updateLocation(const tavi::CLLocation& location, const std::string& userId, bool notify);

  void sendStartMessage();
  void sendJoinMessage();
  void sendQuitMessage();
  std::shared_ptr<ZCMessage> sendLocationMessage();
  void insertFinishedMessage();
  void postReceived(const std::shared_ptr<ZCMessage>& message);
  void checkParticipantStatus();

  void startUpdateLoaction();
  void startTrackingLocation();
  void stopUpdateLocation();
  void startRefreshTimer();
  void stopRefreshTimer();

  void notifyLocationshareStatusChange(int64_t status);
  void notifyStartFailed(int64_t messageId);
  void notifyObservers(std::function<void(ZCRealTimeLocationObserver&)> call);

  uint64_t conversationType_ = 0;
  std::string targetId_;
  std::atomic<double> refreshTimeInterval_{0};
  std::atomic<double> distanceFilter_{0};
  std::atomic<int64_t> participantTimeroutSec_{15};
  std::weak_ptr<ZCRealTimeLocationService> service_;
  std::shared_ptr<const ZCLocationShareClient> client_;
  std::shared_ptr<tavi::SerialQueue> workQueue_;

  // Work queue only.
  std::vector<std::shared_ptr<ZCRealTimeLocationObserver>> delegateArray_;
  std::atomic<size_t> observerCount_{0};

  mutable std::mutex mutex_;
  std::map<std::string, tavi::CLLocation> currentLocations_;
  std::vector<std::string> currentParticipants_;
  std::string stateName_ = "idleState";

  // Main thread only.
  std::shared_ptr<tavi::CLLocationManager> locationManager_;
  std::shared_ptr<tavi::Timer> refreshTimer_;

  std::shared_ptr<ZCStateMachine> stateMachine_;
  std::shared_ptr<ZCState> idleState_, endState_, outGoingState_, connectedState_, incommingState_;
  std::atomic<int64_t> status_{ZCLocationShareStatusIdle};
  std::atomic<bool> idle_{true};
  std::atomic<int64_t> pendingEvents_{0};
};
