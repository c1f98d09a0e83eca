// The operator API client's own costs: parsing and judging an answer with a 20-row data_list,
// building request bodies, and what the client adds to a loopback round trip against the local API
// peer (a bare session round trip beside the same call through the client, the demo user signed in
// as the sign-in screen signs in: the client sends nothing for the user while nobody is).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_api_types.h"
#include "api/zu_https_request_manager.h"
#include "bench/request_layer_check.h"
#include "peers/api/api_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/http_session.h"

namespace {

using Json = nlohmann::ordered_json;

std::string twentyRowAnswer() {
  Json rows = Json::array();
  for (int i = 0; i < 20; ++i) {
    rows.push_back(Json{{"stock_code", "6005" + std::to_string(70 + i)},
                        {"stock_name", "恒生电子"},
                        {"current_amount", 100 * i},
                        {"cost_price", "35.50"},
                        {"income_balance", 12.5 * i},
                        {"exchange_type", "1"}});
  }
  return tavi::jsonString(Json{{"error_no", "0"}, {"error_info", ""}, {"data_list", rows}});
}

void BM_ParseAndJudgeAnswer(benchmark::State& state) {
  const std::string text = twentyRowAnswer();
  for (auto _ : state) {
    auto answer = tavi::parseJson(text);
    bool ok = answer && answer->is_object() && ZUAnswerSucceeded(*answer);
    const Json& list = tavi::arrayValue(*answer, "data_list");
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(list.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndJudgeAnswer);

// The client's own share of the above: judging an answer the session already parsed.
void BM_JudgeParsedAnswer(benchmark::State& state) {
  const Json answer = tavi::parseJson(twentyRowAnswer()).value();
  for (auto _ : state) {
    bool ok = answer.is_object() && ZUAnswerSucceeded(answer);
    const Json& list = tavi::arrayValue(answer, "data_list");
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(list.size());
  }
}
BENCHMARK(BM_JudgeParsedAnswer);

// The same text through the JSON library's plain parser, without the foundation's depth guard
// (which runs the library's callback parser): the share of the guard in the figure above.
void BM_PlainLibraryParse(benchmark::State& state) {
  const std::string text = twentyRowAnswer();
  for (auto _ : state) {
    Json answer = Json::parse(text, nullptr, false);
    benchmark::DoNotOptimize(answer.size());
  }
}
BENCHMARK(BM_PlainLibraryParse);

void BM_RequestObjectBody(benchmark::State& state) {
  for (auto _ : state) {
    Json body{{"access_token", "at-0123456789abcdef"}, {"mobile_tel", "13800138000"}, {"nick_name", "昵称"},
              {"sex", "1"}, {"channel", "1"}, {"open_id", "oABCDEF0123456789"}, {"open_name", "微信名"}};
    auto request = ZUHttpsRequestManager::requestWithUrl("http://127.0.0.1:1/user/func_social_account_bind", body);
    benchmark::DoNotOptimize(request.body.data());
  }
}
BENCHMARK(BM_RequestObjectBody);

void BM_TradeParameterBody(benchmark::State& state) {
  tavi::ScopedTemporaryHome home;
  auto& profile = ZUProfileManager::manager();
  profile.setAccessToken("at-0123456789abcdef");
  profile.setSimulatorAccount("S10086");
  profile.setSimulatorCompanyId("9999");
  profile.setCurrentAccountType(0);
  const Json entrust{{"stock_code", "600570"}, {"exchange_type", "1"}, {"entrust_amount", 100},
                     {"entrust_price", "35.50"}, {"entrust_bs", "1"}};
  for (auto _ : state) {
    auto request = tavi::HttpRequest::postJson("http://127.0.0.1:1/trade/func_entrust_save",
                                               ZUHttpsRequestManager::addCommonTradeParamWithParam(entrust));
    benchmark::DoNotOptimize(request.body.data());
  }
}
BENCHMARK(BM_TradeParameterBody);

// What the client adds to a round trip on the main thread, without the network: the request built
// from the profile and the property list, and the answer step on an answer the session parsed.
void BM_ClientSideOfACall(benchmark::State& state) {
  tavi::ScopedTemporaryHome home;
  tavi::PlistDictionary info = tavi::Bundle(tavi::Bundle::defaultResourcePath()).infoDictionary();
  info.set("HostBaseUrl", tavi::PlistValue(tavi::PlistDictionary{{"current", "bench"}, {"bench", "http://127.0.0.1:1"}}));
  tavi::ScopedMainBundle bundle(std::move(info));
  ZUProfileManager::manager().setAccessToken("at-0123456789abcdef");
  auto& client = ZUHttpsRequestManager::manager();
  tavi::HttpResult result;
  result.json = std::make_shared<const Json>(tavi::parseJson(twentyRowAnswer()).value());
  for (auto _ : state) {
    const std::string url = client.urlStrWithNodeName("trade", "func_stock_qry");
    Json body{{"access_token", ZUProfileManager::manager().accessToken().value_or("")},
              {"company_id", "9999"}, {"busin_account", "S10086"}, {"password", "470258"}, {"fund_account", "S10086"}};
    auto request = ZUHttpsRequestManager::requestWithUrl(url, body);
    benchmark::DoNotOptimize(request.body.data());
    std::optional<ZUError> outcome;
    client.processResponseObject(result, [&](const ZUResult& answer, const std::optional<ZUError>& error) {
      benchmark::DoNotOptimize(answer.get());
      outcome = error;
    });
    if (!bench_fixtures::answeredAsMeasured(state, outcome)) break;
  }
}
BENCHMARK(BM_ClientSideOfACall);

struct LoopbackServer {
  LoopbackServer() {
    tavi::PlistDictionary info = tavi::Bundle(tavi::Bundle::defaultResourcePath()).infoDictionary();
    info.set("HostBaseUrl", tavi::PlistValue(tavi::PlistDictionary{{"current", "bench"}, {"bench", peer.baseUrl()}}));
    bundle = std::make_unique<tavi::ScopedMainBundle>(std::move(info));
    peer.setFixture("trade", "func_stock_qry", tavi::parseJson(twentyRowAnswer()).value());
  }
  tavi::ScopedTemporaryHome home;
  tavi::ApiPeer peer;
  std::unique_ptr<tavi::ScopedMainBundle> bundle;
};

bool wait(const bool& done) { return tavi::RunLoop::main().runUntil([&] { return done; }, 10.0); }

void BM_RoundTripBareSession(benchmark::State& state) {
  LoopbackServer server;
  auto session = tavi::HttpSession::make(tavi::HttpSessionConfiguration::jsonClient());
  const std::string url = server.peer.baseUrl() + "/trade/func_stock_qry";
  for (auto _ : state) {
    bool done = false;
    session->dataTask(tavi::HttpRequest::postJson(url, Json{{"access_token", ""}}),
                      [&](const tavi::HttpResult& result) {
                        benchmark::DoNotOptimize(result.json.get());
                        done = true;
                      });
    if (!wait(done)) {
      state.SkipWithError("no answer");
      break;
    }
  }
}
BENCHMARK(BM_RoundTripBareSession)->UseRealTime();

void BM_RoundTripThroughTheClient(benchmark::State& state) {
  LoopbackServer server;
  auto& client = ZUHttpsRequestManager::manager();
  client.resetSessionForTesting();
  if (!bench_fixtures::signInDemoUser(state, server.peer)) return;
  for (auto _ : state) {
    bool done = false;
    std::optional<ZUError> outcome;
    client.requestUserStockQueryWithCompanyId("9999", "S10086", "S10086", "470258",
                                              [&](const ZUResult& result, const std::optional<ZUError>& error) {
                                                benchmark::DoNotOptimize(result.get());
                                                outcome = error;
                                                done = true;
                                              });
    if (!wait(done)) {
      state.SkipWithError("no answer");
      break;
    }
    if (!bench_fixtures::answeredAsMeasured(state, outcome)) break;
  }
  ZUProfileManager::manager().userLogout();  // the profile is the process's: later benchmarks start signed out
}
BENCHMARK(BM_RoundTripThroughTheClient)->UseRealTime();

}  // namespace
