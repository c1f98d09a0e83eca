// What a tap costs a person: from the touch to the first change on screen, for every control, row
// and tappable view of each tab's first screen and of the screens and panels they open, the demo
// user signed in against the local servers in process. The clock is the manual one stepped a frame
// at a time, so what is measured is the client's own work (and the local servers' answers), never
// a timer's wait. Every tap should show its first change within 100 ms; the slowest ten are printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/zu_view_controller_factory.h"
#include "platform/foundation/files.h"
#include "platform/graphics/graphics_backend.h"
#include "shell/app_delegate.h"
#include "shell/screen_walk_testing.h"
#include "shell/shell_test_support.h"
#include "shell/tour_servers_testing.h"
#include "shell/zu_main_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"

namespace {

struct Timed {
  std::string where;
  double seconds = 0;
};

void BM_TapToFirstVisibleChange(benchmark::State& state) {
  CGGraphicsInstallBackend();
  registerApplicationClasses();
  tavi::resetUIState();
  tavi::ScopedTemporaryHome home;
  tavi::ScopedManualClock clock;
  shell_testing::TourServers servers;
  ZUProfileManager::manager().resetSessionForTesting();
  auto delegate = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication().setDelegate(delegate);
  if (!servers.started ||
      !delegate->didFinishLaunchingWithOptions(UIApplication::sharedApplication(), nlohmann::ordered_json::object())) {
    state.SkipWithError("the local servers or the launch failed");
    return;
  }
  tavi::runPendingTasks();
  tavi::advanceClock(2.0);
  if (!shell_testing::signInDemoUser(*delegate->window())) {
    state.SkipWithError("the demo user could not sign in");
    return;
  }
  tavi::RunLoop::main().runFor(2.0);

  std::vector<Timed> taps;
  for (auto _ : state) {
    taps.clear();
    screen_walk::Options options;
    options.depth = 2;
    options.tapTimed = [&taps](const std::string& path, const std::string& target, double seconds) {
      taps.push_back({path + " > " + target, seconds});
    };
    screen_walk::ScreenWalk walk(delegate->window(), options);
    walk.walk({});
  }
  std::sort(taps.begin(), taps.end(), [](const Timed& a, const Timed& b) { return a.seconds > b.seconds; });
  size_t over = 0;
  for (const auto& t : taps) over += t.seconds > 0.1 ? 1 : 0;
  std::printf("taps timed: %zu, over 100 ms: %zu; the slowest ten:\n", taps.size(), over);
  for (size_t i = 0; i < taps.size() && i < 10; ++i) std::printf("  %7.1f ms  %s\n", taps[i].seconds * 1000, taps[i].where.c_str());
  state.counters["taps"] = static_cast<double>(taps.size());
  state.counters["over_100ms"] = static_cast<double>(over);
  state.counters["slowest_ms"] = taps.empty() ? 0 : taps.front().seconds * 1000;

  tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
  ZUManagerInitializeTool::manager().setSteps({});
  ZUViewControllerFactory::factory().setMainViewController(nullptr);
  UIApplication::sharedApplication().setDelegate(nullptr);
  tavi::resetUIState();
}
BENCHMARK(BM_TapToFirstVisibleChange)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
