/*
 * Checks the item classes through their public reads and writes: what a value looks like once it
 * has been stored, scaled, cut to a width or reset. Each test builds its own items on the stack,
 * so no state passes between tests and their order does not matter. Single-value items ignore the
 * index and get 0; the array tests also use other positions. Absent items are read too, because
 * such reads must give a default.
 */
#include "quotekit/codec/tag_item.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(IntItem, ScaledDecimalsSurviveTheDoubleRoundTrip) {
  CIntItem item(kCvTypeInt32, 2);
  EXPECT_FALSE(item.isExist(0));
  EXPECT_EQ(item.getDouble(0), 0.0);
  EXPECT_EQ(item.getInt32(0), 0u);

  // The nudge comes before the scaling: 0.29 + 1e-13 times 100 is just above 29, so truncation
  // keeps 29 and not 28.
  item.setDouble(0.29, 0);  // 0.29 * 100 is 28.999999999999996 in doubles
  EXPECT_TRUE(item.isExist(0));
  EXPECT_EQ(item.getInt32(0), 29u);
  EXPECT_DOUBLE_EQ(item.getDouble(0), 0.29);

  item.setDouble(-0.29, 0);
  // The word holds -29 in two's complement and getInt64 extends it with zeros, giving 4294967267;
  // getDouble has to read the same word as signed to return -0.29.
  EXPECT_EQ(item.getInt64(0), 4294967296ull - 29);
  EXPECT_DOUBLE_EQ(item.getDouble(0), -0.29);
}

TEST(IntItem, DoubleBeyondTheWidthIsClamped) {
  CIntItem narrow(kCvTypeInt32, 2);
  // With two decimals 1e12 becomes 1e14, far above 2147483647, so the stored word stops at the
  // limit instead of wrapping.
  narrow.setDouble(1e12, 0);
  EXPECT_EQ(static_cast<int32_t>(narrow.getInt32(0)), INT32_MAX);
  narrow.setDouble(-1e12, 0);
  EXPECT_EQ(static_cast<int32_t>(narrow.getInt32(0)), INT32_MIN);
}

TEST(IntItem, WidthsKeepLowBitsAndExtendWithZeros) {
  CIntItem narrow(kCvTypeInt32, 0);
  // 5000000000 is 4294967296 + 705032704; only the low 32 bits, 705032704, are kept.
  narrow.setInt64(5000000000ull, 0);
  EXPECT_EQ(narrow.getInt64(0), 5000000000ull - 4294967296ull);

  CLongIntItem wide(kCvTypeInt64, 0);
  // All 32 bits set must stay 4294967295 in the wide item; a sign extension would give
  // 18446744073709551615.
  wide.setInt32(4294967295u, 0);
  EXPECT_EQ(wide.getInt64(0), 4294967295ull);
  wide.setInt64((1ull << 32) + 5, 0);
  EXPECT_EQ(wide.getInt32(0), 5u);
  EXPECT_EQ(wide.getInt8(0), 5u);
}

TEST(Items, IsDoubleOnlyForScaledIntegers) {
  CIntItem scaled(kCvTypeInt32, 1);
  CLongIntItem scaledWide(kCvTypeInt64, 3);
  CIntItem plain(kCvTypeInt32, 0);
  CVectorItem text(kCvTypeString);
  CArrayItems array;
  EXPECT_TRUE(scaled.isDouble());
  EXPECT_TRUE(scaledWide.isDouble());
  EXPECT_FALSE(plain.isDouble());
  EXPECT_FALSE(text.isDouble());
  EXPECT_FALSE(array.isDouble());
}

TEST(Items, CopyIsAnEmptyCommonItem) {
  CIntItem item(kCvTypeInt32, 2);
  item.setInt32(7, 0);
  // CIntItem inherits copyWithZone from CCommonItems, so the copy has neither the type nor the 7
  // of its source.
  auto copy = item.copyWithZone();
  EXPECT_FALSE(copy->isExist(0));
  EXPECT_EQ(copy->getValueType(0), kCvTypeUnknown);
  EXPECT_EQ(copy->getInt32(0), 0u);
  EXPECT_EQ(item.QueryInterface("anything", nullptr), 0u);
  EXPECT_EQ(item.AddRef(), 0u);
  // Release counts nothing and frees nothing: the item still lives on the stack and gives 7
  // afterwards.
  EXPECT_EQ(item.Release(), 0u);
  EXPECT_EQ(item.getInt32(0), 7u);
}

TEST(Items, WrongKindsGiveDefaultsAndDoNothing) {
  CIntItem number(kCvTypeInt32, 0);
  number.setString("text", 0);
  EXPECT_FALSE(number.isExist(0));
  EXPECT_STREQ(number.getString(0), "");

  CVectorItem text(kCvTypeString);
  text.setInt32(5, 0);
  EXPECT_FALSE(text.isExist(0));
  EXPECT_EQ(text.getInt32(0), 0u);

  CCommonItems common;
  common.setInt32(5, 0);
  EXPECT_FALSE(common.isExist(0));
  EXPECT_EQ(common.getValueType(0), kCvTypeUnknown);
}

TEST(VectorItem, AbsentReadsAreEmptyNeverNull) {
  CVectorItem item(kCvTypeByteVector);
  ASSERT_NE(item.getString(0), nullptr);
  EXPECT_STREQ(item.getString(0), "");
  // Starting from 99 shows that an absent item writes 0 into len rather than leaving it alone.
  int32_t len = 99;
  ASSERT_NE(item.getRawData(0, &len), nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(item.getRawDataLen(0), 0);
}

TEST(VectorItem, StopBitTextLosesItsTopBit) {
  CVectorItem item(kCvTypeString);
  const char wire[] = {'A', 'B', static_cast<char>('C' | 0x80)};
  item.setString(wire, 0, 3);
  EXPECT_STREQ(item.getString(0), "ABC");
  EXPECT_EQ(item.getRawDataLen(0), 3);

  // Raw bytes keep every bit.
  const uint8_t raw[] = {0x01, 0xFF};
  item.setRawData(raw, 0, 2);
  int32_t len = 0;
  const uint8_t* back = item.getRawData(0, &len);
  ASSERT_EQ(len, 2);
  EXPECT_EQ(back[1], 0xFF);
  EXPECT_EQ(back[2], 0);  // always a zero byte behind the value
}

TEST(VectorItem, EmptyStopBitTextIsPresentAndEmpty) {
  CVectorItem item(kCvTypeString);
  // With len 0 there is no last byte whose top bit could be cleared. The item still becomes
  // present, which sets an empty text apart from an absent one.
  item.setString("", 0, 0);
  EXPECT_TRUE(item.isExist(0));
  EXPECT_STREQ(item.getString(0), "");
}

TEST(VectorItem, ResetShrinksLargeBuffersAndMakesAbsent) {
  CVectorItem item(kCvTypeRawData);
  std::string big(5000, 'x');
  item.setRawData(reinterpret_cast<const uint8_t*>(big.data()), 0, 5000);
  EXPECT_EQ(item.m_iBuffSize, 5001);
  item.reset();
  EXPECT_EQ(item.m_iBuffSize, 1024);
  EXPECT_FALSE(item.isExist(0));
  EXPECT_EQ(item.getRawDataLen(0), 0);
  item.setString("again", 0);
  EXPECT_STREQ(item.getString(0), "again");
}

TEST(ArrayItems, CountFollowsTheHighestIndexWritten) {
  CArrayItems array;
  array.setInt32(7, 2);
  EXPECT_EQ(array.getCount(), 3);
  for (uint32_t hole : {0u, 1u}) {
    EXPECT_FALSE(array.isExist(hole));
    EXPECT_EQ(array.getInt32(hole), 0u);
    EXPECT_EQ(array.getValueType(hole), kCvTypeUnknown);
  }
  EXPECT_EQ(array.getValueType(2), kCvTypeUInt32);
  EXPECT_EQ(array.getInt32(2), 7u);
  EXPECT_FALSE(array.isExist(3));
}

TEST(ArrayItems, IndexesOutsideTheLimitAreIgnored) {
  CArrayItems array;
  array.setInt32(1, 2000);
  array.setInt32(1, -1);
  EXPECT_EQ(array.getCount(), 0);
  array.setInt32(9, 1999);
  EXPECT_EQ(array.getCount(), 2000);
  EXPECT_EQ(array.getInt32(1999), 9u);
}

TEST(ArrayItems, ResetKeepsElementsForReuse) {
  CArrayItems array;
  array.setString("abc", 0);
  array.setInt64(1ull << 40, 1);
  // The elements keep their storage over the reset; the cleared presence is what makes these reads
  // give defaults.
  array.reset();
  EXPECT_EQ(array.getCount(), 0);
  EXPECT_STREQ(array.getString(0), "");
  EXPECT_EQ(array.getInt64(1), 0u);
  array.setString("xy", 0);
  EXPECT_EQ(array.getCount(), 1);
  EXPECT_STREQ(array.getString(0), "xy");
  EXPECT_EQ(array.getValueType(0), kCvTypeString);
}

TEST(ArrayItems, ElementTypesFollowTheLastWrite) {
  struct Case {
    void (*write)(CArrayItems&);
    int32_t type;
  };
  // Lambdas without captures convert to plain function pointers, so one table can hold different
  // writes. A fresh array per case ensures that the type comes from that write alone.
  const Case cases[] = {
      {[](CArrayItems& a) { a.setInt8(1, 0); }, 1},
      {[](CArrayItems& a) { a.setInt16(1, 0); }, 3},
      {[](CArrayItems& a) { a.setInt32(1, 0); }, 5},
      {[](CArrayItems& a) { a.setInt64(1, 0); }, 7},
      {[](CArrayItems& a) { a.setDouble(1.5, 0); }, 8},
      {[](CArrayItems& a) { a.setString("s", 0); }, 9},
      {[](CArrayItems& a) {
         const uint8_t b[] = {1};
         a.setRawData(b, 0, 1);
       },
       11},
  };
  for (const Case& c : cases) {
    CArrayItems array;
    c.write(array);
    EXPECT_EQ(array.getValueType(0), c.type);
  }
  CArrayItems array;
  array.setDouble(2.5, 0);
  EXPECT_EQ(array.getDouble(0), 2.5);  // elements keep doubles unscaled
}

}  // namespace
