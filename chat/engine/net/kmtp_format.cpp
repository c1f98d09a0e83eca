/*
 * Holds the process-wide scramble table and the two encodings a frame needs: the XOR of its body
 * and its 7-bit-group length. Parsing a key only fills the caller's table; SetKmtpScrambleKey
 * makes it current, and KmtpScramble reads the current one. A body is restored only if the table
 * is the same on both passes.
 */
#include "chat/engine/net/kmtp_format.h"

#include <atomic>
#include <cstring>

namespace ZephCloud {
namespace {

KmtpScrambleTable gTable{};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const KmtpScrambleTable& KmtpScrambleKey() { return gTable; }

void SetKmtpScrambleKey(const KmtpScrambleTable& table) {
  gTable = table;
  // Readers on other threads see the table through the thread start or the channel lock that follows.
  std::atomic_thread_fence(std::memory_order_release);
}

bool ParseKmtpScrambleKey(std::string_view hex, KmtpScrambleTable& out) {
  if (hex.size() != 16) return false;
  KmtpScrambleTable table{};
  for (size_t i = 0; i < 8; ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    table[i] = static_cast<uint8_t>(high << 4 | low);
  }
  out = table;
  return true;
}

void KmtpScramble(uint8_t* bytes, size_t length, size_t offset) {
  const KmtpScrambleTable& table = gTable;
  size_t i = 0;
  // The position in the body picks the table byte: with offset 3, five bytes use table[3] to
  // table[7] before whole words can start at table[0].
  for (; i < length && ((offset + i) & 7) != 0; ++i) bytes[i] ^= table[(offset + i) & 7];
  // Eight bytes at a time once aligned with the table.
  uint64_t word;
  std::memcpy(&word, table.data(), 8);
  for (; i + 8 <= length; i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, bytes + i, 8);
    chunk ^= word;
    std::memcpy(bytes + i, &chunk, 8);
  }
  for (; i < length; ++i) bytes[i] ^= table[(offset + i) & 7];
}

int KmtpEncodeLength(uint32_t length, uint8_t* out) {
  int n = 0;
  while (length >= 128) {
    // 100000 becomes A0 8D 06: remainder 32 plus 128, then 781 leaves 13 plus 128, then 6.
    out[n++] = static_cast<uint8_t>(length % 128 + 128);
    length /= 128;
  }
  out[n++] = static_cast<uint8_t>(length);
  return n;
}

}  // namespace ZephCloud
