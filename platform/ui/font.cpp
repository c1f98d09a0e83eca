/*
 * Makes fonts from a size or a name, choosing between two weights, and leaves line height to the
 * current TextMeasurer.
 */
#include "platform/ui/font.h"

#include "platform/ui/text_measure.h"

UIFont UIFont::systemFontOfSize(CGFloat size) { return UIFont(".SFUI-Regular", size, Weight::Regular); }
UIFont UIFont::boldSystemFontOfSize(CGFloat size) { return UIFont(".SFUI-Semibold", size, Weight::Bold); }

UIFont UIFont::fontWithName(std::string_view name, CGFloat size) {
  bool bold = false;
  // A case-sensitive substring match: "PingFangSC-Medium" comes out bold, "PingFangSC-Regular"
  // regular.
  for (std::string_view word : {"Semibold", "Bold", "Medium", "Heavy", "Black"}) {
    if (name.find(word) != std::string_view::npos) bold = true;
  }
  return UIFont(std::string(name), size, bold ? Weight::Bold : Weight::Regular);
}

CGFloat UIFont::lineHeight() const { return TextMeasurer::current().lineHeight(*this); }
