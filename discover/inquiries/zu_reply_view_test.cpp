// Answering an inquiry on the reply panel, headless against the API peer and the quote peer: 股友
// (10087) asks the demo user 10086 about 恒生电子 (inquiry 7003); the stand-in microphone records on
// the manual clock.
#include "discover/inquiries/zu_reply_view.h"

#include <gtest/gtest.h>

#include "api/zu_https_request_manager.h"
#include "app/app_test_support.h"
#include "app/nsstring_addition.h"
#include "app/zu_im_models.h"
#include "chat/app/zu_app_messages.h"
#include "discover/discover_test_support.h"
#include "discover/inquiries/zu_constant_charts.h"
#include "platform/foundation/json.h"
#include "platform/services/audio_file.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/shape_layer.h"
#include "platform/ui/ui_testing.h"

namespace {

using discover_test::Json;

// Puts each test in the position of the demo user with one inquiry waiting: SetUp sends the
// inquiry as the asker, then signs back in and shows a host screen. open() puts the panel over
// that screen, overlay() and panel() find it again in the view tree, and record() drives the
// recorder on the manual clock. Tests must let the clock run for recordings, playback and messages
// to finish, and read the outcome from the panel's labels, the message text and the requests the
// peer received.
class ReplyViewTest : public discover_test::DiscoverFixture {
 protected:
  void SetUp() override {
    DiscoverFixture::SetUp();
    // Granted for all tests by default, so that a tap on the record button starts recording at
    // once; the permission test sets its own values over this.
    tavi::setMicrophonePermission(tavi::MicrophonePermission::Granted);
    // 股友 asks the demo user, as the ask screen on 股友's phone would.
    apiPeer().acceptAccessToken(10087, "at-87");
    // The token decides who the request comes from. It is the asker's only until the inquiry is
    // answered; left in place, the panel would afterwards query and reply as the asker.
    auto& profile = ZUProfileManager::manager();
    profile.setAccessToken("at-87");
    bool started = false;
    ZUHttpsRequestManager::manager().requestSendInquireWithInfo(
        Json{{"user_list", {"10086"}}, {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"}, {"mod_total", 10},
             {"mod_avg", 10}, {"effective_time", 360}, {"track_content", "恒生电子年底能涨吗"}, {"track_stocktype", "XSHG"}},
        [&](const ZUResult& answer, const std::optional<ZUError>&) {
          // The id has to be 7003 because open() builds its message with that id, and the
          // recording's file name follows from it. Another id would leave the panel answering an
          // inquiry the peer doesn't hold.
          started = answer && tavi::integerValue(*answer, "track_id") == 7003;
        });
    ASSERT_TRUE(runUntil([&] { return started; }));
    profile.setAccessToken("at-test");
    host_ = tavi::makeUI<ZUBaseViewController>();
    show(host_);
  }
  void TearDown() override {
    // Clears the permission override, which is set through a free function and so would outlive
    // the fixture.
    tavi::setMicrophonePermission(std::nullopt);
    DiscoverFixture::TearDown();
  }

  // Opens the panel as the chat screen does for the inquiry message, and lets its requests come back.
  std::shared_ptr<ZUInquireReplyView> open(const std::string& question = "恒生电子年底能涨吗") {
    // The 360 is in minutes: 360 / 60 gives the "6小时0分钟" the first test expects.
    auto message = std::make_shared<ZUInquireMessage>(360, "向你打听一支股票", "7003", "恒生电子", "600570", "XSHG",
                                                      question, "10087", "股友", "");
    // Counted before presenting, since a test may open the panel several times; waiting for one
    // more than before keeps an earlier panel's query from satisfying the wait. Once it is met,
    // the panel can know whether the inquiry was already answered.
    const size_t asked = sent("func_track_replied_query");
    ZUReplyViewPresenter()(host_->view(), host_, message, "10087");
    EXPECT_TRUE(waitForRequests("func_track_replied_query", asked + 1));
    return panel();
  }
  // Searches the host's subviews at every call instead of keeping a pointer, so a null result
  // means the panel has been closed. Tests use it that way after sending and after a tap on the
  // margin.
  std::shared_ptr<ZUReplyView> overlay() const {
    for (const auto& v : host_->view()->subviews()) {
      if (auto o = std::dynamic_pointer_cast<ZUReplyView>(v)) return o;
    }
    return nullptr;
  }
  std::shared_ptr<ZUInquireReplyView> panel() const {
    auto o = overlay();
    return o ? o->replyContentView : nullptr;
  }
  static void tap(const std::weak_ptr<UIButton>& button) { tavi::tapButton(button.lock()); }
  static std::string text(const std::weak_ptr<UILabel>& label) {
    auto l = label.lock();
    return l ? l->text() : "<none>";
  }
  // Records for `seconds` on the clock and stops (the end is reported on the next turn).
  static void record(const std::shared_ptr<ZUInquireReplyView>& panel, double seconds) {
    tap(panel->recordButton);
    tavi::RunLoop::main().runFor(seconds);
    // The recorder stops by itself at 60 s. The state is checked first because a tap on a finished
    // recording would start playback instead of stopping anything.
    if (panel->recordBtnState == ZUInquireReplyView::RecordState::Recording) tap(panel->recordButton);
    tavi::RunLoop::main().runFor(0.1);
  }
  // The overlay is added to this controller's view. Tests that change the window size replace it,
  // and overlay() then searches the new one.
  std::shared_ptr<ZUBaseViewController> host_;
};

TEST_F(ReplyViewTest, ThePanelShowsTheAskerTheQuestionAndTheStockWithItsCharts) {
  auto p = open();
  ASSERT_TRUE(p);
  EXPECT_EQ(text(p->nameLabel), "股友");
  EXPECT_EQ(text(p->contentLabel), "恒生电子年底能涨吗");
  EXPECT_EQ(text(p->suiplusTimeLabel), "6小时0分钟");
  EXPECT_EQ(text(p->stateLabel), "点击录音");
  EXPECT_EQ(p->recordBtnState, ZUInquireReplyView::RecordState::NothingRecorded);
  EXPECT_EQ(p->filePath, tavi::joinPath(NSStringAddition::trackRecordPath(), "10086/7003.aac"));
  EXPECT_TRUE(tavi::isDirectory(tavi::parentPath(p->filePath)));
  // The two charts load separately, so both must have data before the labels are read and the
  // pictures taken.
  ASSERT_TRUE(runUntil([&] { return p->myTrendView->trendDataPack() && p->myKlineView->klineDataPack(); }, 10));
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(text(p->stockNameLabel), "恒生电子");
  EXPECT_FALSE(text(p->stockPriceLabel).empty());
  // Two pages side by side, the trend first and the K-line second; scrolling by one page width
  // below brings the second into the picture.
  EXPECT_EQ(p->stockChartScrollView->contentSize().width, 2 * p->stockChartScrollView->bounds().size.width);
  // 14 points are kept at each side (28 together) and 69 at the top; with the height 120 less than
  // the host's, 120 - 69 = 51 remain below.
  EXPECT_EQ(p->frame(), CGRectMake(14, 69, host_->view()->bounds().size.width - 28, host_->view()->bounds().size.height - 120));
  EXPECT_TRUE(p->portraitImageView.lock()->image()) << "the placeholder for a portrait without address";
  render(*host_->view(), "inquiry_reply.png");
  p->stockChartScrollView->setContentOffset(CGPointMake(p->stockChartScrollView->bounds().size.width, 0));
  render(*host_->view(), "inquiry_reply_kline.png");
  p->stockChartScrollView->setContentOffset(CGPointMake(0, 0));

  // Taps on the panel stay there; the charts open the stock over it; the margin closes it.
  EXPECT_NE(tavi::tapPoint(window(), CGPointMake(100, 80)), nullptr);
  EXPECT_TRUE(overlay());
  ASSERT_TRUE(tavi::tapView(p->myTrendView));
  tavi::RunLoop::main().runFor(0.5);
  // The stock as the snapshot named it.
  EXPECT_EQ(discover_test::opened(), (std::vector<std::string>{"stock: 600570/" + p->stock->codeType()}));
  EXPECT_EQ(p->stock->market(), "XSHG");
  // The stock screen covers the panel now and has to go before the next tap can reach the margin.
  // That tap's x of 5 lies left of the panel's edge at 14.
  backToRoot();
  tavi::tapPoint(window(), CGPointMake(5, 640));
  EXPECT_FALSE(overlay());
}

TEST_F(ReplyViewTest, TheStockHeaderAndTheRecorderFitThePanelAtBothPhoneSizes) {
  // The body runs once per width with a fresh host, so the panel is laid out for that size from
  // the start. It hides its overlay at the end of each pass.
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat width) {
    host_ = tavi::makeUI<ZUBaseViewController>();
    show(host_);
    auto p = open();
    ASSERT_TRUE(p);
    // The change label is filled only when a quote has arrived. Measured earlier, an empty label
    // would fit anywhere and prove nothing.
    ASSERT_TRUE(runUntil([&] { return !text(p->stockFloatLabel).empty(); }, 10));
    render(*host_->view(), "inquiry_reply_" + std::to_string(static_cast<int>(width)) + ".png");

    // Name and code on the left, price and change on the right: each whole, none over another.
    const CGRect header = p->stockView.lock()->bounds();
    std::vector<std::shared_ptr<UILabel>> labels;
    for (const auto& weak : {p->stockNameLabel, p->stockCodeLabel, p->stockPriceLabel, p->stockFloatLabel}) {
      labels.push_back(weak.lock());
    }
    for (size_t i = 0; i < labels.size(); ++i) {
      const auto& label = labels[i];
      EXPECT_TRUE(CGRectContainsRect(header, label->frame())) << label->text();
      // A single displayed line equal to the full text means that the label neither wrapped nor
      // was cut with an ellipsis.
      EXPECT_EQ(label->displayedLines(), std::vector<std::string>{label->text()});
      // Starting at i + 1 compares each pair once: four labels give six pairs.
      for (size_t j = i + 1; j < labels.size(); ++j) {
        EXPECT_FALSE(CGRectIntersectsRect(label->frame(), labels[j]->frame())) << label->text() << " / " << labels[j]->text();
      }
    }

    // The record button clear of the opinions above it, the send button inside the panel below the state.
    const CGRect record = p->recordButton.lock()->frame();
    for (const auto& choice : p->choiceButtons) EXPECT_FALSE(CGRectIntersectsRect(choice.lock()->frame(), record));
    const CGRect send = p->sendButton.lock()->frame();
    EXPECT_TRUE(CGRectContainsRect(p->bounds(), send));
    EXPECT_GE(send.origin.y, CGRectGetMaxY(p->stateLabel.lock()->frame()));
    overlay()->hideReplyView();
  });
}

// The question the reply answers is read whole where the panel has room: at 375 what lies below moves down and
// nothing is cut; at 320, with no room to spare, its first two lines show and the ellipsis says there is more.
// Either way nothing overlaps and the send button stays in the panel.
TEST_F(ReplyViewTest, AQuestionOfSeveralLinesIsReadWholeWhereThePanelHasRoom) {
  const std::string question = "年报前要不要加仓？\n你们怎么看估值\n还有机构持仓的变化，以及下个季度的订单";
  std::string whole = question;
  // The displayed lines are joined without separators below, so the line breaks have to come out
  // of the expected text as well.
  std::erase(whole, '\n');
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat width) {
    host_ = tavi::makeUI<ZUBaseViewController>();
    show(host_);
    auto p = open(question);
    ASSERT_TRUE(p);
    render(*host_->view(), "inquiry_reply_question_" + std::to_string(static_cast<int>(width)) + ".png");
    auto content = p->contentLabel.lock();
    const std::vector<std::string> lines = content->displayedLines();
    std::string shown;
    for (const std::string& line : lines) shown += line;
    if (width >= 375) {
      EXPECT_EQ(shown, whole) << "nothing of the question cut";
    } else {
      EXPECT_GE(lines.size(), 2u);
      EXPECT_TRUE(shown.ends_with(UILabel::kEllipsis)) << shown;
    }
    EXPECT_LE(CGRectGetMaxY(content->frame()), p->stockView.lock()->frame().origin.y);
    for (const auto& choice : p->choiceButtons) {
      EXPECT_LE(CGRectGetMaxY(p->stockView.lock()->frame()), choice.lock()->frame().origin.y);
      EXPECT_FALSE(CGRectIntersectsRect(choice.lock()->frame(), p->recordButton.lock()->frame()));
    }
    const CGRect send = p->sendButton.lock()->frame();
    EXPECT_TRUE(CGRectContainsRect(p->bounds(), send));
    EXPECT_GE(send.origin.y, CGRectGetMaxY(p->stateLabel.lock()->frame()));
    overlay()->hideReplyView();
  });
}

// Follows one answer through recording, playback, opinion, upload and reply, then opens the same
// inquiry again. The second half depends on the first: the file kept on disk and the reply the
// peer took decide what the reopened panel shows.
TEST_F(ReplyViewTest, ARecordedAnswerIsUploadedAndSentWithItsOpinionAndLength) {
  auto p = open();
  tap(p->recordButton);
  EXPECT_EQ(p->recordBtnState, ZUInquireReplyView::RecordState::Recording);
  EXPECT_EQ(text(p->stateLabel), "1:00");
  tavi::RunLoop::main().runFor(3.0);
  // The label counts down while recording, 60 - 3 = 57; once stopped it shows the length instead,
  // hence "0:03" below.
  EXPECT_EQ(text(p->stateLabel), "0:57");
  tap(p->recordButton);
  tavi::RunLoop::main().runFor(0.1);
  EXPECT_EQ(p->recordBtnState, ZUInquireReplyView::RecordState::Recorded);
  EXPECT_EQ(text(p->stateLabel), "0:03");
  EXPECT_NEAR(p->recordDuration, 3, 0.07);

  // Played back: the ring goes round, and the end brings the recorded state back.
  tap(p->recordButton);
  EXPECT_EQ(text(p->stateLabel), "播放录音");
  // Half of the 3 s recording, so the ring stands near 1.5 / 3 = 0.5. The further 2 s pass the
  // end, and the player's report restores the recorded state.
  tavi::RunLoop::main().runFor(1.5);
  EXPECT_TRUE(p->animation->isAnimating());
  EXPECT_NEAR(p->animation->progress(), 0.5, 0.05);
  tavi::RunLoop::main().runFor(2.0);
  EXPECT_EQ(p->recordBtnState, ZUInquireReplyView::RecordState::Recorded);
  EXPECT_FALSE(p->animation->arcLayer->strokeColor());

  tap(p->choiceButtons[1]);
  // The opinion sent is the button's index plus one: the button at index 1 gives 2, the same value
  // found in the reply's track_reply_flag.
  EXPECT_EQ(p->replyType, 2);
  tap(p->choiceButtons[1]);  // the chosen one again: nothing
  EXPECT_TRUE(p->choiceButtons[1].lock()->isSelected());
  EXPECT_FALSE(p->choiceButtons[0].lock()->isSelected());
  render(*host_->view(), "inquiry_reply_recorded.png");
  tap(p->sendButton);
  tap(p->sendButton);  // a second tap while the first is on its way
  ASSERT_TRUE(waitForRequests("func_track_reply", 1));
  EXPECT_EQ(apiPeer().requestsFor("user", "func_file_upload").size(), 1u);
  const Json body = lastBody("func_track_reply");
  EXPECT_EQ(body["track_reply_flag"], 2);
  EXPECT_EQ(body["track_id"], "7003");
  // The message content is the recording's length in seconds, with the small tolerance used for
  // recordDuration above; the sound itself is referred to by msg_key.
  EXPECT_NEAR(body["msg_content"].get<double>(), 3, 0.07);
  const auto upload = apiPeer().uploadedFile(body["msg_key"].get<std::string>());
  ASSERT_TRUE(upload);
  // The fallback "?" makes an unreadable local file fail the comparison rather than match an empty
  // upload.
  EXPECT_EQ(upload->content, tavi::readFile(p->filePath).value_or("?"));
  EXPECT_EQ(hudText(), "回复成功");
  EXPECT_FALSE(overlay()) << "a reply the server took closes the panel";
  EXPECT_TRUE(tavi::fileExists(p->filePath)) << "the recording stays";

  // Opened again: the recording is found, and the server's word refuses a second answer.
  tavi::RunLoop::main().runFor(2);
  auto again = open();
  EXPECT_EQ(again->recordBtnState, ZUInquireReplyView::RecordState::Recorded);
  EXPECT_EQ(text(again->stateLabel), "0:03");
  EXPECT_TRUE(again->isReplyed);
  // With a recording found and an opinion chosen, neither can be what holds the send back; only
  // the earlier answer is left as the reason.
  tap(again->choiceButtons[0]);
  for (const auto& button : {again->sendButton, again->reRecordBtn}) {
    tap(button);
    EXPECT_EQ(hudText(), "你已经回答过这条打听");
    tavi::RunLoop::main().runFor(2);
  }
  EXPECT_EQ(sent("func_track_reply"), 1u);
  // Re-recording normally deletes the file, so its presence shows that the refusal came before
  // anything was removed.
  EXPECT_TRUE(tavi::fileExists(again->filePath));
}

TEST_F(ReplyViewTest, ShortAndFullRecordingsAreKeptWithinOneAndSixtySeconds) {
  auto p = open();
  // 0.4 s is raised to the minimum of one second, in the stored duration as well as in the label.
  record(p, 0.4);
  EXPECT_EQ(p->recordDuration, 1);
  EXPECT_EQ(text(p->stateLabel), "0:01");

  tap(p->reRecordBtn);
  EXPECT_EQ(p->recordBtnState, ZUInquireReplyView::RecordState::NothingRecorded);
  EXPECT_FALSE(tavi::fileExists(p->filePath));
  tap(p->recordButton);
  // After 59.5 s the countdown has ticked 59 times, 60 - 59 = 1. One more second passes the limit
  // without a tap on the button.
  tavi::RunLoop::main().runFor(59.5);
  EXPECT_EQ(text(p->stateLabel), "0:01");
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(p->recordBtnState, ZUInquireReplyView::RecordState::Recorded) << "the recorder stops by itself";
  EXPECT_EQ(text(p->stateLabel), "01:00");
  EXPECT_EQ(hudText(), "最多可以录60秒哦");
}

TEST_F(ReplyViewTest, WhatStopsASendAndWhatTheUserIsTold) {
  auto p = open();
  // One obstacle to sending: what it is, how to bring the panel into that state, and the message
  // the send button must then give.
  struct Step {
    const char* what;
    std::function<void()> before;
    const char* told;
  };
  // The steps build on each other and must stay in this order. The second leaves a 2 s recording
  // without an opinion; the third discards it, chooses an opinion and starts recording, so that
  // only the running recording stands in the way.
  const Step steps[] = {
      {"nothing recorded", [] {}, "还没有录音"},
      {"no opinion", [&] { record(p, 2); }, "请选择您对这只股票的看法"},
      {"recording", [&] {
         tap(p->reRecordBtn);
         tap(p->choiceButtons[2]);
         tap(p->recordButton);
       }, "正在录音，请结束录音后再发送"},
  };
  for (const auto& s : steps) {
    s.before();
    tap(p->sendButton);
    EXPECT_EQ(hudText(), s.told) << s.what;
    // Lets the message go before the next step, so that an old text can't be taken for a new one.
    tavi::RunLoop::main().runFor(2);
  }
  tap(p->reRecordBtn);
  EXPECT_EQ(p->recordBtnState, ZUInquireReplyView::RecordState::NothingRecorded) << "a recording under way is dropped";
  // Time for a late report from the dropped recording to arrive; it would turn the state to
  // Recorded if it were still passed on.
  tavi::RunLoop::main().runFor(1);
  EXPECT_EQ(p->recordBtnState, ZUInquireReplyView::RecordState::NothingRecorded) << "and never reported";
  EXPECT_EQ(sent("func_track_reply"), 0u);

  // Failures keep the panel, and a later send goes through.
  record(p, 2);
  // The opinion chosen in the third step still holds, so this send gets as far as the upload. The
  // failed upload ends it there: no reply is posted, and the user reads the panel's own wording
  // rather than the peer's.
  apiPeer().failUploadData(3, "上传失败");
  tap(p->sendButton);
  tavi::RunLoop::main().runFor(1);
  EXPECT_EQ(hudText(), "文件上传失败");
  EXPECT_EQ(sent("func_track_reply"), 0u);
  tavi::RunLoop::main().runFor(2);
}

// The same panel sends twice, first refused and then accepted. The recording and the opinion
// survive the refusal, and so does the ability to send: a send still marked as under way would
// swallow the second tap.
TEST_F(ReplyViewTest, AReplyTheServerRefusesKeepsThePanelAndSendingWhilePlayingIsAllowed) {
  auto p = open();
  record(p, 2);
  tap(p->choiceButtons[0]);
  apiPeer().setFixture("user", "func_track_reply", Json{{"error_no", 4}, {"error_info", "打听已结束"}});
  tap(p->sendButton);
  ASSERT_TRUE(waitForRequests("func_track_reply", 1));
  // The panel's own text is shown, not the error_info the server gave.
  EXPECT_EQ(hudText(), "回复失败");
  EXPECT_TRUE(overlay());
  tavi::RunLoop::main().runFor(2);

  apiPeer().removeFixture("user", "func_track_reply");
  tap(p->recordButton);
  EXPECT_EQ(p->recordBtnState, ZUInquireReplyView::RecordState::Playing);
  tap(p->sendButton);
  // Two, because the refused request was counted too.
  ASSERT_TRUE(waitForRequests("func_track_reply", 2));
  EXPECT_EQ(hudText(), "回复成功");
  EXPECT_FALSE(overlay());
}

TEST_F(ReplyViewTest, TheMicrophonePermissionDecidesWhetherRecordingStarts) {
  const char* kAsk = "塔维炒股需要您的麦克风权限，请到‘设置-塔维炒股-麦克风’设置";
  // The permission before the tap, what the user would answer if asked, and the expected outcome.
  // The answer matters only for Undetermined: Denied and Restricted carry true and still must not
  // record.
  struct Case {
    tavi::MicrophonePermission permission;
    bool answer;
    ZUInquireReplyView::RecordState state;
    const char* told;
  };
  // Refusing when asked and having refused earlier both lead to the hint about the settings;
  // Restricted leaves the panel idle without a message.
  const Case cases[] = {
      {tavi::MicrophonePermission::Undetermined, true, ZUInquireReplyView::RecordState::Recording, ""},
      {tavi::MicrophonePermission::Undetermined, false, ZUInquireReplyView::RecordState::NothingRecorded, kAsk},
      {tavi::MicrophonePermission::Denied, true, ZUInquireReplyView::RecordState::NothingRecorded, kAsk},
      {tavi::MicrophonePermission::Restricted, true, ZUInquireReplyView::RecordState::NothingRecorded, ""},
  };
  for (const auto& c : cases) {
    tavi::setMicrophonePermission(c.permission);
    tavi::setMicrophonePermissionAnswer(c.answer);
    auto p = open();
    tap(p->recordButton);
    tavi::RunLoop::main().runFor(0.1);
    EXPECT_EQ(p->recordBtnState, c.state) << static_cast<int>(c.permission) << c.answer;
    EXPECT_EQ(hudText(), c.told) << static_cast<int>(c.permission) << c.answer;
    overlay()->hideReplyView();
    // The message of one case must be gone before the next is read: Restricted expects an empty
    // text right after Denied has shown the hint.
    tavi::RunLoop::main().runFor(2.5);
    // Closed while recording, the panel keeps what was heard; each case starts without it.
    if (tavi::fileExists(p->filePath)) { ASSERT_TRUE(tavi::removeItem(p->filePath)); }
  }
}

}  // namespace
