// ZCIM: the chat views' facade, the one object through which the application sets the views up,
// signs them in and out, sends, and hears what arrives. It stands on the chat client (ZCIMClient):
// set-up, connection, sending and the store are the client's; the facade adds what the views need
// around them: the profiles of users and groups (zc_info_cache.h), the current user, the message
// avatars' size and shape, the received-message delegate with its alert-sound and local-notification
// questions, and the announcements that keep an open conversation screen up to date.
//
// The facade is registered by the name "ZCIM" (registerKit, which initWithAppKey also calls), so the
// chat client knows the views are present and leaves its receive and status delegates to them.
//
// Threads. Set-up, sign-in, sign-out, settings and sending are main-thread calls. The received-
// message delegate is called on the chat client's receive queue, one message at a time, and so is
// kZCKitDispatchMessageNotification; the alert-sound and local-notification questions come on the
// main queue (the local-notification one after the sender's name was looked up, on the thread that
// lookup answered on). Send outcomes are announced on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "chat/kit/zc_info_cache.h"
#include "chat/messages/zc_message.h"
#include "platform/foundation/class_registry.h"
#include "platform/ui/geometry.h"

class ZCMessageContent;
struct ZCContentClass;
class ZCIMReceiveBridge;
class ZCIMStatusBridge;

// Posted on the chat client's receive queue for every received message: the message as object
// (std::shared_ptr<ZCMessage>), user info {"left": the messages still to come in the batch}.
inline constexpr char kZCKitDispatchMessageNotification[] = "ZCKitDispatchMessageNotification";
// Posted on the main queue when a message is sent through the facade and stored: the message
// (std::shared_ptr<ZCMessage>, sent status 10) as object.
inline constexpr char kZCKitSendingMessageNotification[] = "ZCKitSendingMessageNotification";
// Posted on the main queue when a stored message's send ended: {"messageId", "sentStatus": 30 or 20}.
inline constexpr char kZCKitMessageSentStatusNotification[] = "ZCKitMessageSentStatusNotification";
// Posted on the main queue when the connection status changed: {"status"}.
inline constexpr char kZCKitConnectionStatusChangedNotification[] = "ZCKitConnectionStatusChangedNotification";

// What the application hears of received messages.
class ZCIMReceiveMessageDelegate {
 public:
  virtual ~ZCIMReceiveMessageDelegate() = default;
  // Every received message, on the receive queue; `left` counts those still to come in its batch.
  virtual void onZCIMReceiveMessage(const std::shared_ptr<ZCMessage>& message, int left) = 0;
  // Asked before the kit plays its sound for a message arriving in the foreground: true when the
  // application plays its own (the kit then plays none).
  virtual bool onZCIMCustomAlertSound(const std::shared_ptr<ZCMessage>& /*message*/) { return false; }
  // Asked before the kit shows its local notification for a message arriving in the background,
  // with the sender's name as the kit knows it: true when the application shows its own.
  virtual bool onZCIMCustomLocalNotification(const std::shared_ptr<ZCMessage>& /*message*/,
                                             const std::string& /*senderName*/) {
    return false;
  }
};

class ZCIMConnectionStatusDelegate {
 public:
  virtual ~ZCIMConnectionStatusDelegate() = default;
  // Main thread.
  virtual void onZCIMConnectionStatusChanged(int64_t status) = 0;
};

enum class ZCUserAvatarStyle { Rectangle, Cycle };

class ZCIM : public tavi::Object {
 public:
  // The sound the kit plays for a message arriving in the foreground.
  static constexpr unsigned kMessageSoundId = 1007;

  static ZCIM& shareZCIM();
  // Registers "ZCIM" and the kit's screen classes in the class registry. Idempotent.
  static void registerKit();

  ZCIM(const ZCIM&) = delete;
  ZCIM& operator=(const ZCIM&) = delete;

  // ---- Set-up and sign-in
  // Sets the chat client up with the key and installs the kit as its receive and status delegate.
  void initWithAppKey(const std::string& appKey);
  // Registers a content class with the chat client (so it is sent, stored and decoded).
  void registerMessageType(const ZCContentClass& contentClass);
  // Connects with the token. Success gets the user id the server assigned (the user's profile file
  // is opened and the quiet period read first); error a code; tokenIncorrect is called for a token
  // the server refused. Callbacks on the chat client's connect queue (not the main thread).
  void connectWithToken(const std::optional<std::string>& token, std::function<void(const std::string& userId)> success,
                        std::function<void(int64_t code)> error, std::function<void()> tokenIncorrect);
  // Disconnects without keeping push delivery for the device, and forgets the current user and
  // every profile in memory.
  void logout();
  // Disconnects; with keepPush the server goes on pushing to the device.
  void disconnect(bool keepPush);

  // The signed-in user as the views show it and as commands carry it as their sender. Setting it
  // also refreshes the user's own profile and tells the chat client.
  void setCurrentUserInfo(std::shared_ptr<ZCUserInfo> user);
  std::shared_ptr<ZCUserInfo> currentUserInfo() const;

  // ---- Profiles
  ZCIMInfoCache& infoCache() { return *cache_; }
  void setUserInfoDataSource(std::shared_ptr<ZCIMUserInfoDataSource> provider) { cache_->setUserInfoDataSource(std::move(provider)); }
  void setGroupInfoDataSource(std::shared_ptr<ZCIMGroupInfoDataSource> provider) { cache_->setGroupInfoDataSource(std::move(provider)); }
  void setGroupUserInfoDataSource(std::shared_ptr<ZCIMGroupUserInfoDataSource> provider) {
    cache_->setGroupUserInfoDataSource(std::move(provider));
  }
  // Profiles kept across starts, in a file of the signed-in user (off: memory only).
  void setEnablePersistentUserInfoCache(bool enabled) { cache_->setPersistent(enabled); }
  bool enablePersistentUserInfoCache() const { return cache_->isPersistent(); }
  void refreshUserInfoCache(std::shared_ptr<ZCUserInfo> user, const std::string& userId) {
    cache_->refreshUserInfo(std::move(user), userId);
  }
  std::shared_ptr<ZCUserInfo> getUserInfoCache(const std::string& userId) const { return cache_->cachedUserInfo(userId); }
  void clearUserInfoCache() { cache_->clearUserInfo(); }
  void refreshGroupInfoCache(std::shared_ptr<ZCGroup> group, const std::string& groupId) {
    cache_->refreshGroupInfo(std::move(group), groupId);
  }
  void clearGroupInfoCache() { cache_->clearGroupInfo(); }
  void refreshGroupUserInfoCache(std::shared_ptr<ZCUserInfo> user, const std::string& userId, const std::string& groupId) {
    cache_->refreshGroupUserInfo(std::move(user), userId, groupId);
  }
  // Forgets the members of every group: their names and portraits are asked again.
  void clearGroupUserInfoCache() { cache_->clearAllGroupUserInfo(); }

  // ---- How messages look: the avatar beside each message, points and shape.
  CGSize globalMessagePortraitSize() const;
  void setGlobalMessagePortraitSize(CGSize size);
  ZCUserAvatarStyle globalMessageAvatarStyle() const;
  void setGlobalMessageAvatarStyle(ZCUserAvatarStyle style);

  // ---- Receiving
  void setReceiveMessageDelegate(std::shared_ptr<ZCIMReceiveMessageDelegate> delegate);
  std::shared_ptr<ZCIMReceiveMessageDelegate> receiveMessageDelegate() const;
  void setConnectionStatusDelegate(std::shared_ptr<ZCIMConnectionStatusDelegate> delegate);
  // The daily period without alerts, as the chat server keeps it: start "HH:mm:ss" (local time) and
  // span in minutes. Read after every connect and whenever the chat client says it changed.
  void setQuietHours(std::optional<std::string> startTime, int32_t spanMinutes);
  // True when `time` (seconds since 1970) lies inside the quiet period.
  bool isInQuietPeriod(double time) const;
  // The conversation a conversation screen shows now (its messages need no alert); type 0 for none.
  void setVisibleConversation(uint64_t type, const std::string& targetId);
  // Delivers a received message as the chat client does (tests and the benchmark feed it directly).
  void dispatchReceivedMessage(const std::shared_ptr<ZCMessage>& message, int left);

  // ---- Sending (main thread)
  using SendSuccess = std::function<void(int64_t messageId)>;
  using SendError = std::function<void(int32_t code, int64_t messageId)>;
  // Sends through the chat client, which stores the message when its content asks for it. A command
  // without a sender gets the current user as its sender. A stored message is announced at once
  // (kZCKitSendingMessageNotification) and its outcome later (kZCKitMessageSentStatusNotification);
  // then success gets the message id, or error the code and the id, on the chat client's thread.
  std::shared_ptr<ZCMessage> sendMessage(uint64_t type, const std::string& targetId,
                                         const std::shared_ptr<ZCMessageContent>& content,
                                         const std::optional<std::string>& pushContent,
                                         const std::optional<std::string>& pushData, SendSuccess success,
                                         SendError error);
  // The same for a picture, which the chat client uploads first.
  std::shared_ptr<ZCMessage> sendMediaMessage(uint64_t type, const std::string& targetId,
                                              const std::shared_ptr<ZCMessageContent>& content,
                                              const std::optional<std::string>& pushContent,
                                              const std::optional<std::string>& pushData, SendSuccess success,
                                              SendError error);

  // Back to a fresh process's state (tests): no delegates, providers, user or profiles.
  void resetForTesting();

 private:
  friend class ZCIMReceiveBridge;
  friend class ZCIMStatusBridge;
  ZCIM();
  void alertForMessage(const std::shared_ptr<ZCMessage>& message);
  void showLocalNotification(const std::shared_ptr<ZCMessage>& message, const std::string& senderName);
  void readQuietHours();
  std::shared_ptr<ZCMessage> announced(std::shared_ptr<ZCMessage> message);
  void connectionStatusChanged(int64_t status);

  mutable std::mutex mutex_;
  std::shared_ptr<ZCIMInfoCache> cache_;
  std::shared_ptr<ZCIMReceiveBridge> receiveBridge_;
  std::shared_ptr<ZCIMStatusBridge> statusBridge_;
  std::string appKey_;
  std::shared_ptr<ZCUserInfo> currentUser_;
  std::weak_ptr<ZCIMReceiveMessageDelegate> receiveDelegate_;
  std::weak_ptr<ZCIMConnectionStatusDelegate> statusDelegate_;
  CGSize portraitSize_{46, 46};
  ZCUserAvatarStyle avatarStyle_ = ZCUserAvatarStyle::Rectangle;
  std::optional<int> quietStart_;  // seconds after midnight
  int32_t quietSpan_ = 0;          // minutes
  uint64_t visibleType_ = 0;
  std::string visibleTarget_;
};
