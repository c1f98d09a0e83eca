// The fixture of the library's end-to-end tests: the real engine against the command peer, the
// navigation peer pointing at it, a home of its own, and the shared client set up on top.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "chat/client/zc_im_client.h"
#include "chat/client/zc_navi.h"
#include "chat/engine/engine_testing.h"
#include "peers/chat/navi_peer.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"

namespace zc_e2e {

// Before the engine's fixture, so the engine's files land in the test's own home.
struct HomeHolder {
  tavi::ScopedTemporaryHome home;
};

// Waits in real time for the peer and the engine's threads, running what they post to the main loop.
inline bool waitFor(const std::function<bool()>& done, double seconds = 10) {
  return ZephCloud::Eventually(
      [&] {
        tavi::RunLoop::main().runPending();
        return done();
      },
      seconds);
}

class ClientE2ETest : public HomeHolder, public ZephCloud::engine_testing::EngineTest {
 protected:
  static ZCIMClient& client() { return ZCIMClient::sharedZCIMClient(); }

  // The client set up against the peers; uploads go to `uploadBase` ("" for the navigation peer's).
  void startClient(const std::string& uploadBase = "") {
    EngineTest::SetUp();
    tavi::RunLoop::main().discardPending();
    ZCNaviDataManager::sharedInstance().clearNaviData();
    navi_.setRecording(true);
    navi_.setChatServer("127.0.0.1:" + std::to_string(server_.Port()));
    client().initWithAppKey("app-key");
    ASSERT_TRUE(client().setServerInfo(navi_.naviUrl(), uploadBase.empty() ? navi_.baseUrl() : uploadBase));
  }

  // Connects with "token-1" (the peer's "user-1") and waits until the connect pull has ended.
  void signIn() {
    std::atomic<bool> done{false};
    std::string userId;
    client().connectWithToken(
        "token-1", [&](const std::string& id) { userId = id, done = true; }, [&](int64_t) { done = true; }, nullptr);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    ASSERT_EQ(userId, "user-1");
    ASSERT_EQ(client().getConnectionStatus(), ZCConnectionStatusConnected);
    ASSERT_TRUE(commands_.WaitForQueries("pullMsg", 1));
    ASSERT_TRUE(ZephCloud::Eventually([] { return !Pulling(); }));
  }

  // Signs out and lets the client's queues finish; `afterDrain` runs before the engine goes.
  void stopClient(const std::function<void()>& afterDrain = {}) {
    client().logout();
    // A navigation request still on its way must not answer into the next test.
    EXPECT_TRUE(waitFor([] { return ZCNaviThread::inFlight() == 0; }));
    client().drainQueues();
    if (afterDrain) afterDrain();
    tavi::RunLoop::main().discardPending();
    EngineTest::TearDown();
  }

  chatpeer::NaviPeer navi_;
};

}  // namespace zc_e2e
