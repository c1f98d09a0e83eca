// ZUMatchStockCollectionView: one page of the same-stock matching screen, the holdings (type 0) or
// the favourites (type 1). Its stocks show as chips (ZUMatchStockCollectionCell) a person chooses and
// un-chooses with a tap; the chosen ones are kept in the order chosen, across reloads of the list,
// also when their stock leaves it. The find button ("寻找", "正在查找..." while a search runs) hands
// the chosen list to the screen, which does every request. Without stocks the page shows its empty
// view (ZUMatchSameStockEmptyView): "您还没有任何持仓" with "去交易", or "您还没有添加任何自选股"
// with "添加自选股".
//
// Records: a stock is {"stock_code", "stock_name", "stock_type"}; a chosen one {"stock_code",
// "stock_type", "mark": true}. A chip is (the wider of its name in the 13-pt and its code in the 10-pt
// system font + 70) wide, at most the screen's width − 10, and 48 high; chips flow left to right.
// Main thread only; made with create().
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "platform/ui/collection_view.h"

class UIButton;
class UILabel;

// The chip of one stock.
class ZUMatchStockCollectionCell : public UICollectionViewCell {
 public:
  static constexpr const char* kIdentifier = "ZUMatchStockCollectionCell";
  using UICollectionViewCell::UICollectionViewCell;

  std::weak_ptr<UIView> boxView;
  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> stockCodeLabel;
  std::weak_ptr<UIButton> addButton;

  void awakeFromNib() override;
  void renderStockName(const std::string& name, const std::string& code, bool selected);
  bool isChosen() const { return chosen_; }

 private:
  bool chosen_ = false;
};

// What a page without stocks shows.
class ZUMatchSameStockEmptyView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUMatchSameStockEmptyView> create();

  std::weak_ptr<UILabel> infoLabel;
  std::weak_ptr<UIButton> controlButton;
  long type = -1;
  std::function<void()> goTradeBlock;
  std::function<void()> goAddFavStockBlock;

  void awakeFromNib() override;
  // 0 the holdings' texts and action, 1 the favourites'; any other type is only stored.
  void setType(long type);
  void actionGoTrade();
  void actionGoAddFavStock();
};

class ZUMatchStockCollectionView : public UIView,
                                   public UICollectionViewDataSource,
                                   public UICollectionViewDelegate {
 public:
  using Json = nlohmann::ordered_json;
  explicit ZUMatchStockCollectionView(CGRect frame);
  ~ZUMatchStockCollectionView() override;
  static std::shared_ptr<ZUMatchStockCollectionView> create();

  std::weak_ptr<UICollectionView> collectionView;
  std::weak_ptr<UIView> bottomBar;
  std::weak_ptr<UIButton> findButton;

  long type() const { return type_; }
  void setType(long type);
  // Finding while a search runs ("正在查找..."), else Idle ("寻找").
  enum class Status { Idle, Finding };
  Status status() const { return status_; }
  void setStatus(Status status);
  // The list set last; null before the first.
  const Json& stockList() const;
  // A list (or null for none); the chosen records stay.
  void setStockList(const Json& list);
  const Json& selectedStockList() const { return *selectedStockList_; }
  std::shared_ptr<ZUMatchSameStockEmptyView> emptyView() const { return emptyView_; }

  std::function<void(const Json& chosen)> findUserByHoldBlock;
  std::function<void(const Json& chosen)> findUserByFavStockBlock;
  std::function<void(const Json& stock)> selectedAStockBlock;
  std::function<void()> goTradeBlock;
  std::function<void()> goAddFavStock;

  void actionFindUserByHold();
  void actionFindUserByFavStock();
  void actionGoTrade();
  void actionGoAddFavStock();
  // The first chosen record of that code, or nullptr.
  const Json* findMarkDictByCode(const std::string& code) const;

  void awakeFromNib() override;
  void initDatas();
  void initViews();
  void initLayouts();
  void layoutSubviews() override;

  long numberOfItemsInSection(UICollectionView&, long section) override;
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  void didSelectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;

  // The size of a chip for a name and a code.
  static CGSize itemSize(const std::string& name, const std::string& code);

 private:
  std::shared_ptr<ZUMatchSameStockEmptyView> emptyView_;
  long type_ = 0;
  Status status_ = Status::Idle;
  std::unique_ptr<Json> stockList_;          // null until a list is set
  std::unique_ptr<Json> selectedStockList_;  // an array
};

void registerZUMatchStockCollectionViewNibs();
