/*
 * Connects the chat client for the signed-in user, queues outgoing shares and friend commands,
 * clears conversations, opens conversation screens and keeps the chat tab's badge. Callers go
 * through the shared instance, whose first use also gives the client its app key, so that happens
 * before any sign-in. The send methods do not talk to the client: they append one record per
 * recipient to one of three queues. The two ways of opening a conversation title it from the local
 * friend and group store. Work that touches views after a client callback is moved to the main
 * thread first.
 */
#include "chat/screens/zephyun_manager.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "account/profile/zu_profile_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "chat/client/zc_im_client.h"
#include "platform/chatkit/chat_kit.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/services/notifications.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

ZephYunManager& ZephYunManager::shareZYManager() {
  static ZephYunManager manager;
  static std::once_flag setUp;
  // Runs on the first call only; threads arriving at the same time wait here, so none gets the
  // manager before the client has its key.
  std::call_once(setUp, [] { ZCIMClient::sharedZCIMClient().initWithAppKey(ZephYunManager::appKey()); });
  return manager;
}

// An environment without the key yields an empty string, not an error.
std::string ZephYunManager::appKey() { return tavi::Bundle::main().currentEnvironmentString("ZephcloudKey").value_or(""); }

// Drops the previous chat user, then connects with the profile's token. On success the user info
// is set and only then initializeDone runs; on failure or a refused token neither happens.
void ZephYunManager::loginToZCIM() {
  tavi::ChatKit::shared().logout();
  auto& profile = ZUProfileManager::manager();
  ZCIMClient::sharedZCIMClient().connectWithToken(
      profile.zephCloudToken(),
      // The client answers on its own thread; the chat views are the main thread's.
      [this](const std::string& userId) {
        // The id is captured by value because the callback's reference need not outlive the
        // callback, while the posted block runs later.
        tavi::RunLoop::main().post([this, userId] {
          // Read again when the block runs, so the name and avatar are those the profile has at
          // that moment; a missing one becomes an empty string.
          auto& profile = ZUProfileManager::manager();
          tavi::ChatKit::shared().setCurrentUserInfo(
              {userId, profile.nickName().value_or(""), profile.userAvatar().value_or("")});
          initializeDone();
        });
      },
      // Start-up does not wait for chat: a failed connection is only logged.
      [](int64_t code) { tavi::logMessage(tavi::LogLevel::Warning, "Chat", "chat sign-in failed: " + std::to_string(code)); },
      [] { tavi::logMessage(tavi::LogLevel::Warning, "Chat", "chat sign-in refused the token"); });
}

void ZephYunManager::sendStockMessageToUsers(const std::vector<ZUContactUserModel>& users,
                                             const std::string& stockName, const std::string& stockCode,
                                             const std::string& stockType, const std::string& stockPrice) {
  // Three users give three independent records, in the order given; an empty list queues nothing.
  for (const auto& user : users) {
    outbox_.push_back({user.userId, stockName, stockCode, stockType, stockPrice, kStockPushContent});
  }
}

// A user without an id becomes a recipient with an empty id rather than being dropped.
ZUChatUser::ZUChatUser(const ZCUserInfo& user) : userId(user.userId.value_or("")) {}

void ZephYunManager::sendFriendCardToUsers(const std::vector<ZUChatUser>& users, const nlohmann::ordered_json& userInfo) {
  // The card is copied into each record, so the caller may change or free its JSON right after the
  // call.
  for (const auto& user : users) friendOutbox_.push_back({kFriendCardObjectName, user.userId, std::make_shared<const nlohmann::ordered_json>(userInfo)});
}

void ZephYunManager::sendInformationToUsers(const std::vector<ZUChatUser>& users, const nlohmann::ordered_json& info) {
  // One read-only copy is shared by the records of all recipients.
  auto data = std::make_shared<const nlohmann::ordered_json>(info);
  // The checks must come in this order: indexing a const JSON object by an absent key is
  // undefined, and get throws on a non-string. A title of 5, or none at all, therefore gives an
  // empty title.
  const std::string title = info.is_object() && info.contains("title") && info["title"].is_string()
                                ? info["title"].get<std::string>()
                                : std::string();
  for (const auto& user : users) contentOutbox_.push_back({kInformationObjectName, user.userId, data, title});
}
void ZephYunManager::sendInquireMessageToUsers(const std::vector<ZUChatUser>& users, const std::string& title,
                                              const std::string& trackId, const std::string& stockName,
                                              const std::string& stockCode, const std::string& stockType,
                                              const std::string& content, const std::string& userId,
                                              const std::string& userName, const std::string& portrait) {
  // Built once before the loop, so all recipients see the same start time. The cast cuts the
  // fraction off: 1000.9 is sent as 1000.
  auto data = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{
      {"inquireId", trackId}, {"title", title}, {"content", content},
      {"beginTime", static_cast<int64_t>(tavi::Clock::current().now())}, {"validity", kInquireValidity},
      {"stockName", stockName}, {"stockCode", stockCode}, {"stockType", stockType},
      {"userId", userId}, {"userName", userName}, {"portrait", portrait}});
  for (const auto& user : users) contentOutbox_.push_back({kInquireObjectName, user.userId, data, title});
}
void ZephYunManager::sendAddFriendCommandMessageToUserId(const std::string& userId, const nlohmann::ordered_json* myData) {
  // Null data is kept as a null pointer in the record; otherwise the JSON is copied and the
  // caller's pointer is needed only during the call.
  friendOutbox_.push_back({"add_friend", userId, myData ? std::make_shared<const nlohmann::ordered_json>(*myData) : nullptr});
}

void ZephYunManager::sendDeleteFriendCommandMessageToUser(const std::string& userId, const std::string&) {
  // Shares the queue with add commands and friend cards, so their relative order is kept. The
  // second argument is ignored.
  friendOutbox_.push_back({"delete_friend", userId, nullptr});
}

void ZephYunManager::deleteMessagesWithTargetId(const std::string& targetId, unsigned type) {
  if (!ZCIMClient::sharedZCIMClient().clearMessages(type, targetId)) {
    tavi::logMessage(tavi::LogLevel::Warning, "Chat", "messages of a conversation not cleared");
  }
  // The open conversation screens tell by the user info whether they are the one cleared.
  tavi::NotificationCenter::defaultCenter().post(kClearMessageNotification, nullptr, {},
                                                 nlohmann::ordered_json{{"conversationType", type}, {"targetId", targetId}});
}

// The two steps are independent: a failed clear is logged and the removal is still tried. Unlike
// deleteMessagesWithTargetId, this posts no clear notification.
void ZephYunManager::deleteConversationAndMessagesWithTargetId(const std::string& targetId, unsigned type) {
  auto& client = ZCIMClient::sharedZCIMClient();
  if (!client.clearMessages(type, targetId)) tavi::logMessage(tavi::LogLevel::Warning, "Chat", "messages of a conversation not cleared");
  if (!client.removeConversation(type, targetId)) tavi::logMessage(tavi::LogLevel::Info, "Chat", "conversation not removed");
}

void ZephYunManager::joinChatControllerWithTarget(const std::string& targetId, unsigned type,
                                                  std::shared_ptr<ZCConversationModel>,
                                                  const std::shared_ptr<UIViewController>& controller) {
  // A null controller and one outside a navigation stack end the same way: a log line and no
  // screen.
  auto navigation = controller ? controller->navigationController() : nullptr;
  if (!navigation) {
    tavi::logMessage(tavi::LogLevel::Info, "Chat", kNotInNavigationStack);
    return;
  }
  auto screen = tavi::makeUI<ZUConversationViewController>(type, targetId);
  // Switched on directly, since the conversation model passed in is not used here.
  screen->enableNewComingMessageIcon = true;
  screen->enableUnreadMessageIcon = true;
  auto& store = ZUCoreDataIMManager::manager();
  if (type == 3) {
    if (auto group = store.findGroupByID(targetId)) screen->setTitle(group->groupName.value_or(""));
  } else if (auto user = store.findUserByID(targetId)) {
    // The remark wins over the name whenever it is present, even if it is empty. A friend or group
    // not in the store leaves the title unset.
    screen->setTitle(user->note ? *user->note : user->name());
  }
  // Has to precede the push, which is when the tab bar's hiding is decided.
  screen->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(screen, false);
}

void ZephYunManager::receiveMessageNotificationAndEnterChatTargetId(const std::string& targetId, unsigned type,
                                                                   const std::shared_ptr<UIViewController>& controller) {
  auto tabs = controller ? controller->tabBarController() : nullptr;
  // Index 1 is the chat tab, the same one refreshBadge marks, so at least two tabs are needed.
  if (!tabs || tabs->viewControllers().size() < 2) {
    tavi::logMessage(tavi::LogLevel::Info, "Chat", "当前controller不再navigation栈中");
    return;
  }
  tabs->setSelectedIndex(1);
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[1]);
  if (!navigation) {
    tavi::logMessage(tavi::LogLevel::Info, "Chat", "当前controller不再navigation栈中");
    return;
  }
  // Returns to the tab's root first, so Back from the new conversation leads there: a stack of
  // root and A becomes root and the new screen, not three deep.
  if (navigation->viewControllers().size() > 1) navigation->popToRootViewControllerAnimated(false);

  auto conversation = tavi::makeUI<ZUConversationViewController>(type, targetId);
  auto& store = ZUCoreDataIMManager::manager();
  if (type == 3) {
    if (auto group = store.findGroupByID(targetId)) conversation->setTitle(group->groupName.value_or(""));
  } else if (auto user = store.findUserByID(targetId)) {
    conversation->setTitle(user->storedName().value_or(""));
  }
  conversation->enableNewComingMessageIcon = true;
  conversation->enableUnreadMessageIcon = true;
  conversation->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(conversation, false);
}

void ZephYunManager::createLocalNotification(const std::string& alert, const std::string& targetId) {
  tavi::LocalNotification notification;
  // Fires two seconds from now. The type in the user info is fixed to GRP, so the target must be a
  // group id, and the icon badge is always 1, whatever the unread count.
  notification.fireDate = tavi::Clock::current().now() + 2;
  notification.alertBody = alert;
  notification.defaultSound = true;
  notification.applicationIconBadgeNumber = 1;
  notification.userInfo = {{"zc", {{"cType", "GRP"}, {"tId", targetId}}}};
  tavi::NotificationService::shared().scheduleLocalNotification(std::move(notification));
}

std::optional<std::string> ZephYunManager::badgeText(int32_t unread) {
  // Zero or less gives no badge, 99 gives "99", and 100 or more gives "...".
  if (unread < 1) return std::nullopt;
  if (unread < 100) return std::to_string(unread);
  return std::string("...");
}

void ZephYunManager::refreshBadge() {
  // Callable from any thread, as the views are reached only inside the block. The count is also
  // taken there, so it is the one current when the block runs.
  tavi::dispatchMain([] {
    auto delegate = UIApplication::sharedApplication().delegate();
    auto window = delegate ? std::dynamic_pointer_cast<UIWindow>(delegate->window()) : nullptr;
    auto tabs = window ? std::dynamic_pointer_cast<UITabBarController>(window->rootViewController()) : nullptr;
    // Any missing link, from the delegate to the second tab, leaves the badge as it was.
    if (!tabs || tabs->viewControllers().size() < 2) return;
    const int32_t unread = ZCIMClient::sharedZCIMClient().getUnreadCount(
        std::vector<uint64_t>{ZCConversationType::ConversationType_PRIVATE, ZCConversationType::ConversationType_GROUP});
    // With nothing unread the text is empty of value, which removes an earlier badge.
    tabs->viewControllers()[1]->tabBarItem()->setBadgeValue(badgeText(unread));
  });
}
