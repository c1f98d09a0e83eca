// Dates as the phone's date formatter and calendar handled them, through ICU. A date is a
// TimeInterval: seconds since 1970-01-01 00:00:00 UTC. Patterns are LDML ("yyyy-MM-dd HH:mm",
// "MM-dd", "HH:mm", "yyyyMMdd"; note "YYYY" is the week-based year and "hh" the 12-hour clock,
// exactly as ICU reads them).
//
// A time zone is named by its identifier ("Asia/Shanghai", "UTC", "GMT+08:00"); the empty name
// means the local zone of this machine (the TZ environment variable, else the system's). A name ICU
// does not know makes the operation fail rather than silently using GMT.
//
// Patterns are read in the fixed POSIX locale "en_US_POSIX" unless a locale is given, so a stored
// or sent text never changes with the user's settings. "Now" is tavi::Clock::current().now().
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/clock.h"

namespace tavi {

inline constexpr std::string_view kPosixLocale = "en_US_POSIX";

// A reusable formatter for one pattern, zone and locale (building one costs far more than using
// it, so a list that formats many rows keeps one). One thread at a time: ICU formatters mutate their
// calendar while working. Move-only.
class DateFormatter {
 public:
  explicit DateFormatter(std::string_view pattern, std::string_view timeZone = {},
                         std::string_view locale = kPosixLocale);
  ~DateFormatter();
  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  // False when the pattern, the zone or the locale could not be used; then string() gives "" and
  // date() nullopt.
  bool isValid() const;

  // `date` as text. Fractions of a second below a millisecond are dropped.
  std::string string(TimeInterval date);
  // The date that `text` names under the pattern. Strict: the whole text must match the pattern
  // and every field be in range ("2024-02-30" fails). Fields the pattern lacks take their values
  // from 1970-01-01 00:00:00 in the formatter's zone ("HH:mm" of "09:30" is 1970-01-01 09:30).
  [[nodiscard]] std::optional<TimeInterval> date(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One-off forms of the above; safe from any thread (each call builds its own formatter).
std::string formatDate(TimeInterval date, std::string_view pattern, std::string_view timeZone = {},
                       std::string_view locale = kPosixLocale);
[[nodiscard]] std::optional<TimeInterval> parseDate(std::string_view text, std::string_view pattern,
                                                    std::string_view timeZone = {},
                                                    std::string_view locale = kPosixLocale);

// Gregorian calendar fields of a date in a zone.
struct DateComponents {
  int year = 1970;   // astronomical: 0 is 1 BC
  int month = 1;     // 1-12
  int day = 1;       // 1-31
  int hour = 0;      // 0-23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 5;   // 1 Sunday ... 7 Saturday; read-only: dateFromComponents ignores it
  bool operator==(const DateComponents&) const = default;
};

// nullopt only for an unknown zone. Safe from any thread.
std::optional<DateComponents> dateComponents(TimeInterval date, std::string_view timeZone = {});
// The date the fields name in the zone. Out-of-range fields carry over as a calendar does
// (month 13 is January of the next year, day 0 the last day of the month before). nullopt for an
// unknown zone.
std::optional<TimeInterval> dateFromComponents(const DateComponents& components, std::string_view timeZone = {});

// Midnight at the start of the calendar day holding `date` (the first instant of that day where a
// zone skips midnight). nullopt for an unknown zone.
std::optional<TimeInterval> startOfDay(TimeInterval date, std::string_view timeZone = {});

// Whether `date` falls on the calendar day of now, or on the calendar day before it, in the zone.
// False for an unknown zone.
bool isToday(TimeInterval date, std::string_view timeZone = {});
bool isYesterday(TimeInterval date, std::string_view timeZone = {});

}  // namespace tavi
