/*
 * Feeds the friends table and the search result list, with one cell builder shared between them. A
 * reload takes the stored users into friends_, sorts them by the text their rows show and queues a
 * table reload; the row callbacks then work by index into that vector. A network refresh goes
 * through the same store: records are written there first and the list is read back. Since the
 * table redraws separately from the change to friends_, taps and swipe actions check the row
 * against the current size.
 */
#include "chat/screens/zu_chat_friends_source.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/label.h"

namespace {

// Serves as both sort key and row text, so the order on screen follows what the user reads.
std::string remarkOf(const ZUUserModel& user) { return user.note ? *user.note : user.name(); }

// A friend row whose avatar keeps to the row whatever the size of the picture.
class ZUChatFriendCell : public UITableViewCell {
 public:
  static constexpr CGFloat kAvatar = 36;
  using UITableViewCell::UITableViewCell;
  void layoutSubviews() override {
    // The base layout goes first: the frames read below are taken as its result.
    UITableViewCell::layoutSubviews();
    auto avatar = imageView();
    if (!avatar->image()) return;
    const CGFloat height = bounds().size.height;
    const CGRect before = avatar->frame();
    avatar->setFrame(CGRectMake(before.origin.x, (height - kAvatar) / 2, kAvatar, kAvatar));
    CGRect text = textLabel()->frame();
    // Positive when the base gave the picture more than 36 points. A 60-point frame gives 24: the
    // text starts 24 further left and grows by 24, so its right edge stays put. A 20-point frame
    // gives -16 and moves the text right.
    const CGFloat shift = before.size.width - kAvatar;
    text.origin.x -= shift;
    text.size.width += shift;
    textLabel()->setFrame(text);
  }
};

}  // namespace

UITableViewCellPtr chatFriendCell(UITableView& table, const ZUUserModel& user) {
  auto cell = table.dequeueReusableCellWithIdentifier("cell");
  if (!cell) cell = tavi::makeUI<ZUChatFriendCell>(UITableViewCellStyle::Default, "cell");
  // Text and picture are both set on each call, since a dequeued cell may have shown another
  // friend.
  cell->textLabel()->setText(remarkOf(user));
  showChatAvatar(cell->imageView(), user.portraitUri);
  return cell;
}

void showChatAvatar(const std::shared_ptr<UIImageView>& view, const std::optional<std::string>& uri) {
  if (!view) return;
  const std::string portrait = uri.value_or("");
  // Looks only at the start of the string, so http and https both match, and so would an image
  // name beginning with "http".
  if (portrait.rfind("http", 0) == 0) {
    tavi::setImageWithURL(view, portrait, UIImage::imageNamed("icon_avatar_default"));
  } else {
    view->setImage(UIImage::imageNamed(portrait.empty() ? "icon_avatar_default" : portrait));
  }
}

// ---- ZUChatFriendsSource

void ZUChatFriendsSource::reloadFriendData() {
  friends_ = ZUCoreDataIMManager::manager().findAllUsers();
  // Compares bytes, not language order: "Zoe" comes before "adam", and Chinese remarks follow
  // ASCII ones. Equal remarks keep the store's order.
  std::stable_sort(friends_.begin(), friends_.end(),
                   [](const auto& a, const auto& b) { return remarkOf(*a) < remarkOf(*b); });
  // The flag is kept per account; without a user id the key is just "_NewMatch".
  const std::string me = ZUProfileManager::manager().userId().value_or("");
  newMatch_ = tavi::UserDefaults::standard().boolForKey(me + "_NewMatch");
  std::weak_ptr<UITableView> weak = tableview;
  tavi::dispatchMain([weak] {
    if (auto table = weak.lock()) table->reloadData();
  });
}

void ZUChatFriendsSource::reloadFriendAllData(std::function<void()> stored) {
  reloadFriendData();
  std::weak_ptr<ZUChatFriendsSource> weak = weak_from_this();
  ZUHttpsRequestManager::manager().requestFirendListWithInfo(
      nlohmann::ordered_json{{"firendship_status", "1"}},
      [weak, stored = std::move(stored)](const ZUResult& answer, const std::optional<ZUError>& error) {
        // An error, an empty answer and a missing data_list all become null here and leave the
        // stored friends untouched.
        const nlohmann::ordered_json* list = (error || !answer) ? nullptr : tavi::jsonFind(*answer, "data_list");
        if (!list || !list->is_array()) {
          if (!error) TAVI_LOG(Warning, "ZUChatFriendsSource", "friend list without a data_list array");
          return;
        }
        // Nothing is deleted here, so a friend absent from the answer is not dropped by this loop.
        // Entries that are not objects are skipped.
        for (const auto& record : *list) {
          if (record.is_object()) ZUCoreDataIMManager::manager().insertUesr(ZUUserModel::initWithUserInfo(record));
        }
        // The list is read again before `stored` runs, so the callback finds the new friendData().
        // If the source is gone, the records have still been stored and the callback still runs.
        if (auto source = weak.lock()) source->reloadFriendData();
        if (stored) stored();
      });
}

long ZUChatFriendsSource::numberOfRowsInSection(UITableView&, long section) {
  return section == 0 ? 2 : static_cast<long>(friends_.size());
}

UITableViewCellPtr ZUChatFriendsSource::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  if (indexPath.section != 0) return chatFriendCell(table, *friends_.at(static_cast<size_t>(indexPath.row)));
  auto cell = table.dequeueReusableCellWithIdentifier("fixed");
  if (!cell) cell = tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Value1, "fixed");
  const bool match = indexPath.row == 0;
  cell->textLabel()->setText(match ? kNewMatchTitle : kGroupChatTitle);
  cell->imageView()->setImage(UIImage::imageNamed(match ? "defaultFriend" : "groupChat"));
  // Written in both cases, so a reused cell loses a mark it no longer deserves.
  cell->detailTextLabel()->setText(match && newMatch_ ? "●" : "");
  cell->detailTextLabel()->setTextColor(UIColor::redColor());
  return cell;
}

void ZUChatFriendsSource::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  auto listener = delegate.lock();
  if (!listener) return;
  // Stays null for a friend row past the end of the list too, so a listener must check it in
  // section 1 as well.
  std::shared_ptr<ZUUserModel> model;
  if (indexPath.section != 0 && static_cast<size_t>(indexPath.row) < friends_.size()) {
    model = friends_[static_cast<size_t>(indexPath.row)];
  }
  listener->didSelectedAtIndexPath(indexPath, model);
}

std::vector<std::shared_ptr<UITableViewRowAction>> ZUChatFriendsSource::editActionsForRowAtIndexPath(
    UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.section == 0 || static_cast<size_t>(indexPath.row) >= friends_.size()) return {};
  std::weak_ptr<ZUChatFriendsSource> weak = weak_from_this();
  auto action = UITableViewRowAction::rowActionWithStyle(
      UITableViewRowAction::Style::Normal, kNoteAction, [weak](UITableViewRowAction&, const NSIndexPath& path) {
        auto source = weak.lock();
        // Checked again at the tap, because friends_ may have been replaced while the swipe was
        // open.
        if (!source || static_cast<size_t>(path.row) >= source->friends_.size()) return;
        if (auto listener = source->delegate.lock()) listener->didSelectNoteWithModel(source->friends_[static_cast<size_t>(path.row)]);
      });
  action->setBackgroundColor(UIColor::grayColor());
  return {action};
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
  // An empty footer keeps the table from drawing separators for blank rows below the last result.
  tableView->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  view()->addSubview(tableView);
}

void ZUChatFriendResultsController::setResultDatasource(std::vector<std::shared_ptr<ZUUserModel>> items) {
  results = std::move(items);
  // Results may arrive before the view loads; they are then kept, and the table reads them once it
  // exists.
  if (tableView) tableView->reloadData();
}

UITableViewCellPtr ZUChatFriendResultsController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  const ZUUserModel& user = *results.at(static_cast<size_t>(indexPath.row));
  return cellProvider ? cellProvider(table, user) : chatFriendCell(table, user);
}

void ZUChatFriendResultsController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (static_cast<size_t>(indexPath.row) >= results.size()) return;
  if (auto listener = delegate.lock()) listener->selectedResultInfo(results[static_cast<size_t>(indexPath.row)]);
}
