/*
 * Shows the messages of one chat that match a search text and opens the chat at the one tapped.
 * Loading the view runs the search once through the filter manager and keeps the result as JSON,
 * which the table's methods then read; conversationId, conversationType and content must therefore
 * be set before the view loads. Name and avatar come from the owner record and are the same on
 * every row, while the text comes from the message's own record. A tap turns the record's id into
 * a conversation screen with its history already filled in, and pushes it.
 */
#include "chat/screens/zu_multi_message_view_controller.h"

#include <nlohmann/json.hpp>

#include "chat/app/zu_message_filter_manager.h"
#include "chat/client/zc_im_client.h"
#include "platform/foundation/text.h"
#include "chat/screens/zu_conversation_table_view_cell.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/json.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

namespace {

using Json = nlohmann::ordered_json;
constexpr const char* kCellIdentifier = "conversation cell";

// A static, so the accessors can return a reference that stays valid. It is a JSON null, whose
// size is 0: before fetchMessages has run the table simply has no rows.
const Json& emptyJson() {
  static const Json empty;
  return empty;
}

}  // namespace

// Stores a copy, so the opener's record may change or go away. A reference taken from ownerInfo()
// earlier must not be used after this call, as the old copy may be freed.
void ZUMultiMessageViewController::setOwnerInfo(const Json& info) { ownerInfo_ = std::make_shared<const Json>(info); }

const Json& ZUMultiMessageViewController::ownerInfo() const { return ownerInfo_ ? *ownerInfo_ : emptyJson(); }

const Json& ZUMultiMessageViewController::messages() const { return messages_ ? *messages_ : emptyJson(); }

void ZUMultiMessageViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle(kTitle);
  // Runs before the table gets its data source, so the rows are there when it first asks for them.
  fetchMessages();
  tableView = tavi::makeUI<UITableView>(view()->bounds());
  tableView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  ZUConversationTableViewCell::registerNib();
  tableView->registerNib(ZUConversationTableViewCell::kNibName, kCellIdentifier);
  // An empty footer keeps a UIKit table from drawing separator lines below the last row.
  tableView->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  auto self = sharedAs<ZUMultiMessageViewController>();
  tableView->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
  view()->addSubview(tableView);
}

// Replaces the whole result, which ends references taken from messages() before. It does not
// reload the table, so a caller that runs it again later has to do that.
void ZUMultiMessageViewController::fetchMessages() {
  messages_ = std::make_shared<const Json>(
      ZUMessageFilterManager::manager().messagesInConversationId(conversationId, content, conversationType));
}

long ZUMultiMessageViewController::numberOfRowsInSection(UITableView&, long) {
  return static_cast<long>(messages().size());
}

std::optional<CGFloat> ZUMultiMessageViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return ZUConversationTableViewCell::kHeight;
}

UITableViewCellPtr ZUMultiMessageViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUConversationTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  // Reached when the dequeued cell is missing or of another class; the row then stays a blank
  // standard cell.
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "empty");
  const Json& owner = ownerInfo();
  const Json& record = messages().at(static_cast<size_t>(indexPath.row));
  if (auto name = cell->nameLabel.lock()) {
    // The key's presence decides, not its value: a record with "userName" is shown by that name,
    // any other by "groupName".
    name->setText(tavi::stringValue(owner, tavi::jsonFind(owner, "userName") ? "userName" : "groupName"));
  }
  // Labels are held weakly by the cell, hence the lock before each use. The text is brought to one
  // line for the row.
  if (auto message = cell->messageLabel.lock()) message->setText(tavi::oneLine(tavi::stringValue(record, "content")));
  if (auto avatar = cell->portraintImageView.lock()) {
    tavi::setImageWithURL(avatar, tavi::stringValue(owner, "avatar"), UIImage::imageNamed("icon_avatar_default"));
  }
  if (auto focus = cell->focusView.lock()) focus->setHidden(true);
  if (auto time = cell->timeLabel.lock()) time->setHidden(true);
  return cell;
}

// The gap count for messageId sets how many of the newest messages are loaded, and so how far back
// the history reaches. The screen is only prepared here; the caller pushes it.
std::shared_ptr<ZUConversationViewController> ZUMultiMessageViewController::conversationFromMessage(
    uint64_t conversationType, const std::string& targetId, int64_t messageId) {
  auto chat = tavi::makeUI<ZUConversationViewController>();
  chat->conversationType = conversationType;
  chat->targetId = targetId;
  const int32_t count = ZUMessageFilterManager::manager().countOfGapWithMessage(messageId, targetId);
  const auto latest = ZCIMClient::sharedZCIMClient().getLatestMessages(conversationType, targetId, count);
  std::vector<std::shared_ptr<ZCMessageModel>> rows;
  // Walks the client's list backwards: ids 9, 8, 7 become rows 7, 8, 9. Null entries are skipped,
  // so there can be fewer rows than `count`.
  for (auto it = latest.rbegin(); it != latest.rend(); ++it) {
    if (*it) rows.push_back(std::make_shared<ZCMessageModel>(**it));
  }
  chat->dataRepository = std::move(rows);
  return chat;
}

void ZUMultiMessageViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  // Keeps the at() below from throwing on a row outside the current result.
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= messages().size()) return;
  const Json& record = messages().at(static_cast<size_t>(indexPath.row));
  const int64_t messageId = tavi::integerValue(record, "id");
  auto chat = conversationFromMessage(conversationType, conversationId, messageId);
  if (auto navigation = navigationController()) navigation->pushViewController(chat, true);
  // Runs even when there is no navigation controller and nothing was pushed, so the row does not
  // stay highlighted.
  table.deselectRowAtIndexPath(indexPath, true);
}
