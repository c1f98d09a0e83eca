// ZUContactManager: reads the phone's address book for the contacts screen. Made for each use; it
// keeps no state. Main thread only.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

class ZUContactManager {
 public:
  // Address-book access is granted.
  static bool isAuthorization();
  // Denied: a 1.5 s hint to open the settings. Not yet decided: asks for access, and a grant calls
  // `whenGranted`. Restricted or granted: nothing.
  static void contactAuthorization(std::function<void()> whenGranted = {});
  // With access, one entry {"recordId", "name", "mobile"} per number of each person, the person's
  // further numbers placed before the first (so a store keyed by the record id keeps the first); a
  // person without numbers gives an entry without "mobile". Not yet decided: asks for access and
  // gives nothing now. Denied or restricted: nothing.
  static nlohmann::ordered_json loadContacts();
  // The phone labels of a mobile number: "iPhone", "Mobile" and "手机".
  static bool availablePhone(std::string_view label);
  // The number with ") ", ")", "(", the no-break space and "-" removed, in that order; ordinary
  // spaces stay.
  static std::string cleanedMobile(std::string_view number);
};
