// The load bar of a web page: a thin line across the top of the page that grows with the load's
// progress (0 … 1) in the tint colour, and fades away once the load is complete.
//
// What callers may rely on:
//  - setProgress below 1 shows the bar at once (alpha 1), at that progress, whatever a finished load
//    left: every new load shows it again.
//  - setProgress(1, animated) keeps the full bar for kFadeDelay seconds, then fades it out over
//    kFadeDuration on the main run loop's clock; not animated, it is gone at once. Gone means alpha 0:
//    the view stays where it was laid out.
//  - Main thread only; make it with tavi::makeUI.
#pragma once

#include "platform/ui/view.h"

namespace tavi {

class WebProgressView : public UIView {
 public:
  static constexpr double kFadeDelay = 0.1;
  static constexpr double kFadeDuration = 0.3;

  WebProgressView();

  float progress() const { return progress_; }
  // Clamped to 0 … 1.
  void setProgress(float progress, bool animated = false);

  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }
  std::string debugDescription() const override;

 private:
  float progress_ = 0;
};

}  // namespace tavi
