// ZUFriendsDataSource: the signed-in user's friends, one for the process. It fetches them
// (func_friend_query), replaces the stored friends with them, and shows the fixed rows "新的Match"
// and "群聊", the official account under "官方好友" when the list holds it, then the friends in A-Z
// sections by remark. A failed or empty answer keeps what is stored, and so does an answer that
// comes after its user signed out. A stored user the operator does
// not list among the friends stays stored, apart from the friends, while a private conversation with
// them is kept: the chat list names that conversation by them.
//
// One source, any number of tables: each screen that shows the friends hands its table and itself to
// showInTable, after registering ZUFriendsTableViewCell's interface file under "cell". Every change
// redraws every such table, and each table's taps and remark actions go to the screen that showed it.
// Main thread only: the request client answers there, and reloads are queued on the main queue after
// the data is in place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

class ZUFriendsDataSource : public UITableViewDataSource,
                            public UITableViewDelegate,
                            public std::enable_shared_from_this<ZUFriendsDataSource> {
 public:
  // Posted on the default centre, without object, each time a server list has been stored (not after
  // a failed or empty answer): a screen's own data may hang on the stored friends.
  static constexpr const char* kFriendsStoredNotification = "ZUFriendsStoredNotification";

  // Made on first use, which starts the server reload and then the local one.
  static const std::shared_ptr<ZUFriendsDataSource>& sharedInstance();
  // The official account's mobile number, "OfficialFriendMobile" of the application's Info.plist.
  static std::string officialMobile();

  // The stored friends shown again, and the new-match flag read again.
  void reloadFriendData();
  // The local reload, then the server's list. One ask of the signed-in user's list is out at a time:
  // while one is, this asks nothing more.
  void reloadFriendAllData();
  // The list a friend search looks in: the friends, then the official account when it is stored.
  std::vector<std::shared_ptr<ZUUserModel>> friendData() const;
  // Rebuilds the sections from `friends` (the official account taken out into its own section).
  void setFriends(std::vector<std::shared_ptr<ZUUserModel>> friends);

  // Makes this the data source and delegate of `table`, which every change redraws from then on, and
  // `delegate` the receiver of that table's taps and remark actions. Showing a table again changes its
  // delegate. Neither is kept alive here: a table that is gone is forgotten, and the taps of a table
  // whose delegate is gone reach nobody.
  void showInTable(const std::shared_ptr<UITableView>& table, const std::shared_ptr<ZUFriendDataSourceDelegate>& delegate);

  const std::vector<std::shared_ptr<ZUUserModel>>& friends() const { return friends_; }
  bool hasNewMatch() const { return hasNewMatch_; }
  bool hasOfficalFriend() const { return hasOfficalFriend_; }
  const std::vector<std::vector<std::shared_ptr<ZUUserModel>>>& sectionArray() const { return sectionArray_; }
  const std::vector<std::string>& indexTitles() const { return indexTitles_; }

  // The shared source, once made, back to a fresh instance's state without asking anything; the
  // answer of an ask still out is dropped (tests).
  static void resetForTesting();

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
  // The delegate of the screen that showed `table`, or nothing.
  std::shared_ptr<ZUFriendDataSourceDelegate> delegateOf(const UITableView& table);
  // The stored users outside `friends` whose private conversation the chat store keeps, marked as
  // such: replacing the stored friends must not take their conversations' names away.
  std::vector<std::shared_ptr<ZUUserModel>> conversationPartnersBesides(const std::vector<std::shared_ptr<ZUUserModel>>& friends);
  long firstLetterSection() const { return hasOfficalFriend_ ? 2 : 1; }

  std::vector<std::shared_ptr<ZUUserModel>> friends_;
  bool hasNewMatch_ = false;
  bool hasOfficalFriend_ = false;
  std::vector<std::vector<std::shared_ptr<ZUUserModel>>> sectionArray_;
  std::vector<std::string> indexTitles_;
  struct ShownTable {
    std::weak_ptr<UITableView> table;
    std::weak_ptr<ZUFriendDataSourceDelegate> delegate;
  };
  std::vector<ShownTable> tables_;
  // Which ask of the operator's friends is the latest: only its answer replaces the stored users.
  uint64_t serverReloads_ = 0;
  // The access token of the ask still out, if one is.
  std::optional<std::string> asking_;
};
