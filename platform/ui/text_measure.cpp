/*
 * Estimates text sizes from character counts and the point size alone, without reading any font
 * data. Width is the base of the rest: caret positions measure a prefix, wrapping adds up
 * characters until a line is full, and the size of a text comes from its wrapped lines. Callers
 * reach a measurer through a process-wide pointer, with a built-in one as fallback.
 */
#include "platform/ui/text_measure.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "platform/foundation/text.h"

namespace {

const TextMeasurer* g_installed = nullptr;

// Judges a composed character by its first code point; malformed UTF-8 counts as narrow.
bool isWide(std::string_view character) {
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), i, static_cast<int32_t>(character.size()), c);
  if (c < 0) return false;
  int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

CGFloat widthOfCharacter(std::string_view character, const UIFont& font) {
  return (isWide(character) ? 1.0 : 0.6) * font.pointSize();
}

}  // namespace

CGFloat TextMeasurer::widthOfLine(std::string_view text, const UIFont& font) const {
  CGFloat width = 0;
  for (const std::string& c : tavi::composedCharacters(text)) width += widthOfCharacter(c, font);
  return width;
}

CGFloat TextMeasurer::lineHeight(const UIFont& font) const { return font.pointSize() * 1.2; }

// The index counts bytes, not characters, and one past the end is clamped because substr would
// throw.
CGFloat TextMeasurer::caretOffset(std::string_view text, const UIFont& font, size_t index) const {
  return widthOfLine(text.substr(0, std::min(index, text.size())), font);
}

std::vector<std::string> TextMeasurer::wrapLines(std::string_view text, const UIFont& font, CGFloat maxWidth) const {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  for (const std::string& paragraph : tavi::splitLines(text)) {
    std::vector<std::string> chars = tavi::composedCharacters(paragraph);
    std::string line;
    CGFloat width = 0;
    size_t lineStart = 0;  // index into chars
    size_t lastSpace = std::string::npos;
    for (size_t i = 0; i < chars.size(); ++i) {
      CGFloat w = widthOfLine(chars[i], font);
      // The second condition keeps a character wider than maxWidth on a line of its own instead of
      // emitting empty lines.
      if (width + w > maxWidth && i > lineStart) {
        // Breaks after the last space, or before this character if there is none. At size 10 and
        // maxWidth 25, "ab cd" overflows at "d" (24 + 6 = 30) and gives "ab " and "cd"; "c" is
        // carried over and measured again.
        size_t breakAt = (lastSpace != std::string::npos && lastSpace > lineStart) ? lastSpace + 1 : i;
        std::string piece;
        for (size_t k = lineStart; k < breakAt; ++k) piece += chars[k];
        lines.push_back(piece);
        lineStart = breakAt;
        width = 0;
        for (size_t k = lineStart; k < i; ++k) width += widthOfLine(chars[k], font);
        lastSpace = std::string::npos;
      }
      if (chars[i] == " ") lastSpace = i;
      width += w;
    }
    // Runs for an empty paragraph too, which keeps blank lines in the height.
    std::string piece;
    for (size_t k = lineStart; k < chars.size(); ++k) piece += chars[k];
    lines.push_back(piece);
  }
  return lines;
}

CGSize TextMeasurer::sizeOfText(std::string_view text, const UIFont& font, CGFloat maxWidth) const {
  std::vector<std::string> lines = wrapLines(text, font, maxWidth);
  CGFloat width = 0;
  for (const std::string& line : lines) width = std::max(width, widthOfLine(line, font));
  return {width, lineHeight(font) * static_cast<CGFloat>(lines.size())};
}

const TextMeasurer& TextMeasurer::current() {
  static const TextMeasurer fallback;
  return g_installed ? *g_installed : fallback;
}

// The measurer is not owned and must outlive its use; null brings the fallback back.
void TextMeasurer::install(const TextMeasurer* measurer) { g_installed = measurer; }
