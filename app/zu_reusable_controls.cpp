/*
 * Ties an optional event id to a view, a button and a table cell, and hands it to the analytics
 * manager when the control reports. The setters turn empty text into no id, and the shared report
 * step skips an absent one, so a control without an id stays silent.
 */
#include "app/zu_reusable_controls.h"

#include "app/zu_umeng_analytics_manager.h"
#include "platform/foundation/log.h"

namespace {

std::optional<std::string> nonEmpty(std::optional<std::string> id) {
  if (id && id->empty()) return std::nullopt;
  return id;
}

void report(const std::optional<std::string>& id, const char* line) {
  if (!id) return;
  ZUUMengAnalyticsManager::manager().setEventId(id);
  TAVI_LOG(Info, "analytics", line);
}

}  // namespace

void ZUBaseView::didInit() {
  UIView::didInit();
  initDatas();
  initViews();
  initLayouts();
  initNotification();
}

void ZUBaseView::setEventId(std::optional<std::string> eventId) { eventId_ = nonEmpty(std::move(eventId)); }

// Runs during didInit, so an id has to be set after the view is made.
void ZUBaseView::initDatas() { eventId_.reset(); }

void ZUBaseView::initViews() {
  if (!tapGesture_) {
    tapGesture_ =
        std::make_shared<UITapGestureRecognizer>(tavi::bindActionUnretained(this, &ZUBaseView::analysisClick));
  }
  addGestureRecognizer(tapGesture_);
}

void ZUBaseView::analysisClick() { report(eventId_, "view点击，统计分析"); }

void ZUButton::didInit() {
  UIButton::didInit();
  addTapClick();
}

void ZUButton::setEventId(std::optional<std::string> eventId) { eventId_ = nonEmpty(std::move(eventId)); }

void ZUButton::addTapClick() {
  eventId_.reset();
  // Removing the target first keeps repeated calls from stacking registrations, which would report
  // one touch several times.
  removeTarget(this, &ZUButton::analysisClick, UIControlEventTouchUpInside);
  addTarget(tavi::bindActionUnretained(this, &ZUButton::analysisClick), UIControlEventTouchUpInside);
}

void ZUButton::analysisClick() { report(eventId_, "button点击，统计分析"); }

void ZUTableViewCell::setEventId(std::optional<std::string> eventId) {
  eventId_ = nonEmpty(std::move(eventId));
  // Setting the same id again reports again, since nothing compares it with the old one.
  analysisClick();
}

void ZUTableViewCell::analysisClick() { report(eventId_, "cell点击，统计分析"); }

void ZUTableViewCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  eventId_.reset();
}
