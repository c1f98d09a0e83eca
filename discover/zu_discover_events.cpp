/*
 * Sends a usage event for the current user, either through the usage log kit or, when a sink is
 * set, to that sink with the same id and user.
 */
#include "discover/zu_discover_events.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "platform/foundation/clock.h"
#include "usagelog/usage_events.h"

namespace {
namespace zu_discover_events {
ZUDiscoverEventSink& sink() {
  static ZUDiscoverEventSink s;
  return s;
}
}  // namespace zu_discover_events
}  // namespace

void ZUDiscoverSendEvent(std::string_view eventId) {
  // With nobody signed in the event still goes out, under an empty user id.
  const std::string userId = ZUProfileManager::manager().userId().value_or("");
  if (!zu_discover_events::sink()) return tavi::sendUsageEvent(eventId, userId);
  zu_discover_events::sink()(std::string(eventId), tavi::kUsageEventDuration,
                             tavi::usageEventOther(eventId, userId, tavi::Clock::current().now()));
}

void ZUDiscoverSetEventSinkForTesting(ZUDiscoverEventSink s) { zu_discover_events::sink() = std::move(s); }
