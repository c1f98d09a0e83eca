// Between the views, the animation engine (animation.cpp) and the layout pass. Not for users of the toolkit.
#pragma once

class UIView;

namespace tavi::ui_detail {

enum class AnimatedProperty { Frame, Alpha, Transform, BackgroundColor };

// Called by a setter before it changes `property`: inside an animations block, starts a running
// animation of it from what the screen shows now.
void willChange(UIView* view, AnimatedProperty property);
// Drops what runs for a view that goes away.
void forget(UIView* view);
// Forget every running animation, and every touch and recogniser under way (test reset).
void resetAnimations();
void resetTouches();
// Queues one layout pass over every window on the main run loop (view.cpp).
void scheduleLayoutPass();

}  // namespace tavi::ui_detail
