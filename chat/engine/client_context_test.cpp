#include "chat/engine/client_context.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <set>

#include "chat.pb.h"

#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/kmtp_format.h"
#include "chat/engine/net/wait_testing.h"
#include "chat/engine/notices.h"
#include "peers/chat/chat_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/exit_testing.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/crypto.h"

namespace ZephCloud {
namespace {

// The peer reads the scramble key from the same setting the engine does.
chatpeer::ScrambleKey SettingKey() {
  const tavi::PlistValue* setting = tavi::Bundle::main().objectForInfoDictionaryKey(kKmtpScrambleKeySetting);
  KmtpScrambleTable table{};
  EXPECT_TRUE(setting != nullptr && setting->isString() && ParseKmtpScrambleKey(setting->asString(), table));
  chatpeer::ScrambleKey key{};
  std::copy(table.begin(), table.end(), key.begin());
  return key;
}

class FakeStore : public IContextStore {
 public:
  void Upgrade(const std::string& directory) override { Log("upgrade " + Leaf(directory)); }
  bool HasSession(const std::string& directory, const std::string& sessionId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.count(Leaf(directory) + "|" + sessionId) != 0;
  }
  bool Open(const std::string& directory, const std::string& userId) override {
    Log("open " + userId);
    std::lock_guard<std::mutex> lock(mutex_);
    if (failOpens_) return false;
    openedDirectory_ = directory;
    return true;
  }
  void Close() override { Log("close"); }
  void FailOpens(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    failOpens_ = fail;
  }
  bool RecordSession(const std::string& sessionId) override {
    Log("session " + sessionId);
    return true;
  }
  void FailSendingMessages() override { Log("fail-sending"); }
  int64_t NewestChatroomSendTime(const std::string&) override { return 0; }

  void AddSession(const std::string& user, const std::string& sessionId) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.insert(user + "|" + sessionId);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool Called(const std::string& call) {
    auto calls = Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  std::string OpenedDirectory() {
    std::lock_guard<std::mutex> lock(mutex_);
    return openedDirectory_;
  }

 private:
  static std::string Leaf(const std::string& directory) {
    std::filesystem::path p(directory);
    return (p.has_filename() ? p.filename() : p.parent_path().filename()).string();
  }
  void Log(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::set<std::string> sessions_;
  std::string openedDirectory_;
  bool failOpens_ = false;
};

class AckRecorder : public ConnectAckListener, public ExceptionListener, public EventLog {
 public:
  void OnConnectAck(int32_t code, const char* text) override { Add(std::to_string(code) + ":" + text); }
  void OnException(int32_t code) override { Add("exception:" + std::to_string(code)); }
};

class ClientContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_.SetRecording(true);
    ASSERT_TRUE(peer_.Start());
    dir_ = std::filesystem::temp_directory_path() / ("zcctx-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    context().SetStore(&store_);
    context().SetPullStarters(PullStarters{
        [this](CClientContext&, bool offline, uint64_t ticket) {
          lastTicket_ = ticket; Count(offline ? "pull offline" : "pull"); },
        [this](CClientContext&, const std::string& room, int64_t since, int32_t) {
          Count("room " + room + " " + std::to_string(since));
        },
        [this](CClientContext&) { Count("accounts"); }});
    context().Init("app-key", "app", "device", dir_.string());
  }

  void TearDown() override {
    context().Disconnect(4);
    context().Reset();
    // The channel ends after its closing pauses on the clock.
    for (int i = 0; i < 10 && CChannel::LiveThreads() > 0; ++i) tavi::RunLoop::main().runFor(1.0);
    EXPECT_EQ(CChannel::LiveThreads(), 0);
    EXPECT_EQ(CClientContext::EngineThreads(), 0);
    context().SetStore(nullptr);
    context().SetPullStarters({});
    peer_.Stop();
    std::filesystem::remove_all(dir_);
    SetKmtpScrambleKey({});
  }

  static CClientContext& context() { return CClientContext::Instance(); }

  void Count(const std::string& what) {
    std::lock_guard<std::mutex> lock(startsMutex_);
    starts_.push_back(what);
  }
  std::vector<std::string> Starts() {
    std::lock_guard<std::mutex> lock(startsMutex_);
    return starts_;
  }
  size_t StartsOf(const std::string& what) {
    auto s = Starts();
    return static_cast<size_t>(std::count(s.begin(), s.end(), what));
  }

  AckRecorder& NewRecorder() { return recorders_.emplace_back(); }

  void Connect(AckRecorder& listener, const std::string& token = "token-1") {
    context().Connect(token, "127.0.0.1", peer_.Port(), &listener, false, true);
  }

  // Moves the clock second by second; the engine thread ticks at each. The channel pings the peer
  // every three minutes: its pong, which comes in real time, is awaited before time moves on.
  void Tick(double seconds) {
    for (double left = seconds; left > 0; left -= 1.0) {
      tavi::RunLoop::main().runFor(std::min(1.0, left));
      ASSERT_TRUE(Eventually([] {
        std::shared_ptr<CChannel> channel = CChannel::Current();
        return !channel || !channel->Session()->AwaitingPong();
      }));
    }
    EXPECT_EQ(context().LastTickTime(), NowSeconds());
  }

  tavi::ScopedManualClock clock_;
  chatpeer::ChatServerPeer peer_{SettingKey()};
  std::filesystem::path dir_;
  FakeStore store_;
  std::deque<AckRecorder> recorders_;
  std::mutex startsMutex_;
  std::vector<std::string> starts_;
  std::atomic<uint64_t> lastTicket_{0};
};

TEST_F(ClientContextTest, AcknowledgedConnectOpensThePrivateUserStoreAndStartsTheConnectPull) {
  AckRecorder& listener = NewRecorder();
  Connect(listener);
  ASSERT_TRUE(listener.WaitFor(1));
  EXPECT_EQ(listener.Events(), std::vector<std::string>{"0:user-1"});
  EXPECT_TRUE(context().IsConnected());
  EXPECT_EQ(context().GetUserId(), "user-1");
  EXPECT_EQ(store_.OpenedDirectory(), dir_.string() + "/app-key/user-1/");
  EXPECT_TRUE(store_.Called("session " + tavi::md5HexLower("token-1")));
  struct stat info {};
  ASSERT_EQ(stat((dir_ / "app-key" / "user-1").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(Starts(), (std::vector<std::string>{"accounts", "pull offline"}));
}

TEST_F(ClientContextTest, ConnectWhilePendingIsRefusedAndLeavesThePendingOne) {
  chatpeer::Behaviour behaviour;
  behaviour.answerConnect = false;
  peer_.SetBehaviour(behaviour);
  AckRecorder& first = NewRecorder();
  AckRecorder& second = NewRecorder();
  Connect(first);
  Connect(second);
  EXPECT_EQ(second.Events(), std::vector<std::string>{"30015:"});
  ASSERT_TRUE(peer_.WaitForFrames(1, 1));
  peer_.SendConnAck(0, std::string("user-1"));
  ASSERT_TRUE(first.WaitFor(1));
  EXPECT_EQ(first.Events(), std::vector<std::string>{"0:user-1"});
}

TEST_F(ClientContextTest, AcknowledgementWithoutUserIdIsRefusedEvenAfterAnEarlierUser) {
  AckRecorder& first = NewRecorder();
  Connect(first);
  ASSERT_TRUE(first.WaitFor(1));
  context().Disconnect(2);

  // The second account's acknowledgement carries no user id: it must not open user-1's store.
  chatpeer::Behaviour behaviour;
  behaviour.userId.reset();
  peer_.SetBehaviour(behaviour);
  tavi::RunLoop::main().runFor(4);
  AckRecorder& second = NewRecorder();
  Connect(second, "token-2");
  ASSERT_TRUE(second.WaitFor(1));
  EXPECT_EQ(second.Events(), std::vector<std::string>{"31004:"});
  EXPECT_FALSE(context().IsConnected());
  EXPECT_EQ(context().GetUserId(), "");
  ASSERT_TRUE(peer_.WaitForFrames(14, 2));  // DISCONNECT 2, then the dropped channel's 3
  EXPECT_EQ(peer_.Frames().back().value, 3);
}

// The channel runs on the engine thread, so a reset cannot leave it running: it ends at once, without
// the clock moving, and a connect still waiting is answered, so that the next one is not refused.
TEST_F(ClientContextTest, ResetEndsTheChannelAtOnceAndAnswersTheWaitingConnect) {
  chatpeer::Behaviour behaviour;
  behaviour.answerConnect = false;
  peer_.SetBehaviour(behaviour);
  AckRecorder& first = NewRecorder();
  Connect(first);
  ASSERT_TRUE(peer_.WaitForFrames(1, 1));
  ASSERT_EQ(CChannel::LiveThreads(), 1);
  context().Reset();
  EXPECT_EQ(first.Events(), std::vector<std::string>{"30002:"});
  EXPECT_EQ(CChannel::LiveThreads(), 0);
  EXPECT_EQ(CClientContext::EngineThreads(), 0);

  peer_.SetBehaviour(chatpeer::Behaviour{});
  context().Init("app-key", "app", "device", dir_.string());
  AckRecorder& second = NewRecorder();
  Connect(second);
  ASSERT_TRUE(second.WaitFor(1));
  EXPECT_EQ(second.Events(), std::vector<std::string>{"0:user-1"});
}

TEST_F(ClientContextTest, KnownTokenOpensItsUserStoreBeforeTheAcknowledgement) {
  std::filesystem::create_directories(dir_ / "app-key" / "user-7");
  std::ofstream(dir_ / "app-key" / "user-7" / "storage") << "x";
  store_.AddSession("user-7", tavi::md5HexLower("token-7"));
  chatpeer::Behaviour behaviour;
  behaviour.answerConnect = false;
  peer_.SetBehaviour(behaviour);
  AckRecorder& listener = NewRecorder();
  Connect(listener, "token-7");
  EXPECT_TRUE(store_.Called("open user-7"));
  EXPECT_EQ(context().GetUserId(), "user-7");
  EXPECT_TRUE(listener.Events().empty());
}

// The early open is only a head start: when it fails, no user is claimed while the connect waits, and
// the acknowledgement's own open decides the answer.
TEST_F(ClientContextTest, KnownTokenWhoseStoreWillNotOpenClaimsNoUserUntilTheAcknowledgement) {
  std::filesystem::create_directories(dir_ / "app-key" / "user-7");
  std::ofstream(dir_ / "app-key" / "user-7" / "storage") << "x";
  store_.AddSession("user-7", tavi::md5HexLower("token-7"));
  store_.FailOpens(true);
  chatpeer::Behaviour behaviour;
  behaviour.answerConnect = false;
  peer_.SetBehaviour(behaviour);
  AckRecorder& listener = NewRecorder();
  Connect(listener, "token-7");
  EXPECT_TRUE(store_.Called("open user-7"));
  EXPECT_EQ(context().GetUserId(), "");
  EXPECT_TRUE(listener.Events().empty());

  store_.FailOpens(false);
  ASSERT_TRUE(peer_.WaitForFrames(1, 1));
  peer_.SendConnAck(0, std::string("user-7"));
  ASSERT_TRUE(listener.WaitFor(1));
  EXPECT_EQ(listener.Events(), std::vector<std::string>{"0:user-7"});
  EXPECT_EQ(context().GetUserId(), "user-7");
}

// Holds a connect's answer on the network thread once its channel has given it up to be handed on,
// until let through; the answers after it pass. Real time: the engine's threads wait on it.
class HeldConnectAnswer {
 public:
  HeldConnectAnswer() {
    CChannel::SetConnectAnswerGateForTesting([state = state_] {
      std::unique_lock<std::mutex> lock(state->mutex);
      if (!state->holding) return;
      state->held = true;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return !state->holding; });
    });
  }
  ~HeldConnectAnswer() {
    LetThrough();
    CChannel::SetConnectAnswerGateForTesting(nullptr);
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return state_->held; });
  }
  void LetThrough() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->holding = false;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = true;
    bool held = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The acknowledgement of a connect can be on its way through the engine as the user logs out, or as
// the connect is given up for the next one: handed on after that, it opens no store (that user has
// left, and whoever signs in next would read it) and tells nobody, neither its own connect's listener
// nor the next connect's, while the next person's own acknowledgement still opens theirs. The given-up
// channel's own end, on its thread at any time, neither answers the next connect nor undoes it.
TEST_F(ClientContextTest, AnAcknowledgementHandedOnAfterItsConnectWasGivenUpOpensNothing) {
  struct Case {
    const char* name;
    int reason;
    bool nextConnectFirst;  // the next connect begins before the held acknowledgement is handed on
  };
  const Case cases[] = {
      {"a log-out", 4, false},
      {"a log-out, then the next connect", 4, true},
      {"going to the background, then the next connect", 2, true},
  };
  chatpeer::Behaviour behaviour;
  behaviour.answerConnect = false;
  peer_.SetBehaviour(behaviour);
  size_t connects = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldConnectAnswer held;
    AckRecorder& first = NewRecorder();
    context().SetExceptionListener(&first);
    Connect(first);
    ASSERT_TRUE(peer_.WaitForFrames(1, ++connects));
    ASSERT_TRUE(peer_.SendConnAck(0, std::string("user-1")));
    ASSERT_TRUE(held.WaitHeld());
    context().Disconnect(c.reason);
    AckRecorder& second = NewRecorder();
    if (c.nextConnectFirst) Connect(second, "token-2");

    held.LetThrough();
    context().OnEngine([] {});  // the held acknowledgement has been handed on
    EXPECT_FALSE(store_.Called("open user-1"));
    EXPECT_FALSE(context().IsConnected());
    EXPECT_EQ(context().GetUserId(), "");
    EXPECT_TRUE(first.Events().empty());
    EXPECT_TRUE(second.Events().empty());

    if (!c.nextConnectFirst) Connect(second, "token-2");
    ASSERT_TRUE(peer_.WaitForFrames(1, ++connects));
    ASSERT_TRUE(peer_.SendConnAck(0, std::string("user-2")));
    ASSERT_TRUE(second.WaitFor(1));
    EXPECT_EQ(second.Events(), std::vector<std::string>{"0:user-2"});
    EXPECT_TRUE(store_.Called("open user-2"));
    EXPECT_TRUE(context().IsConnected());

    context().SetExceptionListener(nullptr);
    context().Disconnect(4);
    tavi::RunLoop::main().runFor(4);  // past the window in which a channel is reused
  }
  EXPECT_FALSE(store_.Called("open user-1"));
}

TEST_F(ClientContextTest, StoreFolderThatCannotBeMadeAnswers33002) {
  std::ofstream(dir_ / "app-key") << "a file where the folder should be";
  AckRecorder& listener = NewRecorder();
  Connect(listener);
  ASSERT_TRUE(listener.WaitFor(1));
  EXPECT_EQ(listener.Events(), std::vector<std::string>{"33002:user-1"});
  EXPECT_FALSE(context().IsConnected());
}

TEST_F(ClientContextTest, OnlyConnectionLossCodesEndTheConnectedState) {
  AckRecorder& listener = NewRecorder();
  context().SetExceptionListener(&listener);
  Connect(listener);
  ASSERT_TRUE(listener.WaitFor(1));
  context().OnException(kResponseTimeout, "response timeout");
  EXPECT_TRUE(context().IsConnected());
  EXPECT_FALSE(store_.Called("fail-sending"));
  context().OnException(kNetUnavailable, "net unavailable");
  EXPECT_FALSE(context().IsConnected());
  EXPECT_TRUE(store_.Called("fail-sending"));
  EXPECT_EQ(listener.Events(), (std::vector<std::string>{"0:user-1", "exception:30003", "exception:30002"}));
}

TEST_F(ClientContextTest, TimerPullsAfterMoreThanThreeMinutesAndRestartsStalledRooms) {
  AckRecorder& listener = NewRecorder();
  Connect(listener);
  ASSERT_TRUE(listener.WaitFor(1));
  ASSERT_EQ(StartsOf("pull offline"), 1u);
  context().OnEngine([&] { context().OnPullFinished(lastTicket_, true); });

  Tick(180);
  EXPECT_EQ(StartsOf("pull"), 0u);
  Tick(1);
  EXPECT_EQ(StartsOf("pull"), 1u);

  context().OnEngine([&] {
    context().StartChatroomPull("room-a", 5, false);  // under way, never answered
    EXPECT_FALSE(context().Pulls().OnRoomNotice("room-a", 900, 0));  // waits for the pull
    context().StartChatroomPull("room-q", 5, false);
    EXPECT_FALSE(context().Pulls().OnRoomNotice("room-q", 900, 0));
    context().Pulls().OnRoomQuit("room-q");
  });
  ASSERT_EQ(StartsOf("room room-a 5"), 1u);
  Tick(3);
  EXPECT_EQ(StartsOf("room room-a 900"), 0u);
  Tick(1);
  EXPECT_EQ(StartsOf("room room-a 900"), 1u);  // no pull time yet: from the first waiting notice
  EXPECT_EQ(StartsOf("room room-q 900"), 0u);
}

TEST_F(ClientContextTest, TimerLeavesARoomPullAloneOnceNoNoticeWaits) {
  AckRecorder& listener = NewRecorder();
  Connect(listener);
  ASSERT_TRUE(listener.WaitFor(1));

  // A notice newer than what the first pull brought: the pull starts again and takes the notice.
  context().OnEngine([&] {
    context().StartChatroomPull("room-a", 5, false);
    EXPECT_FALSE(context().Pulls().OnRoomNotice("room-a", 1100, 0));
    context().Pulls().OnRoomPullAnswered("room-a", 1000);
    context().OnChatroomPullFinished("room-a", true);
  });
  ASSERT_EQ(StartsOf("room room-a 1000"), 1u);
  EXPECT_FALSE(context().OnEngine([&] { return context().Pulls().Room("room-a").hasPending; }));

  // A notice the finished pull already covered: dropped, and the next pull waits for nothing.
  context().OnEngine([&] {
    context().StartChatroomPull("room-b", 5, false);
    EXPECT_FALSE(context().Pulls().OnRoomNotice("room-b", 900, 0));
    context().Pulls().OnRoomPullAnswered("room-b", 1000);
    context().OnChatroomPullFinished("room-b", true);
    context().StartChatroomPull("room-b", 1000, false);
  });
  ASSERT_EQ(StartsOf("room room-b 1000"), 1u);

  // Both pulls now hang without an answer; nothing waits for them, so the timer leaves them be.
  Tick(4);
  Tick(4);
  EXPECT_EQ(StartsOf("room room-a 1000"), 1u);
  EXPECT_EQ(StartsOf("room room-b 1000"), 1u);
}

TEST_F(ClientContextTest, DecodedMessagesHoldOffTheTimersPulls) {
  AckRecorder& listener = NewRecorder();
  Connect(listener);
  ASSERT_TRUE(listener.WaitFor(1));
  context().OnEngine([&] { context().OnPullFinished(lastTicket_, true); });
  // Neither registered nor flagged for storing: decoding touches no store.
  auto decode = [&](int32_t type, const std::string& group, int32_t status, int origin) {
    zcproto::DownStreamMessage message;
    message.set_fromuserid("u2");
    message.set_type(type);
    if (!group.empty()) message.set_groupid(group);
    message.set_classname("Test:Unstored");
    message.set_datatime(1000);
    message.set_status(status);
    MessageRecord record;
    context().OnEngine([&] { CDownstream::DecodeMessage(context(), message, record, origin, false); });
    EXPECT_EQ(record.messageId, 0);
  };

  // A pushed message that advances the sync time counts as a pull for the 180-second rule.
  Tick(100);
  decode(1, "", 1, 1);
  Tick(180);
  EXPECT_EQ(StartsOf("pull"), 0u);
  Tick(1);
  EXPECT_EQ(StartsOf("pull"), 1u);

  // A room message is activity: a stalled pull with a waiting notice restarts 3 seconds after it.
  context().OnEngine([&] {
    context().StartChatroomPull("room-a", 5, false);
    EXPECT_FALSE(context().Pulls().OnRoomNotice("room-a", 900, 0));  // waits for the pull
  });
  Tick(3);
  decode(4, "room-a", 0, 0);
  Tick(3);
  EXPECT_EQ(StartsOf("room room-a 900"), 0u);
  Tick(1);
  EXPECT_EQ(StartsOf("room room-a 900"), 1u);
}

TEST_F(ClientContextTest, ResetAndInitLeaveExactlyOneEngineThread) {
  ASSERT_EQ(CClientContext::EngineThreads(), 1);
  context().Reset();
  EXPECT_EQ(CClientContext::Current(), nullptr);
  context().Init("other-key", "app", "device", dir_.string());
  EXPECT_EQ(CClientContext::Current(), &context());
  ASSERT_EQ(CClientContext::EngineThreads(), 1);
  Tick(1);
  EXPECT_EQ(CClientContext::EngineThreads(), 1);
}

TEST(ClientContextRegistry, SignalNamesComeFromFixedEntries) {
  char names[2 * kIdEntrySize] = {};
  std::strcpy(names, "ZC:TypSts");
  std::strcpy(names + kIdEntrySize, "ZC:RcCmd");
  CClientContext& context = CClientContext::Instance();
  context.RegisterSignalMessages(names, 2);
  EXPECT_TRUE(context.IsSignalMessage("ZC:RcCmd"));
  EXPECT_FALSE(context.IsSignalMessage("ZC:TxtMsg"));
  EXPECT_TRUE(context.RegisterMessageType("ZC:TxtMsg", 3));
  EXPECT_TRUE(context.RegisterMessageType("ZC:TxtMsg", 1));
  int32_t flags = 0;
  ASSERT_TRUE(context.MessageTypeFlags("ZC:TxtMsg", flags));
  EXPECT_EQ(flags, 1);
}

// A context the process never resets still has its engine thread, ticking, when the process exits:
// the thread ends before the exit-time destructors run, the context's own among them (made before
// the check, which therefore runs before that destructor). Run in a process of its own.
TEST(ClientContextExitTest, TheEngineThreadOfAContextNeverResetEndsAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CClientContext& context = CClientContext::Instance();
        tavi::exit_testing::expectNoThreadLeftAtExit();
        context.Init("app-key", "app", "device", std::filesystem::temp_directory_path().string());
        context.RunOnEngine([] {});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ZephCloud
