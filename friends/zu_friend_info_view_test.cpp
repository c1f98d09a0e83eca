// The friend card: what it shows for a user dictionary, where it sits and what its buttons report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "friends/friends_test_support.h"
#include "friends/zu_friend_info_view.h"
#include "platform/ui/window.h"

namespace {

using friends_testing::Json;

// Being both controller and delegate, it passes the card's delegate cast, so taps arrive here in
// the order they were made.
class CardHost : public UIViewController, public ZUFriendInfoViewDelegate {
 public:
  void friendInfoViewBtnDidTouchedAtIndex(ZUFriendInfoView&, long index) override { taps.push_back(index); }
  std::vector<long> taps;
};

class FriendCardTest : public ::testing::Test, public friends_testing::FriendsFixture {};

// Runs each record through the whole present path and checks the text and colour that come out. A
// ratio given as the string "-0.01" must still count as a number and read "-1.00%" in green, and a
// missing ratio and a non-object record must both end at "0.00%" in grey. The match button stays
// hidden because the last argument is false.
TEST_F(FriendCardTest, ShowsTheUsersFiguresInTheirColours) {
  const UIColor red(255.0 / 255, 77.0 / 255, 85.0 / 255, 1), green(82.0 / 255, 204.0 / 255, 122.0 / 255, 1),
      grey(63.0 / 255, 69.0 / 255, 63.0 / 255, 1);
  struct Case {
    const char* name;
    Json info;
    std::optional<std::string> mobile;
    std::string income, position, mobileText;
    UIColor colour;
  };
  const Case cases[] = {
      {"a gain", Json{{"nick_name", "股友"}, {"stock_name", "恒生电子"}, {"income_ratio", 0.0523}, {"sex", 1}},
       std::string("13900000001"), "5.23%", "重仓股票：恒生电子", "手机号：13900000001", red},
      {"a loss as text", Json{{"nick_name", "股友"}, {"stock_name", ""}, {"income_ratio", "-0.01"}}, std::nullopt,
       "-1.00%", "重仓股票：暂无", "", green},
      {"no ratio", Json{{"nick_name", "股友"}}, std::nullopt, "0.00%", "重仓股票：暂无", "", grey},
      {"not a dictionary", Json::array(), std::nullopt, "0.00%", "重仓股票：暂无", "", grey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = tavi::makeUI<CardHost>();
    // Each case gets a new host as the root, so no card from an earlier case is on the screen
    // under test.
    window()->setRootViewController(host);
    auto card = ZUFriendInfoView::presentInfoViewAtController(host, c.info, c.mobile, CGRectMake(0, 0, 300, 400), false);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->incomeLabel->text(), c.income);
    EXPECT_EQ(card->incomeLabel->textColor(), c.colour);
    EXPECT_EQ(card->positionLabel->text(), c.position);
    EXPECT_EQ(card->mobileLabel->text(), c.mobileText);
    EXPECT_TRUE(card->matchButton->isHidden());
  }
}

// A signature is typed over as many lines as its owner likes; the card's one line reads it all.
TEST_F(FriendCardTest, ASignatureOfSeveralLinesReadsOnOneLine) {
  auto host = tavi::makeUI<CardHost>();
  window()->setRootViewController(host);
  // The two line breaks in a row must shrink to a single space, not to two.
  const Json info{{"nick_name", "股友"}, {"profile", "价值\n\n只买龙头"}};
  auto card = ZUFriendInfoView::presentInfoViewAtController(host, info, std::nullopt, CGRectMake(0, 0, 300, 400), false);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->profileLabel->displayedLines(), std::vector<std::string>{"价值 只买龙头"});
}

TEST_F(FriendCardTest, SitsCentredOnADimmedBackdropAndReportsItsButtons) {
  auto host = tavi::makeUI<CardHost>();
  window()->setRootViewController(host);
  const Json info{{"nick_name", "股友"}, {"profile", "价值投资"}, {"stock_name", "恒生电子"}, {"income_ratio", 0.12}, {"sex", 2}};
  auto card = ZUFriendInfoView::presentInfoViewAtController(host, info, std::string("13900000001"),
                                                            CGRectMake(0, 0, 300, 400), true);
  ASSERT_TRUE(card);
  // This strong pointer keeps the backdrop alive after it leaves the screen, so its missing
  // superview can still be checked at the end.
  auto backdrop = card->backView.lock();
  ASSERT_TRUE(backdrop);
  EXPECT_EQ(backdrop->superview(), host->view());
  EXPECT_EQ(backdrop->frame(), host->view()->bounds());
  EXPECT_EQ(backdrop->backgroundColor(), UIColor(0, 0, 0, 0.5));
  const CGRect bounds = host->view()->bounds();
  // The frame passed in has its origin at 0, 0, so this also shows that the card's position comes
  // from the host's bounds and not from that origin.
  EXPECT_EQ(card->center(), CGPointMake(bounds.size.width / 2, bounds.size.height / 2 + 10));
  EXPECT_EQ(card->avatarImageView->layer().cornerRadius(), 62);
  EXPECT_FALSE(card->matchButton->isHidden());
  // Writes a picture for looking at; no expectation depends on it.
  renderToPng(*host->view(), "friends_card_375");

  // The match button is tapped first and reports 1, then cancel reports 0, hence the expected {1,
  // 0}.
  tavi::tapButton(card->matchButton);
  tavi::tapButton(card->cancelButton);
  EXPECT_EQ(host->taps, (std::vector<long>{1, 0}));
  EXPECT_EQ(backdrop->superview(), host->view()) << "the card never hides itself";
  card->hiddenView();
  EXPECT_FALSE(backdrop->superview());
  card->hiddenView();  // twice is harmless
}

}  // namespace
