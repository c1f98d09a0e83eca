// The record codec of CCvcommMsg: presence maps, field operators against the previous record of the
// same sequence, sequences (delayed behind a 4-byte little-endian length or not).
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "quotekit/codec/codec_log.h"
#include "quotekit/codec/cvcomm_msg.h"
#include "quotekit/codec/field_wire.h"
#include "quotekit/codec/msg_template.h"
#include "quotekit/codec/record.h"
#include "quotekit/codec/stop_bit.h"
#include "quotekit/codec/tag_item.h"

namespace {

using CvWire::GrowBuffer;

bool hasValue(ICvCommTagItem* item) { return item && item->isExist(0); }

bool isIntegerType(uint8_t type) { return type <= kCvTypeUInt64; }

bool is64BitType(uint8_t type) { return type == kCvTypeInt64 || type == kCvTypeUInt64; }

// Types whose item never holds a value: nothing of them is ever sent, so their bit stays clear.
bool holdsNoValue(uint8_t type) {
  return type == kCvTypeDouble || (type >= kCvTypeIpv4 && type <= kCvTypeMac) || type > kCvTypeSequence;
}

bool typeClassesAgree(ICvCommTagItem* item, uint8_t type) {
  return (item->getValueType(0) > kCvTypeDouble) == kCvByteBufferType[type];
}

bool sameBytes(ICvCommTagItem* item, const uint8_t* bytes, int32_t len) {
  int32_t itemLen = 0;
  const uint8_t* itemBytes = item->getRawData(0, &itemLen);
  return itemLen == len && (len == 0 || std::memcmp(itemBytes, bytes, static_cast<size_t>(len)) == 0);
}

bool equalsDefault(ICvCommTagItem* item, uint8_t type, const FIELD_EXT_ATTR& attr) {
  if (type <= kCvTypeUInt32) return item->getInt32(0) == attr.defaultValue.i32Value;
  if (is64BitType(type)) return item->getInt64(0) == attr.defaultValue.i64Value;
  if (type == kCvTypeString || type == kCvTypeByteVector)
    return sameBytes(item, reinterpret_cast<const uint8_t*>(attr.defaultRaw.data()),
                     static_cast<int32_t>(attr.defaultRaw.size()));
  return false;
}

void setBit(uint8_t* buffer, int32_t mapOffset, int32_t bit) {
  buffer[mapOffset + bit / 7] |= static_cast<uint8_t>(0x40 >> (bit % 7));
}

// Reserves the presence map at the write position: cleared, 0x80 on its last byte.
bool reserveMap(uint8_t** buffer, int32_t* dataLen, int32_t* size, int32_t p) {
  if (*size < *dataLen + p + 128 && !GrowBuffer(buffer, size, *dataLen + p + 512)) return false;
  if (p > 0) {
    std::memset(*buffer + *dataLen, 0, static_cast<size_t>(p));
    (*buffer)[*dataLen + p - 1] = 0x80;
  }
  *dataLen += p;
  return true;
}

int32_t fail(uint16_t* refTag, int32_t* errNo, uint16_t tag, int32_t error) {
  *refTag = tag;
  *errNo = error;
  return error;
}

void printMissing(const RECORD_TEMPLATE* tmpl, const FIELD_EXT_ATTR& attr, bool sequence) {
  cvcodec_detail::codecLog(sequence ? "消息%s错误:没有必须的field:%d  %s\n" : "消息%s错误:没有必须的field:%d %s\n",
              tmpl->functionName.c_str(), attr.tag(), attr.name());
}

// What the encoder does with an optional field that holds no value but has an operator. The decoder is
// the peer's reading of the wire: NULL must read back as no value, and a clear bit must not make the
// decoder restore one. Byte vectors have no NULL (their length is never nullable), and where a clear
// bit would restore a default or a previous value there is no way to send "no value" at all.
enum class AbsentForm { kClearBit, kNull, kNone };

AbsentForm absentForm(uint8_t type, uint8_t op, bool prevPresent) {
  if (op == kCvOpNone || holdsNoValue(type)) return AbsentForm::kClearBit;
  if (type == kCvTypeByteVector || type == kCvTypeRawData) {
    if (op == kCvOpDefault) return AbsentForm::kNone;
    if (op == kCvOpCopy && prevPresent) return AbsentForm::kNone;
    return AbsentForm::kClearBit;
  }
  return AbsentForm::kNull;
}

// Gives the item the template's default value. The integer goes in as it is: scaled fields hold the
// integer the wire carries, so nothing is rescaled through a double.
void restoreDefault(ICvCommTagItem* item, uint8_t type, const FIELD_EXT_ATTR& attr) {
  if (!item) return;
  if (type <= kCvTypeUInt32) {
    item->setInt32(attr.defaultValue.i32Value, 0);
  } else if (is64BitType(type)) {
    item->setInt64(attr.defaultValue.i64Value, 0);
  } else if (type == kCvTypeString) {
    item->setString(attr.defaultRaw.data(), 0, static_cast<int32_t>(attr.defaultRaw.size()));
  } else if (type == kCvTypeByteVector || type == kCvTypeRawData) {
    item->setRawData(reinterpret_cast<const uint8_t*>(attr.defaultRaw.data()), 0,
                     static_cast<int32_t>(attr.defaultRaw.size()));
  }
}

// Reads one non-sequence field; the bytes consumed, 0 when it cannot be read. With delta, unsigned
// types are read as their signed counterparts and the previous value (when present) is added.
template <bool kNext>
inline int32_t readField(const uint8_t* at, int32_t rest, uint8_t type, const FIELD_EXT_ATTR& attr,
                         ICvCommTagItem* item, ICvCommTagItem* prevItem) {
  const bool nullable = !attr.isMandatory();
  const bool delta = kNext && attr.op == kCvOpDelta && prevItem != nullptr;
  bool present = false;
  switch (type) {
    case kCvTypeInt8:
    case kCvTypeInt16:
    case kCvTypeInt32:
    case kCvTypeUInt8:
    case kCvTypeUInt16:
    case kCvTypeUInt32: {
      uint32_t value = 0;
      int32_t n;
      if ((type & 1) == 0 || delta) {
        int32_t v = 0;
        n = CvWire::ReadInt32(at, rest, nullable, &v, &present);
        value = static_cast<uint32_t>(v);
      } else {
        n = CvWire::ReadUInt32(at, rest, nullable, &value, &present);
      }
      if (n && present) {
        if (delta && prevItem->isExist(0)) value += prevItem->getInt32(0);
        static_cast<CIntItem*>(item)->store(value);
      }
      return n;
    }
    case kCvTypeInt64:
    case kCvTypeUInt64: {
      uint64_t value = 0;
      int32_t n;
      if (type == kCvTypeInt64 || delta) {
        int64_t v = 0;
        n = CvWire::ReadInt64(at, rest, nullable, &v, &present);
        value = static_cast<uint64_t>(v);
      } else {
        n = CvWire::ReadUInt64(at, rest, nullable, &value, &present);
      }
      if (n && present) {
        if (delta && prevItem->isExist(0)) value += prevItem->getInt64(0);
        static_cast<CLongIntItem*>(item)->store(value);
      }
      return n;
    }
    case kCvTypeString: {
      // DecodeString without the virtual calls: the record made a CVectorItem for every text field.
      int32_t k = 0;
      while (k < rest && !(at[k] & 0x80)) ++k;
      if (k == rest) return 0;
      if (nullable && at[0] == 0x80) return 1;
      auto* text = static_cast<CVectorItem*>(item);
      if (text->store(at, k + 1)) text->m_lpRawData[k] &= 0x7F;
      return k + 1;
    }
    case kCvTypeByteVector:
    case kCvTypeRawData:
      return CvWire::DecodeByteVector(at, rest, item);
    case kCvTypeArray:
      return CvWire::DecodeArray(at, rest, attr.definition, item);
    default:
      return 0;
  }
}

// Restores a left-out field of a record after the first from the previous record; false when there is
// nothing to restore.
bool restoreFromPrevious(ICvCommTagItem* item, uint8_t type, uint8_t op, ICvCommTagItem* prevItem) {
  if (!hasValue(prevItem) || !item) return false;
  if (op == kCvOpCopy) {
    if (type <= kCvTypeUInt32) {
      item->setInt32(prevItem->getInt32(0), 0);
    } else if (is64BitType(type)) {
      item->setInt64(prevItem->getInt64(0), 0);
    } else if (kCvByteBufferType[type]) {
      int32_t len = 0;
      const uint8_t* bytes = prevItem->getRawData(0, &len);
      // Out of memory: not restored, so a mandatory field fails instead of keeping a stale value.
      if (!static_cast<CVectorItem*>(item)->store(bytes, len)) return false;
    } else {
      return false;
    }
    return true;
  }
  if ((op == kCvOpDelta || op == kCvOpIncrement) && isIntegerType(type)) {
    const uint64_t step = op == kCvOpIncrement ? 1 : 0;
    if (is64BitType(type)) {
      item->setInt64(prevItem->getInt64(0) + step, 0);
    } else {
      item->setInt32(prevItem->getInt32(0) + static_cast<uint32_t>(step), 0);
    }
    return true;
  }
  return false;
}

// The decode plan: what the planned loops do with a field. A plan word holds the step of a first record
// (bits 0-7), the step of a record after the first (bits 8-15), for the latter what restores an absent
// field (bits 16-23), and the lengths of the quiet runs that start at the field (bits 24-31, see
// prepareDecodePlan).
constexpr uint8_t kPlanKind = 0x0F;        // the steps below
constexpr uint8_t kPlanMapBit = 0x10;      // takes a presence-map bit
constexpr uint8_t kPlanAbsentWork = 0x20;  // absent, it restores a value or is missing
constexpr uint8_t kPlanNullable = 0x40;
enum PlanStep : uint8_t {
  kStepSkip,
  kStepSigned32,
  kStepUnsigned32,
  kStepSigned64,
  kStepUnsigned64,
  kStepText,
  kStepSequence,
  kStepOther,
  kStepDelta32,  // a signed difference to the previous record's value
  kStepDelta64,
};
enum PlanRestore : uint8_t {
  kRestoreNothing,
  kRestoreByAttr,     // the general loop's rules (absentByPlan)
  kRestoreCopy32,     // the previous value (copy, or delta without difference)
  kRestoreIncrement32,
  kRestoreCopy64,
  kRestoreIncrement64,
};
// The presence map is held in one 64-bit word: at most nine map bytes.
constexpr uint32_t kPlanMaxMapBytes = 9;

// The bytes up to and with the first one that carries the stop bit: their count, 0 when none does within
// `left`. Eight bytes are looked at together while the input has them.
inline int32_t stopBitSpan(const uint8_t* at, int32_t left) {
  int32_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; left - k >= 8; k += 8) {
      uint64_t word;
      std::memcpy(&word, at + k, sizeof word);
      if (const uint64_t stops = word & 0x8080808080808080ull) return k + (std::countr_zero(stops) >> 3) + 1;
    }
  }
  for (; k < left; ++k)
    if (at[k] & 0x80) return k + 1;
  return 0;
}

// Copies len bytes when both sides hold them: short runs by two overlapping moves instead of a call.
inline void copyBytes(uint8_t* dst, const uint8_t* src, int32_t len) {
  if (len > 16) {
    std::memcpy(dst, src, static_cast<size_t>(len));
  } else if (len >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + len - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + len - 8, &tail, 8);
  } else if (len >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + len - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + len - 4, &tail, 4);
  } else if (len > 0) {
    dst[0] = src[0];
    dst[len / 2] = src[len / 2];
    dst[len - 1] = src[len - 1];
  }
}

// A text of len bytes with the stop bit on its last, as CVectorItem::setString(bytes, 0, len) keeps it.
inline void storeText(CVectorItem* text, const uint8_t* bytes, int32_t len) {
  if (text->m_iBuffSize < len + 1) {  // the item grows its storage
    if (text->store(bytes, len)) {
      text->m_lpRawData[len - 1] &= 0x7F;
    } else {
      text->m_bExist = 0;  // read as absent, not as whatever the item held before
    }
    return;
  }
  uint8_t* dst = text->m_lpRawData;
  copyBytes(dst, bytes, len);
  dst[len - 1] &= 0x7F;
  dst[len] = 0;
  text->m_iDataLen = len;
  text->m_bExist = 1;
}

// A number of a planned kind (see PlanStep) into its item; delta kinds add the previous record's value.
// The bytes read, 0 when the field cannot be read.
template <uint8_t kKind, bool kNullable>
__attribute__((always_inline)) inline int32_t readPlannedNumber(const uint8_t* at, int32_t rest, ICvCommTagItem* item,
                                                                const ICvCommTagItem* prevItem) {
  constexpr bool k32 = kKind == kStepSigned32 || kKind == kStepUnsigned32 || kKind == kStepDelta32;
  using Item = std::conditional_t<k32, CIntItem, CLongIntItem>;
  using Value = std::conditional_t<k32, uint32_t, uint64_t>;
  bool present = false;
  Value value = 0;
  int32_t n;
  if constexpr (kKind == kStepUnsigned32) {
    n = CvWire::ReadUInt32(at, rest, kNullable, &value, &present);
  } else if constexpr (kKind == kStepUnsigned64) {
    n = CvWire::ReadUInt64(at, rest, kNullable, &value, &present);
  } else {
    std::make_signed_t<Value> v = 0;
    if constexpr (k32) {
      n = CvWire::ReadInt32(at, rest, kNullable, &v, &present);
    } else {
      n = CvWire::ReadInt64(at, rest, kNullable, &v, &present);
    }
    value = static_cast<Value>(v);
  }
  if (n && present) {
    if constexpr (kKind == kStepDelta32 || kKind == kStepDelta64) {
      const auto* prev = static_cast<const Item*>(prevItem);
      if constexpr (k32) {
        if (prev->m_bExist) value += prev->m_dwValue;
      } else {
        if (prev->m_bExist) value += prev->m_i64Value;
      }
    }
    static_cast<Item*>(item)->store(value);
  }
  return n;
}

// The widths of a plain-number template's fields (plainWideFields) when known where the loop is made;
// kAnyWidths when they are read from the template.
constexpr int32_t kAnyWidths = -1;

// The most bytes a number takes on the wire (a 64-bit one).
constexpr int32_t kWidestNumber = 10;

// A record of a template with plainNumbers: each field a signed number, 32 or 64 bits by its bit in
// plainWideFields (or in kWide); kFields of them, or with kFields 0 the template's count. With kRoomy the
// caller has seen room for every field's widest form, so no field tests how many bytes are left. The bytes
// read, -1 (with the field's tag) when one cannot be read; what decodeByPlan gives for such a record, first
// or not.
template <int32_t kFields, int32_t kWide, bool kRoomy>
__attribute__((always_inline)) inline int32_t decodePlainRecord(const uint8_t* bytes, const uint8_t* end,
                                                                CRecordImpl* record, const RECORD_TEMPLATE* tmpl,
                                                                uint16_t* refTag, int32_t* errNo) {
  const std::unique_ptr<ICvCommTagItem>* slots = record->itemSlots();
  const int32_t fieldCount = kFields != 0 ? kFields : tmpl->fieldCount;
  const uint64_t wide = kWide != kAnyWidths ? static_cast<uint64_t>(kWide) : tmpl->plainWideFields;
  const uint8_t* at = bytes;
#pragma GCC unroll 4
  for (int32_t i = 0; i < fieldCount; ++i) {
    const int32_t rest = kRoomy ? kWidestNumber : static_cast<int32_t>(end - at);
    const int32_t n = (wide >> i) & 1
                          ? readPlannedNumber<kStepSigned64, false>(at, rest, slots[i].get(), nullptr)
                          : readPlannedNumber<kStepSigned32, false>(at, rest, slots[i].get(), nullptr);
    if (n == 0) [[unlikely]] {
      fail(refTag, errNo, tmpl->fields[i].tag(), kCvErrMalformed);
      return -1;
    }
    at += n;
  }
  return static_cast<int32_t>(at - bytes);
}

// `count` records of a plainNumbers template of kFields fields (0: any count) and widths kWide into the
// sequence, one after another in a loop of their own (the general loop keeps too much alive for records
// this small). A record not built from the template takes the general reading. The bytes read, or -1.
template <int32_t kFields, int32_t kWide>
__attribute__((noinline)) int32_t decodePlainRecords(const uint8_t* bytes, int32_t leftLen, SequenceImpl* sequence,
                                                     const RECORD_TEMPLATE* tmpl, uint32_t count, uint16_t* refTag,
                                                     int32_t* errNo) {
  const uint8_t* at = bytes;
  const uint8_t* const end = bytes + leftLen;
  CRecordImpl* prev = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    CRecordImpl* record = sequence->nextRecordToOverwrite();
    if (!record) return -1;
    int32_t n;
    if (record->m_lpOwnerTemplate == tmpl && record->getFieldCount() == tmpl->fieldCount) [[likely]] {
      if (kFields != 0 && end - at >= kFields * kWidestNumber) {
        n = decodePlainRecord<kFields, kWide, true>(at, end, record, tmpl, refTag, errNo);
      } else {
        n = decodePlainRecord<kFields, kWide, false>(at, end, record, tmpl, refTag, errNo);
      }
    } else {
      record->setFree();
      const int32_t rest = static_cast<int32_t>(end - at);
      n = prev ? CCvcommMsg::DecodeNextRecord(at, rest, record, prev, refTag, errNo)
               : CCvcommMsg::DecodeFirstRecord(at, rest, record, refTag, errNo);
    }
    if (n < 0) return -1;
    at += n;
    prev = record;
  }
  return static_cast<int32_t>(at - bytes);
}

// decodePlainRecords with the loop over the fields unrolled for the small records, and for records of two
// fields (order-book levels: a price and a volume) the width of each field fixed too.
int32_t decodePlainSequence(const uint8_t* bytes, int32_t leftLen, SequenceImpl* sequence,
                            const RECORD_TEMPLATE* tmpl, uint32_t count, uint16_t* refTag, int32_t* errNo) {
  switch (tmpl->fieldCount) {
    case 1:
      return decodePlainRecords<1, kAnyWidths>(bytes, leftLen, sequence, tmpl, count, refTag, errNo);
    case 2:
      switch (tmpl->plainWideFields) {
        case 0:
          return decodePlainRecords<2, 0>(bytes, leftLen, sequence, tmpl, count, refTag, errNo);
        case 1:
          return decodePlainRecords<2, 1>(bytes, leftLen, sequence, tmpl, count, refTag, errNo);
        case 2:
          return decodePlainRecords<2, 2>(bytes, leftLen, sequence, tmpl, count, refTag, errNo);
        default:
          return decodePlainRecords<2, 3>(bytes, leftLen, sequence, tmpl, count, refTag, errNo);
      }
    case 3:
      return decodePlainRecords<3, kAnyWidths>(bytes, leftLen, sequence, tmpl, count, refTag, errNo);
    case 4:
      return decodePlainRecords<4, kAnyWidths>(bytes, leftLen, sequence, tmpl, count, refTag, errNo);
    default:
      return decodePlainRecords<0, kAnyWidths>(bytes, leftLen, sequence, tmpl, count, refTag, errNo);
  }
}

// Whether a sequence of the template's records takes the plain-number loop.
inline bool readsPlain(const RECORD_TEMPLATE* tmpl) {
  return tmpl && tmpl->plainNumbers && tmpl->decodePlan.size() == tmpl->fieldCount;
}

// A sequence's record count: the bytes it takes, 0 when it cannot be read or would take the sequence past
// its largest count (records are counted in 16 bits: a larger count is an error, not a wrap).
inline int32_t readRecordCount(const uint8_t* bytes, int32_t leftLen, SequenceImpl* sequence, uint32_t* count) {
  bool present = false;
  const int32_t n = CvWire::ReadUInt32(bytes, leftLen, false, count, &present);
  if (n == 0 || *count > uint32_t(SequenceImpl::kMaxRecords - sequence->getRecordCount())) return 0;
  return n;
}

// A field whose map bit is clear and whose plan says there is work: the general loop's reading of it.
template <bool kNext>
__attribute__((noinline)) bool absentByPlan(CRecordImpl* record, CRecordImpl* prevRecord, const RECORD_TEMPLATE* tmpl,
                                            int32_t i, uint16_t* refTag, int32_t* errNo) {
  const FIELD_EXT_ATTR& attr = tmpl->fields[i];
  const uint8_t type = attr.type();
  if (type != kCvTypeSequence) {
    ICvCommTagItem* item = record->getItemByIndex(i);
    if (attr.op == kCvOpDefault) {
      restoreDefault(item, type, attr);
      return true;
    }
    if constexpr (kNext) {
      if (restoreFromPrevious(item, type, attr.op, prevRecord->getItemByIndex(i))) return true;
    }
  }
  if (!attr.isMandatory()) return true;
  printMissing(tmpl, attr, type == kCvTypeSequence);
  fail(refTag, errNo, attr.tag(), kCvErrMissingTag);
  return false;
}

// Whether a sequence of the template's records takes the number loop (decodeNumberRecords).
inline bool readsNumbers(const RECORD_TEMPLATE* tmpl) {
  return tmpl && tmpl->numbersOnly && tmpl->decodePlan.size() == tmpl->fieldCount;
}

// The presence map's bits of a record whose map takes `p` bytes, first field's bit highest.
__attribute__((always_inline)) inline uint64_t planMapBits(const uint8_t* bytes, int32_t p) {
  uint64_t map = 0;
  for (int32_t j = 0; j < p; ++j) map = (map << 7) | (bytes[j] & 0x7F);
  if (p > 0) map <<= 64 - 7 * p;
  return map;
}

// An absent integer whose plan word restores it from the previous record's slot (copy or increment, as
// restoreFromPrevious does them): stores the value and is true when the previous record holds one. The
// previous item is fetched only for a word that restores.
__attribute__((always_inline)) inline bool restoredIntegerFromPrevious(uint32_t word, ICvCommTagItem* item,
                                                                      const std::unique_ptr<ICvCommTagItem>& prevSlot) {
  const uint8_t restore = static_cast<uint8_t>(word >> 16);
  if (restore >= kRestoreCopy32) {
    const ICvCommTagItem* prev = prevSlot.get();
    if (restore <= kRestoreIncrement32) {
      const auto* prev32 = static_cast<const CIntItem*>(prev);
      if (prev32->m_bExist) {
        static_cast<CIntItem*>(item)->store(prev32->m_dwValue + (restore == kRestoreIncrement32 ? 1u : 0u));
        return true;
      }
    } else {
      const auto* prev64 = static_cast<const CLongIntItem*>(prev);
      if (prev64->m_bExist) {
        static_cast<CLongIntItem*>(item)->store(prev64->m_i64Value + (restore == kRestoreIncrement64 ? 1u : 0u));
        return true;
      }
    }
  }
  return false;
}

// A record of a numbersOnly template, read as decodeByPlan reads it except that every field's presence is
// written: a field read as NULL, or absent with nothing to restore, is made absent here. The record may so
// hold anything an earlier message left in it. kFields and kRoomy as for decodePlainRecord: the template's
// field count when known where the loop is made (else 0), and room for the map and every field's widest form.
// The bytes read, or -1.
template <bool kNext, int32_t kFields, bool kRoomy>
__attribute__((always_inline)) inline int32_t decodeNumberRecord(const uint8_t* bytes, const uint8_t* end,
                                                                 CRecordImpl* record, CRecordImpl* prevRecord,
                                                                 const RECORD_TEMPLATE* tmpl, uint16_t* refTag,
                                                                 int32_t* errNo) {
  const int32_t p = static_cast<int32_t>(tmpl->pmapLength);
  if (end - bytes < p) [[unlikely]] {
    *errNo = kCvErrTooLong;
    return -1;
  }
  uint64_t map = planMapBits(bytes, p);
  const uint32_t* plan = tmpl->decodePlan.data();
  const std::unique_ptr<ICvCommTagItem>* slots = record->itemSlots();
  const std::unique_ptr<ICvCommTagItem>* prevSlots = kNext ? prevRecord->itemSlots() : nullptr;
  const int32_t fieldCount = kFields != 0 ? kFields : tmpl->fieldCount;
  const uint8_t* at = bytes + p;
#pragma GCC unroll 4
  for (int32_t i = 0; i < fieldCount; ++i) {
    const uint32_t word = plan[i];
    const uint8_t step = static_cast<uint8_t>(kNext ? word >> 8 : word);
    ICvCommTagItem* item = slots[i].get();
    if (step & kPlanMapBit) {
      const bool sent = static_cast<int64_t>(map) < 0;
      map <<= 1;
      if (!sent) {
        static_cast<CCommonItems*>(item)->m_bExist = 0;
        if (!(step & kPlanAbsentWork)) continue;
        if constexpr (kNext) {
          if (restoredIntegerFromPrevious(word, item, prevSlots[i])) continue;
        }
        if (!absentByPlan<kNext>(record, prevRecord, tmpl, i, refTag, errNo)) return -1;
        continue;
      }
    }
    const int32_t rest = kRoomy ? kWidestNumber : static_cast<int32_t>(end - at);
    const ICvCommTagItem* prev = kNext ? prevSlots[i].get() : nullptr;
    int32_t n = 0;
    // A NULL stores nothing: the field is made absent before it is read.
#define PLANNED_NUMBER(kind)                                  \
  case kind:                                                  \
    n = readPlannedNumber<kind, false>(at, rest, item, prev); \
    break;                                                    \
  case kind | kPlanNullable:                                  \
    static_cast<CCommonItems*>(item)->m_bExist = 0;           \
    n = readPlannedNumber<kind, true>(at, rest, item, prev);  \
    break;
    switch (step & (kPlanKind | kPlanNullable)) {
      PLANNED_NUMBER(kStepSigned32)
      PLANNED_NUMBER(kStepUnsigned32)
      PLANNED_NUMBER(kStepSigned64)
      PLANNED_NUMBER(kStepUnsigned64)
      PLANNED_NUMBER(kStepDelta32)
      PLANNED_NUMBER(kStepDelta64)
#undef PLANNED_NUMBER
      case kStepSkip:
      case kStepSkip | kPlanNullable:
        continue;
      default:  // not a numbersOnly step
        break;
    }
    if (n == 0) [[unlikely]] {
      fail(refTag, errNo, tmpl->fields[i].tag(), kCvErrMalformed);
      return -1;
    }
    at += n;
  }
  return static_cast<int32_t>(at - bytes);
}

// `count` records of a numbersOnly template of kFields fields (0: any count) into the sequence, in a loop of
// their own as the plain numbers have: no record is cleared before it is read over (decodeNumberRecord writes
// every field). A record not built from the template is cleared and takes the general reading. The bytes
// read, or -1.
template <int32_t kFields>
__attribute__((noinline)) int32_t decodeNumberRecords(const uint8_t* bytes, int32_t leftLen, SequenceImpl* sequence,
                                                      const RECORD_TEMPLATE* tmpl, uint32_t count, uint16_t* refTag,
                                                      int32_t* errNo) {
  const uint8_t* at = bytes;
  const uint8_t* const end = bytes + leftLen;
  CRecordImpl* prev = nullptr;
  bool prevPlanned = false;
  for (uint32_t i = 0; i < count; ++i) {
    CRecordImpl* record = sequence->nextRecordToOverwrite();
    if (!record) return -1;
    const bool planned = record->m_lpOwnerTemplate == tmpl && record->getFieldCount() == tmpl->fieldCount;
    const bool roomy = kFields != 0 && end - at >= static_cast<int64_t>(tmpl->pmapLength) + kFields * kWidestNumber;
    int32_t n;
    if (planned && !prev) [[unlikely]] {
      n = roomy ? decodeNumberRecord<false, kFields, true>(at, end, record, nullptr, tmpl, refTag, errNo)
                : decodeNumberRecord<false, kFields, false>(at, end, record, nullptr, tmpl, refTag, errNo);
    } else if (planned && prevPlanned) [[likely]] {
      n = roomy ? decodeNumberRecord<true, kFields, true>(at, end, record, prev, tmpl, refTag, errNo)
                : decodeNumberRecord<true, kFields, false>(at, end, record, prev, tmpl, refTag, errNo);
    } else {
      record->setFree();
      const int32_t rest = static_cast<int32_t>(end - at);
      n = prev ? CCvcommMsg::DecodeNextRecord(at, rest, record, prev, refTag, errNo)
               : CCvcommMsg::DecodeFirstRecord(at, rest, record, refTag, errNo);
    }
    if (n < 0) [[unlikely]] {
      record->setFree();  // not to be read half from this message, half from an earlier one
      return -1;
    }
    at += n;
    prev = record;
    prevPlanned = planned;
  }
  return static_cast<int32_t>(at - bytes);
}

// decodeNumberRecords with the loop over the fields unrolled for records of two fields (order-book levels).
int32_t decodeNumberSequence(const uint8_t* bytes, int32_t leftLen, SequenceImpl* sequence, const RECORD_TEMPLATE* tmpl,
                             uint32_t count, uint16_t* refTag, int32_t* errNo) {
  if (tmpl->fieldCount == 2) return decodeNumberRecords<2>(bytes, leftLen, sequence, tmpl, count, refTag, errNo);
  return decodeNumberRecords<0>(bytes, leftLen, sequence, tmpl, count, refTag, errNo);
}

// A record from the plan: the general loop's reading without its per-field tests of type, slot and
// operator. The record (and the previous one) are built from tmpl, so every slot but a sequence's holds
// the item kind of its field.
template <bool kNext>
int32_t decodeByPlan(const uint8_t* bytes, int32_t leftLen, CRecordImpl* record, CRecordImpl* prevRecord,
                     const RECORD_TEMPLATE* tmpl, uint16_t* refTag, int32_t* errNo) {
  const int32_t p = static_cast<int32_t>(tmpl->pmapLength);
  if (leftLen < p) {
    *errNo = kCvErrTooLong;
    return -1;
  }
  uint64_t map = planMapBits(bytes, p);
  const uint32_t* plan = tmpl->decodePlan.data();
  const std::unique_ptr<ICvCommTagItem>* slots = record->itemSlots();
  const std::unique_ptr<ICvCommTagItem>* prevSlots = kNext ? prevRecord->itemSlots() : nullptr;
  const int32_t fieldCount = tmpl->fieldCount;
  const uint8_t* at = bytes + p;
  const uint8_t* const end = bytes + leftLen;
  for (int32_t i = 0; i < fieldCount; ++i) {
    const uint32_t word = plan[i];
    const uint8_t step = static_cast<uint8_t>(kNext ? word >> 8 : word);
    // The most common fields, signed numbers that are always sent, go first.
    if ((step & (kPlanKind | kPlanNullable | kPlanMapBit)) == kStepSigned32) {
      const int32_t n = readPlannedNumber<kStepSigned32, false>(at, static_cast<int32_t>(end - at), slots[i].get(),
                                                                nullptr);
      if (n == 0) [[unlikely]] {
        fail(refTag, errNo, tmpl->fields[i].tag(), kCvErrMalformed);
        return -1;
      }
      at += n;
      continue;
    }
    if ((step & (kPlanKind | kPlanNullable | kPlanMapBit)) == kStepSigned64) {
      const int32_t n = readPlannedNumber<kStepSigned64, false>(at, static_cast<int32_t>(end - at), slots[i].get(),
                                                                nullptr);
      if (n == 0) [[unlikely]] {
        fail(refTag, errNo, tmpl->fields[i].tag(), kCvErrMalformed);
        return -1;
      }
      at += n;
      continue;
    }
    if (step & kPlanMapBit) {
      const bool sent = static_cast<int64_t>(map) < 0;
      if (!sent && !(step & kPlanAbsentWork)) {
        // Absent without work: so are the fields of its quiet run whose bits are clear too.
        const uint32_t run = kNext ? word >> 28 : (word >> 24) & 0x0F;
        if ((map >> (64 - run)) == 0) {
          map <<= run;
          i += static_cast<int32_t>(run) - 1;
        } else {
          map <<= 1;
        }
        continue;
      }
      map <<= 1;
      if (!sent) {  // absent with work: a value to restore, or missing
        if constexpr (kNext) {
          if (restoredIntegerFromPrevious(word, slots[i].get(), prevSlots[i])) continue;
        }
        if (!absentByPlan<kNext>(record, prevRecord, tmpl, i, refTag, errNo)) return -1;
        continue;
      }
    }
    const bool nullable = (step & kPlanNullable) != 0;
    const int32_t rest = static_cast<int32_t>(end - at);
    ICvCommTagItem* item = slots[i].get();
    int32_t n = 0;
    // Numbers by kind and nullability, so that each reading knows both.
#define PLANNED_NUMBER(kind)                                                              \
  case kind:                                                                              \
    n = readPlannedNumber<kind, false>(at, rest, item, kNext ? prevSlots[i].get() : nullptr); \
    break;                                                                                \
  case kind | kPlanNullable:                                                              \
    n = readPlannedNumber<kind, true>(at, rest, item, kNext ? prevSlots[i].get() : nullptr);  \
    break;
    switch (step & (kPlanKind | kPlanNullable)) {
      PLANNED_NUMBER(kStepSigned32)
      PLANNED_NUMBER(kStepUnsigned32)
      PLANNED_NUMBER(kStepSigned64)
      PLANNED_NUMBER(kStepUnsigned64)
      PLANNED_NUMBER(kStepDelta32)
      PLANNED_NUMBER(kStepDelta64)
#undef PLANNED_NUMBER
      case kStepSkip:
      case kStepSkip | kPlanNullable:
        continue;
      case kStepText:
      case kStepText | kPlanNullable: {
        // readField's text, with the stop bit found eight bytes at a time and short texts copied inline.
        const int32_t k = stopBitSpan(at, rest);
        if (k == 0) break;
        n = k;
        if (nullable && at[0] == 0x80) break;
        storeText(static_cast<CVectorItem*>(item), at, k);
        break;
      }
      case kStepSequence:
      case kStepSequence | kPlanNullable: {
        const FIELD_EXT_ATTR& attr = tmpl->fields[i];
        SequenceImpl* sequence = record->findSequence(attr.tag());
        if (!sequence) {
          n = -1;
        } else if (const RECORD_TEMPLATE* inner = sequence->m_lpOwnerTemplate;
                   !attr.isDelayed() && readsNumbers(inner)) {
          // Order-book levels and the like: their loop straight away, as DecodeSequenceInternal would take it.
          uint32_t count = 0;
          const int32_t c = readRecordCount(at, rest, sequence, &count);
          if (c == 0) {
            n = -1;
          } else {
            n = readsPlain(inner) ? decodePlainSequence(at + c, rest - c, sequence, inner, count, refTag, errNo)
                                  : decodeNumberSequence(at + c, rest - c, sequence, inner, count, refTag, errNo);
          }
          if (n >= 0) n += c;
        } else {
          n = CCvcommMsg::DecodeSequence(at, rest, sequence, attr.nestedTemplate.get(), attr, refTag, errNo);
        }
        if (n < 0) {
          fail(refTag, errNo, attr.tag(), kCvErrMalformed);
          return -1;
        }
        at += n;
        continue;
      }
      default: {
        const FIELD_EXT_ATTR& attr = tmpl->fields[i];
        n = readField<false>(at, rest, attr.type(), attr, item, nullptr);
        break;
      }
    }
    if (n == 0) [[unlikely]] {
      fail(refTag, errNo, tmpl->fields[i].tag(), kCvErrMalformed);
      return -1;
    }
    at += n;
  }
  return static_cast<int32_t>(at - bytes);
}

// The general loop: a record without a plan, or read against a previous record not built from its template.
template <bool kNext>
__attribute__((noinline)) int32_t decodeRecordByFields(const uint8_t* bytes, int32_t leftLen, CRecordImpl* record,
                                                       CRecordImpl* prevRecord, const RECORD_TEMPLATE* tmpl,
                                                       uint16_t* refTag, int32_t* errNo) {
  const int32_t p = static_cast<int32_t>(tmpl->pmapLength);
  if (leftLen < p) {
    *errNo = kCvErrTooLong;
    return -1;
  }
  const uint8_t* mapByte = bytes;
  uint8_t mask = 0x40;
  const FIELD_EXT_ATTR* fields = tmpl->fields.data();
  const int32_t fieldCount = tmpl->fieldCount;
  int32_t pos = p;
  for (int32_t i = 0; i < fieldCount; ++i) {
    const FIELD_EXT_ATTR& attr = fields[i];
    const uint8_t type = attr.type();
    if (type == kCvTypeUnknown) continue;  // a slot without definition: nothing of it is sent
    bool present = true;
    if (attr.takesMapBit()) {
      present = (*mapByte & mask) != 0;
      mask >>= 1;
      if (mask == 0) {
        mask = 0x40;
        ++mapByte;
      }
    }
    if (type == kCvTypeSequence) {
      const uint16_t tag = attr.tag();
      if (!present) {
        if (attr.isMandatory()) {
          printMissing(tmpl, attr, true);
          fail(refTag, errNo, tag, kCvErrMissingTag);
          return -1;
        }
        continue;
      }
      SequenceImpl* sequence = record->findSequence(tag);
      const int32_t n = sequence ? CCvcommMsg::DecodeSequence(bytes + pos, leftLen - pos, sequence,
                                                              attr.nestedTemplate.get(), attr, refTag, errNo)
                                 : -1;
      if (n < 0) {
        fail(refTag, errNo, tag, kCvErrMalformed);
        return -1;
      }
      pos += n;
      continue;
    }
    ICvCommTagItem* item = record->getItemByIndex(i);
    // Only an operator looks at the previous record.
    ICvCommTagItem* prevItem = kNext && attr.op != kCvOpNone ? prevRecord->getItemByIndex(i) : nullptr;
    if (!present) {
      if (attr.op == kCvOpDefault) {
        restoreDefault(item, type, attr);
      } else if (!(kNext && restoreFromPrevious(item, type, attr.op, prevItem)) && attr.isMandatory()) {
        printMissing(tmpl, attr, false);
        fail(refTag, errNo, attr.tag(), kCvErrMissingTag);
        return -1;
      }
      continue;
    }
    const int32_t n = item ? readField<kNext>(bytes + pos, leftLen - pos, type, attr, item, prevItem) : 0;
    if (n == 0) {
      fail(refTag, errNo, attr.tag(), kCvErrMalformed);
      return -1;
    }
    pos += n;
  }
  return pos;
}

// Every record is read here: by its plan when the template has one (the common case, kept free of the
// general loop's set-up), else by the general loop.
template <bool kNext>
inline int32_t decodeRecord(const uint8_t* bytes, int32_t leftLen, CRecordImpl* record, CRecordImpl* prevRecord,
                            uint16_t* refTag, int32_t* errNo) {
  const RECORD_TEMPLATE* tmpl = record ? record->m_lpOwnerTemplate : nullptr;
  if (!tmpl) {
    *errNo = kCvErrNoTemplate;
    return -1;
  }
  if (tmpl->decodePlan.size() == tmpl->fieldCount && record->getFieldCount() == tmpl->fieldCount) {
    if constexpr (!kNext) return decodeByPlan<false>(bytes, leftLen, record, nullptr, tmpl, refTag, errNo);
    if (prevRecord->m_lpOwnerTemplate == tmpl && prevRecord->getFieldCount() == tmpl->fieldCount)
      return decodeByPlan<true>(bytes, leftLen, record, prevRecord, tmpl, refTag, errNo);
  }
  return decodeRecordByFields<kNext>(bytes, leftLen, record, prevRecord, tmpl, refTag, errNo);
}

}  // namespace

int32_t CCvcommMsg::EncodeNull(uint8_t** buffer, int32_t* dataLen, int32_t* size) {
  if (*dataLen >= *size && !GrowBuffer(buffer, size, *dataLen + 16)) return 0;
  (*buffer)[*dataLen] = 0x80;
  return 1;
}

int32_t CCvcommMsg::EncodeField(ICvCommTagItem* item, uint8_t type, uint8_t shift, uint8_t presence, uint8_t** buffer,
                                int32_t* dataLen, int32_t* size, int32_t* errNo) {
  (void)shift;  // the item already holds the scaled integer
  if (!typeClassesAgree(item, type)) {
    cvcodec_detail::codecLog("字段类型不匹配\n");
    *errNo = kCvErrTypeMismatch;
    return 0;
  }
  if (*size < *dataLen + 128 && !GrowBuffer(buffer, size, *dataLen + 128)) {
    cvcodec_detail::codecLog("缓存不够\n");
    *errNo = kCvErrNoMemory;
    return 0;
  }
  const bool mandatory = presence != 0;
  switch (type) {
    case kCvTypeUInt8:
    case kCvTypeUInt16:
    case kCvTypeUInt32:
      return CvWire::EncodeUInt32(*buffer + *dataLen, *size - *dataLen, mandatory, item->getInt32(0));
    case kCvTypeInt8:
    case kCvTypeInt16:
    case kCvTypeInt32:
      return CvWire::EncodeInt32(*buffer + *dataLen, *size - *dataLen, mandatory,
                                 static_cast<int32_t>(item->getInt32(0)));
    case kCvTypeInt64:
      return CvWire::EncodeInt64(*buffer + *dataLen, *size - *dataLen, mandatory,
                                 static_cast<int64_t>(item->getInt64(0)));
    case kCvTypeUInt64:
      return CvWire::EncodeUInt64(*buffer + *dataLen, *size - *dataLen, mandatory, item->getInt64(0));
    case kCvTypeString:
    case kCvTypeByteVector:
    case kCvTypeRawData: {
      int32_t len = 0;
      const uint8_t* bytes = item->getRawData(0, &len);
      if (type == kCvTypeString && !CvWire::IsSevenBit(bytes, len)) {
        // Such a byte would end the text early on reading and shift every later field.
        *errNo = kCvErrTypeMismatch;
        return 0;
      }
      if (*size < *dataLen + len + 16 && !GrowBuffer(buffer, size, *dataLen + len + 512)) {
        cvcodec_detail::codecLog("缓存不够\n");
        *errNo = kCvErrNoMemory;
        return 0;
      }
      if (type == kCvTypeString)
        return CvWire::EncodeString(*buffer + *dataLen, *size - *dataLen, mandatory, bytes, len);
      return CvWire::EncodeByteVector(*buffer + *dataLen, *size - *dataLen, bytes, len);
    }
    default:
      return 0;
  }
}

int32_t CCvcommMsg::EncodeFieldWithPrev(ICvCommTagItem* item, uint8_t type, uint8_t op, const FIELD_EXT_ATTR& attr,
                                        ICvCommTagItem* prevItem, uint8_t** buffer, int32_t* dataLen, int32_t* size,
                                        uint16_t* refTag, int32_t* errNo) {
  if (!typeClassesAgree(item, type)) {
    cvcodec_detail::codecLog("字段类型不匹配\n");
    fail(refTag, errNo, attr.tag(), kCvErrTypeMismatch);
    return -1;
  }
  if (*size < *dataLen + 32 && !GrowBuffer(buffer, size, *dataLen + 512)) {
    cvcodec_detail::codecLog("内存申请失败\n");
    fail(refTag, errNo, attr.tag(), kCvErrNoMemory);
    return -1;
  }
  // Without a previous value the decoder restores nothing for copy, delta and increment, so the value
  // is always sent then.
  const bool prevPresent = hasValue(prevItem);
  const bool mandatory = attr.isMandatory();
  int32_t written = 0;
  if (isIntegerType(type)) {
    const bool wide = is64BitType(type);
    const uint64_t v = wide ? item->getInt64(0) : item->getInt32(0);
    const uint64_t q = prevPresent ? (wide ? prevItem->getInt64(0) : prevItem->getInt32(0)) : 0;
    uint8_t writeType = type;
    uint64_t toWrite = v;
    switch (op) {
      case kCvOpDefault:
        if (equalsDefault(item, type, attr)) return 0;
        break;
      case kCvOpCopy:
        if (prevPresent && v == q) return 0;
        break;
      case kCvOpDelta:
        if (prevPresent && v == q) return 0;
        toWrite = wide ? v - q : static_cast<uint32_t>(v - q);
        if (type == kCvTypeUInt64) writeType = kCvTypeInt64;
        if (!wide) writeType = kCvTypeInt32;
        break;
      case kCvOpIncrement:
        if (prevPresent && v == (wide ? q + 1 : static_cast<uint32_t>(q + 1))) return 0;
        break;
      default:
        break;
    }
    uint8_t* dst = *buffer + *dataLen;
    const int32_t room = *size - *dataLen;
    switch (writeType) {
      case kCvTypeInt64:
        written = CvWire::EncodeInt64(dst, room, mandatory, static_cast<int64_t>(toWrite));
        break;
      case kCvTypeUInt64:
        written = CvWire::EncodeUInt64(dst, room, mandatory, toWrite);
        break;
      default:
        written = (writeType & 1) ? CvWire::EncodeUInt32(dst, room, mandatory, static_cast<uint32_t>(toWrite))
                                  : CvWire::EncodeInt32(dst, room, mandatory,
                                                        static_cast<int32_t>(static_cast<uint32_t>(toWrite)));
        break;
    }
  } else if (kCvByteBufferType[type]) {
    int32_t len = 0;
    const uint8_t* bytes = item->getRawData(0, &len);
    if (op == kCvOpCopy && prevPresent && sameBytes(prevItem, bytes, len)) return 0;
    if (op == kCvOpDefault && sameBytes(item, reinterpret_cast<const uint8_t*>(attr.defaultRaw.data()),
                                        static_cast<int32_t>(attr.defaultRaw.size())))
      return 0;
    if (type == kCvTypeString && !CvWire::IsSevenBit(bytes, len)) {
      fail(refTag, errNo, attr.tag(), kCvErrTypeMismatch);
      return -1;
    }
    if (*size < *dataLen + len + 16 && !GrowBuffer(buffer, size, *dataLen + len + 512))
      cvcodec_detail::codecLog("内存申请失败\n");
    written = type == kCvTypeString
                  ? CvWire::EncodeString(*buffer + *dataLen, *size - *dataLen, mandatory, bytes, len)
                  : CvWire::EncodeByteVector(*buffer + *dataLen, *size - *dataLen, bytes, len);
  } else {
    return 0;
  }
  if (written == 0) {
    fail(refTag, errNo, attr.tag(), kCvErrNoMemory);
    return -1;
  }
  return written;
}

int32_t CCvcommMsg::EncodeFirstRecord(CRecordImpl* record, const RECORD_TEMPLATE* tmpl, uint8_t** buffer,
                                      int32_t* dataLen, int32_t* size, uint16_t* refTag, int32_t* errNo) {
  const int32_t p = static_cast<int32_t>(tmpl->pmapLength);
  if (!reserveMap(buffer, dataLen, size, p)) {
    cvcodec_detail::codecLog("没有足够的缓存 dataLen:%d  PMapBytes:%d   size:%d\n", *dataLen, p, *size);
    *errNo = kCvErrNoMemory;
    return kCvErrNoMemory;
  }
  const int32_t mapOffset = *dataLen - p;
  int32_t bit = 0;
  for (int32_t i = 0; i < tmpl->fieldCount; ++i) {
    const FIELD_EXT_ATTR& attr = tmpl->fields[i];
    if (!attr.definition) continue;
    const uint8_t type = attr.type();
    const uint16_t tag = attr.tag();
    bool sent = true;
    if (type == kCvTypeSequence) {
      if (SequenceImpl* sequence = record->getSequence(tag)) {
        const int32_t r =
            EncodeSequence(sequence, attr.nestedTemplate.get(), attr, buffer, dataLen, size, refTag, errNo);
        if (r != 0) {
          cvcodec_detail::codecLog("处理重复组:%d 失败\n", tag);
          return fail(refTag, errNo, tag, r);
        }
      } else if (attr.isMandatory()) {
        printMissing(tmpl, attr, true);
        return fail(refTag, errNo, tag, kCvErrMissingTag);
      } else {
        sent = false;
      }
    } else {
      ICvCommTagItem* item = record->getItemByIndex(i);
      if (hasValue(item)) {
        if (type == kCvTypeArray) {
          const int32_t r = CvWire::EncodeArray(item, attr, buffer, dataLen, size);
          if (r == kCvErrNoMemory) cvcodec_detail::codecLog("没有足够的缓存  Len:%d  Need:%d  Size:%d\n", *dataLen, 512, *size);
          if (r != 0) return fail(refTag, errNo, tag, r);
        } else if (attr.op == kCvOpDefault && equalsDefault(item, type, attr)) {
          sent = false;
        } else {
          const int32_t n = EncodeField(item, type, attr.decimals(), attr.isMandatory(), buffer, dataLen, size, errNo);
          if (n == 0) return fail(refTag, errNo, tag, kCvErrTypeMismatch);
          *dataLen += n;
        }
      } else if (attr.isMandatory()) {
        printMissing(tmpl, attr, false);
        return fail(refTag, errNo, tag, kCvErrMissingTag);
      } else if (attr.op != kCvOpDefault) {
        sent = false;
      } else {
        switch (absentForm(type, attr.op, false)) {
          case AbsentForm::kClearBit:
            sent = false;
            break;
          case AbsentForm::kNone:
            return fail(refTag, errNo, tag, kCvErrTypeMismatch);
          case AbsentForm::kNull:
            if (EncodeNull(buffer, dataLen, size) == 0) {
              cvcodec_detail::codecLog("没有足够的缓存!\n");
              return fail(refTag, errNo, tag, kCvErrNoMemory);
            }
            *dataLen += 1;
            break;
        }
      }
    }
    if (attr.takesMapBit()) {
      if (sent) setBit(*buffer, mapOffset, bit);
      ++bit;
    }
  }
  return 0;
}

int32_t CCvcommMsg::EncodeNextRecord(CRecordImpl* record, const RECORD_TEMPLATE* tmpl, CRecordImpl* prevRecord,
                                     uint8_t** buffer, int32_t* dataLen, int32_t* size, uint16_t* refTag,
                                     int32_t* errNo) {
  const int32_t p = static_cast<int32_t>(tmpl->pmapLength);
  if (!reserveMap(buffer, dataLen, size, p)) {
    cvcodec_detail::codecLog("没有足够的缓存 1 m_iDataLen:%d iPMapBytes:%d  m_iSize:%d\n", *dataLen, p, *size);
    *errNo = kCvErrNoMemory;
    return kCvErrNoMemory;
  }
  const int32_t mapOffset = *dataLen - p;
  int32_t bit = 0;
  for (int32_t i = 0; i < tmpl->fieldCount; ++i) {
    const FIELD_EXT_ATTR& attr = tmpl->fields[i];
    if (!attr.definition) continue;
    const uint8_t type = attr.type();
    const uint16_t tag = attr.tag();
    bool sent = true;
    if (type == kCvTypeSequence) {
      if (SequenceImpl* sequence = record->getSequence(tag)) {
        const int32_t r =
            EncodeSequence(sequence, attr.nestedTemplate.get(), attr, buffer, dataLen, size, refTag, errNo);
        if (r != 0) {
          cvcodec_detail::codecLog("处理重复组:%d 失败\n", tag);
          *refTag = tag;
          return r;
        }
      } else if (attr.isMandatory()) {
        printMissing(tmpl, attr, true);
        return fail(refTag, errNo, tag, kCvErrMissingTag);
      } else {
        sent = false;
      }
    } else {
      ICvCommTagItem* item = record->getItemByIndex(i);
      ICvCommTagItem* prevItem = prevRecord ? prevRecord->getItemByIndex(i) : nullptr;
      if (hasValue(item)) {
        if (type == kCvTypeArray) {
          const int32_t r = CvWire::EncodeArray(item, attr, buffer, dataLen, size);
          if (r == kCvErrNoMemory) cvcodec_detail::codecLog("没有足够的缓存 3\n");
          if (r != 0) return fail(refTag, errNo, tag, r);
        } else {
          const int32_t n =
              EncodeFieldWithPrev(item, type, attr.op, attr, prevItem, buffer, dataLen, size, refTag, errNo);
          // A field that cannot be written fails the record even when optional: leaving it out would
          // let the receiver restore the previous or default value in its place.
          if (n < 0) return fail(refTag, errNo, tag, *errNo);
          if (n == 0) sent = false;
          *dataLen += n;
        }
      } else if (attr.isMandatory()) {
        printMissing(tmpl, attr, false);
        return fail(refTag, errNo, tag, kCvErrMissingTag);
      } else {
        switch (absentForm(type, attr.op, hasValue(prevItem))) {
          case AbsentForm::kClearBit:
            sent = false;
            break;
          case AbsentForm::kNone:
            return fail(refTag, errNo, tag, kCvErrTypeMismatch);
          case AbsentForm::kNull:
            if (EncodeNull(buffer, dataLen, size) == 0) {
              cvcodec_detail::codecLog("没有足够的缓存 4\n");
              return fail(refTag, errNo, tag, kCvErrNoMemory);
            }
            *dataLen += 1;
            break;
        }
      }
    }
    if (attr.takesMapBit()) {
      if (sent) setBit(*buffer, mapOffset, bit);
      ++bit;
    }
  }
  return 0;
}

int32_t CCvcommMsg::EncodeSequence(SequenceImpl* sequence, const RECORD_TEMPLATE* tmpl, const FIELD_EXT_ATTR& attr,
                                   uint8_t** buffer, int32_t* dataLen, int32_t* size, uint16_t* refTag,
                                   int32_t* errNo) {
  if (!attr.isDelayed()) return EncodeSequenceInternal(sequence, tmpl, buffer, dataLen, size, refTag, errNo);
  if (!sequence->m_whetherNeedSerialization) {
    // Kept bytes that nobody read go on exactly as they came in.
    const int32_t len = sequence->m_seqBufferLength;
    if (*size < *dataLen + 4 + len && !GrowBuffer(buffer, size, *dataLen + 4 + len + 512)) {
      *errNo = kCvErrNoMemory;
      return kCvErrNoMemory;
    }
    uint8_t* at = *buffer + *dataLen;
    const uint32_t ulen = static_cast<uint32_t>(len);
    at[0] = static_cast<uint8_t>(ulen);
    at[1] = static_cast<uint8_t>(ulen >> 8);
    at[2] = static_cast<uint8_t>(ulen >> 16);
    at[3] = static_cast<uint8_t>(ulen >> 24);
    if (len > 0) std::memcpy(at + 4, sequence->m_seqBuffer, static_cast<size_t>(len));
    *dataLen += 4 + len;
    return 0;
  }
  if (*size < *dataLen + 4 && !GrowBuffer(buffer, size, *dataLen + 512)) {
    *errNo = kCvErrNoMemory;
    return kCvErrNoMemory;
  }
  const int32_t lengthAt = *dataLen;
  *dataLen += 4;
  const int32_t r = EncodeSequenceInternal(sequence, tmpl, buffer, dataLen, size, refTag, errNo);
  if (r != 0) return r;
  const uint32_t produced = static_cast<uint32_t>(*dataLen - lengthAt - 4);
  uint8_t* at = *buffer + lengthAt;
  at[0] = static_cast<uint8_t>(produced);
  at[1] = static_cast<uint8_t>(produced >> 8);
  at[2] = static_cast<uint8_t>(produced >> 16);
  at[3] = static_cast<uint8_t>(produced >> 24);
  return 0;
}

int32_t CCvcommMsg::EncodeSequenceInternal(SequenceImpl* sequence, const RECORD_TEMPLATE* tmpl, uint8_t** buffer,
                                           int32_t* dataLen, int32_t* size, uint16_t* refTag, int32_t* errNo) {
  if (*size < *dataLen + 128 && !GrowBuffer(buffer, size, *dataLen + 512)) {
    *errNo = kCvErrNoMemory;
    return kCvErrNoMemory;
  }
  const int32_t count = sequence->getRecordCount();
  const int32_t n = CvWire::EncodeUInt32(*buffer + *dataLen, *size - *dataLen, true, static_cast<uint32_t>(count));
  if (n == 0) {
    *errNo = kCvErrNoMemory;
    return kCvErrNoMemory;
  }
  *dataLen += n;
  CRecordImpl* prev = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    CRecordImpl* record = sequence->recordAt(i);
    const int32_t r = prev ? EncodeNextRecord(record, tmpl, prev, buffer, dataLen, size, refTag, errNo)
                           : EncodeFirstRecord(record, tmpl, buffer, dataLen, size, refTag, errNo);
    if (r != 0) return r;
    prev = record;
  }
  return 0;
}

int32_t CCvcommMsg::DecodeFirstRecord(const uint8_t* bytes, int32_t leftLen, CRecordImpl* record, uint16_t* refTag,
                                      int32_t* errNo) {
  return decodeRecord<false>(bytes, leftLen, record, nullptr, refTag, errNo);
}

int32_t CCvcommMsg::DecodeNextRecord(const uint8_t* bytes, int32_t leftLen, CRecordImpl* record,
                                     CRecordImpl* prevRecord, uint16_t* refTag, int32_t* errNo) {
  if (!prevRecord) return decodeRecord<false>(bytes, leftLen, record, nullptr, refTag, errNo);
  return decodeRecord<true>(bytes, leftLen, record, prevRecord, refTag, errNo);
}

int32_t CCvcommMsg::DecodeSequence(const uint8_t* bytes, int32_t leftLen, SequenceImpl* sequence,
                                   const RECORD_TEMPLATE* tmpl, const FIELD_EXT_ATTR& attr, uint16_t* refTag,
                                   int32_t* errNo) {
  if (!attr.isDelayed()) return DecodeSequenceInternal(bytes, leftLen, sequence, tmpl, refTag, errNo);
  if (leftLen < 4) return -1;
  const uint32_t len = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
                       (uint32_t(bytes[3]) << 24);
  if (uint64_t(len) + 4 > uint64_t(leftLen)) return -1;
  return sequence->delayDeserialize(bytes + 4, static_cast<int32_t>(len));
}

int32_t CCvcommMsg::DecodeSequenceInternal(const uint8_t* bytes, int32_t leftLen, SequenceImpl* sequence,
                                           const RECORD_TEMPLATE* tmpl, uint16_t* refTag, int32_t* errNo) {
  (void)tmpl;  // records decode by their own templates
  uint32_t count = 0;
  int32_t pos = readRecordCount(bytes, leftLen, sequence, &count);
  if (pos == 0) return -1;
  // The records come from the pool of the sequence's template; while they are built from it (and it has
  // a plan), each is read from the plan straight away, as decodeRecord would do after its tests.
  const RECORD_TEMPLATE* recordTemplate = sequence->m_lpOwnerTemplate;
  const bool planned = recordTemplate && recordTemplate->decodePlan.size() == recordTemplate->fieldCount;
  if (readsPlain(recordTemplate)) {
    const int32_t n = decodePlainSequence(bytes + pos, leftLen - pos, sequence, recordTemplate, count, refTag, errNo);
    return n < 0 ? -1 : pos + n;
  }
  if (readsNumbers(recordTemplate)) {
    const int32_t n = decodeNumberSequence(bytes + pos, leftLen - pos, sequence, recordTemplate, count, refTag, errNo);
    return n < 0 ? -1 : pos + n;
  }
  CRecordImpl* prev = nullptr;
  bool prevPlanned = false;
  for (uint32_t i = 0; i < count; ++i) {
    // A first record whose plan writes every mandatory field is read over the record as an earlier message
    // left it, with only its optional fields and sequences cleared.
    const bool overwrite = !prev && planned && recordTemplate->firstPlanWritesAll;
    CRecordImpl* record = overwrite ? sequence->nextRecordToOverwrite() : sequence->nextRecord();
    if (!record) return -1;
    const bool fromPlan = planned && record->m_lpOwnerTemplate == recordTemplate &&
                          record->getFieldCount() == recordTemplate->fieldCount;
    int32_t n;
    if (overwrite) {
      if (fromPlan) {
        record->clearForOverwrite();
        n = decodeByPlan<false>(bytes + pos, leftLen - pos, record, nullptr, recordTemplate, refTag, errNo);
      } else {
        record->setFree();
        n = DecodeFirstRecord(bytes + pos, leftLen - pos, record, refTag, errNo);
      }
      if (n < 0) [[unlikely]] {
        record->setFree();  // not to be read half from this message, half from an earlier one
        return -1;
      }
    } else if (fromPlan && !prev) {
      n = decodeByPlan<false>(bytes + pos, leftLen - pos, record, nullptr, recordTemplate, refTag, errNo);
    } else if (fromPlan && prevPlanned) {
      n = decodeByPlan<true>(bytes + pos, leftLen - pos, record, prev, recordTemplate, refTag, errNo);
    } else {
      n = prev ? DecodeNextRecord(bytes + pos, leftLen - pos, record, prev, refTag, errNo)
               : DecodeFirstRecord(bytes + pos, leftLen - pos, record, refTag, errNo);
    }
    if (n < 0) return -1;
    pos += n;
    prev = record;
    prevPlanned = fromPlan;
  }
  return pos;
}

void RECORD_TEMPLATE::prepareDecodePlan() {
  decodePlan.clear();
  plainNumbers = false;
  plainWideFields = 0;
  firstPlanWritesAll = false;
  numbersOnly = false;
  if (pmapLength > kPlanMaxMapBytes) return;  // such a template keeps the general loop
  for (const FIELD_EXT_ATTR& attr : fields) {
    const uint8_t type = attr.type();
    uint8_t kind;
    if (type == kCvTypeUnknown) {
      decodePlan.push_back(kStepSkip);  // nothing of it is sent, not even a map bit
      continue;
    } else if (type <= kCvTypeUInt32) {
      kind = (type & 1) == 0 ? kStepSigned32 : kStepUnsigned32;
    } else if (type == kCvTypeInt64) {
      kind = kStepSigned64;
    } else if (type == kCvTypeUInt64) {
      kind = kStepUnsigned64;
    } else if (type == kCvTypeString) {
      kind = kStepText;
    } else if (type == kCvTypeSequence) {
      kind = kStepSequence;
    } else {
      kind = kStepOther;
    }
    // After the first record a delta reads every integer width as a signed difference.
    uint8_t nextKind = kind;
    if (attr.op == kCvOpDelta && isIntegerType(type)) nextKind = is64BitType(type) ? kStepDelta64 : kStepDelta32;
    uint8_t flags = 0;
    if (attr.takesMapBit()) flags |= kPlanMapBit;
    if (!attr.isMandatory()) flags |= kPlanNullable;
    uint8_t first = kind | flags;
    uint8_t next = nextKind | flags;
    uint8_t restore = kRestoreNothing;
    if (attr.takesMapBit() && (attr.op == kCvOpDefault || attr.isMandatory())) first |= kPlanAbsentWork;
    if (attr.takesMapBit() && (attr.op != kCvOpNone || attr.isMandatory())) {
      next |= kPlanAbsentWork;
      restore = kRestoreByAttr;
      if (isIntegerType(type) && (attr.op == kCvOpCopy || attr.op == kCvOpDelta || attr.op == kCvOpIncrement)) {
        const bool step = attr.op == kCvOpIncrement;
        if (is64BitType(type)) {
          restore = step ? kRestoreIncrement64 : kRestoreCopy64;
        } else {
          restore = step ? kRestoreIncrement32 : kRestoreCopy32;
        }
      }
    }
    decodePlan.push_back(static_cast<uint32_t>(first) | (static_cast<uint32_t>(next) << 8) |
                         (static_cast<uint32_t>(restore) << 16));
  }
  // Arrays and byte vectors are read by readField, which may leave a present value as the item had it.
  firstPlanWritesAll = !decodePlan.empty() && std::none_of(decodePlan.begin(), decodePlan.end(), [](uint32_t word) {
    return (word & kPlanKind) == kStepOther;
  });
  // Plain numbers: every step Signed32 or Signed64 without flags, the same in first and later records.
  plainNumbers = pmapLength == 0 && !fields.empty() && fields.size() <= 64;
  plainWideFields = 0;
  for (size_t i = 0; plainNumbers && i < decodePlan.size(); ++i) {
    const uint8_t first = static_cast<uint8_t>(decodePlan[i]);
    const uint8_t next = static_cast<uint8_t>(decodePlan[i] >> 8);
    if (first != next || (first != kStepSigned32 && first != kStepSigned64)) {
      plainNumbers = false;
    } else if (first == kStepSigned64) {
      plainWideFields |= uint64_t{1} << i;
    }
  }
  if (!plainNumbers) plainWideFields = 0;
  numbersOnly = !decodePlan.empty() && std::all_of(decodePlan.begin(), decodePlan.end(), [](uint32_t word) {
    const auto number = [](uint8_t step) {
      switch (step & kPlanKind) {
        case kStepSkip:
        case kStepSigned32:
        case kStepUnsigned32:
        case kStepSigned64:
        case kStepUnsigned64:
        case kStepDelta32:
        case kStepDelta64:
          return true;
        default:
          return false;
      }
    };
    return number(static_cast<uint8_t>(word)) && number(static_cast<uint8_t>(word >> 8));
  });
  // Quiet runs, from the back: how many fields from this one on take a map bit and need nothing when
  // absent (at most 15), for first records (bits 24-27) and the records after (bits 28-31).
  uint32_t firstRun = 0, nextRun = 0;
  for (size_t i = decodePlan.size(); i-- > 0;) {
    uint32_t& word = decodePlan[i];
    const auto quiet = [](uint8_t step) { return (step & kPlanMapBit) && !(step & kPlanAbsentWork); };
    firstRun = quiet(static_cast<uint8_t>(word)) ? (firstRun < 15 ? firstRun + 1 : 15) : 0;
    nextRun = quiet(static_cast<uint8_t>(word >> 8)) ? (nextRun < 15 ? nextRun + 1 : 15) : 0;
    word |= (firstRun << 24) | (nextRun << 28);
  }
}
