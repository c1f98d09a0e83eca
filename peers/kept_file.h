// What a local server keeps between runs (sign-ins, friendships, media) is written as files of the
// owner's only. Header-only, like the servers' port keeping.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace peers {

// Writes `content` to `path` whole: into a new file of the owner's only beside it, then renamed over
// the old one, so a server stopped meanwhile leaves one or the other. False when a step failed; the
// old file is then as it was.
[[nodiscard]] inline bool keepFile(const std::string& path, std::string_view content) {
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  bool written = ::fchmod(fd, 0600) == 0;
  for (size_t at = 0; written && at < content.size();) {
    const ssize_t n = ::write(fd, content.data() + at, content.size() - at);
    written = n > 0;
    if (written) at += static_cast<size_t>(n);
  }
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace peers
