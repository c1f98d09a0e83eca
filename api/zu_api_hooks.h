// The calls the API clients make into parts of the application built elsewhere: the screen
// factory's sign-in tree after a sign-out, the realtime polling's start and stop, and the push
// manager's pending payload. The application shell installs them at launch; tests install
// recorders. An empty slot does nothing. Main thread.
#pragma once

#include <functional>

struct ZUApiHooks {
  std::function<void()> showLoginViewControllerAfterSignOut;
  std::function<void()> startPolling;
  std::function<void()> stopPolling;
  // Also handed to the profile, which drops the payload when the signed-in user changes.
  std::function<void()> dropPendingPayload;

  // Replaces every slot.
  static void install(ZUApiHooks hooks);
  static const ZUApiHooks& current();

  // Calls a slot when it is set.
  static void call(const std::function<void()>& slot) {
    if (slot) slot();
  }
};
