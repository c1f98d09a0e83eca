/*
 * Checks the text forms of the five records: which members they hold, how values are written as
 * texts, and that forms read back unchanged. The tests build records under a fixture with a fixed
 * clock and inspect what dictionaryValue returns. The last test feeds forms through
 * initWithAttributes and compares the forms again, which covers the four types that can be read
 * back.
 */
#include "usagelog/networks_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "usagelog/networks_utils.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;

// Reports each value that is not a text, without stopping, and returns the keys as a set, so the
// caller's comparison ignores their order.
std::set<std::string> keysOf(const Json& form) {
  std::set<std::string> keys;
  for (const auto& [key, value] : form.items()) {
    EXPECT_TRUE(value.is_string()) << key << " is not a text";
    keys.insert(key);
  }
  return keys;
}

class NetworksRecordsTest : public ::testing::Test {
 protected:
  ScopedTemporaryHome home;
  // The quarter second is exact in binary, so the millisecond text has no rounding to allow for:
  // 1'700'000'000.25 seconds gives "1700000000250".
  ScopedManualClock clock{1'700'000'000.25};
  const std::string session = "0D5F1B8E-2C4A-4B7E-9F10-3A6D8C2E1B47";
};

TEST_F(NetworksRecordsTest, EveryTypeWritesAllItsMembersAsTexts) {
  // A null value, which setOther treats as absent; hence the "{}" expected below.
  const Json none;
  struct Case {
    Json form;
    std::set<std::string> members;
  } cases[] = {
      {NetworksAppRuntimeInfo("K", "somewhere", "P", "0", none, session).dictionaryValue(),
       {"ipAddr", "netOpr", "sourceDomain", "location", "pageId", "mode", "sdkVersion", "time", "userId", "deviceId",
        "appKey", "type", "other", "sessionId"}},
      {NetworksAppClientInfo("K", "Apple Store", none, session).dictionaryValue(),
       {"channel", "version", "brand", "deviceType", "operSystem", "resolution", "time", "deviceId", "userId", "type",
        "appKey", "other", "sessionId"}},
      {NetworksUser("1001", "lin", 30, "m", none, session).dictionaryValue(),
       {"userName", "age", "gender", "userId", "appKey", "type", "time", "deviceId", "other", "sessionId"}},
      {NetworksPage("K", "LoginViewOpen", "0", none, session).dictionaryValue(),
       {"pageId", "mode", "time", "userId", "deviceId", "appKey", "type", "other", "sessionId"}},
      {NetworksEvent("K", "login", 200, none, session).dictionaryValue(),
       {"eventId", "duration", "time", "userId", "deviceId", "appKey", "type", "other", "sessionId"}},
  };
  for (const Case& c : cases) {
    // Equality of the sets catches an extra member as well as a missing one.
    EXPECT_EQ(keysOf(c.form), c.members) << c.form.dump();
    EXPECT_EQ(c.form["time"], "1700000000250");
    EXPECT_EQ(c.form["other"], "{}");
    EXPECT_EQ(c.form["sessionId"], session);
    EXPECT_TRUE(regexMatches("[0-9a-f]{40}", c.form["deviceId"].get<std::string>()));
  }
}

TEST_F(NetworksRecordsTest, RuntimeRecordFacts) {
  Json form = NetworksAppRuntimeInfo("K", "Shanghai", "", "1", Json(), session).dictionaryValue();
  EXPECT_EQ(form["type"], "RUNTIME");
  EXPECT_EQ(form["ipAddr"], "");
  EXPECT_EQ(form["sourceDomain"], "");
  EXPECT_EQ(form["location"], NetworksUtils::getLocale());  // never the location given
  EXPECT_EQ(form["netOpr"], "(null)(null)");
  EXPECT_EQ(form["sdkVersion"], "IOS-0.9.10");
  EXPECT_EQ(form["pageId"], "");
  EXPECT_EQ(form["mode"], "1");
  EXPECT_EQ(form["userId"], "");
  EXPECT_EQ(form["appKey"], "K");
}

TEST_F(NetworksRecordsTest, ClientRecordFacts) {
  Json form = NetworksAppClientInfo("K", "Apple Store", Json{{"a", "b"}}, session).dictionaryValue();
  EXPECT_EQ(form["type"], "CLIENT");
  EXPECT_EQ(form["channel"], "Apple Store");
  EXPECT_EQ(form["version"], "1.0.0(1)");
  EXPECT_EQ(form["brand"], "APPLE");
  // Compared with the helper's own result, so this checks that the field is taken from it, not
  // what the value is.
  EXPECT_EQ(form["deviceType"], NetworksUtils::getBrandInfo());
  EXPECT_EQ(form["operSystem"], NetworksUtils::getSystemInfo());
  EXPECT_EQ(form["resolution"], "375x667");
  // Parsed before comparing, so spacing in the text does not matter.
  EXPECT_EQ(parseJson(form["other"].get<std::string>()), (Json{{"a", "b"}}));
}

TEST_F(NetworksRecordsTest, NumbersAreDecimalTexts) {
  struct Case {
    Json form;
    const char* key;
    const char* text;
  } cases[] = {
      {NetworksUser("1", "n", -7, "f", Json(), session).dictionaryValue(), "age", "-7"},
      {NetworksUser("1", "n", 2147483647, "f", Json(), session).dictionaryValue(), "age", "2147483647"},
      {NetworksEvent("K", "e", 200, Json(), session).dictionaryValue(), "duration", "200"},
      {NetworksEvent("K", "e", 9'000'000'000'000LL, Json(), session).dictionaryValue(), "duration", "9000000000000"},
      {NetworksEvent("K", "e", -1, Json(), session).dictionaryValue(), "duration", "-1"},
  };
  // The largest int32_t and a duration beyond 32 bits show that neither number is narrowed on its
  // way to text.
  for (const Case& c : cases) EXPECT_EQ(c.form[c.key], c.text);
  Json user = NetworksUser("1001", "lin", 30, "m", Json(), session).dictionaryValue();
  EXPECT_EQ(user["type"], "USERINFO");
  EXPECT_EQ(user["userId"], "1001");
  // The constructor takes no app key, so the form has an empty one.
  EXPECT_EQ(user["appKey"], "");
}

TEST_F(NetworksRecordsTest, OtherIsTheDictionarysJsonText) {
  Json other{{"logintime", "2023/11/15 06:13:20 00"}, {"userid", "1001"}, {"terminal", "0"}};
  Json form = NetworksEvent("K", "login", 200, other, session).dictionaryValue();
  // ordered_json compares objects in member order, so this also needs the keys to keep theirs.
  EXPECT_EQ(parseJson(form["other"].get<std::string>()), other);
}

TEST_F(NetworksRecordsTest, TextFormsReadBack) {
  NetworksEvent event("K", "login", 200, Json{{"x", "y"}}, session);
  // Set by hand because the constructor leaves it empty, and an empty id would not show whether it
  // is read back.
  event.userId = "1001";
  NetworksEvent eventBack = NetworksEvent::initWithAttributes(event.dictionaryValue());
  // The record read back holds "other" as a string, so equal forms also show that it is not quoted
  // a second time.
  EXPECT_EQ(eventBack.dictionaryValue(), event.dictionaryValue());
  EXPECT_EQ(eventBack.duration, 200);

  NetworksAppRuntimeInfo runtime("K", "", "P", "0", Json(), session);
  Json altered = runtime.dictionaryValue();
  // The form is changed but the result is compared with the unchanged record, which holds only if
  // the version in the form is ignored.
  altered["sdkVersion"] = "other";
  EXPECT_EQ(NetworksAppRuntimeInfo::initWithAttributes(altered).dictionaryValue(), runtime.dictionaryValue());

  NetworksAppClientInfo client("K", "Apple Store", Json(), session);
  EXPECT_EQ(NetworksAppClientInfo::initWithAttributes(client.dictionaryValue()).dictionaryValue(),
            client.dictionaryValue());
  NetworksPage page("K", "LoginViewClose", "1", Json(), session);
  EXPECT_EQ(NetworksPage::initWithAttributes(page.dictionaryValue()).dictionaryValue(), page.dictionaryValue());
}

}  // namespace
}  // namespace tavi
