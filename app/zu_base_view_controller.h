// ZUBaseViewController: the base of nearly every screen.
//
// What subclasses may rely on:
//  - Loading the view runs initDatas, initViews, initLayouts in this order, then the screen
//    observes "NetworkReachability" until it is released. The base initViews puts the back button
//    ("icon_nav_backBtn", actionBack) at the left of the navigation bar; a subclass that replaces
//    initViews without calling it has none.
//  - Network loss and return show "当前无网络，请检查网络设置" or "网络连接成功" as the HUD tool's
//    mascot overlay for 2 s over the main window; after a return, networkReachability runs once,
//    1 s after the last return notification (an earlier pending call is cancelled).
//  - simulateViewDidAppear / simulateViewDidDisappear are called by page containers when the
//    screen becomes or stops being the visible page; subclasses start and stop timers there.
//  - Portrait only. Values passed up by views and pages arrive through PassParamReceiver.
// Make screens with tavi::makeUI. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/uiview_passparam.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/view_controller.h"

class UIAlertController;

class ZUBaseViewController : public UIViewController, public PassParamReceiver {
 public:
  static constexpr const char* kNetworkReachability = "NetworkReachability";
  static constexpr double kReachabilityDelay = 1.0;
  static constexpr float kNetworkHintDelay = 2.0f;

  using UIViewController::UIViewController;
  ~ZUBaseViewController() override;
  void didInit() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  virtual void initDatas() {}
  virtual void initViews();
  virtual void initLayouts() {}
  virtual void simulateViewDidAppear();
  virtual void simulateViewDidDisappear();
  // Called once per network return, 1 s after it.
  virtual void networkReachability() {}
  // The "NetworkReachability" notification: its object is a boolean (true: the network is back).
  void reachablityChangeValue(const tavi::Notification& notification);

  // Dismisses the screen when it was presented (directly or inside a presented container),
  // otherwise pops it, animated.
  virtual void actionBack();

  // An alert titled "提示" with the message and the one button "确定".
  void showAlertWithMessage(const std::string& message);
  // An alert without title: the OK action (default style, completion with 1) first, then the
  // cancel action (cancel style, completion with 0), each only when its title is given; presented
  // by `controller`, animated. A missing completion is not called. Gives the alert.
  static std::shared_ptr<UIAlertController> showAlertMessage(const std::string& message, std::optional<std::string> okTitle,
                               std::optional<std::string> cancelTitle, std::function<void(int index)> completeBlock,
                               const std::shared_ptr<UIViewController>& controller);

  bool shouldAutorotate() const override { return true; }
  UIInterfaceOrientationMask supportedInterfaceOrientations() const override {
    return UIInterfaceOrientationMaskPortrait;
  }

 private:
  std::string name_;
  tavi::RunLoop::TaskId reachabilityTask_ = 0;
};
