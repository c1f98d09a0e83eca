// Attributed text: a UTF-8 text with attributes over UTF-16 ranges (the phone's ranges), kept as
// contiguous runs that cover the whole text. A value type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/text.h"
#include "platform/ui/color.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/font.h"

// Unset fields leave what is below them (the label's font and colour, an earlier attribute).
struct TextAttributes {
  std::optional<UIFont> font;
  std::optional<UIColor> foregroundColor;
  std::optional<UIColor> backgroundColor;
  std::optional<bool> underline;          // a single underline
  std::optional<UIColor> underlineColor;
  std::optional<bool> strikethrough;
  std::optional<CGFloat> kern;
  std::optional<CGFloat> lineSpacing;     // from a paragraph style
  std::optional<NSTextAlignment> alignment;

  // `other`'s set fields over these.
  void merge(const TextAttributes& other);
  bool operator==(const TextAttributes&) const = default;
};

class NSAttributedString {
 public:
  struct Run {
    std::string text;
    tavi::Utf16Range range;
    TextAttributes attributes;
  };

  NSAttributedString() = default;
  explicit NSAttributedString(std::string text, TextAttributes attributes = {});

  const std::string& string() const { return text_; }
  size_t length() const { return tavi::utf16Length(text_); }
  // Attributes at a UTF-16 index; empty attributes past the end.
  TextAttributes attributesAtIndex(size_t index) const;
  // Maximal runs of equal attributes, in order.
  std::vector<Run> runs() const;

  // Merges `attributes` into the range (clamped to the text).
  void addAttributes(const TextAttributes& attributes, tavi::Utf16Range range);
  // Replaces the attributes of the range.
  void setAttributes(const TextAttributes& attributes, tavi::Utf16Range range);
  // Replaces the characters of the range; the new text takes the attributes of the first
  // replaced character (or of the character before, when the range is empty).
  void replaceCharactersInRange(tavi::Utf16Range range, std::string_view text);
  void appendAttributedString(const NSAttributedString& other);
  void insertAttributedString(const NSAttributedString& other, size_t index);

  bool operator==(const NSAttributedString&) const = default;

 private:
  struct Span {
    size_t length;  // UTF-16 units
    TextAttributes attributes;
    bool operator==(const Span&) const = default;
  };
  // Splits so that a span boundary falls at `index`; returns the index of the span starting there.
  size_t splitAt(size_t index);
  void coalesce();

  std::string text_;
  std::vector<Span> spans_;
};

using NSMutableAttributedString = NSAttributedString;
