/*
 * Drives a server through its public calls and checks its effects in three places: the posts that
 * reach the loopback peer, the records still waiting in memory, and the batch stored in the
 * defaults. Hand-over returns before the network is touched, so nearly every check follows
 * drain(), which waits until the sender has finished its posts and writes. The peer's answers, the
 * switches, the endpoint, the clock and the network status are set first and decide whether a
 * record travels, waits, is stored or is dropped. Switches are set before the server is made
 * wherever its starting mode matters, because the constructor reads the batch switch.
 */
#include "usagelog/networks_server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "platform/foundation/clock.h"
#include "platform/foundation/exit_testing.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/loopback_testing.h"
#include "platform/net/reachability.h"
#include "usagelog/networks_connection.h"
#include "usagelog/testing/usagelog_testing.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
using logpeer::LogAnswer;
using logpeer::LogPost;

// The helpers reduce posted, waiting and stored records to plain lists of ids, so one comparison
// checks content, order and duplicates together.
class NetworksServerTest : public testing::UsageLogTest {
 protected:
  // The app key is left empty on purpose: the server fills in its own, so what a test passes to
  // checkAppKey is what appears in the posted record.
  static NetworksEvent event(const std::string& id) { return NetworksEvent("", id, 1, Json(), "S"); }

  // The event ids of a post's records, in order.
  static std::vector<std::string> ids(const LogPost& post) {
    std::vector<std::string> result;
    // A runtime record carries no "eventId", so its "type" stands in for it and a mixed post can
    // still be compared as one list, such as s1, s2, RUNTIME. A record with neither key makes at()
    // throw, which fails the test.
    for (const auto& record : post.records) result.push_back(record.count("eventId") ? record.at("eventId") : record.at("type"));
    return result;
  }

  static std::vector<std::string> waitingIds(const NetworksServer& server) {
    std::vector<std::string> result;
    // A record without an id yields "" instead of being skipped, so positions and length still
    // match the batch.
    for (const Json& record : server.waitingRecords()) result.push_back(record.value("eventId", ""));
    return result;
  }

  // The event ids of the stored batch ("prepareSendData"), in order.
  static std::vector<std::string> storedIds() {
    std::vector<std::string> result;
    const std::optional<PlistValue> stored = UserDefaults::standard().objectForKey(kNetworksPrepareSendDataKey);
    Json batch;
    // An absent or unconvertible batch gives an empty list. Tests that must tell "nothing stored"
    // from "stored but empty" ask objectForKey themselves.
    if (!stored || !stored->toJson(&batch)) return result;
    for (const Json& record : arrayValue(batch, "event")) result.push_back(record.value("eventId", ""));
    return result;
  }

  using Ids = std::vector<std::string>;
};

TEST_F(NetworksServerTest, PostIsAFormOfTheFourPairsWithEveryValueEncoded) {
  NetworksServer server;
  server.checkAppKey("K&=%+ key");
  server.sendEvent(event("a&b=c%d+e f"));
  // Without this wait the peer might not have received the post yet, since sendEvent only appends
  // and wakes the sender.
  EXPECT_TRUE(server.drain());

  auto posts = peer.posts();
  ASSERT_EQ(posts.size(), 1u);
  const LogPost& post = posts[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.path, "/logstorage/log/handleWithValid.cvn");
  EXPECT_EQ(post.contentType, "application/x-www-form-urlencoded");
  ASSERT_TRUE(post.readable) << post.problem;
  // Four pairs, in the batch's order, and the trailing ampersand.
  ASSERT_EQ(post.fields.size(), 4u);
  EXPECT_EQ(post.fields[0].first, "appKey");
  EXPECT_EQ(post.fields[1].first, "secretCode");
  EXPECT_EQ(post.fields[2].first, "platform");
  EXPECT_EQ(post.fields[3].first, "event");
  // rfind with position 0 can match only at the start, so this is a prefix test. In the key, &
  // becomes %26, = becomes %3D, % becomes %25, + becomes %2B and the space becomes +. Left raw,
  // the & would end the pair early.
  EXPECT_EQ(post.body.rfind("appKey=K%26%3D%25%2B+key&secretCode=com.tavi.client&platform=IOS&event=", 0), 0u)
      << post.body.substr(0, 80);
  EXPECT_EQ(post.body.back(), '&');
  // The record list is JSON that is form-encoded as a whole, so the same escapes must show up
  // inside the event value too.
  EXPECT_NE(post.body.find("a%26b%3Dc%25d%2Be+f"), std::string::npos);
  EXPECT_EQ(post.appKey, "K&=%+ key");
  EXPECT_EQ(post.secretCode, "com.tavi.client");
  EXPECT_EQ(post.platform, "IOS");
  ASSERT_EQ(post.records.size(), 1u);
  EXPECT_EQ(post.records[0].at("eventId"), "a&b=c%d+e f");
  EXPECT_EQ(post.records[0].at("appKey"), "K&=%+ key");
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(server.waitingRecordCount(), 0u);
}

TEST_F(NetworksServerTest, ImmediateModeCarriesFailedRecordsUntilAPostSucceeds) {
  NetworksServer server;
  server.checkAppKey("K");
  peer.setDefaultAnswer(LogAnswer::withStatus(500));
  for (const char* id : {"e1", "e2", "e3"}) {
    server.sendEvent(event(id));
    // Draining after each hand-over gives every record a post of its own. Without it, records
    // arriving during a post would travel together and the exact lists below would depend on
    // timing.
    EXPECT_TRUE(server.drain());
  }
  peer.setDefaultAnswer(LogAnswer::withStatus(200));
  server.sendEvent(event("e4"));
  EXPECT_TRUE(server.drain());

  auto posts = peer.posts();
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(ids(posts[0]), (Ids{"e1"}));
  EXPECT_EQ(ids(posts[1]), (Ids{"e1", "e2"}));
  EXPECT_EQ(ids(posts[2]), (Ids{"e1", "e2", "e3"}));
  EXPECT_EQ(ids(posts[3]), (Ids{"e1", "e2", "e3", "e4"}));
  EXPECT_EQ(server.waitingRecordCount(), 0u);
}

TEST_F(NetworksServerTest, OnlyStatus200Succeeds) {
  struct Case {
    const char* name;
    LogAnswer answer;
  } cases[] = {
      {"201", LogAnswer::withStatus(201)}, {"204", LogAnswer::withStatus(204)}, {"302", LogAnswer::withStatus(302)},
      {"404", LogAnswer::withStatus(404)}, {"dropped", LogAnswer::dropped()},
  };
  NetworksServer server;
  server.checkAppKey("K");
  for (const Case& c : cases) {
    // This answer serves one post only. The record named after the case fails and stays (count 1);
    // the post for "after" gets the default answer and carries both, so the count is back to 0
    // before the next case begins.
    peer.answerNext(c.answer);
    server.sendEvent(event(c.name));
    EXPECT_TRUE(server.drain());
    EXPECT_EQ(server.waitingRecordCount(), 1u) << c.name;
    server.sendEvent(event("after"));
    EXPECT_TRUE(server.drain());
    EXPECT_EQ(server.waitingRecordCount(), 0u) << c.name;
  }
}

TEST_F(NetworksServerTest, AnEndpointOutsideTheConfiguredHttpsBaseKeepsTheRecords) {
  NetworksServer server;
  server.checkAppKey("K");
  const std::string plain = "http://127.0.0.1:" + std::to_string(peer.port()) + "/";
  for (const std::string& base : {plain, std::string(), std::string("https://127.0.0.1:1/logstorage")}) {
    useEndpoint(base);
    // A fresh capture per base keeps the line logged for an earlier base from satisfying this
    // one's check.
    ScopedLogCapture log;
    server.sendEvent(event("kept"));
    EXPECT_TRUE(server.drain());
    EXPECT_TRUE(log.contains("[Networks Tallier]serverUrl is invalid.serverUrl:")) << base;
  }
  EXPECT_EQ(peer.postCount(), 0u);
  // One record per refused base is left, which also gives the direct call below a list that is not
  // empty, so its refusal is not due to missing records.
  EXPECT_EQ(server.waitingRecordCount(), 3u);
  // The connection itself refuses a URL that is not under the base.
  EXPECT_FALSE(NetworksConnection().sendSyncRequestToServer(plain + "logstorage/log/handleWithValid.cvn",
                                                            server.waitingRecords()));

  useEndpoint(peer.baseUrl());
  server.sendEvent(event("sent"));
  EXPECT_TRUE(server.drain());
  ASSERT_EQ(peer.postCount(), 1u);
  EXPECT_EQ(ids(peer.posts()[0]), (Ids{"kept", "kept", "kept", "sent"}));
}

TEST_F(NetworksServerTest, BatchModePostsOnTheEleventhRecordOrAnImmediateOne) {
  setSwitches(false, true, false);
  NetworksServer server;
  server.checkAppKey("K");
  // Ten records are not "more than 10", so nothing is posted yet; the eleventh tips the rule and
  // all eleven travel together.
  for (int i = 1; i <= 10; ++i) server.sendEvent(event("e" + std::to_string(i)));
  EXPECT_TRUE(server.drain());
  EXPECT_EQ(peer.postCount(), 0u);
  server.sendEvent(event("e11"));
  EXPECT_TRUE(server.drain());
  ASSERT_EQ(peer.postCount(), 1u);
  EXPECT_EQ(peer.posts()[0].records.size(), 11u);

  server.sendEvent(event("kept"));
  // Only two records wait here, far from the size limit, so it is the runtime record's own "Y"
  // that starts this post, and it takes the earlier event along.
  server.sendAppRuntimeInfo(NetworksAppRuntimeInfo("", "", "", "0", Json(), "S"));
  EXPECT_TRUE(server.drain());
  ASSERT_EQ(peer.postCount(), 2u);
  auto last = peer.posts()[1];
  ASSERT_EQ(last.records.size(), 2u);
  EXPECT_EQ(last.records[1].at("type"), "RUNTIME");
}

TEST_F(NetworksServerTest, WifiOnlyBatchModeWaitsForWifi) {
  setSwitches(false, true, true);
  NetworksServer server;
  server.checkAppKey("K");
  {
    ScopedNetworkStatus mobile(NetworkStatus::ReachableViaWWAN);
    server.sendAppRuntimeInfo(NetworksAppRuntimeInfo("", "", "", "0", Json(), "S"));
    // Twelve records now wait, one of them marked "Y", so two posting rules hold at once. The
    // absence of a post shows that the Wi-Fi condition applies on top of them.
    for (int i = 0; i < 11; ++i) server.sendEvent(event("e"));
    EXPECT_TRUE(server.drain());
    EXPECT_EQ(peer.postCount(), 0u);
  }
  ScopedNetworkStatus wifi(NetworkStatus::ReachableViaWiFi);
  // A change of network starts nothing by itself, so a further hand-over is needed. The post then
  // holds 1 runtime record, 11 events and this one, 13 in all.
  server.sendEvent(event("on wifi"));
  EXPECT_TRUE(server.drain());
  ASSERT_EQ(peer.postCount(), 1u);
  EXPECT_EQ(peer.posts()[0].records.size(), 13u);
}

TEST_F(NetworksServerTest, TimeRuleCountsSecondsSinceTheLastPost) {
  ScopedManualClock clock;
  setSwitches(false, true, false);
  NetworksServer server;
  server.checkAppKey("K");
  EXPECT_EQ(server.latestSendTime(), clock.clock().now());
  server.sendEvent(event("e1"));
  // Lands exactly on the limit. The rule asks for more than 180000 seconds, so e2 still waits; one
  // second later, at 180001, e3 is due and takes e1 and e2 with it.
  clock.clock().advance(NetworksServer::kSendTimeDistance);
  EXPECT_FALSE(server.isSendNowByTimeDistance());
  server.sendEvent(event("e2"));
  EXPECT_TRUE(server.drain());
  EXPECT_EQ(peer.postCount(), 0u);
  clock.clock().advance(1);
  EXPECT_TRUE(server.isSendNowByTimeDistance());
  server.sendEvent(event("e3"));
  EXPECT_TRUE(server.drain());
  ASSERT_EQ(peer.postCount(), 1u);
  EXPECT_EQ(ids(peer.posts()[0]), (Ids{"e1", "e2", "e3"}));
  // The manual clock has not moved since e3 was handed over, so equality shows that the post
  // renewed the time.
  EXPECT_EQ(server.latestSendTime(), clock.clock().now());
}

TEST_F(NetworksServerTest, BatchModeTurnedOnAfterAnImmediateStartIsDueByTime) {
  ScopedManualClock clock;
  NetworksServer server;  // made in immediate mode: no post yet, so the last post counts as 1970
  server.checkAppKey("K");
  EXPECT_EQ(server.latestSendTime(), 0);
  // Switched after construction, so the server is in batch mode with a last post time of 0. That
  // makes e1 due by time alone; its post sets the time to now, and e2 has to wait.
  setSwitches(false, true, false);
  server.sendEvent(event("e1"));
  EXPECT_TRUE(server.drain());
  EXPECT_EQ(peer.postCount(), 1u);
  server.sendEvent(event("e2"));
  EXPECT_TRUE(server.drain());
  EXPECT_EQ(peer.postCount(), 1u);
}

TEST_F(NetworksServerTest, StoredRecordsGoBeforeTheWaitingOnes) {
  setSwitches(false, true, false);
  {
    NetworksServer earlier;
    earlier.checkAppKey("K");
    earlier.sendEvent(event("s1"));
    earlier.sendEvent(event("s2"));
    earlier.saveDataToLocal();
  }
  ASSERT_TRUE(UserDefaults::standard().objectForKey(kNetworksPrepareSendDataKey).has_value());
  NetworksServer server;
  // Using checkAppKey here would load the stored batch at once. Setting only the key lets w1 and
  // w2 be handed over before the explicit load, which is the order under test.
  server.setAppKey("K");
  server.sendEvent(event("w1"));
  server.sendEvent(event("w2"));
  server.loadDataFromLocal();
  EXPECT_EQ(waitingIds(server), (Ids{"s1", "s2", "w1", "w2"}));
  EXPECT_TRUE(server.drain());
  EXPECT_EQ(storedIds(), (Ids{"s1", "s2", "w1", "w2"})) << "the stored batch is the waiting records";

  server.sendAppRuntimeInfo(NetworksAppRuntimeInfo("", "", "", "0", Json(), "S"));
  EXPECT_TRUE(server.drain());
  ASSERT_EQ(peer.postCount(), 1u);
  EXPECT_EQ(ids(peer.posts()[0]), (Ids{"s1", "s2", "w1", "w2", "RUNTIME"}));
  // With nothing left waiting, the stored entry is removed rather than kept as an empty batch, so
  // a later run has nothing to post again.
  EXPECT_FALSE(UserDefaults::standard().objectForKey(kNetworksPrepareSendDataKey).has_value());
}

// Going to the background writes the waiting records; coming back must not load them a second
// time beside themselves, nor bring back records posted in between.
TEST_F(NetworksServerTest, BackgroundAndForegroundPostEachWaitingRecordOnce) {
  NetworksServer server;
  server.checkAppKey("K");
  peer.setDefaultAnswer(LogAnswer::withStatus(500));
  for (const char* id : {"e1", "e2", "e3", "e4", "e5"}) server.sendEvent(event(id));
  EXPECT_TRUE(server.drain());
  // Only the total is checked: how the five quick hand-overs were grouped into failed posts
  // depends on timing.
  ASSERT_EQ(server.waitingRecordCount(), 5u);

  server.saveDataToLocal();  // background
  server.loadDataFromLocal();  // foreground
  EXPECT_EQ(server.waitingRecordCount(), 5u);
  peer.setDefaultAnswer(LogAnswer::withStatus(200));
  // Forgets the failed posts, so the single post counted below is the one that e6 started.
  peer.clear();
  server.sendEvent(event("e6"));
  EXPECT_TRUE(server.drain());
  ASSERT_EQ(peer.postCount(), 1u);
  EXPECT_EQ(ids(peer.posts()[0]), (Ids{"e1", "e2", "e3", "e4", "e5", "e6"}));

  // Posted after a save: a later foreground brings none of them back.
  server.sendEvent(event("e7"));
  server.saveDataToLocal();
  EXPECT_TRUE(server.drain());
  server.loadDataFromLocal();
  server.sendEvent(event("e8"));
  EXPECT_TRUE(server.drain());
  // Flattened over all posts since the clear, because the grouping does not matter here. An id
  // that appeared twice, or e7 returning from its saved copy, would break the equality.
  std::vector<std::string> all;
  for (const LogPost& post : peer.posts()) {
    for (const std::string& id : ids(post)) all.push_back(id);
  }
  EXPECT_EQ(all, (Ids{"e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8"}));
}

// A process ended without notice (a kill, a crash) leaves what was written as the records waited:
// the next run posts them, once.
TEST_F(NetworksServerTest, RecordsWaitingAfterFailedPostsOutliveTheProcess) {
  struct Case {
    const char* name;
    bool sendBatch;  // batch mode: records wait without a post until the batch is due
    bool failPosts;
  } cases[] = {{"failed posts", false, true}, {"batch not yet due", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one set of defaults, so each has to start without the other's stored batch.
    UserDefaults::standard().removeObjectForKey(kNetworksPrepareSendDataKey);
    setSwitches(false, c.sendBatch, false);
    peer.setDefaultAnswer(LogAnswer::withStatus(c.failPosts ? 500 : 200));
    peer.clear();
    auto killed = std::make_unique<NetworksServer>();
    killed->checkAppKey("K");
    killed->sendEvent(event("e1"));
    killed->sendEvent(event("e2"));
    EXPECT_TRUE(killed->drain());
    // What a kill at this point would leave behind; the server's own end is not waited for.
    const std::optional<PlistValue> left = UserDefaults::standard().objectForKey(kNetworksPrepareSendDataKey);
    EXPECT_EQ(storedIds(), (Ids{"e1", "e2"}));
    // Destroying the server may still change the stored batch. That is why its value was copied
    // beforehand and is put back afterwards: the next server then finds the state of the moment of
    // the kill.
    killed.reset();
    ASSERT_TRUE(left.has_value());
    ASSERT_TRUE(UserDefaults::standard().setObject(*left, kNetworksPrepareSendDataKey));

    // Immediate mode makes e3 start a post at once, and the stored e1 and e2 must go ahead of it.
    setSwitches(false, false, false);
    peer.setDefaultAnswer(LogAnswer::withStatus(200));
    peer.clear();
    NetworksServer next;
    next.checkAppKey("K");
    next.sendEvent(event("e3"));
    EXPECT_TRUE(next.drain());
    ASSERT_EQ(peer.postCount(), 1u);
    EXPECT_EQ(ids(peer.posts()[0]), (Ids{"e1", "e2", "e3"}));
    EXPECT_FALSE(UserDefaults::standard().objectForKey(kNetworksPrepareSendDataKey).has_value());
  }
}

TEST_F(NetworksServerTest, WaitingRecordsAreBoundedOldestFirst) {
  // Wi-Fi-only batch mode without a network keeps every record from being posted, so records can
  // leave the batch only by being pushed out.
  setSwitches(false, true, true);
  ScopedNetworkStatus noWifi(NetworkStatus::NotReachable);
  NetworksServer server;
  server.checkAppKey("K");
  ScopedLogCapture log;
  // Hands over 5003 records with ids 0 to 5002. The limit of 5000 pushes out 0, 1 and 2, which
  // leaves "3" as the oldest.
  for (size_t i = 0; i < NetworksServer::kMaxWaitingRecords + 3; ++i) server.sendEvent(event(std::to_string(i)));
  EXPECT_EQ(server.waitingRecordCount(), NetworksServer::kMaxWaitingRecords);
  EXPECT_EQ(waitingIds(server).front(), "3");
  EXPECT_TRUE(log.contains("waiting usage records dropped"));
}

TEST_F(NetworksServerTest, RecordsWithoutAnAppKeyAreDroppedWithOneDiagnostic) {
  NetworksServer server;
  ScopedLogCapture log;
  server.sendEvent(event("e1"));
  server.sendEvent(event("e2"));
  EXPECT_TRUE(server.drain());
  EXPECT_EQ(server.waitingRecordCount(), 0u);
  EXPECT_EQ(peer.postCount(), 0u);
  // Two records were dropped but one line was logged, since the message is not repeated until a
  // keyed record arrives.
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.contains("no app key"));

  server.checkAppKey("K");
  server.sendEvent(event("e3"));
  EXPECT_TRUE(server.drain());
  ASSERT_EQ(peer.postCount(), 1u);
  EXPECT_EQ(ids(peer.posts()[0]), (Ids{"e3"}));
}

TEST_F(NetworksServerTest, HandOverNeverWaitsForAPostInFlight) {
  NetworksServer server;
  server.checkAppKey("K");
  peer.answerNext(LogAnswer::silent());
  server.sendEvent(event("e1"));
  // Makes sure e1 is already travelling alone. Were e2 handed over earlier, it could join the
  // first post and the lists below would differ.
  ASSERT_TRUE(peer.waitForPosts(1, 30));
  // The first post hangs at the peer; these return at once and wait in order.
  server.sendEvent(event("e2"));
  server.sendEvent(event("e3"));
  // e1 is still listed although its post is out: a record leaves the batch only after status 200.
  EXPECT_EQ(waitingIds(server), (Ids{"e1", "e2", "e3"}));
  peer.releaseSilent();
  EXPECT_TRUE(server.drain());
  auto posts = peer.posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(ids(posts[0]), (Ids{"e1"}));
  // Two hand-overs during one post lead to a single following post with both records, and e1 is
  // not sent again.
  EXPECT_EQ(ids(posts[1]), (Ids{"e2", "e3"}));
  EXPECT_EQ(server.waitingRecordCount(), 0u);
}

// The sender lives for the process, longer than a test's bundle: it posts to the address read when
// the records were handed over and never reads the bundle itself.
TEST_F(NetworksServerTest, APostGoesWhereTheHandOverFoundTheEndpointEvenAfterThatBundleWent) {
  NetworksServer server;
  server.checkAppKey("K");
  peer.answerNext(LogAnswer::silent());
  server.sendEvent(event("e1"));
  ASSERT_TRUE(peer.waitForPosts(1, 30));
  server.sendEvent(event("e2"));  // its post waits for the first one
  // Must come after e2's hand-over, which is when the address is read. Cleared earlier, e2 would
  // find an invalid endpoint and stay waiting.
  useEndpoint("");  // the bundle naming the peer is gone
  peer.releaseSilent();
  EXPECT_TRUE(server.drain());
  auto posts = peer.posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(ids(posts[1]), (Ids{"e2"}));
  EXPECT_EQ(server.waitingRecordCount(), 0u);
}

TEST_F(NetworksServerTest, RecordsFromManyThreadsArriveOnceEach) {
  NetworksServer server;
  server.checkAppKey("K");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&server, t] {
      // Thread number and index make each id unique, for example "2-17", so a duplicate can come
      // only from the server.
      for (int i = 0; i < 50; ++i) server.sendEvent(event(std::to_string(t) + "-" + std::to_string(i)));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(server.drain());
  std::set<std::string> seen;
  size_t count = 0;
  for (const LogPost& post : peer.posts()) {
    EXPECT_FALSE(post.records.empty());
    for (const auto& record : post.records) {
      seen.insert(record.at("eventId"));
      ++count;
    }
  }
  // Both numbers are needed: 200 records sent with 200 distinct ids means each of the 4 x 50
  // arrived exactly once. A lost record lowers the set, a repeated one raises the count. Order
  // between threads is left open.
  EXPECT_EQ(count, 200u);
  EXPECT_EQ(seen.size(), 200u);
}

// The process ends with a post under way: the post fails, the sender ends before the exit-time
// destructors (libxml2 frees its locks then, which the stored batch's writes take), and the record
// is kept for the next run. Run in a process of its own.
TEST_F(NetworksServerTest, AtExitThePostUnderWayFailsAndTheSenderEndsKeepingItsRecords) {
  // In this style the child process runs the test binary anew instead of continuing from a bare
  // fork, so it does not inherit a half-copied threaded state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits only after accept returns, that is, once the sender has connected and its post
  // is under way. A failed accept ends with code 3, which cannot be mistaken for the expected 0.
  EXPECT_EXIT(
      {
        exit_testing::expectNoThreadLeftAtExit([home = home.path()] {
          // Read before the home is removed, and kept in a variable so that the removal on the
          // next line runs whatever the result is.
          const bool kept = storedIds() == Ids{"e1"};
          return removeItem(home) && kept;  // the home outlives the test in this process
        });
        // A service that takes the connection and never answers.
        uint16_t port = 0;
        const int listener = listenOnLoopback(4, &port);
        useEndpoint("https://127.0.0.1:" + std::to_string(port) + "/");
        auto* server = new NetworksServer();  // lives for the process, as the shared one does
        server->checkAppKey("K");
        server->sendEvent(event("e1"));
        if (::accept(listener, nullptr, nullptr) < 0) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavi
