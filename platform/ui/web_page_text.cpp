#include "platform/ui/web_page_text.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/text.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_measure.h"

namespace tavi {

namespace {

// What the walk through the page is inside of.
struct TextStyle {
  int heading = 0;
  bool link = false;
  bool operator==(const TextStyle&) const = default;
};

// The page's visible text and, for each place where the style changes, where and to what.
struct StyledText {
  std::string text;
  std::vector<std::pair<size_t, TextStyle>> changes;
};

// The character reference at the start of `html` ("&name;", "&#ddd;" or "&#xhh;"): its length, with
// its text in `text`, or 0 when it is none this page reader knows. Articles from publishing systems
// write quotation marks, dashes and ellipses this way.
size_t decodeEntity(std::string_view html, std::string& text) {
  // "&nbsp;" is a blank here: the page is drawn as wrapped text, where it could not hold a line together.
  static const std::pair<std::string_view, char32_t> kNamed[] = {
      {"amp", U'&'},     {"lt", U'<'},      {"gt", U'>'},      {"quot", U'"'},     {"apos", U'\''},
      {"nbsp", U' '},    {"ldquo", U'“'},   {"rdquo", U'”'},   {"lsquo", U'‘'},    {"rsquo", U'’'},
      {"mdash", U'—'},   {"ndash", U'–'},   {"hellip", U'…'},  {"middot", U'·'},   {"bull", U'•'},
      {"yen", U'¥'},     {"copy", U'©'},    {"reg", U'®'},     {"trade", U'™'},    {"times", U'×'},
      {"divide", U'÷'},  {"deg", U'°'},     {"plusmn", U'±'},  {"laquo", U'«'},    {"raquo", U'»'},
      {"permil", U'‰'}};
  constexpr size_t kLongest = 10;  // "&#x10FFFF;"
  const size_t semicolon = html.substr(0, kLongest + 1).find(';');
  if (semicolon == std::string_view::npos || semicolon < 2) return 0;
  const std::string_view name = html.substr(1, semicolon - 1);
  text.clear();
  if (name[0] != '#') {
    for (const auto& [known, character] : kNamed) {
      if (name == known) {
        appendUtf8(text, character);
        return semicolon + 1;
      }
    }
    return 0;
  }
  const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  char32_t code = 0;
  for (char d : digits) {
    const int value = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(d))
                          ? std::tolower(static_cast<unsigned char>(d)) - 'a' + 10
                          : -1;
    if (value < 0) return 0;
    code = std::min<char32_t>(code * (hex ? 16 : 10) + static_cast<char32_t>(value), 0x110000);
  }
  // Zero, like a surrogate or a number past every character, is the replacement character.
  appendUtf8(text, code == 0 ? 0xFFFD : code);
  return semicolon + 1;
}

StyledText walkHtml(std::string_view html) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // The end tag of a skipped element, found in place: a lowered copy of the rest of the page for each
  // such element would cost a page each time, and page scripts count what reading a page costs.
  auto findEndTag = [&](std::string_view name, size_t from) {
    for (size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 1)) {
      if (at + 2 + name.size() > html.size()) break;
      size_t k = 0;
      while (k < name.size() && std::tolower(static_cast<unsigned char>(html[at + 2 + k])) == name[k]) ++k;
      if (k == name.size()) return at;
    }
    return std::string_view::npos;
  };
  static const char* kSkipped[] = {"head", "script", "style", "title"};
  static const char* kBreaks[] = {"br", "/p", "/div", "/h1", "/h2", "/h3", "/h4", "/h5", "/h6", "/li", "/tr",
                                  "p",  "div", "h1",  "h2",  "h3",  "h4",  "h5",  "h6"};
  StyledText styled;
  // Never longer than the HTML: each character comes from one of it, each break from a whole tag.
  std::string& out = styled.text;
  out.reserve(html.size());
  TextStyle style;
  bool cellEnded = false;  // a table cell ended since the last text
  auto append = [&](std::string_view text) {
    if (styled.changes.empty() || styled.changes.back().second != style) {
      if (!styled.changes.empty() && styled.changes.back().first == out.size()) {
        styled.changes.back().second = style;
      } else {
        styled.changes.emplace_back(out.size(), style);
      }
    }
    out += text;
  };
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] == '<') {
      const size_t end = html.find('>', i);
      if (end == std::string_view::npos) break;
      std::string tag = lower(html.substr(i + 1, end - i - 1));
      const size_t nameEnd = tag.find_first_of(" /\t\n", tag[0] == '/' ? 1 : 0);
      std::string name = tag.substr(0, nameEnd);
      i = end + 1;
      bool skipped = false;
      for (const char* s : kSkipped) {
        if (name == s) {
          // An end tag cut off before its '>' ends the page too (reading on from the start again
          // would go round for ever).
          const size_t close = findEndTag(s, i);
          const size_t closeEnd = close == std::string_view::npos ? close : html.find('>', close);
          i = closeEnd == std::string_view::npos ? html.size() : closeEnd + 1;
          skipped = true;
        }
      }
      if (skipped) continue;
      const bool closing = !name.empty() && name[0] == '/';
      const std::string_view bare = std::string_view(name).substr(closing ? 1 : 0);
      TextStyle next = style;
      if (bare.size() == 2 && bare[0] == 'h' && bare[1] >= '1' && bare[1] <= '6') {
        next.heading = closing ? 0 : bare[1] - '0';
      } else if (bare == "a") {
        next.link = !closing && tag.find("href") != std::string::npos;
      }
      // A break belongs to the plain text around an element, not to the element.
      if (closing) style = next;
      for (const char* b : kBreaks) {
        if (name == b) {
          if (!out.empty() && out.back() != '\n') append("\n");
          cellEnded = false;
        }
      }
      if (name == "/td" || name == "/th") cellEnded = true;
      style = next;
      continue;
    }
    // The cells of a table row stand apart: run together, 2025 and 12.5 would read 202512.5.
    if (cellEnded) {
      cellEnded = false;
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') append(" ");
    }
    std::string_view piece = html.substr(i, 1);
    std::string decoded;
    const size_t entity = html[i] == '&' ? decodeEntity(html.substr(i), decoded) : 0;
    if (entity > 0) piece = decoded;
    i += entity > 0 ? entity : 1;
    // Blanks, line breaks and tabs of the source, and line breaks and tabs written as entities, are one
    // blank between words; a blank written as an entity ("&nbsp;") stays where it is.
    const bool lineBreakOrTab = piece == "\t" || piece == "\n" || piece == "\r";
    if (lineBreakOrTab || (piece == " " && entity == 0)) {
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') append(" ");
      continue;
    }
    append(piece);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  while (!styled.changes.empty() && styled.changes.back().first >= out.size()) styled.changes.pop_back();
  return styled;
}

}  // namespace

std::string visibleTextOfHtml(std::string_view html) { return walkHtml(html).text; }

std::vector<WebTextRun> styledTextOfHtml(std::string_view html) {
  const StyledText styled = walkHtml(html);
  std::vector<WebTextRun> runs;
  for (size_t k = 0; k < styled.changes.size(); ++k) {
    const size_t begin = styled.changes[k].first;
    const size_t end = k + 1 < styled.changes.size() ? styled.changes[k + 1].first : styled.text.size();
    const TextStyle& style = styled.changes[k].second;
    if (!runs.empty() && runs.back().heading == style.heading && runs.back().link == style.link) {
      runs.back().text += styled.text.substr(begin, end - begin);
    } else {
      runs.push_back({styled.text.substr(begin, end - begin), style.heading, style.link});
    }
  }
  return runs;
}

UIFont WebPageLayout::fontForHeading(int level) {
  switch (level) {
    case 0: return UIFont::systemFontOfSize(kBodyFontSize);
    case 1: return UIFont::boldSystemFontOfSize(22);
    case 2: return UIFont::boldSystemFontOfSize(19);
    default: return UIFont::boldSystemFontOfSize(17);
  }
}

WebPageLayout::WebPageLayout(std::string_view html, CGFloat width) {
  const TextMeasurer& measurer = TextMeasurer::current();
  const CGFloat textWidth = std::max<CGFloat>(1, width - 2 * kMargin);
  const std::vector<WebTextRun> runs = styledTextOfHtml(html);
  // The whole text with, for each byte, the run it came from.
  std::string text;
  std::vector<size_t> runOf;
  for (size_t r = 0; r < runs.size(); ++r) {
    text += runs[r].text;
    runOf.insert(runOf.end(), runs[r].text.size(), r);
  }
  CGFloat y = kMargin;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view paragraph = std::string_view(text).substr(start, end - start);
    // A paragraph is a heading when it starts inside one.
    const int heading = paragraph.empty() ? 0 : runs[runOf[start]].heading;
    const UIFont font = fontForHeading(heading);
    const CGFloat lineHeight = measurer.lineHeight(font);
    // A heading stands a little apart from what is above it too.
    if (heading > 0 && start > 0) y += lineHeight * 0.3;
    size_t searchFrom = 0;
    for (const std::string& line : measurer.wrapLines(paragraph, font, textWidth)) {
      // Where the line stands in the paragraph (wrapping drops only the blanks it breaks at).
      const size_t found = paragraph.find(line, searchFrom);
      const size_t at = found == std::string_view::npos ? searchFrom : found;
      searchFrom = at + line.size();
      CGFloat x = kMargin;
      size_t from = 0;
      while (from < line.size()) {
        const size_t run = runOf[std::min(start + at + from, runOf.size() - 1)];
        size_t to = from + 1;
        while (to < line.size() && runOf[start + at + to] == run) ++to;
        std::string piece = line.substr(from, to - from);
        const CGFloat w = measurer.widthOfLine(piece, font);
        const bool link = runs[run].link;
        const UIColor color = link ? linkColor() : heading > 0 ? headingColor() : bodyColor();
        pieces_.push_back({std::move(piece), CGRectMake(x, y, w, lineHeight), font, color, link});
        x += w;
        from = to;
      }
      y += lineHeight;
    }
    if (paragraph.empty()) y += measurer.lineHeight(font);
    // A heading stands a little apart from what follows.
    if (heading > 0) y += measurer.lineHeight(font) * 0.3;
    start = end + 1;
  }
  height_ = y + kMargin;
}

void WebPageLayout::draw(CGContext& context, CGRect shown) const {
  for (const Piece& piece : pieces_) {
    if (!CGRectIsNull(shown) && !CGRectIntersectsRect(piece.frame, shown)) continue;
    // A little wider than measured, so that rounding in the drawing never wraps a piece again.
    CGRect place = piece.frame;
    place.size.width += 2;
    context.drawText(piece.text, place, {piece.font, piece.color, NSTextAlignment::Left, false});
  }
}

void WebPageTextView::setHtml(std::string html) {
  if (html == html_) return;
  html_ = std::move(html);
  layout_.reset();
  setNeedsDisplay();
}

const WebPageLayout& WebPageTextView::layout() const {
  const CGFloat width = bounds().size.width;
  if (!layout_ || width != layoutWidth_) {
    layout_ = std::make_unique<WebPageLayout>(html_, width);
    layoutWidth_ = width;
  }
  return *layout_;
}

CGSize WebPageTextView::sizeThatFits(CGSize size) const {
  const CGFloat width = size.width > 0 ? size.width : bounds().size.width;
  if (width == bounds().size.width) return {width, layout().height()};
  return {width, WebPageLayout(html_, width).height()};
}

// A long article is drawn again for every frame of its scroll, and its lines off the screen cost as
// much as those on it: only what the clipping scroll view shows of the page is drawn.
void WebPageTextView::drawRect(CGContext& context, CGRect) {
  CGRect shown = CGRectNull;
  if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(superview()); scroll && scroll->clipsToBounds()) {
    shown = scroll->convertRectToView(scroll->bounds(), this);
  }
  layout().draw(context, shown);
}

void addPageTextInScrollView(UIView& host, std::shared_ptr<UIScrollView>& scrollView,
                             std::shared_ptr<WebPageTextView>& pageText) {
  scrollView = makeUI<UIScrollView>(host.bounds());
  host.addSubview(scrollView);
  pageText = makeUI<WebPageTextView>(host.bounds());
  pageText->setBackgroundColor(UIColor::clearColor());
  scrollView->addSubview(pageText);
}

void layoutPageTextInScrollView(CGRect bounds, UIScrollView& scrollView, WebPageTextView& pageText) {
  scrollView.setFrame(bounds);
  const CGFloat width = bounds.size.width;
  pageText.setFrame(CGRectMake(0, 0, width, 0));
  const CGFloat height = pageText.sizeThatFits({width, 0}).height;
  pageText.setFrame(CGRectMake(0, 0, width, std::max(height, bounds.size.height)));
  scrollView.setContentSize({width, height});
}

}  // namespace tavi
