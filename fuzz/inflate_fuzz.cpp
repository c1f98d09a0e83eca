// Compressed answers and files: zlib, raw deflate and gzip streams, with the output cap.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/compression.h"

// The first byte sets both format and cap: 0x82 is 130, so 130 % 4 picks Gzip and the high bit
// picks the 1 MiB cap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t choice = input.byte();
  static constexpr tavi::CompressionFormat kFormats[] = {tavi::CompressionFormat::Zlib, tavi::CompressionFormat::Raw,
                                                         tavi::CompressionFormat::Gzip, tavi::CompressionFormat::Auto};
  const auto format = kFormats[choice % 4];
  const size_t cap = (choice & 0x80) ? 1u << 20 : 4096;
  const auto inflated = tavi::inflate(input.rest(), format, cap);
  if (inflated && inflated->size() > cap) std::abort();
  // Auto output is checked against the cap alone; the other formats must also survive a round
  // trip.
  if (inflated && format != tavi::CompressionFormat::Auto) {
    const auto again = tavi::deflate(*inflated, format);
    // The same cap is enough here, since the size was checked above. A failed inflate gives an
    // empty optional, which differs from the filled one and aborts too.
    if (!again || tavi::inflate(*again, format, cap) != inflated) std::abort();
  }
  return 0;
}
