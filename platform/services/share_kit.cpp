/*
 * Simulates sharing through three services without contacting them. Registration, prepared answers
 * and installed flags decide each result, and calls are recorded as they arrive. State changes
 * happen at once, while completions are queued to the main thread with a result code. The
 * environment configures the shared instance on first use, and tests can set the same things
 * directly.
 */
#include "platform/services/share_kit.h"

#include <cstdlib>

#include "platform/foundation/dispatch.h"
#include "platform/ui/window.h"

namespace tavi {

namespace {

constexpr int kAccountFailure = 5051;
constexpr int kNotLoggedIn = 5053;

std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

// Completions go through the main queue, never inside the call that caused them, so a caller can
// finish its own work first. An empty completion queues nothing.
void later(std::function<void(int)> completion, int code) {
  if (!completion) return;
  dispatchMain([completion = std::move(completion), code] { completion(code); });
}

}  // namespace

const char* shareServiceScheme(ShareService service) {
  switch (service) {
    case ShareService::WeChat: return "weixin";
    case ShareService::QQ: return "mqq";
    case ShareService::Weibo: return "sinaweibo";
  }
  return "";
}

ShareKit& ShareKit::shared() {
  // The initialiser of a static runs once even with several threads, so no caller gets the kit
  // before the environment has been applied. It configures the local object directly, because
  // calling shared() in there would re-enter the initialisation.
  static ShareKit& kit = [] () -> ShareKit& {
    static ShareKit made;
    made.configureFromEnvironment();
    return made;
  }();
  return kit;
}

void ShareKit::configureFromEnvironment() {
  if (const char* installed = std::getenv("TAVI_SHARE_INSTALLED")) {
    // The added commas make each search match a whole entry: "wechat,qq" becomes ",wechat,qq,",
    // which contains ",qq,". Entries must be written without spaces, and a service left out is set
    // as not installed.
    const std::string list = std::string(",") + installed + ",";
    setInstalled(ShareService::WeChat, list.find(",wechat,") != std::string::npos);
    setInstalled(ShareService::QQ, list.find(",qq,") != std::string::npos);
    setInstalled(ShareService::Weibo, list.find(",weibo,") != std::string::npos);
  }
  if (const char* authorize = std::getenv("TAVI_SHARE_AUTHORIZE")) {
    const std::string answer = authorize;
    if (answer == "demo") {
      setAuthorizeAnswer(ShareService::WeChat, ShareAccount{"demo-wechat-open-id", "", "微信用户", ""});
      setAuthorizeAnswer(ShareService::QQ, ShareAccount{"demo-qq-open-id", "", "QQ用户", ""});
      setAuthorizeAnswer(ShareService::Weibo, ShareAccount{"", "demo-weibo-uid", "微博用户", ""});
    } else {
      // Any value other than "demo" is read as a number and becomes the failure code of all three
      // services.
      const int code = std::atoi(answer.c_str());
      for (auto service : {ShareService::WeChat, ShareService::QQ, ShareService::Weibo}) {
        setAuthorizeAnswer(service, std::nullopt, code);
      }
    }
  }
}

void ShareKit::setWechat(const std::string& appId, const std::string& appSecret, const std::string& url) {
  registration_.wechatAppId = appId;
  registration_.wechatAppSecret = appSecret;
  registration_.wechatURL = url;
}

void ShareKit::setWeiboSSO(const std::string& appKey, const std::string& appSecret, const std::string& redirectURL) {
  registration_.weiboAppKey = appKey;
  registration_.weiboAppSecret = appSecret;
  registration_.weiboRedirectURL = redirectURL;
}

void ShareKit::setQQ(const std::string& appId, const std::string& appKey, const std::string& url) {
  registration_.qqAppId = appId;
  registration_.qqAppKey = appKey;
  registration_.qqURL = url;
}

// Succeeds only if the service is registered and has a prepared answer with an account; lacking
// either gives the account failure code. The account is stored before the completion is queued, so
// the completion can read it through accountFor. A failure leaves an account from an earlier
// success in place.
void ShareKit::authorize(ShareService service, std::function<void(int code)> completion) {
  authorizations_.push_back(service);
  const bool registered = (service == ShareService::WeChat && !registration_.wechatAppId.empty()) ||
                          (service == ShareService::QQ && !registration_.qqAppId.empty()) ||
                          (service == ShareService::Weibo && !registration_.weiboAppKey.empty());
  auto found = answers_.find(service);
  int code = kAccountFailure;
  if (registered && found != answers_.end()) {
    if (found->second.account) {
      accounts_[service] = *found->second.account;
      code = kShareResultSuccess;
    } else {
      code = found->second.failureCode;
    }
  }
  later(std::move(completion), code);
}

std::optional<ShareAccount> ShareKit::accountFor(ShareService service) const {
  auto found = accounts_.find(service);
  if (found == accounts_.end()) return std::nullopt;
  return found->second;
}

void ShareKit::cancelAuthorize(ShareService service, std::function<void(int code)> completion) {
  revocations_.push_back(service);
  // erase returns how many entries it removed, 1 or 0, so cancelling without a stored account
  // reports not logged in.
  later(std::move(completion), accounts_.erase(service) ? kShareResultSuccess : kNotLoggedIn);
}

void ShareKit::post(const SharePost& post, std::function<void(int code)> completion) {
  posts_.push_back(post);
  later(std::move(completion), shareCode_);
}

bool ShareKit::isInstalled(ShareService service) const {
  auto found = installed_.find(service);
  return found != installed_.end() && found->second;
}

bool ShareKit::handleOpenURL(const std::string& url) {
  handledURLs_.push_back(url);
  const std::string scheme = schemeOf(url);
  if (scheme.empty()) return false;
  return (!registration_.wechatAppId.empty() && scheme == registration_.wechatAppId) ||
         (!registration_.qqAppId.empty() && scheme == "tencent" + registration_.qqAppId) ||
         (!registration_.weiboAppKey.empty() && scheme == "wb" + registration_.weiboAppKey);
}

void ShareKit::setAuthorizeAnswer(ShareService service, std::optional<ShareAccount> account, int failureCode) {
  answers_[service] = Answer{std::move(account), failureCode};
}

// Keeps the flag and the application's URL schemes in step, so a service marked installed also has
// a handler that accepts its scheme.
void ShareKit::setInstalled(ShareService service, bool installed) {
  installed_[service] = installed;
  auto& application = UIApplication::sharedApplication();
  if (installed) {
    application.registerURLScheme(shareServiceScheme(service), [](const std::string&) { return true; });
  } else {
    application.unregisterURLScheme(shareServiceScheme(service));
  }
}

void ShareKit::resetForTesting() {
  for (auto service : {ShareService::WeChat, ShareService::QQ, ShareService::Weibo}) {
    // Must run before installed_ is cleared, because isInstalled reads it to find the schemes to
    // withdraw.
    if (isInstalled(service)) UIApplication::sharedApplication().unregisterURLScheme(shareServiceScheme(service));
  }
  // Returns to an empty configuration; the environment is not applied again, as that happens only
  // when shared() first builds the kit.
  registration_ = {};
  answers_.clear();
  accounts_.clear();
  installed_.clear();
  posts_.clear();
  handledURLs_.clear();
  authorizations_.clear();
  revocations_.clear();
  shareCode_ = kShareResultSuccess;
}

}  // namespace tavi
