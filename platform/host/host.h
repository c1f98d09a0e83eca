// The program's host: what the phone did between the process starting and the application's
// delegate, and between the screen and the views. It makes the application delegate registered
// under a class name, runs it on the main run loop with the real clock, and either shows the
// screen (375 x 667 points, or the size TAVI_SCREEN names) in a window (mouse as one finger, the wheel as scrolling, typed text to the
// first responder) or, headless, writes one PNG of the screen once it has settled and exits.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.h"

class UIScrollView;
class UIWindow;
enum class UIEditingKey;

namespace tavi {

struct HostOptions {
  // Run without a window (also chosen when there is no display).
  bool headless = false;
  // Headless: where the PNG of the settled screen goes ("" writes none).
  std::string shotPath;
  // Headless: real seconds to wait for the screen to settle before giving up (exit code 3).
  double settleTimeout = 60;
  // Runs once the application has launched, before the host's loop: a program that drives the
  // application (the speed bench's tour) schedules its work on the main run loop there. With a
  // driver the headless host shoots nothing and runs until quitApplication().
  std::function<void()> driver;
};

// Reads --headless, --shot PATH and --settle-timeout SECONDS; nullopt with `error` set for anything
// else.
std::optional<HostOptions> parseHostArguments(const std::vector<std::string>& arguments, std::string* error);

// The phone's screen in points from TAVI_SCREEN's value, "WIDTHxHEIGHT" ("320x568"): whole numbers
// of points from kMinScreenSide to kMaxScreenSide. Nullopt with `error` set for anything else.
inline constexpr int kMinScreenSide = 240;
inline constexpr int kMaxScreenSide = 2048;
std::optional<CGSize> parseScreenSize(std::string_view value, std::string* error);

// Runs the application until its window closes (windowed) or its shot is written (headless), on a
// phone of the size TAVI_SCREEN names (375 x 667 points without it): the screen's bounds, and so
// the window, the keyboard and the shot, are that size from the launch on.
// Returns the process's exit code: 0 done, 2 missing resources or delegate or a malformed
// TAVI_SCREEN, 3 never settled or the shot could not be written. Main thread only; call once.
int runApplication(const std::string& delegateClassName, const HostOptions& options);

// Ends runApplication's loop (the window closes) once the current task is done. Main thread.
void quitApplication();

// Whether the application is shown in a window a person looks at: true once runApplication has opened its
// display without a driver, false headless (shots), when driven (the speed bench's tour, even in a window)
// and outside runApplication, as in tests. Main thread.
bool applicationHasWindow();

// For tests: while it lives, applicationHasWindow() answers `shown`. Nest them only in stack order.
class ScopedApplicationWindowForTesting {
 public:
  explicit ScopedApplicationWindowForTesting(bool shown);
  ~ScopedApplicationWindowForTesting();
  ScopedApplicationWindowForTesting(const ScopedApplicationWindowForTesting&) = delete;
  ScopedApplicationWindowForTesting& operator=(const ScopedApplicationWindowForTesting&) = delete;

 private:
  bool previous_;
};

// What the window does with the keyboard and the wheel; the windowed host calls these for its
// events, and a program or test that drives the application as a person would calls them too.
// Main thread.
//
// Typed text goes to the first responder when it is a text input (a refused character, a field at
// its length limit say, is the field's own answer); false when nothing took it. An input that asks
// for the number pad (or the decimal or phone pad) takes only the keys that pad has, as the phone
// offers no others; a paste is not typing and goes in whole, for the input to judge.
bool hostTypeText(std::string_view text);
// An editing key for the first responder (tavi::sendEditingKey); with `shift` held the arrows, Home
// and End extend the selection. False when nothing took it.
bool hostPressKey(UIEditingKey key, bool shift = false);
// A letter typed with Ctrl held, the edit menu's commands of a computer's keyboard: A selects all,
// C copies, X cuts and V pastes in the first responder through the window system's clipboard
// (tavi::sendEditingKey). False for another letter or when nothing took it.
bool hostPressCommand(char letter);
// The Escape key: the escape gesture on the window (UIWindow::performEscape), a way out of a picker
// or another screen presented over the rest; false when nothing took it.
bool hostPressEscape(const std::shared_ptr<UIWindow>& window);
// One wheel step of `notches` (positive: towards the end of the content) at a window point: the
// innermost scroll view under the point moves by kHostWheelStep per notch within its content, the
// way a drag would. Returns that scroll view (nullptr when there is none under the point).
inline constexpr CGFloat kHostWheelStep = 40;
std::shared_ptr<UIScrollView> hostScrollWheel(const std::shared_ptr<UIWindow>& window, CGPoint point, int notches);

// Whether the main run loop and the views are quiet: no posted work, no animation, and no timed
// work due within `horizon` seconds (a caret's blink is none). A host shoots or stops redrawing only then.
bool applicationIsSettled(double horizon);

}  // namespace tavi
