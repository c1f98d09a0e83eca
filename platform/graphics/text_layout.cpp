#include "platform/graphics/text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "platform/foundation/text.h"

namespace {

const char kEllipsis[] = "\u2026";

// Pango objects of one thread: a context on the thread's Cairo font map with unhinted metrics at 72
// units per inch (so a point is a user-space unit), font descriptions by size, and caches of line
// widths and of wrapped lines, which charts and labels ask for again at every redraw.
class ThreadPango {
 public:
  ThreadPango() {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    context_ = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context_, 72.0);
    pango_context_set_round_glyph_positions(context_, FALSE);
    layout_ = pango_layout_new(context_);
    // A word too long for a line breaks between two characters without a hyphen, as its lines are
    // then drawn one by one: with room kept for a hyphen, a bubble measured by its widest line wrapped
    // a long word (a link, a row of digits) into more lines than its height held.
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout_, attributes);
    pango_attr_list_unref(attributes);
  }
  ~ThreadPango() {
    dropShownLines();
    g_object_unref(layout_);
    for (auto& [key, desc] : fonts_) pango_font_description_free(desc);
    g_object_unref(context_);
  }
  ThreadPango(const ThreadPango&) = delete;
  ThreadPango& operator=(const ThreadPango&) = delete;

  PangoContext* context() { return context_; }

  PangoFontDescription* font(const UIFont& font) {
    std::string key = std::to_string(font.pointSize()) + (font.isBold() ? "b" : "r");
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kPinnedFontFamily);
    pango_font_description_set_weight(desc, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(desc, std::max(0.01, font.pointSize()) * PANGO_SCALE);
    fonts_.emplace(key, desc);
    return desc;
  }

  // The shared layout set to one line of text at the font.
  PangoLayout* line(std::string_view text, const UIFont& f) {
    pango_layout_set_font_description(layout_, font(f));
    pango_layout_set_width(layout_, -1);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_single_paragraph_mode(layout_, TRUE);
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    return layout_;
  }

  // A layout of its own for one line of text at the font, kept for the next time the line is shown: a
  // chart shows the same labels at every redraw, and laying a line out (itemising and shaping it) costs
  // as much as painting it. The context never changes, so a kept layout shows what a new one would.
  PangoLayout* shownLine(std::string_view text, const UIFont& f) {
    std::string key;
    key.reserve(text.size() + 16);
    key.append(std::to_string(f.pointSize())).push_back(f.isBold() ? 'b' : 'r');
    key.push_back('\x1f');
    key.append(text);
    auto it = shown_.find(key);
    if (it != shown_.end()) return it->second;
    if (shown_.size() >= kShownLines) dropShownLines();
    PangoLayout* layout = pango_layout_new(context_);
    pango_layout_set_font_description(layout, font(f));
    pango_layout_set_width(layout, -1);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    shown_.emplace(std::move(key), layout);
    return layout;
  }

  CGFloat width(std::string_view text, const UIFont& f) {
    std::string key;
    key.reserve(text.size() + 16);
    key.append(std::to_string(f.pointSize())).push_back(f.isBold() ? 'b' : 'r');
    key.push_back('\x1f');
    key.append(text);
    auto it = widths_.find(key);
    if (it != widths_.end()) return it->second;
    PangoRectangle logical;
    pango_layout_get_extents(line(text, f), nullptr, &logical);
    CGFloat w = static_cast<CGFloat>(logical.width) / PANGO_SCALE;
    if (widths_.size() > 4096) widths_.clear();
    widths_.emplace(std::move(key), w);
    return w;
  }

  // The lines of `text` wrapped at `width`, made by `wrap` the first time.
  template <class Wrap>
  const std::vector<std::string>& wrapped(std::string_view text, const UIFont& f, CGFloat width, Wrap wrap) {
    std::string key;
    key.reserve(text.size() + 40);
    key.append(std::to_string(f.pointSize())).push_back(f.isBold() ? 'b' : 'r');
    key.append(std::to_string(width)).push_back('\x1f');
    key.append(text);
    auto it = wraps_.find(key);
    if (it != wraps_.end()) return it->second;
    if (wraps_.size() > 1024) wraps_.clear();
    return wraps_.emplace(std::move(key), wrap()).first->second;
  }

  struct Metrics {
    CGFloat ascent;
    CGFloat height;
  };
  Metrics metrics(const UIFont& f) {
    std::string key = std::to_string(f.pointSize()) + (f.isBold() ? "b" : "r");
    auto it = metrics_.find(key);
    if (it != metrics_.end()) return it->second;
    PangoLayout* layout = line("", f);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    Metrics m{static_cast<CGFloat>(pango_layout_get_baseline(layout)) / PANGO_SCALE,
              static_cast<CGFloat>(logical.height) / PANGO_SCALE};
    metrics_.emplace(key, m);
    return m;
  }

 private:
  void dropShownLines() {
    for (auto& [key, layout] : shown_) g_object_unref(layout);
    shown_.clear();
  }

  static constexpr size_t kShownLines = 256;
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  std::unordered_map<std::string, PangoLayout*> shown_;
  std::unordered_map<std::string, PangoFontDescription*> fonts_;
  std::unordered_map<std::string, CGFloat> widths_;
  std::unordered_map<std::string, std::vector<std::string>> wraps_;
  std::unordered_map<std::string, Metrics> metrics_;
};

ThreadPango& pango() {
  thread_local ThreadPango instance;
  return instance;
}

std::string joined(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < parts.size(); ++i) out += parts[i];
  return out;
}

// The largest count n in [0, total] for which fits(n) holds, fits being monotone falling in n.
template <class Fits>
size_t largestFitting(size_t total, Fits fits) {
  size_t lo = 0, hi = total;
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (fits(mid)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

}  // namespace

CGFloat CGTextLayout::widthOfLine(std::string_view text, const UIFont& font) { return pango().width(text, font); }

CGFloat CGTextLayout::caretOffset(std::string_view text, const UIFont& font, size_t index) {
  if (index >= text.size()) return widthOfLine(text, font);
  if (index == 0) return 0;
  PangoRectangle strong;
  pango_layout_get_cursor_pos(pango().line(text, font), static_cast<int>(index), &strong, nullptr);
  return static_cast<CGFloat>(strong.x) / PANGO_SCALE;
}

CGSize CGTextLayout::sizeOfLine(std::string_view text, const UIFont& font) {
  return {widthOfLine(text, font), lineHeight(font)};
}

CGFloat CGTextLayout::lineHeight(const UIFont& font) { return pango().metrics(font).height; }

CGFloat CGTextLayout::ascent(const UIFont& font) { return pango().metrics(font).ascent; }

std::string CGTextLayout::truncate(std::string_view text, const UIFont& font, CGFloat width, NSLineBreakMode mode) {
  if (widthOfLine(text, font) <= width) return std::string(text);
  std::vector<std::string> chars = tavi::composedCharacters(text);
  const size_t n = chars.size();
  auto fits = [&](const std::string& candidate) { return widthOfLine(candidate, font) <= width; };
  switch (mode) {
    case NSLineBreakMode::ByTruncatingHead: {
      if (!fits(kEllipsis)) return "";
      size_t keep = largestFitting(n, [&](size_t k) { return fits(kEllipsis + joined(chars, n - k, n)); });
      return kEllipsis + joined(chars, n - keep, n);
    }
    case NSLineBreakMode::ByTruncatingTail: {
      if (!fits(kEllipsis)) return "";
      size_t keep = largestFitting(n, [&](size_t k) { return fits(joined(chars, 0, k) + kEllipsis); });
      return joined(chars, 0, keep) + kEllipsis;
    }
    case NSLineBreakMode::ByTruncatingMiddle: {
      if (!fits(kEllipsis)) return "";
      // The head keeps the extra character when the count is odd.
      auto candidate = [&](size_t k) {
        size_t head = (k + 1) / 2, tail = k / 2;
        return joined(chars, 0, head) + kEllipsis + joined(chars, n - tail, n);
      };
      size_t keep = largestFitting(n, [&](size_t k) { return fits(candidate(k)); });
      return candidate(keep);
    }
    case NSLineBreakMode::ByClipping:
    case NSLineBreakMode::ByWordWrapping:
    case NSLineBreakMode::ByCharWrapping: {
      size_t keep = largestFitting(n, [&](size_t k) { return fits(joined(chars, 0, k)); });
      return joined(chars, 0, keep);
    }
  }
  return std::string(text);
}

CGFittedText CGTextLayout::fitLine(std::string_view text, const UIFont& font, CGFloat minFontSize, CGFloat width,
                                   NSLineBreakMode mode) {
  CGFloat size = font.pointSize();
  CGFloat full = widthOfLine(text, font);
  if (full > width && minFontSize < size) {
    // Widths grow in proportion to the size, so the first guess is close; the loop makes it exact.
    CGFloat guess = full > 0 ? std::floor(size * width / full * 2) / 2 : size;
    size = std::clamp(guess, std::min(minFontSize, size), size);
    while (size > minFontSize && widthOfLine(text, font.fontWithSize(size)) > width) size -= 0.5;
    size = std::max(size, minFontSize);
  }
  UIFont used = font.fontWithSize(size);
  CGFittedText fitted;
  fitted.fontSize = size;
  fitted.text = truncate(text, used, width, mode);
  fitted.size = {widthOfLine(fitted.text, used), lineHeight(used)};
  return fitted;
}

std::vector<std::string> CGTextLayout::wrapLines(std::string_view text, const UIFont& font, CGFloat width) {
  if (text.empty()) return {};
  // Each paragraph apart, split where a label splits them: left to Pango, some breaks (the Unicode
  // line separator, next-line, vertical tab, form feed) stay in their lines or run lines on, and a
  // bubble measured so would not hold the lines its label shows.
  if (std::vector<std::string> paragraphs = tavi::splitLines(text); paragraphs.size() > 1) {
    std::vector<std::string> lines;
    for (const std::string& paragraph : paragraphs) {
      std::vector<std::string> wrapped = wrapLines(paragraph, font, width);
      if (wrapped.empty()) wrapped.emplace_back();
      for (std::string& line : wrapped) lines.push_back(std::move(line));
    }
    return lines;
  }
  ThreadPango& p = pango();
  return p.wrapped(text, font, width, [&] {
    std::vector<std::string> lines;
    PangoLayout* layout = p.line(text, font);
    pango_layout_set_single_paragraph_mode(layout, FALSE);
    pango_layout_set_width(layout, width >= kUnlimitedTextWidth / 2
                                       ? -1
                                       : static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
    const char* base = pango_layout_get_text(layout);
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
      auto* line = static_cast<PangoLayoutLine*>(l->data);
      std::string lineText(base + line->start_index, static_cast<size_t>(line->length));
      while (!lineText.empty() && (lineText.back() == '\n' || lineText.back() == '\r')) lineText.pop_back();
      lines.push_back(lineText);
    }
    pango_layout_set_width(layout, -1);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    return lines;
  });
}

const PangoTextMeasurer& PangoTextMeasurer::shared() {
  static const PangoTextMeasurer instance;
  return instance;
}

CGFloat PangoTextMeasurer::widthOfLine(std::string_view text, const UIFont& font) const {
  return CGTextLayout::widthOfLine(text, font);
}

CGFloat PangoTextMeasurer::lineHeight(const UIFont& font) const { return CGTextLayout::lineHeight(font); }

CGFloat PangoTextMeasurer::caretOffset(std::string_view text, const UIFont& font, size_t index) const {
  return CGTextLayout::caretOffset(text, font, index);
}

std::vector<std::string> PangoTextMeasurer::wrapLines(std::string_view text, const UIFont& font,
                                                      CGFloat maxWidth) const {
  return CGTextLayout::wrapLines(text, font, maxWidth);
}

void CGTextLayoutShowLine(void* cairo, std::string_view text, const UIFont& font) {
  auto* cr = static_cast<cairo_t*>(cairo);
  pango_cairo_show_layout(cr, pango().shownLine(text, font));
}
