// The inquiry detail headless against the API peer's demo inquiries: 7001 (asked by 股友, answered
// by 邻座 and 老周, voices of 12 and 31 s, in its voting period) and 7002 (asked by 老周, which the
// demo user 10086 has paid to hear). Voices play on the manual clock.
#include "discover/inquiries/zu_check_inquire_view_controller.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/nsstring_addition.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_im_models.h"
#include "chat/app/zu_app_messages.h"
#include "chat/screens/zu_build_new_group_view_controller.h"
#include "discover/discover_test_support.h"
#include "discover/zu_discover_chat.h"
#include "platform/foundation/date.h"
#include "platform/foundation/json.h"
#include "platform/services/audio_file.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/ui_testing.h"

namespace {

using discover_test::Json;

// Each test opens the real detail screen against the local API peer. Anything a test changes on
// that peer, in the user's profile or in the speaker log is shared state, so it is set up before
// the screen opens and checked through the helpers below.
class CheckInquireTest : public discover_test::DiscoverFixture {
 protected:
  void useOwnScreens() override {
    useScreen<ZUCheckInquireViewController>(kZUCheckInquireClass);
    registerZUCheckInquireNibs();
  }
  // The picker class is registered so that recommending can present a real picker. The speaker log
  // outlives a test, and one test reads its first entry, so it has to start empty.
  void SetUp() override {
    DiscoverFixture::SetUp();
    tavi::registerClass<ZUBuildNewGroupViewController>(kZUBuildNewGroupClass, "ZUBaseViewController");
    ZUDiscoverSetChatSinkForTesting([this](const ZUDiscoverChatSend& send) { chats.push_back(send); });
    tavi::AudioFilePlayer::speakerLog().clear();
  }
  // The chat sink captures this fixture by pointer, so it is taken out before the fixture goes
  // away.
  void TearDown() override {
    ZUDiscoverSetChatSinkForTesting({});
    DiscoverFixture::TearDown();
  }

  // Opens the detail in a fresh navigation stack and returns once the detail query has gone out.
  // With neither an asker nor a message the screen counts as the user's own view, which decides
  // whether plays are reported as listens.
  std::shared_ptr<ZUCheckInquireViewController> open(const std::string& trackId, const std::string& asker = "",
                                                     std::shared_ptr<ZUInquireMessage> message = nullptr) {
    auto first = tavi::makeUI<ZUBaseViewController>();
    show(first);
    auto screen = std::dynamic_pointer_cast<ZUCheckInquireViewController>(
        ZUViewControllerFactory::viewControllerWithClass(kZUCheckInquireClass));
    // The inputs are set before the push, since the push is what leads to the detail query that
    // carries the track id.
    screen->setTrackId(trackId);
    if (!asker.empty()) screen->setOtherUserId(asker);
    if (message) screen->setMessage(message);
    // Counted before the push because a test may open several screens: the wait is for one query
    // more than there were, not for an earlier one.
    const size_t asked = sent("func_track_detail_query");
    first->navigationController()->pushViewController(screen, false);
    tavi::runPendingTasks();
    EXPECT_TRUE(waitForRequests("func_track_detail_query", asked + 1));
    return screen;
  }
  // Sends a question on 600570 as the demo user and gives back the id the server gave it ("" if refused).
  std::string ask(const std::string& question, const Json& users, int total) {
    // Stays empty until the answer comes, so a refusal, which gives "", can be told from no answer
    // yet.
    std::optional<std::string> trackId;
    // The total has to fit the average of 10 for each user asked: callers pass 20 for two users
    // and 10 for one.
    ZUHttpsRequestManager::manager().requestSendInquireWithInfo(
        Json{{"user_list", users}, {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"}, {"mod_total", total},
             {"mod_avg", 10}, {"effective_time", 360}, {"track_content", question}, {"track_stocktype", "XSHG"}},
        [&](const ZUResult& answer, const std::optional<ZUError>&) {
          trackId = answer ? tavi::stringValue(*answer, "track_id") : "";
        });
    // The callback writes to a local by reference, so the method must not return before the answer
    // is in.
    EXPECT_TRUE(runUntil([&] { return trackId.has_value(); }));
    return trackId.value_or("");
  }
  // Pays the listen-in of 7001 as the demo user, as the discover tab would have.
  void payFor7001() {
    bool done = false;
    ZUHttpsRequestManager::manager().requestListenInquireWithInfo(
        Json{{"track_id", "7001"}, {"mod_count", 20}}, [&](const ZUResult&, const std::optional<ZUError>&) { done = true; });
    // A fatal assertion here ends only this helper, not the test that called it.
    ASSERT_TRUE(runUntil([&] { return done; }));
  }
  // Replies start at row 1. Row 0 is the summary, a cell of another class, for which the cast
  // gives nullptr.
  static std::shared_ptr<ZUInquireTipsTableViewCell> row(const std::shared_ptr<ZUCheckInquireViewController>& screen, long n) {
    auto table = screen->tipsTableView.lock();
    return std::dynamic_pointer_cast<ZUInquireTipsTableViewCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(n, 0)));
  }
  static std::string text(const std::weak_ptr<UILabel>& label) {
    auto l = label.lock();
    return l ? l->text() : "<none>";
  }
  // Taps a row's voice bubble and lets the listen report and any download come back.
  void tapBubble(const std::shared_ptr<ZUCheckInquireViewController>& screen, long n) {
    // Expects the tap to reach the button, then runs the clock half a second for the listen report
    // and up to 5 s more until a voice plays. Whether it plays is not asserted here, so callers
    // check it themselves. The half second also counts as playing time for a voice that starts at
    // once.
    EXPECT_TRUE(tavi::tapView(row(screen, n)->bubbleButton.lock()));
    tavi::RunLoop::main().runFor(0.5);
    runUntil([&] { return screen->soundManager && screen->soundManager->isPlaying(); }, 5);
  }
  // Rebuilds the screen's cache path from a file id, which for the demo voices is the reply id,
  // such as 700101.
  static std::string cached(const std::string& fileId) {
    return tavi::joinPath(NSStringAddition::trackPlayPath(), fileId + ".aac");
  }
  // The chat messages sent so far, in order; one entry can have several receivers.
  std::vector<ZUDiscoverChatSend> chats;
};

// Checks the page as loaded, before any voice is played: the header already counts one listener
// while the reply's own ear count is still 0, as that one only rises with a play.
TEST_F(CheckInquireTest, TheHeaderTheSummaryAndOneRowPerReply) {
  payFor7001();
  auto screen = open("7001", "10087");
  EXPECT_EQ(screen->title(), "打听详情");
  EXPECT_EQ(lastBody("func_track_detail_query")["track_id"], "7001");
  EXPECT_EQ(text(screen->nameLabel), "股友");
  EXPECT_EQ(text(screen->stockLabel), "#600570恒生电子#");
  EXPECT_EQ(text(screen->questionLabel), "恒生电子还能拿吗？");
  EXPECT_EQ(text(screen->replyCountLabel), "2人回答");
  EXPECT_EQ(text(screen->tapCountLabel), "1人偷听");
  // 3 is the voting period; the upvote test shows 2 and 4 being refused.
  EXPECT_EQ(screen->enquireStatus, 3);
  auto table = screen->tipsTableView.lock();
  // Two replies and the summary row make three.
  ASSERT_EQ(table->numberOfRowsInSection(0), 3);
  auto summary = std::dynamic_pointer_cast<ZUInquireOtherTipsTableViewCell>(
      table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(summary);
  EXPECT_EQ(text(summary->goodCountLabel), "看好:1");
  EXPECT_EQ(text(summary->badCountLabel), "看衰:1");
  EXPECT_EQ(text(summary->normalCountLabel), "无感:0");
  // The ring has an item for each of the three opinions, even the neutral one that nobody chose.
  ASSERT_EQ(summary->chartView.lock()->items().size(), 3u);
  EXPECT_EQ(summary->chartView.lock()->items()[0].value, 1);
  auto first = row(screen, 1);
  EXPECT_EQ(text(first->nameLabel), "邻座");
  // The expected text goes through the same formatter as a fixed moment in milliseconds, so the
  // check holds in whatever time zone the test runs.
  EXPECT_EQ(text(first->timeLabel), NSStringAddition::timeStringWithTime(1797225600000.0, "HH:mm"));
  EXPECT_EQ(text(first->durationLabel), "12\"");
  EXPECT_EQ(text(first->goodCountLabel), "0");
  EXPECT_EQ(text(first->earCountLabel), "0");
  EXPECT_FALSE(first->bubbleButton.lock()->isSelected());
  EXPECT_EQ(text(row(screen, 2)->durationLabel), "31\"");
  render(*screen->view(), "inquiry_detail.png");

  ASSERT_TRUE(tavi::tapView(screen->stockLabel.lock()));
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(discover_test::opened(), (std::vector<std::string>{"stock: 600570/XSHG"}));
}

// A question of several lines, and longer than they hold, is read whole: the header grows by it and the
// counts and the replies stay below it.
TEST_F(CheckInquireTest, AQuestionOfSeveralLinesIsShownWholeAboveTheCountsAndReplies) {
  const std::string question = "年报前要不要加仓？\n你们怎么看估值\n还有机构持仓的变化，以及下个季度的订单和毛利率会不会继续改善";
  const std::string trackId = ask(question, Json::array({10087, 10088}), 20);
  ASSERT_FALSE(trackId.empty());
  auto screen = open(trackId);
  // The push only waits for the query to be sent; the question is on the label once the answer has
  // been handled.
  ASSERT_TRUE(runUntil([&] { return text(screen->questionLabel) == question; }));
  auto label = screen->questionLabel.lock();
  std::string shown;
  for (const std::string& line : label->displayedLines()) shown += line;
  std::string whole = question;
  // The displayed lines are joined without their breaks, so the breaks are taken out of the
  // question too before comparing. A line that was cut would then lack characters.
  std::erase(whole, '\n');
  EXPECT_EQ(shown, whole) << "nothing of the question cut";
  // The label, the counts and the list need not share a parent view, so their positions are
  // compared in window coordinates.
  const CGRect asked = label->convertRectToView(label->bounds(), nullptr);
  for (const auto& count : {screen->replyCountLabel.lock(), screen->tapCountLabel.lock()}) {
    EXPECT_GE(count->convertRectToView(count->bounds(), nullptr).origin.y, CGRectGetMaxY(asked));
  }
  auto table = screen->tipsTableView.lock();
  EXPECT_GE(table->convertRectToView(table->bounds(), nullptr).origin.y,
            CGRectGetMaxY(label->superview()->convertRectToView(label->superview()->bounds(), nullptr)));
  // The list must give up the height the header gains: moved down without shrinking, it would end
  // below the screen.
  EXPECT_EQ(CGRectGetMaxY(table->frame()), screen->view()->bounds().size.height) << "the replies still reach the bottom";
  render(*screen->view(), "inquiry_detail_long_question.png");
}

// A question far longer than the asking screen allows (as another client may send) keeps the replies room to be read
// and ends in the ellipsis.
TEST_F(CheckInquireTest, AQuestionTooLongForThePageLeavesTheRepliesRoom) {
  std::string question;
  // One round is nine characters of 3 bytes and a line break, 28 bytes, so 36 rounds make 1008
  // bytes, just under the limit of 1024.
  for (int i = 0; i < 36; ++i) question += "年报前要不要加仓？\n";  // the local server takes 1 KB
  const std::string trackId = ask(question, Json::array({10087}), 10);
  ASSERT_FALSE(trackId.empty());
  auto screen = open(trackId);
  // The label keeps the full text; only the lines it displays are cut, which is why the ellipsis
  // is looked for in displayedLines below.
  ASSERT_TRUE(runUntil([&] { return text(screen->questionLabel) == question; }));
  // 240 points hold two rows of 108 with some to spare.
  EXPECT_GE(screen->tipsTableView.lock()->frame().size.height, 240);
  const std::vector<std::string> lines = screen->questionLabel.lock()->displayedLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with(UILabel::kEllipsis)) << lines.back();
}

// Covers both ends of the length range and the forms a length can come in: a number, a text with a
// fraction, and null.
TEST_F(CheckInquireTest, RepliesShowBetweenOneAndSixtySecondsWithBubblesToMatch) {
  // Reply times are the local wall clock of 24 hours: the afternoon and the hour after midnight
  // must not read like the morning and noon.
  auto record = [](const Json& seconds, const char* when) {
    // The time is parsed as local time and sent in milliseconds, as the server does, so the row
    // should show the same clock time again.
    const auto time = tavi::parseDate(when, "yyyy-MM-dd HH:mm");
    return Json{{"track_reply_id", 1}, {"nick_name", "甲"}, {"reply_time", time ? *time * 1000 : -1.0},
                {"upvote_count", 0}, {"eavesdrop_count", 0}, {"msg_content", seconds}, {"msg_key", "http://x/f/1/t"}};
  };
  struct Case {
    Json seconds;
    const char* shown;
    const char* when;
    const char* time;
  };
  // Lengths are rounded, then held between 1 and 60: "12.6" shows 13, 75 shows 60, and both 0 and
  // null show 1.
  const Case cases[] = {{0, "1\"", "2026-12-14 14:30", "14:30"}, {"12.6", "13\"", "2026-12-15 00:36", "00:36"},
                        {30, "30\"", "2026-12-14 12:05", "12:05"}, {60, "60\"", "2026-12-14 09:05", "09:05"},
                        {75, "60\"", "2026-12-14 23:59", "23:59"}, {nullptr, "1\"", "2026-12-14 00:00", "00:00"}};
  Json list = Json::array();
  for (const auto& c : cases) list.push_back(record(c.seconds, c.when));
  apiPeer().setFixture("user", "func_track_detail_query", Json{{"error_no", 0}, {"track_status", 4}, {"data_list", list}});
  auto screen = open("7001");
  std::vector<CGFloat> widths;
  auto table = screen->tipsTableView.lock();
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Rows below the screen's end are made as the list would make them on scrolling.
    auto cell = std::dynamic_pointer_cast<ZUInquireTipsTableViewCell>(
        screen->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(static_cast<long>(i) + 1, 0)));
    ASSERT_TRUE(cell);
    // The bubble's width is only final after layout, and a cell made outside the list has not been
    // laid out yet.
    cell->layoutIfNeeded();
    EXPECT_EQ(text(cell->durationLabel), cases[i].shown) << i;
    EXPECT_EQ(text(cell->timeLabel), cases[i].time) << i;
    widths.push_back(cell->bubbleButton.lock()->frame().size.width);
  }
  // The first four cases run upwards as 1, 13, 30 and 60 seconds, so each bubble has to be wider
  // than the one before.
  EXPECT_LT(widths[0], widths[1]);
  EXPECT_LT(widths[1], widths[2]);
  EXPECT_LT(widths[2], widths[3]);
  EXPECT_EQ(widths[3], widths[4]) << "75 s counts as 60";
  EXPECT_EQ(widths[0], widths[5]);
  // Width starts at 52 and one second adds a sixtieth of the way to the 60 s width. If that were
  // 172, one second would give 52 + 120 / 60 = 54.
  EXPECT_NEAR(widths[0], 52 + (widths[3] - 52) / 60, 0.01) << "one second above the shortest bubble";
  render(*screen->view(), "inquiry_detail_lengths.png");

  apiPeer().setFixture("user", "func_track_detail_query", Json{{"error_no", 0}, {"track_status", 3}, {"data_list", Json::array()}});
  backToRoot();
  screen = open("7001");
  EXPECT_EQ(screen->tipsTableView.lock()->numberOfRowsInSection(0), 1) << "the summary alone";
}

// Follows two voices through play, pause and resume on the manual clock; the seconds run at each
// step add up to the positions checked at the end.
TEST_F(CheckInquireTest, AReplyIsFetchedOnceAndAnotherPlayingIsPausedFirst) {
  payFor7001();
  auto screen = open("7001", "10087");
  tapBubble(screen, 1);
  EXPECT_EQ(lastBody("func_track_reply_eavesdrop"),
            Json({{"track_id", "7001"}, {"track_reply_id", 700101}, {"access_token", "at-test"}}));
  ASSERT_TRUE(tavi::fileExists(cached("700101")));
  // The temporary name must be gone once the voice is stored under its final one.
  EXPECT_FALSE(tavi::fileExists(cached("700101") + ".download"));
  auto first = row(screen, 1);
  EXPECT_TRUE(first->bubbleButton.lock()->isSelected());
  EXPECT_EQ(text(first->earCountLabel), "1");
  EXPECT_TRUE(first->animationImageView.lock()->isAnimating());
  ASSERT_TRUE(screen->soundManager);
  // Kept apart because the screen's current player changes with the next reply, while this one is
  // still needed to check the pause and the resume.
  auto firstPlayer = screen->soundManager;
  EXPECT_TRUE(firstPlayer->isPlaying());

  // With the half second in tapBubble the first voice has now played 2.5 s, which is where the
  // other reply interrupts it.
  tavi::RunLoop::main().runFor(2);
  tapBubble(screen, 2);
  EXPECT_FALSE(firstPlayer->isPlaying()) << "the other reply pauses";
  EXPECT_FALSE(first->animationImageView.lock()->isAnimating());
  EXPECT_TRUE(screen->soundManager->isPlaying());
  EXPECT_TRUE(row(screen, 2)->animationImageView.lock()->isAnimating());
  // The same reply again pauses it.
  tavi::tapButton(row(screen, 2)->bubbleButton.lock());
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_FALSE(screen->soundManager->isPlaying());

  // The first again: from the cache, only the listen report goes out; it resumes where it paused.
  const size_t before = apiPeer().requestCount();
  tapBubble(screen, 1);
  // The one request is the listen report; a second would mean the voice was downloaded again.
  EXPECT_EQ(apiPeer().requestCount(), before + 1);
  // Getting the same player back, and not a new one for the same file, is what lets the voice go
  // on from 2.5 s.
  EXPECT_EQ(screen->soundManager, firstPlayer);
  EXPECT_TRUE(firstPlayer->isPlaying());
  // From 2.5 s only 9.5 s are left, and 0.5 + 11 covers them. Started again from zero, the voice
  // would be at 11.5 s and still playing, so the next check tells a resume from a restart.
  tavi::RunLoop::main().runFor(11);
  EXPECT_FALSE(firstPlayer->isPlaying()) << "twelve seconds in all";
  EXPECT_FALSE(row(screen, 1)->animationImageView.lock()->isAnimating());
  const auto& log = tavi::AudioFilePlayer::speakerLog();
  ASSERT_FALSE(log.empty());
  // The first stretch ends at the interruption, 0.5 + 2 s; the last one ends at the voice's full
  // length.
  EXPECT_NEAR(log.front().to, 2.5, 0.1);
  EXPECT_NEAR(log.back().to, 12, 0.1);
}

// What counts is how the screen was opened, not who asked: 7002 is another user's inquiry, but
// with no asker or message set no listen is reported.
TEST_F(CheckInquireTest, TheUsersOwnViewPlaysWithoutListenReports) {
  auto screen = open("7002");
  tapBubble(screen, 1);
  EXPECT_TRUE(screen->soundManager && screen->soundManager->isPlaying());
  EXPECT_EQ(sent("func_track_reply_eavesdrop"), 0u);
}

TEST_F(CheckInquireTest, UpvotesCountOnlyInTheVotingPeriod) {
  payFor7001();
  auto screen = open("7001", "10087");
  // The button is held across both taps, so its selected state is followed on the same cell.
  auto good = row(screen, 1)->goodButton.lock();
  tavi::tapButton(good);
  ASSERT_TRUE(waitForRequests("func_track_upvote", 1));
  EXPECT_EQ(lastBody("func_track_upvote"),
            Json({{"track_id", "7001"}, {"track_reply_id", 700101}, {"upvote_user_id", "10086"}, {"access_token", "at-test"}}));
  EXPECT_TRUE(good->isSelected());
  EXPECT_EQ(text(row(screen, 1)->goodCountLabel), "1");
  // A tap on a selected button withdraws the upvote through a request of its own.
  tavi::tapButton(good);
  ASSERT_TRUE(waitForRequests("func_track_upvote_cancel", 1));
  EXPECT_FALSE(good->isSelected());
  EXPECT_EQ(text(row(screen, 1)->goodCountLabel), "0");

  // Tries the statuses on either side of the voting period, 2 before it and 4 after it.
  for (int64_t status : {2, 4}) {
    apiPeer().setDiscoverTrackStatus(7001, status);
    backToRoot();
    // Gives the notice of the round before time to go; both rounds expect the same text, so an old
    // one would hide a missing one.
    tavi::RunLoop::main().runFor(2.5);
    screen = open("7001", "10087");
    tavi::tapButton(row(screen, 1)->goodButton.lock());
    tavi::RunLoop::main().runFor(0.5);
    EXPECT_EQ(hudText(), "有效点赞时间已过") << status;
    // Still the one upvote from the voting period: the refusal comes before any request is sent.
    EXPECT_EQ(sent("func_track_upvote"), 1u) << status;
  }
}

// Goes through a refused detail, a voice that can't be fetched, an address with an unusable file
// id and a file that has left the cache.
TEST_F(CheckInquireTest, FailuresLeaveTheScreenAndTheCacheAsTheyWere) {
  apiPeer().setFixture("user", "func_track_detail_query", Json{{"error_no", 8}, {"error_info", "请先偷听"}});
  auto screen = open("7001");
  tavi::RunLoop::main().runFor(0.2);
  EXPECT_EQ(hudText(), "详情获取失败");
  // The summary row does not depend on an answer, so a failed query still leaves one row.
  EXPECT_EQ(screen->tipsTableView.lock()->numberOfRowsInSection(0), 1);

  // A voice the server cannot give, and an address whose file part would leave the cache folder.
  Json list = Json::array();
  // The file id is the second-to-last part of the address: "404" here, and ".." in the next
  // record, which is no plain file name and so gives no cache path.
  list.push_back(Json{{"track_reply_id", 1}, {"msg_content", 5}, {"msg_key", apiPeer().baseUrl() + "/demo/voices/404/reply.aac"}});
  list.push_back(Json{{"track_reply_id", 2}, {"msg_content", 5}, {"msg_key", apiPeer().baseUrl() + "/demo/../reply.aac"}});
  apiPeer().setFixture("user", "func_track_detail_query", Json{{"error_no", 0}, {"track_status", 3}, {"data_list", list}});
  backToRoot();
  tavi::RunLoop::main().runFor(2);
  screen = open("7001");
  // Taken after opening, so that the detail query is not counted with the voices.
  const size_t before = apiPeer().requestCount();
  tavi::tapButton(row(screen, 1)->bubbleButton.lock());
  tavi::RunLoop::main().runFor(1);
  EXPECT_FALSE(tavi::fileExists(cached("404")));
  // A failed download may leave neither the final file nor the temporary one, or a later tap could
  // take it for the voice.
  EXPECT_FALSE(tavi::fileExists(cached("404") + ".download"));
  EXPECT_FALSE(screen->soundManager);
  EXPECT_FALSE(row(screen, 1)->bubbleButton.lock()->isSelected());
  tavi::tapButton(row(screen, 2)->bubbleButton.lock());
  tavi::RunLoop::main().runFor(1);
  EXPECT_EQ(apiPeer().requestCount(), before + 1) << "only the first voice was asked for";
  // A file gone from the cache since.
  screen->playPath(cached("gone"));
  EXPECT_EQ(hudText(), "未找到文件请重新点击收听");
}

TEST_F(CheckInquireTest, RecommendingNeedsAFinishedInquiryAndNamesTheAsker) {
  // The recommendation carries the sender's name and picture, so the profile needs known values.
  ZUProfileManager::manager().setNickName(std::string("我"));
  ZUProfileManager::manager().setUserAvatar(std::string("http://x/me.png"));
  apiPeer().setFixture("user", "func_track_status_query", Json{{"error_no", -1}, {"error_info", "打听不存在"}});
  auto message = std::make_shared<ZUInquireMessage>(360, "推荐了 老周 的打听", "7002", "贵州茅台", "600519", "XSHG",
                                                    "茅台年底会有行情吗？", "10089", "老周", "");
  auto screen = open("7002", "", message);
  screen->recommend();
  ASSERT_TRUE(waitForRequests("func_track_status_query", 1));
  EXPECT_EQ(hudText(), "打听不存在");
  // Lets the notice fade so that the next hudText is read from a new one.
  tavi::RunLoop::main().runFor(2);

  apiPeer().setFixture("user", "func_track_status_query", Json{{"error_no", 0}, {"track_status", 2}});
  screen->recommend();
  ASSERT_TRUE(waitForRequests("func_track_status_query", 2));
  // Status 2 is still running, so the server's answer is fine but the picker must stay closed.
  EXPECT_EQ(hudText(), "这个打听还不能分享");
  EXPECT_FALSE(window()->rootViewController()->presentedViewController());
  tavi::RunLoop::main().runFor(2);

  // With the override removed the peer answers with its own status for 7002, which allows sharing.
  apiPeer().removeFixture("user", "func_track_status_query");
  screen->recommend();
  ASSERT_TRUE(waitForRequests("func_track_status_query", 3));
  // The picker comes inside a navigation controller presented from the window's root, so it is
  // reached through that.
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(window()->rootViewController()->presentedViewController());
  ASSERT_TRUE(navigation);
  auto picker = std::dynamic_pointer_cast<ZUBuildNewGroupViewController>(navigation->topViewController());
  ASSERT_TRUE(picker);
  EXPECT_FALSE(picker->isTrack);
  // The delegate method is called directly with two friends, in place of choosing them in the
  // picker.
  screen->viewControllerDidSelectedItem(*picker, {std::make_shared<ZUUserModel>("10087", "股友", ""),
                                                  std::make_shared<ZUUserModel>("10088", "邻座", "")});
  // Two friends still make a single send with two targets.
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].objectName, "ZU:inquireMessage");
  EXPECT_EQ(chats[0].targets, (std::vector<std::string>{"10087", "10088"}));
  // The title names the asker, 老周, while the user fields are those of the signed-in sender and not
  // the ones in the opening message.
  EXPECT_EQ(chats[0].data, Json({{"title", "推荐了 老周 的打听"}, {"trackId", "7002"}, {"stockName", "贵州茅台"},
                                 {"stockCode", "600519"}, {"stockType", "XSHG"}, {"content", "茅台年底会有行情吗？"},
                                 {"userId", "10086"}, {"userName", "我"}, {"portrait", "http://x/me.png"}}));
}

TEST_F(CheckInquireTest, ARecommendationComesFromTheSignedInUserAndNamesTheAsker) {
  auto& profile = ZUProfileManager::manager();
  profile.setNickName(std::string("我"));
  profile.setUserAvatar(std::string("http://x/me.png"));
  ZUCoreDataIMManager::manager().initializeWithStoreFileName("10086");
  // Only 10088 is put in the store, so a name found there can be told from one found elsewhere.
  ZUCoreDataIMManager::manager().insertUesr(std::make_shared<ZUUserModel>("10088", "邻座", ""));
  struct Case {
    const char* asker;  // the screen's otherUserId
    bool withMessage;
    const char* title;
  };
  // 7002 is asked by 老周 (10089, not in the store); the message that opens it is a recommendation
  // from 10088, so its sender is not the asker.
  const Case cases[] = {{"10088", false, "推荐了 邻座 的打听"},
                        {"10089", false, "推荐了 老周 的打听"},
                        {"", true, "推荐了 老周 的打听"}};
  // An asker in the store gets the stored name. 10089 is in neither the store nor a message, so 老周
  // has to come from the inquiry itself. In the last case the message's sender is in the store,
  // yet must not be named as the asker.
  for (const auto& c : cases) {
    chats.clear();
    auto message = std::make_shared<ZUInquireMessage>(360, "推荐了 老周 的打听", "7002", "贵州茅台", "600519", "XSHG",
                                                      "茅台年底会有行情吗？", "10088", "邻座", "");
    auto screen = open("7002", c.asker, c.withMessage ? message : nullptr);
    screen->viewControllerDidSelectedItem(*tavi::makeUI<ZUBuildNewGroupViewController>(),
                                          {std::make_shared<ZUUserModel>("10087", "股友", "")});
    ASSERT_EQ(chats.size(), 1u) << c.title;
    EXPECT_EQ(chats[0].data["title"], c.title) << c.asker;
    EXPECT_EQ(chats[0].data["userId"], "10086") << c.asker;
    EXPECT_EQ(chats[0].data["userName"], "我") << c.asker;
    backToRoot();
  }
  ZUCoreDataManager::manager().initializeWithStoreFileName("");
}

}  // namespace
