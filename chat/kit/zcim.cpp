/*
 * Puts the chat kit's one shared object between the application and ZCIMClient: it sets the client
 * up, signs in, sends and receives, and keeps the state its screens share. What the client reports
 * comes in through two small bridge objects, goes to the application's delegate, then out as
 * notifications; a received message may also raise a sound or a local notification. Sending wraps
 * the caller's blocks so that the outcome is announced too. Settings, delegates and the quiet
 * period sit behind mutex_, copied out before a delegate or the client is called. The app key must
 * be set before signing in, as the profile cache's path is built from it.
 */
#include "chat/kit/zcim.h"

#include "chat/kit/zc_conversation_list_view_controller.h"
#include "chat/kit/zc_conversation_view_controller.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_message_content.h"
#include "chat/messages/zc_notification_contents.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/services/notifications.h"
#include "platform/services/system_sound.h"
#include "platform/ui/window.h"

using Json = nlohmann::ordered_json;

namespace {

// "HH:mm:ss" as seconds after midnight; nothing for any other text.
std::optional<int> secondsOfDay(const std::string& text) {
  int hours = 0, minutes = 0, seconds = 0;
  char end = 0;
  // The trailing %c catches leftovers: "08:00:00" fills three fields and passes, "08:00:00x" fills
  // four and is refused, "08:00" fills two and is refused. Single digits pass as well, since %2d
  // sets a largest width, not a fixed one.
  if (std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &hours, &minutes, &seconds, &end) != 3) return std::nullopt;
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return std::nullopt;
  // "23:30:00" gives 23 * 3600 + 30 * 60 = 84600; the range check above keeps the result within 0
  // to 86399, which isInQuietPeriod relies on.
  return hours * 3600 + minutes * 60 + seconds;
}

std::string kitText(const char* key, const char* fallback) {
  return tavi::Bundle::main().localizedStringForKey(key, fallback, "ZephCloudKit");
}

// The line a notification shows for a content.
std::string digestOf(const ZCMessageContent& content) {
  // A content that offers its own digest is taken at its word; the object names below matter only
  // for those that don't, and a name not listed gets the line for unsupported messages.
  if (content.respondsToConversationDigest()) return content.conversationDigest();
  const std::string& name = content.messageClass().objectName;
  if (name == ZCImageMessage::getObjectName()) return kitText("ImageMessage", "[图片]");
  if (name == ZCVoiceMessage::getObjectName()) return kitText("VoiceMessage", "[语音]");
  if (name == ZCLocationMessage::getObjectName()) return kitText("LocationMessage", "[位置]");
  return kitText("UnknownMessage", "[当前版本不支持此消息]");
}

}  // namespace

// Passes the client's messages on to the kit. It holds no state and reaches the kit through
// shareZCIM, so it needs no pointer back to its owner.
class ZCIMReceiveBridge : public ZCIMClientReceiveMessageDelegate {
 public:
  void onReceived(const std::shared_ptr<ZCMessage>& message, int32_t left, const std::any&) override {
    ZCIM::shareZCIM().dispatchReceivedMessage(message, left);
  }
};

class ZCIMStatusBridge : public ZCConnectionStatusChangeDelegate {
 public:
  void onConnectionStatusChanged(int64_t status) override { ZCIM::shareZCIM().connectionStatusChanged(status); }
};

ZCIM::ZCIM()
    : cache_(std::make_shared<ZCIMInfoCache>()),
      receiveBridge_(std::make_shared<ZCIMReceiveBridge>()),
      statusBridge_(std::make_shared<ZCIMStatusBridge>()) {}

ZCIM& ZCIM::shareZCIM() {
  // Built on first use, which C++ guards against two threads arriving together, and never deleted.
  // The lambdas in this code that capture `this` or call shareZCIM later, from a queue or a client
  // callback, depend on the kit outliving them.
  static ZCIM* kit = [] {
    registerKit();
    return new ZCIM();
  }();
  return *kit;
}

// Also runs inside shareZCIM's initialiser, before the kit exists, so nothing here may call
// shareZCIM: entering that initialiser again from within is undefined behaviour.
void ZCIM::registerKit() {
  tavi::registerClass<ZCIM>("ZCIM");
  // The kit's screens, so that the application's screens built on them are screens by name too.
  tavi::registerClass<ZCConversationViewController>("ZCConversationViewController", "UIViewController");
  tavi::registerClass<ZCConversationListViewController>("ZCConversationListViewController", "UIViewController");
}

// ---- Set-up and sign-in

void ZCIM::initWithAppKey(const std::string& appKey) {
  registerKit();
  {
    std::lock_guard lock(mutex_);
    // Kept for connectWithToken, which needs it once the user id is known.
    appKey_ = appKey;
  }
  auto& client = ZCIMClient::sharedZCIMClient();
  client.initWithAppKey(appKey);
  // The client's set-up lets go of its status delegate: installed again after every one, or a second
  // set-up would leave every screen deaf to the connection's changes.
  client.setZCConnectionStatusChangeDelegate(statusBridge_);
  static bool installed = false;
  if (!installed) {
    // Once: the client keeps its receive delegate across set-ups and warns when it is replaced.
    installed = true;
    client.setReceiveMessageDelegate(receiveBridge_);
    // The server's quiet period changed (set from this device): read it again.
    tavi::NotificationCenter::defaultCenter().addObserverForName(
        "ZCLibDispatchResetNotificationQuietStatusNotification", nullptr,
        [](const tavi::Notification&) { ZCIM::shareZCIM().readQuietHours(); });
  }
}

void ZCIM::registerMessageType(const ZCContentClass& contentClass) {
  ZCIMClient::sharedZCIMClient().registerMessageType(contentClass);
}

void ZCIM::connectWithToken(const std::optional<std::string>& token,
                            std::function<void(const std::string& userId)> success,
                            std::function<void(int64_t code)> error, std::function<void()> tokenIncorrect) {
  ZCIMClient::sharedZCIMClient().connectWithToken(
      token,
      [this, success = std::move(success)](const std::string& userId) {
        // The key is read when the sign-in succeeds, not when it was asked for, and copied so that
        // mutex_ is free while the cache opens its file.
        std::string appKey;
        {
          std::lock_guard lock(mutex_);
          appKey = appKey_;
        }
        // The path holds both the app key and the user id, so two accounts on one device never
        // share a profile file. The cache is opened before the caller's success block runs, so
        // that block can already look profiles up.
        cache_->open(tavi::joinPath(tavi::libraryDirectory(), "ZCKit/" + appKey + "/" + userId + "/profiles.json"));
        readQuietHours();
        if (success) success(userId);
      },
      std::move(error), std::move(tokenIncorrect));
}

void ZCIM::logout() {
  ZCIMClient::sharedZCIMClient().logout();
  {
    std::lock_guard lock(mutex_);
    currentUser_.reset();
    // With no start there is no quiet period, so the span may keep its old value; connectWithToken
    // reads both again at the next sign-in.
    quietStart_.reset();
  }
  cache_->close();
}

void ZCIM::disconnect(bool keepPush) { ZCIMClient::sharedZCIMClient().disconnect(keepPush); }

void ZCIM::setCurrentUserInfo(std::shared_ptr<ZCUserInfo> user) {
  {
    std::lock_guard lock(mutex_);
    currentUser_ = user;
  }
  // The user's own profile goes into the cache as well, keyed by user id, so lookups by id find
  // the same data; without an id there is no key to file it under.
  if (user && user->userId) cache_->refreshUserInfo(user, *user->userId);
  ZCIMClient::sharedZCIMClient().setCurrentUserInfo(user);
}

std::shared_ptr<ZCUserInfo> ZCIM::currentUserInfo() const {
  std::lock_guard lock(mutex_);
  return currentUser_;
}

// ---- Appearance

CGSize ZCIM::globalMessagePortraitSize() const {
  std::lock_guard lock(mutex_);
  return portraitSize_;
}

void ZCIM::setGlobalMessagePortraitSize(CGSize size) {
  std::lock_guard lock(mutex_);
  portraitSize_ = size;
}

ZCUserAvatarStyle ZCIM::globalMessageAvatarStyle() const {
  std::lock_guard lock(mutex_);
  return avatarStyle_;
}

void ZCIM::setGlobalMessageAvatarStyle(ZCUserAvatarStyle style) {
  std::lock_guard lock(mutex_);
  avatarStyle_ = style;
}

// ---- Receiving

void ZCIM::setReceiveMessageDelegate(std::shared_ptr<ZCIMReceiveMessageDelegate> delegate) {
  std::lock_guard lock(mutex_);
  // Held weakly: the application must keep its delegate alive. Once it is gone,
  // receiveMessageDelegate returns null and callers go on without it.
  receiveDelegate_ = delegate;
}

std::shared_ptr<ZCIMReceiveMessageDelegate> ZCIM::receiveMessageDelegate() const {
  std::lock_guard lock(mutex_);
  return receiveDelegate_.lock();
}

void ZCIM::setConnectionStatusDelegate(std::shared_ptr<ZCIMConnectionStatusDelegate> delegate) {
  std::lock_guard lock(mutex_);
  statusDelegate_ = delegate;
}

void ZCIM::setQuietHours(std::optional<std::string> startTime, int32_t spanMinutes) {
  std::lock_guard lock(mutex_);
  // No start, or one that secondsOfDay refuses, clears the quiet period rather than leaving the
  // earlier one in force.
  quietStart_ = startTime ? secondsOfDay(*startTime) : std::nullopt;
  quietSpan_ = spanMinutes;
}

bool ZCIM::isInQuietPeriod(double time) const {
  std::optional<int> start;
  int32_t span = 0;
  {
    std::lock_guard lock(mutex_);
    start = quietStart_;
    span = quietSpan_;
  }
  // A span of zero or less means no quiet period, whatever the start.
  if (!start || span <= 0) return false;
  auto now = secondsOfDay(tavi::formatDate(time, "HH:mm:ss"));
  if (!now) return false;
  // A period may run past midnight: measured from its start, within one day.
  const int sinceStart = ((*now - *start) % 86400 + 86400) % 86400;
  // With a start of 23:00:00 (82800) and a span of 480 minutes, 01:00:00 (3600) gives -79200,
  // brought to 7200 by adding a day; that is under 28800, so quiet. One second before the start
  // gives 86399, so not quiet. The start itself counts as quiet, the end doesn't. The added 86400
  // is needed because % keeps the sign of a negative difference.
  return sinceStart < span * 60;
}

void ZCIM::readQuietHours() {
  // Answered later through the blocks. A failure is only logged, so the quiet period known until
  // then stays in force.
  ZCIMClient::sharedZCIMClient().getNotificationQuietHours(
      [](const std::optional<std::string>& start, int32_t span) { ZCIM::shareZCIM().setQuietHours(start, span); },
      [](int32_t code) {
        tavi::logMessage(tavi::LogLevel::Info, "ChatKit", "quiet period not read: " + std::to_string(code));
      });
}

void ZCIM::setVisibleConversation(uint64_t type, const std::string& targetId) {
  std::lock_guard lock(mutex_);
  // Type and target change under one lock, so alertForMessage never compares a message with half
  // of one conversation and half of another.
  visibleType_ = type;
  visibleTarget_ = targetId;
}

void ZCIM::dispatchReceivedMessage(const std::shared_ptr<ZCMessage>& message, int left) {
  if (!message) return;
  // The delegate and the notification get each message, sent or received, counted or not; the
  // checks further down hold back only the alert. For a batch arriving with `left` 2, 1, 0, that
  // makes three notifications and at most one alert.
  if (auto delegate = receiveMessageDelegate()) delegate->onZCIMReceiveMessage(message, left);
  tavi::NotificationCenter::defaultCenter().post(kZCKitDispatchMessageNotification, nullptr, message,
                                                 Json{{"left", left}});
  // One alert for a batch, at its last message; only contents that count as unread alert.
  if (left > 0 || message->messageDirection == MessageDirection_SEND || !message->content) return;
  if (!(message->content->messageClass().persistentFlag & kZCPersistentCounted)) return;
  // Alerting goes to the main queue because it reads the application's state. The lambda holds the
  // message, so it lives until then.
  tavi::dispatchMain([message] { ZCIM::shareZCIM().alertForMessage(message); });
}

// Decides between silence, a sound and a local notification. The quiet period silences everything,
// including the delegate's custom alerts. In the active application the conversation on screen
// makes no sound; otherwise a sound is enough. When the application isn't active, a notification
// is shown even for the conversation last on screen, since the user can't be taken to be looking
// at it.
void ZCIM::alertForMessage(const std::shared_ptr<ZCMessage>& message) {
  bool visible;
  {
    std::lock_guard lock(mutex_);
    visible = visibleType_ == message->conversationType && visibleTarget_ == message->targetId;
  }
  if (isInQuietPeriod(tavi::Clock::current().now())) return;
  auto delegate = receiveMessageDelegate();
  if (UIApplication::sharedApplication().applicationState() == UIApplicationState::Active) {
    if (visible) return;
    // True from the delegate means it has dealt with the alert itself, so the kit's sound is
    // skipped.
    if (delegate && delegate->onZCIMCustomAlertSound(message)) return;
    tavi::SystemSound::play(kMessageSoundId);
    return;
  }
  // May run well after this method returns, when the profile lookup answers, so it holds the
  // message by value and asks for the delegate afresh. A lookup that finds nobody still notifies,
  // with the sender's id as the name.
  auto notify = [message](std::shared_ptr<ZCUserInfo> sender) {
    const std::string name = sender ? sender->name() : message->senderUserId;
    auto delegate = ZCIM::shareZCIM().receiveMessageDelegate();
    if (delegate && delegate->onZCIMCustomLocalNotification(message, name)) return;
    tavi::dispatchMain([message, name] { ZCIM::shareZCIM().showLocalNotification(message, name); });
  };
  // The name the group knows, when the kit has it; else the user's own profile, which the providers
  // can always find (a member lookup may have no answer for someone the group has not been read for).
  if (message->conversationType == ConversationType_GROUP) {
    if (auto member = cache_->cachedGroupUserInfo(message->senderUserId, message->targetId)) {
      notify(member);
      return;
    }
  }
  cache_->userInfo(message->senderUserId, notify);
}

void ZCIM::showLocalNotification(const std::shared_ptr<ZCMessage>& message, const std::string& senderName) {
  tavi::LocalNotification notification;
  notification.fireDate = tavi::Clock::current().now();
  // Gives, for example, "Ann:[图片]" for a picture when no translation replaces the fallback. The
  // content is dereferenced unchecked: dispatchReceivedMessage has already turned away messages
  // without one.
  notification.alertBody = senderName + ":" + digestOf(*message->content);
  notification.defaultSound = true;
  // Tells whoever handles the tapped notification which conversation to open: "GRP" for a group,
  // "PR" for every other type, and the target id.
  notification.userInfo = {
      {"zc", {{"cType", message->conversationType == ConversationType_GROUP ? "GRP" : "PR"}, {"tId", message->targetId}}}};
  tavi::NotificationService::shared().scheduleLocalNotification(std::move(notification));
}

void ZCIM::connectionStatusChanged(int64_t status) {
  std::shared_ptr<ZCIMConnectionStatusDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    delegate = statusDelegate_.lock();
  }
  // Called with mutex_ released, so the delegate may use the kit's getters and setters from here.
  // It hears the status before the notification's observers do.
  if (delegate) delegate->onZCIMConnectionStatusChanged(status);
  tavi::NotificationCenter::defaultCenter().post(kZCKitConnectionStatusChangedNotification, nullptr, {},
                                                 Json{{"status", status}});
}

// ---- Sending

namespace {

ZCIMClient::SendSuccess announceSent(ZCIM::SendSuccess success) {
  return [success = std::move(success)](int64_t messageId) {
    // The sender's own block first: whoever hears the announcement on the main queue may look at
    // what the block did.
    if (success) success(messageId);
    // Only a positive id names a stored message whose row can be updated; without one there is
    // nothing for a screen to match.
    if (messageId > 0) {
      tavi::dispatchMain([messageId] {
        tavi::NotificationCenter::defaultCenter().post(kZCKitMessageSentStatusNotification, nullptr, {},
                                                       Json{{"messageId", messageId}, {"sentStatus", SentStatus_SENT}});
      });
    }
  };
}

// The failing twin of announceSent: same notification, same order, with SentStatus_FAILED, so one
// observer can follow a message to either outcome by its id.
ZCIMClient::SendError announceFailed(ZCIM::SendError error) {
  return [error = std::move(error)](int32_t code, int64_t messageId) {
    if (error) error(code, messageId);
    if (messageId > 0) {
      tavi::dispatchMain([messageId] {
        tavi::NotificationCenter::defaultCenter().post(kZCKitMessageSentStatusNotification, nullptr, {},
                                                       Json{{"messageId", messageId}, {"sentStatus", SentStatus_FAILED}});
      });
    }
  };
}

}  // namespace

// Announces a message the client has just returned, so that open screens can add its row at once.
// Id 12 is posted whatever its status, id -1 only when already failed; null or id 0 is returned
// without a word.
std::shared_ptr<ZCMessage> ZCIM::announced(std::shared_ptr<ZCMessage> message) {
  // A message the store did not take has no id and is failed already: it shows all the same, as not
  // sent, rather than vanishing from the conversation it was written in.
  if (message && (message->messageId > 0 || (message->messageId < 0 && message->sentStatus == SentStatus_FAILED))) {
    tavi::NotificationCenter::defaultCenter().post(kZCKitSendingMessageNotification, nullptr, message);
  }
  return message;
}

std::shared_ptr<ZCMessage> ZCIM::sendMessage(uint64_t type, const std::string& targetId,
                                             const std::shared_ptr<ZCMessageContent>& content,
                                             const std::optional<std::string>& pushContent,
                                             const std::optional<std::string>& pushData, SendSuccess success,
                                             SendError error) {
  // A command message without a sender gets the current user's info, written into the caller's own
  // content object. Info already there is kept, and other contents go out as they came.
  if (content && !content->senderUserInfo && dynamic_cast<ZCCommandMessage*>(content.get())) {
    content->senderUserInfo = currentUserInfo();
  }
  return announced(ZCIMClient::sharedZCIMClient().sendMessage(type, targetId, content, pushContent, pushData,
                                                              announceSent(std::move(success)),
                                                              announceFailed(std::move(error))));
}

std::shared_ptr<ZCMessage> ZCIM::sendMediaMessage(uint64_t type, const std::string& targetId,
                                                  const std::shared_ptr<ZCMessageContent>& content,
                                                  const std::optional<std::string>& pushContent,
                                                  const std::optional<std::string>& pushData, SendSuccess success,
                                                  SendError error) {
  // Whatever the media content, it goes through the client's image call; the empty progress
  // handler means upload progress isn't reported through the kit.
  return announced(ZCIMClient::sharedZCIMClient().sendImageMessage(
      type, targetId, content, pushContent, pushData, ZCIMClient::MediaProgress{}, announceSent(std::move(success)),
      announceFailed(std::move(error))));
}

// Returns the kit to its state before sign-in, without delegates or data sources. The app key, the
// bridges and the one-time installation in initWithAppKey stay, so a later set-up doesn't install
// the receive delegate twice.
void ZCIM::resetForTesting() {
  {
    std::lock_guard lock(mutex_);
    currentUser_.reset();
    receiveDelegate_.reset();
    statusDelegate_.reset();
    portraitSize_ = {46, 46};
    avatarStyle_ = ZCUserAvatarStyle::Rectangle;
    quietStart_.reset();
    quietSpan_ = 0;
    visibleType_ = 0;
    visibleTarget_.clear();
  }
  cache_->close();
  cache_->setPersistent(false);
  cache_->setUserInfoDataSource(nullptr);
  cache_->setGroupInfoDataSource(nullptr);
  cache_->setGroupUserInfoDataSource(nullptr);
}
