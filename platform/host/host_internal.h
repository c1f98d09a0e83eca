// Between the host and its window: the windowed run exists only where SDL2 is built in.
#pragma once

#include <cstdint>
#include <memory>

class UIWindow;
struct SDL_Window;

namespace tavi::host_detail {

// Opens the display; nullptr when there is none (the host then runs headless).
class Display {
 public:
  virtual ~Display() = default;
  // Runs until the window is closed.
  virtual void run(const std::shared_ptr<UIWindow>& window) = 0;
};

std::unique_ptr<Display> openDisplay();

// Whether quitApplication() was called: a display's loop ends at its next turn.
bool quitRequested();

// While it lives, SIGINT (a terminal's Ctrl-C, sent to the whole foreground group) and SIGTERM quit
// the application at once, as closing its window does: the handler writes a byte to a pipe the main
// run loop watches, which wakes the loop however long it meant to sleep. A signal the process was
// started ignoring (a background job's Ctrl-C) stays ignored. Main thread; one at a time. The
// window system must install no handlers of its own (they would only queue an event the sleeping
// loop does not see).
class QuitOnSignals {
 public:
  QuitOnSignals();
  ~QuitOnSignals();
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  int pipe_[2] = {-1, -1};
  uint64_t source_ = 0;
};

// The descriptor on which the window's events arrive (the X11 connection), so the main run loop can
// sleep until input comes; -1 where the window system does not give one.
int displayConnectionFd(SDL_Window* window);

}  // namespace tavi::host_detail
