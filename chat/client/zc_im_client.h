// The chat client: the one object through which the application and the chat screens reach the chat
// service. Set-up, sign-in and reconnection, sending, receiving and the local store; it talks to the
// chat engine only through the engine's flat functions.
//
// Threads: set-up, sign-in, the connection status, the life-cycle handlers and every timer run on
// the main thread (initWithAppKey and connectWithToken move there themselves). Messages reach the
// engine on the serial send queue in call order; received messages pass the serial receive queue.
// The connect callbacks run on the global queue. The callbacks of a message's send (the push-data
// forms) run on the main thread, after the message's sent status is written there; those of the
// message-object form on the thread the engine answers on.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "chat/messages/zc_message.h"
#include "chat/messages/zc_message_content.h"
#include "chat/messages/zc_user_models.h"

namespace tavi {
class SerialQueue;
class Reachability;
}
namespace ZephCloud {
class MessageListener;
}
class ZCReceiveMessageListener;
class ZCConnectionStatusChangeListener;
class ZCConnectAckListener;
class ZCNaviObserver;
class ZCDownload;
class ZCTypingStatusDelegate;
class ZCPublicServiceProfile;
class ZCPublicServiceWebViewController;
struct ZCUserData;
struct ZCCustomerServiceInfo;
struct ZCCustomerServiceConfig;
struct ZCCustomerServiceGroupItem;
struct ZCCustomerServiceSession;
struct ZCUserTypingStatus;
class ZCUploadMediaStatusListener;
class ZCUploadImageStatusListener;

enum ZCConnectionStatus : int64_t {
  ZCConnectionStatusUnknown = -1,
  ZCConnectionStatusConnected = 0,
  ZCConnectionStatusNetworkUnavailable = 1,
  ZCConnectionStatusCellular = 4,
  ZCConnectionStatusWiFi = 5,
  ZCConnectionStatusKickedOffline = 6,
  ZCConnectionStatusConnecting = 10,
  ZCConnectionStatusUnconnected = 11,
  ZCConnectionStatusSignedOut = 12,
  ZCConnectionStatusTokenIncorrect = 31004,
};

class ZCIMClientReceiveMessageDelegate {
 public:
  virtual ~ZCIMClientReceiveMessageDelegate() = default;
  // On the receive queue; `left` counts the ordinary messages still to come in the batch.
  virtual void onReceived(const std::shared_ptr<ZCMessage>& message, int32_t left, const std::any& object) = 0;
  // Optional, on the receive queue: a stored message was recalled (its local id).
  virtual void onMessageRecalled(int64_t /*messageId*/) {}
  virtual void onMessageReceiptRequest(uint64_t /*type*/, const std::string& /*targetId*/,
                                       const std::string& /*messageUId*/) {}
  virtual void onMessageReceiptResponse(uint64_t /*type*/, const std::string& /*targetId*/,
                                        const std::string& /*messageUId*/,
                                        const std::map<std::string, int64_t>& /*readerList*/) {}
};

class ZCConnectionStatusChangeDelegate {
 public:
  virtual ~ZCConnectionStatusChangeDelegate() = default;
  // On the main thread.
  virtual void onConnectionStatusChanged(int64_t status) = 0;
};

// A companion observer; every member is optional.
class ZCWatchKitStatusDelegate {
 public:
  virtual ~ZCWatchKitStatusDelegate() = default;
  virtual void notifyWatchKitConnectionStatusChanged(int64_t) {}
  virtual void notifyWatchKitSendMessage(const std::shared_ptr<ZCMessage>&) {}
  virtual void notifyWatchKitSendMessageCompletion(int64_t /*messageId*/, int32_t /*status*/) {}
  virtual void notifyWatchKitReceivedMessage(const std::shared_ptr<ZCMessage>&) {}
  virtual void notifyWatchKitClearMessages(uint64_t /*type*/, const std::string& /*targetId*/) {}
  virtual void notifyWatchKitClearUnReadStatus(uint64_t /*type*/, const std::string& /*targetId*/) {}
  virtual void notifyWatchKitDeleteMessages(const std::vector<int64_t>&) {}
  virtual void notifyWatchKitClearConversations(const std::vector<uint64_t>&) {}
  virtual void notifyWatchKitCreateDiscussion(const std::string& /*name*/, const std::vector<std::string>&) {}
  virtual void notifyWatchKitCreateDiscussionSuccess(const std::string& /*discussionId*/) {}
  virtual void notifyWatchKitCreateDiscussionError(int32_t /*code*/) {}
  virtual void notifyWatchKitAddMemberToDiscussion(const std::string&, const std::vector<std::string>&) {}
  virtual void notifyWatchKitRemoveMemberFromDiscussion(const std::string&, const std::string& /*userId*/) {}
  virtual void notifyWatchKitQuitDiscussion(const std::string&) {}
  // Operation 100 invite, 101 remove a member, 102 quit.
  virtual void notifyWatchKitDiscussionOperationCompletion(int32_t /*operation*/, int32_t /*status*/) {}
};

class ZCIMClient {
 public:
  using ConnectSuccess = std::function<void(const std::string& userId)>;
  using ErrorCode = std::function<void(int64_t code)>;
  using Callback = std::function<void()>;
  using SendSuccess = std::function<void(int64_t messageId)>;
  using SendError = std::function<void(int32_t code, int64_t messageId)>;
  using SendMessageSuccess = std::function<void(const std::shared_ptr<ZCMessage>&)>;
  using SendMessageError = std::function<void(int32_t code, const std::shared_ptr<ZCMessage>&)>;

  static ZCIMClient& sharedZCIMClient();
  ZCIMClient(const ZCIMClient&) = delete;
  ZCIMClient& operator=(const ZCIMClient&) = delete;

  static constexpr const char* kSDKVersion = "2.7.2";

  // ---- Set-up ----
  void initWithAppKey(const std::string& appKey);
  void initIMClientWithAppKey(const std::string& appKey);
  // Registers the class under its object name and tells the engine its flag (status classes: 0).
  void registerMessageType(const ZCContentClass& contentClass);
  void registerAllSignalMessage();
  // The object names of the signal messages, in the order handed to the engine.
  static std::vector<std::string> getSignalMessageClassList();
  void setDeviceToken(const std::string& token);
  void setVoIPDeviceToken(const std::string& token);
  [[nodiscard]] bool setServerInfo(const std::string& naviServer, const std::string& fileServer);
  void setCurrentUserInfo(const std::shared_ptr<ZCUserInfo>& user);
  std::shared_ptr<ZCUserInfo> currentUserInfo() const;
  void setCurrentToken(const std::optional<std::string>& token);
  void clearCurrentToken() { setCurrentToken(std::nullopt); }
  std::optional<std::string> currentToken() const;
  std::optional<std::string> currentUserId() const;
  std::optional<std::string> getUserIdByToken(const std::optional<std::string>& token);
  std::optional<std::string> getUserIdByCurrentToken() { return getUserIdByToken(currentToken()); }
  void setReceiveMessageDelegate(const std::shared_ptr<ZCIMClientReceiveMessageDelegate>& delegate,
                                 std::any object = {});
  void setWatchKitStatusDelegate(const std::shared_ptr<ZCWatchKitStatusDelegate>& delegate);
  std::shared_ptr<ZCWatchKitStatusDelegate> watchKitStatusDelegate() const;
  void setEnviromentChangedListener(int32_t event);
  // True when the chat-views kit's facade class "ZCIM" is registered in the program.
  static bool isViewKitPresent();
  // 0 not reachable, 1 Wi-Fi, 2 cellular.
  int getCurrentNetworkStatus() const;
  void setLogLevel(uint64_t level);
  uint64_t logLevel() const { return logLevel_; }
  static std::string getSDKVersion() { return kSDKVersion; }
  int64_t getDeltaTime() const;
  bool isValidUser() const;
  const std::string& appKey() const { return appKey_; }
  const std::string& deviceId() const { return deviceId_; }
  std::string naviServer() const;
  std::optional<std::string> fileServer() const;
  uint64_t sdkRunningMode() const { return sdkRunningMode_; }
  bool isSuspended() const { return suspended_; }
  std::string fileStoragePath() const;

  // Life cycle (main thread); installed by the set-up.
  void handleAppSuspend();
  void delaySuspend();
  void delayEndBackgroundTask();
  void handleAppResume();
  // Reachability status: 0 not reachable, 1 Wi-Fi, 2 cellular.
  void networkChanged(int reachability);

  // ---- Connection ----
  void connectWithToken(const std::optional<std::string>& token, ConnectSuccess success, ErrorCode error,
                        Callback tokenIncorrect);
  void connect(const std::optional<std::string>& token, ConnectSuccess success, ErrorCode error,
               Callback tokenIncorrect);
  void checkCmp();
  void connect();
  void updateCmp(std::optional<bool> connecting);
  int64_t getConnectionStatus() const { return status_; }
  // Tests that drive the status machine without a server start from a chosen status.
  void setConnectionStatusForTesting(int64_t status) { status_ = status; }
  void setZCConnectionStatusChangeDelegate(const std::shared_ptr<ZCConnectionStatusChangeDelegate>& delegate);
  void startRetry();
  void stopRetry();
  void reconnect();
  void reconnect(ConnectSuccess success, ErrorCode error);
  void connectTimerExpired();
  void clearConnectTimer();
  void startChatRoomHeartbeatTimer();
  void stopChatRoomHeartbeatTimer();
  void sendChatRoomHeartbeat();
  void rejoinChatRoom(const std::string& roomId, int32_t messageCount, Callback success, ErrorCode error);
  void rejoinChatRoomList();
  void disconnect(bool keepPush);
  void disconnect() { disconnect(true); }
  void logout() { disconnect(false); }
  // The status table's map of engine exception codes and reachability statuses.
  static int64_t mapConnectionCode(int64_t code);
  // Seconds before retry number `count` (from 0): 1, 2, 4, 8, 16, 32, then the maximum; never above it.
  static uint64_t retryDelay(int count, uint64_t maximum);
  // Retry bookkeeping, for tests.
  int retryCount() const { return retryCount_; }
  bool isRetryScheduled() const { return retryTask_ != 0; }
  bool isConnectTimerScheduled() const { return connectTask_ != 0; }
  // Main thread: the acknowledgement and the exception as the engine reports them.
  void handleConnectAck(int32_t code, const std::string& text);
  void handleConnectionException(int32_t code);

  // ---- Sending ----
  // A content that is stored (persistent flag 1) is stored first; when the store refuses it (local
  // id -1, with a target and an object name) the message is not sent and fails with 33002 (status
  // 20), as no success may be reported for a message that is gone. The message's outcome (sent
  // status, UID, time) is written on the main thread, and the success or error callback runs there
  // after it: a callback never finds the message still sending.
  std::shared_ptr<ZCMessage> sendMessage(uint64_t type, const std::string& targetId,
                                         const std::shared_ptr<ZCMessageContent>& content,
                                         const std::optional<std::string>& pushContent,
                                         const std::optional<std::string>& pushData, SendSuccess success,
                                         SendError error);
  std::shared_ptr<ZCMessage> sendStatusMessage(uint64_t type, const std::string& targetId,
                                               const std::shared_ptr<ZCMessageContent>& content, SendSuccess success,
                                               SendError error);
  std::shared_ptr<ZCMessage> sendSavedMessage(const std::shared_ptr<ZCMessage>& message,
                                              const std::optional<std::string>& object,
                                              const std::optional<std::string>& pushContent,
                                              const std::optional<std::string>& pushData, SendSuccess success,
                                              SendError error);
  // At most 300 members, each id under 320 bytes; a longer list or id is refused with 33003.
  std::shared_ptr<ZCMessage> sendDirectionalMessage(uint64_t type, const std::string& targetId,
                                                    const std::vector<std::string>& userIdList,
                                                    const std::shared_ptr<ZCMessageContent>& content,
                                                    const std::optional<std::string>& pushContent,
                                                    const std::optional<std::string>& pushData, SendSuccess success,
                                                    SendError error);
  // Callbacks with the message object; nothing for a missing target or content.
  std::shared_ptr<ZCMessage> sendMessageObject(uint64_t type, const std::string& targetId,
                                               const std::shared_ptr<ZCMessageContent>& content,
                                               const std::optional<std::string>& pushContent,
                                               const std::optional<std::string>& pushData,
                                               SendMessageSuccess success, SendMessageError error);
  std::shared_ptr<ZCMessage> insertOutgoingMessage(uint64_t type, const std::string& targetId, uint64_t sentStatus,
                                                   const std::shared_ptr<ZCMessageContent>& content,
                                                   int64_t sentTime = -1);
  std::shared_ptr<ZCMessage> insertIncomingMessage(uint64_t type, const std::string& targetId,
                                                   const std::string& senderUserId, uint64_t receivedStatus,
                                                   const std::shared_ptr<ZCMessageContent>& content,
                                                   int64_t sentTime = -1);
  static std::string payloadOfMessageContent(const std::shared_ptr<ZCMessageContent>& content);
  static uint32_t persistentFlagOfMessageContent(const std::shared_ptr<ZCMessageContent>& content);
  static int64_t transferTypeOfMessageContent(const std::shared_ptr<ZCMessageContent>& content);

  // ---- Discussions, groups and chat rooms ----
  using DiscussionSuccess = std::function<void(const std::shared_ptr<ZCDiscussion>&)>;
  void getDiscussion(const std::string& discussionId, DiscussionSuccess success, std::function<void(int32_t)> error);
  void setDiscussionName(const std::string& discussionId, const std::optional<std::string>& name, Callback success,
                         std::function<void(int32_t)> error);
  // Names are cut to 40 UTF-16 units; ids of 320 bytes or more, or more than 300 of them, are refused
  // with 33003.
  void createDiscussion(const std::string& name, const std::vector<std::string>& userIdList,
                        DiscussionSuccess success, std::function<void(int32_t)> error);
  void addMemberToDiscussion(const std::string& discussionId, const std::vector<std::string>& userIdList,
                             DiscussionSuccess success, std::function<void(int32_t)> error);
  void removeMemberFromDiscussion(const std::string& discussionId, const std::string& userId,
                                  DiscussionSuccess success, std::function<void(int32_t)> error);
  void quitDiscussion(const std::string& discussionId, DiscussionSuccess success, std::function<void(int32_t)> error);
  void setDiscussionInviteStatus(const std::string& discussionId, bool isOpen, Callback success,
                                 std::function<void(int32_t)> error);
  // Groups without an id are refused with 33003, as are ids of 64 bytes or more and names of 256 or more.
  void syncGroups(const std::vector<ZCGroup>& groups, Callback success, std::function<void(int32_t)> error);
  void joinGroup(const std::string& groupId, const std::optional<std::string>& groupName, Callback success,
                 std::function<void(int32_t)> error);
  void quitGroup(const std::string& groupId, Callback success, std::function<void(int32_t)> error);
  void joinChatRoom(const std::string& roomId, int32_t messageCount, Callback success,
                    std::function<void(int32_t)> error);
  void joinExistChatRoom(const std::string& roomId, int32_t messageCount, Callback success,
                         std::function<void(int32_t)> error);
  void quitChatRoom(const std::string& roomId, Callback success, std::function<void(int32_t)> error);
  void getChatRoomInfo(const std::string& roomId, int32_t count, int32_t order,
                       std::function<void(const ZCChatRoomInfo&)> success, std::function<void(int32_t)> error);
  std::set<std::string> chatRoomList() const;
  bool isChatRoomHeartbeatRunning() const { return heartbeatTask_ != 0; }

  // ---- Blacklist, notification status and quiet hours ----
  using StatusSuccess = std::function<void(int32_t status)>;
  using ErrorCode32 = std::function<void(int32_t code)>;
  void addToBlacklist(const std::string& userId, Callback success, ErrorCode32 error);
  void removeFromBlacklist(const std::string& userId, Callback success, ErrorCode32 error);
  // success(101) for a blacklisted user, else success(0).
  void getBlacklistStatus(const std::string& userId, StatusSuccess success, ErrorCode32 error);
  // success(none) for an empty list.
  void getBlacklist(std::function<void(const std::optional<std::vector<std::string>>&)> success, ErrorCode32 error);
  // 0 do not disturb, 1 notify; read from the cache when it holds the conversation.
  void getConversationNotificationStatus(uint64_t type, const std::string& targetId, StatusSuccess success,
                                         ErrorCode32 error);
  void setConversationNotificationStatus(uint64_t type, const std::string& targetId, bool isBlocked,
                                         StatusSuccess success, ErrorCode32 error);
  // Posts "ZCLibDispatchResetNotificationQuietStatusNotification" once after success.
  void setNotificationQuietHours(const std::string& startTime, int32_t spanMins, Callback success, ErrorCode32 error);
  void removeNotificationQuietHours(Callback success, ErrorCode32 error);
  void getNotificationQuietHours(std::function<void(const std::optional<std::string>&, int32_t)> success,
                                 ErrorCode32 error);
  void setConversationNotificationQuietHours(const std::string& startTime, int32_t spanMins, Callback success,
                                             ErrorCode32 error) {
    setNotificationQuietHours(startTime, spanMins, std::move(success), std::move(error));
  }
  void removeConversationNotificationQuietHours(Callback success, ErrorCode32 error) {
    removeNotificationQuietHours(std::move(success), std::move(error));
  }
  // The cached status of a conversation ("%zd;;;%@" key), when there is one.
  std::optional<int32_t> cachedNotificationStatus(uint64_t type, const std::string& targetId) const;

  // ---- Receiving ----
  void receiveFakeMessage(const std::shared_ptr<ZCMessage>& message);
  // Swallows a received message when it answers true (the location-sharing service's hook).
  void setReceiveInterceptor(std::function<bool(const std::shared_ptr<ZCMessage>&)> interceptor);
  // Queues `message` for the receive delegate behind the messages already received.
  void postReceivedMessage(const std::shared_ptr<ZCMessage>& message);

  // ---- Local store ----
  std::vector<std::shared_ptr<ZCConversation>> getConversationList(const std::vector<uint64_t>& types);
  std::shared_ptr<ZCConversation> getConversation(uint64_t type, const std::string& targetId);
  [[nodiscard]] bool removeConversation(uint64_t type, const std::string& targetId);
  [[nodiscard]] bool clearConversations(const std::vector<uint64_t>& types);
  [[nodiscard]] bool setConversationToTop(uint64_t type, const std::string& targetId, bool isTop);
  int32_t getTotalUnreadCount();
  int32_t getUnreadCount(uint64_t type, const std::string& targetId);
  int32_t getUnreadCount(const std::vector<uint64_t>& types);
  [[nodiscard]] bool clearMessagesUnreadStatus(uint64_t type, const std::string& targetId);
  // Newest first; `count` messages sent before the message `oldestMessageId` (-1: the newest).
  std::vector<std::shared_ptr<ZCMessage>> getHistoryMessages(uint64_t type, const std::string& targetId,
                                                             int64_t oldestMessageId, int32_t count);
  std::vector<std::shared_ptr<ZCMessage>> getHistoryMessages(uint64_t type, const std::string& targetId,
                                                             const std::string& objectName,
                                                             int64_t oldestMessageId, int32_t count);
  std::vector<std::shared_ptr<ZCMessage>> getLatestMessages(uint64_t type, const std::string& targetId,
                                                            int32_t count);
  std::shared_ptr<ZCMessage> getMessage(int64_t messageId);
  std::shared_ptr<ZCMessage> getMessageByUId(const std::string& uid);
  int32_t getMessageCount(uint64_t type, const std::string& targetId);
  [[nodiscard]] bool deleteMessages(const std::vector<int64_t>& messageIds);
  [[nodiscard]] bool clearMessages(uint64_t type, const std::string& targetId);
  [[nodiscard]] bool setMessageExtra(int64_t messageId, const std::string& extra);
  [[nodiscard]] bool setMessageReceivedStatus(int64_t messageId, uint64_t status);
  [[nodiscard]] bool setMessageSentStatus(int64_t messageId, uint64_t status);
  // Received messages up to `time` (ms) become read; chat rooms answer true at once.
  [[nodiscard]] bool clearMessagesUnreadStatus(uint64_t type, const std::string& targetId, int64_t time);
  int64_t getMessageSendTime(int64_t messageId);
  // Private conversations use read receipts when the tuning file says so.
  bool getConversationMessageReceiptStatus(uint64_t type) const;
  // Discussions and groups only: at most 10 still-flagged messages that mention the user, newest first.
  std::vector<std::shared_ptr<ZCMessage>> getUnreadMentionedMessages(uint64_t type, const std::string& targetId);
  // Clears the conversation's messages on the send queue (compacting the store); callbacks there.
  void deleteMessages(uint64_t type, const std::string& targetId, Callback success, std::function<void(int32_t)> error);
  // The server's profile of a user; callbacks on the engine's thread.
  void getUserInfo(const std::string& userId, std::function<void(const std::shared_ptr<ZCUserInfo>&)> success,
                   std::function<void(int32_t)> error);
  // The server's history before `recordTime` (33007 at once when the navigation answer keeps none).
  void getRemoteHistoryMessages(uint64_t type, const std::string& targetId, int64_t recordTime, int32_t count,
                                std::function<void(const std::vector<std::shared_ptr<ZCMessage>>&)> success,
                                std::function<void(int32_t)> error);
  std::optional<std::string> getTextMessageDraft(uint64_t type, const std::string& targetId);
  [[nodiscard]] bool saveTextMessageDraft(uint64_t type, const std::string& targetId, const std::string& draft);
  [[nodiscard]] bool clearTextMessageDraft(uint64_t type, const std::string& targetId) {
    return saveTextMessageDraft(type, targetId, "");
  }

  // The listener the engine hands received messages to (benchmarks feed it directly).
  ZephCloud::MessageListener* receiveListener();

  // ---- Read receipts, recall and read-status sync ----
  // Success gets the recalled message's local id; its stored content becomes the recall notice.
  void recallMessage(const std::shared_ptr<ZCMessage>& message, SendSuccess success, ErrorCode32 error);
  // Types 1, 2 and 3 only; type 1 of notification, no UID.
  void sendReadReceiptMessage(uint64_t type, const std::string& targetId, int64_t time);
  void sendReadReceiptMessage(uint64_t type, const std::string& targetId, int64_t time, uint64_t receiptType,
                              const std::optional<std::string>& messageUId);
  // 33003 for a message without UID.
  void sendReadReceiptRequest(const std::shared_ptr<ZCMessage>& message, Callback success, ErrorCode32 error);
  // To the senders of the listed messages only; nothing at all for an empty list.
  void sendReadReceiptResponse(uint64_t type, const std::string& targetId,
                               const std::vector<std::shared_ptr<ZCMessage>>& messageList, Callback success,
                               ErrorCode32 error);
  void syncConversationReadStatus(uint64_t type, const std::string& targetId, int64_t time, Callback success,
                                  ErrorCode32 error);
  // The receive chain's services (recall, receipts, read-status sync, typing status): true when the
  // message was theirs. Receive queue.
  bool handleServiceMessage(const std::shared_ptr<ZCMessage>& message);

  // ---- Public service, user data and VoIP ----
  using ProfilesSuccess = std::function<void(const std::vector<std::shared_ptr<ZCPublicServiceProfile>>&)>;
  void searchPublicService(uint64_t searchType, const std::string& searchKey, ProfilesSuccess success,
                           ErrorCode32 error);
  // Conversation type 7 searches business type 1, 8 business type 2, anything else 0.
  void searchPublicServiceByType(uint64_t type, uint64_t searchType, const std::string& searchKey,
                                 ProfilesSuccess success, ErrorCode32 error);
  void subscribePublicService(uint64_t type, const std::string& publicServiceId, Callback success, ErrorCode32 error);
  void unsubscribePublicService(uint64_t type, const std::string& publicServiceId, Callback success,
                                ErrorCode32 error);
  std::shared_ptr<ZCPublicServiceProfile> getPublicServiceProfile(uint64_t type, const std::string& publicServiceId);
  // success or error(0), before returning.
  void getPublicServiceProfile(const std::string& publicServiceId, uint64_t type,
                               std::function<void(const std::shared_ptr<ZCPublicServiceProfile>&)> onSuccess,
                               ErrorCode32 onError);
  // Nothing (not an empty list) when no account is followed.
  std::optional<std::vector<std::shared_ptr<ZCPublicServiceProfile>>> getPublicServiceList();
  void getUserData(std::function<void(const std::optional<ZCUserData>&)> success, ErrorCode32 error);
  void syncUserData(const std::optional<ZCUserData>& userData, Callback success, ErrorCode32 error);
  // A page of no account (its token requests fail), and a page of the account (type, id), named
  // after the account's stored profile when there is one. Main thread.
  std::shared_ptr<ZCPublicServiceWebViewController> getPublicServiceWebViewController(const std::string& url);
  std::shared_ptr<ZCPublicServiceWebViewController> getPublicServiceWebViewController(
      const std::string& url, uint64_t type, const std::string& publicServiceId);
  void uploadUserInfoWithName(const std::string& name, const std::string& data,
                              std::function<void(const std::string&)> success,
                              std::function<void(int32_t, const std::string&)> error);
  // 24002 counts as success; nothing is sent without a stored VoIP token.
  void uploadVoIPDeviceToken(Callback success, ErrorCode32 error);
  void getVoIPMediaChannelInfo(int32_t engineType, const std::string& channelId,
                               const std::optional<std::string>& channelExtra,
                               std::function<void(const std::string&)> success, ErrorCode32 error);
  void setDeviceInfo();

  // ---- Push payload and usage events ----
  // Launch options are the platform's dictionary: the remote payload under
  // "UIApplicationLaunchOptionsRemoteNotificationKey", a local notification (an object whose
  // "userInfo" holds a payload) under "UIApplicationLaunchOptionsLocalNotificationKey".
  // The "ext" of the payload's "zc" block when its "cType" is "SYS" or "PH" and "ext" is an object.
  static std::optional<nlohmann::ordered_json> getPushExtraFromLaunchOptions(const nlohmann::ordered_json& options);
  static std::optional<nlohmann::ordered_json> getPushExtraFromRemoteNotification(
      const nlohmann::ordered_json* payload);
  void recordLaunchOptionsEvent(const nlohmann::ordered_json& options);
  void recordLocalNotificationEvent(const nlohmann::ordered_json& notification);
  void recordRemoteNotificationEvent(const nlohmann::ordered_json& payload);
  void recordEvent(const std::string& key, int32_t count);
  void recordEvent(const std::string& key, int32_t count, double sum);
  void recordEvent(const std::string& key, const nlohmann::ordered_json& segmentation, int32_t count);
  void recordEvent(const std::string& key, const nlohmann::ordered_json& segmentation, int32_t count, double sum);
  void recordLocation(double latitude, double longitude);
  void recordUserDetails(const nlohmann::ordered_json& details);

  // ---- Customer service (conversation type 5) ----
  // Callbacks run on the main queue, read from the session when they run (a stop silences them).
  void startCustomerService(const std::string& customerServiceId, const ZCCustomerServiceInfo& info,
                            std::function<void(const ZCCustomerServiceConfig&)> onSuccess,
                            std::function<void(int32_t code, const std::string& text)> onError,
                            std::function<void(int32_t mode)> onModeType,
                            std::function<void(const std::string& evaluationId)> onPullEvaluation,
                            std::function<void(const std::vector<ZCCustomerServiceGroupItem>&)> onSelectGroup,
                            std::function<void(const std::string& text)> onQuit);
  void stopCustomerService(const std::string& customerServiceId);
  void switchToHumanMode(const std::string& customerServiceId);
  void selectCustomerServiceGroup(const std::string& customerServiceId, const std::optional<std::string>& groupId);
  void sendChangeModelMessage(const std::string& customerServiceId, const std::optional<std::string>& groupId);
  void evaluateCustomerServiceRobot(const std::string& customerServiceId,
                                    const std::optional<std::string>& knownledgeId, bool robotValue,
                                    const std::optional<std::string>& suggest);
  void evaluateCustomerServiceHuman(const std::string& customerServiceId, const std::optional<std::string>& dialogId,
                                    int32_t humanValue, const std::optional<std::string>& suggest);
  void notifyCustomerService(const std::string& customerServiceId, const std::string& warning, bool saveToDB);
  // Receive queue: true when the message was a customer-service control message consumed here.
  bool onCustomerServiceMessageReceived(const std::shared_ptr<ZCMessage>& message);
  // A copy of the session of that id, when there is one (tests).
  std::optional<ZCCustomerServiceSession> customerServiceSession(const std::string& customerServiceId) const;

  // ---- Typing status (private conversations) ----
  void setZCTypingStatusDelegate(const std::shared_ptr<ZCTypingStatusDelegate>& delegate);
  std::optional<std::vector<ZCUserTypingStatus>> getCurrentTypingStatus(uint64_t type, const std::string& targetId);
  void sendTypingStatus(uint64_t type, const std::string& targetId, const std::string& contentType);

  // ---- Media messages ----
  // Progress takes a percent and the local message id.
  using MediaProgress = std::function<void(int32_t percent, int64_t messageId)>;
  using UploadPrepare = std::function<void(const std::shared_ptr<ZCUploadMediaStatusListener>&)>;
  using ImageUploadPrepare = std::function<void(const std::shared_ptr<ZCUploadImageStatusListener>&)>;
  // Stores the message as sending, uploads its picture or file, then publishes it with the remote
  // URL. An upload failure leaves the row and the message at status 20 and calls error once. A
  // picture is encoded (for the upload and for its kept copy) on the picture queue, so its upload
  // begins on a later turn of the main loop; pictures sent one after another keep their order.
  std::shared_ptr<ZCMessage> sendMediaMessage(uint64_t type, const std::string& targetId,
                                              const std::shared_ptr<ZCMessageContent>& content,
                                              const std::optional<std::string>& pushContent,
                                              const std::optional<std::string>& pushData, MediaProgress progress,
                                              SendSuccess success, SendError error);
  std::shared_ptr<ZCMessage> sendImageMessage(uint64_t type, const std::string& targetId,
                                              const std::shared_ptr<ZCMessageContent>& content,
                                              const std::optional<std::string>& pushContent, MediaProgress progress,
                                              SendSuccess success, SendError error);
  std::shared_ptr<ZCMessage> sendImageMessage(uint64_t type, const std::string& targetId,
                                              const std::shared_ptr<ZCMessageContent>& content,
                                              const std::optional<std::string>& pushContent,
                                              const std::optional<std::string>& pushData, MediaProgress progress,
                                              SendSuccess success, SendError error);
  // The application uploads: `uploadPrepare` (required) gets the holder on the caller's thread.
  std::shared_ptr<ZCMessage> sendMediaMessage(uint64_t type, const std::string& targetId,
                                              const std::shared_ptr<ZCMessageContent>& content,
                                              const std::optional<std::string>& pushContent,
                                              const std::optional<std::string>& pushData,
                                              UploadPrepare uploadPrepare, MediaProgress progress,
                                              SendSuccess success, SendError error);
  // Nothing (and no callback) for a content that is no picture.
  std::shared_ptr<ZCMessage> sendImageMessage(uint64_t type, const std::string& targetId,
                                              const std::shared_ptr<ZCMessageContent>& content,
                                              const std::optional<std::string>& pushContent,
                                              const std::optional<std::string>& pushData,
                                              ImageUploadPrepare uploadPrepare, MediaProgress progress,
                                              SendSuccess success, SendError error);
  void uploadWithMediaType(uint64_t mediaType, std::optional<std::string> content,
                           std::optional<std::string> fileName, std::function<void(uint64_t)> progress,
                           std::function<void(const std::string&)> success, std::function<void(int32_t)> error);
  bool isUploadedMediaMessage(const std::shared_ptr<ZCMessage>& message) const;
  // Writes the picture as JPEG to <image cache>/<user>/ZCImageCache/Image_<local id> and stores the
  // content naming that path on the row.
  std::shared_ptr<ZCMessage> saveImageMessageToFile(const std::shared_ptr<ZCMessage>& message);
  // On the caller's thread (its run loop must run): success with the local path, error with a code
  // (33003: no such message or no medium), cancel when cancelled.
  void downloadMediaMessage(int64_t messageId, std::function<void(int32_t)> progress,
                            std::function<void(const std::string&)> success, std::function<void(int32_t)> error,
                            Callback cancel);
  // True when a download of that message was running; it is cancelled and forgotten.
  bool cancelDownloadMediaMessage(int64_t messageId);
  // Media types 1, 3 and 4 only; into the conversation's media cache.
  void downloadMediaFile(uint64_t type, const std::string& targetId, uint64_t mediaType, const std::string& mediaUrl,
                         std::function<void(int32_t)> progress, std::function<void(const std::string&)> success,
                         std::function<void(int32_t)> error);
  size_t runningDownloadCount() const;

  // ---- Voice ----
  [[nodiscard]] std::optional<std::string> decodeAMRToWAVE(const std::optional<std::string>& data) const;
  [[nodiscard]] std::optional<std::string> encodeWAVEToAMR(const std::optional<std::string>& data, int channels,
                                             int bitsPerSample) const;

  // Tells the watch-kit delegate how a send ended (the send listeners).
  void notifySendCompletion(int64_t messageId, int32_t status);

  // Tests: the queues' labels and waiting for them.
  void drainQueues();

 private:
  ZCIMClient();
  void tellStatus(int64_t status);
  void scheduleMain(uint64_t& task, double delay, std::function<void()> action);
  void cancelMain(uint64_t& task);
  void engineSend(const std::shared_ptr<ZCMessage>& message, const std::shared_ptr<ZCMessageContent>& encoded,
                  int32_t transferType, const std::optional<std::string>& pushContent,
                  const std::optional<std::string>& pushData, std::vector<char> userIds, int32_t userCount,
                  void* listener, bool mentioned);
  // Uploads a stored media message's bytes, then publishes it with the remote URL.
  void uploadMessageMedia(const std::shared_ptr<ZCMessage>& message, uint64_t mediaType, std::optional<std::string> data,
                          const std::string& fileName, const std::optional<std::string>& pushContent,
                          const std::optional<std::string>& pushData, MediaProgress progress, SendSuccess success,
                          SendError error);
  // Refreshes a discussion from the server and posts "kZCNeedReloadDiscussionListNotification".
  void getDiscussionFromServer(const std::string& discussionId);
  void handleReceived(const std::shared_ptr<ZCMessage>& message, int32_t left, int32_t signalsLeft, bool offline);
  std::shared_ptr<ZCMessage> messageFromRecord(const void* record) const;

  friend class ZCReceiveMessageListener;
  friend class ZCConnectAckListener;
  friend class ZCConnectionStatusChangeListener;

  mutable std::mutex mutex_;
  std::string appKey_;
  std::optional<std::string> currentToken_;
  std::optional<std::string> currentUserId_;
  std::shared_ptr<ZCUserInfo> currentUserInfo_;
  std::string deviceId_;
  std::string voipDeviceToken_;
  std::string naviServer_;
  std::optional<std::string> fileServer_;
  uint64_t logLevel_ = 0;
  std::atomic<uint64_t> sdkRunningMode_{1};
  std::atomic<int64_t> status_{ZCConnectionStatusUnconnected};
  std::atomic<bool> suspended_{false};
  // Set while an engine connect to the cached chat server waits for its acknowledgement, so a
  // failure can be told from a failed navigation request, which reaches the same acknowledgement.
  std::atomic<bool> engineConnectPending_{false};
  bool backgroundTask_ = false;
  std::optional<std::set<std::string>> chatRoomList_;
  std::optional<std::map<std::string, int>> conversationNotifyCache_;
  std::shared_ptr<ZCConnectionStatusChangeDelegate> statusDelegate_;
  std::shared_ptr<ZCWatchKitStatusDelegate> watchKitStatusDelegate_;

  // Main-thread timers (task ids of the main run loop; 0 when none).
  uint64_t retryTask_ = 0;
  int retryCount_ = 0;
  uint64_t connectTask_ = 0;
  uint64_t heartbeatTask_ = 0;
  std::shared_ptr<std::function<void()>> heartbeat_;
  uint64_t suspendTask_ = 0;
  uint64_t endTaskTask_ = 0;
  std::shared_ptr<tavi::Reachability> reachability_;

  std::shared_ptr<ZCNaviObserver> naviObserver_;
  std::unique_ptr<ZCReceiveMessageListener> zcListener_;
  std::unique_ptr<ZCConnectionStatusChangeListener> zcConnectExceptionListener_;
  std::unique_ptr<ZCConnectAckListener> zcConnectAckListener_;
  std::unique_ptr<tavi::SerialQueue> sendQueue_;
  std::unique_ptr<tavi::SerialQueue> reconnectQueue_;
  std::unique_ptr<tavi::SerialQueue> discussionQueue_;
  std::unique_ptr<tavi::SerialQueue> receiveQueue_;
  // Running downloads by local message id; used on the thread that starts them.
  std::map<int64_t, std::shared_ptr<ZCDownload>> downloadDict_;
};
