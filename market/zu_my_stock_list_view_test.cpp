// The watch-list table against the quote peer's demo market and the operator API peer, on the
// manual clock.
#include "market/zu_my_stock_list_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/nsstring_pingyin.h"
#include "market/market_test_support.h"
#include "platform/ui/list_test_helpers.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace zu_my_stock_list_view_test {

using market_test::Json;

// Records what the list tells its owner, so a test can check both that a call came and that none
// did: `deletes` is expected to stay 0 even after rows have been swiped off.
class Delegate : public ZUMyStockListViewDelegate {
 public:
  void myStockListViewShouldAddNewStock() override { ++adds; }
  void myStockListViewShouldDeleteStock(const std::shared_ptr<VTStock>&) override { ++deletes; }
  void myStockListViewDidSelectStock(const std::shared_ptr<VTStock>& stock) override { selected.push_back(stock); }
  int adds = 0;
  int deletes = 0;
  std::vector<std::shared_ptr<VTStock>> selected;
};

// Builds one record of the server's list. All three arguments are strings, so a swapped order
// still compiles: code, market, name. The market text, such as "XSHG.ESA", is what the tests later
// read back as the stock's code type.
Json favourite(const std::string& code, const std::string& market, const std::string& name) {
  return Json{{"stock_code", code}, {"stock_market", market}, {"stock_name", name}};
}

// A scripted refusal for the operator API peer. Once set for a function it answers the calls to it
// until the scripts are cleared.
tavi::ApiScript failure() {
  tavi::ApiScript script;
  script.kind = tavi::ApiScript::Kind::Failure;
  script.errorNo = 1;
  script.errorInfo = "删除失败";
  return script;
}

// Shanghai, a halted Shenzhen share, Hong Kong, US.
Json fourFavourites() {
  // The tests address these by position, both as rows and as array entries: 0 is 600519, 1 is
  // 000002, 2 is 00700 and 3 is AAPL. A new entry belongs at the end, or those indexes and the
  // expected orders change meaning.
  return Json::array({favourite("600519", "XSHG.ESA", "贵州茅台"), favourite("000002", "XSHE.ESA", "万科A"),
                      favourite("00700", "XHKG-M.ES", "腾讯控股"), favourite("AAPL", "XNAS.ES", "苹果")});
}

// Gives each test a fresh list of 375 by 400 points that is not yet in a window, so a test decides
// itself when the refresh timer starts.
class MyStockListViewTest : public market_test::MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    list_ = ZUMyStockListView::create();
    ASSERT_TRUE(list_);
    list_->setDelegate(delegate_);
    list_->setFrame(CGRectMake(0, 0, 375, 400));
  }
  void TearDown() override {
    // Leaving the window stops the refresh timer, so this comes before the list is released and
    // before the base fixture is torn down.
    list_->removeFromSuperview();
    list_.reset();
    MarketFixture::TearDown();
  }

  // Shows the list in the window and waits for the rows of the first quote answer.
  void showWithFavourites(const Json& favourites, size_t rows) {
    window()->addSubview(list_);
    list_->renderFavStockArray(favourites);
    // Waits on the row count alone, which marks the first answer only because the list starts
    // without rows. On a list that already has this many rows it would return at once.
    ASSERT_TRUE(runUntil([&] { return list_->stockRealtimeArray().size() == rows; }));
    // The tests read cells and touch rows right after this helper, so the table has to be laid out
    // with the new rows first.
    list_->layoutIfNeeded();
    list_->tableView()->layoutIfNeeded();
  }

  // The code type is part of the text because a code alone is not unique: 000001 is an index as
  // "000001/XSHG.MRI" and a share as "000001/XSHE.ESA".
  std::vector<std::string> rowCodes() const {
    std::vector<std::string> out;
    for (const auto& r : list_->stockRealtimeArray()) out.push_back(r->stock->stockCode + "/" + r->stock->codeType());
    return out;
  }
  // Written in the same form as rowCodes(), so that comparing the two vectors checks stocks and
  // order at once.
  std::vector<std::string> favouriteCodes() const {
    std::vector<std::string> out;
    for (const auto& s : list_->favStockArray()) out.push_back(s->stockCode + "/" + s->codeType());
    return out;
  }
  // Gives nullptr when the table hands out no cell for the row or one of another class, so callers
  // check it before they read labels.
  std::shared_ptr<ZUMyStockListCell> cell(long row) const {
    return std::dynamic_pointer_cast<ZUMyStockListCell>(
        list_->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
  }

  // The list keeps its delegate weakly; this pointer is what keeps the object alive during a test.
  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
  std::shared_ptr<ZUMyStockListView> list_;
};

TEST_F(MyStockListViewTest, WithoutFavouritesTheEmptyViewAsksForAStockAndNoQuoteGoesOut) {
  window()->addSubview(list_);
  // Half a second is well inside the first 5 s interval, so this covers what showing the list does
  // by itself and not a timer refresh.
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_FALSE(list_->emptyView()->isHidden());
  EXPECT_EQ(quoteRequests(), 0u);
  // The timer depends on the window, not on there being favourites.
  EXPECT_TRUE(list_->isRefreshTimerRunning());

  list_->emptyView()->actionAddNewStock(nullptr);
  // Asked of the data source directly, so the check does not depend on the table having laid its
  // footer out.
  auto footer = std::dynamic_pointer_cast<ZUMyStockListFooterView>(
      list_->viewForFooterInSection(*list_->tableView(), 0));
  ASSERT_TRUE(footer);
  footer->actionAddNewStock(nullptr);
  // One request came from the empty view and one from the footer; both end in the same delegate
  // call.
  EXPECT_EQ(delegate_->adds, 2);
  render(*list_, "watch_list_empty_375.png");
}

TEST_F(MyStockListViewTest, RowsComeFromSnapshotsWithTheMarketsDecimalsAndAHaltedDash) {
  window()->addSubview(list_);
  list_->renderFavStockArray(fourFavourites());
  EXPECT_TRUE(list_->emptyView()->isHidden());
  // The favourites are known by now, but rows are made from snapshots, and the run loop has not
  // run since the list was handed in.
  EXPECT_EQ(list_->tableView()->numberOfRowsInSection(0), 0) << "no rows before the quote answer";
  ASSERT_TRUE(runUntil([&] { return list_->stockRealtimeArray().size() == 4; }));
  list_->tableView()->layoutIfNeeded();
  ASSERT_EQ(list_->tableView()->numberOfRowsInSection(0), 4);

  struct Row {
    long row;
    std::string name, code;
    size_t decimals;
  };
  for (const Row& r : {Row{0, "贵州茅台", "600519", 2}, Row{1, "万科A", "000002", 2}, Row{2, "腾讯控股", "00700", 3},
                       Row{3, "苹果", "AAPL", 3}}) {
    auto c = cell(r.row);
    ASSERT_TRUE(c) << r.row;
    EXPECT_EQ(c->stockNameLabel.lock()->text(), r.name);
    EXPECT_EQ(c->stockCodeLabel.lock()->text(), r.code);
    const auto price = c->lastPxLabel.lock()->text();
    // Counts the digits after the point: "12.34" has length 5 and its point at 2, so 5 - 2 - 1 =
    // 2. A text without a point yields its whole length, because npos plus one wraps to zero: "--"
    // yields 2.
    EXPECT_EQ(price.size() - price.find('.') - 1, r.decimals) << price;
    EXPECT_EQ(c->pxChangeRateLabel.lock()->text().back(), '%');
  }

  // Halted (7 and 21) shows a grey dash; a suspension (8) keeps its price.
  const UIColor grey(206.0 / 255, 206.0 / 255, 206.0 / 255, 1);
  // Status 8 comes last on purpose of the check: the cell that has just shown the dash must get
  // both its price and its normal colour back when it is rendered again.
  for (int32_t status : {7, 21, 8}) {
    // A copy, so that changing the status leaves the list's own snapshot as the quote answer
    // brought it.
    auto realtime = std::make_shared<VTRealtime>(*list_->stockRealtimeArray()[0]);
    realtime->tradeStatus = status;
    auto c = cell(0);
    c->render(realtime);
    const bool halted = status != 8;
    EXPECT_EQ(c->lastPxLabel.lock()->text() == "--", halted) << status;
    EXPECT_EQ(c->lastPxLabel.lock()->textColor() == grey, halted) << status;
  }
  // Row 0 was rendered by hand above; reloading fills it from the list's snapshots again before
  // the picture is taken.
  list_->tableView()->reloadData();
  render(*list_, "watch_list_filled_375.png");

  list_->setFrame(CGRectMake(0, 0, 320, 400));
  list_->layoutIfNeeded();
  render(*list_, "watch_list_filled_320.png");
}

TEST_F(MyStockListViewTest, TheViewRefreshesEveryFiveSecondsWhileInAWindow) {
  showWithFavourites(fourFavourites(), 4);
  const auto first = quoteRequests();
  EXPECT_GE(first, 1u);
  // 4.9 s and then 0.2 s make 5.1 s, which puts the two checks on either side of one 5 s refresh.
  // The counts are compared for equality, so an extra request fails the test as well as a missing
  // one.
  tavi::RunLoop::main().runFor(4.9);
  ASSERT_TRUE(runUntil([&] { return quoteRequests() == first; }));
  tavi::RunLoop::main().runFor(0.2);
  ASSERT_TRUE(runUntil([&] { return quoteRequests() == first + 1; }));

  list_->removeFromSuperview();
  EXPECT_FALSE(list_->isRefreshTimerRunning());
  // Long enough for three refreshes, none of which may go out once the view has left the window.
  tavi::RunLoop::main().runFor(15);
  EXPECT_EQ(quoteRequests(), first + 1);
}

TEST_F(MyStockListViewTest, SortingOrdersRowsAndTheNextRequestAndHoldsForTheServersNextList) {
  // A Shanghai index and a Shenzhen share with one code: the sort must keep both favourites.
  auto favourites = fourFavourites();
  favourites.push_back(favourite("000001", "XSHG.MRI", "上证指数"));
  favourites.push_back(favourite("000001", "XSHE.ESA", "平安银行"));
  showWithFavourites(favourites, 6);
  auto head = list_->stockListHeadView();
  // The starting direction comes from the arrow's state, so the test reads it instead of assuming
  // one. If the arrow starts highlighted, the first tap sorts descending.
  const bool wasHighlighted = head->lastPxArrowImageView.lock()->isHighlighted();

  head->actionSortLastPx(nullptr);
  const bool ascending = !wasHighlighted;
  EXPECT_EQ(head->lastPxArrowImageView.lock()->isHighlighted(), ascending);
  auto prices = [&] {
    std::vector<double> out;
    for (const auto& r : list_->stockRealtimeArray()) out.push_back(r->newPrice);
    return out;
  };
  auto p = prices();
  // Running is_sorted over the reverse iterators checks for descending order; equal neighbours
  // pass in either direction.
  EXPECT_TRUE(ascending ? std::is_sorted(p.begin(), p.end()) : std::is_sorted(p.rbegin(), p.rend()));
  EXPECT_EQ(favouriteCodes(), rowCodes()) << "the next request goes out in row order";

  // A second tap on the same column only turns its direction round, so the expectation below is
  // the negation of the one above.
  head->actionSortLastPx(nullptr);
  p = prices();
  EXPECT_TRUE(!ascending ? std::is_sorted(p.begin(), p.end()) : std::is_sorted(p.rbegin(), p.rend()));
  EXPECT_EQ(favouriteCodes(), rowCodes());

  head->actionSortChange(nullptr);
  std::vector<float> changes;
  for (const auto& r : list_->stockRealtimeArray()) changes.push_back(r->priceChangePercent);
  // Each column has an arrow of its own, so the direction is read from this one after the tap; the
  // price taps say nothing about it.
  const bool changeAscending = head->changeArrowImageView.lock()->isHighlighted();
  EXPECT_TRUE(changeAscending ? std::is_sorted(changes.begin(), changes.end())
                              : std::is_sorted(changes.rbegin(), changes.rend()));

  head->actionSortAll(nullptr);
  EXPECT_EQ(favouriteCodes(), rowCodes());
  EXPECT_EQ(list_->favStockArray().size(), 6u);

  // The server's list is asked in its own order; its answer comes back in the order of the name sort
  // (two names share the letter P, and their order is open).
  auto letters = [&] {
    // Reduces the rows to one letter each, for example "g" for 贵州茅台, which leaves the order of the
    // two P names out of the comparison.
    std::string out;
    for (const auto& r : list_->stockRealtimeArray()) out += NSStringPingYin::pinyinFirstLetter(r->stock->stockName).substr(0, 1);
    return out;
  };
  const std::string byName = head->allArrowImageView.lock()->isHighlighted() ? "gppstw" : "wtsppg";
  EXPECT_EQ(letters(), byName);
  list_->renderFavStockArray(favourites);
  const std::vector<std::string> serverOrder{"600519/XSHG.ESA", "000002/XSHE.ESA", "00700/XHKG-M.ES",
                                            "AAPL/XNAS.ES",    "000001/XSHG.MRI", "000001/XSHE.ESA"};
  // Holds right after the call: the kept sort is applied to the answer, not to the incoming list.
  EXPECT_EQ(favouriteCodes(), serverOrder);
  // The favourites leave the server's order only when the sorted answer arrives, so this doubles
  // as the wait for it. It works because neither name order equals the server's: 000002 (W) is
  // second there, but last or first by name.
  ASSERT_TRUE(runUntil([&] { return favouriteCodes() != serverOrder; }));
  EXPECT_EQ(letters(), byName);
}

// A stock taken off elsewhere (its detail's －删除自选, then back) leaves its row as the list comes,
// not only with the next quote answer; a quote answer asked for the list as it was before, landing
// late, brings no row of it back; and a list that goes empty keeps no row under the empty view.
TEST_F(MyStockListViewTest, AStockTakenOffLeavesItsRowAtOnceAndALateAnswerBringsItNotBack) {
  showWithFavourites(fourFavourites(), 4);
  // Copies the vector, so the four snapshots remain available after the list has dropped rows from
  // its own.
  const auto asked = list_->stockRealtimeArray();  // the quotes of the four, as a late answer has them
  Json three = fourFavourites();
  three.erase(1);  // 万科A
  list_->renderFavStockArray(three);
  // Checked without running the loop, so the row must have gone inside renderFavStockArray itself
  // and not through a later answer.
  EXPECT_EQ(rowCodes(), (std::vector<std::string>{"600519/XSHG.ESA", "00700/XHKG-M.ES", "AAPL/XNAS.ES"}));
  EXPECT_EQ(list_->tableView()->numberOfRowsInSection(0), 3);
  list_->renderStockRealtimes(asked);
  EXPECT_EQ(rowCodes(), (std::vector<std::string>{"600519/XSHG.ESA", "00700/XHKG-M.ES", "AAPL/XNAS.ES"}));

  list_->renderFavStockArray(Json::array());
  EXPECT_FALSE(list_->emptyView()->isHidden());
  EXPECT_EQ(list_->tableView()->numberOfRowsInSection(0), 0);
  // With no favourites left, none of the four snapshots matches one, and the table must stay
  // empty.
  list_->renderStockRealtimes(asked);
  EXPECT_EQ(list_->tableView()->numberOfRowsInSection(0), 0);
}

// However the favourites change (the server's list adding, dropping, reordering or repeating
// stocks, a row swiped off, the head sorting the list), the next refresh shows a row for each favourite in their
// order; and an answer that lands after the change, asked before it or bringing other stocks
// besides, shows rows of favourites only.
TEST_F(MyStockListViewTest, EveryAnswerIsKeptToTheFavouritesAsTheyAreAfterAnyChange) {
  // The swipe case below deletes a stock, and a successful delete also forgets the locally stored
  // favourite, so the store has to hold the same four.
  storeFavourites({{"600519", "XSHG.ESA"}, {"000002", "XSHE.ESA"}, {"00700", "XHKG-M.ES"}, {"AAPL", "XNAS.ES"}});
  showWithFavourites(fourFavourites(), 4);
  const Json four = fourFavourites();
  Json five = four;
  five.push_back(favourite("600030", "XSHG.ESA", "中信证券"));
  Json three = four;
  three.erase(2);  // 腾讯控股
  Json reversed = Json::array();
  for (auto it = four.rbegin(); it != four.rend(); ++it) reversed.push_back(*it);
  Json twice = four;
  // Five entries but four different stocks; the repeated one is expected to get a row for each
  // entry, hence 5 rows in its case.
  twice.push_back(four[1]);  // 万科A again
  // Snapshots a late answer may bring besides the four's: one the server's list may add, one never
  // a favourite.
  auto snapshotOf = [](const char* code, const char* type) {
    // Fills in only the code and the code type, the two values by which a snapshot is matched to a
    // favourite.
    auto realtime = std::make_shared<VTRealtime>();
    realtime->stock = std::make_shared<VTStock>();
    realtime->stock->stockCode = code;
    realtime->stock->setCodeType(type);
    return realtime;
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    size_t rows;
  };
  const Case cases[] = {
      {"the server's list adds one", [&] { list_->renderFavStockArray(five); }, 5},
      {"the server's list drops one", [&] { list_->renderFavStockArray(three); }, 3},
      {"the server's list in another order", [&] { list_->renderFavStockArray(reversed); }, 4},
      {"a row swiped off",
       [&] {
         ASSERT_TRUE(tavi::swipeRow(*list_->tableView(), NSIndexPath::indexPathForRow(1, 0), "删除"));
         ASSERT_TRUE(runUntil([&] { return list_->favStockArray().size() == 3; }));
       },
       3},
      {"the head sorting by change", [&] { list_->stockListHeadView()->actionSortChange(nullptr); }, 4},
      {"the head sorting again, by name", [&] { list_->stockListHeadView()->actionSortAll(nullptr); }, 4},
      {"the server's list naming one twice, sorted", [&] { list_->renderFavStockArray(twice); }, 5},
  };
  // The cases share one list and their order matters. The swipe comes before any sorting, so its
  // row 1 is still 000002; the name sort set by the sixth case is still in force for the last one,
  // which is why that case is called sorted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_->renderFavStockArray(four);
    ASSERT_TRUE(runUntil([&] { return rowCodes().size() == 4; }));
    // Four rows may already be there from before the reset, so the wait above does not prove that
    // the answer for these four has landed. One more second lets it in, so it cannot be taken for
    // the answer to the change.
    tavi::RunLoop::main().runFor(1);  // the four's own answer in
    auto late = list_->stockRealtimeArray();
    // Taken before the change, so that a request sent by the change itself is counted as a new
    // one.
    const size_t quotes = quoteRequests();
    c.change();
    ASSERT_TRUE(runUntil([&] { return quoteRequests() > quotes; }));
    // The wait above ends when the request is out; this second is for its answer to arrive and be
    // shown.
    tavi::RunLoop::main().runFor(1);
    EXPECT_EQ(rowCodes().size(), c.rows);
    EXPECT_EQ(rowCodes(), favouriteCodes());

    late.push_back(snapshotOf("600030", "XSHG.ESA"));
    late.push_back(snapshotOf("999999", "XSHG.ESA"));
    // Rows come from the answer, not from the favourites. After 00700 was dropped, only three of
    // these six snapshots may show; after 600030 was added, five may; with 000002 listed twice the
    // late answer names it once, so four rows are expected, not five.
    list_->renderStockRealtimes(late);
    auto favourites = favouriteCodes();
    // binary_search needs sorted input. Both sides are sorted for the comparison too, because a
    // column sort may be in force and only membership is checked here.
    std::sort(favourites.begin(), favourites.end());
    std::vector<std::string> ofFavourites;
    for (const auto& r : late) {
      const std::string code = r->stock->stockCode + "/" + r->stock->codeType();
      if (std::binary_search(favourites.begin(), favourites.end(), code)) ofFavourites.push_back(code);
    }
    auto shown = rowCodes();
    std::sort(shown.begin(), shown.end());
    std::sort(ofFavourites.begin(), ofFavourites.end());
    EXPECT_EQ(shown, ofFavourites) << "the late answer";
  }
}

TEST_F(MyStockListViewTest, TappingARowSelectsItsStock) {
  showWithFavourites(fourFavourites(), 4);
  // Row 2 is 00700 because nothing has been sorted yet and the rows follow the server's order.
  ASSERT_TRUE(tavi::selectRow(*list_->tableView(), NSIndexPath::indexPathForRow(2, 0)));
  ASSERT_EQ(delegate_->selected.size(), 1u);
  EXPECT_EQ(delegate_->selected[0]->stockCode, "00700");
}

TEST_F(MyStockListViewTest, SwipeDeleteForgetsTheFavouriteOnlyAfterTheServersSuccess) {
  storeFavourites({{"600519", "XSHG.ESA"}, {"000002", "XSHE.ESA"}});
  showWithFavourites(Json::array({favourite("600519", "XSHG.ESA", "贵州茅台"), favourite("000002", "XSHE.ESA", "万科A")}), 2);
  auto& table = *list_->tableView();

  apiPeer().script("user", "func_user_stock_delete", failure());
  // Later checks compare with this count, so requests already recorded by the peer do not matter.
  const auto sent = apiPeer().requestsFor("user", "func_user_stock_delete").size();
  ASSERT_TRUE(tavi::swipeRow(table, NSIndexPath::indexPathForRow(0, 0), "删除"));
  EXPECT_EQ(favouriteCountInStore(), 2u) << "nothing is forgotten before the server answers";
  ASSERT_TRUE(runUntil([&] { return apiPeer().requestsFor("user", "func_user_stock_delete").size() == sent + 1; }));
  // Nothing visible marks a refused delete, so there is no condition to wait for; the half second
  // gives the refusal time to arrive before the rows and the store are checked.
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(table.numberOfRowsInSection(0), 2);
  EXPECT_EQ(favouriteCountInStore(), 2u);

  apiPeer().clearScripts();
  // `left` is the number of rows after each delete. Row 0 is swiped both times: first 600519, then
  // 000002, which has moved up. The last request body therefore names 000002, and the empty view
  // appears only at 0.
  for (int left : {1, 0}) {
    ASSERT_TRUE(tavi::swipeRow(table, NSIndexPath::indexPathForRow(0, 0), "删除"));
    ASSERT_TRUE(runUntil([&] { return table.numberOfRowsInSection(0) == left; }));
    EXPECT_EQ(favouriteCountInStore(), static_cast<size_t>(left));
    EXPECT_EQ(list_->emptyView()->isHidden(), left > 0);
  }
  const auto body = apiPeer().lastBody("user", "func_user_stock_delete");
  EXPECT_NE(body.dump().find("000002"), std::string::npos) << body.dump();
  EXPECT_EQ(delegate_->deletes, 0);
}

// A finger drags 万科A's row open and takes its time: the quote refresh goes on every 5 s, the row's
// 删除 stays out, and a tap on it takes 万科A off.
TEST_F(MyStockListViewTest, ARowSwipedOpenByAFingerStaysOpenThroughTheRefreshAndItsDeleteTakesItOff) {
  storeFavourites({{"600519", "XSHG.ESA"}, {"000002", "XSHE.ESA"}, {"00700", "XHKG-M.ES"}, {"AAPL", "XNAS.ES"}});
  showWithFavourites(fourFavourites(), 4);
  auto& table = *list_->tableView();
  auto row = cell(1);
  ASSERT_TRUE(row);
  // Passing nullptr converts to window coordinates, which the drag needs because it is made on the
  // window.
  const CGFloat y = CGRectGetMidY(row->convertRectToView(row->bounds(), nullptr));
  tavi::drag(window(), CGPointMake(330, y), CGPointMake(100, y));
  // Lays the table out first so that the positions are current, then gives nullptr unless the
  // button is really on screen; finding its text in the view tree would not prove that the row is
  // open.
  auto deleteButton = [&]() -> std::shared_ptr<UIView> {
    table.layoutIfNeeded();
    auto shown = tavi::findViewWithText(list_, "删除");
    return shown && tavi::isVisibleOnScreen(*shown) ? shown : nullptr;
  };
  ASSERT_TRUE(deleteButton()) << "the row opened under the finger";
  const auto asked = quotePeer().requestCount(Q7FunctionRealtime);
  // Twelve seconds span two 5 s refreshes. The requests continue, but the answers are held while
  // the row is open, since reloading the rows would close it.
  tavi::RunLoop::main().runFor(12);
  ASSERT_GT(quotePeer().requestCount(Q7FunctionRealtime), asked) << "the refresh went on";
  ASSERT_TRUE(deleteButton()) << "still out after two refreshes";
  EXPECT_EQ(cell(1)->stockNameLabel.lock()->text(), "万科A");

  const auto sent = apiPeer().requestsFor("user", "func_user_stock_delete").size();
  EXPECT_TRUE(tavi::tapView(deleteButton()));
  ASSERT_TRUE(runUntil([&] { return table.numberOfRowsInSection(0) == 3; }));
  ASSERT_EQ(apiPeer().requestsFor("user", "func_user_stock_delete").size(), sent + 1);
  EXPECT_NE(apiPeer().lastBody("user", "func_user_stock_delete").dump().find("000002"), std::string::npos);
  EXPECT_EQ(rowCodes(), (std::vector<std::string>{"600519/XSHG.ESA", "00700/XHKG-M.ES", "AAPL/XNAS.ES"}));
}

TEST_F(MyStockListViewTest, ARowThatMovedBeforeTheServerAnsweredIsTheOneDeleted) {
  storeFavourites({{"600519", "XSHG.ESA"}, {"000002", "XSHE.ESA"}});
  showWithFavourites(Json::array({favourite("600519", "XSHG.ESA", "贵州茅台"), favourite("000002", "XSHE.ESA", "万科A")}), 2);
  auto& table = *list_->tableView();
  ASSERT_EQ(rowCodes()[0], "600519/XSHG.ESA");

  // Only sends the request; the loop has not run, so the answer is still to come. The sort below
  // then moves 600519 from row 0 to row 1, and a delete that remembered the row number would take
  // 000002 off instead.
  ASSERT_TRUE(tavi::swipeRow(table, NSIndexPath::indexPathForRow(0, 0), "删除"));
  // Before the answer the rows change order (贵州茅台 "G" after 万科A "W" in descending name order).
  list_->myStockListHeadDidSortAtIndex(0, false);
  ASSERT_EQ(rowCodes()[0], "000002/XSHE.ESA");
  ASSERT_TRUE(runUntil([&] { return table.numberOfRowsInSection(0) == 1; }));
  EXPECT_EQ(rowCodes(), std::vector<std::string>{"000002/XSHE.ESA"});
  EXPECT_EQ(favouriteCodes(), std::vector<std::string>{"000002/XSHE.ESA"});
  ASSERT_EQ(favouriteCountInStore(), 1u);
  // The store is checked as well as the rows, since the delete has to pick the right stock in
  // both; the count asserted above makes the first element valid.
  EXPECT_EQ(ZUCoreDataBusiManager::manager().findAllFavStocks()[0]->stockCode, "000002");
}

}  // namespace zu_my_stock_list_view_test
