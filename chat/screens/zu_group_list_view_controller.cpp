/*
 * Lists the person's chat groups, first from the local store and then from the operator's answer,
 * and opens a group's conversation on a tap. viewDidLoad fills groups from the store and sends the
 * request; a good answer goes through replaceStoredGroups, which rewrites the store and returns
 * the new rows. Between answers showStoredGroups refreshes the rows from the store, on each
 * appearance and when a notification names a listed group. The groups vector is what the table
 * callbacks read, so changes to it are followed by a reload.
 */
#include "chat/screens/zu_group_list_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "chat/kit/zc_info_cache.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

namespace zu_group_list_view_controller {
constexpr const char* kTag = "ZUGroupListViewController";
}  // namespace zu_group_list_view_controller
using Json = nlohmann::ordered_json;

}  // namespace

void registerZUGroupListViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUGroupListViewController", [](const std::shared_ptr<UIResponder>& owner) {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    auto table = tavi::makeUI<UITableView>(root->bounds(), UITableViewStyle::Plain);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(table);
    if (auto screen = std::dynamic_pointer_cast<ZUGroupListViewController>(owner)) {
      screen->tableView = table;
      screen->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// Turns the operator's entries into models, swaps them in for everything stored and returns them
// in the same order. An empty array therefore empties the store, so callers must tell an empty
// list from a failed answer first.
std::vector<std::shared_ptr<ZUGroupModel>> ZUGroupListViewController::replaceStoredGroups(const Json& entries) {
  auto& store = ZUCoreDataIMManager::manager();
  std::vector<std::shared_ptr<ZUGroupModel>> made;
  for (const auto& entry : entries) {
    if (!entry.is_object()) {
      TAVI_LOG(Warning, zu_group_list_view_controller::kTag, "a group entry that is not an object is left out");
      continue;
    }
    auto group = std::make_shared<ZUGroupModel>();
    group->groupName = tavi::stringValue(entry, "group_name");
    group->groupId = tavi::stringValue(entry, "group_id");
    group->ownerId = tavi::stringValue(entry, "admin_id");
    const std::string avatar = tavi::stringValue(entry, "group_avatar");
    group->portraitUri = avatar.empty() ? std::string("groupDefaultPortrait") : avatar;
    // The note, the pin, the mute and the trade subscription are not read from the entry, so they
    // are carried over from the stored group. A group pinned in the store stays pinned although
    // its entry is read anew; a group not stored yet keeps the model's defaults. This lookup has
    // to come before deleteAllGroups, or there would be nothing left to copy.
    if (auto stored = store.findGroupByID(*group->groupId)) {
      group->note = stored->note;
      group->isTop = stored->isTop;
      group->doNotDisturb = stored->doNotDisturb;
      group->tradeSubcription = stored->tradeSubcription;
    }
    made.push_back(std::move(group));
  }
  store.deleteAllGroups();
  store.insertGroups(made);
  return made;
}

void ZUGroupListViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle(kTitle);
  setHidesBottomBarWhenPushed(true);
  // Stored groups give the table rows to show before the operator answers, and they remain if the
  // request fails.
  groups = ZUCoreDataIMManager::manager().findAllGroup();
  if (auto table = tableView.lock()) {
    auto self = sharedAs<ZUGroupListViewController>();
    table->setDataSource(self);
    table->setDelegate(self);
    // The friends' row layout is registered under this screen's own identifier, which
    // cellForRowAtIndexPath uses to dequeue it.
    table->registerNib(ZUFriendsTableViewCell::kNib, kCellIdentifier);
  }
  // A rename or new picture answered after the person came back here is stored before the kit
  // hears of it.
  std::weak_ptr<ZUGroupListViewController> weak = sharedAs<ZUGroupListViewController>();
  // The raw this pointer is only the key under which the destructor removes the observer; the
  // block reaches the screen through the weak pointer.
  tavi::NotificationCenter::defaultCenter().addObserver(
      this, kZCKitUserInfoUpdateNotification, nullptr, [weak](const tavi::Notification& notification) {
        auto self = weak.lock();
        if (!self) return;
        const std::string groupId = tavi::stringValue(notification.userInfo(), "groupId");
        for (const auto& group : self->groups) {
          // Returning at the first match matters: showStoredGroups replaces the groups vector this
          // loop walks, so the loop must not go on after it. An empty id is ruled out so that it
          // can't match a group whose own id is empty.
          if (!groupId.empty() && group->groupId == groupId) return self->showStoredGroups();
        }
      });
  requestGroupListServer();
}

ZUGroupListViewController::~ZUGroupListViewController() { tavi::NotificationCenter::defaultCenter().removeObserver(this); }

void ZUGroupListViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Back from a group's conversation or settings: a name or picture changed there, or by another
  // member meanwhile, is in the store.
  showStoredGroups();
}

void ZUGroupListViewController::showStoredGroups() {
  // The rows keep the operator's order and lose a group the store no longer has.
  auto& store = ZUCoreDataIMManager::manager();
  // Builds a new list by looking up each present row in the store. With rows A, B, C and B gone
  // from the store, A and C remain, in that order. A group that is only in the store is not added
  // here; new groups arrive with the operator's answer.
  std::vector<std::shared_ptr<ZUGroupModel>> kept;
  for (const auto& group : groups) {
    if (auto stored = store.findGroupByID(group->groupId.value_or(""))) kept.push_back(std::move(stored));
  }
  groups = std::move(kept);
  // The label exists only once an answer has set the footer, so no count is shown before then;
  // later refreshes keep it in step with the rows.
  if (footerLabel) tableViewFootView(groups.size());
  if (auto table = tableView.lock()) table->reloadData();
}

void ZUGroupListViewController::requestGroupListServer() {
  std::weak_ptr<ZUGroupListViewController> weak = sharedAs<ZUGroupListViewController>();
  ZUHttpsRequestManager::manager().requestGroupListWithInfo(
      Json{{"admin_id", ZUProfileManager::manager().userId().value_or("")}},
      [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // On an error both the store and the rows stay as they were.
        if (!self || error) return;
        // A missing answer and a missing data_list both give null here, and are handled like a
        // value that isn't an array.
        const Json* entries = answer ? tavi::jsonFind(*answer, "data_list") : nullptr;
        if (!entries || !entries->is_array()) {
          TAVI_LOG(Warning, zu_group_list_view_controller::kTag,
                   "group list without a data_list array: the stored groups stay");
          return;
        }
        // Store and rows change together: the vector shown holds the same models that were just
        // inserted.
        self->groups = replaceStoredGroups(*entries);
        self->tableViewFootView(self->groups.size());
        if (auto table = self->tableView.lock()) table->reloadData();
      });
}

void ZUGroupListViewController::tableViewFootView(size_t count) {
  auto table = tableView.lock();
  if (!table) return;
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto footer = std::make_shared<UIView>(CGRectMake(0, 0, width, 40));
  // Placed at 20 in a footer 40 high, the label has a gap of its own height above it. Each call
  // makes a new footer and label and replaces the old ones.
  footerLabel = std::make_shared<UILabel>(CGRectMake(0, 20, width, 20));
  footerLabel->setFont(UIFont::fontWithName("PingFangSC-Regular", 15));
  footerLabel->setTextColor(UIColor(206.0 / 255, 204.0 / 255, 206.0 / 255, 1));
  footerLabel->setTextAlignment(NSTextAlignment::Center);
  // The format %li takes a long, hence the cast from size_t; 3 groups read "3个群聊".
  footerLabel->setText(tavi::format("%li个群聊", static_cast<long>(count)));
  footer->addSubview(footerLabel);
  table->setTableFooterView(footer);
}

UITableViewCellPtr ZUGroupListViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUFriendsTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  if (!cell) return tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
  // The friends' row: the picture in its round frame whatever size the operator's picture is, the
  // name kept to the row.
  cell->displayCellWithGroupInfo(*groups.at(static_cast<size_t>(indexPath.row)));
  return cell;
}

void ZUGroupListViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  // Comes before the range check, so the highlight goes away even when the row opens nothing.
  table.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= groups.size()) return;
  const ZUGroupModel& group = *groups[static_cast<size_t>(indexPath.row)];
  auto chat = ZUConversationViewController::groupConversationScreen(group.groupId.value_or(""), group.groupName.value_or(""));
  // Without a navigation controller the tap opens nothing.
  if (auto navigation = navigationController()) navigation->pushViewController(chat, true);
}
