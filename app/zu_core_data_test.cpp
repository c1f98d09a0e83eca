/*
 * Drives the favourite-stocks access object and the store manager beneath it against real files in
 * a temporary home. A test opens a store by user name, changes it through favourites_, and
 * compares what the finds return with "code/type" strings. Opening through favourites_ opens the
 * same store that store_ reports on. Both objects are shared by the whole process, so an open
 * store would carry over from test to test if the fixture did not close it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/zu_core_data_busi_manager.h"
#include "app/zu_core_data_manager.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "quotekit/model/stock.h"

namespace {

std::shared_ptr<VTStock> stock(const std::string& code, const std::string& codeType, const std::string& name = "") {
  auto s = std::make_shared<VTStock>();
  s->stockCode = code;
  s->setCodeType(codeType);
  s->stockName = name;
  return s;
}

// Turns each stock into "code/type" in the order given, such as "000001/XSHE", so one comparison
// checks count, content and order together.
std::vector<std::string> codes(const std::vector<std::shared_ptr<VTStock>>& stocks) {
  std::vector<std::string> out;
  for (const auto& s : stocks) out.push_back(s->stockCode + "/" + s->codeType());
  return out;
}

class CoreDataTest : public ::testing::Test {
 protected:
  // An empty name opens no store, so this drops the context the shared manager still holds. The
  // body runs before the members are destroyed, so the store closes while its temporary home still
  // exists.
  ~CoreDataTest() override { ZUCoreDataManager::manager().initializeWithStoreFileName(""); }
  std::string cd(const std::string& relative = "") const {
    return tavi::joinPath(tavi::joinPath(tavi::documentsDirectory(), "CD"), relative);
  }
  tavi::ScopedTemporaryHome home_;
  ZUCoreDataManager& store_ = ZUCoreDataManager::manager();
  ZUCoreDataBusiManager& favourites_ = ZUCoreDataBusiManager::manager();
};

TEST_F(CoreDataTest, StoreFilesLiveUnderTheIdBeforeItsPoint) {
  // For "12.5" the folder is the part before the point, "12", while the file keeps the whole name.
  const struct {
    std::string name;
    std::string file;  // under Documents/CD, "" for no store
  } cases[] = {
      {"10086", "10086/10086"}, {"12.5", "12/12.5"},  {"../etc", ""}, {"a1", ""},
      {"1.2.3", ""},            {".5", ""},           {"", ""},       {"10086/..", ""},
  };
  // Nothing is closed between rounds, so a refused name must also drop the store opened before it:
  // "../etc" follows "12.5" and has to leave hasStore() false.
  for (const auto& c : cases) {
    store_.initializeWithStoreFileName(c.name);
    EXPECT_EQ(store_.hasStore(), !c.file.empty()) << c.name;
    EXPECT_EQ(store_.storeURL(), c.file.empty() ? "" : cd(c.file)) << c.name;
    if (!c.file.empty()) {
      EXPECT_TRUE(tavi::fileExists(cd(c.file))) << c.name;
    }
  }
  // The refused names created no folder. The expected order is that of text, which puts "10086"
  // before "12".
  EXPECT_EQ(tavi::contentsOfDirectory(cd()), (std::vector<std::string>{"10086", "12"}));
}

// Switching drops the previous context unsaved, so finding the row again after 1, 2, 1 shows that
// insertStock had already saved it.
TEST_F(CoreDataTest, EachUserSeesOnlyTheirOwnFavouritesAgain) {
  favourites_.initializeWithStoreFileName("1");
  favourites_.insertStock(*stock("600000", "XSHG", "浦发银行"));
  favourites_.initializeWithStoreFileName("2");
  EXPECT_TRUE(favourites_.findAllFavStocks().empty());
  favourites_.insertStock(*stock("00700", "XHKG"));
  favourites_.initializeWithStoreFileName("1");
  auto all = favourites_.findAllFavStocks();
  // Asserted, not just expected, because the next check reads all[0].
  ASSERT_EQ(codes(all), std::vector<std::string>{"600000/XSHG"});
  EXPECT_EQ(all[0]->stockName, "浦发银行");
}

TEST_F(CoreDataTest, AnUnreadableStoreIsReplacedAndOtherUsersKeepTheirs) {
  favourites_.initializeWithStoreFileName("2");
  favourites_.insertStock(*stock("00700", "XHKG"));
  // User 1 has never been opened here, so the folder must be made before the broken file can be
  // put where the store will be looked for.
  ASSERT_TRUE(tavi::makeDirectories(cd("1")));
  ASSERT_TRUE(tavi::writeFileAtomically(cd("1/1"), std::string(4096, 'x')));

  favourites_.initializeWithStoreFileName("1");
  // The find below is empty both for a fresh store and for no store at all; this check tells the
  // two apart.
  ASSERT_TRUE(store_.hasStore());
  EXPECT_TRUE(favourites_.findAllFavStocks().empty());
  favourites_.initializeWithStoreFileName("2");
  EXPECT_EQ(codes(favourites_.findAllFavStocks()), std::vector<std::string>{"00700/XHKG"});
}

TEST_F(CoreDataTest, WithoutAStoreFindsAreEmptyAndWritesDropped) {
  favourites_.initializeWithStoreFileName("not-an-id");
  favourites_.insertStock(*stock("600000", "XSHG"));
  EXPECT_TRUE(favourites_.findAllFavStocks().empty());
  EXPECT_EQ(favourites_.findStockByCode("600000"), nullptr);
  EXPECT_FALSE(favourites_.deleteStock(*stock("600000", "XSHG")));
}

// A find by type accepts "xshg" for a row stored as "XSHG.ESA", despite the letter case and the
// lacking suffix. A delete with "XSHG" leaves that same row alone and returns false.
TEST_F(CoreDataTest, FavouritesAreFoundLooselyByTypeButDeletedExactly) {
  favourites_.initializeWithStoreFileName("10086");
  favourites_.deleteAllStocks();  // an empty table: nothing happens
  favourites_.insertStocks({stock("600000", "XSHG.ESA"), stock("000001", "XSHE"), stock("000001", "XSHG.IDX")});

  // 600000 went in first and comes out last, so the list does not follow the order of insertion.
  EXPECT_EQ(codes(favourites_.findAllFavStocks()),
            (std::vector<std::string>{"000001/XSHE", "000001/XSHG.IDX", "600000/XSHG.ESA"}));
  ASSERT_NE(favourites_.findStockByCodeType("600000", "xshg"), nullptr);
  EXPECT_EQ(favourites_.findStockByCodeType("600000", "XSHE"), nullptr);
  EXPECT_EQ(favourites_.findStockByCode("000001")->codeType(), "XSHE");  // the first the store yields

  EXPECT_FALSE(favourites_.deleteStock(*stock("600000", "XSHG")));
  favourites_.insertStock(*stock("000001", "XSHE"));  // a second row of one pair
  // One call must clear the pair however often it was inserted: no "000001/XSHE" is left
  // afterwards, while "000001/XSHG.IDX" stays.
  EXPECT_TRUE(favourites_.deleteStock(*stock("000001", "XSHE")));
  EXPECT_EQ(codes(favourites_.findAllFavStocks()), (std::vector<std::string>{"000001/XSHG.IDX", "600000/XSHG.ESA"}));

  favourites_.deleteAllStocks();
  EXPECT_TRUE(favourites_.findAllFavStocks().empty());
}

TEST_F(CoreDataTest, FetchedResultsAreSortedByTheKeyGiven) {
  favourites_.initializeWithStoreFileName("10086");
  favourites_.insertStocks({stock("00700", "XHKG"), stock("01810", "XHKG"), stock("000001", "XSHE")});
  auto controller = favourites_.fetchedResultsControllerWithEntityName("ZUFavStockCD", "stockCode", false);
  ASSERT_EQ(controller.fetchedObjects.size(), 3u);
  // With ascending false the largest text leads: "01810" beats "00700" at the second character,
  // and "00700" beats "000001" at the third.
  EXPECT_EQ(controller.fetchedObjects.front()->stringValue("stockCode"), "01810");
  // An entity the model does not know gives an empty result, not a failure.
  EXPECT_TRUE(favourites_.fetchedResultsControllerWithEntityName("Nope", "x", true).fetchedObjects.empty());
}

// On the real clock: the main loop waits for the worker's hand-overs as they come, however slowly a
// loaded machine schedules the worker (a manual clock would move on after a short grace).
TEST_F(CoreDataTest, CallsFromAnotherThreadRunOnTheMainThread) {
  favourites_.initializeWithStoreFileName("10086");
  // Atomic because the worker writes it while the main thread polls it.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    favourites_.insertStock(*stock("600000", "XSHG"));
    done = favourites_.findStockByCode("600000") != nullptr;
  });
  // The worker's calls wait for the main thread, so the main loop has to run before the join;
  // joining first would leave both threads waiting for each other. The 60 seconds are only an
  // upper limit.
  EXPECT_TRUE(tavi::RunLoop::main().runUntil([&] { return done.load(); }, 60.0));
  worker.join();
}

}  // namespace
