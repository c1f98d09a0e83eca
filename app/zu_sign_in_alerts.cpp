#include "app/zu_sign_in_alerts.h"

#include <utility>
#include <vector>

#include "account/profile/zu_profile_manager.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/alert.h"

namespace {

struct Tied {
  std::weak_ptr<const void> alert;
  std::function<void()> close;
};

std::vector<Tied>& tied() {
  static std::vector<Tied> alerts;
  return alerts;
}

void closeTied() {
  // Taken out first: a close may show or tie another alert, which belongs to no sign-in that ended.
  std::vector<Tied> ending;
  ending.swap(tied());
  for (auto& entry : ending) {
    if (!entry.alert.expired() && entry.close) entry.close();
  }
}

void observeSignOutOnce() {
  static const bool observing = [] {
    (void)tavi::NotificationCenter::defaultCenter().addObserverForName(
        ZUProfileManager::kSignedOutNotification, nullptr, [](const tavi::Notification&) { closeTied(); });
    return true;
  }();
  (void)observing;
}

}  // namespace

namespace ZUSignInAlerts {

void closeAtSignOut(const std::shared_ptr<const void>& alert, std::function<void()> close) {
  if (!alert || !close) return;
  if (!ZUProfileManager::manager().accessToken()) return close();
  observeSignOutOnce();
  std::erase_if(tied(), [](const Tied& entry) { return entry.alert.expired(); });
  tied().push_back({alert, std::move(close)});
}

void closeAtSignOut(const std::shared_ptr<UIAlertController>& alert) {
  std::weak_ptr<UIAlertController> weak = alert;
  closeAtSignOut(std::shared_ptr<const void>(alert), [weak] {
    // One being dismissed was answered before the sign-out: its handler is the person's.
    auto shown = weak.lock();
    if (shown && shown->presentingViewController() && !shown->isBeingDismissed()) {
      tavi::absorbTouchesWhileLeaving(*shown->view());
      shown->dismissViewControllerAnimated(false);
    }
  });
}

}  // namespace ZUSignInAlerts
