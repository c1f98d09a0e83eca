#include "quotekit/session/q7_session.h"

#include <gtest/gtest.h>

#include "platform/foundation/crypto.h"
#include "platform/foundation/exit_testing.h"
#include "platform/foundation/files.h"
#include "peers/silent_connections_testing.h"
#include "platform/foundation/json.h"
#include "quotekit/session/session_test_support.h"

namespace session_test {
namespace {

using quotepeer::PeerRecord;

class Q7SessionTest : public SessionFixture {};

TEST_F(Q7SessionTest, ConnectsSynchronisesSignsInAndAnswersARequest) {
  ASSERT_TRUE(startAndSignIn());
  EXPECT_EQ(session_->sessionStatus(), kQ7StatusReady);
  EXPECT_EQ(events_->count(kQ7EventTemplateChecked), 1);
  EXPECT_EQ(peer_.syncCrcs(), std::vector<uint32_t>{0}) << "no cache yet: CRC 0";

  // The compressed set is cached exactly as sent, named by address and port.
  const std::string cache = tavi::joinPath(tavi::documentsDirectory(), "127.0.0.1_" + std::to_string(peer_.port()));
  EXPECT_EQ(session_->templateFilePath(), cache);
  EXPECT_EQ(tavi::readFile(cache), peer_.templateData());
  EXPECT_EQ(session_->templateCRC(), peer_.templateCrc());

  // The login carried the default credentials, the key in clear and the kit version.
  const auto logins = peer_.requests();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].function, Q7FunctionLogin);
  EXPECT_TRUE(logins[0].userKey.empty());
  EXPECT_EQ(logins[0].body.text(20124), kAppKey);
  EXPECT_EQ(logins[0].body.integer(20005), 100004001);
  const auto json = tavi::parseJson(logins[0].json);
  ASSERT_TRUE(json) << logins[0].json;
  EXPECT_EQ(tavi::stringValue(*json, "user_name"), "guest");
  EXPECT_EQ(tavi::stringValue(*json, "password"), "plume");
  EXPECT_EQ(tavi::stringValue(*json, "request"), "login");
  EXPECT_EQ(tavi::stringValue(*json, "client_type"), "mobile");
  EXPECT_EQ(tavi::stringValue(*json, "uuid").size(), 36u);

  // The login answer's user information and access codes reach the delegate.
  ASSERT_EQ(events_->results().size(), 1u);
  EXPECT_EQ(tavi::stringValue(events_->results()[0]["userInfo"], "user"), "demo");
  EXPECT_EQ(events_->results()[0]["access"], nlohmann::ordered_json::parse(R"(["XSHG","XSHE"])"));

  // The answer's values are this test's own, not the demo market's.
  peer_.setAnswer(3001, [](const quotepeer::QuoteRequest&) {
    PeerRecord answer;
    answer.group(20030).push_back(PeerRecord().set(48, "600000").set(55, "浦发银行").set(167, "XSHG.ESA").set(31, 10230));
    return std::optional<PeerRecord>(answer);
  });
  auto responses = std::make_shared<ResponseRecorder>();
  session_->sendMessage(realtimeRequest(), responses, std::string("rt"));
  ASSERT_TRUE(runUntil([&] { return responses->size() == 1; }));
  const Outcome outcome = responses->outcomes()[0];
  EXPECT_EQ(outcome.error, kQ7ResultAnswered);
  EXPECT_EQ(outcome.userInfo, "rt");
  ASSERT_TRUE(outcome.message);
  EXPECT_EQ(outcome.message->getFunction(), 3001);
  IGroup* snapshots = outcome.message->getGroup(20030);
  ASSERT_TRUE(snapshots);
  ASSERT_EQ(snapshots->getRecordCount(), 1);
  EXPECT_EQ(fieldBytes(snapshots->getRecord(0)->getItem(55)), "浦发银行");
  EXPECT_EQ(snapshots->getRecord(0)->getItem(31)->getInt32(0), 10230u);

  // The request went out with a 4-byte little-endian user key and the session id.
  const auto request = peer_.requests().back();
  EXPECT_EQ(request.function, 3001);
  ASSERT_EQ(request.userKey.size(), 4u);
  EXPECT_GE(static_cast<uint8_t>(request.userKey[1]) << 8 | static_cast<uint8_t>(request.userKey[0]), 1000);
  EXPECT_EQ(request.sessionId, "PEER-1");
  EXPECT_EQ(session_->queuedOperationCount(), 0u);
}

// Any whole packet once counted as a connection having spoken, and the quote server holds 256: as many
// connections that each sent a 15-byte head and nothing after held every place for good, and a
// session waited unanswered. With 300 of them open, the session signs in and gets its quotes.
TEST_F(Q7SessionTest, TheSessionGetsQuotesWhile300ConnectionsThatEachSentAHeadStayOpen) {
  const std::string head = "2014";
  const std::vector<std::string> heads = {
      head + std::string("M\0\0\0\0\x01\0\xE9\x03\0\0", 11),  // a request without its message
      head + std::string("S\0\0\0\0\x01\0\x01\0\0\0", 11),    // a synchronisation without its CRC
      head + std::string("X\0\0\0\0\x01\0\x01\0\0\0", 11),    // a kind of its own
  };
  peers_testing::OneFrameConnections held(peer_.port(), 300, heads, [&](int, size_t index) {
    return runUntil([&] { return peer_.connectionsAccepted() > static_cast<int>(index); }, 5);
  });

  ASSERT_TRUE(startAndSignIn());
  auto responses = std::make_shared<ResponseRecorder>();
  session_->sendMessage(realtimeRequest(), responses);
  ASSERT_TRUE(runUntil([&] { return responses->size() == 1; }));
  EXPECT_EQ(responses->outcomes()[0].error, kQ7ResultAnswered);
  ASSERT_TRUE(responses->outcomes()[0].message);
  EXPECT_EQ(responses->outcomes()[0].message->getFunction(), 3001);
}

// Connections that each ask for the template set, which signs nobody in, and ask again every round;
// one the server closed meanwhile is opened anew, as a program flooding it would. Each asks once the
// one before was answered, and a synchronisation not answered within 5 s (real time) ends the round.
class SyncFlood {
 public:
  SyncFlood(uint16_t port, uint32_t crc) : port_(port), sync_("2014S\x08\0\0\0\x01\0\x01\0\0\0", 15) {
    for (int i = 0; i < 4; ++i) sync_.push_back(static_cast<char>(crc >> (8 * i)));
    sync_ += "\xA1\xF0\xF5\x05";
  }
  ~SyncFlood() {
    for (const int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  SyncFlood(const SyncFlood&) = delete;
  SyncFlood& operator=(const SyncFlood&) = delete;

  // Connections [from, to) ask in turn; how many of them were answered.
  size_t ask(size_t from, size_t to) {
    if (fds_.size() < to) fds_.resize(to, -1);
    for (size_t i = from; i < to; ++i) {
      int& fd = fds_[i];
      if (fd >= 0 && tavi::closedByPeerNow(fd)) {
        ::close(fd);
        fd = -1;
      }
      if (fd < 0) {
        fd = tavi::connectWithReadLimit(port_, 5);
        ++opened_;
      }
      // The head and "nothing new".
      if (!tavi::writeAll(fd, sync_) || tavi::readUpTo(fd, 28).size() != 28) return i - from;
    }
    return to - from;
  }
  int opened() const { return opened_; }

 private:
  int opened_ = 0;
  uint16_t port_;
  std::string sync_;
  std::vector<int> fds_;
};

// A template synchronisation once counted as a connection having spoken: 256 connections that each
// asked for the set, and asked again every 50 s, held every place of the quote server for good, and
// a newcomer's synchronisation went unanswered. Only a login speaks, and a newcomer closes the
// connection held longest that has not signed in, so a session started beside 300 such connections,
// also halfway through their round, gets its quotes at once and keeps its one connection.
TEST_F(Q7SessionTest, SessionsGetQuotesAtOnceBeside300ConnectionsThatAskForTheTemplatesEvery50Seconds) {
  constexpr size_t kFlood = 300;
  SyncFlood flood(peer_.port(), peer_.templateCrc());
  const tavi::TimeInterval start = tavi::Clock::current().monotonic();
  auto advanceTo = [&](double second) {
    tavi::RunLoop::main().runFor(start + second - tavi::Clock::current().monotonic());
  };
  std::vector<std::shared_ptr<IQ7Session>> sessions;
  auto startSession = [&] {
    session_ = makeSession();
    sessions.push_back(session_);
    ASSERT_EQ(session_->initiate(), 0);
  };
  auto expectQuotesAtOnce = [&] {
    ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == static_cast<int>(sessions.size()); }, 2))
        << "not signed in at once";
    auto responses = std::make_shared<ResponseRecorder>();
    session_->sendMessage(realtimeRequest(), responses);
    ASSERT_TRUE(runUntil([&] { return responses->size() == 1; }, 2)) << "no quotes at once";
    EXPECT_EQ(responses->outcomes()[0].error, kQ7ResultAnswered);
  };

  EXPECT_EQ(flood.ask(0, kFlood), kFlood);
  for (const double second : {2.0, 50.0, 80.0, 100.0, 140.0, 150.0}) {
    SCOPED_TRACE(second);
    advanceTo(second);
    if (second == 100) {
      // Beside the round: a newcomer of the round must not close the session before it signs in.
      EXPECT_EQ(flood.ask(0, kFlood / 2), kFlood / 2);
      startSession();
      EXPECT_EQ(flood.ask(kFlood / 2, kFlood), kFlood / 2);
      expectQuotesAtOnce();
    } else if (static_cast<int>(second) % 50 == 0) {
      EXPECT_EQ(flood.ask(0, kFlood), kFlood);
    } else {
      startSession();
      expectQuotesAtOnce();
    }
  }
  advanceTo(200);
  for (const auto& session : sessions) EXPECT_TRUE(session->isSignedIn());
  EXPECT_EQ(peer_.connectionsAccepted(), flood.opened() + static_cast<int>(sessions.size()))
      << "a session connected again";
  sessions.clear();
  session_.reset();
  tavi::drainGlobal();
}

// The quote server closes a connection that goes quiet past twice the heartbeat the client keeps.
// Signed in and asking nothing for ten minutes, the session beats and stays on its one connection,
// with the default heartbeat and with one the server gives.
TEST_F(Q7SessionTest, AnIdleSessionSignedInIsNeverCut) {
  for (const int heartbeat : {0, 10}) {
    SCOPED_TRACE(heartbeat);
    peer_.setHeartbeatInterval(heartbeat);
    const int connections = peer_.connectionsAccepted();
    const int ready = events_->count(kQ7EventSessionReady);
    session_ = makeSession();
    ASSERT_EQ(session_->initiate(), 0);
    ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) > ready; }));
    settle(600);
    EXPECT_TRUE(session_->isSignedIn());
    EXPECT_EQ(peer_.connectionsAccepted(), connections + 1);
    session_.reset();
    tavi::drainGlobal();
  }
}

TEST_F(Q7SessionTest, ALaterStartSendsTheCachedCrcAndKeepsItsSet) {
  ASSERT_TRUE(startAndSignIn());
  session_->destroy();
  session_.reset();

  session_ = makeSession();
  EXPECT_EQ(session_->initiate(), 0);
  EXPECT_TRUE(session_->createMessageWithBizID(kQ7BusinessId, 3001, 0)) << "the cached set loads at start";
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) >= 2; }));
  EXPECT_EQ(peer_.syncCrcs(), (std::vector<uint32_t>{0, peer_.templateCrc()}));
}

TEST_F(Q7SessionTest, ChineseSearchTextsTravelAsUtf8Bytes) {
  ASSERT_TRUE(startAndSignIn());
  Q7Message search = session_->createMessageWithBizID(kQ7BusinessId, 3002, 0);
  ASSERT_TRUE(search);
  search->getItem(48)->setString("茅台", 0);
  search->getItem(20062)->setInt32(20, 0);
  auto responses = std::make_shared<ResponseRecorder>();
  session_->sendMessage(search, responses, {}, 2, 0);
  ASSERT_TRUE(runUntil([&] { return responses->size() == 1; }));
  const Outcome outcome = responses->outcomes()[0];
  ASSERT_EQ(outcome.error, kQ7ResultAnswered);
  IGroup* found = outcome.message->getGroup(20030);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->getRecordCount(), 1);
  EXPECT_EQ(fieldBytes(found->getRecord(0)->getItem(48)), "600519");
  EXPECT_EQ(fieldBytes(found->getRecord(0)->getItem(55)), "贵州茅台");
}

TEST_F(Q7SessionTest, EveryQuoteFunctionOfTheTemplateSetIsAnsweredAndDecoded) {
  ASSERT_TRUE(startAndSignIn());
  const struct {
    int32_t function;
    int32_t answerGroup;
    int32_t minimumRecords;
  } cases[] = {
      {2002, 30065, 2}, {3002, 20030, 1}, {5001, 20030, 3}, {6001, 20043, 4},
      {6002, 20050, 3}, {6005, 106, 3},   {8001, 20030, 3}, {8002, 20030, 1},
  };
  for (const auto& c : cases) {
    Q7Message request = session_->createMessageWithBizID(kQ7BusinessId, c.function, 0);
    ASSERT_TRUE(request) << c.function;
    if (c.function == 2002) {
      IGroup* markets = request->setGroup(30065);
      markets->addRecord()->getItem(20018)->setString("XSHG", 0);
      markets->addRecord()->getItem(20018)->setString("XSHE", 0);
    } else {
      request->getItem(48)->setString(c.function == 3002 ? "6" : "600000", 0);
      request->getItem(167)->setString("XSHG.ESA", 0);
      request->getItem(20047)->setInt32(10, 0);
    }
    auto responses = std::make_shared<ResponseRecorder>();
    session_->sendMessage(request, responses);
    ASSERT_TRUE(runUntil([&] { return responses->size() == 1; })) << c.function;
    const Outcome outcome = responses->outcomes()[0];
    ASSERT_EQ(outcome.error, kQ7ResultAnswered) << c.function;
    EXPECT_EQ(outcome.message->getFunction(), c.function);
    IGroup* group = outcome.message->getGroup(c.answerGroup);
    ASSERT_TRUE(group) << c.function;
    EXPECT_GE(group->getRecordCount(), c.minimumRecords) << c.function;
  }
}

// A session the process keeps (the manager's) still has its network thread when the process exits:
// the thread ends before the exit-time destructors run. Run in a process of its own.
TEST(Q7SessionExitTest, TheNetworkThreadOfAKeptSessionEndsAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        tavi::exit_testing::expectNoThreadLeftAtExit();
        Q7SessionManager::createSession("kept")->performOnNetworkThread([] {});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace session_test
