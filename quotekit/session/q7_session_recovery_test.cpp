// Losing the connection and coming back, time-outs and resends, and a new template set mid-session.
#include <gtest/gtest.h>

#include "quotekit/session/session_test_support.h"

namespace session_test {
namespace {

class Q7SessionRecoveryTest : public SessionFixture {
 protected:
  // A server that keeps a connection it never answered for as long as the session waits on it (by
  // default the peer closes one not signed in after 10 s, ahead of the session's own time-outs).
  Q7SessionRecoveryTest() : SessionFixture(60) {}
};

TEST_F(Q7SessionRecoveryTest, ALostConnectionSynchronisesAndSignsInAgainAndResendsUnderTheNewSession) {
  ASSERT_TRUE(startAndSignIn());
  peer_.ignoreFunction(3001, true);
  auto responses = std::make_shared<ResponseRecorder>();
  session_->sendMessage(realtimeRequest(), responses, {}, 30, 1);
  ASSERT_TRUE(runUntil([&] { return peer_.requestCount(3001) == 1; }));

  peer_.ignoreFunction(3001, false);
  peer_.dropConnections();
  ASSERT_TRUE(runUntil([&] { return responses->size() == 1; }));
  EXPECT_EQ(responses->outcomes()[0].error, kQ7ResultAnswered);
  EXPECT_EQ(events_->count(kQ7EventTemplateChecked), 2);
  EXPECT_EQ(events_->count(kQ7EventSessionReady), 2);
  EXPECT_EQ(peer_.connectionsAccepted(), 2);
  EXPECT_EQ(peer_.syncCrcs().back(), peer_.templateCrc()) << "the second connection checks its cached set";
  const auto requests = peer_.requests();
  EXPECT_EQ(requests.back().function, 3001);
  EXPECT_EQ(requests.back().connection, 2);
  EXPECT_EQ(requests.back().sessionId, "PEER-2") << "resent under the new session, never the old one";
}

TEST_F(Q7SessionRecoveryTest, AnUnansweredRequestIsWrittenOncePerResendThenTimesOut) {
  ASSERT_TRUE(startAndSignIn());
  peer_.ignoreFunction(3001, true);
  auto responses = std::make_shared<ResponseRecorder>();
  const double start = tavi::Clock::current().monotonic();
  session_->sendMessage(realtimeRequest(), responses, std::string("slow"), 5, 1);
  ASSERT_TRUE(runUntil([&] { return responses->size() == 1; }, 60));
  const double waited = tavi::Clock::current().monotonic() - start;
  EXPECT_EQ(responses->outcomes()[0].error, kQ7ResultTimedOut);
  EXPECT_EQ(responses->outcomes()[0].userInfo, "slow");
  EXPECT_EQ(peer_.requestCount(3001), 2u);
  EXPECT_GE(waited, 10.0);
  EXPECT_LE(waited, 16.0);

  // No resends: given up on the first sweep after the time-out.
  auto once = std::make_shared<ResponseRecorder>();
  session_->sendMessage(realtimeRequest(), once, {}, 2, 0);
  ASSERT_TRUE(runUntil([&] { return once->size() == 1; }, 60));
  EXPECT_EQ(once->outcomes()[0].error, kQ7ResultTimedOut);
  EXPECT_EQ(peer_.requestCount(3001), 3u);
}

TEST_F(Q7SessionRecoveryTest, FiveTimeOutsWithoutAnAnswerReconnectOnceAndTheCountStartsAfresh) {
  ASSERT_TRUE(startAndSignIn());
  peer_.ignoreFunction(3001, true);
  auto responses = std::make_shared<ResponseRecorder>();
  for (int i = 0; i < 5; ++i) session_->sendMessage(realtimeRequest(), responses, {}, 2, 0);
  ASSERT_TRUE(runUntil([&] { return responses->size() == 5 && peer_.connectionsAccepted() == 2; }, 60));
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 2; }));
  // Later sweeps on the new connection find nothing left over to count.
  settle(9);
  EXPECT_EQ(peer_.connectionsAccepted(), 2);
}

TEST_F(Q7SessionRecoveryTest, ANewTemplateSetAnswersQueuedRequestsWithError3AndReplacesTheFactory) {
  ASSERT_TRUE(startAndSignIn());
  peer_.ignoreFunction(3001, true);
  auto responses = std::make_shared<ResponseRecorder>();
  // The queue lock is not held while result 3 is given: the callback may look at the queue.
  responses->onResult = [&](int32_t) { session_->queuedOperationCount(); };
  session_->sendMessage(realtimeRequest(), responses, {}, 30, 1);
  ASSERT_TRUE(runUntil([&] { return peer_.requestCount(3001) == 1; }));
  Q7Message heldAcrossTheChange = realtimeRequest("000001", "XSHE.ESA");

  std::string xml = quotepeer::defaultTemplateXml();
  xml.replace(xml.find("version=\"1.0.0\""), 15, "version=\"1.0.1\"");
  ASSERT_TRUE(peer_.setTemplateXml(xml));
  peer_.ignoreFunction(3001, false);
  peer_.dropConnections();

  ASSERT_TRUE(runUntil([&] { return responses->size() == 1; }));
  EXPECT_EQ(responses->outcomes()[0].error, kQ7ResultBadMessage);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 2; }));
  EXPECT_EQ(session_->templateCRC(), peer_.templateCrc());
  EXPECT_EQ(tavi::readFile(session_->templateFilePath()), peer_.templateData());

  // A message of the old set stays usable while held (its set lives as long as it does).
  int32_t length = 0;
  EXPECT_TRUE(heldAcrossTheChange->getBuffer(&length));
  heldAcrossTheChange.reset();

  auto fresh = std::make_shared<ResponseRecorder>();
  session_->sendMessage(realtimeRequest(), fresh);
  ASSERT_TRUE(runUntil([&] { return fresh->size() == 1; }));
  EXPECT_EQ(fresh->outcomes()[0].error, kQ7ResultAnswered);
}

TEST_F(Q7SessionRecoveryTest, PacketsArrivingInSmallPiecesAreAssembled) {
  peer_.setSplitWrites(3);
  ASSERT_TRUE(startAndSignIn());
  auto responses = std::make_shared<ResponseRecorder>();
  session_->sendMessage(realtimeRequest(), responses);
  ASSERT_TRUE(runUntil([&] { return responses->size() == 1; }));
  EXPECT_EQ(responses->outcomes()[0].error, kQ7ResultAnswered);
}

TEST_F(Q7SessionRecoveryTest, AServerThatNeverAnswersTheTemplateCheckIsLeftAfter15Seconds) {
  peer_.setSilent(true);
  ASSERT_EQ(session_->initiate(), 0);
  ASSERT_TRUE(runUntil([&] { return peer_.connectionsAccepted() == 1 && session_->isConnected(); }));
  const double start = tavi::Clock::current().monotonic();
  ASSERT_TRUE(runUntil([&] { return peer_.connectionsAccepted() == 2; }));
  EXPECT_NEAR(tavi::Clock::current().monotonic() - start, 15.0, 0.5);
  peer_.setSilent(false);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 1; }));
}

TEST_F(Q7SessionRecoveryTest, FourFailedReconnectsWithoutAPacketEndInEvent0) {
  const uint16_t closedPort = peer_.port();
  peer_.stop();  // nothing listens there any more: every connect is refused at once
  session_->getSessionSettings().setNetworkAddr(Q7NetworkAddr{"gone", "127.0.0.1", closedPort});
  ASSERT_EQ(session_->initiate(), 0);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventCannotConnect) == 1; }, 60));
  EXPECT_EQ(session_->sessionStatus(), kQ7StatusIdle);
  EXPECT_EQ(events_->events().size(), 1u);
}

}  // namespace
}  // namespace session_test
