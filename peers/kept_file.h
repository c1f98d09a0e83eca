// What a local server keeps between runs (sign-ins, friendships, media) is written as files of the
// owner's only. Header-only, like the servers' port keeping.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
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

// The whole text of the file a server kept at `path`, or nothing with `why` set: it is missing (no
// why), not a plain file, cannot be read, or is past `bound` bytes. Never holds more than the bound.
[[nodiscard]] inline std::optional<std::string> readKeptFile(const std::string& path, size_t bound, std::string* why) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) {
    *why = "it is not a file";
    return std::nullopt;
  }
  const auto tooLarge = [&] {
    *why = "it is larger than " + std::to_string(bound) + " bytes";
    return std::nullopt;
  };
  if (static_cast<unsigned long long>(info.st_size) > bound) return tooLarge();
  const size_t size = static_cast<size_t>(info.st_size);
  std::ifstream file(path, std::ios::binary);
  // One byte more than it had, to see a file that grew meanwhile (a half-read text is no text).
  std::string text(size + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad() || (!file.eof() && file.fail())) {
    *why = "it cannot be read";
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > size) {
    *why = "it changed while it was read";
    return std::nullopt;
  }
  return text;
}

// Moves the kept file at `path`, which cannot be read, to "<path>.unreadable" (".unreadable.2", …
// when an earlier one is there, never over it: each may hold what a person still wants), so that the
// next change writes a new file in its place rather than over what it may still hold. The name it
// was given, or nothing when it could not be moved.
[[nodiscard]] inline std::optional<std::string> setAsideKeptFile(const std::string& path) {
  constexpr int kMostSetAside = 100;
  for (int n = 1; n <= kMostSetAside; ++n) {
    const std::string aside = path + ".unreadable" + (n == 1 ? std::string() : "." + std::to_string(n));
    struct stat there {};
    if (::lstat(aside.c_str(), &there) == 0) continue;
    if (errno != ENOENT || ::rename(path.c_str(), aside.c_str()) != 0) return std::nullopt;
    return aside;
  }
  return std::nullopt;
}

}  // namespace peers
