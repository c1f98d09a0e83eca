/*
 * Drives CChannel over real loopback sockets against a scripted chat peer while a manual clock
 * stands in for time. A test sets the peer's behaviour, starts a request, then waits on a
 * recorder, which turns callbacks into strings, or on the frames the peer received. Socket traffic
 * comes from network threads and so is waited for, whereas time-outs, pings and the reconnect
 * window move only when the test advances the clock. The key, the current channel, the device info
 * and the two handlers are static state shared by all tests, so each test has to end its channels
 * and put that state back.
 */
#include "chat/engine/net/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "chat/engine/engine_types.h"
#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/kmtp_format.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/net/wait_testing.h"
#include "peers/chat/chat_peer.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace ZephCloud {
namespace channel_test {

// The same eight bytes as kPeerKey, in the type the channel's side takes. Change both together, or
// the two ends scramble differently.
constexpr KmtpScrambleTable kTestKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
const chatpeer::ScrambleKey kPeerKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};

// Records the answers of one request as "data:…", "uid:…", "result:<status>:<text>".
class Recorder : public ICallback, public EventLog {
 public:
  void OnData(const uint8_t* bytes, int32_t length) override {
    // Built from pointer and length, so zero bytes inside the data are kept in the recorded event.
    Add("data:" + std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
  }
  void OnResult(int32_t status, const char* text) override {
    // The text is appended as a C string, so a result without a message has to arrive as "" and
    // not as null.
    Add("result:" + std::to_string(status) + ":" + text);
  }
  void OnMessageUId(const char* text) override { Add("uid:" + std::string(text)); }
};

// Records a connect's answer whole, as "connect:<turn>:<status>:<text>:<user id>".
class ConnectRecorder : public Recorder {
 public:
  // Replaces the default handling, so none of the separate events a plain Recorder gets from a
  // connect ("data:user-1", then "result:0:0") are recorded here.
  void OnConnectResult(uint64_t turn, int32_t status, const char* text, std::string_view userId) override {
    Add("connect:" + std::to_string(turn) + ":" + std::to_string(status) + ":" + text + ":" + std::string(userId));
  }
};

// Member order matters: the clock is built before the peer and destroyed after it, and the
// recorder deque has to exist before the two references that are initialised from it.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetKmtpScrambleKey(kTestKey);
    // ZCLOG=<folder> keeps a full protocol log of the run, for when a test needs explaining.
    if (const char* folder = std::getenv("ZCLOG")) {
      OpenProtocolLog(folder);
      SetProtocolLogLevel(2);
    }
    peer_.SetRecording(true);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a peer that
    // has no port.
    ASSERT_TRUE(peer_.Start());
    // Exceptions go through OnResult and therefore read "result:<code>:<text>", just like request
    // answers; only the recorder tells them apart.
    CChannel::SetExceptionCallback([this](int32_t code, const char* text) {
      exceptions_.OnResult(code, text);
    });
  }

  // The order is needed: the channel is ended and its threads drained first, because a live thread
  // could still call the handlers, use the key or talk to the peer. Only then are those taken
  // away.
  void TearDown() override {
    CChannel::Destroy(4);
    DrainThreads();
    CChannel::SetExceptionCallback(nullptr);
    CChannel::SetIncomingPublishHandler(nullptr);
    peer_.Stop();
    SetKmtpScrambleKey({});
  }

  // Network threads end after pauses measured on the clock: move it until they all have.
  void DrainThreads() {
    // At most ten steps of one second, stopping as soon as no thread is left. The assertion below
    // is fatal only to this helper, so the caller carries on after a failure.
    for (int i = 0; i < 10 && CChannel::LiveThreads() > 0; ++i) Advance(1.0);
    ASSERT_EQ(CChannel::LiveThreads(), 0);
  }

  // Moves the clock through every pass, ping and time-out of the network loops on the way; each
  // runs at its time and the loops settle before time moves on.
  void Advance(double seconds) { tavi::RunLoop::main().runFor(seconds); }

  // Uses the short form without a connect turn; the test that checks turns calls CChannel::Create
  // itself.
  std::shared_ptr<CChannel> Create(ICallback* callback) {
    return CChannel::Create("app", "device-1", "app-key", "secret-token", "127.0.0.1", peer_.Port(), callback,
                            false);
  }

  // A channel signed in as "user-1".
  std::shared_ptr<CChannel> Connect() {
    // Shares one recorder and compares its whole event list, so it can be used once per test: a
    // second sign-in would leave four events where two are expected.
    auto channel = Create(&connect_);
    EXPECT_TRUE(connect_.WaitFor(2));
    EXPECT_EQ(connect_.Events(), (std::vector<std::string>{"data:user-1", "result:0:0"}));
    return channel;
  }

  // Recorders outlive every channel of the test: TearDown drains the network threads first.
  Recorder& NewRecorder() { return recorders_.emplace_back(); }

  tavi::ScopedManualClock clock_;
  chatpeer::ChatServerPeer peer_{kPeerKey};
  // A deque, because emplace_back leaves references to existing elements valid. Channels hold
  // pointers to these recorders while further ones are added; a vector would move them when it
  // grows.
  std::deque<Recorder> recorders_;
  std::deque<ConnectRecorder> connectRecorders_;
  Recorder& connect_ = NewRecorder();
  Recorder& exceptions_ = NewRecorder();
};

TEST_F(ChannelTest, ConnectSendsCredentialsAndReportsTheUserId) {
  // The hyphen in "Maker-X" is there on purpose: the will message uses hyphens between its own
  // parts, and the check below expects the maker as "Maker_X".
  CChannel::SetDeviceInfo("Maker-X", "M1", "17.0", "wifi", "none");
  Connect();
  // Device info is static and would otherwise show up in the CONNECT of later tests.
  CChannel::SetDeviceInfo("", "", "", "", "");
  ASSERT_TRUE(peer_.WaitForFrames(1, 1));
  const chatpeer::Frame connect = peer_.Frames().front();
  EXPECT_EQ(connect.header, 0x14);
  EXPECT_EQ(connect.connectFlags, 0xE4);
  EXPECT_EQ(connect.keepAlive, 10);
  EXPECT_EQ(connect.clientId, "device-1");
  EXPECT_EQ(connect.willTopic, "app");
  EXPECT_EQ(connect.willMessage, "iOS-Maker_X|M1|17.0|wifi|none-2.7.2");
  EXPECT_EQ(connect.userName, "app-key");
  EXPECT_EQ(connect.password, "secret-token");
}

TEST_F(ChannelTest, ConnAckCodesMapToStatusAndText) {
  struct Case {
    uint16_t code;
    std::string answer;
  } cases[] = {
      {1, "result:31001:version incorrect"}, {4, "result:31004:token incorrect"},
      {6, "result:31006:server unavaliable"}, {9, "result:31009:user blocked"},
      // Unknown codes must not leave the connect pending for ever.
      {12, "result:30002:network unavaliable"},
  };
  for (const Case& c : cases) {
    chatpeer::Behaviour behaviour;
    behaviour.connAckCode = c.code;
    peer_.SetBehaviour(behaviour);
    Recorder& callback = NewRecorder();
    Create(&callback);
    ASSERT_TRUE(callback.WaitFor(1)) << c.code;
    // The whole list is compared, so a refused connect must give its result alone, with no user id
    // event before it.
    EXPECT_EQ(callback.Events(), std::vector<std::string>{c.answer});
    // Ends this case's channel completely before the next case changes the peer's behaviour and
    // connects again.
    CChannel::Destroy(4);
    DrainThreads();
  }
}

// A callback shared by every connect takes the user id only from the answer that names its connect's
// turn: the id must come in that one answer, never in a call of its own another channel's answer can
// come between.
TEST_F(ChannelTest, ConnectAnswerBringsItsTurnAndUserIdInOneCall) {
  struct Case {
    const char* name;
    uint16_t code;
    std::optional<std::string> userId;
    std::string answer;
  } cases[] = {
      {"acknowledged", 0, "user-1", "connect:41:0:0:user-1"},
      {"acknowledged without a user", 0, std::nullopt, "connect:41:0:0:"},
      {"refused", 4, "user-1", "connect:41:31004:token incorrect:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chatpeer::Behaviour behaviour;
    behaviour.connAckCode = c.code;
    behaviour.userId = c.userId;
    peer_.SetBehaviour(behaviour);
    ConnectRecorder& callback = connectRecorders_.emplace_back();
    // 41 is the turn, an arbitrary value that has to come back unchanged in the answer.
    CChannel::Create("app", "device-1", "app-key", "secret-token", "127.0.0.1", peer_.Port(), &callback, false, 41);
    ASSERT_TRUE(callback.WaitFor(1));
    EXPECT_EQ(callback.Events(), std::vector<std::string>{c.answer});
    CChannel::Destroy(4);
    DrainThreads();
  }
}

TEST_F(ChannelTest, SecondConnectWithinThreeSecondsIsRefusedUnlessTheTokenWasRejected) {
  auto first = Connect();
  // Exactly three seconds still lies inside the window, so the next Create is refused; one more
  // second, four in all, lets it through.
  Advance(3);
  Recorder& second = NewRecorder();
  // A refused Create returns the channel that already exists. Its answer is read without waiting,
  // because the refusal is reported before Create returns.
  EXPECT_EQ(Create(&second), first);
  EXPECT_EQ(second.Events(), std::vector<std::string>{"result:30015:reconnect in 3s"});

  // After the window the old channel is replaced (DISCONNECT 3) by a new one.
  Advance(1);
  Recorder& third = NewRecorder();
  auto replaced = Create(&third);
  EXPECT_NE(replaced, first);
  ASSERT_TRUE(third.WaitFor(2));
  EXPECT_EQ(third.Last(), "result:0:0");
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_DISCONNECT, 1));

  // A refused token clears the window: an immediate retry gets a new channel.
  CChannel::Destroy(4);
  DrainThreads();
  chatpeer::Behaviour behaviour;
  behaviour.connAckCode = 4;
  peer_.SetBehaviour(behaviour);
  Recorder& refused = NewRecorder();
  // Held until the end of the test, so the old object stays alive and the retry's channel cannot
  // happen to get the same address, which would spoil the comparison.
  auto rejected = Create(&refused);
  // The window is cleared by the refusal, so the retry must not start before that answer is in.
  ASSERT_TRUE(refused.WaitFor(1));
  Recorder& retry = NewRecorder();
  EXPECT_NE(Create(&retry), rejected);
}

TEST_F(ChannelTest, MissingConnAckTimesOutAfterNineSeconds) {
  chatpeer::Behaviour behaviour;
  behaviour.answerConnect = false;
  peer_.SetBehaviour(behaviour);
  Recorder& callback = NewRecorder();
  Create(&callback);
  // The CONNECT must have reached the peer before the clock moves, so that the silence measured is
  // the wait for the acknowledgement.
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_CONNECT, 1));
  Advance(9);
  // At nine seconds exactly the connect is still pending; the time-out is reported during the
  // tenth.
  EXPECT_TRUE(callback.Events().empty());
  Advance(1);
  ASSERT_TRUE(callback.WaitFor(1));
  EXPECT_EQ(callback.Events(), std::vector<std::string>{"result:31000:connect ack timeout"});
}

// While the connect is unanswered, a server disconnect goes to the connect's own callback. Once
// signed in, it goes to the exception callback instead, as the next test shows.
TEST_F(ChannelTest, ServerDisconnectBeforeConnAckAnswersTheConnect) {
  chatpeer::Behaviour behaviour;
  behaviour.answerConnect = false;
  peer_.SetBehaviour(behaviour);
  Recorder& callback = NewRecorder();
  Create(&callback);
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_CONNECT, 1));
  peer_.SendDisconnect(1);
  ASSERT_TRUE(callback.WaitFor(1));
  EXPECT_EQ(callback.Events(), std::vector<std::string>{"result:31010:server disconnect kick"});
}

TEST_F(ChannelTest, ServerDisconnectReasonsReachTheExceptionCallback) {
  Connect();
  peer_.SendDisconnect(2);
  ASSERT_TRUE(exceptions_.WaitFor(1));
  EXPECT_EQ(exceptions_.Events().front(), "result:31011:server disconnect exception");
}

TEST_F(ChannelTest, PublishIsAnsweredWithUidAndMillisecondTime) {
  Connect();
  chatpeer::Behaviour behaviour;
  behaviour.pubAckUid = "UID-9";
  peer_.SetBehaviour(behaviour);
  Recorder& withUid = NewRecorder();
  const uint8_t payload[] = {1, 2, 3};
  CChannel::Publish("ppMsgP", "friend", 1, payload, 3, &withUid);
  ASSERT_TRUE(withUid.WaitFor(2));
  // The uid has to come before the result, since the result ends the request. The time is in
  // milliseconds, 1700000000007, whereas a query's answer gives seconds, 1700000000.
  EXPECT_EQ(withUid.Events(), (std::vector<std::string>{"uid:UID-9", "result:0:1700000000007"}));

  // With an empty uid no uid event may be sent at all, not even "uid:", so one event is the
  // complete answer.
  behaviour.pubAckUid.clear();
  peer_.SetBehaviour(behaviour);
  Recorder& withoutUid = NewRecorder();
  CChannel::Publish("ppMsgP", "friend", 1, payload, 3, &withoutUid);
  ASSERT_TRUE(withoutUid.WaitFor(1));
  EXPECT_EQ(withoutUid.Events(), std::vector<std::string>{"result:0:1700000000007"});

  const auto frames = peer_.Frames();
  // Frame 0 is the CONNECT, so the two publishes are frames 1 and 2. Their value is the message
  // id, which starts at 1 and goes up by one per request.
  const chatpeer::Frame& publish = frames[1];
  EXPECT_EQ(publish.header, 0x32);
  EXPECT_EQ(publish.topic, "ppMsgP");
  EXPECT_EQ(publish.target, "friend");
  EXPECT_EQ(publish.value, 1);
  EXPECT_EQ(publish.payload, (chatpeer::Bytes{1, 2, 3}));
  EXPECT_EQ(frames[2].value, 2);
}

TEST_F(ChannelTest, IdenticalQueriesShareOneRequestButShiftedFieldsDoNot) {
  Connect();
  chatpeer::Behaviour behaviour;
  // The peer keeps quiet so that both equal queries are pending together; the answer is sent by
  // hand further down.
  behaviour.answerQuery = false;
  behaviour.queryAnswers["q"] = {'o', 'k'};
  peer_.SetBehaviour(behaviour);
  const uint8_t payload[] = {'p'};
  Recorder& first = NewRecorder();
  Recorder& second = NewRecorder();
  Recorder& shifted = NewRecorder();
  CChannel::Query("q", "ab", 1, payload, 1, &first);
  CChannel::Query("q", "ab", 1, payload, 1, &second);
  CChannel::Query("qa", "b", 1, payload, 1, &shifted);  // same bytes if joined without lengths
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_QUERY, 2));
  const auto frames = peer_.Frames();
  // Three queries were made but only two may be sent: the second joins the first, while "qa" + "b"
  // is kept apart from "q" + "ab".
  ASSERT_EQ(frames.size(), 3u);  // CONNECT and two queries
  EXPECT_EQ(frames[1].target, "ab");
  EXPECT_EQ(frames[2].target, "b");

  // One acknowledgement, addressed by message id, must answer both callers that share the request.
  peer_.SendQueryAck(frames[1].value, 0, {'o', 'k'}, 1);
  ASSERT_TRUE(first.WaitFor(2));
  ASSERT_TRUE(second.WaitFor(2));
  EXPECT_EQ(first.Events(), (std::vector<std::string>{"data:ok", "result:0:1700000000"}));
  EXPECT_EQ(second.Events(), first.Events());
  // The channel confirms the query's answer with a QUERYCON that carries the same message id.
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_QUERYCON, 1));
  EXPECT_EQ(peer_.Frames().back().value, frames[1].value);
  // The shifted query has its own id, so the other query's answer must leave it pending.
  EXPECT_TRUE(shifted.Events().empty());
}

TEST_F(ChannelTest, UnansweredRequestTimesOutAfterThirtyOneSeconds) {
  Connect();
  chatpeer::Behaviour behaviour;
  behaviour.answerPublish = false;
  peer_.SetBehaviour(behaviour);
  Recorder& request = NewRecorder();
  CChannel::Publish("ppMsgP", "friend", 1, nullptr, 0, &request);
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_PUBLISH, 1));
  // After 30 seconds the request is still waiting; the pass at 31 ends it.
  Advance(30);
  EXPECT_TRUE(request.Events().empty());
  Advance(1);
  ASSERT_TRUE(request.WaitFor(1));
  EXPECT_EQ(request.Events(), std::vector<std::string>{"result:30003:response timeout"});
}

// A command that starts its next request from its answer (as two-step commands do) must not find the
// pending map still locked.
class Chaining : public Recorder {
 public:
  void OnResult(int32_t status, const char* text) override {
    Recorder::OnResult(status, text);
    // The exchange lets only the first answer start a new query. Without it the time-out of each
    // chained query would send another one, and draining would never come to an end.
    if (!chained_.exchange(true)) CChannel::Query("next", "t", 1, nullptr, 0, this);
  }

 private:
  std::atomic<bool> chained_{false};
};

TEST_F(ChannelTest, AnswersRunOutsideThePendingMapLock) {
  Connect();
  chatpeer::Behaviour behaviour;
  behaviour.answerQuery = false;
  peer_.SetBehaviour(behaviour);
  // Lives on the stack and not in recorders_, so TearDown's draining would come too late for it;
  // the test ends its channel itself.
  Chaining chaining;
  CChannel::Query("first", "t", 1, nullptr, 0, &chaining);
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_QUERY, 1));
  Advance(31);  // the time-out sweep answers, and the answer sends
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_QUERY, 2));
  std::vector<std::string> topics;
  for (const auto& f : peer_.Frames()) {
    if (f.type == KMTP_QUERY) topics.push_back(f.topic);
  }
  EXPECT_EQ(topics, (std::vector<std::string>{"first", "next"}));
  CChannel::Destroy(4);
  DrainThreads();  // the chained request is answered before `chaining` goes
}

TEST_F(ChannelTest, NetworkLostMakesPendingRequestsTimeOutAtOnce) {
  Connect();
  chatpeer::Behaviour behaviour;
  behaviour.answerQuery = false;
  peer_.SetBehaviour(behaviour);
  Recorder& request = NewRecorder();
  CChannel::Query("q", "t", 1, nullptr, 0, &request);
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_QUERY, 1));
  CChannel::NotifyEnvironment(101);
  // One second is far short of the usual 31, so a time-out here can only come from the lost
  // network.
  Advance(1);  // the next pass
  ASSERT_TRUE(request.WaitFor(1));
  EXPECT_EQ(request.Events(), std::vector<std::string>{"result:30003:response timeout"});
  // Not valid any more: a new request is refused on the caller's thread.
  Recorder& refused = NewRecorder();
  CChannel::Publish("ppMsgP", "friend", 1, nullptr, 0, &refused);
  EXPECT_EQ(refused.Events(), std::vector<std::string>{"result:30002:net unavailable"});
}

TEST_F(ChannelTest, LoopPingsEveryThreeMinutesAndGivesUpWithoutPong) {
  Connect();
  Advance(180);
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_PINGREQ, 1));
  // A ping has no body, so these three bytes are the whole frame.
  EXPECT_EQ(peer_.Frames().back().raw, (chatpeer::Bytes{0xC0, 0xC0, 0x00}));
  // The peer answers in order: once this acknowledgement is in, so is the pong.
  Recorder& roundTrip = NewRecorder();
  CChannel::Publish("ppMsgP", "t", 1, nullptr, 0, &roundTrip);
  ASSERT_TRUE(roundTrip.WaitFor(1));
  Advance(3);
  EXPECT_EQ(exceptions_.Events(), std::vector<std::string>{});  // the pong came

  chatpeer::Behaviour behaviour;
  behaviour.answerPing = false;
  peer_.SetBehaviour(behaviour);
  // 180 + 3 + 177 = 360 seconds, the second ping's time: the interval runs from the first ping and
  // is not put off by the publish in between.
  Advance(177);  // three minutes after the first ping
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_PINGREQ, 2));
  // The pong may take up to three seconds: nothing is reported after two, and the third brings the
  // exception.
  Advance(2);
  EXPECT_TRUE(exceptions_.Events().empty());
  Advance(1);
  ASSERT_TRUE(exceptions_.WaitFor(1));
  EXPECT_EQ(exceptions_.Events().front(), "result:30013:ping no response");
}

TEST_F(ChannelTest, ServerPublishIsAcknowledgedAndHandedOnAsQosAndDupSay) {
  struct Delivered {
    std::string topic, target, payload;
    int qos;
  };
  // The handler runs on another thread than the test, so the list is touched only under this
  // mutex.
  std::mutex mutex;
  std::vector<Delivered> delivered;
  CChannel::SetIncomingPublishHandler([&](const std::string& topic, const std::string& target, int qos,
                                          const uint8_t* payload, size_t length, const NoticeRecord&) {
    std::lock_guard<std::mutex> lock(mutex);
    delivered.push_back({topic, target, std::string(reinterpret_cast<const char*>(payload), length), qos});
  });
  Connect();
  // Four combinations: 21 is acknowledged and delivered; 22 has QoS 0 and is only delivered; 23 is
  // marked as a duplicate and is delivered without an acknowledgement; 24 is only acknowledged.
  // The last one is acknowledged on purpose: once its PUBACK is in, an unwanted one for 22 or 23
  // would be in as well.
  peer_.SendPublish("s_msg", "me", 21, 1, false, {'a'});
  peer_.SendPublish("s_msg", "me", 22, 0, false, {'b'});
  peer_.SendPublish("s_msg", "me", 23, 1, true, {'c'});
  peer_.SendPublish("s_ntf", "me", 24, 1, false, {});  // acknowledged, not handed on
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_PUBACK, 2));
  // Delivery may lag behind the acknowledgements, so it is waited for separately.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return delivered.size() >= 3;
  }));
  std::vector<uint16_t> acked;
  for (const auto& f : peer_.Frames()) {
    if (f.type == KMTP_PUBACK) acked.push_back(f.value);
  }
  EXPECT_EQ(acked, (std::vector<uint16_t>{21, 24}));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0].payload + delivered[1].payload + delivered[2].payload, "abc");
  EXPECT_EQ(delivered[0].topic, "s_msg");
  EXPECT_EQ(delivered[1].qos, 0);
}

TEST_F(ChannelTest, LargeQueryAckArrivesWholeAndPiecewisePubAckEndsFastPolling) {
  auto channel = Connect();
  chatpeer::Behaviour behaviour;
  behaviour.queryAnswers["big"] = chatpeer::Bytes(100000, 'z');
  peer_.SetBehaviour(behaviour);
  Recorder& big = NewRecorder();
  CChannel::Query("big", "t", 1, nullptr, 0, &big);
  ASSERT_TRUE(big.WaitFor(2));
  EXPECT_EQ(big.Events().front(), "data:" + std::string(100000, 'z'));
  // Period is the loop's pause in milliseconds: 1000 normally, 10 while a frame has arrived only
  // in part. It is read right after the answer, so it must be back to 1000 before the callback
  // runs.
  EXPECT_EQ(channel->Period(), 1000);

  behaviour.answerPublish = false;
  peer_.SetBehaviour(behaviour);
  Recorder& publish = NewRecorder();
  CChannel::Publish("ppMsgP", "t", 1, nullptr, 0, &publish);
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_PUBLISH, 1));
  const uint16_t id = peer_.Frames().back().value;
  // The acknowledgement in two pieces: the first carries the message id.
  const chatpeer::Bytes body = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0, 0, 1, 0, 0, 0, 0};
  const chatpeer::Bytes frame = chatpeer::ChatServerPeer::Encode(0x40, body, kPeerKey);
  peer_.SendRaw(chatpeer::Bytes(frame.begin(), frame.begin() + 6));
  // Seeing the fast period proves that the channel has read the first piece, so the two pieces
  // cannot arrive as one.
  ASSERT_TRUE(Eventually([&] { return channel->Period() == 10; }));
  peer_.SendRaw(chatpeer::Bytes(frame.begin() + 6, frame.end()));
  ASSERT_TRUE(publish.WaitFor(1));
  EXPECT_EQ(publish.Events(), std::vector<std::string>{"result:0:1000"});
  EXPECT_EQ(channel->Period(), 1000);
}

TEST_F(ChannelTest, TimeOutsWaitWhileALargeAnswerArrivesAndCountFromItsEnd) {
  auto channel = Connect();
  chatpeer::Behaviour behaviour;
  behaviour.answerQuery = false;
  peer_.SetBehaviour(behaviour);
  Recorder& waiting = NewRecorder();
  Recorder& large = NewRecorder();
  CChannel::Query("small", "t", 1, nullptr, 0, &waiting);
  CChannel::Query("large", "t", 1, nullptr, 0, &large);
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_QUERY, 2));
  const uint16_t id = peer_.Frames().back().value;
  chatpeer::Bytes body = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0, 0, 9, 0, 0};
  // Keeps the eight bytes above and fills up with 4992 'L', enough for the answer to be cut after
  // 100 bytes.
  body.resize(5000, 'L');
  const chatpeer::Bytes frame = chatpeer::ChatServerPeer::Encode(0x60, body, kPeerKey);
  peer_.SendRaw(chatpeer::Bytes(frame.begin(), frame.begin() + 100));
  // The channel must have noticed the unfinished answer before time moves; otherwise the 40
  // seconds would simply time out both queries.
  ASSERT_TRUE(Eventually([&] { return channel->Period() == 10; }));

  // Past the usual 31 seconds, yet the small query must not time out, because the line is busy
  // with the large answer.
  Advance(40);
  EXPECT_TRUE(waiting.Events().empty());
  peer_.SendRaw(chatpeer::Bytes(frame.begin() + 100, frame.end()));
  ASSERT_TRUE(large.WaitFor(2));
  // The wait starts anew when the large answer is complete: 30 seconds later the small query is
  // still pending, and at 31 it times out, 71 seconds after it was sent.
  Advance(30);
  EXPECT_TRUE(waiting.Events().empty());
  Advance(1);
  ASSERT_TRUE(waiting.WaitFor(1));
  EXPECT_EQ(waiting.Events(), std::vector<std::string>{"result:30003:response timeout"});
}

TEST_F(ChannelTest, WrappedMessageIdsSkipRequestsStillWaiting) {
  auto channel = Connect();
  chatpeer::Behaviour behaviour;
  behaviour.answerPublish = false;
  peer_.SetBehaviour(behaviour);
  Recorder& waiting = NewRecorder();
  Recorder& next = NewRecorder();
  CChannel::Publish("ppMsgP", "t", 1, nullptr, 0, &waiting);  // id 1, never answered
  // Jumps to the highest 16-bit id, so the next request wraps without 65535 real ones.
  channel->Session()->SetMessageIdCounter(0xFFFF);
  CChannel::Publish("ppMsgP", "t", 1, nullptr, 0, &next);  // wraps to 1, which is taken
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_PUBLISH, 2));
  const auto frames = peer_.Frames();
  EXPECT_EQ(frames[1].value, 1);
  EXPECT_EQ(frames[2].value, 2);
  // Both requests must still be pending: had the second taken id 1 as well, an acknowledgement
  // could not tell them apart.
  EXPECT_EQ(channel->Session()->PendingCount(), 2u);
}

TEST_F(ChannelTest, SendThatWouldBlockIsQueuedAndDeliveredWhole) {
  Connect();
  peer_.SetReading(false);
  // Eight megabytes, meant to be more than the socket buffers take while the peer is not reading,
  // so that part of the frame has to wait in the channel.
  const std::vector<uint8_t> payload(8 * 1024 * 1024, 'q');
  Recorder& request = NewRecorder();
  CChannel::Publish("ppMsgP", "t", 1, payload.data(), payload.size(), &request);
  EXPECT_TRUE(request.Events().empty());  // queued, not failed
  peer_.SetReading(true);
  ASSERT_TRUE(request.WaitFor(1, 20));
  EXPECT_EQ(request.Last(), "result:0:1700000000007");
  EXPECT_EQ(peer_.Frames().back().type, KMTP_PUBLISH);
  // Comparing the size at the peer shows that the queued rest was sent to its end.
  EXPECT_EQ(peer_.Frames()[1].payload.size(), payload.size());
}

TEST_F(ChannelTest, MalformedOrBrokenStreamClosesWithSocketDisconnect) {
  struct Case {
    const char* what;
    chatpeer::Bytes bytes;
  } cases[] = {
      // A PUBLISH whose topic claims more bytes than the body holds.
      {"string count", chatpeer::ChatServerPeer::Encode(0x30, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 'x'},
                                                        kPeerKey)},
      {"checksum", {0x40, 0x41, 0x02, 0x00, 0x00}},
      {"peer closed", {}},
  };
  for (const Case& c : cases) {
    // A new recorder for each case, so that front() is this case's exception and not one left from
    // the case before.
    Recorder& exceptions = NewRecorder();
    CChannel::SetExceptionCallback([&](int32_t code, const char* text) { exceptions.OnResult(code, text); });
    Recorder& callback = NewRecorder();
    Create(&callback);
    ASSERT_TRUE(callback.WaitFor(2)) << c.what;
    if (c.bytes.empty()) {
      peer_.DropConnection();
    } else {
      peer_.SendRaw(c.bytes);
    }
    ASSERT_TRUE(exceptions.WaitFor(1)) << c.what;
    EXPECT_EQ(exceptions.Events().front(), "result:30011:socket disconnect") << c.what;
    CChannel::Destroy(4);
    DrainThreads();
  }
}

TEST_F(ChannelTest, DestroySendsDisconnectAndNoChannelRefusesRequests) {
  Connect();
  CChannel::Destroy(4);
  ASSERT_TRUE(peer_.WaitForFrames(KMTP_DISCONNECT, 1));
  // The number given to Destroy is the reason carried in the DISCONNECT frame.
  EXPECT_EQ(peer_.Frames().back().value, 4);
  Recorder& refused = NewRecorder();
  CChannel::Query("q", "t", 1, nullptr, 0, &refused);
  // Refused on the caller's thread with an empty text, even though the old channel's threads may
  // still be running; after draining the answer is the same.
  EXPECT_EQ(refused.Events(), std::vector<std::string>{"result:30001:"});
  DrainThreads();
  Recorder& none = NewRecorder();
  CChannel::Publish("p", "t", 1, nullptr, 0, &none);
  EXPECT_EQ(none.Events(), std::vector<std::string>{"result:30001:"});
}

TEST_F(ChannelTest, ConnectToAClosedPortFails) {
  // A second peer is started and stopped just to get a port on which nobody listens any more;
  // peer_ keeps its own port open.
  chatpeer::ChatServerPeer closed(kPeerKey);
  ASSERT_TRUE(closed.Start());
  const uint16_t port = closed.Port();
  closed.Stop();
  Recorder& callback = NewRecorder();
  CChannel::Create("app", "d", "k", "t", "127.0.0.1", port, &callback, false);
  ASSERT_TRUE(callback.WaitFor(1));
  const std::string result = callback.Last();
  // The failure can be reported in either of two ways, and the test does not depend on which one
  // comes.
  EXPECT_TRUE(result == "result:30002:connect failed" || result == "result:30010:failed to connect") << result;
}

}  // namespace channel_test
}  // namespace ZephCloud
