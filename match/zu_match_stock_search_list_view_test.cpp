/*
 * Tests the found-users overlay inside a host view that plays the page beneath it. Records go in
 * through renderSearchList, and the tests read back the labels, buttons and frames of the rows,
 * the screen position and status after a slide, or pixels of the rendered window. Friend requests
 * run against the fixture's peer, whose recorded bodies show what was sent. A slide lasts 0.25
 * seconds and sets the status in its ending, so the clock must be moved past that before the
 * status is read.
 */
#include "match/zu_match_stock_search_list_view.h"

#include "match/match_test_support.h"
#include "match/zu_match_common.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

class MatchedUsersOverlayTest : public ::testing::Test, public MatchFixture {
 protected:
  void SetUp() override {
    host_ = tavi::makeUI<UIView>(window()->bounds());
    window()->addSubview(host_);
    overlay_ = ZUMatchStockSearchListView::create();
    host_->addSubview(overlay_);
    // Attached but hidden, so a test that sees the overlay knows that showInView brought it up.
    overlay_->setHidden(true);
    overlay_->tapShowUserDynamic = [this](long long id, long flag) { opened.emplace_back(id, flag); };
  }
  // The overlay up, as the screen brings it with an answer.
  void up() {
    overlay_->showInView(host_);
    // 0.3 seconds is just beyond the slide's 0.25, so the overlay has settled on return.
    tavi::advanceClock(0.3);
  }
  std::shared_ptr<ZUMatchStockSearchListCell> row(long i) {
    auto table = overlay_->tableView.lock();
    // The table builds its cells during layout, so after a reload they have to be laid out before
    // one can be fetched. The row is fetched anew at each use, because a reload may give it
    // another cell.
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUMatchStockSearchListCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(i, 0)));
  }
  std::shared_ptr<UIView> host_;
  std::shared_ptr<ZUMatchStockSearchListView> overlay_;
  std::vector<std::pair<long long, long>> opened;
};

TEST_F(MatchedUsersOverlayTest, RowsShowTheRequestStateTheStockAndTheIncome) {
  struct Case {
    Json record;
    const char *title, *income;
    UIColor background, titleColour;
    bool enabled;
  } cases[] = {
      {{{"user_id", 1}, {"nick_name", "甲"}, {"stock_name", "恒生电子"}, {"income_ratio", 0.0123}, {"friend_status", 1}, {"match_send_flag", 1}},
       "已添加", "1.23%", UIColor::clearColor(), zumatch::grey(117), false},
      {{{"user_id", 2}, {"nick_name", "乙"}, {"stock_name", "平安银行"}, {"income_ratio", -0.05}, {"friend_status", 0}, {"match_send_flag", 1}},
       "等待中...", "-5.00%", zumatch::grey(155), UIColor::whiteColor(), false},
      {{{"user_id", 3}, {"nick_name", "丙"}, {"stock_name", "茅台"}, {"income_ratio", "0.2"}, {"friend_status", 0}, {"match_send_flag", 0}},
       "Match", "20.00%", zumatch::grey(74), UIColor::whiteColor(), true},
      {{{"user_id", 4}, {"nick_name", "丁"}, {"stock_name", "招商"}}, "Match", "0.00%", zumatch::grey(74), UIColor::whiteColor(), true},
  };
  Json list = Json::array();
  for (const auto& c : cases) list.push_back(c.record);
  up();
  overlay_->renderSearchList(list);
  // The first record has both friend_status and match_send_flag at 1 and must come out as 2, since
  // friendship wins. The last one carries neither field and falls back to 0, and its missing
  // income reads 0.00%. The third gives its ratio as text, which has to be read as a number.
  EXPECT_EQ(overlay_->matchFlagList(), (std::vector<long>{2, 1, 0, 0}));
  for (long i = 0; i < 4; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.title);
    auto cell = row(i);
    ASSERT_TRUE(cell);
    auto button = cell->matchButton.lock();
    EXPECT_EQ(button->titleForState(UIControlStateNormal), c.title);
    EXPECT_EQ(button->backgroundColor(), c.background);
    EXPECT_EQ(button->titleColorForState(UIControlStateNormal), c.titleColour);
    EXPECT_EQ(button->isEnabled(), c.enabled);
    EXPECT_EQ(cell->incomeRatioLabel.lock()->text(), c.income);
    EXPECT_EQ(cell->nicknameLabel.lock()->text(), c.record["nick_name"]);
    EXPECT_EQ(cell->stockNameLabel.lock()->text(), c.record["stock_name"]);
  }
  row(1)->actionShowUserDynamic();
  // Row 1 is user 2 in the waiting state, so the page opens even where the match button is
  // disabled.
  EXPECT_EQ(opened, (std::vector<std::pair<long long, long>>{{2, 1}}));
}

TEST_F(MatchedUsersOverlayTest, MatchSendsTheRequestOnceThenTheChatCommandAndTheRowWaits) {
  signInDemoUser();
  up();
  // The first user can be added; the second id is refused, which gives one success and one failure
  // in the same list.
  overlay_->renderSearchList(Json::array({{{"user_id", 10090}, {"nick_name", "小鹿"}, {"friend_status", 0}, {"match_send_flag", 0}},
                                          {{"user_id", 999999}, {"nick_name", "无此人"}}}));
  tavi::tapButton(row(0)->matchButton.lock());
  // The reply arrives some time after the tap, and the row changes only then, so the test waits
  // for the title.
  ASSERT_TRUE(waitFor([&] { return row(0)->matchButton.lock()->titleForState(UIControlStateNormal) == "等待中..."; }));
  // The token differs from run to run, so it is copied from the recorded body. The comparison
  // still checks the other two fields and that nothing else was sent.
  EXPECT_EQ(peer_.lastBody("user", "func_friend_add"), (Json{{"source_channel", 2}, {"to_user_id", 10090}, {"access_token", peer_.lastBody("user", "func_friend_add")["access_token"]}}));
  EXPECT_FALSE(row(0)->matchButton.lock()->isEnabled());
  EXPECT_EQ(addFriendCommands, std::vector<std::string>{"10090"}) << "one add_friend command to the user";

  // A refused request leaves the row as it was, ready to press again.
  tavi::tapButton(row(1)->matchButton.lock());
  // The count includes the first user's request, so 2 means that the second has gone out. The
  // clock then moves on to let its refusal be handled before the row is checked.
  ASSERT_TRUE(waitForCalls("func_friend_add", 2));
  tavi::advanceClock(0.5);
  EXPECT_EQ(row(1)->matchButton.lock()->titleForState(UIControlStateNormal), "Match");
  EXPECT_TRUE(row(1)->matchButton.lock()->isEnabled());
  EXPECT_EQ(overlay_->matchFlagList()[1], 0);
  // Still the one command from the accepted request.
  EXPECT_EQ(addFriendCommands.size(), 1u);
}

// Up, the overlay paints the light blur over the whole page, nothing of the page under it showing
// through; collapsed, its strip is white.
TEST_F(MatchedUsersOverlayTest, TheControlButtonCollapsesToTheStripAndBringsItBackUp) {
  const CGFloat h = UIScreen::mainScreen().bounds().size.height;
  host_->setBackgroundColor(UIColor::redColor());  // the page under the overlay
  // Renders the whole window at scale 1, so a point equals a pixel, and samples near the left
  // edge, away from the rows' content.
  const auto seenAt = [&](CGFloat y) { return UIViewRenderer::imageOfView(*window(), 1).pixelAt(5, static_cast<int>(y)); };
  const UIColor lightBlur(248.0 / 255, 248.0 / 255, 250.0 / 255, 1);
  overlay_->showInView(host_);
  // Checked before the clock moves: the overlay is unhidden at the start of the slide, not at its
  // end.
  EXPECT_FALSE(overlay_->isHidden());
  tavi::advanceClock(0.3);
  EXPECT_EQ(overlay_->frame().origin.y, 0);
  EXPECT_EQ(overlay_->status, 0);
  EXPECT_EQ(overlay_->controlButton.lock()->imageForState(UIControlStateNormal)->name(), "icon_arrow_down");
  // Top, middle and bottom, so a ground that covered only part of the screen would be noticed.
  for (const CGFloat y : {CGFloat(5), h / 2, h - 5}) EXPECT_EQ(seenAt(y), lightBlur) << y;
  renderToPng(*host_, "match_overlay_up");

  tavi::tapButton(overlay_->controlButton.lock());
  EXPECT_EQ(overlay_->status, 0) << "the status changes when the slide ends";
  tavi::advanceClock(0.3);
  EXPECT_EQ(overlay_->status, 1);
  // On a screen 667 points high this is 599.
  EXPECT_EQ(overlay_->frame().origin.y, h - 68);
  EXPECT_EQ(overlay_->backgroundColor(), UIColor::whiteColor());
  EXPECT_EQ(overlay_->controlButton.lock()->imageForState(UIControlStateNormal)->name(), "icon_arrow_up");
  EXPECT_EQ(seenAt(h - 5), UIColor::whiteColor());
  // 100 points up from the bottom is 32 above the strip's top edge, so the page must show there
  // again.
  EXPECT_EQ(seenAt(h - 100), UIColor::redColor());
  renderToPng(*host_, "match_overlay_down");

  tavi::tapButton(overlay_->controlButton.lock());
  tavi::advanceClock(0.3);
  EXPECT_EQ(overlay_->status, 0);
  EXPECT_EQ(overlay_->frame().origin.y, 0);
  // The collapse left the overlay's own ground white, so this also shows that the blur is back on
  // top of it.
  EXPECT_EQ(seenAt(h / 2), lightBlur);

  overlay_->hide();
  tavi::advanceClock(0.3);
  EXPECT_EQ(overlay_->status, 2);
  EXPECT_TRUE(overlay_->isHidden());
  EXPECT_EQ(overlay_->frame().origin.y, h);
  // Hiding must not be final: the same overlay, still attached to its host, has to come up again.
  overlay_->showInView(host_);
  tavi::advanceClock(0.3);
  EXPECT_FALSE(overlay_->isHidden());
  EXPECT_EQ(overlay_->frame().origin.y, 0);
}

// A row's income ratio reads whole between the stock and the button on either phone, the widest
// figures too (the demo world has 13.51% and 75.98%; a gain of four digits before the point as well),
// and so does the stock's name: a share's four characters, and the longer names of the demo world's
// fund and bond.
TEST_F(MatchedUsersOverlayTest, TheIncomeAndTheStockReadWholeBesideTheButtonOnBothPhones) {
  // Each fraction is paired with its text; 12.3456 times 100 reads "1234.56%". The negative ones
  // add the width of the sign.
  const std::vector<std::pair<double, std::string>> ratios = {
      {0.1351, "13.51%"}, {-0.1351, "-13.51%"}, {0.7598, "75.98%"}, {-1.0, "-100.00%"}, {0.0123, "1.23%"},
      {12.3456, "1234.56%"}, {99.9999, "9999.99%"}};
  const std::vector<std::string> stocks = {"恒生电子", "沪深300ETF", "国债1916", "万科A"};
  for (const CGSize size : {CGSizeMake(320, 568), CGSizeMake(375, 667)}) {
    SCOPED_TRACE(size.width);
    // Holds the screen at this size for one pass of the loop. The host does not follow by itself,
    // so the next line fits it to the window.
    const tavi::ScopedScreenSize phone(size, window().get());
    host_->setFrame(window()->bounds());
    for (size_t s = 0; s < stocks.size(); ++s) {
      const std::string& stock = stocks[s];
      SCOPED_TRACE(stock);
      overlay_->removeFromSuperview();
      // The interface file takes its sizes from the screen when it is loaded, so an overlay made
      // for the other phone would keep the wrong widths.
      overlay_ = ZUMatchStockSearchListView::create();
      host_->addSubview(overlay_);
      up();
      Json list = Json::array();
      for (size_t i = 0; i < ratios.size(); ++i) {
        list.push_back({{"user_id", static_cast<int64_t>(i) + 1}, {"nick_name", "西湖边的鱼"}, {"stock_name", stock},
                        {"income_ratio", ratios[i].first}});
      }
      overlay_->renderSearchList(list);
      for (long i = 0; i < static_cast<long>(ratios.size()); ++i) {
        auto cell = row(i);
        ASSERT_TRUE(cell) << i;
        // The name and the income get their final frames in the cell's own layoutSubviews, so that
        // must have run before they are measured.
        cell->layoutIfNeeded();
        auto income = cell->incomeRatioLabel.lock();
        // Compares the text as drawn, not as set, so a figure cut short or broken over two lines
        // fails.
        EXPECT_EQ(income->displayedLines(), std::vector<std::string>{ratios[static_cast<size_t>(i)].second});
        // On the narrow phone the button starts at 220 and the income should end at 212.
        EXPECT_LE(CGRectGetMaxX(income->frame()), cell->matchButton.lock()->frame().origin.x) << "clear of the button";
        EXPECT_LE(CGRectGetMaxX(cell->stockNameLabel.lock()->frame()), income->frame().origin.x) << "after the stock";
        EXPECT_EQ(cell->stockNameLabel.lock()->displayedLines(), std::vector<std::string>{stock});
      }
      // One picture for each width and stock, named for instance match_found_incomes_320_0.
      api_testing::ApiFixture::renderToPng(
          *host_, "match_found_incomes_" + std::to_string(static_cast<int>(size.width)) + "_" + std::to_string(s));
    }
  }
}

}  // namespace
