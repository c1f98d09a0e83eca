// The engine's clocks. They read tavi::Clock, so a test that installs a ManualClock moves every
// engine time: the waits themselves are tasks on run loops and timed waits of the foundation.
#pragma once

#include <cstdint>

namespace ZephCloud {

// Wall time in milliseconds since 1970 (seconds x 1000 + microseconds / 1000).
int64_t NowMilliseconds();
// Wall time in whole seconds since 1970.
int64_t NowSeconds();

}  // namespace ZephCloud
