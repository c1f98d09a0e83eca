// A web page shown as its text, the way both web views draw it: headings in larger bold type,
// paragraphs and line breaks as lines of their own, links in the link colour, everything else in
// the body type, wrapped to the page's width inside a margin.
//
//  - visibleTextOfHtml and styledTextOfHtml read the same text out of the HTML; the styled runs
//    only add what each stretch of it is (a heading's level, a link).
//  - WebPageLayout places that text at a width: each piece of a line with its frame, font and
//    colour, and the height the page takes. Scripts measure an element with it too, so a height a
//    page asks for is the height drawn.
//  - WebPageTextView draws a page's layout at its own width; a web view puts it in its scroll view,
//    as high as the text.
// Main thread only (text measures come from the installed TextMeasurer).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

class CGContext;
class UIScrollView;

namespace tavi {

// The text a reader sees in an HTML text: tags dropped, head, script and style left out, a line
// break at <br>, at the start of a heading and at the end of a block, the common entities decoded,
// runs of blanks as one.
std::string visibleTextOfHtml(std::string_view html);

// A stretch of the visible text that is drawn one way.
struct WebTextRun {
  std::string text;
  int heading = 0;  // 1…6 inside <h1>…<h6>, else 0
  bool link = false;  // inside <a href=…>
  bool operator==(const WebTextRun&) const = default;
};

// visibleTextOfHtml in runs: their texts joined are exactly that text.
std::vector<WebTextRun> styledTextOfHtml(std::string_view html);

class WebPageLayout {
 public:
  static constexpr CGFloat kMargin = 16;
  static constexpr CGFloat kBodyFontSize = 15;
  static UIColor bodyColor() { return {74.0 / 255, 74.0 / 255, 74.0 / 255, 1}; }
  static UIColor headingColor() { return {34.0 / 255, 34.0 / 255, 34.0 / 255, 1}; }
  // The phone's link colour.
  static UIColor linkColor() { return {0, 122.0 / 255, 1, 1}; }
  // The type of a heading of `level` (0: the body's).
  static UIFont fontForHeading(int level);

  struct Piece {
    std::string text;
    CGRect frame;  // in the page, margins included
    UIFont font;
    UIColor color;
    bool link = false;
  };

  // `html` laid out in a page `width` wide (at least one character a line however narrow).
  WebPageLayout(std::string_view html, CGFloat width);

  const std::vector<Piece>& pieces() const { return pieces_; }
  // The page's height: its lines and both margins (the margins alone for a page without text).
  CGFloat height() const { return height_; }
  // Draws the pieces that meet `shown` (in the page; CGRectNull: all of them).
  void draw(CGContext& context, CGRect shown = CGRectNull) const;

 private:
  std::vector<Piece> pieces_;
  CGFloat height_ = 0;
};

// Draws the layout of its HTML at its own width; sizeThatFits answers the page's height there.
class WebPageTextView : public UIView {
 public:
  using UIView::UIView;
  const std::string& html() const { return html_; }
  void setHtml(std::string html);
  // The layout at the current width (made again only when the HTML or the width changed).
  const WebPageLayout& layout() const;

  CGSize sizeThatFits(CGSize size) const override;
  bool drawsContent() const override { return true; }
  void drawRect(CGContext& context, CGRect rect) override;

 private:
  std::string html_;
  mutable std::unique_ptr<WebPageLayout> layout_;
  mutable CGFloat layoutWidth_ = -1;
};

// Both web views show a page the same way: its text in a scroll view that fills the web view.
// Makes the two and adds them to `host`.
void addPageTextInScrollView(UIView& host, std::shared_ptr<UIScrollView>& scrollView,
                             std::shared_ptr<WebPageTextView>& pageText);
// Fits the scroll view to `bounds` and the text to its width: as high as the text, at least as high as the
// view, and scrollable over the text's own height.
void layoutPageTextInScrollView(CGRect bounds, UIScrollView& scrollView, WebPageTextView& pageText);

}  // namespace tavi
