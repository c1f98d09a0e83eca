/*
 * Checks controls from the outside: registering and sending actions, events from simulated
 * touches, button content by state, and the small value controls. The touch tests put controls in
 * the fixture's window and drive them with fingers and taps, counting or recording what the
 * actions report. Animation is stepped by advancing the fixture's clock, so no test waits for real
 * time. The last test runs apart from the fixture and expects the process to die.
 */
#include "platform/ui/control.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/ui_test_fixture.h"

namespace {

// Offers both shapes of member action that addTarget takes, one given the sender and one without
// arguments.
class Receiver {
 public:
  int taps = 0;
  // Kept only to compare addresses.
  UIControl* lastSender = nullptr;
  void tapped(UIControl* sender) {
    ++taps;
    lastSender = sender;
  }
  void plain() { ++taps; }
};

class ControlTest : public UITestBase {
 protected:
  void SetUp() override {
    // The base is set up before the window is made, so the window is created in a ready
    // environment.
    UITestBase::SetUp();
    window = makeWindow();
  }
  std::shared_ptr<UIWindow> window;
};

TEST_F(ControlTest, TargetActionRegistersOncePerPairAndDropsDeadTargets) {
  auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 100, 44));
  auto receiver = std::make_shared<Receiver>();
  button->addTarget(receiver, &Receiver::tapped, UIControlEventTouchUpInside);
  button->addTarget(receiver, &Receiver::tapped, UIControlEventTouchUpInside);
  button->addTarget(receiver, &Receiver::tapped, UIControlEventTouchDown);
  // Three calls make one entry: the repeat of up-inside adds nothing and touch-down joins the same
  // mask.
  EXPECT_EQ(button->targetCount(), 1u);
  EXPECT_EQ(button->eventsForTarget(receiver.get()), UIControlEventTouchUpInside | UIControlEventTouchDown);

  button->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_EQ(receiver->taps, 1);
  EXPECT_EQ(receiver->lastSender, button.get());

  // Takes away one event and leaves the entry in place; the entry goes with its last event below.
  button->removeTarget(receiver.get(), &Receiver::tapped, UIControlEventTouchDown);
  EXPECT_EQ(button->eventsForTarget(receiver.get()), UIControlEventTouchUpInside);
  button->removeTarget(receiver.get(), &Receiver::tapped, UIControlEventTouchUpInside);
  EXPECT_EQ(button->targetCount(), 0u);

  // An action registered under a plain name is removed by that name, even spelt as a literal.
  int probed = 0;
  button->addTarget(tavi::TargetAction{nullptr, "probe", [&probed](tavi::Object*, UIEvent*) { ++probed; }},
                    UIControlEventTouchUpInside);
  // A null target removes everything only when the name is empty too. With a name given, the
  // action must match it.
  button->removeTarget(nullptr, "probe", UIControlEventTouchUpInside);
  EXPECT_EQ(button->targetCount(), 0u);
  button->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_EQ(probed, 0);

  // A target that died is never called (its registration holds it weakly).
  auto shortLived = std::make_shared<Receiver>();
  button->addTarget(shortLived, &Receiver::plain, UIControlEventTouchUpInside);
  std::weak_ptr<Receiver> weak = shortLived;
  shortLived.reset();
  // Shows that the registration did not keep the receiver alive. The send that follows must then
  // skip it without touching freed memory.
  EXPECT_TRUE(weak.expired());
  button->sendActionsForControlEvents(UIControlEventTouchUpInside);
}

// The button spans x from 100 to 200, so with 70 points of slop a lift counts as inside up to 270.
// That puts 260 inside and 290 outside.
TEST_F(ControlTest, TouchEventsFollowTheFingerAndTheSlop) {
  auto button = std::make_shared<UIButton>(CGRectMake(100, 100, 100, 44));
  window->addSubview(button);
  std::vector<std::string> events;
  auto record = [&](const char* name, UIControlEvents e) {
    // Each block has its own name, which keeps the four registrations apart and is also what gets
    // recorded.
    button->addTarget(tavi::bindBlock(name, [&events, name](tavi::Object*) { events.push_back(name); }), e);
  };
  record("down", UIControlEventTouchDown);
  record("exit", UIControlEventTouchDragExit);
  record("upInside", UIControlEventTouchUpInside);
  record("upOutside", UIControlEventTouchUpOutside);

  struct Case {
    CGPoint liftAt;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {{150, 122}, {"down", "upInside"}},
      {{260, 122}, {"down", "upInside"}},  // 60 points out: within the slop
      {{290, 122}, {"down", "exit", "upOutside"}},
  };
  for (const auto& c : cases) {
    events.clear();
    // Creating the finger already puts it down, hence the highlight is checked before any move.
    tavi::Finger finger(window, {150, 122});
    EXPECT_TRUE(button->isHighlighted());
    // The move comes before the lift, so a finger that ends outside reports the exit first and
    // up-outside after it.
    finger.moveTo(c.liftAt);
    finger.lift();
    EXPECT_EQ(events, c.expected) << c.liftAt.x;
    EXPECT_FALSE(button->isHighlighted());
  }

  // A disabled control keeps the touch from what lies behind it and sends nothing.
  events.clear();
  button->setEnabled(false);
  // The tap still lands on the button, which shows that the disabled control was hit and not
  // passed over.
  EXPECT_EQ(tavi::tapPoint(window, {150, 122}), button);
  EXPECT_TRUE(events.empty());
}

TEST_F(ControlTest, ButtonShowsPerStateContentWithFallbackToNormal) {
  auto button = UIButton::buttonWithType(UIButtonType::Custom);
  auto normalImage = UIImage::imageWithSize({20, 20});
  button->setTitle(std::string("关注"), UIControlStateNormal);
  button->setTitle(std::string("已关注"), UIControlStateSelected);
  button->setTitleColor(UIColor::redColor(), UIControlStateNormal);
  button->setImage(normalImage, UIControlStateNormal);
  EXPECT_EQ(button->currentTitle(), "关注");
  EXPECT_EQ(button->currentTitleColor(), UIColor::redColor());
  button->setSelected(true);
  EXPECT_EQ(button->currentTitle(), "已关注");
  // No colour was set for selected, so this one falls back while the title beside it does not:
  // each kind of content is looked up separately.
  EXPECT_EQ(button->currentTitleColor(), UIColor::redColor());  // from normal
  EXPECT_EQ(button->currentImage(), normalImage);
  button->setHighlighted(true);  // selected + highlighted: selected's title, as set
  EXPECT_EQ(button->currentTitle(), "已关注");
  EXPECT_EQ(button->titleLabel()->text(), "已关注");
  // titleForState reports only what was set for exactly that state; the fallback belongs to the
  // current values.
  EXPECT_EQ(button->titleForState(UIControlStateHighlighted), std::nullopt);

  // Custom buttons default to a white title.
  auto plain = UIButton::buttonWithType(UIButtonType::Custom);
  EXPECT_EQ(plain->currentTitleColor(), UIColor::whiteColor());
}

// A view that sets its buttons from its own layoutSubviews must be able to settle: a value set again
// as it is asks for no layout (a tab bar that did so kept a stepping clock from ever returning).
TEST_F(ControlTest, ButtonContentSetAgainAsItIsAsksForNoLayout) {
  auto button = UIButton::buttonWithType(UIButtonType::Custom);
  auto image = UIImage::imageWithSize({20, 20});
  button->setTitle(std::string("关注"), UIControlStateNormal);
  button->setTitleColor(UIColor::redColor(), UIControlStateNormal);
  button->setImage(image, UIControlStateNormal);
  button->setTitle(std::nullopt, UIControlStateSelected);
  // Clears the request left by the first round of setters; without it the check after the second
  // round would prove nothing.
  button->layoutIfNeeded();
  ASSERT_FALSE(button->needsLayout());
  button->setTitle(std::string("关注"), UIControlStateNormal);
  button->setTitleColor(UIColor::redColor(), UIControlStateNormal);
  button->setImage(image, UIControlStateNormal);
  // Setting an absent title to absent again counts as unchanged too.
  button->setTitle(std::nullopt, UIControlStateSelected);
  EXPECT_FALSE(button->needsLayout());
  button->setTitle(std::string("已关注"), UIControlStateNormal);
  EXPECT_TRUE(button->needsLayout());
  EXPECT_EQ(button->currentTitle(), "已关注");
}

TEST_F(ControlTest, ButtonSizesToImageTitleAndInsets) {
  auto button = UIButton::buttonWithType(UIButtonType::Custom);
  button->setImage(UIImage::imageWithSize({20, 30}), UIControlStateNormal);
  button->setTitle(std::string("确定"), UIControlStateNormal);  // two 15-point CJK characters
  button->setContentEdgeInsets({2, 4, 2, 4});
  button->sizeToFit();
  // Image 20, title 2 x 15 = 30 and side insets 4 + 4 give a width of 58. The taller image, 30,
  // and insets 2 + 2 give a height of 34.
  EXPECT_EQ(button->frame().size, CGSizeMake(20 + 30 + 8, 30 + 4));
  button->layoutIfNeeded();
  EXPECT_EQ(button->imageView()->frame(), CGRectMake(4, 2, 20, 30));
  // The title follows the image directly: left inset 4 plus image width 20.
  EXPECT_EQ(button->titleLabel()->frame().origin.x, 24);
}

TEST_F(ControlTest, ValueControlsChangeOnTouchAndStaySilentInCode) {
  auto toggle = tavi::makeUI<UISwitch>(CGRectMake(10, 10, 0, 0));
  auto segments = std::make_shared<UISegmentedControl>(std::vector<std::string>{"日K", "周K", "月K"});
  segments->setFrame(CGRectMake(10, 100, 300, 30));
  auto pages = std::make_shared<UIPageControl>(CGRectMake(10, 200, 300, 37));
  pages->setNumberOfPages(3);
  window->addSubview(toggle);
  window->addSubview(segments);
  window->addSubview(pages);
  int changes = 0;
  // One counter is shared by all three controls, so the total at the end also catches a change
  // sent once too often.
  auto count = tavi::bindBlock("count", [&](tavi::Object*) { ++changes; });
  toggle->addTarget(count, UIControlEventValueChanged);
  segments->addTarget(count, UIControlEventValueChanged);
  pages->addTarget(count, UIControlEventValueChanged);

  // The switch was made with no size and takes its fixed one.
  EXPECT_EQ(toggle->frame().size, UISwitch::kSize);
  toggle->setOn(true);
  segments->setSelectedSegmentIndex(0);
  // Three pages run from 0 to 2, so 5 is held at 2.
  pages->setCurrentPage(5);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(pages->currentPage(), 2);

  EXPECT_TRUE(tavi::tapView(toggle));
  EXPECT_FALSE(toggle->isOn());
  // Three segments share 300 points, 100 each, so 250 points in lies in the third, index 2.
  tavi::tapPoint(window, {10 + 250, 115});
  EXPECT_EQ(segments->selectedSegmentIndex(), 2);
  tavi::tapPoint(window, {10 + 250, 115});  // the same segment again: no change
  tavi::tapPoint(window, {20, 215});        // left of the current dot: back one page
  EXPECT_EQ(pages->currentPage(), 1);
  // One change each from the switch, the segments and the pages; the repeated tap and the values
  // set in code add none.
  EXPECT_EQ(changes, 3);
}

TEST_F(ControlTest, ActivityIndicatorHidesWhenStopped) {
  UIActivityIndicatorView spinner(UIActivityIndicatorViewStyle::Gray);
  // Hidden before it ever starts, because a spinner that is not running hides by default.
  EXPECT_TRUE(spinner.isHidden());
  spinner.startAnimating();
  EXPECT_FALSE(spinner.isHidden());
  spinner.stopAnimating();
  EXPECT_TRUE(spinner.isHidden());
  // Takes effect at once on a stopped spinner, which shows again without being started.
  spinner.setHidesWhenStopped(false);
  EXPECT_FALSE(spinner.isHidden());

  UIProgressView bar;
  bar.setProgress(1.5f);
  EXPECT_EQ(bar.progress(), 1.0f);
}

TEST_F(ControlTest, ImageViewPlaysFramesOnTheClock) {
  auto view = std::make_shared<UIImageView>(CGRectMake(0, 0, 80, 80));
  std::vector<std::shared_ptr<UIImage>> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(UIImage::imageWithSize({80, 80}));
  view->setAnimationImages(frames);
  // Eight frames in 0.5 seconds last 0.0625 each, the step used below. That fraction is exact in
  // binary, so repeated steps gather no rounding error at frame borders.
  view->setAnimationDuration(0.5);
  view->startAnimating();
  std::vector<int> seen;
  for (int step = 0; step < 10; ++step) {
    seen.push_back(view->currentAnimationFrame());
    clock_.clock().advance(0.0625);
  }
  // Ten steps run past the eighth frame and wrap to the start.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
  // By now 10 x 0.0625 = 0.625 seconds have passed, more than one 0.5 second cycle, so the new
  // limit ends the animation immediately.
  view->setAnimationRepeatCount(1);
  EXPECT_FALSE(view->isAnimating());  // one cycle has passed
  view->stopAnimating();
  EXPECT_EQ(view->currentAnimationFrame(), -1);

  // Content modes place the image.
  view->setContentMode(UIViewContentMode::ScaleAspectFit);
  // Fit takes the smaller scale, 40 / 40 = 1, and centres the image: (80 - 40) / 2 = 20 from the
  // left.
  EXPECT_EQ(view->imageRectForBounds(CGRectMake(0, 0, 80, 40), {40, 40}), CGRectMake(20, 0, 40, 40));
  view->setContentMode(UIViewContentMode::ScaleAspectFill);
  // Fill takes the larger scale, 80 / 40 = 2. The image is 80 high in a space of 40, so it starts
  // at (40 - 80) / 2 = -20.
  EXPECT_EQ(view->imageRectForBounds(CGRectMake(0, 0, 80, 40), {40, 40}), CGRectMake(0, -20, 80, 80));
}

}  // namespace

namespace {

// The toolkit belongs to the main thread; the builds that run the checks stop a caller elsewhere.
TEST(UIMainThreadDeathTest, AControlUsedFromAnotherThreadFailsItsCheck) {
  // This style runs the test program afresh for the dying part, which suits a test that starts
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto button = UIButton::buttonWithType(UIButtonType::Custom);
  // The button is made on the test's own thread; only the send happens elsewhere. The join
  // matters: destroying an unjoined thread would also end the process, but without the expected
  // message.
  EXPECT_DEATH(std::thread([&] { button->sendActionsForControlEvents(UIControlEventTouchUpInside, nullptr); }).join(),
               "check failed: ::tavi::uiIsMainThread\\(\\)");
}

}  // namespace
