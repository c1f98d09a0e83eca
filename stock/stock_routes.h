// What other subsystems open of the stock subsystem, by class name through the screen factory
// (app/zu_screen_routes.h). Header only: no link to the stock library needed.
#pragma once

#include <memory>

class VTStock;

// The stock detail screen that every stock link opens.
inline constexpr const char* kZUStockDetailClass = "ZUStockDetailViewController";

// Set before the screen's view loads.
class ZUStockDetailScreen {
 public:
  virtual ~ZUStockDetailScreen() = default;
  virtual void setStock(std::shared_ptr<VTStock> stock) = 0;
  // Whether the stock was picked in the stock search.
  virtual void setIsFromSearch(bool isFromSearch) = 0;
};
