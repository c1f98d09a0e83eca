// Location sharing through the client, the real engine and the local chat server: received signals
// are taken out of the receive path and drive the conversation's session; its own signals go out
// as published messages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/client/client_e2e_testing.h"
#include "chat/client/zc_real_time_location_service.h"
#include "chat/messages/zc_media_contents.h"
#include "peers/chat/chat_peer.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"

namespace zc_location_share_e2e_test {

using ZephCloud::engine_testing::Message;
using zc_e2e::waitFor;

class Delegate : public ZCIMClientReceiveMessageDelegate {
 public:
  void onReceived(const std::shared_ptr<ZCMessage>& message, int32_t, const std::any&) override {
    std::lock_guard<std::mutex> lock(mutex);
    names.push_back(message->objectName.value_or(""));
  }
  std::vector<std::string> now() {
    std::lock_guard<std::mutex> lock(mutex);
    return names;
  }
  std::mutex mutex;
  std::vector<std::string> names;
};

class ZCLocationShareE2ETest : public zc_e2e::ClientE2ETest {
 protected:
  void SetUp() override {
    startClient();
    delegate_ = std::make_shared<Delegate>();
    client().setReceiveMessageDelegate(delegate_);
    signIn();
  }
  void TearDown() override {
    stopClient([] { client().setReceiveMessageDelegate(nullptr); });
  }

  size_t published(const std::string& objectName) {
    size_t count = 0;
    for (const auto& frame : server_.Frames()) {
      if (frame.type != 3) continue;
      zcproto::UpStreamMessage body;
      body.ParseFromArray(frame.payload.data(), static_cast<int>(frame.payload.size()));
      if (body.classname() == objectName) ++count;
    }
    return count;
  }
  bool received(const std::string& name) {
    auto names = delegate_->now();
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  std::shared_ptr<Delegate> delegate_;
};

TEST_F(ZCLocationShareE2ETest, ReceivedSignalsDriveTheSessionAndOwnSignalsArePublished) {
  auto& service = ZCRealTimeLocationService::sharedService();
  EXPECT_TRUE(service.configured());  // by the client's set-up
  commands_.PushMessage(Message("u7", 1, "{}", 1700000001000, 0, "s1", "ZC:RLStart"));
  commands_.PushMessage(
      Message("u7", 1, R"({"latitude":31.2,"longitude":121.5})", 1700000002000, 0, "p1", "ZC:RL"));
  commands_.PushMessage(Message("u7", 1, "{}", 1700000003000, 0, "e1", "ZC:RLEnd"));
  commands_.PushMessage(Message("u7", 1, R"({"content":"mark"})", 1700000004000, 0, "m1"));
  // The start is shown (handed on by the idle session), the end notice passes as any message, the
  // position never reaches the application.
  ASSERT_TRUE(waitFor([&] { return received("ZC:TxtMsg") && received("ZC:RLStart"); }));
  client().drainQueues();
  EXPECT_TRUE(received("ZC:RLEnd"));
  EXPECT_FALSE(received("ZC:RL"));

  auto session = service.getRealTimeLocation(1, "u7");
  ASSERT_TRUE(waitFor([&] {
    session->machineQueue().drain();
    return session->getLocation("u7").has_value();
  }));
  EXPECT_EQ(session->getStatus(), ZCLocationShareStatusIncoming);
  EXPECT_EQ(session->getParticipants(), std::vector<std::string>{"u7"});
  EXPECT_DOUBLE_EQ(session->getLocation("u7")->coordinate.latitude, 31.2);

  session->joinRealTimeLocation();
  ASSERT_TRUE(waitFor([&] { return published("ZC:RLJoin") == 1; }));
  session->machineQueue().drain();
  EXPECT_EQ(session->getStatus(), ZCLocationShareStatusConnected);
  session->quitRealTimeLocation();
  ASSERT_TRUE(waitFor([&] { return published("ZC:RLQuit") == 1; }));

  // The last other participant leaves: the session ends with the stored end notice, and once nobody
  // holds it the service lets it go.
  commands_.PushMessage(Message("u7", 1, "{}", 1700000005000, 0, "q1", "ZC:RLQuit"));
  ASSERT_TRUE(waitFor([&] {
    session->machineQueue().drain();
    return session->getParticipants().empty();
  }));
  session->machineQueue().drain();
  EXPECT_EQ(session->currentStateName(), "endState");
  size_t endNotices = 0;
  for (const auto& m : client().getLatestMessages(1, "u7", 20)) {
    if (m->objectName == "ZC:RLEnd" && m->messageDirection == MessageDirection_SEND) {
      ++endNotices;
      EXPECT_EQ(m->sentStatus, 30u);
    }
  }
  EXPECT_EQ(endNotices, 1u);
  client().drainQueues();
  tavi::RunLoop::main().runPending();
  session.reset();
  service.removeIdleSessions();
  EXPECT_EQ(service.sessionCount(), 0u);
}

}  // namespace zc_location_share_e2e_test
