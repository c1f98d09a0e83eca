/*
 * Keeps the user's friends as table sections and serves them to the tables registered through
 * showInTable. Friends come from the local store, or from the server, whose usable answer replaces
 * the store's users and is read back from it. Either way setFriends rebuilds sectionArray_ and
 * indexTitles_, and reloadTableLater then refreshes the tables on the main queue. The table
 * callbacks read that shared state, while row taps and note actions go to the delegate registered
 * with the table concerned.
 */
#include "chat/app/zu_friends_data_source.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/uiview_badge.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "app/zu_collation_manager.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_message.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace {

constexpr const char* kOfficialTitle = "官方好友";

std::shared_ptr<ZUUserModel> fixedRow(const char* name, const char* picture) {
  return std::make_shared<ZUUserModel>(std::nullopt, std::string(name), std::string(picture));
}

// The order matters: willDisplayCell puts the new-match badge on row 0 of section 0.
std::vector<std::shared_ptr<ZUUserModel>> fixedSection() {
  return {fixedRow("新的Match", "defaultFriend"), fixedRow("群聊", "groupChat")};
}

namespace zu_friends_data_source {
// Set once the shared source is made (tests reset it only then).
std::atomic<bool> made{false};
}  // namespace zu_friends_data_source

}  // namespace

const std::shared_ptr<ZUFriendsDataSource>& ZUFriendsDataSource::sharedInstance() {
  static const std::shared_ptr<ZUFriendsDataSource> instance = [] {
    auto made = std::make_shared<ZUFriendsDataSource>();
    // Builds the fixed section at once, so a table shown before any friends are loaded already has
    // its first two rows.
    made->setFriends({});
    zu_friends_data_source::made = true;
    return made;
  }();
  static std::once_flag started;
  // After the instance exists, so the reloads' completions find it.
  std::call_once(started, [] {
    instance->reloadFromServer();
    instance->reloadFriendData();
  });
  return instance;
}

std::string ZUFriendsDataSource::officialMobile() {
  const tavi::PlistValue* value = tavi::Bundle::main().objectForInfoDictionaryKey("OfficialFriendMobile");
  return value && value->isString() ? value->asString() : "";
}

// Returns early when no source was made, because sharedInstance() would make one and start both
// reloads just to clear it. Resetting asking_ lets the next reload ask again even with the same
// token.
void ZUFriendsDataSource::resetForTesting() {
  if (!zu_friends_data_source::made) return;
  auto& source = *sharedInstance();
  source.tables_.clear();
  source.hasNewMatch_ = false;
  source.asking_.reset();
  ++source.serverReloads_;  // an answer still out is no longer this source's
  source.setFriends({});
}

void ZUFriendsDataSource::showInTable(const std::shared_ptr<UITableView>& table,
                                      const std::shared_ptr<ZUFriendDataSourceDelegate>& delegate) {
  if (!table) return;
  // Showing the same table again replaces its entry, so a table has one delegate at a time.
  // Entries of tables that are gone are dropped in the same pass.
  std::erase_if(tables_, [&](const ShownTable& shown) {
    auto other = shown.table.lock();
    return !other || other == table;
  });
  // Entered before the table gets its data source and delegate, so a callback from the table can
  // already find its entry through delegateOf.
  tables_.push_back({table, delegate});
  auto self = shared_from_this();
  table->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
  table->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
}

std::shared_ptr<ZUFriendDataSourceDelegate> ZUFriendsDataSource::delegateOf(const UITableView& table) {
  for (const auto& shown : tables_) {
    if (shown.table.lock().get() == &table) return shown.delegate.lock();
  }
  return nullptr;
}

void ZUFriendsDataSource::reloadFriendData() {
  setFriends(ZUCoreDataIMManager::manager().findAllFriends());
  const std::string userId = ZUProfileManager::manager().userId().value_or("");
  // The flag is stored under the user's id, so one account's new match does not show for another
  // on the same device.
  hasNewMatch_ = tavi::UserDefaults::standard().boolForKey(userId + "_NewMatch");
  reloadTableLater();
}

void ZUFriendsDataSource::reloadFriendAllData() {
  // The stored friends are shown first; the server's answer replaces them later, if it brings
  // usable ones.
  reloadFriendData();
  reloadFromServer();
}

void ZUFriendsDataSource::reloadFromServer() {
  // `this` is the process's one data source, never destroyed. The tab that makes the source at its
  // first showing after a sign-in also reloads everything for the sign-in: the one ask serves both.
  // An ask for another sign-in supersedes it, and an earlier answer landing after the later one
  // would replace the stored users again with an older list.
  const std::string token = ZUProfileManager::manager().accessToken().value_or("");
  // asking_ holds the token of the ask still out and is empty otherwise, so even a missing token
  // gets its ask when none is pending.
  if (asking_ == token) return;
  asking_ = token;
  const uint64_t asked = ++serverReloads_;
  const std::string user = ZUProfileManager::manager().userId().value_or("");
  ZUHttpsRequestManager::manager().requestFirendListWithInfo(
      nlohmann::ordered_json{{"firendship_status", "1"}},
      [this, asked, user](const ZUResult& result, const std::optional<ZUError>&) {
        // Suppose one sign-in asks as number 1 and the next as number 2. Answer 1 no longer
        // matches the counter and is dropped here, before asking_ is reset, so the second ask
        // still counts as pending.
        if (asked != serverReloads_) return;
        asking_.reset();
        // The user who asked has signed out since: the store is another user's now (or nobody's),
        // and these are not their friends.
        if (ZUProfileManager::manager().userId().value_or("") != user) return;
        if (!result || !result->is_object()) return;
        const auto list = result->find("data_list");
        // An empty answer is taken for a passing fault of the server: the stored friends stay.
        if (list == result->end() || !list->is_array() || list->empty()) return;
        std::vector<std::shared_ptr<ZUUserModel>> models;
        for (const auto& record : *list) {
          auto model = ZUUserModel::initWithUserInfo(record);
          // A record without an id could not be told apart from others or matched to a
          // conversation. If no record has one, the check below leaves the store as it was.
          if (!model->userId || model->userId->empty()) continue;
          models.push_back(std::move(model));
        }
        if (models.empty()) return;
        // Has to run before deleteAllUsers(), because it picks the people to keep out of the users
        // still stored.
        auto kept = conversationPartnersBesides(models);
        models.insert(models.end(), kept.begin(), kept.end());
        auto& store = ZUCoreDataIMManager::manager();
        store.deleteAllUsers();
        store.insertUsers(models);
        // Read back from the store and not taken from `models`, which by now also holds the
        // conversation partners who are not in the friend list.
        setFriends(store.findAllFriends());
        reloadTableLater();
        tavi::NotificationCenter::defaultCenter().post(kFriendsStoredNotification);
      });
}

// Finds stored users who are missing from the new friend list but still have a private
// conversation, so their stored details outlast the replacement. With 7, 8 and 9 stored, 7 listed
// and a conversation with 8, only 8 is kept, marked as conversation-only; 9 goes.
std::vector<std::shared_ptr<ZUUserModel>> ZUFriendsDataSource::conversationPartnersBesides(
    const std::vector<std::shared_ptr<ZUUserModel>>& friends) {
  std::set<std::string> listed;
  for (const auto& model : friends) listed.insert(model->userId.value_or(""));
  std::set<std::string> partners;
  for (const auto& conversation :
       ZCIMClient::sharedZCIMClient().getConversationList(std::vector<uint64_t>{ConversationType_PRIVATE})) {
    if (conversation) partners.insert(conversation->targetId);
  }
  std::vector<std::shared_ptr<ZUUserModel>> kept;
  for (auto& user : ZUCoreDataIMManager::manager().findAllUsers()) {
    const std::string id = user->userId.value_or("");
    if (listed.count(id) || !partners.count(id)) continue;
    user->relationStatus = ZUUserModel::kRelationConversationOnly;
    kept.push_back(std::move(user));
  }
  return kept;
}

std::vector<std::shared_ptr<ZUUserModel>> ZUFriendsDataSource::friendData() const {
  auto all = friends_;
  const std::string official = officialMobile();
  if (!official.empty()) {
    // setFriends keeps the official friend out of friends_, so it is looked up by number and added
    // at the end. `all` is a copy of the list, but its models are shared with the sections.
    if (auto stored = ZUCoreDataIMManager::manager().findUserByMobile(official)) all.push_back(std::move(stored));
  }
  return all;
}

void ZUFriendsDataSource::setFriends(std::vector<std::shared_ptr<ZUUserModel>> friends) {
  const std::string official = officialMobile();
  std::shared_ptr<ZUUserModel> officialFriend;
  std::vector<std::shared_ptr<ZUUserModel>> rest;
  for (auto& model : friends) {
    if (!model) continue;
    // The official friend gets a section of its own and is left out of the letter sections, so it
    // is not listed twice. With no number configured, everyone goes to the letters.
    if (!official.empty() && model->mobile_no == official) {
      officialFriend = model;
    } else {
      rest.push_back(model);
    }
  }
  hasOfficalFriend_ = officialFriend != nullptr;
  friends_ = std::move(rest);

  auto& collation = ZUCollationManager::sharedCollationManager();
  // The collation manager is shared, so data and sort key are set anew before its results are
  // read. Titles and sections must come from the same run: title n names letter section n.
  collation.setUnCollatedDatas(std::vector<ZUCollationManager::Item>(friends_.begin(), friends_.end()));
  collation.setCollationStringSelector("note");
  indexTitles_ = collation.finalSectionTitles();
  // The layout the callbacks count on: the fixed rows at 0, the official friend at 1 if there is
  // one, then the letters. Letters thus start at 2 with an official friend and at 1 without.
  sectionArray_ = {fixedSection()};
  if (officialFriend) sectionArray_.push_back({officialFriend});
  for (const auto& section : collation.finalSections()) sectionArray_.push_back(ZUCollationManager::typed<ZUUserModel>(section));
}

void ZUFriendsDataSource::reloadTableLater() {
  std::erase_if(tables_, [](const ShownTable& shown) { return shown.table.expired(); });
  // The block gets its own list of weak references, so it neither reads tables_ later nor keeps a
  // closed page's table alive.
  std::vector<std::weak_ptr<UITableView>> tables;
  for (const auto& shown : tables_) tables.push_back(shown.table);
  tavi::dispatchMain([tables = std::move(tables)] {
    for (const auto& weak : tables) {
      if (auto table = weak.lock()) table->reloadData();
    }
  });
}

// Gives null for a path outside the current sections, which can happen when a table still uses
// paths from before a rebuild. Callers have to check for it.
std::shared_ptr<ZUUserModel> ZUFriendsDataSource::modelAt(const NSIndexPath& indexPath) const {
  if (indexPath.section < 0 || indexPath.section >= static_cast<long>(sectionArray_.size())) return nullptr;
  const auto& section = sectionArray_[static_cast<size_t>(indexPath.section)];
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(section.size())) return nullptr;
  return section[static_cast<size_t>(indexPath.row)];
}

long ZUFriendsDataSource::numberOfSectionsInTableView(UITableView&) { return static_cast<long>(sectionArray_.size()); }

long ZUFriendsDataSource::numberOfRowsInSection(UITableView&, long section) {
  if (section < 0 || section >= static_cast<long>(sectionArray_.size())) return 0;
  return static_cast<long>(sectionArray_[static_cast<size_t>(section)].size());
}

UITableViewCellPtr ZUFriendsDataSource::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier("cell", indexPath);
  // The cell is returned unfilled; willDisplayCell fills it in. The plain fallback cell is not a
  // friend cell and stays blank there.
  return cell ? cell : std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
}

std::optional<std::string> ZUFriendsDataSource::titleForHeaderInSection(UITableView&, long section) {
  if (section == 0) return std::string();
  if (section == 1 && hasOfficalFriend_) return std::string(kOfficialTitle);
  // With an official friend and the titles A and C, section 2 gives 0 and so A, and section 3
  // gives C. Anything past the last letter has an empty title.
  const long letter = section - firstLetterSection();
  if (letter < 0 || letter >= static_cast<long>(indexTitles_.size())) return std::string();
  return indexTitles_[static_cast<size_t>(letter)];
}

bool ZUFriendsDataSource::canEditRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  // Keeps the note action off the fixed rows and the official friend, since
  // editActionsForRowAtIndexPath asks here first.
  return indexPath.section >= firstLetterSection();
}

std::vector<std::string> ZUFriendsDataSource::sectionIndexTitlesForTableView(UITableView&) { return indexTitles_; }

long ZUFriendsDataSource::sectionForSectionIndexTitle(UITableView&, const std::string&, long index) {
  // The index strip lists letters only, so its first entry has to skip the sections that stand
  // before them.
  return index + firstLetterSection();
}

std::optional<CGFloat> ZUFriendsDataSource::heightForHeaderInSection(UITableView&, long section) {
  if (section == 0) return 1;
  // These heights must stay equal to those passed to friendsSectionHeader below, or the header
  // view will not fit its space.
  return section == 1 ? 30 : 20;
}

std::shared_ptr<UIView> ZUFriendsDataSource::viewForHeaderInSection(UITableView& table, long section) {
  if (section == 0) return nullptr;
  return friendsSectionHeader(table.bounds().size.width, section == 1 ? 30 : 20, section == 1 ? 10 : 0,
                              titleForHeaderInSection(table, section).value_or(""));
}

void ZUFriendsDataSource::willDisplayCell(UITableView&, const UITableViewCellPtr& cell, const NSIndexPath& indexPath) {
  auto friendCell = std::dynamic_pointer_cast<ZUFriendsTableViewCell>(cell);
  auto model = modelAt(indexPath);
  if (!friendCell || !model) return;
  if (indexPath.section == 0 && indexPath.row == 0 && hasNewMatch_) {
    UIViewBadge::showBadge(std::shared_ptr<UIView>(friendCell->portraintImageView), CGSizeMake(10, 10), UIColor::redColor());
    friendCell->isHasNewMatch = true;
  } else {
    // Cells are reused, so a badge shown earlier on the first row has to be taken off, or it would
    // turn up beside some friend.
    UIViewBadge::hideBadge(std::shared_ptr<UIView>(friendCell->portraintImageView));
    friendCell->isHasNewMatch = false;
  }
  friendCell->displayCellWithInfo(*model);
}

std::vector<std::shared_ptr<UITableViewRowAction>> ZUFriendsDataSource::editActionsForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  if (!canEditRowAtIndexPath(table, indexPath)) return {};
  // The action may outlive the page, so it holds the delegate weakly. It keeps the model itself
  // and ignores the path it is handed, so the note goes to the person whose row was swiped even if
  // the list is rebuilt meanwhile.
  std::weak_ptr<ZUFriendDataSourceDelegate> weak = delegateOf(table);
  auto model = modelAt(indexPath);
  auto action = UITableViewRowAction::rowActionWithStyle(UITableViewRowAction::Style::Normal, "备注",
                                                         [weak, model](UITableViewRowAction&, const NSIndexPath&) {
                                                           auto delegate = weak.lock();
                                                           if (delegate && model) delegate->didSelectNoteWithModel(model);
                                                         });
  action->setBackgroundColor(UIColor::grayColor());
  return {action};
}

void ZUFriendsDataSource::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto delegate = delegateOf(table);
  auto model = modelAt(indexPath);
  // A tap is passed on only with both a living delegate and a row that still exists. The fixed
  // rows arrive here too, so the delegate has to tell them apart by the path.
  if (delegate && model) delegate->didSelectedAtIndexPath(indexPath, model);
}
