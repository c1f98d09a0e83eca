// The host view a text field installs as its input view: it shows one configurable keyboard and
// hands every pressed key to one receiver.
//
// What the receiver may rely on:
//  - Keyboard types: 0 the stock keyboard ("stockv2"), 1 the letter keyboard ("system"), 5 the
//    number keyboard ("number"); any other type shows no keyboard.
//  - The keyboard is built when the host enters a window (not before), as wide as the main screen
//    and 216 points high; setting the type while in a window swaps it at once, outside a window it
//    only drops the old one. Setting the same type again keeps the keyboard object.
//  - A switch key (type 7) swaps the keyboard before it is passed on: the letter keyboard goes back
//    to the stock keyboard, any other goes to the letter keyboard.
//  - Every key, the switch key included, reaches keyPressedBlock on a later turn of the main run
//    loop, one task per press, in press order.
//  - The keyboard holds the host weakly; the host owns the keyboard. Main thread only; make the host
//    with tavi::makeUI.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "quotekit/keyboard/cv_keyboard_view.h"

class CvKeyboardTransView : public UIView {
 public:
  using KeyPressedBlock = CvKeyboardView::KeyPressedBlock;

  using UIView::UIView;

  int64_t keyboardType() const { return keyboardType_; }
  void setKeyboardType(int64_t type);
  CvKeyboardViewPtr keyboardView() const { return keyboardView_; }
  void setKeyboardView(CvKeyboardViewPtr keyboard) { keyboardView_ = std::move(keyboard); }
  const KeyPressedBlock& keyPressedBlock() const { return keyPressedBlock_; }
  void setKeyPressedBlock(KeyPressedBlock block) { keyPressedBlock_ = std::move(block); }

  // A new keyboard of the type, its presses routed to this host; nullptr for an unknown type.
  CvKeyboardViewPtr keyboardOfType(int64_t type);
  void dealWithKeyPressed(const CvKeyboardKeyPtr& key);

  void willMoveToWindow(const std::shared_ptr<UIWindow>& newWindow) override;

 private:
  int64_t keyboardType_ = 0;
  CvKeyboardViewPtr keyboardView_;
  KeyPressedBlock keyPressedBlock_;
};

using CvKeyboardTransViewPtr = std::shared_ptr<CvKeyboardTransView>;
