/*
 * Gives screens their shared life cycle: ordered set-up hooks, a back button, network hints and
 * alerts. A reachability notification shows a hint and, when the network is back, schedules the
 * networkReachability hook on the main run loop. reachabilityTask_ holds the pending call's id,
 * with 0 meaning none, and ties together the scheduling, the cancelling and the destructor.
 */
#include "app/zu_base_view_controller.h"

#include <any>

#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

// The poster sends a boolean number; read the common shapes it may take.
bool boolFromObject(const std::any& object) {
  // any_cast matches the exact type and converts nothing, so each shape is tried in turn. An empty
  // object or another type, such as unsigned, falls through to false and counts as network loss.
  if (const auto* b = std::any_cast<bool>(&object)) return *b;
  if (const auto* i = std::any_cast<int>(&object)) return *i != 0;
  if (const auto* l = std::any_cast<long>(&object)) return *l != 0;
  if (const auto* ll = std::any_cast<long long>(&object)) return *ll != 0;
  if (const auto* d = std::any_cast<double>(&object)) return *d != 0;
  return false;
}

}  // namespace

void ZUBaseViewController::didInit() {
  UIViewController::didInit();
  // Saved while the whole object exists, because the subclass part is already gone when the base
  // destructor logs the name.
  name_ = className();
}

ZUBaseViewController::~ZUBaseViewController() {
  TAVI_LOG(Debug, "screen", tavi::format("[%@ dealloc]", name_));
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
  if (reachabilityTask_) tavi::RunLoop::main().unschedule(reachabilityTask_);
}

void ZUBaseViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  initDatas();
  initViews();
  initLayouts();
  std::weak_ptr<ZUBaseViewController> weak = sharedAs<ZUBaseViewController>();
  // Registered after the three hooks, so a notification finds the screen's data and views already
  // set up. The weak pointer keeps the handler from extending the screen's life.
  tavi::NotificationCenter::defaultCenter().addObserver(this, kNetworkReachability, nullptr,
                                                        [weak](const tavi::Notification& notification) {
                                                          if (auto self = weak.lock()) {
                                                            self->reachablityChangeValue(notification);
                                                          }
                                                        });
}

void ZUBaseViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  UIApplication::sharedApplication().setStatusBarStyle(UIStatusBarStyle::Default);
}

void ZUBaseViewController::initViews() {
  // actionBack is virtual, so the button reaches a subclass's override through this base member
  // pointer.
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_backBtn"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
}

void ZUBaseViewController::simulateViewDidAppear() {
  TAVI_LOG(Debug, "screen", tavi::format("[%@ simulateViewDidAppear]", name_));
}

void ZUBaseViewController::simulateViewDidDisappear() {
  TAVI_LOG(Debug, "screen", tavi::format("[%@ simulateViewDidDisappear]", name_));
}

void ZUBaseViewController::reachablityChangeValue(const tavi::Notification& notification) {
  if (!boolFromObject(notification.object())) {
    ZUHintTool::tool().showTextBottomHUD("当前无网络，请检查网络设置", kNetworkHintDelay);
    return;
  }
  ZUHintTool::tool().showTextBottomHUD("网络连接成功", kNetworkHintDelay);
  auto& loop = tavi::RunLoop::main();
  // Returns at 0 s and 0.4 s lead to one call at 1.4 s, as the second cancels the first.
  if (reachabilityTask_) loop.unschedule(reachabilityTask_);
  std::weak_ptr<ZUBaseViewController> weak = sharedAs<ZUBaseViewController>();
  reachabilityTask_ = loop.scheduleAfter(kReachabilityDelay, [weak] {
    if (auto self = weak.lock()) {
      // Cleared before the hook runs, so neither a later notification nor the destructor tries to
      // cancel a task that has already fired.
      self->reachabilityTask_ = 0;
      self->networkReachability();
    }
  });
}

void ZUBaseViewController::actionBack() {
  // UIKit also reports a presenter for a screen inside a presented navigation controller, so this
  // test comes first and closes the whole container even from a pushed screen. With neither a
  // presenter nor a navigation controller, nothing happens.
  if (presentingViewController()) {
    dismissViewControllerAnimated(true);
  } else if (auto navigation = navigationController()) {
    navigation->popViewControllerAnimated(true);
  }
}

void ZUBaseViewController::showAlertWithMessage(const std::string& message) {
  auto alert =
      tavi::makeUI<UIAlertView>(std::string("提示"), message, nullptr, std::string("确定"), std::vector<std::string>{});
  alert->show();
}

std::shared_ptr<UIAlertController> ZUBaseViewController::showAlertMessage(const std::string& message, std::optional<std::string> okTitle,
                                            std::optional<std::string> cancelTitle,
                                            std::function<void(int index)> completeBlock,
                                            const std::shared_ptr<UIViewController>& controller) {
  auto alert = UIAlertController::alertControllerWithTitle(std::nullopt, message, UIAlertControllerStyle::Alert);
  if (okTitle) {
    alert->addAction(
        UIAlertAction::actionWithTitle(*okTitle, UIAlertActionStyle::Default, [completeBlock](UIAlertAction&) {
          if (completeBlock) completeBlock(1);
        }));
  }
  if (cancelTitle) {
    alert->addAction(
        UIAlertAction::actionWithTitle(*cancelTitle, UIAlertActionStyle::Cancel, [completeBlock](UIAlertAction&) {
          if (completeBlock) completeBlock(0);
        }));
  }
  // Without a controller the alert is only built, and the caller has to present the returned
  // object.
  if (controller) controller->presentViewController(alert, true);
  return alert;
}
