/*
 * Edits and reads attributed text held as a UTF-8 string beside a list of spans whose lengths, in
 * UTF-16 units, add up to that of the text. An edit clamps its positions to the text, has splitAt
 * put span boundaries there, changes whole spans and ends with coalesce. That last step also
 * serves equality: the defaulted operator== compares the span lists, so equal texts must not
 * differ in how they are cut.
 */
#include "platform/ui/attributed_string.h"

#include <algorithm>

// Being set is what counts, not the value: an underline of false replaces true. A field cannot be
// unset this way; setAttributes does that.
void TextAttributes::merge(const TextAttributes& o) {
  if (o.font) font = o.font;
  if (o.foregroundColor) foregroundColor = o.foregroundColor;
  if (o.backgroundColor) backgroundColor = o.backgroundColor;
  if (o.underline) underline = o.underline;
  if (o.underlineColor) underlineColor = o.underlineColor;
  if (o.strikethrough) strikethrough = o.strikethrough;
  if (o.kern) kern = o.kern;
  if (o.lineSpacing) lineSpacing = o.lineSpacing;
  if (o.alignment) alignment = o.alignment;
}

NSAttributedString::NSAttributedString(std::string text, TextAttributes attributes) : text_(std::move(text)) {
  size_t n = tavi::utf16Length(text_);
  if (n > 0) spans_.push_back({n, std::move(attributes)});
}

TextAttributes NSAttributedString::attributesAtIndex(size_t index) const {
  size_t at = 0;
  for (const auto& s : spans_) {
    if (index < at + s.length) return s.attributes;
    at += s.length;
  }
  return {};
}

std::vector<NSAttributedString::Run> NSAttributedString::runs() const {
  std::vector<Run> result;
  size_t at = 0;
  for (const auto& s : spans_) {
    if (!result.empty() && result.back().attributes == s.attributes) {
      result.back().range.length += s.length;
    } else {
      result.push_back({{}, {at, s.length}, s.attributes});
    }
    at += s.length;
  }
  // Filled in last, once joining has settled the ranges.
  for (auto& r : result) r.text = tavi::utf16Substring(text_, r.range.location, r.range.length);
  return result;
}

size_t NSAttributedString::splitAt(size_t index) {
  size_t at = 0;
  for (size_t i = 0; i < spans_.size(); ++i) {
    // Tested before the split, so a boundary already there is reused and no empty span is made.
    // With one span of 5, index 2 gives spans of 2 and 3 and returns 1.
    if (index == at) return i;
    if (index < at + spans_[i].length) {
      Span tail{at + spans_[i].length - index, spans_[i].attributes};
      spans_[i].length = index - at;
      spans_.insert(spans_.begin() + static_cast<long>(i) + 1, tail);
      return i + 1;
    }
    at += spans_[i].length;
  }
  return spans_.size();
}

void NSAttributedString::coalesce() {
  std::vector<Span> out;
  for (auto& s : spans_) {
    if (s.length == 0) continue;
    if (!out.empty() && out.back().attributes == s.attributes) {
      out.back().length += s.length;
    } else {
      out.push_back(s);
    }
  }
  spans_ = std::move(out);
}

void NSAttributedString::addAttributes(const TextAttributes& attributes, tavi::Utf16Range range) {
  size_t n = length();
  size_t start = std::min(range.location, n), end = std::min(range.end(), n);
  if (start >= end) return;
  // Start first: the later split only adds a span behind `first`. For 1 to 3 in one span of 5 this
  // gives 1 and 2; the other way round both would be 1 and nothing would change.
  size_t first = splitAt(start), last = splitAt(end);
  for (size_t i = first; i < last; ++i) spans_[i].attributes.merge(attributes);
  coalesce();
}

void NSAttributedString::setAttributes(const TextAttributes& attributes, tavi::Utf16Range range) {
  size_t n = length();
  size_t start = std::min(range.location, n), end = std::min(range.end(), n);
  if (start >= end) return;
  size_t first = splitAt(start), last = splitAt(end);
  for (size_t i = first; i < last; ++i) spans_[i].attributes = attributes;
  coalesce();
}

void NSAttributedString::replaceCharactersInRange(tavi::Utf16Range range, std::string_view text) {
  size_t n = length();
  size_t start = std::min(range.location, n), end = std::min(range.end(), n);
  // Read before the spans are cut or erased. An insertion at 0 takes the attributes of the first
  // character, and in an empty text none.
  TextAttributes attrs = start < end ? attributesAtIndex(start) : (start > 0 ? attributesAtIndex(start - 1) : attributesAtIndex(0));
  size_t first = splitAt(start), last = splitAt(end);
  spans_.erase(spans_.begin() + static_cast<long>(first), spans_.begin() + static_cast<long>(last));
  size_t added = tavi::utf16Length(text);
  if (added > 0) spans_.insert(spans_.begin() + static_cast<long>(first), Span{added, attrs});
  text_ = tavi::utf16Substring(text_, 0, start) + std::string(text) + tavi::utf16SubstringFrom(text_, end);
  coalesce();
}

void NSAttributedString::appendAttributedString(const NSAttributedString& other) { insertAttributedString(other, length()); }

void NSAttributedString::insertAttributedString(const NSAttributedString& other, size_t index) {
  index = std::min(index, length());
  size_t at = splitAt(index);
  // Inserted spans keep their own attributes, unlike the plain text of replaceCharactersInRange.
  spans_.insert(spans_.begin() + static_cast<long>(at), other.spans_.begin(), other.spans_.end());
  text_ = tavi::utf16Substring(text_, 0, index) + other.text_ + tavi::utf16SubstringFrom(text_, index);
  coalesce();
}
