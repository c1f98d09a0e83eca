/*
 * Runs four threads against one factory, each encoding a request of 20 rows and decoding it into a
 * second message, to check that the shared pools mix up no records.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "quotekit/codec/codec_test_support.h"
#include "quotekit/codec/message_factory.h"
#include "quotekit/codec/record.h"

namespace {

// Requests are built on callers' threads while answers are decoded on the network thread: the message
// pool and every template's record pool are shared by all of them.
TEST(MessageThreads, PoolsServeSeveralThreadsAtOnce) {
  auto factory = codec_test::loadedFactory();
  ASSERT_TRUE(factory->isReady());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&factory, &failures, t] {
      for (int i = 0; i < 300; ++i) {
        ICvCommMessage* request = factory->createMessageWithbizId(5, 2, 0);
        IGroup* rows = request->setGroup(10);
        for (int r = 0; r < 20; ++r) {
          IRecord* row = rows->addRecord();
          // The value names thread and row: row 19 of thread 3 holds 3019, so a record shared with
          // another thread would fail the check below.
          row->getItem(1)->setInt32(static_cast<uint32_t>(t * 1000 + r), 0);
          row->getItem(3)->setString("row", 0);
        }
        int32_t len = 0;
        const uint8_t* bytes = request->getBuffer(&len);
        ICvCommMessage* answer = factory->createMessage();
        if (!bytes || answer->setBuffer(bytes, len) != 0 || answer->getGroup(10)->getRecordCount() != 20 ||
            answer->getGroup(10)->getRecord(19)->getItem(1)->getInt32(0) != static_cast<uint32_t>(t * 1000 + 19))
          ++failures;
        answer->Release();
        request->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Each of the four threads holds two messages at a time, so the pool never needs more than 4 * 2
  // = 8.
  EXPECT_LE(factory->m_lpMsgPool()->allocedNodes(), 8);
}

}  // namespace
