// Every control of the toolkit drawn once, as a person would see it: each one must leave pixels on
// its background (a control that draws nothing is invisible but still takes taps), and the sheet of
// all of them is written to controls.png for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/recording_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/pickers.h"
#include "platform/ui/responder.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"

namespace control_renders_test {

// Pixels per point. Pictures are read by pixel while frames are in points, so positions are
// multiplied by this first; a step of half a point is one pixel.
constexpr CGFloat kScale = 2;

// Compares channel by channel, alpha included, so one channel out of range is enough to fail. The
// default of 0.04 is about 10 steps of 255; checks on thin lines and text pass a wider tolerance
// for blended edges.
bool near(const UIColor& a, const UIColor& b, double tolerance = 0.04) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// Pixels that differ between two images of one size.
int differingPixels(const CGImage& a, const CGImage& b) {
  // The loops take their limits from `a` alone, so `b` must be at least as large.
  int count = 0;
  for (int y = 0; y < a.pixelHeight(); ++y) {
    for (int x = 0; x < a.pixelWidth(); ++x) count += a.pixelAt(x, y) == b.pixelAt(x, y) ? 0 : 1;
  }
  return count;
}

// Feeds the picker case with two columns of different lengths, 34 rows and 12. Titles count from 1
// while rows count from 0: row 9 of the first column reads "10省".
class Columns : public UIPickerViewDataSource, public UIPickerViewDelegate {
 public:
  long numberOfComponentsInPickerView(UIPickerView&) override { return 2; }
  long numberOfRowsInComponent(UIPickerView&, long component) override { return component == 0 ? 34 : 12; }
  std::optional<std::string> titleForRow(UIPickerView&, long row, long component) override {
    return component == 0 ? std::to_string(row + 1) + "省" : std::to_string(row + 1) + "月";
  }
};

// One row of the table. The name labels the row on the sheet and is also matched against the
// registered class names, so it must begin with the class name, followed by a space if more words
// come after it. The size is that of the root view, so `make` has to place its control within it.
// The background is changed where white would hide what the control draws.
struct ControlCase {
  std::string name;
  CGSize size;
  std::function<std::shared_ptr<UIView>()> make;
  UIColor background = UIColor::whiteColor();
};

class ControlRendersTest : public ::testing::Test {
 protected:
  // The state is reset before and after each test, so neither what an earlier test left nor what
  // this one leaves can change a picture.
  void SetUp() override {
    tavi::resetUIState();
    CGGraphicsInstallBackend();
  }
  void TearDown() override { tavi::resetUIState(); }

  // The picture of `control` at the origin of a root of `size` in `background`, with and without it.
  static std::pair<CGImage, CGImage> pictures(const ControlCase& c, const std::shared_ptr<UIView>& control) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, c.size.width, c.size.height));
    root->setBackgroundColor(c.background);
    // This picture must be taken before the control is added; later, both pictures would show it
    // and no pixel would differ.
    const CGImage empty = UIViewRenderer::imageOfView(*root, kScale);
    root->addSubview(control);
    // The order matters to callers, which unpack the pair by position: first the picture with the
    // control, then the one without.
    return {UIViewRenderer::imageOfView(*root, kScale), empty};
  }

  // As a member it is built before SetUp and destroyed after TearDown, so both resets of the UI
  // state happen while it is in place.
  tavi::ScopedManualClock clock_;
  // Holds objects of unrelated types by shared ownership until the fixture is destroyed, after
  // TearDown, so that they outlast the views that were given them.
  std::vector<std::shared_ptr<void>> keep_;
};

// Goes through PNG data and back, so the view under test shows a decoded picture. The optional PNG
// data is dereferenced unchecked, so encoding must succeed.
std::shared_ptr<UIImage> swatch(const UIColor& color, CGSize size) {
  return UIImage::imageWithData(*CGImage::imageWithColor(color, size).pngData());
}

TEST_F(ControlRendersTest, EveryControlLeavesPixelsOnItsBackground) {
  const UIColor dark = UIColor::colorWithWhite(0.25, 1);
  auto columns = std::make_shared<Columns>();
  keep_.push_back(columns);
  const std::vector<ControlCase> cases = {
      {"UILabel", {120, 24}, [] {
         auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 120, 24));
         label->setText("成交量");
         return label;
       }},
      {"UIImageView", {40, 40}, [] {
         auto view = std::make_shared<UIImageView>(swatch(UIColor::greenColor(), {20, 20}));
         view->setFrame(CGRectMake(10, 10, 20, 20));
         return view;
       }},
      {"UIButton", {120, 30}, [] {
         auto button = UIButton::buttonWithType(UIButtonType::Custom);
         button->setFrame(CGRectMake(0, 0, 120, 30));
         button->setTitle(std::string("买入"), UIControlStateNormal);
         button->setTitleColor(UIColor::redColor(), UIControlStateNormal);
         return button;
       }},
      {"UISwitch", {51, 31}, [] { return std::make_shared<UISwitch>(CGRectZero); }},
      {"UISegmentedControl", {265, 28}, [] {
         auto control = std::make_shared<UISegmentedControl>(std::vector<std::string>{"日K", "周K", "月K", "分钟"});
         control->setFrame(CGRectMake(0, 0, 265, 28));
         control->setSelectedSegmentIndex(0);
         return control;
       }},
      {"UISegmentedControl without a selection", {160, 28}, [] {
         // With no segment chosen there is no fill to count, so the outline, dividers and titles
         // alone must make the difference.
         auto control = std::make_shared<UISegmentedControl>(std::vector<std::string>{"涨幅榜", "跌幅榜"});
         control->setFrame(CGRectMake(0, 0, 160, 28));
         return control;
       }},
      {"UIPageControl", {120, 15}, [] {
         auto dots = std::make_shared<UIPageControl>(CGRectMake(0, 0, 120, 15));
         dots->setNumberOfPages(4);
         dots->setCurrentPage(1);
         dots->setPageIndicatorTintColor(UIColor::lightGrayColor());
         dots->setCurrentPageIndicatorTintColor(UIColor::darkGrayColor());
         return dots;
       }},
      {"UIPageControl in its own colours", {120, 37}, [] {
         auto dots = std::make_shared<UIPageControl>(CGRectMake(0, 0, 120, 37));
         // No indicator tints are set, unlike in the case above, so the dots must be visible on
         // the dark background in their defaults.
         dots->setNumberOfPages(3);
         return dots;
       }, dark},
      {"UIActivityIndicatorView", {20, 20}, [] {
         auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
         spinner->startAnimating();
         return spinner;
       }},
      {"UIActivityIndicatorView large", {37, 37}, [] {
         auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
         spinner->startAnimating();
         return spinner;
       }, dark},
      {"UIProgressView", {200, 2}, [] {
         auto bar = std::make_shared<UIProgressView>();
         bar->setFrame(CGRectMake(0, 0, 200, 2));
         bar->setProgress(0.4f);
         return bar;
       }},
      {"UITextField", {160, 30}, [] {
         auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 160, 30));
         field->setText("600000");
         return field;
       }},
      {"UITextField with a placeholder", {160, 30}, [] {
         auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 160, 30));
         field->setPlaceholder("请输入手机号");
         return field;
       }},
      {"UITextField with a rounded border", {160, 30}, [] {
         auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 160, 30));
         // The field has neither text nor placeholder, so its border and its own background are
         // all that can differ from the dark root.
         field->setBorderStyle(UITextBorderStyle::RoundedRect);
         return field;
       }, dark},
      {"UITextView", {160, 40}, [] {
         auto text = std::make_shared<UITextView>(CGRectMake(0, 0, 160, 40));
         text->setText("公告全文");
         return text;
       }},
      {"UISearchBar", {280, 44}, [] {
         auto bar = tavi::makeUI<UISearchBar>(CGRectMake(0, 0, 280, 44));
         return std::static_pointer_cast<UIView>(bar);
       }},
      {"UIPickerView", {280, 216}, [columns] {
         auto picker = std::make_shared<UIPickerView>(CGRectMake(0, 0, 280, 216));
         picker->setDelegate(columns);
         picker->setDataSource(columns);
         picker->setShowsSelectionIndicator(true);
         // Comes after the data source is set, as row 9 exists only through its count of 34.
         // Without animation the wheel is in place when the picture is taken right after.
         picker->selectRow(9, 0, false);
         return picker;
       }},
      {"UIDatePicker", {280, 216}, [] {
         auto picker = std::make_shared<UIDatePicker>(CGRectMake(0, 0, 280, 216));
         picker->setTimeZone("Asia/Shanghai");
         picker->setDatePickerMode(UIDatePickerMode::Date);
         // A fixed moment instead of the current time keeps the sheet the same from run to run.
         picker->setDate(1715320800);  // 2024-05-10 14:00 in Shanghai
         return picker;
       }},
      {"UIToolbar", {280, 44}, [] { return std::make_shared<UIToolbar>(CGRectMake(0, 0, 280, 44)); }},
      {"UITabBar", {280, 49}, [] {
         auto bar = std::make_shared<UITabBar>(CGRectMake(0, 0, 280, 49));
         bar->setItems({std::make_shared<UITabBarItem>("行情", nullptr, nullptr),
                        std::make_shared<UITabBarItem>("交易", nullptr, nullptr)});
         return bar;
       }},
      {"UINavigationBar", {280, 44}, [] {
         auto bar = std::make_shared<UINavigationBar>(CGRectMake(0, 0, 280, 44));
         auto item = std::make_shared<UINavigationItem>();
         item->setTitle("行情");
         bar->setItems({item});
         return bar;
       }},
  };

  // Each row is tall enough for its name in two lines.
  auto rowHeight = [](const ControlCase& c) { return std::max<CGFloat>(c.size.height, 30) + 10; };
  // Six points above the first row and six below the last; `y` starts at 6 to match.
  CGFloat sheetHeight = 12;
  // A progress bar 2 points high still gets a row of 30 + 10 = 40, the height of the box its name
  // is drawn in, while a picker of 216 gets 226.
  for (const auto& c : cases) sheetHeight += rowHeight(c);
  // The widest controls are 280 points and start at x = 172, so they end at 452, inside the 460 of
  // the sheet. A wider control in the table needs a wider sheet.
  CGBitmapContext sheet({460, sheetHeight}, kScale);
  sheet.setFillColor(UIColor::colorWithWhite(0.92, 1));
  sheet.fillRect(CGRectMake(0, 0, 460, sheetHeight));
  CGFloat y = 6;
  for (const auto& c : cases) {
    auto control = c.make();
    auto [drawn, empty] = pictures(c, control);
    // At two pixels per point, 20 pixels are an area of 5 square points, so a stray dot does not
    // pass as a drawn control. A failure here does not end the loop, so the sheet is still written
    // with every row.
    EXPECT_GT(differingPixels(drawn, empty), 20) << c.name << " draws nothing on its background";
    sheet.drawText(c.name, CGRectMake(6, y, 160, 40), {UIFont::systemFontOfSize(11), UIColor::blackColor()});
    // The picture has two pixels per point and so has the sheet, so it is laid down at its own
    // size and not resampled.
    sheet.drawImage(*UIImage::imageWithBitmap(drawn.toBitmap(), kScale), CGRectMake(172, y, c.size.width, c.size.height));
    // Must advance by the same function that summed the sheet's height, or the last rows would run
    // off the bottom.
    y += rowHeight(c);
  }
  ASSERT_TRUE(sheet.writePNG(tavi::testOutputPath("controls.png")));

  // A view class the toolkit makes by name belongs in the table, so a new one cannot hide either.
  tavi::registerToolkitClasses();
  // Registered classes that are not views are skipped, as they have no picture of their own.
  for (const std::string& name : tavi::ClassRegistry::shared().classNames()) {
    if (!tavi::ClassRegistry::shared().isSubclassOf(name, "UIView")) continue;
    if (name == "UIView" || name == "UIControl" || name == "UIWindow") continue;  // plain containers
    // A row counts for a class when its name is the class name or begins with it and a space:
    // "UIPageControl in its own colours" stands for UIPageControl. The space keeps a longer class
    // name from passing for a shorter one with the same beginning. Searching backwards from
    // position 0 can only match at the very start.
    const bool listed = std::any_of(cases.begin(), cases.end(), [&](const ControlCase& c) {
      return c.name == name || c.name.rfind(name + " ", 0) == 0;
    });
    EXPECT_TRUE(listed) << name << " is missing from the table";
  }
}

// An empty search bar, as most of the client's are (no placeholder), reads as one by the magnifying glass at
// the start of its field; the text typed begins after it.
TEST_F(ControlRendersTest, ASearchBarShowsItsGlassBeforeItsText) {
  auto bar = tavi::makeUI<UISearchBar>(CGRectMake(0, 0, 280, 44));
  // The field's frame is read below to find where to look in the picture, so layout has to be done
  // first.
  bar->layoutIfNeeded();
  const CGImage picture = UIViewRenderer::imageOfView(*bar, kScale);
  // A frame is in the coordinates of the parent view. Using it as a position in the bar's picture
  // holds only while the field's parent has its origin at the bar's.
  const CGRect field = bar->searchField()->frame();
  int ink = 0;  // dark pixels in the first 28 points of the field, away from its border
  // The limits are worked out in points and scaled to pixels. Three points are left out at the
  // top, bottom and left, so the border cannot be counted as ink.
  for (int y = static_cast<int>((field.origin.y + 3) * kScale); y < (field.origin.y + field.size.height - 3) * kScale; ++y) {
    for (int x = static_cast<int>((field.origin.x + 3) * kScale); x < (field.origin.x + 28) * kScale; ++x) {
      ink += picture.pixelAt(x, y).red() < 0.8 ? 1 : 0;
    }
  }
  EXPECT_GT(ink, 20) << "no glass in an empty search bar";
  // Text starts no earlier than the 28 points scanned above, so the glass and typed text cannot
  // overlap.
  EXPECT_GE(bar->searchField()->textRectForBounds(bar->searchField()->bounds()).origin.x, 28);
}

// The segments share the width; the selected one is filled with the tint and shows its title in
// white, the others show theirs in the tint on the background; a disabled control is faded and a
// momentary one keeps no segment filled.
TEST_F(ControlRendersTest, SegmentedControlsFillTheSelectedSegmentInTheirTint) {
  const UIColor blue(0, 122.0 / 255, 1, 1), grey = UIColor::colorWithWhite(74.0 / 255, 1);
  // Mixes 35 % of the colour with 65 % white, channel by channel. For the blue, red goes from 0 to
  // 0.65, green from 0.478 to about 0.817, and blue stays 1.
  auto faded = [](const UIColor& c) {  // at 0.35 over white
    return UIColor(1 - 0.35 * (1 - c.red()), 1 - 0.35 * (1 - c.green()), 1 - 0.35 * (1 - c.blue()), 1);
  };
  struct Case {
    const char* name;
    std::vector<std::string> titles;
    long selected;
    // No value leaves the control with its default tint, which the table expects to be the blue
    // above.
    std::optional<UIColor> tint;
    bool enabled, momentary;
    // Kept apart from `selected` because the two can differ: the momentary case selects segment 0
    // and expects no fill.
    long filled;  // the segment drawn filled, -1 for none
    UIColor ink;  // outline, dividers and fill
  };
  const Case cases[] = {
      {"period", {"日K", "周K", "月K", "分钟"}, 0, std::nullopt, true, false, 0, blue},
      {"period moved on", {"日K", "周K", "月K", "分钟"}, 2, std::nullopt, true, false, 2, blue},
      {"markets in their tint", {"港股", "美股"}, 1, grey, true, false, 1, grey},
      {"no selection", {"涨幅榜", "跌幅榜"}, UISegmentedControl::kNoSegment, std::nullopt, true, false, -1, blue},
      {"momentary", {"涨幅榜", "跌幅榜"}, 0, std::nullopt, true, true, -1, blue},
      {"disabled", {"男", "女"}, 1, std::nullopt, false, false, 1, faded(blue)},
  };
  for (const Case& c : cases) {
    // Sixty points for each title, so segment i spans 60i to 60i + 60. The sampling positions
    // below depend on this width.
    const CGFloat width = 60 * static_cast<CGFloat>(c.titles.size());
    auto control = std::make_shared<UISegmentedControl>(c.titles);
    control->setFrame(CGRectMake(0, 0, width, 28));
    control->setSelectedSegmentIndex(c.selected);
    control->setTintColor(c.tint);
    control->setEnabled(c.enabled);
    // Set after the selection, so the case shows that a segment already selected is not drawn
    // filled once the control is momentary.
    control->setMomentary(c.momentary);
    // The control already exists and `pictures` does not call `make`, so a null function will do
    // here. The background keeps its default, white.
    auto [image, empty] = pictures({c.name, {width, 28}, nullptr}, control);
    // `c` refers into the array, so the difference of addresses is the index of the case:
    // segments_0.png to segments_5.png. Iterating by value would break this.
    ASSERT_TRUE(image.writePNG(tavi::testOutputPath("segments_" + std::to_string(&c - cases) + ".png")));
    // Takes points and rounds down to a pixel: 0.25 becomes 0.5 and then pixel 0, the outermost
    // row.
    auto at = [&](double x, double y) { return image.pixelAt(static_cast<int>(x * kScale), static_cast<int>(y * kScale)); };
    auto inkPixels = [&](double left, const UIColor& colour) {  // in the title's band of a segment
      int count = 0;
      // Half-point steps visit each pixel once: 24 rows by 96 columns. Starting 6 points inside
      // the segment on either side keeps the dividers out of the count.
      for (double y = 8; y < 20; y += 0.5) {
        for (double x = left + 6; x < left + 54; x += 0.5) count += near(at(x, y), colour, 0.12) ? 1 : 0;
      }
      return count;
    };
    for (size_t i = 0; i < c.titles.size(); ++i) {
      const double left = 60.0 * static_cast<double>(i);
      const bool filled = static_cast<long>(i) == c.filled;
      // Three points down lies below the outline and above the title band, which starts at 8, so
      // this pixel shows only the fill or the background.
      EXPECT_TRUE(near(at(left + 30, 3), filled ? c.ink : UIColor::whiteColor(), 0.06)) << c.name << " segment " << i;
      EXPECT_TRUE(near(at(left + 30, 0.25), c.ink, 0.1)) << c.name << " the outline over segment " << i;
      if (c.enabled) {
        // White is counted inside a filled segment and the tint inside an unfilled one; counted
        // the other way round, the fill or the background itself would pass for a title.
        EXPECT_GT(inkPixels(left, filled ? UIColor::whiteColor() : c.ink), 10) << c.name << " title " << i;
      }
      // The divider lies at the left edge of its segment, so the first segment has none. It is
      // sampled at y = 14, half the height of 28.
      if (i > 0 && !filled) {  // (over a fill a faded divider would read darker)
        EXPECT_TRUE(near(at(left + 0.5, 14), c.ink, 0.1)) << c.name << " the divider before segment " << i;
      }
    }
  }
}

}  // namespace control_renders_test

namespace control_renders_test {

// A tab's badge shows its whole count, however many digits: as a person reads the chat tab's
// unread messages, "14" is fourteen, never an ellipsis, and stays within the red badge.
TEST_F(ControlRendersTest, ATabsBadgeShowsEveryDigitOfItsCountInsideTheBadge) {
  // The three dots are a badge value in their own right and must be painted as given, not taken
  // for a shortened text.
  for (const std::string value : {"1", "14", "99", "..."}) {
    SCOPED_TRACE(value);
    auto bar = std::make_shared<UITabBar>(CGRectMake(0, 0, 375, 49));
    auto item = std::make_shared<UITabBarItem>("好友", nullptr, nullptr);
    bar->setItems({std::make_shared<UITabBarItem>("发现", nullptr, nullptr), item,
                   std::make_shared<UITabBarItem>("行情", nullptr, nullptr)});
    // Set once the item is already in the bar, so the bar has to pick up a badge that changes
    // later.
    item->setBadgeValue(value);
    bar->layoutIfNeeded();
    // Index 1 is the item that got the badge. The tag 1 is how the badge is found among that
    // item's subviews, so the bar must keep giving it that tag.
    auto badge = bar->itemViews()[1]->viewWithTag(1);
    ASSERT_TRUE(badge);
    CGRecordingContext context;
    UIViewRenderer::renderInContext(*bar, context);
    // The recording is searched by the exact string. A count shortened to fit would be recorded as
    // other text, and this lookup would return null.
    const auto* run = context.textRun(value);
    ASSERT_TRUE(run) << "the count is painted whole";
    const CGRect box = badge->convertRectToView(badge->bounds(), bar.get());
    // The run's origin is in the space of the view that drew it. The transform recorded with the
    // run takes it to the space of the whole drawing, where it can be compared with the badge's
    // box in the bar. The width is added below unscaled, which is right as long as that transform
    // only moves.
    const CGPoint origin = CGPointApplyAffineTransform(run->text.origin, run->state.ctm);
    EXPECT_GE(origin.x, CGRectGetMinX(box));
    EXPECT_LE(origin.x + run->text.size.width, CGRectGetMaxX(box));
    // The box must never be narrower than it is high, so a single narrow digit such as "1" does
    // not squeeze it.
    EXPECT_GE(box.size.width, box.size.height) << "round for one digit, a pill for more";
  }
}

}  // namespace control_renders_test
