// The dynamics pages' tests: the friends fixture (operator API peer, signed-in demo user, store,
// screens, manual clock) plus the quote peer's demo market behind the shared quote data manager,
// and stand-ins recording what the pages open in other subsystems.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "friends/friends_routes.h"
#include "friends/friends_test_support.h"
#include "peers/quote/quote_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/dispatch.h"
#include "quote/zu_q7_data_manager.h"
#include "quote/zu_q7_hooks.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"
#include "trade/trade_routes.h"

namespace dynamics_testing {

using Json = nlohmann::ordered_json;

inline constexpr const char* kAppKey = "6E2B9C14-58D3-4F0A-B7E1-3C9D2A5F8B60";
inline constexpr const char* kAppSecret = "A4D17F3C-92E5-4B8A-8C06-1F5E7B2D9C43";

// What the stand-ins of other subsystems' screens were given, newest last.
struct Opened {
  std::vector<std::shared_ptr<VTStock>> stockDetails;
  std::vector<Json> copyItems;
  static Opened& shared() {
    static Opened opened;
    return opened;
  }
};

class StockDetailDouble : public ZUBaseViewController, public ZUStockDetailScreen {
 public:
  void setStock(std::shared_ptr<VTStock> stock) override { Opened::shared().stockDetails.push_back(std::move(stock)); }
  void setIsFromSearch(bool) override {}
};
class PositionAndBuyDouble : public ZUBaseViewController, public ZUPositionAndBuyScreen {
 public:
  void setDataArrary(const Json& items) override { Opened::shared().copyItems.push_back(items); }
};

template <class T>
void registerIfAbsent(const char* name) {
  if (!tavi::ClassRegistry::shared().containsClass(name)) tavi::registerClass<T>(name, "ZUBaseViewController");
}

class DynamicsFixture : public friends_testing::FriendsFixture {
 public:
  DynamicsFixture() : quotePeer_({"", kAppSecret, kAppKey}) {
    quotePeer_.setRecording(true);
    EXPECT_TRUE(quotePeer_.start());
    auto info = api_testing::infoWithHosts(peer_.baseUrl());
    auto environment = [](const std::string& value) {
      return tavi::PlistValue(tavi::PlistDictionary{{"current", "local"}, {"local", value}});
    };
    info.set("Q7ServerHost", environment("127.0.0.1"));
    info.set("Q7ServerPort", environment(std::to_string(quotePeer_.port())));
    info.set("Q7ServerAppKey", environment(kAppKey));
    info.set("Q7ServerAppSecret", environment(kAppSecret));
    quoteBundle_ = std::make_unique<tavi::ScopedMainBundle>(info);
    ZUQ7Hooks hooks;
    hooks.userId = [] { return ZUProfileManager::manager().userId().value_or(""); };
    hooks.authID = [] { return ZUProfileManager::manager().authID().value_or(""); };
    hooks.userToken = [] { return ZUProfileManager::manager().userToken().value_or(""); };
    hooks.startupDone = [done = startups_] { ++*done; };
    ZUQ7Hooks::install(std::move(hooks));
    ZUQ7DataManager::manager().initQ7SDK();
    EXPECT_TRUE(waitFor([&] { return startups_->load() > 0; }));
    VTQuoteUtils::shareInstance().waitForPendingSaves();
    registerIfAbsent<StockDetailDouble>(kZUStockDetailClass);
    registerIfAbsent<PositionAndBuyDouble>(kZUPositionAndBuyClass);
    Opened::shared() = {};
  }
  ~DynamicsFixture() {
    Q7SessionManager::destroySession(ZUQ7DataManager::kSessionName);
    tavi::drainGlobal();
    tavi::RunLoop::main().runPending();
    quotePeer_.stop();
    ZUQ7Hooks::install({});
    VTQuoteUtils::shareInstance().waitForPendingSaves();
    tavi::RunLoop::main().discardPending();
    quoteBundle_.reset();
  }

  quotepeer::QuotePeer quotePeer_;
  std::unique_ptr<tavi::ScopedMainBundle> quoteBundle_;
  std::shared_ptr<std::atomic<int>> startups_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace dynamics_testing
