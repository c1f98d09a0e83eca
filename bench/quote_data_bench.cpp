// The quote data manager's answer conversion and the realtime polling manager:
//  - a one-stock snapshot answer decoded and converted (goal under 2 us);
//  - a 100-stock list answer (under 150 us);
//  - a 5,000-bar K-line answer (under 1 ms);
//  - the main thread's half of a polling cycle of 500 stocks in 50 subscriptions: merge and
//    notifications (under 1 ms);
//  - 100 watched stocks polled over loopback against the quote peer, from the request to the
//    notification on the main thread (median under 2 ms).
// Answers are encoded once by the peer's own encoder and decoded by the client's codec each time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "peers/quote/demo_market.h"
#include "peers/quote/quote_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "quote/zu_q7_data_manager.h"
#include "quote/zu_q7_hooks.h"
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"
#include "quotekit/codec/message_factory.h"
#include "quotekit/model/quote_series.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

using quotepeer::PeerRecord;

std::shared_ptr<VTStock> stockOf(const std::string& code, const std::string& type) {
  auto s = std::make_shared<VTStock>();
  s->stockCode = code;
  s->setCodeType(type);
  return s;
}

// Six-digit codes counted up from 600000: 0 gives "600000", the demo stock itself, and 499 gives
// "600499". The answers and the stock lists both take their codes from here, so record i of
// listBody and stock i of a benchmark carry the same code.
std::string code(int i) {
  std::string text = std::to_string(600000 + i);
  return text;
}

// 100 full snapshots: the demo's 600000 under other codes.
PeerRecord listBody(int count) {
  PeerRecord body;
  for (int i = 0; i < count; ++i) {
    // Made anew on each pass, because the record is moved into the group at the end of it.
    PeerRecord r = quotepeer::demoSnapshot("600000", "XSHG.ESA");
    // Replaces the code the demo snapshot came with; the other fields stay alike in all the
    // records.
    r.set(48, code(i));
    body.group(20030).push_back(std::move(r));
  }
  return body;
}

// Decodes answers of one template set with the client's codec.
class Answers {
 public:
  // Reads one template text twice, once for the peer's encoder and once for the client's factory,
  // so both sides agree on the fields. The factory must have its template before the market
  // information below is decoded through it.
  Answers()
      : xml_(quotepeer::defaultTemplateXml()),
        set_(*quotepeer::PeerTemplateSet::parse(xml_)),
        factory_(std::make_shared<CCvComMessageFactory>()) {
    factory_->initFactoryWithTemplate(xml_.data(), static_cast<int32_t>(xml_.size()));
    // Market information for the scale lookups.
    PeerRecord q;
    for (const auto& m : ZUQ7DataManager::startupMarketCodes()) q.group(30065).push_back(PeerRecord().set(20018, m));
    quotepeer::QuoteRequest request;
    request.function = 2002;
    request.body = q;
    // The peer's answer takes the same way as the measured ones: encoded, decoded, then converted.
    // The encoded bytes and the message are temporaries that live to the end of this statement,
    // long enough for getMarketInfo to read them.
    auto markets = manager_->getMarketInfo(*decode(encode(2002, *quotepeer::demoAnswer(request))));
    // Goes into the shared instance rather than this object's manager, so a data manager made
    // later by another benchmark finds it too.
    VTQuoteUtils::shareInstance().updateMaketInfo(markets);
  }

  // Wraps a body in the head of an answer to `function`. A message that cannot be encoded comes
  // back as an empty string.
  std::string encode(int function, const PeerRecord& body) const {
    quotepeer::PeerMessage m;
    m.head.set(quotepeer::kHeadBusiness, 3).set(quotepeer::kHeadFunction, function).set(quotepeer::kHeadPacketType, 1);
    m.body = body;
    return quotepeer::encodeMessage(set_, m).value_or("");
  }
  Q7Message decode(const std::string& bytes) const {
    // The deleter holds its own reference to the factory, so the factory outlives each message it
    // made. A message is given back with Release, not deleted.
    auto factory = factory_;
    Q7Message message(factory_->createMessage(), [factory](ICvCommMessage* m) { m->Release(); });
    // Keep `bytes` alive while the message is in use; the benchmarks hold them outside their
    // loops.
    message->setBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    return message;
  }
  ZUQ7DataManager& manager() { return *manager_; }

 private:
  // Must stay ahead of set_: members are initialised in the order of declaration, and set_ is
  // parsed from this text.
  std::string xml_;
  quotepeer::PeerTemplateSet set_;
  std::shared_ptr<CCvComMessageFactory> factory_;
  std::shared_ptr<ZUQ7DataManager> manager_ = std::make_shared<ZUQ7DataManager>();
};

// Built at the first call and kept for the process. The benchmarks that use it call it before
// their loops, so the set-up is not timed. The temporary home is made first and so is still there
// when the answers are destroyed.
Answers& answers() {
  static tavi::ScopedTemporaryHome home;
  static Answers a;
  return a;
}

void BM_OneStockSnapshot(benchmark::State& state) {
  auto& a = answers();
  PeerRecord body;
  body.group(20030).push_back(quotepeer::demoSnapshot("600000", "XSHG.ESA"));
  const std::string bytes = a.encode(3001, body);
  auto stock = stockOf("600000", "XSHG.ESA");
  for (auto _ : state) {
    // The decoded message is a temporary, so its creation, its decoding and its release are all
    // timed along with the conversion.
    auto realtime = a.manager().msgToRealtime(*a.decode(bytes), stock);
    benchmark::DoNotOptimize(realtime);
  }
}
BENCHMARK(BM_OneStockSnapshot);

void BM_HundredStockList(benchmark::State& state) {
  auto& a = answers();
  const std::string bytes = a.encode(3001, listBody(100));
  // The same codes in the same order as the records of the answer, 600000 to 600099.
  VTStockList stocks;
  for (int i = 0; i < 100; ++i) stocks.push_back(stockOf(code(i), "XSHG.ESA"));
  for (auto _ : state) {
    auto list = a.manager().msgToRealtimeList(*a.decode(bytes), &stocks);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_HundredStockList)->Unit(benchmark::kMicrosecond);

void BM_FiveThousandBars(benchmark::State& state) {
  auto& a = answers();
  quotepeer::QuoteRequest request;
  request.function = 6002;
  request.body.set(48, "600000").set(167, "XSHG.ESA").set(20044, 6).set(20047, 5000);
  const std::string bytes = a.encode(6002, *quotepeer::demoAnswer(request));
  auto stock = stockOf("600000", "XSHG.ESA");
  for (auto _ : state) {
    auto kline = a.manager().msgToKline(*a.decode(bytes), stock.get());
    benchmark::DoNotOptimize(kline);
  }
}
BENCHMARK(BM_FiveThousandBars)->Unit(benchmark::kMicrosecond);

// Subscribers of 50 classes: each class names its own notifications.
template <int N>
class NumberedSubscriber : public Q7StockRealtimeSubscriber {};

// Gives subscriber N its own ten stocks: N = 0 takes 0 to 9, N = 49 takes 490 to 499. `all` must
// hold at least N * 10 + 10 stocks.
template <int N>
void subscribe(ZUQ7StockRealtimeRegisterPollingManager& poller, const VTStockList& all, std::vector<std::string>* names) {
  // One object for each N, kept between runs: when the benchmark function is called again, the
  // same subscribers are registered with a new poller.
  static NumberedSubscriber<N> subscriber;
  poller.registerStocks(VTStockList(all.begin() + N * 10, all.begin() + N * 10 + 10), subscriber);
  poller.pollingOn(subscriber);
  names->push_back(subscriber.registerQ7StockRealtimeNotificationName());
}

// The last argument only lets the compiler deduce the numbers. The fold runs from left to right,
// so names[i] belongs to subscriber i.
template <int... N>
void subscribeAll(ZUQ7StockRealtimeRegisterPollingManager& poller, const VTStockList& all, std::vector<std::string>* names,
                  std::integer_sequence<int, N...>) {
  (subscribe<N>(poller, all, names), ...);
}

// The data manager here is never started: the answers are built by hand and given straight to the
// merge, so no network time comes in.
void BM_PollingMerge500In50(benchmark::State& state) {
  auto poller = std::make_shared<ZUQ7StockRealtimeRegisterPollingManager>(std::make_shared<ZUQ7DataManager>());
  VTStockList all;
  for (int i = 0; i < 500; ++i) all.push_back(stockOf(code(i), "XSHG.ESA"));
  std::vector<std::string> names;
  subscribeAll(*poller, all, &names, std::make_integer_sequence<int, 50>());
  size_t told = 0;
  std::vector<tavi::NotificationCenter::Token> tokens;
  for (const auto& name : names) {
    tokens.push_back(tavi::NotificationCenter::defaultCenter().addObserverForName(
        name, nullptr, [&told](const tavi::Notification&) { ++told; }));
  }
  for (auto _ : state) {
    // Each merge gets new realtime objects, built while the clock is stopped.
    state.PauseTiming();
    auto answer = std::make_shared<VTRealtimeList>();
    for (const auto& stock : all) {
      auto r = std::make_shared<VTRealtime>();
      r->stock = stock;
      answer->push_back(r);
    }
    state.ResumeTiming();
    poller->mergeAnswer(answer, nullptr);
  }
  // The observers hold a reference to `told`, so they must go before this function returns.
  for (auto token : tokens) tavi::NotificationCenter::defaultCenter().removeObserver(token);
  // The total divided by the iterations: 5,000 notifications over 100 merges read as 50.
  state.counters["notifications"] = benchmark::Counter(static_cast<double>(told), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PollingMerge500In50)->Unit(benchmark::kMicrosecond);

constexpr const char* kAppKey = "bench-quote-key";
constexpr const char* kAppSecret = "bench-quote-secret-0123456789";

tavi::PlistDictionary environment(const std::string& value) {
  return tavi::PlistDictionary{{"current", "local"}, {"local", value}};
}

void BM_PollHundredOverLoopback(benchmark::State& state) {
  answers();  // the home and the market information
  quotepeer::QuotePeer peer({"", kAppSecret, kAppKey});
  if (!peer.start()) {
    state.SkipWithError("the quote peer cannot listen");
    return;
  }
  peer.setRecording(false);
  peer.setFixedAnswer(3001, listBody(100));
  // In place before the data manager is made and started. The port is asked for after the peer has
  // started, and the key and secret are the ones the peer was given.
  tavi::ScopedMainBundle bundle(tavi::PlistDictionary{{"Q7ServerHost", environment("127.0.0.1")},
                                                      {"Q7ServerPort", environment(std::to_string(peer.port()))},
                                                      {"Q7ServerAppKey", environment(kAppKey)},
                                                      {"Q7ServerAppSecret", environment(kAppSecret)}});
  auto manager = std::make_shared<ZUQ7DataManager>();
  // Polls start once start-up is over (the market information handled), as in the application.
  bool startedUp = false;
  // Installed before initQ7SDK, so that the end of the start-up cannot be missed.
  ZUQ7Hooks hooks;
  hooks.startupDone = [&startedUp] { startedUp = true; };
  ZUQ7Hooks::install(std::move(hooks));
  manager->initQ7SDK();
  const bool ready = tavi::RunLoop::main().runUntil([&] { return startedUp; }, 10.0);
  // No return here, unlike the failure to listen above: the hooks are installed and the session
  // begun, so the teardown at the end has to run in this case too.
  if (!ready) {
    state.SkipWithError("the session did not sign in");
  } else {
    auto poller = std::make_shared<ZUQ7StockRealtimeRegisterPollingManager>(manager);
    // A number outside the 0 to 49 of the merge benchmark, so this is a class of its own.
    NumberedSubscriber<100> watchList;
    VTStockList stocks;
    for (int i = 0; i < 100; ++i) stocks.push_back(stockOf(code(i), "XSHG.ESA"));
    poller->registerStocks(stocks, watchList);
    poller->pollingOn(watchList);
    size_t told = 0;
    auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
        watchList.registerQ7StockRealtimeNotificationName(), nullptr, [&told](const tavi::Notification&) { ++told; });
    std::vector<double> micros;
    int lost = 0;
    for (auto _ : state) {
      const size_t before = told;
      const auto start = std::chrono::steady_clock::now();
      poller->updateData();
      // Running the main loop is what lets the notification arrive. The count is compared with the
      // one taken before the request, so notifications of earlier cycles do not end the wait.
      if (!tavi::RunLoop::main().runUntil([&] { return told > before; }, 5.0)) {
        // Counted, not timed: a cycle whose answer never came (see "lost" in the report).
        ++lost;
        // Leaves the cycle out of the median only; the library's own time for the iteration
        // includes the wait.
        continue;
      }
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    tavi::NotificationCenter::defaultCenter().removeObserver(token);
    // With every cycle lost there is no middle element, and the median is not reported.
    if (!micros.empty()) {
      // Puts just the middle element in its place, without a full sort. For an even count it is
      // the upper of the two middle ones: of 4 samples, index 2, the third smallest.
      std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
      state.counters["median_us"] = micros[micros.size() / 2];
    }
    state.counters["lost"] = lost;
  }
  Q7SessionManager::destroySession(ZUQ7DataManager::kSessionName);
  manager->setQ7Session(nullptr);
  // What the session left queued runs while the peer, the hooks and the flag they write to still
  // exist.
  tavi::RunLoop::main().runPending();
  peer.stop();
  ZUQ7Hooks::install({});  // the slot holds this run's flag
}
// Real time, since a cycle is mostly spent waiting for the answer, which the main thread's
// processor time would not show.
BENCHMARK(BM_PollHundredOverLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
