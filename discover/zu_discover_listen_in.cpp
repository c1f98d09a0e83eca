/*
 * Supplies the discover screens' part of the listen-in flow and opens an inquiry's detail page.
 */
#include "discover/zu_discover_listen_in.h"

#include "api/zu_request_manager.h"
#include "app/zu_screen_routes.h"
#include "discover/discover_routes.h"
#include "platform/ui/navigation_controller.h"

namespace discover {

// A price of 5 gives "5塔豆" on the first line and the fixed sentence on the second.
std::string listenInMessage(int64_t price) { return std::to_string(price) + "塔豆\n偷听此条信息"; }

ZUListenInPlace listenInPlace() {
  ZUListenInPlace place;
  place.title = kListenInAlertTitle;
  place.message = listenInMessage;
  place.askPrice = [](auto answered) { ZURequestManager::manager().requestListenInPrice(std::move(answered)); };
  return place;
}

// Does nothing if the detail screen can't be made or the calling screen has no navigation
// controller. The ids are set before the push, so the page has them when it appears.
void openInquiry(UIViewController& screen, int64_t trackId, int64_t askerId) {
  auto detail = ZUScreenWithClass<ZUCheckInquireScreen>(kZUCheckInquireClass, [&](ZUCheckInquireScreen& s) {
    s.setTrackId(std::to_string(trackId));
    s.setOtherUserId(std::to_string(askerId));
  });
  auto navigation = screen.navigationController();
  if (!detail || !navigation) return;
  detail->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(detail, true);
}

}  // namespace discover
