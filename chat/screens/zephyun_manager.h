// ZephYunManager: the application's chat manager, set up once with the chat application key. Here the
// part the start-up chain, push routing, the stock detail screen and the friends screens ask of it:
// the chat sign-in, reported done (no listener waits for it), opening a chat from a notification or
// a user's page, the news share (one information message per chosen user), the stock share (one stock message per chosen user, to that user's private
// conversation, with the push text "[股票分享]"), the friend card and the two friend commands
// ("add_friend", "delete_friend"), and clearing a private chat. Until the chat contents are built,
// the messages wait in the outboxes in the order sent. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/zu_task_status_listener.h"
#include "chat/screens/chat_routes.h"
#include "platform/foundation/class_registry.h"

struct ZUStockMessage {
  long long targetUserId = 0;
  std::string stockName;
  std::string stockCode;
  std::string stockType;
  std::string stockPrice;
  std::string pushContent;
};

class UIViewController;
class ZCConversationModel;
class ZCUserInfo;

// Whom a sender addresses: what the senders read of a user model is its id.
struct ZUChatUser {
  std::string userId;
  ZUChatUser(std::string id) : userId(std::move(id)) {}  // NOLINT: an id stands for its user
  ZUChatUser(const ZUContactUserModel& user) : userId(std::to_string(user.userId)) {}  // NOLINT
  ZUChatUser(const ZCUserInfo& user);  // NOLINT
};

// A friend card or a friend command as sent: "ZU:friendCardMessage" with the card, or the command's
// name ("add_friend", "delete_friend") with its data (none for "delete_friend").
struct ZUFriendMessage {
  std::string objectName;
  std::string targetId;
  std::shared_ptr<const nlohmann::ordered_json> data;  // none for a command without data
};

// One of the application's own chat contents sent to a user's private conversation: an information
// message ("ZU:informationMessage", {"title", "digest", "icon", "url", "channel_id"}) or an inquiry
// ("ZU:inquireMessage"), with the push text shown for it.
struct ZUContentMessage {
  std::string objectName;
  std::string targetId;
  std::shared_ptr<const nlohmann::ordered_json> data;
  std::string pushContent;
};

class ZephYunManager : public tavi::Object, public TaskStatusReporting {
 public:
  static constexpr const char* kStockPushContent = "[股票分享]";
  static constexpr const char* kFriendCardObjectName = "ZU:friendCardMessage";
  static constexpr const char* kInformationObjectName = "ZU:informationMessage";
  static constexpr const char* kInquireObjectName = "ZU:inquireMessage";
  static constexpr long kInquireValidity = 360;  // minutes
  static constexpr const char* kClearMessageNotification = "clear_message";
  static constexpr const char* kNotInNavigationStack = "当前controller不再navigation栈中";

  static ZephYunManager& shareZYManager();

  // The chat application key: the property list's "ZephcloudKey" of its current environment.
  static std::string appKey();
  // Signs the chat views out, then connects the chat client with the profile's chat token; once
  // connected, reports done and makes the signed-in user the views' current user. Failures are
  // only logged: start-up does not wait for chat.
  void loginToZCIM();

  // Reports no result.
  void sendStockMessageToUsers(const std::vector<ZUContactUserModel>& users, const std::string& stockName,
                               const std::string& stockCode, const std::string& stockType,
                               const std::string& stockPrice);

  // The friends a picker chose, as the senders take them.
  static std::vector<ZUChatUser> chatUsers(const std::vector<ZUContactUserModel>& users) {
    return std::vector<ZUChatUser>(users.begin(), users.end());
  }
  // One card ("nick_name", "user_avatar", "user_id", "stock_name", "income_ratio") to each user's
  // private conversation.
  void sendFriendCardToUsers(const std::vector<ZUChatUser>& users, const nlohmann::ordered_json& userInfo);
  // One information message made from `info` ("title", "digest", "icon", "url", "channel_id") to
  // each user's private conversation, its push text the title.
  void sendInformationToUsers(const std::vector<ZUChatUser>& users, const nlohmann::ordered_json& info);
  // One inquiry message (validity 360 minutes, begun now) to each user's private conversation:
  // {"inquireId", "title", "content", "beginTime", "validity", "stockName", "stockCode", "stockType",
  // "userId", "userName", "portrait"}, the push text its title.
  void sendInquireMessageToUsers(const std::vector<ZUChatUser>& users, const std::string& title,
                                 const std::string& trackId, const std::string& stockName,
                                 const std::string& stockCode, const std::string& stockType,
                                 const std::string& content, const std::string& userId,
                                 const std::string& userName, const std::string& portrait);
  // The receiver marks a new match (no data) or stores the sender (my record as data).
  void sendAddFriendCommandMessageToUserId(const std::string& userId, const nlohmann::ordered_json* myData);
  // The receiver drops me from its friends and our conversation.
  void sendDeleteFriendCommandMessageToUser(const std::string& userId, const std::string& myId);

  // Clears the stored messages of the conversation, then posts kClearMessageNotification naming it
  // ({"conversationType", "targetId"} as user info).
  void deleteMessagesWithTargetId(const std::string& targetId, unsigned type);
  // Clears the messages and removes the conversation from the list; posts nothing.
  void deleteConversationAndMessagesWithTargetId(const std::string& targetId, unsigned type);
  // Pushes the conversation screen onto `controller`'s navigation stack (without animation), titled
  // by the stored group's name or friend's remark; only logs kNotInNavigationStack without a stack.
  void joinChatControllerWithTarget(const std::string& targetId, unsigned type,
                                    std::shared_ptr<ZCConversationModel> model,
                                    const std::shared_ptr<UIViewController>& controller);

  // Opens a chat from a notification: tab 1 of `controller`'s tab screen, popped to its root, then the
  // conversation (type 1 a friend, 3 a group) titled by the friend's nickname or the group's name
  // from the per-user store. Without a navigation stack on tab 1 it only logs.
  void receiveMessageNotificationAndEnterChatTargetId(const std::string& targetId, unsigned type,
                                                      const std::shared_ptr<UIViewController>& controller);
  // On the main queue: the unread count of private and group conversations as the badge of tab 1 of
  // the application window's tab screen: none below 1, the number below 100, else "...".
  void refreshBadge();
  // The badge text of an unread count, as refreshBadge shows it.
  static std::optional<std::string> badgeText(int32_t unread);

  // A local notification for a group message, 2 s from now.
  void createLocalNotification(const std::string& alert, const std::string& targetId);

  const std::vector<ZUStockMessage>& outbox() const { return outbox_; }
  const std::vector<ZUFriendMessage>& friendOutbox() const { return friendOutbox_; }
  const std::vector<ZUContentMessage>& contentOutbox() const { return contentOutbox_; }
  void clearOutbox() {
    outbox_.clear();
    friendOutbox_.clear();
    contentOutbox_.clear();
  }

 private:
  ZephYunManager() = default;
  std::vector<ZUStockMessage> outbox_;
  std::vector<ZUFriendMessage> friendOutbox_;
  std::vector<ZUContentMessage> contentOutbox_;
};
