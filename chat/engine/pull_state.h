// CPullState: the one owner of the engine's pull bookkeeping. It holds whether a message pull is under
// way and whether the server still has a backlog for this connection, the notice times that wait for
// a running pull (only the newest and whether any waits), the time of the last pull, the back-off of
// failed pulls, the UIDs of unstored messages delivered during a catch-up, and the chat-room table.
//
// Nothing outside sets its fields: the context and the commands tell it what happened (a notice
// arrived, a pushed message wants to move the sync time, a pull was answered or ended, the timer
// ticked, the connection opened or closed, a room was joined or quit) and it answers with what to do.
// It starts no command itself and calls nothing out: its answers are carried out by the caller.
//
// Threads: one owner. Every operation runs on the engine thread (the client context's run-loop
// thread, which also runs the channels, the timer's tick and the commands' answers), so the state
// needs no lock; debug builds check each call against the thread it is bound to. Callers on other
// threads (a disconnect, a room cleared by a refused join) hand their event to the engine thread
// instead of calling in. Before the engine thread binds it and after that thread has been joined it
// is bound to none, and any one thread may use it (its own tests, a reset).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ZephCloud {

class CPullState {
 public:
  // A pull answer of this many entries (dropped ones included) means the server has more.
  static constexpr int kFullBatch = 200;
  static constexpr int kPullIntervalSeconds = 180;
  static constexpr int kChatroomStallSeconds = 3;
  // Failed pulls are retried by the timer after 2, 4, 8 ... seconds, at most this long.
  static constexpr int kMaxRetrySeconds = 60;

  // Whether to send a message pull now, and with which "isPull" (offline) flag.
  // Each pull carries its ticket: the answer of a pull that was given up (forced past, or from a
  // connection that is gone) must not end the one under way.
  struct PullOrder {
    bool send = false;
    bool offline = false;
    uint64_t ticket = 0;
  };

  // What a chat-room pull waits for.
  struct RoomView {
    int64_t pullTime = 0;         // ms: sync time of the room's last answered pull
    bool hasPending = false;      // a notice arrived while the room's pull was under way
    int64_t firstPending = 0;     // ms: the oldest such notice
    int64_t lastPending = 0;      // ms: the newest such notice
    int64_t lastActivity = 0;     // s: last pull start or message of the room
    bool pulling = false;
    bool quit = false;
  };

  // A room whose pull stalled while notices wait (the timer restarts it).
  struct StalledRoom {
    std::string roomId;
    int64_t pullTime = 0;
    int64_t firstPending = 0;
  };

  struct TickOrders {
    PullOrder pull;
    std::vector<StalledRoom> rooms;
  };

  CPullState() = default;
  CPullState(const CPullState&) = delete;
  CPullState& operator=(const CPullState&) = delete;

  // From now on only `owner` may call in; a default id binds it to none.
  void BindToThread(std::thread::id owner) { owner_.store(owner); }

  // ---- The user's message stream ----

  // Something wants a pull (the connection opened, the timer, a notice). `force` gives up the pull
  // under way; `connectPull` marks the pull that follows a connection (the offline one). The last
  // pull time becomes `now` in every case.
  PullOrder RequestPull(bool force, bool connectPull, int64_t now);
  // An "s_ntf" of the user's stream, newer or not than the stored sync time: true when a pull is to
  // be requested now; while one is under way the notice waits instead.
  bool OnNotice(int64_t noticeTime, int64_t syncTime);
  // A pushed message asks to move the stored sync time to its own time. Refused while a pull or its
  // follow-ups are under way or a backlog is known: the sync time would jump past messages the server
  // has not handed over yet. Granted, the last pull time becomes `now`.
  bool OnPushAdvancesSync(int64_t now, int64_t newSyncTime);
  // A pull was answered with `entries` entries (dropped ones included); `advanced` when its sync
  // time is newer than the one the pull asked from. A full batch that advanced means more waits.
  void OnPullAnswered(uint64_t ticket, int entries, bool advanced);
  // Every pull ends here, answered or failed. Yields the pull to send at once: the next batch of a
  // backlog, or a pull for a notice newer than `syncTime` that waited. A failed pull starts none
  // (its refusal may come from inside the send, which would loop): the timer retries it.
  PullOrder OnPullFinished(uint64_t ticket, bool succeeded, int64_t syncTime, int64_t now);
  // A message that is not stored (a command, a receipt, a recall) is about to be delivered: false when
  // it was delivered before during this catch-up (a later pull returns what was pushed meanwhile).
  // `time` is the message's own time (ms): the UID is kept until the sync time passes it.
  bool FirstDelivery(const std::string& uid, int64_t time);
  // A message FirstDelivery let through was not delivered after all (its batch was rolled back).
  void ForgetDelivery(const std::string& uid);

  // ---- Connection and timer ----

  // The connection state changed: the last pull time and every room's activity go back to 0.
  void OnConnectionChanged();
  // The connection was closed on purpose: waiting notices and the room table are dropped.
  void OnDisconnected();
  // The context was reset: everything goes.
  void Reset();
  // One tick of the timer at `now` (s): the 180-second pull, a due retry of a failed pull, and the
  // rooms whose pull stalled for more than 3 seconds while notices wait.
  TickOrders OnTick(bool connected, int64_t now);

  // ---- Chat rooms ----

  // Something wants a pull of the room; true when it is to be sent (none under way, or `force`).
  // The room's activity becomes `now`.
  bool RequestRoomPull(const std::string& roomId, bool force, int64_t now);
  // A chat-room notice newer than `start` (the newest time the room has): true when a pull is to be
  // requested now; while the room's pull is under way it waits. A quit room takes none.
  bool OnRoomNotice(const std::string& roomId, int64_t noticeTime, int64_t start);
  // The room's pull was answered with this sync time; the pull is over.
  void OnRoomPullAnswered(const std::string& roomId, int64_t syncTime);
  // Every room pull ends here. `stored` is the newest stored time of the room's messages. After an
  // answer, yields the start time of a pull to send at once when a newer notice waited. A failed
  // pull keeps its notices, so the timer's stall rule restarts it.
  std::optional<int64_t> OnRoomPullFinished(const std::string& roomId, bool succeeded, int64_t stored);
  // A message of the room arrived.
  void OnRoomActivity(const std::string& roomId, int64_t now);
  // Joining succeeded (the room takes notices again) or quitting did (it takes none).
  void OnRoomJoined(const std::string& roomId);
  void OnRoomQuit(const std::string& roomId);
  // The room's messages were cleared: its pull time and waiting notices go.
  void OnRoomCleared(const std::string& roomId);

  // ---- Views (the notice handling; tests read them on the engine thread) ----
  bool Pulling() const;
  bool CatchingUp() const;
  bool HasPendingNotice() const;
  int64_t LastPullTime() const;
  RoomView Room(const std::string& roomId) const;
  int64_t RoomPullTime(const std::string& roomId) const;

 private:
  struct RoomEntry {
    int64_t pullTime = 0;
    bool hasPending = false;
    int64_t firstPending = 0;
    int64_t lastPending = 0;
    int64_t lastActivity = 0;
    bool pulling = false;
    bool quit = false;
  };

  PullOrder Start(bool connectPull, int64_t now);
  // Debug builds: the caller is the owning thread (when one is bound).
  void CheckThread() const;

  std::atomic<std::thread::id> owner_{};
  bool pulling_ = false;
  uint64_t ticket_ = 0;  // of the pull under way (or the last one)
  bool answerSaysMore_ = false;  // the pull under way was answered with a full batch that advanced
  // A pull of this connection has not yet ended with a short batch: the server may hold messages
  // older than what a push would move the sync time to.
  bool catchingUp_ = false;
  bool offlineDue_ = false;  // the connection's offline pull has not succeeded yet
  bool hasPending_ = false;
  int64_t lastPending_ = 0;
  int64_t lastPullTime_ = 0;
  int failures_ = 0;
  int64_t retryAt_ = 0;  // s; 0: no retry due
  std::map<std::string, int64_t> deliveredUids_;  // unstored messages newer than the sync time
  std::map<std::string, RoomEntry> rooms_;
};

}  // namespace ZephCloud
