/*
 * Passes text, font and width to the current TextMeasurer and rounds the sizes it returns. The
 * overloads build on one another, so an extra size is added after the rounding.
 */
#include "app/uilabel_size.h"

#include <cfloat>
#include <cmath>

#include "platform/ui/label.h"
#include "platform/ui/text_measure.h"

CGSize UILabelSize::sizeofString(const std::string& text, const UIFont& font) {
  return sizeofString(text, font, FLT_MAX);
}

CGSize UILabelSize::sizeofString(const std::string& text, const UIFont& font, CGFloat maxWidth) {
  CGSize size = TextMeasurer::current().sizeOfText(text, font, maxWidth);
  // Single precision drops tiny excesses before rounding up: 20.0000001 becomes 20 and stays 20
  // instead of growing to 21.
  return CGSizeMake(std::ceil(static_cast<float>(size.width)), std::ceil(static_cast<float>(size.height)));
}

CGSize UILabelSize::sizeofString(const std::string& text, const UIFont& font, CGSize expend) {
  CGSize size = sizeofString(text, font);
  return CGSizeMake(size.width + expend.width, size.height + expend.height);
}

std::vector<std::string> UILabelSize::textLines(const UILabel& label) {
  UIFont font = UIFont::fontWithName(label.font().fontName(), label.font().pointSize());
  return TextMeasurer::current().wrapLines(label.text(), font, label.frame().size.width);
}
