#include "platform/foundation/user_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"

namespace tavi {
namespace {

// The text a number or a boolean gives when read as a string, as the phone's number objects print.
std::optional<std::string> textOfNumber(const PlistValue& value) {
  switch (value.type()) {
    case PlistValue::Type::Integer:
      return std::to_string(value.asInteger());
    case PlistValue::Type::Real:
      return format("%@", value.asDouble());
    case PlistValue::Type::Boolean:
      return value.asBool() ? "1" : "0";
    default:
      return std::nullopt;
  }
}

// Takes away permission bits beyond `allowed` (a secrets file left readable by others by an
// older build or a copy); never adds any.
void tightenPermissions(const std::string& path, unsigned allowed) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return;
  mode_t current = info.st_mode & 07777;
  if ((current & ~static_cast<mode_t>(allowed)) != 0) ::chmod(path.c_str(), current & static_cast<mode_t>(allowed));
}

// The disk flushes of every store run here, off the caller's thread: a sign-in that stores ten
// values must not wait for ten flushes of the disk.
SerialQueue& flushQueue() {
  static SerialQueue* queue = new SerialQueue("defaults.flush");
  return *queue;
}

// Flushes the file and its folder entry to the disk; a file gone meanwhile (a test's home) is fine.
void flushToDisk(const std::string& path) {
  for (const std::string& target : {path, parentPath(path)}) {
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)::fsync(fd);  // the file is written already; a flush that fails only leaves it to the system
    ::close(fd);
  }
}

}  // namespace

KeyValueStore::KeyValueStore(std::string relativePath, unsigned fileMode, unsigned folderMode)
    : relativePath_(std::move(relativePath)), fileMode_(fileMode), folderMode_(folderMode) {}

KeyValueStore::~KeyValueStore() = default;

std::string KeyValueStore::filePath() const { return joinPath(homeDirectory(), relativePath_); }

void KeyValueStore::loadIfHomeChanged() const {
  std::string path = filePath();
  if (path == loadedPath_) return;
  loadedPath_ = path;
  values_.clear();
  if (!fileExists(path)) return;
  tightenPermissions(path, fileMode_);
  tightenPermissions(parentPath(path), folderMode_);
  std::string error;
  size_t dropped = 0;
  auto loaded = readPlistFile(path, &error, &dropped);
  // Keep a damaged file for inspection instead of overwriting it at the next change. The messages
  // never quote the file: a secrets file holds tokens.
  std::string aside = path + ".corrupt";
  if (loaded && loaded->isDictionary()) {
    values_ = std::move(*loaded->mutableDictionary());
    if (dropped > 0) {
      // One bad value must not cost the others: they stay, and the file is copied aside once.
      if (auto content = readFile(path); content && writeFileAtomically(aside, *content, {.mode = fileMode_})) {
        TAVI_LOG(Warning, "defaults", std::to_string(dropped) + " unreadable values left out; the file is kept at " + aside);
      }
    }
    return;
  }
  std::rename(path.c_str(), aside.c_str());
  TAVI_LOG(Warning, "defaults", "unreadable store moved to " + aside + ": " + (loaded ? "not a dictionary" : error));
}

bool KeyValueStore::write(bool sync) {
  std::string folder = parentPath(loadedPath_);
  if (!makeDirectories(folder, folderMode_)) return false;
  if (folderMode_ != 0755) ::chmod(folder.c_str(), static_cast<mode_t>(folderMode_));
  AtomicWriteOptions options;
  options.mode = fileMode_;
  options.sync = sync;
  options.parentMode = folderMode_;
  return writePlistFile(loadedPath_, PlistValue(values_), options);
}

void KeyValueStore::changed() {
  writtenClean_ = write(false);
  if (!writtenClean_) TAVI_LOG(Warning, "defaults", "cannot write " + loadedPath_);
}

std::optional<PlistValue> KeyValueStore::objectForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadIfHomeChanged();
  if (const PlistValue* value = values_.find(key)) return *value;
  return std::nullopt;
}

std::optional<std::string> KeyValueStore::stringForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value) return std::nullopt;
  if (value->isString()) return value->asString();
  return textOfNumber(*value);
}

int64_t KeyValueStore::integerForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value) return 0;
  if (value->isString()) return integerValueOf(value->asString());
  return value->asInteger();
}

double KeyValueStore::doubleForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value) return 0;
  if (value->isString()) return doubleValueOf(value->asString());
  return value->asDouble();
}

bool KeyValueStore::boolForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value) return false;
  if (value->isString()) return boolValueOf(value->asString());
  if (value->isInteger()) return value->asInteger() != 0;
  if (value->isReal()) return value->asDouble() != 0;
  return value->asBool();
}

std::optional<double> KeyValueStore::dateForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value || !value->isDate()) return std::nullopt;
  return value->asDate();
}

std::optional<std::string> KeyValueStore::dataForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value || !value->isData()) return std::nullopt;
  return value->asData();
}

std::optional<PlistArray> KeyValueStore::arrayForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value || !value->isArray()) return std::nullopt;
  return value->asArray();
}

std::optional<PlistDictionary> KeyValueStore::dictionaryForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value || !value->isDictionary()) return std::nullopt;
  return value->asDictionary();
}

PlistDictionary KeyValueStore::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadIfHomeChanged();
  return values_;
}

bool KeyValueStore::setObject(PlistValue value, std::string_view key) {
  // A date the file cannot carry would make the whole file unreadable at the next launch.
  if (!isPlistWritable(value)) {
    TAVI_LOG(Error, "defaults", "refused a date outside the years 0000-9999 for " + std::string(key));
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  loadIfHomeChanged();
  values_.set(std::string(key), std::move(value));
  changed();
  return true;
}

// Numbers and booleans hold no date: setObject never refuses them, so its answer says nothing here.
void KeyValueStore::setInteger(int64_t value, std::string_view key) {
  (void)setObject(PlistValue(static_cast<long long>(value)), key);  // never refused: no date
}
void KeyValueStore::setDouble(double value, std::string_view key) {
  (void)setObject(PlistValue(value), key);  // never refused: no date
}
void KeyValueStore::setBool(bool value, std::string_view key) {
  (void)setObject(PlistValue(value), key);  // never refused: no date
}
bool KeyValueStore::setDate(double secondsSince1970, std::string_view key) {
  return setObject(PlistValue::date(secondsSince1970), key);
}

void KeyValueStore::removeObjectForKey(std::string_view key) {
  std::lock_guard<std::mutex> lock(mutex_);
  loadIfHomeChanged();
  if (values_.remove(key)) changed();
}

bool KeyValueStore::synchronize() {
  std::lock_guard<std::mutex> lock(mutex_);
  loadIfHomeChanged();
  // Every change was written when it was made; only a write that failed is made again here.
  if (!writtenClean_ && !(writtenClean_ = write(false))) {
    // Logged here, so the many callers that can do nothing more about it may leave the result.
    TAVI_LOG(Warning, "defaults", "cannot write " + loadedPath_);
    return false;
  }
  // One flush at a time per store: requests made while one waits are served by it.
  if (!flushPending_->exchange(true)) {
    flushQueue().async([pending = flushPending_, path = loadedPath_] {
      pending->store(false);
      flushToDisk(path);
    });
  }
  return true;
}

void KeyValueStore::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  loadedPath_ = filePath();
  values_.clear();
  if (!removeItem(loadedPath_)) TAVI_LOG(Warning, "defaults", "cannot remove " + loadedPath_);
}

UserDefaults::UserDefaults() : KeyValueStore("Library/Preferences/standard.plist", 0644, 0755) {}

UserDefaults& UserDefaults::standard() {
  // Leaked on purpose: code running during static destruction may still read the defaults.
  static UserDefaults* defaults = new UserDefaults;
  return *defaults;
}

}  // namespace tavi
