/*
 * Formats a message into a 512-byte stack buffer, cutting text beyond 511 characters, and logs it
 * as one warning without its trailing line breaks.
 */
#include "quotekit/codec/codec_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/foundation/log.h"

namespace cvcodec_detail {

void codecLog(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::string line(text);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  TAVI_LOG(Warning, "codec", line);
}

}  // namespace cvcodec_detail
