/*
 * Shows a list of people to tick and hands the ticked ones to a delegate. Without `groupMembers`
 * it lists the stored friends in titled sections with a search; with it, the given members in one
 * plain section. The opener must set the mode flags and lists before the view loads, because
 * viewDidLoad reads them to set the limit and fill the table. Row taps and search results both
 * tick through tickModel, which keeps the limits, and actionConfirm checks the counts, hands over
 * once and goes back.
 */
#include "chat/screens/zu_build_new_group_view_controller.h"

#include <algorithm>

#include "app/uiviewcontroller_navbar.h"
#include "app/zu_collation_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "chat/app/zu_friends_data_source.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

UIColor grey(double level) { return UIColor(level / 255, level / 255, level / 255, 1); }

constexpr float kHintDelay = 1.5f;

}  // namespace

// ---- The row

void ZUBuildGroupTableViewCell::registerNib() {
  // Both the table setup and the search results' cell provider call this, so a repeated call must
  // do nothing.
  if (tavi::InterfaceBuilder::hasNib(kNibName)) return;
  tavi::InterfaceBuilder::registerNib(kNibName, [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto cell = tavi::makeUI<ZUBuildGroupTableViewCell>(UITableViewCellStyle::Default, kReuseIdentifier);
    cell->setFrame(CGRectMake(0, 0, w, kHeight));
    auto tick = tavi::makeUI<UIButton>(CGRectMake(13, 15, 22, 22));
    tick->layer().setCornerRadius(6.0);
    tick->layer().setBorderWidth(1);
    tick->layer().setBorderColor(grey(200));
    tick->setBackgroundColor(UIColor::whiteColor());
    tick->setBackgroundImage(UIImage::imageNamed("icon_check"), UIControlStateSelected);
    // The row takes the tap; the button only shows the tick.
    tick->setUserInteractionEnabled(false);
    auto avatar = tavi::makeUI<UIImageView>(CGRectMake(46, 8, 36, 36));
    avatar->layer().setCornerRadius(18);
    avatar->layer().setMasksToBounds(true);
    // The name starts at 94 and leaves 30 points free on the right, so on a screen 375 wide it is
    // 251 wide.
    auto name = tavi::makeUI<UILabel>(CGRectMake(94, 15, w - 94 - 30, 22));
    name->setFont(UIFont::fontWithName("PingFangSC-Regular", 15));
    name->setTextColor(grey(51));
    // The cell's outlets set below are weak, so the content view must own these three views or
    // they would be gone once this builder returns.
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{tick, avatar, name}) cell->contentView()->addSubview(view);
    cell->selectButton = tick;
    cell->portraint = avatar;
    cell->nameLabel = name;
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
}

// A note that is set takes the place of the friend's own name.
void ZUBuildGroupTableViewCell::displayCellWithModel(const ZUUserModel& model) {
  showChatAvatar(portraint.lock(), model.portraitUri);
  if (auto label = nameLabel.lock()) label->setText(model.note ? *model.note : model.name());
}

// A member without a name gets an empty label, so that a reused cell does not keep the name of the
// row it showed before.
void ZUBuildGroupTableViewCell::displayCellWithMemberModel(const ZUGroupMemberModel& model) {
  showChatAvatar(portraint.lock(), model.uPortraitUrl);
  if (auto label = nameLabel.lock()) label->setText(model.uName.value_or(""));
}

// ---- The interface file

void registerZUBuildNewGroupViewControllerNib() {
  // loadView calls this each time, so a class already registered is left alone.
  if (tavi::InterfaceBuilder::hasNib(kZUBuildNewGroupClass)) return;
  tavi::InterfaceBuilder::registerNib(kZUBuildNewGroupClass, [](const std::shared_ptr<UIResponder>& owner) {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(grey(244));
    auto table = tavi::makeUI<UITableView>(root->bounds());
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(table);
    // The outlet is weak and the root view owns the table. With an owner of another class the
    // views are still built, but nothing is connected to them.
    if (auto picker = std::dynamic_pointer_cast<ZUBuildNewGroupViewController>(owner)) {
      picker->tableview = table;
      picker->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

void ZUBuildNewGroupViewController::loadView() {
  // Openers in other libraries may register the class without the chat screens' interface files.
  registerZUBuildNewGroupViewControllerNib();
  ZUBaseViewController::loadView();
}

// ---- Set by the opener

void ZUBuildNewGroupViewController::setModelsExit(std::vector<std::shared_ptr<ZUUserModel>> models) {
  // Friends and group members share this one list of plain objects, and each setter replaces what
  // the other has put there. existInMembers tells the two types apart again by casting.
  modelsExit.assign(models.begin(), models.end());
}

void ZUBuildNewGroupViewController::setMembersExit(std::vector<std::shared_ptr<ZUGroupMemberModel>> members) {
  modelsExit.assign(members.begin(), members.end());
}

// ---- Loading

void ZUBuildNewGroupViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle(kTitle);
  // Following has its own limit and other modes take the default. Building a group then overrides
  // either with the largest int, which in practice means no limit.
  maxSelectCount = isTrack ? static_cast<int>(kTrackMax) : kDefaultMax;
  if (isBuildGroup) maxSelectCount = 2147483647;
  // The friends must be read before tableViewConfig: that builds the search controller, whose
  // results controller takes a copy of `contacts` when it is made.
  localFriendData();
  controllerStyleConfig();
  tableViewConfig();
  // processDataSource dereferences `contacts`, which is unset when members are listed. That mode
  // needs no sections, as the table methods read `groupMembers` directly.
  if (!groupMembers) processDataSource();
  if (!groupMembers && contacts && contacts->empty()) awaitFriendsFromServer();
}

// The store holds the friends once the friends tab has fetched them; a picker opened before that
// (right after a sign-in, from 问问好友 say) asks for them and lists them when they are stored.
void ZUBuildNewGroupViewController::awaitFriendsFromServer() {
  // The observer holds the picker weakly, so waiting for friends does not keep a closed screen
  // alive.
  std::weak_ptr<ZUBuildNewGroupViewController> weak = sharedAs<ZUBuildNewGroupViewController>();
  auto& center = tavi::NotificationCenter::defaultCenter();
  // Drops an earlier observer first, so at most one is registered and the destructor has only one
  // to remove.
  if (friendsStored_) center.removeObserver(*friendsStored_);
  friendsStored_ = center.addObserverForName(ZUFriendsDataSource::kFriendsStoredNotification, nullptr,
                                             [weak](const tavi::Notification&) {
                                               // The table may be touched only on the main thread,
                                               // so the work is sent there wherever the
                                               // notification is posted.
                                               tavi::dispatchMain([weak] {
                                                 auto picker = weak.lock();
                                                 // The list is filled only while it is still empty,
                                                 // so later notifications do not reload it under the
                                                 // user's ticks. If the store is still empty after
                                                 // this one, the observer stays and the next
                                                 // notification tries again.
                                                 if (!picker || !picker->contacts || !picker->contacts->empty()) return;
                                                 picker->localFriendData();
                                                 picker->processDataSource();
                                               });
                                             });
  // The request comes after the observer is in place, so even an immediate answer is not missed.
  ZUFriendsDataSource::sharedInstance()->reloadFriendAllData();
}

// The notification centre would otherwise keep the observer's block after the picker is gone.
ZUBuildNewGroupViewController::~ZUBuildNewGroupViewController() {
  if (friendsStored_) tavi::NotificationCenter::defaultCenter().removeObserver(*friendsStored_);
}

// Unset and empty mean different things here: unset `contacts` marks the members mode, where there
// is nothing to search or wait for, while an empty list means that no friends are stored yet.
void ZUBuildNewGroupViewController::localFriendData() {
  if (groupMembers) {
    contacts.reset();
    return;
  }
  contacts = ZUCoreDataIMManager::manager().findAllFriends();
}

void ZUBuildNewGroupViewController::controllerStyleConfig() {
  UIViewControllerNavBar::addRightBarButtonItem(*this, nullptr, std::string(kConfirmTitle),
                                                UIFont::fontWithName("PingFangSC-Regular", 16), grey(117),
                                                tavi::bindAction(sharedAs<ZUBuildNewGroupViewController>(),
                                                                 &ZUBuildNewGroupViewController::actionConfirm));
}

void ZUBuildNewGroupViewController::tableViewConfig() {
  auto table = tableview.lock();
  if (!table) return;
  // The cell's nib must exist under its name before the table is told to build its rows from it.
  ZUBuildGroupTableViewCell::registerNib();
  table->registerNib(ZUBuildGroupTableViewCell::kNibName, ZUBuildGroupTableViewCell::kReuseIdentifier);
  auto bar = searchController()->searchBar();
  auto header = std::make_shared<UIView>(bar->frame());
  header->addSubview(bar);
  table->setTableHeaderView(header);
  // An empty footer keeps the table from drawing separator lines for blank rows below the last
  // one.
  table->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  table->setSectionIndexColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
  table->setSectionIndexBackgroundColor(UIColor::clearColor());
  auto self = sharedAs<ZUBuildNewGroupViewController>();
  // The data source is connected last, when the cell class and the header are ready.
  table->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
  table->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
}

void ZUBuildNewGroupViewController::processDataSource() {
  auto& collation = ZUCollationManager::sharedCollationManager();
  // The collation manager is shared, so the items and the key are set afresh here before any
  // result is read. `contacts` must be set.
  collation.setUnCollatedDatas(std::vector<ZUCollationManager::Item>(contacts->begin(), contacts->end()));
  collation.setCollationStringSelector("note");
  displayedContacts.clear();
  for (const auto& section : collation.finalSections()) displayedContacts.push_back(ZUCollationManager::typed<ZUUserModel>(section));
  // Titles and sections come from the same pass and are matched by position: the title at index 2
  // heads displayedContacts[2]. Replace both together.
  displayedIndexs = collation.finalSectionTitles();
  if (auto table = tableview.lock()) table->reloadData();
}

// Made on first use and then kept. The first call also makes the results controller, so `contacts`
// should already be loaded.
std::shared_ptr<UISearchController> ZUBuildNewGroupViewController::searchController() {
  if (searchController_) return searchController_;
  auto self = sharedAs<ZUBuildNewGroupViewController>();
  searchController_ = tavi::makeUI<UISearchController>(resultController());
  searchController_->setSearchResultsUpdater(std::static_pointer_cast<UISearchResultsUpdating>(self));
  searchController_->setDelegate(std::static_pointer_cast<UISearchControllerDelegate>(self));
  searchController_->setHidesNavigationBarDuringPresentation(true);
  searchController_->searchBar()->setFrame(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, 44));
  searchController_->searchBar()->setBackgroundColor(grey(244));
  return searchController_;
}

std::shared_ptr<ZUChatFriendResultsController> ZUBuildNewGroupViewController::resultController() {
  if (resultController_) return resultController_;
  resultController_ = tavi::makeUI<ZUChatFriendResultsController>();
  // The provider captures nothing, so the results controller does not hold the picker through it.
  resultController_->cellProvider = [](UITableView& table, const ZUUserModel& user) -> UITableViewCellPtr {
    ZUBuildGroupTableViewCell::registerNib();
    auto cell = std::dynamic_pointer_cast<ZUBuildGroupTableViewCell>(
        table.dequeueReusableCellWithIdentifier(ZUBuildGroupTableViewCell::kReuseIdentifier));
    // The results table may have no cell to reuse, as the nib is not registered with it here; the
    // cell is then built straight from the nib.
    if (!cell) cell = tavi::InterfaceBuilder::loadObject<ZUBuildGroupTableViewCell>(ZUBuildGroupTableViewCell::kNibName);
    if (cell) cell->displayCellWithModel(user);
    return cell;
  };
  // This is a copy of the friends as they stand now, empty if `contacts` is unset. Later lists
  // reach the results through setResultDatasource after a search.
  resultController_->results = contacts.value_or(std::vector<std::shared_ptr<ZUUserModel>>{});
  resultController_->delegate = std::static_pointer_cast<ZUChatFriendResultsDelegate>(sharedAs<ZUBuildNewGroupViewController>());
  return resultController_;
}

// ---- The table

long ZUBuildNewGroupViewController::numberOfSectionsInTableView(UITableView&) {
  return groupMembers ? 1 : static_cast<long>(displayedContacts.size());
}

// A section outside the list has no rows, which keeps the index into `displayedContacts` within
// bounds.
long ZUBuildNewGroupViewController::numberOfRowsInSection(UITableView&, long section) {
  if (groupMembers) return static_cast<long>(groupMembers->size());
  if (section < 0 || section >= static_cast<long>(displayedContacts.size())) return 0;
  return static_cast<long>(displayedContacts[static_cast<size_t>(section)].size());
}

UITableViewCellPtr ZUBuildNewGroupViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUBuildGroupTableViewCell>(
      table.dequeueReusableCellWithIdentifier(ZUBuildGroupTableViewCell::kReuseIdentifier, indexPath));
  // A table must always get a cell, so a missing or foreign one is replaced by a blank.
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "empty");
  auto model = modelAtIndexPath(indexPath);
  // The model is of one type or the other, so at most one of these casts fills the row. The tick
  // is not set here but in willDisplayCell.
  if (auto user = std::dynamic_pointer_cast<ZUUserModel>(model)) cell->displayCellWithModel(*user);
  if (auto member = std::dynamic_pointer_cast<ZUGroupMemberModel>(model)) cell->displayCellWithMemberModel(*member);
  return cell;
}

// The members mode has one section without a title; there, and for an index out of range, no
// header text is given.
std::optional<std::string> ZUBuildNewGroupViewController::titleForHeaderInSection(UITableView&, long section) {
  if (groupMembers || section < 0 || section >= static_cast<long>(displayedIndexs.size())) return std::nullopt;
  return displayedIndexs[static_cast<size_t>(section)];
}

std::vector<std::string> ZUBuildNewGroupViewController::sectionIndexTitlesForTableView(UITableView&) {
  if (groupMembers) return {};
  return displayedIndexs;
}

// The one place that turns a table position into a person. It returns null for any position
// outside the lists, and its callers then do nothing further with the row. In the members mode the
// section number is ignored.
std::shared_ptr<tavi::Object> ZUBuildNewGroupViewController::modelAtIndexPath(const NSIndexPath& indexPath) const {
  if (indexPath.row < 0) return nullptr;
  const auto row = static_cast<size_t>(indexPath.row);
  if (groupMembers) return row < groupMembers->size() ? (*groupMembers)[row] : nullptr;
  if (indexPath.section < 0 || indexPath.section >= static_cast<long>(displayedContacts.size())) return nullptr;
  const auto& section = displayedContacts[static_cast<size_t>(indexPath.section)];
  return row < section.size() ? section[row] : nullptr;
}

// Cells are reused, so the tick, the enabled state and the background are each set both ways.
// Setting only the special case would leave an earlier person's look on the next row.
void ZUBuildNewGroupViewController::willDisplayCell(UITableView&, const UITableViewCellPtr& cell, const NSIndexPath& indexPath) {
  auto row = std::dynamic_pointer_cast<ZUBuildGroupTableViewCell>(cell);
  auto model = modelAtIndexPath(indexPath);
  auto button = row ? row->selectButton.lock() : nullptr;
  if (!button || !model) return;
  button->setSelected(isSelected(*model));
  const bool exists = !modelsExit.empty() && existInMembers(*model);
  button->setEnabled(!exists);
  button->setBackgroundColor(exists ? grey(229) : UIColor::whiteColor());
}

// Compares by id, because an existing person may be another object or even another type: a friend
// with userId "7" matches a group member whose uId is "7". A friend without an id never matches,
// and neither does a member passed in as `model`.
bool ZUBuildNewGroupViewController::existInMembers(const tavi::Object& model) const {
  const auto* user = dynamic_cast<const ZUUserModel*>(&model);
  if (!user || !user->userId) return false;
  return std::any_of(modelsExit.begin(), modelsExit.end(), [&](const std::shared_ptr<tavi::Object>& existing) {
    if (auto other = std::dynamic_pointer_cast<ZUUserModel>(existing)) return other->userId == user->userId;
    if (auto member = std::dynamic_pointer_cast<ZUGroupMemberModel>(existing)) return member->uId == user->userId;
    return false;
  });
}

// Compares addresses, not ids: the same person held in another object counts as not ticked. It
// works across the table and the search because both show the objects held in `contacts`.
bool ZUBuildNewGroupViewController::isSelected(const tavi::Object& model) const {
  auto same = [&](const auto& item) { return item.get() == &model; };
  return std::any_of(selectedItems.begin(), selectedItems.end(), same) ||
         std::any_of(selectedMembers.begin(), selectedMembers.end(), same);
}

// ---- Ticking

void ZUBuildNewGroupViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto model = modelAtIndexPath(indexPath);
  if (!model) return;
  // Someone already in the group or list can be neither ticked nor unticked. Disabling the button
  // would not stop this tap, because the row receives it.
  if (!modelsExit.empty() && existInMembers(*model)) return;
  if (isSelected(*model)) {
    untickModel(*model);
  } else {
    (void)tickModel(model);  // a refusal has shown why
  }
  auto row = std::dynamic_pointer_cast<ZUBuildGroupTableViewCell>(table.cellForRowAtIndexPath(indexPath));
  // The state is read back rather than flipped, so a refused tick leaves the button as it was. A
  // row without a visible cell has no button to update; willDisplayCell sets it later.
  if (auto button = row ? row->selectButton.lock() : nullptr) button->setSelected(isSelected(*model));
}

// Adds the model only if the limits allow it, and otherwise shows a hint and returns false. It
// does not look for duplicates, so callers check isSelected first.
bool ZUBuildNewGroupViewController::tickModel(const std::shared_ptr<tavi::Object>& model) {
  const long count = static_cast<long>(selectedCount());
  // The test runs before the model is added, so with a limit of 5 the fifth tick passes and the
  // sixth is refused. Choosing among members is not bound by it.
  if (count >= maxSelectCount && !groupMembers) {
    ZUHintTool::tool().showTextHUD(tavi::format(kOverLimit, maxSelectCount), kHintDelay);
    return false;
  }
  // People chosen earlier count too: with a limit of 10 and 8 from before, two ticks pass and the
  // third is refused, since 8 + 2 has reached 10.
  if (countOfPre > 0 && countOfPre + count >= maxSelectCount) {
    ZUHintTool::tool().showTextHUD(kTrackLimit, kHintDelay);
    return false;
  }
  // Each type goes to its own list, since the delegate receives friends and members through
  // different calls.
  if (auto user = std::dynamic_pointer_cast<ZUUserModel>(model)) selectedItems.push_back(std::move(user));
  if (auto member = std::dynamic_pointer_cast<ZUGroupMemberModel>(model)) selectedMembers.push_back(std::move(member));
  return true;
}

// Removes by address and keeps the order of the rest. The caller must hold its own reference to
// the model, because erasing may drop the last one while `model` is still in use.
void ZUBuildNewGroupViewController::untickModel(const tavi::Object& model) {
  auto same = [&](const auto& item) { return item.get() == &model; };
  selectedItems.erase(std::remove_if(selectedItems.begin(), selectedItems.end(), same), selectedItems.end());
  selectedMembers.erase(std::remove_if(selectedMembers.begin(), selectedMembers.end(), same), selectedMembers.end());
}

// ---- Searching

void ZUBuildNewGroupViewController::updateSearchResultsForSearchController(UISearchController& controller) {
  const std::string text = controller.searchBar()->text();
  if (!contacts) {
    searchedContacts.reset();
    return;  // member removal: nothing to search, and the list keeps what it shows
  }
  std::vector<std::shared_ptr<ZUUserModel>> found;
  for (const auto& user : *contacts) {
    // Case is ignored, and an empty search text finds nobody rather than everybody.
    if (!text.empty() && tavi::contains(user->name(), text, tavi::kCaseInsensitive)) found.push_back(user);
  }
  searchedContacts = found;
  std::weak_ptr<ZUBuildNewGroupViewController> weak = sharedAs<ZUBuildNewGroupViewController>();
  // The results are handed over in a later turn of the main queue and read from `searchedContacts`
  // then, so after several quick changes the newest list is shown. The weak pointer lets the
  // screen close in between.
  tavi::dispatchMain([weak] {
    auto picker = weak.lock();
    if (!picker || !picker->searchedContacts) return;
    picker->resultController()->setResultDatasource(*picker->searchedContacts);
  });
}

void ZUBuildNewGroupViewController::selectedResultInfo(const std::shared_ptr<ZUUserModel>& user) {
  // The search closes whatever the outcome. A friend already ticked stays ticked, unlike on the
  // main list, where a second tap unticks.
  searchController()->setActive(false);
  if (!user || isSelected(*user)) return;
  // The same rules as a tap on the row: a friend already in (or already asked) is not chosen again,
  // and the mode's limit holds.
  if (!modelsExit.empty() && existInMembers(*user)) return;
  if (tickModel(user)) {
    // The friend's row may be anywhere in the table, so a full reload redraws the ticks through
    // willDisplayCell.
    if (auto table = tableview.lock()) table->reloadData();
  }
}

// ---- Confirming

void ZUBuildNewGroupViewController::actionConfirm() {
  // Once the choice has been handed over, a further tap while the screen is closing does nothing.
  if (handedOver_) return;
  const long count = static_cast<long>(selectedCount());
  // This comes before the empty check, so when building a group both 0 and 1 ticks get the hint
  // about too few people.
  if (isBuildGroup && count < 2) {
    ZUHintTool::tool().showTextHUD(kTooFewForGroup, kHintDelay);
    return;
  }
  if (count == 0) {
    ZUHintTool::tool().showTextHUD(kEmptyChoice, kHintDelay);
    return;
  }
  // The ticks are already counted here, so reaching the limit exactly is allowed: with a limit of
  // 10, 8 earlier and 2 new pass, and 3 new do not.
  if (isTrack && countOfPre + count > kTrackMax) {
    ZUHintTool::tool().showTextHUD(kTrackLimit, kHintDelay);
    return;
  }
  auto target = delegate.lock();
  // With no delegate left the picker stays open and nothing is marked as handed over.
  if (!target) return;
  // The delegate may drop its last reference to the picker during the call below; this one keeps
  // it alive until actionBack has run.
  auto keep = sharedAs<ZUBuildNewGroupViewController>();
  // The delegate must accept member choices explicitly. The check stands before `handedOver_` is
  // set, so a refusal does not block later taps.
  if (groupMembers && !target->respondsToDidSelectedMembers()) return;
  // Set before the delegate is called, so that a confirm arriving during that call returns at
  // once.
  handedOver_ = true;
  if (groupMembers) {
    target->viewControllerDidSelectedMembers(*this, selectedMembers);
  } else {
    target->viewControllerDidSelectedItem(*this, selectedItems);
  }
  actionBack();
}
