// Main-thread time of the trade screens, drawn with the Cairo backend at 375×667, scale 2, with their
// data from the API peer's desk and the quote peer's demo market on loopback:
//  - each screen laid out and rendered (goal under 8 ms);
//  - a polling update of the buy page: the snapshot handed over and only the order cell rendered
//    (under 1 ms);
//  - 1,000 past orders: the answer to the first screen shown (under 8 ms), and today's 1,000 orders
//    drawn once the stock-name pass named them (under 8 ms);
//  - the stock-name pass over 1,000 rows, one code search after another against the quote peer
//    (under 300 ms).

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "account/profile/zu_profile_manager.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "bench/peer_world_fixture.h"
#include "peers/api/api_peer.h"
#include "peers/api/trade_desk_seed.h"
#include "platform/foundation/json.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/ui_testing.h"
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/stock.h"
#include "trade/trade_routes.h"
#include "trade/trade_screens.h"
#include "trade/zu_account_balance_info_model.h"
#include "trade/zu_my_wallet_view_controller.h"
#include "trade/zu_position_and_buy_view_controller.h"
#include "trade/zu_stock_name_pass.h"
#include "trade/zu_stock_trade_homes.h"
#include "trade/zu_stock_trade_main_view_controller.h"
#include "trade/zu_trade_process_order_view_controller.h"
#include "trade/zu_trade_process_withdraw_view_controller.h"
#include "trade/zu_trade_query_lists.h"

namespace {

using Json = nlohmann::ordered_json;

// Shows trade screens on a world of local peers, waits for their data and then times drawing, list
// handling or the name pass. Each benchmark builds its own World, whose hooks prepare the API
// peer, the profile and the screens. The screens() table pairs each screen with a readiness test
// that waitFor polls before the clock starts, so loading stays out of the drawing figures. The
// name-pass benchmark is the exception: there the wait is what is measured. The token is defined
// once because the peer's trade desk and the client must use the same one.
constexpr const char* kToken = "at-bench";

using bench_fixtures::waitFor;

// The peers' world with the signed-in user on the simulated account of the sample desk, so a screen
// of every kind has rows to draw (holdings, waiting orders).
class World : public bench_fixtures::PeerWorld {
 public:
  // hooks() is static because it runs to supply the base class's argument, before any World object
  // exists.
  World() : PeerWorld(hooks()) {}

 private:
  static bench_fixtures::PeerWorldHooks hooks() {
    bench_fixtures::PeerWorldHooks hooks;
    hooks.appKey = "bench-trade-key";
    hooks.appSecret = "bench-trade-secret-0123456789";
    hooks.accessToken = kToken;
    // The desk is tied to the token given as accessToken above, and its seed names the account
    // S10086. The profile below must name the same account, or the screens would ask for one that
    // the desk was not seeded with.
    hooks.preparePeer = [](tavi::ApiPeer& api) { api.useTradeDesk(kToken, 0, tavi::sampleTradeDeskSeed("S10086")); };
    hooks.prepareProfile = [](ZUProfileManager& profile) {
      profile.setSimulatorAccount("S10086");
      profile.setSimulatorCompanyId("9999");
      profile.setCurrentAccountType(0);
    };
    // The screens below are made by class name, so their classes have to be registered before the
    // first lookup.
    hooks.registerScreens = [] { registerTradeScreens(); };
    // The buy page's polling would otherwise outlive the quote session.
    hooks.beforeTeardown = [] { ZUQ7StockRealtimeRegisterPollingManager::manager().stopPolling(); };
    return hooks;
  }
};

std::shared_ptr<VTStock> stockOf(const std::string& code, const std::string& type, const std::string& name) {
  auto s = std::make_shared<VTStock>();
  s->stockCode = code;
  s->setCodeType(type);
  s->stockName = name;
  return s;
}

// A screen of the trade subsystem, shown with its data: `open` shows it and answers when it is ready.
struct Screen {
  const char* name;
  // Works in two steps: the call shows the screen, and the function it returns is polled until the
  // data is there. The returned functions capture their screens by value, so the shared pointers
  // stay valid after open has returned.
  std::function<std::function<bool()>(World&)> open;
};

// The index both selects the tab and picks the child controller, so it must be 0 for buying or 1
// for selling. Child 2 is the cancel page, a different class, for which the cast would give null.
std::shared_ptr<ZUTradeProcessOrderViewController> openOrderPage(World& world, long index) {
  auto screen = ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass, [&](ZUTradeProcessScreen& s) {
    // Tab and stock are given ahead of world.show(), so the page starts out with them.
    s.setSelectedTabIndex(index);
    s.setQuoteStock(stockOf("600000", "XSHG.ESA", "浦发银行"));
  });
  world.show(screen);
  return std::dynamic_pointer_cast<ZUTradeProcessOrderViewController>(screen->childViewControllers()[static_cast<size_t>(index)]);
}

// Serves any list class that offers setIsHistory, dataList and namePass. The list is ready once it
// has rows and its name pass, if it has one, is finished; a list without a pass is ready on its
// rows alone. Waiting for the pass keeps late name changes out of the timed frames.
template <class List>
std::function<bool()> openList(World& world, bool history) {
  auto list = tavi::makeUI<List>();
  list->setIsHistory(history);
  world.show(list);
  return [list] { return !list->dataList()->empty() && (!list->namePass() || list->namePass()->isFinished()); };
}

// The table is built on first use and then kept. BM_ScreenRendered picks its entries by position,
// so their order decides which benchmark argument means which screen.
const std::vector<Screen>& screens() {
  static const std::vector<Screen> all = {
      {"simulated home",
       [](World& world) -> std::function<bool()> {
         auto tab = std::dynamic_pointer_cast<ZUStockTradeMainViewController>(
             ZUViewControllerFactory::viewControllerWithClass(kZUStockTradeMainClass));
         world.show(tab, true);
         // The trade tab's children are in a fixed order: 0 is the simulated account's home and 1
         // the real account's.
         auto home = std::dynamic_pointer_cast<ZUStockSimulatorHomeViewController>(tab->childViewControllers()[0]);
         // Holdings and balance are separate pieces of data, and the table is complete only when
         // both are there.
         return [home] { return home->table()->holdStockArray() && home->table()->balanceModel(); };
       }},
      {"real home",
       [](World& world) -> std::function<bool()> {
         auto& profile = ZUProfileManager::manager();
         // The trade login is written straight into the profile before the tab is shown, so the
         // real home opens as signed in without passing through the login screen.
         profile.setIsTradeLogin(true);
         profile.setTradeAccount("31000123");
         profile.setTradePassWord("135790");
         profile.setTradeCompanyId("91000");
         auto tab = std::dynamic_pointer_cast<ZUStockTradeMainViewController>(
             ZUViewControllerFactory::viewControllerWithClass(kZUStockTradeMainClass));
         world.show(tab, true);
         tab->segmentedControl()->setSelectedSegmentIndex(1);
         // As in UIKit, setting the index in code does not send the value-changed event, so it is
         // sent by hand to make the controller switch to the real account.
         tab->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
         auto home = std::dynamic_pointer_cast<ZURealAccountHomeViewController>(tab->childViewControllers()[1]);
         return [home] { return home->table()->holdStockArray() && home->table()->balanceModel(); };
       }},
      {"buy page",
       [](World& world) -> std::function<bool()> {
         auto page = openOrderPage(world, 0);
         // The quote, the trend and the holdings are three separate results; drawing before all
         // three are in would measure a partly empty page.
         return [page] { return page->realtimeViewModel && page->stockTrendView()->trendDataPack() && page->holdStockArray; };
       }},
      {"sell page",
       [](World& world) -> std::function<bool()> {
         auto page = openOrderPage(world, 1);
         return [page] { return page->realtimeViewModel && page->stockTrendView()->trendDataPack() && page->holdStockArray; };
       }},
      {"cancel page",
       [](World& world) -> std::function<bool()> {
         auto screen = ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass,
                                                               [](ZUTradeProcessScreen& s) { s.setSelectedTabIndex(2); });
         world.show(screen);
         auto page = std::dynamic_pointer_cast<ZUTradeProcessWithdrawViewController>(screen->childViewControllers()[2]);
         // Early polls can come before there is a name pass, so the pointer is tested before it is
         // asked whether it has finished.
         return [page] { return page->namePass() && page->namePass()->isFinished(); };
       }},
      {"today's orders", [](World& world) { return openList<ZUDailyEntrustViewController>(world, false); }},
      {"past orders", [](World& world) { return openList<ZUDailyEntrustViewController>(world, true); }},
      {"today's deals", [](World& world) { return openList<ZUTradeDailyVolumeViewController>(world, false); }},
      {"past deals", [](World& world) { return openList<ZUTradeDailyVolumeViewController>(world, true); }},
      {"copy-buying",
       [](World& world) -> std::function<bool()> {
         Json items = Json::array();
         for (const auto& [name, code, type, price] : std::vector<std::tuple<const char*, const char*, const char*, double>>{
                  {"浦发银行", "600000", "XSHG.ESA", 10.23}, {"平安银行", "000001", "XSHE.ESA", 10.5},
                  {"贵州茅台", "600519", "XSHG.ESA", 1677.13}, {"万科A", "000002", "XSHE.ESA", 7.85}}) {
           // Only 000002 gets the sign "1" and the other three get "0", so both kinds of row are
           // drawn. The code is wrapped in a std::string because comparing two char pointers would
           // compare addresses, not text.
           items.push_back(Json{{"shares", name}, {"sharesCode", code}, {"codeType", type}, {"price", price},
                                {"priceChangePercent", 0.01}, {"sign", std::string(code) == "000002" ? "1" : "0"},
                                {"sharesNum", "100"}, {"selected", "1"}});
         }
         // The factory call gives the screen by its interface type; the cast reaches the concrete
         // class, whose AvailableFunds() the readiness test needs.
         auto screen = std::dynamic_pointer_cast<ZUPositionAndBuyViewController>(ZUScreenWithClass<ZUPositionAndBuyScreen>(
             kZUPositionAndBuyClass, [&](ZUPositionAndBuyScreen& s) { s.setDataArrary(items); }));
         world.show(screen);
         // The rows are handed over above, so the available funds are the only thing left to wait
         // for.
         return [screen] { return screen->AvailableFunds().has_value(); };
       }},
      {"wallet",
       [](World& world) -> std::function<bool()> {
         auto wallet = std::dynamic_pointer_cast<ZUMyWalletViewController>(
             ZUViewControllerFactory::viewControllerWithClass(kZUMyWalletClass));
         world.show(wallet);
         // The test wants exactly ten users, so it depends on the peer's data: with any other
         // number the wait would fail and the benchmark would be skipped.
         return [wallet] { return wallet->userArray().size() == 10; };
       }},
      {"brokers",
       [](World& world) -> std::function<bool()> {
         world.show(ZUViewControllerFactory::viewControllerWithClass("ZUBrokerageManageViewController"));
         // This count is tied to the peer's data in the same way: exactly four brokers.
         return [] { return ZUProfileManager::manager().brokerArray().size() == 4; };
       }},
      {"trade login",
       [](World& world) -> std::function<bool()> {
         world.show(ZUViewControllerFactory::viewControllerWithClass("ZUTradeLoginViewController"));
         // The form is taken as ready as soon as it is shown; no data is waited for.
         return [] { return true; };
       }},
      {"bank transfer",
       [](World& world) -> std::function<bool()> {
         world.show(ZUViewControllerFactory::viewControllerWithClass("ZUStockBankTransactionViewController"));
         return [] { return true; };
       }},
      {"account opening",
       [](World& world) -> std::function<bool()> {
         world.show(ZUViewControllerFactory::viewControllerWithClass("ZUQuickOpenAccountViewController"));
         return [] { return true; };
       }},
  };
  return all;
}

void BM_ScreenRendered(benchmark::State& state) {
  // The benchmark argument is used unchecked as an index into screens(), so it must stay below the
  // table's size.
  const Screen& screen = screens()[static_cast<size_t>(state.range(0))];
  state.SetLabel(screen.name);
  World world;
  if (!world.ok()) return state.SkipWithError("the peers did not start");
  // open() shows the screen first, and only then does waitFor poll the test it returned.
  if (!waitFor(screen.open(world))) return state.SkipWithError("the screen's data did not come");
  CGBitmapContext context(CGSizeMake(375, 667), 2);
  // One frame is drawn before the loop, so that work done only on a first draw does not count.
  world.renderFrame(context);
  for (auto _ : state) {
    world.renderFrame(context);
    benchmark::DoNotOptimize(context.pixelAt({100, 300}));
  }
}
// The range includes both ends, 0 to 14, for the fifteen entries of screens(). A screen added to
// the table is measured only if the upper end is raised with it.
BENCHMARK(BM_ScreenRendered)->DenseRange(0, 14)->Unit(benchmark::kMillisecond);

void BM_PollingUpdateRendersTheOrderCell(benchmark::State& state) {
  World world;
  if (!world.ok()) return state.SkipWithError("the peers did not start");
  auto page = openOrderPage(world, 0);
  // The loop needs both the quote, which it hands back as the update, and the order cell, which it
  // draws, so both have to exist before going on.
  if (!waitFor([&] { return page->realtimeViewModel && page->realtimeViewModel->realtime && page->orderCell(); })) {
    return state.SkipWithError("the stock did not load");
  }
  // Polling is stopped before timing, so that the snapshots handed over in the loop are the only
  // updates the page gets.
  ZUQ7StockRealtimeRegisterPollingManager::manager().stopPolling();
  auto cell = page->orderCell();
  // The list holds the quote the page already shows, so each update carries the same values and
  // every iteration does like work.
  auto snapshot = std::make_shared<VTRealtimeList>(VTRealtimeList{page->realtimeViewModel->realtime});
  // The bitmap has the size of the cell and not of the screen, since only the cell is drawn.
  CGBitmapContext context(cell->bounds().size, 2);
  for (auto _ : state) {
    page->updateStockRealtime(snapshot);
    // The cell is laid out after the update and before drawing, so that the picture shows the new
    // content in its place.
    cell->layoutIfNeeded();
    UIViewRenderer::renderInContext(*cell, context);
    benchmark::DoNotOptimize(context.pixelAt({10, 10}));
  }
}
BENCHMARK(BM_PollingUpdateRendersTheOrderCell)->Unit(benchmark::kMicrosecond);

// 1,000 order rows over the demo market's A shares.
Json thousandOrders(bool history) {
  // Rows cycle through these eight codes, so each one appears 125 times in 1,000 rows; row 999 has
  // 999 % 8 = 7 and gets 300750.
  static const char* const kCodes[] = {"600000", "600519", "601398", "601318", "600036", "000001", "000858", "300750"};
  Json rows = Json::array();
  for (int i = 0; i < 1000; ++i) {
    // The order number grows with i, so it is unique in the list: 5000 to 5999.
    Json row{{"init_date", 20261201 + i % 10}, {"entrust_no", 5000 + i}, {"prod_code", kCodes[i % 8]},
             {"entrust_bs", i % 3 == 0 ? "2" : "1"}, {"entrust_type", "0"}, {"entrust_status", i % 2 ? "8" : "2"},
             {"entrust_price", 10.0 + i % 50 * 0.1}, {"entrust_amount", 100 * (1 + i % 9)},
             {"business_price", 0.0}, {"business_amount", 0}};
    // Past orders bring their stock name and a date. Today's orders carry a time and no name,
    // which leaves the naming to the name pass.
    if (history) {
      row["stock_name"] = "股票";
      row["entrust_date"] = 20261201 + i % 10;
    } else {
      row["entrust_time"] = 93000 + i * 7;
    }
    rows.push_back(row);
  }
  return Json{{"error_no", 0}, {"data_list", rows}};
}

void BM_ThousandPastOrdersAnswerToFirstScreen(benchmark::State& state) {
  World world;
  if (!world.ok()) return state.SkipWithError("the peers did not start");
  auto list = tavi::makeUI<ZUDailyEntrustViewController>();
  list->setIsHistory(true);
  world.show(list);
  // The peer's own answer is awaited first, so that it does not arrive during the loop and replace
  // the thousand rows.
  waitFor([&] { return !list->dataList()->empty(); });
  // The answer is turned into text once, outside the loop; the loop starts from that text, as it
  // would from a received answer.
  const std::string answer = thousandOrders(true).dump();
  CGBitmapContext context(CGSizeMake(375, 667), 2);
  for (auto _ : state) {
    // Parsing belongs to the measured path, together with taking the rows in and drawing the first
    // screen.
    auto parsed = tavi::parseJson(answer);
    list->listArrived(*parsed, false);
    world.renderFrame(context);
    benchmark::DoNotOptimize(context.pixelAt({100, 300}));
  }
}
BENCHMARK(BM_ThousandPastOrdersAnswerToFirstScreen)->Unit(benchmark::kMillisecond);

void BM_ThousandTodaysOrdersDrawnAfterTheNamePass(benchmark::State& state) {
  World world;
  if (!world.ok()) return state.SkipWithError("the peers did not start");
  auto list = tavi::makeUI<ZUDailyEntrustViewController>();
  world.show(list);
  // The list's first rows and their name pass are finished before the thousand rows go in, so the
  // wait below concerns the new rows and no earlier work is left running.
  waitFor([&] { return !list->dataList()->empty() && list->namePass() && list->namePass()->isFinished(); });
  list->listArrived(thousandOrders(false), true);
  if (!waitFor([&] { return list->namePass() && list->namePass()->isFinished(); })) {
    return state.SkipWithError("the name pass did not end");
  }
  CGBitmapContext context(CGSizeMake(375, 667), 2);
  for (auto _ : state) {
    // Reloading makes the table set up its rows again for each frame, so the figure covers filling
    // the cells as well as drawing them.
    list->tableView()->reloadData();
    world.renderFrame(context);
    benchmark::DoNotOptimize(context.pixelAt({100, 300}));
  }
}
BENCHMARK(BM_ThousandTodaysOrdersDrawnAfterTheNamePass)->Unit(benchmark::kMillisecond);

void BM_NamePassOverThousandRows(benchmark::State& state) {
  World world;
  if (!world.ok()) return state.SkipWithError("the peers did not start");
  // The rows are taken out of the answer once and kept as an unnamed original for the copies
  // below.
  const Json rows = thousandOrders(false)["data_list"];
  for (auto _ : state) {
    // The pass works on a shared list of rows and its names are read from there afterwards. Each
    // iteration therefore gets a new copy, as later ones would otherwise start with rows already
    // named. Making the copy is part of the measured time.
    auto copy = std::make_shared<Json>(rows);
    bool done = false;
    // The callback sets a local flag by reference, which is why the iteration waits for the flag
    // before it goes on; the pass itself is held in a local for as long.
    auto pass = ZUStockNamePass::start(copy, [&done] { done = true; });
    if (!waitFor([&] { return done; })) return state.SkipWithError("the name pass did not end");
    // Row 999 is the last one, so this reads the name at the far end of the list.
    benchmark::DoNotOptimize((*copy)[999]["stock_name"]);
  }
}
// Each pass makes its searches one after another, so the number of iterations is fixed at three.
// Real time is used because the thread mostly waits for the peer's answers.
BENCHMARK(BM_NamePassOverThousandRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
