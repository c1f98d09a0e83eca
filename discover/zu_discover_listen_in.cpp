#include "discover/zu_discover_listen_in.h"

#include <nlohmann/json.hpp>

#include "api/zu_request_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "discover/discover_routes.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"

namespace discover {

std::string listenInMessage(int64_t price) { return std::to_string(price) + "塔豆\n偷听此条信息"; }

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

void askToListenIn(const std::shared_ptr<UIViewController>& screen, std::function<void(int64_t price)> pay) {
  if (!screen) return;
  ZUHintTool::tool().showHUD("", 10.0f, screen->view());
  std::weak_ptr<UIViewController> weak = screen;
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_param_query", nullptr, nlohmann::ordered_json{{"businsys_param_type", "3"}},
      [weak, pay = std::move(pay)](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        ZUHintTool::tool().hideHUDInView(self->view());
        if (error || !answer) return;
        const auto& list = tavi::arrayValue(*answer, "data_list");
        if (list.empty()) return;
        const int64_t price = tavi::integerValue(list.front(), "int_config");
        auto alert = UIAlertController::alertControllerWithTitle(kListenInAlertTitle, listenInMessage(price),
                                                                 UIAlertControllerStyle::Alert);
        alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel, [](UIAlertAction&) {
          TAVI_LOG(Info, "discover", "Cancel action");
        }));
        alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default, [pay, price](UIAlertAction&) {
          if (pay) pay(price);
        }));
        self->presentViewController(alert, true);
      });
}

}  // namespace discover
