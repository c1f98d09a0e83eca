/*
 * Checks the address-book permission and acts on it: an undecided status leads to the system's
 * question, a denied one to a hint on screen. Callers pass the work that should follow a grant.
 */
#include "app/zu_contact_access.h"

#include "app/zu_hint_tool.h"
#include "platform/foundation/log.h"
#include "platform/services/address_book.h"

bool ZUContactAccess::isAuthorization() {
  return tavi::AddressBook::authorizationStatus() == tavi::ABAuthorizationStatus::Authorized;
}

void ZUContactAccess::requestAccess(std::function<void()> whenGranted) {
  tavi::AddressBook::requestAccess([whenGranted = std::move(whenGranted)](bool granted) {
    TAVI_LOG(Info, "contacts", granted ? "已经授权" : "没有授权");
    // The callback may be empty, as it is by default, and calling an empty std::function throws.
    if (granted && whenGranted) whenGranted();
  });
}

void ZUContactAccess::contactAuthorization(std::function<void()> whenGranted) {
  switch (tavi::AddressBook::authorizationStatus()) {
    case tavi::ABAuthorizationStatus::Denied:
      ZUHintTool::tool().showTextHUD("请打开通讯录权限，设置-塔维炒股-通讯录", 1.5f);
      break;
    case tavi::ABAuthorizationStatus::NotDetermined:
      requestAccess(std::move(whenGranted));
      break;
    default:
      break;
  }
}
