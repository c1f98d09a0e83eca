// ZUPickerViewSheet: a sheet that slides up from the bottom of the key window with a title bar
// ("取消", a title, "确定") above a content view (a date picker for the trade lists), over a light
// grey backdrop; "取消" or a touch on the backdrop cancels. It tells its delegate, which it does not
// hold, and closes by sliding down in 0.3 s. While shown it is one of the toolkit's visible alerts
// (its two buttons can be chosen by title). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/alert.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/view.h"

class UIButton;
class UIControl;
class UILabel;
class UIToolbar;

// Every operation is optional: respondsTo… says which the delegate answers.
class ZUPickerViewSheetDelegate {
 public:
  virtual ~ZUPickerViewSheetDelegate() = default;
  virtual bool respondsToOnSheetDidDone() const { return false; }
  virtual void onSheetDidDone() {}
  virtual bool respondsToOnSheetDidCancel() const { return false; }
  virtual void onSheetDidCancel() {}
  virtual bool respondsToOnMultiSheetDidDone() const { return false; }
  virtual void OnMultiSheetDidDone(UIView& /*contentView*/) {}
  virtual bool respondsToOnMultiSheetDidCancel() const { return false; }
  virtual void OnMultiSheetDidCancel(UIView& /*contentView*/) {}
};

class ZUPickerViewSheet : public UIView, public tavi::AlertPresentation {
 public:
  static constexpr CGFloat kBarHeight = 44;
  static constexpr CGFloat kContentHeight = 216;
  static constexpr double kSlide = 0.3;
  static CGFloat height() { return kBarHeight + kContentHeight; }

  using UIView::UIView;
  // The sheet around `contentView` (which takes the full width, 216 high, under the bar).
  static std::shared_ptr<ZUPickerViewSheet> initWithContentView(std::shared_ptr<UIView> contentView);

  void setSheetTitle(const std::string& title);
  void setCancelButtonTitle(const std::string& title);
  void setDoneButtonTitle(const std::string& title);
  std::weak_ptr<ZUPickerViewSheetDelegate> sheetDelegate;
  void setSheetDelegate(const std::shared_ptr<ZUPickerViewSheetDelegate>& delegate) { sheetDelegate = delegate; }

  // Slides in over the key window; nothing when the window is not taller than the sheet.
  void show();
  void doOK();
  void doCancel();
  // Slides out, then removes the sheet and its backdrop.
  void dismissViews();
  // Removes both at once.
  void disMissView();

  std::shared_ptr<UIView> currentView() const { return currentView_; }
  std::shared_ptr<UIToolbar> titleBar() const { return titleBar_; }
  std::shared_ptr<UIControl> backgroundView() const { return backgroundView_; }
  std::string sheetTitle() const;

  // tavi::AlertPresentation
  std::optional<std::string> alertTitle() const override { return sheetTitle(); }
  std::optional<std::string> alertMessage() const override { return std::nullopt; }
  std::vector<std::string> buttonTitles() const override;
  bool chooseButton(const std::string& title) override;

 private:
  std::shared_ptr<UIToolbar> titleBar_;
  UIBarButtonItemPtr title_, leftButton_, rightButton_;
  std::shared_ptr<UIButton> cancelButton_, doneButton_;
  std::shared_ptr<UIView> currentView_;
  std::shared_ptr<UIControl> backgroundView_;
};
