// The sector card view on its own: card and tile geometry, paging with the dots, what taps report,
// and how the two tile kinds print and colour a snapshot.
#include "market/zu_stock_plate_view.h"

#include <gtest/gtest.h>

#include "market/zu_market_common.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/ui_test_fixture.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace zu_stock_plate_view_test {

// Uses the code as the stock's name too, so a tile can be traced back to its snapshot. The percent
// is a fraction: 0.0123f prints as 1.23% in the tile test below.
std::shared_ptr<VTRealtime> snapshot(const std::string& code, const std::string& type, double price, float percent) {
  auto r = std::make_shared<VTRealtime>();
  r->stock = market::stockOf(code, type);
  r->stock->stockName = code;
  r->newPrice = price;
  r->priceChangePercent = percent;
  return r;
}

// Codes run from the prefix plus 0 to the prefix plus 5, which fills two rows of three. Prices go
// from 10 to 15 and changes from -0.02 to 0.03, so the set holds falling, unchanged (index 2) and
// rising stocks.
std::vector<std::shared_ptr<VTRealtime>> six(const char* prefix) {
  std::vector<std::shared_ptr<VTRealtime>> out;
  for (int i = 0; i < 6; ++i) out.push_back(snapshot(prefix + std::to_string(i), "XBHS.HY", 10 + i, 0.01f * (i - 2)));
  return out;
}

// Records each call in order. The tests compare whole vectors, so a report that comes twice or not
// at all fails as surely as a wrong one.
struct Delegate : ZUStockPlateViewDelegate {
  void stockPlateViewDidSelectedStock(ZUStockPlateView&, const std::shared_ptr<VTStock>& stock) override {
    selected.push_back(stock->stockCode);
  }
  void stockPlateViewTapMore(ZUStockPlateView&, long plateIndex) override { more.push_back(plateIndex); }
  std::vector<std::string> selected;
  std::vector<long> more;
};

class StockPlateViewTest : public UITestBase {
 protected:
  void SetUp() override {
    UITestBase::SetUp();
    window_ = makeWindow();
  }
  std::shared_ptr<UIWindow> window() const { return window_; }
  // The frame is set before the layout pass, because the card and tile sizes under test are worked
  // out from the view's width.
  std::shared_ptr<ZUStockPlateView> make(CGFloat width, bool dots) {
    auto view = makeStockPlateView<ZUStockPlateView>("ZUStockPlateItemType1Cell", dots, delegate_);
    view->setFrame(CGRectMake(0, 0, width, 265));
    window()->addSubview(view);
    view->layoutIfNeeded();
    return view;
  }
  // Gives null when there is no cell at that index or it is of another type, so callers assert the
  // result before use. The cell is laid out here so that its inner tile list has its size when a
  // test reads it.
  std::shared_ptr<ZUStockPlateCell> card(ZUStockPlateView& view, long index) {
    auto cell = std::dynamic_pointer_cast<ZUStockPlateCell>(view.collectionView()->cellForItemAtIndexPath({0, index}));
    if (cell) cell->layoutIfNeeded();
    return cell;
  }
  // Held by the fixture so that a test can read the records after the taps. Each test gets a new
  // fixture and so starts with empty vectors.
  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
  std::shared_ptr<UIWindow> window_;
};

TEST_F(StockPlateViewTest, CardsAndTilesTakeTheirWidthsFromTheViewAndTheMargin) {
  struct Case {
    CGFloat width;
    std::vector<CGFloat> tiles;
  };
  // The three widths add up to the view's width less 30: 345 for 375, 290 for 320 and 384 for 414.
  // Since 290 does not divide by three, the last column takes 96 where the others take 97.
  for (const Case& c : {Case{375, {115, 115, 115}}, Case{320, {97, 97, 96}}, Case{414, {128, 128, 128}}}) {
    SCOPED_TRACE(c.width);
    auto view = make(c.width, false);
    view->renderStockRealtimes({{"行业板块", six("BK")}});
    view->layoutIfNeeded();
    EXPECT_EQ(view->collectionView()->frame(), CGRectMake(0, 15, c.width, 230));
    EXPECT_TRUE(view->pageControl()->isHidden()) << "no dots asked for";
    auto first = card(*view, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame().size, CGSizeMake(c.width, 230));
    auto tiles = first->collectionView();
    tiles->layoutIfNeeded();
    for (long i = 0; i < 6; ++i) {
      auto attributes = tiles->layoutAttributesForItemAtIndexPath({0, i});
      ASSERT_TRUE(attributes);
      // The index modulo 3 is the column, so tiles 3 to 5 must repeat the widths of the first row.
      EXPECT_EQ(attributes->frame.size.width, c.tiles[i % 3]) << i;
      EXPECT_EQ(attributes->frame.size.height, 100);
    }
    // The second row starts under the 30-point head and the first row.
    EXPECT_EQ(tiles->layoutAttributesForItemAtIndexPath({0, 3})->frame.origin.x, 0);
    // Head and first row end at 30 + 100 = 130. The bound of 129 accepts exactly that and leaves
    // any gap between the rows open.
    EXPECT_GT(tiles->layoutAttributesForItemAtIndexPath({0, 3})->frame.origin.y, 129);
    view->removeFromSuperview();
  }
}

TEST_F(StockPlateViewTest, TwoPlatesPageWithTheDotsAndTapsReportTheCardAndTheStock) {
  auto view = make(375, true);
  view->renderStockRealtimes({{"涨幅榜", six("G")}, {"跌幅榜", six("L")}});
  view->layoutIfNeeded();
  EXPECT_FALSE(view->pageControl()->isHidden());
  EXPECT_EQ(view->pageControl()->numberOfPages(), 2);
  EXPECT_EQ(view->pageControl()->currentPage(), 0);

  // Half of the 375-point page is 187.5: an offset of 180 stays on page 0 and 190 turns to page 1,
  // with no full page scrolled yet.
  view->collectionView()->setContentOffset(CGPointMake(180, 0));
  EXPECT_EQ(view->pageControl()->currentPage(), 0) << "short of the middle";
  view->collectionView()->setContentOffset(CGPointMake(190, 0));
  EXPECT_EQ(view->pageControl()->currentPage(), 1);
  EXPECT_EQ(view->curPageIndex(), 1);

  // A full page of offset and a layout pass bring the second card on screen before it is asked
  // for.
  view->collectionView()->setContentOffset(CGPointMake(375, 0));
  view->layoutIfNeeded();
  auto second = card(*view, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->plateDict().first, "跌幅榜");
  // The card's own block and the head's button are two ways to the same report. Each must give the
  // zero-based plate index 1, hence two ones in the record.
  second->tapMoreBlock();
  auto head = std::dynamic_pointer_cast<ZUStockOnePlateHead>(second->viewForSupplementaryElementOfKind(
      *second->collectionView(), UICollectionElementKindSectionHeader, {0, 0}));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->titleLabel->text(), "跌幅榜");
  head->actionMore(nullptr);
  EXPECT_EQ(delegate_->more, (std::vector<long>{1, 1}));
  // L4 and not G4 shows that the tap was answered from the second card's list.
  ASSERT_TRUE(tavi::selectItem(*second->collectionView(), {0, 4}));
  EXPECT_EQ(delegate_->selected, (std::vector<std::string>{"L4"}));
}

TEST_F(StockPlateViewTest, ASeventhTileLiesBelowTheCardWhichDoesNotScroll) {
  auto view = make(375, false);
  auto seven = six("BK");
  seven.push_back(snapshot("BK6", "XBHS.HY", 1, 0));
  view->renderStockRealtimes({{"行业板块", seven}});
  view->layoutIfNeeded();
  auto first = card(*view, 0);
  ASSERT_TRUE(first);
  auto tiles = first->collectionView();
  tiles->layoutIfNeeded();
  EXPECT_FALSE(tiles->isScrollEnabled());
  // Index 6 opens a third row, which starts no higher than 30 + 2 * 100 = 230, the height of the
  // card.
  EXPECT_GE(tiles->layoutAttributesForItemAtIndexPath({0, 6})->frame.origin.y, 230);
}

// Price text and colours of the two tile kinds.
TEST_F(StockPlateViewTest, TilesPrintPricesByMarketAndColourThemByTheChange) {
  // The tiles are loaded here without a sector view, so the nibs have to be registered first.
  registerStockPlateNibs();
  auto type1 = tavi::InterfaceBuilder::loadObject<ZUStockPlateItemType1Cell>("ZUStockPlateItemType1Cell");
  auto type2 = tavi::InterfaceBuilder::loadObject<ZUStockPlateItemType2Cell>("ZUStockPlateItemType2Cell");
  ASSERT_TRUE(type1 && type2);
  struct Case {
    std::shared_ptr<ZUStockPlateItemCell> tile;
    const char* code;
    const char* type;
    float percent;
    const char* price;
    const char* change;
    UIColor colour;
  };
  // One price, 12.3456, serves all rows: the XBHS.HY type rounds it to two decimals, the other
  // types to three. The changes cover above, at and below zero, one colour for each.
  const Case cases[] = {
      {type1, "BK0475", "XBHS.HY", 0.0123f, "12.35", "1.23%", market::rgb(255, 77, 85)},
      {type1, "BK0475", "XBHS.HY", 0.0f, "12.35", "0.00%", market::rgb(63, 69, 63)},
      {type1, "00700", "XHKG-M.ES", -0.02f, "12.346", "-2.00%", market::rgb(82, 204, 122)},
      {type2, "BABA", "XNYS.ES", -0.02f, "12.346", "-2.00%", market::rgb(82, 204, 122)},
      {type2, "JD", "XNAS.ES", 0.0f, "12.346", "0.00%", market::rgb(63, 69, 63)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The same two tiles are drawn again from case to case, so each drawing must also replace the
    // text and colour left by the one before.
    c.tile->renderRealtime(snapshot(c.code, c.type, 12.3456, c.percent));
    EXPECT_EQ(c.tile->lastPxLabel.lock()->text(), c.price);
    EXPECT_EQ(c.tile->changeRateLabel.lock()->text(), c.change);
    // A type 1 tile colours its price and lets the quote style colour the change; a type 2 tile
    // sets the change's colour over the style.
    if (c.tile == type1) {
      EXPECT_EQ(c.tile->lastPxLabel.lock()->textColor(), c.colour);
    } else {
      EXPECT_EQ(c.tile->changeRateLabel.lock()->textColor(), c.colour);
    }
  }
  // A change of zero would print as 0.00%; with trade status 7 the status text takes its place.
  auto halted = snapshot("BK0475", "XBHS.HY", 12, 0);
  halted->tradeStatus = 7;
  type1->renderRealtime(halted);
  EXPECT_EQ(type1->changeRateLabel.lock()->text(), "停牌");
}

}  // namespace zu_stock_plate_view_test
