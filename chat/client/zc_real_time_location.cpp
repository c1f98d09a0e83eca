/*
 * Runs the live location sharing of one conversation as a state machine. Application calls,
 * received messages, own positions, timer ticks and failed starts all pass through raise, which
 * queues them on the machine's queue; there the handler of the current state updates the
 * participants, sends messages and picks the next state. The location manager and the refresh
 * timer live on the main run loop, while observers are kept and called on the work queue.
 * Participants, positions and the state name are shared between these threads under one mutex.
 * Queued blocks hold the session weakly, so waiting work does not keep it alive.
 */
#include "chat/client/zc_real_time_location.h"

#include <algorithm>

#include "chat/client/util/zc_logger.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_real_time_location_service.h"
#include "chat/messages/zc_location_sharing_messages.h"
#include "chat/messages/zc_message.h"
#include "chat/messages/zc_state_machine.h"
#include "chat/messages/zc_user_models.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"
#include "platform/foundation/timer.h"

namespace {

// The names must stay distinct: registerState refuses a repeated one, and its result is not looked
// at in initStateMachine.
constexpr const char* kIdle = "idleState";
constexpr const char* kEnd = "endState";
constexpr const char* kOnGoing = "onGoingState";
constexpr const char* kConnected = "connectedState";
constexpr const char* kIncoming = "incommingState";

namespace zc_real_time_location {
std::shared_ptr<ZCMessage> messageOf(const std::any& object) {
  // The pointer form of any_cast gives null instead of throwing, so an event that carries a
  // position, an id, a text or nothing simply yields no message.
  if (const auto* message = std::any_cast<std::shared_ptr<ZCMessage>>(&object)) return *message;
  return nullptr;
}
}  // namespace zc_real_time_location

template <typename T>
bool isExactly(const std::shared_ptr<ZCMessage>& message) {
  // The class objects are compared by address, so contentClass() must refer to the same object on
  // each call. The static_casts to a content type rely on this test having matched.
  return message && message->content && &message->content->messageClass() == &T::contentClass();
}

// idleEvent calls this for start and join messages too; they are not status messages and so yield
// no position.
std::optional<tavi::CLLocation> positionOf(const std::shared_ptr<ZCMessage>& message) {
  if (!isExactly<ZCRealTimeLocationStatusMessage>(message)) return std::nullopt;
  return static_cast<ZCRealTimeLocationStatusMessage&>(*message->content).location;
}

// Start, join, quit and own positions need the own user id; before the client knows it they are
// dropped.
bool needsMe(int64_t event) {
  return event == ZCLocationShareEventStart || event == ZCLocationShareEventJoin || event == ZCLocationShareEventQuit;
}

}  // namespace

// ---- The client the sessions and the service use ----

std::shared_ptr<const ZCLocationShareClient> ZCLocationShareClient::shared() {
  // Built once, on first use, and shared by the sessions that were given no client of their own.
  // Its callbacks fetch the ZCIMClient when they are called; no reference to it is stored.
  static const auto client = [] {
    auto c = std::make_shared<ZCLocationShareClient>();
    c->ownUserId = []() -> std::optional<std::string> {
      auto info = ZCIMClient::sharedZCIMClient().currentUserInfo();
      // An empty id is treated like a missing user, which leaves callers a single case to test.
      if (!info || !info->userId || info->userId->empty()) return std::nullopt;
      return info->userId;
    };
    c->send = [](uint64_t type, const std::string& target, const std::shared_ptr<ZCMessageContent>& content,
                 const std::optional<std::string>& push, SendSuccess success, SendError error) {
      return ZCIMClient::sharedZCIMClient().sendMessage(type, target, content, push, std::nullopt, std::move(success),
                                                        std::move(error));
    };
    c->insertOutgoing = [](uint64_t type, const std::string& target, uint64_t status,
                           const std::shared_ptr<ZCMessageContent>& content) {
      return ZCIMClient::sharedZCIMClient().insertOutgoingMessage(type, target, status, content);
    };
    c->deleteMessages = [](const std::vector<int64_t>& ids) {
      // A failed delete is only logged; the handler that asked for it goes on with its state
      // change.
      if (!ZCIMClient::sharedZCIMClient().deleteMessages(ids)) ZCLog("location signal not deleted from the store", 5);
    };
    c->postReceived = [](const std::shared_ptr<ZCMessage>& message) {
      ZCIMClient::sharedZCIMClient().postReceivedMessage(message);
    };
    c->getDiscussion = [](const std::string& id, std::function<void(const std::shared_ptr<ZCDiscussion>&)> success,
                          std::function<void(int32_t)> error) {
      ZCIMClient::sharedZCIMClient().getDiscussion(id, std::move(success), std::move(error));
    };
    c->registerMessageType = [](const ZCContentClass& contentClass) {
      ZCIMClient::sharedZCIMClient().registerMessageType(contentClass);
    };
    c->isMember = ZCRealTimeLocationService::isMemberOfConversation;
    return c;
  }();
  return client;
}

// ---- Creation ----

std::shared_ptr<ZCRealTimeLocation> ZCRealTimeLocation::realTimeLocationWithtype(
    uint64_t conversationType, const std::string& targetId, std::shared_ptr<tavi::SerialQueue> workQueue,
    std::shared_ptr<const ZCLocationShareClient> client) {
  std::shared_ptr<ZCRealTimeLocation> session(new ZCRealTimeLocation());
  session->conversationType_ = conversationType;
  session->targetId_ = targetId;
  session->workQueue_ = std::move(workQueue);
  // A client passed in must fill send, insertOutgoing and deleteMessages, because the session
  // calls them without a check. ownUserId and postReceived may be left empty.
  session->client_ = client ? std::move(client) : ZCLocationShareClient::shared();
  // This cannot move into the constructor: it takes weak_from_this(), which is empty until a
  // shared_ptr owns the session.
  session->initStateMachine();
  return session;
}

ZCRealTimeLocation::~ZCRealTimeLocation() {
  // The manager and the timer belong to the main run loop; they are stopped there.
  auto manager = std::move(locationManager_);
  // During destruction the weak pointer can no longer be locked, so stopUpdateLocation and
  // stopRefreshTimer would do nothing. Both objects are moved into the block below instead, which
  // keeps them alive until the main run loop has stopped them.
  auto timer = std::move(refreshTimer_);
  if (manager || timer) {
    tavi::dispatchMain([manager, timer] {
      if (manager) manager->stopUpdatingLocation();
      if (timer) timer->invalidate();
    });
  }
}

// The session owns the machine and the machine owns these handlers, so they capture the session
// weakly. A shared pointer here would close a cycle and neither would be freed.
void ZCRealTimeLocation::initStateMachine() {
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  auto enter = [weak](auto body) {
    return [weak, body](ZCStateMachine&) {
      auto self = weak.lock();
      return self ? body(*self) : true;
    };
  };
  auto events = [weak](bool (ZCRealTimeLocation::*handler)(int64_t, const std::any&, const std::string&)) {
    return [weak, handler](ZCStateMachine&, int64_t event, const std::any& object, const std::any&) {
      auto self = weak.lock();
      if (!self) return true;
      std::string mine = self->me();
      // Only start, join and quit are stopped here. The other events go on with an empty id, so
      // the handlers must cope with mine being empty.
      if (needsMe(event) && mine.empty()) {
        ZCLog(tavi::format("no current user, event %d ignored", static_cast<int>(event)), 5);
        return true;
      }
      return ((*self).*handler)(event, object, mine);
    };
  };
  auto handled = [](ZCStateMachine&) { return true; };
  auto declines = [](ZCStateMachine&) { return false; };

  idleState_ = ZCState::stateWithName(
      kIdle,
      enter([](ZCRealTimeLocation& s) {
        ZCLog("enter idleState", 2);
        s.status_ = ZCLocationShareStatusIdle;
        s.notifyLocationshareStatusChange(ZCLocationShareStatusIdle);
        return true;
      }),
      events(&ZCRealTimeLocation::idleEvent),
      [](ZCStateMachine&) {
        ZCLog("leave idleState", 2);
        return true;
      });
  // Closes a round: the finished message is stored and posted, then the location manager and the
  // timer are dropped. The state declines each event with false.
  endState_ = ZCState::stateWithName(
      kEnd,
      enter([](ZCRealTimeLocation& s) {
        ZCLog("enter endState", 2);
        s.insertFinishedMessage();
        s.stopUpdateLocation();
        s.stopRefreshTimer();
        return false;
      }),
      [](ZCStateMachine&, int64_t, const std::any&, const std::any&) { return false; }, declines);
  // The own user shares and nobody else has answered yet. Entering only starts the sources; the
  // own position goes out with the timer ticks.
  outGoingState_ = ZCState::stateWithName(
      kOnGoing,
      enter([](ZCRealTimeLocation& s) {
        s.startUpdateLoaction();
        s.startRefreshTimer();
        s.status_ = ZCLocationShareStatusOutgoing;
        s.notifyLocationshareStatusChange(ZCLocationShareStatusOutgoing);
        return true;
      }),
      events(&ZCRealTimeLocation::onGoingEvent), handled);
  // Another user shares too. Coming from the outgoing state, the manager and the timer may already
  // exist, and the two start calls then leave them alone. The own position is sent at once,
  // provided one is known.
  connectedState_ = ZCState::stateWithName(
      kConnected,
      enter([](ZCRealTimeLocation& s) {
        s.startUpdateLoaction();
        s.startRefreshTimer();
        s.status_ = ZCLocationShareStatusConnected;
        s.notifyLocationshareStatusChange(ZCLocationShareStatusConnected);
        s.sendLocationMessage();
        return true;
      }),
      events(&ZCRealTimeLocation::connectedEvent), handled);
  // Others share but the own user does not. Own tracking stops, while the timer has to keep
  // running, since its ticks find the participants who have gone silent.
  incommingState_ = ZCState::stateWithName(
      kIncoming,
      enter([](ZCRealTimeLocation& s) {
        s.stopUpdateLocation();
        s.startRefreshTimer();
        s.status_ = ZCLocationShareStatusIncoming;
        s.notifyLocationshareStatusChange(ZCLocationShareStatusIncoming);
        return true;
      }),
      events(&ZCRealTimeLocation::incomingEvent),
      [](ZCStateMachine&) {
        ZCLog("leave incomming state", 2);
        return true;
      });

  // The end state has no event cases of its own; those that open a new round are in idleEvent, the
  // handler of its parent.
  idleState_->addSubState(endState_);
  stateMachine_ = ZCStateMachine::initWithObject(std::weak_ptr<void>(), "zc_location_share_name");
  for (const auto& state : {idleState_, endState_, incommingState_, outGoingState_, connectedState_}) {
    (void)stateMachine_->registerState(state);  // five distinct names: none is refused
  }
  stateMachine_->start();
}

// ---- The application's interface ----

void ZCRealTimeLocation::startRealTimeLocation() { raise(ZCLocationShareEventStart); }
// What a start or a join does is decided when the event is handled, not here: in idle both send a
// start message, in incoming both send a join message.
void ZCRealTimeLocation::joinRealTimeLocation() { raise(ZCLocationShareEventJoin); }
void ZCRealTimeLocation::quitRealTimeLocation() { raise(ZCLocationShareEventQuit); }

void ZCRealTimeLocation::addRealTimeLocationObserver(const std::shared_ptr<ZCRealTimeLocationObserver>& observer) {
  if (!observer) return;
  ++observerCount_;  // counted at once, so the session is not taken for an idle one meanwhile
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  workQueue_->async([weak, observer] {
    auto self = weak.lock();
    if (!self) return;
    // Erasing first keeps one entry per observer. With one observer registered, adding it again
    // raises the count to 2 until this block runs, which then sets it back to 1.
    std::erase(self->delegateArray_, observer);
    self->delegateArray_.push_back(observer);
    self->observerCount_ = self->delegateArray_.size();
  });
}

void ZCRealTimeLocation::removeRealTimeLocationObserver(
    const std::shared_ptr<ZCRealTimeLocationObserver>& observer) {
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  workQueue_->async([weak, observer] {
    auto self = weak.lock();
    if (!self) return;
    std::erase(self->delegateArray_, observer);
    // The count drops only when this block runs. Until then isDisposable still answers false, and
    // notifications queued earlier still reach the observer.
    self->observerCount_ = self->delegateArray_.size();
  });
}

// Returns a copy in joining order, taken under the lock because the machine queue may change the
// list meanwhile.
std::vector<std::string> ZCRealTimeLocation::getParticipants() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return currentParticipants_;
}

int64_t ZCRealTimeLocation::getStatus() const { return status_; }

std::optional<tavi::CLLocation> ZCRealTimeLocation::getLocation(const std::string& userId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = currentLocations_.find(userId);
  if (found == currentLocations_.end()) return std::nullopt;
  return found->second;
}

double ZCRealTimeLocation::distanceFilter() {
  // A value below 5 is replaced for good, not just for this call: 4 becomes 10, while 5 stays 5.
  if (distanceFilter_ < 5) distanceFilter_ = 10;
  return distanceFilter_;
}

bool ZCRealTimeLocation::isDisposable() const {
  // pendingEvents_ covers the time between raise and its handling: a start that is still queued
  // has not changed idle_ yet, but the session must not be dropped.
  if (!idle_ || pendingEvents_ > 0 || observerCount_ > 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return currentParticipants_.empty();
}

std::string ZCRealTimeLocation::currentStateName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // This is the copy kept by switchTo, so callers on other threads need not go through the machine
  // queue.
  return stateName_;
}

tavi::SerialQueue& ZCRealTimeLocation::machineQueue() { return stateMachine_->workQueue(); }

void ZCRealTimeLocation::onReveiveLocationShareMessage(const std::shared_ptr<ZCMessage>& message) {
  if (isExactly<ZCRealTimeLocationStatusMessage>(message)) {
    auto& content = static_cast<ZCRealTimeLocationStatusMessage&>(*message->content);
    // The time-out of a participant runs from the arrival of its last position.
    tavi::CLLocation received;
    // Of the sender's data only the coordinate is kept; altitude, accuracies and time are
    // replaced. The message content itself is changed, and that must happen before raise, because
    // the handlers read the position back through positionOf.
    received.coordinate = content.location ? content.location->coordinate : tavi::CLLocationCoordinate2D{};
    received.altitude = 0;
    received.horizontalAccuracy = 0;
    received.verticalAccuracy = 0;
    received.timestamp = tavi::Clock::current().now();
    content.location = received;
    raise(ZCLocationShareEventLocationReceived, message);
  } else if (isExactly<ZCRealTimeLocationQuitMessage>(message)) {
    raise(ZCLocationShareEventQuitReceived, message);
  } else if (isExactly<ZCRealTimeLocationStartMessage>(message)) {
    raise(ZCLocationShareEventStartReceived, message);
  } else if (isExactly<ZCRealTimeLocationJoinMessage>(message)) {
    raise(ZCLocationShareEventJoinReceived, message);
  }
}

void ZCRealTimeLocation::shutDownRealTimeLocation(std::any object) {
  raise(ZCLocationShareEventShutDown, std::move(object));
}

// ---- Location manager delegate (main thread) ----

void ZCRealTimeLocation::didUpdateLocations(tavi::CLLocationManager&, const std::vector<tavi::CLLocation>& locations) {
  if (locations.empty()) return;
  // Positions arrive oldest first, so the last one is the newest; the others are skipped.
  raise(ZCLocationShareEventLocationUpdated, locations.back());
}

void ZCRealTimeLocation::didFailWithError(tavi::CLLocationManager&, int code) {
  std::string description = tavi::format("location error %d", code);
  ZCLog(tavi::format("get user location error: %@", description), 5);
  // The text has to travel as a std::string, because sharingEvent looks for exactly that type and
  // ignores another one.
  raise(ZCLocationShareEventLocationFailed, description);
}

// The answer to the permission request comes back through this same method, which then starts the
// tracking. If permission is refused, nothing is started and the session keeps its state.
void ZCRealTimeLocation::didChangeAuthorizationStatus(tavi::CLLocationManager& manager,
                                                      tavi::CLAuthorizationStatus status) {
  switch (status) {
    case tavi::CLAuthorizationStatus::NotDetermined:
      manager.requestWhenInUseAuthorization();
      break;
    case tavi::CLAuthorizationStatus::AuthorizedWhenInUse:
      ZCLog("Got authorization, start tracking location", 2);
      startTrackingLocation();
      break;
    case tavi::CLAuthorizationStatus::AuthorizedAlways:
      startTrackingLocation();
      break;
    default:
      break;
  }
}

// ---- Events (machine queue) ----

void ZCRealTimeLocation::raise(int64_t event, std::any object) {
  // Counted before the block is queued and taken back only after the event has been handled, so
  // isDisposable never misses a waiting event. If the session goes first, the counter goes with
  // it.
  ++pendingEvents_;
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  stateMachine_->workQueue().async([weak, event, object = std::move(object)] {
    auto self = weak.lock();
    if (!self) return;
    self->stateMachine_->handleEvent(event, object, {});
    --self->pendingEvents_;
  });
}

void ZCRealTimeLocation::switchTo(const std::shared_ptr<ZCState>& state) {
  {
    // The name and idle_ mirror the machine's state for readers on other threads. Change states
    // through this method only; calling the machine directly would leave both stale.
    std::lock_guard<std::mutex> lock(mutex_);
    stateName_ = state->name;
  }
  // The end state counts as idle here, so a finished session can be disposed of without returning
  // to idle first.
  idle_ = state == idleState_ || state == endState_;
  stateMachine_->switchTo(state);
}

void ZCRealTimeLocation::logUnhandled(int64_t event, const std::string& stateName) {
  ZCLog(tavi::format("unhandled event %d in state %@", static_cast<int>(event), stateName), 5);
}

// An empty string stands for no current user, whether the callback is unset or has no id to give.
std::string ZCRealTimeLocation::me() const { return client_->ownUserId ? client_->ownUserId().value_or("") : ""; }

// Nobody shares yet. A start, a join or a position from another user opens the round as incoming,
// so it also works when the start message was missed. A start or join by the own user opens it as
// outgoing.
bool ZCRealTimeLocation::idleEvent(int64_t event, const std::any& object, const std::string& mine) {
  auto message = zc_real_time_location::messageOf(object);
  switch (event) {
    case ZCLocationShareEventStart:
    case ZCLocationShareEventJoin:
      sendStartMessage();
      addParticipant(mine, true);
      switchTo(outGoingState_);
      return true;
    case ZCLocationShareEventStartReceived:
    case ZCLocationShareEventJoinReceived:
    case ZCLocationShareEventLocationReceived:
      if (!message) return true;
      if (event == ZCLocationShareEventStartReceived) postReceived(message);
      // The position is stored before the sender is announced, so an observer can already fetch it
      // with getLocation when onParticipantsJoin is called.
      if (auto position = positionOf(message)) updateLocation(*position, message->senderUserId, false);
      addParticipant(message->senderUserId, true);
      switchTo(incommingState_);
      return true;
    // Own positions and timer ticks that were queued before the session became idle can still
    // arrive. Each is answered by stopping its source again, which does nothing if the source is
    // already gone.
    case ZCLocationShareEventLocationUpdated:
      stopUpdateLocation();
      return true;
    case ZCLocationShareEventStartFailed:
      startFailed(object);
      return true;
    case ZCLocationShareEventRefreshTimer:
      stopRefreshTimer();
      return true;
    default:
      // The name is taken from the machine, so the log can tell the end state from idle; kIdle
      // serves only when there is no current state.
      logUnhandled(event, stateMachine_->currentState() ? stateMachine_->currentState()->name : kIdle);
      return false;
  }
}

// With nobody else in the round, quitting ends it. A start, a join or a position from another user
// is each proof of a second participant and leads to connected. Cases not listed here go to
// sharingEvent, which the connected state uses too.
bool ZCRealTimeLocation::onGoingEvent(int64_t event, const std::any& object, const std::string& mine) {
  auto message = zc_real_time_location::messageOf(object);
  switch (event) {
    case ZCLocationShareEventStart:
    case ZCLocationShareEventJoin:
      ZCLog("already started", 2);
      return true;
    case ZCLocationShareEventQuit:
      sendQuitMessage();
      removeParticipant(mine, true);
      switchTo(endState_);
      return true;
    case ZCLocationShareEventStartReceived:
      if (!message) return true;
      // Both sides have started. The own start message was already posted for this round, so the
      // second one is deleted from the store and its sender is simply counted as a participant.
      client_->deleteMessages({message->messageId});
      addParticipant(message->senderUserId, true);
      switchTo(connectedState_);
      return true;
    case ZCLocationShareEventJoinReceived:
      if (!message) return true;
      addParticipant(message->senderUserId, true);
      switchTo(connectedState_);
      return true;
    case ZCLocationShareEventLocationReceived:
      if (!message) return true;
      addParticipant(message->senderUserId, true);
      if (auto position = positionOf(message)) updateLocation(*position, message->senderUserId, true);
      switchTo(connectedState_);
      return true;
    case ZCLocationShareEventStartFailed:
      startFailed(object);
      switchTo(endState_);
      return true;
    case ZCLocationShareEventLeave:
      switchTo(endState_);
      return true;
    default:
      return sharingEvent(event, object, mine, kOnGoing);
  }
}

// Here the own user and others share, so leaving does not end the round: quit, leave and a failed
// start remove only the own user and fall back to incoming.
bool ZCRealTimeLocation::connectedEvent(int64_t event, const std::any& object, const std::string& mine) {
  auto message = zc_real_time_location::messageOf(object);
  switch (event) {
    case ZCLocationShareEventStart:
      ZCLog("already started", 2);
      return true;
    case ZCLocationShareEventQuit:
      sendQuitMessage();
      removeParticipant(mine, true);
      switchTo(incommingState_);
      return true;
    case ZCLocationShareEventStartReceived:
    case ZCLocationShareEventJoinReceived:
      if (!message) return true;
      if (event == ZCLocationShareEventStartReceived) client_->deleteMessages({message->messageId});
      addParticipant(message->senderUserId, true);
      sendLocationMessage();
      return true;
    case ZCLocationShareEventQuitReceived: {
      if (!message) return true;
      removeParticipant(message->senderUserId, true);
      removeLocation(message->senderUserId);
      auto left = getParticipants();
      // The round falls back to outgoing when only the own user is left. With participants me and
      // u2, a quit from u2 leaves just me and switches; with u3 also present, nothing changes.
      if (left.size() == 1 && left.front() == mine) switchTo(outGoingState_);
      return true;
    }
    case ZCLocationShareEventLocationReceived:
      if (!message) return true;
      // A newcomer sees the own position at once instead of a period later.
      if (addParticipant(message->senderUserId, true)) sendLocationMessage();
      if (auto position = positionOf(message)) updateLocation(*position, message->senderUserId, true);
      return true;
    case ZCLocationShareEventStartFailed:
      startFailed(object);
      // Removing the own user also erases the own position, so sendLocationMessage has nothing to
      // send until a new one arrives.
      removeParticipant(mine, true);
      switchTo(incommingState_);
      return true;
    case ZCLocationShareEventLeave:
      removeParticipant(mine, true);
      switchTo(incommingState_);
      return true;
    default:
      return sharingEvent(event, object, mine, kConnected);
  }
}

// The own user only watches. Start and join both answer with a join message, since the round
// already exists. When the last participant quits, the round ends.
bool ZCRealTimeLocation::incomingEvent(int64_t event, const std::any& object, const std::string& mine) {
  auto message = zc_real_time_location::messageOf(object);
  switch (event) {
    case ZCLocationShareEventStart:
    case ZCLocationShareEventJoin:
      sendJoinMessage();
      addParticipant(mine, true);
      switchTo(connectedState_);
      return true;
    case ZCLocationShareEventStartReceived:
    case ZCLocationShareEventJoinReceived:
      if (!message) return true;
      // The round was already announced by whatever opened it, so a further start message is
      // deleted and not posted.
      if (event == ZCLocationShareEventStartReceived) client_->deleteMessages({message->messageId});
      addParticipant(message->senderUserId, true);
      return true;
    case ZCLocationShareEventQuitReceived:
      if (!message) return true;
      removeParticipant(message->senderUserId, true);
      // With only u2 listed, a quit from u2 empties the list and ends the round; with u2 and u3
      // listed, the session stays incoming.
      if (getParticipants().empty()) switchTo(endState_);
      return true;
    case ZCLocationShareEventLocationReceived:
      if (!message) return true;
      addParticipant(message->senderUserId, true);
      // The position is stored without calling onReceiveLocation, unlike in the connected state;
      // here it can be fetched with getLocation.
      if (auto position = positionOf(message)) updateLocation(*position, message->senderUserId, false);
      return true;
    case ZCLocationShareEventLocationUpdated:
      // An own update may still be queued when this state is entered. It is kept quietly and the
      // location manager is stopped once more.
      ownPositionUpdated(object, mine, false);
      stopUpdateLocation();
      return true;
    case ZCLocationShareEventStartFailed:
      startFailed(object);
      return true;
    case ZCLocationShareEventRefreshTimer:
      // Unlike in sharingEvent, a tick sends nothing here; it only looks for silent participants.
      checkParticipantStatus();
      return true;
    default:
      ZCLog(tavi::format("unhandled event %d", static_cast<int>(event)), 5);
      return true;
  }
}

bool ZCRealTimeLocation::sharingEvent(int64_t event, const std::any& object, const std::string& mine,
                                      const char* stateName) {
  switch (event) {
    case ZCLocationShareEventLocationUpdated:
      // A new own position is stored and shown to the observers but not sent. The next timer tick
      // sends whatever is newest, so frequent updates do not each cause a message.
      ownPositionUpdated(object, mine, true);
      return true;
    case ZCLocationShareEventRefreshTimer:
      sendLocationMessage();
      checkParticipantStatus();
      return true;
    case ZCLocationShareEventLocationFailed:
      if (const auto* text = std::any_cast<std::string>(&object)) {
        std::string description = *text;
        notifyObservers([description](ZCRealTimeLocationObserver& o) { o.onUpdateLocationFailed(description); });
      }
      return true;
    default:
      ZCLog(tavi::format("unhandled event %d for state %@ state", static_cast<int>(event), std::string(stateName)), 5);
      return true;
  }
}

void ZCRealTimeLocation::ownPositionUpdated(const std::any& object, const std::string& mine, bool notify) {
  // Without a user id the position could only be stored under an empty key, so it is dropped.
  if (const auto* location = std::any_cast<tavi::CLLocation>(&object); location && !mine.empty()) {
    updateLocation(*location, mine, notify);
  }
}

void ZCRealTimeLocation::startFailed(const std::any& object) {
  // The id must arrive as an int64_t, as sendStartMessage raises it; any other type is ignored and
  // no failure is reported.
  if (const auto* id = std::any_cast<int64_t>(&object)) notifyStartFailed(*id);
}

// ---- Participants and positions ----

bool ZCRealTimeLocation::addParticipant(const std::string& userId, bool notify) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A user already listed is not added or announced again. Repeated starts, joins and positions
    // are therefore harmless to the list, and false tells the caller that this is no newcomer.
    if (std::find(currentParticipants_.begin(), currentParticipants_.end(), userId) != currentParticipants_.end()) {
      return false;
    }
    currentParticipants_.push_back(userId);
  }
  if (notify) notifyObservers([userId](ZCRealTimeLocationObserver& o) { o.onParticipantsJoin(userId); });
  return true;
}

void ZCRealTimeLocation::removeParticipant(const std::string& userId, bool notify) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(currentParticipants_, userId);
    // The position must go together with the participant; otherwise checkParticipantStatus would
    // keep finding the old one and raise a quit on each tick.
    currentLocations_.erase(userId);
  }
  if (notify) notifyObservers([userId](ZCRealTimeLocationObserver& o) { o.onParticipantsQuit(userId); });
}

void ZCRealTimeLocation::removeLocation(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  currentLocations_.erase(userId);
}

void ZCRealTimeLocation::updateLocation(const tavi::CLLocation& location, const std::string& userId, bool notify) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the latest position per user is kept; an older one is overwritten.
    currentLocations_[userId] = location;
  }
  if (notify) {
    notifyObservers([location, userId](ZCRealTimeLocationObserver& o) { o.onReceiveLocation(location, userId); });
  }
}

void ZCRealTimeLocation::checkParticipantStatus() {
  double now = tavi::Clock::current().now();
  std::string mine = me();
  std::vector<std::string> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [userId, location] : currentLocations_) {
      // The age counts from the arrival time set on receipt, so the sender's clock plays no part.
      // The limit itself still passes: with a limit of 30 seconds, an age of 30 stays and 31 is
      // out. The own user is never timed out.
      if (now - location.timestamp > static_cast<double>(participantTimeroutSec_) && userId != mine) {
        gone.push_back(userId);
      }
    }
  }
  // A silent user is treated like one who quit. The event is queued instead of removing the user
  // here, so the current state's quit handling also decides on the next state. That handling reads
  // only the sender's id, hence a message without content.
  for (const auto& userId : gone) {
    auto timedOut = std::make_shared<ZCMessage>();
    timedOut->senderUserId = userId;
    raise(ZCLocationShareEventQuitReceived, timedOut);
  }
}

// ---- Sending ----

void ZCRealTimeLocation::sendStartMessage() {
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  // Only the start message carries a push text; joins, quits and positions are sent without one.
  auto message = client_->send(
      conversationType_, targetId_, ZCRealTimeLocationStartMessage::messageWithExtra(std::nullopt),
      std::string("你收到一条位置共享消息"), [](int64_t) { ZCLog("send start message success!", 2); },
      [weak](int32_t, int64_t messageId) {
        // The failure goes back through raise, so it is handled on the machine queue whichever
        // thread reports it, and in the state the session has by then.
        if (auto self = weak.lock()) self->raise(ZCLocationShareEventStartFailed, messageId);
      });
  // The start message is posted locally without waiting for the send to succeed. Without a
  // returned message there is nothing to post.
  if (message) {
    message->sentStatus = 30;
    postReceived(message);
  }
}

void ZCRealTimeLocation::sendJoinMessage() {
  client_->send(
      conversationType_, targetId_, ZCRealTimeLocationJoinMessage::messageWithExtra(std::nullopt), std::nullopt,
      [](int64_t) { ZCLog("send join message success!", 2); },
      [](int32_t code, int64_t) { ZCLog(tavi::format("send join message failed(%ld)!", static_cast<long>(code)), 5); });
}

void ZCRealTimeLocation::sendQuitMessage() {
  client_->send(
      conversationType_, targetId_, ZCRealTimeLocationQuitMessage::messageWithExtra(std::nullopt), std::nullopt,
      [](int64_t) { ZCLog("send quit message success!", 2); },
      [](int32_t code, int64_t) { ZCLog(tavi::format("send quit message failed(%ld)!", static_cast<long>(code)), 5); });
}

std::shared_ptr<ZCMessage> ZCRealTimeLocation::sendLocationMessage() {
  auto mine = getLocation(me());
  // Before the first own fix there is nothing to send. The same holds when the user is unknown,
  // since no position is stored under an empty id. A later tick tries again.
  if (!mine) return nullptr;
  return client_->send(conversationType_, targetId_, ZCRealTimeLocationStatusMessage::messageWithLocation(*mine),
                       std::nullopt, [](int64_t) {}, [](int32_t, int64_t) {});
}

void ZCRealTimeLocation::insertFinishedMessage() {
  auto stored = client_->insertOutgoing(conversationType_, targetId_, 30,
                                        ZCRealTimeLocationEndMessage::messageWithExtra(std::nullopt));
  // The closing message is posted only if it could be stored.
  if (stored) postReceived(stored);
}

void ZCRealTimeLocation::postReceived(const std::shared_ptr<ZCMessage>& message) {
  // The service takes the message if it is set and still alive; otherwise the client's callback
  // does, if there is one.
  if (auto service = service_.lock()) {
    service->postReceivedMessage(message);
  } else if (client_->postReceived) {
    client_->postReceived(message);
  }
}

// ---- Own location updates and the refresh timer (main run loop) ----

void ZCRealTimeLocation::startUpdateLoaction() {
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  tavi::dispatchMain([weak] {
    auto self = weak.lock();
    // Entering outgoing and then connected calls this twice; the check keeps the first manager and
    // its running updates.
    if (!self || self->locationManager_) return;
    self->locationManager_ = tavi::CLLocationManager::create();
    self->locationManager_->delegate = std::static_pointer_cast<tavi::CLLocationManagerDelegate>(self);
    self->locationManager_->desiredAccuracy = -1;  // the best there is
    self->locationManager_->distanceFilter = -1;   // none
    self->startTrackingLocation();
  });
}

void ZCRealTimeLocation::startTrackingLocation() {
  switch (tavi::CLLocationManager::authorizationStatus()) {
    case tavi::CLAuthorizationStatus::NotDetermined:
      // An authorization change may come in after the manager was dropped, hence the null checks
      // here and below.
      if (locationManager_) locationManager_->requestWhenInUseAuthorization();
      break;
    case tavi::CLAuthorizationStatus::AuthorizedAlways:
    case tavi::CLAuthorizationStatus::AuthorizedWhenInUse:
      if (locationManager_) locationManager_->startUpdatingLocation();
      break;
    default:
      break;
  }
}

void ZCRealTimeLocation::stopUpdateLocation() {
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  tavi::dispatchMain([weak] {
    auto self = weak.lock();
    if (!self || !self->locationManager_) return;
    auto status = tavi::CLLocationManager::authorizationStatus();
    if (status == tavi::CLAuthorizationStatus::AuthorizedAlways ||
        status == tavi::CLAuthorizationStatus::AuthorizedWhenInUse) {
      self->locationManager_->stopUpdatingLocation();
    }
    // Dropping the manager matters as much as stopping it: startUpdateLoaction returns early while
    // one exists and would not start tracking again.
    self->locationManager_.reset();
  });
}

void ZCRealTimeLocation::startRefreshTimer() {
  double interval = refreshTimeInterval_;
  // Intervals under one second are refused and no timer is made, so neither the periodic sends nor
  // the time-out check would run: 0.5 is refused, 1 is accepted.
  if (interval < 1) {
    ZCLog("error, refresh timer is not initialized!", 5);
    return;
  }
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  tavi::dispatchMain([weak, interval] {
    auto self = weak.lock();
    // A running timer is kept with the interval it was made with.
    if (!self || self->refreshTimer_) return;
    self->refreshTimer_ = tavi::Timer::scheduledTimer(interval, true, [weak](tavi::Timer& timer) {
      // The repeating timer does not own the session. A tick only raises an event, so the work is
      // done on the machine queue, not on the main run loop; if the session is gone, the timer
      // ends itself.
      if (auto session = weak.lock()) {
        session->raise(ZCLocationShareEventRefreshTimer);
      } else {
        timer.invalidate();
      }
    });
  });
}

void ZCRealTimeLocation::stopRefreshTimer() {
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  tavi::dispatchMain([weak] {
    auto self = weak.lock();
    if (!self || !self->refreshTimer_) return;
    if (self->refreshTimer_->isValid()) self->refreshTimer_->invalidate();
    // The reset lets the next startRefreshTimer create a new timer; an invalidated one left in
    // place would block it.
    self->refreshTimer_.reset();
  });
}

// ---- Observers (work queue) ----

void ZCRealTimeLocation::notifyObservers(std::function<void(ZCRealTimeLocationObserver&)> call) {
  // The observer list is read and changed only in blocks on the work queue, which is serial, so it
  // needs no lock. Callbacks run on that queue too, and a slow observer holds up those after it.
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  workQueue_->async([weak, call = std::move(call)] {
    auto self = weak.lock();
    if (!self) return;
    auto observers = self->delegateArray_;
    for (const auto& observer : observers) call(*observer);
  });
}

void ZCRealTimeLocation::notifyLocationshareStatusChange(int64_t status) {
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  // The status is captured now and reported half a second later, so getStatus may already be
  // further on. Going from outgoing to connected within that time still gives one call for each
  // status.
  tavi::dispatchAfter(0.5, [weak, status] {
    if (auto self = weak.lock()) {
      self->notifyObservers([status](ZCRealTimeLocationObserver& o) { o.onRealTimeLocationStatusChange(status); });
    }
  });
}

void ZCRealTimeLocation::notifyStartFailed(int64_t messageId) {
  std::weak_ptr<ZCRealTimeLocation> weak = weak_from_this();
  // The delay is shorter than the one for status changes. When a failed start also changes the
  // state, as in connectedEvent, the failure is scheduled at 0.2 seconds and the new status at
  // 0.5.
  tavi::dispatchAfter(0.2, [weak, messageId] {
    if (auto self = weak.lock()) {
      self->notifyObservers([messageId](ZCRealTimeLocationObserver& o) { o.onStartRealTimeLocationFailed(messageId); });
    }
  });
}
