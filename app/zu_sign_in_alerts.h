// Confirmations that act for the signed-in user (an order, a cancel, copy-buying, a payment in 塔豆,
// a friend removed, a group left, a choice saved to the profile) go, unanswered, the moment that
// sign-in ends: ZUProfileManager::kSignedOutNotification, whichever way the user was signed out.
// The screens under such a confirmation stay a while longer (signed in elsewhere, the sign-in screen
// comes a second later, in a cross-dissolve), and a tap on it then would send its call without a
// token, for nobody.
//
// What callers may rely on:
//  - "Unanswered": no action's handler runs and no delegate hears of a button; the alert leaves the
//    window at once, and for an alert's dismissal time nothing where it was takes a touch: a tap meant
//    for its button as it goes reaches nothing of the screen beneath (the order page's price book lies
//    under 确定买入).
//  - An alert tied while nobody is signed in goes the same way at once, before it is ever drawn: it
//    was made for a sign-in that has ended (a price answered just after the sign-out, a choice made
//    just before it whose handler opens the next confirmation), and would act for nobody.
//  - An alert that was answered or let go before the sign-out is not touched.
//  - Main thread only.
#pragma once

#include <functional>
#include <memory>

class UIAlertController;

namespace ZUSignInAlerts {

// The presented alert (or sheet) is dismissed without animation at the sign-out.
void closeAtSignOut(const std::shared_ptr<UIAlertController>& alert);

// An alert of its own kind: `close` takes it away without telling whoever acts on its buttons (and
// keeps the touches where it was from the screen beneath for its dismissal's time), and is called at
// the sign-out only while `alert` lives.
void closeAtSignOut(const std::shared_ptr<const void>& alert, std::function<void()> close);

template <class Alert>
void closeAtSignOut(const std::shared_ptr<Alert>& alert, void (Alert::*close)()) {
  std::weak_ptr<Alert> weak = alert;
  closeAtSignOut(std::shared_ptr<const void>(alert), [weak, close] {
    if (auto shown = weak.lock()) ((*shown).*close)();
  });
}

}  // namespace ZUSignInAlerts
