// The sectors page and the Hong Kong and US page against the quote peer's demo market: which
// rankings go out at each step, what the cards show, and what the pages hand up to the tab.
#include "market/zu_bankuai_view_controller.h"
#include "market/zu_gang_mei_stock_view_controller.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "market/market_test_support.h"
#include "market/zu_market_common.h"
#include "market/zu_stock_sort_list_view_controller.h"
#include "platform/ui/navigation_controller.h"

namespace zu_sector_pages_test {

using market_test::Json;

using Tab = market_test::RecordingTab;

std::vector<std::string> codes(const ZUStockPlate& plate) {
  std::vector<std::string> out;
  for (const auto& r : plate.second) out.push_back(r->stock->stockCode);
  return out;
}

// Puts a page of the given type inside a recording tab, so that both test groups share one setup.
// The tests send the appear call themselves, which lets them check a page that has not started
// refreshing.
template <class Page>
class PageFixture : public market_test::MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    tab_ = tavi::makeUI<Tab>();
    page_ = tavi::makeUI<Page>();
    navigation_ = market_test::showInTab(*window(), tab_, page_);
    tab_->view()->layoutIfNeeded();
    // Requests from building the page and its first layout are dropped, so the counts in the tests
    // start at nothing.
    quotePeer().clearRecords();
  }
  void TearDown() override {
    // Hiding stops the refresh timers. It is done here as well because a failed ASSERT leaves a
    // test before its own disappear call.
    page_->simulateViewDidDisappear();
    window()->setRootViewController(nullptr);
    navigation_.reset();
    page_.reset();
    tab_.reset();
    MarketFixture::TearDown();
  }
  std::shared_ptr<Tab> tab_;
  std::shared_ptr<Page> page_;
  std::shared_ptr<UINavigationController> navigation_;
};

using SectorsPageTest = PageFixture<ZUBankuaiViewController>;

// One refresh is two rankings, one per sector kind, so the count goes from 2 to 4 at the next
// timer fire and must stay at 4 once the page is hidden.
TEST_F(SectorsPageTest, ShowingThePageRanksBothSectorKindsEveryFiveSecondsUntilItHides) {
  page_->simulateViewDidAppear();
  auto& industry = *page_->hangYeStockPlateView();
  auto& ideas = *page_->gaiNianStockPlateView();
  ASSERT_TRUE(runUntil([&] { return !industry.plateDataArray().empty() && !ideas.plateDataArray().empty(); }));
  auto sent = rankings();
  ASSERT_EQ(sent.size(), 2u);
  // Puts the industry request first, so the whole list can be compared at once.
  if (sent[0].types == std::vector<std::string>{"XBHS.GN"}) std::swap(sent[0], sent[1]);  // they go out side by side
  EXPECT_EQ(sent, (std::vector<Ranking>{{{"XBHS.HY"}, 0, 6, 20038, 1, 0}, {{"XBHS.GN"}, 0, 6, 20038, 1, 0}}));
  EXPECT_EQ(industry.plateDataArray()[0].first, "行业板块");
  const size_t industries = market_test::demoWorldCount([](const demo::Security& s) { return s.type == "XBHS.HY"; });
  // The page asks for six rows, but a demo world with only four industry sectors would give four.
  EXPECT_EQ(codes(industry.plateDataArray()[0]).size(), std::min<size_t>(6, industries))
      << "the demo world's industry sectors, six at most";
  EXPECT_EQ(ideas.plateDataArray()[0].first, "概念板块");
  EXPECT_EQ(industry.plateDataArray()[0].second[0]->stock->codeType().substr(0, 4), "XBHS");

  // Stops just short of the five-second interval; the 0.2 seconds that follow step over it.
  tavi::RunLoop::main().runFor(4.9);
  EXPECT_EQ(rankings().size(), 2u);
  tavi::RunLoop::main().runFor(0.2);
  ASSERT_TRUE(runUntil([&] { return rankings().size() == 4; }));
  page_->simulateViewDidDisappear();
  EXPECT_FALSE(page_->isRefreshTimerRunning());
  // Eleven seconds would hold two more fires if the timer were still running.
  tavi::RunLoop::main().runFor(11);
  EXPECT_EQ(rankings().size(), 4u);
}

// The cards are filled by a good round first, then a failing one runs, and the rows must be the
// ones from before.
TEST_F(SectorsPageTest, FailedRankingsLeaveTheCardsAsTheyWere) {
  page_->simulateViewDidAppear();
  auto& industry = *page_->hangYeStockPlateView();
  auto& ideas = *page_->gaiNianStockPlateView();
  ASSERT_TRUE(runUntil([&] { return !industry.plateDataArray().empty() && !ideas.plateDataArray().empty(); }));
  // With the timer stopped, the requetData call below is the only source of new requests.
  page_->simulateViewDidDisappear();
  // These are copies of the lists of row pointers, so the comparison at the end asks for the very
  // same snapshots, not just equal values.
  const auto industryBefore = industry.plateDataArray()[0].second;
  const auto ideasBefore = ideas.plateDataArray()[0].second;
  // (A head error the session does not recover from: the requests time out with no answer.)
  quotePeer().failWithHeadError(Q7FunctionSort, 9, 100);
  quotePeer().clearRecords();
  page_->requetData();
  tavi::RunLoop::main().runFor(30);
  // Without this check the test would also pass if nothing had been sent. It asks for at least
  // two, since a failing request may be tried again.
  EXPECT_TRUE(runUntil([&] { return rankings().size() >= 2u; }));
  EXPECT_EQ(industry.plateDataArray()[0].second, industryBefore);
  EXPECT_EQ(ideas.plateDataArray()[0].second, ideasBefore);
}

TEST_F(SectorsPageTest, ATileGoesUpToTheTabAndAnArrowOpensTheFullRankingOfItsKind) {
  auto stock = market::stockOf("BK0900", "XBHS.GN");
  // The page has not appeared here: passing a tap on needs neither loaded rows nor a running
  // timer.
  page_->stockPlateViewDidSelectedStock(*page_->gaiNianStockPlateView(), stock);
  ASSERT_EQ(tab_->passed.size(), 1u);
  EXPECT_EQ(tab_->passed[0].tag, "StockDetail");
  EXPECT_EQ(tab_->passed[0].stock, "BK0900");
  EXPECT_EQ(tab_->passed[0].from, page_);

  struct Case {
    std::shared_ptr<ZUStockPlateView> card;
    const char* title;
    const char* code;
  };
  for (const Case& c : {Case{page_->gaiNianStockPlateView(), "概念板块", "XBHS.GN"},
                        Case{page_->hangYeStockPlateView(), "行业板块", "XBHS.HY"}}) {
    // Takes away the list pushed by the case before, so that topViewController below can only be
    // the new one.
    navigation_->setViewControllers({tab_}, false);
    quotePeer().clearRecords();
    page_->stockPlateViewTapMore(*c.card, 0);
    tavi::RunLoop::main().runFor(0.4);
    auto list = std::dynamic_pointer_cast<ZUStockSortListViewController>(navigation_->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->theTitle(), c.title);
    EXPECT_TRUE(list->hidesBottomBarWhenPushed());
    ASSERT_TRUE(runUntil([&] { return !rankings().empty(); }));
    // The full list starts over at row 0 with pages of 20; it does not carry on from the card's
    // six rows.
    EXPECT_EQ(rankings()[0], (Ranking{{c.code}, 0, 20, 20038, 1, 0}));
  }
}

using GangMeiPageTest = PageFixture<ZUGangMeiStockViewController>;

// Follows the page from its first appearance through a switch of views and one timer round to
// hiding. The losers are asked only once the gainers have answered, so that order is checked,
// while the requests that go out side by side may come in either order.
TEST_F(GangMeiPageTest, ShowingThePageRefreshesBothViewsAndTheLosersFollowTheGainers) {
  page_->simulateViewDidAppear();
  auto gang = page_->gangView();
  auto mei = page_->meiView();
  // Waits for the slowest parts: two plates on the gainers and losers card mean that the second
  // request of that chain has been answered too.
  ASSERT_TRUE(runUntil([&] {
    return gang->gangGuZhangDiePlateView()->plateDataArray().size() == 2 &&
           !mei->hotMeiGuView()->plateDataArray().empty() && !gang->stockIndexesView()->datas().empty() &&
           !gang->gangGuHangYePlateView()->plateDataArray().empty();
  }));
  // The industry ranking and the gainers go out side by side, in either order; the losers follow the gainers.
  const auto sent = rankings();
  const Ranking industry{{"XBHK.HSHY"}, 0, 6, 20038, 1, 0};
  const Ranking gainers{{"XHKG-M.es"}, 0, 6, 20038, 1, 0};
  const Ranking losers{{"XHKG-M.es"}, 0, 6, 20038, 0, 0};
  ASSERT_EQ(sent.size(), 3u);
  // A request that was not sent gets position 3, the end of the list. The checks below therefore
  // prove presence as well as order: gainers before losers, and losers below 3, means both are
  // there.
  auto position = [&](const Ranking& r) { return std::find(sent.begin(), sent.end(), r) - sent.begin(); };
  EXPECT_LT(position(industry), 3);
  EXPECT_LT(position(gainers), position(losers));
  EXPECT_LT(position(losers), 3);
  auto sectors = rankings(Q7FunctionBlockSort);
  ASSERT_EQ(sectors.size(), 2u);
  if (sectors[0].types[0] == "1") std::swap(sectors[0], sectors[1]);  // the two US rankings go out side by side
  EXPECT_EQ(sectors, (std::vector<Ranking>{{{"2", "XBUS"}, 0, 10, 20038, 1, 0}, {{"1", "XBUS"}, 0, 10, 20038, 1, 0}}));
  ASSERT_FALSE(realtimeLists().empty());
  EXPECT_EQ(realtimeLists()[0], (std::vector<std::string>{"HSI/XHKG-I", "HZ5014/HKI"}));

  const auto& cards = gang->gangGuZhangDiePlateView()->plateDataArray();
  EXPECT_EQ(cards[0].first, "涨幅榜");
  EXPECT_EQ(cards[1].first, "跌幅榜");
  ASSERT_EQ(cards[0].second.size(), 6u);
  // Gainers run from the highest change down and losers from the lowest up; comparing the first
  // and last of six rows tells the two directions apart.
  EXPECT_GE(cards[0].second[0]->priceChangePercent, cards[0].second[5]->priceChangePercent);
  EXPECT_LE(cards[1].second[0]->priceChangePercent, cards[1].second[5]->priceChangePercent);
  EXPECT_EQ(mei->hotZhongGaiView()->plateDataArray()[0].first, "热点中概股");
  EXPECT_EQ(mei->hotMeiGuView()->plateDataArray()[0].first, "热点美股");
  EXPECT_EQ(gang->stockIndexesView()->datas()[0].second.size(), 2u);

  // The switch only shows and hides.
  page_->segmentedControl()->setSelectedSegmentIndex(1);
  // The action is called by hand, with the segment already set, because it reads the choice from
  // the control.
  page_->actionSwitch(page_->segmentedControl().get());
  EXPECT_TRUE(gang->isHidden());
  EXPECT_FALSE(mei->isHidden());
  // Both timers keep running, so the hidden view is up to date when the user switches back.
  EXPECT_TRUE(gang->isRefreshTimerRunning());
  EXPECT_TRUE(mei->isRefreshTimerRunning());
  tavi::RunLoop::main().runFor(5.1);
  // One more round doubles the US rankings from 2 to 4. The others need only reach 5 of 6, as the
  // second losers request may still be waiting for its gainers.
  ASSERT_TRUE(runUntil([&] { return rankings(Q7FunctionBlockSort).size() == 4 && rankings().size() >= 5; }));

  page_->simulateViewDidDisappear();
  EXPECT_FALSE(gang->isRefreshTimerRunning());
  EXPECT_FALSE(mei->isRefreshTimerRunning());
}

// Gainers and losers are shown together or not at all: a run that cannot bring six of each must
// not touch the card.
TEST_F(GangMeiPageTest, GainersAndLosersThatDoNotMakeTwelveLeaveTheCards) {
  auto gang = page_->gangView();
  // Two titled plates without rows, so any drawing by the failed run would show up as rows.
  const std::vector<ZUStockPlate> before{{"涨幅榜", {}}, {"跌幅榜", {}}};
  gang->gangGuZhangDiePlateView()->renderStockRealtimes(before);
  // The gainers fail (each try): the run ends before the losers are asked.
  quotePeer().failWithHeadError(Q7FunctionSort, 9, 100);
  // Called directly on a page that was not shown, so no industry ranking or timer round mixes with
  // the recorded requests.
  gang->requestZhangeDieBanKuai();
  tavi::RunLoop::main().runFor(30);
  // The peer records on its own thread: on a loaded machine the record may come after the clock moved.
  ASSERT_TRUE(runUntil([&] { return !rankings().empty(); }));
  // Order 1 asks for the gainers and 0 for the losers; there may be several records, because the
  // gainers are tried more than once.
  for (const auto& r : rankings()) EXPECT_EQ(r.order, 1) << "no losers request";
  EXPECT_TRUE(gang->gangGuZhangDiePlateView()->plateDataArray()[0].second.empty());
}

// Each tap goes from the view to the page and from there to the tab, so the recorded sender must
// be the page, not the inner view. The calls below and the wants table must keep the same order,
// as they are compared by position.
TEST_F(GangMeiPageTest, TheViewsHandTheirTapsToTheTabThroughThePage) {
  auto gang = page_->gangView();
  auto mei = page_->meiView();
  auto stock = market::stockOf("00700", "XHKG-M.ES");
  gang->actionShowHuGangTongList(nullptr);
  gang->stockPlateViewDidSelectedStock(*gang->gangGuHangYePlateView(), stock);
  gang->stockPlateViewTapMore(*gang->gangGuHangYePlateView(), 0);
  gang->stockPlateViewTapMore(*gang->gangGuZhangDiePlateView(), 0);
  // The number is the plate within the card: 0 opens the gainers, 1 the losers, which differ only
  // in title and orderType.
  gang->stockPlateViewTapMore(*gang->gangGuZhangDiePlateView(), 1);
  mei->stockPlateViewDidSelectedStock(*mei->hotMeiGuView(), stock);
  mei->stockPlateViewTapMore(*mei->hotZhongGaiView(), 0);
  mei->stockPlateViewTapMore(*mei->hotMeiGuView(), 0);

  struct Want {
    const char* tag;
    const char* stock;
    Json entry;
    bool empty;
  };
  const Want wants[] = {
      {"HuGangTong", "", Json(), true},
      {"StockDetail", "00700", Json(), false},
      {"StockList-Gang", "", Json{{"title", "行业板块"}, {"marketType", "XBHK.HSHY"}, {"orderType", 1}}, false},
      {"StockList-Gang", "", Json{{"title", "涨幅榜"}, {"marketType", "XHKG-M.es"}, {"orderType", 1}}, false},
      {"StockList-Gang", "", Json{{"title", "跌幅榜"}, {"marketType", "XHKG-M.es"}, {"orderType", 0}}, false},
      {"StockDetail", "00700", Json(), false},
      {"StockList-Mei", "", Json{{"title", "热点中概股"}, {"marketType", "2.XBUS"}, {"orderType", 1}}, false},
      {"StockList-Mei", "", Json{{"title", "热点美股"}, {"marketType", "1.XBUS"}, {"orderType", 1}}, false},
  };
  // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(tab_->passed.size(), std::size(wants));
  for (size_t i = 0; i < std::size(wants); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tab_->passed[i].tag, wants[i].tag);
    EXPECT_EQ(tab_->passed[i].stock, wants[i].stock);
    EXPECT_EQ(tab_->passed[i].entry, wants[i].entry);
    EXPECT_EQ(tab_->passed[i].empty, wants[i].empty);
    EXPECT_EQ(tab_->passed[i].from, page_);
  }
}

// An empty answer still gives one plate with its title, so the card keeps its heading instead of
// vanishing.
TEST_F(GangMeiPageTest, AnEmptyUsAnswerShowsTheCardTitleWithNoTiles) {
  auto mei = page_->meiView();
  mei->renderMeiGuHotMeiGuStockPlateView({});
  ASSERT_EQ(mei->hotMeiGuView()->plateDataArray().size(), 1u);
  EXPECT_EQ(mei->hotMeiGuView()->plateDataArray()[0].first, "热点美股");
  EXPECT_TRUE(mei->hotMeiGuView()->plateDataArray()[0].second.empty());
}

}  // namespace zu_sector_pages_test
