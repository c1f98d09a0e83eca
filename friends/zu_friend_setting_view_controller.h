// ZUFriendSettingViewController: "好友设置" of a private chat: the friend's remark, recommending the
// friend to other friends, top chat, do not disturb, the subscription to the friend's trade dynamics,
// clearing the chat and deleting the friend (never the official account). The remark and the
// subscription live on the operator's server; each change that succeeds is written to the stored
// friend at once, so the friends list shows it on its next reload. The subscription switch keeps the
// person's turns against a late answer of the page's first ask, and sends them one at a time; so
// does the do-not-disturb switch against the chat server's late status answer.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/zu_alter_text_view_controller.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_common_table_view_cell.h"
#include "app/zu_server_switch.h"
#include "chat/app/zu_conversation_quiet_switch.h"
#include "chat/screens/chat_routes.h"
#include "friends/friends_routes.h"
#include "platform/ui/table_view.h"

class UIButton;
class ZUUserModel;

class ZUFriendSettingViewController : public ZUBaseViewController,
                                      public ZUFriendSettingScreen,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate,
                                      public ZUAlterTextViewControllerDelegate,
                                      public ZUBuildNewGroupViewControllerDelegate,
                                      public ZUCommonTableViewCellDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  static constexpr const char* kSubscribedKey = "friendsetting.subscribed";
  static constexpr const char* kRemarkKey = "friendsetting.friend_remark";

  void setUserId(std::string value) override {
    userId = value;
    if (conversation.targetId.empty()) conversation.targetId = value;
  }
  void setUserName(std::string value) override { userName = std::move(value); }
  // The private conversation the chat switches act on: its type (1 private), target and pinned state.
  struct Conversation {
    unsigned long conversationType = 1;
    std::string targetId;
    bool isTop = false;
  };
  void setConversation(const Conversation& value) { conversation = value; }

  std::string userId;
  std::string userName;
  Conversation conversation;
  std::shared_ptr<const nlohmann::ordered_json> settings;  // the last "data_list" of the settings query
  bool subcriptionStatus = false;
  bool doNotDisturb = false;  // as shown: the person's last turn, or what the chat server keeps
  std::vector<std::string> items;
  std::shared_ptr<UITableView> tableView;
  // The stored friend, looked up by userId on first use; nullptr when the store does not hold it.
  std::shared_ptr<ZUUserModel> userModel();
  // The delete button of the footer; nullptr for the official account.
  std::shared_ptr<UIButton> deleteButton;

  void initDatas() override;
  void initViews() override;

  long numberOfSectionsInTableView(UITableView&) override { return 2; }
  long numberOfRowsInSection(UITableView&, long section) override { return section == 0 ? 2 : 4; }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 20; }
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 50; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

  void controllerFreshText(ZUAlterTextViewController& controller, const std::string& freshText) override;
  void viewControllerDidSelectedItem(ZUBuildNewGroupViewController& controller,
                                     const std::vector<std::shared_ptr<ZUUserModel>>& items) override;
  void switchValueChangedAtCell(ZUCommonTableViewCell& cell) override;
  // The footer's button: asks, then deletes the friend everywhere and pops to the root.
  void deleteFriend();

 private:
  void requestSettings();
  // Applies one {"setting_key", "setting_value"} to the stored friend (and the switch).
  void applySetting(const std::string& key, const nlohmann::ordered_json& value);
  // Sends a setting; refused, the row shows `before` (the value as the server still has it) again.
  void sendSetting(const std::string& key, const nlohmann::ordered_json& value, const std::string& before);
  void showSubscription(bool on);
  void showDoNotDisturb(bool on);
  void clearChat();
  void deleteConfirmed();

  std::shared_ptr<ZUUserModel> userModel_;
  bool userModelRead_ = false;
  std::optional<ZUServerSwitch> subscription_;
  std::optional<ZUConversationQuietSwitch> quiet_;
  uint64_t remarkEdits_ = 0;  // remarks the person set here; a settings answer older than one leaves it
};

void registerFriendSettingNib();
