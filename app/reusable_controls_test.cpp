/*
 * Drives the reusable controls the way a user or a screen would and checks what they report and
 * how they lay out. Analytics events go to a sink installed by the fixture, and small recorder
 * classes stand in for the controls' delegates, so a test acts on a control and then reads what
 * was recorded. Recorded lists grow through a test, which is why later checks compare against
 * totals that include earlier steps. Keyboard input also needs the pending tasks run before its
 * effects are read.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/zu_base_scroll_view.h"
#include "app/zu_common_table_view_cell.h"
#include "app/zu_picker_view.h"
#include "app/zu_reusable_controls.h"
#include "app/zu_text_field.h"
#include "app/zu_umeng_analytics_manager.h"

namespace {

using tavi::makeUI;

class ReusableControlsTest : public testing::Test, public tavi::testing_support::AppFixture {
 protected:
  ReusableControlsTest() {
    // The sink captures this, and the manager is shared beyond the fixture, so the destructor must
    // put an empty sink back or later events would reach a destroyed object.
    ZUUMengAnalyticsManager::manager().setEventSink([this](const std::string& id) { events_.push_back(id); });
  }
  ~ReusableControlsTest() override { ZUUMengAnalyticsManager::manager().setEventSink({}); }
  std::vector<std::string> events_;
};

TEST_F(ReusableControlsTest, CellsReportWhenAnIdIsSet) {
  auto cell = makeUI<ZUTableViewCell>();
  // An empty id counts as no id: it reads back as nullopt and adds nothing to events_.
  cell->setEventId("");
  EXPECT_FALSE(cell->eventId().has_value());
  cell->setEventId("cell_a");
  // Setting the same id again reports again; repeats are not filtered out.
  cell->setEventId("cell_a");
  EXPECT_EQ(events_, (std::vector<std::string>{"cell_a", "cell_a"}));
  // Clearing the id reports nothing, so the total stays at the two earlier events.
  cell->setEventId(std::nullopt);
  EXPECT_EQ(events_.size(), 2u);
}

// A view that replaces initViews without the base: no recogniser, no report.
class SilentView : public ZUBaseView {
 public:
  using ZUBaseView::ZUBaseView;
  std::vector<std::string> hooks;

 protected:
  // The one hook that still calls its base; the other three replace the base step entirely.
  void initDatas() override {
    hooks.push_back("initDatas");
    ZUBaseView::initDatas();
  }
  void initViews() override { hooks.push_back("initViews"); }
  void initLayouts() override { hooks.push_back("initLayouts"); }
  void initNotification() override { hooks.push_back("initNotification"); }
};

TEST_F(ReusableControlsTest, BaseViewReportsTapsWithAnId) {
  auto view = makeUI<ZUBaseView>(CGRectMake(0, 0, 100, 100));
  window()->addSubview(view);
  EXPECT_TRUE(tavi::tapView(view));
  EXPECT_TRUE(events_.empty()) << "no id: the tap is swallowed silently";
  view->setEventId("banner");
  EXPECT_TRUE(tavi::tapView(view));
  EXPECT_EQ(events_, std::vector<std::string>{"banner"});

  auto silent = makeUI<SilentView>(CGRectMake(0, 200, 100, 100));
  // The overrides are reached even though virtual calls made in a base constructor would not get
  // to them, so the hooks have to run after construction, before makeUI returns. The list also
  // fixes their order.
  EXPECT_EQ(silent->hooks, (std::vector<std::string>{"initDatas", "initViews", "initLayouts", "initNotification"}));
  window()->addSubview(silent);
  silent->setEventId("silent");
  // The tap itself still succeeds, but the total stays at the one "banner" event because no
  // recogniser was created to report it.
  EXPECT_TRUE(tavi::tapView(silent));
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_EQ(silent->tapGesture(), nullptr);
}

TEST_F(ReusableControlsTest, ButtonReportsOncePerTap) {
  auto button = makeUI<ZUButton>(CGRectMake(0, 0, 80, 40));
  button->addTapClick();
  // The second call must not add a second target, or one tap would report "buy" twice.
  button->addTapClick();
  EXPECT_EQ(button->targetCount(), 1u);
  tavi::tapButton(button);
  EXPECT_TRUE(events_.empty());
  button->setEventId("buy");
  tavi::tapButton(button);
  EXPECT_EQ(events_, std::vector<std::string>{"buy"});
}

class PickRecorder : public ZUPickerViewDelegate {
 public:
  void onSelectResponse(const nlohmann::ordered_json& response) override { responses.push_back(response); }
  std::vector<nlohmann::ordered_json> responses;
};

TEST_F(ReusableControlsTest, PickerColumnsWidthsAndPicks) {
  // Asking for five columns yields three, the most this picker is expected to show here.
  auto picker = makeUI<ZUPickerView>(5);
  EXPECT_EQ(picker->column, 3);
  EXPECT_EQ(picker->numberOfComponents(), 3);
  for (long c = 0; c < 3; ++c) EXPECT_EQ(picker->widthForComponent(c), 100);
  EXPECT_EQ(picker->rowHeightForComponent(0), 50);
  EXPECT_TRUE(picker->showsSelectionIndicator());
  EXPECT_EQ(picker->numberOfRowsInComponent(1), 0) << "absent source";

  picker->dataSourceOne = std::vector<std::string>{"沪A", "深A"};
  picker->dataSourceTwo = std::vector<std::string>{"0", "1", "2", "3", "4"};
  // An explicit width replaces the even share of 100 for that column. The "Two" members belong to
  // component 1, since components count from zero.
  picker->columnWidthTwo = 180;
  picker->reloadAllComponents();
  EXPECT_EQ(picker->numberOfRowsInComponent(1), 5);
  EXPECT_EQ(picker->widthForComponent(1), 180);
  // The arguments are row, then component: row 1 of component 0 is the second entry of
  // dataSourceOne. Component 2 has no source, so its title is nullopt and not an empty string.
  EXPECT_EQ(picker->titleForRow(1, 0), "深A");
  EXPECT_EQ(picker->titleForRow(0, 2), std::nullopt);

  auto recorder = std::make_shared<PickRecorder>();
  picker->backDelegate = recorder;
  // Acts as the user's pick, with the row first and the component second. The delegate receives
  // both numbers as strings, and ordered_json equality also holds "row" to its place before
  // "component".
  picker->selectRowByUser(4, 1);
  ASSERT_EQ(recorder->responses.size(), 1u);
  EXPECT_EQ(recorder->responses[0], (nlohmann::ordered_json{{"row", "4"}, {"component", "1"}}));
  EXPECT_EQ(picker->currentrow, 4);
  EXPECT_EQ(picker->currentcolumn, 1);

  picker->selectRow(1, 0, false);
  EXPECT_EQ(picker->currentrow, 1);
  EXPECT_EQ(picker->currentcolumn, 0);
  EXPECT_EQ(recorder->responses.size(), 1u) << "selecting in code tells nobody";

  // With no columns there is nothing to divide the width among, and the answer must be 0.
  auto empty = makeUI<ZUPickerView>(0);
  EXPECT_EQ(empty->widthForComponent(0), 0);
}

class SwitchRecorder : public ZUCommonTableViewCellDelegate {
 public:
  void switchValueChangedAtCell(ZUCommonTableViewCell& cell) override { cells.push_back(&cell); }
  // Raw pointers used just to compare identity; the test keeps the cell alive while it looks at
  // them.
  std::vector<ZUCommonTableViewCell*> cells;
};

TEST_F(ReusableControlsTest, CommonCellLayoutsFromTheInterfaceFile) {
  // The layouts come from the registered interface file, so this precedes the first request for a
  // cell.
  registerZUCommonTableViewCellNib();
  auto table = makeUI<UITableView>(CGRectMake(0, 0, 375, 600));
  auto first = ZUCommonTableViewCell::commonCellWithTableview(*table, "commonCellFirst");
  ASSERT_TRUE(first);
  // The outlets are weak pointers, so a successful lock shows both that the layout connected the
  // view and that something else still owns it.
  EXPECT_TRUE(first->thumb.lock() && first->mytextLabel.lock());
  EXPECT_EQ(first->reuseIdentifier(), "commonCellFirst");
  auto second = ZUCommonTableViewCell::commonCellWithTableview(*table, "commonCellSecond");
  EXPECT_TRUE(second->mySecondTextLabel.lock() && second->mySecondRightTextLabel.lock());
  auto third = ZUCommonTableViewCell::commonCellWithTableview(*table, "commonCellThird");
  auto toggle = third->myThirdSwitch.lock();
  ASSERT_TRUE(toggle);
  // A layout name that is not known gives null, so callers have to check the result.
  EXPECT_EQ(ZUCommonTableViewCell::commonCellWithTableview(*table, "commonCellFourth"), nullptr);

  auto recorder = std::make_shared<SwitchRecorder>();
  third->setDelegate(recorder);
  // Sends the control event directly, which tests the path from switch to cell to delegate without
  // a simulated touch.
  toggle->sendActionsForControlEvents(UIControlEventValueChanged);
  EXPECT_EQ(recorder->cells, std::vector<ZUCommonTableViewCell*>{third.get()});
}

TEST_F(ReusableControlsTest, CommonCellsKeepTheirTextsAndSwitchInsideTheirOwnWidth) {
  registerZUCommonTableViewCellNib();
  struct Case {
    const char* layout;
    bool disclosure;
  };
  const Case cases[] = {{"commonCellFirst", false}, {"commonCellSecond", false}, {"commonCellSecond", true},
                        {"commonCellThird", false}};
  // Every case runs at both widths, eight layouts in all. The switch's right edge, for example,
  // must land at 305 in the 320-wide cell and at 360 in the 375-wide one.
  for (CGFloat width : {320.0, 375.0}) {
    auto table = makeUI<UITableView>(CGRectMake(0, 0, width, 600));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.layout) + (c.disclosure ? " with arrow at " : " at ") + std::to_string(width));
      auto cell = ZUCommonTableViewCell::commonCellWithTableview(*table, c.layout);
      ASSERT_TRUE(cell);
      if (c.disclosure) cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
      // The text is too long to fit on purpose, so the label stays inside only if the layout
      // limits its width.
      if (auto right = cell->mySecondRightTextLabel.lock()) right->setText("一个很长很长的群名称写不下");
      cell->setFrame(CGRectMake(0, 0, width, 50));
      // Accessory, text and frame are set before this call; the frames read below are meaningful
      // only once layout has run with all three.
      cell->layoutIfNeeded();
      EXPECT_EQ(tavi::testing_support::controlsPastTheSides(cell), std::vector<std::string>{});
      // An outlet that the current layout does not fill locks to null, so its checks are skipped.
      if (auto toggle = cell->myThirdSwitch.lock()) {
        EXPECT_EQ(toggle->frame().origin.x + toggle->frame().size.width, width - 15) << "the switch at the right edge";
        EXPECT_LE(CGRectGetMaxX(cell->myThirdTextLabel.lock()->frame()), toggle->frame().origin.x);
      }
      if (auto right = cell->mySecondRightTextLabel.lock()) {
        const CGRect content = cell->contentView()->frame();
        EXPECT_LE(CGRectGetMaxX(right->frame()), CGRectGetMaxX(content)) << "clear of the arrow";
        EXPECT_GE(right->frame().size.width, 120) << "room for the value";
        EXPECT_LE(CGRectGetMaxX(cell->mySecondTextLabel.lock()->frame()), right->frame().origin.x);
      }
    }
  }
}

TEST_F(ReusableControlsTest, ScrollViewWaitsForGesturesOfTableCells) {
  auto pager = makeUI<ZUBaseScrollView>(CGRectMake(0, 0, 375, 600));
  auto table = makeUI<UITableView>(CGRectMake(0, 0, 375, 600));
  auto cell = makeUI<UITableViewCell>();
  table->addSubview(cell);
  auto swipe = std::make_shared<UISwipeGestureRecognizer>();
  cell->addGestureRecognizer(swipe);
  // The counterexample: a recogniser on a view outside any table cell, which the pager's pan need
  // not wait for.
  auto loose = std::make_shared<UIView>();
  auto tap = std::make_shared<UITapGestureRecognizer>();
  loose->addGestureRecognizer(tap);
  auto pan = pager->panGestureRecognizer();
  // The pager has to be the delegate of its own pan for its answers to count, so this is asserted
  // before the answers are.
  ASSERT_EQ(pan->delegate().get(), static_cast<UIGestureRecognizerDelegate*>(pager.get()));
  EXPECT_TRUE(pager->shouldRequireFailureOf(*pan, *swipe));
  EXPECT_FALSE(pager->shouldRequireFailureOf(*pan, *tap));
  EXPECT_FALSE(pager->shouldRequireFailureOf(*pan, *table->panGestureRecognizer())) << "the table itself is no cell";
}

class RecordingFieldDelegate : public UITextFieldDelegate {
 public:
  bool shouldChangeCharactersInRange(UITextField&, tavi::Utf16Range range, const std::string& text) override {
    // Recorded before answering, so refused changes show up in the list too.
    asked.push_back({range, text});
    return allow;
  }
  std::vector<std::pair<tavi::Utf16Range, std::string>> asked;
  bool allow = true;
};

TEST_F(ReusableControlsTest, StockFieldTypesFromTheKeyboard) {
  auto field = makeUI<ZUTextField>(CGRectMake(10, 100, 200, 30));
  window()->addSubview(field);
  auto delegate = std::make_shared<RecordingFieldDelegate>();
  field->setDelegate(delegate);
  auto host = field->keyboardHost();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->frame(), CGRectMake(0, 0, 320, 216));
  EXPECT_EQ(host->keyboardType(), 0);
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(host->keyboardView()) << "the keyboard is built once it is on screen";

  // Finds a key by its caption among the views currently on the keyboard, so it works only after
  // the keyboard has been built. It returns null when no caption matches.
  auto key = [&](const std::string& caption) {
    for (const auto& k : tavi::findViews<CvKeyboardKey>(host->keyboardView())) {
      if (k->titleForState(UIControlStateNormal) == caption) return k;
    }
    // Typed instead of nullptr because every return in a lambda without a declared return type
    // must deduce the same type.
    return std::shared_ptr<CvKeyboardKey>();
  };
  tavi::tapButton(key("⌫"));
  tavi::runPendingTasks();
  EXPECT_TRUE(delegate->asked.empty()) << "backspace on an empty field asks nobody";

  tavi::tapButton(key("6"));
  tavi::tapButton(key("0"));
  tavi::runPendingTasks();
  EXPECT_EQ(field->text(), "60");
  ASSERT_EQ(delegate->asked.size(), 2u);
  // The range is location, then length: the "0" goes in after the "6" at 1 and replaces nothing.
  EXPECT_EQ(delegate->asked[1].first, (tavi::Utf16Range{1, 0}));

  delegate->allow = false;
  tavi::tapButton(key("1"));
  tavi::runPendingTasks();
  EXPECT_EQ(field->text(), "60") << "a refused key types nothing";
  tavi::tapButton(key("⌫"));
  tavi::runPendingTasks();
  EXPECT_EQ(field->text(), "6") << "backspace does not wait for the delegate's answer";
  // The delegate is still asked about the deletion, even though its refusal is ignored: {1, 1}
  // covers the "0" of "60".
  EXPECT_EQ(delegate->asked.back().first, (tavi::Utf16Range{1, 1}));

  tavi::tapButton(key("隐藏"));
  tavi::runPendingTasks();
  EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(ReusableControlsTest, MaxCountCutsWithoutBreakingCharacters) {
  auto field = makeUI<UITextField>();
  struct Case {
    std::string text;
    size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"abcdef", 4, "abcd"},
      {"abc", 4, "abc"},
      {"abc😀d", 4, "abc😀"},  // the emoji straddles the limit: kept whole, 5 units
      {"abcd😀", 4, "abcd"},  // starts at the limit: left out
      {"一二三四五六七八九十一二三四五六七", 16, "一二三四五六七八九十一二三四五六"},
  };
  for (const auto& c : cases) {
    field->setText(c.text);
    // Besides returning the cut text, the call writes it back to the field, which the next line
    // checks. Lengths are in UTF-16 units, so each Chinese character below counts as one and an
    // emoji as two.
    EXPECT_EQ(UITextFieldMaxCount::subStringWithMaxCount(*field, c.max), c.expected) << c.text;
    EXPECT_EQ(field->text(), c.expected);
  }

  UIKeyboard::setPrimaryLanguage("zh-Hans");
  field->setText("一二三");
  // Puts the caret after the third character so that the marked text is appended there.
  field->setSelectedRange({3, 0});
  EXPECT_TRUE(field->setMarkedText("zhong"));
  // Text still being composed is left alone although 3 + 5 = 8 units exceed the limit of 4.
  // Cutting it here would destroy the pinyin before the user picks a character. Once unmarked, the
  // same call keeps three characters and the "z".
  EXPECT_EQ(UITextFieldMaxCount::subStringWithMaxCount(*field, 4), "一二三zhong") << "composition pending";
  field->unmarkText();
  EXPECT_EQ(UITextFieldMaxCount::subStringWithMaxCount(*field, 4), "一二三z");
}

}  // namespace
