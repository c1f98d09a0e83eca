// What the buy and sell pages share in finding a stock, run on each of them: the code field as a
// finger and the code keyboard use it, the search list it opens, and search and snapshot answers
// that come after the user has typed on.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "peers/quote/demo_market.h"
#include "platform/host/host.h"
#include "platform/ui/text_input.h"
#include "platform/ui/text_measure.h"
#include "trade/order_page_test_support.h"
#include "trade/zu_stock_trade_entrust_commit_alert_view.h"

namespace {

// Keeps the quote peer from answering a request of one function about one code (a search for that
// text, a snapshot of that stock) until released; the peer answers nothing else meanwhile, so keys
// pressed while it is held come before that answer. Released when it goes, so the peer can stop.
class HeldAnswer {
 public:
  HeldAnswer(quotepeer::QuotePeer& peer, int function, std::string code) : state_(std::make_shared<State>()) {
    state_->code = std::move(code);
    peer.setAnswer(function, [state = state_](const quotepeer::QuoteRequest& request) {
      if (asksFor(request, state->code)) {
        std::unique_lock lock(state->mutex);
        state->holding = true;
        // A main loop waiting for holding() looks again once it runs something.
        tavi::dispatchMain([] {});
        state->changed.wait(lock, [&] { return state->released; });
      }
      return quotepeer::demoAnswer(request);
    });
  }
  ~HeldAnswer() { release(); }
  HeldAnswer(const HeldAnswer&) = delete;
  HeldAnswer& operator=(const HeldAnswer&) = delete;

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
  // A search carries its text, a snapshot its stocks.
  static bool asksFor(const quotepeer::QuoteRequest& request, const std::string& code) {
    const auto& stocks = request.body.records(20030);
    return request.body.text(48) == code ||
           std::any_of(stocks.begin(), stocks.end(), [&](const auto& s) { return s.text(48) == code; });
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
  void backspaceBeforeTheSnapshot(const HeldAnswer& held) {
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
    HeldAnswer held(quotePeer(), Q7FunctionRealtime, "600000");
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
    HeldAnswer held(quotePeer(), Q7FunctionRealtime, "600519");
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
  // Types 100 as the amount, puts the keyboard away (the trade button comes in reach) and taps the
  // trade button: the confirmation, which must name the stock `name`, `code` at `price`; nullptr
  // when none shows.
  std::shared_ptr<ZUStockTradeEntrustCommitAlertView> confirmAnOrderOf(const std::string& name, const std::string& code,
                                                                       const std::string& price) {
    tapAndType(volumeField(), "100");
    dragTheTable();
    settle(0.5);
    EXPECT_TRUE(tavi::tapView(cell()->tradeBtn.lock()));
    auto confirmation = confirmationAlert();
    if (!confirmation) {
      ADD_FAILURE() << "no confirmation: " << topAlertMessage();
      return nullptr;
    }
    EXPECT_EQ(confirmation->stockNameLabel.lock()->text(), name);
    EXPECT_EQ(confirmation->stockCodeLabel.lock()->text(), code);
    EXPECT_EQ(confirmation->stockPriceLabel.lock()->text(), price);
    return confirmation;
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
    HeldAnswer held(quotePeer(), Q7FunctionRealtime, "600036");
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

  auto confirmation = confirmAnOrderOf("招商银行", "600036", price);
  ASSERT_NE(confirmation, nullptr);
  ASSERT_TRUE(tavi::tapView(confirmation->entrustBtn.lock()));
  ASSERT_TRUE(waitForCount("func_entrust_save", 1));
  const trade_test::Json body = lastBody("func_entrust_save");
  EXPECT_EQ(body["prod_code"], "600036");
  EXPECT_EQ(body["entrust_price"], price);
  EXPECT_EQ(body["aasexch_type"], "A01");
  EXPECT_EQ(body["entrust_amount"], "100");
}

// A code whose stock has no quote on the form takes no order, whatever price and amount are typed:
// here a complete code the market does not know, which the field keeps after its alert, until the
// person puts it right.
TEST_P(OrderByHandTest, ACodeWithoutAQuoteOnTheFormTakesNoOrder) {
  tapAndType(codeField(), "699999");
  ASSERT_TRUE(runUntil([&] { return tavi::topAlert() != nullptr; }));
  ASSERT_EQ(topAlertMessage(), "股票代码不存在");
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  settle(tavi::kAlertDismissalDuration);  // the alert is still going: a finger reaches nothing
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
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  settle(tavi::kAlertDismissalDuration);

  // The code put right loads its stock, which the field names.
  ASSERT_TRUE(tavi::tapView(codeField()));
  pressBackspace(5);
  ASSERT_TRUE(tavi::hostTypeText("00036"));
  ASSERT_TRUE(loaded("600036")) << codeField()->text();
  EXPECT_EQ(codeField()->text(), "600036 招商银行");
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

// A code copied from a message with the stock's name after it, pasted (Ctrl+V) over the code the field
// holds: the field takes the code and the form loads that stock. A paste with no code in it is said
// to be no code, and the form keeps its stock.
TEST_P(OrderByHandTest, ACodePastedWithItsNameLoadsThatStock) {
  tapAndType(codeField(), "600000");
  ASSERT_TRUE(loaded("600000"));
  struct Case {
    const char* clipboard;
    const char* loads;
    const char* says;
  };
  for (const Case& c : {Case{"600036 招商银行", "600036", ""}, Case{"６０００００　浦发银行\n", "600000", ""},
                        Case{"招商银行", "600000", "您输入的证券代码不正确,请重新输入"}}) {
    SCOPED_TRACE(c.clipboard);
    settle(2);  // the toast of a case before is gone
    ASSERT_TRUE(tavi::tapView(codeField()));
    ASSERT_TRUE(tavi::hostPressCommand('a'));
    tavi::setClipboardText(c.clipboard);
    (void)tavi::hostPressCommand('v');  // refused in the last case
    EXPECT_EQ(toast(), c.says);
    dragTheTable();
    ASSERT_TRUE(loaded(c.loads)) << codeField()->text();
  }
}

// A quote that never comes: the quote server stays silent on the look-up of the code typed, or on
// its snapshot, until the session gives the question up. The page says that the quote could not
// be had, and the field, the figures and the trade button all name one stock: on an empty form
// none, the typed code going with it; over a loaded stock that stock, whose order the button takes.
TEST_P(OrderByHandTest, AQuoteThatNeverComesIsSaidAndTheFormNamesOneStock) {
  const auto unanswered = [this](int function, const std::string& code) {
    quotePeer().setAnswer(function, [code](const quotepeer::QuoteRequest& request) -> std::optional<quotepeer::PeerRecord> {
      if (HeldAnswer::asksFor(request, code)) return std::nullopt;
      return quotepeer::demoAnswer(request);
    });
  };
  const std::string none = GetParam() == 0 ? "可买--股" : "可卖--股";
  unanswered(Q7FunctionRealtime, "600036");
  tapAndType(codeField(), "600036");
  ASSERT_TRUE(runUntil([&] { return toast() == ZUTradeProcessOrderViewController::kNoQuote; }));
  EXPECT_EQ(codeField()->text(), "");
  EXPECT_EQ(priceField()->text(), "");
  EXPECT_EQ(available(), none);
  EXPECT_EQ(page().stock, nullptr);
  EXPECT_EQ(cell()->tradeBtn.lock()->alpha(), 1.0);
  ASSERT_TRUE(tavi::tapView(cell()->tradeBtn.lock()));
  EXPECT_EQ(topAlertMessage(), "证券代码不能为空") << "the form names no stock";
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  settle(tavi::kAlertDismissalDuration);

  quotePeer().setAnswer(Q7FunctionRealtime, quotepeer::demoAnswer);
  tapAndType(codeField(), "600000");
  ASSERT_TRUE(loaded("600000"));
  ASSERT_TRUE(runUntil([&] { return available() != none; }));
  const std::string price = priceField()->text();
  const std::string amount = available();
  for (const int silent : {Q7FunctionCodeSearch, Q7FunctionRealtime}) {
    SCOPED_TRACE(silent == Q7FunctionCodeSearch ? "the look-up" : "the snapshot");
    unanswered(silent, "600036");
    settle(2);  // the former toast is gone
    ASSERT_TRUE(tavi::tapView(codeField()));
    pressBackspace(3);
    ASSERT_TRUE(tavi::hostTypeText("036"));
    ASSERT_TRUE(runUntil([&] { return toast() == ZUTradeProcessOrderViewController::kNoQuote; }));
    EXPECT_EQ(codeField()->text(), "600000 浦发银行");
    EXPECT_FALSE(codeField()->isFirstResponder());
    EXPECT_EQ(priceField()->text(), price);
    EXPECT_EQ(cell()->realtimeModel()->getStockCode(), "600000") << "the book";
    EXPECT_EQ(available(), amount);
    EXPECT_TRUE(cell()->tradeBtn.lock()->isEnabled());
    EXPECT_EQ(cell()->tradeBtn.lock()->alpha(), 1.0);
    quotePeer().setAnswer(silent, quotepeer::demoAnswer);
  }
  EXPECT_NE(confirmAnOrderOf("浦发银行", "600000", price), nullptr);
}

// A code nothing matches is said in the code field, at its right beside the typed code, on a narrow
// and a wide phone: under the field the line covered the price row. Typed over a loaded stock, that
// code names no stock: the price, the limits, the book and the amount no longer show the loaded
// one. It is said only for a finished search: under "6" or "601", while their searches are out,
// nothing is said; and it goes with the search, when editing ends, the field keeping the code.
TEST_P(OrderByHandTest, NothingMatchingIsSaidInTheCodeFieldOnlyForAFinishedSearch) {
  const auto noMatchLine = [this] {
    return std::dynamic_pointer_cast<UILabel>(tavi::findViewWithText(window(), ZUTradeProcessSearchView::kNoMatch));
  };
  const std::string none = GetParam() == 0 ? "可买--股" : "可卖--股";
  for (const int width : {320, 375}) {
    SCOPED_TRACE(width);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, width, width == 320 ? 568 : 667));
    window()->setFrame(UIScreen::mainScreen().bounds());
    openOnTradeScreen(GetParam());
    auto list = page().searchView();
    tapAndType(codeField(), "600000");
    ASSERT_TRUE(loaded("600000"));
    ASSERT_TRUE(tavi::tapView(codeField()));
    pressBackspace(5);
    ASSERT_TRUE(tavi::hostTypeText("9999"));
    ASSERT_TRUE(runUntil([&] { return noMatchLine() != nullptr; }));
    settle(0.5);
    EXPECT_TRUE(list->isHidden());
    EXPECT_EQ(codeField()->text(), "69999");
    EXPECT_EQ(page().stock, nullptr);
    EXPECT_EQ(priceField()->text(), "");
    EXPECT_EQ(cell()->higntLimitPriceLabel.lock()->text(), "");
    EXPECT_EQ(cell()->lowLimitPriceLabel.lock()->text(), "");
    EXPECT_EQ(cell()->realtimeModel()->getStockCode(), "") << "the book";
    EXPECT_EQ(available(), none);
    auto line = noMatchLine();
    const CGRect lineFrame = line->convertRectToView(line->bounds(), nullptr);
    auto field = codeField();
    EXPECT_TRUE(CGRectContainsRect(field->convertRectToView(field->bounds(), nullptr), lineFrame));
    EXPECT_LE(line->sizeThatFits(CGSizeMake(10000, 10000)).width, line->bounds().size.width) << "the whole line shows";
    const CGRect textRect = field->textRectForBounds(field->bounds());
    EXPECT_LE(TextMeasurer::current().widthOfLine("69999", field->font()), textRect.size.width) << "the code shows";
    EXPECT_LE(CGRectGetMaxX(field->convertRectToView(textRect, nullptr)), CGRectGetMinX(lineFrame));
    for (const auto& needed : std::vector<std::shared_ptr<UIView>>{priceField(), cell()->priceDownButton.lock(),
                                                                   cell()->priceUpButton.lock(), volumeField(),
                                                                   cell()->tradeBtn.lock()}) {
      EXPECT_TRUE(reaches(needed)) << needed->debugDescription();
    }
    for (const auto& figures : {cell()->lowLimitPriceLabel.lock(), cell()->higntLimitPriceLabel.lock(),
                                cell()->availableLabel.lock()}) {
      EXPECT_TRUE(tavi::isVisibleOnScreen(*figures)) << figures->text();
    }
    render(*window(), "trade_no_match_" + std::to_string(GetParam()) + "_" + std::to_string(width) + ".png");

    // From "69999" back to "6", then from "6015", nothing found, back to "601".
    for (const auto& [shorter, next] : std::vector<std::pair<std::string, std::string>>{{"6", "015"}, {"601", "5"}}) {
      {
        HeldAnswer held(quotePeer(), Q7FunctionCodeSearch, shorter);
        pressBackspace(static_cast<int>(codeField()->text().size() - shorter.size()));
        ASSERT_TRUE(runUntil([&] { return held.holding(); })) << shorter;
        tavi::runPendingTasks();
        EXPECT_EQ(codeField()->text(), shorter);
        EXPECT_FALSE(noMatchLine()) << shorter << "'s search is still out";
      }
      ASSERT_TRUE(runUntil([&] { return !list->searchStockList().empty(); })) << shorter;
      settle(0.5);
      EXPECT_TRUE(tavi::isVisibleOnScreen(*list)) << shorter;
      EXPECT_FALSE(noMatchLine()) << shorter;
      ASSERT_TRUE(tavi::hostTypeText(next));
      ASSERT_TRUE(runUntil([&] { return noMatchLine() != nullptr; })) << shorter + next;
      EXPECT_TRUE(list->isHidden()) << shorter + next;
    }
    // The person goes on to the price: the code field keeps what was typed, no stock being on the
    // form, and the line goes with the search.
    ASSERT_TRUE(tavi::tapView(priceField()));
    settle(0.5);
    EXPECT_EQ(codeField()->text(), "6015");
    EXPECT_FALSE(noMatchLine());
    ASSERT_TRUE(tavi::tapView(codeField()));
    EXPECT_EQ(codeField()->text(), "6015");
    EXPECT_FALSE(noMatchLine());
    // The code put right loads its stock and names it.
    pressBackspace(3);
    ASSERT_TRUE(tavi::hostTypeText("00036"));
    ASSERT_TRUE(loaded("600036"));
    EXPECT_EQ(codeField()->text(), "600036 招商银行");
    page().view()->endEditing(true);
  }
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
    HeldAnswer held(quotePeer(), Q7FunctionRealtime, "600000");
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
