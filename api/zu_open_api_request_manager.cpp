/*
 * Fetches an OAuth token with client credentials, stores it, and sends it along with quote and
 * news queries. The query methods build a request through requestWithBaseUrl() and pass it to
 * query(), which walks the JSON answer down to the wanted field and gives that to the caller's
 * block. The token is read from storage whenever a request is built, so a query made before
 * requestAccessToken() is answered uses the token stored earlier, or none. The market list is
 * stored in the user defaults and read back by financeMicListString().
 */
#include "api/zu_open_api_request_manager.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/secret_store.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_session.h"
#include "platform/ui/device.h"

using Json = nlohmann::ordered_json;

namespace {

namespace zu_open_api_request_manager {
constexpr char kTag[] = "openapi";
}  // namespace zu_open_api_request_manager
// The same key is used in the secret store and, for older builds, in the plain defaults. Changing
// it would lose sight of both stored tokens.
constexpr char kAccessTokenKey[] = "OpenAPIAccessToken";
constexpr char kTokenTypeKey[] = "OpenAPITokenType";
constexpr char kFinanceMicListKey[] = "financeMicList";
// The markets searchStockWithKey() looks in. It is fixed and does not follow the list that
// requestMarketList() stores.
constexpr char kDefaultFinanceMicList[] = "SS,SZ,XSGE,CCFX,HKG,HKI";

// Gives the text a value has in a query string or form body. Objects and arrays are sent as JSON
// text, and null becomes an empty text, so its key is still sent, as in "start_id=".
std::string textForm(const Json& value) {
  if (value.is_object() || value.is_array()) return tavi::jsonString(value);
  if (value.is_null()) return {};
  return tavi::stringValue(value);
}

std::optional<std::string> host(const char* key) {
  auto value = tavi::Bundle::main().currentEnvironmentString(key);
  if (!value) {
    TAVI_LOG(Error, zu_open_api_request_manager::kTag,
             std::string(key) + " has no entry for its current environment in the property list");
    return std::nullopt;
  }
  // Paths are appended with their own leading slash, so "host//" is cut to "host" and
  // "/quote/v1/real" follows with a single one. An entry made only of slashes ends as an empty
  // text, not as nullopt.
  std::string text = *value;
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// A missing entry and one that is not a text both give an empty result, which requestAccessToken()
// takes as not configured.
std::string clientCredentials() {
  const tavi::PlistValue* value = tavi::Bundle::main().objectForInfoDictionaryKey("OpenAPIClientCredentials");
  return value && value->isString() ? value->asString() : std::string();
}

// An answer that lacks the field (a server fault, a proxy's page that happens to be JSON) leaves
// the stored value as it was: removing it would leave the client without a token until the next
// start, when the one it had may still be good.
void storeText(tavi::KeyValueStore& store, const char* key, const Json* value) {
  // The order of the tests matters: get_ref() throws when the value is not a text, so is_string()
  // has to come first. A missing field arrives as a null pointer.
  if (!value || value->is_null() || (value->is_string() && value->get_ref<const std::string&>().empty())) {
    TAVI_LOG(Warning, zu_open_api_request_manager::kTag,
             std::string("the token answer has no ") + key + "; the stored one is kept");
    return;
  }
  (void)store.setObject(tavi::PlistValue(tavi::stringValue(*value)), key);  // a text: never refused
  (void)store.synchronize();  // a failed write is logged by the store, and the next change writes again
}

}  // namespace

ZUOpenAPIRequestManager& ZUOpenAPIRequestManager::manager() {
  // Never deleted, so the "this" held by a pending token answer stays valid even while the process
  // is ending.
  static ZUOpenAPIRequestManager* client = new ZUOpenAPIRequestManager();
  return *client;
}

std::optional<std::string> ZUOpenAPIRequestManager::oauthHost() { return host("OpenAPIOAuthHost"); }
std::optional<std::string> ZUOpenAPIRequestManager::openApiHost() { return host("OpenAPIHost"); }

std::optional<std::string> ZUOpenAPIRequestManager::storedAccessToken() {
  auto& secrets = tavi::SecretStore::standard();
  // The secret store is asked first, so once the token has been moved the plain defaults are no
  // longer looked at.
  if (auto token = secrets.stringForKey(kAccessTokenKey)) return token;
  // Older builds kept the token in the plain defaults: move it over once.
  auto& defaults = tavi::UserDefaults::standard();
  auto legacy = defaults.stringForKey(kAccessTokenKey);
  if (!legacy) return std::nullopt;
  (void)secrets.setObject(tavi::PlistValue(*legacy), kAccessTokenKey);  // a text: never refused
  (void)secrets.synchronize();  // a failed write is logged by the store, and the next change writes again
  // The plain copy is removed only after the token was handed to the secret store; the other way
  // round, a stop between the two steps would lose it.
  defaults.removeObjectForKey(kAccessTokenKey);
  (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
  return legacy;
}

std::optional<std::string> ZUOpenAPIRequestManager::storedTokenType() {
  return tavi::UserDefaults::standard().stringForKey(kTokenTypeKey);
}

// The session is made on first use and then shared by the token request and all queries. After
// resetSessionForTesting() the next call makes a new one.
std::shared_ptr<tavi::HttpSession> ZUOpenAPIRequestManager::sessionManager() {
  if (!session_) {
    tavi::HttpSessionConfiguration configuration;
    configuration.parseJson = true;
    configuration.acceptableContentTypes = {"application/json", "text/json", "text/javascript"};
    session_ = tavi::HttpSession::make(configuration);
  }
  return session_;
}

void ZUOpenAPIRequestManager::resetSessionForTesting() { session_.reset(); }

void ZUOpenAPIRequestManager::initialize() { requestAccessToken(); }

// Whatever happens, initializeDone() is called: without configuration before this returns,
// otherwise from the answer's callback whether that succeeded or not.
void ZUOpenAPIRequestManager::requestAccessToken() {
  auto tokenHost = oauthHost();
  if (!tokenHost || clientCredentials().empty()) {
    TAVI_LOG(Error, zu_open_api_request_manager::kTag,
             "no token request: the OAuth host or the client credentials are not configured");
    initializeDone();  // start-up must not wait for a token that cannot come
    return;
  }
  Json body{{"grant_type", "client_credentials"},
            {"redirect_uri", "NKVPro"},
            {"open_id", UIDevice::currentDevice().identifierForVendor()}};
  // The last argument selects the client credentials instead of a stored token, since this request
  // is what obtains the token. The null parameters leave the URL without a query string.
  auto request = requestWithBaseUrl(*tokenHost + "/oauth2/oauth2/token", nullptr, body, "POST", true);
  sessionManager()->dataTask(std::move(request), [this](const tavi::HttpResult& result) {
    if (result.error || !result.json || !result.json->is_object()) {
      TAVI_LOG(Warning, zu_open_api_request_manager::kTag,
               "token request failed: " + (result.error ? result.error->description : std::string("no answer")));
      // Reported all the same, so that start-up goes on with the token stored before (or none).
      initializeDone();
      return;
    }
    const Json& answer = *result.json;
    // The two fields are stored separately, so an answer with only one of them changes that one
    // and leaves the other as it was.
    storeText(tavi::SecretStore::standard(), kAccessTokenKey, tavi::jsonFind(answer, "access_token"));
    storeText(tavi::UserDefaults::standard(), kTokenTypeKey, tavi::jsonFind(answer, "token_type"));
    // The access and refresh tokens appear as *** in this line; their real values must stay out of
    // the log.
    TAVI_LOG(Info, zu_open_api_request_manager::kTag,
             "token:*** tokenType:" + tavi::stringValue(answer, "token_type") +
                 " expires_in:" + tavi::stringValue(answer, "expires_in") +
                 " scope:" + tavi::stringValue(answer, "scope") + " refresh_token:***");
    initializeDone();
  });
}

// The pairs keep the order in which the caller wrote them, because Json is the ordered variant.
// Anything but an object gives an empty list.
std::string ZUOpenAPIRequestManager::packetRequestBody(const Json& dictionary) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (dictionary.is_object()) {
    for (const auto& [key, value] : dictionary.items()) pairs.emplace_back(key, textForm(value));
  }
  return tavi::formEncode(pairs);
}

// A null paramDict or bodyDict means no query string or no body. With an object, a "?" is always
// added, so url must not bring a query of its own: {"page_count": "10", "start_id": "0"} appends
// "?page_count=10&start_id=0".
tavi::HttpRequest ZUOpenAPIRequestManager::requestWithBaseUrl(const std::string& url, const Json& paramDict,
                                                              const Json& bodyDict, const std::string& httpMethod,
                                                              bool reAuthorization) const {
  tavi::HttpRequest request;
  request.method = httpMethod;
  request.url = url;
  if (paramDict.is_object()) {
    std::string query;
    for (const auto& [key, value] : paramDict.items()) {
      if (!query.empty()) query += '&';
      query += tavi::percentEncode(key) + "=" + tavi::percentEncode(textForm(value));
    }
    request.url += "?" + query;
  }
  if (reAuthorization) {
    request.setHeader("Authorization", "Basic " + clientCredentials());
  } else {
    // Token type and token are read at this moment, so a renewed token is used from the next
    // request built. With neither stored, the header holds just the space between them.
    request.setHeader("Authorization", storedTokenType().value_or("") + " " + storedAccessToken().value_or(""));
  }
  request.setHeader("Content-Type", "application/x-www-form-urlencoded");
  if (bodyDict.is_object()) request.body = packetRequestBody(bodyDict);
  return request;
}

// An unconfigured host gives an empty URL instead of an error here; query() recognizes it and
// reports the failure in one place for its callers.
std::string ZUOpenAPIRequestManager::queryUrl(const std::string& path) const {
  auto base = openApiHost();
  return base ? *base + path : std::string();
}

void ZUOpenAPIRequestManager::query(tavi::HttpRequest request, std::vector<std::string> part,
                                    ResultBlock resultBlock, FailureBlock failureBlock) {
  // Catches the URLs that a missing host leaves behind: empty for a request without parameters,
  // "?..." for one with them, and "/..." when the configured host was nothing but slashes.
  if (request.url.empty() || request.url[0] == '?' || request.url[0] == '/') {
    TAVI_LOG(Error, zu_open_api_request_manager::kTag, "no query: OpenAPIHost is not configured");
    if (failureBlock) {
      // The failure is passed through the main queue instead of being called from here, so the
      // caller's block does not run in the middle of query().
      tavi::dispatchMain([failureBlock = std::move(failureBlock)] {
        failureBlock(tavi::HttpError{tavi::kURLErrorDomain, tavi::kURLErrorBadURL, "OpenAPIHost is not configured", ""});
      });
    }
    return;
  }
  sessionManager()->dataTask(std::move(request), [part = std::move(part), resultBlock = std::move(resultBlock),
                                                  failureBlock = std::move(failureBlock)](const tavi::HttpResult& result) {
    if (result.error || !result.json) {
      TAVI_LOG(Warning, zu_open_api_request_manager::kTag,
               "query failed: " + (result.error ? result.error->description : std::string("no answer")));
      if (failureBlock) {
        // An answer can lack both an error and JSON. An error is then made up for it, so the
        // failure block always has one to work with.
        failureBlock(result.error ? *result.error
                                  : tavi::HttpError{tavi::kHttpResponseErrorDomain, tavi::kURLErrorCannotDecodeContentData,
                                                    "no answer", result.response.url});
      }
      return;
    }
    if (!resultBlock) return;
    // Follows the keys one level at a time: {"data", "snapshot"} turns {"data": {"snapshot": X}}
    // into X, and an empty part passes the whole answer. Once a key is missing the pointer stays
    // null for the remaining ones.
    const Json* value = result.json.get();
    for (const auto& key : part) {
      value = value ? tavi::jsonFind(*value, key) : nullptr;
    }
    // A missing field is not a failure: the result block is still called, with a null value, so a
    // caller has to check the type before using it.
    resultBlock(value ? *value : Json());
  });
}

void ZUOpenAPIRequestManager::requestMarketList() {
  query(requestWithBaseUrl(queryUrl("/quote/v1/market/list"), nullptr, nullptr, "POST", false), {"data"},
        [](const Json& data) {
          // An answer without its list says nothing about the markets: the stored list stays.
          if (!data.is_array()) {
            TAVI_LOG(Warning, zu_open_api_request_manager::kTag,
                     "the market list answer has no list; the stored one is kept");
            return;
          }
          // An empty array does count as a list and replaces the stored codes with none; only an
          // answer without an array keeps them.
          tavi::PlistArray codes;
          for (const auto& market : tavi::arrayValue(data)) {
            TAVI_LOG(Info, zu_open_api_request_manager::kTag,
                     tavi::stringValue(market, "finance_name") + " | " + tavi::stringValue(market, "finance_mic"));
            codes.emplace_back(tavi::stringValue(market, "finance_mic"));
          }
          auto& defaults = tavi::UserDefaults::standard();
          // A list of texts: never refused.
          (void)defaults.setObject(tavi::PlistValue(std::move(codes)), kFinanceMicListKey);
          (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
          TAVI_LOG(Info, zu_open_api_request_manager::kTag, ZUOpenAPIRequestManager::manager().financeMicListString());
        });
}

// No failure block is passed on here, so a failed request is only logged and resultBlock is not
// called.
void ZUOpenAPIRequestManager::requestReal(const std::string& prodCodes, ResultBlock resultBlock) {
  Json params{{"en_prod_code", prodCodes}, {"fields", "prod_name,last_px,px_change,px_change_rate"}};
  query(requestWithBaseUrl(queryUrl("/quote/v1/real"), params, nullptr, "GET", false), {"data", "snapshot"},
        std::move(resultBlock));
}

void ZUOpenAPIRequestManager::searchStockWithKey(const std::string& key, ResultBlock resultBlock) {
  Json params{{"en_finance_mic", kDefaultFinanceMicList}, {"prod_code", key}, {"data_count", "30"}};
  query(requestWithBaseUrl(queryUrl("/quote/v1/wizard"), params, nullptr, "GET", false), {"data"},
        std::move(resultBlock));
}

void ZUOpenAPIRequestManager::requestQuoteSortWithHqTypeCode(const std::string& hqTypeCode,
                                                             const std::string& sortFieldName, int64_t sortType,
                                                             int64_t startPos, int64_t dataCount,
                                                             ResultBlock resultBlock) {
  // The numbers are put in as integers and become text only when the query string is built.
  Json params{{"en_hq_type_code", hqTypeCode}, {"sort_field_name", sortFieldName}, {"sort_type", sortType},
              {"start_pos", startPos},         {"data_count", dataCount},        {"fields", "prod_name,last_px,px_change_rate"}};
  query(requestWithBaseUrl(queryUrl("/quote/v1/sort"), params, nullptr, "GET", false), {"data", "sort"},
        std::move(resultBlock));
}

// startId is a JSON value, so a number and a text both work, and null sends the key with nothing
// after it. The page size is fixed at 10.
void ZUOpenAPIRequestManager::requestEquityInfoWithPageNo(int64_t pageNo, const Json& startId,
                                                          ResultBlock resultBlock) {
  Json params{{"page_no", pageNo}, {"page_count", "10"}, {"start_id", startId}};
  query(requestWithBaseUrl(queryUrl("/info/v2/news/equity_info"), params, nullptr, "GET", false), {"data"},
        std::move(resultBlock));
}

// The same request as the overload above, for callers that must also learn of a failure, for
// example to end a loading state.
void ZUOpenAPIRequestManager::requestEquityInfoWithPageNo(int64_t pageNo, const Json& startId,
                                                          ResultBlock resultBlock, FailureBlock failureBlock) {
  Json params{{"page_no", pageNo}, {"page_count", "10"}, {"start_id", startId}};
  query(requestWithBaseUrl(queryUrl("/info/v2/news/equity_info"), params, nullptr, "GET", false), {"data"},
        std::move(resultBlock), std::move(failureBlock));
}

// Always asks for the first page with three entries, independent of the paged calls above.
void ZUOpenAPIRequestManager::requestEquityInfoWithResultBlock(ResultBlock resultBlock) {
  Json params{{"page_no", "1"}, {"page_count", "3"}, {"start_id", "0"}};
  query(requestWithBaseUrl(queryUrl("/info/v2/news/equity_info"), params, nullptr, "GET", false), {"data"},
        std::move(resultBlock));
}

// url has to be complete, host included: one that begins with "/" is turned down by query() as
// unconfigured. The empty part list hands the caller the whole answer instead of its "data" field.
void ZUOpenAPIRequestManager::requestOpenAPIWithURL(const std::string& url, const Json& params,
                                                    ResultBlock resultBlock) {
  query(requestWithBaseUrl(url, params, nullptr, "GET", false), {}, std::move(resultBlock));
}

void ZUOpenAPIRequestManager::requestOpenAPIWithURL(const std::string& url, const Json& params,
                                                    ResultBlock resultBlock, FailureBlock failureBlock) {
  query(requestWithBaseUrl(url, params, nullptr, "GET", false), {}, std::move(resultBlock), std::move(failureBlock));
}

// Stored codes SS and SZ give "SS,SZ". Before a list was ever stored the result is empty; the
// default list is not put in its place.
std::string ZUOpenAPIRequestManager::financeMicListString() const {
  auto list = tavi::UserDefaults::standard().arrayForKey(kFinanceMicListKey);
  std::string joined;
  if (!list) return joined;
  for (const auto& code : *list) {
    if (!joined.empty()) joined += ',';
    joined += code.asString();
  }
  return joined;
}

std::string ZUOpenAPIRequestManager::defaultFinanceMicListString() { return kDefaultFinanceMicList; }

// Only the start of codeType is compared, and whatever follows the prefix is dropped: a type
// beginning with "XSHG" gives "SS". A type that matches no prefix comes back unchanged.
std::string ZUOpenAPIRequestManager::openAPIStockCodeTypeFromQ7SDKStockCodeType(const std::string& codeType) {
  static const std::pair<const char*, const char*> kPrefixes[] = {
      {"XSHE", "SZ"}, {"XSHG", "SS"}, {"XSGE", "XSGE"}, {"XHKG", "HKM"}};
  for (const auto& [prefix, market] : kPrefixes) {
    // rfind() with position 0 can match only at the very start, which makes it a test for the
    // prefix.
    if (codeType.rfind(prefix, 0) == 0) return market;
  }
  return codeType;
}
