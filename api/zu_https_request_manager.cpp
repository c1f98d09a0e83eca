/*
 * Sends the API calls over one kept HTTP session and turns each outcome into a result or an error
 * for the caller's block. A sender builds the body and URL, applies its guards and wraps the block
 * in underSignInInForce, which remembers the access token of that moment. When the outcome comes,
 * transport failures are split from answers, and checkErrorNo decides success and shows the
 * failure text. The told flag carries what was shown into the error, so that a screen need not
 * repeat it. Uploads use the same wrapper; downloads complete directly.
 */
#include "api/zu_https_request_manager.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_api_hooks.h"
#include "api/zu_api_internal.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/net/http_session.h"
#include "platform/net/multipart_form_data.h"
#include "platform/net/reachability.h"

using Json = nlohmann::ordered_json;

namespace zu_api {

const char kTag[] = "api";

ZUError fromHttpError(const tavi::HttpError& error) {
  // The failing URL is left behind on purpose: download URLs carry the access token.
  return ZUError::make(error.domain, error.code, error.description);
}

std::optional<ZUError> transportFailure(const tavi::HttpResult& result) {
  if (result.error) return fromHttpError(*result.error);
  // A missing body, an array or a bare text all count as transport failures, so code that got past
  // this check may use *result.json as an object.
  if (!result.json || !result.json->is_object()) {
    return ZUError::make(tavi::kHttpResponseErrorDomain, tavi::kURLErrorCannotDecodeContentData,
                         "the answer is not a JSON object");
  }
  return std::nullopt;
}

void complete(const ZUCompleteBlock& block, ZUResult result, std::optional<ZUError> error) {
  if (block) block(result, error);
}

void completeNotSent(const ZUCompleteBlock& block, const std::string& cause) {
  TAVI_LOG(Warning, kTag, "not sent: " + cause);
  if (block) block(nullptr, ZUError::notSent(cause));
}

bool mayActForTheUser(const std::string& function, const ZUCompleteBlock& block) {
  if (ZUProfileManager::manager().accessToken()) return true;
  TAVI_LOG(Info, kTag, "not sent: " + function + " acts for the user, and nobody is signed in");
  ZUError error = ZUError::notSent(function + ": nobody is signed in");
  error.told = true;
  if (block) block(nullptr, error);
  return false;
}

tavi::HttpCompletion underSignInInForce(ZUCompleteBlock block, ZUJudge judge) {
  // The token is captured while the call is being sent, not when the answer comes. With "a"
  // captured, finding "b" or nothing later means that the sign-in has ended. Two empty readings
  // are equal, so a call made while signed out stays current until somebody signs in.
  return [session = ZUSignInInForce(), block = std::move(block), judge = std::move(judge)](
             const tavi::HttpResult& result) {
    if (ZUSignInInForce() == session) return judge(result, block, true);
    // The judge gets a substitute block that marks any error as told on its way through; a good
    // answer still reaches the caller unchanged.
    judge(result,
          [block](const ZUResult& answer, std::optional<ZUError> error) {
            if (error) error->told = true;
            complete(block, answer, std::move(error));
          },
          false);
  };
}

ZUResult share(Json value) { return std::make_shared<const Json>(std::move(value)); }

std::string profileText(const std::optional<std::string>& value) { return value.value_or(""); }

}  // namespace zu_api

using namespace zu_api;

namespace {

constexpr char kCannotConnect[] = "无法连接服务器，请稍后再试。";
constexpr char kNetworkUnavailable[] = "当前网络不可用，请检查网络";
constexpr char kSignedInElsewhere[] = "您的账号已经在其他设备登录";
constexpr int64_t kErrorSignedInElsewhere = 20;

// The failure number an error carries: error_no, or ext_error_no when only that one is set (an
// ext-only failure must not look like code 0, which callers read as success).
int64_t failureCode(const Json& answer) {
  const int64_t errorNo = ZUErrorNo(answer);
  // {"error_no": 0, "ext_error_no": 7} gives 7; with error_no 5 beside it the result is 5.
  return errorNo != 0 ? errorNo : ZUExtErrorNo(answer);
}

std::optional<std::string> environmentString(const char* key) {
  return tavi::Bundle::main().currentEnvironmentString(key);
}

// What a file's first bytes say it is; the server stores uploads under the type given here.
std::string contentTypeOf(const std::string& data) {
  auto startsWith = [&](std::string_view prefix) { return data.compare(0, prefix.size(), prefix) == 0; };
  if (startsWith("\x89PNG\r\n\x1a\n")) return "image/png";
  if (startsWith("\xff\xd8\xff")) return "image/jpeg";
  if (startsWith("#!AMR")) return "audio/amr";
  if (startsWith("ADIF")) return "audio/aac";
  // The mask keeps the last four sync bits and the two layer bits and ignores the version and
  // protection bits. A second byte of 0xf1 gives 0xf0 and matches, while 0xfb of an MP3 frame
  // gives 0xf2 and does not.
  if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xff &&
      (static_cast<unsigned char>(data[1]) & 0xf6) == 0xf0) {
    return "audio/aac";  // an ADTS frame header
  }
  // The box size fills the first four bytes, so the mark starts at offset 4. The size test has to
  // come first, since compare throws when its start lies beyond the end.
  if (data.size() >= 8 && data.compare(4, 4, "ftyp") == 0) return "audio/mp4";
  return "application/octet-stream";
}

}  // namespace

ZUHttpsRequestManager& ZUHttpsRequestManager::manager() {
  // Made on first use and not deleted, so completions and observers that arrive late still find
  // it. Monitoring is started before the first caller gets the client.
  static ZUHttpsRequestManager* client = [] {
    auto* made = new ZUHttpsRequestManager();
    made->moniterNetStatus();
    return made;
  }();
  return *client;
}

std::optional<std::string> ZUHttpsRequestManager::hostBaseUrl() {
  auto base = environmentString("HostBaseUrl");
  if (!base) {
    TAVI_LOG(Error, kTag, "HostBaseUrl has no entry for its current environment in the property list");
    return std::nullopt;
  }
  TAVI_LOG(Debug, kTag, "host key = " + *base);
  return base;
}

std::optional<std::string> ZUHttpsRequestManager::networksTallierAppKey() {
  auto key = environmentString("NetworksTallierAppKey");
  if (!key) {
    TAVI_LOG(Error, kTag, "NetworksTallierAppKey has no entry for its current environment in the property list");
    return std::nullopt;
  }
  // The key itself stays out of the log.
  TAVI_LOG(Debug, kTag, "NetworksTallierAppKey key = ***");
  return key;
}

std::string ZUHttpsRequestManager::urlStrWithNodeName(const std::string& node, const std::string& function) const {
  auto base = hostBaseUrl();
  // Empty stands for "not configured"; the senders test for it and complete with kZUErrorNotSent.
  if (!base) return {};
  return *base + "/" + node + "/" + function;
}

std::string ZUHttpsRequestManager::fileDownloadUrl(const std::string& fileId) const {
  auto base = hostBaseUrl();
  if (!base) return {};
  // Both values are path segments, hence the encoding. While nobody is signed in the token segment
  // is empty and the URL ends in "/".
  return *base + "/user/func_file_download/" + tavi::percentEncode(fileId) + "/" +
         tavi::percentEncode(profileText(ZUProfileManager::manager().accessToken()));
}

std::string ZUHttpsRequestManager::dictionaryToJson(const Json& dictionary) {
  return tavi::prettyJsonString(dictionary);
}

tavi::HttpRequest ZUHttpsRequestManager::requestWithUrl(const std::string& url, const Json& bodyParams) {
  return tavi::HttpRequest::postJson(url, bodyParams, /*pretty=*/true);
}

tavi::HttpRequest ZUHttpsRequestManager::regionRequestWithUrl(const std::string& url, const Json& bodyParams) {
  return requestWithUrl(url, bodyParams);
}

Json ZUHttpsRequestManager::addCommonParamWithParam(const Json& param) {
  // Anything but an object is replaced by an empty one, because keys can be set by name only on an
  // object.
  Json body = param.is_object() ? param : Json::object();
  body["access_token"] = profileText(ZUProfileManager::manager().accessToken());
  return body;
}

Json ZUHttpsRequestManager::addCommonTradeParamWithParam(const Json& param) {
  auto& profile = ZUProfileManager::manager();
  Json body = param.is_object() ? param : Json::object();
  // The profile's four values are written over the caller's: {"busin_account": "other", "x": 1}
  // goes out with the account in use, still in first place, as ordered_json keeps an existing key
  // where it is. A call that must send a password typed by the user cannot be built here.
  body["access_token"] = profileText(profile.accessToken());
  body["busin_account"] = profile.currentAccount();
  body["password"] = profile.currentPassWord();
  body["company_id"] = profile.currentCompanyId();
  return body;
}

std::shared_ptr<tavi::HttpSession> ZUHttpsRequestManager::sessionManager() {
  if (!session_) session_ = tavi::HttpSession::make(tavi::HttpSessionConfiguration::jsonClient());
  return session_;
}

void ZUHttpsRequestManager::resetSessionForTesting() { session_.reset(); }

// ---------------------------------------------------------------------------------------------
// Judging answers

std::string ZUHttpsRequestManager::failureText(const Json& answer) {
  // The ext text wins whenever its number is set, even beside an error_no: with error_no 5 and
  // ext_error_no 7 the person reads ext_error_info, while failureCode reports 5.
  return ZUExtErrorNo(answer) != 0 ? tavi::stringValue(answer, "ext_error_info")
                                   : tavi::stringValue(answer, "error_info");
}

void ZUHttpsRequestManager::runSignedInElsewhereSequence() {
  // Signing out comes first because it drops the token. Further answers to calls sent under it are
  // then judged with sameSignIn false and do not run this sequence a second time.
  ZUProfileManager::manager().userLogout();
  ZUApiHooks::call(ZUApiHooks::current().stopPolling);
  ZUHintTool::tool().showTextHUD(kSignedInElsewhere, 3.0f);
  // The slot is looked up when the second is over, not now, so the hooks installed at that time
  // are the ones called. The message, set to 3 seconds, is still up then.
  tavi::dispatchAfter(1.0, [] { ZUApiHooks::call(ZUApiHooks::current().showLoginViewControllerAfterSignOut); });
}

// Returns true on success and leaves *told and the screen alone. On failure *told can change from
// false to true but not back, so a caller that has shown something already passes in true.
bool ZUHttpsRequestManager::checkErrorNo(const Json& answer, bool* told, bool sameSignIn) {
  if (ZUAnswerSucceeded(answer)) return true;
  // Nobody here made a call of a sign-in that has ended: nothing is shown, and its "signed in
  // elsewhere" has nothing left to sign out (the next user's sign-in is not that one).
  if (!sameSignIn) return false;
  bool shown = true;
  // Only error_no is compared; an ext_error_no of 20 beside an error_no of 0 is shown as an
  // ordinary failure.
  if (ZUErrorNo(answer) == kErrorSignedInElsewhere) {
    runSignedInElsewhereSequence();
  } else if (const std::string text = failureText(answer); !text.empty()) {
    ZUHintTool::tool().showTextHUD(text, 1.0f);
  } else {
    // An empty box tells nothing; the caller, told nothing, may say it in words of its own.
    shown = false;
  }
  if (told) *told = *told || shown;
  return false;
}

ZUError ZUHttpsRequestManager::errorFromErroNo(int64_t code, const std::string& errorInfo) {
  return ZUError::make(kZUServerErrorDomain, code, errorInfo);
}

ZUError ZUHttpsRequestManager::errorFromResponseObject(const Json& answer) {
  // Error 20 reports error_info even when ext_error_no is set; other failures carry the same text
  // that checkErrorNo shows.
  const bool elsewhere = ZUErrorNo(answer) == kErrorSignedInElsewhere;
  return errorFromErroNo(failureCode(answer), elsewhere ? tavi::stringValue(answer, "error_info") : failureText(answer));
}

void ZUHttpsRequestManager::processResponseObject(const tavi::HttpResult& result, const ZUCompleteBlock& completeBlock,
                                                  bool sameSignIn) {
  // The transport's own domain and code give way to one fixed error. Nothing is shown and told
  // stays false, so the words are left to the screen.
  if (transportFailure(result)) {
    complete(completeBlock, nullptr, errorFromErroNo(kZUErrorTransport, kCannotConnect));
    return;
  }
  const auto& answer = *result.json;
  bool told = false;
  if (checkErrorNo(answer, &told, sameSignIn)) {
    complete(completeBlock, result.json, std::nullopt);
    return;
  }
  ZUError error = errorFromResponseObject(answer);
  error.told = told;
  complete(completeBlock, nullptr, error);
}

void ZUHttpsRequestManager::successInfo(const Json& answer, const ZUCompleteBlock& completeBlock, bool told,
                                        bool sameSignIn) {
  // told comes in as what the sender has shown already; checkErrorNo may raise this local copy,
  // which then goes into the error.
  if (checkErrorNo(answer, &told, sameSignIn)) {
    // answer is a plain reference here, so share copies it for blocks that keep the result;
    // processResponseObject can hand on the task's own pointer.
    complete(completeBlock, share(answer), std::nullopt);
    return;
  }
  TAVI_LOG(Info, kTag, "\n" + tavi::redact(tavi::stringValue(answer, "error_info")));
  ZUError error = errorFromResponseObject(answer);
  error.domain = kZUTaviErrorDomain;
  error.userInfo = share(answer);
  error.told = told;
  complete(completeBlock, nullptr, error);
}

void ZUHttpsRequestManager::failureError(const ZUError& error, const ZUCompleteBlock& completeBlock, bool sameSignIn) {
  TAVI_LOG(Warning, kTag, "request failed \n" + error.domain + " " + std::to_string(error.code) + " " +
                               tavi::redact(error.localizedDescription));
  ZUError told = error;
  // After an ended sign-in nothing is shown, yet the error is marked told all the same, as nobody
  // is left to tell.
  if (sameSignIn) ZUHintTool::tool().showTextBottomHUD(kNetworkUnavailable, 1.0f);
  told.told = true;
  complete(completeBlock, nullptr, told);
}

// ---------------------------------------------------------------------------------------------
// Senders

void ZUHttpsRequestManager::requestObject(const std::string& node, const std::string& function, const Json& body,
                                          ZUCompleteBlock completeBlock) {
  // The body itself decides whether the guard applies: one without access_token, as for an outside
  // sign-in, may go while nobody is signed in; one with the key, even with an empty value, may
  // not.
  if (body.is_object() && body.contains("access_token") && !mayActForTheUser(function, completeBlock)) return;
  const std::string url = urlStrWithNodeName(node, function);
  if (url.empty()) return completeNotSent(completeBlock, function + ": HostBaseUrl is not configured");
  sessionManager()->dataTask(
      requestWithUrl(url, body),
      underSignInInForce(std::move(completeBlock),
                         [this](const tavi::HttpResult& result, const ZUCompleteBlock& block, bool sameSignIn) {
                           processResponseObject(result, block, sameSignIn);
                         }));
}

void ZUHttpsRequestManager::postObject(const std::string& function, const Json& body, Hand hand,
                                       ZUCompleteBlock completeBlock) {
  if (hand == Hand::Answer) return requestObject("user", function, body, std::move(completeBlock));
  requestObject("user", function, body, [completeBlock](const ZUResult& result, const std::optional<ZUError>& error) {
    // Errors leave first, since the result is null then and is dereferenced below.
    if (error) return complete(completeBlock, nullptr, error);
    // A good answer without a list hands on an empty one, never nothing and no error.
    const Json& list = tavi::arrayValue(*result, "data_list");
    // data_list may also come as an object, which arrayValue does not hand over: {"data_list":
    // {"a": 1}} gives {"a": 1}, and a missing list gives an empty one.
    const Json* raw = tavi::jsonFind(*result, "data_list");
    complete(completeBlock, share(raw && raw->is_object() ? *raw : list), std::nullopt);
  });
}

// Posts the body as it stands; the callers have added the common keys. The name used in the log is
// the part after the last slash; an empty URL gives an empty name, since npos + 1 wraps to 0. The
// guards run in the order sign-in, simulated account, URL, and each completes the block before
// this method returns.
void ZUHttpsRequestManager::sendParams(const Json& body, const std::string& requestURL, bool trade,
                                       ZUCompleteBlock completeBlock, bool quietTransport) {
  // Each of these carries the user's access token; signed out, whatever account is left in use is
  // nobody's either, and that refusal (told: nobody to tell) goes before the trade guard's.
  if (!mayActForTheUser(requestURL.substr(requestURL.rfind('/') + 1), completeBlock)) return;
  if (trade) {
    auto& profile = ZUProfileManager::manager();
    // Type 0 is the simulated account, so the call is refused only when that type is in use and no
    // such account exists; other types pass without one.
    if (profileText(profile.simulatorAccount()).empty() && profile.currentAccountType() == 0) {
      return completeNotSent(completeBlock, "the simulated account is in use but there is none");
    }
  }
  if (requestURL.empty()) return completeNotSent(completeBlock, "HostBaseUrl is not configured");
  sessionManager()->dataTask(
      tavi::HttpRequest::postJson(requestURL, body),
      underSignInInForce(std::move(completeBlock), [this, trade, quietTransport](const tavi::HttpResult& result,
                                                                              const ZUCompleteBlock& block,
                                                                              bool sameSignIn) {
        if (auto failure = transportFailure(result)) {
          // The ordinary style shows a HUD and keeps the transport's domain and code. The quiet
          // one just logs and reports kZUErrorTransport, not marked told, so the screen has to
          // speak.
          if (!quietTransport) return failureError(*failure, block, sameSignIn);
          TAVI_LOG(Warning, kTag, "request failed \n" + failure->domain + " " + std::to_string(failure->code) + " " +
                                       tavi::redact(failure->localizedDescription));
          return complete(block, nullptr, errorFromErroNo(kZUErrorTransport, kCannotConnect));
        }
        const Json& answer = *result.json;
        const std::string said = tavi::stringValue(answer, "error_info");
        // True only when the next line shows something: a trade call, an error_no other than 0 and
        // a text. A failure in ext_error_no alone leaves it false for checkErrorNo to settle.
        const bool told = sameSignIn && trade && ZUErrorNo(answer) != 0 && !said.empty();
        if (told) ZUHintTool::tool().showTextBottomHUD(said, 1.0f);
        // Takes failed answers too, in spite of its name.
        successInfo(answer, block, told, sameSignIn);
      }));
}

void ZUHttpsRequestManager::requestOperationWithInfo(const Json& info, const std::string& requestURL,
                                                     ZUCompleteBlock completeBlock) {
  sendParams(addCommonParamWithParam(info), requestURL, false, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestOperationTradeWithInfo(const Json& info, const std::string& requestURL,
                                                          ZUCompleteBlock completeBlock) {
  sendParams(addCommonTradeParamWithParam(info), requestURL, /*trade=*/true, std::move(completeBlock));
}

void ZUHttpsRequestManager::postParams(const std::string& function, const Json& info, ZUCompleteBlock completeBlock) {
  requestOperationWithInfo(info, urlStrWithNodeName("user", function), std::move(completeBlock));
}

void ZUHttpsRequestManager::postArguments(const std::string& function, const Json& info,
                                          ZUCompleteBlock completeBlock) {
  // Same body and address as postParams; the difference shows only when the transport fails.
  sendParams(addCommonParamWithParam(info), urlStrWithNodeName("user", function), false, std::move(completeBlock),
             /*quietTransport=*/true);
}

// ---------------------------------------------------------------------------------------------
// Files

void ZUHttpsRequestManager::requestUploadFile(std::string fileData, const std::string& type,
                                              const std::string& fileMark, ZUCompleteBlock completeBlock) {
  const std::string url = urlStrWithNodeName("user", "func_file_upload");
  if (url.empty()) return completeNotSent(completeBlock, "func_file_upload: HostBaseUrl is not configured");
  std::string token = profileText(ZUProfileManager::manager().accessToken());
  // The property list's token stands in only while the profile has none. If that entry is missing
  // or not a text, the field goes out empty.
  if (token.empty()) {
    const tavi::PlistValue* fallback = tavi::Bundle::main().objectForInfoDictionaryKey("UploadFallbackToken");
    if (fallback && fallback->isString()) token = fallback->asString();
  }
  tavi::MultipartFormData form;
  form.appendField("access_token", token);
  form.appendField("type", type);
  form.appendField("file_mark", fileMark);
  // The type has to be read before the next line moves the data into the form.
  const std::string contentType = contentTypeOf(fileData);
  form.appendFile("file", "file", contentType, std::move(fileData));
  tavi::HttpRequest request;
  request.url = url;
  sessionManager()->uploadTask(
      request, form,
      underSignInInForce(std::move(completeBlock),
                         [this](const tavi::HttpResult& result, const ZUCompleteBlock& block, bool sameSignIn) {
                           // A transport error keeps its own domain and code here. What is left
                           // for processResponseObject is an answer that is not a JSON object, and
                           // the judging of the rest.
                           if (result.error) return complete(block, nullptr, fromHttpError(*result.error));
                           processResponseObject(result, block, sameSignIn);
                         }));
}

void ZUHttpsRequestManager::requestDownloadFile(const std::string& fileUrl, const std::string& /*ossid*/,
                                                const std::string& path, ZUCompleteBlock completeBlock) {
  const std::string folder = tavi::parentPath(path);
  if (!folder.empty() && !tavi::isDirectory(folder)) {
    if (tavi::makeDirectories(folder)) {
      TAVI_LOG(Info, kTag, "创建了" + folder);
    } else {
      TAVI_LOG(Error, kTag, "cannot make the folder " + folder);
    }
  }
  // There is no sign-in wrapper here: the outcome reaches the block unmarked, even if the user has
  // changed meanwhile.
  sessionManager()->downloadTask(tavi::HttpRequest::get(fileUrl), path, 0,
                                 [completeBlock = std::move(completeBlock)](const tavi::HttpResult& result) {
                                   if (result.error) {
                                     return complete(completeBlock, nullptr, fromHttpError(*result.error));
                                   }
                                   complete(completeBlock, share(Json{{"filePath", result.filePath}}), std::nullopt);
                                 });
}

// ---------------------------------------------------------------------------------------------
// Reachability

void ZUHttpsRequestManager::moniterNetStatus() {
  // Observers add up, so a second registration would start or stop the polling twice for each
  // report.
  if (monitoring_) return;
  monitoring_ = true;
  auto& reachability = tavi::NetworkReachabilityManager::sharedManager();
  reachability.startMonitoring();
  // One observer among others: the named-function client reacts to the same reports.
  reachability.addStatusObserver([](tavi::NetworkReachabilityStatus status) {
    // Every status other than NotReachable starts the polling.
    if (status == tavi::NetworkReachabilityStatus::NotReachable) {
      TAVI_LOG(Info, kTag, "无网");
      ZUApiHooks::call(ZUApiHooks::current().stopPolling);
    } else {
      ZUApiHooks::call(ZUApiHooks::current().startPolling);
      TAVI_LOG(Info, kTag, "有网");
    }
  });
}
