// Display texts of quote values: prices with the decimals of the security's code type, percentages,
// times and dates, amounts with the units 万 (10^4), 亿 (10^8) and 千亿 (10^11), volumes in lots
// (手), and trade-status names. "--" is the text of a missing value (a price, amount or volume of 0).
//
// Stateless; every operation may be called from any thread. Prices and decimals are looked up in
// the shared market-information cache (VTQuoteUtils::shareInstance()).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class VTStock;

class VTQuoteFormatUtils {
 public:
  VTQuoteFormatUtils() = delete;

  // "--" for exactly 0; else the price with the decimals of the stock's code type (2 without a stock).
  static std::string priceToString(double price, const VTStock* stock);
  // A raw integer price divided by the price scale of the stock's code type.
  static double formatPrice(uint64_t rawPrice, const VTStock* stock);
  // The fraction in percent with two decimals and "%" (0.0123 gives "1.23%").
  static std::string formatPercent(double fraction);
  // 0 to 4 decimals as asked, any other count as six.
  static std::string formatDouble(double value, int32_t decimals);
  // HHMMSS as "HH:MM:SS".
  static std::string formatTime(int32_t time);
  // yyyymmdd as "y-m-d" without leading zeros.
  static std::string formatDate(int32_t date);

  // |amount| x multiple (a multiple below 1 counts as 1) with a unit: plain below 100000, else 万,
  // 亿 from 10^8, 千亿 from 10^11, two decimals with a unit; a negative amount gets "-" in front.
  // A value that would print as 10000.00万 or 1000.00亿 is shown in the next unit. "--" for 0.
  static std::string amountToString(int64_t amount, int64_t multiple);
  // Unsigned decimal text cut (not rounded) into the unit its integer digits call for, with
  // `decimals` digits after the point; texts ending in "-" ("--") come back unchanged. A leading
  // sign is kept in front of the result.
  static std::string numberToStringWithUnit(std::string_view number, int32_t decimals);
  // The leading number of a text with a unit suffix (万, 万手, 万股, 千亿, 亿, 亿手) multiplied out.
  static double amountStrToValue(std::string_view text);

  // Shares in whole lots of 100 (cut, not rounded): "%lld手" below 10^7 shares, 万手 below 10^10,
  // else 亿手; negative volumes take the same units. "--" for 0.
  static std::string amountToHand(int64_t volume);
  // Volume in lots of `volunit` shares (0 counts as 1), to the nearest lot: plain below 100000 lots,
  // then 万 and 亿, followed by `unitName`. "--" for 0.
  static std::string amountToHand(int64_t volume, uint64_t volunit, std::string_view unitName = "");

  // The status name; empty for a code outside the table.
  static std::string formatTradeStatus(int32_t status);
};
