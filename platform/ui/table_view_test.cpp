/*
 * Exercises UITableView the way a screen uses it, from layout and cell reuse to selection, swipes
 * and the section index. A recording model serves as data source and delegate: the table pulls
 * rows and titles from it and reports selections to it, and the tests compare its log and row
 * counts with the table's geometry. Some tests drive the table directly or through helpers, while
 * others put it in a window and send touches at window coordinates. Rows are 44 points high unless
 * the delegate says otherwise, so most expected numbers can be worked out by hand. A test that
 * changes the model's rows must afterwards tell the table, by insert, delete or reload.
 */
#include "platform/ui/table_view.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/clock.h"
#include "platform/ui/gesture.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace tavi {
namespace {

// Counts how often the table recycles a cell, so a test can tell a reused cell from a new one.
class CountingCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  void prepareForReuse() override { ++reuses; }
  int reuses = 0;
};

// Sections of rows named "s.r"; rows can be added and removed like a screen's model.
class Model : public UITableViewDataSource, public UITableViewDelegate {
 public:
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> headers;
  std::vector<std::string> footers;
  std::vector<std::string> log;
  int cellsMade = 0;
  // Counts requests for cells, while cellsMade counts only those that found no cell to recycle.
  // The gap between the two is the amount of reuse.
  int cellsAsked = 0;
  // Decides whether the model claims to support commits, and so whether rows without actions of
  // their own offer a delete button.
  bool commits = false;
  // When set, willSelectRowAtIndexPath answers with this path whatever row was asked about, until
  // a test clears it.
  std::optional<NSIndexPath> redirect;

  long numberOfSectionsInTableView(UITableView&) override { return static_cast<long>(rows.size()); }
  long numberOfRowsInSection(UITableView&, long s) override { return static_cast<long>(rows[s].size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& ip) override {
    ++cellsAsked;
    // The cast gives null both when the pool has no "row" cell and when the cell is of another
    // class, so either case ends in making a new one.
    auto cell = std::dynamic_pointer_cast<CountingCell>(table.dequeueReusableCellWithIdentifier("row"));
    if (!cell) {
      cell = makeUI<CountingCell>(UITableViewCellStyle::Default, "row");
      ++cellsMade;
    }
    // Set on both paths, because a recycled cell would otherwise still show the text of the row it
    // served before.
    cell->textLabel()->setText(rows[ip.section][ip.row]);
    return cell;
  }
  std::optional<std::string> titleForHeaderInSection(UITableView&, long s) override {
    // The titles may be fewer than the sections. With one header and two sections, section 0 gets
    // its title and section 1 gets nullopt, which means no title.
    return s < static_cast<long>(headers.size()) ? std::optional(headers[s]) : std::nullopt;
  }
  std::optional<std::string> titleForFooterInSection(UITableView&, long s) override {
    return s < static_cast<long>(footers.size()) ? std::optional(footers[s]) : std::nullopt;
  }
  bool respondsToCommitEditingStyle() const override { return commits; }
  void commitEditingStyle(UITableView& table, UITableViewCellEditingStyle, const NSIndexPath& ip) override {
    // The model drops the row before the table hears of it, so the two agree on the row count by
    // the time the table asks again. The table does not remove the row by itself on a commit.
    rows[ip.section].erase(rows[ip.section].begin() + ip.row);
    table.deleteRowsAtIndexPaths({ip}, UITableViewRowAnimation::Fade);
  }
  // The header titles double as the index titles, so a test that sets headers also gets a section
  // index, and clearing them removes both.
  std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override { return headers; }

  std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    // Logs the row that was asked about, not the one a redirect puts in its place, so the log
    // shows the question and indexPathForSelectedRow the outcome.
    log.push_back("willSelect " + name(ip));
    return redirect ? *redirect : ip;
  }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override { log.push_back("didSelect " + name(ip)); }
  void didDeselectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override { log.push_back("didDeselect " + name(ip)); }

  static std::string name(const NSIndexPath& ip) { return std::to_string(ip.section) + "." + std::to_string(ip.row); }
  // Replaces the rows but leaves titles, log and counters alone: fill({2, 1}) gives {"0.0", "0.1"}
  // and {"1.0"}. A row keeps its name when others are removed, so the names show which rows
  // survived. A table that has already loaded its rows needs reloadData afterwards.
  void fill(std::vector<long> counts) {
    rows.clear();
    for (size_t s = 0; s < counts.size(); ++s) {
      rows.emplace_back();
      for (long r = 0; r < counts[s]; ++r) rows.back().push_back(name({static_cast<long>(s), r}));
    }
  }
};

// Reads the texts from the cells on show rather than from the model, so it reflects what the table
// has really laid out. The tests rely on the order running from the top row down.
std::vector<std::string> texts(UITableView& table) {
  std::vector<std::string> out;
  for (const auto& c : table.visibleCells()) out.push_back(c->textLabel()->text());
  return out;
}

class TableViewTest : public ::testing::Test {
 protected:
  // Declared first, so the manual clock is in place before the table is built and outlives it, as
  // members are destroyed in reverse order.
  ScopedManualClock clock;
  std::shared_ptr<Model> model = std::make_shared<Model>();
  std::shared_ptr<UITableView> table = makeUI<UITableView>(CGRectMake(0, 0, 320, 400));

  // Fill the model and set its titles before calling this, because the layout at the end already
  // asks it for sections and cells.
  void attach() {
    table->setDataSource(model);
    table->setDelegate(model);
    table->layoutIfNeeded();
  }
};

TEST_F(TableViewTest, AsksOnlyForVisibleRowsAndReusesCellsScrolledAway) {
  model->fill({1000});
  attach();
  EXPECT_EQ(table->contentSize().height, 44000);
  EXPECT_EQ(model->cellsAsked, 10) << "400 points show rows 0 to 9";
  EXPECT_EQ(texts(*table).front(), "0.0");
  EXPECT_EQ(texts(*table).back(), "0.9");

  // 440 is ten rows down, so the view now covers 440 to 840, which is rows 10 to 19. None of the
  // first ten rows remains in sight, and their cells are free for the new ones.
  table->setContentOffset(CGPointMake(0, 440));
  EXPECT_EQ(texts(*table).front(), "0.10");
  EXPECT_EQ(texts(*table).size(), 10u);
  EXPECT_LE(model->cellsMade, 11) << "rows scrolled away give their cells to the new ones";
  auto cell = std::dynamic_pointer_cast<CountingCell>(table->cellForRowAtIndexPath({0, 12}));
  ASSERT_NE(cell, nullptr);
  // One reuse means the cell served one of rows 0 to 9 and was then handed to row 12. A cell made
  // afresh would count 0.
  EXPECT_EQ(cell->reuses, 1);
  EXPECT_EQ(table->indexPathForCell(*cell), (NSIndexPath{0, 12}));
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
  // The point is in content coordinates, not relative to the visible part: 500 / 44 is 11.36,
  // hence row 11.
  EXPECT_EQ(table->indexPathForRowAtPoint(CGPointMake(10, 500)), (NSIndexPath{0, 11}));

  table->scrollToRowAtIndexPath({0, 999}, UITableViewScrollPosition::Bottom, false);
  // The last row ends at 44000, so putting it at the bottom of a 400-point view needs an offset of
  // 43600.
  EXPECT_EQ(table->contentOffset().y, 44000 - 400);
  table->scrollToRowAtIndexPath({0, 500}, UITableViewScrollPosition::Top, false);
  EXPECT_EQ(texts(*table).front(), "0.500");
}

TEST_F(TableViewTest, HeaderAndFooterHeightsByStyleAndPinnedPlainHeadersAndFooters) {
  model->fill({20, 20});
  model->headers = {"A", "B"};
  model->footers = {"end A", "end B"};
  attach();
  // Plain: 22-point titles.
  EXPECT_EQ(table->rectForHeaderInSection(1), CGRectMake(0, 22 + 880 + 22, 320, 22));
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).origin.y, 22 + 880 + 22 + 22);

  // Scrolled into the middle of section 0: its header sticks to the top, its footer to the bottom.
  table->setContentOffset(CGPointMake(0, 300));
  ASSERT_NE(table->headerViewForSection(0), nullptr);
  EXPECT_EQ(table->headerViewForSection(0)->frame().origin.y, 300);
  ASSERT_NE(table->footerViewForSection(0), nullptr);
  EXPECT_EQ(table->footerViewForSection(0)->frame().origin.y, 300 + 400 - 22);
  auto title = findViewWithText(table->headerViewForSection(0), "A");
  ASSERT_NE(title, nullptr);
  // The title's frame is read straight after, so the header must have placed its subviews by then.
  table->headerViewForSection(0)->layoutIfNeeded();
  EXPECT_EQ(title->frame(), CGRectMake(15, 0, 290, 22)) << "the title keeps the cells' margins";

  auto grouped = makeUI<UITableView>(CGRectMake(0, 0, 320, 400), UITableViewStyle::Grouped);
  grouped->setDataSource(model);
  EXPECT_EQ(grouped->rectForHeaderInSection(0).size.height, 28);
  EXPECT_EQ(grouped->rectForFooterInSection(0).size.height, 18);
  grouped->setContentOffset(CGPointMake(0, 300));
  grouped->layoutIfNeeded();
  EXPECT_EQ(grouped->headerViewForSection(0), nullptr) << "grouped headers scroll away with their section";
}

TEST_F(TableViewTest, UserSelectionAsksTheDelegateAndFollowsRowsThatMove) {
  model->fill({5});
  attach();
  EXPECT_TRUE(selectRow(*table, {0, 1}));
  EXPECT_TRUE(selectRow(*table, {0, 3}));
  // The second selection fixes the order: the delegate is asked about the new row first, then told
  // the old one is deselected, and last that the new one is selected.
  EXPECT_EQ(model->log, (std::vector<std::string>{"willSelect 0.1", "didSelect 0.1", "willSelect 0.3", "didDeselect 0.1",
                                                  "didSelect 0.3"}));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 3})->isSelected());
  EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());

  model->log.clear();
  model->redirect = NSIndexPath{0, 4};
  EXPECT_TRUE(selectRow(*table, {0, 0}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{0, 4}));
  // The redirect to row 4 is still set, but a path that does not exist fails all the same, though
  // row 4 does exist.
  EXPECT_FALSE(selectRow(*table, {0, 9})) << "no such row";

  // The model changes first and the table is told second. The selection is tied to the row and not
  // to its number, so a row inserted above moves it from 4 to 5.
  model->rows[0].insert(model->rows[0].begin(), "new");
  table->insertRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Top);
  EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{0, 5}));
  EXPECT_EQ(table->lastRowAnimation(), UITableViewRowAnimation::Top);
  EXPECT_EQ(texts(*table).front(), "new");
  // Index 5 is the selected row after the insertion, so deleting it must clear the selection
  // rather than pass it to a neighbour.
  model->rows[0].erase(model->rows[0].begin() + 5);
  table->deleteRowsAtIndexPaths({{0, 5}}, UITableViewRowAnimation::Fade);
  EXPECT_FALSE(table->indexPathForSelectedRow()) << "the selected row went away";

  table->selectRowAtIndexPath({0, 2}, false, UITableViewScrollPosition::None);
  // Unlike an insertion, a reload does not carry the selection over, even though row 2 still
  // exists.
  table->reloadData();
  EXPECT_FALSE(table->indexPathForSelectedRow());
}

class SwipeModel : public Model {
 public:
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    // Only the first row has actions of its own. The empty list for the others leaves the table to
    // fall back on the delete button, which appears only while commits is true.
    if (ip.row != 0) return {};
    // The order of the list is the order on screen from the right edge inwards. The handlers hold
    // a plain pointer to the model, so the model must outlive the actions, and they only log:
    // choosing this delete removes no row.
    return {UITableViewRowAction::rowActionWithStyle(UITableViewRowAction::Style::Default, "删除",
                                                     [this](UITableViewRowAction&, const NSIndexPath& at) { log.push_back("delete " + name(at)); }),
            UITableViewRowAction::rowActionWithStyle(UITableViewRowAction::Style::Normal, "备注",
                                                     [this](UITableViewRowAction&, const NSIndexPath& at) { log.push_back("note " + name(at)); })};
  }
  std::optional<std::string> titleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    return "移除";
  }
};

TEST_F(TableViewTest, SwipeOffersRowActionsOrTheDeleteButtonThatCommits) {
  auto swipe = std::make_shared<SwipeModel>();
  swipe->fill({3});
  table->setDataSource(swipe);
  table->setDelegate(swipe);
  EXPECT_EQ(table->swipeActionTitles({0, 0}), (std::vector<std::string>{"删除", "备注"}));
  // Row 1 has no actions and the model does not support commits yet, so the custom delete title
  // alone is not enough to offer a button.
  EXPECT_TRUE(table->swipeActionTitles({0, 1}).empty()) << "no commit, no delete button";
  swipe->commits = true;
  EXPECT_EQ(table->swipeActionTitles({0, 1}), (std::vector<std::string>{"移除"}));

  EXPECT_TRUE(swipeRow(*table, {0, 0}, "备注"));
  EXPECT_EQ(swipe->log.back(), "note 0.0");
  // The titles belong to the row: this one exists on row 0 only, so on row 1 nothing is found and
  // nothing is committed.
  EXPECT_FALSE(swipeRow(*table, {0, 1}, "删除"));
  EXPECT_TRUE(swipeRow(*table, {0, 1}, "移除"));
  // The commit went through commitEditingStyle, which took out "0.1". The row now at index 1 is
  // the one named "0.2", and the next commit removes that.
  EXPECT_EQ(swipe->rows[0], (std::vector<std::string>{"0.0", "0.2"}));
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);

  // In editing mode the delete control commits the same way, and taps select nothing.
  table->setEditing(true, true);
  EXPECT_FALSE(selectRow(*table, {0, 1}));
  EXPECT_TRUE(swipeRow(*table, {0, 1}, "移除"));
  EXPECT_EQ(swipe->rows[0], (std::vector<std::string>{"0.0"}));
  table->setAllowsSelectionDuringEditing(true);
  EXPECT_TRUE(selectRow(*table, {0, 0}));
}

TEST_F(TableViewTest, SectionIndexRegistrationAndSeparators) {
  model->fill({10, 10, 10});
  model->headers = {"A", "B", "C"};
  attach();
  EXPECT_EQ(table->sectionIndexTitles(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(table->selectSectionIndexTitle("B"));
  // Sections 1 and 2 hold 20 rows, 880 points, which is more than the 400-point view, so section 1
  // can reach the very top and no clamping enters the comparison.
  EXPECT_EQ(table->contentOffset().y, table->rectForSection(1).origin.y);
  EXPECT_FALSE(table->selectSectionIndexTitle("Z"));

  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("nothing", {0, 0}), nullptr);
  // The factory runs when no cell is waiting for this identifier, and receives the identifier so
  // that the new cell can carry it.
  table->registerClass("plain", [](const std::string& id) { return makeUI<UITableViewCell>(UITableViewCellStyle::Value1, id); });
  auto made = table->dequeueReusableCellWithIdentifier("plain", {0, 0});
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->reuseIdentifier(), "plain");
  EXPECT_NE(made->detailTextLabel(), nullptr);
  InterfaceBuilder::registerNib("FriendCell", [](const std::shared_ptr<UIResponder>&) {
    return std::vector<std::shared_ptr<Object>>{makeUI<UITableViewCell>(UITableViewCellStyle::Subtitle)};
  });
  // The nib's cell is built without an identifier, so the "friend" checked below comes from this
  // registration and not from the nib.
  table->registerNib("FriendCell", "friend");
  auto fromNib = table->dequeueReusableCellWithIdentifier("friend", {0, 0});
  ASSERT_NE(fromNib, nullptr);
  EXPECT_EQ(fromNib->style(), UITableViewCellStyle::Subtitle);
  EXPECT_EQ(fromNib->reuseIdentifier(), "friend");
  // The nib was registered through InterfaceBuilder itself and not through this table, so it is
  // taken back here to keep the name from staying around for other tests.
  InterfaceBuilder::unregisterNib("FriendCell");

  auto cell = table->visibleCells().front();
  EXPECT_FALSE(cell->separatorView()->isHidden());
  EXPECT_EQ(cell->separatorView()->frame().origin.x, 15);
  table->setSeparatorInset(UIEdgeInsetsMake(0, 60, 0, 0));
  table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  // The inset and the style take effect on a cell already on show, at the next layout, without a
  // reload. The test keeps hold of the same cell to see that.
  table->layoutIfNeeded();
  EXPECT_TRUE(cell->separatorView()->isHidden());
  EXPECT_EQ(cell->separatorView()->frame().origin.x, 60);
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

// A person's touches in a window on a table of `rows` rows of 44 points, filling the window.
template <class TheModel, long rows>
class TableInWindowTest : public ::testing::Test {
 protected:
  // The model is filled before the table gets it and before the first layout, so the rows are
  // already on screen when a test sends its first touch. The table fills the window from its
  // origin, so until it scrolls, row r covers window y from 44 * r to 44 * r + 44.
  void SetUp() override {
    resetUIState();
    window = makeUI<UIWindow>(CGRectMake(0, 0, 320, 480));
    window->makeKeyAndVisible();
    model->fill({rows});
    table->setDataSource(model);
    table->setDelegate(model);
    window->addSubview(table);
    window->layoutIfNeeded();
  }
  void TearDown() override { resetUIState(); }

  ScopedManualClock clock;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<TheModel> model = std::make_shared<TheModel>();
  std::shared_ptr<UITableView> table = makeUI<UITableView>(CGRectMake(0, 0, 320, 480));
};

using TableViewTouchTest = TableInWindowTest<Model, 50>;

TEST_F(TableViewTouchTest, ATapSelectsTheRowUnderTheFingerAndADragSelectsNothing) {
  // y is 98, and 98 / 44 is 2.2, so the finger is on row 2.
  tapPoint(window, CGPointMake(100, 44 * 2 + 10));
  EXPECT_EQ(model->log, (std::vector<std::string>{"willSelect 0.2", "didSelect 0.2"}));

  model->log.clear();
  drag(window, CGPointMake(100, 300), CGPointMake(100, 100));
  EXPECT_TRUE(model->log.empty()) << "the scroll view took the drag";
  EXPECT_GT(table->contentOffset().y, 0);
}

// A row that reveals its own control (a delete icon under a card pushed aside, a portrait that opens
// a profile) answers a tap with a tap recogniser. That tap is the control's alone: the row under it is
// neither selected nor left highlighted, unless the recogniser lets the touch through as well.
TEST_F(TableViewTouchTest, ATapARecogniserInTheRowTakesSelectsNothing) {
  auto cell = table->cellForRowAtIndexPath({0, 2});
  ASSERT_TRUE(cell);
  // Row 2 starts at 88, so the control covers x from 260 to 320 and y from 90 to 130. The tap at
  // (290, 110) below lands on it, and the one at (100, 110) lands beside it in the same row.
  auto control = makeUI<UIView>(CGRectMake(260, 2, 60, 40));
  cell->contentView()->addSubview(control);
  int taps = 0;
  auto tap = std::make_shared<UITapGestureRecognizer>(bindBlock("tap", [&](Object*) { ++taps; }));
  control->addGestureRecognizer(tap);

  struct Case {
    bool cancelsTouches;
    std::vector<std::string> heard;
  };
  const Case cases[] = {{true, {}}, {false, {"willSelect 0.2", "didSelect 0.2"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cancelsTouches);
    model->log.clear();
    taps = 0;
    table->deselectRowAtIndexPath({0, 2}, false);
    tap->setCancelsTouchesInView(c.cancelsTouches);
    tapPoint(window, CGPointMake(290, 44 * 2 + 22));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(model->log, c.heard);
    EXPECT_FALSE(cell->isHighlighted());
  }
  model->log.clear();
  tapPoint(window, CGPointMake(100, 44 * 2 + 22));
  // The row is still selected from the last case, so this also shows that tapping a selected row
  // asks and reports again, with no deselection in between.
  EXPECT_EQ(model->log, (std::vector<std::string>{"willSelect 0.2", "didSelect 0.2"})) << "beside the control the row is tapped";
}

// A person's swipe in a window: rows of 44 points, the first offering 删除 and 备注, the others the
// delete button 移除 while the model commits deletes, else nothing.
class TableViewSwipeTest : public TableInWindowTest<SwipeModel, 30> {
 protected:
  void SetUp() override {
    TableInWindowTest::SetUp();
    model->commits = true;
  }
  // A finger dragging row `row` sideways by `dx` (and down by `dy`), in steps, then lifted.
  void swipe(long row, CGFloat dx, CGFloat dy = 0) {
    const CGPoint from = CGPointMake(200, 44 * row + 22);
    drag(window, from, CGPointMake(from.x + dx, from.y + dy));
    window->layoutIfNeeded();
  }
  // The swipe button titled `title` where a person sees it, nullptr when none shows.
  std::shared_ptr<UIView> button(const std::string& title) {
    auto shown = findViewWithText(table, title);
    // Finding the view is not enough, as a button may exist while hidden or out of sight, so both
    // count as not shown.
    return shown && isVisibleOnScreen(*shown) ? shown : nullptr;
  }
  // Where row `row` stands sideways (0 in place); 0 for a row scrolled out of sight.
  CGFloat rowX(long row) {
    auto cell = table->cellForRowAtIndexPath({0, row});
    return cell ? cell->frame().origin.x : 0;
  }
};

TEST_F(TableViewSwipeTest, ARowDraggedLeftStaysOpenOverItsButtonsAndATapOnOneChoosesIt) {
  struct Case {
    long row;
    std::vector<std::string> buttons;  // rightmost first
    std::string chosen;
    std::string heard;  // what the model heard; "" for the delete that removes the row
  };
  // Row 0 comes twice because its actions only log and leave it in place. The case that really
  // deletes comes last, since it shifts the rows below it.
  const Case cases[] = {{0, {"删除", "备注"}, "备注", "note 0.0"}, {0, {"删除", "备注"}, "删除", "delete 0.0"}, {1, {"移除"}, "移除", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    model->log.clear();
    const long rows = table->numberOfRowsInSection(0);
    swipe(c.row, -200);
    // Walks from the table's right edge inwards, each button having to end where the one before it
    // began. With two buttons of 80 points, for example, it would go from 320 to 240 to 160, and
    // the row would stand at -160.
    CGFloat right = 320;
    for (const auto& title : c.buttons) {
      auto shown = button(title);
      ASSERT_TRUE(shown) << title;
      const CGRect frame = shown->convertRectToView(shown->bounds(), nullptr);
      EXPECT_EQ(CGRectGetMaxX(frame), right) << title;
      EXPECT_EQ(frame.origin.y, 44 * c.row);
      right = frame.origin.x;
    }
    EXPECT_EQ(rowX(c.row), right - 320) << "the row moved aside as far as its buttons reach";
    EXPECT_TRUE(model->log.empty()) << "a swipe selects nothing";

    EXPECT_TRUE(tapView(button(c.chosen)));
    window->layoutIfNeeded();
    if (c.heard.empty()) {
      // The commit writes nothing to the log, so the row count is what shows that it happened.
      EXPECT_EQ(table->numberOfRowsInSection(0), rows - 1);
    } else {
      EXPECT_EQ(model->log, std::vector<std::string>{c.heard});
    }
    EXPECT_FALSE(button(c.chosen)) << "the row closed";
    // After a delete this looks at the row that moved up into the same index, which must not
    // inherit the sideways shift.
    EXPECT_EQ(rowX(c.row), 0);
  }
}

TEST_F(TableViewSwipeTest, AShortOrUprightDragOpensNothingAndAnyOtherTouchClosesAnOpenRow) {
  swipe(0, -30);
  EXPECT_FALSE(button("删除")) << "let go before half the buttons: closed";
  EXPECT_EQ(rowX(0), 0);
  swipe(0, -40, 80);
  EXPECT_FALSE(button("删除")) << "a drag mostly downwards is no swipe";
  // Turns off the delete button for the rest of the test. Row 0 can still be opened below because
  // its actions do not depend on commits.
  model->commits = false;
  swipe(2, -200);
  EXPECT_EQ(rowX(2), 0) << "a row without buttons stays";

  struct Case {
    const char* name;
    std::function<void()> touch;
  };
  const Case cases[] = {
      {"a tap on another row", [&] { tapPoint(window, CGPointMake(100, 44 * 3 + 22)); }},
      {"a tap on the open row", [&] { tapPoint(window, CGPointMake(20, 22)); }},
      {"a scroll", [&] { drag(window, CGPointMake(100, 400), CGPointMake(100, 200)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The swipe aims at row 0's place in an unscrolled table, so each case starts from the top,
    // whatever the one before it did.
    table->setContentOffset(CGPointZero);
    swipe(0, -200);
    ASSERT_TRUE(button("备注"));
    model->log.clear();
    c.touch();
    window->layoutIfNeeded();
    // This is the stronger check for the scroll case: row 0 may have left the view by then, and
    // rowX gives 0 for a row that is out of sight.
    EXPECT_FALSE(button("备注"));
    EXPECT_EQ(rowX(0), 0);
    EXPECT_TRUE(model->log.empty()) << "the touch that closes selects and chooses nothing";
  }
  advanceClock(1);  // the scroll settles
  table->setContentOffset(CGPointZero);
  window->layoutIfNeeded();
  tapPoint(window, CGPointMake(100, 44 * 3 + 22));
  ASSERT_FALSE(model->log.empty());
  EXPECT_EQ(model->log.back(), "didSelect 0.3") << "the next tap selects again";
}

// The list as a page of a pager, under a title, with five rows and room below them: a leftward drag
// that starts on a row offering buttons opens it and leaves the page where it is; a leftward drag
// that starts anywhere else turns the page, and a short one on a row does neither.
TEST_F(TableViewSwipeTest, InAPagerALeftwardDragOnARowOpensItAndElsewhereTurnsThePage) {
  auto pager = makeUI<UIScrollView>(CGRectMake(0, 0, 320, 480));
  pager->setPagingEnabled(true);
  // Without bouncing, the pager comes to rest at exactly 0 or 320, the two offsets that its
  // 640-point content allows.
  pager->setBounces(false);
  pager->setContentSize(CGSizeMake(640, 480));
  window->addSubview(pager);
  auto title = makeUI<UIView>(CGRectMake(0, 0, 320, 60));
  pager->addSubview(title);
  table->setFrame(CGRectMake(0, 60, 320, 420));
  pager->addSubview(table);
  model->fill({5});
  table->reloadData();
  window->layoutIfNeeded();

  struct Case {
    const char* what;
    CGFloat y;  // where the finger starts
    CGFloat dx;
    bool commits;
    long page;
    bool open;  // the row under the finger
  };
  // The table starts at 60, so y 126 is 66 points into it, on row 1, and y 82 is on row 0. Five
  // rows end at 60 + 220 = 280, which puts y 400 in the empty space below them.
  const Case cases[] = {
      {"on a row", 60 + 44 + 22, -200, true, 0, true},
      {"on a row with buttons of its own", 60 + 22, -200, false, 0, true},
      {"a short one on a row", 60 + 44 + 22, -30, true, 0, false},
      {"on a row without buttons", 60 + 44 + 22, -200, false, 1, false},
      {"below the rows", 400, -200, true, 1, false},
      {"on the title", 30, -200, true, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model->commits = c.commits;
    pager->setContentOffset(CGPointZero);
    // The finger also drifts 4 points down, so the drag has to be judged by its main direction and
    // not by being exactly level.
    drag(window, CGPointMake(250, c.y), CGPointMake(250 + c.dx, c.y + 4));
    advanceClock(1);
    window->layoutIfNeeded();
    EXPECT_EQ(pager->contentOffset().x, 320 * c.page) << "the page shown";
    // Empty on the title and below the rows, where no row can be open. The test of row before rowX
    // covers that.
    auto row = table->indexPathForRowAtPoint(table->convertPointFromView(CGPointMake(100, c.y), nullptr));
    EXPECT_EQ(row && rowX(row->row) < 0, c.open) << "the row stands open";
    // An open row would take the next case's touch as the one that closes it. The log is not
    // cleared between cases, so this tap must leave it empty too.
    if (row && rowX(row->row) < 0) tapPoint(window, CGPointMake(20, c.y));  // closed again
    EXPECT_TRUE(model->log.empty()) << "nothing was chosen or selected";
  }
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

class SizedModel : public Model {
 public:
  std::shared_ptr<UIView> banner = makeUI<UIView>(CGRectMake(0, 0, 320, 40));
  // Built from the banner, so it has to stay declared after it: members are initialised in the
  // order of their declaration.
  std::shared_ptr<UILabel> caption = [this] {
    auto label = makeUI<UILabel>(CGRectMake(200, 5, 100, 30));
    banner->addSubview(label);
    return label;
  }();
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    // Odd rows are 80 points high, and nullopt leaves even rows at the table's own 44, so one
    // section mixes both sources of height.
    return ip.row % 2 ? std::optional<CGFloat>(80) : std::nullopt;
  }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long s) override { return s == 0 ? banner : nullptr; }
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return 5; }
};

TEST(TableViewHeightsTest, DelegateHeightsAndHeaderViewsWithTableHeaderAndFooter) {
  auto model = std::make_shared<SizedModel>();
  model->fill({3, 1});
  auto table = makeUI<UITableView>(CGRectMake(0, 0, 320, 600), UITableViewStyle::Grouped);
  auto top = makeUI<UIView>(CGRectMake(0, 0, 10, 100));
  table->setTableHeaderView(top);
  table->setTableFooterView(makeUI<UIView>(CGRectMake(0, 0, 10, 20)));
  table->setDataSource(model);
  table->setDelegate(model);
  table->layoutIfNeeded();
  EXPECT_EQ(top->frame(), CGRectMake(0, 0, 320, 100)) << "the table header spans the table";
  // The model gives no height for headers, so the 40 is the banner's own. It follows the 100-point
  // table header directly.
  EXPECT_EQ(table->rectForHeaderInSection(0), CGRectMake(0, 100, 320, 40));
  EXPECT_EQ(table->headerViewForSection(0), model->banner);
  EXPECT_EQ(model->caption->frame(), CGRectMake(200, 5, 100, 30)) << "a given header's labels keep their places";
  // 100 for the table header, 40 for the banner and 44 for row 0 make 184. Row 1 then takes 80 and
  // row 2 takes 44, so the footer starts at 308.
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), CGRectMake(0, 184, 320, 80));
  EXPECT_EQ(table->rectForFooterInSection(0).origin.y, 184 + 80 + 44);
  // Section 1 has neither title nor view: no header.
  EXPECT_EQ(table->rectForHeaderInSection(1).size.height, 0);
  EXPECT_EQ(table->contentSize().height, 100 + 40 + 44 + 80 + 44 + 5 + 0 + 44 + 5 + 20);
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

// A table below a 40-point bar in a window, five sections with index titles "A"…"E", so window and
// table coordinates differ and every section has rows below it to scroll to.
class SectionIndexTest : public ::testing::Test {
 protected:
  ScopedManualClock clock;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<Model> model = std::make_shared<Model>();
  std::shared_ptr<UITableView> table = makeUI<UITableView>(CGRectMake(0, 40, 320, 400));

  void SetUp() override {
    resetUIState();
    window = makeUI<UIWindow>(CGRectMake(0, 0, 320, 480));
    window->makeKeyAndVisible();
    model->fill({6, 6, 6, 6, 6});
    model->headers = {"A", "B", "C", "D", "E"};
    table->setDataSource(model);
    table->setDelegate(model);
    window->addSubview(table);
    window->layoutIfNeeded();
  }
  // Null when the table has no strip. titlePoint uses the result unchecked, so it needs a table
  // with titles.
  std::shared_ptr<UITableViewIndex> strip() { return findView<UITableViewIndex>(table); }
  // The middle of where the strip shows title `i`, in window coordinates.
  CGPoint titlePoint(long i) {
    CGRect r = strip()->rectForTitleAtIndex(i);
    return strip()->convertPointToView(CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r)), nullptr);
  }
  // Where the table rests when section `s` is brought to the top (the last ones cannot reach it).
  CGFloat restingOffsetOf(long s) {
    // Section 4 has six rows, 264 points, and a 22-point title, too little to fill the 400-point
    // table, so it rests at the largest offset. Section 3 has two sections' worth of rows from its
    // top on and gets there.
    return std::min(table->rectForSection(s).origin.y, table->maximumContentOffset().y);
  }
};

TEST_F(SectionIndexTest, ATapOnATitleThroughTheWindowScrollsToItsSection) {
  // The order jumps down and up, so each tap has to move the table and none passes because it was
  // there already.
  for (long i : {2L, 0L, 4L, 1L}) {
    SCOPED_TRACE(model->headers[i]);
    EXPECT_EQ(tapPoint(window, titlePoint(i)), strip());
    EXPECT_EQ(table->contentOffset().y, restingOffsetOf(i));
  }
  EXPECT_TRUE(model->log.empty()) << "a tap on the index selects no row";
  ASSERT_TRUE(tapSectionIndexTitle(*table, "D"));
  EXPECT_EQ(table->contentOffset().y, restingOffsetOf(3));
}

TEST_F(SectionIndexTest, ADragAlongTheStripFollowsTheFingerAndDoesNotDragTheRows) {
  struct Step {
    CGPoint to;
    long section;
  };
  const CGRect stripInWindow = strip()->convertRectToView(strip()->bounds(), nullptr);
  const std::vector<Step> steps = {
      {titlePoint(1), 1},
      {titlePoint(3), 3},
      {titlePoint(2), 2},
      // Past the stack's ends, and off the strip sideways: the nearest end title, as a finger keeps
      // its hold on the strip it started on.
      {CGPointMake(CGRectGetMidX(stripInWindow), CGRectGetMaxY(stripInWindow) - 2), 4},
      {CGPointMake(100, CGRectGetMinY(stripInWindow) + 2), 0},
  };
  // The finger stays down through all the steps, so the moves belong to one touch that began on
  // the strip.
  Finger finger(window, titlePoint(0));
  EXPECT_EQ(table->contentOffset().y, restingOffsetOf(0));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.section);
    advanceClock(0.016);
    finger.moveTo(step.to);
    EXPECT_EQ(table->contentOffset().y, restingOffsetOf(step.section));
    // The offset does change, but by jumps to sections. The scroll view must not have taken the
    // touch as a drag of its own.
    EXPECT_FALSE(table->isDragging());
  }
  finger.lift();
  // The last step was on section 0, and lifting the finger must not move the table on from there.
  EXPECT_EQ(table->contentOffset().y, restingOffsetOf(0));
  EXPECT_TRUE(model->log.empty());
}

TEST_F(SectionIndexTest, TheStripStaysPutWhileTheRowsScroll) {
  const CGRect before = strip()->convertRectToView(strip()->bounds(), nullptr);
  EXPECT_EQ(CGRectGetMaxX(before), 320);
  EXPECT_EQ(CGRectGetMinY(before), 40);
  EXPECT_EQ(before.size.height, 400);
  drag(window, CGPointMake(100, 400), CGPointMake(100, 150));
  // Lets the scroll run out, so the offset no longer changes while the strip is measured and
  // tapped.
  advanceClock(UIScrollView::kDecelerationDuration);
  // Without a real scroll the comparison that follows would prove nothing, so the test stops here
  // if the rows did not move.
  ASSERT_GT(table->contentOffset().y, 0);
  EXPECT_EQ(strip()->convertRectToView(strip()->bounds(), nullptr), before);
  // Still on top of the rows that came under it, and still leading to its sections.
  EXPECT_EQ(tapPoint(window, titlePoint(1)), strip());
  EXPECT_EQ(table->contentOffset().y, restingOffsetOf(1));
}

TEST_F(SectionIndexTest, WithoutTitlesThereIsNoStripAndTheRightEdgeIsTheRows) {
  model->headers.clear();
  table->reloadData();
  window->layoutIfNeeded();
  // A table that once had titles may keep its strip, provided it is not visible. Only the table
  // further down, which never had any, must have none at all.
  EXPECT_TRUE(!strip() || !isVisibleOnScreen(*strip()));
  EXPECT_FALSE(tapSectionIndexTitle(*table, "A"));
  // x 315 is at the edge where the strip stood, and y 50 is 10 points into the table. The section
  // titles went along with the index titles, so that point is on row 0.
  tapPoint(window, CGPointMake(315, 40 + 10));
  EXPECT_EQ(model->log, (std::vector<std::string>{"willSelect 0.0", "didSelect 0.0"}));

  auto plain = makeUI<UITableView>(CGRectMake(0, 40, 320, 400));
  auto untitled = std::make_shared<Model>();
  untitled->fill({3});
  plain->setDataSource(untitled);
  plain->layoutIfNeeded();
  EXPECT_EQ(findView<UITableViewIndex>(plain), nullptr) << "a table that never had titles makes no strip";
}

}  // namespace
}  // namespace tavi
