#include "app/zu_contact_access.h"

#include "app/zu_hint_tool.h"
#include "platform/foundation/log.h"
#include "platform/services/address_book.h"

bool ZUContactAccess::isAuthorization() {
  return tavi::AddressBook::authorizationStatus() == tavi::ABAuthorizationStatus::Authorized;
}

void ZUContactAccess::requestAccess() {
  tavi::AddressBook::requestAccess([](bool granted) { TAVI_LOG(Info, "contacts", granted ? "已经授权" : "没有授权"); });
}

void ZUContactAccess::contactAuthorization() {
  switch (tavi::AddressBook::authorizationStatus()) {
    case tavi::ABAuthorizationStatus::Denied:
      ZUHintTool::tool().showTextHUD("请打开通讯录权限，设置-塔维炒股-通讯录", 1.5f);
      break;
    case tavi::ABAuthorizationStatus::NotDetermined:
      requestAccess();
      break;
    default:
      break;
  }
}
