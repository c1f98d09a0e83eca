/*
 * Tests the screen of the user's own match word against a peer that answers its requests from demo
 * users, fixtures or scripted failures. A test normally signs in and waits in open() until switch
 * and word are read, then acts on the screen and answers the alerts. Results are read from the
 * boxes, the navigation bar, the requests the peer received and the logs of sounds and shares.
 * Those logs outlive a single step, so tests clear them or count on from a known state.
 */
#include "match/zu_my_match_word_e3_view_controller.h"

#include "match/match_test_support.h"
#include "match/zu_match_word_views.h"
#include "platform/services/system_sound.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;
using match_testing::shareLog;

class OwnMatchWordTest : public ::testing::Test, public MatchFixture {
 protected:
  // Sharing goes to recorders that write to shareLog(). The list of played sounds is reached
  // through static calls, so it is emptied to keep one test's sounds out of the next.
  OwnMatchWordTest() {
    match_testing::installShareRecorders();
    tavi::SystemSound::resetForTesting();
  }
  // The screen of a demo user, once the switch and the word were read.
  void open(const std::string& mobile) {
    // A failed ASSERT in this helper leaves only the helper, not the test that called it.
    signInDemoUser(mobile);
    screen_ = push(std::make_shared<ZUMyMatchWordE3ViewController>());
    ASSERT_TRUE(waitForCalls("func_access_token_user"));
    // The word is the last thing the loading chain brings, so the switch has been read by then. A
    // user without a word would never get past this wait.
    ASSERT_TRUE(waitFor([&] { return !screen_->matchWord().empty(); }));
    tavi::advanceClock(0.5);
  }
  // Joins what the boxes show, not what matchWord() holds, so comparing the two checks the
  // drawing.
  std::string word() const {
    std::string text;
    for (int i = 0; i < 5; ++i) text += screen_->box(i)->text();
    return text;
  }
  std::vector<long> statuses() const {
    std::vector<long> s;
    for (int i = 0; i < 5; ++i) s.push_back(screen_->box(i)->status());
    return s;
  }
  bool hasShareButton() const { return !screen_->navigationItem().rightBarButtonItems().empty(); }
  // Chooses `button` on the alert now shown, checking its texts.
  void answerAlert(const std::string& message, const std::vector<std::string>& buttons, const std::string& button) {
    auto alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "注意");
    EXPECT_EQ(alert->alertMessage(), message);
    EXPECT_EQ(alert->buttonTitles(), buttons);
    ASSERT_TRUE(alert->chooseButton(button));
    // Lets the work that follows the choice run before the test looks at its results.
    tavi::advanceClock(0.5);
  }
  // Mostly used to prove that a refused alert sent nothing.
  size_t calls(const std::string& function) const { return peer_.requestsFor("user", function).size(); }

  std::shared_ptr<ZUMyMatchWordE3ViewController> screen_;
  const std::string kOnMessage = "口令开启后，只要输对口令，对方可以在不需要您确认的情况下加您为好友。";
  const std::string kOffMessage = "口令关闭后，任何人都将无法通过塔维口令添加您为好友。试图添加，您也将不再收到通知。";
};

// Starts with the word on, refuses the warning once, then confirms it.
TEST_F(OwnMatchWordTest, AWordSwitchedOnShowsGreenWithItsShareButtonAndSwitchingOffKeepsItGrey) {
  open("13800138000");  // "tavi6", switched on
  EXPECT_EQ(peer_.lastBody("user", "func_user_setting_query")["setting_key"], "customsetting.active_match");
  EXPECT_TRUE(screen_->matchWordOpen());
  EXPECT_EQ(word(), "tavi6") << "shown as the server sends it";
  // Five boxes, each with status 1.
  EXPECT_EQ(statuses(), std::vector<long>(5, 1));
  EXPECT_EQ(screen_->switchImageName(), "icon_match_open");
  EXPECT_TRUE(screen_->refreshButton.lock()->isEnabled());
  EXPECT_TRUE(hasShareButton());
  EXPECT_EQ(tavi::findView<UILabel>(screen_->navigationItem().titleView())->text(), "我的塔维口令");
  renderToPng(*screen_->view(), "match_own_word_on");

  screen_->actionOnMatchWord();
  // The action is called directly while the word is on, so its early return is what keeps the
  // alert away.
  EXPECT_EQ(topAlert(), nullptr) << "on while on does nothing";

  screen_->actionOffMatchWord();
  answerAlert(kOffMessage, {"暂不关闭", "关闭"}, "暂不关闭");
  EXPECT_EQ(calls("func_close_match_word"), 0u);
  screen_->actionOffMatchWord();
  answerAlert(kOffMessage, {"暂不关闭", "关闭"}, "关闭");
  // Checked before any wait for the answer, because the picture has to move on the confirmation
  // alone.
  EXPECT_EQ(screen_->switchImageName(), "icon_match_close") << "the picture moves as soon as the user confirms";
  EXPECT_EQ(tavi::SystemSound::playedFiles(), std::vector<std::string>{"关音效.mp3"});
  ASSERT_TRUE(waitForCalls("func_close_match_word"));
  // The peer has the request before the screen has handled the answer, so waiting for the call
  // isn't enough.
  ASSERT_TRUE(waitFor([&] { return !screen_->matchWordOpen(); }));
  EXPECT_EQ(word(), "tavi6");
  EXPECT_EQ(statuses(), std::vector<long>(5, 0));
  EXPECT_FALSE(screen_->refreshButton.lock()->isEnabled());
  EXPECT_FALSE(hasShareButton());
  renderToPng(*screen_->view(), "match_own_word_off");

  screen_->actionOffMatchWord();
  EXPECT_EQ(topAlert(), nullptr) << "off while off does nothing";
}

// Starts with the word off; it is shown all the same, in grey boxes.
TEST_F(OwnMatchWordTest, SwitchingOnShowsTheServersWordAndANewWordReplacesIt) {
  open("13800138001");  // "gy087", off
  EXPECT_FALSE(screen_->matchWordOpen());
  EXPECT_EQ(word(), "gy087");
  EXPECT_EQ(statuses(), std::vector<long>(5, 0));
  EXPECT_FALSE(hasShareButton());

  screen_->actionOnMatchWord();
  answerAlert(kOnMessage, {"放弃", "确认"}, "放弃");
  EXPECT_EQ(calls("func_active_match_word"), 0u);
  screen_->actionOnMatchWord();
  answerAlert(kOnMessage, {"放弃", "确认"}, "确认");
  EXPECT_EQ(tavi::SystemSound::playedFiles(), std::vector<std::string>{"开音效.wav"});
  ASSERT_TRUE(waitFor([&] { return screen_->matchWordOpen(); }));
  EXPECT_EQ(word(), "gy087");
  EXPECT_EQ(statuses(), std::vector<long>(5, 1));
  EXPECT_TRUE(hasShareButton());

  tavi::tapButton(screen_->refreshButton.lock());
  ASSERT_TRUE(waitForCalls("func_change_match_word"));
  // Relies on the peer giving a word other than "gy087"; the same word again would let the wait
  // run out.
  ASSERT_TRUE(waitFor([&] { return screen_->matchWord() != "gy087"; }));
  EXPECT_EQ(word(), screen_->matchWord());
  // size() counts bytes, so this holds for a word of five ASCII characters such as "tavi6".
  EXPECT_EQ(screen_->matchWord().size(), 5u);
  // The one sound comes from switching on.
  EXPECT_EQ(tavi::SystemSound::playedFiles().size(), 1u) << "a new word makes no sound";
}

TEST_F(OwnMatchWordTest, AFailedSwitchLeavesTheStateInForceAndItsPicture) {
  struct Case {
    const char* mobile;
    const char* function;
    bool startsOpen;
  } cases[] = {{"13800138000", "func_close_match_word", true}, {"13800138001", "func_active_match_word", false}};
  // Each pass signs in another user and opens a new screen, one starting on and one off.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    open(c.mobile);
    // Scripted after open(), so loading succeeds and just the switch request fails.
    peer_.script("user", c.function, tavi::ApiScript::failure(1, "系统繁忙"));
    if (c.startsOpen) {
      screen_->actionOffMatchWord();
      answerAlert(kOffMessage, {"暂不关闭", "关闭"}, "关闭");
    } else {
      screen_->actionOnMatchWord();
      answerAlert(kOnMessage, {"放弃", "确认"}, "确认");
    }
    ASSERT_TRUE(waitForCalls(c.function));
    // The confirmation has already moved the picture to the other state, so seeing the first name
    // again proves that the failure put it back.
    ASSERT_TRUE(waitFor([&] { return screen_->switchImageName() == (c.startsOpen ? "icon_match_open" : "icon_match_close"); }));
    EXPECT_EQ(screen_->matchWordOpen(), c.startsOpen);
    EXPECT_EQ(statuses(), std::vector<long>(5, c.startsOpen ? 1 : 0));
    EXPECT_EQ(hasShareButton(), c.startsOpen);
    // Removes the failure so that it can't reach into the next pass.
    peer_.clearScripts();
  }
}

TEST_F(OwnMatchWordTest, OneEncodedLinkGoesToEveryTargetAndNoWordSharesNothing) {
  open("13800138000");
  // The name holds characters that matter in a link: a bare & would end the parameter and a bare #
  // would start the fragment. The expected link has %20 for the space, %26 for & and %23 for #.
  ZUProfileManager::manager().setNickName("小 A&B#");
  const std::string link = peer_.baseUrl() + "/user/html/share/share_code.html?nick_name=%E5%B0%8F%20A%26B%23&match_word=tavi6";
  const std::string text = "您的好友向您分享了塔维口令，快下载【塔维炒股】Match TA吧！";
  const std::string title = "和身边的朋友一起炒股";
  // Pointers to the four methods let one loop run them. The order of the fields differs by target,
  // as in the entries the recorders write.
  struct Case {
    void (ZUMyMatchWordE3ViewController::*target)();
    std::string share;
  } cases[] = {
      {&ZUMyMatchWordE3ViewController::thridShareViewShouldShareInWechatFriend, "wechat|" + link + "|" + text + "|" + title},
      {&ZUMyMatchWordE3ViewController::thridShareViewShouldShareInWechatCycle, "moments|" + title + "|" + link + "|" + text + "|塔维口令分享"},
      {&ZUMyMatchWordE3ViewController::thridShareViewShouldShareInQQ, "qq|" + title + "|" + text + "|" + link},
      {&ZUMyMatchWordE3ViewController::thridShareViewShouldShareInWeibo, "weibo|" + link + "|" + text + "|no link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.share);
    screen_->actionShare();
    // Only the last entry is compared, because actionShare writes "hide" ahead of "show". Clearing
    // the log then leaves just what the target adds.
    ASSERT_EQ(shareLog().back(), "show");
    shareLog().clear();
    ((*screen_).*c.target)();
    ASSERT_EQ(shareLog().size(), 2u);
    EXPECT_EQ(shareLog()[0], "hide");
    const std::string& shared = shareLog()[1];
    ASSERT_GT(shared.size(), c.share.size() + 1);
    // The closing "|" is compared too, so the last expected field must end exactly there.
    EXPECT_EQ(shared.substr(0, c.share.size() + 1), c.share + "|");
    // Takes the last field of the entry, from its final "|"; a bare 0 there would mean no picture.
    EXPECT_NE(shared.substr(shared.rfind('|')), "|0") << "the picture goes with it";
  }
  // A second share hides the sheet shown before.
  shareLog().clear();
  screen_->actionShare();
  screen_->actionShare();
  EXPECT_EQ(shareLog(), (std::vector<std::string>{"hide", "show", "hide", "show"}));
}

TEST_F(OwnMatchWordTest, NoSwitchOrWordOnTheServerLeavesTheScreenOffAndSharingSaysSo) {
  // Signs in without open(), whose wait for a word that isn't empty could not end here.
  signIn();
  match_testing::installShareRecorders();
  peer_.setFixture("user", "func_user_setting_query", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array()}});
  peer_.setFixture("user", "func_access_token_user", Json{{"error_no", 0}, {"error_info", ""}, {"match_word", ""}});
  screen_ = push(std::make_shared<ZUMyMatchWordE3ViewController>());
  ASSERT_TRUE(waitForCalls("func_access_token_user"));
  // The word stays empty, so the wait watches the picture's name, which is "" until the switch is
  // first drawn.
  ASSERT_TRUE(waitFor([&] { return !screen_->switchImageName().empty(); }));
  tavi::advanceClock(0.5);
  EXPECT_FALSE(screen_->matchWordOpen());
  EXPECT_EQ(screen_->switchImageName(), "icon_match_close");
  EXPECT_EQ(word(), "");
  // Called directly, since the screen offers no share button while it is off.
  screen_->thridShareViewShouldShareInWechatFriend();
  tavi::advanceClock(0.5);
  auto alert = topAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->alertTitle(), "提示");
  EXPECT_EQ(alert->alertMessage(), "塔维口令获取未成功！");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
  // "hide" entries are allowed; a "show" or an entry from one of the targets fails the test.
  for (const auto& entry : shareLog()) EXPECT_TRUE(entry == "hide") << entry;
}

}  // namespace
