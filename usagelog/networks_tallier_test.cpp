/*
 * Drives the shared tallier and server against a peer that keeps the records posted to it, and
 * compares what arrives. The fixture's start begins a session and drains the server, so its two
 * records have been tried before a test acts; tests that count only later records then clear the
 * peer. Application moves are simulated by posting the notification names the tallier observes.
 * The peer is read after a drain, since records may still be waiting when a tallier call returns.
 */
#include "usagelog/networks_tallier.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "usagelog/networks_utils.h"
#include "usagelog/usage_events.h"
#include "usagelog/testing/usagelog_testing.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
using logpeer::LogRecord;

// Both references are to process-wide singletons, so the session id, the switches and the
// observers outlive a test. A test that needs a known session calls start first.
class NetworksTallierTest : public testing::UsageLogTest {
 protected:
  NetworksTallier& tallier = NetworksTallier::sharedInstance();
  NetworksServer& server = NetworksServer::sharedInstance();

  void start(bool isDebug = false) {
    // Batch posting, Wi-Fi-only posting and crash capture are all off, so the test process keeps
    // its own signal handlers and records need not wait for a batch.
    tallier.startWithAppKey(testing::kTestAppKey, "Apple Store", "", isDebug, false, false, false, Json());
    EXPECT_TRUE(server.drain());
  }

  static void post(const char* notification) { NotificationCenter::defaultCenter().post(notification); }

  // Records at the peer, by type and mode, in the order posted.
  std::vector<std::string> summary() const {
    std::vector<std::string> lines;
    for (const LogRecord& record : peer.records()) {
      std::string line = record.at("type");
      // Client records have no mode, so a start reads as "RUNTIME 0" and then "CLIENT".
      if (record.count("mode")) line += " " + record.at("mode");
      lines.push_back(line);
    }
    return lines;
  }

  static bool isSessionId(const std::string& text) {
    return regexMatches("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}", text);
  }
};

TEST_F(NetworksTallierTest, SessionsFollowTheApplicationsMoves) {
  start();
  const std::string first = tallier.sessionId();
  EXPECT_TRUE(isSessionId(first)) << first;
  post("UIApplicationDidEnterBackgroundNotification");
  EXPECT_TRUE(server.drain());
  // Going to the background ends no session: the id changes only on the way back.
  EXPECT_EQ(tallier.sessionId(), first);
  post("UIApplicationWillEnterForegroundNotification");
  EXPECT_TRUE(server.drain());
  const std::string second = tallier.sessionId();
  EXPECT_TRUE(isSessionId(second));
  EXPECT_NE(second, first);

  auto records = peer.records();
  // A wrong count must stop the test here, because indices up to 4 are read below.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(summary(), (std::vector<std::string>{"RUNTIME 0", "CLIENT", "RUNTIME 1", "RUNTIME 0", "CLIENT"}));
  // Records 0 and 1 come from the start and 2 from the move to the background, all under the first
  // id; 3 and 4 come from the return.
  for (int i : {0, 1, 2}) EXPECT_EQ(records[i].at("sessionId"), first);
  for (int i : {3, 4}) EXPECT_EQ(records[i].at("sessionId"), second);
  // The foreground's client record takes the key and the channel the server kept from the start.
  for (const LogRecord& record : records) EXPECT_EQ(record.at("appKey"), testing::kTestAppKey);
  EXPECT_EQ(records[1].at("channel"), "Apple Store");
  EXPECT_EQ(records[4].at("channel"), "Apple Store");
}

// A process in the background may be ended without notice, and one that terminates has no next
// post: both moments write what still waits.
TEST_F(NetworksTallierTest, BackgroundAndTerminationWriteTheWaitingRecords) {
  // With every post answered by 500, records stay waiting and there is something to write at both
  // moments.
  peer.setDefaultAnswer(logpeer::LogAnswer::withStatus(500));
  start();
  // Gives the types in the stored batch, or an empty list when nothing is stored or it is not
  // JSON, which then fails the comparison.
  auto storedTypes = [] {
    std::vector<std::string> types;
    Json batch;
    auto stored = UserDefaults::standard().objectForKey(kNetworksPrepareSendDataKey);
    if (stored && stored->toJson(&batch)) {
      for (const Json& record : arrayValue(batch, "event")) types.push_back(record.value("type", ""));
    }
    return types;
  };
  post("UIApplicationDidEnterBackgroundNotification");
  // Written before the notification returns, the record of the move itself included.
  EXPECT_EQ(storedTypes(), (std::vector<std::string>{"RUNTIME", "CLIENT", "RUNTIME"}));
  EXPECT_TRUE(server.drain());

  // Clearing the store proves that the termination handler writes the batch itself and that the
  // test is not reading the background's copy. The same three types are expected, since
  // termination adds no record of its own.
  UserDefaults::standard().removeObjectForKey(kNetworksPrepareSendDataKey);
  post("UIApplicationWillTerminateNotification");
  EXPECT_EQ(storedTypes(), (std::vector<std::string>{"RUNTIME", "CLIENT", "RUNTIME"}));
}

TEST_F(NetworksTallierTest, ObserversAreNeverRegisteredTwice) {
  start();
  // With the two starts this makes four registrations. If they piled up, the one notification
  // below would give four "RUNTIME 1" records where one is expected.
  tallier.handleAppEvent();
  tallier.handleAppEvent();
  start();  // a second start registers afresh too
  peer.clear();
  post("UIApplicationDidEnterBackgroundNotification");
  EXPECT_TRUE(server.drain());
  EXPECT_EQ(summary(), (std::vector<std::string>{"RUNTIME 1"}));
}

TEST_F(NetworksTallierTest, PagesAndEventsCarryTheServersKeyAndUser) {
  start();
  server.setUserId("1001");
  peer.clear();
  tallier.openPage("LoginViewOpen", Json());
  tallier.closePage("LoginViewClose", Json());
  tallier.sendEvent("login", 200, Json());
  EXPECT_TRUE(server.drain());

  auto records = peer.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].at("type"), "PAGE");
  EXPECT_EQ(records[0].at("pageId"), "LoginViewOpen");
  EXPECT_EQ(records[0].at("mode"), "0");
  EXPECT_EQ(records[1].at("pageId"), "LoginViewClose");
  EXPECT_EQ(records[1].at("mode"), "1");
  EXPECT_EQ(records[2].at("type"), "INCIDENT");
  // The duration goes in as the integer 200 and arrives as text; a null `other` arrives as "{}".
  EXPECT_EQ(records[2].at("duration"), "200");
  EXPECT_EQ(records[2].at("other"), "{}");
  for (const LogRecord& record : records) {
    EXPECT_EQ(record.at("appKey"), testing::kTestAppKey);
    EXPECT_EQ(record.at("userId"), "1001");
    EXPECT_EQ(record.at("sessionId"), tallier.sessionId());
  }
}

TEST_F(NetworksTallierTest, NamedEventsCarryTheirTimeKey) {
  start();
  peer.clear();
  sendUsageEvent(kUsageEventLogin, "1001");
  // An empty user id leaves out the user members: this event carries its time key alone, while the
  // login has three members.
  sendUsageEvent(kUsageEventAsked, "");
  EXPECT_TRUE(server.drain());
  auto records = peer.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].at("eventId"), "login");
  Json login = jsonMember(records[0], "other");
  EXPECT_EQ(login.size(), 3u);
  EXPECT_TRUE(login.contains("logintime"));
  EXPECT_EQ(login["userid"], "1001");
  EXPECT_EQ(login["terminal"], "0");
  Json asked = jsonMember(records[1], "other");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked.contains("trackedtime"));
}

TEST_F(NetworksTallierTest, UserRecords) {
  start();
  peer.clear();
  // The user id given here becomes the server's current one, which is why the second record below
  // arrives with 1001 and not its own 2002.
  tallier.sendUserInfoById("1001", "lin", 30, "m", Json{{"ignored", "no"}});
  NetworksUser user("2002", "wang", 41, "f", Json(), "S");
  tallier.sendUserInfo(user, Json{{"unused", "yes"}});
  EXPECT_TRUE(server.drain());
  auto records = peer.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].at("type"), "USERINFO");
  EXPECT_EQ(records[0].at("userId"), "1001");
  EXPECT_EQ(records[0].at("age"), "30");
  EXPECT_EQ(records[0].at("appKey"), testing::kTestAppKey);
  // The given record takes the server's user id, the one the last user record named; its app key
  // is left as it came, and it travels in the batch of the kept key.
  EXPECT_EQ(records[1].at("userId"), "1001");
  EXPECT_EQ(records[1].at("appKey"), "");
  EXPECT_EQ(peer.posts().back().appKey, testing::kTestAppKey);
  EXPECT_EQ(records[1].at("userName"), "wang");
  // The record's own null `other` is what arrives, so the "unused" member passed beside it was
  // dropped.
  EXPECT_EQ(records[1].at("other"), "{}");
}

TEST_F(NetworksTallierTest, DiagnosticsWhenDebuggingHideTheIds) {
  ScopedLogCapture log;
  start(/*isDebug=*/true);
  // An id this unusual cannot turn up in a log line by chance, so finding it means that it leaked.
  // It is set at the server and also sent inside an event's `other`, which covers both ways into
  // the log.
  server.setUserId("u-5150x");
  tallier.openPage("LoginViewOpen", Json());
  tallier.sendEvent("login", 200, usageEventOther(kUsageEventLogin, "u-5150x", 1'700'000'000.0));
  EXPECT_TRUE(server.drain());
  post("UIApplicationDidEnterBackgroundNotification");
  post("UIApplicationWillEnterForegroundNotification");
  EXPECT_TRUE(server.drain());

  for (const char* line : {"exec init 7", "exec openPage", "exec sendEvent", "exec destory", "App didEnterBackground",
                           "App willEnterForeground", "[SEND LOG DATA]", "====[SEND LOG DATA Successfully. 999]===="}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }
  const std::string deviceId = NetworksUtils::getDeviceUDID();
  // Every captured line is searched, including the ones that show the data being sent.
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(deviceId), std::string::npos) << line;
    EXPECT_EQ(line.find("u-5150x"), std::string::npos) << line;
  }
}

TEST_F(NetworksTallierTest, QuietWithoutDebug) {
  // The tallier's own debug output is written at Info; whatever runs under it may add Debug lines
  // when the run asks for them (TAVI_LOG=debug), which are not the tallier speaking.
  const LogLevel level = logLevel();
  setLogLevel(LogLevel::Info);
  ScopedLogCapture log;
  start();
  tallier.openPage("LoginViewOpen", Json());
  EXPECT_TRUE(server.drain());
  // The level is put back before the expectation, so a failure does not leave later tests at Info.
  // The front() below is evaluated only when the expectation fails, that is, when there is at
  // least one line.
  setLogLevel(level);
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(NetworksTallierTest, ShortStartsUseBatchMode) {
  tallier.start(testing::kTestAppKey, Json());
  EXPECT_TRUE(server.drain());
  EXPECT_TRUE(NetworksTallierConfig::sharedInstance().isSendBatch());
  // The runtime record asks for a post at once.
  ASSERT_FALSE(summary().empty());
  EXPECT_EQ(summary().front(), "RUNTIME 0");
  // Checks the single setter and also leaves the shared config without batch posting for what runs
  // next.
  tallier.isSendBatch(false);
  EXPECT_FALSE(NetworksTallierConfig::sharedInstance().isSendBatch());
}

}  // namespace
}  // namespace tavi
