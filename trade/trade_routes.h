// What other subsystems open of the trade subsystem, by class name through the screen factory
// (app/zu_screen_routes.h). Header only: no link to the trade library needed.
#pragma once

#include <memory>
#include <string>

class VTStock;

// The trade screen with its buy, sell, cancel-order and query pages.
inline constexpr const char* kZUTradeProcessClass = "ZUTradeProcessViewController";

// Set before the screen's view loads.
class ZUTradeProcessScreen {
 public:
  virtual ~ZUTradeProcessScreen() = default;
  // The page it opens on: 0 buy, 1 sell.
  virtual void setSelectedTabIndex(long index) = 0;
  // The stock the buy or sell page starts with.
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
