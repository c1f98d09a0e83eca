// What crosses the boundary between the chat engine and the chat client library: the records of
// messages, conversations, discussions, chat-room members and public-service accounts, the listener
// interfaces the library implements, and the engine's status codes.
//
// Boundary conventions: texts are NUL-terminated UTF-8, borrowed for the call. Lists of user ids are
// arrays of kIdEntrySize-byte entries; group lists put the id in the first 64 bytes of an entry and the
// name in the remaining 256. Times are milliseconds since 1970. Records and arrays handed to a
// listener belong to the engine and live only during the call; arrays returned through out-parameters
// are allocated with new[] and freed by the caller with delete[]. Listener objects belong to the caller;
// the engine never deletes one and answers every accepted request exactly once, on the engine thread,
// or on the caller's thread before the function returns when no live connection takes the request;
// after that answer it never touches the listener again. The message and exception listeners, and a
// connect's listener, may be freed as soon as the call that replaces or removes them has returned
// (zc_engine_set_message_listener / zc_engine_set_exception_listener with another or null,
// zc_engine_disconnect): the engine waits there for a call into them that is under way.
#pragma once

#include <cstdint>
#include <string>

namespace ZephCloud {

constexpr int kIdEntrySize = 320;
constexpr int kGroupIdSize = 64;
constexpr int kGroupNameSize = 256;

// Engine status codes; 0 is success. Any other status a listener receives is the server's, unchanged.
enum EngineStatus : int32_t {
  kStatusOk = 0,
  kNoChannel = 30001,          // "" or "net unavailable"
  kNetUnavailable = 30002,     // "net unavailable", "connect failed", "network unavaliable"
  kResponseTimeout = 30003,    // "response timeout"
  kFailedToConnect = 30010,    // "failed to connect"
  kSocketDisconnect = 30011,   // "socket disconnect"
  kFailedToPing = 30012,       // "failed to ping"
  kPingNoResponse = 30013,     // "ping no response"
  kSendFailed = 30014,         // "connect send fail" or ""
  kReconnectLater = 30015,     // "reconnect in 3s" or ""
  kConnAckTimeout = 31000,     // "connect ack timeout"
  kVersionIncorrect = 31001,
  kIdReject = 31002,
  kServerUnavailable = 31003,
  kTokenIncorrect = 31004,
  kNotAuthorized = 31005,
  kRedirect = 31006,
  kPackageNameInvalid = 31007,
  kAppBlocked = 31008,
  kUserBlocked = 31009,
  kServerDisconnectKick = 31010,       // "server disconnect kick"
  kServerDisconnectException = 31011,  // "server disconnect exception"
  kClientUninitialized = 33001,        // "client uninitialized"
  kStoreOpenFailed = 33002,
  kParameterInvalid = 33003,           // "parameter invalid" or "parameter error"
  kHistoryRefused = 33007,
};

// The text the engine logs with a CONNACK code of 1 to 9 (and passes with its 3100x status).
const char* ConnAckText(int code);

struct MessageRecord {
  std::string targetId;
  std::string senderUserId;
  std::string objectName;
  std::string content;
  std::string extra;
  std::string messageUId;
  int32_t conversationType = 0;  // 1 private, 2 discussion, 3 group, 4 chat room, 5 customer service,
                                 // 6 system, 7 and 8 public services
  int64_t messageId = 0;         // local id; 0 when not stored
  bool isReceived = false;
  int32_t readStatus = 0;  // 0 unread, 1 read, 2 voice from server history, 8 flagged by the server
  int32_t sentStatus = 0;  // 10 sending, 20 failed, 30 sent, 50 read by the peer
  int64_t sentTime = 0;
  int64_t receivedTime = 0;
  std::string readReceipt;
};

struct ConversationRecord {
  std::string targetId;
  std::string conversationTitle;
  std::string draft;
  std::string extraText;
  int32_t conversationType = 0;
  int32_t isTop = 0;
  int32_t blockStatus = 0;
  int32_t unreadCount = 0;
  int64_t lastTime = 0;
  int64_t readReceiptTime = 0;
  int32_t readReceiptFlag = 0;
  int64_t mentionedCount = 0;
  // The newest message of the conversation.
  std::string senderUserId;
  std::string objectName;
  std::string content;
  std::string messageUId;
  int64_t messageId = -1;  // -1 when the conversation holds no message
  bool isReceived = false;
  int32_t readStatus = 0;
  int32_t sentStatus = 0;
  int64_t sentTime = 0;
  int64_t receivedTime = 0;
};

struct DiscussionRecord {
  std::string discussionId;
  std::string name;
  std::string adminId;
  std::string memberIds;  // joined by "\n"
  int32_t conversationType = 2;
  int32_t inviteStatus = 0;
  int32_t blockStatus = 0;
};

struct ChatroomMemberRecord {
  std::string userId;
  int64_t joinTime = 0;
};

struct PublicServiceRecord {
  std::string id;
  std::string name;
  int32_t type = 8;  // 7 or 8
  std::string portraitUrl;
  std::string settings;
};

struct PublicServiceProfileRecord {
  std::string id;
  int32_t type = 0;
  std::string name;
  std::string portraitUrl;
  int32_t blockStatus = 0;
  std::string settings;
};

// Listener interfaces. Implemented by the caller; answered on the engine thread, which runs the
// network (or on the caller's thread for immediate errors), never while an engine lock is held.
class ConnectAckListener {
 public:
  virtual ~ConnectAckListener() = default;
  virtual void OnConnectAck(int32_t code, const char* userIdOrText) = 0;
};

class MessageListener {
 public:
  virtual ~MessageListener() = default;
  virtual void OnReceived(const MessageRecord& record, int32_t left, bool offline, bool more, int32_t signalsLeft) = 0;
};

class ExceptionListener {
 public:
  virtual ~ExceptionListener() = default;
  virtual void OnException(int32_t code) = 0;
};

class PublishAckListener {
 public:
  virtual ~PublishAckListener() = default;
  virtual void OnPublishAck(int32_t status, const char* text, int64_t time) = 0;
};

class TokenListener {
 public:
  virtual ~TokenListener() = default;
  virtual void OnToken(int32_t code, const char* text) = 0;
};

class BizAckListener {
 public:
  virtual ~BizAckListener() = default;
  virtual void OnBizAck(int32_t code, int32_t value) = 0;
};

class UserInfoListener {
 public:
  virtual ~UserInfoListener() = default;
  virtual void OnUserInfo(const char* userId, const char* name, const char* portraitUrl) = 0;
  virtual void OnError(int32_t code) = 0;
};

class DiscussionInfoListener {
 public:
  virtual ~DiscussionInfoListener() = default;
  virtual void OnDiscussionInfo(const DiscussionRecord& record, int32_t count) = 0;
  virtual void OnError(int32_t code) = 0;
};

class CreateDiscussionListener {
 public:
  virtual ~CreateDiscussionListener() = default;
  virtual void OnCreated(const char* text) = 0;
  virtual void OnError(int32_t code) = 0;
};

class ChatroomInfoListener {
 public:
  virtual ~ChatroomInfoListener() = default;
  virtual void OnChatroomInfo(int32_t total, const ChatroomMemberRecord* members, int32_t count) = 0;
  virtual void OnError(int32_t code) = 0;
};

class BlacklistInfoListener {
 public:
  virtual ~BlacklistInfoListener() = default;
  virtual void OnBlacklist(const char* idsJoinedByNewline) = 0;
  virtual void OnError(int32_t code) = 0;
};

class PushSettingListener {
 public:
  virtual ~PushSettingListener() = default;
  virtual void OnPushSetting(const char* startTime, int32_t spanMinutes) = 0;
  virtual void OnError(int32_t code) = 0;
};

class AccountListener {
 public:
  virtual ~AccountListener() = default;
  virtual void OnAccounts(const PublicServiceRecord* accounts, int32_t count) = 0;
  virtual void OnError(int32_t code) = 0;
};

class HistoryMessageListener {
 public:
  virtual ~HistoryMessageListener() = default;
  virtual void OnHistoryMessages(const MessageRecord* records, int32_t count) = 0;
  virtual void OnError(int32_t code) = 0;
};

}  // namespace ZephCloud
