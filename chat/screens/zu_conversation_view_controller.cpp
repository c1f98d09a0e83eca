/*
 * Runs one chat, private or group, on top of the kit's conversation screen and adds the app's own
 * message rows, titles, buttons and taps. Loading hooks up notifications and bar items; each
 * appearance then refreshes the title and, for a group, the members, with server answers written
 * to the local store and the kit's info cache. Rows of the app's contents are sized, registered
 * and built from one table, and their taps come back here as delegate calls that push other
 * screens. Listening in to a recommended inquiry is the longest path: status query, price,
 * payment, then the inquiry page, with listeningIn_ blocking a second start meanwhile.
 */
#include "chat/screens/zu_conversation_view_controller.h"

#include <nlohmann/json.hpp>
#include <typeinfo>

#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "api/zu_request_manager.h"
#include "discover/discover_routes.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"
#include "trade/trade_routes.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_message.h"
#include "chat/app/zephyun_manager.h"
#include "chat/app/zu_app_messages.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "chat/screens/zu_conversation_main_view_controller.h"
#include "chat/screens/zu_group_setting_view_controller.h"
#include "chat/screens/zu_image_viewer_view_controller.h"
#include "chat/kit/zc_info_cache.h"
#include "chat/kit/zc_kit_models.h"
#include "chat/kit/zcim.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

constexpr const char* kTag = "ZUConversationViewController";
using Json = nlohmann::ordered_json;

const UIColor kLinkColour(255.0 / 255, 136.0 / 255, 26.0 / 255, 1);
const UIColor kReceivedText(63.0 / 255, 69.0 / 255, 63.0 / 255, 1);
// Top, left, bottom, right: these margins of the bubble picture keep their size while the middle
// stretches, so rounded corners do not distort on long messages.
const UIEdgeInsets kBubbleCaps = UIEdgeInsetsMake(20, 20, 10, 20);

namespace zu_conversation_view_controller {
// Single access point to the local store of users, groups and members, used by the methods and the
// request callbacks below.
ZUCoreDataIMManager& store() { return ZUCoreDataIMManager::manager(); }
}  // namespace zu_conversation_view_controller

// Swaps the bubble's picture for a stretchable one with the caps above. A missing view or a view
// without a picture is left alone, so it can be called on any cell.
void stretchBubble(const std::shared_ptr<UIImageView>& bubble) {
  if (!bubble || !bubble->image()) return;
  bubble->setImage(bubble->image()->resizableImageWithCapInsets(kBubbleCaps, UIImageResizingMode::Stretch));
}

}  // namespace

// The observers are registered under this object's address, so one call takes both off, and it has
// to happen before that address stops being valid.
ZUConversationViewController::~ZUConversationViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

// The id of the other side: the user in a private chat, the group in a group chat. The
// conversation model wins, then a non-empty userId, then targetId. With userId "12" and targetId
// "34" and no model the answer is "12"; once a model is set, its own targetId is returned whatever
// the other two hold.
std::string ZUConversationViewController::conversationTargetId() const {
  if (conversation) return conversation->targetId;
  if (!userId.empty()) return userId;
  return targetId;
}

// ---- Loading and appearing

void ZUConversationViewController::viewDidLoad() {
  // Before the kit's load, which lays out the first page of rows: a one-to-one chat's rows carry no
  // sender's name from the start, not only after the next reload.
  if (conversationType == ConversationType_PRIVATE) displayUserNameInCell = false;
  ZCConversationViewController::viewDidLoad();
  // The callbacks hold the screen weakly, so neither the notification centre nor the buttons keep
  // it alive after it is left.
  std::weak_ptr<ZUConversationViewController> weak = sharedAs<ZUConversationViewController>();
  tavi::NotificationCenter::defaultCenter().addObserver(this, ZephYunManager::kClearMessageNotification, nullptr,
                                                        [weak](const tavi::Notification& notification) {
                                                          if (auto self = weak.lock()) self->clearMessageAndRefreshView(notification);
                                                        });
  // A rename answered after the person left the group's settings lands while this screen shows.
  tavi::NotificationCenter::defaultCenter().addObserver(this, kZCKitUserInfoUpdateNotification, nullptr,
                                                        [weak](const tavi::Notification& notification) {
                                                          auto self = weak.lock();
                                                          // The notification reports user info changes in
                                                          // general, so anything that arrives in a private
                                                          // chat, or for another group, is dropped here. The
                                                          // name itself is not taken from the notification but
                                                          // read again from the store.
                                                          if (!self || self->conversationType != ConversationType_GROUP) return;
                                                          const auto& info = notification.userInfo();
                                                          if (tavi::stringValue(info, "groupId") == self->conversationTargetId()) {
                                                            self->showGroupName();
                                                          }
                                                        });
  setHidesBottomBarWhenPushed(true);
  enableSaveNewPhotoToLocalSystem = true;
  if (auto board = pluginBoardView()) {
    // The camera and album items are on every board; only the card may need adding.
    (void)board->updateItemWithTag(ZCChatSessionInputBarControl::kCameraTag, UIImage::imageNamed("fPhotograph"), "拍照");
    // The album item is on every board too.
    (void)board->updateItemWithTag(ZCChatSessionInputBarControl::kAlbumTag, UIImage::imageNamed("fPicture"), "照片");
    // The update reports whether an item with this tag was there. Inserting only on false keeps a
    // board that already has the card from showing it twice.
    if (!board->updateItemWithTag(kCardTag, UIImage::imageNamed("fCard"), "名片")) {
      board->insertItemWithImage(UIImage::imageNamed("fCard"), "名片", kCardTag);
    }
  }
  rightButtonItem();
  // Only a private chat has a single partner to ask about; a group's members are requested on each
  // appearance instead.
  if (conversationType == ConversationType_PRIVATE) requestThisFriendDetailInfo();
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_backBtn"),
                                               tavi::bindBlock("actionBack", [weak](tavi::Object*) {
                                                 if (auto self = weak.lock()) self->actionBack();
                                               }));
}

// Builds the settings button and puts it at the right of the bar. It relies on kFixedSpace being
// negative: the holder is widened by the part that is pushed past the edge.
void ZUConversationViewController::rightButtonItem() {
  auto button = UIButton::buttonWithType(UIButtonType::Custom);
  button->setFrame(CGRectMake(0, 0, 44, 44));
  button->setTitle(kSettingsTitle, UIControlStateNormal);
  button->setImage(UIImage::imageNamed("itemMore"), UIControlStateNormal);
  std::weak_ptr<ZUConversationViewController> weak = sharedAs<ZUConversationViewController>();
  button->addTarget(tavi::bindBlock("friendSettingController", [weak](tavi::Object*) {
                      if (auto self = weak.lock()) self->friendSettingController();
                    }),
                    UIControlEventTouchUpInside);
  auto space = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::FixedSpace);
  space->setWidth(UIViewControllerNavBar::kFixedSpace);
  // The negative space carries the bar's item past the bar's edge; the button sits at the left of a
  // holder that reaches that far, so it ends inside the bar as the other screens' bar buttons do.
  const CGFloat overhang = -UIViewControllerNavBar::kFixedSpace - 4;
  auto holder = std::make_shared<UIView>(CGRectMake(0, 0, 44 + overhang, 44));
  holder->addSubview(button);
  // The first item of the right-hand list lies nearest the edge, so the space has to come before
  // the holder to pull it outwards.
  navigationItem().setRightBarButtonItems({space, std::make_shared<UIBarButtonItem>(holder)});
}

// Runs on every appearance, also when a pushed screen is popped, so a name or member change made
// there shows on return. For a group the stored name is shown at once while the member request is
// still under way.
void ZUConversationViewController::viewWillAppear(bool animated) {
  ZCConversationViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
  addConversationsButtonAwayFromTheList();
  const std::string target = conversationTargetId();
  if (conversationType == ConversationType_GROUP) {
    showGroupName();
    requestMembersInGroup();
  } else if (conversationType == ConversationType_PRIVATE) {
    // A private chat's title is the note the person gave the partner, if it is not empty, else the
    // partner's name. With no stored record the title stays as it was set before.
    if (auto user = zu_conversation_view_controller::store().findUserByID(target))
      setTitle(user->note && !user->note->empty() ? *user->note : user->name());
  }
  // A caller may hand over a fixed list of messages. It replaces the loaded rows on each
  // appearance, after the kit's own work, and viewDidAppear then scrolls to its start.
  if (dataRepository) {
    conversationDataRepository = *dataRepository;
    reloadMessageList();
  }
}

// Takes the name from the local store, not from the server. A group that is not stored, or is
// stored without a name, gives an empty title.
void ZUConversationViewController::showGroupName() {
  auto group = zu_conversation_view_controller::store().findGroupByID(conversationTargetId());
  setTitle(group ? group->groupName.value_or("") : "");
}

// Scrolling waits until the screen has appeared, and happens only for a handed-over list; an
// ordinary chat keeps the position the kit gives it.
void ZUConversationViewController::viewDidAppear(bool animated) {
  ZCConversationViewController::viewDidAppear(animated);
  if (dataRepository) scrollToTop(true);
}

// A navigation controller that was itself presented is dismissed with everything on it; otherwise
// only this screen is popped. Presented is checked first, because a pop cannot close a presented
// stack from its root.
void ZUConversationViewController::actionBack() {
  auto navigation = navigationController();
  if (navigation && navigation->presentingViewController()) {
    navigation->dismissViewControllerAnimated(true);
  } else if (navigation) {
    navigation->popViewControllerAnimated(true);
  }
}

// ---- The partner and the members

void ZUConversationViewController::requestThisFriendDetailInfo() {
  // The id is copied into the callback, so the answer is filed under the user it was asked for
  // even if the screen has changed or gone by then.
  const std::string target = conversationTargetId();
  std::weak_ptr<ZUConversationViewController> weak = sharedAs<ZUConversationViewController>();
  ZUHttpsRequestManager::manager().requestFirendListWithInfo(
      Json{{"to_user_id", tavi::integerValue(Json(target))}},
      [weak, target](const ZUResult& answer, const std::optional<ZUError>& error) {
        const Json* list = (error || !answer) ? nullptr : tavi::jsonFind(*answer, "data_list");
        // The last entry of data_list is the one used, so the list must be a non-empty array
        // ending in an object. On anything else the store, the cache and the title keep what they
        // have.
        if (!list || !list->is_array() || list->empty() || !list->back().is_object()) {
          if (!error) TAVI_LOG(Warning, kTag, "friend query without a record: nothing changes");
          return;
        }
        auto user = ZUUserModel::initWithUserInfo(list->back());
        // The store and the cache are updated even when the screen is gone, since other screens
        // read them too; only the title needs the screen to be alive.
        zu_conversation_view_controller::store().insertUesr(user);
        ZCIM::shareZCIM().infoCache().refreshUserInfo(user, target);
        if (auto self = weak.lock()) self->setTitle(user->note.value_or(user->name()));
      });
}

// Fetches the group's members and replaces both memberModels and the stored rows with them. An
// error, or an answer without a data_list array, leaves both untouched.
void ZUConversationViewController::requestMembersInGroup() {
  const std::string groupId = conversationTargetId();
  std::weak_ptr<ZUConversationViewController> weak = sharedAs<ZUConversationViewController>();
  ZUHttpsRequestManager::manager().requestGroupMembersWithInfo(
      Json{{"id", groupId}}, [weak, groupId](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self || error) return;
        const Json* list = answer ? tavi::jsonFind(*answer, "data_list") : nullptr;
        if (!list || !list->is_array()) {
          TAVI_LOG(Warning, kTag, "member list without a data_list array: the stored members stay");
          return;
        }
        // Cleared only once a valid array is in hand. An empty array is a valid answer: it leaves
        // no members here or in the store. Entries that are not objects are skipped one by one.
        self->memberModels.clear();
        for (const auto& entry : *list) {
          if (entry.is_object()) self->memberModels.push_back(ZUGroupMemberModel::initWithMemberInfo(entry, groupId));
        }
        self->saveMembersAtLocal();
        if (auto group = zu_conversation_view_controller::store().findGroupByID(groupId))
          zu_conversation_view_controller::store().insertGroup(group);
      });
}

// Replaces the group's stored members by memberModels, which must therefore be filled first, as
// requestMembersInGroup does.
void ZUConversationViewController::saveMembersAtLocal() {
  const std::string groupId = conversationTargetId();
  // Deleting before inserting removes people who have left the group; inserting alone would leave
  // their rows behind. The cached group user info is dropped last, when the new rows are already
  // in the store.
  zu_conversation_view_controller::store().deleteMembersInGroup(groupId);
  zu_conversation_view_controller::store().insertMembers(memberModels);
  ZCIM::shareZCIM().infoCache().clearGroupUserInfo(groupId);
}

// ---- Sending

std::optional<std::string> ZUConversationViewController::pushTextFor(const ZCMessageContent& content) const {
  // Builds the notification text for an outgoing message, for groups only, since there the reader
  // must be told who is speaking. With the name Ann, the text "hi" becomes "Ann:hi", while a
  // picture or voice message gives her name and a fixed phrase. Other contents, and private chats,
  // return nothing.
  if (conversationType != ConversationType_GROUP) return std::nullopt;
  const std::string name = ZephYunManager::myNameInConversation(conversationType, conversationTargetId());
  if (auto text = dynamic_cast<const ZCTextMessage*>(&content)) return tavi::format("%@:%@", name, text->content.value_or(""));
  if (dynamic_cast<const ZCImageMessage*>(&content)) return name + "在群聊中发送了一张图片";
  if (dynamic_cast<const ZCVoiceMessage*>(&content)) return name + "在群聊中发送了一段语音";
  return std::nullopt;
}

// Replaces the kit's send so that each message carries the push text made here. The text passed in
// by the caller is ignored, which is why that parameter has no name.
void ZUConversationViewController::sendMessage(std::shared_ptr<ZCMessageContent> content, std::optional<std::string>) {
  if (!content) return;
  // Has to be worked out before the call below, because the move leaves content empty.
  auto push = pushTextFor(*content);
  ZCConversationViewController::sendMessage(std::move(content), std::move(push));
}

void ZUConversationViewController::sendMediaMessage(std::shared_ptr<ZCMessageContent> content,
                                                    std::optional<std::string>) {
  // The same rule as in sendMessage: no content means nothing is sent, and the push text is read
  // from the content before it is moved away.
  if (!content) return;
  auto push = pushTextFor(*content);
  ZCConversationViewController::sendMediaMessage(std::move(content), std::move(push));
}

// ---- The friend card

void ZUConversationViewController::pluginBoardViewClickedItemWithTag(long tag) {
  // Only the card item belongs to the app. Camera, album and all other tags go on to the kit,
  // which would otherwise no longer react to them.
  if (tag != kCardTag) return ZCConversationViewController::pluginBoardViewClickedItemWithTag(tag);
  auto self = sharedAs<ZUConversationViewController>();
  auto picker = ZUScreenWithClass<ZUFriendOrderScreen>(kZUFriendOrderClass, [&](ZUFriendOrderScreen& screen) {
    screen.setDelegate(std::static_pointer_cast<ZUFriendOrderViewControllerDelegate>(self));
  });
  // The picker gets a navigation controller of its own because it is presented over the chat
  // rather than pushed. Its choice comes back through friendOrderController.
  if (picker) presentViewController(tavi::makeUI<ZUBaseNavigationController>(picker), true);
}

// Sends the chosen friend as a card into this chat, after asking for that friend's trade figures.
// The callback holds the screen strongly, so the card still goes out if the person leaves the chat
// before the answer comes.
void ZUConversationViewController::friendOrderController(UIViewController&, const std::shared_ptr<ZUUserModel>& model) {
  if (!model) return;
  auto self = sharedAs<ZUConversationViewController>();
  ZUHttpsRequestManager::manager().requestUserTradeInfoWithUserId(
      Json(model->userId.value_or("")), [self, model](const ZUResult& answer, const std::optional<ZUError>& error) {
        if (error) return;
        const Json* list = answer ? tavi::jsonFind(*answer, "data_list") : nullptr;
        // An answer without a usable last record still sends a card, built from the chosen friend
        // with empty trade info. Only a request error, handled above, stops the sending.
        const Json card = list && list->is_array() && !list->empty() && list->back().is_object()
                              ? list->back()
                              : model->userInfoWithEmptyTradeInfo();
        const std::string target = self->conversationTargetId();
        auto& manager = ZephYunManager::shareZYManager();
        if (self->conversationType == ConversationType_GROUP) return manager.sendFriendCardToGroup(target, card);
        // The partner by the stored record, or by the target id when the store does not keep them.
        auto partner = zu_conversation_view_controller::store().findUserByID(target);
        manager.sendFriendCardToUsers({partner ? ZUChatUser(*partner) : ZUChatUser(target)}, card);
      });
}

// ---- Rows

CGFloat ZUConversationViewController::appContentHeadRoom(const ZCMessageModel& model) {
  // Space above an app row's content, for the time line and the sender's name. With the time shown
  // it is 55 for a received group message and 40 for any other; without it, 17 in a group, whoever
  // sent the message, and 5 elsewhere.
  if (model.isDisplayMessageTime) {
    if (model.messageDirection == MessageDirection_RECEIVE && model.conversationType == ConversationType_GROUP) return 55;
    return 40;
  }
  return model.conversationType == ConversationType_GROUP ? 17 : 5;
}

namespace {

// One row per content of the app's own: the cell that shows it and that cell's content height.
struct AppContentRow {
  // A reference, because type_info cannot be copied; the objects behind typeid live as long as the
  // program, so it never dangles.
  const std::type_info& type;
  const char* identifier;
  CGFloat height;
  // Makes one new cell. A plain function pointer is enough, since the cells need nothing but their
  // class.
  UICollectionViewCellPtr (*make)();
};

template <class Cell>
UICollectionViewCellPtr makeAppCell() {
  // Starts with an empty frame; the row's real size comes from sizeForUnknownContent.
  return tavi::makeUI<Cell>(CGRectZero);
}

// The one place to add a new content: height, identifier and cell maker are all looked up here.
// Rows that share an identifier must name the same cell class, as the stock and inquiry rows do,
// because registration goes by identifier.
const AppContentRow kAppContentRows[] = {
    {typeid(ZUTradeDynamicMessage), "ZUTradeDynamicMessageCell", 65, makeAppCell<ZUTradeDynamicMessageCell>},
    {typeid(ZUStockMessage), "ZUInquireMessageCell", 58, makeAppCell<ZUInquireMessageCell>},
    {typeid(ZUInquireMessage), "ZUInquireMessageCell", 58, makeAppCell<ZUInquireMessageCell>},
    {typeid(ZURecommendFriendMessage), "ZURecommendFriendMessageCell", 87, makeAppCell<ZURecommendFriendMessageCell>},
    {typeid(ZUInfomationMessage), "ZUInformationMessageCell", 89, makeAppCell<ZUInformationMessageCell>},
    {typeid(ZUAcceptMessage), "ZUAcceptMessageCell", 58, makeAppCell<ZUAcceptMessageCell>},
};

// By exact class: a subclass is not the content these rows are for.
const AppContentRow* appContentRow(const ZCMessageContent& content) {
  for (const auto& row : kAppContentRows) {
    // typeid on the reference gives the class of the object itself, not ZCMessageContent. The
    // classes in the table are distinct, so at most one row matches and their order does not
    // matter.
    if (row.type == typeid(content)) return &row;
  }
  return nullptr;
}

}  // namespace

// Height of the content alone, without the head room; empty for a content that is not in the
// table.
std::optional<CGFloat> ZUConversationViewController::appContentHeight(const ZCMessageContent& content) {
  const AppContentRow* row = appContentRow(content);
  return row ? std::optional<CGFloat>(row->height) : std::nullopt;
}

// Size of an app row: full screen width, and content height plus head room. A friend card received
// in a group with the time shown is 87 + 55 = 142 high; an inquiry in a private chat without the
// time is 58 + 5 = 63. No size is returned for a bad index, a missing content or a content the
// table does not know.
std::optional<CGSize> ZUConversationViewController::sizeForUnknownContent(UICollectionView&, const NSIndexPath& indexPath) {
  // The negative test comes first, because the cast to size_t would turn -1 into a huge number.
  if (indexPath.item() < 0 || static_cast<size_t>(indexPath.item()) >= conversationDataRepository.size()) return std::nullopt;
  const auto& model = conversationDataRepository[static_cast<size_t>(indexPath.item())];
  if (!model->content) return std::nullopt;
  auto height = appContentHeight(*model->content);
  if (!height) return std::nullopt;
  return CGSizeMake(UIScreen::mainScreen().bounds().size.width, *height + appContentHeadRoom(*model));
}

// The name under which registerCellForCollection registered the cell for this content, or null
// when the table has no row for it.
const char* ZUConversationViewController::appCellIdentifier(const ZCMessageContent& content) {
  const AppContentRow* row = appContentRow(content);
  return row ? row->identifier : nullptr;
}

void ZUConversationViewController::registerCellForCollection() {
  // Two contents share the inquiry cell; registering it again under its name changes nothing.
  for (const auto& row : kAppContentRows) {
    // Copies the maker into the closure, so the closure does not refer back to the loop variable.
    registerClass(row.identifier, [make = row.make](const std::string&) { return make(); });
  }
}

// Gives the cell for an app row, using the same table as the sizing, so a row that got a size here
// also has an identifier. It returns null on a bad index, an unknown content or a cell that is not
// a ZUAppMessageCell.
std::shared_ptr<ZCMessageBaseCell> ZUConversationViewController::cellForUnknownContent(UICollectionView& collection,
                                                                                       const NSIndexPath& indexPath) {
  if (indexPath.item() < 0 || static_cast<size_t>(indexPath.item()) >= conversationDataRepository.size()) return nullptr;
  const auto& model = conversationDataRepository[static_cast<size_t>(indexPath.item())];
  const char* identifier = model->content ? appCellIdentifier(*model->content) : nullptr;
  if (!identifier) return nullptr;
  auto cell = std::dynamic_pointer_cast<ZUAppMessageCell>(collection.dequeueReusableCellWithReuseIdentifier(identifier, indexPath));
  // Set on each dequeue, because a cell may be new or reused; without it the taps on the row would
  // not reach the handlers further down.
  if (cell) cell->cellDelegate = std::static_pointer_cast<ZUAppMessageCellDelegate>(sharedAs<ZUConversationViewController>());
  return cell;
}

// Gives the kit's text and voice cells the app's look just before they show. Cells are reused, so
// link style, bubble and text colour are all set again each time; other cells pass through
// unchanged.
void ZUConversationViewController::willDisplayMessageCell(const std::shared_ptr<ZCMessageBaseCell>& cell,
                                                          const NSIndexPath&) {
  if (auto text = std::dynamic_pointer_cast<ZCTextMessageCell>(cell)) {
    TextAttributes link;
    link.foregroundColor = kLinkColour;
    link.underline = true;
    link.underlineColor = kLinkColour;
    TextAttributes phone;
    phone.foregroundColor = kLinkColour;
    phone.underline = false;
    text->textLabel->setAttributesForKind(ZCDetectedItem::kLink, link);
    text->textLabel->setAttributesForKind(ZCDetectedItem::kPhoneNumber, phone);
    stretchBubble(text->bubbleBackgroundView);
    // A cell without a model counts as received and gets the dark text; white is only for messages
    // the person sent.
    const bool sent = text->model() && text->model()->messageDirection == MessageDirection_SEND;
    text->textLabel->setTextColor(sent ? UIColor::whiteColor() : kReceivedText);
  } else if (auto voice = std::dynamic_pointer_cast<ZCVoiceMessageCell>(cell)) {
    stretchBubble(voice->bubbleBackgroundView);
  }
}

// ---- All conversations

void ZUConversationViewController::addConversationsButtonAwayFromTheList() {
  // Adds a button to the list of all conversations when the chat was opened from somewhere else,
  // such as a profile. It is called on each appearance, and the kept conversationsButton makes
  // sure the button is added once only.
  auto navigation = navigationController();
  if (!navigation || conversationsButton) return;
  for (const auto& screen : navigation->viewControllers()) {
    if (std::dynamic_pointer_cast<ZUConversationListViewController>(screen) ||
        std::dynamic_pointer_cast<ZUConversationMainViewController>(screen)) {
      return;  // the list is one step back already
    }
  }
  conversationsButton = UIButton::buttonWithType(UIButtonType::Custom);
  conversationsButton->setTitle(kConversationsTitle, UIControlStateNormal);
  conversationsButton->setTitleColor(kReceivedText, UIControlStateNormal);
  conversationsButton->titleLabel()->setFont(UIFont::fontWithName("PingFangSC-Regular", 15));
  conversationsButton->setFrame(CGRectMake(0, 0, 44, 44));
  std::weak_ptr<ZUConversationViewController> weak = sharedAs<ZUConversationViewController>();
  conversationsButton->addTarget(tavi::bindBlock("openAllConversations", [weak](tavi::Object*) {
                                   if (auto self = weak.lock()) self->openAllConversations();
                                 }),
                                 UIControlEventTouchUpInside);
  // Appends to the items already there, because setting a fresh list would drop the back button
  // that viewDidLoad put in.
  auto items = navigationItem().leftBarButtonItems();
  items.push_back(std::make_shared<UIBarButtonItem>(conversationsButton));
  navigationItem().setLeftBarButtonItems(std::move(items));
}

// Pushes a new list on top of the chat instead of going back, as the button is offered only when
// no such list was found in the stack.
void ZUConversationViewController::openAllConversations() {
  auto navigation = navigationController();
  if (!navigation) return;
  auto conversations = tavi::makeUI<ZUConversationMainViewController>();
  conversations->setTitle(kConversationsTitle);
  conversations->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(conversations, true);
}

// ---- Friend request

void ZUConversationViewController::addFriendByUserId(const std::string& friendId) {
  // Sends a friend request and, once the server has accepted it, tells the other person by a
  // command message and takes the friend card off the screen. The callback holds the screen
  // strongly, so both steps run even after the chat was left.
  auto self = sharedAs<ZUConversationViewController>();
  ZUHttpsRequestManager::manager().requestAddFriendWithInfo(
      Json{{"to_user_id", friendId}, {"source_channel", kRecommendedChannel}},
      [self, friendId](const ZUResult&, const std::optional<ZUError>& error) {
        if (error) {
          constexpr int64_t kFriendsAlready = 10040;
          // The code for people who are friends already gets the app's own wording; any other
          // error shows the server's error_info, if it sent one.
          std::string reason = error->code == kFriendsAlready ? kAlreadyFriends : std::string();
          if (reason.empty() && error->userInfo) reason = tavi::stringValue(*error->userInfo, "error_info");
          // A lost connection carries no answer: the client has said so already.
          if (!reason.empty()) (void)ZUHintTool::tool().showTextHUD(reason, 1.5f);
          return;
        }
        ZephYunManager::shareZYManager().sendAddFriendCommandMessageToUserId(friendId, nullptr);
        if (auto card = self->friendInfoView) {
          // The card sits on its backdrop: both leave the screen (but never the screen's own view).
          auto backdrop = card->superview();
          if (backdrop && backdrop != self->viewIfLoaded()) {
            backdrop->removeFromSuperview();
          } else {
            card->removeFromSuperview();
          }
        }
        self->friendInfoView = nullptr;
      });
}

// ---- Taps and settings

void ZUConversationViewController::friendSettingController() {
  // Opens the settings for the kind of chat this is, handing over the target id and the title now
  // shown as the name. Any other kind of conversation leaves settings null, and nothing is pushed.
  auto navigation = navigationController();
  if (!navigation) return;
  const std::string target = conversationTargetId();
  const std::string name = title();
  std::shared_ptr<UIViewController> settings;
  if (conversationType == ConversationType_PRIVATE) {
    settings = ZUScreenWithClass<ZUFriendSettingScreen>(kZUFriendSettingClass, [&](ZUFriendSettingScreen& screen) {
      screen.setUserId(target);
      screen.setUserName(name);
    });
  } else if (conversationType == ConversationType_GROUP) {
    settings = ZUViewControllerFactory::viewControllerWithClass("ZUGroupSettingViewController");
    // The factory returns a plain view controller, so the cast must succeed before the group's
    // fields can be filled in.
    if (auto group = std::dynamic_pointer_cast<ZUGroupSettingViewController>(settings)) {
      group->groupId = target;
      group->groupName = name;
      group->conversation = conversation;
    }
  }
  if (settings) navigation->pushViewController(settings, true);
}

void ZUConversationViewController::clearMessageAndRefreshView(const tavi::Notification& notification) {
  const auto& info = notification.userInfo();
  // Another conversation's clearing leaves this one as it is.
  if (info.is_object() && info.contains("targetId") &&
      (info.value("targetId", "") != targetId || info.value("conversationType", uint64_t{0}) != conversationType)) {
    return;
  }
  // Empties the rows first and then reloads, so the list shows nothing until new messages come.
  conversationDataRepository.clear();
  reloadMessageList();
}

// A tap on a picture opens the app's own viewer; a null model or any other content goes on to the
// kit.
void ZUConversationViewController::didTapMessageCell(const std::shared_ptr<ZCMessageModel>& model) {
  if (!model || !std::dynamic_pointer_cast<ZCImageMessage>(model->content)) {
    ZCConversationViewController::didTapMessageCell(model);
    return;
  }
  auto navigation = navigationController();
  if (!navigation) return;
  auto& manager = ZephYunManager::shareZYManager();
  auto viewer = tavi::makeUI<ZUImageViewerViewController>();
  // The viewer gets all the conversation's picture messages and the id of the tapped one, so it
  // can start there and move to the others.
  viewer->imageMessages = manager.imageMessageWithConversation(*manager.createConverstionModelType(
      static_cast<unsigned>(conversationType), targetId));
  viewer->currentMessageId = model->messageId;
  navigation->pushViewController(viewer, true);
}

// ---- Taps on portraits and the app's rows

void ZUConversationViewController::push(const std::shared_ptr<UIViewController>& controller) {
  // Common way out for the taps below. It does nothing without a navigation controller or when the
  // wanted screen could not be made, so callers need not check either.
  if (auto navigation = navigationController(); navigation && controller) navigation->pushViewController(controller, true);
}

void ZUConversationViewController::didTapCellPortrait(const std::string& userId) { gotoDynamicViewControllerWithUserId(userId); }

void ZUConversationViewController::gotoDynamicViewControllerWithUserId(const std::string& id) {
  // User ids travel through the chat as text, but the page takes a number, so the id is converted
  // here.
  const long long value = tavi::integerValue(Json(id));
  push(ZUScreenWithClass<ZUTradeDymaicScreen>(kZUTradeDymaicClass, [value](ZUTradeDymaicScreen& page) { page.setUserId(value); }));
}

// Puts the three texts into a stock record and opens its detail page; used for the stock label of
// a trade row and for a shared stock.
void ZUConversationViewController::openStockDetail(const std::string& code, const std::string& type,
                                                   const std::string& name) {
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = code;
  stock->setCodeType(type);
  stock->stockName = name;
  push(ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass, [&](ZUStockDetailScreen& page) { page.setStock(stock); }));
}

// Opens the trade page for the stock in a trade row, on the side that was traded: kind "1" selects
// tab 0, kind "2" tab 1. Rows with another content are ignored.
void ZUConversationViewController::didTappedMessageCell(ZCMessageBaseCell&, const std::shared_ptr<ZCMessageModel>& model) {
  auto trade = model ? std::dynamic_pointer_cast<ZUTradeDynamicMessage>(model->content) : nullptr;
  if (!trade) return;
  // Only a buy ("1") or a sell ("2") can be followed; the row shows no button for anything else.
  const std::string kind = trade->tradeType.value_or("");
  if (kind != "1" && kind != "2") return;
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = trade->stockCode.value_or("");
  stock->setCodeType(trade->stockType.value_or(""));
  stock->stockName = trade->stockName.value_or("");
  push(ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass, [&](ZUTradeProcessScreen& page) {
    page.setSelectedTabIndex(kind == "1" ? 0 : 1);
    page.setQuoteStock(stock);
  }));
}

void ZUConversationViewController::didTappedStockLabelWithModel(const std::shared_ptr<ZCMessageModel>& model) {
  auto trade = model ? std::dynamic_pointer_cast<ZUTradeDynamicMessage>(model->content) : nullptr;
  if (trade) openStockDetail(trade->stockCode.value_or(""), trade->stockType.value_or(""), trade->stockName.value_or(""));
}

void ZUConversationViewController::didTappedInquireMessageCell(ZCMessageBaseCell&,
                                                               const std::shared_ptr<ZCMessageModel>& model) {
  // What opens depends on content and direction. A shared stock opens its detail page, an inquiry
  // the person sent opens its progress page, a received one whose title begins with 推荐 starts the
  // listen-in, and any other received one brings up the reply panel.
  if (!model) return;
  // Folds the keyboard or board away first, so that it does not stay open under the page or panel
  // that follows.
  if (chatSessionInputBarControl) chatSessionInputBarControl->resetToDefaultStatus(true);
  auto inquiry = std::dynamic_pointer_cast<ZUInquireMessage>(model->content);
  if (!inquiry) {
    if (auto stock = std::dynamic_pointer_cast<ZUStockMessage>(model->content)) {
      openStockDetail(stock->stockCode.value_or(""), stock->stockType.value_or(""), stock->stockName.value_or(""));
    }
    return;
  }
  if (model->messageDirection == MessageDirection_SEND) {
    push(ZUScreenWithClass<ZUCheckInquireScreen>(kZUCheckInquireClass, [&](ZUCheckInquireScreen& page) {
      page.setTrackId(inquiry->inquireId.value_or(""));
      page.setMessage(inquiry);
    }));
    return;
  }
  // A test for the beginning only: rfind with position 0 looks nowhere else, so a title with the
  // word further on counts as an ordinary inquiry.
  if (inquiry->title.value_or("").rfind("推荐", 0) == 0) {
    if (listeningIn_) return;  // one listen-in at a time: a second tap could pay twice
    // Kept before either path below, because enterTrackControllerWithInquireId reads it when it
    // opens the page. The check above keeps another tap from changing it while a listen-in runs.
    currentInquireMessage = inquiry;
    const std::string inquireId = inquiry->inquireId.value_or("");
    // Paid for here while the person was elsewhere: it is theirs, whatever the server says yet.
    if (listenIns_.wasPaidFor(inquireId)) return enterTrackControllerWithInquireId(inquireId);
    return requestAlreadyEavesdropWithTrackId(inquireId);
  }
  // Asked of me: the asker is the message's sender (in a group the target is the group).
  if (auto& presenter = ZUReplyViewPresenter()) {
    presenter(view(), sharedAs<UIViewController>(), inquiry, model->senderUserId);
  } else {
    TAVI_LOG(Info, kTag, "no reply panel to answer the inquiry");
  }
}

void ZUConversationViewController::requestAlreadyEavesdropWithTrackId(const std::string& inquireId) {
  // Set before the request goes out, so a quick second tap is turned away. Each way the listen-in
  // can end on a living screen has to clear it again, or later taps on recommended inquiries would
  // do nothing.
  listeningIn_ = true;
  // The time is 2 to the power of 31 seconds, in effect no limit: the hint stays until the answer
  // hides it.
  auto hud = ZUHintTool::tool().showTextHUD(kQuerying, 2147483648.0f);
  std::weak_ptr<ZUConversationViewController> weak = sharedAs<ZUConversationViewController>();
  ZUHttpsRequestManager::manager().requestInquireEavesdropWithInfo(
      Json{{"track_id", inquireId}}, [weak, hud, inquireId](const ZUResult& answer, const std::optional<ZUError>& error) {
        // Hidden before the check on the screen, so the hint also goes away when the chat has been
        // closed meanwhile.
        if (hud) hud->hideAnimated(true);
        auto self = weak.lock();
        if (!self) return;
        if (error || !answer) {
          self->listeningIn_ = false;
          if (ZUFailureUntold(error) && isShownOnTop(*self)) ZUHintTool::tool().showTextHUD(kQueryFailed, 1.5f);
          return;
        }
        // Gone on meanwhile (back to the list and into another chat, or a page opened over this one):
        // the inquiry would open, or its price be asked, over what the person is at now.
        if (!isShownOnTop(*self)) {
          self->listeningIn_ = false;
          TAVI_LOG(Info, kTag, "listen-in status answered after the chat was left");
          return;
        }
        // Either sign is enough. A track_status of 4 counts as heard even with track_eavesdropd at
        // 0, while a status of 3 counts only when track_eavesdropd is 1.
        const bool heard =
            tavi::integerValue(*answer, "track_eavesdropd") == 1 || tavi::integerValue(*answer, "track_status") > 3;
        self->listenInWithInquireId(inquireId, heard);
      });
}

// Fills in this screen's part of the shared listen-in: the wording, how to ask the price, how to
// pay, what to open and what to do at the end. ZUListenIn is given these steps together with
// listenIns_ and the heard flag.
void ZUConversationViewController::listenInWithInquireId(const std::string& inquireId, bool heard) {
  std::weak_ptr<ZUConversationViewController> weak = sharedAs<ZUConversationViewController>();
  ZUListenInPlace place;
  place.title = kPayTitle;
  // For a price of 5 the question reads "是否支付 5塔豆 打听此消息". The cast is there because %li expects a
  // long, which is not the same type as int64_t everywhere.
  place.message = [](int64_t price) { return tavi::format("是否支付 %li塔豆 打听此消息", static_cast<long>(price)); };
  place.confirmFirst = true;
  place.loadingWhilePriced = true;
  place.askPrice = [](auto answered) { ZURequestManager::manager().requestListenInPrice(std::move(answered)); };
  place.pay = [weak, inquireId](int64_t price, std::function<void(bool taken)> answered) {
    if (auto self = weak.lock()) self->requestEavesdropWithInquireId(inquireId, price, std::move(answered));
  };
  place.open = [weak, inquireId] {
    if (auto self = weak.lock()) self->enterTrackControllerWithInquireId(inquireId);
  };
  // Lets the next tap start a listen-in again, also when this one ended without the inquiry being
  // opened.
  place.ended = [weak] {
    if (auto self = weak.lock()) self->listeningIn_ = false;
  };
  ZUListenIn(sharedAs<UIViewController>(), listenIns_, inquireId, heard, std::move(place));
}

// Pays count for the inquiry and reports back through answered. Payment counts as taken when the
// request comes back without an error; the body of the answer is not looked at.
void ZUConversationViewController::requestEavesdropWithInquireId(const std::string& inquireId, long long count,
                                                                 std::function<void(bool taken)> answered) {
  std::weak_ptr<ZUConversationViewController> weak = sharedAs<ZUConversationViewController>();
  ZUHttpsRequestManager::manager().requestListenInquireWithInfo(
      Json{{"track_id", inquireId}, {"mod_count", count}},
      [weak, answered = std::move(answered)](const ZUResult&, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        // The hint appears only while this chat is on top, so it does not turn up over another
        // page.
        if (ZUFailureUntold(error) && isShownOnTop(*self)) ZUHintTool::tool().showTextHUD(kPayFailed, 1.5f);
        if (answered) answered(!error);
      });
}

void ZUConversationViewController::enterTrackControllerWithInquireId(const std::string& inquireId) {
  // Cleared here as well, since the listen-in has reached its goal. Coming straight from an
  // inquiry that was already paid for, it is false anyway.
  listeningIn_ = false;
  // The message the tap stored in currentInquireMessage; the page needs it as well as the id.
  auto message = currentInquireMessage;
  push(ZUScreenWithClass<ZUCheckInquireScreen>(kZUCheckInquireClass, [&](ZUCheckInquireScreen& page) {
    page.setTrackId(inquireId);
    page.setMessage(message);
  }));
}

void ZUConversationViewController::didTappedRecommendMessageCell(ZCMessageBaseCell&,
                                                                 const std::shared_ptr<ZCMessageModel>& model) {
  auto card = model ? std::dynamic_pointer_cast<ZURecommendFriendMessage>(model->content) : nullptr;
  if (!card) return;
  if (chatSessionInputBarControl) chatSessionInputBarControl->resetToDefaultStatus(true);
  // The id goes through a number and back to text, so friendUserId holds plain decimal digits
  // whatever form the card had.
  friendUserId = tavi::format("%lld", static_cast<long long>(tavi::integerValue(Json(card->userId.value_or("")))));
  gotoDynamicViewControllerWithUserId(friendUserId);
}

void ZUConversationViewController::didTappedInformationMessageCell(ZCMessageBaseCell&,
                                                                   const std::shared_ptr<ZCMessageModel>& model) {
  auto info = model ? std::dynamic_pointer_cast<ZUInfomationMessage>(model->content) : nullptr;
  if (!info) return;
  if (chatSessionInputBarControl) chatSessionInputBarControl->resetToDefaultStatus(true);
  // A channel_id that is present but empty marks an article with only a web address. A filled one
  // opens the channel page, and so does an absent one, with an empty id.
  if (info->channel_id && info->channel_id->empty()) {
    const std::string url = info->url.value_or("");
    TAVI_LOG(Info, kTag, "-------" + url);
    // A shared article opens only as a web page: no other scheme leaves the app from a message.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
      TAVI_LOG(Warning, kTag, "an article address that is not http or https is not opened");
      return;
    }
    ZUViewControllerFactory::factory().showWebViewWithUrl(url);
    return;
  }
  const std::string channel = info->channel_id.value_or("");
  push(ZUScreenWithClass<ZUChannelScreen>(kZUConsultationDetailsClass, [&](ZUChannelScreen& page) { page.setChannel_id(channel); }));
}

// Takes over the conversation and its unread count, which goes with the two icon switches, so it
// should be called before the screen loads. From then on conversationTargetId answers from this
// model.
void ZUConversationViewController::setConversation(std::shared_ptr<ZCConversationModel> model) {
  conversation = std::move(model);
  // Reads the member and not the parameter, which the move has emptied. Without a conversation the
  // count is 0.
  unReadMessage = conversation ? conversation->unreadMessageCount : 0;
  enableNewComingMessageIcon = true;
  enableUnreadMessageIcon = true;
}

// Makes a ready chat screen for a group from just its id and name; the caller has to show it. The
// client's conversation is used when there is one, so its unread count carries over, else a blank
// one takes its place.
std::shared_ptr<ZUConversationViewController> ZUConversationViewController::groupConversationScreen(
    const std::string& groupId, const std::string& name) {
  auto stored = ZCIMClient::sharedZCIMClient().getConversation(ConversationType_GROUP, groupId);
  if (!stored) stored = std::make_shared<ZCConversation>();
  // Filled in for both cases and before the model is built, because the screen's type and target
  // are read from that model below.
  stored->conversationType = ConversationType_GROUP;
  stored->targetId = groupId;
  stored->conversationTitle = name;
  auto model = std::make_shared<ZCConversationModel>(ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION, *stored);
  auto chat = tavi::makeUI<ZUConversationViewController>();
  chat->setHidesBottomBarWhenPushed(true);
  chat->conversationType = model->conversationType;
  // Needed besides the model: conversationTargetId asks the model first, but the picture viewer
  // and the handler for cleared messages read targetId directly. The type likewise has to be set
  // before loading, as viewDidLoad branches on it.
  chat->targetId = model->targetId;
  chat->setTitle(name);
  chat->setConversation(model);
  return chat;
}
