// ZephYunManager: the application's chat manager, set up once with the chat application key. Here the
// part the start-up chain, push routing, the stock detail screen and matching ask of it: the chat
// sign-in, reported done (no listener waits for it), opening a chat from a notification, the stock
// share: one stock message per chosen user, to that user's private conversation, with the push text
// "[股票分享]" (these wait in the outbox in the order sent), and the two messages of a friend request:
// the "add_friend" command and the friend-accepted greeting, sent through the chat client.
//
// Receiving: the manager is the chat client's received-message delegate. An "add_friend" command
// without data is a new match: the defaults flag "<my id>_NewMatch" is set, then "match_friend" is
// posted with the sender's record {"user_id", "nick_name", "user_avatar"} (texts; the id as the chat
// server set it on the message, the name and picture from the content's sender profile, empty when
// missing). A command carrying data is not acted on here. The work runs on the main queue.
// Main thread for every call but the delegate's.
#pragma once

#include <memory>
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
class ZCMessage;
class ZephYunReceiver;

class ZephYunManager : public tavi::Object, public TaskStatusReporting {
 public:
  static constexpr const char* kStockPushContent = "[股票分享]";
  // Notifications posted on the default centre (names as the screens observe them).
  static constexpr const char* kAddFriendNotification = "add_friend";
  static constexpr const char* kMatchFriendNotification = "match_friend";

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

  // The friend-accepted greeting (my id, nickname and picture from the profile, which also make its
  // sender profile) to the user's private conversation, with the greeting as its push text.
  // Outcomes are only logged.
  void sendAcceptMessageToUserId(const std::string& userId);
  // The command "add_friend" to the user's private conversation, from the views' current user, with
  // no push text; the data, when given, travels as pretty-printed JSON text. Outcomes are only logged.
  void sendAddFriendCommandMessageToUserId(const std::string& userId, const nlohmann::ordered_json* myData);
  // The delegate's work for one received message (the client calls it on its receive queue).
  void onReceiveMessage(const std::shared_ptr<ZCMessage>& message, int left);

  // Opens a chat from a notification: tab 1 of `controller`'s tab screen, popped to its root, then the
  // conversation (type 1 a friend, 3 a group) titled by the friend's nickname or the group's name
  // from the per-user store. Without a navigation stack on tab 1 it only logs.
  void receiveMessageNotificationAndEnterChatTargetId(const std::string& targetId, unsigned type,
                                                      const std::shared_ptr<UIViewController>& controller);
  // A local notification for a group message, 2 s from now.
  void createLocalNotification(const std::string& alert, const std::string& targetId);

  const std::vector<ZUStockMessage>& outbox() const { return outbox_; }
  void clearOutbox() { outbox_.clear(); }

 private:
  ZephYunManager() = default;
  void dealWithAddMessageData(const std::string& senderId, const std::string& name, const std::string& avatar);
  std::vector<ZUStockMessage> outbox_;
  std::shared_ptr<ZephYunReceiver> receiver_;
};
