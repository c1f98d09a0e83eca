/*
 * Drives the alert controller, the alert view and the action sheet through a real window and
 * checks what a person would see and what the handlers and delegates hear. The fixture puts a root
 * controller in a key window; a test then builds an alert, shows it over that screen and picks a
 * button, either by title through the list of visible alerts or by a tap on the button's view or
 * point. The controller's handler and dismissal come later on the main run loop, so those tests
 * must advance time before checking them, while the older kinds report to their delegate within
 * the tap itself.
 */
#include "platform/ui/alert.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/text_input.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/window.h"

namespace tavi {
namespace {

// Fixture shared by the tests below. Members are built in the order written and destroyed in
// reverse, so the clock is in place before the window and screen exist and outlives them both.
class AlertTest : public ::testing::Test {
 protected:
  ScopedManualClock clock;
  std::shared_ptr<UIWindow> window = makeUI<UIWindow>(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<UIViewController> screen = makeUI<UIViewController>();

  // The screen has to be the window's root before anything is presented from it, and the window
  // has to be key because an alert view's show() attaches itself to the key window.
  void SetUp() override {
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
  }
  // Runs the main run loop for the given time, which lets scheduled work such as the end of a
  // dismissal happen. Without it a chosen controller stays presented and its handler never runs.
  void advance(double seconds) { RunLoop::main().runFor(seconds); }
};

// Follows one alert from building to its end: actions are added, a choice is made, nothing is
// heard while the dismissal runs, and then exactly one handler has run.
TEST_F(AlertTest, ControllerKeepsActionOrderOneCancelAndRunsTheHandlerAfterDismissal) {
  std::vector<int> results;
  auto alert = UIAlertController::alertControllerWithTitle(std::nullopt, "确定删除？", UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default, [&](UIAlertAction&) { results.push_back(1); }));
  alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel, [&](UIAlertAction&) { results.push_back(0); }));
  // A second cancel action, which the controller refuses, so the titles checked next are two and
  // not three.
  alert->addAction(UIAlertAction::actionWithTitle("再取消", UIAlertActionStyle::Cancel));
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"确定", "取消"}));

  screen->presentViewController(alert, true);
  ASSERT_EQ(topAlert(), alert);
  EXPECT_EQ(topAlert()->alertMessage(), "确定删除？");
  // A title given as nullopt stays absent rather than turning into an empty string.
  EXPECT_FALSE(topAlert()->alertTitle().has_value());
  EXPECT_EQ(screen->appearState(), UIViewController::AppearState::Appeared) << "an alert does not cover its presenter";

  // A title that no button carries returns false and leaves the alert open, as the successful
  // choice on the next line shows.
  EXPECT_FALSE(chooseAlertAction("不存在"));
  EXPECT_TRUE(chooseAlertAction("确定"));
  EXPECT_TRUE(results.empty()) << "the handler waits for the dismissal";
  EXPECT_FALSE(chooseAlertAction("取消")) << "a chosen alert takes no second tap";
  // The extra 0.01 steps past the end of the dismissal, so the check does not hang on a task due
  // at exactly the last instant.
  advance(UIViewController::kTransitionDuration + 0.01);
  EXPECT_EQ(results, (std::vector<int>{1}));
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  EXPECT_EQ(topAlert(), nullptr);
}

// Covers three cases in turn on one screen: an alert whose only action is disabled, a sheet that
// is asked for a text field, and an alert with no actions at all.
TEST_F(AlertTest, DisabledActionsTextFieldsAndAnAlertWithoutActions) {
  auto alert = UIAlertController::alertControllerWithTitle("提示", "输入", UIAlertControllerStyle::Alert);
  auto ok = UIAlertAction::actionWithTitle("好", UIAlertActionStyle::Default);
  ok->setEnabled(false);
  alert->addAction(ok);
  // The configuration handler has already run when this call returns: the placeholder it sets is
  // read back before the alert is presented.
  alert->addTextFieldWithConfigurationHandler([](UITextField& f) { f.setPlaceholder("备注"); });
  ASSERT_EQ(alert->textFields().size(), 1u);
  EXPECT_EQ(alert->textFields()[0]->placeholder(), "备注");
  screen->presentViewController(alert, false);
  EXPECT_FALSE(chooseAlertAction("好"));
  EXPECT_EQ(screen->presentedViewController(), alert);
  // The refused choice left the alert up, so it is dismissed by code, without animation, to free
  // the screen for the bare alert presented further down.
  alert->dismissViewControllerAnimated(false);

  auto sheet = UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt, UIAlertControllerStyle::ActionSheet);
  sheet->addTextFieldWithConfigurationHandler();
  EXPECT_TRUE(sheet->textFields().empty()) << "sheets have no text fields";

  auto bare = UIAlertController::alertControllerWithTitle(std::nullopt, "无按钮", UIAlertControllerStyle::Alert);
  screen->presentViewController(bare, false);
  EXPECT_TRUE(topAlert()->buttonTitles().empty());
  // Ten seconds pass with nothing chosen, to show that no timer closes the alert.
  advance(10);
  EXPECT_EQ(topAlert(), bare) << "nothing closes an alert without actions but code";
}

// Lines as tall as a real font sets them (half again the font's size), taller than the box's 22
// points a line.
class TallLines : public TextMeasurer {
 public:
  // A 16 point font gives a line of 24, more than the 22 the box allows, so a label sized by a
  // fixed line height would be too short for its text.
  CGFloat lineHeight(const UIFont& font) const override { return font.pointSize() * 1.5; }
};

// A long message wraps to the box's width: every character is read, and the buttons sit below
// the last line (a message laid out by its line breaks alone showed one cut line). So with lines
// as tall as a real font's: a label sized 22 points a line showed only its first.
TEST_F(AlertTest, ALongMessageWrapsToTheBoxAndPushesTheButtonsDown) {
  const std::string message = "模拟账户生成失败，模拟交易功能暂时无法使用，请稍后在设置中重新生成模拟账户";
  const TallLines tall;
  struct Case {
    const char* measure;
    const TextMeasurer* measurer;
    std::string text;
    // A lower bound, not an exact count, since where lines break depends on the box's width and
    // the font. The text "20塔豆\n偷听此条信息" needs at least 2 because of its own line break.
    size_t leastLines;
  };
  const Case cases[] = {
      {"default", nullptr, message, 3},
      {"default", nullptr, "第一行\n" + message, 3},
      {"tall lines", &tall, message, 3},
      {"tall lines", &tall, "20塔豆\n偷听此条信息", 2},
      {"tall lines", &tall, "请开启定位:设置 > 隐私 > 位置 > 定位服务", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.measure) + ": " + c.text);
    // Installed before the alert is built and presented, so that its layout is measured with this
    // case's lines. The "default" cases pass nullptr.
    TextMeasurer::install(c.measurer);
    auto alert = UIAlertController::alertControllerWithTitle("提示", c.text, UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle("好", UIAlertActionStyle::Default));
    screen->presentViewController(alert, false);
    auto label = std::dynamic_pointer_cast<UILabel>(findViewWithText(window, c.text));
    ASSERT_TRUE(label);
    const auto lines = label->displayedLines();
    std::string read;
    for (const auto& line : lines) read += line;
    // The displayed lines are joined without separators, so the line break is taken out of the
    // expected text as well: "20塔豆\n偷听此条信息" is compared as "20塔豆偷听此条信息". Spaces are dropped from
    // both sides, so one lost where a line wraps does not count as cut text.
    std::string expected = c.text;
    std::erase(expected, '\n');
    std::erase(read, ' ');
    std::erase(expected, ' ');
    EXPECT_EQ(read, expected) << "nothing cut";
    EXPECT_GE(lines.size(), c.leastLines);
    auto button = findViewWithText(window, "好");
    ASSERT_TRUE(button);
    // Both frames are converted to the same outer coordinates before they are compared, so the
    // result does not depend on which views hold the label and the button.
    const CGRect labelFrame = label->convertRectToView(label->bounds(), nullptr);
    EXPECT_GE(button->convertRectToView(button->bounds(), nullptr).origin.y, CGRectGetMaxY(labelFrame));
    EXPECT_LE(CGRectGetMaxX(labelFrame), window->bounds().size.width);
    // The alert must be gone before the next case, or the search for "好" could find the button of
    // this one.
    alert->dismissViewControllerAnimated(false);
    TextMeasurer::install(nullptr);
  }
}

// One delegate for both older kinds. The overloads differ only in their first parameter, and all
// four write to one log, so the order of calls can be checked across an alert view and a sheet.
// Clicks are logged by title and dismissals by index, which ties the two numberings together.
class AlertRecorder : public UIAlertViewDelegate, public UIActionSheetDelegate {
 public:
  void clickedButtonAtIndex(UIAlertView& v, long index) override { log.push_back("alert click " + v.buttonTitleAtIndex(index)); }
  void didDismissWithButtonIndex(UIAlertView&, long index) override { log.push_back("alert dismiss " + std::to_string(index)); }
  void clickedButtonAtIndex(UIActionSheet& s, long index) override { log.push_back("sheet click " + s.buttonTitleAtIndex(index)); }
  void didDismissWithButtonIndex(UIActionSheet&, long index) override { log.push_back("sheet dismiss " + std::to_string(index)); }
  std::vector<std::string> log;
};

TEST_F(AlertTest, AlertViewAndActionSheetNumberTheirButtonsAndTellTheDelegateInOrder) {
  // The alert view holds its delegate weakly, so this local pointer is what keeps the recorder
  // alive until the last button is chosen.
  auto recorder = std::make_shared<AlertRecorder>();
  // The cancel title takes index 0, "重新输入" 1 and "帮助" 2, even though the cancel title is passed
  // apart from the others.
  auto alertView = makeUI<UIAlertView>("提示", "手机号有误", recorder, "取消", std::vector<std::string>{"重新输入", "帮助"});
  EXPECT_EQ(alertView->cancelButtonIndex(), 0);
  EXPECT_EQ(alertView->buttonTitleAtIndex(2), "帮助");
  alertView->show();
  EXPECT_EQ(alertView->superview(), window);
  EXPECT_EQ(topAlert(), alertView);

  // A sheet numbers differently from an alert view: the destructive button comes first at 0, the
  // others follow at 1 and 2, and cancel is last at 3.
  auto sheet = makeUI<UIActionSheet>(std::nullopt, recorder, "取消", "删除", std::vector<std::string>{"拍照", "相册"});
  EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"删除", "拍照", "相册", "取消"}));
  EXPECT_EQ(sheet->cancelButtonIndex(), 3);
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  sheet->showInView(screen->view());
  EXPECT_EQ(topAlert(), sheet) << "the newest is on top";

  // The choice goes to the top alert, the sheet. It closes within the call, with no time advanced,
  // so the next choice already reaches the alert view beneath. "相册" is the sheet's index 2 and
  // "重新输入" the alert view's index 1, which gives the dismiss entries in the log.
  EXPECT_TRUE(chooseAlertAction("相册"));
  EXPECT_TRUE(chooseAlertAction("重新输入"));
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"sheet click 相册", "sheet dismiss 2", "alert click 重新输入",
                                                     "alert dismiss 1"}));
  EXPECT_EQ(alertView->superview(), nullptr);
  EXPECT_FALSE(alertView->isVisible());
  EXPECT_EQ(topAlert(), nullptr);
}

// Two short buttons share a row with the cancel one on the left, whatever order they were added in; three, or
// titles too long for half the box, are stacked with the cancel one last. A tap on each still chooses its own.
TEST_F(AlertTest, TwoButtonsShareARowCancelOnTheLeftAndMoreAreStackedCancelLast) {
  struct Case {
    std::vector<std::string> titles;  // the last one is the cancel action
    bool sideBySide;
  };
  const Case cases[] = {
      {{"确定", "取消"}, true},
      {{"去开启", "取消"}, true},
      {{"拍照", "从相册选择", "取消"}, false},
      {{"前往设置开启定位服务", "以后再说"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.titles.front());
    std::vector<std::string> chosen;
    auto alert = UIAlertController::alertControllerWithTitle("支付", "20塔豆，打听此消息", UIAlertControllerStyle::Alert);
    for (size_t i = 0; i < c.titles.size(); ++i) {
      // Copied per turn and captured by value, because the handler runs long after this loop turn
      // has ended.
      const std::string title = c.titles[i];
      alert->addAction(UIAlertAction::actionWithTitle(
          title, i + 1 == c.titles.size() ? UIAlertActionStyle::Cancel : UIAlertActionStyle::Default,
          [&chosen, title](UIAlertAction&) { chosen.push_back(title); }));
    }
    screen->presentViewController(alert, false);
    // Frames are read next, so layout has to be settled first.
    window->layoutIfNeeded();
    auto frameOf = [&](const std::string& title) {
      auto view = findViewWithText(window, title);
      // A missing button gives CGRectNull instead of a crash, leaving the comparisons below to
      // judge it.
      return view ? view->convertRectToView(view->bounds(), nullptr) : CGRectNull;
    };
    const CGRect cancel = frameOf(c.titles.back()), other = frameOf(c.titles.front());
    if (c.sideBySide) {
      EXPECT_EQ(cancel.origin.y, other.origin.y);
      EXPECT_LT(CGRectGetMaxX(cancel), CGRectGetMaxX(other)) << "the cancel button on the left";
    } else {
      for (size_t i = 0; i + 1 < c.titles.size(); ++i) EXPECT_GT(cancel.origin.y, frameOf(c.titles[i]).origin.y);
    }
    // A tap on the view itself, not a choice by title: it shows that a button moved by the layout
    // still runs its own action.
    EXPECT_TRUE(tapView(findViewWithText(window, c.titles.front())));
    advance(UIViewController::kTransitionDuration + 0.01);
    EXPECT_EQ(chosen, std::vector<std::string>{c.titles.front()});
  }
  // The older alert likewise: its cancel button is its first, and a tap on the other one answers its index.
  auto recorder = std::make_shared<AlertRecorder>();
  auto alertView = makeUI<UIAlertView>("提示", "确定删除？", recorder, "取消", std::vector<std::string>{"删除"});
  alertView->show();
  alertView->layoutIfNeeded();
  auto cancel = findViewWithText(window, "取消"), remove = findViewWithText(window, "删除");
  ASSERT_TRUE(cancel && remove);
  EXPECT_EQ(cancel->convertRectToView(cancel->bounds(), nullptr).origin.y,
            remove->convertRectToView(remove->bounds(), nullptr).origin.y);
  // No time is advanced here: the alert view has told its delegate of both the click and the
  // dismissal by the time the tap returns. "删除" is index 1 because cancel holds 0.
  EXPECT_TRUE(tapView(remove));
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"alert click 删除", "alert dismiss 1"}));
}

// A sheet or an alert with no text above its buttons (性别's 男/女, a photo's 拍照/相册) starts with
// its first button at the box's top: an empty band above it read as a missing title.
TEST_F(AlertTest, ButtonsWithNoTextAboveStartAtTheBoxTop) {
  struct Case {
    const char* name;
    // Builds and shows the case's alert. It runs only when the loop below calls it, so one case's
    // alert is not on screen during another; the captured recorder and fixture must still be alive
    // then.
    std::function<void()> show;
    std::string first;  // the top button
    std::string above;  // the text above it, if any
    size_t rows;
  };
  auto recorder = std::make_shared<AlertRecorder>();
  const Case cases[] = {
      {"untitled sheet",
       [&] {
         auto sheet = UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt, UIAlertControllerStyle::ActionSheet);
         // Cancel is added first on purpose: the case still expects "男" as the top button.
         sheet->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
         sheet->addAction(UIAlertAction::actionWithTitle("男", UIAlertActionStyle::Default));
         sheet->addAction(UIAlertAction::actionWithTitle("女", UIAlertActionStyle::Default));
         screen->presentViewController(sheet, false);
       },
       "男", "", 3},
      {"older untitled sheet",
       [&] {
         auto sheet = makeUI<UIActionSheet>(std::nullopt, recorder, "取消", std::nullopt, std::vector<std::string>{"拍照", "相册"});
         sheet->showInView(screen->view());
       },
       "拍照", "", 3},
      {"titled sheet",
       [&] {
         auto sheet = UIAlertController::alertControllerWithTitle("更换头像", std::nullopt, UIAlertControllerStyle::ActionSheet);
         sheet->addAction(UIAlertAction::actionWithTitle("拍照", UIAlertActionStyle::Default));
         sheet->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
         screen->presentViewController(sheet, false);
       },
       "拍照", "更换头像", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.show();
    window->layoutIfNeeded();
    auto first = findViewWithText(window, c.first);
    ASSERT_TRUE(first);
    // The button sits directly in the box, so its frame is in the box's coordinates and a y of 0
    // means the box's top edge.
    auto box = first->superview();
    ASSERT_TRUE(box);
    if (c.above.empty()) {
      EXPECT_EQ(first->frame().origin.y, 0) << "at the box's top";
      // Buttons are 44 high: three rows give a box of 132, and any band above them would make it
      // higher.
      EXPECT_EQ(box->bounds().size.height, 44 * static_cast<CGFloat>(c.rows)) << "as high as its buttons";
    } else {
      auto above = findViewWithText(window, c.above);
      ASSERT_TRUE(above);
      EXPECT_GE(first->frame().origin.y, CGRectGetMaxY(above->frame())) << "under its title";
    }
    EXPECT_TRUE(chooseAlertAction(c.first));
    // Needed for the controllers, which leave only when their dismissal ends; the next case must
    // start with no alert on screen.
    advance(UIViewController::kTransitionDuration + 0.01);
    EXPECT_EQ(topAlert(), nullptr);
  }
}

// A double tap on an alert's button, as a hand makes it: the first tap closes the alert, the second
// lands where it was and must reach nothing beneath until the alert has gone.
TEST_F(AlertTest, ADoubleTapOnAButtonReachesNothingBeneathWhileTheAlertGoes) {
  // Counts clicks from both older kinds, and the controller's handler adds to the same counter, so
  // one check serves all four kinds.
  struct Heard : UIAlertViewDelegate, UIActionSheetDelegate {
    int clicks = 0;
    void clickedButtonAtIndex(UIAlertView&, long) override { ++clicks; }
    void clickedButtonAtIndex(UIActionSheet&, long) override { ++clicks; }
  };
  enum class Kind { AlertView, ActionSheet, ControllerAlert, ControllerSheet };
  // An alert controller lays itself out on the screen: the window is the screen, as on the phone.
  window->setFrame(UIScreen::mainScreen().bounds());
  for (const Kind kind : {Kind::AlertView, Kind::ActionSheet, Kind::ControllerAlert, Kind::ControllerSheet}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // As large as the window and added to the screen beneath the alert, so a tap that gets through
    // at the button's place is bound to hit it.
    auto beneath = makeUI<UIButton>(window->bounds());
    int reached = 0;
    beneath->addTarget(TargetAction{&reached, "reached", [&](Object*, UIEvent*) { ++reached; }},
                       UIControlEventTouchUpInside);
    screen->view()->addSubview(beneath);
    auto heard = std::make_shared<Heard>();
    std::shared_ptr<UIView> shown;
    switch (kind) {
      case Kind::AlertView: {
        auto alert = makeUI<UIAlertView>("提示", "确定删除？", heard, "取消", std::vector<std::string>{"确定"});
        alert->show();
        shown = alert;
        break;
      }
      case Kind::ActionSheet: {
        auto sheet = makeUI<UIActionSheet>("操作", heard, "取消", std::nullopt, std::vector<std::string>{"确定"});
        sheet->showInView(screen->view());
        shown = sheet;
        break;
      }
      case Kind::ControllerAlert:
      case Kind::ControllerSheet: {
        auto alert = UIAlertController::alertControllerWithTitle(
            "提示", std::nullopt,
            kind == Kind::ControllerAlert ? UIAlertControllerStyle::Alert : UIAlertControllerStyle::ActionSheet);
        alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default,
                                                        [heard](UIAlertAction&) { ++heard->clicks; }));
        alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
        screen->presentViewController(alert, true);
        // Lets the animated presentation finish before the button's position is taken and tapped.
        advance(UIViewController::kTransitionDuration);
        shown = alert->view();
        break;
      }
    }
    const auto button = std::dynamic_pointer_cast<UIButton>(findViewWithText(shown, "确定"));
    ASSERT_TRUE(button);
    // The middle of the button in window coordinates, worked out while the button is still on
    // screen. The later taps reuse this point after the alert has closed.
    const CGPoint finger = button->convertPointToView(
        CGPointMake(button->bounds().size.width / 2, button->bounds().size.height / 2), window.get());
    EXPECT_EQ(tapPoint(window, finger), button);
    // The second tap has to fall within kAlertDismissalDuration of the first, otherwise the check
    // after it would prove nothing.
    advance(0.2);
    tapPoint(window, finger);
    EXPECT_EQ(reached, 0) << "the second tap reached the screen beneath";
    // Counted from the second tap, so 0.2 more than the full duration has passed since the first
    // and the place takes touches again.
    advance(kAlertDismissalDuration);
    EXPECT_EQ(heard->clicks, 1);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(tapPoint(window, finger), beneath) << "once the alert has gone, a tap reaches the screen";
    EXPECT_EQ(reached, 1);
    // The next kind adds its own button with its own counter, so this one must not stay on the
    // screen.
    beneath->removeFromSuperview();
  }
}

}  // namespace
}  // namespace tavi
