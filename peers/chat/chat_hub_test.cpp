// The hub speaking to raw sockets: sign-in by token, a private and a group message routed with the
// connection's own user as sender, an offline member's pull, and the server's own messages. Frames
// are written and read here byte by byte.
#include "peers/chat/chat_hub.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chat.pb.h"
#include "peers/chat/chat_hub_testing.h"
#include "peers/heap_testing.h"
#include "peers/silent_connections_testing.h"
#include "platform/foundation/clock.h"
#include "platform/net/loopback_testing.h"

namespace chatpeer {
namespace chat_hub_test {

const ScrambleKey kKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};

// One heap for all threads, so that what the servers' threads keep shows (set before any starts).
const bool kOneHeap = peers_testing::useOneHeap();
using peers_testing::heapInUse;

using chat_hub_testing::Cat;
using chat_hub_testing::Pull;
using chat_hub_testing::Raw;
using chat_hub_testing::Str;

// The downstream message of a pushed PUBLISH body: 8 signature bytes, time, topic, target, id, payload.
zcproto::DownStreamMessage Downstream(const Bytes& body, std::string* topic = nullptr) {
  size_t at = 8 + 4;
  auto text = [&] {
    const size_t n = static_cast<size_t>(body[at] << 8 | body[at + 1]);
    std::string s(body.begin() + static_cast<long>(at + 2), body.begin() + static_cast<long>(at + 2 + n));
    at += 2 + n;
    return s;
  };
  const std::string t = text();
  if (topic) *topic = t;
  text();
  at += 2;
  zcproto::DownStreamMessage message;
  message.ParseFromArray(body.data() + at, static_cast<int>(body.size() - at));
  return message;
}

TEST(ChatHubTest, ATokenSignsItsUserInAndAnUnknownOneIsRefused) {
  ChatHub hub(kKey);
  ASSERT_TRUE(hub.Start());
  hub.SetToken("secret-of-9", "9");
  struct Case {
    std::string token;
    Bytes ack;  // plain CONNACK body
  };
  const Case cases[] = {
      {"zc-10086.3", {0x00, 0x00, 0x00, 0x05, '1', '0', '0', '8', '6'}},
      {"secret-of-9", {0x00, 0x00, 0x00, 0x01, '9'}},
      {"zc-.3", {0x00, 0x04}},
      {"token-1", {0x00, 0x04}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    Raw client(hub.Port(), kKey);
    client.Connect(c.token);
    auto [header, body] = client.Read();
    EXPECT_EQ(header, 0x20);
    EXPECT_EQ(body, c.ack);
  }
  hub.Stop();
}

// The run's chat server trusts only the tokens it was given: one of the operator stand-in's form
// signs nobody in until the operator told it, and a user's newer token puts the older one out.
TEST(ChatHubTest, AHubThatTrustsOnlyGivenTokensTakesEachUsersLatestToken) {
  ChatHub hub(kKey);
  ASSERT_TRUE(hub.Start());
  hub.TrustOnlyGivenTokens();
  hub.SetToken("secret-of-9", "9");
  const Bytes refused = {0x00, 0x04};
  const Bytes tenEightySix = {0x00, 0x00, 0x00, 0x05, '1', '0', '0', '8', '6'};
  auto ack = [&](const std::string& token) {
    Raw client(hub.Port(), kKey);
    client.Connect(token);
    return client.Read().second;
  };
  EXPECT_EQ(ack("zc-10086.3"), refused) << "the form alone";
  EXPECT_EQ(ack("secret-of-9"), (Bytes{0x00, 0x00, 0x00, 0x01, '9'}));
  hub.SetUserToken("10086", "zc-10086.first");
  EXPECT_EQ(ack("zc-10086.first"), tenEightySix);
  hub.SetUserToken("10086", "zc-10086.second");
  EXPECT_EQ(ack("zc-10086.first"), refused) << "put out by the newer one";
  EXPECT_EQ(ack("zc-10086.second"), tenEightySix);
  hub.Stop();
}

TEST(ChatHubTest, MessagesGoToTheirUserOrTheGroupsOtherMembersFromTheConnectionsOwnUser) {
  ChatHub hub(kKey);
  ASSERT_TRUE(hub.Start());
  hub.SetGroupMembers("g1", {"7", "8", "9"});
  Raw seven(hub.Port(), kKey), eight(hub.Port(), kKey);
  seven.Connect("zc-7.1");
  eight.Connect("zc-8.1");
  ASSERT_EQ(seven.Read().first, 0x20);
  ASSERT_EQ(eight.Read().first, 0x20);

  // The content names another sender: the receiver sees the connection's user all the same.
  seven.Publish("ppMsgP", "8", "ZC:CmdMsg", R"({"name":"add_friend","user":{"id":"666"}})", "");
  auto [ackHeader, ack] = seven.Read();
  EXPECT_EQ(ackHeader, 0x40);
  EXPECT_EQ(Bytes(ack.begin(), ack.begin() + 2), (Bytes{0x00, 0x01})) << "the publish's id";
  EXPECT_EQ(Bytes(ack.begin() + 6, ack.begin() + 8), (Bytes{0x00, 0x00})) << "accepted";
  EXPECT_EQ(Bytes(ack.begin() + 10, ack.end()), Str("hub-1")) << "the hub's UID";
  auto [pushHeader, push] = eight.Read();
  EXPECT_EQ(pushHeader, 0x32);
  std::string topic;
  auto down = Downstream(push, &topic);
  EXPECT_EQ(topic, "s_msg");
  EXPECT_EQ(down.fromuserid(), "7");
  EXPECT_EQ(down.type(), 1);
  EXPECT_FALSE(down.has_groupid());
  EXPECT_EQ(down.classname(), "ZC:CmdMsg");
  EXPECT_EQ(down.msgid(), "hub-1");

  seven.Publish("pgMsgP", "g1", "ZC:TxtMsg", R"({"content":"大家好"})", "甲:大家好");
  ASSERT_EQ(seven.Read().first, 0x40);
  auto group = Downstream(eight.Read().second);
  EXPECT_EQ(group.type(), 3);
  EXPECT_EQ(group.groupid(), "g1");
  EXPECT_EQ(group.fromuserid(), "7");

  ASSERT_TRUE(hub.WaitForMessages(2, 5));
  const auto messages = hub.Messages();
  EXPECT_EQ(messages[1].pushText, "甲:大家好");
  EXPECT_EQ(messages[1].recipients, (std::vector<std::string>{"8", "9"})) << "not back to its sender";
  EXPECT_EQ(messages[0].pushText, "");
  EXPECT_LT(messages[0].time, messages[1].time);

  // Nine was away: its pull from the beginning finds the group's message.
  Raw nine(hub.Port(), kKey);
  nine.Connect("zc-9.1");
  ASSERT_EQ(nine.Read().first, 0x20);
  zcproto::SyncRequestMsg pull;
  pull.set_synctime(0);
  const std::string request = pull.SerializeAsString();
  nine.Send(0x52, Cat({Bytes(8, 'x'), Str("pullMsg"), Str(""), {0x00, 0x07}, Bytes(request.begin(), request.end())}));
  auto [answerHeader, answer] = nine.Read();
  EXPECT_EQ(answerHeader, 0x62);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 2), (Bytes{0x00, 0x07}));
  zcproto::HistoryMessagesO pulled;
  pulled.ParseFromArray(answer.data() + 8, static_cast<int>(answer.size() - 8));
  ASSERT_EQ(pulled.list_size(), 1);
  EXPECT_EQ(pulled.list(0).content(), R"({"content":"大家好"})");
  EXPECT_EQ(pulled.synctime(), messages[1].time);
  hub.Stop();
}

TEST(ChatHubTest, AMemberRemovedFromAGroupWritesIntoItNoMore) {
  ChatHub hub(kKey);
  ASSERT_TRUE(hub.Start());
  hub.SetGroupMembers("g1", {"7", "8"});
  Raw seven(hub.Port(), kKey), eight(hub.Port(), kKey);
  seven.Connect("zc-7.1");
  eight.Connect("zc-8.1");
  ASSERT_EQ(seven.Read().first, 0x20);
  ASSERT_EQ(eight.Read().first, 0x20);
  hub.SetGroupMembers("g1", {"8"});

  seven.Publish("pgMsgP", "g1", "ZC:TxtMsg", R"({"content":"还在吗"})", "");
  auto [ackHeader, ack] = seven.Read();
  ASSERT_EQ(ackHeader, 0x40);
  EXPECT_EQ(Bytes(ack.begin() + 6, ack.begin() + 8), (Bytes{0x01, 0x93})) << "refused: not a member";
  // What eight reads next is the private line sent after it: the group's line never came.
  seven.Publish("ppMsgP", "8", "ZC:TxtMsg", R"({"content":"私聊"})", "");
  ASSERT_EQ(seven.Read().first, 0x40);
  auto down = Downstream(eight.Read().second);
  EXPECT_EQ(down.type(), 1);
  EXPECT_EQ(down.content(), R"({"content":"私聊"})");
  ASSERT_TRUE(hub.WaitForMessages(1, 5));
  EXPECT_EQ(hub.Messages().size(), 1u) << "nothing kept for a pull either";
  hub.Stop();
}

TEST(ChatHubTest, TheServerPublishesAsItselfAndAnsweredTopicsGetTheirBody) {
  ChatHub hub(kKey);
  ASSERT_TRUE(hub.Start());
  hub.SetAnswer("qnTkn", {0x0A, 0x02, 'u', 'p'});
  Raw seven(hub.Port(), kKey);
  seven.Connect("zc-7.1");
  ASSERT_EQ(seven.Read().first, 0x20);
  ASSERT_TRUE(hub.WaitForUser("7", 5));
  hub.PublishAsServer("10000", 1, "7", "ZU:tradeDynamicMessage", R"({"status":"1"})");
  auto down = Downstream(seven.Read().second);
  EXPECT_EQ(down.fromuserid(), "10000");
  EXPECT_EQ(down.classname(), "ZU:tradeDynamicMessage");

  seven.Send(0x52, Cat({Bytes(8, 'x'), Str("qnTkn"), Str(""), {0x00, 0x02}}));
  auto [header, body] = seven.Read();
  EXPECT_EQ(Bytes(body.begin() + 8, body.end()), (Bytes{0x0A, 0x02, 'u', 'p'}));
  seven.Send(0xC0, {});
  EXPECT_EQ(seven.Read().first, 0xD0) << "a ping is answered";
  hub.Stop();
}

TEST(ChatHubTest, TheMediaStoreGivesItsTokenAndEachKeysOwnAddress) {
  ChatHub hub(kKey);
  ASSERT_TRUE(hub.Start());
  hub.SetMediaStore("http://127.0.0.1:4321", "up-7");
  Raw seven(hub.Port(), kKey);
  seven.Connect("zc-7.1");
  ASSERT_EQ(seven.Read().first, 0x20);
  auto ask = [&](const std::string& topic, const Bytes& payload) {
    seven.Send(0x52, Cat({Bytes(8, 'x'), Str(topic), Str(""), {0x00, 0x03}, payload}));
    auto [header, body] = seven.Read();
    EXPECT_EQ(header, 0x62);
    return Bytes(body.begin() + 8, body.end());
  };
  // QNupTokenO {token "up-7"}, then UpStreamMessage {classname key} answered by AddUnpushPeriodI.
  EXPECT_EQ(ask("qnTkn", {0x08, 0x01}), Cat({{0x0A, 0x04}, {'u', 'p', '-', '7'}}));
  const std::string first = "http://127.0.0.1:4321/media/img-1";
  EXPECT_EQ(ask("qnUrl", Cat({{0x0A, 0x05}, {'i', 'm', 'g', '-', '1'}})),
            Cat({{0x0A, static_cast<uint8_t>(first.size())}, Bytes(first.begin(), first.end())}));
  const std::string second = "http://127.0.0.1:4321/media/v2";
  EXPECT_EQ(ask("qnUrl", {0x0A, 0x02, 'v', '2'}),
            Cat({{0x0A, static_cast<uint8_t>(second.size())}, Bytes(second.begin(), second.end())}));
  EXPECT_EQ(ask("qnUrl", {}), Bytes{}) << "no key, no address";
  hub.SetAnswer("qnTkn", {0x0A, 0x01, 'x'});
  EXPECT_EQ(ask("qnTkn", {0x08, 0x01}), (Bytes{0x0A, 0x01, 'x'})) << "a set answer wins";
  hub.Stop();
}

TEST(ChatHubTest, UidsCarryThePrefixOfTheRunAndAServerMessageMayBringItsOwn) {
  ChatHub hub(kKey);
  ASSERT_TRUE(hub.Start());
  hub.SetUidPrefix("run42-");
  EXPECT_EQ(hub.PublishAsServer("8", 1, "7", "ZC:TxtMsg", R"({"content":"a"})").uid, "run42-1");
  EXPECT_EQ(hub.PublishAsServer("8", 1, "7", "ZC:TxtMsg", R"({"content":"b"})", "", "greeting-2").uid, "greeting-2");
  EXPECT_EQ(hub.PublishAsServer("8", 1, "7", "ZC:TxtMsg", R"({"content":"c"})").uid, "run42-2");
  hub.Stop();
}

// What the hub keeps of the messages it routed: each sender's latest within the sender's bound, and
// all senders' within the hub's; the oldest leave the inboxes first, and a receiver's pull finds
// what is kept. The heap grows by no more than the bound.
TEST(ChatHubTest, EachSendersLatestMessagesAndAllSendersStayWithinTheHubsBounds) {
  ASSERT_TRUE(kOneHeap);
  ChatHub::Keeping keeping;
  keeping.perSender = 8 * 1024;
  keeping.total = 20 * 1024;
  ChatHub hub(kKey, keeping);
  ASSERT_TRUE(hub.Start());
  const size_t before = heapInUse();
  const std::string text(1000, 'x');
  for (int i = 0; i < 20; ++i) hub.PublishAsServer("8", 1, "7", "ZC:TxtMsg", text + std::to_string(i));
  auto contents = [&](const std::string& sender) {
    std::vector<std::string> found;
    for (const auto& m : hub.Messages()) {
      if (m.fromUserId == sender) found.push_back(m.content.substr(text.size()));
    }
    return found;
  };
  const std::vector<std::string> eights = contents("8");
  ASSERT_FALSE(eights.empty());
  EXPECT_LT(eights.size(), 8u) << "a kilobyte message holds more than its kilobyte";
  EXPECT_EQ(eights.back(), "19") << "the latest are kept";
  EXPECT_EQ(eights.front(), std::to_string(20 - eights.size()));
  EXPECT_LE(hub.KeptBytes(), 8u * 1024);

  // Other senders fill the hub's bound: the oldest of all leave, whoever sent them.
  for (const char* sender : {"9", "10", "11"}) {
    for (int i = 0; i < 10; ++i) hub.PublishAsServer(sender, 1, "7", "ZC:TxtMsg", text + std::to_string(i));
  }
  EXPECT_TRUE(contents("8").empty());
  EXPECT_EQ(contents("11").back(), "9");
  EXPECT_LE(hub.KeptBytes(), 20u * 1024);
  EXPECT_GE(hub.KeptBytes(), hub.Messages().size() * (text.size() + 1));
  EXPECT_LE(heapInUse(), before + 20 * 1024 + 64 * 1024);

  // A message past a bound on its own reaches whoever is connected, and is not kept.
  Raw seven(hub.Port(), kKey);
  seven.Connect("zc-7.1");
  ASSERT_EQ(seven.Read().first, 0x20);
  ASSERT_TRUE(hub.WaitForUser("7", 5));
  const size_t kept = hub.Messages().size();
  hub.PublishAsServer("12", 1, "7", "ZC:TxtMsg", std::string(9 * 1024, 'y'));
  EXPECT_EQ(Downstream(seven.Read().second).content().size(), 9u * 1024);
  EXPECT_EQ(hub.Messages().size(), kept);

  // The pull of a receiver that was away finds what is kept, oldest first.
  zcproto::SyncRequestMsg pull;
  pull.set_synctime(0);
  const std::string request = pull.SerializeAsString();
  seven.Send(0x52, Cat({Bytes(8, 'x'), Str("pullMsg"), Str(""), {0x00, 0x07}, Bytes(request.begin(), request.end())}));
  auto [header, answer] = seven.Read();
  ASSERT_EQ(header, 0x62);
  zcproto::HistoryMessagesO pulled;
  pulled.ParseFromArray(answer.data() + 8, static_cast<int>(answer.size() - 8));
  ASSERT_EQ(static_cast<size_t>(pulled.list_size()), kept);
  EXPECT_EQ(pulled.list(0).content(), hub.Messages().front().content);
  hub.Stop();
}

// What a client is sent once piled up without bound while it did not read. Now a client that stops
// taking what it is sent while pushes keep coming is dropped once 32 MiB wait for it, and the hub
// answers the others as before.
TEST(ChatHubTest, AClientThatStopsTakingWhatItIsSentIsDroppedAndTheOthersAreAnswered) {
  ChatHub hub(kKey);
  ASSERT_TRUE(hub.Start());
  Raw stalled(hub.Port(), kKey);
  stalled.Connect("zc-10086.1");
  ASSERT_EQ(stalled.Read().first, 0x20);
  ASSERT_TRUE(hub.WaitForUser("10086"));
  const std::string content(1024 * 1024, 'x');
  for (int i = 0; i < 48; ++i) hub.PublishAsServer("8", 1, "10086", "ZC:TxtMsg", content);
  // Once another client's ping is answered, the hub has had its turn after the pile passed the bound.
  Raw other(hub.Port(), kKey);
  other.Connect("zc-10087.1");
  ASSERT_EQ(other.Read().first, 0x20);
  other.Send(0xC0, {});
  EXPECT_EQ(other.Read().first, 0xD0);
  EXPECT_EQ(hub.ConnectedUsers(), std::set<std::string>{"10087"});
  hub.Stop();
}

// The one of `fds` that the other end closed, waiting up to 20 s for one; -1 when none was.
int closedOneOf(const std::vector<int>& fds) {
  std::vector<pollfd> polled;
  for (const int fd : fds) polled.push_back({fd, POLLRDHUP, 0});
  if (::poll(polled.data(), polled.size(), 20000) <= 0) return -1;
  for (const pollfd& p : polled) {
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return p.fd;
  }
  return -1;
}

// Frames still arriving were held without bound over all clients: each may announce 16 MiB. The
// client that brings what they hold past the bound is dropped; the others' frames arrive and are
// answered.
TEST(ChatHubTest, TheClientThatBringsTheFramesStillArrivingPastTheBoundIsDropped) {
  ChatHub::Limits limits;
  limits.maxInputHeld = 1024 * 1024;
  ChatHub hub(kKey, limits);
  ASSERT_TRUE(hub.Start());
  // Three pings with bodies of 400 KiB, each sent but for its last byte: together past the bound,
  // any two within it.
  constexpr size_t kBody = 400 * 1024;
  const Bytes frame = ChatServerPeer::Encode(0xC0, Bytes(kBody, 0), kKey);
  const std::string_view bytes(reinterpret_cast<const char*>(frame.data()), frame.size());
  std::vector<int> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(tavi::connectToLoopback(hub.Port()));
    ASSERT_TRUE(tavi::writeAll(clients.back(), bytes.substr(0, bytes.size() - 1)));
  }
  // Once the hub has read them, one is dropped.
  const int dropped = closedOneOf(clients);
  ASSERT_GE(dropped, 0) << "none was dropped";
  for (const int fd : clients) {
    if (fd == dropped) continue;
    ASSERT_TRUE(tavi::writeAll(fd, bytes.substr(bytes.size() - 1)));
    const std::string answer = tavi::readUpTo(fd, 2);
    EXPECT_EQ(answer.size() == 2 ? static_cast<uint8_t>(answer[0]) : 0, 0xD0) << "a ping not answered";
  }
  for (const int fd : clients) ::close(fd);
  hub.Stop();
}

// Connections that never speak once stayed for as long as their clients kept them, without bound:
// a thousand idle sockets took every descriptor of the chat server's process, and its media store
// stopped answering.
// Keeping no places for connections signing in, the hub keeps the rule every local server keeps; how
// those places let a newcomer in is tested below.
TEST(ChatHubTest, SilentConnectionsAreClosedAfterTheirIdleTimeAndMakeRoomForNewcomers) {
  tavi::ScopedManualClock clock;
  ChatHub::Limits limits;
  limits.maxConnections = 3;
  limits.signingInPlaces = 0;
  ChatHub hub(kKey, limits);
  ASSERT_TRUE(hub.Start());
  const Bytes connect = ChatServerPeer::Encode(
      0x10, Cat({Str("ZCloud"), {0x03, 0xC0, 0x3C, 0x00}, Str("client"), Str("app-key"), Str("zc-7.1")}), kKey);
  peers_testing::expectSilentConnectionsClosedAndRoomMade(
      hub.Port(), limits.idleSeconds, std::string(connect.begin(), connect.end()), "\x20");
  hub.Stop();
}

// A hub that does not take a connection fails its read after this long instead of hanging the test.
constexpr int kReadLimit = 5;

// Any whole frame once counted as speaking: connections that each sent a ping, a refused CONNECT or a
// query before signing in, and nothing after, held every place for good. Only a sign-in counts.
TEST(ChatHubTest, FramesBeforeASignInAreNotSpeaking) {
  tavi::ScopedManualClock clock;
  ChatHub::Limits limits;
  limits.maxConnections = 3;
  ChatHub hub(kKey, limits);
  ASSERT_TRUE(hub.Start());
  auto connect = [](const std::string& token) {
    return ChatServerPeer::Encode(
        0x10, Cat({Str("ZCloud"), {0x03, 0xC0, 0x0A, 0x00}, Str("client"), Str("app-key"), Str(token)}), kKey);
  };
  struct OneFrame {
    const char* what;
    Bytes frame;
    uint8_t answer;
  } frames[] = {
      {"a ping", ChatServerPeer::Encode(0xC0, {}, kKey), 0xD0},
      {"a refused CONNECT", connect("not-a-token"), 0x20},
      {"a query", ChatServerPeer::Encode(0x52, Cat({Bytes(8, 'x'), Str("qryPPush"), Str(""), {0x00, 0x01}}), kKey), 0x62},
  };
  std::vector<int> held;
  for (const OneFrame& one : frames) {
    SCOPED_TRACE(one.what);
    const int fd = held.emplace_back(tavi::connectWithReadLimit(hub.Port(), kReadLimit));
    ASSERT_TRUE(tavi::writeAll(fd, std::string(one.frame.begin(), one.frame.end())));
    const std::string answer = tavi::readUpTo(fd, 1);
    ASSERT_EQ(answer.size() == 1 ? static_cast<uint8_t>(answer[0]) : 0, one.answer);
  }
  // Every place is held: a client signing in takes the ping's.
  const int newcomer = held.emplace_back(tavi::connectWithReadLimit(hub.Port(), kReadLimit));
  const Bytes signIn = connect("zc-7.1");
  ASSERT_TRUE(tavi::writeAll(newcomer, std::string(signIn.begin(), signIn.end())));
  ASSERT_EQ(tavi::readUpTo(newcomer, 1), "\x20") << "not taken";
  EXPECT_TRUE(hub.WaitForUser("7", 5));
  EXPECT_TRUE(tavi::closedByPeerNow(held[0])) << frames[0].what;
  tavi::RunLoop::main().runFor(limits.idleSeconds);
  for (size_t i = 1; i < std::size(frames); ++i) EXPECT_TRUE(tavi::closedByPeerNow(held[i])) << frames[i].what;
  EXPECT_FALSE(tavi::closedByPeerNow(newcomer));
  for (const int fd : held) ::close(fd);
  hub.Stop();
}

// A connection signed in stayed however long it went quiet after. It goes once quiet for 1.5 times
// the keep-alive its CONNECT states, and never sooner than the client's own ping every 180 s keeps
// it: the client states 10 s. A keep-alive past 300 s counts as 300: a stated 65,535 s held the place
// of a client gone for 27 hours. A ping starts the time afresh.
TEST(ChatHubTest, ASignedInConnectionGoesOnceQuietPastItsKeepAlive) {
  tavi::ScopedManualClock clock;
  ChatHub hub(kKey);
  ASSERT_TRUE(hub.Start());
  struct Case {
    const char* what;
    uint8_t keepAlive[2];  // as written: the low byte first
    double quiet;
  } cases[] = {
      {"the client's 10 s", {0x0A, 0x00}, 270},
      {"240 s", {0xF0, 0x00}, 360},
      {"600 s", {0x58, 0x02}, 450},
      {"65,535 s", {0xFF, 0xFF}, 450},
      {"none", {0x00, 0x00}, 270},
  };
  const std::string ping("\xC0\xC0\x00", 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes connect = ChatServerPeer::Encode(
        0x10, Cat({Str("ZCloud"), {0x03, 0xC0, c.keepAlive[0], c.keepAlive[1]}, Str("client"), Str("app-key"), Str("zc-7.1")}),
        kKey);
    const int fd = tavi::connectWithReadLimit(hub.Port(), kReadLimit);
    ASSERT_TRUE(tavi::writeAll(fd, std::string(connect.begin(), connect.end())));
    ASSERT_EQ(tavi::readUpTo(fd, 8).substr(0, 1), "\x20");
    tavi::RunLoop::main().runFor(c.quiet - 1);
    EXPECT_FALSE(tavi::closedByPeerNow(fd)) << "closed before its keep-alive";
    ASSERT_TRUE(tavi::writeAll(fd, ping));
    EXPECT_EQ(tavi::readUpTo(fd, 3).substr(0, 1), "\xD0");
    tavi::RunLoop::main().runFor(c.quiet - 1);
    EXPECT_FALSE(tavi::closedByPeerNow(fd)) << "the ping did not count";
    tavi::RunLoop::main().runFor(1);
    EXPECT_TRUE(tavi::closedByPeerNow(fd)) << "still held past its keep-alive";
    ::close(fd);
  }
  hub.Stop();
}

// What a kicked connection reads: DISCONNECT with reason 1, the code the client takes for a kick.
const std::pair<uint8_t, Bytes> kKicked = {0xE0, {0x00, 0x01}};
const std::pair<uint8_t, Bytes> kEnded = Raw::kEnded;  // not Raw::kNothingCame: the hub ended it

// 256 connections signed in with one token and then silent held every place: another user's sign-in
// waited unanswered for as long as they stated. A user holds their newest few; a sign-in past them
// kicks the oldest, which then gets nothing of the user's, and the newest get their chats.
TEST(ChatHubTest, ASignInPastTheUsersBoundKicksTheirOldestConnection) {
  ChatHub::Limits limits;
  limits.placesPerUser = 2;
  ChatHub hub(kKey, limits);
  ASSERT_TRUE(hub.Start());
  std::vector<std::unique_ptr<Raw>> seven;
  for (int i = 0; i < 3; ++i) {
    seven.push_back(std::make_unique<Raw>(hub.Port(), kKey));
    seven.back()->Connect("zc-7.1");
    ASSERT_EQ(seven.back()->Read().first, 0x20) << i;
  }
  EXPECT_EQ(seven[0]->Read(), kKicked);
  EXPECT_EQ(seven[0]->Read(), kEnded) << "anything after the kick";
  hub.PublishAsServer("9", 1, "7", "ZC:TxtMsg", R"({"content":"在吗"})");
  for (size_t i = 1; i < seven.size(); ++i) {
    const auto [header, push] = seven[i]->Read();
    EXPECT_EQ(header, 0x32) << i;
    if (header == 0x32) {
      EXPECT_EQ(Downstream(push).content(), R"({"content":"在吗"})") << i;
    }
  }
  hub.Stop();
}

// The operator tells the chat server each sign-in's token. The connection of a phone signed in with
// the token put out went on getting the user's chats once the user signed in on another phone: it is
// kicked, and the new sign-in's connection gets them. The same token told again (the operator's
// server starting) puts nobody out, nor does anything of another user.
TEST(ChatHubTest, AReplacedTokensConnectionsAreKickedAndTheNewSignInGetsTheUsersChats) {
  ChatHub hub(kKey);
  ASSERT_TRUE(hub.Start());
  hub.TrustOnlyGivenTokens();
  hub.SetUserToken("10086", "zc-10086.a");
  hub.SetUserToken("10087", "zc-10087.a");
  Raw first(hub.Port(), kKey), again(hub.Port(), kKey), other(hub.Port(), kKey);
  first.Connect("zc-10086.a");
  again.Connect("zc-10086.a");
  other.Connect("zc-10087.a");
  for (Raw* client : {&first, &again, &other}) ASSERT_EQ(client->Read().first, 0x20);
  hub.SetUserToken("10086", "zc-10086.a");
  hub.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"一"})");
  EXPECT_EQ(first.Read().first, 0x32) << "put out by its own token";
  EXPECT_EQ(again.Read().first, 0x32) << "put out by its own token";

  hub.SetUserToken("10086", "zc-10086.b");
  for (Raw* client : {&first, &again}) {
    EXPECT_EQ(client->Read(), kKicked);
    EXPECT_EQ(client->Read(), kEnded);
  }
  Raw second(hub.Port(), kKey);
  second.Connect("zc-10086.b");
  ASSERT_EQ(second.Read().first, 0x20);
  hub.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"二"})");
  const auto [header, push] = second.Read();
  ASSERT_EQ(header, 0x32);
  EXPECT_EQ(Downstream(push).content(), R"({"content":"二"})");
  other.Send(0xC0, {});
  EXPECT_EQ(other.Read().first, 0xD0) << "another user's connection";
  EXPECT_EQ(hub.ConnectedUsers(), (std::set<std::string>{"10086", "10087"}));
  hub.Stop();
}

// Signed-in connections leave places to those signing in, so a newcomer is always taken; once it signs
// in past their bound it closes one: another user's older connection before anyone's only one, and
// among those the one silent longest by the clock, a ping counting. One closed so is not kicked: a
// client still there reconnects.
TEST(ChatHubTest, ASignInPastTheSignedInPlacesClosesASpareOneThenTheOneSilentLongest) {
  tavi::ScopedManualClock clock;
  ChatHub::Limits limits;
  limits.maxConnections = 4;
  limits.signingInPlaces = 1;
  ChatHub hub(kKey, limits);
  ASSERT_TRUE(hub.Start());
  std::vector<int> held;
  auto signIn = [&](const std::string& token) {
    const int fd = held.emplace_back(tavi::connectWithReadLimit(hub.Port(), kReadLimit));
    const Bytes connect = ChatServerPeer::Encode(
        0x10, Cat({Str("ZCloud"), {0x03, 0xC0, 0x0A, 0x00}, Str("client"), Str("app-key"), Str(token)}), kKey);
    EXPECT_TRUE(tavi::writeAll(fd, std::string(connect.begin(), connect.end())));
    EXPECT_EQ(tavi::readUpTo(fd, 8).substr(0, 1), "\x20") << token;
    tavi::RunLoop::main().runFor(10);
    return fd;
  };
  const int two = signIn("zc-2.1");
  const int oneOlder = signIn("zc-1.1");
  const int oneNewer = signIn("zc-1.1");
  const int three = signIn("zc-3.1");
  EXPECT_TRUE(tavi::closedByPeerNow(oneOlder)) << "user 1's older one";
  EXPECT_EQ(tavi::readUpTo(oneOlder, 1), "") << "closed without a word";
  for (const int fd : {two, oneNewer, three}) EXPECT_FALSE(tavi::closedByPeerNow(fd));

  const std::string ping("\xC0\xC0\x00", 3);
  ASSERT_TRUE(tavi::writeAll(two, ping));
  ASSERT_EQ(tavi::readUpTo(two, 3).substr(0, 1), "\xD0");
  const int four = signIn("zc-4.1");
  EXPECT_TRUE(tavi::closedByPeerNow(oneNewer)) << "silent since its sign-in";
  for (const int fd : {two, three, four}) EXPECT_FALSE(tavi::closedByPeerNow(fd));
  EXPECT_EQ(hub.ConnectedUsers(), (std::set<std::string>{"2", "3", "4"}));
  for (const int fd : held) ::close(fd);
  hub.Stop();
}

// A kicked connection can never sign in again, yet it was held on as the newest of those not signed
// in: a newcomer past the bound closed one still signing in before it, and it kept its place for the
// whole idle time. It goes first, and a second after its kick by itself.
TEST(ChatHubTest, AKickedConnectionGoesFirstToMakeRoomAndSoonAnyway) {
  tavi::ScopedManualClock clock;
  ChatHub::Limits limits;
  limits.maxConnections = 3;
  limits.signingInPlaces = 1;
  limits.placesPerUser = 1;
  ChatHub hub(kKey, limits);
  ASSERT_TRUE(hub.Start());
  auto connect = [&](const std::string& token) {
    const int fd = tavi::connectWithReadLimit(hub.Port(), kReadLimit);
    const Bytes frame = ChatServerPeer::Encode(
        0x10, Cat({Str("ZCloud"), {0x03, 0xC0, 0x0A, 0x00}, Str("client"), Str("app-key"), Str(token)}), kKey);
    if (!token.empty()) {
      EXPECT_TRUE(tavi::writeAll(fd, std::string(frame.begin(), frame.end())));
    }
    tavi::RunLoop::main().runFor(0);
    return fd;
  };
  const int kicked = connect("zc-7.1");
  ASSERT_EQ(tavi::readUpTo(kicked, 8).substr(0, 1), "\x20");
  const int signingIn = connect("");
  tavi::RunLoop::main().runFor(0.5);
  const int again = connect("zc-7.1");
  ASSERT_EQ(tavi::readUpTo(again, 8).substr(0, 1), "\x20");
  ASSERT_EQ(tavi::readUpTo(kicked, 5).substr(0, 1), "\xE0") << "the kick";
  const int newcomer = connect("zc-8.1");
  EXPECT_EQ(tavi::readUpTo(newcomer, 8).substr(0, 1), "\x20") << "not taken";
  EXPECT_FALSE(tavi::closedByPeerNow(signingIn)) << "closed for the newcomer before the kicked one";
  EXPECT_EQ(hub.ConnectedUsers(), (std::set<std::string>{"7", "8"}));
  ::close(newcomer);
  tavi::RunLoop::main().runFor(0);

  // Kicked again with room to spare: it goes a second later, not at the idle time.
  const int second = connect("zc-7.1");
  ASSERT_EQ(tavi::readUpTo(second, 8).substr(0, 1), "\x20");
  ASSERT_EQ(tavi::readUpTo(again, 5).substr(0, 1), "\xE0") << "the kick";
  const std::string ping("\xC0\xC0\x00", 3);
  tavi::RunLoop::main().runFor(1);
  // Closed by the hub, the connection answers what it is sent with a reset.
  ASSERT_TRUE(tavi::writeAll(again, ping));
  tavi::RunLoop::main().runFor(0);
  pollfd reset{again, POLLOUT, 0};
  EXPECT_EQ(::poll(&reset, 1, 1000), 1);
  EXPECT_NE(reset.revents & (POLLHUP | POLLERR), 0) << "still held a second after its kick";
  for (const int fd : {kicked, signingIn, again, second}) ::close(fd);
  hub.Stop();
}

// A hub whose messages waiting for a receiver are kept in a folder of the test's own, as the run's
// chat server keeps them in the home.
class ChatHubKeepingTest : public testing::Test {
 protected:
  ChatHubKeepingTest() {
    char made[] = "/tmp/chat_hub_kept_XXXXXX";
    EXPECT_NE(::mkdtemp(made), nullptr);
    folder_ = made;
    keeping_.file = folder_ + "/messages.json";
  }
  ~ChatHubKeepingTest() override { std::filesystem::remove_all(folder_); }

  void Write(const std::string& text) const { std::ofstream(keeping_.file, std::ios::binary) << text; }
  std::string Read() const {
    std::stringstream text;
    text << std::ifstream(keeping_.file, std::ios::binary).rdbuf();
    return text.str();
  }
  // A connection signed in as `user`.
  static std::unique_ptr<Raw> SignedIn(const ChatHub& hub, const std::string& user) {
    auto client = std::make_unique<Raw>(hub.Port(), kKey);
    client->Connect("zc-" + user + ".1");
    EXPECT_EQ(client->Read().first, 0x20);
    return client;
  }
  // Seven sends `content` to nine, who is away; the acknowledgement's UID.
  static std::string SendToNine(const ChatHub& hub, const std::string& content) {
    auto seven = SignedIn(hub, "7");
    seven->Publish("ppMsgP", "9", "ZC:TxtMsg", content, "");
    auto [header, ack] = seven->Read();
    EXPECT_EQ(header, 0x40);
    return ack.size() > 12 ? std::string(ack.begin() + 12, ack.end()) : "";
  }

  std::string folder_;
  ChatHub::Keeping keeping_;
};

// What seven sent while nine was away is acknowledged as sent; after a restart of the server nine's
// pull gets it as the first run would have handed it over, the group's message only where it was not
// pushed already, and once handed over no later run hands it over again. New messages after the
// restart take UIDs of their own.
TEST_F(ChatHubKeepingTest, AMessageToSomeoneAwayOutlastsARestartAndIsHandedOverOnce) {
  // Not UTF-8: what a client sends is kept as the bytes it sent.
  const std::string odd = std::string(R"({"content":")") + "\xff\xfe" + R"("})";
  std::vector<HubMessage> sent;
  {
    ChatHub first(kKey, keeping_);
    ASSERT_TRUE(first.Start());
    first.SetGroupMembers("g1", {"7", "8", "9"});
    auto seven = SignedIn(first, "7");
    auto eight = SignedIn(first, "8");
    ASSERT_TRUE(first.WaitForUser("8", 5));
    seven->Publish("ppMsgP", "9", "ZC:TxtMsg", R"({"content":"在吗"})", "甲:在吗");
    ASSERT_EQ(seven->Read().first, 0x40);
    seven->Publish("pgMsgP", "g1", "ZC:TxtMsg", odd, "");
    ASSERT_EQ(seven->Read().first, 0x40);
    ASSERT_EQ(eight->Read().first, 0x32) << "eight is handed the group's message at once";
    seven->Publish("ppMsgP", "8", "ZC:TxtMsg", R"({"content":"你好"})", "");
    ASSERT_EQ(seven->Read().first, 0x40);
    ASSERT_EQ(eight->Read().first, 0x32);
    sent = first.Messages();
    ASSERT_EQ(sent.size(), 3u);
    first.Stop();
  }

  ChatHub second(kKey, keeping_);
  const auto waiting = second.Messages();
  ASSERT_EQ(waiting.size(), 2u) << "what was not handed over to somebody";
  for (size_t i = 0; i < waiting.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(waiting[i].fromUserId, sent[i].fromUserId);
    EXPECT_EQ(waiting[i].conversationType, sent[i].conversationType);
    EXPECT_EQ(waiting[i].targetId, sent[i].targetId);
    EXPECT_EQ(waiting[i].content, sent[i].content);
    EXPECT_EQ(waiting[i].pushText, sent[i].pushText);
    EXPECT_EQ(waiting[i].uid, sent[i].uid);
    EXPECT_EQ(waiting[i].time, sent[i].time);
    EXPECT_EQ(waiting[i].recipients, std::vector<std::string>{"9"});
  }
  ASSERT_TRUE(second.Start());
  EXPECT_EQ(Pull(*SignedIn(second, "8"), 0).list_size(), 0) << "eight had both of its messages";
  const auto pulled = Pull(*SignedIn(second, "9"), 0);
  ASSERT_EQ(pulled.list_size(), 2);
  EXPECT_EQ(pulled.list(0).msgid(), sent[0].uid);
  EXPECT_EQ(pulled.list(0).fromuserid(), "7");
  EXPECT_FALSE(pulled.list(0).has_groupid());
  EXPECT_EQ(pulled.list(0).content(), R"({"content":"在吗"})");
  EXPECT_EQ(pulled.list(0).datatime(), sent[0].time);
  EXPECT_EQ(pulled.list(1).groupid(), "g1");
  EXPECT_EQ(pulled.list(1).content(), odd);
  EXPECT_EQ(pulled.synctime(), sent[1].time);
  const std::string uid = SendToNine(second, R"({"content":"还在吗"})");
  EXPECT_NE(uid, sent[0].uid);
  EXPECT_NE(uid, sent[1].uid);
  EXPECT_NE(uid, sent[2].uid);
  second.Stop();

  ChatHub third(kKey, keeping_);
  ASSERT_EQ(third.Messages().size(), 1u) << "only what the second run did not hand over";
  EXPECT_EQ(third.Messages()[0].uid, uid);
  EXPECT_GT(third.Messages()[0].time, sent[1].time);
}

// The members the operator last told of each group outlast a restart of the chat server alone: the
// operator tells them only when a group changes or it starts itself, and a group's messages sent in
// between were acknowledged and reached nobody.
TEST_F(ChatHubKeepingTest, AGroupsMembersOutlastARestart) {
  {
    ChatHub first(kKey, keeping_);
    ASSERT_TRUE(first.Start());
    first.SetGroupMembers("g1", {"7", "8", "9"});
    first.SetGroupMembers("g1", {"7", "8"});  // nine was removed
    first.SetGroupMembers("g2", {"9"});
    first.Stop();
  }
  ChatHub second(kKey, keeping_);
  ASSERT_TRUE(second.Start());
  auto seven = SignedIn(second, "7");
  auto eight = SignedIn(second, "8");
  auto nine = SignedIn(second, "9");
  seven->Publish("pgMsgP", "g1", "ZC:TxtMsg", R"({"content":"重启以后"})", "");
  auto [ackHeader, ack] = seven->Read();
  ASSERT_EQ(ackHeader, 0x40);
  EXPECT_EQ(Bytes(ack.begin() + 6, ack.begin() + 8), (Bytes{0x00, 0x00})) << "accepted";
  ASSERT_TRUE(second.WaitForMessages(1, 5));
  ASSERT_EQ(second.Messages()[0].recipients, std::vector<std::string>{"8"}) << "the members but the sender";
  auto down = Downstream(eight->Read().second);
  EXPECT_EQ(down.groupid(), "g1");
  EXPECT_EQ(down.content(), R"({"content":"重启以后"})");
  nine->Publish("pgMsgP", "g1", "ZC:TxtMsg", R"({"content":"我还在吗"})", "");
  auto [nineHeader, nineAck] = nine->Read();
  ASSERT_EQ(nineHeader, 0x40);
  EXPECT_NE(Bytes(nineAck.begin() + 6, nineAck.begin() + 8), (Bytes{0x00, 0x00})) << "nine stays removed";
  EXPECT_EQ(second.Messages().size(), 1u);
  second.Stop();
}

// Do not disturb: each user's choice for a private conversation and for a group, answered in the
// status of the query that reads it, outlasts a restart; another user's reading is their own.
TEST_F(ChatHubKeepingTest, ADoNotDisturbChoiceIsEachUsersOwnAndOutlastsARestart) {
  uint16_t id = 0;
  auto ask = [&](Raw& client, const std::string& topic, const std::string& target) {
    zcproto::AddUnpushPeriodI body;
    body.set_starttime(target);
    const std::string payload = body.SerializeAsString();
    ++id;
    client.Send(0x52, Cat({Bytes(8, 'x'), Str(topic), Str(""), {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)},
                           Bytes(payload.begin(), payload.end())}));
    auto [header, answer] = client.Read();
    EXPECT_EQ(header, 0x62) << topic;
    return answer.size() >= 8 ? answer[6] << 8 | answer[7] : -1;
  };
  {
    ChatHub first(kKey, keeping_);
    ASSERT_TRUE(first.Start());
    auto seven = SignedIn(first, "7");
    auto eight = SignedIn(first, "8");
    EXPECT_EQ(ask(*seven, "qryPPush", "9"), 0) << "nobody is quiet before being made so";
    EXPECT_EQ(ask(*seven, "blkPPush", "9"), 0);
    EXPECT_EQ(ask(*seven, "blkDPush", "g1"), 0);
    EXPECT_EQ(ask(*seven, "qryPPush", "9"), 1);
    EXPECT_EQ(ask(*seven, "qryDPush", "g1"), 1);
    EXPECT_EQ(ask(*seven, "qryDPush", "9"), 0) << "a group of the same name is another conversation";
    EXPECT_EQ(ask(*eight, "qryPPush", "9"), 0) << "seven's choice is seven's";
    EXPECT_EQ(ask(*seven, "unblkDPush", "g1"), 0);
    EXPECT_EQ(ask(*seven, "qryDPush", "g1"), 0);
    EXPECT_NE(ask(*seven, "blkPPush", ""), 0) << "a choice for no conversation is refused";
    first.Stop();
  }
  ChatHub second(kKey, keeping_);
  ASSERT_TRUE(second.Start());
  auto seven = SignedIn(second, "7");
  EXPECT_EQ(ask(*seven, "qryPPush", "9"), 1);
  EXPECT_EQ(ask(*seven, "qryDPush", "g1"), 0);
  second.Stop();
}

// The kept file comes from outside: one that is damaged, too large or would hold too much once read
// is left unread and set aside beside it with a line on the log, never over an earlier one set aside
// (what was waiting in it may still be wanted), and the hub serves from nothing and keeps anew; an
// entry it cannot read is left out and the others are taken up.
TEST_F(ChatHubKeepingTest, AKeptFileThatCannotBeReadLeavesTheHubServingFromNothing) {
  keeping_.fileBytes = 64 * 1024;
  keeping_.total = 256 * 1024;
  std::string manyValues = R"({"messages":[)";
  while (manyValues.size() < 60 * 1024) manyValues += "0,";
  manyValues += "0]}";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"cut short", R"({"next_uid":3,"messages":[{"message":"Cg)"},
      {"another shape", R"([{"message":"Cg=="}])"},
      {"nested without end", std::string(40000, '[')},
      {"larger than its bound", R"({"messages":[],"pad":")" + std::string(64 * 1024, ' ') + R"("})"},
      {"many small values", manyValues},
  };
  int setAside = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.text);
    testing::internal::CaptureStderr();
    ChatHub hub(kKey, keeping_);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(keeping_.file), std::string::npos) << log;
    EXPECT_TRUE(hub.Messages().empty());
    const std::string aside = keeping_.file + ".unreadable" + (++setAside == 1 ? "" : "." + std::to_string(setAside));
    EXPECT_NE(log.find(aside), std::string::npos) << log;
    std::stringstream text;
    text << std::ifstream(aside, std::ios::binary).rdbuf();
    EXPECT_TRUE(text.str() == c.text) << "set aside as it was: " << text.str().size() << " bytes";
    ASSERT_TRUE(hub.Start());
    hub.Stop();
    EXPECT_TRUE(ChatHub(kKey, keeping_).FoundKeptFile())
        << "a run that routed nothing still leaves a file: the next one knows a run was here before";
    ChatHub sending(kKey, keeping_);
    ASSERT_TRUE(sending.Start());
    const std::string uid = SendToNine(sending, R"({"content":"在吗"})");
    sending.Stop();
    ChatHub next(kKey, keeping_);
    ASSERT_EQ(next.Messages().size(), 1u) << "kept anew";
    EXPECT_EQ(next.Messages()[0].uid, uid);
  }

  auto kept = nlohmann::json::parse(Read());
  kept["messages"].push_back({{"message", "not Base64!"}, {"target", ""}, {"push", ""}, {"waiting", {"OQ=="}}});
  kept["messages"].push_back({{"message", kept["messages"][0]["message"]}, {"target", "OQ=="}, {"push", ""}});
  kept["quiet"] = {{{"user", "Nw=="}, {"group", "no"}, {"target", "OQ=="}}, {{"user", "Nw=="}, {"group", true}, {"target", "ZzE="}}};
  Write(kept.dump());
  testing::internal::CaptureStderr();
  ChatHub hub(kKey, keeping_);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("3 of the entries"), std::string::npos) << log;
  EXPECT_EQ(hub.Messages().size(), 1u);
}

// The tokens the operator gave the users of the world outlast a restart, the latest of each; one of a
// user registered in the run does not, as that user does not. The file is the owner's alone.
TEST_F(ChatHubKeepingTest, TheWorldUsersLatestTokensOutlastARestart) {
  keeping_.tokensFile = folder_ + "/tokens.jsonl";
  keeping_.tokenUsers = {"10086", "10087"};
  {
    ChatHub first(kKey, keeping_);
    first.SetUserToken("10086", "zc-10086.old");
    first.SetUserToken("10086", "zc-10086.new");
    first.SetUserToken("20001", "zc-20001.registered");
    first.SetUserToken("10087", "zc-10087.a");
    EXPECT_EQ(first.UserOfToken("zc-20001.registered"), "20001") << "for the run";
  }
  struct stat info {};
  ASSERT_EQ(::stat(keeping_.tokensFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ChatHub second(kKey, keeping_);
  second.TrustOnlyGivenTokens();
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"zc-10086.new", "10086"},
      {"zc-10087.a", "10087"},
      {"zc-10086.old", std::nullopt},
      {"zc-20001.registered", std::nullopt},
  };
  for (const auto& [token, user] : cases) EXPECT_EQ(second.UserOfToken(token), user) << token;

  // A client that kept its sign-in chats on at once; the user's sign-in on another phone puts it out,
  // and the run after keeps that phone's token.
  ASSERT_TRUE(second.Start());
  Raw kept(second.Port(), kKey);
  kept.Connect("zc-10086.new");
  ASSERT_EQ(kept.Read().first, 0x20);
  second.SetUserToken("10086", "zc-10086.other-phone");
  EXPECT_EQ(kept.Read(), kKicked);
  second.Stop();
  ChatHub third(kKey, keeping_);
  third.TrustOnlyGivenTokens();
  EXPECT_EQ(third.UserOfToken("zc-10086.other-phone"), "10086");
  EXPECT_EQ(third.UserOfToken("zc-10086.new"), std::nullopt);
}

// The tokens' file comes from outside: a line that cannot be read, or names a user not of the world,
// is left out and the lines after it are taken up; a file past its bound is left unread and set aside
// beside it, not written over. Either is said on the log.
TEST_F(ChatHubKeepingTest, ADamagedTokensFileIsReadAsFarAsItCanBe) {
  keeping_.tokensFile = folder_ + "/tokens.jsonl";
  keeping_.tokensFileBytes = 1024;
  keeping_.tokenUsers = {"10086", "10087", "10088", "10089"};
  const std::string good = R"({"user_id":"10086","token":"zc-10086.a"})" "\n";
  const std::string damaged = "\x01\x02garbage\n"
                              R"(["10087","zc-10087.a"])" "\n"
                              R"({"user_id":10088,"token":"zc-10088.a"})" "\n"
                              R"({"user_id":"20001","token":"zc-20001.a"})" "\n"
                              R"({"user_id":"10089","token":""})" "\n";
  struct Case {
    const char* what;
    std::string text;
    std::string logged;
    std::optional<std::string> signedIn;  // whom zc-10086.a signs in
    bool setAside;
  } cases[] = {
      {"damaged lines between", damaged + good + "\n" + R"({"user_id":"10087","tok)", "6 of the lines", "10086", false},
      {"past its bound", good + std::string(1024, ' '), "larger than 1024 bytes", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(keeping_.tokensFile, std::ios::binary) << c.text;
    testing::internal::CaptureStderr();
    ChatHub hub(kKey, keeping_);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(keeping_.tokensFile), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    hub.TrustOnlyGivenTokens();
    EXPECT_EQ(hub.UserOfToken("zc-10086.a"), c.signedIn);
    for (const char* token : {"zc-10087.a", "zc-10088.a", "zc-20001.a"}) {
      EXPECT_EQ(hub.UserOfToken(token), std::nullopt) << token;
    }
    const std::string aside = keeping_.tokensFile + ".unreadable";
    std::stringstream text;
    text << std::ifstream(aside, std::ios::binary).rdbuf();
    EXPECT_EQ(text.str() == c.text, c.setAside);
    if (c.setAside) {
      EXPECT_NE(log.find(aside), std::string::npos) << log;
    }
  }
}

}  // namespace chat_hub_test
}  // namespace chatpeer
