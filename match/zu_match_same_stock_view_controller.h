// ZUMatchSameStockViewController: finds users who hold (page 0, near the user) or watch (page 1) the
// same stocks. The segmented control switches the pages; each page's chosen chips go to the server on
// its find button ("func_match_stock_position" with the user's position and distance 10000, or
// "func_match_stock_optional"), and the users found come up on the overlay. Every appearance loads
// the selected page's stocks again and quietly reruns the last search, so rows show the states the
// server reports now. Holdings come from "func_stock_qry" of the simulated account; favourites from
// "func_user_stock_query", named by the quote server. Interface file "ZUMatchSameStockViewController".
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "api/zu_api_types.h"
#include "app/zu_base_view_controller.h"
#include "quote/zu_q7_data_manager.h"

class UIButton;
class UIScrollView;
class UISegmentedControl;
class ZUMatchStockCollectionView;
class ZUMatchStockSearchListView;

class ZUMatchSameStockViewController : public ZUBaseViewController {
 public:
  using Json = nlohmann::ordered_json;
  ZUMatchSameStockViewController();
  ~ZUMatchSameStockViewController() override;

  std::weak_ptr<UIView> topView;
  std::weak_ptr<UIView> contentView;
  std::weak_ptr<UISegmentedControl> segmentControl;
  // "卡片选股" at the top bar's right: opens the match-by-holdings screen.
  std::weak_ptr<UIButton> holdingCardsButton;

  // The quote request that names the favourites; the quote data manager unless a test sets another.
  std::function<void(const VTStockList&, ZUQ7DataManager::RealtimeListBlock)> loadRealtimeList;

  std::shared_ptr<UIScrollView> scrollView();
  std::shared_ptr<ZUMatchStockCollectionView> matchHoldView();
  std::shared_ptr<ZUMatchStockCollectionView> matchFavStockView();
  std::shared_ptr<ZUMatchStockSearchListView> matchSearchListView();
  // The chosen records of the last search started; null before the first.
  const Json& selectedStockList() const;

  void initViews() override;
  void initLayouts() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void requestHold();
  void requestFavStock();
  void requestSearchUserListByHold(const Json& chosen);
  void requestSearchUserListByFavStock(const Json& chosen);
  void requestSearchUserListBySelectedStockList(const Json& chosen, bool shouldPresentSearchList);
  void requestSearchUserListByFavStock(const Json& chosen, bool shouldPresentSearchList);
  void showSearchResultListView(const Json& users, bool shouldPresentSearchList);
  void actionBack() override;
  void actionSegmentChange();
  void actionMatchByHoldingCards();

 private:
  void resetFindButtons();
  void answerSearch(const ZUResult& result, const std::optional<ZUError>& error, bool shouldPresentSearchList);
  void openUserPage(long long userId, long matchFlag);

  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<ZUMatchStockCollectionView> matchHoldView_;
  std::shared_ptr<ZUMatchStockCollectionView> matchFavStockView_;
  std::shared_ptr<ZUMatchStockSearchListView> matchSearchListView_;
  std::unique_ptr<Json> selectedStockList_;
  bool selectedFromFavourites_ = false;  // the page of the last search
};

void registerZUMatchSameStockViewControllerNib();
