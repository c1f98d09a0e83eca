/*
 * Checks which push payloads yield extra data and which opened pushes and custom events reach the
 * usage reporter. The first test feeds payloads to the static parsers and compares the optional
 * JSON they return. The second drives the shared client and reads back what the shared reporter
 * collected, so it has to clear that reporter first.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/client/zc_im_client.h"
#include "platform/services/usage_statistics.h"

using json = nlohmann::ordered_json;

TEST(ZCPushTest, ExtrasOnlyFromTheServicesOwnPushes) {
  // Extras are expected only when zc is an object, its cType is PH or SYS and ext is an object. An
  // empty ext still counts and gives {} instead of no value.
  struct Case {
    const char* payload;
    std::optional<json> extra;
  } cases[] = {
      {R"({"zc":{"cType":"PH","id":"p1","ext":{"a":1}}})", json::parse(R"({"a":1})")},
      {R"({"zc":{"cType":"SYS","ext":{}}})", json::object()},
      {R"({"zc":{"cType":"GRP","ext":{"a":1}}})", std::nullopt},
      {R"({"zc":{"cType":"PH","ext":"text"}})", std::nullopt},
      {R"({"zc":"PH"})", std::nullopt},
      {R"({"zc":{"ext":{"a":1}}})", std::nullopt},
      {R"({"aps":{}})", std::nullopt},
  };
  for (const auto& c : cases) {
    json payload = json::parse(c.payload);
    EXPECT_EQ(ZCIMClient::getPushExtraFromRemoteNotification(&payload), c.extra) << c.payload;
  }
  EXPECT_FALSE(ZCIMClient::getPushExtraFromRemoteNotification(nullptr));
  EXPECT_FALSE(ZCIMClient::getPushExtraFromLaunchOptions(json::parse(R"({"other":1})")));
  EXPECT_EQ(ZCIMClient::getPushExtraFromLaunchOptions(json::parse(
                R"({"UIApplicationLaunchOptionsRemoteNotificationKey":{"zc":{"cType":"PH","ext":{"b":2}}}})")),
            json::parse(R"({"b":2})"));
}

TEST(ZCPushTest, OpenedPushesAndEventsReachTheReporter) {
  auto& reporter = tavi::UsageStatisticsReporter::sharedReporter();
  reporter.clear();
  auto& client = ZCIMClient::sharedZCIMClient();
  client.recordLaunchOptionsEvent(json::parse(R"({
    "UIApplicationLaunchOptionsRemoteNotificationKey": {"zc": {"cType": "SYS", "id": "remote-1"}},
    "UIApplicationLaunchOptionsLocalNotificationKey": {"userInfo": {"zc": {"cType": "PH", "id": "local-1"}}}
  })"));
  client.recordLocalNotificationEvent(json::parse(R"({"alertBody":"x"})"));
  client.recordRemoteNotificationEvent(json::parse(R"({"zc":{"cType":"GRP","id":"g"}})"));
  client.recordEvent("open", 2);
  client.recordEvent("pay", json::parse(R"({"k":"v"})"), 1, 9.5);
  client.recordLocation(31.2, 121.5);
  auto records = reporter.records();
  // The launch options give two records, the local push ahead of the remote one. The alert without
  // zc and the GRP push give none; two events and one location make five.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].kind, "pushOpened");
  EXPECT_EQ(records[0].key, "local-1");
  EXPECT_EQ(records[1].key, "remote-1");
  EXPECT_EQ(records[2].key, "open");
  EXPECT_EQ(records[2].count, 2);
  // An event recorded without a sum leaves it unset, not zero.
  EXPECT_FALSE(records[2].sum);
  EXPECT_EQ(records[3].json, R"({"k":"v"})");
  EXPECT_EQ(records[3].sum, 9.5);
  EXPECT_EQ(records[4].kind, "location");
  EXPECT_DOUBLE_EQ(records[4].longitude, 121.5);
}
