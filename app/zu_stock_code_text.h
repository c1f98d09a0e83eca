// The text of a stock field: a field where a stock code is typed and which, once a stock is chosen,
// shows its code, a blank and its name ("00700 腾讯控股"). The trade pages' order form and the
// ask-friends screen read their fields through it. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ZUStockCodeText {
 public:
  ZUStockCodeText() = delete;

  // The most characters a code has.
  static constexpr std::size_t kMaxLength = 6;

  // The code in a field's text: what comes before the first blank, at most six characters (UTF-16
  // units). "00700 腾讯控股" gives "00700", not the "00700 " that cutting at six leaves, which a
  // search would send and the next key could not follow; "6005701" gives "600570".
  [[nodiscard]] static std::string codeOf(std::string_view text);
};
