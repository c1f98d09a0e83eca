#include "quotekit/views/chart_drawing.h"

#include "platform/graphics/context.h"
#include "platform/graphics/text_layout.h"

namespace dn_chart {

VTColor hexColor(std::string_view hex) { return VTColor::colorWithHex(hex).value_or(VTColor{}); }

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

}  // namespace dn_chart
