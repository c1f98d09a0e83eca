/*
 * Flattens the address book into JSON entries, one per phone number, and tidies labels and numbers
 * as plain text. Questions of permission go to ZUContactAccess, but loadContacts also reads the
 * status itself to decide whether to return anything.
 */
#include "friends/zu_contact_manager.h"

#include <nlohmann/json.hpp>

#include "app/zu_contact_access.h"
#include "platform/services/address_book.h"

using Json = nlohmann::ordered_json;

bool ZUContactManager::isAuthorization() { return ZUContactAccess::isAuthorization(); }

void ZUContactManager::contactAuthorization(std::function<void()> whenGranted) {
  ZUContactAccess::contactAuthorization(std::move(whenGranted));
}

Json ZUContactManager::loadContacts() {
  Json entries = Json::array();
  const auto status = tavi::AddressBook::authorizationStatus();
  // The status was read before asking, so this call returns an empty list even if access is
  // granted at once; the caller has to load again.
  if (status == tavi::ABAuthorizationStatus::NotDetermined) ZUContactAccess::requestAccess();
  if (status != tavi::ABAuthorizationStatus::Authorized) return entries;
  for (const auto& person : tavi::AddressBook::people()) {
    std::string name = person.nickname;
    if (name.empty()) name = person.lastName + person.firstName;
    Json entry{{"recordId", std::to_string(person.recordId)}, {"name", name}};
    // Starting at 1 leaves the first number for last: numbers A, B, C give entries B, C, A.
    for (size_t i = 1; i < person.phones.size(); ++i) {
      Json extra = entry;
      extra["mobile"] = person.phones[i].number;
      entries.push_back(std::move(extra));
    }
    if (!person.phones.empty()) entry["mobile"] = person.phones.front().number;
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool ZUContactManager::availablePhone(std::string_view label) {
  return label == "iPhone" || label == "Mobile" || label == "手机";
}

std::string ZUContactManager::cleanedMobile(std::string_view number) {
  std::string text(number);
  for (std::string_view unwanted : {std::string_view(") "), std::string_view(")"), std::string_view("("),
                                    std::string_view("\u00A0"), std::string_view("-")}) {
    // The search resumes at the erased position, because the following text has moved there. ") "
    // goes before ")" so its space goes too: "(010) 1234-5678" becomes "01012345678".
    for (size_t at = text.find(unwanted); at != std::string::npos; at = text.find(unwanted, at)) {
      text.erase(at, unwanted.size());
    }
  }
  return text;
}
