/*
 * Lists friends in a plain table and passes a tapped one to the delegate. setResultDatasource
 * replaces the whole vector and reloads the table, which then asks back for the row count, the
 * height and the cells. A cell comes from cellProvider or, while that is unset, from
 * chatFriendCell. The row callbacks all read the same results vector, so a row index holds only
 * until the next replacement.
 */
#include "chat/screens/zu_friend_results_controller.h"

#include "app/zu_im_models.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"

UITableViewCellPtr chatFriendCell(UITableView& table, const ZUUserModel& user) {
  auto cell = std::dynamic_pointer_cast<ZUFriendsTableViewCell>(table.dequeueReusableCellWithIdentifier("cell"));
  if (!cell) cell = tavi::InterfaceBuilder::loadObject<ZUFriendsTableViewCell>(ZUFriendsTableViewCell::kNib);
  // A plain cell stands in when the interface file yields no friend row, so the table still gets a
  // cell.
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
  cell->displayCellWithInfo(user);
  return cell;
}

void showChatAvatar(const std::shared_ptr<UIImageView>& view, const std::optional<std::string>& uri) {
  if (!view) return;
  const std::string portrait = uri.value_or("");
  if (portrait.rfind("http", 0) == 0) {
    tavi::setImageWithURL(view, portrait, UIImage::imageNamed("icon_avatar_default"));
  } else {
    // Through the loader with no address: a reused row drops the download of the one it showed before.
    tavi::setImageWithURL(view, "", UIImage::imageNamed(portrait.empty() ? "icon_avatar_default" : portrait));
  }
}

// ---- ZUChatFriendResultsController

void ZUChatFriendResultsController::viewDidLoad() {
  UIViewController::viewDidLoad();
  // The results lie over the unfiltered list: opaque, and as tall as the space the search gives.
  view()->setBackgroundColor(UIColor::whiteColor());
  tableView = tavi::makeUI<UITableView>(view()->bounds());
  tableView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tableView->setBackgroundColor(UIColor::whiteColor());
  tableView->setDataSource(std::static_pointer_cast<UITableViewDataSource>(sharedAs<ZUChatFriendResultsController>()));
  tableView->setDelegate(std::static_pointer_cast<UITableViewDelegate>(sharedAs<ZUChatFriendResultsController>()));
  tableView->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  view()->addSubview(tableView);
}

void ZUChatFriendResultsController::setResultDatasource(std::vector<std::shared_ptr<ZUUserModel>> items) {
  results = std::move(items);
  // Results may be set before the view loads: tableView is still null then, and the new table
  // reads them on its first load.
  if (tableView) tableView->reloadData();
}

UITableViewCellPtr ZUChatFriendResultsController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  // The entries are dereferenced unchecked, so the list must hold no null pointers.
  const ZUUserModel& user = *results.at(static_cast<size_t>(indexPath.row));
  return cellProvider ? cellProvider(table, user) : chatFriendCell(table, user);
}

void ZUChatFriendResultsController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (static_cast<size_t>(indexPath.row) >= results.size()) return;
  if (auto listener = delegate.lock()) listener->selectedResultInfo(results[static_cast<size_t>(indexPath.row)]);
}
