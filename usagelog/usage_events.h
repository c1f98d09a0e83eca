// The application's named usage events: each is sent with duration 200 and an other dictionary of
// a time entry (its key depends on the event), "userid" and "terminal" "0".
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "platform/foundation/clock.h"

namespace tavi {

inline constexpr char kUsageEventLogin[] = "login";                // time key "logintime"
inline constexpr char kUsageEventRegistration[] = "registration";  // "registrationtime"
inline constexpr char kUsageEventSubscriber[] = "subscriber";      // "subscribedtime"
inline constexpr char kUsageEventReading[] = "reading";            // "readtime"
inline constexpr char kUsageEventAsking[] = "asking";              // "trackingtime"
inline constexpr char kUsageEventAsked[] = "asked";                // "trackedtime"
inline constexpr int64_t kUsageEventDuration = 200;

// The key of the event's time entry; "" for an event that is not one of the six.
std::string_view usageEventTimeKey(std::string_view eventId);

// The time entry's text: the pattern "YYYY/MM/dd hh:mm:ss SS" in the device's zone and locale.
// The pattern reads oddly (week-based year, 12-hour clock without a marker, two fraction digits)
// and is kept so on purpose: the log service reads it in this form. Every event uses this one
// function.
std::string usageEventTimeText(TimeInterval date);

// {<time key>: time text, "userid": userId, "terminal": "0"}; without a user id only the time entry.
nlohmann::ordered_json usageEventOther(std::string_view eventId, const std::string& userId, TimeInterval date);

// Sends one of the six events now through the facade, with duration 200.
void sendUsageEvent(std::string_view eventId, const std::string& userId);

}  // namespace tavi
