// ZUContactAccess: whether the phone's address book may be read, and what the user is told when it
// may not. Shared by the address-book friends screen and the chat tab's item that opens it, so both
// ask and refuse alike. Main thread only.
#pragma once

#include <functional>

class ZUContactAccess {
 public:
  ZUContactAccess() = delete;

  // Address-book access is granted.
  static bool isAuthorization();
  // Denied: a 1.5 s hint to open the settings. Not yet decided: asks for access; the answer is
  // logged, and a grant calls `whenGranted` (on a later turn of the main loop), so the tap that
  // raised the prompt goes on to what it opens once the person allows it. Restricted or granted:
  // nothing.
  static void contactAuthorization(std::function<void()> whenGranted = {});
  // Asks for access; the answer is logged (the next look at the status sees it), and a grant calls
  // `whenGranted`.
  static void requestAccess(std::function<void()> whenGranted = {});
};
