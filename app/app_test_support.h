// Shared fixture pieces of the app tests: a fresh toolkit, a manual clock and an application
// delegate whose window is the main window of the HUD tool.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "platform/net/http_session.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/window.h"

namespace tavi::testing_support {

class TestAppDelegate : public UIApplicationDelegate {
 public:
  std::shared_ptr<UIWindow> window() const override { return window_; }
  std::shared_ptr<UIWindow> window_;
};

class AppFixture {
 public:
  AppFixture() {
    resetUIState();
    delegate_ = std::make_shared<TestAppDelegate>();
    delegate_->window_ = makeUI<UIWindow>();
    delegate_->window_->makeKeyAndVisible();
    UIApplication::sharedApplication().setDelegate(delegate_);
  }
  ~AppFixture() {
    // A request still out would answer into the next test, on whatever window that one shows.
    HttpSession::cancelEveryTask();
    resetUIState();
  }
  std::shared_ptr<UIWindow> window() const { return delegate_->window_; }

  // The overlay of the HUD tool now on top in the main window (not fading out), or nullptr.
  std::shared_ptr<ProgressOverlay> hud() const {
    std::shared_ptr<ProgressOverlay> top;
    for (const auto& view : window()->subviews()) {
      auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(view);
      if (overlay && !overlay->isFinished() && !overlay->isHidden()) top = overlay;
    }
    return top;
  }
  // The HUD's text and whether it is the mascot overlay, or nothing when none is shown.
  std::optional<std::pair<std::string, bool>> hudShown() const {
    auto overlay = hud();
    if (!overlay) return std::nullopt;
    return std::make_pair(overlay->detailsText(), overlay->mode() == ProgressOverlay::Mode::CustomView);
  }
  // What tells the person something now on the main window (messagesShown below).
  std::vector<std::string> messagesShown() const;
  // True when the HUD now shown stays for `seconds` (counted from its 0.2 s show step) and no longer.
  bool hudLasts(double seconds) {
    auto overlay = hud();
    if (!overlay) return false;
    advanceClock(0.2 + seconds - 0.05);
    const bool stillThere = !overlay->isFinished();
    advanceClock(0.1);
    return stillThere && overlay->isFinished();
  }

  ScopedManualClock clock_;
  std::shared_ptr<TestAppDelegate> delegate_;
};

// What tells the person something now, in drawing order: the text of every HUD overlay shown
// anywhere in `window` (its own and those in screens' views, busy ones too, not fading out), then
// the message of every alert on screen. A refusal told once, legibly, leaves one entry: two at once
// lie over each other.
inline std::vector<std::string> messagesShown(const std::shared_ptr<UIWindow>& window) {
  std::vector<std::string> shown;
  for (const auto& overlay : findViews<ProgressOverlay>(window)) {
    if (!overlay->isFinished() && isVisibleOnScreen(*overlay)) shown.push_back(overlay->detailsText());
  }
  for (const auto& alert : visibleAlerts()) {
    shown.push_back(alert->alertMessage().value_or(alert->alertTitle().value_or("")));
  }
  return shown;
}
inline std::vector<std::string> AppFixture::messagesShown() const { return testing_support::messagesShown(window()); }

// The visible labels, buttons, pictures and switches under `root` that reach past its left or right
// edge (a cut text or a control off screen), each as its class and frame in `root`'s coordinates.
inline std::vector<std::string> controlsPastTheSides(const std::shared_ptr<UIView>& root) {
  std::vector<std::string> found;
  const CGFloat width = root->bounds().size.width;
  for (const auto& view : allViews(root)) {
    if (view == root || !isVisibleOnScreen(*view)) continue;
    const bool control = std::dynamic_pointer_cast<UILabel>(view) || std::dynamic_pointer_cast<UIButton>(view) ||
                         std::dynamic_pointer_cast<UIImageView>(view) || std::dynamic_pointer_cast<UISwitch>(view);
    if (!control || view->bounds().size.width <= 0) continue;
    // Frames and scroll offsets only: a tilt or scale the view or its container shows it with is no layout.
    auto left = [](const UIView& v) { return v.center().x - v.bounds().size.width / 2; };
    CGRect r = CGRectMake(left(*view), 0, view->bounds().size.width, 0);
    for (auto up = view->superview(); up && up != root; up = up->superview()) {
      r.origin.x += left(*up) - up->bounds().origin.x;
    }
    if (r.origin.x < -0.5 || r.origin.x + r.size.width > width + 0.5) {
      found.push_back(view->className() + " x " + std::to_string(r.origin.x) + " w " + std::to_string(r.size.width));
    }
  }
  return found;
}

// The contrast of two opaque colours as the accessibility guidelines reckon it, from 1 (one colour)
// to 21 (black on white); 4.5 is what a text or a control's mark needs to read.
inline double contrastRatio(const UIColor& a, const UIColor& b) {
  auto luminance = [](const UIColor& c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast with `ground` of a pixel of `image` inside `area` (points): how well a mark
// drawn there (a text's glyphs, an arrow) stands out from what it is drawn on. Only the opaque pixels
// of the picture count: outside it there is nothing to see, and a pixel not wholly covered shows what
// is under it, which the picture does not hold (contrastRatio, blind to alpha, would read either as
// black).
inline double strongestContrast(const CGImage& image, CGRect area, const UIColor& ground) {
  const CGFloat scale = image.scale();
  const int x0 = std::max(0, static_cast<int>(area.origin.x * scale));
  const int y0 = std::max(0, static_cast<int>(area.origin.y * scale));
  const int x1 = std::min(image.pixelWidth(), static_cast<int>(CGRectGetMaxX(area) * scale));
  const int y1 = std::min(image.pixelHeight(), static_cast<int>(CGRectGetMaxY(area) * scale));
  double best = 1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const UIColor pixel = image.pixelAt(x, y);
      if (pixel.alpha() >= 1) best = std::max(best, contrastRatio(pixel, ground));
    }
  }
  return best;
}

// The phones every screen is laid out for, the smaller first.
inline constexpr CGSize kPhoneSizes[] = {{320, 568}, {375, 667}};
// A test parameterised over kPhoneSizes (::testing::ValuesIn) is named by the phone's width.
inline std::string phoneWidthName(const ::testing::TestParamInfo<CGSize>& info) {
  return std::to_string(static_cast<int>(info.param.width));
}

// Runs `body(width)` with the main screen and `window` at 320×568 and then at 375×667, the two
// phone sizes every screen is laid out for; 375×667 stays afterwards, also when `body` fails.
template <class Body>
void atBothPhoneWidths(const std::shared_ptr<UIWindow>& window, Body body) {
  struct Restore {
    std::shared_ptr<UIWindow> window;
    ~Restore() {
      UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
      window->setFrame(CGRectMake(0, 0, 375, 667));
    }
  } restore{window};
  for (CGSize size : kPhoneSizes) {
    SCOPED_TRACE("at " + std::to_string(static_cast<int>(size.width)));
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, size.width, size.height));
    window->setFrame(CGRectMake(0, 0, size.width, size.height));
    body(size.width);
  }
}

}  // namespace tavi::testing_support
