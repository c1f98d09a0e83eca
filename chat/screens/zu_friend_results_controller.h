// The chat screens' friend search results (the chat tab's friend search, the contact picker's).
//
// ZUChatFriendResultsController: the result list (friend rows of the friends table's own look, a
// tap hands the friend to the delegate).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

class UIImageView;
class ZUUserModel;

// A friend row as the friends table shows it (ZUFriendsTableViewCell, reuse identifier "cell").
UITableViewCellPtr chatFriendCell(UITableView& table, const ZUUserModel& user);
// An avatar: an address is downloaded (the default avatar meanwhile), a bare name is an image of the
// bundle, nothing is the default avatar.
void showChatAvatar(const std::shared_ptr<UIImageView>& view, const std::optional<std::string>& uri);

// Told of the friend tapped in a ZUChatFriendResultsController.
class ZUChatFriendResultsDelegate {
 public:
  virtual ~ZUChatFriendResultsDelegate() = default;
  virtual void selectedResultInfo(const std::shared_ptr<ZUUserModel>& user) = 0;
};

class ZUChatFriendResultsController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr CGFloat kRowHeight = 52;

  std::weak_ptr<ZUChatFriendResultsDelegate> delegate;
  std::shared_ptr<UITableView> tableView;
  std::vector<std::shared_ptr<ZUUserModel>> results;
  // How a result row looks: the friends table's friend row while unset. Set before the view loads.
  std::function<UITableViewCellPtr(UITableView&, const ZUUserModel&)> cellProvider;

  void viewDidLoad() override;
  void setResultDatasource(std::vector<std::shared_ptr<ZUUserModel>> items);

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(results.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath&) override;
};
