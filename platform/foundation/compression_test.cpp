#include "platform/foundation/compression.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/crypto.h"

namespace tavi {
namespace {

// Text that compresses well, with a little noise so several deflate blocks are involved.
std::string sample(std::size_t size) {
  std::string s;
  std::uint32_t x = 12345;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += "<template id=\"" + std::to_string(x % 97) + "\">塔维</template>\n";
  }
  s.resize(size);
  return s;
}

TEST(Compression, RoundTripsInEveryFormat) {
  struct Case {
    CompressionFormat format;
    const char* name;
  } formats[] = {{CompressionFormat::Zlib, "zlib"}, {CompressionFormat::Raw, "raw"}, {CompressionFormat::Gzip, "gzip"}};
  for (const auto& f : formats) {
    for (std::size_t size : {0u, 1u, 10240u, 300000u}) {
      const std::string data = sample(size);
      const auto packed = deflate(data, f.format);
      ASSERT_TRUE(packed) << f.name << " " << size;
      EXPECT_EQ(inflate(*packed, f.format), data) << f.name << " " << size;
    }
  }
  const std::string data = sample(5000);
  EXPECT_EQ(inflate(*gzip(data), CompressionFormat::Auto), data);
  EXPECT_EQ(inflate(*deflate(data), CompressionFormat::Auto), data);
  EXPECT_EQ(inflate(*deflate(data, CompressionFormat::Zlib, 0)), data);  // stored blocks
  EXPECT_EQ(deflate(data, CompressionFormat::Zlib, 10), std::nullopt);
}

TEST(Compression, GzipFramingIsStandard) {
  const auto packed = gzip("hello");
  ASSERT_TRUE(packed);
  ASSERT_GE(packed->size(), 18u);
  EXPECT_EQ(packed->substr(0, 2), "\x1f\x8b");
  // The trailer carries the CRC-32 and the length of the original, little-endian.
  const std::uint32_t crc = crc32("hello");
  const std::string trailer = packed->substr(packed->size() - 8);
  std::uint32_t stored = 0;
  for (int i = 3; i >= 0; --i) stored = (stored << 8) | static_cast<unsigned char>(trailer[i]);
  EXPECT_EQ(stored, crc);
  EXPECT_EQ(static_cast<unsigned char>(trailer[4]), 5);
}

TEST(Compression, IncompleteOrForeignStreamsFail) {
  const std::string data = sample(50000);
  const std::string zlibbed = *deflate(data);
  const std::string gzipped = *gzip(data);

  // A stream cut anywhere, even one byte short of its trailer, is not a partial success.
  for (std::size_t keep : {std::size_t{1}, std::size_t{2}, zlibbed.size() / 2, zlibbed.size() - 1}) {
    EXPECT_EQ(inflate(zlibbed.substr(0, keep)), std::nullopt) << keep;
  }
  EXPECT_EQ(inflate(gzipped.substr(0, gzipped.size() - 4), CompressionFormat::Gzip), std::nullopt);

  std::string corrupt = zlibbed;
  corrupt[corrupt.size() / 2] ^= 0x55;
  EXPECT_EQ(inflate(corrupt), std::nullopt);
  std::string badChecksum = gzipped;
  badChecksum[badChecksum.size() - 6] ^= 0x01;
  EXPECT_EQ(inflate(badChecksum, CompressionFormat::Gzip), std::nullopt);

  EXPECT_EQ(inflate(gzipped, CompressionFormat::Zlib), std::nullopt);  // header mismatch
  EXPECT_EQ(inflate(zlibbed + "x"), std::nullopt);                     // bytes after the end
  EXPECT_EQ(inflate(""), std::nullopt);
  EXPECT_EQ(inflate("not compressed at all", CompressionFormat::Auto), std::nullopt);
}

TEST(Compression, OutputCapBoundsExpansion) {
  const std::string zeros(1 << 20, '\0');
  const std::string packed = *deflate(zeros, CompressionFormat::Zlib, 9);
  ASSERT_LT(packed.size(), 2000u);  // a small input that expands a thousandfold
  EXPECT_EQ(inflate(packed, CompressionFormat::Zlib, zeros.size() - 1), std::nullopt);
  EXPECT_EQ(inflate(packed, CompressionFormat::Zlib, zeros.size()), zeros);  // exactly at the cap
}

}  // namespace
}  // namespace tavi
