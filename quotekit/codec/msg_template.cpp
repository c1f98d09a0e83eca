/*
 * Finds templates by business, packet type and function id, and hands out their records from one
 * pool per template. A lookup goes through the business index to a business and from there to a
 * function hash.
 */
#include "quotekit/codec/msg_template.h"

#include "quotekit/codec/record.h"

namespace {

constexpr int32_t kRecordPoolSize = 16;

// A record without fields is new and gets built from the template; a reused one keeps its items. A
// record made by the fallback allocation here is missing from the pool's count of made objects.
CRecordImpl* buildIfNew(CRecordImpl* record, RECORD_TEMPLATE* tmpl) {
  if (!record) {
    record = new (std::nothrow) CRecordImpl();
    if (!record) return nullptr;
  }
  if (record->getFieldCount() == 0) record->initByTemplate(tmpl);
  return record;
}

}  // namespace

// Tags 1 and 33 share bucket 1 (33 & 0x1F), so the full tag is compared. A repeated tag leaves
// count_ unchanged.
void HashForTagId2TagIndex::insert(uint16_t tag, uint8_t position) {
  for (auto& pair : buckets_[tag & 0x1F]) {
    if (pair.first == tag) {
      pair.second = position;
      return;
    }
  }
  buckets_[tag & 0x1F].emplace_back(tag, position);
  ++count_;
}

RECORD_TEMPLATE::RECORD_TEMPLATE() : recordPool(std::make_unique<MyObjectList<CRecordImpl>>(kRecordPoolSize)) {}

RECORD_TEMPLATE::~RECORD_TEMPLATE() { recordPool.reset(); }

CRecordImpl* RECORD_TEMPLATE::newRecord() { return buildIfNew(recordPool->newObject(), this); }

CRecordImpl* RECORD_TEMPLATE::newRecordNoLock() { return buildIfNew(recordPool->newObjectNoLock(), this); }

void RECORD_TEMPLATE::freeRecord(CRecordImpl* record) { recordPool->freeObject(record); }

void RECORD_TEMPLATE::freeRecordNoLock(CRecordImpl* record) { recordPool->freeObjectNoLock(record); }

void RECORD_TEMPLATE::lockRecords() { recordPool->lockList(); }

void RECORD_TEMPLATE::unlockRecords() { recordPool->unLockList(); }

// The mask gives a negative id a bucket too: -1 & 0x1FF is 511.
RECORD_TEMPLATE* CvFunctionHash::find(int32_t functionId) const {
  for (const auto& pair : buckets_[functionId & 0x1FF])
    if (pair.first == functionId) return pair.second.get();
  return nullptr;
}

void CvFunctionHash::insert(int32_t functionId, std::unique_ptr<RECORD_TEMPLATE> tmpl) {
  for (auto& pair : buckets_[functionId & 0x1FF]) {
    if (pair.first == functionId) {
      // The replaced template is destroyed here, so a pointer that find gave out for this id is no
      // longer valid.
      pair.second = std::move(tmpl);
      return;
    }
  }
  buckets_[functionId & 0x1FF].emplace_back(functionId, std::move(tmpl));
  ++count_;
}

CMsgTemplateSet::CMsgTemplateSet() : m_wBizID2BizIndex(65536, kNoBusiness) {}

CMsgTemplateSet::~CMsgTemplateSet() = default;

const CTemplateSetInBiz* CMsgTemplateSet::findBusiness(uint32_t bizId) const {
  const uint16_t index = m_wBizID2BizIndex[bizId & 0xFFFF];
  // kNoBusiness is 65535 and fails this test as long as fewer than 65536 businesses are loaded.
  if (index >= m_BizTemplateVector.size()) return nullptr;
  return m_BizTemplateVector[index].get();
}

RECORD_TEMPLATE* CMsgTemplateSet::findTemplate(uint32_t bizId, uint32_t packetType, int32_t functionId) const {
  const CTemplateSetInBiz* business = findBusiness(bizId);
  return business ? business->findTemplate(packetType, functionId) : nullptr;
}
