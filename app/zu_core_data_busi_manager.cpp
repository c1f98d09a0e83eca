/*
 * Keeps favourite stocks as rows of a local object store and hands them back as VTStock objects.
 * Each operation is carried to the main thread, takes the current context from ZUCoreDataManager,
 * fetches or changes rows, and saves once it has changed something. The lambdas write their
 * results into locals captured by reference, so the methods rely on onMainThread returning only
 * after the work is done. initializeWithStoreFileName has to open a store first; until then there
 * is no context. Single adds and deletes also move a counter that bulk rewrites leave alone.
 */
#include "app/zu_core_data_busi_manager.h"

#include "app/zu_core_data_manager.h"
#include "platform/foundation/log.h"
#include "quotekit/model/stock.h"

namespace {
constexpr const char* kEntity = "ZUFavStockCD";
}

ZUCoreDataBusiManager& ZUCoreDataBusiManager::manager() {
  static ZUCoreDataBusiManager instance;
  return instance;
}

void ZUCoreDataBusiManager::initializeWithStoreFileName(const std::string& name) {
  ZUCoreDataManager::manager().initializeWithStoreFileName(name);
}

std::shared_ptr<tavi::ObjectContext> ZUCoreDataBusiManager::moc() const { return ZUCoreDataManager::manager().moc(); }

// Writes the same three keys that convertStock reads; a key added to one has to be added to the
// other.
void ZUCoreDataBusiManager::copyDataFrom(const VTStock& stock, tavi::ManagedObject& row) {
  row.setString("codeType", stock.codeType());
  row.setString("stockCode", stock.stockCode);
  row.setString("stockName", stock.stockName);
}

std::shared_ptr<VTStock> ZUCoreDataBusiManager::convertStock(const tavi::ManagedObject& row) {
  auto stock = std::make_shared<VTStock>();
  // A missing value becomes an empty text, so a converted stock has no unset fields.
  stock->stockCode = row.stringValue("stockCode").value_or("");
  stock->stockName = row.stringValue("stockName").value_or("");
  stock->setCodeType(row.stringValue("codeType").value_or(""));
  return stock;
}

// Does not change threads itself, so it is called from inside an onMainThread block. A missing
// store and a fetch without matches look the same to the caller: an empty list.
std::vector<tavi::ManagedObjectPtr> ZUCoreDataBusiManager::fetch(const std::optional<tavi::Predicate>& predicate,
                                                                 std::vector<tavi::SortDescriptor> sorts) {
  auto context = moc();
  if (!context) return {};
  return context->executeFetchRequest({kEntity, predicate, std::move(sorts)});
}

bool ZUCoreDataBusiManager::insertStock(const VTStock& stock) {
  bool inserted = false;
  ZUCoreDataManager::onMainThread([&] {
    // Counted before the checks, so an add that finds the stock already stored, or no store, still
    // moves the counter.
    ++edits_;
    auto context = moc();
    // Two screens may store the same answer's stock: the watch list shows it once.
    if (!context || findStockByCodeType(stock.stockCode, stock.codeType())) return;
    copyDataFrom(stock, *context->insertNewObject(kEntity));
    ZUCoreDataManager::manager().saveContext();
    inserted = true;
  });
  return inserted;
}

void ZUCoreDataBusiManager::insertStocks(const std::vector<std::shared_ptr<VTStock>>& stocks) {
  ZUCoreDataManager::onMainThread([&] {
    auto context = moc();
    if (!context) return;
    // Nothing is compared with the stored rows, so a stock already there gets a second row. Null
    // entries are skipped, and the whole list is written with one save.
    for (const auto& stock : stocks) {
      if (stock) copyDataFrom(*stock, *context->insertNewObject(kEntity));
    }
    ZUCoreDataManager::manager().saveContext();
  });
}

bool ZUCoreDataBusiManager::deleteStock(const VTStock& stock) {
  // Counted whether or not a row matched: the server's list changes either way.
  ZUCoreDataManager::onMainThread([&] { ++edits_; });
  return deleteRows(stock);
}

// Kept apart from deleteStock so that deleteAllStocks can remove rows without moving the edit
// counter.
bool ZUCoreDataBusiManager::deleteRows(const VTStock& stock) {
  bool found = false;
  ZUCoreDataManager::onMainThread([&] {
    auto rows = fetch(tavi::Predicate::equals("stockCode", stock.stockCode) &&
                      tavi::Predicate::equals("codeType", stock.codeType()));
    if (rows.empty()) return;
    // moc() needs no test here: fetch gives rows only when there is a context, and the empty case
    // has already returned.
    for (const auto& row : rows) moc()->deleteObject(row);
    ZUCoreDataManager::manager().saveContext();
    found = true;
  });
  return found;
}

// Works pair by pair, each delete with its own save. A pair stored in two rows is listed twice:
// the first pass removes both rows and the second finds none, which is why the result is ignored.
void ZUCoreDataBusiManager::deleteAllStocks() {
  // Each stock was just read from the store, so each delete finds its rows.
  for (const auto& stock : findAllFavStocks()) (void)deleteRows(*stock);
}

std::shared_ptr<VTStock> ZUCoreDataBusiManager::findStockByCode(const std::string& code) {
  std::shared_ptr<VTStock> stock;
  ZUCoreDataManager::onMainThread([&] {
    // No sort is given, so with several rows of one code the store's own order decides which is
    // first.
    auto rows = fetch(tavi::Predicate::equals("stockCode", code));
    if (!rows.empty()) stock = convertStock(*rows.front());
  });
  return stock;
}

std::shared_ptr<VTStock> ZUCoreDataBusiManager::findStockByCodeType(const std::string& code,
                                                                    const std::string& codeType) {
  std::shared_ptr<VTStock> stock;
  ZUCoreDataManager::onMainThread([&] {
    // The code must match exactly but the type only in part: "ab" finds a row whose type is "xAB".
    auto rows = fetch(tavi::Predicate::equals("stockCode", code) &&
                      tavi::Predicate::contains("codeType", codeType, true));
    if (!rows.empty()) stock = convertStock(*rows.front());
  });
  return stock;
}

std::vector<std::shared_ptr<VTStock>> ZUCoreDataBusiManager::findAllFavStocks() {
  std::vector<std::shared_ptr<VTStock>> stocks;
  ZUCoreDataManager::onMainThread([&] {
    for (const auto& row : fetch(std::nullopt, {{"stockCode"}})) stocks.push_back(convertStock(*row));
  });
  return stocks;
}

// The result is a snapshot: later changes to the store do not reach fetchedObjects. The request is
// kept beside the rows, so a caller can see what was asked or run it again.
ZUCoreDataBusiManager::FetchedResultsController ZUCoreDataBusiManager::fetchedResultsControllerWithEntityName(
    const std::string& entityName, const std::string& sortFieldName, bool ascending) {
  FetchedResultsController controller;
  controller.fetchRequest = {entityName, std::nullopt, {{sortFieldName, ascending}}};
  ZUCoreDataManager::onMainThread([&] {
    auto context = moc();
    // The text starts as the message for a missing context and is cleared before the fetch, so one
    // check afterwards logs either failure.
    std::string error = "no store";
    if (context) {
      error.clear();
      controller.fetchedObjects = context->executeFetchRequest(controller.fetchRequest, &error);
    }
    if (!error.empty()) tavi::logMessage(tavi::LogLevel::Warning, "CoreData", "error " + error + ", {}");
  });
  return controller;
}
