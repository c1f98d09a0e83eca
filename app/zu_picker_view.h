// ZUPickerView: a picker of up to three columns of titles, its own data source and delegate; a
// pick is reported to backDelegate as {"row": "<row>", "component": "<column>"} (texts).
// Make it with tavi::makeUI (it wires itself in didInit). Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/pickers.h"

class ZUPickerViewDelegate {
 public:
  virtual ~ZUPickerViewDelegate() = default;
  virtual void onSelectResponse(const nlohmann::ordered_json& response) = 0;
};

class ZUPickerView : public UIPickerView, public UIPickerViewDataSource, public UIPickerViewDelegate {
 public:
  static constexpr long kMaxColumns = 3;
  static constexpr CGFloat kTotalWidth = 300;

  // initWithColumn: `column` columns, at most 3; rows 50 points high; widths automatic.
  explicit ZUPickerView(long column);
  void didInit() override;

  std::optional<std::vector<std::string>> dataSourceOne, dataSourceTwo, dataSourceThree;
  long column = 0;
  long currentrow = 0;
  long currentcolumn = 0;
  // 0 or less: 300 divided by the number of columns.
  long columnWidthOne = 0, columnWidthTwo = 0, columnWidthThree = 0;
  long rowHeight = 50;
  // Not retained.
  std::weak_ptr<ZUPickerViewDelegate> backDelegate;

  // The picker's own questions stay callable beside the data-source and delegate answers.
  using UIPickerView::numberOfRowsInComponent;
  using UIPickerView::rowHeightForComponent;
  using UIPickerView::titleForRow;
  using UIPickerView::widthForComponent;

  long numberOfComponentsInPickerView(UIPickerView& picker) override;
  long numberOfRowsInComponent(UIPickerView& picker, long component) override;
  CGFloat widthForComponent(UIPickerView& picker, long component) override;
  CGFloat rowHeightForComponent(UIPickerView& picker, long component) override;
  std::optional<std::string> titleForRow(UIPickerView& picker, long row, long component) override;
  void didSelectRow(UIPickerView& picker, long row, long component) override;
  void selectRow(long row, long component, bool animated) override;

 private:
  const std::optional<std::vector<std::string>>& sourceOf(long component) const;
};
