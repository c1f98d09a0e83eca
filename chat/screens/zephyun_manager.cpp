#include "chat/screens/zephyun_manager.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "account/profile/zu_profile_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_message.h"
#include "chat/messages/zc_notification_contents.h"
#include "chat/messages/zc_user_models.h"
#include "chat/screens/zu_app_messages.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/chatkit/chat_kit.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/services/notifications.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"

// The chat client's received-message delegate: everything goes to the manager.
class ZephYunReceiver : public ZCIMClientReceiveMessageDelegate {
 public:
  void onReceived(const std::shared_ptr<ZCMessage>& message, int32_t left, const std::any&) override {
    ZephYunManager::shareZYManager().onReceiveMessage(message, left);
  }
};

namespace {

constexpr unsigned kPrivateConversation = 1;

void logOutcome(const std::string& what) { tavi::logMessage(tavi::LogLevel::Info, "Chat", what); }

}  // namespace

ZephYunManager& ZephYunManager::shareZYManager() {
  static ZephYunManager manager;
  static std::once_flag setUp;
  std::call_once(setUp, [] {
    auto& client = ZCIMClient::sharedZCIMClient();
    client.initWithAppKey(ZephYunManager::appKey());
    client.registerMessageType(ZUAcceptMessage::contentClass());
    manager.receiver_ = std::make_shared<ZephYunReceiver>();
    client.setReceiveMessageDelegate(manager.receiver_);
  });
  return manager;
}

std::string ZephYunManager::appKey() { return tavi::Bundle::main().currentEnvironmentString("ZephcloudKey").value_or(""); }

void ZephYunManager::loginToZCIM() {
  tavi::ChatKit::shared().logout();
  auto& profile = ZUProfileManager::manager();
  ZCIMClient::sharedZCIMClient().connectWithToken(
      profile.zephCloudToken(),
      // The client answers on its own thread; the chat views are the main thread's.
      [this](const std::string& userId) {
        tavi::RunLoop::main().post([this, userId] {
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
  for (const auto& user : users) {
    outbox_.push_back({user.userId, stockName, stockCode, stockType, stockPrice, kStockPushContent});
  }
}

void ZephYunManager::sendAcceptMessageToUserId(const std::string& userId) {
  auto& profile = ZUProfileManager::manager();
  auto accept = std::make_shared<ZUAcceptMessage>(profile.userId().value_or(""), profile.nickName().value_or(""),
                                                  profile.userAvatar().value_or(""));
  accept->senderUserInfo = std::make_shared<ZCUserInfo>(profile.userId(), profile.nickName(), profile.userAvatar());
  ZCIMClient::sharedZCIMClient().sendMessage(
      kPrivateConversation, userId, accept, ZUAcceptMessage::getMessageName(), std::nullopt,
      [](int64_t) { logOutcome("friend-accepted greeting sent"); },
      [](int32_t code, int64_t) { logOutcome("friend-accepted greeting not sent: " + std::to_string(code)); });
}

void ZephYunManager::sendAddFriendCommandMessageToUserId(const std::string& userId, const nlohmann::ordered_json* myData) {
  std::optional<std::string> data;
  if (myData) data = tavi::prettyJsonString(*myData);
  auto command = ZCCommandMessage::messageWithName("add_friend", data);
  if (const auto& current = tavi::ChatKit::shared().currentUserInfo()) {
    command->senderUserInfo = std::make_shared<ZCUserInfo>(current->userId, current->name, current->portraitUri);
  }
  ZCIMClient::sharedZCIMClient().sendMessage(
      kPrivateConversation, userId, command, std::nullopt, std::nullopt,
      [](int64_t) { logOutcome("add_friend sent"); },
      [](int32_t code, int64_t) { logOutcome("add_friend not sent: " + std::to_string(code)); });
}

void ZephYunManager::onReceiveMessage(const std::shared_ptr<ZCMessage>& message, int) {
  auto command = message ? std::dynamic_pointer_cast<ZCCommandMessage>(message->content) : nullptr;
  if (!command || command->name.value_or("") != "add_friend") return;
  if (command->data && !command->data->empty()) {
    logOutcome("add_friend with data is not acted on here");
    return;
  }
  // The sender as the chat server set it on the message; the content's profile only names it.
  const std::string sender = message->senderUserId;
  const auto& profile = command->senderUserInfo;
  const std::string name = profile && profile->storedName() ? *profile->storedName() : "";
  const std::string avatar = profile && profile->portraitUri ? *profile->portraitUri : "";
  tavi::dispatchMain([this, sender, name, avatar] { dealWithAddMessageData(sender, name, avatar); });
}

void ZephYunManager::dealWithAddMessageData(const std::string& senderId, const std::string& name,
                                            const std::string& avatar) {
  if (senderId.empty()) return;
  auto& defaults = tavi::UserDefaults::standard();
  defaults.setBool(true, ZUProfileManager::manager().userId().value_or("") + "_NewMatch");
  if (!defaults.synchronize()) tavi::logMessage(tavi::LogLevel::Warning, "Chat", "new-match flag not written yet");
  tavi::NotificationCenter::defaultCenter().post(
      kMatchFriendNotification, nullptr,
      nlohmann::ordered_json{{"user_id", senderId}, {"nick_name", name}, {"user_avatar", avatar}});
}

void ZephYunManager::receiveMessageNotificationAndEnterChatTargetId(const std::string& targetId, unsigned type,
                                                                   const std::shared_ptr<UIViewController>& controller) {
  auto tabs = controller ? controller->tabBarController() : nullptr;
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
  notification.fireDate = tavi::Clock::current().now() + 2;
  notification.alertBody = alert;
  notification.defaultSound = true;
  notification.applicationIconBadgeNumber = 1;
  notification.userInfo = {{"zc", {{"cType", "GRP"}, {"tId", targetId}}}};
  tavi::NotificationService::shared().scheduleLocalNotification(std::move(notification));
}
