#include "chat/kit/zc_one_line_text.h"

namespace {

// The length of the line break that begins at `at`, 0 for none.
size_t breakLength(std::string_view text, size_t at) {
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("\r\n")) return 2;
  if (rest[0] == '\n' || rest[0] == '\r' || rest[0] == '\v' || rest[0] == '\f') return 1;
  if (rest.starts_with("\xC2\x85")) return 2;                                            // next line
  if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;  // line, paragraph
  return 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string ZCOneLineText(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t length = breakLength(text, at);
    if (length == 0) {
      line += text[at++];
      continue;
    }
    // A run of breaks: the blanks already kept before it go with it, and so do those after it.
    while (!line.empty() && isBlank(line.back())) line.pop_back();
    while (at < text.size() && (length = breakLength(text, at)) != 0) {
      at += length;
      while (at < text.size() && isBlank(text[at])) ++at;
    }
    if (!line.empty() && at < text.size()) line += ' ';
  }
  return line;
}
