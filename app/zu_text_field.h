// ZUTextField: a text field typed on the stock-code keyboard. The keyboard host (320 × 216) is its
// input view; text keys append after asking the delegate's should-change question, backspace
// removes the last character, the exit key ends editing. The text is set directly: no
// editing-changed event or notification follows, so screens follow typing through the delegate.
//
// UITextFieldMaxCount cuts a field's text to a maximum length in UTF-16 units without breaking a
// pending Chinese composition or a composed character.
// Make fields with tavi::makeUI. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/ui/text_input.h"
#include "quotekit/keyboard/cv_keyboard_trans_view.h"

class ZUTextField : public UITextField {
 public:
  using UITextField::UITextField;
  void didInit() override;

  std::shared_ptr<CvKeyboardTransView> keyboardHost() const {
    return std::dynamic_pointer_cast<CvKeyboardTransView>(inputView());
  }
  // What the keyboard's press does to the field.
  void keyPressed(const CvKeyboardKeyPtr& key);
};

class UITextFieldMaxCount {
 public:
  UITextFieldMaxCount() = delete;
  // Shortens the text to `maxCount` units when needed and returns the field's text. With the
  // "zh-Hans" input mode nothing is cut while marked text is pending; elsewhere a composed character
  // across the limit is kept whole (the result may then be one unit longer).
  static std::string subStringWithMaxCount(UITextField& field, size_t maxCount);
};
