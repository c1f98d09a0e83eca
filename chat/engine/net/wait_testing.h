// Waiting, in tests, for the engine's own threads: they run in real time whatever the clock says.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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

// Lines of text that the engine's threads add (one per callback) and a test waits for. Thread-safe.
class EventLog {
 public:
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    cv_.notify_all();
  }
  // True once `count` lines are there; false when `seconds` of real time passed first.
  bool WaitFor(size_t count, double seconds = 5.0) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return events_.size() >= count; });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The newest line, "" when there is none.
  std::string Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.empty() ? "" : events_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

}  // namespace ZephCloud
