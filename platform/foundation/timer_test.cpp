#include "platform/foundation/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tavi {
namespace {

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { loop_.runPending(); }
  TimeInterval elapsed() const { return Clock::current().monotonic() - start_; }

  ScopedManualClock clock_;
  RunLoop& loop_ = RunLoop::main();
  TimeInterval start_ = Clock::current().monotonic();
};

TEST_F(TimerTest, RepeatingTimerKeepsItsCadencePausesAndResumes) {
  std::vector<TimeInterval> fired;
  auto timer = Timer::scheduledTimer(3.0, true, [&](Timer&) { fired.push_back(elapsed()); });
  loop_.runFor(9.0);
  EXPECT_EQ(fired, (std::vector<TimeInterval>{3.0, 6.0, 9.0}));

  // A screen that disappears parks its timer in the distant future; it stays valid.
  timer->setFireDate(kDistantFuture);
  EXPECT_EQ(timer->fireDate(), kDistantFuture);
  loop_.runFor(30.0);
  EXPECT_EQ(fired.size(), 3u);
  EXPECT_TRUE(timer->isValid());

  // Reappearing: a date in the distant past fires on the next turn, then every interval from there.
  timer->setFireDate(kDistantPast);
  loop_.runFor(7.0);
  EXPECT_EQ(fired, (std::vector<TimeInterval>{3.0, 6.0, 9.0, 39.0, 42.0, 45.0}));

  timer->invalidate();
  loop_.runFor(10.0);
  EXPECT_EQ(fired.size(), 6u);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, MissedFiringsAreSkippedNotMadeUp) {
  std::vector<TimeInterval> fired;
  auto timer = Timer::scheduledTimer(3.0, true, [&](Timer&) { fired.push_back(elapsed()); });
  // The loop is blocked for 7.5 s (nobody runs it), then runs again.
  clock_.clock().advance(7.5);
  loop_.runFor(2.0);
  // One late firing for 3 s, none for 6 s, then back on the original cadence at 9 s.
  EXPECT_EQ(fired, (std::vector<TimeInterval>{7.5, 9.0}));
  timer->invalidate();
}

TEST_F(TimerTest, FireRunsNowAndEndsAOneShotTimer) {
  int count = 0;
  auto repeating = Timer::scheduledTimer(5.0, true, [&](Timer&) { ++count; });
  repeating->fire();  // the screens' "refresh at once" before the first tick
  EXPECT_EQ(count, 1);
  loop_.runFor(5.0);  // the schedule is unchanged
  EXPECT_EQ(count, 2);
  repeating->invalidate();

  std::string seen;
  bool validInside = false;
  auto once = Timer::scheduledTimer(
      0.15, false,
      [&](Timer& t) {
        seen = std::any_cast<std::string>(t.userInfo());
        validInside = t.isValid();
      },
      std::string("touch"));
  once->fire();
  EXPECT_EQ(seen, "touch");
  EXPECT_TRUE(validInside);
  EXPECT_FALSE(once->isValid());
  seen.clear();
  loop_.runFor(1.0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(TimerTest, OneShotTimerFiresOnceAndInvalidatesItself) {
  int count = 0;
  auto t = Timer::timer(0.15, false, [&](Timer&) { ++count; });
  loop_.runFor(1.0);  // not scheduled yet
  EXPECT_EQ(count, 0);
  t->setFireDate(Clock::current().now() + 0.5);
  loop_.addTimer(t);
  loop_.runFor(0.4);
  EXPECT_EQ(count, 0);
  loop_.runFor(0.2);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(t->isValid());
  loop_.runFor(5.0);
  EXPECT_EQ(count, 1);
}

struct Screen {
  int ticks = 0;
  void tick(Timer&) { ++ticks; }
};

TEST_F(TimerTest, TargetIsHeldWeaklyAndItsDeathEndsTheTimer) {
  auto screen = std::make_shared<Screen>();
  auto timer = Timer::scheduledTimer(1.0, screen, &Screen::tick, {}, true);
  loop_.runFor(2.0);
  EXPECT_EQ(screen->ticks, 2);
  std::weak_ptr<Screen> weak = screen;
  screen.reset();
  EXPECT_TRUE(weak.expired());
  loop_.runFor(1.0);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, BlockMayInvalidateOrMoveItsOwnTimer) {
  int count = 0;
  auto timer = Timer::scheduledTimer(1.0, true, [&](Timer& t) {
    if (++count == 2) t.invalidate();
  });
  loop_.runFor(5.0);
  EXPECT_EQ(count, 2);

  std::vector<TimeInterval> fired;
  TimeInterval base = elapsed();
  auto mover = Timer::scheduledTimer(1.0, true, [&](Timer& t) {
    fired.push_back(elapsed() - base);
    if (fired.size() == 1) t.setFireDate(Clock::current().now() + 10.0);
  });
  loop_.runFor(12.0);
  EXPECT_EQ(fired, (std::vector<TimeInterval>{1.0, 11.0, 12.0}));
  mover->invalidate();
}

TEST_F(TimerTest, TimerOnANetworkThreadFiresThereAsTheTestStepsTime) {
  std::shared_ptr<RunLoop> network;
  std::shared_ptr<Timer> heartbeat;
  std::atomic<int> beats{0};
  std::thread::id beatThread;
  std::promise<void> ready;
  std::thread thread([&] {
    network = RunLoop::currentRef();
    heartbeat = Timer::scheduledTimer(3.0, true, [&](Timer&) {
      beatThread = std::this_thread::get_id();
      ++beats;
    });
    // Announced from inside the loop, so the test steps time only once the loop runs.
    network->post([&] { ready.set_value(); });
    network->run();
  });
  ready.get_future().wait();
  loop_.runFor(15.0);
  EXPECT_EQ(beats.load(), 5);
  network->perform([&] { heartbeat->invalidate(); }, true);
  EXPECT_EQ(beatThread, thread.get_id());
  network->stop();
  thread.join();
}

TEST_F(TimerTest, InvalidatedFromAnotherThreadWhileTheLoopRuns) {
  std::atomic<int> count{0};
  auto timer = Timer::scheduledTimer(1.0, true, [&](Timer&) { ++count; });
  std::thread other([timer] {
    timer->setFireDate(kDistantPast);
    timer->invalidate();
  });
  loop_.runFor(3.0);
  other.join();
  int seen = count.load();
  loop_.runFor(3.0);
  EXPECT_EQ(count.load(), seen);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, CancelledDelayedCallNeverRuns) {
  int owner = 0;
  int other = 0;
  std::vector<std::string> ran;
  performAfterDelay(&owner, "reconnect", 0.3, [&] { ran.push_back("reconnect"); });
  performAfterDelay(&owner, "suspend", 0.3, [&] { ran.push_back("suspend"); });
  performAfterDelay(&owner, "hide", 1.0, [&] { ran.push_back("hide"); });
  performAfterDelay(&other, "reconnect", 0.3, [&] { ran.push_back("other"); });

  cancelPreviousPerformRequests(&owner, "reconnect");
  loop_.runFor(0.5);
  EXPECT_EQ(ran, (std::vector<std::string>{"suspend", "other"}));

  cancelPreviousPerformRequests(&owner);  // every selector of the owner
  loop_.runFor(2.0);
  EXPECT_EQ(ran, (std::vector<std::string>{"suspend", "other"}));

  // Cancelling what already ran is harmless; a new request after a cancel runs.
  cancelPreviousPerformRequests(&other);
  performAfterDelay(&owner, "hide", 1.0, [&] { ran.push_back("hide"); });
  loop_.runFor(1.0);
  EXPECT_EQ(ran.back(), "hide");
}

TEST_F(TimerTest, CancelFromTheDelayedCallsOwnTurnStillWins) {
  // Both calls are due in the same turn; the first cancels the second, which must not run.
  int owner = 0;
  std::vector<int> ran;
  performAfterDelay(&owner, "a", 1.0, [&] {
    ran.push_back(1);
    cancelPreviousPerformRequests(&owner, "b");
  });
  performAfterDelay(&owner, "b", 1.0, [&] { ran.push_back(2); });
  loop_.runFor(1.0);
  EXPECT_EQ(ran, (std::vector<int>{1}));
}

}  // namespace
}  // namespace tavi
