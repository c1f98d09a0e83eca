// Public-service, user-data and VoIP operations through the real engine and the local chat server.
#include <gtest/gtest.h>

#include <atomic>

#include "chat/client/client_e2e_testing.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_navi.h"
#include "chat/client/zc_user_data.h"
#include "chat/engine/engine_testing.h"
#include "chat/messages/zc_public_service_messages.h"
#include "peers/chat/navi_peer.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"

namespace {

// Each test gets a running client that is already signed in, and the client is stopped again
// afterwards.
class ZCPublicServiceE2ETest : public zc_e2e::ClientE2ETest {
 protected:
  void SetUp() override {
    startClient();
    signIn();
  }
  void TearDown() override { stopClient(); }
};

}  // namespace

TEST_F(ZCPublicServiceE2ETest, RefusalsBeforeSendingAndEmptyStoreReads) {
  // Starting from -1 separates "callback not called" from a reported 0, which the profile request
  // below does pass to its error callback.
  int32_t code = -1;
  client().subscribePublicService(5, "acct", nullptr, [&](int32_t c) { code = c; });
  // There is no wait here: the refusal must reach the error callback before the call returns.
  EXPECT_EQ(code, 33003);
  code = -1;
  client().getPublicServiceProfile("acct", 7, nullptr, [&](int32_t c) { code = c; });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(client().getPublicServiceProfile(7, "acct"));
  EXPECT_FALSE(client().getPublicServiceList());
  bool called = false;
  client().syncUserData(std::nullopt, [&] { called = true; }, [&](int32_t) { called = true; });
  client().uploadVoIPDeviceToken([&] { called = true; }, [&](int32_t) { called = true; });
  client().getVoIPMediaChannelInfo(1, "", std::nullopt, [&](const std::string&) { called = true; },
                                   [&](int32_t) { called = true; });
  // Checked right after the three calls, so it shows that none of them called back before
  // returning.
  EXPECT_FALSE(called);
}

TEST_F(ZCPublicServiceE2ETest, UserDataComesBackAsARecord) {
  zcproto::DownUserExtendO data;
  data.set_info(R"({"accountInfo":{"userName":"u"},"extra":"e"})");
  commands_.SetAnswer("GuExtend", data);
  // The callbacks may run on another thread. The record is written before done is set, so a waiter
  // that sees done can read the record.
  std::atomic<bool> done{false};
  std::optional<ZCUserData> record;
  client().getUserData([&](const std::optional<ZCUserData>& r) { record = r, done = true; },
                       [&](int32_t) { done = true; });
  ASSERT_TRUE(ZephCloud::Eventually([&] { return done.load(); }, 10));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->encode(), R"({"accountInfo":{"userName":"u"},"extra":"e"})");
}

TEST_F(ZCPublicServiceE2ETest, VoIPTokenIsUploadedWithItsOwnSuccessCode) {
  client().setVoIPDeviceToken("voip-token");
  // The upload must count this status as success: outcome becomes 1 for the success callback, 2
  // for the error callback, and stays 0 while neither has run.
  commands_.SetStatus("upVoipT", 24002);
  std::atomic<int> outcome{0};
  client().uploadVoIPDeviceToken([&] { outcome = 1; }, [&](int32_t) { outcome = 2; });
  ASSERT_TRUE(ZephCloud::Eventually([&] { return outcome.load() != 0; }, 10));
  EXPECT_EQ(outcome.load(), 1);
  EXPECT_FALSE(commands_.QueriesOf("upVoipT").empty());
}
