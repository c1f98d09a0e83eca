/*
 * Runs the index page as two chained requests: a ranking picks the futures, then their stocks, set
 * between six fixed domestic codes and HSI, go out as one snapshot request. The asked list travels
 * through the callbacks with its answer, because its order is the tile order. Appearing starts the
 * repeating refresh and disappearing stops it. A round that fails a count or matching check leaves
 * the grid as it was.
 */
#include "market/zu_stock_indexes_view_controller.h"

#include <algorithm>

#include "market/zu_market_common.h"
#include "market/zu_stock_indexes_more_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/constraint_maker.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/ascii_text.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

// A snapshot answers an asked stock when the codes agree and the answered code type is the asked
// one or a finer one of it ("XSHG" is answered as "XSHG.MRI").
bool answers(const VTStock& asked, const VTStock& answered) {
  // The code must match exactly; only the code types are compared without regard to case.
  if (asked.stockCode != answered.stockCode) return false;
  const std::string a = quotekit::asciiUpper(asked.codeType());
  const std::string b = quotekit::asciiUpper(answered.codeType());
  // The added dot keeps the match on a whole part: "XSHG" accepts "XSHG.MRI" but not "XSHGX". It
  // works one way only, so an asked "XSHG.MRI" is not answered by "XSHG".
  return b == a || b.rfind(a + ".", 0) == 0;
}

}  // namespace

std::vector<std::shared_ptr<VTStock>> rankedFutureStocks(const std::vector<std::shared_ptr<VTRealtime>>& ranking) {
  std::vector<std::shared_ptr<VTStock>> out;
  for (const auto& realtime : ranking) {
    // Skipped entries shorten the result. With eight usable futures the round asks 6 + 8 + 1 = 15
    // stocks, which renderStockIndexesView turns down.
    if (!realtime || !realtime->stock) continue;
    out.push_back(market::stockOf(realtime->stock->stockCode, realtime->stock->codeType()));
  }
  return out;
}

std::vector<std::shared_ptr<VTStock>> ZUStockIndexesViewController::domesticIndexStocks() {
  std::vector<std::shared_ptr<VTStock>> out;
  // These fill tiles 0 to 5, so a change in their number also moves the slice bounds in
  // renderStockIndexesView and kTileCount.
  for (const auto& [code, type] : {std::pair{"000001", "XSHG"}, {"399001", "XSHE"}, {"399006", "XSHE"},
                                   {"000300", "XSHG"}, {"000016", "XSHG"}, {"399905", "XSHE"}}) {
    out.push_back(market::stockOf(code, type));
  }
  return out;
}

std::shared_ptr<VTStock> ZUStockIndexesViewController::otherIndexStock() { return market::stockOf("HSI", "XHKG-I"); }

std::vector<std::shared_ptr<VTRealtime>> ZUStockIndexesViewController::placeByStock(
    const std::vector<std::shared_ptr<VTStock>>& asked, const std::vector<std::shared_ptr<VTRealtime>>& answer) {
  std::vector<std::shared_ptr<VTRealtime>> placed;
  // Each snapshot serves one asked stock, so a stock asked twice needs two snapshots.
  std::vector<bool> used(answer.size(), false);
  for (const auto& stock : asked) {
    bool found = false;
    for (size_t i = 0; i < answer.size() && !found; ++i) {
      // The null checks must stay ahead of answers(), which dereferences both stocks. A null asked
      // stock matches nothing and so empties the whole result.
      if (used[i] || !stock || !answer[i] || !answer[i]->stock || !answers(*stock, *answer[i]->stock)) continue;
      used[i] = true;
      placed.push_back(answer[i]);
      found = true;
    }
    // A partial list would shift every later tile by one, so one gap gives up the round.
    if (!found) return {};
  }
  return placed;
}

// Builds the grid on first use and returns the same one afterwards, whichever method asks first.
std::shared_ptr<ZUStockIndexesView> ZUStockIndexesViewController::stockIndexesView() {
  if (!stockIndexesView_) {
    stockIndexesView_ = tavi::makeUI<ZUStockIndexesView>(CGRectZero);
    stockIndexesView_->setDelegate(sharedAs<ZUStockIndexesViewController>());
    stockIndexesView_->setItemHeight(80.0);
    stockIndexesView_->setShouldShowHeader(true);
  }
  return stockIndexesView_;
}

void ZUStockIndexesViewController::initViews() {
  ZUBaseViewController::initViews();
  view()->addSubview(stockIndexesView());
  // The controller owns the grid that receives this block, so the block holds the controller
  // weakly to avoid an ownership cycle.
  std::weak_ptr<ZUStockIndexesViewController> weak = sharedAs<ZUStockIndexesViewController>();
  stockIndexesView()->setMoreBlock([weak](const std::string& title) {
    auto self = weak.lock();
    if (!self) return;
    auto more = tavi::makeUI<ZUStockIndexesMoreViewController>();
    more->setHidesBottomBarWhenPushed(true);
    // Setting the title starts the section's load, so the request goes out before the screen is
    // pushed.
    more->setTitle(title);
    market::push(*self, more, true);
  });
}

void ZUStockIndexesViewController::initLayouts() {
  std::weak_ptr<UIView> weak = view();
  tavi::makeConstraints(stockIndexesView(), [weak](tavi::ConstraintMaker& make) {
    if (auto v = weak.lock()) make.edges().equalTo(v);
  });
}

void ZUStockIndexesViewController::simulateViewDidAppear() {
  ZUBaseViewController::simulateViewDidAppear();
  refresh_.start(sharedAs<ZUStockIndexesViewController>(), kRefreshInterval, &ZUStockIndexesViewController::requestStockIndexes);
}

void ZUStockIndexesViewController::simulateViewDidDisappear() {
  ZUBaseViewController::simulateViewDidDisappear();
  // This ends further rounds only. A request already under way is not cancelled and may still fill
  // the grid while the controller lives.
  stopTimer();
}

void ZUStockIndexesViewController::stopTimer() { refresh_.stop(); }

void ZUStockIndexesViewController::requestStockIndexes() {
  std::weak_ptr<ZUStockIndexesViewController> weak = sharedAs<ZUStockIndexesViewController>();
  ZUQ7DataManager::manager().loadRankingStocksData(
      {"CCFX.FF.INDEX"}, 0, kFutureCount, 114, 1, [weak](std::shared_ptr<VTRealtimeList> ranking) {
        // Without ranked futures no snapshot request is sent; the next refresh starts again from
        // the ranking.
        if (!ranking || ranking->empty()) return;
        auto asked = domesticIndexStocks();
        for (auto& future : rankedFutureStocks(*ranking)) asked.push_back(std::move(future));
        // HSI goes last, giving the order 0-5 domestic, 6-14 futures, 15 HSI when nine futures are
        // ranked.
        asked.push_back(otherIndexStock());
        // Sent from the thread of the ranking answer.
        ZUQ7DataManager::manager().loadRealtimeList(asked, [weak, asked](std::shared_ptr<VTRealtimeList> answer) {
          if (!answer) return;
          // The weak pointer is locked only on the main queue, so the network thread never holds
          // the controller through this callback.
          tavi::dispatchMain([weak, asked, answer] {
            if (auto self = weak.lock()) self->renderStockIndexesView(asked, *answer);
          });
        });
      });
}

void ZUStockIndexesViewController::renderStockIndexesView(const std::vector<std::shared_ptr<VTStock>>& asked,
                                                          const std::vector<std::shared_ptr<VTRealtime>>& answer) {
  // Both counts must be exactly sixteen, which also keeps the fixed slice offsets below within
  // range.
  if (asked.size() != kTileCount || answer.size() != kTileCount) return;
  auto placed = placeByStock(asked, answer);
  if (placed.size() != kTileCount) return;
  stockIndexesView()->setDatas({{"国内指数", {placed.begin(), placed.begin() + 6}},
                                {"股指期货", {placed.begin() + 6, placed.begin() + 15}},
                                {"其它", {placed.begin() + 15, placed.end()}}});
}

void ZUStockIndexesViewController::stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView&,
                                                                        const std::shared_ptr<VTRealtime>& realtime) {
  if (realtime) market::pushStockDetail(*this, realtime->stock, true);
}
