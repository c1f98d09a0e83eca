// Chat store: received messages stored in batches of 100 (one transaction per batch) through the store
// and, for scale, through one raw prepared INSERT on the same kind of file; the conversation list with
// 1,000 conversations; a 20-message history page in a conversation of 100,000 messages.
//
// Files live where the store tests put theirs (memory-backed when the system has /dev/shm), so the
// figures compare the work of the store with raw SQLite rather than the disk's sync time, which is
// the same one sync per batch for both.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "chat/engine/store.h"
#include "chat/engine/store_testing.h"

namespace {

using namespace ZephCloud;
using store_testing::TempDir;

constexpr int kBatch = 100;

std::string Content(int64_t n) { return R"({"content":"message )" + std::to_string(n) + R"( of a busy day"})"; }

StoredMessage Received(const std::string& target, int64_t n) {
  StoredMessage message;
  message.targetId = target;
  message.conversationType = 1;
  message.objectName = "ZC:TxtMsg";
  message.senderId = target;
  message.content = Content(n);
  message.sentTime = 1'600'000'000'000 + n;
  message.receivedTime = message.sentTime + 20;
  message.uid = "UID-" + std::to_string(n);
  return message;
}

void BM_StoreReceivedMessages(benchmark::State& state) {
  TempDir dir;
  CStorage storage;
  if (!storage.Open(dir.UserDirectory("me"), "me")) {
    state.SkipWithError("store did not open");
    return;
  }
  int64_t n = 0;
  for (auto _ : state) {
    StoreTransaction transaction(storage);
    for (int i = 0; i < kBatch; ++i, ++n) {
      benchmark::DoNotOptimize(storage.InsertMessage(Received("friend-" + std::to_string(n % 50), n)));
    }
    if (!transaction.Commit().ok()) state.SkipWithError("batch not stored");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StoreReceivedMessages)->Unit(benchmark::kMillisecond);

// The same rows with one prepared INSERT and nothing else: no duplicate check, no conversation row.
void BM_RawSqliteInserts(benchmark::State& state) {
  TempDir dir;
  {
    CStorage storage;  // the same file layout and indexes
    if (!storage.Open(dir.UserDirectory("me"), "me")) {
      state.SkipWithError("store did not open");
      return;
    }
  }
  sqlite3* db = nullptr;
  sqlite3_open((dir.path() + "/me/storage").c_str(), &db);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO ZCT_MESSAGE(target_id,category_id,clazz_name,sender_id,content,message_direction,"
                     "read_status,send_status,receive_time,send_time,extra_column1,extra_column5,extra_column3) "
                     "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &insert, nullptr);
  int64_t n = 0;
  for (auto _ : state) {
    sqlite3_exec(db, "begin transaction", nullptr, nullptr, nullptr);
    for (int i = 0; i < kBatch; ++i, ++n) {
      const StoredMessage m = Received("friend-" + std::to_string(n % 50), n);
      sqlite3_bind_text(insert, 1, m.targetId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, m.conversationType);
      sqlite3_bind_text(insert, 3, m.objectName.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, m.senderId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 5, m.content.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 6, 1);
      sqlite3_bind_int(insert, 7, 0);
      sqlite3_bind_int(insert, 8, 30);
      sqlite3_bind_int64(insert, 9, m.receivedTime);
      sqlite3_bind_int64(insert, 10, m.sentTime);
      sqlite3_bind_int(insert, 11, 0);
      sqlite3_bind_text(insert, 12, m.uid.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 13, 0);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RawSqliteInserts)->Unit(benchmark::kMillisecond);

void BM_ConversationList1000(benchmark::State& state) {
  TempDir dir;
  CStorage storage;
  bool ready = storage.Open(dir.UserDirectory("me"), "me").ok();
  {
    StoreTransaction transaction(storage);
    for (int64_t n = 0; n < 3000; ++n) {
      ready = storage.InsertMessage(Received("friend-" + std::to_string(n % 1000), n)).ok() && ready;
    }
    ready = transaction.Commit().ok() && ready;
  }
  for (int i = 0; i < 1000; i += 10) {
    ready = storage.SetConversationTop("friend-" + std::to_string(i), 1, true).ok() && ready;
  }
  if (!ready) {
    state.SkipWithError("fixture not stored");
    return;
  }
  std::vector<ConversationRecord> list;
  for (auto _ : state) {
    if (!storage.GetConversationList({1, 2, 3, 4, 5, 6, 7, 8}, list)) state.SkipWithError("no list");
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["conversations"] = static_cast<double>(list.size());
}
BENCHMARK(BM_ConversationList1000)->Unit(benchmark::kMillisecond);

// Arg 0: the newest page (base -1); arg 1: a page before a message in the middle.
void BM_HistoryPage100k(benchmark::State& state) {
  static std::unique_ptr<TempDir> dir;
  static std::unique_ptr<CStorage> storage;
  static int64_t middle = 0;
  if (!storage) {
    dir = std::make_unique<TempDir>();
    storage = std::make_unique<CStorage>();
    bool ready = storage->Open(dir->UserDirectory("me"), "me").ok();
    StoreTransaction transaction(*storage);
    for (int64_t n = 0; n < 100'000; ++n) {
      const int64_t id = storage->InsertMessage(Received("friend", n)).valueOr(-1);
      ready = id > 0 && ready;
      if (n == 50'000) middle = id;
    }
    for (int64_t n = 0; n < 1000; ++n) {
      ready = storage->InsertMessage(Received("other-" + std::to_string(n % 10), 200'000 + n)).ok() && ready;
    }
    ready = transaction.Commit().ok() && ready;
    if (!ready) {
      state.SkipWithError("fixture not stored");
      return;
    }
  }
  const int64_t base = state.range(0) == 0 ? -1 : middle;
  std::vector<MessageRecord> page;
  for (auto _ : state) {
    if (!storage->GetHistoryMessages("friend", 1, "", base, 20, true, page)) state.SkipWithError("no page");
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["messages"] = static_cast<double>(page.size());
}
BENCHMARK(BM_HistoryPage100k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
