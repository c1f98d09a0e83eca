// The polling manager against the quote peer on the manual clock: who is asked, who is told, and
// what each subscriber's list holds.
#include <gtest/gtest.h>

#include <any>
#include <map>

#include "peers/quote/demo_market.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "quote/quote_test_support.h"
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"
#include "quotekit/model/realtime.h"

namespace quote_test {
namespace {

using Poller = ZUQ7StockRealtimeRegisterPollingManager;

// BuyScreen and SellScreen differ only in their C++ type. SetUp maps each type to a class name and
// the poller builds its notification names from that, so two objects of one type share a name
// while the two types are told apart.
class BuyScreen : public tavi::Object, public Q7StockRealtimeSubscriber {};
class SellScreen : public tavi::Object, public Q7StockRealtimeSubscriber {};

// The lists posted under each name, in order.
class Posts {
 public:
  // Each callback captures this and files its list under its own name, so the object has to stay
  // where it was built until the destructor has removed the observers.
  explicit Posts(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      tokens_.push_back(tavi::NotificationCenter::defaultCenter().addObserverForName(
          name, nullptr, [this, name](const tavi::Notification& n) {
            EXPECT_TRUE(tavi::RunLoop::isMainThread());
            // The pointer form of any_cast gives null when the payload is of another type, so a
            // wrong payload fails the next check instead of throwing.
            const auto* list = std::any_cast<std::shared_ptr<VTRealtimeList>>(&n.object());
            // A failure here leaves only this callback: the list is not recorded and the test
            // itself runs on.
            ASSERT_TRUE(list && *list);
            posts_[name].push_back(*list);
          }));
    }
  }
  ~Posts() {
    // The observers must go before posts_ does, since a later post would write into a destroyed
    // map.
    for (auto token : tokens_) tavi::NotificationCenter::defaultCenter().removeObserver(token);
  }
  // A name that was never posted counts as 0, so tests can wait on it from the start.
  size_t count(const std::string& name) const {
    auto it = posts_.find(name);
    return it == posts_.end() ? 0 : it->second.size();
  }
  // Throws std::out_of_range for a name without posts, so wait for or assert a count first.
  const VTRealtimeList& last(const std::string& name) const { return *posts_.at(name).back(); }

 private:
  std::vector<tavi::NotificationCenter::Token> tokens_;
  std::map<std::string, std::vector<std::shared_ptr<VTRealtimeList>>> posts_;
};

const std::string kBuy = "ZUBuyViewController_Q7StockRealtimeNotificationName";
const std::string kSell = "ZUSellViewController_Q7StockRealtimeNotificationName";

class PollingTest : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    auto& registry = tavi::ClassRegistry::shared();
    registry.registerClass("ZUBuyViewController", "", typeid(BuyScreen), nullptr);
    registry.registerClass("ZUSellViewController", "", typeid(SellScreen), nullptr);
    poller_ = std::make_shared<Poller>(manager_);
  }
  // Polling stops while the quote manager that the poller was built on is still up; only then does
  // the base fixture take its part down.
  void TearDown() override {
    poller_->stopPolling();
    poller_.reset();
    PeerFixture::TearDown();
  }

  // The stocks of the last realtime request, as "code/type".
  std::vector<std::string> lastAsked() const {
    std::vector<std::string> asked;
    for (const auto& r : peer_.requests()) {
      if (r.function != 3001) continue;
      // Clearing at each 3001 request leaves just the stocks of the last one; without such a
      // request the result is empty.
      asked.clear();
      for (const auto& s : r.body.records(20030)) asked.push_back(s.text(48) + "/" + s.text(167));
    }
    return asked;
  }

  static double now() { return tavi::Clock::current().monotonic(); }
  // Moves the clock, giving the peer a real moment before every step.
  void settle(double seconds) { tavi::RunLoop::main().runUntil([] { return false; }, seconds); }

  std::shared_ptr<Poller> poller_;
  // buyAgain_ is a second object of the same class, for the test of shared registrations.
  BuyScreen buy_, buyAgain_;
  SellScreen sell_;
};

TEST_F(PollingTest, OnlyActiveSubscriptionsAreAskedAndToldEveryThreeSeconds) {
  ASSERT_TRUE(startAndSignIn());
  Posts posts({kBuy, kSell});
  poller_->registerStocks({stock("600000", "XSHG.ESA")}, buy_);
  // Registered but never switched on with pollingOn, so this stock must stay out of the request
  // and kSell without posts.
  poller_->registerStocks({stock("000002", "XSHE.ESA")}, sell_);
  poller_->pollingOn(buy_);
  EXPECT_EQ(buy_.registerQ7StockRealtimeNotificationName(), kBuy);

  // Taken before polling starts, so that the later checks count from the first cycle however long
  // its answer took.
  const double start = now();
  poller_->startPolling();  // a cycle at once
  ASSERT_TRUE(runUntil([&] { return posts.count(kBuy) == 1; }));
  EXPECT_EQ(lastAsked(), (std::vector<std::string>{"600000/XSHG.ESA"}));
  EXPECT_EQ(posts.count(kSell), 0u);
  ASSERT_EQ(posts.last(kBuy).size(), 1u);
  EXPECT_EQ(posts.last(kBuy)[0]->stock->stockName, "浦发银行");

  const size_t asked = peer_.requestCount(3001);
  // Moves to 8.5 s after the start, not by 8.5 s: if the first answer took 0.2 s, the clock moves
  // 8.3 s. That passes the cycles at 3 and 6 s and stops short of the one at 9 s.
  settle(start + 8.5 - now());
  EXPECT_EQ(peer_.requestCount(3001), asked + 2) << "cycles at 3 and 6 s";
  // Four posts are the cycles at 0, 3, 6 and 9 s; one second from 8.5 s is enough to reach the
  // last.
  ASSERT_TRUE(runUntil([&] { return posts.count(kBuy) == 4; }, 1.0)) << "and at 9 s";
  EXPECT_EQ(peer_.requestCount(3001), asked + 3);

  // Held again: the cycles ask nothing.
  poller_->holdOnPollingOn(buy_);
  // Six seconds span two polling intervals, so a cycle that still asked would show in the count.
  settle(6.0);
  EXPECT_EQ(peer_.requestCount(3001), asked + 3);
}

TEST_F(PollingTest, SubscribersOfOneClassShareOneRegistration) {
  ASSERT_TRUE(startAndSignIn());
  Posts posts({kBuy});
  poller_->registerStocks({stock("600000", "XSHG.ESA")}, buy_);
  // The second registration replaces the list of the first, as both objects have the same name:
  // the post below holds 600519 alone, although buy_ registered 600000.
  poller_->registerStocks({stock("600519", "XSHG.ESA")}, buyAgain_);
  poller_->pollingOn(buy_);
  EXPECT_EQ(poller_->registerNotificationNames(), (std::vector<std::string>{kBuy}));
  EXPECT_EQ(buyAgain_.registerQ7StockRealtimeNotificationName(), kBuy);
  poller_->startPolling();
  ASSERT_TRUE(runUntil([&] { return posts.count(kBuy) == 1; }));
  ASSERT_EQ(posts.last(kBuy).size(), 1u);
  EXPECT_EQ(posts.last(kBuy)[0]->stock->stockCode, "600519");

  // Unregistering through either object removes the shared entry, so buy_ loses its registration
  // too.
  poller_->unregister(buyAgain_);
  EXPECT_TRUE(poller_->registerNotificationNames().empty());
  // This object never registers, and neither call below may create an entry for it.
  SellScreen nameless;
  poller_->unregister(nameless);
  poller_->pollingOn(nameless);  // no registration: nothing happens
  EXPECT_TRUE(poller_->registerDictionary().empty());
}

TEST_F(PollingTest, OneCodeInTwoMarketsIsAskedAndToldApart) {
  ASSERT_TRUE(startAndSignIn());
  Posts posts({kBuy, kSell});
  poller_->registerStocks({stock("000001", "XSHG.MRI")}, buy_);
  // Code 000001 is an index in XSHG.MRI and a bank in XSHE.ESA. Three registered stocks come down
  // to two distinct ones, because the index is wanted by both screens; matching by code alone
  // would mix up the two.
  poller_->registerStocks({stock("000001", "XSHE.ESA"), stock("000001", "XSHG.MRI")}, sell_);
  poller_->pollingOn(buy_);
  poller_->pollingOn(sell_);
  poller_->startPolling();
  ASSERT_TRUE(runUntil([&] { return posts.count(kBuy) == 1 && posts.count(kSell) == 1; }));
  EXPECT_EQ(lastAsked().size(), 2u) << "one request, each stock once";
  EXPECT_EQ(posts.last(kBuy)[0]->stock->stockName, "上证指数");
  ASSERT_EQ(posts.last(kSell).size(), 2u);
  // The list follows the order of registration, the bank first and the index second.
  EXPECT_EQ(posts.last(kSell)[0]->stock->stockName, "平安银行");
  EXPECT_EQ(posts.last(kSell)[1]->stock->stockName, "上证指数");
  EXPECT_EQ(poller_->resultRealtimeArray().size(), 2u);
}

TEST_F(PollingTest, MissingStocksComeFromTheCacheOrBlankAndFailuresTellNobody) {
  ASSERT_TRUE(startAndSignIn());
  // The server answers only the first stock asked for.
  peer_.setAnswer(3001, [](const quotepeer::QuoteRequest& request) {
    quotepeer::PeerRecord answer;
    const auto& asked = request.body.records(20030);
    // With 600000 and 600519 asked for, only 600000 gets a snapshot; an empty request gets an
    // empty answer.
    if (!asked.empty()) answer.group(20030).push_back(quotepeer::demoSnapshot(asked[0].text(48), asked[0].text(167)));
    return std::optional<quotepeer::PeerRecord>(answer);
  });
  Posts posts({kBuy});
  poller_->registerStocks({stock("600000", "XSHG.ESA"), stock("600519", "XSHG.ESA")}, buy_);
  poller_->pollingOn(buy_);
  poller_->startPolling();
  ASSERT_TRUE(runUntil([&] { return posts.count(kBuy) == 1; }));
  ASSERT_EQ(posts.last(kBuy).size(), 2u);
  EXPECT_EQ(posts.last(kBuy)[0]->stock->stockName, "浦发银行");
  // The unanswered stock keeps its place in the list as a blank with the requested code and type
  // and a price of 0, so the list is as long as the registration.
  const auto& blank = *posts.last(kBuy)[1];
  EXPECT_EQ(blank.stock->stockCode, "600519");
  EXPECT_EQ(blank.stock->codeType(), "XSHG.ESA");
  EXPECT_EQ(blank.newPrice, 0);

  // A failed cycle: nobody is told, the result block still gets the cache.
  peer_.ignoreFunction(3001, true);
  std::shared_ptr<VTRealtimeList> cache;
  poller_->updateDataWithResultBlock([&](std::shared_ptr<VTRealtimeList> list) { cache = list; });
  ASSERT_TRUE(runUntil([&] { return cache != nullptr; }, 60));
  // Only 600000 was ever answered. The blank made for 600519 was for the subscriber's list and did
  // not enter the cache.
  EXPECT_EQ(cache->size(), 1u);
  EXPECT_EQ(posts.count(kBuy), 1u) << "the timer's cycles failed as well";
}

TEST_F(PollingTest, StartReplacesTheTimerAndStopForgetsEveryone) {
  ASSERT_TRUE(startAndSignIn());
  Posts posts({kBuy});
  poller_->registerStocks({stock("600000", "XSHG.ESA")}, buy_);
  poller_->pollingOn(buy_);
  poller_->startPolling();
  // Keeps the old timer reachable, to show that the second start invalidates it and does not leave
  // two timers running.
  auto first = poller_->timer();
  ASSERT_TRUE(runUntil([&] { return posts.count(kBuy) == 1; }));
  // One second into the interval the old timer would fire 2 s later, so a post within 0.5 s can
  // only come from the new start.
  tavi::RunLoop::main().runFor(1.0);
  poller_->startPolling();
  EXPECT_FALSE(first->isValid());
  ASSERT_TRUE(runUntil([&] { return posts.count(kBuy) == 2; }, 0.5)) << "a cycle at once, not 2 s later";

  poller_->stopPolling();
  EXPECT_FALSE(poller_->timer());
  EXPECT_TRUE(poller_->resultRealtimeArray().empty());
  const size_t asked = peer_.requestCount(3001);
  // Cycles fall at 0, 3 and 6 s from here and ask nothing, since stopPolling dropped the
  // registrations. At 7 s the screen registers again, and the 2.5 s limit reaches 9.5 s, past the
  // next cycle.
  const double restart = now();
  poller_->startPolling();
  settle(restart + 7.0 - now());
  EXPECT_EQ(peer_.requestCount(3001), asked) << "nobody registered again";
  poller_->registerStocks({stock("600000", "XSHG.ESA")}, buy_);
  poller_->pollingOn(buy_);
  ASSERT_TRUE(runUntil([&] { return posts.count(kBuy) == 3; }, 2.5)) << "the cycle at 9 s";
  EXPECT_EQ(peer_.requestCount(3001), asked + 1);
}

// Nobody signs in here: the lookups are static or work on registered stocks and held data, without
// an answer from the peer.
TEST_F(PollingTest, NamesLookupsAndSnapshotsRightNow) {
  EXPECT_EQ(Poller::registerNotificationNameOn(sell_, std::string("A")),
            "ZUSellViewController_A_Q7StockRealtimeNotificationName");
  // The code ends at the dot and the rest is the type, so "00700.XHKG-M" gives 00700 and XHKG-M.
  const VTStockList parsed = Poller::stockArrayWithStockStringArray({"600000.XSHG", "00700.XHKG-M"});
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1]->stockCode, "00700");
  EXPECT_EQ(parsed[1]->codeType(), "XHKG-M");

  poller_->registerStocks(parsed, buy_);
  // The local now hides the fixture's now() for the rest of this test.
  std::shared_ptr<VTRealtimeList> now, none;
  poller_->fetchRealtimeDatasRightNow(buy_, [&](auto list) { now = list; });
  poller_->fetchRealtimeDatasRightNow(sell_, [&](auto list) { none = list; });
  // Lets callbacks queued on the main loop run before their results are checked.
  tavi::RunLoop::main().runPending();
  ASSERT_TRUE(now && none);
  // buy_ was never switched on with pollingOn, yet gets both its stocks, as blanks because nothing
  // has been fetched.
  ASSERT_EQ(now->size(), 2u);
  EXPECT_EQ((*now)[0]->stock->stockCode, "600000");
  EXPECT_EQ((*now)[0]->newPrice, 0);
  // A subscriber without a registration gets an empty list, not null.
  EXPECT_TRUE(none->empty());

  VTRealtimeList list;
  auto index = std::make_shared<VTRealtime>();
  index->stock = stock("000001", "XSHG.MRI");
  list.push_back(index);
  // A match needs code and type together, and the type is compared without regard to case:
  // XSHE.ESA misses the index, xshg.mri finds it.
  EXPECT_FALSE(Poller::findRealtimeOfStock(*stock("000001", "XSHE.ESA"), list));
  EXPECT_EQ(Poller::findRealtimeOfStock(*stock("000001", "xshg.mri"), list), index);
  // Without a list to search the result is null, not a list of blanks.
  EXPECT_FALSE(poller_->findRealtimeArrayByStockArray(parsed, nullptr));
}

}  // namespace
}  // namespace quote_test
