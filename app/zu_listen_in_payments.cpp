#include "app/zu_listen_in_payments.h"

#include <optional>

#include "account/profile/zu_profile_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_sign_in_alerts.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

uint64_t ZUListenInPayments::pay(const std::string& trackId) {
  paying_.insert(trackId);
  latestSignIn_ = ZUProfileManager::manager().accessToken();
  return ++sent_;
}

bool ZUListenInPayments::mayOpen(uint64_t payment, const UIViewController& screen) const {
  // An answer after a sign-out (signed in elsewhere, the sign-in screen a second away) would open
  // the inquiry for nobody, over the one message that says why.
  return isLatest(payment) && latestSignIn_ == ZUProfileManager::manager().accessToken() && isShownOnTop(screen);
}

// Named, not anonymous: the library is compiled in batches of sources.
namespace zu_listen_in {

constexpr const char* kTag = "ZUListenIn";
constexpr float kLoadingSeconds = 10.0f;

using Place = std::shared_ptr<const ZUListenInPlace>;

// The flow is over; the inquiry opens when `open`.
void finish(const ZUListenInPlace& place, bool open) {
  if (place.ended) place.ended();
  if (open && place.open) place.open();
}

// The payment of `price` for inquiry `trackId`; its answer opens the inquiry when it may.
void payToListen(UIViewController& screen, ZUListenInPayments& payments, const std::string& trackId, int64_t price,
                 const Place& place) {
  if (!place->pay) return finish(*place, false);
  if (place->loadingWhilePaying) ZUHintTool::tool().showHUD("", kLoadingSeconds, screen.view());
  const uint64_t payment = payments.pay(trackId);
  std::weak_ptr<UIViewController> weak = screen.sharedAs<UIViewController>();
  place->pay(price, [weak, &payments, trackId, payment, place](bool taken) {
    auto self = weak.lock();  // while it lives, so do its payments
    if (!self) return;
    const bool latest = payments.isLatest(payment);
    payments.answered(trackId, taken);
    if (place->loadingWhilePaying && latest) ZUHintTool::tool().hideHUDInView(self->view());
    // Paid, but the person went on: the inquiry opens at their next tap rather than over where they are.
    const bool opens = taken && payments.mayOpen(payment, *self);
    if (taken && !opens) TAVI_LOG(Info, kTag, "listen-in paid after its screen was left or its sign-in ended");
    finish(*place, opens);
  });
}

// The alert that asks to pay `price` for inquiry `trackId`.
void askToPay(UIViewController& screen, ZUListenInPayments& payments, const std::string& trackId, int64_t price,
              const Place& place) {
  auto alert = UIAlertController::alertControllerWithTitle(place->title, place->message ? place->message(price) : "",
                                                           UIAlertControllerStyle::Alert);
  std::weak_ptr<UIViewController> weak = screen.sharedAs<UIViewController>();
  auto confirm = UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default, [weak, &payments, trackId, price,
                                                                                   place](UIAlertAction&) {
    auto self = weak.lock();  // while it lives, so do its payments
    if (!self) return;
    // A payment for it taken while the price was shown: it is the person's already. One on its way
    // opens it when answered.
    if (payments.wasPaidFor(trackId) || payments.isPaying(trackId)) return finish(*place, payments.wasPaidFor(trackId));
    payToListen(*self, payments, trackId, price, place);
  });
  auto cancel = UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel, [weak, place](UIAlertAction&) {
    TAVI_LOG(Info, kTag, "Cancel action");
    if (weak.lock()) finish(*place, false);
  });
  alert->addAction(place->confirmFirst ? confirm : cancel);
  alert->addAction(place->confirmFirst ? cancel : confirm);
  screen.presentViewController(alert, true);
  ZUSignInAlerts::closeAtSignOut(alert);
}

void listenIn(const std::shared_ptr<UIViewController>& screen, ZUListenInPayments& payments, const std::string& trackId,
              bool heard, ZUListenInPlace place) {
  if (!screen) return;
  if (heard || payments.wasPaidFor(trackId)) return finish(place, true);
  // Its payment is on its way, and its answer opens it: asking again would charge twice.
  if (payments.isPaying(trackId) || !place.askPrice) return finish(place, false);
  auto shared = std::make_shared<const ZUListenInPlace>(std::move(place));
  const uint64_t ask = payments.ask();
  if (shared->loadingWhilePriced) ZUHintTool::tool().showHUD("", kLoadingSeconds, screen->view());
  std::weak_ptr<UIViewController> weak = screen;
  shared->askPrice([weak, &payments, trackId, ask, shared](std::optional<int64_t> price) {
    auto self = weak.lock();  // while it lives, so do its payments
    if (!self) return;
    const bool latest = payments.isLatestAsk(ask);
    if (shared->loadingWhilePriced && latest) ZUHintTool::tool().hideHUDInView(self->view());
    // The person asked about another inquiry since, or went elsewhere (an inquiry opened by an earlier
    // payment's answer is read there): this price would come over it, asking to pay for what was not
    // asked about there. An inquiry paid for (or being paid for) meanwhile is not asked to pay again.
    if (price && latest && !isShownOnTop(*self)) TAVI_LOG(Info, kTag, "listen-in price answered after its screen was left");
    if (!price || !latest || !isShownOnTop(*self) || payments.wasPaidFor(trackId) || payments.isPaying(trackId)) {
      return finish(*shared, false);
    }
    askToPay(*self, payments, trackId, *price, shared);
  });
}

}  // namespace zu_listen_in

void ZUListenIn(const std::shared_ptr<UIViewController>& screen, ZUListenInPayments& payments,
                const std::string& trackId, bool heard, ZUListenInPlace place) {
  zu_listen_in::listenIn(screen, payments, trackId, heard, std::move(place));
}
