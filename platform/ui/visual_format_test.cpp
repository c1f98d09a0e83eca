/*
 * Checks the visual format from string to finished layout. The fixture keeps a 320 by 100 root and
 * a name-to-view map; the layout tests add views, activate one or more lines, run a layout pass
 * and compare frames. The last test feeds in formats that must be refused and checks the message
 * and the empty result.
 */
#include "platform/ui/visual_format.h"

#include <gtest/gtest.h>

#include "platform/ui/view.h"

namespace tavi {
namespace {

class VisualFormatTest : public ::testing::Test {
 protected:
  std::shared_ptr<UIView> root = makeUI<UIView>(CGRectMake(0, 0, 320, 100));
  std::map<std::string, std::shared_ptr<UIView>> views;

  // The view must go into both the root and the map: the first gives it a superview, the second
  // lets a format name it.
  std::shared_ptr<UIView> add(const std::string& name) {
    auto v = makeUI<UIView>(CGRectZero);
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(v);
    views[name] = v;
    return v;
  }

  // ASSERT_TRUE leaves only this helper when it fails, so the calling test carries on with its
  // remaining lines.
  void activate(const std::string& format, const std::map<std::string, CGFloat>& metrics = {},
                NSLayoutFormatOptions options = 0) {
    auto result = parseVisualFormat(format, options, metrics, views);
    ASSERT_TRUE(result.ok()) << result.error;
    NSLayoutConstraint::activateConstraints(result.constraints);
  }
};

TEST_F(VisualFormatTest, RowWithFixedAndEqualWidths) {
  auto a = add("a"), b = add("b"), c = add("c");
  // a takes 20 of the 320 points; b and c share the other 300 equally, 150 each, so c starts at 20
  // + 150 = 170.
  activate("H:|-0-[a(20)]-0-[b]-0-[c(==b)]-0-|");
  for (const char* name : {"a", "b", "c"}) activate(std::string("V:|-0-[") + name + "]-0-|");
  root->layoutIfNeeded();
  EXPECT_EQ(a->frame(), CGRectMake(0, 0, 20, 100));
  EXPECT_EQ(b->frame(), CGRectMake(20, 0, 150, 100));
  EXPECT_EQ(c->frame(), CGRectMake(170, 0, 150, 100));
}

TEST_F(VisualFormatTest, StandardSpacingMetricsRelationsAndPriorities) {
  auto a = add("a"), b = add("b");
  // Default orientation is horizontal; a lone dash is 20 from the superview and 8 between views.
  activate("|-[a(w)]-[b(>=30,<=200@750)]", {{"w", 44}});
  activate("V:|-top-[a(h)]", {{"top", 5}, {"h", 10}});
  activate("V:[a]-(>=12)-[b(h)]|", {{"h", 10}});
  NSLayoutConstraint::activateConstraints(
      NSLayoutConstraint::constraintsWithVisualFormat("[b(==300@500)]", 0, {}, views));
  root->layoutIfNeeded();
  // b then starts at 20 + 44 + 8 = 72.
  EXPECT_EQ(a->frame(), CGRectMake(20, 5, 44, 10));
  // b wants 300 at 500, is capped at 200 at 750; its top is at least 12 below a and it ends at the bottom.
  EXPECT_EQ(b->frame(), CGRectMake(72, 90, 200, 10));
}

TEST_F(VisualFormatTest, AlignmentOptionsAlignEveryViewOfTheLine) {
  auto a = add("a"), b = add("b");
  activate("V:|-10-[a(30)]");
  // b has no vertical line of its own; its top of 10 and bottom of 40 come from a through the two
  // options.
  activate("H:|[a(50)][b(60)]", {}, NSLayoutFormatAlignAllTop | NSLayoutFormatAlignAllBottom);
  root->layoutIfNeeded();
  EXPECT_EQ(b->frame(), CGRectMake(50, 10, 60, 30));
}

TEST_F(VisualFormatTest, RefusedFormatsSayWhy) {
  add("a");
  add("b");
  // Named in the map but never added to root, so its format parses and is refused only when the
  // superview is needed.
  auto orphan = makeUI<UIView>(CGRectZero);
  views["orphan"] = orphan;
  struct Case {
    const char* format;
    const char* error;
  } cases[] = {
      {"H:|-[x]-|", "unknown view 'x'"},
      {"H:|-gap-[a]", "unknown name 'gap'"},
      {"H:[a(@750)]", "expected a number, a metric or a view"},
      {"H:|-[a(20]", "expected ')'"},
      {"H:|-[a", "expected ']'"},
      {"H:[a]-|-[b]", "nothing may follow the closing superview"},
      {"H:-10-[a]", "a spacing needs something before it"},
      {"H:[a]-10-", "a spacing needs something after it"},
      {"H:|-[orphan]-|", "have no superview"},
      {"H:|-(b)-[a]", "unknown name 'b'"},
      {"", "no view"},
  };
  for (const Case& c : cases) {
    auto result = parseVisualFormat(c.format, 0, {}, views);
    EXPECT_FALSE(result.ok()) << c.format;
    // Looks for a part of the message, so the reported position isn't checked.
    EXPECT_NE(result.error.find(c.error), std::string::npos) << c.format << " → " << result.error;
    EXPECT_TRUE(result.constraints.empty()) << c.format;
    EXPECT_TRUE(NSLayoutConstraint::constraintsWithVisualFormat(c.format, 0, {}, views).empty()) << c.format;
  }
}

}  // namespace
}  // namespace tavi
