/*
 * Turns times into display texts by comparing them with the current clock, and builds folder paths
 * from the platform's directories. The two functions that count down to an end return a fixed text
 * once it has passed and otherwise share remainingTime, which relies on that check for a
 * non-negative difference.
 */
#include "app/nsstring_addition.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/files.h"
#include "platform/foundation/text.h"

namespace {

std::string remainingTime(double end) {
  // The cast drops fractions of a second, and the divisions drop part minutes: 3725.9 seconds left
  // become 1 hour and 2 minutes, and 59 seconds become 0 minutes.
  auto left = static_cast<int64_t>(end - tavi::Clock::current().now());
  int64_t hours = left / 3600;
  int64_t minutes = (left - hours * 3600) / 60;
  if (left < 3600) return tavi::format("%d分钟", minutes);
  return tavi::format("%d小时%d分钟", hours, minutes);
}

}  // namespace

std::string NSStringAddition::convertTime(int64_t seconds) {
  if (seconds == 0) return "";
  auto date = static_cast<double>(seconds);
  double now = tavi::Clock::current().now();
  std::string day = tavi::formatDate(date, "yyyy-MM-dd");
  // Days are compared as formatted text, so midnight decides, not the hours elapsed.
  if (day == tavi::formatDate(now, "yyyy-MM-dd")) return tavi::formatDate(date, "HH':'mm");
  if (day == tavi::formatDate(now - 86400, "yyyy-MM-dd")) {
    std::string yesterday = tavi::Bundle::main().localizedStringForKey("Yesterday", "", "ZephCloudKit");
    // An empty translation falls through to the plain date.
    if (!yesterday.empty()) return yesterday;
  }
  return day;
}

std::string NSStringAddition::timeStringWithTime(double milliseconds, std::string_view format) {
  return tavi::formatDate(milliseconds / 1000, format);
}

std::string NSStringAddition::timeStringWithTimeInterval(double seconds, std::string_view format) {
  return tavi::formatDate(seconds, format);
}

std::string NSStringAddition::timeStringWithBeginTime(double beginSeconds, int64_t durationMinutes) {
  double end = beginSeconds + static_cast<double>(durationMinutes) * 60;
  // An end exactly equal to now is not yet over and shows 0 minutes.
  if (end < tavi::Clock::current().now()) return "已结束";
  return remainingTime(end);
}

std::string NSStringAddition::timeStringWithBeginTimeEndTime(double /*beginSeconds*/, double endSeconds) {
  if (endSeconds < tavi::Clock::current().now()) return "已完成";
  return remainingTime(endSeconds);
}

std::string NSStringAddition::documentPath() { return tavi::documentsDirectory(); }
std::string NSStringAddition::cachePath() { return tavi::cachesDirectory(); }
std::string NSStringAddition::tempPath() { return tavi::temporaryDirectory(); }
std::string NSStringAddition::homePath() { return tavi::homeDirectory(); }
std::string NSStringAddition::trackRecordPath() { return tavi::joinPath(documentPath(), "track_record"); }
std::string NSStringAddition::trackPlayPath() { return tavi::joinPath(documentPath(), "track_play"); }
