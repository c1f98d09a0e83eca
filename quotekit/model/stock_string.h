// String helpers shared by the screens (the Stock category of the string class): MD5 of
// passwords, the emoji filter, splitting "code.type" texts, numbers with 万 and 亿, relative and
// absolute time texts, the exchange types of the trading service, the market suffix and product
// code of the open API, and the price decimals of a security.
//
// Stateless; every operation may be called from any thread. Times are shown in the device's time
// zone and measured against tavi::Clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class VTStock;

class NSStringStock {
 public:
  NSStringStock() = delete;

  // 32 upper-case hexadecimal digits of the MD5 of the text's UTF-8 bytes (up to a zero byte): the
  // form in which the operator's server expects passwords. The input is a secret: never log it.
  static std::string md5(std::string_view text);
  // The text without its emoji, judged per composed character by its first code point
  // (U+1D000-U+1F77F, or U+2100-U+26FF); a removed character goes with all its marks and joiners.
  static std::string filterEmoji(std::string_view text);

  // "000001.XSHG" -> "000001" (the whole text when it has no ".").
  static std::string stockCodeFrom(std::string_view text);
  // "000001.XSHG" -> "XSHG" (up to a second "."); nothing when the text has no ".".
  static std::optional<std::string> stockCodeTypeFrom(std::string_view text);

  // Groups of four digits: below 10000 with two decimals, else the top group, one digit of the
  // next group and 万, 亿 or 万亿. Negative numbers take the same units.
  static std::string formatPrice(double number);
  // A number text with two decimals: 亿 from 10^7, 万 from 10^6 (either sign).
  static std::string getFormatValue(std::string_view text);
  // A number text as a whole number: 亿 from 10^8, 万 from 10^5 (either sign).
  static std::string getFormatValueAmount(std::string_view text);
  // "93005" or "093005" -> "09:30:05"; a text of another length is returned unchanged.
  static std::string getDateFormateFromString(std::string_view text);
  // "刚刚", "N分钟前", "今天 HH:mm", "昨天 HH:mm", "MM-dd HH:mm" or "yyyy-MM-dd HH:mm" for a time in
  // milliseconds since 1970, against the current time. "昨天" is the calendar day before today.
  // Times read in `timeZone` (an identifier such as "Asia/Shanghai"; empty for the device's zone).
  static std::string distanceTimeWithBeforeTime(double milliseconds, std::string_view timeZone = {});
  // "yyyy-MM-dd" of a time in milliseconds since 1970.
  static std::string dateStringFromMillisecond(int64_t milliseconds, std::string_view timeZone = {});

  // The trading service's "aasexch_type" ("A01", "A0D", "A02", "A0H" or "0") and "exchange_type"
  // ("1", "D", "2", "H" or "0") of a code type.
  static std::string getAasexchTypeForCodeType(std::string_view codeType);
  static std::string getExchangeTypeForCodeType(std::string_view codeType);
  // Price decimals of a security, 3 for funds, bonds and repurchase codes, else 2.
  static int16_t getFloatNumberWithStockCode(std::string_view code, std::string_view codeType);
  // The open API's market suffix ("SS", "SZ", "HK", "HKM", ...) of a code type; an unknown code
  // type (prefixes are matched case-sensitively) comes back unchanged.
  static std::string convertStockCodeTypeFromQ7ValueToOpenAPI(std::string_view codeType);
  // "<code>.<suffix>", the open API's "prod_code"; empty for no stock.
  static std::string prodCodeFromStock(const VTStock* stock);
};
