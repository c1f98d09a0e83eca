/*
 * Collects read-state messages per conversation and later posts them as notifications, and also
 * holds a shared public service data source. Marking a conversation read only stores its message;
 * nothing is posted until sendHadReadNotification flushes the pending map. Both steps run as
 * blocks on readReceiptQueue_, while the data source is guarded by its own mutex.
 */
#include "chat/client/zc_internal_client.h"

#include <nlohmann/json.hpp>

#include "chat/messages/zc_read_receipt_contents.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"

ZCIMInternalClient& ZCIMInternalClient::sharedZCIMInternalClient() {
  static ZCIMInternalClient client;
  return client;
}

ZCIMInternalClient::ZCIMInternalClient()
    : readReceiptQueue_(std::make_unique<tavi::SerialQueue>("zer.adoruroze.readreceiptQueue")) {}

void ZCIMInternalClient::setConversationHasRead(const std::shared_ptr<ZCMessage>& message) {
  if (!message) return;
  // Type and target together identify a conversation: type 1 with target "u7" gives
  // "kHasRead_1_u7". A later message for the same pair replaces the pending one, even if its send
  // time is older.
  std::string key = tavi::format("kHasRead_%lu_%@", static_cast<unsigned long>(message->conversationType),
                                 message->targetId);
  readReceiptQueue_->async([this, key, message] { hasReadNotificationDic_[key] = message; });
}

void ZCIMInternalClient::sendHadReadNotification() {
  readReceiptQueue_->async([this] {
    auto batch = std::move(hasReadNotificationDic_);
    // A moved-from map has unspecified contents, so clear it to ensure that the next batch starts
    // empty.
    hasReadNotificationDic_.clear();
    for (const auto& [key, message] : batch) {
      int64_t time = 0;
      if (auto receipt = std::dynamic_pointer_cast<ZCReadReceiptMessage>(message->content)) {
        time = receipt->lastMessageSendTime;
      } else if (auto sync = std::dynamic_pointer_cast<ZCSyncReadStatusMessage>(message->content)) {
        time = sync->lastMessageSendTime;
      } else {
        // Other content types, or null content, carry no read time; the entry has already left the
        // pending map, so it is dropped, not retried.
        continue;
      }
      nlohmann::ordered_json info = {{"cType", message->conversationType},
                                     {"messageTime", time},
                                     {"tId", message->targetId},
                                     {"fId", message->senderUserId}};
      tavi::NotificationCenter::defaultCenter().post("kZCLibDispatchReadReceiptNotification", nullptr, {}, info);
    }
  });
}

void ZCIMInternalClient::drain() { readReceiptQueue_->drain(); }

std::vector<ZCPublicServiceMenuItem> ZCIMInternalClient::generatePublicServiceMenuItems(
    const nlohmann::ordered_json& array) const {
  return ZCPublicServiceMenuItem::menuItemsFromJsonArray(array);
}

std::shared_ptr<ZCPublicServiceDataSource> ZCIMInternalClient::publicServiceDataSource() const {
  // The returned copy keeps the source alive for the caller even if the setter replaces it
  // afterwards.
  std::lock_guard<std::mutex> lock(dataSourceMutex_);
  return publicServiceDataSource_;
}

void ZCIMInternalClient::setPublicServiceDataSource(std::shared_ptr<ZCPublicServiceDataSource> dataSource) {
  std::lock_guard<std::mutex> lock(dataSourceMutex_);
  publicServiceDataSource_ = std::move(dataSource);
}
