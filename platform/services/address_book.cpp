/*
 * Holds one address book in memory and answers permission and people queries from it. The first
 * call that needs the book fills it from the environment, unless AddressBookSettings::set has put
 * one there already; later calls read that same copy. The permission status decides whether the
 * people are handed out, and a request for access can change it.
 */
#include "platform/services/address_book.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

namespace tavi {

namespace {

struct Book {
  ABAuthorizationStatus status = ABAuthorizationStatus::NotDetermined;
  std::vector<ABPerson> people;
  bool answer = true;
};
namespace address_book {
// Empty until the book is first needed or set; emptying it again makes the next use reread the
// environment.
std::optional<Book> configured;
}  // namespace address_book

ABPerson personOf(const nlohmann::ordered_json& entry) {
  ABPerson person;
  person.recordId = static_cast<int32_t>(integerValue(entry, "recordId"));
  person.firstName = stringValue(entry, "firstName");
  person.lastName = stringValue(entry, "lastName");
  person.nickname = stringValue(entry, "nickname");
  for (const auto& phone : arrayValue(entry, "phones")) {
    if (phone.is_object()) person.phones.push_back({stringValue(phone, "label"), stringValue(phone, "number")});
  }
  return person;
}

namespace address_book {
Book fromEnvironment() {
  Book book;
  const char* file = std::getenv("TAVI_ADDRESS_BOOK");
  if (file && *file) {
    // Set before the file is read, so an unreadable or malformed file gives an authorised book
    // with nobody in it.
    book.status = ABAuthorizationStatus::Authorized;
    auto text = readFile(file);
    auto json = text ? parseJson(*text) : std::nullopt;
    if (!json || !json->is_array()) {
      logMessage(LogLevel::Warning, "AddressBook", std::string("not a list of people: ") + file);
    } else {
      for (const auto& entry : *json) {
        if (!entry.is_object()) {
          logMessage(LogLevel::Warning, "AddressBook", "an entry that is no person skipped");
          continue;
        }
        book.people.push_back(personOf(entry));
      }
    }
  }
  if (const char* access = std::getenv("TAVI_ADDRESS_BOOK_ACCESS")) {
    // Runs after the file so that it can override the status set there; an unknown value leaves
    // the status as it was.
    const std::string_view value(access);
    if (value == "authorized") book.status = ABAuthorizationStatus::Authorized;
    if (value == "denied") book.status = ABAuthorizationStatus::Denied;
    if (value == "restricted") book.status = ABAuthorizationStatus::Restricted;
    if (value == "notDetermined") book.status = ABAuthorizationStatus::NotDetermined;
  }
  return book;
}
}  // namespace address_book

Book& book() {
  if (!address_book::configured) address_book::configured = address_book::fromEnvironment();
  return *address_book::configured;
}

}  // namespace

ABAuthorizationStatus AddressBook::authorizationStatus() { return book().status; }

void AddressBook::requestAccess(std::function<void(bool)> completion) {
  Book& b = book();
  if (b.status == ABAuthorizationStatus::NotDetermined) {
    // The status changes at once, before the completion runs, so a second request finds the
    // question settled.
    b.status = b.answer ? ABAuthorizationStatus::Authorized : ABAuthorizationStatus::Denied;
  }
  const bool granted = b.status == ABAuthorizationStatus::Authorized;
  RunLoop::main().post([completion = std::move(completion), granted] {
    if (completion) completion(granted);
  });
}

std::vector<ABPerson> AddressBook::people() {
  // A refused caller gets an empty list, the same as for an empty book.
  const Book& b = book();
  return b.status == ABAuthorizationStatus::Authorized ? b.people : std::vector<ABPerson>{};
}

void AddressBookSettings::set(ABAuthorizationStatus status, std::vector<ABPerson> people) {
  // Looks at the stored book directly, because going through book() would read the environment
  // only to replace it. An answer set earlier survives.
  const bool answer = address_book::configured ? address_book::configured->answer : true;
  address_book::configured = Book{status, std::move(people), answer};
}

// Going through book() makes sure there is a book to hold the answer.
void AddressBookSettings::setAnswerToRequest(bool granted) { book().answer = granted; }

void AddressBookSettings::resetForTesting() { address_book::configured.reset(); }

}  // namespace tavi
