#include "chat/app/zephyun_manager.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "chat/app/zu_app_messages.h"
#include "chat/app/zu_group_avatar_manager.h"
#include "chat/app/zu_zeph_data_source.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_navi.h"
#include "chat/kit/zc_kit_models.h"
#include "chat/kit/zcim.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_notification_contents.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/notifications.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"

using Json = nlohmann::ordered_json;

namespace {

void log(tavi::LogLevel level, const std::string& line) { tavi::logMessage(level, "Chat", line); }

ZCIMClient& client() { return ZCIMClient::sharedZCIMClient(); }

std::string profileUserId() { return ZUProfileManager::manager().userId().value_or(""); }

// Whether chat reads the profile's user's messages: nobody's while chat is signed out, nor while it
// has not yet named the user who signed in.
bool chatIsProfileUsers() {
  const std::string reader = client().currentUserId().value_or("");
  return !reader.empty() && reader == profileUserId();
}

// The sender profile a friend command carries to another user: the views' current user with the
// avatar as the profile keeps it. The views hold it with my access token in its address, to load
// it; the token goes to nobody else.
std::shared_ptr<ZCUserInfo> myProfileForOthers() {
  auto current = ZCIM::shareZCIM().currentUserInfo();
  if (!current) return nullptr;
  return std::make_shared<ZCUserInfo>(current->userId, current->storedName(), ZUProfileManager::manager().userAvatar());
}

// The operator's answer of a look-up: its record ("data_list"'s first entry, else the answer
// itself) when it is an object, or nothing.
const Json* recordOf(const ZUResult& answer) {
  if (!answer || !answer->is_object()) return nullptr;
  if (const Json* list = tavi::jsonFind(*answer, "data_list")) {
    if (list->is_array() && !list->empty() && list->front().is_object()) return &list->front();
    return nullptr;
  }
  return answer.get();
}

}  // namespace

ZUChatUser::ZUChatUser(const ZCUserInfo& user) : userId(user.userId.value_or("")) {}

std::vector<ZUChatUser> ZephYunManager::chatUsers(const std::vector<std::shared_ptr<ZUUserModel>>& users) {
  std::vector<ZUChatUser> chat;
  for (const auto& user : users) {
    if (user) chat.emplace_back(*user);
  }
  return chat;
}

// The views' delegates, forwarding to the manager (which lives for the process).
class ZephYunReceiver : public ZCIMReceiveMessageDelegate, public ZCIMConnectionStatusDelegate {
 public:
  void onZCIMReceiveMessage(const std::shared_ptr<ZCMessage>& message, int left) override {
    ZephYunManager::shareZYManager().onReceiveMessage(message, left);
  }
  bool onZCIMCustomAlertSound(const std::shared_ptr<ZCMessage>&) override { return false; }
  bool onZCIMCustomLocalNotification(const std::shared_ptr<ZCMessage>& message, const std::string&) override {
    return ZephYunManager::shareZYManager().onCustomLocalNotification(message);
  }
  void onZCIMConnectionStatusChanged(int64_t) override {}
};

// ---- Set-up and sign-in

ZephYunManager& ZephYunManager::shareZYManager() {
  static ZephYunManager* manager = [] {
    auto* made = new ZephYunManager();
    made->InitZCIM();
    return made;
  }();
  return *manager;
}

std::string ZephYunManager::zephCloundAppKey() {
  const std::string key = tavi::Bundle::main().currentEnvironmentString("ZephcloudKey").value_or("");
  // The key identifies the application to the chat service: logged as read, never in the clear.
  log(tavi::LogLevel::Info, tavi::redact("chat appKey=" + key));
  return key;
}

void ZephYunManager::InitZCIM() {
  auto& kit = ZCIM::shareZCIM();
  kit.initWithAppKey(zephCloundAppKey());
  auto provider = ZUZephDataSource::shareInstance();
  kit.setUserInfoDataSource(provider);
  kit.setGroupInfoDataSource(provider);
  kit.setGroupUserInfoDataSource(provider);
  kit.setEnablePersistentUserInfoCache(true);
  if (!receiver_) receiver_ = std::make_shared<ZephYunReceiver>();
  kit.setReceiveMessageDelegate(receiver_);
  kit.setConnectionStatusDelegate(receiver_);
  kit.setGlobalMessagePortraitSize(CGSizeMake(40, 40));
  kit.setGlobalMessageAvatarStyle(ZCUserAvatarStyle::Cycle);
  for (const ZCContentClass* contentClass : ZUAppMessageClasses()) kit.registerMessageType(*contentClass);
  kit.registerMessageType(ZCCommandNotificationMessage::contentClass());
}

void ZephYunManager::logoutFromZCIM() {
  ZCIM::shareZCIM().logout();
  ZCNaviDataManager::sharedInstance().clearNaviData();
}

void ZephYunManager::loginToZCIM() {
  auto& kit = ZCIM::shareZCIM();
  kit.logout();
  kit.connectWithToken(
      ZUProfileManager::manager().zephCloudToken(),
      // The views answer on their own thread; the profile and the task report are the main thread's.
      [this](const std::string& userId) {
        tavi::dispatchMain([this, userId] {
          auto& profile = ZUProfileManager::manager();
          initializeDone();
          log(tavi::LogLevel::Info, "chat signed in as " + userId);
          // The views load the avatar as they are given it: an uploaded picture, kept without a token,
          // is handed over with the token of the moment, as the avatar screen hands over a new one.
          ZCIM::shareZCIM().setCurrentUserInfo(std::make_shared<ZCUserInfo>(
              userId, profile.nickName(), ZUGroupAvatarManager::portraitUriWithString(profile.userAvatar())));
          // The badge is counted from this user's messages now.
          refreshBadge();
          ensureUnreadConversationsParties();
        });
      },
      [this](int64_t code) {
        log(tavi::LogLevel::Warning, "chat sign-in failed: " + std::to_string(code));
        // Offline, a kept sign-in still reads the user's own messages.
        refreshBadge();
      },
      [] { log(tavi::LogLevel::Warning, "chat sign-in refused the token"); });
}

// ---- Sending

std::optional<std::string> ZephYunManager::pushContentForGivenText(const std::optional<std::string>& given, unsigned type,
                                                                   const std::string& name) {
  if (!given) return given;
  struct Row {
    const char* given;
    const char* group;
    const char* other;
  };
  static const Row kTable[] = {
      {"[好友推荐]", "%@在群聊中推荐了好友，前往查看", "%@向你推荐了好友，前往查看"},
      {"我们已经是好塔维了，可以看对方的持仓动态啦~", "%@:我们已经是好塔维了，可以看对方的持仓动态啦~",
       "%@:我们已经是好塔维了，可以看对方的持仓动态啦~"},
      {"[塔维口令]", "%@在群聊中分享了塔维口令，前往查看", "%@向你分享了塔维口令，前往查看"},
      {"[资讯推荐]", "%@在群聊中推荐了资讯，前往查看", "%@向你推荐了资讯，前往查看"},
      {"[打听信息]", "%@向你发送了打听信息，前往查看", "%@向你发送了打听信息，前往查看"},
      {"[股票分享]", "%@向你分享了股票，前往查看", "%@向你分享了股票，前往查看"},
  };
  for (const Row& row : kTable) {
    if (*given == row.given) return tavi::format(type == ConversationType_GROUP ? row.group : row.other, name);
  }
  return given;
}

void ZephYunManager::sendMessage(const std::shared_ptr<ZCMessageContent>& content, long long targetId,
                                 unsigned conversationType, const std::optional<std::string>& pushContent) {
  sendMessage(content, std::to_string(targetId), conversationType, pushContent);
}

void ZephYunManager::sendMessage(const std::shared_ptr<ZCMessageContent>& content, const std::string& targetId,
                                 unsigned conversationType, const std::optional<std::string>& pushContent) {
  if (!content) return;
  auto& kit = ZCIM::shareZCIM();
  auto succeeded = [](int64_t messageId) { log(tavi::LogLevel::Info, "chat message sent: " + std::to_string(messageId)); };
  auto failed = [](int32_t code, int64_t messageId) {
    log(tavi::LogLevel::Warning, "chat message " + std::to_string(messageId) + " not sent: " + std::to_string(code));
  };
  if (dynamic_cast<ZCCommandMessage*>(content.get())) {
    kit.sendMessage(conversationType, targetId, content, pushContent, std::nullopt, succeeded, failed);
    return;
  }
  kit.sendMessage(conversationType, targetId, content,
                  pushContentForGivenText(pushContent, conversationType, myNameInConversation(conversationType, targetId)),
                  std::nullopt, succeeded, failed);
}

std::string ZephYunManager::myNameInConversation(unsigned conversationType, const std::string& targetId) {
  // Only a group has my note: a private partner whose id a stored group also has must not rename me.
  if (conversationType == ConversationType_GROUP) {
    auto group = ZUCoreDataIMManager::manager().findGroupByID(targetId);
    if (group && group->note && !group->note->empty()) return *group->note;
  }
  return ZUProfileManager::manager().nickName().value_or("");
}

void ZephYunManager::sendStockMessageToUsers(const std::vector<ZUChatUser>& users, const std::string& stockName,
                                             const std::string& stockCode, const std::string& stockType,
                                             const std::string& stockPrice) {
  auto content = std::make_shared<ZUStockMessage>(stockPrice, stockName, stockCode, stockType);
  for (const auto& user : users) sendMessage(content, user.userId, ConversationType_PRIVATE, ZUStockMessage::getMessageName());
}

void ZephYunManager::sendInquireMessageToUsers(const std::vector<ZUChatUser>& users, const std::string& title,
                                               const std::string& trackId, const std::string& stockName,
                                               const std::string& stockCode, const std::string& stockType,
                                               const std::string& content, const std::string& userId,
                                               const std::string& userName, const std::string& portrait) {
  auto inquiry = std::make_shared<ZUInquireMessage>(360, title, trackId, stockName, stockCode, stockType, content, userId,
                                                    userName, portrait);
  for (const auto& user : users) sendMessage(inquiry, user.userId, ConversationType_PRIVATE, ZUInquireMessage::getMessageName());
}

void ZephYunManager::sendFriendCardToUsers(const std::vector<ZUChatUser>& users, const Json& userInfo) {
  auto card = ZURecommendFriendMessage::initWithUserInfo(userInfo);
  for (const auto& user : users) {
    sendMessage(card, user.userId, ConversationType_PRIVATE, ZURecommendFriendMessage::getMessageName());
  }
}

void ZephYunManager::sendFriendCardToGroup(const std::string& groupId, const Json& userInfo) {
  sendMessage(ZURecommendFriendMessage::initWithUserInfo(userInfo), groupId, ConversationType_GROUP,
              ZURecommendFriendMessage::getMessageName());
}

void ZephYunManager::sendInformationToUsers(const std::vector<ZUChatUser>& users, const Json& info) {
  auto information = ZUInfomationMessage::initWithDict(info);
  const std::string name = ZUInfomationMessage::getMessageNameWithTitle(information->title);
  for (const auto& user : users) sendMessage(information, user.userId, ConversationType_PRIVATE, name);
}

void ZephYunManager::sendInformationToGroup(const std::string& groupId, const Json& info) {
  auto information = ZUInfomationMessage::initWithDict(info);
  sendMessage(information, groupId, ConversationType_GROUP, ZUInfomationMessage::getMessageNameWithTitle(information->title));
}

void ZephYunManager::sendAcceptMessageToUserId(const std::string& userId) {
  auto& profile = ZUProfileManager::manager();
  auto accept = std::make_shared<ZUAcceptMessage>(profile.userId().value_or(""), profile.nickName().value_or(""),
                                                  profile.userAvatar().value_or(""));
  accept->senderUserInfo = std::make_shared<ZCUserInfo>(profile.userId(), profile.nickName(), profile.userAvatar());
  sendMessage(accept, userId, ConversationType_PRIVATE, ZUAcceptMessage::getMessageName());
}

void ZephYunManager::sendAddFriendCommandMessageToUserId(const std::string& userId, const Json* myData) {
  std::optional<std::string> data;
  if (myData) data = tavi::prettyJsonString(*myData);
  auto command = ZCCommandMessage::messageWithName("add_friend", data);
  command->senderUserInfo = myProfileForOthers();
  sendMessage(command, userId, ConversationType_PRIVATE, std::nullopt);
}

void ZephYunManager::sendDeleteFriendCommandMessageToUser(const std::string& userId) {
  auto command = ZCCommandMessage::messageWithName("delete_friend", std::nullopt);
  command->senderUserInfo = myProfileForOthers();
  sendMessage(command, userId, ConversationType_PRIVATE, std::nullopt);
}

// ---- Conversations

void ZephYunManager::deleteMessagesWithTargetId(const std::string& targetId, unsigned type) {
  if (!client().clearMessages(type, targetId)) log(tavi::LogLevel::Warning, "messages of a conversation not cleared");
  // The open conversation screens tell by the user info whether they are the one cleared.
  tavi::NotificationCenter::defaultCenter().post(kClearMessageNotification, nullptr, {},
                                                 Json{{"conversationType", type}, {"targetId", targetId}});
}

void ZephYunManager::deleteConversationAndMessagesWithTargetId(const std::string& targetId, unsigned type) {
  if (!client().clearMessages(type, targetId)) log(tavi::LogLevel::Warning, "messages of a conversation not cleared");
  if (!client().removeConversation(type, targetId)) log(tavi::LogLevel::Info, "conversation not removed");
}

std::shared_ptr<ZCConversationModel> ZephYunManager::createConverstionModelType(unsigned type, const std::string& targetId) {
  auto conversation = client().getConversation(type, targetId);
  if (!conversation) {
    conversation = std::make_shared<ZCConversation>();
    conversation->conversationType = type;
    conversation->targetId = targetId;
  }
  return std::make_shared<ZCConversationModel>(ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION, *conversation);
}

std::vector<std::shared_ptr<ZCMessage>> ZephYunManager::imageMessageWithConversation(const ZCConversationModel& model) {
  const int32_t count = client().getMessageCount(model.conversationType, model.targetId);
  std::vector<std::shared_ptr<ZCMessage>> images;
  if (count > 0 && model.lastestMessageId > 0) {
    images = client().getHistoryMessages(model.conversationType, model.targetId, ZCImageMessage::getObjectName(),
                                         model.lastestMessageId, count);
  }
  if (model.lastestMessageId > 0) {
    auto latest = client().getMessage(model.lastestMessageId);
    if (latest && latest->objectName == ZCImageMessage::getObjectName()) images.insert(images.begin(), latest);
  }
  std::reverse(images.begin(), images.end());
  return images;
}

std::vector<std::string> ZephYunManager::imageUrlsInConversation(const ZCConversationModel& model) {
  std::vector<std::string> urls;
  for (const auto& message : imageMessageWithConversation(model)) {
    if (auto image = std::dynamic_pointer_cast<ZCImageMessage>(message->content)) urls.push_back(image->imageUrl().value_or(""));
  }
  return urls;
}

std::string ZephYunManager::userNickName(const ZUUserModel& user) {
  return user.note ? *user.note : user.name();
}

void ZephYunManager::joinChatControllerWithTarget(const std::string& targetId, unsigned type,
                                                  std::shared_ptr<ZCConversationModel> model,
                                                  const std::shared_ptr<UIViewController>& controller) {
  if (!model) model = createConverstionModelType(type, targetId);
  auto navigation = controller ? controller->navigationController() : nullptr;
  if (!navigation) {
    log(tavi::LogLevel::Info, kNotInNavigationStack);
    return;
  }
  // The screen is the chat screens' (by class name): the manager sits below them and links none of them.
  auto screen = ZUScreenWithClass<ZUConversationScreen>(kZUConversationClass, [&](ZUConversationScreen& conversation) {
    conversation.setConversationType(static_cast<unsigned>(model->conversationType));
    conversation.setTargetId(model->targetId);
    conversation.setConversation(model);
  });
  if (!screen) {
    log(tavi::LogLevel::Warning, "no conversation screen registered");
    return;
  }
  auto& store = ZUCoreDataIMManager::manager();
  if (type == ConversationType_GROUP) {
    if (auto group = store.findGroupByID(targetId)) screen->setTitle(group->groupName.value_or(""));
  } else if (type == ConversationType_PRIVATE) {
    if (auto user = store.findUserByID(targetId)) screen->setTitle(userNickName(*user));
  }
  screen->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(screen, false);
}

void ZephYunManager::receiveMessageNotificationAndEnterChatTargetId(const std::string& targetId, unsigned type,
                                                                   const std::shared_ptr<UIViewController>& controller) {
  auto tabs = controller ? controller->tabBarController() : nullptr;
  if (!tabs || tabs->viewControllers().size() < 2) {
    log(tavi::LogLevel::Info, kNotInNavigationStack);
    return;
  }
  tabs->setSelectedIndex(1);
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[1]);
  if (!navigation || navigation->viewControllers().empty()) {
    log(tavi::LogLevel::Info, kNotInNavigationStack);
    return;
  }
  if (navigation->viewControllers().size() > 1) navigation->popToRootViewControllerAnimated(false);
  joinChatControllerWithTarget(targetId, type, nullptr, navigation->viewControllers().front());
}

// ---- Receiving

void ZephYunManager::onReceiveMessage(const std::shared_ptr<ZCMessage>& message, int) {
  if (!message) return;
  if (auto command = std::dynamic_pointer_cast<ZCCommandMessage>(message->content)) {
    // The sender as the chat server set it on the message; the content's profile is the sender's word.
    const std::string sender = message->senderUserId;
    const std::string name = command->name.value_or("");
    const std::optional<std::string> data = command->data && !command->data->empty() ? command->data : std::nullopt;
    const auto profile = command->senderUserInfo;
    // Read here, on the receive queue: by the time the main queue acts, a sign-out and another
    // user's sign-in may have come between.
    const std::string receiver = client().currentUserId().value_or("");
    if (name == "add_friend" && data) {
      tavi::dispatchMain([this, receiver, sender, data] { dealWithMatchCodeWithData(receiver, sender, *data); });
    } else if (name == "add_friend") {
      tavi::dispatchMain([this, receiver, sender, profile] { dealWithAddMessageData(receiver, sender, profile); });
    } else if (name == "delete_friend") {
      tavi::dispatchMain([this, receiver, sender] { dealWithDeleteMessageData(receiver, sender); });
    }
  } else {
    // Before any conversation list exists too: its row must be named and counted when one shows.
    tavi::dispatchMain([this, message] { ensureConversationParty(message, nullptr); });
  }
  refreshBadge();
}

void ZephYunManager::ensureConversationParty(const std::shared_ptr<ZCMessage>& message, PartyCompletion done) {
  if (!message || message->senderUserId.empty() || dynamic_cast<ZCCommandMessage*>(message->content.get())) return;
  if (!chatIsProfileUsers()) return;
  if (message->conversationType == ConversationType_PRIVATE) {
    if (dynamic_cast<ZUAcceptMessage*>(message->content.get())) return ensureFriendFromGreeting(message, std::move(done));
    return ensureUser(message->senderUserId, std::move(done));
  }
  if (message->conversationType == ConversationType_GROUP) ensureGroup(message->targetId, std::move(done));
}

void ZephYunManager::ensureUnreadConversationsParties() {
  if (!chatIsProfileUsers()) return;
  for (const auto& conversation :
       client().getConversationList(std::vector<uint64_t>{ConversationType_PRIVATE, ConversationType_GROUP})) {
    if (!conversation || conversation->unreadMessageCount <= 0) continue;
    if (hasStoredParty(conversation->conversationType, conversation->targetId)) continue;
    if (conversation->conversationType == ConversationType_GROUP) {
      ensureGroup(conversation->targetId, nullptr);
    } else {
      ensureUser(conversation->targetId, nullptr);
    }
  }
}

bool ZephYunManager::waitForLookup(const std::string& key, PartyCompletion done) {
  auto [it, first] = lookups_.try_emplace(key);
  if (done) it->second.push_back(std::move(done));
  return first;
}

void ZephYunManager::finishLookup(const std::string& key, const std::shared_ptr<tavi::Object>& party) {
  auto node = lookups_.extract(key);
  if (party) {
    refreshBadge();
    tavi::NotificationCenter::defaultCenter().post(kPartyStoredNotification);
  }
  if (node.empty()) return;
  for (const auto& waiter : node.mapped()) waiter(party);
}

void ZephYunManager::lookUpParty(const std::shared_ptr<tavi::Object>& stored, const std::string& what,
                                const std::string& key, PartyCompletion done,
                                const std::function<void(ZUCompleteBlock)>& ask,
                                const std::function<std::shared_ptr<tavi::Object>(const Json& record)>& keep) {
  if (stored) {
    if (done) done(stored);
    return;
  }
  const std::string owner = profileUserId();
  if (!waitForLookup(owner + "/" + key, std::move(done))) return;
  ask([this, what, key = owner + "/" + key, owner, keep](const ZUResult& answer, const std::optional<ZUError>& error) {
    // The store is another user's now (or nobody's): the next sign-in of this one asks again.
    if (profileUserId() != owner) return finishLookup(key, nullptr);
    const Json* record = error ? nullptr : recordOf(answer);
    auto party = record ? keep(*record) : nullptr;
    if (!party) log(tavi::LogLevel::Warning, what + " not found by the operator; the conversation waits for the store");
    finishLookup(key, party);
  });
}

void ZephYunManager::ensureUser(const std::string& userId, PartyCompletion done) {
  // The friends list is asked first: a friend who writes before it is fetched after a sign-in is
  // stored as a friend, with my remark, and anyone it lacks is kept for the conversation only.
  auto listed = std::make_shared<bool>(false);
  lookUpParty(
      ZUCoreDataIMManager::manager().findUserByID(userId), "sender", "u" + userId, std::move(done),
      [userId, listed](ZUCompleteBlock answered) {
        ZUHttpsRequestManager::manager().requestFirendListWithInfo(
            Json{{"to_user_id", tavi::integerValue(Json(userId))}},
            [userId, listed, answered](const ZUResult& answer, const std::optional<ZUError>& error) {
              // No answer at all (no connection): the next message asks again, and another question
              // now would only fail, and say so, again.
              if (error && !error->userInfo) return answered(answer, error);
              // The list may hold others: only `userId`'s entry makes a friend of them.
              std::optional<Json> entry;
              if (!error && answer) entry = ZUZephDataSource::findRightInfoFromList(tavi::arrayValue(*answer, "data_list"), userId);
              if (entry) {
                *listed = true;
                return answered(std::make_shared<const Json>(std::move(*entry)), std::nullopt);
              }
              ZUHttpsRequestManager::manager().requestUserInfoWithInfo(Json{{"user_id", userId}}, answered);
            });
      },
      [userId, listed](const Json& record) -> std::shared_ptr<tavi::Object> {
        if (!record.contains("user_id")) return nullptr;
        auto& store = ZUCoreDataIMManager::manager();
        // A friend stored while the question was out (the friends' list, a greeting) stays one.
        if (auto stored = store.findUserByID(userId)) return stored;
        auto user = ZUUserModel::initWithUserInfo(record);
        // Not on the friends list: kept for the conversation, not taken for a friend.
        if (!*listed) user->relationStatus = ZUUserModel::kRelationConversationOnly;
        store.insertUesr(user);
        return user;
      });
}

void ZephYunManager::ensureGroup(const std::string& groupId, PartyCompletion done) {
  lookUpParty(
      ZUCoreDataIMManager::manager().findGroupByID(groupId), "group", "g" + groupId, std::move(done),
      [groupId](ZUCompleteBlock answered) {
        ZUHttpsRequestManager::manager().requestGroupInfoWithGroupId(Json(groupId), std::move(answered));
      },
      [groupId](const Json& record) -> std::shared_ptr<tavi::Object> {
        if (!record.contains("name")) return nullptr;
        // The answer names the group without its id: the group is the one asked for.
        auto group = ZUGroupModel::initWithGroupInfo(record);
        group->groupId = groupId;
        ZUCoreDataIMManager::manager().insertGroup(group);
        return group;
      });
}

void ZephYunManager::ensureFriendFromGreeting(const std::shared_ptr<ZCMessage>& message, PartyCompletion done) {
  auto accept = std::static_pointer_cast<ZUAcceptMessage>(message->content);
  const std::string senderId = message->senderUserId;
  // The greeting is written by the sending client: it makes a friend only of its own sender, and
  // only when the operator agrees they are friends.
  if (accept->friendId.value_or("") != senderId) return ensureUser(senderId, std::move(done));
  const std::string owner = profileUserId();
  const std::string key = owner + "/f" + senderId;
  if (!waitForLookup(key, std::move(done))) return;
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_is_friend_ship", Json(), Json{{"to_user_id", senderId}},
      [this, key, accept, senderId, owner](const ZUResult& answer, const std::optional<ZUError>& error) {
        if (profileUserId() != owner) return finishLookup(key, nullptr);
        if (error || !answer || tavi::stringValue(*answer, "is_friend") != "1") {
          log(tavi::LogLevel::Warning, "friend greeting from a user the operator does not report as a friend");
          // The sender is made sure of as any other, and whoever waits for the greeting waits for that.
          std::vector<PartyCompletion> waiting;
          if (auto node = lookups_.extract(key); !node.empty()) waiting = std::move(node.mapped());
          ensureUser(senderId, nullptr);
          for (auto& waiter : waiting) ensureUser(senderId, std::move(waiter));
          return;
        }
        auto& store = ZUCoreDataIMManager::manager();
        auto user = std::make_shared<ZUUserModel>(accept->friendId, accept->friendName, accept->friendAvatar);
        // A remark I gave the friend is mine: their greeting renames them, not my remark.
        if (auto stored = store.findUserByID(senderId); stored && stored->note && stored->note != stored->storedName()) {
          user->note = stored->note;
        }
        store.insertUesr(user);
        finishLookup(key, user);
        // A friend now, as by an add_friend command: the pages showing them as a stranger turn.
        tavi::NotificationCenter::defaultCenter().post(kAddFriendNotification);
      });
}

void ZephYunManager::dealWithMatchCodeWithData(const std::string& receiver, const std::string& senderId,
                                              const std::string& data) {
  // The record carries the receiver's remark: only their store takes it, and it is the next
  // sign-in's friends list that brings it there when another user is signed in now.
  if (receiver.empty() || receiver != profileUserId()) {
    log(tavi::LogLevel::Info, "add_friend for a user signed out since: nothing stored");
    return;
  }
  auto record = tavi::parseJson(data);
  if (!record || !record->is_object()) {
    log(tavi::LogLevel::Warning, "add_friend data is no user record: nothing stored");
    return;
  }
  const Json* id = tavi::jsonFind(*record, "user_id");
  if (senderId.empty() || !id || !(id->is_string() || id->is_number()) || tavi::stringValue(*id) != senderId) {
    log(tavi::LogLevel::Warning, "add_friend data names another user than its sender: nothing stored");
    return;
  }
  // A friend only when the operator says so: a command alone makes nobody a friend.
  const std::string owner = receiver;
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_is_friend_ship", Json(), Json{{"to_user_id", senderId}},
      [this, record = *record, senderId, owner](const ZUResult& answer, const std::optional<ZUError>& error) {
        // The store is another user's now (or nobody's): the friendship checked was the owner's.
        if (profileUserId() != owner) return;
        if (error || !answer || tavi::stringValue(*answer, "is_friend") != "1") {
          log(tavi::LogLevel::Warning, "add_friend from a user the operator does not report as a friend: nothing stored");
          return;
        }
        ZUCoreDataIMManager::manager().insertUesr(ZUUserModel::initWithUserInfo(record));
        tavi::NotificationCenter::defaultCenter().post(kAddFriendNotification);
      });
}

void ZephYunManager::dealWithAddMessageData(const std::string& receiver, const std::string& senderId,
                                           const std::shared_ptr<ZCUserInfo>& profile) {
  if (receiver.empty()) return;
  // The flag waits for the receiver's next sign-in when another user is signed in now; the card
  // is shown to the receiver only.
  auto& defaults = tavi::UserDefaults::standard();
  defaults.setBool(true, receiver + "_NewMatch");
  if (!defaults.synchronize()) log(tavi::LogLevel::Warning, "new-match flag not written yet");
  if (receiver != profileUserId()) return;
  // A dictionary value is never null: a missing name or avatar is the empty text.
  const Json record{{"user_id", senderId},
                    {"nick_name", profile && profile->storedName() ? *profile->storedName() : ""},
                    {"user_avatar", profile && profile->portraitUri ? *profile->portraitUri : ""}};
  tavi::NotificationCenter::defaultCenter().post(kMatchFriendNotification, nullptr, record);
}

void ZephYunManager::dealWithDeleteMessageData(const std::string& receiver, const std::string& senderId) {
  if (senderId.empty()) return;
  // Only a friendship the operator has ended is ended here, and only in the store of the user
  // it came to and was checked for; the receiver's next sign-in lists their friends afresh.
  const std::string owner = receiver;
  if (owner.empty() || owner != profileUserId()) return;
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_is_friend_ship", Json(), Json{{"to_user_id", senderId}},
      [senderId, owner](const ZUResult& answer, const std::optional<ZUError>& error) {
        if (profileUserId() != owner) return;
        if (error || !answer) {
          log(tavi::LogLevel::Warning, "delete_friend not checked with the operator: the friend stays");
          return;
        }
        const std::string status = tavi::stringValue(*answer, "is_friend");
        if (status == "1" || status == "0") {
          log(tavi::LogLevel::Warning, "delete_friend while the operator reports the friendship: the friend stays");
          return;
        }
        if (!ZUCoreDataIMManager::manager().deleteUserById(senderId)) log(tavi::LogLevel::Info, "deleted friend was not stored");
        if (!client().removeConversation(ConversationType_PRIVATE, senderId)) log(tavi::LogLevel::Info, "no conversation to remove");
        if (!client().clearMessages(ConversationType_PRIVATE, senderId)) log(tavi::LogLevel::Info, "no messages to clear");
        tavi::NotificationCenter::defaultCenter().post(kDeleteFriendNotification);
      });
}

std::optional<std::string> ZephYunManager::badgeValueForCount(int count) {
  if (count < 1) return std::nullopt;
  if (count < 100) return std::to_string(count);
  return "...";
}

bool ZephYunManager::hasStoredParty(uint64_t type, const std::string& targetId) {
  auto& store = ZUCoreDataIMManager::manager();
  if (type == ConversationType_GROUP) return store.findGroupByID(targetId) != nullptr;
  if (type == ConversationType_PRIVATE) return store.findUserByID(targetId) != nullptr;
  return false;
}

bool ZephYunManager::isListedConversation(uint64_t type, const std::string& targetId) {
  if (tavi::UserDefaults::standard().boolForKey(kLoginAgainKey)) return false;
  return hasStoredParty(type, targetId);
}

void ZephYunManager::refreshBadge() {
  // Read on the kit's store queue, where a closing conversation screen queues its read mark: a
  // refresh asked for after the mark counts without it.
  ZCKitStoreQueue().async([this] {
    // Whose messages the chat store holds: nobody's from a sign-out until the next user's chat
    // connect names them. The user is read first: the store is theirs from then on.
    const std::string reader = client().currentUserId().value_or("");
    auto conversations = client().getConversationList(std::vector<uint64_t>{ConversationType_PRIVATE, ConversationType_GROUP});
    tavi::dispatchMain([this, reader, conversations = std::move(conversations)] {
      // None of another user's messages, nor any while nobody is signed in to chat, count.
      const bool mine = !reader.empty() && reader == profileUserId();
      // Counted from the store, not from a list's rows: a list out of sight keeps rows nobody
      // reloads. Not while the list waits for its first showing after a sign-in (kLoginAgainKey)
      // either: it lists these rows as it shows.
      // Only conversations with unread messages count, so only they are looked for in the store:
      // every received message refreshes the badge, and most conversations are read.
      int count = 0;
      for (const auto& conversation : conversations) {
        if (!mine) break;
        if (!conversation || conversation->unreadMessageCount <= 0) continue;
        if (hasStoredParty(conversation->conversationType, conversation->targetId)) {
          count += static_cast<int>(conversation->unreadMessageCount);
        }
      }
      auto tabs = std::dynamic_pointer_cast<UITabBarController>(ZUViewControllerFactory::factory().mainViewController());
      if (!tabs || tabs->viewControllers().size() < 2) return;
      tabs->viewControllers()[1]->tabBarItem()->setBadgeValue(badgeValueForCount(count));
    });
  });
}

bool ZephYunManager::onCustomLocalNotification(const std::shared_ptr<ZCMessage>& message) {
  if (!message || message->conversationType != ConversationType_GROUP) return false;
  tavi::dispatchMain([this, message] { getPushContentByZCMessage(message); });
  return true;
}

void ZephYunManager::getPushContentByZCMessage(const std::shared_ptr<ZCMessage>& message) {
  if (!message || message->conversationType != ConversationType_GROUP) return;
  const std::string groupId = message->targetId;
  groupMemberInfo(message->senderUserId, groupId, [this, message, groupId](std::shared_ptr<ZCUserInfo> sender) {
    if (!sender) return;
    const std::string name = sender->name();
    std::optional<std::string> alert;
    if (auto text = std::dynamic_pointer_cast<ZCTextMessage>(message->content)) {
      alert = tavi::format("%@:%@", name, text->content.value_or(""));
    } else if (std::dynamic_pointer_cast<ZCImageMessage>(message->content)) {
      alert = name + "在群聊中发送了一张图片";
    } else if (std::dynamic_pointer_cast<ZCVoiceMessage>(message->content)) {
      alert = name + "在群聊中发送了一段语音";
    }
    createLocalNotification(alert, groupId);
  });
}

void ZephYunManager::createLocalNotification(const std::optional<std::string>& alert, const std::string& targetId) {
  tavi::LocalNotification notification;
  notification.fireDate = tavi::Clock::current().now() + kGroupNotificationDelay;
  notification.alertBody = alert.value_or("");
  notification.defaultSound = true;
  notification.applicationIconBadgeNumber = 1;
  notification.userInfo = {{"zc", {{"cType", "GRP"}, {"tId", targetId}}}};
  tavi::NotificationService::shared().scheduleLocalNotification(std::move(notification));
}

void ZephYunManager::groupMemberInfo(const std::string& userId, const std::string& groupId,
                                     std::function<void(std::shared_ptr<ZCUserInfo>)> completion) {
  if (auto member = ZUZephDataSource::storedMember(userId, groupId)) {
    if (completion) completion(member);
    return;
  }
  ZUHttpsRequestManager::manager().requestGroupMembersWithInfo(
      Json{{"id", groupId}, {"to_user_ids", userId}},
      [userId, groupId, completion](const ZUResult& answer, const std::optional<ZUError>& error) {
        std::optional<Json> record;
        if (!error && answer) record = ZUZephDataSource::findRightInfoFromList(tavi::arrayValue(*answer, "data_list"), userId);
        if (!record) {
          log(tavi::LogLevel::Warning, kMemberLookupFailed);
          if (completion) completion(nullptr);
          return;
        }
        auto member = ZUGroupMemberModel::initWithMemberInfo(*record, groupId);
        ZUCoreDataIMManager::manager().insertMember(member);
        if (completion) completion(std::make_shared<ZCUserInfo>(userId, member->uName, member->uPortraitUrl));
      });
}
