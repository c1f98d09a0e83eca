/*
 * Drives a five-title menu in a window by index, tap and offset, and checks the resulting frames,
 * fonts, pixels and delegate calls. The fixture finishes building the menu before a test body
 * starts, and its recorder collects the reported indexes, so a repeated report shows up as an
 * extra entry.
 */
#include "app/zu_page_menu.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_testing.h"

namespace {

struct MenuRecorder : ZUPageMenuDelegate {
  std::vector<long> chosen;
  void pageMenuDidChoseMenuItem(ZUPageMenu&, ZUPageMenuItem&, long index) override { chosen.push_back(index); }
};

class PageMenuTest : public ::testing::Test {
 protected:
  PageMenuTest() {
    CGGraphicsInstallBackend();
    menu_ = tavi::makeUI<ZUPageMenu>(CGRectMake(0, 64, 375, 40));
    // The delegate is in place before the titles are set, so a report made while the items are
    // built would be recorded and caught by the first test.
    menu_->itemAlignment = 1;
    menu_->delegate = recorder_;
    app_.window()->addSubview(menu_);
    menu_->setTitleArray({"自选", "沪深", "港股", "美股", "指数"});
    tavi::runPendingTasks();
  }
  std::string fontOf(long index) {
    return menu_->menuItemArray()[static_cast<size_t>(index)]->label()->font().fontName();
  }

  tavi::testing_support::AppFixture app_;
  std::shared_ptr<MenuRecorder> recorder_ = std::make_shared<MenuRecorder>();
  std::shared_ptr<ZUPageMenu> menu_;
};

TEST_F(PageMenuTest, FiveItemsShareTheWidthAndTheLineSlidesUnderTheChosenOne) {
  const auto& items = menu_->menuItemArray();
  ASSERT_EQ(items.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(items[i]->frame(), CGRectMake(75.0 * static_cast<double>(i), 0, 75, 40)) << i;
  }
  EXPECT_TRUE(recorder_->chosen.empty()) << "building the titles tells no one";

  menu_->setSelectedIndex(3);
  EXPECT_EQ(recorder_->chosen, std::vector<long>{3});
  // The line moves over time, so its frame is read once the duration has passed: x is 3 * 75 =
  // 225, y is 40 - 2 = 38.
  tavi::advanceClock(ZUPageMenu::kMoveDuration);
  EXPECT_EQ(menu_->danceLine()->frame(), CGRectMake(225, 38, 75, 2));
  EXPECT_EQ(menu_->scrollView()->contentOffset(), CGPointMake(0, 0));
  EXPECT_EQ(fontOf(3), "PingFangSC-Semibold");
  EXPECT_EQ(fontOf(0), "PingFangSC-Regular");  // the one selected before
  EXPECT_EQ(menu_->bottomSeperatorLine()->frame(), CGRectMake(0, 39.5, 375, 0.5));

  // Beside the test binary, for a person to look at; the line is orange under the fourth title.
  ASSERT_TRUE(UIViewRenderer::writePNG(*menu_, tavi::testOutputPath("page_menu.png"), 2));
  auto image = UIViewRenderer::imageOfView(*menu_, 2);
  // At scale 2 the point (262, 39) is pixel (524, 78), inside the line's 225 to 300 by 38 to 40.
  const UIColor line = image.pixelAt(2 * 262, 2 * 39);
  EXPECT_GT(line.red(), 0.9);
  EXPECT_LT(line.blue(), 0.1);
}

TEST_F(PageMenuTest, ATapSelectsOnceAndALayoutPassTellsNoOne) {
  // A window point: the menu starts at y 64, so this is (160, 16) in it, within item 2's 150 to
  // 225.
  ASSERT_TRUE(tavi::tapPoint(app_.window(), CGPointMake(160, 80)));
  EXPECT_EQ(recorder_->chosen, std::vector<long>{2});
  EXPECT_EQ(menu_->selectedIndex(), 2);

  menu_->setNeedsLayout();
  menu_->layoutIfNeeded();
  EXPECT_EQ(menu_->danceLine()->frame(), CGRectMake(150, 38, 75, 2));  // at once, not animated
  EXPECT_EQ(recorder_->chosen, std::vector<long>{2});
}

TEST_F(PageMenuTest, IndexesOutsideTheItemsMoveNothing) {
  menu_->setSelectedIndex(1);
  menu_->setSelectedIndex(9);
  menu_->setSelectedIndex(-1);
  EXPECT_EQ(menu_->selectedIndex(), 1);
  EXPECT_EQ(recorder_->chosen, std::vector<long>{1});
  menu_->setTitleArray({"一"});  // shorter than the selection needs
  tavi::advanceClock(1.0);
  EXPECT_EQ(menu_->menuItemArray().size(), 1u);
}

TEST_F(PageMenuTest, TheNearestItemToAnOffset) {
  // 200 / 75 is about 2.67 and gives 3. The 1000 case runs with 3 selected, so its 0 is a real
  // move to the first item.
  const struct {
    double offset;
    long expected;
  } cases[] = {{0, 0}, {30, 0}, {40, 1}, {80, 1}, {200, 3}, {1000, 0}};
  for (const auto& c : cases) {
    menu_->scrollToNearest(c.offset, false);
    EXPECT_EQ(menu_->selectedIndex(), c.expected) << c.offset;
  }
}

}  // namespace
