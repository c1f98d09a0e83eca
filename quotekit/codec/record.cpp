/*
 * Builds records from their templates and manages the record lists of their groups. A record has
 * one slot per template field, holding an item, or nothing for a group, whose SequenceImpl sits in
 * a separate list. There are two ways to empty a record: setFree keeps a group's records and
 * buffer, within limits, for the next use, while Release sends records back to their templates'
 * pools. Some kept records still hold old fields; m_wStaleRecords marks how far they reach, and
 * whoever takes them must clear or overwrite them. A group may also wait as raw bytes until
 * getGroup decodes it.
 */
#include "quotekit/codec/record.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "quotekit/codec/cvcomm_msg.h"
#include "quotekit/codec/msg_template.h"

namespace {

// The placeholder of a missing field: it never becomes present, and even its reset writes nothing, so
// every thread may share it.
class InertItem final : public CCommonItems {
 public:
  void reset() override {}
};

// Slots filled under one pool lock when a sequence grows record by record.
constexpr int32_t kSlotBatch = 16;
constexpr int32_t kKeptSlots = SequenceImpl::kKeptSlots;
constexpr int32_t kKeptBufferBytes = SequenceImpl::kKeptBufferBytes;

}  // namespace

// ---- CRecordImpl

CRecordImpl::~CRecordImpl() = default;

// getItem gives this out instead of null, so callers can chain a read onto a missing field.
ICvCommTagItem* CRecordImpl::sTag0Item() {
  static InertItem item;
  return &item;
}

// Makes the items and groups once, so that a pooled record needs only clearing afterwards. The
// flag lists point into the items; those are separate heap objects, so the pointers hold until the
// items are rebuilt here.
void CRecordImpl::initByTemplate(RECORD_TEMPLATE* tmpl) {
  m_lpOwnerTemplate = tmpl;
  m_byFieldCount = tmpl ? tmpl->fieldCount : 0;
  if (m_byFieldCount == 0) return;
  m_byCurrIndex = 0;
  m_bySequenceCount = 0;
  m_lppItem.clear();
  m_lpPlainFlags.clear();
  m_lpStoringItems.clear();
  m_lpOptionalPlainFlags.clear();
  m_lpOptionalStoringItems.clear();
  m_lpSequence.clear();
  m_lppItem.resize(m_byFieldCount);
  for (int i = 0; i < m_byFieldCount; ++i) {
    const FIELD_EXT_ATTR& field = tmpl->fields[i];
    const uint8_t type = field.type();
    if (type == kCvTypeArray) {
      m_lppItem[i] = std::make_unique<CArrayItems>();
    } else if (type == kCvTypeSequence) {
      if (m_bySequenceCount == 255) continue;
      auto sequence = std::make_unique<SequenceImpl>();
      sequence->m_wSequenceId = field.tag();
      sequence->m_lpOwnerTemplate = field.nestedTemplate.get();
      // The item slot of a group stays null; isExist and removeTag recognise a group by that.
      m_lpSequence.push_back(std::move(sequence));
      ++m_bySequenceCount;
    } else if (type <= kCvTypeUInt32) {
      m_lppItem[i] = std::make_unique<CIntItem>(type, field.decimals());
    } else if (type <= kCvTypeUInt64) {
      m_lppItem[i] = std::make_unique<CLongIntItem>(type, field.decimals());
    } else if (kCvByteBufferType[type]) {
      m_lppItem[i] = std::make_unique<CVectorItem>(type);
    } else {
      m_lppItem[i] = std::make_unique<CCommonItems>();
    }
    if (ICvCommTagItem* item = m_lppItem[i].get()) {
      // Numbers and the kinds that hold nothing only clear their flag; texts and arrays have storage.
      if (type == kCvTypeArray || kCvByteBufferType[type]) {
        m_lpStoringItems.push_back(item);
        // A mandatory field without operator is left out of the optional lists, because the
        // reading that follows clearForOverwrite writes it anyway.
        if (!field.isMandatory() || field.op != kCvOpNone) m_lpOptionalStoringItems.push_back(item);
      } else {
        m_lpPlainFlags.push_back(&static_cast<CCommonItems*>(item)->m_bExist);
        if (!field.isMandatory() || field.op != kCvOpNone)
          m_lpOptionalPlainFlags.push_back(&static_cast<CCommonItems*>(item)->m_bExist);
      }
    }
  }
}

// The range check comes before the cast, which would otherwise turn tag 65537 into 1 and -1 into
// 65535.
int32_t CRecordImpl::indexOfTag(int32_t tag) const {
  if (!m_lpOwnerTemplate || tag < 0 || tag > 0xFFFF) return HashForTagId2TagIndex::kNotFound;
  return m_lpOwnerTemplate->indexOfTag(static_cast<uint16_t>(tag));
}

ICvCommTagItem* CRecordImpl::getItemByTag(int32_t tag) const { return getItemByIndex(indexOfTag(tag)); }

ICvCommTagItem* CRecordImpl::getItem(int32_t tag) {
  ICvCommTagItem* item = getItemByTag(tag);
  return item ? item : sTag0Item();
}

bool CRecordImpl::isExist(int32_t tag) {
  const int32_t index = indexOfTag(tag);
  // A field count is at most 255, so kNotFound (255) fails this test as well and needs no case of
  // its own.
  if (index >= m_byFieldCount) return false;
  if (ICvCommTagItem* item = m_lppItem[index].get()) return item->isExist(0);
  return isExistSequence(tag);
}

// Looks at items only, where isExist would go on to ask for a group.
bool CRecordImpl::isExistPure(int32_t tag) {
  ICvCommTagItem* item = getItemByTag(tag);
  return item && item->isExist(0);
}

bool CRecordImpl::isDouble(int32_t tag) {
  ICvCommTagItem* item = getItemByTag(tag);
  return item && item->isDouble();
}

// Gives -2 for a tag the template lacks, -1 for a group, which removeGroup handles, and 0 once the
// item is reset, whether or not it was present.
int32_t CRecordImpl::removeTag(int32_t tag) {
  const int32_t index = indexOfTag(tag);
  if (index >= m_byFieldCount) return -2;
  ICvCommTagItem* item = m_lppItem[index].get();
  if (!item) return -1;
  item->reset();
  return 0;
}

// Gives the group even when it is empty, so that records can be added; getGroup gives null for an
// empty one.
IGroup* CRecordImpl::setGroup(int32_t tag) { return findSequence(static_cast<uint16_t>(tag)); }

// Decodes bytes kept by delayDeserialize on the first call, so even this read changes the sequence
// and the message needs one thread at a time.
IGroup* CRecordImpl::getGroup(int32_t tag) {
  SequenceImpl* sequence = findSequence(static_cast<uint16_t>(tag));
  if (!sequence) return nullptr;
  if (!sequence->m_whetherNeedSerialization) {
    uint16_t refTag = 0;
    int32_t errNo = 0;
    const int32_t used = CCvcommMsg::DecodeSequenceInternal(sequence->m_seqBuffer, sequence->m_seqBufferLength, sequence,
                                                            sequence->m_lpOwnerTemplate, &refTag, &errNo);
    // The decoder must use up exactly the kept bytes. On a mismatch the flag stays false, so the
    // next call decodes again.
    if (used != sequence->m_seqBufferLength) return nullptr;
    sequence->m_whetherNeedSerialization = true;
  }
  return sequence->getRecordCount() > 0 ? sequence : nullptr;
}

// Gives a group that has records or still waits as raw bytes, without decoding it; null means
// there is nothing in it.
SequenceImpl* CRecordImpl::getSequence(int32_t tag) const {
  SequenceImpl* sequence = findSequence(static_cast<uint16_t>(tag));
  if (!sequence) return nullptr;
  if (sequence->getRecordCount() > 0 || !sequence->m_whetherNeedSerialization) return sequence;
  return nullptr;
}

bool CRecordImpl::isExistSequence(int32_t tag) {
  SequenceImpl* sequence = findSequence(static_cast<uint16_t>(tag));
  return sequence && sequence->getRecordCount() > 0;
}

void CRecordImpl::removeGroup(int32_t tag) {
  // The sequence object stays, so a record reused from its pool still has every group of its template.
  if (SequenceImpl* sequence = findSequence(static_cast<uint16_t>(tag))) {
    sequence->Release();
    // Release does not touch this flag. Left false, it would make the next getGroup decode the
    // bytes of the removed group.
    sequence->m_whetherNeedSerialization = true;
  }
}

// Walks the fields with a cursor kept in the record, so each call goes on where the last one
// stopped. Groups and absent items are passed over. The tag is written for passed fields too, so
// it means something only when an item is returned.
ICvCommTagItem* CRecordImpl::getPureTag(uint16_t* tag) {
  while (m_byCurrIndex < m_byFieldCount) {
    const int32_t index = m_byCurrIndex++;
    if (tag) *tag = m_lpOwnerTemplate->fields[index].tag();
    ICvCommTagItem* item = m_lppItem[index].get();
    if (item && item->isExist(0)) return item;
  }
  return nullptr;
}

namespace {

// initByTemplate listed the flags to clear and the items with storage. A text only clears its flag too
// unless it has storage to give back.
void clearItems(const std::vector<uint8_t*>& plainFlags, const std::vector<ICvCommTagItem*>& storingItems) {
#pragma GCC unroll 4
  for (uint8_t* flag : plainFlags) *flag = 0;
  for (ICvCommTagItem* item : storingItems) {
    auto* common = static_cast<CCommonItems*>(item);
    // The list also holds arrays, so the type is tested before the cast. A text buffer of 1024
    // bytes stays for reuse; one of 1025 goes through reset.
    if (kCvByteBufferType[common->m_byType] && static_cast<CVectorItem*>(item)->m_iBuffSize <= 1024) {
      common->m_bExist = 0;
    } else {
      item->reset();
    }
  }
}

}  // namespace

// Clears the items only; setFree is the call that empties the groups as well.
void CRecordImpl::reset() { clearItems(m_lpPlainFlags, m_lpStoringItems); }

// Mandatory fields without operator keep their old values and flags, so this suits only a record
// whose next reading writes all of them.
void CRecordImpl::clearForOverwrite() {
  freeSequences();
  clearItems(m_lpOptionalPlainFlags, m_lpOptionalStoringItems);
}

void CRecordImpl::freeSequences() {
  for (auto& sequence : m_lpSequence)
    if (sequence && !sequence->setFreeKeepingAll()) sequence->setFree();
}

void CRecordImpl::setFree() {
  freeSequences();
  reset();
}

// Groups go first and the record itself last: the pool expects clean objects, and another thread
// may take this one as soon as freeRecord has put it back.
uint64_t CRecordImpl::Release() {
  for (auto& sequence : m_lpSequence)
    if (sequence) sequence->Release();
  reset();
  if (m_lpOwnerTemplate) {
    m_lpOwnerTemplate->freeRecord(this);
  } else {
    delete this;
  }
  return 0;
}

// ---- SequenceImpl

SequenceImpl::~SequenceImpl() {
  // Deletes the records in all slots, used or spare, instead of returning them, so tearing down a
  // sequence needs no pool.
  for (CRecordImpl* record : m_lppRecords) delete record;
  std::free(m_seqBuffer);
}

// Fills the empty slots from "from" up to but not including "to", under a single lock. A slot
// stays null if no record could be made.
void SequenceImpl::fillSlots(int32_t from, int32_t to) {
  if (!m_lpOwnerTemplate) return;
  m_lpOwnerTemplate->lockRecords();
  for (int32_t i = from; i < to; ++i)
    if (!m_lppRecords[i]) m_lppRecords[i] = m_lpOwnerTemplate->newRecordNoLock();
  m_lpOwnerTemplate->unlockRecords();
}

// Handles the two cases where no record waits at the next position: slots emptied by an earlier
// setFree, and a full slot list. With 16 of 16 slots used, the list grows to 32 and slots 16 to 31
// are filled, kMaxRecords permitting. The count rises only once a record is there, so a failure
// adds nothing.
CRecordImpl* SequenceImpl::nextRecordFromPool() {
  const int32_t count = m_wRecordCount;
  int32_t size = m_wRecordSize;
  if (count >= kMaxRecords || !m_lpOwnerTemplate) return nullptr;
  if (count < size && !m_lppRecords[count]) {
    fillSlots(count, std::min(count + kSlotBatch, size));
  } else if (count == size) {
    size = std::min(count + kSlotBatch, kMaxRecords);
    m_lppRecords.resize(size, nullptr);
    m_wRecordSize = static_cast<uint16_t>(size);
    fillSlots(count, size);
  }
  CRecordImpl* record = m_lppRecords[count];
  if (!record) return nullptr;
  m_wRecordCount = static_cast<uint16_t>(count + 1);
  return record;
}

IRecord* SequenceImpl::addRecord() { return nextRecord(); }

// Returns the new total, not the number added: 5 more on top of 3 gives 8. A result of 0 means
// that nothing was added.
int32_t SequenceImpl::addRecords(int32_t n) {
  if (n < 1 || !m_lpOwnerTemplate) return 0;
  const int32_t count = m_wRecordCount;
  // Subtracting instead of adding keeps a huge n from overflowing.
  if (n > kMaxRecords - count) return 0;
  const int32_t wanted = count + n;
  const int32_t size = m_wRecordSize;
  if (size < wanted) {
    m_lppRecords.resize(wanted, nullptr);
    m_wRecordSize = static_cast<uint16_t>(wanted);
    fillSlots(0, wanted);
  } else if (!m_lppRecords[wanted - 1]) {
    fillSlots(0, wanted);
  }
  // Only positions below m_wStaleRecords can hold old fields. With no records in use, 5 wanted and
  // 3 stale, slots 0 to 2 are cleared.
  for (int32_t i = count; i < std::min<int32_t>(wanted, m_wStaleRecords); ++i)
    if (m_lppRecords[i]) m_lppRecords[i]->setFree();
  m_wRecordCount = static_cast<uint16_t>(wanted);
  return wanted;
}

IRecord* SequenceImpl::getRecord(int32_t index) { return recordAt(index); }

// Copies the bytes, so the caller's buffer may go afterwards, and leaves the decoding to getGroup.
// Success gives len + 4, so 100 bytes return 104 and an empty group 4; -1 means that the sequence
// is unchanged.
int32_t SequenceImpl::delayDeserialize(const uint8_t* bytes, int32_t len) {
  if (len < 0) return -1;
  if (m_seqBufferSize < len) {
    auto* grown = static_cast<uint8_t*>(std::realloc(m_seqBuffer, static_cast<size_t>(len)));
    if (!grown) return -1;
    m_seqBuffer = grown;
    m_seqBufferSize = len;
  }
  m_whetherNeedSerialization = false;
  m_seqBufferLength = len;
  if (len > 0) std::memcpy(m_seqBuffer, bytes, static_cast<size_t>(len));
  return len + 4;
}

// Clearing the fields of small records one by one was a sixth of reading an order book, and clearing a
// snapshot's a tenth; records that a reading will overwrite are left to be cleared by whoever else takes
// them. The records given back to the pool go clean.
inline bool leavesRecords(const RECORD_TEMPLATE* tmpl) {
  return tmpl && (tmpl->plainNumbers || tmpl->firstPlanWritesAll);
}

// Small enough to be inlined into freeSequences, which meets it for every sequence of every record it frees.
bool SequenceImpl::setFreeKeepingAll() {
  // Each condition rules out one kind of work: records to clear, slots to give back, a buffer to
  // shrink. If any is needed, nothing is changed and setFree takes the long way.
  if ((m_wRecordCount == 0 || leavesRecords(m_lpOwnerTemplate)) && m_wRecordSize <= kKeptSlots &&
      m_seqBufferSize <= kKeptBufferBytes) {
    // What the general steps of setFree come to.
    if (m_wRecordCount > m_wStaleRecords) m_wStaleRecords = m_wRecordCount;
    // Comes after the stale mark is raised, which needs the old count.
    m_wRecordCount = 0;
    m_whetherNeedSerialization = true;
    return true;
  }
  return false;
}

void SequenceImpl::setFree() {
  if (setFreeKeepingAll()) return;
  // Despite its name, this is the number of leading records left uncleared, and the loop below
  // starts there. If records may stay as they are and kKeptSlots + 5 are in use, only the last 5
  // are cleared.
  int32_t cleared = 0;
  if (leavesRecords(m_lpOwnerTemplate)) {
    cleared = std::min<int32_t>(m_wRecordCount, kKeptSlots);
    m_wStaleRecords = static_cast<uint16_t>(std::max<int32_t>(m_wStaleRecords, cleared));
  }
  for (int32_t i = cleared; i < m_wRecordCount; ++i)
    if (m_lppRecords[i]) m_lppRecords[i]->setFree();
  // Clearing is finished before the lock is taken, since it may lock the pools of nested groups.
  // The slot count stays as it is, so nextRecordFromPool later meets these empty slots and refills
  // them.
  if (m_wRecordSize > kKeptSlots && m_lpOwnerTemplate) {
    m_lpOwnerTemplate->lockRecords();
    for (int32_t i = kKeptSlots; i < m_wRecordSize && m_lppRecords[i]; ++i) {
      m_lpOwnerTemplate->freeRecordNoLock(m_lppRecords[i]);
      m_lppRecords[i] = nullptr;
    }
    m_lpOwnerTemplate->unlockRecords();
  }
  m_wRecordCount = 0;
  m_whetherNeedSerialization = true;
  if (m_seqBufferSize > kKeptBufferBytes) {
    auto* shrunk = static_cast<uint8_t*>(std::realloc(m_seqBuffer, kKeptBufferBytes));
    // If shrinking fails, the larger buffer simply stays in use.
    if (shrunk) {
      m_seqBuffer = shrunk;
      m_seqBufferSize = kKeptBufferBytes;
      m_seqBufferLength = std::min(m_seqBufferLength, kKeptBufferBytes);
    }
  }
}

// Gives up all records and slots, where setFree would keep some. The pool lock must not be held
// here, because each record's Release takes it through freeRecord and the lock is not recursive.
uint64_t SequenceImpl::Release() {
  for (CRecordImpl* record : m_lppRecords)
    if (record) record->Release();
  m_lppRecords.clear();
  m_wRecordCount = 0;
  m_wRecordSize = 0;
  m_wStaleRecords = 0;
  return 0;
}
