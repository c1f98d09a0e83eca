// Stand-in for the phone's address book: the people with their names and phone numbers, and the
// permission to read them.
//
// Where they come from: AddressBookSettings (tests), or at first use the environment: TAVI_ADDRESS_BOOK
// names a JSON file [{"recordId": 1, "firstName", "lastName", "nickname", "phones": [{"label",
// "number"}]}] (entries that are not such objects are skipped with a log line), and
// TAVI_ADDRESS_BOOK_ACCESS says the permission: "authorized" (the default when a file is named),
// "denied", "restricted" or "notDetermined" (the default otherwise). While not determined, a request
// for access is answered with AddressBookSettings' answer (granted unless set), which becomes the
// status; the completion runs on the main loop's next turn.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavi {

enum class ABAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

struct ABPhone {
  std::string label;  // "iPhone", "Mobile", "手机", "Home" ...
  std::string number;  // as the person typed it: spaces, hyphens, brackets included
};

struct ABPerson {
  int32_t recordId = 0;
  std::string firstName, lastName, nickname;
  std::vector<ABPhone> phones;
};

class AddressBook {
 public:
  static ABAuthorizationStatus authorizationStatus();
  static void requestAccess(std::function<void(bool granted)> completion);
  // Everyone, in the book's order; nobody unless access is authorised.
  static std::vector<ABPerson> people();
};

struct AddressBookSettings {
  static void set(ABAuthorizationStatus status, std::vector<ABPerson> people);
  // What a request answers while the status is not determined.
  static void setAnswerToRequest(bool granted);
  static void resetForTesting();
};

}  // namespace tavi
