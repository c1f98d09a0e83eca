// ZUContactAccess: whether the phone's address book may be read, and what the user is told when it
// may not. Shared by the address-book friends screen and the chat tab's item that opens it, so both
// ask and refuse alike. Main thread only.
#pragma once

class ZUContactAccess {
 public:
  ZUContactAccess() = delete;

  // Address-book access is granted.
  static bool isAuthorization();
  // Denied: a 1.5 s hint to open the settings. Not yet decided: asks for access (the answer is only
  // logged). Restricted or granted: nothing.
  static void contactAuthorization();
  // Asks for access; the answer is only logged (the next look at the status sees it).
  static void requestAccess();
};
