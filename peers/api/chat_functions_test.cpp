// The chat world's group changes as they go over the wire: bodies and answers written by hand, sent
// through the API server, and what the group and the chat service are told afterwards.
#include "peers/api/chat_functions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "peers/api/api_peer.h"
#include "platform/net/loopback_testing.h"

namespace {

using Json = nlohmann::ordered_json;

// Starts every test with a fresh server whose world has four users and the group g1, owned by
// 10086 with 10087 as a member. Tokens stand for the three roles of owner, member and outsider;
// 10088 has none and only gets invited or removed. Requests go through call over a real socket,
// and told_ collects what the members listener hears.
class ChatWorldGroupsTest : public testing::Test {
 protected:
  void SetUp() override {
    auto& world = peer_.chatWorld();
    for (int64_t id : {10086, 10087, 10088, 10089}) world.addUser({id, "u" + std::to_string(id), ""});
    world.addToken("at-owner", 10086);
    world.addToken("at-member", 10087);
    world.addToken("at-outsider", 10089);
    world.addGroup({"g1", "长线群", "", 10086, {10086, 10087}});
    // The world runs the listener before it returns its answer, so told_ is already filled when
    // call has read the reply.
    world.setMembersListener([this](const std::string& id, const std::vector<int64_t>& members) {
      told_.emplace_back(id, members);
    });
  }

  // The answer's bytes to `body`'s bytes.
  std::string call(const std::string& function, const std::string& body) {
    tavi::LoopbackClient client(static_cast<uint16_t>(peer_.port()));
    EXPECT_TRUE(client.connected());
    // "Connection: close" makes the server end the connection after its answer, so the read need
    // not work out the body's length. The access token travels inside the JSON body, not in a
    // header.
    client.write("POST /user/" + function + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                 "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string raw = client.read(1 << 20);
    const size_t split = raw.find("\r\n\r\n");
    // Without a blank line after the head, the raw bytes are returned, so a failed comparison
    // shows what came.
    return split == std::string::npos ? raw : raw.substr(split + 4);
  }
  // Reads the optional without a check, which holds because SetUp adds g1 and no call here removes
  // a group, even when members leave.
  std::vector<int64_t> members() { return peer_.chatWorld().group("g1")->members; }

  tavi::ApiPeer peer_;
  std::vector<std::pair<std::string, std::vector<int64_t>>> told_;
};

// Answers are compared byte for byte, so the order of the keys counts as well as their values.
constexpr const char* kOk = R"({"error_no":0,"error_info":"成功"})";
constexpr const char* kGone = R"({"error_no":110,"error_info":"您已不在该群"})";

// Of the four ids sent, 10088 and 10089 join, 99999 is no user and 10087 is the caller, already a
// member. One call tells the listener once, with the full list rather than the newcomers.
TEST_F(ChatWorldGroupsTest, AMemberInvitesKnownUsersOnceAndTheChatServiceIsTold) {
  EXPECT_EQ(call("func_join_group", R"({"id":"g1","to_user_ids":"10088,99999,10087,10089","access_token":"at-member"})"),
            kOk);
  EXPECT_EQ(members(), (std::vector<int64_t>{10086, 10087, 10088, 10089})) << "unknown and present ids are left out";
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0].first, "g1");
  EXPECT_EQ(told_[0].second, members());
}

TEST_F(ChatWorldGroupsTest, QuittingRemovingAndRenamingByWhomTheyMayBeAsked) {
  struct Step {
    const char* function;
    const char* body;
    const char* answer;
    std::vector<int64_t> members;
  };
  // The steps build on each other: each starts from the members the one before it left, so their
  // order matters. The outsider 10089 is refused with 110 at first, is invited by the owner in the
  // fourth step, and may therefore set the avatar in the last.
  const Step steps[] = {
      // Only the owner removes others, and never himself by removal.
      {"func_quit_group", R"({"id":"g1","to_user_ids":"10086","access_token":"at-member"})",
       R"({"error_no":-1,"error_info":"只有群主可以移除成员"})", {10086, 10087}},
      {"func_refresh_group", R"({"id":"g1","name":"新名字","access_token":"at-outsider"})", kGone, {10086, 10087}},
      {"func_join_group", R"({"id":"g1","to_user_ids":"10089","access_token":"at-outsider"})", kGone, {10086, 10087}},
      {"func_join_group", R"({"id":"g1","to_user_ids":"10088,10089","access_token":"at-owner"})", kOk,
       {10086, 10087, 10088, 10089}},
      {"func_quit_group", R"({"id":"g1","to_user_ids":"10086,10088","access_token":"at-owner"})", kOk,
       {10086, 10087, 10089}},
      {"func_quit_group", R"({"id":"g1","access_token":"at-member"})", kOk, {10086, 10089}},
      {"func_quit_group", R"({"id":"g1","access_token":"at-member"})", kGone, {10086, 10089}},
      {"func_refresh_group", R"({"id":"g1","name":"新名字","access_token":"at-owner"})", kOk, {10086, 10089}},
      {"func_refresh_group", R"({"id":"g1","avatar":"file-7","access_token":"at-outsider"})", kOk, {10086, 10089}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.body);
    EXPECT_EQ(call(step.function, step.body), step.answer);
    EXPECT_EQ(members(), step.members);
  }
  // The three are the owner's invitation, the removal of 10088 and the member's own leaving.
  // Refused calls and func_refresh_group return before the listener.
  EXPECT_EQ(told_.size(), 3u) << "the chat service hears of membership changes only";
  // The name was set one step before the avatar and is still there, which shows that a refresh
  // leaves the key it was not sent as it was.
  EXPECT_EQ(peer_.chatWorld().group("g1")->name, "新名字");
  EXPECT_EQ(peer_.chatWorld().group("g1")->avatar, "file-7");
  EXPECT_EQ(peer_.chatWorld().groupsOf(10087).size(), 0u);
}

// Each call misses one thing: the first a known group, the second a known token. For both, the
// world answers nothing and the server falls back to the fixture set here.
TEST_F(ChatWorldGroupsTest, GroupsAndCallersTheWorldDoesNotKnowAreLeftToTheFixtures) {
  peer_.setFixture("user", "func_quit_group", Json{{"error_no", 0}, {"error_info", "fixture"}});
  EXPECT_EQ(call("func_quit_group", R"({"id":"other","access_token":"at-owner"})"),
            R"({"error_no":0,"error_info":"fixture"})");
  EXPECT_EQ(call("func_quit_group", R"({"id":"g1","access_token":"nobody"})"),
            R"({"error_no":0,"error_info":"fixture"})");
  EXPECT_EQ(members(), (std::vector<int64_t>{10086, 10087}));
}

// Here no fixture is set by the test, and the server itself refuses what the world left
// unanswered: 1006 when the token is missing, empty or belongs to nobody, and 111 when the caller
// is known but the group is not.
TEST_F(ChatWorldGroupsTest, CallsNoWorldTiesToAUserOrAGroupAreRefusedNotAnsweredFromTheFixtureFile) {
  struct Case {
    const char* function;
    const char* body;
    int64_t errorNo;
  };
  const Case cases[] = {
      {"func_create_group", "{}", 1006},
      {"func_create_group", R"({"to_user_ids":"10087,10088","access_token":"forged"})", 1006},
      {"func_join_group", R"({"id":"g1","to_user_ids":"10088","access_token":"forged"})", 1006},
      {"func_quit_group", R"({"id":"g1"})", 1006},
      {"func_refresh_group", R"({"id":"g1","name":"x","access_token":""})", 1006},
      {"func_join_group", R"({"id":"nowhere","to_user_ids":"10088","access_token":"at-owner"})", 111},
      {"func_quit_group", R"({"id":"nowhere","access_token":"at-member"})", 111},
      {"func_refresh_group", R"({"id":"nowhere","name":"x","access_token":"at-owner"})", 111},
      {"func_track_eavesdrop", R"({"track_id":"7001","mod_count":5})", 1006},
      {"func_track_status_query", R"({"track_id":"7001","access_token":"forged"})", 1006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.body);
    const Json answer = Json::parse(call(c.function, c.body), nullptr, false);
    // A missing error_no reads as null, which equals none of the expected numbers, so such an
    // answer fails the case.
    EXPECT_EQ(answer.value("error_no", Json()), c.errorNo) << answer.dump();
  }
  // A refused call must leave no trace: g1 keeps its two members and the listener hears nothing.
  EXPECT_EQ(members(), (std::vector<int64_t>{10086, 10087}));
  EXPECT_TRUE(told_.empty());
}

}  // namespace
