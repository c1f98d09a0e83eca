/*
 * Runs the nearby search from the press to the finished list, with scripted positions and server
 * answers, and checks the screen, the profile and the requests sent. A test signs in, opens the
 * screen, presses Match through search() and then works on rows taken from the list. Requests are
 * counted from the start of the test, so each expected number includes the two that a search
 * sends. Time moves only as far as a test advances the clock or waits. The last two tests need no
 * screen: they check the row texts and the rings' counter.
 */
#include "match/zu_location_view_controller.h"

#include "match/match_test_support.h"
#include "match/zu_location_item_view.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

// The helpers work on screen_, so open() comes first; the list, its table and its rows exist only
// after a search.
class NearbyListTest : public ::testing::Test, public MatchFixture {
 protected:
  std::shared_ptr<ZULocationViewController> open() {
    screen_ = push(std::make_shared<ZULocationViewController>());
    return screen_;
  }
  // Match pressed at a position; true once the list is over the map.
  bool search(double longitude, double latitude, size_t listRequests = 2) {
    // The position is set before the press, which starts the location updates. Longitude goes
    // first, unlike in the coordinate the map takes.
    scriptFix(longitude, latitude);
    tavi::tapButton(screen_->matchBtn.lock());
    tavi::runPendingTasks();
    // The default of two is one request from the loading list and one from startMatch. Their
    // arrival is not enough, because the list is added only in the completion, so the superview is
    // awaited too.
    return waitForCalls("func_query_nearby_user", listRequests) &&
           waitFor([&] { return screen_->locationItemView() && screen_->locationItemView()->superview(); });
  }
  // The row of the last stranger nearby to whom no request went yet, or -1.
  long strangerRow() const {
    long index = -1;
    const auto& users = screen_->locationItemView()->nearbyInfo();
    for (size_t i = 0; i < users.size(); ++i) {
      // Later matches overwrite earlier ones: if rows 0 and 2 qualify, the result is 2. The values
      // are compared as numbers, so a text "0" would not match.
      if (users[i]["match_send_flag"] == 0 && users[i]["friend_status"] == 0) index = static_cast<long>(i);
    }
    return index;
  }
  std::shared_ptr<UITableView> table() const { return screen_->locationItemView()->tableView.lock(); }
  std::shared_ptr<ZULocationItemTableViewCell> row(long index) const {
    // Asked of the list itself: the table keeps cells of the rows on screen only.
    return std::dynamic_pointer_cast<ZULocationItemTableViewCell>(
        screen_->locationItemView()->cellForRowAtIndexPath(*table(), NSIndexPath::indexPathForRow(index, 0)));
  }

  std::shared_ptr<ZULocationViewController> screen_;
};

TEST_F(NearbyListTest, AFixIsKeptAndSearchedWithTwoListRequestsWhileTheRingsPlay) {
  signInDemoUser();
  open();
  auto map = screen_->myMapView.lock();
  EXPECT_FALSE(map->zoomEnabled);
  EXPECT_FALSE(map->scrollEnabled);
  EXPECT_EQ(screen_->locationManager()->distanceFilter, 50);
  EXPECT_EQ(tavi::findView<UILabel>(screen_->navigationItem().titleView())->text(), "附近的人");

  scriptFix(120.1551, 30.2741);
  tavi::tapButton(screen_->matchBtn.lock());
  tavi::runPendingTasks();
  // Checked before any waiting, because the answer to the search stops the rings and removes them.
  EXPECT_TRUE(screen_->animationView()->isAnimating());
  EXPECT_NE(screen_->animationView()->superview(), nullptr);
  // Steps the counter by hand so that the picture shows rings that have already grown.
  for (int i = 0; i < 12; ++i) screen_->animationView()->tick();
  renderToPng(*screen_->view(), "match_nearby_searching");
  ASSERT_TRUE(waitForCalls("func_query_nearby_user", 2)) << "one as the list loads, one from the screen";
  ASSERT_TRUE(waitFor([&] { return screen_->locationItemView()->superview() != nullptr; }));
  EXPECT_FALSE(screen_->animationView()->isAnimating());
  EXPECT_EQ(screen_->animationView()->superview(), nullptr);
  EXPECT_FALSE(screen_->locationManager()->isUpdating()) << "one fix per press";

  const auto region = map->region();
  // The screen narrows the fix to float before it sets the region, so the comparison is made in
  // float as well.
  EXPECT_FLOAT_EQ(static_cast<float>(region.center.latitude), 30.2741f);
  EXPECT_FLOAT_EQ(static_cast<float>(region.center.longitude), 120.1551f);
  EXPECT_EQ(region.span, (MKCoordinateSpan{0.1, 0.1}));
  // The nearest float to 30.2741 prints as 30.274099, where the double would give 30.274100. The
  // request must carry the same texts as the profile.
  EXPECT_EQ(ZUProfileManager::manager().userLatitude(), "30.274099");
  EXPECT_EQ(ZUProfileManager::manager().userLongitude(), "120.155098");
  const Json body = peer_.lastBody("user", "func_query_nearby_user");
  EXPECT_EQ(body["user_lat"], "30.274099");
  EXPECT_EQ(body["user_lng"], "120.155098");
  EXPECT_EQ(body["distance"], "10000");

  auto list = screen_->locationItemView();
  ASSERT_GT(list->userNumber, 1);
  EXPECT_EQ(table()->numberOfRowsInSection(0), list->userNumber);
  EXPECT_EQ(list->heightForRowAtIndexPath(*table(), NSIndexPath::indexPathForRow(0, 0)), 88.5);
  auto first = row(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->nameLabel.lock()->text(), list->nearbyInfo()[0]["nick_name"].get<std::string>());
  EXPECT_EQ(first->distanceLabel.lock()->text(), locationDistance(list->nearbyInfo()[0]));
  EXPECT_TRUE(first->distanceLabel.lock()->text().ends_with("m"));
  tavi::advanceClock(0.5);
  // Nothing of the map shows through the list: drawn over the map and without it, the list reads the same.
  const CGRect over = list->convertRectToView(list->bounds(), screen_->view().get());
  // The area of the list is drawn once with the map and once with the map hidden. Equal pixels
  // mean that the list covers it completely.
  const CGImage overMap = UIViewRenderer::imageOfView(*screen_->view(), 1).cropped(over);
  map->setHidden(true);
  EXPECT_TRUE(UIViewRenderer::imageOfView(*screen_->view(), 1).cropped(over) == overMap) << "the map shows through";
  map->setHidden(false);
  renderToPng(*screen_->view(), "match_nearby_list");
}

TEST_F(NearbyListTest, MatchOnARowAsksFromChannelTwoTellsTheUserAndTheRowWaits) {
  signInDemoUser();
  open();
  ASSERT_TRUE(search(120.1551, 30.2741));
  auto list = screen_->locationItemView();
  const long index = strangerRow();
  ASSERT_GE(index, 0) << "a stranger nearby without a request";
  // A copy of the id, so it can still be compared after the list has been refreshed.
  const Json delivered = list->nearbyInfo()[static_cast<size_t>(index)]["user_id"];
  // Only a number can show that the request keeps the type; a text would pass even if ids were
  // turned into texts.
  ASSERT_TRUE(delivered.is_number()) << "the demo world delivers ids as numbers";
  const std::string userId = std::to_string(delivered.get<int64_t>());
  auto cell = row(index);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->matchBtn.lock()->titleForState(UIControlStateNormal), "Match");
  tavi::tapButton(cell->matchBtn.lock());
  // Read straight after the tap, so the message must appear before any answer.
  EXPECT_EQ(hudTextIn(screen_->view()), "Matching...");
  ASSERT_TRUE(waitForCalls("func_friend_add"));
  const Json body = peer_.lastBody("user", "func_friend_add");
  EXPECT_EQ(body["to_user_id"], delivered) << "sent as delivered, a number stays a number";
  EXPECT_EQ(body["source_channel"], 2);
  // The third request is the refresh after the accepted friend request; the first two came from
  // the search.
  ASSERT_TRUE(waitForCalls("func_query_nearby_user", 3));
  // After success the screen hides the message in the refresh's completion, so an empty text also
  // means that the new answer is in.
  ASSERT_TRUE(waitFor([&] { return hudTextIn(screen_->view()).empty(); }));
  EXPECT_EQ(addFriendCommands, std::vector<std::string>{userId});
  // Fetched again, because the cell taken earlier was filled before the refresh.
  auto refreshed = row(index);
  EXPECT_EQ(refreshed->matchBtn.lock()->titleForState(UIControlStateNormal), "等待中...");
  EXPECT_FALSE(refreshed->matchBtn.lock()->isEnabled());

  // The avatar opens the stranger's page with the pending request.
  tavi::tapButton(refreshed->iconBtn.lock());
  tavi::advanceClock(0.5);
  EXPECT_EQ(topClass(), "ZUStrangerDynamicViewController");
  EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());
}

// Match on a row the server refuses (the user nearby is a friend already, or the server is busy):
// the person reads why at once, and nothing is sent through chat.
TEST_F(NearbyListTest, ARefusedMatchSaysWhyInsteadOfMatchingForTenSeconds) {
  signInDemoUser();
  open();
  ASSERT_TRUE(search(120.1551, 30.2741));
  auto list = screen_->locationItemView();
  long friendRow = -1;
  for (size_t i = 0; i < list->nearbyInfo().size(); ++i) {
    if (list->nearbyInfo()[i]["nick_name"] == "邻座") friendRow = static_cast<long>(i);
  }
  ASSERT_GE(friendRow, 0) << "the demo user's friend 邻座 is nearby";
  struct Case {
    const char* name;
    std::optional<tavi::ApiScript> script;
    std::string said;
  };
  // The first case has no script, so the demo server itself refuses a friend; the second forces a
  // failure with its own text.
  const Case cases[] = {{"a friend already", std::nullopt, "已是好友关系"},
                        {"the server busy", tavi::ApiScript::failure(1, "系统繁忙"), "系统繁忙"}};
  // The requests add up over the cases, so the first waits for one and the second for two. The
  // second tap gets through only if the first refusal released the user's key.
  size_t adds = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script) peer_.script("user", "func_friend_add", *c.script);
    tavi::tapButton(row(friendRow)->matchBtn.lock());
    ASSERT_TRUE(waitForCalls("func_friend_add", ++adds));
    ASSERT_TRUE(waitFor([&] { return hudTextIn(screen_->view()) != "Matching..."; }));
    // Once: the request layer's toast, with nothing of the screen over it.
    EXPECT_EQ(messagesShown(), std::vector<std::string>{c.said});
    EXPECT_EQ(toast(), c.said);
    renderToPng(*window(), std::string("nearby_match_refused_") + (c.script ? "busy" : "friend"));
    // Lets the toast run out. "Matching..." is shown for 10 seconds, so it would still be there
    // after 2.5 if the refusal had not taken it away.
    tavi::advanceClock(2.5);
    EXPECT_EQ(hudTextIn(screen_->view()), "");
  }
  EXPECT_TRUE(addFriendCommands.empty());
}

// Match pressed twice on a row while the server is slow to answer: one request, and the user
// nearby is told once through chat.
TEST_F(NearbyListTest, MatchPressedTwiceWhileTheAnswerIsLateAsksOnce) {
  signInDemoUser();
  open();
  ASSERT_TRUE(search(120.1551, 30.2741));
  const long index = strangerRow();
  ASSERT_GE(index, 0) << "a stranger nearby without a request";
  // Holds the answer back for 2 seconds, so the second tap falls while the first request is still
  // open.
  peer_.script("user", "func_friend_add", tavi::ApiScript::late(2));
  tavi::tapButton(row(index)->matchBtn.lock());
  ASSERT_TRUE(waitForCalls("func_friend_add"));
  tavi::tapButton(row(index)->matchBtn.lock());
  // Passes the 2 seconds of delay, so that the late answer can arrive and start the refresh.
  tavi::advanceClock(2.5);
  ASSERT_TRUE(waitForCalls("func_query_nearby_user", 3));
  ASSERT_TRUE(waitFor([&] { return hudTextIn(screen_->view()).empty(); }));
  // Leaves as much time again, so that the answer to a wrongly sent second request would have come
  // in before the counts are read.
  tavi::advanceClock(2.5);
  tavi::runPendingTasks();
  EXPECT_EQ(peer_.requestsFor("user", "func_friend_add").size(), 1u);
  EXPECT_EQ(addFriendCommands.size(), 1u);
}

TEST_F(NearbyListTest, NobodyNearShowsOneTallRowAndTheArrowSlidesTheList) {
  signIn();
  // A successful answer with an empty list, which is a different case from a refusal.
  peer_.setFixture("user", "func_query_nearby_user", Json{{"error_no", "0"}, {"error_info", ""}, {"data_list", Json::array()}});
  open();
  ASSERT_TRUE(search(116.4, 39.9));
  auto list = screen_->locationItemView();
  EXPECT_EQ(list->userNumber, 0);
  // The table still has one row with no users, since the message that nobody is near is itself a
  // cell.
  EXPECT_EQ(table()->numberOfRowsInSection(0), 1);
  EXPECT_EQ(list->heightForRowAtIndexPath(*table(), NSIndexPath::indexPathForRow(0, 0)), 370);
  EXPECT_NE(std::dynamic_pointer_cast<ZULocationNobodyTableViewCell>(list->cellForRowAtIndexPath(*table(), NSIndexPath::indexPathForRow(0, 0))), nullptr);

  const CGRect screen = UIScreen::mainScreen().bounds();
  const CGFloat w = screen.size.width, h = screen.size.height;
  const CGFloat bar = CGRectGetMaxY(nav_->navigationBar()->frame());
  EXPECT_EQ(list->frame().origin.y, bar) << "the list starts below the navigation bar";
  // Three taps move the list down, up and down again. On a 375 by 667 screen with the bar ending
  // at 64, down means y 316 and height 601, and up means y 64 and height 557.
  struct Step {
    CGRect frame;
    bool shown;
  } steps[] = {{CGRectMake(0, h - 351, w, h - 66), false}, {CGRectMake(0, bar, w, h - 46 - bar), true}, {CGRectMake(0, h - 351, w, h - 66), false}};
  for (const auto& s : steps) {
    // Tapped where a finger would: at the arrow's place on screen, so a bar over it takes the tap.
    window()->layoutIfNeeded();
    ASSERT_TRUE(list->backBtn);
    // Worked out anew in each pass, because the arrow moves with the list.
    const CGRect arrow = list->backBtn->convertRectToView(list->backBtn->bounds(), window().get());
    EXPECT_GE(arrow.origin.y, bar);
    tavi::tapPoint(window(), CGPointMake(CGRectGetMidX(arrow), CGRectGetMidY(arrow)));
    // Longer than the slide of 0.3 s, so the frame is compared after it has come to rest.
    tavi::advanceClock(0.4);
    EXPECT_EQ(list->frame(), s.frame);
    EXPECT_EQ(list->tableShow, s.shown);
  }
  renderToPng(*screen_->view(), "match_nearby_slid_down");
}

TEST_F(NearbyListTest, ARowShowsItsWholeIncomeInsideTheRowAt320And375) {
  signInDemoUser();
  atBothWidths([&](CGFloat width) {
    open();
    // The count runs on over both widths, so the target is what has been sent so far plus two: 2
    // in a first run from zero, then 4.
    ASSERT_TRUE(search(120.1551, 30.2741, peer_.requestsFor("user", "func_query_nearby_user").size() + 2));
    tavi::advanceClock(0.5);
    auto cell = row(0);
    ASSERT_TRUE(cell);
    // Replaces the server's values with long ones, so the check does not depend on who happens to
    // be nearby.
    cell->nameLabel.lock()->setText("一个相当长的昵称放不下了");
    cell->incomeLabel.lock()->setText("-15.58%");
    // The cell was asked of the list directly and not placed by the table, so it gets its size and
    // layout here.
    cell->setFrame(CGRectMake(0, 0, table()->bounds().size.width, 88.5));
    cell->layoutIfNeeded();
    EXPECT_EQ(table()->bounds().size.width, width);
    EXPECT_EQ(tavi::testing_support::controlsPastTheSides(cell), std::vector<std::string>{});
    auto income = cell->incomeLabel.lock();
    // A label narrower than its intrinsic width would cut the text off.
    EXPECT_LE(income->intrinsicContentSize().width, income->frame().size.width) << "shown whole";
    // This line and the next check the order from left to right: income before the Match button,
    // name before the distance, with no overlap.
    EXPECT_LE(CGRectGetMaxX(income->frame()), cell->matchBtn.lock()->frame().origin.x);
    EXPECT_LE(CGRectGetMaxX(cell->nameLabel.lock()->frame()), cell->distanceLabel.lock()->frame().origin.x);
    renderToPng(*screen_->view(), "match_nearby_list_" + std::to_string(static_cast<int>(width)));
  });
}

TEST_F(NearbyListTest, AFailedFixClearsTheKeptPositionAndOffersTheSettings) {
  signIn();
  // An older position is put in place first, so that the test can tell clearing from never having
  // had one.
  ZUProfileManager::manager().setUserLatitude("30.000000");
  ZUProfileManager::manager().setUserLongitude("120.000000");
  open();
  tavi::tapButton(screen_->matchBtn.lock());
  // Fails the running update instead of delivering a position, which leads to didFailWithError.
  tavi::LocationSource::shared().fail(tavi::kCLErrorLocationUnknown);
  tavi::advanceClock(0.5);
  EXPECT_EQ(ZUProfileManager::manager().userLatitude(), std::nullopt);
  EXPECT_EQ(ZUProfileManager::manager().userLongitude(), std::nullopt);
  auto alert = topAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->alertTitle(), "GPS未开启");
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "去开启"}));
  // A failed fix does not reach startMatch, so no list is made and nothing is asked.
  EXPECT_TRUE(peer_.requestsFor("user", "func_query_nearby_user").empty());

  // A list asked for without a kept position says so and never completes.
  auto list = ZULocationItemView::create();
  bool completed = false;
  list->requestNearbyUserNumberWithCompleteBlock([&] { completed = true; });
  EXPECT_EQ(toast(), "获取不到您的定位，请开启定位服务");
  EXPECT_FALSE(completed);
}

TEST(NearbyRowTest, IncomeIsScaledWithItsSignAndDistanceDropsTheFraction) {
  // Numbers and texts are both accepted, and a missing field reads as 0. The ratio 0.05 times 100
  // gives "+5.00%", while a distance of 523.7 is cut to 523 where rounding would give 524.
  struct Case {
    Json user;
    const char *income, *distance;
    UIColor colour;
  } cases[] = {
      {{{"income_ratio", 0.05}, {"distance", 523.7}}, "+5.00%", "523m", UIColor::redColor()},
      {{{"income_ratio", "-0.2"}, {"distance", "88"}}, "-20.00%", "88m", UIColor::greenColor()},
      {{{"income_ratio", 0}, {"distance", 0}}, "0.00", "0m", UIColor::blackColor()},
      {Json::object(), "0.00", "0m", UIColor::blackColor()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user.dump());
    const auto income = locationIncome(c.user);
    EXPECT_EQ(income.text, c.income);
    EXPECT_EQ(income.colour, c.colour);
    EXPECT_EQ(locationDistance(c.user), c.distance);
  }
}

TEST(SearchRingsTest, TheCounterWrapsAtAnEighthOfTheWidthAndTheTimerLivesOnlyWhileAnimating) {
  tavi::testing_support::AppFixture app;
  auto rings = tavi::makeUI<ZULocationSearchAnimateView>(CGRectMake(0, 0, 375, 667));
  rings->animate(true);
  // The second call must not start another timer. With two timers there would be 90 ticks in the
  // next step, and the counter would stand at 44 instead of 45.
  rings->animate(true);
  // The extra millisecond keeps rounding in 0.03 * 45 from leaving the 45th tick just out of
  // reach.
  tavi::advanceClock(0.03 * 45 + 0.001);
  EXPECT_EQ(rings->count(), 45);
  // The 46th tick reaches the limit, 375 / 8 = 46.875 cut to 46, so the counter runs from 0 to 45
  // and starts over.
  tavi::advanceClock(0.03);
  EXPECT_EQ(rings->count(), 0) << "wraps at 375 / 8 = 46";
  rings->animate(false);
  EXPECT_FALSE(rings->isAnimating());
  // Time enough for about ten ticks, so a count still at 0 shows that the timer has stopped.
  tavi::advanceClock(0.3);
  EXPECT_EQ(rings->count(), 0);
}

}  // namespace
