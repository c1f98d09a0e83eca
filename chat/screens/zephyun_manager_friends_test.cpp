// What the friends screens ask of the chat manager: the friend card and the two friend commands go to
// the private conversation of each user in order, a cleared chat is announced, and a user's page
// opens the chat titled by the stored remark.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "chat/screens/zephyun_manager.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/ui/navigation_controller.h"

namespace {

using Json = nlohmann::ordered_json;

class ChatManagerFriendsTest : public ::testing::Test {
 protected:
};

// Cards and commands as sent are pinned by the send tests against the chat hub.

TEST_F(ChatManagerFriendsTest, ClearingAChatIsAnnouncedWithItsConversation) {
  Json announced;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      ZephYunManager::kClearMessageNotification, nullptr,
      [&](const tavi::Notification& n) { announced = n.userInfo(); });
  ZephYunManager::shareZYManager().deleteMessagesWithTargetId("10087", 1);
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(announced, (Json{{"conversationType", 1}, {"targetId", "10087"}}));
}

TEST_F(ChatManagerFriendsTest, AUsersPageOpensTheChatTitledByTheRemark) {
  tavi::testing_support::AppFixture app;
  tavi::ScopedTemporaryHome home;
  ZUCoreDataIMManager::manager().initializeWithStoreFileName("10086");
  auto stored = std::make_shared<ZUUserModel>("10087", "股友", std::nullopt);
  stored->note = "老同学";
  ZUCoreDataIMManager::manager().insertUesr(stored);
  auto page = tavi::makeUI<ZUBaseViewController>();
  auto navigation = tavi::makeUI<UINavigationController>(page);
  ZephYunManager::shareZYManager().joinChatControllerWithTarget("10087", 1, nullptr, page);
  auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(navigation->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->targetId, "10087");
  EXPECT_EQ(chat->conversationType, 1u);
  EXPECT_EQ(chat->title(), "老同学");

  // A screen outside a navigation stack opens nothing.
  ZephYunManager::shareZYManager().joinChatControllerWithTarget("10087", 1, nullptr, tavi::makeUI<ZUBaseViewController>());
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
  ZUCoreDataManager::manager().initializeWithStoreFileName("");
}

}  // namespace
