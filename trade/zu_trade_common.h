// Small pieces the trading screens share: their colours and faces, how money and counts are
// written, the one-button alert, pushes, and the pausable 8-s refresh of the homes and order pages.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

class UIButton;
class UILabel;
class UIView;
class UIViewController;
namespace tavi {
class AlertPresentation;
class Timer;
}

namespace trade {

UIColor rgb(double r, double g, double b);
// Gains (255, 77, 85), losses (82, 204, 122), nothing (206, 206, 206).
UIColor profitColor(double value);
UIColor riseColor();
UIColor fallColor();
UIColor flatColor();
// The buy and confirm orange (255, 136, 26).
UIColor orangeColor();
UIColor pageGrey();  // (244, 244, 244)
UIFont regularFont(CGFloat size);

std::shared_ptr<UILabel> makeLabel(CGRect frame, CGFloat size, UIColor color, NSTextAlignment alignment);
std::shared_ptr<UIButton> makeButton(CGRect frame, const std::string& title, CGFloat size, UIColor titleColor);

// "%.2f" of the value a row holds (a number or a text of one; anything else reads 0).
std::string money(const nlohmann::ordered_json& value);
std::string money(double value);
// "%li" of the integer a row holds.
std::string count(const nlohmann::ordered_json& value);
// The same of row[key] (a missing key reads 0).
std::string moneyOf(const nlohmann::ordered_json& row, std::string_view key);
std::string countOf(const nlohmann::ordered_json& row, std::string_view key);
// row[key], a time of day (HHMMSS as one integer), as "HH:MM:SS"; five digits get their leading
// zero, other lengths stay as they are.
std::string timeOfDay(const nlohmann::ordered_json& row, std::string_view key);
// The answer's data_list when it is an array, else an empty array (a log line says which function
// sent something else).
const nlohmann::ordered_json& dataList(const nlohmann::ordered_json& answer, std::string_view function);

// The rows of the order and deal lists: columns of two lines (an upper label over a lower one),
// the first column left-aligned, the others right-aligned, sharing `width` with 15-point margins.
struct TwoLineColumn {
  std::weak_ptr<UILabel> upper, lower;
};
void layoutTwoLineColumns(const std::vector<TwoLineColumn>& columns, CGFloat width, CGFloat height);
// A header of such columns: one caption per column ("名称/时间" and so on) in grey; the header's
// layoutSubviews calls layoutColumnHeader.
void addColumnCaptions(UIView& header, const std::vector<std::string>& captions);
void layoutColumnHeader(UIView& header, CGFloat leading = 0);

// Keeps `content` of a pushed screen under its navigation bar and over the bottom of its view.
void pinUnderNavigationBar(UIViewController& screen, const std::shared_ptr<UIView>& content);

// An alert titled "提示" with the message and the one button "确定".
void showAlert(const std::string& message);
// Takes a trade confirmation (`alert`, registered as `presentation`, over `backdrop` when it has one)
// off the window, however it closes: a tap where it was reaches nothing beneath while it leaves (on the
// order page the order book lies under the confirm button; a double tap's second tap, or one meant for
// the button as the sign-in it acts for ended, would act on it). The backdrop covers the window.
void removeConfirmation(UIView& alert, const tavi::AlertPresentation* presentation,
                        std::shared_ptr<UIView> backdrop);

// Whether the accounts trade a stock of this quote code type: the Shanghai and Shenzhen markets
// ("XSHG…", "XSHE…", read upper-cased), as the stock's own page allows. A stock of another market (a
// Hong Kong one a friend holds) shows its quote, but the desk knows no such code.
bool tradesHere(std::string_view codeType);

// Pushes `screen` on the navigation stack of `from`, animated unless told otherwise; false (and a
// log line) without a stack or a screen.
bool push(UIViewController& from, const std::shared_ptr<UIViewController>& screen, bool hidesBottomBar,
          bool animated = true);

// The 8-s refresh of a page inside a paged container: made running on the first resume, paused by
// moving its next firing to the distant future, resumed by moving it to now (it fires on the
// loop's next turn and every interval from then, so resumes in a row refresh once), and destroyed
// when the page's view disappears. It ends by itself once its owner is gone.
class PausableRefresh {
 public:
  PausableRefresh() = default;
  PausableRefresh(const PausableRefresh&) = delete;
  PausableRefresh& operator=(const PausableRefresh&) = delete;
  ~PausableRefresh() { destroy(); }

  template <class Owner>
  void resume(const std::shared_ptr<Owner>& owner, double interval, void (Owner::*refresh)()) {
    resume(interval, [weak = std::weak_ptr<Owner>(owner), refresh] {
      auto self = weak.lock();
      if (self) ((*self).*refresh)();
      return self != nullptr;
    });
  }
  void pause();
  void destroy();
  bool exists() const { return timer_ != nullptr; }
  bool isPaused() const;
  const std::shared_ptr<tavi::Timer>& timer() const { return timer_; }

 private:
  void resume(double interval, std::function<bool()> refresh);
  std::shared_ptr<tavi::Timer> timer_;
};

}  // namespace trade
