/*
 * Checks the text encoders and device facts of the kit and the texts of its usage events by
 * calling the functions directly and comparing exact results. State that would vary between
 * machines or runs, such as the home folder, the clock and the network status, is replaced for the
 * length of a block by scoped objects. The main screen has no such object here, so its test puts
 * the bounds back itself.
 */
#include "usagelog/networks_utils.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/net/reachability.h"
#include "platform/ui/window.h"
#include "usagelog/usage_events.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;

TEST(NetworksUtilsTest, PercentEncodingKeepsItsSetAndEscapesTheRest) {
  struct Case {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"a=1&b=2", "a=1&b=2"},
      {"100% up+down", "100%%20up+down"},
      {"!$&'()*+,-./:;=?@_~%#[]", "!$&'()*+,-./:;=?@_~%#[]"},
      {"塔 维", "%E5%A1%94%20%E7%BB%B4"},
      {"{\"k\":\"v\"}\n", "%7B%22k%22:%22v%22%7D%0A"},
      {"<a|b>^`\\", "%3Ca%7Cb%3E%5E%60%5C"},
  };
  // In the second row the percent sign stays and the space turns into %20, which gives
  // "100%%20up+down"; text that is already percent-encoded therefore passes through unchanged.
  for (const Case& c : cases) EXPECT_EQ(NetworksUtils::URLEncodedString(c.text), c.encoded) << c.text;
}

// Values get form encoding, which is stricter than URLEncodedString: "x&y=z%+ 1" becomes
// "x%26y%3Dz%25%2B+1", where the space is "+" and a real plus is %2B.
TEST(NetworksUtilsTest, FormBodyEncodesEveryValueAndEndsWithAnAmpersand) {
  EXPECT_EQ(NetworksUtils::parseParams(Json{{"a", "1"}}), "a=1&");
  EXPECT_EQ(NetworksUtils::parseParams(Json()), "");
  // What would split a body or change its meaning is escaped inside a value.
  EXPECT_EQ(NetworksUtils::parseParams(Json{{"k", "x&y=z%+ 1"}, {"b", "塔"}}), "k=x%26y%3Dz%25%2B+1&b=%E5%A1%94&");
}

TEST(NetworksUtilsTest, DictionaryTextIsJsonOrEmptyBraces) {
  EXPECT_EQ(NetworksUtils::dicTransToStr(Json()), "{}");
  EXPECT_EQ(parseJson(NetworksUtils::dicTransToStr(Json{{"a", "1"}, {"n", 2}})), (Json{{"a", "1"}, {"n", 2}}));
  EXPECT_EQ(NetworksUtils::arrayTransToStr(Json()), "");
  EXPECT_EQ(parseJson(NetworksUtils::arrayTransToStr(Json::array({1, "x"}))), Json::array({1, "x"}));

  // Captures from here on, so the two lines counted below belong to the two rejected values, a NaN
  // member and an array in place of a dictionary.
  ScopedLogCapture log;
  EXPECT_EQ(NetworksUtils::dicTransToStr(Json{{"bad", std::nan("")}}), "{}");
  EXPECT_EQ(NetworksUtils::dicTransToStr(Json::array({1})), "{}");
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(log.contains("error message："));
}

TEST(NetworksUtilsTest, DeviceFacts) {
  EXPECT_EQ(NetworksUtils::getNetOpr(), "(null)(null)");
  EXPECT_EQ(NetworksUtils::getAppVersion(), "1.0.0(1)");
  EXPECT_EQ(NetworksUtils::getBundleIdentifier(), "com.tavi.client");
  EXPECT_EQ(NetworksUtils::getSystemInfo(), NetworksUtils::getSystemName() + ":" + NetworksUtils::getSystemVersion());
  EXPECT_FALSE(NetworksUtils::getBrandInfo().empty());
  EXPECT_TRUE(regexMatches("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}", NetworksUtils::getUUID()));
  EXPECT_NE(NetworksUtils::getUUID(), NetworksUtils::getUUID());
}

TEST(NetworksUtilsTest, ResolutionRoundsBothSidesUp) {
  UIScreen& screen = UIScreen::mainScreen();
  // The main screen is shared by the whole process, so its bounds are kept here and set back at
  // the end for the tests that follow.
  const CGRect saved = screen.bounds();
  EXPECT_EQ(NetworksUtils::getResolution(), "375x667");
  screen.setBounds({{0, 0}, {320.5, 568.1}});
  EXPECT_EQ(NetworksUtils::getResolution(), "321x569");
  screen.setBounds(saved);
}

TEST(NetworksUtilsTest, DeviceIdIsFortyHexDigitsKeptPerHome) {
  // Outlives the first home's block, so the identifier made there can be compared with the one
  // made in the second home.
  std::string first;
  {
    ScopedTemporaryHome home;
    first = NetworksUtils::getDeviceUDID();
    EXPECT_TRUE(regexMatches("[0-9a-f]{40}", first)) << first;
    EXPECT_EQ(NetworksUtils::getDeviceUDID(), first);
  }
  ScopedTemporaryHome other;
  EXPECT_NE(NetworksUtils::getDeviceUDID(), first);
}

TEST(NetworksUtilsTest, TimeIsWholeMillisecondsRounded) {
  // Seconds go in and milliseconds come out: a fraction of .0006 s is 0.6 ms and rounds up to 1,
  // while .0004 s is 0.4 ms and rounds down to 0.
  struct Case {
    double now;
    const char* text;
  } cases[] = {
      {1'700'000'000.0, "1700000000000"},
      {1'700'000'000.0006, "1700000000001"},
      {1'700'000'000.0004, "1700000000000"},
  };
  for (const Case& c : cases) {
    ScopedManualClock clock(c.now);
    EXPECT_EQ(NetworksUtils::getCurrentTime(), c.text);
  }
}

// IsEnable3G is true on Wi-Fi as well as on the cellular network, so it tells that some network is
// reachable, while IsEnableWIFI tells the two apart.
TEST(NetworksUtilsTest, WifiFollowsReachability) {
  {
    ScopedNetworkStatus status(NetworkStatus::ReachableViaWiFi);
    EXPECT_TRUE(NetworksUtils::IsEnableWIFI());
    EXPECT_TRUE(NetworksUtils::IsEnable3G());
  }
  {
    ScopedNetworkStatus status(NetworkStatus::ReachableViaWWAN);
    EXPECT_FALSE(NetworksUtils::IsEnableWIFI());
    EXPECT_TRUE(NetworksUtils::IsEnable3G());
  }
  ScopedNetworkStatus status(NetworkStatus::NotReachable);
  EXPECT_FALSE(NetworksUtils::IsEnable3G());
}

// The event time pattern is the week-based year and the 12-hour clock without a marker, on purpose.
TEST(UsageEventsTest, TimeTextKeepsTheServicesPattern) {
  // 2024-12-30 is in the first week of 2025; 15:04:05.678 on the 12-hour clock is 03.
  const double date = *dateFromComponents({2024, 12, 30, 15, 4, 5, 678}, "");
  // The last two digits are the first two of the milliseconds: 678 gives 67, cut and not rounded
  // to 68.
  EXPECT_EQ(usageEventTimeText(date), "2025/12/30 03:04:05 67");
}

// Ordered objects compare member by member in sequence, so a wrong order of keys fails too. An
// empty user id leaves out both the user and the terminal member.
TEST(UsageEventsTest, OtherHoldsTheEventsTimeKeyThenUserAndTerminal) {
  struct Case {
    const char* event;
    const char* timeKey;
  } cases[] = {
      {kUsageEventLogin, "logintime"},     {kUsageEventRegistration, "registrationtime"},
      {kUsageEventSubscriber, "subscribedtime"}, {kUsageEventReading, "readtime"},
      {kUsageEventAsking, "trackingtime"}, {kUsageEventAsked, "trackedtime"},
  };
  const double date = 1'700'000'000.0;
  for (const Case& c : cases) {
    Json other = usageEventOther(c.event, "1001", date);
    EXPECT_EQ(other, (Json{{c.timeKey, usageEventTimeText(date)}, {"userid", "1001"}, {"terminal", "0"}})) << c.event;
    EXPECT_EQ(usageEventOther(c.event, "", date), (Json{{c.timeKey, usageEventTimeText(date)}})) << c.event;
  }
}

}  // namespace
}  // namespace tavi
