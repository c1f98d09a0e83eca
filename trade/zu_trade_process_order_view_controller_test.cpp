// What the buy and sell pages share in finding a stock, run on each of them: the code field as a
// finger and the code keyboard use it, the search list it opens, and search and snapshot answers
// that come after the user has typed on.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "peers/quote/demo_market.h"
#include "trade/order_page_test_support.h"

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
  // Once the page has asked the held snapshot and placed the chart as a stock's load does (which
  // ends the editing), the user takes up the code field and presses Backspace.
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

  // Over a stock on the form. The new stock's chart coming in ends the editing, and the field
  // shows the form's stock again; the user takes it up and deletes a digit.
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
  EXPECT_EQ(codeField()->text(), "60000");
  ASSERT_NE(page().stock, nullptr);
  EXPECT_EQ(page().stock->stockCode, "600000");
  ASSERT_TRUE(page().realtimeViewModel);
  EXPECT_EQ(page().realtimeViewModel->getStockCode(), "600000");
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
