/*
 * Turns a head record and an optional body record into one run of bytes and back. The head's
 * business id, packet type and function select the body's template, so they must be set before
 * anything binds a body; a bound body is kept even if the head changes later. Encoding appends
 * head and body to the message's own buffer, while decoding reads the head first and uses it to
 * find the template for the rest. The last Release clears the message and pools or deletes it.
 */
#include "quotekit/codec/cvcomm_msg.h"

#include <cstdio>
#include <cstdlib>

#include "quotekit/codec/message_factory.h"
#include "quotekit/codec/msg_template.h"
#include "quotekit/codec/codec_log.h"
#include "quotekit/codec/record.h"

namespace {

// Indexed by CvCodecError, so the order and number of texts must match kCvErrOk (0) to
// kCvErrUnknown (7).
constexpr const char* kErrorTexts[] = {
    "成功", "没有对应的模板", "必须的tag未出现", "tag类型不匹配", "没有内存", "消息太长", "消息不规范",
    "未知错误，可能是模板不匹配",
};

constexpr int32_t kTagUsrKey = 7;
constexpr int32_t kTagSessionID = 8;
constexpr int32_t kTagHeadErrorNo = 19;
constexpr int32_t kTagHeadErrorInfo = 20;

}  // namespace

const char* CvCodecErrorText(int32_t errNo) {
  if (errNo < 0 || errNo > kCvErrUnknown) errNo = kCvErrUnknown;
  return kErrorTexts[errNo];
}

ICvCommTagItem* ICvCommMessage::getItem(int32_t) { return CRecordImpl::sTag0Item(); }

CCvcommMsg::CCvcommMsg() {
  m_lpBuffer = static_cast<uint8_t*>(std::malloc(kKeptBufferBytes));
  // The size must never claim bytes that are not there: after a failed malloc it is 0 beside the
  // null pointer.
  m_iSize = m_lpBuffer ? kKeptBufferBytes : 0;
}

CCvcommMsg::~CCvcommMsg() {
  // The body goes back to its template's pool, while the head belongs to the message alone and is
  // deleted.
  releaseBody();
  delete m_lpHead;
  std::free(m_lpBuffer);
}

// ---- Head fields

// A head field by index through getInt32; 0 without head or slot. Every item is a CCommonItems, and one of
// a 32-bit or narrower type is a CIntItem: its value is read without the virtual call, since every received
// message looks up its body template by three of them.
static int32_t headInt(CRecordImpl* head, int32_t index) {
  ICvCommTagItem* item = head ? head->getItemByIndex(index) : nullptr;
  if (!item) return 0;
  // Relies on the numbering of the types: each one up to kCvTypeUInt32 must be stored in a
  // CIntItem, or the cast below reads the wrong kind of object.
  if (static_cast<CCommonItems*>(item)->m_byType <= kCvTypeUInt32) {
    const auto* number = static_cast<CIntItem*>(item);
    return number->m_bExist ? static_cast<int32_t>(number->m_dwValue) : 0;
  }
  return static_cast<int32_t>(item->getInt32(0));
}

int32_t CCvcommMsg::getBizID() { return headInt(m_lpHead, 0); }

int32_t CCvcommMsg::getFunction() { return headInt(m_lpHead, 1); }

int32_t CCvcommMsg::getPacketType() { return headInt(m_lpHead, 2); }

static const uint8_t* headBytes(CRecordImpl* head, int32_t tag, int32_t* len) {
  ICvCommTagItem* item = head ? head->getItemByTag(tag) : nullptr;
  return item ? item->getRawData(0, len) : nullptr;
}

const uint8_t* CCvcommMsg::getSessionID(int32_t* len) { return headBytes(m_lpHead, kTagSessionID, len); }

const uint8_t* CCvcommMsg::getUsrKey(int32_t* len) { return headBytes(m_lpHead, kTagUsrKey, len); }

int32_t CCvcommMsg::getHeadErrorNo() {
  ICvCommTagItem* item = m_lpHead ? m_lpHead->getItemByTag(kTagHeadErrorNo) : nullptr;
  return item ? static_cast<int32_t>(item->getInt32(0)) : 0;
}

const uint8_t* CCvcommMsg::getHeadErrorInfo(int32_t* len) { return headBytes(m_lpHead, kTagHeadErrorInfo, len); }

static int32_t setHeadInt(CRecordImpl* head, int32_t index, uint32_t value) {
  ICvCommTagItem* item = head ? head->getItemByIndex(index) : nullptr;
  if (!item) return -1;
  item->setInt32(value, 0);
  return 0;
}

int32_t CCvcommMsg::setBizID(uint32_t value) { return setHeadInt(m_lpHead, 0, value); }

int32_t CCvcommMsg::setFunction(uint32_t value) { return setHeadInt(m_lpHead, 1, value); }

int32_t CCvcommMsg::setPacketType(uint32_t value) { return setHeadInt(m_lpHead, 2, value); }

static int32_t setHeadBytes(CRecordImpl* head, int32_t tag, const uint8_t* bytes, int32_t len) {
  ICvCommTagItem* item = head ? head->getItemByTag(tag) : nullptr;
  if (!item) return -1;
  item->setRawData(bytes, 0, len);
  return 0;
}

int32_t CCvcommMsg::setSessionID(const uint8_t* bytes, int32_t len) {
  return setHeadBytes(m_lpHead, kTagSessionID, bytes, len);
}

int32_t CCvcommMsg::setUsrKey(const uint8_t* bytes, int32_t len) { return setHeadBytes(m_lpHead, kTagUsrKey, bytes, len); }

// ---- Errors

const char* CCvcommMsg::getLastErrInfo() {
  // Also overwrites the stored number, so errNo() answers 7 afterwards.
  if (m_iErrNo < 0 || m_iErrNo > kCvErrUnknown) m_iErrNo = kCvErrUnknown;
  char text[160];
  std::snprintf(text, sizeof text, "%s Tag: %d", CvCodecErrorText(m_iErrNo), m_wRefTag);
  // Kept in a member because the returned pointer has to outlive the local array.
  m_szErrInfo = text;
  return m_szErrInfo.c_str();
}

// ---- Body

RECORD_TEMPLATE* CCvcommMsg::findBodyTemplate() {
  if (!m_lpTemplateSet) return nullptr;
  // Only the low 16 bits of the business id and the low 8 of the packet type take part in the
  // lookup: 0x10001 is looked up as 1, and a packet type of 0x1FF as 0xFF.
  const uint32_t bizId = static_cast<uint32_t>(headInt(m_lpHead, 0)) & 0xFFFF;
  const int32_t function = headInt(m_lpHead, 1);
  const uint32_t packetType = static_cast<uint32_t>(headInt(m_lpHead, 2)) & 0xFF;
  return m_lpTemplateSet->findTemplate(bizId, packetType, function);
}

void CCvcommMsg::releaseBody() {
  if (!m_lpBody) return;
  // The values are freed before the record goes back, so the pool does not hold on to this
  // message's data.
  m_lpBody->setFree();
  if (m_lpBody->m_lpOwnerTemplate) {
    m_lpBody->m_lpOwnerTemplate->freeRecord(m_lpBody);
  } else {
    delete m_lpBody;
  }
  m_lpBody = nullptr;
}

void CCvcommMsg::setCorrectBody() {
  if (m_lpBody) return;
  RECORD_TEMPLATE* tmpl = findBodyTemplate();
  if (!tmpl) {
    cvcodec_detail::codecLog("Err Msg, Biz:%d  Func:%d  PackType:%d\n", getBizID(), getFunction(), getPacketType());
    return;
  }
  // newRecord can give null, which is why callers test m_lpBody again after binding.
  m_lpBody = tmpl->newRecord();
}

ICvCommTagItem* CCvcommMsg::getItem(int32_t tag) {
  setCorrectBody();
  ICvCommTagItem* item = m_lpBody ? m_lpBody->getItemByTag(tag) : nullptr;
  return item ? item : CRecordImpl::sTag0Item();
}

IRecord* CCvcommMsg::getHead() { return m_lpHead; }

IRecord* CCvcommMsg::getBody() {
  setCorrectBody();
  return m_lpBody;
}

IGroup* CCvcommMsg::getGroup(int32_t tag) { return m_lpBody ? m_lpBody->getGroup(tag) : nullptr; }

IGroup* CCvcommMsg::setGroup(int32_t tag) {
  setCorrectBody();
  return m_lpBody ? m_lpBody->setGroup(tag) : nullptr;
}

int32_t CCvcommMsg::isExist(int32_t tag) { return m_lpBody ? m_lpBody->isExist(tag) : 0; }

int32_t CCvcommMsg::removeTag(int32_t tag) {
  // Binding here means that even a removal can leave a body behind, which getBuffer will then
  // encode.
  setCorrectBody();
  return m_lpBody ? m_lpBody->removeTag(tag) : 0;
}

void CCvcommMsg::clear() {
  // The error number and tag are left alone; setBuffer depends on this when it clears after a
  // failure and still reports the reason.
  if (m_lpHead) m_lpHead->setFree();
  releaseBody();
}

// ---- Encoding and decoding

const uint8_t* CCvcommMsg::getBuffer(int32_t* len) {
  if (len) *len = 0;
  // A pooled message keeps both from its last use; the tag belongs to the error number.
  m_iErrNo = 0;
  m_wRefTag = 0;
  // The count of used bytes includes the headroom. A head of 20 bytes and a body of 30 bring it to
  // 66, and the caller is told 66 - 16 = 50.
  m_iDataLen = kBufferHeadroom;
  if (!m_lpHead || !m_lpHead->m_lpOwnerTemplate) {
    m_iErrNo = kCvErrNoTemplate;
    return nullptr;
  }
  // The encoder may move the buffer while growing it, so it takes the pointer's address, and the
  // result is computed from m_lpBuffer only after both records are written.
  if (EncodeFirstRecord(m_lpHead, m_lpHead->m_lpOwnerTemplate, &m_lpBuffer, &m_iDataLen, &m_iSize, &m_wRefTag,
                        &m_iErrNo) != 0)
    return nullptr;
  // Nothing is bound here: a message whose body was never touched is encoded as its head alone.
  if (m_lpBody && EncodeFirstRecord(m_lpBody, m_lpBody->m_lpOwnerTemplate, &m_lpBuffer, &m_iDataLen, &m_iSize,
                                    &m_wRefTag, &m_iErrNo) != 0)
    return nullptr;
  if (len) *len = m_iDataLen - kBufferHeadroom;
  return m_lpBuffer + kBufferHeadroom;
}

int32_t CCvcommMsg::setBuffer(const uint8_t* bytes, int32_t len) {
  m_iErrNo = 0;
  m_wRefTag = 0;
  if (!m_lpHead || (!bytes && len > 0) || len < 0) {
    m_iErrNo = kCvErrUnknown;
    return -1;
  }
  const int32_t headLen = DecodeFirstRecord(bytes, len, m_lpHead, &m_wRefTag, &m_iErrNo);
  if (headLen <= 0) {
    // Gives a failure that came without a number one of its own, so that a failed call does not
    // read as success in errNo().
    if (m_iErrNo == 0) m_iErrNo = kCvErrUnknown;
    clear();
    return -1;
  }
  // A message may end with its head; no template is looked up then.
  if (headLen == len) return 0;
  RECORD_TEMPLATE* tmpl = findBodyTemplate();
  if (!tmpl) {
    m_iErrNo = kCvErrNoTemplate;
    clear();
    return -2;
  }
  if (!m_lpBody) {
    m_lpBody = tmpl->newRecord();
    if (!m_lpBody) {
      cvcodec_detail::codecLog("内存不足\n");
      return -3;
    }
  }
  const int32_t bodyLen = DecodeFirstRecord(bytes + headLen, len - headLen, m_lpBody, &m_wRefTag, &m_iErrNo);
  if (bodyLen < 1) {
    if (m_iErrNo == 0) m_iErrNo = kCvErrUnknown;
    clear();
    return -4;
  }
  // The body must use up exactly what the head left: with 100 bytes and a head of 20, a body of 80
  // passes and one of 75 means that the template does not fit the data.
  if (headLen + bodyLen != len) {
    cvcodec_detail::codecLog("发现模板不匹配\n");
    clear();
    m_iErrNo = kCvErrUnknown;
    return -5;
  }
  return 0;
}

// ---- References

uint64_t CCvcommMsg::AddRef() {
  // The count starts at 0, so the first holder has to call this as well.
  ++m_iRefs;
  return 0;
}

uint64_t CCvcommMsg::Release() {
  // A message that was never referenced stays as it is: it is neither cleared nor given back.
  if (m_iRefs <= 0) return 0;
  // Copied to a local because the object may be deleted or back in the pool by the time the count
  // is returned.
  const int32_t left = --m_iRefs;
  if (left == 0) {
    clear();
    // A buffer that grew for one large message, say to 8192 bytes, shrinks to 1024 so that pooled
    // messages stay small. If realloc fails, the old buffer and its size both remain valid.
    if (m_iSize > kKeptBufferBytes) {
      if (auto* shrunk = static_cast<uint8_t*>(std::realloc(m_lpBuffer, kKeptBufferBytes))) {
        m_lpBuffer = shrunk;
        m_iSize = kKeptBufferBytes;
      }
    }
    // Without a factory or its pool the message deletes itself, so it must have been created with
    // new.
    CCvComMessageFactory* factory = m_lpTemplateSet ? m_lpTemplateSet->m_lpMessageFactory : nullptr;
    if (factory && factory->m_lpMsgPool()) {
      factory->m_lpMsgPool()->freeObject(this);
    } else {
      delete this;
    }
  }
  return static_cast<uint64_t>(left);
}
