/*
 * Turns a function name, a node and two JSON dictionaries into one POST, and the answer into one
 * completion. The public request methods differ in the node and in how much of the account in use
 * they add; they meet in send, which checks arguments, sign-in and account before it builds the
 * URL and the body. The session's result then goes to processResponseObject, which separates
 * unusable answers from server errors and handles error 20. Account values are read from the
 * profile manager at call time, while the HTTP session is made at first use and kept. A
 * reachability observer, independent of the calls, posts network notifications.
 */
#include "api/zu_request_manager.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_api_hooks.h"
#include "api/zu_api_internal.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_net_error_manager.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/net/http_session.h"
#include "platform/net/reachability.h"

using Json = nlohmann::ordered_json;
using namespace zu_api;

namespace {

// Set at the first loss of the network and never cleared: from then on every report is posted.
std::atomic<bool> lossFlag{false};

// Nested values travel as JSON text inside one form value. A null keeps its name and loses only
// its value: {"k": null} is sent as "k=".
std::string formValueText(const Json& value) {
  if (value.is_object()) return tavi::prettyJsonString(value);
  if (value.is_array()) return tavi::jsonString(value);
  if (value.is_null()) return {};
  return tavi::stringValue(value);
}

}  // namespace

ZURequestManager& ZURequestManager::manager() {
  // The client is never deleted, so the callbacks in send that capture `this` stay valid until the
  // process ends.
  static ZURequestManager* client = [] {
    auto* made = new ZURequestManager();
    made->initialize();
    return made;
  }();
  return *client;
}

void ZURequestManager::initialize() {
  // Without this guard a second call would add a second observer, and each network change would be
  // posted twice.
  if (initialized_) return;
  initialized_ = true;
  auto& reachability = tavi::NetworkReachabilityManager::sharedManager();
  reachability.startMonitoring();
  // One observer among others: the other API client reacts to the same reports.
  reachability.addStatusObserver([](tavi::NetworkReachabilityStatus status) {
    auto& center = tavi::NotificationCenter::defaultCenter();
    // The reports WWAN, NotReachable, WiFi, WWAN post nothing, false, true, true: the last one is
    // posted although the network was already back.
    if (status == tavi::NetworkReachabilityStatus::NotReachable) {
      lossFlag = true;
      center.post(kNetworkReachabilityNotification, nullptr, std::any(false));
    } else if (lossFlag) {
      center.post(kNetworkReachabilityNotification, nullptr, std::any(true));
    }
  });
}

void ZURequestManager::resetLossFlagForTesting() { lossFlag = false; }

std::optional<std::string> ZURequestManager::accessToken() const {
  return ZUProfileManager::manager().accessToken();
}
std::string ZURequestManager::currentAccount() const { return ZUProfileManager::manager().currentAccount(); }
std::string ZURequestManager::currentPassword() const { return ZUProfileManager::manager().currentPassWord(); }
std::string ZURequestManager::currentCompanyId() const { return ZUProfileManager::manager().currentCompanyId(); }

std::shared_ptr<tavi::HttpSession> ZURequestManager::sessionManager() {
  // Made at first use, so a reset needs no more than dropping the pointer. There is no lock here,
  // which is why the main-thread rule matters.
  if (!session_) session_ = tavi::HttpSession::make(tavi::HttpSessionConfiguration::jsonClient());
  return session_;
}

void ZURequestManager::resetSessionForTesting() { session_.reset(); }

void ZURequestManager::cancleAllRequest() {
  if (session_) session_->cancelAll();
}

// Overwrites an access_token the caller put in. Without a token in the profile the caller's value
// stays.
void ZURequestManager::addDefaultParamToParamDictionary(Json& dictionary) {
  if (auto token = ZUProfileManager::manager().accessToken()) dictionary["access_token"] = *token;
}

// Each field is judged alone, so a half-filled profile replaces only what it has: with an empty
// profile password, a body's {"password": "typed"} goes out unchanged.
void ZURequestManager::addDefaultTradeParamToParamDictionary(Json& dictionary) {
  auto& profile = ZUProfileManager::manager();
  // The session fields hold the empty text until an account is chosen: that counts as not there.
  if (auto token = profile.accessToken()) dictionary["access_token"] = *token;
  if (!profile.currentAccount().empty()) dictionary["busin_account"] = profile.currentAccount();
  if (!profile.currentPassWord().empty()) dictionary["password"] = profile.currentPassWord();
  if (!profile.currentCompanyId().empty()) dictionary["company_id"] = profile.currentCompanyId();
}

std::optional<std::string> ZURequestManager::hostBaseUrl() { return ZUHttpsRequestManager::hostBaseUrl(); }

std::string ZURequestManager::urlStrWithNodeName(const std::string& node, const std::string& function) const {
  auto base = hostBaseUrl();
  if (!base) return {};
  return *base + "/" + node + "/" + function;
}

std::string ZURequestManager::formParamStringFromDictionary(const Json& dictionary) {
  std::string text;
  if (!dictionary.is_object()) return text;
  // Names and values are encoded separately, before the separators are added, so an "&" or "="
  // inside a value cannot split it: {"k": "a&b"} gives "k=a%26b". Every pair adds at least "=", so
  // the empty-text test below is true for the first pair only.
  for (const auto& [key, value] : dictionary.items()) {
    if (!text.empty()) text += '&';
    text += tavi::percentEncode(key);
    text += '=';
    text += tavi::percentEncode(formValueText(value));
  }
  return text;
}

std::string ZURequestManager::urlWithNodeName(const std::string& node, const std::string& function,
                                              const Json& formParams) const {
  std::string url = urlStrWithNodeName(node, function);
  const std::string form = formParamStringFromDictionary(formParams);
  // Without a base URL the result must stay empty even when there are form parameters: send
  // recognises the missing base by the empty text, and "?a=1" would pass its check.
  if (!url.empty() && !form.empty()) url += "?" + form;
  return url;
}

std::string ZURequestManager::dictionaryToJson(const Json& dictionary) { return tavi::prettyJsonString(dictionary); }

tavi::HttpRequest ZURequestManager::requestWithUrl(const std::string& url, const Json& bodyParams) {
  return tavi::HttpRequest::postJson(url, bodyParams, /*pretty=*/true);
}

ZUError ZURequestManager::errorFromErroNo(int64_t code, const std::string& errorInfo) {
  return ZUError::make(kZUServerErrorDomain, code, errorInfo);
}

ZUError ZURequestManager::errorFromResponseObject(const Json& answer) {
  return errorFromErroNo(ZUErrorNo(answer), tavi::stringValue(answer, "error_info"));
}

void ZURequestManager::requestNodeUserWithFunctionName(const std::string& functionName, const Json& form,
                                                       const Json& body, ZUCompleteBlock completeBlock) {
  requestWithFunctionName(functionName, "user", form, body, std::move(completeBlock));
}

void ZURequestManager::requestListenInPrice(std::function<void(std::optional<int64_t> price)> answered) {
  requestNodeUserWithFunctionName(
      "func_param_query", nullptr, Json{{"businsys_param_type", "3"}},
      [answered = std::move(answered)](const ZUResult& answer, const std::optional<ZUError>& error) {
        if (!answered) return;
        // The pointer refers into the answer, which is valid only while this callback runs. It is
        // null after a failure, so the list is read only when there is an answer.
        const auto* list = error || !answer ? nullptr : &tavi::arrayValue(*answer, "data_list");
        if (!list || list->empty() || !list->front().is_object()) {
          // Logged only for a successful answer of the wrong shape; a failed call has already been
          // through processResponseObject or was refused in send.
          if (!error && answer) TAVI_LOG(Warning, "ZURequestManager", "listen-in price without a data_list entry");
          return answered(std::nullopt);
        }
        answered(tavi::integerValue(list->front(), "int_config"));
      });
}

void ZURequestManager::requestNodeTradeWithFunctionName(const std::string& functionName, const Json& form,
                                                        const Json& body, ZUCompleteBlock completeBlock) {
  requestWithFunctionName(functionName, "trade", form, body, std::move(completeBlock));
}

void ZURequestManager::requestNodeTradeKeepingAccountWithFunctionName(const std::string& functionName,
                                                                      const Json& form, const Json& body,
                                                                      ZUCompleteBlock completeBlock) {
  send(functionName, "trade", form, body, AccountFields::KeepAccountAndCompany, std::move(completeBlock));
}

void ZURequestManager::requestNodeTradeForAccountWithFunctionName(const std::string& functionName, const Json& form,
                                                                  const Json& body, ZUCompleteBlock completeBlock) {
  send(functionName, "trade", form, body, AccountFields::KeepWholeAccount, std::move(completeBlock));
}

void ZURequestManager::requestWithFunctionName(const std::string& functionName, const std::string& nodeName,
                                               const Json& form, const Json& body, ZUCompleteBlock completeBlock) {
  send(functionName, nodeName, form, body, AccountFields::AccountInUse, std::move(completeBlock));
}

// All request methods end here. Each refusal completes the block and returns before the session is
// touched, and the block is moved away only in the last statement, so every earlier exit can still
// use it.
void ZURequestManager::send(const std::string& functionName, const std::string& nodeName, const Json& form,
                            const Json& body, AccountFields accountFields, ZUCompleteBlock completeBlock) {
  if ((!form.is_null() && !form.is_object()) || (!body.is_null() && !body.is_object())) {
    return completeNotSent(completeBlock, functionName + ": form and body parameters must be dictionaries");
  }
  // Every function here acts for the signed-in user.
  if (!mayActForTheUser(functionName, completeBlock)) return;
  // Works on a copy, so the caller's dictionary is not changed. A null body becomes {}, which
  // gives the common parameters an object to go into.
  Json parameters = body.is_object() ? body : Json::object();
  if (nodeName == "trade") {
    auto& profile = ZUProfileManager::manager();
    // Applies to all three kinds of trade call, even one that names its whole account itself. With
    // another account type in use, a missing simulated account does not matter.
    if (profileText(profile.simulatorAccount()).empty() && profile.currentAccountType() == 0) {
      return completeNotSent(completeBlock, functionName + ": the simulated account is in use but there is none");
    }
    if (accountFields == AccountFields::KeepWholeAccount) {
      // The account the body names is the whole of it: nothing of the account in use is added.
      addDefaultParamToParamDictionary(parameters);
    } else {
      // The copy must be taken before the common parameters overwrite the body. With S10086 in
      // use, a body naming busin_account 31000123 and password "x" first gets S10086 and the
      // profile's password; the loop then restores 31000123 and leaves the password replaced.
      const Json own = parameters;
      addDefaultTradeParamToParamDictionary(parameters);
      if (accountFields == AccountFields::KeepAccountAndCompany) {
        for (const char* key : {"busin_account", "company_id"}) {
          // The test is for the key, not its content, so an empty value given by the body is
          // restored too. It is also needed because reading a missing key of a const JSON object
          // is undefined.
          if (own.contains(key)) parameters[key] = own[key];
        }
      }
    }
  } else {
    addDefaultParamToParamDictionary(parameters);
  }
  const std::string url = urlWithNodeName(nodeName, functionName, form);
  if (url.empty()) return completeNotSent(completeBlock, functionName + ": HostBaseUrl is not configured");
  sessionManager()->dataTask(
      requestWithUrl(url, parameters),
      underSignInInForce(std::move(completeBlock),
                         [this](const tavi::HttpResult& result, const ZUCompleteBlock& block, bool sameSignIn) {
                           processResponseObject(result, block, sameSignIn);
                         }));
}

void ZURequestManager::processResponseObject(const tavi::HttpResult& result, const ZUCompleteBlock& completeBlock,
                                             bool sameSignIn) {
  auto& errors = ZUNetErrorManager::manager();
  // A failure of a call made before a sign-out is not told over the sign-in screen or the next
  // user's screens: nobody there made it (its caller hears it marked told: underSignInInForce).
  auto tell = [&](ZUError& error) {
    // An error without text to show leaves `told` false, which lets the caller use words of its
    // own.
    if (sameSignIn) error.told = errors.preDealWithError(error);
  };
  if (transportFailure(result)) {
    // An answer that came but cannot be used (not JSON, not a dictionary, a failing status) is the
    // server's fault, not the network's.
    const bool answered = !result.error || result.error->domain == tavi::kHttpResponseErrorDomain;
    // A dropped connection gives the network text; a well-formed JSON list gives the server text,
    // because something did answer. Both carry the same code.
    ZUError error = errors.errorFromErrorCode(kZUErrorTransport, answered ? "服务器应答有误" : "当前网络不可用");
    tell(error);
    return complete(completeBlock, nullptr, error);
  }
  // Valid only because transportFailure has ruled out a result without a usable dictionary.
  const Json& answer = *result.json;
  ZUError error = errors.errorFromErrorCode(ZUErrorNo(answer), tavi::stringValue(answer, "error_info"));
  tell(error);
  if (error.code == 0) return complete(completeBlock, result.json, std::nullopt);
  // "Signed in elsewhere" is about the sign-in the call went out under: one that has ended already
  // has nothing left to sign out, and the next user's is not that one.
  if (error.code == 20 && sameSignIn) {
    // Signing out before completing means the caller already finds nobody signed in. It also ends
    // the sign-in for other calls still out, so their error 20 does not schedule a second sign-in
    // screen.
    ZUProfileManager::manager().userLogout();
    tavi::dispatchAfter(1.0, [] { ZUApiHooks::call(ZUApiHooks::current().showLoginViewControllerAfterSignOut); });
  }
  // Error 20 completes too, so a caller waiting on the answer (a spinner, a disabled button) ends.
  complete(completeBlock, nullptr, error);
}
