#include "chat/app/zephyun_manager.h"

#include <gtest/gtest.h>

#include "account/profile/zu_profile_manager.h"
#include "api/api_test_support.h"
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

// An avatar the user uploaded is kept in the profile without a token (the operator's download
// address wants one): the views get it with the token of the moment, so one's own messages show it
// after a start on a kept sign-in as they did right after the change.
class OperatorHostSignInTest : public ChatSignInTest {
 protected:
  // The operator's host in the main bundle before any thread of the client reads it.
  void SetUp() override {
    bundle_ = std::make_unique<tavi::ScopedMainBundle>(api_testing::infoWithHosts("https://api.example"));
    ChatSignInTest::SetUp();
  }
  void TearDown() override {
    ChatSignInTest::TearDown();
    bundle_.reset();
  }
  std::unique_ptr<tavi::ScopedMainBundle> bundle_;
};

TEST_F(OperatorHostSignInTest, TheViewsGetAnUploadedAvatarReadyToLoad) {
  auto& profile = ZUProfileManager::manager();
  profile.setZephCloudToken("token-1");
  profile.setAccessToken(std::string("at-now"));
  profile.setUserAvatar("https://api.example/user/func_file_download/file-1/");
  ZephYunManager::shareZYManager().loginToZCIM();
  ASSERT_TRUE(zc_e2e::waitFor([] { return ZCIM::shareZCIM().currentUserInfo() != nullptr; }));
  EXPECT_EQ(ZCIM::shareZCIM().currentUserInfo()->portraitUri, "https://api.example/user/func_file_download/file-1/at-now");
}

}  // namespace
