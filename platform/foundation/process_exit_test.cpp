// The threads the foundation starts end when the process exits, before the exit-time destructors:
// each case runs in a process of its own, which exits with the threads still started.
#include "platform/foundation/process_exit.h"

#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/exit_testing.h"
#include "platform/foundation/loop_thread.h"
#include "platform/foundation/run_loop.h"

namespace tavi {
namespace {

using exit_testing::expectNoThreadLeftAtExit;

class ProcessExitTest : public ::testing::Test {
 protected:
  ProcessExitTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::vector<std::string>& heard() {
  static auto* lines = new std::vector<std::string>;
  return *lines;
}

TEST_F(ProcessExitTest, EveryEndIsAskedNewestFirstBeforeAnyIsWaitedForAndAForgottenOneNotAtAll) {
  EXPECT_EXIT(
      {
        expectNoThreadLeftAtExit([] {
          return heard() == std::vector<std::string>{"ask c", "ask a", "wait c", "wait a"};
        });
        for (const char* name : {"a", "b", "c"}) {
          const std::string end = name;
          ExitEndId id = endAtExit([end] { heard().push_back("ask " + end); },
                                   [end] { heard().push_back("wait " + end); });
          if (end == "b") forgetEndAtExit(id);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The check itself: a thread still running fails it at once, and one that has ended passes it even
// while the kernel still lists it, as it does for a moment after the thread's join has returned.
TEST_F(ProcessExitTest, TheCheckCountsAThreadStillRunningButNotOneThatHasEndedAndIsStillListed) {
  EXPECT_EXIT(
      {
        expectNoThreadLeftAtExit();
        std::thread([] {
          for (;;) ::pause();
        }).detach();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "1 thread\\(s\\) still running");

  // The process's first thread ends as a joined thread does (the kernel clears the word it was
  // given and wakes its waiter, the join's own means) and, being the first, stays listed until the
  // process ends: the window a joined thread passes through, held open.
  EXPECT_EXIT(
      {
        static std::atomic<int> running{1};
        std::thread([] {
          while (running.load() != 0) ::syscall(SYS_futex, &running, FUTEX_WAIT, 1, nullptr, nullptr, 0);
          const std::string first = std::to_string(::getpid());
          if (::access(("/proc/self/task/" + first).c_str(), F_OK) != 0) ::_exit(3);  // no longer listed: no case
          ::_exit(exit_testing::threadIds().count(first) == 0 ? 0 : 1);
        }).detach();
        ::syscall(SYS_set_tid_address, &running);
        ::syscall(SYS_exit, 0);
      },
      ::testing::ExitedWithCode(0), "");
}

struct Case {
  const char* name;
  std::function<void()> start;  // leaves the threads running, as the process's own do
  std::function<bool()> atExit;
};

std::atomic<int> ran{0};

TEST_F(ProcessExitTest, TheThreadsOfThePoolTheQueuesAndTheLoopsEndAtExit) {
  const Case cases[] = {
      {"a pool worker that ran a task",
       [] {
         dispatchGlobal([] { ++ran; });
         drainGlobal();
       },
       [] { return ran == 1; }},
      {"a queue that lives for the process, its tasks still queued at exit",
       [] {
         auto* queue = new SerialQueue("kept");
         for (int i = 0; i < 3; ++i) queue->async([] { ++ran; });
       },
       [] { return ran == 3; }},
      {"a pool task waiting on the main loop, which never runs again",
       [] {
         std::promise<void> waiting;
         dispatchGlobal([&waiting] {
           waiting.set_value();
           dispatchMainSync([] { ++ran; });
         });
         waiting.get_future().wait();
       },
       [] { return ran == 0; }},
      {"a queue whose thread starts after the object that owns it was made, and after another queue's",
       [] {
         auto* early = new SerialQueue("early");
         early->async([] {});
         // Its destructor runs at exit: the threads must have ended by then.
         static struct Owner {
           SerialQueue queue{"owned"};
           ~Owner() {
             for (const std::string& id : exit_testing::threadIds()) {
               if (!exit_testing::detail::threadsBefore().count(id)) ::_exit(3);
             }
           }
         } owner;
         owner.queue.async([] { ++ran; });
       },
       [] { return ran == 1; }},
      {"a loop thread that lives for the process",
       [] {
         auto* thread = new LoopThread();
         thread->loop()->perform([] { ++ran; }, true);
       },
       [] { return ran == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          expectNoThreadLeftAtExit(c.atExit);
          c.start();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace tavi
