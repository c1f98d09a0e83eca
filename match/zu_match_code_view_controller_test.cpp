/*
 * Drives the screen as a user would, typing into the hidden field and tapping buttons, while a
 * scripted peer answers the requests and the tests move the clock through animations and late
 * answers. The fixture signs in and pushes a new screen for each test; its helpers read the boxes,
 * count cards and backdrops in the window and carry a lookup through to its card. The tests check
 * both what is shown and what was sent, stored or announced.
 */
#include "match/zu_match_code_view_controller.h"

#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_im_models.h"
#include "match/match_test_support.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

class MatchCodeEntryTest : public ::testing::Test, public MatchFixture {
 protected:
  // The add path stores the new friend, which a test reads back through ZUCoreDataIMManager, so a
  // store is opened first.
  MatchCodeEntryTest() { ZUCoreDataManager::manager().initializeWithStoreFileName("10086"); }
  ~MatchCodeEntryTest() override { ZUCoreDataManager::manager().initializeWithStoreFileName(""); }
  void SetUp() override {
    signInDemoUser();
    screen_ = push(std::make_shared<ZUMatchCodeViewController>());
  }
  // Reads the boxes without null checks, so the screen's interface has to be loaded.
  std::vector<std::string> boxes() const {
    std::vector<std::string> texts;
    for (int i = 0; i < 5; ++i) texts.push_back(screen_->box(i)->text());
    return texts;
  }
  // False means that the screen refused the edit. With paste set, the text arrives as one edit and
  // is taken or refused as a whole.
  bool type(const std::string& text, bool paste = false) { return tavi::typeText(screen_->inputField.lock(), text, paste); }
  // The cards and backdrops in the window now.
  size_t inWindow(long tag) const {
    size_t n = 0;
    for (const auto& v : window()->subviews()) n += tag ? v->tag() == tag : std::dynamic_pointer_cast<ZUMatchCodeTipView>(v) != nullptr;
    return n;
  }
  size_t calls(const std::string& function) const { return peer_.requestsFor("user", function).size(); }
  // Match, then the card of the answer (or nullptr when none came up).
  std::shared_ptr<ZUMatchCodeTipView> match(size_t lookups) {
    tavi::tapButton(screen_->matchBtn.lock());
    // The count is the total since the test began, so a second lookup in the same test passes 2.
    EXPECT_TRUE(waitForCalls("func_user_query", lookups));
    waitFor([&] { return screen_->tipView() && screen_->tipView()->superview(); });
    // Longer than the 0.2 s fade-in and the 0.3 s fade-out, so a card being replaced has left the
    // window as well.
    tavi::advanceClock(0.4);
    auto card = screen_->tipView();
    return card && card->superview() ? card : nullptr;
  }

  std::shared_ptr<ZUMatchCodeViewController> screen_;
};

TEST_F(MatchCodeEntryTest, BoxesShowUpperCaseAndMatchWaitsForFiveCharacters) {
  EXPECT_EQ(screen_->title(), "塔维口令");
  ASSERT_TRUE(type("Ab3"));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"A", "B", "3", "", ""}));
  EXPECT_EQ(screen_->matchCode(), "Ab3");
  EXPECT_FALSE(screen_->matchBtn.lock()->isEnabled());
  // Called directly because the button is disabled; this reaches the length check inside the
  // method.
  screen_->actionMatch();
  EXPECT_EQ(hudTextIn(screen_->view()), "输入不完整");
  EXPECT_EQ(calls("func_user_query"), 0u);

  // Three characters and three more make six, so nothing of the paste is kept.
  EXPECT_FALSE(type("xyz", true)) << "a paste past five is refused whole";
  ASSERT_TRUE(type("de"));
  EXPECT_TRUE(screen_->matchBtn.lock()->isEnabled());
  EXPECT_FALSE(type("f"));
  EXPECT_EQ(screen_->matchCode(), "Ab3de");
  // A deletion goes through the same delegate method, which brings the word down to four and
  // disables Match again.
  ASSERT_TRUE(tavi::deleteBackward(screen_->inputField.lock()));
  EXPECT_FALSE(screen_->matchBtn.lock()->isEnabled());
  EXPECT_EQ(boxes(), (std::vector<std::string>{"A", "B", "3", "D", ""}));
  renderToPng(*screen_->view(), "match_code_typing");
}

// An emoji or an accented letter is one character in one box, and Match waits for five of them.
TEST_F(MatchCodeEntryTest, EmojiAndAccentedLettersFillOneBoxEachAndCountAsOneCharacter) {
  // Four UTF-16 units but three characters, so two boxes stay empty.
  ASSERT_TRUE(type("T\xF0\x9F\x98\x80x"));  // T, a grinning face, x
  EXPECT_EQ(boxes(), (std::vector<std::string>{"T", "\xF0\x9F\x98\x80", "X", "", ""}));
  EXPECT_FALSE(screen_->matchBtn.lock()->isEnabled());
  screen_->actionMatch();
  EXPECT_EQ(hudTextIn(screen_->view()), "输入不完整");
  // The flag is four UTF-16 units and the accented e is two. The whole word is then ten units long
  // yet counts as five characters and is accepted.
  ASSERT_TRUE(type("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3" "e\xCC\x81", true));  // a flag, e with an acute accent
  EXPECT_EQ(boxes(), (std::vector<std::string>{"T", "\xF0\x9F\x98\x80", "X", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", "E\xCC\x81"}));
  EXPECT_TRUE(screen_->matchBtn.lock()->isEnabled());
  EXPECT_FALSE(type("z"));
  ASSERT_TRUE(tavi::deleteBackward(screen_->inputField.lock()));
  // One deletion takes the letter and its combining accent together, leaving four characters.
  EXPECT_EQ(screen_->matchCode(), "T\xF0\x9F\x98\x80x\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3");
  EXPECT_FALSE(screen_->matchBtn.lock()->isEnabled());
}

TEST_F(MatchCodeEntryTest, TheOwnerConfirmedOnTheCardIsAddedStoredAndTold) {
  ASSERT_TRUE(type("xl090"));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"X", "L", "0", "9", "0"}));
  auto card = match(1);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(peer_.lastBody("user", "func_user_query")["match_word"], "xl090") << "sent as typed";
  EXPECT_EQ(card->nameLabel.lock()->text(), "小鹿");
  EXPECT_EQ(card->frame().size, CGSizeMake(267, 224));
  EXPECT_EQ(inWindow(2016), 1u);
  EXPECT_EQ(window()->viewWithTag(2016)->alpha(), 1);
  EXPECT_EQ(screen_->targetUserId(), 10090);
  renderToPng(*window(), "match_code_card");

  // Cancel takes card and backdrop away; Match looks the word up again on a new card, and a Match
  // while a card is up leaves one card.
  tavi::tapButton(card->cancelButton.lock());
  tavi::advanceClock(0.4);
  EXPECT_EQ(inWindow(2016), 0u);
  EXPECT_EQ(inWindow(0), 0u);
  auto second = match(2);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, card);
  // The second card is still up here, so this covers one card replacing another; the counts below
  // are the check.
  match(3);
  EXPECT_EQ(inWindow(2016), 1u);
  EXPECT_EQ(inWindow(0), 1u);

  // Taken from tipView() because the third lookup has replaced the card held in second.
  tavi::tapButton(screen_->tipView()->okButton.lock());
  ASSERT_TRUE(waitForCalls("func_match_word_friend"));
  // The request being counted does not mean its answer has been handled, so the test waits for the
  // message that follows a successful add.
  ASSERT_TRUE(waitFor([&] { return !acceptMessages.empty(); }));
  const Json body = peer_.lastBody("user", "func_match_word_friend");
  EXPECT_EQ(body["match_flag"], "3");
  EXPECT_EQ(body["user_matchcode"], "xl090");
  EXPECT_EQ(hudTextIn(screen_->view()), "添加成功");
  // Lets the card's 0.3 s fade finish; until then card and backdrop are still in the window.
  tavi::advanceClock(0.4);
  EXPECT_EQ(inWindow(2016), 0u);
  EXPECT_EQ(inWindow(0), 0u);
  EXPECT_EQ(acceptMessages, std::vector<std::string>{"10090"});
  EXPECT_EQ(refreshFriendPosts, 1);
  ASSERT_NE(ZUCoreDataIMManager::manager().findUserByID("10090"), nullptr);
}

TEST_F(MatchCodeEntryTest, TheOwnersSignatureOfSeveralLinesReadsOnTheCardsOneLine) {
  // The line break in the profile is the point of this answer: the card has to show it as a space.
  peer_.setFixture("user", "func_user_query",
                   Json{{"error_no", 0}, {"error_info", ""}, {"user_id", 10090}, {"nick_name", "小鹿"}, {"profile", "价值\n只买龙头"}});
  ASSERT_TRUE(type("xl090"));
  auto card = match(1);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->profileLabel.lock()->displayedLines(), std::vector<std::string>{"价值 只买龙头"});
}

TEST_F(MatchCodeEntryTest, AWordNobodyHasSaysSoAndAFailedAddKeepsTheCard) {
  ASSERT_TRUE(type("zzzzz"));
  tavi::tapButton(screen_->matchBtn.lock());
  ASSERT_TRUE(waitFor([&] { return hudTextIn(screen_->view()) == "无法找到该用户"; }));
  EXPECT_EQ(inWindow(2016), 0u);

  // The field still holds five characters, so further typing would be refused until they are
  // deleted.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tavi::deleteBackward(screen_->inputField.lock()));
  ASSERT_TRUE(type("qt092"));
  // The unknown word was lookup one, so this is the second.
  auto card = match(2);
  ASSERT_NE(card, nullptr);
  peer_.script("user", "func_match_word_friend", tavi::ApiScript::failure(1, "系统繁忙"));
  tavi::tapButton(card->okButton.lock());
  ASSERT_TRUE(waitForCalls("func_match_word_friend"));
  // OK is disabled while the add runs, so its being enabled again shows that the failure was
  // handled.
  ASSERT_TRUE(waitFor([&] { return card->okButton.lock()->isEnabled(); }));
  // Gives a fade-out, had one been started, time to remove the card before the check.
  tavi::advanceClock(0.4);
  EXPECT_NE(card->superview(), nullptr) << "the card stays for another try";
  EXPECT_TRUE(acceptMessages.empty());
  EXPECT_EQ(refreshFriendPosts, 0);
}

TEST_F(MatchCodeEntryTest, TheTwoButtonsOpenTheNearbyCardsAndTheOlderOwnWord) {
  struct Case {
    std::shared_ptr<UIButton> button;
    const char* screen;
  } cases[] = {{screen_->matchLocationBtn.lock(), "ZUNearbyPeopleViewController"},
               {screen_->matchCodeBtn.lock(), "ZUMyMatchWordViewController"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    tavi::tapButton(c.button);
    tavi::advanceClock(0.5);
    EXPECT_EQ(topClass(), c.screen);
    // Goes back to this screen so that the next button is tapped from the same place.
    nav_->popToViewController(screen_, false);
    tavi::advanceClock(0.5);
  }
}

}  // namespace

// Match tapped twice while the lookup is answered late: one card, the later, and one backdrop, so
// 取消 uncovers the screen.
TEST_F(MatchCodeEntryTest, MatchTappedTwiceWhileTheLookupIsLatePutsUpOneCard) {
  ASSERT_TRUE(type("xl090"));
  peer_.script("user", "func_user_query", tavi::ApiScript::late(2));
  // Both taps come before an answer does. The second puts its own card in tipView_, so the first
  // answer finds that its card is no longer current and shows nothing.
  tavi::tapButton(screen_->matchBtn.lock());
  tavi::tapButton(screen_->matchBtn.lock());
  ASSERT_TRUE(waitForCalls("func_user_query", 2));
  // Passes the two-second delay set above.
  tavi::advanceClock(2.5);
  ASSERT_TRUE(waitFor([&] { return screen_->tipView() && screen_->tipView()->superview(); }));
  tavi::advanceClock(0.4);
  EXPECT_EQ(inWindow(2016), 1u) << "backdrops";
  EXPECT_EQ(inWindow(0), 1u) << "cards";
  // One cancel has to clear the window; a second card or backdrop would still be counted below.
  tavi::tapButton(screen_->tipView()->cancelButton.lock());
  tavi::advanceClock(0.4);
  EXPECT_EQ(inWindow(2016), 0u);
  EXPECT_EQ(inWindow(0), 0u);
}
