// ZUAddNewFriendViewController: "添加好友". A search by mobile number on top (its one suggestion
// row leads to the user's page: a stored friend's page, else the stranger's page) and three ways to
// find friends below: matching, the address book and the match code. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "friends/zu_search_result_view_controller.h"
#include "platform/ui/color.h"
#include "platform/ui/search_controller.h"
#include "platform/ui/table_view.h"

class ZUAddNewFriendViewController : public ZUBaseViewController,
                                     public UITableViewDataSource,
                                     public UITableViewDelegate,
                                     public ZUSearchResultCellDelegate,
                                     public UISearchResultsUpdating,
                                     public UISearchControllerDelegate,
                                     public UISearchBarDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::shared_ptr<UITableView> tableView;
  std::shared_ptr<UISearchController> searchController;
  std::shared_ptr<ZUSearchResultViewController> resultController;
  std::vector<std::string> items, itemImages;
  std::vector<UIColor> imageBackColor;
  std::string mobileNo;
  bool searchCanceled = false;

  void initDatas() override;
  void initViews() override;
  void viewWillDisappear(bool animated) override;
  // The search bar and its result list, made on first use.
  void ensureSearchController();

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(items.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 10; }
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 50; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

  void selectedResultInfo(const std::optional<Item>& item) override;
  void updateSearchResultsForSearchController(UISearchController& controller) override;
  void didDismissSearchController(UISearchController& controller) override;
  void searchBarCancelButtonClicked(UISearchBar& bar) override;

 private:
  void lookUpMobile(const std::string& mobile);
  // Pushes the page of the user the server found with this number, `userId`: that stored friend's
  // page, else the stranger's (a user stored only for a conversation is no friend).
  void openUserPage(const std::string& userId, const std::string& mobile);
  void push(const std::shared_ptr<UIViewController>& screen);
  // The address-book friends, in the mode that adds them.
  void pushContacts();

  // Counts the lookups: only the latest one's answer opens a page.
  uint64_t lookUps_ = 0;
};

void registerAddNewFriendNib();
