// The usage log kit's costs: a record built with its text form on the caller's thread, its
// hand-over while the sender posts in the background, and a burst of 1,000 records posted to a
// local log peer over loopback HTTPS.
//
// Goals: under 20 µs per record on the caller's thread, which never waits on the network; a burst
// of 1,000 at the peer within 100 ms, none lost or doubled, in posts of many records.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "peers/log/log_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/net/http_types.h"
#include "usagelog/networks_server.h"
#include "usagelog/networks_tallier_config.h"
#include "usagelog/usage_events.h"

namespace {

using Json = nlohmann::ordered_json;

// A home, a peer and the endpoint pointing at it, for one benchmark.
struct Setup {
  Setup() {
    tavi::setLogLevel(tavi::LogLevel::Error);
    peer.setRecording(true);
    tavi::setDefaultCABundle(peer.caCertificatePath());
    tavi::PlistDictionary info = tavi::Bundle::main().infoDictionary();
    info.set("NetworksTallierServerUrl", tavi::PlistDictionary{{"current", "local"}, {"local", peer.baseUrl()}});
    bundle = std::make_unique<tavi::ScopedMainBundle>(std::move(info));
    auto& config = tavi::NetworksTallierConfig::sharedInstance();
    config.setIsDebug(false);
    config.setIsSendBatch(false);
    config.setIsWifiSendOnly(false);
  }
  tavi::ScopedTemporaryHome home;
  logpeer::LogPeer peer;
  std::unique_ptr<tavi::ScopedMainBundle> bundle;
};

Json loginOther() { return tavi::usageEventOther(tavi::kUsageEventLogin, "1001", 1'700'000'000.0); }

void BM_RecordTextForm(benchmark::State& state) {
  Setup setup;
  const Json other = loginOther();
  for (auto _ : state) {
    tavi::NetworksEvent record("K", "login", 200, other, "0D5F1B8E-2C4A-4B7E-9F10-3A6D8C2E1B47");
    benchmark::DoNotOptimize(record.dictionaryValue());
  }
}
BENCHMARK(BM_RecordTextForm);

// What a screen's call costs while the sender thread posts what came before.
void BM_HandOverWhilePosting(benchmark::State& state) {
  Setup setup;
  tavi::NetworksServer server;
  server.checkAppKey("K");
  const Json other = loginOther();
  for (auto _ : state) {
    server.sendEvent(tavi::NetworksEvent("", "login", 200, other, "0D5F1B8E-2C4A-4B7E-9F10-3A6D8C2E1B47"));
  }
  server.drain();
}
BENCHMARK(BM_HandOverWhilePosting);

// 1,000 records handed over at once until the last is at the peer.
void BM_BurstOf1000AtThePeer(benchmark::State& state) {
  Setup setup;
  tavi::NetworksServer server;
  server.checkAppKey("K");
  const Json other = loginOther();
  size_t bursts = 0;
  size_t posts = 0;
  bool exact = true;
  for (auto _ : state) {
    state.PauseTiming();
    setup.peer.clear();
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) server.sendEvent(tavi::NetworksEvent("", std::to_string(i), 200, other, "S"));
    server.drain();
    state.PauseTiming();
    std::set<std::string> ids;
    size_t count = 0;
    for (const auto& record : setup.peer.acceptedRecords()) {
      ids.insert(record.at("eventId"));
      ++count;
    }
    exact = exact && count == 1000 && ids.size() == 1000;
    posts += setup.peer.postCount();
    ++bursts;
    state.ResumeTiming();
  }
  state.counters["posts_per_burst"] = bursts ? static_cast<double>(posts) / bursts : 0;
  state.counters["none_lost_or_doubled"] = exact ? 1 : 0;
  if (!exact) state.SkipWithError("records lost or doubled");
}
BENCHMARK(BM_BurstOf1000AtThePeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
