/*
 * The tests pin down the view tree's behaviour: hierarchy callbacks, subview order, geometry, hit
 * testing, layout passes and autoresizing, followed by the search, dump and finger helpers used by
 * other UI tests. Tracing views append each callback to a list local to the test, which is cleared
 * after setup so that only the step under test is compared. Layout can be forced with
 * layoutIfNeeded or left to a queued pass, which runs when the test calls runPendingTasks.
 * Geometry expectations are exact, except where a transform has to be inverted.
 */
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_test_fixture.h"
#include "platform/ui/view_controller.h"

namespace {

// Records the hierarchy calls it receives, with its name.
class TracingView : public UIView {
 public:
  // Each tracing view has the same 10 by 10 frame, since only the calls matter. The list is
  // borrowed and must outlive the view.
  TracingView(std::string name, std::vector<std::string>* log) : UIView(CGRectMake(0, 0, 10, 10)), name_(std::move(name)), log_(log) {}
  // A null argument means the view is being taken out, and the log marks it with (nil). The
  // did-calls carry no argument, so their entries read the same for both directions.
  void willMoveToSuperview(const std::shared_ptr<UIView>& s) override { log_->push_back(name_ + (s ? " willMoveToSuperview" : " willMoveToSuperview(nil)")); }
  void didMoveToSuperview() override { log_->push_back(name_ + " didMoveToSuperview"); }
  void willMoveToWindow(const std::shared_ptr<UIWindow>& w) override { log_->push_back(name_ + (w ? " willMoveToWindow" : " willMoveToWindow(nil)")); }
  void didMoveToWindow() override { log_->push_back(name_ + " didMoveToWindow"); }
  void layoutSubviews() override {
    // The entry is written after the base call. A parent still logs before its child, which shows
    // that the base call does not lay out the subviews itself.
    UIView::layoutSubviews();
    log_->push_back(name_ + " layoutSubviews");
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class ViewTest : public UITestBase {};

TEST_F(ViewTest, MovingASubtreeIntoAWindowTellsEveryViewInOrder) {
  std::vector<std::string> log;
  auto window = makeWindow();
  auto parent = std::make_shared<TracingView>("parent", &log);
  auto child = std::make_shared<TracingView>("child", &log);
  parent->addSubview(child);
  log.clear();

  // The superview calls enclose the window calls, and each window phase visits the parent before
  // the child. The child gets no superview call because its own parent stays the same.
  window->addSubview(parent);
  EXPECT_EQ(log, (std::vector<std::string>{"parent willMoveToSuperview", "parent willMoveToWindow", "child willMoveToWindow",
                                           "parent didMoveToWindow", "child didMoveToWindow", "parent didMoveToSuperview"}));
  EXPECT_EQ(child->window(), window);

  log.clear();
  // Removal follows the same nesting as insertion, with null passed to the will-calls.
  parent->removeFromSuperview();
  EXPECT_EQ(log, (std::vector<std::string>{"parent willMoveToSuperview(nil)", "parent willMoveToWindow(nil)",
                                           "child willMoveToWindow(nil)", "parent didMoveToWindow", "child didMoveToWindow",
                                           "parent didMoveToSuperview"}));
  EXPECT_EQ(child->window(), nullptr);
}

TEST_F(ViewTest, AddingAViewElsewhereMovesItAndReorderingKeepsOneCopy) {
  auto a = std::make_shared<UIView>(), b = std::make_shared<UIView>();
  auto x = std::make_shared<UIView>(), y = std::make_shared<UIView>(), z = std::make_shared<UIView>();
  a->addSubview(x);
  // A view has one superview at most, so adding it to b takes it out of a without an explicit
  // removal.
  b->addSubview(x);
  EXPECT_TRUE(a->subviews().empty());
  EXPECT_EQ(x->superview(), b);

  b->addSubview(y);
  b->addSubview(z);
  // The last element is the frontmost view. Starting from x, y, z, moving x to the front gives y,
  // z, x.
  b->bringSubviewToFront(x);
  EXPECT_EQ(b->subviews(), (std::vector<UIViewPtr>{y, z, x}));
  b->insertSubview(x, 0);
  EXPECT_EQ(b->subviews(), (std::vector<UIViewPtr>{x, y, z}));
  // The view is taken out before its new place is found: x, y, z becomes y, z, and the slot above
  // z is then index 2, giving y, z, x.
  b->insertSubviewAbove(x, z);
  EXPECT_EQ(b->subviews(), (std::vector<UIViewPtr>{y, z, x}));
  b->sendSubviewToBack(z);
  EXPECT_EQ(b->subviews(), (std::vector<UIViewPtr>{z, y, x}));
  // A view cannot become its own ancestor.
  x->addSubview(b);
  // At this point x is inside b, so adding b to x would close a loop of owning pointers. The call
  // leaves b where it was, without a superview.
  EXPECT_EQ(b->superview(), nullptr);
}

TEST_F(ViewTest, ViewWithTagSearchesDepthFirstAndIncludesItself) {
  auto root = std::make_shared<UIView>();
  auto first = std::make_shared<UIView>(), second = std::make_shared<UIView>(), deep = std::make_shared<UIView>();
  root->addSubview(first);
  root->addSubview(second);
  first->addSubview(deep);
  deep->setTag(9988);
  second->setTag(9988);
  // Both views carry the tag. A level-by-level search would meet second first; going depth first
  // reaches deep, inside first, before it.
  EXPECT_EQ(root->viewWithTag(9988), deep);
  EXPECT_EQ(second->viewWithTag(9988), second);
  EXPECT_EQ(root->viewWithTag(1), nullptr);
}

TEST_F(ViewTest, FrameFollowsAnchorAndTransform) {
  auto v = std::make_shared<UIView>(CGRectMake(10, 20, 100, 50));
  // The centre is 10 + 100/2 = 60 and 20 + 50/2 = 45.
  EXPECT_EQ(v->center(), CGPointMake(60, 45));
  EXPECT_EQ(v->bounds(), CGRectMake(0, 0, 100, 50));
  v->setTransform(CGAffineTransformMakeScale(2, 2));
  // Scaling works about the centre (60, 45): the size becomes 200 by 100, so the origin is 60 -
  // 100 = -40 and 45 - 50 = -5. The bounds keep the unscaled size.
  EXPECT_EQ(v->frame(), CGRectMake(-40, -5, 200, 100));
  EXPECT_EQ(v->bounds().size, CGSizeMake(100, 50));
  v->setTransform(CGAffineTransformIdentity);
  v->layer().setAnchorPoint({0, 0});
  // Changing the anchor keeps the position at (60, 45) but makes it the top left corner instead of
  // the middle, so the frame moves by half its size.
  EXPECT_EQ(v->frame(), CGRectMake(60, 45, 100, 50));
}

TEST_F(ViewTest, ConvertingPointsHonoursBoundsOriginAndTransforms) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 400, 400));
  auto scroller = std::make_shared<UIView>(CGRectMake(10, 10, 200, 200));
  auto content = std::make_shared<UIView>(CGRectMake(0, 100, 50, 50));
  root->addSubview(scroller);
  scroller->addSubview(content);
  scroller->setBounds(CGRectMake(0, 80, 200, 200));  // scrolled down by 80
  // The content's top is at 100 in the scroller; subtracting the bounds origin gives 100 - 80 =
  // 20, and adding the scroller's own offset gives 30. Across it is 0 + 10 = 10.
  EXPECT_EQ(content->convertPointToView({0, 0}, root.get()), CGPointMake(10, 30));
  EXPECT_EQ(root->convertPointToView({10, 30}, content.get()), CGPointMake(0, 0));
  // A null target means the outermost coordinates. The root sits at (0, 0), so the numbers match
  // those for root.
  EXPECT_EQ(content->convertRectToView(CGRectMake(0, 0, 50, 50), nullptr), CGRectMake(10, 30, 50, 50));

  content->setTransform(CGAffineTransformMakeScale(2, 2));  // about its centre (25, 125) in scroller
  CGPoint corner = content->convertPointToView({0, 0}, scroller.get());
  // The corner lies 25 left of and 25 above the centre (25, 125). Doubled, that is 50 each way,
  // giving (-25, 75).
  EXPECT_EQ(corner, CGPointMake(-25, 75));
  CGPoint back = content->convertPointFromView(corner, scroller.get());
  // Going back inverts the transform in floating point, so a tolerance is used instead of
  // equality.
  EXPECT_NEAR(back.x, 0, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
}

TEST_F(ViewTest, HitTestingSkipsHiddenTransparentAndInertViews) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  auto below = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  auto above = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  root->addSubview(below);
  root->addSubview(above);
  struct Case {
    const char* what;
    std::function<void()> apply;
    UIView* expected;
  };
  // The cases share one pair of views and run in this order. The label case takes the upper view
  // out for good, so it has to stay last. The two alpha cases bracket the limit: 0.005 is skipped,
  // while exactly 0.01 is still hit.
  std::vector<Case> cases = {
      {"topmost wins", [] {}, above.get()},
      {"hidden", [&] { above->setHidden(true); }, below.get()},
      {"alpha below 0.01", [&] { above->setAlpha(0.005); }, below.get()},
      {"alpha 0.01 still hit", [&] { above->setAlpha(0.01); }, above.get()},
      {"no user interaction", [&] { above->setUserInteractionEnabled(false); }, below.get()},
      {"a label lets touches through", [&] { above->removeFromSuperview(); root->addSubview(std::make_shared<UILabel>(CGRectMake(0, 0, 100, 100))); }, below.get()},
  };
  for (auto& c : cases) {
    // Undo what the previous case changed, so that each case tests a single property.
    above->setHidden(false);
    above->setAlpha(1);
    above->setUserInteractionEnabled(true);
    c.apply();
    EXPECT_EQ(root->hitTest({50, 50}, nullptr).get(), c.expected) << c.what;
  }
  // Nothing outside the receiver's bounds, even where a subview sticks out.
  auto outside = std::make_shared<UIView>(CGRectMake(90, 90, 50, 50));
  // This view covers 90 to 140 both ways, so (120, 120) is inside it but outside the root's 100 by
  // 100. The root's bounds are checked first and end the search.
  root->addSubview(outside);
  EXPECT_EQ(root->hitTest({120, 120}, nullptr), nullptr);
}

class CountingController : public UIViewController {
 public:
  // Both counters should move in step, as each layout pass of the controller's view calls the two
  // hooks once.
  int willLayout = 0, didLayout = 0;
  void viewWillLayoutSubviews() override { ++willLayout; }
  void viewDidLayoutSubviews() override { ++didLayout; }
};

TEST_F(ViewTest, LayoutIsLazyAndRunsTopDownOncePerPass) {
  std::vector<std::string> log;
  auto parent = std::make_shared<TracingView>("parent", &log);
  auto child = std::make_shared<TracingView>("child", &log);
  parent->addSubview(child);
  log.clear();
  child->layoutIfNeeded();  // starts at the outermost view waiting for layout
  EXPECT_EQ(log, (std::vector<std::string>{"parent layoutSubviews", "child layoutSubviews"}));

  log.clear();
  // Marking twice leaves a single pending layout, and marking alone runs nothing. The first
  // layoutIfNeeded uses up the mark, so the second finds no work; the child was not marked and
  // stays out of the log.
  parent->setNeedsLayout();
  parent->setNeedsLayout();
  EXPECT_TRUE(log.empty());
  parent->layoutIfNeeded();
  parent->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"parent layoutSubviews"}));

  // A size change marks the view; the queued pass lays out views in windows.
  auto window = makeWindow();
  auto controller = tavi::makeUI<CountingController>();
  window->setRootViewController(controller);
  // Run the layout queued by installing the root first, so that the count taken next rises only
  // because of the resize.
  tavi::runPendingTasks();
  int before = controller->willLayout;
  controller->view()->setFrame(CGRectMake(0, 0, 300, 300));
  tavi::runPendingTasks();
  EXPECT_EQ(controller->willLayout, before + 1);
  EXPECT_EQ(controller->didLayout, controller->willLayout);
}

TEST_F(ViewTest, AutoresizingFollowsTheSuperviewSize) {
  auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  auto fill = std::make_shared<UIView>(CGRectMake(10, 10, 80, 80));
  fill->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  auto pinnedRight = std::make_shared<UIView>(CGRectMake(80, 0, 20, 20));
  pinnedRight->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
  auto fixed = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
  parent->addSubview(fill);
  parent->addSubview(pinnedRight);
  parent->addSubview(fixed);
  // The parent grows by 100 across and 50 down. The filling view takes both into its size: 80 +
  // 100 = 180 and 80 + 50 = 130. The right-pinned one takes the width into its left margin: 80 +
  // 100 = 180. The one without a mask keeps its frame.
  parent->setFrame(CGRectMake(0, 0, 200, 150));
  EXPECT_EQ(fill->frame(), CGRectMake(10, 10, 180, 130));
  EXPECT_EQ(pinnedRight->frame(), CGRectMake(180, 0, 20, 20));
  EXPECT_EQ(fixed->frame(), CGRectMake(0, 0, 20, 20));
}

TEST_F(ViewTest, LayerKeepsLookSettings) {
  auto v = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  v->layer().setCornerRadius(3);
  v->layer().setBorderWidth(0.5);
  v->layer().setShadowOffset({0, 2});
  v->setClipsToBounds(true);
  // Clipping is set on the view but kept by its layer, so either side reads the same value.
  EXPECT_TRUE(v->layer().masksToBounds());
  EXPECT_EQ(v->layer().delegate(), v.get());
  auto extra = std::make_shared<CALayer>();
  v->layer().addSublayer(extra);
  // The parent link is compared by address, as the view hands out its layer by reference.
  EXPECT_EQ(extra->superlayer(), &v->layer());
  extra->removeFromSuperlayer();
  EXPECT_TRUE(v->layer().sublayers().empty());
}

}  // namespace

namespace {

class HelperTest : public UITestBase {};

TEST_F(HelperTest, FindsViewsByClassAndTextAndDumpsTheTree) {
  auto window = makeWindow();
  auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 20));
  label->setText("还剩16个字");
  auto hiddenLabel = std::make_shared<UILabel>();
  hiddenLabel->setText("隐藏");
  hiddenLabel->setHidden(true);
  auto button = UIButton::buttonWithType(UIButtonType::Custom);
  button->setTitle(std::string("确定"), UIControlStateNormal);
  window->addSubview(label);
  window->addSubview(hiddenLabel);
  window->addSubview(button);

  // By home names, subclasses included once the toolkit's classes are registered.
  EXPECT_EQ(tavi::findViewsOfClass(window, "UILabel").size(), 3u);  // the button's title label too
  EXPECT_EQ(tavi::findViewsOfClass(window, "UIControl"), std::vector<UIViewPtr>{button});
  EXPECT_EQ(tavi::findViewWithText(window, "还剩16个字"), label);
  // The text sits in the button's inner label, yet the search returns the button, which is the
  // view a test wants to tap.
  EXPECT_EQ(tavi::findViewWithText(window, "确定"), button);
  EXPECT_EQ(tavi::findViewWithText(window, "隐藏"), nullptr);
  // The third argument lets the search include hidden views; without it the same text finds
  // nothing.
  EXPECT_EQ(tavi::findViewWithText(window, "隐藏", true), hiddenLabel);
  EXPECT_FALSE(tavi::isVisibleOnScreen(*hiddenLabel));

  std::string dump = tavi::dumpViewTree(window);
  // The two leading spaces are the indent of a view one level below the window. On failure the
  // whole dump is printed.
  EXPECT_NE(dump.find("  UILabel {{0, 0}, {100, 20}} \"还剩16个字\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("UIButton"), std::string::npos);
}

TEST_F(HelperTest, NewViewsInAWindowAreLaidOutByTheQueuedPass) {
  std::vector<std::string> log;
  auto window = makeWindow();
  // Drain the layout already queued for the window, so that the next pass is caused by the new
  // view.
  tavi::runPendingTasks();
  window->addSubview(std::make_shared<TracingView>("fresh", &log));
  tavi::runPendingTasks();
  // The log also holds the superview and window calls from adding the view, so the entry is
  // searched for instead of comparing the whole list.
  EXPECT_NE(std::find(log.begin(), log.end(), "fresh layoutSubviews"), log.end());
}

TEST_F(HelperTest, AViewWithoutMultipleTouchSeesOnlyTheFirstFinger) {
  auto window = makeWindow();
  struct Counter : UIView {
    using UIView::UIView;
    int began = 0;
    // Adding the size of the set counts fingers, not calls, so the total is the same whether two
    // touches arrive together or one by one.
    void touchesBegan(const UITouchSet& touches, UIEvent*) override { began += static_cast<int>(touches.size()); }
  };
  auto view = std::make_shared<Counter>(CGRectMake(0, 0, 200, 200));
  window->addSubview(view);
  tavi::Finger one(window, {10, 10});
  tavi::Finger two(window, {50, 50});
  EXPECT_EQ(view->began, 1);
  // Both fingers are lifted before the setting changes, so the next pair starts as a new touch
  // sequence.
  two.lift();
  one.lift();
  view->setMultipleTouchEnabled(true);
  tavi::Finger three(window, {10, 10});
  tavi::Finger four(window, {50, 50});
  // One finger was counted in the first round and two in the second, 1 + 2 = 3.
  EXPECT_EQ(view->began, 3);
}

}  // namespace
