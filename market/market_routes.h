// What other subsystems open of the market subsystem, by class name through the screen factory
// (app/zu_screen_routes.h). Header only: no link to the market library needed.
#pragma once

// The stock search, from which the user adds stocks to the watch list. Nothing to set.
inline constexpr const char* kZUStockSearchClass = "ZUStockSearchViewController";
