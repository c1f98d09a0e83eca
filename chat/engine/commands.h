// Every request command of the engine, each a CCommand (command.h): made with new, started with
// CCommand::Start, answered once through its listener, deleted by itself. The listener belongs to the
// caller and must outlive the answer. Texts are copied at construction; id lists come as arrays of
// kIdEntrySize-byte entries (group entries: id in the first kGroupIdSize bytes, name after it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chat/engine/command.h"
#include "chat/engine/engine_types.h"
#include "chat/engine/store.h"

namespace ZephCloud {

// ---- Messages and pulls ----

// Publishes one "UpStreamMessage"; on the acknowledgement the stored message (local id 1 or more) gets
// the UID and sent status 30 with the send time, or 20 on failure, before the listener hears of it.
class CMessageCommand final : public CCommand {
 public:
  CMessageCommand(const std::string& targetId, int32_t conversationType, int32_t transferType,
                  const std::string& objectName, const char* content, const char* pushText, const char* pushData,
                  int64_t localMessageId, int32_t flags, const char* userIds, int32_t userCount,
                  PublishAckListener* listener);
  void Send() override;
  void Decode() override {}
  bool Complete() override;

  const std::string& Topic() const { return topic_; }
  int Qos() const { return qos_; }
  // The topic and qos by conversation type and transfer type (1 status, 3 normal).
  static void Route(int32_t conversationType, int32_t transferType, std::string& topic, int& qos);

 private:
  std::string targetId_;
  std::string topic_ = "ppMsg";
  int qos_ = 1;
  std::string objectName_, content_, pushText_, pushData_;
  int32_t flags_;
  int64_t localMessageId_;
  std::vector<std::string> userIds_;
  PublishAckListener* listener_;
};

// Pulls the messages newer than the stored sync time and hands them to the message listener.
class CSyncMessageCommand final : public CCommand {
 public:
  // `ticket`: the pull state's ticket of this pull (0 outside the pull state).
  CSyncMessageCommand(bool offline, uint64_t ticket) : offline_(offline), ticket_(ticket) {}
  void Send() override;
  void Decode() override;
  bool Complete() override;

 private:
  bool offline_;
  uint64_t ticket_;
  int64_t askedSyncTime_ = 0;
  bool answered_ = false;  // decoded and stored
};

// Pulls a chat room's messages newer than `since`.
class CChatMessageCommand final : public CCommand {
 public:
  CChatMessageCommand(const std::string& roomId, int64_t since, int32_t count)
      : since_(since), roomId_(roomId), count_(count) {}
  void Send() override;
  void Decode() override;
  bool Complete() override;

 private:
  int64_t since_;
  std::string roomId_;
  int32_t count_;
  bool answered_ = false;
};

// Reads a conversation's history from the server (types 1, 2, 3, 5, 6; any other answers 33003).
class CHistoryCommand final : public CCommand {
 public:
  CHistoryCommand(const std::string& targetId, int32_t conversationType, int64_t time, int32_t count,
                  HistoryMessageListener* listener)
      : targetId_(targetId), conversationType_(conversationType), time_(time), count_(count), listener_(listener) {}
  void Send() override;
  void Decode() override;
  bool Complete() override;

 private:
  std::string targetId_;
  int32_t conversationType_;
  int64_t time_;
  int32_t count_;
  HistoryMessageListener* listener_;
};

// ---- The pattern of most other requests: one QUERY, OnPublishAck(status, "", 0) at the end ----

class CPublishAckCommand : public CCommand {
 public:
  void Decode() override {}
  bool Complete() override;

 protected:
  explicit CPublishAckCommand(PublishAckListener* listener) : listener_(listener) {}
  // The store effect of a success, run before the listener is answered.
  virtual void StoreOnSuccess() {}
  PublishAckListener* listener_;
};

// ---- Groups ----

class CSyncGroupCommand final : public CCommand {
 public:
  CSyncGroupCommand(const char* entries, int32_t count, PublishAckListener* listener);
  void Send() override;
  void Decode() override;
  bool Complete() override;
  // The group ids joined in byte order (what the digest covers).
  std::string JoinedIds() const;

 private:
  std::vector<GroupEntry> groups_;
  PublishAckListener* listener_;
  int step_ = 0;
  bool sameList_ = false;
};

class CJoinGroupCommand final : public CPublishAckCommand {
 public:
  CJoinGroupCommand(const char* entry, PublishAckListener* listener);
  void Send() override;

 private:
  void StoreOnSuccess() override;
  GroupEntry group_;
};

class CQuitGroupCommand final : public CPublishAckCommand {
 public:
  CQuitGroupCommand(const std::string& groupId, PublishAckListener* listener)
      : CPublishAckCommand(listener), groupId_(groupId) {}
  void Send() override;

 private:
  void StoreOnSuccess() override;
  std::string groupId_;
};

// ---- Chat rooms ----

class CJoinChatroomCommand final : public CCommand {
 public:
  CJoinChatroomCommand(const std::string& roomId, int32_t conversationType, int32_t count, bool existingOnly,
                       bool rejoin, PublishAckListener* listener)
      : roomId_(roomId), conversationType_(conversationType), count_(count), existingOnly_(existingOnly),
        rejoin_(rejoin), listener_(listener) {}
  void Send() override;
  void Decode() override {}
  bool Complete() override;

 private:
  std::string roomId_;
  int32_t conversationType_;
  int32_t count_;
  bool existingOnly_;
  bool rejoin_;
  PublishAckListener* listener_;
};

class CQuitChatroomCommand final : public CPublishAckCommand {
 public:
  CQuitChatroomCommand(const std::string& roomId, int32_t conversationType, PublishAckListener* listener)
      : CPublishAckCommand(listener), roomId_(roomId), conversationType_(conversationType) {}
  void Send() override;

 private:
  void StoreOnSuccess() override;
  std::string roomId_;
  int32_t conversationType_;
};

class CQueryChatroomInfoCommand final : public CCommand {
 public:
  CQueryChatroomInfoCommand(const std::string& roomId, int32_t count, int32_t order, ChatroomInfoListener* listener)
      : roomId_(roomId), count_(count), order_(order), listener_(listener) {}
  void Send() override;
  void Decode() override;
  bool Complete() override;

 private:
  std::string roomId_;
  int32_t count_;
  int32_t order_;
  ChatroomInfoListener* listener_;
};

// ---- Push settings ----

// Blocks, unblocks or queries a conversation's notifications.
class CBlockPushCommand final : public CCommand {
 public:
  CBlockPushCommand(const std::string& targetId, int32_t conversationType, bool block, BizAckListener* listener,
                    bool set);
  void Send() override;
  void Decode() override {}
  bool Complete() override;
  const std::string& Topic() const { return topic_; }

 private:
  std::string targetId_;
  int32_t conversationType_;
  bool block_;
  BizAckListener* listener_;
  int operation_ = 0;  // 0 block, 1 unblock, 4 query (private kinds); 2, 3, 5 for groups
  std::string topic_;
};

class CAddPushSettingCommand final : public CPublishAckCommand {
 public:
  CAddPushSettingCommand(const std::string& startTime, int32_t span, PublishAckListener* listener)
      : CPublishAckCommand(listener), startTime_(startTime), span_(span) {}
  void Send() override;

 private:
  std::string startTime_;
  int32_t span_;
};

class CRemovePushSettingCommand final : public CPublishAckCommand {
 public:
  explicit CRemovePushSettingCommand(PublishAckListener* listener) : CPublishAckCommand(listener) {}
  void Send() override;
};

class CQueryPushSettingCommand final : public CCommand {
 public:
  explicit CQueryPushSettingCommand(PushSettingListener* listener) : listener_(listener) {}
  void Send() override;
  void Decode() override;
  bool Complete() override;

 private:
  PushSettingListener* listener_;
  std::string startTime_;
  int32_t span_ = 0;
};

// ---- Media, user info, user data, VoIP: answered through a TokenListener ----

class CTokenCommand : public CCommand {
 public:
  void Decode() override;
  bool Complete() override;

 protected:
  explicit CTokenCommand(TokenListener* listener) : listener_(listener) {}
  // Reads the text out of the answer's payload (the one-text body unless a command says otherwise).
  virtual void ReadAnswer();
  TokenListener* listener_;
  std::string text_;
};

class CGetUploadTokenCommand final : public CTokenCommand {
 public:
  CGetUploadTokenCommand(int32_t mediaType, TokenListener* listener) : CTokenCommand(listener), mediaType_(mediaType) {}
  void Send() override;

 private:
  void ReadAnswer() override;
  int32_t mediaType_;
};

class CGetDownloadUrlCommand final : public CTokenCommand {
 public:
  CGetDownloadUrlCommand(int32_t mediaType, const std::string& key, const std::string& fileName,
                         TokenListener* listener)
      : CTokenCommand(listener), mediaType_(mediaType), key_(key), fileName_(fileName) {}
  void Send() override;

 private:
  int32_t mediaType_;
  std::string key_, fileName_;
};

class CUploadUserInfoCommand final : public CTokenCommand {
 public:
  CUploadUserInfoCommand(const std::string& name, const std::string& data, int32_t kind, TokenListener* listener)
      : CTokenCommand(listener), name_(name), data_(data), kind_(kind) {}
  void Send() override;

 private:
  std::string name_, data_;
  int32_t kind_;
};

class CVoIPTokenCommand final : public CTokenCommand {
 public:
  CVoIPTokenCommand(const std::string& token, TokenListener* listener) : CTokenCommand(listener), token_(token) {}
  void Send() override;

 private:
  void ReadAnswer() override {}  // the answer carries nothing to read
  std::string token_;
};

class CGetVoIPKeyCommand final : public CTokenCommand {
 public:
  CGetVoIPKeyCommand(int32_t engineType, const std::string& channelId, const std::string& extra,
                     TokenListener* listener)
      : CTokenCommand(listener), engineType_(engineType), channelId_(channelId), extra_(extra) {}
  void Send() override;

 private:
  int32_t engineType_;
  std::string channelId_, extra_;
};

class CUserInfoCommand final : public CCommand {
 public:
  CUserInfoCommand(const std::string& userId, int32_t conversationType, UserInfoListener* listener)
      : userId_(userId), conversationType_(conversationType), listener_(listener) {}
  void Send() override;
  void Decode() override;
  bool Complete() override;

 private:
  std::string userId_;
  int32_t conversationType_;
  UserInfoListener* listener_;
  std::string answeredId_, name_, portrait_;
};

class CUploadUserDataCommand final : public CPublishAckCommand {
 public:
  CUploadUserDataCommand(const std::string& json, PublishAckListener* listener)
      : CPublishAckCommand(listener), json_(json) {}
  void Send() override;

 private:
  std::string json_;
};

class CDownloadUserDataCommand final : public CCommand {
 public:
  explicit CDownloadUserDataCommand(CreateDiscussionListener* listener) : listener_(listener) {}
  void Send() override;
  void Decode() override;
  bool Complete() override;

 private:
  CreateDiscussionListener* listener_;
  std::string text_;
};

// ---- Discussions ----

class CDiscussionInfoCommand final : public CCommand {
 public:
  CDiscussionInfoCommand(const std::string& discussionId, DiscussionInfoListener* listener)
      : discussionId_(discussionId), listener_(listener) {}
  void Send() override;
  void Decode() override;
  bool Complete() override;

 private:
  std::string discussionId_;
  DiscussionInfoListener* listener_;
  DiscussionRecord record_;
};

class CQuitDiscussionCommand final : public CPublishAckCommand {
 public:
  CQuitDiscussionCommand(const std::string& discussionId, PublishAckListener* listener)
      : CPublishAckCommand(listener), discussionId_(discussionId) {}
  void Send() override;

 private:
  void StoreOnSuccess() override;
  std::string discussionId_;
};

class CRenameDiscussionCommand final : public CPublishAckCommand {
 public:
  CRenameDiscussionCommand(const std::string& discussionId, const std::string& name, PublishAckListener* listener)
      : CPublishAckCommand(listener), discussionId_(discussionId), name_(name) {}
  void Send() override;

 private:
  void StoreOnSuccess() override;
  std::string discussionId_, name_;
};

class CRemoveMemberDiscussionCommand final : public CPublishAckCommand {
 public:
  CRemoveMemberDiscussionCommand(const std::string& discussionId, const std::string& userId,
                                 PublishAckListener* listener)
      : CPublishAckCommand(listener), discussionId_(discussionId), memberId_(userId) {}
  void Send() override;

 private:
  void StoreOnSuccess() override;
  std::string discussionId_, memberId_;
};

class CInviteStatusDiscussionCommand final : public CPublishAckCommand {
 public:
  CInviteStatusDiscussionCommand(const std::string& discussionId, int32_t status, PublishAckListener* listener)
      : CPublishAckCommand(listener), discussionId_(discussionId), inviteStatus_(status) {}
  void Send() override;

 private:
  void StoreOnSuccess() override;
  std::string discussionId_;
  int32_t inviteStatus_;
};

class CInviteMemberDiscussionCommand final : public CPublishAckCommand {
 public:
  CInviteMemberDiscussionCommand(const std::string& discussionId, const char* userIds, int32_t count,
                                 PublishAckListener* listener);
  void Send() override;

 private:
  void StoreOnSuccess() override;
  std::string discussionId_;
  std::vector<std::string> userIds_;
};

class CCreateInviteDiscussionCommand final : public CCommand {
 public:
  CCreateInviteDiscussionCommand(const std::string& name, const char* userIds, int32_t count,
                                 CreateDiscussionListener* listener);
  void Send() override;
  void Decode() override;
  bool Complete() override;

 private:
  std::string name_;
  std::vector<std::string> userIds_;
  CreateDiscussionListener* listener_;
  std::string newId_;
  bool answered_ = false;
  int step_ = 0;
};

// ---- Blacklist ----

class CAddBlacklistCommand final : public CPublishAckCommand {
 public:
  CAddBlacklistCommand(const std::string& userId, PublishAckListener* listener)
      : CPublishAckCommand(listener), memberId_(userId) {}
  void Send() override;

 private:
  std::string memberId_;
};

class CRemoveBlacklistCommand final : public CPublishAckCommand {
 public:
  CRemoveBlacklistCommand(const std::string& userId, PublishAckListener* listener)
      : CPublishAckCommand(listener), memberId_(userId) {}
  void Send() override;

 private:
  std::string memberId_;
};

class CBlacklistStatusCommand final : public CCommand {
 public:
  CBlacklistStatusCommand(const std::string& userId, BizAckListener* listener)
      : memberId_(userId), listener_(listener) {}
  void Send() override;
  void Decode() override {}
  bool Complete() override;

 private:
  std::string memberId_;
  BizAckListener* listener_;
};

class CBlacklistInfoCommand final : public CCommand {
 public:
  explicit CBlacklistInfoCommand(BlacklistInfoListener* listener) : listener_(listener) {}
  void Send() override;
  void Decode() override;
  bool Complete() override;

 private:
  BlacklistInfoListener* listener_;
  std::string ids_;
};

// ---- Public services ----

class CSubscribeCommand final : public CPublishAckCommand {
 public:
  CSubscribeCommand(const std::string& accountId, int32_t type, bool follow, PublishAckListener* listener);
  void Send() override;
  void Decode() override;
  const std::string& Topic() const { return topic_; }

 private:
  std::string accountId_;
  int32_t type_;
  bool follow_;
  std::string topic_;
};

// Pulls the followed accounts after a connect; no listener: its outcome is the context's
// public-service accounts ready flag.
class CAccountCommand final : public CCommand {
 public:
  CAccountCommand() = default;
  void Send() override;
  void Decode() override;
  bool Complete() override;
};

class CSearchAccountCommand final : public CCommand {
 public:
  CSearchAccountCommand(const std::string& key, int32_t businessType, int32_t searchType, AccountListener* listener)
      : key_(key), businessType_(businessType), searchType_(searchType), listener_(listener) {}
  void Send() override;
  void Decode() override;
  bool Complete() override;
  // The value sent in "nothing" for a business type and a search type.
  static int32_t SearchValue(int32_t businessType, int32_t searchType);

 private:
  std::string key_;
  int32_t businessType_;
  int32_t searchType_;
  AccountListener* listener_;
};

}  // namespace ZephCloud
