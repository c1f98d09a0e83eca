// Records and sequences: the field values of one head, body or group entry, laid out by a record
// template, and the repeated groups that hold records of a nested template.
//
// A record, its items and its sequences belong to one message and are used by one thread at a time;
// the only lock is the record pool of each template. Records point at their template without owning
// it: they must not outlive the template set (and so the factory) they came from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quotekit/codec/cv_known.h"
#include "quotekit/codec/tag_item.h"

struct RECORD_TEMPLATE;
class SequenceImpl;
class IGroup;

// Field access by tag. A missing item is no item: getItem never gives null but a shared inert item
// (CRecordImpl::sTag0Item) whose reads give 0, 0.0, false or the empty text and whose writes do
// nothing, so callers may chain reads and writes without checking. Groups and records are null when
// missing.
class IRecord : public ICVKnown {
 public:
  virtual ICvCommTagItem* getItem(int32_t tag) = 0;
  [[nodiscard]] virtual int32_t removeTag(int32_t tag) = 0;
  virtual IGroup* setGroup(int32_t tag) = 0;
  virtual IGroup* getGroup(int32_t tag) = 0;
  virtual bool isExist(int32_t tag) = 0;
  virtual void removeGroup(int32_t tag) = 0;
  virtual ICvCommTagItem* getPureTag(uint16_t* tag) = 0;
  virtual bool isExistPure(int32_t tag) = 0;
  virtual bool isExistSequence(int32_t tag) = 0;
  virtual bool isDouble(int32_t tag) = 0;
};

// A repeated group.
class IGroup : public ICVKnown {
 public:
  // The next record to fill (null when none can be had); the count grows by one.
  [[nodiscard]] virtual IRecord* addRecord() = 0;
  // Makes n more records available; the new count, or 0 for n below 1.
  virtual int32_t addRecords(int32_t n) = 0;
  virtual IRecord* getRecord(int32_t index) = 0;
  virtual int32_t getRecordCount() = 0;
};

class CRecordImpl : public IRecord {
 public:
  CRecordImpl() = default;
  ~CRecordImpl() override;

  // The shared inert item given for a tag the template lacks.
  static ICvCommTagItem* sTag0Item();

  ICvCommTagItem* getItem(int32_t tag) override;
  // 0 the field is now absent; -1 a sequence field; -2 an unknown tag.
  [[nodiscard]] int32_t removeTag(int32_t tag) override;
  // The sequence to fill, whatever it holds.
  IGroup* setGroup(int32_t tag) override;
  // The sequence for reading, decoding kept bytes on first access; null when there is none, decoding
  // fails or it holds no record.
  IGroup* getGroup(int32_t tag) override;
  bool isExist(int32_t tag) override;
  // Empties the tag's group: its records go back to their pool and kept bytes are dropped.
  void removeGroup(int32_t tag) override;
  // Walks the fields from a cursor that nothing rewinds; the next present item, or null at the end.
  ICvCommTagItem* getPureTag(uint16_t* tag) override;
  bool isExistPure(int32_t tag) override;
  bool isExistSequence(int32_t tag) override;
  bool isDouble(int32_t tag) override;
  // Sends the record's sequences and the record back to their templates' pools.
  uint64_t Release() override;

  int32_t getFieldCount() const { return m_byFieldCount; }
  // Builds the record once; a record taken from a pool is already built.
  void initByTemplate(RECORD_TEMPLATE* tmpl);
  // The item in a slot; null outside the fields and for a sequence field.
  ICvCommTagItem* getItemByIndex(int32_t index) const {
    return index >= 0 && index < m_byFieldCount ? m_lppItem[index].get() : nullptr;
  }
  ICvCommTagItem* getItemByTag(int32_t tag) const;
  // Every slot, getFieldCount() of them (empty for a sequence field): for the decoder's inner loops.
  const std::unique_ptr<ICvCommTagItem>* itemSlots() const { return m_lppItem.data(); }
  // For the encoder: the sequence when it holds records or kept bytes, else null.
  SequenceImpl* getSequence(int32_t tag) const;
  SequenceImpl* findSequence(uint16_t id) const;
  // Makes every field absent; sequences and the cursor stay.
  void reset();
  // What a reading that writes every mandatory field needs before it reads over this record: the optional
  // fields and those with an operator made absent (a default that cannot be stored must not leave an old
  // value), every sequence freed as setFree() frees it. The other fields keep whatever they hold until the
  // reading writes them.
  void clearForOverwrite();
  // Frees every sequence for reuse, then reset(). The record stays with its owner.
  void setFree();

  RECORD_TEMPLATE* m_lpOwnerTemplate = nullptr;

 private:
  int32_t indexOfTag(int32_t tag) const;
  void freeSequences();

  std::vector<std::unique_ptr<ICvCommTagItem>> m_lppItem;
  // What reset() clears: the presence flags of the items that hold no storage, and the other items.
  std::vector<uint8_t*> m_lpPlainFlags;
  std::vector<ICvCommTagItem*> m_lpStoringItems;
  // The same two kinds restricted to the optional fields and those with an operator, for clearForOverwrite().
  std::vector<uint8_t*> m_lpOptionalPlainFlags;
  std::vector<ICvCommTagItem*> m_lpOptionalStoringItems;
  std::vector<std::unique_ptr<SequenceImpl>> m_lpSequence;
  uint8_t m_byFieldCount = 0;
  uint8_t m_bySequenceCount = 0;
  uint8_t m_byCurrIndex = 0;
};

class SequenceImpl : public IGroup {
 public:
  static constexpr int32_t kMaxRecords = 65535;
  // What setFree() keeps for the next message.
  static constexpr int32_t kKeptSlots = 30;
  static constexpr int32_t kKeptBufferBytes = 1024;

  SequenceImpl() = default;
  ~SequenceImpl() override;

  // Null when the sequence already holds kMaxRecords records.
  [[nodiscard]] IRecord* addRecord() override;
  int32_t addRecords(int32_t n) override;
  IRecord* getRecord(int32_t index) override;
  int32_t getRecordCount() override { return m_wRecordCount; }
  // Returns every record to its template's pool and drops the slots.
  uint64_t Release() override;

  CRecordImpl* recordAt(int32_t index) const {
    return index >= 0 && index < m_wRecordCount ? m_lppRecords[index] : nullptr;
  }
  CRecordImpl* nextRecord() {
    // A prepared slot is the common case: the slots of the last message are kept.
    const uint16_t count = m_wRecordCount;
    CRecordImpl* record = count < m_wRecordSize ? m_lppRecords[count] : nullptr;
    if (!record || !m_lpOwnerTemplate) return nextRecordFromPool();
    if (count < m_wStaleRecords) [[unlikely]] record->setFree();
    m_wRecordCount = static_cast<uint16_t>(count + 1);
    return record;
  }
  // nextRecord for a reading that writes every field of a record built from the template (the plain-number
  // loop, or the plan of a first record after clearForOverwrite): a record that still holds the fields of an
  // earlier message comes as it is. The caller clears one that is not built from the template before
  // reading into it.
  CRecordImpl* nextRecordToOverwrite() {
    const uint16_t count = m_wRecordCount;
    CRecordImpl* record = count < m_wRecordSize ? m_lppRecords[count] : nullptr;
    if (!record || !m_lpOwnerTemplate) return nextRecordFromPool();
    m_wRecordCount = static_cast<uint16_t>(count + 1);
    return record;
  }
  // Keeps a copy of len encoded bytes for decoding on first read; len + 4 (the bytes the wire length
  // and they take), or -1 when memory runs out.
  [[nodiscard]] int32_t delayDeserialize(const uint8_t* bytes, int32_t len);
  // Clears the records in use for the next message, keeps up to 30 prepared and returns the rest.
  void setFree();
  // The common case of setFree(), every record and slot kept as it is; false (nothing done) otherwise.
  bool setFreeKeepingAll();

  bool m_whetherNeedSerialization = true;  // false while kept bytes wait to be decoded
  uint8_t* m_seqBuffer = nullptr;
  int32_t m_seqBufferLength = 0;
  int32_t m_seqBufferSize = 0;
  uint16_t m_wSequenceId = 0;
  RECORD_TEMPLATE* m_lpOwnerTemplate = nullptr;

  int32_t preparedSlots() const { return m_wRecordSize; }
  bool slotFilled(int32_t index) const {
    return index >= 0 && index < m_wRecordSize && m_lppRecords[index] != nullptr;
  }

 private:
  void fillSlots(int32_t from, int32_t to);
  CRecordImpl* nextRecordFromPool();

  std::vector<CRecordImpl*> m_lppRecords;  // owned; a slot may be empty
  uint16_t m_wRecordCount = 0;
  uint16_t m_wRecordSize = 0;
  // The kept records below this index may still hold the fields of an earlier message: setFree leaves the
  // records of a plain-number template, or of one whose first plan writes all, as they are (those readings
  // write all of a record's fields), and every other taker clears such a record first. Never beyond
  // kKeptSlots.
  uint16_t m_wStaleRecords = 0;
};

// Inline: the decoder looks up the sequence of every sequence field it reads.
inline SequenceImpl* CRecordImpl::findSequence(uint16_t id) const {
  for (const auto& sequence : m_lpSequence)
    if (sequence && sequence->m_wSequenceId == id) return sequence.get();
  return nullptr;
}
