/*
 * Runs the open-API client against the fixture's peer and checks both sides of each exchange: the
 * requests the peer recorded, and what the client stored, logged or handed to its blocks. The
 * client is one shared object, so the fixture gives it a fresh session and listener for each test
 * and detaches it afterwards. Token requests are awaited through the listener's done report,
 * queries through their result block. Tests that check the bearer fetch a token first, because a
 * query carries whatever token is stored when it is built. The last test sends nothing and checks
 * only the strings and requests the client builds.
 */
#include "api/zu_open_api_request_manager.h"

#include "api/api_test_support.h"
#include "platform/foundation/log.h"
#include "platform/foundation/secret_store.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_types.h"
#include "platform/ui/device.h"

namespace {

using api_testing::Json;
using tavi::ApiScript;

// Must equal the "OpenAPIClientCredentials" entry of the property list in force, since the tests
// compare the whole "Basic" header with it.
constexpr char kCredentials[] =
    "Jr3uRrOjI4jJhUqGtq3yr8HshWz4LEMRBoyNrIRbXBM8uJ9yG1xFhvICl0HURlVIn0xqI9kBmJBmZqpHxqjlK7NfQTPaDFVxFB==";

// Keeps the done reports in order of arrival. Repeated runs append the same task name again, so
// the growing count, not the name, shows that a new run has ended.
class Recorder : public TaskStatusListenerDelegate {
 public:
  void taskStatusListenerTaskDone(const std::string& taskClass) override { done.push_back(taskClass); }
  std::vector<std::string> done;
};

class OpenApiRequestManagerTest : public testing::Test, public api_testing::ApiFixture {
 protected:
  // The members declared below are already built when this body runs. The delegate is set before
  // the client is registered, so no report can come in without a recorder.
  OpenApiRequestManagerTest() {
    client_.resetSessionForTesting();
    listener_->delegate = recorder_;
    listener_->registerTask(client_);
  }
  // The client outlives the fixture. This body runs before the members are destroyed, so the
  // client lets go of the listener while it still exists.
  ~OpenApiRequestManagerTest() override { client_.setTaskStatusListener(nullptr); }

  // True means that the client reported done, not that it got a token: a failed request reports
  // too. Tests must check the stored token themselves. The count is taken before the request, so a
  // second fetch in one test waits for the list to grow from 1 to 2 and is not satisfied by the
  // first report.
  bool fetchToken() {
    const size_t before = recorder_->done.size();
    client_.requestAccessToken();
    return waitFor([&] { return recorder_->done.size() > before; });
  }

  // Runs one query and gives what its block received (nothing when it was not called).
  std::optional<Json> run(const std::function<void(ZUOpenAPIRequestManager::ResultBlock)>& call) {
    std::optional<Json> got;
    const size_t before = peer_.requests().size();
    call([&](const Json& result) { got = result; });
    // Ends at the block or at one more recorded request, whichever comes first. A refused query
    // gets past this wait but never fulfils the next one, so the result stays empty.
    waitFor([&] { return got.has_value() || peer_.requests().size() > before; });
    waitFor([&] { return got.has_value(); });  // the block, when it comes, right after the request
    return got;
  }

  ZUOpenAPIRequestManager& client_ = ZUOpenAPIRequestManager::manager();
  std::shared_ptr<ZUTaskStatusListener> listener_ = std::make_shared<ZUTaskStatusListener>();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(OpenApiRequestManagerTest, TokenRequestSendsTheThreePairsWithTheConfiguredBasicValue) {
  // Capturing starts before the fetch, so that the checks at the end cover what is logged during
  // the whole exchange.
  tavi::ScopedLogCapture log;
  ASSERT_TRUE(fetchToken());
  EXPECT_EQ(recorder_->done, std::vector<std::string>{"ZUOpenAPIRequestManager"});

  const auto sent = peer_.requestsFor("", "/oauth2/oauth2/token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/oauth2/oauth2/token") << "no query part";
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Basic ") + kCredentials);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0].params.size(), 3u);
  EXPECT_EQ(sent[0].param("grant_type"), "client_credentials");
  EXPECT_EQ(sent[0].param("redirect_uri"), "NKVPro");
  EXPECT_EQ(sent[0].param("open_id"), UIDevice::currentDevice().identifierForVendor());

  // Tokens are numbered by issue, so index 0 is the one this fetch was given; at() throws if the
  // peer issued none.
  const std::string issued = peer_.issuedOpenApiTokens().at(0);
  EXPECT_EQ(ZUOpenAPIRequestManager::storedAccessToken(), issued);
  EXPECT_EQ(ZUOpenAPIRequestManager::storedTokenType(), "Bearer");
  EXPECT_FALSE(tavi::UserDefaults::standard().objectForKey("OpenAPIAccessToken")) << "a token is a secret";
  EXPECT_FALSE(log.contains(issued)) << "tokens stay out of the log";
  EXPECT_FALSE(log.contains(kCredentials));
}

TEST_F(OpenApiRequestManagerTest, AFailedTokenRequestKeepsTheOldTokenAndStillReportsDone) {
  // Seeds a token the peer never issued, so that finding "old" afterwards proves the failure left
  // the store alone.
  EXPECT_TRUE(tavi::SecretStore::standard().setObject(std::string("old"), "OpenAPIAccessToken"));
  EXPECT_TRUE(tavi::UserDefaults::standard().setObject(std::string("Bearer"), "OpenAPITokenType"));
  auto status = ApiScript::of(ApiScript::Kind::Status);
  status.status = 401;
  peer_.script("", "/oauth2/oauth2/token", status);
  ASSERT_TRUE(fetchToken()) << "start-up must go on";
  EXPECT_EQ(ZUOpenAPIRequestManager::storedAccessToken(), "old");

  // The wrong credentials get the peer's own refusal.
  peer_.clearScripts();
  // The hosts still point at the peer and only the credentials differ, so the request arrives and
  // is refused there. The scripted 401 has to be cleared first, or it would answer in place of the
  // peer's own check.
  tavi::PlistDictionary info = api_testing::infoWithHosts(peer_.baseUrl());
  info.set("OpenAPIClientCredentials", tavi::PlistValue("QUJD"));
  tavi::ScopedMainBundle wrong(info);
  ASSERT_TRUE(fetchToken());
  EXPECT_EQ(ZUOpenAPIRequestManager::storedAccessToken(), "old");
  EXPECT_TRUE(peer_.issuedOpenApiTokens().empty());
}

TEST_F(OpenApiRequestManagerTest, QueriesCarryTheBearerAndHandOnTheirPart) {
  // Before any token: the request still goes out, the refusal is only logged.
  auto refused = run([&](auto block) { client_.requestReal("600570.SS", block); });
  EXPECT_FALSE(refused);
  EXPECT_EQ(peer_.requests().back().path, "/quote/v1/real");
  EXPECT_EQ(peer_.requests().back().header("Authorization").find("oa-"), std::string::npos);

  ASSERT_TRUE(fetchToken());
  const std::string bearer = "Bearer " + peer_.issuedOpenApiTokens().at(0);

  // The snapshot as this test's own answer: what the client hands on is the data's "snapshot".
  const Json rows{{"fields", {"prod_name", "last_px", "px_change", "px_change_rate"}},
                  {"000001.SZ", {"平安银行", 10.88, 0.12, 1.1}}};
  // The rows sit two levels deep, under "data" and then "snapshot"; the block must receive them
  // without either wrapper.
  peer_.setOpenApiAnswer("/quote/v1/real", Json{{"data", {{"snapshot", rows}}}});
  auto snapshot = run([&](auto block) { client_.requestReal("600570.SS,000001.SZ", block); });
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(*snapshot, rows);
  auto real = peer_.requests().back();
  EXPECT_EQ(real.method, "GET");
  EXPECT_EQ(real.header("Authorization"), bearer);
  EXPECT_EQ(real.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(real.param("fields"), "prod_name,last_px,px_change,px_change_rate");

  // The three numbers 1, 0 and 2 are sort type, start position and row count; they differ so that
  // a swapped pair would show in the checks below.
  auto sorted = run([&](auto block) { client_.requestQuoteSortWithHqTypeCode("XSHG.ESA.M", "px_change_rate", 1, 0, 2, block); });
  ASSERT_TRUE(sorted);
  EXPECT_EQ(sorted->size(), 3u) << "fields and two rows";
  auto sort = peer_.requests().back();
  EXPECT_EQ(sort.path, "/quote/v1/sort");
  EXPECT_EQ(sort.param("sort_type"), "1");
  EXPECT_EQ(sort.param("start_pos"), "0");
  EXPECT_EQ(sort.param("data_count"), "2");
  EXPECT_EQ(sort.param("fields"), "prod_name,last_px,px_change_rate");

  // The market news: one element naming its list of as many items as asked.
  auto news = run([&](auto block) { client_.requestEquityInfoWithResultBlock(block); });
  ASSERT_TRUE(news);
  ASSERT_EQ(news->size(), 1u);
  // Takes the first member of the element whatever its key, so only the length of the list counts:
  // three items for page_count=3.
  EXPECT_EQ((*news)[0].begin().value().size(), 3u);
  auto equity = peer_.requests().back();
  // Comparing the whole target fixes the order of the parameters as well as their values.
  EXPECT_EQ(equity.target, "/info/v2/news/equity_info?page_no=1&page_count=3&start_id=0");
  const Json pageTwo = Json::array({Json{{"list", Json::array({Json{{"id", 41}}, Json{{"id", 42}}})}}});
  peer_.setOpenApiAnswer("/info/v2/news/equity_info", Json{{"data", pageTwo}});
  auto page = run([&](auto block) { client_.requestEquityInfoWithPageNo(2, 40, block); });
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, pageTwo);
  EXPECT_EQ(peer_.requests().back().target, "/info/v2/news/equity_info?page_no=2&page_count=10&start_id=40");

  auto whole = run([&](auto block) {
    client_.requestOpenAPIWithURL(peer_.baseUrl() + "/quote/v1/real", Json{{"en_prod_code", "600570.SS"}}, block);
  });
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->contains("data")) << "the whole answer";
}

TEST_F(OpenApiRequestManagerTest, AFailedQueryReachesTheFailureBlockWithItsErrorAndNeverTheResultBlock) {
  ASSERT_TRUE(fetchToken());
  const std::string path = "/info/v2/news/company_news";
  struct Case {
    const char* name;
    std::optional<ApiScript> script;
    std::string url;
    const char* domain;
    int code;
  };
  // A null domain marks the case that must succeed. Code 0 means that only the domain is checked,
  // as for the dropped connection.
  const Case cases[] = {
      {"server error", ApiScript::of(ApiScript::Kind::Status), peer_.baseUrl() + path, tavi::kHttpResponseErrorDomain,
       tavi::kURLErrorBadServerResponse},
      {"not JSON", ApiScript::of(ApiScript::Kind::NotJson), peer_.baseUrl() + path, tavi::kHttpResponseErrorDomain,
       tavi::kURLErrorCannotDecodeContentData},
      {"dropped", ApiScript::of(ApiScript::Kind::Drop), peer_.baseUrl() + path, tavi::kURLErrorDomain, 0},
      {"answered", std::nullopt, peer_.baseUrl() + path, nullptr, 0},
  };
  for (const auto& c : cases) {
    // Scripts would otherwise carry over from the case before; the last case has none and needs
    // the peer's ordinary answer.
    peer_.clearScripts();
    if (c.script) peer_.script("", path, *c.script);
    std::optional<Json> result;
    std::optional<tavi::HttpError> error;
    client_.requestOpenAPIWithURL(
        c.url, Json{{"start_id", "0"}}, [&](const Json& answer) { result = answer; },
        [&](const tavi::HttpError& e) { error = e; });
    ASSERT_TRUE(waitFor([&] { return result.has_value() || error.has_value(); })) << c.name;
    if (!c.domain) {
      EXPECT_FALSE(error) << c.name;
      EXPECT_EQ((*result)["data"], Json::array()) << c.name;
      continue;
    }
    EXPECT_FALSE(result) << c.name;
    EXPECT_EQ(error->domain, c.domain) << c.name;
    if (c.code != 0) {
      EXPECT_EQ(error->code, c.code) << c.name;
    }
    EXPECT_FALSE(error->description.empty()) << c.name;
  }
}

TEST_F(OpenApiRequestManagerTest, SearchKeepsAKeyWithSeparatorsAsOneValue) {
  ASSERT_TRUE(fetchToken());
  // Unencoded, the "&" would end the value after "恒生 " and "x=1" would arrive as a parameter of
  // its own; hence the check below that no "x" exists.
  auto found = run([&](auto block) { client_.searchStockWithKey("恒生 &x=1", block); });
  ASSERT_TRUE(found);
  // An empty answer still reaches the block, which is different from the block not being called.
  EXPECT_TRUE(found->empty());
  auto sent = peer_.requests().back();
  EXPECT_EQ(sent.param("prod_code"), "恒生 &x=1");
  EXPECT_EQ(sent.params.count("x"), 0u);
  EXPECT_EQ(sent.param("en_finance_mic"), "SS,SZ,XSGE,CCFX,HKG,HKI");
  EXPECT_EQ(sent.param("data_count"), "30");

  auto hit = run([&](auto block) { client_.searchStockWithKey("恒生", block); });
  EXPECT_EQ((*hit)[0]["prod_code"], "600570.SS");
}

TEST_F(OpenApiRequestManagerTest, MarketListIsPostedWithoutABodyAndStoresItsCodes) {
  EXPECT_EQ(client_.financeMicListString(), "");
  ASSERT_TRUE(fetchToken());
  client_.requestMarketList();
  // The operation takes no block, so the stored list turning non-empty is the sign that the answer
  // was handled. This works only because the list was empty at the start.
  ASSERT_TRUE(waitFor([&] { return !client_.financeMicListString().empty(); }));
  EXPECT_EQ(client_.financeMicListString(), "SS,SZ,HKM");
  auto sent = peer_.requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_TRUE(sent.body.empty());
  EXPECT_EQ(sent.header("Authorization"), "Bearer " + peer_.issuedOpenApiTokens().at(0));
}

// A 200 answer that lacks the field is no reason to forget what the last good answer gave.
TEST_F(OpenApiRequestManagerTest, AnAnswerWithoutItsFieldKeepsWhatIsStored) {
  ASSERT_TRUE(fetchToken());
  const std::string issued = peer_.issuedOpenApiTokens().at(0);
  client_.requestMarketList();
  ASSERT_TRUE(waitFor([&] { return !client_.financeMicListString().empty(); }));

  auto bare = ApiScript::of(ApiScript::Kind::Status);
  bare.status = 200;  // {"error":"scripted status"}: neither a token nor a list
  peer_.script("", "/oauth2/oauth2/token", bare);
  peer_.script("", "/quote/v1/market/list", bare);
  // Begins after the good round, so the messages awaited below can come only from the bare
  // answers.
  tavi::ScopedLogCapture log;
  ASSERT_TRUE(fetchToken());
  EXPECT_EQ(ZUOpenAPIRequestManager::storedAccessToken(), issued);
  EXPECT_EQ(ZUOpenAPIRequestManager::storedTokenType(), "Bearer");
  EXPECT_TRUE(log.contains("the token answer has no OpenAPIAccessToken"));

  client_.requestMarketList();
  // The stored codes are expected to stay the same, so waiting on them would end at once; the log
  // line shows that the second answer has been handled.
  ASSERT_TRUE(waitFor([&] { return log.contains("the market list answer has no list"); }));
  EXPECT_EQ(client_.financeMicListString(), "SS,SZ,HKM");
}

TEST(OpenApiRequestBuildingTest, FormStringsQueriesAndCodeTypes) {
  EXPECT_EQ(ZUOpenAPIRequestManager::packetRequestBody(Json::object()), "");
  EXPECT_EQ(ZUOpenAPIRequestManager::packetRequestBody(Json{{"k", "v"}}), "k=v");
  // Each of the two characters takes three UTF-8 bytes, E6 81 92 and E7 94 9F. The space becomes
  // "+" and the "&" becomes "%26", while the number 1 is written as plain digits.
  EXPECT_EQ(ZUOpenAPIRequestManager::packetRequestBody(Json{{"a", 1}, {"b", "恒生 &x"}}),
            "a=1&b=%E6%81%92%E7%94%9F+%26x");

  auto& client = ZUOpenAPIRequestManager::manager();
  // An empty dictionary and a null one are different: the first still adds the "?", the second
  // leaves the URL untouched.
  EXPECT_EQ(client.requestWithBaseUrl("https://h/p", Json::object(), nullptr, "GET", false).url, "https://h/p?");
  EXPECT_EQ(client.requestWithBaseUrl("https://h/p", nullptr, nullptr, "GET", false).url, "https://h/p");
  auto basic = client.requestWithBaseUrl("https://h/t", nullptr, Json{{"grant_type", "x"}}, "POST", true);
  EXPECT_EQ(basic.header("Authorization"), std::string("Basic ") + kCredentials);
  EXPECT_EQ(basic.body, "grant_type=x");

  struct Case {
    const char* in;
    const char* out;
  };
  // For a known market whatever follows the code is dropped, after a dot or a dash: "XSHG.ESA.M"
  // gives "SS" and "XHKG-M" gives "HKM". An unknown one keeps its ending, so "XBHS.HY" comes back
  // whole, and so does an empty string.
  for (const Case& c : {Case{"XSHE", "SZ"}, Case{"XSHG.ESA.M", "SS"}, Case{"XSGE.F", "XSGE"}, Case{"XHKG-M", "HKM"},
                        Case{"XHKG", "HKM"}, Case{"XBHS.HY", "XBHS.HY"}, Case{"", ""}}) {
    EXPECT_EQ(ZUOpenAPIRequestManager::openAPIStockCodeTypeFromQ7SDKStockCodeType(c.in), c.out) << c.in;
  }
  EXPECT_EQ(ZUOpenAPIRequestManager::defaultFinanceMicListString(), "SS,SZ,XSGE,CCFX,HKG,HKI");
}

}  // namespace
