// What other subsystems open of chat, made by class name as they make it: the conversation with
// its type and target, and the contact picker with its delegate.
#include "chat/screens/chat_routes.h"

#include <gtest/gtest.h>

#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "chat/kit/zc_kit_models.h"
#include "chat/screens/chat_screens.h"
#include "chat/screens/zu_build_new_group_view_controller.h"
#include "chat/screens/zu_conversation_view_controller.h"

namespace chat_routes_test {

// Registration runs once for the whole suite, since the tests only look class names up. The chat
// screens go in ahead of the placeholders so that their names belong to the real classes; with a
// placeholder under either name, the casts below would give null.
class ChatRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerChatScreens();
    registerPlaceholderScreens();
  }
};

TEST_F(ChatRoutesTest, TheConversationOpensOnItsTypeAndTarget) {
  // The factory hands back the interface type, so the cast to the concrete class both reaches its
  // fields and proves which class the name produced.
  auto conversation = std::dynamic_pointer_cast<ZUConversationViewController>(
      ZUScreenWithClass<ZUConversationScreen>(kZUConversationClass, [](ZUConversationScreen& screen) {
        screen.setConversationType(3);
        screen.setTargetId("g7");
      }));
  ASSERT_TRUE(conversation);
  EXPECT_EQ(conversation->conversationType, 3u);
  EXPECT_EQ(conversation->targetId, "g7");
  // Without setConversation there is no row to count from, so both the unread and the new-message
  // marks stay off.
  EXPECT_FALSE(conversation->conversation);
  EXPECT_FALSE(conversation->enableUnreadMessageIcon || conversation->enableNewComingMessageIcon);
}

TEST_F(ChatRoutesTest, AConversationOpenedFromItsRowAnnouncesItsUnreadAndNewMessages) {
  auto row = std::make_shared<ZCConversationModel>();
  row->conversationType = 1;
  row->targetId = "10087";
  row->unreadMessageCount = 12;
  auto conversation = std::dynamic_pointer_cast<ZUConversationViewController>(
      ZUScreenWithClass<ZUConversationScreen>(kZUConversationClass, [&](ZUConversationScreen& screen) {
        screen.setConversationType(1);
        screen.setTargetId("10087");
        screen.setConversation(row);
      }));
  ASSERT_TRUE(conversation);
  // Pointer equality: the screen holds the row object itself, not a copy, and takes its count of
  // 12 from it.
  EXPECT_EQ(conversation->conversation, row);
  EXPECT_EQ(conversation->unReadMessage, 12);
  EXPECT_TRUE(conversation->enableUnreadMessageIcon && conversation->enableNewComingMessageIcon);
}

struct Chooser : ZUBuildNewGroupViewControllerDelegate {
  std::vector<std::shared_ptr<ZUUserModel>> chosen;
  void viewControllerDidSelectedItem(ZUBuildNewGroupViewController&,
                                     const std::vector<std::shared_ptr<ZUUserModel>>& items) override {
    chosen = items;
  }
};

TEST_F(ChatRoutesTest, ThePickerHandsTheChosenFriendsToTheDelegateItWasGiven) {
  // The picker is given only a weak pointer, so this local must own the chooser until
  // actionConfirm has run.
  auto chooser = std::make_shared<Chooser>();
  auto picker = std::dynamic_pointer_cast<ZUBuildNewGroupViewController>(
      ZUScreenWithClass<ZUBuildNewGroupScreen>(kZUBuildNewGroupClass, [&](ZUBuildNewGroupScreen& screen) {
        screen.setDelegate(chooser);
      }));
  ASSERT_TRUE(picker);
  // Stands in for ticking a row. Group building, which asks for at least two friends, is not
  // switched on, so one is enough.
  picker->selectedItems = {std::make_shared<ZUUserModel>("7", "甲", std::nullopt)};
  picker->actionConfirm();
  // Fatal on a mismatch, because the next line indexes the first element.
  ASSERT_EQ(chooser->chosen.size(), 1u);
  EXPECT_EQ(chooser->chosen[0]->userId, "7");
}

}  // namespace chat_routes_test
