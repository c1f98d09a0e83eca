/*
 * Builds and runs a table row with two date buttons, one for a start day and one for an end day.
 * The builder assembles the row in code and hands its labels and buttons to weak members, which
 * the load-time defaults, the layout and the date picking then read. A tap opens a picker sheet,
 * and a confirmed pick comes back through the sheet's delegate call. The label texts hold the
 * chosen days: they seed the picker and are read back for the row's delegate. The nib has to be
 * registered before the row can be loaded by its class name.
 */
#include "trade/zu_trade_daily_volume_date_chose_cell.h"

#include <algorithm>

#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/pickers.h"
#include "trade/zu_trade_common.h"

namespace {

using trade::rgb;

constexpr double kStartOffset = 691'200;  // 8 days
constexpr double kEndOffset = 86'400;     // 1 day

std::string withoutDashes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return text;
}

namespace zu_trade_daily_volume_date_chose_cell {
std::vector<std::shared_ptr<tavi::Object>> buildCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUTradeDailyVolumeDateChoseCell>(UITableViewCellStyle::Default,
                                                            ZUTradeDailyVolumeDateChoseCell::kClassName);
  cell->setFrame(CGRectMake(0, 0, 375, 87));
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  cell->contentView()->setBackgroundColor(UIColor::whiteColor());
  auto caption = [&](const char* text, long tag) {
    auto label = trade::makeLabel(CGRectZero, 12, rgb(135, 135, 135), NSTextAlignment::Left);
    label->setText(text);
    label->setTag(tag);
    cell->contentView()->addSubview(label);
  };
  caption("起始日期", 10);
  caption("截止日期", 11);
  // The day label covers its button, so its own interaction is turned off and the tap reaches the
  // button. The outlets are weak: the content view owns the button, and the button owns the label.
  auto control = [&](long tag, std::weak_ptr<UILabel>& label, std::weak_ptr<UIButton>& outlet) {
    auto button = tavi::makeUI<UIButton>(CGRectZero);
    button->setTag(tag);
    button->layer().setBorderColor(rgb(216, 216, 216));
    button->layer().setBorderWidth(0.5);
    button->layer().setCornerRadius(3);
    // Both buttons share this action, which tells them apart by tag: 100 is the start day, 101 the
    // end day.
    button->addTarget(cell, &ZUTradeDailyVolumeDateChoseCell::setSelectedDate, UIControlEventTouchUpInside);
    auto day = trade::makeLabel(CGRectZero, 15, rgb(51, 51, 51), NSTextAlignment::Center);
    day->setUserInteractionEnabled(false);
    button->addSubview(day);
    cell->contentView()->addSubview(button);
    label = day;
    outlet = button;
  };
  control(ZUTradeDailyVolumeDateChoseCell::kStartControlTag, cell->startDate, cell->startControl);
  control(ZUTradeDailyVolumeDateChoseCell::kStartControlTag + 1, cell->endDate, cell->endControl);
  auto dash = trade::makeLabel(CGRectZero, 15, rgb(135, 135, 135), NSTextAlignment::Center);
  dash->setText("至");
  // Tags 10, 11 and 12 are how layoutSubviews finds the captions and the dash, which have no
  // outlets; change them in both places.
  dash->setTag(12);
  cell->contentView()->addSubview(dash);
  return {cell};
}
}  // namespace zu_trade_daily_volume_date_chose_cell

}  // namespace

void registerTradeDailyVolumeDateChoseCellNib() {
  tavi::InterfaceBuilder::registerNib(ZUTradeDailyVolumeDateChoseCell::kClassName,
                                      zu_trade_daily_volume_date_chose_cell::buildCell);
}

void ZUTradeDailyVolumeDateChoseCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  const double now = tavi::Clock::current().now();
  if (auto l = startDate.lock()) l->setText(tavi::formatDate(now - kStartOffset, "yyyy-MM-dd"));
  if (auto l = endDate.lock()) l->setText(tavi::formatDate(now - kEndOffset, "yyyy-MM-dd"));
}

void ZUTradeDailyVolumeDateChoseCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  auto content = contentView();
  const CGFloat width = content->bounds().size.width;
  // Two 15-point margins and the 30-point gap for the dash come off the width: at 375 a box is
  // (375 - 60) / 2 = 157.5 wide, and the second one starts at 45 + 157.5 = 202.5.
  const CGFloat box = (width - 30 - 30) / 2;
  if (auto v = content->viewWithTag(10)) v->setFrame(CGRectMake(15, 10, box, 18));
  if (auto v = content->viewWithTag(11)) v->setFrame(CGRectMake(45 + box, 10, box, 18));
  if (auto v = content->viewWithTag(12)) v->setFrame(CGRectMake(15 + box, 34, 30, 36));
  const std::weak_ptr<UIButton>* controls[] = {&startControl, &endControl};
  for (int i = 0; i < 2; ++i) {
    auto button = controls[i]->lock();
    if (!button) continue;
    button->setFrame(CGRectMake(15 + (box + 30) * i, 34, box, 36));
    for (const auto& sub : button->subviews()) {
      if (sub != button->titleLabel()) sub->setFrame(button->bounds());
    }
  }
}

void ZUTradeDailyVolumeDateChoseCell::setSelectedDate(UIButton* control) {
  datePicker = tavi::makeUI<UIDatePicker>(CGRectZero);
  datePicker->setDatePickerMode(UIDatePickerMode::Date);
  auto picked = ZUPickerViewSheet::initWithContentView(datePicker);
  picked->setSheetDelegate(std::dynamic_pointer_cast<ZUPickerViewSheetDelegate>(shared_from_this()));
  const bool start = control && control->tag() == kStartControlTag;
  // The done callback receives just the content view, so the picker's tag carries which day is
  // being set.
  datePicker->setTag(start ? kStartPickerTag : kEndPickerTag);
  auto label = (start ? startDate : endDate).lock();
  if (label) {
    // A label reading "2023-11-01" is parsed as "20231101". Text that does not parse leaves the
    // picker on its own initial date.
    if (auto day = tavi::parseDate(withoutDashes(label->text()), "yyyyMMdd")) datePicker->setDate(*day, true);
  }
  picked->setSheetTitle(start ? "选择起始日期" : "选择截止日期");
  picked->show();
  sheet = picked;
}

void ZUTradeDailyVolumeDateChoseCell::OnMultiSheetDidDone(UIView& contentView) {
  auto* picker = dynamic_cast<UIDatePicker*>(&contentView);
  if (!picker) return;
  // The label is written before both labels are read below, so the delegate gets the new day
  // together with the other, unchanged one.
  auto label = (picker->tag() == kStartPickerTag ? startDate : endDate).lock();
  if (label) label->setText(tavi::formatDate(picker->date(), "yyyy-MM-dd"));
  auto d = delegate.lock();
  auto start = startDate.lock();
  auto end = endDate.lock();
  if (d && start && end) d->setStartDate(withoutDashes(start->text()), withoutDashes(end->text()));
}
