/*
 * Turns the stored contacts into a sectioned table, then lets the server's answer about their
 * numbers refine the rows. Data runs from the address book into the store, from there into
 * displayContacts, and on into dividedContacts and indexTitles, which the table callbacks read by
 * position. Answers land in statusInfo and taviUserInfo, keyed by mobile number, and a row looks
 * its entry up when it is drawn. initViews picks the footer from displayContacts and invite uses
 * connectManager_, so initDatas has to run before both. Callbacks that may outlive the screen hold
 * it weakly and do nothing once it is gone.
 */
#include "friends/zu_contact_view_controller.h"

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "friends/zu_base_connect_manager.h"
#include "app/zu_collation_manager.h"
#include "friends/zu_contact_manager.h"
#include "friends/zu_friend_chat_commands.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "friends/zu_friend_order_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

const UIColor kGrey244(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);

// A contact without a number yields "", so a lookup for it uses the empty key instead of failing
// on an unset optional.
std::string mobileOf(const ZUContactModel& contact) { return contact.mobileNumber.value_or(""); }

// What the list shows under its search bar when there is nobody to list.
std::shared_ptr<UIView> emptyBookNotice(CGFloat width) {
  auto notice = std::make_shared<UIView>(CGRectMake(0, 0, width, 120));
  // Insets of 15 on both sides: a width of 375 gives a label 345 wide. The flexible width on label
  // and notice keeps those margins when the table changes size.
  auto label = std::make_shared<UILabel>(CGRectMake(15, 0, width - 30, 120));
  label->setText("您的通讯录没有记录");
  label->setFont(UIFont::fontWithName("PingFangSC-Regular", 15));
  label->setTextColor(UIColor(142.0 / 255, 142.0 / 255, 142.0 / 255, 1));
  label->setTextAlignment(NSTextAlignment::Center);
  label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  notice->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  notice->addSubview(label);
  return notice;
}

}  // namespace

// Builds the screen's view tree in code under the class name, so loading that name needs no nib
// resource. The table is handed to the owner here, before initViews registers cells and delegates
// on it.
void registerContactViewNib() {
  tavi::InterfaceBuilder::registerNib(kZUContactClass, [](const std::shared_ptr<UIResponder>& owner) {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(UIColor::whiteColor());
    auto table = tavi::makeUI<UITableView>(root->bounds());
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(table);
    // An owner of another class still gets the root view back, but has no table or view assigned.
    if (auto screen = std::dynamic_pointer_cast<ZUContactViewController>(owner)) {
      screen->tableView = table;
      screen->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// ---- loading

void ZUContactViewController::initDatas() {
  // Made first because invite dereferences it without a check.
  connectManager_ = std::make_shared<ZUBaseConnectManager>();
  // The order matters: reading fills the store, sectioning loads the list from it, and
  // requestStates sends the numbers of that list. Sectioning first would leave newly read contacts
  // out of both the table and the query.
  const bool read = readAddressBook();
  sectionStoredContacts();
  // With nobody stored the page itself says so (initViews); the toast is for a list that still shows
  // the contacts stored before.
  if (!read && !displayContacts.empty()) ZUHintTool::tool().showTextHUD("没有通讯录权限或者您的通讯录中没有记录", 1.5f);
  requestStates();
}

void ZUContactViewController::initViews() {
  ZUBaseViewController::initViews();
  setTitle("手机联系人");
  // The type is read once here for the button, so setType has to be called before the views are
  // built.
  if (type == 1) {
    UIViewControllerNavBar::addRightBarButtonItem(
        *this, nullptr, std::string("完成"), std::nullopt, UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1),
        tavi::bindAction(sharedAs<ZUContactViewController>(), &ZUContactViewController::finishSelecting));
  }
  // Without a table there is no search either; the code that later closes the search therefore
  // tests searchController for null.
  if (!tableView) return;
  auto self = sharedAs<ZUContactViewController>();
  tableView->registerNib(ZUContactTableViewCell::kNib, kCellId);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  // A toast at loading would end while the screen still slides in: an empty book is said on the page.
  tableView->setTableFooterView(displayContacts.empty() ? emptyBookNotice(tableView->bounds().size.width)
                                                        : std::make_shared<UIView>(CGRectZero));
  tableView->setSectionIndexBackgroundColor(UIColor::clearColor());
  tableView->setSectionIndexColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));

  // Created before the search controller, which takes it as the place to show results.
  resultController = ZUSearchResultViewController::createInstance();
  resultController->setResultCellType(4);
  resultController->setDelegate(self);
  searchController = tavi::makeUI<UISearchController>(resultController);
  searchController->setSearchResultsUpdater(self);
  searchController->setDelegate(self);
  searchController->setHidesNavigationBarDuringPresentation(true);
  auto bar = searchController->searchBar();
  bar->setBarTintColor(kGrey244);
  bar->setFrame(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, 44));
  // As the table's header the bar scrolls with the rows and stays above the footer, where the
  // empty notice sits.
  tableView->setTableHeaderView(bar);
  tableView->reloadData();
}

// Gathers the usable entries first and writes them to the store in one call. When none is usable
// the store is left untouched, so contacts from earlier visits remain.
bool ZUContactViewController::readAddressBook() {
  std::vector<std::shared_ptr<ZUContactModel>> read;
  for (const auto& entry : ZUContactManager::loadContacts()) {
    // An entry lacking one of the three keys is skipped, not stored half filled.
    if (!entry.contains("name") || !entry.contains("mobile") || !entry.contains("recordId")) continue;
    auto contact = std::make_shared<ZUContactModel>();
    contact->name = tavi::stringValue(entry, "name");
    // The cleaned form is what the query sends and what rows are looked up by: "(010) 1234-5678"
    // becomes "01012345678". An answer has to name the number in that same form to reach its row.
    contact->mobileNumber = ZUContactManager::cleanedMobile(tavi::stringValue(entry, "mobile"));
    contact->recordId = tavi::stringValue(entry, "recordId");
    read.push_back(std::move(contact));
  }
  if (read.empty()) return false;
  // A person's further numbers come before the first, so the store ends with the first.
  ZUCoreDataIMManager::manager().insertContactsWithoutStatus(read);
  return true;
}

// Rebuilds the list, its sections and the index titles together from the store. Changing one of
// them alone would let positions in the table point at the wrong contact.
void ZUContactViewController::sectionStoredContacts() {
  displayContacts = ZUCoreDataIMManager::manager().findAllContacts();
  auto& collation = ZUCollationManager::sharedCollationManager();
  // The collation manager is shared, so both its data and its sort key are set anew before the
  // sections are read.
  collation.setUnCollatedDatas(std::vector<ZUCollationManager::Item>(displayContacts.begin(), displayContacts.end()));
  collation.setCollationStringSelector("name");
  dividedContacts.clear();
  for (const auto& section : collation.finalSections()) {
    dividedContacts.push_back(ZUCollationManager::typed<ZUContactModel>(section));
  }
  // Taken from the same collation as the sections, so indexTitles[i] names dividedContacts[i]. The
  // side index relies on this: a tapped title's index is used unchanged as the section.
  indexTitles = collation.finalSectionTitles();
}

void ZUContactViewController::requestStates() {
  Json numbers = Json::array();
  // Numbers go out in the order the store returned the contacts, not in the A-Z order of the
  // sections.
  for (const auto& contact : displayContacts) numbers.push_back(mobileOf(*contact));
  if (numbers.empty()) return;  // nobody: the page says so (initViews)
  std::weak_ptr<ZUContactViewController> weak = sharedAs<ZUContactViewController>();
  ZUHttpsRequestManager::manager().requestContactStatesWithInfo(
      Json{{"contact_mobile_list", numbers}}, [weak](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // A failed, missing or empty answer leaves the maps, the rows and the stored statuses as
        // they were.
        if (!self || error || !result) return;
        auto list = result->find("data_list");
        if (list == result->end() || !list->is_array() || list->empty()) return;
        self->applyStates(*list);
      });
}

// Records the answer by number, derives a status for each listed contact, saves the statuses and
// redraws. Rows take their look from statusInfo; the status string set here is what goes into the
// store.
void ZUContactViewController::applyStates(const Json& list) {
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    const std::string mobile = tavi::stringValue(entry, "mobile_no");
    statusInfo[mobile] = entry;
    // A friend_status of 1 or "2" qualifies; 0 or a missing key does not, and such an entry stays
    // in statusInfo alone.
    if (entry.contains("user_id") && tavi::integerValue(entry, "friend_status") > 0) taviUserInfo[mobile] = entry;
  }
  // Loads the contacts again before statuses are set, so that the statuses go onto what the store
  // holds now.
  sectionStoredContacts();
  for (const auto& contact : displayContacts) {
    const std::string mobile = mobileOf(*contact);
    const Json* entry = nullptr;
    if (auto it = taviUserInfo.find(mobile); it != taviUserInfo.end()) {
      entry = &it->second;
    } else if (auto known = statusInfo.find(mobile); known != statusInfo.end()) {
      entry = &known->second;
    }
    if (!entry || !entry->contains("user_id")) {
      contact->status = "0";
    } else {
      // The key's presence decides, not its value: a registered user with friend_status 0 is
      // stored as "2", one without the key as "1". A number with no user_id got "0" above.
      contact->status = entry->contains("friend_status") ? "2" : "1";
    }
  }
  ZUCoreDataIMManager::manager().insertContacts(displayContacts);
  std::weak_ptr<ZUContactViewController> weak = sharedAs<ZUContactViewController>();
  tavi::dispatchMain([weak] {
    if (auto self = weak.lock(); self && self->tableView) self->tableView->reloadData();
  });
}

void ZUContactViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  // The search goes with the screen, not while a pushed or presented screen is on top.
  if (!navigationController() && searchController) {
    searchController->setActive(false);
    searchController.reset();
    resultController.reset();
  }
}

// ---- table

long ZUContactViewController::numberOfRowsInSection(UITableView&, long section) {
  // The negative test comes before the cast to size_t, where -1 would turn into a huge index.
  if (section < 0 || section >= static_cast<long>(dividedContacts.size())) return 0;
  return static_cast<long>(dividedContacts[static_cast<size_t>(section)].size());
}

// Returns a pointer into the map, or null when the server said nothing about the number. It stays
// valid while other numbers are added, since std::map does not move its elements.
const ZUContactViewController::Json* ZUContactViewController::statusEntry(const std::string& mobile) const {
  auto it = statusInfo.find(mobile);
  return it == statusInfo.end() ? nullptr : &it->second;
}

UITableViewCellPtr ZUContactViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellId, indexPath);
  auto row = std::dynamic_pointer_cast<ZUContactTableViewCell>(cell);
  if (!row) return cell ? cell : std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellId);
  // An index path beyond the current data returns the dequeued row without filling it, instead of
  // reading past the end.
  if (indexPath.section >= static_cast<long>(dividedContacts.size())) return row;
  const auto& section = dividedContacts[static_cast<size_t>(indexPath.section)];
  if (indexPath.row >= static_cast<long>(section.size())) return row;
  const auto& contact = section[static_cast<size_t>(indexPath.row)];
  row->displayCellWithModel(*contact, statusEntry(mobileOf(*contact)));
  row->setCellDelegate(sharedAs<ZUContactViewController>());
  if (type == 1) {
    // Compares shared pointers, so two contacts with equal names or numbers are ticked separately.
    const bool chosen = std::find(selectedContacts.begin(), selectedContacts.end(), contact) != selectedContacts.end();
    // Set in both cases because rows are reused: without None, a recycled row would keep the tick
    // of the contact it showed before.
    row->setAccessoryType(chosen ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
    // Has to follow displayCellWithModel, which decides from the state whether this label shows.
    if (chosen) row->statusLabel->setHidden(true);
  }
  return row;
}

std::shared_ptr<UIView> ZUContactViewController::viewForHeaderInSection(UITableView& table, long section) {
  const std::string title =
      section >= 0 && section < static_cast<long>(indexTitles.size()) ? indexTitles[static_cast<size_t>(section)] : "";
  // The height of 20 matches heightForHeaderInSection.
  return friendsSectionHeader(table.bounds().size.width, 20, 0, title);
}

void ZUContactViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  if (type != 1 || indexPath.section >= static_cast<long>(dividedContacts.size())) return;
  const auto& section = dividedContacts[static_cast<size_t>(indexPath.section)];
  if (indexPath.row >= static_cast<long>(section.size())) return;
  const auto& contact = section[static_cast<size_t>(indexPath.row)];
  // Toggles the contact: tapping A, B and then A again leaves B alone. Ticks are kept in tapping
  // order.
  auto chosen = std::find(selectedContacts.begin(), selectedContacts.end(), contact);
  if (chosen == selectedContacts.end()) {
    selectedContacts.push_back(contact);
  } else {
    selectedContacts.erase(chosen);
  }
  // Redraws the tapped row through cellForRowAtIndexPath, which is where the tick is set.
  table.reloadRowsAtIndexPaths({indexPath}, UITableViewRowAnimation::None);
}

void ZUContactViewController::finishSelecting() {
  std::string names;
  // The comma depends on the text so far: two contacts give "韩梅梅,Lucy", and a nameless first one
  // leaves no leading comma.
  for (const auto& contact : selectedContacts) names += (names.empty() ? "" : ",") + contact->name.value_or("");
  TAVI_LOG(Info, "contacts", "selected contacts: " + names);
  if (searchController) searchController->setActive(false);
  // Released before the pop, so viewWillDisappear finds no search left to close.
  searchController.reset();
  resultController.reset();
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// ---- row buttons

std::string ZUContactViewController::invitationText() {
  // An unset nickname or host address adds empty text and leaves the rest of the sentence
  // unchanged.
  return "您的好友" + ZUProfileManager::manager().nickName().value_or("") + "正在使用【塔维炒股】APP，点击下载" +
         ZUHttpsRequestManager::hostBaseUrl().value_or("") + "/user/html/index.html" +
         "，和身边的朋友一起炒股，更有惊喜不断等着你。";
}

void ZUContactViewController::contactCellButtonDidTaped(ZUContactTableViewCell& cell, UIButton& button,
                                                        const std::shared_ptr<ZUContactModel>& dataModel) {
  if (!dataModel) return;
  // The button's look carries the choice: selected is the invite look, unselected the add look.
  // The cell sets that look when it is displayed.
  if (button.isSelected()) {
    invite(*dataModel);
  } else {
    addFriend(cell, *dataModel);
  }
}

void ZUContactViewController::invite(const ZUContactModel& contact) {
  connectManager_->showMessageUIAtController(sharedAs<ZUContactViewController>(),
                                             Json{{"body", invitationText()}, {"recipients", Json::array({mobileOf(contact)})}});
}

void ZUContactViewController::addFriend(ZUContactTableViewCell& cell, const ZUContactModel& contact) {
  const std::string mobile = mobileOf(contact);
  const Json* entry = statusEntry(mobile);
  // The text form serves the comparison below and the chat command. The request itself passes the
  // answer's own value, so a numeric id such as 20001 stays a number; without an entry it sends
  // null.
  const std::string userId = entry ? tavi::stringValue(*entry, "user_id") : "";
  // The empty test matters: with no known id and nobody signed in, both sides would be "" and the
  // own-account warning would appear.
  if (!userId.empty() && userId == ZUProfileManager::manager().userId().value_or("")) {
    showAlertWithMessage("您不能添加自己为好友哦");
    return;
  }
  std::weak_ptr<ZUContactViewController> weak = sharedAs<ZUContactViewController>();
  std::weak_ptr<ZUContactTableViewCell> weakCell = cell.sharedAs<ZUContactTableViewCell>();
  ZUHttpsRequestManager::manager().requestAddFriendWithInfo(
      Json{{"source_channel", "5"}, {"mobile_no", mobile}, {"to_user_id", entry ? (*entry)["user_id"] : Json()}},
      [weak, weakCell, mobile, userId](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        // Nothing has been changed at this point, so after a failure the row still offers its
        // button for another try.
        if (error || !result) {
          ZUHintTool::tool().showTextHUD("发送失败", 1.0f);
          return;
        }
        // Channel "5" tells the receiver through chat that a new match waits.
        zufriends::sendAddFriendCommand(userId);
        // Works on a copy of the entry so that user_id and the nickname survive. With the state
        // changed to "2" a later redraw shows the row as pending without asking the server again.
        Json pending = self->statusInfo.count(mobile) ? self->statusInfo[mobile] : Json::object();
        pending["friend_status"] = "2";
        self->statusInfo[mobile] = pending;
        // The row may have been reused for another contact while the request was out.
        if (auto row = weakCell.lock(); row && row->dataModel && mobileOf(*row->dataModel) == mobile) {
          row->changeStatusToWarting();
        }
        ZUHintTool::tool().showTextHUD("邀请已发出", 1.0f);
      });
}

// ---- search

void ZUContactViewController::updateSearchResultsForSearchController(UISearchController& controller) {
  const std::string text = controller.searchBar()->text();
  std::vector<Item> found;
  for (const auto& contact : displayContacts) {
    // A contact without a name is compared as empty text.
    if (tavi::contains(contact->name.value_or(""), text, tavi::kCaseInsensitive)) found.push_back(contact);
  }
  // The matches move into the task, and the list is held weakly: if the search is closed before
  // the task runs, they are dropped.
  std::weak_ptr<ZUSearchResultViewController> weak = resultController;
  tavi::dispatchMain([weak, found = std::move(found)] {
    if (auto list = weak.lock()) list->setResultDatasource(found);
  });
}

// The chosen item is ignored. The null test covers a choice that arrives after the search was
// released.
void ZUContactViewController::selectedResultInfo(const std::optional<Item>&) {
  if (searchController) searchController->setActive(false);
}
