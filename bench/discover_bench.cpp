// Main-thread time of the discover tab and its long lists, drawn with the Cairo backend at 375×667,
// scale 2, with the API peer's demo content and the quote peer's demo market on loopback:
//  - the tab's reload: banners, latest dynamics and channel information asked again, answered and
//    the tab drawn (goal under 30 ms);
//  - an inquiry list of 100 and of 1,000 inquiries: asked, the answer read and the first screen of
//    rows laid out and drawn (main-thread CPU under 50 ms for 1,000; the wall time is mostly the
//    peer compressing its answer for a client that accepts any encoding, about 1 ms a row);
//  - the same list scrolled one screen further and drawn (under 8 ms);
//  - an income ranking of 100 and of 1,000 users: the answer's text parsed, handed to the page, laid
//    out and drawn (under 15 ms for 1,000).

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "bench/peer_world_fixture.h"
#include "discover/discover_routes.h"
#include "discover/discover_screens.h"
#include "discover/ranking/zu_day_income_rank_view_controller.h"
#include "discover/zu_discover_main_view_controller.h"
#include "discover/zu_inquire_list_view_controller.h"
#include "peers/api/api_peer.h"
#include "platform/graphics/bitmap_context.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kToken = "at-bench";

using bench_fixtures::waitFor;

// The peers' world with the API peer's demo content for user 10086.
class World : public bench_fixtures::PeerWorld {
 public:
  World() : PeerWorld(hooks()) {}

 private:
  static bench_fixtures::PeerWorldHooks hooks() {
    bench_fixtures::PeerWorldHooks hooks;
    hooks.appKey = "bench-discover-key";
    hooks.appSecret = "bench-discover-secret-0123456789";
    hooks.accessToken = kToken;
    hooks.preparePeer = [](tavi::ApiPeer& api) { api.acceptAccessToken(10086, kToken); };
    hooks.registerScreens = [] { registerDiscoverScreens(); };
    return hooks;
  }
};

void BM_DiscoverTabReload(benchmark::State& state) {
  World world;
  if (!world.ok()) return state.SkipWithError("the peers did not start");
  auto tab = std::dynamic_pointer_cast<ZUDiscoverMainViewController>(
      ZUViewControllerFactory::viewControllerWithClass(kZUDiscoverMainClass));
  world.show(tab, true);
  auto loaded = [&] {
    return !tab->bannerList.empty() && !tab->latestDynamicArray.empty() && !tab->lastestInformationArray.empty();
  };
  if (!waitFor(loaded)) return state.SkipWithError("the tab's content did not come");
  CGBitmapContext context(CGSizeMake(375, 667), 2);
  for (auto _ : state) {
    // The answers replace these; emptied, they show when every answer is in.
    tab->bannerList = Json::array();
    tab->latestDynamicArray = Json::array();
    tab->lastestInformationArray = Json::array();
    tab->requestNecessaryDatas();
    if (!waitFor(loaded)) return state.SkipWithError("the reload did not come");
    world.renderFrame(context);
    benchmark::DoNotOptimize(context.pixelAt({100, 300}));
  }
}
BENCHMARK(BM_DiscoverTabReload)->Unit(benchmark::kMillisecond);

// `count` inquiries of one asker, each answered by three users, running and finished in turn.
Json inquiries(int64_t count) {
  Json rows = Json::array();
  for (int64_t i = 0; i < count; ++i) {
    rows.push_back(Json{{"track_id", 9000 + i}, {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"},
                        {"track_content", "年底前还能拿吗？第" + std::to_string(i) + "问"}, {"total_count", 3},
                        {"up_count", 1}, {"down_count", 1}, {"normal_count", 1},
                        {"user_avastars", {"", "", ""}}, {"track_status", i % 2 ? 3 : 1},
                        {"create_time", int64_t{1797224700000}}, {"valid_time", int64_t{1797246300000}},
                        {"track_eavesdropd", 0}});
  }
  return Json{{"error_no", 0}, {"error_info", ""}, {"data_list", rows}};
}

std::shared_ptr<ZUInquireListViewController> openInquiryList(World& world) {
  auto list = ZUScreenWithClass<ZUInquireListScreen>(kZUInquireListClass, [](ZUInquireListScreen& s) { s.setType(1); });
  world.show(list);
  return std::dynamic_pointer_cast<ZUInquireListViewController>(list);
}

void BM_InquiryListLoaded(benchmark::State& state) {
  World world;
  if (!world.ok()) return state.SkipWithError("the peers did not start");
  const auto count = static_cast<size_t>(state.range(0));
  world.api().setFixture("user", "func_track_query", inquiries(state.range(0)));
  auto list = openInquiryList(world);
  auto table = list->tableView.lock();
  auto shown = [&] { return list->inquires.size() == count && static_cast<size_t>(table->numberOfRowsInSection(0)) == count; };
  if (!waitFor(shown)) return state.SkipWithError("the list did not come");
  CGBitmapContext context(CGSizeMake(375, 667), 2);
  for (auto _ : state) {
    list->inquires = Json::array();
    table->reloadData();
    list->requestInquireListData();
    if (!waitFor(shown)) return state.SkipWithError("the list did not come again");
    world.renderFrame(context);
    benchmark::DoNotOptimize(context.pixelAt({100, 300}));
  }
}
BENCHMARK(BM_InquiryListLoaded)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_InquiryListScrolled(benchmark::State& state) {
  World world;
  if (!world.ok()) return state.SkipWithError("the peers did not start");
  world.api().setFixture("user", "func_track_query", inquiries(1000));
  auto list = openInquiryList(world);
  auto table = list->tableView.lock();
  if (!waitFor([&] { return table->numberOfRowsInSection(0) == 1000; })) return state.SkipWithError("the list did not come");
  CGBitmapContext context(CGSizeMake(375, 667), 2);
  CGFloat y = 0;
  const CGFloat end = table->contentSize().height - table->bounds().size.height;
  for (auto _ : state) {
    y = y + 600 > end ? 0 : y + 600;
    table->setContentOffset(CGPointMake(0, y));
    world.renderFrame(context);
    benchmark::DoNotOptimize(context.pixelAt({100, 300}));
  }
}
BENCHMARK(BM_InquiryListScrolled)->Unit(benchmark::kMillisecond);

// The text of a simulated ranking of `count` users.
std::string rankingText(int64_t count) {
  Json rows = Json::array();
  for (int64_t i = 0; i < count; ++i) {
    rows.push_back(Json{{"user_id", 20000 + i}, {"user_rank", i + 1}, {"income_ratio", 0.05 - 0.0001 * static_cast<double>(i)},
                        {"user_avastar", ""}, {"nick_name", "用户" + std::to_string(i)},
                        {"upvote_count", i % 17}, {"upvote_status", i % 5 == 0 ? 1 : 0}});
  }
  return Json{{"error_no", 0}, {"error_info", ""}, {"my_rank", 12}, {"my_upvote_count", 3}, {"data_list", rows}}.dump();
}

void BM_RankingShown(benchmark::State& state) {
  World world;
  if (!world.ok()) return state.SkipWithError("the peers did not start");
  auto screen = std::dynamic_pointer_cast<ZUDayIncomeRankViewController>(
      ZUViewControllerFactory::viewControllerWithClass(kZUDayIncomeRankClass));
  world.show(screen);
  auto page = screen->simulatorVC();
  if (!waitFor([&] { return page->view()->isDescendantOfView(screen->view().get()); })) {
    return state.SkipWithError("the ranking did not come");
  }
  const std::string text = rankingText(state.range(0));
  CGBitmapContext context(CGSizeMake(375, 667), 2);
  for (auto _ : state) {
    page->setSimulatorRankingDict(Json::parse(text));
    world.renderFrame(context);
    benchmark::DoNotOptimize(context.pixelAt({100, 300}));
  }
}
BENCHMARK(BM_RankingShown)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
