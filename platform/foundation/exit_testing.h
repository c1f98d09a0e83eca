// For tests of what happens when the process exits, run in a death test's own process
// (death_test_style "threadsafe": the child starts afresh, with no thread of an earlier test).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace tavi::exit_testing {

namespace detail {
// Whether the thread `id` of this process has begun to exit, or is gone. The kernel marks a thread
// exiting (PF_EXITING in its flags) before it wakes the thread's joiner, and lists it until a moment
// after: so a thread whose join has returned is found exiting, never running, however loaded the
// machine. A thread past that mark runs none of the process's code again.
inline bool isExiting(const char* id) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", id);
  FILE* file = std::fopen(path, "r");
  if (!file) return true;
  char stat[512];
  const size_t read = std::fread(stat, 1, sizeof stat - 1, file);
  std::fclose(file);
  if (read == 0) return true;  // unlisted between the opening and the reading
  stat[read] = '\0';
  // After the name in parentheses (which may hold any character): the state, five numbers, the flags.
  const char* afterName = std::strrchr(stat, ')');
  char state = 0;
  unsigned long flags = 0;
  if (!afterName || std::sscanf(afterName + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) return false;
  constexpr unsigned long kExiting = 0x4;
  return (flags & kExiting) != 0 || state == 'Z' || state == 'X';
}
}  // namespace detail

// The ids of the process's threads now that run, those that have begun to exit aside.
inline std::set<std::string> threadIds() {
  std::set<std::string> ids;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] != '.' && !detail::isExiting(entry->d_name)) ids.insert(entry->d_name);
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
  size_t left = 0;
  for (const std::string& id : threadIds()) left += threadsBefore().count(id) == 0 ? 1 : 0;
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
// were at this call are left (a test's own thread is joined by `alsoHolds`); else with 2 or 1. A
// sanitizer's own thread starts with the first thread of the process, so one is started and joined
// here before the threads are counted.
inline void expectNoThreadLeftAtExit(std::function<bool()> alsoHolds = {}) {
  std::thread([] {}).join();
  detail::threadsBefore() = threadIds();
  detail::alsoAtExit() = std::move(alsoHolds);
  std::atexit(detail::checkAtExit);
}

}  // namespace tavi::exit_testing
