// ZUUMengAuthShareManager: the one place the client talks to WeChat, QQ and Weibo through the share
// and sign-in kit. It registers the client with the three services (values from the property list),
// authorises an outside account and hands it over, posts shares, tells whether WeChat or QQ is
// installed, passes reopening addresses to the kit and turns the kit's result codes into texts.
//
// An authorisation's completion runs before the manager stores the account's user name as that
// service's nickname in the profile (removed when no account came), so a caller that reads the
// nickname inside its completion reads the value of before. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/zu_task_status_listener.h"
#include "platform/services/share_kit.h"

class UIViewController;

class ZUUMengAuthShareManager : public TaskStatusReporting {
 public:
  static ZUUMengAuthShareManager& manager();
  ZUUMengAuthShareManager(const ZUUMengAuthShareManager&) = delete;
  ZUUMengAuthShareManager& operator=(const ZUUMengAuthShareManager&) = delete;

  // Handed to the kit as the screen it may present over. No screen sets it.
  std::weak_ptr<UIViewController> targetViewController;

  // Registers with the kit (app key, WeChat, Weibo, QQ), turns the kit's log off, then reports
  // initializeDone. Safe to repeat: the same values are handed over again.
  void initialize();
  // The kit's application key: the current environment of "UmengKey" in the property list.
  std::string umengKey() const;
  // Hands a reopening address to the kit; always true.
  bool handleOpenURL(const std::string& url);
  bool judgeInstall() const;
  bool judgeQQInstall() const;
  // The text for a kit result code; nullopt for a code outside the table.
  static std::optional<std::string> messageFromResponseCode(int64_t code);

  // WeChat reopening the client: a shown message logs its extra information; an answer to a sent
  // message logs its language, country, error code and type.
  struct WechatRequest {
    bool showMessage = false;
    std::string extInfo;
  };
  struct WechatResponse {
    bool sendMessage = false;
    std::string lang, country;
    int errCode = 0;
    int type = 0;
  };
  void onReq(const WechatRequest& request);
  void onResp(const WechatResponse& response);

  // (account or none, the code's text or none, the kit's code); called once when the kit answers.
  using AuthCompleteBlock = std::function<void(const std::optional<tavi::ShareAccount>& account,
                                               const std::optional<std::string>& message, int code)>;
  void authorizeWeChatWithCompleteBlock(AuthCompleteBlock completeBlock);
  void authorizeQQWithCompleteBlock(AuthCompleteBlock completeBlock);
  void authorizeWeboWithCompleteBlock(AuthCompleteBlock completeBlock);
  void authorizeWithPlatformName(tavi::ShareService service, AuthCompleteBlock completeBlock);

  // Each posts to one target; the caller hears nothing back ("分享成功！" is logged on success).
  // `image` is encoded picture bytes.
  void shareInWechatSessionWithUrl(const std::string& url, const std::string& content, const std::string& image,
                                   const std::string& title);
  void shareInWechatSessionAsTypeApppWithTitle(const std::string& title, const std::string& content,
                                               const std::string& image, const std::string& extraInfo);
  void shareInWechatSessionWithImage(const std::string& image);
  void shareWechatCircleSessionWithTypeAppWithTitle(const std::string& title, const std::string& url,
                                                    const std::string& image, const std::string& content,
                                                    const std::string& extraInfo);
  void shareInTencentSessionAsTypeAppWithTitle(const std::string& title, const std::string& content,
                                               const std::string& image, const std::string& url);
  void shareInTencentSessionWithImage(const std::string& image);
  void shareInQzoneSessionWithTypeAppWithTitle(const std::string& title, const std::string& content,
                                               const std::string& image);
  void shareInWeiboSessionWithTypeAppWithTitle(const std::string& title, const std::string& content,
                                               const std::string& image, bool urlResource = false);

 private:
  ZUUMengAuthShareManager() = default;
  void wrapAuthorization(tavi::ShareService service, AuthCompleteBlock completeBlock);
  void post(tavi::SharePost post);
};
