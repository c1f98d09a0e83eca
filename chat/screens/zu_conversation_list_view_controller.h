// ZUConversationListViewController: the chat tab's root screen, on the chat views' conversation list.
//
// The list: only private and group conversations whose other party (the user, the group) is in the
// per-user store, and none at all while the defaults flag "login_again" is set; every row is the
// screen's own 70-point ZUConversationTableViewCell. The store is bound to the main thread, so the
// check runs when the kit applies a reload there (willApplyTableData), not on its reload queue.
//
// Received messages (the kit calls on its receive queue; everything moves to the main queue first):
// the chat manager makes sure of the sender (private) or the group (group) in the store for every
// message it receives, list or no list (ZephYunManager::ensureConversationParty); the list waits for
// that party, then updates the row, and the last message of a batch ("left" 0) reloads the whole
// list; a party the manager stores for a message that came before the list reloads it too. A friend
// stored from a friend-accepted greeting reloads the friends. Command messages and
// messages without a sender change nothing.
//
// Appearing: groups are synchronised, the friends reload, the badge is refreshed, and with unread
// messages the conversations view comes to the front; after appearing, a set "login_again" is
// cleared with a full reload, and a chat client that is not connected shows
// "聊天服务器登录失败，请重新登录". None of it while nobody is signed in: in the second a sign-out leaves
// before the sign-in screen the list stays as it was and says nothing over the word of why.
//
// Main thread only, but for the kit's hooks said to run elsewhere.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/zu_alter_text_view_controller.h"
#include "chat/app/zephyun_manager.h"
#include "chat/app/zu_friends_data_source.h"
#include "chat/kit/zc_conversation_list_view_controller.h"
#include "chat/screens/chat_routes.h"
#include "chat/screens/zu_friend_results_controller.h"
#include "chat/screens/zu_conversation_function_view.h"
#include "chat/screens/zu_conversation_search_result_view_controller.h"
#include "platform/ui/search_controller.h"

class UISegmentedControl;
class ZCMessage;
class ZUGroupModel;
class ZUUserModel;

class ZUConversationListViewController : public ZCConversationListViewController,
                                         public ZUFriendDataSourceDelegate,
                                         public ZUChatFriendResultsDelegate,
                                         public ZUConversationFunctionViewDelegate,
                                         public ZUPopMenuControllerDelegate,
                                         public ZUAlterTextViewControllerDelegate,
                                         public UISearchResultsUpdating,
                                         public UISearchControllerDelegate,
                                         public UISearchBarDelegate,
                                         public ZUBuildNewGroupViewControllerDelegate,
                                         public ZUConversationSearchResultDelegate {
 public:
  static constexpr CGFloat kRowHeight = 70;
  static constexpr const char* kCellIdentifier = "conversation cell";
  static constexpr const char* kLoginAgainKey = ZephYunManager::kLoginAgainKey;
  static constexpr const char* kNotConnected = "聊天服务器登录失败，请重新登录";
  static constexpr const char* kDeleteTitle = "删除";

  using ZCConversationListViewController::ZCConversationListViewController;
  ~ZUConversationListViewController() override;

  // ---- Life cycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // Nothing lies under the bars: both tables start below the navigation bar and end above the tabs.
  void viewDidLayoutSubviews() override;

  // ---- The kit's hooks
  std::vector<std::shared_ptr<ZCConversationModel>> willReloadTableData(
      std::vector<std::shared_ptr<ZCConversationModel>> dataSource) override;
  std::vector<std::shared_ptr<ZCConversationModel>> willApplyTableData(
      std::vector<std::shared_ptr<ZCConversationModel>> dataSource) override;
  std::shared_ptr<ZCConversationBaseCell> rcConversationListTableViewCellForRowAtIndexPath(UITableView&,
                                                                                         const NSIndexPath&) override;
  CGFloat rcConversationListTableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  void onSelectedTableRow(ZCConversationModelType kind, const std::shared_ptr<ZCConversationModel>& model,
                          const NSIndexPath& indexPath) override;
  void didDeleteConversationCell(const std::shared_ptr<ZCConversationModel>& model) override;
  bool respondsToDidReceiveMessageNotification() const override { return true; }
  void didReceiveMessageNotification(const tavi::Notification& notification) override;
  void notifyUpdateUnreadMessageCount() override;
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView&,
                                                                                const NSIndexPath&) override;

  // ---- Own operations
  void refreshBadge();
  // Back to the conversations view while anything is unread.
  void stayConversationTab();
  void reloginZephcloudAlert();
  // The stored user of a private row (the sender when the target is the signed-in user), or nothing.
  std::shared_ptr<ZUUserModel> findConversationTargetWithModel(const ZCConversationModel& model);
  static std::string userNickName(const ZUUserModel& user);
  // The swipe action "删除": the conversation leaves the chat client's list (its messages stay) and
  // the row goes.
  void deleteHanderWithIndexPath(const NSIndexPath& indexPath);
  // A row of the screen's kind for a received message, from the stored conversation when there is one.
  std::shared_ptr<ZCConversationModel> createConversationModelWithMessage(const ZCMessage& message,
                                                                         std::shared_ptr<tavi::Object> extend);
  // Main thread: the row updated with `extend`, then a full reload when `left` is 0.
  void createConversationModelAndRefreshWithMessage(const std::shared_ptr<ZCMessage>& message,
                                                    std::shared_ptr<tavi::Object> extend, int left);

  // The friends view reads its rows from the store again.
  void reloadFriendData();

  // ---- The friends view, searches and navigation
  static constexpr const char* kSetSuccess = "设置成功";
  static constexpr const char* kRemarkKey = "friendsetting.friend_remark";
  // The function panel's items, in index order; item k's image is "function_image<k + 1>".
  static const std::vector<std::string>& functionTitles();

  // 0 the conversations in front, 1 the friends table.
  unsigned long socialHomeMode = 0;
  std::shared_ptr<UISegmentedControl> segmentedControl();
  std::shared_ptr<UITableView> friendsTableView();
  // The shared friends data source; the friends table is one of the tables it shows the friends in,
  // with this screen answering that table's taps.
  std::shared_ptr<ZUFriendsDataSource> friendsDataSource();
  std::shared_ptr<UISearchController> friendSearchController();
  std::shared_ptr<ZUChatFriendResultsController> searchResltController();
  std::optional<std::string> searchText;
  std::shared_ptr<ZUUserModel> resultInfo;
  bool searchCanceled = false;
  std::shared_ptr<ZUConversationFunctionView> functionView;
  bool isOpenPopView = false;
  std::shared_ptr<ZUPopMenuViewController> popmenu;
  std::shared_ptr<ZUUserModel> noteUserModel;
  std::optional<std::string> friendType;

  void actionSegmentedControlChanged(long index);
  void showPopFunctionView();
  void redoRightBarItemWithImageName(const std::string& imageName);
  // The pop-up menu (发起群聊, 添加好友, 扫一扫), opened by the person-with-a-plus button beside the
  // panel's, the last item on the right of the navigation bar, and pointing at it.
  static constexpr const char* kPopMenuButtonImage = "newFriend";
  void showPopMenu();
  void buildNewGroupConversation();
  void addNewFriend();
  void scanQR();
  // What a scanned code opens: a web page for a link, else the page of the user it names.
  void handleScannedText(const std::string& text);
  void matchCodeAddFriend();
  void matchSameStock();
  void matchLocationPerson();
  void phoneContactAddFriend();
  void joinChatWithUserInfo(const std::shared_ptr<ZUUserModel>& user);
  void enterUserDetailViewWithUserId(const std::string& userId);
  void refreshZephcloudCacheWithInfo(const nlohmann::ordered_json& info);

  void didSelectedAtIndexPath(const NSIndexPath& indexPath, const std::shared_ptr<ZUUserModel>& model) override;
  void didSelectNoteWithModel(const std::shared_ptr<ZUUserModel>& model) override;
  void selectedResultInfo(const std::shared_ptr<ZUUserModel>& user) override;
  void controllerFreshText(ZUAlterTextViewController& controller, const std::string& freshText) override;
  void itemDidSelected(long index) override;
  bool respondsToTapForDismissFunctionView() const override { return true; }
  void tapForDismissFunctionView() override;
  void popMenuViewController(ZUPopMenuViewController& menu, long index) override;
  void updateSearchResultsForSearchController(UISearchController& controller) override;
  void didDismissSearchController(UISearchController& controller) override;
  void searchBarCancelButtonClicked(UISearchBar& searchBar) override;

  // ---- Groups
  static constexpr const char* kTooFewMembers = "人数不足，群组需要三个人以上";
  static constexpr const char* kCreateFailed = "创建群组失败,请稍后重试";
  // A group name is cut after this many UTF-16 units (and "..." added) once it is that long.
  static constexpr size_t kGroupNameLimit = 16;

  // Replaces the stored groups by the operator's list of mine (func_query_user_groups
  // {"admin_id"}); a failure or a malformed answer keeps the stored groups.
  void requestGroupListServer();
  // The stored groups become `entries` ("group_name", "group_id", "admin_id", "group_avatar"); my
  // settings of a group the list still names (its note, top, do-not-disturb, subscription) stay.
  void updateLocalGroupInfoAndReplaceGroups(const nlohmann::ordered_json& entries);
  // The picker's choice: composes and uploads the avatar, creates the group, stores it and opens it.
  void viewControllerDidSelectedItem(ZUBuildNewGroupViewController& controller,
                                     const std::vector<std::shared_ptr<ZUUserModel>>& items) override;
  // {"to_user_ids", "name", "avatar"}.
  static nlohmann::ordered_json generateGroupInfoParam(const std::vector<std::shared_ptr<ZUUserModel>>& users,
                                                       const std::string& avatar);
  // My nickname and the first two friends joined by "、", cut to 16 units plus "..." from 16 on
  // (never inside a surrogate pair).
  static std::string groupName(const std::vector<std::shared_ptr<ZUUserModel>>& users);
  std::shared_ptr<ZUGroupModel> saveGroupLocalWithInfo(const nlohmann::ordered_json& info, const std::string& groupId);
  // Opens a group's conversation titled by its name.
  void openGroupConversation(const std::string& groupId, const std::string& name);

  // ---- Chat-record search (its search bar heads the conversation table)
  std::shared_ptr<UISearchController> conversationSearchController();
  std::shared_ptr<ZUConversationSearchResultViewController> conversationResultController();
  // The chosen chat-record result and its kind (0 a friend, 1 a chat with one matching message, 2 a
  // chat with several).
  ZUConversationSearchItem recordResult;
  long resultType = -1;
  void searchResultControllerDidSelectedWithInfo(ZUConversationSearchResultViewController& controller,
                                                 const ZUConversationSearchItem& item, long type) override;
  // What a dismissed chat-record search opens for its chosen result.
  void openChosenRecordResult();
  // A chat-record hit: its chat, loaded back to the found message.
  void joinChatWithRecordInfo(const nlohmann::ordered_json& info);

  // Main thread: updates the list once the chat manager has the message's user or group.
  void handleReceivedMessage(const std::shared_ptr<ZCMessage>& message, int left);
  // The row's party from the store: the group, or the user of findConversationTargetWithModel.
  void resolveExtend(ZCConversationModel& model);
  void notificationRefreshFirendList(const tavi::Notification& notification);
  void conversationTableviewConfig();
  void moveUpEmptyConversationView();

  void updateNavigationRightItem();
  // Appends the pop-up menu's button to the right of the navigation bar.
  void addPopMenuBarItem();
  void pushHidingBottomBar(const std::shared_ptr<UIViewController>& controller);
  void pushContacts();

  std::shared_ptr<UISegmentedControl> segmentedControl_;
  std::shared_ptr<UITableView> friendsTableView_;
  std::shared_ptr<UISearchController> friendSearchController_;
  std::shared_ptr<ZUChatFriendResultsController> friendResults_;
  std::shared_ptr<UISearchController> conversationSearchController_;
  std::shared_ptr<ZUConversationSearchResultViewController> conversationResults_;
  std::vector<tavi::NotificationCenter::Token> observers_;
};
