/*
 * Checks the field encoders and decoders with GoogleTest, mostly against bytes worked out by hand.
 * Small helpers wrap the raw-buffer calls: encode and decode choose the integer function from a
 * Kind, encodeString and encodeArray return the output as a byte vector. Integers are covered by
 * fixed vectors, by sweeps around powers of two and by comparing two readers on pseudo-random
 * input. Strings, byte vectors and arrays follow, each with its refusal cases. The tests share
 * only constant tables and helpers, so they can run in any order.
 */
#include "quotekit/codec/field_wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "quotekit/codec/msg_template.h"
#include "quotekit/codec/stop_bit.h"
#include "quotekit/codec/tag_item.h"

namespace field_wire_test {

using Bytes = std::vector<uint8_t>;

// Selects the encoder and decoder pair at run time, so that one table or loop can cover both
// widths and both signs.
enum class Kind { kInt32, kUInt32, kInt64, kUInt64 };

// One expected pairing of a value and its wire bytes, usable in both directions. The single
// int64_t column serves all four kinds.
struct IntVector {
  Kind kind;
  bool mandatory;
  int64_t value;  // the bit pattern for unsigned 64-bit values
  Bytes bytes;
};

Bytes encode(Kind kind, bool mandatory, int64_t value) {
  // Sixteen bytes exceed the longest integer form of ten, so room is never the reason for a
  // failure here. A refused value gives n = 0 and thus an empty vector.
  uint8_t out[16] = {};
  int32_t n = 0;
  switch (kind) {
    case Kind::kInt32:
      n = CvWire::EncodeInt32(out, 16, mandatory, static_cast<int32_t>(value));
      break;
    case Kind::kUInt32:
      n = CvWire::EncodeUInt32(out, 16, mandatory, static_cast<uint32_t>(value));
      break;
    case Kind::kInt64:
      n = CvWire::EncodeInt64(out, 16, mandatory, value);
      break;
    case Kind::kUInt64:
      n = CvWire::EncodeUInt64(out, 16, mandatory, static_cast<uint64_t>(value));
      break;
  }
  return Bytes(out, out + n);
}

// Consumed bytes; *value and *present as the reader gives them.
int32_t decode(Kind kind, bool mandatory, const Bytes& bytes, int64_t* value, bool* present) {
  const int32_t left = static_cast<int32_t>(bytes.size());
  *present = false;
  switch (kind) {
    case Kind::kInt32: {
      // The local starts at 0 and is copied out whatever the result, so after NULL or a failure
      // the caller sees 0 here, not its own earlier value.
      int32_t v = 0;
      const int32_t n = CvWire::DecodeInt32(bytes.data(), left, !mandatory, &v, present);
      *value = v;
      return n;
    }
    case Kind::kUInt32: {
      uint32_t v = 0;
      const int32_t n = CvWire::DecodeUInt32(bytes.data(), left, !mandatory, &v, present);
      *value = v;
      return n;
    }
    case Kind::kInt64:
      // The types match, so the reader works directly on the caller's variable, which keeps its
      // old content when the reader stores nothing.
      return CvWire::DecodeInt64(bytes.data(), left, !mandatory, value, present);
    case Kind::kUInt64: {
      uint64_t v = 0;
      const int32_t n = CvWire::DecodeUInt64(bytes.data(), left, !mandatory, &v, present);
      *value = static_cast<int64_t>(v);
      return n;
    }
  }
  return 0;
}

const int64_t kU64Max = -1;  // bit pattern of 2^64 - 1

// The rows sit where the length or the shift changes. 300 is 2 * 128 + 44, hence 02 AC, and as an
// optional value 301, hence 02 AD. An optional 63 travels as 64 and needs a second byte to keep
// the sign bit clear. INT32_MAX shifted is 2^31, or 8 * 2^28, which gives 08 00 00 00 80.
// INT64_MAX fills nine groups with ones, so a leading 00 has to carry the sign.
const IntVector kIntVectors[] = {
    {Kind::kInt32, true, 300, {0x02, 0xAC}},
    {Kind::kInt32, false, 300, {0x02, 0xAD}},
    {Kind::kInt32, true, -300, {0x7D, 0xD4}},
    {Kind::kInt32, false, -300, {0x7D, 0xD4}},
    {Kind::kInt32, true, 64, {0x00, 0xC0}},
    {Kind::kInt32, true, 63, {0xBF}},
    {Kind::kInt32, false, 63, {0x00, 0xC0}},
    {Kind::kInt32, true, -64, {0xC0}},
    {Kind::kInt32, true, -65, {0x7F, 0xBF}},
    {Kind::kInt32, true, -1, {0xFF}},
    {Kind::kInt32, false, -1, {0xFF}},
    {Kind::kInt32, true, 0, {0x80}},
    {Kind::kInt32, false, 0, {0x81}},
    {Kind::kInt32, true, INT32_MAX, {0x07, 0x7F, 0x7F, 0x7F, 0xFF}},
    {Kind::kInt32, false, INT32_MAX, {0x08, 0x00, 0x00, 0x00, 0x80}},
    {Kind::kInt32, true, INT32_MIN, {0x78, 0x00, 0x00, 0x00, 0x80}},
    {Kind::kUInt32, true, 0, {0x80}},
    {Kind::kUInt32, false, 0, {0x81}},
    {Kind::kUInt32, true, 127, {0xFF}},
    {Kind::kUInt32, false, 127, {0x01, 0x80}},
    {Kind::kUInt32, true, 128, {0x01, 0x80}},
    {Kind::kUInt32, true, UINT32_MAX, {0x0F, 0x7F, 0x7F, 0x7F, 0xFF}},
    {Kind::kUInt32, false, UINT32_MAX, {0x10, 0x00, 0x00, 0x00, 0x80}},
    {Kind::kInt64, true, -1, {0xFF}},
    {Kind::kInt64, true, 5000000000LL, {0x12, 0x50, 0x17, 0x64, 0x80}},
    {Kind::kInt64, true, INT64_MAX, {0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF}},
    {Kind::kInt64, false, INT64_MAX, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
    {Kind::kInt64, true, INT64_MIN, {0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
    {Kind::kUInt64, true, kU64Max, {0x01, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF}},
    {Kind::kUInt64, false, kU64Max, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
    {Kind::kUInt64, false, 0, {0x81}},
};

// Both directions are compared with the table and not with each other, so an error made alike in
// writer and reader still shows.
TEST(FieldWire, IntegersWriteTheHandComputedBytes) {
  for (const IntVector& v : kIntVectors) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(v.kind) << " mandatory " << v.mandatory
                                    << " value " << v.value);
    EXPECT_EQ(encode(v.kind, v.mandatory, v.value), v.bytes);
    int64_t back = 0;
    bool present = false;
    // Reads the table's bytes, not the encoder's output, so a wrong encoder does not hide or cause
    // a decoder failure.
    EXPECT_EQ(decode(v.kind, v.mandatory, v.bytes, &back, &present), static_cast<int32_t>(v.bytes.size()));
    EXPECT_TRUE(present);
    EXPECT_EQ(back, v.value);
  }
}

// The optional UINT32_MAX travels as 2^32 and takes five bytes, one more than offered; 300 takes
// two where one is offered.
TEST(FieldWire, WritersNeedRoomForTheWholeValue) {
  uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(CvWire::EncodeUInt32(out, 4, false, UINT32_MAX), 0);
  EXPECT_EQ(CvWire::EncodeInt32(out, 1, true, 300), 0);
  // The filler byte is still there, which shows that the room is tested before the first write.
  EXPECT_EQ(out[0], 0xAA);
}

// Lengths change at powers of two, 2^(7n) for unsigned and 2^(7n-1) for signed values. Taking each
// power with its two neighbours meets every such edge without listing them.
TEST(FieldWire, IntegersRoundTripAcrossEveryGroupBoundary) {
  for (Kind kind : {Kind::kInt32, Kind::kUInt32, Kind::kInt64, Kind::kUInt64}) {
    const bool wide = kind == Kind::kInt64 || kind == Kind::kUInt64;
    const bool isSigned = kind == Kind::kInt32 || kind == Kind::kInt64;
    for (int bits = 0; bits <= (wide ? 64 : 32); ++bits) {
      for (int64_t delta : {-1, 0, 1}) {
        // Shifting a 64-bit value by 64 is undefined, so 2^64 is written as its wrapped value 0;
        // adding delta -1 then yields UINT64_MAX.
        uint64_t raw = bits == 64 ? 0 : (1ull << bits);
        raw += static_cast<uint64_t>(delta);
        int64_t value = static_cast<int64_t>(raw);
        // Brings the pattern into the 32-bit range in the same way decode widens its result:
        // sign-extended for signed, zero-extended for unsigned. Otherwise the final comparison
        // would fail on equal values.
        if (!wide) value = isSigned ? static_cast<int32_t>(raw) : static_cast<int64_t>(static_cast<uint32_t>(raw));
        for (int64_t v : {value, isSigned ? -value : value}) {
          // Negating -2^31 in 64 bits gives 2^31, which no int32_t holds; the cast turns it back
          // into -2^31.
          if (!wide && isSigned) v = static_cast<int32_t>(v);
          for (bool mandatory : {true, false}) {
            const Bytes bytes = encode(kind, mandatory, v);
            int64_t back = 0;
            bool present = false;
            // The consumed count must equal the whole vector, so a reader that stops early fails
            // even if the value happens to match.
            ASSERT_EQ(decode(kind, mandatory, bytes, &back, &present), static_cast<int32_t>(bytes.size()))
                << "value " << v;
            ASSERT_TRUE(present);
            ASSERT_EQ(back, v);
          }
        }
      }
    }
  }
}

TEST(FieldWire, UnreadableIntegers) {
  struct Case {
    Kind kind;
    bool mandatory;
    Bytes bytes;
  };
  // Besides missing stop bits and short input, the rows hold complete forms just outside the
  // range. 77 7F 7F 7F FF starts with the group -9, so it is -9 * 2^28 + 2^28 - 1, or -2^31 - 1.
  // The optional 10 00 00 00 81 is 2^32 + 1, still 2^32 after the shift is undone. For 64 bits the
  // rows are 2^63, -2^63 - 1 and 2^64, and the last one has its stop bit in the eleventh byte, one
  // past the limit.
  const Case cases[] = {
      {Kind::kUInt32, true, {0x00, 0x00, 0x00, 0x00, 0x00, 0x81}},  // no stop bit within five bytes
      {Kind::kUInt32, true, {0x02}},                                // input ends inside the value
      {Kind::kUInt32, true, {}},
      {Kind::kInt32, true, {0x08, 0x00, 0x00, 0x00, 0x80}},   // 2^31 does not fit a signed 32-bit field
      {Kind::kInt32, true, {0x77, 0x7F, 0x7F, 0x7F, 0xFF}},   // below -2^31
      {Kind::kInt32, false, {0x08, 0x00, 0x00, 0x00, 0x81}},  // 2^31 + 1 less one still too large
      {Kind::kUInt32, true, {0x10, 0x00, 0x00, 0x00, 0x80}},  // 2^32
      {Kind::kUInt32, false, {0x10, 0x00, 0x00, 0x00, 0x81}},
      {Kind::kUInt32, true, {0x7F, 0x7F, 0x7F, 0x7F, 0xFF}},
      {Kind::kInt64, true, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
      {Kind::kInt64, true, {0x7E, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF}},
      {Kind::kUInt64, true, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
      {Kind::kUInt64, true, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81}},
  };
  for (const Case& c : cases) {
    int64_t value = 12345;
    bool present = true;
    EXPECT_EQ(decode(c.kind, c.mandatory, c.bytes, &value, &present), 0)
        << "kind " << static_cast<int>(c.kind) << " size " << c.bytes.size();
  }
}

// The decoder's reader folds the bytes of a value without a bound test per byte when the input holds
// every byte the width may take, and loops within the input otherwise; both give what the byte-by-byte
// reader within the bound gives, on any bytes and any input length.
template <typename Narrow, bool Signed>
void expectReadersAgree(uint32_t seed) {
  // A linear congruential generator whose state is the by-value seed, so a failing round comes
  // back on each run. The low bits of such a generator repeat after short periods, hence the shift
  // by 8.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int read = 0;
  for (int round = 0; round < 20000; ++round) {
    uint8_t bytes[16];
    // A stop bit after one to eleven bytes (or none), the first byte often with its sign bit.
    const uint32_t stopAt = next() % 12;
    for (uint32_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(next() & 0x7F);
    // All bytes were masked to seven bits just before, so this is the first and only stop bit at
    // this point.
    if (stopAt < sizeof bytes) bytes[stopAt] |= 0x80;
    // Keeps a stop bit already on the first byte, which leaves either 00 or 80. The zero group
    // lets more full-length forms stay within the width, and 80 alone exercises NULL and zero.
    if (round % 3 == 0) bytes[0] = static_cast<uint8_t>(bytes[0] & 0x80);  // leading zero groups
    // Drawn independently of stopAt, from 0 to 13, so the input may end before the stop bit, right
    // at it or well after it, and it stays inside the 16-byte array.
    const int32_t left = static_cast<int32_t>(next() % 14);
    const bool nullable = (next() & 1) != 0;
    // Both results start equal, so a reader that stores something on NULL or failure while the
    // other does not is caught by the comparisons below.
    Narrow fast = 7, reference = 7;
    bool fastPresent = true, referencePresent = true;
    const int32_t n = CvWire::detail::readStopBit<Narrow, Signed>(bytes, left, nullable, &fast, &fastPresent);
    const int32_t m =
        CvWire::detail::readStopBitByBytes<Narrow, Signed>(bytes, left, nullable, &reference, &referencePresent);
    ASSERT_EQ(n, m) << "round " << round << " left " << left;
    ASSERT_EQ(fast, reference) << "round " << round;
    ASSERT_EQ(fastPresent, referencePresent) << "round " << round;
    // Counts the values of two bytes and more that were really read.
    if (n > 1) ++read;
  }
  // Two readers that reject nearly everything would agree too; this makes sure that enough rounds
  // compared real multi-byte values.
  EXPECT_GT(read, 2000);
}

// Covers each width with each signedness, since the range checks differ, and gives every
// instantiation its own sequence.
TEST(FieldWire, InlineIntegerReaderReadsAsTheByteReader) {
  expectReadersAgree<int32_t, true>(1);
  expectReadersAgree<uint32_t, false>(2);
  expectReadersAgree<int64_t, true>(3);
  expectReadersAgree<uint64_t, false>(4);
}

// The same byte 80 is read under both rules: as NULL in an optional field, and as a present 0 in a
// mandatory one. One byte is consumed either way.
TEST(FieldWire, NullOnlyInOptionalFields) {
  const Bytes null = {0x80};
  for (Kind kind : {Kind::kInt32, Kind::kUInt32, Kind::kInt64, Kind::kUInt64}) {
    int64_t value = 7;
    bool present = true;
    EXPECT_EQ(decode(kind, false, null, &value, &present), 1);
    EXPECT_FALSE(present);
    EXPECT_EQ(decode(kind, true, null, &value, &present), 1);
    EXPECT_TRUE(present);
    EXPECT_EQ(value, 0);
  }
}

// The length comes from text.size(), so zero bytes inside the text are passed on. An empty result
// means refusal, because even an empty text takes at least one byte.
Bytes encodeString(bool mandatory, const std::string& text) {
  uint8_t out[64] = {};
  const int32_t n = CvWire::EncodeString(out, 64, mandatory, reinterpret_cast<const uint8_t*>(text.data()),
                                         static_cast<int32_t>(text.size()));
  return Bytes(out, out + n);
}

TEST(FieldWire, Strings) {
  EXPECT_EQ(encodeString(true, "ABC"), (Bytes{0x41, 0x42, 0xC3}));
  EXPECT_EQ(encodeString(true, ""), (Bytes{0x80}));
  EXPECT_EQ(encodeString(false, ""), (Bytes{0x00, 0x80}));
  // In a mandatory field a lone zero byte and the empty text share one form, so a reader cannot
  // tell them apart.
  EXPECT_EQ(encodeString(true, std::string(1, '\0')), (Bytes{0x80}));

  CVectorItem item(kCvTypeString);
  bool present = false;
  // The trailing 0x99 stands for the next field. The reader must stop at 0xC3 and report three
  // bytes.
  const Bytes abc = {0x41, 0x42, 0xC3, 0x99};
  EXPECT_EQ(CvWire::DecodeString(abc.data(), 4, false, &item, &present), 3);
  EXPECT_STREQ(item.getString(0), "ABC");

  const Bytes emptyOptional = {0x00, 0x80};
  EXPECT_EQ(CvWire::DecodeString(emptyOptional.data(), 2, true, &item, &present), 2);
  EXPECT_TRUE(present);
  // Both wire bytes are stored, 00 and the 80 with its stop bit cleared. The raw length is
  // therefore 2 while the C string is empty, and code using the raw length must expect this.
  EXPECT_EQ(item.getRawDataLen(0), 2);
  EXPECT_STREQ(item.getString(0), "");

  const Bytes null = {0x80};
  EXPECT_EQ(CvWire::DecodeString(null.data(), 1, true, &item, &present), 1);
  EXPECT_FALSE(present);
  // Without the optional rule 80 is a one-byte text whose only character is zero, hence present
  // with raw length 1.
  EXPECT_EQ(CvWire::DecodeString(null.data(), 1, false, &item, &present), 1);
  EXPECT_TRUE(present);
  EXPECT_EQ(item.getRawDataLen(0), 1);
  EXPECT_STREQ(item.getString(0), "");

  // No byte has its high bit set, so the text never ends within the input and nothing is consumed.
  const Bytes unterminated = {0x41, 0x42};
  EXPECT_EQ(CvWire::DecodeString(unterminated.data(), 2, false, &item, &present), 0);
}

TEST(FieldWire, StringWithAnEightBitByteIsRefused) {
  // The byte would end the text early on reading and shift every later field.
  EXPECT_TRUE(encodeString(true, "A\xC3\xA9Z").empty());
  // If it were let through, this text would go out as the single byte 80, which an optional field
  // reads as NULL.
  EXPECT_TRUE(encodeString(false, "\x80").empty());
}

// The exact content is not kept, as one zero byte comes back as two, but the field stays present,
// which is what the receiver must be able to rely on.
TEST(FieldWire, LoneZeroByteInAnOptionalStringIsNotSentAsNull) {
  const Bytes bytes = encodeString(false, std::string(1, '\0'));
  EXPECT_EQ(bytes, (Bytes{0x00, 0x80}));
  CVectorItem item(kCvTypeString);
  bool present = false;
  EXPECT_EQ(CvWire::DecodeString(bytes.data(), 2, true, &item, &present), 2);
  EXPECT_TRUE(present);
  EXPECT_STREQ(item.getString(0), "");
}

TEST(FieldWire, ByteVectors) {
  uint8_t out[16] = {};
  const uint8_t three[] = {0x01, 0x02, 0x03};
  ASSERT_EQ(CvWire::EncodeByteVector(out, 16, three, 3), 4);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x83, 0x01, 0x02, 0x03}));
  ASSERT_EQ(CvWire::EncodeByteVector(out, 16, three, 0), 1);
  EXPECT_EQ(out[0], 0x80);
  // The length takes one byte and leaves two of the three, too few for the payload.
  EXPECT_EQ(CvWire::EncodeByteVector(out, 3, three, 3), 0);

  CVectorItem item(kCvTypeByteVector);
  // Both payload bytes have the high bit set, which shows that only the length ends the vector.
  // The 55 after them is left unread, so three bytes are consumed.
  const Bytes wire = {0x82, 0xFF, 0x80, 0x55};
  EXPECT_EQ(CvWire::DecodeByteVector(wire.data(), 4, &item), 3);
  int32_t len = 0;
  const uint8_t* bytes = item.getRawData(0, &len);
  ASSERT_EQ(len, 2);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0x80);

  // Announces four bytes where three follow.
  const Bytes tooLong = {0x84, 0x01, 0x02, 0x03};
  EXPECT_EQ(CvWire::DecodeByteVector(tooLong.data(), 4, &item), 0);
  // The length is UINT32_MAX behind a five-byte head. Added in 32 bits the sum would wrap to 4 and
  // seem to fit the six bytes of input.
  const Bytes hugeLength = {0x0F, 0x7F, 0x7F, 0x7F, 0xFF, 0x01};
  EXPECT_EQ(CvWire::DecodeByteVector(hugeLength.data(), 6, &item), 0);
}

// An array field whose definition gives the element type (and optionally member types).
struct ArrayField {
  FIELD_FIXED_ATTR definition;
  FIELD_EXT_ATTR attr;

  explicit ArrayField(uint8_t elementType, std::vector<uint8_t> members = {}) {
    definition.typeCode = kCvTypeArray;
    definition.elementType = elementType;
    // The order matters: member types apply to the first elements by position, and elementType
    // serves the elements after them.
    for (uint8_t m : members) definition.memberTypes[definition.memberTypeCount++] = m;
    // EncodeArray reaches the types through attr.definition and returns 3 when that is null. The
    // definition bound here lives in this same object, so it has to stay alive while attr is used.
    attr.bind(&definition);
  }
};

Bytes encodeArray(CArrayItems& array, const ArrayField& field, int32_t* result) {
  // Starting from null and size 0 also tests the first allocation, since realloc on null acts as
  // malloc. The block now belongs to this helper, which has to release it with free.
  uint8_t* buffer = nullptr;
  int32_t dataLen = 0;
  int32_t size = 0;
  *result = CvWire::EncodeArray(&array, field.attr, &buffer, &dataLen, &size);
  // After an error dataLen is still 0, so the result is empty even if something was written to the
  // buffer.
  Bytes out(buffer, buffer + dataLen);
  std::free(buffer);
  return out;
}

TEST(FieldWire, Arrays) {
  ArrayField uints(kCvTypeUInt32);
  CArrayItems array;
  array.setInt32(1, 0);
  array.setInt32(2, 1);
  int32_t result = -1;
  // 82 is the count 2, then 81 and 82 are the elements 1 and 2, each a single byte with its stop
  // bit.
  EXPECT_EQ(encodeArray(array, uints, &result), (Bytes{0x82, 0x81, 0x82}));
  EXPECT_EQ(result, 0);

  // Members first, then the element type; holes go out as 0 or the empty text.
  ArrayField mixed(kCvTypeInt32, {kCvTypeString, kCvTypeUInt64});
  CArrayItems values;
  values.setString("AB", 0);
  // Setting index 3 makes the count 4 and leaves indexes 1 and 2 as holes. The signed value is
  // stored as its unsigned bit pattern.
  values.setInt32(static_cast<uint32_t>(-1), 3);
  const Bytes wire = encodeArray(values, mixed, &result);
  EXPECT_EQ(result, 0);
  // 84 is the count, 41 C2 the text "AB", the first 80 a zero of the second member type, the next
  // 80 a zero of the element type, and FF is -1.
  EXPECT_EQ(wire, (Bytes{0x84, 0x41, 0xC2, 0x80, 0x80, 0xFF}));

  CArrayItems back;
  EXPECT_EQ(CvWire::DecodeArray(wire.data(), static_cast<int32_t>(wire.size()), &mixed.definition, &back), 6);
  EXPECT_EQ(back.getCount(), 4);
  EXPECT_STREQ(back.getString(0), "AB");
  EXPECT_EQ(back.getInt64(1), 0u);
  EXPECT_EQ(static_cast<int32_t>(back.getInt32(3)), -1);
}

TEST(FieldWire, ArrayWithAnElementTypeWithoutFormFailsInsteadOfLooping) {
  ArrayField doubles(kCvTypeDouble);
  CArrayItems array;
  array.setDouble(1.5, 0);
  int32_t result = 0;
  encodeArray(array, doubles, &result);
  EXPECT_EQ(result, 3);

  // The first element could be written and only the second has no form. The result must still be
  // 3, because the types are checked before any output.
  ArrayField ipv4(kCvTypeUInt32, {kCvTypeUInt32, kCvTypeIpv4});
  CArrayItems two;
  two.setInt32(1, 1);
  encodeArray(two, ipv4, &result);
  EXPECT_EQ(result, 3);

  // One element is announced and a byte is there for it, so the 0 comes from the type and not from
  // short input.
  const Bytes wire = {0x81, 0x81};
  EXPECT_EQ(CvWire::DecodeArray(wire.data(), 2, &doubles.definition, &array), 0);
}

TEST(FieldWire, ArrayTextElementWithAnEightBitByteIsRefused) {
  ArrayField texts(kCvTypeString);
  CArrayItems array;
  array.setString("\xE4\xB8\xAD", 0);
  int32_t result = 0;
  encodeArray(array, texts, &result);
  // The code is 3 and not 4: the text is at fault, not the buffer.
  EXPECT_EQ(result, 3);
}

TEST(FieldWire, ArrayElementsBeyondTheLimitAreReadAndDropped) {
  ArrayField uints(kCvTypeUInt32);
  Bytes wire;
  uint8_t count[5];
  // 2001 is 15 * 128 + 81, so the count takes two bytes, 0F D1.
  const int32_t n = CvWire::EncodeUInt32(count, 5, true, 2001);
  wire.assign(count, count + n);
  // i % 100 stays below 128, so each element is one byte. Element 2000 has the value 0 and element
  // 1999 has 99, so an overwrite of the last slot by the dropped element would show.
  for (int i = 0; i < 2001; ++i) wire.push_back(0x80 | (i % 100));
  wire.push_back(0xEE);  // the next field
  CArrayItems array;
  // All bytes but the last are consumed: the dropped element still counts, and the next field is
  // left alone.
  EXPECT_EQ(CvWire::DecodeArray(wire.data(), static_cast<int32_t>(wire.size()), &uints.definition, &array),
            static_cast<int32_t>(wire.size()) - 1);
  EXPECT_EQ(array.getCount(), 2000);
  EXPECT_EQ(array.getInt32(1999), 1999u % 100);

  // Three elements are announced but only two follow, so the whole array is reported as
  // unreadable.
  const Bytes cut = {0x83, 0x81, 0x82};
  EXPECT_EQ(CvWire::DecodeArray(cut.data(), 3, &uints.definition, &array), 0);
}

}  // namespace field_wire_test
