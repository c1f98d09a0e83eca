// The run's chat server as chat_peer starts it, on a home an earlier run kept, beside the API server
// on its own kept files as scripts/run wires the two: whom a group's messages reach after a restart.
#include "peers/chat/chat_run_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "peers/api/api_peer.h"
#include "peers/api/api_peer_testing.h"
#include "peers/chat/chat_hub_testing.h"
#include "platform/foundation/files.h"

namespace chatpeer {
namespace chat_run_server_test {

using api_peer_testing::as;
using api_peer_testing::call;
using api_peer_testing::Json;

const ScrambleKey kKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
constexpr const char* kValueGroup = "301";  // 价值群: 塔维演示, 股友 and 老周 in the demo world

class ChatRunServerTest : public testing::Test {
 protected:
  ChatRunServerTest() {
    options_.messagesFile = kept_.folder() + "/chat-messages.json";
    options_.tokensFile = kept_.folder() + "/chat-tokens.jsonl";
    options_.media.folder = kept_.folder() + "/media";
    options_.picturesFolder = tavi::sourceTreePath("peers/chat/run");
    options_.contentPath = tavi::sourceTreePath("peers/api/discover_content.json");
  }

  std::unique_ptr<ChatRunServer> startChat() {
    std::string error;
    auto server = ChatRunServer::Start(kKey, options_, &error);
    EXPECT_NE(server, nullptr) << error;
    return server;
  }
  // Started after the chat server and told its group service, as scripts/run starts it.
  std::unique_ptr<tavi::ApiPeer> startApi(ChatRunServer& chat) {
    auto api = std::make_unique<tavi::ApiPeer>(kept_.keptOptions());
    api->tellGroupService(chat.groups().baseUrl(), chat.groups().key());
    return api;
  }

  // The status the hub acknowledges a line with that the user of `chatToken` writes into 价值群; -1
  // when the user is not signed in.
  static int writeIntoTheValueGroup(ChatRunServer& chat, const std::string& chatToken) {
    chat_hub_testing::Raw client(chat.hub().Port(), kKey);
    client.Connect(chatToken);
    const auto [connack, signedIn] = client.Read();
    if (connack != 0x20 || signedIn.size() < 2 || signedIn[0] != 0 || signedIn[1] != 0) return -1;
    client.Publish("pgMsg", kValueGroup, "ZC:TxtMsg", R"({"content":"收盘了"})", "");
    const auto [header, ack] = client.Read();
    return header == 0x40 && ack.size() >= 8 ? ack[6] << 8 | ack[7] : -2;
  }

  api_peer_testing::KeptServerFiles kept_;
  ChatRunServer::Options options_;
};

// 老周 leaves 价值群 and 股友 adds 邻座 in one run. The chat server keeps that: started again on its
// own (the API server not yet back, or not restarted) and as scripts/run starts both, it refuses
// 老周's lines in the group and takes 邻座's, which reach the members but 老周. Where the API server
// lost its kept groups, the two agree on what it lists now.
TEST_F(ChatRunServerTest, AGroupsMembersAsTheApiServerLastToldThemHoldOverARestart) {
  std::string zhou, neighbour;  // the chat tokens of 老周 and 邻座
  {
    auto chat = startChat();
    ASSERT_NE(chat, nullptr);
    auto api = startApi(*chat);
    auto signIn = [&](const char* mobile) {
      return call(*api, "func_login_mobile_passwd", Json{{"mobile_no", mobile}, {"pass_word", api_peer_testing::kDigest}});
    };
    const Json zhouSignIn = signIn("13800138003");
    const Json friendSignIn = signIn("13800138001");
    zhou = zhouSignIn.value("zephcloud_token", "");
    neighbour = signIn("13800138002").value("zephcloud_token", "");
    ASSERT_EQ(call(*api, "func_quit_group", as(zhouSignIn.value("access_token", ""), {{"id", kValueGroup}}))["error_no"], 0);
    ASSERT_EQ(call(*api, "func_join_group",
                   as(friendSignIn.value("access_token", ""), {{"id", kValueGroup}, {"to_user_ids", "10088"}}))["error_no"],
              0);
    ASSERT_EQ(writeIntoTheValueGroup(*chat, zhou), ChatHub::kNotAMember);
    ASSERT_EQ(writeIntoTheValueGroup(*chat, neighbour), 0);
  }

  struct Start {
    const char* what;
    bool withApi;
    bool apiGroupsLost;
    int zhouWrites, neighbourWrites;
    std::vector<std::string> neighbourReaches;
  } starts[] = {
      {"the chat server alone", false, false, ChatHub::kNotAMember, 0, {"10086", "10087"}},
      {"both, as scripts/run", true, false, ChatHub::kNotAMember, 0, {"10086", "10087"}},
      {"both, the API server's groups lost", true, true, 0, ChatHub::kNotAMember, {}},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.what);
    if (start.apiGroupsLost) std::filesystem::remove(kept_.keptOptions().groupsPath);
    auto chat = startChat();
    ASSERT_NE(chat, nullptr);
    std::unique_ptr<tavi::ApiPeer> api = start.withApi ? startApi(*chat) : nullptr;
    EXPECT_EQ(writeIntoTheValueGroup(*chat, zhou), start.zhouWrites) << "老周";
    EXPECT_EQ(writeIntoTheValueGroup(*chat, neighbour), start.neighbourWrites) << "邻座";
    if (!start.neighbourReaches.empty()) {
      const auto routed = chat->hub().Messages();
      ASSERT_FALSE(routed.empty());
      EXPECT_EQ(routed.back().fromUserId, "10088");
      EXPECT_EQ(routed.back().recipients, start.neighbourReaches);
    }
  }
}

}  // namespace chat_run_server_test
}  // namespace chatpeer
