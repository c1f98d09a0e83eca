/*
 * Builds small view trees, constrains them through maker blocks and compares the frames that
 * layout gives with sums worked out by hand. In the fixture tests a 320 by 480 root holds the
 * views under test, and a block only describes constraints: frames are read after layoutIfNeeded
 * has run on the top view. The cases move from single attributes to priorities, contradictions,
 * later changes, other branches of the tree, natural sizes, guides and margins, and end with a
 * scroll view whose content size comes from constraints.
 */
#include "platform/ui/constraint_maker.h"

#include <gtest/gtest.h>

#include "platform/ui/layout_engine.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace tavi {
namespace {

std::shared_ptr<UIView> makeView(CGRect frame = CGRectZero) { return makeUI<UIView>(frame); }

// A view with a natural size, as labels and image views have.
class SizedView : public UIView {
 public:
  explicit SizedView(CGSize size) : size_(size) {}
  CGSize intrinsicContentSize() const override { return size_; }

 private:
  CGSize size_;
};

class ConstraintMakerTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so constraints left on one root never reach the next
  // test.
  std::shared_ptr<UIView> root = makeView(CGRectMake(0, 0, 320, 480));

  // The child starts with a zero frame, so a size or position seen after layout comes from the
  // constraints or from a frame the test sets itself.
  std::shared_ptr<UIView> child() {
    auto v = makeView();
    root->addSubview(v);
    return v;
  }
};

TEST_F(ConstraintMakerTest, EdgesSizesCentresAndChainedAttributes) {
  auto filled = child();
  auto centred = child();
  auto bar = child();
  auto half = child();
  // Insets run top, left, bottom, right: x is 20, y is 10, the width 320 - 20 - 40 = 260 and the
  // height 480 - 10 - 30 = 440.
  makeConstraints(filled, [&](ConstraintMaker& make) { make.edges().equalTo(root).insets(UIEdgeInsetsMake(10, 20, 30, 40)); });
  makeConstraints(centred, [&](ConstraintMaker& make) {
    make.size().equalTo(CGSizeMake(100, 50));
    // The centre lands at (160, 240 - 10), so a 100 by 50 view has its origin at (110, 205).
    make.center().equalTo(root).centerOffset(CGPointMake(0, -10));
  });
  makeConstraints(bar, [&](ConstraintMaker& make) {
    make.left().right().equalTo(root);
    // Relates two siblings: centred ends at 205 + 50 = 255, and the offset of 5 puts the bar at
    // 260.
    make.top().equalTo(anchor(centred, NSLayoutAttribute::Bottom)).offset(5);
    make.height().equalTo(2);
  });
  makeConstraints(half, [&](ConstraintMaker& make) {
    make.width().equalTo(root).multipliedBy(0.5);
    make.height().equalTo(root).dividedBy(4);
    // A bare number for an edge counts from the superview's same edge: right is 320 - 10 = 310,
    // and with a width of 160 the view starts at 150.
    make.right().equalTo(-10);
    make.bottom().equalTo(root);
  });
  root->layoutIfNeeded();
  EXPECT_EQ(filled->frame(), CGRectMake(20, 10, 260, 440));
  EXPECT_EQ(centred->frame(), CGRectMake(110, 205, 100, 50));
  EXPECT_EQ(bar->frame(), CGRectMake(0, 260, 320, 2));
  EXPECT_EQ(half->frame(), CGRectMake(150, 360, 160, 120));
  // Making constraints switches this off for the view; otherwise its old zero frame would take
  // part in the layout too.
  EXPECT_FALSE(filled->translatesAutoresizingMaskIntoConstraints());
}

TEST_F(ConstraintMakerTest, PrioritiesDecideBetweenWishesAndRequiredOnesWin) {
  auto v = child();
  makeConstraints(v, [&](ConstraintMaker& make) {
    make.left().top().equalTo(root);
    make.width().equalTo(100).priorityLow();
    make.width().equalTo(200).priorityHigh();
    // With no priority given the limit is required. The stronger wish for 200 then gets as close
    // as it may, 150, and the weaker wish for 100 has no say.
    make.width().lessThanOrEqualTo(150);
    make.height().greaterThanOrEqualTo(40);
    // A wish at 500 cannot break the required minimum, so the height stays at 40 rather than 10.
    make.height().equalTo(10).priority(500);
  });
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame().size, CGSizeMake(150, 40));
}

TEST_F(ConstraintMakerTest, ContradictingRequiredConstraintIsLeftOutAndTheEarlierHolds) {
  auto v = child();
  makeConstraints(v, [&](ConstraintMaker& make) {
    make.left().top().equalTo(root);
    make.width().equalTo(50);
    make.height().equalTo(20);
    // Both widths are required and cannot hold together. The order decides: 50 came first and
    // stays, while the rest of the layout is solved as usual.
    make.width().equalTo(70);
  });
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame(), CGRectMake(0, 0, 50, 20));
}

TEST_F(ConstraintMakerTest, UpdateChangesConstantsRemakeStartsOverAndHandlesChangeLater) {
  auto v = child();
  ConstraintPtr height;
  makeConstraints(v, [&](ConstraintMaker& make) {
    make.top().equalTo(root).offset(10);
    make.left().right().equalTo(root);
    // The handle outlives the block, so the test can change, check and reinstall this one
    // constraint later.
    height = make.height().equalTo(30).handle();
  });
  root->layoutIfNeeded();
  ASSERT_EQ(v->frame(), CGRectMake(0, 10, 320, 30));
  size_t count = constraintsOf(*v).size();

  // The update finds the installed top constraint by what it relates and replaces its constant:
  // the view moves to 40, not to 10 + 40.
  updateConstraints(v, [&](ConstraintMaker& make) { make.top().equalTo(root).offset(40); });
  EXPECT_EQ(constraintsOf(*v).size(), count) << "update must not add a second top constraint";
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame().origin.y, 40);

  // A kept handle changes the installed constant; frames follow at the next layout, not before.
  height->setOffset(60);
  // The new constant is 60 in place of 30, yet the frame still shows the last layout.
  EXPECT_EQ(v->frame().size.height, 30);
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame().size.height, 60);

  remakeConstraints(v, [&](ConstraintMaker& make) {
    make.edges().equalTo(root).inset(5);
  });
  EXPECT_FALSE(height->isInstalled());
  // One constraint for each edge; the former top, left, right and height are all gone.
  EXPECT_EQ(constraintsOf(*v).size(), 4u);
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame(), CGRectMake(5, 5, 310, 470));

  // The edges already fix the height at 480 - 5 - 5 = 470, so the later 60 loses, by the same rule
  // as two contradicting widths.
  height->install();
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame().size.height, 470) << "the reinstalled height contradicts the edges and is left out";
  height->uninstall();
}

TEST_F(ConstraintMakerTest, ViewsInOtherBranchesAreRelatedThroughTheCommonAncestor) {
  auto header = child();
  header->setFrame(CGRectMake(0, 50, 320, 20));  // placed by hand: a fixed rectangle
  auto container = child();
  container->setFrame(CGRectMake(10, 100, 300, 300));
  auto inner = makeView();
  container->addSubview(inner);
  makeConstraints(inner, [&](ConstraintMaker& make) {
    // The result is in the container's coordinates: the header ends at 50 + 20 = 70 in root, and
    // the container starts at 100, which gives -30.
    make.top().equalTo(anchor(header, NSLayoutAttribute::Bottom));
    // 30 from root's left edge is 20 inside the container, which itself starts at 10.
    make.left().equalTo(root).offset(30);
    make.width().height().equalTo(10);
  });
  root->layoutIfNeeded();
  EXPECT_EQ(inner->frame(), CGRectMake(20, -30, 10, 10));
}

// The two views must fill 320 points but want only 40 + 60, so one has to stretch. The one with
// the lower hugging priority does.
TEST_F(ConstraintMakerTest, NaturalSizesHugAndResistByPriority) {
  auto a = makeUI<SizedView>(CGSizeMake(40, 20));
  auto b = makeUI<SizedView>(CGSizeMake(60, 20));
  root->addSubview(a);
  root->addSubview(b);
  makeConstraints(a, [&](ConstraintMaker& make) {
    make.left().top().equalTo(root);
  });
  makeConstraints(b, [&](ConstraintMaker& make) {
    make.left().equalTo(anchor(a, NSLayoutAttribute::Right));
    make.right().equalTo(root);
    make.top().equalTo(root);
  });
  // Both hug at the same priority: the view added last is not preferred by order alone, so raise
  // a's hugging to make b the one that stretches.
  setContentHuggingPriority(*a, 251, UILayoutConstraintAxis::Horizontal);
  root->layoutIfNeeded();
  EXPECT_EQ(a->frame(), CGRectMake(0, 0, 40, 20));
  EXPECT_EQ(b->frame(), CGRectMake(40, 0, 280, 20));

  // Swapping the priorities must be enough to cause a new layout: b keeps its 60 and a takes 320 -
  // 60 = 260.
  setContentHuggingPriority(*a, 250, UILayoutConstraintAxis::Horizontal);
  setContentHuggingPriority(*b, 251, UILayoutConstraintAxis::Horizontal);
  root->layoutIfNeeded();
  EXPECT_EQ(a->frame().size.width, 260);
  EXPECT_EQ(b->frame().size.width, 60);
}

TEST_F(ConstraintMakerTest, DotOnTheTopRightCornerOfItsView) {
  // A badge dot: its left edge half its width before the view's right edge, its bottom half its
  // height below the view's top, so its centre sits on the corner.
  auto host = child();
  host->setFrame(CGRectMake(100, 100, 40, 40));
  auto dot = makeView();
  host->addSubview(dot);
  std::weak_ptr<UIView> weakHost = host;
  makeConstraints(dot, [&](ConstraintMaker& make) {
    auto h = weakHost.lock();
    // The dot is a child of the host, so the host's right edge counts as 40, not 140. Left is 36
    // and bottom is 4, and an 8 by 8 dot has its centre at (40, 0).
    make.left().equalTo(anchor(h, NSLayoutAttribute::Right)).offset(-4);
    make.bottom().equalTo(anchor(h, NSLayoutAttribute::Top)).offset(4);
    make.size().equalTo(CGSizeMake(8, 8));
  });
  root->layoutIfNeeded();
  EXPECT_EQ(dot->center(), CGPointMake(40, 0));
}

TEST_F(ConstraintMakerTest, TopLayoutGuideAndMargins) {
  auto controller = makeUI<UIViewController>();
  auto view = controller->view();
  view->setFrame(CGRectMake(0, 0, 320, 480));
  auto progress = makeView();
  auto content = makeView();
  view->addSubview(progress);
  view->addSubview(content);
  auto guide = topLayoutGuide(controller);
  makeConstraints(progress, [&](ConstraintMaker& make) {
    make.left().right().equalTo(view);
    // The guide ends at 20 here, which is where the progress bar starts.
    make.top().equalTo(anchor(guide, NSLayoutAttribute::Bottom));
    make.height().equalTo(2);
  });
  setLayoutMargins(*view, UIEdgeInsetsMake(0, 15, 0, 15));
  makeConstraints(content, [&](ConstraintMaker& make) {
    make.leftMargin().equalTo(anchor(view, NSLayoutAttribute::LeftMargin));
    // This is content's plain right edge, so its own margin does not count: it ends at 320 - 15 =
    // 305, and from 7 that makes a width of 298.
    make.right().equalTo(anchor(view, NSLayoutAttribute::RightMargin));
    make.top().equalTo(anchor(progress, NSLayoutAttribute::Bottom));
    // The bottom guide takes no height here, so content runs from 22 to 480, a height of 458.
    make.bottom().equalTo(anchor(bottomLayoutGuide(controller), NSLayoutAttribute::Top));
  });
  view->layoutIfNeeded();
  EXPECT_EQ(progress->frame(), CGRectMake(0, 20, 320, 2));
  // content's own left margin (8) lies on the view's left margin (15).
  EXPECT_EQ(content->frame(), CGRectMake(7, 22, 298, 458));
}

TEST_F(ConstraintMakerTest, ConstraintToAViewThatIsGoneIsIgnored) {
  auto v = child();
  {
    auto other = child();
    makeConstraints(v, [&](ConstraintMaker& make) {
      make.top().equalTo(anchor(other, NSLayoutAttribute::Bottom));
      make.left().equalTo(root);
      make.size().equalTo(CGSizeMake(10, 10));
    });
    // Leaves the tree while v's constraint still names it; the local pointer goes at the closing
    // brace.
    other->removeFromSuperview();
  }
  root->layoutIfNeeded();
  // Only the size is checked, since nothing settles the top once the other view is gone.
  EXPECT_EQ(v->frame().size, CGSizeMake(10, 10));
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

TEST(ScrollViewConstraintTest, ContentPinnedToTheScrollViewsEdgesDecidesTheContentSize) {
  auto page = makeUI<UIView>(CGRectMake(0, 0, 320, 480));
  auto scroll = makeUI<UIScrollView>(CGRectZero);
  page->addSubview(scroll);
  makeConstraints(scroll, [&](ConstraintMaker& make) { make.edges().equalTo(page); });
  auto content = makeUI<UIView>(CGRectZero);
  scroll->addSubview(content);
  ConstraintPtr height;
  makeConstraints(content, [&](ConstraintMaker& make) {
    // Edges tied to the scroll view bound its content area rather than its frame, so they give no
    // size by themselves. The width and height below supply it.
    make.edges().equalTo(scroll);
    make.width().equalTo(scroll);
    height = make.height().equalTo(900).handle();
  });
  page->layoutIfNeeded();
  EXPECT_EQ(scroll->frame(), CGRectMake(0, 0, 320, 480));
  EXPECT_EQ(content->frame(), CGRectMake(0, 0, 320, 900));
  EXPECT_EQ(scroll->contentSize(), CGSizeMake(320, 900));

  // Scrolling does not move constrained content, and a new height gives a new content size.
  scroll->setContentOffset(CGPointMake(0, 200));
  height->setOffset(1200);
  // The offset replaces the 900, so the content is 1200 high, and its origin stays at 0 although
  // the view is scrolled by 200.
  page->layoutIfNeeded();
  EXPECT_EQ(content->frame().origin.y, 0);
  EXPECT_EQ(scroll->contentSize().height, 1200);
}

}  // namespace
}  // namespace tavi
