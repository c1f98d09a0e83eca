/*
 * Caches a user twice in the shared chat kit and checks that the later name wins, then that logout
 * empties the cache and the current user.
 */
#include "platform/chatkit/chat_kit.h"

#include <gtest/gtest.h>

namespace tavi {
namespace {

TEST(ChatKitTest, SignOutForgetsTheCurrentUserAndTheCache) {
  auto& kit = ChatKit::shared();
  kit.resetForTesting();
  kit.refreshUserInfoCache({"7", "甲", "http://p/7.png"}, "7");
  kit.refreshUserInfoCache({"7", "乙", ""}, "7");
  kit.setCurrentUserInfo({"7", "乙", ""});
  EXPECT_EQ(kit.cachedUserInfo("7")->name, "乙");
  kit.logout();
  EXPECT_FALSE(kit.cachedUserInfo("7"));
  EXPECT_FALSE(kit.currentUserInfo());
  EXPECT_EQ(kit.logoutCount(), 1);
}

}  // namespace
}  // namespace tavi
