#include "platform/foundation/date.h"

#include <gtest/gtest.h>

namespace tavi {
namespace {

constexpr const char* kShanghai = "Asia/Shanghai";
constexpr const char* kNewYork = "America/New_York";

// 2024-03-05 09:07:08.123 in Shanghai (a Tuesday), 01:07:08.123 UTC.
constexpr TimeInterval kTuesdayMorning = 1709600828.123;

TEST(DateFormat, PatternsInANamedZone) {
  struct Case {
    const char* pattern;
    const char* zone;
    const char* expected;
  } cases[] = {
      {"yyyy-MM-dd HH:mm", kShanghai, "2024-03-05 09:07"},
      {"yyyy-MM-dd HH:mm", "UTC", "2024-03-05 01:07"},
      {"MM-dd", kShanghai, "03-05"},
      {"HH:mm", kShanghai, "09:07"},
      {"HH':'mm", kShanghai, "09:07"},
      {"yyyyMMdd", kShanghai, "20240305"},
      {"yyyyMMdd", "America/Los_Angeles", "20240304"},
      {"MM-dd HH:mm:ss.SSS", kShanghai, "03-05 09:07:08.123"},
      {"yyyy'-'MM'-'dd' 'HH':'mm':'ss", "GMT+08:00", "2024-03-05 09:07:08"},
      {"EEE yyyy.MM.dd", kShanghai, "Tue 2024.03.05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDate(kTuesdayMorning, c.pattern, c.zone), c.expected) << c.pattern << " " << c.zone;
  }
}

TEST(DateFormat, WeekYearAndTwelveHourClockAreWhatThePatternSays) {
  // 2024-12-30 21:00 in Shanghai lies in the first week of 2025, and "hh" is the 12-hour clock.
  const TimeInterval lateDecember = 1735563600.0;
  EXPECT_EQ(formatDate(lateDecember, "YYYY/MM/dd hh:mm:ss SS", kShanghai), "2025/12/30 09:00:00 00");
  EXPECT_EQ(formatDate(lateDecember, "yyyy/MM/dd HH:mm", kShanghai), "2024/12/30 21:00");
  EXPECT_EQ(formatDate(kTuesdayMorning, "yyyy年M月d日 EEEE", kShanghai, "zh_CN"), "2024年3月5日 星期二");
}

TEST(DateParse, RoundTripsAndFillsMissingFieldsFromTheEpoch) {
  for (const char* pattern : {"yyyy-MM-dd HH:mm", "yyyyMMdd", "MM-dd HH:mm:ss.SSS", "yyyy-MM-dd HH:mm:ss"}) {
    DateFormatter formatter(pattern, kShanghai);
    ASSERT_TRUE(formatter.isValid());
    const std::string text = formatter.string(kTuesdayMorning);
    const auto parsed = formatter.date(text);
    ASSERT_TRUE(parsed) << pattern;
    EXPECT_EQ(formatter.string(*parsed), text) << pattern;
  }
  EXPECT_EQ(parseDate("20240305", "yyyyMMdd", kShanghai), 1709568000.0);
  EXPECT_EQ(parseDate("09:30", "HH:mm", kShanghai), 1.5 * 3600);  // 1970-01-01 09:30 +08:00
  EXPECT_EQ(parseDate("09:30", "HH:mm", "UTC"), 9.5 * 3600);

  // A formatter used twice keeps no fields of the first parse.
  DateFormatter hours("HH:mm", "UTC");
  ASSERT_TRUE(hours.date("23:59"));
  EXPECT_EQ(hours.date("00:01"), 60.0);
}

TEST(DateParse, StrictAboutTheWholeText) {
  for (const char* bad : {"2024-02-30", "2024-13-01", "2024-03-05x", "x2024-03-05", "", "abc", "2024/03/05"}) {
    EXPECT_EQ(parseDate(bad, "yyyy-MM-dd", kShanghai), std::nullopt) << bad;
  }
  EXPECT_TRUE(parseDate("2024-02-29", "yyyy-MM-dd", kShanghai));
}

TEST(DateParse, RefusesNumbersLongerThanAnyDateFieldInsteadOfCrashing) {
  // A server's timestamp with a runaway fraction once brought the whole process down inside ICU.
  const std::string ones(35, '1');
  EXPECT_EQ(parseDate("2024-01-01 09:30:00." + ones, "yyyy-MM-dd HH:mm:ss.SSS", "UTC"), std::nullopt);
  EXPECT_EQ(parseDate(ones, "yyyyMMddHHmmssSSS", "UTC"), std::nullopt);
  EXPECT_EQ(parseDate("２０２４" + std::string(40, '1'), "yyyyMMdd", "UTC"), std::nullopt);  // wide digits too
  // The longest packed form still reads.
  EXPECT_EQ(parseDate("20240305093000250", "yyyyMMddHHmmssSSS", "UTC"), 1709631000.25);
}

TEST(DateFormat, UnknownZoneFailsInsteadOfUsingGmt) {
  DateFormatter formatter("yyyy", "Mars/Olympus_Mons");
  EXPECT_FALSE(formatter.isValid());
  EXPECT_EQ(formatter.string(0), "");
  EXPECT_EQ(formatter.date("2024"), std::nullopt);
  EXPECT_EQ(dateComponents(0, "Mars/Olympus_Mons"), std::nullopt);
  EXPECT_FALSE(isToday(0, "Mars/Olympus_Mons"));
  EXPECT_TRUE(DateFormatter("yyyy").isValid());  // the local zone always exists
}

TEST(DateCalendar, ComponentsBothWays) {
  const auto c = dateComponents(kTuesdayMorning, kShanghai);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (DateComponents{2024, 3, 5, 9, 7, 8, 123, 3}));
  EXPECT_EQ(dateFromComponents(*c, kShanghai), kTuesdayMorning);

  struct Carry {
    DateComponents in;
    const char* expected;  // "yyyy-MM-dd HH:mm" in Shanghai
  } carries[] = {
      {{2024, 13, 1, 0, 0, 0, 0, 0}, "2025-01-01 00:00"},
      {{2024, 3, 0, 0, 0, 0, 0, 0}, "2024-02-29 00:00"},
      {{2024, 2, 28, 24, 30, 0, 0, 0}, "2024-02-29 00:30"},
  };
  for (const auto& c : carries) {
    const auto date = dateFromComponents(c.in, kShanghai);
    ASSERT_TRUE(date);
    EXPECT_EQ(formatDate(*date, "yyyy-MM-dd HH:mm", kShanghai), c.expected);
  }
}

TEST(DateCalendar, StartOfDayIncludingAZoneThatSkipsMidnight) {
  EXPECT_EQ(startOfDay(kTuesdayMorning, kShanghai), 1709568000.0);
  // On 2018-11-04 Sao Paulo moved its clocks from 00:00 to 01:00: the day began at 01:00 -02:00.
  EXPECT_EQ(startOfDay(1541340000.0, "America/Sao_Paulo"), 1541300400.0);
}

TEST(DateCalendar, TodayAndYesterdayFollowTheClockAndTheZone) {
  // Now: 2024-03-05 00:30 in Shanghai, still 2024-03-04 16:30 in UTC.
  ScopedManualClock clock(1709569800.0);
  const TimeInterval midnight = 1709568000.0;  // 2024-03-05 00:00 Shanghai
  struct Case {
    TimeInterval date;
    const char* zone;
    bool today, yesterday;
  } cases[] = {
      {midnight, kShanghai, true, false},
      {midnight - 1, kShanghai, false, true},
      {midnight - 86400, kShanghai, false, true},
      {midnight - 86400 - 1, kShanghai, false, false},
      {midnight + 86400, kShanghai, false, false},
      {midnight - 6 * 3600, kShanghai, false, true},  // 2024-03-04 18:00 in Shanghai ...
      {midnight - 6 * 3600, "UTC", true, false},      // ... is 10:00 on the same day as now in UTC
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isToday(c.date, c.zone), c.today) << c.date << " " << c.zone;
    EXPECT_EQ(isYesterday(c.date, c.zone), c.yesterday) << c.date << " " << c.zone;
  }

  // Yesterday is the calendar day before, not 86400 s ago: across the spring-forward night in New
  // York, 2024-03-10 00:10 is yesterday at 2024-03-11 00:30 although it is 23 h 20 min earlier.
  clock.clock().setNow(1710131400.0);
  EXPECT_TRUE(isYesterday(1710047400.0, kNewYork));
  EXPECT_FALSE(isYesterday(1710131400.0 - 86400, kNewYork));  // 2024-03-09 23:30 EST
}

}  // namespace
}  // namespace tavi
