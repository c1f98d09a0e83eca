/*
 * Checks page selection, swipes, layout and the visibility hooks with screens that write to a
 * shared log. The fixture puts a 375 by 500 content into a test window, so offsets and frames can
 * be compared as whole pages. Time moves only when a test advances the clock, which settles swipes
 * and fires the refresh timer. Each test reads the log through takeHooks, which also empties it,
 * so an expectation covers just the steps since the last read.
 */
#include "app/zu_page_menu_content.h"

#include <gtest/gtest.h>

#include "account/profile/zu_profile_manager.h"
#include "app/app_test_support.h"
#include "app/zu_base_scroll_view.h"
#include "app/zu_stock_trading_home_view_controller.h"
#include "platform/ui/ui_testing.h"

namespace {

// One log for all the screens, so the order of hooks between two pages can be checked. It outlives
// a test, which is why the fixture clears it first.
std::vector<std::string>& hooks() {
  static std::vector<std::string> log;
  return log;
}

// Records the hooks without calling the base class, so nothing but the log reacts to them.
class PageScreen : public ZUBaseViewController {
 public:
  PageScreen(std::string name) : name_(std::move(name)) {}
  void simulateViewDidAppear() override { hooks().push_back(name_ + " appear"); }
  void simulateViewDidDisappear() override { hooks().push_back(name_ + " disappear"); }

 private:
  std::string name_;
};

// Unlike PageScreen this one passes the appear hook on to the real class, so its refresh timer is
// under test; refreshData is replaced by a counter.
class TradingHome : public ZUStockTradingHomeViewController {
 public:
  void simulateViewDidAppear() override {
    hooks().push_back("trade appear");
    ZUStockTradingHomeViewController::simulateViewDidAppear();
  }
  void refreshData() override { ++refreshes; }
  int refreshes = 0;
};

struct SwipeRecorder : ZUPageMenuContentDelegate {
  std::vector<long> pages;
  void pageMenuContentDidScrollToPageIndex(ZUPageMenuContent&, long index) override { pages.push_back(index); }
};

class PageMenuContentTest : public ::testing::Test {
 protected:
  PageMenuContentTest() {
    hooks().clear();
    // The area spans y 104 to 604, so the swipes at y 300 land in it.
    content_ = tavi::makeUI<ZUPageMenuContent>(CGRectMake(0, 104, 375, 500));
    // The content holds its delegate weakly; the fixture's recorder_ keeps it alive.
    content_->delegate = recorder_;
    app_.window()->addSubview(content_);
  }
  // The profile manager is shared by the whole process, so a login left on would carry over to
  // later tests.
  ~PageMenuContentTest() override { ZUProfileManager::manager().setIsTradeLogin(false); }

  std::vector<std::string> takeHooks() { return std::exchange(hooks(), {}); }
  void swipe(double dx) { tavi::drag(app_.window(), CGPointMake(200, 300), CGPointMake(200 + dx, 300), 5, 0.05); }
  void settle() { tavi::advanceClock(2.0); }

  tavi::testing_support::AppFixture app_;
  std::shared_ptr<SwipeRecorder> recorder_ = std::make_shared<SwipeRecorder>();
  std::shared_ptr<ZUPageMenuContent> content_;
};

TEST_F(PageMenuContentTest, HooksFollowTheChosenPage) {
  content_->setViewControllers({tavi::makeUI<PageScreen>("a"), tavi::makeUI<PageScreen>("b")});
  EXPECT_TRUE(takeHooks().empty()) << "a new list tells page 0 nothing yet";

  struct Step {
    long index;
    std::vector<std::string> hooks;
    double offset;
  };
  // The steps build on each other: each starts from the page the one before it left, so their
  // order matters.
  const Step steps[] = {
      {0, {"a appear"}, 0},                    // the holding screen's first choice wakes page 0
      {0, {"a appear"}, 0},                    // page 0 again restarts its timer
      {1, {"a disappear", "b appear"}, 375},  // jumps one page, not animated
      {1, {}, 375},                            // another page chosen again: nothing
      {5, {}, 375},                            // outside the pages: nothing moves
      {0, {"b disappear", "a appear"}, 0},
  };
  for (const auto& step : steps) {
    content_->setPageIndex(step.index);
    EXPECT_EQ(takeHooks(), step.hooks) << step.index;
    EXPECT_EQ(content_->scrollView()->contentOffset().x, step.offset) << step.index;
  }
  EXPECT_TRUE(recorder_->pages.empty()) << "only swipes reach the delegate";
}

TEST_F(PageMenuContentTest, ASwipeThatLandsOnTheNextPageTellsTheDelegateOnce) {
  content_->setViewControllers({tavi::makeUI<PageScreen>("a"), tavi::makeUI<PageScreen>("b")});
  content_->setPageIndex(0);
  // Drops the appear hook of the first choice, so that the checks below see only what the swipes
  // cause.
  takeHooks();

  // 60 points is less than half of the 375 wide page, so the content settles on page 0 again and
  // neither hooks nor delegate are called.
  swipe(-60);  // springs back
  settle();
  EXPECT_EQ(content_->pageIndex(), 0);
  EXPECT_TRUE(takeHooks().empty());

  // 250 points is past the middle at 187.5, so page 1 is reached.
  swipe(-250);
  settle();
  EXPECT_EQ(content_->pageIndex(), 1);
  EXPECT_EQ(takeHooks(), (std::vector<std::string>{"a disappear", "b appear"}));
  EXPECT_EQ(recorder_->pages, std::vector<long>{1});
  EXPECT_EQ(content_->scrollView()->contentOffset().x, 375);

  content_->setEnableScroll(false);
  EXPECT_FALSE(content_->enableScroll());
  swipe(250);
  settle();
  EXPECT_EQ(content_->pageIndex(), 1) << "swiping is off";
  // Only the user's dragging is switched off; setPageIndex sets the offset itself.
  content_->setPageIndex(0);
  EXPECT_EQ(content_->pageIndex(), 0) << "choosing a page still works";
}

TEST_F(PageMenuContentTest, ViewPagesLayOutSideBySideAndGetNoHooks) {
  auto first = tavi::makeUI<UIView>(CGRectZero);
  auto second = tavi::makeUI<UIView>(CGRectZero);
  content_->setViews({first, second});
  content_->setPageIndex(1);
  // Lets any queued layout run before the frames are read.
  tavi::runPendingTasks();
  ASSERT_EQ(content_->contentItems().size(), 2u);
  EXPECT_EQ(content_->contentItems()[1]->frame(), CGRectMake(375, 0, 375, 500));
  // The view started with a zero frame; it fills its item in the item's own coordinates, so its x
  // is 0 although the item's is 375.
  EXPECT_EQ(second->frame(), CGRectMake(0, 0, 375, 500));
  EXPECT_EQ(content_->scrollView()->contentSize(), CGSizeMake(750, 500));
  EXPECT_EQ(content_->scrollView()->contentOffset().x, 375);

  // A second list replaces the pages in the view too.
  auto oldItem = content_->contentItems()[0];
  // Page 1 is showing at this point, so this also checks that a new list goes back to page 0.
  content_->setViews({tavi::makeUI<UIView>(CGRectZero)});
  EXPECT_EQ(oldItem->superview(), nullptr);
  EXPECT_EQ(content_->pageIndex(), 0);
}

TEST_F(PageMenuContentTest, TheTradingHomeWakesEachTimeItIsChosenAndRefreshesEveryEightSeconds) {
  // Needed for the refreshes; the last part of the test shows that without it none happen.
  ZUProfileManager::manager().setIsTradeLogin(true);
  auto trade = tavi::makeUI<TradingHome>();
  content_->setViewControllers({tavi::makeUI<PageScreen>("sim"), trade});
  content_->setPageIndex(1);
  content_->setPageIndex(1);
  content_->setPageIndex(1);
  // Page 1 is woken by repeated choices only because it is a trading home; the plain page in the
  // first test stays silent. The page left is told once, at the real change.
  EXPECT_EQ(takeHooks(), (std::vector<std::string>{"sim disappear", "trade appear", "trade appear", "trade appear"}));
  tavi::runPendingTasks();
  EXPECT_EQ(trade->refreshes, 1) << "wakes in a row refresh once";

  tavi::advanceClock(ZUStockTradingHomeViewController::kRefreshInterval);
  EXPECT_EQ(trade->refreshes, 2);
  content_->setPageIndex(0);
  // Three intervals pass, so a timer still running would have raised the count.
  tavi::advanceClock(3 * ZUStockTradingHomeViewController::kRefreshInterval);
  EXPECT_EQ(trade->refreshes, 2) << "paused while another page shows";

  ZUProfileManager::manager().setIsTradeLogin(false);
  auto idle = tavi::makeUI<TradingHome>();
  // Woken directly, without a content around it, to check the login condition alone.
  idle->simulateViewDidAppear();
  tavi::advanceClock(ZUStockTradingHomeViewController::kRefreshInterval);
  EXPECT_EQ(idle->refreshes, 0) << "no trade login, no refresh";
  EXPECT_EQ(idle->refreshTimer(), nullptr);
}

}  // namespace
