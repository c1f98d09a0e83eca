#include "quote/zu_q7_hooks.h"

#include <mutex>

namespace {
// The network thread reads while a test may install the next fixture's slots.
std::mutex& hooksMutex() {
  static std::mutex mutex;
  return mutex;
}
ZUQ7Hooks& installed() {
  static ZUQ7Hooks hooks;
  return hooks;
}
}  // namespace

void ZUQ7Hooks::install(ZUQ7Hooks hooks) {
  std::lock_guard lock(hooksMutex());
  installed() = std::move(hooks);
}

ZUQ7Hooks ZUQ7Hooks::current() {
  std::lock_guard lock(hooksMutex());
  return installed();
}
