// CChannel: one attempt to be connected to the chat server. It owns a socket handler and the protocol
// session (CZcSocket) and runs on one run loop. At most one channel is current in the process; the
// client context creates and destroys it, the commands hand it their requests.
//
// Threads: the static operations may be called from any thread. A channel runs on the host loop
// when one is set (the client context's engine thread, which sets it between its Init and Reset),
// else on a network thread of its own (a channel used alone). Either way that thread is the
// channel's network thread: the socket and the handler's wake-up are sources of its loop, the
// passes (every 1,000 ms, 10 ms while a large answer arrives), pings, time-outs and the closing
// pauses are tasks on the clock, so a test's manual clock drives all of them. Every received frame,
// request answer and the connect result run there. Callbacks and handlers are never called while an
// engine lock is held. A channel is shared: callers that fetched it keep it alive while they use it;
// the process's table of channels keeps it until its loop work has ended and its own thread, if any,
// has been joined, which is done from outside that thread (by the next Create or Destroy, by
// JoinEnded, and at exit).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/foundation/clock_wait.h"
#include "platform/foundation/run_loop.h"

#include "chat/engine/net/icallback.h"
#include "chat/engine/net/sockets.h"

namespace ZephCloud {

// What the incoming-publish handler learns about the packet besides its body.
struct NoticeRecord {
  uint16_t dup = 0;
  uint16_t messageId = 0;
  int64_t time = 0;  // seconds
  uint16_t milliseconds = 0;
  std::string uid;
};

using ExceptionCallback = std::function<void(int32_t code, const char* text)>;
using IncomingPublishHandler = std::function<void(const std::string& topic, const std::string& target, int qos,
                                                  const uint8_t* payload, size_t length, const NoticeRecord& notice)>;

// A request waiting for its answer. Passes each answer to the commands attached to the same query
// first, then to its own command. Owns neither.
class CKmtpSendWaitting final : public ICallback {
 public:
  CKmtpSendWaitting(int64_t sendTime, ICallback* command, std::string digest = {})
      : sendTime_(sendTime), command_(command), digest_(std::move(digest)) {}
  void OnData(const uint8_t* bytes, int32_t length) override;
  void OnResult(int32_t status, const char* text) override;
  void OnMessageUId(const char* text) override;

  int64_t SendTime() const { return sendTime_; }
  const std::string& Digest() const { return digest_; }
  void SetDigest(std::string digest) { digest_ = std::move(digest); }
  void Attach(ICallback* command) { extras_.push_back(command); }

 private:
  int64_t sendTime_;
  ICallback* command_;
  std::string digest_;
  std::vector<ICallback*> extras_;
};

class CChannel;

// The KMTP session over one TCP connection.
class CZcSocket final : public TcpSocket {
 public:
  CZcSocket(ISocketHandler* handler, CChannel& owner);
  ~CZcSocket() override;

  // Any thread. The command is answered exactly once (possibly before the call returns).
  void Publish(const std::string& topic, const std::string& target, int qos, const uint8_t* payload, size_t length,
               ICallback* command);
  void Query(const std::string& topic, const std::string& target, int qos, const uint8_t* payload, size_t length,
             ICallback* command);
  void Disconnect(int reason);
  void EnvironmentEvent(int code);
  void Ping();

  // Network thread, once per loop pass.
  void PongCheck();
  void ConnAckTimeoutCheck();
  void AckTimeoutSweep();
  // Network thread, when the loop has ended: every request still waiting times out.
  void FailPending();

  void OnDelete() override;
  void OnConnect() override;
  void OnConnectFailed() override;
  void OnDisconnect() override;
  void OnRawData(const uint8_t* bytes, size_t length) override;

  bool NetValid() const { return netValid_.load(); }
  // A ping went out and its pong has not come yet.
  bool AwaitingPong() const { return !pongReceived_.load() && lastPing_.load() != 0; }
  size_t PendingCount() const;
  // Tests: where the next message id is counted from.
  void SetMessageIdCounter(uint16_t value);

 private:
  void HandleFrame(KmtpFrame& frame);
  // A push that comes before the connect acknowledgement waits for it: the user's store opens only
  // there, and a push handed on earlier would reach the app unstored and again with the connect pull.
  bool HoldEarlyPublish(std::unique_ptr<KmtpFrame>& frame);
  void ReleaseHeldPublishes();
  void HandleConnAck(KmtpFrame& frame);
  void HandlePublish(KmtpFrame& frame);
  void HandlePubAck(KmtpFrame& frame);
  void HandleQueryAck(KmtpFrame& frame);
  void HandleDisconnect(KmtpFrame& frame);
  void EndLargeAnswer(uint16_t messageId);
  std::unique_ptr<CKmtpSendWaitting> TakePending(uint16_t messageId);
  // Under the map lock: the next id after the counter that no waiting request holds; 0 when all do.
  uint16_t NextMessageIdLocked();
  void SendSimpleAck(bool query, uint16_t messageId);
  void Detach();
  // An exception of this session's, unless the engine gave its channel up: by then the engine has
  // settled the connection's state itself, and a later connect's channel may already serve the user,
  // whose state a late report from this one would overturn.
  void Report(int32_t code, const char* text);
  void Malformed(const char* what);

  bool Attached() const;

  CChannel& owner_;
  mutable std::mutex channelLock_;
  bool attached_ = true;  // under channelLock_: false once the session has let go of its channel
  std::atomic<int64_t> lastPing_{0};
  std::atomic<int64_t> connectSent_{0};
  std::atomic<bool> pongReceived_{true};
  std::atomic<bool> awaitingConnAck_{false};
  std::atomic<bool> netValid_{false};
  std::atomic<bool> disconnectSent_{false};
  mutable std::mutex mapLock_;
  std::map<uint16_t, std::unique_ptr<CKmtpSendWaitting>> pending_;  // under mapLock_
  uint16_t messageIdCounter_ = 0;                                   // under mapLock_
  uint16_t largeAnswerId_ = 0;
  int64_t largeAnswerDone_ = 0;
  bool largeAnswerInProgress_ = false;
  std::vector<std::unique_ptr<KmtpFrame>> heldPublishes_;  // network thread only
};

class CChannel : public std::enable_shared_from_this<CChannel> {
 public:
  static constexpr int kReuseWindowSeconds = 3;
  static constexpr int kLoopPingSeconds = 180;

  // Yields the current channel, new or reused. A live channel younger than the reuse window is kept and
  // the connect callback answered with 30015 "reconnect in 3s"; an older one is told to end first. The
  // channel answers its connect with `connectTurn` (ICallback::OnConnectResult), so
  // that a callback shared by every connect never takes the answer of a connect given up for a later one's.
  static std::shared_ptr<CChannel> Create(const std::string& willTopic, const std::string& clientId,
                                          const std::string& userName, const std::string& password,
                                          const std::string& host, uint16_t port, ICallback* connectCallback,
                                          bool nat64, uint64_t connectTurn = 0);
  static void Destroy(int reason);
  static void Publish(const std::string& topic, const std::string& target, int qos, const uint8_t* payload,
                      size_t length, ICallback* command);
  static void Query(const std::string& topic, const std::string& target, int qos, const uint8_t* payload,
                    size_t length, ICallback* command);
  static void NotifyEnvironment(int code);
  static void SetDeviceInfo(const std::string& manufacturer, const std::string& model, const std::string& osVersion,
                            const std::string& network, const std::string& carrier);
  static void SetExceptionCallback(ExceptionCallback callback);
  static void SetIncomingPublishHandler(IncomingPublishHandler handler);

  // Channels created from now on run on `loop` instead of a thread of their own. Any thread.
  static void SetHost(std::shared_ptr<tavi::RunLoop> loop);
  // Stops hosting on `loop` and ends at once (no closing pauses) every channel that runs on it: each
  // stops watching its socket, closes it, answers a connect still waiting with 30002 and every
  // waiting request with a time-out. Runs that on `loop` and returns when it is done (at once when
  // called there); `loop` must be running.
  static void ReleaseHost(const std::shared_ptr<tavi::RunLoop>& loop);

  static std::shared_ptr<CChannel> Current();
  static std::string DeviceText();
  // Joins the network threads whose loops have ended, then counts the channels still running (on a
  // thread of their own or on the host loop). A thread never joins itself. Tests move the clock until
  // this is 0 before they finish.
  static int LiveThreads();
  // Joins the network threads whose loops have ended. Any thread.
  static void JoinEnded();
  // Ends every channel at once (no closing pauses): those on the host loop as ReleaseHost does,
  // then the others, joining their threads. Not from a network thread. The process does this at exit.
  static void Shutdown();
  // Both process-wide handlers as installed; empty functions when unset.
  static ExceptionCallback ExceptionHandler();
  static IncomingPublishHandler IncomingHandler();
  // Tests: `gate` runs on the network thread as a connect's answer has been taken from its channel and
  // before it is handed on, so that a test can hold it there; empty for none.
  static void SetConnectAnswerGateForTesting(std::function<void()> gate);

  ~CChannel();
  CChannel(const CChannel&) = delete;
  CChannel& operator=(const CChannel&) = delete;

  // The connect callback, taken out (so it is answered once); null when already answered or dropped.
  ICallback* TakeConnectCallback();
  bool HasConnectCallback() const;
  // Answers the connect, once: the outcome and the user id its acknowledgement names (empty: none), in
  // one call with the connect's turn. False when it was answered or dropped already: whoever had more to
  // tell then reports it otherwise.
  [[nodiscard]] bool AnswerConnect(int32_t status, const char* text, std::string_view userId = {});
  void SetCreated(int64_t seconds) { created_ = seconds; }
  void SetPeriod(int milliseconds) { period_ = milliseconds; }
  int Period() const { return period_.load(); }
  void Stop();
  bool Destroying() const { return destroying_.load(); }
  bool LoopEnded() const { return loopEnded_.load(); }
  uint64_t Passes() const { return passes_.load(); }
  // Blocks until the main loop has ended or `seconds` passed on the clock; true when it has.
  [[nodiscard]] bool WaitLoopEnded(double seconds);
  CZcSocket* Session() { return session_.get(); }

  const std::string& WillTopic() const { return willTopic_; }
  const std::string& ClientId() const { return clientId_; }
  const std::string& UserName() const { return userName_; }
  const std::string& Password() const { return password_; }

 private:
  CChannel(const std::string& willTopic, const std::string& clientId, const std::string& userName,
           const std::string& password, const std::string& host, uint16_t port, ICallback* connectCallback,
           bool nat64, uint64_t connectTurn);
  void StartThread();
  // Network thread: opening, one pass of the loop, the next pass on the clock, the sources that
  // follow the socket's interest, and the way out (steps after the loop).
  void Open();
  void Pass();
  void ScheduleNextPass();
  void WatchSockets();
  void LeaveLoop();
  void EndThread();
  void MarkLoopEnded();
  // Host loop: ends the channel at once (see ReleaseHost).
  void EndNow();

  const std::string willTopic_, clientId_, userName_, password_, host_;
  const uint16_t port_;
  const bool nat64_;
  const uint64_t connectTurn_;
  mutable std::mutex callbackMutex_;
  ICallback* connectCallback_;  // under callbackMutex_
  std::unique_ptr<SocketHandler> handler_;
  std::unique_ptr<CZcSocket> session_;
  std::atomic<bool> running_{false};
  std::atomic<bool> destroying_{false};
  std::atomic<bool> stop_{false};  // the main loop is to end (the loop itself stays for the closing steps)
  std::atomic<bool> loopEnded_{false};
  std::atomic<bool> threadDone_{false};  // the loop's last task ran: joining waits for nothing more
  std::atomic<int> period_{1000};
  std::atomic<int64_t> created_{0};
  std::atomic<uint64_t> passes_{0};
  tavi::ClockCondition ended_;  // signalled when the main loop ends

  std::thread thread_;          // none on the host loop
  bool hosted_ = false;         // runs on the host loop (set before the table holds it)
  std::shared_ptr<tavi::RunLoop> loop_;
  // Network thread only:
  bool leaving_ = false;
  int64_t lastLoopPing_ = 0;
  tavi::RunLoop::TaskId passTask_ = 0;
  tavi::RunLoop::TaskId closingTask_ = 0;  // the closing pause under way
  tavi::RunLoop::SourceId socketSource_ = 0;
  tavi::RunLoop::SourceId wakeSource_ = 0;
  int watchedFd_ = -1;
  tavi::IOEvents watchedEvents_ = 0;
};

}  // namespace ZephCloud
