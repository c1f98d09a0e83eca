// What a screen where one listens in (pays 塔豆 to hear an inquiry's answers) keeps of its payments,
// and when a late answer may still act on it. The discover lists, Ta的打听 and a conversation each ask
// and pay in their own way; this is the part their answers judge by. Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class UIViewController;

// True while `screen` is the top of its navigation stack and shown: not covered by a screen pushed
// over it (or being pushed), nor by an alert or a screen presented over the window, nor on a tab the
// person has left.
[[nodiscard]] bool ZUIsShownOnTop(const UIViewController& screen);

// One screen's listening in, its inquiries named by their ids as the server gives them. An answer
// slower than the person finds them elsewhere: asking about another inquiry, paying again, reading an
// inquiry opened meanwhile, on another screen. Acting on it then would ask to pay over an inquiry
// being read (and pay for one that never opens), charge twice, stack a second copy of an inquiry, or
// cover where the person went. So:
//  - a price shows its alert only if it answers the latest inquiry asked about and only while its
//    screen is shown on top;
//  - an inquiry whose payment is on its way is not asked about or paid for again: that answer opens it;
//  - only the latest payment's answer opens its inquiry, and only while its screen is shown on top;
//  - an inquiry once paid for opens at once, its answer having found the person elsewhere or not.
class ZUListenInPayments {
 public:
  // Counts a price asked; gives its number.
  [[nodiscard]] uint64_t ask() { return ++asked_; }
  [[nodiscard]] bool isLatestAsk(uint64_t ask) const { return ask == asked_; }
  // Counts a payment for `trackId` about to be sent; gives its number.
  [[nodiscard]] uint64_t pay(const std::string& trackId) {
    paying_.insert(trackId);
    return ++sent_;
  }
  // The server answered the payment for `trackId`; `taken` when it took it.
  void answered(const std::string& trackId, bool taken) {
    paying_.erase(trackId);
    if (taken) paid_.insert(trackId);
  }
  [[nodiscard]] bool isPaying(const std::string& trackId) const { return paying_.count(trackId) != 0; }
  // Whether `payment` is the latest sent: an earlier one's answer leaves the overlay to the latest.
  [[nodiscard]] bool isLatest(uint64_t payment) const { return payment == sent_; }
  // Whether the answer to payment `payment` may open its inquiry over `screen`.
  [[nodiscard]] bool mayOpen(uint64_t payment, const UIViewController& screen) const {
    return isLatest(payment) && ZUIsShownOnTop(screen);
  }
  [[nodiscard]] bool wasPaidFor(const std::string& trackId) const { return paid_.count(trackId) != 0; }

 private:
  uint64_t asked_ = 0;
  uint64_t sent_ = 0;
  std::set<std::string> paying_;
  std::set<std::string> paid_;
};
