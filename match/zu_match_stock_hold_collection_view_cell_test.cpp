/*
 * Exercises the held-stock carousel cell through what it takes in and gives out: records go in by
 * render(), questions about a stock's sectors come out through queryStockBlocks, and button taps
 * come back as indexes. The fixture holds the questions with their callbacks instead of answering,
 * so a test decides when an answer lands and what has happened to the card by then. The chosen
 * flags sit in one array shared by fixture and cell, so the effect of a tap is read straight from
 * it. Cards exist only after a render, and scrolling needs the test clock moved on before they are
 * read.
 */
#include "match/zu_match_stock_hold_collection_view_cell.h"

#include <map>

#include "match/match_test_support.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

class HeldStockCarouselTest : public ::testing::Test, public MatchFixture {
 protected:
  void SetUp() override {
    cell_ = ZUMatchStockHoldCollectionViewCell::create();
    ASSERT_NE(cell_, nullptr);
    window()->addSubview(cell_);
    // The quote server's answers are held until a test lets them go, so their order can be chosen.
    cell_->queryStockBlocks = [this](const std::shared_ptr<VTStock>& stock, ZUQ7DataManager::RealtimeListBlock block) {
      // Code and type are joined by a dot, so 600570 of type XSHG.ESA.SMSE is logged as
      // 600570.XSHG.ESA.SMSE. Nothing clears this log, so its front stays the first question of
      // the test.
      asked_.push_back(stock->stockCode + "." + stock->codeType());
      pending_.push_back({stock->stockCode, std::move(block)});
    };
    cell_->actionChoseOneStockBlock = [this](long index) { reported_.push_back(index); };
    status_ = std::make_shared<ZUMatchChoseStatusArray>();
  }
  // Answers every question held, oldest first, with the sectors the table gives the stock.
  void answerSectors() {
    // The held questions are moved out before any callback runs. A callback that made a card ask
    // again would append to pending_ and upset a loop running over it; here the new question
    // simply waits for the next call.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [code, block] : pending) answer(code, block);
    tavi::runPendingTasks();
  }
  void answer(const std::string& code, const ZUQ7DataManager::RealtimeListBlock& block) {
    auto list = std::make_shared<VTRealtimeList>();
    // operator[] adds an empty entry for a code the table lacks, so an unknown stock is answered
    // with an empty list, just like 600519.
    for (const auto& name : sectors_[code]) {
      auto sector = std::make_shared<VTRealtime>();
      sector->stock = std::make_shared<VTStock>();
      sector->stock->stockName = name;
      list->push_back(sector);
    }
    block(list);
  }
  void render(const Json& records) {
    // One flag per record, all unchosen. The array is refilled in place, so the pointer the cell
    // holds stays the same one the tests read. A null Json has size 0 and gives an empty array.
    status_->assign(records.size(), false);
    cell_->renderUserStockArray(records, status_);
    tavi::runPendingTasks();
  }
  std::shared_ptr<ZUMatchStockHoldItemView> card(long index) {
    // The cast gives null for a missing view or one of another type.
    return std::dynamic_pointer_cast<ZUMatchStockHoldItemView>(cell_->carousel()->itemViewAtIndex(index));
  }
  static std::vector<std::string> chips(const ZUMatchStockHoldItemView& card) {
    std::vector<std::string> names;
    for (const auto& view : card.blockListView.lock()->subviews()) {
      // Subviews that are not labels are skipped, and the names keep the subviews' order, so
      // comparing the result checks order as well as content.
      if (auto label = std::dynamic_pointer_cast<UILabel>(view)) names.push_back(label->text());
    }
    return names;
  }
  static Json stock(const std::string& code, const std::string& name) {
    return Json{{"stock_code", code}, {"stock_name", name}, {"stock_type", "XSHG.ESA.SMSE"}};
  }

  std::shared_ptr<ZUMatchStockHoldCollectionViewCell> cell_;
  std::shared_ptr<ZUMatchChoseStatusArray> status_;
  std::vector<std::string> asked_;
  std::vector<std::pair<std::string, ZUQ7DataManager::RealtimeListBlock>> pending_;
  // The three stocks cover the cases that matter to the chips: six sectors, more than a card
  // shows; a single one; and none.
  std::map<std::string, std::vector<std::string>> sectors_{
      {"600570", {"软件开发", "金融科技", "云计算", "数字货币", "人工智能", "浙江板块"}},
      {"000001", {"银行"}},
      {"600519", {}},
  };
  std::vector<long> reported_;
};

TEST_F(HeldStockCarouselTest, CardsShowNameCodeAtMostFourSectorsAndTheMostHeldMarkOnTheFirstOnly) {
  render(Json::array({stock("600570", "恒生电子"), stock("000001", "平安银行"), stock("600519", "贵州茅台")}));
  // The empty view may be hidden or not attached at all; either counts as not showing.
  EXPECT_TRUE(cell_->emptyView()->isHidden() || !cell_->emptyView()->superview());
  ASSERT_EQ(cell_->carousel()->numberOfItems(), 3);
  answerSectors();
  EXPECT_EQ(asked_.front(), "600570.XSHG.ESA.SMSE") << "the card asks with the record's code and type";
  struct Case {
    long index;
    const char *name, *code;
    bool mostHeld;
    // For 600570 the table holds six names and the card is expected to keep the first four in
    // order, dropping the last two.
    std::vector<std::string> chips;
  } cases[] = {
      {0, "恒生电子", "600570", true, {"软件开发", "金融科技", "云计算", "数字货币"}},
      {1, "平安银行", "000001", false, {"银行"}},
      {2, "贵州茅台", "600519", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    cell_->showCardAtIndex(c.index);
    tavi::advanceClock(0.5);
    // Bringing a card forward can raise new questions, which stay held until answered here;
    // without this second round the chips could be missing.
    answerSectors();
    auto shown = card(c.index);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->stockNameLabel.lock()->text(), c.name);
    EXPECT_EQ(shown->stockCodeLabel.lock()->text(), c.code);
    EXPECT_EQ(!shown->mostHoldLabel.lock()->isHidden(), c.mostHeld);
    EXPECT_EQ(chips(*shown), c.chips);
    EXPECT_EQ(shown->selectedButton.lock()->titleForState(UIControlStateNormal), "选择");
  }
  // Chips lie left to right, 2 points apart, each its name's width + 6.
  auto first = card(0);
  ASSERT_NE(first, nullptr);
  const auto views = first->blockListView.lock()->subviews();
  // Asserted rather than expected, because the lines below index into the list. It also shows that
  // the container holds the four chips and nothing else.
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(views[0]->frame().origin.x, 0);
  EXPECT_EQ(views[0]->frame().origin.y, 3);
  EXPECT_EQ(views[0]->frame().size.height, 20);
  // For example, a name 48 points wide makes a chip of 54, and the next chip starts at 56.
  EXPECT_EQ(views[1]->frame().origin.x, views[0]->frame().size.width + 2);
}

TEST_F(HeldStockCarouselTest, AnEarlierSectorAnswerNeverAddsChipsToACardRenderedSince) {
  render(Json::array({stock("600570", "恒生电子")}));
  // The card renders twice (a reload) before the quote server answers the first question.
  cell_->reloadData();
  // One question comes from the first render and one from the reload, and neither has been
  // answered. Both answers carry 600570's six sectors, so a card that accepted both would end with
  // more than four chips.
  ASSERT_EQ(pending_.size(), 2u);
  answerSectors();
  EXPECT_EQ(chips(*card(0)).size(), 4u) << "one set of chips, not two";

  // A card reused for another stock drops the answer about the stock it showed before.
  auto reused = card(0);
  reused->renderStock(stock("600570", "恒生电子"), false, true);
  // No answer is let through between the two renders, so the question about 600570 is still open
  // when the card turns to 000001.
  reused->renderStock(stock("000001", "平安银行"), false, false);
  answerSectors();
  // Answers go out oldest first, so the six names for 600570 reach a card already showing 000001.
  // Only the later answer may leave a chip.
  EXPECT_EQ(chips(*reused), std::vector<std::string>{"银行"});
}

TEST_F(HeldStockCarouselTest, TheButtonFlipsItsCardsStateRedrawsAndReportsTheIndex) {
  render(Json::array({stock("600570", "恒生电子"), stock("000001", "平安银行"), stock("600519", "贵州茅台")}));
  cell_->showCardAtIndex(2);
  tavi::advanceClock(0.5);
  // The card is looked up again for every tap and check, since the redraw after a tap may put
  // another view at that index.
  tavi::tapButton(card(2)->selectedButton.lock());
  EXPECT_EQ(*status_, (ZUMatchChoseStatusArray{false, false, true}));
  EXPECT_EQ(reported_, std::vector<long>{2});
  auto chosen = card(2)->selectedButton.lock();
  EXPECT_EQ(chosen->titleForState(UIControlStateNormal), "");
  auto tick = chosen->imageForState(UIControlStateNormal);
  ASSERT_NE(tick, nullptr);
  EXPECT_FALSE(tick->isPlaceholder()) << "the tick alone shows on the chosen card";
  EXPECT_EQ(chosen->backgroundColor(), zumatch::grey(135));
  // The neighbour keeps the unchosen grey, so the tap changed its own card only.
  EXPECT_EQ(card(1)->selectedButton.lock()->backgroundColor(), zumatch::grey(216));

  tavi::tapButton(card(2)->selectedButton.lock());
  EXPECT_EQ(*status_, (ZUMatchChoseStatusArray{false, false, false}));
  // Taking the choice back is reported too, with the same index; the listener has to read the
  // status array to tell the two apart.
  EXPECT_EQ(reported_, (std::vector<long>{2, 2}));
  EXPECT_EQ(card(2)->selectedButton.lock()->titleForState(UIControlStateNormal), "选择");
  EXPECT_EQ(card(2)->selectedButton.lock()->imageForState(UIControlStateNormal), nullptr);
  renderToPng(*cell_, "match_held_stock_carousel");
}

TEST_F(HeldStockCarouselTest, NoHoldingsShowTheEmptyViewWhoseButtonsReachTheScreen) {
  int logins = 0, opens = 0;
  cell_->actionTradeLoginBlock = [&] { ++logins; };
  cell_->actionTradeQuickOpenBlock = [&] { ++opens; };
  // A missing list and an empty one must look the same.
  for (const Json& list : {Json(), Json::array()}) {
    SCOPED_TRACE(list.dump());
    render(list);
    auto empty = cell_->emptyView();
    EXPECT_FALSE(empty->isHidden());
    EXPECT_EQ(empty->superview(), cell_->contentView());
    EXPECT_EQ(cell_->carousel()->numberOfItems(), 0);
  }
  tavi::tapButton(cell_->emptyView()->tradeLoginButton.lock());
  tavi::tapButton(cell_->emptyView()->tradeOpenButton.lock());
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(opens, 1);
  renderToPng(*cell_, "match_held_stock_carousel_empty");

  // Holdings that arrive after an empty render must put the empty view away again.
  render(Json::array({stock("600570", "恒生电子")}));
  EXPECT_TRUE(cell_->emptyView()->isHidden());
}

TEST_F(HeldStockCarouselTest, NeighboursLie320PointsToTheSideAndTenBack) {
  auto carousel = cell_->carousel();
  // Starting from the identity matrix, m41 and m43 are the plain shifts along x and z, with
  // nothing else mixed in.
  const auto t = cell_->carouselItemTransformForOffset(*carousel, 1, CATransform3DIdentity);
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(t->m41, 320);
  EXPECT_DOUBLE_EQ(t->m43, -10);
  const auto left = cell_->carouselItemTransformForOffset(*carousel, -1, CATransform3DIdentity);
  EXPECT_DOUBLE_EQ(left->m41, -320);
  EXPECT_DOUBLE_EQ(left->m43, -10) << "behind on both sides";
  // Cards 267 wide set 320 apart leave 53 points between neighbours, before any perspective.
  EXPECT_EQ(cell_->carouselItemWidth(*carousel), 267);
}

}  // namespace
