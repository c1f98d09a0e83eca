/*
 * Runs the throttle for outgoing typing statuses and the list of users now typing, both held in
 * tables that belong to one serial queue. A send looks up when the conversation last got a status
 * and either drops the new one or passes it to the sender. An incoming status lists its user and
 * arms a one-shot timer; the timer firing and a stored message from that user both end in the same
 * queued removal. When a user joins or leaves a list, a copy of it is taken on the queue and
 * carried to the delegate on the main queue.
 */
#include "chat/client/zc_typing_status_service.h"

#include <any>

#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_message.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/timer.h"

namespace {

// Travels inside the timer by value, so the callback on the main run loop can name the listing to
// remove without reading the queue's tables.
struct EndTimerInfo {
  uint64_t conversationType;
  std::string targteId;
  std::string userId;
};

// Missing content counts as not stored. The flag is tested as a bit, so other bits set beside it
// make no difference.
bool isStored(const std::shared_ptr<ZCMessageContent>& content) {
  return content && (content->messageClass().persistentFlag & kZCPersistentStored);
}

}  // namespace

ZCTypingStatusService& ZCTypingStatusService::sharedService() {
  static ZCTypingStatusService service;
  return service;
}

ZCTypingStatusService::ZCTypingStatusService()
    : typingStatusQueue_(std::make_unique<tavi::SerialQueue>("dez.ivizedude.revoveDarodoRizuv")) {
  // Both callbacks are empty, so the outcome of a send is ignored: a failed status is not retried,
  // and the time recorded for it still holds back the next one.
  sender = [](uint64_t type, const std::string& targetId, const std::shared_ptr<ZCTypingStatusMessage>& status) {
    ZCIMClient::sharedZCIMClient().sendMessage(type, targetId, status, std::nullopt, std::nullopt,
                                               [](int64_t) {}, [](int32_t, int64_t) {});
  };
}

std::string ZCTypingStatusService::getConversationKey(uint64_t type, const std::string& targetId) {
  // The type comes first and is digits only, so the first ";;;" ends it even when the target
  // contains semicolons.
  return tavi::format("%lu;;;%@", static_cast<unsigned long>(type), targetId);
}

void ZCTypingStatusService::setDelegate(const std::shared_ptr<ZCTypingStatusDelegate>& delegate) {
  // Waits for the queue, so work queued after this call sees the new delegate. Only a weak
  // reference is kept: the caller must keep the delegate alive, and null stops the notifications.
  typingStatusQueue_->sync([&] { delegate_ = delegate; });
}

void ZCTypingStatusService::sendTypingStatus(uint64_t type, const std::string& targetId,
                                             const std::string& objectName) {
  if (!isTypingStatusEnabled(type, targetId)) return;
  typingStatusQueue_->async([this, type, targetId, objectName] {
    std::string key = getConversationKey(type, targetId);
    double now = tavi::Clock::current().now();
    // The wait must be exceeded, not just reached: with updateSeconds at 6, a status sent at 10.0
    // still blocks one at 16.0 but not one at 16.5.
    if (auto it = sendTypingStatusDic_.find(key);
        it != sendTypingStatusDic_.end() && now - it->second <= static_cast<double>(updateSeconds)) {
      return;
    }
    auto status = std::make_shared<ZCTypingStatusMessage>();
    status->typingContentType = objectName;
    // Recorded only for statuses that pass, so blocked attempts do not lengthen the wait.
    sendTypingStatusDic_[key] = now;
    if (sender) sender(type, targetId, status);
  });
}

void ZCTypingStatusService::updateForSendOutMessage(uint64_t type, const std::string& targetId,
                                                    const std::shared_ptr<ZCMessageContent>& content) {
  if (!isTypingStatusEnabled(type, targetId) || !isStored(content)) return;
  // With the entry gone, the next typing status finds no earlier time and goes out at once. Going
  // through the queue keeps this behind sends requested before it.
  typingStatusQueue_->async([this, key = getConversationKey(type, targetId)] { sendTypingStatusDic_.erase(key); });
}

void ZCTypingStatusService::insertOrUpdateTypingStatus(const std::shared_ptr<ZCMessage>& message) {
  if (!message || !isTypingStatusEnabled(message->conversationType, message->targetId)) return;
  typingStatusQueue_->async([this, message] {
    auto status = std::dynamic_pointer_cast<ZCTypingStatusMessage>(message->content);
    if (!status) return;
    auto me = ZCIMClient::sharedZCIMClient().currentUserInfo();
    // The user's own statuses are not listed. When no current user is known, this check lets every
    // sender through.
    if (me && me->userId == message->senderUserId) return;
    uint64_t type = message->conversationType;
    std::string key = getConversationKey(type, message->targetId);
    auto& table = receivedTypingStatusDic_[key];
    bool listed = false;
    if (auto it = table.find(message->senderUserId); it != table.end()) {
      listed = true;
      // The old timer has to stop before a new one replaces it. Otherwise, after statuses at 0 and
      // 4 seconds, the first timer would end the listing at 6 instead of 10.
      if (it->second.endTimer) it->second.endTimer->invalidate();
    }
    EndTimerInfo info{type, message->targetId, message->senderUserId};
    auto timer = tavi::Timer::timer(
        static_cast<double>(updateSeconds), false,
        [this](tavi::Timer& t) {
          // The timer carries who and where; the removal goes back to the service queue.
          if (const auto* end = std::any_cast<EndTimerInfo>(&t.userInfo())) {
            removeTypingStatus(end->conversationType, end->targteId, end->userId);
          }
        },
        info);
    tavi::RunLoop::main().addTimer(timer);
    table[message->senderUserId] = Event{status->typingContentType.value_or(""), timer};
    // Only a newly listed user is announced. A repeated status renews the timer and may change the
    // content type, which then shows up in the next list that is read.
    if (!listed) postTypingStatusChanged(type, message->targetId);
  });
}

void ZCTypingStatusService::updateForReceiveMessage(const std::shared_ptr<ZCMessage>& message) {
  if (!message || !isTypingStatusEnabled(message->conversationType, message->targetId)) return;
  if (!isStored(message->content)) return;
  removeTypingStatus(message->conversationType, message->targetId, message->senderUserId);
}

void ZCTypingStatusService::removeTypingStatus(uint64_t type, const std::string& targetId, const std::string& userId) {
  typingStatusQueue_->async([this, type, targetId, userId] {
    auto table = receivedTypingStatusDic_.find(getConversationKey(type, targetId));
    // A listing that is already gone ends the work here without a notification, so a timer and a
    // stored message that both ask for the same removal report it once.
    if (table == receivedTypingStatusDic_.end()) return;
    auto entry = table->second.find(userId);
    if (entry == table->second.end()) return;
    // When a message ends the listing early, the timer is still pending and could later remove a
    // newer listing of the same user.
    if (entry->second.endTimer) entry->second.endTimer->invalidate();
    table->second.erase(entry);
    postTypingStatusChanged(type, targetId);
  });
}

void ZCTypingStatusService::postTypingStatusChanged(uint64_t type, const std::string& targetId) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  // Must run on the service queue, since it reads the table. The main queue gets a copy, and the
  // weak pointer lets the delegate be destroyed before its turn comes.
  auto status = currentLocked(getConversationKey(type, targetId));
  std::weak_ptr<ZCTypingStatusDelegate> weak = delegate;
  tavi::dispatchMain([weak, type, targetId, status] {
    if (auto d = weak.lock()) d->onTypingStatusChanged(type, targetId, status);
  });
}

std::optional<std::vector<ZCUserTypingStatus>> ZCTypingStatusService::currentLocked(const std::string& key) const {
  auto table = receivedTypingStatusDic_.find(key);
  // Removing the last user leaves an empty inner table behind, so empty and absent both have to
  // mean that nobody is typing.
  if (table == receivedTypingStatusDic_.end() || table->second.empty()) return std::nullopt;
  std::vector<ZCUserTypingStatus> out;
  for (const auto& [user, event] : table->second) out.emplace_back(user, event.objectName);
  return out;
}

std::optional<std::vector<ZCUserTypingStatus>> ZCTypingStatusService::getCurrentTypingStatus(
    uint64_t type, const std::string& targetId) {
  if (!isTypingStatusEnabled(type, targetId)) return std::nullopt;
  std::optional<std::vector<ZCUserTypingStatus>> out;
  typingStatusQueue_->sync([&] { out = currentLocked(getConversationKey(type, targetId)); });
  return out;
}

void ZCTypingStatusService::drain() { typingStatusQueue_->drain(); }

void ZCTypingStatusService::reset() {
  typingStatusQueue_->sync([this] {
    for (auto& [key, table] : receivedTypingStatusDic_) {
      for (auto& [user, event] : table) {
        // Timers are stopped before their entries go, or one could fire after the reset and remove
        // a listing made since. The sender and updateSeconds keep their values.
        if (event.endTimer) event.endTimer->invalidate();
      }
    }
    receivedTypingStatusDic_.clear();
    sendTypingStatusDic_.clear();
    delegate_.reset();
  });
}
