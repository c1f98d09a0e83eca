// ZUConversationViewController: one conversation with a friend (type 1) or a group (type 3), on the
// chat views' conversation screen.
//
// On top of the kit: the title (the stored group's name; the friend's remark, else name), the
// "资料" button to the friend's or group's settings, the partner's record (func_friend_query) or the
// group's members (func_query_group_users) mirrored into the per-user store and the kit's cache, push
// texts for group messages (my group nickname, else my profile nickname), the friend card as the
// third plugin item ("名片"), the sizes of the app's own contents, the look of text and voice rows,
// and a prepared message list (dataRepository) shown from its first row.
//
// It empties itself when the manager clears its conversation ("clear_message" naming it; other
// conversations' clearing leaves it alone), a group's conversation takes the stored name again
// whenever the kit's profile of that group changes (a rename answered late), and a tap on a picture opens the image viewer on the
// conversation's pictures. Make it with tavi::makeUI, or by class name (chat_routes.h). Main thread
// only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/zu_listen_in_payments.h"
#include "chat/kit/zc_conversation_view_controller.h"
#include "chat/screens/chat_routes.h"
#include "chat/screens/zu_app_message_cells.h"
#include "friends/friends_routes.h"

class ZCConversationModel;
class ZUGroupMemberModel;
class ZUInquireMessage;

class ZUConversationViewController : public ZCConversationViewController,
                                     public ZUConversationScreen,
                                     public ZUFriendOrderViewControllerDelegate,
                                     public ZUAppMessageCellDelegate {
 public:
  static constexpr const char* kSettingsTitle = "资料";
  static constexpr long kCardTag = 1003;

  using ZCConversationViewController::ZCConversationViewController;
  ~ZUConversationViewController() override;

  void setConversationType(unsigned type) override { conversationType = type; }
  void setTargetId(std::string value) override { targetId = std::move(value); }
  // Keeps the conversation, takes its unread count and turns the indicators of new and unread messages on.
  void setConversation(std::shared_ptr<ZCConversationModel> model) override;
  // The conversation as the opener had it.
  std::shared_ptr<ZCConversationModel> conversation;
  // The partner of a private chat when there is no `conversation`.
  std::string userId;
  // A prepared message list shown instead of the kit's own (the record searches set it).
  std::optional<std::vector<std::shared_ptr<ZCMessageModel>>> dataRepository;
  std::string friendUserId;
  std::vector<std::shared_ptr<ZUGroupMemberModel>> memberModels;

  // The conversation of a group (its stored one, else a new one), titled with the group's name, with
  // the indicators of new and unread messages on; ready to be pushed.
  static std::shared_ptr<ZUConversationViewController> groupConversationScreen(const std::string& groupId,
                                                                               const std::string& name);

  // The conversation's target: `conversation`'s, else userId, else the kit's.
  std::string conversationTargetId() const;
  // The push text of `content` in this conversation (none in private chats and for other contents).
  std::optional<std::string> pushTextFor(const ZCMessageContent& content) const;
  // Head room above the app's own contents, and their rows' sizes.
  static CGFloat appContentHeadRoom(const ZCMessageModel& model);
  static std::optional<CGFloat> appContentHeight(const ZCMessageContent& content);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void sendMessage(std::shared_ptr<ZCMessageContent> content, std::optional<std::string> pushContent) override;
  void sendMediaMessage(std::shared_ptr<ZCMessageContent> content, std::optional<std::string> pushContent) override;
  void pluginBoardViewClickedItemWithTag(long tag) override;
  std::optional<CGSize> sizeForUnknownContent(UICollectionView&, const NSIndexPath&) override;
  std::shared_ptr<ZCMessageBaseCell> cellForUnknownContent(UICollectionView&, const NSIndexPath&) override;
  // The five cells of the app's contents, each under its class name.
  void registerCellForCollection() override;
  // The cell class of an app content, by its exact class; none for the kit's and unknown ones.
  static const char* appCellIdentifier(const ZCMessageContent& content);
  void willDisplayMessageCell(const std::shared_ptr<ZCMessageBaseCell>& cell, const NSIndexPath& indexPath) override;
  void didTapMessageCell(const std::shared_ptr<ZCMessageModel>& model) override;
  void friendOrderController(UIViewController& picker, const std::shared_ptr<ZUUserModel>& model) override;

  // ---- Taps (the app's rows, portraits)
  static constexpr const char* kQuerying = "查询中…";
  static constexpr const char* kQueryFailed = "查询失败";
  static constexpr const char* kPayFailed = "打听失败";
  static constexpr const char* kPayTitle = "付费偷听";
  void didTapCellPortrait(const std::string& userId) override;
  bool respondsToPortraitTap() const override { return true; }
  bool respondsToInquireTap() const override { return true; }
  void didTappedInquireMessageCell(ZCMessageBaseCell& cell, const std::shared_ptr<ZCMessageModel>& model) override;
  bool respondsToRecommendTap() const override { return true; }
  void didTappedRecommendMessageCell(ZCMessageBaseCell& cell, const std::shared_ptr<ZCMessageModel>& model) override;
  bool respondsToInformationTap() const override { return true; }
  void didTappedInformationMessageCell(ZCMessageBaseCell& cell, const std::shared_ptr<ZCMessageModel>& model) override;
  bool respondsToTradeTap() const override { return true; }
  void didTappedMessageCell(ZCMessageBaseCell& cell, const std::shared_ptr<ZCMessageModel>& model) override;
  bool respondsToStockLabelTap() const override { return true; }
  void didTappedStockLabelWithModel(const std::shared_ptr<ZCMessageModel>& model) override;
  void gotoDynamicViewControllerWithUserId(const std::string& userId);
  // The listen-in of a shared inquiry: already allowed, else paid for on confirmation, then its
  // detail page. One flow at a time; a second tap while one runs does nothing. An answer that finds
  // the screen no longer shown on top (left, or covered by another screen or an alert) ends the flow
  // there: it asks nothing and opens nothing over where the person went. A payment taken all the
  // same is kept: that inquiry's next tap opens it at once, asking nothing.
  // A failure is told once, and only on the chat: the request layer's own message when it told one
  // (the server's reason, the network), else 查询失败 / 打听失败 while the chat is shown on top.
  void requestAlreadyEavesdropWithTrackId(const std::string& inquireId);
  // The listen-in flow every place shares (ZUListenIn), in this screen's words: its price, 付费偷听
  // and, on 确定, the payment.
  void listenInWithInquireId(const std::string& inquireId, bool heard);
  // Pays `count` 塔豆 for the inquiry; `answered` hears whether the server took it.
  void requestEavesdropWithInquireId(const std::string& inquireId, long long count,
                                     std::function<void(bool taken)> answered);
  void enterTrackControllerWithInquireId(const std::string& inquireId);
  bool isListeningIn() const { return listeningIn_; }
  std::shared_ptr<ZUInquireMessage> currentInquireMessage;

  // ---- Friend request
  static constexpr const char* kAlreadyFriends = "已经是好友";
  static constexpr const char* kRecommendedChannel = "8";
  // A card about the other user laid over this screen (its backdrop is the card's superview);
  // taken off the screen once a friend request from here has succeeded.
  std::shared_ptr<UIView> friendInfoView;
  // Asks the operator to make `userId` a friend (func_friend_add, channel "8"): on success the
  // "add_friend" command goes to that user and the info card is taken down; a refusal is shown
  // ("已经是好友" for 10040, else the operator's "error_info"). The answer keeps the screen alive.
  void addFriendByUserId(const std::string& userId);

  // ---- All conversations
  // Opened on a stack without the conversation list (from a stock page, an inquiry, a notification
  // on another tab), the screen offers "消息" beside its back button: the list of every conversation
  // on this stack.
  static constexpr const char* kConversationsTitle = "消息";
  std::shared_ptr<UIButton> conversationsButton;
  void openAllConversations();

  void friendSettingController();
  void requestThisFriendDetailInfo();
  void requestMembersInGroup();
  // "clear_message": the list empties when the cleared conversation is this one.
  void clearMessageAndRefreshView(const tavi::Notification& notification);
  // The title: the group's name as the store has it.
  void showGroupName();
  void actionBack();

 private:
  void rightButtonItem();
  void addConversationsButtonAwayFromTheList();
  void openStockDetail(const std::string& code, const std::string& type, const std::string& name);
  void push(const std::shared_ptr<UIViewController>& controller);
  bool listeningIn_ = false;
  ZUListenInPayments listenIns_;
  void saveMembersAtLocal();
};
