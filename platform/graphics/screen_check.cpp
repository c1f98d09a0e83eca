#include "platform/graphics/screen_check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/foundation/text.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/carousel_view.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/view_clip.h"
#include "platform/ui/web_page_text.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "platform/ui/wk_web_view.h"

namespace tavi {

namespace {

// Frames are compared with a little slack: layout in fractions of a point lands a hair past an edge.
constexpr CGFloat kSlack = 0.5;

std::string describeRect(CGRect r) {
  return format("(%g,%g %gx%g)", r.origin.x, r.origin.y, r.size.width, r.size.height);
}

bool isShown(const UIView& view) { return !view.isHidden() && view.alpha() >= 0.01; }

bool isOpaqueBackground(const UIView& view) {
  const auto background = view.backgroundColor();
  return background && background->alpha() >= 0.99 && view.alpha() >= 0.99;
}

// What the finding names: the class, and the text a person reads on it.
std::string describeView(const UIView& view) {
  std::string name = view.className();
  if (const auto* label = dynamic_cast<const UILabel*>(&view)) {
    name += " \"" + label->text() + "\"";
  } else if (const auto* button = dynamic_cast<const UIButton*>(&view)) {
    if (const std::string title = button->currentTitle(); !title.empty()) name += " \"" + title + "\"";
  } else if (const auto* field = dynamic_cast<const UITextField*>(&view)) {
    name += " \"" + (field->text().empty() ? field->placeholder() : field->text()) + "\"";
  }
  // A text's line breaks would break a finding's line.
  std::string flat;
  for (char c : name) flat += c == '\n' ? std::string("\\n") : std::string(1, c);
  return flat;
}

std::string withoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') out += c;
  }
  return out;
}

// A label's text cut with no ellipsis: some of its characters are not drawn and no line says so.
bool cutWithoutEllipsis(const UILabel& label) {
  if (label.text().empty() || label.bounds().size.width <= 0 || label.bounds().size.height <= 0) return false;
  const auto lines = label.displayedLines();
  std::string shown;
  for (const auto& line : lines) {
    if (line.find(UILabel::kEllipsis) != std::string::npos) return false;
    shown += line;
  }
  return withoutBlanks(shown).size() < withoutBlanks(label.text()).size();
}

struct Page {
  const UIView* view;
  CGRect visible;
  size_t order;  // drawing order
  std::vector<const UIView*> chain;  // the view and its ancestors up to the root
  size_t end = 0;  // the drawing order past the page's own views
};

// A text as drawn: its lines' boxes in window points, what the clipping views around it leave of
// them, and where it stands among the views.
struct DrawnText {
  const UIView* view;   // the view that draws it
  const UIView* owner;  // the view a finding names (a web view for its page's text)
  std::string text;
  std::vector<CGRect> lines;
  std::vector<std::string> lineTexts;  // what each line reads
  CGFloat pointSize = 0;
  CGRect clip;
  size_t order = 0;
  std::vector<const UIView*> chain;
  bool insideControl = false;
  // Inside a list that scrolls up and down: what lies past its bottom scrolls into sight.
  bool reachable = false;
  // The page's own content as it first shows: every scroll view around it at its resting offset, and
  // the text inside their content (a pull-to-refresh line above the content is not).
  bool restingContent = true;
};

// A picture shown: an image view with an image, outside the bars and controls.
struct DrawnPicture {
  const UIView* view;
  CGRect visible;
  size_t order;
};

// A view that paints a background over what was drawn before it.
struct Cover {
  size_t order;
  CGRect visible;
  bool opaque;
};

struct Bar {
  const UIView* view;
  size_t order;
  CGRect frame;
  bool top;  // a navigation bar (else a tab bar)
  size_t end = 0;  // the drawing order past the bar's own views (the strip it paints above itself among them)
};

// The glyphs of a line take about the middle of its box: the leading above and below is not ink,
// and two lines whose boxes only touch there are not drawn over each other.
CGRect inkOfLine(CGRect line, CGFloat pointSize) {
  const CGFloat ink = std::min(line.size.height, pointSize * 0.75);
  return CGRectInset(line, 1, (line.size.height - ink) / 2);
}

// The line boxes of a label as drawTextInRect places them, in the label's bounds.
std::vector<CGRect> lineBoxesOfLabel(const UILabel& label, const std::vector<std::string>& lines) {
  const TextMeasurer& measurer = TextMeasurer::current();
  const UIFont font = label.effectiveFont();
  const CGRect bounds = label.bounds();
  const CGFloat lineHeight = measurer.lineHeight(font);
  CGFloat y = bounds.origin.y + (bounds.size.height - lineHeight * static_cast<CGFloat>(lines.size())) / 2;
  std::vector<CGRect> boxes;
  for (const auto& line : lines) {
    const CGFloat width = measurer.widthOfLine(line, font);
    CGFloat x = bounds.origin.x;
    if (label.textAlignment() == NSTextAlignment::Center) x += (bounds.size.width - width) / 2;
    if (label.textAlignment() == NSTextAlignment::Right) x += bounds.size.width - width;
    boxes.push_back(CGRectMake(x, y, width, lineHeight));
    y += lineHeight;
  }
  return boxes;
}

// What a text field draws: its text, else its placeholder, on one line of its text rect (not being
// edited, a longer text is wrapped and only the first line shows, with no ellipsis; being edited, it
// scrolls within the text rect). The box is the part of the line the field shows.
struct FieldLine {
  std::string shown;
  std::string whole;
  bool endsInEllipsis;  // the field cut it itself, ending it in "…", and it fits
  CGRect box;
  CGRect textRect;
};
std::optional<FieldLine> lineOfField(const UITextField& field) {
  const std::string whole = field.displayedText();
  if (whole.empty()) return std::nullopt;
  const UITextField::LineLayout line = field.lineLayout();
  const std::string drawn = field.drawnLine();
  const CGRect box = CGRectIntersection(CGRectMake(line.origin.x, line.origin.y, line.width, line.clip.size.height), line.clip);
  return FieldLine{line.text, whole, drawn != whole && line.text == drawn, box, field.textRectForBounds(field.bounds())};
}

// Some view above the last of `chain` is a control (a button's title label is drawn as the button).
bool isInsideControl(const std::vector<const UIView*>& chain) {
  return std::any_of(chain.begin(), chain.end() - 1,
                     [](const UIView* ancestor) { return dynamic_cast<const UIControl*>(ancestor) != nullptr; });
}

bool isCell(const UIView& view) {
  return dynamic_cast<const UITableViewCell*>(&view) || dynamic_cast<const UICollectionViewCell*>(&view);
}

bool scrollsUpAndDown(const UIScrollView& scroll) {
  const UIEdgeInsets inset = scroll.contentInset();
  return scroll.isScrollEnabled() &&
         scroll.contentSize().height + inset.top + inset.bottom > scroll.bounds().size.height + kSlack;
}

CGRect unionOf(const std::vector<CGRect>& rects) {
  CGRect all = CGRectNull;
  for (const CGRect& r : rects) all = CGRectIsNull(all) ? r : CGRectUnion(all, r);
  return all;
}

class Walker {
 public:
  Walker(UIView& root, CGRect screen) : root_(root), screen_(screen) {}
  UIView& root() const { return root_; }

  // What the views around a view leave it: `clip` what every clipping ancestor leaves; `sideClip`
  // what those that scroll sideways leave (a list that scrolls only up and down cuts a row at its
  // side edge as a fault, not as a scroll: that cut is judged against the window's edge as if the
  // list did not clip); `alpha` the opacity handed down.
  struct Around {
    CGRect clip;
    CGRect sideClip;
    CGFloat alpha = 1;
    bool reachable = false;
  };

  void walk(const UIView& view, Around around, std::vector<const UIView*>& chain) {
    // Faded out by the views around it as much as by itself.
    if (!isShown(view) || around.alpha * view.alpha() < 0.01) return;
    // The page a pager shows is judged like any other content: what of it runs past the window's
    // side is cut from the person, not scrolled away.
    if (auto page = shownPageSideClip_.find(&view); page != shownPageSideClip_.end()) around.sideClip = page->second;
    const CGRect frame = view.convertRectToView(view.bounds(), &root_);
    const CGRect visible = CGRectIntersection(frame, around.clip);
    const CGRect sideVisible = CGRectIntersection(frame, around.sideClip);
    const CGFloat alpha = around.alpha * view.alpha();
    chain.push_back(&view);
    const size_t order = order_++;
    if (!CGRectIsEmpty(visible) && CGRectIntersectsRect(visible, screen_)) {
      judge(view, frame, visible, sideVisible, around, order, chain);
      collect(view, visible, alpha, around, order, chain);
    } else if (!CGRectIsEmpty(sideVisible) && CGRectGetMaxY(frame) > CGRectGetMinY(around.clip) &&
               CGRectGetMinY(frame) < CGRectGetMaxY(around.clip)) {
      // Cut away at the side only (a view clipped away above or below, a folded panel, is not shown).
      judgeWhollyBeside(view, sideVisible, chain);
    }
    Around inner = around;
    inner.alpha = alpha;
    if (view.clipsToBounds()) inner.clip = visible;
    const auto* scroll = dynamic_cast<const UIScrollView*>(&view);
    const auto* carousel = dynamic_cast<const CarouselView*>(&view);
    const bool sideways = carousel || (scroll && (scroll->contentSize().width > scroll->bounds().size.width + kSlack ||
                                                  scroll->isPagingEnabled()));
    if (sideways) {
      // What scrolls sideways is cut by the scroller when it clips, else by the window (a carousel
      // narrower than the window that lets its next page peek in).
      inner.sideClip = view.clipsToBounds() ? sideVisible : CGRectIntersection(around.sideClip, screen_);
      if (carousel || scroll->isPagingEnabled()) markShownPage(view, visible, around.sideClip);
    }
    if (scroll && scrollsUpAndDown(*scroll)) inner.reachable = true;
    // A clipping view whose visible part is empty shows none of its subviews.
    if (!(view.clipsToBounds() && CGRectIsEmpty(visible))) {
      for (const auto& subview : view.subviews()) {
        if (!subview) continue;
        Around child = inner;
        // A view drawn above its superview's clip (a badge on a round picture) is cut by the clips above only.
        if (view.clipsToBounds() && drawsAboveSuperviewClip(*subview)) child.clip = around.clip;
        walk(*subview, child, chain);
      }
    }
    for (Bar& bar : bars) {
      if (bar.view == &view) bar.end = order_;
    }
    for (Page& page : pages) {
      if (page.view == &view) page.end = order_;
    }
    chain.pop_back();
  }

  std::vector<ScreenFinding> findings;
  std::vector<Page> pages;
  std::vector<const UIView*> webViews;
  std::vector<DrawnText> texts;
  std::vector<DrawnPicture> pictures;
  std::vector<Cover> covers;
  std::vector<Bar> bars;

 private:
  // Of a pager's subviews, the one it shows: the page over at least half of it (a view as wide as
  // several pages holds the pages: the shown one is looked for among its subviews).
  void markShownPage(const UIView& pager, CGRect pagerVisible, CGRect outsideSideClip) {
    if (CGRectIsEmpty(pagerVisible)) return;
    const UIView* holder = &pager;
    for (int depth = 0; depth < 2; ++depth) {
      const UIView* best = nullptr;
      CGFloat bestWidth = 0;
      for (const auto& subview : holder->subviews()) {
        if (!subview || !isShown(*subview)) continue;
        const CGRect frame = subview->convertRectToView(subview->bounds(), &root_);
        const CGFloat shown = CGRectIntersection(frame, pagerVisible).size.width;
        if (shown > bestWidth) {
          best = subview.get();
          bestWidth = shown;
        }
      }
      if (!best || bestWidth < pagerVisible.size.width / 2) return;
      if (best->bounds().size.width > pagerVisible.size.width * 1.5 && !best->subviews().empty()) {
        holder = best;
        continue;
      }
      shownPageSideClip_[best] = outsideSideClip;
      return;
    }
  }

  void judge(const UIView& view, CGRect frame, CGRect visible, CGRect sideVisible, const Around& around, size_t order,
             const std::vector<const UIView*>& chain) {
    const auto* label = dynamic_cast<const UILabel*>(&view);
    // A control's own title is judged with the control.
    const bool insideControl = isInsideControl(chain);
    const bool control = dynamic_cast<const UIControl*>(&view) != nullptr;
    const bool judged = !insideControl && (control || (label && !label->text().empty()));
    if (judged && !CGRectIsEmpty(sideVisible) &&
        (CGRectGetMinX(sideVisible) < CGRectGetMinX(screen_) - kSlack ||
         CGRectGetMaxX(sideVisible) > CGRectGetMaxX(screen_) + kSlack)) {
      findings.push_back({ScreenFinding::Kind::PastEdge, describeView(view),
                          "runs " + describeRect(sideVisible) + " past a window " + format("%g", screen_.size.width) +
                              " wide"});
    }
    // A control that ends below the window (or under a tab bar) where no list scrolls it up; its
    // title is judged with it, a label by its text.
    if (control && !insideControl && !around.reachable) judgeBottom(view, visible, order, chain);
    if (label && cutWithoutEllipsis(*label)) {
      std::string shown;
      for (const auto& line : label->displayedLines()) shown += (shown.empty() ? "" : "|") + line;
      // A control's title is named by the control.
      const auto owner = std::find_if(chain.rbegin(), chain.rend(),
                                      [](const UIView* v) { return dynamic_cast<const UIControl*>(v) != nullptr; });
      findings.push_back({ScreenFinding::Kind::CutText, describeView(owner != chain.rend() ? **owner : view),
                          "reads \"" + shown + "\" in " + describeRect(frame)});
    }
    if (const auto* field = dynamic_cast<const UITextField*>(&view); field && field->text().empty()) {
      if (const auto line = lineOfField(*field); line && line->shown.size() < line->whole.size() && !line->endsInEllipsis) {
        findings.push_back({ScreenFinding::Kind::CutText, describeView(view),
                            "shows \"" + line->shown + "\" in " + describeRect(frame)});
      }
    }
    if (dynamic_cast<const UIWebView*>(&view) || dynamic_cast<const WKWebView*>(&view)) webViews.push_back(&view);
    const CGFloat area = visible.size.width * visible.size.height;
    if (dynamic_cast<const UIScrollView*>(&view) && area >= screen_.size.width * screen_.size.height / 4) {
      pages.push_back({&view, visible, order, chain});
    }
  }

  // A control or a text laid out wholly beside the window, on the rows the window shows, where
  // nothing scrolls sideways to bring it in: a layout made for a wider screen, whose last button the
  // person can never reach. (Beside rows of a list that scroll up and down is judged the same: the
  // list's width is the window's.)
  void judgeWhollyBeside(const UIView& view, CGRect sideVisible, const std::vector<const UIView*>& chain) {
    const auto* label = dynamic_cast<const UILabel*>(&view);
    const bool control = dynamic_cast<const UIControl*>(&view) != nullptr;
    if (isInsideControl(chain) || !(control || (label && !label->text().empty()))) return;
    const bool onShownRows = CGRectGetMaxY(sideVisible) > CGRectGetMinY(screen_) &&
                             CGRectGetMinY(sideVisible) < CGRectGetMaxY(screen_);
    const bool beside = CGRectGetMinX(sideVisible) >= CGRectGetMaxX(screen_) || CGRectGetMaxX(sideVisible) <= CGRectGetMinX(screen_);
    if (!onShownRows || !beside) return;
    findings.push_back({ScreenFinding::Kind::PastEdge, describeView(view),
                        "lies wholly beside a window " + format("%g", screen_.size.width) + " wide, at " +
                            describeRect(sideVisible)});
  }

  void judgeBottom(const UIView& view, CGRect drawn, size_t order, const std::vector<const UIView*>& chain) {
    if (!CGRectIsEmpty(drawn)) bottomCandidates.push_back({&view, drawn, order, chain});
  }

 public:
  struct BottomCandidate {
    const UIView* view;
    CGRect drawn;
    size_t order;
    std::vector<const UIView*> chain;
  };
  std::vector<BottomCandidate> bottomCandidates;

 private:
  void collect(const UIView& view, CGRect visible, CGFloat alpha, const Around& around, size_t order,
               const std::vector<const UIView*>& chain) {
    if (const auto background = view.backgroundColor(); background && !background->isClear()) {
      const CGFloat shown = background->alpha() * alpha;
      if (shown >= 0.3) covers.push_back({order, visible, shown >= 0.99});
    }
    if (const auto* bar = dynamic_cast<const UINavigationBar*>(&view); bar && isOpaqueBackground(*bar)) {
      bars.push_back({&view, order, view.convertRectToView(view.bounds(), &root_), true});
    }
    if (dynamic_cast<const UITabBar*>(&view)) {
      bars.push_back({&view, order, view.convertRectToView(view.bounds(), &root_), false});
    }
    const bool insideControl = isInsideControl(chain);
    if (const auto* picture = dynamic_cast<const UIImageView*>(&view); picture && picture->image() && !insideControl) {
      const bool onBar = std::any_of(chain.begin(), chain.end(),
                                     [](const UIView* v) { return dynamic_cast<const UINavigationBar*>(v) != nullptr; });
      if (!onBar) pictures.push_back({&view, visible, order});
    }
    auto add = [&](const UIView& owner, std::string text, std::vector<CGRect> boxes, std::vector<std::string> lineTexts,
                   CGFloat pointSize) {
      if (boxes.empty()) return;
      DrawnText drawn{&view, &owner, std::move(text), {}, std::move(lineTexts), pointSize, around.clip, order, chain,
                      insideControl, around.reachable, true};
      for (const CGRect& box : boxes) drawn.lines.push_back(view.convertRectToView(box, &root_));
      drawn.restingContent = isRestingContent(unionOf(drawn.lines), chain);
      texts.push_back(std::move(drawn));
    };
    if (const auto* label = dynamic_cast<const UILabel*>(&view)) {
      const auto lines = label->displayedLines();
      if (!lines.empty()) add(view, label->text(), lineBoxesOfLabel(*label, lines), lines, label->effectiveFont().pointSize());
    } else if (const auto* field = dynamic_cast<const UITextField*>(&view)) {
      if (const auto line = lineOfField(*field)) add(view, line->whole, {line->box}, {line->shown}, field->font().pointSize());
    } else if (const auto* page = dynamic_cast<const WebPageTextView*>(&view)) {
      // The page's text is named by the web view that shows it.
      const UIView* owner = &view;
      for (const UIView* ancestor : chain) {
        if (dynamic_cast<const UIWebView*>(ancestor) || dynamic_cast<const WKWebView*>(ancestor)) owner = ancestor;
      }
      for (const auto& piece : page->layout().pieces()) {
        if (withoutBlanks(piece.text).empty()) continue;
        add(*owner, piece.text, {piece.frame}, {piece.text}, piece.font.pointSize());
      }
    }
  }

  bool isRestingContent(CGRect drawn, const std::vector<const UIView*>& chain) const {
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      const auto* scroll = dynamic_cast<const UIScrollView*>(chain[i]);
      if (!scroll) continue;
      if (scroll->contentOffset().y > -scroll->contentInset().top + kSlack) return false;
      if (CGRectGetMinY(root_.convertRectToView(drawn, scroll)) < -kSlack) return false;
    }
    return true;
  }

  UIView& root_;
  CGRect screen_;
  size_t order_ = 0;
  std::map<const UIView*, CGRect> shownPageSideClip_;
};

// Among the pixels of `areas` (points), read every `step`th in each direction: how many of each
// colour, `colourOf(x, y)` saying which pixels count as one, and which colour is the commonest.
struct ColourTally {
  std::map<uint32_t, size_t> counts;
  uint32_t commonest = 0;
  size_t most = 0;
  size_t total = 0;
};
template <class ColourOf>
ColourTally tallyColours(const CGImage& image, const std::vector<CGRect>& areas, CGFloat scale, int step, ColourOf colourOf) {
  ColourTally tally;
  for (const CGRect& area : areas) {
    const int x0 = std::max(0, static_cast<int>(area.origin.x * scale));
    const int y0 = std::max(0, static_cast<int>(area.origin.y * scale));
    const int x1 = std::min(image.pixelWidth(), static_cast<int>(CGRectGetMaxX(area) * scale));
    const int y1 = std::min(image.pixelHeight(), static_cast<int>(CGRectGetMaxY(area) * scale));
    for (int y = y0; y < y1; y += step) {
      for (int x = x0; x < x1; x += step) {
        ++tally.counts[colourOf(x, y)];
        ++tally.total;
      }
    }
  }
  for (const auto& [colour, count] : tally.counts) {
    if (count > tally.most) {
      tally.commonest = colour;
      tally.most = count;
    }
  }
  return tally;
}

// Every pixel as it is drawn: only pixels of the very same colour count as one.
ColourTally tallyPixels(const CGImage& image, const std::vector<CGRect>& areas, CGFloat scale) {
  return tallyColours(image, areas, scale, 1, [&image](int x, int y) { return image.data()[y * image.pixelWidth() + x]; });
}

// The share of `image`'s pixels inside `area` (points) that are of its most common colour.
double shareOfCommonestColour(const CGImage& image, CGRect area, CGFloat scale) {
  const ColourTally tally = tallyColours(image, {area}, scale, 2, [&image](int x, int y) {
    const UIColor c = image.pixelAt(x, y);
    // Colours within a few steps of each other count as one (antialiasing, gradients of a shade).
    const auto q = [](double v) { return static_cast<uint32_t>(std::lround(v * 31)); };
    return q(c.red()) << 15 | q(c.green()) << 10 | q(c.blue()) << 5 | q(c.alpha());
  });
  if (tally.total == 0) return 0;
  return static_cast<double>(tally.most) / static_cast<double>(tally.total);
}

constexpr double kBlankShare = 0.995;

// The pixels of `area` (points) that differ from its commonest colour: a page with a line of text
// has some hundreds, a page drawn blank none.
size_t inkedPixels(const CGImage& image, CGRect area, CGFloat scale) {
  const ColourTally tally = tallyPixels(image, {area}, scale);
  return tally.total - tally.most;
}

constexpr size_t kInkOfAWord = 20;

// Colours closer than this on every channel read as one: a text drawn in them cannot be made out.
constexpr double kDistinctColour = 0.15;
// The least of a line's pixels that must stand apart for a person to make out a glyph of it.
constexpr size_t kInkOfAGlyph = 4;

// How many of the pixels tallied stand apart from the commonest colour: the glyphs of a text against
// what lies under them, none for a text drawn in the colour beneath it. Small steps of a colour (a
// picture's grain, a compressed file's noise) stay with it.
size_t pixelsApart(const ColourTally& tally) {
  const auto channel = [](uint32_t pixel, int shift) { return static_cast<double>((pixel >> shift) & 0xff) / 255; };
  size_t apart = 0;
  for (const auto& [pixel, count] : tally.counts) {
    for (const int shift : {0, 8, 16, 24}) {
      if (std::abs(channel(pixel, shift) - channel(tally.commonest, shift)) > kDistinctColour) {
        apart += count;
        break;
      }
    }
  }
  return apart;
}

// The least share of a picture's pixels that must stand apart from its commonest colour for a person
// to see a picture there. A photo has some hundredths and more, even one of thin candles on a dark
// chart (six); a square of one colour has none, and neither has a transparent picture over the grey
// of its cell, whatever grain or noise either carries.
constexpr double kPictureShare = 0.02;

// True when some view on the chain from `upper` up to (not including) `common` paints an opaque
// background over `area`.
bool coveredOpaquely(const Page& upper, size_t common, CGRect area, UIView& root) {
  for (size_t i = upper.chain.size(); i-- > common;) {
    const UIView* view = upper.chain[i];
    if (!isOpaqueBackground(*view)) continue;
    const CGRect frame = view->convertRectToView(view->bounds(), &root);
    if (CGRectContainsRect(CGRectInset(frame, -kSlack, -kSlack), area)) return true;
  }
  return false;
}

// True when a view drawn over the whole of `lower` and under `upper` (an overlay's own ground beside
// its list) paints an opaque background over `area`.
bool coveredBetween(const std::vector<Cover>& covers, const Page& lower, const Page& upper, CGRect area) {
  return std::any_of(covers.begin(), covers.end(), [&](const Cover& cover) {
    return cover.opaque && cover.order >= lower.end && cover.order < upper.order &&
           CGRectContainsRect(CGRectInset(cover.visible, -kSlack, -kSlack), area);
  });
}

bool onChain(const std::vector<const UIView*>& chain, const UIView* view) {
  return std::find(chain.begin(), chain.end(), view) != chain.end();
}

// The drawn part of a text's glyphs: its lines' ink, cut by the clipping views around it.
std::vector<CGRect> inkShown(const DrawnText& text) {
  std::vector<CGRect> shown;
  for (const CGRect& line : text.lines) {
    const CGRect ink = CGRectIntersection(inkOfLine(line, text.pointSize), text.clip);
    if (!CGRectIsEmpty(ink)) shown.push_back(ink);
  }
  return shown;
}

// What of `pieces` is left once `cover` is taken away: each piece cut into the parts above, below
// and beside the cover.
std::vector<CGRect> without(const std::vector<CGRect>& pieces, CGRect cover) {
  std::vector<CGRect> left;
  for (const CGRect& piece : pieces) {
    const CGRect both = CGRectIntersection(piece, cover);
    if (CGRectIsEmpty(both)) {
      left.push_back(piece);
      continue;
    }
    const CGFloat top = CGRectGetMinY(piece), bottom = CGRectGetMaxY(piece);
    const CGFloat middleTop = CGRectGetMinY(both), middleBottom = CGRectGetMaxY(both);
    const auto keep = [&left](CGRect r) {
      if (r.size.width > 0 && r.size.height > 0) left.push_back(r);
    };
    keep(CGRectMake(piece.origin.x, top, piece.size.width, middleTop - top));
    keep(CGRectMake(piece.origin.x, middleBottom, piece.size.width, bottom - middleBottom));
    keep(CGRectMake(piece.origin.x, middleTop, CGRectGetMinX(both) - piece.origin.x, both.size.height));
    keep(CGRectMake(CGRectGetMaxX(both), middleTop, CGRectGetMaxX(piece) - CGRectGetMaxX(both), both.size.height));
  }
  return left;
}

// What a person sees of `area` of a text: what the opaque views drawn after the text leave of it (a
// presented screen, a panel, a bar and the strip it paints above itself), save those of `except`
// (a bar whose hiding of the text is what is judged).
std::vector<CGRect> seenOf(const Walker& walker, size_t order, CGRect area, const Bar* except = nullptr) {
  std::vector<CGRect> seen = {area};
  if (CGRectIsEmpty(area)) return {};
  for (const Cover& cover : walker.covers) {
    if (!cover.opaque || cover.order <= order) continue;
    if (except && cover.order >= except->order && cover.order < except->end) continue;
    seen = without(seen, CGRectInset(cover.visible, -kSlack, -kSlack));
    if (seen.empty()) break;
  }
  return seen;
}
std::vector<CGRect> seenOf(const Walker& walker, const DrawnText& text, CGRect area, const Bar* except = nullptr) {
  return seenOf(walker, text.order, area, except);
}

// A part seen that a person makes out: more than a point each way.
bool anyMadeOut(const std::vector<CGRect>& pieces) {
  return std::any_of(pieces.begin(), pieces.end(), [](CGRect r) { return r.size.width > 1 && r.size.height > 1; });
}

std::string describeText(const DrawnText& text) {
  if (text.owner != text.view) return describeView(*text.owner) + " \"" + text.text + "\"";
  return describeView(*text.owner);
}

// Where what is not in a list that scrolls must end: the window's bottom, or the top of a tab bar
// drawn over it.
CGFloat bottomLimit(const Walker& walker, CGRect drawn, size_t order, const std::vector<const UIView*>& chain,
                    CGRect screen) {
  CGFloat limit = CGRectGetMaxY(screen);
  for (const Bar& bar : walker.bars) {
    if (bar.top || bar.order < order || onChain(chain, bar.view)) continue;
    if (CGRectGetMaxX(bar.frame) <= CGRectGetMinX(drawn) || CGRectGetMinX(bar.frame) >= CGRectGetMaxX(drawn)) continue;
    limit = std::min(limit, CGRectGetMinY(bar.frame));
  }
  return limit;
}

void judgeTexts(const Walker& walker, CGRect screen, std::vector<ScreenFinding>& findings) {
  // Past the bottom: controls, and texts outside controls, where no list scrolls them up.
  for (const auto& candidate : walker.bottomCandidates) {
    const CGFloat limit = bottomLimit(walker, candidate.drawn, candidate.order, candidate.chain, screen);
    if (CGRectGetMaxY(candidate.drawn) > limit + kSlack) {
      findings.push_back({ScreenFinding::Kind::PastBottom, describeView(*candidate.view),
                          "ends " + describeRect(candidate.drawn) + " below " + format("%g", limit)});
    }
  }
  for (const DrawnText& text : walker.texts) {
    if (text.insideControl || text.reachable) continue;
    const CGRect ink = unionOf(inkShown(text));
    if (CGRectIsNull(ink) || !CGRectIntersectsRect(ink, screen)) continue;
    const CGFloat limit = bottomLimit(walker, ink, text.order, text.chain, screen);
    if (CGRectGetMaxY(ink) > limit + kSlack) {
      findings.push_back({ScreenFinding::Kind::PastBottom, describeText(text),
                          "ends " + describeRect(ink) + " below " + format("%g", limit)});
    }
  }

  // Under an opaque navigation bar drawn over it: the page's first lines as it opens, hidden. The
  // status bar's strip above the bar counts with it. One finding a view.
  std::set<const UIView*> underBar;
  for (const DrawnText& text : walker.texts) {
    if (!text.restingContent || underBar.contains(text.owner)) continue;
    for (const Bar& bar : walker.bars) {
      if (!bar.top || bar.order < text.order || onChain(text.chain, bar.view)) continue;
      const CGRect hidden = CGRectMake(bar.frame.origin.x, CGRectGetMinY(screen), bar.frame.size.width,
                                       CGRectGetMaxY(bar.frame) - CGRectGetMinY(screen));
      for (const CGRect& ink : inkShown(text)) {
        // Only what the bar itself hides: a text a presented screen covers is not seen either way.
        const CGRect under = CGRectIntersection(ink, hidden);
        if (CGRectIsEmpty(under) || under.size.height <= 1 || !anyMadeOut(seenOf(walker, text, under, &bar))) continue;
        findings.push_back({ScreenFinding::Kind::UnderBar, describeText(text),
                            "lies " + describeRect(ink) + " under the bar " + describeRect(bar.frame)});
        underBar.insert(text.owner);
        break;
      }
      if (underBar.contains(text.owner)) break;
    }
  }

  // Over the bar: a text of a page of the bar's stack that shows where the bar is, the status bar's
  // strip above it included: nothing opaque is drawn over it there. A page scrolled under the bar is
  // hidden by it; what lies outside the stack (a panel over the window, a presented screen) is not a
  // page of it. One finding a view.
  std::set<const UIView*> overBar;
  for (const DrawnText& text : walker.texts) {
    if (overBar.contains(text.owner)) continue;
    for (const Bar& bar : walker.bars) {
      const UIView* stack = bar.view->superview().get();
      if (!bar.top || !stack || !onChain(text.chain, stack) || onChain(text.chain, bar.view)) continue;
      const CGRect area = CGRectMake(bar.frame.origin.x, CGRectGetMinY(screen), bar.frame.size.width,
                                     CGRectGetMaxY(bar.frame) - CGRectGetMinY(screen));
      for (const CGRect& ink : inkShown(text)) {
        // What the bar and the strip above it hide together, or anything opaque drawn over the text, is not seen.
        const CGRect shown = CGRectIntersection(ink, area);
        if (CGRectIsEmpty(shown) || !anyMadeOut(seenOf(walker, text, shown))) continue;
        findings.push_back({ScreenFinding::Kind::OverBar, describeText(text),
                            "shows " + describeRect(shown) + " where the bar " + describeRect(bar.frame) + " is"});
        overBar.insert(text.owner);
        break;
      }
      if (overBar.contains(text.owner)) break;
    }
  }

  // Cut by its cell: a row's text drawn past the box the row paints (a white card on a grey list)
  // reads as cut at the box's edge. A row that paints nothing of its own shows no edge.
  const auto paint = [](const UIView& v) -> std::optional<UIColor> {
    const auto background = v.backgroundColor();
    if (!background || background->isClear()) return std::nullopt;
    return background;
  };
  for (const DrawnText& text : walker.texts) {
    const auto cell = std::find_if(text.chain.rbegin() + 1, text.chain.rend(), [](const UIView* v) { return isCell(*v); });
    if (cell == text.chain.rend()) continue;
    std::optional<UIColor> box, behind;
    for (auto v = text.chain.rbegin() + 1; v != cell + 1 && !box; ++v) box = paint(**v);
    for (auto v = cell + 1; v != text.chain.rend() && !behind; ++v) behind = paint(**v);
    if (!box || (behind && *behind == *box)) continue;
    const CGRect bounds = (*cell)->convertRectToView((*cell)->bounds(), &walker.root());
    const CGRect lines = unionOf(text.lines);
    if (CGRectGetMinY(lines) < CGRectGetMinY(bounds) - 1 || CGRectGetMaxY(lines) > CGRectGetMaxY(bounds) + 1) {
      findings.push_back({ScreenFinding::Kind::CutText, describeText(text),
                          "drawn " + describeRect(lines) + " past its cell " + describeRect(bounds)});
    }
  }

  // Texts drawn over each other: their glyphs meet, with nothing painted between them.
  for (size_t i = 0; i < walker.texts.size(); ++i) {
    const DrawnText& lower = walker.texts[i];
    const auto lowerInk = inkShown(lower);
    for (size_t j = i + 1; j < walker.texts.size(); ++j) {
      const DrawnText& upper = walker.texts[j];
      if (upper.owner == lower.owner || onChain(upper.chain, lower.view)) continue;
      std::optional<CGRect> meet;
      for (const CGRect& a : lowerInk) {
        for (const CGRect& b : inkShown(upper)) {
          const CGRect both = CGRectIntersection(a, b);
          if (!CGRectIsEmpty(both) && both.size.width > 1 && both.size.height > 1) meet = both;
        }
      }
      if (!meet) continue;
      const bool separated = std::any_of(walker.covers.begin(), walker.covers.end(), [&](const Cover& cover) {
        return cover.order > lower.order && cover.order <= upper.order &&
               CGRectContainsRect(CGRectInset(cover.visible, -kSlack, -kSlack), *meet);
      });
      if (separated) continue;
      findings.push_back({ScreenFinding::Kind::Overlap, describeText(upper),
                          "drawn over " + describeText(lower) + " at " + describeRect(*meet)});
    }
  }

  // A field's text against the edge of the box the field paints: nothing keeps it off the border.
  for (const DrawnText& text : walker.texts) {
    const auto* field = dynamic_cast<const UITextField*>(text.view);
    if (!field) continue;
    const auto background = field->backgroundColor();
    const bool box = (background && !background->isClear()) || field->borderStyle() != UITextBorderStyle::None;
    if (!box) continue;
    const CGRect frame = field->convertRectToView(field->bounds(), &walker.root());
    const CGRect line = text.lines.front();
    if (CGRectGetMinX(line) < CGRectGetMinX(frame) + 2 || CGRectGetMaxX(line) > CGRectGetMaxX(frame) - 2) {
      findings.push_back({ScreenFinding::Kind::FlushText, describeText(text),
                          "drawn " + describeRect(line) + " against the edge of its box " + describeRect(frame)});
    }
  }
}

// The data the caller expects: each text read within the seen lines of one view, the rows that show
// a seen text, and the pictures seen. A line is read where a person sees at least half of it and its
// glyphs stand apart from what is drawn under them (`drawn`, the screen at `scale`).
void judgeData(const Walker& walker, CGRect screen, const ScreenCheckOptions& options, const CGImage& drawn,
               CGFloat scale, std::vector<ScreenFinding>& findings) {
  // Per view a finding names, its seen lines run together (a web page's pieces of text as one).
  std::map<const UIView*, std::string> seenTexts;
  std::set<const UIView*> rows;
  for (const DrawnText& text : walker.texts) {
    // A bar names the screen with what its opener handed it; the data is what the page shows.
    const bool onBar = std::any_of(text.chain.begin(), text.chain.end(),
                                   [](const UIView* v) { return dynamic_cast<const UINavigationBar*>(v) != nullptr; });
    if (onBar) continue;
    std::string seen;
    for (size_t i = 0; i < text.lines.size() && i < text.lineTexts.size(); ++i) {
      const CGRect ink = inkOfLine(text.lines[i], text.pointSize);
      const CGRect shown = CGRectIntersection(CGRectIntersection(ink, text.clip), screen);
      CGFloat area = 0;
      size_t apart = 0;
      for (const CGRect& piece : seenOf(walker, text, shown)) {
        area += piece.size.width * piece.size.height;
        apart += pixelsApart(tallyPixels(drawn, {piece}, scale));
      }
      if (area >= ink.size.width * ink.size.height / 2 && apart >= kInkOfAGlyph) seen += withoutBlanks(text.lineTexts[i]);
    }
    if (seen.empty()) continue;
    seenTexts[text.owner] += seen;
    const auto cell = std::find_if(text.chain.rbegin(), text.chain.rend(), [](const UIView* v) { return isCell(*v); });
    if (cell != text.chain.rend()) rows.insert(*cell);
  }
  for (const std::string& expected : options.expectedTexts) {
    const std::string wanted = withoutBlanks(expected);
    const bool seen = std::any_of(seenTexts.begin(), seenTexts.end(),
                                  [&](const auto& owned) { return owned.second.find(wanted) != std::string::npos; });
    if (!seen) {
      findings.push_back({ScreenFinding::Kind::MissingData, "\"" + expected + "\"", "is not seen on the screen"});
    }
  }
  if (rows.size() < options.expectedRows) {
    findings.push_back({ScreenFinding::Kind::MissingData, "rows",
                        format("%zu rows show a text, %zu expected", rows.size(), options.expectedRows)});
  }
  if (options.expectedPictures == 0) return;
  size_t pictures = 0, flat = 0;
  for (const DrawnPicture& picture : walker.pictures) {
    if (pictures >= options.expectedPictures) break;
    const CGRect frame = picture.view->convertRectToView(picture.view->bounds(), &walker.root());
    const CGRect shown = CGRectIntersection(picture.visible, screen);
    std::vector<CGRect> seen = seenOf(walker, picture.order, shown);
    CGFloat area = 0;
    for (const CGRect& piece : seen) area += piece.size.width * piece.size.height;
    if (area <= 0 || area < frame.size.width * frame.size.height / 2) continue;
    // What the pixels drawn there show, a point in from the sides: an edge drawn between pixels
    // blends with what lies beside it, which would make a square of one colour read as two.
    const CGRect inside = CGRectInset(shown, 1, 1);
    for (CGRect& piece : seen) piece = CGRectIntersection(piece, inside);
    std::erase_if(seen, [](const CGRect& piece) { return CGRectIsEmpty(piece); });
    const ColourTally tally = tallyPixels(drawn, seen, scale);
    if (tally.total > 0 && static_cast<double>(pixelsApart(tally)) >= kPictureShare * static_cast<double>(tally.total)) {
      ++pictures;
    } else {
      ++flat;
    }
  }
  if (pictures < options.expectedPictures) {
    findings.push_back({ScreenFinding::Kind::MissingData, "pictures",
                        format("%zu pictures show, %zu expected", pictures, options.expectedPictures) +
                            (flat > 0 ? format("; %zu show nearly one colour", flat) : std::string())});
  }
}

}  // namespace

const char* ScreenFinding::kindName(Kind kind) {
  switch (kind) {
    case Kind::PastEdge: return "past edge";
    case Kind::CutText: return "cut text";
    case Kind::BlankContent: return "blank content";
    case Kind::UnderPage: return "under page";
    case Kind::PastBottom: return "past bottom";
    case Kind::Overlap: return "overlapping text";
    case Kind::UnderBar: return "under bar";
    case Kind::FlushText: return "flush text";
    case Kind::OverBar: return "over bar";
    case Kind::MissingData: return "missing data";
  }
  return "";
}

std::string ScreenFinding::toString() const { return std::string(kindName(kind)) + ": " + view + ": " + detail; }

std::vector<ScreenFinding> checkViewTree(UIView& root, CGRect screen, const ScreenCheckOptions& options) {
  root.layoutIfNeeded();
  Walker walker(root, screen);
  std::vector<const UIView*> chain;
  // Nothing clips the tree from outside: what runs past the screen is what is looked for.
  const CGRect everywhere = CGRectInset(screen, -1e6, -1e6);
  walker.walk(root, {everywhere, everywhere, 1, false}, chain);
  std::vector<ScreenFinding> findings = std::move(walker.findings);
  judgeTexts(walker, screen, findings);
  // The screen as drawn, for the checks that look at its pixels: drawn once, and only for those.
  constexpr CGFloat kScale = 1;
  std::optional<CGImage> drawn;
  const auto image = [&]() -> const CGImage& {
    if (!drawn) drawn = UIViewRenderer::imageOfView(root, kScale);
    return *drawn;
  };
  if (!options.expectedTexts.empty() || options.expectedRows > 0 || options.expectedPictures > 0) {
    judgeData(walker, screen, options, image(), kScale, findings);
  }

  // Pages under pages: a later page over most of an earlier one, neither inside the other, with
  // nothing opaque between them: of the later one's views around it, or drawn after the whole of the
  // earlier one.
  for (size_t i = 0; i < walker.pages.size(); ++i) {
    for (size_t j = i + 1; j < walker.pages.size(); ++j) {
      const Page& lower = walker.pages[i];
      const Page& upper = walker.pages[j];
      if (std::find(upper.chain.begin(), upper.chain.end(), lower.view) != upper.chain.end()) continue;
      const CGRect overlap = CGRectIntersection(lower.visible, upper.visible);
      if (CGRectIsEmpty(overlap) ||
          overlap.size.width * overlap.size.height < 0.5 * lower.visible.size.width * lower.visible.size.height) {
        continue;
      }
      size_t common = 0;
      while (common < lower.chain.size() && common < upper.chain.size() && lower.chain[common] == upper.chain[common]) ++common;
      if (coveredOpaquely(upper, common, overlap, root) || coveredBetween(walker.covers, lower, upper, overlap)) continue;
      findings.push_back({ScreenFinding::Kind::UnderPage, describeView(*lower.view),
                          describeRect(lower.visible) + " shows through " + describeView(*upper.view) + " " +
                              describeRect(upper.visible)});
    }
  }

  const bool blankCheck = options.expectContent || !walker.webViews.empty();
  if (blankCheck) {
    for (const UIView* web : walker.webViews) {
      const bool hasPage = [&] {
        if (const auto* ui = dynamic_cast<const UIWebView*>(web)) return !visibleTextOfHtml(ui->pageContent()).empty();
        if (const auto* wk = dynamic_cast<const WKWebView*>(web)) return !wk->visibleText().empty();
        return false;
      }();
      const CGRect frame = CGRectIntersection(web->convertRectToView(web->bounds(), &root), screen);
      if (hasPage && !CGRectIsEmpty(frame) && inkedPixels(image(), frame, kScale) < kInkOfAWord) {
        findings.push_back({ScreenFinding::Kind::BlankContent, describeView(*web),
                            "has a page and draws nothing in " + describeRect(frame)});
      }
    }
    if (options.expectContent) {
      CGRect area = options.contentArea.value_or(CGRect{});
      if (!options.contentArea) {
        CGFloat bottom = 0;
        for (const auto& tabBar : [&] {
               std::vector<const UITabBar*> bars;
               std::vector<const UIView*> stack = {&root};
               while (!stack.empty()) {
                 const UIView* v = stack.back();
                 stack.pop_back();
                 if (!isShown(*v)) continue;
                 if (const auto* bar = dynamic_cast<const UITabBar*>(v)) bars.push_back(bar);
                 for (const auto& s : v->subviews()) stack.push_back(s.get());
               }
               return bars;
             }()) {
          const CGRect frame = tabBar->convertRectToView(tabBar->bounds(), &root);
          if (CGRectGetMaxY(frame) >= CGRectGetMaxY(screen) - kSlack) bottom = std::max(bottom, frame.size.height);
        }
        area = CGRectMake(screen.origin.x, screen.origin.y + 64, screen.size.width, screen.size.height - 64 - bottom);
      }
      if (shareOfCommonestColour(image(), area, kScale) >= kBlankShare) {
        findings.push_back({ScreenFinding::Kind::BlankContent, root.className(),
                            "the content area " + describeRect(area) + " is one colour"});
      }
    }
  }
  return findings;
}

std::vector<ScreenFinding> checkScreen(UIWindow& window, const ScreenCheckOptions& options) {
  return checkViewTree(window, window.bounds(), options);
}

}  // namespace tavi
