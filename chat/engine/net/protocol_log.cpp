/*
 * Writes printf-style lines to one shared log file. LogError and LogTrace check the level first,
 * so a suppressed call costs no formatting; WriteLine then builds the text without a lock and
 * takes gFileMutex only to write. Opening and closing take the same mutex, so the file cannot be
 * closed in the middle of a line.
 */
#include "chat/engine/net/protocol_log.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/foundation/clock.h"

namespace ZephCloud {
namespace {

// 0 logs nothing, 1 logs errors, 2 and above add traces.
std::atomic<int> gLevel{0};
std::mutex gFileMutex;
FILE* gFile = nullptr;  // guarded by gFileMutex

void WriteLine(const char* format, va_list args) {
  std::tm local{};
  const time_t now = static_cast<time_t>(tavi::Clock::current().now());
  localtime_r(&now, &local);
  const std::string time = ProtocolLogTimeText(local);

  char stackBuffer[1024];
  va_list copy;
  // vsnprintf uses up the list it is given, so the first try gets a copy and args stays usable for
  // the second.
  va_copy(copy, args);
  const int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, copy);
  va_end(copy);
  std::string message;
  if (needed < 0) return;
  // The count leaves out the closing zero: 1023 characters fit the stack buffer, 1024 do not.
  if (static_cast<size_t>(needed) < sizeof stackBuffer) {
    message.assign(stackBuffer, static_cast<size_t>(needed));
  } else {
    message.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(message.data(), message.size(), format, args);
    message.resize(static_cast<size_t>(needed));
  }

  std::lock_guard<std::mutex> lock(gFileMutex);
  if (gFile == nullptr) return;
  std::fprintf(gFile, "[%s,%x]:%s\n", time.c_str(), static_cast<unsigned>(gettid()), message.c_str());
  std::fflush(gFile);
}

}  // namespace

void OpenProtocolLog(const std::string& directory) {
  const std::string path = directory + "/" + "zcprotocol.log";
  FILE* file = std::fopen(path.c_str(), "w");
  std::lock_guard<std::mutex> lock(gFileMutex);
  if (gFile != nullptr) std::fclose(gFile);
  // If fopen failed, this stores null and lines are dropped until a later open succeeds.
  gFile = file;
}

void CloseProtocolLog() {
  std::lock_guard<std::mutex> lock(gFileMutex);
  if (gFile != nullptr) std::fclose(gFile);
  gFile = nullptr;
}

void SetProtocolLogLevel(int level) { gLevel.store(level); }

void LogError(const char* format, ...) {
  if (gLevel.load() <= 0) return;
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

void LogTrace(const char* format, ...) {
  if (gLevel.load() <= 1) return;
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

std::string ProtocolLogTimeText(const std::tm& local) {
  char text[64];
  // tm_mon counts from 0, so 5 March at 9:05:07 reads "3-5 09:05:07".
  std::snprintf(text, sizeof text, "%d-%d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
  return text;
}

}  // namespace ZephCloud
