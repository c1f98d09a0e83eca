/*
 * Drives the match word screen as a user would, typing into the hidden field and tapping buttons,
 * against a test server that records requests and gives set answers. Answers are awaited with
 * waitFor, while animations and delays pass only when a test advances the clock, by 0.6 s for the
 * 0.5 s card fade. The last test renders the card alone, without a screen or server.
 */
#include "match/zu_match_word_view_controller.h"

#include "quotekit/views/rise_fall_colors.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_im_models.h"
#include "match/match_test_support.h"
#include "match/zu_match_word_views.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

// The local store is opened before a screen exists, because adding a friend writes the new friend
// to it and a test reads that back.
class MatchWordEntryTest : public ::testing::Test, public MatchFixture {
 protected:
  MatchWordEntryTest() { ZUCoreDataManager::manager().initializeWithStoreFileName("10086"); }
  ~MatchWordEntryTest() override { ZUCoreDataManager::manager().initializeWithStoreFileName(""); }

  // Pushes a new screen and makes it the one the helpers below read, so a loop can open one for
  // each case.
  std::shared_ptr<ZUMatchWordViewController> open() {
    screen_ = push(std::make_shared<ZUMatchWordViewController>());
    return screen_;
  }
  std::vector<std::string> boxes() const {
    std::vector<std::string> texts;
    for (int i = 0; i < 5; ++i) texts.push_back(screen_->box(i)->inputTextField()->text());
    return texts;
  }
  // Adds to the text already there and expects the edit to be accepted. Tests of a refused edit
  // call tavi::typeText themselves.
  void type(const std::string& text) { EXPECT_TRUE(tavi::typeText(screen_->hiddenInputTextField.lock(), text)) << text; }
  size_t calls(const std::string& function) const { return peer_.requestsFor("user", function).size(); }
  // The card is unhidden at alpha 0 when its fade begins, so the hidden flag alone would report it
  // as shown too early.
  bool cardShown() const { return !screen_->userInfoView()->isHidden() && screen_->userInfoView()->alpha() > 0.99; }

  std::shared_ptr<ZUMatchWordViewController> screen_;
};

TEST_F(MatchWordEntryTest, BoxesShowUpperCaseWhileTheWordIsKeptAsTypedAndNoMoreThanFiveCharactersGoIn) {
  signInDemoUser();
  open();
  auto field = screen_->hiddenInputTextField.lock();
  EXPECT_TRUE(field->isFirstResponder()) << "the keyboard is up on appearing";
  EXPECT_TRUE(field->isHidden());
  auto title = screen_->navigationItem().titleView();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(tavi::findView<UILabel>(title)->text(), "塔维口令");

  type("ab1");
  EXPECT_EQ(boxes(), (std::vector<std::string>{"A", "B", "1", "", ""}));
  EXPECT_EQ(screen_->matchWord(), "ab1");
  EXPECT_TRUE(screen_->controlBarView.lock()->isHidden());
  EXPECT_EQ(screen_->box(0)->status(), 0);

  // A paste past five is refused whole; so is a sixth character.
  EXPECT_FALSE(tavi::typeText(field, "xyz", true));
  // The three characters there and the three pasted would make six, so the word stays at three
  // instead of taking the two that fit.
  EXPECT_EQ(screen_->matchWord(), "ab1");
  type("Cd");
  EXPECT_FALSE(tavi::typeText(field, "e"));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"A", "B", "1", "C", "D"}));
  ASSERT_TRUE(waitForCalls("func_query_match_user"));
  EXPECT_EQ(peer_.lastBody("user", "func_query_match_user")["user_matchcode"], "ab1Cd") << "sent as typed";
  // The two steps reach 0.05 s and 0.15 s, one on each side of the 0.1 s delay.
  tavi::advanceClock(0.05);
  EXPECT_TRUE(field->isFirstResponder());
  tavi::advanceClock(0.1);
  EXPECT_FALSE(field->isFirstResponder()) << "the keyboard closes 0.1 s after the fifth character";
  renderToPng(*screen_->view(), "match_word_typing");
}

// An emoji or an accented letter a person types or pastes is one character in one box: split into
// halves it showed as two empty boxes and the word was looked up after four characters.
TEST_F(MatchWordEntryTest, EmojiAndAccentedLettersFillOneBoxEachAndCountAsOneCharacter) {
  signInDemoUser();
  open();
  auto field = screen_->hiddenInputTextField.lock();
  // Four characters but five UTF-16 units, since the face takes two. A count of units would
  // already start the lookup here.
  type("a\xF0\x9F\x98\x80 b");  // a, a grinning face, a space, b
  EXPECT_EQ(boxes(), (std::vector<std::string>{"A", "\xF0\x9F\x98\x80", " ", "B", ""}));
  EXPECT_EQ(calls("func_query_match_user"), 0u) << "four characters are no word yet";
  // The thumb and its skin tone are two code points that count as one character, so the paste
  // would bring the word from four to six.
  EXPECT_FALSE(tavi::typeText(field, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDx", true)) << "a thumb with its skin tone and x are two";
  // Two code points again, but one character: it makes the word exactly five and starts the
  // lookup.
  EXPECT_TRUE(tavi::typeText(field, "e\xCC\x81", true));  // e with a combining acute accent
  EXPECT_EQ(boxes(), (std::vector<std::string>{"A", "\xF0\x9F\x98\x80", " ", "B", "E\xCC\x81"}));
  ASSERT_TRUE(waitForCalls("func_query_match_user"));
  EXPECT_EQ(peer_.lastBody("user", "func_query_match_user")["user_matchcode"], "a\xF0\x9F\x98\x80 be\xCC\x81");
  EXPECT_FALSE(tavi::typeText(field, "z")) << "a sixth character";

  // Backspace takes the accented letter whole, and later the emoji whole.
  ASSERT_TRUE(tavi::deleteBackward(field));
  ASSERT_TRUE(tavi::deleteBackward(field));
  ASSERT_TRUE(tavi::deleteBackward(field));
  ASSERT_TRUE(tavi::deleteBackward(field));
  // Four deletions from five characters leave one. Deleting by code point would have spent two of
  // them on the accented letter.
  EXPECT_EQ(screen_->matchWord(), "a");
  EXPECT_EQ(boxes(), (std::vector<std::string>{"A", "", "", "", ""}));
}

TEST_F(MatchWordEntryTest, AWordFoundShowsItsOwnerAndOkMakesFriendsOnce) {
  signInDemoUser();
  open();
  type("xl090");
  ASSERT_TRUE(waitForCalls("func_query_match_user"));
  ASSERT_TRUE(waitFor([&] { return !screen_->userInfoDictByMatchWord().is_null(); }));
  // The stored answer marks only the start of the fade; the card is fully opaque after 0.5 s.
  tavi::advanceClock(0.6);
  auto card = screen_->userInfoView();
  EXPECT_TRUE(cardShown());
  EXPECT_EQ(card->titleLabel.lock()->text(), "您将添加此用户为好友");
  EXPECT_EQ(card->nameLabel.lock()->text(), "小鹿");
  EXPECT_TRUE(card->stockLabel.lock()->text().starts_with("重仓股票："));
  EXPECT_TRUE(card->incomeRatioLabel.lock()->text().starts_with("昨日收益："));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(screen_->box(i)->status(), 1) << i;
  EXPECT_EQ(screen_->titleLabel.lock()->alpha(), 0);
  EXPECT_EQ(screen_->scrollContentHeight(), 604);
  // Frames must be settled before they are converted to window coordinates. With the card up the
  // row starts 22 points into the content, which itself begins at 64, so its top is at 86.
  window()->layoutIfNeeded();
  auto row = screen_->matchWordInputView.lock();
  EXPECT_GE(row->convertRectToView(row->bounds(), nullptr).origin.y, CGRectGetMaxY(nav_->navigationBar()->frame()))
      << "the typed word stays in sight below the bar";
  renderToPng(*screen_->view(), "match_word_card");

  // The boxes hide the card and keep the answer; the content shows it again without a lookup.
  screen_->actionBeginEdit();
  tavi::advanceClock(0.6);
  EXPECT_TRUE(card->isHidden());
  screen_->actionEndEditting();
  tavi::advanceClock(0.6);
  EXPECT_TRUE(cardShown());
  // Still one request: the second showing used the stored answer.
  EXPECT_EQ(calls("func_query_match_user"), 1u);

  tavi::tapButton(card->okButton.lock());
  // Checked right after the tap, before the server can have answered, so it is the tap itself that
  // disables the button.
  EXPECT_FALSE(card->okButton.lock()->isEnabled()) << "no second add while the first runs";
  ASSERT_TRUE(waitForCalls("func_match_word_friend"));
  // The request's arrival at the server is not enough to wait for; the message is sent only once
  // the answer has been handled.
  ASSERT_TRUE(waitFor([&] { return !acceptMessages.empty(); }));
  const Json body = peer_.lastBody("user", "func_match_word_friend");
  EXPECT_EQ(body["match_flag"], "3");
  EXPECT_EQ(body["user_matchcode"], "xl090");
  EXPECT_EQ(card->titleLabel.lock()->text(), "✓ 已添加对方为好友");
  // The id arrives as text here, converted from the user's id in the lookup's answer.
  EXPECT_EQ(acceptMessages, std::vector<std::string>{"10090"});
  EXPECT_EQ(refreshFriendPosts, 1);
  auto stored = ZUCoreDataIMManager::manager().findUserByID("10090");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->name(), "小鹿");
  // This tap meets a disabled button. The half second gives a wrongly sent request the chance to
  // be counted.
  tavi::tapButton(card->okButton.lock());
  tavi::advanceClock(0.5);
  EXPECT_EQ(calls("func_match_word_friend"), 1u) << "OK stays off after the friend was added";
  renderToPng(*screen_->view(), "match_word_added");
}

TEST_F(MatchWordEntryTest, TheOwnersSignatureOfSeveralLinesReadsOnTheCardsOneLine) {
  signInDemoUser();
  // Set after signing in and before the word is typed, so the lookup gets this user, whose profile
  // holds a line break.
  peer_.setFixture("user", "func_query_match_user",
                   Json{{"error_no", 0}, {"error_info", ""},
                        {"data_list", Json::array({Json{{"user_id", 10090}, {"nick_name", "小鹿"}, {"profile", "价值\n只买龙头"}}})}});
  open();
  type("xl090");
  ASSERT_TRUE(waitFor([&] { return !screen_->userInfoDictByMatchWord().is_null(); }));
  // Comparing the displayed lines shows both that the break became a space and that the text fits
  // on one line.
  EXPECT_EQ(screen_->userInfoView()->profileLabel.lock()->displayedLines(), std::vector<std::string>{"价值 只买龙头"});
}

TEST_F(MatchWordEntryTest, NoUserBehindTheWordShowsNoCardAndBringsTheControlBarBack) {
  struct Case {
    const char* name;
    Json fixture;  // the answer of the lookup; null: the world's refusal of a word switched off
  } cases[] = {
      {"refused", nullptr},
      {"no user in the list", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array()}}},
      {"no list", Json{{"error_no", 0}, {"error_info", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fixture.is_null()) {
      signInDemoUser();
    } else {
      signIn();
      peer_.setFixture("user", "func_query_match_user", c.fixture);
    }
    // Without this, a request recorded in the previous case could satisfy the wait below before
    // this case's lookup was sent.
    peer_.clearRequests();
    open();
    type("aj091");
    ASSERT_TRUE(waitForCalls("func_query_match_user"));
    // Typing hid the bar, so its return is the sign that the answer was handled. Checking the card
    // earlier would prove nothing, as it starts out hidden.
    ASSERT_TRUE(waitFor([&] { return !screen_->controlBarView.lock()->isHidden(); }));
    tavi::advanceClock(0.6);
    EXPECT_TRUE(screen_->userInfoView()->isHidden());
    EXPECT_TRUE(screen_->userInfoDictByMatchWord().is_null());
    EXPECT_EQ(boxes(), (std::vector<std::string>{"A", "J", "0", "9", "1"}));
    // Status 1 is set when a card is shown, so 0 confirms that none was started, not just that
    // none is visible now.
    EXPECT_EQ(screen_->box(0)->status(), 0);
  }
}

TEST_F(MatchWordEntryTest, DeletingTheFifthCharacterOrCancelDropsTheAnswer) {
  signInDemoUser();
  open();
  type("qt092");
  ASSERT_TRUE(waitFor([&] { return !screen_->userInfoDictByMatchWord().is_null(); }));
  // One deletion makes the word incomplete, and the answer is gone at once, without waiting for
  // the server.
  EXPECT_TRUE(tavi::deleteBackward(screen_->hiddenInputTextField.lock()));
  EXPECT_TRUE(screen_->userInfoDictByMatchWord().is_null());
  type("2");
  // The same word is looked up a second time, as the dropped answer is not used again.
  ASSERT_TRUE(waitForCalls("func_query_match_user", 2));
  ASSERT_TRUE(waitFor([&] { return !screen_->userInfoDictByMatchWord().is_null(); }));
  tavi::advanceClock(0.6);

  tavi::tapButton(screen_->userInfoView()->cancelButton.lock());
  tavi::advanceClock(0.6);
  EXPECT_TRUE(screen_->userInfoView()->isHidden());
  // Ending the editing shows a card whenever an answer is still stored, so this proves that cancel
  // dropped the answer and did not merely hide the card.
  screen_->actionEndEditting();
  tavi::advanceClock(0.6);
  EXPECT_TRUE(screen_->userInfoView()->isHidden()) << "a cancelled card does not come back";
  EXPECT_FALSE(screen_->controlBarView.lock()->isHidden());
  EXPECT_EQ(screen_->scrollContentHeight(), UIScreen::mainScreen().bounds().size.height - 64);
}

TEST_F(MatchWordEntryTest, TheControlBarOpensTheNearbyListAndTheOwnWord) {
  signIn();
  open();
  tavi::tapButton(screen_->matchNearByButton.lock());
  tavi::advanceClock(0.5);
  EXPECT_EQ(topClass(), "ZULocationViewController");
  EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());
  // Popped without animation so that the screen is on top again before its other button is tapped.
  nav_->popToViewController(screen_, false);
  tavi::advanceClock(0.5);
  tavi::tapButton(screen_->myMatchWordButton.lock());
  tavi::advanceClock(0.5);
  EXPECT_EQ(topClass(), "ZUMyMatchWordE3ViewController");
}

TEST(MatchWordCardTest, TheIncomeIsColouredBySignAndAMissingStockShowsDashes) {
  tavi::testing_support::AppFixture app;
  // The card comes from an interface file, and no screen is registered here to bring it along, so
  // it must be registered first.
  registerZUMatchWordViewsNibs();
  auto card = ZUMatchWordUserInfoView::create();
  // The ratio is a fraction, given as a number or as text, and is shown times 100 with two
  // decimals: 0.0123 gives 1.23% and "-0.005" gives -0.50%. Zero takes neither the rise nor the
  // fall colour. An empty stock name and an absent one both show dashes.
  struct Case {
    Json user;
    const char *stock, *income;
    UIColor colour;
  } cases[] = {
      {{{"stock_name", "平安银行"}, {"income_ratio", 0.0123}}, "重仓股票：平安银行", "昨日收益：1.23%", tavi::kRiseColor},
      {{{"stock_name", ""}, {"income_ratio", "-0.005"}}, "重仓股票：--", "昨日收益：-0.50%", tavi::kFallColor},
      {{{"income_ratio", 0}}, "重仓股票：--", "昨日收益：0.00%", zumatch::grey(74)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.income);
    card->renderUserInfo(Json{{"data_list", Json::array({c.user})}});
    EXPECT_EQ(card->stockLabel.lock()->text(), c.stock);
    EXPECT_EQ(card->incomeRatioLabel.lock()->text(), c.income);
    const auto& income = *card->incomeRatioLabel.lock()->attributedText();
    // The last character belongs to the number and the first to the prefix, so the two checks show
    // that the colour covers only the number.
    EXPECT_EQ(income.attributesAtIndex(income.length() - 1).foregroundColor, c.colour);
    EXPECT_FALSE(income.attributesAtIndex(0).foregroundColor.has_value()) << "the prefix keeps the label's colour";
  }
  // The stock's name alone is black.
  card->renderUserInfo(Json{{"data_list", Json::array({cases[0].user})}});
  const auto& stock = *card->stockLabel.lock()->attributedText();
  // The prefix is five characters long, at indexes 0 to 4, so index 5 is the first character of
  // the name and index 4 the colon before it.
  EXPECT_EQ(stock.attributesAtIndex(5).foregroundColor, UIColor::blackColor());
  EXPECT_FALSE(stock.attributesAtIndex(4).foregroundColor.has_value());
  // An answer without a user leaves the card as it was.
  card->renderUserInfo(Json{{"data_list", Json::array()}});
  EXPECT_EQ(card->stockLabel.lock()->text(), "重仓股票：平安银行");
}

}  // namespace
