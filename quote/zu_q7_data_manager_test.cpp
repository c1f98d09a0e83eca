// The data manager against the quote peer: what each request puts on the wire (as the peer decodes
// it with its own codec), start-up, session events, and every block called exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "peers/demo/demo_world.h"
#include "platform/foundation/log.h"
#include "quote/quote_test_support.h"
#include "quotekit/model/quote_series.h"
#include "quotekit/model/realtime.h"

namespace quote_test {
namespace {

using quotepeer::PeerRecord;

// Taken before any test runs, so nothing else has drawn a key yet.
const std::string kFirstKey = ZUQ7DataManager::getHandlerKey();
// Namespace-scope objects of one file are initialized in the order they are written, so this call
// comes after the one above and gets 1001. Swapping the two lines would swap the expected texts.
const std::string kSecondKey = ZUQ7DataManager::getHandlerKey();

TEST(HandlerKeyTest, KeysCountUpFrom1000AcrossThreads) {
  EXPECT_EQ(kFirstKey, "1000");
  EXPECT_EQ(kSecondKey, "1001");
  std::vector<std::string> keys[4];
  std::vector<std::thread> threads;
  // Each thread gets a reference to its own vector and appends to nothing else, so the lists need
  // no lock and the counter is what the threads contend for.
  for (auto& list : keys) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 500; ++i) list.push_back(ZUQ7DataManager::getHandlerKey());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> unique;
  for (auto& list : keys) unique.insert(list.begin(), list.end());
  // Four threads with 500 keys each give 2000; one key handed out twice would shrink the set below
  // that.
  EXPECT_EQ(unique.size(), 2000u);
}

// Every int, text and group of `actual` equals `expected`, and nothing more is there.
void expectSameRecord(const PeerRecord& actual, const PeerRecord& expected, const std::string& where = "body") {
  EXPECT_EQ(actual.ints, expected.ints) << where;
  EXPECT_EQ(actual.texts, expected.texts) << where;
  // The tags of both sides are joined, so a group present on one side alone is still visited and
  // fails on its size instead of being passed over.
  std::set<int> groups;
  for (const auto& [tag, records] : actual.groups) groups.insert(tag);
  for (const auto& [tag, records] : expected.groups) groups.insert(tag);
  for (int tag : groups) {
    const auto& a = actual.records(tag);
    const auto& e = expected.records(tag);
    // The sizes must agree before the loop indexes both vectors. A failed ASSERT returns from this
    // call of the function alone; an outer call of the recursion goes on with its next record.
    ASSERT_EQ(a.size(), e.size()) << where << " group " << tag;
    for (size_t i = 0; i < a.size(); ++i) {
      // Groups nest, so each record is compared by the same function, with its position added to
      // the path: the second stock of a list request is reported as "body/20030[1]". Records are
      // matched by index, which makes their order part of the expectation.
      expectSameRecord(a[i], e[i], where + "/" + std::to_string(tag) + "[" + std::to_string(i) + "]");
    }
  }
}

PeerRecord stockRecord(const std::string& code, const std::string& type) {
  return PeerRecord().set(48, code).set(167, type);
}

// Takes the record by value and returns it with group 20057 added: one entry for each realtime
// field id, in the order of Q7RealtimeFieldIds. That order matters because expectSameRecord
// compares entry by entry.
PeerRecord withAnswerFields(PeerRecord record) {
  for (int32_t id : Q7RealtimeFieldIds) record.group(20057).push_back(PeerRecord().set(20069, id));
  return record;
}

class DataManagerTest : public PeerFixture {
 protected:
  // The body of the last request of `function` the peer recorded.
  std::optional<PeerRecord> lastRequest(int function) const {
    // Each later match overwrites the earlier one, so the newest request wins. It stays empty when
    // the peer has recorded none of this function, which callers have to check before
    // dereferencing.
    std::optional<PeerRecord> body;
    for (const auto& r : peer_.requests()) {
      if (r.function == function) body = r.body;
    }
    return body;
  }
};

TEST_F(DataManagerTest, StartUpSignsInLoadsTheMarketsAndReportsTheTaskDone) {
  signIn({"10086", "", ""});

  // The capture has to exist before the start, since the lines checked below are written while the
  // session signs in.
  tavi::ScopedLogCapture log;
  ASSERT_TRUE(startAndSignIn());
  EXPECT_EQ(tasksDone(), 1);
  EXPECT_TRUE(manager_->isInitialized());
  EXPECT_TRUE(log.contains("模板校验完成"));
  EXPECT_TRUE(log.contains("登录成功"));
  EXPECT_TRUE(log.contains("获取市场信息成功"));
  // A login that is accepted must not be followed by a second sign-in, so exactly one is expected.
  EXPECT_EQ(peer_.requestCount(1001), 1u);

  PeerRecord markets;
  for (const auto& code : ZUQ7DataManager::startupMarketCodes()) markets.group(30065).push_back(PeerRecord().set(20018, code));
  expectSameRecord(*lastRequest(2002), markets);
  // The expected body is built from the manager's own list, so a wrong list would match itself.
  // The first code and the count are therefore also checked against fixed values.
  EXPECT_EQ(markets.records(30065).front().text(20018), "CCFX");
  EXPECT_EQ(markets.records(30065).size(), 16u);
  EXPECT_EQ(VTQuoteUtils::shareInstance().getPriceScale(stock("600000", "XSHG.ESA").get()), 1000);
}

TEST_F(DataManagerTest, TheSessionTakesTheQuoteServerOfThePropertyList) {
  // Without "Q7ServerPort" the quote server's own port.
  auto info = PeerFixture::info(peer_.port());
  // With the key removed the manager falls back to kServerPort. The checks below read settings
  // alone, so no sign-in is awaited.
  info.remove("Q7ServerPort");
  tavi::ScopedMainBundle bundle(info);
  manager_->initQ7SDK();
  auto session = manager_->q7Session();
  ASSERT_TRUE(session);
  // Asking the registry for the name again must give the same object, which shows that the manager
  // registered its session and does not keep a private one.
  EXPECT_EQ(session, Q7SessionManager::createSession(ZUQ7DataManager::kSessionName));
  EXPECT_EQ(session->name(), ZUQ7DataManager::kSessionName);
  const auto& settings = session->getSessionSettings();
  ASSERT_TRUE(settings.networkAddr());
  EXPECT_EQ(settings.networkAddr()->serverIP, "127.0.0.1");
  EXPECT_EQ(settings.networkAddr()->serverPort, 9999u);
  EXPECT_EQ(settings.appKey(), kAppKey);
  EXPECT_EQ(settings.appSecret(), kAppSecret);
  EXPECT_EQ(settings.timeout(), 5);
  EXPECT_EQ(settings.queueSize(), 30);
  // Nothing here waits for a sign-in, so the flag tells that initQ7SDK has run, not that the
  // session is ready for requests.
  EXPECT_TRUE(manager_->isInitialized());
  // Managers share the registered name, so the session is ended here and not left running for
  // whichever test starts one next.
  session->destroy();
}

TEST_F(DataManagerTest, EachRequestPutsItsFieldsOnTheWire) {
  ASSERT_TRUE(startAndSignIn());
  auto share = stock("600000", "XSHG.ESA");
  auto sector = stock("BK0475", "XBHS.HY");
  // One row of the table: `request` starts the operation and is given the callback that counts its
  // answer, `function` picks the recorded request to compare, and `name` labels a failure.
  struct Case {
    const char* name;
    int function;
    std::function<void(std::function<void()> done)> request;
    PeerRecord expected;
  };
  // Counts answers only: a failure would leave the peer's record unchecked.
  auto any = [](std::function<void()> done) {
    // The inner lambda is generic, so the same helper makes a block for every model type used in
    // the table. It holds its own copy of `done`, because the block is called after the operation
    // has returned.
    return [done](auto answer) {
      if (answer) done();
    };
  };
  // Some rows pass arguments that change on the way. The date 202612141 is split into 202612141 /
  // 10000 = 20261 and 202612141 % 10000 = 2141; the candle mode 0x102 is expected as 2, its low
  // byte; and the begin of 7 for ticks leaves field 50002 at 0.
  const Case cases[] = {
      {"one snapshot", 3001, [&](auto done) { manager_->loadRealtime(share, any(done)); },
       PeerRecord()},
      {"a list, duplicates sent twice", 3001,
       [&](auto done) { manager_->loadRealtimeList({share, stock("000001", "XSHE.ESA"), share}, any(done)); }, PeerRecord()},
      {"trend", 6001, [&](auto done) { manager_->loadTrends(share, any(done)); },
       stockRecord("600000", "XSHG.ESA").set(20041, 0)},
      {"K-lines without a date", 6002, [&](auto done) { manager_->loadKline(share, 0, 500, 6, any(done)); },
       stockRecord("600000", "XSHG.ESA").set(20044, 6).set(20061, 1).set(20046, 1).set(20047, 500)},
      {"K-lines with a candle mode and a date", 6002,
       [&](auto done) { manager_->loadKlineCandleMode(share, 202612141, 100, 2, 0x102, any(done)); },
       stockRecord("600000", "XSHG.ESA").set(20044, 2).set(20061, 2).set(20041, 20261).set(10014, 2141).set(20046, 1).set(20047, 100)},
      {"ticks", 6005, [&](auto done) { manager_->loadStockTick(share, 7, 30, any(done)); },
       stockRecord("600000", "XSHG.ESA").set(20041, 0).set(50002, 0).set(20046, 1).set(20047, 30)},
      {"ranking", 5001,
       [&](auto done) { manager_->loadRankingStocksData({"", "XSHG.ESA"}, 20, 10, 20038, 257, any(done)); },
       PeerRecord()},
      {"ranking with a marker", 5001,
       [&](auto done) { manager_->loadRankingStocksDataSpecialMarker({"XHKG-M.ES"}, 0, 20, 387, 0, -1, any(done)); },
       PeerRecord()},
      {"sector members", 8001,
       [&](auto done) { manager_->loadBlockRankingStocksData(sector, 0, 10, 20038, 1, any(done)); },
       withAnswerFields(stockRecord("BK0475", "XBHS.HY").set(50002, 0).set(20047, 10).set(102, 1).set(20068, 20038).set(20100, 0))},
      {"code search", 3002, [&](auto done) { manager_->queryStocks("60", 0, any(done)); }, PeerRecord()},
      {"trading code search", 3002, [&](auto done) { manager_->queryTradeStocks("浦发", 0, any(done)); },
       PeerRecord()},
      {"sectors of a stock", 8002, [&](auto done) { manager_->queryStockBlocks(share, any(done)); },
       stockRecord("600000", "XSHG.ESA")},
  };
  // The expectations that are easier to build than to write inline.
  std::vector<PeerRecord> expected;
  // Starts as a copy of the inline expectations; rows 0, 1, 6, 7, 9 and 10 are then replaced by
  // position. A row inserted into or moved within the table shifts these numbers, so they have to
  // be changed with it.
  for (const auto& c : cases) expected.push_back(c.expected);
  expected[0] = withAnswerFields(PeerRecord().set(61, 2));
  expected[0].group(20030).push_back(stockRecord("600000", "XSHG.ESA"));
  expected[1] = withAnswerFields(PeerRecord().set(61, 2));
  // The share asked for twice appears twice, in the caller's order; the request must not merge
  // duplicates.
  expected[1].group(20030) = {stockRecord("600000", "XSHG.ESA"), stockRecord("000001", "XSHE.ESA"),
                              stockRecord("600000", "XSHG.ESA")};
  // The order type 257 is 256 + 1 and is expected in field 102 as 1. Field 20100 is absent because
  // this operation takes no marker, and expectSameRecord would fail if it were sent.
  expected[6] = withAnswerFields(PeerRecord().set(50002, 20).set(20047, 10).set(102, 1).set(20068, 20038));
  // Two type codes were given, but the empty one is skipped, which leaves a single entry.
  expected[6].group(20071).push_back(PeerRecord().set(167, "XSHG.ESA"));
  // A marker of -1 is sent as it is, so the value cannot serve as a sign for "no marker".
  expected[7] = withAnswerFields(PeerRecord().set(50002, 0).set(20047, 20).set(102, 0).set(20068, 387).set(20100, -1));
  expected[7].group(20071).push_back(PeerRecord().set(167, "XHKG-M.ES"));
  expected[9] = PeerRecord().set(48, "60").set(20062, 20);
  // Fifteen entries in wire order, with the four United States types listed twice. Because groups
  // are compared by position and size, dropping the repeats or sorting the list in the manager
  // would fail here.
  for (const char* type : {"XSHG.ESA", "XSHG.MRI", "XSHE.ESA", "XSHE.MRI", "XBHK.ES", "XNAS.ES", "XASE.ES", "XNYS.ES",
                           "XBUS.ES", "XNAS.ES", "XASE.ES", "XNYS.ES", "XBUS.ES", "XHKG-M.ES", "XHKG-G.ES"}) {
    expected[9].group(20022).push_back(PeerRecord().set(167, type));
  }
  expected[10] = PeerRecord().set(48, "浦发").set(20062, 100);
  expected[10].group(20022) = {PeerRecord().set(167, "XSHG.ESA"), PeerRecord().set(167, "XSHE.ESA")};

  // The cases run strictly one after another. Several share a function id, for example both K-line
  // rows use 6002, so lastRequest finds the right body only if the next request has not been sent
  // yet.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Atomic because the block runs on the session's network thread while this thread polls the
    // count.
    std::atomic<int> calls{0};
    cases[i].request([&] { ++calls; });
    ASSERT_TRUE(runUntil([&] { return calls.load() == 1; }));
    const auto body = lastRequest(cases[i].function);
    ASSERT_TRUE(body);
    expectSameRecord(*body, expected[i]);
  }
  // Each stored block must have left the table once its answer was delivered.
  EXPECT_EQ(manager_->pendingBlockCount(), 0u);
}

TEST_F(DataManagerTest, AnswersReachTheirBlocksAsModels) {
  ASSERT_TRUE(startAndSignIn());
  auto share = stock("600000", "XSHG.ESA");
  Received<VTRealtime> realtime;
  Received<VTRealtimeList> list;
  Received<VTStockTrendData> trend;
  Received<VTStockKline> kline;
  Received<VTDealDetails> ticks;
  Received<VTStockList> found;
  manager_->loadRealtime(share, realtime.block());
  manager_->loadRealtimeList({stock("000001", "XSHE.ESA"), stock("000001", "XSHG.MRI")}, list.block());
  manager_->loadTrends(share, trend.block());
  manager_->loadKline(share, 0, 100, 6, kline.block());
  manager_->loadStockTick(share, 0, 30, ticks.block());
  manager_->queryStocks("600", 0, found.block());
  // The six answers may arrive in any order, so nothing is read until each receiver has been
  // called.
  ASSERT_TRUE(runUntil([&] {
    return realtime.count() && list.count() && trend.count() && kline.count() && ticks.count() && found.count();
  }));
  // The name of the stock is written from the answer on the main thread, while the block runs on
  // the network thread. Reading share->stockName before the main queue has caught up could find it
  // still empty.
  ASSERT_TRUE(mainQueueCaughtUp());
  ASSERT_TRUE(realtime.at(0));
  // The snapshot must refer to the very object the caller passed in, not to an equal copy.
  EXPECT_EQ(realtime.at(0)->stock, share);
  EXPECT_GT(realtime.at(0)->newPrice, 0);
  EXPECT_FALSE(share->stockName.empty());
  ASSERT_TRUE(list.at(0));
  ASSERT_EQ(list.at(0)->size(), 2u);
  EXPECT_NE((*list.at(0))[0]->stock->stockName, (*list.at(0))[1]->stock->stockName)
      << "the Shenzhen share and the Shanghai index keep their own snapshots";
  ASSERT_TRUE(trend.at(0));
  EXPECT_FALSE(trend.at(0)->itemGroups.at(0).items.empty());
  ASSERT_TRUE(kline.at(0));
  EXPECT_FALSE(kline.at(0)->klineDatas->empty());
  ASSERT_TRUE(ticks.at(0));
  EXPECT_FALSE(ticks.at(0)->dealItems->empty());
  ASSERT_TRUE(found.at(0));
  EXPECT_FALSE(found.at(0)->empty());
  EXPECT_EQ(manager_->pendingBlockCount(), 0u);

  // Rankings (the connect list comes in group 20070), sector members, sectors of a stock, and the
  // trading search.
  Received<VTRealtimeList> gainers, connect, members, sectors;
  Received<VTStockList> trade;
  manager_->loadRankingStocksData({"SS.esa", "SZ.esa"}, 0, 6, 20038, 1, gainers.block());
  manager_->loadRankingStocksDataSpecialMarker({"SS"}, 0, 20, 20038, 1, 16, connect.block());
  auto usSector = std::make_shared<VTBlockItem>();
  usSector->stockCode = "2";
  usSector->setCodeType("XBUS");
  manager_->loadBlockRankingStocksData(usSector, 0, 10, 20038, 1, members.block());
  manager_->queryStockBlocks(stock("600519", "XSHG.ESA"), sectors.block());
  manager_->queryTradeStocks("平安", 0, trade.block());
  ASSERT_TRUE(runUntil([&] { return gainers.count() && connect.count() && members.count() && sectors.count() && trade.count(); }));
  ASSERT_TRUE(gainers.at(0) && connect.at(0) && members.at(0) && sectors.at(0) && trade.at(0));
  ASSERT_EQ(gainers.at(0)->size(), 6u);
  // Compares the first row with the sixth, which settles the direction of the sort but not the
  // order of the rows between them.
  EXPECT_GE((*gainers.at(0))[0]->priceChangePercent, (*gainers.at(0))[5]->priceChangePercent);
  EXPECT_FALSE((*gainers.at(0))[0]->financial.PE.empty());
  size_t shanghaiConnect = 0;
  // The bool adds 0 or 1 for each security. Counting from the demo world keeps the expectation in
  // step with its data.
  for (const auto& s : demo::World::shipped().securities) shanghaiConnect += s.connect && s.market() == "XSHG";
  EXPECT_EQ(connect.at(0)->size(), shanghaiConnect) << "the demo world's Shanghai connect stocks";
  EXPECT_EQ(members.at(0)->size(), 5u);
  ASSERT_EQ(sectors.at(0)->size(), 2u);
  EXPECT_TRUE(VTQuoteUtils::isBlock((*sectors.at(0))[0]->stock.get()));
  EXPECT_EQ(trade.at(0)->size(), 2u) << "Shanghai and Shenzhen A shares only";
}

TEST_F(DataManagerTest, FailuresCallTheBlockOnceWithNothing) {
  // Before the session exists: at once, and nothing is kept.
  Received<VTRealtime> early;
  manager_->loadRealtime(stock("600000", "XSHG.ESA"), early.block());
  ASSERT_EQ(early.count(), 1u);
  EXPECT_FALSE(early.at(0));
  EXPECT_EQ(manager_->pendingBlockCount(), 0u);

  // Missing required arguments: a given block hears nothing at once; a missing block sends nothing.
  Received<VTRealtimeList> emptyList;
  Received<VTRealtime> noCode;
  manager_->loadRealtimeList({}, emptyList.block());
  manager_->loadRealtime(stock("", "XSHG.ESA"), noCode.block());
  ASSERT_EQ(emptyList.count() + noCode.count(), 2u);
  EXPECT_FALSE(emptyList.at(0));
  EXPECT_FALSE(noCode.at(0));

  ASSERT_TRUE(startAndSignIn());
  manager_->loadRealtime(stock("600000", "XSHG.ESA"), nullptr);
  manager_->loadRankingStocksData({"XSHG.ESA"}, 0, 10, 20038, 1, nullptr);
  // Gives a request sent by mistake time to reach the peer; without this wait the zero counts
  // would prove nothing.
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(peer_.requestCount(3001) + peer_.requestCount(5001), 0u);

  // No answer after the resends: nothing, once.
  peer_.ignoreFunction(6001, true);
  Received<VTStockTrendData> timedOut;
  manager_->loadTrends(stock("600000", "XSHG.ESA"), timedOut.block());
  ASSERT_TRUE(runUntil([&] { return timedOut.count() == 1; }, 60));
  EXPECT_FALSE(timedOut.at(0));
  // The peer records a request even when it ignores it, so the count shows the writes: the first
  // one plus the one resend that Send allows by default.
  EXPECT_EQ(peer_.requestCount(6001), 2u) << "written once and resent once";

  // A code search is written once and given up after its 2 s.
  peer_.ignoreFunction(3002, true);
  Received<VTStockList> search;
  const double start = tavi::Clock::current().monotonic();
  manager_->queryStocks("60", 0, search.block());
  ASSERT_TRUE(runUntil([&] { return search.count() == 1; }, 60));
  EXPECT_FALSE(search.at(0));
  EXPECT_LE(tavi::Clock::current().monotonic() - start, 5.5);
  EXPECT_EQ(peer_.requestCount(3002), 1u);

  // A full queue answers at once, on the caller's thread.
  manager_->q7Session()->getSessionSettings().setQueueSize(1);
  Received<VTDealDetails> first, full;
  peer_.ignoreFunction(6005, true);
  manager_->loadStockTick(stock("600000", "XSHG.ESA"), 0, 30, first.block());
  manager_->loadStockTick(stock("600000", "XSHG.ESA"), 0, 30, full.block());
  EXPECT_EQ(full.count(), 1u);
  EXPECT_FALSE(full.at(0));

  // A lost connection: the request is written again after the new login, then times out.
  peer_.dropConnections();
  ASSERT_TRUE(runUntil([&] { return first.count() == 1; }, 60));
  EXPECT_FALSE(first.at(0));
  // Keeps the loop running after every block has been called, so that a late second result would
  // still show up in the sum below.
  tavi::RunLoop::main().runFor(20);
  EXPECT_EQ(first.count() + full.count() + timedOut.count() + search.count(), 4u) << "never a second call";
  EXPECT_EQ(manager_->pendingBlockCount(), 0u);
}

TEST_F(DataManagerTest, WithoutATemplateSetTheBlockHearsNothingBeforeTheCallReturns) {
  // Here a session exists but was never started, so the failure comes from the session's refusal
  // and not from the manager's own check for a missing session.
  manager_->setQ7Session(IQ7Session::make());
  Received<VTRealtime> realtime;
  manager_->loadRealtime(stock("600000", "XSHG.ESA"), realtime.block());
  ASSERT_EQ(realtime.count(), 1u);
  EXPECT_FALSE(realtime.at(0));
  EXPECT_EQ(manager_->pendingBlockCount(), 0u);
  manager_->q7Session()->destroy();
}

// A session that only the manager still holds goes when the manager takes another; its end
// answers its queued requests through the manager, which must not be holding its own lock then.
TEST_F(DataManagerTest, ReplacingTheLastHeldSessionAnswersItsQueuedBlockOnce) {
  // Made directly and not through the registry, which would keep its own reference and stop the
  // session from ending when the manager lets go of it.
  auto session = IQ7Session::make();
  IQ7SessionSettings& settings = session->getSessionSettings();
  settings.setNetworkAddr(Q7NetworkAddr{"quote", "127.0.0.1", peer_.port()});
  settings.setAppKey(kAppKey);
  settings.setAppSecret(kAppSecret);
  // The manager has to hold the session before it starts: on the ready event it sends the market
  // request through this pointer, and without one that request would fail at once.
  manager_->setQ7Session(session);
  session->setDelegate(manager_);
  ASSERT_EQ(session->initiate(), 0);
  // Once the start-up task is reported, the market request is finished, so the trend request below
  // is the one left waiting.
  ASSERT_TRUE(runUntil([&] { return tasksDone() > 0; }));

  peer_.ignoreFunction(6001, true);
  Received<VTStockTrendData> trends;
  manager_->loadTrends(stock("600000", "XSHG.ESA"), trends.block());
  ASSERT_TRUE(runUntil([&] { return peer_.requestCount(6001) == 1; }));
  tavi::drainGlobal();  // no drain of the session is left holding it
  std::weak_ptr<IQ7Session> old = session;
  // From here the manager holds the last reference. `settings` refers into the session and must
  // not be used after the replacement below.
  session.reset();

  manager_->setQ7Session(IQ7Session::make());
  EXPECT_TRUE(old.expired());
  // Checked without running the loop: the old session's end must have delivered the failure before
  // setQ7Session returned.
  ASSERT_EQ(trends.count(), 1u);
  EXPECT_FALSE(trends.at(0));
  EXPECT_EQ(manager_->pendingBlockCount(), 0u);
}

TEST_F(DataManagerTest, AResultWithoutABlockIsDroppedWithALine) {
  ASSERT_TRUE(startAndSignIn());
  tavi::ScopedLogCapture log;
  manager_->loadTrends(stock("600000", "XSHG.ESA"), nullptr);
  ASSERT_TRUE(runUntil([&] { return log.contains("No handleBlock..."); }));
  EXPECT_EQ(peer_.requestCount(6001), 1u);

  // A second result for a key already answered finds no block either.
  std::atomic<int> calls{0};  // blocks are called on the session's thread
  manager_->loadTrends(stock("600000", "XSHG.ESA"), [&](auto) { ++calls; });
  ASSERT_TRUE(runUntil([&] { return calls.load() == 1; }));
  ZUQ7UserInfo info;
  // This key was drawn by kSecondKey before the tests ran, so the table holds no block under it
  // and the result must be dropped.
  info.handleKey = "1001";
  manager_->handleMessage(nullptr, kQ7ResultTimedOut, std::any(info));
  // User information of another type must be ignored as well; a std::bad_any_cast leaving
  // handleMessage would end the test with an error.
  manager_->handleMessage(nullptr, kQ7ResultTimedOut, std::any(std::string("not user information")));
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(DataManagerTest, EventsWriteTheirLinesAndARefusedLoginTriesTheAuthId) {
  signIn({"10086", "auth-7", "token-7"});
  // Set before the start, so that the first two logins are refused and the third succeeds.
  peer_.refuseLogins(2, 5, "登录失败");
  tavi::ScopedLogCapture log;
  ASSERT_TRUE(startAndSignIn());
  EXPECT_TRUE(log.contains("登录失败"));
  const auto requests = peer_.requests();
  std::vector<std::string> logins;
  for (const auto& r : requests) {
    if (r.function == 1001) logins.push_back(r.json);
  }
  ASSERT_EQ(logins.size(), 3u) << "the first login, and one after each refusal";
  // The first login goes without the auth id; the attempts after a refusal carry the values the
  // hooks gave.
  EXPECT_EQ(logins[0].find("auth-7"), std::string::npos);
  EXPECT_NE(logins[1].find("auth-7"), std::string::npos);
  EXPECT_NE(logins[2].find("token-7"), std::string::npos);

  auto session = manager_->q7Session();
  // The events are passed in directly, so the connection itself is untouched. For 2 and -3 the
  // number is appended to the line, whatever the accompanying text says.
  manager_->sessionOnEvent(*session, 2, "network unavaliable.");
  manager_->sessionOnEvent(*session, -3, "");
  manager_->sessionOnEvent(*session, 0, "");
  EXPECT_TRUE(log.contains("连接服务器失败(其他原因)2"));
  EXPECT_TRUE(log.contains("连接服务器失败(其他原因)-3"));
  EXPECT_TRUE(log.contains("连接服务器失败"));
  EXPECT_EQ(peer_.requestCount(1001), 3u) << "other events sign nothing in";
}

TEST_F(DataManagerTest, MarketInformationThatFailsStillEndsTheTask) {
  peer_.ignoreFunction(2002, true);
  tavi::ScopedLogCapture log;
  manager_->initQ7SDK();
  // The start-up task must be reported even though the markets never arrive, otherwise whoever
  // waits for it would wait forever.
  ASSERT_TRUE(runUntil([&] { return tasksDone() == 1; }, 60));
  EXPECT_TRUE(log.contains("获取市场信息失败"));
  EXPECT_FALSE(log.contains("获取市场信息成功"));
}

TEST_F(DataManagerTest, RequestsFromManyThreadsEachGetOneAnswer) {
  ASSERT_TRUE(startAndSignIn());
  // Up to 4 x 25 = 100 requests can be waiting together, more than the usual queue size of 30. The
  // larger queue keeps any from being refused as full.
  manager_->q7Session()->getSessionSettings().setQueueSize(1000);
  std::atomic<int> answered{0}, empty{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. Odd threads ask
    // for 600000 and even ones for 000001, so equal requests overlap and can be told apart by
    // their keys alone.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        manager_->loadRealtime(stock(t % 2 ? "600000" : "000001", t % 2 ? "XSHG.ESA" : "XSHE.ESA"),
                               [&](std::shared_ptr<VTRealtime> r) { ++(r ? answered : empty); });
      }
    });
  }
  // The main loop does not run during the joins, so loadRealtime must return without waiting for
  // the main thread.
  for (auto& t : threads) t.join();
  // Waiting for the sum lets a failed request end the wait too; the next line then rejects it by
  // its count.
  ASSERT_TRUE(runUntil([&] { return answered.load() + empty.load() == 100; }, 60));
  EXPECT_EQ(answered.load(), 100);
  tavi::RunLoop::main().runFor(10);
  EXPECT_EQ(answered.load() + empty.load(), 100);
  EXPECT_EQ(manager_->pendingBlockCount(), 0u);
}

}  // namespace
}  // namespace quote_test
