// ZURequestManager: the operator API client that calls any server function by its name.
//
// A call names the function and the node ("user" or "trade"), optional form parameters for the
// query string (percent-encoded, UTF-8) and body parameters, posted as pretty-printed JSON. The
// node's common parameters are added: access_token on "user", and the account in use
// (access_token, busin_account, password, company_id, each when the profile has it) on "trade",
// replacing the caller's. Answers are judged on error_no alone (ext_error_no plays no part, on
// purpose): 0 is success; 20 shows "您的账号已经在其他设备登录" for 3 s, signs out locally and shows
// the sign-in tree 1 s later; other failures show error_info for 1.5 s; a transport failure shows
// "当前网络不可用" for 1.5 s. The error of a failure shown so is marked `told`. All of it only for the
// sign-in the call went out under: an answer that comes after its user signed out shows nothing,
// signs nobody out, and reaches its caller marked `told`, as there is nobody left to tell.
//
// It also posts the application-wide "NetworkReachability" notification (object: bool) after the
// network was first lost: NO on every loss, YES on every other report from then on.
//
// Every function it calls acts for the signed-in user: while nobody is signed in nothing is sent,
// and the call completes at once with a kZUErrorNotSent error marked told, showing nothing.
//
// Main thread only. Each completion runs at most once; a call that is not sent (arguments that are
// not dictionaries, nobody signed in, the trade guard, no base URL) completes once with a
// kZUErrorNotSent error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "api/zu_api_types.h"

namespace tavi {
class HttpSession;
struct HttpRequest;
struct HttpResult;
}  // namespace tavi

inline constexpr char kNetworkReachabilityNotification[] = "NetworkReachability";

class ZURequestManager {
 public:
  using Json = nlohmann::ordered_json;

  // The shared client; the first call runs initialize().
  static ZURequestManager& manager();
  // Starts the reachability reaction (once).
  void initialize();

  // Form and body parameters: a null value means none given.
  void requestNodeUserWithFunctionName(const std::string& functionName, const Json& formParamDictionary,
                                       const Json& bodyParamDictionary, ZUCompleteBlock completeBlock);
  void requestNodeTradeWithFunctionName(const std::string& functionName, const Json& formParamDictionary,
                                        const Json& bodyParamDictionary, ZUCompleteBlock completeBlock);
  // The trade call for a request that names its account itself (the trade login): the body keeps
  // its own busin_account and company_id; access_token and password of the account in use are
  // added as for any trade call, and so are busin_account and company_id when the body has none.
  // The same guard and answers as requestNodeTradeWithFunctionName.
  void requestNodeTradeKeepingAccountWithFunctionName(const std::string& functionName, const Json& formParamDictionary,
                                                      const Json& bodyParamDictionary, ZUCompleteBlock completeBlock);
  // The trade call for a query of another account than the one in use (the simulated account's
  // holdings while the real account trades): the body's company_id, busin_account, fund_account
  // and password go out exactly as given, so the credentials of the account in use never join a
  // query about another. Only access_token is added. The same guard and answers as
  // requestNodeTradeWithFunctionName.
  void requestNodeTradeForAccountWithFunctionName(const std::string& functionName, const Json& formParamDictionary,
                                                  const Json& bodyParamDictionary, ZUCompleteBlock completeBlock);
  void requestWithFunctionName(const std::string& functionName, const std::string& nodeName,
                               const Json& formParamDictionary, const Json& bodyParamDictionary,
                               ZUCompleteBlock completeBlock);

  // The price in 塔豆 of listening in to another user's inquiry, wherever one listens in:
  // "func_param_query" on "user" with the body {"businsys_param_type": "3"}, the price being the
  // "int_config" of the answer's first "data_list" entry. `answered` hears nothing after a failure
  // (told as any call's) or an answer without such an entry.
  void requestListenInPrice(std::function<void(std::optional<int64_t> price)> answered);

  static void addDefaultParamToParamDictionary(Json& dictionary);
  static void addDefaultTradeParamToParamDictionary(Json& dictionary);

  // "<base>/<node>/<function>"; the empty text without a base URL.
  std::string urlStrWithNodeName(const std::string& node, const std::string& function) const;
  // The same followed by "?" and the form string when that is not empty.
  std::string urlWithNodeName(const std::string& node, const std::string& function, const Json& formParams) const;
  // "k=v&k2=v2" in the dictionary's order, names and values percent-encoded (RFC 3986, UTF-8); a
  // dictionary value is written as its pretty-printed JSON first. Nothing or {} gives "".
  static std::string formParamStringFromDictionary(const Json& dictionary);
  static std::string dictionaryToJson(const Json& dictionary);
  static tavi::HttpRequest requestWithUrl(const std::string& url, const Json& bodyParams);
  // `sameSignIn`: the user who made the call is still the one signed in.
  void processResponseObject(const tavi::HttpResult& result, const ZUCompleteBlock& completeBlock, bool sameSignIn);
  [[nodiscard]] static std::optional<std::string> hostBaseUrl();
  // ZUServerErrorDomain errors from error_no and error_info (not used by this client's own flow).
  static ZUError errorFromResponseObject(const Json& answer);
  static ZUError errorFromErroNo(int64_t code, const std::string& errorInfo);
  // Cancels every request under way; their completions do not run.
  void cancleAllRequest();

  // The profile's current values, read at each call.
  std::optional<std::string> accessToken() const;
  std::string currentAccount() const;
  std::string currentPassword() const;
  std::string currentCompanyId() const;

  std::shared_ptr<tavi::HttpSession> sessionManager();

  // Test helpers: a new session client at the next call; the loss flag back to its launch state.
  void resetSessionForTesting();
  static void resetLossFlagForTesting();

  ZURequestManager(const ZURequestManager&) = delete;
  ZURequestManager& operator=(const ZURequestManager&) = delete;

 private:
  ZURequestManager() = default;
  // How much of the account in use a trade call adds over the body's own values.
  enum class AccountFields { AccountInUse, KeepAccountAndCompany, KeepWholeAccount };
  void send(const std::string& functionName, const std::string& nodeName, const Json& form, const Json& body,
            AccountFields accountFields, ZUCompleteBlock completeBlock);

  std::shared_ptr<tavi::HttpSession> session_;
  bool initialized_ = false;
};
