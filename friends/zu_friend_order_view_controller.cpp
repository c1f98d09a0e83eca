/*
 * Shows the stored users in titled sections and hands the one that is tapped to a delegate.
 * initDatas reads the users, has the shared collation manager sort them, and keeps its own copy of
 * the sections and titles. The table methods read only those copies, where section n of the users
 * belongs to title n. Cells are created in one callback and filled in another, just before
 * display. A tap and the cancel button close the screen by the same path.
 */
#include "friends/zu_friend_order_view_controller.h"

#include <algorithm>

#include "app/uiviewcontroller_navbar.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "app/zu_collation_manager.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

// Has to run before the first picker loads its view, since the builder is looked up by class name.
// An owner of another class gets no outlets, though the root view is still built and returned.
void registerFriendOrderNib() {
  tavi::InterfaceBuilder::registerNib(ZUFriendOrderViewController::kClassName, [](const std::shared_ptr<UIResponder>& owner) {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(UIColor::whiteColor());
    auto table = tavi::makeUI<UITableView>(root->bounds());
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(table);
    if (auto screen = std::dynamic_pointer_cast<ZUFriendOrderViewController>(owner)) {
      screen->tableView = table;
      screen->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

void ZUFriendOrderViewController::initDatas() {
  // The flag, and not an empty list, tells whether the store was read: a person without friends
  // also has an empty list. A second call sorts the same users again without reading the store.
  if (!friendsRead_) {
    friends_ = ZUCoreDataIMManager::manager().findAllFriends();
    friendsRead_ = true;
  }
  auto& collation = ZUCollationManager::sharedCollationManager();
  // The manager is shared, so the users and the sort key are both set right before the results are
  // taken. Copying the results keeps the table steady when another screen uses the manager later.
  // The old sections are cleared first, or a second call would append them twice.
  collation.setUnCollatedDatas(std::vector<ZUCollationManager::Item>(friends_.begin(), friends_.end()));
  collation.setCollationStringSelector("note");
  sectionArray_.clear();
  for (const auto& section : collation.finalSections()) sectionArray_.push_back(ZUCollationManager::typed<ZUUserModel>(section));
  indexTitles_ = collation.finalSectionTitles();
}

void ZUFriendOrderViewController::initViews() {
  ZUBaseViewController::initViews();
  setTitle("选择好友");
  UIViewControllerNavBar::addRightBarButtonItem(*this, nullptr, std::string("取消"),
                                                UIFont::fontWithName("PingFangSC-Regular", 16),
                                                UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1),
                                                tavi::bindAction(sharedAs<ZUFriendOrderViewController>(),
                                                                 &ZUFriendOrderViewController::cancel));
  // Without a table the screen still has its title and its cancel button, so it can be closed.
  if (!tableView) return;
  tableView->registerNib(ZUFriendsTableViewCell::kNib, "cell");
  tableView->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  auto self = sharedAs<ZUFriendOrderViewController>();
  tableView->setDataSource(self);
  tableView->setDelegate(self);
}

// The picker sits in a navigation controller that was presented as a whole, so that controller is
// the one to dismiss. The other branch serves a picker presented on its own.
void ZUFriendOrderViewController::cancel() {
  if (auto navigation = navigationController()) {
    navigation->dismissViewControllerAnimated(true);
  } else {
    dismissViewControllerAnimated(true);
  }
}

long ZUFriendOrderViewController::numberOfRowsInSection(UITableView&, long section) {
  if (section < 0 || section >= static_cast<long>(sectionArray_.size())) return 0;
  return static_cast<long>(sectionArray_[static_cast<size_t>(section)].size());
}

// Only supplies the cell; willDisplayCell fills it. The plain fallback cell stays blank, because
// the cast there fails for it.
UITableViewCellPtr ZUFriendOrderViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier("cell", indexPath);
  return cell ? cell : std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
}

std::shared_ptr<UIView> ZUFriendOrderViewController::viewForHeaderInSection(UITableView& table, long section) {
  const std::string title =
      section >= 0 && section < static_cast<long>(indexTitles_.size()) ? indexTitles_[static_cast<size_t>(section)] : "";
  // The height of 20 must match heightForHeaderInSection. A section without a title gets an empty
  // one.
  return friendsSectionHeader(table.bounds().size.width, 20, 0, title);
}

void ZUFriendOrderViewController::willDisplayCell(UITableView&, const UITableViewCellPtr& cell, const NSIndexPath& indexPath) {
  auto row = std::dynamic_pointer_cast<ZUFriendsTableViewCell>(cell);
  if (!row || indexPath.section >= static_cast<long>(sectionArray_.size())) return;
  const auto& section = sectionArray_[static_cast<size_t>(indexPath.section)];
  if (indexPath.row >= static_cast<long>(section.size())) return;
  // Cells are reused, so the flag is set on every display and nothing from an earlier use carries
  // over.
  row->isHasNewMatch = false;
  row->displayCellWithInfo(*section[static_cast<size_t>(indexPath.row)]);
}

void ZUFriendOrderViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  // The delegate is held weakly. If it is gone, the tap only removes the highlight and the picker
  // stays open.
  auto delegate = delegate_.lock();
  if (!delegate || indexPath.section >= static_cast<long>(sectionArray_.size())) return;
  const auto& section = sectionArray_[static_cast<size_t>(indexPath.section)];
  if (indexPath.row >= static_cast<long>(section.size())) return;
  // The delegate is told first, while the picker is still on screen, and the picker closes after
  // that.
  delegate->friendOrderController(*this, section[static_cast<size_t>(indexPath.row)]);
  cancel();
}
