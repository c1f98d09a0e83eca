// The people and places of chat: a user's profile, a group, a discussion, a chat room's members.
// Plain values; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/class_registry.h"

class ZCUserInfo : public tavi::Object {
 public:
  ZCUserInfo() = default;
  ZCUserInfo(std::optional<std::string> userId, std::optional<std::string> name,
             std::optional<std::string> portrait);

  std::optional<std::string> userId;
  std::optional<std::string> portraitUri;
  // The stored name, or "user<id>" when none is stored.
  std::string name() const;
  const std::optional<std::string>& storedName() const { return name_; }
  void setName(std::optional<std::string> name) { name_ = std::move(name); }

  // Same class or a subclass of this object's class, both ids present and equal, stored names and
  // portraits equal (both absent or equal). An object always equals itself.
  bool isEqual(const tavi::Object* other) const;
  // Equal profiles hash alike.
  size_t hash() const;
  // Keyed archive: "userId", "name" (as name() reads), "portraitUri".
  void encodeWithCoder(nlohmann::ordered_json& archive) const;
  static std::shared_ptr<ZCUserInfo> initWithCoder(const nlohmann::ordered_json* archive);

 protected:
  // True when `other` is of this object's class or a subclass of it; subclasses override.
  virtual bool isKindOfReceiverClass(const ZCUserInfo& other) const;

 private:
  std::optional<std::string> name_;
};

class ZCGroup : public tavi::Object {
 public:
  ZCGroup() = default;
  ZCGroup(std::optional<std::string> groupId, std::optional<std::string> groupName,
          std::optional<std::string> portraitUri);

  std::optional<std::string> groupId;
  std::optional<std::string> groupName;
  std::optional<std::string> portraitUri;

  bool isEqual(const tavi::Object* other) const;
  size_t hash() const;
  void encodeWithCoder(nlohmann::ordered_json& archive) const;
  static std::shared_ptr<ZCGroup> initWithCoder(const nlohmann::ordered_json* archive);

 protected:
  virtual bool isKindOfReceiverClass(const ZCGroup& other) const;
};

struct ZCDiscussion {
  ZCDiscussion() = default;
  ZCDiscussion(std::string discussionId, std::string discussionName, std::string creatorId, int32_t conversationType,
               std::vector<std::string> memberIdList, int32_t inviteStatus, int32_t msgNotificationStatus)
      : discussionId(std::move(discussionId)),
        discussionName(std::move(discussionName)),
        creatorId(std::move(creatorId)),
        memberIdList(std::move(memberIdList)),
        inviteStatus(inviteStatus),
        conversationType(conversationType),
        pushMessageNotificationStatus(msgNotificationStatus) {}

  std::string discussionId;
  std::string discussionName;
  std::string creatorId;
  std::vector<std::string> memberIdList;
  int32_t inviteStatus = 0;  // 0 open, 1 closed to invitations by members
  int32_t conversationType = 2;
  int32_t pushMessageNotificationStatus = 0;
};

struct ZCChatRoomMemberInfo {
  std::string userId;
  int64_t joinTime = 0;
};

struct ZCChatRoomInfo {
  std::string targetId;
  uint64_t memberOrder = 1;
  std::vector<ZCChatRoomMemberInfo> memberInfoArray;
  int32_t totalMemberCount = 0;
};
