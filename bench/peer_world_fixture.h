// The world of the screen benchmarks that talk to both local peers: the API peer and the quote peer
// on loopback, the demo user 10086 signed in, the quote session started, and a window of 375 × 667
// with a navigation stack. On the real clock: the answers come over loopback.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_request_manager.h"
#include "app/app_test_support.h"
#include "app/zu_base_view_controller.h"
#include "peers/api/api_peer.h"
#include "peers/quote/quote_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"
#include "quote/zu_q7_data_manager.h"
#include "quote/zu_q7_hooks.h"
#include "quotekit/model/quote_utils.h"

namespace bench_fixtures {

inline tavi::PlistValue localEnvironment(const std::string& value) {
  return tavi::PlistValue(tavi::PlistDictionary{{"current", "local"}, {"local", value}});
}

// Runs the main loop until `pred` holds; false after 20 s of real time.
inline bool waitFor(const std::function<bool()>& pred) { return tavi::RunLoop::main().runUntil(pred, 20.0); }

// What a benchmark's world adds to the common one. Every hook may be left empty.
struct PeerWorldHooks {
  const char* appKey = "bench-key";
  const char* appSecret = "bench-secret-0123456789";
  const char* accessToken = "at-bench";
  // Gives the API peer what the signed-in user sees (a desk, an accepted token), before any request.
  std::function<void(tavi::ApiPeer&)> preparePeer;
  // Adds to the signed-in profile (token, user 10086, quote credentials already set).
  std::function<void(ZUProfileManager&)> prepareProfile;
  // Registers the screens of the subsystem under measure.
  std::function<void()> registerScreens;
  // Stops what the subsystem left running before the quote session goes.
  std::function<void()> beforeTeardown;
};

class PeerWorld {
 public:
  explicit PeerWorld(PeerWorldHooks hooks) : hooks_(std::move(hooks)), quote_({"", hooks_.appSecret, hooks_.appKey}) {
    tavi::resetUIState();
    CGGraphicsInstallBackend();
    ok_ = quote_.start();
    tavi::PlistDictionary info = tavi::Bundle(tavi::Bundle::defaultResourcePath()).infoDictionary();
    for (const char* key : {"HostBaseUrl", "OpenAPIOAuthHost", "OpenAPIHost"}) {
      info.set(key, localEnvironment(api_.baseUrl()));
    }
    info.set("Q7ServerHost", localEnvironment("127.0.0.1"));
    info.set("Q7ServerPort", localEnvironment(std::to_string(quote_.port())));
    info.set("Q7ServerAppKey", localEnvironment(hooks_.appKey));
    info.set("Q7ServerAppSecret", localEnvironment(hooks_.appSecret));
    bundle_ = std::make_unique<tavi::ScopedMainBundle>(info);
    // Signed in as the demo user: the API peer acts for no one without a token it knows.
    if (hooks_.accessToken && *hooks_.accessToken) api_.acceptAccessToken(tavi::ApiPeer::kDemoUserId, hooks_.accessToken);
    if (hooks_.preparePeer) hooks_.preparePeer(api_);
    ZURequestManager::manager().resetSessionForTesting();
    auto& profile = ZUProfileManager::manager();
    profile.resetSessionForTesting();
    profile.setAccessToken(hooks_.accessToken);
    profile.setUserId("10086");
    profile.setAuthID("auth-bench");
    profile.setUserToken("ut-bench");
    if (hooks_.prepareProfile) hooks_.prepareProfile(profile);
    tavi::registerToolkitClasses();
    if (hooks_.registerScreens) hooks_.registerScreens();
    registerPlaceholderScreens();
    ZUQ7Hooks quoteHooks;
    quoteHooks.userId = [] { return std::string("10086"); };
    quoteHooks.authID = [] { return std::string("auth-bench"); };
    quoteHooks.userToken = [] { return std::string("ut-bench"); };
    quoteHooks.startupDone = [done = started_] { *done = true; };
    ZUQ7Hooks::install(std::move(quoteHooks));
    ZUQ7DataManager::manager().initQ7SDK();
    ok_ = ok_ && waitFor([&] { return started_->load(); });
    delegate_ = std::make_shared<tavi::testing_support::TestAppDelegate>();
    delegate_->window_ = tavi::makeUI<UIWindow>(CGRectMake(0, 0, 375, 667));
    delegate_->window_->makeKeyAndVisible();
    UIApplication::sharedApplication().setDelegate(delegate_);
  }
  ~PeerWorld() {
    if (navigation_) window()->setRootViewController(nullptr);
    navigation_.reset();
    if (hooks_.beforeTeardown) hooks_.beforeTeardown();
    Q7SessionManager::destroySession(ZUQ7DataManager::kSessionName);
    tavi::drainGlobal();
    tavi::RunLoop::main().runPending();
    quote_.stop();
    ZUQ7Hooks::install({});
    VTQuoteUtils::shareInstance().waitForPendingSaves();
    tavi::RunLoop::main().discardPending();
    tavi::resetUIState();
  }
  PeerWorld(const PeerWorld&) = delete;
  PeerWorld& operator=(const PeerWorld&) = delete;

  // False when a peer or the quote session did not start; the benchmark then skips.
  bool ok() const { return ok_; }
  std::shared_ptr<UIWindow> window() const { return delegate_->window_; }
  tavi::ApiPeer& api() { return api_; }

  // `screen` pushed on a stack whose root is a plain screen (or at the root itself).
  void show(const std::shared_ptr<UIViewController>& screen, bool atRoot = false) {
    navigation_ = tavi::makeUI<UINavigationController>(atRoot ? screen : tavi::makeUI<ZUBaseViewController>());
    window()->setRootViewController(navigation_);
    navigation_->view()->setFrame(window()->bounds());
    if (!atRoot) navigation_->pushViewController(screen, false);
    tavi::runPendingTasks();
  }

  // Lays the window out and draws it, as a frame does.
  void renderFrame(CGBitmapContext& context) {
    window()->setNeedsLayout();
    window()->layoutIfNeeded();
    UIViewRenderer::renderInContext(*window(), context);
  }

 private:
  PeerWorldHooks hooks_;
  tavi::ScopedTemporaryHome home_;
  quotepeer::QuotePeer quote_;
  tavi::ApiPeer api_;
  std::unique_ptr<tavi::ScopedMainBundle> bundle_;
  std::shared_ptr<std::atomic<bool>> started_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<tavi::testing_support::TestAppDelegate> delegate_;
  std::shared_ptr<UINavigationController> navigation_;
  bool ok_ = false;
};

}  // namespace bench_fixtures
