// What a person would see wrong on a screen, found from its view tree at the window's size. For
// tests: open a screen in a window of the size wanted (320×568, 375×667), let it settle, then
//
//   for (const auto& finding : tavi::checkScreen(*window)) ADD_FAILURE() << finding.toString();
//
// Kinds of finding:
//  - PastEdge: a visible control or label with text (a UIControl, a UILabel) that runs past the
//    window's left or right edge. Only what scrolls sideways may hide it: a row half-scrolled out
//    of a carousel is fine, a switch cut by the side of a list that scrolls up and down (a cell laid
//    out wider than its list) is not, and neither is what runs past the edge inside the page a
//    pager shows (a paging scroll view's or a carousel's page over at least half of it). Views wholly
//    clipped away or outside the window (other pages of a carousel) are not judged.
//  - PastBottom: a control, or a text outside a control, that ends below the window's bottom or
//    under a tab bar drawn over it, where no list that scrolls up and down can bring it up.
//  - CutText: a visible label (a button's title too) whose text does not fit its bounds and is cut
//    without an ellipsis (a clipping or wrapping break mode on too few lines, or too little height
//    for the lines); a text field's placeholder longer than the field (fields cut with no ellipsis);
//    a text drawn past the top or bottom of its cell where the cell paints a box of its own.
//  - Overlap: two visible texts (labels, titles, field texts, a page's text) whose glyphs meet with
//    nothing painted between them: a view with a background drawn between the two makes them
//    different layers (a sheet over a screen).
//  - UnderBar: a text of the page as it opens (every scroll view around it at its resting offset,
//    the text inside their content) lying under an opaque navigation bar drawn over it, or the
//    status bar's strip above it. A list the person scrolled under the bar is fine.
//  - OverBar: a text of a page of a navigation stack that shows where the stack's opaque navigation
//    bar is (the bar, and the status bar's strip above it): drawn over the bar, or left showing in a
//    strip the bar does not paint. What the bar hides (a list scrolled under it) is fine, and so is
//    what is laid over the window outside the stack (a panel, an alert, a presented screen).
//  - FlushText: a text field's text or placeholder against the side of the box the field paints
//    (a background or a border) with nothing keeping it off.
//  - BlankContent: a web view with a page of visible text that draws nothing (not even a word's
//    worth of pixels); and, when the caller says
//    content is expected (ScreenCheckOptions::expectContent), a content area (below the
//    navigation bar, above a tab bar) that renders as nearly one colour.
//  - UnderPage: a visible page (a scroll view covering at least a quarter of the window) that lies
//    mostly under a later-drawn page with no opaque background between them (of a view around the
//    later page, or of one drawn over the whole earlier page before it), so its rows show through. A
//    page that is not shown should be hidden.
//  - MissingData: when the caller names the data a screen was opened with
//    (ScreenCheckOptions::expectedTexts, expectedRows, expectedPictures), a text of it that a person
//    does not see (hidden, covered, cut away, or drawn in the colour of what lies under it), fewer
//    rows of a list showing a text than expected, or fewer pictures (an image drawn as nearly one
//    colour shows none).
// Views whose visible area in the window is empty, hidden views and views of alpha below 0.01
// (themselves or with the views around them, with their subviews) are skipped. A text is judged
// under or over a bar only where a person would see it but for the bar: what an opaque view drawn
// over it hides (a presented screen, the bar and the strip it paints above itself together) is not
// seen. Main thread; the tree is laid out first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

class UIView;
class UIWindow;

namespace tavi {

struct ScreenFinding {
  enum class Kind { PastEdge, CutText, BlankContent, UnderPage, PastBottom, Overlap, UnderBar, FlushText, OverBar, MissingData };
  Kind kind;
  // The view found: its class and, for a label or a button, its text (a stable key for lists of
  // known findings).
  std::string view;
  // What is wrong, with the frames in window points.
  std::string detail;

  // "past edge", "cut text", "blank content", "under page", "past bottom", "overlapping text",
  // "under bar", "flush text", "over bar", "missing data".
  static const char* kindName(Kind kind);
  // "<kind>: <view>: <detail>".
  std::string toString() const;
};

struct ScreenCheckOptions {
  // Judge the content area for blankness (a screen whose data is there; off for a screen opened
  // without its data).
  bool expectContent = false;
  // The area judged, in window points; by default the window below a navigation bar (64 points)
  // and above a tab bar (49 points) when one is shown.
  std::optional<CGRect> contentArea;
  // Texts of the data the screen was opened with that a person must see on it: each one read, blanks
  // aside, within the lines one view shows (a web view's page counts as one view). A line shows when
  // at least half of its glyphs are inside the window and the clips around them, not hidden, not
  // under a bar or anything opaque drawn over them, and the screen as drawn shows them apart from
  // what lies under them (not white on white). A navigation bar's own texts (the screen's title)
  // are not its data.
  std::vector<std::string> expectedTexts;
  // How many rows of lists (table and collection cells) must show such a text at the least.
  size_t expectedRows = 0;
  // How many pictures a person must see at the least: image views showing an image (not a blank
  // stand-in waiting for one), outside bars and controls, at least half of each seen, whose pixels as
  // drawn show a picture: not nearly one colour (a square of one colour, or a transparent image
  // showing the grey under it, shows none), at least 2 of each 100 pixels standing apart from the
  // commonest colour as a text must from what lies under it.
  size_t expectedPictures = 0;
};

// The findings of the window's tree, in tree order.
std::vector<ScreenFinding> checkScreen(UIWindow& window, const ScreenCheckOptions& options = {});
// The same for any root view, judged against `screen` (window points; the root's own bounds space).
std::vector<ScreenFinding> checkViewTree(UIView& root, CGRect screen, const ScreenCheckOptions& options = {});

}  // namespace tavi
