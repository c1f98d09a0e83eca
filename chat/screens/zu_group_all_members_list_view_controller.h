// ZUGroupAllMembersListViewController ("群成员"): every member of a chat group as a table row (also
// beyond the settings grid's 18 or 19), a member's dynamics page on a tap, and "添加" to invite
// friends, for every member. The members load from the operator each time the screen comes on
// screen, so it also refreshes when the picker closes; a failed load keeps the rows and says
// "获取成员列表失败". Made with tavi::makeUI (the interface file named after the class), given
// groupId, pushed. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "chat/screens/chat_routes.h"
#include "platform/ui/table_view.h"

class UIImageView;
class UILabel;
class ZUGroupMemberModel;
class ZUGroupMembership;

// A member row from the interface file "ZUGroupMemberTableViewCell": round avatar and name.
class ZUGroupMemberTableViewCell : public UITableViewCell {
 public:
  static constexpr const char* kNib = "ZUGroupMemberTableViewCell";
  using UITableViewCell::UITableViewCell;

  std::weak_ptr<UIImageView> headImageView;
  std::weak_ptr<UILabel> nickNameLabel;

  void renderGroupMemberInfo(const ZUGroupMemberModel& member);
};

class ZUGroupAllMembersListViewController : public ZUBaseViewController,
                                            public UITableViewDataSource,
                                            public UITableViewDelegate,
                                            public ZUBuildNewGroupViewControllerDelegate {
 public:
  static constexpr const char* kTitle = "群成员";
  static constexpr const char* kLoadFailed = "获取成员列表失败";
  static constexpr CGFloat kRowHeight = 60;

  using ZUBaseViewController::ZUBaseViewController;

  std::string groupId;
  std::weak_ptr<UITableView> tableView;
  // The members and their changes, made for groupId when the view loads.
  std::shared_ptr<ZUGroupMembership> membership;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 0.01; }
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return 0.01; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

  // "添加": the contact picker with the members shown as already chosen.
  void showInventViewController();
  void viewControllerDidSelectedItem(ZUBuildNewGroupViewController& controller,
                                     const std::vector<std::shared_ptr<ZUUserModel>>& items) override;

 private:
  void showMemberDetail(const std::string& userId);
};

// Registers the screen's interface file and the row's.
void registerZUGroupAllMembersListViewControllerNib();
