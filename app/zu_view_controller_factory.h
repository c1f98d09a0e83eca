// ZUViewControllerFactory: what the window shows at its root (launch screen, guide, sign-in, the
// tab screen) and the common screens pushed on the tab selected at the moment of the call. Screens
// are made by class name through the class registry, so this file links none of them; a screen
// class is loaded from the interface file named after it. What the factory sets on the screens of
// other subsystems goes through the interfaces their routes headers declare (zu_screen_routes.h).
//
// Every push hides the pushed screen's bottom bar. Root switches replace the window's root without
// animation, except the switch after a sign-out (a 0.3-s cross-dissolve that then drops the kept tab
// screen, so the next user gets fresh tabs). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class UIViewController;
class UIWindow;
class ZUBaseWebViewController;

class ZUViewControllerFactory {
 public:
  static ZUViewControllerFactory& factory();

  // A new screen of the registered class, its interface from the file named after it; nullptr for
  // an unknown class or one that is not a screen.
  static std::shared_ptr<UIViewController> viewControllerWithClass(std::string_view className);

  // The kept screens, each made on first read; a setter with nullptr drops it.
  std::shared_ptr<UIViewController> mainViewController();
  std::shared_ptr<UIViewController> settingViewController();
  std::shared_ptr<UIViewController> moreViewController();
  std::shared_ptr<UIViewController> personInfoSettingVC();
  std::shared_ptr<UIViewController> QRCodeInfoVC();
  void setMainViewController(std::shared_ptr<UIViewController> controller) { main_ = std::move(controller); }
  void setSettingViewController(std::shared_ptr<UIViewController> controller) { setting_ = std::move(controller); }
  void setMoreViewController(std::shared_ptr<UIViewController> controller) { more_ = std::move(controller); }
  void setPersonInfoSettingVC(std::shared_ptr<UIViewController> controller) { personInfo_ = std::move(controller); }
  void setQRCodeInfoVC(std::shared_ptr<UIViewController> controller) { qrCodeInfo_ = std::move(controller); }

  // Root switches.
  void showLoadingADViewController();
  void showGuidePageViewController();
  void showLoginViewController();
  // A fresh sign-in tree in a cross-dissolve; the kept tab screen is dropped at once, so the next
  // showMainViewController builds a fresh one however soon it comes.
  void showLoginViewControllerAfterSignOut();
  void showMainViewController();

  // Pushes on the selected tab.
  void showMyWalletViewController();
  void showMyTradeDynamicViewController();
  void showMyTaViPasswdViewController();
  void showMyInquireViewController();
  void showWebViewWithUrl(const std::string& url);
  void showMoreWebViewWithUrl(const std::string& url, const std::string& navigationTitle);
  void showWebViewWithArticleUrl(const std::string& url, long index,
                                 const std::shared_ptr<ZUBaseWebViewController>& controller);
  // Only for a non-empty channel id.
  void showWebViewWithChannelId(const std::string& channelId);
  void showMoreViewController();

  // The selected tab's navigation controller pushes `controller` with its bottom bar hidden; false
  // when there is no tab screen at the root or no navigation controller on the selected tab.
  [[nodiscard]] bool pushOnSelectedTab(const std::shared_ptr<UIViewController>& controller, bool animated);

  ZUViewControllerFactory(const ZUViewControllerFactory&) = delete;
  ZUViewControllerFactory& operator=(const ZUViewControllerFactory&) = delete;

 private:
  ZUViewControllerFactory() = default;
  std::shared_ptr<UIViewController> kept(std::shared_ptr<UIViewController>& slot, std::string_view className);
  void setRoot(const std::shared_ptr<UIViewController>& controller);
  std::shared_ptr<UIViewController> loginTree() const;

  std::shared_ptr<UIViewController> main_;
  std::shared_ptr<UIViewController> setting_;
  std::shared_ptr<UIViewController> more_;
  std::shared_ptr<UIViewController> personInfo_;
  std::shared_ptr<UIViewController> qrCodeInfo_;
};

// Screens that other parts of the client open by class name and that are not built yet stand in as
// plain base screens under their names, titled with their class name, so every route leads
// somewhere. Registers only names nobody registered before; call after the real registrations.
void registerPlaceholderScreens();
