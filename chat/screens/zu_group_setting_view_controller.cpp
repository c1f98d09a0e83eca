/*
 * Shows one chat group as a three-section table and carries the changes made there to the member
 * list, the conversation and the user settings. viewDidLoad has to run first, because it creates
 * membership and quiet_, which the table callbacks and viewWillAppear use without a check. Each
 * appearance draws what is held locally, then starts the member, nickname and do-not-disturb
 * reads, and their answers redraw single sections. Pickers, the text editor, switches and alerts
 * report back through delegate calls or callbacks. Those callbacks hold the screen weakly, so a
 * late answer for a closed screen does nothing.
 */
#include "chat/screens/zu_group_setting_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "app/zu_sign_in_alerts.h"
#include "chat/app/zephyun_manager.h"
#include "chat/client/zc_im_client.h"
#include "chat/kit/zc_kit_models.h"
#include "chat/messages/zc_message.h"
#include "chat/screens/zu_group_all_members_list_view_controller.h"
#include "chat/screens/zu_group_membership.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

namespace zu_group_setting_view_controller {
constexpr const char* kTag = "ZUGroupSettingViewController";
}  // namespace zu_group_setting_view_controller
using Json = nlohmann::ordered_json;
constexpr float kHintSeconds = 1.5f;
// Both the conversation built in viewDidLoad and the history deletion use this type, so they
// address the same kind of conversation.
constexpr unsigned kGroupConversation = 3;

}  // namespace

void registerZUGroupSettingViewControllerNib() {
  // The screen keeps only a weak pointer to the table, so root, which holds it as a subview, is
  // what keeps it alive. An owner of another class still gets root back, with nothing wired to it.
  tavi::InterfaceBuilder::registerNib("ZUGroupSettingViewController", [](const std::shared_ptr<UIResponder>& owner) {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    auto table = tavi::makeUI<UITableView>(root->bounds(), UITableViewStyle::Grouped);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(table);
    if (auto screen = std::dynamic_pointer_cast<ZUGroupSettingViewController>(owner)) {
      screen->tableView = table;
      screen->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// ---- Loading and appearing

void ZUGroupSettingViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle(kTitle);
  // The outer index is the section and the inner one the row. The first title is empty because the
  // member grid takes that row. numberOfSectionsInTableView is fixed at 3, so there must be three
  // lists here, and switchValueChangedAtCell recognises its rows by these very texts, so a title
  // changed here must change there too.
  items = {{"", "全部群成员"}, {"群聊名称", "我在本群的昵称"}, {"聊天置顶", "消息免打扰", "清空聊天记录"}};
  // The table and the switches dereference conversation without a check, so a group conversation
  // is built from groupId when the opener set none.
  if (!conversation) {
    ZCConversation group;
    group.conversationType = kGroupConversation;
    group.targetId = groupId;
    conversation = std::make_shared<ZCConversationModel>(ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION, group);
  }
  membership = std::make_shared<ZUGroupMembership>(groupId);
  membership->takesOwnerFromAnswer = true;
  // membership and quiet_ belong to the screen and store the callbacks below. A strong pointer
  // inside them would form a cycle and keep the screen from ever being released.
  std::weak_ptr<ZUGroupSettingViewController> weak = sharedAs<ZUGroupSettingViewController>();
  // The value passed in is ignored: the redraw of section 2 reads quiet_->isOn() again in
  // willDisplayCell.
  quiet_.emplace(conversation->conversationType, groupId, [weak](bool) {
    if (auto self = weak.lock()) self->reloadSections({2});
  });
  membership->reloadDisplay = [weak] {
    if (auto self = weak.lock()) self->reloadSections({0});
  };
  membership->leaveGroup = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Popping to the root also removes the screens between it and this one, not just this page.
    if (auto navigation = self->navigationController()) navigation->popToRootViewControllerAnimated(true);
  };
  // The table is connected last, because building its rows reads items, membership and quiet_,
  // which must all exist by then.
  if (auto table = tableView.lock()) {
    auto self = sharedAs<ZUGroupSettingViewController>();
    table->setDataSource(self);
    table->setDelegate(self);
  }
}

void ZUGroupSettingViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Clears the result of an earlier failed load before the new request starts. Without this, one
  // failure would leave the table hidden for as long as the screen lives.
  showRemoved(false);
  showMembersByLocalData();
  std::weak_ptr<ZUGroupSettingViewController> weak = sharedAs<ZUGroupSettingViewController>();
  membership->requestMembersInGroup([weak](bool loaded) {
    auto self = weak.lock();
    if (!self || loaded) return;
    self->showRemoved(true);
    ZUHintTool::tool().showTextHUD(kLoadFailed, kHintSeconds);
  });
  requestUserConfigInGroup();
  quiet_->fetch();
}

// The box and the table are always set to opposite visibility. The box is 150 by 143: the picture
// ends at 33 + 77 = 110, where the label's 33 points begin, and 11 points stay free on each side
// of the 128 wide picture.
void ZUGroupSettingViewController::showRemoved(bool removed) {
  if (!quiteGroupView) {
    quiteGroupView = std::make_shared<UIView>(CGRectMake(0, 0, 150, 143));
    auto picture = std::make_shared<UIImageView>(CGRectMake(11, 33, 128, 77));
    picture->setImage(UIImage::imageNamed("noMatchMessage"));
    auto label = std::make_shared<UILabel>(CGRectMake(0, 110, 150, 33));
    label->setText(kRemoved);
    label->setFont(UIFont::systemFontOfSize(12));
    label->setTextAlignment(NSTextAlignment::Center);
    quiteGroupView->addSubview(picture);
    quiteGroupView->addSubview(label);
    view()->addSubview(quiteGroupView);
  }
  // The centre is worked out on each call, not just when the box is made, so it follows a view
  // whose size has changed since.
  const CGRect bounds = view()->bounds();
  quiteGroupView->setCenter(CGPointMake(bounds.size.width / 2, bounds.size.height / 2));
  quiteGroupView->setHidden(!removed);
  if (auto table = tableView.lock()) table->setHidden(removed);
}

void ZUGroupSettingViewController::showMembersByLocalData() {
  // This comes before the reload because the grid cell is cut from membership->memberModels while
  // the section is rebuilt.
  membership->getAllMembers();
  reloadSections({0});
  tableviewConfig();
}

void ZUGroupSettingViewController::tableviewConfig() {
  auto table = tableView.lock();
  // Runs on each appearance, so quitButton doubles as the mark that the footer exists. If the
  // table is gone nothing is made and a later call can try again.
  if (!table || quitButton) return;
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto footer = std::make_shared<UIView>(CGRectMake(0, 0, width, 78));
  footer->setBackgroundColor(UIColor::clearColor());
  // Leaves 70 points on each side, so a 375 wide screen gives a button of 235. The footer's 78
  // points are 14 + 50 + 14, and a corner radius of 25, half the height, makes the ends round.
  quitButton = tavi::makeUI<UIButton>(CGRectMake(70, 14, width - 140, 50));
  quitButton->setTitle(kQuitTitle, UIControlStateNormal);
  quitButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  quitButton->setBackgroundColor(UIColor::redColor());
  quitButton->layer().setCornerRadius(25);
  quitButton->addTarget(sharedAs<ZUGroupSettingViewController>(), &ZUGroupSettingViewController::deleteQuitGroup,
                        UIControlEventTouchUpInside);
  footer->addSubview(quitButton);
  table->setTableFooterView(footer);
}

void ZUGroupSettingViewController::requestUserConfigInGroup() {
  // The same key is written by controllerFreshText. For a groupId of "42" it is
  // "customsetting.remark_group_42".
  const std::string key = kRemarkKeyPrefix + groupId;
  std::weak_ptr<ZUGroupSettingViewController> weak = sharedAs<ZUGroupSettingViewController>();
  ZUHttpsRequestManager::manager().requestGroupUserRemarkWithGroupId(
      groupId, [weak, key](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // An error, an empty answer or a missing list leaves the stored nickname as it is, and
        // findUserGroupNote goes on showing it.
        if (!self || error || !answer) return;
        const Json* list = tavi::jsonFind(*answer, "data_list");
        if (!list || !list->is_array() || list->empty()) return;
        auto group = self->membership->groupModel();
        // The loop does not stop at a match, so with two entries for the same key the later one
        // wins. With no match the note is left untouched.
        for (const auto& entry : *list) {
          if (!entry.is_object() || tavi::stringValue(entry, "setting_key") != key) continue;
          if (group) group->note = tavi::stringValue(entry, "setting_value");
        }
        if (group) ZUCoreDataIMManager::manager().insertGroup(group);
        self->reloadSections({1, 2});
      });
}

void ZUGroupSettingViewController::reloadSections(const std::set<long>& sections) {
  // The class reloads its sections only through here, so a redraw requested after the table is
  // gone is dropped in one place.
  if (auto table = tableView.lock()) table->reloadSections(sections, UITableViewRowAnimation::None);
}

// ---- Rows

std::string ZUGroupSettingViewController::findUserGroupNote() {
  auto group = membership->groupModel();
  // An empty note counts as no note. This is why the editor may save a blank nickname: the row
  // then falls back to the profile nickname, or to an empty text if there is none.
  if (group && group->note && !group->note->empty()) return *group->note;
  return ZUProfileManager::manager().nickName().value_or("");
}

std::vector<std::shared_ptr<ZUGroupMemberModel>> ZUGroupSettingViewController::gridMembers() {
  const size_t limit = membership->isOwner() ? kOwnerGridMembers : kMemberGridMembers;
  const auto& all = membership->memberModels;
  // The smaller of limit and list size keeps the end iterator inside the list. Of 30 members the
  // owner gets 18 and others 19; of 5 members both get 5. The returned vector is new, but its
  // pointers share the member objects with membership.
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(limit, all.size()))};
}

long ZUGroupSettingViewController::numberOfRowsInSection(UITableView&, long section) {
  // The check for a negative section must stand before the cast to size_t, which would turn -1
  // into a huge index. A section outside items has no rows.
  return section >= 0 && section < static_cast<long>(items.size()) ? static_cast<long>(items[static_cast<size_t>(section)].size())
                                                                   : 0;
}

std::optional<CGFloat> ZUGroupSettingViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.section != 0 || indexPath.row != 0) return kRowHeight;
  // Counts the grid's items, not the titles: this local hides the member of the same name. The
  // owner has two extra items and others one, so with 30 members both reach 20 (18 + 2 or 19 + 1).
  // It must use the same list and owner test as cellForRowAtIndexPath, or the row height would not
  // fit the grid.
  const size_t items = gridMembers().size() + (membership->isOwner() ? 2 : 1);
  return ZUMemberListView::heightForItems(items, UIScreen::mainScreen().bounds().size.width);
}

UITableViewCellPtr ZUGroupSettingViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  if (indexPath.section == 0 && indexPath.row == 0) {
    // Made anew with each reload: the grid is never updated in place.
    auto cell = tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, "cell");
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    groupMemberListView = ZUMemberListView::initWithMemberList(gridMembers(), membership->isOwner());
    groupMemberListView->setDelegate(sharedAs<ZUGroupSettingViewController>());
    cell->contentView()->addSubview(groupMemberListView);
    return cell;
  }
  // at() throws for a position outside items. The row counts come from the same lists, which keeps
  // the table's requests in range.
  const std::string& title = items.at(static_cast<size_t>(indexPath.section)).at(static_cast<size_t>(indexPath.row));
  const bool switchRow = indexPath.section == 2;
  auto cell = ZUCommonTableViewCell::commonCellWithTableview(table, switchRow ? ZUCommonTableViewCell::kThird
                                                                               : ZUCommonTableViewCell::kSecond);
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
  if (switchRow) {
    if (auto label = cell->myThirdTextLabel.lock()) label->setText(title);
    cell->setDelegate(sharedAs<ZUGroupSettingViewController>());
    return cell;
  }
  if (auto label = cell->mySecondTextLabel.lock()) label->setText(title);
  std::string right;
  // The name is read from groupName, not from the stored group, so updateTextViewWithText has to
  // change both. The all-members row keeps right empty, and writing that empty text also clears
  // whatever the label held before.
  if (indexPath.section == 1) right = indexPath.row == 0 ? groupName : findUserGroupNote();
  if (auto label = cell->mySecondRightTextLabel.lock()) label->setText(right);
  cell->setAccessoryType(UITableViewCellAccessoryType::None);
  if (indexPath.section == 0) cell->setSeparatorInset(UIEdgeInsetsZero);
  return cell;
}

void ZUGroupSettingViewController::willDisplayCell(UITableView&, const UITableViewCellPtr& shown,
                                                   const NSIndexPath& indexPath) {
  if (indexPath.section != 2) return;
  auto cell = std::dynamic_pointer_cast<ZUCommonTableViewCell>(shown);
  auto toggle = cell ? cell->myThirdSwitch.lock() : nullptr;
  if (!toggle) return;
  // Set in both directions, since the three rows of this section ask for the same kind of cell and
  // only the clear-history row goes without a switch. The positions are read here, just before
  // display, so a reload is enough to show a changed flag.
  toggle->setHidden(indexPath.row == 2);
  if (indexPath.row == 0) toggle->setOn(conversation->isTop);
  if (indexPath.row == 1) toggle->setOn(quiet_->isOn());
}

void ZUGroupSettingViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  auto navigation = navigationController();
  // The grid and the two switch rows match no branch here. Their input arrives through
  // ZUMemberListViewDelegate and switchValueChangedAtCell.
  if (indexPath.section == 0 && indexPath.row == 1) {
    auto all = tavi::makeUI<ZUGroupAllMembersListViewController>();
    all->groupId = groupId;
    if (navigation) navigation->pushViewController(all, true);
  } else if (indexPath.section == 1) {
    if (indexPath.row == 0) openEditor("群名称", 1, "");
    if (indexPath.row == 1) openEditor("我在本群的昵称", 0, findUserGroupNote());
  } else if (indexPath.section == 2 && indexPath.row == 2) {
    clearHistory();
  }
}

void ZUGroupSettingViewController::openEditor(const std::string& title, long type, const std::string& oldText) {
  auto editor = tavi::makeUI<ZUAlterTextViewController>();
  editor->delegate = sharedAs<ZUGroupSettingViewController>();
  editor->setTitle(title);
  // The type travels with the editor and is read back in controllerFreshText, where 1 means the
  // group's name and 0 the own nickname. It is set before the push, together with the delegate.
  editor->type = type;
  editor->oldNickname = oldText;
  if (auto navigation = navigationController()) navigation->pushViewController(editor, true);
}

void ZUGroupSettingViewController::clearHistory() {
  std::weak_ptr<ZUGroupSettingViewController> weak = sharedAs<ZUGroupSettingViewController>();
  showAlertMessage("是否清空消息", std::string("确定"), std::string("取消"), [weak](int index) {
    auto self = weak.lock();
    // Index 1 is the confirming button; with another index the history stays.
    if (!self || index != 1) return;
    ZephYunManager::shareZYManager().deleteMessagesWithTargetId(self->groupId, kGroupConversation);
    ZUHintTool::tool().showTextHUD("删除成功", kHintSeconds);
  }, sharedAs<ZUGroupSettingViewController>());
}

// ---- Switches

void ZUGroupSettingViewController::switchValueChangedAtCell(ZUCommonTableViewCell& cell) {
  auto label = cell.myThirdTextLabel.lock();
  auto toggle = cell.myThirdSwitch.lock();
  if (!label || !toggle) return;
  const bool on = toggle->isOn();
  // The cell carries no index path, so the row is known by its label, which must equal the title
  // in items. Do-not-disturb is left wholly to quiet_, whose callback redraws the section.
  if (label->text() == "消息免打扰") {
    quiet_->turn(on);
  } else if (label->text() == "聊天置顶") {
    // The flag is kept in the group record, the conversation row and the client's store. The
    // conversation row matters for this page, because willDisplayCell reads the switch position
    // from it.
    if (auto group = membership->groupModel()) group->isTop = on;
    conversation->isTop = on;
    if (!ZCIMClient::sharedZCIMClient().setConversationToTop(conversation->conversationType, conversation->targetId, on)) {
      TAVI_LOG(Warning, zu_group_setting_view_controller::kTag, "the conversation's top flag was not stored");
    }
    membership->saveGroupAtLocal();
  }
}

// ---- The grid, the picker and the editor

void ZUGroupSettingViewController::showInventViewController() {
  // Set before the picker is presented, because viewControllerDidSelectedItem uses it to tell an
  // invitation from a removal.
  pickingForRemoval_ = false;
  presentGroupMemberPicker(*this, sharedAs<ZUGroupSettingViewController>(), membership->membersAsUsers());
}

void ZUGroupSettingViewController::showDeleteViewController() {
  pickingForRemoval_ = true;
  presentGroupMemberPicker(*this, sharedAs<ZUGroupSettingViewController>(), {}, membership->groupMembersExceptMe());
}

void ZUGroupSettingViewController::showUserDetailWithMemberModel(const std::shared_ptr<ZUGroupMemberModel>& member) {
  // A member without an id is passed on as an empty string; a null member is ignored.
  if (member) pushGroupMemberDynamics(*this, member->uId.value_or(""));
}

void ZUGroupSettingViewController::viewControllerDidSelectedItem(ZUBuildNewGroupViewController&,
                                                                 const std::vector<std::shared_ptr<ZUUserModel>>& picked) {
  if (picked.empty()) return;
  if (pickingForRemoval_) return;  // the picker hands removals back as members
  // Adding, removing and quitting keep the same order: the avatar step first, then the request.
  membership->decideAvatarForAdding(picked);
  membership->requestJonGroupWithIds(picked);
}

void ZUGroupSettingViewController::viewControllerDidSelectedMembers(
    ZUBuildNewGroupViewController&, const std::vector<std::shared_ptr<ZUGroupMemberModel>>& chosen) {
  if (chosen.empty()) return;
  membership->decideAvatarForRemoving(chosen);
  membership->requestQuitGroupWithIds(chosen);
}

void ZUGroupSettingViewController::controllerFreshText(ZUAlterTextViewController& editor, const std::string& text) {
  const long type = editor.type;
  // Only the group's name is refused when blank. A blank nickname passes, since an empty note
  // means the profile nickname.
  if (type == 1 && tavi::isBlank(text)) {
    ZUHintTool::tool().showTextHUD(kEmptyName, kHintSeconds);
    return;
  }
  // The name or nickname is the operator's to accept: shown and stored only once it has, and on a
  // refusal the editor stays open with the old value everywhere else.
  std::weak_ptr<ZUGroupSettingViewController> weak = sharedAs<ZUGroupSettingViewController>();
  std::weak_ptr<UIViewController> weakEditor = editor.sharedAs<UIViewController>();
  // Both requests end here. The text and type are captured by value, because the editor and the
  // string reference may be gone when the answer arrives.
  auto answered = [weak, weakEditor, text, type](const std::optional<ZUError>& error) {
    auto self = weak.lock();
    if (!self) return;
    // Refused: the API client has shown the operator's reason already; the editor stays open.
    if (error) return;
    self->updateTextViewWithText(text, type);
    auto navigation = self->navigationController();
    auto open = weakEditor.lock();
    // Pops only while the editor is still the top screen. If the user has already gone back, an
    // unconditional pop would close this page or another one instead.
    if (navigation && open && navigation->topViewController() == open) navigation->popViewControllerAnimated(true);
  };
  if (type == 1) return membership->requestRefreshGroupWithInfo(Json{{"id", groupId}, {"name", text}}, answered);
  ZUHttpsRequestManager::manager().requestUpdateUserSettingWithKey(
      kRemarkKeyPrefix + groupId, text, [answered](const ZUResult&, const std::optional<ZUError>& error) {
        if (error) TAVI_LOG(Warning, zu_group_setting_view_controller::kTag, "error " + error->localizedDescription);
        answered(error);
      });
}

void ZUGroupSettingViewController::updateTextViewWithText(const std::string& text, long type) {
  auto group = membership->groupModel();
  if (type == 1) {
    // The record is changed before saveGroupAtLocal, so the save sees the new value. Without a
    // stored group the name row still changes, because it reads groupName.
    if (group) group->groupName = text;
    membership->saveGroupAtLocal();
    groupName = text;
  } else {
    if (group) group->note = text;
    membership->saveGroupAtLocal();
  }
  reloadSections({0, 1});
}

// ---- Quitting

void ZUGroupSettingViewController::deleteQuitGroup() {
  // A tap while a quit is already under way opens no second alert.
  if (membership->isQuitting()) return;
  std::weak_ptr<ZUGroupSettingViewController> weak = sharedAs<ZUGroupSettingViewController>();
  const auto alert = showAlertMessage(
      "退出群组将清空消息，并接收不到该群消息", std::string("确定"), std::string("取消"),
      [weak](int index) {
        auto self = weak.lock();
        if (!self || index != 1) return;
        self->membership->decideAvatarForQuitting();
        // No list means the user's own departure, while viewControllerDidSelectedMembers passes
        // the members to remove.
        self->membership->requestQuitGroupWithIds(std::nullopt);
      },
      sharedAs<ZUGroupSettingViewController>());
  ZUSignInAlerts::closeAtSignOut(alert);
}
