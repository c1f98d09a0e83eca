// Measuring text. Views ask the installed TextMeasurer; the default one needs no fonts and is the
// same on every machine: a CJK or full-width character is one em wide, any other character 0.6 em,
// a line is 1.2 em high. The graphics backend installs a measurer with real font measures.
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

inline constexpr CGFloat kUnlimitedTextWidth = std::numeric_limits<CGFloat>::max();

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;

  // Width of one line of `text` (line breaks are not special here).
  virtual CGFloat widthOfLine(std::string_view text, const UIFont& font) const;
  virtual CGFloat lineHeight(const UIFont& font) const;
  // Where a caret before the byte `index` of the one-line `text` stands, from the line's start: the
  // width of what comes before it as that line lays it out. `index` lies on a character boundary;
  // past the end it is the end.
  virtual CGFloat caretOffset(std::string_view text, const UIFont& font, size_t index) const;
  // The lines `text` wraps into at `maxWidth`: explicit line breaks end a line; a line that is too
  // long breaks after the last space that fits, else between characters (a composed character is
  // never split). A line holds at least one character however narrow the width. "" gives {}.
  virtual std::vector<std::string> wrapLines(std::string_view text, const UIFont& font, CGFloat maxWidth) const;

  // The bounding size of `text` wrapped at `maxWidth`: the widest line by the number of lines times
  // the line height. Not rounded.
  CGSize sizeOfText(std::string_view text, const UIFont& font, CGFloat maxWidth = kUnlimitedTextWidth) const;

  // The installed measurer (the default one unless another was installed). Main thread.
  static const TextMeasurer& current();
  // Installs `measurer` (kept alive by the caller); nullptr restores the default.
  static void install(const TextMeasurer* measurer);
};
