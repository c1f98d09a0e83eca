#include "platform/foundation/run_loop.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/clock_wait.h"
#include "platform/foundation/loop_thread.h"

namespace tavi {
namespace {

// Drains whatever earlier tests left on the main loop so each test starts clean.
class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { RunLoop::main().runPending(); }
  ScopedManualClock clock_;
  RunLoop& loop_ = RunLoop::main();
};

TEST_F(RunLoopTest, PostedTasksRunInOrderAndLaterPostsWaitForTheNextTurn) {
  std::vector<std::string> log;
  loop_.post([&] {
    log.push_back("a");
    loop_.post([&] { log.push_back("c"); });
  });
  loop_.post([&] { log.push_back("b"); });
  loop_.runPending();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  loop_.runPending();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(RunLoopTest, RunForStepsTheClockToEachTimedTaskInOrder) {
  Clock& clock = Clock::current();
  TimeInterval start = clock.monotonic();
  std::vector<std::pair<int, TimeInterval>> fired;
  auto at = [&](int tag) { return [&, tag] { fired.emplace_back(tag, clock.monotonic() - start); }; };
  loop_.scheduleAfter(2.0, at(2));
  loop_.scheduleAfter(0.5, at(1));
  loop_.scheduleAfter(2.0, at(3));  // same time: order of scheduling
  auto dropped = loop_.scheduleAfter(1.0, at(99));
  loop_.scheduleAfter(7.0, at(4));  // after the end
  EXPECT_TRUE(loop_.unschedule(dropped));
  EXPECT_FALSE(loop_.unschedule(dropped));

  loop_.runFor(5.0);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0], std::make_pair(1, 0.5));
  EXPECT_EQ(fired[1], std::make_pair(2, 2.0));
  EXPECT_EQ(fired[2], std::make_pair(3, 2.0));
  EXPECT_DOUBLE_EQ(clock.monotonic() - start, 5.0);

  loop_.runFor(2.0);
  ASSERT_EQ(fired.size(), 4u);
  EXPECT_EQ(fired[3], std::make_pair(4, 7.0));
}

TEST_F(RunLoopTest, RunUntilStopsWhenTheConditionHoldsOrTheTimeIsUp) {
  Clock& clock = Clock::current();
  TimeInterval start = clock.monotonic();
  bool flag = false;
  loop_.scheduleAfter(3.0, [&] { flag = true; });
  EXPECT_TRUE(loop_.runUntil([&] { return flag; }, 10.0));
  EXPECT_DOUBLE_EQ(clock.monotonic() - start, 3.0);

  EXPECT_FALSE(loop_.runUntil([] { return false; }, 4.0));
  EXPECT_DOUBLE_EQ(clock.monotonic() - start, 7.0);
}

TEST_F(RunLoopTest, AnotherThreadsTimersFireAsTheMainLoopStepsTime) {
  LoopThread network;
  std::mutex mutex;
  std::vector<TimeInterval> ticks;
  TimeInterval start = Clock::current().monotonic();
  // A 3 s repeating check, rescheduled from its own thread each time it fires.
  std::function<void()> tick;
  tick = [&] {
    {
      std::lock_guard lock(mutex);
      ticks.push_back(Clock::current().monotonic() - start);
    }
    network.loop()->scheduleAfter(3.0, tick);
  };
  network.loop()->perform([&] { network.loop()->scheduleAfter(3.0, tick); }, true);

  loop_.runFor(9.0);
  std::lock_guard lock(mutex);
  EXPECT_EQ(ticks, (std::vector<TimeInterval>{3.0, 6.0, 9.0}));
}

// A peer polling `server` on a thread of its own, as the local servers do: it answers each byte with the next
// one after `yields` yields of real work (time a stepper would otherwise take for idleness), until the socket
// closes. It counts as work in flight from the moment it is started, as a real one does.
std::thread answeringPeer(int server, int yields) {
  PendingWork::begin();
  return std::thread([server, yields] {
    PendingWork::PollingThread board;
    PendingWork::end();
    for (;;) {
      pollfd fd{server, POLLIN, 0};
      board.idle({{server, POLLIN}});
      ::poll(&fd, 1, -1);
      board.busy();
      char request;
      if (::read(server, &request, 1) != 1) break;
      for (int i = 0; i < yields; ++i) std::this_thread::yield();
      const char answer = static_cast<char>(request + 1);
      if (::send(server, &answer, 1, MSG_NOSIGNAL) != 1) break;
    }
  });
}

// A request goes from a network loop to a peer that serves it on a polling thread of its own and
// takes real work to answer; a 1 s time-out waits on the manual clock. The stepping test must see
// the request waiting on the peer's socket, the peer at work and the answer waiting on the loop's
// socket as work in flight, and not move time to the time-out while any of them is.
TEST_F(RunLoopTest, AStepWaitsForAnAnswerInFlightToAPollingPeer) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const int client = ends[0];
  const int server = ends[1];
  std::thread peer = answeringPeer(server, 200);

  LoopThread network;
  std::atomic<char> answer{0};
  RunLoop::SourceId source = 0;
  network.loop()->perform(
      [&] {
        source = network.loop()->addSource(client, kIOReadable, [&](IOEvents) {
          char byte;
          if (::read(client, &byte, 1) == 1) answer = byte;
        });
      },
      true);
  const TimeInterval start = Clock::current().monotonic();
  bool timedOut = false;
  loop_.scheduleAfter(1.0, [&] { timedOut = true; });
  // No real-time grace either: the step must wait for this work, not for a guess of its length.
  RunLoop::setStepGrace(0);

  for (char request : {'a', 'k', 'x'}) {
    answer = 0;
    ASSERT_EQ(::send(client, &request, 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(loop_.runUntil([&] { return answer.load() != 0 || timedOut; }, 10.0));
    EXPECT_EQ(answer.load(), request + 1);
    EXPECT_FALSE(timedOut);
    EXPECT_DOUBLE_EQ(Clock::current().monotonic(), start);
  }

  RunLoop::setStepGrace(0);
  network.loop()->perform([&] { network.loop()->removeSource(source); }, true);
  ::shutdown(client, SHUT_RDWR);
  peer.join();
  loop_.discardPending();
  ::close(client);
  ::close(server);
}

// A stepper looks at the sockets of idle loops after it let go of the board, and at its own after it
// ran what was ready. A peer that wakes in that moment and takes the request off its socket leaves
// nothing readable and no bytes on their way, yet is at work on the answer; an answer that reaches
// the stepper's own socket then is work its next turn does. Either way time must not move to the
// time-out. Many quick rounds give those moments many chances, with the answer read by another
// loop (a network thread) and by the stepping loop itself.
TEST_F(RunLoopTest, WorkTakenUpWhileTheStepperLooksStillHoldsTheClock) {
  for (const bool ownSocket : {false, true}) {
    SCOPED_TRACE(ownSocket ? "the stepper reads the answer" : "a network loop reads the answer");
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int client = ends[0];
    const int server = ends[1];
    std::thread peer = answeringPeer(server, 0);
    LoopThread network;
    RunLoop& reader = ownSocket ? loop_ : *network.loop();
    std::atomic<int> answers{0};
    RunLoop::SourceId source = 0;
    reader.perform(
        [&] {
          source = reader.addSource(client, kIOReadable, [&](IOEvents) {
            char byte;
            if (::read(client, &byte, 1) == 1) ++answers;
          });
        },
        true);
    RunLoop::setStepGrace(0);
    const TimeInterval start = Clock::current().monotonic();
    bool timedOut = false;
    const RunLoop::TaskId timeOut = loop_.scheduleAfter(1.0, [&] { timedOut = true; });
    for (int round = 1; round <= 2000 && !timedOut; ++round) {
      const char request = 'r';
      ASSERT_EQ(::send(client, &request, 1, MSG_NOSIGNAL), 1);
      ASSERT_TRUE(loop_.runUntil([&] { return answers.load() == round || timedOut; }, 10.0));
      EXPECT_FALSE(timedOut) << "round " << round;
    }
    EXPECT_DOUBLE_EQ(Clock::current().monotonic(), start);
    RunLoop::setStepGrace(0);
    loop_.unschedule(timeOut);
    reader.perform([&] { reader.removeSource(source); }, true);
    ::shutdown(client, SHUT_RDWR);
    peer.join();
    ::close(client);
    ::close(server);
  }
}

// A peer's polling thread wakes on its own short time-out and reports idle again each time, which
// wakes the stepper. Such wake-ups are no work: the grace must still run out and time move on, even
// when the peer polls far more often than the grace lasts.
TEST_F(RunLoopTest, APeerPollingMoreOftenThanTheGraceLastsDoesNotHoldTheClock) {
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(wake, 0);
  std::atomic<int> polls{0};
  PendingWork::begin();
  std::thread peer([&] {
    PendingWork::PollingThread board;
    PendingWork::end();
    for (;;) {
      pollfd fd{wake, POLLIN, 0};
      board.idle({{wake, POLLIN}});
      const int ready = ::poll(&fd, 1, 2);
      board.busy();
      ++polls;
      if (ready > 0) break;
    }
  });
  // The peer is in its polling loop before the step starts. How often it gets to poll within the
  // grace is the scheduler's to say (on a loaded machine perhaps not at all), so nothing is asserted
  // of that count: the step must move time either way.
  const auto realStart = std::chrono::steady_clock::now();
  const auto bounded = [&] { return std::chrono::steady_clock::now() - realStart > std::chrono::seconds(20); };
  while (polls.load() < 2 && !bounded()) std::this_thread::yield();
  EXPECT_GE(polls.load(), 2) << "the peer never polled";
  RunLoop::setStepGrace(0.05);
  const TimeInterval start = Clock::current().monotonic();
  bool fired = false;
  loop_.scheduleAfter(1.0, [&] { fired = true; });
  // Held still, this would never return; the real-time bound turns that into a failure.
  EXPECT_TRUE(loop_.runUntil([&] { return fired || bounded(); }, 5.0));
  EXPECT_TRUE(fired);
  EXPECT_DOUBLE_EQ(Clock::current().monotonic() - start, 1.0);
  RunLoop::setStepGrace(0);
  uint64_t one = 1;
  ASSERT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  peer.join();
  ::close(wake);
}

// Bytes sent between two sockets of the process may reach the receiver a little after send()
// returned; a connection may wait in the listener's backlog. The board compares both ends rather
// than trusting that what is not readable yet is not coming.
TEST(PendingWorkTest, ALoopbackConnectionNotYetAcceptedOrFedIsWorkInFlight) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // A peer's thread that lists its sockets without polling them: only the comparison can tell.
  const PendingWork::LoopId peer = PendingWork::enterLoop(nullptr);
  PendingWork::loopIdle(peer, kWaitForever, {{listener, 0}});
  EXPECT_FALSE(PendingWork::picture(0, {client}).settled) << "connected, not accepted";
  EXPECT_TRUE(PendingWork::picture(0, {}).settled) << "a client nobody lists is not judged";

  const int served = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(served, 0);
  PendingWork::loopIdle(peer, kWaitForever, {{listener, 0}, {served, 0}});
  EXPECT_TRUE(PendingWork::picture(0, {client}).settled) << "accepted, nothing sent";
  ASSERT_EQ(::send(client, "ping", 4, MSG_NOSIGNAL), 4);
  pollfd arrived{served, POLLIN, 0};
  ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
  EXPECT_TRUE(PendingWork::picture(0, {client}).settled) << "arrived: the peer's own poll would see it";
  char ping[4];
  ASSERT_EQ(::recv(served, ping, sizeof ping, 0), 4);
  ::shutdown(client, SHUT_WR);
  ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
  EXPECT_TRUE(PendingWork::picture(0, {client}).settled) << "a close that arrived is not data on its way";

  PendingWork::leaveLoop(peer);
  ::close(served);
  ::close(client);
  ::close(listener);
}

TEST_F(RunLoopTest, PerformWithWaitingRunsOnTheLoopThreadOrInlineOnItsOwn) {
  LoopThread network;
  std::thread::id ranOn;
  network.loop()->perform([&] { ranOn = std::this_thread::get_id(); }, true);
  EXPECT_NE(ranOn, std::this_thread::get_id());

  bool inline_ran = false;
  loop_.perform([&] { inline_ran = true; }, true);  // the main loop is ours: no deadlock
  EXPECT_TRUE(inline_ran);
  EXPECT_TRUE(RunLoop::isMainThread());
  EXPECT_TRUE(loop_.isCurrent());
  bool mainFromThread = true;
  network.loop()->perform([&] { mainFromThread = RunLoop::isMainThread(); }, true);
  EXPECT_FALSE(mainFromThread);
}

// Plain threads and pipes are outside what a manual clock can wait for: these run in real time.
TEST(RunLoopRealTimeTest, PostsFromOtherThreadsWakeTheLoop) {
  RunLoop& loop_ = RunLoop::main();
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 50; ++j) RunLoop::main().post([&] { ++count; });
    });
  }
  EXPECT_TRUE(loop_.runUntil([&] { return count == 200; }, 5.0));
  for (auto& t : threads) t.join();
}

TEST(RunLoopRealTimeTest, RunUntilSeesAConditionThatNothingPostedAbout) {
  std::atomic<bool> flag{false};
  std::thread setter([&] { flag = true; });
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return flag.load(); }, 30.0));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  setter.join();
}

// Runs `act` on a thread of its own once a run loop has reported that it waits, so that the act
// lands inside the wait it is meant to end rather than before it.
std::thread actWhenWaiting(std::function<void()> act) {
  struct Signal {
    std::mutex mutex;
    std::condition_variable cv;
    bool waiting = false;
  };
  auto signal = std::make_shared<Signal>();
  const uint64_t watcher = PendingWork::addStepper(0, [signal] {
    {
      std::lock_guard lock(signal->mutex);
      signal->waiting = true;
    }
    signal->cv.notify_all();
  });
  return std::thread([signal, watcher, act = std::move(act)] {
    {
      // Bounded only so that a loop that never waits fails the test instead of hanging it.
      std::unique_lock lock(signal->mutex);
      signal->cv.wait_for(lock, std::chrono::seconds(30), [&] { return signal->waiting; });
    }
    PendingWork::removeStepper(watcher);
    act();
  });
}

TEST(RunLoopRealTimeTest, RunOnceSleepsUntilWorkArrivesOrTheTimeIsUp) {
  RunLoop& loop = RunLoop::main();
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); };

  auto started = Clock::now();
  EXPECT_FALSE(loop.runOnce(0.05));
  EXPECT_GE(seconds(started), 0.045);

  // A post from another thread ends a long wait and runs at once.
  std::atomic<bool> ran{false};
  std::thread poster = actWhenWaiting([&] { RunLoop::main().post([&] { ran = true; }); });
  started = Clock::now();
  EXPECT_TRUE(loop.runOnce(30));
  EXPECT_TRUE(ran);
  EXPECT_LT(seconds(started), 5);
  poster.join();

  // A timer falling due first ends the wait too.
  bool fired = false;
  loop.scheduleAfter(0.03, [&] { fired = true; });
  started = Clock::now();
  EXPECT_TRUE(loop.runOnce(30));
  EXPECT_TRUE(fired);
  EXPECT_LT(seconds(started), 5);

  // So does a stop, which runOnce takes for itself: a later wait is not cut short by it.
  std::thread stopper = actWhenWaiting([] { RunLoop::main().stop(); });
  started = Clock::now();
  EXPECT_FALSE(loop.runOnce(30));
  EXPECT_LT(seconds(started), 5);
  stopper.join();
  started = Clock::now();
  EXPECT_FALSE(loop.runOnce(0.05));
  EXPECT_GE(seconds(started), 0.045);
}

TEST(RunLoopRealTimeTest, SourcesReportReadinessUntilRemoved) {
  RunLoop& loop_ = RunLoop::main();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string received;
  RunLoop::SourceId id = 0;
  id = loop_.addSource(fds[0], kIOReadable, [&](IOEvents events) {
    char buf[16];
    if (events & kIOReadable) {
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) received.append(buf, static_cast<size_t>(n));
    }
    if (events & kIOError) loop_.removeSource(id);
  });
  std::thread writer([&] { ASSERT_EQ(::write(fds[1], "ping", 4), 4); });
  EXPECT_TRUE(loop_.runUntil([&] { return received == "ping"; }, 5.0));
  writer.join();

  // The writer hangs up: the error is reported even though only reading was asked for.
  ::close(fds[1]);
  EXPECT_TRUE(loop_.runUntil([&] { return loop_.pendingCount() == 0 && received == "ping"; }, 1.0));
  loop_.runPending();
  ::close(fds[0]);
}

TEST_F(RunLoopTest, StopEndsRunFromAnotherThread) {
  std::atomic<bool> running{false};
  std::thread stopper([&] {
    RunLoop::main().post([&] { running = true; });
    RunLoop::main().perform([] { RunLoop::main().stop(); }, false);
  });
  loop_.run();
  stopper.join();
  EXPECT_TRUE(running);
}

TEST_F(RunLoopTest, DiscardPendingDropsTasksAndTimedTasks) {
  bool ran = false;
  loop_.post([&] { ran = true; });
  loop_.scheduleAfter(1.0, [&] { ran = true; });
  EXPECT_EQ(loop_.pendingCount(), 2u);
  loop_.discardPending();
  loop_.runFor(2.0);
  EXPECT_FALSE(ran);
}

TEST(RunLoopThreadTest, AnAbandonedLoopDropsWhatItIsGivenAndAWaitingPerformGoesOn) {
  std::shared_ptr<RunLoop> loop;  // of a thread that has ended: nobody runs it again
  std::thread([&] { loop = RunLoop::currentRef(); }).join();
  std::atomic<int> ran{0};
  loop->post([&] { ++ran; });
  loop->abandon();
  EXPECT_EQ(loop->pendingCount(), 0u);
  loop->post([&] { ++ran; });
  loop->scheduleAfter(1.0, [&] { ++ran; });
  EXPECT_EQ(loop->pendingCount(), 0u);
  loop->perform([&] { ++ran; }, true);  // returns once its task is dropped
  EXPECT_EQ(ran, 0);
}

TEST(RunLoopThreadTest, EachThreadHasItsOwnLoop) {
  std::shared_ptr<RunLoop> a;
  std::shared_ptr<RunLoop> b;
  std::thread([&] { a = RunLoop::currentRef(); }).join();
  std::thread([&] { b = RunLoop::currentRef(); }).join();
  EXPECT_NE(a, b);
  EXPECT_NE(a.get(), &RunLoop::main());
  EXPECT_EQ(&RunLoop::current(), &RunLoop::main());
  // A task posted to a loop whose thread has ended is dropped with the loop, never run.
  bool ran = false;
  a->perform([&] { ran = true; }, false);
  a.reset();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

// Only the loop's own thread may run it; another thread trying is stopped at once in the builds
// that run the checks, instead of racing the owner.
TEST(RunLoopDeathTest, RunningAnotherThreadsLoopFailsItsCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int which = 0; which < 4; ++which) {
    EXPECT_DEATH(std::thread([which] {
                   RunLoop& main = RunLoop::main();
                   if (which == 0) main.runFor(0);
                   if (which == 1) main.runUntil([] { return false; }, 0);
                   if (which == 2) main.runPending();
                   if (which == 3) main.run();
                 }).join(),
                 "check failed: isCurrent\\(\\)")
        << which;
  }
}

}  // namespace
}  // namespace tavi
