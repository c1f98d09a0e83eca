// What other subsystems open of the trade subsystem, by class name through the screen factory
// (app/zu_screen_routes.h). Header only: no link to the trade library needed.
#pragma once

#include <memory>
#include <vector>
#include <string>

#include <nlohmann/json_fwd.hpp>

class VTStock;

// The trade screen with its buy, sell, cancel-order and query pages.
inline constexpr const char* kZUTradeProcessClass = "ZUTradeProcessViewController";

// Set before the screen's view loads.
class ZUTradeProcessScreen {
 public:
  virtual ~ZUTradeProcessScreen() = default;
  // The page it opens on: 0 buy, 1 sell, 2 cancel orders, 3 queries.
  virtual void setSelectedTabIndex(long index) = 0;
  // The stock the buy (page 0) or sell (page 1) page starts with; other pages take none.
  virtual void setQuoteStock(std::shared_ptr<VTStock> stock) = 0;
};

// The trade login of a brokerage account.
inline constexpr const char* kZUTradeLoginClass = "ZUTradeLoginViewController";

class ZUTradeLoginScreen {
 public:
  virtual ~ZUTradeLoginScreen() = default;
  // The fund account shown at first.
  virtual void setFundAccount(std::string account) = 0;
  // The broker the account is at, recorded after a successful login.
  virtual void setCompanyId(std::string companyId) = 0;
};

// The list of brokers that open an account in the application. Nothing to set.
inline constexpr const char* kZUQuickOpenAccountClass = "ZUQuickOpenAccountViewController";
// The trade tab's root: the simulated and the real-account homes. Nothing to set.
inline constexpr const char* kZUStockTradeMainClass = "ZUStockTradeMainViewController";

// The wallet of points ("我的钱包"). Nothing to set.
inline constexpr const char* kZUMyWalletClass = "ZUMyWalletViewController";

// Copy-buying a friend's holdings ("持仓跟买").
inline constexpr const char* kZUPositionAndBuyClass = "ZUPositionAndBuyViewController";

class ZUPositionAndBuyScreen {
 public:
  virtual ~ZUPositionAndBuyScreen() = default;
  // Once, before the screen is shown: one dictionary per held stock, in the friend's order, with
  // "shares" (name), "sharesCode", "codeType", "price" and "priceChangePercent" (numbers), "sign"
  // ("1" suspended, else "0"), "sharesNum" ("100") and "selected" ("1").
  virtual void setDataArrary(const nlohmann::ordered_json& items) = 0;
};

// The stock-search result list of the buy and sell pages, a view other screens load by this name
// through the interface builder (the trade screens register it) and set through the interface below.
inline constexpr const char* kZUTradeProcessSearchViewNib = "ZUTradeProcessSearchView";

// Hears the stock of a tapped row.
class ZUTradeProcessSearchViewDelegate {
 public:
  virtual ~ZUTradeProcessSearchViewDelegate() = default;
  virtual void tradeProcessSearchViewDidChoseStock(const std::shared_ptr<VTStock>& /*stock*/) {}
};

class ZUTradeProcessSearchList {
 public:
  virtual ~ZUTradeProcessSearchList() = default;
  virtual void setDelegate(std::weak_ptr<ZUTradeProcessSearchViewDelegate> delegate) = 0;
  // The stocks shown, in order; the list reloads.
  virtual void renderSearchStockList(std::vector<std::shared_ptr<VTStock>> stocks) = 0;
};
