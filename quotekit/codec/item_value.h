// Type codes, the value union and the scaling table shared by templates, items and the wire codec.
#pragma once

#include <cstdint>

// One byte per field type. Templates name them (int8 … cvsequence), records create items by them and
// the wire codec picks a form by them.
enum CvTypeCode : uint8_t {
  kCvTypeInt8 = 0,
  kCvTypeUInt8 = 1,
  kCvTypeInt16 = 2,
  kCvTypeUInt16 = 3,
  kCvTypeInt32 = 4,
  kCvTypeUInt32 = 5,
  kCvTypeInt64 = 6,
  kCvTypeUInt64 = 7,
  kCvTypeDouble = 8,  // no template keyword; an array element holding a double reports it
  kCvTypeString = 9,
  kCvTypeByteVector = 10,
  kCvTypeRawData = 11,
  kCvTypeIpv4 = 12,
  kCvTypeIpv6 = 13,
  kCvTypeMac = 14,
  kCvTypeArray = 15,
  kCvTypeSequence = 16,
  kCvTypeUnknown = 255,
};

// True for 9, 10 and 11: the types whose value is a byte buffer. Indexed by any type code.
extern const bool kCvByteBufferType[256];

// 1, 10, …, 10^19, indexed by a field's decimal places. Shifts of 20 or more scale by 1 (see
// cvPowerOf10).
extern const double kCvPowerOf10[20];

// The scale of a shift. A shift beyond the table (templates allow up to 127 decimal places) is taken
// as no scaling rather than read past the table.
inline double cvPowerOf10(uint8_t shift) { return shift < 20 ? kCvPowerOf10[shift] : 1.0; }

struct RAW_DATA {
  uint8_t* lpRawData;
  int32_t iDataLen;
  int32_t iBuffSize;
};

// Holds either a number or a buffer; whoever keeps one knows which.
union ITEM_VALUE {
  uint32_t i32Value;
  uint64_t i64Value;
  RAW_DATA RawValue;
};

// The shared empty text that every read without a value gives: never a null pointer.
extern const char kCvEmptyString[1];
