// ZUStockSearchViewController: the stock search. Every change of the text asks the quote server for
// matches; with no text the screen lists the stocks opened from it before (the history, kept in the
// user defaults under "HistorySearchList"). Each row's button adds the stock to the favourites or
// removes it, the server first; a tapped row opens the stock's detail screen.
//
// Each search answer is kept with the text it was asked for and dropped when that text is no longer
// the one shown, so a late answer never replaces newer results or the history. Search answers
// arrive on the quote network thread and are handled on the main queue; operator answers arrive on
// the main queue.
//
// One favourites request per stock is under way at a time: a row's button tapped again before the
// answer does nothing, so a quick second tap neither sends the change twice nor stores the stock twice.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

struct ZUError;
class VTStock;

class ZUStockSearchCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  static constexpr const char* kReuseIdentifier = "ZUStockSearchCell";

  // The code shows the first occurrence of a non-empty key in (255, 77, 85).
  void render(const std::shared_ptr<VTStock>& stock, bool isStored, const std::string& searchKey);
  void actionFavorite(UIButton* sender);

  std::shared_ptr<VTStock> stock;
  bool isStored = false;
  std::function<void(const std::shared_ptr<VTStock>&)> addFavoriteBlock;
  std::function<void(const std::shared_ptr<VTStock>&)> delFavoriteBlock;
  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> stockCodeLabel;
  std::weak_ptr<UIButton> addFavButton;
};

class ZUStockSearchFooterView : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUStockSearchFooterView> create();
  void actionClearHistory(UIButton* sender);
  std::function<void()> clearHistoryBlock;
};

class ZUStockSearchViewController : public ZUBaseViewController,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate,
                                    public UISearchBarDelegate {
 public:
  static constexpr const char* kHistoryKey = "HistorySearchList";

  using ZUBaseViewController::ZUBaseViewController;

  void viewDidLoad() override;
  void initViews() override;
  void initLayouts() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void searchWithKey(const std::string& key);
  // The answer to `key` (empty for a failure); dropped unless `key` is the text shown.
  void searchAnswered(const std::string& key, const std::vector<std::shared_ptr<VTStock>>& found);
  [[nodiscard]] bool stockAlreadyStored(const VTStock& stock) const;
  void saveFavStock(const std::shared_ptr<VTStock>& stock);
  void requestAddFavStock(const std::shared_ptr<VTStock>& stock);
  void deleteFavStock(const std::shared_ptr<VTStock>& stock);
  void requestDeleteStock(const std::shared_ptr<VTStock>& stock);
  void clearHistory();
  void actionCancel(UIButton* sender);

  // The stored form of a list of stocks, and back.
  [[nodiscard]] static std::vector<std::shared_ptr<VTStock>> objectStockListFromDictionaryStockList(
      const nlohmann::ordered_json& list);
  [[nodiscard]] static nlohmann::ordered_json dictionaryStockListFromObjectStockList(
      const std::vector<std::shared_ptr<VTStock>>& list);

  [[nodiscard]] std::shared_ptr<UISearchBar> searchBar() const { return searchBar_; }
  [[nodiscard]] std::shared_ptr<UITableView> tableView() const { return tableView_; }
  [[nodiscard]] std::shared_ptr<UIImageView> emptyListImageView();
  [[nodiscard]] const std::vector<std::shared_ptr<VTStock>>& stockList() const { return stockList_; }
  [[nodiscard]] const std::vector<std::shared_ptr<VTStock>>& historySearchList() const { return historySearchList_; }
  [[nodiscard]] const std::string& searchKey() const { return searchKey_; }

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(stockList_.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 44; }
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView&) override;
  void textDidChange(UISearchBar&, const std::string& searchText) override;
  void searchBarSearchButtonClicked(UISearchBar&) override;

 private:
  void showList(std::vector<std::shared_ptr<VTStock>> list);
  // A favourites request for `stock` was answered, and the store `changed` by it: the HUD goes; a
  // failure shows its text, a change shows the list again.
  void favouriteAnswered(const VTStock& stock, const std::optional<ZUError>& error, bool changed);
  void openStock(const std::shared_ptr<VTStock>& stock);
  // Marks a favourites request for `stock` as under way; false when one already is.
  bool beginFavouriteRequest(const VTStock& stock);
  void endFavouriteRequest(const VTStock& stock);

  std::shared_ptr<UISearchBar> searchBar_;
  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<UIButton> cancelButton_;
  std::shared_ptr<UIImageView> emptyListImageView_;
  std::vector<std::shared_ptr<VTStock>> stockList_;
  std::vector<std::shared_ptr<VTStock>> searchList_;
  std::vector<std::shared_ptr<VTStock>> historySearchList_;
  std::string searchKey_;
  std::vector<std::shared_ptr<VTStock>> favouriteRequests_;
};

void registerStockSearchNibs();
