/*
 * Holds field values behind one item interface: scaled integers, a byte buffer for text and raw
 * data, and arrays whose elements are small typed values. Writes go through a store step that sets
 * the presence flag only on success; reads check that flag first and give zero or the empty string
 * when nothing is held. Reset mostly drops flags and keeps storage, so a pooled item can be filled
 * again without allocating. Buffers are owned through malloc-family calls, so growth uses realloc
 * and release uses free.
 */
#include "quotekit/codec/tag_item.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int32_t kVectorKeepBytes = 1024;

// Moves the value a little away from zero, because the cast to an integer that follows cuts off
// the fraction. With a factor of 100, 0.29 gives 28.999999999999996 and would become 28; nudged
// first, it becomes 29.
double nudged(double value) {
  if (value < 0) return value - 1e-13;
  if (value > 0) return value + 1e-13;
  return value;
}

// Casting a double outside the integer's range is undefined, so the limits are tested first and
// the result is clamped. The maximum of int64_t rounds up to 2^63 as a double, which is why the
// test is >= and not >.
template <typename Int>
Int scaledToInt(double value, uint8_t shift) {
  const double product = nudged(value) * cvPowerOf10(shift);
  if (std::isnan(product)) return 0;
  if (product >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (product <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return static_cast<Int>(product);
}

}  // namespace

// ---- CCommonItems

const uint8_t* CCommonItems::getRawData(uint32_t, int32_t* len) {
  // Gives a valid pointer with length 0, so callers need no null check.
  if (len) *len = 0;
  return reinterpret_cast<const uint8_t*>(kCvEmptyString);
}

std::unique_ptr<ICvCommTagItem> CCommonItems::copyWithZone() { return std::make_unique<CCommonItems>(); }

// ---- CIntItem, CLongIntItem

double CIntItem::getDouble(uint32_t) {
  if (!m_bExist) return 0.0;
  // The value is kept unsigned, so it must become signed before the division: a stored -250 with a
  // factor of 100 reads as -2.5, not as a number near 42.9 million.
  return static_cast<int32_t>(m_dwValue) / cvPowerOf10(m_byShift);
}

void CIntItem::setDouble(double value, int32_t) { store(static_cast<uint32_t>(scaledToInt<int32_t>(value, m_byShift))); }

double CLongIntItem::getDouble(uint32_t) {
  if (!m_bExist) return 0.0;
  // Beyond 2^53 the conversion to double can round, so large values may not come back exactly.
  return static_cast<double>(static_cast<int64_t>(m_i64Value)) / cvPowerOf10(m_byShift);
}

void CLongIntItem::setDouble(double value, int32_t) {
  store(static_cast<uint64_t>(scaledToInt<int64_t>(value, m_byShift)));
}

// ---- CVectorItem

CVectorItem::~CVectorItem() { std::free(m_lpRawData); }

// The buffer still holds old bytes after a reset, so the flag decides what a reader sees.
const char* CVectorItem::getString(uint32_t) {
  return m_bExist ? reinterpret_cast<const char*>(m_lpRawData) : kCvEmptyString;
}

const uint8_t* CVectorItem::getRawData(uint32_t, int32_t* len) {
  if (!m_bExist) {
    if (len) *len = 0;
    return reinterpret_cast<const uint8_t*>(kCvEmptyString);
  }
  if (len) *len = m_iDataLen;
  return m_lpRawData;
}

// Grows the buffer only when needed and keeps one byte beyond the data for a terminator, which
// m_iDataLen does not count: "SZ" has length 2 and needs 3 bytes. No member changes before the
// allocation has succeeded.
bool CVectorItem::store(const void* bytes, int32_t len) {
  if (len < 0) return false;
  if (m_iBuffSize < len + 1) {
    auto* grown = static_cast<uint8_t*>(std::realloc(m_lpRawData, static_cast<size_t>(len) + 1));
    if (!grown) return false;
    m_lpRawData = grown;
    m_iBuffSize = len + 1;
  }
  // Skipping the copy for length 0 allows a null source with an empty value.
  if (len > 0) std::memcpy(m_lpRawData, bytes, static_cast<size_t>(len));
  m_lpRawData[len] = 0;
  m_iDataLen = len;
  m_bExist = 1;
  return true;
}

void CVectorItem::setString(const char* text, int32_t) {
  // A null text is stored as an empty one, so the item becomes present with length 0.
  if (!text) text = kCvEmptyString;
  // Item writes report nothing (see the header): a failed allocation leaves the item as it was.
  (void)store(text, static_cast<int32_t>(std::strlen(text)));
}

void CVectorItem::setString(const char* bytes, int32_t, int32_t len) {
  // A restored empty text (len 0) stays empty; there is no last byte to clear.
  if (store(bytes, len) && len > 0) m_lpRawData[len - 1] &= 0x7F;
}

// A failed allocation leaves the item as it was; item writes report nothing (see the header).
void CVectorItem::setRawData(const uint8_t* bytes, int32_t, int32_t len) { (void)store(bytes, len); }

// Makes the item absent and trims a buffer above kVectorKeepBytes, so that one long text does not
// hold memory in a pooled record for good. If the trim fails, the old block is still valid and
// stays in use.
void CVectorItem::reset() {
  m_bExist = 0;
  if (m_iBuffSize > kVectorKeepBytes) {
    auto* shrunk = static_cast<uint8_t*>(std::realloc(m_lpRawData, kVectorKeepBytes));
    if (shrunk) {
      m_lpRawData = shrunk;
      m_iBuffSize = kVectorKeepBytes;
      // The old text and its terminator survive the trim only up to length 1023, where the
      // terminator sits in the last kept byte. From 1024 on the terminator is cut away, so the
      // content is emptied.
      if (m_iDataLen >= kVectorKeepBytes) {
        m_iDataLen = 0;
        m_lpRawData[0] = 0;
      }
    }
  }
}

// ---- CCvTagItem

CCvTagItem::CCvTagItem(CCvTagItem&& other) noexcept
    : m_byValueType(other.m_byValueType),
      m_bHaveBuff(other.m_bHaveBuff),
      m_dfValue(other.m_dfValue),
      m_i64Value(other.m_i64Value),
      m_Raw(other.m_Raw) {
  // The buffer has one owner: the source gives it up here, or both destructors would free it.
  // Growing an array's element vector relies on these moves.
  other.m_Raw = RAW_DATA{nullptr, 0, 0};
  other.m_bHaveBuff = false;
}

CCvTagItem& CCvTagItem::operator=(CCvTagItem&& other) noexcept {
  // Without this test a self-assignment would free the buffer it is about to keep.
  if (this != &other) {
    std::free(m_Raw.lpRawData);
    m_byValueType = other.m_byValueType;
    m_bHaveBuff = other.m_bHaveBuff;
    m_dfValue = other.m_dfValue;
    m_i64Value = other.m_i64Value;
    m_Raw = other.m_Raw;
    other.m_Raw = RAW_DATA{nullptr, 0, 0};
    other.m_bHaveBuff = false;
  }
  return *this;
}

CCvTagItem::~CCvTagItem() { std::free(m_Raw.lpRawData); }

const uint8_t* CCvTagItem::getRawData(int32_t* len) const {
  if (!m_bHaveBuff) {
    if (len) *len = 0;
    return reinterpret_cast<const uint8_t*>(kCvEmptyString);
  }
  if (len) *len = m_Raw.iDataLen;
  return m_Raw.lpRawData;
}

const char* CCvTagItem::getString() const {
  return m_bHaveBuff ? reinterpret_cast<const char*>(m_Raw.lpRawData) : kCvEmptyString;
}

// Returns 0 when stored and 1 on failure. The type and a zero length are written before anything
// can fail, so unlike CVectorItem a failed write does not leave the element as it was. slack must
// be at least 1 to leave room for the terminator.
int32_t CCvTagItem::storeBytes(uint8_t type, const void* bytes, int32_t len, int32_t slack) {
  m_byValueType = type;
  m_Raw.iDataLen = 0;
  if (len < 0) return 1;
  if (m_Raw.iBuffSize < len + 1) {
    // The spare bytes save later reallocations: 5 bytes with slack 4 get a buffer of 9, which then
    // takes up to 8 bytes of data.
    auto* grown = static_cast<uint8_t*>(std::realloc(m_Raw.lpRawData, static_cast<size_t>(len) + slack));
    if (!grown) return 1;
    m_Raw.lpRawData = grown;
    m_Raw.iBuffSize = len + slack;
  }
  if (len > 0) std::memcpy(m_Raw.lpRawData, bytes, static_cast<size_t>(len));
  m_Raw.lpRawData[len] = 0;
  m_Raw.iDataLen = len;
  m_bHaveBuff = true;
  return 0;
}

int32_t CCvTagItem::setString(const char* text) {
  if (!text) text = kCvEmptyString;
  return storeBytes(9, text, static_cast<int32_t>(std::strlen(text)), 4);
}

int32_t CCvTagItem::setString(const char* bytes, int32_t len) {
  const int32_t result = storeBytes(9, bytes, len, 4);
  // The last byte of stop-bit text carries the top bit as its end mark: 0x41 0xC2 becomes "AB"
  // once 0xC2 is masked to 0x42.
  if (result == 0 && len > 0) m_Raw.lpRawData[len - 1] &= 0x7F;
  return result;
}

int32_t CCvTagItem::setRawData(const uint8_t* bytes, int32_t len) { return storeBytes(11, bytes, len, 12); }

// ---- CArrayItems

bool CArrayItems::allocItem(int32_t index) {
  // Makes the slot usable without marking it present; the setters do that after writing. m_wSize
  // is the number of elements built so far and m_count the number in use, so m_count never exceeds
  // m_wSize. Writing index 3 of a new array makes both 4 and leaves elements 0 to 2 absent.
  if (index < 0 || index >= kMaxElements) return false;
  if (index >= m_wSize) {
    try {
      m_lpbyIsExist.resize(static_cast<size_t>(index) + 1, 0);
      m_lppItems.resize(static_cast<size_t>(index) + 1);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // Updated only after both vectors have grown. If the second resize throws, the size still
    // names the old range and a later call repeats both. The cast needs kMaxElements to keep index
    // + 1 within 16 bits.
    m_wSize = static_cast<uint16_t>(index + 1);
  }
  if (index >= m_count) m_count = static_cast<uint16_t>(index + 1);
  return true;
}

// The one gate for all element reads: an index past m_count and a gap inside it both give null,
// which the getters turn into zero or an empty value. A negative index turns into a huge unsigned
// one and fails the same test.
const CCvTagItem* CArrayItems::present(uint32_t index) const {
  if (index < m_count && m_lpbyIsExist[index]) return &m_lppItems[index];
  return nullptr;
}

uint16_t CArrayItems::getInt16(uint32_t index) {
  const CCvTagItem* element = present(index);
  return element ? element->getInt16() : 0;
}

uint32_t CArrayItems::getInt32(uint32_t index) {
  const CCvTagItem* element = present(index);
  return element ? element->getInt32() : 0;
}

uint64_t CArrayItems::getInt64(uint32_t index) {
  const CCvTagItem* element = present(index);
  return element ? element->getInt64() : 0;
}

uint8_t CArrayItems::getInt8(uint32_t index) {
  const CCvTagItem* element = present(index);
  return element ? element->getInt8() : 0;
}

double CArrayItems::getDouble(uint32_t index) {
  const CCvTagItem* element = present(index);
  return element ? element->getDouble() : 0.0;
}

const char* CArrayItems::getString(uint32_t index) {
  const CCvTagItem* element = present(index);
  return element ? element->getString() : kCvEmptyString;
}

const uint8_t* CArrayItems::getRawData(uint32_t index, int32_t* len) {
  const CCvTagItem* element = present(index);
  if (element) return element->getRawData(len);
  if (len) *len = 0;
  return reinterpret_cast<const uint8_t*>(kCvEmptyString);
}

int32_t CArrayItems::getRawDataLen(uint32_t index) {
  const CCvTagItem* element = present(index);
  return element ? element->getRawDataLen() : 0;
}

int32_t CArrayItems::getValueType(uint32_t index) {
  const CCvTagItem* element = present(index);
  return element ? element->getValueType() : kCvTypeUnknown;
}

bool CArrayItems::isExist(uint32_t index) { return present(index) != nullptr; }

void CArrayItems::setInt8(uint8_t value, int32_t index) {
  if (!allocItem(index)) return;
  m_lppItems[index].setInt8(value);
  m_lpbyIsExist[index] = 1;
}

void CArrayItems::setInt16(uint16_t value, int32_t index) {
  if (!allocItem(index)) return;
  m_lppItems[index].setInt16(value);
  m_lpbyIsExist[index] = 1;
}

void CArrayItems::setInt32(uint32_t value, int32_t index) {
  if (!allocItem(index)) return;
  m_lppItems[index].setInt32(value);
  m_lpbyIsExist[index] = 1;
}

void CArrayItems::setInt64(uint64_t value, int32_t index) {
  if (!allocItem(index)) return;
  m_lppItems[index].setInt64(value);
  m_lpbyIsExist[index] = 1;
}

void CArrayItems::setDouble(double value, int32_t index) {
  if (!allocItem(index)) return;
  m_lppItems[index].setDouble(value);
  m_lpbyIsExist[index] = 1;
}

// Storing text can fail, so the flag is raised only on result 0; the numeric setters have no such
// result to check.
void CArrayItems::setString(const char* text, int32_t index) {
  if (!allocItem(index)) return;
  if (m_lppItems[index].setString(text) == 0) m_lpbyIsExist[index] = 1;
}

void CArrayItems::setString(const char* bytes, int32_t index, int32_t len) {
  if (!allocItem(index)) return;
  if (m_lppItems[index].setString(bytes, len) == 0) m_lpbyIsExist[index] = 1;
}

void CArrayItems::setRawData(const uint8_t* bytes, int32_t index, int32_t len) {
  if (!allocItem(index)) return;
  if (m_lppItems[index].setRawData(bytes, len) == 0) m_lpbyIsExist[index] = 1;
}

// Clearing the flags below m_count is enough, as no flag is set at or above it. They must be
// cleared, or a later write to index 3 would bring back old values at 0 to 2. The elements and
// their buffers stay for reuse.
void CArrayItems::reset() {
  for (uint16_t i = 0; i < m_count; ++i) m_lpbyIsExist[i] = 0;
  m_count = 0;
}
