// The plain models of friends, groups, members and address-book contacts that the per-user store
// hands out and takes in (ZUCoreDataIMManager), and the copy operations of the store's entities.
// Models are copies: changing one changes nothing stored until it is handed to an insert.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "chat/messages/zc_user_models.h"

namespace tavi {
class ManagedObject;
}

class ZUUserModel : public ZCUserInfo {
 public:
  ZUUserModel() = default;
  // The three values; the note follows the name.
  ZUUserModel(std::optional<std::string> userId, std::optional<std::string> name, std::optional<std::string> portrait);
  // A model of a stored "ZUUser": the note falls back to the nick name.
  static std::shared_ptr<ZUUserModel> initWithUser(const tavi::ManagedObject& user);
  // A model of a server user record: "user_id" (a number as its decimal text), "user_avatar",
  // "nick_name" (none makes the name "icon_avatar_default", the picture name the lists show for a
  // user without one), "mobile_no", "device_token", "friend_remark" (the note; the name when empty),
  // "zephcloud_token", "user_profile", "user_subscribe_status". Relation 0, do-not-disturb off. A
  // record that is not an object gives a model without values.
  static std::shared_ptr<ZUUserModel> initWithUserInfo(const nlohmann::ordered_json& record);
  // The chat library's user: its id, portrait and stored name only.
  static std::shared_ptr<ZUUserModel> initWithZCUser(const ZCUserInfo& user);
  // {"nick_name", "stock_name": "", "income_ratio": "", "user_avatar", "user_id"}: the user as a
  // matched-user record without trade figures.
  nlohmann::ordered_json userInfoWithEmptyTradeInfo() const;
  // From the user query of a dynamics page: "nick_name", "user_avatar" and "profile" (that answer
  // names the signature so). A remark of its own survives; an empty one follows the new name. A key
  // the answer lacks changes nothing.
  void updateUserWithUserinfo(const nlohmann::ordered_json& record);

  // Also sets the note to the same text while the note is empty, so a friend without a remark is
  // found and shown by the name the user sees.
  void setName(std::optional<std::string> name);

  // relationStatus of a user stored for a conversation only, whom the operator does not list among
  // the friends (a stranger who wrote): the friends lists leave them out. Every operator record gives
  // 0, a friend.
  static constexpr int32_t kRelationConversationOnly = 1;
  bool isFriend() const { return relationStatus != kRelationConversationOnly; }

  int32_t relationStatus = 0;
  bool tag_msg_DND = false;
  std::optional<std::string> mobile_no;
  std::optional<std::string> device_token;
  std::optional<std::string> note;
  std::optional<std::string> zephcloud_token;
  std::optional<std::string> user_profile;
  std::optional<std::string> user_subscribe_status;
};

class ZUGroupModel : public ZCGroup {
 public:
  ZUGroupModel() = default;
  static std::shared_ptr<ZUGroupModel> initWithGroup(const tavi::ManagedObject& group);
  // A server group record: "name", "id", "avatar", "admin_id" (the owner); no note of mine, and the
  // three switches off.
  static std::shared_ptr<ZUGroupModel> initWithGroupInfo(const nlohmann::ordered_json& record);

  std::optional<std::string> ownerId;
  std::optional<std::string> note;
  bool isTop = false;
  bool doNotDisturb = false;
  bool tradeSubcription = false;
};

class ZUGroupMemberModel : public tavi::Object {
 public:
  static std::shared_ptr<ZUGroupMemberModel> initWithGroupMember(const tavi::ManagedObject& member);
  // A server member record of `groupId`: the name is "group_remark" unless that is absent or empty,
  // then "nick_name"; "user_avatar"; "user_id" as decimal text; "create_time" as a number of seconds
  // (a text by its numeric prefix; anything else is 0).
  static std::shared_ptr<ZUGroupMemberModel> initWithMemberInfo(const nlohmann::ordered_json& record,
                                                                const std::string& groupId);

  std::optional<std::string> groupId;
  std::optional<std::string> uName;
  std::optional<std::string> uId;
  std::optional<std::string> uPortraitUrl;
  double createTime = 0;
};

class ZUContactModel : public tavi::Object {
 public:
  static std::shared_ptr<ZUContactModel> initWithContact(const tavi::ManagedObject& contact);

  std::optional<std::string> name;
  std::optional<std::string> mobileNumber;
  std::optional<std::string> status;
  std::optional<std::string> recordId;
};

// The entities' copy operations. A model of another class changes nothing and logs "参数类型错误".
struct ZUUser {
  static constexpr const char* kEntity = "ZUUser";
  static void copyDataFrom(tavi::ManagedObject& user, const tavi::Object& model);
  // Into a user already stored: the texts the model holds (an empty one too) replace the stored
  // ones, a text it lacks leaves the stored one; the relation and do-not-disturb are copied. A model
  // made from a few fields (a greeting's id, name and picture) keeps the number, signature and tokens
  // stored with the user.
  static void updateDataFrom(tavi::ManagedObject& user, const tavi::Object& model);
};
struct ZUGroup {
  static constexpr const char* kEntity = "ZUGroup";
  static void copyDataFrom(tavi::ManagedObject& group, const tavi::Object& model);
};
struct ZUGroupMember {
  static constexpr const char* kEntity = "ZUGroupMember";
  static void copyDataFrom(tavi::ManagedObject& member, const tavi::Object& model);
};
struct ZUContact {
  static constexpr const char* kEntity = "ZUContact";
  static void copyDataFrom(tavi::ManagedObject& contact, const tavi::Object& model);
  // Keeps the stored status.
  static void copyDataFromWithoutStatus(tavi::ManagedObject& contact, const tavi::Object& model);
};
