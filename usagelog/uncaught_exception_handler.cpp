/*
 * Records crashes on two paths. An uncaught C++ exception is turned into a usage event in
 * onTerminate, while the process can still store it. A signal is written by onSignal into a report
 * file opened beforehand, and sendPendingCrashReports in a later run reads such files and sends
 * them as events. installSignalHandlers and noteSessionId prepare what the signal path reads,
 * because a handler must not allocate or wait for a lock. writeReport and parseCrashReports share
 * one text format and have to change together.
 */
#include "usagelog/uncaught_exception_handler.h"

#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/device.h"
#include "usagelog/networks_server.h"
#include "usagelog/networks_tallier.h"
#include "usagelog/networks_utils.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
namespace uncaught_exception_handler {
constexpr char kTag[] = "NetworksTallier";
}  // namespace uncaught_exception_handler
constexpr int kSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS};
constexpr char kReportSuffix[] = ".report";

// State the signal handler reads. Written at install (under installMutex) before the handlers go in.
std::mutex installMutex;
std::atomic<int> signalCount{0};
std::atomic<int> reportFd{-1};
std::atomic<const std::string*> information{nullptr};  // kept for the process once set
// The same with the device id hidden, for standard error, which anyone near the process may read
// (a terminal, a system log); the report file and the record keep the id.
std::atomic<const std::string*> consoleInformation{nullptr};  // kept for the process once set
std::atomic<long> waitNanoseconds{1'000'000'000};
std::atomic_flag writingReport = ATOMIC_FLAG_INIT;
struct sigaction previousActions[NSIG];
bool havePrevious[NSIG];
// Path of the file behind reportFd, guarded by installMutex; sendPendingCrashReports uses it to
// pass over this process's own open file.
std::string* ownReportPath = nullptr;
std::terminate_handler previousTerminate = nullptr;

// Orders the writers of sessionText; writeReport reads the array without it, since a signal
// handler must not wait for a lock.
std::mutex sessionMutex;
char sessionText[64];

// ---------------------------------------------------------------------------------------------
// Async-signal-safe writing

void writeBytes(int fd, const char* data, size_t length) {
  // write may take part of the data or be interrupted, so the loop goes on from where it stopped;
  // another failure ends it silently.
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    length -= static_cast<size_t>(written);
  }
}

void writeText(int fd, const char* text) { writeBytes(fd, text, std::strlen(text)); }

// Formats by hand because printf is not async-signal-safe. Digits are filled in from the end of
// the buffer, so -42 is laid down as 2, 4 and then the sign; the do loop gives 0 its one digit.
void writeNumber(int fd, long long value) {
  char digits[24];
  size_t at = sizeof digits;
  const bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the smallest long long from overflowing.
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (negative) digits[--at] = '-';
  writeBytes(fd, digits + at, sizeof digits - at);
}

// Writes one report as lines of a word and a value. The information has line breaks of its own, so
// its byte count goes in front and the parser takes that many bytes.
void writeReport(int fd, int signalNumber) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::string* info = information.load();
  writeText(fd, "report\nsignal ");
  writeNumber(fd, signalNumber);
  writeText(fd, "\ntime ");
  // Milliseconds since 1970: 1,700,000,000 s and 678,900,000 ns give 1700000000678.
  writeNumber(fd, static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000);
  writeText(fd, "\nsession ");
  writeBytes(fd, sessionText, ::strnlen(sessionText, sizeof sessionText));
  writeText(fd, "\ninfo ");
  writeNumber(fd, info ? static_cast<long long>(info->size()) : 0);
  writeText(fd, "\n");
  if (info) writeBytes(fd, info->data(), info->size());
  writeText(fd, "frames\n");
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  // Leave out this function and the handler; the frames from the signal's trampoline on stay.
  const int skip = count > 2 ? 2 : 0;
  ::backtrace_symbols_fd(frames + skip, count - skip, fd);
  writeText(fd, "end\n");
}

// Works in a fixed order: report file, standard error, the wait, the handler installed before this
// one, and then the default action, which ends the process.
void onSignal(int signalNumber, siginfo_t* signalInfo, void* context) {
  const int savedErrno = errno;
  if (signalCount.fetch_add(1) + 1 > kMaxReportedSignals) {
    errno = savedErrno;
    return;
  }
  const int fd = reportFd.load();
  // One writer at a time; a second crashing thread does not garble the first one's report.
  if (fd >= 0 && !writingReport.test_and_set()) {
    writeReport(fd, signalNumber);
    // Released for a later signal; the file is opened for appending, so it can hold several
    // reports.
    writingReport.clear();
  }
  writeText(STDERR_FILENO, "Crash!!!! ");
  if (const std::string* info = consoleInformation.load()) writeBytes(STDERR_FILENO, info->data(), info->size());

  const long wait = waitNanoseconds.load();
  timespec pause{wait / 1'000'000'000, wait % 1'000'000'000};
  // nanosleep leaves the unslept rest in pause, so a sleep cut short by another signal goes on and
  // does not start over.
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }

  // The handler that was there before the kit's gets its turn.
  if (signalNumber > 0 && signalNumber < NSIG && havePrevious[signalNumber]) {
    // The old action goes back in before it is called, so a handler that raises the signal again
    // meets its own action and not onSignal.
    const struct sigaction& previous = previousActions[signalNumber];
    ::sigaction(signalNumber, &previous, nullptr);
    if (previous.sa_flags & SA_SIGINFO) {
      if (previous.sa_sigaction) previous.sa_sigaction(signalNumber, signalInfo, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler) {
      previous.sa_handler(signalNumber);
    }
  }
  // Whatever it did, the process ends with the signal it received.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signalNumber, &fallback, nullptr);
  // The signal is blocked while its handler runs, and raise would leave it pending; unblocked, it
  // takes the default action at once. Should the process outlive that, the exit code is 128 plus
  // the signal, 139 for signal 11.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signalNumber);
  ::_exit(128 + signalNumber);
}

// ---------------------------------------------------------------------------------------------
// The exception path

std::string currentExceptionName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return std::string();
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  // A type name that cannot be demangled is used as it is; "St13runtime_error" normally becomes
  // "std::runtime_error".
  std::string name = status == 0 && demangled ? demangled : type->name();
  std::free(demangled);
  return name;
}

// Sends a record for the first uncaught exception; a terminate without a current exception skips
// that part. Where the signal handlers are installed, the abort at the end passes through onSignal
// as well.
void onTerminate() {
  static std::atomic<bool> reported{false};
  if (std::exception_ptr current = std::current_exception(); current && !reported.exchange(true)) {
    // An exception that left a terminate handler would call terminate again, so the outer catch
    // swallows what the reporting throws.
    try {
      const std::string name = currentExceptionName();
      std::string reason;
      // Rethrowing gives access to what(); an exception not derived from std::exception leaves the
      // reason empty.
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        reason = e.what();
      } catch (...) {
      }
      // No unwinding happened: this stack still runs through the throw.
      void* frames[128];
      const int count = ::backtrace(frames, 128);
      Json addresses = Json::array();
      Json symbols = Json::array();
      char** texts = ::backtrace_symbols(frames, count);
      // Starts at 1 to leave out onTerminate's own frame; addresses are still collected when the
      // symbol texts could not be allocated.
      for (int i = 1; i < count; ++i) {
        addresses.push_back(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(frames[i])));
        if (texts) symbols.push_back(texts[i]);
      }
      std::free(texts);
      NetworksTallier::sharedInstance().sendEvent(
          kCrashEventId, 0, UncaughtExceptionHandler::crashOther(name, reason, Json(), addresses, symbols));
      if (!NetworksServer::sharedInstance().drain(1.0)) {
        TAVI_LOG(Warning, uncaught_exception_handler::kTag, "crash record not stored within 1 s; it may be lost");
      }
    } catch (...) {
    }
  }
  if (previousTerminate) previousTerminate();
  std::abort();
}

// The application information with the value of its "UDID : " line replaced by "***", as the
// usage log's diagnostic dumps hide the device id.
std::string withoutDeviceId(std::string info) {
  constexpr std::string_view kLabel = "UDID : ";
  const size_t at = info.find(kLabel);
  if (at == std::string::npos) return info;
  const size_t start = at + kLabel.size();
  // min turns npos into the end of the text, for a last line without a line break.
  const size_t end = std::min(info.find('\n', start), info.size());
  if (end > start) info.replace(start, end - start, "***");
  return info;
}

// Process ids come round again, so a random part of eight hexadecimal digits follows, as in
// crash-412-0a1b2c3d.report; without it the truncating open could empty a report not yet sent.
std::string newReportPath() {
  std::random_device device;
  return joinPath(UncaughtExceptionHandler::reportFolder(),
                  format("crash-%@-%08x%@", static_cast<long long>(::getpid()), device(), kReportSuffix));
}

// Lines of a report: "<word> <value>" up to the line break.
[[nodiscard]] bool takeLine(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) {
    line = text;
    text = {};
  } else {
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  return true;
}

// Takes a line when it starts with the word, "signal 11" giving "11". On a mismatch the text stays
// where it was, so the caller can try the next field.
[[nodiscard]] bool takeField(std::string_view& text, std::string_view word, std::string_view& value) {
  std::string_view probe = text;
  std::string_view line;
  if (!takeLine(probe, line) || line.substr(0, word.size()) != word) return false;
  line.remove_prefix(word.size());
  if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  value = line;
  text = probe;
  return true;
}

}  // namespace

// Expects the fields in writeReport's order. The signal line is required and the others may be
// absent; lines outside a report are skipped until the next "report".
std::vector<CrashReport> parseCrashReports(std::string_view text) {
  std::vector<CrashReport> reports;
  std::string_view line;
  while (takeLine(text, line)) {
    if (line != "report") continue;
    CrashReport report;
    std::string_view value;
    if (!takeField(text, "signal", value)) continue;
    report.signal = intValueOf(value);
    if (takeField(text, "time", value)) report.timeMilliseconds = longLongValueOf(value);
    if (takeField(text, "session", value)) report.sessionId = std::string(value);
    if (takeField(text, "info", value)) {
      // Held between 0 and what is left: a count of 120 with 50 bytes remaining takes 50.
      const size_t length = std::min<size_t>(static_cast<size_t>(std::max(0LL, longLongValueOf(value))), text.size());
      report.information = std::string(text.substr(0, length));
      text.remove_prefix(length);
    }
    if (takeField(text, "frames", value)) {
      while (!text.empty()) {
        // Read through a copy, so a "report" line found here is still in the text for the outer
        // loop.
        std::string_view probe = text;
        (void)takeLine(probe, line);  // the text is not empty here
        if (line == "report") break;  // this one was cut short; the next starts here
        text = probe;
        if (line == "end") break;
        report.frames.emplace_back(line);
      }
    }
    if (report.signal > 0) reports.push_back(std::move(report));
  }
  return reports;
}

void UncaughtExceptionHandler::installTerminateHandler() {
  std::lock_guard lock(installMutex);
  std::terminate_handler previous = std::set_terminate(onTerminate);
  // On a repeated install the old handler is onTerminate itself; storing it would make onTerminate
  // call itself without end.
  if (previous != onTerminate) previousTerminate = previous;
}

// Can be called again: the information and the open file are kept, and a handler set by others in
// the meantime replaces the saved one. What is built here for onSignal is ready before the first
// handler goes in.
void UncaughtExceptionHandler::installSignalHandlers() {
  std::lock_guard lock(installMutex);
  // The first call of backtrace loads its unwinder, which must not happen inside a handler.
  void* warmUp[2];
  ::backtrace(warmUp, 2);
  if (!information.load()) {
    const std::string* full = new std::string(applicationInformation());
    consoleInformation.store(new std::string(withoutDeviceId(*full)));
    information.store(full);
  }
  if (reportFd.load() < 0) {
    (void)makeDirectories(reportFolder(), 0700);  // a missing folder shows as the open failing below
    std::string path = newReportPath();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ownReportPath = new std::string(std::move(path));
      reportFd.store(fd);
    } else {
      // The handlers still go in without a file; a signal then reaches standard error and the
      // earlier handler, and a later call tries to open a file again.
      TAVI_LOG(Warning, uncaught_exception_handler::kTag,
               "cannot open the crash report file; crashes by signal go unreported");
    }
  }
  struct sigaction action {};
  action.sa_sigaction = onSignal;
  // SA_ONSTACK uses a thread's alternate signal stack where it has one, which is needed when the
  // crash is an overflowing stack.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kSignals) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : kSignals) {
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    // Saving onSignal as its own predecessor would make it call itself, so a signal already taken
    // keeps its saved action.
    const bool ours = (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onSignal;
    if (!ours) {
      previousActions[signalNumber] = current;
      havePrevious[signalNumber] = true;
    }
    ::sigaction(signalNumber, &action, nullptr);
  }
}

// The caller's stack as symbol texts, without this function's own frame; empty when the texts
// cannot be allocated.
std::vector<std::string> UncaughtExceptionHandler::backtrace() {
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  std::vector<std::string> result;
  char** texts = ::backtrace_symbols(frames, count);
  if (!texts) return result;
  for (int i = 1; i < count; ++i) result.emplace_back(texts[i]);
  std::free(texts);
  return result;
}

std::string UncaughtExceptionHandler::applicationInformation() {
  const Bundle& bundle = Bundle::main();
  auto info = [&bundle](const char* key) {
    const PlistValue* value = bundle.objectForInfoDictionaryKey(key);
    return value && value->isString() ? value->asString() : std::string();
  };
  // withoutDeviceId searches for "UDID : ", so that label has to change in both places.
  return format("App : %@ %@(%@)\nDevice : %@\nOS Version : %@ %@\nUDID : %@\n", info("CFBundleDisplayName"),
                info("CFBundleShortVersionString"), info("CFBundleVersion"), UIDevice::currentDevice().model(),
                NetworksUtils::getSystemName(), NetworksUtils::getSystemVersion(), NetworksUtils::getDeviceUDID());
}

// The last three members are strings holding JSON text, not nested JSON; a null userInfo becomes
// "{}" and null arrays become "".
Json UncaughtExceptionHandler::crashOther(const std::string& name, const std::string& reason, const Json& userInfo,
                                          const Json& addresses, const Json& symbols) {
  return Json{{"exception_name", name},
              {"exception_reason", reason},
              {"exception_userInfo", NetworksUtils::dicTransToStr(userInfo)},
              {"exception_callStackReturnAddresses", NetworksUtils::arrayTransToStr(addresses)},
              {"exception_callStackSymbols", NetworksUtils::arrayTransToStr(symbols)}};
}

Json UncaughtExceptionHandler::signalCrashOther(const CrashReport& report) {
  const std::string pattern = Bundle::main().localizedStringForKey("Signal %d was raised.\n%@", "");
  Json userInfo = Json{{kSignalKey, report.signal}, {kAddressesKey, report.frames}};
  // The signal's exception was never raised, so it has no call stack of its own.
  return crashOther(kSignalExceptionName, format(pattern, report.signal, report.information), userInfo, Json(),
                    Json());
}

std::string UncaughtExceptionHandler::reportFolder() {
  return joinPath(libraryDirectory(), "NetworksTallierCrashReports");
}

void UncaughtExceptionHandler::sendPendingCrashReports() {
  NetworksServer& server = NetworksServer::sharedInstance();
  // Without an app key the files are left alone, so a later call can still send them.
  if (server.appKey().empty()) return;
  const std::string folder = reportFolder();
  std::string own;
  {
    std::lock_guard lock(installMutex);
    if (ownReportPath) own = *ownReportPath;
  }
  const std::string session = NetworksTallier::sharedInstance().sessionId();
  for (const std::string& name : contentsOfDirectory(folder)) {
    const std::string path = joinPath(folder, name);
    if (!hasSuffix(name, kReportSuffix) || path == own) continue;
    std::optional<std::string> text = readFile(path);
    if (!removeItem(path))
      TAVI_LOG(Warning, uncaught_exception_handler::kTag,
               "crash report not removed; it is sent again next start: " + path);
    if (!text) continue;
    for (const CrashReport& report : parseCrashReports(*text)) {
      NetworksEvent record(std::string(), kCrashEventId, 1, signalCrashOther(report),
                           report.sessionId.empty() ? session : report.sessionId);
      // The time of the crash replaces that of the new record, which is made after the event.
      if (report.timeMilliseconds > 0) record.time = std::to_string(report.timeMilliseconds);
      server.sendEvent(std::move(record));
    }
  }
}

// Keeps up to 63 bytes of the id and a closing zero in a fixed array, which the handler can read
// without touching the heap.
void UncaughtExceptionHandler::noteSessionId(const std::string& sessionId) {
  std::lock_guard lock(sessionMutex);
  const size_t length = std::min(sessionId.size(), sizeof sessionText - 1);
  std::memcpy(sessionText, sessionId.data(), length);
  sessionText[length] = '\0';
}

// 0.25 gives 250,000,000 ns; a negative value counts as 0.
void UncaughtExceptionHandler::setReportWaitForTesting(double seconds) {
  waitNanoseconds.store(static_cast<long>(std::max(0.0, seconds) * 1e9));
}

void UncaughtExceptionHandler::setSignalCountForTesting(int count) { signalCount.store(count); }

}  // namespace tavi
