/*
 * Turns quote numbers into display texts and reads amounts with units back. Prices take their
 * scale and decimals from the shared VTQuoteUtils. Large amounts and volumes go through
 * countWithUnit as unsigned magnitudes, and the caller puts the sign in front afterwards, so both
 * signs pass the same unit limits. numberToStringWithUnit stands apart: it moves the point within
 * the digits of a text and does no arithmetic.
 */
#include "quotekit/model/quote_format_utils.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/foundation/text.h"
#include "quotekit/model/printed_value.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/stock.h"

namespace {

// "%.*f" of `value`: std::to_chars prints exactly as printf does, several times faster.
std::string fixedText(double value, int decimals) {
  // The largest double has 309 digits before the point; with a sign, the point and the six
  // decimals formatDouble may ask for, it still fits.
  char out[400];
  const auto printed = std::to_chars(out, out + sizeof out, value, std::chars_format::fixed, decimals);
  return std::string(out, printed.ptr);
}

std::string printf2(double value, const char* unit) { return fixedText(value, 2) + unit; }

// Printing at two decimals moves a value by half a hundredth at most, so only a value just under
// the (whole) limit has to be printed to tell.
bool printsAtLeast(double value, double limit) {
  // With a limit of 10000, 9999.98 is ruled out by the second test, while 9999.992 is printed,
  // reads back as 9999.99 and stays below.
  if (value >= limit) return true;
  if (value < limit - 0.01) return false;
  return quotekit::printedValue(value, 2) >= limit;
}

// A non-negative count of 100000 or more in 万, then 亿 from 10^8 and, when `withQianYi`, 千亿 from
// 10^11. A value that would print as a full next unit (10000.00万, 1000.00亿) moves up to it.
std::string countWithUnit(double count, const std::string& suffix, bool withQianYi) {
  // 99999999999 is 999.99999999亿 and would print as 1000.00, so it becomes 1.00千亿. Lots are passed
  // without 千亿 and stay in 亿 however large they are.
  if (withQianYi && (count >= 1e11 || (count >= 1e8 && printsAtLeast(count / 1e8, 1000)))) {
    return printf2(count / 1e11, ("千亿" + suffix).c_str());
  }
  // 99999999 is 9999.9999万, which prints as 10000.00, so it is divided by 10^8 instead and gives
  // 1.00亿.
  if (count >= 1e8 || printsAtLeast(count / 1e4, 10000)) return printf2(count / 1e8, ("亿" + suffix).c_str());
  return printf2(count / 1e4, ("万" + suffix).c_str());
}

uint64_t magnitudeOf(int64_t value) {
  // Unsigned so that the magnitude of the most negative value still fits.
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

std::string VTQuoteFormatUtils::priceToString(double price, const VTStock* stock) {
  // Only an exact zero is missing; 0.001 at two decimals still prints as "0.00".
  if (price == 0) return "--";
  return formatDouble(price, stock ? VTQuoteUtils::shareInstance().getPriceDecimal(stock) : 2);
}

double VTQuoteFormatUtils::formatPrice(uint64_t rawPrice, const VTStock* stock) {
  // The cast comes before the division so that the fraction survives: 12345 at a scale of 1000
  // gives 12.345.
  return static_cast<double>(rawPrice) / VTQuoteUtils::shareInstance().getPriceScale(stock);
}

std::string VTQuoteFormatUtils::formatPercent(double fraction) {
  char out[64];
  std::snprintf(out, sizeof out, "%.2f%%", fraction * 100);
  return out;
}

std::string VTQuoteFormatUtils::formatDouble(double value, int32_t decimals) {
  return fixedText(value, decimals >= 0 && decimals <= 4 ? decimals : 6);
}

std::string VTQuoteFormatUtils::formatTime(int32_t time) {
  char out[48];
  // 93005 splits into 9, 30 and 5; the padding restores the leading zero the integer cannot hold.
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", time / 10000, time % 10000 / 100, time % 100);
  return out;
}

std::string VTQuoteFormatUtils::formatDate(int32_t date) {
  char out[48];
  std::snprintf(out, sizeof out, "%d-%d-%d", date / 10000, date % 10000 / 100, date % 100);
  return out;
}

std::string VTQuoteFormatUtils::amountToString(int64_t amount, int64_t multiple) {
  if (multiple < 1) multiple = 1;
  // The sign is dropped before multiplying and comes back only in the return line.
  const uint64_t count = magnitudeOf(amount) * static_cast<uint64_t>(multiple);
  if (count == 0) return "--";
  std::string text;
  // Small counts stay integers and print without decimals; only counts that get a unit are
  // converted to double.
  if (count < 100000) {
    text = std::to_string(count);
  } else {
    text = countWithUnit(static_cast<double>(count), "", true);
  }
  return amount < 0 ? "-" + text : text;
}

std::string VTQuoteFormatUtils::numberToStringWithUnit(std::string_view number, int32_t decimals) {
  // Tested before the sign is removed, otherwise "--" would lose its first character and be
  // treated as a number.
  if (number.ends_with('-')) return std::string(number);
  std::string sign;
  if (number.starts_with('-') || number.starts_with('+')) {
    sign = number.substr(0, 1);
    number.remove_prefix(1);
  }
  // Searched after the sign is gone, so that point, kept and the loop index below all count from
  // the first digit.
  const size_t point = number.find('.');
  const size_t integerDigits = point == std::string_view::npos ? number.size() : point;
  size_t kept = integerDigits;
  const char* unit = "";
  // The unit depends on the number of integer digits: "123456789" has nine, keeps one and becomes
  // 亿. Up to 14 digits stay in 亿, so 千亿 begins with four digits in front of the point, later than
  // in amountToString.
  if (integerDigits >= 15) {
    kept = integerDigits - 11;
    unit = "千亿";
  } else if (integerDigits >= 9) {
    kept = integerDigits - 8;
    unit = "亿";
  } else if (integerDigits >= 5) {
    kept = integerDigits - 4;
    unit = "万";
  }
  std::string result = sign + std::string(number.substr(0, kept));
  if (decimals >= 1) {
    std::string fraction;
    // Decimals come first from the integer digits cut off by the unit, then from those behind the
    // point, which is stepped over: "12345.678" keeps "1" and collects "23".
    for (size_t i = kept; i < number.size() && fraction.size() < static_cast<size_t>(decimals); ++i) {
      if (i != point) fraction += number[i];
    }
    // The loop stops at `decimals` digits, so this difference cannot wrap below zero; "123.4" gets
    // one zero.
    fraction.append(static_cast<size_t>(decimals) - fraction.size(), '0');
    result += "." + fraction;
  }
  return result + unit;
}

double VTQuoteFormatUtils::amountStrToValue(std::string_view text) {
  const double value = tavi::doubleValueOf(text);
  if (text.ends_with("万") || text.ends_with("万手") || text.ends_with("万股")) return value * 10000;
  // Has to come before the 亿 test, which 千亿 would also pass: 2.5千亿 would then count as 2.5亿.
  if (text.ends_with("千亿")) return value * 1e11;
  if (text.ends_with("亿") || text.ends_with("亿手")) return value * 1e8;
  return value;
}

std::string VTQuoteFormatUtils::amountToHand(int64_t volume) {
  if (volume == 0) return "--";
  const uint64_t shares = magnitudeOf(volume);
  const uint64_t lots = shares / 100;
  // 10^7 shares are 100000 lots, the count from which countWithUnit is meant to be used.
  std::string text = shares < 10000000 ? std::to_string(lots) + "手"
                                       : countWithUnit(static_cast<double>(lots), "手", false);
  return volume < 0 ? "-" + text : text;
}

std::string VTQuoteFormatUtils::amountToHand(int64_t volume, uint64_t volunit, std::string_view unitName) {
  if (volume == 0) return "--";
  // Keeps the division below from dividing by zero.
  if (volunit == 0) volunit = 1;
  // To the nearest lot, rounding the magnitude so that a sale rounds like a purchase.
  const auto lots = static_cast<uint64_t>(static_cast<double>(magnitudeOf(volume)) / static_cast<double>(volunit) + 0.5);
  // 150 shares in lots of 100 give 1.5 + 0.5 and so 2 lots; 149 give 1.99, cut to 1.
  std::string text = lots < 100000 ? std::to_string(lots) + std::string(unitName)
                                   : countWithUnit(static_cast<double>(lots), std::string(unitName), false);
  return volume < 0 ? "-" + text : text;
}

std::string VTQuoteFormatUtils::formatTradeStatus(int32_t status) {
  static const char* const kNames[] = {
      "新产品", "交易间", "休市", "闭市", "产品待删除", "已收盘", "固定价格集合竞价", "停牌",
      "停盘", "盘中集合竞价", "盘中集合竞价订单薄平衡", "盘中集合竞价", "集合竞价", "开市集合竞价OBB",
      "开市集合竞价订单薄平衡前期阶段", "非交易支持非交易服务", "盘后处理", "盘前处理", "未开盘", "交易中",
      "连续交易和集合竞价交易的波动性中断VOLA", "停牌", "可恢复熔断", "不可恢复熔断",
  };
  // The code is the index into the table, so entries must keep their places. Some names occur
  // twice (7 and 21 are both 停牌), so a name does not lead back to one code.
  if (status < 0 || status >= static_cast<int32_t>(std::size(kNames))) return "";
  return kNames[status];
}
