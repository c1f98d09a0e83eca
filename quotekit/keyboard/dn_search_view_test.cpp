/*
 * Drives the search view through real key views, a test window and rendered bitmaps. The fixture
 * owns the row source and the listener, since the view holds both weakly, and drops the shared
 * keyboard around each test. Most tests build a view with searchView, press keys by caption and
 * compare what the listener recorded. Keyboard visibility is checked through UIKeyboard once a
 * view sits in a window.
 */
#include "quotekit/keyboard/dn_search_view.h"

#include <gtest/gtest.h>

#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_test_fixture.h"
#include "quotekit/keyboard/dn_keyboard_key.h"

namespace {

// Keeps each call in order of arrival, so a test can check both the values and that nothing was
// reported twice.
struct Listener : DnSearchViewDelegate {
  std::vector<std::string> texts;
  std::vector<NSIndexPath> selected;
  void searchTextDidChange(const std::string& text) override { texts.push_back(text); }
  void searchViewUserSelectedRowAtIndexPath(DnSearchView&, const NSIndexPath& indexPath) override {
    selected.push_back(indexPath);
  }
};

// Thirty rows of 44 points make 1320 points of content, more than the table's height, so there is
// something to scroll.
struct Rows : UITableViewDataSource {
  long count = 30;
  long numberOfRowsInSection(UITableView&, long) override { return count; }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
    auto cell = tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, "row");
    // The last digit repeats every ten rows: row 12 gets the code 600002.
    cell->textLabel()->setText("60000" + std::to_string(indexPath.row % 10) + " 示例股份");
    return cell;
  }
};

class DnSearchViewTest : public UITestBase {
 protected:
  // The keyboard and its pages outlive a single test. Releasing them before and after keeps
  // prefixes, the chosen page and the delegate from leaking into the next one.
  void SetUp() override {
    UITestBase::SetUp();
    DnSearchView::releaseSharedKeyboard();
    DnKeyboardView::releaseSharedPages();
  }
  void TearDown() override {
    DnSearchView::releaseSharedKeyboard();
    DnKeyboardView::releaseSharedPages();
    UITestBase::TearDown();
  }

  // The caller must keep the listener alive: the view holds it weakly and would silently stop
  // reporting.
  std::shared_ptr<DnSearchView> searchView(const std::shared_ptr<Listener>& listener) {
    auto view = tavi::makeUI<DnSearchView>(CGRectMake(0, 64, 375, 400));
    view->setDelegate(listener);
    view->setDataSource(rows_);
    return view;
  }

  // A key press as a finger makes it on the shared keyboard.
  static void press(const std::string& caption) {
    auto keyboard = DnSearchView::sharedKeyboard(375);
    // Matches the caption exactly and taps the first key that has it. A missing caption fails the
    // test instead of passing unnoticed.
    for (const auto& key : tavi::findViews<DnKeyboardKey>(keyboard)) {
      if (key->currentTitle() == caption) {
        tavi::tapButton(key);
        return;
      }
    }
    ADD_FAILURE() << "no key " << caption;
  }

  std::shared_ptr<Rows> rows_ = std::make_shared<Rows>();
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};

// Follows the text through typing, deleting and clearing. A prefix key such as "600" counts as one
// change, so four presses give four reports.
TEST_F(DnSearchViewTest, KeysTypeDeleteAndClearTheSearchText) {
  auto view = searchView(listener_);
  press("600");
  press("1");
  press("2");
  press("3");
  EXPECT_EQ(view->searchBar()->text(), "600123");
  EXPECT_EQ(listener_->texts, (std::vector<std::string>{"600", "6001", "60012", "600123"}));
  press("⌫");
  EXPECT_EQ(listener_->texts.back(), "60012");
  press("清空");
  EXPECT_EQ(view->searchBar()->text(), "");
  listener_->texts.clear();
  press("⌫");  // nothing to delete: nothing heard
  EXPECT_TRUE(listener_->texts.empty());
  press("ABC");
  press("Q");
  // The letter page's clear key has a space in its caption, unlike the number page's. The list
  // then holds just "Q", which shows that clearing isn't reported.
  press("清 空");
  EXPECT_EQ(listener_->texts, (std::vector<std::string>{"Q"}));
  // Calls the handler directly with type 0 for text and 5 for delete. The character takes three
  // UTF-8 bytes but one UTF-16 unit, so a single delete empties the field and reports "".
  view->keyTapWithType(0, "中");
  view->keyTapWithType(5, "");
  EXPECT_EQ(listener_->texts.back(), "");
  view->keyTapWithType(9, "x");  // an unknown type does nothing
  EXPECT_EQ(view->searchBar()->text(), "");
}

TEST_F(DnSearchViewTest, KeyboardOpensInAWindowAndClosesOnHideConfirmAndScroll) {
  auto window = makeWindow();
  auto view = searchView(listener_);
  window->addSubview(view);
  EXPECT_TRUE(UIKeyboard::isVisible());
  EXPECT_EQ(UIKeyboard::inputView(), DnSearchView::sharedKeyboard(375));
  press("隐藏");
  EXPECT_FALSE(UIKeyboard::isVisible());
  // The keyboard has to be open again before each further way of closing it, or the next check
  // would pass without proving anything.
  EXPECT_TRUE(view->searchBar()->becomeFirstResponder());
  press("确定");
  EXPECT_FALSE(UIKeyboard::isVisible());
  EXPECT_TRUE(view->searchBar()->becomeFirstResponder());
  ASSERT_TRUE(UIKeyboard::isVisible());
  // The rows need their places before the drag. The table covers y 108 to 464 in the window, so
  // both drag points lie on it, and moving up 150 points scrolls the content forward.
  window->layoutIfNeeded();
  tavi::drag(window, {180, 400}, {180, 250});
  EXPECT_GT(view->tableView()->contentOffset().y, 0);
  EXPECT_FALSE(UIKeyboard::isVisible());
}

TEST_F(DnSearchViewTest, SelectedRowsAndFramesReachTheirPlaces) {
  auto view = searchView(listener_);
  EXPECT_EQ(view->searchBar()->frame(), CGRectMake(0, 0, 375, 44));
  // 400 - 44 leaves 356 for the table; after the resize below, 500 - 44 leaves 456.
  EXPECT_EQ(view->tableView()->frame(), CGRectMake(0, 44, 375, 356));
  view->setFrame(CGRectMake(0, 0, 320, 500));
  EXPECT_EQ(view->searchBar()->frame(), CGRectMake(0, 0, 320, 44));
  EXPECT_EQ(view->tableView()->frame(), CGRectMake(0, 44, 320, 456));
  view->tableView()->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(view->tableView()->rectForRowAtIndexPath({0, 2}).size.height, 44);
  EXPECT_TRUE(view->tableView()->selectRowByUser({0, 2}));
  ASSERT_EQ(listener_->selected.size(), 1u);
  EXPECT_EQ(listener_->selected[0].row, 2);
  // Colours go to the bar and its field.
  view->setInputViewTextColor(UIColor::redColor());
  view->setInputViewBackgroundColor(UIColor::yellowColor());
  view->setSearchBarBackgroundColor(UIColor::blueColor());
  EXPECT_EQ(view->searchBar()->textField()->textColor(), UIColor::redColor());
  EXPECT_EQ(view->searchBar()->textField()->backgroundColor(), UIColor::yellowColor());
  EXPECT_EQ(view->searchBar()->barTintColor(), UIColor::blueColor());
  EXPECT_EQ(DnSearchBar::findTextFieldInView(view->searchBar()), view->searchBar()->textField());
}

// Making the second view moves the keyboard's delegate to it, so "7" reaches only its listener.
// Adding the first view to a window moves the delegate back, which is why its list holds "8"
// alone.
TEST_F(DnSearchViewTest, TheNewestViewOrTheOneOnScreenTakesTheKeys) {
  auto first = searchView(listener_);
  auto other = std::make_shared<Listener>();
  auto second = searchView(other);
  press("7");
  EXPECT_TRUE(listener_->texts.empty());
  EXPECT_EQ(other->texts, (std::vector<std::string>{"7"}));
  // The newer view goes away; the first one comes on screen and takes the keyboard back.
  second.reset();
  auto window = makeWindow();
  window->addSubview(first);
  press("8");
  EXPECT_EQ(listener_->texts, (std::vector<std::string>{"8"}));
}

TEST_F(DnSearchViewTest, PrefixesGoToTheSharedKeyboard) {
  auto view = searchView(listener_);
  view->setStockPrefixes({"300", "688"});
  // The prefix column is inspected only after pending tasks have run; two prefixes must then give
  // two subviews.
  tavi::runPendingTasks();
  auto page = std::dynamic_pointer_cast<DnNumberKeyBoardView>(DnSearchView::sharedKeyboard(375)->currentPage());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->leftView()->subviews().size(), 2u);
  press("688");
  EXPECT_EQ(listener_->texts, (std::vector<std::string>{"688"}));
}

TEST_F(DnSearchViewTest, RendersTheSearchView) {
  CGGraphicsInstallBackend();
  for (double width : {320.0, 375.0}) {
    auto view = tavi::makeUI<DnSearchView>(CGRectMake(0, 0, width, 300));
    view->setDataSource(rows_);
    view->setSearchBarBackgroundColor(*UIColor::colorWithHexString("#E9E9E9"));
    view->setInputViewBackgroundColor(UIColor::whiteColor());
    view->setInputViewTextColor(UIColor::blackColor());
    view->setDelegate(listener_);
    // Fills the field without pressing a key, so the picture also contains search text.
    view->keyTapWithType(0, "600");
    view->layoutIfNeeded();
    CGBitmapContext c(view->bounds().size, 2);
    UIViewRenderer::renderInContext(*view, c);
    c.writePNG(tavi::testOutputPath("search_view_" + std::to_string(static_cast<int>(width)) + ".png"));
    // The point (2, 2) lies in the corner of the 44-point bar, away from the text field.
    EXPECT_EQ(c.pixelAt({2, 2}), *UIColor::colorWithHexString("#E9E9E9"));
    // Some dark text in the first row of results.
    bool ink = false;
    // The bar and the 1-point header put the first row at about y = 45 to 89, so the scan stays
    // inside it. Half a point is one pixel at scale 2, and the loops stop at the first dark one.
    for (double x = 10; x < width / 2 && !ink; x += 0.5) {
      for (double y = 50; y < 88 && !ink; y += 0.5) ink = c.pixelAt({x, y}).alpha() > 0.5 && c.pixelAt({x, y}).red() < 0.3;
    }
    EXPECT_TRUE(ink) << width;
  }
}

}  // namespace
