/*
 * Drives the state machine with states that record each enter, event and leave call, then compares
 * the recorded order. The tests cover handing declined calls to the super state, replay of
 * deferred events, push and pop, and events sent from two threads. Work on the queue is awaited
 * with drain or sync before a trace is read.
 */
#include "chat/messages/zc_state_machine.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/foundation/dispatch.h"

namespace {

// States whose handlers write what they did and answer as told.
struct Trace {
  // Handlers write from the machine's queue while the test thread reads.
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    // Empties the list as it returns it, so each expectation sees just the lines added since the
    // previous take.
    return std::exchange(lines, {});
  }
};

// Builds a state whose handlers all answer `handles`; when `extra` is given, its answer is used
// for events instead. The handlers keep a reference to the trace, which must therefore outlive the
// state.
std::shared_ptr<ZCState> traced(Trace& trace, const std::string& name, bool handles,
                                ZCState::EventHandler extra = nullptr) {
  return ZCState::stateWithName(
      name,
      [&trace, name, handles](ZCStateMachine&) {
        trace.add(name + " enter");
        return handles;
      },
      [&trace, name, handles, extra](ZCStateMachine& m, int64_t event, const std::any& object, const std::any& x) {
        trace.add(name + " event " + std::to_string(event));
        if (extra) return extra(m, event, object, x);
        return handles;
      },
      [&trace, name, handles](ZCStateMachine&) {
        trace.add(name + " leave");
        return handles;
      });
}

}  // namespace

TEST(ZCStateMachineTest, SubStatesHandOnWhatTheyDeclineOneLevelUp) {
  Trace trace;
  auto top = traced(trace, "T", false);
  auto a = traced(trace, "A", false);
  auto b = traced(trace, "B", false);
  auto c = traced(trace, "C", true);
  // Makes a chain with T above A above B, two levels for B to climb.
  top->addSubState(a);
  a->addSubState(b);
  auto machine = ZCStateMachine::initWithObject({}, "test.machine");
  EXPECT_TRUE(machine->registerState(c));
  EXPECT_FALSE(machine->registerState(traced(trace, "C", true)));
  EXPECT_TRUE(machine->registerState(a));
  EXPECT_TRUE(machine->registerState(b));
  EXPECT_EQ(machine->currentState(), c);
  machine->start();
  machine->workQueue().drain();
  EXPECT_EQ(trace.take(), std::vector<std::string>{"C enter"});

  machine->workQueue().sync([&] { machine->switchTo(b); });
  // C handles its own leave. B declines the enter, so A is asked too; A also declines, and the
  // call goes no further.
  EXPECT_EQ(trace.take(), (std::vector<std::string>{"C leave", "B enter", "A enter"}));
  // Declined by B and by A: dropped; T (two levels up) is never asked.
  machine->onEvent(7);
  machine->workQueue().drain();
  EXPECT_EQ(trace.take(), (std::vector<std::string>{"B event 7", "A event 7"}));
  machine->workQueue().sync([&] { machine->switchTo(c); });
  EXPECT_EQ(trace.take(), (std::vector<std::string>{"B leave", "A leave", "C enter"}));
}

TEST(ZCStateMachineTest, DeferredEventsReplayInTheNewStateAfterTheHandler) {
  Trace trace;
  auto machine = ZCStateMachine::initWithObject({}, "test.defer");
  auto next = traced(trace, "N", true);
  auto first = traced(trace, "F", true, [&](ZCStateMachine& m, int64_t event, const std::any&, const std::any&) {
    if (event == 1) {
      m.deferEvent(2, std::string("o"));
      // Deferred in the order 2, 3 and expected back in that order.
      m.deferEvent(3);
      m.switchTo(next);
      trace.add("switched");
    }
    return true;
  });
  EXPECT_TRUE(machine->registerState(first));
  EXPECT_TRUE(machine->registerState(next));
  // The machine was never started, so the trace has no "F enter".
  machine->onEvent(1);
  machine->workQueue().drain();
  // "switched" comes before the replayed events because switchTo queues them and returns to the
  // handler first.
  EXPECT_EQ(trace.take(), (std::vector<std::string>{"F event 1", "F leave", "N enter", "switched", "N event 2",
                                                    "N event 3"}));
}

TEST(ZCStateMachineTest, PushPopAndCycles) {
  Trace trace;
  auto a = traced(trace, "A", true);
  auto b = traced(trace, "B", true);
  auto other = traced(trace, "O", true);
  a->addSubState(b);
  // Nothing is ever queued on this machine, so the test can call push and pop from its own thread.
  auto machine = ZCStateMachine::initWithObject({}, "test.push");
  EXPECT_TRUE(machine->registerState(a));
  EXPECT_TRUE(machine->popSubstate(0));
  EXPECT_FALSE(machine->popSubstate());
  // O is not a sub state of A, so the push is refused and no enter handler runs.
  EXPECT_FALSE(machine->pushToSubstate(other));
  EXPECT_TRUE(machine->pushToSubstate(b));
  EXPECT_EQ(machine->currentState(), b);
  EXPECT_TRUE(machine->popSubstate());
  EXPECT_EQ(machine->currentState(), a);
  // A records nothing: it is neither left on the push nor entered again on the pop.
  EXPECT_EQ(trace.take(), (std::vector<std::string>{"B enter", "B leave"}));
  EXPECT_TRUE(machine->pushToSubstate(b));
  // The first pop reaches A and the second finds no super state. The call fails, yet A remains
  // current.
  EXPECT_FALSE(machine->popSubstate(2));
  EXPECT_EQ(machine->currentState(), a);

  // A cycle is logged and left; an event still climbs one level only.
  b->addSubState(a);
  EXPECT_EQ(a->superState, b);
  // With the cycle already in place the check must still end: from b it reaches a on the second
  // step and stops.
  b->addSubState(a);
  a->superState.reset();  // let the pair go
}

TEST(ZCStateMachineTest, EventsFromThreadsRunOneAtATimeInQueueOrder) {
  std::vector<int64_t> seen;
  std::atomic<int> running{0};
  bool overlapped = false;
  auto machine = ZCStateMachine::initWithObject({}, "test.threads");
  ASSERT_TRUE(machine->registerState(ZCState::stateWithName(
      "S", [](ZCStateMachine&) { return true; },
      [&](ZCStateMachine&, int64_t event, const std::any&, const std::any&) {
        // A count other than 0 on entry means another handler is still inside.
        if (running.fetch_add(1) != 0) overlapped = true;
        seen.push_back(event);
        running.fetch_sub(1);
        return true;
      },
      [](ZCStateMachine&) { return true; })));
  std::thread t1([&] {
    for (int i = 0; i < 500; ++i) machine->onEvent(i);
  });
  std::thread t2([&] {
    // Offset by 1000, so each number tells which thread sent it: 0 to 499 or 1000 to 1499.
    for (int i = 0; i < 500; ++i) machine->onEvent(1000 + i);
  });
  t1.join();
  t2.join();
  // Waits for queued events after both senders have ended; only then are the plain variables read.
  machine->workQueue().drain();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(seen.size(), 1000u);
  // One below each thread's first number. Order is checked within each thread, as the two may
  // interleave in any way.
  int64_t lastLow = -1, lastHigh = 999;
  for (int64_t e : seen) {
    if (e < 1000) {
      EXPECT_GT(e, lastLow);
      lastLow = e;
    } else {
      EXPECT_GT(e, lastHigh);
      lastHigh = e;
    }
  }
}
