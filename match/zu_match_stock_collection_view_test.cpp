/*
 * Drives the stock choice page as a person would, with taps on chips and buttons in a window, and
 * checks both what the page reports and what it draws. The fixture builds a page whose callbacks
 * append to vectors, so a test taps first and then reads what arrived, in order. The cases cover
 * the empty views, the order and survival of the choice, the find button, the chip sizes and the
 * finished layout. Those vectors belong to the fixture and not to a page, so a test that makes
 * several pages has to clear them in between.
 */
#include "match/zu_match_stock_collection_view.h"

#include "match/match_test_support.h"
#include "match/zu_match_common.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

// Each name is derived from its code, so "600000" is shown as "股600000" and a test can work out
// the expected text from the code alone.
Json stocks(std::initializer_list<const char*> codes) {
  Json list = Json::array();
  for (const char* code : codes) list.push_back({{"stock_code", code}, {"stock_name", std::string("股") + code}, {"stock_type", "4609"}});
  return list;
}

// The recorded values are copies, so a later change of the page's choice doesn't alter what was
// recorded.
class StockChoicePageTest : public ::testing::Test, public MatchFixture {
 protected:
  // The page is laid out in the window before the callbacks are set and before it has a list, so
  // each test starts from the state before the first list.
  std::shared_ptr<ZUMatchStockCollectionView> page(long type) {
    auto view = ZUMatchStockCollectionView::create();
    view->setType(type);
    window()->addSubview(view);
    view->layoutIfNeeded();
    view->findUserByHoldBlock = [this](const Json& chosen) { holds.push_back(chosen); };
    view->findUserByFavStockBlock = [this](const Json& chosen) { favs.push_back(chosen); };
    // Runs for a tap that un-chooses as well, so tapped is a log of taps and not the current
    // choice.
    view->selectedAStockBlock = [this](const Json& stock) { tapped.push_back(stock["stock_code"]); };
    return view;
  }
  // The result is checked so that a tap which selects nothing is reported here, and not only as a
  // puzzling difference in a later comparison.
  static void tap(ZUMatchStockCollectionView& view, long item) {
    EXPECT_TRUE(view.collectionView.lock()->selectItemByUser(NSIndexPath::indexPathForItem(item, 0)));
  }
  // Keeps the order of the records, so comparing the result with a vector checks the order of
  // choosing as well as the members.
  static std::vector<std::string> chosenCodes(const ZUMatchStockCollectionView& view) {
    std::vector<std::string> codes;
    for (const auto& r : view.selectedStockList()) codes.push_back(r["stock_code"]);
    return codes;
  }
  // One entry per request, each the whole chosen list that was handed over.
  std::vector<Json> holds, favs;
  std::vector<std::string> tapped;
};

// A null and an empty array have to look the same once set, while a page that was never given a
// list shows neither the empty view nor the bar.
TEST_F(StockChoicePageTest, EmptyAndNullListsShowThePagesEmptyViewAndHideTheFindBar) {
  struct Case {
    long type;
    Json list;
    const char *info, *button;
  } cases[] = {{0, Json(), "您还没有任何持仓", "去交易"},
               {0, Json::array(), "您还没有任何持仓", "去交易"},
               {1, Json(), "您还没有添加任何自选股", "添加自选股"},
               {1, Json::array(), "您还没有添加任何自选股", "添加自选股"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.info);
    auto view = page(c.type);
    EXPECT_TRUE(view->emptyView()->isHidden()) << "nothing shows before the first list";
    EXPECT_TRUE(view->bottomBar.lock()->isHidden());
    view->setStockList(c.list);
    EXPECT_FALSE(view->emptyView()->isHidden());
    EXPECT_TRUE(view->bottomBar.lock()->isHidden());
    EXPECT_EQ(view->emptyView()->infoLabel.lock()->text(), c.info);
    EXPECT_EQ(view->emptyView()->controlButton.lock()->titleForState(UIControlStateNormal), c.button);
    // Both actions are counted for both types, so a button that ran the other page's action, or
    // both, would fail.
    int trade = 0, add = 0;
    view->goTradeBlock = [&] { ++trade; };
    view->goAddFavStock = [&] { ++add; };
    tavi::tapButton(view->emptyView()->controlButton.lock());
    EXPECT_EQ(trade, c.type == 0 ? 1 : 0);
    EXPECT_EQ(add, c.type == 1 ? 1 : 0);
    // The same page then gets a stock, which shows that the empty view gives way again and isn't a
    // final state.
    view->setStockList(stocks({"600000"}));
    EXPECT_TRUE(view->emptyView()->isHidden());
    EXPECT_FALSE(view->bottomBar.lock()->isHidden());
    view->removeFromSuperview();
  }
}

TEST_F(StockChoicePageTest, ChipsAreChosenInTapOrderAndStayChosenAcrossReloads) {
  auto view = page(0);
  view->setStockList(stocks({"600000", "000001", "300750"}));
  auto collection = view->collectionView.lock();
  // The choice goes from [600000] to [600000, 000001], then to [000001] as the second tap on chip
  // 0 takes its record out. A further tap on chip 0 appends it again, giving [000001, 600000], so
  // a stock chosen anew goes to the end and doesn't get its old place back.
  tap(*view, 0);
  tap(*view, 1);
  tap(*view, 0);
  EXPECT_EQ(chosenCodes(*view), std::vector<std::string>{"000001"});
  tap(*view, 0);
  EXPECT_EQ(chosenCodes(*view), (std::vector<std::string>{"000001", "600000"}));
  EXPECT_EQ(tapped, (std::vector<std::string>{"600000", "000001", "600000", "600000"}));
  EXPECT_EQ(view->selectedStockList()[0], (Json{{"stock_code", "000001"}, {"stock_type", "4609"}, {"mark", true}}));

  // What a person sees: the chosen chip orange with white text and the check, the other outlined.
  collection->layoutIfNeeded();
  // Looks the cell up at every call, because after a reload an index can stand for another stock
  // or another cell.
  auto chip = [&](long i) {
    return std::dynamic_pointer_cast<ZUMatchStockCollectionCell>(collection->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(i, 0)));
  };
  auto chosen = chip(1), plain = chip(2);
  // An assertion that stops the test, since the lines below dereference both cells.
  ASSERT_TRUE(chosen && plain);
  EXPECT_EQ(chosen->stockNameLabel.lock()->text(), "股000001");
  EXPECT_EQ(chosen->boxView.lock()->backgroundColor(), zumatch::rgb(255, 136, 26));
  EXPECT_EQ(chosen->stockNameLabel.lock()->textColor(), UIColor::whiteColor());
  EXPECT_EQ(chosen->addButton.lock()->imageForState(UIControlStateNormal)->name(), "icon_matchcode_check");
  EXPECT_EQ(plain->stockNameLabel.lock()->textColor(), zumatch::grey(74));
  EXPECT_EQ(plain->stockCodeLabel.lock()->textColor(), zumatch::grey(117));
  EXPECT_EQ(plain->boxView.lock()->layer().borderColor(), zumatch::grey(151));
  EXPECT_EQ(plain->addButton.lock()->imageForState(UIControlStateNormal)->name(), "icon_matchcode_add");
  for (const auto& shown : {chosen, plain}) {
    auto button = shown->addButton.lock();
    // A picture of another size than its button would be scaled or leave a margin, so the two
    // sizes have to be equal.
    auto mark = button->imageForState(UIControlStateNormal);
    EXPECT_FALSE(mark->isPlaceholder()) << mark->name() << " is in the resources";
    EXPECT_EQ(mark->size(), button->frame().size) << mark->name() << " is drawn for the chip's button";
  }

  // A reload without the chosen 600000 keeps it chosen and hands it to the find button.
  view->setStockList(stocks({"000001", "300750"}));
  tavi::tapButton(view->findButton.lock());
  // Stops here if nothing was recorded, because the next lines index the first entry.
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_EQ(holds[0].size(), 2u);
  EXPECT_EQ(holds[0][1]["stock_code"], "600000");
  EXPECT_TRUE(favs.empty());
  collection->layoutIfNeeded();
  // Index 0 is now 000001, which was index 1 when it was tapped: the mark follows the stock's code
  // and not the chip's position.
  EXPECT_TRUE(chip(0)->isChosen());
  EXPECT_FALSE(chip(1)->isChosen());
}

TEST_F(StockChoicePageTest, TheFindButtonFollowsTheTypeAndTheStatus) {
  for (long type : {0L, 1L}) {
    SCOPED_TRACE(type);
    // The second round would otherwise still see the request recorded in the first.
    holds.clear();
    favs.clear();
    auto view = page(type);
    view->setStockList(stocks({"600000"}));
    auto find = view->findButton.lock();
    view->setStatus(ZUMatchStockCollectionView::Status::Finding);
    EXPECT_EQ(find->titleForState(UIControlStateNormal), "正在查找...");
    view->setStatus(ZUMatchStockCollectionView::Status::Idle);
    EXPECT_EQ(find->titleForState(UIControlStateNormal), "寻找");
    tavi::tapButton(find);
    EXPECT_EQ(holds.size(), type == 0 ? 1u : 0u);
    EXPECT_EQ(favs.size(), type == 1 ? 1u : 0u);
    // Nothing was tapped, so the record must be an empty array. A null would fail the comparison.
    EXPECT_EQ((type == 0 ? holds : favs).at(0), Json::array()) << "an empty choice still goes to the screen";
    view->removeFromSuperview();
  }
}

// The sizes are computed by a static function, so no page is needed. The expected widths are
// bounds, apart from the capped one, because the measured text depends on the font.
TEST_F(StockChoicePageTest, ChipsGrowWithTheLongerTextUpToTheScreenWidthAndAre48High) {
  const CGFloat w = UIScreen::mainScreen().bounds().size.width;
  const CGSize shortChip = ZUMatchStockCollectionView::itemSize("平安", "000001");
  const CGSize longChip = ZUMatchStockCollectionView::itemSize("一个非常非常长的股票名称会超过屏幕的宽度再多一点点再多一点", "1");
  EXPECT_EQ(shortChip.height, 48);
  EXPECT_EQ(longChip.height, 48);
  EXPECT_GT(shortChip.width, 70);
  EXPECT_LT(shortChip.width, longChip.width);
  EXPECT_EQ(longChip.width, w - 10);
  // The code measured in 10 pt decides when it is the wider text.
  EXPECT_GT(ZUMatchStockCollectionView::itemSize("A", "0000000000000").width, ZUMatchStockCollectionView::itemSize("A", "0").width);
}

// Besides writing the picture, checks the geometry in numbers, so a broken layout fails without
// anyone looking at the image.
TEST_F(StockChoicePageTest, Renders) {
  auto view = page(0);
  view->setStockList(stocks({"600000", "000001", "300750", "601318", "000858"}));
  tap(*view, 1);
  tap(*view, 3);
  view->setBackgroundColor(zumatch::grey(244));
  view->layoutIfNeeded();
  renderToPng(*view, "match_stock_choice_page");

  // What a person sees: the five chips in the list's order, each whole inside the page and above the
  // find bar, none over another, the second and fourth chosen; the bar with its find button shown.
  auto frameOf = [](const UIView& v) { return v.convertRectToView(v.bounds(), nullptr); };
  auto collection = view->collectionView.lock();
  collection->layoutIfNeeded();
  auto bar = view->bottomBar.lock();
  auto find = view->findButton.lock();
  EXPECT_FALSE(bar->isHidden());
  EXPECT_TRUE(view->emptyView()->isHidden());
  EXPECT_EQ(find->titleForState(UIControlStateNormal), "寻找");
  EXPECT_TRUE(CGRectContainsRect(frameOf(*bar), frameOf(*find)));
  EXPECT_TRUE(CGRectContainsRect(frameOf(*view), frameOf(*bar)));
  const char* codes[] = {"600000", "000001", "300750", "601318", "000858"};
  std::vector<CGRect> chips;
  for (long i = 0; i < 5; ++i) {
    SCOPED_TRACE(codes[i]);
    auto cell = std::dynamic_pointer_cast<ZUMatchStockCollectionCell>(
        collection->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(i, 0)));
    ASSERT_TRUE(cell);
    const bool chosen = i == 1 || i == 3;
    EXPECT_EQ(cell->stockNameLabel.lock()->text(), std::string("股") + codes[i]);
    EXPECT_EQ(cell->stockCodeLabel.lock()->text(), codes[i]);
    EXPECT_EQ(cell->addButton.lock()->imageForState(UIControlStateNormal)->name(),
              chosen ? "icon_matchcode_check" : "icon_matchcode_add");
    const CGRect box = frameOf(*cell->boxView.lock());
    EXPECT_DOUBLE_EQ(frameOf(*cell).size.height, 48);
    EXPECT_TRUE(CGRectContainsRect(frameOf(*view), box));
    // Touching the bar's top edge is allowed, overlapping it isn't.
    EXPECT_LE(CGRectGetMaxY(box), frameOf(*bar).origin.y);
    auto nameLabel = cell->stockNameLabel.lock(), codeLabel = cell->stockCodeLabel.lock();
    const CGRect name = frameOf(*nameLabel), code = frameOf(*codeLabel);
    // The picture inside the button is measured, not the button, whose frame can be larger than
    // what is drawn.
    const CGRect mark = frameOf(*cell->addButton.lock()->imageView());
    for (const CGRect& part : {name, code, mark}) EXPECT_TRUE(CGRectContainsRect(box, part));
    // The texts themselves, whole, end before the mark's picture begins.
    for (const auto& label : {nameLabel, codeLabel}) {
      // The width the text needs is compared with the width the label has, with half a point of
      // slack. The same width, counted from the label's left edge, shows where the text ends,
      // which the label's own frame wouldn't tell.
      const CGFloat width = label->intrinsicContentSize().width;
      EXPECT_LE(width, label->bounds().size.width + 0.5) << label->text() << " cut off";
      EXPECT_LE(frameOf(*label).origin.x + width, mark.origin.x) << label->text();
    }
    // Compares with the earlier chips only and adds the box afterwards, so each pair is tested
    // once and no chip is tested against itself.
    for (const CGRect& before : chips) EXPECT_FALSE(CGRectIntersectsRect(before, box));
    chips.push_back(box);
  }
}

}  // namespace
