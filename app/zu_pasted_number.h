// A number as a person pasted it from a message or a page: full-width digits, blanks and line breaks
// around it, its digits written in groups. The trade pages' number fields (the order form's code,
// price and amount, the trade login's account) read what came through it, so each takes such a
// number alike. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

class ZUPastedNumber {
 public:
  ZUPastedNumber() = delete;

  enum class Grouping {
    Blanks,     // a code or an account number, as people write long ones: "3100 0123"
    Thousands,  // a price or an amount, with thousands commas: "1,000.50"
  };

  // `text` with full-width digits, point and comma as their ASCII forms, every kind of blank (a tab,
  // the ideographic and the no-break space) as a space, and without the blanks and line breaks around
  // it; with Blanks, also without the blanks between two digits; with Thousands, without the commas of
  // a number grouped in thousands. Anything else stays, for the field to judge: "600036 招商银行"
  // keeps its name, "100股" its unit, "1 000" (an amount) its blank.
  [[nodiscard]] static std::string plain(std::string_view text, Grouping grouping);
};
