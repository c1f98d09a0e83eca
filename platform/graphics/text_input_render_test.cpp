// The focused text input as a person sees it: where its caret stands in the drawn text, how it
// blinks on the run loop's clock, a selection shaded behind the text. Each picture is also written
// to caret_<case>.png for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/caret_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/screen_check.h"
#include "platform/graphics/text_layout.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace text_input_render_test {

constexpr CGFloat kScale = 2;
const UIColor kTint(0, 122.0 / 255, 1, 1);
const UIFont kFont = UIFont::systemFontOfSize(17);

using caret_testing::near;
using caret_testing::Span;
using caret_testing::spanOf;

std::optional<Span> caretOn(const CGImage& image, CGRect band, const UIColor& tint = kTint) {
  return caret_testing::caretOn(image, band, tint, kScale);
}

// The columns where the text's ink lies anywhere in the band (dark pixels).
std::optional<Span> inkIn(const CGImage& image, CGRect band) {
  std::optional<Span> all;
  for (CGFloat y = band.origin.y; y < CGRectGetMaxY(band); y += 1 / kScale) {
    const auto row = spanOf(image, y, band.origin.x, CGRectGetMaxX(band), [](const UIColor& c) {
      return c.red() < 0.5 && c.green() < 0.5 && c.blue() < 0.5;
    });
    if (!row) continue;
    if (!all) all = row;
    all->left = std::min(all->left, row->left);
    all->right = std::max(all->right, row->right);
  }
  return all;
}

class TextInputRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavi::resetUIState();
    CGGraphicsInstallBackend();
    root_ = std::make_shared<UIView>(CGRectMake(0, 0, 240, 120));
    root_->setBackgroundColor(UIColor::whiteColor());
  }
  void TearDown() override { tavi::resetUIState(); }

  // A bordered field 200 x 40 at (20, 20), focused, with `text` typed.
  std::shared_ptr<UITextField> focusedField(const std::string& text, NSTextAlignment alignment = NSTextAlignment::Left) {
    auto field = tavi::makeUI<UITextField>(CGRectMake(20, 20, 200, 40));
    field->setBorderStyle(UITextBorderStyle::RoundedRect);
    field->setFont(kFont);
    field->setTextAlignment(alignment);
    root_->addSubview(field);
    EXPECT_TRUE(tavi::typeText(field, text));
    return field;
  }

  // The text band of a field in root coordinates.
  CGRect bandOf(const UITextField& field) const { return caret_testing::bandOf(field, root_.get()); }

  CGImage picture(const std::string& name) {
    CGImage image = UIViewRenderer::imageOfView(*root_, kScale);
    EXPECT_TRUE(image.writePNG(tavi::testOutputPath("caret_" + name + ".png")));
    return image;
  }

  tavi::ScopedManualClock clock_;
  std::shared_ptr<UIView> root_;
};

// The caret of a field stands where the text before it ends, measured as the line is drawn, for
// each alignment and key.
TEST_F(TextInputRenderTest, FieldCaretStandsAtTheInsertionPointOfTheDrawnText) {
  const auto width = [](const std::string& text) { return CGTextLayout::widthOfLine(text, kFont); };
  // Text area of the bordered field: 7 points in from each side, so x 27 to 213 in the root.
  const CGFloat left = 27, right = 213, room = right - left;
  struct Case {
    std::string name;
    std::string text;
    NSTextAlignment alignment;
    std::vector<UIEditingKey> keys;
    CGFloat caretX;
    bool caretAfterInk;  // the caret at the end: every pixel of the text lies left of it
  } cases[] = {
      {"abc", "abc", NSTextAlignment::Left, {}, left + width("abc"), true},
      {"left", "abc", NSTextAlignment::Left, {UIEditingKey::Left}, left + width("ab"), false},
      {"home", "abc", NSTextAlignment::Left, {UIEditingKey::Home}, left, false},
      {"home_end", "abc", NSTextAlignment::Left, {UIEditingKey::Home, UIEditingKey::End}, left + width("abc"), true},
      {"cjk", "股票abc", NSTextAlignment::Left, {}, left + width("股票abc"), true},
      {"cjk_left", "股票abc", NSTextAlignment::Left, {UIEditingKey::Left, UIEditingKey::Left, UIEditingKey::Left},
       left + width("股票"), false},
      {"right", "abc", NSTextAlignment::Right, {}, right - kCaretWidth, true},
      {"right_home", "abc", NSTextAlignment::Right, {UIEditingKey::Home}, right - kCaretWidth - width("abc"), false},
      {"centre", "abc", NSTextAlignment::Center, {}, left + (room + width("abc")) / 2, true},
      {"empty_centre", "", NSTextAlignment::Center, {}, left + room / 2 - kCaretWidth / 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& view : std::vector(root_->subviews())) view->removeFromSuperview();
    auto field = focusedField(c.text, c.alignment);
    for (UIEditingKey key : c.keys) (void)tavi::sendEditingKey(key);  // judged by the picture
    const CGImage image = picture(c.name);
    const CGRect band = bandOf(*field);
    const auto caret = caretOn(image, band);
    ASSERT_TRUE(caret) << "no caret drawn";
    EXPECT_NEAR(caret->left, c.caretX, 0.5);
    EXPECT_NEAR(caret->right - caret->left, kCaretWidth, 0.5) << "two points wide";
    if (c.caretAfterInk) {
      const auto ink = inkIn(image, band);
      ASSERT_TRUE(ink);
      EXPECT_LE(ink->right, caret->left + 0.5) << "nothing of the text right of the caret";
      EXPECT_GE(ink->right, caret->left - 3) << "the caret follows the last character";
    }
  }
}

// A text wider than its field scrolls so the caret stays in sight: at the end while typing, back to
// the start on Home, and along with a selection's moving end.
TEST_F(TextInputRenderTest, LongTextScrollsToKeepTheCaretInSight) {
  const std::string digits = "13800138000138001380001380013800";
  ASSERT_GT(CGTextLayout::widthOfLine(digits, kFont), 200);
  auto field = focusedField(digits);
  const CGRect band = bandOf(*field);
  struct Step {
    std::string name;
    std::function<void()> act;
    CGFloat caretX;  // negative: no caret, a selection instead
    bool inkFromStart;  // the first digit drawn at the start of the text area
  } steps[] = {
      {"scrolled_end", [] {}, CGRectGetMaxX(band) - kCaretWidth, false},
      {"scrolled_home", [] { (void)tavi::sendEditingKey(UIEditingKey::Home); }, band.origin.x, true},
      {"scrolled_end_again", [] { (void)tavi::sendEditingKey(UIEditingKey::End); }, CGRectGetMaxX(band) - kCaretWidth, false},
      {"scrolled_select_to_start", [] { (void)tavi::sendEditingKey(UIEditingKey::Home, true); }, -1, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    const CGImage image = picture(step.name);
    const auto caret = caretOn(image, band);
    if (step.caretX >= 0) {
      ASSERT_TRUE(caret);
      EXPECT_NEAR(caret->left, step.caretX, 0.5);
    } else {
      EXPECT_FALSE(caret) << "a selection shows no caret";
    }
    const auto ink = inkIn(image, band);
    ASSERT_TRUE(ink);
    EXPECT_GE(ink->left, band.origin.x - 0.5) << "nothing drawn left of the text area";
    EXPECT_LE(ink->right, CGRectGetMaxX(band) + 0.5) << "nothing drawn right of the text area";
    // The first digit's ink starts within its side bearing; scrolled, a cut digit reaches the edge.
    if (step.inkFromStart) {
      EXPECT_NEAR(ink->left, band.origin.x + 1.25, 1.25);
    } else {
      EXPECT_LT(ink->left, band.origin.x + 1.0) << "scrolled: the digits run to the left edge";
    }
  }
  EXPECT_EQ(field->selectedRange(), (tavi::Utf16Range{0, tavi::utf16Length(digits)}));
}

// A secure field's caret follows its dots (one a character), in the tint its screen gave it.
TEST_F(TextInputRenderTest, SecureFieldCaretStandsAfterTheDotsInItsTint) {
  auto field = focusedField("");
  field->setSecureTextEntry(true);
  root_->setTintColor(UIColor::redColor());
  EXPECT_TRUE(tavi::typeText(field, "ab😀"));
  const CGRect band = bandOf(*field);
  const CGImage image = picture("secure");
  EXPECT_FALSE(caretOn(image, band));
  const auto caret = caretOn(image, band, UIColor::redColor());
  ASSERT_TRUE(caret);
  EXPECT_NEAR(caret->left, band.origin.x + CGTextLayout::widthOfLine("\u2022\u2022\u2022", kFont), 0.5);
}

// The colour a selection leaves on white: the tint at a fifth.
bool selectionShade(const UIColor& c) { return near(c, UIColor(0.8, 0.8 + 0.2 * 122.0 / 255, 1, 1), 0.05); }

// Shift with the arrows selects; the selection is shaded behind its text and shows no caret, and
// an arrow without shift ends it with the caret at its side.
TEST_F(TextInputRenderTest, FieldSelectionIsShadedBehindItsText) {
  const auto width = [](const std::string& text) { return CGTextLayout::widthOfLine(text, kFont); };
  auto field = focusedField("abcdef");
  const CGRect band = bandOf(*field);
  const CGFloat left = band.origin.x;
  (void)tavi::sendEditingKey(UIEditingKey::Home);  // judged below
  for (int i = 0; i < 3; ++i) (void)tavi::sendEditingKey(UIEditingKey::Right, true);  // judged below
  (void)tavi::sendEditingKey(UIEditingKey::Left, true);  // judged below
  EXPECT_EQ(field->selectedRange(), (tavi::Utf16Range{0, 2}));
  CGImage image = picture("selection");
  // Above the glyphs, at the top of the line.
  const auto shade = spanOf(image, band.origin.y + 1, left - 4, CGRectGetMaxX(band), selectionShade);
  ASSERT_TRUE(shade);
  EXPECT_NEAR(shade->left, left, 0.5);
  EXPECT_NEAR(shade->right, left + width("ab"), 0.5);
  EXPECT_FALSE(caretOn(image, band));
  const auto ink = inkIn(image, band);
  ASSERT_TRUE(ink);
  EXPECT_GT(ink->right, left + width("abcde")) << "the text is drawn over the shade";

  (void)tavi::sendEditingKey(UIEditingKey::Right);  // judged below
  image = picture("selection_ended");
  EXPECT_FALSE(spanOf(image, band.origin.y + 1, left - 4, left + width("a"), selectionShade));
  const auto caret = caretOn(image, band);
  ASSERT_TRUE(caret);
  EXPECT_NEAR(caret->left, left + width("ab"), 0.5);
}

class TextViewRenderTest : public TextInputRenderTest {
 protected:
  // Where the text of the views below begins and ends: their frame, 20 to 220, within the lines' padding.
  static constexpr CGFloat kLeft = 20 + UITextView::kLineFragmentPadding;
  static constexpr CGFloat kRight = 220 - UITextView::kLineFragmentPadding;
  // A text view 200 x 100 at (20, 10) with its default insets (8 above and below), focused.
  std::shared_ptr<UITextView> focusedView(const std::string& text) {
    for (const auto& view : std::vector(root_->subviews())) view->removeFromSuperview();
    auto view = tavi::makeUI<UITextView>(CGRectMake(20, 10, 200, 100));
    view->setFont(kFont);
    root_->addSubview(view);
    EXPECT_TRUE(tavi::typeText(view, text));
    return view;
  }
  // Line `n` (from 0) of the view, in root coordinates.
  static CGRect lineBand(const UITextView& view, int n) {
    const CGFloat height = CGTextLayout::lineHeight(view.font());
    return CGRectMake(view.frame().origin.x, view.frame().origin.y + 8 + n * height, view.frame().size.width, height);
  }
};

TEST_F(TextViewRenderTest, CaretStandsOnTheLineThatHoldsTheInsertionPoint) {
  const auto width = [](const std::string& text) { return CGTextLayout::widthOfLine(text, kFont); };
  const std::string wrapping = "深圳成指今日收涨，创业板指数表现更强";
  ASSERT_GT(width(wrapping), 200);
  ASSERT_LT(width(wrapping), 400);
  struct Case {
    std::string name;
    std::string text;
    std::vector<UIEditingKey> keys;
    int line;
    std::optional<CGFloat> caretX;  // nothing: right after the line's last character
  } cases[] = {
      {"view_empty", "", {}, 0, kLeft},
      {"view_second_line", "第一行\n第二行", {}, 1, kLeft + width("第二行")},
      {"view_up", "第一行字\n第二行", {UIEditingKey::Up}, 0, kLeft + width("第一行")},
      {"view_home", "第一行\n第二行", {UIEditingKey::Home}, 1, kLeft},
      {"view_after_line_break", "abc\n", {}, 1, kLeft},
      {"view_wrapped", wrapping, {}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = focusedView(c.text);
    for (UIEditingKey key : c.keys) (void)tavi::sendEditingKey(key);  // judged by the picture
    const CGImage image = picture(c.name);
    const CGRect band = lineBand(*view, c.line);
    const auto caret = caretOn(image, band);
    ASSERT_TRUE(caret) << "no caret on line " << c.line;
    for (int other = 0; other < 3; ++other) {
      if (other == c.line) continue;
      EXPECT_FALSE(caretOn(image, lineBand(*view, other))) << "a caret on line " << other;
    }
    if (c.caretX) {
      EXPECT_NEAR(caret->left, *c.caretX, 0.5);
    } else {
      const auto ink = inkIn(image, band);
      ASSERT_TRUE(ink);
      EXPECT_LE(ink->right, caret->left + 0.5);
      EXPECT_GE(ink->right, caret->left - 3);
    }
  }
}

TEST_F(TextViewRenderTest, SelectionOverALineBreakShadesEachLinesPart) {
  const auto width = [](const std::string& text) { return CGTextLayout::widthOfLine(text, kFont); };
  auto view = focusedView("第一行\n第二行");
  view->setSelectedRange({1, 5});  // "一行", the break, "第二"
  const CGImage image = picture("view_selection");
  const CGRect first = lineBand(*view, 0), second = lineBand(*view, 1);
  const auto top = spanOf(image, first.origin.y + 1, 0, 240, selectionShade);
  const auto bottom = spanOf(image, second.origin.y + 1, 0, 240, selectionShade);
  ASSERT_TRUE(top);
  ASSERT_TRUE(bottom);
  EXPECT_NEAR(top->left, kLeft + width("第"), 0.5);
  EXPECT_NEAR(top->right, kRight, 0.5) << "the selection goes on past the line";
  EXPECT_NEAR(bottom->left, kLeft, 0.5);
  EXPECT_NEAR(bottom->right, kLeft + width("第二"), 0.5);
  EXPECT_FALSE(caretOn(image, first));
  EXPECT_FALSE(caretOn(image, second));
}

// A view measures every line it holds, the empty one after a closing line break too, with its inset.
TEST_F(TextViewRenderTest, ContentHeightCountsEachLineAndTheOneAfterAClosingBreak) {
  const CGFloat line = CGTextLayout::lineHeight(kFont);
  const std::string wrapping = "深圳成指今日收涨，创业板指数表现更强";
  struct Case {
    std::string text;
    int lines;
  } cases[] = {{"", 1}, {"一", 1}, {"一\n", 2}, {"一\n\n三", 3}, {"一\n二\n三\n四\n五\n六\n", 7}, {wrapping, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto view = focusedView(c.text);
    EXPECT_NEAR(view->contentSize().height, 16 + c.lines * line, 1);
    EXPECT_EQ(view->sizeThatFits({200, 0}).height, view->contentSize().height);
  }
}

// A text longer than the view: the view shows the caret's line at the bottom of its text area with
// the text before it above, drawing nothing outside itself; the first lines are moved out of sight.
TEST_F(TextViewRenderTest, ALongTextScrollsToKeepTheCaretsLineInSight) {
  const auto width = [](const std::string& text) { return CGTextLayout::widthOfLine(text, kFont); };
  const CGFloat line = CGTextLayout::lineHeight(kFont);
  const int shown = static_cast<int>((100 - 16) / line);  // whole lines the text area holds
  ASSERT_GE(shown, 2);
  struct Case {
    std::string name;
    std::string text;
    std::string lastLine;  // the caret's line, as drawn before the caret
  } cases[] = {
      {"view_scrolled_wrapped", "深圳成指今日收涨，创业板指数表现更强。沪指午后震荡走高，两市成交放量，券商板块领涨", ""},
      {"view_scrolled_breaks", "一\n二\n三\n四\n五\n六\n七", "七"},
      {"view_scrolled_after_break", "一\n二\n三\n四\n五\n六\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = focusedView(c.text);
    ASSERT_GT(view->contentSize().height, 100);
    // The measure is rounded up to a whole point.
    EXPECT_NEAR(view->contentOffset().y, view->contentSize().height - 100, 1) << "scrolled to the end";
    const CGImage image = picture(c.name);
    const CGRect bottom = lineBand(*view, shown - 1);
    const CGRect caretBand = CGRectOffset(bottom, 0, 100 - 16 - shown * line);  // the area's last line's band
    const auto caret = caretOn(image, caretBand);
    ASSERT_TRUE(caret) << "no caret on the area's last line";
    if (!c.lastLine.empty()) {
      EXPECT_NEAR(caret->left, kLeft + width(c.lastLine), 0.5);
    }
    if (c.name == "view_scrolled_wrapped") {
      const auto ink = inkIn(image, caretBand);
      ASSERT_TRUE(ink) << "the text's end beside the caret";
      EXPECT_GE(ink->right, caret->left - 3);
    }
    EXPECT_FALSE(caretOn(image, lineBand(*view, 0))) << "no caret on the first band";
    for (CGFloat y = 0; y < 10; y += 0.5) {
      EXPECT_FALSE(inkIn(image, CGRectMake(0, y, 240, 0.5))) << "text drawn above the view at " << y;
    }
    for (CGFloat y = 110; y < 120; y += 0.5) {
      EXPECT_FALSE(inkIn(image, CGRectMake(0, y, 240, 0.5))) << "text drawn below the view at " << y;
    }
  }
}

// The scrolled text follows the caret up to the first line and down to the last, and comes back to
// its start once the text fits the view again.
TEST_F(TextViewRenderTest, TheScrolledTextFollowsTheCaretAndComesBackWhenTheTextFits) {
  const auto width = [](const std::string& text) { return CGTextLayout::widthOfLine(text, kFont); };
  auto view = focusedView("一\n二\n三\n四\n五\n六\n七");
  const CGFloat scrolled = view->contentOffset().y;
  ASSERT_GT(scrolled, 0);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(tavi::sendEditingKey(UIEditingKey::Up));
  EXPECT_EQ(view->contentOffset().y, 0) << "the first line back in sight";
  CGImage image = picture("view_scrolled_up");
  auto caret = caretOn(image, lineBand(*view, 0));
  ASSERT_TRUE(caret) << "the caret on the first line, at the top";
  EXPECT_NEAR(caret->left, kLeft + width("一"), 0.5);
  auto ink = inkIn(image, lineBand(*view, 0));
  ASSERT_TRUE(ink);
  EXPECT_LT(ink->right, kLeft + width("一") + 1) << "一 drawn there";

  for (int i = 0; i < 6; ++i) ASSERT_TRUE(tavi::sendEditingKey(UIEditingKey::Down));
  EXPECT_NEAR(view->contentOffset().y, scrolled, 0.01) << "down to the last line again";

  // A selection's moving end is kept in sight as the caret is.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(tavi::sendEditingKey(UIEditingKey::Up, true));
  EXPECT_EQ(view->contentOffset().y, 0);
  ASSERT_TRUE(tavi::sendEditingKey(UIEditingKey::Right));
  EXPECT_NEAR(view->contentOffset().y, scrolled, 0.01) << "the caret at the selection's end";

  for (int i = 0; i < 8; ++i) ASSERT_TRUE(tavi::sendEditingKey(UIEditingKey::Backspace));
  ASSERT_EQ(view->text(), "一\n二\n三");
  EXPECT_EQ(view->contentOffset().y, 0) << "the text fits";
  image = picture("view_fits_again");
  ink = inkIn(image, lineBand(*view, 0));
  ASSERT_TRUE(ink) << "the first line at the top";
  caret = caretOn(image, lineBand(*view, 2));
  ASSERT_TRUE(caret);
  EXPECT_NEAR(caret->left, kLeft + width("三"), 0.5);
}

// The blink: shown, hidden, shown, each half a second of the run loop's clock; an edit or a move
// shows it at once and starts the blink over; resigning ends it and leaves no timer behind.
TEST_F(TextInputRenderTest, CaretBlinksOnTheRunLoopClockAndStopsWithTheFocus) {
  auto field = focusedField("abc");
  const CGRect band = bandOf(*field);
  const auto shown = [&] { return caretOn(UIViewRenderer::imageOfView(*root_, kScale), band).has_value(); };
  auto& loop = tavi::RunLoop::main();
  EXPECT_TRUE(shown());
  const bool expected[] = {false, true, false, true};
  for (bool phase : expected) {
    loop.runFor(kCaretBlinkInterval);
    EXPECT_EQ(shown(), phase);
  }
  loop.runFor(kCaretBlinkInterval + kCaretBlinkInterval / 2);
  EXPECT_FALSE(shown());
  EXPECT_TRUE(tavi::typeText(field, "d"));
  EXPECT_TRUE(shown()) << "typing shows the caret at once";
  loop.runFor(kCaretBlinkInterval * 0.8);
  EXPECT_TRUE(shown()) << "and starts its blink over";
  loop.runFor(kCaretBlinkInterval * 0.4);
  EXPECT_FALSE(shown());
  EXPECT_TRUE(tavi::sendEditingKey(UIEditingKey::Left));
  EXPECT_TRUE(shown()) << "a move shows it at once";

  EXPECT_TRUE(field->resignFirstResponder());
  EXPECT_FALSE(shown());
  EXPECT_EQ(tavi::TextCaret::pendingBlink(), 0u);
  tavi::runPendingTasks();  // the layout pass the resigning asked for
  EXPECT_FALSE(loop.nextTimedTaskTime()) << "no timer runs for an input that is not edited";
  loop.runFor(2 * kCaretBlinkInterval);
  EXPECT_FALSE(shown());

  // A field that goes away while edited takes its blink with it.
  {
    auto lone = tavi::makeUI<UITextField>(CGRectMake(0, 0, 100, 30));
    ASSERT_TRUE(lone->becomeFirstResponder());
    EXPECT_NE(tavi::TextCaret::pendingBlink(), 0u);
  }
  EXPECT_EQ(tavi::TextCaret::pendingBlink(), 0u);
  tavi::runPendingTasks();
  EXPECT_FALSE(loop.nextTimedTaskTime());
}

// A blink marks only the input for display and leaves the picture's digest alone; the caret's
// strip painted on its own is that part of the whole picture, in either phase.
TEST_F(TextInputRenderTest, BlinkRepaintsOnlyTheCaretsStrip) {
  auto label = std::make_shared<UILabel>(CGRectMake(20, 70, 200, 30));
  label->setText("手机号");
  root_->addSubview(label);
  auto field = focusedField("138");
  (void)UIViewRenderer::imageOfView(*root_, kScale);  // clears every mark
  const uint64_t digest = UIViewRenderer::fingerprintOfView(*root_);
  for (int phase = 0; phase < 2; ++phase) {
    SCOPED_TRACE(phase);
    tavi::RunLoop::main().runFor(kCaretBlinkInterval);
    EXPECT_TRUE(field->needsDisplay());
    EXPECT_FALSE(root_->needsDisplay());
    EXPECT_FALSE(label->needsDisplay());
    EXPECT_EQ(UIViewRenderer::fingerprintOfView(*root_), digest) << "the digest leaves the blink out";
    EXPECT_EQ(tavi::TextCaret::blinkShown(), phase == 1);

    const auto frame = tavi::TextCaret::frameInView(*root_);
    ASSERT_TRUE(frame);
    CGPoint origin;
    const CGImage strip = UIViewRenderer::imageOfViewArea(*root_, *frame, kScale, &origin);
    const CGImage whole = UIViewRenderer::imageOfView(*root_, kScale);
    ASSERT_FALSE(strip.isNull());
    EXPECT_LE(strip.pixelWidth(), 5) << "the caret's two points, at most one pixel more where it starts inside one";
    int differing = 0;
    for (int y = 0; y < strip.pixelHeight(); ++y) {
      for (int x = 0; x < strip.pixelWidth(); ++x) {
        differing += strip.data()[y * strip.pixelWidth() + x] !=
                     whole.data()[(y + static_cast<int>(origin.y)) * whole.pixelWidth() + x + static_cast<int>(origin.x)];
      }
    }
    EXPECT_EQ(differing, 0);
  }
  EXPECT_TRUE(tavi::typeText(field, "0"));
  EXPECT_NE(UIViewRenderer::fingerprintOfView(*root_), digest) << "a caret that moved is a new picture";
}

// The screen check judges a focused field's text where it is drawn and finds nothing in its caret.
TEST_F(TextInputRenderTest, ScreenCheckFindsNothingInAFocusedField) {
  auto window = tavi::makeUI<UIWindow>(CGRectMake(0, 0, 320, 568));
  window->setBackgroundColor(UIColor::whiteColor());
  window->makeKeyAndVisible();
  struct Case {
    const char* text;
    NSTextAlignment alignment;
    UIEditingKey key;
  } cases[] = {
      {"13800138000138001380001380013800", NSTextAlignment::Left, UIEditingKey::End},
      {"13800138000138001380001380013800", NSTextAlignment::Left, UIEditingKey::Home},
      {"123456", NSTextAlignment::Right, UIEditingKey::End},
      {"", NSTextAlignment::Center, UIEditingKey::End},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(static_cast<int>(c.alignment)));
    for (const auto& view : std::vector(window->subviews())) view->removeFromSuperview();
    auto label = std::make_shared<UILabel>(CGRectMake(10, 100, 60, 40));
    label->setText("手机号");
    auto field = tavi::makeUI<UITextField>(CGRectMake(80, 100, 230, 40));
    field->setBorderStyle(UITextBorderStyle::RoundedRect);
    field->setPlaceholder("请输入手机号");
    field->setTextAlignment(c.alignment);
    window->addSubview(label);
    window->addSubview(field);
    EXPECT_TRUE(tavi::typeText(field, c.text));
    (void)tavi::sendEditingKey(c.key);  // the caret where the case puts it
    ASSERT_TRUE(field->caretRect());
    for (const auto& finding : tavi::checkScreen(*window)) ADD_FAILURE() << finding.toString();
  }
}

}  // namespace text_input_render_test
