// Display texts for times and the application's folders. Stateless; any thread. Times are read in
// the local time zone and "now" is tavi::Clock::current().now().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class NSStringAddition {
 public:
  NSStringAddition() = delete;

  // A conversation time: "" for 0, "HH:mm" today, the "Yesterday" text of the "ZephCloudKit"
  // strings table for the day before, else "yyyy-MM-dd".
  static std::string convertTime(int64_t seconds);
  // Milliseconds since 1970 formatted with an LDML pattern.
  static std::string timeStringWithTime(double milliseconds, std::string_view format);
  // Seconds since 1970 formatted with an LDML pattern.
  static std::string timeStringWithTimeInterval(double seconds, std::string_view format);
  // "已结束" once start + duration minutes has passed, else the time left ("%d分钟" or "%d小时%d分钟").
  static std::string timeStringWithBeginTime(double beginSeconds, int64_t durationMinutes);
  // "已完成" once the end has passed, else the time left. The start is not used.
  static std::string timeStringWithBeginTimeEndTime(double beginSeconds, double endSeconds);

  static std::string documentPath();
  static std::string cachePath();
  static std::string tempPath();
  static std::string homePath();
  // Recorded and downloaded inquiry replies, in the documents folder.
  static std::string trackRecordPath();
  static std::string trackPlayPath();
};
