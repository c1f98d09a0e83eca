// ZCIMClient: discussions, groups and chat rooms.
#include <cstring>

#include "chat/client/util/zc_logger.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_listeners.h"
#include "chat/engine/engine_api.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"

namespace {

using ErrorFn = std::function<void(int32_t)>;
// Upper bound for the user ids or groups in one engine call: 300 are accepted, 301 refused.
constexpr size_t kMaxIds = 300;
// Counted in UTF-16 units, not in bytes.
constexpr size_t kDiscussionNameLength = 40;

std::shared_ptr<ZCDiscussion> discussionOf(const ZephCloud::DiscussionRecord& record) {
  std::vector<std::string> members;
  // Member ids arrive as one newline-separated string, so "a\nb" becomes two members. An empty
  // string is kept away from the split and gives an empty list.
  if (!record.memberIds.empty()) members = tavi::split(record.memberIds, "\n");
  return std::make_shared<ZCDiscussion>(record.discussionId, record.name, record.adminId, record.conversationType,
                                        std::move(members), record.inviteStatus, record.blockStatus);
}

// Owns itself: it is created with new, handed to the engine and deletes itself in whichever
// callback comes. The engine must therefore make exactly one of the two calls, and nothing may
// touch a member after the delete. The other listeners here follow the same rule.
class ZCDiscussionInfoListener : public ZephCloud::DiscussionInfoListener {
 public:
  ZCDiscussionInfoListener(ZCIMClient::DiscussionSuccess success, ErrorFn error)
      : success_(std::move(success)), error_(std::move(error)) {}
  void OnDiscussionInfo(const ZephCloud::DiscussionRecord& record, int32_t) override {
    // Either callback may be empty, which getDiscussion relies on for its silent refresh.
    if (success_) success_(discussionOf(record));
    delete this;
  }
  void OnError(int32_t code) override {
    if (error_) error_(code);
    delete this;
  }

 private:
  ZCIMClient::DiscussionSuccess success_;
  ErrorFn error_;
};

void fetchDiscussion(const std::string& id, ZCIMClient::DiscussionSuccess success, ErrorFn error) {
  zc_engine_get_discussion(id.c_str(), new ZCDiscussionInfoListener(std::move(success), std::move(error)));
}

// Turns the bare id the engine returns into a full discussion. The fetch runs on the discussion
// queue, and both the caller and the watch delegate get their answer from the result of that
// fetch.
class ZCCreateDiscussionListener : public ZephCloud::CreateDiscussionListener {
 public:
  ZCCreateDiscussionListener(tavi::SerialQueue& queue, ZCIMClient::DiscussionSuccess success, ErrorFn error)
      : queue_(queue), success_(std::move(success)), error_(std::move(error)) {}
  void OnCreated(const char* text) override {
    std::string id = text ? text : "";
    // Moved into locals because the queued block runs after this listener has deleted itself; it
    // must not capture this.
    auto success = std::move(success_);
    auto error = std::move(error_);
    queue_.async([id, success, error] {
      fetchDiscussion(
          id,
          [id, success](const std::shared_ptr<ZCDiscussion>& discussion) {
            if (success) success(discussion);
            if (auto watch = ZCIMClient::sharedZCIMClient().watchKitStatusDelegate()) {
              watch->notifyWatchKitCreateDiscussionSuccess(id);
            }
          },
          [error](int32_t code) {
            if (error) error(code);
            if (auto watch = ZCIMClient::sharedZCIMClient().watchKitStatusDelegate()) {
              watch->notifyWatchKitCreateDiscussionError(code);
            }
          });
    });
    delete this;
  }
  void OnError(int32_t code) override {
    if (error_) error_(code);
    if (auto watch = ZCIMClient::sharedZCIMClient().watchKitStatusDelegate()) {
      watch->notifyWatchKitCreateDiscussionError(code);
    }
    delete this;
  }

 private:
  // Held by reference, so the client's discussion queue has to outlive any pending listener.
  tavi::SerialQueue& queue_;
  ZCIMClient::DiscussionSuccess success_;
  ErrorFn error_;
};

// Member operations: 100 invite, 101 remove, 102 quit.
class ZCOperateDiscussionListener : public ZephCloud::PublishAckListener {
 public:
  ZCOperateDiscussionListener(tavi::SerialQueue& queue, std::string id, int code,
                              ZCIMClient::DiscussionSuccess success, ErrorFn error)
      : queue_(queue), id_(std::move(id)), code_(code), success_(std::move(success)), error_(std::move(error)) {}
  void OnPublishAck(int32_t status, const char*, int64_t) override {
    // The watch delegate gets the operation code and the raw status first, for success and failure
    // alike, before the discussion is fetched again.
    if (auto watch = ZCIMClient::sharedZCIMClient().watchKitStatusDelegate()) {
      watch->notifyWatchKitDiscussionOperationCompletion(code_, status);
    }
    if (status != 0) {
      if (error_) error_(status);
    } else if (code_ == 102) {
      // After quitting there is no discussion to fetch, so success receives a null pointer.
      // Callbacks given to quitDiscussion must expect that.
      if (success_) success_(nullptr);
    } else {
      // Inviting and removing return just a status, so the discussion is fetched again to hand the
      // caller its new state. The captures are copies because the listener is deleted before the
      // block need run.
      queue_.async([id = id_, success = success_, error = error_] { fetchDiscussion(id, success, error); });
    }
    delete this;
  }

 private:
  tavi::SerialQueue& queue_;
  std::string id_;
  int code_;
  ZCIMClient::DiscussionSuccess success_;
  ErrorFn error_;
};

// Builds the room information from the engine's answer. It keeps the room id and the order asked
// for, since the answer contains neither.
class ZCChatRoomInfoListener : public ZephCloud::ChatroomInfoListener {
 public:
  ZCChatRoomInfoListener(std::string roomId, int32_t order, std::function<void(const ZCChatRoomInfo&)> success,
                         ErrorFn error)
      : roomId_(std::move(roomId)), order_(order), success_(std::move(success)), error_(std::move(error)) {}
  void OnChatroomInfo(int32_t total, const ZephCloud::ChatroomMemberRecord* members, int32_t count) override {
    if (success_) {
      ZCChatRoomInfo info;
      info.targetId = roomId_;
      info.totalMemberCount = total;
      info.memberOrder = 1;
      // order_ is 0 when getChatRoomInfo asked for no members. The list then stays empty and
      // memberOrder keeps its default of 1, while the total count is still reported.
      if (count > 0 && order_ != 0) {
        info.memberOrder = order_ == 1 ? 1 : 2;
        for (int32_t i = 0; i < count; ++i) info.memberInfoArray.push_back({members[i].userId, members[i].joinTime});
      }
      success_(info);
    }
    delete this;
  }
  void OnError(int32_t code) override {
    if (error_) error_(code);
    delete this;
  }

 private:
  std::string roomId_;
  int32_t order_;
  std::function<void(const ZCChatRoomInfo&)> success_;
  ErrorFn error_;
};

// Adapts a 32-bit error callback to the 64-bit one of the acknowledgement listener. An empty
// callback stays empty instead of becoming a wrapper around nothing.
ZCIMClient::ErrorCode widen(ErrorFn error) {
  if (!error) return nullptr;
  return [error](int64_t code) { error(static_cast<int32_t>(code)); };
}

// User ids as the engine's fixed entries; nullopt when one does not fit or there are too many.
[[nodiscard]] std::optional<std::vector<char>> idEntries(const std::vector<std::string>& ids) {
  if (ids.size() > kMaxIds) return std::nullopt;
  // Zero-filled, so each copied id is terminated and padded by the bytes left over.
  std::vector<char> entries(ids.size() * ZephCloud::kIdEntrySize, '\0');
  for (size_t i = 0; i < ids.size(); ++i) {
    // An id as long as the entry is refused too, which leaves room for the terminating zero: with
    // entries of N bytes the longest id has N - 1.
    if (ids[i].size() >= static_cast<size_t>(ZephCloud::kIdEntrySize)) return std::nullopt;
    std::memcpy(entries.data() + i * ZephCloud::kIdEntrySize, ids[i].data(), ids[i].size());
  }
  return entries;
}

// Writes the id at the start and the name at the fixed offset kGroupIdSize. The entry must be
// zero-filled beforehand and hold both fields, since no terminators are written. An empty id or a
// field without room for its zero is refused before anything is copied; an empty name is allowed.
[[nodiscard]] bool putGroup(char* entry, const std::string& id, const std::string& name) {
  if (id.empty() || id.size() >= static_cast<size_t>(ZephCloud::kGroupIdSize) ||
      name.size() >= static_cast<size_t>(ZephCloud::kGroupNameSize)) {
    return false;
  }
  std::memcpy(entry, id.data(), id.size());
  std::memcpy(entry + ZephCloud::kGroupIdSize, name.data(), name.size());
  return true;
}

std::string cutName(const std::string& name) {
  // A name of 41 units is cut to 40, and one of exactly 40 is kept. Forty Chinese characters from
  // the basic plane, 120 bytes in UTF-8, therefore pass whole.
  return tavi::utf16Length(name) > kDiscussionNameLength ? tavi::utf16Prefix(name, kDiscussionNameLength) : name;
}

}  // namespace

void ZCIMClient::getDiscussion(const std::string& discussionId, DiscussionSuccess success, ErrorFn error) {
  ZCLog("-[ZCIMClient getDiscussion:success:error:]", 2);
  // An empty id returns without calling either callback, as in the other methods here that check
  // for one.
  if (discussionId.empty()) return;
  ZephCloud::DiscussionRecord stored;
  // A stored record counts only if it has both an id and a name; otherwise the caller waits for
  // the engine's answer.
  if (zc_engine_get_stored_discussion(discussionId.c_str(), &stored) && !stored.discussionId.empty() &&
      !stored.name.empty()) {
    if (success) success(discussionOf(stored));
    // The caller has already been served from the stored record, which may be out of date. The
    // refresh gets no callbacks, so success is not called twice.
    fetchDiscussion(discussionId, nullptr, nullptr);
    return;
  }
  fetchDiscussion(discussionId, std::move(success), std::move(error));
}

void ZCIMClient::setDiscussionName(const std::string& discussionId, const std::optional<std::string>& name,
                                   Callback success, ErrorFn error) {
  ZCLog("-[ZCIMClient setDiscussionName:name:success:error:]", 2);
  if (discussionId.empty()) return;
  // A missing name is sent as an empty one, and a long name is shortened without telling the
  // caller.
  zc_engine_rename_discussion(discussionId.c_str(), cutName(name.value_or("")).c_str(),
                              new ZCOperationAckListener(std::move(success), widen(std::move(error))));
}

void ZCIMClient::createDiscussion(const std::string& name, const std::vector<std::string>& userIdList,
                                  DiscussionSuccess success, ErrorFn error) {
  // An empty name or member list returns silently, whereas ids that do not fit are reported as
  // kParameterInvalid.
  if (name.empty() || userIdList.empty()) return;
  auto entries = idEntries(userIdList);
  if (!entries) {
    if (error) error(ZephCloud::kParameterInvalid);
    return;
  }
  std::string cut = cutName(name);
  // The entries are consecutive and of fixed size, so the count has to be the number of ids and
  // not the number of bytes. The shortened name goes to both the engine and the watch delegate.
  zc_engine_create_discussion(cut.c_str(), entries->data(), static_cast<int32_t>(userIdList.size()),
                              new ZCCreateDiscussionListener(*discussionQueue_, std::move(success), std::move(error)));
  if (auto watch = watchKitStatusDelegate()) watch->notifyWatchKitCreateDiscussion(cut, userIdList);
}

void ZCIMClient::addMemberToDiscussion(const std::string& discussionId, const std::vector<std::string>& userIdList,
                                       DiscussionSuccess success, ErrorFn error) {
  if (discussionId.empty() || userIdList.empty()) return;
  auto entries = idEntries(userIdList);
  if (!entries) {
    if (error) error(ZephCloud::kParameterInvalid);
    return;
  }
  // 100 tells the listener this is an invitation: on success it fetches the discussion again and
  // passes it to the caller.
  zc_engine_add_discussion_members(
      discussionId.c_str(), entries->data(), static_cast<int32_t>(userIdList.size()),
      new ZCOperateDiscussionListener(*discussionQueue_, discussionId, 100, std::move(success), std::move(error)));
  if (auto watch = watchKitStatusDelegate()) watch->notifyWatchKitAddMemberToDiscussion(discussionId, userIdList);
}

void ZCIMClient::removeMemberFromDiscussion(const std::string& discussionId, const std::string& userId,
                                            DiscussionSuccess success, ErrorFn error) {
  if (discussionId.empty() || userId.empty()) return;
  zc_engine_remove_discussion_member(
      discussionId.c_str(), userId.c_str(),
      new ZCOperateDiscussionListener(*discussionQueue_, discussionId, 101, std::move(success), std::move(error)));
  if (auto watch = watchKitStatusDelegate()) watch->notifyWatchKitRemoveMemberFromDiscussion(discussionId, userId);
}

void ZCIMClient::quitDiscussion(const std::string& discussionId, DiscussionSuccess success, ErrorFn error) {
  if (discussionId.empty()) return;
  zc_engine_quit_discussion(discussionId.c_str(), new ZCOperateDiscussionListener(*discussionQueue_, discussionId,
                                                                                  102, std::move(success),
                                                                                  std::move(error)));
  // Announces that the request was made; its outcome reaches the watch delegate later through the
  // listener.
  if (auto watch = watchKitStatusDelegate()) watch->notifyWatchKitQuitDiscussion(discussionId);
}

void ZCIMClient::setDiscussionInviteStatus(const std::string& discussionId, bool isOpen, Callback success,
                                           ErrorFn error) {
  ZCLog("-[ZCIMClient setDiscussionInviteStatus:isOpen:success:error:]", 2);
  if (discussionId.empty()) return;
  // The engine's flag is the reverse of the parameter: open is sent as 0 and closed as 1.
  zc_engine_set_discussion_invite_status(discussionId.c_str(), isOpen ? 0 : 1,
                                         new ZCOperationAckListener(std::move(success), widen(std::move(error))));
}

void ZCIMClient::syncGroups(const std::vector<ZCGroup>& groups, Callback success, ErrorFn error) {
  ZCLog("-[ZCIMClient syncGroups:success:error:]", 2);
  // An empty list succeeds immediately and does not reach the engine.
  if (groups.empty()) {
    if (success) success();
    return;
  }
  if (groups.size() > kMaxIds) {
    if (error) error(ZephCloud::kParameterInvalid);
    return;
  }
  std::vector<char> entries(groups.size() * ZephCloud::kIdEntrySize, '\0');
  for (size_t i = 0; i < groups.size(); ++i) {
    // One group that does not fit refuses the whole list before the engine is called, so there is
    // no partial sync. A missing group id becomes an empty one and is refused here as well.
    if (!putGroup(entries.data() + i * ZephCloud::kIdEntrySize, groups[i].groupId.value_or(""),
                  groups[i].groupName.value_or(""))) {
      if (error) error(ZephCloud::kParameterInvalid);
      return;
    }
  }
  zc_engine_sync_groups(entries.data(), static_cast<int32_t>(groups.size()),
                        new ZCOperationAckListener(std::move(success), widen(std::move(error))));
}

void ZCIMClient::joinGroup(const std::string& groupId, const std::optional<std::string>& groupName, Callback success,
                           ErrorFn error) {
  if (groupId.empty()) return;
  // One entry in the layout syncGroups uses; it starts zeroed because putGroup writes no
  // terminators.
  std::vector<char> entry(ZephCloud::kIdEntrySize, '\0');
  if (!putGroup(entry.data(), groupId, groupName.value_or(""))) {
    if (error) error(ZephCloud::kParameterInvalid);
    return;
  }
  zc_engine_join_group(entry.data(), new ZCOperationAckListener(std::move(success), widen(std::move(error))));
}

void ZCIMClient::quitGroup(const std::string& groupId, Callback success, ErrorFn error) {
  if (groupId.empty()) return;
  zc_engine_quit_group(groupId.c_str(), new ZCOperationAckListener(std::move(success), widen(std::move(error))));
}

void ZCIMClient::joinChatRoom(const std::string& roomId, int32_t messageCount, Callback success, ErrorFn error) {
  if (roomId.empty()) return;
  // Runs when the engine acknowledges the join, so a refused room is neither listed nor given a
  // heartbeat. The list is changed in a main-queue block, and success does not wait for it:
  // chatRoomList may still lack the room when the callback runs.
  auto recorded = [this, roomId, success] {
    tavi::dispatchMain([this, roomId] {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (chatRoomList_) chatRoomList_->insert(roomId);
      }
      // Called after the inner scope has released mutex_.
      startChatRoomHeartbeatTimer();
    });
    if (success) success();
  };
  // The message count is limited to -1 through 50: -5 becomes -1 and 200 becomes 50.
  zc_engine_join_chatroom(roomId.c_str(), 4, std::clamp(messageCount, -1, 50),
                          new ZCOperationAckListener(recorded, widen(std::move(error))), false);
}

void ZCIMClient::joinExistChatRoom(const std::string& roomId, int32_t messageCount, Callback success, ErrorFn error) {
  if (roomId.empty()) return;
  auto recorded = [this, roomId, success] {
    tavi::dispatchMain([this, roomId] {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (chatRoomList_) chatRoomList_->insert(roomId);
      }
      startChatRoomHeartbeatTimer();
    });
    if (success) success();
  };
  // Differs from joinChatRoom in the engine call; the limits, the bookkeeping and the heartbeat
  // are the same, so a change to one usually belongs in both.
  zc_engine_join_existing_chatroom(roomId.c_str(), 4, std::clamp(messageCount, -1, 50),
                                   new ZCOperationAckListener(recorded, widen(std::move(error))));
}

void ZCIMClient::quitChatRoom(const std::string& roomId, Callback success, ErrorFn error) {
  if (roomId.empty()) return;
  auto* listener = new ZCOperationAckListener(std::move(success), widen(std::move(error)));
  // A failure to clear the stored messages is only logged; leaving the room goes ahead regardless.
  if (!clearMessages(ConversationType_CHATROOM, roomId)) ZCLog("quitChatRoom: stored messages not cleared", 5);
  // The room leaves the list without waiting for the engine's acknowledgement, so a quit that
  // fails later does not put it back.
  tavi::dispatchMain([this, roomId] {
    bool empty = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (chatRoomList_) {
        chatRoomList_->erase(roomId);
        empty = chatRoomList_->empty();
      }
    }
    // The timer is shared by the joined rooms and stops only with the last one: leaving "a" while
    // "b" is listed keeps it running. If there is no list, empty stays false and the timer is left
    // alone.
    if (empty) stopChatRoomHeartbeatTimer();
  });
  zc_engine_quit_chatroom(roomId.c_str(), 4, listener);
}

void ZCIMClient::getChatRoomInfo(const std::string& roomId, int32_t count, int32_t order,
                                 std::function<void(const ZCChatRoomInfo&)> success, ErrorFn error) {
  if (roomId.empty()) return;
  // A count of 0 or less asks for the totals alone: count, order and the recorded order all become
  // 0, and the listener then skips the members. With count 20 and order 1 the engine is given 20
  // and 1, and the listener records 1.
  int32_t recorded = count <= 0 ? 0 : (order == 1 ? 1 : 2);
  int32_t askedCount = count <= 0 ? 0 : count;
  int32_t askedOrder = count <= 0 ? 0 : order;
  zc_engine_get_chatroom_info(roomId.c_str(), askedCount, askedOrder,
                              new ZCChatRoomInfoListener(roomId, recorded, std::move(success), std::move(error)));
}

std::set<std::string> ZCIMClient::chatRoomList() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy taken under the lock, or an empty set when no list exists.
  return chatRoomList_.value_or(std::set<std::string>());
}

// Has no callbacks of its own: a successful fetch is published as a notification with the
// discussion attached, and a failure is only logged.
void ZCIMClient::getDiscussionFromServer(const std::string& discussionId) {
  fetchDiscussion(
      discussionId,
      [discussionId](const std::shared_ptr<ZCDiscussion>& discussion) {
        ZCLog("update discusion " + discussionId + " info success", 2);
        tavi::NotificationCenter::defaultCenter().post("kZCNeedReloadDiscussionListNotification", nullptr,
                                                       discussion);
      },
      [discussionId](int32_t code) {
        ZCLog(tavi::format("update discusion  %@ info fail code = %d", discussionId, code), 5);
      });
}
