// The signed-in user's favourites as the operator server keeps them (the master copy), brought into
// the per-user store (ZUCoreDataBusiManager) that the stock search, a stock's page and the watch list
// read. The shell asks once the user's store is open, after a sign-in and on a signed-in start, so
// the store holds the list before any screen reads it; the watch list asks again on each refresh.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>

namespace market {

// Asks the server for the signed-in user's favourites. When they come the store holds them (it is
// rewritten only where it differs, so an unchanged list writes nothing) and `stored` gets the
// server's list. Nothing is written and `stored` is not called when the request fails, when another
// user (or nobody) is signed in or another store is open by then, or when a favourite was added or
// taken away one at a time while the list was under way: that list may not have the change, and
// written back it would undo it. Then the list is asked for again, at most `asksAgain` times.
// Main thread.
void requestFavStocks(std::function<void(const nlohmann::ordered_json& list)> stored, int asksAgain = 0);

}  // namespace market
