// ZUCoreDataManager: the signed-in user's local store of friends, groups, members, contacts and
// favourite stocks, one file per user at Documents/CD/<id before ".">/<id>. Only the two access
// objects (ZUCoreDataIMManager, ZUCoreDataBusiManager) read and write it.
//
// What callers may rely on:
//  - A store name is a user id: digits with at most one point ("10086", "12.5"). Any other name
//    opens no store, so an id from outside can never name a path.
//  - A store that cannot be opened costs only that user's store file: it is removed and opened once
//    more; if that fails too the client runs without a store (finds find nothing, writes are
//    dropped), with a log line.
//  - Main thread only; a call from another thread is carried to the main thread and waits for it.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavi {
class ObjectContext;
struct ObjectModel;
}  // namespace tavi

class ZUCoreDataManager {
 public:
  static ZUCoreDataManager& manager();

  // Opens (or switches to) the named user's store. A previous context is dropped unsaved.
  void initializeWithStoreFileName(const std::string& name);
  // Saves the context when it has changes; a failed save is logged, not reported.
  void saveContext();
  // Deletes Documents/CD with every user's store.
  void removeAllLocalStorage();

  // The store folder, created when missing; "" while no valid name was given.
  std::string applicationStoresDirectory() const;
  // The store file; "" while no valid name was given.
  std::string storeURL() const;

  const std::string& storeFilename() const { return storeFilename_; }
  // The context of the open store; nullptr while none is open.
  std::shared_ptr<tavi::ObjectContext> moc() const { return moc_; }
  bool hasStore() const { return moc_ != nullptr; }
  // The five entities "ZUUser", "ZUGroup", "ZUGroupMember", "ZUContact" and "ZUFavStockCD".
  static const tavi::ObjectModel& mom();

  // Runs `work` on the main thread: at once there, else through the main queue, waiting for it.
  static void onMainThread(const std::function<void()>& work);

  ZUCoreDataManager(const ZUCoreDataManager&) = delete;
  ZUCoreDataManager& operator=(const ZUCoreDataManager&) = delete;

 private:
  ZUCoreDataManager() = default;
  std::string storeFilename_;
  std::shared_ptr<tavi::ObjectContext> moc_;
};

// The console text of a copy handed a model of the wrong class.
inline constexpr const char* kZUCoreDataWrongModelText = "参数类型错误";
