/*
 * Drives the supplement screen with simulated taps, typed text and a clock moved by hand, and
 * checks what the user would see. Advancing the clock is what makes the timer tick, transitions
 * end and animations settle. The lock's record outlives a screen, so the fixture clears it before
 * and after each test and no count leaks into the next one.
 */
#include "account/zu_supplement_screens.h"

#include <unistd.h>

#include "account/account_test_support.h"
#include "app/app_test_support.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/image.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/list_test_helpers.h"

namespace {

using account_testing::AccountFixture;

class SupplementTest : public ::testing::Test, public AccountFixture {
 protected:
  SupplementTest() { ZUSupplementViewController::resetProcessStateForTesting(); }
  ~SupplementTest() override { ZUSupplementViewController::resetProcessStateForTesting(); }
  std::shared_ptr<ZUSupplementViewController> open() {
    auto screen = tavi::makeUI<ZUSupplementViewController>();
    // The plain controller underneath gives leave() something to pop back to.
    showStack({tavi::makeUI<UIViewController>(), screen});
    return screen;
  }
  // Popping makes the screen disappear, which books its ticks and the time of leaving; pending
  // tasks run before the test reads them.
  void leave() {
    nav_->popViewControllerAnimated(false);
    tavi::runPendingTasks();
  }
  static std::string title(const std::shared_ptr<ZUSupplementViewController>& screen) {
    return screen->messageButton.lock()->titleForState(UIControlStateNormal).value_or("");
  }
};

TEST_F(SupplementTest, AWrongNumberAsksAgainAndStartsNoLock) {
  auto screen = open();
  EXPECT_EQ(screen->title(), "完善信息");
  screen->phoneNumber.lock()->setText("123");
  tavi::tapButton(screen->messageButton.lock());
  tavi::advanceClock(UIViewController::kTransitionDuration);
  auto alert = tavi::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "提示");
  EXPECT_EQ(alert->alertMessage(), "手机号码格式不正确");
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "重新输入"}));
  EXPECT_EQ(screen->phoneNumber.lock()->text(), "");
  EXPECT_TRUE(tavi::chooseAlertAction("重新输入"));
  // A lock started by mistake would show seconds on the button by now, so the unchanged title
  // proves that no timer runs.
  tavi::advanceClock(3);
  EXPECT_EQ(title(screen), "获取验证码");
  EXPECT_TRUE(screen->messageButton.lock()->isEnabled());
}

TEST_F(SupplementTest, TheLockGoesOnAcrossVisitsAndFreesTheButtonAtItsEnd) {
  auto screen = open();
  screen->phoneNumber.lock()->setText("13800138000");
  tavi::tapButton(screen->messageButton.lock());
  tavi::advanceClock(1);
  EXPECT_EQ(title(screen), "60 s");
  EXPECT_FALSE(screen->messageButton.lock()->isEnabled());
  // Tick 1 showed 60, so tick 30 shows 31. The screen has then counted 30 seconds, the number
  // expected in the defaults after leaving.
  tavi::advanceClock(29);
  EXPECT_EQ(title(screen), "31 s");
  leave();
  EXPECT_EQ(tavi::UserDefaults::standard().integerForKey("runTimeKey"), 30);
  tavi::advanceClock(10);

  auto again = open();
  tavi::advanceClock(1);
  EXPECT_EQ(title(again), "20 s") << "60 less the 30 counted and the 10 away";
  // The new visit showed 20 at its first tick, so 19 more bring it to 1, and the next one reaches
  // 0 and frees the button.
  tavi::advanceClock(19);
  EXPECT_EQ(title(again), "1 s");
  tavi::advanceClock(1);
  EXPECT_EQ(title(again), "获取验证码");
  EXPECT_TRUE(again->messageButton.lock()->isEnabled()) << "the button works again after the lock";

  again->phoneNumber.lock()->setText("13800138000");
  tavi::tapButton(again->messageButton.lock());
  tavi::advanceClock(1);
  EXPECT_FALSE(again->messageButton.lock()->isEnabled());
  EXPECT_NE(title(again), "获取验证码");
}

TEST_F(SupplementTest, CodeHoldsFourCharactersAndThePortraitComesFromTheLibrary) {
  auto screen = open();
  auto code = screen->passwordNumber.lock();
  EXPECT_TRUE(tavi::typeText(code, "1"));
  EXPECT_TRUE(tavi::typeText(code, "2"));
  EXPECT_TRUE(tavi::typeText(code, "3"));
  EXPECT_TRUE(tavi::typeText(code, "4"));
  // The fifth character would start at location 4, which the delegate refuses, so the text stays
  // at four.
  EXPECT_FALSE(tavi::typeText(code, "5"));
  EXPECT_EQ(code->text(), "1234");

  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string folder = tavi::joinPath(tavi::temporaryDirectory(), "portrait-" + std::to_string(::getpid()));
  ASSERT_TRUE(tavi::makeDirectories(folder));
  // The sides differ on purpose: a picture cropped to a square would fail the size check below.
  ASSERT_TRUE(CGImage::imageWithColor(UIColor(1, 0.5, 0, 1), CGSizeMake(200, 100)).writePNG(folder + "/a.png"));
  PickerSettings::setFolder(folder);
  tavi::tapButton(screen->protraitButton.lock());
  tavi::advanceClock(UIViewController::kTransitionDuration);
  auto picker = std::dynamic_pointer_cast<UIImagePickerController>(nav_->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
  ASSERT_TRUE(picker->pickImageAtIndex(0));
  tavi::advanceClock(UIViewController::kTransitionDuration);
  auto image = screen->protraitButton.lock()->imageForState(UIControlStateNormal);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), CGSizeMake(200, 100)) << "the picture as taken, not edited";
  EXPECT_FALSE(nav_->presentedViewController());
  screen->tap();
  tavi::advanceClock(0.3);
  renderToPng(*window(), "account_supplement");
  // The picker's folder setting is reset before the folder is deleted, so it does not go on
  // pointing at a missing one.
  PickerSettings::resetForTesting();
  EXPECT_TRUE(tavi::removeItem(folder));
}

TEST_F(SupplementTest, TheHintsSitInsideTheirWhiteBoxesAtBothPhoneSizes) {
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat width) {
    // Opened anew for each width, because the nib takes its frames from the screen size while
    // building.
    auto screen = open();
    for (const auto& field : {screen->phoneNumber, screen->passwordNumber}) {
      expectHintReadable(*field.lock());
      // The left view is 10 points wide; 8 leaves a little room for how the glyphs are drawn.
      EXPECT_GE(drawnText(*field.lock()).origin.x, 8) << "clear of the box's left edge";
    }
    renderToPng(*window(), "account_supplement_" + std::to_string(static_cast<int>(width)));
  });
}

TEST_F(SupplementTest, TheFormMovesUpByHalfTheKeyboard) {
  auto screen = open();
  auto middle = screen->middleView.lock();
  const CGFloat top = middle->frame().origin.y;
  // Below 80 the show handler returns early and there would be no movement to measure.
  ASSERT_GE(top, 80);
  EXPECT_TRUE(screen->phoneNumber.lock()->becomeFirstResponder());
  // Slightly longer than the 0.25-second animation, so the frame has settled.
  tavi::advanceClock(0.3);
  // The form rises by half the keyboard's height, so twice the shift gives the height back.
  const CGFloat keyboard = 2 * (top - middle->frame().origin.y);
  EXPECT_GT(keyboard, 0);
  EXPECT_EQ(middle->frame().size, CGSizeMake(300, 400));
  screen->tap();
  tavi::advanceClock(0.3);
  EXPECT_EQ(middle->frame().origin.y, top);
}

}  // namespace
