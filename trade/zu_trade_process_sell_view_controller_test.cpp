// The sell page where it differs from the buy page: the sellable amount from the holdings, the
// first of several matches, the order's direction, and polling that stops when the page hides.
#include "trade/order_page_test_support.h"

namespace {

using trade_test::Json;
using trade_test::simulatedKeys;

// Opens a fresh sell page for each test, after the base fixture is set up, since the page needs
// what that prepares.
class SellPageTest : public trade_test::OrderPageFixture {
 protected:
  void SetUp() override {
    OrderPageFixture::SetUp();
    sell_ = openPage<ZUTradeProcessSellViewController>("ZUTradeProcessSellViewController");
  }
  // Types a code and returns the amount text once the holdings have answered. It waits for the
  // quote, then for the holdings request, then for the "--" placeholder to go, so a caller never
  // compares the text of a load still under way.
  std::string availableAfterLoading(const std::string& code) {
    // Counted before typing, so that only a request caused by this code ends the wait below, not
    // one left from an earlier code.
    const size_t before = count("func_stock_qry");
    typeCode(code);
    EXPECT_TRUE(loaded(code));
    EXPECT_TRUE(waitForCount("func_stock_qry", before + 1)) << "the price asks the holdings";
    EXPECT_TRUE(runUntil([&] { return available() != "可卖--股"; }));
    return available();
  }
  std::shared_ptr<ZUTradeProcessSellViewController> sell_;
};

TEST_F(SellPageTest, TheSellableAmountIsTheHoldingsOrZero) {
  EXPECT_EQ(availableAfterLoading("600000"), "可卖1400股");
  EXPECT_EQ(lastBody("func_stock_qry"), simulatedKeys(Json{{"fund_account", "S10086"}}));
  EXPECT_EQ(count("func_almostbuy_qry"), 0u) << "the sell page never asks the buyable amount";
  // Editing is begun first, as a tap on the field would do, so the backspaces meet the field in
  // its editing state.
  cell()->textFieldDidBeginEditing(*codeField());
  // Six backspaces empty any code; one on an empty field is refused, which is all it can be.
  for (int i = 0; i < 6; ++i) (void)tavi::deleteBackward(codeField());
  EXPECT_EQ(availableAfterLoading("601398"), "可卖0股") << "a stock the account does not hold";
  EXPECT_FALSE(indicatorSpinning());
}

TEST_F(SellPageTest, ALargeSellableAmountIsWrittenInTenThousandsAndTheListFollowsEachQuestion) {
  // 600000 stands second in the answer, so 300 shows that the holding is found by its code and not
  // by its place. One amount is a number and the other a string, and both have to be read. 150000
  // divided by 10000 gives the 15 in "15万".
  apiPeer().setFixture("trade", "func_stock_qry",
                       Json{{"error_no", 0},
                            {"data_list", Json::array({Json{{"stock_code", "000001"}, {"enable_amount", 150000}},
                                                       Json{{"stock_code", "600000"}, {"enable_amount", "300"}}})}});
  EXPECT_EQ(availableAfterLoading("600000"), "可卖300股");
  // The page keeps the whole answer, not just the holding that matched.
  ASSERT_EQ(page().holdStockArray->size(), 2u);
  cell()->textFieldDidBeginEditing(*codeField());
  // Six backspaces empty any code; one on an empty field is refused, which is all it can be.
  for (int i = 0; i < 6; ++i) (void)tavi::deleteBackward(codeField());
  EXPECT_EQ(availableAfterLoading("000001"), "可卖15万股");
}

// Zero and an empty price both bring the placeholder back in place of the 1400 shown before, and
// neither sends a holdings request.
TEST_F(SellPageTest, APriceOfZeroShowsNoAmountAndAsksNothing) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  ASSERT_TRUE(runUntil([&] { return available() == "可卖1400股"; }));
  const size_t before = count("func_stock_qry");
  for (const char* price : {"0.00", ""}) {
    page().tradeProcessSendAvailableVolumeForChangePrice(price);
    EXPECT_EQ(available(), "可卖--股");
  }
  // Leaves time for a wrongly sent request to arrive before the count is compared.
  settle(0.2);
  EXPECT_EQ(count("func_stock_qry"), before);
}

TEST_F(SellPageTest, ACompleteCodeWithSeveralMatchesLoadsTheFirst) {
  // Both records carry the code 000001, one a Shenzhen stock and one a Shanghai index. The wait
  // for the code alone cannot tell them apart, so the test checks the market in codeType.
  quotePeer().setAnswer(Q7FunctionCodeSearch, [](const quotepeer::QuoteRequest&) {
    quotepeer::PeerRecord answer;
    answer.group(20030).push_back(quotepeer::PeerRecord().set(48, "000001").set(55, "平安银行").set(167, "XSHE.ESA"));
    answer.group(20030).push_back(quotepeer::PeerRecord().set(48, "000001").set(55, "上证指数").set(167, "XSHG.ESA"));
    return std::optional<quotepeer::PeerRecord>(answer);
  });
  typeCode("000001");
  ASSERT_TRUE(loaded("000001"));
  EXPECT_EQ(page().stock->codeType(), "XSHE.ESA");
}

TEST_F(SellPageTest, TheSellOrderGoesWithItsOwnDirection) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  ASSERT_EQ(order("10.20", "100", "确定卖出"), "");
  EXPECT_EQ(confirmation, "委托卖出确认|确定卖出");
  ASSERT_TRUE(waitForCount("func_entrust_save", 1));
  const Json body = bodies("func_entrust_save").at(0);
  // The direction is what sets this request apart from the buy page's, as both go to
  // func_entrust_save.
  EXPECT_EQ(body["entrust_bs"], "2");
  EXPECT_EQ(body["prod_code"], "600000");
  EXPECT_EQ(body["entrust_price"], "10.20");
  ASSERT_TRUE(runUntil([&] { return tavi::topAlert() != nullptr; }));
  // rfind from position 0 is a test for the beginning of the text; the order number after it is
  // left open.
  EXPECT_EQ(topAlertMessage().rfind("委托成功，委托编号:", 0), 0u);
}

TEST_F(SellPageTest, HiddenTheSellPageStopsPollingAsTheBuyPageDoes) {
  typeCode("600000");
  ASSERT_TRUE(loaded("600000"));
  page().simulateViewDidDisappear();
  // The baseline is taken after the page has hidden. The ten seconds that follow give a poll still
  // running time to raise the count.
  const size_t asked = quietSnapshots();
  tavi::RunLoop::main().runFor(10);
  settle();
  EXPECT_EQ(snapshots(), asked);
  // Also checks that no registration is left behind that could start the polling again.
  EXPECT_TRUE(ZUQ7StockRealtimeRegisterPollingManager::manager().registerDictionary().empty());
}

}  // namespace
