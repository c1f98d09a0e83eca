// The trade screen as its openers use it: the page it opens on, where a preset stock goes, the
// subtitle following menu and swipe, and the paging locked while a chart holds its focus. Also the
// search list its order pages show.
#include "trade/zu_trade_process_view_controller.h"

#include "app/zu_base_scroll_view.h"
#include "app/zu_screen_routes.h"
#include "quotekit/views/chart_drawing.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/label.h"
#include "trade/trade_test_support.h"
#include "trade/zu_trade_process_order_view_controller.h"
#include "trade/zu_stock_name_pass.h"
#include "trade/zu_trade_process_withdraw_view_controller.h"
#include "platform/ui/list_test_helpers.h"

namespace {

using trade_test::stock;

class TradeProcessTest : public trade_test::TradeFixture {
 protected:
  std::shared_ptr<ZUTradeProcessViewController> open(long index, std::shared_ptr<VTStock> preset = nullptr) {
    auto screen = ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass, [&](ZUTradeProcessScreen& s) {
      s.setSelectedTabIndex(index);
      s.setQuoteStock(preset);
    });
    auto trade = std::dynamic_pointer_cast<ZUTradeProcessViewController>(screen);
    show(trade);
    return trade;
  }
  static std::string subtitle(ZUTradeProcessViewController& screen) {
    auto titleView = screen.navigationItem().titleView();
    if (!titleView) return "";
    std::string out;
    for (const auto& label : tavi::findViews<UILabel>(titleView)) {
      if (label->text() != "交易") out = label->text();
    }
    return out;
  }
  static std::shared_ptr<ZUTradeProcessOrderViewController> page(ZUTradeProcessViewController& screen, size_t i) {
    return std::dynamic_pointer_cast<ZUTradeProcessOrderViewController>(screen.childViewControllers()[i]);
  }
};

TEST_F(TradeProcessTest, ItOpensOnTheAskedPageAndGivesThePresetStockOnlyToThatOrderPage) {
  auto sell = open(1, stock("600000", "XSHG.ESA", "浦发银行"));
  EXPECT_EQ(sell->selectedTabIndex, 1);
  EXPECT_EQ(sell->pageMenuContent()->pageIndex(), 1);
  EXPECT_EQ(sell->pageMenu()->selectedIndex(), 1);
  EXPECT_EQ(subtitle(*sell), "卖出");
  std::vector<std::string> classes;
  for (const auto& child : sell->childViewControllers()) classes.push_back(child->className());
  EXPECT_EQ(classes, (std::vector<std::string>{"ZUTradeProcessBuyViewController", "ZUTradeProcessSellViewController",
                                               "ZUTradeProcessWithdrawViewController",
                                               "ZUTradeProcessSearchViewController"}));
  ASSERT_TRUE(page(*sell, 1)->stock);
  EXPECT_EQ(page(*sell, 1)->stock->stockCode, "600000");
  EXPECT_EQ(page(*sell, 0)->stock, nullptr);
  ASSERT_TRUE(runUntil([&] { return page(*sell, 1)->realtimeViewModel != nullptr; })) << "the sell page loads it";

  navigation_.reset();
  auto query = open(3, stock("600000", "XSHG.ESA", "浦发银行"));
  EXPECT_EQ(subtitle(*query), "查询");
  EXPECT_EQ(page(*query, 0)->stock, nullptr);
  EXPECT_EQ(page(*query, 1)->stock, nullptr);
}

// Opened on a stock of a market the accounts do not trade (a friend's trade message of 腾讯控股):
// the page shows its quote, but offers no amount and takes no order, and says so as the stock's own
// page does for its buttons. The form offered an amount to buy, and the server called the order's
// code unknown.
TEST_F(TradeProcessTest, AStockOfAnotherMarketShowsButTakesNoOrder) {
  const char* none[] = {"可买--股", "可卖--股"};
  for (long index : {0L, 1L}) {
    SCOPED_TRACE(index);
    auto screen = open(index, stock("00700", "XHKG-M.ES", "腾讯控股"));
    auto order = page(*screen, static_cast<size_t>(index));
    ASSERT_TRUE(runUntil([&] { return order->formStock() != nullptr; }));
    settle(0.5);
    order->tableView()->layoutIfNeeded();
    auto cell = order->orderCell();
    EXPECT_EQ(cell->codeField.lock()->text(), "00700 腾讯控股");
    EXPECT_EQ(cell->availableLabel.lock()->text(), none[index]);
    cell->volumeField.lock()->setText("100");
    tavi::tapButton(cell->tradeBtn.lock());
    EXPECT_EQ(tavi::topAlert(), nullptr) << topAlertMessage();
    EXPECT_EQ(toast(), "该功能正在拼命开发中");
    navigation_.reset();
  }
  EXPECT_EQ(count("func_almostbuy_qry"), 0u);
  EXPECT_EQ(count("func_entrust_save"), 0u);
}

// What the three pages send on confirmation, with the button confirming it and what a success tells.
struct Confirmed {
  long page;
  const char* function;
  const char* confirm;
  const char* told;
};
const Confirmed kConfirmed[] = {{0, "func_entrust_save", "确定买入", "委托成功，委托编号:"},
                                {1, "func_entrust_save", "确定卖出", "委托成功，委托编号:"},
                                {2, "func_entrust_cancel", "确定撤单", "撤单委托已提交"}};

class TradeAnswerLateTest : public TradeProcessTest {
 protected:
  // Confirms on the page of `c` (an order of 浦发银行 at its upper limit, or the first order
  // waiting), the answer 3 s late, and goes back with the bar's button before it comes.
  void confirmAndGoBack(const Confirmed& c) {
    show(tavi::makeUI<ZUBaseViewController>());
    auto screen = ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass, [&](ZUTradeProcessScreen& s) {
      s.setSelectedTabIndex(c.page);
      s.setQuoteStock(c.page < 2 ? stock("600000", "XSHG.ESA", "浦发银行") : nullptr);
    });
    navigation_->pushViewController(screen, false);
    tavi::runPendingTasks();
    if (c.page < 2) {
      auto order = std::dynamic_pointer_cast<ZUTradeProcessOrderViewController>(screen->childViewControllers()[c.page]);
      ASSERT_TRUE(runUntil([&] { return order->realtimeViewModel && order->realtimeViewModel->realtime; }));
      order->tableView()->layoutIfNeeded();
      auto cell = order->orderCell();
      cell->priceField.lock()->setText(cell->higntLimitPriceLabel.lock()->text());
      cell->volumeField.lock()->setText("100");
      tavi::tapButton(cell->tradeBtn.lock());
    } else {
      auto withdraw = std::dynamic_pointer_cast<ZUTradeProcessWithdrawViewController>(screen->childViewControllers()[2]);
      ASSERT_TRUE(runUntil([&] { return withdraw->namePass() && withdraw->namePass()->isFinished(); }));
      withdraw->tableView()->layoutIfNeeded();
      ASSERT_TRUE(tavi::selectRow(*withdraw->tableView(), {0, 0}));
    }
    auto late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
    late.delay = 3;
    apiPeer().script("trade", c.function, late);
    const size_t before = count(c.function);
    ASSERT_TRUE(tavi::chooseAlertAction(c.confirm));
    ASSERT_TRUE(waitForCount(c.function, before + 1));
    // Back with the bar's button, before the answer.
    navigation_->popViewControllerAnimated(false);
    tavi::runPendingTasks();
    std::weak_ptr<UIViewController> gone = screen;
    screen.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(tavi::topAlert(), nullptr);
  }
};

TEST_F(TradeAnswerLateTest, AnAnswerThatComesAfterThePersonWentBackIsStillTold) {
  for (const auto& c : kConfirmed) {
    SCOPED_TRACE(c.confirm);
    confirmAndGoBack(c);
    ASSERT_TRUE(runUntil([&] { return tavi::topAlert() != nullptr; }, 5)) << "the answer came and nobody was told";
    EXPECT_EQ(topAlertMessage().rfind(c.told, 0), 0u) << topAlertMessage();
    EXPECT_TRUE(tavi::chooseAlertAction("确定"));
    apiPeer().clearScripts();
  }
}

// Signed out before the answer: the sign-in screen, or whoever signs in next, is not told of an
// order or a cancel the signed-out user made.
TEST_F(TradeAnswerLateTest, AnAnswerThatComesAfterASignOutIsNotTold) {
  for (const auto& c : kConfirmed) {
    SCOPED_TRACE(c.confirm);
    confirmAndGoBack(c);
    const size_t answered = count(c.function);
    auto& profile = ZUProfileManager::manager();
    profile.userLogout();
    tavi::RunLoop::main().runFor(3.5);
    settle();
    EXPECT_EQ(count(c.function), answered);
    EXPECT_EQ(tavi::topAlert(), nullptr) << topAlertMessage();
    apiPeer().clearScripts();
    // The same user again, for the next page.
    profile.setAccessToken(trade_test::kToken);
    profile.setCurrentAccountType(0);
  }
}

TEST_F(TradeProcessTest, TheSubtitleFollowsTheMenuAndTheSwipe) {
  auto screen = open(0);
  EXPECT_EQ(subtitle(*screen), "买入");
  screen->pageMenu()->setSelectedIndex(3);
  EXPECT_EQ(subtitle(*screen), "查询");
  EXPECT_EQ(screen->selectedTabIndex, 3);

  screen->pageMenu()->setSelectedIndex(0);
  auto scroll = screen->pageMenuContent()->scrollView();
  const CGFloat width = scroll->bounds().size.width;
  scroll->setContentOffset(CGPointMake(width * 2, 0));
  screen->pageMenuContent()->scrollViewDidEndDecelerating(*scroll);
  EXPECT_EQ(screen->pageMenu()->selectedIndex(), 2);
  EXPECT_EQ(subtitle(*screen), "撤单");
  EXPECT_EQ(screen->selectedTabIndex, 2);
}

TEST_F(TradeProcessTest, AChartsFocusLocksThePagingWhileTheScreenShows) {
  auto screen = open(0);
  auto& center = tavi::NotificationCenter::defaultCenter();
  // The buy page's chart reports its focus the way it draws it.
  page(*screen, 0)->focusedOn(12);
  EXPECT_FALSE(screen->pageMenuContent()->enableScroll());
  EXPECT_FALSE(page(*screen, 0)->tableView()->isScrollEnabled()) << "the page's table freezes too";
  page(*screen, 0)->focusedOn(NSNotFound);
  EXPECT_TRUE(screen->pageMenuContent()->enableScroll());
  EXPECT_TRUE(page(*screen, 0)->tableView()->isScrollEnabled());

  navigation_->pushViewController(tavi::makeUI<ZUBaseViewController>(), false);
  tavi::runPendingTasks();
  center.post("FocusedOn", nullptr, true);
  EXPECT_TRUE(screen->pageMenuContent()->enableScroll()) << "not observed while covered";
  navigation_->popViewControllerAnimated(false);
  tavi::runPendingTasks();
  center.post("FocusedOn", nullptr, true);
  EXPECT_FALSE(screen->pageMenuContent()->enableScroll()) << "observed again once back";
}

TEST_F(TradeProcessTest, TheSearchListShowsItsStocksInOrderAndHandsOnTheChosenOne) {
  auto list = ZUTradeProcessSearchView::create();
  list->setFrame(CGRectMake(0, 0, 375, 300));
  window()->addSubview(list);
  struct Chooser : ZUTradeProcessSearchViewDelegate {
    void tradeProcessSearchViewDidChoseStock(const std::shared_ptr<VTStock>& s) override { chosen.push_back(s->stockCode); }
    std::vector<std::string> chosen;
  };
  auto chooser = std::make_shared<Chooser>();
  list->delegate = chooser;
  list->renderSearchStockList({stock("600519", "XSHG.ESA", "贵州茅台"), stock("600036", "XSHG.ESA", "招商银行")});
  auto table = list->tableView.lock();
  table->layoutIfNeeded();
  ASSERT_EQ(table->numberOfRowsInSection(0), 2);
  auto first = std::dynamic_pointer_cast<ZUTradeProcessSearchCell>(table->cellForRowAtIndexPath({0, 0}));
  EXPECT_EQ(first->stockCodeLabel.lock()->text(), "600519");
  EXPECT_EQ(first->stockNameLabel.lock()->text(), "贵州茅台");
  EXPECT_EQ(first->pinyinLabel.lock()->text(), "GZMT");
  ASSERT_TRUE(tavi::selectRow(*table, {0, 1}));
  EXPECT_EQ(chooser->chosen, std::vector<std::string>{"600036"});
  list->renderSearchStockList({});
  EXPECT_EQ(table->numberOfRowsInSection(0), 0);
  list->delegate.reset();
  list->renderSearchStockList({stock("601398", "XSHG.ESA", "工商银行")});
  EXPECT_TRUE(tavi::selectRow(*table, {0, 0}));
  EXPECT_EQ(chooser->chosen.size(), 1u) << "nobody to tell";
}

}  // namespace
