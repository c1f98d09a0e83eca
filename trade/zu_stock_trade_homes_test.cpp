// The trade tab and its two homes against the API peer's desk on the manual clock: the account in
// use, the 8-s refresh, what the summary and the holdings show, and what the bars open.
#include "trade/zu_stock_trade_homes.h"

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"
#include "trade/trade_test_support.h"
#include "trade/zu_account_balance_info_model.h"
#include "trade/zu_stock_trade_main_view_controller.h"
#include "trade/zu_trade_account_screens.h"
#include "trade/zu_trade_process_view_controller.h"

namespace {

using trade_test::Json;
using trade_test::simulatedKeys;

// An empty screen registered below under the password screen's name, so that a test can tell by
// className which screen was opened.
class OtherScreen : public ZUBaseViewController {};

// Works on the whole tab as a user would: openTab() shows it, select() changes the page, and
// simulated() and real() reach the homes inside. Some tests show a simulated home alone, to send
// single queries and look at one answer at a time.
class TradeHomesTest : public trade_test::TradeFixture {
 protected:
  void SetUp() override {
    TradeFixture::SetUp();
    tavi::registerClass<OtherScreen>("ZUModifyPasswordViewController", "ZUBaseViewController");
  }
  // The tab is made through the factory by name, as the app does, so the registration is exercised
  // too; a wrong type would come back as nullptr.
  std::shared_ptr<ZUStockTradeMainViewController> openTab() {
    auto tab = std::dynamic_pointer_cast<ZUStockTradeMainViewController>(
        ZUViewControllerFactory::viewControllerWithClass("ZUStockTradeMainViewController"));
    show(tab);
    return tab;
  }
  // The child order is the segment order: 0 is the simulated home, 1 the real one. A tab with its
  // pages swapped would make these casts fail.
  static std::shared_ptr<ZUStockSimulatorHomeViewController> simulated(ZUStockTradeMainViewController& tab) {
    return std::dynamic_pointer_cast<ZUStockSimulatorHomeViewController>(tab.childViewControllers()[0]);
  }
  static std::shared_ptr<ZURealAccountHomeViewController> real(ZUStockTradeMainViewController& tab) {
    return std::dynamic_pointer_cast<ZURealAccountHomeViewController>(tab.childViewControllers()[1]);
  }
  static void select(ZUStockTradeMainViewController& tab, long segment) {
    // Setting the index in code sends no event, so the value change is sent by hand. This also
    // lets a test repeat the segment that is already selected.
    tab.segmentedControl()->setSelectedSegmentIndex(segment);
    tab.segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
  }
  // Writes the login straight into the profile without any request. The same values are expected
  // again in the query body of the real home's test.
  static void tradeLogin() {
    auto& profile = ZUProfileManager::manager();
    profile.setIsTradeLogin(true);
    profile.setTradeAccount("31000123");
    profile.setTradePassWord("135790");
    profile.setTradeCompanyId("91000");
  }
  // Every refresh sends exactly one holdings query, so counting those counts the refreshes.
  size_t refreshes() const { return count("func_stock_qry"); }
  static std::shared_ptr<ZUStockTradeMainInfoCell> infoCell(ZUStockTradeHomeTable& table) {
    // The table hands out only cells it has laid out, and an answer reloads the section. Tests
    // therefore fetch the cell again after each answer instead of keeping the old one.
    table.tableView()->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUStockTradeMainInfoCell>(table.tableView()->cellForRowAtIndexPath({0, 0}));
  }
  // The label must still be alive, so the cell it belongs to has to be held by the caller.
  static std::string text(const std::weak_ptr<UILabel>& label) { return label.lock()->text(); }
};

TEST_F(TradeHomesTest, TheSegmentDecidesTheAccountInUse) {
  auto tab = openTab();
  struct Case {
    bool tradeLoggedIn;
    long segment;
    int type;
    const char* account;
  };
  // The cases run in order on one tab and the login is never undone, so those without it come
  // first. Segment 1 without a login shows the real page but stays on the simulated account; the
  // last case checks that going back to segment 0 leaves the brokerage account again.
  const Case cases[] = {{false, 0, 0, "S10086"}, {false, 1, 0, "S10086"}, {true, 0, 0, "S10086"}, {true, 1, 1, "31000123"},
                        {true, 0, 0, "S10086"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "login " << c.tradeLoggedIn << " segment " << c.segment);
    if (c.tradeLoggedIn) tradeLogin();
    select(*tab, c.segment);
    EXPECT_EQ(ZUProfileManager::manager().currentAccountType(), c.type);
    EXPECT_EQ(ZUProfileManager::manager().currentAccount(), c.account);
    EXPECT_EQ(tab->pageMenuContent()->pageIndex(), c.segment);
  }
  // The real home's own appearance does not choose the account: segment 0 stays simulated.
  select(*tab, 0);
  // Called directly, with a trade login in place, to show that only the segment switches the
  // account type.
  real(*tab)->viewDidAppear(false);
  EXPECT_EQ(ZUProfileManager::manager().currentAccountType(), 0);
}

TEST_F(TradeHomesTest, TheSimulatedHomeAsksItsThreeQueriesForTheAccountInUse) {
  auto tab = openTab();
  // Income is the last of the three queries sent in a round, so its arrival is the one to wait
  // for.
  ASSERT_TRUE(waitForCount("func_income_balance_qry", 1));
  // Whole vectors are compared, so a second query of the same kind fails the test just as a wrong
  // body does.
  EXPECT_EQ(bodies("func_stock_qry"), (std::vector<Json>{simulatedKeys(Json{{"fund_account", "S10086"}})}));
  EXPECT_EQ(bodies("func_balanceall_qry"),
            (std::vector<Json>{simulatedKeys(Json{{"money_type", "0"}, {"fund_account", "S10086"}})}));
  EXPECT_EQ(bodies("func_income_balance_qry"),
            (std::vector<Json>{simulatedKeys(Json{{"fund_account", "S10086"}, {"money_type", "0"}})}));
}

TEST_F(TradeHomesTest, TheRefreshRunsEveryEightSecondsOnlyWhileThePageShows) {
  auto tab = openTab();
  auto home = simulated(*tab);
  ASSERT_TRUE(waitForCount("func_stock_qry", 1));
  // Just short of the interval: 7.9 s must bring nothing, and the 0.15 s added below passes the 8
  // s mark at 8.05.
  tavi::RunLoop::main().runFor(7.9);
  // Gives a stray request time to reach the peer; without it an unwanted refresh could go
  // unnoticed.
  settle();
  EXPECT_EQ(refreshes(), 1u);
  tavi::RunLoop::main().runFor(0.15);
  ASSERT_TRUE(waitForCount("func_stock_qry", 2));

  // The other page: paused by its fire date, kept.
  select(*tab, 1);
  // A running timer would have fired twice in 20 s, at 8 and 16, so an unchanged count shows that
  // it is really paused.
  tavi::RunLoop::main().runFor(20);
  settle();
  EXPECT_EQ(refreshes(), 2u);
  EXPECT_TRUE(home->refresh().isPaused());

  // Back: it fires at once, once, then keeps its 8 s.
  select(*tab, 0);
  ASSERT_TRUE(waitForCount("func_stock_qry", 3));
  // Two wakes in a row add a single refresh, taking the count from 3 to 4 and not to 5.
  home->simulateViewDidAppear();
  home->simulateViewDidAppear();
  settle(0.1);
  EXPECT_EQ(refreshes(), 4u) << "wakes in a row refresh once";
  // The interval counts from that last firing, so one more refresh is due after 8.05 s.
  tavi::RunLoop::main().runFor(8.05);
  ASSERT_TRUE(waitForCount("func_stock_qry", 5));

  // A screen pushed over the tab: the timer is destroyed; coming back makes a new one at once.
  navigation_->pushViewController(tavi::makeUI<ZUBaseViewController>(), false);
  // The appearance callbacks of the push are delivered by pending tasks, so these must run before
  // the timer is looked at.
  tavi::runPendingTasks();
  EXPECT_FALSE(home->refresh().exists());
  // With the timer gone, even two and a half intervals leave the count at 5.
  tavi::RunLoop::main().runFor(20);
  settle();
  EXPECT_EQ(refreshes(), 5u);
  // Coming back takes the count to 6 without moving the clock by 8 s, as a new timer fires at
  // once.
  navigation_->popViewControllerAnimated(false);
  tavi::runPendingTasks();
  ASSERT_TRUE(waitForCount("func_stock_qry", 6));
  EXPECT_TRUE(home->refresh().exists());
}

TEST_F(TradeHomesTest, WithoutASimulatedAccountTheHomeAlertsAndSendsNothing) {
  // Emptied before the tab opens, since the check is made when the home appears.
  ZUProfileManager::manager().setSimulatorAccount("");
  auto tab = openTab();
  settle(0.2);
  EXPECT_EQ(topAlertMessage(), ZUStockSimulatorHomeViewController::kNoSimulatedAccount);
  // The first alert is closed so that the expectation after the bar tap can be met only by a new
  // one.
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  // The home returns before it resumes the timer, so there is none at all, not merely a paused
  // one.
  EXPECT_FALSE(simulated(*tab)->refresh().exists());
  EXPECT_TRUE(apiPeer().requests().empty());

  simulated(*tab)->stockTradeMainTradeControlBarCellShouldProcess(0);
  EXPECT_EQ(topAlertMessage(), ZUStockSimulatorHomeViewController::kNoSimulatedAccount);
  // The one controller is the tab itself: the trade screen was not pushed.
  EXPECT_EQ(navigation_->viewControllers().size(), 1u);
}

TEST_F(TradeHomesTest, TheSummaryReadsZerosUntilAnswersAndEachAnswerFillsItsOwnHalf) {
  auto home = tavi::makeUI<ZUStockSimulatorHomeViewController>();
  show(home);
  auto cell = infoCell(*home->table());
  // Before any answer the cell is rendered with no model, and each of these amounts has to fall
  // back to 0.00.
  for (const auto* label : {&cell->sumIncomeBalance, &cell->todayIncomeBalance, &cell->marketValue, &cell->assetValue,
                            &cell->enableBalance}) {
    EXPECT_EQ(text(*label), "0.00");
  }
  EXPECT_EQ(text(cell->fetchBalance), "0") << "the simulated account has nothing to withdraw";
  EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(cell->topView.lock()->subviews().at(1))->text(), "模拟炒股区");

  // The income answer first: incomes shown, balances still zero.
  apiPeer().setFixture("trade", "func_income_balance_qry",
                       Json{{"error_no", 0}, {"sum_income_float", "-1234.5"}, {"real_hold_income", 88}});
  // Sending one query instead of the whole refresh lets the incomes be looked at while the
  // balances are still missing.
  home->table()->requestIncomeBalance();
  ASSERT_TRUE(runUntil([&] { return home->table()->balanceModel() != nullptr; }));
  cell = infoCell(*home->table());
  // The fixture gives one amount as a string and the other as a number; both are read and shown
  // with two decimals.
  EXPECT_EQ(text(cell->sumIncomeBalance), "-1234.50");
  // The sign colours the text of the total income but the background of today's income, hence the
  // different getters.
  EXPECT_EQ(cell->sumIncomeBalance.lock()->textColor(), trade::fallColor());
  EXPECT_EQ(text(cell->todayIncomeBalance), "88.00");
  EXPECT_EQ(cell->todayIncomeBalance.lock()->backgroundColor(), trade::riseColor());
  EXPECT_EQ(text(cell->marketValue), "0.00");

  home->table()->requestBalanceQuery();
  // The model already exists from the income answer, so its presence says nothing here; the asset
  // balance leaving 0.00 shows that the second answer has come.
  ASSERT_TRUE(runUntil([&] { return home->table()->balanceModel()->assetBalance != "0.00"; }));
  cell = infoCell(*home->table());
  EXPECT_EQ(text(cell->enableBalance), "482845.60") << "the desk's balance, below a million as it is";
  EXPECT_EQ(text(cell->sumIncomeBalance), "-1234.50") << "the balance answer keeps the incomes";
}

TEST_F(TradeHomesTest, HoldingsShowTheirRatiosAndTheFirstRowCarriesTheHeavyMark) {
  auto home = tavi::makeUI<ZUStockSimulatorHomeViewController>();
  show(home);
  home->table()->requestHoldList();
  ASSERT_TRUE(runUntil([&] { return home->table()->holdStockArray() != nullptr; }));
  auto table = home->table()->tableView();
  // Tall enough to lay out every row at once: 166 + 62 + 5 x 40 for the rows, 60.2 for the headers
  // and 30 for the footers make 518.2 points. A row off screen would have no cell to look at.
  table->setFrame(CGRectMake(0, 0, 375, 1000));
  table->layoutIfNeeded();
  // On the simulated home the holdings are section 2, as there is no secret bar before them.
  ASSERT_EQ(table->numberOfRowsInSection(2), 5);
  auto row = [&](long i) { return std::dynamic_pointer_cast<ZUStockTradeMainMyHoldCell>(table->cellForRowAtIndexPath({2, i})); };
  EXPECT_FALSE(row(0)->heavilyHoldLabel.lock()->isHidden());
  EXPECT_TRUE(row(1)->heavilyHoldLabel.lock()->isHidden());
  EXPECT_EQ(text(row(0)->stockNameLabel), "浦发银行");
  // 2000 shares bought at 9.80, worth the market's price today.
  const double last = trade_test::marketDay("600000.XSHG").last;
  // The expected figures follow the test market's price, so they hold whatever it is. At a price
  // of 10.00, for example, the income would be 0.20 x 2000 = 400.00 and the ratio 400 / 19600,
  // shown as 2.04%.
  const double income = std::round((last - 9.8) * 2000 * 100) / 100;
  EXPECT_EQ(text(row(0)->stockCodeLabel), trade_test::twoDecimals(last * 2000))
      << "the market value, under a million as it is";
  EXPECT_EQ(text(row(0)->currentAmountLabel), "2000");
  EXPECT_EQ(text(row(0)->enableAmountLabel), "1400");
  EXPECT_EQ(text(row(0)->lastPriceLabel), trade_test::twoDecimals(last));
  EXPECT_EQ(text(row(0)->costPriceLabel), "9.80");
  EXPECT_EQ(text(row(0)->profitRatioLabel), trade_test::twoDecimals(income / (9.8 * 2000) * 100) + "%");

  // The ratio's cases on one cell (a reused row keeps nothing of the one before).
  auto cell = row(1);
  struct Case {
    const char* name;
    Json row;
    const char* text;
    UIColor colour;
  };
  // The ratio is income over cost times amount: 50 / (10 x 100) gives 5.00%, and -25 / 1000 gives
  // -2.50%, with numbers given as strings read alike. A cost or amount of zero must give 0.00% in
  // the flat colour and not a division by zero, and values of the wrong type count as zero.
  const Case cases[] = {
      {"a gain", Json{{"income_balance", 50}, {"cost_price", 10}, {"current_amount", 100}}, "5.00%", trade::riseColor()},
      {"a loss", Json{{"income_balance", "-25"}, {"cost_price", "10"}, {"current_amount", "100"}}, "-2.50%", trade::fallColor()},
      {"no income", Json{{"income_balance", 0}, {"cost_price", 10}, {"current_amount", 100}}, "0.00%", trade::flatColor()},
      {"no cost", Json{{"income_balance", 50}, {"cost_price", 0}, {"current_amount", 100}}, "0.00%", trade::flatColor()},
      {"no amount", Json{{"income_balance", 50}, {"cost_price", 10}, {"current_amount", 0}}, "0.00%", trade::flatColor()},
      {"a row of wrong types", Json{{"income_balance", Json::array()}, {"cost_price", nullptr}, {"stock_name", 3}}, "0.00%",
       trade::flatColor()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cell->renderStock(c.row);
    EXPECT_EQ(text(cell->profitRatioLabel), c.text);
    EXPECT_EQ(cell->profitRatioLabel.lock()->backgroundColor(), c.colour);
    EXPECT_TRUE(cell->heavilyHoldLabel.lock()->isHidden());
  }
  // The mark is accepted as the number 1 here, while the table itself writes the string "1". The
  // row has no name, so the label must end up empty and not keep an earlier one.
  cell->renderStock(Json{{"heavily_hold", 1}});
  EXPECT_FALSE(cell->heavilyHoldLabel.lock()->isHidden()) << "a row that says so carries the mark too";
  EXPECT_EQ(text(cell->stockNameLabel), "");
}

TEST_F(TradeHomesTest, AListThatIsNotAListReadsAsNoHoldings) {
  auto home = tavi::makeUI<ZUStockSimulatorHomeViewController>();
  show(home);
  // Here data_list is an object where an array is expected. The answer still counts as arrived, so
  // the array exists but has no rows.
  apiPeer().setFixture("trade", "func_stock_qry", Json{{"error_no", 0}, {"data_list", {{"stock_code", "600000"}}}});
  home->table()->requestHoldList();
  ASSERT_TRUE(runUntil([&] { return home->table()->holdStockArray() != nullptr; }));
  EXPECT_EQ(home->table()->tableView()->numberOfRowsInSection(2), 0);

  // With no data_list at all the array goes back to nullptr. Waiting for that tells this answer
  // from the one before, as the row count is 0 both times.
  apiPeer().setFixture("trade", "func_stock_qry", Json{{"error_no", 0}});
  home->table()->requestHoldList();
  ASSERT_TRUE(runUntil([&] { return home->table()->holdStockArray() == nullptr; }));
  EXPECT_EQ(home->table()->tableView()->numberOfRowsInSection(2), 0);
}

TEST_F(TradeHomesTest, TheRealHomeIsCoveredUntilATradeLoginThenShowsTheBrokerageAccount) {
  auto tab = openTab();
  auto home = real(*tab);
  select(*tab, 1);
  // Called directly, so the overlay is made here whether or not the page change has already
  // delivered an appearance.
  home->viewDidAppear(false);
  ASSERT_TRUE(home->tradePreLoginListVC());
  auto overlay = home->tradePreLoginListVC()->view();
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_EQ(overlay->frame(), home->view()->bounds());
  EXPECT_TRUE(home->tradePreLoginListVC()->tradeLoginBtn.lock()->isHidden());
  EXPECT_TRUE(home->table()->tableView()->isHidden()) << "the covered table neither draws nor shows its bars";
  settle(0.2);
  // Queries sent before the page was covered are let through and then forgotten, so that what
  // follows counts only the covered time.
  apiPeer().clearRequests();
  // Long enough for two intervals, at 8 and 16 s.
  tavi::RunLoop::main().runFor(17);
  settle();
  EXPECT_TRUE(apiPeer().requests().empty()) << "the covered page asks nothing";

  // The overlay's boxes lead to the brokers (and their login) and to opening an account.
  ASSERT_TRUE(tavi::tapView(home->tradePreLoginListVC()->huShenView.lock()));
  EXPECT_EQ(navigation_->topViewController()->className(), "ZUBrokerageManageViewController");
  // Popped between the taps, so that the next expectation sees the screen opened by its own box.
  navigation_->popViewControllerAnimated(false);
  ASSERT_TRUE(tavi::tapView(home->tradePreLoginListVC()->gangMeiView.lock()));
  EXPECT_EQ(navigation_->topViewController()->className(), "ZUQuickOpenAccountViewController");
  navigation_->popViewControllerAnimated(false);
  tavi::runPendingTasks();
  settle(0.3);
  // Cleared again, so that the first holdings body read after the login belongs to the brokerage
  // account.
  apiPeer().clearRequests();

  // The overlay's own actions run the blocks the home gave it, which only show an alert; the boxes
  // tapped above push screens.
  home->tradePreLoginListVC()->actionTradeLogin();
  EXPECT_EQ(topAlertMessage(), "实盘交易暂未开通，敬请关注。");
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  home->tradePreLoginListVC()->actionQuickOpenAccount();
  EXPECT_EQ(topAlertMessage(), "此功能暂未开通，敬请关注。");
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));

  // Order matters: the home reads the login when it appears and drops the overlay, then the
  // repeated segment event lets the tab move to the brokerage account before the query is sent.
  tradeLogin();
  home->viewDidAppear(false);
  select(*tab, 1);
  EXPECT_TRUE(overlay->isHidden());
  EXPECT_FALSE(home->table()->tableView()->isHidden());
  ASSERT_TRUE(waitForCount("func_stock_qry", 1));
  // The table passes only fund_account; the other keys are added on the way out from the profile's
  // login.
  EXPECT_EQ(bodies("func_stock_qry").at(0), (Json{{"fund_account", "31000123"},
                                                  {"access_token", "at-test"},
                                                  {"busin_account", "31000123"},
                                                  {"password", "135790"},
                                                  {"company_id", "91000"}}));
  ASSERT_TRUE(runUntil([&] { return home->table()->holdStockArray() != nullptr; }));
  // Two rows against the simulated account's five, so the holdings do come from the other account.
  EXPECT_EQ(home->table()->holdStockArray()->size(), 2u);
  auto cell = infoCell(*home->table());
  auto strip = std::dynamic_pointer_cast<UILabel>(cell->topView.lock()->subviews()[1]);
  // The title keeps the first three and the last two characters of the account with seven stars
  // between: 31000123 reads 310*******23, although only three characters are hidden.
  EXPECT_EQ(strip->text(), "汇岚证券  310*******23");
  ZUProfileManager::manager().setCurrentAccount("310");
  // The cell reads the account in use when this is called, so the call is what brings the
  // shortened account into the title.
  cell->setIsTradeOrSimulator(true);
  EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(cell->topView.lock()->subviews()[1])->text(), "")
      << "three characters or fewer leave the title empty";
}

// Shown on its own, under a navigation bar, on a narrow and a wide phone: the account boxes keep a
// 15-point margin each side, their texts stay inside them, and they start below the bar.
TEST_F(TradeHomesTest, TheAccountBoxesFollowTheWidthAndStartBelowTheBar) {
  for (const CGFloat width : {320.0, 375.0}) {
    SCOPED_TRACE(width);
    // Set before the screen is made, so that its first layout already has this width.
    window()->setFrame(CGRectMake(0, 0, width, 568));
    auto screen = std::dynamic_pointer_cast<ZUTradePreLoginListViewController>(
        ZUViewControllerFactory::viewControllerWithClass("ZUTradePreLoginListViewController"));
    ASSERT_TRUE(screen);
    show(screen);
    screen->view()->layoutIfNeeded();
    auto bar = navigation_->navigationBar();
    // Converting to a null view gives window coordinates; bar and boxes are both measured there,
    // as they sit in different superviews.
    const CGFloat barBottom = CGRectGetMaxY(bar->convertRectToView(bar->bounds(), nullptr));
    for (const auto* weakBox : {&screen->huShenView, &screen->gangMeiView}) {
      auto box = weakBox->lock();
      ASSERT_TRUE(box);
      const CGRect onWindow = box->convertRectToView(box->bounds(), nullptr);
      EXPECT_EQ(onWindow.origin.x, 15);
      // At a width of 320 a box runs from 15 to 305, at 375 from 15 to 360.
      EXPECT_EQ(CGRectGetMaxX(onWindow), width - 15);
      EXPECT_GE(onWindow.origin.y, barBottom + 20) << "below the bar";
      // The inner frames are in the box's own coordinates, so they are compared with its width,
      // 290 on the narrow phone, and not with the window's.
      for (const auto& inner : box->subviews()) EXPECT_LE(CGRectGetMaxX(inner->frame()), box->bounds().size.width);
    }
  }
}

TEST_F(TradeHomesTest, BarsOpenTheTradeScreenAndTheAccountScreens) {
  auto tab = openTab();
  // The bar's index must arrive unchanged as the selected tab for each of the four actions.
  for (long index = 0; index < 4; ++index) {
    simulated(*tab)->stockTradeMainTradeControlBarCellShouldProcess(index);
    auto trade = std::dynamic_pointer_cast<ZUTradeProcessViewController>(navigation_->topViewController());
    ASSERT_TRUE(trade);
    EXPECT_EQ(trade->selectedTabIndex, index);
    EXPECT_TRUE(trade->hidesBottomBarWhenPushed());
    // Each screen is popped again, so the cast in the next round cannot succeed on the screen of
    // the round before.
    navigation_->popViewControllerAnimated(false);
  }
  auto home = real(*tab);
  home->bankTransferAndChangePassword(200);
  EXPECT_EQ(navigation_->topViewController()->className(), "ZUModifyPasswordViewController");
  navigation_->popViewControllerAnimated(false);
  // A tag of 300 opens nothing: the tab stays alone on the stack.
  home->bankTransferAndChangePassword(300);
  EXPECT_EQ(navigation_->viewControllers().size(), 1u);
  home->actionQuickOpenAccount();
  auto open = std::dynamic_pointer_cast<ZUQuickOpenAccountViewController>(navigation_->topViewController());
  ASSERT_TRUE(open);
  open->view()->layoutIfNeeded();
  EXPECT_EQ(open->tableView.lock()->numberOfRowsInSection(0), 3);
  EXPECT_EQ(open->title(), "开户");
}

TEST_F(TradeHomesTest, ATappedHoldingOpensItsStockWhenTheSearchFindsIt) {
  auto home = tavi::makeUI<ZUStockSimulatorHomeViewController>();
  show(home);
  // Two holdings of which the quote search knows only the first, so both outcomes can be tried on
  // one table.
  apiPeer().setFixture("trade", "func_stock_qry",
                       Json{{"error_no", 0},
                            {"data_list", Json::array({Json{{"stock_code", "600519"}}, Json{{"stock_code", "999999"}}})}});
  home->table()->requestHoldList();
  ASSERT_TRUE(runUntil([&] { return home->table()->holdStockArray() != nullptr; }));
  home->table()->tableView()->layoutIfNeeded();
  // The unknown code is tapped first and given time to answer. The list of opened stocks compared
  // below would contain it, or an extra entry, had it opened anything.
  ASSERT_TRUE(tavi::selectRow(*home->table()->tableView(), {2, 1}));
  settle(0.5);
  ASSERT_TRUE(tavi::selectRow(*home->table()->tableView(), {2, 0}));
  // The search answers on another thread and the push follows on the main queue, so the result has
  // to be waited for.
  ASSERT_TRUE(runUntil([&] { return !trade_test::RecordingStockDetail::opened.empty(); }));
  EXPECT_EQ(trade_test::RecordingStockDetail::opened, std::vector<std::string>{"600519"});
  EXPECT_TRUE(navigation_->topViewController()->hidesBottomBarWhenPushed());
  // The row accepts the tap, but the table ignores it because it lies outside the holdings
  // section.
  EXPECT_TRUE(tavi::selectRow(*home->table()->tableView(), {0, 0}));
  settle(0.3);
  // The two controllers are the home and the stock detail pushed above it.
  EXPECT_EQ(navigation_->viewControllers().size(), 2u) << "the summary opens nothing";
}

}  // namespace
