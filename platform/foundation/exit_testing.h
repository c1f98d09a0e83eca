// For tests of what happens when the process exits, run in a death test's own process
// (death_test_style "threadsafe": the child starts afresh, with no thread of an earlier test).
#pragma once

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace tavi::exit_testing {

// The ids of the process's threads now.
inline std::set<std::string> threadIds() {
  std::set<std::string> ids;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] != '.') ids.insert(entry->d_name);
    }
    ::closedir(tasks);
  }
  return ids;
}

namespace detail {
inline std::set<std::string>& threadsBefore() {
  static auto* ids = new std::set<std::string>;
  return *ids;
}
inline std::function<bool()>& alsoAtExit() {
  static auto* check = new std::function<bool()>;
  return *check;
}
// Ends the process: 0 when `alsoAtExit` holds and then no thread is left beyond those there were
// before.
inline void checkAtExit() {
  if (alsoAtExit() && !alsoAtExit()()) {
    std::fprintf(stderr, "the check at exit failed\n");
    ::_exit(2);
  }
  // A thread whose join has returned may still be listed for a moment: the kernel wakes the joiner
  // as the thread lets go of its memory and unlists it only after. So a thread counts as left only
  // while it stays listed for a whole second.
  auto threadsLeft = [] {
    size_t left = 0;
    for (const std::string& id : threadIds()) left += threadsBefore().count(id) == 0 ? 1 : 0;
    return left;
  };
  size_t left = threadsLeft();
  for (int waited = 0; left > 0 && waited < 1000; ++waited) {
    const timespec millisecond{0, 1'000'000};
    ::nanosleep(&millisecond, nullptr);
    left = threadsLeft();
  }
  if (left > 0) {
    std::fprintf(stderr, "%zu thread(s) still running when the exit-time destructors begin\n", left);
    ::_exit(1);
  }
  ::_exit(0);
}
}  // namespace detail

// Call first, before the test starts any thread: registers the check that runs when the process
// exits after every end of a thread registered later (exit runs last what it was given first). The
// process then ends with 0 when `alsoHolds` (when given) is true, and then only the threads there
// were at this call are left (a test's own thread is joined by `alsoHolds`); else with 2 or 1. A sanitizer's own thread starts with the first thread of
// the process, so one is started and joined here before the threads are counted.
inline void expectNoThreadLeftAtExit(std::function<bool()> alsoHolds = {}) {
  std::thread([] {}).join();
  detail::threadsBefore() = threadIds();
  detail::alsoAtExit() = std::move(alsoHolds);
  std::atexit(detail::checkAtExit);
}

}  // namespace tavi::exit_testing
