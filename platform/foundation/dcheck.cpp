#include "platform/foundation/dcheck.h"

#include <cstdio>
#include <cstdlib>

namespace tavi::detail {

void dcheckFailed(const char* condition, const char* file, int line) {
  // Straight to standard error: the log itself may be what is broken, and the process ends here.
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tavi::detail
