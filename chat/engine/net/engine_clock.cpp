/*
 * Both functions floor the double of seconds from tavi::Clock, so a time before 1970 rounds down,
 * not toward zero.
 */
#include "chat/engine/net/engine_clock.h"

#include <cmath>

#include "platform/foundation/clock.h"

namespace ZephCloud {

int64_t NowMilliseconds() {
  const double now = tavi::Clock::current().now();
  const double seconds = std::floor(now);
  return static_cast<int64_t>(seconds) * 1000 + static_cast<int64_t>((now - seconds) * 1e6) / 1000;
}

int64_t NowSeconds() { return static_cast<int64_t>(std::floor(tavi::Clock::current().now())); }

}  // namespace ZephCloud
