#include <algorithm>
#include <string>
#include <string_view>

#include "platform/host/host.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace tavi {

namespace {
// The keys of the phone's keyboard for `type`: a computer's keyboard has letters the number pads lack,
// and a letter typed there would be a key the person never had. Empty: every key.
std::string_view keysOf(UIKeyboardType type) {
  switch (type) {
    case UIKeyboardType::NumberPad: return "0123456789";
    case UIKeyboardType::DecimalPad: return "0123456789.";
    case UIKeyboardType::PhonePad: return "0123456789+*#";
    default: return {};
  }
}

std::string keysOnThePad(std::string_view text, UIKeyboardType type) {
  const std::string_view keys = keysOf(type);
  if (keys.empty()) return std::string(text);
  std::string kept;
  for (char c : text) {
    if (keys.find(c) != std::string_view::npos) kept += c;
  }
  return kept;
}

template <class Input>
void typeOnThePad(const std::shared_ptr<Input>& input, std::string_view text) {
  const std::string kept = keysOnThePad(text, input->keyboardType());
  if (kept.empty()) return;
  (void)tavi::typeText(input, kept);  // refused: the input's answer, as on the phone
}
}  // namespace

bool hostTypeText(std::string_view text) {
  auto responder = UIResponder::currentFirstResponder();
  if (auto field = std::dynamic_pointer_cast<UITextField>(responder)) {
    typeOnThePad(field, text);
    return true;
  }
  if (auto view = std::dynamic_pointer_cast<UITextView>(responder)) {
    typeOnThePad(view, text);
    return true;
  }
  return false;
}

bool hostPressKey(UIEditingKey key, bool shift) { return sendEditingKey(key, shift); }

bool hostPressCommand(char letter) {
  switch (letter) {
    case 'a': return sendEditingKey(UIEditingKey::SelectAll);
    case 'c': return sendEditingKey(UIEditingKey::Copy);
    case 'x': return sendEditingKey(UIEditingKey::Cut);
    case 'v': return sendEditingKey(UIEditingKey::Paste);
    default: return false;
  }
}

bool hostPressEscape(const std::shared_ptr<UIWindow>& window) { return window && window->performEscape(); }

std::shared_ptr<UIScrollView> hostScrollWheel(const std::shared_ptr<UIWindow>& window, CGPoint point, int notches) {
  if (!window) return nullptr;
  // The scroll view a finger's upright drag there would move.
  std::shared_ptr<UIScrollView> scroll;
  for (auto view = window->hitTest(point, nullptr); view && !scroll; view = view->superview()) {
    scroll = std::dynamic_pointer_cast<UIScrollView>(view);
    if (scroll && !scroll->takesDragVertically()) scroll.reset();
  }
  if (!scroll) return nullptr;
  // Within the content, through setContentOffset, so the delegate hears every step.
  const CGPoint offset = scroll->contentOffset();
  const UIEdgeInsets inset = scroll->contentInset();
  const CGFloat maxY =
      std::max(-inset.top, scroll->contentSize().height + inset.bottom - scroll->bounds().size.height);
  const CGFloat y = std::clamp(offset.y + notches * kHostWheelStep, -inset.top, maxY);
  if (y != offset.y) scroll->setContentOffset(CGPointMake(offset.x, y), false);
  return scroll;
}

}  // namespace tavi
