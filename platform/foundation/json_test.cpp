/*
 * Pins down how the JSON readers convert values and how parsing and printing behave at their
 * limits. The reader tests run tables of keys against one parsed record, and each failure prints
 * its key, so a broken row can be found without a debugger. The remaining tests cover references
 * to containers, rejected texts, the nesting limit and the exact output bytes.
 */
#include "platform/foundation/json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;

TEST(JsonTest, ReadersCoerceLikeThePhone) {
  // Holds one member for each kind of value the readers tell apart. The key "missing" in the table
  // below is deliberately absent here.
  Json answer = Json::parse(R"({
    "zeros": "007", "prefix": "12abc", "letters": "abc", "spaced": " -3.5x", "yes": "YES", "no": "NO",
    "int": 42, "negative": -7, "real": 2.5, "bigReal": 1e300, "nearlyTwo": 1.9999, "huge": 18446744073709551615,
    "true": true, "false": false, "null": null, "list": [1], "object": {"a": 1}
  })");
  // Each row gives the result of every reader for one key, and the columns may disagree: "YES" has
  // no numeric prefix and reads as 0, yet is true as a boolean.
  struct Case {
    const char* key;
    int64_t integer;
    double real;
    bool boolean;
    std::string text;
  } cases[] = {
      {"zeros", 7, 7.0, true, "007"},
      {"prefix", 12, 12.0, true, "12abc"},
      {"letters", 0, 0.0, false, "abc"},
      {"spaced", -3, -3.5, true, " -3.5x"},
      {"yes", 0, 0.0, true, "YES"},
      {"no", 0, 0.0, false, "NO"},
      {"int", 42, 42.0, true, "42"},
      {"negative", -7, -7.0, true, "-7"},
      {"real", 2, 2.5, true, "2.5"},
      {"bigReal", INT64_MAX, 1e300, true, "1e+300"},
      {"nearlyTwo", 1, 1.9999, true, "1.9999"},
      {"huge", INT64_MAX, 18446744073709551615.0, true, "18446744073709551615"},
      {"true", 1, 1.0, true, "1"},
      {"false", 0, 0.0, false, "0"},
      {"null", 0, 0.0, false, ""},
      {"list", 0, 0.0, false, ""},
      {"object", 0, 0.0, false, ""},
      {"missing", 0, 0.0, false, ""},
  };
  for (const auto& c : cases) {
    // "huge" and "bigReal" both end at INT64_MAX but by different routes: the first is stored as
    // an unsigned integer, the second as a real. "nearlyTwo" gives 1 because reals are cut, not
    // rounded.
    EXPECT_EQ(integerValue(answer, c.key), c.integer) << c.key;
    EXPECT_EQ(longLongValue(answer, c.key), c.integer) << c.key;
    // Exact comparison works here because each expected literal and the parsed number round to the
    // same double.
    EXPECT_EQ(doubleValue(answer, c.key), c.real) << c.key;
    EXPECT_EQ(boolValue(answer, c.key), c.boolean) << c.key;
    EXPECT_EQ(stringValue(answer, c.key), c.text) << c.key;
  }
}

// Screens show ids, counts and names through stringValue whether the server wrote them as texts
// or numbers: the number's text must be the one a person expects, and nothing that is not a
// scalar may leak its JSON into a label.
TEST(JsonTest, FieldTextIsWhatAScreenShows) {
  const Json record = Json::parse(R"({
    "user_id": 2017000001, "text_id": "2017000001", "count": 0, "whole": 100.0, "tenth": 0.1,
    "price": 12.30, "loss": -0.5, "tiny": 1e-7, "name": "塔维", "empty": "", "flag": true,
    "none": null, "list": ["a"], "info": {"nick_name": "x"}
  })");
  // "price" expects "12.3" for 12.30, since a parsed number does not remember its trailing zero.
  // "tiny" expects the exponent with two digits, 1e-07.
  struct Case {
    const char* key;
    const char* text;
  } cases[] = {
      {"user_id", "2017000001"}, {"text_id", "2017000001"}, {"count", "0"},  {"whole", "100"},
      {"tenth", "0.1"},          {"price", "12.3"},         {"loss", "-0.5"}, {"tiny", "1e-07"},
      {"name", "塔维"},          {"empty", ""},             {"flag", "1"},    {"none", ""},
      {"list", ""},              {"info", ""},              {"missing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stringValue(record, c.key), c.text) << c.key;
  // A record that is not an object has no fields.
  for (const Json& notRecord : {Json::array({record}), Json("user_id"), Json(nullptr)}) {
    // The array contains a record with this key and the string equals the key, yet neither may
    // match: the lookup does not descend into elements.
    EXPECT_EQ(stringValue(notRecord, "user_id"), "") << notRecord.dump();
  }
}

TEST(JsonTest, ContainersAreReturnedOrReplacedByEmptyOnes) {
  Json answer = Json::parse(R"({"data_list":[{"b":1,"a":2}],"info":{"x":"y"},"text":"[1]"})");
  // Comparing addresses proves that the array inside `answer` is returned and not a copy.
  EXPECT_EQ(&arrayValue(answer, "data_list"), &answer["data_list"]);
  // Sorted keys would put "a" first.
  EXPECT_EQ(dictValue(arrayValue(answer, "data_list")[0]).begin().key(), "b");  // arrival order kept
  EXPECT_EQ(stringValue(dictValue(answer, "info"), "x"), "y");
  // "text" holds the string "[1]", which must not be parsed into an array; "info" is a container
  // of the wrong kind.
  for (const char* key : {"text", "missing", "info"}) EXPECT_TRUE(arrayValue(answer, key).is_array()) << key;
  for (const char* key : {"text", "missing", "data_list"}) EXPECT_TRUE(dictValue(answer, key).empty()) << key;
  // A value that is not an object has no keys.
  EXPECT_EQ(integerValue(Json::array({1, 2}), "0"), 0);
  EXPECT_EQ(jsonFind(Json("text"), "a"), nullptr);
  // The pointer leads into a temporary, which lives until the end of the full expression, so it
  // must not be stored.
  EXPECT_TRUE(jsonFind(Json::parse(R"({"a":null})"), "a")->is_null());
}

TEST(JsonTest, ParseReportsFailureAsAValue) {
  // Leading and trailing white space is part of the case.
  auto good = parseJson("  {\"error_no\":0,\"error_info\":\"成功\"} \n");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(stringValue(*good, "error_info"), "成功");
  EXPECT_TRUE(parseJson("42").has_value());

  // Among the cases are a string with a cut UTF-8 sequence and the unfinished literal "nul".
  // `error` is new in each round, so a message from an earlier case cannot hide a missing one.
  for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "{} trailing", "{'a':1}", "\"\xC3\"", "nul"}) {
    std::string error;
    EXPECT_FALSE(parseJson(bad, &error).has_value()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }

  // The brackets balance, so the text is valid JSON and the depth limit is the one reason to
  // refuse it.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string error;
  EXPECT_FALSE(parseJson(deep, &error).has_value());
  // Looks for the word from the limit's own message, to tell this refusal from a syntax error.
  EXPECT_NE(error.find("deeper"), std::string::npos) << error;
  // Stays just under the limit of 512, so ordinary deep nesting is still accepted.
  std::string fine = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(parseJson(fine).has_value());
}

TEST(JsonTest, WritesCompactAndPrettyForms) {
  Json value = Json::parse(R"({"b":[true,null],"a":"塔维/x","n":2.5})");
  // The output equals the input byte for byte, which shows that key order is kept and that neither
  // the slash nor the Chinese text is escaped.
  EXPECT_EQ(jsonString(value), R"({"b":[true,null],"a":"塔维/x","n":2.5})");
  EXPECT_EQ(prettyJsonString(Json::parse(R"({"a":[1]})")), "{\n  \"a\": [\n    1\n  ]\n}");
  // Broken UTF-8 from elsewhere must not make a request impossible to build.
  EXPECT_EQ(jsonString(Json("bad \xC3 byte")), "\"bad \xEF\xBF\xBD byte\"");
}

}  // namespace
}  // namespace tavi
