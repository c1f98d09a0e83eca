// Crash capture runs in child processes (usagelog_crash_child) that start the kit against the
// test's log peer in a home of their own, then crash. A second child started in the same home is
// the next start, which posts what the crash left behind.
#include "usagelog/uncaught_exception_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "usagelog/testing/usagelog_testing.h"

// Runs a helper program that crashes in a chosen way, starts it again in the same home, and checks
// what the log peer received and what the child wrote to standard error. The crash has to happen
// in a process of its own, because a fatal signal would end the test as well. Run order carries
// the meaning: a signal's report waits in the child's home until a "start" run posts it, while an
// uncaught exception is posted before the process dies. The last tests need no child and check the
// report format and the switch setter directly. Each child gets a changed copy of this
// environment.
extern char** environ;

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
using logpeer::LogRecord;

// The status is the raw word from waitpid, so it must be read through the two helpers and not
// compared with a signal or exit code. It stays 0 when no child was started, which reads as exit
// code 0; run() reports that case with its own check.
struct ChildResult {
  int status = 0;
  std::string errors;
  bool killedBy(int signalNumber) const { return WIFSIGNALED(status) && WTERMSIG(status) == signalNumber; }
  bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// The home and the peer last for one test, so runs within a test see each other's reports and runs
// of different tests do not.
class CrashCaptureTest : public testing::UsageLogTest {
 protected:
  // Runs the child in `childHome` and waits for it to end.
  ChildResult run(const std::string& mode) {
    // The counter keeps the outputs of repeated modes apart, as in stderr-segv0, then
    // stderr-start1.
    const std::string errorsPath = joinPath(childHome.path(), "stderr-" + mode + std::to_string(runs_++));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to a file and not a pipe, so the child cannot block on a full pipe while
    // the parent waits for it to end.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      // These three are left out of the copy because they are added below with new values;
      // otherwise the child would see two entries of one name.
      if (!hasPrefix(*entry, "TAVI_HOME=") && !hasPrefix(*entry, "TSAN_OPTIONS=") && !hasPrefix(*entry, "ASAN_OPTIONS=")) {
        environment.emplace_back(*entry);
      }
    }
    environment.push_back("TAVI_HOME=" + childHome.path());
    // Under a sanitizer the child's crash is the kit's to report, not the sanitizer's.
    const std::string quietSanitizer = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0";
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS"}) {
      const char* inherited = std::getenv(name);
      // Inherited options are kept and the quiet ones come last, since a later sanitizer flag
      // overrides an earlier one. With "halt_on_error=1" inherited, the entry is
      // "TSAN_OPTIONS=halt_on_error=1:handle_segv=0:…"; with nothing inherited there is no leading
      // colon.
      environment.push_back(std::string(name) + "=" + (inherited ? std::string(inherited) + ":" : "") + quietSanitizer);
    }
    std::vector<char*> envp;
    // The pointers lead into the strings of environment, so that vector must not change from here
    // until the spawn. The array has to end with a null pointer.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The helper is looked up beside the running test binary, so the current directory does not
    // matter.
    std::string program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / USAGELOG_CRASH_CHILD;
    std::string base = peer.baseUrl();
    std::string ca = peer.caCertificatePath();
    char* argv[] = {program.data(), const_cast<char*>(mode.c_str()), base.data(), ca.data(), nullptr};
    pid_t pid = 0;
    ChildResult result;
    // posix_spawn returns its error number and does not set errno, so the result itself is
    // compared with 0.
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Skipped when the pid is still 0, because waitpid would then wait for any child in the
    // process group.
    if (pid > 0) ::waitpid(pid, &result.status, 0);
    // Read after the child has ended, so the output is complete.
    result.errors = readFile(errorsPath).value_or("");
    return result;
  }

  // Picks the crash events out of whatever the peer has received, in the order received. Records
  // without an eventId are passed over first, since at() would throw on them.
  std::vector<LogRecord> crashRecords() const {
    std::vector<LogRecord> found;
    for (const LogRecord& record : peer.records()) {
      if (record.count("eventId") && record.at("eventId") == kCrashEventId) found.push_back(record);
    }
    return found;
  }

  // The child's home: made by the test, kept apart from the test's own.
  struct ChildHome {
    ChildHome() {
      char pattern[] = "/tmp/usagelog_child.XXXXXX";
      // mkdtemp fills in the X's of the pattern in place, so the array then holds the real path;
      // on failure the path is left empty.
      path_ = ::mkdtemp(pattern) ? pattern : "";
    }
    ~ChildHome() { (void)removeItem(path_); }  // a scratch folder left in /tmp harms no test
    const std::string& path() const { return path_; }
    std::string path_;
  } childHome;

 private:
  int runs_ = 0;
};

TEST_F(CrashCaptureTest, AFatalSignalIsPostedAtTheNextStart) {
  ChildResult crashed = run("segv");
  EXPECT_TRUE(crashed.killedBy(SIGSEGV)) << crashed.status;
  EXPECT_NE(crashed.errors.find("Crash!!!! App : 塔维炒股 1.0.0(1)\n"), std::string::npos) << crashed.errors;
  EXPECT_TRUE(crashRecords().empty());  // nothing is posted from inside the handler

  ChildResult next = run("start");
  EXPECT_TRUE(next.exitedWith(0)) << next.errors;
  auto records = crashRecords();
  ASSERT_EQ(records.size(), 1u);
  const LogRecord& record = records[0];
  EXPECT_EQ(record.at("type"), "INCIDENT");
  // A signal's record has the duration "1"; one for an uncaught exception has "0".
  EXPECT_EQ(record.at("duration"), "1");
  EXPECT_EQ(record.at("appKey"), testing::kTestAppKey);
  EXPECT_TRUE(regexMatches("[0-9a-f]{40}", record.at("deviceId")));
  Json other = jsonMember(record, "other");
  EXPECT_EQ(other["exception_name"], "UncaughtExceptionHandlerSignalExceptionName");
  const std::string reason = other["exception_reason"].get<std::string>();
  EXPECT_TRUE(hasPrefix(reason, "Signal 11 was raised.\nApp : 塔维炒股 1.0.0(1)\nDevice : ")) << reason;
  EXPECT_NE(reason.find("UDID : " + record.at("deviceId") + "\n"), std::string::npos);
  // Standard error is no place for the device id; the record carries it.
  EXPECT_NE(crashed.errors.find("\nUDID : ***\n"), std::string::npos) << crashed.errors;
  EXPECT_EQ(crashed.errors.find(record.at("deviceId")), std::string::npos) << crashed.errors;
  // For a signal these two stay empty, and the addresses travel inside the user info instead.
  EXPECT_EQ(other["exception_callStackReturnAddresses"], "");
  EXPECT_EQ(other["exception_callStackSymbols"], "");
  // The user info is JSON written as a string inside other, so it needs a second parse. Text that
  // does not parse becomes null, and the checks below then fail instead of the parse throwing.
  Json userInfo = parseJson(other["exception_userInfo"].get<std::string>()).value_or(Json());
  EXPECT_EQ(userInfo["UncaughtExceptionHandlerSignalKey"], 11);
  ASSERT_TRUE(userInfo["UncaughtExceptionHandlerAddressesKey"].is_array());
  EXPECT_FALSE(userInfo["UncaughtExceptionHandlerAddressesKey"].empty());

  // The crashed session is the record's session; posted once only.
  auto all = peer.records();
  // The peer's first record comes from the run that crashed, so the equality shows that the report
  // kept that session and did not take the one of the start that posted it.
  EXPECT_EQ(record.at("sessionId"), all.front().at("sessionId"));
  // One more start must find nothing left to post.
  run("start");
  EXPECT_EQ(crashRecords().size(), 1u);
}

TEST_F(CrashCaptureTest, EachFatalSignalEndsTheProcessWithItself) {
  struct Case {
    const char* mode;
    int signalNumber;
  } cases[] = {{"fpe", SIGFPE}, {"abort", SIGABRT}};
  // Both crashes happen before any start, so two reports wait in the same home and a single start
  // must post both.
  for (const Case& c : cases) {
    ChildResult crashed = run(c.mode);
    // The child must die of the signal itself, not exit with a code, so whoever waits for it still
    // sees the true cause.
    EXPECT_TRUE(crashed.killedBy(c.signalNumber)) << c.mode << " " << crashed.status;
  }
  run("start");
  auto records = crashRecords();
  ASSERT_EQ(records.size(), 2u);
  std::vector<int> signals;
  for (const LogRecord& record : records) {
    Json userInfo = parseJson(jsonMember(record, "other")["exception_userInfo"].get<std::string>()).value_or(Json());
    signals.push_back(userInfo["UncaughtExceptionHandlerSignalKey"].get<int>());
  }
  // Sorted so the test does not depend on the order of posting; SIGABRT (6) comes before SIGFPE
  // (8).
  std::sort(signals.begin(), signals.end());
  EXPECT_EQ(signals, (std::vector<int>{SIGABRT, SIGFPE}));
}

TEST_F(CrashCaptureTest, AnUncaughtExceptionIsPostedThenItsAbortAtTheNextStart) {
  ChildResult crashed = run("exception");
  EXPECT_TRUE(crashed.killedBy(SIGABRT)) << crashed.status;
  // No second start is needed: the exception's record is already at the peer when the process has
  // died.
  auto records = crashRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("duration"), "0");
  Json other = jsonMember(records[0], "other");
  EXPECT_EQ(other["exception_name"], "std::runtime_error");
  EXPECT_EQ(other["exception_reason"], "the order book is empty");
  EXPECT_EQ(other["exception_userInfo"], "{}");
  Json addresses = parseJson(other["exception_callStackReturnAddresses"].get<std::string>()).value_or(Json());
  ASSERT_TRUE(addresses.is_array());
  EXPECT_FALSE(addresses.empty());
  EXPECT_TRUE(addresses[0].is_number());
  EXPECT_TRUE(parseJson(other["exception_callStackSymbols"].get<std::string>()).value_or(Json()).is_array());

  // The abort that followed the exception left a signal report of its own, which this start posts
  // as the second record.
  run("start");
  records = crashRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].at("duration"), "1");
  EXPECT_TRUE(hasPrefix(jsonMember(records[1], "other")["exception_reason"].get<std::string>(), "Signal 6 was raised.\n"));
}

TEST_F(CrashCaptureTest, NothingIsCapturedUnlessTheFourSwitchSetterAskedForIt) {
  // The child still dies of its signal, but with no report on standard error and nothing for the
  // next start to post.
  ChildResult crashed = run("uninstalled");
  EXPECT_TRUE(crashed.killedBy(SIGSEGV));
  EXPECT_EQ(crashed.errors.find("Crash!!!!"), std::string::npos);
  run("start");
  EXPECT_TRUE(crashRecords().empty());
}

TEST_F(CrashCaptureTest, EarlierHandlersRunOnceAfterTheReport) {
  ChildResult crashed = run("chained");
  EXPECT_TRUE(crashed.killedBy(SIGSEGV)) << crashed.status;
  // Installed twice, the kit chains the child's own handler, never itself: one report, one call.
  size_t reports = 0;
  // Searches on from one past the last match, so each report is counted once.
  for (size_t at = crashed.errors.find("Crash!!!!"); at != std::string::npos; at = crashed.errors.find("Crash!!!!", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 1u) << crashed.errors;
  const size_t own = crashed.errors.find("child's own handler ran");
  EXPECT_NE(own, std::string::npos) << crashed.errors;
  // A second match would mean that the child's handler was called twice, for instance through a
  // chain leading back to itself.
  EXPECT_EQ(crashed.errors.find("child's own handler ran", own + 1), std::string::npos);
  run("start");
  EXPECT_EQ(crashRecords().size(), 1u);
}

TEST_F(CrashCaptureTest, TheEleventhSignalIsIgnored) {
  ChildResult child = run("eleventh");
  // An exit code instead of a signal shows that the child outlived what it raised; the next start
  // then finds no report.
  EXPECT_TRUE(child.exitedWith(3)) << child.status;
  run("start");
  EXPECT_TRUE(crashRecords().empty());
}

// The number after info is the length of the text that follows, so that text may contain line
// breaks: "App : x\nA\nB\n" is 8 + 2 + 2 = 12. The second report has an empty session, text with
// no line break before frames, and no end line, so the next report closes it. The third promises
// 400 but stops after "short", and those five characters are kept.
TEST(CrashReportFormatTest, ReportsReadBackAndACutReportKeepsWhatCame) {
  const std::string text =
      "report\nsignal 11\ntime 1700000000123\nsession ABC\ninfo 12\nApp : x\nA\nB\nframes\nf0\nf1\nend\n"
      "report\nsignal 6\ntime 5\nsession \ninfo 3\nxyzframes\ng0\n"
      "report\nsignal 8\ntime 7\nsession S\ninfo 400\nshort";
  auto reports = parseCrashReports(text);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].signal, 11);
  EXPECT_EQ(reports[0].timeMilliseconds, 1700000000123);
  EXPECT_EQ(reports[0].sessionId, "ABC");
  EXPECT_EQ(reports[0].information, "App : x\nA\nB\n");
  EXPECT_EQ(reports[0].frames, (std::vector<std::string>{"f0", "f1"}));
  EXPECT_EQ(reports[1].signal, 6);
  EXPECT_EQ(reports[1].information, "xyz");
  EXPECT_EQ(reports[1].frames, (std::vector<std::string>{"g0"}));
  EXPECT_EQ(reports[2].signal, 8);
  EXPECT_EQ(reports[2].information, "short");
  EXPECT_TRUE(parseCrashReports("").empty());
  // A report whose signal is not a number is dropped, not returned with a default.
  EXPECT_TRUE(parseCrashReports("report\nsignal x\n").empty());
}

TEST(CrashReportFormatTest, SignalRecordOther) {
  CrashReport report;
  report.signal = 11;
  report.information = "App : a 1(2)\n";
  report.frames = {"f0", "f1"};
  Json other = UncaughtExceptionHandler::signalCrashOther(report);
  EXPECT_EQ(other["exception_name"], kSignalExceptionName);
  // The reason is the line naming the signal followed by the report's information, unchanged.
  EXPECT_EQ(other["exception_reason"], "Signal 11 was raised.\nApp : a 1(2)\n");
  EXPECT_EQ(parseJson(other["exception_userInfo"].get<std::string>()),
            (Json{{kSignalKey, 11}, {kAddressesKey, Json::array({"f0", "f1"})}}));
  // Five members: name, reason, user info and the two call-stack fields, which are present for a
  // signal too.
  EXPECT_EQ(other.size(), 5u);
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

TEST(NetworksTallierConfigTest, TheSingleSetterInstallsNothing) {
  // With a null new action, sigaction just reads the handler in place, so taking this snapshot
  // changes nothing.
  struct sigaction before {};
  ::sigaction(SIGSEGV, nullptr, &before);
  const std::terminate_handler terminateBefore = std::get_terminate();
  auto& config = NetworksTallierConfig::sharedInstance();
  // This setter stores the flag and must leave the process's handlers alone, so the signal and
  // terminate handlers are compared before and after.
  config.setIsHandleExceptionLog(true);
  EXPECT_TRUE(config.isHandleExceptionLog());
  struct sigaction after {};
  ::sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(reinterpret_cast<void*>(after.sa_handler), reinterpret_cast<void*>(before.sa_handler));
  EXPECT_EQ(std::get_terminate(), terminateBefore);
  // The configuration is one shared instance, so the flag is turned off again for the tests that
  // follow.
  config.setIsHandleExceptionLog(false);
}

}  // namespace
}  // namespace tavi
