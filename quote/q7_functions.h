// Function ids of the quote requests (business 3, packet type 0) and the answer fields that every
// realtime, ranking and sector-ranking request asks for.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int32_t Q7FunctionMarketInfo = 2002;
inline constexpr int32_t Q7FunctionRealtime = 3001;
inline constexpr int32_t Q7FunctionCodeSearch = 3002;
inline constexpr int32_t Q7FunctionSort = 5001;
inline constexpr int32_t Q7FunctionTrend = 6001;
inline constexpr int32_t Q7FunctionKline = 6002;
inline constexpr int32_t Q7FunctionTick = 6005;
inline constexpr int32_t Q7FunctionBlockSort = 8001;
inline constexpr int32_t Q7FunctionStockBlocks = 8002;

// One record of group 20057 each, in this order; the server answers with these fields.
inline constexpr std::array<int32_t, 44> Q7RealtimeFieldIds = {
    48,    55,    167,   10178, 10135, 140,   10018, 31,    332,   333,   10204, 10068, 10069, 387,   8504,
    20028, 20029, 30,    20033, 20034, 20035, 20036, 20037, 20038, 20039, 20064, 112,   91,    111,   72,
    97,    124,   125,   126,   1009,  1010,  46,    34,    20063, 110,   99,    45,    10043, 95,
};
