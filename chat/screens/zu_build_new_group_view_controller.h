// ZUBuildNewGroupViewController: the one screen with which the user chooses friends (or, to remove
// them, members of a group) for another screen: a new group, an invitation, an inquiry, a card or a
// share. It decides nothing about what the choice is for; the opener's delegate does.
//
// Made by class name (its interface file lays out the table); the opener sets its mode and delegate
// before presenting it inside a navigation controller:
//  - default (sharing, cards): the stored friends, at most 5 ticked at a time;
//  - group building (isBuildGroup): no upper limit, at least 2 on confirm;
//  - inquiry (isTrack, countOfPre friends already chosen): at most 10 in all;
//  - invitation (modelsExit): those already in are shown with a grey, disabled tick;
//  - member removal (groupMembers): the members instead of the friends, one section, no limit.
// The friends are the per-user store's, in A-Z sections by remark with a side index, and a search
// bar that finds them by nickname (either case). "确定" hands the ticked models, in the order they
// were ticked, to the delegate and closes the picker; refusals are 1.5 s text HUDs and change nothing.
// The back button closes it without telling the delegate. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "chat/screens/chat_routes.h"
#include "chat/screens/zu_friend_results_controller.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/search_controller.h"
#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UILabel;
class ZUGroupMemberModel;

// A row of the picker (interface file "ZUBuildGroupTableViewCell", reuse identifier "group cell"):
// the tick (the button's selected state), the avatar and the name.
class ZUBuildGroupTableViewCell : public UITableViewCell {
 public:
  static constexpr const char* kNibName = "ZUBuildGroupTableViewCell";
  static constexpr const char* kReuseIdentifier = "group cell";
  static constexpr CGFloat kHeight = 52;

  using UITableViewCell::UITableViewCell;
  // Registers the interface file (idempotent).
  static void registerNib();

  std::weak_ptr<UIButton> selectButton;
  std::weak_ptr<UIImageView> portraint;
  std::weak_ptr<UILabel> nameLabel;

  // The friend's avatar address and remark (its nickname when it has none).
  void displayCellWithModel(const ZUUserModel& model);
  void displayCellWithMemberModel(const ZUGroupMemberModel& model);
};

class ZUBuildNewGroupViewController : public ZUBaseViewController,
                                      public ZUBuildNewGroupScreen,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate,
                                      public UISearchResultsUpdating,
                                      public UISearchControllerDelegate,
                                      public ZUChatFriendResultsDelegate {
 public:
  ~ZUBuildNewGroupViewController() override;
  static constexpr const char* kTitle = "选择联系人";
  static constexpr const char* kConfirmTitle = "确定";
  static constexpr const char* kEmptyChoice = "请选择好友";
  static constexpr const char* kTooFewForGroup = "至少要邀请2个以上的好友";
  // Filled with the limit.
  static constexpr const char* kOverLimit = "选择一次不能超过%d个人";
  static constexpr const char* kTrackLimit = "打听不能超过10个人";
  static constexpr long kTrackMax = 10;
  static constexpr int kDefaultMax = 5;

  using ZUBaseViewController::ZUBaseViewController;

  // ---- Set by the opener
  std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> delegate;
  bool isBuildGroup = false;
  bool isTrack = false;
  long countOfPre = 0;
  // ZUUserModel or ZUGroupMemberModel objects of the people who may not be ticked.
  std::vector<std::shared_ptr<tavi::Object>> modelsExit;
  std::optional<std::vector<std::shared_ptr<ZUGroupMemberModel>>> groupMembers;

  void setDelegate(std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> value) override { delegate = std::move(value); }
  void setModelsExit(std::vector<std::shared_ptr<ZUUserModel>> models) override;
  void setMembersExit(std::vector<std::shared_ptr<ZUGroupMemberModel>> members) override;
  void setCountOfPre(long count) override { countOfPre = count; }
  void setIsTrack(bool value) override { isTrack = value; }
  void setIsBuildGroup(bool value) override { isBuildGroup = value; }
  void setGroupMembers(std::vector<std::shared_ptr<ZUGroupMemberModel>> members) override {
    groupMembers = std::move(members);
  }

  // ---- Made on load
  int maxSelectCount = kDefaultMax;
  // All stored friends; none in member-removal mode.
  std::optional<std::vector<std::shared_ptr<ZUUserModel>>> contacts;
  std::vector<std::vector<std::shared_ptr<ZUUserModel>>> displayedContacts;
  std::vector<std::string> displayedIndexs;
  std::optional<std::vector<std::shared_ptr<ZUUserModel>>> searchedContacts;
  std::weak_ptr<UITableView> tableview;

  // ---- The choice, in the order of ticking: friends, or members in member-removal mode.
  std::vector<std::shared_ptr<ZUUserModel>> selectedItems;
  std::vector<std::shared_ptr<ZUGroupMemberModel>> selectedMembers;

  std::shared_ptr<UISearchController> searchController();
  std::shared_ptr<ZUChatFriendResultsController> resultController();

  void loadView() override;
  void viewDidLoad() override;
  // The "确定" button. It hands the choice over once: a second tap while the picker closes is
  // ignored, so a group is not made twice nor a card sent twice.
  void actionConfirm();
  // True for a friend whose id is that of someone in modelsExit.
  bool existInMembers(const tavi::Object& model) const;
  // The model a row shows.
  std::shared_ptr<tavi::Object> modelAtIndexPath(const NSIndexPath& indexPath) const;
  bool isSelected(const tavi::Object& model) const;

  long numberOfSectionsInTableView(UITableView&) override;
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(UITableView&, long section) override;
  std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    return ZUBuildGroupTableViewCell::kHeight;
  }
  void willDisplayCell(UITableView&, const UITableViewCellPtr& cell, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

  void updateSearchResultsForSearchController(UISearchController& controller) override;
  void selectedResultInfo(const std::shared_ptr<ZUUserModel>& user) override;

 private:
  void localFriendData();
  void controllerStyleConfig();
  void tableViewConfig();
  void processDataSource();
  // Ticks `model` when the mode's limits allow (a refusal shows why); true when it is ticked now.
  bool tickModel(const std::shared_ptr<tavi::Object>& model);
  void untickModel(const tavi::Object& model);
  size_t selectedCount() const { return selectedItems.size() + selectedMembers.size(); }

  std::shared_ptr<UISearchController> searchController_;
  std::shared_ptr<ZUChatFriendResultsController> resultController_;
  bool handedOver_ = false;
  void awaitFriendsFromServer();
  std::optional<tavi::NotificationCenter::Token> friendsStored_;
};

void registerZUBuildNewGroupViewControllerNib();
