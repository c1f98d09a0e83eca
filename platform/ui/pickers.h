// Picker views: UIPickerView (columns of rows from a data source) and UIDatePicker. Selecting in
// code tells nobody; selectRowByUser / selectDateByUser stand for a person turning the wheel and
// tell the delegate (or send value-changed).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/ui/control.h"

class UIPickerView;

class UIPickerViewDataSource {
 public:
  virtual ~UIPickerViewDataSource() = default;
  virtual long numberOfComponentsInPickerView(UIPickerView& picker) = 0;
  virtual long numberOfRowsInComponent(UIPickerView& picker, long component) = 0;
};

// Optional operations; a width or height of 0 means "not answered" (the picker's own measure).
class UIPickerViewDelegate {
 public:
  virtual ~UIPickerViewDelegate() = default;
  virtual CGFloat widthForComponent(UIPickerView& /*picker*/, long /*component*/) { return 0; }
  virtual CGFloat rowHeightForComponent(UIPickerView& /*picker*/, long /*component*/) { return 0; }
  virtual std::optional<std::string> titleForRow(UIPickerView& /*picker*/, long /*row*/, long /*component*/) {
    return std::nullopt;
  }
  virtual std::shared_ptr<UIView> viewForRow(UIPickerView& /*picker*/, long /*row*/, long /*component*/,
                                             const std::shared_ptr<UIView>& /*reusing*/) {
    return nullptr;
  }
  virtual void didSelectRow(UIPickerView& /*picker*/, long /*row*/, long /*component*/) {}
};

class UIPickerView : public UIView {
 public:
  static constexpr CGFloat kDefaultRowHeight = 32;
  static constexpr CGFloat kDefaultHeight = 216;

  UIPickerView() : UIPickerView(CGRectZero) {}
  explicit UIPickerView(CGRect frame);

  std::shared_ptr<UIPickerViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<UIPickerViewDataSource>& source) { dataSource_ = source; reloadAllComponents(); }
  std::shared_ptr<UIPickerViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UIPickerViewDelegate>& delegate) { delegate_ = delegate; }
  bool showsSelectionIndicator() const { return showsSelectionIndicator_; }
  void setShowsSelectionIndicator(bool shows) { showsSelectionIndicator_ = shows; setNeedsDisplay(); }

  long numberOfComponents() const;
  long numberOfRowsInComponent(long component) const;
  // -1 when the column has no rows.
  long selectedRowInComponent(long component) const;
  // Clamped to the column's rows; tells nobody.
  virtual void selectRow(long row, long component, bool animated);
  // A person stopped the wheel on `row`: selects it and tells the delegate.
  void selectRowByUser(long row, long component);
  void reloadAllComponents();
  // The delegate's title (or nullopt).
  std::optional<std::string> titleForRow(long row, long component) const;
  CGFloat widthForComponent(long component) const;
  CGFloat rowHeightForComponent(long component) const;

  CGSize sizeThatFits(CGSize size) const override;
  std::string debugDescription() const override;
  // The columns side by side, centred, 5 points apart: each column's selected row in the middle
  // band in black, the rows around it in fading grey, by the delegate's titles (rows without one
  // stay empty); with the selection indicator, a hairline above and below the band.
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  std::weak_ptr<UIPickerViewDataSource> dataSource_;
  std::weak_ptr<UIPickerViewDelegate> delegate_;
  std::vector<long> selected_;
  bool showsSelectionIndicator_ = false;
};

enum class UIDatePickerMode { Time, Date, DateAndTime, CountDownTimer };

class UIDatePicker : public UIControl {
 public:
  UIDatePicker() : UIDatePicker(CGRectZero) {}
  explicit UIDatePicker(CGRect frame);

  UIDatePickerMode datePickerMode() const { return mode_; }
  void setDatePickerMode(UIDatePickerMode mode) { mode_ = mode; setNeedsDisplay(); }
  // Wall seconds since 1970; starts at the clock's now.
  tavi::TimeInterval date() const { return date_; }
  // Clamped to the minimum and maximum; sends nothing.
  void setDate(tavi::TimeInterval date, bool animated = false);
  std::optional<tavi::TimeInterval> minimumDate() const { return minimum_; }
  void setMinimumDate(std::optional<tavi::TimeInterval> date) { minimum_ = date; setDate(date_); }
  std::optional<tavi::TimeInterval> maximumDate() const { return maximum_; }
  void setMaximumDate(std::optional<tavi::TimeInterval> date) { maximum_ = date; setDate(date_); }
  const std::string& locale() const { return locale_; }
  void setLocale(std::string locale) { locale_ = std::move(locale); setNeedsDisplay(); }
  const std::string& timeZone() const { return timeZone_; }
  void setTimeZone(std::string zone) { timeZone_ = std::move(zone); setNeedsDisplay(); }
  double countDownDuration() const { return countDown_; }
  void setCountDownDuration(double seconds) { countDown_ = seconds; setNeedsDisplay(); }
  // A person turned the wheels to `date`: clamped, then value changed when it moved.
  void selectDateByUser(tavi::TimeInterval date);

  // A finger turns the wheel it lands on: dragged, by one step a row moved past the band (each
  // step at once, as the wheel turns under it); tapped, by the rows between the band and the row
  // tapped. Every step is a person's choice (selectDateByUser). The count-down's wheels do not turn.
  bool beginTrackingWithTouch(UITouch& touch, UIEvent* event) override;
  bool continueTrackingWithTouch(UITouch& touch, UIEvent* event) override;
  void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;

  CGSize sizeThatFits(CGSize size) const override { return {size.width > 0 ? size.width : 320, 216}; }
  // The date's fields for the mode (year, month, day; hour, minute; month, day and weekday, hour,
  // minute; the count-down's hours and minutes) side by side in the middle band between two
  // hairlines, in the picker's zone and locale; above and below each, the values its wheel turns
  // to, fading with their distance from the band.
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  UIDatePickerMode mode_ = UIDatePickerMode::DateAndTime;
  tavi::TimeInterval date_;
  std::optional<tavi::TimeInterval> minimum_, maximum_;
  std::string locale_;
  std::string timeZone_;
  double countDown_ = 0;
  // The touch that turns a wheel: where it landed, the wheel, the rows turned so far, and whether
  // it has moved far enough to be a drag rather than a tap.
  void turnWheel(long steps);
  CGPoint trackStart_{};
  size_t trackWheel_ = 0;
  long trackTurned_ = 0;
  bool trackDragged_ = false;
};
