// ZUFriendsDataSource: the friends table of the chat tab, one for the process. It fetches the
// signed-in user's friends (func_friend_query), replaces the stored friends with them, and shows
// the fixed rows "新的Match" and "群聊", the official account under "官方好友" when the list holds it,
// then the friends in A-Z sections by remark. A failed or empty answer keeps what is stored.
//
// The host screen registers ZUFriendsTableViewCell's interface file under "cell", makes this the
// table's data source and delegate (setTableview) and itself the delegate. Main thread only: the
// request client answers there, and reloads are queued on the main queue after the data is in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/table_view.h"

class ZUUserModel;

class ZUFriendDataSourceDelegate {
 public:
  virtual ~ZUFriendDataSourceDelegate() = default;
  // A row tapped (the fixed rows' placeholder models included).
  virtual void didSelectedAtIndexPath(const NSIndexPath& indexPath, const std::shared_ptr<ZUUserModel>& model) = 0;
  // The remark action of an A-Z row.
  virtual void didSelectNoteWithModel(const std::shared_ptr<ZUUserModel>& model) = 0;
};

class ZUFriendsDataSource : public UITableViewDataSource, public UITableViewDelegate {
 public:
  // Made on first use, which starts the server reload and then the local one.
  static const std::shared_ptr<ZUFriendsDataSource>& sharedInstance();
  // The official account's mobile number, "OfficialFriendMobile" of the application's Info.plist.
  static std::string officialMobile();

  // The stored friends shown again, and the new-match flag read again.
  void reloadFriendData();
  // The local reload, then the server's list.
  void reloadFriendAllData();
  // Runs each time a server list has been stored (not after a failed or empty answer): the host
  // screen's own data may hang on the stored friends.
  void setFriendsStoredHandler(std::function<void()> handler) { friendsStored_ = std::move(handler); }
  // The list a friend search looks in: the friends, then the official account when it is stored.
  std::vector<std::shared_ptr<ZUUserModel>> friendData() const;
  // Rebuilds the sections from `friends` (the official account taken out into its own section).
  void setFriends(std::vector<std::shared_ptr<ZUUserModel>> friends);

  void setDelegate(const std::shared_ptr<ZUFriendDataSourceDelegate>& delegate) { delegate_ = delegate; }
  void setTableview(const std::shared_ptr<UITableView>& table) { tableview_ = table; }

  const std::vector<std::shared_ptr<ZUUserModel>>& friends() const { return friends_; }
  bool hasNewMatch() const { return hasNewMatch_; }
  bool hasOfficalFriend() const { return hasOfficalFriend_; }
  const std::vector<std::vector<std::shared_ptr<ZUUserModel>>>& sectionArray() const { return sectionArray_; }
  const std::vector<std::string>& indexTitles() const { return indexTitles_; }

  // Back to a fresh instance's state without asking anything (tests).
  void resetForTesting();

  // UITableViewDataSource
  long numberOfSectionsInTableView(UITableView&) override;
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(UITableView&, long section) override;
  bool canEditRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override;
  long sectionForSectionIndexTitle(UITableView&, const std::string& title, long index) override;
  // UITableViewDelegate
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 52; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long section) override;
  void willDisplayCell(UITableView&, const UITableViewCellPtr& cell, const NSIndexPath& indexPath) override;
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView&,
                                                                                  const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

 private:
  void reloadFromServer();
  void reloadTableLater();
  std::shared_ptr<ZUUserModel> modelAt(const NSIndexPath& indexPath) const;
  long firstLetterSection() const { return hasOfficalFriend_ ? 2 : 1; }

  std::vector<std::shared_ptr<ZUUserModel>> friends_;
  bool hasNewMatch_ = false;
  bool hasOfficalFriend_ = false;
  std::vector<std::vector<std::shared_ptr<ZUUserModel>>> sectionArray_;
  std::vector<std::string> indexTitles_;
  std::weak_ptr<ZUFriendDataSourceDelegate> delegate_;
  std::weak_ptr<UITableView> tableview_;
  std::function<void()> friendsStored_;
  // Which ask of the operator's friends is the latest: only its answer replaces the stored users.
  uint64_t serverReloads_ = 0;
};
