// What the buy and sell pages share in finding a stock, run on each of them: the code field as a
// finger and the code keyboard use it, the search list it opens, and search and snapshot answers
// that come after the user has typed on.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "peers/quote/demo_market.h"
#include "platform/host/host.h"
#include "platform/ui/text_input.h"
#include "trade/order_page_test_support.h"
#include "trade/zu_stock_trade_entrust_commit_alert_view.h"

namespace {

// Keeps the quote peer from answering the snapshot of one stock until released; the peer answers
// nothing else meanwhile, so keys pressed while it is held come before that snapshot. Released
// when it goes, so the peer can stop.
class HeldSnapshot {
 public:
  HeldSnapshot(quotepeer::QuotePeer& peer, std::string code) : state_(std::make_shared<State>()) {
    state_->code = std::move(code);
    peer.setAnswer(Q7FunctionRealtime, [state = state_](const quotepeer::PeerRequest& request) {
      const auto& asked = request.body.records(20030);
      if (std::any_of(asked.begin(), asked.end(), [&](const auto& s) { return s.text(48) == state->code; })) {
        std::unique_lock lock(state->mutex);
        state->holding = true;
        // A main loop waiting for holding() looks again once it runs something.
        tavi::dispatchMain([] {});
        state->changed.wait(lock, [&] { return state->released; });
      }
      return quotepeer::demoAnswer(request);
    });
  }
  ~HeldSnapshot() { release(); }
  HeldSnapshot(const HeldSnapshot&) = delete;
  HeldSnapshot& operator=(const HeldSnapshot&) = delete;

  bool holding() const {
    std::lock_guard lock(state_->mutex);
    return state_->holding && !state_->released;
  }
  void release() {
    {
      std::lock_guard lock(state_->mutex);
      state_->released = true;
    }
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::string code;
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

class OrderPageTest : public trade_test::OrderPageFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    OrderPageFixture::SetUp();
    openPage<ZUTradeProcessOrderViewController>(GetParam());
  }
  static CGRect onWindow(const std::shared_ptr<UIView>& view) {
    return view->convertRectToView(view->bounds(), nullptr);
  }
  // Every question the quote session holds has its answer, and the main queue has applied it.
  void quiet() {
    auto session = ZUQ7DataManager::manager().q7Session();
    ASSERT_TRUE(runUntil([&] { return !session || session->queuedOperationCount() == 0; }));
    settle();
  }
  // Once the page has asked the held snapshot and placed the chart as a stock's load does, the user
  // takes up the code field (a finger on it) and presses Backspace.
  void backspaceBeforeTheSnapshot(const HeldSnapshot& held) {
    ASSERT_TRUE(runUntil([&] { return held.holding(); }));
    tavi::RunLoop::main().runPending();
    ASSERT_TRUE(tavi::tapView(codeField()));
    ASSERT_TRUE(tavi::deleteBackward(codeField()));
  }
};

INSTANTIATE_TEST_SUITE_P(BuyAndSell, OrderPageTest,
                         ::testing::Values("ZUTradeProcessBuyViewController", "ZUTradeProcessSellViewController"));

// With a stock loaded its chart shows above the form, and the field keeps it when tapped; the first
// key typed over the code must still bring up the list of matches, under the field and in reach.
TEST_P(OrderPageTest, TypingOverALoadedStockListsTheMatchesUnderTheField) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  page().view()->endEditing(true);
  settle(0.5);
  ASSERT_TRUE(page().shouldShowKLine);

  ASSERT_TRUE(tavi::tapView(codeField()));
  EXPECT_EQ(codeField()->text(), "600000");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tavi::deleteBackward(codeField()));
  EXPECT_TRUE(tavi::typeText(codeField(), "5"));
  ASSERT_EQ(codeField()->text(), "6005");
  auto list = page().searchView();
  ASSERT_TRUE(runUntil([&] {
    const auto& found = list->searchStockList();
    return !found.empty() && found.front()->stockCode.rfind("6005", 0) == 0;
  }));
  settle(0.5);  // the list slides up, the chart goes out of sight
  ASSERT_TRUE(tavi::isVisibleOnScreen(*list));
  EXPECT_GE(onWindow(list).origin.y, CGRectGetMaxY(onWindow(codeField()))) << "the field stays in sight";
  EXPECT_TRUE(codeField()->isFirstResponder());

  // A finger on the first match reaches the list and loads that stock.
  const std::string chosen = list->searchStockList().front()->stockCode;
  auto rows = list->tableView.lock();
  rows->layoutIfNeeded();
  ASSERT_TRUE(tavi::tapView(rows->cellForRowAtIndexPath({0, 0})));
  ASSERT_TRUE(loaded(chosen));
  EXPECT_TRUE(list->isHidden());
}

// An answer counts only while the field still holds what it was asked for: the late answer for a
// complete code, or for a tapped holding, must not put back a stock the user has typed away from.
TEST_P(OrderPageTest, ALookUpTheUserTypedPastLoadsNothing) {
  const size_t asked = snapshots();
  // The keys go in one after another with no answer applied between them (the main loop does not
  // run): Backspace comes before the complete code's answer.
  typeCode("600000");
  ASSERT_TRUE(tavi::deleteBackward(codeField()));
  quiet();
  EXPECT_EQ(codeField()->text(), "60000");
  EXPECT_EQ(page().stock, nullptr);
  EXPECT_FALSE(page().searchView()->isHidden());
  ASSERT_FALSE(page().searchView()->searchStockList().empty()) << "the list of what the field holds";
  EXPECT_EQ(page().searchView()->searchStockList().front()->stockCode.rfind("60000", 0), 0u);
  EXPECT_FALSE(tavi::topAlert());

  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tavi::deleteBackward(codeField()));
  page().tableView()->setFrame(CGRectMake(0, 0, 375, 900));
  page().tableView()->layoutIfNeeded();
  ASSERT_TRUE(tavi::selectRow(*page().tableView(), {1, 1}));
  EXPECT_TRUE(tavi::typeText(codeField(), "6"));
  quiet();
  EXPECT_EQ(codeField()->text(), "6");
  EXPECT_EQ(page().stock, nullptr);
  EXPECT_EQ(snapshots(), asked) << "no stock was loaded";
}

// A complete code's stock is on the form once its snapshot comes. Backspace after the search
// answered but before the snapshot gives that stock up: the snapshot must not write the code and
// name back over "60000", nor load the stock, and the page keeps the stock it showed before.
TEST_P(OrderPageTest, ASnapshotTheUserTypedPastLoadsNothing) {
  const size_t asked = snapshots();
  {
    HeldSnapshot held(quotePeer(), "600000");
    typeCode("600000");
    backspaceBeforeTheSnapshot(held);
  }
  EXPECT_GT(quietSnapshots(), asked) << "the snapshot came";
  EXPECT_EQ(codeField()->text(), "60000");
  EXPECT_EQ(page().stock, nullptr);
  EXPECT_FALSE(page().realtimeViewModel && page().realtimeViewModel->realtime);
  EXPECT_FALSE(page().searchView()->isHidden()) << "the matches of what the field holds";

  // Nothing typed while the snapshot is on its way: the stock loads as ever.
  EXPECT_TRUE(tavi::typeText(codeField(), "0"));
  ASSERT_TRUE(loaded("600000"));
  EXPECT_EQ(codeField()->text(), "600000 浦发银行");

  // Over a stock on the form. The field keeps the code typed while its stock is awaited, and the
  // user deletes a digit of it: the form's stock stays.
  page().view()->endEditing(true);
  settle(0.5);
  ASSERT_TRUE(tavi::tapView(codeField()));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tavi::deleteBackward(codeField()));
  {
    HeldSnapshot held(quotePeer(), "600519");
    typeCode("519");
    backspaceBeforeTheSnapshot(held);
  }
  quiet();
  EXPECT_EQ(codeField()->text(), "60051");
  ASSERT_NE(page().stock, nullptr);
  EXPECT_EQ(page().stock->stockCode, "600000");
  ASSERT_TRUE(page().realtimeViewModel);
  EXPECT_EQ(page().realtimeViewModel->getStockCode(), "600000");
}

// The buy and sell pages on the trade screen, driven only through the window: fingers on the
// views a person sees, and the host's keys.
class OrderByHandTest : public trade_test::OrderPageFixture, public ::testing::WithParamInterface<long> {
 protected:
  void SetUp() override {
    OrderPageFixture::SetUp();
    openOnTradeScreen(GetParam());
  }
  // A finger on `input`, then the host's keys: they reach whatever holds the keyboard, so keys
  // pressed after a field lost it are lost.
  static void tapAndType(const std::shared_ptr<UIView>& input, const std::string& text) {
    ASSERT_TRUE(tavi::tapView(input));
    ASSERT_TRUE(tavi::hostTypeText(text)) << "nothing holds the keyboard";
  }
  static void pressBackspace(int times) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(tavi::hostPressKey(UIEditingKey::Backspace)) << "nothing holds the keyboard";
  }
  // A finger drags the table up a little, as a person scrolls the form.
  void dragTheTable() {
    auto table = page().tableView();
    const CGRect frame = table->convertRectToView(table->bounds(), nullptr);
    const CGPoint from = CGPointMake(CGRectGetMidX(frame), CGRectGetMaxY(frame) - 40);
    tavi::drag(window(), from, CGPointMake(from.x, from.y - 60), 5, 0);
  }
  // Whether a finger on the middle of `view` lands on it.
  bool reaches(const std::shared_ptr<UIView>& view) const {
    const CGRect frame = view->convertRectToView(view->bounds(), nullptr);
    auto hit = window()->hitTest(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)), nullptr);
    return hit && hit->isDescendantOfView(view.get());
  }
  // The confirmation showing over the page, or nullptr.
  static std::shared_ptr<ZUStockTradeEntrustCommitAlertView> confirmationAlert() {
    return std::dynamic_pointer_cast<ZUStockTradeEntrustCommitAlertView>(tavi::topAlert());
  }
};

INSTANTIATE_TEST_SUITE_P(BuyAndSell, OrderByHandTest, ::testing::Values(0L, 1L));

// A new code typed over a loaded stock whose quote is slow. Until that quote is on the form, what
// ends the editing (a drag of the table, a finger on the trade button) leaves the typed code in
// the field and no order is taken; once it is there, the field, the confirmation and the order all
// name the new stock at its own price.
TEST_P(OrderByHandTest, AnOrderWaitsForTheQuoteOfTheCodeTypedAndNamesThatStock) {
  tapAndType(codeField(), "600000");
  ASSERT_TRUE(loaded("600000"));
  const std::string oldPrice = priceField()->text();
  {
    HeldSnapshot held(quotePeer(), "600036");
    ASSERT_TRUE(tavi::tapView(codeField()));
    pressBackspace(3);
    ASSERT_TRUE(tavi::hostTypeText("036"));
    ASSERT_TRUE(runUntil([&] { return held.holding(); }));
    tavi::runPendingTasks();  // the chart comes in for the new stock
    EXPECT_EQ(codeField()->text(), "600036");
    dragTheTable();
    tavi::runPendingTasks();
    EXPECT_FALSE(codeField()->isFirstResponder()) << "a drag puts the keyboard away";
    EXPECT_EQ(codeField()->text(), "600036") << "the typed code stays";
    EXPECT_LT(cell()->tradeBtn.lock()->alpha(), 1.0) << "the trade button shows it is off";
    (void)tavi::tapView(cell()->tradeBtn.lock());  // judged by what it opens
    tavi::runPendingTasks();
    EXPECT_EQ(tavi::topAlert(), nullptr) << "no order before the quote is on the form";
    EXPECT_EQ(codeField()->text(), "600036");
  }
  ASSERT_TRUE(loaded("600036"));
  EXPECT_EQ(codeField()->text(), "600036 招商银行");
  EXPECT_EQ(cell()->tradeBtn.lock()->alpha(), 1.0);
  const std::string price = priceField()->text();
  EXPECT_EQ(price, trade_test::twoDecimals(trade_test::marketDay("600036.XSHG").last));
  ASSERT_NE(price, oldPrice);

  tapAndType(volumeField(), "100");
  dragTheTable();  // the keyboard goes, and the trade button is in reach
  settle(0.5);
  ASSERT_TRUE(tavi::tapView(cell()->tradeBtn.lock()));
  auto confirmation = confirmationAlert();
  ASSERT_NE(confirmation, nullptr) << topAlertMessage();
  EXPECT_EQ(confirmation->stockNameLabel.lock()->text(), "招商银行");
  EXPECT_EQ(confirmation->stockCodeLabel.lock()->text(), "600036");
  EXPECT_EQ(confirmation->stockPriceLabel.lock()->text(), price);
  ASSERT_TRUE(tavi::tapView(confirmation->entrustBtn.lock()));
  ASSERT_TRUE(waitForCount("func_entrust_save", 1));
  const trade_test::Json body = lastBody("func_entrust_save");
  EXPECT_EQ(body["prod_code"], "600036");
  EXPECT_EQ(body["entrust_price"], price);
  EXPECT_EQ(body["aasexch_type"], "A01");
  EXPECT_EQ(body["entrust_amount"], "100");
}

// A code whose stock has no quote on the form takes no order, whatever price and amount are typed:
// here a complete code the market does not know, which the field keeps after its alert.
TEST_P(OrderByHandTest, ACodeWithoutAQuoteOnTheFormTakesNoOrder) {
  tapAndType(codeField(), "699999");
  ASSERT_TRUE(runUntil([&] { return tavi::topAlert() != nullptr; }));
  ASSERT_EQ(topAlertMessage(), "股票代码不存在");
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  tapAndType(priceField(), "10");
  tapAndType(volumeField(), "100");
  dragTheTable();
  settle(0.5);
  EXPECT_EQ(codeField()->text(), "699999");
  ASSERT_TRUE(tavi::tapView(cell()->tradeBtn.lock()));
  EXPECT_EQ(confirmationAlert(), nullptr);
  EXPECT_EQ(topAlertMessage(), "您输入的证券代码不正确,请重新输入");
  settle(0.2);
  EXPECT_EQ(count("func_entrust_save"), 0u);
}

// Backspace down to an empty field resets the form and leaves the keyboard on the field: the next
// keys type the next code, whether a stock was on the form or not.
TEST_P(OrderByHandTest, DeletingTheCodeKeepsTheKeyboardForTheNextCode) {
  tapAndType(codeField(), "6");
  pressBackspace(1);
  settle(0.5);
  EXPECT_TRUE(codeField()->isFirstResponder());
  ASSERT_TRUE(tavi::hostTypeText("600000")) << "the keys after the reset reach the field";
  ASSERT_TRUE(loaded("600000"));

  ASSERT_TRUE(tavi::tapView(codeField()));
  pressBackspace(6);
  settle(0.5);
  EXPECT_EQ(codeField()->text(), "");
  EXPECT_EQ(priceField()->text(), "");
  EXPECT_EQ(page().stock, nullptr);
  EXPECT_TRUE(page().searchView()->isHidden());
  EXPECT_TRUE(codeField()->isFirstResponder());
  ASSERT_TRUE(tavi::hostTypeText("600036")) << "the keys after the reset reach the field";
  ASSERT_TRUE(loaded("600036"));
  EXPECT_EQ(codeField()->text(), "600036 招商银行");
}

// A code nothing matches (no such prefix, or a Hong Kong code on the A-share desk) says so in one
// line under the field instead of a blank white panel over the form, which stays in reach; the
// rows come back with a match.
TEST_P(OrderByHandTest, ACodeNothingMatchesSaysSoInTheList) {
  auto list = page().searchView();
  for (const std::string code : {"6015", "00700"}) {
    tapAndType(codeField(), code);
    ASSERT_TRUE(runUntil([&] { return tavi::findViewWithText(window(), "没有匹配的股票") != nullptr; })) << code;
    EXPECT_TRUE(tavi::isVisibleOnScreen(*list)) << code;
    EXPECT_TRUE(list->searchStockList().empty()) << code;
    settle(0.5);  // the list has slid up
    EXPECT_TRUE(reaches(volumeField())) << code;
    EXPECT_TRUE(reaches(cell()->tradeBtn.lock())) << code;
    pressBackspace(static_cast<int>(code.size()));
    settle(0.5);
  }
  ASSERT_TRUE(tavi::hostTypeText("601"));
  ASSERT_TRUE(runUntil([&] { return !list->searchStockList().empty(); }));
  settle(0.5);
  EXPECT_TRUE(tavi::isVisibleOnScreen(*list));
  EXPECT_EQ(tavi::findViewWithText(window(), "没有匹配的股票"), nullptr);
  EXPECT_FALSE(reaches(cell()->tradeBtn.lock())) << "the list covers the form";
}

// Coming back to the page loads its stock again. Typing before that snapshot comes keeps the typed
// code, and the stock the form shows still follows the market, its polling having stopped when the
// page went.
TEST_P(OrderPageTest, TypingBeforeTheReturningPagesSnapshotKeepsTheTypedCode) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  page().view()->endEditing(true);
  page().simulateViewDidDisappear();
  settle(0.5);
  {
    HeldSnapshot held(quotePeer(), "600000");
    page().simulateViewDidAppear();
    backspaceBeforeTheSnapshot(held);
  }
  quiet();
  EXPECT_EQ(codeField()->text(), "60000");
  ASSERT_NE(page().stock, nullptr);
  EXPECT_EQ(page().stock->stockCode, "600000");
  const auto shown = page().realtimeViewModel;
  EXPECT_TRUE(runUntil([&] { return page().realtimeViewModel != shown; })) << "the snapshot is polled again";
  EXPECT_EQ(codeField()->text(), "60000");
}

// The polling notification posted for the form's former stock can come after the new stock landed
// (delivery is at once, as the polling manager's on the main queue): its snapshot is not the form's
// and changes nothing there.
TEST_P(OrderPageTest, APolledSnapshotOfTheFormerStockLeavesTheForm) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  const auto former = page().stockRealtime;
  ASSERT_TRUE(tavi::tapView(codeField()));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tavi::deleteBackward(codeField()));
  typeCode("036");
  ASSERT_TRUE(loaded("600036"));
  const std::string limitUp = trade_test::twoDecimals(trade_test::marketDay("600036.XSHG").limitUp);
  ASSERT_EQ(cell()->higntLimitPriceLabel.lock()->text(), limitUp);

  tavi::NotificationCenter::defaultCenter().post(page().registerQ7StockRealtimeNotificationName(), nullptr,
                                                 std::make_shared<VTRealtimeList>(VTRealtimeList{former}));
  EXPECT_EQ(cell()->higntLimitPriceLabel.lock()->text(), limitUp);
  EXPECT_EQ(cell()->realtimeModel()->getStockCode(), "600036");
  ASSERT_TRUE(tavi::tapView(codeField()));
  page().view()->endEditing(true);
  EXPECT_EQ(codeField()->text(), "600036 招商银行");
}

// "00700 腾讯控股" cut to six characters would keep the blank after the code: the next key would
// be cut off again and the blank searched as part of the code.
TEST_P(OrderPageTest, AFiveDigitCodeGoesBackToTheCodeAloneForEditing) {
  page().setStock(trade_test::stock("00700", "XHKG-M.ES"));
  ASSERT_TRUE(loaded("00700"));
  ASSERT_EQ(codeField()->text(), "00700 腾讯控股");
  page().view()->endEditing(true);
  settle(0.5);

  ASSERT_TRUE(tavi::tapView(codeField()));
  EXPECT_EQ(codeField()->text(), "00700");
  EXPECT_TRUE(tavi::typeText(codeField(), "1"));
  EXPECT_EQ(codeField()->text(), "007001");
  quiet();
  if (tavi::topAlert()) {
    EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  }
}

}  // namespace
