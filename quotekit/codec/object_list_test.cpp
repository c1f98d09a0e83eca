#include "quotekit/codec/object_list.h"

#include <gtest/gtest.h>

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

}  // namespace
