/*
 * Carries friends, groups, members and contacts between three forms: server JSON records, plain
 * models and the store's managed objects. The initWith… factories build a new model from a record
 * or a stored object, and the copy operations write a model back under the same keys the factories
 * read. Texts are optionals throughout, and an absent text is not the same as an empty one; the
 * difference decides what a later store overwrites. A user's note stands in for a remark and falls
 * back to the name, so the order in which name and note are set matters.
 */
#include "app/zu_im_models.h"

#include <nlohmann/json.hpp>

#include "app/zu_core_data_manager.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/services/object_store.h"

namespace {

// The model as the class the entity takes, or null after logging the mismatch.
template <class Model>
const Model* modelOf(const tavi::Object& model) {
  // Casting a pointer gives null for a wrong class instead of throwing, so callers only need to
  // test the result and return before writing anything.
  const auto* typed = dynamic_cast<const Model*>(&model);
  if (!typed) tavi::logMessage(tavi::LogLevel::Warning, "CoreData", kZUCoreDataWrongModelText);
  return typed;
}

bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

// A server record's value as text: a text as it is, a number as its decimal text; anything else
// (null, booleans, arrays, objects, a missing key) is none.
std::optional<std::string> recordText(const nlohmann::ordered_json& record, const char* key) {
  const auto* value = tavi::jsonFind(record, key);
  // The JSON library does not count booleans as numbers, so true gives none rather than "1", while
  // 10086 becomes "10086".
  if (value == nullptr || !(value->is_string() || value->is_number())) return std::nullopt;
  return tavi::stringValue(*value);
}

}  // namespace

void ZUUserModel::setName(std::optional<std::string> name) {
  // Runs before the next line moves the name away. It fills the note only once: after
  // setName("first") on an empty model both are "first", and setName("second") then changes the
  // name alone.
  if (isEmpty(note)) note = name;
  ZCUserInfo::setName(std::move(name));
}

ZUUserModel::ZUUserModel(std::optional<std::string> userId, std::optional<std::string> name,
                         std::optional<std::string> portrait) {
  // The parameter has the member's name and hides it, hence this->.
  this->userId = std::move(userId);
  portraitUri = std::move(portrait);
  // Goes through this class's own setter, and the note is still unset here, so it takes the name
  // too.
  setName(std::move(name));
}

std::shared_ptr<ZUUserModel> ZUUserModel::initWithUserInfo(const nlohmann::ordered_json& record) {
  auto model = std::make_shared<ZUUserModel>();
  // A bad record gives an empty model, never null, so callers can read the result without a check.
  if (!record.is_object()) return model;
  model->userId = recordText(record, "user_id");
  model->portraitUri = recordText(record, "user_avatar");
  // The base setter is called directly to leave the note alone until the remark has been read. The
  // default applies only when the name is absent or not usable as text; an empty text stays empty.
  model->ZCUserInfo::setName(recordText(record, "nick_name").value_or("icon_avatar_default"));
  model->mobile_no = recordText(record, "mobile_no");
  model->device_token = recordText(record, "device_token");
  auto remark = recordText(record, "friend_remark");
  // Must follow the name, which it reads back. A record with only "user_id": 7 ends with userId
  // "7" and with both name and note "icon_avatar_default".
  model->note = isEmpty(remark) ? model->storedName() : remark;
  model->zephcloud_token = recordText(record, "zephcloud_token");
  model->user_profile = recordText(record, "user_profile");
  model->user_subscribe_status = recordText(record, "user_subscribe_status");
  return model;
}

nlohmann::ordered_json ZUUserModel::userInfoWithEmptyTradeInfo() const {
  // Absent values become empty texts, so a reader of the record finds all five keys with a text in
  // each.
  return nlohmann::ordered_json{{"nick_name", storedName().value_or("")},
                                {"stock_name", ""},
                                {"income_ratio", ""},
                                {"user_avatar", portraitUri.value_or("")},
                                {"user_id", userId.value_or("")}};
}

std::shared_ptr<ZUUserModel> ZUUserModel::initWithZCUser(const ZCUserInfo& user) {
  auto model = std::make_shared<ZUUserModel>();
  model->userId = user.userId;
  model->portraitUri = user.portraitUri;
  // The base setter again: the note stays absent, so storing this model with updateDataFrom leaves
  // a stored remark alone.
  model->ZCUserInfo::setName(user.storedName());
  return model;
}

void ZUUserModel::updateUserWithUserinfo(const nlohmann::ordered_json& record) {
  if (!record.is_object()) return;
  // The key's presence decides, not its value. A "nick_name" of null is present, so it clears the
  // name, whereas a record without the key keeps it. The class's own setter is used here so that
  // an empty note follows the name.
  if (record.contains("nick_name")) setName(recordText(record, "nick_name"));
  if (record.contains("user_avatar")) portraitUri = recordText(record, "user_avatar");
  // This record calls the text "profile"; the model and the store call it "user_profile".
  if (record.contains("profile")) user_profile = recordText(record, "profile");
}

std::shared_ptr<ZUUserModel> ZUUserModel::initWithUser(const tavi::ManagedObject& user) {
  auto model = std::make_shared<ZUUserModel>();
  model->userId = user.stringValue("user_id");
  model->portraitUri = user.stringValue("user_avatar");
  // Set without touching the note, since the stored note is read next and decides for itself.
  model->ZCUserInfo::setName(user.stringValue("nick_name"));
  auto note = user.stringValue("note");
  // The fallback lives in the model only, until the model is stored: both store operations for a
  // user write the note, and with it the nick name taken here.
  model->note = isEmpty(note) ? model->storedName() : note;
  model->mobile_no = user.stringValue("mobile_no");
  model->device_token = user.stringValue("device_token");
  model->zephcloud_token = user.stringValue("zephcloud_token");
  model->user_profile = user.stringValue("user_profile");
  model->user_subscribe_status = user.stringValue("user_subscribe_status");
  model->relationStatus = user.int32Value("relationStatus");
  model->tag_msg_DND = user.boolValue("tag_msg_DND");
  return model;
}

// Unlike a user's, a group's note has no fallback and stays absent when none is stored. The keys,
// "tradeSubcription" in this spelling included, must match those in ZUGroup::copyDataFrom, or a
// value would not come back.
std::shared_ptr<ZUGroupModel> ZUGroupModel::initWithGroup(const tavi::ManagedObject& group) {
  auto model = std::make_shared<ZUGroupModel>();
  model->groupName = group.stringValue("name");
  model->groupId = group.stringValue("groupId");
  model->portraitUri = group.stringValue("portraitURL");
  model->ownerId = group.stringValue("ownerId");
  model->note = group.stringValue("note");
  model->isTop = group.boolValue("isTop");
  model->doNotDisturb = group.boolValue("doNotDisturb");
  model->tradeSubcription = group.boolValue("tradeSubcription");
  return model;
}

std::shared_ptr<ZUGroupModel> ZUGroupModel::initWithGroupInfo(const nlohmann::ordered_json& record) {
  auto model = std::make_shared<ZUGroupModel>();
  // Set before the record is checked, so a record that is not an object also gives an empty note
  // rather than an absent one.
  model->note = "";
  if (!record.is_object()) return model;
  model->groupName = recordText(record, "name");
  model->groupId = recordText(record, "id");
  model->portraitUri = recordText(record, "avatar");
  model->ownerId = recordText(record, "admin_id");
  return model;
}

std::shared_ptr<ZUGroupMemberModel> ZUGroupMemberModel::initWithMemberInfo(const nlohmann::ordered_json& record,
                                                                           const std::string& groupId) {
  auto model = std::make_shared<ZUGroupMemberModel>();
  // The group id comes from the caller, not the record, so it is set even when the record is
  // unusable.
  model->groupId = groupId;
  if (!record.is_object()) return model;
  auto remark = recordText(record, "group_remark");
  // An empty remark counts as none: "group_remark" of "" with "nick_name" of "abc" gives "abc".
  model->uName = isEmpty(remark) ? recordText(record, "nick_name") : remark;
  model->uPortraitUrl = recordText(record, "user_avatar");
  model->uId = recordText(record, "user_id");
  const auto* time = tavi::jsonFind(record, "create_time");
  // The type is tested first, so null, a boolean or a missing key gives 0 without being converted.
  model->createTime = time && (time->is_number() || time->is_string()) ? tavi::doubleValue(*time) : 0;
  return model;
}

std::shared_ptr<ZUGroupMemberModel> ZUGroupMemberModel::initWithGroupMember(const tavi::ManagedObject& member) {
  auto model = std::make_shared<ZUGroupMemberModel>();
  model->uName = member.stringValue("uName");
  // The store keeps the group's id under "targetId"; the other keys have the model's own names.
  model->groupId = member.stringValue("targetId");
  model->uPortraitUrl = member.stringValue("uPortraitUrl");
  model->uId = member.stringValue("uId");
  model->createTime = member.doubleValue("createTime");
  return model;
}

std::shared_ptr<ZUContactModel> ZUContactModel::initWithContact(const tavi::ManagedObject& contact) {
  auto model = std::make_shared<ZUContactModel>();
  model->name = contact.stringValue("name");
  model->mobileNumber = contact.stringValue("mobileNumber");
  model->status = contact.stringValue("status");
  model->recordId = contact.stringValue("recordId");
  return model;
}

namespace {

// The texts of a stored user, each with the model's value it holds.
struct UserText {
  const char* key;
  std::optional<std::string> (*of)(const ZUUserModel& model);
};
// One row for each stored text, read through functions without captures so that they fit a plain
// pointer. A text added to the model needs a row here and a line in initWithUser, or it is lost
// between saving and loading.
const UserText kUserTexts[] = {
    {"user_id", [](const ZUUserModel& m) { return m.userId; }},
    {"user_avatar", [](const ZUUserModel& m) { return m.portraitUri; }},
    {"nick_name", [](const ZUUserModel& m) { return m.storedName(); }},
    {"mobile_no", [](const ZUUserModel& m) { return m.mobile_no; }},
    {"device_token", [](const ZUUserModel& m) { return m.device_token; }},
    {"note", [](const ZUUserModel& m) { return m.note; }},
    {"zephcloud_token", [](const ZUUserModel& m) { return m.zephcloud_token; }},
    {"user_profile", [](const ZUUserModel& m) { return m.user_profile; }},
    {"user_subscribe_status", [](const ZUUserModel& m) { return m.user_subscribe_status; }},
};

// Stores the model's texts in the user (those it lacks too, as none, unless `keepWhatItLacks`), and
// its relation and do-not-disturb.
void storeUser(tavi::ManagedObject& user, const tavi::Object& object, bool keepWhatItLacks) {
  const auto* model = modelOf<ZUUserModel>(object);
  if (!model) return;
  for (const UserText& text : kUserTexts) {
    auto value = text.of(*model);
    // The test is on the optional, not on the text: an empty text is a value and replaces the
    // stored one in both modes. Only an absent text is skipped, and only when keeping.
    if (value || !keepWhatItLacks) user.setString(text.key, std::move(value));
  }
  // These two have no absent state, so both modes write them. A model fresh from initWithZCUser
  // has relation 0, and updating a user stored with 1 from it makes that user a friend.
  user.setInt32("relationStatus", model->relationStatus);
  user.setBool("tag_msg_DND", model->tag_msg_DND);
}

}  // namespace

void ZUUser::copyDataFrom(tavi::ManagedObject& user, const tavi::Object& object) {
  // Suits a new entry or a full replacement: a text the model lacks is cleared in the store.
  storeUser(user, object, /*keepWhatItLacks=*/false);
}

void ZUUser::updateDataFrom(tavi::ManagedObject& user, const tavi::Object& object) {
  storeUser(user, object, /*keepWhatItLacks=*/true);
}

// Writes every field without asking what is stored. A model from initWithGroupInfo has an empty
// note and its switches off, so a caller who wants to keep the stored ones has to put them into
// the model first.
void ZUGroup::copyDataFrom(tavi::ManagedObject& group, const tavi::Object& object) {
  const auto* model = modelOf<ZUGroupModel>(object);
  if (!model) return;
  group.setString("groupId", model->groupId);
  group.setString("name", model->groupName);
  group.setString("portraitURL", model->portraitUri);
  group.setString("ownerId", model->ownerId);
  group.setString("note", model->note);
  group.setBool("isTop", model->isTop);
  group.setBool("doNotDisturb", model->doNotDisturb);
  group.setBool("tradeSubcription", model->tradeSubcription);
}

void ZUGroupMember::copyDataFrom(tavi::ManagedObject& member, const tavi::Object& object) {
  const auto* model = modelOf<ZUGroupMemberModel>(object);
  if (!model) return;
  member.setString("targetId", model->groupId);
  member.setString("uId", model->uId);
  member.setString("uName", model->uName);
  member.setString("uPortraitUrl", model->uPortraitUrl);
  // A member whose record had no usable time is stored with 0, the same as a real 0.
  member.setDouble("createTime", model->createTime);
}

void ZUContact::copyDataFromWithoutStatus(tavi::ManagedObject& contact, const tavi::Object& object) {
  // "status" is left out on purpose of the name: the stored one stays as it was, even when the
  // model holds another.
  const auto* model = modelOf<ZUContactModel>(object);
  if (!model) return;
  contact.setString("name", model->name);
  contact.setString("mobileNumber", model->mobileNumber);
  contact.setString("recordId", model->recordId);
}

void ZUContact::copyDataFrom(tavi::ManagedObject& contact, const tavi::Object& object) {
  copyDataFromWithoutStatus(contact, object);
  // The call above has already logged a wrong class, so this is a plain cast instead of modelOf,
  // which would log the same mismatch twice.
  if (const auto* model = dynamic_cast<const ZUContactModel*>(&object)) contact.setString("status", model->status);
}
