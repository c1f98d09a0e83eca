// Widths of the stock detail's blocks. A block's parts were placed for a block 375 points wide; a
// block of another width (a 320-point phone, a wider one) scales each part's left edge and width by
// the same factor, so the columns keep their share of the row and the last one ends where it did.
// Heights and tops stay as placed.
#pragma once

#include <algorithm>
#include <memory>

#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

namespace zu_stock_layout {

inline constexpr CGFloat kPlacedWidth = 375;

// `placed` (a left edge or a width in a block kPlacedWidth wide) in a block `width` wide.
inline CGFloat across(CGFloat placed, CGFloat width) { return placed * width / kPlacedWidth; }

// `placed` (a frame in a block kPlacedWidth wide) in a block `width` wide.
inline CGRect across(CGRect placed, CGFloat width) {
  return CGRectMake(across(placed.origin.x, width), placed.origin.y, across(placed.size.width, width),
                    placed.size.height);
}

// A news row of a cell's content `width`: its white box 10 points in from each side, 65 high, with
// the title (two lines) and the date 10 points in from the box's sides. A part that is gone is
// skipped.
inline void placeNewsRow(CGFloat width, const std::weak_ptr<UIView>& box, const std::shared_ptr<UIView>& title,
                         const std::shared_ptr<UIView>& date) {
  const CGFloat boxWidth = std::max<CGFloat>(0, width - 20), lineWidth = std::max<CGFloat>(0, boxWidth - 20);
  if (auto b = box.lock()) b->setFrame(CGRectMake(10, 5, boxWidth, 65));
  if (title) title->setFrame(CGRectMake(10, 8, lineWidth, 36));
  if (date) date->setFrame(CGRectMake(10, 44, lineWidth, 16));
}

}  // namespace zu_stock_layout
