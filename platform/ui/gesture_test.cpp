#include "platform/ui/gesture.h"

#include <gtest/gtest.h>

#include "platform/ui/button.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_test_fixture.h"

namespace {

using State = UIGestureRecognizerState;

// Counts the actions of a recogniser, with the states it saw.
struct ActionLog {
  std::vector<State> states;
  tavi::TargetAction action() {
    return tavi::bindBlock("log", [this](tavi::Object* sender) {
      states.push_back(static_cast<UIGestureRecognizer*>(sender)->state());
    });
  }
};

class GestureTest : public UITestBase {
 protected:
  void SetUp() override {
    UITestBase::SetUp();
    window = makeWindow();
    target = std::make_shared<UIView>(CGRectMake(50, 50, 200, 200));
    window->addSubview(target);
  }
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIView> target;
};

TEST_F(GestureTest, TapRecognisesOnLiftAndFailsWhenTheFingerWanders) {
  auto tap = std::make_shared<UITapGestureRecognizer>();
  ActionLog log;
  tap->addTarget(log.action());
  target->addGestureRecognizer(tap);
  tavi::tapPoint(window, {100, 100});
  EXPECT_EQ(log.states, std::vector<State>{State::Ended});
  EXPECT_EQ(tap->locationInView(target.get()), CGPointMake(50, 50));

  tavi::drag(window, {100, 100}, {140, 100});
  EXPECT_EQ(log.states.size(), 1u);
  EXPECT_EQ(tap->state(), State::Failed);

  // A fresh touch starts over.
  tavi::tapPoint(window, {100, 100});
  EXPECT_EQ(log.states.size(), 2u);
}

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail) {
  auto single = std::make_shared<UITapGestureRecognizer>();
  auto doubleTap = std::make_shared<UITapGestureRecognizer>();
  doubleTap->setNumberOfTapsRequired(2);
  single->requireGestureRecognizerToFail(doubleTap);
  ActionLog singles, doubles;
  single->addTarget(singles.action());
  doubleTap->addTarget(doubles.action());
  target->addGestureRecognizer(single);
  target->addGestureRecognizer(doubleTap);

  // One tap: nothing until the double-tap window closes, then the single tap.
  tavi::tapPoint(window, {100, 100});
  EXPECT_TRUE(singles.states.empty());
  tavi::advanceClock(0.2);
  EXPECT_TRUE(singles.states.empty());
  tavi::advanceClock(0.2);
  EXPECT_EQ(singles.states.size(), 1u);
  EXPECT_TRUE(doubles.states.empty());

  // Two quick taps: the double tap only.
  tavi::tapPoint(window, {100, 100});
  tavi::advanceClock(0.1);
  {
    tavi::Finger second(window, {102, 101});
    EXPECT_EQ(second.touch()->tapCount(), 2);
  }
  tavi::advanceClock(1);
  EXPECT_EQ(doubles.states.size(), 1u);
  EXPECT_EQ(singles.states.size(), 1u);
}

TEST_F(GestureTest, LongPressBeginsAfterTheMinimumDurationOnTheClock) {
  auto press = std::make_shared<UILongPressGestureRecognizer>();
  ActionLog log;
  press->addTarget(log.action());
  target->addGestureRecognizer(press);
  {
    tavi::Finger finger(window, {100, 100});
    tavi::advanceClock(0.4);
    EXPECT_TRUE(log.states.empty());
    tavi::advanceClock(0.2);
    EXPECT_EQ(log.states, std::vector<State>{State::Began});
    finger.moveTo({130, 100});  // moving after it began is a change, not a failure
    finger.lift();
  }
  EXPECT_EQ(log.states, (std::vector<State>{State::Began, State::Changed, State::Ended}));

  // Lifted too early: fails, no action.
  log.states.clear();
  tavi::Finger quick(window, {100, 100});
  tavi::advanceClock(0.3);
  quick.lift();
  tavi::advanceClock(1);
  EXPECT_TRUE(log.states.empty());
}

TEST_F(GestureTest, PanReportsTranslationAndVelocityInTheViewsSpace) {
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  std::vector<CGPoint> translations;
  pan->addTarget(tavi::bindBlock("pan", [&](tavi::Object*) { translations.push_back(pan->translationInView(target.get())); }));
  target->addGestureRecognizer(pan);
  target->setTransform(CGAffineTransformMakeScale(2, 2));  // the view's points are twice as large

  tavi::Finger finger(window, {150, 150});
  tavi::advanceClock(0.1);
  finger.moveTo({155, 150});  // within the hysteresis
  EXPECT_EQ(pan->state(), State::Possible);
  tavi::advanceClock(0.1);
  finger.moveTo({190, 150});
  EXPECT_EQ(pan->state(), State::Began);
  tavi::advanceClock(0.1);
  finger.moveTo({210, 170});
  EXPECT_EQ(pan->state(), State::Changed);
  CGPoint v = pan->velocityInView(nullptr);
  EXPECT_NEAR(v.x, 200, 1e-6);
  EXPECT_NEAR(v.y, 200, 1e-6);
  finger.lift();
  EXPECT_EQ(pan->state(), State::Ended);
  ASSERT_EQ(translations.size(), 3u);
  EXPECT_EQ(translations[0], CGPointMake(20, 0));  // 40 window points are 20 view points
  EXPECT_EQ(translations[2], CGPointMake(30, 10));

  pan->setTranslation(CGPointZero, target.get());
  EXPECT_EQ(pan->translationInView(target.get()), CGPointZero);
}

TEST_F(GestureTest, PinchScalesWithTheDistanceBetweenTwoFingers) {
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  target->setMultipleTouchEnabled(true);
  target->addGestureRecognizer(pinch);
  auto a = std::make_shared<UITouch>(), b = std::make_shared<UITouch>();
  auto send = [&](UITouchPhase phase, CGPoint pa, CGPoint pb) {
    a->moveTo(pa);
    b->moveTo(pb);
    a->setPhase(phase);
    b->setPhase(phase);
    UIEvent event({a, b}, 0);
    window->sendEvent(event);
  };
  send(UITouchPhase::Began, {100, 150}, {200, 150});
  send(UITouchPhase::Moved, {50, 150}, {250, 150});
  EXPECT_EQ(pinch->state(), State::Began);
  EXPECT_DOUBLE_EQ(pinch->scale(), 2.0);
  send(UITouchPhase::Ended, {50, 150}, {250, 150});
  EXPECT_EQ(pinch->state(), State::Ended);
}

TEST_F(GestureTest, SwipeRecognisesOnlyItsDirections) {
  auto swipe = std::make_shared<UISwipeGestureRecognizer>();
  swipe->setDirection(UISwipeGestureRecognizerDirectionLeft);
  ActionLog log;
  swipe->addTarget(log.action());
  target->addGestureRecognizer(swipe);
  tavi::drag(window, {200, 150}, {120, 155});
  EXPECT_EQ(log.states.size(), 1u);
  tavi::drag(window, {100, 150}, {180, 150});  // rightwards
  EXPECT_EQ(log.states.size(), 1u);
  tavi::drag(window, {200, 150}, {120, 150}, 10, 0.1);  // too slow
  EXPECT_EQ(log.states.size(), 1u);
}

TEST_F(GestureTest, ARecognisedPanCancelsTheButtonsTouch) {
  auto button = std::make_shared<UIButton>(CGRectMake(10, 10, 100, 40));
  target->addSubview(button);
  std::vector<std::string> events;
  button->addTarget(tavi::bindBlock("up", [&](tavi::Object*) { events.push_back("up"); }), UIControlEventTouchUpInside);
  button->addTarget(tavi::bindBlock("cancel", [&](tavi::Object*) { events.push_back("cancel"); }), UIControlEventTouchCancel);
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  target->addGestureRecognizer(pan);

  tavi::drag(window, {70, 80}, {70, 130});
  EXPECT_EQ(events, std::vector<std::string>{"cancel"});
  EXPECT_FALSE(button->isHighlighted());

  // Without cancelling, the button keeps its touch.
  events.clear();
  pan->setCancelsTouchesInView(false);
  tavi::drag(window, {70, 80}, {70, 100});
  EXPECT_EQ(events, std::vector<std::string>{"up"});
}

// A plain tap recogniser of a panel (tap outside to dismiss, say) must not take a tap from the
// controls in it: each control's own action runs and the recogniser stays quiet; outside the
// controls, and on a disabled one, the recogniser has the tap.
TEST_F(GestureTest, AControlsOwnTapWinsOverATapRecogniserAboveIt) {
  auto tap = std::make_shared<UITapGestureRecognizer>();
  ActionLog dismissals;
  tap->addTarget(dismissals.action());
  target->addGestureRecognizer(tap);
  // Nested one level deeper than the recogniser's view, as a panel's item sits in its row.
  auto row = std::make_shared<UIView>(CGRectMake(0, 0, 200, 150));
  target->addSubview(row);
  auto button = std::make_shared<UIButton>(CGRectMake(10, 10, 80, 40));
  auto toggle = std::make_shared<UISwitch>(CGRectMake(110, 10, 0, 0));
  auto segments = std::make_shared<UISegmentedControl>(std::vector<std::string>{"甲", "乙"});
  segments->setFrame(CGRectMake(10, 80, 180, 30));
  for (const auto& v : std::vector<std::shared_ptr<UIView>>{button, toggle, segments}) row->addSubview(v);
  std::vector<std::string> events;
  button->addTarget(tavi::bindBlock("up", [&](tavi::Object*) { events.push_back("button"); }), UIControlEventTouchUpInside);
  button->addTarget(tavi::bindBlock("cancel", [&](tavi::Object*) { events.push_back("cancel"); }), UIControlEventTouchCancel);
  toggle->addTarget(tavi::bindBlock("on", [&](tavi::Object*) { events.push_back("switch"); }), UIControlEventValueChanged);
  segments->addTarget(tavi::bindBlock("pick", [&](tavi::Object*) { events.push_back("segment"); }), UIControlEventValueChanged);

  const CGPoint windowOffset = target->frame().origin;
  auto at = [&](const std::shared_ptr<UIView>& v) {
    CGRect f = v->frame();
    return CGPointMake(windowOffset.x + CGRectGetMidX(f), windowOffset.y + CGRectGetMidY(f));
  };
  tavi::tapPoint(window, at(button));
  tavi::tapPoint(window, at(toggle));
  tavi::tapPoint(window, CGPointMake(windowOffset.x + 150, windowOffset.y + 95));  // the second segment
  // A text input's tap is its focus: a tap-to-dismiss over a form must not keep a field from it.
  auto field = std::make_shared<UITextField>(CGRectMake(110, 50, 80, 25));
  auto notes = std::make_shared<UITextView>(CGRectMake(10, 120, 90, 25));
  row->addSubview(field);
  row->addSubview(notes);
  tavi::tapPoint(window, at(field));
  EXPECT_TRUE(field->isFirstResponder());
  tavi::tapPoint(window, CGPointMake(windowOffset.x + 55, windowOffset.y + 132));
  EXPECT_TRUE(notes->isFirstResponder());
  tavi::advanceClock(1);
  EXPECT_EQ(events, (std::vector<std::string>{"button", "switch", "segment"}));
  EXPECT_TRUE(toggle->isOn());
  EXPECT_EQ(segments->selectedSegmentIndex(), 1);
  EXPECT_TRUE(dismissals.states.empty());

  // Outside the controls the recogniser takes the tap.
  tavi::advanceClock(1);
  tavi::tapPoint(window, CGPointMake(windowOffset.x + 100, windowOffset.y + 180));
  EXPECT_EQ(dismissals.states, std::vector<State>{State::Ended});
  // A disabled button has no action of its own to keep: the tap is the recogniser's.
  button->setEnabled(false);
  tavi::advanceClock(1);
  tavi::tapPoint(window, at(button));
  EXPECT_EQ(dismissals.states.size(), 2u);
  // A double tap recogniser is not a control's default action: it still wins on a button.
  button->setEnabled(true);
  auto doubleTap = std::make_shared<UITapGestureRecognizer>();
  doubleTap->setNumberOfTapsRequired(2);
  ActionLog doubles;
  doubleTap->addTarget(doubles.action());
  target->removeGestureRecognizer(tap);
  target->addGestureRecognizer(doubleTap);
  tavi::advanceClock(1);
  tavi::tapPoint(window, at(button));
  tavi::tapPoint(window, at(button));
  EXPECT_EQ(doubles.states, std::vector<State>{State::Ended});
}

// A delegate that makes the owner's recogniser wait for any recogniser on a given view.
class WaitForView : public UIGestureRecognizerDelegate {
 public:
  explicit WaitForView(UIView* v) : view_(v) {}
  bool shouldRequireFailureOf(UIGestureRecognizer&, UIGestureRecognizer& other) override {
    return other.view().get() == view_;
  }

 private:
  UIView* view_;
};

TEST_F(GestureTest, DelegateCanMakeARecogniserWaitAndShouldBeginCanRefuse) {
  auto inner = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  target->addSubview(inner);
  auto innerPan = std::make_shared<UIPanGestureRecognizer>();
  auto outerPan = std::make_shared<UIPanGestureRecognizer>();
  inner->addGestureRecognizer(innerPan);
  target->addGestureRecognizer(outerPan);
  auto delegate = std::make_shared<WaitForView>(inner.get());
  outerPan->setDelegate(delegate);

  tavi::drag(window, {100, 100}, {100, 160});
  EXPECT_EQ(innerPan->state(), State::Ended);
  EXPECT_EQ(outerPan->state(), State::Failed);

  struct Refuse : UIGestureRecognizerDelegate {
    bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override { return false; }
  };
  auto refuse = std::make_shared<Refuse>();
  innerPan->setDelegate(refuse);
  tavi::drag(window, {100, 100}, {100, 160});
  EXPECT_EQ(innerPan->state(), State::Failed);
  EXPECT_EQ(outerPan->state(), State::Ended);
}

}  // namespace
