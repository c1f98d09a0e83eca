// Listening in on another user's inquiry from the discover lists: the price query, the alert that
// asks the person to pay, and opening the inquiry. An inquiry the person already heard opens at once.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class UIViewController;

namespace discover {

inline constexpr const char* kListenInAlertTitle = "支付";

// The alert's message for a price: "<price>塔豆\n偷听此条信息".
[[nodiscard]] std::string listenInMessage(int64_t price);

// True while `screen` is the top of its navigation stack and shown: not covered by a screen pushed
// over it (or being pushed), nor by an alert or a screen presented over the window, nor on a tab the
// person has left.
[[nodiscard]] bool isShownOnTop(const UIViewController& screen);

// One screen's payments to listen in. An answer slower than the person finds them paying again, or
// gone on to another screen, or looking at the price alert of their next try: opening the inquiry
// then would stack a second one, cover where they went, or lie under the alert whose 确定 pays again.
// So only the latest payment's answer ends the loading overlay and opens the inquiry, and only while
// its screen is shown on top; and an inquiry once paid for opens at once, never asking to pay again.
class ListenInPayments {
 public:
  // Counts a payment about to be sent; gives its number.
  [[nodiscard]] uint64_t next() { return ++sent_; }
  // Whether `payment` is the latest sent: an earlier one's answer leaves the overlay to the latest.
  [[nodiscard]] bool isLatest(uint64_t payment) const { return payment == sent_; }
  // Whether the answer to payment `payment` may open the inquiry over `screen`.
  [[nodiscard]] bool mayOpen(uint64_t payment, const UIViewController& screen) const {
    return isLatest(payment) && isShownOnTop(screen);
  }
  // The server took a payment for inquiry `trackId`.
  void paidFor(int64_t trackId) { paid_.insert(trackId); }
  [[nodiscard]] bool wasPaidFor(int64_t trackId) const { return paid_.count(trackId) != 0; }

 private:
  uint64_t sent_ = 0;
  std::set<int64_t> paid_;
};

// Pushes the inquiry detail (trackId and the asker's id as decimal text), animated, bottom bar hidden.
void openInquiry(UIViewController& screen, int64_t trackId, int64_t askerId);

// A tap on 偷听 of inquiry `trackId` (asked by `askerId`) on `screen`, whose payments are `payments`
// (a member of the screen): an inquiry heard before (`heard`) or paid for here opens at once.
// Otherwise the loading HUD shows over the screen (10 s at most) while "func_param_query" with
// {"businsys_param_type": "3"} is asked; its answer hides it and, with a price, shows the alert, unless
// a payment for the inquiry was taken meanwhile. "确定" calls `pay` with the price, or opens the
// inquiry when a payment for it was taken while the price was shown; "取消" only logs. No answer, or
// one without a price, ends quietly.
void listenIn(const std::shared_ptr<UIViewController>& screen, ListenInPayments& payments, int64_t trackId,
              int64_t askerId, bool heard, std::function<void(int64_t price)> pay);

// Asks "func_param_query" with {"businsys_param_type": "3"} and, once answered while `screen`
// lives, calls `answered` with the price ("int_config" of the first entry), or with nothing after a
// failure (the API client has shown its own HUD) or an answer without entries.
void queryListenInPrice(const std::shared_ptr<UIViewController>& screen,
                        std::function<void(UIViewController& screen, std::optional<int64_t> price)> answered);

}  // namespace discover
