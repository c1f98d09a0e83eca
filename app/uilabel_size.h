// Measuring texts as labels draw them, and splitting a label's text into its wrapped lines, through
// the installed text measurer. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

class UILabel;

class UILabelSize {
 public:
  UILabelSize() = delete;
  // The bounding size of the text wrapped at `maxWidth` (unlimited by default), each side rounded up
  // to a whole number after conversion to single precision.
  static CGSize sizeofString(const std::string& text, const UIFont& font);
  static CGSize sizeofString(const std::string& text, const UIFont& font, CGFloat maxWidth);
  // sizeofString plus the extra width and height.
  static CGSize sizeofString(const std::string& text, const UIFont& font, CGSize expend);
  // The label's text as the lines it wraps into at its frame's width, in order.
  static std::vector<std::string> textLines(const UILabel& label);
};
