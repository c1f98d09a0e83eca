/*
 * Checks the code-built stock keyboard end to end: key frames at two screen widths, what reaches
 * the delegate, touch feedback, the prefix column and rendered pixels. The fixture sets the screen
 * width, builds a keyboard and finds keys by caption, while a recording delegate collects taps.
 * Because the pages are shared by the process, they are released around each test. Prefix changes
 * are queued, so tests run the pending tasks before looking at the column.
 */
#include "quotekit/keyboard/dn_keyboard_view.h"

#include <gtest/gtest.h>

#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_test_fixture.h"
#include "quotekit/keyboard/dn_keyboard_key.h"

namespace {

const UIColor kHighlight = *UIColor::colorWithHexString("#007aff");

// Records type and text in tap order, so a test can compare a whole sequence at once.
struct Keys : DnKeyboardDelegate {
  std::vector<std::pair<int32_t, std::string>> taps;
  void keyTapWithType(int32_t type, const std::string& text) override { taps.emplace_back(type, text); }
};

class DnKeyboardTest : public UITestBase {
 protected:
  void SetUp() override {
    UITestBase::SetUp();
    // A page left by an earlier test would bring along its old width and prefixes.
    DnKeyboardView::releaseSharedPages();
  }
  void TearDown() override {
    // The pages go before the base fixture is torn down, so no static view outlives the test's UI
    // setup.
    DnKeyboardView::releaseSharedPages();
    UITestBase::TearDown();
  }

  std::shared_ptr<DnKeyboardView> keyboard(double screen) {
    // The width must be set before the keyboard is made, since the pages compute their key frames
    // from it once, in didInit. The odd frame passed below shows that the requested frame is
    // ignored.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, screen, 667));
    auto view = tavi::makeUI<DnKeyboardView>(CGRectMake(10, 10, 100, 100));
    view->setDelegate(keys_);
    return view;
  }

  // Captions are compared whole, so "0" does not match the prefix key "000"; the result is null
  // when no key on the visible page has the caption.
  static std::shared_ptr<DnKeyboardKey> key(const std::shared_ptr<UIView>& root, const std::string& caption) {
    for (const auto& k : tavi::findViews<DnKeyboardKey>(root)) {
      if (k->currentTitle() == caption) return k;
    }
    return nullptr;
  }

  void press(const std::shared_ptr<UIView>& root, const std::string& caption) {
    auto k = key(root, caption);
    ASSERT_TRUE(k) << caption;
    tavi::tapButton(k);
  }

  // The keyboard holds its delegate weakly, so this member is what keeps the recorder alive.
  std::shared_ptr<Keys> keys_ = std::make_shared<Keys>();
};

TEST_F(DnKeyboardTest, NumberPageOnANarrowScreen) {
  auto view = keyboard(320);
  EXPECT_EQ(view->frame(), CGRectMake(0, 0, 320, 216));
  ASSERT_TRUE(std::dynamic_pointer_cast<DnNumberKeyBoardView>(view->currentPage()));
  struct Case {
    const char* caption;
    CGRect frame;
  };
  // At width 320 the unit is K = (320 - 60) / 5 = 52. Digit keys are K + 10 = 62 wide with a pitch
  // of K + 15 = 67, which puts "1", "2" and "3" at x = 62, 129 and 196. The right column starts at
  // 4 * 52 + 55 = 263.
  const Case cases[] = {
      {"1", CGRectMake(62, 4, 62, 47.5)},      {"2", CGRectMake(129, 4, 62, 47.5)},
      {"3", CGRectMake(196, 4, 62, 47.5)},     {"9", CGRectMake(196, 109, 62, 47.5)},
      {"0", CGRectMake(129, 161.5, 62, 47.5)}, {"⌫", CGRectMake(263, 4, 52, 47.5)},
      {"隐藏", CGRectMake(263, 56.5, 52, 47.5)}, {"ABC", CGRectMake(62, 161.5, 62, 47.5)},
      {"确定", CGRectMake(196, 161.5, 119, 47.5)},
  };
  for (const Case& c : cases) {
    auto k = key(view, c.caption);
    ASSERT_TRUE(k) << c.caption;
    EXPECT_EQ(k->frame(), c.frame) << c.caption;
  }
  // Function keys on the number page have a title but no input text, while digits type their
  // caption.
  EXPECT_EQ(key(view, "确定")->inputStr(), "");
  EXPECT_EQ(key(view, "7")->inputStr(), "7");
  EXPECT_EQ(key(view, "⌫")->backgroundColor(), UIColor::colorWithHexString("#d3d3d3"));
  EXPECT_EQ(key(view, "5")->backgroundColor(), UIColor::whiteColor());
}

TEST_F(DnKeyboardTest, LetterPageOnAWideScreen) {
  auto view = keyboard(375);
  press(view, "ABC");
  ASSERT_TRUE(std::dynamic_pointer_cast<DnAlphabetKeyboardView>(view->currentPage()));
  // u = (375 - 60) / 10 = 31.5, giving a pitch of 37.5. The second row is shifted by half a pitch,
  // 18.75 + 3 = 21.75, and the third by one and a half, 56.25 + 3 = 59.25.
  const double u = 31.5;
  EXPECT_EQ(key(view, "Q")->frame(), CGRectMake(3, 12, u, 38));
  EXPECT_EQ(key(view, "P")->frame(), CGRectMake(9 * (u + 6) + 3, 12, u, 38));
  EXPECT_EQ(key(view, "A")->frame(), CGRectMake(21.75, 66, u, 38));
  EXPECT_EQ(key(view, "Z")->frame(), CGRectMake(59.25, 120, u, 38));
  EXPECT_EQ(key(view, "⌫")->frame(), CGRectMake(375 - 1.5 * u - 6, 120, 1.5 * u + 3, 38));
  EXPECT_EQ(key(view, "确 认")->frame(), CGRectMake(375 - 2.5 * u - 12, 174, 2.5 * u + 9, 38));
  CGRect clear = key(view, "清 空")->frame();
  EXPECT_DOUBLE_EQ(clear.size.width, 5 * u + 24);
  EXPECT_DOUBLE_EQ(clear.origin.x + clear.size.width / 2, 187.5);
  EXPECT_DOUBLE_EQ(clear.origin.y + clear.size.height / 2, 193);
  EXPECT_EQ(tavi::findViews<DnKeyboardKey>(view).size(), 26u + 5u);
}

TEST_F(DnKeyboardTest, KeysReachTheDelegateAndSwitchKeysDoNot) {
  auto view = keyboard(375);
  press(view, "7");
  press(view, "600");
  press(view, "确定");
  press(view, "⌫");
  press(view, "清空");
  press(view, "隐藏");
  press(view, "ABC");
  press(view, "K");
  press(view, "确 认");
  press(view, "清 空");
  press(view, "123");
  EXPECT_TRUE(std::dynamic_pointer_cast<DnNumberKeyBoardView>(view->currentPage()));
  // The switch keys "ABC" and "123" leave no entry. Function keys send empty text from the number
  // page but their caption from the letter page, hence {4, ""} beside {4, "确 认"}.
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {0, "7"}, {0, "600"}, {4, ""}, {5, ""}, {6, ""}, {3, ""}, {0, "K"}, {4, "确 认"}, {6, "清 空"}};
  EXPECT_EQ(keys_->taps, expected);
  // Without a delegate keys are dropped; a page outside a keyboard ignores its keys.
  keys_.reset();
  press(view, "1");
  // The page already exists, so the zero rectangle has no effect on it. Once removed it has no
  // superview to forward to, and the action must end there without a crash.
  auto page = DnKeyboardView::sharedNumberPage(CGRectZero);
  page->removeFromSuperview();
  key(page, "1")->sendActionsForControlEvents(UIControlEventTouchUpInside);
}

TEST_F(DnKeyboardTest, KeysLightUpWhileTouched) {
  auto k = tavi::makeUI<DnKeyboardKey>(CGRectMake(0, 0, 40, 40));
  k->setBackgroundColorForState(kHighlight, UIControlStateHighlighted);
  EXPECT_EQ(k->backgroundColor(), UIColor::whiteColor());  // the highlight waits for a touch
  k->setTransformForState(CGAffineTransformMakeScale(1.2, 1.2), UIControlStateHighlighted);
  auto touch = std::make_shared<UITouch>();
  touch->setView(k);
  // Ending and cancelling must both restore the key; the second pass also shows that a key can
  // light up again after the first.
  for (bool cancel : {false, true}) {
    k->touchesBegan({touch}, nullptr);
    EXPECT_EQ(k->backgroundColor(), kHighlight);
    EXPECT_DOUBLE_EQ(k->transform().a, 1.2);
    if (cancel) {
      k->touchesCancelled({touch}, nullptr);
    } else {
      k->touchesEnded({touch}, nullptr);
    }
    EXPECT_EQ(k->backgroundColor(), UIColor::whiteColor()) << cancel;
    EXPECT_DOUBLE_EQ(k->transform().a, 1) << cancel;
  }
  // A key whose normal colour was set later shows that one after a touch.
  k->setBackgroundColorForState(UIColor::grayColor(), UIControlStateNormal);
  k->touchesBegan({touch}, nullptr);
  k->touchesEnded({touch}, nullptr);
  EXPECT_EQ(k->backgroundColor(), UIColor::grayColor());
}

TEST_F(DnKeyboardTest, PrefixColumnFollowsTheOwnersList) {
  auto view = keyboard(375);
  auto page = std::dynamic_pointer_cast<DnNumberKeyBoardView>(view->currentPage());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->leftView()->subviews().size(), 5u);
  view->setStockPrefixes({"600", "000", "300", "688"});
  EXPECT_EQ(page->leftView()->subviews().size(), 5u);  // rebuilt after the call returns
  tavi::runPendingTasks();
  ASSERT_EQ(page->leftView()->subviews().size(), 4u);
  // Holding the old view makes the later identity check meaningful: a rebuild would put a
  // different object in this place.
  auto first = page->leftView()->subviews()[0];
  // Four prefixes share a height of 205, so each is 51.25 high and the last starts at 153.75; the
  // width is K = 63.
  EXPECT_EQ(page->leftView()->subviews()[3]->frame(), CGRectMake(0, 3 * 205 / 4.0, 63, 205 / 4.0));
  view->setStockPrefixes({"600", "000", "300", "688"});
  tavi::runPendingTasks();
  EXPECT_EQ(page->leftView()->subviews()[0], first);  // an equal list rebuilds nothing

  // The owner's empty list stays empty, also across a switch of pages.
  view->setStockPrefixes({});
  tavi::runPendingTasks();
  EXPECT_TRUE(page->leftView()->subviews().empty());
  press(view, "ABC");
  press(view, "123");
  tavi::runPendingTasks();
  EXPECT_TRUE(page->leftView()->subviews().empty());
}

TEST_F(DnKeyboardTest, SwitchingBackKeepsTheDefaultPrefixesWhenTheOwnerSetNone) {
  auto view = keyboard(375);
  press(view, "ABC");
  press(view, "123");
  tavi::runPendingTasks();
  auto page = std::dynamic_pointer_cast<DnNumberKeyBoardView>(view->currentPage());
  // No list was set on the keyboard, so the switch back hands nothing to the page and its
  // constructor's list remains.
  EXPECT_EQ(page->stockPrefixes(), (std::vector<std::string>{"600", "601", "000", "002", "300"}));
  EXPECT_EQ(page->leftView()->subviews().size(), 5u);
}

TEST_F(DnKeyboardTest, RendersBothPages) {
  CGGraphicsInstallBackend();
  for (double screen : {320.0, 375.0}) {
    // Pages built for 320 would otherwise be reused at 375 with the narrow key frames.
    DnKeyboardView::releaseSharedPages();
    auto view = keyboard(screen);
    for (const char* page : {"number", "letters"}) {
      view->layoutIfNeeded();
      CGBitmapContext c(view->bounds().size, 2);
      UIViewRenderer::renderInContext(*view, c);
      c.writePNG(tavi::testOutputPath(std::string("keyboard_") + page + "_" + std::to_string(static_cast<int>(screen)) + ".png"));
      // The keyboard's grey behind the keys, a white key, a grey function key.
      EXPECT_EQ(c.pixelAt({1, 214}), UIColor::colorWithHexString("#E9E9E9").value());
      auto white = key(view, page == std::string("number") ? "5" : "G");
      auto function = key(view, page == std::string("number") ? "清空" : "123");
      CGRect w = white->frame(), f = function->frame();
      // Four points in from both edges clears the corner rounding of radius 4 and stays away from
      // the centred caption.
      EXPECT_EQ(c.pixelAt({w.origin.x + 4, w.origin.y + 4}), UIColor::whiteColor()) << page;
      EXPECT_EQ(c.pixelAt({f.origin.x + 4, f.origin.y + 4}), UIColor::colorWithHexString("#d3d3d3").value()) << page;
      // The press flips the page for the next pass of the loop.
      press(view, page == std::string("number") ? "ABC" : "123");
    }
  }
}

}  // namespace
