// The chat manager and screens against the local servers, in one process: the operator stand-in
// (with a chat world of users, friendships and groups), the chat hub serving several clients, its
// navigation and media servers, and this client set up by the chat manager and signed in as the
// demo user 10086 with a per-user store. Used by the chat manager's tests, the chat screens' and the
// stock detail's.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/profile/zu_profile_manager.h"
#include "api/api_test_support.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "chat/app/zephyun_manager.h"
#include "chat/app/zu_friends_data_source.h"
#include "chat/screens/chat_routes.h"
#include "chat/client/client_e2e_testing.h"
#include "chat/engine/net/channel.h"
#include "chat/kit/zcim.h"
#include "peers/api/chat_functions.h"
#include "peers/chat/chat_hub.h"
#include "peers/chat/upload_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/class_registry.h"
#include "platform/services/notifications.h"
#include "platform/ui/responder.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/ui_testing.h"

namespace chat_screens_testing {

inline constexpr const char* kMe = "10086";
inline constexpr const char* kMyAccessToken = "at-chat-test";

class ChatScreensTest : public zc_e2e::ClientE2ETest {
 protected:
  void SetUp() override {
    tavi::resetUIState();
    ZCIM::shareZCIM().resetForTesting();
    tavi::NotificationService::shared().reset();
    ASSERT_TRUE(hub_.Start());
    api_.setRecording(true);  // the tests count what the chat side asked the operator
    startClient(upload_.baseUrl());
    // The demo world of the operator: me, two friends, a stranger and a group of four.
    auto& world = api_.chatWorld();
    world.addUser({10086, "塔维演示", ""});
    world.addUser({10087, "股友", "http://127.0.0.1:1/avatar/10087.png"});
    world.addUser({10088, "老王", ""});
    world.addUser({10089, "路人", ""});
    world.addToken(kMyAccessToken, 10086);
    world.setFriends(10086, 10087, true);
    world.setFriends(10086, 10088, true);
    world.addGroup({"g1", "长线群", "", 10087, {10086, 10087, 10088, 10089}});
    hub_.SetGroupMembers("g1", {"10086", "10087", "10088", "10089"});
    // The operator tells the chat service who is in a group, as the real one does.
    world.setMembersListener([this](const std::string& groupId, const std::vector<int64_t>& members) {
      std::vector<std::string> ids;
      for (int64_t member : members) ids.push_back(std::to_string(member));
      hub_.SetGroupMembers(groupId, ids);
    });
    // Pictures go to the media store with its token.
    zcproto::QNupTokenO token;
    token.set_token("up-token");
    hub_.SetAnswer("qnTkn", serialized(token));
    upload_.setExpectedToken("up-token");
    zcproto::AddUnpushPeriodI download;
    download.set_starttime(upload_.baseUrl() + "/media/picture");
    hub_.SetAnswer("qnUrl", serialized(download));
    navi_.setChatServer("127.0.0.1:" + std::to_string(hub_.Port()));

    tavi::PlistDictionary info = api_testing::infoWithHosts(api_.baseUrl());
    info.set("ZephcloudKey", tavi::PlistValue(tavi::PlistDictionary{{"current", "test"}, {"test", "app-key"}}));
    bundle_ = std::make_unique<tavi::ScopedMainBundle>(info);

    auto& profile = ZUProfileManager::manager();
    profile.resetSessionForTesting();
    profile.setUserId(std::string(kMe));
    profile.setNickName(std::string("塔维演示"));
    profile.setAccessToken(std::string(kMyAccessToken));
    profile.setZephCloudToken(std::string("zc-10086.1"));
    ZUCoreDataIMManager::manager().initializeWithStoreFileName(kMe);

    ZephYunManager::shareZYManager().InitZCIM();
    ASSERT_TRUE(client().setServerInfo(navi_.naviUrl(), upload_.baseUrl()));
    // The process's friends source outlives a test: no table, friend or ask of an earlier one.
    ZUFriendsDataSource::resetForTesting();
  }

  void TearDown() override {
    stopClient();
    hub_.Stop();
    ZCIM::shareZCIM().resetForTesting();
    ZUCoreDataManager::manager().initializeWithStoreFileName("");
    ZUProfileManager::manager().resetSessionForTesting();
    tavi::NotificationService::shared().reset();
    tavi::resetUIState();
  }

  // The manager's sign-in, waited for.
  void signInThroughTheManager() {
    ZephYunManager::shareZYManager().loginToZCIM();
    ASSERT_TRUE(zc_e2e::waitFor([] { return ZCIM::shareZCIM().currentUserInfo() != nullptr; }));
    ASSERT_TRUE(hub_.WaitForUser(kMe, 5));
  }

  // A friend stored in the per-user store.
  static void storeFriend(const std::string& id, const std::string& name, const std::string& remark = "") {
    auto user = std::make_shared<ZUUserModel>(id, name, std::nullopt);
    if (!remark.empty()) user->note = remark;
    ZUCoreDataIMManager::manager().insertUesr(user);
  }

  template <class Message>
  static chatpeer::Bytes serialized(const Message& message) {
    const std::string bytes = message.SerializeAsString();
    return chatpeer::Bytes(bytes.begin(), bytes.end());
  }

  tavi::ApiPeer api_;
  chatpeer::ChatHub hub_{ZephCloud::engine_testing::SettingKey()};
  chatpeer::UploadPeer upload_;
  std::unique_ptr<tavi::ScopedMainBundle> bundle_;
};

// The conversation screen as the manager opens it, by class name through the chat routes, in a test
// program without the chat screens (which build on the manager): it keeps what the opener set.
class RecordedConversationScreen : public UIViewController, public ZUConversationScreen {
 public:
  void setConversationType(unsigned type) override { conversationType = type; }
  void setTargetId(std::string id) override { targetId = std::move(id); }
  void setConversation(std::shared_ptr<ZCConversationModel> model) override { conversation = std::move(model); }

  unsigned conversationType = 0;
  std::string targetId;
  std::shared_ptr<ZCConversationModel> conversation;
};

inline void registerRecordedConversationScreen() {
  tavi::registerToolkitClasses();
  tavi::registerClass<RecordedConversationScreen>(kZUConversationClass, "UIViewController");
}

// The chat side for a test whose fixture is another subsystem's (the stock detail's): the hub, its
// navigation and media servers, and the chat manager set up against them with the application key
// added to the bundle of the moment. Sign-out and the engine's threads are waited for on destruction.
struct LocalChat {
  // The shipped property list's chat scramble key: the fixture's own list may lack it.
  static chatpeer::ScrambleKey shippedKey() {
    tavi::ScopedMainBundle shipped(tavi::Bundle(tavi::Bundle::defaultResourcePath()).infoDictionary());
    return ZephCloud::engine_testing::SettingKey();
  }

  LocalChat() {
    EXPECT_TRUE(hub.Start());
    navi.setChatServer("127.0.0.1:" + std::to_string(hub.Port()));
    tavi::PlistDictionary info = tavi::Bundle::main().infoDictionary();
    info.set("ZephcloudKey", tavi::PlistValue(tavi::PlistDictionary{{"current", "test"}, {"test", "app-key"}}));
    const tavi::PlistDictionary shipped = tavi::Bundle(tavi::Bundle::defaultResourcePath()).infoDictionary();
    if (auto* key = shipped.find("ZCChatScrambleKey")) info.set("ZCChatScrambleKey", *key);
    bundle = std::make_unique<tavi::ScopedMainBundle>(info);
    ZephYunManager::shareZYManager().InitZCIM();
    EXPECT_TRUE(ZCIMClient::sharedZCIMClient().setServerInfo(navi.naviUrl(), upload.baseUrl()));
  }
  ~LocalChat() {
    ZCIM::shareZCIM().logout();
    EXPECT_TRUE(zc_e2e::waitFor([] { return ZCNaviThread::inFlight() == 0; }));
    ZCIMClient::sharedZCIMClient().drainQueues();
    for (int i = 0; i < 10 && ZephCloud::CChannel::LiveThreads() != 0; ++i) tavi::RunLoop::main().runFor(1.0);
    tavi::RunLoop::main().discardPending();
    ZCIM::shareZCIM().resetForTesting();
    hub.Stop();
  }
  // The manager's sign-in with the profile's chat token, waited for.
  bool signIn() {
    ZephYunManager::shareZYManager().loginToZCIM();
    return zc_e2e::waitFor([] { return ZCIM::shareZCIM().currentUserInfo() != nullptr; });
  }

  chatpeer::ChatHub hub{shippedKey()};
  chatpeer::NaviPeer navi;
  chatpeer::UploadPeer upload;
  std::unique_ptr<tavi::ScopedMainBundle> bundle;
};

}  // namespace chat_screens_testing
