// The app's five message rows as a person reads and taps them: the texts and colours each content
// gives, the places their constraints give, and which taps reach the screen.
#include "chat/screens/zu_app_message_cells.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/app_test_support.h"
#include "chat/app/zu_app_messages.h"
#include "chat/messages/zc_message.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace zu_app_message_cells_test {

// Answers yes to the five row and control questions and notes each call by a short word in `seen`,
// so a test can compare which taps arrived and in what order. The portrait question keeps the
// base's no.
struct Taps : ZUAppMessageCellDelegate {
  bool respondsToInquireTap() const override { return true; }
  void didTappedInquireMessageCell(ZCMessageBaseCell&, const std::shared_ptr<ZCMessageModel>&) override { seen.push_back("inquire"); }
  bool respondsToRecommendTap() const override { return true; }
  void didTappedRecommendMessageCell(ZCMessageBaseCell&, const std::shared_ptr<ZCMessageModel>&) override { seen.push_back("card"); }
  bool respondsToInformationTap() const override { return true; }
  void didTappedInformationMessageCell(ZCMessageBaseCell&, const std::shared_ptr<ZCMessageModel>&) override { seen.push_back("article"); }
  bool respondsToTradeTap() const override { return true; }
  void didTappedMessageCell(ZCMessageBaseCell&, const std::shared_ptr<ZCMessageModel>&) override { seen.push_back("follow"); }
  bool respondsToStockLabelTap() const override { return true; }
  void didTappedStockLabelWithModel(const std::shared_ptr<ZCMessageModel>&) override { seen.push_back("stock"); }
  std::vector<std::string> seen;
};

// Runs `fill` on the content before it is shared. Without `fill` the content stays as its default
// constructor leaves it, which the tap test uses for rows whose texts do not matter.
template <class Content>
std::shared_ptr<Content> content(const std::function<void(Content&)>& fill = {}) {
  auto made = std::make_shared<Content>();
  if (fill) fill(*made);
  return made;
}

// Direction 1 stands for a sent row and 2 for a received one. The sender follows from it: "10086"
// for 1, and otherwise "10087", the same id as the target.
std::shared_ptr<ZCMessageModel> row(std::shared_ptr<ZCMessageContent> latest, uint64_t direction, uint64_t type = 1) {
  auto model = std::make_shared<ZCMessageModel>();
  model->content = std::move(latest);
  model->messageDirection = direction;
  model->conversationType = type;
  model->targetId = "10087";
  model->senderUserId = direction == 1 ? "10086" : "10087";
  return model;
}

// Brings a cell to its displayed state without a table: the screen's own height functions size the
// frame, the model is set, and the layout runs last so that tests can read frames. The height is
// dereferenced unchecked, so the content must be one the screen has a height for.
template <class Cell>
std::shared_ptr<Cell> show(const std::shared_ptr<ZCMessageModel>& model, const std::shared_ptr<Taps>& taps = nullptr) {
  auto cell = tavi::makeUI<Cell>(CGRectZero);
  const CGFloat height = *ZUConversationViewController::appContentHeight(*model->content) +
                         ZUConversationViewController::appContentHeadRoom(*model);
  cell->setFrame(CGRectMake(0, 0, 375, height));
  // No table sizes the content view here, so it gets the cell's bounds by hand before the layout.
  cell->contentView()->setFrame(cell->bounds());
  // The cell holds its delegate weakly, so the caller must keep `taps` alive for as long as it
  // taps.
  if (taps) cell->cellDelegate = taps;
  cell->setDataModel(model);
  cell->layoutIfNeeded();
  return cell;
}

// Takes channels from 0 to 255 and scales them to UIColor's 0 to 1, so 255 becomes 1. The colour
// is opaque.
UIColor rgb(double r, double g, double b) { return UIColor(r / 255, g / 255, b / 255, 1); }

class AppCellsTest : public ::testing::Test {
 protected:
  // The tap test puts its rows into this fixture's window; the other tests lay out or draw their
  // views without one.
  tavi::testing_support::AppFixture fixture_;
};

// The validity arrives as minutes in text and is cut down to whole hours: "360" gives 6, "90"
// gives 1 and "59" gives 0. A shared stock uses the same cell, with a fixed title and its price in
// the second label, in a darker grey (117 against about 206).
TEST_F(AppCellsTest, AnInquiryShowsWholeHoursAndAStockItsPrice) {
  struct Case {
    std::shared_ptr<ZCMessageContent> content;
    std::string title, second;
    UIColor secondColour;
  };
  const Case cases[] = {
      {content<ZUInquireMessage>([](auto& m) { m.title = "问茅台"; m.validity = "360"; }), "问茅台", "有效期:6小时", rgb(206, 204, 206)},
      {content<ZUInquireMessage>([](auto& m) { m.title = "问茅台"; m.validity = "90"; }), "问茅台", "有效期:1小时", rgb(206, 204, 206)},
      {content<ZUInquireMessage>([](auto& m) { m.title = "问茅台"; m.validity = "59"; }), "问茅台", "有效期:0小时", rgb(206, 204, 206)},
      {content<ZUStockMessage>([](auto& m) { m.stockPrice = "12.30"; }), "向您分享一支股票", "价格：12.30", rgb(117, 117, 117)},
  };
  for (const auto& c : cases) {
    auto cell = show<ZUInquireMessageCell>(row(c.content, 2));
    EXPECT_EQ(cell->titleLabel->text(), c.title);
    EXPECT_EQ(cell->validityLabel->text(), c.second);
    EXPECT_EQ(cell->validityLabel->textColor(), c.secondColour);
    EXPECT_EQ(cell->checkButton->titleForState(UIControlStateNormal), "查看");
  }
}

TEST_F(AppCellsTest, TheInquiryRowsConstraintsFollowTheBubblesTail) {
  struct Case {
    uint64_t direction;
    CGFloat titleLeft, titleRight, buttonRight;
  };
  // The area is 200 points wide, so a received title spans 200 - 14 - 6 = 180 points and a sent
  // one 200 - 10 - 12 = 178. The right-hand gaps of title and button both grow by 6 on a sent row,
  // from 6 to 12 and from 8 to 14.
  for (const Case& c : {Case{2, 14, 6, 8}, Case{1, 10, 12, 14}}) {
    auto cell = show<ZUInquireMessageCell>(row(content<ZUInquireMessage>([](auto& m) { m.title = "问"; }), c.direction));
    const CGFloat width = cell->messageContentView->bounds().size.width;
    EXPECT_EQ(width, 200);
    const CGRect title = cell->titleLabel->frame();
    EXPECT_EQ(title.origin.y, 10);
    EXPECT_EQ(title.origin.x, c.titleLeft);
    EXPECT_EQ(width - CGRectGetMaxX(title), c.titleRight);
    // A top margin 9 below the title is 1 point below it: the label's layout margin is 8.
    EXPECT_EQ(cell->validityLabel->frame().origin.y, CGRectGetMaxY(title) + 1);
    // With a fixed width of 53 the button starts at x 139 on a received row (200 - 8 - 53) and at
    // 133 on a sent one.
    const CGRect button = cell->checkButton->frame();
    EXPECT_EQ(button.size, CGSizeMake(53, 20));
    EXPECT_EQ(width - CGRectGetMaxX(button), c.buttonRight);
    // The button's centre lies 4 points below the validity label's centre, not level with it.
    EXPECT_EQ(CGRectGetMidY(button), CGRectGetMidY(cell->validityLabel->frame()) + 4);
  }
}

TEST_F(AppCellsTest, AFriendCardShowsItsIncomeAndHeaviestHolding) {
  struct Case {
    std::string income, position, shownIncome, shownPosition;
    UIColor colour;
  };
  // Income is a fraction in text, so "0.5" shows as 50.00% and "-0.05" as -5.00%. The sign picks
  // the colour: red for a gain, green for a loss, grey for none. An empty income counts as zero,
  // and an empty holding shows "暂无" after the label.
  const Case cases[] = {
      {"0.5", "茅台", "50.00%", "重仓股票：茅台", rgb(255, 77, 85)},
      {"-0.05", "", "-5.00%", "重仓股票：暂无", rgb(82, 204, 122)},
      {"", "平安银行", "0.00%", "重仓股票：平安银行", rgb(63, 69, 63)},
  };
  for (const auto& c : cases) {
    auto card = content<ZURecommendFriendMessage>([&](auto& m) {
      m.name = "老王";
      m.income = c.income;
      m.position = c.position;
    });
    auto cell = show<ZURecommendFriendMessageCell>(row(card, 2));
    EXPECT_EQ(cell->titleLabel->text(), "个人名片");
    EXPECT_EQ(cell->nameLabel->text(), "老王");
    EXPECT_EQ(cell->positionLabel->text(), c.shownPosition);
    EXPECT_EQ(cell->incomeTitleLabel->text(), "昨日收益：");
    EXPECT_EQ(cell->incomeLabel->text(), c.shownIncome);
    EXPECT_EQ(cell->incomeLabel->textColor(), c.colour);
    EXPECT_EQ(cell->portraitThumb->frame().size, CGSizeMake(49, 49));
  }
}

// Kind "1" offers "跟买" and kind "2" offers "跟卖"; "3" stands for the kinds that hide the button.
// The stock name and price show in all three cases.
TEST_F(AppCellsTest, ATradeOffersToFollowOnlyABuyOrASell) {
  struct Case {
    std::string kind;
    bool hidden;
    std::string title;
  };
  for (const Case& c : {Case{"1", false, "跟买"}, Case{"2", false, "跟卖"}, Case{"3", true, ""}}) {
    auto trade = content<ZUTradeDynamicMessage>([&](auto& m) {
      m.stockName = "贵州茅台";
      m.stockCode = "600519";
      m.price = "1650.00";
      m.tradeType = c.kind;
    });
    auto cell = show<ZUTradeDynamicMessageCell>(row(trade, 2));
    EXPECT_EQ(cell->stockLabel->text(), "贵州茅台【600519】");
    // The plain text cannot show an underline, so the attributes at the first character are read.
    EXPECT_EQ(cell->stockLabel->attributedText()->attributesAtIndex(0).underline, true);
    EXPECT_EQ(cell->priceLabel->text(), "价格：1650.00");
    EXPECT_EQ(cell->operationButton->isHidden(), c.hidden) << c.kind;
    // For a hidden button only the hiding is checked, as its title is never seen.
    if (!c.hidden) { EXPECT_EQ(cell->operationButton->titleForState(UIControlStateNormal), c.title); }
  }
}

// Both rows share one content object, so the difference in colour can come only from the row's
// direction.
TEST_F(AppCellsTest, TheGreetingIsWhiteOnlyOnASentRow) {
  auto greeting = content<ZUAcceptMessage>([](auto& m) { m.message = "我们已经是好塔维了"; });
  EXPECT_EQ(show<ZUAcceptMessageCell>(row(greeting, 1))->titleLabel->textColor(), UIColor::whiteColor());
  EXPECT_EQ(show<ZUAcceptMessageCell>(row(greeting, 2))->titleLabel->textColor(), rgb(74, 74, 74));
}

// Each cell gets the same delegate, so one list collects the calls of all four rows in tap order.
TEST_F(AppCellsTest, OnlyTheirOwnControlsReportTaps) {
  auto taps = std::make_shared<Taps>();
  auto inquiry = show<ZUInquireMessageCell>(row(content<ZUInquireMessage>(), 2), taps);
  auto card = show<ZURecommendFriendMessageCell>(row(content<ZURecommendFriendMessage>(), 2), taps);
  auto article = show<ZUInformationMessageCell>(row(content<ZUInfomationMessage>(), 2), taps);
  // The follow button is hidden unless the kind is a buy or a sell, and the test taps it below.
  auto trade = show<ZUTradeDynamicMessageCell>(row(content<ZUTradeDynamicMessage>([](auto& m) { m.tradeType = "1"; }), 2), taps);
  // show() leaves each cell at y 0. Stacking them by height keeps one row from covering another,
  // so a tap lands on the row it is meant for.
  CGFloat y = 0;
  for (const auto& cell : std::vector<std::shared_ptr<UIView>>{inquiry, card, article, trade}) {
    CGRect frame = cell->frame();
    frame.origin.y = y;
    cell->setFrame(frame);
    y += frame.size.height;
    fixture_.window()->addSubview(cell);
  }
  fixture_.window()->layoutIfNeeded();

  // Taps where a label shows: a label takes no touch itself, so whatever lies beneath answers, and
  // what the rows report is the check.
  (void)tavi::tapView(inquiry->titleLabel);
  EXPECT_TRUE(taps->seen.empty()) << "the inquiry row reports only its button";
  tavi::tapButton(inquiry->checkButton);
  (void)tavi::tapView(card->nameLabel);        // as above
  (void)tavi::tapView(article->summaryLabel);  // as above
  tavi::tapButton(trade->operationButton);
  // Here the result of the tap matters: unlike the plain labels above, the stock name must take
  // the touch itself.
  EXPECT_TRUE(tavi::tapView(trade->stockLabel));
  // Comparing the whole list also proves that no tap was reported twice and that nothing else
  // slipped in between.
  EXPECT_EQ(taps->seen, (std::vector<std::string>{"inquire", "card", "article", "follow", "stock"}));
}

// Draws five contents in two directions, ten rows in all, on one page. Received rows come first,
// and the sent rows reuse the same content objects in new models.
TEST_F(AppCellsTest, RendersTheFiveRowsBothWays) {
  auto page = tavi::makeUI<UIView>(CGRectMake(0, 0, 375, 1100));
  page->setBackgroundColor(UIColor(0.92, 0.92, 0.92, 1));
  const std::vector<std::shared_ptr<ZCMessageContent>> contents{
      content<ZUInquireMessage>([](auto& m) { m.title = "茅台还能拿吗？"; m.validity = "360"; }),
      content<ZURecommendFriendMessage>([](auto& m) { m.name = "老王"; m.income = "0.0312"; m.position = "贵州茅台"; }),
      content<ZUInfomationMessage>([](auto& m) { m.title = "早盘综述"; m.summary = "沪指高开，白酒板块走强"; }),
      content<ZUAcceptMessage>([](auto& m) { m.message = "我们已经是好塔维了，可以看对方的持仓动态啦~"; }),
      content<ZUTradeDynamicMessage>([](auto& m) { m.stockName = "贵州茅台"; m.stockCode = "600519"; m.price = "1650.00"; m.tradeType = "1"; }),
  };
  CGFloat y = 0;
  for (uint64_t direction : {2, 1}) {
    for (const auto& item : contents) {
      auto model = row(item, direction);
      std::shared_ptr<ZUAppMessageCell> cell;
      // The screen's own identifier decides the class. show() needs its type at compile time,
      // hence one comparison per name; a name outside these five leaves `cell` null and the
      // assertion below stops the test.
      const char* kind = ZUConversationViewController::appCellIdentifier(*item);
      if (std::string(kind) == "ZUInquireMessageCell") cell = show<ZUInquireMessageCell>(model);
      if (std::string(kind) == "ZURecommendFriendMessageCell") cell = show<ZURecommendFriendMessageCell>(model);
      if (std::string(kind) == "ZUInformationMessageCell") cell = show<ZUInformationMessageCell>(model);
      if (std::string(kind) == "ZUAcceptMessageCell") cell = show<ZUAcceptMessageCell>(model);
      if (std::string(kind) == "ZUTradeDynamicMessageCell") cell = show<ZUTradeDynamicMessageCell>(model);
      ASSERT_TRUE(cell) << kind;
      // Every row sits on a drawn bubble: the kit's when received, the app's own when sent.
      auto bubble = cell->bubbleBackgroundView->image();
      ASSERT_TRUE(bubble) << kind;
      EXPECT_FALSE(bubble->isPlaceholder()) << kind << (direction == 1 ? " sent" : " received");
      CGRect frame = cell->frame();
      // Moves the row down from the y 0 that show() gave it, below those already on the page.
      frame.origin.y = y;
      cell->setFrame(frame);
      page->addSubview(cell);
      y += frame.size.height;
    }
  }
  page->layoutIfNeeded();
  // This checks only that the page could be drawn and written; the picture is not compared with
  // another.
  ASSERT_TRUE(UIViewRenderer::writePNG(*page, tavi::testOutputPath("app_message_cells.png"), 2));
}

}  // namespace zu_app_message_cells_test
