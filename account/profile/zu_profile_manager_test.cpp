#include "account/profile/zu_profile_manager.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"

namespace {

TEST(ProfileManagerTest, ReadsTheStoreAtEveryCall) {
  tavi::ScopedTemporaryHome home;
  auto& profile = ZUProfileManager::manager();
  EXPECT_EQ(profile.userId(), std::nullopt);
  EXPECT_EQ(profile.authID(), std::nullopt);

  auto& defaults = tavi::UserDefaults::standard();
  defaults.setObject(std::string("10086"), "UserId");
  defaults.setObject(std::string("auth-1"), "AuthID");
  defaults.setObject(std::string("token-1"), "UserToken");
  EXPECT_EQ(profile.userId(), "10086");
  EXPECT_EQ(profile.authID(), "auth-1");
  EXPECT_EQ(profile.userToken(), "token-1");

  defaults.removeObjectForKey("UserToken");
  EXPECT_EQ(profile.userToken(), std::nullopt);
}

}  // namespace
