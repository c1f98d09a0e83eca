// ZUTrendBottomBarView: the 50-point bar at the bottom of a stock's trend page: buy, sell, ask
// friends, and the watch-list toggle. Buy and sell need a simulated account and a Shanghai or
// Shenzhen stock before the delegate opens the trade screen. The toggle changes the server first,
// then the local favourite store, then its own title and single action.
//
// The favourite is matched by code and code type (a stock of the same code in another market is
// another stock), and one favourite request runs at a time: taps while one is under way are
// ignored. Each time the bar comes into a window the button shows the store's state again. Main
// thread only; loaded from its interface file.
#pragma once

#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/view.h"

class VTStock;
class ZUTrendBottomBarView;

class ZUTrendBottomBarViewDelegate {
 public:
  virtual ~ZUTrendBottomBarViewDelegate() = default;
  virtual void trendBottomBarViewShouldBuy(ZUTrendBottomBarView&) {}
  virtual void trendBottomBarViewShouldSell(ZUTrendBottomBarView&) {}
  virtual void trendBottomBarViewShouldDaTing(ZUTrendBottomBarView&) {}
};

class ZUTrendBottomBarView : public UIView {
 public:
  static constexpr const char* kAddTitle = "＋添加自选";
  static constexpr const char* kDeleteTitle = "－删除自选";
  static constexpr const char* kAdded = "添加成功";
  static constexpr const char* kDeleted = "删除成功";
  static constexpr const char* kNoAccount = "模拟账户生成失败，模拟交易暂不可用，请重新登录或联系客服。";
  static constexpr const char* kNotYet = "该功能正在拼命开发中";

  using UIView::UIView;
  static std::shared_ptr<ZUTrendBottomBarView> create();
  void awakeFromNib() override;
  void layoutSubviews() override;
  void didMoveToWindow() override;

  std::weak_ptr<ZUTrendBottomBarViewDelegate> delegate;
  const std::shared_ptr<VTStock>& stock() const { return stock_; }
  // Stores the stock and prepares the watch-list button from the local store.
  void setStock(std::shared_ptr<VTStock> stock);
  bool isRequesting() const { return requesting_; }

  void actionBuy(UIButton* sender);
  void actionSell(UIButton* sender);
  void actionDaTing(UIButton* sender);
  void actionAddFavStock(UIButton* sender);
  void actionDelFavStock(UIButton* sender);
  void requestAddFavStockWithStockCode(const std::shared_ptr<VTStock>& stock);
  void requestDeleteFavStockWithStockCode(const std::shared_ptr<VTStock>& stock);

  std::weak_ptr<UIButton> buyButton, sellButton, daTingButton, addFavButton;

 private:
  // False (after the alert or the HUD) when buying and selling are not open to this stock.
  [[nodiscard]] bool mayTrade();
  // Whether the favourites store holds the stock (the same code in the same market).
  [[nodiscard]] static bool isStored(const std::shared_ptr<VTStock>& stock);
  void showFavourite(bool favourite);

  std::shared_ptr<VTStock> stock_;
  bool requesting_ = false;
};

void registerZUTrendBottomBarViewNib();
