// The one user model of the client: how server records, stored users and the chat library's users
// become models, and how a dynamics page's user answer updates one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_im_models.h"
#include "platform/foundation/files.h"

namespace {

using Json = nlohmann::ordered_json;

// Runs a table of records through initWithUserInfo and compares the three texts of each model. The
// relation and do-not-disturb values must be at their defaults whatever the record held.
TEST(ZUUserModelTest, ServerRecordsReadTheirKeysTheOneWay) {
  struct Case {
    const char* name;
    Json record;
    // nullopt expects the field to be absent, which is not the same as an empty text.
    std::optional<std::string> userId, storedName, note;
  };
  const Case cases[] = {
      {"a numeric id is its decimal text", Json{{"user_id", 1234}, {"nick_name", "甲"}}, "1234", "甲", "甲"},
      {"a remark wins over the name", Json{{"user_id", "7"}, {"nick_name", "甲"}, {"friend_remark", "老甲"}}, "7", "甲",
       "老甲"},
      {"an empty remark falls back to the name", Json{{"user_id", "7"}, {"nick_name", "甲"}, {"friend_remark", ""}}, "7",
       "甲", "甲"},
      {"no nickname: the default picture's name", Json{{"user_id", "7"}}, "7", "icon_avatar_default",
       "icon_avatar_default"},
      {"a wrong type reads as none", Json{{"user_id", Json::array()}, {"nick_name", true}}, std::nullopt,
       "icon_avatar_default", "icon_avatar_default"},
  };
  for (const auto& c : cases) {
    // Names the table row in a failure message, since all rows share the same assertions.
    SCOPED_TRACE(c.name);
    auto model = ZUUserModel::initWithUserInfo(c.record);
    EXPECT_EQ(model->userId, c.userId);
    EXPECT_EQ(model->storedName(), c.storedName);
    EXPECT_EQ(model->note, c.note);
    EXPECT_EQ(model->relationStatus, 0);
    EXPECT_FALSE(model->tag_msg_DND);
  }
  // A value that is no JSON object still gives a model, only one without an id.
  EXPECT_FALSE(ZUUserModel::initWithUserInfo(Json("not a record"))->userId);
}

// Saves a user with changed flags, reads it back, then builds a second model from the same record
// to show that the two sources stay apart.
TEST(ZUUserModelTest, TheStoreKeepsTheIdAsTextAndAModelFromARecordNeverTakesStoredFlags) {
  // Declared first, so the temporary home exists before the store is opened and outlasts every use
  // of it in this test.
  tavi::ScopedTemporaryHome home;
  auto& store = ZUCoreDataIMManager::manager();
  store.initializeWithStoreFileName("10086");
  auto stored = ZUUserModel::initWithUserInfo(Json{{"user_id", 1234}, {"nick_name", "甲"}});
  stored->relationStatus = 3;
  stored->tag_msg_DND = true;
  store.insertUesr(stored);
  // The record held the number 1234; the lookup uses the text "1234".
  auto back = store.findUserByID("1234");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->relationStatus, 3);
  auto fresh = ZUUserModel::initWithUserInfo(Json{{"user_id", 1234}, {"nick_name", "甲"}});
  EXPECT_EQ(fresh->relationStatus, 0) << "the constructors do not merge with the store";
  EXPECT_FALSE(fresh->tag_msg_DND);

  // A stored user without a remark or a nickname.
  auto bare = std::make_shared<ZUUserModel>();
  bare->userId = "99";
  store.insertUesr(bare);
  auto read = store.findUserByID("99");
  ASSERT_TRUE(read);
  // With only an id stored, name() builds a text from it, while the note gets no such substitute.
  EXPECT_EQ(read->name(), "user<99>");
  EXPECT_FALSE(read->note) << "no nickname stored: nothing to fall back to";
  ZUCoreDataManager::manager().initializeWithStoreFileName("");
}

// Covers both sides of one rule: the remark "老甲" survives a rename from "甲" to "乙", while an empty
// one is replaced by the new name "丙".
TEST(ZUUserModelTest, AnUpdateFromTheUserQueryKeepsARemarkAndFollowsTheNameWithoutOne) {
  auto remarked = ZUUserModel::initWithUserInfo(Json{{"user_id", "7"}, {"nick_name", "甲"}, {"friend_remark", "老甲"}});
  // The answer carries neither an id nor a remark, so the note checked below can only come from
  // the model itself.
  remarked->updateUserWithUserinfo(Json{{"nick_name", "乙"}, {"user_avatar", "http://h/7.png"}, {"profile", "长线"}});
  EXPECT_EQ(remarked->name(), "乙");
  EXPECT_EQ(remarked->note, "老甲");
  EXPECT_EQ(remarked->portraitUri, "http://h/7.png");
  EXPECT_EQ(remarked->user_profile, "长线") << "that answer names the signature \"profile\"";

  // The remark starts as an empty text, not as nullopt.
  ZUUserModel plain("8", "", std::nullopt);
  EXPECT_EQ(plain.note, "");
  plain.updateUserWithUserinfo(Json{{"nick_name", "丙"}});
  EXPECT_EQ(plain.note, "丙") << "an empty remark becomes the new name";
}

TEST(ZUUserModelTest, TheChatLibrarysUserAndTheCardWithoutTradeFigures) {
  ZCUserInfo chatUser("5", "丁", "http://h/5.png");
  auto model = ZUUserModel::initWithZCUser(chatUser);
  EXPECT_EQ(model->userId, "5");
  EXPECT_EQ(model->name(), "丁");
  // Unlike initWithUserInfo, this path does not fill the note from the name.
  EXPECT_FALSE(model->note) << "only the three fields are copied";

  ZUUserModel user("7", "甲", "http://h/7.png");
  // Json is the ordered variant, whose objects compare as sequences, so the order of the keys is
  // checked along with their values.
  EXPECT_EQ(user.userInfoWithEmptyTradeInfo(), (Json{{"nick_name", "甲"},
                                                     {"stock_name", ""},
                                                     {"income_ratio", ""},
                                                     {"user_avatar", "http://h/7.png"},
                                                     {"user_id", "7"}}));
}

}  // namespace
