// Inline stop-bit integer readers shared by the field readers and the record decoder (the hot path of
// decoding). Same contract as CvWire::DecodeInt32 and friends: the bytes consumed, 0 when no stop bit
// lies within the width's bound or the value does not fit the width; *present false for NULL.
#pragma once

#include <cstdint>
#include <limits>

namespace CvWire {
namespace detail {

__extension__ typedef __int128 Int128;

// Folds up to nine groups into 64 bits (63 significant, so nothing is lost). Returns the byte count,
// or 0 without a stop bit within `limit` bytes (or when a tenth group is needed: *needWide is set).
__attribute__((always_inline)) inline int32_t fold64(const uint8_t* p, int32_t limit, bool signedForm, uint64_t* acc, bool* needWide) {
  uint64_t value = (signedForm && (p[0] & 0x40)) ? ~0ull : 0ull;
  const int32_t fast = limit < 9 ? limit : 9;
  for (int32_t i = 0; i < fast; ++i) {
    const uint8_t b = p[i];
    value = (value << 7) | (b & 0x7F);
    if (b & 0x80) {
      *acc = value;
      return i + 1;
    }
  }
  *needWide = limit > 9;
  return 0;
}

// The ten-byte forms of 64-bit values, folded in 128 bits so that an overflow can be seen.
inline int32_t fold128(const uint8_t* p, bool signedForm, Int128* acc) {
  if (!(p[9] & 0x80)) return 0;
  Int128 value = (signedForm && (p[0] & 0x40)) ? Int128(-1) : Int128(0);
  for (int32_t i = 0; i < 10; ++i) value = value * 128 + (p[i] & 0x7F);
  *acc = value;
  return 10;
}

template <typename Narrow>
inline int32_t narrowInto(Int128 folded, bool nullable, Narrow* value, bool* present) {
  if (nullable) {
    if (folded == 0) {
      *present = false;
      return 1;
    }
    // Unsigned forms are never negative; signed forms keep negative values as they are.
    if (folded > 0) --folded;
  }
  if (folded > Int128(std::numeric_limits<Narrow>::max()) || folded < Int128(std::numeric_limits<Narrow>::min()))
    return 0;
  *value = static_cast<Narrow>(folded);
  *present = true;
  return 1;
}

// The value of the nullable and width rules, shared by both readers below.
template <typename Narrow, bool Signed>
__attribute__((always_inline)) inline int32_t finishStopBit(uint64_t acc, int32_t k, bool nullable, Narrow* value,
                                                            bool* present) {
  if constexpr (Signed) {
    int64_t v = static_cast<int64_t>(acc);
    if (nullable) {
      if (v == 0) {
        *present = false;
        return k;
      }
      if (v > 0) --v;
    }
    if (v > int64_t(std::numeric_limits<Narrow>::max()) || v < int64_t(std::numeric_limits<Narrow>::min())) return 0;
    *value = static_cast<Narrow>(v);
  } else {
    uint64_t v = acc;
    if (nullable) {
      if (v == 0) {
        *present = false;
        return k;
      }
      --v;
    }
    if (v > uint64_t(std::numeric_limits<Narrow>::max())) return 0;
    *value = static_cast<Narrow>(v);
  }
  *present = true;
  return k;
}

// Byte after byte within the bound: the ten-byte forms. The faster forms below give what this gives.
template <typename Narrow, bool Signed>
__attribute__((noinline)) int32_t readStopBitByBytes(const uint8_t* p, int32_t left, bool nullable, Narrow* value,
                                                     bool* present) {
  constexpr int32_t kMaxBytes = sizeof(Narrow) == 4 ? 5 : 10;
  const int32_t limit = left < kMaxBytes ? left : kMaxBytes;
  if (limit <= 0) return 0;
  uint64_t acc = 0;
  bool needWide = false;
  int32_t k;
  if (p[0] & 0x80) {  // one byte: the most common form
    acc = p[0] & 0x7F;
    if (Signed && (acc & 0x40)) acc |= ~0x7Full;
    k = 1;
  } else {
    k = fold64(p, limit, Signed, &acc, &needWide);
  }
  if (k == 0) {
    // Only a ten-byte 64-bit form gets here; it may hold more bits than the width.
    Int128 folded;
    if (!needWide || fold128(p, Signed, &folded) == 0) return 0;
    return narrowInto(folded, nullable, value, present) ? 10 : 0;
  }
  return finishStopBit<Narrow, Signed>(acc, k, nullable, value, present);
}

// Whether one of the first `left` bytes (fewer than nine) carries the stop bit.
__attribute__((always_inline)) inline bool stopBitWithin(const uint8_t* p, int32_t left) {
  for (int32_t i = 0; i < left; ++i)
    if (p[i] & 0x80) return true;
  return false;
}

// readStopBitByBytes through copies, so that the caller's value and flag need not live in memory.
template <typename Narrow, bool Signed>
__attribute__((always_inline)) inline int32_t readStopBitByBytesCopied(const uint8_t* p, int32_t left, bool nullable,
                                                                       Narrow* value, bool* present) {
  Narrow read = 0;
  bool readPresent = false;
  const int32_t n = readStopBitByBytes<Narrow, Signed>(p, left, nullable, &read, &readPresent);
  if (n != 0) {
    *present = readPresent;
    if (readPresent) *value = read;
  }
  return n;
}

template <typename Narrow, bool Signed>
__attribute__((always_inline)) inline int32_t readStopBit(const uint8_t* p, int32_t left, bool nullable, Narrow* value,
                                                          bool* present) {
  // With every byte the width allows (up to nine) in the input, or a stop bit among the bytes there are,
  // the groups are folded without a bound test per byte (the fold stops at the first stop bit); the
  // ten-byte forms take the loop above, and an input that ends without a stop bit holds no value.
  constexpr int32_t kUnrolled = sizeof(Narrow) == 4 ? 5 : 9;
  if (left >= kUnrolled || stopBitWithin(p, left)) [[likely]] {
    // The first byte's group alone, in a signed form extended from its sign bit 0x40 (shifted up to the
    // top of a byte and back): most values end there.
    const uint8_t first = p[0];
    uint64_t acc = Signed ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(first << 1)) >> 1)
                          : static_cast<uint64_t>(first & 0x7F);
    if (first & 0x80) return finishStopBit<Narrow, Signed>(acc, 1, nullable, value, present);
    // Only the last byte carries its top bit: the later bytes are added whole and that bit taken off once.
    int32_t k = 0;
#pragma GCC unroll 9
    for (int32_t i = 1; i < kUnrolled; ++i) {
      const uint8_t b = p[i];
      acc = (acc << 7) + b;
      if (b & 0x80) {
        k = i + 1;
        break;
      }
    }
    if (k != 0) [[likely]] return finishStopBit<Narrow, Signed>(acc - 0x80, k, nullable, value, present);
    if constexpr (sizeof(Narrow) == 4) {
      return 0;  // no stop bit within five bytes
    } else {
      return readStopBitByBytesCopied<Narrow, Signed>(p, left, nullable, value, present);
    }
  }
  return 0;  // the input ends without a stop bit
}

}  // namespace detail

// Always inlined: left to itself the compiler made calls of them in the record decoder's loops, with the value
// and flag going through memory, and a snapshot read a fifth slower.
[[nodiscard]] __attribute__((always_inline)) inline int32_t ReadInt32(const uint8_t* p, int32_t left, bool nullable,
                                                                      int32_t* value, bool* present) {
  return detail::readStopBit<int32_t, true>(p, left, nullable, value, present);
}
[[nodiscard]] __attribute__((always_inline)) inline int32_t ReadUInt32(const uint8_t* p, int32_t left, bool nullable,
                                                                       uint32_t* value, bool* present) {
  return detail::readStopBit<uint32_t, false>(p, left, nullable, value, present);
}
[[nodiscard]] __attribute__((always_inline)) inline int32_t ReadInt64(const uint8_t* p, int32_t left, bool nullable,
                                                                      int64_t* value, bool* present) {
  return detail::readStopBit<int64_t, true>(p, left, nullable, value, present);
}
[[nodiscard]] __attribute__((always_inline)) inline int32_t ReadUInt64(const uint8_t* p, int32_t left, bool nullable,
                                                                       uint64_t* value, bool* present) {
  return detail::readStopBit<uint64_t, false>(p, left, nullable, value, present);
}

}  // namespace CvWire
