// Listening in: paying 塔豆 to hear another user's inquiry's answers, wherever one listens in (the
// discover tab, its page of all dynamics, Ta的打听, a conversation's recommended inquiry). The flow is
// one: the price asked, the alert that asks the person to pay it, the payment, the inquiry opened.
// Each place asks in its own words, sends the calls its own way and opens the inquiry its own way;
// what a late answer may still do is ZUListenInPayments's. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class UIViewController;

// One screen's listening in, its inquiries named by their ids as the server gives them. An answer
// slower than the person finds them elsewhere: asking about another inquiry, paying again, reading an
// inquiry opened meanwhile, on another screen. Acting on it then would ask to pay over an inquiry
// being read (and pay for one that never opens), charge twice, stack a second copy of an inquiry, or
// cover where the person went. So:
//  - a price shows its alert only if it answers the latest inquiry asked about and only while its
//    screen is shown on top;
//  - an inquiry whose payment is on its way is not asked about or paid for again: that answer opens it;
//  - only the latest payment's answer opens its inquiry, and only while its screen is shown on top
//    and the sign-in it was sent under is still in force;
//  - an inquiry once paid for opens at once, its answer having found the person elsewhere or not.
class ZUListenInPayments {
 public:
  // Counts a price asked; gives its number.
  [[nodiscard]] uint64_t ask() { return ++asked_; }
  [[nodiscard]] bool isLatestAsk(uint64_t ask) const { return ask == asked_; }
  // Counts a payment for `trackId` about to be sent under the sign-in in force; gives its number.
  [[nodiscard]] uint64_t pay(const std::string& trackId);
  // The server answered the payment for `trackId`; `taken` when it took it.
  void answered(const std::string& trackId, bool taken) {
    paying_.erase(trackId);
    if (taken) paid_.insert(trackId);
  }
  [[nodiscard]] bool isPaying(const std::string& trackId) const { return paying_.count(trackId) != 0; }
  // Whether `payment` is the latest sent: an earlier one's answer leaves the overlay to the latest.
  [[nodiscard]] bool isLatest(uint64_t payment) const { return payment == sent_; }
  // Whether the answer to payment `payment` may open its inquiry over `screen`.
  [[nodiscard]] bool mayOpen(uint64_t payment, const UIViewController& screen) const;
  [[nodiscard]] bool wasPaidFor(const std::string& trackId) const { return paid_.count(trackId) != 0; }

 private:
  uint64_t asked_ = 0;
  uint64_t sent_ = 0;
  std::optional<std::string> latestSignIn_;  // the access token the latest payment was sent under
  std::set<std::string> paying_;
  std::set<std::string> paid_;
};

// How one place listens in: its words and its calls.
struct ZUListenInPlace {
  // The alert that asks to pay: its title, its message for a price, and whether 确定 comes before 取消.
  std::string title;
  std::function<std::string(int64_t price)> message;
  bool confirmFirst = false;
  // The loading overlay over the screen (10 s at most) while the price is asked, and while the payment is.
  bool loadingWhilePriced = false;
  bool loadingWhilePaying = false;
  // Asks the price of listening in (every place asks it of the same request); `answered` hears it,
  // or nothing after a failure (which the request layer tells as it does) or an answer without one.
  std::function<void(std::function<void(std::optional<int64_t> price)> answered)> askPrice;
  // Sends the payment of `price` for the inquiry, telling a refusal as the place does; `answered`
  // hears whether the server took it.
  std::function<void(int64_t price, std::function<void(bool taken)> answered)> pay;
  // Opens the inquiry over the screen.
  std::function<void()> open;
  // Hears that this listen-in is over, whichever way it ended (the inquiry opened, the price or the
  // payment refused or answered too late to act on, 取消), unless the screen went first. Not when the
  // alert asking to pay closes unanswered at a sign-out: the signed-out user's screens are over too,
  // dropped for the sign-in screen (a second later, after a sign-in elsewhere) and never shown again.
  std::function<void()> ended;
};

// A tap on 偷听 (付费偷听, 查看) of inquiry `trackId` on `screen`, whose listening in is `payments` (a
// member of the screen): an inquiry heard before (`heard`) or paid for here opens at once; one whose
// payment is on its way is left to that answer. Otherwise the place asks the price and, as
// ZUListenInPayments says, the alert asks to pay it: "确定" pays (or opens the inquiry, when a payment
// for it was taken meanwhile), "取消" pays nothing. No price ends quietly.
void ZUListenIn(const std::shared_ptr<UIViewController>& screen, ZUListenInPayments& payments,
                const std::string& trackId, bool heard, ZUListenInPlace place);
