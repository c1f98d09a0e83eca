// The daily income ranking headless against the API peer: both pages with their headers and rows,
// upvotes shown at once and sent without waiting, the real page's placeholder, and the users it
// opens on a stand-in trade-dynamics page.
#include "discover/ranking/zu_day_income_rank_view_controller.h"

#include "discover/discover_test_support.h"
#include "discover/ranking/zu_day_income_rank_views.h"
#include "discover/zu_discover_view_kit.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/ui_testing.h"

namespace {

using discover_kit::rgb;
using discover_test::DiscoverFixture;
using discover_test::Json;
using discover_test::opened;

// One ranking row with the keys the pages read. Both upvote arguments default to 0, so a plain
// entry is one nobody has upvoted and that the signed-in user has not either.
Json entry(int64_t user, int64_t rank, double ratio, int64_t upvotes = 0, int64_t status = 0) {
  return Json{{"user_id", user}, {"user_rank", rank}, {"income_ratio", ratio}, {"user_avastar", ""},
              {"nick_name", "用户" + std::to_string(user)}, {"upvote_count", upvotes}, {"upvote_status", status}};
}

// Wraps rows in a successful answer. `my_rank` and `my_upvote_count` stand on their own and are
// not worked out from the rows, so a test can tell whether the header reads them or the list.
Json answer(Json list, int64_t myRank = 2, int64_t myUpvotes = 7) {
  return Json{{"error_no", 0}, {"error_info", ""}, {"my_rank", myRank}, {"my_upvote_count", myUpvotes}, {"data_list", std::move(list)}};
}

class DayIncomeRankTest : public DiscoverFixture {
 protected:
  // The real screen in place of the discover tests' stand-in under its name.
  void useOwnScreens() override { useScreen<ZUDayIncomeRankViewController>(kZUDayIncomeRankClass); }

  // Pushes the screen over a plain first controller, so that it has a navigation stack for the
  // user pages it opens. The screen asks for the ranking while it loads, so a fixture for the
  // first answer has to be set before this call. The wait uses EXPECT because ASSERT cannot stand
  // in a function that returns a value.
  std::shared_ptr<ZUDayIncomeRankViewController> open() {
    auto first = tavi::makeUI<ZUBaseViewController>();
    showInTab(first);
    auto screen = std::dynamic_pointer_cast<ZUDayIncomeRankViewController>(
        ZUViewControllerFactory::viewControllerWithClass(kZUDayIncomeRankClass));
    screen->setHidesBottomBarWhenPushed(true);
    first->navigationController()->pushViewController(screen, false);
    tavi::runPendingTasks();
    EXPECT_TRUE(waitForRequests("func_income_ratio_ranking", 1));
    return screen;
  }
  // The fixture is not tied to the `simulated` flag, so both pages get the same list from it.
  void answerRanking(const Json& list) { apiPeer().setFixture("user", "func_income_ratio_ranking", answer(list)); }
  // Switches with the segmented control as a person does, and waits for the page's answer.
  void choosePage(ZUDayIncomeRankViewController& screen, long index) {
    // Waits count from the number already sent, since the count runs on through the whole test.
    const size_t before = sent("func_income_ratio_ranking");
    screen.segmentedControl()->setSelectedSegmentIndex(index);
    // Setting the index sends no event by itself, so the event is sent by hand; it is what runs
    // the screen's own action and its one request.
    screen.segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
    ASSERT_TRUE(waitForRequests("func_income_ratio_ranking", before + 1));
  }
  // The row, scrolled into sight.
  static std::shared_ptr<ZUDayIncomeRankCell> cell(UITableView& table, long row) {
    // A table hands out cells just for rows in sight, so the row is scrolled to and laid out
    // before it is asked for. Callers fetch the row again after a change, because a reload may
    // give the place another cell.
    table.scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0), UITableViewScrollPosition::Middle, false);
    table.layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUDayIncomeRankCell>(table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
  }
  // Looks through the direct subviews of the window and then of the given view, as a note may hang
  // on either. Finished, hidden and textless overlays are passed over; the last match wins, and ""
  // means no note is showing.
  std::string hudText(const std::shared_ptr<UIView>& screen) const {
    std::string text;
    for (const auto& root : {std::static_pointer_cast<UIView>(window()), screen}) {
      for (const auto& v : root->subviews()) {
        auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(v);
        if (overlay && !overlay->isFinished() && !overlay->isHidden() && !overlay->detailsText().empty()) {
          text = overlay->detailsText();
        }
      }
    }
    return text;
  }
  // The picture's name tells the two states apart: gray for not upvoted, orange for upvoted.
  static std::string diamond(ZUDayIncomeRankCell& row) { return row.diamodImageView.lock()->image()->name(); }
};

TEST_F(DayIncomeRankTest, RowsShowPlaceColoursAndRatiosAsTheServerGaveThem) {
  // The five rows cover the three coloured places, two plain ones, and gains, losses and an exact
  // zero. Row 3 is the edge case: 0.00001 is 0.001%, which rounds to 0.00 but keeps its plus sign
  // and the gain colour, because sign and colour follow the value and not the rounded text. The
  // last row's place is 9 though it stands fifth, so the number must come from `user_rank`.
  answerRanking(Json::array({entry(10087, 1, 0.0123), entry(10088, 2, -0.005), entry(10089, 3, 0),
                             entry(10090, 4, 0.00001), entry(10091, 9, -0.2)}));
  auto screen = open();
  EXPECT_EQ(lastBody("func_income_ratio_ranking"), Json({{"access_token", "at-test"}, {"simulated", 1}}));
  auto page = screen->simulatorVC();
  // The page joins the screen when its first answer arrives, so this also shows that the answer
  // got through.
  ASSERT_TRUE(page->view()->isDescendantOfView(screen->view().get()));
  auto table = page->tableView.lock();
  struct Case {
    long row;
    std::string place;
    UIColor placeColor;
    std::string ratio;
    UIColor ratioColor;
  };
  const Case cases[] = {
      {0, "1", rgb(255, 77, 85), "+1.23%", rgb(255, 77, 85)},
      {1, "2", rgb(251, 108, 115), "-0.50%", rgb(82, 204, 122)},
      {2, "3", rgb(255, 161, 166), "0.00%", rgb(74, 74, 74)},
      {3, "4", UIColor::blackColor(), "+0.00%", rgb(255, 77, 85)},
      {4, "9", UIColor::blackColor(), "-20.00%", rgb(82, 204, 122)},
  };
  for (const auto& c : cases) {
    auto row = cell(*table, c.row);
    EXPECT_EQ(row->rankNumLabel.lock()->text(), c.place) << c.row;
    EXPECT_EQ(row->rankNumLabel.lock()->textColor(), c.placeColor) << c.row;
    EXPECT_EQ(row->incomeRatioLabel.lock()->text(), c.ratio) << c.row;
    EXPECT_EQ(row->incomeRatioLabel.lock()->textColor(), c.ratioColor) << c.row;
  }
  // The header's 2 and 7 come from the answer's own fields; the rows here carry no upvotes at all.
  auto head = page->simulatorRankHeadView();
  EXPECT_EQ(head->myRankLabel.lock()->text(), "我的排名:2");
  EXPECT_EQ(head->myUpvoteCountLabel.lock()->text(), "7");
  EXPECT_EQ(head->rank3Nickname.lock()->text(), "用户10089");
}

TEST_F(DayIncomeRankTest, UpvotesFollowTheTapsAtOnceAndReachTheServer) {
  // The demo world's ranking, live from the peer; the first entry that is not the demo user.
  auto screen = open();
  auto page = screen->simulatorVC();
  auto table = page->tableView.lock();
  ASSERT_GE(page->simulatorRankingList.size(), 3u);
  // User 10086 is the signed-in demo user. When that entry leads the list, row 1 is taken instead,
  // so the taps below leave the header's own count alone.
  long other = page->simulatorRankingList[0]["user_id"] == 10086 ? 1 : 0;
  const int64_t otherId = page->simulatorRankingList[static_cast<size_t>(other)]["user_id"];
  render(*window(), "day_income_rank_simulated.png");

  auto row = cell(*table, other);
  EXPECT_EQ(row->upvoteCountLabel.lock()->text(), "0");
  EXPECT_EQ(diamond(*row), "icon_diamond_gray");
  row->actionTapDiamond();
  // The tap reloaded the table, so the row is fetched anew. The new count is checked before
  // waiting for the request, which proves the row did not wait for the server.
  row = cell(*table, other);
  EXPECT_EQ(row->upvoteCountLabel.lock()->text(), "1");
  EXPECT_EQ(diamond(*row), "icon_diamond_orange");
  ASSERT_TRUE(waitForRequests("func_income_ranking_like", 1));
  EXPECT_EQ(lastBody("func_income_ranking_like"), Json({{"access_token", "at-test"}, {"to_user_id", otherId}, {"upvote_flag", 1}}));
  // A second tap on the same diamond takes the upvote back: the count goes from 1 to 0 and a
  // second request carries flag 0.
  row->actionTapDiamond();
  row = cell(*table, other);
  EXPECT_EQ(row->upvoteCountLabel.lock()->text(), "0");
  EXPECT_EQ(diamond(*row), "icon_diamond_gray");
  ASSERT_TRUE(waitForRequests("func_income_ranking_like", 2));
  EXPECT_EQ(lastBody("func_income_ranking_like")["upvote_flag"], 0);

  // The own entry also moves the header's own count; the server agrees on the next load.
  long own = -1;
  for (size_t i = 0; i < page->simulatorRankingList.size(); ++i) {
    if (page->simulatorRankingList[i]["user_id"] == 10086) own = static_cast<long>(i);
  }
  // Without the demo user in the list there would be no row to tap, and -1 would be used as a row
  // number.
  ASSERT_GE(own, 0);
  auto head = page->simulatorRankHeadView();
  EXPECT_EQ(head->myUpvoteCountLabel.lock()->text(), "0");
  // The header is read straight after the tap, with no wait between, since it moves together with
  // the row.
  cell(*table, own)->actionTapDiamond();
  EXPECT_EQ(head->myUpvoteCountLabel.lock()->text(), "1");
  ASSERT_TRUE(waitForRequests("func_income_ranking_like", 3));
  // Choosing the page that is already showing asks for its ranking again; this is request 2, after
  // the one sent on opening.
  screen->setSelectedSegmentIndex(0);
  ASSERT_TRUE(waitForRequests("func_income_ratio_ranking", 2));
  // Still 1 and not 2: an upvote the answer already counts must not be added a second time by the
  // page's memory of the tap.
  EXPECT_EQ(head->myUpvoteCountLabel.lock()->text(), "1");
  EXPECT_EQ(cell(*table, own)->upvoteCountLabel.lock()->text(), "1");
  cell(*table, own)->actionTapDiamond();
  EXPECT_EQ(head->myUpvoteCountLabel.lock()->text(), "0");
}

// Quick taps on one diamond while the server answers late, a refused upvote, and a ranking answer
// that left the server before an upvote: each ends with the row as the server keeps it, read back on
// the next load.
TEST_F(DayIncomeRankTest, UpvotesAnsweredLateEndAsTheServerKeepsThem) {
  auto screen = open();
  auto page = screen->simulatorVC();
  auto table = page->tableView.lock();
  ASSERT_GE(page->simulatorRankingList.size(), 2u);
  const long other = page->simulatorRankingList[0]["user_id"] == 10086 ? 1 : 0;
  // Fetches the row at each call and joins count and picture, so one comparison checks that they
  // changed together.
  auto shown = [&] {
    auto row = cell(*table, other);
    return row->upvoteCountLabel.lock()->text() + " " + diamond(*row);
  };
  // Scripts are cleared first, so the ranking comes from the server's own state and not from a
  // scripted delay or failure. The ASSERT leaves just this lambda when it fails.
  auto reload = [&] {
    apiPeer().clearScripts();
    const size_t before = sent("func_income_ratio_ranking");
    screen->setSelectedSegmentIndex(0);
    ASSERT_TRUE(waitForRequests("func_income_ratio_ranking", before + 1));
  };
  // The delay runs on the test clock, so the answers below stay away until the clock is moved past
  // it.
  const tavi::ApiScript late = tavi::ApiScript::late(2);
  ASSERT_EQ(shown(), "0 icon_diamond_gray");

  // An upvote and its quick take-back: the take-back waits for the upvote's answer.
  apiPeer().script("user", "func_income_ranking_like", late);
  // Both taps land before the first answer. The row goes 0, 1, 0 at once, while just the upvote is
  // sent and the take-back is held.
  cell(*table, other)->actionTapDiamond();
  cell(*table, other)->actionTapDiamond();
  ASSERT_TRUE(waitForRequests("func_income_ranking_like", 1));
  EXPECT_EQ(sent("func_income_ranking_like"), 1u) << "one on its way at a time";
  EXPECT_EQ(shown(), "0 icon_diamond_gray");
  // The first advance brings the upvote's answer, which releases the held take-back as request 2;
  // the second advance brings the answer to that one. The short run afterwards lets late callbacks
  // reach the row before it is read.
  tavi::advanceClock(late.delay + 1);
  ASSERT_TRUE(waitForRequests("func_income_ranking_like", 2));
  tavi::advanceClock(late.delay + 1);
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(lastBody("func_income_ranking_like")["upvote_flag"], 0);
  EXPECT_EQ(shown(), "0 icon_diamond_gray");
  reload();
  EXPECT_EQ(shown(), "0 icon_diamond_gray") << "what the server keeps";

  // A refused upvote is taken back on the row.
  apiPeer().script("user", "func_income_ranking_like", tavi::ApiScript::failure(9, "点赞失败"));
  // The row shows 1 until the refusal arrives and then falls back to 0. That the request was sent
  // is not enough for the last check; the error must have passed through the switch to the row.
  cell(*table, other)->actionTapDiamond();
  EXPECT_EQ(shown(), "1 icon_diamond_orange") << "at once";
  ASSERT_TRUE(waitForRequests("func_income_ranking_like", 3));
  EXPECT_EQ(shown(), "0 icon_diamond_gray");
  reload();
  EXPECT_EQ(shown(), "0 icon_diamond_gray") << "what the server keeps";

  // The ranking asked again answers after an upvote made meanwhile: the upvote stays.
  apiPeer().script("user", "func_income_ratio_ranking", late);
  const size_t rankings = sent("func_income_ratio_ranking");
  screen->setSelectedSegmentIndex(0);
  ASSERT_TRUE(waitForRequests("func_income_ratio_ranking", rankings + 1));
  cell(*table, other)->actionTapDiamond();
  ASSERT_TRUE(waitForRequests("func_income_ranking_like", 4));
  tavi::advanceClock(late.delay + 1);
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(shown(), "1 icon_diamond_orange");
  reload();
  EXPECT_EQ(shown(), "1 icon_diamond_orange") << "what the server keeps";
}

TEST_F(DayIncomeRankTest, RowsAndTheFirstThreePlacesOpenTheirUsers) {
  // The signed-in user is placed second, so one list serves both kinds of target, for the rows as
  // well as for the header's places.
  answerRanking(Json::array({entry(10087, 1, 0.01), entry(10086, 2, 0.005), entry(10089, 3, 0)}));
  auto screen = open();
  auto page = screen->simulatorVC();
  // `told` is what the opened page was given: the user, then `from`, which is 0 for the signed-in
  // user and 1 for others.
  struct Case {
    const char* name;
    std::function<void()> tap;
    std::vector<std::string> told;
  };
  auto head = page->simulatorRankHeadView();
  const Case cases[] = {
      {"row of another user", [&] { EXPECT_TRUE(tavi::selectRow(*page->tableView.lock(), NSIndexPath::indexPathForRow(0, 0))); },
       {"user: 10087", "from: 1"}},
      {"own row", [&] { EXPECT_TRUE(tavi::selectRow(*page->tableView.lock(), NSIndexPath::indexPathForRow(1, 0))); },
       {"user: 10086", "from: 0"}},
      {"second place", [&] { head->actionShowUserDynamic(101); }, {"user: 10086", "from: 0"}},
      {"third place", [&] { head->actionShowUserDynamic(102); }, {"user: 10089", "from: 1"}},
  };
  for (const auto& c : cases) {
    // A tap pushes a user page over the ranking, so each case goes back and pushes the same screen
    // again. The record is cleared after that push has settled, so it holds what the tap alone
    // did.
    backToRoot();
    top()->navigationController()->pushViewController(screen, false);
    tavi::RunLoop::main().runFor(0.3);
    opened().clear();
    c.tap();
    tavi::RunLoop::main().runFor(0.5);
    EXPECT_EQ(opened(), c.told) << c.name;
    EXPECT_EQ(top()->className(), kZUMyTradeDynamicClass) << c.name;
  }
  // With one entry the second place opens nothing.
  answerRanking(Json::array({entry(10087, 1, 0.01)}));
  backToRoot();
  top()->navigationController()->pushViewController(screen, false);
  // A second request is made so that the page takes the one-entry list; request 1 was the one sent
  // on opening.
  screen->setSelectedSegmentIndex(0);
  ASSERT_TRUE(waitForRequests("func_income_ratio_ranking", 2));
  opened().clear();
  head->actionShowUserDynamic(101);
  tavi::RunLoop::main().runFor(0.3);
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(head->rank2Nickname.lock()->text(), "用户10086");  // kept from before
}

TEST_F(DayIncomeRankTest, TheRealPageIsCoveredWhileEmptyAndOnlyShowsOtherwise) {
  auto screen = open();
  // No fixture is set yet, so this is the peer's own real ranking, which has no entries, and the
  // placeholder has to cover the page.
  choosePage(*screen, 1);
  EXPECT_EQ(lastBody("func_income_ratio_ranking")["simulated"], 0);
  auto real = screen->realVC();
  // The pages are exchanged by hiding one and showing the other; both stay alive.
  EXPECT_TRUE(screen->simulatorVC()->view()->isHidden());
  EXPECT_FALSE(real->view()->isHidden());
  auto placeholder = real->notLoginRealView();
  EXPECT_FALSE(placeholder->isHidden());
  render(*window(), "day_income_rank_real_empty.png");
  // Neither button leads anywhere: both show the same note over the real page.
  for (auto button : {placeholder->loginButton.lock(), placeholder->openButton.lock()}) {
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(hudText(real->view()), "尚未开通实盘，敬请等待");
  }

  // The first entry arrives with 9 upvotes and its upvote set, so the row's 0 and gray diamond
  // below show that the real page leaves those fields out.
  answerRanking(Json::array({entry(10087, 1, 0.03, 9, 1), entry(10088, 2, 0.02), entry(10089, 3, 0.01), entry(10090, 4, 0)}));
  // Goes away and back, because a page takes a new list just when it is chosen. That makes four
  // requests: one on opening and three switches.
  choosePage(*screen, 0);
  choosePage(*screen, 1);
  EXPECT_EQ(sent("func_income_ratio_ranking"), 4u);
  EXPECT_TRUE(placeholder->isHidden());
  auto head = real->realRankHeadView();
  EXPECT_EQ(head->rank1Nickname.lock()->text(), "用户10087");
  EXPECT_EQ(head->rank3Nickname.lock()->text(), "用户10089");
  auto table = real->tableView.lock();
  auto row = cell(*table, 0);
  EXPECT_EQ(row->upvoteCountLabel.lock()->text(), "0");
  EXPECT_EQ(diamond(*row), "icon_diamond_gray");
  opened().clear();
  // A tap on the diamond and one on the row, then time for a page to open or a request to leave;
  // neither may happen on the real page.
  row->actionTapDiamond();
  EXPECT_TRUE(tavi::selectRow(*table, NSIndexPath::indexPathForRow(0, 0)));
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(sent("func_income_ranking_like"), 0u);
  render(*window(), "day_income_rank_real.png");
}

TEST_F(DayIncomeRankTest, AFailedRankingEmptiesThePageButKeepsTheFirstThree) {
  answerRanking(Json::array({entry(10087, 1, 0.03), entry(10088, 2, 0.02)}));
  auto screen = open();
  auto page = screen->simulatorVC();
  // The first load used the fixture; the script set here makes the second one fail.
  apiPeer().script("user", "func_income_ratio_ranking", tavi::ApiScript::failure(1, "排行榜暂不可用"));
  screen->setSelectedSegmentIndex(0);
  ASSERT_TRUE(waitForRequests("func_income_ratio_ranking", 2));
  // A failure counts as an empty answer: no rows, rank 0 and a blank upvote count. The first place
  // keeps its nickname, because an entry that is missing does not clear what the header showed
  // before.
  EXPECT_EQ(page->tableView.lock()->numberOfRowsInSection(0), 0);
  auto head = page->simulatorRankHeadView();
  EXPECT_EQ(head->myRankLabel.lock()->text(), "我的排名:0");
  EXPECT_EQ(head->myUpvoteCountLabel.lock()->text(), "");
  EXPECT_EQ(head->rank1Nickname.lock()->text(), "用户10087");
}

TEST_F(DayIncomeRankTest, RendersAt320) {
  // The size is set before the screen is opened, since the interface files read the screen's
  // bounds when they build the views.
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, 568));
  window()->setFrame(CGRectMake(0, 0, 320, 568));
  auto screen = open();
  render(*window(), "day_income_rank_simulated_320.png");

  // What the narrow screen shows: the header across the whole width with the first three side by
  // side under their own nicknames, and rows whose parts stand left to right inside the screen,
  // none over another, the ratio never cut.
  auto frameOf = [](const UIView& v) { return v.convertRectToView(v.bounds(), nullptr); };
  const CGRect shown = window()->bounds();
  auto page = screen->simulatorVC();
  ASSERT_GE(page->simulatorRankingList.size(), 3u);
  auto head = page->simulatorRankHeadView();
  const CGRect headFrame = frameOf(*head);
  // The full width of the phone, and the fixed height that the page also leaves free above its
  // list.
  EXPECT_DOUBLE_EQ(headFrame.size.width, 320);
  EXPECT_DOUBLE_EQ(headFrame.size.height, 176);
  const std::shared_ptr<UILabel> names[] = {head->rank1Nickname.lock(), head->rank2Nickname.lock(),
                                            head->rank3Nickname.lock()};
  const std::shared_ptr<UIImageView> portraits[] = {head->rank1Avatar.lock(), head->rank2Avatar.lock(),
                                                    head->rank3Avatar.lock()};
  // Each place must carry the nickname of the list entry at the same index, with portrait and name
  // inside the header. The inner loop starts at k + 1, so the three pairs 0/1, 0/2 and 1/2 are
  // compared once each.
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(names[k]->text(), page->simulatorRankingList[k]["nick_name"].get<std::string>()) << k;
    EXPECT_TRUE(CGRectContainsRect(headFrame, frameOf(*portraits[k]))) << k;
    EXPECT_TRUE(CGRectContainsRect(headFrame, frameOf(*names[k]))) << k;
    for (size_t other = k + 1; other < 3; ++other) {
      EXPECT_FALSE(CGRectIntersectsRect(frameOf(*portraits[k]), frameOf(*portraits[other]))) << k << "/" << other;
      EXPECT_FALSE(CGRectIntersectsRect(frameOf(*names[k]), frameOf(*names[other]))) << k << "/" << other;
    }
  }
  auto table = page->tableView.lock();
  // The list has to begin at or below the header's lower edge: 64 + 176 = 240 from the top.
  EXPECT_GE(frameOf(*table).origin.y, CGRectGetMaxY(headFrame));
  for (long r = 0; r < 3; ++r) {
    auto row = cell(*table, r);
    ASSERT_TRUE(row) << r;
    const CGRect rowFrame = frameOf(*row);
    EXPECT_GE(rowFrame.origin.x, shown.origin.x) << r;
    EXPECT_LE(CGRectGetMaxX(rowFrame), CGRectGetMaxX(shown)) << r;
    // Listed from left to right as they stand in the row; the loop below depends on this order.
    const std::shared_ptr<UIView> parts[] = {row->rankNumLabel.lock(),    row->avatarImageView.lock(),
                                             row->nicknameLabel.lock(),   row->incomeRatioLabel.lock(),
                                             row->diamodImageView.lock(), row->upvoteCountLabel.lock()};
    for (size_t k = 0; k < std::size(parts); ++k) {
      EXPECT_TRUE(CGRectContainsRect(rowFrame, frameOf(*parts[k]))) << r << "/" << k;
      if (k > 0) {
        // Each part must end before the next one starts. Touching edges pass, and since neighbours
        // are compared in order, no two parts can overlap sideways.
        EXPECT_LE(CGRectGetMaxX(frameOf(*parts[k - 1])), frameOf(*parts[k]).origin.x) << r << "/" << k;
      }
    }
    auto ratio = row->incomeRatioLabel.lock();
    // A label narrower than its text's own width would cut it; half a point is allowed for
    // rounding.
    EXPECT_LE(ratio->intrinsicContentSize().width, ratio->bounds().size.width + 0.5) << r << ": " << ratio->text();
  }
}

// The demo world's longest nicknames, five characters, read whole in the rows on either phone, with
// the count of upvotes at the row's right end as the narrow phone has it.
TEST_F(DayIncomeRankTest, FiveCharacterNicknamesReadWholeOnBothPhones) {
  const std::vector<std::string> nicks = {"滨江程序员", "西湖边的鱼", "萧山老王"};
  for (const CGSize size : {CGSizeMake(320, 568), CGSizeMake(375, 667)}) {
    SCOPED_TRACE(size.width);
    // Holds the phone's size for this pass of the loop, and is made before `open()` so that the
    // views are built at that width.
    const tavi::ScopedScreenSize phone(size, window().get());
    Json list = Json::array();
    for (size_t i = 0; i < nicks.size(); ++i) {
      // The ratios fall by one point from row to row, 3.28%, 2.28% and 1.28%, and 12 upvotes give
      // the count two digits, so the nickname has realistic neighbours to share the width with.
      Json row = entry(10090 + static_cast<int64_t>(i), static_cast<int64_t>(i) + 1, 0.0328 - 0.01 * static_cast<double>(i), 12);
      row["nick_name"] = nicks[i];
      list.push_back(row);
    }
    answerRanking(list);
    auto screen = open();
    auto page = screen->simulatorVC();
    // `open()` waits for a first request, which in the second pass was already sent by the first
    // pass. The list itself is therefore awaited here, or the rows could be read before this
    // screen has them.
    ASSERT_TRUE(runUntil([&] { return page->simulatorRankingList.size() == nicks.size(); }));
    auto table = page->tableView.lock();
    for (long r = 0; r < static_cast<long>(nicks.size()); ++r) {
      auto row = cell(*table, r);
      ASSERT_TRUE(row) << r;
      // A single displayed line equal to the whole nickname rules out both wrapping and an
      // ellipsis.
      EXPECT_EQ(row->nicknameLabel.lock()->displayedLines(), std::vector<std::string>{nicks[static_cast<size_t>(r)]});
      auto upvotes = row->upvoteCountLabel.lock();
      // Measured inside the row's content view, where the count ends 4 points before the right
      // edge on either width.
      const CGRect end = upvotes->convertRectToView(upvotes->bounds(), row->contentView().get());
      EXPECT_NEAR(CGRectGetMaxX(end), row->contentView()->bounds().size.width - 4, 0.5) << "at the row's end";
    }
    render(*window(), size.width == 320 ? "day_income_rank_long_nicknames_320.png" : "day_income_rank_long_nicknames.png");
    // Takes this pass's screen off its stack before the next pass opens one at the other size.
    screen->navigationController()->popViewControllerAnimated(false);
    tavi::runPendingTasks();
  }
}

}  // namespace
