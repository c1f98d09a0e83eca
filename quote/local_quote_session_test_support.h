// The quote side of the feature tests' local servers: the quote peer's demo market on loopback
// (recording what it receives) behind the shared quote data manager, signed in as the profile's
// user as the application's hooks have it. The API side is the caller's: the property list it
// passes names the API peer's hosts. The benches have their own world (bench/peer_world_fixture.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account/profile/zu_profile_manager.h"
#include "peers/quote/quote_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "quote/q7_functions.h"
#include "quote/quote_test_support.h"
#include "quote/zu_q7_data_manager.h"
#include "quote/zu_q7_hooks.h"
#include "quotekit/model/quote_utils.h"

namespace quote_test {

class LocalQuoteSession {
 public:
  LocalQuoteSession() : peer_({"", kAppSecret, kAppKey}) {}
  LocalQuoteSession(const LocalQuoteSession&) = delete;
  LocalQuoteSession& operator=(const LocalQuoteSession&) = delete;

  // Starts the peer and makes `info` with the peer's address and keys the main bundle's; false when
  // the peer did not start.
  bool start(tavi::PlistDictionary info) {
    peer_.setRecording(true);
    if (!peer_.start()) return false;
    auto environment = [](const std::string& value) {
      return tavi::PlistValue(tavi::PlistDictionary{{"current", "local"}, {"local", value}});
    };
    info.set("Q7ServerHost", environment("127.0.0.1"));
    info.set("Q7ServerPort", environment(std::to_string(peer_.port())));
    info.set("Q7ServerAppKey", environment(kAppKey));
    info.set("Q7ServerAppSecret", environment(kAppSecret));
    bundle_ = std::make_unique<tavi::ScopedMainBundle>(info);
    return true;
  }

  // Starts the shared manager's session as the profile's user (signed in before this) and waits for
  // its start-up; false when it did not come within 30 s.
  bool signIn() {
    ZUQ7Hooks hooks;
    hooks.userId = [] { return ZUProfileManager::manager().userId().value_or(""); };
    hooks.authID = [] { return ZUProfileManager::manager().authID().value_or(""); };
    hooks.userToken = [] { return ZUProfileManager::manager().userToken().value_or(""); };
    hooks.startupDone = [done = startups_] { ++*done; };
    ZUQ7Hooks::install(std::move(hooks));
    ZUQ7DataManager::manager().initQ7SDK();
    const bool started = tavi::RunLoop::main().runUntil([&] { return startups_->load() > 0; }, 30);
    VTQuoteUtils::shareInstance().waitForPendingSaves();
    return started;
  }

  // Ends the session, lets what it left on the main queue run, stops the peer and drops the hooks;
  // the bundle stays until this goes.
  void stop() {
    Q7SessionManager::destroySession(ZUQ7DataManager::kSessionName);
    tavi::drainGlobal();
    tavi::RunLoop::main().runPending();
    peer_.stop();
    ZUQ7Hooks::install({});
    VTQuoteUtils::shareInstance().waitForPendingSaves();
    tavi::RunLoop::main().discardPending();
  }

  // The stocks ("code/type") of each snapshot-list request the peer received, oldest first.
  std::vector<std::vector<std::string>> realtimeLists() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : peer_.requests()) {
      if (r.function != Q7FunctionRealtime) continue;
      std::vector<std::string> stocks;
      for (const auto& s : r.body.records(20030)) stocks.push_back(s.text(48) + "/" + s.text(167));
      out.push_back(stocks);
    }
    return out;
  }

  quotepeer::QuotePeer& peer() { return peer_; }
  const quotepeer::QuotePeer& peer() const { return peer_; }

 private:
  quotepeer::QuotePeer peer_;
  std::unique_ptr<tavi::ScopedMainBundle> bundle_;
  std::shared_ptr<std::atomic<int>> startups_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace quote_test
