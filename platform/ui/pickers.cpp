/*
 * Draws and runs two wheel pickers. The general one stores a selected row per component and asks
 * its data source and delegate for counts, titles and sizes whenever it needs them. The date one
 * stores a date and works out its wheels from the mode, turning one calendar field for each
 * neighbouring row. Choices made by the user pass through the ByUser methods, which set the value,
 * read back what was kept and then notify; the plain setters just store and ask for a redraw. A
 * touch on the date picker picks its wheel when it begins, and then either turns it by dragging or
 * counts as a tap when it ends.
 */
#include "platform/ui/pickers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/foundation/date.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/text_measure.h"

namespace {

const UIColor kHairline = UIColor::colorWithWhite(0.8, 1);

// One wheel row's title centred in its place; rows further from the middle band fade.
void drawWheelRow(CGContext& context, const std::string& title, CGRect row, long fromMiddle) {
  // Text takes 60% of the row's height, up to 20 points: a row 30 high gets 18, and one of 40 is
  // held at 20.
  const UIFont font = UIFont::systemFontOfSize(std::min<CGFloat>(20, row.size.height * 0.6));
  const CGFloat lineHeight = TextMeasurer::current().lineHeight(font);
  // The rows next to the middle get 0.7, the following ones 0.4, and from the third on the floor
  // of 0.15 keeps them faintly visible.
  const double fade = std::max(0.15, 1 - 0.3 * static_cast<double>(std::labs(fromMiddle)));
  const UIColor color = fromMiddle == 0 ? UIColor::blackColor() : UIColor::colorWithWhite(0.55, fade);
  context.drawText(title, {{row.origin.x, row.origin.y + (row.size.height - lineHeight) / 2}, {row.size.width, lineHeight}},
                   {font, color, NSTextAlignment::Center, false});
}

// The hairlines above and below a middle band of `height`.
void drawBandLines(CGContext& context, CGRect bounds, CGFloat height) {
  // The lines lie just outside the band. In bounds 200 high starting at 0, a band of 40 has its
  // top at 80, and the lines fill 79.5 to 80 and 120 to 120.5.
  const CGFloat top = bounds.origin.y + (bounds.size.height - height) / 2;
  context.setFillColor(kHairline);
  context.fillRect({{bounds.origin.x, top - 0.5}, {bounds.size.width, 0.5}});
  context.fillRect({{bounds.origin.x, top + height}, {bounds.size.width, 0.5}});
}

}  // namespace

UIPickerView::UIPickerView(CGRect frame) : UIView(frame) {
  if (frame.size.height <= 0) setFrame({frame.origin, {frame.size.width, kDefaultHeight}});
}

// Asks the source afresh on each call, so the count can change between calls. No source or a
// negative answer counts as 0. The cast is needed because the source takes a picker that is not
// const.
long UIPickerView::numberOfComponents() const {
  auto source = dataSource();
  return source ? std::max(0L, source->numberOfComponentsInPickerView(const_cast<UIPickerView&>(*this))) : 0;
}

long UIPickerView::numberOfRowsInComponent(long component) const {
  auto source = dataSource();
  if (!source || component < 0 || component >= numberOfComponents()) return 0;
  return std::max(0L, source->numberOfRowsInComponent(const_cast<UIPickerView&>(*this), component));
}

// Gives -1 when the component has no rows or does not exist, and 0 when no row was chosen yet. A
// stored row that the source no longer has is read as the last one: 7 stored with 5 rows left
// gives 4, while the stored number stays as it is.
long UIPickerView::selectedRowInComponent(long component) const {
  if (numberOfRowsInComponent(component) == 0) return -1;
  if (component < 0 || static_cast<size_t>(component) >= selected_.size()) return 0;
  return std::min(selected_[static_cast<size_t>(component)], numberOfRowsInComponent(component) - 1);
}

// Stores the nearest valid row and does not tell the delegate. An unknown or empty component is
// ignored; the list of selections grows as needed, with row 0 for the components in between.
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
  // Reads the row back, because it may have been limited: asked for row 9 of 5, the delegate hears
  // 4. It is told even if the row did not change.
  long selected = selectedRowInComponent(component);
  if (selected < 0) return;
  // Holds the picker through the callback, in which the delegate may drop the last other reference
  // to it.
  auto keep = sharedAs<UIPickerView>();
  if (auto d = delegate()) d->didSelectRow(*this, selected, component);
}

void UIPickerView::reloadAllComponents() {
  // Components that remain keep their selection, new ones start at row 0 and surplus ones are
  // dropped. Rows are not checked here, since selectedRowInComponent limits them when they are
  // read.
  selected_.resize(static_cast<size_t>(std::max(0L, numberOfComponents())), 0);
  setNeedsDisplay();
}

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
  // Without a positive width from the delegate the components share the width less 20: three of
  // them in 320 points get 100 each.
  return n > 0 ? (bounds().size.width - 20) / static_cast<CGFloat>(n) : 0;
}

CGFloat UIPickerView::rowHeightForComponent(long component) const {
  auto d = delegate();
  CGFloat h = d ? d->rowHeightForComponent(const_cast<UIPickerView&>(*this), component) : 0;
  return h > 0 ? h : kDefaultRowHeight;
}

// Takes the offered width, or 320 if there is none; the offered height has no effect.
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

// Lays the columns out around the middle of the bounds and draws in each the selected row with its
// neighbours. Rows come from the source and delegate during the drawing, so a changed title shows
// at the next redraw.
void UIPickerView::drawRect(CGContext& context, CGRect) {
  const CGRect b = bounds();
  const long columns = numberOfComponents();
  if (columns <= 0 || b.size.width <= 0 || b.size.height <= 0) return;
  std::vector<CGFloat> widths;
  // Starts with the gaps of 5 between columns, for example 10 for three columns; the loop below
  // adds the widths while storing them.
  CGFloat total = 5 * static_cast<CGFloat>(columns - 1);
  for (long c = 0; c < columns; ++c) total += widths.emplace_back(std::max<CGFloat>(0, widthForComponent(c)));
  context.saveGState();
  context.clipToRect(b);
  CGFloat x = b.origin.x + (b.size.width - total) / 2;
  const CGFloat middle = b.origin.y + b.size.height / 2;
  for (long c = 0; c < columns; ++c) {
    const CGFloat rowHeight = rowHeightForComponent(c);
    const long rows = numberOfRowsInComponent(c), selected = selectedRowInComponent(c);
    // Rows needed on either side to fill half the height, rounded up so that partly visible ones
    // are drawn too. With a height of 200 and rows of 40, 2.5 becomes 3 and k runs from -3 to 3;
    // the clip cuts off the excess.
    const long reach = rowHeight > 0 ? static_cast<long>(std::ceil(b.size.height / 2 / rowHeight)) : 0;
    // A selected row of -1 means an empty component: the loop does not run, but the column still
    // takes its width below.
    for (long k = -reach; selected >= 0 && k <= reach; ++k) {
      const long row = selected + k;
      if (row < 0 || row >= rows) continue;
      const auto title = titleForRow(row, c);
      if (!title || title->empty()) continue;
      const CGRect place{{x, middle - rowHeight / 2 + static_cast<CGFloat>(k) * rowHeight}, {widths[static_cast<size_t>(c)], rowHeight}};
      drawWheelRow(context, *title, place, k);
    }
    x += widths[static_cast<size_t>(c)] + 5;
  }
  // One band crosses the whole picker, with the first component's row height.
  if (showsSelectionIndicator_) drawBandLines(context, b, rowHeightForComponent(0));
  context.restoreGState();
}

UIDatePicker::UIDatePicker(CGRect frame) : UIControl(frame), date_(tavi::Clock::current().now()) {
  if (frame.size.height <= 0) setFrame({frame.origin, sizeThatFits({frame.size.width, 0})});
}

// The maximum is applied last, so it wins if the two limits contradict each other. No event is
// sent from here.
void UIDatePicker::setDate(tavi::TimeInterval date, bool) {
  if (minimum_) date = std::max(date, *minimum_);
  if (maximum_) date = std::min(date, *maximum_);
  date_ = date;
  setNeedsDisplay();
}

void UIDatePicker::selectDateByUser(tavi::TimeInterval date) {
  tavi::TimeInterval before = date_;
  setDate(date);
  // Compares after the limits were applied, so turning further at the earliest or latest date
  // sends no event.
  if (date_ != before) sendActionsForControlEvents(UIControlEventValueChanged);
}

namespace {

// The calendar field a date wheel turns, and the wheels of each mode with the pattern each shows.
enum class DateField { Year, Month, Day, Hour, Minute };
// The wheels stand side by side, equally wide, between margins of this much.
constexpr CGFloat kDateWheelMargin = 10;
// Needs at least one wheel, as it divides by their number. Bounds 320 wide with three wheels give
// 300 / 3, or 100 each.
CGFloat dateWheelWidth(CGRect bounds, size_t wheels) {
  return (bounds.size.width - 2 * kDateWheelMargin) / static_cast<CGFloat>(wheels);
}
// Listed from left to right; a wheel's index here is also the one kept for the touched wheel. The
// countdown has no calendar fields and gets an empty list, which is why it does not track touches.
std::vector<std::pair<const char*, DateField>> dateWheels(UIDatePickerMode mode) {
  switch (mode) {
    case UIDatePickerMode::Date: return {{"yyyy", DateField::Year}, {"MM", DateField::Month}, {"dd", DateField::Day}};
    case UIDatePickerMode::Time: return {{"HH", DateField::Hour}, {"mm", DateField::Minute}};
    case UIDatePickerMode::DateAndTime: return {{"MM-dd EEE", DateField::Day}, {"HH", DateField::Hour}, {"mm", DateField::Minute}};
    case UIDatePickerMode::CountDownTimer: break;
  }
  return {};
}

// `date` with one field moved by `step` and carried over as a calendar does (the month after
// December is January); a day the new month lacks becomes its last (31 March back a month is
// 28 or 29 February, not 2 or 3 March).
std::optional<tavi::TimeInterval> turnedDate(tavi::TimeInterval date, std::string_view zone, DateField field, int step) {
  auto fields = tavi::dateComponents(date, zone);
  if (!fields) return std::nullopt;
  tavi::DateComponents moved = *fields;
  switch (field) {
    case DateField::Year: moved.year += step; break;
    case DateField::Month: moved.month += step; break;
    case DateField::Day: moved.day += step; break;
    case DateField::Hour: moved.hour += step; break;
    case DateField::Minute: moved.minute += step; break;
  }
  // A day, hour or minute that runs over is meant to carry into the next unit, so it needs no
  // correction.
  if (field != DateField::Year && field != DateField::Month) return tavi::dateFromComponents(moved, zone);
  // The month to land in, brought back to 1 to 12. January less two is -1; the remainder is made
  // positive before the 1 is added, which gives 11, November.
  const int wanted = ((moved.month - 1) % 12 + 12) % 12 + 1;
  // Tries ever earlier days until the result lies in the wanted month. Going back from 31 March,
  // days 31 and 30 run over into March, then 29 or 28 fits. Below 28 there is nothing to try,
  // since every month has that many days.
  for (; moved.day >= 28; --moved.day) {
    auto landed = tavi::dateFromComponents(moved, zone);
    auto landedFields = landed ? tavi::dateComponents(*landed, zone) : std::nullopt;
    if (landedFields && landedFields->month == wanted) return landed;
  }
  return tavi::dateFromComponents(moved, zone);
}

}  // namespace

bool UIDatePicker::beginTrackingWithTouch(UITouch& touch, UIEvent*) {
  const size_t wheels = dateWheels(mode_).size();
  // Refuses the touch when there is no wheel to turn or no width between the margins; the division
  // below relies on both.
  if (wheels == 0 || bounds().size.width <= 2 * kDateWheelMargin) return false;
  trackStart_ = touch.locationInView(this);
  const double at = std::floor((trackStart_.x - bounds().origin.x - kDateWheelMargin) / dateWheelWidth(bounds(), wheels));
  // Limited before the conversion, because a touch in the left margin gives -1, which an unsigned
  // index cannot hold. In 320 points with three wheels, x = 4 gives wheel 0 and x = 215 gives
  // wheel 2.
  trackWheel_ = static_cast<size_t>(std::clamp(at, 0.0, static_cast<double>(wheels - 1)));
  trackTurned_ = 0;
  trackDragged_ = false;
  return true;
}

bool UIDatePicker::continueTrackingWithTouch(UITouch& touch, UIEvent*) {
  // A finger at rest moves a little: under this it is still a tap.
  constexpr CGFloat kTapMovement = 10;
  const CGFloat rise = trackStart_.y - touch.locationInView(this).y;
  // Stays set for the rest of the touch, so a finger that returns to its start does not end as a
  // tap.
  if (std::abs(rise) > kTapMovement) trackDragged_ = true;
  if (!trackDragged_) return true;
  // Up brings the later values into the band, down the earlier ones.
  const long rows = std::lround(rise / UIPickerView::kDefaultRowHeight);
  // Rows are counted from where the touch began and just the difference is turned, so rounding
  // does not add up over many small moves. If 2 rows were turned and the finger is now at 2.6,
  // that rounds to 3 and one more step follows.
  if (rows != trackTurned_) turnWheel(rows - trackTurned_);
  trackTurned_ = rows;
  return true;
}

void UIDatePicker::endTrackingWithTouch(UITouch* touch, UIEvent*) {
  // A cancelled touch turns nothing, and a drag has already done its turning on the way.
  if (!touch || trackDragged_) return;
  const CGRect b = bounds();
  const CGFloat fromBand = touch->locationInView(this).y - (b.origin.y + b.size.height / 2);
  // A tap brings the row under the finger into the band: 1.4 rows below the middle rounds to 1
  // step later, and less than half a row away rounds to 0.
  turnWheel(std::lround(fromBand / UIPickerView::kDefaultRowHeight));
}

void UIDatePicker::turnWheel(long steps) {
  const auto wheels = dateWheels(mode_);
  // Looks the wheels up again and checks the index, since the mode may have changed after the
  // touch began. A date that cannot be worked out leaves the present one in place.
  if (steps == 0 || trackWheel_ >= wheels.size()) return;
  if (auto date = turnedDate(date_, timeZone_, wheels[trackWheel_].second, static_cast<int>(steps))) selectDateByUser(*date);
}

// Builds one function per wheel that gives the title k rows from the middle, so that a single loop
// can draw the countdown and the calendar modes alike. An empty title leaves its row blank.
void UIDatePicker::drawRect(CGContext& context, CGRect) {
  const CGRect b = bounds();
  if (b.size.width <= 0 || b.size.height <= 0) return;
  const CGFloat rowHeight = UIPickerView::kDefaultRowHeight;
  const long reach = static_cast<long>(std::ceil(b.size.height / 2 / rowHeight));
  // Each wheel: its title `k` rows from the middle (the selected value is row 0).
  std::vector<std::function<std::string(long k)>> wheels;
  if (mode_ == UIDatePickerMode::CountDownTimer) {
    // Whole minutes, limited to between none and one day: 5400 seconds make 90 minutes, which show
    // as 1 and 30.
    const long minutes = static_cast<long>(std::clamp(countDown_, 0.0, 86400.0) / 60);
    const long hours = minutes / 60, rest = minutes % 60;
    // The hours wheel stops at 0 and 23; the minutes wheel goes round.
    wheels.push_back([hours](long k) { return hours + k < 0 || hours + k > 23 ? std::string() : std::to_string(hours + k); });
    wheels.push_back([rest](long k) {
      // Adding 60 before the second remainder keeps rows above the middle from going negative:
      // from 5, seven rows up is -2, which becomes 58.
      const long m = ((rest + k) % 60 + 60) % 60;
      return (m < 10 ? "0" : "") + std::to_string(m);
    });
  } else {
    // A wheel's neighbours are the dates it turns to.
    const std::string_view locale = locale_.empty() ? tavi::kPosixLocale : std::string_view(locale_);
    for (const auto& [pattern, field] : dateWheels(mode_)) {
      wheels.push_back([this, pattern, field, locale](long k) {
        // Neighbours are counted from the selected date, not from the row beside them, so a
        // shortened month does not shift the rows after it. From 31 January, one step shows
        // February and two steps March. The picker's limits play no part here; setDate applies
        // them when a wheel is turned.
        const auto date = k == 0 ? std::optional(date_) : turnedDate(date_, timeZone_, field, static_cast<int>(k));
        return date ? tavi::formatDate(*date, pattern, timeZone_, locale) : std::string();
      });
    }
  }
  const CGFloat width = dateWheelWidth(b, wheels.size());
  const CGFloat middle = b.origin.y + (b.size.height - rowHeight) / 2;
  context.saveGState();
  context.clipToRect(b);
  for (size_t i = 0; i < wheels.size(); ++i) {
    // Runs from above the middle to below it; smaller k are earlier values, which matches the
    // direction in which a tap or drag turns the wheel.
    for (long k = -reach; k <= reach; ++k) {
      const std::string title = wheels[i](k);
      if (title.empty()) continue;
      drawWheelRow(context, title,
                   {{b.origin.x + kDateWheelMargin + width * static_cast<CGFloat>(i), middle + static_cast<CGFloat>(k) * rowHeight}, {width, rowHeight}}, k);
    }
  }
  drawBandLines(context, b, rowHeight);
  context.restoreGState();
}
