// The run's chat server as chat_peer starts it, on a home an earlier run kept, beside the API server
// on its own kept files as scripts/run wires the two: whom a group's messages reach after a restart,
// and whose uploads its media store takes and vouches for.
#include "peers/chat/chat_run_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "peers/api/api_peer.h"
#include "peers/api/api_peer_testing.h"
#include "peers/chat/chat_hub_testing.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/loopback_testing.h"

namespace chatpeer {
namespace chat_run_server_test {

using api_peer_testing::as;
using api_peer_testing::call;
using api_peer_testing::Json;
using chat_hub_testing::Cat;
using chat_hub_testing::Str;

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

// An upload as the chat client writes it: the token it was handed, the key and the file, in that
// order, between its own boundaries; the head and the form up to the file's content, and the rest.
std::pair<std::string, std::string> ClientUpload(const std::string& token, const std::string& key,
                                                 const std::string& content, size_t length = 0) {
  const std::string boundary = "--5a657068436c6f7564";
  const std::string part = "--" + boundary + "\r\nContent-Disposition: form-data; name=";
  const std::string form = part + "\"token\"\r\n\r\n" + token + "\r\n" + part + "\"key\"\r\n\r\n" + key + "\r\n" +
                           part + "\"file\"; filename=\"" + key + "\"\r\nContent-Type: image/jpeg\r\n\r\n";
  const std::string end = "\r\n--" + boundary + "--";
  const size_t body = form.size() + std::max(length, content.size()) + end.size();
  return {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
              "\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n" + form,
          content + end};
}

// The answer's status line and body, read until the store ends the connection.
std::string AnswerOf(tavi::LoopbackClient& client) {
  std::string answer = client.read(64 * 1024);
  const size_t head = answer.find("\r\n");
  const size_t body = answer.find("\r\n\r\n");
  if (head == std::string::npos || body == std::string::npos) return answer;
  return answer.substr(0, head) + " " + answer.substr(body + 4);
}

class ChatRunServerUploadTest : public ChatRunServerTest {
 protected:
  // Both servers as scripts/run wires them.
  void SetUp() override {
    chat_ = startChat();
    ASSERT_NE(chat_, nullptr);
    api_ = startApi(*chat_);
  }
  std::string signIn(const char* mobile) {
    const Json signedIn = call(*api_, "func_login_mobile_passwd",
                               Json{{"mobile_no", mobile}, {"pass_word", api_peer_testing::kDigest}});
    return signedIn.value("zephcloud_token", "");
  }
  // The upload token the chat server hands a client signed in with `chatToken` (none: a client
  // that did not sign in) when it asks for one to send a picture; "" when it hands none.
  std::string uploadTokenFor(const std::string& chatToken) {
    chat_hub_testing::Raw client(chat_->hub().Port(), kKey);
    if (!chatToken.empty()) {
      client.Connect(chatToken);
      const auto [connack, signedIn] = client.Read();
      if (connack != 0x20 || signedIn.size() < 2 || signedIn[0] != 0 || signedIn[1] != 0) return "";
    }
    client.Send(0x52, Cat({Bytes(8, 'x'), Str("qnTkn"), Str(""), {0x00, 0x02}, {0x08, 0x01}}));
    const auto [header, body] = client.Read();
    zcproto::QNupTokenO token;
    if (header != 0x62 || body.size() < 8) return "";
    return token.ParseFromArray(body.data() + 8, static_cast<int>(body.size() - 8)) ? token.token() : "";
  }
  uint16_t storePort() const {
    const std::string address = chat_->media().hostAndPort();
    return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  }
  // The store's answer to a whole upload: its status line and body.
  std::string upload(const std::string& token, const std::string& key, const std::string& content) {
    tavi::LoopbackClient client(storePort(), 15);
    const auto [head, rest] = ClientUpload(token, key, content);
    if (!client.write(head + rest)) return "not sent";
    return AnswerOf(client);
  }

  tavi::ScopedManualClock clock_;
  std::unique_ptr<ChatRunServer> chat_;
  std::unique_ptr<tavi::ApiPeer> api_;
};

// The store takes the upload token the chat server handed a signed-in user, the same on each of
// the user's connections, and no other: not one nobody was handed, not one handed before the user
// signed in again, and a client that did not sign in is handed none. What the client sends keeps its
// form: the token it was handed as the first part, the key and the file.
TEST_F(ChatRunServerUploadTest, TheStoreTakesTheTokenTheChatServerHandedTheUserAndNoOther) {
  const std::string replaced = uploadTokenFor(signIn("13800138001"));
  const std::string chatToken = signIn("13800138001");
  const std::string own = uploadTokenFor(chatToken);
  ASSERT_FALSE(own.empty());
  ASSERT_FALSE(replaced.empty());
  EXPECT_EQ(uploadTokenFor(chatToken), own) << "another connection of the same sign-in";
  EXPECT_EQ(uploadTokenFor(""), "") << "handed to a client that did not sign in";
  struct Case {
    const char* name;
    std::string token;
    std::string answer;
  };
  const Case cases[] = {
      {"nobody was handed it", "made-up", "HTTP/1.1 401 Unauthorized server failure"},
      {"none", "", "HTTP/1.1 401 Unauthorized server failure"},
      {"handed before the user signed in again", replaced, "HTTP/1.1 401 Unauthorized server failure"},
      {"the user's own", own, R"(HTTP/1.1 200 OK {"name":"1700000000-img.k_9"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(upload(c.token, "1700000000-img.k_9", "jpeg"), c.answer);
  }
  const auto uploads = chat_->media().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].token, own);
  EXPECT_EQ(uploads[0].contentTypeHeader, "multipart/form-data; boundary=--5a657068436c6f7564");
  EXPECT_EQ(uploads[0].fileName, "1700000000-img.k_9");
  EXPECT_EQ(uploads[0].fileContentType, "image/jpeg");
  EXPECT_EQ(uploads[0].content, "jpeg");
}

// Every signed-in client was handed the store's one token, so its vouching for a few uploads of each
// sender shielded a few of all clients together: a program signed in once that kept 256 uploads
// going at 16 KiB/s (each opened again once the store closed it) cut a person's picture sent at
// 8 KiB/s within seconds, the slowest upload of all. Each user is handed a token of their own now,
// and the person's picture arrives whole.
TEST_F(ChatRunServerUploadTest, APersonsSlowPictureArrivesWholeBesideAnotherSignedInUsersFlood) {
  constexpr size_t kPicture = 128 * 1024;
  constexpr size_t kPersonEachSecond = 8 * 1024;
  constexpr size_t kFloodEachSecond = 16 * 1024;
  constexpr size_t kFlood = 256;
  const std::string person = uploadTokenFor(signIn("13800138001"));
  const std::string program = uploadTokenFor(signIn("13800138002"));
  ASSERT_FALSE(person.empty());
  ASSERT_FALSE(program.empty());
  const std::string flooding = ClientUpload(program, "flood", "", 16 * 1024 * 1024).first;
  std::vector<std::unique_ptr<tavi::LoopbackClient>> flood(kFlood);
  size_t closed = 0;
  auto floodOneSecond = [&] {
    for (auto& f : flood) {
      if (f && !tavi::closedByPeerNow(f->fd()) && f->write(std::string(kFloodEachSecond, 'f'))) continue;
      closed += f ? 1 : 0;
      f = std::make_unique<tavi::LoopbackClient>(storePort());
      ASSERT_TRUE(f->write(flooding + std::string(kFloodEachSecond, 'f')));
    }
    tavi::RunLoop::main().runFor(1.0);
  };
  // The program floods first; the person sends a picture while it goes on.
  for (int second = 0; second < 2; ++second) floodOneSecond();
  const auto [head, rest] = ClientUpload(person, "1700000000-img.k_9", std::string(kPicture, 'p'));
  const std::string picture = head + rest;
  tavi::LoopbackClient uploading(storePort(), 15);
  for (size_t sent = 0; sent < picture.size();) {
    const size_t piece = std::min(kPersonEachSecond, picture.size() - sent);
    ASSERT_FALSE(tavi::closedByPeerNow(uploading.fd())) << "cut after " << sent << " bytes";
    ASSERT_TRUE(uploading.write(std::string_view(picture).substr(sent, piece))) << "cut after " << sent << " bytes";
    sent += piece;
    floodOneSecond();
  }
  EXPECT_EQ(AnswerOf(uploading), R"(HTTP/1.1 200 OK {"name":"1700000000-img.k_9"})");
  EXPECT_GT(closed, 0u) << "the flood never reached the store's bound";
}

}  // namespace chat_run_server_test
}  // namespace chatpeer
