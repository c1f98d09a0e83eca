#include "discover/zu_discover_listen_in.h"

#include <nlohmann/json.hpp>

#include "api/zu_request_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "app/zu_sign_in_alerts.h"
#include "discover/discover_routes.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"

namespace discover {

std::string listenInMessage(int64_t price) { return std::to_string(price) + "塔豆\n偷听此条信息"; }

bool isShownOnTop(const UIViewController& screen) {
  // Alerts and presented screens hang off the root of the screen's controllers.
  const UIViewController* root = &screen;
  for (auto parent = screen.parentViewController(); parent; parent = parent->parentViewController()) root = parent.get();
  return isTopOfItsNavigation(screen) && screen.isVisible() && !root->presentedViewController();
}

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

void queryListenInPrice(const std::shared_ptr<UIViewController>& screen,
                        std::function<void(UIViewController& screen, std::optional<int64_t> price)> answered) {
  if (!screen) return;
  std::weak_ptr<UIViewController> weak = screen;
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_param_query", nullptr, nlohmann::ordered_json{{"businsys_param_type", "3"}},
      [weak, answered = std::move(answered)](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self || !answered) return;
        const auto* list = (error || !answer) ? nullptr : &tavi::arrayValue(*answer, "data_list");
        if (!list || list->empty()) return answered(*self, std::nullopt);
        answered(*self, tavi::integerValue(list->front(), "int_config"));
      });
}

namespace {

// The alert that asks to pay `price`; 确定 hands the price to `pay`.
void askToPay(UIViewController& screen, int64_t price, std::function<void(int64_t price)> pay) {
  auto alert = UIAlertController::alertControllerWithTitle(kListenInAlertTitle, listenInMessage(price),
                                                           UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel, [](UIAlertAction&) {
    TAVI_LOG(Info, "discover", "Cancel action");
  }));
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default, [pay = std::move(pay), price](UIAlertAction&) {
    if (pay) pay(price);
  }));
  screen.presentViewController(alert, true);
  ZUSignInAlerts::closeAtSignOut(alert);
}

}  // namespace

void listenIn(const std::shared_ptr<UIViewController>& screen, ListenInPayments& payments, int64_t trackId,
              int64_t askerId, bool heard, std::function<void(int64_t price)> pay) {
  if (!screen) return;
  if (heard || payments.wasPaidFor(trackId)) return openInquiry(*screen, trackId, askerId);
  std::weak_ptr<UIViewController> weak = screen;
  auto payOrOpen = [weak, &payments, trackId, askerId, pay = std::move(pay)](int64_t price) {
    auto strong = weak.lock();  // while it lives, so do its payments
    if (!strong) return;
    if (payments.wasPaidFor(trackId)) return openInquiry(*strong, trackId, askerId);
    if (pay) pay(price);
  };
  ZUHintTool::tool().showHUD("", 10.0f, screen->view());
  // The answer runs only while the screen lives, and its payments with it.
  queryListenInPrice(screen, [&payments, trackId, payOrOpen = std::move(payOrOpen)](UIViewController& self,
                                                                                   std::optional<int64_t> price) {
    ZUHintTool::tool().hideHUDInView(self.view());
    // An earlier try's payment, taken while this price was asked, has opened the inquiry already (or
    // left it to the next tap, when the person had gone elsewhere): asking to pay again would come
    // over that inquiry, and its 确定 would open a second one.
    if (!price || payments.wasPaidFor(trackId)) return;
    askToPay(self, *price, payOrOpen);
  });
}

}  // namespace discover
