// Listening in from the discover tab, its page of all dynamics and Ta的打听: the discover screens'
// words and calls for the flow every place shares (ZUListenIn), and opening an inquiry from the
// discover lists. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/zu_listen_in_payments.h"

class UIViewController;

namespace discover {

// The discover lists' alert: "支付" with "<price>塔豆\n偷听此条信息".
inline constexpr const char* kListenInAlertTitle = "支付";
[[nodiscard]] std::string listenInMessage(int64_t price);

// A discover screen's listen-in: the discover lists' alert, 取消 before 确定, and the price asked of
// the operator; the screen adds its overlays, its payment and how the inquiry opens.
[[nodiscard]] ZUListenInPlace listenInPlace();

// Pushes the inquiry detail (trackId and the asker's id as decimal text), animated, bottom bar hidden.
void openInquiry(UIViewController& screen, int64_t trackId, int64_t askerId);

}  // namespace discover
