// Stand-in for the social share and sign-in kit with its WeChat and QQ parts: the client registers
// its ids, secrets and callback addresses with it, authorises an outside account, revokes that
// authorisation, posts shares, asks whether WeChat or QQ is installed and hands it the addresses
// another application reopens the client with. Nothing leaves the process.
//
// What each outside service "does" is configured (tests, scripts/run): the account an authorisation
// yields, or the result code it fails with (5052 a cancellation), and whether the service's
// application is installed. At first use the environment may set it: TAVI_SHARE_INSTALLED, a comma
// list of "wechat", "qq", "weibo"; TAVI_SHARE_AUTHORIZE, "demo" (each service answers a demo account
// of its own) or a result code every authorisation fails with. Installed services also answer the URL scheme of their application
// ("weixin", "mqq", "sinaweibo") through UIApplication, so the client's can-open checks agree with
// the kit. Every registration, authorisation, revocation, share and handed URL is recorded.
//
// Answers (authorisation, revocation, share) arrive later on the main run loop, never inside the
// call. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavi {

enum class ShareService { WeChat, QQ, Weibo };

// Where a share goes.
enum class ShareTarget { WechatSession, WechatTimeline, QQ, Qzone, Weibo };

// An outside account as the kit keeps it after an authorisation.
struct ShareAccount {
  std::string openId;    // WeChat, QQ
  std::string uid;       // Weibo's user id (Weibo answers no open id)
  std::string userName;
  std::string iconURL;
  bool operator==(const ShareAccount&) const = default;
};

// The kit's result codes the client turns into texts.
inline constexpr int kShareResultSuccess = 200;
inline constexpr int kShareResultCancel = 5052;

// What one post carries: the target's own fields, then the content and image every post has.
struct SharePost {
  ShareTarget target = ShareTarget::WechatSession;
  int messageForm = 0;        // the target's message-form code (link, app message, image, …)
  std::string title;
  std::string url;
  std::string extraInfo;
  std::string content;
  std::string imageData;      // encoded picture bytes ("" when none)
  bool hasURLResource = false;
};

// The values the client registers with the kit.
struct ShareRegistration {
  std::string appKey;
  std::string wechatAppId, wechatAppSecret, wechatURL;
  std::string weiboAppKey, weiboAppSecret, weiboRedirectURL;
  std::string qqAppId, qqAppKey, qqURL;
  bool logEnabled = true;
};

class ShareKit {
 public:
  static ShareKit& shared();
  ShareKit(const ShareKit&) = delete;
  ShareKit& operator=(const ShareKit&) = delete;

  // ---- registration
  void setAppKey(const std::string& appKey) { registration_.appKey = appKey; }
  void setWechat(const std::string& appId, const std::string& appSecret, const std::string& url);
  void setWeiboSSO(const std::string& appKey, const std::string& appSecret, const std::string& redirectURL);
  void setQQ(const std::string& appId, const std::string& appKey, const std::string& url);
  void setLogEnabled(bool enabled) { registration_.logEnabled = enabled; }
  const ShareRegistration& registration() const { return registration_; }

  // ---- authorisation
  // Asks the service for its account: `completion(code)` later, 200 with the configured account
  // then kept (accountFor), the configured failure code otherwise. A service not registered (no id)
  // fails with 5051.
  void authorize(ShareService service, std::function<void(int code)> completion);
  // The account kept from the last successful authorisation of the service.
  std::optional<ShareAccount> accountFor(ShareService service) const;
  // Forgets the kept account; `completion(code)` later: 200, or 5053 when none was kept.
  void cancelAuthorize(ShareService service, std::function<void(int code)> completion);

  // ---- sharing: records the post; `completion(code)` later, 200 or the configured share code.
  void post(const SharePost& post, std::function<void(int code)> completion);
  const std::vector<SharePost>& posts() const { return posts_; }

  // ---- the applications
  bool isWechatInstalled() const { return isInstalled(ShareService::WeChat); }
  bool isQQInstalled() const { return isInstalled(ShareService::QQ); }
  bool isInstalled(ShareService service) const;
  // Takes a reopening address: true when it belongs to a registered service's scheme.
  bool handleOpenURL(const std::string& url);
  const std::vector<std::string>& handledURLs() const { return handledURLs_; }
  // The application came to the front (an authorisation handed over to another application ends there).
  void applicationDidBecomeActive() { ++activations_; }
  int activations() const { return activations_; }

  // ---- configuration
  // The account the service's authorisation yields; nullopt: it fails with `failureCode`.
  void setAuthorizeAnswer(ShareService service, std::optional<ShareAccount> account, int failureCode = kShareResultCancel);
  // Registers (or removes) the application's URL scheme with UIApplication as well.
  void setInstalled(ShareService service, bool installed);
  void setShareResultCode(int code) { shareCode_ = code; }
  // Authorisations and revocations asked for, by service, in order.
  const std::vector<ShareService>& authorizations() const { return authorizations_; }
  const std::vector<ShareService>& revocations() const { return revocations_; }

  // Back to a fresh kit: nothing registered, installed, configured or recorded.
  void resetForTesting();
  // Applies TAVI_SHARE_INSTALLED and TAVI_SHARE_AUTHORIZE (see above); unset variables change nothing.
  void configureFromEnvironment();

 private:
  ShareKit() = default;
  struct Answer {
    std::optional<ShareAccount> account;
    int failureCode = kShareResultCancel;
  };
  ShareRegistration registration_;
  std::map<ShareService, Answer> answers_;
  std::map<ShareService, ShareAccount> accounts_;
  std::map<ShareService, bool> installed_;
  std::vector<SharePost> posts_;
  std::vector<std::string> handledURLs_;
  int activations_ = 0;
  std::vector<ShareService> authorizations_;
  std::vector<ShareService> revocations_;
  int shareCode_ = kShareResultSuccess;
};

// The URL scheme of a service's application ("weixin", "mqq", "sinaweibo").
const char* shareServiceScheme(ShareService service);

}  // namespace tavi
