// What other subsystems open of matching, by class name through the screen factory
// (app/zu_screen_routes.h). Header only: no link to the matching library needed. None of these
// screens takes anything from its opener.
#pragma once

// The friend requests received ("新的Match"); opening it clears the new-match flag.
inline constexpr const char* kZUReceivedNewMatchClass = "ZUReceivedNewMatchViewController";
// Adding a friend by a match word typed in five boxes ("塔维口令").
inline constexpr const char* kZUMatchWordClass = "ZUMatchWordViewController";
// The same word confirmed on a card before the friend is added.
inline constexpr const char* kZUMatchCodeClass = "ZUMatchCodeViewController";
// Users who hold or watch the same stocks.
inline constexpr const char* kZUMatchSameStockClass = "ZUMatchSameStockViewController";
// Users nearby, listed over a map ("附近的人").
inline constexpr const char* kZULocationClass = "ZULocationViewController";
// The menu of every way of matching ("Match一下").
inline constexpr const char* kZUMatchClass = "ZUMatchViewController";
// The user's own match word, switched on and off and shared ("我的塔维口令").
inline constexpr const char* kZUMyMatchWordE3Class = "ZUMyMatchWordE3ViewController";
// Users who hold the same stocks as the simulated account, chosen on a carousel of held stocks
// ("Match相同股票").
inline constexpr const char* kZUMatchStockClass = "ZUMatchStockViewController";
// Friends recommended by place, on a carousel of map cards ("好友推荐").
inline constexpr const char* kZUMatchLocationClass = "ZUMatchLocationViewController";
// The nearby list's prototype: ten unfilled rows under an orange button that dismisses it; opened
// presented.
inline constexpr const char* kZULocationItemClass = "ZULocationItemViewController";
// The friend requests received, one large card at a time ("新的Match" as cards).
inline constexpr const char* kZUReceivedMatchClass = "ZUReceivedMatchViewController";
