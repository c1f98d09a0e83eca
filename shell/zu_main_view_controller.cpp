/*
 * Builds the tab screen from a fixed table: viewDidLoad wraps each root, made by class name, in
 * its own navigation controller and gives them all to the tab bar. Rotation questions go to the
 * top screen of the selected tab. Each appearance also makes the notification manager check for a
 * kept message.
 */
#include "shell/zu_main_view_controller.h"

#include "app/zu_base_navigation_controller.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/class_registry.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "shell/zu_apns_manager.h"

namespace {

struct TabSpec {
  const char* rootClass;
  const char* title;
  const char* icon;
  const char* selectedIcon;
};

// The order here is the tab order and so the meaning of the index in changeSelectedIndex: 0 is 发现,
// 4 is 我的.
constexpr TabSpec kTabs[] = {
    {"ZUDiscoverMainViewController", "发现", "icon_tab_discover_normal", "icon_tab_discover_selected"},
    {"ZUConversationListViewController", "好友", "icon_tab_friend_normal", "icon_tab_friend_selected"},
    {"ZUStockMarketMainViewController", "行情", "icon_tab_stock_normal", "icon_tab_stock_selected"},
    {"ZUStockTradeMainViewController", "交易", "icon_tab_trade_normal", "icon_tab_trade_selected"},
    {"ZUMySettingViewController", "我的", "icon_tab_mySetting_normal", "icon_tab_mySetting_selected"},
};

// Without this mode the bar's tint would recolour the icons. A missing image gives null.
std::shared_ptr<UIImage> originalImage(const std::string& name) {
  auto image = UIImage::imageNamed(name);
  return image ? image->imageWithRenderingMode(UIImageRenderingMode::AlwaysOriginal) : nullptr;
}

}  // namespace

// Done here and not in a constructor, because shared_from_this needs a shared pointer that already
// owns the object.
void ZUMainViewController::didInit() {
  UITabBarController::didInit();
  setDelegate(std::dynamic_pointer_cast<UITabBarControllerDelegate>(shared_from_this()));
}

void ZUMainViewController::viewDidLoad() {
  UITabBarController::viewDidLoad();
  std::vector<std::shared_ptr<UIViewController>> tabs;
  for (const auto& tab : kTabs) tabs.push_back(createRootTab(tab.rootClass, tab.title, tab.icon, tab.selectedIcon));
  setViewControllers(std::move(tabs));
  tabBar()->setTintColor(UIColor::colorWithRed(kTintGrey, kTintGrey, kTintGrey, 1));
}

void ZUMainViewController::viewDidAppear(bool animated) {
  UITabBarController::viewDidAppear(animated);
  // Runs each time the tabs appear, which is why the launch screen must not send a signed-out user
  // here.
  ZUAPNSManager::manager().checkMessageInfoContainNotification();
}

std::shared_ptr<UIViewController> ZUMainViewController::createRootTab(const std::string& rootClass,
                                                                      const std::string& title,
                                                                      const std::string& icon,
                                                                      const std::string& selectedIcon) {
  auto navigation = tavi::makeUI<ZUBaseNavigationController>();
  // A class name that makes no screen still yields a tab, with an empty stack, so the tabs after
  // it keep their index.
  if (auto root = ZUViewControllerFactory::viewControllerWithClass(rootClass)) {
    navigation->setViewControllers({root}, false);
  }
  navigation->setTabBarItem(std::make_shared<UITabBarItem>(title, originalImage(icon), originalImage(selectedIcon)));
  return navigation;
}

void ZUMainViewController::changeSelectedIndex(long index) {
  // The sign is tested before the cast to an unsigned type. The size test also ignores a valid
  // index while the tabs are not yet set.
  if (index < 0 || index > 4 || static_cast<size_t>(index) >= viewControllers().size()) return;
  setSelectedIndex(static_cast<size_t>(index));
}

bool ZUMainViewController::shouldAutorotate() const {
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(selectedViewController());
  // Falls back to the tab bar controller's own answer if the selected tab has no top screen;
  // supportedInterfaceOrientations follows the same path.
  auto top = navigation ? navigation->topViewController() : nullptr;
  return top ? top->shouldAutorotate() : UITabBarController::shouldAutorotate();
}

UIInterfaceOrientationMask ZUMainViewController::supportedInterfaceOrientations() const {
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(selectedViewController());
  auto top = navigation ? navigation->topViewController() : nullptr;
  return top ? top->supportedInterfaceOrientations() : UITabBarController::supportedInterfaceOrientations();
}

void registerShellClasses() {
  tavi::registerToolkitClasses();
  tavi::registerClass<ZUMainViewController>("ZUMainViewController", "UITabBarController");
}
