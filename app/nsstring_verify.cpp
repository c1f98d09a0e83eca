/*
 * Answers yes-or-no questions about typed text and strips characters that are not allowed in it.
 * The format checks each hand one pattern to the regex engine, while emoji detection walks the
 * composed characters and classifies each by its UTF-16 units.
 */
#include "app/nsstring_verify.h"

#include <string>

#include "platform/foundation/text.h"

namespace {

// The mobile pattern once had "[3|4|5|7|8]", which let a "|" through, and "\d", which in ICU takes
// any script's digits; both are plain classes of ASCII digits here.
constexpr std::string_view kMobilePattern = "^1[34578][0-9]{9}$";
constexpr std::string_view kPasswordPattern = "^[a-zA-Z0-9]{6,16}$";
constexpr std::string_view kStockCodePattern = "^[a-zA-Z0-9]{0,6}$";
constexpr std::string_view kNotAllowedInText =
    "[^\\u0020-\\u007E\\u00A0-\\u00BE\\u2E80-\\uA4CF\\uF900-\\uFAFF\\uFE30-\\uFE4F\\uFF00-\\uFFEF"
    "\\u0080-\\u009F\\u2000-\\u201f\\r\\n]";

bool isEmojiSequence(std::string_view character) {
  std::u16string units = tavi::toUtf16(character);
  if (units.empty()) return false;
  char16_t u = units[0];
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (units.size() < 2) return false;
    // Joins the surrogate pair into one code point: D83D DE00 gives 0xF400 + 0x200 + 0x10000 =
    // 0x1F600, which is inside the range below.
    char32_t cp = ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(units[1]) - 0xDC00) + 0x10000;
    return cp >= 0x1D000 && cp <= 0x1F77F;
  }
  // U+20E3 is the combining enclosing keycap, so "1" followed directly by it counts.
  if (units.size() > 1) return units[1] == 0x20E3;
  if (u >= 0x2100 && u <= 0x27FF) return true;
  if (u >= 0x2B05 && u <= 0x2B07) return true;
  if (u >= 0x2934 && u <= 0x2935) return true;
  if (u >= 0x3297 && u <= 0x3299) return true;
  switch (u) {
    case 0x00A9:
    case 0x00AE:
    case 0x303D:
    case 0x3030:
    case 0x2B55:
    case 0x2B1C:
    case 0x2B1B:
    case 0x2B50:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool NSStringVerify::verifyEmptyString(std::optional<std::string_view> text) {
  if (!text) return false;
  return !tavi::trim(*text, tavi::TrimSet::Whitespace).empty();
}

bool NSStringVerify::verfiyPhoneNumber(std::optional<std::string_view> text) {
  // The blank test must come first: it is false for nullopt, and && then skips the dereference.
  return verifyEmptyString(text) && checkTelNumber(*text);
}

bool NSStringVerify::checkTelNumber(std::string_view text) { return tavi::regexMatches(kMobilePattern, text); }

bool NSStringVerify::verifyPasswordString(std::string_view text) { return tavi::regexMatches(kPasswordPattern, text); }

bool NSStringVerify::checkStockCode(std::string_view text) { return tavi::regexMatches(kStockCodePattern, text); }

bool NSStringVerify::stringContainsEmoji(std::string_view text) {
  bool found = false;
  tavi::forEachComposedCharacter(text, [&](std::string_view character, tavi::Utf16Range) {
    // Each call overwrites found, so the walk has to end at the first hit; the callback returns
    // false to ask for that.
    found = isEmojiSequence(character);
    return !found;
  });
  return found;
}

std::string NSStringVerify::disable_emoji(std::string_view text) {
  return tavi::regexReplace(text, kNotAllowedInText, "", tavi::kRegexCaseInsensitive);
}
