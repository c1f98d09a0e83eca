/*
 * Builds the payload of a named usage event and hands it to the shared tallier. Sending reads the
 * clock once, turns that instant into text, files it under a key looked up from the event id, and
 * adds the user entries when there is a user.
 */
#include "usagelog/usage_events.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/date.h"
#include "usagelog/networks_tallier.h"
#include "usagelog/networks_utils.h"

namespace tavi {

std::string_view usageEventTimeKey(std::string_view eventId) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {kUsageEventLogin, "logintime"},         {kUsageEventRegistration, "registrationtime"},
      {kUsageEventSubscriber, "subscribedtime"}, {kUsageEventReading, "readtime"},
      {kUsageEventAsking, "trackingtime"},     {kUsageEventAsked, "trackedtime"},
  };
  for (const auto& [event, key] : kKeys) {
    if (event == eventId) return key;
  }
  // The returned view stays valid for callers because the table's keys are string literals.
  return {};
}

std::string usageEventTimeText(TimeInterval date) {
  return formatDate(date, "YYYY/MM/dd hh:mm:ss SS", {}, NetworksUtils::getLocale());
}

nlohmann::ordered_json usageEventOther(std::string_view eventId, const std::string& userId, TimeInterval date) {
  // An ordered object keeps insertion order, so "login" with user "42" gives "logintime",
  // "userid", "terminal".
  nlohmann::ordered_json other = nlohmann::ordered_json::object();
  other[std::string(usageEventTimeKey(eventId))] = usageEventTimeText(date);
  if (!userId.empty()) {
    other["userid"] = userId;
    other["terminal"] = "0";
  }
  return other;
}

void sendUsageEvent(std::string_view eventId, const std::string& userId) {
  NetworksTallier::sharedInstance().sendEvent(std::string(eventId), kUsageEventDuration,
                                              usageEventOther(eventId, userId, Clock::current().now()));
}

}  // namespace tavi
