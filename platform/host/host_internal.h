// Between the host and its window: the windowed run exists only where SDL2 is built in.
#pragma once

#include <memory>

class UIWindow;

namespace tavi::host_detail {

// Opens the display; nullptr when there is none (the host then runs headless).
class Display {
 public:
  virtual ~Display() = default;
  // Runs until the window is closed.
  virtual void run(const std::shared_ptr<UIWindow>& window) = 0;
};

std::unique_ptr<Display> openDisplay();

}  // namespace tavi::host_detail
