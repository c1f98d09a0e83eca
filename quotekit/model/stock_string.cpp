/*
 * Turns numbers, times, code types and user text into the forms that screens and services expect.
 * The functions keep no state and can be called in any order; the relative time text also depends
 * on the current clock. Number texts go through printfText(), while code types are compared by
 * prefix or as a whole, mostly ignoring case. prodCodeFromStock() builds on the suffix conversion,
 * whose prefixes are case-sensitive.
 */
#include "quotekit/model/stock_string.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/date.h"
#include "platform/foundation/text.h"
#include "quotekit/model/ascii_text.h"
#include "quotekit/model/stock.h"

namespace {

// The unit is always passed; a pattern without "%s" simply ignores the extra argument. Output
// beyond 127 bytes is cut off.
std::string printfText(const char* pattern, double value, const char* unit = "") {
  char out[128];
  std::snprintf(out, sizeof out, pattern, value, unit);
  return out;
}

bool isEmojiStart(std::u16string_view units) {
  if (units.empty()) return false;
  const char16_t first = units[0];
  if (first >= 0xD800 && first <= 0xDBFF) {
    // A lone high surrogate has no second unit to read, so it is not treated as an emoji.
    if (units.size() < 2) return false;
    // Joins a surrogate pair into its code point: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600
    // in hexadecimal, which lies in the range below.
    const char32_t codePoint = 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (units[1] - 0xDC00);
    return codePoint >= 0x1D000 && codePoint <= 0x1F77F;
  }
  // This range also holds signs such as ℃ (U+2103) and → (U+2192), so filterEmoji() drops those
  // too.
  return first >= 0x2100 && first <= 0x26FF;
}

}  // namespace

std::string NSStringStock::md5(std::string_view text) {
  return tavi::md5HexUpper(text.substr(0, text.find('\0')));
}

std::string NSStringStock::filterEmoji(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  tavi::forEachComposedCharacter(text, [&](std::string_view character, tavi::Utf16Range) {
    // A UTF-8 code point takes at most four bytes, so this slice holds the whole first one. What
    // follows it in the slice does not matter, as only the first code point is judged.
    if (!isEmojiStart(tavi::toUtf16(character.substr(0, 4)))) kept += character;
    return true;
  });
  return kept;
}

std::string NSStringStock::stockCodeFrom(std::string_view text) { return std::string(text.substr(0, text.find('.'))); }

std::optional<std::string> NSStringStock::stockCodeTypeFrom(std::string_view text) {
  const size_t point = text.find('.');
  // No "." and an empty type are told apart: "000001" gives nothing, "000001." gives an empty
  // text.
  if (point == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(point + 1);
  return std::string(rest.substr(0, rest.find('.')));
}

std::string NSStringStock::formatPrice(double number) {
  const bool negative = number < 0;
  double x = std::fabs(number);
  // Written as a negation so that NaN, which fails any comparison, also takes this plain route and
  // never enters the grouping.
  if (!(x >= 10000)) return printfText("%.2f", number);
  std::vector<float> lowerGroups;  // lowest first
  // Splits off four digits per round: 123456789 leaves 6789, then 2345, with 1 on top. Two groups
  // select 亿, and the result is "1.2亿".
  while (x >= 10000 && lowerGroups.size() < 3) {
    const double upper = std::floor(x / 10000);
    lowerGroups.push_back(static_cast<float>(x - upper * 10000));
    x = upper;
  }
  // Beyond 10^16 there is no larger unit: the top group keeps the extra digits under 万亿.
  const float top = static_cast<float>(x);
  static const char* const kUnits[] = {"万", "亿", "万亿"};
  // At least one group exists here, because the early return above has taken the numbers below
  // 10000. The index therefore starts at 0.
  const char* unit = kUnits[lowerGroups.size() - 1];
  // The decimal is the thousands digit of the next group, cut and not rounded: 19999 becomes
  // "1.9万".
  const double thousands = std::floor(lowerGroups.back() / 1000);
  char out[128];
  std::snprintf(out, sizeof out, "%s%.0f.%.0f%s", negative ? "-" : "", static_cast<double>(top), thousands, unit);
  return out;
}

std::string NSStringStock::getFormatValue(std::string_view text) {
  // The whole number mostly picks the unit and the floating-point value is what gets printed:
  // "12345678" becomes "0.12亿" and "1500000" becomes "150.00万".
  const int64_t i = tavi::integerValueOf(text);
  const double v = tavi::doubleValueOf(text);
  if (text == "--") return printfText("%.2f", v);
  // The unit follows the number's own size, not its rounded print: 9999999 stays "1000.00万".
  if (i > 9999999 || i <= -10000000) return printfText("%.2f%s", v / 1e8, "亿");
  if (v >= 1000000 || i <= -1000000) return printfText("%.2f%s", v / 1e4, "万");
  return printfText("%.2f", v);
}

std::string NSStringStock::getFormatValueAmount(std::string_view text) {
  const int64_t i = tavi::integerValueOf(text);
  const double v = tavi::doubleValueOf(text);
  if (text == "--") return printfText("%.0f", v);
  // With no decimals printed, the result is rounded to whole units: "160000000" becomes "2亿" and
  // "123456" becomes "12万".
  if (i > 99999999 || i <= -100000000) return printfText("%.0f%s", v / 1e8, "亿");
  if (v >= 100000 || i <= -100000) return printfText("%.0f%s", v / 1e4, "万");
  return printfText("%.0f", v);
}

std::string NSStringStock::getDateFormateFromString(std::string_view text) {
  // Order times come as HHMMSS with the leading zeros dropped: 2749 is 00:27:49.
  const bool digits = !text.empty() && text.size() <= 6 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  // The length limit also protects the padding below, where 6 minus a longer size would wrap to a
  // huge count. The values are not checked as a time: "99" gives "00:00:99".
  if (!digits) return std::string(text);
  const std::string six = std::string(6 - text.size(), '0') + std::string(text);
  return tavi::utf16Substring(six, 0, 2) + ":" + tavi::utf16Substring(six, 2, 2) + ":" + tavi::utf16Substring(six, 4, 2);
}

std::string NSStringStock::distanceTimeWithBeforeTime(double milliseconds, std::string_view timeZone) {
  const tavi::TimeInterval then = milliseconds / 1000;
  const double elapsed = tavi::Clock::current().now() - then;
  // A time in the future has a negative elapsed value and also reads "刚刚".
  if (elapsed < 60) return "刚刚";
  // Minutes come before the calendar checks, so 20 minutes ago stays "20分钟前" even across midnight.
  // Fractions are dropped: 3599 seconds are 59 minutes.
  if (elapsed < 3600) return std::to_string(static_cast<long>(elapsed) / 60) + "分钟前";
  const bool today = tavi::isToday(then, timeZone);
  if (elapsed < 86400 && today) return "今天 " + tavi::formatDate(then, "HH:mm", timeZone);
  // "Yesterday" is the calendar day before today, also across a month's end, and never two days
  // back (the 29th seen on the 1st is not yesterday).
  if (elapsed < 172800 && !today && tavi::isYesterday(then, timeZone)) {
    return "昨天 " + tavi::formatDate(then, "HH:mm", timeZone);
  }
  // The year is left out by age, not by calendar year: in January a date from last December still
  // shows without it.
  if (elapsed < 365 * 86400.0) return tavi::formatDate(then, "MM-dd HH:mm", timeZone);
  return tavi::formatDate(then, "yyyy-MM-dd HH:mm", timeZone);
}

std::string NSStringStock::dateStringFromMillisecond(int64_t milliseconds, std::string_view timeZone) {
  return tavi::formatDate(static_cast<tavi::TimeInterval>(milliseconds / 1000), "yyyy-MM-dd", timeZone);
}

std::string NSStringStock::getAasexchTypeForCodeType(std::string_view codeType) {
  const std::string upper = quotekit::asciiUpper(codeType);
  // Only the exact ".ESB" type has its own code; other Shanghai suffixes share "A01".
  // getExchangeTypeForCodeType() has the same branches, so a new type belongs in both.
  if (upper.starts_with("XSHG")) return upper == "XSHG.ESB" ? "A0D" : "A01";
  if (upper.starts_with("XSHE")) return upper == "XSHE.ESB" ? "A0H" : "A02";
  return "0";
}

std::string NSStringStock::getExchangeTypeForCodeType(std::string_view codeType) {
  const std::string upper = quotekit::asciiUpper(codeType);
  if (upper.starts_with("XSHG")) return upper == "XSHG.ESB" ? "D" : "1";
  if (upper.starts_with("XSHE")) return upper == "XSHE.ESB" ? "H" : "2";
  return "0";
}

int16_t NSStringStock::getFloatNumberWithStockCode(std::string_view code, std::string_view codeType) {
  int16_t decimals = 2;
  for (std::string_view threeDecimalType : {"XSHG.esb", "XSHE.D", "XSHE.em.etf", "XSHG.em.etf", "XSHG.eu", "XSHE.EU",
                                            "XSHG.em.lof", "XSHE.em.lof"}) {
    // The whole code type is compared, ignoring case, so "XSHG.EM.ETF" matches but "XSHG.EM" alone
    // does not.
    if (quotekit::equalsIgnoringAsciiCase(codeType, threeDecimalType)) decimals = 3;
  }
  if (code.size() >= 4) {
    for (std::string_view prefix : {"13", "18", "58", "03", "15", "42", "500"}) {
      // These prefixes decide whatever the code type is. Codes shorter than four characters are
      // judged by their code type alone.
      if (code.starts_with(prefix)) return 3;
    }
    // The prefix "20" needs the Shanghai bond type as well: "204001" has three decimals under
    // "XSHG.D" but two under "XSHE".
    if (code.starts_with("20") && quotekit::equalsIgnoringAsciiCase(codeType, "XSHG.D")) return 3;
  }
  return decimals;
}

std::string NSStringStock::convertStockCodeTypeFromQ7ValueToOpenAPI(std::string_view codeType) {
  static constexpr std::pair<std::string_view, std::string_view> kSuffixes[] = {
      {"XSHG", "SS"},     {"XSHE", "SZ"},     {"XHKG-I", "HKI"}, {"XHKG-M", "HKM"},
      {"XHKG-G", "HKG"}, {"XHKG-N", "HKN"}, {"XHKG-E", "HKE"}, {"XHKG", "HK"},
  };
  // The first match wins, so the "XHKG-" entries must stay ahead of plain "XHKG", or "XHKG-M.DB"
  // would become "HK" instead of "HKM". Anything after the prefix is dropped: "XSHG.ESB" gives
  // "SS".
  for (const auto& [prefix, suffix] : kSuffixes) {
    if (codeType.starts_with(prefix)) return std::string(suffix);
  }
  return std::string(codeType);
}

std::string NSStringStock::prodCodeFromStock(const VTStock* stock) {
  if (!stock) return {};
  // An unlisted code type is appended as it stands, so a stock of type "XNAS" ends in ".XNAS".
  return stock->stockCode + "." + convertStockCodeTypeFromQ7ValueToOpenAPI(stock->codeType());
}
