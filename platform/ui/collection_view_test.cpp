/*
 * Drives collection views through layout, cell reuse, selection, deletion and scrolling, comparing
 * exact frames, offsets and delegate calls. One small object serves as both data source and
 * delegate, and a shared helper wires it to a view and runs a layout pass, so a test starts with
 * frames and cells in place. Selection callbacks append to a log, which lets a test check their
 * order too.
 */
#include "platform/ui/collection_view.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/ui/list_test_helpers.h"

namespace tavi {
namespace {

class Grid : public UICollectionViewDataSource, public UICollectionViewDelegate {
 public:
  // The braces list elements, so this is one section of six items, not six sections.
  std::vector<long> counts{6};
  std::optional<CGFloat> tileWidth;  // the sector grid: three tiles of a third of the width to a line
  std::vector<std::string> log;

  long numberOfSectionsInCollectionView(UICollectionView&) override { return static_cast<long>(counts.size()); }
  long numberOfItemsInSection(UICollectionView&, long s) override { return counts[s]; }
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override {
    auto cell = cv.dequeueReusableCellWithReuseIdentifier("tile", ip);
    if (cell) cell->setTag(ip.section * 1000 + ip.row);
    return cell;
  }
  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override {
    if (!tileWidth) return std::nullopt;
    CGFloat w = cv.bounds().size.width;
    // Rounds a third of the width to the nearest point and gives the remainder to the last tile,
    // so a line fills the view exactly: 320 splits into 107, 107 and 320 - 214 = 106.
    CGFloat base = std::floor(static_cast<float>(w / 3 + 0.5));
    return CGSizeMake(ip.row % 3 == 2 ? w - 2 * base : base, 100);
  }
  bool shouldSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& ip) override { return ip.row != 5; }
  void didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& ip) override { log.push_back("select " + std::to_string(ip.row)); }
  void didDeselectItemAtIndexPath(UICollectionView&, const NSIndexPath& ip) override { log.push_back("deselect " + std::to_string(ip.row)); }
};

std::shared_ptr<UICollectionView> makeCollection(std::shared_ptr<UICollectionViewLayout> layout, const std::shared_ptr<Grid>& grid,
                                                 CGRect frame = CGRectMake(0, 0, 320, 400)) {
  auto cv = makeUI<UICollectionView>(frame, std::move(layout));
  // The identifier must match the one Grid dequeues. Cells start with an empty frame because the
  // layout supplies the real one.
  cv->registerClass("tile", [](const std::string&) { return makeUI<UICollectionViewCell>(CGRectZero); });
  cv->setDataSource(grid);
  cv->setDelegate(grid);
  cv->layoutIfNeeded();
  return cv;
}

CGRect frameOf(UICollectionView& cv, long row, long section = 0) { return cv.layoutAttributesForItemAtIndexPath({section, row})->frame; }

TEST(CollectionViewTest, FlowLayoutSpreadsLinesAndTheLeftAlignedOneKeepsThemTogether) {
  auto grid = std::make_shared<Grid>();
  grid->counts = {3};
  auto flow = std::make_shared<UICollectionViewFlowLayout>();
  flow->itemSize = CGSizeMake(100, 50);
  flow->sectionInset = UIEdgeInsetsMake(10, 10, 10, 10);
  flow->headerReferenceSize = CGSizeMake(0, 30);
  auto cv = makeCollection(flow, grid);
  // 300 points of line hold two items; the first line spreads them to the ends.
  EXPECT_EQ(frameOf(*cv, 0), CGRectMake(10, 40, 100, 50));
  // The line's spare 100 points all go into its single gap, so the second item ends at the right
  // inset. The lone item below stays left.
  EXPECT_EQ(frameOf(*cv, 1), CGRectMake(210, 40, 100, 50));
  EXPECT_EQ(frameOf(*cv, 2), CGRectMake(10, 100, 100, 50));
  EXPECT_EQ(cv->contentSize(), CGSizeMake(320, 30 + 10 + 50 + 10 + 50 + 10));

  auto left = std::make_shared<UICollectionViewLeftAlignedLayout>();
  left->itemSize = CGSizeMake(100, 50);
  left->sectionInset = UIEdgeInsetsMake(10, 10, 10, 10);
  cv->setCollectionViewLayout(left);
  cv->layoutIfNeeded();
  EXPECT_EQ(frameOf(*cv, 1), CGRectMake(120, 10, 100, 50));
  EXPECT_EQ(cv->indexPathForItemAtPoint(CGPointMake(150, 30)), (NSIndexPath{0, 1}));
  EXPECT_FALSE(cv->indexPathForItemAtPoint(CGPointMake(300, 30)));
}

TEST(CollectionViewTest, SectorGridOfThirdsWithSizesFromTheDelegate) {
  auto grid = std::make_shared<Grid>();
  // Zero still counts as a set value, so the delegate's sizes apply; the number itself is not
  // read.
  grid->tileWidth = 0;
  auto left = std::make_shared<UICollectionViewLeftAlignedLayout>();
  left->minimumInteritemSpacing = 0;
  left->minimumLineSpacing = 0;
  left->headerReferenceSize = CGSizeMake(320, 30);
  auto cv = makeCollection(left, grid);
  EXPECT_EQ(frameOf(*cv, 0), CGRectMake(0, 30, 107, 100));
  EXPECT_EQ(frameOf(*cv, 2), CGRectMake(214, 30, 106, 100));
  EXPECT_EQ(frameOf(*cv, 3), CGRectMake(0, 130, 107, 100));
  EXPECT_EQ(cv->contentSize().height, 230);
  EXPECT_EQ(cv->visibleCells().size(), 6u);
}

TEST(CollectionViewTest, CellsAreReusedAndSelectionFollowsTheDelegateAndDeletions) {
  ScopedManualClock clock;
  auto grid = std::make_shared<Grid>();
  grid->counts = {100};
  auto left = std::make_shared<UICollectionViewLeftAlignedLayout>();
  left->itemSize = CGSizeMake(100, 100);
  left->minimumInteritemSpacing = 0;
  left->minimumLineSpacing = 0;
  auto cv = makeCollection(left, grid);
  EXPECT_EQ(cv->visibleCells().size(), 12u) << "four lines of three";
  auto first = cv->cellForItemAtIndexPath({0, 0});
  cv->setContentOffset(CGPointMake(0, 1000));
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 0}), nullptr);
  EXPECT_EQ(cv->indexPathsForVisibleItems().front(), (NSIndexPath{0, 30}));
  auto reused = cv->visibleCells();
  EXPECT_TRUE(std::find(reused.begin(), reused.end(), first) != reused.end()) << "a cell scrolled away comes back";

  EXPECT_TRUE(selectItem(*cv, {0, 31}));
  EXPECT_FALSE(cv->selectItemByUser({0, 5})) << "the delegate refuses it";
  EXPECT_TRUE(cv->selectItemByUser({0, 33}));
  // A new selection clears the old one first. The refused row 5 leaves no entry and does not
  // disturb row 31.
  EXPECT_EQ(grid->log, (std::vector<std::string>{"select 31", "deselect 31", "select 33"}));
  EXPECT_TRUE(cv->cellForItemAtIndexPath({0, 33})->isSelected());
  // The count changes before the delete is announced, as UIKit expects the data source to describe
  // the result already.
  grid->counts[0] = 99;
  cv->deleteItemsAtIndexPaths({{0, 10}});
  // Row 10 lay before the selected row 33, so the selection moves up one place with its item.
  EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 32}}));
  EXPECT_EQ(cv->dequeueReusableCellWithReuseIdentifier("unknown", {0, 0}), nullptr);

  cv->scrollToItemAtIndexPath({0, 98}, UICollectionViewScrollPositionBottom, false);
  // The 99 items make 33 lines, 3300 points high, so the last line meets the bottom edge at offset
  // 2900.
  EXPECT_EQ(cv->contentOffset().y, cv->contentSize().height - 400);
}

TEST(CollectionViewTest, CoverFlowShrinksFadesAndTurnsSideCardsAndSettlesOnACard) {
  ScopedManualClock clock;
  auto grid = std::make_shared<Grid>();
  grid->counts = {10};
  auto cover = std::make_shared<UICollectionViewCoverFlowLayout>();
  cover->itemSize = CGSizeMake(200, 300);
  cover->minimumLineSpacing = 0;
  cover->minimumInteritemSpacing = 0;
  // Insets of 60 centre a 200-point card in the 320-point view, so card n is centred at offset 200
  // * n.
  cover->sectionInset = UIEdgeInsetsMake(0, 60, 0, 60);
  cover->minCoverScale = 0.95;
  cover->minCoverOpacity = 0.5;
  auto cv = makeCollection(cover, grid, CGRectMake(0, 0, 320, 300));
  auto middle = cv->cellForItemAtIndexPath({0, 0});
  auto side = cv->cellForItemAtIndexPath({0, 1});
  ASSERT_TRUE(middle && side);
  EXPECT_DOUBLE_EQ(middle->alpha(), 1);
  EXPECT_DOUBLE_EQ(side->alpha(), 0.5);
  EXPECT_GT(middle->layer().zPosition(), side->layer().zPosition());
  EXPECT_FALSE(CATransform3DIsIdentity(side->layer().transform()));

  // A short drag settles with a card in the middle.
  scrollBy(*cv, CGPointMake(130, 0));
  // The drag of 130 passes the halfway mark of 100 between the first two resting offsets, so 200
  // is nearer.
  EXPECT_EQ(cv->contentOffset().x, 200) << "card 1 centred";
  EXPECT_DOUBLE_EQ(cv->cellForItemAtIndexPath({0, 1})->alpha(), 1);
}

}  // namespace
}  // namespace tavi
