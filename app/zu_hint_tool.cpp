/*
 * Shows short-lived overlays on a view: plain text toasts and boxes with an animated mascot. The
 * shorter overloads fill in the default delay and the main window, and all of them end in the
 * three-argument showTextHUD or in showMascot. Both of these take down the view's present overlay,
 * set up a new one and schedule it. They return null when there is no view, so callers must check
 * before using the result.
 */
#include "app/zu_hint_tool.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/text.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/window.h"

using tavi::ProgressOverlay;
using tavi::ProgressOverlayPtr;

namespace {

// Seconds for one round of the frames; with all eight loaded each shows for 0.0625 seconds.
constexpr double kMascotCycle = 0.5;

}  // namespace

ZUHintTool& ZUHintTool::tool() {
  static ZUHintTool shared;
  return shared;
}

// Null while the application has no delegate; the show methods then show nothing and return null.
std::shared_ptr<UIView> ZUHintTool::mainWindow() {
  auto delegate = UIApplication::sharedApplication().delegate();
  return delegate ? delegate->window() : nullptr;
}

ProgressOverlayPtr ZUHintTool::showTextHUD(const std::string& text) { return showTextHUD(text, kDefaultDelay); }

ProgressOverlayPtr ZUHintTool::showTextHUD(const std::string& text, float delay) {
  return showTextHUD(text, delay, mainWindow());
}

ProgressOverlayPtr ZUHintTool::showTextHUD(const std::string& text, float delay, const std::shared_ptr<UIView>& view) {
  if (!view) return nullptr;
  // Must come before the new overlay is added, or the call could take down the new one instead of
  // the old.
  hideHUDInView(view);
  auto overlay = ProgressOverlay::showHUDAddedTo(view, true);
  overlay->setMode(ProgressOverlay::Mode::Text);
  // Long text is cut at the limit and ends in an ellipsis, so a message from elsewhere cannot fill
  // the screen.
  overlay->setDetailsText(tavi::prefixWithEllipsis(text, kMostShownCharacters));
  overlay->setDetailsFont(UIFont::systemFontOfSize(15));
  overlay->setRemoveFromSuperViewOnHide(true);
  // A toast only tells: the screen under it keeps its touches (a back tap, the next swipe). The
  // busy overlay below keeps them from a screen whose work is under way.
  overlay->setUserInteractionEnabled(false);
  overlay->showAfterDelay(kShowStep, delay);
  return overlay;
}

ProgressOverlayPtr ZUHintTool::showHUD(const std::string& text) { return showHUD(text, kDefaultDelay); }

ProgressOverlayPtr ZUHintTool::showHUD(const std::string& text, float delay) {
  return showHUD(text, delay, mainWindow());
}

std::shared_ptr<UIImageView> ZUHintTool::mascotView() {
  auto mascot = std::make_shared<UIImageView>(UIImage::imageNamed(kMascotImage));
  std::vector<UIImagePtr> frames;
  // Frames 2 to 9, eight in all. One that is not in the bundle or cannot be read is skipped, and
  // the rest still play.
  for (int i = 2; i <= 9; ++i) {
    std::string name = tavi::format("透明塔鸡蹦跶160-160000%d@2x.png", i);
    // The name already carries "@2x.png", so the extension is passed empty.
    if (auto path = tavi::Bundle::main().pathForResource(name, "")) {
      if (auto frame = UIImage::imageWithContentsOfFile(*path)) frames.push_back(frame);
    }
  }
  mascot->setAnimationImages(std::move(frames));
  mascot->setAnimationDuration(kMascotCycle);
  // Zero means without end: the mascot jumps until its overlay is gone.
  mascot->setAnimationRepeatCount(0);
  mascot->startAnimating();
  return mascot;
}

ProgressOverlayPtr ZUHintTool::showHUD(const std::string& text, float delay, const std::shared_ptr<UIView>& view) {
  return showMascot(text, delay, view, false);
}

// Does the work for both mascot looks. With onToastsBox the overlay keeps its box and takes the
// toast's 15-point font; without it the box is made clear and the letters grey, so only mascot and
// text show.
ProgressOverlayPtr ZUHintTool::showMascot(const std::string& text, float delay, const std::shared_ptr<UIView>& view,
                                          bool onToastsBox) {
  if (!view) return nullptr;
  hideHUDInView(view);
  // Made anew for each overlay, because a view can have only one parent and the old overlay may
  // still be fading out with its own mascot.
  auto mascot = mascotView();
  auto overlay = ProgressOverlay::showHUDAddedTo(view, true);
  overlay->setMode(ProgressOverlay::Mode::CustomView);
  overlay->setCustomView(mascot);
  overlay->setBackgroundColor(UIColor::clearColor());
  overlay->setBezelStyle(ProgressOverlay::BezelStyle::SolidColor);
  // Clears the layer behind the box, so the host view stays visible around it in both looks.
  overlay->backgroundView()->setBackgroundColor(UIColor::clearColor());
  overlay->setDetailsText(tavi::prefixWithEllipsis(text, kMostShownCharacters));
  if (onToastsBox) {
    // A message told over whatever screen shows: grey letters on a clear ground read into the
    // screen's own texts. It keeps the toast's box and letters, which hide what lies behind them.
    overlay->setDetailsFont(UIFont::systemFontOfSize(15));
  } else {
    overlay->bezelView()->setBackgroundColor(UIColor::clearColor());
    // 135 of 255 is a middle grey, about 0.53 in each channel.
    overlay->setDetailsColor(UIColor(135.0 / 255, 135.0 / 255, 135.0 / 255, 1));
  }
  // The mascot overlay once stayed in its host after hiding, stacking up hidden overlays (and their
  // endless frame animations) behind every busy state; it leaves like a toast now.
  overlay->setRemoveFromSuperViewOnHide(true);
  overlay->showAfterDelay(kShowStep, delay);
  return overlay;
}

ProgressOverlayPtr ZUHintTool::showTextBottomHUD(const std::string& text, float delay) {
  return showTextBottomHUD(text, delay, mainWindow());
}

ProgressOverlayPtr ZUHintTool::showTextBottomHUD(const std::string& text, float delay,
                                                 const std::shared_ptr<UIView>& view) {
  // The flag is what sets this apart from showHUD: same mascot and timing, but on the toast's box.
  return showMascot(text, delay, view, true);
}

ProgressOverlayPtr ZUHintTool::showTextHUDWithIndicator(const std::string& text) {
  return showTextHUDWithIndicator(text, kDefaultDelay);
}

ProgressOverlayPtr ZUHintTool::showTextHUDWithIndicator(const std::string& text, float delay) {
  return showTextHUDWithIndicator(text, delay, mainWindow());
}

ProgressOverlayPtr ZUHintTool::showTextHUDWithIndicator(const std::string& text, float delay,
                                                        const std::shared_ptr<UIView>& view) {
  // The mascot serves as the indicator, so this gives the same overlay as showHUD with these
  // arguments.
  return showHUD(text, delay, view);
}

void ZUHintTool::hideHUDInView(const std::shared_ptr<UIView>& view) { ProgressOverlay::hideHUDForView(view, true); }

void ZUHintTool::hideHUD() { hideHUDInView(mainWindow()); }

void ZUHintTool::addTapDismiss(const std::shared_ptr<UIView>& view) {
  // Lets the result of a show method be passed straight in, even when nothing was shown.
  if (!view) return;
  view->setUserInteractionEnabled(true);  // a toast taps away only when asked
  // The binding does not keep the tool alive and need not: tool() returns a static object that
  // lasts until the program ends.
  auto tap = std::make_shared<UITapGestureRecognizer>(tavi::bindActionUnretained(this, &ZUHintTool::dismissHUD));
  view->addGestureRecognizer(tap);
}

void ZUHintTool::dismissHUD(UIGestureRecognizer* recognizer) {
  if (!recognizer) return;
  // An overlay hides with animation and then leaves its parent, as the show methods set it up to.
  // Any other view is only hidden and stays in the view tree, so its owner can show it again.
  if (auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(recognizer->view())) {
    overlay->hideAnimated(true);
  } else if (auto view = recognizer->view()) {
    view->setHidden(true);
  }
}
