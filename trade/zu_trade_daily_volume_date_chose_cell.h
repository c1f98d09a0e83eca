// ZUTradeDailyVolumeDateChoseCell: the first row of the past-order and past-deal lists: the range
// of days to query, a start day and an end day (yyyy-MM-dd, the device's time zone), 8 days and 1
// day before now when the cell loads. Tapping a day opens a date picker in a ZUPickerViewSheet;
// "确定" writes the picked day into its label and tells the delegate both days as yyyyMMdd (the list
// screen checks the range). Cancelling changes nothing. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/table_view.h"
#include "trade/zu_picker_view_sheet.h"

class UIButton;
class UIDatePicker;
class UILabel;

class ZUTradeDailyVolumeDateChoseCellDelegate {
 public:
  virtual ~ZUTradeDailyVolumeDateChoseCellDelegate() = default;
  virtual void setStartDate(const std::string& /*startDate*/, const std::string& /*endDate*/) {}
};

class ZUTradeDailyVolumeDateChoseCell : public UITableViewCell, public ZUPickerViewSheetDelegate {
 public:
  static constexpr const char* kClassName = "ZUTradeDailyVolumeDateChoseCell";
  static constexpr long kStartControlTag = 100;
  static constexpr long kStartPickerTag = 1000;
  static constexpr long kEndPickerTag = 1001;

  using UITableViewCell::UITableViewCell;
  void awakeFromNib() override;
  void layoutSubviews() override;

  std::weak_ptr<ZUTradeDailyVolumeDateChoseCellDelegate> delegate;
  std::weak_ptr<UILabel> startDate, endDate;
  std::weak_ptr<UIButton> startControl, endControl;
  // The picker of the sheet now or last shown.
  std::shared_ptr<UIDatePicker> datePicker;
  // The sheet now or last shown.
  std::weak_ptr<ZUPickerViewSheet> sheet;

  // A day's control was tapped: the sheet with the picker on that day.
  void setSelectedDate(UIButton* control);

  bool respondsToOnMultiSheetDidDone() const override { return true; }
  void OnMultiSheetDidDone(UIView& contentView) override;
};

void registerTradeDailyVolumeDateChoseCellNib();
