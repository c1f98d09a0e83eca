// Copy-buying against the desk: rows, steps and typed amounts, the limit badges, the cash rule,
// and the sequence of orders with its stop at a refusal.
#include "trade/zu_position_and_buy_view_controller.h"

#include "app/zu_screen_routes.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "trade/trade_test_support.h"
#include "trade/zu_trade_common.h"
#include "trade/zu_trade_query_lists.h"

namespace {

using trade_test::Json;

// One held stock as the friends' page hands it over.
Json item(const std::string& name, const std::string& code, const std::string& codeType, double price,
          float change = 0.01f, bool suspended = false) {
  // The rows arrive as if already chosen, with 100 shares and selected "1", even a suspended one,
  // so any other value a test reads back was made by the screen. The change starts as a float and
  // is then widened, so 0.1f reaches the screen as about 0.1000000015 and not as 0.1.
  return Json{{"shares", name},        {"sharesCode", code},
              {"codeType", codeType},  {"price", price},
              {"priceChangePercent", static_cast<double>(change)},
              {"sign", suspended ? "1" : "0"}, {"sharesNum", "100"},
              {"selected", "1"}};
}

// Each test opens the screen with its own items, then drives it through cells and buttons or by
// direct calls to the handlers, and checks both the screen's state and the request bodies the fake
// server recorded. screen_ holds the screen opened last, so the helpers below need open() to have
// run.
class PositionAndBuyTest : public trade_test::TradeFixture {
 protected:
  // Can be called several times in one test: each call starts from a new plain screen and replaces
  // screen_, while the server's record of requests goes on growing.
  std::shared_ptr<ZUPositionAndBuyViewController> open(const Json& items) {
    show(tavi::makeUI<ZUBaseViewController>());
    // The items are handed over in the configuring callback, before the push, so the rows are
    // there when the screen first appears.
    auto screen = ZUScreenWithClass<ZUPositionAndBuyScreen>(kZUPositionAndBuyClass,
                                                            [&](ZUPositionAndBuyScreen& s) { s.setDataArrary(items); });
    navigation_->pushViewController(screen, false);
    tavi::runPendingTasks();
    // The route gives back only the ZUPositionAndBuyScreen interface; the tests need the concrete
    // class to reach its table, totals and handlers.
    screen_ = std::dynamic_pointer_cast<ZUPositionAndBuyViewController>(screen);
    // Tall enough for the rows of these tests to be in view together, because a table keeps cells
    // only for rows it displays.
    screen_->tableView()->setFrame(CGRectMake(0, 64, 375, 1200));
    screen_->tableView()->layoutIfNeeded();
    return screen_;
  }
  // Stock rows are section 1. The layout comes first so that a pending reload is carried out and
  // the cell returned is the one now showing the row.
  std::shared_ptr<ZUPositionAndBuyCell> row(long i) {
    screen_->tableView()->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUPositionAndBuyCell>(screen_->tableView()->cellForRowAtIndexPath({1, i}));
  }
  // The funds row is section 0, row 0. Some tests call this and drop the result: they want the
  // layout it forces, so that the funds row is drawn with the cash that has arrived before they
  // read or tap the confirm button.
  std::shared_ptr<ZUPositionAndBuyCell> funds() {
    screen_->tableView()->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUPositionAndBuyCell>(screen_->tableView()->cellForRowAtIndexPath({0, 0}));
  }
  std::shared_ptr<UIButton> confirm() { return screen_->footerView()->confirmOrderButton.lock(); }
  // Reads the screen's own data and not the text field, so it shows what would be ordered and not
  // merely what is displayed.
  std::string sharesOf(long i) const { return tavi::stringValue(screen_->dataArrary()[static_cast<size_t>(i)], "sharesNum"); }
  // Returns the message the action raised, or an empty string when it raised none. The message is
  // read before 确定 closes the alert, and closing it keeps one case's alert from being taken for
  // the next one's.
  std::string alertAfter(const std::function<void()>& action) {
    action();
    const std::string message = topAlertMessage();
    if (tavi::topAlert()) {
      EXPECT_TRUE(tavi::chooseAlertAction("确定"));
    }
    return message;
  }
  std::shared_ptr<ZUPositionAndBuyViewController> screen_;
};

// The funds row does not depend on the items, so section 0 keeps its one row while section 1 has
// none.
TEST_F(PositionAndBuyTest, AnEmptyListShowsItsBarsAndCannotConfirm) {
  open(Json::array());
  EXPECT_EQ(screen_->title(), "持仓跟买");
  EXPECT_EQ(screen_->tableView()->numberOfRowsInSection(0), 1);
  EXPECT_EQ(screen_->tableView()->numberOfRowsInSection(1), 0);
  EXPECT_EQ(screen_->BuyingAmount(), "0.00");
  EXPECT_FALSE(confirm()->isEnabled());
  // Calls the handler directly, past the disabled button, so the handler's own check for an empty
  // selection is what gets tested.
  screen_->confirmOrderClick(nullptr);
  EXPECT_EQ(tavi::topAlert(), nullptr) << "nothing to confirm";
}

TEST_F(PositionAndBuyTest, SuspendedRowsShowZeroSharesAndStayOutOfSelectAll) {
  open(Json::array({item("万科A", "000002", "XSHE.ESA", 7.85, 0, true), item("浦发银行", "600000", "XSHG.ESA", 10.23)}));
  auto suspended = row(0);
  // The item came in with 100 shares and selected "1"; the screen itself has turned both to "0".
  EXPECT_EQ(sharesOf(0), "0");
  EXPECT_EQ(tavi::stringValue(screen_->dataArrary()[0], "selected"), "0");
  EXPECT_EQ(suspended->dailyLimitSignButton.lock()->currentTitle(), "停牌");
  EXPECT_FALSE(suspended->dailyLimitSignButton.lock()->isHidden());
  EXPECT_FALSE(suspended->selectButton.lock()->isEnabled());
  EXPECT_FALSE(suspended->addButton.lock()->isEnabled());
  EXPECT_FALSE(suspended->numberOfShares.lock()->isEnabled());
  // Only the second row counts: 100 × 10.23 = 1023.00. The suspended row's price of 7.85 adds
  // nothing.
  EXPECT_EQ(screen_->BuyingAmount(), "1023.00");

  auto selectAll = screen_->footerView()->selectButton.lock();
  EXPECT_TRUE(selectAll->isSelected()) << "every row that can be chosen is";
  // Select-all is on at this point, so the first tap clears every row and the second, below,
  // selects again.
  tavi::tapButton(selectAll);
  EXPECT_EQ(screen_->BuyingAmount(), "0.00");
  EXPECT_TRUE(screen_->selectedStockArrary().empty());
  tavi::tapButton(selectAll);
  ASSERT_EQ(screen_->selectedStockArrary().size(), 1u) << "the suspended row stays out";
  EXPECT_EQ(screen_->selectedStockArrary()[0]["sharesCode"], "600000");

  // Deselecting the one row clears select-all; selecting it again sets it.
  tavi::tapButton(row(1)->selectButton.lock());
  EXPECT_FALSE(selectAll->isSelected());
  tavi::tapButton(row(1)->selectButton.lock());
  EXPECT_TRUE(selectAll->isSelected());
}

// Each case first types its starting amount and then taps one step button. The starting amounts
// are multiples of 100 and at least 100, so ending the edit raises no alert of its own that could
// be mistaken for the step's.
TEST_F(PositionAndBuyTest, StepsGoByAHundredAndNotBelowAHundred) {
  open(Json::array({item("浦发银行", "600000", "XSHG.ESA", 10.23)}));
  struct Case {
    const char* from;
    bool add;
    const char* to;
    const char* message;
  };
  // 100 less a step would be 0, under the minimum, so the row keeps 100 and the user is told why.
  // From 200 the step lands exactly on the minimum, which is allowed without a message.
  const Case cases[] = {{"100", false, "100", "委托数量不能低于100股"},
                        {"200", false, "100", ""},
                        {"100", true, "200", ""},
                        {"99900", true, "100000", ""}};
  for (const auto& c : cases) {
    auto field = row(0)->numberOfShares.lock();
    field->setText(c.from);
    // Setting the text does not tell the delegate anything; ending the edit is what passes the
    // typed amount to the screen.
    screen_->textFieldDidEndEditing(*field);
    // The cell is fetched again here because ending the edit may have redrawn the row.
    const std::string message = alertAfter([&] { tavi::tapButton((c.add ? row(0)->addButton : row(0)->reduceButton).lock()); });
    EXPECT_EQ(sharesOf(0), c.to) << c.from;
    EXPECT_EQ(message, c.message) << c.from;
  }
  // The total after the last case, 100000 × 10.23, written without thousands separators.
  EXPECT_EQ(screen_->BuyingAmount(), "1023000.00");
}

// The minimum goes before the multiple rule: "0" and "-100" divide evenly by 100 yet get the "too
// few" message, as do empty and non-numeric text. "250" is over the minimum and fails only as a
// multiple; it becomes 100 and is not rounded to 200 or 300.
TEST_F(PositionAndBuyTest, ATypedAmountIsAMultipleOfAHundredOrBecomesAHundred) {
  open(Json::array({item("浦发银行", "600000", "XSHG.ESA", 10.23)}));
  const std::pair<const char*, const char*> cases[] = {
      {"250", "委托数量必须是100的整倍数,请确认并重新输入"}, {"0", "委托数量不能低于100股"}, {"", "委托数量不能低于100股"},
      {"abc", "委托数量不能低于100股"},                        {"-100", "委托数量不能低于100股"}, {"300", ""}};
  for (const auto& [typed, message] : cases) {
    auto field = row(0)->numberOfShares.lock();
    field->setText(typed);
    EXPECT_EQ(alertAfter([&] { screen_->textFieldDidEndEditing(*field); }), message) << typed;
    // An empty expected message marks an accepted amount, which must be kept as typed; after any
    // refusal the row holds 100.
    EXPECT_EQ(sharesOf(0), std::string(message).empty() ? typed : "100") << typed;
  }
  // "300" is the last case and the accepted one: 300 × 10.23 = 3069.00.
  EXPECT_EQ(screen_->BuyingAmount(), "3069.00");
}

TEST_F(PositionAndBuyTest, TheDailyLimitBadgeReadsTheSinglePrecisionChange) {
  struct Case {
    float change;
    bool suspended;
    const char* badge;
  };
  // The cases sit at and just inside the limits: 0.1f and -0.1f get a badge, while 0.0999f gets
  // none and is not rounded up. In the fifth case the change alone would give 涨停, but suspension
  // takes precedence.
  const Case cases[] = {{0.1f, false, "涨停"}, {0.0999f, false, ""}, {-0.1f, false, "跌停"}, {-0.05f, false, ""},
                        {0.1f, true, "停牌"},  {0.0f, false, ""}};
  Json items = Json::array();
  for (const auto& c : cases) items.push_back(item("股", "600000", "XSHG.ESA", 10, c.change, c.suspended));
  open(items);
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto badge = row(static_cast<long>(i))->dailyLimitSignButton.lock();
    // A hidden badge is read as no badge whatever its title, since a hidden button can still carry
    // one.
    EXPECT_EQ(badge->isHidden() ? "" : badge->currentTitle(), cases[i].badge) << cases[i].change;
  }
  // A row view that showed the suspended stock, reused for a normal one, is enabled again.
  auto cell = row(4);
  // Row 4 is the suspended case, so its controls start disabled; this call does to its cell what
  // showing another stock in it would do.
  cell->displayDailyLimitSign("0", 0.01);
  EXPECT_TRUE(cell->addButton.lock()->isEnabled());
  EXPECT_TRUE(cell->dailyLimitSignButton.lock()->isHidden());
}

TEST_F(PositionAndBuyTest, ConfirmNeedsTheCashsIntegerPartToCoverTheTotals) {
  struct Case {
    const char* cash;
    double price;
    bool enabled;
  };
  // 100 shares at the price make the total.
  const Case cases[] = {{"1000.20", 10.008, true}, {"999.99", 10.0, false}, {"1000.00", 10.0, true}};
  for (const auto& c : cases) {
    // Set before open(), because the screen asks for the cash by itself once it is opened.
    apiPeer().setFixture("trade", "func_balanceall_qry",
                         Json{{"error_no", 0}, {"data_list", Json::array({Json{{"enable_balance", c.cash}}})}});
    open(Json::array({item("浦发银行", "600000", "XSHG.ESA", c.price)}));
    // AvailableFunds() has no value until the answer arrives, so a check made earlier would not be
    // testing this case's cash.
    ASSERT_TRUE(runUntil([&] { return screen_->AvailableFunds().has_value(); }));
    funds();
    EXPECT_EQ(confirm()->isEnabled(), c.enabled) << c.cash;
    EXPECT_EQ(funds()->availableFundsNumber.lock()->textColor(), c.enabled ? trade::rgb(74, 74, 74) : trade::riseColor());
  }
  // Compared as a whole object, so a field added to the request fails the test just as a missing
  // or changed one does.
  EXPECT_EQ(lastBody("func_balanceall_qry"), (Json{{"busin_account", "S10086"},
                                                        {"company_id", "9999"},
                                                        {"money_type", "0"},
                                                        {"fund_account", "S10086"},
                                                        {"password", "470258"},
                                                        {"access_token", "at-test"}}));
}

TEST_F(PositionAndBuyTest, TheAlertGrowsWithItsRowsUpToThree) {
  for (size_t n : {1u, 2u, 3u, 4u, 6u}) {
    Json items = Json::array();
    for (size_t i = 0; i < n; ++i) items.push_back(item("浦发银行", "600000", "XSHG.ESA", 10.23));
    open(items);
    screen_->confirmOrderClick(nullptr);
    auto alert = std::dynamic_pointer_cast<ZUPositionAndBuyAlertView>(tavi::topAlert());
    ASSERT_TRUE(alert);
    // One row gives 180 and three give 300. From four rows on the height stays at 360, so four and
    // six rows make alerts of the same size.
    EXPECT_EQ(alert->frame().size.height, n <= 3 ? 60.0 * n + 120 : 360) << n;
    EXPECT_EQ(alert->frame().size.width, 375 - 60);
    // The content goes on growing after the alert has stopped: six rows make 361 inside an alert
    // 360 high, and the rest is reached by scrolling.
    EXPECT_EQ(alert->scrollView.lock()->contentSize().height, 60.0 * n + 1);
    // The alert has to be gone before the next round, or topAlert() could return this one with the
    // wrong number of rows.
    EXPECT_TRUE(tavi::chooseAlertAction("取消"));
    EXPECT_EQ(tavi::topAlert(), nullptr);
  }
}

// Three accepted orders, followed from the confirmation to the list of today's orders. The second
// item has its codeType in lower case on purpose.
TEST_F(PositionAndBuyTest, OrdersGoOneAtATimeInRowOrderThenTheReportAndTodaysOrders) {
  open(Json::array({item("浦发银行", "600000", "XSHG.ESA", 10.23), item("平安银行", "000001", "xshe.esa", 10.5),
                    item("贵州茅台", "600519", "XSHG.ESA", 1677.13)}));
  ASSERT_TRUE(runUntil([&] { return screen_->AvailableFunds().has_value(); }));
  screen_->confirmOrderClick(nullptr);
  ASSERT_TRUE(tavi::chooseAlertAction("确认跟买"));
  // The report goes out only after the last order was answered, so once it is counted all three
  // orders are on record. Orders are recorded under "trade", the report under "user".
  ASSERT_TRUE(runUntil([&] { return count("func_follow_stock_position", "user") == 1; }));
  const auto orders = bodies("func_entrust_save");
  ASSERT_EQ(orders.size(), 3u);
  // An XSHG item is sent with entrust_prop "U" and aasexch_type "A01"; an XSHE item, checked
  // below, with "Q" and "A02". The two fields have to change together.
  EXPECT_EQ(orders[0], (Json{{"busin_account", "S10086"},
                             {"company_id", "9999"},
                             {"password", "470258"},
                             {"entrust_type", "0"},
                             {"entrust_prop", "U"},
                             {"entrust_bs", "1"},
                             {"aasexch_type", "A01"},
                             {"prod_code", "600000"},
                             {"entrust_amount", "100"},
                             {"entrust_price", "10.23"},
                             {"access_token", "at-test"}}));
  EXPECT_EQ(orders[1]["entrust_prop"], "Q") << "the exchange is read upper-cased";
  EXPECT_EQ(orders[1]["aasexch_type"], "A02");
  // The price is a double in the item and text in the order; it must come out as exactly these
  // digits, with no rounding tail.
  EXPECT_EQ(orders[2]["entrust_price"], "1677.13");
  // One entry per accepted order, in the order they were sent, with the share count as text.
  EXPECT_EQ(apiPeer().lastBody("user", "func_follow_stock_position"),
            (Json{{"access_token", "at-test"},
                  {"data_list", Json::array({Json{{"stock_code", "600000"}, {"stock_count", "100"}},
                                             Json{{"stock_code", "000001"}, {"stock_count", "100"}},
                                             Json{{"stock_code", "600519"}, {"stock_count", "100"}}})}}));
  // The list is awaited rather than checked at once, because the report having been sent does not
  // mean the push has already happened.
  ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<ZUDailyEntrustViewController>(navigation_->topViewController()) != nullptr; }));
  EXPECT_FALSE(std::dynamic_pointer_cast<ZUDailyEntrustViewController>(navigation_->topViewController())->isHistory);
  EXPECT_FALSE(screen_->isSending());
}

TEST_F(PositionAndBuyTest, ARefusalStopsTheSequenceAndAnotherConfirmSendsOnlyWhatWasNotAccepted) {
  // The desk refuses 000002 (suspended there) though the row does not say so.
  open(Json::array({item("浦发银行", "600000", "XSHG.ESA", 10.23), item("万科A", "000002", "XSHE.ESA", 7.85),
                    item("贵州茅台", "600519", "XSHG.ESA", 1677.13)}));
  screen_->confirmOrderClick(nullptr);
  ASSERT_TRUE(tavi::chooseAlertAction("确认跟买"));
  // Choosing 确认跟买 sets the sending flag at once, so this wait ends only when the sequence has
  // stopped and not before it began.
  ASSERT_TRUE(runUntil([&] { return !screen_->isSending(); }));
  // Gives a wrongly sent third order time to arrive before the codes are read.
  settle(0.3);
  // Lists every order since the test began, so after the second round it still contains the first
  // round's two.
  auto codes = [&] {
    std::vector<std::string> out;
    for (const auto& body : bodies("func_entrust_save")) out.push_back(body["prod_code"]);
    return out;
  };
  EXPECT_EQ(codes(), (std::vector<std::string>{"600000", "000002"})) << "the third is never sent";
  ASSERT_TRUE(runUntil([&] { return count("func_follow_stock_position", "user") == 1; }));
  EXPECT_EQ(apiPeer().lastBody("user", "func_follow_stock_position")["data_list"],
            Json::array({Json{{"stock_code", "600000"}, {"stock_count", "100"}}}))
      << "what was bought before the refusal is reported";
  EXPECT_EQ(navigation_->topViewController(), screen_) << "the screen stays";
  EXPECT_EQ(tavi::stringValue(screen_->dataArrary()[0], "selected"), "0") << "the accepted row is unselected";

  screen_->confirmOrderClick(nullptr);
  ASSERT_TRUE(tavi::chooseAlertAction("确认跟买"));
  ASSERT_TRUE(runUntil([&] { return !screen_->isSending(); }));
  settle(0.3);
  // The second round starts with 000002 and 600519 selected. 000002 is refused again and ends the
  // round, so just one code is added and 600519 is still not sent.
  EXPECT_EQ(codes(), (std::vector<std::string>{"600000", "000002", "000002"})) << "600000 is not bought twice";
  EXPECT_EQ(count("func_follow_stock_position", "user"), 1u) << "a round that bought nothing reports nothing";
}

TEST_F(PositionAndBuyTest, ASecondConfirmWaitsForTheSequenceToEnd) {
  auto late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
  // Half a second without an answer keeps the sequence running while the second confirm is tried.
  late.delay = 0.5;
  apiPeer().script("trade", "func_entrust_save", late);
  open(Json::array({item("浦发银行", "600000", "XSHG.ESA", 10.23), item("平安银行", "000001", "XSHE.ESA", 10.5)}));
  screen_->confirmOrderClick(nullptr);
  ASSERT_TRUE(tavi::chooseAlertAction("确认跟买"));
  ASSERT_TRUE(screen_->isSending());
  screen_->confirmOrderClick(nullptr);
  EXPECT_EQ(tavi::topAlert(), nullptr) << "refused while the orders go out";
  ASSERT_TRUE(runUntil([&] { return !screen_->isSending(); }));
  // Two rows, two orders: the refused confirm was not saved up to run afterwards.
  EXPECT_EQ(count("func_entrust_save"), 2u);
}

// A Hong Kong stock a friend holds: the desk knows no such code, and its refusal stopped the rows
// after it. At 确认下单 such rows are left out and named in an alert; its 确定 leads to the
// confirmation of the rest, which are bought. With nothing else selected, nothing is confirmed.
TEST_F(PositionAndBuyTest, RowsTheAccountCannotTradeAreLeftOutAndTheRestBought) {
  // 确认下单 through the window, then 确定 of the alert that names what is left out.
  auto confirmAndAgree = [&](const std::string& named) {
    // The button is tapped through the window here, so it must be enabled, and that depends on the
    // cash having arrived.
    ASSERT_TRUE(runUntil([&] { return screen_->AvailableFunds().has_value(); }));
    funds();
    (void)tavi::tapPoint(window(), centreOf(*confirm()));
    // The cast tells the plain alert with the names from the confirmation, which is a
    // ZUPositionAndBuyAlertView.
    auto told = std::dynamic_pointer_cast<UIAlertController>(tavi::topAlert());
    ASSERT_TRUE(told);
    EXPECT_EQ(told->alertTitle(), "提示");
    EXPECT_EQ(told->alertMessage(), named + "暂不支持跟买，敬请期待");
    // The next tap goes by position, so the alert first gets time to come to rest.
    settle(0.5);
    (void)tavi::tapPoint(window(), centreOf(*tavi::findViewWithText(told->view(), "确定")));
    settle(0.5);
  };
  // The Hong Kong rows stand between and after the others, so leaving them out must also keep the
  // remaining rows in their order.
  open(Json::array({item("浦发银行", "600000", "XSHG.ESA", 10.23), item("腾讯控股", "00700", "XHKG-M.ES", 385.0),
                    item("平安银行", "000001", "xshe.esa", 10.5), item("汇丰控股", "00005", "XHKG-M.ES", 60.0)}));
  // A failed ASSERT inside the lambda only leaves the lambda; this wrapper makes it end the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(confirmAndAgree("腾讯控股、汇丰控股"));
  auto alert = std::dynamic_pointer_cast<ZUPositionAndBuyAlertView>(tavi::topAlert());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->scrollView.lock()->contentSize().height, 60.0 * 2 + 1) << "浦发银行 and 平安银行";
  // What remains is 100 × 10.23 + 100 × 10.5 = 1023 + 1050 = 2073.00.
  EXPECT_EQ(screen_->BuyingAmount(), "2073.00");
  // Both rows that can be bought are selected, yet select-all is off, because the Hong Kong rows
  // have been unselected and are not exempt as suspended rows are.
  EXPECT_FALSE(screen_->footerView()->selectButton.lock()->isSelected());
  (void)tavi::tapPoint(window(), centreOf(*alert->commitBtn.lock()));
  ASSERT_TRUE(runUntil([&] { return count("func_follow_stock_position", "user") == 1; }));
  std::vector<std::string> codes;
  for (const auto& body : bodies("func_entrust_save")) codes.push_back(body["prod_code"]);
  EXPECT_EQ(codes, (std::vector<std::string>{"600000", "000001"}));
  EXPECT_EQ(apiPeer().lastBody("user", "func_follow_stock_position")["data_list"].size(), 2u);
  EXPECT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<ZUDailyEntrustViewController>(navigation_->topViewController()) != nullptr; }));
  settle(tavi::kAlertDismissalDuration);  // a finger's next tap, once the confirmation has gone

  // With only a Hong Kong row selected the button must still take the tap, since the alert is how
  // the user learns why nothing can be bought.
  open(Json::array({item("腾讯控股", "00700", "XHKG-M.ES", 385.0)}));
  ASSERT_NO_FATAL_FAILURE(confirmAndAgree("腾讯控股"));
  EXPECT_EQ(tavi::topAlert(), nullptr);
  EXPECT_EQ(screen_->BuyingAmount(), "0.00");
  settle(0.5);
  // codes still holds the two orders of the first part, and the server's count covers both parts,
  // so equal numbers mean that the second part sent none.
  EXPECT_EQ(codes.size(), count("func_entrust_save")) << "nothing more was sent";
}

// A Hong Kong row of 1300 shares costs more than the cash, but it is left out at the confirm: only
// the rows that will be bought count against the cash, and 确认下单 opens on them.
TEST_F(PositionAndBuyTest, ARowLeftOutCountsNeitherInTheTotalNorAgainstTheCash) {
  Json tencent = item("腾讯控股", "00700", "XHKG-M.ES", 385.0);
  // Replaces the 100 shares that item() gives: 1300 × 385.0 = 500500, which would exceed the cash
  // if the row counted.
  tencent["sharesNum"] = "1300";
  open(Json::array({item("浦发银行", "600000", "XSHG.ESA", 10.23), tencent}));
  ASSERT_TRUE(runUntil([&] { return screen_->AvailableFunds().has_value(); }));
  // The Hong Kong row is still selected at this point, but the total is already that of 浦发银行
  // alone, 100 × 10.23.
  EXPECT_EQ(funds()->buyingAmountNumber.lock()->text(), "1023.00");
  EXPECT_EQ(funds()->availableFundsNumber.lock()->textColor(), trade::rgb(74, 74, 74));
  ASSERT_TRUE(confirm()->isEnabled());
  (void)tavi::tapPoint(window(), centreOf(*confirm()));
  auto told = tavi::topAlert();
  ASSERT_TRUE(told);
  EXPECT_EQ(told->alertMessage(), "腾讯控股暂不支持跟买，敬请期待");
  settle(0.5);
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  settle(0.5);
  auto alert = std::dynamic_pointer_cast<ZUPositionAndBuyAlertView>(tavi::topAlert());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->scrollView.lock()->contentSize().height, 60.0 * 1 + 1) << "浦发银行 alone";
}

}  // namespace

namespace {

// The sequence's first answer comes late, and meanwhile the user signs out and another signs in:
// the orders left are the first user's choice, not the next user's, and are not sent for the next
// user's account.
TEST_F(PositionAndBuyTest, ASequenceStopsWhenItsUserSignsOut) {
  // The answer is held back for three seconds, which leaves room to change users between the first
  // order and the second.
  apiPeer().script("trade", "func_entrust_save", tavi::ApiScript::late(3));
  open(Json::array({item("浦发银行", "600000", "XSHG.ESA", 10.23), item("平安银行", "000001", "XSHE.ESA", 10.5)}));
  screen_->confirmOrderClick(nullptr);
  ASSERT_TRUE(tavi::chooseAlertAction("确认跟买"));
  // The first order must have reached the desk before the sign-out; otherwise the test would not
  // show a sequence interrupted halfway.
  ASSERT_TRUE(waitForCount("func_entrust_save", 1));
  // The next user gets a token, an id and an account, so a second order would have everything it
  // needs to be sent. What must hold it back is that the sequence belongs to the sign-in it was
  // confirmed under.
  auto& profile = ZUProfileManager::manager();
  profile.userLogout();
  profile.setAccessToken("at-next");
  profile.setUserId("10090");
  profile.setSimulatorAccount("S10090");
  profile.setCurrentAccountType(0);
  // Four seconds outlast the three-second delay, so the late answer has been handled, and the
  // short wait after it would let a second order show up.
  tavi::RunLoop::main().runFor(4);
  settle(0.3);
  EXPECT_EQ(count("func_entrust_save"), 1u) << lastBody("func_entrust_save").dump();
  // A sequence that is broken off must clear the flag too, or the screen would go on refusing
  // every later confirm.
  EXPECT_FALSE(screen_->isSending());
}

}  // namespace

namespace {

// The screens under the copy-buying confirmation give way in the same window (a sign-out from
// elsewhere): the confirmation goes with them, and 确认跟买 cannot send the orders from there.
TEST_F(PositionAndBuyTest, AConfirmationGoesWhenItsScreensGiveWayInTheWindow) {
  open(Json::array({item("浦发银行", "600000", "XSHG.ESA", 10.23)}));
  screen_->confirmOrderClick(nullptr);
  auto shown = tavi::topAlert();
  ASSERT_TRUE(shown);
  // topAlert() returns the alert's general interface; the view is needed to ask which window it is
  // in. Holding these pointers also keeps the alert alive after its removal, so that its button
  // can still be chosen below.
  auto alert = std::dynamic_pointer_cast<UIView>(shown);
  ASSERT_TRUE(alert);
  // Replacing the root takes the screens away without popping them and without anyone answering
  // the confirmation.
  window()->setRootViewController(tavi::makeUI<ZUBaseViewController>());
  tavi::runPendingTasks();
  EXPECT_TRUE(tavi::visibleAlerts().empty());
  EXPECT_EQ(alert->window(), nullptr);
  (void)shown->chooseButton("确认跟买");  // a finger cannot reach it now; nor may anything else
  settle(0.3);
  EXPECT_EQ(count("func_entrust_save"), 0u);
}

}  // namespace

namespace {

// Signed out from elsewhere while the copy-buying confirmation is up: the screen stays a moment
// before the sign-in screen comes. The confirmation goes as the sign-in ends, and nothing tapped
// meanwhile orders without a token: neither a tap where 确认跟买 was, nor 确认下单 again and a tap
// where its confirmation would come.
TEST_F(PositionAndBuyTest, AConfirmationGoesTheMomentTheUserIsSignedOutFromElsewhere) {
  open(Json::array({item("浦发银行", "600000", "XSHG.ESA", 10.23)}));
  ASSERT_TRUE(runUntil([&] { return screen_->AvailableFunds().has_value(); }));
  funds();
  // Both tap positions are saved while the views are on the window, because the confirmation will
  // be gone when they are used.
  const CGPoint order = centreOf(*confirm());
  (void)tavi::tapPoint(window(), order);
  auto alert = std::dynamic_pointer_cast<ZUPositionAndBuyAlertView>(tavi::topAlert());
  ASSERT_TRUE(alert);
  const CGPoint commit = centreOf(*alert->commitBtn.lock());
  ASSERT_NO_FATAL_FAILURE(signedInElsewhere());
  EXPECT_TRUE(tavi::visibleAlerts().empty());
  EXPECT_EQ(alert->window(), nullptr);
  // The first tap falls where 确认跟买 was. The second is on 确认下单, which could open a new
  // confirmation, and the third would then hit that one's 确认跟买.
  for (const CGPoint point : {commit, order, commit}) {
    (void)tavi::tapPoint(window(), point);
    settle(0.1);
  }
  EXPECT_TRUE(tavi::visibleAlerts().empty()) << "no confirmation opens for nobody";
  // Waits well beyond the taps, so that an order sent late would still be counted.
  settle(1.5);
  EXPECT_EQ(count("func_entrust_save"), 0u);
}

}  // namespace
