// ZUOpenAPIRequestManager: the client of the maker's open API (OAuth 2.0, HTTPS).
//
// At each run of the start-up chain it asks for a token with the client-credentials grant (the
// client's credentials come from the property list, "OpenAPIClientCredentials"), keeps it (the
// token in the secret store, its type in the defaults) and reports itself done with
// initializeDone(): after a stored token, and also after a failure, so that start-up goes on (the
// queries then carry the token stored before, or none). An answer without a token (or without its
// type) keeps the one stored before. Every query carries "<type> <token>".
//
// Hosts: the environment dictionaries "OpenAPIOAuthHost" (token) and "OpenAPIHost" (queries) of the
// property list. Queries are percent-encoded (RFC 3986), form bodies form-encoded, both in UTF-8.
//
// Result blocks run on the main run loop, on success only; a failure is logged and, where an
// operation takes a failure block, handed to it (main run loop) with the error. Certificates
// and host names are always verified. Tokens never reach the log. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/zu_task_status_listener.h"
#include "platform/foundation/class_registry.h"

namespace tavi {
class HttpSession;
struct HttpRequest;
struct HttpError;
}  // namespace tavi

class ZUOpenAPIRequestManager : public tavi::Object, public TaskStatusReporting {
 public:
  using Json = nlohmann::ordered_json;
  // Gets the decoded answer or the part of it an operation names (a null value when it is missing).
  using ResultBlock = std::function<void(const Json& result)>;
  // Gets the error of a failed query: no host configured, a transport or HTTP failure, or an
  // answer that is not JSON.
  using FailureBlock = std::function<void(const tavi::HttpError& error)>;

  static ZUOpenAPIRequestManager& manager();

  // Start-up task entry: requestAccessToken().
  void initialize();
  void requestAccessToken();
  // POST /quote/v1/market/list without a body; stores the finance_mic codes under "financeMicList".
  // An answer without a list (its "data" not an array) keeps the stored codes.
  void requestMarketList();
  // data.snapshot of /quote/v1/real for the product codes.
  void requestReal(const std::string& prodCodes, ResultBlock resultBlock);
  // data of /quote/v1/wizard over the default market list, at most 30 rows.
  void searchStockWithKey(const std::string& key, ResultBlock resultBlock);
  // data.sort of /quote/v1/sort.
  void requestQuoteSortWithHqTypeCode(const std::string& hqTypeCode, const std::string& sortFieldName,
                                      int64_t sortType, int64_t startPos, int64_t dataCount, ResultBlock resultBlock);
  // data of /info/v2/news/equity_info, ten a page.
  void requestEquityInfoWithPageNo(int64_t pageNo, const Json& startId, ResultBlock resultBlock);
  void requestEquityInfoWithPageNo(int64_t pageNo, const Json& startId, ResultBlock resultBlock,
                                   FailureBlock failureBlock);
  // The first three items.
  void requestEquityInfoWithResultBlock(ResultBlock resultBlock);
  // A GET of a complete open-API URL with the parameters as query; the whole answer.
  void requestOpenAPIWithURL(const std::string& url, const Json& params, ResultBlock resultBlock);
  void requestOpenAPIWithURL(const std::string& url, const Json& params, ResultBlock resultBlock,
                             FailureBlock failureBlock);

  // The request, unsent: "<url>?<query>" when a query dictionary is given (also an empty one),
  // the method, "Authorization" (the client's Basic credentials when `reAuthorization`, else
  // "<type> <token>" as stored now), "Content-Type: application/x-www-form-urlencoded", and the
  // form body when a body dictionary is given. Null dictionaries mean none.
  tavi::HttpRequest requestWithBaseUrl(const std::string& url, const Json& paramDict, const Json& bodyDict,
                                       const std::string& httpMethod, bool reAuthorization) const;
  // "k=v&k2=v2" in the dictionary's order, form-encoded (UTF-8); "" for an empty dictionary.
  static std::string packetRequestBody(const Json& dictionary);
  // The stored market codes joined by ","; "" when none are stored.
  std::string financeMicListString() const;
  static std::string defaultFinanceMicListString();
  // The open-API market suffix of a quote code type: XSHE → SZ, XSHG → SS, XSGE → XSGE, XHKG… → HKM,
  // anything else unchanged.
  static std::string openAPIStockCodeTypeFromQ7SDKStockCodeType(const std::string& codeType);

  // The configured hosts, without a trailing slash; nothing (logged) when missing.
  static std::optional<std::string> oauthHost();
  static std::optional<std::string> openApiHost();
  // The stored token and its type (nothing when none is stored).
  static std::optional<std::string> storedAccessToken();
  static std::optional<std::string> storedTokenType();

  std::shared_ptr<tavi::HttpSession> sessionManager();
  void resetSessionForTesting();

  ZUOpenAPIRequestManager(const ZUOpenAPIRequestManager&) = delete;
  ZUOpenAPIRequestManager& operator=(const ZUOpenAPIRequestManager&) = delete;

 private:
  ZUOpenAPIRequestManager() = default;
  // A bearer query; `part` names the path into the answer handed to the block ("" for all of it).
  void query(tavi::HttpRequest request, std::vector<std::string> part, ResultBlock resultBlock,
             FailureBlock failureBlock = nullptr);
  std::string queryUrl(const std::string& path) const;

  std::shared_ptr<tavi::HttpSession> session_;
};
