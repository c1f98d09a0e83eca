/*
 * Checks the navigation answer's parsing, the cache's validity rules and the request's outcomes,
 * the last against a local peer that plays the server. Parsing tests call the decoder on literal
 * texts, while cache tests and request tests share the one process-wide manager, so their fixture
 * clears its cache first. A request's callbacks run on the navigation thread and fill an answer
 * object that the test waits for through the main run loop. Tests that replace the clock after
 * sending requests wait for none to be in flight before they end.
 */
#include "chat/client/zc_navi.h"

#include <gtest/gtest.h>

#include <atomic>

#include "peers/chat/navi_peer.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/exit_testing.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

namespace {

// Monitor, openMp, historyMsg and maxParticipant carry values that lead away from the struct's
// defaults, so an element left unread shows up as a failed expectation.
const char kGood[] =
    "<?xml version=\"1.0\"?><navi><code>200</code><server>10.0.0.1:8080</server>"
    "<uploadServer>up.example</uploadServer><monitor>2</monitor><openMp>0</openMp><historyMsg>true</historyMsg>"
    "<location>{\"configure\":1,\"maxParticipant\":5,\"conversationTypes\":[1,2]}</location></navi>";

// Filled on the navigation thread and read on the test's thread. Only `done` is atomic: the
// callbacks set it last, so whoever has seen it true also sees the plain fields written before it.
struct Answer {
  std::atomic<bool> done{false};
  bool ok = false;
  bool changed = false;
  int64_t code = 0;
  std::string text;
};

// Sends one request and waits for its outcome. It returns void because gtest's fatal assertions
// need that; a failed wait ends only this helper, not the calling test. `answer` is captured by
// reference and so has to outlive the callback.
void request(const std::string& url, const std::string& token, Answer& answer) {
  ZCNaviThread::requestNavi(
      url, "key", token, "2.7.2", 10,
      [&answer](bool changed) {
        answer.ok = true;
        answer.changed = changed;
        answer.done = true;
      },
      [&answer](int64_t code, const std::string& text) {
        answer.code = code;
        answer.text = text;
        answer.done = true;
      });
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return answer.done.load(); }, 10));
}

// The temporary home is a member, so it is in place before SetUp clears the defaults. Clearing
// leaves the answer held in memory, so a test cannot count on getNaviData() being null at its
// start.
class NaviTest : public ::testing::Test {
 protected:
  tavi::ScopedTemporaryHome home_;
  void SetUp() override { ZCNaviDataManager::sharedInstance().clearNaviData(); }
};

}  // namespace

TEST(ZCNaviDataInfoTest, ReadsTheAnswer) {
  auto info = ZCNaviDataInfo::decodeWithXmlString(kGood);
  EXPECT_TRUE(info->isSuccess);
  EXPECT_EQ(info->responseCode, 200);
  EXPECT_EQ(info->server, "10.0.0.1:8080");
  EXPECT_EQ(info->uploadServer, "up.example");
  EXPECT_TRUE(info->uploadErrorLog);
  EXPECT_TRUE(info->uploadAllLog);
  EXPECT_FALSE(info->isPublicServiceEnabled);
  EXPECT_TRUE(info->isHistoryMessageStoreEnabled);
  EXPECT_EQ(info->locationMaxParticipant, 5);
  EXPECT_EQ(info->locationSupportConversationTypes, (std::vector<int64_t>{1, 2}));
  EXPECT_FALSE(info->voipServer);

  auto error = ZCNaviDataInfo::decodeWithXmlString("<error><code>401</code></error>");
  EXPECT_FALSE(error->isSuccess);
  EXPECT_EQ(error->responseCode, 401);
  // A server alone is not enough: without a code the answer is no success.
  EXPECT_FALSE(ZCNaviDataInfo::decodeWithXmlString("<navi><server>a:1</server></navi>")->isSuccess);
}

TEST(ZCNaviDataInfoTest, MonitorValues) {
  struct Case {
    const char* monitor;
    bool error, all;
  } cases[] = {{"0", false, false}, {"1", true, false}, {"2", true, true}};
  for (const auto& c : cases) {
    auto info = ZCNaviDataInfo::decodeWithXmlString(std::string("<navi><monitor>") + c.monitor + "</monitor></navi>");
    EXPECT_EQ(info->uploadErrorLog, c.error) << c.monitor;
    EXPECT_EQ(info->uploadAllLog, c.all) << c.monitor;
  }
  ZCNaviDataInfo info;
  info.uploadErrorLog = info.uploadAllLog = true;
  auto three = ZCNaviDataInfo::decodeWithXmlString("<navi><monitor>3</monitor></navi>");
  EXPECT_FALSE(three->uploadErrorLog);  // a new object keeps its defaults for 3
}

// The unclosed `<broken>` makes both texts unreadable as XML, which forces the scan. The scan
// finds the numeric address, but the second text, with a host name and no monitor element, yields
// neither a server nor success although its code is 200.
TEST(ZCNaviDataInfoTest, MalformedAnswersAreScanned) {
  auto scanned = ZCNaviDataInfo::decodeWithXmlString(
      "<navi> <code>200</code> <server>10.1.2.3:443</server><uploadServer>u</uploadServer><monitor>1</monitor>"
      "<broken>");
  EXPECT_TRUE(scanned->isSuccess);
  EXPECT_EQ(scanned->server, "10.1.2.3:443");
  EXPECT_TRUE(scanned->uploadErrorLog);
  auto hostName = ZCNaviDataInfo::decodeWithXmlString(
      "<navi><code>200</code><server>chat.example:443</server><uploadServer>u</uploadServer><broken>");
  EXPECT_FALSE(hostName->server);
  EXPECT_FALSE(hostName->isSuccess);
}

TEST_F(NaviTest, CacheValidityAndLookups) {
  tavi::ScopedManualClock clock;
  auto& manager = ZCNaviDataManager::sharedInstance();
  EXPECT_TRUE(manager.needRequestNavi("key", "tok"));
  auto info = ZCNaviDataInfo::decodeWithXmlString(kGood);
  // The first save reports a change because the fixture emptied the cache; the second brings the
  // same server and reports none.
  EXPECT_TRUE(manager.saveNavi(kGood, info, "key", "tok"));
  EXPECT_FALSE(manager.saveNavi(kGood, info, "key", "tok"));
  EXPECT_EQ(manager.getNaviServerInfo("cmp"), (std::vector<std::string>{"10.0.0.1", "8080"}));
  EXPECT_FALSE(manager.getNaviServerInfo("voip"));
  EXPECT_FALSE(manager.needRequestNavi("key", "tok"));
  EXPECT_TRUE(manager.needRequestNavi("key", "other"));
  // The manual clock makes the limit exact: at 7200 s the answer still counts, at 7201 s it has
  // expired.
  clock.clock().advance(7200);
  EXPECT_FALSE(manager.needRequestNavi("key", "tok"));
  clock.clock().advance(1);
  EXPECT_TRUE(manager.needRequestNavi("key", "tok"));

  // Saving again renews the stamp, so the expiry seen next comes from setNaviDataOverTime() and
  // not from the 7201 s already passed.
  manager.saveNavi(kGood, info, "key", "tok");
  manager.setNaviDataOverTime();
  EXPECT_TRUE(manager.needRequestNavi("key", "tok"));
  // The lookup by name reads the cleared cache, whereas getNaviData() still returns the answer
  // kept in memory.
  manager.clearNaviData();
  EXPECT_FALSE(manager.isServerAvailable("cmp"));
  EXPECT_TRUE(manager.getNaviData());
}

// Writes the cache entries directly, bypassing saveNavi, to get a stamp moved by the local offset
// from UTC. At UTC+5:30, for example, tm_gmtoff is 19800 and the stamp lies 19800 s back, beyond
// the 7200 s limit if taken plainly, yet the answer must count as fresh. Where the offset is 0
// this checks just an ordinary stamp.
TEST_F(NaviTest, StampsSavedShiftedByTheTimeZoneAreStillRead) {
  tavi::ScopedManualClock clock;
  auto& defaults = tavi::UserDefaults::standard();
  time_t now = static_cast<time_t>(clock.clock().now());
  tm local{};
  localtime_r(&now, &local);
  EXPECT_TRUE(defaults.setObject(std::string(kGood), "ZC_NAVIDATAINFO_XML"));
  EXPECT_TRUE(defaults.setObject(std::string("key"), "ZC_NAVIDATAINFO_KEY"));
  EXPECT_TRUE(defaults.setObject(std::string("tok"), "ZC_NAVIDATAINFO_TOKEN"));
  defaults.setInteger(static_cast<int64_t>(now) - local.tm_gmtoff, "ZC_NAVIDATAINFO_TIMESTAMP");
  EXPECT_FALSE(ZCNaviDataManager::sharedInstance().needRequestNavi("key", "tok"));
}

TEST_F(NaviTest, RequestsAgainstThePeer) {
  chatpeer::NaviPeer peer;
  peer.setRecording(true);
  ASSERT_TRUE(peer.isRunning());
  peer.setChatServer("127.0.0.1:7001");
  Answer ok;
  request(peer.naviUrl(), "a+b/c=", ok);
  EXPECT_TRUE(ok.ok);
  EXPECT_TRUE(ok.changed);
  auto sent = peer.naviRequests().at(0);
  // The token is percent-encoded in the body, since a bare `+` in form data would be read as a
  // space; the cache keeps it unencoded.
  EXPECT_EQ(sent.body, "token=a%2Bb%2Fc%3D&v=2.7.2");
  EXPECT_EQ(sent.header("User-Agent"), "ZephCloud");
  EXPECT_EQ(sent.header("appId"), "key");
  EXPECT_EQ(ZCNaviDataManager::sharedInstance().getNaviToken(), "a+b/c=");
  Answer same;
  request(peer.naviUrl(), "a+b/c=", same);
  EXPECT_TRUE(same.ok);
  EXPECT_FALSE(same.changed);

  // A server without a port and an answer without any server both give 30008 but differ in text.
  // The refusal rows pair each status with the other one's code in the body, and both orders give
  // 31004.
  struct Case {
    int status;
    std::string body;
    int64_t code;
    std::string text;
  } cases[] = {
      {200, "<navi><code>200</code><server>127.0.0.1</server><uploadServer>u</uploadServer></navi>", 30008,
       "no server info found"},
      {200, "<navi><code>200</code></navi>", 30008, "navi data error"},
      {200, "garbage", 30008, "navi data error"},
      {401, "<error><code>403</code></error>", 31004, ""},
      {403, "<error><code>401</code></error>", 31004, ""},
      {404, "", 30007, ""},
      {500, "", 30007, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    peer.answerRaw(c.status, c.body);
    Answer answer;
    request(peer.naviUrl(), "a+b/c=", answer);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.code, c.code);
    EXPECT_EQ(answer.text, c.text);
  }
  // Failures leave the cache as it was.
  EXPECT_EQ(ZCNaviDataManager::sharedInstance().getNaviServerInfo("cmp"),
            (std::vector<std::string>{"127.0.0.1", "7001"}));

  Answer refused;
  peer.refuseToken();
  request(peer.naviUrl(), "t", refused);
  EXPECT_EQ(refused.code, 31004);
}

// A sign-out clears the cache while a navigation request asked with its token may still be on the
// way: the late answer must not write that token (and what was asked with it) back to the defaults
// file. A request asked after the clearing is kept as ever.
TEST_F(NaviTest, AnAnswerToARequestAskedBeforeTheCacheWasClearedIsNotKept) {
  tavi::ScopedManualClock clock;
  chatpeer::NaviPeer peer;
  peer.setRecording(true);
  peer.setChatServer("127.0.0.1:7001");
  // The delay stays below the request's time-out of 10, so what arrives late is a real answer and
  // not a transport failure.
  peer.answerAfter(5);
  auto& manager = ZCNaviDataManager::sharedInstance();
  Answer late;
  // Sent without the helper, which would wait for the answer and leave no moment to clear the
  // cache in between.
  ZCNaviThread::requestNavi(
      peer.naviUrl(), "key", "signed-out-token", "2.7.2", 10,
      [&late](bool) { late.ok = true, late.done = true; },
      [&late](int64_t code, const std::string&) { late.code = code, late.done = true; });
  // Once the peer has recorded the request, it was surely asked before the clearing. The clearing
  // then raises the count above the one noted when asking, which is why the answer is dropped.
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return peer.naviRequests().size() == 1; }, 1));
  manager.clearNaviData();
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return late.done.load(); }, 10));
  EXPECT_FALSE(late.ok) << "an answer that was not kept is not reported as kept";
  // Reads the defaults file itself, as the token must be gone from the disk and not just from the
  // manager's view; a missing file counts as empty.
  const std::string path = tavi::UserDefaults::standard().filePath();
  EXPECT_EQ(tavi::readFile(path).value_or("").find("signed-out-token"), std::string::npos);
  EXPECT_FALSE(manager.isServerAvailable("cmp"));
  EXPECT_FALSE(manager.getNaviToken());

  peer.answerAfter(0);
  Answer next;
  request(peer.naviUrl(), "next-token", next);
  EXPECT_TRUE(next.ok);
  EXPECT_EQ(manager.getNaviToken(), "next-token");
  // Also shows that a kept token appears in the file as plain text, without which the earlier
  // search for the signed-out one would prove nothing.
  EXPECT_NE(tavi::readFile(path).value_or("").find("next-token"), std::string::npos);
  EXPECT_TRUE(tavi::RunLoop::main().runUntil([] { return ZCNaviThread::inFlight() == 0; }, 1));
}

TEST_F(NaviTest, TransportFailure) {
  // The peer is destroyed at the end of the inner scope, so the address is well formed but nobody
  // answers there any more.
  std::string url;
  {
    chatpeer::NaviPeer gone;
    url = gone.naviUrl();
  }
  Answer answer;
  request(url, "t", answer);
  EXPECT_EQ(answer.code, 30004);
}

TEST_F(NaviTest, ASilentServerIsGivenUpAfterTheTimeOutOfTheClock) {
  tavi::ScopedManualClock clock;
  chatpeer::NaviPeer peer;
  peer.setRecording(true);
  peer.answerSilently();
  // The settle cap is set for the whole process, so it is restored even when a failed assertion
  // leaves the test early.
  struct RestoreCap {
    ~RestoreCap() { tavi::RunLoop::setSettleCap(tavi::RunLoop::kDefaultSettleCap); }
  } restoreCap;
  Answer answer;
  ZCNaviThread::requestNavi(
      peer.naviUrl(), "key", "t", "2.7.2", 10, [&answer](bool) { answer.ok = true, answer.done = true; },
      [&answer](int64_t code, const std::string&) { answer.code = code, answer.done = true; });
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return peer.naviRequests().size() == 1; }, 1));
  // Until the time-out the request stays in flight and nothing else happens: no step need wait for
  // its answer, nor spend real time on it. A step would also wait for it before moving the clock to
  // the time-out itself, so the clock is moved there directly; from then on the steps wait for the
  // navigation thread's work again.
  tavi::RunLoop::setSettleCap(0);
  tavi::RunLoop::main().runFor(9.5);
  tavi::RunLoop::setSettleCap(tavi::RunLoop::kDefaultSettleCap);
  EXPECT_FALSE(answer.done.load());  // still waiting within the time-out
  // Together with the 9.5 before, this reaches the request's time-out of 10.
  clock.clock().advance(0.5);
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return answer.done.load(); }, 1));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.code, 30004);
  EXPECT_TRUE(tavi::RunLoop::main().runUntil([] { return ZCNaviThread::inFlight() == 0; }, 1));
}

// The navigation thread, which the process keeps, ends when it exits, before the exit-time
// destructors run (libxml2's among them: the thread reads the answers with it). Run in a process of
// its own.
TEST_F(NaviTest, TheNavigationThreadEndsAtExit) {
  // In this style gtest starts the test program afresh for the child instead of continuing from a
  // bare fork, so threads of earlier tests play no part.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The failing request is there to start the navigation thread; status 3 tells an unexpected
  // outcome from a good exit. std::exit runs the exit handlers but does not destroy the fixture,
  // so removing the temporary home is handed to the exit check, with the path copied.
  EXPECT_EXIT(
      {
        tavi::exit_testing::expectNoThreadLeftAtExit([home = home_.path()] { return tavi::removeItem(home); });
        std::string url;
        {
          chatpeer::NaviPeer gone;
          url = gone.naviUrl();
        }
        Answer answer;
        request(url, "t", answer);
        std::exit(answer.code == 30004 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}
