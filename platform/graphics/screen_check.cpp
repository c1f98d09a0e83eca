#include "platform/graphics/screen_check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "platform/foundation/text.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/carousel_view.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_measure.h"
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
  }
  return name;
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
};

class Walker {
 public:
  Walker(UIView& root, CGRect screen) : root_(root), screen_(screen) {}

  // `clip` is what every clipping ancestor leaves; `sideClip` what those that scroll sideways
  // leave. A list that scrolls only up and down cuts a row at its side edge as a fault, not as a
  // scroll: that cut is judged against the window's edge as if the list did not clip.
  void walk(const UIView& view, CGRect clip, CGRect sideClip, std::vector<const UIView*>& chain) {
    if (!isShown(view)) return;
    const CGRect frame = view.convertRectToView(view.bounds(), &root_);
    const CGRect visible = CGRectIntersection(frame, clip);
    const CGRect sideVisible = CGRectIntersection(frame, sideClip);
    chain.push_back(&view);
    if (!CGRectIsEmpty(visible) && CGRectIntersectsRect(visible, screen_)) judge(view, frame, visible, sideVisible, chain);
    CGRect innerClip = clip, innerSideClip = sideClip;
    if (view.clipsToBounds()) innerClip = visible;
    const auto* scroll = dynamic_cast<const UIScrollView*>(&view);
    const bool sideways = dynamic_cast<const CarouselView*>(&view) ||
                          (scroll && (scroll->contentSize().width > scroll->bounds().size.width + kSlack ||
                                      scroll->isPagingEnabled()));
    if (sideways) {
      // What scrolls sideways is cut by the scroller when it clips, else by the window (a carousel
      // narrower than the window that lets its next page peek in).
      innerSideClip = view.clipsToBounds() ? sideVisible : CGRectIntersection(sideClip, screen_);
    }
    // A clipping view whose visible part is empty shows none of its subviews.
    if (!(view.clipsToBounds() && CGRectIsEmpty(visible))) {
      for (const auto& subview : view.subviews()) {
        if (subview) walk(*subview, innerClip, innerSideClip, chain);
      }
    }
    chain.pop_back();
  }

  std::vector<ScreenFinding> findings;
  std::vector<Page> pages;
  std::vector<const UIView*> webViews;

 private:
  void judge(const UIView& view, CGRect frame, CGRect visible, CGRect sideVisible, const std::vector<const UIView*>& chain) {
    const auto* label = dynamic_cast<const UILabel*>(&view);
    // A control's own title is judged with the control.
    const bool insideControl = std::any_of(chain.begin(), chain.end() - 1, [](const UIView* ancestor) {
      return dynamic_cast<const UIControl*>(ancestor) != nullptr;
    });
    const bool judged = !insideControl && (dynamic_cast<const UIControl*>(&view) || (label && !label->text().empty()));
    if (judged && !CGRectIsEmpty(sideVisible) &&
        (CGRectGetMinX(sideVisible) < CGRectGetMinX(screen_) - kSlack ||
         CGRectGetMaxX(sideVisible) > CGRectGetMaxX(screen_) + kSlack)) {
      findings.push_back({ScreenFinding::Kind::PastEdge, describeView(view),
                          "runs " + describeRect(sideVisible) + " past a window " + format("%g", screen_.size.width) +
                              " wide"});
    }
    if (label && !insideControl && cutWithoutEllipsis(*label)) {
      std::string shown;
      for (const auto& line : label->displayedLines()) shown += (shown.empty() ? "" : "|") + line;
      findings.push_back({ScreenFinding::Kind::CutText, describeView(view),
                          "reads \"" + shown + "\" in " + describeRect(frame)});
    }
    if (dynamic_cast<const UIWebView*>(&view) || dynamic_cast<const WKWebView*>(&view)) webViews.push_back(&view);
    const CGFloat area = visible.size.width * visible.size.height;
    if (dynamic_cast<const UIScrollView*>(&view) && area >= screen_.size.width * screen_.size.height / 4) {
      pages.push_back({&view, visible, order_++, chain});
    }
  }

  UIView& root_;
  CGRect screen_;
  size_t order_ = 0;
};

// Among the pixels of `area` (points), read every `step`th in each direction: how many were read and
// how many of them share the commonest colour, `colourOf(x, y)` saying which pixels count as one.
struct ColourTally {
  size_t most = 0;
  size_t total = 0;
};
template <class ColourOf>
ColourTally tallyColours(const CGImage& image, CGRect area, CGFloat scale, int step, ColourOf colourOf) {
  std::map<uint32_t, size_t> counts;
  ColourTally tally;
  const int x0 = std::max(0, static_cast<int>(area.origin.x * scale));
  const int y0 = std::max(0, static_cast<int>(area.origin.y * scale));
  const int x1 = std::min(image.pixelWidth(), static_cast<int>(CGRectGetMaxX(area) * scale));
  const int y1 = std::min(image.pixelHeight(), static_cast<int>(CGRectGetMaxY(area) * scale));
  for (int y = y0; y < y1; y += step) {
    for (int x = x0; x < x1; x += step) {
      ++counts[colourOf(x, y)];
      ++tally.total;
    }
  }
  for (const auto& [colour, count] : counts) tally.most = std::max(tally.most, count);
  return tally;
}

// The share of `image`'s pixels inside `area` (points) that are of its most common colour.
double shareOfCommonestColour(const CGImage& image, CGRect area, CGFloat scale) {
  const ColourTally tally = tallyColours(image, area, scale, 2, [&image](int x, int y) {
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
  const ColourTally tally = tallyColours(
      image, area, scale, 1, [&image](int x, int y) { return image.data()[y * image.pixelWidth() + x]; });
  return tally.total - tally.most;
}

constexpr size_t kInkOfAWord = 20;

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

}  // namespace

const char* ScreenFinding::kindName(Kind kind) {
  switch (kind) {
    case Kind::PastEdge: return "past edge";
    case Kind::CutText: return "cut text";
    case Kind::BlankContent: return "blank content";
    case Kind::UnderPage: return "under page";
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
  walker.walk(root, everywhere, everywhere, chain);
  std::vector<ScreenFinding> findings = std::move(walker.findings);

  // Pages under pages: a later page over most of an earlier one, neither inside the other, with
  // nothing opaque of the later one's between them.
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
      if (coveredOpaquely(upper, common, overlap, root)) continue;
      findings.push_back({ScreenFinding::Kind::UnderPage, describeView(*lower.view),
                          describeRect(lower.visible) + " shows through " + describeView(*upper.view) + " " +
                              describeRect(upper.visible)});
    }
  }

  const bool blankCheck = options.expectContent || !walker.webViews.empty();
  if (blankCheck) {
    constexpr CGFloat kScale = 1;
    const CGImage image = UIViewRenderer::imageOfView(root, kScale);
    for (const UIView* web : walker.webViews) {
      const bool hasPage = [&] {
        if (const auto* ui = dynamic_cast<const UIWebView*>(web)) return !visibleTextOfHtml(ui->pageContent()).empty();
        if (const auto* wk = dynamic_cast<const WKWebView*>(web)) return !wk->visibleText().empty();
        return false;
      }();
      const CGRect frame = CGRectIntersection(web->convertRectToView(web->bounds(), &root), screen);
      if (hasPage && !CGRectIsEmpty(frame) && inkedPixels(image, frame, kScale) < kInkOfAWord) {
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
      if (shareOfCommonestColour(image, area, kScale) >= kBlankShare) {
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
