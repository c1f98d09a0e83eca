// Two chat clients through the local servers: this process is the demo user 10086 with the chat
// manager and views; the friend 10087 is a chat client in a process of its own
// (chat_e2e_partner_main.cpp). Every content and command crosses in both directions, and on this
// side arrives decoded, stored, counted on the badge, notified and acted on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/zu_view_controller_factory.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/app/partner_process_test_support.h"
#include "chat/app/zu_app_messages.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/screens/chat_screens.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/services/audio.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"

namespace chat_two_clients_e2e_test {

using chat_screens_testing::ChatScreensTest;
using Json = nlohmann::json;

class TwoClientsTest : public ChatScreensTest {
 protected:
  static void SetUpTestSuite() { CGGraphicsInstallBackend(); }
  void SetUp() override {
    ChatScreensTest::SetUp();
    registerChatScreens();
    tabs_ = tavi::makeUI<UITabBarController>();
    std::vector<std::shared_ptr<UIViewController>> tabs;
    for (int i = 0; i < 5; ++i) tabs.push_back(tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>()));
    tabs_->setViewControllers(tabs);
    ZUViewControllerFactory::factory().setMainViewController(tabs_);
    signInThroughTheManager();
    UIApplication::sharedApplication().setApplicationState(UIApplicationState::Background);
  }
  void TearDown() override {
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    tavi::UserDefaults::standard().removeObjectForKey("10086_NewMatch");
    ChatScreensTest::TearDown();
  }
  // The stored messages of the conversation with 10087, oldest first, by object name.
  std::map<std::string, std::shared_ptr<ZCMessage>> storedFromPartner() {
    std::map<std::string, std::shared_ptr<ZCMessage>> byName;
    for (const auto& message : client().getLatestMessages(1, "10087", 50)) byName[message->objectName.value_or("")] = message;
    return byName;
  }
  template <class Content>
  std::shared_ptr<Content> storedContent(const std::string& objectName) {
    auto stored = storedFromPartner();
    auto it = stored.find(objectName);
    return it == stored.end() ? nullptr : std::dynamic_pointer_cast<Content>(it->second->content);
  }

  std::shared_ptr<UITabBarController> tabs_;
};

TEST_F(TwoClientsTest, EveryContentAndCommandCrossesBetweenTwoClientsThroughTheLocalServers) {
  const std::string errors = tavi::joinPath(tavi::homeDirectory(), "partner.log");
  const int fromUs = 10;
  chat_screens_testing::PartnerProcess partner(
      CHAT_E2E_PARTNER,
      "--navi " + navi_.naviUrl() + " --upload " + upload_.baseUrl() +
          " --token zc-10087.1 --to 10086 --group g1 --expect " + std::to_string(fromUs),
      errors);
  std::vector<Json> matches;
  bool friendAdded = false;
  auto match = tavi::NotificationCenter::defaultCenter().addObserverForName("match_friend", nullptr, [&](const tavi::Notification& n) {
    matches.push_back(Json::parse(std::any_cast<nlohmann::ordered_json>(n.object()).dump()));
  });
  auto added = tavi::NotificationCenter::defaultCenter().addObserverForName("add_friend", nullptr,
                                                                             [&](const tavi::Notification&) { friendAdded = true; });

  // ---- From the partner to us: 13 messages, 9 of them stored in our private conversation.
  ASSERT_TRUE(zc_e2e::waitFor([&] { return partner.countStartingWith("sent ") + partner.countStartingWith("failed ") == 13; }, 60))
      << tavi::readFile(errors).value_or("");
  EXPECT_EQ(partner.countStartingWith("failed "), 0u);
  ASSERT_TRUE(zc_e2e::waitFor([&] { return storedFromPartner().size() == 9 && friendAdded && !matches.empty(); }, 30));
  client().drainQueues();
  tavi::RunLoop::main().runFor(0.5);

  auto text = storedContent<ZCTextMessage>("ZC:TxtMsg");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->content, "你好，看看这个 http://127.0.0.1/s");
  auto picture = storedContent<ZCImageMessage>("ZC:ImgMsg");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->imageUrl().value_or("").rfind(upload_.baseUrl(), 0), 0u) << "uploaded, then sent by its address";
  EXPECT_FALSE(picture->thumbnailImage().isNull());
  auto voice = storedContent<ZCVoiceMessage>("ZC:VcMsg");
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->duration, 2);
  ASSERT_TRUE(voice->wavAudioData());
  EXPECT_NEAR(tavi::AudioPlayer::durationOf(*voice->wavAudioData()), 2.0, 0.05) << "AMR on the wire, back to 2 s of sound";
  auto location = storedContent<ZCLocationMessage>("ZC:LBSMsg");
  ASSERT_TRUE(location);
  EXPECT_EQ(location->locationName, "外滩");
  auto stock = storedContent<ZUStockMessage>("ZU:stock");
  ASSERT_TRUE(stock);
  EXPECT_EQ(stock->stockCode, "600570");
  EXPECT_EQ(stock->stockPrice, "35.50");
  auto inquiry = storedContent<ZUInquireMessage>("ZU:inquireMessage");
  ASSERT_TRUE(inquiry);
  EXPECT_EQ(inquiry->validity, "360");
  EXPECT_GT(inquiry->beginTime, 1e9);
  auto card = storedContent<ZURecommendFriendMessage>("ZU:recommendFriendMessage");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->userId, "10088");
  auto information = storedContent<ZUInfomationMessage>("ZU:informationMessage");
  ASSERT_TRUE(information);
  EXPECT_EQ(information->conversationDigest(), "[塔维口令]");
  auto accept = storedContent<ZUAcceptMessage>("ZU:AgreeReq");
  ASSERT_TRUE(accept);
  EXPECT_EQ(accept->friendName, "股友");

  // The commands: a match signal, the partner's own record (the operator reports them friends),
  // and a deletion the operator does not confirm; the friend-accepted greeting is checked too, with
  // no conversation list there, and keeps the remark the record gave.
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0]["user_id"], "10087");
  EXPECT_EQ(matches[0]["nick_name"], "股友");
  EXPECT_TRUE(tavi::UserDefaults::standard().boolForKey("10086_NewMatch"));
  auto stored = ZUCoreDataIMManager::manager().findUserByID("10087");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->note, "老股友");
  ASSERT_TRUE(zc_e2e::waitFor([&] { return api_.requestsFor("user", "func_is_friend_ship").size() == 3; }));
  tavi::RunLoop::main().runFor(0.2);
  stored = ZUCoreDataIMManager::manager().findUserByID("10087");
  ASSERT_TRUE(stored) << "the friendship still stands";
  EXPECT_EQ(stored->note, "老股友");
  EXPECT_TRUE(stored->isFriend());

  // The group's message: the manager's notification, 2 s later; the badge counts all ten.
  auto& service = tavi::NotificationService::shared();
  ASSERT_TRUE(zc_e2e::waitFor([&] { return !service.scheduledLocalNotifications().empty(); }));
  const auto notice = service.scheduledLocalNotifications().front();
  EXPECT_TRUE(notice.alertBody.ends_with(":群里好")) << notice.alertBody;
  EXPECT_EQ(notice.userInfo["zc"]["tId"], "g1");
  ASSERT_TRUE(zc_e2e::waitFor([&] { return tabs_->viewControllers()[1]->tabBarItem()->badgeValue() == "10"; }));

  // The server's own trade dynamic, and a content whose payload is broken: stored, empty.
  hub_.PublishAsServer("10087", 1, "10086", "ZU:tradeDynamicMessage",
                       R"({"stock_name":"恒生电子","stock_code":"600570","stock_type":"XSHG.ESA","stock_price":"35.5","status":"1"})");
  hub_.PublishAsServer("10087", 1, "10086", "ZU:stock", "{broken");
  ASSERT_TRUE(zc_e2e::waitFor([&] { return client().getMessageCount(1, "10087") == 11; }));
  auto latest = client().getLatestMessages(1, "10087", 2);
  auto broken = std::dynamic_pointer_cast<ZUStockMessage>(latest[0]->content);
  ASSERT_TRUE(broken);
  EXPECT_FALSE(broken->stockCode || broken->stockName || broken->stockPrice);
  auto trade = std::dynamic_pointer_cast<ZUTradeDynamicMessage>(latest[1]->content);
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->tradeType, "1");

  // ---- From us to the partner: every content and command, through the manager and the views.
  auto& manager = ZephYunManager::shareZYManager();
  auto& kit = ZCIM::shareZCIM();
  std::atomic<int32_t> imageError{0};
  manager.sendStockMessageToUsers({std::string("10087")}, "浦发银行", "600000", "XSHG.ESA", "10.23");
  manager.sendInquireMessageToUsers({std::string("10087")}, "问问", "t-1", "浦发银行", "600000", "XSHG.ESA", "能买吗",
                                    "10086", "塔维演示", "");
  manager.sendFriendCardToUsers({std::string("10087")}, nlohmann::ordered_json{{"nick_name", "老王"}, {"user_id", "10088"}});
  manager.sendInformationToUsers({std::string("10087")}, nlohmann::ordered_json{{"title", "早盘"}, {"url", "http://127.0.0.1/n"}});
  manager.sendAcceptMessageToUserId("10087");
  manager.sendAddFriendCommandMessageToUserId("10087", nullptr);
  manager.sendDeleteFriendCommandMessageToUser("10087");
  kit.sendMessage(1, "10087", ZCTextMessage::messageWithContent("收到"), std::nullopt, std::nullopt, nullptr, nullptr);
  kit.sendMessage(1, "10087", ZCVoiceMessage::messageWithAudio(tavi::makeWav(std::vector<int16_t>(8000, 100), 8000), 1),
                  std::nullopt, std::nullopt, nullptr, nullptr);
  kit.sendMediaMessage(1, "10087",
                       ZCImageMessage::messageWithImage(CGImage::imageWithColor(UIColor(0.3, 0.6, 0.9, 1), CGSizeMake(40, 40))),
                       std::nullopt, std::nullopt, nullptr, [&](int32_t code, int64_t) { imageError = code; });
  // The picture's upload finishes on this main loop: run it while the partner receives.
  EXPECT_TRUE(zc_e2e::waitFor([&] { return partner.countStartingWith("received ") == static_cast<size_t>(fromUs); }, 60));
  const int partnerStatus = partner.finish();
  std::string ours;
  for (const auto& message : hub_.Messages()) {
    if (message.fromUserId == "10086") ours += message.objectName + " ";
  }
  ASSERT_EQ(partnerStatus, 0) << ours << " image error " << imageError.load();
  EXPECT_EQ(partner.countStartingWith("received "), static_cast<size_t>(fromUs));
  EXPECT_EQ((*partner.received("ZU:stock"))["stock_code"], "600000");
  EXPECT_EQ((*partner.received("ZU:inquireMessage"))["deadline"], "360");
  EXPECT_EQ((*partner.received("ZU:recommendFriendMessage"))["user_id"], "10088");
  EXPECT_EQ((*partner.received("ZU:informationMessage"))["title"], "早盘");
  EXPECT_EQ((*partner.received("ZU:AgreeReq"))["friendId"], "10086");
  EXPECT_EQ((*partner.received("ZC:TxtMsg"))["content"], "收到");
  EXPECT_TRUE(partner.received("ZC:VcMsg"));
  EXPECT_TRUE(partner.received("ZC:ImgMsg"));
  for (const auto& line : partner.lines()) {
    if (line.rfind("received ZC:CmdMsg", 0) == 0) {
      EXPECT_NE(line.find("\"id\":\"10086\""), std::string::npos) << line;
    }
  }
  EXPECT_EQ(partner.countStartingWith("received ZC:CmdMsg"), 2u);
  // The pushes an offline partner would have seen.
  std::vector<std::string> pushes;
  for (const auto& message : hub_.Messages()) {
    if (message.fromUserId == "10086") pushes.push_back(message.pushText);
  }
  ASSERT_GE(pushes.size(), 2u);
  EXPECT_EQ(pushes[0], "塔维演示向你分享了股票，前往查看");
  tavi::NotificationCenter::defaultCenter().removeObserver(match);
  tavi::NotificationCenter::defaultCenter().removeObserver(added);
}

// The user signs in on a second phone: the operator's server issues a new chat token and tells the
// chat server. The first phone's connection, signed in with the token put out, went on getting every
// chat of the user. It is kicked: this client reports it kicked and stays away through its retries,
// while the other phone, a client in a process of its own signed in with the new token, gets the
// user's chat, and this one none.
TEST_F(ChatScreensTest, ASignInOnAnotherPhoneKicksTheFirstWhichGetsNoneOfTheUsersChatsAfter) {
  struct Statuses : ZCConnectionStatusChangeDelegate {
    void onConnectionStatusChanged(int64_t status) override { seen.push_back(status); }
    std::vector<int64_t> seen;
  };
  hub_.TrustOnlyGivenTokens();
  hub_.SetUserToken(chat_screens_testing::kMe, "zc-10086.1");  // this phone's sign-in: the profile's token
  signInThroughTheManager();
  auto statuses = std::make_shared<Statuses>();
  client().setZCConnectionStatusChangeDelegate(statuses);

  hub_.SetUserToken(chat_screens_testing::kMe, "zc-10086.2");
  EXPECT_TRUE(zc_e2e::waitFor([] { return client().getConnectionStatus() == ZCConnectionStatusKickedOffline; }));
  const std::string errors = tavi::joinPath(tavi::homeDirectory(), "other-phone.log");
  chat_screens_testing::PartnerProcess otherPhone(
      CHAT_E2E_PARTNER, "--navi " + navi_.naviUrl() + " --upload " + upload_.baseUrl() + " --token zc-10086.2 --expect 1",
      errors);
  ASSERT_TRUE(zc_e2e::waitFor([&] { return otherPhone.line("ready").has_value(); }, 30))
      << otherPhone.all() << tavi::readFile(errors).value_or("");
  hub_.PublishAsServer("10087", 1, chat_screens_testing::kMe, "ZC:TxtMsg", R"({"content":"换手机了？"})");
  EXPECT_EQ(otherPhone.finish(), 0) << otherPhone.all() << tavi::readFile(errors).value_or("");
  const auto received = otherPhone.received("ZC:TxtMsg");
  ASSERT_TRUE(received) << otherPhone.all();
  EXPECT_EQ((*received)["content"], "换手机了？");

  // Past the retries' first steps (1, 2, 4, … s) and more.
  tavi::RunLoop::main().runFor(130);
  client().drainQueues();
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusKickedOffline);
  EXPECT_EQ(statuses->seen, std::vector<int64_t>{ZCConnectionStatusKickedOffline}) << "it reconnected";
  EXPECT_TRUE(client().getLatestMessages(1, "10087", 10).empty()) << "the chat reached the phone put out";
}

}  // namespace chat_two_clients_e2e_test
