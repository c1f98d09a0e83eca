/*
 * Keeps a map with one session per conversation, decides whether an application may have one, and
 * feeds received location-sharing signals into the matching session. Requests pass the
 * configuration checks first and, for a discussion, a member lookup; received signals pass a
 * membership check instead and then use the same find-or-create step. That step runs under the
 * lock that also guards the configuration, and each path sweeps unused sessions just before it.
 * Callbacks, client calls and session events run after the lock is released, because the mutex is
 * not recursive and they may call back in.
 */
#include "chat/client/zc_real_time_location_service.h"

#include <algorithm>

#include "chat/client/util/zc_logger.h"
#include "chat/client/zc_im_client.h"
#include "chat/engine/engine_api.h"
#include "chat/messages/zc_location_sharing_messages.h"
#include "chat/messages/zc_message.h"
#include "chat/messages/zc_user_models.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"

namespace {

constexpr uint64_t kPrivate = 1;
constexpr uint64_t kDiscussion = 2;

// Compares addresses, not names, so it relies on contentClass() returning the same object each
// time. The end notice is left out on purpose of the list: it is no signal and goes on to the
// application like other content.
bool isSignal(const std::shared_ptr<ZCMessage>& message) {
  if (!message || !message->content) return false;
  const ZCContentClass* c = &message->content->messageClass();
  return c == &ZCRealTimeLocationStatusMessage::contentClass() || c == &ZCRealTimeLocationQuitMessage::contentClass() ||
         c == &ZCRealTimeLocationStartMessage::contentClass() || c == &ZCRealTimeLocationJoinMessage::contentClass();
}

// Type 1 with target "u2" gives "1u2". The type in front keeps a private conversation and a
// discussion with the same target id apart.
std::string keyOf(uint64_t type, const std::string& targetId) { return std::to_string(type) + targetId; }

}  // namespace

// The instance is held by a shared_ptr because weak_from_this() yields nothing usable without one.
// It is built with a null client, so its methods look up ZCLocationShareClient::shared() when they
// need it, and it stays unconfigured until a navigation refresh or a configure call.
ZCRealTimeLocationService& ZCRealTimeLocationService::sharedService() {
  static std::once_flag once;
  static std::shared_ptr<ZCRealTimeLocationService> service;
  tavi::dispatchOnce(once, [] {
    service.reset(new ZCRealTimeLocationService(nullptr));
    ZCNaviDataManager::sharedInstance().addNaviObserver(service);
  });
  return *service;
}

// The constructor is private, so std::make_shared cannot reach it and the object is created with
// new.
std::shared_ptr<ZCRealTimeLocationService> ZCRealTimeLocationService::make(
    std::shared_ptr<const ZCLocationShareClient> client) {
  return std::shared_ptr<ZCRealTimeLocationService>(new ZCRealTimeLocationService(std::move(client)));
}

ZCRealTimeLocationService::ZCRealTimeLocationService(std::shared_ptr<const ZCLocationShareClient> client)
    : client_(std::move(client)),
      workQueue_(std::make_shared<tavi::SerialQueue>("zc_location_share_statemachine_queue")) {}

void ZCRealTimeLocationService::configure(bool configured, const std::vector<uint64_t>& conversationTypes,
                                          int64_t maxParticipants, double refreshInterval, double distanceFilter) {
  {
    // Sessions that already exist take the new period and filter here; types and member limit
    // count from the next request on. The participant time-out is not part of this call.
    std::lock_guard<std::mutex> lock(mutex_);
    configured_ = configured;
    allowedConversationTypes_ = conversationTypes;
    maxParticipantsCount_ = maxParticipants;
    distanceFilter_ = distanceFilter;
    timeInterval_ = refreshInterval;
    // A running refresh timer keeps its period until it is started again.
    for (auto& [key, session] : locationShareDictionary_) {
      session->setRefreshTimeInterval(refreshInterval);
      session->setDistanceFilter(distanceFilter);
    }
  }
  // Registration calls into the client, so it happens after the block above has released the lock.
  // The end notice is registered too, although the receive hook lets it pass.
  auto client = client_ ? client_ : ZCLocationShareClient::shared();
  if (!client->registerMessageType) return;
  client->registerMessageType(ZCRealTimeLocationStartMessage::contentClass());
  client->registerMessageType(ZCRealTimeLocationQuitMessage::contentClass());
  client->registerMessageType(ZCRealTimeLocationStatusMessage::contentClass());
  client->registerMessageType(ZCRealTimeLocationJoinMessage::contentClass());
  client->registerMessageType(ZCRealTimeLocationEndMessage::contentClass());
}

void ZCRealTimeLocationService::configureWithClientDefaults() {
  configure(true, {kPrivate, kDiscussion}, 5, 5.0, 50.0);
}

void ZCRealTimeLocationService::initWithReceiveMessageListener() {
  ZCIMClient::sharedZCIMClient().setReceiveInterceptor(
      [](const std::shared_ptr<ZCMessage>& message) { return sharedService().onReceived(message); });
}

// The refreshed data is not looked at: a refresh switches sharing on with the fixed values,
// replacing whatever an earlier configure call had set.
void ZCRealTimeLocationService::OnNaviDataRefresh(const std::shared_ptr<ZCNaviDataInfo>&) {
  configureWithClientDefaults();
}

void ZCRealTimeLocationService::getRealTimeLocation(uint64_t conversationType, const std::string& targetId,
                                                    Success success, Error error) {
  bool configured;
  bool allowed;
  int64_t maximum;
  {
    // The settings are copied so that the checks and callbacks below run without the lock; a
    // success callback that asks for another session would otherwise block on it.
    std::lock_guard<std::mutex> lock(mutex_);
    configured = configured_;
    allowed = std::find(allowedConversationTypes_.begin(), allowedConversationTypes_.end(), conversationType) !=
              allowedConversationTypes_.end();
    maximum = maxParticipantsCount_;
  }
  if (!configured) {
    ZCLog("Don't support Real Time Location Share.", 5);
    if (error) error(ZCLocationShareErrorNotConfigured);
    return;
  }
  if (!allowed) {
    ZCLog("This conversationType don't support Real Time Location Share.", 5);
    if (error) error(ZCLocationShareErrorConversationType);
    return;
  }
  // This comes before the split by type, so with a limit of 0 a private request is refused as
  // well.
  if (maximum < 1) {
    // No discussion could ever have a session; say so instead of leaving the caller waiting.
    ZCLog(tavi::format("maxParticipantsCount %ld is below 1", static_cast<long>(maximum)), 5);
    if (error) error(ZCLocationShareErrorInvalidArgument);
    return;
  }
  if (conversationType == kDiscussion) {
    auto client = client_ ? client_ : ZCLocationShareClient::shared();
    // A pending lookup does not keep the service alive; if the service is gone when the answer
    // comes, no callback is made. The limit is captured by value, so the one in force at the
    // request decides.
    std::weak_ptr<ZCRealTimeLocationService> weak = weak_from_this();
    client->getDiscussion(
        targetId,
        [weak, targetId, maximum, success, error](const std::shared_ptr<ZCDiscussion>& discussion) {
          auto self = weak.lock();
          if (!self) return;
          // The limit is inclusive: with a maximum of 5, five members pass and six end in
          // TooManyMembers.
          if (!discussion || static_cast<int64_t>(discussion->memberIdList.size()) > maximum) {
            if (error) error(discussion ? ZCLocationShareErrorTooManyMembers : ZCLocationShareErrorDiscussion);
            return;
          }
          if (success) success(self->getRealTimeLocation(kDiscussion, targetId));
        },
        [error](int32_t) {
          if (error) error(ZCLocationShareErrorDiscussion);
        });
    return;
  }
  if (success) success(getRealTimeLocation(conversationType, targetId));
}

// Makes none of the checks of the callback form. Locals are destroyed in reverse order, so
// `dropped` has to stay declared before `lock`, or session destructors would run with the mutex
// held. An unused session of this same conversation may be swept here and replaced by a new one.
std::shared_ptr<ZCRealTimeLocation> ZCRealTimeLocationService::getRealTimeLocation(uint64_t conversationType,
                                                                                   const std::string& targetId) {
  std::vector<std::shared_ptr<ZCRealTimeLocation>> dropped;  // destroyed after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  removeIdleSessionsLocked(dropped);
  return sessionLocked(conversationType, targetId);
}

// The caller holds mutex_. A new session gets its settings before it enters the map, so nobody can
// find one half set up. It refers back to the service weakly, since the map owns the sessions and
// a strong reference would form a cycle.
std::shared_ptr<ZCRealTimeLocation> ZCRealTimeLocationService::sessionLocked(uint64_t type,
                                                                             const std::string& targetId) {
  std::string key = keyOf(type, targetId);
  auto found = locationShareDictionary_.find(key);
  if (found != locationShareDictionary_.end()) return found->second;
  auto session = ZCRealTimeLocation::realTimeLocationWithtype(type, targetId, workQueue_, client_);
  session->setRefreshTimeInterval(timeInterval_);
  session->setDistanceFilter(distanceFilter_);
  session->setLocationShareService(weak_from_this());
  session->setParticipantTimeroutSec(participantTimeroutSec_);
  locationShareDictionary_[key] = session;
  return session;
}

bool ZCRealTimeLocationService::onReceived(const std::shared_ptr<ZCMessage>& message) {
  if (!isSignal(message)) return false;
  auto client = client_ ? client_ : ZCLocationShareClient::shared();
  // A signal from outside the conversation is still consumed, but makes no session. Without an
  // isMember function nobody is turned away.
  if (client->isMember && !client->isMember(*message)) {
    ZCLog(tavi::format("location share message of conversation %lu%@ from %@ dropped: not a member",
                       static_cast<unsigned long>(message->conversationType), message->targetId,
                       message->senderUserId),
          5);
    return true;
  }
  std::shared_ptr<ZCRealTimeLocation> session;
  std::vector<std::shared_ptr<ZCRealTimeLocation>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    removeIdleSessionsLocked(dropped);
    session = sessionLocked(message->conversationType, message->targetId);
  }
  // Runs without the lock. The local pointer raises the use count above 1, so a sweep on another
  // thread cannot drop the session meanwhile.
  session->onReveiveLocationShareMessage(message);
  return true;
}

void ZCRealTimeLocationService::postReceivedMessage(const std::shared_ptr<ZCMessage>& message) {
  auto client = client_ ? client_ : ZCLocationShareClient::shared();
  if (client->postReceived) client->postReceived(message);
}

void ZCRealTimeLocationService::removeIdleSessions() {
  std::vector<std::shared_ptr<ZCRealTimeLocation>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  removeIdleSessionsLocked(dropped);
}

void ZCRealTimeLocationService::removeIdleSessionsLocked(std::vector<std::shared_ptr<ZCRealTimeLocation>>& dropped) {
  // use_count 1: only the map holds it, so no application and no queued work can reach it.
  for (auto it = locationShareDictionary_.begin(); it != locationShareDictionary_.end();) {
    if (it->second.use_count() == 1 && it->second->isDisposable()) {
      // Moving the pointer out postpones the destructor until the caller has released the lock;
      // erase then removes an empty slot and returns the next position.
      dropped.push_back(std::move(it->second));
      it = locationShareDictionary_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t ZCRealTimeLocationService::sessionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return locationShareDictionary_.size();
}

bool ZCRealTimeLocationService::configured() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return configured_;
}

int64_t ZCRealTimeLocationService::participantTimeroutSec() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return participantTimeroutSec_;
}

// Reaches sessions made from now on; existing ones keep the value they were created with.
void ZCRealTimeLocationService::setParticipantTimeroutSec(int64_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  participantTimeroutSec_ = seconds;
}

// Signed out, or a message from the own user, counts as no member. In a received private message
// the target is the sender, so sender "u2" with target "u2" passes and any other pair fails.
bool ZCRealTimeLocationService::isMemberOfConversation(const ZCMessage& message) {
  auto me = ZCIMClient::sharedZCIMClient().currentUserId();
  if (!me || me->empty() || message.senderUserId == *me) return false;
  if (message.conversationType == kPrivate) return message.targetId == message.senderUserId;
  if (message.conversationType != kDiscussion) return false;
  ZephCloud::DiscussionRecord stored;
  if (zc_engine_get_stored_discussion(message.targetId.c_str(), &stored) && !stored.discussionId.empty()) {
    // Splitting before comparing matches whole ids, so "u1" is not found in a list that holds just
    // "u10".
    std::vector<std::string> members = tavi::split(stored.memberIds, "\n");
    return std::find(members.begin(), members.end(), *me) != members.end();
  }
  return ZCIMClient::sharedZCIMClient().getConversation(kDiscussion, message.targetId) != nullptr;
}

ZCRealTimeLocationManager& ZCRealTimeLocationManager::sharedManager() {
  static ZCRealTimeLocationManager manager;
  return manager;
}

// The wrapping lambdas are never empty, so the service's own null checks let them through; the
// application's callbacks therefore have to be tested inside.
void ZCRealTimeLocationManager::getRealTimeLocationProxy(uint64_t conversationType, const std::string& targetId,
                                                         Success success, ZCRealTimeLocationService::Error error) {
  ZCRealTimeLocationService::sharedService().getRealTimeLocation(
      conversationType, targetId,
      [success](const std::shared_ptr<ZCRealTimeLocation>& session) {
        if (success) success(session);
      },
      [error](int64_t code) {
        if (error) error(code);
      });
}
