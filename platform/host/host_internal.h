// Between the host and its window: the windowed run exists only where SDL2 is built in.
#pragma once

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

// The descriptor on which the window's events arrive (the X11 connection), so the main run loop can
// sleep until input comes; -1 where the window system does not give one.
int displayConnectionFd(SDL_Window* window);

}  // namespace tavi::host_detail
