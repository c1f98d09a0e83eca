#include "platform/foundation/dcheck.h"

#include <cstdlib>
#include <string>

#include "platform/foundation/log.h"

namespace tavi::detail {

void dcheckFailed(const char* condition, const char* file, int line) {
  // Through the one log, at a level no threshold drops short of switching the log off, so the
  // failure lands beside the lines that led to it. The log never checks a contract itself, so it
  // cannot be the broken part that brought us here.
  std::string message = std::string(file) + ":" + std::to_string(line) + ": check failed: " + condition;
  logMessage(LogLevel::Error, "check", message);
  std::abort();
}

}  // namespace tavi::detail
