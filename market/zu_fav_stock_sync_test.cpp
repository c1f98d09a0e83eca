// The signed-in user's favourites brought from the operator server into the per-user store, against
// the API peer keeping the user's favourites on the manual clock.
#include "market/zu_fav_stock_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/zu_https_request_manager.h"
#include "market/market_test_support.h"

namespace zu_fav_stock_sync_test {

using market_test::Json;

class FavStockSyncTest : public market_test::MarketFixture {
 protected:
  static std::vector<std::string> stored() {
    std::vector<std::string> out;
    for (const auto& s : ZUCoreDataBusiManager::manager().findAllFavStocks()) out.push_back(s->stockCode);
    return out;
  }
  size_t queries() { return apiPeer().requestsFor("user", "func_user_stock_query").size(); }
};

// A stock added while the list is on its way (as a stock's page adds one: the server first, then
// the store) is missing from that list. Written back, the list would take the stock off the store;
// the list is dropped, and asked for again where the caller allows it.
TEST_F(FavStockSyncTest, AListOvertakenByAnAddIsDroppedAndAskedForAgainWhereAllowed) {
  struct Case {
    int asksAgain;
    std::vector<std::string> storedAfter;
    size_t listsHandedOn;
  };
  for (const Case& c : {Case{0, {"00700"}, 0}, Case{1, {"000002", "00700", "600519"}, 1}}) {
    SCOPED_TRACE(c.asksAgain);
    ZUCoreDataBusiManager::manager().deleteAllStocks();
    apiPeer().clearRequests();
    apiPeer().keepFavourites(10086, "at-test",
                             Json::array({{{"stock_code", "600519"}, {"stock_market", "XSHG.ESA"}, {"stock_name", "贵州茅台"}},
                                          {{"stock_code", "000002"}, {"stock_market", "XSHE.ESA"}, {"stock_name", "万科A"}}}));
    // Far later than the waits below may move the clock: on a loaded machine each moves it its whole
    // second while a loopback answer is slow to come, and a list only 2 s late once came first.
    tavi::ApiScript late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
    late.delay = 30;
    apiPeer().script("user", "func_user_stock_query", late);

    size_t handedOn = 0;
    market::requestFavStocks([&](const Json&) { ++handedOn; }, c.asksAgain);
    ASSERT_TRUE(runUntil([&] { return queries() == 1; }, 1));
    apiPeer().clearScripts();

    auto tencent = VTStock::stockFromJson(Json{{"stockCode", "00700"}, {"codeType", "XHKG-M.ES"}, {"stockName", "腾讯控股"}});
    bool added = false;
    ZUHttpsRequestManager::manager().requestAddFavStockWithStockCode(
        tencent->stockCode, tencent->codeType(), [&](const ZUResult&, const std::optional<ZUError>& error) {
          ASSERT_FALSE(error);
          ZUCoreDataBusiManager::manager().insertStock(*tencent);
          added = true;
        });
    ASSERT_TRUE(runUntil([&] { return added; }, 1));

    tavi::RunLoop::main().runFor(31);
    EXPECT_EQ(queries(), 1u + c.asksAgain);
    EXPECT_EQ(stored(), c.storedAfter);
    EXPECT_EQ(handedOn, c.listsHandedOn);
  }
}

}  // namespace zu_fav_stock_sync_test
