/*
 * Fetches the favourites and makes the local store match them, unless the answer went stale on the
 * way. The user id and the store's edit count are noted before asking and compared when the answer
 * comes; only then does storeFavourites compare and rewrite, and the callback runs last.
 */
#include "market/zu_fav_stock_sync.h"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_core_data_busi_manager.h"
#include "app/zu_core_data_manager.h"
#include "market/zu_my_stock_list_view.h"
#include "quotekit/model/stock.h"

namespace market {
namespace {

using Json = nlohmann::ordered_json;

using StockKey = std::tuple<std::string, std::string, std::string>;
// Sorted, so two lists with the same stocks in another order compare equal; a changed name alone
// still counts as a difference.
std::vector<StockKey> keys(const std::vector<std::shared_ptr<VTStock>>& stocks) {
  std::vector<StockKey> out;
  for (const auto& s : stocks) out.emplace_back(s->stockCode, s->codeType(), s->stockName);
  std::sort(out.begin(), out.end());
  return out;
}

void storeFavourites(const Json& list) {
  std::vector<std::shared_ptr<VTStock>> stocks;
  for (const auto& favourite : list) {
    if (auto stock = ZUMyStockListView::stockFromFavourite(favourite)) stocks.push_back(std::move(stock));
  }
  auto& store = ZUCoreDataBusiManager::manager();
  if (keys(store.findAllFavStocks()) == keys(stocks)) return;
  store.deleteAllStocks();
  store.insertStocks(stocks);
}

}  // namespace

void requestFavStocks(std::function<void(const Json& list)> stored, int asksAgain) {
  const std::string userId = ZUProfileManager::manager().userId().value_or("");
  int64_t id = 0;
  // std::stoll throws on text that is no number or is out of range; the request then goes out with
  // id 0.
  try {
    id = userId.empty() ? 0 : std::stoll(userId);
  } catch (...) {
    id = 0;
  }
  const uint64_t editsAsked = ZUCoreDataBusiManager::manager().edits();
  ZUHttpsRequestManager::manager().requestFavStocksWithUserId(
      id, [userId, editsAsked, asksAgain, stored = std::move(stored)](const ZUResult& result,
                                                                       const std::optional<ZUError>& error) mutable {
        if (error) return;
        // Asked before a sign-out: the store open now is the next user's, or none.
        if (ZUProfileManager::manager().userId().value_or("") != userId ||
            ZUCoreDataManager::manager().storeFilename() != userId) {
          return;
        }
        if (ZUCoreDataBusiManager::manager().edits() != editsAsked) {
          // The new call notes the user and edit count afresh. With asksAgain 1 there are at most
          // two requests; at 0 the list is dropped.
          if (asksAgain > 0) requestFavStocks(std::move(stored), asksAgain - 1);
          return;
        }
        const Json list = result && result->is_array() ? *result : Json::array();
        storeFavourites(list);
        if (stored) stored(list);
      });
}

}  // namespace market
