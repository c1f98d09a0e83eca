// Customer-service conversations as scripted exchanges with the local chat server.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "chat/client/client_e2e_testing.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_navi.h"
#include "chat/engine/engine_testing.h"
#include "chat/messages/zc_customer_service_messages.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_notification_contents.h"
#include "peers/chat/navi_peer.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"

namespace zc_customer_service_e2e_test {

using ZephCloud::engine_testing::Message;
using json = nlohmann::json;

// Records what the client delivers. The lock is there because messages arrive on one thread while
// a test reads on another; now() returns a copy, so a test walks the list without holding up
// delivery.
class Delegate : public ZCIMClientReceiveMessageDelegate {
 public:
  void onReceived(const std::shared_ptr<ZCMessage>& message, int32_t, const std::any&) override {
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back(message);
  }
  std::vector<std::shared_ptr<ZCMessage>> now() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
  std::mutex mutex;
  std::vector<std::shared_ptr<ZCMessage>> received;
};

// What the caller's callbacks saw, in order (main queue only).
struct Seen {
  std::vector<std::string> lines;
};

// Drives one scripted conversation per test: start() opens it, serve() plays the service's side,
// sent() reads what the client published, and seen_ collects the callbacks as text lines to
// compare in order.
class ZCCustomerServiceE2ETest : public zc_e2e::ClientE2ETest {
 protected:
  // The delegate is in place before signing in, so that a message arriving right after the sign-in
  // is recorded.
  void SetUp() override {
    startClient();
    delegate_ = std::make_shared<Delegate>();
    client().setReceiveMessageDelegate(delegate_);
    signIn();
  }

  void TearDown() override {
    stopClient([] { client().setReceiveMessageDelegate(nullptr); });
  }

  static bool waitFor(const std::function<bool()>& done, double seconds = 10) { return zc_e2e::waitFor(done, seconds); }

  void start(const std::string& id) {
    ZCCustomerServiceInfo info;
    info.userId = "user-1";
    info.name = "Me";
    // Each callback adds one line that begins with its kind. The success line reads companyName
    // without asking whether it is there, so an accepting answer in a script must carry it.
    client().startCustomerService(
        id, info, [this](const ZCCustomerServiceConfig& c) { seen_.lines.push_back("success " + *c.companyName); },
        [this](int32_t code, const std::string& text) {
          seen_.lines.push_back("error " + std::to_string(code) + " " + text);
        },
        [this](int32_t mode) { seen_.lines.push_back("mode " + std::to_string(mode)); },
        [this](const std::string& e) { seen_.lines.push_back("evaluate " + e); },
        [this](const std::vector<ZCCustomerServiceGroupItem>& groups) {
          seen_.lines.push_back("groups " + std::to_string(groups.size()));
        },
        [this](const std::string& text) { seen_.lines.push_back("quit " + text); });
  }

  // Pushes service messages and waits until the receive queue and the main queue are through them.
  void serve(const std::vector<std::pair<std::string, std::string>>& messages) {
    for (const auto& [objectName, payload] : messages) {
      // The counter runs on through the whole test, so ids and times differ between batches and
      // rise in order: the first message is "cs-1" at 1700000001001.
      int k = ++n_;
      commands_.PushMessage(Message("cs1", 5, payload, 1700000001000 + k, 0, "cs-" + std::to_string(k), objectName));
    }
    // A text closes the batch: once it reached the delegate, everything before it was handled.
    int k = ++n_;
    commands_.PushMessage(Message("cs1", 5, R"({"content":"mark"})", 1700000001000 + k, 0, "mark-" + std::to_string(k)));
    // Marks of earlier batches stay in the delegate's list, so the wait is for the running total:
    // the second serve() needs two.
    size_t marks = ++marks_;
    ASSERT_TRUE(waitFor([&] {
      size_t count = 0;
      for (const auto& m : delegate_->now()) {
        if (auto text = std::dynamic_pointer_cast<ZCTextMessage>(m->content); text && text->content == "mark") ++count;
      }
      return count >= marks;
    }));
    // The arrival of the mark does not prove that the callbacks have run. The queues are emptied
    // first, since their tasks may post to the main queue, which is run afterwards.
    client().drainQueues();
    tavi::RunLoop::main().runPending();
  }

  // The published control messages of that object name, as parsed JSON.
  std::vector<json> sent(const std::string& objectName) {
    // Built anew from all frames the server holds, so the counts grow over a test and are not
    // reset between steps.
    std::vector<json> out;
    for (const auto& frame : server_.Frames()) {
      if (frame.type != 3) continue;
      zcproto::UpStreamMessage body;
      body.ParseFromArray(frame.payload.data(), static_cast<int>(frame.payload.size()));
      if (body.classname() == objectName) out.push_back(json::parse(body.content()));
    }
    return out;
  }

  std::shared_ptr<Delegate> delegate_;
  Seen seen_;
  int n_ = 0;
  size_t marks_ = 0;
};

TEST_F(ZCCustomerServiceE2ETest, HumanOnlyServiceAsksForAGroupBeforeTheChange) {
  start("cs1");
  ASSERT_TRUE(waitFor([&] { return sent("ZC:CsHs").size() == 1; }));
  EXPECT_EQ(sent("ZC:CsHs")[0],
            json::parse(R"({"userInfo":{"userId":"user-1","name":"Me"},"contactInfo":{},"requestInfo":{}})"));

  serve({{"ZC:CsHsR", R"({"status":1,"msg":"ok","data":{"sid":"s1","uid":"u1","pid":"p1","companyName":"Co",
          "serviceType":2,"notAutoCha":true,"groups":[{"id":"g1","name":"A","online":true},
          {"id":"g2","name":"B","online":false}]}})"}});
  EXPECT_EQ(seen_.lines, (std::vector<std::string>{"success Co", "groups 2", "mode 2"}));
  // With notAutoCha set the client asks for a group first; the change request waits until
  // selectCustomerServiceGroup() is called.
  EXPECT_TRUE(sent("ZC:CSCha").empty());

  client().selectCustomerServiceGroup("cs1", std::string("g1"));
  ASSERT_TRUE(waitFor([&] { return sent("ZC:CSCha").size() == 1; }));
  EXPECT_EQ(sent("ZC:CSCha")[0], json::parse(R"({"uid":"u1","sid":"s1","pid":"p1","groupid":"g1"})"));

  // Refused, human only: mode 0. A request to evaluate is reported and still delivered.
  seen_.lines.clear();
  serve({{"ZC:CsChaR", R"({"code":false,"msg":"busy"})"}, {"ZC:CsPullEva", R"({"msgId":"e1"})"}});
  EXPECT_EQ(seen_.lines, (std::vector<std::string>{"mode 0", "evaluate e1"}));
  bool delivered = false;
  for (const auto& m : delegate_->now()) delivered |= m->objectName == "ZC:CsPullEva";
  EXPECT_TRUE(delivered);

  client().evaluateCustomerServiceHuman("cs1", std::string("d1"), 5, std::nullopt);
  ASSERT_TRUE(waitFor([&] { return sent("ZC:CsEva").size() == 1; }));
  // The "d1" passed in takes the place of the session's "s1", and the missing suggestion is sent
  // as an empty text.
  EXPECT_EQ(sent("ZC:CsEva")[0], json::parse(R"({"sid":"d1","source":5,"suggest":"","isresolve":0,"type":"1"})"));
}

TEST_F(ZCCustomerServiceE2ETest, HumanFirstFallsBackToTheRobotAndEndsOnTheServicesWord) {
  start("cs1");
  serve({{"ZC:CsHsR", R"({"status":1,"data":{"sid":"s1","uid":"u1","pid":"p1","companyName":"Co","serviceType":4,
          "robotName":"Bot","robotWelcome":"您好"}})"}});
  EXPECT_EQ(seen_.lines, (std::vector<std::string>{"success Co", "mode 2"}));

  seen_.lines.clear();
  // The refused change leads to mode 3 here, where the human-only service above ended in mode 0.
  serve({{"ZC:CsChaR", R"({"code":false,"msg":"busy"})"}});
  EXPECT_EQ(seen_.lines, (std::vector<std::string>{"mode 3"}));
  ASSERT_TRUE(waitFor([&] {
    for (const auto& m : delegate_->now()) {
      auto text = std::dynamic_pointer_cast<ZCTextMessage>(m->content);
      // The welcome comes in as an ordinary text message whose sender carries the robot's name.
      if (text && text->content == "您好" && text->senderUserInfo && text->senderUserInfo->name() == "Bot") return true;
    }
    return false;
  }));
  EXPECT_EQ(client().customerServiceSession("cs1")->type, 3);

  seen_.lines.clear();
  // The update moves the conversation from "s1" to "s2". The first end names another conversation
  // and is ignored; the second matches and ends it.
  serve({{"ZC:CsUpdate", R"({"sid":"s2","serviceStatus":1})"},
         {"ZC:CsEnd", R"({"code":0,"msg":"bye","cid":"other"})"},
         {"ZC:CsEnd", R"({"code":0,"msg":"bye","cid":"s2"})"}});
  EXPECT_EQ(seen_.lines, (std::vector<std::string>{"mode 3", "quit bye"}));
  // The client answers the end with its own stop, which carries the new "s2".
  ASSERT_TRUE(waitFor([&] { return sent("ZC:CsSp").size() == 1; }));
  EXPECT_EQ(sent("ZC:CsSp")[0], json::parse(R"({"uid":"u1","sid":"s2","pid":"p1"})"));
  auto session = client().customerServiceSession("cs1");
  EXPECT_TRUE(session->isQuited);
  EXPECT_FALSE(session->modeTypeBlock);
  int notices = 0;
  for (const auto& m : delegate_->now()) {
    auto notice = std::dynamic_pointer_cast<ZCInformationNotificationMessage>(m->content);
    if (notice && notice->message == "bye") ++notices;
  }
  // Exactly one, as the ignored end must leave no notice.
  EXPECT_EQ(notices, 1);

  // After the stop, a late end notice changes nothing.
  seen_.lines.clear();
  serve({{"ZC:CsEnd", R"({"code":0,"msg":"again","cid":"s2"})"}});
  EXPECT_TRUE(seen_.lines.empty());
}

TEST_F(ZCCustomerServiceE2ETest, RefusalsAndBlacklistReachTheErrorCallback) {
  start("cs1");
  // The first answer cannot be parsed and gives code 0 with the general text; the second passes
  // its status 7 on as the code, with the blacklist text. Both arrive, so one error does not
  // detach the callbacks.
  serve({{"ZC:CsHsR", "not json"}, {"ZC:CsHsR", R"({"status":7,"data":{"isblack":1}})"}});
  EXPECT_EQ(seen_.lines, (std::vector<std::string>{"error 0 连接客服失败!", "error 7 你已被加入黑名单"}));
  // Never started: the suspend is an empty object.
  client().stopCustomerService("cs-none");
  // Exactly one also means that the two refusals above sent no suspend.
  ASSERT_TRUE(waitFor([&] { return sent("ZC:CsSp").size() == 1; }));
  EXPECT_EQ(sent("ZC:CsSp")[0], json::object());
}

}  // namespace zc_customer_service_e2e_test
