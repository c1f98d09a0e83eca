// The index grid on its own: tile widths, lines, colours, headers and taps.
#include "app/zu_stock_indexes_view.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/text_measure.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

// `percent` is a fraction, 0.005 for 0.50%. All snapshots share one code, so the tests tell them
// apart by name.
std::shared_ptr<VTRealtime> snapshot(const std::string& name, double price, float change, float percent) {
  auto r = std::make_shared<VTRealtime>();
  r->stock = ZUStockIndexesView::stockWithCode("000001", "XSHG.MRI");
  r->stock->stockName = name;
  r->newPrice = price;
  r->priceChange = change;
  r->priceChangePercent = percent;
  return r;
}

UIColor rgb(double r, double g, double b) { return UIColor(r / 255, g / 255, b / 255, 1); }

// Keeps the reported snapshots in order, so a test can check both how many taps arrived and which
// tile each came from.
class Taps : public ZUStockIndexesViewDelegate {
 public:
  void stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView&, const std::shared_ptr<VTRealtime>& r) override {
    chosen.push_back(r);
  }
  std::vector<std::shared_ptr<VTRealtime>> chosen;
};

class StockIndexesViewTest : public ::testing::Test {
 protected:
  void SetUp() override { CGGraphicsInstallBackend(); }

  // The grid is put in the fixture's window but not laid out; a test sets its data first and then
  // runs the layout itself.
  std::shared_ptr<ZUStockIndexesView> grid(CGFloat width, bool headers) {
    auto g = tavi::makeUI<ZUStockIndexesView>(CGRectMake(0, 0, width, 300));
    g->setShouldShowHeader(headers);
    app_.window()->addSubview(g);
    return g;
  }
  // Seven items give two full rows and a single tile on a third, named 指数0 to 指数6 so that a name
  // tells its row.
  static std::vector<std::shared_ptr<VTRealtime>> seven() {
    std::vector<std::shared_ptr<VTRealtime>> out;
    for (int i = 0; i < 7; ++i) out.push_back(snapshot("指数" + std::to_string(i), 3000 + i, 1.5f, 0.005f));
    return out;
  }
  // indexPathForItem takes the item before the section, the reverse of this helper's order. The
  // result is null when the collection view has no tile there, so tests lay out first.
  static std::shared_ptr<ZUStockIndexesCell> tile(ZUStockIndexesView& g, long section, long row) {
    return std::dynamic_pointer_cast<ZUStockIndexesCell>(
        g.collectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(row, section)));
  }

  tavi::testing_support::AppFixture app_;
};

TEST_F(StockIndexesViewTest, TileWidthsFillEachRowInSinglePrecision) {
  struct Case {
    CGFloat width;
    CGFloat w0, w1, w2;
  };
  // Rows 0, 4 and 5 are a first, a middle and a third tile; the last two lie in the second line,
  // which shows that the column comes from row % 3. Only 320 does not divide evenly, giving 107 +
  // 107 + 106.
  for (const auto& c : {Case{375, 125, 125, 125}, Case{320, 107, 107, 106}, Case{414, 138, 138, 138}}) {
    EXPECT_EQ(ZUStockIndexesView::tileWidth(c.width, 0), c.w0) << c.width;
    EXPECT_EQ(ZUStockIndexesView::tileWidth(c.width, 4), c.w1) << c.width;
    EXPECT_EQ(ZUStockIndexesView::tileWidth(c.width, 5), c.w2) << c.width;
  }
}

TEST_F(StockIndexesViewTest, SevenTilesMakeRowsOfThreeThreeAndOneWithoutARightLineOnEachThird) {
  auto g = grid(320, false);
  g->setDatas({{"国内指数", seven()}});
  // The order matters: the grid's layout gives the collection view its frame and reloads it, and
  // only then can the collection view's own layout make the tiles.
  g->layoutIfNeeded();
  g->collectionView()->layoutIfNeeded();
  ASSERT_EQ(g->collectionView()->numberOfItemsInSection(0), 7);
  for (long row = 0; row < 7; ++row) {
    auto t = tile(*g, 0, row);
    ASSERT_TRUE(t) << row;
    EXPECT_EQ(t->rightSeperatorLine()->isHidden(), row % 3 == 2) << row;
    EXPECT_EQ(t->frame().size.width, ZUStockIndexesView::tileWidth(320, row)) << row;
    EXPECT_EQ(t->frame().size.height, 80);
  }
  // Row 6 starts the third line: x is 0, and y is two lines of the default 80 points, 160.
  EXPECT_EQ(tile(*g, 0, 6)->frame().origin.x, 0);
  EXPECT_EQ(tile(*g, 0, 6)->frame().origin.y, 160);

  // Resizing recomputes the widths.
  g->setFrame(CGRectMake(0, 0, 375, 300));
  g->layoutIfNeeded();
  g->collectionView()->layoutIfNeeded();
  // Row 2 is the third tile, which was 106 wide at 320 and is 125 at 375.
  EXPECT_EQ(tile(*g, 0, 2)->frame().size.width, 125);
}

TEST_F(StockIndexesViewTest, TilesTakeTheRiseFallOrFlatColour) {
  auto g = grid(375, false);
  g->setDatas({{"国内指数", {snapshot("上证指数", 3231.02, 12.5f, 0.0039f), snapshot("深证成指", 10000, -50.0f, -0.005f),
                              snapshot("创业板指", 2000, 0, 0)}}});
  g->layoutIfNeeded();
  g->collectionView()->layoutIfNeeded();
  struct Case {
    long row;
    std::string price, change;
    UIColor colour;
  };
  // One case for each sign. The flat colour differs from the grey the labels are built with, so
  // the third case also shows that a zero change is rendered and not skipped.
  for (const auto& c : {Case{0, "3231.02", "12.50 0.39%", rgb(255, 77, 85)},
                        Case{1, "10000.00", "-50.00 -0.50%", rgb(82, 204, 122)},
                        Case{2, "2000.00", "0.00 0.00%", rgb(63, 69, 63)}}) {
    auto t = tile(*g, 0, c.row);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->lastPxLabel()->text(), c.price);
    EXPECT_EQ(t->pxChangeLabel()->text(), c.change);
    EXPECT_EQ(t->lastPxLabel()->textColor(), c.colour) << c.row;
    EXPECT_EQ(t->pxChangeLabel()->textColor(), c.colour) << c.row;
  }
  // The picture is only written out; no expectation depends on it.
  CGBitmapContext context(g->bounds().size, 2);
  UIViewRenderer::renderInContext(*g, context);
  context.writePNG(tavi::testOutputPath("index_strip_375.png"));
}

// Futures of one index differ only in their contract month at the end of the name; every name
// keeps to its 80-point label, and two contracts never read alike.
TEST_F(StockIndexesViewTest, TileNamesFitTheirLabelAndKeepTheContractMonth) {
  struct Case {
    std::string name;
    bool shrinks;  // below 13 points
    std::string ends;
  };
  // Four Chinese characters at 13 points take about 52 of the label's 80 points, so the first name
  // keeps its size. The others have at least six, about 78 points, before their digits, and must
  // shrink.
  const std::vector<Case> cases = {
      {"上证指数", false, "上证指数"},
      {"上证50指数期货2612", true, "2612"},
      {"上证50指数期货2701", true, "2701"},
      {"中证1000指数期货2612", true, "2612"},
      {"沪深300指数期货2703", true, "2703"},
  };
  std::vector<std::shared_ptr<VTRealtime>> tiles;
  for (const auto& c : cases) tiles.push_back(snapshot(c.name, 2500, 1, 0.001f));
  // The tiles differ in width between the two grids, but the name label stays 80 × 16 in both, so
  // the same expectations hold.
  for (CGFloat width : {320.0, 375.0}) {
    auto g = grid(width, false);
    g->setDatas({{"股指期货", tiles}});
    g->layoutIfNeeded();
    g->collectionView()->layoutIfNeeded();
    std::vector<std::string> shown;
    for (size_t row = 0; row < cases.size(); ++row) {
      const Case& c = cases[row];
      auto label = tile(*g, 0, static_cast<long>(row))->stockNameLabel();
      // The label is laid out before its lines and effective font are read, so both belong to the
      // frame it has now.
      label->layoutIfNeeded();
      const auto lines = label->displayedLines();
      ASSERT_EQ(lines.size(), 1u) << c.name;
      shown.push_back(lines[0]);
      const UIFont font = label->effectiveFont();
      EXPECT_EQ(label->bounds().size, CGSizeMake(80, 16)) << c.name;
      EXPECT_LE(TextMeasurer::current().widthOfLine(lines[0], font), 80) << c.name;
      EXPECT_EQ(font.pointSize() < 13, c.shrinks) << c.name << " at " << font.pointSize();
      // The smallest scale of 0.7 gives 9.1 points, just above this limit.
      EXPECT_GE(font.pointSize(), 9) << c.name;
      EXPECT_TRUE(lines[0].size() >= c.ends.size() && lines[0].ends_with(c.ends)) << lines[0];
    }
    // Compares the names as displayed, after shrinking and cutting, since different full names
    // could still be cut to the same text.
    for (size_t a = 0; a < shown.size(); ++a) {
      for (size_t b = a + 1; b < shown.size(); ++b) EXPECT_NE(shown[a], shown[b]) << width;
    }
    if (width == 320) {
      CGBitmapContext context(g->bounds().size, 2);
      UIViewRenderer::renderInContext(*g, context);
      context.writePNG(tavi::testOutputPath("index_futures_320.png"));
    }
    // Taken out of the window so that the next width is tested with its own grid alone.
    g->removeFromSuperview();
  }
}

TEST_F(StockIndexesViewTest, HeadersAndTapsReachTheOwnerOnlyWhenItListens) {
  auto g = grid(375, true);
  std::vector<std::string> more;
  // The second section has a title and no items: its header must still be available while its item
  // count is 0.
  g->setDatas({{"国内指数", seven()}, {"其它", {}}});
  g->layoutIfNeeded();
  g->collectionView()->layoutIfNeeded();
  ASSERT_EQ(g->collectionView()->numberOfSections(), 2);
  EXPECT_EQ(g->collectionView()->numberOfItemsInSection(1), 0);

  // Asks the data source method directly for section 1, so the check does not depend on which
  // headers the collection view has placed.
  auto header = std::dynamic_pointer_cast<ZUStockIndexesHeader>(g->viewForSupplementaryElementOfKind(
      *g->collectionView(), UICollectionElementKindSectionHeader, NSIndexPath::indexPathForItem(0, 1)));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->titleLabel()->text(), "其它");
  EXPECT_FALSE(header->moreButton()->isHidden());
  header->actionMore(nullptr);  // no more-block yet: nothing
  g->setMoreBlock([&](const std::string& title) { more.push_back(title); });
  // The same header, rendered before the block was set, now reports its title, because the grid
  // looks up moreBlock_ at each tap.
  header->actionMore(nullptr);
  EXPECT_EQ(more, std::vector<std::string>{"其它"});

  EXPECT_TRUE(tavi::selectItem(*g->collectionView(), NSIndexPath::indexPathForItem(1, 0)));  // no delegate: nothing
  // The grid keeps only a weak reference to its delegate, so this local pointer is what keeps it
  // alive for the tap below.
  auto taps = std::make_shared<Taps>();
  g->setDelegate(taps);
  ASSERT_TRUE(tavi::selectItem(*g->collectionView(), NSIndexPath::indexPathForItem(4, 0)));
  ASSERT_EQ(taps->chosen.size(), 1u);
  // Item 4 is in the second line, so the name shows that the item index is used as it stands, not
  // the column.
  EXPECT_EQ(taps->chosen[0]->stock->stockName, "指数4");

  // Clearing the data reloads at once: the section count drops from 2 to 0 without another layout.
  g->setDatas({});
  EXPECT_EQ(g->collectionView()->numberOfSections(), 0);
}

}  // namespace
