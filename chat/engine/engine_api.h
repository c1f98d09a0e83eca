// The chat engine's flat function interface: everything the chat client library calls. The records,
// listener interfaces, status codes and ownership rules are those of engine_types.h.
//
// Every function may be called from any thread. Functions that take a listener check, in this order:
// no listener → "listener NULL" in the protocol log and no answer at all; a missing or out-of-range
// argument → the listener's error answer with 33003; no current context (zc_engine_init not called)
// → the error answer with 33001. Those answers, the connect refusal 30015 and the refusals of a
// request that finds no live connection (30001, 30002) come on the caller's thread before the function
// returns; every other answer comes once, later, on the engine thread (the one thread that runs the
// connection, its answers and the timer).
//
// Store functions run their SQL on the caller's thread and return at once. A missing argument logs
// "parameter invalid", a closed store logs "database uninitialized"; both give the failure result
// (0 / false unless the function says otherwise). Arrays returned through out-parameters are allocated
// with new[] and released by the caller with delete[]; a null array comes with count 0.
#pragma once

#include <cstdint>
#include <string>

#include "chat/engine/engine_types.h"

namespace ZephCloud {
class CClientContext;
}  // namespace ZephCloud

// ---- Setup and connection ----

// The current context, or null when an argument is missing ("parameter invalid") or a directory does
// not exist ("directory invalid"). The same app key and database directory return the current context
// unchanged; another key or directory ends its connection, closes its store and starts it afresh.
[[nodiscard]] ZephCloud::CClientContext* zc_engine_init(const char* appKey, const char* appName, const char* deviceId,
                                                        const char* databaseDirectory, const char* logDirectory);
void zc_engine_set_device_token(const char* token);
void zc_engine_connect(const char* token, const char* host, uint16_t port, ZephCloud::ConnectAckListener* listener,
                       bool nat64, bool publicService);
// Reason 2 keeps push delivery, 4 logs out: the user's store closes, and no store opens again until
// a connect names a user.
void zc_engine_disconnect(int32_t reason);
void zc_engine_set_message_listener(ZephCloud::MessageListener* listener);
void zc_engine_set_exception_listener(ZephCloud::ExceptionListener* listener);
// Flags: bit 0 stored, bit 1 counted as unread. A later call replaces the flags.
[[nodiscard]] bool zc_engine_register_message_type(const char* objectName, int32_t flags);
// `names`: `count` entries of kIdEntrySize bytes.
void zc_engine_register_signal_messages(const char* names, int32_t count);
void zc_engine_notify_environment(int32_t event);
void zc_engine_set_device_info(const char* manufacturer, const char* model, const char* osVersion,
                               const char* network, const char* carrier);
[[nodiscard]] bool zc_engine_get_current_user_id(std::string* userId);
// Local clock minus server clock, ms.
int64_t zc_engine_get_delta_time();
void zc_engine_set_logging(int32_t level);

// ---- Sending and the message store ----

// Transfer type 1 for status messages, 3 for normal ones. `userIds` (count entries of kIdEntrySize
// bytes) is used for discussions and groups only. Answers OnPublishAck(status, UID, sent time).
void zc_engine_send_message(const char* targetId, int32_t conversationType, int32_t transferType,
                            const char* objectName, const char* content, const char* pushText, const char* pushData,
                            int64_t localMessageId, const char* userIds, int32_t userCount,
                            ZephCloud::PublishAckListener* listener, bool mentioned);
// The new local id; -1 on failure or when the store already holds the message.
[[nodiscard]] int64_t zc_engine_save_message(const char* targetId, int32_t conversationType, const char* objectName,
                               const char* senderId, const char* content, bool isReceived, int32_t readStatus,
                               int32_t sentStatus, int64_t sentTime);
[[nodiscard]] bool zc_engine_get_history_messages(const char* targetId, int32_t conversationType,
                                                  const char* objectName, int64_t baseMessageId, int32_t count,
                                                  ZephCloud::MessageRecord** records, int32_t* recordCount,
                                                  bool older);
[[nodiscard]] bool zc_engine_get_unread_mentioned_messages(const char* targetId, int32_t conversationType,
                                                           ZephCloud::MessageRecord** records, int32_t* recordCount);
[[nodiscard]] bool zc_engine_get_message(int64_t messageId, ZephCloud::MessageRecord* record);
[[nodiscard]] bool zc_engine_get_message_by_uid(const char* uid, ZephCloud::MessageRecord* record);
int64_t zc_engine_get_message_send_time(int64_t messageId);
[[nodiscard]] bool zc_engine_delete_messages(const int64_t* messageIds, int32_t count);
[[nodiscard]] bool zc_engine_clear_messages(const char* targetId, int32_t conversationType, bool compact);
[[nodiscard]] bool zc_engine_set_message_extra(int64_t messageId, const char* extra);
[[nodiscard]] bool zc_engine_set_message_received_status(int64_t messageId, int32_t readStatus);
[[nodiscard]] bool zc_engine_set_message_sent_status(int64_t messageId, int32_t sentStatus);
[[nodiscard]] bool zc_engine_update_message_content(int64_t messageId, const char* content, const char* objectName);
[[nodiscard]] bool zc_engine_set_message_receipt_info(const char* uid, const char* receipt);
[[nodiscard]] bool zc_engine_mark_sent_messages_read(const char* targetId, int32_t conversationType, int64_t time);
[[nodiscard]] bool zc_engine_clear_unread_status_before(const char* targetId, int32_t conversationType, int64_t time);
[[nodiscard]] bool zc_engine_mark_read_receipt_pending(const char* targetId, int32_t conversationType, int64_t time,
                                         const char* flag);
// True when the request was sent; answers OnHistoryMessages(records, count) or OnError.
[[nodiscard]] bool zc_engine_get_remote_history_messages(const char* targetId, int32_t conversationType, int64_t time,
                                                         int32_t count, ZephCloud::HistoryMessageListener* listener);

// ---- Conversations and unread counts ----

[[nodiscard]] bool zc_engine_get_conversation_list(const int32_t* types, int32_t typeCount,
                                                   ZephCloud::ConversationRecord** records, int32_t* recordCount);
[[nodiscard]] bool zc_engine_get_conversation(const char* targetId, int32_t conversationType,
                                              ZephCloud::ConversationRecord* record);
[[nodiscard]] bool zc_engine_remove_conversation(const char* targetId, int32_t conversationType);
[[nodiscard]] bool zc_engine_clear_conversations(const int32_t* types, int32_t typeCount);
[[nodiscard]] bool zc_engine_clear_unread_status(const char* targetId, int32_t conversationType);
[[nodiscard]] bool zc_engine_set_conversation_top(const char* targetId, int32_t conversationType, bool top);
[[nodiscard]] bool zc_engine_get_draft(const char* targetId, int32_t conversationType, std::string* draft);
[[nodiscard]] bool zc_engine_save_draft(const char* targetId, int32_t conversationType, const char* draft);
// -1 when the store is not open.
[[nodiscard]] int32_t zc_engine_get_total_unread_count();
// -1 on failure.
[[nodiscard]] int32_t zc_engine_get_unread_count(const char* targetId, int32_t conversationType);
// 0 on failure.
[[nodiscard]] int32_t zc_engine_get_unread_count_by_types(const int32_t* types, int32_t typeCount);
// -1 on failure.
[[nodiscard]] int32_t zc_engine_get_message_count(const char* targetId, int32_t conversationType);
void zc_engine_set_conversation_notification_status(const char* targetId, int32_t conversationType, bool blocked,
                                                    ZephCloud::BizAckListener* listener);
void zc_engine_get_conversation_notification_status(const char* targetId, int32_t conversationType,
                                                    ZephCloud::BizAckListener* listener);

// ---- Discussions, groups and chat rooms ----

void zc_engine_create_discussion(const char* name, const char* userIds, int32_t count,
                                 ZephCloud::CreateDiscussionListener* listener);
void zc_engine_add_discussion_members(const char* discussionId, const char* userIds, int32_t count,
                                      ZephCloud::PublishAckListener* listener);
void zc_engine_remove_discussion_member(const char* discussionId, const char* userId,
                                        ZephCloud::PublishAckListener* listener);
void zc_engine_quit_discussion(const char* discussionId, ZephCloud::PublishAckListener* listener);
void zc_engine_rename_discussion(const char* discussionId, const char* name, ZephCloud::PublishAckListener* listener);
void zc_engine_set_discussion_invite_status(const char* discussionId, int32_t inviteStatus,
                                            ZephCloud::PublishAckListener* listener);
void zc_engine_get_discussion(const char* discussionId, ZephCloud::DiscussionInfoListener* listener);
[[nodiscard]] bool zc_engine_get_stored_discussion(const char* discussionId, ZephCloud::DiscussionRecord* record);
[[nodiscard]] bool zc_engine_rename_discussion_locally(const char* discussionId, const char* name);
[[nodiscard]] bool zc_engine_remove_discussion_members_locally(const char* discussionId, const char* memberId);
// `groups`: `count` entries of kIdEntrySize bytes, id in the first kGroupIdSize, name after it.
void zc_engine_sync_groups(const char* groups, int32_t count, ZephCloud::PublishAckListener* listener);
void zc_engine_join_group(const char* group, ZephCloud::PublishAckListener* listener);
void zc_engine_quit_group(const char* groupId, ZephCloud::PublishAckListener* listener);
void zc_engine_join_chatroom(const char* roomId, int32_t conversationType, int32_t messageCount,
                             ZephCloud::PublishAckListener* listener, bool rejoin);
void zc_engine_join_existing_chatroom(const char* roomId, int32_t conversationType, int32_t messageCount,
                                      ZephCloud::PublishAckListener* listener);
void zc_engine_quit_chatroom(const char* roomId, int32_t conversationType, ZephCloud::PublishAckListener* listener);
// Order 0 to 2.
void zc_engine_get_chatroom_info(const char* roomId, int32_t memberCount, int32_t order,
                                 ZephCloud::ChatroomInfoListener* listener);

// ---- Users, blacklist, quiet hours, public services, user data, media and VoIP ----

void zc_engine_get_user_info(const char* userId, ZephCloud::UserInfoListener* listener);
void zc_engine_add_to_blacklist(const char* userId, ZephCloud::PublishAckListener* listener);
void zc_engine_remove_from_blacklist(const char* userId, ZephCloud::PublishAckListener* listener);
void zc_engine_get_blacklist_status(const char* userId, ZephCloud::BizAckListener* listener);
void zc_engine_get_blacklist(ZephCloud::BlacklistInfoListener* listener);
// Span 1 to 1439 minutes.
void zc_engine_set_quiet_hours(const char* startTime, int32_t spanMinutes, ZephCloud::PublishAckListener* listener);
void zc_engine_remove_quiet_hours(ZephCloud::PublishAckListener* listener);
void zc_engine_get_quiet_hours(ZephCloud::PushSettingListener* listener);
// Type 7 or 8.
void zc_engine_subscribe_public_service(const char* accountId, int32_t type, bool follow,
                                        ZephCloud::PublishAckListener* listener);
// Business type 0 all, 1 type-7 accounts, 2 type-8 accounts.
void zc_engine_search_public_service(const char* key, int32_t businessType, int32_t searchType,
                                     ZephCloud::AccountListener* listener);
[[nodiscard]] bool zc_engine_get_public_service_list(ZephCloud::PublicServiceRecord** records, int32_t* count);
// Type 1 to 8.
[[nodiscard]] bool zc_engine_get_public_service_profile(const char* accountId, int32_t type,
                                                        ZephCloud::PublicServiceProfileRecord* record);
void zc_engine_sync_user_data(const char* json, ZephCloud::PublishAckListener* listener);
void zc_engine_get_user_data(ZephCloud::CreateDiscussionListener* listener);
void zc_engine_upload_user_info(const char* name, const char* data, int32_t kind, ZephCloud::TokenListener* listener);
// No context: logged, no answer at all.
void zc_engine_get_upload_token(int32_t mediaType, ZephCloud::TokenListener* listener);
void zc_engine_get_download_url(int32_t mediaType, const char* key, const char* fileName,
                                ZephCloud::TokenListener* listener);
// A missing token or no context: logged, no answer at all.
void zc_engine_upload_voip_token(const char* token, ZephCloud::TokenListener* listener);
void zc_engine_get_voip_channel_info(int32_t engineType, const char* channelId, const char* extra,
                                     ZephCloud::TokenListener* listener);
