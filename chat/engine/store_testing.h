// Helpers of the store tests: a scratch folder, the fixture files of older schema versions, and a
// plain SQLite connection to look at a file the way a tool would.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/files.h"

namespace ZephCloud::store_testing {

class TempDir {
 public:
  // In memory where the system offers it: the store syncs every statement, which a disk makes slow.
  TempDir() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "chat-store-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

  // <path>/<name>/, made.
  std::string UserDirectory(const std::string& name) const {
    std::filesystem::create_directories(path_ + "/" + name);
    return path_ + "/" + name + "/";
  }

 private:
  std::string path_;
};

// The fixture files made by scripts/make_store_fixtures.sh.
inline std::string FixturePath(const std::string& name) {
  return tavi::sourceTreePath("chat/engine/testdata/store/" + name);
}

// Copies fixture `name` to <dir>/<user>/storage and gives the file's path.
inline std::string InstallFixture(const TempDir& dir, const std::string& name, const std::string& user = "me") {
  const std::string target = dir.UserDirectory(user) + "storage";
  std::filesystem::copy_file(FixturePath(name), target, std::filesystem::copy_options::overwrite_existing);
  return target;
}

// A connection of its own to a store file.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    sqlite3_open(path.c_str(), &db_);
    sqlite3_busy_timeout(db_, 5000);  // the engine may be writing to the same file
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Every row of `sql`, each column as text ("NULL" for NULL); one row {"ERROR: ..."} when it fails.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      return {{std::string("ERROR: ") + sqlite3_errmsg(db_)}};
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        row.push_back(text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
      }
    }
    sqlite3_finalize(statement);
    return rows;
  }
  // The first column of the first row, "" when there is none.
  std::string Value(const std::string& sql) {
    const auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
  }
  bool Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace ZephCloud::store_testing
