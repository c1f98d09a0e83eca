// The trend page's blocks on their own: texts and colours of the snapshot views, the friends'
// counting, the panel's tabs, the bottom bar against the API peer.
#include <nlohmann/json.hpp>

#include "api/api_test_support.h"
#include "app/zu_core_data_busi_manager.h"
#include "app/zu_view_controller_factory.h"
#include "discover/discover_screens.h"
#include "friends/friends_screens.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/ui/alert.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/stock.h"
#include "stock/stock_screens.h"
#include "stock/zu_stock_detail_friend_trade_info_view.h"
#include "stock/zu_stock_detail_realtime_views.h"
#include "stock/zu_stock_detail_view_controller.h"
#include "stock/zu_tick_bid_view.h"
#include "stock/zu_trend_bottom_bar_view.h"
#include "trade/trade_screens.h"

namespace {

using Json = nlohmann::ordered_json;

std::shared_ptr<VTStock> makeStock(const std::string& code, const std::string& codeType, const std::string& name = {}) {
  auto s = std::make_shared<VTStock>();
  s->stockCode = code;
  s->setCodeType(codeType);
  s->stockName = name;
  return s;
}

// The change percent is a fraction: 10 to 10.5 gives 0.05, which the views write as 5.00%. A
// previous close of 0 gives 0 instead of a division by zero. Open and high equal the previous
// close, so a test can expect the high in the flat colour whichever way the last price moved.
std::shared_ptr<VTRealtime> snapshot(const std::string& codeType, double pre, double last) {
  auto r = std::make_shared<VTRealtime>();
  r->stock = makeStock("000001", codeType, "名");
  r->preClosePrice = pre;
  r->newPrice = last;
  r->openPrice = pre;
  r->highPrice = pre;
  r->lowPrice = last;
  r->priceChange = static_cast<float>(last - pre);
  r->priceChangePercent = pre > 0 ? static_cast<float>((last - pre) / pre) : 0;
  return r;
}

class BlocksTest : public ::testing::Test {
 protected:
  // The graphics backend goes in before a test creates views. The screens are registered because
  // the trend page reaches the trade, discover and friends screens through routes and not by
  // constructing them.
  void SetUp() override {
    CGGraphicsInstallBackend();
    registerStockScreens();
    // The trend page's blocks open these through their routes.
    registerTradeScreens();
    registerDiscoverScreens();
    registerFriendsScreens();
    registerPlaceholderScreens();  // the base screens they stand on
  }
  tavi::testing_support::AppFixture app_;
};

std::string text(const std::weak_ptr<UILabel>& label) { return label.lock() ? label.lock()->text() : "<none>"; }
UIColor colour(const std::weak_ptr<UILabel>& label) { return label.lock()->textColor(); }

TEST_F(BlocksTest, TheHeaderWritesPricesWithTheDecimalsOfTheMarketAndColoursThemAgainstThePreviousClose) {
  auto header = ZUStockDetailRealtimeInfoView::createWithType(0);
  ASSERT_TRUE(header);
  struct Case {
    const char* codeType;
    double pre, last;
    const char* lastText;
    const char* change;
    const char* preText;
  };
  // The Hong Kong row shows that decimals are chosen per field: the last price and the change take
  // three, while the previous close stays at two. The change joins the difference and the
  // percentage: 9.95 against 10.0 gives -0.05 and -0.50%.
  const Case cases[] = {
      {"XSHE.ESA", 10.0, 10.5, "10.50", "0.50  5.00%", "10.00"},
      {"XHKG-M.ES", 10.0, 10.5, "10.500", "0.500  5.00%", "10.00"},
      {"XSHG.ESA", 10.0, 9.95, "9.95", "-0.05  -0.50%", "10.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeType);
    auto r = snapshot(c.codeType, c.pre, c.last);
    header->renderRealtime(r);
    EXPECT_EQ(text(header->lastPxLabel), c.lastText);
    EXPECT_EQ(text(header->pxChangeInfoLabel), c.change);
    EXPECT_EQ(text(header->preclosePxLabel), c.preText);
    // There is no flat branch here, so each row of the table must have a last price that differs
    // from its previous close. An equal pair would be expected in the fall colour.
    const UIColor moved = c.last > c.pre ? ZUQuoteColors::rise() : ZUQuoteColors::fall();
    EXPECT_EQ(colour(header->lastPxLabel), moved);
    EXPECT_EQ(colour(header->pxChangeInfoLabel), moved);
    EXPECT_EQ(colour(header->highPxLabel), ZUQuoteColors::flat()) << "a high equal to the previous close";
  }
  // With status 21 the word takes the place of the price and is flat, although 10.2 lies above the
  // close of 10. The other figures are still written. The turnover is a fraction, so 0.0123
  // becomes 1.23%, and 123456789 is shortened in units of 100 million to 1.2亿.
  auto halted = snapshot("XSHG.ESA", 10, 10.2);
  halted->tradeStatus = 21;
  halted->turnoverRation = 0.0123;
  halted->totalMoney = 123456789;
  halted->volumeRatio = 1.5f;
  header->renderRealtime(halted);
  EXPECT_EQ(text(header->lastPxLabel), "停牌");
  EXPECT_EQ(colour(header->lastPxLabel), ZUQuoteColors::flat());
  EXPECT_EQ(text(header->highPxLabel), "10.00");
  EXPECT_EQ(text(header->turnoverRatioLabel), "1.23%");
  EXPECT_EQ(text(header->businessBalanceLabel), "1.2亿");
  EXPECT_EQ(text(header->volRatioLabel), "1.50");
}

TEST_F(BlocksTest, TheExpandButtonAsksToCollapseFirstAndOnlyTogglesItselfWithoutADelegate) {
  struct Listener : ZUStockDetailRealtimeInfoViewDelegate {
    std::vector<bool> asked;
    void stockDetailRealtimeInfoViewShouldExpandMoreInfo(ZUStockDetailRealtimeInfoView&, bool expand) override {
      asked.push_back(expand);
    }
  };
  auto header = ZUStockDetailRealtimeInfoView::createWithType(1);
  auto button = header->expandBtn.lock();
  ASSERT_TRUE(button);
  // No delegate is set yet, so the tap itself has to select the button and set isExpand.
  tavi::tapButton(button);
  EXPECT_TRUE(button->isSelected());
  EXPECT_TRUE(header->isExpand);
  auto listener = std::make_shared<Listener>();
  header->delegate = listener;
  tavi::tapButton(button);
  tavi::tapButton(button);
  // The header was left expanded by the first tap, so the first request is to collapse. The
  // listener only records, yet the second tap asks for true: what the next tap asks for must flip
  // without the listener's help.
  EXPECT_EQ(listener->asked, (std::vector<bool>{false, true}));
}

TEST_F(BlocksTest, ExtraFiguresAndTheHongKongSectorHeader) {
  auto extra = ZUStockDetailRealtimeExtraInfoView::createWithType(0);
  auto r = snapshot("XSHG.ESA", 10, 10);
  // The raw figures come in different scales. The entrust rate is in hundredths of a percent, so
  // 1234 reads 12.34%; the amplitude is already in percent, so 3.2 reads 3.20%; the volume is
  // divided by 100, so 1234500 reads 12345. A P/E of "0" counts as no value and is written as
  // "--".
  r->entrustRate = 1234;
  r->amplitude = 3.2f;
  r->volume = 1234500;
  r->totalMoney = 98765;
  r->financial.PE = "0";
  r->financial.PBRate = "1.25";
  r->financial.totalShares = "29.35亿";
  extra->renderRealtime(r);
  EXPECT_EQ(text(extra->entrustRateLabel), "12.34%");
  EXPECT_EQ(text(extra->amplitudeLabel), "3.20%");
  EXPECT_EQ(text(extra->PELabel), "--");
  EXPECT_EQ(text(extra->PBRateLabel), "1.25");
  EXPECT_EQ(text(extra->totalSharesLabel), "29.35亿");
  EXPECT_EQ(text(extra->volumeLabel), "12345");
  EXPECT_EQ(text(extra->totalMoneyLabel), "98765");

  auto indexExtra = ZUStockDetailRealtimeExtraInfoView::createWithType(1);
  // The unchanged count is not delivered but derived: 500 stocks less 300 risen and 150 fallen
  // leaves 50. The sector header below derives it from the same snapshot and must agree.
  r->totalStocks = 500;
  r->riseCount = 300;
  r->fallCount = 150;
  indexExtra->renderRealtime(r);
  EXPECT_EQ(text(indexExtra->riseCountLabel), "300");
  EXPECT_EQ(text(indexExtra->pinpanCountLabel), "50");
  EXPECT_EQ(text(indexExtra->fallCountLabel), "150");
  EXPECT_TRUE(indexExtra->PELabel.expired()) << "the index variant has no P/E";

  auto gang = ZUStockDetailRealtimeInfoGangBlockView::create();
  r->priceChangePercent = 0;
  gang->renderRealtime(r);
  EXPECT_EQ(text(gang->changeLabel), "0.00%");
  EXPECT_EQ(colour(gang->changeLabel), ZUQuoteColors::flat());
  EXPECT_EQ(text(gang->upLabel), "上涨家数：300");
  EXPECT_EQ(text(gang->equalLabel), "平盘家数：50");
  EXPECT_EQ(text(gang->downLabel), "下跌家数：150");
  EXPECT_EQ(text(gang->nameLabel), "名");
}

TEST_F(BlocksTest, FriendsAreCountedOncePerSideFromAllRecords) {
  auto block = ZUStockDetailFriendTradeInfoView::create();
  struct Case {
    const char* name;
    Json records;
    const char* nickname;
    const char* counts;
  };
  // In entrust_bs, 1 is a buy and 2 a sell. A friend counts once on each side however many records
  // there are, so two buys and a sell by user 7 give one and one. The second row mixes numbers and
  // strings for user_id and entrust_bs, and both forms must be read. The nickname comes from the
  // first record.
  const Case cases[] = {
      {"one friend, two buys and a sell",
       Json::parse(R"([{"user_id":7,"nick_name":"甲","entrust_bs":1},{"user_id":7,"nick_name":"甲","entrust_bs":1},
                       {"user_id":7,"nick_name":"甲","entrust_bs":2}])"),
       "甲 最近交易了该股票", "1位好友买入 | 1位好友卖出"},
      {"a buyer then a seller",
       Json::parse(R"([{"user_id":7,"nick_name":"甲","entrust_bs":1,"user_avatar":"http://127.0.0.1:1/7.png"},
                       {"user_id":"9","nick_name":"乙","entrust_bs":"2"}])"),
       "甲 最近交易了该股票", "1位好友买入 | 1位好友卖出"},
      {"only sells", Json::parse(R"([{"user_id":3,"nick_name":"丙","entrust_bs":2},{"user_id":4,"nick_name":"丁","entrust_bs":2}])"),
       "丙 最近交易了该股票", "0位好友买入 | 2位好友卖出"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    block->renderFriendTransfer(std::make_shared<const Json>(c.records));
    EXPECT_EQ(text(block->nicknameLabel), c.nickname);
    EXPECT_EQ(text(block->transferInfoLabel), c.counts);
  }
  // The middle case carried an avatar and the last one did not, so the address has to be cleared
  // by a render and not left over from the friend shown before.
  EXPECT_EQ(block->avatarURL, "");
  block->renderFriendTransfer(std::make_shared<const Json>(Json::array()));
  block->renderFriendTransfer(nullptr);
  EXPECT_EQ(text(block->nicknameLabel), "丙 最近交易了该股票") << "an empty list keeps the texts";

  // Past the first 501 records no new friend is shown, but every record is counted.
  Json many = Json::array();
  // User 1 fills the first 501 records with sells, and user 2's buy is record 502. If counting
  // stopped at 501, the text would say that nobody bought.
  for (int i = 0; i < 501; ++i) many.push_back({{"user_id", 1}, {"nick_name", "甲"}, {"entrust_bs", 2}});
  many.push_back({{"user_id", 2}, {"nick_name", "乙"}, {"entrust_bs", 1}});
  block->renderFriendTransfer(std::make_shared<const Json>(many));
  EXPECT_EQ(text(block->transferInfoLabel), "1位好友买入 | 1位好友卖出");

  int taps = 0;
  // The first call comes before a tapBlock is set and must do nothing. Only the second is counted,
  // hence one tap.
  block->actionTap(nullptr);
  block->tapBlock = [&] { ++taps; };
  block->actionTap(nullptr);
  EXPECT_EQ(taps, 1);
}

TEST_F(BlocksTest, ThePanelOpensOnTheOrderBookAndTheTabsSwitchListsAndLine) {
  auto panel = ZUTickBidView::create();
  ASSERT_TRUE(panel);
  EXPECT_FALSE(panel->bidOfferListView()->isHidden());
  EXPECT_TRUE(panel->tickView()->isHidden());
  auto tick = panel->tickButton.lock();
  tavi::tapButton(tick);
  EXPECT_TRUE(panel->bidOfferListView()->isHidden());
  EXPECT_FALSE(panel->tickView()->isHidden());
  // The button sits inside a container, so the line is compared with the container's position; the
  // button's own frame is relative to that container.
  EXPECT_EQ(panel->line.lock()->frame().origin.x, tick->superview()->frame().origin.x);
  tavi::tapButton(panel->bidOfferButton.lock());
  EXPECT_EQ(panel->selectedTabIndex(), 0);
  EXPECT_EQ(panel->line.lock()->frame().origin.x, 0);
  // The call passes a real level although the panel has no delegate, so what is exercised is the
  // missing listener and not a null item.
  VTPriceVolumeItem level;
  panel->didSelectPriceVolumeItem(&level);  // no delegate: nothing happens
}

// A tapped level goes only to the panel's listener: without one the rows are not offered as taps.
TEST_F(BlocksTest, TheOrderBooksRowsTakeTapsOnlyWhenThePanelHasAListener) {
  struct Listener : ZUTickBidViewDelegate {
    void tickBidViewDidSelectPriceVolumeItem(const VTPriceVolumeItem&) override {}
  };
  auto panel = ZUTickBidView::create();
  ASSERT_TRUE(panel);
  // Looks at the bid rows and the offer rows together: false means that none on either side takes
  // a tap, true that at least one does.
  auto anyEnabled = [&] {
    const auto& book = *panel->bidOfferListView();
    return std::any_of(book.bidArray().begin(), book.bidArray().end(), [](const auto& r) { return r->isEnabled(); }) ||
           std::any_of(book.offerArray().begin(), book.offerArray().end(), [](const auto& r) { return r->isEnabled(); });
  };
  auto realtime = std::make_shared<VTRealtimeViewModel>();
  // The same empty view model is rendered before and after the listener is set. Only the delegate
  // differs between the two, so the change cannot come from the data, and it is checked after a
  // fresh render.
  panel->renderBidOffer(realtime);
  EXPECT_FALSE(anyEnabled());
  auto listener = std::make_shared<Listener>();
  panel->delegate = listener;
  panel->renderBidOffer(realtime);
  EXPECT_TRUE(anyEnabled());
}

// ---- Bottom bar against the API peer

class BottomBarTest : public ::testing::Test {
 protected:
  // The store has to be opened under the user's file name before it can be emptied. It is cleared
  // here and again in TearDown, so stocks stored by one test do not change the titles another one
  // starts from.
  void SetUp() override {
    registerStockScreens();
    api_.signIn();
    ZUCoreDataBusiManager::manager().initializeWithStoreFileName("10086");
    ZUCoreDataBusiManager::manager().deleteAllStocks();
  }
  void TearDown() override { ZUCoreDataBusiManager::manager().deleteAllStocks(); }

  // The stock is set before the bar joins the window, so the bar already knows what to look up
  // when it appears. Bars from earlier calls stay in the window unless the test removes them.
  std::shared_ptr<ZUTrendBottomBarView> bar(const std::shared_ptr<VTStock>& stock) {
    auto view = ZUTrendBottomBarView::create();
    view->setStock(stock);
    api_.window()->addSubview(view);
    return view;
  }
  std::string favTitle(const std::shared_ptr<ZUTrendBottomBarView>& view) {
    return view->addFavButton.lock()->titleForState(UIControlStateNormal).value_or("");
  }
  // The single action the watch-list button carries: true for delete.
  int actions(const std::shared_ptr<ZUTrendBottomBarView>& view, bool del) {
    // eventsForTarget gives the events registered for this action, and any non-zero set counts as
    // carried, so the result is 0 or 1 and compares directly with a bool. Checking both actions
    // catches a button whose title changed while its old action stayed attached.
    auto button = view->addFavButton.lock();
    return button->eventsForTarget(view.get(), del ? tavi::actionKey(&ZUTrendBottomBarView::actionDelFavStock)
                                                   : tavi::actionKey(&ZUTrendBottomBarView::actionAddFavStock)) != 0;
  }

  api_testing::ApiFixture api_;
};

TEST_F(BottomBarTest, AddRemoveAddTakesOneTapEachAndTheActionFollowsTheTitle) {
  auto stock = makeStock("600000", "XSHG.ESA", "浦发银行");
  auto view = bar(stock);
  EXPECT_EQ(favTitle(view), "＋添加自选");
  const char* titles[] = {"－删除自选", "＋添加自选", "－删除自选"};
  const char* huds[] = {"添加成功", "删除成功", "添加成功"};
  // The rounds add, delete and add again, so only round 1 ends without the stock in the store.
  // Each round starts from the title that the round before left.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    tavi::tapButton(view->addFavButton.lock());
    tavi::tapButton(view->addFavButton.lock());  // a second tap while the first is under way is ignored
    ASSERT_TRUE(api_.waitFor([&] { return favTitle(view) == titles[i]; }));
    const bool favourite = i != 1;
    EXPECT_EQ(actions(view, true), favourite);
    EXPECT_EQ(actions(view, false), !favourite);
    ASSERT_TRUE(api_.hudShown());
    EXPECT_EQ(api_.hudShown()->first, huds[i]);
    EXPECT_EQ(ZUCoreDataBusiManager::manager().findAllFavStocks().size(), favourite ? 1u : 0u);
  }
  // Six taps lead to three requests, two saves and one delete, which shows that the second tap of
  // each round sent nothing.
  EXPECT_EQ(api_.peer_.requestsFor("user", "func_user_stock_save").size(), 2u);
  EXPECT_EQ(api_.peer_.requestsFor("user", "func_user_stock_delete").size(), 1u);
}

TEST_F(BottomBarTest, AFavouriteIsTheSameCodeInTheSameMarketAndAFailedAddChangesNothing) {
  // The stock goes straight into the store, without a request, so the first bar has to find its
  // title by looking there. The next bar has the same code in another market and must not match.
  ZUCoreDataBusiManager::manager().insertStock(*makeStock("000001", "XSHE.ESA"));
  EXPECT_EQ(favTitle(bar(makeStock("000001", "XSHE.ESA"))), "－删除自选");
  auto index = bar(makeStock("000001", "XSHG.MRI"));
  EXPECT_EQ(favTitle(index), "＋添加自选") << "the Shanghai index is not the Shenzhen stock";

  api_.peer_.script("user", "func_user_stock_save", tavi::ApiScript::failure(-1, "失败"));
  tavi::tapButton(index->addFavButton.lock());
  // A failed add leaves the title as it was, so there is no title change to wait for; the end of
  // the request is the only sign. The clock is then moved on before checking that the title and
  // the one stored stock are unchanged.
  ASSERT_TRUE(api_.waitFor([&] { return !index->isRequesting(); }));
  tavi::advanceClock(3);
  EXPECT_EQ(favTitle(index), "＋添加自选");
  EXPECT_EQ(ZUCoreDataBusiManager::manager().findAllFavStocks().size(), 1u);
}

// A second tap on the watch-list button at once, while the first answer is held back, or just as
// that answer has been handled: whatever the timing, once every answer is in, the store holds the
// stock as often as the server does (once or not at all) and the button offers the other change.
TEST_F(BottomBarTest, ASecondTapAroundALateAnswerLeavesTheButtonAndTheStoreAgreeingWithTheServer) {
  enum class Second { AtOnce, WhileHeld, AsAnswered };
  auto stock = makeStock("600000", "XSHG.ESA", "浦发银行");
  // Counts rows and does not just look for one, so a stock stored twice shows up as 2 and fails
  // the comparison with the server.
  auto rowsOfStock = [] {
    size_t n = 0;
    for (const auto& s : ZUCoreDataBusiManager::manager().findAllFavStocks()) n += s->stockCode == "600000";
    return n;
  };
  for (const bool favouriteBefore : {false, true}) {
    for (const Second second : {Second::AtOnce, Second::WhileHeld, Second::AsAnswered}) {
      SCOPED_TRACE(std::to_string(favouriteBefore) + "/" + std::to_string(static_cast<int>(second)));
      // Six combinations share one fixture, so each begins by setting the store and the server's
      // list to the same state, either empty or holding this one stock. Scripts left from the
      // round before are dropped before the late answers are set up.
      ZUCoreDataBusiManager::manager().deleteAllStocks();
      Json onServer = Json::array();
      if (favouriteBefore) {
        ZUCoreDataBusiManager::manager().insertStock(*stock);
        onServer.push_back(Json{{"stock_code", "600000"}, {"stock_market", "XSHG.ESA"}});
      }
      api_.peer_.keepFavourites(10086, "at-test", onServer);
      api_.peer_.clearScripts();
      // Both kinds of request are delayed, because the first tap saves or deletes depending on
      // favouriteBefore, and the second tap may lead to the opposite request.
      const tavi::ApiScript late = tavi::ApiScript::late(2);
      api_.peer_.script("user", "func_user_stock_save", late);
      api_.peer_.script("user", "func_user_stock_delete", late);
      auto view = bar(stock);

      tavi::tapButton(view->addFavButton.lock());
      // One second lies within the delay of 2, so the first answer is still held back when the
      // second tap comes.
      if (second == Second::WhileHeld) tavi::advanceClock(1);
      // Stops as soon as the answer has changed the store, before anything else runs.
      if (second == Second::AsAnswered) {
        // The wait watches the store and not the button, since the moment wanted is the one where
        // the row has changed and the rest of the handling may still be to come.
        ASSERT_TRUE(api_.waitFor([&] { return rowsOfStock() != (favouriteBefore ? 1u : 0u); }));
      }
      tavi::tapButton(view->addFavButton.lock());
      // The second tap can start a request of its own, whose answer is late as well. One pass
      // moves the clock past one delay and handles what came in, so two late answers in a row are
      // covered with a pass to spare.
      for (int i = 0; i < 3; ++i) {
        tavi::advanceClock(late.delay + 1);
        api_.drain();
      }
      ASSERT_FALSE(view->isRequesting());

      // The expected outcome is read from the server, because the second tap may be ignored or may
      // undo the first depending on its timing. With at most one row there, the count also says
      // which title and which action the button must have.
      const size_t served = api_.peer_.favourites(10086).size();
      ASSERT_LE(served, 1u);
      EXPECT_EQ(rowsOfStock(), served);
      EXPECT_EQ(favTitle(view), served ? "－删除自选" : "＋添加自选");
      EXPECT_EQ(actions(view, true), served == 1);
      EXPECT_EQ(actions(view, false), served == 0);
      // Taken out so that the bar of this round is no longer in the window when the next one is
      // built.
      view->removeFromSuperview();
    }
  }
}

// The stock's page is covered by the search or the watch list, where the stock is added or removed;
// back on the page the button says so. An add whose stock another screen stored meanwhile leaves it
// stored once.
TEST_F(BottomBarTest, AChangeMadeWhileThePageIsCoveredShowsWhenItComesBack) {
  auto stock = makeStock("600000", "XSHG.ESA", "浦发银行");
  api_.peer_.keepFavourites(10086, "at-test", Json::array());
  auto view = bar(stock);
  ASSERT_EQ(favTitle(view), "＋添加自选");
  struct Step {
    const char* what;
    bool storedElsewhere;
    const char* title;
  };
  for (const Step& step : {Step{"added elsewhere", true, "－删除自选"}, Step{"removed elsewhere", false, "＋添加自选"}}) {
    SCOPED_TRACE(step.what);
    // Leaving the window and joining it again stands for the page being covered and uncovered. The
    // store changes in between, while the bar is out of the window, so the title must be read
    // afresh when the bar returns.
    view->removeFromSuperview();
    if (step.storedElsewhere) {
      ZUCoreDataBusiManager::manager().insertStock(*stock);
    } else {
      ZUCoreDataBusiManager::manager().deleteAllStocks();
    }
    api_.window()->addSubview(view);
    EXPECT_EQ(favTitle(view), step.title);
    EXPECT_EQ(actions(view, true), step.storedElsewhere);
    EXPECT_EQ(actions(view, false), !step.storedElsewhere);
  }

  // Stored elsewhere while the bar stayed in view (a refresh of the watch list from the server).
  tavi::tapButton(view->addFavButton.lock());
  // The row is inserted while the save from the tap is still under way. When the answer arrives,
  // the add must find the stock already stored and not write a second row. The insert touches only
  // the local store, so the one row on the server comes from the tap.
  ZUCoreDataBusiManager::manager().insertStock(*stock);
  ASSERT_TRUE(api_.waitFor([&] { return favTitle(view) == "－删除自选"; }));
  EXPECT_EQ(ZUCoreDataBusiManager::manager().findAllFavStocks().size(), 1u);
  EXPECT_EQ(api_.peer_.favourites(10086).size(), 1u);
}

TEST_F(BottomBarTest, BuyAndSellNeedASimulatedAccountAndAMainlandStock) {
  struct Listener : ZUTrendBottomBarViewDelegate {
    int buys = 0, sells = 0, asks = 0;
    void trendBottomBarViewShouldBuy(ZUTrendBottomBarView&) override { ++buys; }
    void trendBottomBarViewShouldSell(ZUTrendBottomBarView&) override { ++sells; }
    void trendBottomBarViewShouldDaTing(ZUTrendBottomBarView&) override { ++asks; }
  };
  auto listener = std::make_shared<Listener>();
  // For a Hong Kong stock, buy and sell do not reach the delegate, and buy shows a notice instead.
  // The third button has no such limit and is passed on, so asks is 1 while buys and sells stay at
  // 0.
  auto hk = bar(makeStock("00700", "XHKG-M.ES"));
  hk->delegate = listener;
  tavi::tapButton(hk->buyButton.lock());
  ASSERT_TRUE(api_.hudShown());
  EXPECT_EQ(api_.hudShown()->first, "该功能正在拼命开发中");
  tavi::tapButton(hk->sellButton.lock());
  tavi::tapButton(hk->daTingButton.lock());
  EXPECT_EQ(listener->buys + listener->sells, 0);
  EXPECT_EQ(listener->asks, 1);

  auto sh = bar(makeStock("600000", "XSHG.ESA"));
  sh->delegate = listener;
  tavi::tapButton(sh->buyButton.lock());
  tavi::tapButton(sh->sellButton.lock());
  EXPECT_EQ(listener->buys, 1);
  EXPECT_EQ(listener->sells, 1);

  // The Hong Kong bar is used again on purpose: with no simulated account it shows the alert and
  // not the notice it gave before, so the account is checked ahead of the market.
  ZUProfileManager::manager().setSimulatorAccount("");
  tavi::tapButton(hk->buyButton.lock());
  auto alerts = tavi::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->alertTitle(), "提示");
  EXPECT_EQ(alerts[0]->alertMessage(), "模拟账户生成失败，模拟交易暂不可用，请重新登录或联系客服。");
  EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"确定"});
}

}  // namespace

// ---- The trend page's column

#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "stock/zu_f10_news_view.h"
#include "stock/zu_stock_detail_trend_info_view.h"
#include "stock/zu_stock_detail_trend_info_view_controller.h"
#include "trade/zu_trade_process_view_controller.h"
#include "discover/zu_inquire_view_controller.h"
#include "friends/zu_friend_list_that_hold_a_stock_view_controller.h"

namespace {

class TrendPageTest : public BlocksTest {
 protected:
  // Gives the page its size before the blocks are built, because their frames follow from 375 by
  // 603. The stock goes in before setProductType, which builds the blocks for that type. The
  // layout method is then called directly, so the frames can be read without waiting for a layout
  // pass.
  std::shared_ptr<ZUStockDetailTrendInfoViewController> page(const std::shared_ptr<VTStock>& stock) {
    auto p = tavi::makeUI<ZUStockDetailTrendInfoViewController>("ZUStockDetailTrendInfoViewController");
    p->view()->setFrame(CGRectMake(0, 0, 375, 603));
    p->setStock(stock);
    p->setProductType(static_cast<unsigned long>(stock->productType()));
    p->view()->layoutIfNeeded();
    p->viewWillLayoutSubviews();
    return p;
  }
  // A block that the page did not build gives a rectangle of -1s, which matches no expected frame,
  // so the test reports a mismatch and does not dereference null.
  template <class V>
  static CGRect frameOf(const std::shared_ptr<V>& v) { return v ? v->frame() : CGRectMake(-1, -1, -1, -1); }
};

TEST_F(TrendPageTest, BlocksByProductType) {
  auto stock = page(makeStock("600000", "XSHG.ESA"));
  // The blocks stack downwards with a gap of 15 around the chart: 80 + 110 + 15 puts it at 205,
  // and 205 + 360 + 15 puts the friends' block at 580. That block is hidden and has no height
  // until there are records. The bottom bar is tied to the page's height instead, 603 - 50 = 553.
  EXPECT_EQ(frameOf(stock->realtimeInfoView), CGRectMake(0, 0, 375, 80));
  EXPECT_EQ(frameOf(stock->realtimeExtraInfoView), CGRectMake(0, 80, 375, 110));
  EXPECT_EQ(frameOf(stock->trendInfoView), CGRectMake(0, 205, 375, 360));
  EXPECT_EQ(frameOf(stock->friendTradeInfoView), CGRectMake(0, 580, 375, 0));
  EXPECT_TRUE(stock->friendTradeInfoView->isHidden());
  ASSERT_TRUE(stock->hasBottomBar());
  EXPECT_EQ(frameOf(stock->trendBottomBarView()), CGRectMake(0, 553, 375, 50));
  // The F10 panel below the friends' block + 10: its empty tab wants 210 under the 37-point bar.
  EXPECT_EQ(frameOf(stock->f10NewsView), CGRectMake(0, 590, 375, 247));
  EXPECT_EQ(stock->contentHeight, 590 + 247 + 60);
  EXPECT_TRUE(stock->trendInfoView->showsPanel());

  // Without the side panel the chart fills the width less 5 points on each side: 375 - 10 = 365.
  auto hkStock = page(makeStock("00700", "XHKG-M.ES"));
  EXPECT_FALSE(hkStock->trendInfoView->showsPanel()) << "the chart takes the whole width";
  EXPECT_EQ(frameOf(hkStock->trendInfoView->trendView()), CGRectMake(5, 0, 365, 360));
  EXPECT_TRUE(hkStock->f10NewsView);
  EXPECT_FALSE(page(makeStock("AAPL", "XNAS.ES"))->f10NewsView) << "no panel for a US stock";

  auto index = page(makeStock("000001", "XSHG.MRI"));
  EXPECT_FALSE(index->hasBottomBar());
  EXPECT_FALSE(index->friendTradeInfoView);
  EXPECT_TRUE(index->realtimeInfoView->turnoverRatioLabel.expired()) << "the index variant";

  // A sector has no extra figures, so there is nothing to expand and the button is hidden. The
  // chart moves up to 80 + 15 = 95.
  auto sector = page(makeStock("BK0475", "XBHS.HY"));
  EXPECT_FALSE(sector->realtimeExtraInfoView);
  EXPECT_TRUE(sector->realtimeInfoView->expandBtn.lock()->isHidden());
  EXPECT_EQ(frameOf(sector->trendInfoView), CGRectMake(0, 95, 375, 360));

  auto gang = page(makeStock("HSHY01", "XBHK.HSHY"));
  EXPECT_EQ(frameOf(gang->realtimeInfoGangBlockView), CGRectMake(0, 0, 375, 60));
  EXPECT_FALSE(gang->trendInfoView);
  gang->renderTrend(std::make_shared<VTTrendViewModel>());  // reaches no block

  // A fund gets no blocks at all, and building and laying out the page must cope with an empty
  // column.
  auto fund = page(makeStock("510050", "XSHG.EUF"));
  EXPECT_TRUE(fund->scrollContentView.lock()->subviews().empty());

  // A second call builds nothing more.
  const size_t blocks = stock->scrollContentView.lock()->subviews().size();
  stock->setProductType(1);
  EXPECT_EQ(stock->scrollContentView.lock()->subviews().size(), blocks);
}

TEST_F(TrendPageTest, CollapsingTheExtraFiguresAndTheFriendsBlock) {
  auto p = page(makeStock("600000", "XSHG.ESA"));
  // The page's delegate method is called directly, as the header would call it. The clock then
  // moves 0.3 s so the change of height has finished before the frames are read. Without the 110
  // points of extra figures the chart moves from 205 up to 95.
  p->stockDetailRealtimeInfoViewShouldExpandMoreInfo(*p->realtimeInfoView, false);
  tavi::advanceClock(0.3);
  EXPECT_EQ(p->realtimeExtraInfoView->frame().size.height, 0);
  EXPECT_EQ(p->trendInfoView->frame().origin.y, 95);
  p->stockDetailRealtimeInfoViewShouldExpandMoreInfo(*p->realtimeInfoView, true);
  tavi::advanceClock(0.3);
  EXPECT_EQ(p->realtimeExtraInfoView->frame().size.height, 110);

  p->renderFriendTransfer(std::make_shared<const Json>(Json::parse(R"([{"user_id":1,"nick_name":"甲","entrust_bs":1}])")));
  tavi::advanceClock(0.3);
  EXPECT_FALSE(p->friendTradeInfoView->isHidden());
  EXPECT_EQ(p->friendTradeInfoView->frame().size.height, 60);
  // The friends' block now takes 60 points at 580, followed by a gap of 10, the F10 panel of 247
  // and the 60 below it, 957 in all. An empty list and null both hide the block again, checked
  // without moving the clock.
  EXPECT_EQ(p->contentHeight, 580 + 60 + 10 + 247 + 60);
  p->renderFriendTransfer(std::make_shared<const Json>(Json::array()));
  EXPECT_TRUE(p->friendTradeInfoView->isHidden());
  p->renderFriendTransfer(nullptr);
  EXPECT_TRUE(p->friendTradeInfoView->isHidden());
}

TEST_F(TrendPageTest, FocusStopsScrollingAndOnlyTheScreenOnTopOpensAStock) {
  auto navigation = tavi::makeUI<UINavigationController>(tavi::makeUI<ZUBaseViewController>());
  app_.window()->setRootViewController(navigation);
  auto first = tavi::makeUI<ZUStockDetailViewController>();
  first->setStock(makeStock("600000", "XSHG.ESA"));
  navigation->pushViewController(first, false);
  auto second = tavi::makeUI<ZUStockDetailViewController>();
  second->setStock(makeStock("000001", "XSHE.ESA"));
  navigation->pushViewController(second, false);
  tavi::runPendingTasks();
  // Makes sure the covered screen has its view loaded too. Both screens are then in a position to
  // react to the notifications below, which are posted to everyone and not to one page.
  first->loadViewIfNeeded();

  auto& center = tavi::NotificationCenter::defaultCenter();
  center.post("FocusedOn", nullptr, true);
  EXPECT_FALSE(second->trendInfoVC()->scrollView.lock()->isScrollEnabled());
  center.post("FocusedOn", nullptr, false);
  EXPECT_TRUE(second->trendInfoVC()->scrollView.lock()->isScrollEnabled());

  center.post("StockDetail", nullptr, makeStock("600519", "XSHG.ESA", "贵州茅台"));
  tavi::runPendingTasks();
  // The four are the base screen, the two stock screens and the one just opened. A fifth would
  // mean that the covered screen had answered the notification as well.
  ASSERT_EQ(navigation->viewControllers().size(), 4u) << "one screen for one tap";
  auto opened = std::dynamic_pointer_cast<ZUStockDetailViewController>(navigation->topViewController());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->stock->stockCode, "600519");
}

TEST_F(TrendPageTest, BlocksOpenTradeInquiryAndFriendsScreens) {
  auto navigation = tavi::makeUI<UINavigationController>(tavi::makeUI<ZUBaseViewController>());
  app_.window()->setRootViewController(navigation);
  auto screen = tavi::makeUI<ZUStockDetailViewController>();
  screen->setStock(makeStock("600000", "XSHG.ESA", "浦发银行"));
  navigation->pushViewController(screen, false);
  tavi::runPendingTasks();
  auto p = screen->trendInfoVC();

  p->trendBottomBarViewShouldSell(*p->trendBottomBarView());
  auto trade = std::dynamic_pointer_cast<ZUTradeProcessViewController>(navigation->topViewController());
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->selectedTabIndex, 1);
  // Compares pointers: the trade screen must get the page's own stock object, not an equal copy.
  // Tab 1 is the one that selling opens.
  EXPECT_EQ(trade->quoteStock, p->stock);

  p->trendBottomBarViewShouldDaTing(*p->trendBottomBarView());
  auto inquire = std::dynamic_pointer_cast<ZUInquireViewController>(navigation->topViewController());
  ASSERT_TRUE(inquire);
  EXPECT_EQ(inquire->stockCode, "600000");
  EXPECT_EQ(inquire->stockName, "浦发银行");
  EXPECT_EQ(inquire->stockType, "XSHG.ESA");

  const auto list = std::make_shared<const Json>(Json::parse(R"([{"user_id":1,"nick_name":"甲","entrust_bs":1}])"));
  p->renderFriendTransfer(list);
  // The tap goes through the friends' block and not the page, so it also checks that the page has
  // set the block's tapBlock. The list that was rendered has to arrive as the same shared object.
  p->friendTradeInfoView->actionTap(nullptr);
  auto friends = std::dynamic_pointer_cast<ZUFriendListThatHoldAStockViewController>(navigation->topViewController());
  ASSERT_TRUE(friends);
  EXPECT_EQ(friends->friendTransferArray, list);
  EXPECT_EQ(friends->stock, p->stock);
}

}  // namespace

#include "stock/zu_stock_detail_block_stock_sort_view.h"

namespace {

// Builds a ranking with codes counting up from 600000. Prices are 12 and 12.3 for all members, and
// the change percent is then overwritten with the given fraction. A row showing 1.23% therefore
// took it from that field, as the prices would give 2.50%.
std::shared_ptr<VTRealtimeList> members(const std::vector<std::pair<const char*, double>>& list) {
  auto out = std::make_shared<VTRealtimeList>();
  int code = 600000;
  for (const auto& [name, change] : list) {
    auto r = snapshot("XSHG.ESA", 12, 12.3);
    r->stock = makeStock(std::to_string(code++), "XSHG.ESA", name);
    r->priceChangePercent = static_cast<float>(change);
    out->push_back(r);
  }
  return out;
}

TEST_F(TrendPageTest, MemberListsShowTheChosenRankingAndATapOpensTheMember) {
  auto block = ZUStockDetailBlockStockSortView::create();
  block->setFrame(CGRectMake(0, 0, 375, 284));
  block->layoutIfNeeded();
  auto table = block->tableView.lock();
  auto control = block->segmentedControl.lock();
  EXPECT_EQ(block->numberOfRowsInSection(*table, 0), 0) << "nothing before the first answer";
  // Both rankings arrive while the rise tab is selected. The later answer for the fall ranking
  // must be kept without taking over the table, so three rows stay on show and not one.
  block->renderBlockStockSortWithZhang(members({{"甲", 0.0123}, {"乙", 0.01}, {"丙", 0.005}}));
  block->renderBlockStockSortWithDie(members({{"丁", -0.02}}));
  EXPECT_EQ(block->numberOfRowsInSection(*table, 0), 3) << "the rise ranking stays on show";
  auto cell = std::dynamic_pointer_cast<ZUStockDetailBlockStockSortCell>(
      block->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(text(cell->stockNameLabel), "甲");
  EXPECT_EQ(text(cell->lastPxLabel), "12.30");
  EXPECT_EQ(text(cell->pxChangeRateLabel), "1.23%");

  std::shared_ptr<VTStock> opened;
  // The notification carries a shared_ptr<VTStock>, and any_cast throws if the object posted has a
  // different type. The handler writes to a local variable, so the observer is removed before that
  // variable goes out of scope.
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      "StockDetail", nullptr, [&](const tavi::Notification& n) { opened = std::any_cast<std::shared_ptr<VTStock>>(n.object()); });
  block->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(2, 0));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->stockName, "丙");

  // Setting the index in code does not send the event, as with UIKit's control, so it is sent by
  // hand to make the block switch its ranking.
  control->setSelectedSegmentIndex(1);
  control->sendActionsForControlEvents(UIControlEventValueChanged);
  EXPECT_EQ(block->numberOfRowsInSection(*table, 0), 1);
  block->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0));
  EXPECT_EQ(opened->stockName, "丁");
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
  block->renderBlockStockSortWithDie(nullptr);
  EXPECT_EQ(block->numberOfRowsInSection(*table, 0), 0) << "the fall ranking not there shows an empty table";

  // On the sector page the block shows every member whole, under its control and its column head,
  // and the page's content ends 60 points below it.
  auto p = page(makeStock("BK0475", "XBHS.HY"));
  EXPECT_EQ(frameOf(p->blockStockSortView), CGRectMake(0, 470, 375, 284));
  p->renderBlockStockSortWithZhang(members({{"甲", 0.01}, {"乙", 0.01}, {"丙", 0.01}, {"丁", 0.01}, {"戊", 0.01}}));
  // The control takes 36, the column head 30 and each member 44, so five members need 286 points
  // and the table itself 250. Starting at 470 and with 60 below, the page's content ends at 816.
  EXPECT_EQ(p->blockStockSortView->frame().size.height, 36 + 30 + 5 * 44);
  p->blockStockSortView->layoutIfNeeded();
  EXPECT_EQ(p->blockStockSortView->tableView.lock()->frame().size.height, 30 + 5 * 44) << "the head and five rows";
  EXPECT_EQ(p->scrollView.lock()->contentSize().height, 470 + 36 + 30 + 5 * 44 + 60);
  auto gang = page(makeStock("HSHY01", "XBHK.HSHY"));
  EXPECT_EQ(frameOf(gang->blockStockSortView), CGRectMake(0, 75, 375, 284));
}

}  // namespace

#include "stock/zu_stock_detail_f10_list_view.h"

namespace {

// Ids and titles count from 1, so row 3 is "新闻 4". The second item has no date, which lets a test
// check a row whose field is missing.
Json newsItems(int n) {
  Json items = Json::array();
  for (int i = 0; i < n; ++i) {
    Json item{{"id", std::to_string(i + 1)}, {"title", "新闻 " + std::to_string(i + 1)}};
    if (i != 1) item["date"] = "2026-12-14";
    items.push_back(item);
  }
  return items;
}

TEST_F(TrendPageTest, TheIndexNewsListGrowsByPageAndATapPostsTheItem) {
  auto p = page(makeStock("000001", "XSHG.MRI"));
  ASSERT_TRUE(p->f10ListView);
  EXPECT_EQ(frameOf(p->f10ListView), CGRectMake(0, 580, 375, 75));
  // Each item takes 75 points, so ten make 750. The content height is checked straight after the
  // render and again after a layout pass, which must not change it.
  p->renderF10(newsItems(10));
  EXPECT_EQ(p->f10ListView->frame().size.height, 750);
  EXPECT_EQ(p->contentHeight, 580 + 750 + 60) << "at once, not at the next layout pass";
  EXPECT_EQ(p->scrollView.lock()->contentSize().height, 580 + 750 + 60) << "the list's end within reach";
  p->viewWillLayoutSubviews();
  EXPECT_EQ(p->contentHeight, 580 + 750 + 60);
  // The render gets the whole list so far and not just the new page: after 10 and then 22 items
  // the table holds 22 rows, not 32.
  p->renderF10(newsItems(22));
  auto table = p->f10ListView->tableView.lock();
  EXPECT_EQ(p->f10ListView->numberOfRowsInSection(*table, 0), 22);
  auto cell = std::dynamic_pointer_cast<ZUStockDetailF10Cell>(
      p->f10ListView->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(1, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(text(cell->titleLabel), "新闻 2");
  EXPECT_EQ(text(cell->timeLabel), "") << "no date";

  Json tapped;
  int more = 0;
  auto& center = tavi::NotificationCenter::defaultCenter();
  auto a = center.addObserverForName("TapF10", nullptr, [&](const tavi::Notification& n) { tapped = std::any_cast<Json>(n.object()); });
  auto b = center.addObserverForName("MoreF10", nullptr, [&](const tavi::Notification&) { ++more; });
  p->f10ListView->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(3, 0));
  ASSERT_TRUE(p->newsFooter);
  // Starting the footer posts one "MoreF10", and the footer then keeps refreshing until renderF10
  // is called. A page request that never led to a render would leave it running.
  p->newsFooter->beginRefreshing();
  tavi::runPendingTasks();
  EXPECT_TRUE(p->newsFooter->isRefreshing());
  p->renderF10(newsItems(23));
  EXPECT_FALSE(p->newsFooter->isRefreshing()) << "a render ends the footer";
  center.removeObserver(a);
  center.removeObserver(b);
  EXPECT_EQ(tapped["title"], "新闻 4");
  EXPECT_EQ(more, 1);
  // A stock page has no news list: renderF10 reaches nothing.
  auto stock = page(makeStock("600000", "XSHG.ESA"));
  stock->renderF10(newsItems(3));
  EXPECT_FALSE(stock->f10ListView);
}

}  // namespace

#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/view_renderer.h"
#include "stock/zu_f10_news_fund_flow_view.h"

namespace {

TEST_F(BlocksTest, FundFlowSharesAndTheRing) {
  auto view = ZUF10NewsFundFlowView::create();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->pie.lock()->isHidden());
  // Each pair is inflow and outflow, going from small orders to super-large ones. Shares are taken
  // of everything together, 100 in and 100 out, so the first pair gives 10 / 200 = 5.0% in and 30
  // / 200 = 15.0% out.
  view->setFundflowArray(Json::parse("[[10, 30], [20, 20], [30, 10], [40, 40]]"));
  EXPECT_FALSE(view->pie.lock()->isHidden());
  const std::pair<std::weak_ptr<UILabel>, const char*> expected[] = {
      {view->inSuperFlowLabel, "超大流入:20.0%"}, {view->inBigFlowLabel, "大单流入:15.0%"},
      {view->inMidFlowLabel, "中单流入:10.0%"},   {view->inSmallFlowLabel, "小单流入:5.0%"},
      {view->outSmallFlowLabel, "小单流出:15.0%"}, {view->outMidFlowLabel, "中单流出:10.0%"},
      {view->outBigFlowLabel, "大单流出:5.0%"},   {view->outSuperFlowLabel, "超大流出:20.0%"}};
  for (const auto& [label, textWanted] : expected) EXPECT_EQ(text(label), textWanted);
  // The ring runs through the inflows from super-large to small and then the outflows from small
  // to super-large. Its data are fractions of the circle, so 20% is 0.2 * 360 = 72 degrees, and
  // the eight add up to 360.
  const double degrees[] = {72, 54, 36, 18, 54, 36, 18, 72};
  const auto& datas = view->pie.lock()->datas();
  ASSERT_EQ(datas.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(datas[i] * 360.0, degrees[i], 0.001);
  // Draws the view at scale 2 into a PNG for a person to look at; nothing in the picture is
  // checked here.
  CGBitmapContext context(view->bounds().size, 2);
  UIViewRenderer::renderInContext(*view, context);
  context.writePNG(tavi::testOutputPath("fund_flow.png"));

  // With a total of 0 the shares must come out as 0.0% and not as the result of a division by
  // zero.
  view->setFundflowArray(Json::parse("[[0, 0], [0, 0], [0, 0], [0, 0]]"));
  EXPECT_EQ(text(view->inSuperFlowLabel), "超大流入:0.0%");
  tavi::ScopedLogCapture log;
  // The inputs are too few pairs, a text in place of a number, an object, and numbers in place of
  // pairs. Good data is set before each one, so an empty view shows that the bad input cleared the
  // old figures and did not just leave them standing.
  for (const char* bad : {R"([[1, 2], [3, 4]])", R"([[1, 2], [3, 4], [5, "x"], [7, 8]])", R"({"a": 1})",
                          R"([1, 2, 3, 4])"}) {
    view->setFundflowArray(Json::parse("[[10, 30], [20, 20], [30, 10], [40, 40]]"));
    view->setFundflowArray(Json::parse(bad));
    EXPECT_TRUE(view->isEmpty()) << bad;
    EXPECT_TRUE(view->pie.lock()->isHidden()) << bad;
  }
  EXPECT_TRUE(log.contains("fund flow"));
  view->setFundflowArray(Json::array());
  EXPECT_TRUE(view->inFlowView.lock()->isHidden());
}

}  // namespace
