/*
 * Runs the chat tab: a table of stored conversations with a friends table behind it and a search
 * field on top. Rows pass through willReloadTableData, which marks them as custom, and
 * willApplyTableData, which drops those not to be listed; a row's user or group is looked up when
 * it is drawn and kept in the model's extend, which opening the chat uses again. A received
 * message moves to the main thread, waits until its party is known, then updates its own row, and
 * the last of a batch has all rows read again. Asynchronous callbacks hold the list weakly.
 */
#include "chat/screens/zu_conversation_list_view_controller.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "chat/app/zephyun_manager.h"
#include "chat/app/zu_app_messages.h"
#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_message.h"
#include "chat/messages/zc_notification_contents.h"
#include "chat/screens/zu_conversation_table_view_cell.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/simple_controls.h"

namespace {

namespace zu_conversation_list_view_controller {
constexpr const char* kTag = "ZUConversationListViewController";
}  // namespace zu_conversation_list_view_controller
using Json = nlohmann::ordered_json;

namespace zu_conversation_list_view_controller {
ZCIMClient& client() { return ZCIMClient::sharedZCIMClient(); }
}  // namespace zu_conversation_list_view_controller
ZUCoreDataIMManager& store() { return ZUCoreDataIMManager::manager(); }

namespace zu_conversation_list_view_controller {
// Gives an empty string when there is no user id, so callers can compare it with a target id
// without a separate check.
std::string myUserId() { return ZUProfileManager::manager().userId().value_or(""); }
}  // namespace zu_conversation_list_view_controller

}  // namespace

// The notification centre is shared and outlives this list. The handlers hold the list weakly, so
// a late call does nothing, but without this removal every list ever opened would leave its
// handlers registered.
ZUConversationListViewController::~ZUConversationListViewController() {
  for (auto token : observers_) tavi::NotificationCenter::defaultCenter().removeObserver(token);
}

// ---- Loading

void ZUConversationListViewController::viewDidLoad() {
  // Set ahead of the base class's viewDidLoad so that the types are in place before any of its
  // loading starts. stayConversationTab counts unread messages over the same two types.
  displayConversationTypeArray = {ConversationType_PRIVATE, ConversationType_GROUP};
  ZCConversationListViewController::viewDidLoad();
  setAutomaticallyAdjustsScrollViewInsets(false);
  conversationListTableView->setSeparatorColor(UIColor(223.0 / 255, 223.0 / 255, 223.0 / 255, 1));
  // As in UIKit, an empty footer keeps a plain table from drawing separator lines in the unused
  // space below its last row.
  conversationListTableView->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  conversationListTableView->setSeparatorInset(UIEdgeInsetsMake(0, 15, 0, 15));

  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  auto& center = tavi::NotificationCenter::defaultCenter();
  for (const char* name : {ZephYunManager::kMatchFriendNotification, ZephYunManager::kDeleteFriendNotification,
                           ZephYunManager::kAddFriendNotification, "RefreshFriend"}) {
    observers_.push_back(center.addObserverForName(name, nullptr, [weak](const tavi::Notification& notification) {
      // Posted from any thread; the store and the views live on the main one.
      tavi::dispatchMain([weak, name = notification.name()] {
        // Only the name crosses to the main thread, and a bare notification is rebuilt around it.
        // notificationRefreshFirendList reads nothing else; a handler that needed the object or
        // user info would have to carry them over here.
        if (auto list = weak.lock()) list->notificationRefreshFirendList(tavi::Notification(name, nullptr, {}, nullptr));
      });
    }));
  }
  // Whenever the operator's friends, or the party of a conversation that came before this list, are
  // stored, their conversations pass this list's filter.
  for (const char* name : {ZUFriendsDataSource::kFriendsStoredNotification, ZephYunManager::kPartyStoredNotification}) {
    observers_.push_back(center.addObserverForName(name, nullptr, [weak](const tavi::Notification&) {
      if (auto list = weak.lock()) list->refreshConversationTableViewIfNeeded();
    }));
  }
  socialHomeMode = 0;
  updateNavigationRightItem();
  conversationTableviewConfig();
  view()->addSubview(friendsTableView());
  // Adding the friends table puts it on top, so it is sent back at once and the conversations are
  // what shows first.
  view()->sendSubviewToBack(friendsTableView());
  moveUpEmptyConversationView();
  navigationItem().setTitleView(segmentedControl());
}

void ZUConversationListViewController::conversationTableviewConfig() {
  ZUConversationTableViewCell::registerNib();
  // The identifier has to be the one rcConversationListTableViewCellForRowAtIndexPath dequeues
  // with, and the registration has to come before the first row is drawn.
  conversationListTableView->registerNib(ZUConversationTableViewCell::kNibName, kCellIdentifier);
  conversationListTableView->setScrollsToTop(true);
  auto bar = conversationSearchController()->searchBar();
  // The wrapper takes the search bar's frame, so the header height that viewDidLayoutSubviews
  // reads is the height of the field.
  auto header = tavi::makeUI<UIView>(bar->frame());
  header->addSubview(bar);
  conversationListTableView->setTableHeaderView(header);
}

// The move is relative to where the view stands, so a second call would raise it by another 100
// points. viewDidLoad calls it once, and viewDidLayoutSubviews then limits how high the text may
// end up.
void ZUConversationListViewController::moveUpEmptyConversationView() {
  if (!emptyConversationView) return;
  CGRect frame = emptyConversationView->frame();
  frame.origin.y -= 100;
  emptyConversationView->setFrame(frame);
}

// ---- Appearing

void ZUConversationListViewController::viewWillAppear(bool animated) {
  ZCConversationListViewController::viewWillAppear(animated);
  isOpenPopView = false;
  // Shown in the second a sign-out leaves before the sign-in screen (signed in elsewhere): the
  // signed-out user's store is closed, every row read from it now would name nobody, and there is
  // nobody to ask groups or friends for.
  if (!ZUSignInInForce()) return;
  // The answer comes later and refreshes the rows and the badge by itself. The reload further down
  // draws what is already held, so the tab does not wait for the network.
  requestGroupListServer();
  friendsDataSource()->reloadFriendData();
  conversationListTableView->reloadData();
  refreshBadge();
  stayConversationTab();
}

void ZUConversationListViewController::viewDidAppear(bool animated) {
  ZCConversationListViewController::viewDidAppear(animated);
  // The same second: the chat was closed with the sign-in, and the person is being told why; a
  // "login_again" set by that sign-out is the next user's list's to clear.
  if (!ZUSignInInForce()) return;
  auto& defaults = tavi::UserDefaults::standard();
  if (defaults.boolForKey(kLoginAgainKey)) {
    // The flag is cleared before the full friend reload. While it is set,
    // createConversationModelAndRefreshWithMessage leaves out its single-row updates, so leaving
    // it set would keep those switched off.
    defaults.setBool(false, kLoginAgainKey);
    if (!defaults.synchronize())
      TAVI_LOG(Warning, zu_conversation_list_view_controller::kTag, "login_again not written; kept in memory");
    friendsDataSource()->reloadFriendAllData();
  }
  // Back from a conversation its unread count and latest message have changed; the closing screen
  // has queued its read mark ahead of this reload.
  refreshConversationTableViewIfNeeded();
  showConnectingStatusOnNavigatorBar = true;
  reloginZephcloudAlert();
}

void ZUConversationListViewController::viewDidLayoutSubviews() {
  ZCConversationListViewController::viewDidLayoutSubviews();
  auto self = sharedAs<UIViewController>();
  const CGFloat top = tavi::topLayoutGuide(self)->length();
  const CGFloat bottom = tavi::bottomLayoutGuide(self)->length();
  const CGRect area = view()->bounds();
  // A visible network indicator takes 36 points above the conversations. In a view 800 high with
  // guides of 64 and 49, the table then starts at 100 and is 651 high; without the indicator it
  // starts at 64 and is 687 high.
  const CGFloat indicator = networkIndicatorView && !networkIndicatorView->isHidden() ? 36 : 0;
  conversationListTableView->setFrame(
      CGRectMake(0, top + indicator, area.size.width, std::max<CGFloat>(0, area.size.height - top - bottom - indicator)));
  // The field is tested rather than the accessor called, so a layout pass that comes before the
  // friends table exists simply skips it. This table leaves no room for the indicator.
  if (friendsTableView_) {
    friendsTableView_->setFrame(CGRectMake(0, top, area.size.width, std::max<CGFloat>(0, area.size.height - top - bottom)));
  }
  // Raised above the middle, the empty-list text still stays below the search field: on a short
  // screen the raise alone would put it on the field.
  if (emptyConversationView) {
    auto header = conversationListTableView->tableHeaderView();
    // With the table at 64 and a header of 44 the limit is 64 + 44 + 8 = 116: text placed at 90
    // moves down to 116, text at 150 stays. The table's frame must already be set above, since its
    // origin is used here.
    const CGFloat below = conversationListTableView->frame().origin.y + (header ? header->frame().size.height : 0) + 8;
    CGRect frame = emptyConversationView->frame();
    // The text is only ever moved down to the limit, so repeated layout passes do not make it
    // drift.
    if (frame.origin.y < below) {
      frame.origin.y = below;
      emptyConversationView->setFrame(frame);
    }
  }
}

void ZUConversationListViewController::viewWillDisappear(bool animated) {
  ZCConversationListViewController::viewWillDisappear(animated);
  // Pairs with viewDidAppear, which turns the flag on, so it is set only while the tab is on
  // screen.
  showConnectingStatusOnNavigatorBar = false;
}

// Unread messages bring the person back to the conversations whenever the tab appears. With none
// unread, the segment chosen before is kept.
void ZUConversationListViewController::stayConversationTab() {
  if (zu_conversation_list_view_controller::client().getUnreadCount(displayConversationTypeArray) <= 0) return;
  socialHomeMode = 0;
  segmentedControl()->setSelectedSegmentIndex(0);
  view()->sendSubviewToBack(friendsTableView());
  friendsTableView()->setHidden(true);
  conversationListTableView->setHidden(false);
  // As in UIKit, a tap on the status bar scrolls only when a single scroll view on screen accepts
  // it, so the two tables must never both have this on.
  conversationListTableView->setScrollsToTop(true);
  friendsTableView()->setScrollsToTop(false);
}

void ZUConversationListViewController::reloginZephcloudAlert() {
  // Status 0 is the only one that passes quietly; any other shows the not-connected hint.
  if (zu_conversation_list_view_controller::client().getConnectionStatus() != 0)
    ZUHintTool::tool().showTextHUD(kNotConnected, 1.5f);
}

// ---- Filtering

std::vector<std::shared_ptr<ZCConversationModel>> ZUConversationListViewController::willReloadTableData(
    std::vector<std::shared_ptr<ZCConversationModel>> dataSource) {
  // The models are shared, so the mark is set on the very objects passed in; the number and order
  // of rows stay as they were. createConversationModelWithMessage gives the rows it builds the
  // same mark.
  for (const auto& model : dataSource) model->conversationModelType = ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION;
  return dataSource;
}

std::vector<std::shared_ptr<ZCConversationModel>> ZUConversationListViewController::willApplyTableData(
    std::vector<std::shared_ptr<ZCConversationModel>> dataSource) {
  // Dropping a row here does not delete its conversation. It stays stored and is tested again at
  // the next read, which is why viewDidLoad asks for a re-read when friends or a party have been
  // stored.
  std::erase_if(dataSource, [](const auto& model) {
    return !ZephYunManager::isListedConversation(model->conversationType, model->targetId);
  });
  return dataSource;
}

// ---- Rows

std::shared_ptr<ZCConversationBaseCell> ZUConversationListViewController::rcConversationListTableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUConversationTableViewCell>(
      tableView.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  // The sign is tested before the cast, because a negative row turned into size_t would become a
  // huge number. A row out of range gets the cell back unfilled.
  if (!cell || indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= conversationListDataSource.size()) {
    return cell;
  }
  const auto& model = conversationListDataSource[static_cast<size_t>(indexPath.row)];
  if (model->conversationType != ConversationType_GROUP && model->conversationType != ConversationType_PRIVATE) {
    return cell;
  }
  // The party is looked up again at each drawing, so a changed name or picture shows after a plain
  // reload of the table, without the rows being read again.
  resolveExtend(*model);
  cell->displayCellWithModel(model);
  return cell;
}

// A group row gets a group model and a private row a user model, and onSelectedTableRow later
// tells them apart by type. Other kinds of conversation keep the extend they had.
void ZUConversationListViewController::resolveExtend(ZCConversationModel& model) {
  if (model.conversationType == ConversationType_GROUP) {
    model.extend = store().findGroupByID(model.targetId);
  } else if (model.conversationType == ConversationType_PRIVATE) {
    model.extend = findConversationTargetWithModel(model);
  }
}

CGFloat ZUConversationListViewController::rcConversationListTableViewHeightForRowAtIndexPath(UITableView&,
                                                                                           const NSIndexPath&) {
  return kRowHeight;
}

std::shared_ptr<ZUUserModel> ZUConversationListViewController::findConversationTargetWithModel(
    const ZCConversationModel& model) {
  // When the target is the operator, the other person is the sender. With own id "7", a row with
  // target "7" and sender "12" gives user 12, and so does a row whose target is "12".
  if (model.targetId == zu_conversation_list_view_controller::myUserId())
    return store().findUserByID(model.senderUserId);
  return store().findUserByID(model.targetId);
}

std::string ZUConversationListViewController::userNickName(const ZUUserModel& user) {
  // A note, when there is one, takes the place of the user's name in the chat title.
  return user.note ? *user.note : user.name();
}

// ---- Opening and deleting

void ZUConversationListViewController::onSelectedTableRow(ZCConversationModelType,
                                                          const std::shared_ptr<ZCConversationModel>& model,
                                                          const NSIndexPath&) {
  auto navigation = navigationController();
  if (!model || !navigation) return;
  // A row tapped before its cell was drawn has not been given its party yet.
  if (!model->extend) resolveExtend(*model);
  auto chat = tavi::makeUI<ZUConversationViewController>();
  chat->conversationType = model->conversationType;
  chat->targetId = model->targetId;
  chat->conversation = model;
  // Handed over as the row held it when it was tapped; the row itself catches up when
  // viewDidAppear reads the rows again on the way back.
  chat->unReadMessage = model->unreadMessageCount;
  chat->enableNewComingMessageIcon = true;
  chat->enableUnreadMessageIcon = true;
  // If the store knew neither a user nor a group for the row, both casts fail and the chat opens
  // without a title from here.
  if (auto user = std::dynamic_pointer_cast<ZUUserModel>(model->extend)) {
    chat->setTitle(userNickName(*user));
  } else if (auto group = std::dynamic_pointer_cast<ZUGroupModel>(model->extend)) {
    chat->setTitle(group->groupName.value_or(""));
  }
  chat->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(chat, true);
}

void ZUConversationListViewController::deleteHanderWithIndexPath(const NSIndexPath& indexPath) {
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= conversationListDataSource.size()) return;
  const auto model = conversationListDataSource[static_cast<size_t>(indexPath.row)];
  // A failed removal is logged and the row still leaves the table, so the conversation can come
  // back at the next read.
  if (!zu_conversation_list_view_controller::client().removeConversation(model->conversationType, model->targetId)) {
    TAVI_LOG(Warning, zu_conversation_list_view_controller::kTag, "conversation not removed: " + model->targetId);
  }
  // The model has to go before the table is told. As in UIKit, the table compares its row count
  // before and after the deletion, and a data source that still held the row would not match.
  conversationListDataSource.erase(conversationListDataSource.begin() + indexPath.row);
  conversationListTableView->deleteRowsAtIndexPaths({indexPath}, UITableViewRowAnimation::Fade);
  refreshBadge();
}

std::vector<std::shared_ptr<UITableViewRowAction>> ZUConversationListViewController::editActionsForRowAtIndexPath(
    UITableView&, const NSIndexPath&) {
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  auto action = UITableViewRowAction::rowActionWithStyle(
      UITableViewRowAction::Style::Default, kDeleteTitle, [weak](UITableViewRowAction&, const NSIndexPath& indexPath) {
        // The path used is the one passed in when the action is tapped, not the one this method
        // was asked about, since rows may have moved in between.
        if (auto list = weak.lock()) list->deleteHanderWithIndexPath(indexPath);
      });
  action->setBackgroundColor(UIColor::grayColor());
  return {action};
}

void ZUConversationListViewController::didDeleteConversationCell(const std::shared_ptr<ZCConversationModel>&) {
  conversationListTableView->reloadData();
}

void ZUConversationListViewController::notifyUpdateUnreadMessageCount() { refreshBadge(); }

void ZUConversationListViewController::refreshBadge() { ZephYunManager::shareZYManager().refreshBadge(); }

// ---- Received messages

void ZUConversationListViewController::didReceiveMessageNotification(const tavi::Notification& notification) {
  // The pointer form of any_cast returns null for an object of another type instead of throwing,
  // so a foreign notification is ignored, as is an empty message pointer.
  const auto* message = std::any_cast<std::shared_ptr<ZCMessage>>(&notification.object());
  if (!message || !*message) return;
  // A notification without "left" counts as the last of its batch, because 0 is the value that has
  // all rows read again further on.
  const int left = notification.userInfo().value("left", 0);
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  tavi::dispatchMain([weak, message = *message, left] {
    if (auto list = weak.lock()) list->handleReceivedMessage(message, left);
  });
}

void ZUConversationListViewController::handleReceivedMessage(const std::shared_ptr<ZCMessage>& message, int left) {
  // The chat manager makes sure of the party of every message it receives; the row waits for it.
  const bool greeting = dynamic_cast<ZUAcceptMessage*>(message->content.get()) != nullptr;
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  ZephYunManager::shareZYManager().ensureConversationParty(
      message, [weak, message, left, greeting](const std::shared_ptr<tavi::Object>& party) {
        auto list = weak.lock();
        if (!list) return;
        // With a known party the message updates its own row at once. Without one there is no row
        // to build, so only the end of the batch has the rows read. Three messages with left 2, 1
        // and 0 and known parties give three row updates and one full read.
        if (party) {
          if (greeting) list->reloadFriendData();
          list->createConversationModelAndRefreshWithMessage(message, party, left);
        } else if (left == 0) {
          list->refreshConversationTableViewIfNeeded();
        }
      });
}

std::shared_ptr<ZCConversationModel> ZUConversationListViewController::createConversationModelWithMessage(
    const ZCMessage& message, std::shared_ptr<tavi::Object> extend) {
  std::shared_ptr<ZCConversationModel> model;
  // A stored conversation supplies what the message lacks, such as the unread count. Without one,
  // a bare model with just the kind and the target is enough to make a row.
  if (auto stored =
          zu_conversation_list_view_controller::client().getConversation(message.conversationType, message.targetId)) {
    model = std::make_shared<ZCConversationModel>(ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION, *stored);
  } else {
    model = std::make_shared<ZCConversationModel>();
    model->conversationModelType = ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION;
    model->conversationType = message.conversationType;
    model->targetId = message.targetId;
  }
  model->extend = std::move(extend);
  // Sender and content are taken from the message in both cases, so the row shows this message
  // even if the stored conversation has not caught up with it.
  model->senderUserId = message.senderUserId;
  model->lastestMessage = message.content;
  return model;
}

void ZUConversationListViewController::createConversationModelAndRefreshWithMessage(
    const std::shared_ptr<ZCMessage>& message, std::shared_ptr<tavi::Object> extend, int left) {
  // The model is built before the hand-over to the main thread, and only the work on the table and
  // the badge is queued there.
  auto model = createConversationModelWithMessage(*message, std::move(extend));
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  tavi::dispatchMain([weak, model, left] {
    auto list = weak.lock();
    if (!list) return;
    // While a fresh sign-in is waiting for viewDidAppear to load all friends, single rows are not
    // touched. The full read at the end of a batch still runs.
    if (!tavi::UserDefaults::standard().boolForKey(kLoginAgainKey)) {
      list->refreshConversationTableViewWithConversationModel(model);
      list->refreshBadge();
    }
    if (left == 0) list->refreshConversationTableViewIfNeeded();
  });
}

// ---- Friends' notifications

void ZUConversationListViewController::notificationRefreshFirendList(const tavi::Notification& notification) {
  const std::string& name = notification.name();
  // Only a deletion has the rows read again here, since the lost friend's conversation may have to
  // leave the list. For an added friend that read comes from the friends-stored observer set up in
  // viewDidLoad.
  if (name == ZephYunManager::kDeleteFriendNotification) {
    refreshConversationTableViewIfNeeded();
    reloadFriendData();
  } else if (name == ZephYunManager::kMatchFriendNotification || name == "RefreshFriend" ||
             name == ZephYunManager::kAddFriendNotification) {
    // A friend stored by the chat manager (add_friend) shows in the friends tables at once too.
    reloadFriendData();
  }
}
