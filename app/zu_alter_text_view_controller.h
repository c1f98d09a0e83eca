// ZUAlterTextViewController: the edit-a-text screen (a friend's remark, a conversation note, a
// group's name): one field of at most 16 characters (UTF-16 units) with a "还剩%lu个字" counter and
// a "确定" button that hands the text to the delegate; the delegate closes the screen.
//
// An edit is allowed when the text after it has at most 16 characters, or when it makes a text
// that was already longer (a long oldNickname) shorter, so such a text can still be brought within
// the limit. Its interface file "ZUAlterTextViewController" (registerZUAlterTextViewControllerNib)
// holds noteTextField and noteLabel. Make it with tavi::makeUI. Main thread only.
//
// A screen that edits one short text the same way derives from it: it names its interface file
// (registerNib), says how its "确定" button and field differ (look) and what "确定" does (confirm).
#pragma once

#include <functional>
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
  virtual void confirm();
  // The counter for `text`: 16 minus its length, 0 when longer.
  virtual void updateCounter(const std::string& text);
  static size_t charactersLeft(const std::string& text);

  // The interface file `name`: the field and the counter under it, filled into the owner's
  // noteTextField and noteLabel; `styleField` adds what that screen's field has of its own.
  static void registerNib(const std::string& name, std::function<void(UITextField&)> styleField);

 protected:
  struct Look {
    UIFont confirmFont;
    UIColor confirmColour;
    // The field takes the keyboard on loading.
    bool focusOnLoad = true;
    // A text change anywhere recounts this screen's own field, not the field that changed.
    bool countsOwnField = false;
  };
  virtual Look look() const;

 private:
  void textDidChange(const tavi::Notification& notification);
};

void registerZUAlterTextViewControllerNib();
