// The constraint layout pass. UIView's default layoutSubviews hands each view to this engine,
// which places the view's subviews that take part in constraint layout. It is installed into
// UIView the first time a constraint is activated; callers never need to call it themselves.
#pragma once

class UIView;

namespace tavi {

// Solves the constraints that reach `view`'s constrained subviews (and, through them, the other
// constrained views they name) and gives those subviews their frames. Views that are not under
// constraint layout, and `view` itself, are fixed rectangles to the solve. Main thread.
void layoutConstrainedSubviews(UIView& view);

}  // namespace tavi
