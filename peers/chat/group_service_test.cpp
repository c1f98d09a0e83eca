// The operator's calls to the chat server's group service, written here as raw HTTP bodies: a group
// the operator made or changed is routed to exactly the members it named, and a call without the key
// or of another shape changes nothing. Last, the two local servers wired as the run wires them: a
// group a demo user makes through the API server is routed by the chat server at once, and a sign-in
// outlasts a restart of both.
#include "peers/chat/group_service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "peers/api/api_peer.h"
#include "peers/chat/chat_hub.h"
#include "peers/chat/chat_hub_testing.h"
#include "peers/http/hostile_input_testing.h"

namespace chatpeer {
namespace {

const ScrambleKey kKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
constexpr int32_t kGroup = 3;

class GroupServiceTest : public testing::Test {
 protected:
  GroupServiceTest() : hub_(kKey), service_(hub_, "k-123") {}

  // The answer's status, 0 when none came.
  int post(const std::string& body, const std::string& authorization = "Bearer k-123") {
    httplib::Client client(service_.baseUrl());
    httplib::Headers headers;
    if (!authorization.empty()) headers.emplace("Authorization", authorization);
    auto answer = client.Post("/group/members", headers, body, "application/json");
    return answer ? answer->status : 0;
  }
  // Whom a message of member `from` to the group reaches now.
  std::vector<std::string> reached(const std::string& from, const std::string& group) {
    return hub_.PublishAsServer(from, kGroup, group, "ZC:TxtMsg", R"({"content":"hi"})").recipients;
  }

  ChatHub hub_;
  GroupService service_;
};

TEST_F(GroupServiceTest, AGroupTheOperatorNamesReachesExactlyItsMembersAsTheyChange) {
  ASSERT_TRUE(service_.isRunning());
  EXPECT_TRUE(reached("10086", "900001").empty()) << "unknown before the operator tells";
  EXPECT_EQ(post(R"({"group_id":"900001","members":["10086","10087","10088"]})"), 200);
  EXPECT_EQ(reached("10086", "900001"), (std::vector<std::string>{"10087", "10088"}));
  // A member joins, another is removed: the new list replaces the old one.
  EXPECT_EQ(post(R"({"group_id":"900001","members":["10086","10088","10089"]})"), 200);
  EXPECT_EQ(reached("10086", "900001"), (std::vector<std::string>{"10088", "10089"}));
  EXPECT_EQ(post(R"({"group_id":"900001","members":[]})"), 200);
  EXPECT_TRUE(reached("10086", "900001").empty());
}

TEST_F(GroupServiceTest, ACallWithoutTheKeyOrOfAnotherShapeLeavesTheRoutingAsItWas) {
  ASSERT_EQ(post(R"({"group_id":"7","members":["1","2"]})"), 200);
  struct Case {
    const char* why;
    std::string body;
    std::string authorization;
    int status;
  } cases[] = {
      {"no key", R"({"group_id":"7","members":["1","3"]})", "", 401},
      {"another key", R"({"group_id":"7","members":["1","3"]})", "Bearer k-124", 401},
      {"the key bare", R"({"group_id":"7","members":["1","3"]})", "k-123", 401},
      {"not JSON", "group_id=7", "Bearer k-123", 400},
      {"a numeric group", R"({"group_id":7,"members":["1","3"]})", "Bearer k-123", 400},
      {"an empty group", R"({"group_id":"","members":["1","3"]})", "Bearer k-123", 400},
      {"no members", R"({"group_id":"7"})", "Bearer k-123", 400},
      {"a numeric member", R"({"group_id":"7","members":["1",3]})", "Bearer k-123", 400},
      // Nested without end, it once took the whole chat server down with the service's thread.
      {"nested without end", tavi::nestedJsonObject(tavi::kStackBreakingDepth), "Bearer k-123", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(post(c.body, c.authorization), c.status);
    EXPECT_EQ(reached("1", "7"), std::vector<std::string>{"2"});
  }
}

TEST_F(GroupServiceTest, AGroupADemoUserMakesOrChangesThroughTheApiServerIsRoutedAtOnce) {
  tavi::ApiPeer api;
  api.tellGroupService(service_.baseUrl(), "k-123");
  api.acceptAccessToken(10086, "at-10086");
  httplib::Client operatorApi(api.baseUrl());
  auto call = [&](const char* function, const std::string& body) {
    auto answer = operatorApi.Post(std::string("/user/") + function, body, "application/json");
    return answer ? answer->body : std::string();
  };
  const std::string made = call("func_create_group", R"({"to_user_ids":"10090,10091","name":"新群","avatar":"","access_token":"at-10086"})");
  const std::string::size_type at = made.find(R"("group_id":)");
  ASSERT_NE(at, std::string::npos) << made;
  const std::string group = made.substr(at + 11, made.find_first_of(",}", at) - at - 11);
  EXPECT_EQ(reached("10086", group), (std::vector<std::string>{"10090", "10091"}));
  EXPECT_EQ(reached("10090", group), (std::vector<std::string>{"10086", "10091"}));

  call("func_join_group", R"({"id":")" + group + R"(","to_user_ids":"10087","access_token":"at-10086"})");
  EXPECT_EQ(reached("10086", group), (std::vector<std::string>{"10090", "10091", "10087"}));
  call("func_quit_group", R"({"id":")" + group + R"(","to_user_ids":"10090","access_token":"at-10086"})");
  EXPECT_EQ(reached("10086", group), (std::vector<std::string>{"10091", "10087"}));
  // The demo world's own group changes the same way.
  call("func_quit_group", R"({"id":"301","access_token":"at-10086"})");
  EXPECT_EQ(reached("10087", "301"), std::vector<std::string>{"10089"});
}

// The demo user signs in through the API server: the chat token it answers.
std::string signIn(const tavi::ApiPeer& api) {
  httplib::Client client(api.baseUrl());
  auto answer = client.Post("/user/func_login_mobile_passwd",
                            R"({"mobile_no":"13800138000","pass_word":"E10ADC3949BA59ABBE56E057F20F883E"})",
                            "application/json");
  const auto json = nlohmann::ordered_json::parse(answer ? answer->body : "", nullptr, false);
  return json.is_object() ? json.value("zephcloud_token", "") : std::string();
}

// The run's chat server signs in whom the API server signed in: the chat token of a user's latest
// sign-in, and after both servers start again, the token the API server kept for that sign-in.
TEST_F(GroupServiceTest, TheChatServerSignsInWhomTheApiServerSignedIn) {
  hub_.TrustOnlyGivenTokens();
  char folder[] = "/tmp/chat_tokens_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  tavi::ApiPeer::Options options;
  options.tokensPath = std::string(folder) + "/sign-ins.json";
  std::string latest;
  {
    tavi::ApiPeer api(options);
    api.tellGroupService(service_.baseUrl(), "k-123");
    const std::string first = signIn(api);
    EXPECT_EQ(hub_.UserOfToken(first), "10086");
    EXPECT_EQ(hub_.UserOfToken("zc-10086.1"), std::nullopt) << "a token of the form, but not issued";
    latest = signIn(api);
    EXPECT_EQ(hub_.UserOfToken(first), std::nullopt) << "the sign-in before";
    EXPECT_EQ(hub_.UserOfToken(latest), "10086");
  }
  ChatHub restarted(kKey);
  restarted.TrustOnlyGivenTokens();
  GroupService service(restarted, "k-456");
  tavi::ApiPeer again(options);
  again.tellGroupService(service.baseUrl(), "k-456");
  EXPECT_EQ(restarted.UserOfToken(latest), "10086") << "the client that kept its sign-in chats on";
  std::filesystem::remove_all(folder);
}

// The servers restart as scripts/run starts them: the chat server first, the API server once the
// chat server is up. A client left running reconnects in between with the token it kept, and is
// signed in as before; a token a later sign-in replaced stays refused over the next restart.
TEST(GroupServiceRestartTest, AKeptSignInChatsOnWithAChatServerBackBeforeTheApiServerTellsItAgain) {
  char folder[] = "/tmp/chat_tokens_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  tavi::ApiPeer::Options options;
  options.tokensPath = std::string(folder) + "/api-sign-ins.json";
  ChatHub::Keeping keeping;
  keeping.tokensFile = std::string(folder) + "/chat-tokens.jsonl";
  keeping.tokenUsers = {"10086"};
  // A run's chat server, as chat_peer makes it.
  auto chatServer = [&] {
    auto hub = std::make_unique<ChatHub>(kKey, keeping);
    hub->TrustOnlyGivenTokens();
    EXPECT_TRUE(hub->Start());
    return hub;
  };
  // The plain CONNACK body a client signing in with `token` gets.
  auto ack = [](const ChatHub& hub, const std::string& token) {
    chat_hub_testing::Raw client(hub.Port(), kKey);
    client.Connect(token);
    return client.Read().second;
  };
  const Bytes signedIn = {0x00, 0x00, 0x00, 0x05, '1', '0', '0', '8', '6'};
  const Bytes refused = {0x00, 0x04};

  std::string kept;
  {
    auto hub = chatServer();
    GroupService service(*hub, "k-1");
    tavi::ApiPeer api(options);
    api.tellGroupService(service.baseUrl(), "k-1");
    kept = signIn(api);
    ASSERT_EQ(ack(*hub, kept), signedIn);
  }
  std::string latest;
  {
    auto hub = chatServer();
    EXPECT_EQ(ack(*hub, kept), signedIn) << "before the API server is back";
    GroupService service(*hub, "k-2");
    tavi::ApiPeer api(options);
    api.tellGroupService(service.baseUrl(), "k-2");
    EXPECT_EQ(ack(*hub, kept), signedIn) << "told again what it kept";
    latest = signIn(api);
    EXPECT_EQ(ack(*hub, kept), refused) << "replaced by the sign-in after";
  }
  auto hub = chatServer();
  EXPECT_EQ(ack(*hub, kept), refused) << "still replaced after a restart";
  EXPECT_EQ(ack(*hub, latest), signedIn);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace chatpeer
