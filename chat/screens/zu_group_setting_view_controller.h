// ZUGroupSettingViewController ("群资料设置"): one chat group shown to one of its members, who may
// change it: the member grid (add item for all, delete item for the owner), the all-members list,
// the group's name, the own nickname in the group, the top and do-not-disturb switches of the
// group conversation, clearing the history, and "删除并退出".
//
// Each time it comes on screen it shows the stored members at once, then loads the members (and the
// owner) from the operator and the own nickname from the user settings. A failed member load hides
// the table behind "您已被移除了群聊" until the screen comes on screen again. Inviting, renaming,
// the nickname, the switches, clearing and quitting are open to every member; only the owner
// removes members. A new name or nickname shows only once the operator accepted it; a refusal keeps
// the editor open (the API client has shown the operator's reason). The opener, the group conversation's "资料", sets groupId, groupName (its title)
// and conversation before pushing it. Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/zu_alter_text_view_controller.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_common_table_view_cell.h"
#include "chat/app/zu_conversation_quiet_switch.h"
#include "chat/screens/chat_routes.h"
#include "chat/screens/zu_member_list_view.h"
#include "platform/ui/table_view.h"

class UIButton;
class ZCConversationModel;
class ZUGroupMembership;
struct ZUError;

class ZUGroupSettingViewController : public ZUBaseViewController,
                                     public UITableViewDataSource,
                                     public UITableViewDelegate,
                                     public ZUCommonTableViewCellDelegate,
                                     public ZUMemberListViewDelegate,
                                     public ZUBuildNewGroupViewControllerDelegate,
                                     public ZUAlterTextViewControllerDelegate {
 public:
  static constexpr const char* kTitle = "群资料设置";
  static constexpr const char* kLoadFailed = "获取成员列表失败";
  static constexpr const char* kRemoved = "您已被移除了群聊";
  static constexpr const char* kEmptyName = "群名称不能为空";
  static constexpr const char* kQuitTitle = "删除并退出";
  static constexpr const char* kRemarkKeyPrefix = "customsetting.remark_group_";
  static constexpr CGFloat kRowHeight = 44;
  static constexpr CGFloat kHeaderHeight = 20;
  // The grid holds at most 20 items with its add and delete items.
  static constexpr size_t kOwnerGridMembers = 18;
  static constexpr size_t kMemberGridMembers = 19;

  using ZUBaseViewController::ZUBaseViewController;

  std::string groupId;
  std::string groupName;
  // The group conversation's row: type and target read, its top flag read and written.
  std::shared_ptr<ZCConversationModel> conversation;

  std::weak_ptr<UITableView> tableView;
  std::shared_ptr<ZUMemberListView> groupMemberListView;
  std::vector<std::vector<std::string>> items;
  // The box shown when the members cannot be loaded; made on first use.
  std::shared_ptr<UIView> quiteGroupView;
  std::shared_ptr<UIButton> quitButton;
  // The members and their changes, made for groupId when the view loads.
  std::shared_ptr<ZUGroupMembership> membership;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // My nickname in the group: the group's note, else my profile nickname.
  std::string findUserGroupNote();
  // The members the grid shows: the first 18 for the owner, 19 for anyone else.
  std::vector<std::shared_ptr<ZUGroupMemberModel>> gridMembers();

  long numberOfSectionsInTableView(UITableView&) override { return 3; }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return kHeaderHeight; }
  void willDisplayCell(UITableView&, const UITableViewCellPtr& cell, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

  void switchValueChangedAtCell(ZUCommonTableViewCell& cell) override;
  void showInventViewController() override;
  void showDeleteViewController() override;
  void showUserDetailWithMemberModel(const std::shared_ptr<ZUGroupMemberModel>& member) override;
  void viewControllerDidSelectedItem(ZUBuildNewGroupViewController& controller,
                                     const std::vector<std::shared_ptr<ZUUserModel>>& items) override;
  bool respondsToDidSelectedMembers() const override { return true; }
  void viewControllerDidSelectedMembers(ZUBuildNewGroupViewController& controller,
                                        const std::vector<std::shared_ptr<ZUGroupMemberModel>>& members) override;
  void controllerFreshText(ZUAlterTextViewController& controller, const std::string& freshText) override;
  // The footer's button: asks, then quits the group.
  void deleteQuitGroup();

 private:
  void showMembersByLocalData();
  void showRemoved(bool removed);
  void tableviewConfig();
  void requestUserConfigInGroup();
  // Shows the accepted name (type 1) or my nickname (type 0) and keeps it in the stored group.
  void updateTextViewWithText(const std::string& text, long type);
  void openEditor(const std::string& title, long type, const std::string& oldText);
  void clearHistory();
  void reloadSections(const std::set<long>& sections);

  // The picker now open was opened to remove members.
  bool pickingForRemoval_ = false;
  // The group conversation's do-not-disturb, read each time the page comes on screen; redraws of
  // its row show it without asking again.
  std::optional<ZUConversationQuietSwitch> quiet_;
};

void registerZUGroupSettingViewControllerNib();
