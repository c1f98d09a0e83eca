// Field values: the item that holds one field of a record, and the array element.
//
// Items take no lock: the record or message that owns them is used by one thread at a time. An item
// lives as long as its record and is reused with it: reset() makes it absent and keeps its storage.
// Reads without a value give 0, 0.0, false or kCvEmptyString (never a null pointer); writes of a kind
// the item does not hold do nothing; nothing is reported.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quotekit/codec/cv_known.h"
#include "quotekit/codec/item_value.h"

// The abstract item. Read indexes and write indexes only matter to arrays; other items ignore them.
class ICvCommTagItem : public ICVKnown {
 public:
  virtual uint16_t getInt16(uint32_t index) = 0;
  virtual uint32_t getInt32(uint32_t index) = 0;
  virtual uint64_t getInt64(uint32_t index) = 0;
  virtual uint8_t getInt8(uint32_t index) = 0;
  virtual double getDouble(uint32_t index) = 0;
  // Zero-terminated; valid until the item is written or destroyed.
  virtual const char* getString(uint32_t index) = 0;
  // The bytes and (into len when given) their count.
  virtual const uint8_t* getRawData(uint32_t index, int32_t* len) = 0;
  virtual int32_t getRawDataLen(uint32_t index) = 0;
  virtual void setInt8(uint8_t value, int32_t index) = 0;
  virtual void setInt16(uint16_t value, int32_t index) = 0;
  virtual void setInt32(uint32_t value, int32_t index) = 0;
  virtual void setInt64(uint64_t value, int32_t index) = 0;
  virtual void setDouble(double value, int32_t index) = 0;
  virtual void setString(const char* text, int32_t index) = 0;
  // Takes len bytes as a stop-bit text: the top bit of the last one is cleared.
  virtual void setString(const char* bytes, int32_t index, int32_t len) = 0;
  virtual void setRawData(const uint8_t* bytes, int32_t index, int32_t len) = 0;
  virtual void reset() = 0;
  virtual int32_t getValueType(uint32_t index) = 0;
  // Arrays only: one more than the highest index written since the last reset.
  virtual int32_t getCount() = 0;
  virtual bool isExist(uint32_t index) = 0;
  virtual bool isDouble() = 0;
  // A new, empty item; no value is copied.
  virtual std::unique_ptr<ICvCommTagItem> copyWithZone() = 0;
};

// The base item and the item of every type that holds nothing (8, 12, 13, 14, 255): it never becomes
// present.
class CCommonItems : public ICvCommTagItem {
 public:
  CCommonItems() = default;

  uint16_t getInt16(uint32_t) override { return 0; }
  uint32_t getInt32(uint32_t) override { return 0; }
  uint64_t getInt64(uint32_t) override { return 0; }
  uint8_t getInt8(uint32_t) override { return 0; }
  double getDouble(uint32_t) override { return 0.0; }
  const char* getString(uint32_t) override { return kCvEmptyString; }
  const uint8_t* getRawData(uint32_t, int32_t* len) override;
  int32_t getRawDataLen(uint32_t) override { return 0; }
  void setInt8(uint8_t, int32_t) override {}
  void setInt16(uint16_t, int32_t) override {}
  void setInt32(uint32_t, int32_t) override {}
  void setInt64(uint64_t, int32_t) override {}
  void setDouble(double, int32_t) override {}
  void setString(const char*, int32_t) override {}
  void setString(const char*, int32_t, int32_t) override {}
  void setRawData(const uint8_t*, int32_t, int32_t) override {}
  void reset() override { m_bExist = 0; }
  int32_t getValueType(uint32_t) override { return m_byType; }
  int32_t getCount() override { return 0; }
  bool isExist(uint32_t) override { return m_bExist != 0; }
  bool isDouble() override { return false; }
  std::unique_ptr<ICvCommTagItem> copyWithZone() override;

  uint8_t m_bExist = 0;
  uint8_t m_byType = kCvTypeUnknown;
  uint8_t m_byShift = 0;
};

// Types 0 to 5: one unsigned 32-bit word whatever the signedness; shift = decimal places.
class CIntItem : public CCommonItems {
 public:
  CIntItem(uint8_t type, uint8_t shift) {
    m_byType = type;
    m_byShift = shift;
  }

  uint16_t getInt16(uint32_t) override { return m_bExist ? static_cast<uint16_t>(m_dwValue) : 0; }
  uint32_t getInt32(uint32_t) override { return m_bExist ? m_dwValue : 0; }
  uint64_t getInt64(uint32_t) override { return m_bExist ? m_dwValue : 0; }
  uint8_t getInt8(uint32_t) override { return m_bExist ? static_cast<uint8_t>(m_dwValue) : 0; }
  double getDouble(uint32_t) override;
  void setInt8(uint8_t value, int32_t) override { store(value); }
  void setInt16(uint16_t value, int32_t) override { store(value); }
  void setInt32(uint32_t value, int32_t) override { store(value); }
  void setInt64(uint64_t value, int32_t) override { store(static_cast<uint32_t>(value)); }
  // Scales by 10^shift after nudging by 1e-13 away from zero, truncates, clamps to signed 32 bits.
  void setDouble(double value, int32_t) override;
  bool isDouble() override { return m_byShift != 0; }

  // The codec's direct path (no virtual call).
  void store(uint32_t value) {
    m_dwValue = value;
    m_bExist = 1;
  }

  uint32_t m_dwValue = 0;
};

// Types 6 and 7: one unsigned 64-bit word.
class CLongIntItem : public CCommonItems {
 public:
  CLongIntItem(uint8_t type, uint8_t shift) {
    m_byType = type;
    m_byShift = shift;
  }

  uint16_t getInt16(uint32_t) override { return m_bExist ? static_cast<uint16_t>(m_i64Value) : 0; }
  uint32_t getInt32(uint32_t) override { return m_bExist ? static_cast<uint32_t>(m_i64Value) : 0; }
  uint64_t getInt64(uint32_t) override { return m_bExist ? m_i64Value : 0; }
  uint8_t getInt8(uint32_t) override { return m_bExist ? static_cast<uint8_t>(m_i64Value) : 0; }
  double getDouble(uint32_t) override;
  void setInt8(uint8_t value, int32_t) override { store(value); }
  void setInt16(uint16_t value, int32_t) override { store(value); }
  void setInt32(uint32_t value, int32_t) override { store(value); }
  void setInt64(uint64_t value, int32_t) override { store(value); }
  void setDouble(double value, int32_t) override;
  bool isDouble() override { return m_byShift != 0; }

  void store(uint64_t value) {
    m_i64Value = value;
    m_bExist = 1;
  }

  uint64_t m_i64Value = 0;
};

// Types 9, 10 and 11: a heap buffer that always holds a zero byte behind the value. It grows to exactly
// length + 1 and falls back to 1024 bytes on reset. A failed allocation leaves the item unchanged.
class CVectorItem : public CCommonItems {
 public:
  explicit CVectorItem(uint8_t type) { m_byType = type; }
  ~CVectorItem() override;

  const char* getString(uint32_t) override;
  const uint8_t* getRawData(uint32_t, int32_t* len) override;
  int32_t getRawDataLen(uint32_t) override { return m_bExist ? m_iDataLen : 0; }
  void setString(const char* text, int32_t index) override;
  void setString(const char* bytes, int32_t index, int32_t len) override;
  void setRawData(const uint8_t* bytes, int32_t index, int32_t len) override;
  void reset() override;

  // Stores len bytes; returns false (item unchanged) when the buffer cannot grow.
  [[nodiscard]] bool store(const void* bytes, int32_t len);

  uint8_t* m_lpRawData = nullptr;
  int32_t m_iDataLen = 0;
  int32_t m_iBuffSize = 0;
};

// One array element: a number, a double or a buffer, with the type of its last write.
class CCvTagItem {
 public:
  CCvTagItem() = default;
  CCvTagItem(CCvTagItem&& other) noexcept;
  CCvTagItem& operator=(CCvTagItem&& other) noexcept;
  CCvTagItem(const CCvTagItem&) = delete;
  CCvTagItem& operator=(const CCvTagItem&) = delete;
  ~CCvTagItem();

  uint8_t getInt8() const { return static_cast<uint8_t>(m_i64Value); }
  uint16_t getInt16() const { return static_cast<uint16_t>(m_i64Value); }
  uint32_t getInt32() const { return static_cast<uint32_t>(m_i64Value); }
  uint64_t getInt64() const { return m_i64Value; }
  double getDouble() const { return m_dfValue; }
  int32_t getRawDataLen() const { return m_bHaveBuff ? m_Raw.iDataLen : 0; }
  const uint8_t* getRawData(int32_t* len) const;
  const char* getString() const;
  int32_t getValueType() const { return m_byValueType; }
  void setInt8(uint8_t value) { setLow(1, value); }
  void setInt16(uint16_t value) { setLow(3, value); }
  void setInt32(uint32_t value) { setLow(5, value); }
  void setInt64(uint64_t value) {
    m_byValueType = 7;
    m_i64Value = value;
  }
  void setDouble(double value) {
    m_byValueType = 8;
    m_dfValue = value;
  }
  // The text and byte writes give 0, or 1 when the buffer cannot grow.
  [[nodiscard]] int32_t setString(const char* text);
  [[nodiscard]] int32_t setString(const char* bytes, int32_t len);
  [[nodiscard]] int32_t setRawData(const uint8_t* bytes, int32_t len);

 private:
  void setLow(uint8_t type, uint32_t value) {
    m_byValueType = type;
    m_i64Value = (m_i64Value & 0xFFFFFFFF00000000ull) | value;
  }
  [[nodiscard]] int32_t storeBytes(uint8_t type, const void* bytes, int32_t len, int32_t slack);

  uint8_t m_byValueType = 0;
  bool m_bHaveBuff = false;
  double m_dfValue = 0.0;
  // Numbers and the buffer are kept apart, so a number written over text cannot lose the buffer.
  uint64_t m_i64Value = 0;
  RAW_DATA m_Raw{nullptr, 0, 0};
};

// Type 15: up to kMaxElements elements with a presence byte each. The array itself is never present;
// presence is per element. reset() keeps the elements and their buffers for the next message.
class CArrayItems : public CCommonItems {
 public:
  static constexpr int32_t kMaxElements = 2000;

  CArrayItems() = default;

  uint16_t getInt16(uint32_t index) override;
  uint32_t getInt32(uint32_t index) override;
  uint64_t getInt64(uint32_t index) override;
  uint8_t getInt8(uint32_t index) override;
  double getDouble(uint32_t index) override;
  const char* getString(uint32_t index) override;
  const uint8_t* getRawData(uint32_t index, int32_t* len) override;
  int32_t getRawDataLen(uint32_t index) override;
  void setInt8(uint8_t value, int32_t index) override;
  void setInt16(uint16_t value, int32_t index) override;
  void setInt32(uint32_t value, int32_t index) override;
  void setInt64(uint64_t value, int32_t index) override;
  void setDouble(double value, int32_t index) override;
  void setString(const char* text, int32_t index) override;
  void setString(const char* bytes, int32_t index, int32_t len) override;
  void setRawData(const uint8_t* bytes, int32_t index, int32_t len) override;
  void reset() override;
  int32_t getValueType(uint32_t index) override;
  int32_t getCount() override { return m_count; }
  bool isExist(uint32_t index) override;
  bool isDouble() override { return false; }

  // Makes room for the index; false outside 0 to 1999 or when memory runs out.
  [[nodiscard]] bool allocItem(int32_t index);

 private:
  const CCvTagItem* present(uint32_t index) const;

  uint16_t m_wSize = 0;
  uint16_t m_count = 0;
  std::vector<uint8_t> m_lpbyIsExist;
  std::vector<CCvTagItem> m_lppItems;
};
