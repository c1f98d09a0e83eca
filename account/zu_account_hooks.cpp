/*
 * Holds one process-wide set of replaceable calls and routes the account screens' requests through
 * it. A request whose slot is empty does nothing, except a usage event, which then goes to the
 * shared tallier. Picture requests drop an empty address and complete the rest with the current
 * token before the slot sees them.
 */
#include "account/zu_account_hooks.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_support.h"
#include "platform/foundation/clock.h"
#include "usagelog/networks_tallier.h"
#include "usagelog/usage_events.h"

namespace {
// Built on first use, so an install during start-up does not depend on the order in which statics
// are constructed.
ZUAccountHooks& slots() {
  static ZUAccountHooks hooks;
  return hooks;
}
}  // namespace

void ZUAccountHooks::install(ZUAccountHooks hooks) { slots() = std::move(hooks); }

const ZUAccountHooks& ZUAccountHooks::current() { return slots(); }

void ZUAccountHooks::runInitializeManagers(std::function<void()> allFinished) {
  if (slots().initializeManagers) slots().initializeManagers(std::move(allFinished));
}

void ZUAccountHooks::sendUsageEvent(const std::string& eventId) {
  const std::string userId = ZUProfileManager::manager().userId().value_or("");
  const nlohmann::ordered_json other = tavi::usageEventOther(eventId, userId, tavi::Clock::current().now());
  if (slots().sendEvent) {
    // Returning here keeps an event from being counted twice, by the receiver and by the tallier.
    slots().sendEvent(eventId, tavi::kUsageEventDuration, other);
    return;
  }
  tavi::NetworksTallier::sharedInstance().sendEvent(eventId, tavi::kUsageEventDuration, other);
}

void ZUAccountHooks::loadImage(const std::string& storedUrl, const std::shared_ptr<UIImageView>& view) {
  if (storedUrl.empty()) return;
  if (slots().setImageWithURL) slots().setImageWithURL(zu_account::pictureAddressForUse(storedUrl), view);
}

void ZUAccountHooks::loadButtonImage(const std::string& storedUrl, const std::shared_ptr<UIButton>& button) {
  if (storedUrl.empty()) return;
  if (slots().setButtonBackgroundImageWithURL) {
    slots().setButtonBackgroundImageWithURL(zu_account::pictureAddressForUse(storedUrl), button);
  }
}
