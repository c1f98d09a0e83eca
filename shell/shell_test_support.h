// The local servers a whole client runs against in one process (the API server, the quote server
// and the log-storage server, their addresses in the main bundle's property list), and a fresh quote
// session, for the shell's end-to-end tests and its benchmark.
#pragma once

#include <memory>
#include <string>

#include "account/zu_login_view_controller.h"
#include "api/api_test_support.h"
#include "app/zu_view_controller_factory.h"
#include "peers/api/api_peer.h"
#include "peers/log/log_peer.h"
#include "peers/quote/quote_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/http_types.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/session/q7_session.h"
#include "shell/zu_main_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"
#include "usagelog/networks_server.h"

namespace shell_testing {

inline constexpr const char* kQuoteAppKey = "e2e-app-key";
inline constexpr const char* kQuoteAppSecret = "e2e-app-secret";

// Forgets the quote session: a fresh process has none, and one left by an earlier run points elsewhere.
inline void dropQuoteSession() {
  Q7SessionManager::destroySession(ZUQ7DataManager::kSessionName);
  ZUQ7DataManager::manager().setQ7Session(nullptr);
  ZUQ7DataManager::manager().setIsInitialized(false);
}

// The screen on top of the window's root (the top of a navigation stack).
inline std::shared_ptr<UIViewController> topScreen(const UIWindow& window) {
  auto root = window.rootViewController();
  if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(root)) return navigation->topViewController();
  return root;
}

// The user of `mobile` signs in on the sign-in screen on top of `window`; true once the tab screen
// shows (the servers' answers waited for in real time, at most 30 s).
[[nodiscard]] inline bool signInUser(const UIWindow& window, const std::string& mobile, const std::string& password) {
  auto login = std::dynamic_pointer_cast<ZULoginViewController>(topScreen(window));
  if (!login) return false;
  login->phoneNumber.lock()->setText("");  // a returning user finds the number filled in
  if (!tavi::typeText(login->phoneNumber.lock(), mobile) || !tavi::typeText(login->passwordNumber.lock(), password)) {
    return false;  // a field refused the user's input
  }
  tavi::tapButton(login->loginButton.lock());
  return tavi::RunLoop::main().runUntil(
      [&] { return std::dynamic_pointer_cast<ZUMainViewController>(topScreen(window)) != nullptr; }, 30.0);
}

// The demo user signs in (signInUser).
[[nodiscard]] inline bool signInDemoUser(const UIWindow& window) { return signInUser(window, "13800138000", "123456"); }

struct LocalServers {
  LocalServers() : quotes({"", kQuoteAppSecret, kQuoteAppKey}) {
    api.setRecording(true);
    quotes.setRecording(true);
    log.setRecording(true);
    started = quotes.start() && log.isRunning();
    tavi::setDefaultCABundle(log.caCertificatePath());
    api.useTradeDesk();
    bundle = std::make_unique<tavi::ScopedMainBundle>(info());
    dropQuoteSession();
  }
  ~LocalServers() {
    dropQuoteSession();
    // Posts under way end at this log server rather than at the next test's. Without a limit the
    // wait always ends in success (each post has its time-out).
    (void)tavi::NetworksServer::sharedInstance().drain();
    bundle.reset();
    tavi::setDefaultCABundle(previousCABundle);
  }

  tavi::PlistDictionary info() const {
    tavi::PlistDictionary dictionary = api_testing::infoWithHosts(api.baseUrl());
    auto environment = [](const std::string& value) {
      return tavi::PlistValue(tavi::PlistDictionary{{"current", "test"}, {"test", value}});
    };
    dictionary.set("Q7ServerHost", environment("127.0.0.1"));
    dictionary.set("Q7ServerPort", environment(std::to_string(quotes.port())));
    dictionary.set("Q7ServerAppKey", environment(kQuoteAppKey));
    dictionary.set("Q7ServerAppSecret", environment(kQuoteAppSecret));
    dictionary.set("NetworksTallierServerUrl", environment(log.baseUrl()));
    return dictionary;
  }

  tavi::ApiPeer api;
  quotepeer::QuotePeer quotes;
  logpeer::LogPeer log;
  std::string previousCABundle = tavi::defaultCABundle();
  bool started = false;
  std::unique_ptr<tavi::ScopedMainBundle> bundle;
};

// Ends a test that started the app: the startup steps' time runs out and they are dropped, the main
// screen and the application's delegate go, and the toolkit is left fresh for the next test.
inline void closeApp() {
  tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
  ZUManagerInitializeTool::manager().setSteps({});
  ZUViewControllerFactory::factory().setMainViewController(nullptr);
  UIApplication::sharedApplication().setDelegate(nullptr);
  tavi::resetUIState();
}

}  // namespace shell_testing
