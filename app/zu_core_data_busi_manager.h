// ZUCoreDataBusiManager: the signed-in user's favourite stocks in the per-user store (entity
// "ZUFavStockCD"), so the watch list shows before the server answers and any screen can tell at once
// whether a stock is a favourite. A row keeps a stock's identity only: code, code type and name.
//
// Callers check before they add: nothing here prevents two rows of one (code, code type) pair, and
// deleteStock removes them all. Without an open store, finds find nothing and writes are dropped.
// Main thread only; calls from other threads are carried there (ZUCoreDataManager::onMainThread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/object_store.h"

class VTStock;

class ZUCoreDataBusiManager {
 public:
  static ZUCoreDataBusiManager& manager();

  void initializeWithStoreFileName(const std::string& name);
  std::shared_ptr<tavi::ObjectContext> moc() const;

  // Stores a favourite once: a stock already stored (by code and type) is left as it is. True when a
  // row was added.
  bool insertStock(const VTStock& stock);
  void insertStocks(const std::vector<std::shared_ptr<VTStock>>& stocks);
  // Deletes every row of exactly this code and code type; true when one matched.
  [[nodiscard]] bool deleteStock(const VTStock& stock);
  void deleteAllStocks();
  // How often a favourite was added or taken away one at a time (insertStock, deleteStock): the
  // person's own changes. A list of favourites asked of the server before the latest of them may
  // not have it yet. Rewriting the whole store from such a list (deleteAllStocks, insertStocks) is
  // not counted.
  [[nodiscard]] uint64_t edits() const { return edits_; }
  // The first row of this code, whatever its code type.
  std::shared_ptr<VTStock> findStockByCode(const std::string& code);
  // The first row of this code whose code type contains `codeType`, case and accents ignored.
  std::shared_ptr<VTStock> findStockByCodeType(const std::string& code, const std::string& codeType);
  // Every favourite by code as text ("000001" before "600000").
  std::vector<std::shared_ptr<VTStock>> findAllFavStocks();

  // The rows of an entity sorted by one key, fetched at once (a failed fetch is logged as
  // "error %@, %@" and gives no rows).
  struct FetchedResultsController {
    tavi::FetchRequest fetchRequest;
    std::vector<tavi::ManagedObjectPtr> fetchedObjects;
  };
  FetchedResultsController fetchedResultsControllerWithEntityName(const std::string& entityName,
                                                                  const std::string& sortFieldName, bool ascending);

  static std::shared_ptr<VTStock> convertStock(const tavi::ManagedObject& row);
  static void copyDataFrom(const VTStock& stock, tavi::ManagedObject& row);

  ZUCoreDataBusiManager(const ZUCoreDataBusiManager&) = delete;
  ZUCoreDataBusiManager& operator=(const ZUCoreDataBusiManager&) = delete;

 private:
  ZUCoreDataBusiManager() = default;
  // The rows of this code and code type deleted; true when one matched.
  bool deleteRows(const VTStock& stock);
  std::vector<tavi::ManagedObjectPtr> fetch(const std::optional<tavi::Predicate>& predicate,
                                            std::vector<tavi::SortDescriptor> sorts = {});

  uint64_t edits_ = 0;
};
