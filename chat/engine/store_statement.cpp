/*
 * Runs the chat store's SQLite statements and opens and closes its connections. A Statement gets
 * its handle either by preparing it, and then finalizes it, or from a StatementCache, to which its
 * destructor returns it. The cache keeps idle handles by SQL text for one connection at a time,
 * and its mutex guards both the list and that choice. A new connection goes through
 * OpenConnection, then AdoptConnection for shared ownership, then the cache's Reset; until Reset
 * names it, its statements are prepared afresh and finalized after use.
 */
#include "chat/engine/store_statement.h"

#include <sqlite3.h>

#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/store_format.h"

namespace ZephCloud::store_detail {

namespace {

sqlite3_stmt* Prepare(sqlite3* db, std::string_view text) {
  if (db == nullptr) {
    LogError("prepare_v2:%d,%s", -1, "no database");
    return nullptr;
  }
  sqlite3_stmt* statement = nullptr;
  // The length goes along because a string_view need not end in a zero byte. The null tail pointer
  // means that only the first statement of the text is compiled.
  const int rc = sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    LogError("prepare_v2:%d,%s", rc, sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    return nullptr;
  }
  return statement;
}

void Finalize(sqlite3_stmt* statement) {
  if (statement == nullptr) return;
  // Asked for first, because the handle is gone after sqlite3_finalize and the error text belongs
  // to the connection.
  sqlite3* db = sqlite3_db_handle(statement);
  if (sqlite3_finalize(statement) != SQLITE_OK) LogError("finalize:%s", sqlite3_errmsg(db));
}

}  // namespace

StatementCache::~StatementCache() { Reset(nullptr); }

sqlite3_stmt* StatementCache::Acquire(sqlite3* db, std::string_view text) {
  if (db == nullptr) return Prepare(db, text);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (db_ == db) {
      auto it = idle_.find(std::string(text));
      if (it != idle_.end() && !it->second.empty()) {
        // Popping the handle makes this caller its only user. A second Acquire of the same text
        // meanwhile prepares another one.
        sqlite3_stmt* statement = it->second.back();
        it->second.pop_back();
        return statement;
      }
    }
  }
  return Prepare(db, text);
}

void StatementCache::Release(sqlite3* db, sqlite3_stmt* statement) {
  if (statement == nullptr) return;
  // Resetting does not clear bindings, so both calls are needed before another user may bind only
  // some of the parameters.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (db_ == db) {
      // sqlite3_sql returns the text the statement was prepared from, which is the key Acquire
      // looks up.
      idle_[sqlite3_sql(statement)].push_back(statement);
      return;
    }
  }
  Finalize(statement);
}

void StatementCache::Reset(sqlite3* db) {
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped out under the lock and finalized after it, so other threads wait for the swap only.
    idle.swap(idle_);
    db_ = db;
  }
  for (auto& [text, statements] : idle) {
    for (sqlite3_stmt* statement : statements) Finalize(statement);
  }
}

Statement::Statement(sqlite3* db, std::string_view text) : db_(db), statement_(Prepare(db, text)) {}

Connection AdoptConnection(sqlite3* db, std::string path) {
  // The deleter owns its copy of the path, since it may run long after the caller's string is
  // gone.
  return Connection(db, [path = std::move(path)](sqlite3* connection) {
    if (connection == nullptr) return;
    // sqlite3_close refuses while statements are unfinalized and leaves the connection open, so
    // its error message can still be read.
    if (sqlite3_close(connection) != SQLITE_OK) {
      LogTrace("close:%s, message:%s", path.c_str(), sqlite3_errmsg(connection));
      sqlite3_close_v2(connection);  // freed once the statements still in use are finalized
    }
  });
}

Statement::Statement(StatementCache& cache, Connection db, std::string_view text)
    : cache_(&cache), connection_(std::move(db)), db_(connection_.get()), statement_(cache.Acquire(db_, text)) {}

// Members are destroyed after this body, so the statement goes back while connection_ still keeps
// the connection open.
Statement::~Statement() {
  if (statement_ == nullptr) return;
  if (cache_ != nullptr) {
    cache_->Release(db_, statement_);
  } else {
    Finalize(statement_);
  }
}

Statement& Statement::Bind(int position, int64_t value) {
  if (statement_ != nullptr) sqlite3_bind_int64(statement_, position, value);
  return *this;
}

Statement& Statement::BindText(int position, std::string_view value) {
  if (statement_ != nullptr) {
    sqlite3_bind_text(statement_, position, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

int Statement::Step() { return statement_ == nullptr ? SQLITE_MISUSE : sqlite3_step(statement_); }

bool Statement::Run() { return Step() == SQLITE_DONE; }

bool Statement::Next() { return Step() == SQLITE_ROW; }

int64_t Statement::Int64(int column) const { return sqlite3_column_int64(statement_, column); }

int32_t Statement::Int(int column) const { return sqlite3_column_int(statement_, column); }

std::string Statement::Text(int column) const {
  // Read before the byte count, which then measures the UTF-8 text. Using that count keeps zero
  // bytes inside the text.
  const unsigned char* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

std::string CutAfterLastBrace(std::string text) {
  const size_t brace = text.rfind('}');
  if (brace != std::string::npos) text.resize(brace + 1);
  return text;
}

std::string Placeholders(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
  return text;
}

void ConfigureSqliteOnce() {
  // A local static is initialised once even when threads race here.
  [[maybe_unused]] static const bool configured = [] {
    const int rc = sqlite3_config(SQLITE_CONFIG_SERIALIZED);
    if (rc != SQLITE_OK) LogError("failed to serialized:%d,ver:%s", rc, sqlite3_libversion());
    return rc == SQLITE_OK;
  }();
}

bool OpenConnection(const std::string& path, sqlite3** db) {
  ConfigureSqliteOnce();
  *db = nullptr;
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    LogError("open:%s,error:%s", path.c_str(), handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    // SQLite usually returns a handle even when opening fails, and it must be closed; closing null
    // does nothing.
    sqlite3_close(handle);
    return false;
  }
  // Another connection to the file (the probe that looks for a cached session during a connect)
  // may hold it for a moment: waiting beats failing an insert, which would lose the message.
  sqlite3_busy_timeout(handle, 5000);
  *db = handle;
  return true;
}

bool WriteVersionRow(sqlite3* db, const char* version) {
  if (db == nullptr) return false;
  // A savepoint also works inside a transaction already open, where BEGIN would fail.
  if (sqlite3_exec(db, "SAVEPOINT version_row", nullptr, nullptr, nullptr) != SQLITE_OK) {
    LogError("exec err:%s,%s", sqlite3_errmsg(db), "SAVEPOINT version_row");
    return false;
  }
  bool ok = Statement(db, "DELETE FROM ZCT_VERSION").Run();
  if (ok) {
    Statement insert(db, "INSERT INTO ZCT_VERSION(database_version,sdk_version,create_time) VALUES(?,?,?)");
    insert.BindText(1, version).BindText(2, store_format::kBuild).Bind(3, NowSeconds() * 1000);
    ok = insert.Run();
  }
  if (!ok) {
    LogError("exec err:%s,%s", sqlite3_errmsg(db), "version row");
    sqlite3_exec(db, "ROLLBACK TO version_row", nullptr, nullptr, nullptr);
  }
  // ROLLBACK TO undoes the changes but keeps the savepoint, so it is released on both paths.
  sqlite3_exec(db, "RELEASE version_row", nullptr, nullptr, nullptr);
  return ok;
}

}  // namespace ZephCloud::store_detail
