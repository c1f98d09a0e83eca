// Compression with zlib. Bytes travel in std::string, as in crypto.h.
//
// Every function is stateless and safe to call from any thread. A failure is nullopt: corrupt
// data, a stream that stops before its end (a truncated download or cache file is never taken for
// the whole), trailing bytes after the stream's end, or output beyond the caller's cap.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavi {

enum class CompressionFormat {
  Zlib,  // two-byte header and Adler-32 trailer (RFC 1950)
  Raw,   // bare deflate data (RFC 1951)
  Gzip,  // gzip framing with CRC-32 and length trailer (RFC 1952)
  Auto,  // inflate only: zlib or gzip, told apart by the header
};

// Default cap on inflated output; a guard against a small input that expands without bound.
inline constexpr std::size_t kDefaultInflateLimit = 64u << 20;

// The inflated bytes of `data`, which must be exactly one complete stream of `format` (for gzip,
// one member). nullopt on any failure, including output that would exceed `maxOutput` bytes.
// Empty input is a failure: it is not a stream.
[[nodiscard]] std::optional<std::string> inflate(std::string_view data,
                                                 CompressionFormat format = CompressionFormat::Zlib,
                                                 std::size_t maxOutput = kDefaultInflateLimit);

// `data` compressed into one complete stream of `format` (Auto means Zlib). `level` is zlib's:
// -1 its default, 0 stored, 1 fastest to 9 smallest; other values fail. nullopt only when zlib
// refuses (out of memory, a bad level).
[[nodiscard]] std::optional<std::string> deflate(std::string_view data,
                                                 CompressionFormat format = CompressionFormat::Zlib, int level = -1);

// Shorthand for deflate(data, CompressionFormat::Gzip, level).
[[nodiscard]] std::optional<std::string> gzip(std::string_view data, int level = -1);

}  // namespace tavi
