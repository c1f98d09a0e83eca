// Every request other than the message commands: groups, chat rooms, discussions, push settings,
// blacklist, media tokens, user info and data, public-service accounts and VoIP.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "chat.pb.h"

#include "chat/engine/client_context.h"
#include "chat/engine/commands.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/notices.h"
#include "platform/foundation/crypto.h"

namespace ZephCloud {
namespace {

// A null pointer or a count of zero or less gives an empty list. Otherwise the caller must supply
// count * kIdEntrySize readable bytes. Order and duplicates are kept, so callers that need
// distinct ids remove repeats themselves.
std::vector<std::string> IdEntries(const char* entries, int32_t count) {
  std::vector<std::string> ids;
  for (int32_t i = 0; entries != nullptr && i < count; ++i) {
    // The index is widened before the multiplication, so the offset is worked out in size_t and
    // not in 32-bit signed arithmetic.
    ids.push_back(EntryText(entries + static_cast<size_t>(i) * kIdEntrySize, kIdEntrySize));
  }
  return ids;
}

// An entry is two fixed-width fields back to back: the id in the first kGroupIdSize bytes, the
// name in the kGroupNameSize bytes after it. The pointer must not be null; both callers check
// before they call.
GroupEntry GroupEntryAt(const char* entry) {
  return GroupEntry{EntryText(entry, kGroupIdSize), EntryText(entry + kGroupIdSize, kGroupNameSize)};
}

// The separator goes in front of an id once there is text, so "a", "b" becomes "a\nb" with no
// trailing newline, and an empty list becomes an empty string.
std::string JoinLines(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) {
    if (!text.empty()) text += "\n";
    text += id;
  }
  return text;
}

// Only the exact text "mc" selects kAppPublicService; every other kind, an empty one included,
// counts as kPublicService. The CSubscribeCommand constructor maps the other way, from type to
// topic prefix, so the two must agree.
int32_t AccountType(const std::string& kind) { return kind == "mc" ? kAppPublicService : kPublicService; }

// A request body that names a user or group and a text, as several topics use it.
zcproto::UserInfo UserInfoBody(const std::string& id, const std::string& name) {
  zcproto::UserInfo body;
  body.set_userid(id);
  body.set_username(name);
  return body;
}

// The one-text body several topics use (the field is named after its first use).
zcproto::AddUnpushPeriodI TextBody(const std::string& text) {
  zcproto::AddUnpushPeriodI body;
  body.set_starttime(text);
  return body;
}

// The number means what the topic makes of it: a media type for qnTkn, a search value for schMp,
// and a plain 0 for requests that have no argument, such as delUnpush.
zcproto::DownUserExtendO NumberBody(int32_t number) {
  zcproto::DownUserExtendO body;
  body.set_nothing(number);
  return body;
}

// Several topics put something other than a page in this field: queryChrmI sends the wanted member
// count in it and pdOpen the invite status. Most others send 0.
zcproto::ChannelInfosI PageBody(int32_t page) {
  zcproto::ChannelInfosI body;
  body.set_page(page);
  return body;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The one-query, publish-ack pattern

bool CPublishAckCommand::Complete() {
  // The local store is changed only once the server has accepted the request, and before the
  // listener is told, so a listener that reads the store from its callback finds the new state.
  // The overrides only log a failed write; the listener still gets the server's status.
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
  // Sorting makes the digest independent of the order in which the caller listed the groups: "b",
  // "a" and "a", "b" both hash the text "ab". The stable sort keeps entries with equal ids in the
  // caller's order.
  std::stable_sort(groups_.begin(), groups_.end(), [](const GroupEntry& a, const GroupEntry& b) {
    return std::strcmp(a.id.c_str(), b.id.c_str()) < 0;
  });
}

// This is the exact text that gets hashed: sorted ids, no separator, no names. Any change to it
// changes the digest sent to the server.
std::string CSyncGroupCommand::JoinedIds() const {
  std::string joined;
  for (const GroupEntry& group : groups_) joined += group.id;
  return joined;
}

void CSyncGroupCommand::Send() {
  // Step 0 sends only a digest of the ids, to learn whether the server already has the same list.
  // Step 1, reached only when it does not, uploads every id and name.
  if (step_ == 0) {
    const zcproto::UserInfo message = UserInfoBody(userId_, tavi::md5HexLower(JoinedIds()));
    Query("uGcmpr", "", &message);
    return;
  }
  zcproto::GroupI message;
  for (const GroupEntry& group : groups_) *message.add_groupinfo() = UserInfoBody(group.id, group.name);
  Query("pGrps", "", &message);
}

void CSyncGroupCommand::Decode() {
  // Only the digest question has an answer to read. A missing or unparsable payload leaves
  // sameList_ as it was; a parsed number of 0 means the lists match.
  if (step_ != 0 || !HasPayload()) return;
  zcproto::DownUserExtendO answer;
  if (ParsePayloadInto(answer)) sameList_ = answer.nothing() == 0;
}

bool CSyncGroupCommand::Complete() {
  // There are three ways through. Lists that match end here with status 0 and no local write,
  // lists that differ start step 1, and a failed status in either step goes straight to the
  // listener.
  if (step_ == 0 && status_ == 0 && !sameList_) {
    // The step must change before Send, which picks its request by it; otherwise the digest would
    // be sent again. The payload is cleared so that the first answer cannot be taken for the
    // second.
    step_ = 1;
    payload_.clear();
    Send();  // may answer, and delete this command, before it returns
    return false;
  }
  if (step_ == 1 && status_ == 0) {
    // The local groups are replaced only after the server has taken the full list. A failed write
    // is logged and does not alter the status the listener gets.
    const StoreStatus stored = CStorage::Instance().ReplaceGroups(groups_);
    if (!stored.ok()) LogError("group list not stored: %s", stored.what().c_str());
  }
  if (listener_ != nullptr) listener_->OnPublishAck(status_, "", 0);
  return true;
}

// A null entry becomes an empty group instead of being read through.
CJoinGroupCommand::CJoinGroupCommand(const char* entry, PublishAckListener* listener)
    : CPublishAckCommand(listener), group_(entry != nullptr ? GroupEntryAt(entry) : GroupEntry{}) {}

void CJoinGroupCommand::Send() {
  // The group is named by the query's target; the body carries a single entry with empty id and
  // name.
  zcproto::GroupI message;
  *message.add_groupinfo() = UserInfoBody("", "");
  // The target is copied to a local because the query may be answered, and this command deleted,
  // before Query returns; a reference to the member would then dangle. The other Send methods copy
  // their member targets and topics for the same reason.
  const std::string target = group_.id;
  Query("joinGrp", target, &message);
}

void CJoinGroupCommand::StoreOnSuccess() {
  if (!CStorage::Instance().JoinGroup(group_).ok()) LogError("joined group %s not stored", group_.id.c_str());
}

void CQuitGroupCommand::Send() {
  const std::string target = groupId_;
  // The target says everything this request needs, so there is no body.
  Query("exitGrp", target, nullptr);
}

void CQuitGroupCommand::StoreOnSuccess() {
  if (!CStorage::Instance().QuitGroup(groupId_, kGroup).ok()) LogError("quit group %s not stored", groupId_.c_str());
}

// ---------------------------------------------------------------------------------------------------
// Chat rooms

namespace {

// The context is told first, if there is one, then the stored conversation goes and then its
// messages. The || stops at the first failure: if the conversation cannot be deleted, the messages
// are not touched. Either failure gives the same log line.
void ClearRoom(CClientContext* context, const std::string& roomId, int32_t type) {
  if (context != nullptr) context->OnRoomCleared(roomId);
  if (!CStorage::Instance().DeleteConversationAndMarkRead(roomId, type).ok() ||
      !CStorage::Instance().ClearMessages(roomId, type, false).ok()) {
    LogError("room %s not cleared", roomId.c_str());
  }
}

}  // namespace

void CJoinChatroomCommand::Send() {
  zcproto::ChannelInfosI message = PageBody(0);
  // The two topics differ only in name; target and body are the same for both.
  const std::string topic = existingOnly_ ? "joinChrmR" : "joinChrm";
  const std::string target = roomId_;
  Query(topic, target, &message);
}

bool CJoinChatroomCommand::Complete() {
  // This comes before the status is looked at, so a first join clears the local room even when the
  // server refuses it. A rejoin keeps what is stored, and the pull below can then continue from
  // the latest stored message.
  if (!rejoin_) ClearRoom(context_, roomId_, conversationType_);
  if (status_ == 0 && context_ != nullptr) {
    context_->OnRoomJoined(roomId_);
    int64_t since = 0;
    (void)CStorage::Instance().GetLatestSentTime(kChatroom, roomId_, false, since);  // unreadable: 0, logged
    // The later of the two times wins, so messages already covered by either are not asked for
    // again: a latest stored time of 1000 and a pull time of 1500 give 1500. With since at 0, a
    // pull starts only if count_ is 0 or more; a negative count_ then means no pull.
    since = std::max(since, context_->Pulls().RoomPullTime(roomId_));
    // The join's own pull, beside whatever pull of the room is under way.
    if (since > 0 || count_ >= 0) CCommand::Start(new CChatMessageCommand(roomId_, since, count_), *context_);
  }
  if (listener_ != nullptr) listener_->OnPublishAck(status_, "", 0);
  return true;
}

void CQuitChatroomCommand::Send() {
  zcproto::ChannelInfosI message = PageBody(0);
  const std::string target = roomId_;
  Query("exitChrm", target, &message);
}

void CQuitChatroomCommand::StoreOnSuccess() {
  // The room is cleared before the context hears of the quit, so OnRoomCleared comes ahead of
  // OnRoomQuit. A refused quit gets here not at all and leaves the stored room alone.
  ClearRoom(context_, roomId_, conversationType_);
  if (context_ != nullptr) context_->OnRoomQuit(roomId_);
}

void CQueryChatroomInfoCommand::Send() {
  // The page field carries the wanted number of members, and the number field their order.
  zcproto::ChannelInfosI message = PageBody(count_);
  message.set_number(order_);
  const std::string target = roomId_;
  Query("queryChrmI", target, &message);
}

// The result goes to the listener from here, and Complete speaks up only for a failed status. An
// unparsable answer is reported as total 0 with a null array.
void CQueryChatroomInfoCommand::Decode() {
  zcproto::ChatroomInfoO answer;
  const bool parsed = ParsePayloadInto(answer);
  const int32_t total = parsed ? answer.usertotalnums() : 0;
  LogTrace("chatroom member count:%d", total);
  std::vector<ChatroomMemberRecord> members;
  if (parsed) {
    for (const zcproto::ChatroomUserInfo& info : answer.userinfos()) members.push_back({info.token(), info.deadline()});
  }
  if (listener_ != nullptr) {
    // The array lives in a local vector, so the pointer is good only during the callback; a
    // listener that wants the members later must copy them.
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
    : targetId_(targetId), conversationType_(conversationType), block_(block), listener_(listener) {
  // Discussions, groups and chat rooms use the "DPush" topics, all other types the "PPush" ones.
  // With set false this is a query and block is ignored. Blocking a group, for example, gives
  // operation 2 and "blkDPush"; unblocking a type outside those three gives 1 and "unblkPPush".
  // Complete relies on 4 and 5 being the queries.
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
  const zcproto::AddUnpushPeriodI message = TextBody(targetId_);
  const std::string topic = topic_;
  Query(topic, "", &message);
}

bool CBlockPushCommand::Complete() {
  // For a query, status 1 is an answer and not an error: it becomes code 0 with value 100
  // (blocked), and status 0 becomes code 0 with value 0. For a set request, status 1 is a failure
  // like any other: it is passed on with value 0 and nothing is stored.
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
  // Query answers are written too, which brings the local setting in line with the server's.
  if (store && !CStorage::Instance().SetBlockPush(targetId_, conversationType_, value).ok()) {
    LogError("push block of %s not stored", targetId_.c_str());
  }
  if (listener_ != nullptr) listener_->OnBizAck(code, value);
  return true;
}

void CAddPushSettingCommand::Send() {
  zcproto::AddUnpushPeriodI message = TextBody(startTime_);
  message.set_period(span_);
  Query("addUnpush", "", &message);
}

void CRemovePushSettingCommand::Send() {
  const zcproto::DownUserExtendO message = NumberBody(0);
  Query("delUnpush", "", &message);
}

void CQueryPushSettingCommand::Send() {
  const zcproto::DownUserExtendO message = NumberBody(0);
  Query("qryUnpush", "", &message);
}

void CQueryPushSettingCommand::Decode() {
  zcproto::QueryUnpushPeriodO answer;
  // The period is taken over only when the answer marks it as in force. Otherwise the members keep
  // their earlier values, and Complete still reports those under status 0.
  if (ParsePayloadInto(answer) && answer.isunpush() == 1) {
    startTime_ = answer.starttime();
    span_ = answer.period();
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
  // Decode and Complete are shared by the token-style commands; a subclass whose answer uses
  // another message type overrides only ReadAnswer, as CGetUploadTokenCommand does. With no
  // payload, text_ is left as it was.
  if (HasPayload()) ReadAnswer();
}

void CTokenCommand::ReadAnswer() {
  zcproto::AddUnpushPeriodI answer;
  if (ParsePayloadInto(answer)) text_ = answer.starttime();
}

void CGetUploadTokenCommand::ReadAnswer() {
  zcproto::QNupTokenO answer;
  if (ParsePayloadInto(answer)) text_ = answer.token();
}

bool CTokenCommand::Complete() {
  // On failure the listener gets an empty string, never text left from a parsed answer.
  if (listener_ != nullptr) listener_->OnToken(status_, status_ == 0 ? text_.c_str() : "");
  return true;
}

void CGetUploadTokenCommand::Send() {
  const zcproto::DownUserExtendO message = NumberBody(mediaType_);
  Query("qnTkn", "", &message);
}

void CGetDownloadUrlCommand::Send() {
  // The message type is borrowed for its three fields: sessionid carries the media type, classname
  // the key and content the file name. CGetVoIPKeyCommand borrows it in the same way.
  zcproto::UpStreamMessage message;
  message.set_sessionid(mediaType_);
  message.set_classname(key_);
  message.set_content(fileName_);
  Query("qnUrl", "", &message);
}

void CUploadUserInfoCommand::Send() {
  // A nonzero kind sends name and data as a pair. Kind 0 sends only the name, under another topic,
  // and data_ is not used.
  if (kind_ != 0) {
    const zcproto::UserInfo message = UserInfoBody(name_, data_);
    Query("upUExt", "", &message);
  } else {
    const zcproto::AddUnpushPeriodI message = TextBody(name_);
    Query("ssoToken", "", &message);
  }
}

void CVoIPTokenCommand::Send() {
  const zcproto::AddUnpushPeriodI message = TextBody(token_);
  Query("upVoipT", "", &message);
}

void CGetVoIPKeyCommand::Send() {
  zcproto::UpStreamMessage message;
  message.set_sessionid(engineType_);
  message.set_classname(channelId_);
  message.set_content(extra_);
  Query("qryVoipK", "", &message);
}

// ---------------------------------------------------------------------------------------------------
// Users and user data

void CUserInfoCommand::Send() {
  zcproto::ChannelInfosI message = PageBody(1);
  const std::string target = userId_;
  Query("userInf", target, &message);
}

void CUserInfoCommand::Decode() {
  zcproto::UserInfo answer;
  // An unparsable answer stores nothing and leaves the members as they were; with status 0,
  // Complete hands those on.
  if (!ParsePayloadInto(answer)) return;
  answeredId_ = answer.userid();
  name_ = answer.username();
  portrait_ = answer.userportrait();
  // The row is saved under the id in the answer, not under the one that was asked for, and before
  // Complete tells the listener.
  const StoreStatus stored = CStorage::Instance().SaveUserInfo(answeredId_, conversationType_, name_, portrait_);
  if (!stored.ok()) LogError("user %s not stored: %s", answeredId_.c_str(), stored.what().c_str());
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
  const zcproto::AddUnpushPeriodI message = TextBody(json_);
  Query("SuExtend", "", &message);
}

void CDownloadUserDataCommand::Send() {
  const zcproto::DownUserExtendO message = NumberBody(0);
  Query("GuExtend", "", &message);
}

void CDownloadUserDataCommand::Decode() {
  zcproto::DownUserExtendO answer;
  if (ParsePayloadInto(answer)) text_ = answer.info();
}

bool CDownloadUserDataCommand::Complete() {
  if (listener_ != nullptr) {
    if (status_ == 0) {
      // The text goes out through OnCreated, the same call that gives
      // CCreateInviteDiscussionCommand's listener a new discussion id.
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
  zcproto::ChannelInfosI message = PageBody(0);
  const std::string target = discussionId_;
  Query("dizInf", target, &message);
}

void CDiscussionInfoCommand::Decode() {
  zcproto::ChannelInfoO answer;
  if (!ParsePayloadInto(answer)) return;
  // The ids are copied out of the answer once, because both the joined text and the distinct count
  // below are made from them.
  const std::vector<std::string> ids(answer.firsttenuserids().begin(), answer.firsttenuserids().end());
  record_.discussionId = answer.channelid();
  record_.name = answer.channelname();
  record_.adminId = answer.adminuserid();
  record_.memberIds = JoinLines(ids);
  record_.conversationType = answer.type();
  record_.inviteStatus = answer.openstatus();
  record_.blockStatus = 0;
  // A member listed twice is still one member.
  const std::set<std::string> distinct(ids.begin(), ids.end());
  // The stored count is that of distinct ids: a, b, a counts as 2.
  const StoreStatus stored =
      CStorage::Instance().SaveDiscussion(record_.discussionId, record_, static_cast<int32_t>(distinct.size()), true);
  if (!stored.ok()) LogError("discussion %s not stored: %s", record_.discussionId.c_str(), stored.what().c_str());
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
  zcproto::ChannelInfosI message = PageBody(0);
  const std::string target = discussionId_;
  Query("quitDiz", target, &message);
}

void CQuitDiscussionCommand::StoreOnSuccess() {
  // QuitGroup also serves CQuitGroupCommand; the type argument tells it that this id is a
  // discussion.
  if (!CStorage::Instance().QuitGroup(discussionId_, kDiscussion).ok()) {
    LogError("quit discussion %s not stored", discussionId_.c_str());
  }
}

void CRenameDiscussionCommand::Send() {
  // The target names the discussion and the body holds only the new name, which reaches the local
  // store once the server has accepted it.
  const zcproto::AddUnpushPeriodI message = TextBody(name_);
  const std::string target = discussionId_;
  Query("rename", target, &message);
}

void CRenameDiscussionCommand::StoreOnSuccess() {
  if (!CStorage::Instance().RenameGroup(discussionId_, kDiscussion, name_).ok()) {
    LogError("name of %s not stored", discussionId_.c_str());
  }
}

void CRemoveMemberDiscussionCommand::Send() {
  const zcproto::AddUnpushPeriodI message = TextBody(memberId_);
  const std::string target = discussionId_;
  Query("evctDiz", target, &message);
}

void CRemoveMemberDiscussionCommand::StoreOnSuccess() {
  if (!CStorage::Instance().RemoveDiscussionMembers(discussionId_, memberId_).ok()) {
    LogError("members of %s not stored", discussionId_.c_str());
  }
}

void CInviteStatusDiscussionCommand::Send() {
  zcproto::ChannelInfosI message = PageBody(inviteStatus_);
  const std::string target = discussionId_;
  Query("pdOpen", target, &message);
}

void CInviteStatusDiscussionCommand::StoreOnSuccess() {
  const StoreStatus stored = CStorage::Instance().SetDiscussionInviteStatus(discussionId_, inviteStatus_);
  if (!stored.ok()) LogError("invite status of %s not stored: %s", discussionId_.c_str(), stored.what().c_str());
}

// The ids are copied out of the caller's buffer here, so the buffer need not outlive the
// constructor even though Send and StoreOnSuccess run later.
CInviteMemberDiscussionCommand::CInviteMemberDiscussionCommand(const std::string& discussionId, const char* userIds,
                                                               int32_t count, PublishAckListener* listener)
    : CPublishAckCommand(listener), discussionId_(discussionId), userIds_(IdEntries(userIds, count)) {}

void CInviteMemberDiscussionCommand::Send() {
  zcproto::ChannelInvitationI message;
  for (const std::string& id : userIds_) message.add_users(id);
  const std::string target = discussionId_;
  Query("invtDiz", target, &message);
}

void CInviteMemberDiscussionCommand::StoreOnSuccess() {
  const StoreStatus stored = CStorage::Instance().AddDiscussionMembers(discussionId_, userIds_);
  // A discussion never stored has no member list to add to: nothing to log.
  if (stored.failed()) LogError("members of %s not stored: %s", discussionId_.c_str(), stored.what().c_str());
}

CCreateInviteDiscussionCommand::CCreateInviteDiscussionCommand(const std::string& name, const char* userIds,
                                                               int32_t count, CreateDiscussionListener* listener)
    : name_(name), userIds_(IdEntries(userIds, count)), listener_(listener) {}

void CCreateInviteDiscussionCommand::Send() {
  // Step 0 creates the discussion by name and gets its id back. Step 1 invites the users, with
  // that id as the target, so it cannot be sent earlier.
  if (step_ == 0) {
    const zcproto::AddUnpushPeriodI message = TextBody(name_);
    Query("crDiz", "", &message);
    return;
  }
  zcproto::ChannelInvitationI message;
  for (const std::string& id : userIds_) message.add_users(id);
  const std::string target = newId_;
  Query("invtDiz", target, &message);
}

void CCreateInviteDiscussionCommand::Decode() {
  // The answer to the invitation is skipped: reading it could overwrite newId_, which Complete
  // still needs to store and report the discussion.
  if (step_ != 0) return;
  zcproto::AddUnpushPeriodI answer;
  if (ParsePayloadInto(answer)) newId_ = answer.starttime();
  answered_ = true;
}

bool CCreateInviteDiscussionCommand::Complete() {
  if (step_ == 0) {
    // What decides is the id, not the status: without a decoded answer, or with an empty id, there
    // is nothing to invite users to and the command ends in OnError.
    if (answered_ && !newId_.empty()) {
      // As in CSyncGroupCommand, the step and the payload must be reset before Send, which chooses
      // its request by step_.
      step_ = 1;
      payload_.clear();
      Send();  // may answer, and delete this command, before it returns
      return false;
    }
    if (listener_ != nullptr) listener_->OnError(status_);
    return true;
  }
  // If the invitation fails, the listener gets an error and no id, and nothing is stored locally,
  // although the server has already answered the creation with an id.
  if (status_ != 0) {
    if (listener_ != nullptr) listener_->OnError(status_);
    return true;
  }
  // The creator first, then each invited user once: an id given twice, or the creator invited, is
  // one member.
  std::vector<std::string> members{userId_};
  // With u1 as creator and u2, u1, u2 invited, the list becomes u1, u2 and the stored count 2. The
  // search through a vector keeps the order, which a set would not.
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
  const StoreStatus stored =
      CStorage::Instance().SaveDiscussion(newId_, record, static_cast<int32_t>(members.size()), false);
  if (!stored.ok()) LogError("discussion %s not stored: %s", newId_.c_str(), stored.what().c_str());
  // The discussion exists on the server by now, so its id is reported even if the local write
  // failed.
  if (listener_ != nullptr) listener_->OnCreated(newId_.c_str());
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Blacklist

void CAddBlacklistCommand::Send() {
  const zcproto::AddUnpushPeriodI message = TextBody(memberId_);
  Query("addBlack", "", &message);
}

void CRemoveBlacklistCommand::Send() {
  const zcproto::AddUnpushPeriodI message = TextBody(memberId_);
  Query("rmBlack", "", &message);
}

void CBlacklistStatusCommand::Send() {
  const zcproto::AddUnpushPeriodI message = TextBody(memberId_);
  Query("blackStat", "", &message);
}

bool CBlacklistStatusCommand::Complete() {
  // Status 1 is the server's way of saying "on the blacklist", not a failure.
  if (listener_ != nullptr) {
    // Being on the list is reported as code 0 with value 101. Every other status is passed through
    // with value 0, so code 0 with value 0 means the user is not on it.
    if (status_ == 1) {
      listener_->OnBizAck(0, 101);
    } else {
      listener_->OnBizAck(status_, 0);
    }
  }
  return true;
}

void CBlacklistInfoCommand::Send() {
  zcproto::ChannelInfosI message = PageBody(0);
  Query("getBlack", "", &message);
}

void CBlacklistInfoCommand::Decode() {
  zcproto::ChannelInvitationI answer;
  if (!ParsePayloadInto(answer)) return;
  std::vector<std::string> ids;
  for (const std::string& id : answer.users()) {
    // Empty ids are dropped because they would turn into blank lines in the joined text.
    if (!id.empty()) ids.push_back(id);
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
  // The topic is put together from two parts: kAppPublicService with follow gives "mcFollow", any
  // other type without it "mpUnFollow".
  const std::string kind = type == kAppPublicService ? "mc" : "mp";
  topic_ = kind + (follow ? "Follow" : "UnFollow");
}

void CSubscribeCommand::Send() {
  const zcproto::AddUnpushPeriodI message = TextBody(accountId_);
  const std::string topic = topic_;
  Query(topic, "", &message);
}

void CSubscribeCommand::Decode() {
  LogTrace("targetId:%s, categoryId:%d", accountId_.c_str(), type_);
  CStorage& store = CStorage::Instance();
  // Unfollowing needs nothing from the answer: the account's local data is removed by the id and
  // type the command was created with.
  if (!follow_) {
    const StoreStatus removed = store.RemoveConversationData(accountId_, type_);
    if (!removed.ok()) LogError("account %s not removed: %s", accountId_.c_str(), removed.what().c_str());
    return;
  }
  zcproto::MPFollowO answer;
  // The size check must come before info(0), which needs at least one entry. Only that first entry
  // is stored, under the id the server gives but with the type that was requested.
  if (!ParsePayloadInto(answer) || answer.info_size() == 0) return;
  const zcproto::MpInfo& info = answer.info(0);
  const StoreStatus saved =
      store.SavePublicService(info.mpid(), type_, info.time(), info.portraiturl(), info.name(), info.extra());
  if (!saved.ok()) LogError("account %s not stored: %s", info.mpid().c_str(), saved.what().c_str());
}

void CAccountCommand::Send() {
  std::string digest;
  int64_t latest = 0;
  // Unreadable: asked with no digest and time 0, the server answers the whole list.
  const StoreStatus read = CStorage::Instance().GetPublicServiceDigest(digest, latest);
  if (!read.ok()) LogError("account digest not read: %s", read.what().c_str());
  // The message type is borrowed: deadline carries the latest stored time and token the digest, so
  // the server can tell what this client already holds.
  zcproto::QNupTokenO message;
  message.set_deadline(latest);
  message.set_token(digest);
  Query("pullMp", "", &message);
}

void CAccountCommand::Decode() {
  zcproto::PullMpO answer;
  if (!ParsePayloadInto(answer)) return;
  const int32_t status = answer.status();
  const int n = answer.info_size();
  LogTrace("MP,mStatus:%d,nSize:%d", status, n);
  CStorage& store = CStorage::Instance();
  // The list lands whole or not at all: with an account row missing, the clean-up of accounts no
  // longer stored would delete that account's conversation and messages.
  StoreTransaction transaction(store);
  // Without a transaction nothing is written at all, since a partial list could not be undone.
  if (!transaction.Begun()) {
    LogError("accounts not stored: no transaction");
    return;
  }
  // Status 1 means that the answer replaces the stored list, so the old accounts go first; with
  // any other status the entries are saved on top of them. The deletion is part of the
  // transaction, so a later failure brings the old list back.
  StoreStatus stored = status == 1 ? store.DeletePublicServices() : StoreStatus::Ok();
  for (const zcproto::MpInfo& info : answer.info()) {
    // The first failure ends the loop and also skips the clean-up and the commit, so stored still
    // holds that error when it is logged.
    if (!stored.ok()) break;
    stored = store.SavePublicService(info.mpid(), AccountType(info.type()), info.time(), info.portraiturl(),
                                     info.name(), info.extra());
  }
  if (stored.ok()) stored = store.DeleteOrphanPublicServiceData();
  if (stored.ok()) stored = transaction.Commit();
  if (!stored.ok()) LogError("accounts not stored: %s", stored.what().c_str());  // rolled back
}

bool CAccountCommand::Complete() {
  // This command has no listener to call; its outcome is the ready flag on the context, which
  // follows the server's status.
  if (context_ != nullptr) context_->SetPublicServiceAccountsReady(status_ == 0);
  return true;
}

int32_t CSearchAccountCommand::SearchValue(int32_t businessType, int32_t searchType) {
  // Any business type other than 0 or 1 takes the default row, and any nonzero search type the
  // second value: (1, 0) gives 9, (2, 1) gives 18.
  switch (businessType) {
    case 1: return searchType == 0 ? 9 : 33;
    case 0: return searchType == 0 ? 15 : 51;
    default: return searchType == 0 ? 6 : 18;
  }
}

void CSearchAccountCommand::Send() {
  zcproto::DownUserExtendO message = NumberBody(SearchValue(businessType_, searchType_));
  message.set_info(key_);
  Query("schMp", "", &message);
}

void CSearchAccountCommand::Decode() {
  zcproto::PullMpO answer;
  std::vector<PublicServiceRecord> accounts;
  if (ParsePayloadInto(answer)) {
    for (const zcproto::MpInfo& info : answer.info()) {
      PublicServiceRecord record;
      record.id = info.mpid();
      record.name = info.name();
      record.type = AccountType(info.type());
      record.portraitUrl = info.portraiturl();
      record.settings = info.extra();
      accounts.push_back(std::move(record));
    }
  }
  // The listener is called even when the answer could not be parsed, then with a count of 0, so it
  // must go by the count and not the pointer. The records are local and valid only during the
  // call. Complete adds a call only for a failed status.
  if (listener_ != nullptr) listener_->OnAccounts(accounts.data(), static_cast<int32_t>(accounts.size()));
}

bool CSearchAccountCommand::Complete() {
  if (status_ != 0 && listener_ != nullptr) listener_->OnError(status_);
  return true;
}

}  // namespace ZephCloud
