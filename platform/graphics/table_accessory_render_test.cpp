// A row's standard accessory as the renderer paints it: the chevron of a row that leads on and the
// check mark of a chosen row stand at the row's right edge, over its background, and leave the tap
// to the row.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace table_accessory_render_test {

bool near(const UIColor& a, const UIColor& b, double tolerance = 0.04) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The pixels of `area` (window points, scale 1) that are not `ground`.
struct Marks {
  int count = 0;
  bool blue = false;  // one of them clearly blue (a check mark's tint)
  bool grey = false;  // one of them a mid grey (a chevron's)
};

Marks marksIn(const CGImage& image, CGRect area, const UIColor& ground) {
  Marks out;
  for (int y = static_cast<int>(area.origin.y); y < static_cast<int>(CGRectGetMaxY(area)); ++y) {
    for (int x = static_cast<int>(area.origin.x); x < static_cast<int>(CGRectGetMaxX(area)); ++x) {
      const UIColor p = image.pixelAt(x, y);
      if (near(p, ground, 0.02)) continue;
      ++out.count;
      if (p.blue() > 0.8 && p.red() < 0.5) out.blue = true;
      if (std::abs(p.red() - p.blue()) < 0.06 && p.red() < 0.9 && p.red() > 0.5) out.grey = true;
    }
  }
  return out;
}

class TableAccessoryRenderTest : public ::testing::Test {
 protected:
  tavi::ScopedManualClock clock;
  std::shared_ptr<UIWindow> window;

  void SetUp() override {
    CGGraphicsInstallBackend();
    tavi::resetUIState();
    window = tavi::makeUI<UIWindow>(CGRectMake(0, 0, 320, 100));
    window->setBackgroundColor(UIColor::whiteColor());
    window->makeKeyAndVisible();
  }

  std::shared_ptr<UITableViewCell> rowAt(CGFloat y) {
    auto cell = tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, "row");
    cell->setFrame(CGRectMake(0, y, 320, 44));
    cell->textLabel()->setText("修改密码");
    window->addSubview(cell);
    return cell;
  }
};

TEST_F(TableAccessoryRenderTest, EachTypePaintsItsMarkInTheRightMarginOnly) {
  const UIColor tan = UIColor::colorWithRed(0.95, 0.85, 0.7, 1);
  struct Case {
    const char* name;
    UITableViewCellAccessoryType type;
    bool background;  // the row has a background view of its own
    bool chevron;
    bool check;
  };
  for (const auto& c : std::vector<Case>{
           {"none", UITableViewCellAccessoryType::None, false, false, false},
           {"disclosure", UITableViewCellAccessoryType::DisclosureIndicator, false, true, false},
           {"disclosure over a background view", UITableViewCellAccessoryType::DisclosureIndicator, true, true, false},
           {"detail disclosure", UITableViewCellAccessoryType::DetailDisclosureButton, false, true, false},
           {"check mark", UITableViewCellAccessoryType::Checkmark, false, false, true}}) {
    SCOPED_TRACE(c.name);
    auto cell = rowAt(20);
    const UIColor ground = c.background ? tan : UIColor::whiteColor();
    if (c.background) {
      auto back = tavi::makeUI<UIView>(CGRectZero);
      back->setBackgroundColor(tan);
      cell->setBackgroundView(back);
    }
    cell->setAccessoryType(c.type);
    window->layoutIfNeeded();
    const auto image = UIViewRenderer::imageOfView(*window, 1);
    // The right margin, without the separator's line at the foot.
    const Marks mark = marksIn(image, CGRectMake(320 - 33, 20, 33, 42), ground);
    EXPECT_EQ(mark.count > 0, c.chevron || c.check);
    EXPECT_EQ(mark.grey && !mark.blue, c.chevron);
    EXPECT_EQ(mark.blue, c.check);
    // Centred on the row, clear of the screen's edge.
    if (mark.count > 0) {
      EXPECT_EQ(marksIn(image, CGRectMake(320 - 33, 20, 33, 10), ground).count, 0) << "near the row's top";
      EXPECT_EQ(marksIn(image, CGRectMake(320 - 33, 20 + 34, 33, 8), ground).count, 0) << "near the row's foot";
      EXPECT_EQ(marksIn(image, CGRectMake(320 - 8, 20, 8, 42), ground).count, 0) << "against the edge";
    }
    // A tap on the mark is the row's.
    auto hit = window->hitTest(CGPointMake(320 - 18, 42), nullptr);
    ASSERT_TRUE(hit);
    for (auto v = hit; v; v = v->superview()) {
      if (v == cell) break;
      ASSERT_TRUE(v->superview()) << "the tap went past the row";
    }
    cell->removeFromSuperview();
  }
}

// A row's own accessory view stands in the mark's place; taking it away brings the mark back, and a
// row reused with another type shows only the new one.
TEST_F(TableAccessoryRenderTest, AnAccessoryViewOrAChangedTypeReplacesTheMark) {
  auto cell = rowAt(20);
  cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
  auto own = tavi::makeUI<UIView>(CGRectMake(0, 0, 10, 10));
  own->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
  cell->setAccessoryView(own);
  window->layoutIfNeeded();
  auto image = UIViewRenderer::imageOfView(*window, 1);
  Marks mark = marksIn(image, CGRectMake(320 - 33, 20, 33, 42), UIColor::whiteColor());
  EXPECT_EQ(mark.count, 100) << "the red square only";
  EXPECT_FALSE(mark.grey);

  cell->setAccessoryView(nullptr);
  window->layoutIfNeeded();
  image = UIViewRenderer::imageOfView(*window, 1);
  mark = marksIn(image, CGRectMake(320 - 33, 20, 33, 42), UIColor::whiteColor());
  EXPECT_TRUE(mark.grey);

  cell->setAccessoryType(UITableViewCellAccessoryType::Checkmark);
  window->layoutIfNeeded();
  image = UIViewRenderer::imageOfView(*window, 1);
  mark = marksIn(image, CGRectMake(320 - 33, 20, 33, 42), UIColor::whiteColor());
  EXPECT_TRUE(mark.blue);
  EXPECT_FALSE(mark.grey);

  cell->setAccessoryType(UITableViewCellAccessoryType::None);
  window->layoutIfNeeded();
  image = UIViewRenderer::imageOfView(*window, 1);
  EXPECT_EQ(marksIn(image, CGRectMake(320 - 33, 20, 33, 42), UIColor::whiteColor()).count, 0);
}

}  // namespace table_accessory_render_test
