#include "match/zu_nearby_people_view_controller.h"

#include "quotekit/views/rise_fall_colors.h"
#include "match/match_test_support.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

class NearbyCardsTest : public ::testing::Test, public MatchFixture {
 protected:
  // The screen once its first answer arrived, at a scripted position.
  std::shared_ptr<ZUNearbyPeopleViewController> open() {
    // Longitude comes first here, as in the position string; the request test reads 30.2741 back
    // as the latitude.
    scriptFix(120.1551, 30.2741);
    screen_ = push(std::make_shared<ZUNearbyPeopleViewController>());
    EXPECT_TRUE(waitForCalls("func_query_nearby_user"));
    tavi::runPendingTasks();
    // An answer that brings no users shows up only as a toast, so either one ends the wait.
    waitFor([&] { return !screen_->receviedMatchs().empty() || !toast().empty(); });
    tavi::advanceClock(0.6);
    return screen_;
  }
  // A world of `n` users nearby, answered by the fixtures to a caller the demo world does not know.
  void usersNearby(int n) {
    signIn();
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
      // Ids follow the list order, so the first id on a page tells which page it is: page p,
      // counted from 0, begins at 20000 + 10p. The sexes alternate, starting with 0.
      list.push_back({{"user_id", 20000 + i}, {"nick_name", "用户" + std::to_string(i)}, {"sex", i % 2},
                      {"income_ratio", 0.01}, {"stock_name", "平安银行"}, {"position_str", "120.150000,30.270000"}});
    }
    peer_.setFixture("user", "func_query_nearby_user", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", list}});
  }
  std::vector<int64_t> shownIds() const {
    std::vector<int64_t> ids;
    // Each user needs a numeric user_id: get throws on a string, and operator[] on a const object
    // must not be given a missing key.
    for (const auto& u : screen_->displayMatchs()) ids.push_back(u["user_id"].get<int64_t>());
    return ids;
  }
  bool panelHidden() const { return screen_->operationPanelView.lock()->isHidden(); }

  std::shared_ptr<ZUNearbyPeopleViewController> screen_;
};

TEST_F(NearbyCardsTest, PagesOfTenUntilThereAreNoMore) {
  struct Case {
    int users;
    // With 11 users the pages are 10 and 1: one press shows the card with id 20010, and the next
    // press gives the toast. With exactly 10 the first press already gives it, since a full page
    // does not promise another.
    std::vector<size_t> pages;  // the cards after the answer, then after each press that shows more
  } cases[] = {{10, {10}}, {11, {10, 1}}, {20, {10, 10}}, {3, {3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.users);
    usersNearby(c.users);
    open();
    ASSERT_EQ(screen_->receviedMatchs().size(), static_cast<size_t>(c.users));
    EXPECT_EQ(screen_->displayMatchs().size(), c.pages[0]);
    EXPECT_EQ(shownIds().front(), 20000);
    // The index counts from 1, so a fresh page with its first card in view reports 1, not 0.
    EXPECT_EQ(screen_->currentIndex(), 1);
    EXPECT_FALSE(panelHidden());
    for (size_t p = 1; p < c.pages.size(); ++p) {
      screen_->nextPage();
      EXPECT_EQ(screen_->displayMatchs().size(), c.pages[p]);
      EXPECT_EQ(shownIds().front(), 20000 + static_cast<int>(p * 10));
    }
    // The press past the end must leave the last page as it was instead of emptying it or going
    // round to the first.
    screen_->nextPage();
    EXPECT_EQ(toast(), "没有更多了");
    EXPECT_EQ(screen_->displayMatchs().size(), c.pages.back());
    // open also stops waiting on a toast, so one still showing from this case could end the next
    // wait before the users arrive.
    tavi::advanceClock(2);
  }
}

TEST_F(NearbyCardsTest, IgnoringCardsMovesTheIndexAndHidesThePanelWhenThePageIsEmpty) {
  struct Case {
    int users;
    // Three users are a single page that is the whole list, so two ignored cards leave 1. Twelve
    // users make pages of 10 and 2; ignoring both cards of the second page empties that page,
    // while the whole list keeps its 12.
    size_t leftInWholeList;  // after ignoring the page's two last cards
  } cases[] = {{3, 1}, {12, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.users);
    usersNearby(c.users);
    open();
    if (c.users > 10) screen_->nextPage();  // the page of two
    ASSERT_EQ(screen_->displayMatchs().size(), c.users > 10 ? 2u : 3u);
    const long last = static_cast<long>(screen_->displayMatchs().size());
    // The last card in view, ignored: the index moves to the new last card.
    screen_->scrollViewDidEndDecelerating(*screen_->cardCollectionView.lock());
    screen_->operationviewResult(false);  // the first card
    EXPECT_EQ(toast(), "已忽视");
    EXPECT_EQ(static_cast<long>(screen_->displayMatchs().size()), last - 1);
    screen_->operationviewResult(false);
    EXPECT_EQ(screen_->receviedMatchs().size(), c.leftInWholeList) << "only a list of ten or fewer loses the user";
    if (c.users > 10) {
      EXPECT_TRUE(screen_->displayMatchs().empty());
      // An empty page still reports index 1, so the index alone does not prove that there is a
      // card; the hidden panel is what tells the two apart.
      EXPECT_EQ(screen_->currentIndex(), 1);
      EXPECT_TRUE(panelHidden());
    } else {
      EXPECT_EQ(screen_->currentIndex(), 1);
      EXPECT_FALSE(panelHidden());
    }
    EXPECT_TRUE(peer_.requestsFor("user", "func_friend_add").empty()) << "the server is not told";
    tavi::advanceClock(2);
  }
}

TEST_F(NearbyCardsTest, ReleasedRightAsksFromChannelTwoAndTellsTheUser) {
  signInDemoUser();
  open();
  ASSERT_FALSE(screen_->displayMatchs().empty());
  EXPECT_EQ(screen_->myPostion(), "120.155100,30.274100");
  const Json body = peer_.lastBody("user", "func_query_nearby_user");
  EXPECT_EQ(body["match_flag"], "2");
  EXPECT_EQ(body["distance"], "10000");
  EXPECT_DOUBLE_EQ(body["user_lat"].get<double>(), 30.2741);
  // A copy, because the accepted request removes this user from the page and a reference into it
  // would no longer name the same user.
  const Json first = screen_->displayMatchs()[0];
  const size_t before = screen_->displayMatchs().size();
  tavi::advanceClock(0.6);
  renderToPng(*screen_->view(), "match_nearby_cards");

  screen_->operationviewResult(true);
  ASSERT_TRUE(waitForCalls("func_friend_add"));
  // The chat command follows the server's answer, so seeing the request arrive is not enough and
  // the command needs its own wait.
  ASSERT_TRUE(waitFor([&] { return !addFriendCommands.empty(); }));
  const Json add = peer_.lastBody("user", "func_friend_add");
  // JSON equality also compares the kind of value: a number sent on as a string would fail here.
  // The chat command, in contrast, carries the id as text.
  EXPECT_EQ(add["to_user_id"], first["user_id"]) << "as delivered";
  EXPECT_EQ(add["source_channel"], "2");
  EXPECT_EQ(addFriendCommands, std::vector<std::string>{std::to_string(first["user_id"].get<int64_t>())});
  EXPECT_EQ(toast(), "勾搭成功");
  EXPECT_EQ(screen_->displayMatchs().size(), before - 1);

  // A friend already: the server's text, and the card stays.
  peer_.script("user", "func_friend_add", tavi::ApiScript::failure(10040, "已是好友关系"));
  tavi::advanceClock(2);
  screen_->operationviewResult(true);
  // The count covers the whole test, so 2 means the first request plus this one.
  ASSERT_TRUE(waitForCalls("func_friend_add", 2));
  ASSERT_TRUE(waitFor([&] { return toast() == "已是好友关系"; }));
  // Still one fewer than at the start: the accepted request took one card, the refused one none.
  EXPECT_EQ(screen_->displayMatchs().size(), before - 1);
}

TEST_F(NearbyCardsTest, NoPositionWarnsAndCloses) {
  signIn();
  // Pushed directly, because open waits for a query that must not be sent without a position.
  screen_ = push(std::make_shared<ZUNearbyPeopleViewController>());
  tavi::LocationSource::shared().fail(tavi::kCLErrorLocationUnknown);
  tavi::advanceClock(0.5);
  auto alert = topAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->alertMessage(), "为了提供快速和精准的Match服务，塔维炒股需要开始GPS");
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"去开启", "取消"}));
  ASSERT_TRUE(alert->chooseButton("取消"));
  tavi::advanceClock(0.5);
  EXPECT_NE(topClass(), "ZUNearbyPeopleViewController");
  EXPECT_TRUE(peer_.requestsFor("user", "func_query_nearby_user").empty());
}

TEST_F(NearbyCardsTest, ACardShowsItsUserAndAMapOfBothPositions) {
  signIn();
  registerMatchScreens();
  auto card = tavi::InterfaceBuilder::loadObject<ZUNeabyPeopleCollectionViewCell>("ZUNeabyPeopleCollectionViewCell");
  ASSERT_NE(card, nullptr);
  // The ratio is shown times 100 with two decimals, so 0.0123 gives 1.23%, and it may arrive as
  // text, as in "-0.05". The colour follows its sign, with a neutral one for zero. A missing stock
  // name reads like an empty one, and a missing sex gives the same icon as 0.
  struct Case {
    Json user;
    const char *stock, *income;
    UIColor colour;
    const char* gender;
  } cases[] = {
      {{{"stock_name", "平安银行"}, {"income_ratio", 0.0123}, {"sex", 1}}, "平安银行", "1.23%", tavi::kRiseColor, "icon_register_boy"},
      {{{"stock_name", ""}, {"income_ratio", 0}, {"sex", 0}}, "暂无", "0.00%", zumatch::rgb(63, 69, 63), "icon_register_girl"},
      {{{"income_ratio", "-0.05"}}, "暂无", "-5.00%", tavi::kFallColor, "icon_register_girl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.income);
    // One card serves all the rows, as a reused cell would, so each call has to overwrite what the
    // row before left behind.
    card->displayWithModel(c.user, "120.155100,30.274100");
    EXPECT_EQ(card->positionLabel.lock()->text(), c.stock);
    EXPECT_EQ(card->incomeLabel.lock()->text(), c.income);
    EXPECT_EQ(card->incomeLabel.lock()->textColor(), c.colour);
    EXPECT_EQ(card->genderImageName, c.gender);
  }
  const std::string base = peer_.baseUrl() + "/staticimage/v2?ak=L0ca1StaticMapKey00000000000000AB&mcode=com.tavi.stock"
                           "&width=400&height=200&markers=120.155100,30.274100";
  // Both marker styles stay in the query even when only the own marker is sent; the other's
  // position, when there is one, is joined to the own by an encoded "|".
  const std::string tail = "&zoom=13&markerStyles=m,A%7Cm,B,0xff0000";
  EXPECT_EQ(ZUNeabyPeopleCollectionViewCell::mapUrlWithPosition("120.154892,30.274298", "120.155100,30.274100"),
            base + "%7C120.154892,30.274298" + tail);
  EXPECT_EQ(ZUNeabyPeopleCollectionViewCell::mapUrlWithPosition("", "120.155100,30.274100"), base + tail)
      << "no position: the own marker alone";
}

TEST_F(NearbyCardsTest, ACardIsLaidOutAtTheSizeItIsShown) {
  usersNearby(3);
  atBothWidths([&](CGFloat width) {
    open();
    auto collection = screen_->cardCollectionView.lock();
    // Layout has to run before a cell is asked for, since the collection makes its cells while
    // laying out.
    collection->layoutIfNeeded();
    auto card = std::dynamic_pointer_cast<ZUNeabyPeopleCollectionViewCell>(
        collection->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
    // A failed assertion here leaves only the lambda, not the whole test.
    ASSERT_TRUE(card);
    card->layoutIfNeeded();
    const CGFloat cardWidth = card->bounds().size.width;
    EXPECT_LT(cardWidth, width);
    EXPECT_EQ(tavi::testing_support::controlsPastTheSides(card), std::vector<std::string>{});
    EXPECT_EQ(CGRectGetMidX(card->portraitImageView.lock()->frame()), cardWidth / 2) << "the avatar centred";
    EXPECT_EQ(CGRectGetMidX(card->nameLabel.lock()->frame()), cardWidth / 2);
    const CGRect map = card->mapImageView.lock()->frame();
    EXPECT_GE(map.origin.y, CGRectGetMaxY(card->positionLabel.lock()->frame())) << "the map under the stock line";
    // The map fills the card down to its bottom edge; the tolerance absorbs rounding in the layout
    // sums.
    EXPECT_NEAR(CGRectGetMaxY(map), card->bounds().size.height, 0.01);
    renderToPng(*screen_->view(), "match_nearby_cards_" + std::to_string(static_cast<int>(width)));
  });
}

// The panel's delegate, recording what a drag told it.
struct PanelResults : ZUOperationViewDelegate {
  // One entry per call, so an empty list proves that the delegate was not called at all.
  std::vector<bool> results;
  void operationviewResult(bool add) override { results.push_back(add); }
};

TEST_F(NearbyCardsTest, TheHandleReleasedRightAddsLeftIgnoresAndAtTheMiddleNothing) {
  auto panel = ZUOperationView::createWithTrack(CGRectMake(0, 500, 375, 70));
  auto results = std::make_shared<PanelResults>();
  // The panel holds its delegate weakly; this local pointer is what keeps the recorder alive
  // during the drags.
  panel->delegate = results;
  window()->addSubview(panel);
  const CGFloat middle = 375.0 / 2;
  struct Case {
    // On a panel 375 wide the track starts at 60 and is 255 wide, with its middle at 127.5. The
    // ends of the drags fall at 227.5 and 27.5 in the track, just inside the 25 to 230 the handle
    // can travel, and the last one exactly on the middle.
    CGFloat to;
    std::vector<bool> told;
  } cases[] = {{middle + 100, {true}}, {middle - 100, {false}}, {middle, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    results->results.clear();
    tavi::drag(window(), CGPointMake(middle, 535), CGPointMake(c.to, 535), 8);
    EXPECT_EQ(results->results, c.told);
    // Longer than the 0.2 seconds the spring back takes, so the handle and labels have settled.
    tavi::advanceClock(0.3);
    EXPECT_EQ(panel->handle->center().x, middle) << "the handle springs back";
    EXPECT_DOUBLE_EQ(panel->leftLabel->alpha(), 0.1);
    EXPECT_DOUBLE_EQ(panel->rightLabel->alpha(), 0.1);
  }
  // The label the handle moves toward lights up.
  panel->updateLabelAlphaWithOffset(255, 255);
  EXPECT_DOUBLE_EQ(panel->rightLabel->alpha(), 1);
  // 63.75 lies halfway between the left end and the middle at 127.5, hence 63.75 / 127.5 = 0.5.
  panel->updateLabelAlphaWithOffset(63.75, 255);
  EXPECT_DOUBLE_EQ(panel->leftLabel->alpha(), 0.5);
}

}  // namespace
