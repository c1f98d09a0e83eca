// A friend request between two phones through the local servers: the demo user 小鹿 (10090), a chat
// client in a process of its own (match_e2e_partner_main.cpp), asks the operator to add this
// process's demo user 10086 and sends the "add_friend" chat command; here the chat manager raises the
// new-match flag, the received-matches screen lists the request and its accept button makes the two
// friends at the operator and sends the accept message back over the chat, which the other phone
// receives before it finds the friendship at the operator.
#include <gtest/gtest.h>

#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/app/partner_process_test_support.h"
#include "match/match_test_support.h"
#include "match/zu_received_new_match_view_controller.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/button.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

class MatchTwoPhonesTest : public ::testing::Test, public MatchFixture {
 protected:
  MatchTwoPhonesTest() { ZUCoreDataManager::manager().initializeWithStoreFileName("10086"); }
  ~MatchTwoPhonesTest() override {
    chat_.reset();
    ZUCoreDataManager::manager().initializeWithStoreFileName("");
    tavi::UserDefaults::standard().removeObjectForKey("10086_NewMatch");
  }
  void SetUp() override {
    // The real chat manager sends, not the fixture's recorders.
    zumatch::setAddFriendCommandSender(nullptr);
    zumatch::setAcceptMessageSender(nullptr);
    signInDemoUser();
    chat_ = std::make_unique<chat_screens_testing::LocalChat>();
    ASSERT_TRUE(chat_->signIn());
    ASSERT_TRUE(chat_->hub.WaitForUser("10086", 5));
  }

  std::unique_ptr<chat_screens_testing::LocalChat> chat_;
};

TEST_F(MatchTwoPhonesTest, ARequestFromTheOtherPhoneIsListedAcceptedAndAnsweredOverTheChat) {
  std::vector<Json> heard;
  auto observer = tavi::NotificationCenter::defaultCenter().addObserverForName(
      "match_friend", nullptr, [&](const tavi::Notification& n) { heard.push_back(std::any_cast<Json>(n.object())); });
  const std::string errors = tavi::joinPath(tavi::homeDirectory(), "partner.log");
  chat_screens_testing::PartnerProcess partner(MATCH_E2E_PARTNER,
                                               "--api " + peer_.baseUrl() + " --navi " + chat_->navi.naviUrl() +
                                                   " --upload " + chat_->upload.baseUrl() +
                                                   " --mobile 13800138004 --password 123456 --to 10086",
                                               errors);

  // The other phone's request reaches the operator and, as a command, this phone's chat manager.
  ASSERT_TRUE(zc_e2e::waitFor([&] { return partner.line("asked").has_value() && !heard.empty(); }, 60))
      << tavi::readFile(errors).value_or("");
  tavi::NotificationCenter::defaultCenter().removeObserver(observer);
  EXPECT_EQ(heard[0]["user_id"], "10090");
  EXPECT_EQ(heard[0]["nick_name"], "小鹿");
  EXPECT_TRUE(tavi::UserDefaults::standard().boolForKey("10086_NewMatch"));
  const Json asked = peer_.lastBody("user", "func_friend_add");
  EXPECT_EQ(asked["to_user_id"], 10086);

  // The received matches list it first; accepting answers the operator and the other phone.
  auto screen = push(std::make_shared<ZUReceivedNewMatchViewController>());
  ASSERT_TRUE(waitFor([&] { return !screen->receviedMatchs().empty(); }));
  EXPECT_FALSE(tavi::UserDefaults::standard().boolForKey("10086_NewMatch")) << "seen";
  EXPECT_EQ(screen->receviedMatchs()[0]["user_id"], 10090) << "the newest request first";
  auto table = screen->tableView.lock();
  auto row = std::dynamic_pointer_cast<ZUNewMatchTableViewCell>(
      screen->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_NE(row, nullptr);
  tavi::tapButton(row->acceptBtn.lock());
  ASSERT_TRUE(zc_e2e::waitFor([&] { return partner.line("friends ").has_value(); }, 60)) << tavi::readFile(errors).value_or("");
  EXPECT_EQ(partner.finish(), 0) << partner.all() << tavi::readFile(errors).value_or("");
  EXPECT_EQ(partner.line("friends "), "1") << "the operator reports the friendship to the other phone";
  const auto accept = partner.line("received ZU:AgreeReq ");
  ASSERT_TRUE(accept);
  const Json payload = Json::parse(*accept, nullptr, false);
  EXPECT_NE(payload.dump().find("10086"), std::string::npos) << *accept;
  EXPECT_NE(payload.dump().find("塔维演示"), std::string::npos) << *accept;
  EXPECT_NE(ZUCoreDataIMManager::manager().findUserByID("10090"), nullptr) << "stored here as a friend";
  EXPECT_EQ(peer_.lastBody("user", "func_friend_action")["friend_status"], "1");
}

}  // namespace
