// The models made from the operator's user, group and member records, as the chat provider and the
// chat manager receive them.
#include "app/zu_im_models.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// The record holds a remark and a nickname that differ, so the checks show that the remark lands
// in note while name() keeps the nickname.
TEST(ZUIMModelsTest, AUserRecordGivesItsFriendWithTheRemarkAsNote) {
  auto user = ZUUserModel::initWithUserInfo(Json{{"user_id", 42},
                                                 {"user_avatar", "http://p/42.png"},
                                                 {"nick_name", "老王"},
                                                 {"friend_remark", "王哥"},
                                                 {"mobile_no", "13800000042"},
                                                 {"zephcloud_token", "zc-42"},
                                                 {"user_profile", "长线"},
                                                 {"user_subscribe_status", "1"}});
  EXPECT_EQ(user->userId, "42") << "a numeric id becomes its decimal text";
  EXPECT_EQ(user->name(), "老王");
  EXPECT_EQ(user->note, "王哥");
  EXPECT_EQ(user->portraitUri, "http://p/42.png");
  EXPECT_EQ(user->mobile_no, "13800000042");
  EXPECT_EQ(user->user_subscribe_status, "1");
  // The record has no key for the relation or for muting, so these two lines check the values a
  // fresh model starts with.
  EXPECT_EQ(user->relationStatus, 0);
  EXPECT_FALSE(user->tag_msg_DND);

  struct Case {
    const char* name;
    Json record;
    std::optional<std::string> nick, note;
  };
  // The last two columns are the expected name and note. An empty remark counts as none, so the
  // note falls back to the nickname 甲. A nickname that is missing or null gives
  // "icon_avatar_default" for both.
  const Case cases[] = {
      {"empty remark: the name", Json{{"user_id", "7"}, {"nick_name", "甲"}, {"friend_remark", ""}}, "甲", "甲"},
      {"no remark: the name", Json{{"user_id", "7"}, {"nick_name", "甲"}}, "甲", "甲"},
      {"no nickname", Json{{"user_id", "7"}}, "icon_avatar_default", "icon_avatar_default"},
      {"null nickname", Json{{"user_id", "7"}, {"nick_name", nullptr}}, "icon_avatar_default", "icon_avatar_default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = ZUUserModel::initWithUserInfo(c.record);
    // Both sides are optionals, so a model without a name would not pass for one whose name is the
    // empty text.
    EXPECT_EQ(model->storedName(), c.nick);
    EXPECT_EQ(model->note, c.note);
  }
  auto none = ZUUserModel::initWithUserInfo(Json::array({1, 2}));
  EXPECT_FALSE(none->userId);
  EXPECT_FALSE(none->storedName());
}

TEST(ZUIMModelsTest, AUserOfThreeValuesAndItsRecordWithoutTradeFigures) {
  ZUUserModel user("7", "甲", "http://p/7.png");
  EXPECT_EQ(user.note, "甲");
  // The two trade figures must be present as empty texts, not left out. Objects of ordered_json
  // compare as sequences, so the order of the keys counts too.
  EXPECT_EQ(user.userInfoWithEmptyTradeInfo(), (Json{{"nick_name", "甲"},
                                                     {"stock_name", ""},
                                                     {"income_ratio", ""},
                                                     {"user_avatar", "http://p/7.png"},
                                                     {"user_id", "7"}}));
}

TEST(ZUIMModelsTest, AGroupRecordGivesTheGroupWithoutMyNoteOrSwitches) {
  // Both ids are numbers in the record and must come out as text, as a user's id does.
  auto group = ZUGroupModel::initWithGroupInfo(
      Json{{"id", 12}, {"name", "长线群"}, {"avatar", "http://p/g.png"}, {"admin_id", 7}, {"note", "ignored"}});
  EXPECT_EQ(group->groupId, "12");
  EXPECT_EQ(group->groupName, "长线群");
  EXPECT_EQ(group->portraitUri, "http://p/g.png");
  EXPECT_EQ(group->ownerId, "7");
  // The record does carry a note, and it must not reach the model.
  EXPECT_EQ(group->note, "");
  EXPECT_FALSE(group->isTop || group->doNotDisturb || group->tradeSubcription);
}

TEST(ZUIMModelsTest, AMemberRecordIsNamedByItsGroupRemarkUnlessThatIsEmpty) {
  struct Case {
    const char* name;
    Json record;
    std::optional<std::string> uName, uId;
    double createTime;
  };
  const Case cases[] = {
      {"remark", Json{{"user_id", 42}, {"nick_name", "老王"}, {"group_remark", "王总"}, {"create_time", 1700000000}},
       "王总", "42", 1700000000},
      {"empty remark", Json{{"user_id", 42}, {"nick_name", "老王"}, {"group_remark", ""}, {"create_time", 1.5}},
       "老王", "42", 1.5},
      {"no remark, time as text", Json{{"user_id", "43"}, {"nick_name", "老李"}, {"create_time", "1700000001.25"}},
       "老李", "43", 1700000001.25},
      {"no time", Json{{"user_id", "44"}, {"create_time", Json::array()}}, std::nullopt, "44", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The group's id comes from the second argument; the records do not hold it.
    auto member = ZUGroupMemberModel::initWithMemberInfo(c.record, "g7");
    EXPECT_EQ(member->groupId, "g7");
    EXPECT_EQ(member->uName, c.uName);
    EXPECT_EQ(member->uId, c.uId);
    // Exact comparison works because 1.5 and 1700000001.25 have exact binary forms; a new case
    // with a time such as 0.1 should keep that in mind.
    EXPECT_EQ(member->createTime, c.createTime);
  }
}

}  // namespace
