// ZUMyStockListView: the watch-list table. One row per snapshot of the favourites, refreshed from the
// quote server every 5 s while the view is in a window; a head that sorts by name, price or change,
// a sort every later refresh keeps; a footer and an empty view that ask the owner for a new stock;
// swipe-to-delete that asks the operator server first and only then forgets the favourite locally.
//
// Rows come from snapshots only: before the first quote answer the table is empty. Quote answers
// arrive on the quote network thread and are carried to the main queue before they touch the rows.
// Everything else (timer, operator answers, touches) runs on the main thread. Each of the five views
// is loaded from the interface file named after its class (registerMyStockListNibs).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "market/zu_market_common.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class VTStock;
class VTRealtime;

class ZUMyStockListViewDelegate {
 public:
  virtual ~ZUMyStockListViewDelegate() = default;
  virtual void myStockListViewShouldAddNewStock() = 0;
  // Declared for owners; the list view deletes by itself and never sends it.
  virtual void myStockListViewShouldDeleteStock(const std::shared_ptr<VTStock>& stock) = 0;
  virtual void myStockListViewDidSelectStock(const std::shared_ptr<VTStock>& stock) = 0;
};

class ZUMyStockListHeadViewDelegate {
 public:
  virtual ~ZUMyStockListHeadViewDelegate() = default;
  virtual void myStockListHeadDidSortAtIndex(long index, bool ascending) = 0;
};

class ZUMyStockListCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  static constexpr const char* kReuseIdentifier = "ZUMyStockListCell";

  // Name, code, price ("%.2f" for Shanghai/Shenzhen, else "%.3f"), change "%.2f%%"; a halted stock
  // shows "--" in grey as its price.
  void render(const std::shared_ptr<VTRealtime>& realtime);
  void setHighlighted(bool highlighted, bool animated) override;

  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> stockCodeLabel;
  std::weak_ptr<UILabel> lastPxLabel;
  std::weak_ptr<UILabel> pxChangeRateLabel;
};

// Three column buttons (stock, price, change); each arrow's highlighted state is its column's
// direction (highlighted: ascending).
class ZUMyStockListHeadView : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUMyStockListHeadView> create();

  void actionSortAll(UIButton* sender);
  void actionSortLastPx(UIButton* sender);
  void actionSortChange(UIButton* sender);

  std::weak_ptr<ZUMyStockListHeadViewDelegate> delegate;
  std::weak_ptr<UIImageView> allArrowImageView;
  std::weak_ptr<UIImageView> lastPxArrowImageView;
  std::weak_ptr<UIImageView> changeArrowImageView;

 private:
  void toggle(const std::weak_ptr<UIImageView>& arrow, long index);
};

class ZUMyStockListFooterView : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUMyStockListFooterView> create();
  void actionAddNewStock(UIButton* sender);
  std::function<void()> addNewStockBlock;
};

class ZUEmptyMyStockView : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUEmptyMyStockView> create();
  void actionAddNewStock(UIButton* sender);
  std::function<void()> addNewStockBlock;
};

class ZUMyStockListView : public UIView,
                          public UITableViewDataSource,
                          public UITableViewDelegate,
                          public ZUMyStockListHeadViewDelegate {
 public:
  static constexpr double kRefreshInterval = 5.0;

  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUMyStockListView> create();
  // A favourite of the server's list as a stock; nullptr (with a log line) for a record without
  // "stock_code" or "stock_market", which could never be asked for or deleted.
  [[nodiscard]] static std::shared_ptr<VTStock> stockFromFavourite(const nlohmann::ordered_json& favourite);

  void awakeFromNib() override;
  void willMoveToWindow(const std::shared_ptr<UIWindow>& newWindow) override;

  void loadAllFavStocksLocal();
  // These favourites, in this order, and then their quotes.
  void showFavStocks(std::vector<std::shared_ptr<VTStock>> stocks);
  // The server's favourites ({"stock_code", "stock_name", "stock_market"}) in the server's order.
  void renderFavStockArray(const nlohmann::ordered_json& favStocks);
  void timerRefreshStockRealtime();
  // A quote answer for the favourites: the rows, in the answer's order until the head has been
  // sorted, then in that column's order (main thread).
  void renderStockRealtimes(const std::vector<std::shared_ptr<VTRealtime>>& list);
  // True when there is no favourite; shows the empty view then, hides it otherwise.
  bool checkFavStockEmpty();  // also shows or hides the empty view, so a call may be for that alone

  [[nodiscard]] std::shared_ptr<ZUMyStockListHeadView> stockListHeadView();
  [[nodiscard]] std::shared_ptr<ZUEmptyMyStockView> emptyView();
  [[nodiscard]] std::shared_ptr<UITableView> tableView() const { return tableView_.lock(); }
  [[nodiscard]] const std::vector<std::shared_ptr<VTStock>>& favStockArray() const { return favStockArray_; }
  [[nodiscard]] const std::vector<std::shared_ptr<VTRealtime>>& stockRealtimeArray() const {
    return stockRealtimeArray_;
  }
  [[nodiscard]] std::shared_ptr<ZUMyStockListViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ZUMyStockListViewDelegate>& delegate) { delegate_ = delegate; }
  [[nodiscard]] bool isRefreshTimerRunning() const { return refresh_.isRunning(); }

  // Table data source and delegate.
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  bool respondsToCommitEditingStyle() const override { return true; }
  void commitEditingStyle(UITableView&, UITableViewCellEditingStyle style, const NSIndexPath& indexPath) override;
  bool canEditRowAtIndexPath(UITableView&, const NSIndexPath&) override { return true; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 0.1; }
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return 44; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  // While a row's 删除 is out, quote answers wait (the last one kept) and show once it closes.
  void willBeginEditingRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  void didEndEditingRowAtIndexPath(UITableView&, const NSIndexPath&) override;

  void myStockListHeadDidSortAtIndex(long index, bool ascending) override;

  // Wired by the interface file.
  std::weak_ptr<UITableView> tableView_;

 private:
  void initDatas();
  void initViews();
  void initLayous();
  void startTimer();
  void stopTimer();
  void askToAddNewStock();
  // A column of the head (0 name, 1 price, 2 change) and its direction.
  struct RowSort {
    long column = 0;
    bool ascending = false;
  };
  void sortRows(RowSort sort);
  void sortStockByRealtime();
  void deleteRowOfStock(const std::shared_ptr<VTStock>& stock);
  // These favourites from now on. favouriteIndex_ is made again from them only when their stocks
  // changed: the same stocks in another order (the page hands the server's list in at each of its
  // refreshes, and a sorted list has reordered the favourites since) are only placed again.
  void setFavourites(std::vector<std::shared_ptr<VTStock>> stocks);
  // Each indexed stock's first place in favStockArray_; false when favStockArray_ holds a stock the
  // index lacks or lacks one it holds.
  bool placeFavourites();
  // favouriteIndex_ made again from favStockArray_.
  void indexFavourites();
  // Takes the rows of stocks that are not favourites out, keeping the others' order; true when one
  // went.
  bool dropRowsOfOthers();

  std::weak_ptr<ZUMyStockListViewDelegate> delegate_;
  std::shared_ptr<ZUMyStockListHeadView> stockListHeadView_;
  std::shared_ptr<ZUEmptyMyStockView> emptyView_;
  std::vector<std::shared_ptr<VTStock>> favStockArray_;
  // Each favourite by its code and code type: every quote answer, every 5 s, is kept to the
  // favourites through it, and a sorted list finds each row's favourite in it. A snapshot's stock is
  // looked up by views of its texts, not copies.
  using StockKey = std::pair<std::string, std::string>;
  using StockKeyView = std::pair<std::string_view, std::string_view>;
  struct StockKeyHash {
    using is_transparent = void;
    size_t operator()(StockKeyView key) const noexcept;
  };
  struct StockKeyEqual {
    using is_transparent = void;
    bool operator()(StockKeyView a, StockKeyView b) const noexcept { return a == b; }
  };
  struct Favourite {
    size_t position = 0;  // of the first entry of this stock in favStockArray_
    uint64_t placed = 0;  // the placing (placeFavourites, sortStockByRealtime) that found it last
  };
  std::unordered_map<StockKey, Favourite, StockKeyHash, StockKeyEqual> favouriteIndex_;
  uint64_t placings_ = 0;
  std::vector<std::shared_ptr<VTRealtime>> stockRealtimeArray_;
  // The last column sorted by; unset until the head is first tapped (rows in the server's order).
  std::optional<RowSort> sort_;
  // A row swiped open, and the latest quote answer held back meanwhile.
  bool rowOpen_ = false;
  std::optional<std::vector<std::shared_ptr<VTRealtime>>> heldRealtimes_;
  market::RepeatingRefresh refresh_;
};

// Registers the interface files of the five watch-list views.
void registerMyStockListNibs();
