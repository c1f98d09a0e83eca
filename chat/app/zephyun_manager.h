// ZephYunManager: the application's one chat manager. It sets the chat views up (ZCIM) with the chat
// application key, signs the profile's user into chat after every sign-in, and is the one road by
// which the application's own contents and the two friend commands are sent, each with the push text
// an offline receiver sees. On the receiving side it is the views' received-message delegate: it acts
// on the friend commands, keeps the chat tab's badge, writes the local notification of a group
// message and opens the conversation of a tapped notification.
//
// Sending. Every sender builds one content and sends it once to each target in order, through
// sendMessage: a command goes out exactly as given (no push text); any other content gets the push
// text rewritten by pushContentForGivenText with my name (my note in the group when the store has
// one, else my profile nickname; a missing nickname is empty). Outcomes are only logged.
//
// Receiving. The views call the delegate on the chat client's receive queue. The friend commands
// are judged by the sender the chat server set on the message (ZCMessage::senderUserId), never by
// the profile the sending client wrote into the content:
//   - "add_friend" without data: a new match: the defaults flag "<my id>_NewMatch" is set, then
//     (while the profile's user is still the one it came to) "match_friend" is posted with the sender's record {"user_id", "nick_name", "user_avatar"}
//     (texts; the name and avatar from the content's sender profile, empty when missing);
//   - "add_friend" with data: the data must be a user record of the sender itself, and the operator
//     must report the two as friends (func_is_friend_ship); then the user is stored and "add_friend"
//     posted; anything else stores nothing and is logged;
//   - "delete_friend": only when the operator no longer reports the friendship, the friend leaves
//     the store, its private conversation and messages go, then "delete_friend" is posted.
// Store steps run on the main queue, in order, the notification last; a command is the user's chat
// was signed in as when it arrived: none of it reaches the store or screens of a user signed in since. Any other message with a
// sender has its conversation's party (the sender, the group) made sure of in the store
// (ensureConversationParty), whether or not a conversation list is there to show it, so its row is
// named and counted as soon as a list shows. Every received message, commands included, refreshes
// the badge.
//
// Main thread for every call but the delegate's.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/zu_api_types.h"
#include "app/zu_task_status_listener.h"
#include "chat/screens/chat_routes.h"
#include "platform/foundation/class_registry.h"

class UIViewController;
class ZCMessage;
class ZCMessageContent;
class ZCUserInfo;
class ZCConversationModel;
class ZUUserModel;
class ZephYunReceiver;

// Whom a sender addresses: what the senders read of a user model is its id.
struct ZUChatUser {
  std::string userId;
  ZUChatUser(std::string id) : userId(std::move(id)) {}  // NOLINT: an id stands for its user
  ZUChatUser(const ZCUserInfo& user);  // NOLINT
};

class ZephYunManager : public tavi::Object, public TaskStatusReporting {
 public:
  // Notifications posted on the default centre (names as the screens observe them).
  static constexpr const char* kAddFriendNotification = "add_friend";
  static constexpr const char* kMatchFriendNotification = "match_friend";
  static constexpr const char* kDeleteFriendNotification = "delete_friend";
  // Object none; user info {"conversationType", "targetId"}: the conversation that was cleared.
  static constexpr const char* kClearMessageNotification = "clear_message";
  // Object none, on the main thread: a look-up stored a conversation's party (a sender, a group), so a
  // conversation list loaded before it lists that conversation now.
  static constexpr const char* kPartyStoredNotification = "ZUConversationPartyStoredNotification";
  static constexpr const char* kNotInNavigationStack = "当前controller不再navigation栈中";
  static constexpr const char* kMemberLookupFailed = "获取成员列表失败";
  // Seconds after which the local notification of a group message fires.
  static constexpr double kGroupNotificationDelay = 2;

  // Made and set up (InitZCIM) on first use.
  static ZephYunManager& shareZYManager();
  // The chat application key: the property list's "ZephcloudKey" of its "current" environment
  // (nothing configured: the empty key, which the chat client refuses with a log line).
  static std::string zephCloundAppKey();

  // ---- Set-up and sign-in
  void InitZCIM();
  // Signs the views out, then connects with the profile's chat token. On success: reports done,
  // logs the user id and makes the profile's user the views' current user (the sender of the
  // commands). Failures are only logged. Either way the badge is counted again.
  void loginToZCIM();
  // The user signed out: the views sign out of chat, and the navigation answer asked with the
  // user's chat token leaves the defaults with that token. (loginToZCIM's own sign-out keeps the
  // answer: the next launch of a user still signed in connects without asking for it again.)
  void logoutFromZCIM();

  // ---- Sending
  // The one send path (see above). `targetId` is the user id (type 1) or the group id (type 3).
  void sendMessage(const std::shared_ptr<ZCMessageContent>& content, const std::string& targetId,
                   unsigned conversationType, const std::optional<std::string>& pushContent);
  // The same to a numeric target, sent as its decimal text.
  void sendMessage(const std::shared_ptr<ZCMessageContent>& content, long long targetId, unsigned conversationType,
                   const std::optional<std::string>& pushContent);
  // The push text an offline receiver sees for a given message name, in a conversation of `type`,
  // with `name` in place of the sender (a text none of the names passes unchanged).
  static std::optional<std::string> pushContentForGivenText(const std::optional<std::string>& given, unsigned type,
                                                            const std::string& name);

  // The friends a picker chose, as the senders take them.
  static std::vector<ZUChatUser> chatUsers(const std::vector<std::shared_ptr<ZUUserModel>>& users);

  void sendStockMessageToUsers(const std::vector<ZUChatUser>& users, const std::string& stockName,
                               const std::string& stockCode, const std::string& stockType, const std::string& stockPrice);
  void sendInquireMessageToUsers(const std::vector<ZUChatUser>& users, const std::string& title,
                                 const std::string& trackId, const std::string& stockName, const std::string& stockCode,
                                 const std::string& stockType, const std::string& content, const std::string& userId,
                                 const std::string& userName, const std::string& portrait);
  void sendFriendCardToUsers(const std::vector<ZUChatUser>& users, const nlohmann::ordered_json& userInfo);
  void sendFriendCardToGroup(const std::string& groupId, const nlohmann::ordered_json& userInfo);
  void sendInformationToUsers(const std::vector<ZUChatUser>& users, const nlohmann::ordered_json& info);
  void sendInformationToGroup(const std::string& groupId, const nlohmann::ordered_json& info);
  void sendAcceptMessageToUserId(const std::string& userId);
  // Both friend commands carry my profile (id, name, the avatar as the profile keeps it: no
  // token). The data, when given, travels as pretty-printed JSON text.
  void sendAddFriendCommandMessageToUserId(const std::string& userId, const nlohmann::ordered_json* myData);
  // No data: the receiver knows me by the sender the chat server sets on the message.
  void sendDeleteFriendCommandMessageToUser(const std::string& userId);
  // My name as a conversation's members know me, in push texts: in a group, my note there when the
  // store has a non-empty one; else (and in any other conversation) my profile nickname, empty when
  // missing.
  static std::string myNameInConversation(unsigned conversationType, const std::string& targetId);

  // ---- Conversations
  // Clears the stored messages, then posts kClearMessageNotification naming the conversation.
  void deleteMessagesWithTargetId(const std::string& targetId, unsigned type);
  // Clears the messages and removes the conversation from the list; posts nothing.
  void deleteConversationAndMessagesWithTargetId(const std::string& targetId, unsigned type);
  // The views' row model (the customised kind) of the stored conversation, or of an empty one.
  std::shared_ptr<ZCConversationModel> createConverstionModelType(unsigned type, const std::string& targetId);
  // The conversation's picture messages, oldest first, the latest message last when it is one.
  std::vector<std::shared_ptr<ZCMessage>> imageMessageWithConversation(const ZCConversationModel& model);
  std::vector<std::string> imageUrlsInConversation(const ZCConversationModel& model);
  // Pushes the conversation screen (made by class name, chat_routes.h) onto `controller`'s navigation
  // stack (without animation), titled by the stored group's name or friend's remark; only logs
  // kNotInNavigationStack without a stack, and a warning when no conversation screen is registered.
  void joinChatControllerWithTarget(const std::string& targetId, unsigned type,
                                    std::shared_ptr<ZCConversationModel> model,
                                    const std::shared_ptr<UIViewController>& controller);
  // The user's remark when it has one (an empty one too), else the name.
  static std::string userNickName(const ZUUserModel& user);

  // ---- Receiving
  // The receive delegate's work for one message (the views call it on the receive queue).
  void onReceiveMessage(const std::shared_ptr<ZCMessage>& message, int left);
  // The party a received message's conversation row is named by: for a private message the stored
  // sender, for a group message the stored group. A party the store lacks is asked of the operator
  // and stored, one question per id in flight for the client however many messages and lists wait
  // for it. A sender is looked for on the friends list first (func_friend_query {"to_user_id"}) and
  // stored as a friend when it has them; otherwise asked for (func_user_query {"user_id"}) and stored
  // as a conversation's partner (ZUUserModel::kRelationConversationOnly), not as a friend; without
  // any answer to the first question (no connection) the second is not asked. Neither replaces a
  // user stored meanwhile. A group is asked for with func_query_group_info {"group_id"}. The
  // friend-accepted greeting stores the friend it names (func_is_friend_ship first) only when it
  // names its own sender and the operator reports the two as friends; otherwise its sender is made
  // sure of as any other. Each stored party refreshes the badge and is announced
  // (kPartyStoredNotification). An answer that comes after another user signed in stores nothing
  // (the next sign-in of the user it was asked for asks again).
  // `done` runs on the main thread with the party, or with nothing when none could be had; it is not
  // called for a message without sender, a command, another conversation type, or while chat is
  // signed in as someone other than the profile's user. Main thread.
  using PartyCompletion = std::function<void(const std::shared_ptr<tavi::Object>& party)>;
  void ensureConversationParty(const std::shared_ptr<ZCMessage>& message, PartyCompletion done);
  // The same for every stored conversation with unread messages whose party the store lacks (run at
  // each chat sign-in: a look-up cut short by a sign-out is asked again). Main thread.
  void ensureUnreadConversationsParties();
  // The client's operator look-ups of parties in flight (tests).
  size_t lookupsInFlight() const { return lookups_.size(); }
  // Answered for the views' local-notification question: a group message gets the manager's own.
  bool onCustomLocalNotification(const std::shared_ptr<ZCMessage>& message);
  // The chat tab's badge: none below 1, the number below 100, "..." from 100 (on the main queue).
  // The count is the unread messages of the conversations the chat tab lists when it shows
  // (hasStoredParty), whether or not a list is loaded, so the badge never disagrees with the rows
  // and does not change when the tab is first opened. It is read from the store behind any read
  // mark a conversation screen has queued. Only the messages of the profile's user count: nothing
  // while chat is signed out or signed in as somebody else (a sign-out closes the store; the next
  // chat sign-in refreshes the badge).
  void refreshBadge();
  // The defaults flag set at sign-out: the chat tab lists nothing until it has appeared again.
  static constexpr const char* kLoginAgainKey = "login_again";
  // Whether the conversation's other party (the user, the group) of a private or group
  // conversation is in the signed-in user's store. Main thread only (the store lives there).
  static bool hasStoredParty(uint64_t type, const std::string& targetId);
  // Whether the chat tab lists the conversation: hasStoredParty, and none while kLoginAgainKey is
  // set. Main thread only.
  static bool isListedConversation(uint64_t type, const std::string& targetId);
  // The tab badge text for `count` unread messages.
  static std::optional<std::string> badgeValueForCount(int count);
  // Builds and schedules the local notification of a received group message.
  void getPushContentByZCMessage(const std::shared_ptr<ZCMessage>& message);
  // A local notification of a group message, kGroupNotificationDelay from now.
  void createLocalNotification(const std::optional<std::string>& alert, const std::string& targetId);
  // A member's profile: the stored member, a stored friend (stored as a member first), else the
  // operator's member list of the group (func_query_group_users with "to_user_ids"), stored. Nothing
  // for a failure ("获取成员列表失败" in the log). Main thread; the completion runs there.
  void groupMemberInfo(const std::string& userId, const std::string& groupId,
                       std::function<void(std::shared_ptr<ZCUserInfo>)> completion);
  // Opens a tapped notification's conversation: tab 1 of `controller`'s tab screen, popped to its
  // root, then the conversation pushed on it.
  void receiveMessageNotificationAndEnterChatTargetId(const std::string& targetId, unsigned type,
                                                      const std::shared_ptr<UIViewController>& controller);

 private:
  ZephYunManager() = default;
  // `receiver` is the user chat was signed in as when the command arrived: the command is theirs,
  // whoever the profile's user is by the time the main queue acts on it.
  void dealWithMatchCodeWithData(const std::string& receiver, const std::string& senderId, const std::string& data);
  void dealWithAddMessageData(const std::string& receiver, const std::string& senderId,
                              const std::shared_ptr<ZCUserInfo>& profile);
  void dealWithDeleteMessageData(const std::string& receiver, const std::string& senderId);
  // Gives `done` the `stored` party, or else queues it behind the look-up of `key` (the signed-in
  // user's own), which `ask` starts when none is out; `keep` stores the party of the answer's
  // record, or gives nothing for a record without one (`what` names it in the log).
  void lookUpParty(const std::shared_ptr<tavi::Object>& stored, const std::string& what, const std::string& key,
                   PartyCompletion done,
                   const std::function<void(ZUCompleteBlock)>& ask,
                   const std::function<std::shared_ptr<tavi::Object>(const nlohmann::ordered_json& record)>& keep);
  void ensureUser(const std::string& userId, PartyCompletion done);
  void ensureGroup(const std::string& groupId, PartyCompletion done);
  void ensureFriendFromGreeting(const std::shared_ptr<ZCMessage>& message, PartyCompletion done);
  // Queues `done` behind the look-up of `key`; true when the caller must start it.
  [[nodiscard]] bool waitForLookup(const std::string& key, PartyCompletion done);
  // Hands the party (nothing for none) to everything waiting for `key`; a stored party refreshes the
  // badge and is announced (kPartyStoredNotification).
  void finishLookup(const std::string& key, const std::shared_ptr<tavi::Object>& party);
  std::shared_ptr<ZephYunReceiver> receiver_;
  // The look-ups in flight, "<my id>/u<id>" (a sender), "…/f<id>" (a greeting's friendship),
  // "…/g<id>" (a group) -> what waits for each answer: a question asked for one user serves no
  // other who signs in meanwhile. Main thread only.
  std::map<std::string, std::vector<PartyCompletion>> lookups_;
};
