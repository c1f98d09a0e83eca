#include "discover/zu_discover_listen_in.h"

#include <nlohmann/json.hpp>
#include <optional>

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

namespace {

constexpr float kLoadingSeconds = 10.0f;

// Asks the price and, once answered while `screen` lives, calls `answered` with it ("int_config" of
// the first entry), or with nothing after a failure (the API client has shown its own HUD) or an
// answer without entries.
void queryListenInPrice(const std::shared_ptr<UIViewController>& screen,
                        std::function<void(UIViewController& screen, std::optional<int64_t> price)> answered) {
  std::weak_ptr<UIViewController> weak = screen;
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_param_query", nullptr, nlohmann::ordered_json{{"businsys_param_type", "3"}},
      [weak, answered = std::move(answered)](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        const auto* list = (error || !answer) ? nullptr : &tavi::arrayValue(*answer, "data_list");
        if (!list || list->empty()) return answered(*self, std::nullopt);
        answered(*self, tavi::integerValue(list->front(), "int_config"));
      });
}

// The payment of `price` for inquiry `trackId`; its answer opens the inquiry when it may.
void payToListen(UIViewController& screen, ZUListenInPayments& payments, const std::string& trackId, int64_t price,
                 const std::shared_ptr<const ListenInPlace>& place) {
  if (!place->pay) return;
  if (place->loadingWhilePaying) ZUHintTool::tool().showHUD("", kLoadingSeconds, screen.view());
  const uint64_t payment = payments.pay(trackId);
  std::weak_ptr<UIViewController> weak = screen.sharedAs<UIViewController>();
  place->pay(price, [weak, &payments, trackId, payment, place](bool taken) {
    auto self = weak.lock();  // while it lives, so do its payments
    if (!self) return;
    const bool latest = payments.isLatest(payment);
    payments.answered(trackId, taken);
    if (place->loadingWhilePaying && latest) ZUHintTool::tool().hideHUDInView(self->view());
    if (taken && payments.mayOpen(payment, *self) && place->open) place->open();
  });
}

// The alert that asks to pay `price` for inquiry `trackId`.
void askToPay(UIViewController& screen, ZUListenInPayments& payments, const std::string& trackId, int64_t price,
              const std::shared_ptr<const ListenInPlace>& place) {
  auto alert = UIAlertController::alertControllerWithTitle(place->title, place->message(price),
                                                           UIAlertControllerStyle::Alert);
  std::weak_ptr<UIViewController> weak = screen.sharedAs<UIViewController>();
  auto confirm = UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default, [weak, &payments, trackId, price,
                                                                                   place](UIAlertAction&) {
    auto self = weak.lock();  // while it lives, so do its payments
    if (!self) return;
    // A payment for it taken while the price was shown: it is the person's already.
    if (payments.wasPaidFor(trackId)) {
      if (place->open) place->open();
      return;
    }
    if (!payments.isPaying(trackId)) payToListen(*self, payments, trackId, price, place);
  });
  auto cancel = UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel,
                                               [](UIAlertAction&) { TAVI_LOG(Info, "discover", "Cancel action"); });
  alert->addAction(place->confirmFirst ? confirm : cancel);
  alert->addAction(place->confirmFirst ? cancel : confirm);
  screen.presentViewController(alert, true);
  ZUSignInAlerts::closeAtSignOut(alert);
}

}  // namespace

void listenIn(const std::shared_ptr<UIViewController>& screen, ZUListenInPayments& payments, int64_t trackId, bool heard,
              ListenInPlace place) {
  if (!screen) return;
  // The payments know inquiries by their ids as the server writes them.
  const std::string id = std::to_string(trackId);
  if (heard || payments.wasPaidFor(id)) {
    if (place.open) place.open();
    return;
  }
  // Its payment is on its way, and its answer opens it: asking again would charge twice.
  if (payments.isPaying(id)) return;
  auto shared = std::make_shared<const ListenInPlace>(std::move(place));
  const uint64_t ask = payments.ask();
  if (shared->loadingWhilePriced) ZUHintTool::tool().showHUD("", kLoadingSeconds, screen->view());
  // The answer runs only while the screen lives, and its payments with it.
  queryListenInPrice(screen, [&payments, id, ask, shared](UIViewController& self, std::optional<int64_t> price) {
    const bool latest = payments.isLatestAsk(ask);
    if (shared->loadingWhilePriced && latest) ZUHintTool::tool().hideHUDInView(self.view());
    // The person asked about another inquiry since, or went elsewhere (an inquiry opened by an earlier
    // payment's answer is read there): this price would come over it, asking to pay for what was not
    // asked about there. An inquiry paid for (or being paid for) meanwhile is not asked to pay again.
    if (!price || !latest || !ZUIsShownOnTop(self)) return;
    if (payments.wasPaidFor(id) || payments.isPaying(id)) return;
    askToPay(self, payments, id, *price, shared);
  });
}

}  // namespace discover
