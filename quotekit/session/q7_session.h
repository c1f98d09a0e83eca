// The quote session: one TCP connection to the quote server on a network thread of its own, the
// template set synchronised with the server and cached in a file, login, heartbeat and register,
// and the request queue with time-outs, resends and answer dispatch.
//
// Reachability. From the first initiate (or switchServer) on, a platform monitor watches the server
// address; its changes arrive on the run loop of the thread that made that call, which must run for
// them to be heard. Lost: event 2, the connection is left alone. Back: close and connect again (a new
// template check and login). While the monitor reports the server unreachable nothing connects; a
// destroyed session drops its monitor and never connects again.
//
// Threads. The network thread owns the connection and every session timer (check and heartbeat
// 3.0 s, template synchronisation 15.0 s, login 5.0 s, connect retry 3.0 s); all packets, answers
// (result 0) and the events 0, 6, 7 and 8 are delivered there. Every public operation may be called
// from any thread. Results 1 come from the check sweep and the deadline timers on the network thread
// and from the drain (a request past its deadline), 2 from the drain on a worker of the global queue, 2, 3 and 5 on the caller's thread for a request that
// cannot be queued (destroyed session, no message, full queue).
// No result or event is delivered while a lock of the session is held, so a callback may send,
// cancel or log in again.
//
// Every request handed to sendMessage gets exactly one result (answer, time-out, not written,
// template change, queue full, or 2 when the session shuts down), unless the caller cancels it with
// one of the cancel operations, which are silent. Whoever takes a request out of the queue gives
// its result, so no two paths answer one request.
//
// Deadlines. Every request has one: time-out × (resends + 1) after it was queued, the time its whole
// budget of writes would take, and nothing is written at or after it. At its deadline a request that
// is not on the wire (waiting for a connection, a template check or a login, or written on a
// connection that was lost) gets result 1; one on the wire gets the rest of its last write's
// time-out, so no result comes later than one time-out after the deadline. This holds with or without
// a connection (after event 0, while unreachable). Before its deadline a request on the wire follows
// the sweep: resent after each time-out while resends last, then result 1. Writing a request again
// under a new session (after a relogin or a reconnect) spends one of its resends; a request with none
// left is not written again and ends by its time-out.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/loop_thread.h"
#include "platform/foundation/run_loop.h"
#include "quotekit/codec/cvcomm_msg.h"
#include "quotekit/session/cv_q7_connection.h"
#include "quotekit/session/q7_session_settings.h"

namespace tavi {
class Reachability;
class Timer;
}  // namespace tavi
class CCvComMessageFactory;
class IQ7Session;


// A quote message from the session's factory. Holding it keeps the factory (and so the template set
// the message points into) alive, even after the session replaced the factory; the last holder
// returns the message to its pool.
using Q7Message = std::shared_ptr<ICvCommMessage>;

// Session events (sessionOnEvent).
enum : int32_t {
  kQ7EventCannotConnect = 0,      // "cannot connect to server."
  kQ7EventNetworkUnavailable = 2, // "network unavaliable."
  kQ7EventTemplateChecked = 6,    // "template check finished."
  kQ7EventLoginRefused = 7,       // the server's error text
  kQ7EventSessionReady = 8,       // "session ready."
};

// Session statuses.
enum : int32_t {
  kQ7StatusIdle = 0,
  kQ7StatusConnecting = 1,
  kQ7StatusReady = 2,
  kQ7StatusDestroyed = 3,
};

// Request results (handleMessage).
enum : int32_t {
  kQ7ResultAnswered = 0,
  kQ7ResultTimedOut = 1,
  kQ7ResultNotWritten = 2,
  kQ7ResultBadMessage = 3,
  kQ7ResultQueueFull = 5,
};

// Function ids of the session's own messages (business 3, packet type 0).
inline constexpr int32_t Q7FunctionLogin = 1001;
inline constexpr int32_t Q7FunctionHeartbeat = 1003;
inline constexpr int32_t Q7FunctionRegister = 1005;
inline constexpr int32_t kQ7BusinessId = 3;
inline constexpr int32_t kQ7PacketTypePush = 4;

// Receives session events and the dictionaries of login and register answers. Held weakly.
class ISessionEvent {
 public:
  virtual ~ISessionEvent() = default;
  virtual void sessionOnEvent(IQ7Session& /*session*/, int32_t /*event*/, const std::string& /*info*/) {}
  // After an accepted login: {"userInfo": object (when deciphered), "access": [texts] (when any)}.
  // After a register answer carrying a user key: the answer's object.
  virtual void sessionUserOperationCallback(IQ7Session& /*session*/, const nlohmann::ordered_json& /*result*/) {}
};

// Receives the result of a request. The queue holds the delegate strongly until the result.
class INetworkResponse {
 public:
  virtual ~INetworkResponse() = default;
  // `message`: the answer for result 0, the request otherwise (none when none was given).
  virtual void handleMessage(const Q7Message& /*message*/, int32_t /*error*/, const std::any& /*userInfo*/) {}
};

// Receives messages the server pushes (packet type 4). Held weakly.
class INetworkServerPush {
 public:
  virtual ~INetworkServerPush() = default;
  virtual void pushCallback(const Q7Message& /*message*/) {}
};

// One queued request.
class CvQ7Operation {
 public:
  CvQ7Operation(Q7Message packet, std::shared_ptr<INetworkResponse> delegate, std::any userInfo = {});
  CvQ7Operation(const CvQ7Operation&) = delete;
  CvQ7Operation& operator=(const CvQ7Operation&) = delete;

  // True once `timeout` seconds passed since the last write; never before the first write.
  bool isTimeout() const;

  const Q7Message packet;
  const std::shared_ptr<INetworkResponse> delegate;
  const std::any userInfo;
  int32_t identifier = 0;
  // Resends left. Spent by the sweep's resends and by a write under a later session; never refilled.
  std::atomic<int32_t> weight{1};
  int32_t priority = 0;
  int32_t timeout = 3;
  // Monotonic seconds after which the request, while not on the wire, gets result 1. Set when queued.
  double deadline = 0;
  // Monotonic seconds of the last write; negative before the first. Written under the session's
  // queue lock or while the operation is being written.
  std::atomic<double> sendingTime{-1.0};
  // The session (login) the last write carried; 0 before the first write. Written under writeMutex.
  std::atomic<uint64_t> writtenSession{0};
  std::mutex writeMutex;  // one writer at a time (drain, sweep)
};

class IQ7Session : public std::enable_shared_from_this<IQ7Session>, private CvQ7ConnectionDelegate {
 public:
  // Sessions live in shared_ptrs (the registry holds them); create through make().
  static std::shared_ptr<IQ7Session> make();
  // Stops the network thread; requests still queued get result 2.
  ~IQ7Session() override;
  IQ7Session(const IQ7Session&) = delete;
  IQ7Session& operator=(const IQ7Session&) = delete;

  // The kit version, sent in the template synchronisation and at login.
  static int32_t q7SDKVersion() { return 100004001; }

  // ---- Life cycle
  // 0 when started, or already connecting or ready; -1 when destroyed or without a server address.
  // On an idle session started before, the old connection is closed and its requests get result 2.
  [[nodiscard]] int32_t initiate();
  // Stops for good (status 3, which nothing changes again): closes the connection, stops every
  // timer, answers queued requests with 2; a request made afterwards gets 2 at once.
  void destroy();
  IQ7SessionSettings& getSessionSettings() { return *settings_; }
  // Moves to the address at `index` of the settings' list; false when the index is outside it.
  [[nodiscard]] bool switchServer(uint64_t index);
  // A request message of the current template set, or none when no ready set is held (which also
  // starts a connect when no connection is open or under way).
  [[nodiscard]] Q7Message createMessageWithBizID(int32_t bizId, int32_t functionId, int32_t packetType);

  int32_t sessionStatus() const { return status_.load(); }
  bool isSignedIn() const { return sessionIdLen_.load() > 0; }
  void setDelegate(std::weak_ptr<ISessionEvent> delegate);
  void setPushHandleDelegate(std::weak_ptr<INetworkServerPush> delegate);
  std::string name() const;
  void setName(std::string name);
  double lastRequestTime() const { return lastRequestTime_.load(); }
  void setLastRequestTime(double time) { lastRequestTime_.store(time); }
  // Full path of the template cache file (fixed at initiate) and the CRC-32 of the cached set.
  std::string templateFilePath() const;
  uint32_t templateCRC() const { return templateCRC_.load(); }

  // The application came back to the foreground ("UIApplicationWillEnterForegroundNotification",
  // observed from the first initiate on): the check timer runs and a heartbeat goes out.
  void resumeQ7Connection();

  // ---- Login, heartbeat, register
  // Keep the pair when both are non-empty; always send a login (see sendLoginMessage). When the
  // kept pair changes what a login carries, the refusal count starts afresh.
  void loginWithUserName(const std::string& userName, const std::string& password);
  void loginWithCvId(const std::string& cvId, const std::string& token);
  // Sends a register when both texts are non-empty. `userInfo` (an object) adds to the request.
  void registerWithUserName(const std::string& userName, const std::string& password,
                            const nlohmann::ordered_json& userInfo);
  // Sends a login with the kept credentials (auth id and token, else user name and password, else
  // the defaults). After a refusal the next login waits 1, 2, 4, 8 s (and is dropped when a login
  // already under way is accepted meanwhile). The fifth refusal of one pair on a connection closes it,
  // and the session connects again (template check, event 6, the app's login) after 16 s, 32 s, then
  // 60 s for each such connection in a row; until then no request connects early, and new credentials
  // end the wait (their login reconnects). The first login asked for beyond the limit is answered with
  // event 7 "login refused too often." (once per connection). A refusal (or an answer without a session id) makes the session idle with event 7;
  // an acceptance makes it ready: queued requests count as waiting again, then event 8, then they are
  // written under the new session id.
  void sendLoginMessage();
  void sendQ7Heartbeat();

  // ---- Requests
  // Queues a request. timeout < 1 means the settings' time-out; resendTimes < 0 means 1.
  void sendMessage(const Q7Message& message, const std::shared_ptr<INetworkResponse>& delegate,
                   const std::any& userInfo, int32_t timeout, int32_t resendTimes);
  void sendMessage(const Q7Message& message, const std::shared_ptr<INetworkResponse>& delegate,
                   const std::any& userInfo = {});
  // Writes at once, outside the queue: no user key, no session id, no time-out.
  void sendMessageImmediately(const Q7Message& message);
  // Silent removals.
  void cancelPreviousQ7RequestsWithDelegate(const INetworkResponse* delegate);
  void cancelAllQ7Requests();
  // Answers every queued request with result 3 and empties the queue.
  void cancelAllQ7RequestsWithTemplateError();
  void removeOperation(const std::shared_ptr<CvQ7Operation>& operation);
  void removeSendOperations();
  // Every operation counts as waiting again; the next drain writes it under the current session id
  // (spending a resend when it was written under an earlier one).
  void resetSendingStatus(bool unused = true);

  // ---- For tests and benchmarks
  size_t queuedOperationCount() const;
  bool isConnected() const;
  // Runs `task` on the network thread and waits for it (creating the thread when needed).
  void performOnNetworkThread(const std::function<void()>& task);
  // Called on a drain's thread when the drain took a request but found no session id, before it
  // puts the request back among the waiting ones (a test holds the drain there). Any thread.
  void setUnwrittenHookForTesting(std::function<void()> hook);

 private:
  struct Result;
  IQ7Session();

  // Life cycle
  void _initQ7Objects();
  void createNetworkThread();
  std::shared_ptr<tavi::RunLoop> networkLoop() const;
  std::optional<Q7NetworkAddr> currentNetworkAddr() const;
  std::string templateFileName() const;
  void loadCachedTemplates();
  void connectToQ7Server();
  void _directConnectToQ7Server();
  void reconnectToQ7Server();
  void closeQ7Connection();
  void closeOnNetworkThread();
  void _initReachability();
  bool serverReachable() const;
  void reachabilityChanged(const void* monitor);
  void stopConnectionTimers();
  void delayRetry();
  void onNetworkStatus(int32_t status, const std::string& error) override;
  void onRecievePacket(const uint8_t* packet, int32_t bodyLength) override;
  void startQ7Checking();
  void stopQ7Checking();
  void actionForCheckTimer();
  void q7TemplateSync();
  // True when the answer left the session with a usable template set.
  [[nodiscard]] bool responeForTemplateSync(const uint8_t* body, int32_t length);
  // An answer that gave no usable set: ask again on the retry timer, or reconnect after the limit.
  void templateSyncFailed(const char* why);
  void syncTimeout();
  // Puts into `slot` a timer that calls `check` every kCheckInterval on this thread while the
  // session lives and the timer is still the one in `slot`.
  void scheduleCheck(std::shared_ptr<tavi::Timer> IQ7Session::*slot, void (IQ7Session::*check)());
  // At `at` (monotonic) on the network thread, expireOperation for the operation if it still lives.
  void scheduleExpiry(const std::shared_ptr<CvQ7Operation>& operation, double at);
  // The operation's deadline came: result 1, unless it is on the wire with its last write's time-out
  // still running, when it gets until that time-out.
  void expireOperation(const std::shared_ptr<CvQ7Operation>& operation);
  void updateTemplateFileWithData(const std::string& data, uint32_t crc);
  void sendEvent(int32_t event, const std::string& info);
  // Destroyed is final: a network-thread path that was under way when destroy() ran must not bring
  // the session back, or requests would be queued where no sweep is left to answer them. False
  // (and nothing set) once destroyed.
  [[nodiscard]] bool setStatusUnlessDestroyed(int32_t status);
  std::shared_ptr<CCvComMessageFactory> factory() const;
  Q7Message wrap(const std::shared_ptr<CCvComMessageFactory>& factory, ICvCommMessage* message) const;
  void shutdownQueue();
  // Empties the queue and then, outside its lock, gives every request taken `error`.
  void answerEveryQueuedRequest(int32_t error);

  // Login
  void sendLoginNow();
  void loginTimeout(uint64_t epoch, uint64_t sequence);
  void onNetworkThread(std::function<void()> task);
  void responseForLogin(const Q7Message& answer);
  void responseForRegister(const Q7Message& answer);
  void loginFailed(const std::string& info);
  void waitAfterLoginLimit();
  bool waitingAfterLoginLimit() const;
  // What a login would carry, to tell whether new credentials change it. Under stateMutex_.
  std::string loginCredentialsLocked() const;
  void startFreshLoginCount();
  [[nodiscard]] std::optional<nlohmann::ordered_json> decipherUserInfo(const uint8_t* bytes, int32_t length) const;
  std::string loginJson();

  // Queue
  static uint32_t getQ7UsrKey();
  void addQ7Operation(const std::shared_ptr<CvQ7Operation>& operation);
  // The next waiting operation, now counted as sent, and the queue's epoch when it was taken.
  std::shared_ptr<CvQ7Operation> getQ7Operation(uint64_t* epoch);
  // Encodes and writes one operation (appending to `batch` instead when given); 0, or -2 without a
  // session id, -3 past its deadline, -1 when the message does not encode. A drain's write (`fromDrain`) leaves alone an
  // operation already written under the current session, and spends a resend to write again one
  // written under an earlier session (leaving it alone, still 0, when none is left).
  [[nodiscard]] int32_t sendQ7Operation(CvQ7Operation& operation, std::string* batch = nullptr,
                                        bool fromDrain = false);
  // Removes the operation when it is still queued; true when this call removed it (and so owes its result).
  [[nodiscard]] bool takeOperation(const std::shared_ptr<CvQ7Operation>& operation);
  // A sent operation counts as waiting again (it was not written after all); nothing happens when
  // the queue was reset since it was taken at `epoch`, since another drain may have written it since.
  void unsendOperation(const std::shared_ptr<CvQ7Operation>& operation, uint64_t epoch);
  // Every sent operation counts as waiting again (its connection is gone).
  void unsendAll();
  void writeToConnection(std::string* bytes);
  void sendQ7OperationData();
  void sendQ7OperationsAsync();
  void checkQ7Operatons();
  void onRecieveQ7Message(const uint8_t* body, int32_t size);
  static void deliver(std::vector<Result>& results);

  std::unique_ptr<IQ7SessionSettings> settings_;
  std::atomic<int32_t> status_{kQ7StatusIdle};
  std::atomic<int32_t> sessionIdLen_{0};
  std::atomic<int32_t> q7ConnRetryTime_{0};
  std::atomic<int32_t> timeoutCount_{0};
  std::atomic<double> lastRequestTime_{0};
  std::atomic<double> lastConnTimestmp_{0};
  std::atomic<uint64_t> currentHost_{0};
  std::atomic<uint32_t> templateCRC_{0};
  std::atomic<bool> observingForeground_{false};

  mutable std::mutex stateMutex_;  // the fields below up to the thread
  std::string name_;
  std::string sessionId_;
  uint64_t sessionGeneration_ = 0;  // counts accepted logins; names the session an id belongs to
  std::string userName_, password_, cvId_, token_;
  std::shared_ptr<CCvComMessageFactory> messageFactory_;
  std::weak_ptr<ISessionEvent> delegate_;
  std::weak_ptr<INetworkServerPush> pushHandleDelegate_;
  std::string templateFilePath_;
  std::shared_ptr<CvQ7Connection> q7Connection_;
  std::shared_ptr<tavi::Reachability> reachability_;
  std::shared_ptr<tavi::RunLoop> loop_;
  // Ends with the session, or when the process exits.
  std::unique_ptr<tavi::LoopThread> networkThread_;

  // Network thread only.
  std::shared_ptr<tavi::Timer> checkTimer_;
  tavi::RunLoop::TaskId syncTimer_ = 0;
  tavi::RunLoop::TaskId loginTimer_ = 0;
  tavi::RunLoop::TaskId retryTimer_ = 0;
  tavi::RunLoop::TaskId loginBackoffTimer_ = 0;
  tavi::RunLoop::TaskId loginRetryTimer_ = 0;  // the connect after the login limit; survives the close
  tavi::RunLoop::TaskId syncRetryTimer_ = 0;
  int32_t badTemplateAnswers_ = 0;
  // Counts connections; a timer or a delayed login of an older connection does nothing.
  std::atomic<uint64_t> connectionEpoch_{0};
  std::atomic<int32_t> loginRefusals_{0};
  std::atomic<bool> loginLimitReported_{false};  // event 7 told the app that the limit was reached
  std::atomic<uint64_t> credentialsGeneration_{0};  // a delayed login of older credentials does nothing
  std::atomic<bool> loginPending_{false};       // a delayed login waits
  std::atomic<uint64_t> loginsAccepted_{0};     // a delayed login from before an acceptance does nothing
  std::atomic<int32_t> limitedConnections_{0};  // connections in a row closed at the login limit
  std::atomic<double> loginWaitUntil_{0};       // monotonic end of the wait after the limit; 0 for none
  std::atomic<uint64_t> loginSequence_{0};      // logins written
  std::atomic<uint64_t> loginAnswered_{0};      // the sequence number current when an answer came
  std::shared_ptr<INetworkResponse> heartbeatResponder_;
  std::function<void()> unwrittenHook_;  // under stateMutex_

  std::atomic<bool> drainScheduled_{false};

  mutable std::mutex q7AccessLock_;  // the queue and its index; never held during a callback
  std::vector<std::shared_ptr<CvQ7Operation>> q7SendingArray_;
  size_t q7SendingIndex_ = 0;
  // Counts resets of the index (every operation waiting again), so a drain can tell whether the
  // operation it took is still the one it holds.
  uint64_t q7QueueEpoch_ = 0;
};

// The process-wide registry of sessions by name. Sessions stay until destroySession. Thread-safe.
class Q7SessionManager {
 public:
  static std::shared_ptr<IQ7Session> createSession(const std::string& name);
  static void destroySession(const std::string& name);
};
