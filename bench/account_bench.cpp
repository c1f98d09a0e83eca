// The account screens headless: loading and laying out each screen from its interface file (those
// that ask the server for the user as they load with the demo user signed in, as a person meets them),
// and a password sign-in from the tap to the tab frame with the local API peer in process (the
// start-up chain reports at once through the account hooks).

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "account/account_screens.h"
#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_hooks.h"
#include "account/zu_thrid_share_view.h"
#include "account/zu_login_view_controller.h"
#include "app/app_test_support.h"
#include "app/zu_view_controller_factory.h"
#include "bench/request_layer_check.h"
#include "peers/api/api_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

tavi::PlistDictionary infoWithHost(const std::string& base) {
  tavi::PlistDictionary info = tavi::Bundle(tavi::Bundle::defaultResourcePath()).infoDictionary();
  info.set("HostBaseUrl", tavi::PlistValue(tavi::PlistDictionary{{"current", "bench"}, {"bench", base}}));
  return info;
}

// A home, a window, the screens registered and the API peer as the operator's server.
struct Setting {
  Setting() : bundle(infoWithHost(peer.baseUrl())) {
    registerAccountScreens();
    registerPlaceholderScreens();
    ZUAccountHooks hooks;
    hooks.initializeManagers = [this](std::function<void()> allFinished) { allFinished(); };
    hooks.sendEvent = [](const std::string&, int64_t, const nlohmann::ordered_json&) {};
    ZUAccountHooks::install(std::move(hooks));
  }
  ~Setting() { ZUAccountHooks::install({}); }
  tavi::ScopedTemporaryHome home;
  tavi::testing_support::AppFixture app;
  tavi::ApiPeer peer;
  tavi::ScopedMainBundle bundle;
};

// Whether a screen is loaded with the demo user signed in: a screen that asks the server for the
// user as it loads would otherwise time a call its client does not send.
enum class Who { Nobody, SignedIn };

void BM_LoadAndLayOutScreen(benchmark::State& state, const char* className, Who who = Who::Nobody) {
  Setting setting;
  if (who == Who::SignedIn && !bench_fixtures::signInDemoUser(state, setting.peer)) return;
  for (auto _ : state) {
    auto screen = ZUViewControllerFactory::viewControllerWithClass(className);
    auto navigation = tavi::makeUI<UINavigationController>();
    navigation->setViewControllers({screen}, false);
    setting.app.window()->setRootViewController(navigation);
    screen->view()->layoutIfNeeded();
    benchmark::DoNotOptimize(screen->view()->subviews().size());
  }
  // The profile is the process's: the next screen starts signed out.
  if (who == Who::SignedIn) ZUProfileManager::manager().userLogout();
}
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, Login, "ZULoginViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, Register, "ZUUserRegisterViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, CompleteRegister, "ZUCompleteRegisterViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, ResetPassword, "ZUResetPasswordViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, ModifyPassword, "ZUModifyPasswordViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, PhoneNum, "ZUPhoneNumViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, VerifyPhoneNumber, "ZUVerifyPhoneNumberController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, ChangePhoneNumber, "ZUChangePhoneNumberController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, Setting, "ZUSettingViewController", Who::SignedIn);
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, More, "ZUMoreViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, Privacy, "ZUPrivacySettingController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, BindMobile, "ZUThirdPartyBindMobileViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, OutsideAccountBinding, "ZUThirdPartyLoginBindingController", Who::SignedIn);
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, Security, "ZUSecurityViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, FingerprintSwitch, "ZUFingerprintSwitchViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, FingerprintLogin, "ZUFingerprintLoginViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, PersonInfo, "ZUPersonInfoSettingViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, Nickname, "ZUNicknameViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, Signature, "ZUPersonalizedSignatureViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, DisplayHead, "ZUDisplayHeadViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, Supplement, "ZUSupplementViewController");
BENCHMARK_CAPTURE(BM_LoadAndLayOutScreen, RegisterForm, "ZURegisterViewController");

// The share sheet made from its interface file and laid out over the window.
void BM_ShareSheet(benchmark::State& state) {
  Setting setting;
  for (auto _ : state) {
    auto sheet = ZUThridShareView::create();
    setting.app.window()->addSubview(sheet);
    sheet->layoutIfNeeded();
    sheet->removeFromSuperview();
  }
}
BENCHMARK(BM_ShareSheet);

void BM_PasswordSignInToTabFrame(benchmark::State& state) {
  Setting setting;
  auto& factory = ZUViewControllerFactory::factory();
  for (auto _ : state) {
    state.PauseTiming();
    ZUProfileManager::manager().userLogout();
    factory.setMainViewController(nullptr);
    factory.showLoginViewController();
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(setting.app.window()->rootViewController());
    auto login = std::dynamic_pointer_cast<ZULoginViewController>(navigation->topViewController());
    login->phoneNumber.lock()->setText("13800138000");
    login->passwordNumber.lock()->setText("123456");
    state.ResumeTiming();

    tavi::tapButton(login->loginButton.lock());
    const bool reached = tavi::RunLoop::main().runUntil(
        [&] { return setting.app.window()->rootViewController() == factory.mainViewController(); }, 30.0);
    if (!reached) state.SkipWithError("the tab frame never came");
  }
}
BENCHMARK(BM_PasswordSignInToTabFrame)->Unit(benchmark::kMillisecond);

}  // namespace
