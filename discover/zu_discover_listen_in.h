// Listening in on another user's inquiry, wherever one listens in (the discover tab, its page of all
// dynamics, Ta的打听): the price query, the alert that asks the person to pay, the payment and opening
// the inquiry. Each place asks in its own words and pays through its own call; the flow is this one.
// An inquiry the person already heard (or paid for on the screen) opens at once. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

class UIViewController;

namespace discover {

// The discover lists' alert: "支付" with "<price>塔豆\n偷听此条信息".
inline constexpr const char* kListenInAlertTitle = "支付";
[[nodiscard]] std::string listenInMessage(int64_t price);

// True while `screen` is the top of its navigation stack and shown: not covered by a screen pushed
// over it (or being pushed), nor by an alert or a screen presented over the window, nor on a tab the
// person has left.
[[nodiscard]] bool isShownOnTop(const UIViewController& screen);

// One screen's listening in. An answer slower than the person finds them elsewhere: asking about
// another inquiry, paying again, reading an inquiry opened meanwhile, on another screen. Acting on it
// then would ask to pay over an inquiry being read (and pay for one that never opens), charge twice,
// stack a second copy of an inquiry, or cover where the person went. So:
//  - a price shows its alert only if it answers the latest inquiry asked about and only while its
//    screen is shown on top;
//  - an inquiry whose payment is on its way is not asked about or paid for again: that answer opens it;
//  - only the latest payment's answer ends the loading overlay and opens its inquiry, and only while
//    its screen is shown on top;
//  - an inquiry once paid for opens at once.
class ListenInPayments {
 public:
  // Counts a price asked; gives its number.
  [[nodiscard]] uint64_t ask() { return ++asked_; }
  [[nodiscard]] bool isLatestAsk(uint64_t ask) const { return ask == asked_; }
  // Counts a payment for `trackId` about to be sent; gives its number.
  [[nodiscard]] uint64_t pay(int64_t trackId) {
    paying_.insert(trackId);
    return ++sent_;
  }
  // The server answered the payment for `trackId`; `taken` when it took it.
  void answered(int64_t trackId, bool taken) {
    paying_.erase(trackId);
    if (taken) paid_.insert(trackId);
  }
  [[nodiscard]] bool isPaying(int64_t trackId) const { return paying_.count(trackId) != 0; }
  // Whether `payment` is the latest sent: an earlier one's answer leaves the overlay to the latest.
  [[nodiscard]] bool isLatest(uint64_t payment) const { return payment == sent_; }
  // Whether the answer to payment `payment` may open its inquiry over `screen`.
  [[nodiscard]] bool mayOpen(uint64_t payment, const UIViewController& screen) const {
    return isLatest(payment) && isShownOnTop(screen);
  }
  [[nodiscard]] bool wasPaidFor(int64_t trackId) const { return paid_.count(trackId) != 0; }

 private:
  uint64_t asked_ = 0;
  uint64_t sent_ = 0;
  std::set<int64_t> paying_;
  std::set<int64_t> paid_;
};

// How one place listens in: its words and its calls.
struct ListenInPlace {
  // The alert that asks to pay: its title, its message for a price, and whether 确定 comes before 取消.
  std::string title = kListenInAlertTitle;
  std::function<std::string(int64_t price)> message = listenInMessage;
  bool confirmFirst = false;
  // The loading overlay over the screen (10 s at most) while the price is asked, and while the payment is.
  bool loadingWhilePriced = false;
  bool loadingWhilePaying = false;
  // Sends the payment of `price` for the inquiry, telling a refusal as the place does; `answered`
  // hears whether the server took it.
  std::function<void(int64_t price, std::function<void(bool taken)> answered)> pay;
  // Opens the inquiry over the screen.
  std::function<void()> open;
};

// A tap on 偷听 (付费偷听) of inquiry `trackId` on `screen`, whose listening in is `payments` (a
// member of the screen): an inquiry heard before (`heard`) or paid for here opens at once; one whose
// payment is on its way is left to that answer. Otherwise "func_param_query" with
// {"businsys_param_type": "3"} asks the price and, as above, the alert asks to pay it: "确定" pays
// (or opens the inquiry, when a payment for it was taken meanwhile), "取消" only logs. No answer, or
// one without a price, ends quietly.
void listenIn(const std::shared_ptr<UIViewController>& screen, ListenInPayments& payments, int64_t trackId, bool heard,
              ListenInPlace place);

// Pushes the inquiry detail (trackId and the asker's id as decimal text), animated, bottom bar hidden.
void openInquiry(UIViewController& screen, int64_t trackId, int64_t askerId);

}  // namespace discover
