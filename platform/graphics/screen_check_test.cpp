/*
 * Exercises the screen check by building small view trees in a window and comparing what it
 * reports with a fixed list. The first tests cover faults of layout and drawing; the later ones
 * name the data, pictures or content a screen should show and test when these count as seen.
 * Table-driven tests build a new window for each row through whiteWindow, and most compare the
 * shortened findings of foundOn, so wording and frames in the details can change freely. The
 * fixture must have installed the graphics backend first, because some verdicts depend on the
 * pixels drawn.
 */
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/screen_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/clock.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace screen_check_test {
namespace {

// Puts the UI state back to its start on both sides of a test, so that a window made key in one
// test is not there for the next. The clock is a member, so it exists before SetUp runs and
// outlives TearDown.
class ScreenCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend goes in before any view is made: the tests measure text, render windows and
    // judge drawn pixels.
    CGGraphicsInstallBackend();
    tavi::resetUIState();
  }
  void TearDown() override { tavi::resetUIState(); }

  // Time stands still unless a test moves it with advanceClock, as the presentation test does to
  // let the new screen settle.
  tavi::ScopedManualClock clock;
};

// The 15-point font is what the widths in the cases are reckoned from: a Chinese character takes
// about 15 points, so four need about 60. The default break mode ends a long text in an ellipsis,
// which the check accepts as a proper cut; cases about cut text pass another mode.
std::shared_ptr<UILabel> label(CGRect frame, std::string text, NSLineBreakMode mode = NSLineBreakMode::ByTruncatingTail) {
  auto l = std::make_shared<UILabel>(frame);
  l->setText(std::move(text));
  l->setFont(UIFont::systemFontOfSize(15));
  l->setLineBreakMode(mode);
  return l;
}

// A page scrolled `offset` points up under an opaque bar at the window's top, its line `text` 60
// points into its content; the bar paints `strip` points above it.
void pageScrolledUnderBar(UIView& root, CGFloat offset, std::string text, CGFloat strip) {
  // The line lands at window y = 60 - offset and is 20 points high. Offset 20 puts it at 40 to 60,
  // behind the bar (20 to 64); offset 60 at 0 to 20, wholly in the strip above the bar; offset 50
  // at 10 to 30, across both. The offset is not the resting one, so what the bar hides here counts
  // as scrolled there by the person.
  auto page = tavi::makeUI<UIScrollView>(CGRectMake(0, 0, 320, 568));
  page->setContentSize({320, 1200});
  page->setContentOffset({0, offset});
  page->addSubview(label(CGRectMake(16, 60, 120, 20), std::move(text)));
  root.addSubview(page);
  auto bar = std::make_shared<UINavigationBar>(CGRectMake(0, 20, 320, 44));
  bar->setBackgroundColor(UIColor::whiteColor());
  bar->setTopStripHeight(strip);
  // The bar goes in after the page, so it is drawn over it. Callers also rely on the page being
  // the root's first subview.
  root.addSubview(bar);
}

// A clear list in an overlay over a list, a light grey ground under it: the overlay's own, beside
// the clear list, or one drawn inside the lower list (`groundInside`).
void clearListOverAList(UIView& root, bool groundInside) {
  // 320 by 200 points is about 35% of the 320×568 window, above the quarter a scroll view must
  // cover to be judged as a page.
  const CGRect frame = CGRectMake(0, 64, 320, 200);
  auto lower = tavi::makeUI<UITableView>(frame, UITableViewStyle::Plain);
  root.addSubview(lower);
  auto overlay = std::make_shared<UIView>(frame);
  auto ground = std::make_shared<UIView>(overlay->bounds());
  // The ground is opaque in both variants, so the place where it is added is the sole difference
  // between the two cases. It must be added before the clear list, or it would cover that list
  // instead of lying under it.
  ground->setBackgroundColor(UIColor(0.97, 0.97, 0.98, 1));
  (groundInside ? *lower : *overlay).addSubview(ground);
  // Its background is cleared explicitly because a plain table paints one of its own, which would
  // hide the lower list and leave nothing to find.
  auto clear = tavi::makeUI<UITableView>(overlay->bounds(), UITableViewStyle::Plain);
  clear->setBackgroundColor(UIColor::clearColor());
  overlay->addSubview(clear);
  root.addSubview(overlay);
}

// A white 320×568 window holding what `build` makes.
std::shared_ptr<UIWindow> whiteWindow(const std::function<void(UIView& root)>& build) {
  // The window is made key and visible before build runs, so views are added to a window already
  // on screen. The white ground matters to several cases: white text on it cannot be seen, and a
  // white box on it still counts as painted.
  auto window = tavi::makeUI<UIWindow>(CGRectMake(0, 0, 320, 568));
  window->setBackgroundColor(UIColor::whiteColor());
  window->makeKeyAndVisible();
  build(*window);
  return window;
}

// What the check finds on the window, each as "kind: view".
std::vector<std::string> foundOn(UIWindow& window, const tavi::ScreenCheckOptions& options = {}) {
  // Findings keep the order in which the check returns them, and the tests compare whole vectors,
  // so a change of order fails them as a missing finding would.
  std::vector<std::string> found;
  for (const auto& finding : tavi::checkScreen(window, options)) {
    const std::string text = finding.toString();
    // Cuts at the second colon and space, the first being the one after the kind: "missing data:
    // pictures: 0 pictures show" becomes "missing data: pictures". With no second separator, find
    // gives npos and the whole string stays. A view's text holding an ASCII colon and space would
    // be cut short there; the full-width colon in the stock headlines does not match.
    found.push_back(text.substr(0, text.find(": ", text.find(": ") + 2)));
  }
  return found;
}

// Each case builds one screen's content on a white 320×568 window and names what the check finds
// ("kind: view"), nothing for a screen that is right.
TEST_F(ScreenCheckTest, FindsWhatAPersonSeesWrongAndNothingOnARightScreen) {
  // `found` must list the complete result in order, so a case also fails on a finding it did not
  // mean to cause. Keep the other views of a case clear of bars, edges and each other's glyphs.
  struct Case {
    const char* name;
    std::function<void(UIView& root)> build;
    std::vector<std::string> found;
  };
  // Many rows pair a fault with a near miss that differs in one property, so that both sides of a
  // rule are held. When changing one, keep that single difference.
  const Case cases[] = {
      {"a label inside the window", [](UIView& root) { root.addSubview(label(CGRectMake(10, 100, 300, 20), "已添加")); }, {}},
      {"a label running past the right edge",
       [](UIView& root) { root.addSubview(label(CGRectMake(280, 100, 60, 20), "已添加")); },
       {"past edge: UILabel \"已添加\""}},
      {"a button past the left edge",
       [](UIView& root) {
         // Spans x = -20 to 40, so its first 20 points lie beyond the left edge. The finding names
         // the button by its title and is given once, not again for the title's own label.
         auto button = std::make_shared<UIButton>(CGRectMake(-20, 100, 60, 30));
         button->setTitle("删除", UIControlStateNormal);
         root.addSubview(button);
       },
       {"past edge: UIButton \"删除\""}},
      {"a row cut by its clipping list, a page wholly outside and an empty label",
       [](UIView& root) {
         // The content is 640 wide in a 320 frame, so this list scrolls sideways and may hide part
         // of a row. The empty label further down spans 300 to 400 with no such list around it,
         // and is passed over because it has no text.
         auto list = tavi::makeUI<UIScrollView>(CGRectMake(0, 64, 320, 200));
         list->setClipsToBounds(true);
         list->setContentSize({640, 400});
         list->addSubview(label(CGRectMake(300, 10, 100, 20), "一行"));   // cut by the list at 320
         list->addSubview(label(CGRectMake(330, 10, 100, 20), "下一页"));  // the next page
         root.addSubview(list);
         root.addSubview(label(CGRectMake(300, 400, 100, 20), ""));
       },
       {}},
      {"a row laid out wider than its up-and-down list, cut by the list's side",
       [](UIView& root) {
         // The button spans 310 to 361 and is cut at 320, but a table scrolls up and down, so no
         // scrolling brings the other 41 points into view. That is what sets this apart from the
         // sideways list before it.
         auto list = tavi::makeUI<UITableView>(CGRectMake(0, 64, 320, 400), UITableViewStyle::Plain);
         auto row = std::make_shared<UIView>(CGRectMake(0, 0, 375, 44));
         auto toggle = std::make_shared<UIButton>(CGRectMake(310, 7, 51, 31));
         toggle->setTitle("开", UIControlStateNormal);
         row->addSubview(toggle);
         list->addSubview(row);
         root.addSubview(list);
       },
       {"past edge: UIButton \"开\""}},
      {"a list wider than the window shows its row past the edge",
       [](UIView& root) {
         // The list's own clip is at 375, beyond the window, so it is the window's edge at 320
         // that cuts the label (300 to 370). No content width is set that would let it scroll
         // sideways.
         auto list = tavi::makeUI<UIScrollView>(CGRectMake(0, 64, 375, 200));
         list->setClipsToBounds(true);
         list->addSubview(label(CGRectMake(300, 10, 70, 20), "开关"));
         root.addSubview(list);
       },
       {"past edge: UILabel \"开关\""}},
      {"a header laid out for 375 points: its last button lies wholly beside the window",
       [](UIView& root) {
         // The button begins at 341, 21 points beyond the window's edge, so no part of it shows.
         // It must still be reported, since nothing here can scroll it into view; being wholly
         // outside is not an excuse by itself.
         auto header = std::make_shared<UIView>(CGRectMake(0, 64, 375, 80));
         auto expand = std::make_shared<UIButton>(CGRectMake(341, 26, 28, 28));
         expand->setTitle("⌃", UIControlStateNormal);
         header->addSubview(expand);
         root.addSubview(header);
       },
       {"past edge: UIButton \"⌃\""}},
      {"beside the window but not shown: below the window, in a folded panel, on a sideways list's next page",
       [](UIView& root) {
         // Three labels start at x = 330, beyond the edge like the button before, but each has a
         // reason to be left alone: this one is also below the window at y = 700, the next sits in
         // a clipping panel of height 0, and the last can be reached by scrolling sideways.
         root.addSubview(label(CGRectMake(330, 700, 60, 20), "下面"));
         auto folded = std::make_shared<UIView>(CGRectMake(0, 100, 375, 0));
         folded->setClipsToBounds(true);
         folded->addSubview(label(CGRectMake(330, 10, 40, 20), "折叠"));
         root.addSubview(folded);
         auto list = tavi::makeUI<UIScrollView>(CGRectMake(0, 200, 320, 100));
         list->setClipsToBounds(true);
         list->setContentSize({640, 100});
         list->addSubview(label(CGRectMake(330, 10, 60, 20), "下一页"));
         root.addSubview(list);
       },
       {}},
      {"text cut without an ellipsis, with one, and a wrapped text short of height",
       [](UIView& root) {
         // The first two labels have the same text and the same width of 30, too narrow for it;
         // the break mode alone decides. The default ends in an ellipsis and passes.
         root.addSubview(label(CGRectMake(10, 100, 30, 20), "15.58%", NSLineBreakMode::ByClipping));
         root.addSubview(label(CGRectMake(10, 130, 30, 20), "15.58%"));
         // Ten characters of about 15 points, four to a line in 60 points, need three lines, while
         // a height of 20 has room for one. Zero lines means no limit, so it is the height that
         // cuts the text.
         auto wrapped = label(CGRectMake(10, 160, 60, 20), "一二三四五六七八九十", NSLineBreakMode::ByWordWrapping);
         wrapped->setNumberOfLines(0);
         root.addSubview(wrapped);
       },
       {"cut text: UILabel \"15.58%\"", "cut text: UILabel \"一二三四五六七八九十\""}},
      {"a list over a list: plain lists hide what is behind them; a clear one does not",
       [](UIView& root) {
         // Neither table is given a background here: the one a plain table paints by default has
         // to be enough to separate the two.
         root.addSubview(tavi::makeUI<UITableView>(CGRectMake(0, 64, 320, 504), UITableViewStyle::Plain));
         root.addSubview(tavi::makeUI<UITableView>(CGRectMake(0, 64, 320, 504), UITableViewStyle::Plain));
       },
       {}},
      {"a clear list over a list",
       [](UIView& root) {
         root.addSubview(tavi::makeUI<UITableView>(CGRectMake(0, 64, 320, 504), UITableViewStyle::Plain));
         auto clear = tavi::makeUI<UITableView>(CGRectMake(0, 64, 320, 504), UITableViewStyle::Plain);
         clear->setBackgroundColor(UIColor::clearColor());
         root.addSubview(clear);
       },
       {"under page: UITableView"}},
      {"a clear list over a list, on an overlay's opaque ground beside it",
       [](UIView& root) { clearListOverAList(root, false); },
       {}},
      {"a clear list over a list, the overlay's ground drawn inside the lower list",
       [](UIView& root) { clearListOverAList(root, true); },
       {"under page: UITableView"}},
      {"the page a pager shows, laid out wider than the window; the half of the next page is scrolled away",
       [](UIView& root) {
         // A pager does scroll sideways, yet the page it shows is meant to be seen whole, so its
         // label from 300 to 370 is a fault. The next page starts at 320, exactly at the clip, and
         // its label is outside the window and not judged.
         auto pager = tavi::makeUI<UIScrollView>(CGRectMake(0, 64, 320, 300));
         pager->setClipsToBounds(true);
         pager->setPagingEnabled(true);
         pager->setContentSize({640, 300});
         auto shown = std::make_shared<UIView>(CGRectMake(0, 0, 375, 300));
         shown->addSubview(label(CGRectMake(300, 10, 70, 20), "2.97千亿"));
         auto next = std::make_shared<UIView>(CGRectMake(320, 0, 320, 300));
         next->addSubview(label(CGRectMake(0, 10, 70, 20), "下一页"));
         pager->addSubview(shown);
         pager->addSubview(next);
         root.addSubview(pager);
       },
       {"past edge: UILabel \"2.97千亿\""}},
      // A field ends a placeholder too long for it in "…" itself: only the button's clipped title is wrong.
      {"a button title cut with no ellipsis; a long placeholder the field ends in an ellipsis; a short one",
       [](UIView& root) {
         // The placeholder has 18 characters, most of them about 15 points wide, for a field of
         // 120. The two fields are given no background and no border, so there is no painted box
         // for their text to lie flush against.
         auto cut = std::make_shared<UITextField>(CGRectMake(10, 100, 120, 40));
         cut->setPlaceholder("请设置新密码（6到16位字母或数字）");
         cut->setFont(UIFont::systemFontOfSize(15));
         root.addSubview(cut);
         auto fits = std::make_shared<UITextField>(CGRectMake(10, 150, 300, 40));
         fits->setPlaceholder("请输入手机号");
         root.addSubview(fits);
         auto button = std::make_shared<UIButton>(CGRectMake(10, 200, 30, 30));
         button->setTitle("添加自选", UIControlStateNormal);
         // The mode is set on the title's label, which is what the check measures; the finding
         // still carries the button's name.
         button->titleLabel()->setLineBreakMode(NSLineBreakMode::ByClipping);
         root.addSubview(button);
       },
       {"cut text: UIButton \"添加自选\""}},
      {"a button and a text below the window, a button under the tab bar; a list's rows past its bottom",
       [](UIView& root) {
         // Ends at 574, 6 points below the window, while the button added after the log ends at
         // 520, one point under the tab bar that starts at 519. The findings name both buttons
         // before the label, although the label is added between them.
         auto send = std::make_shared<UIButton>(CGRectMake(10, 530, 300, 44));
         send->setTitle("发送打听", UIControlStateNormal);
         root.addSubview(send);
         // The text starts with a line break, and the expected name shows it as a backslash and an
         // n, so a finding stays on one line.
         auto log = label(CGRectMake(15, 480, 290, 160), "\nAll Done", NSLineBreakMode::ByWordWrapping);
         log->setNumberOfLines(0);
         root.addSubview(log);
         auto covered = std::make_shared<UIButton>(CGRectMake(10, 480, 100, 40));
         covered->setTitle("确定", UIControlStateNormal);
         root.addSubview(covered);
         auto list = tavi::makeUI<UIScrollView>(CGRectMake(200, 64, 120, 300));
         // The content is 900 high in a frame of 300, so the row at 520 can be scrolled up and is
         // not reported, although it now lies at window y = 584, below the bottom.
         list->setContentSize({120, 900});
         list->addSubview(label(CGRectMake(0, 520, 100, 20), "第十行"));
         root.addSubview(list);
         root.addSubview(std::make_shared<UITabBar>(CGRectMake(0, 519, 320, 49)));
       },
       {"past bottom: UIButton \"发送打听\"", "past bottom: UIButton \"确定\"", "past bottom: UILabel \"\\nAll Done\""}},
      {"a code and a price drawn over each other; a badge on a white box over a name",
       [](UIView& root) {
         // Left-aligned, the code's glyphs start at 100 and run past 130, where the price begins.
         // One finding is given for the pair, under the name of the text drawn later.
         root.addSubview(label(CGRectMake(100, 100, 80, 20), "600036"));
         root.addSubview(label(CGRectMake(130, 100, 80, 20), "33.65"));
         root.addSubview(label(CGRectMake(100, 200, 80, 20), "塔维演示"));
         auto badge = label(CGRectMake(120, 200, 40, 20), "新");
         // This background is what makes the badge a layer of its own; without it the badge's
         // glyph would meet the name's and be reported.
         badge->setBackgroundColor(UIColor::whiteColor());
         root.addSubview(badge);
         // The two frames share the points from 318 to 320, but the glyphs inside them do not
         // touch. It is glyphs that are compared, not frames.
         root.addSubview(label(CGRectMake(100, 300, 80, 20), "上一行"));
         root.addSubview(label(CGRectMake(100, 318, 80, 20), "下一行"));
       },
       {"overlapping text: UILabel \"33.65\""}},
      {"a page's first line under an opaque bar; a list at rest below it and a pull-to-refresh line above its content",
       [](UIView& root) {
         // At rest with offset 0, so its line at 30 to 50 lies behind the bar (20 to 64) with no
         // scrolling by the person to explain it.
         auto page = tavi::makeUI<UIScrollView>(CGRectMake(0, 0, 160, 568));
         page->addSubview(label(CGRectMake(16, 30, 120, 20), "年终模拟炒股大赛"));
         root.addSubview(page);
         auto list = tavi::makeUI<UIScrollView>(CGRectMake(160, 0, 160, 568));
         // With an inset of 64 the resting offset is -64, so the row at 10 shows at 74, clear of
         // the bar. The refresh line at -40 shows at 24, behind the bar, but it is above the
         // content's start and so is not a text of the page as it opens.
         list->setContentInset({64, 0, 0, 0});
         list->setContentOffset({0, -64});
         list->addSubview(label(CGRectMake(0, 10, 120, 20), "第一行"));
         list->addSubview(label(CGRectMake(0, -40, 120, 20), "下拉刷新"));
         root.addSubview(list);
         auto bar = std::make_shared<UINavigationBar>(CGRectMake(0, 20, 320, 44));
         bar->setBackgroundColor(UIColor::whiteColor());
         root.addSubview(bar);
       },
       {"under bar: UILabel \"年终模拟炒股大赛\""}},
      {"the same page scrolled by the person under the bar",
       [](UIView& root) { pageScrolledUnderBar(root, 20, "年终模拟炒股大赛", 0); },
       {}},
      {"a page scrolled up into the status bar's strip that its bar leaves unpainted",
       [](UIView& root) { pageScrolledUnderBar(root, 60, "十年老股民", 0); },
       {"over bar: UILabel \"十年老股民\""}},
      {"the same page under a bar that paints the strip above it",
       [](UIView& root) { pageScrolledUnderBar(root, 60, "十年老股民", 20); },
       {}},
      {"a view of the page laid over the bar; a panel over the whole window outside the stack",
       [](UIView& root) {
         // The bar and the legend share this view as the stack; the panel is its sibling. Both
         // labels lie at 30 to 50 over the bar, and the container alone decides that the legend is
         // reported and the panel's text is not.
         auto stack = std::make_shared<UIView>(CGRectMake(0, 0, 320, 568));
         auto bar = std::make_shared<UINavigationBar>(CGRectMake(0, 20, 320, 44));
         bar->setBackgroundColor(UIColor::whiteColor());
         bar->setTopStripHeight(20);
         stack->addSubview(bar);
         stack->addSubview(label(CGRectMake(16, 30, 120, 20), "图例"));
         root.addSubview(stack);
         auto panel = std::make_shared<UIView>(CGRectMake(0, 0, 320, 568));
         // The panel is translucent, so the legend beneath it is still seen and must be reported.
         // Its own label starts at 180, clear of the legend, so that no overlap is found.
         panel->setBackgroundColor(UIColor(1, 1, 1, 0.8));
         panel->addSubview(label(CGRectMake(180, 30, 120, 20), "发起群聊"));
         root.addSubview(panel);
       },
       {"over bar: UILabel \"图例\""}},
      // The legend beside a pie, the page scrolled to its end: its line runs across the strip and
      // the bar below it, which hide it together.
      {"a line of the page that the bar and the strip above it hide together",
       [](UIView& root) { pageScrolledUnderBar(root, 50, "现金", 20); },
       {}},
      {"over the strip the bar leaves unpainted, nothing seen: a hidden label, one faded by the views around it, one clipped away",
       [](UIView& root) {
         // An empty text leaves just the page and the bar; the labels under test are then added to
         // the page, the root's first subview. Scrolled by 60, content y = 60 is at the window's
         // top.
         pageScrolledUnderBar(root, 60, "", 0);
         auto page = root.subviews().front();
         auto hidden = label(CGRectMake(16, 60, 120, 20), "图例");
         hidden->setHidden(true);
         page->addSubview(hidden);
         auto faded = std::make_shared<UIView>(CGRectMake(0, 60, 320, 20));
         // The two alphas multiply: 0.05 × 0.1 = 0.005, below the 0.01 at which a view stops being
         // judged. Either alone is above it, so this holds only if the alphas of the surrounding
         // views are taken in.
         faded->setAlpha(0.05);
         auto legend = label(CGRectMake(150, 0, 120, 20), "50.00%");
         legend->setAlpha(0.1);
         faded->addSubview(legend);
         page->addSubview(faded);
         // The card starts at 90 and its label at -30 inside it, which is content y = 60 and so
         // the strip again. The card's clip removes it, as it lies wholly above the card.
         auto card = std::make_shared<UIView>(CGRectMake(0, 90, 320, 100));
         card->setClipsToBounds(true);
         card->addSubview(label(CGRectMake(16, -30, 120, 20), "现金"));
         page->addSubview(card);
       },
       {}},
      {"a name past the white card of its cell; a name past a cell that paints nothing",
       [](UIView& root) {
         // The window turns light grey so that the white card shows as a box with a visible end.
         root.setBackgroundColor(UIColor(0.96, 0.96, 0.96, 1));
         for (const bool card : {true, false}) {
           auto cell = tavi::makeUI<UICollectionViewCell>(CGRectMake(card ? 15 : 150, 200, 96, 96));
           if (card) cell->contentView()->setBackgroundColor(UIColor::whiteColor());
           // The label ends at 100 in a cell 96 high, 4 points past the bottom, in both cells. It
           // looks cut only against a painted card; the other cell has no edge to be seen.
           cell->contentView()->addSubview(label(CGRectMake(8, 80, 84, 20), card ? "小鹿" : "老周"));
           root.addSubview(cell);
         }
       },
       {"cut text: UILabel \"小鹿\""}},
      {"a placeholder against the edge of its white box; one kept inside its border",
       [](UIView& root) {
         // A background with no border style gives the placeholder no margin, so it starts at the
         // box's side. White on the white window still counts as a painted box. The rounded border
         // of the second field brings its own margin.
         auto flush = std::make_shared<UITextField>(CGRectMake(10, 100, 300, 44));
         flush->setPlaceholder("请输入手机号");
         flush->setBackgroundColor(UIColor::whiteColor());
         root.addSubview(flush);
         auto kept = std::make_shared<UITextField>(CGRectMake(10, 160, 300, 44));
         kept->setPlaceholder("请输入验证码");
         kept->setBorderStyle(UITextBorderStyle::RoundedRect);
         root.addSubview(kept);
       },
       {"flush text: UITextField \"请输入手机号\""}},
      {"a web page shown as its text",
       [](UIView& root) {
         auto web = tavi::makeUI<UIWebView>(CGRectMake(0, 64, 320, 504));
         root.addSubview(web);
         // The page must draw real glyphs for this to pass: a web view with visible text and no
         // pixels would be reported as blank.
         web->loadHTMLString(
             "<h1>公告</h1><p>今日开市。交易时间为<b>9:30</b>至15:00，详见<a href=\"https://a.cn\">交易规则</a>。</p>"
             "<h2>风险提示</h2><p>股市有风险，投资需谨慎。<br>本页内容仅供参考。</p>",
             "");
       },
       {}},
  };
  // The loop variable has to be a reference: the picture's number comes from subtracting the
  // array's start from its address, which a copy would break. Inserting a case therefore shifts
  // the file names of those after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = whiteWindow(c.build);
    EXPECT_EQ(foundOn(*window), c.found);
    // The picture is written whether or not the comparison before it failed, since that is an
    // EXPECT, so a failing case can be looked at.
    EXPECT_TRUE(UIViewRenderer::writePNG(*window, tavi::testOutputPath("screen_check_" + std::to_string(&c - cases) + ".png"), 2));
  }
}

// A conversation with its back item under its bar, and a picker presented over the whole window
// with a bar of its own: the conversation is not seen, so nothing of it lies under the picker's bar.
TEST_F(ScreenCheckTest, AScreenUnderAFullScreenPresentedOneIsNotJudgedUnderItsBar) {
  auto window = tavi::makeUI<UIWindow>(CGRectMake(0, 0, 320, 568));
  window->setBackgroundColor(UIColor::whiteColor());
  auto conversation = tavi::makeUI<UIViewController>();
  conversation->view()->setBackgroundColor(UIColor::whiteColor());
  conversation->view()->addSubview(label(CGRectMake(16, 100, 200, 20), "今天大盘怎么看"));
  conversation->navigationItem().setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(label(CGRectMake(0, 0, 40, 20), "消息")));
  auto stack = tavi::makeUI<UINavigationController>(conversation);
  window->setRootViewController(stack);
  window->makeKeyAndVisible();
  // A first check before anything is presented: it shows that the conversation is right by itself,
  // so that a finding further down comes from the presentation.
  for (const auto& finding : tavi::checkScreen(*window)) ADD_FAILURE() << finding.toString();

  auto grid = tavi::makeUI<UIViewController>();
  // The opaque view is what hides the conversation, together with the second stack's own bar.
  // Without it the texts beneath would still be seen and judged.
  grid->view()->setBackgroundColor(UIColor::whiteColor());
  grid->view()->addSubview(label(CGRectMake(120, 270, 80, 20), "没有照片"));
  grid->setTitle("照片");
  stack->presentViewController(tavi::makeUI<UINavigationController>(grid), false);
  // The presentation is not animated, but the clock is still moved on and the window laid out, so
  // that the check sees the settled tree.
  tavi::advanceClock(1.0);
  window->layoutIfNeeded();
  for (const auto& finding : tavi::checkScreen(*window)) ADD_FAILURE() << finding.toString();
  EXPECT_TRUE(UIViewRenderer::writePNG(*window, tavi::testOutputPath("screen_check_presented.png"), 2));
}

// The data a screen was opened with is found only where a person sees it: a stock's name in the
// window, not under the bar, not behind a panel drawn over it, not clipped away or hidden; and a
// list shows as many rows with a text as asked.
TEST_F(ScreenCheckTest, TheDataAScreenWasOpenedWithIsFoundOnlyWhereAPersonSeesIt) {
  // `text` and `rows` go into the options together. Zero rows leaves the rows out of the
  // judgement.
  struct Case {
    const char* name;
    std::function<void(UIView& root)> build;
    std::string text;  // expected, with the rows
    size_t rows;
    std::vector<std::string> found;
  };
  // With the strip the bar paints from 0 to 64 without a gap. Cases call this last, so that it is
  // drawn over the content, or fetch it straight afterwards as the last subview.
  const auto bar = [](UIView& root) {
    auto navigation = std::make_shared<UINavigationBar>(CGRectMake(0, 20, 320, 44));
    navigation->setBackgroundColor(UIColor::whiteColor());
    navigation->setTopStripHeight(20);
    root.addSubview(navigation);
  };
  // Three cells of 60 points from y = 200, well inside the window, with a text in the first
  // `shown` of them. The container is a plain scroll view, so rows are recognised by their cells.
  // Their texts differ from the expected name: a row counts for showing a text, not for showing
  // that one.
  const auto list = [](UIView& root, int shown) {
    auto table = tavi::makeUI<UIScrollView>(CGRectMake(0, 200, 320, 368));
    for (int row = 0; row < 3; ++row) {
      auto cell = tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
      cell->setFrame(CGRectMake(0, row * 60, 320, 60));
      if (row < shown) cell->contentView()->addSubview(label(CGRectMake(16, 20, 200, 20), "股友 " + std::to_string(row)));
      table->addSubview(cell);
    }
    root.addSubview(table);
  };
  // Being cut with an ellipsis is no layout fault, yet it does lose data: the name in a label 40
  // wide, where it needs about 60, gives a missing text and no cut text.
  const Case cases[] = {
      {"the name on two lines below the bar, and the rows",
       [&](UIView& root) {
         // Sixteen characters of about 15 points take two lines in a width of 150, so the expected
         // text must be joined across the lines of one label to be found.
         auto title = label(CGRectMake(16, 80, 150, 50), "浦发银行：主力资金连续三日净流入", NSLineBreakMode::ByWordWrapping);
         title->setNumberOfLines(0);
         root.addSubview(title);
         list(root, 3);
         bar(root);
       },
       "浦发银行：主力资金连续三日净流入",
       3,
       {}},
      {"the name under the bar; two rows of three with a text",
       [&](UIView& root) {
         // One misplaced label gives two findings: it is under the bar on an unscrolled page, and
         // a person cannot read it. The third comes from the list, which shows two rows with text
         // where three are asked for.
         root.addSubview(label(CGRectMake(16, 30, 288, 20), "浦发银行"));
         list(root, 2);
         bar(root);
       },
       "浦发银行",
       3,
       {"under bar: UILabel \"浦发银行\"", "missing data: \"浦发银行\"", "missing data: rows"}},
      {"a web page's heading wrapped over two lines",
       [&](UIView& root) {
         auto web = tavi::makeUI<UIWebView>(CGRectMake(0, 64, 200, 504));
         root.addSubview(web);
         web->loadHTMLString("<h1>浦发银行：主力资金连续三日净流入</h1><p>证券时报</p>", "");
       },
       "浦发银行：主力资金连续三日净流入",
       0,
       {}},
      {"the name only in the bar's title",
       [&](UIView& root) {
         bar(root);
         auto title = label(CGRectMake(100, 12, 120, 20), "浦发银行");
         // The bar was added just before, so it is the last subview. The title shows clearly, but
         // a bar's own text does not prove that the data arrived.
         root.subviews().back()->addSubview(title);
       },
       "浦发银行",
       0,
       {"missing data: \"浦发银行\""}},
      {"the name cut to its first characters",
       [&](UIView& root) { root.addSubview(label(CGRectMake(16, 100, 40, 20), "浦发银行")); },
       "浦发银行",
       0,
       {"missing data: \"浦发银行\""}},
      {"the name behind an opaque panel laid over the window, and the rows with it",
       [&](UIView& root) {
         // The panel is opaque and added last, so it hides the name and the list together. One row
         // is asked for, so a single row wrongly taken as seen would let the second finding
         // vanish.
         root.addSubview(label(CGRectMake(16, 100, 288, 20), "浦发银行"));
         list(root, 3);
         auto panel = std::make_shared<UIView>(CGRectMake(0, 0, 320, 568));
         panel->setBackgroundColor(UIColor::whiteColor());
         root.addSubview(panel);
       },
       "浦发银行",
       1,
       {"missing data: \"浦发银行\"", "missing data: rows"}},
      {"the name white on the white window, and the rows' texts too",
       [&](UIView& root) {
         auto name = label(CGRectMake(16, 100, 288, 20), "浦发银行");
         name->setTextColor(UIColor::whiteColor());
         root.addSubview(name);
         list(root, 3);
         // The list must be the last view added for this to reach its labels. The colour is given
         // by components here and by name above, and both must be judged as white on white.
         for (const auto& row : tavi::findViews<UILabel>(root.subviews().back())) row->setTextColor(UIColor(1, 1, 1, 1));
       },
       "浦发银行",
       1,
       {"missing data: \"浦发银行\"", "missing data: rows"}},
      {"the name white on a dark card, and a faint grey on the white window",
       [&](UIView& root) {
         // The counterpart of the white text before: the same colour can be read on a dark ground,
         // so the text must be compared with what lies under it and not with the window's colour.
         // The name shows at window y = 100.
         auto card = std::make_shared<UIView>(CGRectMake(0, 90, 320, 40));
         card->setBackgroundColor(UIColor(0.15, 0.2, 0.3, 1));
         auto name = label(CGRectMake(16, 10, 288, 20), "浦发银行");
         name->setTextColor(UIColor::whiteColor());
         card->addSubview(name);
         root.addSubview(card);
         auto faint = label(CGRectMake(16, 140, 288, 20), "浦发银行");
         faint->setTextColor(UIColor(0.65, 0.65, 0.65, 1));
         root.addSubview(faint);
       },
       "浦发银行",
       0,
       {}},
      {"the name hidden, and scrolled out of its clipping list",
       [&](UIView& root) {
         auto hidden = label(CGRectMake(16, 100, 288, 20), "浦发银行");
         hidden->setHidden(true);
         root.addSubview(hidden);
         auto scrolled = tavi::makeUI<UIScrollView>(CGRectMake(0, 200, 320, 100));
         scrolled->setClipsToBounds(true);
         scrolled->setContentSize({320, 400});
         // Without the clip this label would show at window y = 20 (200 + 20 - 200), so it is the
         // list's clip that hides it, not the window's edge.
         scrolled->setContentOffset({0, 200});
         scrolled->addSubview(label(CGRectMake(16, 20, 288, 20), "浦发银行"));
         root.addSubview(scrolled);
       },
       "浦发银行",
       0,
       {"missing data: \"浦发银行\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavi::ScreenCheckOptions options;
    options.expectedTexts = {c.text};
    options.expectedRows = c.rows;
    // The temporary window lives to the end of this full expression, so it stays alive while
    // foundOn reads its tree.
    EXPECT_EQ(foundOn(*whiteWindow(c.build), options), c.found);
  }
}

// Pictures a screen shows count where a person sees them: an image view with its picture, not the
// grey square waiting for one, nor one behind an opaque panel or out of the window; a button's
// icon and the bar's are no pictures of the data.
TEST_F(ScreenCheckTest, ThePicturesAScreenWasOpenedWithCountOnlyWhereAPersonSeesThem) {
  struct Case {
    const char* name;
    int withImage;  // of four cells in a row, those showing their picture; the rest grey
    bool panelOver;
    std::vector<std::string> found;
  };
  // Four pictures are asked for in each row, so three must already fail: the count is a minimum,
  // not a mere sign that some picture is there.
  const Case cases[] = {
      {"four pictures", 4, false, {}},
      {"grey squares, the pictures not there", 0, false, {"missing data: pictures"}},
      {"three pictures and a grey square", 3, false, {"missing data: pictures"}},
      {"four pictures behind a panel over the window", 4, true, {"missing data: pictures"}},
  };
  // A gradient between two strong colours, so that its pixels as drawn cannot pass for a single
  // colour.
  const auto photo = UIImage::imageWithBitmap(
      CGImage::gradientImage(UIColor(0.8, 0.2, 0.2, 1), UIColor(0.2, 0.2, 0.8, 1), CGSizeMake(40, 40), true).toBitmap());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = whiteWindow([&](UIView& root) {
      auto bar = std::make_shared<UINavigationBar>(CGRectMake(0, 20, 320, 44));
      bar->setBackgroundColor(UIColor::whiteColor());
      // This picture and the button's icon are decoys. If they were counted, the row with three
      // pictures would reach five and pass where it has to fail.
      bar->addSubview(tavi::makeUI<UIImageView>(photo));
      root.addSubview(bar);
      auto button = UIButton::buttonWithType(UIButtonType::Custom);
      button->setFrame(CGRectMake(260, 500, 40, 40));
      button->setImage(photo, UIControlStateNormal);
      root.addSubview(button);
      // Cells 78 wide at steps of 80 end at 318, so the four fit the 320 points and none is lost
      // at the edge.
      for (int i = 0; i < 4; ++i) {
        auto cell = tavi::makeUI<UICollectionViewCell>(CGRectMake(i * 80, 100, 78, 78));
        cell->contentView()->setBackgroundColor(UIColor(0.93, 0.93, 0.93, 1));
        auto picture = tavi::makeUI<UIImageView>(cell->contentView()->bounds());
        // The view is added even without a picture, and the cell's grey shows through it, like a
        // square still waiting for its image.
        if (i < c.withImage) picture->setImage(photo);
        cell->contentView()->addSubview(picture);
        root.addSubview(cell);
      }
      if (c.panelOver) {
        // Covers y = 64 to 364 and so the cells at 100 to 178, but not the button at 500, whose
        // icon stays in sight and must still not count.
        auto panel = std::make_shared<UIView>(CGRectMake(0, 64, 320, 300));
        panel->setBackgroundColor(UIColor::whiteColor());
        root.addSubview(panel);
      }
    });
    tavi::ScreenCheckOptions options;
    options.expectedPictures = 4;
    EXPECT_EQ(foundOn(*window, options), c.found);
  }
}

// A picture counts where its pixels as drawn show one: a photo, a sparse one too (a few thin candles
// on a dark chart), but not a square of one colour, grainy or not, nor a transparent picture that
// shows the grey of its cell. The cells lie half a point off the pixels, so the pictures' edges
// blend with the page around them.
TEST_F(ScreenCheckTest, APictureCountsOnlyWhereItsPixelsShowOne) {
  // Pictures and cells have the same side, so the image fills its view without being stretched,
  // which would blur the thin lines and the grain.
  constexpr int kSide = 78;
  // A picture of `ground` (premultiplied ARGB) with what `pixel` draws over it.
  const auto filled = [](uint32_t ground, const std::function<uint32_t(int x, int y, uint32_t ground)>& pixel) {
    // Pixels lie row by row, kSide to a row. What `pixel` returns replaces the pixel outright;
    // nothing is blended, so it has to return the ground where it draws nothing.
    CGImage image(kSide, kSide);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) image.data()[y * kSide + x] = pixel(x, y, ground);
    }
    return image;
  };
  // Four candles two pixels wide and thirty high: about one pixel in twenty.
  const auto candles = [](int x, int y, uint32_t ground) {
    // Candles start at x = 0, 19, 38 and 57; the limit of 76 keeps out a fifth at the right edge.
    // The remainder by 7 shifts each column down by 0 to 6 rows without changing its height of 30.
    // That makes 4 × 2 × 30 = 240 of 6084 pixels, about 4 in 100, not far above the 2 in 100 a
    // picture needs.
    const bool candle = x % 19 < 2 && x < 76 && y >= 20 + x % 7 && y < 50 + x % 7;
    return candle ? 0xffe04848u : ground;
  };
  // Grain of up to three steps a channel, as a phone's photo of a blue wall has.
  const auto grain = [](int x, int y, uint32_t ground) {
    // Steps run from 0 to 3 and are taken from red, green and blue alike. The ground's channels
    // must be at least 3, or the subtraction would borrow from the next channel; the blue used
    // here has 0x33 as its smallest. Neighbouring pixels differ, so exact equality would find no
    // main colour: near shades have to count as one.
    const uint32_t step = static_cast<uint32_t>((x * 7 + y * 13) % 4);
    return ground - (step << 16) - (step << 8) - step;
  };
  struct Case {
    const char* name;
    CGImage image;
    bool shown;
  };
  // The two blue squares have about the same colour, so the grain is what tells them apart, and it
  // must not turn the square into a picture. The last image is left without any drawing and lets
  // the cell's grey through.
  const Case cases[] = {
      {"a photo", CGImage::gradientImage(UIColor(0.8, 0.2, 0.2, 1), UIColor(0.2, 0.2, 0.8, 1), CGSizeMake(kSide, kSide), true),
       true},
      {"thin candles on a dark chart", filled(0xff1c2028, candles), true},
      {"a blue square", CGImage::imageWithColor(UIColor(0.2, 0.4, 0.9, 1), CGSizeMake(kSide, kSide)), false},
      {"a blue square with grain", filled(0xff3366e6, grain), false},
      {"a transparent picture over the cell's grey", CGImage(kSide, kSide), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = UIImage::imageWithBitmap(c.image.toBitmap());
    auto window = whiteWindow([&](UIView& root) {
      for (int i = 0; i < 4; ++i) {
        // At one pixel a point, the half-point shift mixes the outermost ring of pixels with the
        // page: about 4 × 78 = 312 of some 6200, or 5 in 100. If that ring were counted, a plain
        // square would pass the 2 in 100 asked of a picture.
        auto cell = tavi::makeUI<UICollectionViewCell>(CGRectMake(i * 80 + 0.5, 100.5, kSide, kSide));
        cell->contentView()->setBackgroundColor(UIColor(0.93, 0.93, 0.93, 1));
        auto view = tavi::makeUI<UIImageView>(cell->contentView()->bounds());
        view->setImage(picture);
        cell->contentView()->addSubview(view);
        root.addSubview(cell);
      }
    });
    tavi::ScreenCheckOptions options;
    options.expectedPictures = 4;
    std::vector<std::string> found;
    // The full text is kept here, unlike in foundOn, because the detail matters: the four views
    // must be counted as showing nearly one colour, and not be missing for some other reason.
    for (const auto& finding : tavi::checkScreen(*window, options)) found.push_back(finding.toString());
    EXPECT_EQ(found, c.shown ? std::vector<std::string>{}
                             : std::vector<std::string>{
                                   "missing data: pictures: 0 pictures show, 4 expected; 4 show nearly one colour"});
  }
}

// A screen whose data is there is judged blank when its content area is one colour; a tab bar's
// strip and the navigation bar's are left out of the area.
TEST_F(ScreenCheckTest, AContentAreaOfOneColourIsBlankWhenContentIsExpected) {
  auto window = tavi::makeUI<UIWindow>(CGRectMake(0, 0, 375, 667));
  window->setBackgroundColor(UIColor::whiteColor());
  window->makeKeyAndVisible();
  auto bar = std::make_shared<UIView>(CGRectMake(0, 0, 375, 64));
  // The title's text at y = 30 to 50 lies in the top 64 points. If that band were judged too, its
  // glyphs would keep the area from being a single colour. The bar is a plain view, so the default
  // area does not depend on finding a navigation bar.
  bar->addSubview(label(CGRectMake(150, 30, 80, 20), "标题"));
  window->addSubview(bar);
  tavi::ScreenCheckOptions options;
  EXPECT_TRUE(tavi::checkScreen(*window).empty()) << "not judged unless content is expected";
  options.expectContent = true;
  const auto blank = tavi::checkScreen(*window, options);
  // An ASSERT, because the next line reads the first element and must not run on an empty vector.
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].kind, tavi::ScreenFinding::Kind::BlankContent);
  // The card has no text and covers 355 × 120 of the 375 × 603 points below the bar, about 19 in
  // 100. A patch of colour of that size is enough for the area not to be blank. The same window is
  // checked again, so the result must come from a new drawing of it.
  auto card = std::make_shared<UIView>(CGRectMake(10, 100, 355, 120));
  card->setBackgroundColor(UIColor(0.96, 0.45, 0.2, 1));
  window->addSubview(card);
  for (const auto& finding : tavi::checkScreen(*window, options)) ADD_FAILURE() << finding.toString();
}

}  // namespace
}  // namespace screen_check_test
