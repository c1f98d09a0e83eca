// The library's own door into the chat client: operations of ZCIMClient that are not published, and
// the batch of has-read notifications gathered during one delivery batch and posted as one
// "kZCLibDispatchReadReceiptNotification" per conversation.
//
// Threads: the batch lives on the serial queue "zer.adoruroze.readreceiptQueue"; puts and flushes are
// queued there, and the notification is posted there (observers move to the main queue themselves).
// Forwarding operations run on the caller's thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_public_service_messages.h"

namespace tavi {
class SerialQueue;
}
class ZCPublicServiceDataSource;

class ZCIMInternalClient {
 public:
  static ZCIMInternalClient& sharedZCIMInternalClient();
  ZCIMInternalClient(const ZCIMInternalClient&) = delete;
  ZCIMInternalClient& operator=(const ZCIMInternalClient&) = delete;

  // ---- Forwarding ----
  void startRetry() { client().startRetry(); }
  void uploadUserInfoWithName(const std::string& name, const std::string& data,
                              std::function<void(const std::string&)> success,
                              std::function<void(int32_t, const std::string&)> error) {
    client().uploadUserInfoWithName(name, data, std::move(success), std::move(error));
  }
  // What public-service pages ask about the user; nothing in the library sets it. Any thread.
  std::shared_ptr<ZCPublicServiceDataSource> publicServiceDataSource() const;
  void setPublicServiceDataSource(std::shared_ptr<ZCPublicServiceDataSource> dataSource);
  void stopRetry() { client().stopRetry(); }
  void clearConnectTimer() { client().clearConnectTimer(); }
  void clearCurrentToken() { client().clearCurrentToken(); }
  std::optional<std::string> getUserIdByCurrentToken() { return client().getUserIdByCurrentToken(); }
  std::optional<std::string> getCurrentUserId() const { return client().currentUserId(); }
  int64_t getDeltaTime() const { return client().getDeltaTime(); }
  void receiveFakeMessage(const std::shared_ptr<ZCMessage>& message) { client().receiveFakeMessage(message); }
  std::shared_ptr<ZCMessage> sendMessage(uint64_t type, const std::string& targetId,
                                         const std::shared_ptr<ZCMessageContent>& content,
                                         const std::optional<std::string>& pushContent,
                                         const std::optional<std::string>& pushData,
                                         ZCIMClient::SendMessageSuccess success, ZCIMClient::SendMessageError error) {
    return client().sendMessageObject(type, targetId, content, pushContent, pushData, std::move(success),
                                      std::move(error));
  }
  std::shared_ptr<ZCMessage> insertOutgoingMessage(uint64_t type, const std::string& targetId, uint64_t sentStatus,
                                                   const std::shared_ptr<ZCMessageContent>& content) {
    return client().insertOutgoingMessage(type, targetId, sentStatus, content);
  }
  std::shared_ptr<ZCMessage> insertIncomingMessage(uint64_t type, const std::string& targetId,
                                                   const std::string& senderUserId, uint64_t receivedStatus,
                                                   const std::shared_ptr<ZCMessageContent>& content) {
    return client().insertIncomingMessage(type, targetId, senderUserId, receivedStatus, content);
  }

  // Menu items of a public-service account's menu JSON (groups nest to a capped depth).
  std::vector<ZCPublicServiceMenuItem> generatePublicServiceMenuItems(const nlohmann::ordered_json& array) const;

  // ---- Has-read batch ----
  // Queues the put of a message holding a read notification or read-status sync under its
  // conversation, replacing an earlier one.
  void setConversationHasRead(const std::shared_ptr<ZCMessage>& message);
  // Queues the flush: one notification per conversation in the batch, then an empty batch.
  void sendHadReadNotification();
  // Waits for the queued batch work (tests).
  void drain();

 private:
  ZCIMInternalClient();
  static ZCIMClient& client() { return ZCIMClient::sharedZCIMClient(); }

  std::unique_ptr<tavi::SerialQueue> readReceiptQueue_;
  mutable std::mutex dataSourceMutex_;
  std::shared_ptr<ZCPublicServiceDataSource> publicServiceDataSource_;
  // "kHasRead_<type>_<target>" -> the latest message; on the read-receipt queue only.
  std::map<std::string, std::shared_ptr<ZCMessage>> hasReadNotificationDic_;
};
