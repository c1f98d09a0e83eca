#include "platform/ui/pickers.h"

#include <algorithm>

#include "platform/ui/text_measure.h"

UIPickerView::UIPickerView(CGRect frame) : UIView(frame) {
  if (frame.size.height <= 0) setFrame({frame.origin, {frame.size.width, kDefaultHeight}});
}

long UIPickerView::numberOfComponents() const {
  auto source = dataSource();
  return source ? std::max(0L, source->numberOfComponentsInPickerView(const_cast<UIPickerView&>(*this))) : 0;
}

long UIPickerView::numberOfRowsInComponent(long component) const {
  auto source = dataSource();
  if (!source || component < 0 || component >= numberOfComponents()) return 0;
  return std::max(0L, source->numberOfRowsInComponent(const_cast<UIPickerView&>(*this), component));
}

long UIPickerView::selectedRowInComponent(long component) const {
  if (numberOfRowsInComponent(component) == 0) return -1;
  if (component < 0 || static_cast<size_t>(component) >= selected_.size()) return 0;
  return std::min(selected_[static_cast<size_t>(component)], numberOfRowsInComponent(component) - 1);
}

void UIPickerView::selectRow(long row, long component, bool) {
  if (component < 0 || component >= numberOfComponents()) return;
  long rows = numberOfRowsInComponent(component);
  if (rows == 0) return;
  if (selected_.size() <= static_cast<size_t>(component)) selected_.resize(static_cast<size_t>(component) + 1, 0);
  selected_[static_cast<size_t>(component)] = std::clamp(row, 0L, rows - 1);
  setNeedsDisplay();
}

void UIPickerView::selectRowByUser(long row, long component) {
  selectRow(row, component, true);
  long selected = selectedRowInComponent(component);
  if (selected < 0) return;
  auto keep = sharedAs<UIPickerView>();
  if (auto d = delegate()) d->didSelectRow(*this, selected, component);
}

void UIPickerView::reloadAllComponents() {
  selected_.resize(static_cast<size_t>(std::max(0L, numberOfComponents())), 0);
  setNeedsDisplay();
}

void UIPickerView::reloadComponent(long) { setNeedsDisplay(); }

std::optional<std::string> UIPickerView::titleForRow(long row, long component) const {
  auto d = delegate();
  if (!d) return std::nullopt;
  return d->titleForRow(const_cast<UIPickerView&>(*this), row, component);
}

CGFloat UIPickerView::widthForComponent(long component) const {
  auto d = delegate();
  CGFloat w = d ? d->widthForComponent(const_cast<UIPickerView&>(*this), component) : 0;
  if (w > 0) return w;
  long n = numberOfComponents();
  return n > 0 ? (bounds().size.width - 20) / static_cast<CGFloat>(n) : 0;
}

CGFloat UIPickerView::rowHeightForComponent(long component) const {
  auto d = delegate();
  CGFloat h = d ? d->rowHeightForComponent(const_cast<UIPickerView&>(*this), component) : 0;
  return h > 0 ? h : kDefaultRowHeight;
}

CGSize UIPickerView::sizeThatFits(CGSize size) const { return {size.width > 0 ? size.width : 320, kDefaultHeight}; }

std::string UIPickerView::debugDescription() const {
  std::string text = UIView::debugDescription();
  for (long c = 0; c < numberOfComponents(); ++c) {
    long row = selectedRowInComponent(c);
    auto title = row >= 0 ? titleForRow(row, c) : std::nullopt;
    text += " [" + std::to_string(row) + (title ? " \"" + *title + "\"" : "") + "]";
  }
  return text;
}

UIDatePicker::UIDatePicker(CGRect frame) : UIControl(frame), date_(tavi::Clock::current().now()) {
  if (frame.size.height <= 0) setFrame({frame.origin, sizeThatFits({frame.size.width, 0})});
}

void UIDatePicker::setDate(tavi::TimeInterval date, bool) {
  if (minimum_) date = std::max(date, *minimum_);
  if (maximum_) date = std::min(date, *maximum_);
  date_ = date;
  setNeedsDisplay();
}

void UIDatePicker::selectDateByUser(tavi::TimeInterval date) {
  tavi::TimeInterval before = date_;
  setDate(date);
  if (date_ != before) sendActionsForControlEvents(UIControlEventValueChanged);
}
