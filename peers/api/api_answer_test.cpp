// The request readers every function family of the API peer uses: a field arrives as a JSON value or
// as its text, and what does not read falls back instead of turning into a wrong id or amount.
#include "peers/api/api_answer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;
using namespace tavi::api_answer;

TEST(ApiAnswerTest, SuccessesAndRefusalsKeepTheirFieldOrder) {
  EXPECT_EQ(ok().dump(), R"({"error_no":0,"error_info":""})");
  EXPECT_EQ(ok(Json{{"z", 1}, {"a", "x"}}, "成功").dump(), R"({"error_no":0,"error_info":"成功","z":1,"a":"x"})");
  EXPECT_EQ(fail(1006, "请先登录").dump(), R"({"error_no":1006,"error_info":"请先登录"})");
}

TEST(ApiAnswerTest, FieldsReadAsValuesOrTheirText) {
  const Json body = Json::parse(R"({"id": 12, "idText": "12", "fraction": 2.9, "huge": 1e300, "sign": "-3",
                                   "partly": "12abc", "empty": "", "none": null, "price": "10.5",
                                   "flag": true, "name": "张三"})");
  struct Case {
    const char* key;
    std::string text;
    int64_t integer;  // fallback 7
    std::optional<double> number;
  };
  const Case cases[] = {
      {"id", "12", 12, 12.0},
      {"idText", "12", 12, 12.0},
      {"fraction", "2.9", 2, 2.9},
      {"huge", "1e+300", 7, 1e300},
      {"sign", "-3", -3, -3.0},
      {"partly", "12abc", 7, std::nullopt},
      {"empty", "", 7, std::nullopt},
      {"none", "", 7, std::nullopt},
      {"price", "10.5", 7, 10.5},
      {"flag", "true", 7, std::nullopt},
      {"name", "张三", 7, std::nullopt},
      {"absent", "", 7, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(textIn(body, c.key), c.text);
    EXPECT_EQ(integerIn(body, c.key, 7), c.integer);
    EXPECT_EQ(numberIn(body, c.key), c.number);
  }
}

}  // namespace
