// ZUEntrustStatusText: the one table of the trade server's entrust_status codes and their words,
// and the direction rules of the three list cells (the order lists, the cancel page, the deals).
// Stateless; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

class ZUEntrustStatusText {
 public:
  ZUEntrustStatusText() = delete;
  // The word of a code, compared whole and case-sensitively ("M" is "Wait"); nothing for any other
  // value, a value that is not a text included.
  static std::optional<std::string> textForCode(const nlohmann::ordered_json& value);
};

// What a row's direction and kind fields make of its tag ("买", "卖", "撤", "废") and its word
// ("买入", "卖出"); nothing where the cell's rules leave the label alone.
struct ZUEntrustDirection {
  std::optional<std::string> tag;
  std::optional<std::string> word;
};

// The order lists: entrust_bs read as an integer, 1 buys, anything else sells; entrust_type 2
// marks a cancel order with the tag "撤" (the word stays).
ZUEntrustDirection orderListDirection(const nlohmann::ordered_json& row);
// The cancel page: entrust_bs compared as the text "1" buys, anything else sells; a word only.
ZUEntrustDirection withdrawDirection(const nlohmann::ordered_json& row);
// The deals: entrust_bs 1 buys, 2 sells, anything else sets nothing; then real_type 2 tags "撤"
// and last real_status 2 tags "废".
ZUEntrustDirection dealDirection(const nlohmann::ordered_json& row);
