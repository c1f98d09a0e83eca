// The carousel of held stocks at the top of the match by holdings (ZUMatchStockHoldCollectionViewCell,
// used as a plain view): one card (ZUMatchStockHoldItemView, 267 × 110) per held stock, paging one
// card at a time, neighbours 320 points to the side and 10 back. A card shows the stock's name and
// code, up to four of its sectors (asked from the quote server at every render), the most-held mark
// on the first card only, and a button that chooses ("选择") or un-chooses it (the check on grey).
// Without holdings the carousel gives way to ZUMatchStockEmptyView, whose two buttons lead to the
// trade login and to opening an account.
//
// The chose states are the screen's: one flag per card in a list both share. A tap on a card's
// button flips its flag, redraws every card and reports the card's index. Main thread only; the
// sector answers are carried to the main queue.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/ui/carousel_view.h"
#include "platform/ui/collection_view.h"
#include "quote/zu_q7_data_manager.h"

class UIButton;
class UILabel;

// One chose state per held stock, in the holdings' order, shared by the screen and its carousel.
using ZUMatchChoseStatusArray = std::vector<bool>;

class ZUMatchStockHoldItemView : public UIView {
 public:
  using Json = nlohmann::ordered_json;
  using UIView::UIView;
  ~ZUMatchStockHoldItemView() override;
  static std::shared_ptr<ZUMatchStockHoldItemView> create();

  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> stockCodeLabel;
  std::weak_ptr<UILabel> mostHoldLabel;
  std::weak_ptr<UIView> blockListView;
  std::weak_ptr<UIButton> selectedButton;
  std::function<void(ZUMatchStockHoldItemView& card)> selectedBlock;
  // How the card asks for a stock's sectors; the quote data manager unless a test sets another.
  std::function<void(const std::shared_ptr<VTStock>&, ZUQ7DataManager::RealtimeListBlock)> queryStockBlocks;

  const Json& stockInfoDict() const;
  void awakeFromNib() override;
  void renderStock(const Json& record, bool isSelected, bool isMostHold);
  // One chip per name, left to right; nothing for none.
  void showBlocksInView(const std::vector<std::string>& names);
  void actionSelected();

 private:
  std::unique_ptr<Json> stockInfoDict_;
  // Counts renders, so that the sectors of an earlier render (a reused card, a reload) are dropped.
  uint64_t renderSerial_ = 0;
};

class ZUMatchStockEmptyView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUMatchStockEmptyView> create();

  std::weak_ptr<UIButton> tradeLoginButton;
  std::weak_ptr<UIButton> tradeOpenButton;
  std::function<void()> actionTradeLoginBlock;
  std::function<void()> actionTradeQuickOpenBlock;

  void awakeFromNib() override;
  void actionTradeLogin();
  void actionTradeQuickOpen();
};

class ZUMatchStockHoldCollectionViewCell : public UICollectionViewCell,
                                           public CarouselViewDataSource,
                                           public CarouselViewDelegate {
 public:
  using Json = nlohmann::ordered_json;
  static constexpr CGFloat kItemWidth = 267;
  static constexpr CGFloat kItemHeight = 110;
  static constexpr CGFloat kItemSpacing = 320;
  static constexpr CGFloat kItemDepth = 10;
  static constexpr size_t kMaxBlocks = 4;

  using UICollectionViewCell::UICollectionViewCell;
  ~ZUMatchStockHoldCollectionViewCell() override;
  static std::shared_ptr<ZUMatchStockHoldCollectionViewCell> create();

  std::shared_ptr<CarouselView> carousel();
  std::shared_ptr<ZUMatchStockEmptyView> emptyView();
  const Json& userStockArray() const;
  std::function<void(long index)> actionChoseOneStockBlock;
  std::function<void()> actionTradeLoginBlock;
  std::function<void()> actionTradeQuickOpenBlock;
  // Handed to every card made; the quote data manager when unset.
  std::function<void(const std::shared_ptr<VTStock>&, ZUQ7DataManager::RealtimeListBlock)> queryStockBlocks;

  void awakeFromNib() override;
  // The records (null or empty: the empty view) and their chose states; the cards are redrawn on the
  // main queue after the current work.
  void renderUserStockArray(const Json& records, std::shared_ptr<ZUMatchChoseStatusArray> choseStatusArray);
  void showCardAtIndex(long index);
  void reloadData();

  long numberOfItemsInCarousel(CarouselView&) override;
  std::shared_ptr<UIView> carouselViewForItemAtIndex(CarouselView&, long index,
                                                     const std::shared_ptr<UIView>& reusingView) override;
  std::optional<CGFloat> carouselItemWidth(CarouselView&) override { return kItemWidth; }
  std::optional<CATransform3D> carouselItemTransformForOffset(CarouselView&, CGFloat offset,
                                                              const CATransform3D& base) override;

 private:
  void cardSelected(ZUMatchStockHoldItemView& card);

  std::shared_ptr<CarouselView> carousel_;
  std::shared_ptr<ZUMatchStockEmptyView> emptyView_;
  std::unique_ptr<Json> userStockArray_;
  std::shared_ptr<ZUMatchChoseStatusArray> choseStatus_;
};

void registerZUMatchStockHoldCollectionViewCellNibs();
