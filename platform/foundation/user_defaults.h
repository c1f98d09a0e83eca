// The standard defaults: small values (profile fields, settings, caches of server answers) kept
// across launches in a property-list file under the application's home.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/plist.h"

namespace tavi {

// A persistent dictionary of property-list values by key; the shape shared by the defaults and
// the secret store. Safe from any thread; readers get copies.
//
// Persistence: every change is written to the file at once (atomically, without a disk flush), so
// a crash right after a setter loses nothing; synchronize() writes again only what failed to be
// written and has the file flushed to the disk on a queue of its own, so callers never wait for
// the disk. The file is
// <home>/<relative path>, resolved at every call: when a test installs a new home, the store
// reloads from there. An unreadable file is moved aside to "<file>.corrupt" and the store starts
// empty; a readable file with some unreadable values keeps the others (and is copied aside).
//
// Readers coerce like the phone's defaults: stringForKey gives a number's text; integerForKey,
// doubleForKey and boolForKey read numbers, booleans and texts (by the text's numeric prefix,
// "YES"/"true" for booleans); a missing key or another type gives nullopt/0/false.
class KeyValueStore {
 public:
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;
  virtual ~KeyValueStore();

  std::optional<PlistValue> objectForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  // Seconds since 1970 of a date value.
  std::optional<double> dateForKey(std::string_view key) const;
  std::optional<std::string> dataForKey(std::string_view key) const;
  std::optional<PlistArray> arrayForKey(std::string_view key) const;
  std::optional<PlistDictionary> dictionaryForKey(std::string_view key) const;
  // Every key and value, in the order the keys were first stored.
  PlistDictionary dictionaryRepresentation() const;

  // False, with the store unchanged, for a value holding a date the file cannot carry (outside the
  // years 0000-9999, or not finite).
  [[nodiscard]] bool setObject(PlistValue value, std::string_view key);
  void setInteger(int64_t value, std::string_view key);
  void setDouble(double value, std::string_view key);
  void setBool(bool value, std::string_view key);
  // Stores a date (seconds since 1970); refused as setObject says.
  [[nodiscard]] bool setDate(double secondsSince1970, std::string_view key);
  void removeObjectForKey(std::string_view key);

  // Makes sure the file holds every value (writing it again when an earlier write failed) and has it
  // flushed to the disk soon, off this thread. False, with a log line, when the file could not be
  // written (the values stay in memory and the next change or synchronize tries again).
  [[nodiscard]] bool synchronize();

  // Test helper: forgets every value and deletes the file.
  void resetForTesting();

  // Where the file is for the current home.
  std::string filePath() const;

 protected:
  KeyValueStore(std::string relativePath, unsigned fileMode, unsigned folderMode);

 private:
  // All three need mutex_ held.
  void loadIfHomeChanged() const;
  [[nodiscard]] bool write(bool sync);
  void changed();

  const std::string relativePath_;
  const unsigned fileMode_;
  const unsigned folderMode_;
  mutable std::mutex mutex_;
  mutable std::string loadedPath_;
  mutable PlistDictionary values_;
  bool writtenClean_ = true;  // the file holds values_ (guarded by mutex_)
  std::shared_ptr<std::atomic<bool>> flushPending_ = std::make_shared<std::atomic<bool>>(false);
};

class UserDefaults final : public KeyValueStore {
 public:
  // The process's standard defaults, in <home>/Library/Preferences/standard.plist.
  static UserDefaults& standard();

 private:
  UserDefaults();
};

}  // namespace tavi
