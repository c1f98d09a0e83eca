// The older action sheet: a list of buttons rising from the bottom of a view's window.
//
// What callers may rely on:
//  - Button indexes: the destructive button first when given, then the other buttons in order,
//    then the cancel button last when given.
//  - A tap calls the delegate's clickedButtonAtIndex at once, then the sheet closes and the
//    delegate hears didDismissWithButtonIndex. The sheet is listed by tavi::visibleAlerts() while
//    it shows. Closed by a tap, it takes no touch where it was for kAlertDismissalDuration.
//  - Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/alert.h"

class UIActionSheet;

// Optional calls with empty defaults.
class UIActionSheetDelegate {
 public:
  virtual ~UIActionSheetDelegate() = default;
  virtual void clickedButtonAtIndex(UIActionSheet&, long /*buttonIndex*/) {}
  virtual void didDismissWithButtonIndex(UIActionSheet&, long /*buttonIndex*/) {}
};

class UIActionSheet : public UIView, public tavi::AlertPresentation {
 public:
  UIActionSheet(std::optional<std::string> title, const std::shared_ptr<UIActionSheetDelegate>& delegate,
                std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                std::vector<std::string> otherButtonTitles);

  std::optional<std::string> alertTitle() const override { return title_; }
  std::optional<std::string> alertMessage() const override { return std::nullopt; }
  long cancelButtonIndex() const { return cancelIndex_; }
  long destructiveButtonIndex() const { return destructiveIndex_; }
  long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
  std::string buttonTitleAtIndex(long index) const;
  bool isVisible() const { return visible_; }
  std::shared_ptr<UIActionSheetDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UIActionSheetDelegate>& delegate) { delegate_ = delegate; }

  // Shows over `view`'s window (over the view itself when it is in no window).
  void showInView(const std::shared_ptr<UIView>& view);
  void dismissWithClickedButtonIndex(long buttonIndex, bool animated);
  void clickButtonAtIndex(long buttonIndex);

  std::vector<std::string> buttonTitles() const override { return buttons_; }
  [[nodiscard]] bool chooseButton(const std::string& title) override;
  std::string debugDescription() const override;

 private:
  std::optional<std::string> title_;
  std::weak_ptr<UIActionSheetDelegate> delegate_;
  std::vector<std::string> buttons_;
  long cancelIndex_ = -1;
  long destructiveIndex_ = -1;
  bool visible_ = false;
};

using UIActionSheetPtr = std::shared_ptr<UIActionSheet>;
