// ZCIMClient: blacklist, per-conversation push blocking with its cache, and the quiet period.
#include <sstream>

#include "chat/client/util/zc_logger.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_listeners.h"
#include "chat/engine/engine_api.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"

namespace {

// Engine status 0 (not blocked) reads 1 (notify); anything else 0 (do not disturb).
class ZCStatusAckListener : public ZephCloud::BizAckListener {
 public:
  // Moving the std::function arguments into the members keeps whatever the caller captured alive
  // until the acknowledgement arrives, which can be long after the requesting method has returned.
  ZCStatusAckListener(ZCIMClient::StatusSuccess success, ZCIMClient::ErrorCode32 error)
      : success_(std::move(success)), error_(std::move(error)) {}
  // Runs at most one callback and then frees the object. The listener must therefore come from
  // new, and nothing may touch it once this call has been made.
  void OnBizAck(int32_t code, int32_t value) override {
    if (code == 0) {
      if (success_) success_(value == 0 ? 1 : 0);
    } else if (error_) {
      error_(code);
    }
    delete this;
  }

 private:
  ZCIMClient::StatusSuccess success_;
  ZCIMClient::ErrorCode32 error_;
};

// Unlike ZCStatusAckListener, this one hands the engine's value on unchanged: an acknowledged 0
// reaches the success callback as 0, not as 1.
class ZCBlackListStatusListener : public ZephCloud::BizAckListener {
 public:
  ZCBlackListStatusListener(ZCIMClient::StatusSuccess success, ZCIMClient::ErrorCode32 error)
      : success_(std::move(success)), error_(std::move(error)) {}
  void OnBizAck(int32_t code, int32_t value) override {
    if (code == 0) {
      if (success_) success_(value);
    } else if (error_) {
      error_(code);
    }
    delete this;
  }

 private:
  ZCIMClient::StatusSuccess success_;
  ZCIMClient::ErrorCode32 error_;
};

class ZCBlacklistInfoListener : public ZephCloud::BlacklistInfoListener {
 public:
  using Success = std::function<void(const std::optional<std::vector<std::string>>&)>;
  ZCBlacklistInfoListener(Success success, ZCIMClient::ErrorCode32 error)
      : success_(std::move(success)), error_(std::move(error)) {}
  // Turns newline-separated text into a list, so "u1\nu2" becomes two ids. Like OnError it deletes
  // the listener, so only one of the two methods may ever be called, and only once.
  void OnBlacklist(const char* ids) override {
    if (success_) {
      // Building a std::string from a null pointer is undefined, so null is folded into the empty
      // case first.
      std::string text = ids ? ids : "";
      if (text.empty()) {
        // No ids at all arrive as nullopt and not as an empty vector, so a success callback has to
        // test the optional before it reads it.
        success_(std::nullopt);
      } else {
        success_(tavi::split(text, "\n"));
      }
    }
    delete this;
  }
  void OnError(int32_t code) override {
    if (error_) error_(code);
    delete this;
  }

 private:
  Success success_;
  ZCIMClient::ErrorCode32 error_;
};

class ZCPushSettingOperationListener : public ZephCloud::PushSettingListener {
 public:
  using Success = std::function<void(const std::optional<std::string>&, int32_t)>;
  ZCPushSettingOperationListener(Success success, ZCIMClient::ErrorCode32 error)
      : success_(std::move(success)), error_(std::move(error)) {}
  // A null start time becomes nullopt, while a non-null one is copied into a string, so the
  // callback's value does not depend on the engine's buffer. The span is passed on as it came.
  void OnPushSetting(const char* start, int32_t span) override {
    if (success_) success_(start ? std::optional<std::string>(start) : std::nullopt, span);
    delete this;
  }
  void OnError(int32_t code) override {
    if (error_) error_(code);
    delete this;
  }

 private:
  Success success_;
  ZCIMClient::ErrorCode32 error_;
};

// Type 1 with target "u2" gives "1;;;u2". The type is part of the key because the same id can name
// a conversation of another type. As the number comes first, the first ";;;" ends it, and a target
// that itself contains ";;;" cannot collide with another type's key.
std::string cacheKey(uint64_t type, const std::string& targetId) {
  return std::to_string(static_cast<int64_t>(type)) + ";;;" + targetId;
}

namespace zc_im_client_settings {
ZCIMClient::ErrorCode widen(ZCIMClient::ErrorCode32 error) {
  // An empty callback has to stay empty. Wrapped in the lambda it would look callable, pass a null
  // check, and then throw std::bad_function_call when an error came in.
  if (!error) return nullptr;
  return [error](int64_t code) { error(static_cast<int32_t>(code)); };
}
}  // namespace zc_im_client_settings

}  // namespace

void ZCIMClient::addToBlacklist(const std::string& userId, Callback success, ErrorCode32 error) {
  // An empty id ends the call silently: neither callback runs, so a caller must not wait for one.
  if (userId.empty()) return;
  zc_engine_add_to_blacklist(
      userId.c_str(), new ZCOperationAckListener(std::move(success), zc_im_client_settings::widen(std::move(error))));
}

void ZCIMClient::removeFromBlacklist(const std::string& userId, Callback success, ErrorCode32 error) {
  if (userId.empty()) return;
  zc_engine_remove_from_blacklist(
      userId.c_str(), new ZCOperationAckListener(std::move(success), zc_im_client_settings::widen(std::move(error))));
}

void ZCIMClient::getBlacklistStatus(const std::string& userId, StatusSuccess success, ErrorCode32 error) {
  if (userId.empty()) return;
  // The raw pointer is not leaked: the listener deletes itself when the acknowledgement reaches
  // it.
  zc_engine_get_blacklist_status(userId.c_str(), new ZCBlackListStatusListener(std::move(success), std::move(error)));
}

void ZCIMClient::getBlacklist(std::function<void(const std::optional<std::vector<std::string>>&)> success,
                              ErrorCode32 error) {
  zc_engine_get_blacklist(new ZCBlacklistInfoListener(std::move(success), std::move(error)));
}

// Gives nullopt both when there is no cache and when the key is not in it. The status is returned
// by value, so nothing refers into the map once the lock is released.
std::optional<int32_t> ZCIMClient::cachedNotificationStatus(uint64_t type, const std::string& targetId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!conversationNotifyCache_) return std::nullopt;
  auto it = conversationNotifyCache_->find(cacheKey(type, targetId));
  if (it == conversationNotifyCache_->end()) return std::nullopt;
  return it->second;
}

// Answers from the cache on the calling thread, before returning, when it can. Otherwise it asks
// the engine and the answer comes through ZCStatusAckListener, already turned into 1 for notify or
// 0 for do not disturb.
void ZCIMClient::getConversationNotificationStatus(uint64_t type, const std::string& targetId, StatusSuccess success,
                                                   ErrorCode32 error) {
  ZCLog("-[ZCIMClient getConversationNotificationStatus:targetId:success:error:]", 2);
  if (targetId.empty()) return;
  if (auto cached = cachedNotificationStatus(type, targetId)) {
    // The lock was released inside cachedNotificationStatus, so this callback may call back into
    // the client without deadlocking on mutex_.
    if (success) success(*cached);
    return;
  }
  std::string key = cacheKey(type, targetId);
  auto store = [this, key, success](int32_t status) {
    // The cache is shared with other threads: written on the main queue, under the client's lock.
    // The read went out because the cache had nothing; anything there now came from a change the
    // server acknowledged after the read was sent, which this older reading must not undo.
    tavi::dispatchMain([this, key, status] {
      std::lock_guard<std::mutex> lock(mutex_);
      // emplace inserts only when the key is absent. If a mute stored 0 while this read was under
      // way, a late reading of 1 leaves the 0 in place.
      if (conversationNotifyCache_) conversationNotifyCache_->emplace(key, status);
    });
    // The cache write is only queued above, so this callback can run before
    // cachedNotificationStatus sees the new value.
    if (success) success(status);
  };
  zc_engine_get_conversation_notification_status(targetId.c_str(), static_cast<int32_t>(type),
                                                  new ZCStatusAckListener(store, std::move(error)));
}

// The cache changes only after a successful acknowledgement. When the engine reports an error,
// store never runs and the previously cached status stays.
void ZCIMClient::setConversationNotificationStatus(uint64_t type, const std::string& targetId, bool isBlocked,
                                                   StatusSuccess success, ErrorCode32 error) {
  ZCLog("-[ZCIMClient setConversationNotificationStatus:targetId:isBlocked:success:error:]", 2);
  if (targetId.empty()) return;
  std::string key = cacheKey(type, targetId);
  auto store = [this, key, success](int32_t status) {
    tavi::dispatchMain([this, key, status] {
      std::lock_guard<std::mutex> lock(mutex_);
      // Assignment replaces an existing entry, unlike the emplace of the read path, because an
      // acknowledged change is newer than whatever the cache holds.
      if (conversationNotifyCache_) (*conversationNotifyCache_)[key] = status;
    });
    if (success) success(status);
  };
  zc_engine_set_conversation_notification_status(targetId.c_str(), static_cast<int32_t>(type), isBlocked,
                                                  new ZCStatusAckListener(store, std::move(error)));
}

void ZCIMClient::setNotificationQuietHours(const std::string& startTime, int32_t spanMins, Callback success,
                                           ErrorCode32 error) {
  // This wrapper is never empty, so the notification goes out on success even when the caller gave
  // no callback. It is posted before success runs, so observers have been told by the time the
  // caller hears of it.
  auto posted = [success] {
    tavi::NotificationCenter::defaultCenter().post("ZCLibDispatchResetNotificationQuietStatusNotification");
    if (success) success();
  };
  zc_engine_set_quiet_hours(startTime.c_str(), spanMins,
                            new ZCOperationAckListener(posted, zc_im_client_settings::widen(std::move(error))));
}

void ZCIMClient::removeNotificationQuietHours(Callback success, ErrorCode32 error) {
  zc_engine_remove_quiet_hours(
      new ZCOperationAckListener(std::move(success), zc_im_client_settings::widen(std::move(error))));
}

void ZCIMClient::getNotificationQuietHours(std::function<void(const std::optional<std::string>&, int32_t)> success,
                                           ErrorCode32 error) {
  zc_engine_get_quiet_hours(new ZCPushSettingOperationListener(std::move(success), std::move(error)));
}
