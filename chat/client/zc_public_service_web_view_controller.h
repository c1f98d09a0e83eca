// The screen that shows a public-service account's web page (articles, view menu items), with a
// script bridge: the page packs a request into JSON, hands it over by navigating to
// "zcjsbridge://PUBLIC_SERVICE?operationId=<n>", and gets the answer through a script call. Two
// requests are served: "config" enables the token service for the page now shown, "getToken" gives
// the page a token that identifies the signed-in user to the account, once the user allowed it.
//
// The screen is made for one account (conversation type and id); the user's decision is kept in the
// defaults under "zc_mp_auth_dict" for that account and the origin of the page that asked, so an
// approval never reaches a page of another origin or another account. Request ids are read as
// integers and every text handed to page script is a string literal.
//
// Main thread only; data-source completions and upload answers may come on other threads and only
// queue their answer to the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/action_sheet.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

class UIImage;
class UIProgressView;
class ZCJSContext;
class ZCDetailUserInfo;

// A request member as the client reads it.
struct ZCJSValue {
  enum class Kind { String, Number, Boolean, Image, Array };
  Kind kind = Kind::String;
  std::string text;
  double number = 0;
  bool boolean = false;
  std::shared_ptr<UIImage> image;  // nullptr when the member did not decode
  std::vector<ZCJSValue> items;
};
using ZCJSDictionary = std::map<std::string, ZCJSValue>;

class ZCJSBridgeWebView;

class ZCJSBridgeWebViewDelegate : public UIWebViewDelegate {
 public:
  virtual void didReceiveJSNotificationWithDictionary(ZCJSBridgeWebView& webView, const ZCJSDictionary& dictionary,
                                                      const std::string& notificationId) = 0;
};

// The web view with the bridge: it is its own web-view delegate and passes loads on to its
// bridgeDelegate, keeping the bridge's requests for itself. It carries the page's script context.
class ZCJSBridgeWebView : public UIWebView {
 public:
  using UIWebView::UIWebView;
  ~ZCJSBridgeWebView() override;
  void didInit() override;

  // Stored only when it is a bridge delegate (the type says so here).
  void setDelegate(const std::shared_ptr<ZCJSBridgeWebViewDelegate>& delegate) { bridgeDelegate_ = delegate; }
  std::shared_ptr<ZCJSBridgeWebViewDelegate> delegate() const { return bridgeDelegate_.lock(); }

  // Answers request `callbackId`: evaluated in the page on the main queue, always later.
  void sendResultEventWithCallbackId(int64_t callbackId, const nlohmann::ordered_json& result, bool doDelete);
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
  ZCJSContext& scriptContext();

  // The bridge's handling of a load, also for navigations started by page script.
  bool shouldStartLoad(const WebViewRequest& request, UIWebViewNavigationType type);

  // A request's members as client values; members of other types are left out.
  static ZCJSDictionary translate(const nlohmann::ordered_json& request);
  // Base64 of RFC 4648, white space and "=" skipped anywhere; nullopt for any other stray character
  // or a last group of one character.
  [[nodiscard]] static std::optional<std::string> decodeBase64(std::string_view text);
  // The id of a bridge address: digits only, within 32 bits; nullopt for anything else.
  [[nodiscard]] static std::optional<int64_t> requestIdOf(const std::string& url);

 private:
  class Forwarder;
  void pageFinished();
  std::weak_ptr<ZCJSBridgeWebViewDelegate> bridgeDelegate_;
  std::shared_ptr<Forwarder> forwarder_;
  std::shared_ptr<ZCJSContext> context_;
};

class ZCPublicServiceWebViewDelegate {
 public:
  virtual ~ZCPublicServiceWebViewDelegate() = default;
  virtual void sendResultEventWithCallbackId(int64_t callbackId, const nlohmann::ordered_json& result,
                                             bool doDelete) = 0;
  virtual void presentAuthorizationViewControllerWithResult(std::function<void(bool allowed)> completion) = 0;
  virtual uint64_t getPublicServiceType() = 0;
  virtual std::string getPublicServiceId() = 0;
  virtual std::string getPublicServiceName() = 0;
  // The origin ("scheme://host[:port]") of the page that enabled the token service; "" when none.
  virtual std::string getPageOrigin() = 0;
};

// What an application supplies through ZCIMInternalClient::setPublicServiceDataSource.
class ZCPublicServiceDataSource {
 public:
  virtual ~ZCPublicServiceDataSource() = default;
  // Optional: false when the data source does not answer it.
  virtual bool respondsToNeedAuthorization() const { return false; }
  virtual void isNeedAuthorizationForPublicServiceType(uint64_t /*type*/, const std::string& /*publicServiceId*/,
                                                       const std::string& /*publicServiceName*/,
                                                       std::function<void(bool needed)> completion) {
    completion(false);
  }
  virtual void getCurrentUserDetailInfoWithCompletion(
      std::function<void(std::shared_ptr<ZCDetailUserInfo>)> completion) = 0;
};

class ZCJSPublicServiceHandler {
 public:
  virtual ~ZCJSPublicServiceHandler() = default;
  virtual void getToken(int64_t callbackId) = 0;
};

// Before "config": every token request fails.
class ZCJSPublicServiceDisableHandler : public ZCJSPublicServiceHandler,
                                        public std::enable_shared_from_this<ZCJSPublicServiceDisableHandler> {
 public:
  void getToken(int64_t callbackId) override;
  std::weak_ptr<ZCPublicServiceWebViewDelegate> delegate;
};

class ZCJSPublicServiceEnableHandler : public ZCJSPublicServiceHandler,
                                       public std::enable_shared_from_this<ZCJSPublicServiceEnableHandler> {
 public:
  void getToken(int64_t callbackId) override;
  std::weak_ptr<ZCPublicServiceWebViewDelegate> delegate;

  // "<type><id>": the upload name and the account part of a decision's key.
  static std::string accountKey(uint64_t type, const std::string& publicServiceId);
  // The key of a decision under "zc_mp_auth_dict": the account key, a space, the page's origin.
  static std::string decisionKey(uint64_t type, const std::string& publicServiceId, const std::string& origin);

 private:
  void upload(int64_t callbackId);
  void answer(int64_t callbackId, const nlohmann::ordered_json& result);
};

// The fixed portrait shown on the authorisation screen.
inline constexpr const char* kZCPublicServiceAuthorizationPortrait =
    "https://www.zephcloud.cn/images/public_service_portrait.png";

class ZCPublicServiceWebViewController : public UIViewController,
                                         public ZCJSBridgeWebViewDelegate,
                                         public ZCPublicServiceWebViewDelegate,
                                         public UIActionSheetDelegate {
 public:
  // A page with no account behind it: its token requests always fail.
  static std::shared_ptr<ZCPublicServiceWebViewController> initWithURLString(const std::string& url);
  // A page of the account (type, id) named `name`.
  static std::shared_ptr<ZCPublicServiceWebViewController> initWithURLString(const std::string& url, uint64_t type,
                                                                             const std::string& publicServiceId,
                                                                             const std::string& name);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void configWithCallbackId(int64_t callbackId, const ZCJSDictionary& request);

  // ZCJSBridgeWebViewDelegate
  void didReceiveJSNotificationWithDictionary(ZCJSBridgeWebView& webView, const ZCJSDictionary& dictionary,
                                              const std::string& notificationId) override;
  bool shouldStartLoadWithRequest(UIWebView&, const WebViewRequest& request, UIWebViewNavigationType) override;
  void webViewDidStartLoad(UIWebView&) override;
  void webViewDidFinishLoad(UIWebView&) override;
  void didFailLoadWithError(UIWebView&, const WebViewError&) override;

  // ZCPublicServiceWebViewDelegate
  void sendResultEventWithCallbackId(int64_t callbackId, const nlohmann::ordered_json& result, bool doDelete) override;
  void presentAuthorizationViewControllerWithResult(std::function<void(bool allowed)> completion) override;
  uint64_t getPublicServiceType() override { return type_; }
  std::string getPublicServiceId() override { return publicServiceId_; }
  std::string getPublicServiceName() override { return name_; }
  std::string getPageOrigin() override { return pageOrigin_; }

  // UIActionSheetDelegate
  void clickedButtonAtIndex(UIActionSheet&, long buttonIndex) override;
  void showOptions();

  // "scheme://host[:port]" of an http or https address, lower-cased; "" for anything else.
  static std::string originOf(const std::string& url);

  std::shared_ptr<ZCJSBridgeWebView> webView;
  std::shared_ptr<UIProgressView> progress;
  std::string url;
  std::string currentUrl;
  std::shared_ptr<ZCJSPublicServiceHandler> jsHandler;
  bool isHideNavigationBar = false;

 private:
  uint64_t type_ = 0;
  std::string publicServiceId_;
  std::string name_;
  std::string pageOrigin_;
};
