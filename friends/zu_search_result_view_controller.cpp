/*
 * Shows search results in a plain table and reports the tapped one to a delegate it holds weakly.
 * The number in resultCellType_ steers everything: which cell is registered, how a row is filled,
 * how high it is and what a tap hands over. Set the kind before the items, because
 * setResultCellType only registers a cell, while setResultDatasource reloads the rows.
 */
#include "friends/zu_search_result_view_controller.h"

#include "app/zu_im_models.h"
#include "friends/zu_contact_table_view_cell.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

namespace zu_search_result_view_controller {
// A user's note wins over the name as soon as it is set, even when it is empty text. A null object
// or one of another class gives "".
std::string textOf(const ZUSearchResultViewController::Item& item) {
  if (const auto* text = std::get_if<std::string>(&item)) return *text;
  const auto& object = std::get<std::shared_ptr<tavi::Object>>(item);
  if (auto user = std::dynamic_pointer_cast<ZUUserModel>(object)) return user->note.value_or(user->name());
  if (auto contact = std::dynamic_pointer_cast<ZUContactModel>(object)) return contact->name.value_or("");
  return {};
}
}  // namespace zu_search_result_view_controller

// Null for text, for a null object and for one of another class, so the result is tested before it
// is dereferenced.
template <class T>
std::shared_ptr<T> objectOf(const ZUSearchResultViewController::Item& item) {
  const auto* object = std::get_if<std::shared_ptr<tavi::Object>>(&item);
  return object ? std::dynamic_pointer_cast<T>(*object) : nullptr;
}

}  // namespace

// The table is made here and not in viewDidLoad, so that kind and items can be set before the view
// is loaded. The plain cell registered here serves until a kind is set.
std::shared_ptr<ZUSearchResultViewController> ZUSearchResultViewController::createInstance() {
  auto screen = tavi::makeUI<ZUSearchResultViewController>();
  screen->table_ = tavi::makeUI<UITableView>(UIScreen::mainScreen().bounds());
  screen->table_->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  screen->table_->registerClass(kCellId, [](const std::string& id) {
    return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, id);
  });
  screen->selectedType = 0;
  return screen;
}

void ZUSearchResultViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->addSubview(table_);
  auto self = sharedAs<ZUSearchResultViewController>();
  table_->setDataSource(self);
  table_->setDelegate(self);
}

void ZUSearchResultViewController::viewDidLayoutSubviews() { table_->setFrame(view()->bounds()); }

void ZUSearchResultViewController::setResultCellType(long type) {
  // Zero keeps the earlier kind but still registers its cell again: after 4, a call with 0
  // registers the contact cell once more.
  if (type != 0) resultCellType_ = type;
  switch (resultCellType_) {
    case 1:
      table_->registerNib(ZUFriendsTableViewCell::kNib, kCellId);
      break;
    case 4:
      table_->registerNib(ZUContactTableViewCell::kNib, kCellId);
      break;
    default:
      // Kind 3's picker row belongs to the chat screens; a plain row with the user's name stands in.
      table_->registerClass(kCellId, [](const std::string& id) {
        return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, id);
      });
  }
}

void ZUSearchResultViewController::setResultDatasource(std::optional<std::vector<Item>> items) {
  // No value leaves the rows as they are; an empty list clears them.
  if (!items) return;
  items_ = std::move(*items);
  table_->reloadData();
}

void ZUSearchResultViewController::finishSelected(const std::optional<Item>& item) {
  if (auto delegate = delegate_.lock()) delegate->selectedResultInfo(item);
}

UITableViewCellPtr ZUSearchResultViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellId, indexPath);
  if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellId);
  const Item& item = items_[static_cast<size_t>(indexPath.row)];
  switch (resultCellType_) {
    case 1:
      // Cell and item must both be of the expected class; otherwise the row stays as it was
      // dequeued.
      if (auto row = std::dynamic_pointer_cast<ZUFriendsTableViewCell>(cell); row && objectOf<ZUUserModel>(item)) {
        row->isHasNewMatch = false;
        row->displayCellWithInfo(*objectOf<ZUUserModel>(item));
      }
      break;
    case 4:
      if (auto row = std::dynamic_pointer_cast<ZUContactTableViewCell>(cell); row && objectOf<ZUContactModel>(item)) {
        row->displayCellWithModel(*objectOf<ZUContactModel>(item), nullptr);
      }
      break;
    case 0:
    case 2:
    case 3:
      cell->textLabel()->setText(zu_search_result_view_controller::textOf(item));
      break;
    default:
      cell->textLabel()->setText("");
  }
  return cell;
}

std::optional<CGFloat> ZUSearchResultViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  switch (resultCellType_) {
    case 1: return 52;
    case 2: return 50;
    case 3: return 46;
    case 4: return 58;
    default: return 44;
  }
}

void ZUSearchResultViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(items_.size())) return;
  const Item& item = items_[static_cast<size_t>(indexPath.row)];
  switch (resultCellType_) {
    case 1:
    case 3:
    case 4:
      // The item is copied into the optional argument, so it stays valid even if the delegate
      // replaces the list during the call.
      finishSelected(item);
      break;
    case 2:
      // For kind 2 the delegate learns of the tap but not of the row. Kinds not listed here are
      // only deselected.
      finishSelected(std::nullopt);
      break;
    default:
      break;
  }
}
