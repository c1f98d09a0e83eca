#include "platform/foundation/compression.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tavi {
namespace {

// zlib's windowBits selects the framing: 15 zlib, -15 raw, 15+16 gzip, 15+32 zlib-or-gzip.
int windowBitsFor(CompressionFormat format) {
  switch (format) {
    case CompressionFormat::Zlib: return 15;
    case CompressionFormat::Raw: return -15;
    case CompressionFormat::Gzip: return 15 + 16;
    case CompressionFormat::Auto: return 15 + 32;
  }
  return 15;
}

constexpr std::size_t kChunk = 16 * 1024;

// zlib counts input and output in 32-bit units; feed at most this much per call.
constexpr std::size_t kMaxStep = UINT_MAX / 2;

// Gives the stream the next piece of input once it has taken the last one.
void feedInput(z_stream& stream, const Bytef*& next, std::size_t& left) {
  if (stream.avail_in != 0 || left == 0) return;
  const std::size_t step = std::min(left, kMaxStep);
  stream.next_in = const_cast<Bytef*>(next);
  stream.avail_in = static_cast<uInt>(step);
  next += step;
  left -= step;
}

// Runs one zlib step into a fresh chunk at the end of `out`, keeping only what it wrote.
template <typename Step>
int stepIntoChunk(z_stream& stream, std::string& out, Step step) {
  const std::size_t before = out.size();
  out.resize(before + kChunk);
  stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
  stream.avail_out = static_cast<uInt>(kChunk);
  const int status = step();
  out.resize(before + (kChunk - stream.avail_out));
  return status;
}

}  // namespace

std::optional<std::string> inflate(std::string_view data, CompressionFormat format, std::size_t maxOutput) {
  if (data.empty()) return std::nullopt;
  z_stream stream{};
  if (inflateInit2(&stream, windowBitsFor(format)) != Z_OK) return std::nullopt;

  std::string out;
  const auto* next = reinterpret_cast<const Bytef*>(data.data());
  std::size_t left = data.size();
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    feedInput(stream, next, left);
    status = stepIntoChunk(stream, out, [&] { return ::inflate(&stream, Z_NO_FLUSH); });
    if (out.size() > maxOutput) break;
    // Z_BUF_ERROR means no progress was possible: with all input given, the stream stops short.
    if (status != Z_OK && status != Z_STREAM_END) break;
  }
  // Bytes left after the end of the stream mean the input is not what the caller thinks it is.
  const bool trailing = stream.avail_in > 0 || left > 0;
  inflateEnd(&stream);
  if (status != Z_STREAM_END || out.size() > maxOutput || trailing) return std::nullopt;
  return out;
}

std::optional<std::string> deflate(std::string_view data, CompressionFormat format, int level) {
  if (level < -1 || level > 9) return std::nullopt;
  if (format == CompressionFormat::Auto) format = CompressionFormat::Zlib;
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, windowBitsFor(format), 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::string out;
  const auto* next = reinterpret_cast<const Bytef*>(data.data());
  std::size_t left = data.size();
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    feedInput(stream, next, left);
    status = stepIntoChunk(stream, out, [&] { return ::deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH); });
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
  }
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

std::optional<std::string> gzip(std::string_view data, int level) { return deflate(data, CompressionFormat::Gzip, level); }

}  // namespace tavi
