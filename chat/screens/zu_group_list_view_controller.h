// ZUGroupListViewController ("群聊"): the signed-in user's chat groups; a tap opens the group's
// conversation. It shows the stored groups at once (by group id), then asks the operator for the
// user's groups (func_query_user_groups {"admin_id": my id}) once, when the view loads: the stored
// groups follow the answer and the rows become the operator's, in its order, over the footer
// "%li个群聊". A failed query leaves the stored groups without a footer. Coming back to the list
// (from a group's conversation or settings) shows each group as stored now: renamed, with its new
// picture, or gone; so does a change of a listed group the kit's profiles hear of while the list
// shows (a rename answered after the person came back). The rows are the friends list's (ZUFriendsTableViewCell). Made from its
// interface file by class name, pushed with the bottom bar hidden. Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/ui/table_view.h"

class UILabel;
class ZUGroupModel;

class ZUGroupListViewController : public ZUBaseViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr const char* kTitle = "群聊";
  static constexpr const char* kCellIdentifier = "group cell";
  static constexpr CGFloat kRowHeight = 52;

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUGroupListViewController() override;

  // Replaces every stored group with the operator's list of mine ("group_name", "group_id",
  // "admin_id" as decimal text, "group_avatar" or "groupDefaultPortrait"), in its order. My own
  // settings of a group (nickname, top, do not disturb, subscription) are not in that list: a group
  // still listed keeps them, so they survive every synchronisation. Entries that are not objects are
  // left out (logged).
  static std::vector<std::shared_ptr<ZUGroupModel>> replaceStoredGroups(const nlohmann::ordered_json& entries);

  std::weak_ptr<UITableView> tableView;
  std::vector<std::shared_ptr<ZUGroupModel>> groups;
  // The footer's label, once the operator answered.
  std::shared_ptr<UILabel> footerLabel;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(groups.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 private:
  // The rows as the store has their groups now, in the order shown.
  void showStoredGroups();
  void requestGroupListServer();
  void tableViewFootView(size_t count);
};

void registerZUGroupListViewControllerNib();
