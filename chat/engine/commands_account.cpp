// Every request other than the message commands: groups, chat rooms, discussions, push settings,
// blacklist, media tokens, user info and data, public-service accounts and VoIP.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <google/protobuf/message.h>

#include "chat/engine/client_context.h"
#include "chat/engine/commands.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/notices.h"
#include "platform/foundation/crypto.h"

namespace ZephCloud {
namespace {

std::vector<std::string> IdEntries(const char* entries, int32_t count) {
  std::vector<std::string> ids;
  for (int32_t i = 0; entries != nullptr && i < count; ++i) {
    ids.push_back(EntryText(entries + static_cast<size_t>(i) * kIdEntrySize, kIdEntrySize));
  }
  return ids;
}

GroupEntry GroupEntryAt(const char* entry) {
  return GroupEntry{EntryText(entry, kGroupIdSize), EntryText(entry + kGroupIdSize, kGroupNameSize)};
}

std::string JoinLines(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) {
    if (!text.empty()) text += "\n";
    text += id;
  }
  return text;
}

int32_t AccountType(const std::string& kind) { return kind == "mc" ? kAppPublicService : kPublicService; }

std::string TextOrEmpty(const PbMessage& message, const char* field) {
  return CPbEnv::Has(message, field) ? CPbEnv::GetString(message, field) : std::string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The one-query, publish-ack pattern

bool CPublishAckCommand::Complete() {
  if (status_ == 0) StoreOnSuccess();
  if (listener_ != nullptr) listener_->OnPublishAck(status_, "", 0);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Groups

CSyncGroupCommand::CSyncGroupCommand(const char* entries, int32_t count, PublishAckListener* listener)
    : listener_(listener) {
  for (int32_t i = 0; entries != nullptr && i < count; ++i) {
    groups_.push_back(GroupEntryAt(entries + static_cast<size_t>(i) * kIdEntrySize));
  }
  std::stable_sort(groups_.begin(), groups_.end(), [](const GroupEntry& a, const GroupEntry& b) {
    return std::strcmp(a.id.c_str(), b.id.c_str()) < 0;
  });
}

std::string CSyncGroupCommand::JoinedIds() const {
  std::string joined;
  for (const GroupEntry& group : groups_) joined += group.id;
  return joined;
}

void CSyncGroupCommand::Send() {
  if (step_ == 0) {
    std::unique_ptr<PbMessage> message = NewMessage("UserInfo");
    if (message) {
      CPbEnv::SetString(*message, "userId", userId_);
      CPbEnv::SetString(*message, "userName", tavi::md5HexLower(JoinedIds()));
    }
    Query("uGcmpr", "", message.get());
    return;
  }
  std::unique_ptr<PbMessage> message = NewMessage("GroupI");
  if (message) {
    for (const GroupEntry& group : groups_) {
      if (PbMessage* info = CPbEnv::AddMessage(*message, "groupInfo")) {
        CPbEnv::SetString(*info, "userId", group.id);
        CPbEnv::SetString(*info, "userName", group.name);
      }
    }
  }
  Query("pGrps", "", message.get());
}

void CSyncGroupCommand::Decode() {
  if (step_ != 0 || !HasPayload()) return;
  if (auto answer = ParsePayload("DownUserExtendO")) sameList_ = CPbEnv::GetInt32(*answer, "nothing") == 0;
}

bool CSyncGroupCommand::Complete() {
  if (step_ == 0 && status_ == 0 && !sameList_) {
    step_ = 1;
    payload_.clear();
    Send();  // may answer, and delete this command, before it returns
    return false;
  }
  if (step_ == 1 && status_ == 0) CStorage::Instance().ReplaceGroups(groups_);
  if (listener_ != nullptr) listener_->OnPublishAck(status_, "", 0);
  return true;
}

CJoinGroupCommand::CJoinGroupCommand(const char* entry, PublishAckListener* listener)
    : CPublishAckCommand(listener), group_(entry != nullptr ? GroupEntryAt(entry) : GroupEntry{}) {}

void CJoinGroupCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("GroupI");
  if (message) {
    if (PbMessage* info = CPbEnv::AddMessage(*message, "groupInfo")) {
      CPbEnv::SetString(*info, "userId", "");
      CPbEnv::SetString(*info, "userName", "");
    }
  }
  const std::string target = group_.id;
  Query("joinGrp", target, message.get());
}

void CJoinGroupCommand::StoreOnSuccess() {
  if (!CStorage::Instance().JoinGroup(group_)) LogError("joined group %s not stored", group_.id.c_str());
}

void CQuitGroupCommand::Send() {
  const std::string target = groupId_;
  Query("exitGrp", target, nullptr);
}

void CQuitGroupCommand::StoreOnSuccess() {
  if (!CStorage::Instance().QuitGroup(groupId_, kGroup)) LogError("quit group %s not stored", groupId_.c_str());
}

// ---------------------------------------------------------------------------------------------------
// Chat rooms

namespace {

std::unique_ptr<PbMessage> Page(std::unique_ptr<PbMessage> message, int32_t page) {
  if (message) CPbEnv::SetInt32(*message, "page", page);
  return message;
}

void ClearRoom(CClientContext* context, const std::string& roomId, int32_t type) {
  if (context != nullptr) context->Pulls().OnRoomCleared(roomId);
  if (!CStorage::Instance().DeleteConversationAndMarkRead(roomId, type) ||
      !CStorage::Instance().ClearMessages(roomId, type, false)) {
    LogError("room %s not cleared", roomId.c_str());
  }
}

}  // namespace

void CJoinChatroomCommand::Send() {
  std::unique_ptr<PbMessage> message = Page(NewMessage("ChannelInfosI"), 0);
  const std::string topic = existingOnly_ ? "joinChrmR" : "joinChrm";
  const std::string target = roomId_;
  Query(topic, target, message.get());
}

bool CJoinChatroomCommand::Complete() {
  if (!rejoin_) ClearRoom(context_, roomId_, conversationType_);
  if (status_ == 0 && context_ != nullptr) {
    context_->Pulls().OnRoomJoined(roomId_);
    int64_t since = 0;
    CStorage::Instance().GetLatestSentTime(kChatroom, roomId_, false, since);
    since = std::max(since, context_->Pulls().RoomPullTime(roomId_));
    // The join's own pull, beside whatever pull of the room is under way.
    if (since > 0 || count_ >= 0) CCommand::Start(new CChatMessageCommand(roomId_, since, count_), *context_);
  }
  if (listener_ != nullptr) listener_->OnPublishAck(status_, "", 0);
  return true;
}

void CQuitChatroomCommand::Send() {
  std::unique_ptr<PbMessage> message = Page(NewMessage("ChannelInfosI"), 0);
  const std::string target = roomId_;
  Query("exitChrm", target, message.get());
}

void CQuitChatroomCommand::StoreOnSuccess() {
  ClearRoom(context_, roomId_, conversationType_);
  if (context_ != nullptr) context_->Pulls().OnRoomQuit(roomId_);
}

void CQueryChatroomInfoCommand::Send() {
  std::unique_ptr<PbMessage> message = Page(NewMessage("ChannelInfosI"), count_);
  if (message) CPbEnv::SetInt32(*message, "number", order_);
  const std::string target = roomId_;
  Query("queryChrmI", target, message.get());
}

void CQueryChatroomInfoCommand::Decode() {
  std::unique_ptr<PbMessage> answer = ParsePayload("ChatroomInfoO");
  const int32_t total = answer ? CPbEnv::GetInt32(*answer, "userTotalNums") : 0;
  LogTrace("chatroom member count:%d", total);
  std::vector<ChatroomMemberRecord> members;
  const int n = answer ? CPbEnv::Count(*answer, "userInfos") : 0;
  for (int i = 0; i < n; ++i) {
    const PbMessage* info = CPbEnv::GetRepeatedMessage(*answer, "userInfos", i);
    if (info == nullptr) continue;
    members.push_back({CPbEnv::GetString(*info, "token"), CPbEnv::GetInt64(*info, "deadline")});
  }
  if (listener_ != nullptr) {
    listener_->OnChatroomInfo(total, members.empty() ? nullptr : members.data(), static_cast<int32_t>(members.size()));
  }
}

bool CQueryChatroomInfoCommand::Complete() {
  if (status_ != 0 && listener_ != nullptr) listener_->OnError(status_);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Push settings

CBlockPushCommand::CBlockPushCommand(const std::string& targetId, int32_t conversationType, bool block,
                                     BizAckListener* listener, bool set)
    : targetId_(targetId), conversationType_(conversationType), block_(block), listener_(listener), set_(set) {
  const bool groupKind = conversationType == kDiscussion || conversationType == kGroup || conversationType == kChatroom;
  if (!set) {
    operation_ = groupKind ? 5 : 4;
    topic_ = groupKind ? "qryDPush" : "qryPPush";
  } else if (block) {
    operation_ = groupKind ? 2 : 0;
    topic_ = groupKind ? "blkDPush" : "blkPPush";
  } else {
    operation_ = groupKind ? 3 : 1;
    topic_ = groupKind ? "unblkDPush" : "unblkPPush";
  }
}

void CBlockPushCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("AddUnpushPeriodI");
  if (message) CPbEnv::SetString(*message, "startTime", targetId_);
  const std::string topic = topic_;
  Query(topic, "", message.get());
}

bool CBlockPushCommand::Complete() {
  const bool query = operation_ == 4 || operation_ == 5;
  int32_t code = status_, value = 0;
  bool store = false;
  if (query && (status_ == 0 || status_ == 1)) {
    code = 0;
    value = status_ == 1 ? 100 : 0;
    store = true;
  } else if (!query && status_ == 0) {
    value = block_ ? 100 : 0;
    store = true;
  }
  if (store && !CStorage::Instance().SetBlockPush(targetId_, conversationType_, value)) {
    LogError("push block of %s not stored", targetId_.c_str());
  }
  if (listener_ != nullptr) listener_->OnBizAck(code, value);
  return true;
}

void CAddPushSettingCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("AddUnpushPeriodI");
  if (message) {
    CPbEnv::SetString(*message, "startTime", startTime_);
    CPbEnv::SetInt32(*message, "period", span_);
  }
  Query("addUnpush", "", message.get());
}

void CRemovePushSettingCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("DownUserExtendO");
  if (message) CPbEnv::SetInt32(*message, "nothing", 0);
  Query("delUnpush", "", message.get());
}

void CQueryPushSettingCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("DownUserExtendO");
  if (message) CPbEnv::SetInt32(*message, "nothing", 0);
  Query("qryUnpush", "", message.get());
}

void CQueryPushSettingCommand::Decode() {
  std::unique_ptr<PbMessage> answer = ParsePayload("QueryUnpushPeriodO");
  if (answer && CPbEnv::GetInt32(*answer, "isUnpush") == 1) {
    startTime_ = CPbEnv::GetString(*answer, "startTime");
    span_ = CPbEnv::GetInt32(*answer, "period");
  }
}

bool CQueryPushSettingCommand::Complete() {
  if (listener_ != nullptr) {
    if (status_ == 0) {
      listener_->OnPushSetting(startTime_.c_str(), span_);
    } else {
      listener_->OnError(status_);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Token-style answers

void CTokenCommand::Decode() {
  const char* type = AnswerType();
  if (*type == '\0' || !HasPayload()) return;
  if (auto answer = ParsePayload(type)) text_ = CPbEnv::GetString(*answer, AnswerField());
}

bool CTokenCommand::Complete() {
  if (listener_ != nullptr) listener_->OnToken(status_, status_ == 0 ? text_.c_str() : "");
  return true;
}

void CGetUploadTokenCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("DownUserExtendO");
  if (message) CPbEnv::SetInt32(*message, "nothing", mediaType_);
  Query("qnTkn", "", message.get());
}

void CGetDownloadUrlCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("UpStreamMessage");
  if (message) {
    CPbEnv::SetInt32(*message, "sessionId", mediaType_);
    CPbEnv::SetString(*message, "classname", key_);
    CPbEnv::SetString(*message, "content", fileName_);
  }
  Query("qnUrl", "", message.get());
}

void CUploadUserInfoCommand::Send() {
  std::unique_ptr<PbMessage> message;
  if (kind_ != 0) {
    message = NewMessage("UserInfo");
    if (message) {
      CPbEnv::SetString(*message, "userId", name_);
      CPbEnv::SetString(*message, "userName", data_);
    }
  } else {
    message = NewMessage("AddUnpushPeriodI");
    if (message) CPbEnv::SetString(*message, "startTime", name_);
  }
  Query(kind_ != 0 ? "upUExt" : "ssoToken", "", message.get());
}

void CVoIPTokenCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("AddUnpushPeriodI");
  if (message) CPbEnv::SetString(*message, "startTime", token_);
  Query("upVoipT", "", message.get());
}

void CGetVoIPKeyCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("UpStreamMessage");
  if (message) {
    CPbEnv::SetInt32(*message, "sessionId", engineType_);
    CPbEnv::SetString(*message, "classname", channelId_);
    CPbEnv::SetString(*message, "content", extra_);
  }
  Query("qryVoipK", "", message.get());
}

// ---------------------------------------------------------------------------------------------------
// Users and user data

void CUserInfoCommand::Send() {
  std::unique_ptr<PbMessage> message = Page(NewMessage("ChannelInfosI"), 1);
  const std::string target = userId_;
  Query("userInf", target, message.get());
}

void CUserInfoCommand::Decode() {
  std::unique_ptr<PbMessage> answer = ParsePayload("UserInfo");
  if (!answer) return;
  answeredId_ = CPbEnv::GetString(*answer, "userId");
  name_ = CPbEnv::GetString(*answer, "userName");
  portrait_ = CPbEnv::GetString(*answer, "userPortrait");
  CStorage::Instance().SaveUserInfo(answeredId_, conversationType_, name_, portrait_);
}

bool CUserInfoCommand::Complete() {
  if (listener_ != nullptr) {
    if (status_ == 0) {
      listener_->OnUserInfo(answeredId_.c_str(), name_.c_str(), portrait_.c_str());
    } else {
      listener_->OnError(status_);
    }
  }
  return true;
}

void CUploadUserDataCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("AddUnpushPeriodI");
  if (message) CPbEnv::SetString(*message, "startTime", json_);
  Query("SuExtend", "", message.get());
}

void CDownloadUserDataCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("DownUserExtendO");
  if (message) CPbEnv::SetInt32(*message, "nothing", 0);
  Query("GuExtend", "", message.get());
}

void CDownloadUserDataCommand::Decode() {
  if (auto answer = ParsePayload("DownUserExtendO")) text_ = TextOrEmpty(*answer, "info");
}

bool CDownloadUserDataCommand::Complete() {
  if (listener_ != nullptr) {
    if (status_ == 0) {
      listener_->OnCreated(text_.c_str());
    } else {
      listener_->OnError(status_);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Discussions

void CDiscussionInfoCommand::Send() {
  std::unique_ptr<PbMessage> message = Page(NewMessage("ChannelInfosI"), 0);
  const std::string target = discussionId_;
  Query("dizInf", target, message.get());
}

void CDiscussionInfoCommand::Decode() {
  std::unique_ptr<PbMessage> answer = ParsePayload("ChannelInfoO");
  if (!answer) return;
  std::vector<std::string> ids;
  const int n = CPbEnv::Count(*answer, "firstTenUserIds");
  for (int i = 0; i < n; ++i) ids.push_back(CPbEnv::GetRepeatedString(*answer, "firstTenUserIds", i));
  record_.discussionId = CPbEnv::GetString(*answer, "channelId");
  record_.name = CPbEnv::GetString(*answer, "channelName");
  record_.adminId = CPbEnv::GetString(*answer, "adminUserId");
  record_.memberIds = JoinLines(ids);
  record_.conversationType = CPbEnv::GetInt32(*answer, "type");
  record_.inviteStatus = CPbEnv::GetInt32(*answer, "openStatus");
  record_.blockStatus = 0;
  // A member listed twice is still one member.
  const std::set<std::string> distinct(ids.begin(), ids.end());
  CStorage::Instance().SaveDiscussion(record_.discussionId, record_, static_cast<int32_t>(distinct.size()), true);
}

bool CDiscussionInfoCommand::Complete() {
  if (listener_ != nullptr) {
    if (status_ == 0) {
      listener_->OnDiscussionInfo(record_, 1);
    } else {
      listener_->OnError(status_);
    }
  }
  return true;
}

void CQuitDiscussionCommand::Send() {
  std::unique_ptr<PbMessage> message = Page(NewMessage("ChannelInfosI"), 0);
  const std::string target = discussionId_;
  Query("quitDiz", target, message.get());
}

void CQuitDiscussionCommand::StoreOnSuccess() {
  if (!CStorage::Instance().QuitGroup(discussionId_, kDiscussion)) {
    LogError("quit discussion %s not stored", discussionId_.c_str());
  }
}

void CRenameDiscussionCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("AddUnpushPeriodI");
  if (message) CPbEnv::SetString(*message, "startTime", name_);
  const std::string target = discussionId_;
  Query("rename", target, message.get());
}

void CRenameDiscussionCommand::StoreOnSuccess() {
  if (!CStorage::Instance().RenameGroup(discussionId_, kDiscussion, name_)) {
    LogError("name of %s not stored", discussionId_.c_str());
  }
}

void CRemoveMemberDiscussionCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("AddUnpushPeriodI");
  if (message) CPbEnv::SetString(*message, "startTime", memberId_);
  const std::string target = discussionId_;
  Query("evctDiz", target, message.get());
}

void CRemoveMemberDiscussionCommand::StoreOnSuccess() {
  if (!CStorage::Instance().RemoveDiscussionMembers(discussionId_, memberId_)) {
    LogError("members of %s not stored", discussionId_.c_str());
  }
}

void CInviteStatusDiscussionCommand::Send() {
  std::unique_ptr<PbMessage> message = Page(NewMessage("ChannelInfosI"), inviteStatus_);
  const std::string target = discussionId_;
  Query("pdOpen", target, message.get());
}

void CInviteStatusDiscussionCommand::StoreOnSuccess() {
  CStorage::Instance().SetDiscussionInviteStatus(discussionId_, inviteStatus_);
}

CInviteMemberDiscussionCommand::CInviteMemberDiscussionCommand(const std::string& discussionId, const char* userIds,
                                                               int32_t count, PublishAckListener* listener)
    : CPublishAckCommand(listener), discussionId_(discussionId), userIds_(IdEntries(userIds, count)) {}

void CInviteMemberDiscussionCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("ChannelInvitationI");
  if (message) {
    for (const std::string& id : userIds_) CPbEnv::AddString(*message, "users", id);
  }
  const std::string target = discussionId_;
  Query("invtDiz", target, message.get());
}

void CInviteMemberDiscussionCommand::StoreOnSuccess() {
  CStorage::Instance().AddDiscussionMembers(discussionId_, userIds_);
}

CCreateInviteDiscussionCommand::CCreateInviteDiscussionCommand(const std::string& name, const char* userIds,
                                                               int32_t count, CreateDiscussionListener* listener)
    : name_(name), userIds_(IdEntries(userIds, count)), listener_(listener) {}

void CCreateInviteDiscussionCommand::Send() {
  if (step_ == 0) {
    std::unique_ptr<PbMessage> message = NewMessage("AddUnpushPeriodI");
    if (message) CPbEnv::SetString(*message, "startTime", name_);
    Query("crDiz", "", message.get());
    return;
  }
  std::unique_ptr<PbMessage> message = NewMessage("ChannelInvitationI");
  if (message) {
    for (const std::string& id : userIds_) CPbEnv::AddString(*message, "users", id);
  }
  const std::string target = newId_;
  Query("invtDiz", target, message.get());
}

void CCreateInviteDiscussionCommand::Decode() {
  if (step_ != 0) return;
  if (auto answer = ParsePayload("AddUnpushPeriodI")) newId_ = CPbEnv::GetString(*answer, "startTime");
  answered_ = true;
}

bool CCreateInviteDiscussionCommand::Complete() {
  if (step_ == 0) {
    if (answered_ && !newId_.empty()) {
      step_ = 1;
      payload_.clear();
      Send();  // may answer, and delete this command, before it returns
      return false;
    }
    if (listener_ != nullptr) listener_->OnError(status_);
    return true;
  }
  if (status_ != 0) {
    if (listener_ != nullptr) listener_->OnError(status_);
    return true;
  }
  // The creator first, then each invited user once: an id given twice, or the creator invited, is
  // one member.
  std::vector<std::string> members{userId_};
  for (const std::string& id : userIds_) {
    if (std::find(members.begin(), members.end(), id) == members.end()) members.push_back(id);
  }
  DiscussionRecord record;
  record.discussionId = newId_;
  record.name = name_;
  record.adminId = userId_;
  record.memberIds = JoinLines(members);
  record.conversationType = kDiscussion;
  record.inviteStatus = 0;
  CStorage::Instance().SaveDiscussion(newId_, record, static_cast<int32_t>(members.size()), false);
  if (listener_ != nullptr) listener_->OnCreated(newId_.c_str());
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Blacklist

void CAddBlacklistCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("AddUnpushPeriodI");
  if (message) CPbEnv::SetString(*message, "startTime", memberId_);
  Query("addBlack", "", message.get());
}

void CRemoveBlacklistCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("AddUnpushPeriodI");
  if (message) CPbEnv::SetString(*message, "startTime", memberId_);
  Query("rmBlack", "", message.get());
}

void CBlacklistStatusCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("AddUnpushPeriodI");
  if (message) CPbEnv::SetString(*message, "startTime", memberId_);
  Query("blackStat", "", message.get());
}

bool CBlacklistStatusCommand::Complete() {
  // Status 1 is the server's way of saying "on the blacklist", not a failure.
  if (listener_ != nullptr) {
    if (status_ == 1) {
      listener_->OnBizAck(0, 101);
    } else {
      listener_->OnBizAck(status_, 0);
    }
  }
  return true;
}

void CBlacklistInfoCommand::Send() {
  std::unique_ptr<PbMessage> message = Page(NewMessage("ChannelInfosI"), 0);
  Query("getBlack", "", message.get());
}

void CBlacklistInfoCommand::Decode() {
  std::unique_ptr<PbMessage> answer = ParsePayload("ChannelInvitationI");
  if (!answer) return;
  std::vector<std::string> ids;
  const int n = CPbEnv::Count(*answer, "users");
  for (int i = 0; i < n; ++i) {
    std::string id = CPbEnv::GetRepeatedString(*answer, "users", i);
    if (!id.empty()) ids.push_back(std::move(id));
  }
  ids_ = JoinLines(ids);
}

bool CBlacklistInfoCommand::Complete() {
  if (listener_ != nullptr) {
    if (status_ == 0) {
      listener_->OnBlacklist(ids_.c_str());
    } else {
      listener_->OnError(status_);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Public services

CSubscribeCommand::CSubscribeCommand(const std::string& accountId, int32_t type, bool follow,
                                     PublishAckListener* listener)
    : CPublishAckCommand(listener), accountId_(accountId), type_(type), follow_(follow) {
  const std::string kind = type == kAppPublicService ? "mc" : "mp";
  topic_ = kind + (follow ? "Follow" : "UnFollow");
}

void CSubscribeCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("AddUnpushPeriodI");
  if (message) CPbEnv::SetString(*message, "startTime", accountId_);
  const std::string topic = topic_;
  Query(topic, "", message.get());
}

void CSubscribeCommand::Decode() {
  LogTrace("targetId:%s, categoryId:%d", accountId_.c_str(), type_);
  CStorage& store = CStorage::Instance();
  if (!follow_) {
    store.RemoveConversationData(accountId_, type_);
    return;
  }
  std::unique_ptr<PbMessage> answer = ParsePayload("MPFollowO");
  if (!answer || CPbEnv::Count(*answer, "info") == 0) return;
  const PbMessage* info = CPbEnv::GetRepeatedMessage(*answer, "info", 0);
  if (info == nullptr) return;
  store.SavePublicService(CPbEnv::GetString(*info, "mpid"), type_, CPbEnv::GetInt64(*info, "time"),
                          TextOrEmpty(*info, "portraitUrl"), CPbEnv::GetString(*info, "name"),
                          TextOrEmpty(*info, "extra"));
}

void CAccountCommand::Send() {
  std::string digest;
  int64_t latest = 0;
  CStorage::Instance().GetPublicServiceDigest(digest, latest);
  std::unique_ptr<PbMessage> message = NewMessage("QNupTokenO");
  if (message) {
    CPbEnv::SetInt64(*message, "deadline", latest);
    CPbEnv::SetString(*message, "token", digest);
  }
  Query("pullMp", "", message.get());
}

void CAccountCommand::Decode() {
  std::unique_ptr<PbMessage> answer = ParsePayload("PullMpO");
  if (!answer) return;
  const int32_t status = CPbEnv::GetInt32(*answer, "status");
  const int n = CPbEnv::Count(*answer, "info");
  LogTrace("MP,mStatus:%d,nSize:%d", status, n);
  CStorage& store = CStorage::Instance();
  if (status == 1) store.DeletePublicServices();
  for (int i = 0; i < n; ++i) {
    const PbMessage* info = CPbEnv::GetRepeatedMessage(*answer, "info", i);
    if (info == nullptr) continue;
    store.SavePublicService(CPbEnv::GetString(*info, "mpid"), AccountType(CPbEnv::GetString(*info, "type")),
                            CPbEnv::GetInt64(*info, "time"), TextOrEmpty(*info, "portraitUrl"),
                            CPbEnv::GetString(*info, "name"), TextOrEmpty(*info, "extra"));
  }
  store.DeleteOrphanPublicServiceData();
}

bool CAccountCommand::Complete() {
  if (context_ != nullptr) context_->SetPublicServiceAccountsReady(status_ == 0);
  return true;
}

int32_t CSearchAccountCommand::SearchValue(int32_t businessType, int32_t searchType) {
  switch (businessType) {
    case 1: return searchType == 0 ? 9 : 33;
    case 0: return searchType == 0 ? 15 : 51;
    default: return searchType == 0 ? 6 : 18;
  }
}

void CSearchAccountCommand::Send() {
  std::unique_ptr<PbMessage> message = NewMessage("DownUserExtendO");
  if (message) {
    CPbEnv::SetInt32(*message, "nothing", SearchValue(businessType_, searchType_));
    CPbEnv::SetString(*message, "info", key_);
  }
  Query("schMp", "", message.get());
}

void CSearchAccountCommand::Decode() {
  std::unique_ptr<PbMessage> answer = ParsePayload("PullMpO");
  std::vector<PublicServiceRecord> accounts;
  const int n = answer ? CPbEnv::Count(*answer, "info") : 0;
  for (int i = 0; i < n; ++i) {
    const PbMessage* info = CPbEnv::GetRepeatedMessage(*answer, "info", i);
    if (info == nullptr) continue;
    PublicServiceRecord record;
    record.id = CPbEnv::GetString(*info, "mpid");
    record.name = CPbEnv::GetString(*info, "name");
    record.type = AccountType(CPbEnv::GetString(*info, "type"));
    record.portraitUrl = TextOrEmpty(*info, "portraitUrl");
    record.settings = TextOrEmpty(*info, "extra");
    accounts.push_back(std::move(record));
  }
  if (listener_ != nullptr) listener_->OnAccounts(accounts.data(), static_cast<int32_t>(accounts.size()));
}

bool CSearchAccountCommand::Complete() {
  if (status_ != 0 && listener_ != nullptr) listener_->OnError(status_);
  return true;
}

}  // namespace ZephCloud
