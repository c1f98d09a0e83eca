/*
 * Draws a fund's net values as a line with a tinted area, a value scale and month marks. The model
 * is indexed newest first and nStartIDX to nEndIDX pick the shown part, so x is worked out from
 * the distance to nEndIDX, which puts older values further left. drawRect takes the lock, stores
 * the window's highest and lowest value in upLimit and downLimit, and then calls the virtual
 * drawing steps that scale by them, so those limits must be set first.
 */
#include "quotekit/views/dn_net_value_view.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/date.h"
#include "platform/graphics/text_layout.h"
#include "quotekit/views/chart_drawing.h"

using dn_chart::hexColor;
using dn_chart::uiColor;

DnNetValueView::DnNetValueView(CGRect frame)
    : UIView(frame),
      boundColor_(hexColor("#cfcfcf")),
      calBGColor(hexColor("#ffffff", 0.7)),
      fontColor(hexColor("#8b8b8b")) {
  setBackgroundColor(UIColor::clearColor());
}

// The window's end is lowered here but not raised: 50 values bring it from 120 to 49, and a later
// series of 300 leaves it at 49. The start is not touched.
void DnNetValueView::setNetValueViewModel(std::shared_ptr<VTNetValueViewModel> model) {
  netValueViewModel_ = std::move(model);
  const uint64_t count = netValueViewModel_ ? netValueViewModel_->getNetValueCount() : 0;
  // Without values "count - 1" would be the largest index there is, and the next series would
  // then get a window as wide as itself.
  if (count > 0 && nEndIDX >= count) nEndIDX = count - 1;
  setNeedsDisplay();
}

int DnNetValueView::monthOf(uint64_t index) const {
  std::optional<VTStockNetValueItem> item = netValueViewModel_ ? netValueViewModel_->getNetValueItem(index) : std::nullopt;
  // No real month is 0, so a value without a date counts as a month change next to a dated one.
  if (!item || !item->endDate) return 0;
  std::optional<tavi::DateComponents> parts = tavi::dateComponents(*item->endDate);
  return parts ? parts->month : 0;
}

double DnNetValueView::valueAt(uint64_t index) const {
  std::optional<VTStockNetValueItem> item = netValueViewModel_ ? netValueViewModel_->getNetValueItem(index) : std::nullopt;
  return item ? item->unitNetValue : 0;
}

void DnNetValueView::drawRect(CGContext& context, CGRect rect) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const double W = rect.size.width, H = rect.size.height;
  context.setStrokeColor(uiColor(boundColor_));
  drawBoundsInRect(CGRectMake(10, 5, W - 20, 0.9 * H), 3, context);
  if (!netValueViewModel_) return;
  upLimit = netValueViewModel_->getTopNetValueFrom(nStartIDX, nEndIDX);
  downLimit = netValueViewModel_->getBottomNetValueFrom(nStartIDX, nEndIDX);
  const CGRect plot = CGRectMake(12, 7, W - 24, 0.9 * H - 4);
  // The scale is drawn before the count is checked, so a model without values still shows its two
  // labels.
  drawPriceCalInRect(plot, 1, context);
  if (netValueViewModel_->getNetValueCount() == 0) return;
  drawTimeLineInRect(CGRectMake(10, 5, W - 24, 0.9 * H), context);
  if (upLimit != downLimit) drawPriceCurvesInRect(plot, context);
}

void DnNetValueView::drawBoundsInRect(CGRect rect, int64_t innerLine, CGContext& context) {
  dn_chart::drawFrame(context, rect, innerLine, false);
}

void DnNetValueView::drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) {
  if (rowNumber < 0) return;
  const UIFont font = UIFont::systemFontOfSize(12);
  const int64_t n = rowNumber;
  for (int64_t k = 0; k <= n; ++k) {
    const double v = n == 0 ? upLimit : upLimit - k * (upLimit - downLimit) / n;
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", v);
    CGFittedText fitted = CGTextLayout::fitLine(text, font, 5, rect.size.width, NSLineBreakMode::ByTruncatingHead);
    const double h = fitted.size.height, fs = fitted.fontSize;
    double y;
    if (k == 0) {
      y = rect.origin.y + 1 - (h - fs) / 2;
    } else if (k == n) {
      y = rect.origin.y + rect.size.height - h + (h - fs) / 2 - 1;
    } else {
      y = rect.origin.y + k * rect.size.height / n - h / 2;
    }
    dn_chart::fillBox(context, CGRectMake(rect.origin.x, y, fitted.size.width, h), calBGColor);
    dn_chart::drawText(context, fitted.text, {rect.origin.x, y}, font.fontWithSize(fs), uiColor(fontColor));
  }
}

void DnNetValueView::drawPriceCurvesInRect(CGRect rect, CGContext& context) {
  if (!netValueViewModel_ || netValueViewModel_->getNetValueCount() == 0 || upLimit == downLimit) return;
  // The count is known to be above 0 here, so subtracting 1 cannot wrap. The end is limited to the
  // data because valueAt returns 0 for a missing value, which would be plotted as a real one.
  const uint64_t last = std::min(nEndIDX, netValueViewModel_->getNetValueCount() - 1);
  if (nStartIDX > last) return;
  const double bottom = rect.origin.y + rect.size.height;
  context.saveGState();
  context.setLineDash(0, {});
  CGPath fill;
  context.beginPath();
  double lastX = rect.origin.x;
  // Oldest on the left: from the window's end down to its start.
  for (uint64_t j = last + 1; j-- > nStartIDX;) {
    // The divisor stays 120 however few values there are: 50 values in a plot 296 wide from x 12
    // put the oldest at 12 and the newest at 12 + 296 * 49 / 120, about 132.9.
    const double x = rect.origin.x + rect.size.width * static_cast<double>(nEndIDX - j) / 120;
    const double y = rect.origin.y + rect.size.height * (upLimit - valueAt(j)) / (upLimit - downLimit);
    if (j == last) {
      context.moveToPoint(x, y);
      fill.moveTo(x, y);
    } else {
      context.addLineToPoint(x, y);
      fill.addLineTo(x, y);
    }
    lastX = x;
  }
  context.setStrokeColor(uiColor(hexColor("#50b2e5")));
  context.strokePath();
  // The area needs two extra corners on the bottom edge that the stroked line must not show, which
  // is why it is collected in a path of its own.
  fill.addLineTo(lastX, bottom);
  fill.addLineTo(rect.origin.x, bottom);
  fill.closeSubpath();
  context.setFillColor(uiColor(hexColor("#50b2e5", 0.2)));
  context.beginPath();
  CGContextAddPath(context, fill);
  context.fillPath();
  context.restoreGState();
}

std::vector<uint64_t> DnNetValueView::getDatePoint() {
  std::vector<uint64_t> marks;
  int changes = 0;
  for (uint64_t j = nStartIDX; j < nEndIDX; ++j) {
    if (monthOf(j) == monthOf(j + 1)) continue;
    // Changes at 29, 59 and 89 give marks at 29 and 89. Each index is the older end of the newer
    // month, since j + 1 is the previous published value.
    if (changes % 2 == 0) marks.push_back(j);
    ++changes;
  }
  return marks;
}

void DnNetValueView::drawTimeLineInRect(CGRect rect, CGContext& context) {
  if (!netValueViewModel_) return;
  const UIFont font = UIFont::systemFontOfSize(std::min(10.0, 0.8 * rect.size.height));
  const double right = rect.origin.x + rect.size.width, bottom = rect.origin.y + rect.size.height;
  tavi::DateFormatter months("yyyy-MM");
  std::vector<CGPoint> lines;
  for (uint64_t j : getDatePoint()) {
    std::optional<VTStockNetValueItem> item = netValueViewModel_->getNetValueItem(j);
    const std::string label = item && item->endDate ? months.string(*item->endDate) : "";
    const double width = CGTextLayout::widthOfLine(label, font);
    // The label is centred on the value and the line stands half a step further right. In a band
    // 296 wide from x 10 with the end at 120, value 29 has its label centred at about 234.5 and
    // its line at about 235.7. A label running past the right edge is moved back, but its line
    // stays.
    double x = rect.origin.x + rect.size.width * static_cast<double>(nEndIDX - j) / 120 - width / 2;
    if (x + width > right) x = right - width;
    // A label that would start at the view's left edge or beyond gets neither label nor line.
    if (x <= 0) continue;
    const double lineX = rect.origin.x + rect.size.width * (static_cast<double>(nEndIDX - j) + 0.5) / 120;
    lines.push_back({lineX, rect.origin.y});
    lines.push_back({lineX, bottom});
    dn_chart::drawText(context, label, {x, bottom}, font, uiColor(fontColor));
  }
  if (lines.empty()) return;
  // The dotted pattern is set inside a saved state so that it does not carry over to the curve,
  // which drawRect draws next.
  context.saveGState();
  context.setStrokeColor(uiColor(boundColor_));
  context.setLineDash(0, dn_chart::kDotted);
  context.strokeLineSegments(lines);
  context.restoreGState();
}
