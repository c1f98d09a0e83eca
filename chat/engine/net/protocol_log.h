// The chat engine's protocol log: one text file, "zcprotocol.log", that every engine thread writes its
// errors (level 1) and traces (level 2) to. The client library switches it on and off.
#pragma once

#include <ctime>
#include <string>

namespace ZephCloud {

// Opens <directory>/zcprotocol.log for writing, emptying an existing file, and makes it the log file.
// A previous log file is closed. When the open fails there is no log file and nothing is written.
void OpenProtocolLog(const std::string& directory);
// Closes the log file (tests; the engine itself keeps it for the life of the process).
void CloseProtocolLog();

// 0 writes nothing, 1 writes errors, 2 and above also traces. Stored unchanged.
void SetProtocolLogLevel(int level);

// printf-style writers, callable from any thread. Each call writes one whole line
// "[<time text>,<thread id in hex>]:<message>\n" and flushes it; lines of different threads never
// interleave. They never fail visibly.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%d-%d %02d:%02d:%02d" from month (1-12), day, hours, minutes, seconds: no year, no leading zeros on
// month and day.
std::string ProtocolLogTimeText(const std::tm& local);

}  // namespace ZephCloud
