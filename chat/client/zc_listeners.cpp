/*
 * Turns the engine's callbacks into work on the client. A received message is converted at once
 * and handed to the client's receive queue; connection events and the outcome of
 * ZCSendMessageListener move to the main thread, while the other two acknowledgement listeners
 * call back on the thread that brings the answer. Acknowledgement listeners delete themselves at
 * the end of OnPublishAck, so they must be made with new, answered once and not touched
 * afterwards.
 */
#include "chat/client/zc_listeners.h"

#include "chat/client/util/zc_logger.h"
#include "chat/messages/zc_media_contents.h"
#include "platform/foundation/dispatch.h"

// ---- Receiving ----

void ZCReceiveMessageListener::OnReceived(const ZephCloud::MessageRecord& record, int32_t left, bool offline,
                                          bool /*more*/, int32_t signalsLeft) {
  auto& client = ZCIMClient::sharedZCIMClient();
  // Converted before queueing, so that the block holds a message of its own and not the engine's
  // record, which is passed by reference.
  auto message = client.messageFromRecord(&record);
  client.receiveQueue_->async([message, left, signalsLeft, offline] {
    ZCIMClient::sharedZCIMClient().handleReceived(message, left, signalsLeft, offline);
  });
}

void ZCReceiveMessageListener::setDelegate(std::shared_ptr<ZCIMClientReceiveMessageDelegate> delegate,
                                           std::any object) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = std::move(delegate);
  object_ = std::move(object);
}

// Returns a shared pointer copied under the lock, so a delegate replaced meanwhile lives on until
// the caller is done with it.
std::shared_ptr<ZCIMClientReceiveMessageDelegate> ZCReceiveMessageListener::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_;
}

std::any ZCReceiveMessageListener::object() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return object_;
}

void ZCReceiveMessageListener::setInterceptor(std::function<bool(const std::shared_ptr<ZCMessage>&)> interceptor) {
  std::lock_guard<std::mutex> lock(mutex_);
  interceptor_ = std::move(interceptor);
}

// The copy is called after the lock is released, so an interceptor may itself call
// setInterceptor() without deadlock.
std::function<bool(const std::shared_ptr<ZCMessage>&)> ZCReceiveMessageListener::interceptor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interceptor_;
}

// ---- Connection ----

void ZCConnectionStatusChangeListener::OnException(int32_t code) {
  tavi::dispatchMain([code] { ZCIMClient::sharedZCIMClient().handleConnectionException(code); });
}

void ZCConnectAckListener::OnConnectAck(int32_t code, const char* text) {
  // Copied into a string, with null as empty, because the block may run after this call has
  // returned and must not rely on the engine's pointer.
  std::string answer = text ? text : "";
  tavi::dispatchMain([code, answer] { ZCIMClient::sharedZCIMClient().handleConnectAck(code, answer); });
}

// ---- Sending ----

namespace {

// A failed send may mean a lost connection: the reconnection starts over. A message the store
// refused says nothing of the connection and leaves it alone.
void restartRetryWhenReachable(int32_t status) {
  if (status == ZephCloud::kStoreOpenFailed) return;
  tavi::dispatchMain([] {
    auto& client = ZCIMClient::sharedZCIMClient();
    // The status is read when the block runs, not when the send failed. At 0 the retry is left as
    // it is.
    if (client.getCurrentNetworkStatus() != 0) {
      client.stopRetry();
      client.startRetry();
    }
  });
}

// Changes nothing without an object or when the content is not an image; the cast gives null for a
// missing content too.
void restoreImageUrl(const std::shared_ptr<ZCMessage>& message, const std::optional<std::string>& object) {
  if (!object) return;
  if (auto image = std::dynamic_pointer_cast<ZCImageMessage>(message->content)) image->setImageUrl(object);
}

}  // namespace

ZCSendMessageListener::ZCSendMessageListener(std::shared_ptr<ZCMessage> message, std::optional<std::string> object,
                                             ZCIMClient::SendSuccess success, ZCIMClient::SendError error)
    : message_(std::move(message)), object_(std::move(object)), success_(std::move(success)), error_(std::move(error)) {}

void ZCSendMessageListener::OnPublishAck(int32_t status, const char* text, int64_t time) {
  // The message is the one the sender holds and the screens read on the main thread: its outcome is
  // written there, and only then reported, there too, so that no callback finds it still sending.
  tavi::dispatchMain([message = message_, object = object_, success = std::move(success_), error = std::move(error_),
                      status, uid = std::string(text ? text : ""), time] {
    restoreImageUrl(message, object);
    // The time is written for a failed send as well, but the UID only on success.
    message->sentTime = time;
    if (status == 0) message->messageUId = uid;
    message->sentStatus = status == 0 ? SentStatus_SENT : SentStatus_FAILED;
    // Read before the callback, so that the callback and the completion notice carry the same id
    // even if the callback alters the message.
    const int64_t messageId = message->messageId;
    if (status == 0) {
      if (success) success(messageId);
    } else {
      if (error) error(status, messageId);
      restartRetryWhenReachable(status);
    }
    // Comes after the caller's callback for success and failure alike.
    ZCIMClient::sharedZCIMClient().notifySendCompletion(messageId, status);
  });
  // The block has its own copies of the message and object and has taken over the callbacks, so it
  // does not need the listener when it runs.
  delete this;
}

ZCSendMessageExListener::ZCSendMessageExListener(std::shared_ptr<ZCMessage> message,
                                                 ZCIMClient::SendMessageSuccess success,
                                                 ZCIMClient::SendMessageError error)
    : message_(std::move(message)), success_(std::move(success)), error_(std::move(error)) {}

// Calls back directly on the delivering thread; only the restart of the retry moves to the main
// thread.
void ZCSendMessageExListener::OnPublishAck(int32_t status, const char* text, int64_t time) {
  if (status == 0) {
    if (success_) {
      message_->messageUId = text ? text : "";
      message_->sentTime = time;
      success_(message_);
    }
  } else {
    if (error_) error_(status, message_);
    restartRetryWhenReachable(status);
  }
  // Still reads message_, so it has to come before the delete.
  ZCIMClient::sharedZCIMClient().notifySendCompletion(message_->messageId, status);
  delete this;
}

// The answer's text and time are ignored, and a callback that was not given is skipped.
void ZCOperationAckListener::OnPublishAck(int32_t status, const char*, int64_t) {
  if (status == 0) {
    if (success_) success_();
  } else if (error_) {
    error_(status);
  }
  delete this;
}
