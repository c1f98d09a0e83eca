// The request queue's rules, results given outside the queue lock, the template check's mended
// rejection of a bad set, and the session's life cycle operations.
#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/reachability.h"
#include "quotekit/session/session_test_support.h"

namespace session_test {
namespace {

class Q7SessionQueueTest : public SessionFixture {};

TEST_F(Q7SessionQueueTest, QueueRulesForTimeOutsResendsAndAFullQueue) {
  session_->getSessionSettings().setQueueSize(3);
  ASSERT_TRUE(startAndSignIn());
  peer_.ignoreFunction(3001, true);
  auto defaults = std::make_shared<ResponseRecorder>();
  auto noResend = std::make_shared<ResponseRecorder>();
  auto full = std::make_shared<ResponseRecorder>();
  const double start = tavi::Clock::current().monotonic();
  session_->sendMessage(realtimeRequest(), defaults, {}, 0, -1);  // the settings' 5 s, one resend
  session_->sendMessage(realtimeRequest(), noResend, {}, 0, 0);
  session_->sendMessage(realtimeRequest(), noResend, {}, 0, 0);
  session_->sendMessage(realtimeRequest(), full, std::string("fourth"));
  ASSERT_EQ(full->size(), 1u) << "a full queue answers at once, on the caller's thread";
  EXPECT_EQ(full->outcomes()[0].error, kQ7ResultQueueFull);
  EXPECT_EQ(full->outcomes()[0].userInfo, "fourth");

  ASSERT_TRUE(runUntil([&] { return noResend->size() == 2; }, 60));
  EXPECT_EQ(noResend->outcomes()[0].error, kQ7ResultTimedOut);
  const double firstGiveUp = tavi::Clock::current().monotonic() - start;
  EXPECT_GE(firstGiveUp, 5.0);
  EXPECT_LE(firstGiveUp, 8.5);
  ASSERT_TRUE(runUntil([&] { return defaults->size() == 1; }, 60));
  EXPECT_EQ(defaults->outcomes()[0].error, kQ7ResultTimedOut);
  EXPECT_EQ(peer_.requestCount(3001), 4u) << "three requests, one of them written twice";
}

TEST_F(Q7SessionQueueTest, ResultsComeOutsideTheQueueLockSoACallbackMaySendAgain) {
  session_->getSessionSettings().setQueueSize(1);
  ASSERT_TRUE(startAndSignIn());
  peer_.ignoreFunction(3001, true);

  // Result 1 (time-out) sends a new request from inside the callback.
  auto chained = std::make_shared<ResponseRecorder>();
  auto followUp = std::make_shared<ResponseRecorder>();
  chained->onResult = [&](int32_t error) {
    if (error == kQ7ResultTimedOut) session_->sendMessage(realtimeRequest(), followUp, {}, 2, 0);
  };
  session_->sendMessage(realtimeRequest(), chained, {}, 2, 0);

  // Result 5 (queue full) cancels from inside its callback.
  auto full = std::make_shared<ResponseRecorder>();
  full->onResult = [&](int32_t) { session_->cancelPreviousQ7RequestsWithDelegate(full.get()); };
  session_->sendMessage(realtimeRequest(), full);
  EXPECT_EQ(full->size(), 1u);

  ASSERT_TRUE(runUntil([&] { return followUp->size() == 1; }, 60));
  EXPECT_EQ(followUp->outcomes()[0].error, kQ7ResultTimedOut);
}

TEST_F(Q7SessionQueueTest, RequestsBeforeTheLoginWaitForItAndWithoutTemplatesAreRefused) {
  // No templates yet: no message can be made, and a missing message is answered with 3 at once.
  auto refused = std::make_shared<ResponseRecorder>();
  EXPECT_FALSE(session_->createMessageWithBizID(kQ7BusinessId, 3001, 0));
  // The connect that asking for a message starts must not leave a never-started session looking
  // "connecting", or initiate below would do nothing.
  session_->performOnNetworkThread([] {});
  EXPECT_EQ(session_->sessionStatus(), kQ7StatusIdle);
  session_->sendMessage(nullptr, refused, std::string("none"));
  ASSERT_EQ(refused->size(), 1u);
  EXPECT_EQ(refused->outcomes()[0].error, kQ7ResultBadMessage);
  EXPECT_FALSE(refused->outcomes()[0].message);

  events_->loginOnTemplateCheck = false;
  ASSERT_EQ(session_->initiate(), 0);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventTemplateChecked) == 1; }));
  // Before the login a request is not written, and it does not fail either: it waits for the login,
  // and with none coming it ends at its deadline (5 s and one resend: 10 s).
  auto early = std::make_shared<ResponseRecorder>();
  const double queued = tavi::Clock::current().monotonic();
  session_->sendMessage(realtimeRequest(), early);
  ASSERT_TRUE(runUntil([&] { return early->size() == 1; }));
  EXPECT_EQ(early->outcomes()[0].error, kQ7ResultTimedOut);
  EXPECT_GE(tavi::Clock::current().monotonic() - queued, 10.0);
  EXPECT_EQ(peer_.requestCount(3001), 0u);
}

TEST_F(Q7SessionQueueTest, EveryQueuedRequestGetsOneResultWhenTheSessionIsDestroyed) {
  ASSERT_TRUE(startAndSignIn());
  peer_.ignoreFunction(3001, true);
  auto responses = std::make_shared<ResponseRecorder>();
  for (int i = 0; i < 3; ++i) session_->sendMessage(realtimeRequest(), responses, {}, 30, 1);
  ASSERT_TRUE(runUntil([&] { return peer_.requestCount(3001) == 3; }));
  session_->destroy();
  ASSERT_EQ(responses->size(), 3u);
  for (const auto& outcome : responses->outcomes()) EXPECT_EQ(outcome.error, kQ7ResultNotWritten);
  EXPECT_EQ(session_->sessionStatus(), kQ7StatusDestroyed);
  EXPECT_EQ(session_->initiate(), -1);
  settle(30);
  EXPECT_EQ(responses->size(), 3u) << "nothing more after the end";
  EXPECT_EQ(peer_.openConnections(), 0);
}

// The network thread may be half-way through an answer when the session is destroyed: here a new
// template set gives the queued request result 3 and the caller destroys the session from that
// callback, before the answer is done. What is left of the answer must not bring the session back:
// a request made afterwards is refused at once rather than queued where nothing would sweep it.
TEST_F(Q7SessionQueueTest, ADestroyedSessionStaysDestroyedThroughTheRestOfAnAnswer) {
  ASSERT_TRUE(startAndSignIn());
  peer_.ignoreFunction(3001, true);
  auto responses = std::make_shared<ResponseRecorder>();
  responses->onResult = [&](int32_t error) {
    if (error == kQ7ResultBadMessage) session_->destroy();
  };
  session_->sendMessage(realtimeRequest(), responses, {}, 30, 1);
  ASSERT_TRUE(runUntil([&] { return peer_.requestCount(3001) == 1; }));

  std::string xml = quotepeer::defaultTemplateXml();
  xml.replace(xml.find("version=\"1.0.0\""), 15, "version=\"1.0.1\"");
  ASSERT_TRUE(peer_.setTemplateXml(xml));
  peer_.dropConnections();
  ASSERT_TRUE(runUntil([&] { return responses->size() == 1; }));
  session_->performOnNetworkThread([] {});  // the template answer has run to its end
  EXPECT_EQ(responses->outcomes()[0].error, kQ7ResultBadMessage);
  EXPECT_EQ(session_->sessionStatus(), kQ7StatusDestroyed);
  EXPECT_EQ(events_->count(kQ7EventTemplateChecked), 1) << "a destroyed session announces no template check";

  Q7Message late = realtimeRequest();
  ASSERT_TRUE(late);
  auto refused = std::make_shared<ResponseRecorder>();
  session_->sendMessage(late, refused, {}, 30, 1);
  ASSERT_EQ(refused->size(), 1u) << "refused before sendMessage returns";
  EXPECT_EQ(refused->outcomes()[0].error, kQ7ResultNotWritten);
  EXPECT_EQ(session_->queuedOperationCount(), 0u);
}

TEST_F(Q7SessionQueueTest, ASetThatFailsItsCrcIsNeitherUsedNorCachedAndIsAskedForAgain) {
  peer_.corruptNextTemplateCrc(1);
  ASSERT_TRUE(startAndSignIn());
  EXPECT_EQ(peer_.syncCrcs(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(events_->count(kQ7EventTemplateChecked), 1);
  EXPECT_EQ(tavi::readFile(session_->templateFilePath()), peer_.templateData());

  // A server that keeps sending bad sets is left and tried again on a new connection.
  session_->destroy();
  session_ = makeSession();
  EXPECT_TRUE(tavi::removeItem(tavi::documentsDirectory()));
  peer_.corruptNextTemplateCrc(3);
  ASSERT_EQ(session_->initiate(), 0);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 2; }));
  EXPECT_EQ(peer_.connectionsAccepted(), 3);
  EXPECT_EQ(events_->count(kQ7EventTemplateChecked), 2);
}

TEST_F(Q7SessionQueueTest, AnUnreadableCacheIsNotReportedAsCurrent) {
  const std::string cache = tavi::joinPath(tavi::documentsDirectory(), "127.0.0.1_" + std::to_string(peer_.port()));
  ASSERT_TRUE(tavi::writeFileAtomically(cache, "not a template set"));
  ASSERT_TRUE(startAndSignIn());
  EXPECT_EQ(peer_.syncCrcs(), std::vector<uint32_t>{0});
  EXPECT_EQ(tavi::readFile(cache), peer_.templateData());
}

TEST_F(Q7SessionQueueTest, InitiateTwiceKeepsTheConnectionAndARestartClosesTheOldOne) {
  auto bare = IQ7Session::make();
  EXPECT_EQ(bare->initiate(), -1) << "no server address";

  ASSERT_TRUE(startAndSignIn());
  EXPECT_EQ(session_->initiate(), 0);
  settle(5);
  EXPECT_EQ(peer_.connectionsAccepted(), 1);

  // A refused login leaves the session idle but connected; starting it again replaces the
  // connection, and the old one is closed rather than left open.
  peer_.refuseLogins(1, 5, "no");
  session_->loginWithUserName("x", "y");
  ASSERT_TRUE(runUntil([&] { return session_->sessionStatus() == kQ7StatusIdle; }));
  EXPECT_EQ(session_->initiate(), 0);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 2; }));
  EXPECT_EQ(peer_.connectionsAccepted(), 2);
  ASSERT_TRUE(runUntil([&] { return peer_.openConnections() == 1; }));

  // Started twice, the session still answers the foreground with one heartbeat.
  tavi::NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification");
  ASSERT_TRUE(runUntil([&] { return peer_.requestCount(Q7FunctionHeartbeat) == 1; }));
  settle(1);
  EXPECT_EQ(peer_.requestCount(Q7FunctionHeartbeat), 1u);
}

TEST_F(Q7SessionQueueTest, ReachabilityAndForeground) {
  ASSERT_TRUE(startAndSignIn());
  // Changes reach the session through the platform's monitor, on the loop of the thread that
  // started it.
  tavi::ScopedNetworkStatus offline(tavi::NetworkStatus::NotReachable);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventNetworkUnavailable) == 1; }));
  EXPECT_EQ(events_->events().back().second, "network unavaliable.");
  EXPECT_TRUE(session_->isConnected()) << "losing the network leaves the connection alone";

  tavi::setNetworkStatus(tavi::NetworkStatus::ReachableViaWWAN);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 2; }));
  EXPECT_EQ(peer_.connectionsAccepted(), 2);
  EXPECT_EQ(peer_.requestCount(Q7FunctionLogin), 2u) << "the new connection signs in again";
  tavi::setNetworkStatus(tavi::NetworkStatus::ReachableViaWiFi);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 3; }));

  session_->resumeQ7Connection();
  ASSERT_TRUE(runUntil([&] { return peer_.requestCount(Q7FunctionHeartbeat) == 1; }));
  EXPECT_FALSE(session_->switchServer(0)) << "no list: no server to switch to";

  // Switching to another entry of the list closes and connects again, with a new template check.
  session_->getSessionSettings().setNetworkAddrList(
      {{"first", "127.0.0.1", peer_.port()}, {"second", "127.0.0.1", peer_.port()}});
  EXPECT_FALSE(session_->switchServer(2));
  EXPECT_TRUE(session_->switchServer(1));
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 4; }));
  EXPECT_EQ(peer_.connectionsAccepted(), 4);
}

TEST_F(Q7SessionQueueTest, NothingConnectsWhileTheServerIsUnreachable) {
  tavi::ScopedNetworkStatus offline(tavi::NetworkStatus::NotReachable);
  EXPECT_EQ(session_->initiate(), 0);
  settle(1);
  EXPECT_FALSE(session_->createMessageWithBizID(kQ7BusinessId, 3001, 0)) << "no templates yet";
  settle(4);
  EXPECT_EQ(peer_.connectionsAccepted(), 0);

  tavi::setNetworkStatus(tavi::NetworkStatus::ReachableViaWiFi);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 1; }));
  EXPECT_EQ(peer_.connectionsAccepted(), 1);

  // A destroyed session has dropped its monitor: it neither reports nor reconnects.
  session_->destroy();
  const size_t eventsBefore = events_->events().size();
  tavi::setNetworkStatus(tavi::NetworkStatus::NotReachable);
  settle(1);
  tavi::setNetworkStatus(tavi::NetworkStatus::ReachableViaWiFi);
  settle(4);
  EXPECT_EQ(events_->events().size(), eventsBefore);
  EXPECT_EQ(peer_.connectionsAccepted(), 1);
}

TEST(Q7SessionManagerTest, SessionsAreFoundByNameUntilDestroyed) {
  auto first = Q7SessionManager::createSession("TEST_Q7SESSION");
  EXPECT_EQ(Q7SessionManager::createSession("TEST_Q7SESSION"), first);
  EXPECT_EQ(first->name(), "TEST_Q7SESSION");
  Q7SessionManager::destroySession("TEST_Q7SESSION");
  EXPECT_EQ(first->sessionStatus(), kQ7StatusDestroyed);
  auto second = Q7SessionManager::createSession("TEST_Q7SESSION");
  EXPECT_NE(second, first);
  Q7SessionManager::destroySession("not registered");
  Q7SessionManager::destroySession("TEST_Q7SESSION");
}

}  // namespace
}  // namespace session_test
