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
#include "quote/local_quote_session_test_support.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"
#include "trade/trade_routes.h"

namespace dynamics_testing {

using Json = nlohmann::ordered_json;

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
  explicit DynamicsFixture(tavi::ApiPeer::Options options = {}) : FriendsFixture(std::move(options)) {
    EXPECT_TRUE(quote_.start(api_testing::infoWithHosts(peer_.baseUrl())));
    EXPECT_TRUE(quote_.signIn());
    registerIfAbsent<StockDetailDouble>(kZUStockDetailClass);
    registerIfAbsent<PositionAndBuyDouble>(kZUPositionAndBuyClass);
    Opened::shared() = {};
  }
  ~DynamicsFixture() { quote_.stop(); }

  quote_test::LocalQuoteSession quote_;
};

}  // namespace dynamics_testing
