#include "platform/foundation/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/loop_thread.h"
#include "platform/foundation/run_loop.h"

namespace tavi {
namespace {

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { main_.runPending(); }
  TimeInterval elapsed() const { return Clock::current().monotonic() - start_; }

  ScopedManualClock clock_;
  RunLoop& main_ = RunLoop::main();
  TimeInterval start_ = Clock::current().monotonic();
};

TEST_F(DispatchTest, MainQueueRunsOnTheMainThread) {
  std::atomic<bool> onMain{false};
  std::atomic<bool> done{false};
  dispatchGlobal([&] {
    dispatchMain([&] {
      onMain = RunLoop::isMainThread();
      done = true;
    });
  });
  EXPECT_TRUE(main_.runUntil([&] { return done.load(); }, 1.0));
  EXPECT_TRUE(onMain);

  // From the main thread a sync dispatch runs at once; from a worker it waits for the main loop.
  bool inlineRan = false;
  dispatchMainSync([&] { inlineRan = true; });
  EXPECT_TRUE(inlineRan);
  std::atomic<int> order{0};
  std::atomic<int> ranAt{0};
  std::atomic<int> returnedAt{0};
  std::thread worker([&] {
    dispatchMainSync([&] { ranAt = ++order; });
    returnedAt = ++order;
  });
  // A plain thread is invisible to the manual clock's stepping, so the loop only serves posts here,
  // however long a loaded machine takes to schedule the worker.
  while (returnedAt.load() == 0) main_.runOnce(0.01);
  worker.join();
  EXPECT_EQ(ranAt.load(), 1);
  EXPECT_EQ(returnedAt.load(), 2);
}

TEST_F(DispatchTest, DispatchAfterWaitsForTheClock) {
  std::vector<TimeInterval> ran;
  dispatchAfter(0.3, [&] { ran.push_back(elapsed()); });
  main_.runFor(0.2);
  EXPECT_TRUE(ran.empty());
  main_.runFor(0.2);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_NEAR(ran[0], 0.3, 1e-9);
}

TEST_F(DispatchTest, SerialQueueRunsOneTaskAtATimeInOrder) {
  SerialQueue queue("zc.send");
  EXPECT_EQ(queue.label(), "zc.send");
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> order;  // touched only by the queue's tasks
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < 100; ++i) {
        queue.async([&, p, i] {
          if (++inside > 1) overlapped = true;
          order.push_back(p * 1000 + i);
          --inside;
        });
      }
    });
  }
  for (auto& t : producers) t.join();
  queue.drain();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 300u);
  // Each producer's tasks kept their order.
  int last[3] = {-1, -1, -1};
  for (int v : order) {
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
}

TEST_F(DispatchTest, SerialQueueKnowsItsLabelAndRunsSyncFromItselfInline) {
  SerialQueue queue("zc.receive");
  std::string seen;
  bool nestedRan = false;
  queue.sync([&] {
    seen = SerialQueue::currentLabel();
    queue.sync([&] { nestedRan = true; });  // would wait for itself forever
  });
  EXPECT_EQ(seen, "zc.receive");
  EXPECT_TRUE(nestedRan);
  EXPECT_EQ(SerialQueue::currentLabel(), "main");
  std::string global;
  dispatchGlobal([&] { global = SerialQueue::currentLabel(); });
  drainGlobal();
  EXPECT_EQ(global, "global");
}

TEST_F(DispatchTest, DestroyedQueueFinishesWhatWasQueued) {
  std::atomic<int> ran{0};
  {
    SerialQueue queue("logger");
    for (int i = 0; i < 50; ++i) queue.async([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 50);
}

TEST_F(DispatchTest, SemaphoreWaitTimesOutByTheClockOrTakesASignal) {
  // The pacing of sector requests: take a permit, waiting at most 30 ms, and go on without one.
  SerialQueue queue("Semaphore");
  Semaphore semaphore(1);
  std::vector<bool> got;
  std::vector<TimeInterval> at;
  for (int i = 0; i < 3; ++i) {
    queue.async([&] {
      got.push_back(semaphore.wait(0.03));
      at.push_back(elapsed());
    });
  }
  main_.runFor(0.1);
  queue.drain();
  EXPECT_EQ(got, (std::vector<bool>{true, false, false}));
  ASSERT_EQ(at.size(), 3u);
  EXPECT_DOUBLE_EQ(at[0], 0.0);
  EXPECT_NEAR(at[1], 0.03, 1e-9);
  EXPECT_NEAR(at[2], 0.06, 1e-9);

  // A signal from another thread ends a wait without any time passing.
  Semaphore empty(0);
  std::thread signaller([&] { empty.signal(); });
  EXPECT_TRUE(empty.wait(kWaitForever));
  signaller.join();
  EXPECT_FALSE(empty.wait(0));
}

TEST_F(DispatchTest, SteppingWaitsForQueuedWorkBeforeMovingOn) {
  // A queue task blocked on the clock is released by the step to 0.5 s and then schedules work on
  // the main loop; the stepper must let it do so before jumping to the end.
  SerialQueue queue("reconnect");
  Semaphore never(0);
  std::vector<TimeInterval> ran;
  queue.async([&] {
    never.wait(0.5);
    dispatchAfter(1.0, [&] { ran.push_back(elapsed()); });
  });
  main_.runFor(2.0);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_NEAR(ran[0], 1.5, 1e-9);
}

// A step may look at the board at any moment. Work in a timed wait on the manual clock gives itself
// back for the wait and offers its deadline instead; a move of the clock wakes it to look at the time
// and wait again, and a signal or the move that reaches the deadline hands it back to work. At no
// moment of that may the board look settled without the deadline: a step looking then would run
// past it to its own end (an answer a local server held to 4 s came at the end of a 30 s step).
TEST_F(DispatchTest, WorkInATimedWaitIsAtWorkOrOffersItsDeadlineAtEveryMoment) {
  struct Case {
    const char* name;
    bool onLoop;     // a task of a run loop's thread, else a queued task
    bool signalled;  // the wait ends by a signal from another thread, else by time
  };
  for (const Case& c : {Case{"queued, signalled", false, true}, Case{"queued, timed out", false, false},
                        Case{"on a loop, signalled", true, true}, Case{"on a loop, timed out", true, false}}) {
    SCOPED_TRACE(c.name);
    // Shared with the watch, which a thread may still be calling as it is removed.
    struct Seen {
      std::mutex mutex;
      std::condition_variable changed;
      bool waiting = false;  // the task is in its wait, or on its way in or out
      bool offered = false;  // settled with the deadline offered: the task waits
      int hidden = 0;        // settled with the deadline not offered while the task waits
    };
    auto seen = std::make_shared<Seen>();
    const TimeInterval deadline = Clock::current().monotonic() + 4;
    PendingWork::watchForTesting([seen, deadline] {
      const PendingWork::Picture picture = PendingWork::picture(0);
      std::lock_guard lock(seen->mutex);
      if (!seen->waiting || !picture.settled) return;
      if (picture.nextTimer <= deadline) {
        seen->offered = true;
      } else {
        ++seen->hidden;
      }
      seen->changed.notify_all();
    });
    struct StopWatching {
      ~StopWatching() { PendingWork::watchForTesting(nullptr); }
    } stopWatching;
    const auto waitsWithItsDeadlineOffered = [&] {
      std::unique_lock lock(seen->mutex);
      const bool offered = seen->changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen->offered; });
      seen->offered = false;
      return offered;
    };

    SerialQueue queue("reconnect");
    std::optional<LoopThread> network;
    if (c.onLoop) network.emplace();
    // Made after the loop: a move of the clock marks the loop at work before it wakes the wait.
    Semaphore semaphore(0);
    std::optional<bool> got;
    DispatchTask task = [&] {
      {
        std::lock_guard lock(seen->mutex);
        seen->waiting = true;
      }
      const bool taken = semaphore.wait(4);
      std::lock_guard lock(seen->mutex);
      got = taken;
      seen->waiting = false;
    };
    if (c.onLoop) {
      network->loop()->perform(task, false);
    } else {
      queue.async(task);
    }
    ASSERT_TRUE(waitsWithItsDeadlineOffered());
    clock_.clock().advance(1);
    ASSERT_TRUE(waitsWithItsDeadlineOffered()) << "not waiting again after the clock moved";
    if (c.signalled) {
      semaphore.signal();
    } else {
      clock_.clock().advance(3);
    }
    queue.drain();
    if (network) network->loop()->perform([] {}, true);

    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(got, std::optional<bool>(c.signalled));
    EXPECT_EQ(seen->hidden, 0);
  }
}

// Tasks queued together while workers wait each get a worker at once, though the waiting ones have not
// woken yet: a task left to a worker that took another one that runs long would wait behind it. Each
// task here waits until all have started; in real time, which only a failure spends.
TEST_F(DispatchTest, TasksQueuedTogetherEachStartThoughTheyAllRunLong) {
  for (int i = 0; i < 4; ++i) dispatchGlobal([] {});
  drainGlobal();  // workers left waiting
  constexpr int kTasks = 8;
  std::mutex mutex;
  std::condition_variable allStarted;
  int started = 0;
  std::atomic<int> sawAll{0};
  for (int i = 0; i < kTasks; ++i) {
    dispatchGlobal([&] {
      std::unique_lock lock(mutex);
      if (++started == kTasks) allStarted.notify_all();
      if (allStarted.wait_for(lock, std::chrono::seconds(10), [&] { return started == kTasks; })) ++sawAll;
    });
  }
  drainGlobal();
  EXPECT_EQ(sawAll.load(), kTasks);
}

TEST_F(DispatchTest, GroupNotifiesOnceEverythingLeft) {
  DispatchGroup group;
  SerialQueue queue("discussion");
  std::atomic<int> done{0};
  bool notified = false;
  int doneWhenNotified = -1;
  for (int i = 0; i < 5; ++i) group.asyncGlobal([&] { ++done; });
  group.async(queue, [&] { ++done; });
  group.enter();  // a request still outstanding
  group.notify([&] {
    notified = RunLoop::isMainThread();
    doneWhenNotified = done.load();
  });
  drainGlobal();
  queue.drain();
  main_.runPending();
  EXPECT_FALSE(notified);
  EXPECT_FALSE(group.wait(0));
  group.leave();
  group.leave();  // unmatched: ignored
  EXPECT_TRUE(main_.runUntil([&] { return notified; }, 1.0));
  EXPECT_EQ(doneWhenNotified, 6);
  EXPECT_TRUE(group.wait(0));

  // Notify on an empty group runs at once (on its next turn).
  bool again = false;
  group.notify(queue, [&] { again = true; });
  queue.drain();
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace tavi
