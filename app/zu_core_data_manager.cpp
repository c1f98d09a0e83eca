/*
 * Owns the one object store of the signed-in user: opens it by user id, saves it and removes
 * stores from disk. Opening drops the previous store, checks the name, builds the path under the
 * documents directory and hands it with the schema to the object store. Opening, saving and
 * removing run on the main thread, which is how the shared context stays on one thread. Without a
 * usable name or store the context stays null, and saving does nothing.
 */
#include "app/zu_core_data_manager.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/object_store.h"

namespace {

constexpr const char* kTag = "CoreData";

// Digits with at most one point, as user ids are; nothing else may become a path component.
bool isValidStoreName(const std::string& name) {
  // Ruling out a point at either end refuses "..", ".5" and "5."; the loop refuses a second point,
  // so "12.5" passes and "1.2.3" does not. Slashes fail as non-digits.
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  int points = 0;
  for (char c : name) {
    if (c == '.') {
      if (++points > 1) return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

std::string cdDirectory() { return tavi::joinPath(tavi::documentsDirectory(), "CD"); }

// "12.5" gives "12". Without a point, find returns npos and substr keeps the whole name, so
// "10086" gives "10086".
std::string folderName(const std::string& storeName) { return storeName.substr(0, storeName.find('.')); }

}  // namespace

ZUCoreDataManager& ZUCoreDataManager::manager() {
  static ZUCoreDataManager instance;
  return instance;
}

void ZUCoreDataManager::onMainThread(const std::function<void()>& work) {
  // Work already on the main thread runs in place, because waiting there for the main thread would
  // mean waiting for itself. The callers' lambdas capture locals by reference, which relies on
  // this call not returning before the work is done.
  if (tavi::RunLoop::isMainThread()) {
    work();
  } else {
    tavi::dispatchMainSync(work);
  }
}

const tavi::ObjectModel& ZUCoreDataManager::mom() {
  using tavi::AttributeType;
  // Built once and kept until the program ends, so references to it stay valid. Rows are read and
  // written by these same strings, so an attribute's name and type must change together with the
  // code that uses them.
  static const tavi::ObjectModel model{{
      {"ZUUser",
       {{"user_id", AttributeType::String},
        {"user_avatar", AttributeType::String},
        {"nick_name", AttributeType::String},
        {"mobile_no", AttributeType::String},
        {"device_token", AttributeType::String},
        {"note", AttributeType::String},
        {"zephcloud_token", AttributeType::String},
        {"user_profile", AttributeType::String},
        {"user_subscribe_status", AttributeType::String},
        {"relationStatus", AttributeType::Int32},
        {"tag_msg_DND", AttributeType::Bool}}},
      {"ZUGroup",
       {{"groupId", AttributeType::String},
        {"name", AttributeType::String},
        {"portraitURL", AttributeType::String},
        {"ownerId", AttributeType::String},
        {"note", AttributeType::String},
        {"isTop", AttributeType::Bool},
        {"doNotDisturb", AttributeType::Bool},
        {"tradeSubcription", AttributeType::Bool}}},
      {"ZUGroupMember",
       {{"targetId", AttributeType::String},
        {"uId", AttributeType::String},
        {"uName", AttributeType::String},
        {"uPortraitUrl", AttributeType::String},
        {"createTime", AttributeType::Double}}},
      {"ZUContact",
       {{"name", AttributeType::String},
        {"mobileNumber", AttributeType::String},
        {"status", AttributeType::String},
        {"recordId", AttributeType::String}}},
      {"ZUFavStockCD",
       {{"stockCode", AttributeType::String},
        {"codeType", AttributeType::String},
        {"stockName", AttributeType::String}}},
  }};
  return model;
}

void ZUCoreDataManager::initializeWithStoreFileName(const std::string& name) {
  onMainThread([&] {
    // Set before anything else because storeURL() builds the path from it. The old context goes
    // before the name is checked, so a refused name leaves no store open, not the previous user's.
    storeFilename_ = name;
    moc_.reset();
    if (name.empty()) return;  // closed, as before the first sign-in
    if (!isValidStoreName(name)) {
      tavi::logMessage(tavi::LogLevel::Warning, kTag, "not a user id, no store opened: " + name);
      return;
    }
    // A store that fails to open is deleted and tried once more, so a damaged cache is replaced by
    // an empty one. The suffixes other than "" are SQLite's side files; one left behind could be
    // taken as belonging to the new database.
    for (int attempt = 0; attempt < 2 && !moc_; ++attempt) {
      const std::string path = storeURL();
      std::string error;
      moc_ = tavi::ObjectContext::open(mom(), path, &error);
      if (moc_) break;
      tavi::logMessage(tavi::LogLevel::Warning, kTag, "store " + path + " cannot be opened: " + error);
      // Only this user's store goes: the other users' caches on the device are fine (two ids such
      // as 12.5 and 12.7 even share a folder).
      for (const char* suffix : {"", "-journal", "-wal", "-shm"}) (void)tavi::removeItem(path + suffix);
    }
    if (!moc_) tavi::logMessage(tavi::LogLevel::Error, kTag, "running without a local store");
  });
}

void ZUCoreDataManager::saveContext() {
  onMainThread([&] {
    // Skips the write when no store is open or nothing has changed.
    if (!moc_ || !moc_->hasChanges()) return;
    std::string error;
    if (!moc_->save(&error)) tavi::logMessage(tavi::LogLevel::Warning, kTag, "save failed: " + error);
  });
}

void ZUCoreDataManager::removeAllLocalStorage() {
  onMainThread([] {
    // Targets the whole CD directory, so the stores of all users on the device go, not just the
    // current one.
    if (!tavi::removeItem(cdDirectory())) tavi::logMessage(tavi::LogLevel::Warning, kTag, "local stores not removed");
  });
}

std::string ZUCoreDataManager::applicationStoresDirectory() const {
  // storeFilename_ also holds names that were refused, so the check is repeated here before a
  // folder is made. An empty result means there is no store location.
  if (!isValidStoreName(storeFilename_)) return "";
  const std::string folder = tavi::joinPath(cdDirectory(), folderName(storeFilename_));
  // A folder that cannot be made shows as the store failing to open, which its opener reports.
  (void)tavi::makeDirectories(folder);
  tavi::logMessage(tavi::LogLevel::Debug, kTag, folder);
  return folder;
}

std::string ZUCoreDataManager::storeURL() const {
  const std::string folder = applicationStoresDirectory();
  // Passes the empty result on, as joining would otherwise yield a path without its folder. A
  // store named "12.5" ends up at CD/12/12.5.
  return folder.empty() ? "" : tavi::joinPath(folder, storeFilename_);
}
