// Main-thread time of matching, drawn with the Cairo backend at 375×667, scale 2 (frame budget 16 ms):
//  - the radar placing the users a face-to-face round found, 10 to 1,000 of them (100 under 2 ms);
//  - one step of the radar's rings (every 0.03 s while it searches), alone and with 20 or 100 users on
//    it, laid out and rendered (under 16 ms; the users' avatars are most of the cost);
//  - a search answer of 10 to 1,000 users, from the answer's text to the overlay list laid out and
//    rendered (200 under 16 ms);
//  - the incomes and distances of a 1,000-user answer as the cards and the nearby rows write them
//    (under 1 ms).

#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/zu_view_controller_factory.h"
#include "match/match_screens.h"
#include "match/zu_location_item_view.h"
#include "match/zu_match_common.h"
#include "match/zu_match_radar_view.h"
#include "match/zu_match_stock_search_list_view.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;

// A matched user as the operator answers one: ids from 20000, distances spread to 1 km, incomes from
// −5 % to +5 %, no avatar to fetch.
Json user(size_t i) {
  return Json{{"user_id", 20000 + static_cast<int64_t>(i)},
              {"nick_name", "用户" + std::to_string(i)},
              {"user_avatar", ""},
              {"profile", "价值投资"},
              {"sex", static_cast<int>(i % 2)},
              {"stock_code", "600570"},
              {"stock_name", "恒生电子"},
              {"income_ratio", static_cast<double>(static_cast<int>(i % 101) - 50) / 1000},
              {"friend_status", 0},
              {"match_send_flag", static_cast<int>(i % 3 == 0)},
              {"distance", static_cast<double>((i * 37) % 1000) + 0.5},
              {"position_str", "120.155100,30.274100"}};
}

std::string answerText(size_t count) {
  Json list = Json::array();
  for (size_t i = 0; i < count; ++i) list.push_back(user(i));
  return Json{{"error_no", 0}, {"error_info", ""}, {"data_list", list}}.dump();
}

struct Scene {
  Scene() {
    CGGraphicsInstallBackend();
    registerMatchScreens();
    registerPlaceholderScreens();
  }
  tavi::ScopedTemporaryHome home;
  tavi::testing_support::AppFixture app;
};

// A radar over the whole screen with its rings built, and `count` users found for it.
struct Radar {
  std::shared_ptr<ZUMatchRadarView> view;
  std::vector<Json> users;
};

Radar radarWithUsers(size_t count) {
  Radar made{tavi::makeUI<ZUMatchRadarView>(UIScreen::mainScreen().bounds()), {}};
  made.view->initViews();
  for (size_t i = 0; i < count; ++i) made.users.push_back(user(i));
  return made;
}

void BM_RadarPlacesUsers(benchmark::State& state) {
  Scene scene;
  auto [radar, users] = radarWithUsers(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    radar->clearMatchUsers();
    radar->renderMatchUsers(users);
    benchmark::DoNotOptimize(radar->radarUserArray().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RadarPlacesUsers)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_RadarRingStepRendered(benchmark::State& state) {
  Scene scene;
  auto [radar, users] = radarWithUsers(static_cast<size_t>(state.range(0)));
  radar->renderMatchUsers(users);
  CGBitmapContext context(UIScreen::mainScreen().bounds().size, 2);
  for (auto _ : state) {
    radar->updateCircle();
    radar->layoutIfNeeded();
    UIViewRenderer::renderInContext(*radar, context);
    benchmark::DoNotOptimize(context.pixelAt({187, 400}));
  }
}
BENCHMARK(BM_RadarRingStepRendered)->Arg(0)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SearchAnswerToOverlayShown(benchmark::State& state) {
  Scene scene;
  const CGRect screen = UIScreen::mainScreen().bounds();
  auto overlay = ZUMatchStockSearchListView::create();
  overlay->setFrame(screen);
  scene.app.window()->addSubview(overlay);
  const std::string text = answerText(static_cast<size_t>(state.range(0)));
  CGBitmapContext context(screen.size, 2);
  for (auto _ : state) {
    auto answer = tavi::parseJson(text);
    auto users = zumatch::dataList(answer ? *answer : Json::object(), "bench");
    overlay->renderSearchList(users ? *users : Json::array());
    overlay->layoutIfNeeded();
    UIViewRenderer::renderInContext(*overlay, context);
    benchmark::DoNotOptimize(context.pixelAt({100, 300}));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchAnswerToOverlayShown)->Arg(10)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_IncomeAndDistanceTexts(benchmark::State& state) {
  std::vector<Json> users;
  for (size_t i = 0; i < 1000; ++i) users.push_back(user(i));
  for (auto _ : state) {
    size_t length = 0;
    for (const auto& u : users) {
      length += zumatch::cardIncome(u, zumatch::grey(206)).text.size();
      length += locationIncome(u).text.size();
      length += locationDistance(u).size();
    }
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_IncomeAndDistanceTexts)->Unit(benchmark::kMicrosecond);

}  // namespace
