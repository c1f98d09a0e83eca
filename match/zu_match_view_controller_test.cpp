#include "match/zu_match_view_controller.h"

#include "account/profile/zu_profile_manager.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_im_models.h"
#include "chat/app/chat_app_test_support.h"
#include "match/match_test_support.h"
#include "platform/ui/button.h"

namespace {

using match_testing::MatchFixture;

class MatchHubTest : public ::testing::Test, public MatchFixture {
 protected:
  MatchHubTest() { ZUCoreDataManager::manager().initializeWithStoreFileName("10086"); }
  ~MatchHubTest() override { ZUCoreDataManager::manager().initializeWithStoreFileName(""); }
};

TEST_F(MatchHubTest, EntriesOpenTheirScreensAndAScanOpensTheLinkTheFriendOrTheStranger) {
  signIn();
  ZUCoreDataIMManager::manager().insertUesr(ZUUserModel::initWithUserInfo({{"user_id", "10087"}, {"nick_name", "股友"}}));
  // A stranger who wrote, kept for the conversation: no friend.
  auto stranger = ZUUserModel::initWithUserInfo({{"user_id", "10090"}, {"nick_name", "小鹿"}});
  stranger->relationStatus = ZUUserModel::kRelationConversationOnly;
  ZUCoreDataIMManager::manager().insertUesr(stranger);
  auto hub = push(std::make_shared<ZUMatchViewController>());
  EXPECT_EQ(hub->title(), "Match一下");
  renderToPng(*hub->view(), "match_hub");

  tavi::tapButton(hub->matchStockBtn.lock());
  tavi::advanceClock(0.5);
  EXPECT_EQ(topClass(), "ZUMatchSameStockViewController");
  nav_->popToViewController(hub, false);
  tavi::advanceClock(0.5);

  struct Case {
    const char *scanned, *page;
  } cases[] = {{"http://example.test/page", "ZUBaseWebViewController"},
               {"10087", "ZUMyTradeDynamicViewController"},
               {"10090", "ZUStrangerDynamicViewController"},
               {"55555", "ZUStrangerDynamicViewController"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scanned);
    hub->handleScanResult(c.scanned);
    tavi::advanceClock(0.5);
    EXPECT_EQ(topClass(), c.page);
    EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());
    if (auto web = std::dynamic_pointer_cast<ZUBaseWebViewController>(nav_->topViewController())) {
      EXPECT_EQ(web->urlString, c.scanned);
    }
    nav_->popToViewController(hub, false);
    tavi::advanceClock(0.5);
  }
  // The own code leaves the hub to the factory's own page; nothing is pushed here.
  hub->handleScanResult("10086");
  tavi::advanceClock(0.5);
  EXPECT_EQ(topClass(), "ZUMatchViewController");
}

// Right after a sign-in on a new phone nothing has fetched the friends list yet. A friend who writes
// then is the friend's page at the scan, not the page to add them; a stranger who writes stays one.
TEST_F(MatchHubTest, WhoWroteBeforeTheFriendsListIsScannedAsTheOperatorKnowsThem) {
  signInDemoUser();
  chat_screens_testing::LocalChat chat;
  ASSERT_TRUE(chat.signIn());
  ASSERT_TRUE(chat.hub.WaitForUser("10086", 5));
  auto hub = push(std::make_shared<ZUMatchViewController>());
  struct Case {
    const char *writer, *page;
  } cases[] = {{"10087", "ZUMyTradeDynamicViewController"}, {"10090", "ZUStrangerDynamicViewController"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    auto& store = ZUCoreDataIMManager::manager();
    ASSERT_FALSE(store.findUserByID(c.writer));
    chat.hub.PublishAsServer(c.writer, 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
    ASSERT_TRUE(waitFor([&] { return store.findUserByID(c.writer) != nullptr; })) << "the conversation's row is named";
    hub->handleScanResult(c.writer);
    tavi::advanceClock(0.5);
    EXPECT_EQ(topClass(), c.page);
    nav_->popToViewController(hub, false);
    tavi::advanceClock(0.5);
  }
}

}  // namespace
