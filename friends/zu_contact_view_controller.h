// ZUContactViewController: "手机联系人", the friends found in the phone's address book. On loading it
// copies the address book into the per-user store (only ever adding to it), lists every stored
// contact A-Z by name, and asks the operator which numbers belong to registered users
// (func_contacts_query). A row offers to add a registered user (func_friend_add from channel "5",
// then the chat command "add_friend") or to invite anyone else by SMS. The search bar filters the
// contacts by name; its results carry no server state and only close the search when chosen. With
// nobody stored the list says "您的通讯录没有记录" under its search bar and asks the server nothing.
//
// Type 0 (what the openers set) adds and invites; type 1 lets a person tick contacts and leave with
// "完成" (the selection is kept in selectedContacts, handed to no one). Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/zu_base_view_controller.h"
#include "friends/friends_routes.h"
#include "friends/zu_contact_table_view_cell.h"
#include "friends/zu_search_result_view_controller.h"
#include "platform/ui/search_controller.h"
#include "platform/ui/table_view.h"

class ZUBaseConnectManager;
class ZUContactModel;

class ZUContactViewController : public ZUBaseViewController,
                                public ZUContactScreen,
                                public UITableViewDataSource,
                                public UITableViewDelegate,
                                public ZUSearchResultCellDelegate,
                                public ZUContactTableViewCellDelegate,
                                public UISearchResultsUpdating,
                                public UISearchControllerDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  using Json = nlohmann::ordered_json;
  static constexpr const char* kCellId = "contact cell";

  void setType(long long type) override { this->type = type; }
  long long type = 0;

  std::shared_ptr<UITableView> tableView;
  std::shared_ptr<UISearchController> searchController;
  std::shared_ptr<ZUSearchResultViewController> resultController;
  // Number → entry of the last state answer; the second holds only registered users with a state.
  std::map<std::string, Json> statusInfo;
  std::map<std::string, Json> taviUserInfo;
  std::vector<std::shared_ptr<ZUContactModel>> displayContacts;
  std::vector<std::vector<std::shared_ptr<ZUContactModel>>> dividedContacts;
  std::vector<std::string> indexTitles;
  std::vector<std::shared_ptr<ZUContactModel>> selectedContacts;

  void initDatas() override;
  void initViews() override;
  void viewWillDisappear(bool animated) override;
  // Type 1: logs the selection, lets the search go and closes the screen.
  void finishSelecting();

  long numberOfSectionsInTableView(UITableView&) override { return static_cast<long>(dividedContacts.size()); }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override { return indexTitles; }
  long sectionForSectionIndexTitle(UITableView&, const std::string&, long index) override { return index; }
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 58; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 20; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& table, long section) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

  void contactCellButtonDidTaped(ZUContactTableViewCell& cell, UIButton& button,
                                 const std::shared_ptr<ZUContactModel>& dataModel) override;
  void selectedResultInfo(const std::optional<Item>& item) override;
  void updateSearchResultsForSearchController(UISearchController& controller) override;

  // The invitation text of the signed-in user.
  static std::string invitationText();

 private:
  // Copies the address book into the store; false when it gave nobody.
  [[nodiscard]] bool readAddressBook();
  void sectionStoredContacts();
  void requestStates();
  void applyStates(const Json& list);
  void invite(const ZUContactModel& contact);
  void addFriend(ZUContactTableViewCell& cell, const ZUContactModel& contact);
  const Json* statusEntry(const std::string& mobile) const;

  std::shared_ptr<ZUBaseConnectManager> connectManager_;
};

void registerContactViewNib();
