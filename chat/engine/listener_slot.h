// ListenerSlot: holds a listener the caller installs for the engine's lifetime (messages, connection
// exceptions, the pending connect's answer) and makes its removal safe.
//
// The library hands the engine raw pointers through the flat zc_engine_* functions, and the network
// thread calls them while the library may replace or remove them. Once Set (or Take) has returned, the
// old listener is in no call and is never called again, so the caller may free it. A call already under
// way is waited for, except on the thread that makes that call (a listener that removes itself from
// inside its own call): waiting there would never end, and that caller knows where it stands.
//
// Threads: any thread. The listener is called with no lock held.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ZephCloud {

template <typename Listener>
class ListenerSlot {
 public:
  ListenerSlot() = default;
  ListenerSlot(const ListenerSlot&) = delete;
  ListenerSlot& operator=(const ListenerSlot&) = delete;

  // Installs `listener` (null removes it); returns once the one it replaces is in no call.
  void Set(Listener* listener) {
    std::unique_lock<std::mutex> lock(mutex_);
    listener_ = listener;
    WaitForCallsLocked(lock);
  }

  // Installs `listener` only when the slot is empty; false (nothing changed) when it holds one.
  bool SetIfEmpty(Listener* listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listener_ != nullptr) return false;
    listener_ = listener;
    return true;
  }

  // Calls `call(listener)` when one is installed; false when none is.
  template <typename Call>
  bool Invoke(Call&& call) {
    Listener* listener = Enter(false);
    if (listener == nullptr) return false;
    Guard guard(*this);
    std::forward<Call>(call)(*listener);
    return true;
  }

  // Removes the listener and calls `call(listener)` with it, so that it is answered once at most.
  template <typename Call>
  bool InvokeOnce(Call&& call) {
    Listener* listener = Enter(true);
    if (listener == nullptr) return false;
    Guard guard(*this);
    std::forward<Call>(call)(*listener);
    return true;
  }

  bool Empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listener_ == nullptr;
  }

 private:
  class Guard {
   public:
    explicit Guard(ListenerSlot& slot) : slot_(slot) {}
    ~Guard() { slot_.Leave(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    ListenerSlot& slot_;
  };

  Listener* Enter(bool take) {
    std::lock_guard<std::mutex> lock(mutex_);
    Listener* listener = listener_;
    if (listener == nullptr) return nullptr;
    if (take) listener_ = nullptr;
    callers_.push_back(std::this_thread::get_id());
    return listener;
  }

  void Leave() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::thread::id self = std::this_thread::get_id();
      for (auto it = callers_.begin(); it != callers_.end(); ++it) {
        if (*it == self) {
          callers_.erase(it);
          break;
        }
      }
    }
    idle_.notify_all();
  }

  // Waits until no thread other than this one is inside a call.
  void WaitForCallsLocked(std::unique_lock<std::mutex>& lock) {
    const std::thread::id self = std::this_thread::get_id();
    idle_.wait(lock, [&] {
      for (const std::thread::id& id : callers_) {
        if (id != self) return false;
      }
      return true;
    });
  }

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  Listener* listener_ = nullptr;
  std::vector<std::thread::id> callers_;  // one entry per call under way
};

}  // namespace ZephCloud
