// The library's side of the engine's listener interfaces. The three long-lived listeners (receive,
// connection status, connect acknowledgement) belong to the client for the process; every other
// listener is one-shot: made per request, answered once by the engine, and deleted by itself after
// calling the caller's callback.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "chat/client/zc_im_client.h"
#include "chat/engine/engine_types.h"

class ZCReceiveMessageListener : public ZephCloud::MessageListener {
 public:
  void OnReceived(const ZephCloud::MessageRecord& record, int32_t left, bool offline, bool more,
                  int32_t signalsLeft) override;

  void setDelegate(std::shared_ptr<ZCIMClientReceiveMessageDelegate> delegate, std::any object);
  std::shared_ptr<ZCIMClientReceiveMessageDelegate> delegate() const;
  std::any object() const;
  void setInterceptor(std::function<bool(const std::shared_ptr<ZCMessage>&)> interceptor);
  std::function<bool(const std::shared_ptr<ZCMessage>&)> interceptor() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ZCIMClientReceiveMessageDelegate> delegate_;
  std::any object_;
  std::function<bool(const std::shared_ptr<ZCMessage>&)> interceptor_;
};

class ZCConnectionStatusChangeListener : public ZephCloud::ExceptionListener {
 public:
  void OnException(int32_t code) override;
};

class ZCConnectAckListener : public ZephCloud::ConnectAckListener {
 public:
  void OnConnectAck(int32_t code, const char* text) override;

  // Main thread only.
  ZCIMClient::ConnectSuccess success;
  ZCIMClient::ErrorCode error;
  ZCIMClient::Callback tokenIncorrect;
  bool firstConnect = false;
};

// The answer of one send: sent status, UID and time on the message, then the caller's callback,
// both on the main thread in that order.
class ZCSendMessageListener : public ZephCloud::PublishAckListener {
 public:
  ZCSendMessageListener(std::shared_ptr<ZCMessage> message, std::optional<std::string> object,
                        ZCIMClient::SendSuccess success, ZCIMClient::SendError error);
  void OnPublishAck(int32_t status, const char* text, int64_t time) override;

 private:
  std::shared_ptr<ZCMessage> message_;
  std::optional<std::string> object_;
  ZCIMClient::SendSuccess success_;
  ZCIMClient::SendError error_;
};

class ZCSendMessageExListener : public ZephCloud::PublishAckListener {
 public:
  ZCSendMessageExListener(std::shared_ptr<ZCMessage> message, ZCIMClient::SendMessageSuccess success,
                          ZCIMClient::SendMessageError error);
  void OnPublishAck(int32_t status, const char* text, int64_t time) override;

 private:
  std::shared_ptr<ZCMessage> message_;
  ZCIMClient::SendMessageSuccess success_;
  ZCIMClient::SendMessageError error_;
};

// Status 0: success(); else error(status).
class ZCOperationAckListener : public ZephCloud::PublishAckListener {
 public:
  ZCOperationAckListener(ZCIMClient::Callback success, ZCIMClient::ErrorCode error)
      : success_(std::move(success)), error_(std::move(error)) {}
  void OnPublishAck(int32_t status, const char* text, int64_t time) override;

 private:
  ZCIMClient::Callback success_;
  ZCIMClient::ErrorCode error_;
};
