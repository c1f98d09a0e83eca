/*
 * Feeds a picker from three optional title lists and passes picks on to a delegate. The view
 * answers the base picker's data-source and delegate questions itself, and rows and titles both go
 * through one column lookup, so they agree on which list a column has.
 */
#include "app/zu_picker_view.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/foundation/text.h"

ZUPickerView::ZUPickerView(long columns) : column(std::min(columns, kMaxColumns)) {}

void ZUPickerView::didInit() {
  UIPickerView::didInit();
  setShowsSelectionIndicator(true);
  // The picker takes shared pointers to this same object, so the wiring is done here and not in
  // the constructor, where no shared owner exists yet.
  auto self = sharedAs<ZUPickerView>();
  setDelegate(std::shared_ptr<UIPickerViewDelegate>(self));
  setDataSource(std::shared_ptr<UIPickerViewDataSource>(self));
}

const std::optional<std::vector<std::string>>& ZUPickerView::sourceOf(long component) const {
  // Static because the function returns a reference; a column outside 0 to 2 then reads like an
  // unset list, with no rows and no titles.
  static const std::optional<std::vector<std::string>> none;
  switch (component) {
    case 0:
      return dataSourceOne;
    case 1:
      return dataSourceTwo;
    case 2:
      return dataSourceThree;
    default:
      return none;
  }
}

long ZUPickerView::numberOfComponentsInPickerView(UIPickerView&) { return column; }

long ZUPickerView::numberOfRowsInComponent(UIPickerView&, long component) {
  const auto& source = sourceOf(component);
  return source ? static_cast<long>(source->size()) : 0;
}

CGFloat ZUPickerView::widthForComponent(UIPickerView&, long component) {
  // Keeps the division below from dividing by zero.
  if (column == 0) return 0;
  long widths[] = {columnWidthOne, columnWidthTwo, columnWidthThree};
  if (component >= 0 && component < kMaxColumns && widths[component] > 0)
    return static_cast<CGFloat>(widths[component]);
  // Whole-number division: 300 over 2 columns gives 150 each. Widths set for other columns are not
  // subtracted.
  return static_cast<CGFloat>(static_cast<long>(kTotalWidth) / column);
}

CGFloat ZUPickerView::rowHeightForComponent(UIPickerView&, long) { return static_cast<CGFloat>(rowHeight); }

std::optional<std::string> ZUPickerView::titleForRow(UIPickerView&, long row, long component) {
  const auto& source = sourceOf(component);
  if (!source || source->empty() || row < 0 || row >= static_cast<long>(source->size())) return std::nullopt;
  return (*source)[static_cast<size_t>(row)];
}

void ZUPickerView::didSelectRow(UIPickerView&, long row, long component) {
  currentrow = row;
  currentcolumn = component;
  if (auto d = backDelegate.lock()) {
    nlohmann::ordered_json response = {{"row", tavi::format("%ld", row)},
                                       {"component", tavi::format("%ld", component)}};
    d->onSelectResponse(response);
  }
}

void ZUPickerView::selectRow(long row, long component, bool animated) {
  // Records the position as a pick does, but does not itself notify backDelegate.
  currentrow = row;
  currentcolumn = component;
  UIPickerView::selectRow(row, component, animated);
}
