/*
 * Scans UTF-8 text once from left to right and returns the web links and phone numbers it finds,
 * in text order and without overlap. At each position a link is tried first, then a number; an
 * accepted link moves the scan past its end, so digits inside a URL are not reported as a phone
 * number. Each result carries both its byte span and a range measured with utf16Length.
 */
#include "chat/kit/zc_data_detector.h"

#include <cctype>

namespace {

// The prefix must be lowercase, since only the text is folded. Callers keep at within text.size(),
// otherwise the unsigned subtraction would wrap.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

bool isAsciiAlnum(char c) { return static_cast<unsigned char>(c) < 0x80 && std::isalnum(static_cast<unsigned char>(c)); }

bool endsLink(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Any non-ASCII byte ends a link, so the cut falls before a multi-byte character and never
  // inside one.
  return u >= 0x80 || std::isspace(u) || c == '"' || c == '\'' || c == '<' || c == '>';
}

ZCDetectedItem item(std::string_view text, unsigned kind, size_t start, size_t end, std::string value) {
  ZCDetectedItem found;
  found.kind = kind;
  found.byteStart = start;
  found.byteLength = end - start;
  found.text = std::string(text.substr(start, end - start));
  found.value = std::move(value);
  // Byte offsets and UTF-16 offsets diverge after non-ASCII text, so the location is measured from
  // the whole prefix before the match.
  found.range = {tavi::utf16Length(text.substr(0, start)), tavi::utf16Length(found.text)};
  return found;
}

}  // namespace

std::vector<ZCDetectedItem> ZCDetectLinksAndPhoneNumbers(std::string_view text) {
  std::vector<ZCDetectedItem> found;
  size_t at = 0;
  while (at < text.size()) {
    const bool linkStart = (at == 0 || !isAsciiAlnum(text[at - 1])) &&
                           (startsWithNoCase(text, at, "http://") || startsWithNoCase(text, at, "https://") ||
                            startsWithNoCase(text, at, "www."));
    if (linkStart) {
      size_t end = at;
      while (end < text.size() && !endsLink(text[end])) ++end;
      while (end > at && std::string_view(".,;:!?)]}").find(text[end - 1]) != std::string_view::npos) --end;
      const std::string_view link = text.substr(at, end - at);
      const bool bare = startsWithNoCase(text, at, "www.");
      if (link.size() > (bare ? 4u : 8u)) {
        found.push_back(item(text, ZCDetectedItem::kLink, at, end, (bare ? "http://" : "") + std::string(link)));
        at = end;
        continue;
      }
    }
    const bool numberStart = (std::isdigit(static_cast<unsigned char>(text[at])) ||
                              (text[at] == '+' && at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])))) &&
                             (at == 0 || (!isAsciiAlnum(text[at - 1]) && text[at - 1] != '+'));
    if (numberStart) {
      std::string digits(text[at] == '+' ? "+" : "");
      size_t end = text[at] == '+' ? at + 1 : at;
      size_t lastDigit = end;
      // A single space or dash is accepted only between digits, so "555-123 4567" gives
      // "5551234567", while a double separator or a trailing one ends the number.
      while (end < text.size()) {
        const char c = text[end];
        if (std::isdigit(static_cast<unsigned char>(c))) {
          digits += c;
          lastDigit = ++end;
        } else if ((c == '-' || c == ' ') && end + 1 < text.size() &&
                   std::isdigit(static_cast<unsigned char>(text[end + 1])) && lastDigit == end) {
          ++end;
        } else {
          break;
        }
      }
      const size_t count = digits.size() - (digits[0] == '+' ? 1 : 0);
      // A letter directly after the digits, as in "1234567a", disqualifies the run.
      const bool touchesMore = lastDigit < text.size() && isAsciiAlnum(text[lastDigit]);
      if (count >= 7 && count <= 15 && !touchesMore) {
        found.push_back(item(text, ZCDetectedItem::kPhoneNumber, at, lastDigit, digits));
      }
      // Rejected runs are skipped whole too, so the tail of a 16-digit run is not retried as a
      // shorter number.
      at = std::max(lastDigit, at + 1);
      continue;
    }
    ++at;
  }
  return found;
}
