// Small drawing helpers shared by the chart views: quote colours on the drawing context, one-line
// texts at a point and chart frames. Main thread, like the views.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/graphics/path.h"
#include "platform/ui/color.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/font.h"
#include "quotekit/model/quote_color.h"

// "No bar or minute is focused".
inline constexpr uint64_t NSNotFound = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

namespace dn_chart {

inline UIColor uiColor(const VTColor& c) { return {c.red, c.green, c.blue, c.alpha}; }

// "#RRGGBB" as a colour; black for a text that does not read (only fixed texts are passed).
VTColor hexColor(std::string_view hex);
VTColor hexColor(std::string_view hex, double alpha);

// One line of text with its top-left corner at `point`, in `color`, whatever the fill colour was.
void drawText(CGContext& context, std::string_view text, CGPoint point, const UIFont& font, const UIColor& color);

// Fills `rect` with `color` (a clear colour paints nothing but is still handed to the context).
void fillBox(CGContext& context, CGRect rect, const VTColor& color);

// The dash of inner frame lines: one point on, one off.
inline const std::vector<CGFloat> kDotted{1, 1};

// A chart frame: solid top, bottom, left and right edges and `innerLine` dotted lines spaced evenly
// between top and bottom, in the context's current stroke colour and width. `wholePoints` cuts every
// coordinate to a whole point (the K-line chart's frames sit on whole points; the trend chart's do not).
void drawFrame(CGContext& context, CGRect rect, int64_t innerLine, bool wholePoints);

// The focused point of a cross-hair: a dot of diameter 8 in "#bcbcbc" at alpha 0.6 under a dot of
// diameter 4 in "#199fdd", both centred on the point.
void drawFocusDot(CGContext& context, CGPoint centre);

// A focus value tag: a white box with corners of radius 2 outlined in "#199fdd".
void drawTagBox(CGContext& context, CGRect box);

}  // namespace dn_chart
