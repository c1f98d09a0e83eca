// The client's own state: back-off, the background timers, network changes, tokens and profiles,
// without a server.
#include <gtest/gtest.h>

#include <algorithm>

#include "chat/client/util/zc_local_configuration.h"
#include "chat/client/util/zc_logger.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_navi.h"
#include "chat/messages/zc_media_contents.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"

namespace {

// Keeps the statuses in the order they arrive, so a test can compare the whole sequence and notice
// an extra report as well as a wrong one.
class StatusRecorder : public ZCConnectionStatusChangeDelegate {
 public:
  void onConnectionStatusChanged(int64_t status) override { statuses.push_back(status); }
  std::vector<int64_t> statuses;
};

class ZCIMClientStateTest : public ::testing::Test {
 protected:
  // The client is one shared object that outlives each test. Queued work is dropped first, then
  // the client is signed out, brought to the foreground and its retry stopped, so nothing left by
  // an earlier test can act in this one.
  void SetUp() override {
    tavi::RunLoop::main().discardPending();
    client().logout();
    client().handleAppResume();
    client().stopRetry();
  }
  void TearDown() override {
    // The delegate goes first, so the status changes caused by the sign-out below do not reach a
    // test's recorder.
    client().setZCConnectionStatusChangeDelegate(nullptr);
    client().handleAppResume();
    client().logout();
    client().stopRetry();
    // A navigation request still on its way must not answer into the next test.
    EXPECT_TRUE(tavi::RunLoop::main().runUntil([] { return ZCNaviThread::inFlight() == 0; }, 10.0));
    // Comes after the wait, because the last navigation answers may have queued more work on the
    // main loop.
    tavi::RunLoop::main().discardPending();
  }
  // A signed-in looking client: a token and a status that keeps it valid.
  void validUser() {
    client().setCurrentToken(std::string("tok"));
    client().setConnectionStatusForTesting(ZCConnectionStatusConnected);
  }
  static ZCIMClient& client() { return ZCIMClient::sharedZCIMClient(); }

  tavi::ScopedTemporaryHome home_;
  // Fixture members are built before SetUp and destroyed after TearDown, so the manual clock also
  // governs timers started or stopped there.
  tavi::ScopedManualClock clock_;
};

}  // namespace

TEST(ZCIMClientStaticTest, BackOffAndCodeMap) {
  // The delay doubles from 1 and is held at the limit: attempt 6 gives 64, and attempt 7 would
  // give 128 but stays at 64.
  const uint64_t byDefault[] = {1, 2, 4, 8, 16, 32, 64, 64};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(ZCIMClient::retryDelay(n, 64), byDefault[n]);
  // The limit need not be a power of two: attempt 3 gives 8, attempt 4 would give 16 and is cut to
  // 10.
  const uint64_t capped[] = {1, 2, 4, 8, 10, 10, 10};
  for (int n = 0; n < 7; ++n) EXPECT_EQ(ZCIMClient::retryDelay(n, 10), capped[n]);

  struct Case {
    // Two of these pairs return in the fixture tests: 31010 gives 6, the kicked-offline status,
    // and 30011 gives -1, which is read there as ZCConnectionStatusUnknown.
    int64_t code, status;
  } cases[] = {{0, 1},    {1, 5},  {2, 4},     {100, 1}, {2001, 9},   {2003, 8}, {3001, 1},
               {3002, 8}, {9002, 1}, {10004, 0}, {31010, 6}, {33005, 0}, {30011, -1}};
  for (const auto& c : cases) EXPECT_EQ(ZCIMClient::mapConnectionCode(c.code), c.status) << c.code;
  EXPECT_EQ(ZCIMClient::getSDKVersion(), "2.7.2");
  auto signals = ZCIMClient::getSignalMessageClassList();
  ASSERT_EQ(signals.size(), 18u);
  EXPECT_EQ(signals.front(), "ZC:CsEva");
  EXPECT_EQ(signals.back(), "ZC:SRSMsg");
}

TEST_F(ZCIMClientStateTest, RetryRunsOnlyInTheForegroundWithAToken) {
  client().startRetry();
  EXPECT_FALSE(client().isRetryScheduled());  // no token
  validUser();
  // One exception both changes the status and schedules a retry, and that retry already counts as
  // the first.
  client().handleConnectionException(30011);
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusUnknown);
  EXPECT_TRUE(client().isRetryScheduled());
  EXPECT_EQ(client().retryCount(), 1);
  client().stopRetry();
  // An acknowledgement after signing out is dropped.
  client().logout();
  // The user id carried by the late acknowledgement must not be adopted either, hence the check on
  // currentUserId below.
  client().handleConnectAck(0, "late");
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusSignedOut);
  EXPECT_FALSE(client().currentUserId());
  validUser();
  // The token is valid here, so only being in the background can keep the retry from being
  // scheduled.
  client().handleAppSuspend();
  client().startRetry();
  EXPECT_FALSE(client().isRetryScheduled());
}

TEST_F(ZCIMClientStateTest, KickedOfflineEndsReconnection) {
  validUser();
  auto recorder = std::make_shared<StatusRecorder>();
  client().setZCConnectionStatusChangeDelegate(recorder);
  client().handleConnectionException(31010);
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusKickedOffline);
  // Exactly one report of 6 is expected; a second status or a repeated one would fail the
  // comparison.
  EXPECT_EQ(recorder->statuses, std::vector<int64_t>{6});
  EXPECT_FALSE(client().isValidUser());
  // Further exceptions leave the status alone, and the retry's reconnect does nothing.
  client().handleConnectionException(30011);
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusKickedOffline);
  // Two seconds on the manual clock go past the first back-off delay of 1 s, so a pending retry
  // would have fired by now.
  tavi::RunLoop::main().runFor(2);
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusKickedOffline);
}

TEST_F(ZCIMClientStateTest, BackgroundTimersRunOnTheClock) {
  validUser();
  client().handleAppSuspend();
  EXPECT_EQ(client().sdkRunningMode(), 0u);
  // The limit lies between 119 and 121 seconds. Resuming at 119 and running 10 more takes the
  // total to 129, so a timer that survived the resume would show as a suspension.
  tavi::RunLoop::main().runFor(119);
  EXPECT_FALSE(client().isSuspended());
  client().handleAppResume();
  tavi::RunLoop::main().runFor(10);
  EXPECT_FALSE(client().isSuspended());

  client().handleAppSuspend();
  // The second stay in the background counts from zero: 121 more seconds are needed, whatever the
  // first stay had used up.
  tavi::RunLoop::main().runFor(121);
  EXPECT_TRUE(client().isSuspended());
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusUnconnected);
  // While suspended, exceptions and retries are ignored.
  client().handleConnectionException(30011);
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusUnconnected);
  EXPECT_FALSE(client().isRetryScheduled());
  client().handleAppResume();
  EXPECT_FALSE(client().isSuspended());
  EXPECT_EQ(client().sdkRunningMode(), 1u);
}

TEST_F(ZCIMClientStateTest, NetworkLossTellsTheDelegateWithoutReconnecting) {
  validUser();
  auto recorder = std::make_shared<StatusRecorder>();
  client().setZCConnectionStatusChangeDelegate(recorder);
  client().networkChanged(0);
  // The delegate is told 1, network unavailable, while the client's own status reads unconnected.
  // The two values differ on purpose in this test, so neither can stand in for the other.
  EXPECT_EQ(recorder->statuses, std::vector<int64_t>{1});
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusUnconnected);
  EXPECT_FALSE(client().isRetryScheduled());
}

TEST_F(ZCIMClientStateTest, ReachabilityNotificationsReachTheClient) {
  tavi::ScopedNetworkStatus wifi(tavi::NetworkStatus::ReachableViaWiFi);
  // The network is set to WiFi before the client starts, so the loss below is a real change and
  // gets announced.
  client().initWithAppKey("app-key");
  validUser();
  auto recorder = std::make_shared<StatusRecorder>();
  client().setZCConnectionStatusChangeDelegate(recorder);
  {
    tavi::ScopedNetworkStatus lost(tavi::NetworkStatus::NotReachable);
    // The reachability change reaches the client through the main loop, so nothing can be checked
    // before the pending work has run.
    tavi::RunLoop::main().runPending();
    // The client tells "network unavailable" once. The chat engine is one per process: once an
    // earlier test has made it, it reports its own lost channel (-1) beside this.
    EXPECT_EQ(std::count(recorder->statuses.begin(), recorder->statuses.end(), 1), 1)
        << ::testing::PrintToString(recorder->statuses);
    EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusUnconnected);
  }
  // Leaving the block ends the simulated loss, and the work queued by that is run here while the
  // recorder and the WiFi setting still exist.
  tavi::RunLoop::main().runPending();
}

TEST_F(ZCIMClientStateTest, TokensProfilesAndLogLevel) {
  EXPECT_FALSE(client().currentUserId());
  client().setCurrentUserInfo(std::make_shared<ZCUserInfo>("me", "Me", std::nullopt));
  EXPECT_EQ(client().currentUserId(), "me");
  // A user with another id does not replace the current one: the id stays "me".
  client().setCurrentUserInfo(std::make_shared<ZCUserInfo>("other", std::nullopt, std::nullopt));
  EXPECT_EQ(client().currentUserInfo()->userId, "me");

  client().setDeviceToken("abc123");
  EXPECT_EQ(client().deviceId(), "abc123");
  EXPECT_EQ(tavi::UserDefaults::standard().stringForKey("zcDeviceToken"), "abc123");

  uint64_t threshold = ZCLogger::sharedLogger().consoleLogLevel();
  // Level 0 leaves the console threshold as it was, whereas level 3 below sets it to 4, so the
  // client's level and the logger's threshold are not the same number.
  client().setLogLevel(0);
  EXPECT_EQ(ZCLogger::sharedLogger().consoleLogLevel(), threshold);
  client().setLogLevel(3);
  EXPECT_EQ(ZCLogger::sharedLogger().consoleLogLevel(), 4u);
  client().setLogLevel(2);
  EXPECT_EQ(client().logLevel(), 2u);

  EXPECT_FALSE(client().setServerInfo("", "files"));
  EXPECT_TRUE(client().setServerInfo("navi.example", "files.example"));
  // The navigation address gets both a scheme and the /navi.xml path, while the file server gets
  // only the scheme.
  EXPECT_EQ(client().naviServer(), "http://navi.example/navi.xml");
  EXPECT_EQ(client().fileServer(), "http://files.example");
}

TEST_F(ZCIMClientStateTest, ContentQueries) {
  auto text = ZCTextMessage::messageWithContent("a");
  EXPECT_EQ(ZCIMClient::persistentFlagOfMessageContent(text), 3u);
  EXPECT_EQ(ZCIMClient::transferTypeOfMessageContent(text), 3);
  EXPECT_EQ(ZCIMClient::transferTypeOfMessageContent(std::make_shared<ZCStatusMessage>()), 1);
  // Null content is accepted and yields the same transfer type as a text message.
  EXPECT_EQ(ZCIMClient::transferTypeOfMessageContent(nullptr), 3);
  EXPECT_EQ(ZCIMClient::payloadOfMessageContent(text), R"({"content":"a"})");
  EXPECT_EQ(ZCIMClient::payloadOfMessageContent(std::make_shared<ZCMessageContent>()), "");
}

namespace {
// Deliveries may come from another thread than the test's, so onReceived and count() share a lock.
// The times come from the same clock the tests move by hand.
class Collector : public ZCIMClientReceiveMessageDelegate {
 public:
  void onReceived(const std::shared_ptr<ZCMessage>& message, int32_t left, const std::any&) override {
    std::lock_guard<std::mutex> lock(mutex);
    times.push_back(tavi::Clock::current().monotonic());
    lefts.push_back(left);
    messages.push_back(message);
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return times.size();
  }
  std::mutex mutex;
  std::vector<double> times;
  std::vector<int32_t> lefts;
  std::vector<std::shared_ptr<ZCMessage>> messages;
};
}  // namespace

TEST_F(ZCIMClientStateTest, TheMinimumReceiveIntervalPacesDeliveries) {
  auto& config = ZCLocalConfiguration::sharedInstance();
  uint64_t saved = config.minMessageReceiveInterval;
  // The interval is in milliseconds. Even the first message waits for it: none has come at 0.4 s,
  // one at 0.6 s and both at 1.1 s.
  config.minMessageReceiveInterval = 500;
  auto collector = std::make_shared<Collector>();
  client().setReceiveMessageDelegate(collector);
  client().postReceivedMessage(std::make_shared<ZCMessage>());
  client().postReceivedMessage(std::make_shared<ZCMessage>());
  tavi::RunLoop::main().runFor(0.4);
  EXPECT_EQ(collector->count(), 0u);
  tavi::RunLoop::main().runFor(0.2);
  EXPECT_EQ(collector->count(), 1u);
  tavi::RunLoop::main().runFor(0.5);
  ASSERT_EQ(collector->count(), 2u);
  // Clock readings are doubles: the wait's deadline and the two readings each round.
  EXPECT_GE(collector->times[1] - collector->times[0], 0.5 - 1e-6);
  // The configuration is a shared instance, so the old interval is put back for the tests that
  // follow.
  config.minMessageReceiveInterval = saved;

  // Fake messages go straight to the delegate; without one nothing happens.
  client().receiveFakeMessage(std::make_shared<ZCMessage>());
  // No run loop turn lies between the call and this check, so the fake message is neither queued
  // nor paced.
  EXPECT_EQ(collector->count(), 3u);
  client().setReceiveMessageDelegate(nullptr);
  client().receiveFakeMessage(std::make_shared<ZCMessage>());
  EXPECT_EQ(collector->count(), 3u);
}
