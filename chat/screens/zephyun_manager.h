// ZephYunManager: the application's chat manager, set up once with the chat application key. Here the
// part the start-up chain, push routing and the stock detail screen ask of it: the chat sign-in,
// reported done (no listener waits for it), opening a chat from a notification, and the stock
// share: one stock message per chosen user, to that user's private conversation, with the push text
// "[股票分享]". Until the chat client is linked in, the messages wait in the outbox in the order sent.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/zu_task_status_listener.h"
#include "chat/screens/chat_routes.h"
#include "platform/foundation/class_registry.h"

// One stock share waiting for the chat client.
struct ZUStockShare {
  long long targetUserId = 0;
  std::string stockName;
  std::string stockCode;
  std::string stockType;
  std::string stockPrice;
  std::string pushContent;
};

class UIViewController;

class ZephYunManager : public tavi::Object, public TaskStatusReporting {
 public:
  static constexpr const char* kStockPushContent = "[股票分享]";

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

  // Opens a chat from a notification: tab 1 of `controller`'s tab screen, popped to its root, then the
  // conversation (type 1 a friend, 3 a group) titled by the friend's nickname or the group's name
  // from the per-user store. Without a navigation stack on tab 1 it only logs.
  void receiveMessageNotificationAndEnterChatTargetId(const std::string& targetId, unsigned type,
                                                      const std::shared_ptr<UIViewController>& controller);
  // A local notification for a group message, 2 s from now.
  void createLocalNotification(const std::string& alert, const std::string& targetId);

  const std::vector<ZUStockShare>& outbox() const { return outbox_; }
  void clearOutbox() { outbox_.clear(); }

 private:
  ZephYunManager() = default;
  std::vector<ZUStockShare> outbox_;
};
