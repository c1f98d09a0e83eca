#include "chat/messages/zc_payload_split.h"

#include <cstring>

namespace zc_payload {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
  }
  [[nodiscard]] bool take(char c) {
    skipSpace();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool peek(char c) {
    skipSpace();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  size_t pos() const { return pos_; }

  // After the opening quote: moves past the closing one; `escaped` tells whether a backslash came.
  [[nodiscard]] bool skipText(bool& escaped) {
    escaped = false;
    while (pos_ < text_.size()) {
      const void* found = std::memchr(text_.data() + pos_, '"', text_.size() - pos_);
      if (found == nullptr) return false;
      const size_t quote = static_cast<size_t>(static_cast<const char*>(found) - text_.data());
      // A quote preceded by an odd number of backslashes is part of the text.
      size_t slashes = 0;
      while (quote - slashes > pos_ && text_[quote - slashes - 1] == '\\') ++slashes;
      if (!escaped && std::memchr(text_.data() + pos_, '\\', quote - pos_) != nullptr) escaped = true;
      pos_ = quote + 1;
      if (slashes % 2 == 0) return true;
    }
    return false;
  }

  // Any value other than a text at the top level: nested objects and arrays by depth, their texts
  // skipped whole; numbers and literals up to the next delimiter.
  [[nodiscard]] bool skipValue() {
    skipSpace();
    if (pos_ >= text_.size()) return false;
    const char first = text_[pos_];
    if (first == '{' || first == '[') {
      int depth = 0;
      while (pos_ < text_.size()) {
        const char c = text_[pos_++];
        if (c == '"') {
          bool escaped = false;
          if (!skipText(escaped)) return false;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' && !isSpace(text_[pos_])) ++pos_;
    return pos_ > start;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Printable ASCII only: such a text means itself in JSON (no escapes were seen) and is valid UTF-8.
bool plainAscii(std::string_view text) {
  unsigned bad = 0;
  for (char c : text) bad |= static_cast<unsigned>(static_cast<unsigned char>(c) - 0x20u >= 0x5Fu);
  return bad == 0;
}

// Printable ASCII that the writer leaves as it is (no quote, no backslash).
bool writtenAsItIs(std::string_view text) {
  unsigned bad = 0;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    bad |= static_cast<unsigned>(u - 0x20u >= 0x5Fu) | static_cast<unsigned>(u == '"') | static_cast<unsigned>(u == '\\');
  }
  return bad == 0;
}

}  // namespace

bool fillFirstText(std::string& encoded, std::string_view key, std::string_view value) {
  // {"key":""
  const size_t open = 2 + key.size() + 3;
  if (encoded.size() < open + 1 || encoded.compare(0, 2, "{\"") != 0 || encoded.compare(2, key.size(), key) != 0 ||
      encoded.compare(2 + key.size(), 4, "\":\"\"") != 0) {
    return false;
  }
  if (!writtenAsItIs(value)) return false;
  encoded.insert(open, value);
  return true;
}

bool splitTopLevelText(std::string_view payload, std::string_view key, std::string& rest, std::string& value) {
  Scanner scan(payload);
  if (!scan.take('{')) return false;
  size_t valueStart = 0, valueEnd = 0;
  bool found = false;
  if (!scan.peek('}')) {
    for (;;) {
      if (!scan.take('"')) return false;
      const size_t keyStart = scan.pos();
      bool keyEscaped = false;
      if (!scan.skipText(keyEscaped)) return false;
      const std::string_view name = payload.substr(keyStart, scan.pos() - 1 - keyStart);
      // An escaped name might spell the key: leave such payloads to the full reader.
      if (keyEscaped) return false;
      if (!scan.take(':')) return false;
      const bool wanted = name == key;
      if (scan.peek('"')) {
        (void)scan.take('"');  // peek just saw it
        const size_t start = scan.pos();
        bool escaped = false;
        if (!scan.skipText(escaped)) return false;
        if (wanted) {
          if (found || escaped) return false;
          found = true;
          valueStart = start;
          valueEnd = scan.pos() - 1;
        }
      } else {
        if (wanted) return false;  // not a text
        if (!scan.skipValue()) return false;
      }
      if (scan.take(',')) continue;
      if (scan.peek('}')) break;
      return false;
    }
  }
  if (!found) return false;
  const std::string_view text = payload.substr(valueStart, valueEnd - valueStart);
  if (!plainAscii(text)) return false;
  value.assign(text);
  rest.clear();
  rest.reserve(payload.size() - text.size());
  rest.append(payload.substr(0, valueStart));
  rest.append(payload.substr(valueEnd));
  return true;
}

}  // namespace zc_payload
