// ZUCountDownTool: the 90-second lock of an SMS-code button. The moment a countdown started is kept
// in the standard defaults under "ZUCountDownTool_<tag>" (owners use their class name as the tag),
// so a screen that comes back, also after a restart, resumes from that moment.
//
// What owners may rely on:
//  - startCounting reports at once (89.9 s left) and then every 0.1 s on the main run loop while
//    the timer runs; the end is reported once and removes the stored start.
//  - stopCounting stops the ticks and keeps the stored start; appendCounting resumes from it (or
//    finishes at once when 90 s have passed), and does nothing without one.
//  - The count is held in whole tenths, so a countdown ends on its 900th tick; a resumed count is
//    90 s minus the time elapsed, rounded up to the next tenth.
// Make it with std::make_shared (the timer holds it weakly). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tavi {
class Timer;
}

class ZUCountDownTool;

class ZUCountDownToolDelegate {
 public:
  virtual ~ZUCountDownToolDelegate() = default;
  virtual void countDownToolLeftSecond(ZUCountDownTool& tool, double leftSecond) = 0;
  virtual void countDownToolDidCountDownFinished(ZUCountDownTool& tool) = 0;
};

class ZUCountDownTool : public std::enable_shared_from_this<ZUCountDownTool> {
 public:
  static constexpr double kCountDownSeconds = 90.0;
  static constexpr double kTickInterval = 0.1;

  ZUCountDownTool() = default;
  ~ZUCountDownTool();
  ZUCountDownTool(const ZUCountDownTool&) = delete;
  ZUCountDownTool& operator=(const ZUCountDownTool&) = delete;

  std::weak_ptr<ZUCountDownToolDelegate> delegate;
  std::string tag;
  // Set by every owner and never read, as on the phone.
  bool ignoreStart = false;

  double secondLeft() const { return tenthsLeft_ / 10.0; }
  // Rounded up to a whole tenth.
  void setSecondLeft(double seconds);

  void startCounting();
  void stopCounting();
  void appendCounting();

  void saveStartDate(double secondsSince1970);
  std::optional<double> getStartDate() const;
  std::string storageKeyName() const;
  bool isCounting() const { return timer_ != nullptr; }

  // One tick.
  void updateTimer();
  void countDownFinished();

 private:
  void scheduleAndFire();
  void dropTimer();

  long tenthsLeft_ = 900;
  std::shared_ptr<tavi::Timer> timer_;
};
