// Shared pieces of the friends tests: the API peer signed in as the demo user, that user's store
// open, the friends screens registered, the manual clock, a recorder of the chat messages the screens
// send about friendships, and a PNG writer for a person to look.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "api/api_test_support.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_view_controller_factory.h"
#include "friends/friends_screens.h"
#include "friends/zu_friend_chat_commands.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/ui_testing.h"

namespace friends_testing {

using Json = nlohmann::ordered_json;

class FriendsFixture : public api_testing::ApiFixture {
 public:
  explicit FriendsFixture(tavi::ApiPeer::Options options = {}) : ApiFixture(std::move(options)) {
    CGGraphicsInstallBackend();
    registerFriendsScreens();
    registerPlaceholderScreens();
    signIn();
    ZUCoreDataIMManager::manager().initializeWithStoreFileName("10086");
    zufriends::setFriendChatRecorder([this](const zufriends::FriendChatMessage& m) { chatSent.push_back(m); });
  }
  ~FriendsFixture() {
    zufriends::setFriendChatRecorder(nullptr);
    ZUCoreDataManager::manager().initializeWithStoreFileName("");
  }

  // The friend commands and cards the screens sent through chat, in order.
  std::vector<zufriends::FriendChatMessage> chatSent;

  // A friend record as func_friend_query answers it.
  static Json friendRecord(const std::string& id, const std::string& nick, const std::string& remark = "",
                           const std::string& mobile = "", const std::string& subscribed = "0") {
    return Json{{"user_id", id},        {"nick_name", nick},       {"user_avatar", ""},
                {"mobile_no", mobile},  {"friend_remark", remark}, {"user_subscribe_status", subscribed}};
  }
};

}  // namespace friends_testing
