// The codec's diagnostics (a template that does not fit, a missing mandatory field, a buffer that
// could not grow) go to the project's log under the tag "codec", never to standard output.
#pragma once

namespace cvcodec_detail {

// printf-style; one log line at warning level (a trailing line break is dropped).
void codecLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cvcodec_detail
