#include "app/zu_view_controller_factory.h"

#include "account/profile/zu_profile_manager.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_screen_routes.h"
#include "discover/discover_routes.h"
#include "friends/friends_routes.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

#include <iterator>
#include <utility>

namespace {

constexpr double kSignOutDissolve = 0.3;

// Prefers the application delegate's window and falls back to the key window. The result can be
// null, so callers check it.
std::shared_ptr<UIWindow> applicationWindow() {
  auto& application = UIApplication::sharedApplication();
  if (auto delegate = application.delegate()) {
    if (auto window = delegate->window()) return window;
  }
  return application.keyWindow();
}

// Null has two causes: the class could not be made, or it was made but is not a T.
template <class T>
std::shared_ptr<T> screenOf(std::string_view className) {
  return std::dynamic_pointer_cast<T>(ZUViewControllerFactory::viewControllerWithClass(className));
}

// The show entries run from push payloads and menus at any moment; one that finds no tab screen
// (the sign-in tree shows) or no screen to push does nothing, and says so.
void logNotShown(std::string_view what) {
  TAVI_LOG(Warning, "factory", "not shown, no tab screen or no such screen: " + std::string(what));
}

}  // namespace

// Built on the first call and kept until the program ends, together with the screens in its slots.
ZUViewControllerFactory& ZUViewControllerFactory::factory() {
  static ZUViewControllerFactory instance;
  return instance;
}

std::shared_ptr<UIViewController> ZUViewControllerFactory::viewControllerWithClass(std::string_view className) {
  auto& registry = tavi::ClassRegistry::shared();
  // Checked before anything is created: a name that is not registered under UIViewController gives
  // null instead of an object of the wrong kind.
  if (!registry.isSubclassOf(className, "UIViewController")) return nullptr;
  auto controller = std::dynamic_pointer_cast<UIViewController>(registry.createObject(className));
  // The second step of construction. It runs once a shared_ptr owns the object, because didInit()
  // overrides may ask for a pointer to themselves, which a constructor cannot do.
  if (controller) controller->didInit();
  return controller;
}

// Takes the slot by reference and fills it on first use; later calls return the same screen. A
// failed creation leaves the slot null, so the next call tries again.
std::shared_ptr<UIViewController> ZUViewControllerFactory::kept(std::shared_ptr<UIViewController>& slot,
                                                                std::string_view className) {
  if (!slot) slot = viewControllerWithClass(className);
  return slot;
}

std::shared_ptr<UIViewController> ZUViewControllerFactory::mainViewController() { return kept(main_, "ZUMainViewController"); }
std::shared_ptr<UIViewController> ZUViewControllerFactory::settingViewController() {
  return kept(setting_, "ZUSettingViewController");
}
std::shared_ptr<UIViewController> ZUViewControllerFactory::moreViewController() { return kept(more_, "ZUMoreViewController"); }
std::shared_ptr<UIViewController> ZUViewControllerFactory::personInfoSettingVC() {
  return kept(personInfo_, "ZUPersonInfoSettingViewController");
}
std::shared_ptr<UIViewController> ZUViewControllerFactory::QRCodeInfoVC() {
  return kept(qrCodeInfo_, "ZUQRCodeInfoViewController");
}

void ZUViewControllerFactory::setRoot(const std::shared_ptr<UIViewController>& controller) {
  if (auto window = applicationWindow()) window->setRootViewController(controller);
}

// Builds a new tree on each call, so no input from an earlier sign-in is carried over. If the
// login class cannot be made, the result is an empty navigation controller, not null.
std::shared_ptr<UIViewController> ZUViewControllerFactory::loginTree() const {
  auto navigation = tavi::makeUI<ZUBaseNavigationController>();
  if (auto login = viewControllerWithClass("ZULoginViewController")) navigation->setViewControllers({login}, false);
  return navigation;
}

void ZUViewControllerFactory::showLoadingADViewController() { setRoot(viewControllerWithClass("ZULoadingADViewController")); }

void ZUViewControllerFactory::showGuidePageViewController() { setRoot(viewControllerWithClass("ZUGuidePageViewController")); }

void ZUViewControllerFactory::showLoginViewController() { setRoot(loginTree()); }

void ZUViewControllerFactory::showLoginViewControllerAfterSignOut() {
  auto window = applicationWindow();
  // Leaves before main_ is touched, so without a window the tab screen stays in the factory.
  if (!window) return;
  auto tree = loginTree();
  // The signed-out user's tab screen is dropped as the sign-in screen takes its place, not when the
  // dissolve ends: a sign-in within the dissolve would otherwise be shown that tab screen again, as
  // it was left (the settings on top), and lose it from the factory a moment later. The completion
  // holds it while it fades, and past the sign-out call, which may run from one of its screens.
  std::shared_ptr<UIViewController> signedOut = std::exchange(main_, nullptr);
  UIView::transitionWithView(
      window, kSignOutDissolve, UIViewAnimationOptionTransitionCrossDissolve,
      [window, tree] { window->setRootViewController(tree); }, [signedOut](bool) {});
}

// Makes the tab screen if the slot is empty, as it is after a sign-out. The push entries work only
// once this slot holds a tab bar controller.
void ZUViewControllerFactory::showMainViewController() { setRoot(mainViewController()); }

// Reads main_ directly: mainViewController() would create a tab screen while the sign-in tree is
// showing and push onto something nobody sees. The controller may be null, so callers can hand
// over the result of a failed creation unchecked and get false back.
bool ZUViewControllerFactory::pushOnSelectedTab(const std::shared_ptr<UIViewController>& controller, bool animated) {
  auto tabs = std::dynamic_pointer_cast<UITabBarController>(main_);
  if (!controller || !tabs) return false;
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  if (!navigation) return false;
  // Set before the push, since the navigation controller consults it when the screen goes on the
  // stack.
  controller->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(controller, animated);
  return true;
}

void ZUViewControllerFactory::showMyWalletViewController() {
  if (!pushOnSelectedTab(viewControllerWithClass("ZUMyWalletViewController"), false)) logNotShown("my wallet");
}

void ZUViewControllerFactory::showMyTradeDynamicViewController() {
  // The profile holds the id as optional text, whereas the screen takes a number.
  const long long userId = tavi::longLongValueOf(ZUProfileManager::manager().userId().value_or(""));
  auto page = ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [&](ZUUserPageScreen& screen) {
    screen.setUserId(userId);
    screen.setFrom(0);
  });
  if (!pushOnSelectedTab(page, false)) logNotShown(kZUMyTradeDynamicClass);
}

void ZUViewControllerFactory::showMyTaViPasswdViewController() {
  if (!pushOnSelectedTab(viewControllerWithClass("ZUMyMatchWordE3ViewController"), true)) logNotShown("match word");
}

void ZUViewControllerFactory::showMyInquireViewController() {
  auto list = ZUScreenWithClass<ZUInquireListScreen>(kZUInquireListClass, [](ZUInquireListScreen& screen) {
    screen.setType(1);
  });
  if (!pushOnSelectedTab(list, false)) logNotShown(kZUInquireListClass);
}

void ZUViewControllerFactory::showWebViewWithUrl(const std::string& url) { showMoreWebViewWithUrl(url, "网页"); }

void ZUViewControllerFactory::showMoreWebViewWithUrl(const std::string& url, const std::string& navigationTitle) {
  auto web = screenOf<ZUBaseWebViewController>("ZUBaseWebViewController");
  if (!web) return;
  // Address and title are filled in before the push, so the page has them by the time it is shown.
  web->urlString = url;
  web->setTitle(navigationTitle);
  if (!pushOnSelectedTab(web, false)) logNotShown("web page");
}

// The caller supplies the page here, so its type varies. The index is handed over only if the page
// also implements ZUArticleScreen; any other web page is pushed without it.
void ZUViewControllerFactory::showWebViewWithArticleUrl(const std::string& url, long index,
                                                        const std::shared_ptr<ZUBaseWebViewController>& controller) {
  if (!controller) return;
  controller->urlString = url;
  if (auto article = std::dynamic_pointer_cast<ZUArticleScreen>(controller)) article->setIndex(index);
  if (!pushOnSelectedTab(controller, false)) logNotShown("web page");
}

void ZUViewControllerFactory::showWebViewWithChannelId(const std::string& channelId) {
  // Without a channel id there is nothing to load, so no screen is made.
  if (channelId.empty()) return;
  auto channel = ZUScreenWithClass<ZUChannelScreen>(kZUConsultationDetailsClass, [&](ZUChannelScreen& screen) {
    screen.setChannel_id(channelId);
    screen.setIsPushMessage(true);
  });
  if (!pushOnSelectedTab(channel, false)) logNotShown(kZUConsultationDetailsClass);
}

void ZUViewControllerFactory::showMoreViewController() {
  // Pushes the kept instance, so state from an earlier showing is still in it.
  if (!pushOnSelectedTab(moreViewController(), false)) logNotShown("more");
}

namespace {

// A base screen that says which screen it stands for. One C++ type per name, so each placeholder
// answers its own class name.
template <size_t I>
class ZUPlaceholderViewController : public ZUBaseViewController {
 public:
  void viewDidLoad() override {
    ZUBaseViewController::viewDidLoad();
    // Fills in the class name only when no title is set, so a title given before the view loads is
    // preserved.
    if (title().empty()) setTitle(className());
  }
};

constexpr const char* kPlaceholderScreens[] = {
    "ZULoadingADViewController",         "ZUGuidePageViewController",
    "ZULoginViewController",             "ZUMainViewController",
    "ZUSettingViewController",           "ZUMoreViewController",
    "ZUPersonInfoSettingViewController", "ZUQRCodeInfoViewController",
    "ZUMyTradeDynamicViewController",    "ZUMyMatchWordE3ViewController",
    "ZUInquireListViewController",       "ZUConsultationDetailsViewController",
    "ZUDiscoverMainViewController",      "ZUConversationListViewController",
    "ZUStockMarketMainViewController",   "ZUMySettingViewController",
    "ZUStrangerDynamicViewController",   "ZUTradeDymaicViewController",
    "QRCodeViewController",              "ZUReceivedNewMatchViewController",
    "ZUMatchWordViewController",         "ZUMatchSameStockViewController",
    "ZULocationViewController",          "ZUAddNewFriendViewController",
    "ZUContactViewController",           "ZUFriendSettingViewController",
    "ZUFriendOrderViewController",       "ZUGroupSettingViewController",
    "ZUGroupListViewController",         "ZUCheckInquireViewController",
    "ZUTradeLoginViewController",        "ZUQuickOpenAccountViewController",
};

// Expands to one registration per index, run from left to right. A name that is already registered
// is skipped, so a real screen registered before this call keeps its place and is not covered by a
// placeholder. Both branches are cast to void to give the conditional a single type.
template <size_t... I>
void registerPlaceholders(std::index_sequence<I...>) {
  auto& registry = tavi::ClassRegistry::shared();
  (..., (registry.containsClass(kPlaceholderScreens[I])
             ? void()
             : void(tavi::registerClass<ZUPlaceholderViewController<I>>(kPlaceholderScreens[I], "ZUBaseViewController"))));
}

}  // namespace

// Registers parents before children: the toolkit classes, the base screen, then the screens that
// name it as their parent. This chain is what the subclass check in viewControllerWithClass
// follows, so a screen left out of it could not be made by name.
void registerPlaceholderScreens() {
  tavi::registerToolkitClasses();
  tavi::registerClass<ZUBaseViewController>("ZUBaseViewController", "UIViewController");
  tavi::registerClass<ZUBaseWebViewController>("ZUBaseWebViewController", "ZUBaseViewController");
  registerPlaceholders(std::make_index_sequence<std::size(kPlaceholderScreens)>());
}
