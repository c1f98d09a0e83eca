/*
 * Builds three screens around fingerprint use and handles their navigation. The security list
 * opens the switch screen, which puts up an alert as it loads and goes back once the alert is
 * confirmed. The sign-in screen runs the system's biometric check and writes the outcome to the
 * log, while its other button leads to the ordinary sign-in screen. Views come from the registered
 * builders, so these have to be registered before a screen loads; titles, back buttons and the
 * remaining wiring are added by the screens themselves.
 */
#include "account/zu_fingerprint_screens.h"

#include "account/zu_account_support.h"
#include "account/zu_login_view_controller.h"
#include "app/uiviewcontroller_navbar.h"
#include "platform/foundation/log.h"
#include "platform/services/biometrics.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/window.h"

namespace {

// Shared by the security and switch screens as their background and by the sign-in screen for its
// round button.
const UIColor kBackground(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);

namespace zu_fingerprint_screens {
void log(const std::string& line) { tavi::logMessage(tavi::LogLevel::Info, "account", line); }
}  // namespace zu_fingerprint_screens

// Returns the finished row and hands its switch back through toggle, replacing whatever the
// pointer held, so the caller can wire it. On a 375-point screen the label spans 15 to 290 and the
// switch 309 to 360, leaving 15 points at the right.
std::shared_ptr<UIView> switchRow(CGFloat y, const char* title, std::shared_ptr<UISwitch>& toggle) {
  const CGFloat w = UIScreen::mainScreen().bounds().size.width;
  auto row = tavi::makeUI<UIView>(CGRectMake(0, y, w, 44));
  row->setBackgroundColor(UIColor::whiteColor());
  auto label = tavi::makeUI<UILabel>(CGRectMake(15, 0, w - 100, 44));
  label->setText(title);
  label->setFont(UIFont::systemFontOfSize(16));
  toggle = tavi::makeUI<UISwitch>(CGRectMake(w - 66, 6, 51, 31));
  row->addSubview(label);
  row->addSubview(toggle);
  return row;
}

}  // namespace

void registerZUFingerprintScreensNibs() {
  tavi::InterfaceBuilder::registerNib("ZUSecurityViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(kBackground);
    auto table = tavi::makeUI<UITableView>(screen, UITableViewStyle::Grouped);
    root->addSubview(table);
    // A different owner gets the views back without a data source, delegate or screen reference.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUSecurityViewController>(owner)) {
      screenOwner->tableView = table;
      // The table asks the screen for its cells and reports taps to it, so both roles have to be
      // set for the row to appear and to react.
      table->setDataSource(std::shared_ptr<UITableViewDataSource>(screenOwner));
      table->setDelegate(std::shared_ptr<UITableViewDelegate>(screenOwner));
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
  tavi::InterfaceBuilder::registerNib("ZUFingerprintSwitchViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    // Centred by halving the space left over: on a 375-point screen (375 - 80) / 2 puts the left
    // edge at 147.5.
    auto finger = tavi::makeUI<UIImageView>(CGRectMake((screen.size.width - 80) / 2, 100, 80, 80));
    finger->setImage(UIImage::imageNamed("icon_fingerprint"));
    // Both pointers are null until switchRow fills them, so the rows have to be built before the
    // targets are added below.
    std::shared_ptr<UISwitch> unlock, transaction;
    auto unlockRow = switchRow(220, "指纹解锁", unlock);
    // The first row covers 220 to 264, so starting at 265 leaves a one-point gap in which the
    // background shows as a divider.
    auto transactionRow = switchRow(265, "指纹交易", transaction);
    root->addSubview(finger);
    root->addSubview(unlockRow);
    root->addSubview(transactionRow);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUFingerprintSwitchViewController>(owner)) {
      using S = ZUFingerprintSwitchViewController;
      screenOwner->fingerImageView = finger;
      screenOwner->unlockSwich = unlock;
      screenOwner->transactionSwich = transaction;
      // Switches are wired to the value change and not to a touch, so the handlers run when the
      // state has actually been switched.
      unlock->addTarget(screenOwner, &S::unlockSwichClick, UIControlEventValueChanged);
      transaction->addTarget(screenOwner, &S::transactionSwichClick, UIControlEventValueChanged);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
  tavi::InterfaceBuilder::registerNib("ZUFingerprintLoginViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(UIColor::whiteColor());
    auto finger = zu_account::makeTextButton((w - 90) / 2, 200, 90, 90, "", 14);
    finger->setImage(UIImage::imageNamed("icon_fingerprint"), UIControlStateNormal);
    finger->setBackgroundColor(kBackground);
    // Half of the 90-point side, which turns the square button into a circle.
    finger->layer().setCornerRadius(45);
    auto hint = tavi::makeUI<UILabel>(CGRectMake(0, 300, w, 24));
    hint->setText("点击进行指纹验证");
    hint->setFont(UIFont::systemFontOfSize(14));
    hint->setTextColor(UIColor(0.45, 0.45, 0.45, 1));
    hint->setTextAlignment(NSTextAlignment::Center);
    // Placed from the bottom edge, so it keeps its distance on any screen height: 30 points tall
    // from 80 above the edge, with 50 free below.
    auto other = zu_account::makeTextButton((w - 160) / 2, screen.size.height - 80, 160, 30, "其他方式登录", 15);
    other->setTitleColor(UIColor(0.3, 0.45, 0.7, 1), UIControlStateNormal);
    root->addSubview(finger);
    root->addSubview(hint);
    root->addSubview(other);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUFingerprintLoginViewController>(owner)) {
      screenOwner->fingerprintLoginButton = finger;
      screenOwner->otherLoginButton = other;
      // Only this button gets its target here. The fingerprint button is stored above and wired in
      // viewDidLoad, so adding a target here as well would give it two.
      other->addTarget(screenOwner, &ZUFingerprintLoginViewController::otherLoginAction, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// ---- security ---------------------------------------------------------------------------------

void ZUSecurityViewController::initViews() {
  setTitle("安全");
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUSecurityViewController>(), &ZUSecurityViewController::backItemClick));
  // The table is held weakly, so this step is skipped if the view tree no longer has it.
  if (auto table = tableView.lock()) setExtraCellLineHidden(*table);
}

void ZUSecurityViewController::backItemClick() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// In UIKit a footer view marks the end of the content, so no separators are drawn for empty rows
// beneath it. The view is created without a frame and therefore adds no visible height.
void ZUSecurityViewController::setExtraCellLineHidden(UITableView& table) {
  auto footer = tavi::makeUI<UIView>();
  footer->setBackgroundColor(UIColor::clearColor());
  table.setTableFooterView(footer);
}

// Ignores the index path, so every row would carry the same text; a second kind of row needs a
// branch here and in didSelectRowAtIndexPath. A new cell is made on each call and none is reused.
UITableViewCellPtr ZUSecurityViewController::cellForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  auto cell = tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, "security");
  cell->textLabel()->setText("指纹开关");
  cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
  // Removes the highlight on touch; the tap is still delivered and opens the next screen.
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return cell;
}

// Any row leads to the same place. A new switch screen is made for each tap, so no state carries
// over from an earlier visit, and without a navigation controller the tap does nothing.
void ZUSecurityViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath&) {
  if (auto navigation = navigationController()) {
    navigation->pushViewController(tavi::makeUI<ZUFingerprintSwitchViewController>(), true);
  }
}

// ---- fingerprint switch -----------------------------------------------------------------------

void ZUFingerprintSwitchViewController::initViews() {
  setTitle("指纹开关");
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUFingerprintSwitchViewController>(), &ZUFingerprintSwitchViewController::backItemClick));
  // The builder sets no colour on this root view, so the grey between and around the white rows
  // comes from here.
  view()->setBackgroundColor(kBackground);
}

// The alert belongs to loading, so it appears once for each new instance of the screen and not
// again when the same view merely reappears.
void ZUFingerprintSwitchViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  creatAlertView("抱歉，此功能暂未开启！");
}

void ZUFingerprintSwitchViewController::backItemClick() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ZUFingerprintSwitchViewController::creatAlertView(const std::string& message) {
  // The presented alert owns its action and the screen holds the alert while it is shown. A strong
  // capture would close that ring and could keep all of them alive.
  std::weak_ptr<ZUFingerprintSwitchViewController> weak = sharedAs<ZUFingerprintSwitchViewController>();
  auto alert = UIAlertController::alertControllerWithTitle(std::string("提示"), message, UIAlertControllerStyle::Alert);
  // The alert has this one action, so confirming it takes the same route as the back button and
  // pops the screen. If the screen is already gone, nothing happens.
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Cancel, [weak](UIAlertAction&) {
    if (auto self = weak.lock()) self->backItemClick();
  }));
  presentViewController(alert, true);
}

// ---- fingerprint sign-in ----------------------------------------------------------------------

void ZUFingerprintLoginViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  setTitle("指纹登录");
  // If the builder has not supplied the button, the screen still loads, only without a fingerprint
  // action.
  if (auto button = fingerprintLoginButton.lock()) {
    button->addTarget(sharedAs<ZUFingerprintLoginViewController>(), &ZUFingerprintLoginViewController::fingerprintAction,
                      UIControlEventTouchUpInside);
  }
}

void ZUFingerprintLoginViewController::fingerprintAction() {
  tavi::LAContext context;
  tavi::LAError error;
  // Asks first whether biometrics can be used at all, for example whether a finger is enrolled. If
  // not, the press ends here without a prompt, a message or a log entry.
  if (!context.canEvaluatePolicy(tavi::LAPolicy::DeviceOwnerAuthenticationWithBiometrics, &error)) return;
  // The reply only writes the log: the check signs nobody in.
  context.evaluatePolicy(tavi::LAPolicy::DeviceOwnerAuthenticationWithBiometrics, "指纹验证",
                         [](bool success, std::optional<tavi::LAError> failure) {
                           // The reply captures nothing, so it can arrive after the screen has
                           // been released without touching it.
                           if (success) {
                             zu_fingerprint_screens::log("验证成功");
                           } else {
                             // The failure is optional; without one the line ends after the prefix
                             // instead of reading an empty optional.
                             zu_fingerprint_screens::log("验证失败，error：" +
                                                         (failure ? failure->description : std::string()));
                           }
                         });
}

// The sign-in screen is pushed on top, so this one stays on the stack and going back returns to
// it.
void ZUFingerprintLoginViewController::otherLoginAction() {
  zu_fingerprint_screens::log("其他方式登录");
  if (auto navigation = navigationController()) navigation->pushViewController(tavi::makeUI<ZULoginViewController>(), true);
}
