// Waiting, in tests, for the engine's own threads: they run in real time whatever the clock says.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace ZephCloud {

// Polls `done` about every millisecond until it holds (true) or `seconds` of real time passed (false).
inline bool Eventually(const std::function<bool()>& done, double seconds = 5.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(m);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace ZephCloud
