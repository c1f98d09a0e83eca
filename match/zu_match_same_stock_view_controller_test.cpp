/*
 * Drives the match screen the way a user does, with chip taps, find buttons, segment changes and
 * returns to the screen, and checks the requests that reach peer_ along with the toasts, alerts,
 * overlay and pages that follow. The fixture signs in, pushes the screen and waits for its
 * holdings before a test body starts. From there a test scripts or withholds the position, taps,
 * waits for the request by function name and moves the clock on so that animations and timeouts
 * can end. Quotes for the favourites come from a stub inside the fixture.
 */
#include "match/zu_match_same_stock_view_controller.h"

#include "account/profile/zu_profile_manager.h"
#include "match/match_test_support.h"
#include "match/zu_match_stock_collection_view.h"
#include "match/zu_match_stock_search_list_view.h"
#include "platform/foundation/dispatch.h"
#include "platform/graphics/screen_check.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/ui_testing.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

// gtest builds a new fixture object for each TEST_F, so screen_ and the quote counters start
// afresh. The shared steps live here because a chip tap toggles and requests add up, which makes
// both easy to get wrong in a test body.
class SameStockMatchingTest : public ::testing::Test, public MatchFixture {
 protected:
  void SetUp() override {
    // Signing in comes first: pushing the screen sends the holdings query at once, and its body
    // carries the account and access token of the signed-in profile.
    signInDemoUser();
    openScreen();
  }
  // The screen pushed, its first page's holdings read.
  void openScreen() {
    // May be called again within a test; screen_ then means the newest screen. The quote stub is
    // set before the push, so the screen has it from its first appearance on.
    screen_ = std::make_shared<ZUMatchSameStockViewController>();
    // The quote server names each watched stock as the data manager hands it over: the answer
    // carries the asked stock itself, whose name is written on the main queue while the block
    // already runs on the session's thread.
    screen_->loadRealtimeList = [this](const VTStockList& stocks, ZUQ7DataManager::RealtimeListBlock block) {
      ++quoteRequests;
      quoteStocks = stocks.size();
      auto list = std::make_shared<VTRealtimeList>();
      for (const auto& s : stocks) {
        auto realtime = std::make_shared<VTRealtime>();
        realtime->stock = s;
        // s is captured by copy because this block runs after the loop has moved on. Whoever
        // builds the chips has to read the names after it has run, or they carry the text from
        // before.
        tavi::dispatchMain([s] { s->stockName = "名" + s->stockCode; });
        list->push_back(realtime);
      }
      block(list);
    };
    push(screen_);
    // stockList() is null until an answer has been set, so this waits for the holdings themselves
    // and not just for the request. A failure here during SetUp keeps the test body from running.
    ASSERT_TRUE(waitFor([&] { return !screen_->matchHoldView()->stockList().is_null(); }));
  }
  // Counts the requests of the whole test so far, not those since the last check. The slash in
  // front makes the match cover the full last path segment, so a longer function name with the
  // same ending is not counted.
  size_t calls(const std::string& function) const {
    size_t n = 0;
    for (const auto& r : peer_.requests()) n += r.path.ends_with("/" + function) ? 1 : 0;
    return n;
  }
  // Taps the chip as a user would, so the page's own selection code runs. A tap toggles: a second
  // call with the same code takes the stock out of the choice again. A code that isn't listed
  // fails the test instead of passing silently.
  void choose(ZUMatchStockCollectionView& page, const std::string& code) {
    const auto& list = page.stockList();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i]["stock_code"] == code) {
        EXPECT_TRUE(page.collectionView.lock()->selectItemByUser(NSIndexPath::indexPathForItem(static_cast<long>(i), 0)));
        return;
      }
    }
    ADD_FAILURE() << code << " is not on the page";
  }
  std::shared_ptr<ZUMatchSameStockViewController> screen_;
  int quoteRequests = 0;
  size_t quoteStocks = 0;
};

// Follows one holdings search from the tap to the overlay. The page appends each chosen chip to
// its selection, so tapping 000001 and then 600570 must give exactly that order in
// user_stockcodes.
TEST_F(SameStockMatchingTest, AHoldingsSearchSendsTheChosenCodesInOrderWithThePositionAndShowsTheUsers) {
  EXPECT_EQ(calls("func_stock_qry"), 1u);
  EXPECT_EQ(calls("func_user_stock_query"), 0u) << "the first appearance loads page 0 only";
  const Json qry = peer_.lastBody("trade", "func_stock_qry");
  EXPECT_EQ(qry["password"], ZUProfileManager::simulatorTradePassword());
  EXPECT_EQ(qry["busin_account"], qry["fund_account"]);
  auto hold = screen_->matchHoldView();
  ASSERT_EQ(hold->stockList().size(), 2u);
  EXPECT_FALSE(hold->bottomBar.lock()->isHidden());

  choose(*hold, "000001");
  choose(*hold, "600570");
  // Longitude comes first: 120.1551 is expected back as user_lng and 30.2741 as user_lat.
  scriptFix(120.1551, 30.2741);
  tavi::tapButton(hold->findButton.lock());
  // Read straight after the tap, before any waiting, because the title goes back to "寻找" once the
  // search has ended.
  EXPECT_EQ(hold->findButton.lock()->titleForState(UIControlStateNormal), "正在查找...");
  ASSERT_TRUE(waitForCalls("func_match_stock_position"));
  const Json body = peer_.lastBody("user", "func_match_stock_position");
  EXPECT_EQ(body["user_stockcodes"], Json::array({"000001", "600570"}));
  EXPECT_DOUBLE_EQ(body["user_lat"].get<double>(), 30.2741);
  EXPECT_DOUBLE_EQ(body["user_lng"].get<double>(), 120.1551);
  EXPECT_EQ(body["distance"], 10000);
  auto overlay = screen_->matchSearchListView();
  ASSERT_TRUE(waitFor([&] { return !overlay->matchFlagList().empty(); }));
  // The flag list fills when the users arrive, but the overlay still has to move into place; its
  // frame is read only after the clock has passed that animation.
  tavi::advanceClock(0.3);
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_EQ(overlay->frame().origin.y, 0);
  EXPECT_EQ(hold->findButton.lock()->titleForState(UIControlStateNormal), "寻找");
  renderToPng(*screen_->view(), "match_same_stock_screen");

  // A chip changed hides the overlay.
  choose(*hold, "600570");
  tavi::advanceClock(0.3);
  EXPECT_TRUE(overlay->isHidden());
}

// The users found come up over the page of chosen chips: nothing of the page shows through their
// rows, and the screen reads clean on either phone.
TEST_F(SameStockMatchingTest, TheFoundUsersHideThePageUnderThem) {
  for (const CGSize size : {CGSizeMake(320, 568), CGSizeMake(375, 667)}) {
    SCOPED_TRACE(size.width);
    // The size has to change before the screen is built, since the page's frame and the widest
    // chip are both taken from the main screen's bounds. That is why openScreen runs again here:
    // the screen pushed by SetUp was laid out for another size.
    const tavi::ScopedScreenSize phone(size, window().get());
    openScreen();
    auto hold = screen_->matchHoldView();
    choose(*hold, "000001");
    choose(*hold, "600570");
    scriptFix(120.1551, 30.2741);
    tavi::tapButton(hold->findButton.lock());
    auto overlay = screen_->matchSearchListView();
    ASSERT_TRUE(waitFor([&] { return !overlay->matchFlagList().empty(); }));
    tavi::advanceClock(0.3);
    // Carries out pending layout, so that the check measures final frames. Each finding then
    // becomes a failure of its own without stopping the loop, and one run lists them for both
    // sizes.
    window()->layoutIfNeeded();
    for (const auto& finding : tavi::checkScreen(*window())) ADD_FAILURE() << finding.toString();
    api_testing::ApiFixture::renderToPng(*window(), "match_same_stock_found_" + std::to_string(static_cast<int>(size.width)));
  }
}

TEST_F(SameStockMatchingTest, NoPositionNoChoiceOrNoMatchSendNothingAndSayWhy) {
  auto hold = screen_->matchHoldView();
  tavi::tapButton(hold->findButton.lock());
  EXPECT_EQ(toast(), "请至少选择一支股票");
  // A tap with nothing chosen must not be recorded as the last search, or a later return to the
  // screen would have something to rerun.
  EXPECT_TRUE(screen_->selectedStockList().is_null());

  choose(*hold, "600570");
  ZULocationManager::sharedLocationManager().startLocation();  // nothing scripted: the fix fails
  tavi::tapButton(hold->findButton.lock());
  tavi::LocationSource::shared().fail(tavi::kCLErrorDenied);
  tavi::advanceClock(0.5);
  auto alert = topAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->alertTitle(), "GPS未开启");
  EXPECT_EQ(alert->alertMessage(), "为了提供快速和精准的Match服务，塔维炒股需要开启GPS");
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "去开启"}));
  EXPECT_EQ(hold->findButton.lock()->titleForState(UIControlStateNormal), "寻找");
  // The fix fails without saying which page asked, so both find buttons are expected to read "寻找"
  // afterwards.
  EXPECT_EQ(screen_->matchFavStockView()->findButton.lock()->titleForState(UIControlStateNormal), "寻找");
  EXPECT_EQ(calls("func_match_stock_position"), 0u);
  ASSERT_TRUE(alert->chooseButton("取消"));
  tavi::advanceClock(0.5);

  // Far from everybody: no match, no overlay.
  scriptFix(10.0, 10.0);
  tavi::tapButton(hold->findButton.lock());
  // The count was still 0 above, so the first request seen here belongs to this tap.
  ASSERT_TRUE(waitForCalls("func_match_stock_position"));
  ASSERT_TRUE(waitFor([&] { return toast() == "没匹配" || !hudTextIn(screen_->view()).empty(); }));
  EXPECT_EQ(hudTextIn(screen_->view()), "没匹配");
  EXPECT_TRUE(screen_->matchSearchListView()->isHidden());
}

// A phone with no position (a plain run without TAVI_LOCATION) never answers the fix, one whose
// location permission was refused fails it, and one with location services off (TAVI_LOCATION=off)
// gets only the service's own alert: each way a tap on 寻找 ends in one message that says what is
// wrong, and the button reads "寻找" again, not "正在查找..." for ever. "GPS未开启" is never said
// while the services are on and only the fix is missing.
TEST_F(SameStockMatchingTest, WithNoPositionATapOnFindEndsInOneMessageThatSaysWhy) {
  struct Case {
    const char* phone;
    bool servicesOn;
    int failure;  // the fix's error, -1 when it never comes
    const char* toast;
    const char* alertTitle;  // "" for none
  };
  // -1 marks "never comes" because 0 is itself a Core Location error code. An empty toast means
  // the toast isn't checked in that case, while an empty alert title demands that no alert is up.
  const Case cases[] = {
      {"no fix", true, -1, "目前无法检索位置", ""},
      {"permission refused", true, tavi::kCLErrorDenied, "检索位置的权限被拒绝", "GPS未开启"},
      {"services off", false, -1, "", "提示"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phone);
    tavi::LocationSource::shared().setServicesEnabled(c.servicesOn);
    auto hold = screen_->matchHoldView();
    // The choice outlasts each round, so the chip is tapped only in the first one; another tap
    // would un-choose it and the search would end at the "choose a stock" toast.
    if (hold->selectedStockList().empty()) choose(*hold, "600570");
    tavi::advanceClock(0.5);
    ASSERT_TRUE(tavi::tapView(hold->findButton.lock()));
    if (c.servicesOn) {
      EXPECT_EQ(hold->findButton.lock()->titleForState(UIControlStateNormal), "正在查找...");
    }
    if (c.failure >= 0) tavi::LocationSource::shared().fail(c.failure);
    // A refused fix answers at once and needs only the alert's animation time. A fix that never
    // comes must be waited out, 0.1 s beyond the service's own timeout.
    tavi::advanceClock(c.failure >= 0 ? 0.5 : ZULocationManager::kFixTimeout + 0.1);
    if (*c.toast) {
      EXPECT_EQ(toast(), c.toast);
    }
    auto alert = topAlert();
    EXPECT_EQ(hold->findButton.lock()->titleForState(UIControlStateNormal), "寻找");
    EXPECT_EQ(calls("func_match_stock_position"), 0u);
    if (!*c.alertTitle) {
      EXPECT_EQ(alert, nullptr) << "the toast alone says it";
      continue;
    }
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), c.alertTitle);
    // The two alerts have different buttons: the GPS one is left with "取消", the service's own with
    // "确定". It is closed so that topAlert() in a following round can't find the old one.
    ASSERT_TRUE(alert->chooseButton(c.servicesOn ? "取消" : "确定"));
    tavi::advanceClock(0.5);
  }
}

TEST_F(SameStockMatchingTest, AFavouritesSearchSendsTheMarketsWithoutAPositionAndAReturnRerunsItQuietly) {
  auto segments = screen_->segmentControl.lock();
  segments->setSelectedSegmentIndex(1);
  // Setting the index in code sends no event, as in UIKit, so the page switch happens only through
  // this explicit value-changed event.
  segments->sendActionsForControlEvents(UIControlEventValueChanged);
  auto fav = screen_->matchFavStockView();
  ASSERT_TRUE(waitFor([&] { return !fav->stockList().is_null(); }));
  EXPECT_EQ(screen_->scrollView()->contentOffset().x, UIScreen::mainScreen().bounds().size.width);
  EXPECT_EQ(peer_.lastBody("user", "func_user_stock_query")["user_id"], "10086");
  ASSERT_GT(quoteStocks, 0u);
  ASSERT_EQ(fav->stockList().size(), quoteStocks) << "one chip per watched stock the quote server named";
  // Holds only if the chips were built after the stub's main-queue block had written the names.
  EXPECT_EQ(fav->stockList()[0]["stock_name"], "名" + fav->stockList()[0]["stock_code"].get<std::string>());

  choose(*fav, "600519");
  tavi::tapButton(fav->findButton.lock());
  ASSERT_TRUE(waitForCalls("func_match_stock_optional"));
  const Json body = peer_.lastBody("user", "func_match_stock_optional");
  EXPECT_EQ(body["user_stock"].size(), 1u);
  EXPECT_EQ(body["user_stock"][0]["stock_code"], "600519");
  EXPECT_EQ(body["user_stock"][0]["stock_market"], fav->selectedStockList()[0]["stock_type"]);
  EXPECT_FALSE(body.contains("user_lat"));
  auto overlay = screen_->matchSearchListView();
  ASSERT_TRUE(waitFor([&] { return !overlay->matchFlagList().empty(); }));
  tavi::advanceClock(0.3);
  // The overlay is put away by hand first, so that finding it hidden after the rerun shows that
  // the rerun did not bring it up.
  overlay->hide();
  tavi::advanceClock(0.3);

  // Back from a user's page: the search runs again and the overlay stays down.
  screen_->viewWillAppear(false);
  ASSERT_TRUE(waitForCalls("func_match_stock_optional", 2));
  tavi::advanceClock(0.5);
  EXPECT_TRUE(overlay->isHidden());
  // The favourites were read twice, on the switch to page 1 and on the return. The holdings were
  // read once, by the first appearance, because page 1 was selected when the screen came back.
  EXPECT_EQ(calls("func_user_stock_query"), 2u);
  EXPECT_EQ(calls("func_stock_qry"), 1u);
}

// The rerun must follow the page that made the search, not the page now showing, so each case
// searches on one page and returns on the other.
TEST_F(SameStockMatchingTest, AReturnAsksAgainWithTheFunctionOfThePageThatMadeTheSearch) {
  auto segments = screen_->segmentControl.lock();
  auto show = [&](long page) {
    segments->setSelectedSegmentIndex(page);
    segments->sendActionsForControlEvents(UIControlEventValueChanged);
  };
  struct Case {
    long searchPage;
    const char* function;  // the function of that page's search
    const char* code;
  };
  const Case cases[] = {{1, "func_match_stock_optional", "600519"}, {0, "func_match_stock_position", "600570"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    show(c.searchPage);
    auto page = c.searchPage == 1 ? screen_->matchFavStockView() : screen_->matchHoldView();
    ASSERT_TRUE(waitFor([&] { return !page->stockList().is_null(); }));
    choose(*page, c.code);
    if (c.searchPage == 0) scriptFix(120.1551, 30.2741);
    // Requests add up across the cases, so the counts are taken before the tap. The favourites
    // case goes from 0 to 2, one for the tap and one for the return; the holdings case then starts
    // with 2 optional calls and must leave them at 2.
    const size_t optional = calls("func_match_stock_optional"), position = calls("func_match_stock_position");
    const size_t before = calls(c.function);
    tavi::tapButton(page->findButton.lock());
    ASSERT_TRUE(waitForCalls(c.function, before + 1));
    tavi::advanceClock(0.5);

    // The other page is shown when the person comes back from a user's page.
    show(1 - c.searchPage);
    // The rerun of a holdings search needs a position as well, so one is scripted again ahead of
    // the return.
    if (c.searchPage == 0) scriptFix(120.1551, 30.2741);
    screen_->viewWillAppear(false);
    ASSERT_TRUE(waitForCalls(c.function, before + 2));
    tavi::advanceClock(0.5);
    const bool favourites = c.searchPage == 1;
    EXPECT_EQ(calls("func_match_stock_optional"), optional + (favourites ? 2 : 0));
    EXPECT_EQ(calls("func_match_stock_position"), position + (favourites ? 0 : 2));
    EXPECT_NE(toast(), "没匹配");
    choose(*page, c.code);  // un-chosen again for the next case
  }
}

TEST_F(SameStockMatchingTest, TheHoldingsQueryNamesTheSimulatedAccountWhicheverAccountTrades) {
  auto& profile = ZUProfileManager::manager();
  const std::string account = profile.simulatorAccount().value_or("");
  ASSERT_FALSE(account.empty());
  // The whole body is compared, so a missing or additional field fails too. Both account fields
  // hold the same simulated account.
  Json expected{{"company_id", profile.simulatorCompanyId().value_or("")},
                {"busin_account", account},
                {"password", ZUProfileManager::simulatorTradePassword()},
                {"fund_account", account},
                {"access_token", profile.accessToken().value_or("")}};
  EXPECT_EQ(peer_.lastBody("trade", "func_stock_qry"), expected) << "the simulated account in use";

  // Every value the query might wrongly pick up is changed to one that differs from the simulated
  // account's, and the second query must still equal the first.
  profile.setCurrentAccountType(1);
  profile.setCurrentAccount("700123");
  profile.setCurrentPassWord("pw-real");
  profile.setCurrentCompanyId("33");
  screen_->viewWillAppear(false);
  ASSERT_TRUE(waitForCalls("func_stock_qry", 2));
  EXPECT_EQ(peer_.lastBody("trade", "func_stock_qry"), expected) << "the real account in use";
}

// Only flag 2 leads to ZUMyTradeDynamicViewController; 1 and 0 share the other page. Each opened
// page is popped again, so the next topClass() sees the page opened by its own case.
TEST_F(SameStockMatchingTest, RowsOpenTheFriendsPageOrTheStrangersPage) {
  struct Case {
    long flag;
    const char* page;
  } cases[] = {{2, "ZUMyTradeDynamicViewController"}, {1, "ZUStrangerDynamicViewController"}, {0, "ZUStrangerDynamicViewController"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    screen_->matchSearchListView()->tapShowUserDynamic(10090, c.flag);
    tavi::advanceClock(0.5);
    EXPECT_EQ(topClass(), c.page);
    nav_->popViewControllerAnimated(false);
    tavi::advanceClock(0.5);
  }
}

}  // namespace
