// How market screens open a stock's detail screen. That screen belongs to another subsystem, so the
// market does not link it: the application sets the maker at start-up. Without one, the screen
// registered under "ZUStockDetailViewController" is made by name through the screen factory (it
// then knows no stock). Main thread only.
#pragma once

#include <functional>
#include <memory>

class UIViewController;
class VTStock;

class ZUMarketRoutes {
 public:
  using DetailMaker = std::function<std::shared_ptr<UIViewController>(const std::shared_ptr<VTStock>& stock,
                                                                      bool isFromSearch)>;
  static constexpr const char* kStockDetailClass = "ZUStockDetailViewController";

  static void setStockDetailMaker(DetailMaker maker);
  // A new detail screen for the stock; nullptr when nothing can make one.
  static std::shared_ptr<UIViewController> stockDetailViewController(const std::shared_ptr<VTStock>& stock,
                                                                     bool isFromSearch);
};

// Registers the market's screens by class name; the application calls it before the placeholder
// screens are registered.
void registerMarketClasses();
