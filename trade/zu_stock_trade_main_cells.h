// The rows of the two trading homes: the account summary (ZUStockTradeMainInfoCell), the bar of the
// four trade actions, the bank-transfer and trade-password bar of the real account, a holding, and
// the holdings' column header. Each is loaded from the interface file named after its class
// (registerStockTradeMainCellNibs). Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "platform/ui/table_view.h"

class UIButton;
class UILabel;
class ZUAccountBalanceInfoModel;

class ZUStockTradeMainTradeControlBarCellDelegate {
 public:
  virtual ~ZUStockTradeMainTradeControlBarCellDelegate() = default;
  // 0 buy, 1 sell, 2 cancel, 3 query.
  virtual void stockTradeMainTradeControlBarCellShouldProcess(long index) = 0;
};

class ZUStockTradeMainSecretControlBarCellDelegate {
 public:
  virtual ~ZUStockTradeMainSecretControlBarCellDelegate() = default;
  // 100 bank transfer, 200 trade password.
  virtual void bankTransferAndChangePassword(long /*tag*/) {}
};

class ZUStockTradeMainTradeControlBarCell : public UITableViewCell {
 public:
  static constexpr const char* kClassName = "ZUStockTradeMainTradeControlBarCell";
  using UITableViewCell::UITableViewCell;

  std::weak_ptr<ZUStockTradeMainTradeControlBarCellDelegate> delegate;
  std::weak_ptr<UIButton> buyButton, sellButton, withDrawButton, searchButton;

  void actionBuy() { process(0); }
  void actionSell() { process(1); }
  void actionWithDraw() { process(2); }
  void actionSearch() { process(3); }
  void layoutSubviews() override;

 private:
  void process(long index);
};

class ZUStockTradeMainSecretControlBarCell : public UITableViewCell {
 public:
  static constexpr const char* kClassName = "ZUStockTradeMainSecretControlBarCell";
  static constexpr long kBankTransferTag = 100;
  static constexpr long kTradePasswordTag = 200;
  using UITableViewCell::UITableViewCell;

  std::weak_ptr<ZUStockTradeMainSecretControlBarCellDelegate> delegate;
  std::weak_ptr<UIButton> transferButton, passwordButton;

  void actionButton(UIButton* button);
  void awakeFromNib() override;
  void layoutSubviews() override;
};

class ZUStockTradeMainMyHoldCell : public UITableViewCell {
 public:
  static constexpr const char* kClassName = "ZUStockTradeMainMyHoldCell";
  using UITableViewCell::UITableViewCell;

  std::weak_ptr<UILabel> stockCodeLabel, stockNameLabel, currentAmountLabel, enableAmountLabel, lastPriceLabel,
      costPriceLabel, profitRatioLabel, heavilyHoldLabel;
  // The row rendered last; the order pages read its stock_code when the row is tapped.
  std::shared_ptr<const nlohmann::ordered_json> tapHoldDict;

  void renderStock(const nlohmann::ordered_json& row);
  void layoutSubviews() override;
};

class ZUStockTradeMainInfoCell : public UITableViewCell {
 public:
  static constexpr const char* kClassName = "ZUStockTradeMainInfoCell";
  static constexpr CGFloat kTopHeight = 30;
  using UITableViewCell::UITableViewCell;

  std::weak_ptr<UIView> topView;
  std::weak_ptr<UILabel> sumIncomeBalance, todayIncomeBalance, marketValue, assetValue, enableBalance, fetchBalance;
  bool isTradeOrSimulator() const { return isTradeOrSimulator_; }
  // YES for the real account. Rebuilds the title strip.
  void setIsTradeOrSimulator(bool isTrade);
  // nullptr before the first answer: every value "0.00" (the simulated withdrawable "0").
  void renderMainAssetInfo(const ZUAccountBalanceInfoModel* model);
  void awakeFromNib() override;
  void layoutSubviews() override;

 private:
  void placeTitle();
  bool isTradeOrSimulator_ = false;
  std::weak_ptr<UILabel> titleLabel_;
  std::weak_ptr<UIView> titleIcon_;
};

class ZUStockTradeMainMyHoldHeadView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUStockTradeMainMyHoldHeadView> create();
  void layoutSubviews() override;
};

void registerStockTradeMainCellNibs();
