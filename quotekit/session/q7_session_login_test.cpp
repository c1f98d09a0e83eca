// Login, heartbeat and register against the peer, with the mended behaviour of refusals, missing
// session ids and session errors.
#include <gtest/gtest.h>

#include "platform/foundation/json.h"
#include "quotekit/session/session_test_support.h"

namespace session_test {
namespace {

class Q7SessionLoginTest : public SessionFixture {
 protected:
  // Refused logins keep a connection from signing in for longer than the peer holds one by default
  // (it then closes it, and the session starts afresh on a new one): here it waits for the session.
  Q7SessionLoginTest() : SessionFixture(60) {}

  std::string loginJson(size_t index) {
    std::vector<quotepeer::QuoteRequest> logins;
    for (const auto& r : peer_.requests()) {
      if (r.function == Q7FunctionLogin) logins.push_back(r);
    }
    return index < logins.size() ? logins[index].json : std::string();
  }
};

TEST_F(Q7SessionLoginTest, KeptCredentialsChooseWhatTheLoginCarries) {
  ASSERT_TRUE(startAndSignIn());
  session_->loginWithUserName("alice", "secret");
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 2; }));
  session_->loginWithCvId("cv-9", "tok-9");
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 3; }));
  session_->loginWithUserName("bob", "other");  // kept, but the auth id and token win
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 4; }));

  const auto second = *tavi::parseJson(loginJson(1));
  EXPECT_EQ(tavi::stringValue(second, "user_name"), "alice");
  EXPECT_EQ(tavi::stringValue(second, "password"), "secret");
  const auto third = *tavi::parseJson(loginJson(2));
  EXPECT_EQ(tavi::stringValue(third, "auth_id"), "cv-9");
  EXPECT_EQ(tavi::stringValue(third, "token"), "tok-9");
  EXPECT_FALSE(third.contains("user_name"));
  const auto fourth = *tavi::parseJson(loginJson(3));
  EXPECT_EQ(tavi::stringValue(fourth, "auth_id"), "cv-9");
}

TEST_F(Q7SessionLoginTest, ARefusedLoginReportsTheServersTextAndRetriesWithBackOffUpToALimit) {
  peer_.refuseLogins(100, 5, "密码错误");
  events_->reloginOnRefusal = true;  // as the application does: every refusal asks for another login
  ASSERT_EQ(session_->initiate(), 0);
  // The anonymous login is refused; the auth id and token the app then gives are new credentials
  // with tries of their own, so their first login goes out at once.
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventLoginRefused) == 2; }));
  EXPECT_EQ(events_->events().back().second, "密码错误");
  EXPECT_EQ(session_->sessionStatus(), kQ7StatusIdle);
  EXPECT_EQ(peer_.requestCount(Q7FunctionLogin), 2u);

  // The next login with the same credentials waits a second, not a moment.
  settle(0.5);
  EXPECT_EQ(peer_.requestCount(Q7FunctionLogin), 2u);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventLoginRefused) == 7; }, 60));
  settle(10);
  EXPECT_EQ(peer_.requestCount(Q7FunctionLogin), 6u) << "five tries on one connection, then none";
  EXPECT_EQ(events_->count(kQ7EventLoginRefused), 7) << "the last tells the app that the limit was reached";
  EXPECT_EQ(events_->events().back().second, "login refused too often.");
  EXPECT_FALSE(session_->isConnected()) << "a connection that takes no more logins is closed";
  EXPECT_EQ(peer_.connectionsAccepted(), 1) << "the next one waits";
}

TEST_F(Q7SessionLoginTest, ARefusedThenAcceptedLoginMakesTheSessionReadyAndWaitingRequestsGoOut) {
  peer_.refuseLogins(1, 5, "稍后再试");
  events_->reloginOnRefusal = true;
  ASSERT_EQ(session_->initiate(), 0);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventLoginRefused) == 1; }));
  auto responses = std::make_shared<ResponseRecorder>();
  session_->sendMessage(realtimeRequest(), responses);
  ASSERT_TRUE(runUntil([&] { return responses->size() == 1; }));
  EXPECT_EQ(responses->outcomes()[0].error, kQ7ResultAnswered);
  EXPECT_EQ(session_->sessionStatus(), kQ7StatusReady);
  EXPECT_EQ(events_->count(kQ7EventSessionReady), 1);
}

TEST_F(Q7SessionLoginTest, ALoginAnswerWithoutSessionIdCountsAsARefusal) {
  peer_.omitSessionIdInLogins(1);
  events_->reloginOnRefusal = true;
  ASSERT_EQ(session_->initiate(), 0);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 1; }));
  EXPECT_EQ(events_->count(kQ7EventLoginRefused), 1);
  EXPECT_TRUE(session_->isSignedIn());
  EXPECT_EQ(events_->results().size(), 1u) << "only the accepted login gives a result dictionary";
}

TEST_F(Q7SessionLoginTest, AnUnansweredLoginReconnectsAfterFiveSeconds) {
  peer_.ignoreFunction(Q7FunctionLogin, true);
  ASSERT_EQ(session_->initiate(), 0);
  // The login goes out within event 6, which the session reports before the clock can move on; the
  // peer's own record of it may come a step later on a loaded machine.
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventTemplateChecked) == 1; }));
  const double sent = tavi::Clock::current().monotonic();
  ASSERT_TRUE(runUntil([&] { return peer_.connectionsAccepted() == 2; }));
  // The peer notes the new connection in real time: allow it one 3-second step of the clock.
  EXPECT_GE(tavi::Clock::current().monotonic() - sent, 5.0);
  EXPECT_LE(tavi::Clock::current().monotonic() - sent, 8.0);
}

TEST_F(Q7SessionLoginTest, ATimerOfALostConnectionNeverClosesTheNextOne) {
  // The first login is never answered and the connection then drops; the second connection signs
  // in at once. The first login's 5-second timer must not close it.
  peer_.ignoreFunction(Q7FunctionLogin, true);
  ASSERT_EQ(session_->initiate(), 0);
  ASSERT_TRUE(runUntil([&] { return peer_.requestCount(Q7FunctionLogin) == 1; }));
  peer_.ignoreFunction(Q7FunctionLogin, false);
  peer_.dropConnections();
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventSessionReady) == 1; }));
  settle(20);
  EXPECT_EQ(peer_.connectionsAccepted(), 2);
  EXPECT_TRUE(session_->isSignedIn());
}

TEST_F(Q7SessionLoginTest, SessionErrorsStartOneLoginAndTheRequestIsAnsweredUnderTheNewSession) {
  ASSERT_TRUE(startAndSignIn());
  peer_.failWithHeadError(3001, 2, 1);
  auto responses = std::make_shared<ResponseRecorder>();
  session_->sendMessage(realtimeRequest(), responses);
  ASSERT_TRUE(runUntil([&] { return responses->size() == 1; }));
  EXPECT_EQ(responses->outcomes()[0].error, kQ7ResultAnswered);
  EXPECT_EQ(peer_.requestCount(Q7FunctionLogin), 2u);

  // Other head errors are dropped: the request ends by time-out.
  peer_.failWithHeadError(3001, 9, 2);
  auto dropped = std::make_shared<ResponseRecorder>();
  session_->sendMessage(realtimeRequest(), dropped, {}, 2, 1);
  ASSERT_TRUE(runUntil([&] { return dropped->size() == 1; }));
  EXPECT_EQ(dropped->outcomes()[0].error, kQ7ResultTimedOut);
  EXPECT_EQ(peer_.requestCount(Q7FunctionLogin), 2u);
}

TEST_F(Q7SessionLoginTest, TheServersHeartbeatIntervalDecidesWhenTheSweepSendsOne) {
  peer_.setHeartbeatInterval(10);
  ASSERT_TRUE(startAndSignIn());
  EXPECT_EQ(session_->getSessionSettings().heartbeatTime(), 10);
  const double signedIn = tavi::Clock::current().monotonic();
  ASSERT_TRUE(runUntil([&] { return peer_.requestCount(Q7FunctionHeartbeat) == 1; }, 20));
  // The first sweep more than 10 s after the last send: 12 s with the 3-second check.
  EXPECT_GT(tavi::Clock::current().monotonic() - signedIn, 10.0);
  EXPECT_LE(tavi::Clock::current().monotonic() - signedIn, 13.0);
}

TEST_F(Q7SessionLoginTest, UserInformationUnderTheAnswerKeyIsStillRead) {
  peer_.setUserInfo(R"({"nick":"塔维"})", "quillet4");
  ASSERT_TRUE(startAndSignIn());
  ASSERT_EQ(events_->results().size(), 1u);
  EXPECT_EQ(tavi::stringValue(events_->results()[0]["userInfo"], "nick"), "塔维");
}

TEST_F(Q7SessionLoginTest, ARegisterAnswerReachesTheDelegate) {
  ASSERT_TRUE(startAndSignIn());
  session_->registerWithUserName("carol", "pw", nlohmann::ordered_json{{"phone", "13800000000"}});
  ASSERT_TRUE(runUntil([&] { return events_->results().size() == 2; }));
  const auto answer = events_->results()[1];
  EXPECT_EQ(tavi::stringValue(answer, "user_name"), "carol");
  EXPECT_EQ(tavi::stringValue(answer, "phone"), "13800000000");
  EXPECT_EQ(tavi::stringValue(answer, "client_type"), "mobile");
  const auto requests = peer_.requests();
  EXPECT_EQ(requests.back().function, Q7FunctionRegister);
  EXPECT_EQ(requests.back().userKey, "register");
}

TEST_F(Q7SessionLoginTest, PushedMessagesReachThePushDelegate) {
  auto pushes = std::make_shared<PushRecorder>();
  session_->setPushHandleDelegate(pushes);
  ASSERT_TRUE(startAndSignIn());
  quotepeer::PeerRecord body;
  body.group(20030).push_back(quotepeer::PeerRecord().set(48, "600000").set(167, "XSHG.ESA").set(31, 10300));
  peer_.push(3001, body);
  ASSERT_TRUE(runUntil([&] { return pushes->pushes().size() == 1; }));
  const Q7Message push = pushes->pushes()[0];
  EXPECT_EQ(push->getPacketType(), kQ7PacketTypePush);
  EXPECT_EQ(push->getGroup(20030)->getRecord(0)->getItem(31)->getInt32(0), 10300u);
}

}  // namespace
}  // namespace session_test
