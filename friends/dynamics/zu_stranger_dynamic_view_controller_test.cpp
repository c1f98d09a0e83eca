// The stranger's page: what it asks by id or by number, how it draws the record, and the friend request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/app/zephyun_manager.h"
#include "friends/dynamics/zu_stranger_dynamic_view_controller.h"
#include "friends/friends_test_support.h"
#include "peers/api/api_peer.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue_testing.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace zu_stranger_dynamic_view_controller_test {

using friends_testing::Json;

// The ratio colours the cases expect: red above zero, green below it and grey at zero.
const UIColor kRed(255.0 / 255, 77.0 / 255, 85.0 / 255, 1), kGreen(82.0 / 255, 204.0 / 255, 122.0 / 255, 1),
    kGrey(206.0 / 255, 206.0 / 255, 206.0 / 255, 1);

// The base fixture signs the demo user in, registers the friends screens and records chat messages
// into chatSent, so the factory can build the page by name and a test can count what the other
// user was told.
class StrangerPageTest : public ::testing::Test, public friends_testing::FriendsFixture {
 protected:

  // Opens the page as another subsystem would: built by class name, given its id, number or flag
  // through `set`, then pushed above an empty root. `set` runs before the push because the page's
  // requests start from those fields when it appears. The layout pass gives the views their
  // frames, which the header's size check needs. A second call replaces the window's root and the
  // navigation member.
  std::shared_ptr<ZUStrangerDynamicViewController> open(const std::function<void(ZUStrangerDynamicViewController&)>& set) {
    auto page = std::dynamic_pointer_cast<ZUStrangerDynamicViewController>(
        ZUViewControllerFactory::viewControllerWithClass(kZUStrangerDynamicClass));
    EXPECT_TRUE(page);
    set(*page);
    navigation = tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>());
    window()->setRootViewController(navigation);
    navigation->pushViewController(page, false);
    page->view()->layoutIfNeeded();
    return page;
  }
  std::shared_ptr<UINavigationController> navigation;
};

// Each case runs from the two fixtures to the drawn labels. The ratios come as a number, as a
// string or not at all: 0.1234 must read 12.34% in red, the string "0" and a missing key both
// 0.00% in grey. Flag 1 disables the button; flag 2 leaves it looking as flag 0 does.
TEST_F(StrangerPageTest, ARecordByIdDrawsRatiosCountAndTheRequestState) {
  struct Case {
    const char* name;
    Json ratios;
    long long flag;
    const char* stock;
    UIColor stockColour;
    const char* income;
    UIColor incomeColour;
    const char* button;
    bool enabled;
  };
  const Case cases[] = {
      {"a request may be sent", Json{{"stock_ratio", 0.1234}, {"income_ratio", -0.05}}, 0, "12.34%", kRed, "-5.00%", kGreen,
       "加好友看持仓", true},
      {"a request was sent", Json{{"stock_ratio", "0"}}, 1, "0.00%", kGrey, "0.00%", kGrey, "等待对方验证", false},
      {"a plain stranger", Json::object(), 2, "0.00%", kGrey, "0.00%", kGrey, "加好友看持仓", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json record{{"error_no", 0}, {"error_info", ""}, {"user_id", 10090}, {"nick_name", "路人"}, {"profile", "随便\n看看"}};
    // Merges the case's keys into the record; the last case adds none, so the page meets a record
    // without either ratio key.
    record.update(c.ratios);
    peer_.setFixture("user", "func_user_query", record);
    // The count is the length of data_list: three entries must show as 3, and plain numbers will
    // do as entries.
    peer_.setFixture("user", "func_track_query", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array({1, 2, 3})}});
    // Forgets the previous case's requests, so that lastBody below cannot pass on a body an
    // earlier page sent.
    peer_.clearRequests();
    auto page = open([&](ZUStrangerDynamicViewController& p) {
      p.setUserId(10090);
      p.setMatchFlag(c.flag);
    });
    // The record and the count are separate requests, so both answers have to be in before the
    // labels are compared.
    ASSERT_TRUE(waitFor([&] { return page->userInfoDict && page->inquireNum == 3; }));
    drain();
    EXPECT_EQ(peer_.lastBody("user", "func_user_query")["user_id"], 10090);
    EXPECT_EQ(peer_.lastBody("user", "func_track_query")["user_id"], 10090);
    EXPECT_EQ(page->title(), "动态");
    EXPECT_EQ(page->nicknameLabel->text(), "路人");
    EXPECT_EQ(page->profileLabel->displayedLines(), std::vector<std::string>{"随便 看看"}) << "the signature on one line";
    EXPECT_EQ(page->stockRatioLabel->text(), c.stock);
    EXPECT_EQ(page->stockRatioLabel->textColor(), c.stockColour);
    EXPECT_EQ(page->incomeRatioLabel->text(), c.income);
    EXPECT_EQ(page->incomeRatioLabel->textColor(), c.incomeColour);
    EXPECT_EQ(page->inquireNumLabel->text(), "3");
    EXPECT_EQ(page->addFriendButton->titleForState(UIControlStateNormal), c.button);
    EXPECT_EQ(page->addFriendButton->isEnabled(), c.enabled);
    EXPECT_EQ(page->avatarImageView->layer().cornerRadius(), 45);
    // No picture of the user's own: the header keeps its default ground, a picture in the resources.
    auto ground = page->bgImageView->image();
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->name(), "bg_dynamic_default");
    EXPECT_FALSE(ground->isPlaceholder());
    EXPECT_EQ(ground->size(), page->bgImageView->frame().size) << "drawn for the header";
    if (c.flag == 0) renderToPng(*navigation->view(), "dynamics_stranger_375");
  }
}

// A stranger's own cover is blurred as the own page's is, off the main thread: a phone's picture
// held the window while it was blurred there. The header keeps its default ground until then.
TEST_F(StrangerPageTest, AStrangersCoverIsBlurredOffTheMainThread) {
  // The 64 by 64 size is what identifies the cover at the end of the test.
  peer_.setWebPage("/covers/stranger.png", CGImage::imageWithColor(kRed, CGSizeMake(64, 64)).pngData().value_or(""));
  const std::string cover = peer_.baseUrl() + "/covers/stranger.png";
  peer_.setFixture("user", "func_user_query",
                   Json{{"error_no", 0}, {"error_info", ""}, {"user_id", 10090}, {"nick_name", "路人"}, {"backgroud", cover}});
  peer_.setFixture("user", "func_track_query", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array()}});
  std::shared_ptr<ZUStrangerDynamicViewController> page;
  {
    // While this object lives the picture queue is held, so the blur cannot finish; the braces end
    // the hold before the queue is drained below.
    picture_queue_testing::HeldPictureQueue busy;
    page = open([](ZUStrangerDynamicViewController& p) { p.setUserId(10090); });
    // Finding the cover in the cache shows that the download is over: if the default ground is
    // still there afterwards, it is the blur that is missing, not the picture.
    ASSERT_TRUE(waitFor([&] { return page->userInfoDict && tavi::WebImageCache::shared().imageForURL(cover); }));
    drain();
    tavi::advanceClock(0.3);
    ASSERT_TRUE(page->bgImageView->image());
    EXPECT_EQ(page->bgImageView->image()->name(), "bg_dynamic_default") << "the ground waits for the blur";
  }
  // The order matters: the picture queue first finishes the blur, then the main queue takes the
  // result to the view, and the clock then lets a timed change of the picture end before alpha is
  // read.
  tavi::pictureQueue().drain();
  drain();
  tavi::advanceClock(0.3);
  const auto shown = page->bgImageView->image();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->size(), CGSizeMake(64, 64)) << "the stranger's cover, blurred";
  EXPECT_NE(shown->name(), "bg_dynamic_default");
  EXPECT_EQ(page->bgImageView->alpha(), 1);
  // The cache is shared by the whole process and also kept on disk; a cover left there could spare
  // a later test its download.
  tavi::WebImageCache::shared().clear();
  tavi::WebImageCache::shared().clearDisk();
}

TEST_F(StrangerPageTest, APageOpenedByNumberLearnsTheIdThenAsksTheCount) {
  // The lookup gives the id as a string, while the page keeps and sends a number: "10090" has to
  // become 10090.
  peer_.setFixture("user", "func_query_match_user",
                   Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array({{{"user_id", "10090"}, {"nick_name", "路人"}}})}});
  auto page = open([](ZUStrangerDynamicViewController& p) { p.setMobile("13900000002"); });
  ASSERT_TRUE(waitForRequests("func_track_query", 1));
  drain();
  EXPECT_EQ(peer_.lastBody("user", "func_query_match_user")["mobile"], "13900000002");
  EXPECT_EQ(page->userId, 10090);
  EXPECT_EQ(peer_.lastBody("user", "func_track_query")["user_id"], 10090) << "asked with the id the lookup gave";
  // One request shows that the page asked nothing while its id was still 0, and did not ask twice
  // once it had the id.
  EXPECT_EQ(peer_.requestsFor("user", "func_track_query").size(), 1u);
  EXPECT_TRUE(peer_.requestsFor("user", "func_user_query").empty());
}

TEST_F(StrangerPageTest, TheFriendRequestGoesAsChannel2AndTellsTheUser) {
  peer_.setFixture("user", "func_user_query", Json{{"error_no", 0}, {"error_info", ""}, {"user_id", 10090}, {"nick_name", "路人"}});
  std::vector<long long> accepted;
  auto page = open([&](ZUStrangerDynamicViewController& p) {
    p.setUserId(10090);
    p.acceptMatchBlock = [&](long long id) { accepted.push_back(id); };
  });
  ASSERT_TRUE(waitFor([&] { return page->userInfoDict != nullptr; }));

  // The refusal comes first: the same page must go back to offering the request and be able to
  // send it again.
  peer_.script("user", "func_friend_add", tavi::ApiScript::failure(9, "请求失败"));
  tavi::tapButton(page->addFriendButton);
  EXPECT_EQ(page->addFriendButton->titleForState(UIControlStateNormal), "正在添加...");
  ASSERT_TRUE(waitForRequests("func_friend_add", 1));
  drain();
  EXPECT_EQ(page->addFriendButton->titleForState(UIControlStateNormal), "加好友看持仓");
  EXPECT_TRUE(accepted.empty());
  EXPECT_TRUE(chatSent.empty()) << "a refused request tells no one";

  peer_.clearScripts();
  peer_.setFixture("user", "func_friend_add", Json{{"error_no", 0}, {"error_info", ""}});
  tavi::advanceClock(2.0);
  tavi::tapButton(page->addFriendButton);
  // The count includes the refused request, since the peer's record of requests was not cleared in
  // between.
  ASSERT_TRUE(waitForRequests("func_friend_add", 2));
  drain();
  const Json body = peer_.lastBody("user", "func_friend_add");
  EXPECT_EQ(body["source_channel"], 2) << "a number here, unlike the contacts' \"5\"";
  EXPECT_EQ(body["to_user_id"], 10090);
  EXPECT_EQ(page->addFriendButton->titleForState(UIControlStateNormal), "等待对方验证");
  EXPECT_EQ(page->infoLabel->text(), "已向对方发送好友邀请");
  EXPECT_EQ(accepted, std::vector<long long>{10090});
  ASSERT_EQ(chatSent.size(), 1u);
  EXPECT_EQ(chatSent[0].objectName, "add_friend");
  EXPECT_EQ(chatSent[0].targetId, "10090");
  EXPECT_FALSE(chatSent[0].data) << "the command carries no data";
}

// The request's answer is late, and so is the page's count of inquiries: the person taps again
// while the request is on its way (the count arriving meanwhile), then once more on "等待对方验证"
// and after the page's data comes again. One request goes, and the stranger is told once.
TEST_F(StrangerPageTest, TapsWhileTheRequestIsLateAndAfterItSendOneRequest) {
  peer_.setFixture("user", "func_user_query", Json{{"error_no", 0}, {"error_info", ""}, {"user_id", 10090}, {"nick_name", "路人"}});
  peer_.setFixture("user", "func_friend_add", Json{{"error_no", 0}, {"error_info", ""}});
  // On the manual clock the count is answered after 1 and the friend request, scripted below,
  // after 3, so the count's redraw falls inside the wait for the request.
  peer_.script("user", "func_track_query", tavi::ApiScript::late(1));
  auto page = open([&](ZUStrangerDynamicViewController& p) { p.setUserId(10090); });
  ASSERT_TRUE(waitFor([&] { return page->userInfoDict != nullptr; }));
  const tavi::ApiScript late = tavi::ApiScript::late(3);
  peer_.script("user", "func_friend_add", late);
  tavi::tapButton(page->addFriendButton);
  ASSERT_TRUE(waitForRequests("func_friend_add", 1));
  // At 1.5 the count is in and the friend request still has 1.5 to go.
  tavi::advanceClock(1.5);
  drain();
  EXPECT_EQ(page->addFriendButton->titleForState(UIControlStateNormal), "正在添加...") << "the late count offers nothing";
  tavi::tapButton(page->addFriendButton);
  // Moves to 1.5 + 4 = 5.5 after the first tap, well past the answer due at 3.
  tavi::advanceClock(late.delay + 1);
  drain();
  EXPECT_EQ(page->addFriendButton->titleForState(UIControlStateNormal), "等待对方验证");
  tavi::tapButton(page->addFriendButton);
  tavi::advanceClock(late.delay + 1);
  drain();
  page->updateDatas();  // the page's data read again
  // The redraw works from the request state, so that state has to have changed with the answer;
  // were it still 0, the button would be offered again and this tap would send a second request.
  tavi::tapButton(page->addFriendButton);
  drain();
  EXPECT_EQ(peer_.requestsFor("user", "func_friend_add").size(), 1u);
  EXPECT_EQ(chatSent.size(), 1u);
  EXPECT_EQ(page->addFriendButton->titleForState(UIControlStateNormal), "等待对方验证");

  // A refusal gives the button back.
  peer_.clearScripts();
  peer_.script("user", "func_friend_add", tavi::ApiScript::failure(9, "请求失败"));
  auto again = open([&](ZUStrangerDynamicViewController& p) { p.setUserId(10090); });
  ASSERT_TRUE(waitFor([&] { return again->userInfoDict != nullptr; }));
  tavi::tapButton(again->addFriendButton);
  ASSERT_TRUE(waitForRequests("func_friend_add", 2));
  drain();
  EXPECT_TRUE(again->addFriendButton->isEnabled());
  EXPECT_EQ(again->addFriendButton->titleForState(UIControlStateNormal), "加好友看持仓");
}

}  // namespace zu_stranger_dynamic_view_controller_test
