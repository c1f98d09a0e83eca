// ZUFriendListThatHoldAStockViewController: the friends who hold a stock and their trades of the
// last days. What other screens set before they push it: the friends' trade list as the operator's
// func_query_friend_transfer gave it, and the stock. The list itself belongs to friends and trade
// dynamics. Main thread only.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "app/zu_base_view_controller.h"
#include "friends/friends_routes.h"

class VTStock;

class ZUFriendListThatHoldAStockViewController : public ZUBaseViewController, public ZUFriendListThatHoldAStockScreen {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void viewDidLoad() override;

  std::shared_ptr<const nlohmann::ordered_json> friendTransferArray;
  void setFriendTransferArray(std::shared_ptr<const nlohmann::ordered_json> list) override {
    friendTransferArray = std::move(list);
  }
  std::shared_ptr<VTStock> stock;
  void setStock(std::shared_ptr<VTStock> value) override { stock = std::move(value); }
};
