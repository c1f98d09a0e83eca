/*
 * Plays the screen against a prepared server and a clock the tests move by hand. One test follows
 * a word through showing, changing, switching off, a share without a word and switching on again;
 * another runs through the possible setting answers; the last checks which word is shared. Answers
 * arrive asynchronously, so the tests first wait for a request or a state and then advance the
 * clock past the slide before they compare positions.
 */
#include "match/zu_my_match_word_view_controller.h"

#include "match/match_test_support.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;
using match_testing::shareLog;

// The helpers read screen_, so open() has to come before them; each call replaces the screen.
class OlderOwnMatchWordTest : public ::testing::Test, public MatchFixture {
 protected:
  // The recorders write the share calls into shareLog(), which the tests compare.
  OlderOwnMatchWordTest() { match_testing::installShareRecorders(); }
  std::shared_ptr<ZUMyMatchWordViewController> open() {
    screen_ = push(std::make_shared<ZUMyMatchWordViewController>());
    // Waits only until the query has been sent. Its answer may still be on its way, so tests must
    // wait for the state they need.
    EXPECT_TRUE(waitForCalls("func_user_setting_query"));
    return screen_;
  }
  bool panelUp() const {
    // An exact comparison with the panel's end position, so it holds only once the 0.3 s slide is
    // over; hence the steps of 0.4 s in the tests.
    return screen_->matchWordControlView()->frame().origin.y == screen_->view()->bounds().size.height - 300;
  }
  bool panelDown() const { return screen_->matchWordControlView()->frame().origin.y == screen_->view()->bounds().size.height; }
  // All three signs have to agree: the activation box, the warning and the picture's name.
  bool offLook() const {
    return !screen_->activeMatchWordBox.lock()->isHidden() && !screen_->warnningLogo.lock()->isHidden() &&
           screen_->inactiveLogoName() == "icon_tavi_passwd_inactive";
  }
  void answerAlert(const std::string& button) {
    auto alert = topAlert();
    // An ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "注意");
    ASSERT_TRUE(alert->chooseButton(button));
    tavi::advanceClock(0.5);
  }
  // Builds a successful answer and adds the given fields at the top level, so ok({{"match_word",
  // ""}}) has error_no, error_info and match_word.
  static Json ok(Json fields) {
    Json answer{{"error_no", 0}, {"error_info", ""}};
    for (auto& [k, v] : fields.items()) answer[k] = v;
    return answer;
  }

  std::shared_ptr<ZUMyMatchWordViewController> screen_;
};

TEST_F(OlderOwnMatchWordTest, AWordSwitchedOnSlidesUpKeptInTheProfileAndSwitchingOffRemovesIt) {
  signInDemoUser();
  open();
  EXPECT_TRUE(screen_->activeMatchWordBox.lock()->isHidden()) << "the on-look until the answer";
  ASSERT_TRUE(waitForCalls("func_access_token_user"));
  // The panel's word is set as soon as the slide starts, so its position is checked only after the
  // clock has moved.
  ASSERT_TRUE(waitFor([&] { return !screen_->matchWordControlView()->matchWord.empty(); }));
  tavi::advanceClock(0.4);
  EXPECT_TRUE(panelUp());
  EXPECT_EQ(screen_->matchWordControlView()->shownWord(), "tavi6");
  EXPECT_EQ(screen_->inactiveLogoName(), "icon_tavi_passwd_active");
  EXPECT_TRUE(ZUProfileManager::manager().matchWordOpen());
  EXPECT_EQ(ZUProfileManager::manager().matchWord(), "tavi6");
  renderToPng(*screen_->view(), "match_older_own_word_on");

  // Another word keeps the panel up.
  tavi::tapButton(screen_->matchWordControlView()->changeMatchWordButton.lock());
  ASSERT_TRUE(waitForCalls("func_active_match_word"));
  tavi::advanceClock(0.4);
  EXPECT_TRUE(panelUp());

  tavi::tapButton(screen_->matchWordControlView()->closeButton.lock());
  answerAlert("暂不关闭");
  // Declining the alert must not reach the server, so the list of requests is still empty here.
  EXPECT_TRUE(peer_.requestsFor("user", "func_close_match_word").empty());
  tavi::tapButton(screen_->matchWordControlView()->closeButton.lock());
  answerAlert("关闭");
  ASSERT_TRUE(waitForCalls("func_close_match_word"));
  // The flag is the last thing the closing answer changes; once it is false, the word and the look
  // have been changed too.
  ASSERT_TRUE(waitFor([&] { return !ZUProfileManager::manager().matchWordOpen(); }));
  tavi::advanceClock(0.4);
  EXPECT_TRUE(panelDown());
  EXPECT_TRUE(offLook());
  EXPECT_EQ(ZUProfileManager::manager().matchWord(), std::nullopt);
  renderToPng(*screen_->view(), "match_older_own_word_off");

  // Sharing now finds no word in the profile.
  screen_->myMatchWordControlViewShouldShareMatchWord("tavi6");
  screen_->thridShareViewShouldShareInQQ();
  tavi::advanceClock(0.5);
  ASSERT_NE(topAlert(), nullptr);
  EXPECT_EQ(topAlert()->alertMessage(), "塔维口令获取未成功！");
  EXPECT_EQ(shareLog(), (std::vector<std::string>{"show", "hide"}));

  // The activation panel switches it on again.
  topAlert()->chooseButton("确定");
  tavi::advanceClock(0.5);
  tavi::tapButton(screen_->activeButton.lock());
  answerAlert("确认");
  // The second call, because changing the word earlier used the same function.
  ASSERT_TRUE(waitForCalls("func_active_match_word", 2));
  ASSERT_TRUE(waitFor([&] { return ZUProfileManager::manager().matchWordOpen(); }));
  tavi::advanceClock(0.4);
  EXPECT_TRUE(panelUp());
  EXPECT_EQ(ZUProfileManager::manager().matchWord(), "tavi6");
}

TEST_F(OlderOwnMatchWordTest, TheSwitchAnswerDecidesTheLookAndAnOnWordMissingIsSwitchedOnAgain) {
  // The values come once as the text "0" and once as the number 1, so both forms pass through the
  // conversion.
  struct Case {
    const char* name;
    Json settings;
    bool on;
  } cases[] = {
      {"no setting", Json::array(), false},
      {"off", Json::array({{{"setting_key", "customsetting.active_match"}, {"setting_value", "0"}}}), false},
      {"on without a word", Json::array({{{"setting_key", "customsetting.active_match"}, {"setting_value", 1}}}), true},
  };
  signIn();
  // An empty word makes the screen go on to the activation request by itself.
  peer_.setFixture("user", "func_access_token_user", ok({{"match_word", ""}}));
  peer_.setFixture("user", "func_active_match_word", ok({{"match_word", "n3w5x"}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, calls from an earlier case would satisfy the waits, or spoil the check that
    // the word was not read.
    peer_.clearRequests();
    ZUProfileManager::manager().setMatchWord(std::nullopt);
    peer_.setFixture("user", "func_user_setting_query", ok({{"data_list", c.settings}}));
    open();
    if (c.on) {
      ASSERT_TRUE(waitForCalls("func_active_match_word"));
      ASSERT_TRUE(waitFor([&] { return ZUProfileManager::manager().matchWord() == "n3w5x"; }));
      tavi::advanceClock(0.4);
      EXPECT_TRUE(panelUp());
      EXPECT_EQ(screen_->matchWordControlView()->shownWord(), "n3w5x");
    } else {
      // The screen starts with the look for "on", so seeing this one proves that the answer has
      // been handled.
      ASSERT_TRUE(waitFor([&] { return offLook(); }));
      tavi::advanceClock(0.4);
      EXPECT_TRUE(peer_.requestsFor("user", "func_access_token_user").empty()) << "the word is not read";
      EXPECT_TRUE(panelDown());
    }
    EXPECT_EQ(ZUProfileManager::manager().matchWordOpen(), c.on);
  }
}

TEST_F(OlderOwnMatchWordTest, SharingTakesTheProfilesWordAndKeepsAnEarlierSheet) {
  signInDemoUser();
  open();
  ASSERT_TRUE(waitFor([&] { return !screen_->matchWordControlView()->matchWord.empty(); }));
  // Differs from the word on the panel, so the shared link shows which of the two was taken.
  ZUProfileManager::manager().setMatchWord("pr0f1");
  shareLog().clear();
  tavi::tapButton(screen_->matchWordControlView()->shareMatchWordButton.lock());
  tavi::tapButton(screen_->matchWordControlView()->shareMatchWordButton.lock());
  EXPECT_EQ(shareLog(), (std::vector<std::string>{"show", "show"})) << "the sheet shown before is not hidden";
  screen_->thridShareViewShouldShareInWechatFriend();
  // Choosing a target adds two entries to the two "show" entries. The check also protects the
  // index 3 used next.
  ASSERT_EQ(shareLog().size(), 4u);
  EXPECT_NE(shareLog()[3].find("&match_word=pr0f1|"), std::string::npos) << shareLog()[3];
}

}  // namespace
