// The friends page of the chat tab and its search results, as far as the chat screens need them
// while the friends subsystem offers no table of its own to them (the chat screens may not link it).
//
// ZUChatFriendsSource: the data source and delegate of the friends table. Section 0 holds the two
// fixed rows "新的Match" (a red mark while the new-match flag "<my id>_NewMatch" is set) and "群聊";
// section 1 the stored friends by remark. Rows are 52 points high; a friend row offers the swipe
// action "备注". Taps and the remark action go to the delegate.
//
// ZUChatFriendResultsController: the friend search's result list (friend rows, a tap hands the friend
// to the delegate).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

class UIImageView;
class ZUUserModel;

// A friend row (reuse identifier "cell"): the avatar (an address is downloaded, anything else is an
// image name) and the remark, the nickname without one.
UITableViewCellPtr chatFriendCell(UITableView& table, const ZUUserModel& user);
// An avatar: an address is downloaded (the default avatar meanwhile), a bare name is an image of the
// bundle, nothing is the default avatar.
void showChatAvatar(const std::shared_ptr<UIImageView>& view, const std::optional<std::string>& uri);

class ZUFriendDataSourceDelegate {
 public:
  virtual ~ZUFriendDataSourceDelegate() = default;
  // `model` is the row's friend, or nothing for the fixed rows.
  virtual void didSelectedAtIndexPath(const NSIndexPath& indexPath, const std::shared_ptr<ZUUserModel>& model) = 0;
  virtual void didSelectNoteWithModel(const std::shared_ptr<ZUUserModel>& model) = 0;
};

class ZUChatFriendsSource : public tavi::Object,
                            public UITableViewDataSource,
                            public UITableViewDelegate,
                            public std::enable_shared_from_this<ZUChatFriendsSource> {
 public:
  static constexpr CGFloat kRowHeight = 52;
  static constexpr const char* kNewMatchTitle = "新的Match";
  static constexpr const char* kGroupChatTitle = "群聊";
  static constexpr const char* kNoteAction = "备注";

  std::weak_ptr<ZUFriendDataSourceDelegate> delegate;
  std::weak_ptr<UITableView> tableview;

  // Reads the stored friends and the new-match flag, then reloads the table on the main queue.
  void reloadFriendData();
  // reloadFriendData, then the operator's friends (func_friend_query {"firendship_status": "1"})
  // stored over the stored ones and read again; `stored` runs after that (not after a failure).
  void reloadFriendAllData(std::function<void()> stored = {});
  const std::vector<std::shared_ptr<ZUUserModel>>& friendData() const { return friends_; }
  bool newMatch() const { return newMatch_; }

  long numberOfSectionsInTableView(UITableView&) override { return 2; }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView&,
                                                                                const NSIndexPath&) override;

 private:
  std::vector<std::shared_ptr<ZUUserModel>> friends_;
  bool newMatch_ = false;
};

class ZUSearchResultCellDelegate {
 public:
  virtual ~ZUSearchResultCellDelegate() = default;
  virtual void selectedResultInfo(const std::shared_ptr<ZUUserModel>& user) = 0;
};

class ZUChatFriendResultsController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  std::weak_ptr<ZUSearchResultCellDelegate> delegate;
  std::shared_ptr<UITableView> tableView;
  std::vector<std::shared_ptr<ZUUserModel>> results;
  // How a result row looks: the friends page's friend row while unset. Set before the view loads.
  std::function<UITableViewCellPtr(UITableView&, const ZUUserModel&)> cellProvider;

  void viewDidLoad() override;
  void setResultDatasource(std::vector<std::shared_ptr<ZUUserModel>> items);

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(results.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    return ZUChatFriendsSource::kRowHeight;
  }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath&) override;
};
