/*
 * Checks the countdown's tick count, its resumption from a stored start and the separation of
 * tags, using a manual clock and a temporary home. Each test attaches a recorder as delegate,
 * starts a tool and moves time with advanceClock, which fires the timers that fall due. The
 * recorder turns the reports into the title and enabled state of a button. Because the start is
 * kept in the defaults, a second tool with the same tag can play the part of a returning screen.
 */
#include "account/zu_count_down_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/ui_testing.h"

namespace {

// What an owner's button would show, from the reports.
class ButtonRecorder : public ZUCountDownToolDelegate {
 public:
  void countDownToolLeftSecond(ZUCountDownTool&, double left) override {
    ++ticks;
    lastLeft = left;
    // Rounds up to whole seconds, so 89.9 shows as 90s and 0.1 as 1s. The small subtraction keeps
    // a binary error just above a whole number from adding a second.
    title = std::to_string(static_cast<long>(std::ceil(left - 1e-9))) + "s";
    enabled = false;
  }
  void countDownToolDidCountDownFinished(ZUCountDownTool& tool) override {
    ++finished;
    title = "获取验证码";
    enabled = true;
    // Refills the count for the next start, since startCounting does not reset it. The timer is
    // already dropped at this point, so counting does not resume.
    tool.setSecondLeft(90);
  }
  int ticks = 0;
  int finished = 0;
  double lastLeft = 0;
  std::string title = "获取验证码";
  bool enabled = true;
};

class CountDownTest : public ::testing::Test {
 protected:
  // The tool holds its delegate weakly, so the test has to keep the recorder alive itself.
  std::shared_ptr<ZUCountDownTool> makeTool(const std::string& tag, const std::shared_ptr<ButtonRecorder>& owner) {
    auto tool = std::make_shared<ZUCountDownTool>();
    tool->tag = tag;
    tool->setSecondLeft(90);
    tool->delegate = owner;
    return tool;
  }
  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
};

TEST_F(CountDownTest, FirstReportComesAtOnceAndTheLastTickIsTheNineHundredth) {
  auto owner = std::make_shared<ButtonRecorder>();
  auto tool = makeTool("ZUUserRegisterViewController", owner);
  tool->startCounting();
  EXPECT_EQ(owner->ticks, 1);
  EXPECT_DOUBLE_EQ(owner->lastLeft, 89.9);
  EXPECT_EQ(owner->title, "90s");
  EXPECT_FALSE(owner->enabled);
  EXPECT_TRUE(tavi::UserDefaults::standard().dateForKey("ZUCountDownTool_ZUUserRegisterViewController"));

  // 898 more ticks leave 0.1 s; the 900th finishes (a count lowered by a double 0.1 would need one more).
  tavi::advanceClock(89.8 + 0.01);
  // The extra 0.01 s carries the clock past the tick due at 89.8 s but not to the one at 89.9 s,
  // so the count stands at one tenth.
  EXPECT_EQ(owner->ticks, 899);
  EXPECT_EQ(owner->finished, 0);
  EXPECT_EQ(owner->title, "1s");
  tavi::advanceClock(0.1);
  // The last tick reports the finish instead of a remaining time, so the tick counter stays at
  // 899.
  EXPECT_EQ(owner->ticks, 899);
  EXPECT_EQ(owner->finished, 1);
  EXPECT_EQ(owner->title, "获取验证码");
  EXPECT_TRUE(owner->enabled);
  EXPECT_FALSE(tool->isCounting());
  EXPECT_FALSE(tool->getStartDate());
  tavi::advanceClock(5);
  EXPECT_EQ(owner->finished, 1);
}

TEST_F(CountDownTest, ResumesFromTheStoredStartOrFinishesWhenItHasRunOut) {
  struct Case {
    // Seconds from start to stop, then from stop to return. leftOnReturn is the first report after
    // resuming and is not read when the countdown finishes at once.
    double leftAfter, backAfter;
    bool finishedAtOnce;
    double leftOnReturn;
  };
  // The first report is one tenth below the resumed count because resuming ticks immediately: 40 s
  // elapsed leaves 500 tenths, reported as 49.9.
  const Case cases[] = {
      {30, 10, false, 49.9},    // left 30 s in, back 10 s later: 50 s to go
      {30, 0.05, false, 59.9},  // 59.95 s left rounds up to 60.0
      {30, 60, true, 0},        // exactly 90 s
      {30, 65, true, 0},        // 95 s after the start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backAfter);
    auto owner = std::make_shared<ButtonRecorder>();
    auto tool = makeTool("ZUResetPasswordViewController", owner);
    tool->startCounting();
    tavi::advanceClock(c.leftAfter);
    tool->stopCounting();
    const int ticks = owner->ticks;
    tavi::advanceClock(c.backAfter);
    EXPECT_EQ(owner->ticks, ticks) << "no ticks while stopped";
    ASSERT_TRUE(tool->getStartDate()) << "stopping keeps the key";

    auto again = std::make_shared<ButtonRecorder>();
    auto fresh = makeTool("ZUResetPasswordViewController", again);
    fresh->appendCounting();
    if (c.finishedAtOnce) {
      EXPECT_EQ(again->finished, 1);
      EXPECT_EQ(again->title, "获取验证码");
      EXPECT_FALSE(fresh->getStartDate());
      EXPECT_FALSE(fresh->isCounting());
    } else {
      EXPECT_EQ(again->ticks, 1);
      EXPECT_NEAR(again->lastLeft, c.leftOnReturn, 1e-9);
      fresh->stopCounting();
      // Stopping leaves the stored start behind, and the cases share one tag, so it is removed by
      // hand before the next round.
      tavi::UserDefaults::standard().removeObjectForKey(fresh->storageKeyName());
    }
  }
}

TEST_F(CountDownTest, AppendWithoutAStartDoesNothingAndScreensCountApart) {
  auto owner = std::make_shared<ButtonRecorder>();
  auto registration = makeTool("ZUUserRegisterViewController", owner);
  registration->appendCounting();
  tavi::advanceClock(1);
  EXPECT_EQ(owner->ticks, 0);
  EXPECT_FALSE(registration->isCounting());

  auto resetOwner = std::make_shared<ButtonRecorder>();
  auto reset = makeTool("ZUResetPasswordViewController", resetOwner);
  registration->startCounting();
  tavi::advanceClock(40);
  reset->startCounting();
  // Registration has now run 90.05 s, past its last tick at 89.9 s. Reset has run 50.05 s: one
  // immediate tick plus 500 timed ones, leaving 399 tenths.
  tavi::advanceClock(50.05);
  EXPECT_EQ(owner->finished, 1);
  EXPECT_EQ(resetOwner->finished, 0);
  EXPECT_FALSE(registration->getStartDate());
  EXPECT_TRUE(reset->getStartDate());
  EXPECT_NEAR(resetOwner->lastLeft, 39.9, 1e-9);
}

TEST_F(CountDownTest, AReleasedToolTicksNoMore) {
  auto owner = std::make_shared<ButtonRecorder>();
  auto tool = makeTool("ZUChangePhoneViewController", owner);
  tool->startCounting();
  tool.reset();
  tavi::advanceClock(2);
  // The single tick is the immediate one from startCounting; the destructor invalidates the timer
  // before another falls due.
  EXPECT_EQ(owner->ticks, 1);
}

}  // namespace
