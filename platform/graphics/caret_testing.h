// Test helpers that read a text input's caret and selection off a picture, as a person sees them:
// the columns a colour takes on a row of pixels, the caret's stroke in a line's band, and the band a
// field's line of text is drawn in. Tests only.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "platform/graphics/image.h"
#include "platform/graphics/text_layout.h"
#include "platform/ui/text_input.h"

namespace caret_testing {

// Columns of a picture, in points: from the left edge of the first to the right edge of the last.
struct Span {
  double left, right;
};

inline bool near(const UIColor& a, const UIColor& b, double tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The columns of the pixels that `counts` on the row at `y` between `left` and `right` (points of a
// picture of `scale` pixels per point); nullopt when there are none.
inline std::optional<Span> spanOf(const CGImage& image, CGFloat y, CGFloat left, CGFloat right,
                                  const std::function<bool(const UIColor&)>& counts, CGFloat scale = 2) {
  const int row = static_cast<int>(y * scale);
  std::optional<Span> span;
  if (row < 0 || row >= image.pixelHeight()) return span;
  for (int x = std::max(0, static_cast<int>(left * scale)); x < std::min(image.pixelWidth(), static_cast<int>(right * scale)); ++x) {
    if (!counts(image.pixelAt(x, row))) continue;
    if (!span) span = Span{x / scale, (x + 1) / scale};
    span->right = (x + 1) / scale;
  }
  return span;
}

// The caret's stroke across the middle of a line's `band`: the pixels of `tint` there, looked for a
// little beyond the band's sides.
inline std::optional<Span> caretOn(const CGImage& image, CGRect band, const UIColor& tint, CGFloat scale = 2) {
  return spanOf(image, CGRectGetMidY(band), band.origin.x - 4, CGRectGetMaxX(band) + 4,
                [&tint](const UIColor& c) { return near(c, tint, 0.12); }, scale);
}

// The band a field's line of text is drawn in (its text area at the line's height), in the
// coordinates of `in`, an ancestor of the field (nullptr: its window).
inline CGRect bandOf(const UITextField& field, const UIView* in) {
  const CGRect area = field.textRectForBounds(field.bounds());
  const CGFloat height = CGTextLayout::lineHeight(field.font());
  return field.convertRectToView(
      CGRectMake(area.origin.x, area.origin.y + (area.size.height - height) / 2, area.size.width, height), in);
}

}  // namespace caret_testing
