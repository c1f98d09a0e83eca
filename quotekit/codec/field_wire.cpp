/*
 * Turns single field values into stop-bit bytes and back. An integer encoder shifts a non-negative
 * optional value up by one in a wider type, then a shared writer picks the shortest length, checks
 * the room and fills the bytes from the end. Strings and byte vectors copy their payload, and
 * EncodeArray applies these encoders element by element over a buffer it may grow. The decoders
 * consume bytes from the front and hand texts, byte vectors and array elements to an item. No
 * state is kept between calls.
 */
#include "quotekit/codec/field_wire.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "quotekit/codec/msg_template.h"
#include "quotekit/codec/stop_bit.h"
#include "quotekit/codec/tag_item.h"

namespace CvWire {
namespace {

// 64-bit values need a wider type because the shift for optional fields can leave their range:
// UINT64_MAX + 1 is 2^64, which takes 65 bits.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Writes the stop-bit form of c in n bytes, last byte first.
template <typename Wide>
void fill(uint8_t* dst, int32_t n, Wide c) {
  // For a negative c the right shift brings in sign bits, so the upper groups come out in two's
  // complement. -300 in two bytes: the low group is 0x54, then c is -3 and gives 0x7D; with the
  // stop bit the result is 7D D4. n must be at least 1.
  for (int32_t i = n - 1; i >= 0; --i) {
    dst[i] = static_cast<uint8_t>(c & 0x7F);
    c >>= 7;
  }
  dst[n - 1] |= 0x80;
}

template <typename Wide>
int32_t writeUnsigned(uint8_t* dst, int32_t room, Wide c, int32_t maxBytes) {
  // Takes the smallest n for which c is at most 2^(7n) - 1. For 300, one byte holds up to 127 and
  // two hold up to 16383, so n is 2 and the bytes are 02 AC.
  int32_t n = 1;
  while (n < maxBytes && c > ((Wide(1) << (7 * n)) - 1)) ++n;
  // Checked before fill touches dst, so a value that does not fit leaves the destination as it
  // was.
  if (room < n) return 0;
  fill(dst, n, c);
  return n;
}

template <typename Wide>
int32_t writeSigned(uint8_t* dst, int32_t room, Wide c, int32_t maxBytes) {
  int32_t n = 1;
  while (n < maxBytes) {
    // One bit of the first group is the sign, so n bytes hold -2^(7n-1) to 2^(7n-1) - 1. 63 fits
    // one byte, but 64 would set 0x40 and read back as negative, so it takes two: 00 C0.
    const Wide bound = Wide(1) << (7 * n - 1);
    if (c >= -bound && c <= bound - 1) break;
    ++n;
  }
  if (room < n) return 0;
  fill(dst, n, c);
  return n;
}

// Finds the stop bit within min(left, maxBytes) bytes: the byte count, or 0.
inline int32_t stopBitLength(const uint8_t* p, int32_t left, int32_t maxBytes) {
  // The smaller bound wins, so neither the input end nor the width limit is passed; a zero or
  // negative left skips the loop and gives 0.
  const int32_t limit = left < maxBytes ? left : maxBytes;
  for (int32_t i = 0; i < limit; ++i)
    if (p[i] & 0x80) return i + 1;
  return 0;
}

}  // namespace

bool GrowBuffer(uint8_t** buffer, int32_t* size, int32_t newSize) {
  if (newSize < 0) return false;
  // The old block may move, so pointers into it are stale after a successful call. *buffer must be
  // null or come from the malloc family.
  auto* grown = static_cast<uint8_t*>(std::realloc(*buffer, static_cast<size_t>(newSize)));
  // A null result for size 0 is not a failure. On a real failure realloc keeps the old block, and
  // *buffer still owns it.
  if (!grown && newSize > 0) return false;
  *buffer = grown;
  *size = newSize;
  return true;
}

int32_t EncodeUInt32(uint8_t* dst, int32_t room, bool mandatory, uint32_t value) {
  // Widening comes before the addition: UINT32_MAX + 1 must become 2^32, since a 32-bit wrap to 0
  // would produce 0x80, the byte for NULL.
  const uint64_t c = mandatory ? value : uint64_t(value) + 1;
  return writeUnsigned<uint64_t>(dst, room, c, 5);
}

int32_t EncodeInt32(uint8_t* dst, int32_t room, bool mandatory, int32_t value) {
  // Negative values are not shifted. With 0 moved to 1 and -1 left at -1, no value maps to 0,
  // which keeps 0x80 free for NULL.
  const int64_t c = (!mandatory && value >= 0) ? int64_t(value) + 1 : int64_t(value);
  return writeSigned<int64_t>(dst, room, c, 5);
}

int32_t EncodeUInt64(uint8_t* dst, int32_t room, bool mandatory, uint64_t value) {
  const UInt128 c = mandatory ? UInt128(value) : UInt128(value) + 1;
  return writeUnsigned<UInt128>(dst, room, c, 10);
}

int32_t EncodeInt64(uint8_t* dst, int32_t room, bool mandatory, int64_t value) {
  const Int128 c = (!mandatory && value >= 0) ? Int128(value) + 1 : Int128(value);
  return writeSigned<Int128>(dst, room, c, 10);
}

bool IsSevenBit(const uint8_t* bytes, int32_t len) {
  for (int32_t i = 0; i < len; ++i)
    if (bytes[i] & 0x80) return false;
  return true;
}

int32_t EncodeString(uint8_t* dst, int32_t room, bool mandatory, const uint8_t* bytes, int32_t len) {
  if (len < 0 || !IsSevenBit(bytes, len)) return 0;
  // Handled apart because an empty text has no last character to carry the stop bit. A mandatory
  // lone zero byte takes the normal path below and also ends up as 0x80.
  if (len == 0 || (!mandatory && len == 1 && bytes[0] == 0)) {
    if (mandatory) {
      if (room < 1) return 0;
      dst[0] = 0x80;
      return 1;
    }
    if (room < 2) return 0;
    dst[0] = 0x00;
    dst[1] = 0x80;
    return 2;
  }
  if (room < len) return 0;
  std::memcpy(dst, bytes, static_cast<size_t>(len));
  // Setting the bit loses nothing, as IsSevenBit has shown it to be clear: "ABC" ends in 0xC3
  // instead of 0x43.
  dst[len - 1] |= 0x80;
  return len;
}

int32_t EncodeByteVector(uint8_t* dst, int32_t room, const uint8_t* bytes, int32_t len) {
  if (len < 0) return 0;
  const int32_t head = EncodeUInt32(dst, room, true, static_cast<uint32_t>(len));
  // room - head cannot go negative because head is at most room, and comparing this way avoids the
  // overflow that head + len could have.
  if (head == 0 || room - head < len) return 0;
  // The payload may hold bytes of 0x80 and above, since the length and not a stop bit ends it.
  // With len 0 the copy is skipped, so bytes may be null.
  if (len > 0) std::memcpy(dst + head, bytes, static_cast<size_t>(len));
  return head + len;
}

int32_t EncodeArray(ICvCommTagItem* item, const FIELD_EXT_ATTR& attr, uint8_t** buffer, int32_t* dataLen,
                    int32_t* size) {
  const FIELD_FIXED_ATTR* definition = attr.definition;
  if (!definition) return 3;
  const int32_t count = item->getCount();
  // Every element type must have a form before anything is written.
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t type = definition->elementTypeAt(static_cast<uint32_t>(k));
    if (type > kCvTypeUInt64 && type != kCvTypeString) return 3;
  }
  // Progress is kept in a local and stored only at the end, so after an error *dataLen still marks
  // the old end of data, even if the buffer has grown or bytes were written past it.
  int32_t at = *dataLen;
  auto ensure = [&](int32_t need) {
    // The extra 512 bytes spare a reallocation for each small element. The lambda reads at by
    // reference and so sees its current value.
    return *size - at >= need || GrowBuffer(buffer, size, at + need + 512);
  };
  if (!ensure(16)) return 4;
  at += EncodeUInt32(*buffer + at, *size - at, true, static_cast<uint32_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t type = definition->elementTypeAt(static_cast<uint32_t>(k));
    const uint32_t index = static_cast<uint32_t>(k);
    int32_t written = 0;
    if (type == kCvTypeString) {
      int32_t len = 0;
      const uint8_t* bytes = item->getRawData(index, &len);
      // EncodeString reports both a refused byte and missing room as 0; testing here first lets
      // the caller tell 3 from 4.
      if (!IsSevenBit(bytes, len)) return 3;
      if (!ensure(len + 2)) return 4;
      written = EncodeString(*buffer + at, *size - at, true, bytes, len);
    } else {
      if (!ensure(16)) return 4;
      // Taken after ensure, because growing may have moved the buffer.
      uint8_t* dst = *buffer + at;
      const int32_t room = *size - at;
      switch (type) {
        case kCvTypeUInt8:
        case kCvTypeUInt16:
        case kCvTypeUInt32:
          written = EncodeUInt32(dst, room, true, item->getInt32(index));
          break;
        case kCvTypeInt8:
        case kCvTypeInt16:
        case kCvTypeInt32:
          written = EncodeInt32(dst, room, true, static_cast<int32_t>(item->getInt32(index)));
          break;
        case kCvTypeInt64:
          written = EncodeInt64(dst, room, true, static_cast<int64_t>(item->getInt64(index)));
          break;
        default:
          // Only kCvTypeUInt64 gets here, as the first loop has turned away types without a form.
          written = EncodeUInt64(dst, room, true, item->getInt64(index));
          break;
      }
    }
    if (written == 0) return 4;
    at += written;
  }
  *dataLen = at;
  return 0;
}

// The four integer decoders only forward, so a change to the shift by one in the encoders has to
// be matched in the Read functions.
int32_t DecodeUInt32(const uint8_t* p, int32_t left, bool nullable, uint32_t* value, bool* present) {
  return ReadUInt32(p, left, nullable, value, present);
}

int32_t DecodeInt32(const uint8_t* p, int32_t left, bool nullable, int32_t* value, bool* present) {
  return ReadInt32(p, left, nullable, value, present);
}

int32_t DecodeUInt64(const uint8_t* p, int32_t left, bool nullable, uint64_t* value, bool* present) {
  return ReadUInt64(p, left, nullable, value, present);
}

int32_t DecodeInt64(const uint8_t* p, int32_t left, bool nullable, int64_t* value, bool* present) {
  return ReadInt64(p, left, nullable, value, present);
}

int32_t DecodeString(const uint8_t* p, int32_t left, bool nullable, ICvCommTagItem* item, bool* present) {
  const int32_t k = stopBitLength(p, left, left);
  if (k == 0) return 0;
  // Must come before the store: the same byte in a mandatory field is a present text.
  if (nullable && p[0] == 0x80) {
    *present = false;
    return 1;
  }
  // The k bytes go over with the stop bit still set on the last one, since the input is const; the
  // item stores the text without it.
  item->setString(reinterpret_cast<const char*>(p), 0, k);
  *present = true;
  return k;
}

int32_t DecodeByteVector(const uint8_t* p, int32_t left, ICvCommTagItem* item) {
  uint32_t len = 0;
  bool present = false;
  const int32_t head = DecodeUInt32(p, left, false, &len, &present);
  if (head == 0) return 0;
  // Summed in 64 bits: a head of 5 and a length of 4294967295 would wrap to 4 in 32 bits and pass.
  // Once this holds, len also fits int32_t.
  if (uint64_t(head) + len > uint64_t(left)) return 0;
  item->setRawData(p + head, 0, static_cast<int32_t>(len));
  return head + static_cast<int32_t>(len);
}

int32_t DecodeArray(const uint8_t* p, int32_t left, const FIELD_FIXED_ATTR* definition, ICvCommTagItem* item) {
  if (!definition) return 0;
  uint32_t count = 0;
  bool present = false;
  int32_t used = DecodeUInt32(p, left, false, &count, &present);
  if (used == 0) return 0;
  // A huge count cannot keep the loop running, because every element takes at least one byte and a
  // read at the end of input gives 0. Elements stored before a failure stay in the item.
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t type = definition->elementTypeAt(k);
    // Elements past the limit are still decoded so that used reaches the next field; index -1
    // makes the item drop them.
    const int32_t index = k < uint32_t(CArrayItems::kMaxElements) ? static_cast<int32_t>(k) : -1;
    const uint8_t* at = p + used;
    const int32_t rest = left - used;
    int32_t n = 0;
    switch (type) {
      case kCvTypeInt8:
      case kCvTypeInt16:
      case kCvTypeInt32: {
        int32_t v = 0;
        n = DecodeInt32(at, rest, false, &v, &present);
        if (n) item->setInt32(static_cast<uint32_t>(v), index);
        break;
      }
      case kCvTypeUInt8:
      case kCvTypeUInt16:
      case kCvTypeUInt32: {
        uint32_t v = 0;
        n = DecodeUInt32(at, rest, false, &v, &present);
        if (n) item->setInt32(v, index);
        break;
      }
      case kCvTypeInt64: {
        int64_t v = 0;
        n = DecodeInt64(at, rest, false, &v, &present);
        if (n) item->setInt64(static_cast<uint64_t>(v), index);
        break;
      }
      case kCvTypeUInt64: {
        uint64_t v = 0;
        n = DecodeUInt64(at, rest, false, &v, &present);
        if (n) item->setInt64(v, index);
        break;
      }
      case kCvTypeString: {
        const int32_t k2 = stopBitLength(at, rest, rest);
        if (k2) item->setString(reinterpret_cast<const char*>(at), index, k2);
        n = k2;
        break;
      }
      default:
        return 0;
    }
    if (n == 0) return 0;
    used += n;
  }
  return used;
}

}  // namespace CvWire
