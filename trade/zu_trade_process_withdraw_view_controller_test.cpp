// The cancel-order page against the desk: the list and its stock-name pass, the no-data line, and a
// cancel from the confirmation to the list asked again.
#include "trade/zu_trade_process_withdraw_view_controller.h"

#include "peers/quote/demo_market.h"
#include "quote/q7_functions.h"
#include "trade/trade_test_support.h"
#include "trade/zu_stock_name_pass.h"
#include "trade/zu_stock_trade_entrust_commit_alert_view.h"

namespace {

using trade_test::Json;
using trade_test::simulatedKeys;

class WithdrawPageTest : public trade_test::TradeFixture {
 protected:
  std::shared_ptr<ZUTradeProcessWithdrawViewController> open() {
    auto page = std::dynamic_pointer_cast<ZUTradeProcessWithdrawViewController>(
        ZUViewControllerFactory::viewControllerWithClass("ZUTradeProcessWithdrawViewController"));
    show(page);
    page_ = page;
    return page;
  }
  bool listed() {
    return runUntil([&] { return page_->namePass() ? page_->namePass()->isFinished() : page_->footView()->frame().size.height > 1; });
  }
  std::shared_ptr<ZUTradeProcessWithdrawCell> row(long i) {
    page_->tableView()->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUTradeProcessWithdrawCell>(page_->tableView()->cellForRowAtIndexPath({0, i}));
  }
  static std::string text(const std::weak_ptr<UILabel>& label) { return label.lock()->text(); }
  std::vector<std::string> searchedCodes() {
    std::vector<std::string> out;
    for (const auto& r : quotePeer().requests()) {
      if (r.function == Q7FunctionCodeSearch) out.push_back(r.body.text(48));
    }
    return out;
  }
  static Json rows(const Json& list) { return Json{{"error_no", 0}, {"data_list", list}}; }
  std::shared_ptr<ZUTradeProcessWithdrawViewController> page_;
};

TEST_F(WithdrawPageTest, TheDesksWaitingOrdersAreListedWithTheirNames) {
  auto page = open();
  page->simulateViewDidAppear();
  ASSERT_TRUE(listed());
  EXPECT_EQ(bodies("func_comentrust_detail_qry"), std::vector<Json>{simulatedKeys()}) << "no body of its own";
  ASSERT_EQ(page->tableView()->numberOfRowsInSection(0), 3);
  auto first = row(0);
  EXPECT_EQ(text(first->stockNameLabel), "工商银行");
  EXPECT_EQ(text(first->entrustTimeLabel), "09:31:05");
  EXPECT_EQ(text(first->entrustPriceLabel), "5.50");
  EXPECT_EQ(text(first->businessPriceLabel), "0.00");
  EXPECT_EQ(text(first->entrustAmountLabel), "1000");
  EXPECT_EQ(text(first->entrustBsLabel), "买入");
  EXPECT_EQ(text(first->entrustStatusLabel), "已报");
  EXPECT_EQ(text(row(1)->entrustStatusLabel), "部成");
  EXPECT_EQ(text(row(1)->entrustBsLabel), "卖出");
  EXPECT_TRUE(page->footView()->isHidden());
}

TEST_F(WithdrawPageTest, AnEmptyListShowsTheNoDataLineAndSearchesNothing) {
  for (const Json& answer : {rows(Json::array()), Json{{"error_no", 0}}}) {
    apiPeer().setFixture("trade", "func_comentrust_detail_qry", answer);
    auto page = open();
    const size_t searches = searchedCodes().size();
    page->simulateViewDidAppear();
    ASSERT_TRUE(listed());
    EXPECT_FALSE(page->footView()->isHidden());
    EXPECT_EQ(page->footView()->frame().size.height, 70);
    EXPECT_EQ(page->footView()->text(), "没有符合条件的撤单数据");
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 0);
    settle(0.2);
    EXPECT_EQ(searchedCodes().size(), searches);
  }
}

TEST_F(WithdrawPageTest, ThePassSearchesEachRowInTurnAndNamesOnlyFromASingleMatch) {
  quotePeer().setAnswer(Q7FunctionCodeSearch, [](const quotepeer::QuoteRequest& request) {
    quotepeer::PeerRecord answer;
    const std::string code = request.body.text(48);
    answer.group(20030).push_back(quotepeer::PeerRecord().set(48, code).set(55, "名" + code).set(167, "XSHG.ESA"));
    // Two stocks for one code: no name for its rows.
    if (code == "000001") answer.group(20030).push_back(quotepeer::PeerRecord().set(48, code).set(55, "另").set(167, "XSHE.ESA"));
    return std::optional<quotepeer::PeerRecord>(answer);
  });
  apiPeer().setFixture("trade", "func_comentrust_detail_qry",
                       rows(Json::array({Json{{"prod_code", "600000"}, {"entrust_status", "2"}},
                                         Json{{"prod_code", "000001"}, {"stock_name", "原名"}},
                                         Json{{"prod_code", "600000"}}})));
  auto page = open();
  page->simulateViewDidAppear();
  ASSERT_TRUE(listed());
  EXPECT_EQ(searchedCodes(), (std::vector<std::string>{"600000", "000001", "600000"})) << "one search per row, in order";
  EXPECT_EQ(text(row(0)->stockNameLabel), "名600000");
  EXPECT_EQ(text(row(1)->stockNameLabel), "原名") << "the server's name stays";
  EXPECT_EQ(text(row(2)->stockNameLabel), "名600000");
  EXPECT_EQ((*page->withdrawArray())[2]["stock_code"], "600000");
}

TEST_F(WithdrawPageTest, ANewListEndsAPassStillRunning) {
  // The desk's codes get no answer (their searches time out); the new list's code does.
  quotePeer().setAnswer(Q7FunctionCodeSearch, [](const quotepeer::QuoteRequest& request) -> std::optional<quotepeer::PeerRecord> {
    if (request.body.text(48) != "600519") return std::nullopt;
    return quotepeer::demoAnswer(request);
  });
  auto page = open();
  page->simulateViewDidAppear();
  ASSERT_TRUE(runUntil([&] { return page->namePass() != nullptr; }));
  auto first = page->namePass();
  apiPeer().setFixture("trade", "func_comentrust_detail_qry", rows(Json::array({Json{{"prod_code", "600519"}}})));
  page->requestWithDrawList();
  ASSERT_TRUE(runUntil([&] { return page->namePass() != first && page->namePass() && page->namePass()->isFinished(); }));
  // The first pass's search times out; nothing of it reaches the new list.
  tavi::RunLoop::main().runFor(3);
  settle();
  EXPECT_FALSE(first->isFinished());
  ASSERT_EQ(page->withdrawArray()->size(), 1u);
  EXPECT_EQ((*page->withdrawArray())[0]["stock_name"], "贵州茅台");
}

TEST_F(WithdrawPageTest, AListAskedBeforeACancelDoesNotBringTheCancelledOrderBack) {
  auto page = open();
  page->simulateViewDidAppear();
  ASSERT_TRUE(listed());
  ASSERT_EQ(page->withdrawArray()->size(), 3u);
  const std::string cancelled = tavi::stringValue((*page->withdrawArray())[0], "entrust_no");
  // The person leaves the page and comes back: that list comes late.
  auto late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
  late.delay = 3;
  apiPeer().script("trade", "func_comentrust_detail_qry", late);
  page->simulateViewDidAppear();
  ASSERT_TRUE(waitForCount("func_comentrust_detail_qry", 2));
  apiPeer().clearScripts();
  // Meanwhile they cancel the first order on the list still shown.
  ASSERT_TRUE(tavi::selectRow(*page->tableView(), {0, 0}));
  ASSERT_TRUE(tavi::chooseAlertAction("确定撤单"));
  ASSERT_TRUE(runUntil([&] { return tavi::topAlert() != nullptr; }));
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  ASSERT_TRUE(waitForCount("func_comentrust_detail_qry", 3));
  tavi::RunLoop::main().runFor(4);
  ASSERT_TRUE(listed());
  settle(0.2);
  ASSERT_EQ(page->withdrawArray()->size(), 2u) << "the list from before the cancel came last";
  for (const auto& row : *page->withdrawArray()) EXPECT_NE(tavi::stringValue(row, "entrust_no"), cancelled);
}

TEST_F(WithdrawPageTest, ACancelSendsTheOrdersNumbersAndAsksTheListAgain) {
  apiPeer().setFixture("trade", "func_comentrust_detail_qry",
                       rows(Json::array({Json{{"prod_code", "600000"},
                                              {"entrust_no", "00123"},
                                              {"init_date", 20261214},
                                              {"entrust_amount", "300"},
                                              {"entrust_price", 10.2}}})));
  apiPeer().setFixture("trade", "func_entrust_cancel", Json{{"error_no", "0"}});
  auto page = open();
  page->simulateViewDidAppear();
  ASSERT_TRUE(listed());
  ASSERT_TRUE(tavi::selectRow(*page->tableView(), {0, 0}));
  auto alert = tavi::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "委托撤单确认");
  EXPECT_EQ(alert->buttonTitles().back(), "确定撤单");
  ASSERT_TRUE(tavi::chooseAlertAction("取消"));
  settle(0.2);
  EXPECT_EQ(count("func_entrust_cancel"), 0u);

  // The next list comes late, so what the page does at once shows.
  auto late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
  late.delay = 1.5;
  apiPeer().script("trade", "func_comentrust_detail_qry", late);
  ASSERT_TRUE(tavi::selectRow(*page->tableView(), {0, 0}));
  ASSERT_TRUE(tavi::chooseAlertAction("确定撤单"));
  ASSERT_TRUE(runUntil([&] { return tavi::topAlert() != nullptr; }));
  EXPECT_EQ(topAlertMessage(), "撤单委托已提交");
  EXPECT_TRUE(page->withdrawArray()->empty()) << "emptied at once";
  EXPECT_EQ(bodies("func_entrust_cancel").at(0), simulatedKeys(Json{{"entrust_no", "123"}, {"init_date", "20261214"}}));
  ASSERT_TRUE(waitForCount("func_comentrust_detail_qry", 2));
  ASSERT_TRUE(runUntil([&] { return page->withdrawArray()->size() == 1; })) << "then filled by the new list";
}

// The cancel is answered late and the person, seeing the order still listed, cancels it again:
// the order is cancelled once, told once, and no refusal of the second cancel follows the success.
// Another order on the list can still be cancelled meanwhile.
TEST_F(WithdrawPageTest, AnOrderCancelledAgainWhileItsCancelIsLateIsCancelledOnce) {
  auto page = open();
  page->simulateViewDidAppear();
  ASSERT_TRUE(listed());
  ASSERT_EQ(page->withdrawArray()->size(), 3u);
  const tavi::ApiScript late = tavi::ApiScript::late(3);
  apiPeer().script("trade", "func_entrust_cancel", late);
  ASSERT_TRUE(tavi::selectRow(*page->tableView(), {0, 0}));
  ASSERT_TRUE(tavi::chooseAlertAction("确定撤单"));
  ASSERT_TRUE(waitForCount("func_entrust_cancel", 1));
  if (tavi::selectRow(*page->tableView(), {0, 0}) && tavi::topAlert()) {
    EXPECT_TRUE(tavi::chooseAlertAction("确定撤单"));
  }
  settle(0.3);
  ASSERT_TRUE(tavi::selectRow(*page->tableView(), {0, 1}));
  ASSERT_TRUE(tavi::chooseAlertAction("确定撤单"));
  ASSERT_TRUE(waitForCount("func_entrust_cancel", 2));
  tavi::RunLoop::main().runFor(late.delay + 1);
  settle(0.3);
  const auto sent = bodies("func_entrust_cancel");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].value("entrust_no", ""), sent[1].value("entrust_no", ""));
  std::vector<std::string> told;
  for (const auto& alert : tavi::visibleAlerts()) told.push_back(alert->alertMessage().value_or(""));
  EXPECT_EQ(told, (std::vector<std::string>{"撤单委托已提交", "撤单委托已提交"}));
  while (tavi::topAlert()) ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  ASSERT_TRUE(runUntil([&] { return page->withdrawArray()->size() == 1; }));
}

TEST_F(WithdrawPageTest, ACancelOfTheDesksOrderLeavesItOffTheNextList) {
  auto page = open();
  page->simulateViewDidAppear();
  ASSERT_TRUE(listed());
  ASSERT_EQ(page->withdrawArray()->size(), 3u);
  ASSERT_TRUE(tavi::selectRow(*page->tableView(), {0, 2}));
  ASSERT_TRUE(tavi::chooseAlertAction("确定撤单"));
  ASSERT_TRUE(waitForCount("func_comentrust_detail_qry", 2));
  ASSERT_TRUE(runUntil([&] { return page->withdrawArray()->size() == 2; }));
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  // A refused cancel leaves the list as it is.
  apiPeer().script("trade", "func_entrust_cancel", tavi::ApiScript::failure(2020, "该委托不能撤单"));
  ASSERT_TRUE(listed());
  ASSERT_TRUE(tavi::selectRow(*page->tableView(), {0, 0}));
  ASSERT_TRUE(tavi::chooseAlertAction("确定撤单"));
  ASSERT_TRUE(waitForCount("func_entrust_cancel", 2));
  settle(0.3);
  EXPECT_EQ(tavi::topAlert(), nullptr);
  EXPECT_EQ(page->withdrawArray()->size(), 2u);
}

// A cancel's confirmation left up goes with its window and the page under it: no later screen
// finds it among the alerts shown.
TEST_F(WithdrawPageTest, AConfirmationLeftUpGoesWithItsWindow) {
  auto page = open();
  page->simulateViewDidAppear();
  ASSERT_TRUE(listed());
  ASSERT_TRUE(tavi::selectRow(*page->tableView(), {0, 0}));
  ASSERT_EQ(tavi::topAlert()->alertTitle(), "委托撤单确认");
  const std::weak_ptr<ZUTradeProcessWithdrawViewController> gone = page;
  page.reset();
  page_.reset();
  freshWindow();
  EXPECT_EQ(tavi::topAlert(), nullptr);
  EXPECT_TRUE(gone.expired());
}

// The screens under a cancel's confirmation give way in the same window (a sign-out from elsewhere
// puts the sign-in screen there): the confirmation goes with them, and nothing cancels from it.
TEST_F(WithdrawPageTest, AConfirmationGoesWhenItsScreensGiveWayInTheWindow) {
  auto page = open();
  page->simulateViewDidAppear();
  ASSERT_TRUE(listed());
  ASSERT_TRUE(tavi::selectRow(*page->tableView(), {0, 0}));
  auto alert = std::dynamic_pointer_cast<ZUStockTradeEntrustCommitAlertView>(tavi::topAlert());
  ASSERT_TRUE(alert);
  window()->setRootViewController(tavi::makeUI<ZUBaseViewController>());
  tavi::runPendingTasks();
  EXPECT_TRUE(tavi::visibleAlerts().empty());
  EXPECT_EQ(alert->window(), nullptr);
  (void)alert->chooseButton("确定撤单");  // a finger cannot reach it now; nor may anything else
  settle(0.3);
  EXPECT_EQ(count("func_entrust_cancel"), 0u);
}

// Signed out from elsewhere while a cancel's confirmation is up: the list stays a moment before the
// sign-in screen comes. The confirmation goes as the sign-in ends, and nothing tapped meanwhile
// cancels without a token: neither a tap where 确定撤单 was, nor the row again and a tap where its
// confirmation would come.
TEST_F(WithdrawPageTest, AConfirmationGoesTheMomentTheUserIsSignedOutFromElsewhere) {
  auto page = open();
  page->simulateViewDidAppear();
  ASSERT_TRUE(listed());
  const CGPoint order = centreOf(*row(0));
  (void)tavi::tapPoint(window(), order);
  auto alert = std::dynamic_pointer_cast<ZUStockTradeEntrustCommitAlertView>(tavi::topAlert());
  ASSERT_TRUE(alert);
  const CGPoint confirm = centreOf(*alert->entrustBtn.lock());
  ASSERT_NO_FATAL_FAILURE(signedInElsewhere());
  EXPECT_TRUE(tavi::visibleAlerts().empty());
  EXPECT_EQ(alert->window(), nullptr);
  for (const CGPoint point : {confirm, order, confirm}) {
    (void)tavi::tapPoint(window(), point);
    settle(0.1);
  }
  EXPECT_TRUE(tavi::visibleAlerts().empty()) << "no confirmation opens for nobody";
  settle(0.3);
  EXPECT_EQ(count("func_entrust_cancel"), 0u);
}

TEST_F(WithdrawPageTest, AReusedRowShowsNoStatusForAnUnknownCode) {
  auto page = open();
  page->tableView()->registerNib(ZUTradeProcessWithdrawCell::kClassName, ZUTradeProcessWithdrawCell::kClassName);
  auto cell = std::dynamic_pointer_cast<ZUTradeProcessWithdrawCell>(
      page->tableView()->dequeueReusableCellWithIdentifier(ZUTradeProcessWithdrawCell::kClassName, {0, 0}));
  cell->renderWithdrawListForParam(Json{{"entrust_status", "8"}, {"entrust_bs", "1"}, {"entrust_time", "93005"}});
  EXPECT_EQ(text(cell->entrustStatusLabel), "已成");
  EXPECT_EQ(text(cell->entrustTimeLabel), "09:30:05");
  for (const Json& unknown : {Json("I"), Json("a"), Json("10"), Json(""), Json(nullptr), Json(8)}) {
    cell->renderWithdrawListForParam(Json{{"entrust_status", "8"}});
    cell->renderWithdrawListForParam(Json{{"entrust_status", unknown}, {"entrust_bs", 1}});
    EXPECT_EQ(text(cell->entrustStatusLabel), "") << unknown.dump();
    EXPECT_EQ(text(cell->entrustBsLabel), "卖出") << "the cancel page reads the direction as a text";
  }
}

}  // namespace
