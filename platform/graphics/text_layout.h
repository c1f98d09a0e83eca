// Text measures and fitting on Pango with the pinned CJK family (platform/ui/font.h): the widths,
// line heights and ascents that drawing uses, single-line fitting by shrinking the font and by
// truncating or clipping, and a TextMeasurer that gives the views the same measures.
//
// Sizes are in points; the font size is the em size, so a 12-point font is 12 units tall in the
// user space it is drawn in. Metrics are unhinted, so a width grows in proportion to the font size.
// Every function may be called from any thread (each thread keeps its own Pango context and measure
// cache). Texts are UTF-8; invalid bytes are measured as replacement characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/context.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/text_measure.h"

// A text fitted into a width: what is shown, the font size used and the size it takes.
struct CGFittedText {
  std::string text;
  CGFloat fontSize = 0;
  CGSize size;
};

class CGTextLayout {
 public:
  CGTextLayout() = delete;

  // Width and height of one line (line breaks are not special).
  static CGSize sizeOfLine(std::string_view text, const UIFont& font);
  static CGFloat widthOfLine(std::string_view text, const UIFont& font);
  // The x of a caret before byte `index` of the one-line `text` (on a character boundary; past the
  // end, the end), in the layout the line is drawn with: kerning and shaping across the caret count.
  static CGFloat caretOffset(std::string_view text, const UIFont& font, size_t index);
  // The line height of the font (ascent plus descent, no extra leading) and the distance from a
  // line's top to its baseline.
  static CGFloat lineHeight(const UIFont& font);
  static CGFloat ascent(const UIFont& font);

  // `text` as one line no wider than `width`: unchanged when it fits; else with "…" in place of the
  // cut head, middle or tail for the truncating modes, and cut at the last whole character that
  // fits for the others. A composed character is never split. A width that holds not even "…" gives "".
  static std::string truncate(std::string_view text, const UIFont& font, CGFloat width, NSLineBreakMode mode);

  // Shrinks the font from its size towards `minFontSize` (in steps of 0.5 point) until the line fits
  // `width`; when it does not fit even at the smallest size it is truncated by `mode` at that size.
  // The size is that of the shown text at the size used (its height is that font's line height).
  static CGFittedText fitLine(std::string_view text, const UIFont& font, CGFloat minFontSize, CGFloat width,
                              NSLineBreakMode mode);

  // Lines of `text` wrapped at `width` (word boundaries where Pango finds them, else characters);
  // explicit line breaks end a line; "" gives {}.
  static std::vector<std::string> wrapLines(std::string_view text, const UIFont& font, CGFloat width);
};

// The measurer that platform/ui reads, answering with the measures above. Install it with
// TextMeasurer::install(&PangoTextMeasurer::shared()) where real measures matter.
class PangoTextMeasurer : public TextMeasurer {
 public:
  static const PangoTextMeasurer& shared();
  CGFloat widthOfLine(std::string_view text, const UIFont& font) const override;
  CGFloat lineHeight(const UIFont& font) const override;
  CGFloat caretOffset(std::string_view text, const UIFont& font, size_t index) const override;
  std::vector<std::string> wrapLines(std::string_view text, const UIFont& font, CGFloat maxWidth) const override;
};

// For the Cairo backend: paints one line of text with its top-left corner at the current point of
// `cairo` (a cairo_t*), in the cairo context's current source and transform.
void CGTextLayoutShowLine(void* cairo, std::string_view text, const UIFont& font);
