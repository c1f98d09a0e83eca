// ZUAlterTextViewController: the edit-a-text screen (a friend's remark, a conversation note, a
// group's name): one field of at most 16 characters (UTF-16 units) with a "还剩%lu个字" counter and
// a "确定" button that hands the text to the delegate; the delegate closes the screen.
//
// An edit is allowed when the text after it has at most 16 characters, or when it makes a text
// that was already longer (a long oldNickname) shorter, so such a text can still be brought within
// the limit. Its interface file "ZUAlterTextViewController" (registerZUAlterTextViewControllerNib)
// holds noteTextField and noteLabel. Make it with tavi::makeUI. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"

class ZUAlterTextViewController;

class ZUAlterTextViewControllerDelegate {
 public:
  virtual ~ZUAlterTextViewControllerDelegate() = default;
  virtual void controllerFreshText(ZUAlterTextViewController& controller, const std::string& freshText) = 0;
};

class ZUAlterTextViewController : public ZUBaseViewController, public UITextFieldDelegate {
 public:
  static constexpr size_t kMaxCount = 16;

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUAlterTextViewController() override;

  std::weak_ptr<ZUAlterTextViewControllerDelegate> delegate;
  std::string oldNickname;
  long type = 0;
  std::weak_ptr<UITextField> noteTextField;
  std::weak_ptr<UILabel> noteLabel;

  void viewDidLoad() override;
  bool shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                     const std::string& replacement) override;
  // The "确定" button: hands the field's text to the delegate.
  void confirm();
  // The counter for `text`: 16 minus its length, 0 when longer.
  void updateCounter(const std::string& text);

 private:
  void textDidChange(const tavi::Notification& notification);
};

void registerZUAlterTextViewControllerNib();
