// Alerts: the alert controller (alert and action-sheet styles, actions with styles, text fields)
// and the older alert view. Both show over the current screen and are found by tests through
// tavi::visibleAlerts() (list_test_helpers.h chooses an action by title).
//
// What callers may rely on:
//  - Actions keep the order they were added in; an alert controller takes at most one cancel
//    action (a second is refused and logged).
//  - Choosing an action of a presented alert controller dismisses it (animated) and runs the
//    action's handler when the dismissal ends, kTransitionDuration later on the main run loop's
//    clock. A disabled action does nothing. An alert with no actions stays until dismissed by code.
//  - An alert view calls its delegate's clickedButtonAtIndex at once, then closes and calls
//    didDismissWithButtonIndex. Button indexes: the cancel button is 0 when given, the other
//    buttons follow in order.
//  - Whatever kind, an alert closed by a tap on its button takes no touch for kAlertDismissalDuration
//    where it was (tavi::absorbTouchesWhileLeaving): a double tap's second tap reaches nothing beneath.
//  - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

class UITextField;

namespace tavi {

// Anything showing buttons over the screen that a person may choose from.
class AlertPresentation {
 public:
  virtual ~AlertPresentation() = default;
  virtual std::optional<std::string> alertTitle() const = 0;
  virtual std::optional<std::string> alertMessage() const = 0;
  // The button titles in the order a person reads them.
  virtual std::vector<std::string> buttonTitles() const = 0;
  // What a tap on the button with `title` does; false when there is no such (enabled) button.
  [[nodiscard]] virtual bool chooseButton(const std::string& title) = 0;
};

// How long an alert takes to go once a button is chosen: an alert controller's dismissal.
inline constexpr double kAlertDismissalDuration = UIViewController::kTransitionDuration;

// For an alert closed by a tap, called while `leaving` is still in its superview: for
// kAlertDismissalDuration on the main run loop's clock nothing where it is takes a touch, as on the
// phone, where the alert is still fading then. A double tap on a button would otherwise have its
// second tap land on the screen beneath (a row of a list, a field, another button).
void absorbTouchesWhileLeaving(UIView& leaving);

// The alerts on screen, oldest first (the last is the one on top).
std::vector<std::shared_ptr<AlertPresentation>> visibleAlerts();
// For the alert kinds: they enter on showing and leave on closing.
void registerVisibleAlert(const std::shared_ptr<AlertPresentation>& alert);
void unregisterVisibleAlert(const AlertPresentation* alert);

}  // namespace tavi

enum class UIAlertControllerStyle { ActionSheet = 0, Alert = 1 };
enum class UIAlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };

class UIAlertAction : public tavi::Object {
 public:
  using Handler = std::function<void(UIAlertAction& action)>;
  UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
  static std::shared_ptr<UIAlertAction> actionWithTitle(std::string title, UIAlertActionStyle style, Handler handler = {}) {
    return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
  }
  const std::string& title() const { return title_; }
  UIAlertActionStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // Runs the handler, if any (the alert controller does this after its dismissal).
  void perform() {
    if (handler_) handler_(*this);
  }

 private:
  std::string title_;
  UIAlertActionStyle style_;
  Handler handler_;
  bool enabled_ = true;
};

using UIAlertActionPtr = std::shared_ptr<UIAlertAction>;

class UIAlertController : public UIViewController, public tavi::AlertPresentation {
 public:
  UIAlertController(std::optional<std::string> title, std::optional<std::string> message, UIAlertControllerStyle style);
  static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::optional<std::string> title,
                                                                     std::optional<std::string> message,
                                                                     UIAlertControllerStyle preferredStyle);

  std::optional<std::string> alertTitle() const override { return title_; }
  std::optional<std::string> alertMessage() const override { return message_; }
  void setMessage(std::optional<std::string> message) { message_ = std::move(message); }
  UIAlertControllerStyle preferredStyle() const { return style_; }

  void addAction(const UIAlertActionPtr& action);
  const std::vector<UIAlertActionPtr>& actions() const { return actions_; }
  UIAlertActionPtr preferredAction() const { return preferred_; }
  void setPreferredAction(const UIAlertActionPtr& action) { preferred_ = action; }

  // Alert style only (logged and ignored for a sheet). The handler configures the new field.
  void addTextFieldWithConfigurationHandler(const std::function<void(UITextField& field)>& configure = {});
  const std::vector<std::shared_ptr<UITextField>>& textFields() const { return textFields_; }

  // What a tap on the action's button does (see the header comment).
  void chooseAction(const UIAlertActionPtr& action);

  std::vector<std::string> buttonTitles() const override;
  [[nodiscard]] bool chooseButton(const std::string& title) override;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  std::optional<std::string> title_;
  std::optional<std::string> message_;
  UIAlertControllerStyle style_;
  std::vector<UIAlertActionPtr> actions_;
  UIAlertActionPtr preferred_;
  std::vector<std::shared_ptr<UITextField>> textFields_;
  bool choosing_ = false;
};

using UIAlertControllerPtr = std::shared_ptr<UIAlertController>;

class UIAlertView;

// Optional calls with empty defaults.
class UIAlertViewDelegate {
 public:
  virtual ~UIAlertViewDelegate() = default;
  virtual void clickedButtonAtIndex(UIAlertView&, long /*buttonIndex*/) {}
  virtual void didDismissWithButtonIndex(UIAlertView&, long /*buttonIndex*/) {}
};

// The older alert: shown with show() over the key window until a button is chosen.
class UIAlertView : public UIView, public tavi::AlertPresentation {
 public:
  UIAlertView(std::optional<std::string> title, std::optional<std::string> message,
              const std::shared_ptr<UIAlertViewDelegate>& delegate, std::optional<std::string> cancelButtonTitle,
              std::vector<std::string> otherButtonTitles);

  std::optional<std::string> alertTitle() const override { return title_; }
  std::optional<std::string> alertMessage() const override { return message_; }
  long cancelButtonIndex() const { return cancelIndex_; }
  long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
  std::string buttonTitleAtIndex(long index) const;
  bool isVisible() const { return visible_; }
  std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UIAlertViewDelegate>& delegate) { delegate_ = delegate; }

  void show();
  // Closes without a tap (the delegate hears didDismiss with the index given).
  void dismissWithClickedButtonIndex(long buttonIndex, bool animated);
  // What a tap on a button does.
  void clickButtonAtIndex(long buttonIndex);

  std::vector<std::string> buttonTitles() const override { return buttons_; }
  [[nodiscard]] bool chooseButton(const std::string& title) override;
  std::string debugDescription() const override;

 private:
  void buildContent();

  std::optional<std::string> title_;
  std::optional<std::string> message_;
  std::weak_ptr<UIAlertViewDelegate> delegate_;
  std::vector<std::string> buttons_;
  long cancelIndex_ = -1;
  bool visible_ = false;
};

using UIAlertViewPtr = std::shared_ptr<UIAlertView>;
