// Finds the links and phone numbers in a message's text, as the text rows underline and open them.
// A link starts with "http://", "https://" or "www." (any case) and runs to the next white space,
// non-ASCII character or quote, less the punctuation that ends a sentence; a "www." link opens as
// "http://…". A phone number is a run of 7 to 15 digits, optionally after a "+" and with single
// hyphens or spaces between digits, that touches no other letter or digit and lies in no link.
// Plain function; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/text.h"

struct ZCDetectedItem {
  // The kinds as the platform's text checking numbers them.
  static constexpr unsigned kLink = 32;
  static constexpr unsigned kPhoneNumber = 2048;

  unsigned kind = kLink;
  tavi::Utf16Range range;  // in the text
  size_t byteStart = 0;    // the same place as bytes of the UTF-8 text
  size_t byteLength = 0;
  std::string text;   // as it stands in the text
  std::string value;  // what opens it: the address, or the digits of the number ("+" kept)
  bool operator==(const ZCDetectedItem&) const = default;
};

std::vector<ZCDetectedItem> ZCDetectLinksAndPhoneNumbers(std::string_view text);
