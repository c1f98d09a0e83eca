// Listening in on another user's inquiry, wherever one listens in (the discover tab, its page of all
// dynamics, Ta的打听): the price query, the alert that asks the person to pay, the payment and opening
// the inquiry. Each place asks in its own words and pays through its own call; the flow is this one.
// An inquiry the person already heard (or paid for on the screen) opens at once; what a late answer may
// still do is ZUListenInPayments's. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/zu_listen_in_payments.h"

class UIViewController;

namespace discover {

// The discover lists' alert: "支付" with "<price>塔豆\n偷听此条信息".
inline constexpr const char* kListenInAlertTitle = "支付";
[[nodiscard]] std::string listenInMessage(int64_t price);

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
void listenIn(const std::shared_ptr<UIViewController>& screen, ZUListenInPayments& payments, int64_t trackId, bool heard,
              ListenInPlace place);

// Pushes the inquiry detail (trackId and the asker's id as decimal text), animated, bottom bar hidden.
void openInquiry(UIViewController& screen, int64_t trackId, int64_t askerId);

}  // namespace discover
