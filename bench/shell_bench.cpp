// The application shell with the API and quote servers in process: a signed-in launch to the start-up
// chain's all-finished report (the launch screen's fixed 2-s hand-over not counted), a sign-in from
// the tap to the tab screen, the per-user store's upsert and sorted fetch of 1,000 friends, and one
// redraw of the tab screen at scale 2.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_login_view_controller.h"
#include "app/app_test_support.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "shell/app_delegate.h"
#include "shell/shell_test_support.h"
#include "shell/zu_loading_ad_view_controller.h"
#include "shell/zu_main_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"

namespace {

// Runs the application shell on a real window and times its sign-in, launch, friend store and
// redraw. Shell holds the temporary home, the window and the local servers, and the benchmarks
// that need the tab screen reach it through signIn(). The view controller factory, the profile
// manager and the stores are shared by the whole process, so state left in them would reach the
// next iteration or benchmark unless it is reset. Waiting here pumps the main run loop for up to
// 30 seconds, so timers and answers are handled during the wait, and the result tells whether the
// condition was met.
bool waitFor(const std::function<bool()>& done) { return tavi::RunLoop::main().runUntil(done, 30.0); }

// A window as the application's, on the real clock: what is measured is what a person waits for,
// timers and the servers' answers included.
struct RealClockWindow {
  RealClockWindow() {
    // Old UI state is cleared before the new window becomes key. The delegate already exists at
    // this point, because its member initializer runs before the constructor's body.
    tavi::resetUIState();
    delegate->window_ = tavi::makeUI<UIWindow>();
    delegate->window_->makeKeyAndVisible();
    UIApplication::sharedApplication().setDelegate(delegate);
  }
  ~RealClockWindow() { tavi::resetUIState(); }
  std::shared_ptr<UIWindow> window() const { return delegate->window_; }
  std::shared_ptr<tavi::testing_support::TestAppDelegate> delegate =
      std::make_shared<tavi::testing_support::TestAppDelegate>();
};

struct Shell {
  Shell() {
    CGGraphicsInstallBackend();
    registerApplicationClasses();
    installApplicationHooks();
  }
  ~Shell() {
    // The steps and the main view controller sit in process-wide objects and would outlive this
    // Shell. They are cleared in the body, while the window, the servers and the home still exist.
    ZUManagerInitializeTool::manager().setSteps({});
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }
  std::shared_ptr<UIViewController> top() const { return shell_testing::topScreen(*app.window()); }
  // The demo user signs in on a new sign-in screen and the tab screen comes up.
  bool signIn() {
    ZUViewControllerFactory::factory().showLoginViewController();
    // Work queued by showing the sign-in screen runs first, so that the demo user acts on the
    // screen in the window.
    tavi::runPendingTasks();
    return shell_testing::signInDemoUser(*app.window());
  }

  // Members are built in this order and destroyed in reverse, so the temporary home is there
  // before the window and the servers and goes after them.
  tavi::ScopedTemporaryHome home;
  RealClockWindow app;
  shell_testing::LocalServers servers;
};

void BM_SignInToTabScreen(benchmark::State& state) {
  Shell shell;
  for (auto _ : state) {
    // Signing out and dropping the old tab screen are not timed; they make each iteration start
    // signed out.
    state.PauseTiming();
    ZUProfileManager::manager().userLogout();
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    state.ResumeTiming();
    if (!shell.signIn()) {
      state.SkipWithError(("the tab screen did not come up: " + shell.top()->className()).c_str());
      // SkipWithError only marks the run as failed, so the loop has to be left explicitly.
      break;
    }
  }
}
BENCHMARK(BM_SignInToTabScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SignedInLaunchToAllFinished(benchmark::State& state) {
  Shell shell;
  // Signing in once before the loop makes each timed launch a signed-in one. An error reported
  // before the loop keeps it from running any iteration.
  if (!shell.signIn()) state.SkipWithError("sign-in failed");
  // Not a version's first start.
  if (!tavi::UserDefaults::standard().setObject(std::string("1.0.0"), "1.0.0")) state.SkipWithError("not stored");
  for (auto _ : state) {
    ZUViewControllerFactory::factory().showLoadingADViewController();
    auto screen = std::dynamic_pointer_cast<ZULoadingADViewController>(shell.app.window()->rootViewController());
    if (!screen) {
      state.SkipWithError("no launch screen");
      break;
    }
    // The screen holds its label weakly; this strong pointer keeps the label readable for the
    // whole wait, even if the screen goes away.
    auto info = screen->infoLabel.lock();
    // The end of the start-up chain is read from the label's text, so changing the closing words
    // "All Done" means changing this test too.
    if (!waitFor([&] { return info->text().ends_with("All Done"); })) state.SkipWithError("no all-finished report");
  }
}
BENCHMARK(BM_SignedInLaunchToAllFinished)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::shared_ptr<ZUUserModel>> friends(int count) {
  std::vector<std::shared_ptr<ZUUserModel>> users;
  for (int i = 0; i < count; ++i) {
    auto user = std::make_shared<ZUUserModel>();
    // 7919 shares no factor with 1000, so the ids are distinct but out of order: the first three
    // are 100000, 100919 and 100838. A count that is a multiple of 7919 would give duplicates.
    user->userId = std::to_string(100000 + (i * 7919) % count);
    user->setName("好友" + std::to_string(i));
    // Adding i to an eight-digit base keeps the length fixed: friend 5 gets 13810000005.
    user->mobile_no = "138" + std::to_string(10000000 + i);
    users.push_back(std::move(user));
  }
  return users;
}

void BM_UpsertThousandFriends(benchmark::State& state) {
  tavi::ScopedTemporaryHome home;
  auto& store = ZUCoreDataIMManager::manager();
  store.initializeWithStoreFileName("10086");
  const auto users = friends(1000);
  for (auto _ : state) {
    state.PauseTiming();
    // The store is emptied off the clock, so each timed call inserts 1,000 new users instead of
    // updating the ones from the iteration before.
    store.deleteAllUsers();
    state.ResumeTiming();
    store.insertUsers(users);
  }
  ZUCoreDataManager::manager().initializeWithStoreFileName("");
}
BENCHMARK(BM_UpsertThousandFriends)->Unit(benchmark::kMillisecond);

void BM_FetchThousandFriendsSorted(benchmark::State& state) {
  tavi::ScopedTemporaryHome home;
  auto& store = ZUCoreDataIMManager::manager();
  store.initializeWithStoreFileName("10086");
  // The rows are stored once, before the loop, which then times the fetch alone.
  store.insertUsers(friends(1000));
  for (auto _ : state) benchmark::DoNotOptimize(store.findAllUsers().size());
  ZUCoreDataManager::manager().initializeWithStoreFileName("");
}
BENCHMARK(BM_FetchThousandFriendsSorted)->Unit(benchmark::kMillisecond);

void BM_RedrawTabScreen(benchmark::State& state) {
  Shell shell;
  if (!shell.signIn()) state.SkipWithError("sign-in failed");
  // Layout left over from signing in is done here, so that it does not fall into the first timed
  // redraw.
  shell.app.window()->layoutIfNeeded();
  for (auto _ : state) benchmark::DoNotOptimize(UIViewRenderer::imageOfView(*shell.app.window(), 2).isNull());
}
BENCHMARK(BM_RedrawTabScreen)->Unit(benchmark::kMillisecond);

}  // namespace
