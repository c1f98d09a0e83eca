/*
 * Paints the small pieces of a chart through a context the caller supplies: text, filled boxes, a
 * ruled frame, a focus dot and a tag box. Colours given as hex strings are parsed by hexColor and
 * converted by uiColor on their way to the context. The dot and the tag box restore the graphics
 * state, whereas fillBox leaves its fill colour set and drawFrame leaves the dash solid.
 */
#include "quotekit/views/chart_drawing.h"

#include <cmath>

#include "platform/graphics/context.h"
#include "platform/graphics/text_layout.h"

namespace dn_chart {

VTColor hexColor(std::string_view hex) { return VTColor::colorWithHex(hex).value_or(VTColor{}); }

// A string that does not parse gives black but keeps the requested alpha.
VTColor hexColor(std::string_view hex, double alpha) {
  return VTColor::colorWithHex(hex, alpha).value_or(VTColor{0, 0, 0, alpha});
}

void drawText(CGContext& context, std::string_view text, CGPoint point, const UIFont& font, const UIColor& color) {
  if (auto* drawing = dynamic_cast<CGDrawingContext*>(&context)) {
    drawing->saveGState();
    drawing->setFillColor(color);
    drawing->drawTextAtPoint(text, point, font);
    drawing->restoreGState();
    return;
  }
  // Another context: a rectangle just wide enough for the one line.
  CGSize size = CGTextLayout::sizeOfLine(text, font);
  TextDrawingAttributes attributes;
  attributes.font = font;
  attributes.color = color;
  context.drawText(text, CGRectMake(point.x, point.y, size.width + 0.5, size.height), attributes);
}

void fillBox(CGContext& context, CGRect rect, const VTColor& color) {
  context.setFillColor(uiColor(color));
  context.fillRect(rect);
}

// Strokes with the colour and line width already set on the context; innerLine of zero or less
// draws no inner lines.
void drawFrame(CGContext& context, CGRect rect, int64_t innerLine, bool wholePoints) {
  auto cut = [wholePoints](double v) { return wholePoints ? std::trunc(v) : v; };
  // The far edge is summed before it is cut: x 10.6 with width 20.6 ends at 31, not 30.
  const double x0 = cut(rect.origin.x), x1 = cut(rect.origin.x + rect.size.width);
  const double y0 = cut(rect.origin.y), y1 = cut(rect.origin.y + rect.size.height);
  context.setLineDash(0, {});
  context.beginPath();
  context.moveToPoint(x0, y0);
  context.addLineToPoint(x1, y0);
  context.moveToPoint(x0, y1);
  context.addLineToPoint(x1, y1);
  context.strokePath();
  if (innerLine > 0) {
    context.setLineDash(0, kDotted);
    context.beginPath();
    for (int64_t k = 1; k <= innerLine; ++k) {
      // Height 100 from y 0 with three inner lines gives 25, 50 and 75.
      const double y = cut(rect.origin.y + rect.size.height * k / (innerLine + 1));
      context.moveToPoint(x0, y);
      context.addLineToPoint(x1, y);
    }
    context.strokePath();
    // Without this the two sides would be dotted too.
    context.setLineDash(0, {});
  }
  context.beginPath();
  context.moveToPoint(x0, y0);
  context.addLineToPoint(x0, y1);
  context.moveToPoint(x1, y0);
  context.addLineToPoint(x1, y1);
  context.strokePath();
}

void drawFocusDot(CGContext& context, CGPoint centre) {
  context.saveGState();
  context.setFillColor(uiColor(hexColor("#bcbcbc", 0.6)));
  // The translucent disc goes first, or it would tint the smaller dot.
  context.fillEllipseInRect(CGRectMake(centre.x - 4, centre.y - 4, 8, 8));
  context.setFillColor(uiColor(hexColor("#199fdd")));
  context.fillEllipseInRect(CGRectMake(centre.x - 2, centre.y - 2, 4, 4));
  context.restoreGState();
}

void drawTagBox(CGContext& context, CGRect box) {
  CGPath path;
  path.addRoundedRect(box, 2, 2);
  context.saveGState();
  // Clears a dash left by the caller, whose own pattern returns with the restore.
  context.setLineDash(0, {});
  context.setFillColor(UIColor::whiteColor());
  context.setStrokeColor(uiColor(hexColor("#199fdd")));
  context.beginPath();
  CGContextAddPath(context, path);
  context.drawPath(CGPathDrawingMode::FillStroke);
  context.restoreGState();
}

}  // namespace dn_chart
