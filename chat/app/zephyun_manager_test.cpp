#include "chat/app/zephyun_manager.h"

#include <gtest/gtest.h>

#include "account/profile/zu_profile_manager.h"
#include "app/zu_task_status_listener.h"
#include "chat/client/client_e2e_testing.h"
#include "chat/kit/zcim.h"

namespace {

struct DoneRecorder : TaskStatusListenerDelegate {
  std::vector<std::string> done;
  void taskStatusListenerTaskDone(const std::string& task) override { done.push_back(task); }
};

class ChatSignInTest : public zc_e2e::ClientE2ETest {
 protected:
  void SetUp() override {
    ZephYunManager::shareZYManager();  // set up once, before the fixture points the client at the peers
    startClient();
  }
  void TearDown() override {
    ZephYunManager::shareZYManager().setTaskStatusListener(nullptr);
    ZUProfileManager::manager().resetSessionForTesting();
    ZCIM::shareZCIM().resetForTesting();
    stopClient();
  }
};

TEST_F(ChatSignInTest, TheChatSignInReportsDoneAndMakesTheUserTheViewsCurrentUser) {
  auto& profile = ZUProfileManager::manager();
  profile.setZephCloudToken("token-1");
  profile.setNickName("塔维演示");
  profile.setUserAvatar("http://127.0.0.1/a.png");
  ZCIM::shareZCIM().refreshUserInfoCache(std::make_shared<ZCUserInfo>("old", "旧", ""), "old");
  auto recorder = std::make_shared<DoneRecorder>();
  auto listener = std::make_shared<ZUTaskStatusListener>();
  listener->delegate = recorder;
  listener->registerTask(ZephYunManager::shareZYManager());
  listener->startListen();

  ZephYunManager::shareZYManager().loginToZCIM();
  EXPECT_FALSE(ZCIM::shareZCIM().getUserInfoCache("old")) << "the views were signed out first";
  ASSERT_TRUE(zc_e2e::waitFor([&] { return !recorder->done.empty(); }));
  EXPECT_EQ(recorder->done, std::vector<std::string>{"ZephYunManager"});
  const auto current = ZCIM::shareZCIM().currentUserInfo();
  ASSERT_TRUE(current);
  const ZCUserInfo expected("user-1", "塔维演示", "http://127.0.0.1/a.png");
  EXPECT_TRUE(current->isEqual(&expected));
}

}  // namespace
