/*
 * Fills part of the view in proportion to the stored progress, and shows or hides the whole bar
 * through the view's alpha. Setting the progress only stores it and asks for a redraw.
 */
#include "platform/ui/web_progress_view.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/drawing_context.h"

namespace tavi {

WebProgressView::WebProgressView() : UIView(CGRectMake(0, 0, 0, 2)) {
  setOpaque(false);
  setUserInteractionEnabled(false);
}

void WebProgressView::setProgress(float progress, bool animated) {
  // Clamping comes before the comparison below, so a value above 1 counts as complete.
  progress_ = std::clamp(progress, 0.0f, 1.0f);
  setNeedsDisplay();
  if (progress_ < 1) {
    setAlpha(1);
    return;
  }
  if (!animated) {
    setAlpha(0);
    return;
  }
  // Held weakly, so the pending fade does not keep the view alive.
  std::weak_ptr<WebProgressView> weak = sharedAs<WebProgressView>();
  UIView::animateWithDuration(kFadeDuration, kFadeDelay, UIViewAnimationOptionCurveEaseInOut,
                              [weak] {
                                if (auto self = weak.lock()) self->setAlpha(0);
                              },
                              {});
}

void WebProgressView::drawRect(CGContext& context, CGRect) {
  const CGRect b = bounds();
  const CGRect done{b.origin, {b.size.width * progress_, b.size.height}};
  // Nothing to fill at progress 0; at 0.25 a 320 wide view gets 80.
  if (done.size.width <= 0 || done.size.height <= 0) return;
  context.setFillColor(tintColor());
  context.fillRect(done);
}

std::string WebProgressView::debugDescription() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, " progress=%.2f", progress_);
  return UIView::debugDescription() + buf;
}

}  // namespace tavi
