/*
 * Searches friends and stored chat messages for a text and shows the finds in a sectioned table. A
 * refresh reads the messages on a global queue, then goes back to the main thread to find friends,
 * turn the message groups into rows and replace displayedResults. The cell, height, title and tap
 * callbacks look up their item in that nested vector through itemAt, and a tap passes the item
 * with its type to the delegate.
 */
#include "chat/screens/zu_conversation_search_result_view_controller.h"

#include <nlohmann/json.hpp>

#include "app/zu_im_models.h"
#include "chat/app/zu_message_filter_manager.h"
#include "chat/screens/zu_friend_results_controller.h"
#include "chat/screens/zu_conversation_table_view_cell.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;
namespace zu_conversation_search_result_view_controller {
constexpr const char* kTag = "ZUConversationSearchResultViewController";
// The nib is registered and cells are dequeued under this same identifier; the two uses must stay
// equal.
constexpr const char* kCellIdentifier = "conversation cell";
}  // namespace zu_conversation_search_result_view_controller

// Copies each hit into its own shared record, so a row doesn't depend on the array it came from.
// The null user is what marks the row as a chat.
std::vector<ZUConversationSearchItem> hitItems(const Json& hits) {
  std::vector<ZUConversationSearchItem> items;
  for (const auto& hit : hits) items.push_back({nullptr, std::make_shared<const Json>(hit)});
  return items;
}

}  // namespace

// A user takes precedence over a record, and an item with neither gives -1. A missing count is
// read as 0, so it gives 1 just as a count of 1 does; a count of 2 or more gives 2.
long ZUConversationSearchItem::type() const {
  if (user) return 0;
  if (!info) return -1;
  return info->value("count", 0) < 2 ? 1 : 2;
}

std::shared_ptr<ZUConversationSearchResultViewController> ZUConversationSearchResultViewController::createInstance() {
  return tavi::makeUI<ZUConversationSearchResultViewController>();
}

std::shared_ptr<UITableView> ZUConversationSearchResultViewController::tableView() {
  if (tableView_) return tableView_;
  tableView_ = tavi::makeUI<UITableView>(view()->bounds());
  tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  ZUConversationTableViewCell::registerNib();
  tableView_->registerNib(ZUConversationTableViewCell::kNibName,
                          zu_conversation_search_result_view_controller::kCellIdentifier);
  // Both casts point to interfaces of this same object and share its ownership, so the screen must
  // already be held by a shared_ptr here.
  auto self = sharedAs<ZUConversationSearchResultViewController>();
  tableView_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
  tableView_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
  // An empty footer is the usual UIKit way to keep separator lines from showing below the last
  // row.
  tableView_->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  return tableView_;
}

void ZUConversationSearchResultViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  // The results lie over the conversations: opaque.
  view()->setBackgroundColor(UIColor::whiteColor());
  tableView()->setBackgroundColor(UIColor::whiteColor());
  view()->addSubview(tableView());
}

void ZUConversationSearchResultViewController::refreshResultWithSearchText(const std::string& text) {
  // Returns before the generation is bumped, so a search still running can deliver its finds.
  if (text.empty()) return;
  displayedResults.clear();
  tableView()->reloadData();
  searchText = text;
  // The number travels with the search and is compared when its finds come back. It is bumped and
  // compared on the main thread, so it needs no lock.
  const uint64_t generation = ++generation_;
  // A weak pointer lets the screen go away while the search is still running; the finds are then
  // discarded.
  std::weak_ptr<ZUConversationSearchResultViewController> weak = sharedAs<ZUConversationSearchResultViewController>();
  tavi::dispatchGlobal([weak, text, generation] {
    // The chat store is read here; the per-user store belongs to the main thread.
    auto& filter = ZUMessageFilterManager::manager();
    Json groups = filter.groupedMessagesWithContent(text, ZUMessageFilterManager::kGroup);
    Json privates = filter.groupedMessagesWithContent(text, ZUMessageFilterManager::kPrivate);
    tavi::dispatchMain([weak, text, generation, groups = std::move(groups), privates = std::move(privates)] {
      auto screen = weak.lock();
      // If "a" starts as generation 1 and "ab" as generation 2 before the first returns, the finds
      // of "a" arrive with 1, differ from 2 and are dropped.
      if (!screen || generation != screen->generation_) return;
      auto& filter = ZUMessageFilterManager::manager();
      std::vector<std::vector<ZUConversationSearchItem>> sections;
      std::vector<ZUConversationSearchItem> friends;
      for (auto& user : filter.FriendsFilterWithName(text)) friends.push_back({std::move(user), nullptr});
      // This order is the order on screen: friends, groups, one-to-one chats. The loop variable is
      // a copy because elements of an initializer list are const, and that copy is what gets moved
      // below.
      for (auto section : {std::move(friends), hitItems(filter.formInfoWithMessages(groups, ZUMessageFilterManager::kGroup)),
                           hitItems(filter.formInfoWithMessages(privates, ZUMessageFilterManager::kPrivate))}) {
        // Skipping empty kinds means a section index does not tell the kind: with only one-to-one
        // hits, they are section 0.
        if (!section.empty()) sections.push_back(std::move(section));
      }
      // Data and table change in the same main-thread block, so the table is told to reload as
      // soon as its sections are replaced.
      screen->displayedResults = std::move(sections);
      screen->tableView()->reloadData();
    });
  });
}

// Gives null for an index outside the results: with sections of 2 and 3 rows, section 1 row 2 is
// the last item and section 1 row 3 is null. The pointer leads into displayedResults, so it must
// not be used after that vector changes.
const ZUConversationSearchItem* ZUConversationSearchResultViewController::itemAt(const NSIndexPath& indexPath) const {
  if (indexPath.section < 0 || indexPath.section >= static_cast<long>(displayedResults.size()) || indexPath.row < 0) return nullptr;
  const auto& section = displayedResults[static_cast<size_t>(indexPath.section)];
  return static_cast<size_t>(indexPath.row) < section.size() ? &section[static_cast<size_t>(indexPath.row)] : nullptr;
}

// One item is enough to decide because a section holds a single kind. A record with a "userName"
// key counts as a one-to-one chat and one without as a group; a missing section gives an empty
// title.
std::string ZUConversationSearchResultViewController::titleForSection(long section) const {
  const ZUConversationSearchItem* first = itemAt(NSIndexPath::indexPathForRow(0, section));
  if (!first) return "";
  if (first->user) return kFriendsTitle;
  return first->info && first->info->contains("userName") ? kPrivateTitle : kGroupTitle;
}

long ZUConversationSearchResultViewController::numberOfRowsInSection(UITableView&, long section) {
  if (section < 0 || section >= static_cast<long>(displayedResults.size())) return 0;
  return static_cast<long>(displayedResults[static_cast<size_t>(section)].size());
}

UITableViewCellPtr ZUConversationSearchResultViewController::cellForRowAtIndexPath(UITableView& table,
                                                                                const NSIndexPath& indexPath) {
  const ZUConversationSearchItem* item = itemAt(indexPath);
  if (item && item->user) return chatFriendCell(table, *item->user);
  auto cell = std::dynamic_pointer_cast<ZUConversationTableViewCell>(table.dequeueReusableCellWithIdentifier(
      zu_conversation_search_result_view_controller::kCellIdentifier, indexPath));
  // The cast is null when no cell of the expected class comes back; a plain cell then takes its
  // place, so the table still receives one.
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "empty");
  if (item && item->info) cell->displayCellWithInfo(*item->info);
  return cell;
}

std::optional<CGFloat> ZUConversationSearchResultViewController::heightForRowAtIndexPath(UITableView&,
                                                                                      const NSIndexPath& indexPath) {
  const ZUConversationSearchItem* item = itemAt(indexPath);
  // Tests for a friend just as cellForRowAtIndexPath does, so the height matches the kind of cell
  // made; a missing item gets the chat height.
  return item && item->user ? kFriendRowHeight : ZUConversationTableViewCell::kHeight;
}

std::shared_ptr<UIView> ZUConversationSearchResultViewController::viewForHeaderInSection(UITableView&, long section) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, width, 20));
  header->setBackgroundColor(UIColor::clearColor());
  // As far from the right edge as from the left: a screen-wide label at x 10 runs past the window.
  auto label = std::make_shared<UILabel>(CGRectMake(10, 0, width - 20, 20));
  label->setFont(UIFont::fontWithName("PingFangSC-Regular", 12));
  label->setTextColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
  label->setText(titleForSection(section));
  header->addSubview(label);
  return header;
}

void ZUConversationSearchResultViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const ZUConversationSearchItem* item = itemAt(indexPath);
  if (!item) return;
  const long type = item->type();
  // An item with neither user nor record is deselected but not reported.
  if (type < 0) return;
  if (type > 0)
    TAVI_LOG(Info, zu_conversation_search_result_view_controller::kTag, type == 1 ? "单条信息" : "多条信息");
  const ZUConversationSearchItem chosen = *item;  // the delegate may search again
  // Locking keeps the delegate alive during the call; if it is already gone, the tap has no
  // further effect.
  if (auto listener = delegate.lock()) listener->searchResultControllerDidSelectedWithInfo(*this, chosen, type);
}
