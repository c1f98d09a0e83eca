// The run world seeded into a hub from a small demo world: who says what to the first user, in which
// conversation, with UIDs that stay the same between runs, and the chart picture kept in the media store;
// and the inquiry messages from a discover content file, in the form the chat screens read.
#include "peers/chat/chat_run_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "peers/chat/chat_hub.h"
#include "peers/chat/chat_hub_testing.h"
#include "peers/chat/upload_peer.h"
#include "peers/demo/demo_world.h"
#include "platform/foundation/files.h"
#include "platform/net/loopback_testing.h"

namespace chatpeer {
namespace chat_run_world_test {

const ScrambleKey kKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};

demo::World SmallWorld() {
  std::string error;
  auto world = demo::World::parse(R"({
    "today": 20261214,
    "securities": [{"code": "600036", "type": "XSHG.ESA", "name": "招商银行", "close": 35.0, "shares": 1000000}],
    "users": [
      {"id": 1, "mobile": "1", "password": "x", "nick": "我", "friends": [2, 3], "groups": [9]},
      {"id": 2, "mobile": "2", "password": "x", "nick": "乙", "friends": [1], "groups": [9]},
      {"id": 3, "mobile": "3", "password": "x", "nick": "丙", "friends": [1]},
      {"id": 4, "mobile": "4", "password": "x", "nick": "丁", "groups": [9]}
    ],
    "groups": [{"id": 9, "name": "群", "owner": 1, "members": [1, 2, 4]}]
  })",
                                  &error);
  EXPECT_TRUE(world) << error;
  return world.value_or(demo::World{});
}

// The body the media store serves for `key`, or the whole answer when it is not a 200.
std::string Fetch(const UploadPeer& media, const std::string& key) {
  const std::string url = media.mediaUrl(key);
  tavi::LoopbackClient client(static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
  EXPECT_TRUE(client.write("GET /media/" + key + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
  const std::string answer = client.read(4096);
  const size_t body = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.1 200", 0) != 0 || body == std::string::npos) return answer;
  return answer.substr(body + 4);
}

class RunWorldTest : public testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own: two runs of this program side by side shared a fixed one, and one's
    // pictures went while the other seeded from them.
    folder_ = tavi::joinPath(home_.path(), "run_world_pictures");
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ + "/chart.png", std::ios::binary) << "CHART";
    std::ofstream(folder_ + "/chart_thumb.png", std::ios::binary) << "thumb";
    ASSERT_TRUE(hub_.Start());
  }
  void TearDown() override { hub_.Stop(); }

  tavi::ScopedTemporaryHome home_;
  std::string folder_;
  ChatHub hub_{kKey};
  UploadPeer media_;
};

TEST_F(RunWorldTest, TheFirstUserFindsALineFromEachFriendAndTheirGroupsTalkWithAChart) {
  ASSERT_TRUE(SeedRunWorld(hub_, media_, SmallWorld(), folder_));
  const auto messages = hub_.Messages();
  ASSERT_EQ(messages.size(), 5u);
  struct Expected {
    const char* from;
    int32_t type;
    const char* target;
    const char* objectName;
    std::vector<std::string> recipients;
  };
  const Expected expected[] = {
      {"2", 1, "1", "ZC:TxtMsg", {"1"}},
      {"3", 1, "1", "ZC:TxtMsg", {"1"}},
      {"2", 3, "9", "ZC:TxtMsg", {"1", "4"}},
      {"2", 3, "9", "ZC:ImgMsg", {"1", "4"}},
      {"4", 3, "9", "ZC:TxtMsg", {"1", "2"}},
  };
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].fromUserId, expected[i].from);
    EXPECT_EQ(messages[i].conversationType, expected[i].type);
    EXPECT_EQ(messages[i].targetId, expected[i].target);
    EXPECT_EQ(messages[i].objectName, expected[i].objectName);
    EXPECT_EQ(messages[i].recipients, expected[i].recipients);
    EXPECT_EQ(messages[i].uid, "demo-" + std::to_string(i + 1)) << "the same UID every run";
    const auto content = nlohmann::json::parse(messages[i].content);
    ASSERT_TRUE(content["content"].is_string());
    EXPECT_FALSE(content["content"].get<std::string>().empty());
  }
  // The thumbnail travels inline as base64 ("thumb"); the picture is fetched from the media store.
  const auto picture = nlohmann::json::parse(messages[3].content);
  EXPECT_EQ(picture["content"], "dGh1bWI=");
  EXPECT_EQ(picture["imageUri"], media_.mediaUrl("demo-chart-9"));
  EXPECT_EQ(Fetch(media_, "demo-chart-9"), "CHART");
}

TEST_F(RunWorldTest, WithoutItsPicturesTheWorldStillTalksInWords) {
  std::filesystem::remove(folder_ + "/chart_thumb.png");
  EXPECT_FALSE(SeedRunWorld(hub_, media_, SmallWorld(), folder_));
  const auto messages = hub_.Messages();
  ASSERT_EQ(messages.size(), 4u);
  for (const auto& message : messages) EXPECT_EQ(message.objectName, "ZC:TxtMsg");
}

TEST_F(RunWorldTest, ARunningInquiryPutToTheFirstUserWaitsInItsAskersConversation) {
  const std::string content = folder_ + "/content.json";
  std::ofstream(content) << R"({"inquiries": [
    {"id": 7000, "asker": 3, "stock": "600036.XSHG", "question": "能上车吗？", "status": 1, "asked": [1, 2]},
    {"id": 7001, "asker": 2, "stock": "600036.XSHG", "question": "结束了", "status": 3, "asked": [1]},
    {"id": 7002, "asker": 2, "stock": "600036.XSHG", "question": "没问我", "status": 1, "asked": [4]},
    {"id": 7003, "asker": 99, "stock": "600036.XSHG", "question": "谁问的", "status": 1, "asked": [1]},
    {"id": 7004, "asker": 2, "stock": "999999.XSHG", "question": "哪只股", "status": 1, "asked": [1]}
  ]})";
  EXPECT_EQ(SeedRunInquiries(hub_, SmallWorld(), content, 1797300000), 1u);
  const auto messages = hub_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].fromUserId, "3");
  EXPECT_EQ(messages[0].conversationType, 1);
  EXPECT_EQ(messages[0].targetId, "1");
  EXPECT_EQ(messages[0].recipients, std::vector<std::string>{"1"});
  EXPECT_EQ(messages[0].objectName, "ZU:inquireMessage");
  EXPECT_EQ(messages[0].uid, "demo-inquiry-7000");
  // As the ask screen writes it: the validity in minutes as text, the time a number of seconds.
  EXPECT_EQ(messages[0].content,
            R"({"title":"向你打听一支股票","content":"能上车吗？","deadline":"360","stock_code":"600036",)"
            R"("stock_name":"招商银行","stock_type":"XSHG.ESA","track_id":"7000","create_time":1797300000,)"
            R"("user_id":"3","user_name":"丙","portrait":""})");

  EXPECT_EQ(SeedRunInquiries(hub_, SmallWorld(), folder_ + "/missing.json", 1797300000), 0u);
  EXPECT_EQ(hub_.Messages().size(), 1u);
}

// The run's chat server over one home, restarted: what the world holds for its users is sent on the
// first run alone and kept like a client's message to someone away, so the first user who did not
// sign in in that run finds it in the next, and once handed over (read, or cleared afterwards) no
// later run sends it again; the chart the kept picture message names is served every run.
TEST_F(RunWorldTest, WhatTheWorldHoldsForItsUsersIsHandedOverOnceOverRestarts) {
  char made[] = "/tmp/run_world_kept_XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  ChatHub::Keeping keeping;
  keeping.file = std::string(made) + "/chat-messages.json";
  const std::string content = folder_ + "/content.json";
  std::ofstream(content) << R"({"inquiries": [
    {"id": 7000, "asker": 3, "stock": "600036.XSHG", "question": "能上车吗？", "status": 1, "asked": [1]}]})";
  struct Seen {
    size_t held = 0;                  // messages the hub holds once the world is in
    std::vector<std::string> pulled;  // UIDs the first user's pull from nothing lists
    std::string chart;                // the group's picture as the media store serves it
  };
  // One run as chat_peer makes it: the hub over the kept file first, then the world.
  auto run = [&](bool firstUserSignsIn) {
    Seen seen;
    ChatHub hub(kKey, keeping);
    UploadPeer media;
    EXPECT_TRUE(hub.Start());
    const demo::World world = SmallWorld();
    EXPECT_TRUE(SeedRunWorld(hub, media, world, folder_));
    SeedRunInquiries(hub, world, content, 1797300000);
    seen.held = hub.Messages().size();
    seen.chart = Fetch(media, "demo-chart-9");
    if (firstUserSignsIn) {
      chat_hub_testing::Raw one(hub.Port(), kKey);
      one.Connect("zc-1.1");
      EXPECT_EQ(one.Read().first, 0x20);
      const auto pulled = chat_hub_testing::Pull(one, 0);
      for (const auto& message : pulled.list()) seen.pulled.push_back(message.msgid());
    }
    hub.Stop();
    return seen;
  };
  const std::vector<std::string> all = {"demo-1", "demo-2", "demo-3", "demo-4", "demo-5", "demo-inquiry-7000"};
  const std::vector<std::string> groupsLines = {"demo-3", "demo-4", "demo-5"};

  const Seen first = run(/*firstUserSignsIn=*/false);
  EXPECT_EQ(first.held, all.size());
  EXPECT_EQ(first.chart, "CHART");
  const Seen second = run(true);
  EXPECT_EQ(second.held, all.size()) << "kept from the first run, not sent twice";
  EXPECT_EQ(second.pulled, all);
  const Seen third = run(true);
  EXPECT_EQ(third.held, groupsLines.size()) << "the group's lines still wait for its other members";
  EXPECT_TRUE(third.pulled.empty()) << "handed over in the second run";
  EXPECT_EQ(third.chart, "CHART") << "the kept picture message still opens";
  std::filesystem::remove_all(made);
}

}  // namespace chat_run_world_test
}  // namespace chatpeer
