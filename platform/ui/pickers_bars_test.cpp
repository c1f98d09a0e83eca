/*
 * Drives the pickers, search bar, toolbar, device and associated objects through their public
 * calls and checks what comes back. Two small recording delegates and a few counters note each
 * report, so a test can tell a silent change from an announced one and can check the order of
 * events. The steps inside a test build on each other: a clamped or refused change comes first and
 * must leave the record untouched before the accepted one is counted.
 */
#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/pickers.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_test_fixture.h"

namespace {

// Two columns of titles, recording the rows a person picks.
class Columns : public UIPickerViewDataSource, public UIPickerViewDelegate {
 public:
  // Column 0 has three rows and column 1 has two; both count methods read this table, so the
  // picker's clamping limits follow it.
  std::vector<std::vector<std::string>> titles{{"沪A", "深A", "港股"}, {"买入", "卖出"}};
  std::vector<std::pair<long, long>> picked;
  long numberOfComponentsInPickerView(UIPickerView&) override { return static_cast<long>(titles.size()); }
  long numberOfRowsInComponent(UIPickerView&, long c) override { return static_cast<long>(titles[static_cast<size_t>(c)].size()); }
  // Indexes without a bounds check, so the row and column must lie inside the table.
  std::optional<std::string> titleForRow(UIPickerView&, long row, long c) override {
    return titles[static_cast<size_t>(c)][static_cast<size_t>(row)];
  }
  // Column 0 gets a fixed width; the 0 for column 1 means "not answered" and leaves the width to
  // the picker.
  CGFloat widthForComponent(UIPickerView&, long c) override { return c == 0 ? 120 : 0; }
  void didSelectRow(UIPickerView&, long row, long c) override { picked.push_back({row, c}); }
};

class PickersAndBarsTest : public UITestBase {};

TEST_F(PickersAndBarsTest, PickerSelectsInCodeSilentlyAndTellsTheDelegateForAPerson) {
  // The picker holds its data source and delegate weakly, so this pointer has to live as long as
  // the test asks the picker anything.
  auto columns = std::make_shared<Columns>();
  // The height is given as 0 on purpose: the check below expects the picker to take its default
  // height instead.
  auto picker = tavi::makeUI<UIPickerView>(CGRectMake(0, 0, 320, 0));
  picker->setDataSource(columns);
  picker->setDelegate(columns);
  EXPECT_EQ(picker->frame().size.height, UIPickerView::kDefaultHeight);
  EXPECT_EQ(picker->numberOfComponents(), 2);
  // Column 0 has rows 0 to 2, so 9 becomes 2.
  picker->selectRow(9, 0, false);  // clamped
  EXPECT_EQ(picker->selectedRowInComponent(0), 2);
  EXPECT_TRUE(columns->picked.empty());
  picker->selectRowByUser(1, 1);
  // Only the user's choice is on record, as row then column; the earlier selectRow left no entry.
  EXPECT_EQ(columns->picked, (std::vector<std::pair<long, long>>{{1, 1}}));
  EXPECT_EQ(picker->titleForRow(1, 1), "卖出");
  EXPECT_EQ(picker->widthForComponent(0), 120);
  EXPECT_EQ(picker->widthForComponent(1), 150);  // the picker's own measure
  EXPECT_EQ(picker->rowHeightForComponent(1), UIPickerView::kDefaultRowHeight);
  // There is no column 5, and asking for it gives -1 rather than a failure.
  EXPECT_EQ(picker->selectedRowInComponent(5), -1);
}

TEST_F(PickersAndBarsTest, DatePickerClampsAndReportsOnlyAPersonsChange) {
  auto picker = tavi::makeUI<UIDatePicker>();
  int changes = 0;
  picker->addTarget(tavi::bindBlock("changed", [&](tavi::Object*) { ++changes; }), UIControlEventValueChanged);
  double now = tavi::Clock::current().now();
  // An exact comparison: it holds only while the clock stands still between the picker's creation
  // and the reading of now.
  EXPECT_EQ(picker->date(), now);
  // Setting a limit clamps the current date again; the date equals the maximum here, so it stays.
  picker->setMaximumDate(now);
  picker->setDate(now + 86400);
  EXPECT_EQ(picker->date(), now);
  picker->selectDateByUser(now + 10);  // clamped to where it already is: no change
  EXPECT_EQ(changes, 0);
  // A day earlier lies below the maximum and no minimum is set, so the date really moves and one
  // change is sent.
  picker->selectDateByUser(now - 86400);
  EXPECT_EQ(changes, 1);
}

// Writes the bar's events into one list, so that their order can be compared as well as their
// number.
class SearchRecorder : public UISearchBarDelegate {
 public:
  std::vector<std::string> calls;
  void searchBarTextDidBeginEditing(UISearchBar&) override { calls.push_back("begin"); }
  void textDidChange(UISearchBar&, const std::string& text) override { calls.push_back("change " + text); }
  // Refuses a text that is exactly one space; a longer text containing a space would pass.
  bool shouldChangeTextInRange(UISearchBar&, tavi::Utf16Range, const std::string& text) override { return text != " "; }
  void searchBarSearchButtonClicked(UISearchBar&) override { calls.push_back("search"); }
  void searchBarCancelButtonClicked(UISearchBar&) override { calls.push_back("cancel"); }
  void searchBarTextDidEndEditing(UISearchBar&) override { calls.push_back("end"); }
};

TEST_F(PickersAndBarsTest, SearchBarPassesItsFieldsEventsOnAsItsOwn) {
  auto window = makeWindow();
  auto bar = tavi::makeUI<UISearchBar>(CGRectMake(0, 64, 375, 44));
  auto recorder = std::make_shared<SearchRecorder>();
  bar->setDelegate(recorder);
  bar->setShowsCancelButton(true);
  window->addSubview(bar);
  // One refused character makes the result false, yet the characters around it still go in, which
  // leaves "600".
  EXPECT_FALSE(tavi::typeText(bar->searchField(), "60 0")) << "the delegate refuses the space";
  EXPECT_EQ(bar->text(), "600");
  tavi::pressReturn(bar->searchField());
  EXPECT_TRUE(tavi::tapView(bar->cancelButton()));
  EXPECT_TRUE(bar->resignFirstResponder());
  // The refused space adds no "change" entry. "end" comes last because neither the return key nor
  // the cancel button ends editing; resigning first responder does.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin", "change 6", "change 60", "change 600", "search", "cancel", "end"}));
}

TEST_F(PickersAndBarsTest, ToolbarSharesRoomAmongFlexibleSpaces) {
  auto toolbar = tavi::makeUI<UIToolbar>(CGRectMake(0, 0, 216, 44));
  auto left = std::make_shared<UIBarButtonItem>(std::make_shared<UIView>(CGRectMake(0, 0, 40, 30)));
  auto right = std::make_shared<UIBarButtonItem>(std::make_shared<UIView>(CGRectMake(0, 0, 40, 30)));
  auto flexible = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::FlexibleSpace);
  toolbar->setItems({left, flexible, right});
  // The frames are read straight afterwards, so the layout has to run now.
  toolbar->layoutIfNeeded();
  EXPECT_EQ(left->customView()->frame(), CGRectMake(8, 7, 40, 30));
  // The right item ends 8 points before the edge: 216 - 8 - 40 = 168. The flexible space takes the
  // 120 points between 48 and 168, and (44 - 30) / 2 = 7 centres both items vertically.
  EXPECT_EQ(right->customView()->frame(), CGRectMake(168, 7, 40, 30));
  int taps = 0;
  UIBarButtonItem done("完成", UIBarButtonItemStyle::Done, tavi::bindBlock("done", [&](tavi::Object*) { ++taps; }));
  done.sendAction();
  done.setEnabled(false);
  // A disabled item sends nothing, so the count stays at the one tap from before.
  done.sendAction();
  EXPECT_EQ(taps, 1);
}

TEST_F(PickersAndBarsTest, DeviceKeepsItsVendorIdentifierAndReportsTurns) {
  // Declared first and so destroyed last: the temporary home covers every use of the device in
  // this test, the closing reset included.
  tavi::ScopedTemporaryHome home;
  UIDevice& device = UIDevice::currentDevice();
  device.reset();
  std::string id = device.identifierForVendor();
  EXPECT_EQ(id.size(), 36u);
  device.reset();  // as after a restart
  EXPECT_EQ(device.identifierForVendor(), id);

  int turns = 0;
  // The block captures a local counter by reference, so the observer must be removed before the
  // test returns.
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      UIDeviceOrientationDidChangeNotification, &device, [&](const tavi::Notification&) { ++turns; });
  device.setOrientation(UIDeviceOrientation::LandscapeLeft);
  // Turning to the orientation it already has is no turn, hence one notification for two calls.
  device.setOrientation(UIDeviceOrientation::LandscapeLeft);
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(turns, 1);
  // The device is shared beyond this test, so the orientation set here must not stay behind.
  device.reset();
}

TEST_F(PickersAndBarsTest, AssociatedObjectsLiveWithTheView) {
  auto view = std::make_shared<UIView>();
  auto indicator = std::make_shared<UIView>();
  view->setAssociatedObject("waitingIndicatorView", indicator);
  // ASSERT rather than EXPECT: the next line dereferences this pointer, so the test has to stop if
  // it is null.
  ASSERT_NE(view->associatedObject("waitingIndicatorView"), nullptr);
  // The cast must name the exact type that was stored; any other type would throw.
  EXPECT_EQ(std::any_cast<std::shared_ptr<UIView>>(*view->associatedObject("waitingIndicatorView")), indicator);
  // Storing an empty value removes the entry, so the lookup gives null again.
  view->setAssociatedObject("waitingIndicatorView", {});
  EXPECT_EQ(view->associatedObject("waitingIndicatorView"), nullptr);
}

}  // namespace
