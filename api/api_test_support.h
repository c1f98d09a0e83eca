// Shared pieces of the API clients' tests: a fresh home and toolkit on a manual clock, the local
// API peer as the operator's and the open API's server, recorders in the hook slots, and readers
// of what a person sees (the HUD) and of what completions got.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_api_hooks.h"
#include "api/zu_api_types.h"
#include "app/app_test_support.h"
#include "peers/api/api_peer.h"
#include "peers/api/api_peer_testing.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/view_renderer.h"
#include "platform/net/http_types.h"
#include "platform/ui/progress_overlay.h"

namespace api_testing {

using Json = nlohmann::ordered_json;

// What one call's completion received, and how often.
struct Outcome {
  int calls = 0;
  std::optional<Json> result;
  std::optional<ZUError> error;

  ZUCompleteBlock block() {
    return [this](const ZUResult& r, const std::optional<ZUError>& e) {
      ++calls;
      result = r ? std::optional<Json>(*r) : std::nullopt;
      error = e;
    };
  }
};

struct HookCounts {
  int showLogin = 0;
  int startPolling = 0;
  int stopPolling = 0;
  int dropPayload = 0;
};

inline tavi::PlistDictionary infoWithHosts(const std::string& base, bool withHost = true) {
  tavi::PlistDictionary info = tavi::Bundle(tavi::Bundle::defaultResourcePath()).infoDictionary();
  auto environment = [&](const std::string& value) {
    return tavi::PlistValue(tavi::PlistDictionary{{"current", "test"}, {"test", value}});
  };
  if (withHost) {
    info.set("HostBaseUrl", environment(base));
  } else {
    info.remove("HostBaseUrl");
  }
  info.set("OpenAPIOAuthHost", environment(base));
  info.set("OpenAPIHost", environment(base));
  return info;
}

// A folder of its own where the local API server keeps what it keeps between runs (the server's own
// tests use the same).
using KeptServerFiles = api_peer_testing::KeptServerFiles;

// The local API server started again on kept files, as after a restart of the servers: the client
// talks to it while this object lives (the earlier run stays, unasked).
class RestartedApiPeer {
 public:
  explicit RestartedApiPeer(const tavi::ApiPeer::Options& options)
      : peer(options), bundle_(infoWithHosts(peer.baseUrl())) {
    peer.setRecording(true);
  }
  tavi::ApiPeer peer;

 private:
  tavi::ScopedMainBundle bundle_;
};

class ApiFixture : public tavi::testing_support::AppFixture {
 public:
  explicit ApiFixture(tavi::ApiPeer::Options options = {})
      : peer_(options), bundle_(infoWithHosts(peer_.baseUrl())) {
    peer_.setRecording(true);
    ZUProfileManager::manager().resetSessionForTesting();
    ZUApiHooks::install(ZUApiHooks{[this] { ++hooks_.showLogin; }, [this] { ++hooks_.startPolling; },
                                   [this] { ++hooks_.stopPolling; }, [this] { ++hooks_.dropPayload; }});
  }
  ~ApiFixture() {
    ZUApiHooks::install({});
    tavi::setDefaultCABundle("");
  }

  // Runs the main loop until `pred` holds (the answer of a loopback request arrived).
  static bool waitFor(const std::function<bool()>& pred) { return tavi::RunLoop::main().runUntil(pred, 30.0); }
  static bool waitFor(const Outcome& outcome) { return waitFor([&] { return outcome.calls > 0; }); }
  // Runs the main loop until the peer has answered `count` requests of the function.
  bool waitForRequests(const std::string& function, size_t count, const std::string& node = "user") {
    return waitFor([&] { return peer_.requestsFor(node, function).size() >= count; });
  }
  // Two changes of `function` just made while its answers come `late` (an ApiScript::late): the first
  // goes at once and the second only once the first is answered; returns when both are answered.
  void answerTwoChangesInTurn(const std::string& function, const tavi::ApiScript& late, const std::string& node = "user") {
    ASSERT_TRUE(waitForRequests(function, 1, node));
    drain();
    EXPECT_EQ(peer_.requestsFor(node, function).size(), 1u) << "one on its way at a time";
    tavi::advanceClock(late.delay + 1);
    ASSERT_TRUE(waitForRequests(function, 2, node));
    drain();
    tavi::advanceClock(late.delay + 1);
    drain();
  }
  // Turns the main loop a little while so an answer the peer already gave arrives (for answers that
  // change nothing a test could wait on), then runs queued main-thread work.
  static void drain() {
    (void)tavi::RunLoop::main().runUntil([] { return false; }, 0.2);  // never true: a fixed turn of the loop
    tavi::runPendingTasks();
  }
  // Writes the view at scale 2 to renders/<name>.png beside the test program, for a person to look at.
  static void renderToPng(UIView& view, const std::string& name) {
    view.layoutIfNeeded();
    ASSERT_TRUE(UIViewRenderer::writePNG(view, tavi::testOutputPath("renders/" + name + ".png"), 2));
  }

  // A signed-in demo user with the simulated account in use; the peer knows the token as that user's.
  void signIn(const std::string& token = "at-test") {
    peer_.acceptAccessToken(tavi::ApiPeer::kDemoUserId, token);
    auto& profile = ZUProfileManager::manager();
    profile.setAccessToken(token);
    profile.setUserToken("ut-test");
    profile.setUserId("10086");
    profile.setAuthID("auth-test");
    profile.setSimulatorAccount("S10086");
    profile.setSimulatorCompanyId("9999");
    profile.setCurrentAccountType(0);
  }

  // True when a mascot overlay with `text` is in the main window, fading out after another took its place.
  bool replacedMascot(const std::string& text) const {
    for (const auto& view : window()->subviews()) {
      auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(view);
      if (overlay && overlay->isFinished() && overlay->mode() == tavi::ProgressOverlay::Mode::CustomView &&
          overlay->detailsText() == text) {
        return true;
      }
    }
    return false;
  }

  tavi::ScopedTemporaryHome home_;
  tavi::ApiPeer peer_;
  tavi::ScopedMainBundle bundle_;
  HookCounts hooks_;
};

}  // namespace api_testing
