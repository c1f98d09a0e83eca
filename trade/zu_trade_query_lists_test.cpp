// The query menu and the four lists against the desk: what each asks, the no-data line, the range
// row's check, and how today's and past rows read.
#include "trade/zu_trade_query_lists.h"

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/pickers.h"
#include "trade/trade_test_support.h"
#include "trade/zu_stock_name_pass.h"
#include "trade/zu_trade_common.h"

namespace {

using trade_test::Json;
using trade_test::simulatedKeys;

// Plays a person at the query screens against the simulated desk: a test opens a list, waits for
// its request and for the pass that names stocks, then reads the request body, the rows, the cells
// and the footer. The list opened last is kept in list_, and answered() and row() work on it, so
// open() has to come first. Answers can be replaced, delayed or failed through the API peer, and
// this has to be set up before the query it is meant for. Request counts add up over a test until
// they are cleared, so waits and body indexes depend on what was asked earlier.
class QueryListsTest : public trade_test::TradeFixture {
 protected:
  template <class List>
  std::shared_ptr<List> open(bool history) {
    // The mode is set before the list is shown, because showing it sends the first query and the
    // mode decides which function is asked.
    auto list = tavi::makeUI<List>();
    list->setIsHistory(history);
    show(list);
    list_ = list;
    return list;
  }
  // n is the total number of requests recorded for the function, not the number of new ones: a
  // second query to the same function needs n = 2 or a clearRequests() before it. Once the request
  // is in, the wait goes on until the name pass is absent or finished, then 0.1 s more so the
  // table has taken the names. A timeout in either wait gives false and skips the settling.
  bool answered(const char* function, size_t n = 1) {
    return waitForCount(function, n) && runUntil([&] {
             return !list_->namePass() || list_->namePass()->isFinished();
           }) && (settle(0.1), true);
  }
  template <class Cell>
  std::shared_ptr<Cell> row(long i) {
    // A table has cells at hand for the rows in its visible area, so it is made 2000 points high
    // and laid out at once; a later row, such as index 4, can then be read without scrolling.
    list_->tableView()->setFrame(CGRectMake(0, 0, 375, 2000));
    list_->tableView()->layoutIfNeeded();
    // Past lists keep section 0 for the date row, so their data rows are in section 1, while
    // today's lists have them in section 0. A cell of another type comes back as null, and callers
    // use the result unchecked.
    return std::dynamic_pointer_cast<Cell>(list_->tableView()->cellForRowAtIndexPath({list_->isHistory ? 1 : 0, i}));
  }
  // The cell must still be alive, since its labels are held weakly and the lock is not checked.
  static std::string text(const std::weak_ptr<UILabel>& label) { return label.lock()->text(); }
  static Json rows(const Json& list) { return Json{{"error_no", 0}, {"data_list", list}}; }
  std::shared_ptr<ZUTradeQueryListViewController> list_;
};

TEST_F(QueryListsTest, TheMenuOpensEachListInItsModeAndTheTradePasswordScreen) {
  auto menu = std::dynamic_pointer_cast<ZUTradeProcessSearchViewController>(
      ZUViewControllerFactory::viewControllerWithClass("ZUTradeProcessSearchViewController"));
  show(menu);
  EXPECT_EQ(menu->titleDatas(),
            (std::vector<std::vector<std::string>>{{"当日成交", "当日委托"}, {"历史成交", "历史委托"}, {"修改交易密码"}}));
  struct Case {
    NSIndexPath row;
    const char* title;
    const char* className;
    bool history;
  };
  // Each index path is {section, row}. One class serves both today's and the past list, so the
  // title and the history flag are what tell two cases apart.
  const Case cases[] = {{{0, 0}, "当日成交", "ZUTradeDailyVolumeViewController", false},
                        {{0, 1}, "当日委托", "ZUDailyEntrustViewController", false},
                        {{1, 0}, "历史成交", "ZUTradeDailyVolumeViewController", true},
                        {{1, 1}, "历史委托", "ZUDailyEntrustViewController", true},
                        {{2, 0}, "修改交易密码", "ZUTradePasswdModifyViewController", false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(tavi::selectRow(*menu->tableView(), c.row)) << c.title;
    auto top = navigation_->topViewController();
    ASSERT_TRUE(top) << c.title;
    EXPECT_EQ(top->className(), c.className);
    EXPECT_EQ(top->title(), c.title);
    // The password screen is no query list, so the cast fails for it and the mode check is left
    // out.
    if (auto list = std::dynamic_pointer_cast<ZUTradeQueryListViewController>(top)) {
      EXPECT_EQ(list->isHistory, c.history);
    }
    // Without animation the menu is back on top at once, ready for the next row.
    navigation_->popViewControllerAnimated(false);
  }
}

TEST_F(QueryListsTest, EachListAsksItsFunctionWithItsOwnBody) {
  const auto [start, end] = ZUTradeQueryListViewController::firstRange();
  // The first range starts eight days back: with the clock on 20231110 it is 20231102.
  EXPECT_EQ(start, tavi::formatDate(tavi::Clock::current().now() - 8 * 86400, "yyyyMMdd"));
  open<ZUDailyEntrustViewController>(false);
  ASSERT_TRUE(answered("func_entrust_qry"));
  EXPECT_EQ(bodies("func_entrust_qry").at(0), simulatedKeys()) << "today's orders send nothing of their own";
  open<ZUTradeDailyVolumeViewController>(false);
  ASSERT_TRUE(answered("func_secu_realtime_qry"));
  EXPECT_EQ(bodies("func_secu_realtime_qry").at(0), simulatedKeys(Json{{"fund_account", "S10086"}}));
  // The two past lists share this body; they differ in the function asked, not in the range.
  const Json range = simulatedKeys(Json{{"fund_account", "S10086"}, {"start_date", start}, {"end_date", end}});
  open<ZUDailyEntrustViewController>(true);
  ASSERT_TRUE(answered("func_his_entrust_qry"));
  EXPECT_EQ(bodies("func_his_entrust_qry").at(0), range);
  open<ZUTradeDailyVolumeViewController>(true);
  ASSERT_TRUE(answered("func_his_business_qry"));
  EXPECT_EQ(bodies("func_his_business_qry").at(0), range);
}

TEST_F(QueryListsTest, TodaysOrdersAreNamedAndReadFromTheDesk) {
  open<ZUDailyEntrustViewController>(false);
  ASSERT_TRUE(answered("func_entrust_qry"));
  // The desk's data holds six orders for today, which makes index 4 below a valid row.
  ASSERT_EQ(list_->tableView()->numberOfRowsInSection(0), 6);
  auto first = row<ZUDailyEntrustViewCell>(0);
  EXPECT_EQ(text(first->stockNameLabel), "工商银行") << "named by the pass";
  EXPECT_EQ(text(first->entrustTimeLabel), "09:31:05");
  EXPECT_EQ(text(first->entrustBsTagLabel), "买");
  EXPECT_EQ(text(first->entrustStatusLabel), "买入");
  EXPECT_EQ(text(first->businessStatusLabel), "已报");
  // A cancel order has its own tag, while its status label still tells the direction of the order.
  auto cancelOrder = row<ZUDailyEntrustViewCell>(4);
  EXPECT_EQ(text(cancelOrder->entrustBsTagLabel), "撤");
  EXPECT_EQ(text(cancelOrder->entrustStatusLabel), "买入");
  EXPECT_TRUE(list_->footView()->isHidden());
}

TEST_F(QueryListsTest, PastRowsShowTheirDatesAndAmounts) {
  open<ZUDailyEntrustViewController>(true);
  ASSERT_TRUE(answered("func_his_entrust_qry"));
  ASSERT_GT(list_->dataList()->size(), 20u);
  // This refers into the data of the list now on show, so it is read before list_ is replaced
  // below.
  const Json& firstRow = (*list_->dataList())[0];
  auto order = row<ZUDailyEntrustViewCell>(0);
  EXPECT_EQ(text(order->entrustTimeLabel), trade::countOf(firstRow, "entrust_date"));
  EXPECT_EQ(text(order->stockNameLabel), firstRow["stock_name"]);

  open<ZUTradeDailyVolumeViewController>(true);
  ASSERT_TRUE(answered("func_his_business_qry"));
  const Json& deal = (*list_->dataList())[0];
  auto cell = row<ZUTradeDailyVolumeCell>(0);
  // Past deals take their day, count and money from other fields than orders do: init_date,
  // occur_amount and business_balance.
  EXPECT_EQ(text(cell->entrustTimeLabel), trade::countOf(deal, "init_date"));
  EXPECT_EQ(text(cell->businessNumLabel), trade::countOf(deal, "occur_amount"));
  EXPECT_EQ(text(cell->businessMoneyLabel), trade::moneyOf(deal, "business_balance"));

  // A today's row reads its time and business amount instead.
  cell->setIsHistory(false);
  // The time comes as a number and so has lost its leading zero: 93005 must be padded to 093005 to
  // read 09:30:05. The occur_amount of 1 is there to show that the count is taken from
  // business_amount, 300.
  cell->renderTodayEntrustDataParam(Json{{"business_time", 93005}, {"business_amount", 300}, {"occur_amount", 1},
                                         {"entrust_bs", "2"}});
  EXPECT_EQ(text(cell->entrustTimeLabel), "09:30:05");
  EXPECT_EQ(text(cell->businessNumLabel), "300");
  EXPECT_EQ(text(cell->entrustBsTagLabel), "卖");
}

TEST_F(QueryListsTest, AnEmptyListShowsTheScreensNoDataLine) {
  struct Case {
    bool orders;
    bool history;
    const char* function;
    const char* text;
  };
  const Case cases[] = {{true, false, "func_entrust_qry", "没有符合条件的当日委托数据"},
                        {true, true, "func_his_entrust_qry", "没有符合条件的历史委托数据"},
                        {false, false, "func_secu_realtime_qry", "没有符合条件的当日成交数据"},
                        {false, true, "func_his_business_qry", "没有符合条件的历史成交数据"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The empty answer must be in place before the list opens, because opening it asks at once.
    apiPeer().setFixture("trade", c.function, rows(Json::array()));
    if (c.orders) {
      open<ZUDailyEntrustViewController>(c.history);
    } else {
      open<ZUTradeDailyVolumeViewController>(c.history);
    }
    ASSERT_TRUE(answered(c.function, 1));
    // The footer's height is read next, so the layout that gives it its 70 points is forced first.
    list_->tableView()->layoutIfNeeded();
    EXPECT_FALSE(list_->footView()->isHidden());
    EXPECT_EQ(list_->footView()->frame().size.height, 70);
    EXPECT_EQ(list_->footView()->text(), c.text);
    // Besides separating the cases, this keeps the last past-deals request from being counted as
    // the answer to the later range below.
    apiPeer().clearRequests();
  }
  // A later range with rows hides it again.
  apiPeer().setFixture("trade", "func_his_business_qry", rows(Json::array({Json{{"stock_name", "浦发银行"}}})));
  list_->setStartDate("20231101", "20231105");
  ASSERT_TRUE(answered("func_his_business_qry"));
  EXPECT_TRUE(list_->footView()->isHidden());
  // The hidden footer must also collapse, or a 70-point gap would stay under the rows.
  EXPECT_LT(list_->footView()->frame().size.height, 1);
}

TEST_F(QueryListsTest, ARangeThatStartsAfterItEndsIsRefusedAndEqualDaysAreAsked) {
  open<ZUDailyEntrustViewController>(true);
  ASSERT_TRUE(answered("func_his_entrust_qry"));
  // The list has to hold rows first, or finding it empty after the refusal would prove nothing.
  ASSERT_FALSE(list_->dataList()->empty());
  // A refused range clears the rows, shows the no-data line and alerts, all without waiting for
  // the desk.
  list_->setStartDate("20231110", "20231109");
  EXPECT_TRUE(list_->dataList()->empty());
  EXPECT_FALSE(list_->footView()->isHidden());
  EXPECT_EQ(topAlertMessage(), "起始日期不能大于截止日期");
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  // Gives a request time to show up, so that the unchanged count means none was sent.
  settle(0.2);
  EXPECT_EQ(count("func_his_entrust_qry"), 1u);

  // The check refuses a start later than the end, so one single day is a valid range; its body is
  // the second one recorded, index 1.
  list_->setStartDate("20231110", "20231110");
  ASSERT_TRUE(answered("func_his_entrust_qry", 2));
  EXPECT_EQ(bodies("func_his_entrust_qry").at(1),
            simulatedKeys(Json{{"fund_account", "S10086"}, {"start_date", "20231110"}, {"end_date", "20231110"}}));

  // Through the date row as a person picks it.
  auto dateRow = std::dynamic_pointer_cast<ZUTradeDailyVolumeDateChoseCell>(list_->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(dateRow);
  tavi::tapButton(dateRow->startControl.lock());
  // The picked start is checked against the end day in force, which the call above set to
  // 20231110, so the clock's today has to lie after that day.
  dateRow->datePicker->selectDateByUser(tavi::Clock::current().now());
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  EXPECT_EQ(topAlertMessage(), "起始日期不能大于截止日期") << "today is after yesterday";
}

TEST_F(QueryListsTest, ALateAnswerForDaysLeftBehindDoesNotFillTheList) {
  // The first days come late; the person meanwhile picks days without orders, then days that
  // start after they end.
  struct Case {
    const char* then;
    const char* start;
    const char* end;
  };
  for (const Case& c : {Case{"days without orders", "20000101", "20000102"},
                        Case{"a start after the end", "20000102", "20000101"}}) {
    SCOPED_TRACE(c.then);
    auto late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
    late.delay = 3;
    apiPeer().script("trade", "func_his_entrust_qry", late);
    // Requests are not cleared between the two cases, so the wait counts from here.
    const size_t before = count("func_his_entrust_qry");
    open<ZUDailyEntrustViewController>(true);
    ASSERT_TRUE(waitForCount("func_his_entrust_qry", before + 1));
    // By now the first request has reached the peer and its answer is on its 3 s delay; dropping
    // the script lets the next query be answered at once.
    apiPeer().clearScripts();
    list_->setStartDate(c.start, c.end);
    // Only the reversed range raises an alert. It also sends no request, so the late answer has to
    // be dropped without a newer query having taken its place.
    if (tavi::topAlert()) {
      EXPECT_TRUE(tavi::chooseAlertAction("确定"));
    }
    // Four seconds outlast the 3 s delay, so the late answer has come before the list is checked.
    tavi::RunLoop::main().runFor(4);
    settle(0.2);
    EXPECT_TRUE(list_->dataList()->empty()) << list_->dataList()->size() << " rows of the days left behind";
    EXPECT_FALSE(list_->footView()->isHidden());
  }
}

TEST_F(QueryListsTest, AFailedQueryKeepsTheListAndHidesTheHUD) {
  open<ZUDailyEntrustViewController>(true);
  ASSERT_TRUE(answered("func_his_entrust_qry"));
  const size_t rowsShown = list_->dataList()->size();
  apiPeer().script("trade", "func_his_entrust_qry", tavi::ApiScript::failure(9, "系统繁忙"));
  list_->setStartDate("20231101", "20231110");
  ASSERT_TRUE(answered("func_his_entrust_qry", 2));
  // A failed query leaves the old rows standing, unlike a refused range, which clears them.
  EXPECT_EQ(list_->dataList()->size(), rowsShown);
  // Leaves time for the overlay to fade; afterwards it may still be a subview, provided it is
  // finished or hidden.
  tavi::RunLoop::main().runFor(0.5);
  for (const auto& view : list_->view()->subviews()) {
    auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(view);
    EXPECT_TRUE(!overlay || overlay->isFinished() || overlay->isHidden()) << "the HUD went with the answer";
  }
}

}  // namespace
