// Console log with levels. Diagnostics only: nothing reads it back, so it must never carry a
// secret; pass anything that may hold a token or password through redact() first.
#pragma once

#include <string>
#include <string_view>

namespace tavi {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4 };

// Messages below the threshold are dropped. Default: Info (Debug when TAVI_LOG=debug).
void setLogLevel(LogLevel level);
LogLevel logLevel();

// Writes one line "<level> [<tag>] <message>" to standard error. Thread-safe; lines never interleave.
void logMessage(LogLevel level, std::string_view tag, std::string_view message);

// Replaces the values of token- and password-like fields ("token", "access_token", "password",
// "secret", "appSecret", "Authorization" and the like, in key=value, key:value, JSON and header forms)
// with "***", so a request or an answer can be logged.
std::string redact(std::string_view text);

}  // namespace tavi

#define TAVI_LOG(level, tag, message) ::tavi::logMessage(::tavi::LogLevel::level, tag, message)
