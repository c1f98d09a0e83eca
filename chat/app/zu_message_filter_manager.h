// ZUMessageFilterManager: finds chat records for the chat tab's search by reading the chat engine's
// store file directly (<engine's folder: documents>/<chat app key>/<my id>/storage, table
// zct_message), and joins
// what it finds with the friends and groups of the per-user store.
//
// Only text messages ("ZC:TxtMsg") are searched, by their stored JSON text: a record matches when
// its text holds the search text, ASCII letters in either case. The search text is always a bound
// parameter, never part of a statement, and "%", "_" and "\" in it match only themselves.
//
// Every query opens the file read-only, runs and closes it; a missing or busy file, or a failing
// statement, gives no rows (logged); a store the engine is writing is waited for up to a second. The store queries touch nothing else and may run on any
// thread; the operations that read the per-user store (the friend filter, formInfo, the look-ups)
// run on the main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

class ZUGroupMemberModel;
class ZUGroupModel;
class ZUUserModel;

class ZUMessageFilterManager {
 public:
  static constexpr uint64_t kPrivate = 1;
  static constexpr uint64_t kGroup = 3;

  static ZUMessageFilterManager& manager();

  // The stored friends whose remark (their nickname without one) contains the text, case-sensitively,
  // by user id (a user kept only for a conversation is no friend); nothing for an empty text. Main
  // thread.
  std::vector<std::shared_ptr<ZUUserModel>> FriendsFilterWithName(const std::string& text);

  // One row per conversation of the type with matching text messages, ordered by the id of the
  // row's message: {"id": local id of one matching message, "count": how many match, "targetId",
  // "content": that message's text}. Any thread.
  nlohmann::ordered_json groupedMessagesWithContent(const std::string& text, uint64_t conversationType);
  // The grouped rows as hit records (see formInfoWithMessages). Main thread.
  nlohmann::ordered_json privateMessageWholeInfoWithContent(const std::string& text);
  nlohmann::ordered_json groupMessageWholeInfoWithContent(const std::string& text);
  // Hit records of grouped rows: {"targetId", "userName" (private only: the user's name) or
  // "groupName", "content", "count", "avatar", "id"}; rows whose user or group is not stored are left
  // out; another type gives an empty array. Main thread.
  nlohmann::ordered_json formInfoWithMessages(const nlohmann::ordered_json& rows, uint64_t conversationType);

  // The matching text messages of one conversation, oldest first: {"id": local id as text,
  // "content": the text}. The type is not used (conversation ids do not repeat across types). Any
  // thread.
  nlohmann::ordered_json messagesInConversationId(const std::string& conversationId, const std::string& text,
                                                   uint64_t conversationType);
  // How many messages of the conversation lie from the message to the newest, both included: N - k + 1
  // for the k-th of N. A count that cannot be read gives 1 (the newest message alone). Any thread.
  int32_t countOfGapWithMessage(int64_t messageId, const std::string& conversationId);

  std::shared_ptr<ZUUserModel> userWithId(const std::string& userId);
  std::shared_ptr<ZUGroupModel> groupWithId(const std::string& groupId);
  std::vector<std::shared_ptr<ZUGroupMemberModel>> groupMembersWithGroupId(const std::string& groupId);

  // The store file of the signed-in user.
  static std::string DBPath();
  // The text of a stored content's JSON "content" entry; nothing when it is not JSON.
  static std::optional<std::string> extractMessageContent(const std::string& stored);
  // The LIKE pattern of the search text against a stored text message, with '\' as the escape.
  static std::string likePattern(const std::string& text);

  ZUMessageFilterManager(const ZUMessageFilterManager&) = delete;
  ZUMessageFilterManager& operator=(const ZUMessageFilterManager&) = delete;

 private:
  ZUMessageFilterManager() = default;
};
