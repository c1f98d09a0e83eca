// Renders of the trade screens, alerts and sheets with the desk's and the demo market's data, at 320
// and 375 points wide (667 high) and scale 2, written as PNG beside the test (trade_<screen>_<width>.png)
// for a person to look at.
#include <gtest/gtest.h>

#include <functional>

#include "app/zu_text_field.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"
#include "trade/trade_test_support.h"
#include "trade/zu_account_balance_info_model.h"
#include "trade/zu_stock_trade_homes.h"
#include "trade/zu_stock_trade_main_view_controller.h"
#include "trade/zu_trade_account_screens.h"
#include "trade/zu_trade_process_order_view_controller.h"
#include "trade/zu_trade_process_view_controller.h"
#include "trade/zu_trade_process_withdraw_view_controller.h"
#include "trade/zu_trade_query_lists.h"
#include "trade/zu_trade_login_view_controller.h"
#include "trade/zu_position_and_buy_view_controller.h"
#include "trade/zu_my_wallet_view_controller.h"
#include "trade/zu_stock_name_pass.h"
#include "app/zu_screen_routes.h"
#include "trade/trade_routes.h"

namespace {

using trade_test::Json;

// Brings a trade screen into a state worth looking at and writes the window to an image, once for
// each width given as the test parameter. A test shows or pushes a screen, waits with runUntil
// until the data it needs has arrived, and calls shoot(); without that wait the picture would
// catch a half-filled screen. Some states are also measured with pastTheEdge(), which makes
// controls cut off at the right edge fail the test without a person looking. The main screen's
// bounds are shared by the whole process, so SetUp narrows them and TearDown puts them back.
class TradeRendersTest : public trade_test::TradeFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    TradeFixture::SetUp();
    // After the fixture's reset of the toolkit state, which restores the screen.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, GetParam(), 667));
    // Screen and window get the same size, so layout code that measures either one agrees.
    window()->setFrame(CGRectMake(0, 0, GetParam(), 667));
  }
  void TearDown() override {
    TradeFixture::TearDown();
    // The 375-point screen is put back after a 320 run, so that tests that follow in the same
    // process do not start narrow.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
  }
  CGFloat width() const { return GetParam(); }
  // The name and the width make up the file name, so shoot("wallet") at 320 writes
  // trade_wallet_320.png and the two widths do not overwrite each other.
  void shoot(const std::string& name) {
    // Lets running animations and queued work end before the picture is taken.
    tavi::RunLoop::main().runFor(0.4);
    // Window and navigation view are set to the full size again before layout, so the picture has
    // the same size whatever the screen did to its frames.
    window()->setFrame(CGRectMake(0, 0, width(), 667));
    navigation_->view()->setFrame(CGRectMake(0, 0, width(), 667));
    window()->layoutIfNeeded();
    render(*window(), "trade_" + name + "_" + std::to_string(GetParam()) + ".png");
  }
  // Visible labels, fields and buttons of the shown screen that reach past the window's right edge.
  std::vector<std::string> pastTheEdge() const {
    std::vector<std::string> found;
    const UIView* root = window().get();
    // The walk calls itself for the subviews, which is why it is a named std::function and not a
    // plain lambda.
    std::function<void(const std::shared_ptr<UIView>&)> walk = [&](const std::shared_ptr<UIView>& view) {
      // A hidden or almost transparent view ends the walk here, together with everything inside
      // it.
      if (!view || view->isHidden() || view->alpha() <= 0.01) return;
      const bool control = std::dynamic_pointer_cast<UILabel>(view) || std::dynamic_pointer_cast<UIControl>(view);
      // Frames are relative to the parent, so they are converted to the window before being
      // compared with its width.
      const CGRect frame = view->convertRectToView(view->bounds(), root);
      // A view that starts at or past the edge is left out, as a page waiting beside the shown one
      // would be. Half a point is allowed for rounding. At width 320, a label from 300 to 320.4
      // passes, one from 300 to 330 is reported, and one starting at 320 is skipped.
      if (control && frame.size.width > 0 && frame.origin.x < width() && frame.origin.x + frame.size.width > width() + 0.5) {
        auto label = std::dynamic_pointer_cast<UILabel>(view);
        // A label adds its text, so a failed check tells which one was cut.
        found.push_back(view->className() + (label ? " \"" + label->text() + "\"" : std::string()));
      }
      for (const auto& sub : view->subviews()) walk(sub);
    };
    // Starts at the top controller's view, so the navigation bar and alerts outside it are not
    // measured.
    walk(navigation_->topViewController()->view());
    return found;
  }
  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(navigation_->topViewController());
  }
};

TEST_P(TradeRendersTest, TheTabsTwoHomes) {
  auto tab = std::dynamic_pointer_cast<ZUStockTradeMainViewController>(
      ZUViewControllerFactory::viewControllerWithClass("ZUStockTradeMainViewController"));
  show(tab);
  // Child 0 is the simulated home and child 1 the real one, in the order of the segments.
  auto simulated = std::dynamic_pointer_cast<ZUStockSimulatorHomeViewController>(tab->childViewControllers()[0]);
  // The balance model can be there while its income still reads "0.00", so the wait goes on until
  // a real figure is shown.
  ASSERT_TRUE(runUntil([&] {
    return simulated->table()->holdStockArray() && simulated->table()->balanceModel() &&
           simulated->table()->balanceModel()->sumIncomeBalance != "0.00";
  }));
  shoot("home_simulated");

  tab->segmentedControl()->setSelectedSegmentIndex(1);
  // As in UIKit, setting the index from code sends no event, so the action a tap would cause is
  // sent by hand.
  tab->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
  // Called by hand so that the real home settles its state for a person who is not logged in to
  // trade, which is the overlay in the picture.
  tab->childViewControllers()[1]->viewDidAppear(false);
  shoot("home_real_overlay");
  EXPECT_EQ(pastTheEdge(), std::vector<std::string>{});

  auto& profile = ZUProfileManager::manager();
  // From here the profile counts as logged in to trade; the home takes this up when it appears
  // again, hence the second viewDidAppear below.
  profile.setIsTradeLogin(true);
  profile.setTradeAccount("31000123");
  profile.setTradePassWord("135790");
  profile.setTradeCompanyId("91000");
  auto real = std::dynamic_pointer_cast<ZURealAccountHomeViewController>(tab->childViewControllers()[1]);
  real->viewDidAppear(false);
  tab->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
  ASSERT_TRUE(runUntil([&] { return real->table()->holdStockArray() && real->table()->balanceModel(); }));
  shoot("home_real");

  real->actionQuickOpenAccount();
  shoot("quick_open_account");
  EXPECT_EQ(pastTheEdge(), std::vector<std::string>{});
}

TEST_P(TradeRendersTest, TheOrderPagesWithAStock) {
  // The index picks the tab and the child controller alike: 0 is the buy page, 1 the sell page.
  for (long index : {0L, 1L}) {
    auto screen = ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass, [&](ZUTradeProcessScreen& s) {
      // Tab and stock are set while the screen is being made, before it is shown, so the page
      // opens with them in place.
      s.setSelectedTabIndex(index);
      s.setQuoteStock(trade_test::stock("600000", "XSHG.ESA", "浦发银行"));
    });
    show(screen);
    auto page = std::dynamic_pointer_cast<ZUTradeProcessOrderViewController>(screen->childViewControllers()[index]);
    ASSERT_TRUE(runUntil([&] {
      // The cell is fetched anew at each poll, as it may not exist at first. The page is ready
      // once the trend, the holdings and the available amount, which reads "--" until known, have
      // come.
      auto cell = page->orderCell();
      return cell && page->stockTrendView()->trendDataPack() && page->holdStockArray &&
             cell->availableLabel.lock()->text().find("--") == std::string::npos;
    }));
    page->orderCell()->volumeField.lock()->setText("200");
    shoot(index == 0 ? "buy_page" : "sell_page");
    if (index == 0) {
      // Calls what the order button leads to, with the buy index, code, price and amount, so the
      // confirmation appears without a tap.
      page->tradeProcessTapStockEntrust(0, "600000", "10.23", "200");
      shoot("buy_confirmation");
      // Cancelled, so no order is sent and the alert does not cover the next pictures.
      EXPECT_TRUE(tavi::chooseAlertAction("取消"));
      // The search list while a code is typed.
      page->resetTableViewWithClearStockCode(true);
      // Typed one character at a time, as on a keyboard, so that the field's change handling runs
      // for each of them.
      for (char c : std::string("600")) EXPECT_TRUE(tavi::typeText(page->orderCell()->codeField.lock(), std::string(1, c)));
      ASSERT_TRUE(runUntil([&] { return page->searchView()->searchStockList().size() > 3; }));
      shoot("buy_search");
      // And while what is typed matches nothing.
      page->resetTableViewWithClearStockCode(true);
      for (char c : std::string("6015")) EXPECT_TRUE(tavi::typeText(page->orderCell()->codeField.lock(), std::string(1, c)));
      ASSERT_TRUE(runUntil([&] { return page->searchView()->searchStockList().empty(); }));
      shoot("buy_search_none");
    }
  }
}

TEST_P(TradeRendersTest, TheCancelAndQueryPagesAndTheirLists) {
  auto screen = ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass,
                                                        [&](ZUTradeProcessScreen& s) { s.setSelectedTabIndex(2); });
  show(screen);
  auto withdraw = std::dynamic_pointer_cast<ZUTradeProcessWithdrawViewController>(screen->childViewControllers()[2]);
  // The names are filled in by a pass after the query, so the picture waits for its end.
  ASSERT_TRUE(runUntil([&] { return withdraw->namePass() && withdraw->namePass()->isFinished(); }));
  shoot("withdraw_page");
  std::dynamic_pointer_cast<ZUTradeProcessViewController>(screen)->pageMenu()->setSelectedIndex(3);
  shoot("query_page");

  struct List {
    const char* name;
    bool orders, history;
  };
  for (const List& l : {List{"entrusts_today", true, false}, List{"entrusts_history", true, true},
                        List{"deals_today", false, false}, List{"deals_history", false, true}}) {
    // Held by the base type because two list classes take turns here; both offer the data, the
    // name pass and the mode.
    std::shared_ptr<ZUTradeQueryListViewController> list;
    if (l.orders) {
      list = tavi::makeUI<ZUDailyEntrustViewController>();
    } else {
      list = tavi::makeUI<ZUTradeDailyVolumeViewController>();
    }
    list->setIsHistory(l.history);
    navigation_->pushViewController(list, false);
    tavi::runPendingTasks();
    ASSERT_TRUE(runUntil([&] {
      // A list without a name pass is ready as soon as it has rows; the others must also have
      // finished naming.
      return !list->dataList()->empty() && (!list->namePass() || list->namePass()->isFinished());
    })) << l.name;
    shoot(l.name);
    // One list is enough for the date sheet, so it is taken from the past orders alone.
    if (l.history && l.orders) {
      auto dateRow = std::dynamic_pointer_cast<ZUTradeDailyVolumeDateChoseCell>(list->tableView()->cellForRowAtIndexPath({0, 0}));
      tavi::tapButton(dateRow->startControl.lock());
      shoot("date_sheet");
      EXPECT_TRUE(tavi::chooseAlertAction("取消"));
      // Lets the sheet go away before its screen is popped.
      tavi::RunLoop::main().runFor(0.4);
    }
    navigation_->popViewControllerAnimated(false);
  }
  // The no-data line of an empty list.
  apiPeer().setFixture("trade", "func_secu_realtime_qry", Json{{"error_no", 0}, {"data_list", Json::array()}});
  auto empty = tavi::makeUI<ZUTradeDailyVolumeViewController>();
  navigation_->pushViewController(empty, false);
  // The data list is empty before the answer too, so the wait is for the no-data line itself.
  ASSERT_TRUE(runUntil([&] { return !empty->footView()->isHidden(); }));
  shoot("deals_today_empty");
}

TEST_P(TradeRendersTest, TheBrokerageScreens) {
  // A plain screen serves as the root, so the screens below are pushed on top of it as they are in
  // use.
  show(tavi::makeUI<ZUBaseViewController>());
  auto brokers = ZUViewControllerFactory::viewControllerWithClass("ZUBrokerageManageViewController");
  navigation_->pushViewController(brokers, false);
  ASSERT_TRUE(runUntil([&] { return ZUProfileManager::manager().brokerArray().size() == 4; }));
  shoot("brokers");
  auto login = tavi::makeUI<ZUTradeLoginViewController>();
  login->setFundAccount("31000123");
  navigation_->pushViewController(login, false);
  shoot("trade_login");
  EXPECT_EQ(pastTheEdge(), std::vector<std::string>{});
  navigation_->pushViewController(ZUViewControllerFactory::viewControllerWithClass("ZUStockBankTransactionViewController"), false);
  shoot("bank_transfer");
  navigation_->pushViewController(ZUViewControllerFactory::viewControllerWithClass("ZUTradePasswdModifyViewController"), false);
  shoot("trade_password_titled");
}

TEST_P(TradeRendersTest, CopyBuyingAndItsConfirmation) {
  show(tavi::makeUI<ZUBaseViewController>());
  // Makes one held stock in the shape the screen takes, with flags and amount as strings. The
  // change goes through float first, so 0.1f is stored as about 0.100000001 and not as 0.1.
  auto held = [](const char* name, const char* code, const char* type, double price, float change, bool suspended) {
    return Json{{"shares", name}, {"sharesCode", code}, {"codeType", type}, {"price", price},
                {"priceChangePercent", static_cast<double>(change)}, {"sign", suspended ? "1" : "0"},
                {"sharesNum", "100"}, {"selected", "1"}};
  };
  // The four rows cover a small rise, a rise and a fall of 0.1, and a suspended stock, so their
  // different looks come into one picture.
  const Json items = Json::array({held("浦发银行", "600000", "XSHG.ESA", 10.23, 0.0079f, false),
                                  held("宁德时代", "300750", "XSHE.ESA", 221.43, 0.1f, false),
                                  held("万科A", "000002", "XSHE.ESA", 7.85, 0, true),
                                  held("平安银行", "000001", "XSHE.ESA", 10.17, -0.1f, false)});
  auto screen = std::dynamic_pointer_cast<ZUPositionAndBuyViewController>(ZUScreenWithClass<ZUPositionAndBuyScreen>(
      kZUPositionAndBuyClass, [&](ZUPositionAndBuyScreen& s) { s.setDataArrary(items); }));
  navigation_->pushViewController(screen, false);
  // The funds stay without a value until the balance is answered, and the picture needs them.
  ASSERT_TRUE(runUntil([&] { return screen->AvailableFunds().has_value(); }));
  shoot("copy_buying");
  screen->confirmOrderClick(nullptr);
  shoot("copy_buying_confirmation");
  EXPECT_TRUE(tavi::chooseAlertAction("取消"));
}

TEST_P(TradeRendersTest, TheWallet) {
  show(tavi::makeUI<ZUBaseViewController>());
  auto wallet = std::dynamic_pointer_cast<ZUMyWalletViewController>(ZUViewControllerFactory::viewControllerWithClass(kZUMyWalletClass));
  navigation_->pushViewController(wallet, false);
  ASSERT_TRUE(runUntil([&] { return wallet->userArray().size() == 10; }));
  tavi::RunLoop::main().runFor(0.5);
  shoot("wallet");
  // Scrolls 430 points down, as the records start too low to be seen well in a 667-point window.
  wallet->tableView()->setContentOffset(CGPointMake(0, 430));
  shoot("wallet_records");
}

// Runs each test above once per width, which gives two pictures for every shoot().
INSTANTIATE_TEST_SUITE_P(Widths, TradeRendersTest, ::testing::Values(320, 375));

}  // namespace
