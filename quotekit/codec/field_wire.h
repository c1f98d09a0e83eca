// Wire forms of single field values: stop-bit integers (signed, unsigned, nullable; 32 and 64 bit),
// stop-bit strings, byte vectors behind a length, and arrays.
//
// Stop-bit integer: 7-bit groups, most significant first, 0x80 on the last byte only; signed values in
// two's complement with 0x40 of the first byte as the sign. In a nullable (optional) field a
// non-negative value v travels as v + 1 and NULL as the single byte 0x80; the largest value of each width
// travels as the stop-bit form of that shifted value (five or ten bytes). Array counts and elements,
// byte-vector lengths and sequence counts are never nullable.
//
// Writers write at dst with `room` bytes and give the bytes written, or 0 (nothing written) when the
// value does not fit or cannot be carried. Readers never look past `left` bytes and give the bytes
// consumed, or 0 when no value can be read: no stop bit within the bound, a length or count that runs
// past the input, or a value that does not fit its width.
#pragma once

#include <cstdint>

class ICvCommTagItem;
struct FIELD_EXT_ATTR;
struct FIELD_FIXED_ATTR;

namespace CvWire {

[[nodiscard]] int32_t EncodeInt32(uint8_t* dst, int32_t room, bool mandatory, int32_t value);
[[nodiscard]] int32_t EncodeUInt32(uint8_t* dst, int32_t room, bool mandatory, uint32_t value);
[[nodiscard]] int32_t EncodeInt64(uint8_t* dst, int32_t room, bool mandatory, int64_t value);
[[nodiscard]] int32_t EncodeUInt64(uint8_t* dst, int32_t room, bool mandatory, uint64_t value);

// The last character carries the stop bit, so every byte must be 7-bit: a text holding a byte of 0x80
// or above is refused (0). Empty: 80 mandatory, 00 80 nullable. A lone zero byte in a nullable field
// would read back as NULL, so it goes out as 00 80 and arrives as a present, empty text.
[[nodiscard]] int32_t EncodeString(uint8_t* dst, int32_t room, bool mandatory, const uint8_t* bytes, int32_t len);
// Whether every byte is below 0x80.
bool IsSevenBit(const uint8_t* bytes, int32_t len);

// Length (unsigned, never nullable), then the bytes.
[[nodiscard]] int32_t EncodeByteVector(uint8_t* dst, int32_t room, const uint8_t* bytes, int32_t len);

// Count, then each element in the form of its element type (types 0-7 and 9), never nullable, at
// *buffer + *dataLen, growing the buffer as needed and advancing *dataLen. 0 on success; 3 when an
// element type has no form or a text element is not 7-bit; 4 when the buffer cannot grow.
[[nodiscard]] int32_t EncodeArray(ICvCommTagItem* item, const FIELD_EXT_ATTR& attr, uint8_t** buffer, int32_t* dataLen,
                                  int32_t* size);

// Integer readers: *present is false for NULL (nullable fields only), and *value is left alone then.
[[nodiscard]] int32_t DecodeInt32(const uint8_t* p, int32_t left, bool nullable, int32_t* value, bool* present);
[[nodiscard]] int32_t DecodeUInt32(const uint8_t* p, int32_t left, bool nullable, uint32_t* value, bool* present);
[[nodiscard]] int32_t DecodeInt64(const uint8_t* p, int32_t left, bool nullable, int64_t* value, bool* present);
[[nodiscard]] int32_t DecodeUInt64(const uint8_t* p, int32_t left, bool nullable, uint64_t* value, bool* present);

// Stores a present text into the item (index 0) with the stop bit cleared; NULL stores nothing and
// sets *present false.
[[nodiscard]] int32_t DecodeString(const uint8_t* p, int32_t left, bool nullable, ICvCommTagItem* item, bool* present);
// Stores the bytes into the item (index 0).
[[nodiscard]] int32_t DecodeByteVector(const uint8_t* p, int32_t left, ICvCommTagItem* item);
// Stores each element at its index; elements from index 2000 on are read and dropped.
[[nodiscard]] int32_t DecodeArray(const uint8_t* p, int32_t left, const FIELD_FIXED_ATTR* definition,
                                  ICvCommTagItem* item);

// Grows a buffer to exactly newSize bytes; false (nothing changed) when memory runs out.
[[nodiscard]] bool GrowBuffer(uint8_t** buffer, int32_t* size, int32_t newSize);

}  // namespace CvWire
