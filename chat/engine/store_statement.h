// Prepared statements of the chat store: one statement in use, and the cache that keeps prepared
// statements of one connection for reuse. Internal to the store's sources.
//
// Every value reaches SQLite through a binding; texts are copied by SQLite at bind time, so a
// temporary may be bound. A statement is used by one thread at a time: the cache hands an idle
// statement to one user and takes it back, reset and with its bindings cleared, when that user is done.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ZephCloud::store_detail {

// An open connection, shared by the store and every statement under way on it: the last holder
// closes it. A store closed on one thread (a user signing out) leaves a statement another thread
// is running with a connection to finish on, instead of a freed one.
using Connection = std::shared_ptr<sqlite3>;
// Takes `db` (of OpenConnection) into a Connection; a close that fails is logged
// ("close:%s, message:%s" with `path`) and the connection freed once its statements are finalized.
Connection AdoptConnection(sqlite3* db, std::string path);

class StatementCache {
 public:
  StatementCache() = default;
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // An idle statement of `text` on `db`, or a newly prepared one; nullptr (logged "prepare_v2:%d,%s")
  // when `db` is null or the text does not prepare.
  sqlite3_stmt* Acquire(sqlite3* db, std::string_view text);
  // Takes back a statement of Acquire. One of a connection that is no longer the cache's is finalized.
  void Release(sqlite3* db, sqlite3_stmt* statement);
  // Finalizes every idle statement and makes `db` (nullptr: none) the cache's connection. Call before
  // closing the old connection; statements of it in use at that moment are finalized when they come back.
  void Reset(sqlite3* db);

 private:
  std::mutex mutex_;
  sqlite3* db_ = nullptr;  // the connection of the idle statements
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
};

// One statement, prepared (or taken from a cache) for the life of the object.
class Statement {
 public:
  // Prepared for this use only; finalized by the destructor (a failure logs "finalize:%s").
  Statement(sqlite3* db, std::string_view text);
  // Taken from `cache`, given back by the destructor; `db` stays open at least as long.
  Statement(StatementCache& cache, Connection db, std::string_view text);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // False when there is no connection or the text did not prepare: every call below then does nothing
  // and Step gives SQLITE_MISUSE, which every caller already reads as a failure.
  bool ok() const { return statement_ != nullptr; }

  Statement& Bind(int position, int64_t value);
  Statement& BindText(int position, std::string_view value);

  // sqlite3_step's result, SQLITE_MISUSE without a statement.
  [[nodiscard]] int Step();
  // Steps once; true when the step completed (SQLITE_DONE).
  [[nodiscard]] bool Run();
  // Steps once; true when a row came back (SQLITE_ROW).
  [[nodiscard]] bool Next();

  int64_t Int64(int column) const;
  int32_t Int(int column) const;
  // A NULL column reads as the empty text.
  std::string Text(int column) const;

 private:
  StatementCache* cache_ = nullptr;
  Connection connection_;  // released after the statement: see the destructor
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// The text up to and including its last "}"; a text without "}" stays whole. Stored contents can carry
// bytes after their JSON that readers must not see.
std::string CutAfterLastBrace(std::string text);

// "?,?,?" with `count` placeholders.
std::string Placeholders(size_t count);

// Serialized mode for the whole process, set once before the first connection of the engine opens
// (sqlite3_config is only allowed before SQLite initialises). A refusal is logged
// ("failed to serialized:%d,ver:%s"); connections are opened with their own full mutex regardless.
void ConfigureSqliteOnce();
// Opens (creating) the file at `path` as a serialized connection; false with *db null on failure,
// logged "open:%s,error:%s".
[[nodiscard]] bool OpenConnection(const std::string& path, sqlite3** db);

// Replaces the version row with `version`, the engine build and the current time (whole seconds, in
// milliseconds). Deleting the old row and inserting the new one happen together or not at all.
[[nodiscard]] bool WriteVersionRow(sqlite3* db, const char* version);

}  // namespace ZephCloud::store_detail
