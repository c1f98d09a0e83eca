// The section index of a table as the renderer paints it: where the titles stand, in what colour,
// and that a finger put where a title is painted reaches that title.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/recording_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/label.h"
#include "platform/ui/responder.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace table_index_render_test {

const std::vector<std::string> kTitles = {"A", "B", "C", "D", "#"};

class Rows : public UITableViewDataSource {
 public:
  std::vector<std::string> titles = kTitles;
  long numberOfSectionsInTableView(UITableView&) override { return 5; }
  long numberOfRowsInSection(UITableView&, long) override { return 8; }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    auto cell = tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, "row");
    cell->textLabel()->setText("row " + std::to_string(ip.section) + "." + std::to_string(ip.row));
    return cell;
  }
  std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override { return titles; }
};

bool near(const UIColor& a, const UIColor& b, double tolerance = 0.04) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// A painted title in window coordinates.
struct Painted {
  CGRect box;
  UIColor color;
  UIFont font;
};

std::vector<Painted> paintedTitles(UIView& root) {
  CGRecordingContext context;
  UIViewRenderer::renderInContext(root, context);
  std::vector<Painted> out;
  for (const auto& title : kTitles) {
    const auto* run = context.textRun(title);
    if (!run) continue;
    const CGPoint origin = CGPointApplyAffineTransform(run->text.origin, run->state.ctm);
    out.push_back({CGRectMake(origin.x, origin.y, run->text.size.width, run->text.size.height), run->text.color,
                   run->text.font});
  }
  return out;
}

class TableIndexRenderTest : public ::testing::Test {
 protected:
  tavi::ScopedManualClock clock;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  // Below a 20-point strip of the window, so window and table coordinates differ.
  std::shared_ptr<UITableView> table = tavi::makeUI<UITableView>(CGRectMake(0, 20, 320, 460));
  const UIColor grey = UIColor::colorWithRed(74 / 255.0, 74 / 255.0, 74 / 255.0, 1);
  const UIColor fill = UIColor::colorWithRed(1, 0.9, 0.9, 1);

  void SetUp() override {
    CGGraphicsInstallBackend();
    tavi::resetUIState();
    window = tavi::makeUI<UIWindow>(CGRectMake(0, 0, 320, 480));
    window->setBackgroundColor(UIColor::whiteColor());
    window->makeKeyAndVisible();
    table->setDataSource(rows);
    table->setSectionIndexColor(grey);
    table->setSectionIndexBackgroundColor(fill);
    window->addSubview(table);
    window->layoutIfNeeded();
  }
};

// The titles stand one under another at the right edge, centred in the part of the table not
// under bars, whatever the rows' offset; each one in the index colour, bold and small.
TEST_F(TableIndexRenderTest, TitlesArePaintedAtTheRightEdgeCentredInTheVisibleHeight) {
  struct Case {
    const char* name;
    UIEdgeInsets inset;
    CGFloat offset;
  };
  for (const auto& c : std::vector<Case>{{"at rest", {}, 0},
                                         {"scrolled", {}, 300},
                                         {"under a bar", UIEdgeInsetsMake(64, 0, 49, 0), -64},
                                         {"under a bar, scrolled", UIEdgeInsetsMake(64, 0, 49, 0), 250}}) {
    SCOPED_TRACE(c.name);
    table->setContentInset(c.inset);
    table->setContentOffset(CGPointMake(0, c.offset));
    window->layoutIfNeeded();
    const CGFloat top = 20 + c.inset.top, bottom = 480 - c.inset.bottom;
    const auto painted = paintedTitles(*window);
    ASSERT_EQ(painted.size(), kTitles.size());
    for (size_t i = 0; i < painted.size(); ++i) {
      const auto& p = painted[i];
      EXPECT_GE(p.box.origin.x, 320 - 20) << kTitles[i];
      EXPECT_LE(CGRectGetMaxX(p.box), 320) << kTitles[i];
      EXPECT_GE(p.box.origin.y, top) << kTitles[i];
      EXPECT_LE(CGRectGetMaxY(p.box), bottom) << kTitles[i];
      if (i > 0) {
        EXPECT_GE(p.box.origin.y, CGRectGetMaxY(painted[i - 1].box) - 0.5) << "in order, not overlapping";
      }
      EXPECT_EQ(p.color, grey);
      EXPECT_TRUE(p.font.isBold());
      EXPECT_EQ(p.font.pointSize(), 11);
    }
    const CGFloat middle = (painted.front().box.origin.y + CGRectGetMaxY(painted.back().box)) / 2;
    EXPECT_NEAR(middle, (top + bottom) / 2, 1);
  }
}

// What the person sees at a title is what the finger reaches, and the fill lies under the titles.
TEST_F(TableIndexRenderTest, ATapWhereATitleIsPaintedScrollsToItsSectionOverTheFill) {
  const auto painted = paintedTitles(*window);
  ASSERT_EQ(painted.size(), kTitles.size());
  const auto image = UIViewRenderer::imageOfView(*window, 1);
  const int y = static_cast<int>(CGRectGetMidY(painted.front().box));
  // Beside the glyph, inside the strip: the fill over the white of the rows, which go on beside it.
  EXPECT_TRUE(near(image.pixelAt(319, y), fill));
  EXPECT_TRUE(near(image.pixelAt(260, y), UIColor::whiteColor()));

  for (size_t i : {2u, 4u, 0u}) {
    SCOPED_TRACE(kTitles[i]);
    const CGRect box = painted[i].box;
    tavi::tapPoint(window, CGPointMake(CGRectGetMidX(box), CGRectGetMidY(box)));
    const CGFloat expected = std::min(table->rectForSection(static_cast<long>(i)).origin.y, table->maximumContentOffset().y);
    EXPECT_EQ(table->contentOffset().y, expected);
  }
}

TEST_F(TableIndexRenderTest, NoTitlesPaintNoStrip) {
  rows->titles.clear();
  table->reloadData();
  window->layoutIfNeeded();
  EXPECT_TRUE(paintedTitles(*window).empty());
  CGRecordingContext context;
  UIViewRenderer::renderInContext(*window, context);
  for (const auto* op : context.opsOfKind(CGRecordedOp::Kind::Fill)) EXPECT_NE(op->state.fillColor, fill);
}

}  // namespace table_index_render_test
