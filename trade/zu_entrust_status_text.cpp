/*
 * Turns the codes in order and deal rows into the words and tags that the list cells show.
 * textForCode scans one constant table. The three direction functions each fill a fresh
 * ZUEntrustDirection from the row's JSON fields and leave unset what their rule does not decide.
 */
#include "trade/zu_entrust_status_text.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "platform/foundation/json.h"

namespace {

constexpr std::pair<std::string_view, std::string_view> kStatusTexts[] = {
    {"0", "未报"},     {"1", "待报"},       {"2", "已报"},       {"3", "已报待撤"}, {"4", "部成待撤"},
    {"5", "部撤"},     {"6", "已撤"},       {"7", "部成"},       {"8", "已成"},     {"9", "废单"},
    {"A", "已报待改"}, {"B", "预埋单撤单"}, {"C", "正报"},       {"D", "撤废"},     {"E", "部成待改"},
    {"F", "预埋单废单"}, {"G", "单腿成交"}, {"H", "待审核"},     {"J", "复核未通过"}, {"M", "Wait"},
    {"U", "已确认待撤"}, {"V", "已确认"},   {"W", "待确认"},     {"X", "预成交"},   {"Y", "购回待确认"},
    {"Z", "已购回"},
};

// Strict text match: a missing field gives false, and so does the number 1 where the text "1" is
// wanted. tavi::integerValue, used by the other two rules, reads both forms as 1.
bool isText(const nlohmann::ordered_json& row, const char* key, const char* text) {
  const auto* value = tavi::jsonFind(row, key);
  return value && value->is_string() && value->get<std::string>() == text;
}

}  // namespace

std::optional<std::string> ZUEntrustStatusText::textForCode(const nlohmann::ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  // get_ref throws on a value of another type, so the text check has to come first.
  const auto& code = value.get_ref<const std::string&>();
  for (const auto& [key, text] : kStatusTexts) {
    if (code == key) return std::string(text);
  }
  return std::nullopt;
}

ZUEntrustDirection orderListDirection(const nlohmann::ordered_json& row) {
  ZUEntrustDirection d;
  const bool buy = tavi::integerValue(row, "entrust_bs") == 1;
  d.tag = buy ? "买" : "卖";
  d.word = buy ? "买入" : "卖出";
  if (tavi::integerValue(row, "entrust_type") == 2) d.tag = "撤";
  return d;
}

ZUEntrustDirection withdrawDirection(const nlohmann::ordered_json& row) {
  ZUEntrustDirection d;
  d.word = isText(row, "entrust_bs", "1") ? "买入" : "卖出";
  return d;
}

ZUEntrustDirection dealDirection(const nlohmann::ordered_json& row) {
  ZUEntrustDirection d;
  const int64_t bs = tavi::integerValue(row, "entrust_bs");
  if (bs == 1) {
    d.tag = "买";
    d.word = "买入";
  } else if (bs == 2) {
    d.tag = "卖";
    d.word = "卖出";
  }
  if (tavi::integerValue(row, "real_type") == 2) d.tag = "撤";
  // The order decides the tag: with real_type 2 and real_status 2, "撤" is written first and "废"
  // replaces it.
  if (tavi::integerValue(row, "real_status") == 2) d.tag = "废";
  return d;
}
