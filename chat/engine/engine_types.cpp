/*
 * Looks up the text of a CONNACK code in a fixed table.
 */
#include "chat/engine/engine_types.h"

namespace ZephCloud {

const char* ConnAckText(int code) {
  static const char* const kTexts[] = {"version incorrect",   "id reject",         "server unavaliable",
                                       "token incorrect",     "not authorized",    "server unavaliable",
                                       "package name invalid", "APP blocked or deleted", "user blocked"};
  // Anything outside the table gives an empty string, never null; code 1 is entry 0.
  if (code < 1 || code > 9) return "";
  return kTexts[code - 1];
}

}  // namespace ZephCloud
