// Crash capture: a C++ exception that reaches the terminate handler, and the fatal signals SIGABRT,
// SIGILL, SIGSEGV, SIGFPE and SIGBUS, become incident records "APP_UNCAUGHT_EXCEPTION_HANDLED"
// (duration 0 for an exception, 1 for a signal) whose other dictionary holds the five
// "exception_*" texts.
//
// The exception path runs on the thread that raised: it hands the record over, waits up to one
// second for the post, then lets the earlier terminate handler (or abort) end the process, whose
// SIGABRT the signal path then reports as well.
//
// The signal path does only what is safe in a signal handler: it appends a crash report to a file
// opened when capture was installed (crash_report_format below), writes "Crash!!!! <application
// information>" to standard error (its "UDID : " value as "***"), waits one second, calls the handler installed before the kit's,
// and ends the process with the signal it received. The next start of the kit in the same home
// posts the report as the record the signal stands for. SIGPIPE is left alone.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tavi {

inline constexpr char kCrashEventId[] = "APP_UNCAUGHT_EXCEPTION_HANDLED";
inline constexpr char kSignalExceptionName[] = "UncaughtExceptionHandlerSignalExceptionName";
inline constexpr char kSignalKey[] = "UncaughtExceptionHandlerSignalKey";
inline constexpr char kAddressesKey[] = "UncaughtExceptionHandlerAddressesKey";
// Signals after this many in one process are ignored (a storm of signals).
inline constexpr int kMaxReportedSignals = 10;

// One report as the signal handler wrote it.
//
// crash_report_format: a report file holds any number of reports, each
//   "report\n" "signal <n>\n" "time <ms since 1970>\n" "session <id>\n"
//   "info <byte count>\n" <that many bytes of application information>
//   "frames\n" <one line per stack frame> "end\n"
// A report cut short (the process died while writing) keeps what came before the cut.
struct CrashReport {
  int signal = 0;
  int64_t timeMilliseconds = 0;
  std::string sessionId;
  std::string information;
  std::vector<std::string> frames;
};
std::vector<CrashReport> parseCrashReports(std::string_view text);

class UncaughtExceptionHandler {
 public:
  // Installs the terminate handler; an earlier one (never the kit's own) is kept and called after.
  static void installTerminateHandler();
  // Installs the signal handlers and opens this process's report file; earlier handlers (never the
  // kit's own) are kept and called after the report.
  static void installSignalHandlers();

  // The current thread's stack, innermost first, without this function's own frame.
  static std::vector<std::string> backtrace();
  // "App : <name> <version>(<build>)\nDevice : <model>\nOS Version : <system> <version>\nUDID : <id>\n".
  static std::string applicationInformation();
  // The five-entry other dictionary of a crash record. `userInfo`, `addresses` and `symbols` may
  // be null.
  static nlohmann::ordered_json crashOther(const std::string& name, const std::string& reason,
                                           const nlohmann::ordered_json& userInfo,
                                           const nlohmann::ordered_json& addresses,
                                           const nlohmann::ordered_json& symbols);
  // The other dictionary of a signal's record.
  static nlohmann::ordered_json signalCrashOther(const CrashReport& report);

  // Hands the reports left by earlier processes in this home to the server and removes their
  // files. Nothing happens while the server has no app key (the files wait for the next start).
  static void sendPendingCrashReports();
  // Where report files are kept: <Library>/NetworksTallierCrashReports.
  static std::string reportFolder();
  // Remembers the session id for a report written at crash time.
  static void noteSessionId(const std::string& sessionId);

  // Tests: the wait before the process ends on the signal path (1 s by default), and the count of
  // signals already reported.
  static void setReportWaitForTesting(double seconds);
  static void setSignalCountForTesting(int count);
};

}  // namespace tavi
