/*
 * Checks the slot's promises from several threads: removal waits for a running call, a listener
 * may remove itself, and a one-shot listener is answered once. Promises and futures force the
 * overlap that the first test needs, instead of sleeps.
 */
#include "chat/engine/listener_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace ZephCloud {
namespace {

struct Counter {
  std::atomic<int> calls{0};
};

// The network thread is held inside its call while another thread removes the listener.
TEST(ListenerSlotTest, RemovalWaitsForTheCallUnderWayAndNoCallFollows) {
  ListenerSlot<Counter> slot;
  Counter counter;
  slot.Set(&counter);

  std::promise<void> entered, release;
  std::atomic<bool> callEnded{false};
  std::thread network([&] {
    slot.Invoke([&](Counter& listener) {
      entered.set_value();
      release.get_future().wait();
      listener.calls++;
      callEnded = true;
    });
  });
  // The removal must start only after the call has entered, or there would be nothing to wait for.
  entered.get_future().wait();

  std::atomic<bool> endedWhenRemoved{false};
  std::thread remover([&] {
    slot.Set(nullptr);
    // Read right after Set returns: true only if Set outlasted the call.
    endedWhenRemoved = callEnded.load();
  });
  release.set_value();
  remover.join();
  network.join();

  // Without the wait the remover returns while the call still runs (and the caller would free the
  // listener under it).
  EXPECT_TRUE(endedWhenRemoved.load());
  EXPECT_FALSE(slot.Invoke([](Counter& listener) { listener.calls++; }));
  EXPECT_EQ(counter.calls.load(), 1);
}

TEST(ListenerSlotTest, AListenerThatRemovesItselfInsideItsCallDoesNotWaitForItself) {
  ListenerSlot<Counter> slot;
  Counter counter;
  slot.Set(&counter);
  EXPECT_TRUE(slot.Invoke([&](Counter& listener) {
    listener.calls++;
    slot.Set(nullptr);  // would never return if it waited for this very call
  }));
  EXPECT_TRUE(slot.Empty());
  EXPECT_EQ(counter.calls.load(), 1);
}

TEST(ListenerSlotTest, AOneShotListenerIsAnsweredOnceAmongRacingAnswersAndTheSlotTakesAnotherAfterwards) {
  ListenerSlot<Counter> slot;
  Counter first;
  ASSERT_TRUE(slot.SetIfEmpty(&first));
  Counter second;
  EXPECT_FALSE(slot.SetIfEmpty(&second));  // a connect is pending

  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      // InvokeOnce empties the slot under its lock, so one of the four threads gets the listener
      // and the others get false.
      if (slot.InvokeOnce([](Counter& listener) { listener.calls++; })) answered++;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), 1);
  EXPECT_EQ(first.calls.load(), 1);
  // The answered listener has left the slot, so the one refused above now fits.
  EXPECT_TRUE(slot.SetIfEmpty(&second));
}

}  // namespace
}  // namespace ZephCloud
