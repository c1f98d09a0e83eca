// CClientContext: the chat engine's one process-wide state. It holds what initialisation gave it
// (application key and name, device id, directories), the session (token, user id), the connection
// state, the registries of message object names, the chat-room pull table, the installed listeners
// and the protocol-buffer schema; it runs the connect and disconnect sequence with its result
// callback and the timer thread that keeps the store in step with the server.
//
// Threads: callers' threads run Init, Reset, Connect, Disconnect and the registrations; the channel's
// network thread runs the connect result and the exception handler; the timer thread ticks every
// second of the engine clock. Every member is guarded (atomics, or the mutexes below); listeners and
// commands are never called while one of the context's locks is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/engine/engine_types.h"
#include "chat/engine/net/channel.h"
#include "chat/engine/net/icallback.h"
#include "chat/engine/net/mutex.h"

namespace ZephCloud {

class CClientContext;
class CPbEnv;

struct ChatroomPullState {
  int64_t pullTime = 0;                     // ms: sync time of the last completed pull
  std::vector<int64_t> pendingNoticeTimes;  // ms: notices that arrived while a pull was under way
  int64_t lastActivity = 0;                 // s: last pull start or message of the room
  bool roomPulling = false;
  bool quit = false;
};

// What the context needs of the users' stores. The store installs its implementation with
// CClientContext::SetStore before Init; without one, no store opens (a connect answers 33002).
class IContextStore {
 public:
  virtual ~IContextStore() = default;
  // Brings the store in `directory` (which holds a file "storage") to the current schema.
  virtual void Upgrade(const std::string& directory) = 0;
  // Whether the store in `directory` has recorded `sessionId` in its session table.
  virtual bool HasSession(const std::string& directory, const std::string& sessionId) = 0;
  // Opens the store of `userId` kept in `directory` (one already open for the same user stays open).
  virtual bool Open(const std::string& directory, const std::string& userId) = 0;
  // Records the session id of the current token in the open store.
  virtual bool RecordSession(const std::string& sessionId) = 0;
  // Every message with sent status 10 (sending) becomes 20 (failed).
  virtual void FailSendingMessages() = 0;
  // Newest stored send time (ms) of the room's received messages; 0 when none.
  virtual int64_t NewestChatroomSendTime(const std::string& roomId) = 0;
};

// The requests that pulls start are commands; the command layer installs how to start each one.
struct PullStarters {
  std::function<void(CClientContext&, bool offline)> syncMessages;
  std::function<void(CClientContext&, const std::string& roomId, int64_t since, int32_t count)> chatroomMessages;
  std::function<void(CClientContext&)> accounts;
};

// The connect result callback; one instance for the process (ConnectCallback::Instance()).
class ConnectCallback final : public ICallback {
 public:
  static ConnectCallback& Instance();

  void OnData(const uint8_t* bytes, int32_t length) override;
  void OnResult(int32_t status, const char* text) override;
  void OnMessageUId(const char* /*text*/) override {}

  // Installs `listener` unless a connect is pending; false (nothing changed) when one is.
  bool Begin(ConnectAckListener* listener, CClientContext* context);
  void DropListener();
  // Forgets the user id of an earlier acknowledgement: each connect must bring its own.
  void ClearReceivedUserId();
  std::string ReceivedUserId() const;

 private:
  mutable std::mutex mutex_;
  ConnectAckListener* listener_ = nullptr;
  CClientContext* context_ = nullptr;
  std::string receivedUserId_;
};

class CClientContext {
 public:
  static constexpr int kPullIntervalSeconds = 180;
  static constexpr int kChatroomStallSeconds = 3;

  // The context object, created on first use; lives for the process.
  static CClientContext& Instance();
  // The current context: set by Init, cleared by Reset. Null means "client uninitialized".
  static CClientContext* Current();

  void SetStore(IContextStore* store) { store_ = store; }
  void SetPullStarters(PullStarters starters);
  // Called by the incoming-publish handler the context installs (network thread).
  void SetDownstreamHandler(IncomingPublishHandler handler);

  // Also installs the body scramble table from the application's settings (Info.plist). Call before
  // any channel exists.
  void Init(const std::string& appKey, const std::string& appName, const std::string& deviceId,
            const std::string& databaseDirectory);
  void Reset();
  void Connect(const std::string& token, const std::string& host, uint16_t port, ConnectAckListener* listener,
               bool nat64, bool publicService);
  void Disconnect(int reason);
  void SetConnected(bool connected, bool dropChannel);
  void OnException(int32_t code, const char* text);
  // The connect result (network thread): see ConnectCallback.
  void OnConnectResult(int32_t status, const std::string& receivedUserId, ConnectAckListener* listener);
  bool OpenUserStore(const std::string& userId);

  int64_t StartPull(bool force, bool connectPull);
  void StartChatroomPull(const std::string& roomId, int64_t startTime, bool force);
  void SetChatroomPullTime(const std::string& roomId, int64_t time);
  int64_t GetChatroomPullTime(const std::string& roomId);
  // A chat-room notice that arrived while the room's pull was under way.
  void AddChatroomPendingNotice(const std::string& roomId, int64_t time);
  // Takes the room's newest waiting notice out of its list; false (time untouched) when none waits.
  bool TakeLastChatroomPendingNotice(const std::string& roomId, int64_t& time);
  // Nothing waits for the room any more: the timer then leaves its pull alone.
  void ClearChatroomPendingNotices(const std::string& roomId);
  // A message of the room arrived: its last activity := now (the entry is created when missing).
  void TouchChatroom(const std::string& roomId);
  void SetChatroomQuit(const std::string& roomId, bool quit);
  ChatroomPullState GetChatroomState(const std::string& roomId);

  bool IsSignalMessage(const std::string& objectName) const;
  bool RegisterMessageType(const std::string& objectName, int32_t flags);
  // `names` holds `count` entries of kIdEntrySize bytes, each NUL-terminated.
  void RegisterSignalMessages(const char* names, int count);
  bool MessageTypeFlags(const std::string& objectName, int32_t& flags) const;

  bool IsConnected() const { return connected_.load(); }
  int64_t GetClockOffset() const { return clockOffset_.load(); }
  void SetClockOffset(int64_t offset) { clockOffset_ = offset; }
  std::string GetUserId() const;
  void SetDeviceToken(const std::string& token);
  void SetMessageListener(MessageListener* listener) { messageListener_ = listener; }
  void SetExceptionListener(ExceptionListener* listener) { exceptionListener_ = listener; }
  MessageListener* GetMessageListener() const { return messageListener_.load(); }
  // The registered schema, null before Init and after Reset. Whoever encodes or decodes keeps the
  // handle for as long as it uses the schema or a message made from it: Reset only drops the
  // context's own reference, so a command still in flight on the network thread stays valid.
  std::shared_ptr<const CPbEnv> SchemaHandle() const;
  bool Pulling() const { return pulling_.load(); }
  void SetPulling(bool value) { pulling_ = value; }
  bool ConnectPull() const { return connectPull_.load(); }
  int64_t LastPullTime() const { return lastPullTime_.load(); }
  // A pushed message advanced the sync time: last pull time := now, which holds off the timer's pull.
  void NotePullTime();
  // Message-stream notices that arrived while a pull was under way. Disconnect and Reset drop them.
  void AddPendingNotice(int64_t time);
  // Takes the newest waiting notice out of the list; false (time untouched) when none waits.
  bool TakeLastPendingNotice(int64_t& time);
  void ClearPendingNotices();
  size_t PendingNoticeCount() const;
  bool PublicServiceAccountsReady() const { return accountsReady_.load(); }
  void SetPublicServiceAccountsReady(bool ready) { accountsReady_ = ready; }
  std::string AppKey() const;
  std::string DatabaseDirectory() const;

  // Timer threads still running, and the clock time (s) the last finished tick looked at (tests wait
  // on both).
  static int TimerThreads();
  int64_t LastTickTime() const { return lastTickTime_.load(); }

 private:
  CClientContext() = default;
  void TimerLoop(uint64_t generation);
  static void* TimerMain(void* argument);
  void StartTimerThread();
  // <database directory>[/]<app key>
  std::string AppDirectory() const;
  std::string FindCachedUserId(const std::string& sessionId) const;
  std::vector<std::string> UserStoreDirectories() const;

  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> timerGeneration_{0};
  std::atomic<int64_t> lastPullTime_{0};
  std::atomic<bool> pulling_{false};
  std::atomic<int64_t> clockOffset_{0};
  std::atomic<bool> publicService_{true};
  std::atomic<bool> connected_{false};
  std::atomic<bool> accountsReady_{false};
  std::atomic<bool> connectPull_{false};
  std::atomic<int64_t> lastTickTime_{0};

  mutable std::mutex stateMutex_;  // the texts, the channel handle, the schema and the hooks
  std::string userId_;
  std::shared_ptr<CChannel> channel_;
  std::string appName_, appKey_, deviceId_, token_, databaseDirectory_;
  std::shared_ptr<const CPbEnv> schema_;
  PullStarters starters_;
  IncomingPublishHandler downstream_;

  mutable std::mutex registryMutex_;
  std::map<std::string, int32_t> objectNames_;
  std::map<std::string, int32_t> signalNames_;

  std::vector<int64_t> pendingNoticeTimes_;  // under mutex_
  mutable Mutex mutex_;                      // the chat-room pull table and the pending notice times
  std::map<std::string, ChatroomPullState> chatrooms_;

  std::atomic<MessageListener*> messageListener_{nullptr};
  std::atomic<ExceptionListener*> exceptionListener_{nullptr};
  std::atomic<IContextStore*> store_{nullptr};
};

}  // namespace ZephCloud
