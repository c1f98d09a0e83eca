#include <algorithm>

#include "platform/host/host.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace tavi {

bool hostTypeText(std::string_view text) {
  auto responder = UIResponder::currentFirstResponder();
  if (auto field = std::dynamic_pointer_cast<UITextField>(responder)) {
    (void)tavi::typeText(field, text);  // refused: the field's answer, as on the phone
    return true;
  }
  if (auto view = std::dynamic_pointer_cast<UITextView>(responder)) {
    (void)tavi::typeText(view, text);  // refused: as above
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
