#include "platform/foundation/log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavi {
namespace {

LogLevel initialLevel() {
  const char* setting = std::getenv("TAVI_LOG");
  if (setting && std::strcmp(setting, "debug") == 0) return LogLevel::Debug;
  return LogLevel::Info;
}

std::atomic<LogLevel>& levelSetting() {
  static std::atomic<LogLevel> level{initialLevel()};
  return level;
}

// Guards the capture pointer and serialises writes to standard error. Leaked: threads may log
// during static destruction.
std::mutex& outputMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

ScopedLogCapture* activeCapture = nullptr;  // guarded by outputMutex()

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARN";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Off: break;
  }
  return "OFF";
}

void appendSingleLine(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Redaction

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

bool isValueEnd(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || std::strchr("&,;\"'}])<>", c) != nullptr;
}

bool endsWithKey(const std::string& name) { return name.size() >= 3 && name.compare(name.size() - 3, 3, "key") == 0; }

// How a field's value is hidden: a secret value, an authorisation (its scheme word stays) or a
// cookie list (the whole line: its pairs carry names of the server's choosing).
enum class FieldKind { Plain, Secret, Authorization, Cookie };

FieldKind fieldKind(std::string_view name) {
  std::string lowered;
  for (char c : name) lowered += lower(c);
  if (lowered == "cookie" || lowered == "set-cookie") return FieldKind::Cookie;
  if (lowered.find("authorization") != std::string::npos) return FieldKind::Authorization;
  // "pass_word" is the sign-in's own spelling.
  for (const char* word : {"token", "password", "pass_word", "passwd", "pwd", "secret"}) {
    if (lowered.find(word) != std::string::npos) return FieldKind::Secret;
  }
  return endsWithKey(lowered) ? FieldKind::Secret : FieldKind::Plain;
}

// The field name just before the separator at `at`: a quoted name or a run of name characters,
// spaces allowed in between. Empty when there is none.
std::string_view nameBefore(std::string_view text, size_t at) {
  size_t end = at;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (end == 0) return {};
  char last = text[end - 1];
  if (last == '"' || last == '\'') {
    if (end < 2) return {};
    size_t open = text.rfind(last, end - 2);
    if (open == std::string_view::npos) return {};
    return text.substr(open + 1, end - 2 - open);
  }
  size_t start = end;
  while (start > 0 && isNameChar(text[start - 1])) --start;
  return text.substr(start, end - start);
}

bool startsWithIgnoringCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (lower(text[at + k]) != word[k]) return false;
  }
  return true;
}

size_t skipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

size_t unquotedEnd(std::string_view text, size_t i) {
  while (i < text.size() && !isValueEnd(text[i])) ++i;
  return i;
}

size_t lineEnd(std::string_view text, size_t i) {
  while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
  return i;
}

// One piece of an address: up to the next "/", "?" or "#", or the end of the address.
size_t segmentEnd(std::string_view text, size_t i) {
  while (i < text.size() && !isValueEnd(text[i]) && std::strchr("/?#", text[i]) == nullptr) ++i;
  return i;
}

// Addresses that carry a token in their path rather than in a named field: the operator's file
// downloads (and the picture addresses made from them) are ".../func_file_download/<file id>/<token>".
struct TokenPath {
  std::string_view marker;
  int segmentsBefore;  // pieces between the marker and the token
};
constexpr TokenPath kTokenPaths[] = {{"/func_file_download/", 1}};

// When a token path starts at `i`, copies it into `out` with the token replaced and returns where
// it ended; otherwise returns `i`.
size_t redactTokenPath(std::string_view text, size_t i, std::string& out) {
  for (const TokenPath& form : kTokenPaths) {
    if (text.substr(i, form.marker.size()) != form.marker) continue;
    size_t at = i + form.marker.size();
    for (int k = 0; k < form.segmentsBefore; ++k) {
      at = segmentEnd(text, at);
      if (at >= text.size() || text[at] != '/') return i;
      ++at;
    }
    size_t end = segmentEnd(text, at);
    if (end == at) return i;
    out.append(text.substr(i, at - i));
    out += "***";
    return end;
  }
  return i;
}

// At "://": when the address names a user and a password ("user:password@host"), copies it into
// `out` with the password replaced and returns where the host starts; otherwise returns `i`.
size_t redactUserInfo(std::string_view text, size_t i, std::string& out) {
  size_t start = i + 3;
  size_t authorityEnd = segmentEnd(text, start);
  std::string_view authority = text.substr(start, authorityEnd - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return i;
  size_t colon = authority.find(':');
  if (colon == std::string_view::npos || colon > at) return i;
  out.append(text.substr(i, 3 + colon + 1));
  out += "***@";
  return start + at + 1;
}

// Copies a value starting at `i` into `out` with its secret part replaced; returns where it ended.
size_t redactValue(std::string_view text, size_t i, FieldKind kind, std::string& out) {
  const bool keepScheme = kind == FieldKind::Authorization;
  size_t start = skipBlanks(text, i);
  out.append(text.substr(i, start - i));
  if (start >= text.size()) return start;
  char first = text[start];
  if (first == '"' || first == '\'') {
    size_t close = start + 1;
    while (close < text.size() && text[close] != first) close += text[close] == '\\' ? 2 : 1;
    out += first;
    if (close >= text.size()) {
      out += "***";
      return text.size();
    }
    std::string_view content = text.substr(start + 1, close - start - 1);
    if (!content.empty()) {
      size_t space = content.find(' ');
      if (keepScheme && space != std::string_view::npos && space > 0 && space + 1 < content.size()) {
        out.append(content.substr(0, space + 1));
      }
      out += "***";
    }
    out += first;
    return close + 1;
  }
  size_t end = kind == FieldKind::Cookie ? lineEnd(text, start) : unquotedEnd(text, start);
  if (end == start) return start;
  if (keepScheme && end < text.size() && text[end] == ' ') {
    size_t second = skipBlanks(text, end);
    size_t secondEnd = unquotedEnd(text, second);
    if (secondEnd > second) {
      out.append(text.substr(start, second - start));
      out += "***";
      return secondEnd;
    }
  }
  out += "***";
  return end;
}

}  // namespace

void setLogLevel(LogLevel level) { levelSetting().store(level); }

LogLevel logLevel() { return levelSetting().load(); }

void logMessage(LogLevel level, std::string_view tag, std::string_view message) {
  if (level == LogLevel::Off || level < logLevel()) return;
  std::string line = levelName(level);
  line += " [";
  appendSingleLine(line, tag);
  line += "] ";
  appendSingleLine(line, message);
  std::lock_guard<std::mutex> lock(outputMutex());
  if (activeCapture) {
    activeCapture->lines_.push_back(std::move(line));
    return;
  }
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

std::string redact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ':' && text.substr(i, 3) == "://") {
      size_t next = redactUserInfo(text, i, out);
      if (next != i) {
        i = next;
        continue;
      }
    }
    if (c == '/') {
      size_t next = redactTokenPath(text, i, out);
      if (next != i) {
        i = next;
        continue;
      }
    }
    if (c == '=' || c == ':') {
      std::string_view name = nameBefore(text, i);
      out += c;
      ++i;
      FieldKind kind = name.empty() ? FieldKind::Plain : fieldKind(name);
      if (kind != FieldKind::Plain && (i >= text.size() || text[i] != c)) i = redactValue(text, i, kind, out);
      continue;
    }
    bool wordStart = i == 0 || !isNameChar(text[i - 1]);
    if (wordStart && startsWithIgnoringCase(text, i, "bearer ")) {
      size_t start = skipBlanks(text, i + 7);
      size_t end = unquotedEnd(text, start);
      if (end > start) {
        out.append(text.substr(i, start - i));
        out += "***";
        i = end;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

ScopedLogCapture::ScopedLogCapture() {
  std::lock_guard<std::mutex> lock(outputMutex());
  activeCapture = this;
}

ScopedLogCapture::~ScopedLogCapture() {
  std::lock_guard<std::mutex> lock(outputMutex());
  if (activeCapture == this) activeCapture = nullptr;
}

std::vector<std::string> ScopedLogCapture::lines() const {
  std::lock_guard<std::mutex> lock(outputMutex());
  return lines_;
}

bool ScopedLogCapture::contains(std::string_view text) const {
  std::lock_guard<std::mutex> lock(outputMutex());
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace tavi
