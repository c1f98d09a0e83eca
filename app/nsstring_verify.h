// Input checks the account and trading screens run on what the user typed. Stateless; any thread.
// Pattern checks are whole-text matches in the ICU dialect.
#pragma once

#include <optional>
#include <string_view>

class NSStringVerify {
 public:
  NSStringVerify() = delete;

  // True for a text that still has characters once spaces and tabs are trimmed from both ends;
  // false for no text (nullopt) and for a blank one.
  static bool verifyEmptyString(std::optional<std::string_view> text);
  // A non-blank mobile number: "1", one of 3 4 5 7 8, then nine ASCII digits.
  static bool verfiyPhoneNumber(std::optional<std::string_view> text);
  // The mobile-number pattern alone, without the blank test.
  static bool checkTelNumber(std::string_view text);
  // 6 to 16 ASCII letters or digits.
  static bool verifyPasswordString(std::string_view text);
  // At most 6 ASCII letters or digits; the empty text passes (a code field being typed).
  static bool checkStockCode(std::string_view text);
  // True when any composed character of the text counts as an emoji.
  static bool stringContainsEmoji(std::string_view text);
  // The text without every character outside the set a nickname may hold (ASCII, Latin-1
  // punctuation, CJK and full-width forms, general punctuation, CR and LF).
  static std::string disable_emoji(std::string_view text);
};
