#include "quotekit/codec/object_list.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Thing {
  int value = 0;
};

TEST(ObjectList, HandsBackTheLastReturnedAndCounts) {
  MyObjectList<Thing> pool;
  Thing* a = pool.newObject();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pool.getTimes(), 1);
  EXPECT_EQ(pool.allocedNodes(), 1);
  EXPECT_EQ(pool.nodesInPool(), 0);

  pool.freeObject(a);
  EXPECT_EQ(pool.releaseTimes(), 1);
  EXPECT_EQ(pool.nodesInPool(), 1);

  EXPECT_EQ(pool.newObject(), a);
  EXPECT_EQ(pool.getTimes(), 2);
  EXPECT_EQ(pool.allocedNodes(), 1);
  EXPECT_EQ(pool.nodesInPool(), 0);

  Thing* b = pool.newObject();
  pool.freeObject(a);
  pool.freeObject(b);
  EXPECT_EQ(pool.newObject(), b);
  EXPECT_EQ(pool.newObject(), a);
  pool.freeObject(a);
  pool.freeObject(b);
}

TEST(ObjectList, KeepsEveryReturnBeyondItsStartingSize) {
  MyObjectList<Thing> pool(2);
  Thing* things[3] = {new Thing, new Thing, new Thing};
  pool.lockList();
  for (Thing* t : things) pool.freeObjectNoLock(t);
  pool.unLockList();
  EXPECT_EQ(pool.nodesInPool(), 3);
  EXPECT_EQ(pool.nodePoolSize(), 3);
  for (int i = 2; i >= 0; --i) EXPECT_EQ(pool.newObject(), things[i]);
  EXPECT_EQ(pool.allocedNodes(), 0);
  for (Thing* t : things) pool.freeObject(t);
}

// Takers that find the lock held (here all the time: four threads and a critical section of a few
// steps) still take it one at a time: no count is lost and no object is handed out twice.
TEST(ObjectList, ThreadsTakeAndReturnOneAtATime) {
  MyObjectList<Thing> pool(2);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool] {
      for (int i = 0; i < kRounds; ++i) {
        Thing* thing = pool.newObject();
        // Held by this thread alone until returned: a second taker would see the mark.
        EXPECT_EQ(thing->value, 0);
        thing->value = 1;
        thing->value = 0;
        pool.freeObject(thing);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(pool.getTimes(), kThreads * kRounds);
  EXPECT_EQ(pool.releaseTimes(), kThreads * kRounds);
  EXPECT_EQ(pool.nodesInPool(), pool.allocedNodes());
  EXPECT_LE(pool.allocedNodes(), kThreads);
}

}  // namespace
