// The provider of the chat views' profiles: the store first, the operator only then, and every store
// step on the main queue whatever thread the views ask from.
#include "chat/app/zu_zeph_data_source.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "chat/app/chat_app_test_support.h"
#include "platform/foundation/run_loop.h"

namespace {

using chat_screens_testing::ChatScreensTest;
using Json = nlohmann::ordered_json;

// Runs the provider against the store and the scripted operator API of the base fixture. A test
// asks through ask() and then counts the recorded requests, which shows whether the store or the
// operator gave the answer.
class ProviderTest : public ChatScreensTest {
 protected:
  // Asks from a thread of its own, as the views do, and waits for the answer on the main loop.
  template <class Profile, class Ask>
  std::shared_ptr<Profile> ask(Ask ask, bool expectAnswer = true) {
    // Plain variables are enough here: the asking thread is joined before they are read, and an
    // answer on the main queue runs inside the loop that this thread drives.
    std::shared_ptr<Profile> answer;
    bool answered = false, onMain = false;
    std::thread asker([&] {
      ask([&](std::shared_ptr<Profile> profile) {
        answer = profile;
        onMain = tavi::RunLoop::isMainThread();
        answered = true;
      });
    });
    asker.join();
    if (expectAnswer) {
      EXPECT_TRUE(zc_e2e::waitFor([&] { return answered; }));
      EXPECT_TRUE(onMain) << "answered on the main queue";
    } else {
      // Silence has no event to wait for, so the main loop runs for a fixed 0.2 seconds, giving
      // queued steps and the peer's reply time to arrive before the flag is checked.
      tavi::RunLoop::main().runFor(0.2);
      EXPECT_FALSE(answered);
    }
    return answer;
  }
  size_t requests(const char* function) const { return api_.requestsFor("user", function).size(); }
  ZUZephDataSource& provider() { return *ZUZephDataSource::shareInstance(); }
};

TEST_F(ProviderTest, AStoredFriendAnswersAtOnceAndAnyoneElseIsAskedOfTheOperatorButNotStored) {
  // Nickname and remark differ on purpose, so the name check below tells which of the two the
  // provider shows.
  storeFriend("10087", "股友", "老股友");
  auto friendModel = ask<ZCUserInfo>([&](auto done) { provider().getUserInfoWithUserId("10087", done); });
  ASSERT_TRUE(friendModel);
  EXPECT_EQ(friendModel->name(), "股友");
  EXPECT_EQ(requests("func_user_query"), 0u);

  auto fetched = ask<ZCUserInfo>([&](auto done) { provider().getUserInfoWithUserId("10089", done); });
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->name(), "路人");
  EXPECT_EQ(api_.lastBody("user", "func_user_query")["user_id"], "10089");
  EXPECT_FALSE(ZUCoreDataIMManager::manager().findUserByID("10089")) << "a fetched user is not stored";

  // User 10088 is not stored in this test, so the lookup has to reach the scripted failure, which
  // must leave the completion uncalled.
  api_.script("user", "func_user_query", tavi::ApiScript::failure(1, "失败"));
  ask<ZCUserInfo>([&](auto done) { provider().getUserInfoWithUserId("10088", done); }, /*expectAnswer=*/false);
  api_.clearScripts();
}

TEST_F(ProviderTest, AGroupIsFetchedOnceAnsweredThenStored) {
  auto group = ask<ZCGroup>([&](auto done) { provider().getGroupInfoWithGroupId("g1", done); });
  ASSERT_TRUE(group);
  EXPECT_EQ(group->groupName, "长线群");
  // The cast works because the provider passes on the group model it built; the owner id is then
  // readable and must equal the answer's "admin_id".
  auto model = std::dynamic_pointer_cast<ZUGroupModel>(group);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->ownerId, "10087");
  // The store can be checked at once although the insert follows the completion: both run in one
  // callback on the main loop, and waitFor looks at the flag only after that callback has
  // returned.
  auto stored = ZUCoreDataIMManager::manager().findGroupByID("g1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->groupName, "长线群");
  EXPECT_EQ(requests("func_query_group_info"), 1u);
  ask<ZCGroup>([&](auto done) { provider().getGroupInfoWithGroupId("g1", done); });
  EXPECT_EQ(requests("func_query_group_info"), 1u) << "the second answer comes from the store";
}

// The first lookup finds no member, falls back to the friend and writes the member record that is
// read back below.
TEST_F(ProviderTest, AFriendAskedAsAMemberIsStoredAsOneUnderHisRemarkAndStrangersGetNoAnswer) {
  storeFriend("10088", "老王", "王哥");
  auto member = ask<ZCUserInfo>([&](auto done) { provider().getUserInfoWithUserId("10088", "g1", done); });
  ASSERT_TRUE(member);
  EXPECT_EQ(member->name(), "王哥");
  auto stored = ZUCoreDataIMManager::manager().findMember("10088", "g1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->uName, "王哥");
  EXPECT_EQ(stored->createTime, 0);
  // The operator does know 10089, as the first test shows, but the member lookup ends at the store
  // and stays silent.
  ask<ZCUserInfo>([&](auto done) { provider().getUserInfoWithUserId("10089", "g1", done); }, /*expectAnswer=*/false);
  EXPECT_EQ(requests("func_query_group_users"), 0u) << "no server step in the provider";
}

TEST(ZUZephDataSourceTest, ARecordIsFoundByItsIdAsANumberAndTheLastMatchWins) {
  // The list mixes a numeric id, text ids, an entry that is an array and a record without an id,
  // so the search has to get past entries of the wrong shape.
  const Json list = Json::array({Json{{"user_id", 7}, {"n", "a"}}, Json{{"user_id", "8"}, {"n", "b"}},
                                 Json{{"user_id", "007"}, {"n", "c"}}, Json::array(), Json{{"n", "no id"}}});
  struct Case {
    const char* id;
    std::optional<std::string> found;
  };
  // Both "7" and "007" match the first and third records and must give "c", the later one; "9"
  // matches none.
  const Case cases[] = {{"7", "c"}, {"007", "c"}, {"8", "b"}, {"9", std::nullopt}};
  for (const auto& c : cases) {
    auto record = ZUZephDataSource::findRightInfoFromList(list, c.id);
    EXPECT_EQ(record ? std::optional<std::string>((*record)["n"].get<std::string>()) : std::nullopt, c.found) << c.id;
  }
  // An object in place of a list gives nothing, even before its content is looked at.
  EXPECT_FALSE(ZUZephDataSource::findRightInfoFromList(Json::object(), "7"));
}

}  // namespace
