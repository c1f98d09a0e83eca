// The one status table and the three cells' direction rules.
#include "trade/zu_entrust_status_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// The codes are written out again because the table is private to its .cpp, so a changed or
// dropped word fails here. The second half pins that the lookup does not trim, fold case or
// convert: "a", " 8" and the number 8 give nothing, although "A" and "8" have words.
TEST(EntrustStatusTextTest, EveryCodeHasItsWordAndNothingElseHasOne) {
  const std::pair<const char*, const char*> codes[] = {
      {"0", "未报"},     {"1", "待报"},       {"2", "已报"},       {"3", "已报待撤"}, {"4", "部成待撤"},
      {"5", "部撤"},     {"6", "已撤"},       {"7", "部成"},       {"8", "已成"},     {"9", "废单"},
      {"A", "已报待改"}, {"B", "预埋单撤单"}, {"C", "正报"},       {"D", "撤废"},     {"E", "部成待改"},
      {"F", "预埋单废单"}, {"G", "单腿成交"}, {"H", "待审核"},     {"J", "复核未通过"}, {"M", "Wait"},
      {"U", "已确认待撤"}, {"V", "已确认"},   {"W", "待确认"},     {"X", "预成交"},   {"Y", "购回待确认"},
      {"Z", "已购回"}};
  for (const auto& [code, text] : codes) EXPECT_EQ(ZUEntrustStatusText::textForCode(code), text) << code;

  // Letters without a row, a lower-case letter, two characters, an empty text, and values that are
  // not texts (a server writing the status as a number included).
  for (const Json& none : {Json("I"), Json("K"), Json("T"), Json("a"), Json("m"), Json("10"), Json(""), Json(" 8"),
                           Json(nullptr), Json(8), Json::object()}) {
    // dump() keeps the quotes of a text, so a failure tells "8" from 8.
    EXPECT_EQ(ZUEntrustStatusText::textForCode(none), std::nullopt) << none.dump();
  }
}

// One table of rows runs through all three rules, which shows where they part: entrust_bs "0"
// reads as a sell on the cancel page but sets nothing for a deal.
TEST(EntrustStatusTextTest, EachCellReadsDirectionAndKindByItsOwnRules) {
  struct Case {
    const char* name;
    Json row;
    // Each case names the rule to call; a plain function pointer is enough because the rules are
    // free functions without state.
    ZUEntrustDirection (*rule)(const Json&);
    // nullopt expects the field to stay unset, which is not the same as an empty text.
    std::optional<std::string> tag, word;
  };
  const Case cases[] = {
      {"order list: a buy", Json{{"entrust_bs", "1"}}, orderListDirection, "买", "买入"},
      {"order list: buy as a number", Json{{"entrust_bs", 1}}, orderListDirection, "买", "买入"},
      {"order list: a cancel of a buy", Json{{"entrust_bs", "1"}, {"entrust_type", "2"}}, orderListDirection, "撤", "买入"},
      {"order list: a sell", Json{{"entrust_bs", "2"}, {"entrust_type", "0"}}, orderListDirection, "卖", "卖出"},
      {"order list: no direction sells", Json::object(), orderListDirection, "卖", "卖出"},
      {"cancel page: the text 1 buys", Json{{"entrust_bs", "1"}}, withdrawDirection, std::nullopt, "买入"},
      {"cancel page: 2", Json{{"entrust_bs", "2"}}, withdrawDirection, std::nullopt, "卖出"},
      {"cancel page: 0", Json{{"entrust_bs", "0"}}, withdrawDirection, std::nullopt, "卖出"},
      {"cancel page: missing", Json::object(), withdrawDirection, std::nullopt, "卖出"},
      {"deal: a buy", Json{{"entrust_bs", "1"}}, dealDirection, "买", "买入"},
      {"deal: a sell", Json{{"entrust_bs", 2}}, dealDirection, "卖", "卖出"},
      {"deal: 0 sets nothing", Json{{"entrust_bs", "0"}}, dealDirection, std::nullopt, std::nullopt},
      {"deal: a cancel", Json{{"entrust_bs", "2"}, {"real_type", "2"}}, dealDirection, "撤", "卖出"},
      {"deal: rejected whatever the direction", Json{{"entrust_bs", "0"}, {"real_status", "2"}}, dealDirection, "废",
       std::nullopt},
      {"deal: rejected wins over cancel", Json{{"entrust_bs", "1"}, {"real_type", 2}, {"real_status", "2"}},
       dealDirection, "废", "买入"},
  };
  for (const auto& c : cases) {
    // The cases share the two checks below, so only this trace tells which of them failed.
    SCOPED_TRACE(c.name);
    const ZUEntrustDirection d = c.rule(c.row);
    EXPECT_EQ(d.tag, c.tag);
    EXPECT_EQ(d.word, c.word);
  }
}

}  // namespace
