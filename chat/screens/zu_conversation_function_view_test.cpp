// The function panel and the pop-up menu as a person meets them: where the items stand and when
// they land, what a tap on an item or on the background reports, and the menu's rows.
#include "chat/screens/zu_conversation_function_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/app_test_support.h"
#include "app/uiimage_create.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace {

// One recorder takes both delegate roles, yet keeps panel taps in selected and menu taps in menu,
// so a report through the wrong interface shows up in the wrong list.
struct Listener : ZUConversationFunctionViewDelegate, ZUPopMenuControllerDelegate {
  void itemDidSelected(long index) override { selected.push_back(index); }
  // The base class answers false, so a delegate that takes background taps has to say so here.
  bool respondsToTapForDismissFunctionView() const override { return true; }
  void tapForDismissFunctionView() override { ++dismissed; }
  void popMenuViewController(ZUPopMenuViewController&, long index) override { menu.push_back(index); }
  std::vector<long> selected, menu;
  int dismissed = 0;
};

const std::vector<std::string> kTitles{"发起群聊", "扫一扫", "塔维口令", "相同股票", "附近的人", "手机联系人"};

std::vector<std::shared_ptr<UIImage>> images(size_t count) {
  std::vector<std::shared_ptr<UIImage>> made;
  // Red grows by 0.15 per index, from 0 to 0.75 for six items, so the icons can be told apart in
  // the written picture.
  for (size_t i = 0; i < count; ++i) made.push_back(UIImageCreate::imageFromColor(UIColor(0.15 * static_cast<double>(i), 0.5, 0.8, 1), CGSizeMake(10, 10), 0));
  return made;
}

class FunctionPanelTest : public ::testing::Test {
 protected:
  // The count may be at most six, since the titles are copied from the first count entries of
  // kTitles. The view is passed as null because the panel opens on the window. The delegate is set
  // after opening, so the listener hears only what happens from then on.
  std::shared_ptr<ZUConversationFunctionView> open(size_t count) {
    std::vector<std::string> titles(kTitles.begin(), kTitles.begin() + static_cast<long>(count));
    auto panel = ZUConversationFunctionView::showInView(nullptr, images(count), titles);
    panel->setDelegate(listener_);
    return panel;
  }
  tavi::testing_support::AppFixture fixture_;
  // Panel and menu hold their delegate weakly, so the fixture has to own the listener for as long
  // as taps are sent.
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};

TEST_F(FunctionPanelTest, SixItemsStandInTwoRowsOfRoundIconsAndLandLastFirst) {
  auto panel = open(6);
  EXPECT_EQ(panel->superview(), fixture_.window());
  EXPECT_EQ(panel->frame(), CGRectMake(0, 64, 375, 667 - 64));
  // On the 375 point screen this is 235 / 3, about 78.33.
  const CGFloat side = (375.0 - 140) / 3;
  ASSERT_EQ(panel->contentView->subviews().size(), 6u);
  for (long i = 0; i < 6; ++i) {
    auto item = panel->contentView->viewWithTag(100 + i);
    ASSERT_TRUE(item) << i;
    // Items stay at 0.9 of their size while the panel is open: their place is their centre.
    EXPECT_EQ(item->bounds().size, CGSizeMake(side, side + 30)) << i;
    // Worked for item 4, column 1 and row 1: the centre is at x = 118.33 + 30 + 39.17 = 187.5 and
    // y = 132.33 + 54.17 = 186.5. The index is a long, so i / 3 is a whole row number.
    EXPECT_NEAR(item->center().x, (i % 3) * (side + 40) + 30 + side / 2, 1e-9) << i;
    EXPECT_NEAR(item->center().y, (i / 3) * (side + 54) + (side + 30) / 2, 1e-9) << i;
    auto icon = std::dynamic_pointer_cast<UIImageView>(item->subviews()[0]);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->layer().cornerRadius(), side / 2);
    EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(item->subviews()[1])->text(), kTitles[static_cast<size_t>(i)]);
    EXPECT_TRUE(item->viewWithTag(1000 + i));
  }
  // Item i waits (5 − i) × 0.26 / 3 s: just after the last item's start the first is still 400 up.
  tavi::advanceClock(0.2);
  EXPECT_LT(panel->contentView->viewWithTag(100)->presentationFrame().origin.y, -300);
  EXPECT_GT(panel->contentView->viewWithTag(105)->presentationFrame().origin.y, -300);
  // This makes 1.2 s in all. Item 0 set off at about 0.43 s, which leaves its spring some 0.77 s
  // to settle; the exact comparison that follows fails if it is still moving.
  tavi::advanceClock(1.0);
  EXPECT_EQ(panel->contentView->viewWithTag(100)->presentationFrame().origin.y, panel->contentView->viewWithTag(100)->frame().origin.y);
  // Only the writing of the picture is checked; its pixels are compared with nothing.
  ASSERT_TRUE(UIViewRenderer::writePNG(*fixture_.window(), tavi::testOutputPath("function_panel.png"), 2));
}

// The wait counts down from five however many items there are, so with two items the last one
// still waits about 0.35 s and must be above the panel at 0.05 s.
TEST_F(FunctionPanelTest, FewerItemsStillDropInFromAbove) {
  auto panel = open(2);
  ASSERT_EQ(panel->contentView->subviews().size(), 2u);
  tavi::advanceClock(0.05);
  EXPECT_LT(panel->contentView->viewWithTag(101)->presentationFrame().origin.y, -300) << "waits 4 × 0.26 / 3 s";
  tavi::advanceClock(1.5);
  EXPECT_EQ(panel->contentView->viewWithTag(101)->presentationFrame().origin.y, panel->contentView->viewWithTag(101)->frame().origin.y);
}

TEST_F(FunctionPanelTest, AnItemTapReportsItsIndexAtOnce) {
  auto panel = open(6);
  // Lets every item land first, so that the button is tapped at its resting place.
  tavi::advanceClock(1.5);
  tavi::tapButton(std::dynamic_pointer_cast<UIButton>(panel->contentView->viewWithTag(1003)));
  EXPECT_EQ(listener_->selected, std::vector<long>{3});
  // An item tap must not count as a background tap as well.
  EXPECT_EQ(listener_->dismissed, 0);
}

TEST_F(FunctionPanelTest, ABackgroundTapRaisesTheItemsRemovesThePanelAndTellsTheDelegate) {
  auto panel = open(6);
  tavi::advanceClock(1.5);
  // The point is 536 points below the panel's top, while two rows of items take up only about 241
  // points, so the tap meets the background and no button.
  auto hit = tavi::tapPoint(fixture_.window(), CGPointMake(187, 600));
  ASSERT_TRUE(hit) << tavi::dumpViewTree(fixture_.window());
  // The delegate is told when the tap happens, not when the rising ends: the panel is still on the
  // window here.
  EXPECT_EQ(listener_->dismissed, 1);
  EXPECT_TRUE(listener_->selected.empty());
  EXPECT_EQ(panel->superview(), fixture_.window()) << "still rising";
  tavi::advanceClock(2);
  EXPECT_FALSE(panel->superview());
  // This reads the frame itself and not the presentation, so the raised place must be where the
  // item was left and not a passing moment of the animation.
  EXPECT_LT(panel->contentView->viewWithTag(100)->frame().origin.y, -300);
}

TEST(PopMenuTest, ThreeRowsByTheirConstraintsAndATitleTapReportsItsIndex) {
  tavi::testing_support::AppFixture fixture;
  auto listener = std::make_shared<Listener>();
  auto menu = tavi::makeUI<ZUPopMenuViewController>(std::vector<std::string>{"发起群聊", "添加好友", "扫一扫"},
                                                    std::vector<std::string>{"groupChatIcon", "newFriend", "scanShape"});
  menu->setDelegate(listener);
  EXPECT_EQ(menu->preferredContentSize(), CGSizeMake(130, 97));
  menu->view()->layoutIfNeeded();
  EXPECT_EQ(menu->contentView->frame().size, CGSizeMake(130, 97));
  struct Row {
    long tag;
    CGRect frame;
    std::string title;
  };
  for (const Row& row : {Row{1000, CGRectMake(50, 17, 60, 20), "发起群聊"}, Row{1001, CGRectMake(50, 41, 60, 20), "添加好友"},
                         Row{1002, CGRectMake(50, 65, 60, 20), "扫一扫"}}) {
    auto label = std::dynamic_pointer_cast<UILabel>(menu->view()->viewWithTag(row.tag));
    ASSERT_TRUE(label);
    // The rows are 24 points apart, at 17, 41 and 65, and the last one ends at 85 within the
    // menu's 97.
    EXPECT_EQ(label->frame(), row.frame) << row.title;
    EXPECT_EQ(label->text(), row.title);
  }
  std::vector<CGRect> icons;
  for (const auto& view : menu->contentView->subviews()) {
    auto icon = std::dynamic_pointer_cast<UIImageView>(view);
    // Subviews that are no image views are passed over, so the list holds the icons in subview
    // order.
    if (!icon) continue;
    icons.push_back(view->frame());
    // Each row's mark is a picture of the resources, drawn for its place.
    ASSERT_NE(icon->image(), nullptr);
    EXPECT_FALSE(icon->image()->isPlaceholder()) << icon->image()->name();
    // Equal sizes mean that the picture is shown without scaling.
    EXPECT_EQ(icon->image()->size(), icon->frame().size) << icon->image()->name();
  }
  EXPECT_EQ(icons, (std::vector<CGRect>{CGRectMake(24, 20, 15, 12), CGRectMake(24, 42, 14, 14), CGRectMake(24, 67, 14, 14)}));
  // The view is put on the window directly instead of being presented, which gives the tap a
  // window to travel through.
  fixture.window()->addSubview(menu->view());
  fixture.window()->layoutIfNeeded();
  EXPECT_TRUE(tavi::tapView(menu->view()->viewWithTag(1001)));
  EXPECT_EQ(listener->menu, std::vector<long>{1});
}

}  // namespace
