/*
 * Gives the trading screens free functions that turn loosely typed JSON rows into display text,
 * build and place labels, and open or close screens and alerts. These keep no state between calls;
 * only PausableRefresh does, in the one timer it owns. Row layout and header layout are separate
 * functions that split the width by the same rule, so captions stand over their columns only while
 * both agree.
 */
#include "trade/zu_trade_common.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "quotekit/views/rise_fall_colors.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/timer.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "quotekit/model/stock_string.h"

namespace trade {

// Takes channels from 0 to 255 and scales them to the 0 to 1 that UIColor expects; alpha is fully
// opaque.
UIColor rgb(double r, double g, double b) { return UIColor(r / 255, g / 255, b / 255, 1); }
UIColor riseColor() { return tavi::kRiseColor; }
UIColor fallColor() { return tavi::kFallColor; }
UIColor flatColor() { return rgb(206, 206, 206); }
UIColor orangeColor() { return rgb(255, 136, 26); }
UIColor pageGrey() { return rgb(244, 244, 244); }

UIColor profitColor(double value) { return tavi::changeColor(value, flatColor()); }

UIFont regularFont(CGFloat size) { return UIFont::fontWithName("PingFangSC-Regular", size); }

std::shared_ptr<UILabel> makeLabel(CGRect frame, CGFloat size, UIColor color, NSTextAlignment alignment) {
  auto label = std::make_shared<UILabel>(frame);
  label->setFont(regularFont(size));
  label->setTextColor(color);
  label->setTextAlignment(alignment);
  return label;
}

std::shared_ptr<UIButton> makeButton(CGRect frame, const std::string& title, CGFloat size, UIColor titleColor) {
  auto button = tavi::makeUI<UIButton>(frame);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(titleColor, UIControlStateNormal);
  button->titleLabel()->setFont(regularFont(size));
  return button;
}

std::string money(double value) { return tavi::format("%.2f", value); }
std::string money(const nlohmann::ordered_json& value) { return money(tavi::doubleValue(value)); }
// The cast makes the argument the long that "%li" requires, whatever width integerValue returns.
std::string count(const nlohmann::ordered_json& value) { return tavi::format("%li", static_cast<long>(tavi::integerValue(value))); }

std::string moneyOf(const nlohmann::ordered_json& row, std::string_view key) {
  return money(tavi::doubleValue(row, key));
}
std::string countOf(const nlohmann::ordered_json& row, std::string_view key) {
  return tavi::format("%li", static_cast<long>(tavi::integerValue(row, key)));
}

std::string timeOfDay(const nlohmann::ordered_json& row, std::string_view key) {
  // Going through countOf first makes a number and a text of one read alike: 93005 becomes "93005"
  // and then "09:30:05". A missing key becomes "0", which is left as it is.
  return NSStringStock::getDateFormateFromString(countOf(row, key));
}

// Returns a reference, either into the answer or to a static empty array. The answer must
// therefore outlive the result; do not pass a temporary and keep the list.
const nlohmann::ordered_json& dataList(const nlohmann::ordered_json& answer, std::string_view function) {
  static const nlohmann::ordered_json empty = nlohmann::ordered_json::array();
  const auto* list = tavi::jsonFind(answer, "data_list");
  if (list && list->is_array()) return *list;
  // A missing or null list is an ordinary empty answer and stays silent; only a value of another
  // type is logged.
  if (list && !list->is_null()) {
    TAVI_LOG(Warning, "trade", std::string(function) + ": data_list is not an array; read as no rows");
  }
  return empty;
}

void layoutTwoLineColumns(const std::vector<TwoLineColumn>& columns, CGFloat width, CGFloat height) {
  if (columns.empty()) return;
  // Width 375 with four columns: 345 usable, 106.95 for the first and 79.35 for each other, so the
  // last ends at 360, 15 short of the edge.
  const CGFloat usable = width - 30;
  // The first column (names) takes a little more room than the numbers.
  const CGFloat first = usable * 0.31f;
  // The test avoids a division by zero; a single column still gets just 31% of the room.
  const CGFloat other = columns.size() > 1 ? (usable - first) / static_cast<CGFloat>(columns.size() - 1) : 0;
  CGFloat x = 15;
  for (size_t i = 0; i < columns.size(); ++i) {
    const CGFloat w = i == 0 ? first : other;
    const NSTextAlignment alignment = i == 0 ? NSTextAlignment::Left : NSTextAlignment::Right;
    if (auto l = columns[i].upper.lock()) {
      // The two lines meet around the middle: at height 60 the upper covers 10 to 30 and the lower
      // 31 to 49.
      l->setFrame(CGRectMake(x, height / 2 - 20, w, 20));
      l->setTextAlignment(alignment);
    }
    if (auto l = columns[i].lower.lock()) {
      l->setFrame(CGRectMake(x, height / 2 + 1, w, 18));
      l->setTextAlignment(alignment);
    }
    // Advances even when a label is gone, so the columns after it keep their places.
    x += w;
  }
}

void addColumnCaptions(UIView& header, const std::vector<std::string>& captions) {
  header.setBackgroundColor(rgb(250, 250, 250));
  // Captions are tagged 10, 11, 12 and so on without a gap, and the rule under them 1.
  // layoutColumnHeader finds them by these tags alone.
  long tag = 10;
  for (const auto& caption : captions) {
    auto label = makeLabel(CGRectZero, 12, rgb(135, 135, 135), tag == 10 ? NSTextAlignment::Left : NSTextAlignment::Right);
    label->setText(caption);
    label->setTag(tag++);
    header.addSubview(label);
  }
  auto line = std::make_shared<UIView>(CGRectZero);
  line->setBackgroundColor(rgb(229, 229, 229));
  line->setTag(1);
  header.addSubview(line);
}

void layoutColumnHeader(UIView& header, CGFloat leading) {
  const CGSize size = header.bounds().size;
  std::vector<std::shared_ptr<UIView>> captions;
  // Stops at the first tag that finds no view, so a gap in the numbering would leave the later
  // captions without a frame.
  for (long tag = 10; auto view = header.viewWithTag(tag); ++tag) captions.push_back(view);
  if (auto line = header.viewWithTag(1)) line->setFrame(CGRectMake(0, size.height - 0.5, size.width, 0.5));
  if (captions.empty()) return;
  // The leading space comes off the usable width and is added to the start, so the right margin
  // stays 15: width 375 with leading 30 starts at 45 and still ends at 360. With leading 0 the
  // columns match layoutTwoLineColumns; change the share 0.31 in both.
  const CGFloat usable = size.width - leading - 30;
  const CGFloat first = usable * 0.31f;
  const CGFloat other = captions.size() > 1 ? (usable - first) / static_cast<CGFloat>(captions.size() - 1) : 0;
  CGFloat x = 15 + leading;
  for (size_t i = 0; i < captions.size(); ++i) {
    const CGFloat w = i == 0 ? first : other;
    captions[i]->setFrame(CGRectMake(x, 0, w, size.height));
    x += w;
  }
}

void pinUnderNavigationBar(UIViewController& screen, const std::shared_ptr<UIView>& content) {
  // Placed under the bar already: no inset for it on top.
  screen.setAutomaticallyAdjustsScrollViewInsets(false);
  std::weak_ptr<UIView> weak = screen.view();
  auto guide = tavi::topLayoutGuide(screen.sharedAs<UIViewController>());
  // The content must already be in the screen's view, because its edges are tied to that view.
  tavi::makeConstraints(content, [weak, guide](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().equalTo(tavi::anchor(guide, NSLayoutAttribute::Bottom));
    make.left().right().bottom().equalTo(v);
  });
}

void showAlert(const std::string& message) {
  // The null argument is the delegate: nobody is told when the alert closes.
  auto alert = tavi::makeUI<UIAlertView>(std::string("提示"), message, nullptr, std::string("确定"),
                                         std::vector<std::string>{});
  alert->show();
}

// The alert comes by reference, so the caller has to keep it alive through the call; the backdrop
// comes as a shared pointer and holds itself.
void removeConfirmation(UIView& alert, const tavi::AlertPresentation* presentation,
                        std::shared_ptr<UIView> backdrop) {
  // Done first, while the views are still on the window. The backdrop is preferred because it
  // covers more than the alert.
  tavi::absorbTouchesWhileLeaving(backdrop ? *backdrop : alert);
  tavi::unregisterVisibleAlert(presentation);
  alert.removeFromSuperview();
  if (backdrop) backdrop->removeFromSuperview();
}

bool tradesHere(std::string_view codeType) {
  // A text shorter than four characters is safe to cut and simply matches neither market. "xshe"
  // followed by anything passes, "XHKG" does not.
  const std::string market = tavi::toUpper(codeType.substr(0, 4));
  return market == "XSHG" || market == "XSHE";
}

bool push(UIViewController& from, const std::shared_ptr<UIViewController>& screen, bool hidesBottomBar, bool animated) {
  auto navigation = from.navigationController();
  if (!navigation || !screen) {
    // Callers open a screen from a tap and have nothing better to do than this line.
    TAVI_LOG(Warning, "trade", !screen ? "no screen to open" : "no navigation stack to open a screen on");
    return false;
  }
  // Set before the push, since the navigation stack reads it when the screen goes on.
  screen->setHidesBottomBarWhenPushed(hidesBottomBar);
  navigation->pushViewController(screen, animated);
  return true;
}

void PausableRefresh::resume(double interval, std::function<bool()> refresh) {
  // While a timer exists, the interval and the callback of a later resume are ignored; destroy
  // first to change either.
  if (!timer_) {
    timer_ = tavi::Timer::scheduledTimer(interval, true, [refresh = std::move(refresh)](tavi::Timer& t) {
      // A false result means the owner is gone, and the timer stops itself.
      if (!refresh()) t.invalidate();
    });
  }
  // Applies to a new timer too, so the first refresh comes at once and not one interval later.
  timer_->setFireDate(tavi::kDistantPast);
}

void PausableRefresh::pause() {
  if (timer_) timer_->setFireDate(tavi::kDistantFuture);
}

void PausableRefresh::destroy() {
  // Invalidated before it is let go, because the run loop holds a scheduled timer too and would
  // keep firing it. Without a timer this does nothing, so repeated calls and the destructor are
  // fine, and the next resume makes a new one.
  if (timer_) timer_->invalidate();
  timer_.reset();
}

// False also when there is no timer at all; exists() tells that case from a running one.
bool PausableRefresh::isPaused() const { return timer_ && timer_->fireDate() >= tavi::kDistantFuture; }

}  // namespace trade
