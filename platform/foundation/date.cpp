/*
 * Converts dates between seconds, text and Gregorian fields by handing the work to ICU objects
 * built for a zone. Both halves resolve the zone name through one helper, whose null result
 * becomes an invalid formatter, a nullopt or a false. The formatter keeps its ICU object between
 * calls, while the calendar functions build a fresh calendar on each call and share nothing. ICU
 * counts in milliseconds, so every date passes through one pair of conversions on its way in and
 * out.
 */
#include "platform/foundation/date.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>

namespace tavi {
namespace {

// The length is passed along, so the view needs no terminating null. Ill-formed UTF-8 turns into
// U+FFFD rather than failing.
icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The zone for `name`, or nullptr when ICU does not know it (it would otherwise answer GMT under
// the name "Etc/Unknown").
std::unique_ptr<icu::TimeZone> zoneFor(std::string_view name) {
  if (name.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(name)));
  // Zones compare by ID as well as by rules, so a plain "GMT" passes although the unknown zone has
  // the same offset.
  if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
  return zone;
}

// Null stands for an unknown zone and for an ICU failure alike. The calendar takes ownership of
// the zone and starts out set to the current time.
std::unique_ptr<icu::Calendar> calendarFor(std::string_view timeZone) {
  auto zone = zoneFor(timeZone);
  if (!zone) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  // The Gregorian calendar whatever the locale says, as the phone's Gregorian calendar was asked for.
  auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale(kPosixLocale.data()), status);
  if (U_FAILURE(status)) return nullptr;
  return calendar;
}

// Floor rather than truncation, so times before 1970 also round towards the past: -0.0005 s
// becomes -1 ms, still on 1969-12-31 in UTC, where truncation would give 0.
UDate toUDate(TimeInterval date) { return std::floor(date * 1000.0); }
TimeInterval fromUDate(UDate ms) { return ms / 1000.0; }

// Moves the calendar to `date` and leaves it there. ICU calls do nothing once `status` holds a
// failure, so one check after the last read covers them all.
std::optional<DateComponents> componentsOf(icu::Calendar& calendar, TimeInterval date) {
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(toUDate(date), status);
  DateComponents c;
  c.year = calendar.get(UCAL_EXTENDED_YEAR, status);
  // ICU counts months from 0, so March is read as 2 and stored as 3.
  c.month = calendar.get(UCAL_MONTH, status) + 1;
  c.day = calendar.get(UCAL_DATE, status);
  c.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
  c.minute = calendar.get(UCAL_MINUTE, status);
  c.second = calendar.get(UCAL_SECOND, status);
  c.millisecond = calendar.get(UCAL_MILLISECOND, status);
  c.weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
  if (U_FAILURE(status)) return std::nullopt;
  return c;
}

bool sameDay(const DateComponents& a, const DateComponents& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Whether `date` lies on the day `offsetDays` from today, in the zone.
bool isDayFromToday(TimeInterval date, std::string_view timeZone, int offsetDays) {
  auto calendar = calendarFor(timeZone);
  if (!calendar) return false;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(toUDate(Clock::current().now()), status);
  calendar->add(UCAL_DATE, offsetDays, status);
  if (U_FAILURE(status)) return false;
  // The shifted time is read before componentsOf sets the same calendar again, and the fields are
  // kept as plain values, so reusing the calendar for `date` cannot disturb them.
  const auto target = componentsOf(*calendar, fromUDate(calendar->getTime(status)));
  const auto day = componentsOf(*calendar, date);
  return U_SUCCESS(status) && target && day && sameDay(*target, *day);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DateFormatter

struct DateFormatter::Impl {
  std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter(std::string_view pattern, std::string_view timeZone, std::string_view locale)
    : impl_(std::make_unique<Impl>()) {
  auto zone = zoneFor(timeZone);
  // Each early return leaves `format` null, which is what isValid() tests.
  if (!zone) return;
  UErrorCode status = U_ZERO_ERROR;
  // A string_view may lack the terminating null that icu::Locale expects.
  const std::string localeId(locale);
  auto format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), icu::Locale(localeId.c_str()), status);
  if (U_FAILURE(status)) return;
  // Always the Gregorian calendar, even in a locale whose default is another.
  auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale(localeId.c_str()), status);
  if (U_FAILURE(status)) return;
  format->adoptCalendar(calendar.release());
  // Must follow adoptCalendar: leniency is also a setting of the calendar itself, and a new
  // calendar is lenient, so the reverse order would let "2024-02-30" roll over into March.
  format->setLenient(false);
  impl_->format = std::move(format);
}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

// `impl_` itself is null once the formatter has been moved from.
bool DateFormatter::isValid() const { return impl_ && impl_->format; }

std::string DateFormatter::string(TimeInterval date) {
  if (!isValid() || !std::isfinite(date)) return {};
  icu::UnicodeString text;
  impl_->format->format(toUDate(date), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

namespace {

// ICU's number parsing inside a date divides by zero on a field of 35 digits or more, and no date
// field needs more than a whole packed timestamp ("yyyyMMddHHmmssSSS" is 17 digits).
constexpr int kMaxDigitRun = 20;

// Counts consecutive digits of any script, and any other character resets the count. A run of 20
// passes and the 21st digit refuses the text.
bool hasOverlongNumber(const icu::UnicodeString& text) {
  int run = 0;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    run = u_isdigit(text.char32At(i)) ? run + 1 : 0;
    if (run > kMaxDigitRun) return true;
  }
  return false;
}

}  // namespace

std::optional<TimeInterval> DateFormatter::date(std::string_view text) {
  if (!isValid()) return std::nullopt;
  const icu::UnicodeString input = unicode(text);
  if (hasOverlongNumber(input)) return std::nullopt;
  icu::ParsePosition position(0);
  const UDate parsed = impl_->format->parse(input, position);
  // Parsing stops quietly at the first character the pattern does not cover: "2024-03-05x" under
  // "yyyy-MM-dd" ends at index 10 of 11 without an error, so the end is compared too.
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  return fromUDate(parsed);
}

std::string formatDate(TimeInterval date, std::string_view pattern, std::string_view timeZone,
                       std::string_view locale) {
  return DateFormatter(pattern, timeZone, locale).string(date);
}

std::optional<TimeInterval> parseDate(std::string_view text, std::string_view pattern, std::string_view timeZone,
                                      std::string_view locale) {
  return DateFormatter(pattern, timeZone, locale).date(text);
}

// ---------------------------------------------------------------------------------------------
// Calendar

std::optional<DateComponents> dateComponents(TimeInterval date, std::string_view timeZone) {
  auto calendar = calendarFor(timeZone);
  if (!calendar) return std::nullopt;
  return componentsOf(*calendar, date);
}

std::optional<TimeInterval> dateFromComponents(const DateComponents& c, std::string_view timeZone) {
  auto calendar = calendarFor(timeZone);
  if (!calendar) return std::nullopt;
  // Without this, fields not set below would keep values from the moment the calendar was built.
  calendar->clear();
  calendar->setLenient(true);
  calendar->set(UCAL_EXTENDED_YEAR, c.year);
  calendar->set(UCAL_MONTH, c.month - 1);
  calendar->set(UCAL_DATE, c.day);
  calendar->set(UCAL_HOUR_OF_DAY, c.hour);
  calendar->set(UCAL_MINUTE, c.minute);
  calendar->set(UCAL_SECOND, c.second);
  calendar->set(UCAL_MILLISECOND, c.millisecond);
  UErrorCode status = U_ZERO_ERROR;
  // The fields are only resolved into a time here, which is when overflow carries: hour 9 with
  // minute 90 gives 10:30.
  const UDate ms = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(ms);
}

std::optional<TimeInterval> startOfDay(TimeInterval date, std::string_view timeZone) {
  auto calendar = calendarFor(timeZone);
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(toUDate(date), status);
  const int32_t year = calendar->get(UCAL_EXTENDED_YEAR, status);
  const int32_t month = calendar->get(UCAL_MONTH, status);
  const int32_t day = calendar->get(UCAL_DATE, status);
  // Drops the time of day, leaving hour to millisecond at zero. The year, month and day had to be
  // read first, since they are cleared as well.
  calendar->clear();
  // ICU's default would push a skipped midnight on by the length of the gap. With a gap from 23:30
  // to 00:30 that gives 01:00, while this option gives 00:30. It takes effect only in a lenient
  // calendar, which this one is by default.
  calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  calendar->set(UCAL_EXTENDED_YEAR, year);
  calendar->set(UCAL_MONTH, month);
  calendar->set(UCAL_DATE, day);
  // Where a zone skips midnight, the day starts at the first instant after the gap.
  const UDate ms = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(ms);
}

bool isToday(TimeInterval date, std::string_view timeZone) { return isDayFromToday(date, timeZone, 0); }
bool isYesterday(TimeInterval date, std::string_view timeZone) { return isDayFromToday(date, timeZone, -1); }

}  // namespace tavi
