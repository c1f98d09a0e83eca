/*
 * Drives the card screen against a scripted server peer and checks both what the person sees and
 * what the server is sent. A screen test sets up its fixtures, calls open, which pushes the screen
 * and waits for the list, and then acts through the screen's own methods, such as
 * operationviewResult in place of a drag. Answers arrive asynchronously, so the tests wait before
 * they check a result. The last test fills a single card from the nib without a screen.
 */
#include "match/zu_received_match_view_controller.h"

#include "quotekit/views/rise_fall_colors.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_im_models.h"
#include "match/match_test_support.h"
#include "peers/api/api_peer.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

class ReceivedMatchCardsTest : public ::testing::Test, public MatchFixture {
 protected:
  // The store is opened before a test body runs, because accepting a request writes the sender
  // into it.
  ReceivedMatchCardsTest() { ZUCoreDataManager::manager().initializeWithStoreFileName("10086"); }
  ~ReceivedMatchCardsTest() override { ZUCoreDataManager::manager().initializeWithStoreFileName(""); }

  void open() {
    screen_ = push(std::make_shared<ZUReceivedMatchViewController>());
    ASSERT_TRUE(waitForCalls("func_new_match_query"));
    ASSERT_TRUE(waitFor([&] { return !screen_->receviedMatchs().empty() || !screen_->msgLabel->isHidden(); }));
    tavi::advanceClock(0.5);
  }
  // Three requests answered by the fixtures.
  void threeRequests() {
    signIn();
    Json list = Json::array();
    // The ids run from 30000 to 30002, so a test can tell from the id which card was answered.
    for (int i = 0; i < 3; ++i) list.push_back({{"user_id", 30000 + i}, {"nick_name", "请求" + std::to_string(i)}, {"sex", 1}});
    peer_.setFixture("user", "func_new_match_query", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", list}});
    peer_.setFixture("user", "func_friend_action", Json{{"error_no", 0}, {"error_info", ""}});
  }
  // Scrolls the strip so that card `index` comes to rest in the middle.
  void bringToMiddle(long index) {
    // The offset puts the card's midpoint at the middle of the visible width, the point
    // scrollViewDidEndDecelerating looks up. An unanimated offset change brings no deceleration,
    // so the callback is called by hand; the layout pass comes first so that the card's attributes
    // exist.
    auto collection = screen_->cardCollectionView.lock();
    collection->layoutIfNeeded();
    auto attributes = collection->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem(index, 0));
    ASSERT_TRUE(attributes.has_value());
    collection->setContentOffset(CGPointMake(CGRectGetMidX(attributes->frame) - collection->bounds().size.width / 2, 0), false);
    screen_->scrollViewDidEndDecelerating(*collection);
  }
  std::string counter() const { return screen_->currentIndexLabel.lock()->text(); }
  bool panelHidden() const { return screen_->operationPanelView.lock()->isHidden(); }

  std::shared_ptr<ZUReceivedMatchViewController> screen_;
};

TEST_F(ReceivedMatchCardsTest, TheMiddleCardAcceptedLeavesTheStripAndTheCounterFollows) {
  threeRequests();
  // Set beforehand, so that the check after open proves the screen cleared it.
  tavi::UserDefaults::standard().setBool(true, "10086_NewMatch");
  open();
  EXPECT_FALSE(tavi::UserDefaults::standard().boolForKey("10086_NewMatch"));
  EXPECT_EQ(counter(), "1/3");
  EXPECT_FALSE(panelHidden());
  EXPECT_TRUE(screen_->msgLabel->isHidden());
  renderToPng(*screen_->view(), "match_received_cards");

  // Item 2 is the third card, so the request must name 30002. Two cards remain, and the index
  // drops from 3 to 2.
  bringToMiddle(2);
  EXPECT_EQ(counter(), "3/3");
  screen_->operationviewResult(true);
  ASSERT_TRUE(waitForCalls("func_friend_action"));
  ASSERT_TRUE(waitFor([&] { return screen_->receviedMatchs().size() == 2; }));
  const Json body = peer_.lastBody("user", "func_friend_action");
  EXPECT_EQ(body["to_user_id"], 30002);
  EXPECT_EQ(body["friend_status"], "1");
  EXPECT_EQ(toast(), "勾搭成功");
  EXPECT_EQ(counter(), "2/2");
  EXPECT_EQ(acceptMessages, std::vector<std::string>{"30002"});
  EXPECT_NE(ZUCoreDataIMManager::manager().findUserByID("30002"), nullptr);

  // Ignored: the server hears "3", nothing is stored.
  screen_->operationviewResult(false);
  ASSERT_TRUE(waitForCalls("func_friend_action", 2));
  ASSERT_TRUE(waitFor([&] { return screen_->receviedMatchs().size() == 1; }));
  EXPECT_EQ(peer_.lastBody("user", "func_friend_action")["friend_status"], "3");
  EXPECT_EQ(toast(), "已忽视");
  EXPECT_EQ(counter(), "1/1");

  // Already friends counts as answered; the last card gone leaves the empty state.
  peer_.script("user", "func_friend_action", tavi::ApiScript::failure(10040, "已是好友"));
  // The scripted code equals kAlreadyFriends: the card goes, but no second greeting is sent, so
  // acceptMessages keeps its one entry from the first accept.
  screen_->operationviewResult(true);
  ASSERT_TRUE(waitForCalls("func_friend_action", 3));
  ASSERT_TRUE(waitFor([&] { return screen_->receviedMatchs().empty(); }));
  EXPECT_EQ(toast(), "已是好友关系");
  EXPECT_EQ(counter(), "0/0");
  EXPECT_TRUE(panelHidden());
  EXPECT_FALSE(screen_->msgLabel->isHidden());
  EXPECT_EQ(screen_->msgLabel->text(), "未收到新Match或Match已清空");
  EXPECT_EQ(acceptMessages.size(), 1u);
}

// The answer to the card's accept is late and the person taps accept, then ignore, again: the
// request is answered once and its sender greeted once.
TEST_F(ReceivedMatchCardsTest, TapsWhileACardsAnswerIsLateAnswerItOnce) {
  threeRequests();
  open();
  // The answer comes three seconds late, so both later taps fall while 30000 is still held in
  // answering_.
  const tavi::ApiScript late = tavi::ApiScript::late(3);
  peer_.script("user", "func_friend_action", late);
  screen_->operationviewResult(true);
  ASSERT_TRUE(waitForCalls("func_friend_action"));
  screen_->operationviewResult(true);
  screen_->operationviewResult(false);
  tavi::advanceClock(late.delay + 1);
  ASSERT_TRUE(waitFor([&] { return screen_->receviedMatchs().size() == 2; }));
  // A second wait of the same length gives a wrongly sent request time to be answered and show up
  // in the checks below.
  tavi::advanceClock(late.delay + 1);
  EXPECT_EQ(peer_.requestsFor("user", "func_friend_action").size(), 1u);
  EXPECT_EQ(acceptMessages, std::vector<std::string>{"30000"});
  EXPECT_EQ(screen_->receviedMatchs().size(), 2u) << "the next card is still waiting";
  EXPECT_EQ(counter(), "1/2");
}

TEST_F(ReceivedMatchCardsTest, ACardIsLaidOutAtTheSizeItIsShown) {
  threeRequests();
  // The screen is opened anew for each width, since the card's size is derived from the screen's.
  atBothWidths([&](CGFloat width) {
    open();
    auto collection = screen_->cardCollectionView.lock();
    collection->layoutIfNeeded();
    auto card = std::dynamic_pointer_cast<ZUMatchDetailCollectionViewCell>(
        collection->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
    ASSERT_TRUE(card);
    card->layoutIfNeeded();
    const CGSize size = card->bounds().size;
    EXPECT_EQ(tavi::testing_support::controlsPastTheSides(card), std::vector<std::string>{});
    EXPECT_EQ(CGRectGetMidX(card->portraitImageView.lock()->frame()), size.width / 2) << "the avatar centred";
    const CGRect shield = card->shieldButton.lock()->frame();
    EXPECT_LE(CGRectGetMaxY(shield), size.height) << "the shield button inside the card";
    // The stock line ends at 260 and the button starts at 262 or lower, whatever the card's
    // height.
    EXPECT_GE(shield.origin.y, CGRectGetMaxY(card->positionLabel.lock()->frame()));
    renderToPng(*screen_->view(), "match_received_cards_" + std::to_string(static_cast<int>(width)));
  });
}

TEST_F(ReceivedMatchCardsTest, ARefusalKeepsTheCardAndClearingEmptiesTheStrip) {
  signInDemoUser();
  open();
  ASSERT_EQ(screen_->receviedMatchs().size(), 2u);
  // One above the already-friends code, so it counts as a plain refusal: the server's text is
  // shown and the card stays to be answered again.
  peer_.script("user", "func_friend_action", tavi::ApiScript::failure(10041, "没有该好友请求"));
  screen_->operationviewResult(true);
  ASSERT_TRUE(waitFor([&] { return toast() == "没有该好友请求"; }));
  EXPECT_EQ(screen_->receviedMatchs().size(), 2u);
  peer_.clearScripts();

  // A failed clear has to keep both cards; the list is emptied only when the second attempt
  // succeeds.
  peer_.script("user", "func_new_match_clear", tavi::ApiScript::failure(1, "系统繁忙"));
  screen_->clearoutRecivedMatch();
  EXPECT_EQ(hudTextIn(screen_->view()), "清空Match…");
  ASSERT_TRUE(waitFor([&] { return toast() == "清空失败"; }));
  EXPECT_EQ(screen_->receviedMatchs().size(), 2u);
  peer_.clearScripts();
  screen_->clearoutRecivedMatch();
  ASSERT_TRUE(waitForCalls("func_new_match_clear", 2));
  ASSERT_TRUE(waitFor([&] { return screen_->receviedMatchs().empty(); }));
  EXPECT_EQ(counter(), "0/0");
  EXPECT_TRUE(panelHidden());
  EXPECT_FALSE(screen_->msgLabel->isHidden());
  // With the list empty, operationviewResult returns before any request, so the count stays at the
  // 1 made by the refusal.
  screen_->operationviewResult(true);
  tavi::advanceClock(0.5);
  EXPECT_EQ(peer_.requestsFor("user", "func_friend_action").size(), 1u) << "no card, no answer";
}

// The same card is filled three times, so a later record must replace what an earlier one left. A
// ratio of 0.0123 reads 1.23% in the rising colour, a ratio of 0 reads 0.00% in a neutral one, and
// a missing stock name gives 暂无.
TEST(ReceivedMatchCardTest, ACardShowsItsUserWithoutSourceOrShield) {
  tavi::testing_support::AppFixture app;
  registerZUReceivedMatchViewControllerNib();
  auto card = tavi::InterfaceBuilder::loadObject<ZUMatchDetailCollectionViewCell>("ZUMatchDetailCollectionViewCell");
  card->displayWithModel(Json{{"nick_name", "甲"}, {"profile", "价值投资"}, {"income_ratio", 0.0123}, {"sex", 1}});
  EXPECT_EQ(card->positionLabel.lock()->text(), "暂无");
  EXPECT_EQ(card->incomeLabel.lock()->text(), "1.23%");
  EXPECT_EQ(card->incomeLabel.lock()->textColor(), tavi::kRiseColor);
  EXPECT_EQ(card->genderImageName, "icon_register_boy");
  EXPECT_TRUE(card->sourceLabel.lock()->isHidden());
  card->displayWithModel(Json{{"nick_name", "乙"}, {"profile", "价值\n只买龙头"}});
  EXPECT_EQ(card->desLabel.lock()->displayedLines(), std::vector<std::string>{"价值 只买龙头"})
      << "a signature typed over two lines reads on the card's one line";
  card->displayWithModel(Json{{"stock_name", "茅台"}, {"income_ratio", 0}, {"sex", 0}});
  EXPECT_EQ(card->positionLabel.lock()->text(), "茅台");
  EXPECT_EQ(card->incomeLabel.lock()->text(), "0.00%");
  EXPECT_EQ(card->incomeLabel.lock()->textColor(), zumatch::rgb(63, 69, 63));
  EXPECT_EQ(card->genderImageName, "icon_register_girl");
}

}  // namespace
