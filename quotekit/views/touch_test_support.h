// Synthetic touches for the touchable charts: fingers with their own identity, tap count and
// previous location, handed straight to a view's touch handlers (no window or hit-testing), and the
// manual clock moved between steps.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/responder.h"
#include "platform/ui/view.h"

namespace touch_test {

inline std::shared_ptr<UITouch> finger(const std::shared_ptr<UIView>& view, CGPoint at, int tapCount = 1) {
  auto touch = std::make_shared<UITouch>();
  touch->setView(view);
  touch->setTapCount(tapCount);
  touch->moveTo(at);
  touch->moveTo(at);  // the previous location starts where the finger came down
  return touch;
}

inline void down(UIView& view, std::vector<std::shared_ptr<UITouch>> touches) {
  for (auto& t : touches) t->setPhase(UITouchPhase::Began);
  view.touchesBegan(touches, nullptr);
}

inline void move(UIView& view, std::vector<std::pair<std::shared_ptr<UITouch>, CGPoint>> moves) {
  UITouchSet touches;
  for (auto& [t, to] : moves) {
    t->moveTo(to);
    t->setPhase(UITouchPhase::Moved);
    touches.push_back(t);
  }
  view.touchesMoved(touches, nullptr);
}

inline void lift(UIView& view, std::vector<std::shared_ptr<UITouch>> touches) {
  for (auto& t : touches) t->setPhase(UITouchPhase::Ended);
  view.touchesEnded(touches, nullptr);
}

inline void cancel(UIView& view, std::vector<std::shared_ptr<UITouch>> touches) {
  for (auto& t : touches) t->setPhase(UITouchPhase::Cancelled);
  view.touchesCancelled(touches, nullptr);
}

}  // namespace touch_test
