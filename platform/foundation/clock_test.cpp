#include "platform/foundation/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/clock_wait.h"

namespace tavi {
namespace {

TEST(ClockTest, ManualClockMovesOnlyWhenTold) {
  ScopedManualClock scoped(1'000.0);
  Clock& clock = Clock::current();
  ASSERT_EQ(&clock, &scoped.clock());
  EXPECT_TRUE(clock.isManual());
  TimeInterval mono = clock.monotonic();
  EXPECT_DOUBLE_EQ(clock.now(), 1'000.0);

  scoped.clock().advance(2.5);
  EXPECT_DOUBLE_EQ(clock.now(), 1'002.5);
  EXPECT_DOUBLE_EQ(clock.monotonic(), mono + 2.5);
  EXPECT_EQ(clock.nowMilliseconds(), 1'002'500);

  scoped.clock().advance(-4.0);  // time never goes back
  scoped.clock().advanceTo(mono);
  EXPECT_DOUBLE_EQ(clock.monotonic(), mono + 2.5);

  // A change of the device's date moves wall time only; timers keep their monotonic course.
  scoped.clock().setNow(50.0);
  EXPECT_DOUBLE_EQ(clock.now(), 50.0);
  EXPECT_DOUBLE_EQ(clock.monotonic(), mono + 2.5);
}

TEST(ClockTest, ScopedClockRestoresTheRealClock) {
  {
    ScopedManualClock scoped;
    EXPECT_TRUE(Clock::current().isManual());
  }
  EXPECT_FALSE(Clock::current().isManual());
  EXPECT_GT(Clock::current().now(), 1'600'000'000.0);
}

// A run loop of another thread reads whichever clock is installed; a test's clock may end while that
// thread is still inside it (the sanitizer builds catch a clock freed under it).
TEST(ClockTest, AThreadStillReadingAnEndedScopesClockReadsValidTime) {
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      if (Clock::current().monotonic() >= 0) ++reads;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    ScopedManualClock scoped(1'000.0 + i);
    scoped.clock().advance(1);
  }
  while (reads.load() == 0) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_FALSE(Clock::current().isManual());
}

TEST(ClockTest, ListenersHearEveryMoveUntilRemoved) {
  ScopedManualClock scoped;
  int calls = 0;
  auto id = Clock::addChangeListener([&] { ++calls; });
  scoped.clock().advance(1.0);
  scoped.clock().setNow(5.0);
  EXPECT_EQ(calls, 2);
  Clock::removeChangeListener(id);
  scoped.clock().advance(1.0);
  EXPECT_EQ(calls, 2);
}

TEST(ClockConditionTest, TimedWaitOnTheManualClockEndsOnlyWhenTimePasses) {
  ScopedManualClock scoped;
  ClockCondition condition;
  std::atomic<int> outcome{-1};
  TimeInterval deadline = Clock::current().monotonic() + 5.0;
  std::thread waiter([&] {
    std::unique_lock lock(condition.mutex());
    outcome = condition.waitUntil(lock, deadline, [] { return false; }) ? 1 : 0;
  });
  // Moving less than the time-out must not end the wait; the thread is still blocked afterwards.
  scoped.clock().advance(4.0);
  EXPECT_EQ(outcome.load(), -1);
  scoped.clock().advance(1.0);
  waiter.join();
  EXPECT_EQ(outcome.load(), 0);
}

TEST(ClockConditionTest, NotifyEndsTheWaitWithThePredicateTrue) {
  ScopedManualClock scoped;
  ClockCondition condition;
  bool ready = false;
  bool result = false;
  std::thread waiter([&] {
    std::unique_lock lock(condition.mutex());
    result = condition.waitFor(lock, kWaitForever, [&] { return ready; });
  });
  {
    std::lock_guard lock(condition.mutex());
    ready = true;
  }
  condition.notifyAll();
  waiter.join();
  EXPECT_TRUE(result);
}

}  // namespace
}  // namespace tavi
