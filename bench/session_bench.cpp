// Realtime snapshot round trips (function 3001) over loopback against the local quote peer, with 1
// and with 100 requests in flight: requests per second and the median round trip in microseconds.
// The peer answers each request with a one-stock snapshot, so what is measured is the session:
// queueing, encoding, writing, reading, decoding and matching the answer to its request.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "peers/quote/demo_market.h"
#include "peers/quote/quote_peer.h"
#include "platform/foundation/files.h"
#include "quotekit/codec/record.h"
#include "quotekit/codec/tag_item.h"
#include "quotekit/session/q7_session.h"

namespace {

// Drives one logged-in session against an in-process peer and times batches of requests through
// it. Setup starts the peer, points the session at it and blocks until Ready hears the
// session-ready event. The benchmark then sends a batch, each request carrying its own send time,
// and Waiter turns that time into a round trip when the answer is handled. The flag and counters
// that the callbacks write are guarded by a mutex, and a condition variable wakes the waiting
// thread.
constexpr const char* kAppKey = "bench-key";
constexpr const char* kAppSecret = "bench-secret-0123456789";
using SteadyClock = std::chrono::steady_clock;

class Ready : public ISessionEvent {
 public:
  void sessionOnEvent(IQ7Session& session, int32_t event, const std::string&) override {
    // Login is sent from the callback because the thread that built Setup is blocked waiting for
    // the ready event.
    if (event == kQ7EventTemplateChecked) session.loginWithUserName("bench", "bench");
    if (event == kQ7EventSessionReady) {
      std::lock_guard lock(mutex);
      ready = true;
      changed.notify_all();
    }
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
};

// Counts answers and keeps each request's round trip.
class Waiter : public INetworkResponse {
 public:
  void handleMessage(const Q7Message&, int32_t error, const std::any& userInfo) override {
    // The cast throws unless userInfo holds exactly this time_point type, so a send that names a
    // Waiter must pass SteadyClock::now() or the like.
    const auto sent = std::any_cast<SteadyClock::time_point>(userInfo);
    std::lock_guard lock(mutex);
    if (error == kQ7ResultAnswered) {
      roundTrips.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - sent).count());
    } else {
      ++failures;
    }
    // Failures count as done too; otherwise one failed request would leave waitFor short of its
    // target.
    ++done;
    changed.notify_all();
  }
  void waitFor(size_t count) {
    std::unique_lock lock(mutex);
    // The predicate is tested before sleeping, so answers that came before the wait are not
    // missed.
    changed.wait(lock, [&] { return done >= count; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  size_t done = 0;
  size_t failures = 0;
  std::vector<double> roundTrips;
};

struct Setup {
  tavi::ScopedTemporaryHome home;
  quotepeer::QuotePeer peer{{"", kAppSecret, kAppKey}};
  std::shared_ptr<Ready> ready = std::make_shared<Ready>();
  std::shared_ptr<IQ7Session> session = IQ7Session::make();

  Setup() {
    quotepeer::PeerRecord answer;
    answer.group(20030).push_back(quotepeer::demoSnapshot("600000", "XSHG.ESA"));
    peer.setFixedAnswer(3001, answer);
    peer.setRecording(false);
    peer.start();
    auto& settings = session->getSessionSettings();
    settings.setNetworkAddr(Q7NetworkAddr{"peer", "127.0.0.1", peer.port()});
    settings.setAppKey(kAppKey);
    settings.setAppSecret(kAppSecret);
    settings.setQueueSize(1000);
    // The delegate is set before initiate(), since login depends on an event that the delegate
    // must receive.
    session->setDelegate(ready);
    if (session->initiate() != 0) std::abort();
    std::unique_lock lock(ready->mutex);
    ready->changed.wait(lock, [&] { return ready->ready; });
  }

  Q7Message request() {
    Q7Message message = session->createMessageWithBizID(kQ7BusinessId, 3001, 0);
    message->getItem(61)->setInt8(2, 0);
    IRecord* stock = message->setGroup(20030)->addRecord();
    stock->getItem(48)->setString("600000", 0);
    stock->getItem(167)->setString("XSHG.ESA", 0);
    return message;
  }
};

void BM_RealtimeRoundTrips(benchmark::State& state) {
  static Setup* setup = new Setup();  // one session for every run of the program
  const size_t inFlight = static_cast<size_t>(state.range(0));
  auto waiter = std::make_shared<Waiter>();
  for (auto _ : state) {
    // done keeps growing over the iterations, so the target is relative: with 100 in flight the
    // second iteration starts at 100 and waits for 200. The previous batch is complete here, so no
    // answer is changing done.
    const size_t target = waiter->done + inFlight;
    for (size_t i = 0; i < inFlight; ++i) {
      setup->session->sendMessage(setup->request(), waiter, SteadyClock::now());
    }
    waiter->waitFor(target);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inFlight));
  std::vector<double> trips = waiter->roundTrips;
  if (!trips.empty()) {
    // nth_element only places the middle value and reorders the rest, hence the copy. With four
    // trips it picks index 2, the upper of the two middle ones.
    std::nth_element(trips.begin(), trips.begin() + static_cast<std::ptrdiff_t>(trips.size() / 2), trips.end());
    state.counters["median_us"] = trips[trips.size() / 2];
  }
  state.counters["failures"] = static_cast<double>(waiter->failures);
}

// The thread sleeps while answers are under way, so CPU time would leave out most of the round
// trip.
BENCHMARK(BM_RealtimeRoundTrips)->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
