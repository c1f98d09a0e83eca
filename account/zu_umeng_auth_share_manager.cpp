/*
 * Translates the client's sign-in and share calls into calls on the one tavi::ShareKit instance.
 * initialize hands the kit its keys and addresses, and so belongs before the first authorisation
 * or share. An authorisation passes through two layers: authorizeWithPlatformName turns the kit's
 * code into account and text, and wrapAuthorization passes these to the caller and then updates
 * the profile. Each share method fills a SharePost and gives it to post, which logs a success. The
 * kit's answers come back in callbacks that hold no reference to the manager.
 */
#include "account/zu_umeng_auth_share_manager.h"

#include <map>

#include "account/profile/zu_profile_manager.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"

namespace {

// The kit's message-form codes.
constexpr int kWechatImage = 2;
constexpr int kWechatApp = 3;
constexpr int kWechatWeb = 4;
// A form code is read together with the post's target: 0 means a link for QQ, while the Qzone and
// Weibo posts below pass a plain 0 of their own.
constexpr int kQQLink = 0;
constexpr int kQQImage = 1;

void log(const std::string& line) { tavi::logMessage(tavi::LogLevel::Info, "share", line); }

// A missing key and a value that isn't a string both give an empty string, so initialize carries
// on and hands the kit an empty setting.
std::string infoString(const char* key) {
  const auto* value = tavi::Bundle::main().objectForInfoDictionaryKey(key);
  return value && value->isString() ? value->asString() : std::string();
}

std::string environmentString(const char* key) {
  return tavi::Bundle::main().currentEnvironmentString(key).value_or("");
}

}  // namespace

ZUUMengAuthShareManager& ZUUMengAuthShareManager::manager() {
  // Built on the first call and kept until the program ends; the language guarantees a single
  // construction.
  static ZUUMengAuthShareManager shared;
  return shared;
}

std::string ZUUMengAuthShareManager::umengKey() const {
  const std::string key = environmentString("UmengKey");
  log(tavi::redact("umeng key = " + key));
  return key;
}

void ZUUMengAuthShareManager::initialize() {
  auto& kit = tavi::ShareKit::shared();
  kit.setAppKey(umengKey());
  // WeChat and QQ share this site address, and Weibo has its own redirect address. Both addresses
  // follow the current environment, while the application ids and secrets are read without regard
  // to it.
  const std::string site = environmentString("ShareSiteURL");
  kit.setWechat(infoString("WeChatAppId"), infoString("WeChatAppSecret"), site);
  kit.setWeiboSSO(infoString("WeiboAppKey"), infoString("WeiboAppSecret"), environmentString("WeiboRedirectURL"));
  kit.setQQ(infoString("QQAppId"), infoString("QQAppKey"), site);
  kit.setLogEnabled(false);
  // Comes last, so that whoever is told finds the kit's settings already handed over.
  initializeDone();
}

bool ZUUMengAuthShareManager::handleOpenURL(const std::string& url) {
  // The share kit first, then the WeChat part; the address is answered as taken whatever they did.
  tavi::ShareKit::shared().handleOpenURL(url);
  return true;
}

bool ZUUMengAuthShareManager::judgeInstall() const { return tavi::ShareKit::shared().isWechatInstalled(); }
bool ZUUMengAuthShareManager::judgeQQInstall() const { return tavi::ShareKit::shared().isQQInstalled(); }

std::optional<std::string> ZUUMengAuthShareManager::messageFromResponseCode(int64_t code) {
  static const std::map<int64_t, std::string> kTexts = {
      {200, "成功"},
      {400, "授权用户token错误"},
      {505, "用户被封禁"},
      {510, "发送失败（由于内容不符合要求或者其他原因）"},
      {5007, "发送内容为空"},
      {5016, "分享内容重复"},
      {5020, "授权之后没有得到用户uid"},
      {5027, "token过期"},
      {5050, "网络错误"},
      {5051, "获取账户失败"},
      {5052, "用户取消授权"},
      {5053, "用户没有登录"},
      {100031, "QQ空间应用没有在QQ互联平台上申请上传图片到相册的权限"},
  };
  auto found = kTexts.find(code);
  // A caller has to cope with no text: 5052 gives "用户取消授权", but 404 isn't in the table. Code 200
  // has a text too, the one for success, so a text alone doesn't mean failure.
  if (found == kTexts.end()) return std::nullopt;
  return found->second;
}

void ZUUMengAuthShareManager::onReq(const WechatRequest& request) {
  if (request.showMessage) log(request.extInfo);
}

void ZUUMengAuthShareManager::onResp(const WechatResponse& response) {
  if (!response.sendMessage) return;
  log(response.lang + " " + response.country);
  log(std::to_string(response.errCode) + " " + std::to_string(response.type));
}

void ZUUMengAuthShareManager::authorizeWithPlatformName(tavi::ShareService service, AuthCompleteBlock completeBlock) {
  tavi::ShareKit::shared().authorize(service, [service, completeBlock](int code) {
    std::optional<tavi::ShareAccount> account;
    // The account is asked for on success alone, so after any other code the caller gets none,
    // with the code's text if the table has one.
    if (code == tavi::kShareResultSuccess) account = tavi::ShareKit::shared().accountFor(service);
    if (completeBlock) completeBlock(account, messageFromResponseCode(code), code);
  });
}

void ZUUMengAuthShareManager::wrapAuthorization(tavi::ShareService service, AuthCompleteBlock completeBlock) {
  authorizeWithPlatformName(service, [service, completeBlock](const std::optional<tavi::ShareAccount>& account,
                                                              const std::optional<std::string>& message, int code) {
    // The lambda passed down is never empty, so an empty block from the caller has to be caught
    // here.
    if (completeBlock) completeBlock(account, message, code);
    log("用户信息 : " + (account ? account->userName : std::string("(null)")));
    // No account means no name, and the setter then receives nullopt. A cancelled WeChat sign-in,
    // code 5052, thus first reaches the caller without an account and then clears the WeChat
    // nickname.
    const ZUProfileManager::Text name = account ? ZUProfileManager::Text(account->userName) : std::nullopt;
    auto& profile = ZUProfileManager::manager();
    switch (service) {
      case tavi::ShareService::WeChat: profile.setWechatNickName(name); break;
      case tavi::ShareService::QQ: profile.setQQNickName(name); break;
      case tavi::ShareService::Weibo: profile.setWeiboNickName(name); break;
    }
  });
}

void ZUUMengAuthShareManager::authorizeWeChatWithCompleteBlock(AuthCompleteBlock completeBlock) {
  wrapAuthorization(tavi::ShareService::WeChat, std::move(completeBlock));
}
void ZUUMengAuthShareManager::authorizeQQWithCompleteBlock(AuthCompleteBlock completeBlock) {
  wrapAuthorization(tavi::ShareService::QQ, std::move(completeBlock));
}
void ZUUMengAuthShareManager::authorizeWeboWithCompleteBlock(AuthCompleteBlock completeBlock) {
  wrapAuthorization(tavi::ShareService::Weibo, std::move(completeBlock));
}

void ZUUMengAuthShareManager::post(tavi::SharePost post) {
  tavi::ShareKit::shared().post(post, [](int code) {
    if (code == tavi::kShareResultSuccess) log("分享成功！");
  });
}

void ZUUMengAuthShareManager::shareInWechatSessionWithUrl(const std::string& url, const std::string& content,
                                                          const std::string& image, const std::string& title) {
  // The braces fill SharePost by position: target, form, title, address, extra information,
  // content, image, then the urlResource flag. This method's parameters come in another order, and
  // since they are all strings a swap would still compile.
  post({tavi::ShareTarget::WechatSession, kWechatWeb, title, url, "", content, image, false});
}

void ZUUMengAuthShareManager::shareInWechatSessionAsTypeApppWithTitle(const std::string& title,
                                                                      const std::string& content,
                                                                      const std::string& image,
                                                                      const std::string& extraInfo) {
  // The app form sends extra information here and leaves the address empty.
  post({tavi::ShareTarget::WechatSession, kWechatApp, title, "", extraInfo, content, image, false});
}

void ZUUMengAuthShareManager::shareInWechatSessionWithImage(const std::string& image) {
  // A picture goes out alone: title, address, extra information and content stay empty.
  post({tavi::ShareTarget::WechatSession, kWechatImage, "", "", "", "", image, false});
}

void ZUUMengAuthShareManager::shareWechatCircleSessionWithTypeAppWithTitle(const std::string& title,
                                                                           const std::string& url,
                                                                           const std::string& image,
                                                                           const std::string& content,
                                                                           const std::string& extraInfo) {
  // Unlike the chat version, the timeline post carries an address and extra information together.
  post({tavi::ShareTarget::WechatTimeline, kWechatApp, title, url, extraInfo, content, image, false});
}

void ZUUMengAuthShareManager::shareInTencentSessionAsTypeAppWithTitle(const std::string& title,
                                                                      const std::string& content,
                                                                      const std::string& image,
                                                                      const std::string& url) {
  post({tavi::ShareTarget::QQ, kQQLink, title, url, "", content, image, false});
}

void ZUUMengAuthShareManager::shareInTencentSessionWithImage(const std::string& image) {
  post({tavi::ShareTarget::QQ, kQQImage, "", "", "", "", image, false});
}

void ZUUMengAuthShareManager::shareInQzoneSessionWithTypeAppWithTitle(const std::string& title,
                                                                      const std::string& content,
                                                                      const std::string& image) {
  post({tavi::ShareTarget::Qzone, 0, title, "", "", content, image, false});
}

// The one share whose last field the caller can set; the others pass false.
void ZUUMengAuthShareManager::shareInWeiboSessionWithTypeAppWithTitle(const std::string& title,
                                                                      const std::string& content,
                                                                      const std::string& image, bool urlResource) {
  // The first argument is Weibo's own share text; the posted content comes after it.
  post({tavi::ShareTarget::Weibo, 0, title, "", "", content, image, urlResource});
}
