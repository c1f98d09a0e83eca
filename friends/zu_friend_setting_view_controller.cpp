/*
 * Shows the settings of one friend and carries out what the person changes there. initDatas sets
 * up the row texts, the starting states and the two switch helpers; initViews then wires the table
 * and asks for the current settings, so initDatas has to come first. The rows are drawn from the
 * page's fields and the friend's model, so each change goes there before a section is reloaded.
 * The remark and the subscription are kept by the server and copied to the local store, while
 * pinning goes to the chat client. Answers may come after the page has closed: callbacks hold the
 * page weakly and carry a copy of the friend's id for work that must still be done.
 */
#include "friends/zu_friend_setting_view_controller.h"

#include <nlohmann/json.hpp>

#include "api/zu_https_request_manager.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "app/zu_sign_in_alerts.h"
#include "chat/app/zephyun_manager.h"
#include "chat/client/zc_im_client.h"
#include "friends/zu_friend_chat_commands.h"
#include "chat/app/zu_friends_data_source.h"
#include "platform/foundation/log.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr float kHintSeconds = 1.5f;
constexpr unsigned kPrivateChat = 1;

// "1"/"0" as the store keeps it, from a number, a Boolean or a text.
bool isOn(const Json& value) {
  // A Boolean is taken as it is. Anything else is on when its integer value is not zero, so 1 and
  // "1" are on and 0 is off.
  if (value.is_boolean()) return value.get<bool>();
  return tavi::integerValue(value) != 0;
}

}  // namespace

void registerFriendSettingNib() {
  tavi::InterfaceBuilder::registerNib(kZUFriendSettingClass, [](const std::shared_ptr<UIResponder>& owner) {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    auto table = tavi::makeUI<UITableView>(root->bounds(), UITableViewStyle::Grouped);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(table);
    // The outlets are set only on an owner of this class; any other owner just gets the root view
    // back in the list.
    if (auto screen = std::dynamic_pointer_cast<ZUFriendSettingViewController>(owner)) {
      screen->tableView = table;
      screen->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// Looks the friend up once and keeps the answer, even when it is null, so callers must check for
// null and userId must be set before the first call. Later calls return the same object, which is
// how a change made in one method shows up in the next redraw.
std::shared_ptr<ZUUserModel> ZUFriendSettingViewController::userModel() {
  if (!userModelRead_) {
    userModel_ = ZUCoreDataIMManager::manager().findUserByID(userId);
    userModelRead_ = true;
  }
  return userModel_;
}

void ZUFriendSettingViewController::initDatas() {
  // The order is part of the table's logic: section 0 shows the first two texts and section 1 the
  // other four. switchValueChangedAtCell also compares the switch texts word for word, so a
  // changed text must be changed there too.
  items = {"设置备注", "把Ta推荐给好友", "置顶聊天", "消息免打扰", "订阅Ta的交易动态", "清空聊天记录"};
  auto model = userModel();
  // An unknown friend or a missing status counts as not subscribed.
  subcriptionStatus = model && model->user_subscribe_status.value_or("") == "1";
  std::weak_ptr<ZUFriendSettingViewController> weak = sharedAs<ZUFriendSettingViewController>();
  const std::string friendId = userId;
  // The helper gets the starting state, a closure that sends a change and a closure that shows a
  // state. The sending closure captures the id and not the page, so that a late answer can still
  // be stored. The showing one holds the page weakly and does nothing once it is gone.
  subscription_.emplace(
      subcriptionStatus,
      [friendId](bool on, std::function<void(bool)> done) {
        ZUHttpsRequestManager::manager().requestUpdateFriendSettingWithInfo(
            Json{{"to_user_id", friendId}, {"setting_key", kSubscribedKey}, {"setting_value", on ? 1 : 0}},
            [friendId, on, done](const ZUResult&, const std::optional<ZUError>& error) {
              // Kept by the server: the stored friend takes it, whether or not the page is still open.
              if (!error) {
                if (auto stored = ZUCoreDataIMManager::manager().findUserByID(friendId)) {
                  stored->user_subscribe_status = on ? "1" : "0";
                  ZUCoreDataIMManager::manager().insertUesr(stored);
                }
              }
              // Called on success and on failure alike, and after the store is updated, so the
              // helper always learns how its request ended.
              done(!error);
            });
      },
      [weak](bool on) {
        if (auto self = weak.lock()) self->showSubscription(on);
      });
  // Pinned or not as the chat list keeps it now: what the opener passed may be from before a turn made here.
  if (auto current = ZCIMClient::sharedZCIMClient().getConversation(conversation.conversationType, conversation.targetId)) {
    // If the chat list has no such conversation, the value passed by the opener stays.
    conversation.isTop = current->isTop;
  }
  // Gets no starting state, unlike the subscription. What it finds out after fetch() in initViews
  // arrives through this closure.
  quiet_.emplace(conversation.conversationType, conversation.targetId, [weak](bool on) {
    if (auto self = weak.lock()) self->showDoNotDisturb(on);
  });
}

// The field is set before the reload because cellForRowAtIndexPath reads the switch state from it.
// The table may be missing, and then only the field changes.
void ZUFriendSettingViewController::showDoNotDisturb(bool on) {
  doNotDisturb = on;
  if (tableView) tableView->reloadSections({1}, UITableViewRowAnimation::None);
}

void ZUFriendSettingViewController::showSubscription(bool on) {
  subcriptionStatus = on;
  // Changes the model in memory only. Writing it to the store is left to the sending closure in
  // initDatas, which does so once the server has accepted the change.
  if (auto model = userModel()) model->user_subscribe_status = on ? "1" : "0";
  if (tableView) tableView->reloadSections({1}, UITableViewRowAnimation::None);
}

void ZUFriendSettingViewController::initViews() {
  ZUBaseViewController::initViews();
  setTitle("好友设置");
  if (!tableView) return;
  auto self = sharedAs<ZUFriendSettingViewController>();
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  const CGFloat width = tableView->bounds().size.width;
  auto model = userModel();
  const std::string official = ZUFriendsDataSource::officialMobile();
  // The check for an empty official number matters: a friend without a mobile number also compares
  // as empty, and would otherwise be taken for the official account and lose the delete button.
  if (model && !official.empty() && model->mobile_no.value_or("") == official) {
    // The official account cannot be deleted: no button.
    tableView->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  } else {
    auto footer = std::make_shared<UIView>(CGRectMake(0, 0, width, 78));
    // Leaves 70 on each side: in a table 375 wide the button is 235 wide and ends at 305. The
    // corner radius of 25 is half the height, which gives round ends.
    deleteButton = tavi::makeUI<UIButton>(CGRectMake(70, 14, width - 140, 50));
    deleteButton->setTitle("删除好友", UIControlStateNormal);
    deleteButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    deleteButton->setBackgroundColor(UIColor(255.0 / 255, 77.0 / 255, 85.0 / 255, 1));
    deleteButton->layer().setCornerRadius(25);
    deleteButton->addTarget(self, &ZUFriendSettingViewController::deleteFriend, UIControlEventTouchUpInside);
    footer->addSubview(deleteButton);
    tableView->setTableFooterView(footer);
  }
  // Asked last, when the table has its data source, because the answers reload sections of it.
  // Without a table the method has already returned and nothing is asked.
  if (quiet_) quiet_->fetch();
  requestSettings();
}

UITableViewCellPtr ZUFriendSettingViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  const bool first = indexPath.section == 0;
  // The two sections use different layouts: a text with a value on its right, and a text with a
  // switch.
  auto cell = ZUCommonTableViewCell::commonCellWithTableview(table, first ? ZUCommonTableViewCell::kSecond
                                                                          : ZUCommonTableViewCell::kThird);
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
  // Turns a row into a place in `items`; section 1 begins at 2. Row 2 of section 1 is items[4],
  // the subscription, and row 3 is items[5], clearing the chat.
  const size_t index = static_cast<size_t>(first ? indexPath.row : indexPath.row + 2);
  if (index >= items.size()) return cell;
  if (first) {
    if (auto label = cell->mySecondTextLabel.lock()) label->setText(items[index]);
    std::string right;
    if (indexPath.row == 0) {
      auto model = userModel();
      // A missing remark and an empty one are treated alike: the row shows the friend's own name.
      right = model && model->note && !model->note->empty() ? *model->note : userName;
    }
    if (auto label = cell->mySecondRightTextLabel.lock()) label->setText(right);
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }
  if (auto label = cell->myThirdTextLabel.lock()) label->setText(items[index]);
  // Makes a turned switch come back through switchValueChangedAtCell.
  cell->setDelegate(sharedAs<ZUFriendSettingViewController>());
  if (auto toggle = cell->myThirdSwitch.lock()) {
    // Set for every row and not just for row 3, since a reused cell may still have its switch
    // hidden from that row.
    toggle->setHidden(indexPath.row == 3);
    switch (indexPath.row) {
      case 0: toggle->setOn(conversation.isTop); break;
      case 1: toggle->setOn(doNotDisturb); break;
      case 2: toggle->setOn(subcriptionStatus); break;
      default: break;
    }
  }
  return cell;
}

// Three rows react to a tap: the remark, the recommendation and clearing the chat. The switch rows
// only lose their highlight. The editor answers through controllerFreshText and the picker through
// viewControllerDidSelectedItem.
void ZUFriendSettingViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.section == 0 && indexPath.row == 0) {
    auto editor = tavi::makeUI<ZUAlterTextViewController>();
    editor->type = 0;
    editor->setTitle("备注");
    auto model = userModel();
    // The same choice as in the row, so the editor starts with the text the person just tapped.
    editor->oldNickname = model && model->note && !model->note->empty() ? *model->note : userName;
    editor->delegate = sharedAs<ZUFriendSettingViewController>();
    if (auto navigation = navigationController()) navigation->pushViewController(editor, true);
  } else if (indexPath.section == 0 && indexPath.row == 1) {
    std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> me = sharedAs<ZUFriendSettingViewController>();
    auto picker = ZUScreenWithClass<ZUBuildNewGroupScreen>(kZUBuildNewGroupClass,
                                                           [&](ZUBuildNewGroupScreen& s) { s.setDelegate(me); });
    if (picker) presentViewController(tavi::makeUI<ZUBaseNavigationController>(picker), true);
  } else if (indexPath.section == 1 && indexPath.row == 3) {
    clearChat();
  }
}

void ZUFriendSettingViewController::clearChat() {
  std::weak_ptr<ZUFriendSettingViewController> weak = sharedAs<ZUFriendSettingViewController>();
  showAlertMessage("是否清空聊天记录", std::string("确定"), std::string("取消"), [weak](int index) {
    auto self = weak.lock();
    // Only index 1 goes ahead with the deletion; any other answer, or a page that has closed
    // meanwhile, leaves the messages alone.
    if (!self || index != 1) return;
    ZephYunManager::shareZYManager().deleteMessagesWithTargetId(self->userId, kPrivateChat);
    ZUHintTool::tool().showTextHUD("删除成功", kHintSeconds);
  }, sharedAs<ZUFriendSettingViewController>());
}

// The cell brings no index path, so its label text tells which setting was turned. The field is
// updated first in each case; otherwise the next reload would put the switch back to its old
// state.
void ZUFriendSettingViewController::switchValueChangedAtCell(ZUCommonTableViewCell& cell) {
  auto label = cell.myThirdTextLabel.lock();
  auto toggle = cell.myThirdSwitch.lock();
  if (!label || !toggle) return;
  const bool on = toggle->isOn();
  if (label->text() == "置顶聊天") {
    conversation.isTop = on;
    auto& chat = ZCIMClient::sharedZCIMClient();
    if (!chat.setConversationToTop(conversation.conversationType, conversation.targetId, on)) {
      TAVI_LOG(Warning, "friends", "conversation not stored as pinned");
    }
  } else if (label->text() == "消息免打扰") {
    doNotDisturb = on;
    if (quiet_) quiet_->turn(on);
  } else if (label->text() == "订阅Ta的交易动态") {
    subcriptionStatus = on;
    // The model in memory follows at once, and the helper then sends the change. The store waits
    // for the server's answer.
    if (auto model = userModel()) model->user_subscribe_status = on ? "1" : "0";
    if (subscription_) subscription_->turn(on);
  }
}

void ZUFriendSettingViewController::requestSettings() {
  std::weak_ptr<ZUFriendSettingViewController> weak = sharedAs<ZUFriendSettingViewController>();
  // What the person changes before the answer arrives wins over it: the answer may predate the change.
  const uint64_t subscriptionMark = subscription_ ? subscription_->fetchMark() : 0;
  // Suppose the counter is 0 when the request leaves and the person then saves a remark, which
  // makes it 1. The answer finds 1 instead of 0 and its remark is skipped, while its other
  // settings still apply.
  const uint64_t remarkMark = remarkEdits_;
  ZUHttpsRequestManager::manager().requestFriendSettingWithInfo(
      Json{{"to_user_id", userId}}, [weak, subscriptionMark, remarkMark](const ZUResult& result,
                                                                        const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // A failed or unusable answer changes nothing, so the page keeps showing the stored state.
        if (!self || error || !result) return;
        auto list = result->find("data_list");
        if (list == result->end() || !list->is_array()) return;
        self->settings = std::make_shared<const Json>(*list);
        for (const auto& entry : *list) {
          // Reading a key with value() throws on anything that is not an object, so such entries
          // are passed over.
          if (!entry.is_object()) continue;
          const std::string key = tavi::stringValue(entry.value("setting_key", Json()));
          const Json value = entry.value("setting_value", Json());
          // The helper compares the mark with its own state; when it returns false, the answered
          // value must not replace what is shown.
          if (key == kSubscribedKey && self->subscription_ && !self->subscription_->fetched(subscriptionMark, isOn(value))) {
            continue;
          }
          if (key == kRemarkKey && self->remarkEdits_ != remarkMark) continue;
          self->applySetting(key, value);
        }
        // One reload after the loop covers both kinds of change: the remark is in section 0 and
        // the subscription in section 1.
        if (self->tableView) self->tableView->reloadSections({0, 1}, UITableViewRowAnimation::None);
      });
}

// The common way in for a fetched setting, an accepted change and the return to an old value. It
// updates the page's state and the model and then stores the model. A key it does not know alters
// no field, and without a model only the subscription state of the page can change.
void ZUFriendSettingViewController::applySetting(const std::string& key, const Json& value) {
  auto model = userModel();
  if (key == kSubscribedKey) {
    subcriptionStatus = isOn(value);
    if (model) model->user_subscribe_status = tavi::stringValue(value);
  } else if (key == kRemarkKey) {
    if (model) model->note = tavi::stringValue(value);
  }
  if (model) ZUCoreDataIMManager::manager().insertUesr(model);
}

// `before` is the value to go back to if the server refuses, so the caller must read it before it
// changes the model.
void ZUFriendSettingViewController::sendSetting(const std::string& key, const Json& value, const std::string& before) {
  std::weak_ptr<ZUFriendSettingViewController> weak = sharedAs<ZUFriendSettingViewController>();
  const std::string friendId = userId;
  ZUHttpsRequestManager::manager().requestUpdateFriendSettingWithInfo(
      Json{{"to_user_id", friendId}, {"setting_key", key}, {"setting_value", value}},
      [weak, friendId, key, value, before](const ZUResult&, const std::optional<ZUError>& error) {
        if (error) {
          // Not kept: the screen shows again what the server still has (the API client has told
          // the person why).
          if (auto self = weak.lock()) {
            self->applySetting(key, Json(before));
            if (self->tableView) self->tableView->reloadSections({0, 1}, UITableViewRowAnimation::None);
          }
          return;
        }
        if (auto self = weak.lock()) {
          // This is also what writes the accepted value to the store; until now the caller has
          // changed only the model in memory.
          self->applySetting(key, value);
          return;
        }
        // The screen is gone: the stored friend still takes the change.
        auto model = ZUCoreDataIMManager::manager().findUserByID(friendId);
        // A friend who has left the store in the meantime is not put back.
        if (!model) return;
        if (key == kRemarkKey) model->note = tavi::stringValue(value);
        if (key == kSubscribedKey) model->user_subscribe_status = tavi::stringValue(value);
        ZUCoreDataIMManager::manager().insertUesr(model);
      });
}

void ZUFriendSettingViewController::controllerFreshText(ZUAlterTextViewController&, const std::string& freshText) {
  // The order counts: the old remark is read here, before the model is overwritten below. Changing
  // "老周" to "周哥" sends "周哥" with "老周" as the value to restore, so after a refusal the row reads
  // "老周" again.
  auto shown = userModel();
  // Makes a settings answer that is still on its way leave its remark out.
  ++remarkEdits_;
  sendSetting(kRemarkKey, freshText, shown ? shown->note.value_or("") : std::string());
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
  // The new remark shows at once, without waiting for the server.
  if (auto model = userModel()) model->note = freshText;
  if (tableView) tableView->reloadSections({0}, UITableViewRowAnimation::None);
}

void ZUFriendSettingViewController::viewControllerDidSelectedItem(ZUBuildNewGroupViewController&,
                                                                  const std::vector<std::shared_ptr<ZUUserModel>>& picked) {
  if (picked.empty()) return;
  std::vector<std::string> users;
  // Only the ids go into the callback, so the cards are sent even if this page closes before the
  // answer.
  for (const auto& chatUser : ZephYunManager::chatUsers(picked)) users.push_back(chatUser.userId);
  ZUHttpsRequestManager::manager().requestUserTradeInfoWithUserId(
      Json(userId), [users](const ZUResult& result, const std::optional<ZUError>& error) {
        const Json* card = nullptr;
        if (!error && result) {
          auto list = result->find("data_list");
          // The card is the last entry of the list. It is a pointer into the answer and valid only
          // during this callback, so it is used here and not kept. An error, a missing list and an
          // empty list all leave it null and end in the same message.
          if (list != result->end() && list->is_array() && !list->empty()) card = &list->back();
        }
        if (!card) {
          ZUHintTool::tool().showTextHUD("查询用户失败", kHintSeconds);
          return;
        }
        zufriends::sendFriendCard(users, *card);
        ZUHintTool::tool().showTextHUD("推荐成功", kHintSeconds);
      });
}

void ZUFriendSettingViewController::deleteFriend() {
  std::weak_ptr<ZUFriendSettingViewController> weak = sharedAs<ZUFriendSettingViewController>();
  const auto alert = showAlertMessage("是否删除好友", std::string("确定"), std::string("取消"), [weak](int index) {
    // Nothing is deleted before this answer: index 1 starts the deletion, and any other index just
    // ends the question.
    if (auto self = weak.lock(); self && index == 1) self->deleteConfirmed();
  }, sharedAs<ZUFriendSettingViewController>());
  ZUSignInAlerts::closeAtSignOut(alert);
}

void ZUFriendSettingViewController::deleteConfirmed() {
  ZUHintTool::tool().showTextHUD("正在删除…", kHintSeconds, view());
  std::weak_ptr<ZUFriendSettingViewController> weak = sharedAs<ZUFriendSettingViewController>();
  // The request takes the id as a number, while the store and the chat calls below take this text.
  const std::string friendId = userId;
  ZUHttpsRequestManager::manager().requestDeleteUserByUserId(
      tavi::longLongValueOf(friendId), [weak, friendId](const ZUResult&, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // The progress hint was put on this page's view, so it is taken off that same view,
        // whether or not the request succeeded.
        if (self) ZUHintTool::tool().hideHUDInView(self->view());
        // The server decides first. If it refuses, the stored friend and the conversation remain
        // untouched.
        if (error) {
          ZUHintTool::tool().showTextHUD("删除失败", kHintSeconds);
          return;
        }
        // The friendship is gone on the server already; a stale local record is only logged.
        if (!ZUCoreDataIMManager::manager().deleteUserById(friendId)) {
          TAVI_LOG(Warning, "friends", "local record of an ended friendship not removed");
        }
        auto& chat = ZephYunManager::shareZYManager();
        chat.deleteConversationAndMessagesWithTargetId(friendId, kPrivateChat);
        zufriends::sendDeleteFriendCommand(friendId);
        // The clean-up above runs even when the page is gone; only leaving needs the page. It goes
        // back to the root, since pages in between may still show the friend who was deleted.
        if (self) {
          if (auto navigation = self->navigationController()) navigation->popToRootViewControllerAnimated(true);
        }
      });
}
