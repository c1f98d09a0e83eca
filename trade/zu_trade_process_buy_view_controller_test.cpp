// The buy page against the quote peer's demo market and the API peer's desk: finding a stock, what
// the form shows, the order as it goes over the wire, polling and the holdings timer.
#include "peers/quote/demo_market.h"
#include "trade/order_page_test_support.h"
#include "trade/zu_stock_trade_entrust_commit_alert_view.h"

namespace {

using trade_test::Json;
using trade_test::simulatedKeys;

// The base fixture is set up before the page is opened, and each test gets a page of its own, with
// no stock chosen.
class BuyPageTest : public trade_test::OrderPageFixture {
 protected:
  void SetUp() override {
    OrderPageFixture::SetUp();
    buy_ = openPage<ZUTradeProcessBuyViewController>("ZUTradeProcessBuyViewController");
  }
  // The test's own hold on the page. A test that checks whether the page is let go has to reset it
  // first, since a weak pointer does not expire while this one stands.
  std::shared_ptr<ZUTradeProcessBuyViewController> buy_;
};

TEST_F(BuyPageTest, TypingACodeSearchesAsItGrowsAndLoadsTheStockAtSixCharacters) {
  const size_t before = searches();
  for (const char* prefix : {"6", "60", "600", "6000", "60000"}) {
    // Emptying the list before each key makes the wait below see this key's answer. With the
    // former prefix's stocks still in it, the wait would pass at once.
    page().searchView()->renderSearchStockList({});
    // Types just the last character of the prefix: for "600" that is the character at index 2, so
    // the field grows from "60" to "600".
    EXPECT_TRUE(tavi::typeText(codeField(), std::string(1, prefix[std::string(prefix).size() - 1])));
    // Each character searches once and the list shows that answer.
    ASSERT_TRUE(runUntil([&] { return !page().searchView()->searchStockList().empty(); })) << prefix;
    EXPECT_FALSE(page().searchView()->isHidden()) << prefix;
    EXPECT_EQ(page().searchView()->searchStockList().front()->stockCode, "600000");
  }
  EXPECT_EQ(searches() - before, 5u);
  EXPECT_TRUE(tavi::typeText(codeField(), "0"));
  // The list is hidden in the same call that takes the sixth character, before the look-up is
  // answered, so no wait is needed here.
  EXPECT_TRUE(page().searchView()->isHidden());
  ASSERT_TRUE(loaded("600000"));
  // The form starts at the market's price and shows its upper limit.
  const trade_test::MarketDay day = trade_test::marketDay("600000.XSHG");
  const std::string last = trade_test::twoDecimals(day.last);
  EXPECT_EQ(codeField()->text(), "600000 浦发银行");
  EXPECT_EQ(priceField()->text(), last);
  EXPECT_EQ(cell()->higntLimitPriceLabel.lock()->text(), trade_test::twoDecimals(day.limitUp));
  ASSERT_TRUE(waitForCount("func_almostbuy_qry", 1));
  EXPECT_EQ(bodies("func_almostbuy_qry").at(0), simulatedKeys(Json{{"stock_code", "600000"},
                                                                   {"exchange_type", "1"},
                                                                   {"entrust_price", last},
                                                                   {"entrust_prop", "0"},
                                                                   {"fund_account", "S10086"}}));
  // The desk's 482,845.60 of usable cash buys whole lots of 100 at that price.
  const auto lots = static_cast<long>(482845.60 / day.last / 100);
  // The placeholder stands until the desk has answered, so its going marks the answer's arrival.
  // The comparison after it then reads a real amount.
  ASSERT_TRUE(runUntil([&] { return available() != "可买--股"; }));
  EXPECT_EQ(available(), "可买" + std::to_string(lots * 100) + "股");
  EXPECT_FALSE(indicatorSpinning());
  ASSERT_TRUE(runUntil([&] { return page().stockTrendView()->trendDataPack() != nullptr; })) << "the chart shows the day";
  EXPECT_TRUE(page().shouldShowKLine);
}

// A field taking focus keeps the form as it is (the chart stays): the table moves once, by the
// part of the field the keyboard covers, so the trade button never slides under a finger that was
// on its way to it, and a field clear of the keyboard moves nothing.
TEST_F(BuyPageTest, AFieldTakingFocusMovesTheFormOnlyByTheKeyboardsOverlap) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  ASSERT_TRUE(runUntil([&] { return page().shouldShowKLine; }));
  // Each measurement starts with the keyboard down. Loading the stock may have left a field with
  // focus, and the positions taken as "before" would then already be shifted.
  page().view()->endEditing(true);
  tavi::RunLoop::main().runFor(0.5);
  // Converting to no view gives window coordinates, so fields, button and keyboard top can be
  // compared even after the table has scrolled.
  auto onWindow = [](const std::shared_ptr<UIView>& v) { return v->convertRectToView(v->bounds(), nullptr); };
  for (auto field : {codeField(), priceField(), volumeField()}) {
    const CGRect button = onWindow(cell()->tradeBtn.lock());
    const CGRect before = onWindow(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    tavi::RunLoop::main().runFor(0.5);
    ASSERT_TRUE(UIKeyboard::isVisible());
    const CGFloat keyboardTop = UIKeyboard::frame().origin.y;
    const CGRect after = onWindow(field);
    EXPECT_TRUE(page().shouldShowKLine) << "the chart stays";
    EXPECT_LE(CGRectGetMaxY(after), keyboardTop) << "the field shows above the keyboard";
    const CGFloat moved = before.origin.y - after.origin.y;
    EXPECT_GE(moved, 0) << "the content never moves down";
    // With the keyboard's top at 400, a field ending at 420 may rise by 20 + 10 = 30 at most. One
    // ending at 300 has no overlap and may rise by no more than the margin of 10.
    EXPECT_LE(moved, std::max<CGFloat>(0, CGRectGetMaxY(before) - keyboardTop) + 10) << "at most the overlap and a margin";
    EXPECT_EQ(onWindow(cell()->tradeBtn.lock()).origin.y, button.origin.y - moved) << "the button moves with the form, no more";
    page().view()->endEditing(true);
    tavi::RunLoop::main().runFor(0.5);
  }
}

// The buyable amount asked for the form's former stock answers after the new stock's: it is not
// the new stock's amount.
TEST_F(BuyPageTest, ALateBuyableAmountOfTheFormerStockIsNotShown) {
  tavi::ApiScript late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
  late.delay = 5;
  apiPeer().script("trade", "func_almostbuy_qry", late);
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  // The first query has to be at the peer before the script is cleared, or it would lose its delay
  // and there would be no late answer to test.
  ASSERT_TRUE(runUntil([&] { return count("func_almostbuy_qry") == 1; }));
  apiPeer().clearScripts();

  ASSERT_TRUE(tavi::tapView(codeField()));
  // Three backspaces turn 600000 into 600, and the three characters typed next make it 600036. The
  // form passes from one stock to the other without being emptied in between.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tavi::deleteBackward(codeField()));
  typeCode("036");
  ASSERT_TRUE(loaded("600036"));
  const double price = trade_test::marketDay("600036.XSHG").last;
  const std::string buyable = "可买" + std::to_string(static_cast<long>(482845.60 / price / 100) * 100) + "股";
  ASSERT_TRUE(runUntil([&] { return available() == buyable; }));
  // Six seconds outlast the delay of five, so the first stock's answer has come in by the check
  // below. The completion drops it because formIsFor no longer accepts the stock it was asked for.
  tavi::RunLoop::main().runFor(6);
  settle();
  EXPECT_EQ(available(), buyable);
}

TEST_F(BuyPageTest, AnAnswerForAPrefixTypedPastIsNotShown) {
  // The answer for "6" comes after the user has typed on; one connection answers in order, so once
  // the complete code has loaded the earlier answer has arrived too.
  page().searchView()->renderSearchStockList({});
  EXPECT_TRUE(tavi::typeText(codeField(), "6"));
  // The text is put in directly, not typed, so the field has moved on from "6". When that answer
  // is handled, codeFieldHolds finds other text and the result is dropped before it reaches the
  // list.
  codeField()->setText("60000");
  EXPECT_TRUE(tavi::typeText(codeField(), "0"));
  ASSERT_TRUE(loaded("600000"));
  // Search answers are handed on through dispatchMain. Running what is still queued makes the
  // empty list below mean that the answer was dropped, not that it is still waiting.
  tavi::runPendingTasks();
  EXPECT_TRUE(page().searchView()->searchStockList().empty());
}

TEST_F(BuyPageTest, ACompleteCodeWithoutAMatchAlertsAndKeepsTheTypedCode) {
  typeCode("699999");
  ASSERT_TRUE(runUntil([&] { return tavi::topAlert() != nullptr; }));
  EXPECT_EQ(topAlertMessage(), "股票代码不存在");
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  // An empty answer resets the form with clearStockCode false, so the stock and its figures go
  // while the typed code stays for the user to correct.
  EXPECT_EQ(codeField()->text(), "699999");
  EXPECT_EQ(priceField()->text(), "");
  EXPECT_EQ(cell()->lowLimitPriceLabel.lock()->text(), "");
  EXPECT_EQ(page().stock, nullptr);
  EXPECT_EQ(available(), "可买--股") << "a price of 0 asks nothing";
  // A request sent by mistake needs time to reach the peer. A count of 0 read straight away would
  // prove nothing.
  settle(0.2);
  EXPECT_EQ(count("func_almostbuy_qry"), 0u);
}

TEST_F(BuyPageTest, SeveralMatchesOfACompleteCodeAreOfferedInTheList) {
  // This answer serves the prefixes as well as the complete code. Both records carry the same code
  // and differ in name and market, so the look-up gets two matches and the buy page offers them,
  // where the sell page would take the first.
  quotePeer().setAnswer(Q7FunctionCodeSearch, [](const quotepeer::QuoteRequest&) {
    quotepeer::PeerRecord answer;
    answer.group(20030).push_back(quotepeer::PeerRecord().set(48, "600000").set(55, "浦发银行").set(167, "XSHG.ESA"));
    answer.group(20030).push_back(quotepeer::PeerRecord().set(48, "600000").set(55, "浦发银行B").set(167, "XSHE.ESA"));
    return std::optional<quotepeer::PeerRecord>(answer);
  });
  const size_t before = searches();
  typeCode("600000");
  // The complete code's look-up is the sixth search; its answer opens the list again.
  ASSERT_TRUE(runUntil([&] { return searches() == before + 6 && !page().searchView()->isHidden(); }));
  settle(0.1);
  EXPECT_EQ(page().searchView()->searchStockList().size(), 2u);
  EXPECT_EQ(page().stock, nullptr) << "the user chooses";

  auto list = page().searchView()->tableView.lock();
  list->layoutIfNeeded();
  // Section 0, row 1 is the second record. As the codes are equal, the stock's name is what tells
  // below which row was taken.
  ASSERT_TRUE(tavi::selectRow(*list, {0, 1}));
  EXPECT_TRUE(page().searchView()->isHidden());
  // Choosing a stock first resets the form, which puts an empty view model in place. The model
  // being there is therefore not enough: its realtime has to be set before the quote has landed.
  ASSERT_TRUE(runUntil([&] { return page().realtimeViewModel && page().realtimeViewModel->realtime; }));
  EXPECT_EQ(page().stock->stockName, "浦发银行B");
}

TEST_F(BuyPageTest, DeletingTheCodeResetsTheForm) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  // Editing goes back to the bare code; deleting every character resets.
  cell()->textFieldDidBeginEditing(*codeField());
  // Six backspaces empty any code; one on an empty field is refused, which is all it can be.
  for (int i = 0; i < 6; ++i) (void)tavi::deleteBackward(codeField());
  // The last deletion reports an empty code, which resets the form through setStock(nullptr) and
  // then hides the list.
  EXPECT_EQ(page().stock, nullptr);
  EXPECT_TRUE(page().searchView()->isHidden());
  EXPECT_EQ(codeField()->text(), "");
  EXPECT_EQ(priceField()->text(), "");
}

TEST_F(BuyPageTest, AHaltedStockIsMarkedInTheCodeField) {
  // Trading stopped (status "STOPT"); the demo market only knows a suspension of another kind.
  quotePeer().setAnswer(Q7FunctionRealtime, [](const quotepeer::QuoteRequest& request) {
    auto snapshot = quotepeer::demoSnapshot("000002", "XSHE.ESA");
    snapshot.set(10135, "STOPT");
    quotepeer::PeerRecord answer;
    // One record goes back for each one asked for, so the answer is as long as the request. The
    // same handler also answers the polling that follows the load.
    for ([[maybe_unused]] const auto& asked : request.body.records(20030)) {
      answer.group(20030).push_back(snapshot);
    }
    return std::optional<quotepeer::PeerRecord>(answer);
  });
  typeCode("000002");
  ASSERT_TRUE(runUntil([&] { return codeField()->text() == "000002 万科A(停牌)"; }));
}

TEST_F(BuyPageTest, ATappedHoldingLoadsItsStock) {
  // didSelectRowAtIndexPath reads the holding from the row's cell, and a table has no cell for a
  // row off screen. The order row alone takes 240 points, so the table is made tall enough to show
  // the holdings under it.
  page().tableView()->setFrame(CGRectMake(0, 0, 375, 900));
  page().tableView()->layoutIfNeeded();
  // Section 1 is the holdings, row 1 the second of them. Its stock_code goes through
  // lookUpCompleteCode, the same way as a code typed in full.
  ASSERT_TRUE(tavi::selectRow(*page().tableView(), {1, 1}));
  ASSERT_TRUE(loaded("600519"));
  EXPECT_EQ(codeField()->text(), "600519 贵州茅台");
}

TEST_F(BuyPageTest, AConfirmedOrderSendsTheTenKeysAndSuccessEmptiesTheForm) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  EXPECT_EQ(order("10.30", "200", "取消"), "");
  EXPECT_EQ(confirmation, "委托买入确认|确定买入");
  settle(0.2);
  EXPECT_EQ(count("func_entrust_save"), 0u) << "cancel sends nothing";

  ASSERT_EQ(order("10.30", "200", "确定买入"), "");
  ASSERT_TRUE(waitForCount("func_entrust_save", 1));
  // Ten of these keys are set when the trade button is tapped, before the confirmation shows. The
  // eleventh, access_token, is not put in by the page. Price and amount travel as the text the
  // form holds.
  EXPECT_EQ(bodies("func_entrust_save").at(0), (Json{{"busin_account", "S10086"},
                                                     {"company_id", "9999"},
                                                     {"password", "470258"},
                                                     {"entrust_type", "0"},
                                                     {"entrust_prop", "0"},
                                                     {"entrust_bs", "1"},
                                                     {"aasexch_type", "A01"},
                                                     {"prod_code", "600000"},
                                                     {"entrust_amount", "200"},
                                                     {"entrust_price", "10.30"},
                                                     {"access_token", "at-test"}}));
  // The desk answers error_no as the number 0: that is a success too.
  ASSERT_TRUE(runUntil([&] { return tavi::topAlert() != nullptr; }));
  // Searching backwards from position 0 can match at the start alone, so this tests that the
  // message begins with the words. The number after them is the desk's own and is checked by its
  // size.
  EXPECT_EQ(topAlertMessage().rfind("委托成功，委托编号:", 0), 0u) << topAlertMessage();
  EXPECT_GT(std::stol(topAlertMessage().substr(std::string("委托成功，委托编号:").size())), 1000);
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  EXPECT_EQ(codeField()->text(), "");
  // The form is empty again as when the page opened: placeholders, no limits.
  EXPECT_EQ(priceField()->text(), "");
  EXPECT_EQ(volumeField()->text(), "");
  EXPECT_EQ(cell()->higntLimitPriceLabel.lock()->text(), "");
  EXPECT_EQ(cell()->lowLimitPriceLabel.lock()->text(), "");
  EXPECT_EQ(available(), "可买--股");
  EXPECT_EQ(page().stock, nullptr);
  // Success puts an empty object into the same dictionary and keeps the pointer, so the next order
  // can write through it.
  EXPECT_TRUE(page().entrustInfoDic->empty());
  EXPECT_FALSE(indicatorSpinning());
}

// A confirmation left up goes with its window and the page under it: no later screen finds it
// among the alerts shown.
TEST_F(BuyPageTest, AConfirmationLeftUpGoesWithItsWindow) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  volumeField()->setText("100");
  tavi::tapButton(cell()->tradeBtn.lock());
  // The cast tells the order's confirmation from a plain message alert, which topAlert could
  // return as well.
  ASSERT_NE(std::dynamic_pointer_cast<ZUStockTradeEntrustCommitAlertView>(tavi::topAlert()), nullptr);
  const std::weak_ptr<ZUTradeProcessBuyViewController> page = buy_;
  // The test's hold goes first, then the window's. The window holds the confirmation and the
  // confirmation holds the page, so the page can expire only if it does not hold the confirmation
  // in turn.
  buy_.reset();
  freshWindow();
  EXPECT_EQ(tavi::topAlert(), nullptr);
  EXPECT_TRUE(page.expired());
}

TEST_F(BuyPageTest, AnOrderAnsweredWithTheTextZeroSucceedsAndARefusalKeepsTheForm) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  apiPeer().setFixture("trade", "func_entrust_save", Json{{"error_no", "0"}, {"error_info", ""}, {"entrust_no", "E77"}});
  ASSERT_EQ(order("10.30", "100", "确定买入"), "");
  ASSERT_TRUE(runUntil([&] { return tavi::topAlert() != nullptr; }));
  EXPECT_EQ(topAlertMessage(), "委托成功，委托编号:E77");
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));

  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  apiPeer().script("trade", "func_entrust_save", tavi::ApiScript::failure(2014, "可用资金不足"));
  ASSERT_EQ(order("10.30", "100", "确定买入"), "");
  // The count runs through the whole test: the accepted order was the first, this refused one is
  // the second.
  ASSERT_TRUE(waitForCount("func_entrust_save", 2));
  settle(0.3);
  EXPECT_EQ(tavi::topAlert(), nullptr) << "the client's toast told it; no success";
  EXPECT_EQ(codeField()->text(), "600000 浦发银行");
  EXPECT_EQ(volumeField()->text(), "100");
  EXPECT_FALSE(indicatorSpinning());
}

TEST_F(BuyPageTest, AnOrderFilledAtOnceIsInTheHoldingsBeforeTheTimerTurns) {
  // Gives the held amount, or "none" when no row has the code, which keeps a missing stock apart
  // from an amount of 0. The array is read afresh on each call because every holdings answer puts
  // a new one in its place.
  auto held = [&](const std::string& code) {
    for (const auto& row : *page().holdStockArray) {
      if (tavi::stringValue(row, "stock_code") == code) return tavi::stringValue(row, "current_amount");
    }
    return std::string("none");
  };
  ASSERT_EQ(held("600036"), "none");
  typeCode("600036");
  ASSERT_TRUE(loaded("600036"));
  // A bid at the day's upper limit is as high as a bid may be, so the desk can fill it at once.
  const std::string limitUp = cell()->higntLimitPriceLabel.lock()->text();
  ASSERT_EQ(order(limitUp, "100", "确定买入"), "");
  ASSERT_TRUE(runUntil([&] { return tavi::topAlert() != nullptr; }));
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  // The cap of 2 is short against the timer's eight seconds: the row is expected from the
  // requestHoldList that follows a successful order.
  ASSERT_TRUE(runUntil([&] { return held("600036") != "none"; }, 2)) << "still the holdings of before the order";
  EXPECT_EQ(std::stol(held("600036")), 100);
}

TEST_F(BuyPageTest, WhileAnOrdersAnswerIsLateTheButtonSendsNoSecondOrder) {
  struct Case {
    const char* name;
    Json answer;  // what the desk says, 8 seconds late
    bool formKept;
  };
  const Case cases[] = {
      {"accepted", Json{{"error_no", "0"}, {"error_info", ""}, {"entrust_no", "E78"}}, false},
      {"refused", Json{{"error_no", "2014"}, {"error_info", "可用资金不足"}}, true},
  };
  // Orders expected at the peer so far, over both cases: 1 after the first, 2 after the second.
  // The later check against the same value shows that the extra taps sent nothing.
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    typeCode("600000");
    ASSERT_TRUE(loaded("600000"));
    apiPeer().setFixture("trade", "func_entrust_save", c.answer);
    tavi::ApiScript late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
    late.delay = 8;
    // The fixture sets what the desk says, the script when it says it.
    apiPeer().script("trade", "func_entrust_save", late);
    ASSERT_EQ(order("10.30", "100", "确定买入"), "");
    ASSERT_TRUE(waitForCount("func_entrust_save", ++sent));
    // The spinner has stopped by itself; the person taps 买入 again, twice.
    tavi::RunLoop::main().runFor(6);
    EXPECT_FALSE(indicatorSpinning());
    for (int tap = 0; tap < 2; ++tap) {
      tavi::tapButton(cell()->tradeBtn.lock());
      // While entrustSending_ is set, a tap returns before a confirmation is built and just shows
      // the indicator anew.
      EXPECT_EQ(tavi::topAlert(), nullptr) << "no second confirmation while the first order is unanswered";
      EXPECT_TRUE(indicatorSpinning()) << "the tap shows the order still going";
    }
    apiPeer().clearScripts();
    // Six of the eight seconds have passed, so the answer is still to come. The completion hides
    // the indicator for an acceptance and a refusal alike.
    ASSERT_TRUE(runUntil([&] { return !indicatorSpinning(); }));
    settle(0.3);
    EXPECT_EQ(count("func_entrust_save"), sent);
    if (tavi::topAlert()) {
      EXPECT_EQ(topAlertMessage(), "委托成功，委托编号:E78");
      EXPECT_TRUE(tavi::chooseAlertAction("确定"));
    }
    EXPECT_EQ(volumeField()->text(), c.formKept ? "100" : "");
    if (c.formKept) {
      // Answered, the form takes the corrected order again.
      EXPECT_EQ(order("10.30", "100", "取消"), "");
      EXPECT_EQ(confirmation, "委托买入确认|确定买入");
    }
  }
}

TEST_F(BuyPageTest, ADoubleTapOnTheConfirmButtonLeavesTheFormAsConfirmed) {
  auto page = openOnTradeScreen(0);
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  // The order is refused on purpose: a success would empty the form, and the price and volume
  // could not be compared afterwards.
  apiPeer().setFixture("trade", "func_entrust_save", Json{{"error_no", "2014"}, {"error_info", "可用资金不足"}});
  priceField()->setText("10.50");
  volumeField()->setText("99900");
  tavi::tapButton(cell()->tradeBtn.lock());
  // A window's last subview is the front one, here the confirmation just shown.
  auto alert = std::dynamic_pointer_cast<ZUStockTradeEntrustCommitAlertView>(page->view()->window()->subviews().back());
  ASSERT_TRUE(alert);
  const CGRect button = alert->entrustBtn.lock()->convertRectToView(alert->entrustBtn.lock()->bounds(), window().get());
  // The point is worked out once, in window coordinates. The second tap thus lands on the same
  // spot of the screen even if the confirmation has gone by then, and goes to whatever lies there.
  const CGPoint finger = CGPointMake(CGRectGetMidX(button), CGRectGetMidY(button));
  tavi::tapPoint(window(), finger);
  tavi::advanceClock(0.15);
  tavi::tapPoint(window(), finger);
  ASSERT_TRUE(waitForCount("func_entrust_save", 1));
  tavi::RunLoop::main().runFor(1);
  settle();
  EXPECT_EQ(priceField()->text(), "10.50") << "the second tap reached the page beneath";
  EXPECT_EQ(volumeField()->text(), "99900");
  EXPECT_EQ(lastBody("func_entrust_save")["entrust_price"], "10.50");
}

TEST_F(BuyPageTest, AnOrderNeverSentStillHidesTheIndicator) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  ZUProfileManager::manager().setSimulatorAccount("");
  ASSERT_EQ(order("10.30", "100", "确定买入"), "");
  // sendEntrust shows the indicator before the call and leaves hiding it to the completion.
  // Without a completion for an unsent call, entrustSending_ would stay set too.
  EXPECT_FALSE(indicatorSpinning()) << "the client completes a call it did not send";
  EXPECT_EQ(count("func_entrust_save"), 0u);
}

TEST_F(BuyPageTest, PollingFollowsTheMarketWithoutTouchingTheUsersPriceAndStopsWhenThePageHides) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  priceField()->setText("10.11");
  // Cleared by hand, so that finding a value again proves a new snapshot came in after the user's
  // price was typed.
  page().stockRealtime.reset();
  tavi::RunLoop::main().runFor(3.05);
  ASSERT_TRUE(runUntil([&] { return page().stockRealtime != nullptr; }));
  EXPECT_FALSE(page().updatePrice);
  EXPECT_EQ(priceField()->text(), "10.11");
  // Both sides are the same object, not just equal figures: updateStockRealtime hands the page's
  // new view model to the cell.
  EXPECT_EQ(cell()->realtimeModel(), page().realtimeViewModel) << "the order cell took the update";

  page().simulateViewDidDisappear();
  // What was on its way before the page hid arrives first.
  const size_t asked = quietSnapshots();
  tavi::RunLoop::main().runFor(10);
  settle();
  EXPECT_EQ(snapshots(), asked) << "hidden: no polling";
  EXPECT_TRUE(ZUQ7StockRealtimeRegisterPollingManager::manager().registerDictionary().empty());

  page().simulateViewDidAppear();
  // Coming back sets the same stock again, which loads its quote once for the chart and once for
  // the form. Asking for more than two further snapshots looks for the polling beyond those loads.
  ASSERT_TRUE(runUntil([&] { return snapshots() > asked + 2; })) << "back: the same stock again";
}

TEST_F(BuyPageTest, TheHoldingsRefreshEveryEightSecondsExceptWhileTheTableIsDragged) {
  // The timer's first firing on appearing is itself the holdings query, so one has been made
  // before any interval has passed.
  ASSERT_EQ(count("func_stock_qry"), 1u);
  EXPECT_EQ(bodies("func_stock_qry").at(0), simulatedKeys(Json{{"fund_account", "S10086"}}));
  tavi::RunLoop::main().runFor(8.05);
  ASSERT_TRUE(waitForCount("func_stock_qry", 2));

  page().scrollViewWillBeginDragging(*page().tableView());
  // Twenty seconds would hold two more turns of the timer, at 8 and 16, so an unchanged count
  // shows that dragging paused it.
  tavi::RunLoop::main().runFor(20);
  settle();
  EXPECT_EQ(count("func_stock_qry"), 2u);
  page().scrollViewDidEndDragging(*page().tableView(), false);
  ASSERT_TRUE(waitForCount("func_stock_qry", 3)) << "resumed, it fires at once";

  page().viewDidDisappear(false);
  // Leaving for good destroys the timer, where simulateViewDidDisappear pauses it. The end of a
  // drag resumes a timer that exists, so it cannot bring this one back.
  EXPECT_FALSE(page().refresh().exists());
}

}  // namespace
