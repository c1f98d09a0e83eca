/*
 * Builds two account forms in code and runs the fetch-code lock of the second. Each nib builder
 * lays out the views, fills the owner's weak outlets and hands it the root view. A press with a
 * valid mobile number starts a one-second timer, whose ticks write the remaining seconds on the
 * disabled button. The lock spans visits: leaving the screen stores the time and adds the ticks
 * counted, and loading it again adds the time away before the timer restarts. Both ends of a visit
 * share one static record, so a change to one sum has to be matched in the other.
 */
#include "account/zu_supplement_screens.h"

#include <cmath>

#include "account/zu_account_support.h"
#include "app/nsstring_verify.h"
#include "app/uiviewcontroller_navbar.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/window.h"

namespace {

// The moment the screen was last left. User defaults can outlast the process, but prepare uses
// this date only while the lock below is set.
constexpr char kLastTime[] = "lastTime";
constexpr char kRunTime[] = "runTimeKey";
constexpr size_t kCodeLength = 4;

// What the lock remembers for the whole process.
struct ProcessLock {
  // Set by the first accepted press and cleared together with the sums when the count ends; while
  // it is false, a new visit starts no timer.
  bool asked = false;
  long totalAway = 0;
  // Ticks from visits already left; the running visit's ticks are added only as it disappears.
  // Zero therefore also tells timerAction that no earlier visit has counted.
  long totalCounted = 0;
};
// A function-local static is built on first use and outlives the controller, so a newly created
// screen can carry on a lock that an earlier one began.
ProcessLock& processLock() {
  static ProcessLock lock;
  return lock;
}

}  // namespace

void registerZUSupplementScreensNibs() {
  // The outlets are weak, so the form lives through its view tree: root holds the subviews and
  // setView gives root to the screen. With an owner of another class root is still returned, but
  // no outlet is filled.
  tavi::InterfaceBuilder::registerNib("ZURegisterViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(UIColor(0.96, 0.96, 0.96, 1));
    auto head = zu_account::makeTextButton((w - 96) / 2, 80, 96, 96, "", 13);
    auto form = tavi::makeUI<UIView>(CGRectMake(30, 200, w - 60, 150));
    form->setBackgroundColor(UIColor::whiteColor());
    auto phone = zu_account::makeNumberField(15, 0, w - 90, 50, "请输入手机号");
    auto password = zu_account::makeNumberField(15, 50, w - 90, 50, "请输入密码");
    auto nick = zu_account::makeNumberField(15, 100, w - 90, 50, "请输入昵称");
    // On a width of 375 the form is 315 wide, the phone field covers x 15 to 300 and this button
    // 215 to 305. They overlap, so the button is added last to lie on top.
    auto message = zu_account::makeTextButton(w - 160, 10, 90, 30, zu_account::kFetchCodeTitle, 14);
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{phone, password, nick, message}) form->addSubview(view);
    auto sex = tavi::makeUI<UISegmentedControl>(std::vector<std::string>{"男", "女"});
    sex->setFrame(CGRectMake(30, 360, w - 60, 30));
    auto next = zu_account::makeTextButton(30, 410, w - 60, 44, "下一步", 17);
    auto login = zu_account::makeTextButton(30, 464, w - 60, 30, "已有账号，去登录", 14);
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{head, form, sex, next, login}) root->addSubview(view);
    if (auto screenOwner = std::dynamic_pointer_cast<ZURegisterViewController>(owner)) {
      screenOwner->sex = sex;
      screenOwner->headButton = head;
      screenOwner->messageButton = message;
      screenOwner->nextButton = next;
      screenOwner->loginButton = login;
      screenOwner->registerView = form;
      screenOwner->phoneNumber = phone;
      screenOwner->passwordNumber = password;
      screenOwner->nickName = nick;
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
  tavi::InterfaceBuilder::registerNib("ZUSupplementViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(UIColor(0.96, 0.96, 0.96, 1));
    // The block is centred across the screen, at x 37.5 on a width of 375. Its top at 100 matters
    // as well, because keyboardWillShow moves the block only while y is at least 80.
    auto middle = tavi::makeUI<UIView>(CGRectMake((w - 300) / 2, 100, 300, 400));
    auto portrait = zu_account::makeTextButton(102, 0, 96, 96, "", 13);
    portrait->setBackgroundColor(UIColor(0.85, 0.85, 0.85, 1));
    auto phone = zu_account::makeNumberField(0, 130, 300, 44, "请输入手机号");
    phone->setBackgroundColor(UIColor::whiteColor());
    auto code = zu_account::makeNumberField(0, 184, 190, 44, "请输入验证码");
    code->setBackgroundColor(UIColor::whiteColor());
    // Each field is a white box of its own: its hint and text keep clear of the box's left edge.
    for (const auto& field : {phone, code}) {
      field->setLeftView(tavi::makeUI<UIView>(CGRectMake(0, 0, 10, 44)));
      field->setLeftViewMode(UITextFieldViewMode::Always);
    }
    auto message = zu_account::makeFetchCodeButton(200, 184, 100, 44);
    auto login = zu_account::makeTextButton(0, 260, 300, 46, "登录", 17);
    login->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{portrait, phone, code, message, login}) {
      middle->addSubview(view);
    }
    root->addSubview(middle);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUSupplementViewController>(owner)) {
      using S = ZUSupplementViewController;
      screenOwner->middleView = middle;
      screenOwner->protraitButton = portrait;
      screenOwner->messageButton = message;
      screenOwner->loginButton = login;
      screenOwner->phoneNumber = phone;
      screenOwner->passwordNumber = code;
      portrait->addTarget(screenOwner, &S::protraitButtonAction, UIControlEventTouchUpInside);
      message->addTarget(screenOwner, &S::messageButtonAction, UIControlEventTouchUpInside);
      login->addTarget(screenOwner, &S::loginButtonAction, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// The observers are registered under this raw pointer, so they have to go before the address
// becomes invalid.
ZUSupplementViewController::~ZUSupplementViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
  if (timer_) timer_->invalidate();
}

void ZUSupplementViewController::resetProcessStateForTesting() { processLock() = {}; }

void ZUSupplementViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  setTitle("完善信息");
  prepare();
  createButton();
  auto tapRecognizer = std::make_shared<UITapGestureRecognizer>(
      tavi::bindAction(sharedAs<ZUSupplementViewController>(), &ZUSupplementViewController::tap));
  // Touches still reach the views underneath, so a tap that closes the keyboard can press a button
  // too.
  tapRecognizer->setCancelsTouchesInView(false);
  view()->addGestureRecognizer(tapRecognizer);
  auto& center = tavi::NotificationCenter::defaultCenter();
  // A strong capture would let the notification centre keep the screen alive, and the destructor
  // that removes the observers would not run.
  std::weak_ptr<ZUSupplementViewController> weak = sharedAs<ZUSupplementViewController>();
  center.addObserver(this, UIKeyboardWillShowNotification, nullptr, [weak](const tavi::Notification& note) {
    if (auto self = weak.lock()) self->keyboardWillShow(note);
  });
  center.addObserver(this, UIKeyboardWillHideNotification, nullptr, [weak](const tavi::Notification& note) {
    if (auto self = weak.lock()) self->keyboardWillHide(note);
  });
}

void ZUSupplementViewController::createButton() {
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUSupplementViewController>(), &ZUSupplementViewController::backAction));
  if (auto login = loginButton.lock()) {
    login->layer().setCornerRadius(23);
    login->setBackgroundColor(UIColor(57.0 / 255, 57.0 / 255, 57.0 / 255, 1));
  }
  if (auto portrait = protraitButton.lock()) {
    // Half of the 96-point side makes a circle, and clipping cuts the chosen picture to it.
    portrait->layer().setCornerRadius(48);
    portrait->setClipsToBounds(true);
  }
}

// Starts a visit with a full count and, if a lock is open, books the time since the screen was
// left. The count itself is not shortened here: timerAction subtracts the sums at each tick.
void ZUSupplementViewController::prepare() {
  secondsLeft_ = kCountSeconds;
  loadTime_ = tavi::Clock::current().now();
  auto& lock = processLock();
  const auto last = tavi::UserDefaults::standard().dateForKey(kLastTime);
  if (lock.asked) {
    // Only whole seconds count, so 10.9 seconds away add 10. Without a stored date nothing is
    // added.
    awaySeconds_ = last ? static_cast<int>(std::trunc(loadTime_ - *last)) : 0;
    lock.totalAway += awaySeconds_;
    tavi::logMessage(tavi::LogLevel::Info, "account", "在外总时间：" + std::to_string(lock.totalAway));
    startTimer();
  }
  // Only the code field gets this delegate here, so the four-character limit leaves the phone
  // field alone.
  if (auto code = passwordNumber.lock()) code->setDelegate(std::shared_ptr<UITextFieldDelegate>(sharedAs<ZUSupplementViewController>()));
}

void ZUSupplementViewController::startTimer() {
  // Two running timers would both lower secondsLeft_ and the count would go twice as fast.
  if (timer_) timer_->invalidate();
  std::weak_ptr<ZUSupplementViewController> weak = sharedAs<ZUSupplementViewController>();
  // The screen owns the timer, so a strong capture in its callback would form a cycle.
  timer_ = tavi::Timer::scheduledTimer(1.0, true, [weak](tavi::Timer&) {
    if (auto self = weak.lock()) self->timerAction();
  });
}

void ZUSupplementViewController::tap() { view()->endEditing(true); }

void ZUSupplementViewController::backAction() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ZUSupplementViewController::keyboardWillShow(const tavi::Notification& notification) {
  auto middle = middleView.lock();
  // The pointer form of any_cast gives null for another payload type, so such a notification is
  // ignored instead of throwing.
  const auto* info = std::any_cast<KeyboardNotificationInfo>(&notification.object());
  if (!middle || !info) return;
  CGRect frame = middle->frame();
  // A form already lifted stays put when another show notification arrives. With a keyboard 216
  // high, y goes from 100 to -8, which is under 80.
  if (frame.origin.y < 80) return;
  frame.origin.y -= info->endFrame.size.height / 2;
  frame.size = CGSizeMake(300, 400);
  UIView::animateWithDuration(0.25, [middle, frame] { middle->setFrame(frame); });
}

// Undoes the lift with the height this notification carries, -8 + 108 = 100 in the example above,
// so show and hide have to report the same height for the form to land where it began.
void ZUSupplementViewController::keyboardWillHide(const tavi::Notification& notification) {
  auto middle = middleView.lock();
  const auto* info = std::any_cast<KeyboardNotificationInfo>(&notification.object());
  if (!middle || !info) return;
  CGRect frame = middle->frame();
  frame.origin.y += info->endFrame.size.height / 2;
  frame.size = CGSizeMake(300, 400);
  UIView::animateWithDuration(0.25, [middle, frame] { middle->setFrame(frame); });
}

// Judges an edit by where it starts: locations 0 to 3 pass, while a character typed after four
// others starts at 4 and is refused. Deleting the last of four starts at 3, so a full field can
// still be corrected.
bool ZUSupplementViewController::shouldChangeCharactersInRange(UITextField&, tavi::Utf16Range range, const std::string&) {
  return range.location < kCodeLength;
}

void ZUSupplementViewController::protraitButtonAction() {
  picker_ = tavi::makeUI<UIImagePickerController>();
  picker_->setSourceType(UIImagePickerControllerSourceType::PhotoLibrary);
  picker_->setDelegate(sharedAs<ZUSupplementViewController>());
  presentViewController(picker_, true);
}

void ZUSupplementViewController::imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&,
                                                                                    const UIImagePickerMediaInfo& info) {
  // Other media leave the portrait as it is; the picker closes in both cases.
  if (info.mediaType == "public.image") {
    if (auto portrait = protraitButton.lock()) portrait->setImage(info.originalImage, UIControlStateNormal);
  }
  dismissViewControllerAnimated(true);
}

void ZUSupplementViewController::imagePickerControllerDidCancel(UIImagePickerController&) {
  dismissViewControllerAnimated(true);
}

void ZUSupplementViewController::messageButtonAction() {
  auto phone = phoneNumber.lock();
  // A missing field counts as invalid, which is why phone can be used without a check after the
  // early return.
  phoneValid_ = phone && NSStringVerify::checkTelNumber(phone->text());
  if (!phoneValid_) {
    auto alert = UIAlertController::alertControllerWithTitle(std::string("提示"), std::string("手机号码格式不正确"),
                                                             UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
    alert->addAction(UIAlertAction::actionWithTitle("重新输入", UIAlertActionStyle::Default));
    presentViewController(alert, true);
    if (phone) phone->setText("");
    return;
  }
  phone->setTextColor(UIColor::blackColor());
  auto& lock = processLock();
  // The button is disabled only by the first tick, so a second press within that second still
  // arrives here; the flag keeps it from restarting the timer.
  if (!lock.asked) startTimer();
  lock.asked = true;
}

void ZUSupplementViewController::timerAction() {
  auto button = messageButton.lock();
  const auto& lock = processLock();
  // Read before the decrement, so the first tick of a first visit shows 60 and the thirtieth 31.
  const long count = secondsLeft_;
  --secondsLeft_;
  // Once an earlier visit counted, the time counted then and the time away are used up too.
  const long left = lock.totalCounted == 0 ? count : count - lock.totalCounted - lock.totalAway;
  // In a first visit 0 is still shown and the tick after it ends the lock; once earlier visits
  // have counted, reaching 0 ends it.
  if (left < 0 || (lock.totalCounted != 0 && left == 0)) {
    finishCountDown();
    return;
  }
  if (button) {
    button->setEnabled(false);
    button->setTitle(std::to_string(left) + " s", UIControlStateNormal);
  }
}

void ZUSupplementViewController::finishCountDown() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  // The lock is over: the button works again and a press starts a new one.
  processLock() = {};
  if (auto button = messageButton.lock()) {
    button->setTitle(zu_account::kFetchCodeTitle, UIControlStateNormal);
    button->setEnabled(true);
  }
}

void ZUSupplementViewController::loginButtonAction() { tavi::logMessage(tavi::LogLevel::Info, "account", "登录"); }

void ZUSupplementViewController::viewWillDisappear(bool animated) {
  UIViewController::viewWillDisappear(animated);
  if (timer_) timer_->invalidate();
  timer_.reset();
  auto& defaults = tavi::UserDefaults::standard();
  (void)defaults.setDate(tavi::Clock::current().now(), kLastTime);  // now is always a date the file carries
  auto& lock = processLock();
  // After 30 ticks secondsLeft_ is 30, so 60 - 30 = 30 is added. A lock that ended during this
  // visit has already cleared asked, and then nothing is added.
  if (lock.asked) lock.totalCounted += kCountSeconds - secondsLeft_;
  defaults.setInteger(lock.totalCounted, kRunTime);
}
