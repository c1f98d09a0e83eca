// Console log with levels. Diagnostics only: nothing reads it back, so it must never carry a
// secret; pass anything that may hold a token or password through redact() first.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavi {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4 };

// Messages below the threshold are dropped. Default: Info (Debug when TAVI_LOG=debug).
void setLogLevel(LogLevel level);
LogLevel logLevel();

// Writes one line "<level> [<tag>] <message>" to standard error, <level> being DEBUG, INFO, WARN or
// ERROR. Thread-safe; lines never interleave. Line breaks inside the message are written as "\n"
// and "\r", so text from outside can never forge a line of its own.
void logMessage(LogLevel level, std::string_view tag, std::string_view message);

// Replaces the values of token- and password-like fields ("token", "access_token", "password",
// "pass_word", "secret", "appSecret", "Authorization" and the like, in key=value, key:value, JSON and
// header forms) with "***", so a request or an answer can be logged.
// A field counts when its name contains token, password, pass_word, passwd, pwd, secret or
// authorization, or ends in key (appKey, app_key, "umeng key"), in any case. A scheme word before the
// credentials ("Bearer", "Basic") stays; a bare "Bearer <credentials>" anywhere is redacted too.
// A "Cookie" or "Set-Cookie" header loses its whole value, up to the end of its line.
// Addresses: the password of "scheme://user:password@host", and the token in the path of an
// operator file address (".../func_file_download/<file id>/<token>"), become "***" as well.
std::string redact(std::string_view text);

// Test helper: while alive, the lines that pass the level threshold are kept here instead of
// going to standard error. Not nestable. Safe when other threads log meanwhile.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  // The lines so far, without the trailing line break.
  std::vector<std::string> lines() const;
  // True when some line contains `text`.
  bool contains(std::string_view text) const;

 private:
  friend void logMessage(LogLevel, std::string_view, std::string_view);
  // Guarded by the log's one output lock: a second lock per capture only added an order to keep.
  std::vector<std::string> lines_;
};

}  // namespace tavi

#define TAVI_LOG(level, tag, message) ::tavi::logMessage(::tavi::LogLevel::level, tag, message)
