#include "account/zu_count_down_tool.h"

#include <cmath>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/user_defaults.h"

namespace {
// A tenth rounded up, with room for the binary error of a difference of two dates (dates near
// 1.7e9 s carry steps of about 2e-7 s, more after several additions).
long tenthsRoundedUp(double seconds) { return static_cast<long>(std::ceil(seconds * 10.0 - 1e-3)); }
}  // namespace

ZUCountDownTool::~ZUCountDownTool() { dropTimer(); }

void ZUCountDownTool::setSecondLeft(double seconds) { tenthsLeft_ = tenthsRoundedUp(seconds); }

std::string ZUCountDownTool::storageKeyName() const { return "ZUCountDownTool_" + tag; }

void ZUCountDownTool::saveStartDate(double secondsSince1970) {
  auto& defaults = tavi::UserDefaults::standard();
  // Refused only for a date the file cannot carry; the count-down then starts afresh next time.
  (void)defaults.setDate(secondsSince1970, storageKeyName());
  (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
}

std::optional<double> ZUCountDownTool::getStartDate() const {
  return tavi::UserDefaults::standard().dateForKey(storageKeyName());
}

void ZUCountDownTool::startCounting() {
  saveStartDate(tavi::Clock::current().now());
  scheduleAndFire();
}

void ZUCountDownTool::stopCounting() { dropTimer(); }

void ZUCountDownTool::appendCounting() {
  auto start = getStartDate();
  if (!start) return;
  const double elapsed = tavi::Clock::current().now() - *start;
  if (elapsed >= kCountDownSeconds) {
    dropTimer();
    countDownFinished();
    return;
  }
  tenthsLeft_ = tenthsRoundedUp(kCountDownSeconds - std::max(0.0, elapsed));
  scheduleAndFire();
}

void ZUCountDownTool::scheduleAndFire() {
  dropTimer();
  std::weak_ptr<ZUCountDownTool> weak = weak_from_this();
  timer_ = tavi::Timer::timer(kTickInterval, true, [weak](tavi::Timer&) {
    if (auto self = weak.lock()) self->updateTimer();
  });
  auto timer = timer_;
  tavi::RunLoop::main().addTimer(timer);
  timer->fire();
}

void ZUCountDownTool::dropTimer() {
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
}

void ZUCountDownTool::updateTimer() {
  tenthsLeft_ -= 1;
  if (tenthsLeft_ <= 0) {
    tenthsLeft_ = 0;
    dropTimer();
    countDownFinished();
    return;
  }
  if (auto d = delegate.lock()) d->countDownToolLeftSecond(*this, secondLeft());
}

void ZUCountDownTool::countDownFinished() {
  if (auto d = delegate.lock()) d->countDownToolDidCountDownFinished(*this);
  auto& defaults = tavi::UserDefaults::standard();
  defaults.removeObjectForKey(storageKeyName());
  (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
}
