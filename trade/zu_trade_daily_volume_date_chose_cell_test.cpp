// The date row and its sheet: the first days, the sheet on the tapped day, and what done and cancel
// tell the list.
#include "trade/zu_trade_daily_volume_date_chose_cell.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "platform/foundation/date.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/control.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/pickers.h"
#include "platform/ui/ui_testing.h"
#include "trade/trade_screens.h"

namespace {

// Stands in for the list screen and keeps each report as one string, the two days joined by a
// dash: "20231101-20231110".
class List : public ZUTradeDailyVolumeDateChoseCellDelegate {
 public:
  void setStartDate(const std::string& start, const std::string& end) override { ranges.push_back(start + "-" + end); }
  std::vector<std::string> ranges;
};

class DateChoseCellTest : public testing::Test, public tavi::testing_support::AppFixture {
 protected:
  // The screens are registered first because the row is loaded by its nib name. The row's delegate
  // is weak, so the fixture's list_ is what keeps the recorder alive.
  DateChoseCellTest() {
    registerTradeScreens();
    cell_ = tavi::InterfaceBuilder::loadObject<ZUTradeDailyVolumeDateChoseCell>(ZUTradeDailyVolumeDateChoseCell::kClassName);
    window()->addSubview(cell_);
    list_ = std::make_shared<List>();
    cell_->delegate = list_;
  }
  // Reads the clock at the time of the call, so the expected day and the row's day come from the
  // same clock and agree as long as the day has not changed in between.
  static std::string day(double secondsAgo) {
    return tavi::formatDate(tavi::Clock::current().now() - secondsAgo, "yyyy-MM-dd");
  }
  std::string start() const { return cell_->startDate.lock()->text(); }
  std::string end() const { return cell_->endDate.lock()->text(); }
  // Taps a day's control and turns the picker to `date` (yyyy-MM-dd).
  std::shared_ptr<ZUPickerViewSheet> pick(bool startDay, const std::string& date) {
    tavi::tapButton((startDay ? cell_->startControl : cell_->endControl).lock());
    auto sheet = cell_->sheet.lock();
    // Turning the wheels changes the picker alone; the label and the delegate wait for "确定".
    // Without a sheet this step is skipped and the caller gets null.
    if (sheet) cell_->datePicker->selectDateByUser(*tavi::parseDate(date, "yyyy-MM-dd"));
    return sheet;
  }
  std::shared_ptr<ZUTradeDailyVolumeDateChoseCell> cell_;
  std::shared_ptr<List> list_;
};

TEST_F(DateChoseCellTest, AFreshRowReadsEightDaysAgoToYesterday) {
  EXPECT_EQ(start(), day(8 * 86400));
  EXPECT_EQ(end(), day(86400));
}

TEST_F(DateChoseCellTest, DoneWritesThePickedDayAndReportsBothDays) {
  auto sheet = pick(true, "2023-11-01");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->sheetTitle(), "选择起始日期");
  EXPECT_EQ(cell_->datePicker->tag(), ZUTradeDailyVolumeDateChoseCell::kStartPickerTag);
  EXPECT_EQ(cell_->datePicker->datePickerMode(), UIDatePickerMode::Date);
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  EXPECT_EQ(start(), "2023-11-01");
  const std::string endDay = day(86400);
  std::string bare = endDay;
  bare.erase(std::remove(bare.begin(), bare.end(), '-'), bare.end());
  // One entry proves that a single report went out, and that it carries the untouched end day
  // beside the new start day.
  EXPECT_EQ(list_->ranges, std::vector<std::string>{"20231101-" + bare});

  // A start after the end is still written and told; the list refuses it. The same day again still tells.
  pick(true, "2030-01-01");
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  pick(true, "2030-01-01");
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  EXPECT_EQ(start(), "2030-01-01");
  // One report for 2023-11-01 and two for 2030-01-01: the row does not compare a pick with the day
  // it already shows.
  EXPECT_EQ(list_->ranges.size(), 3u);
  EXPECT_EQ(list_->ranges.back(), "20300101-" + bare);

  auto endSheet = pick(false, "2023-11-10");
  EXPECT_EQ(endSheet->sheetTitle(), "选择截止日期");
  EXPECT_EQ(cell_->datePicker->tag(), ZUTradeDailyVolumeDateChoseCell::kEndPickerTag);
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  EXPECT_EQ(end(), "2023-11-10");
}

// No date is turned here, so what the picker shows can come only from the end label's text.
TEST_F(DateChoseCellTest, ThePickerOpensOnTheLabelsDay) {
  tavi::tapButton(cell_->endControl.lock());
  EXPECT_EQ(tavi::formatDate(cell_->datePicker->date(), "yyyy-MM-dd"), end());
}

TEST_F(DateChoseCellTest, AFingerTurnsTheWheelsOfTheSheet) {
  enum Wheel { Year, Month, Day };
  struct Case {
    const char* gesture;
    Wheel wheel;
    CGFloat from, to;  // the finger's height from the band's middle, down and lift (equal: a tap)
    const char* start;
  };
  const CGFloat row = UIPickerView::kDefaultRowHeight;
  // Each case begins at 2024-03-31, a day that shows how the wheels treat month ends. A month
  // change keeps the day within the new month, so March 31 becomes February 29 in a leap year. The
  // day wheel instead runs on into the next month: two rows past March 31 is April 2. Dragging
  // down goes to earlier values, dragging up to later ones.
  const Case cases[] = {
      {"month dragged down a row: February has no 31st", Month, 0, row, "2024-02-29"},
      {"year dragged up two rows", Year, 0, -2 * row, "2026-03-31"},
      {"day dragged up past the month's end", Day, row, -row, "2024-04-02"},
      {"day tapped a row below the band", Day, row, row, "2024-04-01"},
      {"month tapped two rows above", Month, -2 * row, -2 * row, "2024-01-31"},
      {"a finger resting on the band", Month, 0, 4, "2024-03-31"},
      {"a drag short of half a row", Day, 0, row * 0.4, "2024-03-31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gesture);
    pick(true, "2024-03-31");
    ASSERT_TRUE(tavi::chooseAlertAction("确定"));
    // Lets the confirmed sheet finish its slide before the next one opens; the second wait lets
    // the new sheet reach its place, as the finger's position is computed from the picker's frame
    // in the window.
    tavi::advanceClock(ZUPickerViewSheet::kSlide + 0.05);
    tavi::tapButton(cell_->startControl.lock());
    tavi::advanceClock(ZUPickerViewSheet::kSlide + 0.05);
    auto picker = cell_->datePicker;
    const CGRect frame = picker->convertRectToView(picker->bounds(), window().get());
    // Three equal wheels between 10-point margins. For a picker 375 wide a wheel is 355 / 3, about
    // 118.3, and the middle of the month wheel, index 1, is at 10 + 1.5 × 118.3 = 187.5.
    const CGFloat wheel = (frame.size.width - 20) / 3;
    const CGFloat x = frame.origin.x + 10 + wheel * (static_cast<CGFloat>(c.wheel) + 0.5);
    const CGFloat band = CGRectGetMidY(frame);
    if (c.from == c.to) {
      // The tap has to land on the picker itself; another view covering that point would fail here
      // and not as a wrong date later.
      EXPECT_EQ(tavi::tapPoint(window(), CGPointMake(x, band + c.from)), picker);
    } else {
      tavi::drag(window(), CGPointMake(x, band + c.from), CGPointMake(x, band + c.to), 8);
    }
    ASSERT_TRUE(tavi::chooseAlertAction("确定"));
    tavi::advanceClock(ZUPickerViewSheet::kSlide + 0.05);
    EXPECT_EQ(start(), c.start);
  }
}

TEST_F(DateChoseCellTest, CancelAndTheBackdropCloseTheSheetAndTellNothing) {
  const std::string before = start();
  auto sheet = pick(true, "2023-10-01");
  ASSERT_TRUE(tavi::chooseAlertAction("取消"));
  tavi::advanceClock(ZUPickerViewSheet::kSlide + 0.05);
  EXPECT_EQ(sheet->superview(), nullptr);

  // The second round closes the sheet by a touch on the backdrop. Both rounds turn the picker
  // first, so an unchanged label shows that the turned date was dropped.
  sheet = pick(true, "2023-10-01");
  ASSERT_TRUE(sheet->backgroundView());
  sheet->backgroundView()->sendActionsForControlEvents(UIControlEventTouchDown);
  tavi::advanceClock(ZUPickerViewSheet::kSlide + 0.05);
  EXPECT_EQ(sheet->superview(), nullptr);
  EXPECT_EQ(sheet->backgroundView()->superview(), nullptr);
  EXPECT_EQ(start(), before);
  EXPECT_TRUE(list_->ranges.empty());
}

TEST_F(DateChoseCellTest, TheSheetSlidesUpToTheWindowsBottom) {
  auto sheet = pick(true, "2023-11-01");
  const CGRect window = this->window()->bounds();
  // The height is the 44-point title bar plus the 216-point picker below it, 260 in all.
  EXPECT_EQ(sheet->frame().size.height, 260);
  EXPECT_EQ(sheet->titleBar()->frame().size.height, 44);
  EXPECT_EQ(sheet->currentView()->frame(), CGRectMake(0, 44, window.size.width, 216));
  EXPECT_EQ(sheet->titleBar()->items().size(), 5u);
  tavi::advanceClock(ZUPickerViewSheet::kSlide + 0.05);
  // Checked after the slide has run: the sheet's lower edge then meets the window's, and the
  // backdrop has reached its final dimming.
  EXPECT_DOUBLE_EQ(sheet->frame().origin.y + 260, window.size.height);
  EXPECT_DOUBLE_EQ(sheet->backgroundView()->alpha(), 0.4);

  // A window no taller than the sheet shows nothing.
  auto lone = ZUPickerViewSheet::initWithContentView(std::make_shared<UIView>());
  // At 200 points the window is lower than the 260-point sheet.
  this->window()->setFrame(CGRectMake(0, 0, 375, 200));
  lone->show();
  EXPECT_EQ(lone->superview(), nullptr);
}

}  // namespace
