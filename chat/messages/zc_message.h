// One chat message and one conversation-list entry as the library hands them out, with the mention
// and read-receipt records, and the value sets every part of the library uses. Plain values; one
// thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

class ZCMessageContent;

enum ZCConversationType : uint64_t {
  ConversationType_PRIVATE = 1,
  ConversationType_DISCUSSION = 2,
  ConversationType_GROUP = 3,
  ConversationType_CHATROOM = 4,
  ConversationType_CUSTOMERSERVICE = 5,
  ConversationType_SYSTEM = 6,
  ConversationType_APPSERVICE = 7,
  ConversationType_PUBLICSERVICE = 8,
};

enum ZCMessageDirection : uint64_t { MessageDirection_SEND = 1, MessageDirection_RECEIVE = 2 };

enum ZCSentStatus : uint64_t { SentStatus_SENDING = 10, SentStatus_FAILED = 20, SentStatus_SENT = 30, SentStatus_READ = 50 };

enum ZCReceivedStatus : uint64_t {
  ReceivedStatus_UNREAD = 0,
  ReceivedStatus_READ = 1,
  ReceivedStatus_LISTENED = 2,
  ReceivedStatus_DOWNLOADED = 4,
  ReceivedStatus_MARKED = 8,
};

enum ZCMentionedType : uint64_t { Mentioned_ALL = 1, Mentioned_USERS = 2 };

class ZCMentionedInfo {
 public:
  ZCMentionedInfo() = default;
  ZCMentionedInfo(uint64_t type, std::optional<std::vector<std::string>> userIdList,
                  std::optional<std::string> mentionedContent)
      : type(type), userIdList(std::move(userIdList)), mentionedContent(std::move(mentionedContent)) {}

  uint64_t type = 0;
  std::optional<std::vector<std::string>> userIdList;
  std::optional<std::string> mentionedContent;

  // Type 1, or the list holds the current user's id.
  bool isMentionedMe() const;
  // Where the current user's id comes from (the client installs it at set-up). Any thread.
  static void setCurrentUserIdProvider(std::function<std::string()> provider);
};

struct ZCReadReceiptInfo {
  bool isReceiptRequestMessage = false;
  bool hasRespond = false;
  std::map<std::string, int64_t> userIdList;  // reader → time of the reader's response, ms
};

class ZCMessage {
 public:
  ZCMessage() = default;
  // objectName from the registry by the content's class; sentTime now in ms.
  ZCMessage(uint64_t conversationType, std::string targetId, uint64_t direction, int64_t messageId,
            std::shared_ptr<ZCMessageContent> content);

  // From a dictionary with the store's column names.
  static std::shared_ptr<ZCMessage> messageWithJSON(const nlohmann::ordered_json& dict);
  // Every field but messageUId and readReceiptInfo; the content is shared.
  std::shared_ptr<ZCMessage> copy() const;

  void encodeWithCoder(nlohmann::ordered_json& archive) const;
  static std::shared_ptr<ZCMessage> initWithCoder(const nlohmann::ordered_json* archive);

  uint64_t conversationType = 0;
  std::string targetId;
  int64_t messageId = 0;
  uint64_t messageDirection = 0;
  std::string senderUserId;
  uint64_t receivedStatus = 0;
  uint64_t sentStatus = 0;
  int64_t receivedTime = 0;
  int64_t sentTime = 0;
  std::optional<std::string> objectName;
  std::shared_ptr<ZCMessageContent> content;
  std::optional<std::string> extra;
  std::optional<std::string> messageUId;
  std::shared_ptr<ZCReadReceiptInfo> readReceiptInfo;
};

class ZCConversation {
 public:
  // From a dictionary with the store's column names; jsonDict keeps the dictionary.
  static std::shared_ptr<ZCConversation> conversationWithProperties(const nlohmann::ordered_json& dict);
  // A JSON text of the summary fields that are set.
  std::string description() const;
  void encodeWithCoder(nlohmann::ordered_json& archive) const;
  static std::shared_ptr<ZCConversation> initWithCoder(const nlohmann::ordered_json* archive);

  uint64_t conversationType = 0;
  std::string targetId;
  std::optional<std::string> conversationTitle;
  int32_t unreadMessageCount = 0;
  bool isTop = false;
  uint64_t receivedStatus = 0;
  uint64_t sentStatus = 0;
  int64_t receivedTime = 0;
  int64_t sentTime = 0;
  std::optional<std::string> draft;
  std::optional<std::string> objectName;
  std::optional<std::string> senderUserId;
  std::optional<std::string> senderUserName;
  int64_t lastestMessageId = 0;
  std::shared_ptr<ZCMessageContent> lastestMessage;
  std::shared_ptr<const nlohmann::ordered_json> jsonDict;
  std::optional<std::string> lastestMessageUId;
  bool hasUnreadMentioned = false;
};
