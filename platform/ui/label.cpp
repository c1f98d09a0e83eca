/*
 * Works out which lines of text a label shows, how large it wants to be, and draws it.
 * displayedLines turns the height of the bounds into a line limit, linesForWidth wraps and cuts
 * the text to it, and drawTextInRect places those lines and maps them back to the attributed runs.
 * Sizing takes its own path through the same wrapping, with the font as set and not the shrunken
 * one. Text, font and line limit setters go through contentChanged, so both the drawing and the
 * intrinsic size are renewed.
 */
#include "platform/ui/label.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/text_measure.h"

namespace {

const TextMeasurer& measurer() { return TextMeasurer::current(); }

std::string joinChars(const std::vector<std::string>& chars, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to && i < chars.size(); ++i) s += chars[i];
  return s;
}

}  // namespace

// Adds whole composed characters one at a time until the next would overflow. With characters and
// ellipsis 6 points wide and a width of 40, the tail mode keeps five letters: 36 points fit, 42 do
// not. When not even the ellipsis fits, the truncating modes still return it alone, while clipping
// returns an empty string.
std::string truncateText(std::string_view text, const UIFont& font, CGFloat width, NSLineBreakMode mode) {
  const TextMeasurer& m = measurer();
  if (m.widthOfLine(text, font) <= width) return std::string(text);
  std::vector<std::string> chars = tavi::composedCharacters(text);
  const std::string ellipsis = UILabel::kEllipsis;
  auto fits = [&](const std::string& s) { return m.widthOfLine(s, font) <= width; };
  switch (mode) {
    case NSLineBreakMode::ByTruncatingHead: {
      size_t start = chars.size();
      while (start > 0 && fits(ellipsis + joinChars(chars, start - 1, chars.size()))) --start;
      return ellipsis + joinChars(chars, start, chars.size());
    }
    case NSLineBreakMode::ByTruncatingMiddle: {
      size_t head = 0, tail = 0;  // characters kept at each end
      bool grew = true;
      // The two ends grow in turn, head first, so an odd character goes to the head: "abcdefghij"
      // in room for six characters gives "abc…ij". The test on head + tail keeps the ends from
      // overlapping, and the loop stops after a round in which neither end could grow.
      while (grew) {
        grew = false;
        if (head + tail < chars.size() &&
            fits(joinChars(chars, 0, head + 1) + ellipsis + joinChars(chars, chars.size() - tail, chars.size()))) {
          ++head;
          grew = true;
        }
        if (head + tail < chars.size() &&
            fits(joinChars(chars, 0, head) + ellipsis + joinChars(chars, chars.size() - tail - 1, chars.size()))) {
          ++tail;
          grew = true;
        }
      }
      return joinChars(chars, 0, head) + ellipsis + joinChars(chars, chars.size() - tail, chars.size());
    }
    case NSLineBreakMode::ByTruncatingTail: {
      size_t end = 0;
      while (end < chars.size() && fits(joinChars(chars, 0, end + 1) + ellipsis)) ++end;
      return joinChars(chars, 0, end) + ellipsis;
    }
    default: {
      size_t end = 0;
      while (end < chars.size() && fits(joinChars(chars, 0, end + 1))) ++end;
      return joinChars(chars, 0, end);
    }
  }
}

UILabel::UILabel(CGRect frame) : UIView(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void UILabel::contentChanged() {
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void UILabel::setText(std::string text) {
  // With attributes set, even an equal string has to go on, because setting plain text must drop
  // them.
  if (!attributed_ && text == text_) return;
  text_ = std::move(text);
  attributed_.reset();
  contentChanged();
}

void UILabel::setAttributedText(std::optional<NSAttributedString> text) {
  // Clearing attributes that were never set still has to erase a plain text, so two empty values
  // count as "no change" only when text_ is empty too.
  if (text == attributed_ && (text || text_.empty())) return;
  attributed_ = std::move(text);
  // text_ mirrors the attributed string, so measuring and wrapping need to read only text_. It is
  // taken from attributed_ because `text` has been moved from.
  text_ = attributed_ ? attributed_->string() : std::string();
  contentChanged();
}

void UILabel::setFont(UIFont font) {
  if (font == font_) return;
  font_ = std::move(font);
  contentChanged();
}

void UILabel::setTextColor(UIColor color) {
  textColor_ = color;
  setNeedsDisplay();
}

void UILabel::setNumberOfLines(int lines) {
  // A negative limit becomes 0, which means no limit.
  numberOfLines_ = std::max(0, lines);
  contentChanged();
}

UIFont UILabel::effectiveFont() const {
  CGFloat width = bounds().size.width;
  // Shrinking needs a single-line label with a known width and some text; in other cases the font
  // stays as set.
  if (!adjustsFontSize_ || numberOfLines_ != 1 || width <= 0 || text_.empty()) return font_;
  CGFloat natural = measurer().widthOfLine(text_, font_);
  if (natural <= width) return font_;
  // Text 60 points wide in a width of 30 gives a scale of 0.5; with a minimum of 0.8 the scale
  // stops at 0.8 and the line is truncated later.
  CGFloat scale = std::max(minimumScaleFactor_, width / natural);
  UIFont fitted = font_.fontWithSize(font_.pointSize() * scale);
  // Real text measures do not grow exactly in proportion to the size, so the proportional size can
  // still be a hair too wide and the line would be cut: step down until it fits.
  const CGFloat smallest = font_.pointSize() * minimumScaleFactor_;
  // Each step takes off one percent, and 20 steps at most bound the work at about 18 percent. The
  // size is tested before the step, so it never goes below `smallest`.
  for (int step = 0; step < 20 && measurer().widthOfLine(text_, fitted) > width && fitted.pointSize() * 0.99 >= smallest;
       ++step) {
    fitted = fitted.fontWithSize(fitted.pointSize() * 0.99);
  }
  return fitted;
}

UIColor UILabel::effectiveTextColor() const {
  if (highlighted_ && highlightedTextColor_) return *highlightedTextColor_;
  // The label's own alpha is scaled, not replaced, so a half-transparent colour becomes 0.22 when
  // disabled.
  if (!enabled_) return textColor_.colorWithAlphaComponent(textColor_.alpha() * 0.44);
  return textColor_;
}

std::vector<std::string> UILabel::linesForWidth(CGFloat width, int maxLines) const {
  if (text_.empty()) return {};
  if (width <= 0) width = kUnlimitedTextWidth;
  // Shrinking follows the label's own bounds, not the `width` passed in.
  UIFont font = effectiveFont();
  const TextMeasurer& m = measurer();
  const bool wraps = maxLines != 1;
  // Each line knows its paragraph, so that the last line shown takes the rest of its own paragraph only: text
  // after a line break never runs on into it, and is marked as left out instead.
  std::vector<std::string> lines;
  std::vector<size_t> paragraphOf;
  const std::vector<std::string> paragraphs = tavi::splitLines(text_);
  for (size_t p = 0; p < paragraphs.size(); ++p) {
    std::vector<std::string> wrapped = wraps ? m.wrapLines(paragraphs[p], font, width) : std::vector<std::string>{};
    // A paragraph that wraps to nothing still takes one blank line, so "a\n\nb" shows as three
    // lines. Without wrapping the paragraph goes in whole and is cut below.
    if (wrapped.empty()) wrapped.push_back(wraps ? std::string() : paragraphs[p]);
    for (std::string& line : wrapped) {
      lines.push_back(std::move(line));
      paragraphOf.push_back(p);
    }
  }
  const bool cut = maxLines > 0 && static_cast<int>(lines.size()) > maxLines;
  bool paragraphsLeftOut = false;
  if (cut) {
    const size_t last = static_cast<size_t>(maxLines) - 1;
    std::string rest;
    size_t i = last;
    // The last visible line takes back the rest of its paragraph, so that truncation has the full
    // text to cut. Twelve characters at four per line with a limit of 2 leave characters 5 to 12
    // here, and the cut then keeps as many as fit beside the ellipsis.
    for (; i < lines.size() && paragraphOf[i] == paragraphOf[last]; ++i) rest += lines[i];
    // Line breaks that only end the text leave nothing out.
    for (; i < lines.size() && !paragraphsLeftOut; ++i) paragraphsLeftOut = !lines[i].empty();
    lines.resize(last + 1);
    lines.back() = std::move(rest);
  }
  const bool truncating = lineBreakMode_ == NSLineBreakMode::ByTruncatingTail ||
                          lineBreakMode_ == NSLineBreakMode::ByTruncatingHead ||
                          lineBreakMode_ == NSLineBreakMode::ByTruncatingMiddle;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    if (last && paragraphsLeftOut && lineBreakMode_ == NSLineBreakMode::ByTruncatingTail) {
      // The ellipsis is added even if the line itself fits, since later paragraphs are hidden:
      // "a\nb\nc" in two lines ends with "b…". If the marked line is too wide, truncateText drops
      // at least one real character along with this ellipsis before adding its own, so the mark is
      // never doubled.
      lines[i] = truncateText(lines[i] + kEllipsis, font, width, lineBreakMode_);
      continue;
    }
    if (m.widthOfLine(lines[i], font) <= width) continue;
    if (last && truncating) {
      lines[i] = truncateText(lines[i], font, width, lineBreakMode_);
    } else if (!wraps || (last && cut)) {
      // Only the single line or the cut last line is clipped; a wrapped line above it stays as the
      // measurer returned it.
      lines[i] = truncateText(lines[i], font, width, NSLineBreakMode::ByClipping);
    }
  }
  return lines;
}

std::vector<std::string> UILabel::displayedLines() const {
  int maxLines = numberOfLines_;
  CGFloat height = bounds().size.height;
  if (height > 0 && maxLines != 1) {
    // The small addend keeps a height of exactly n lines from rounding down to n - 1. A box lower
    // than one line still shows one.
    int fit = std::max(1, static_cast<int>(std::floor(height / measurer().lineHeight(effectiveFont()) + 1e-6)));
    maxLines = maxLines == 0 ? fit : std::min(maxLines, fit);
  }
  return linesForWidth(bounds().size.width, maxLines);
}

CGSize UILabel::sizeThatFits(CGSize size) const {
  if (text_.empty()) return CGSizeZero;
  const TextMeasurer& m = measurer();
  // A single-line label ignores the offered width and reports its natural one; the offered height
  // is not used at all.
  CGFloat width = size.width > 0 && numberOfLines_ != 1 ? size.width : kUnlimitedTextWidth;
  std::vector<std::string> lines;
  // Sized by the same lines linesForWidth shows: each paragraph wrapped apart, whatever breaks it.
  const std::vector<std::string> paragraphs = tavi::splitLines(text_);
  if (numberOfLines_ == 1) {
    // The ellipsis that linesForWidth adds for hidden paragraphs must be counted in the width:
    // "ab\ncd" at 6 points a character needs 18, while "ab\n" needs 12. This relies on splitLines
    // giving at least one paragraph for non-empty text.
    const bool marked = std::any_of(paragraphs.begin() + 1, paragraphs.end(), [](const auto& p) { return !p.empty(); }) &&
                        lineBreakMode_ == NSLineBreakMode::ByTruncatingTail;
    lines.push_back(paragraphs.front() + (marked ? kEllipsis : ""));
  } else {
    for (const std::string& paragraph : paragraphs) {
      std::vector<std::string> wrapped = m.wrapLines(paragraph, font_, width);
      if (wrapped.empty()) wrapped.push_back(std::string());
      for (std::string& line : wrapped) lines.push_back(std::move(line));
    }
  }
  if (numberOfLines_ > 0 && static_cast<int>(lines.size()) > numberOfLines_) lines.resize(static_cast<size_t>(numberOfLines_));
  CGFloat w = 0;
  for (const auto& line : lines) w = std::max(w, m.widthOfLine(line, font_));
  CGFloat h = m.lineHeight(font_) * static_cast<CGFloat>(lines.size());
  // Narrowing to float first drops rounding noise, so 18.0000000001 stays 18 and does not become
  // 19.
  return {std::ceil(static_cast<float>(w)), std::ceil(static_cast<float>(h))};
}

CGSize UILabel::intrinsicContentSize() const {
  return sizeThatFits({preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : 0, 0});
}

CGRect UILabel::textRectForBounds(CGRect bounds, int lines) const {
  CGSize size = sizeThatFits({bounds.size.width, 0});
  // numberOfLines has already been applied by sizeThatFits, so `lines` can only lower the height
  // further.
  if (lines > 0) size.height = std::min(size.height, measurer().lineHeight(font_) * lines);
  return {bounds.origin, {std::min(size.width, bounds.size.width), std::min(size.height, bounds.size.height)}};
}

void UILabel::drawRect(CGContext& context, CGRect rect) { drawTextInRect(context, rect); }

void UILabel::drawTextInRect(CGContext& context, CGRect rect) {
  std::vector<std::string> lines = displayedLines();
  if (lines.empty()) return;
  UIFont font = effectiveFont();
  const TextMeasurer& m = measurer();
  CGFloat lineHeight = m.lineHeight(font);
  CGFloat total = lineHeight * static_cast<CGFloat>(lines.size());
  // Lines taller than `rect` in total give a y above its top, so the overflow is shared between
  // top and bottom.
  CGFloat y = rect.origin.y + (rect.size.height - total) / 2;
  size_t searchFrom = 0;  // byte offset into the text, to find each line's attributes
  for (const std::string& line : lines) {
    CGFloat lineWidth = m.widthOfLine(line, font);
    CGFloat x = rect.origin.x;
    if (alignment_ == NSTextAlignment::Center) x += (rect.size.width - lineWidth) / 2;
    if (alignment_ == NSTextAlignment::Right) x += rect.size.width - lineWidth;
    TextDrawingAttributes base{font, effectiveTextColor(), NSTextAlignment::Left, false};
    // Searching on from the previous match keeps repeated lines apart. A line that is not found as
    // it stands, such as one with an added ellipsis, is drawn whole in the base attributes.
    size_t at = attributed_ ? text_.find(line, searchFrom) : std::string::npos;
    if (!attributed_ || at == std::string::npos) {
      context.drawText(line, {{x, y}, {lineWidth, lineHeight}}, base);
    } else {
      // find counts bytes but runs count UTF-16 units: after one emoji the byte offset is 4 and
      // the unit offset 2.
      size_t unitStart = tavi::utf16Length(std::string_view(text_).substr(0, at));
      for (const auto& run : attributed_->runs()) {
        size_t lineEnd = unitStart + tavi::utf16Length(line);
        // The part of the run that lies on this line: a run over units 2 to 6 on a line over 4 to
        // 9 gives 4 to 6. Runs that miss the line give s >= e.
        size_t s = std::max(run.range.location, unitStart), e = std::min(run.range.end(), lineEnd);
        if (s >= e) continue;
        std::string piece = tavi::utf16Substring(text_, s, e - s);
        TextDrawingAttributes a = base;
        if (run.attributes.font) a.font = *run.attributes.font;
        if (run.attributes.foregroundColor) a.color = *run.attributes.foregroundColor;
        a.underline = run.attributes.underline.value_or(false);
        CGFloat w = m.widthOfLine(piece, a.font);
        context.drawText(piece, {{x, y}, {w, lineHeight}}, a);
        // Pieces follow each other by their own widths, since a run may bring its own font.
        x += w;
      }
      searchFrom = at + line.size();
    }
    y += lineHeight;
  }
}

std::string UILabel::debugDescription() const { return UIView::debugDescription() + " \"" + text_ + "\""; }
