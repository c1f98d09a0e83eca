/*
 * Normalizes characters first, so the grouping patterns need to handle only ASCII digits, points,
 * commas and spaces.
 */
#include "app/zu_pasted_number.h"

#include "platform/foundation/text.h"

std::string ZUPastedNumber::plain(std::string_view text, Grouping grouping) {
  std::u16string units = tavi::toUtf16(text);
  for (char16_t& u : units) {
    if (u >= u'０' && u <= u'９') {
      u = static_cast<char16_t>(u'0' + (u - u'０'));
    } else if (u == u'．') {
      u = u'.';
    } else if (u == u'，') {
      u = u',';
    }
  }
  std::string plain = tavi::trim(tavi::regexReplace(tavi::fromUtf16(units), "\\h", " "));
  // The lookarounds leave the digits out of the match, so one digit can border two gaps: "1 2 3"
  // becomes "123".
  if (grouping == Grouping::Blanks) return tavi::regexReplace(plain, "(?<=[0-9]) +(?=[0-9])", "");
  if (plain.find(',') != std::string::npos && tavi::regexMatches("[0-9]{1,3}(,[0-9]{3})+(\\.[0-9]*)?", plain)) {
    plain = tavi::replace(plain, ",", "");
  }
  return plain;
}
