// CDatabase: a short-lived probe over one user's store file, made on the stack for one task. It brings
// files written by older engines to the current schema (at engine initialisation, for every user who
// has connected on the device) and finds the user whose file recorded a connection's session.
//
// Versions move only forward: none -> 1.0100 -> 1.0200 -> 1.0300 -> 1.1000 -> 1.2000. Each step moves
// the tables it changes to "<name>_back", creates them anew, copies the rows back and drops the back
// tables; a step that stops half-way (a crash, a failing copy) leaves the back tables, and the next
// upgrade finds them and completes the step. Rows are never lost to a step: every column that the old
// and the new form share is carried over, except the version table's, which each step writes afresh.
//
// Threads: one probe belongs to one thread; it opens its own connection and closes it when destroyed.
// Failures are logged to the protocol log and given as false; nothing throws.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace ZephCloud {

class CDatabase {
 public:
  CDatabase() = default;
  // Closes the connection.
  virtual ~CDatabase();
  CDatabase(const CDatabase&) = delete;
  CDatabase& operator=(const CDatabase&) = delete;

  // Opens (creating) the file at `path`; a failure is logged ("open db:%s,%s") and gives false.
  [[nodiscard]] bool Open(const std::string& path);
  // A failure is logged ("close db:%s"); the probe is closed regardless.
  void Close();
  bool IsOpen() const { return db_ != nullptr; }

  // Brings the open file to `target` (the current version); true when it ends there. A "1.2000" file
  // of build "2000" has its user table rebuilt; a file whose version row is missing or empty but
  // whose tables exist is read for the layout it has and upgraded from there.
  [[nodiscard]] bool Upgrade(const std::string& target);
  // One step to `version`; false when a rename, a creation or a copy fails (back tables stay).
  [[nodiscard]] bool UpgradeStep(const std::string& version);
  // Re-creates ZCT_USER keyed by user id and type, keeping every row and column; resumes from
  // ZCT_USER_back after an interruption.
  [[nodiscard]] bool RebuildUserTable(const std::string& target);
  // Whether the file's session table holds `sessionId`.
  bool HasSession(const std::string& sessionId);

  // Version and engine build of the version row of `table` (both empty when there is none).
  void ReadVersion(const char* table, std::string& version, std::string& build);
  bool TableExists(const std::string& table);

  // Every "<appKeyDirectory>/<user>/storage" brought to the current version; files that fail to open
  // are passed over. Nothing happens when the directory cannot be read.
  static void UpgradeAll(const std::string& appKeyDirectory);
  // The first user directory (by name) whose file recorded `sessionId`; empty when none.
  static std::string FindUserBySession(const std::string& appKeyDirectory, const std::string& sessionId);
  // Names of the subdirectories of `appKeyDirectory` that hold a store file, sorted.
  static std::vector<std::string> UserDirectories(const std::string& appKeyDirectory);

 private:
  [[nodiscard]] bool Run(const std::string& text);
  std::vector<std::string> Columns(const std::string& table);
  bool HasBackTables();
  [[nodiscard]] bool DropBackTables();
  [[nodiscard]] bool CopySharedColumns(const std::string& table);
  std::string LayoutVersion();
  void CreateMissingCurrentTables();

  sqlite3* db_ = nullptr;
  std::string path_;
};

}  // namespace ZephCloud
