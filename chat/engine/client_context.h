// CClientContext: the chat engine's one process-wide state. It holds what initialisation gave it
// (application key and name, device id, directories), the session (token, user id), the connection
// state, the registries of message object names, the installed listeners and the pull state (with
// the chat-room pull table); it runs the connect and disconnect sequence with its result callback and
// the engine thread.
//
// Threads: between Init and Reset one engine thread runs a tavi::RunLoop. The channels run on it
// (their sockets and wake-ups are its sources, their passes and time-outs its clock tasks), and so
// does the timer's tick every second of the engine clock: every notice, pushed message, request
// answer, connect result and tick runs there, and the listeners are called there. The pull state is
// confined to it. Callers' threads run Init, Reset, Connect, Disconnect and the registrations; what
// they change of the pull state (a connection given up, a room cleared) is posted to the engine
// thread, or done at once when the caller is that thread; whoever needs an outcome from there waits
// for it from outside the engine thread, never on it. Other members are guarded (atomics, or the mutexes below);
// listeners and commands are never called while one of the context's locks is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "chat/engine/engine_types.h"
#include "chat/engine/listener_slot.h"
#include "chat/engine/net/channel.h"
#include "chat/engine/net/icallback.h"
#include "chat/engine/pull_state.h"
#include "platform/foundation/loop_thread.h"
#include "platform/foundation/run_loop.h"

namespace tavi {
class Timer;
}  // namespace tavi

namespace ZephCloud {

class CClientContext;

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
  [[nodiscard]] virtual bool Open(const std::string& directory, const std::string& userId) = 0;
  // Closes the open store, if any: nothing is read from it or written to it until the next Open.
  virtual void Close() = 0;
  // Records the session id of the current token in the open store; false when it was not recorded.
  [[nodiscard]] virtual bool RecordSession(const std::string& sessionId) = 0;
  // Every message with sent status 10 (sending) becomes 20 (failed).
  virtual void FailSendingMessages() = 0;
  // Newest stored send time (ms) of the room's received messages; 0 when none.
  virtual int64_t NewestChatroomSendTime(const std::string& roomId) = 0;
  // The user's stored sync time (ms); 0 when none.
  virtual int64_t SyncTime() { return 0; }
};

// The requests that pulls start are commands; the command layer installs how to start each one.
struct PullStarters {
  std::function<void(CClientContext&, bool offline, uint64_t ticket)> syncMessages;
  std::function<void(CClientContext&, const std::string& roomId, int64_t since, int32_t count)> chatroomMessages;
  std::function<void(CClientContext&)> accounts;
};

// The connect result callback; one instance for the process (ConnectCallback::Instance(), kept by the
// context so that it lives exactly as long as the threads that answer it). Every connect's channel
// answers it, each with the store turn of its own connect (see CClientContext::Connect): a channel of
// a connect given up for a later one may still answer after the later one began, and that answer
// opens nothing and reaches nobody.
class ConnectCallback final : public ICallback {
 public:
  static ConnectCallback& Instance();

  // Answers that name no connect's turn answer nothing: channels answer through OnConnectResult.
  void OnData(const uint8_t* /*bytes*/, int32_t /*length*/) override {}
  void OnResult(int32_t /*status*/, const char* /*text*/) override {}
  void OnMessageUId(const char* /*text*/) override {}
  void OnConnectResult(uint64_t turn, int32_t status, const char* text, std::string_view userId) override;

  // Installs `listener` unless a connect is pending; false (nothing changed) when one is.
  [[nodiscard]] bool Begin(ConnectAckListener* listener, CClientContext* context);
  // Gives up the pending connect's listener; once this returns it is in no call and gets none.
  void DropListener();

 private:
  mutable std::mutex mutex_;
  ListenerSlot<ConnectAckListener> listener_;
  CClientContext* context_ = nullptr;
};

class CClientContext {
 public:
  // The context object, created on first use; lives for the process.
  static CClientContext& Instance();
  // The current context: set by Init, cleared by Reset. Null means "client uninitialized".
  static CClientContext* Current();

  void SetStore(IContextStore* store) { store_ = store; }
  void SetPullStarters(PullStarters starters);
  // Called by the incoming-publish handler the context installs (engine thread).
  void SetDownstreamHandler(IncomingPublishHandler handler);

  // Also installs the body scramble table from the application's settings (Info.plist). Call before
  // any channel exists.
  void Init(const std::string& appKey, const std::string& appName, const std::string& deviceId,
            const std::string& databaseDirectory);
  void Reset();
  void Connect(const std::string& token, const std::string& host, uint16_t port, ConnectAckListener* listener,
               bool nat64, bool publicService);
  // Reason 4 is a log-out: the user's store closes with it and it takes a new store turn, so a result
  // still to come for a connect made before opens nothing (see OnConnectResult). Other reasons keep
  // the store and the turn for the same user.
  void Disconnect(int reason);
  void SetConnected(bool connected, bool dropChannel);
  void OnException(int32_t code, const char* text);
  // The result of the connect of store turn `turn` (engine thread): opens the user's store and brings
  // the state in step; yields the code for the connect's listener (see ConnectCallback). Nothing, with
  // nothing opened or changed, when a log-out or a later connect has taken the turn since: the store
  // it would open belongs to a user who has left, or to nobody the person now signed in may read.
  [[nodiscard]] std::optional<int32_t> OnConnectResult(int32_t status, const std::string& receivedUserId,
                                                       uint64_t turn);

  // The pull operations below run on the engine thread only.
  // Asks the pull state for a message pull and sends it when it says so; yields the start time (s).
  int64_t StartPull(bool force, bool connectPull);
  // The message pull of `ticket` ended (answered or failed): sends the pull the pull state asks for next.
  void OnPullFinished(uint64_t ticket, bool succeeded);
  // Asks for a pull of the room from `startTime` (ms) and sends it when none is under way (or
  // `force`); `count` asks for the room's latest messages only (a join).
  void StartChatroomPull(const std::string& roomId, int64_t startTime, bool force, int32_t count = 0);
  // A room pull ended: pulls again when a newer notice waited.
  void OnChatroomPullFinished(const std::string& roomId, bool succeeded);
  // Joining or quitting a room succeeded, or its messages were cleared: any thread (posted to the
  // engine thread from others).
  void OnRoomJoined(const std::string& roomId);
  void OnRoomQuit(const std::string& roomId);
  void OnRoomCleared(const std::string& roomId);
  // The one owner of the pull bookkeeping: notices, pulls, the timer and the room table. Engine
  // thread only (see OnEngine).
  CPullState& Pulls() { return pulls_; }
  const CPullState& Pulls() const { return pulls_; }

  // True on the engine thread.
  bool OnEngineThread() const;
  // Runs `task` on the engine thread: at once when called there, else posted; with no engine thread
  // (before Init, after Reset) at once on the calling thread.
  void PostToEngine(std::function<void()> task);
  // Runs `task` on the engine thread and returns once it ran (or was dropped by a Reset under way);
  // with no engine thread, at once on the calling thread. Never call it while holding something the
  // engine thread's work may wait for.
  void RunOnEngine(std::function<void()> task);
  // `f()` run on the engine thread, for tests and views from other threads.
  template <typename F>
  auto OnEngine(F&& f) -> decltype(f()) {
    using Result = decltype(f());
    if constexpr (std::is_void_v<Result>) {
      RunOnEngine(std::forward<F>(f));
    } else {
      Result result{};
      RunOnEngine([&] { result = f(); });
      return result;
    }
  }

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
  // Once these return, the listener they replace is in no call and gets none (the caller may free it).
  void SetMessageListener(MessageListener* listener) { messageListener_.Set(listener); }
  void SetExceptionListener(ExceptionListener* listener) { exceptionListener_.Set(listener); }
  // The installed message listener, called with no lock held; false when none is installed.
  template <typename Call>
  bool WithMessageListener(Call&& call) {
    return messageListener_.Invoke(std::forward<Call>(call));
  }
  bool PublicServiceAccountsReady() const { return accountsReady_.load(); }
  void SetPublicServiceAccountsReady(bool ready) { accountsReady_ = ready; }
  std::string AppKey() const;
  std::string DatabaseDirectory() const;

  // Relays of this user's messages from another device, held until the server confirms them. A new
  // relay under the same message id replaces the held one; Reset drops them all.
  void HoldEcho(uint16_t messageId, MessageRecord record);
  bool TakeEcho(uint16_t messageId, MessageRecord& record);
  void ClearEchoes();

  // 1 while the engine thread runs (between Init and Reset), else 0; the clock time (s) of its last tick.
  static int EngineThreads();
  int64_t LastTickTime() const { return lastTickTime_.load(); }

  // Ends the channels and the engine thread and joins it: the process does this at exit.
  ~CClientContext();

 private:
  friend class ConnectCallback;
  CClientContext();
  // The engine thread runs a run loop that hosts the channels and a one-second timer on the clock;
  // Reset ends the channels on it, then stops and joins it.
  void StartEngineThread();
  void StopEngineThread();
  void Tick();
  void SendPull(const CPullState::PullOrder& order);
  // <database directory>[/]<app key>
  std::string AppDirectory() const;
  std::string FindCachedUserId(const std::string& sessionId) const;
  // Opens (and makes, owner-only) the user's store folder and records the session; false when either
  // the folder or the store could not be opened. Under storeChoiceMutex_.
  [[nodiscard]] bool OpenUserStore(const std::string& userId);
  std::vector<std::string> UserStoreDirectories() const;

  std::atomic<int64_t> clockOffset_{0};
  std::atomic<bool> publicService_{true};
  std::atomic<bool> connected_{false};
  std::atomic<bool> accountsReady_{false};
  std::atomic<int64_t> lastTickTime_{0};

  mutable std::mutex stateMutex_;  // the texts, the channel handle and the hooks
  std::string userId_;
  std::shared_ptr<CChannel> channel_;
  std::string appName_, appKey_, deviceId_, token_, databaseDirectory_;
  PullStarters starters_;
  IncomingPublishHandler downstream_;

  mutable std::mutex registryMutex_;
  std::map<std::string, int32_t> objectNames_;
  std::map<std::string, int32_t> signalNames_;

  CPullState pulls_;

  ListenerSlot<MessageListener> messageListener_;
  ListenerSlot<ExceptionListener> exceptionListener_;
  std::atomic<IContextStore*> store_{nullptr};
  // Whose store is open is decided under this lock, so that no decision lands after a later one: a
  // connect's early open or close, a log-out's close, an acknowledgement's open. Each connect and each
  // log-out takes a new turn; an acknowledgement opens a store only in the turn of its own connect,
  // which the connect's channel carries from its creation and hands back with its answer.
  std::mutex storeChoiceMutex_;
  uint64_t storeTurn_ = 0;

  std::mutex echoMutex_;
  std::map<uint16_t, MessageRecord> echoes_;

  mutable std::mutex engineMutex_;  // the engine thread and its loop (callers' threads)
  std::unique_ptr<tavi::LoopThread> engineThread_;
  std::shared_ptr<tavi::RunLoop> engineLoop_;
  std::atomic<std::thread::id> engineThreadId_{};
  std::shared_ptr<tavi::Timer> tickTimer_;  // engine thread; after the join, the stopping thread

  ConnectCallback connectCallback_;
};

}  // namespace ZephCloud
