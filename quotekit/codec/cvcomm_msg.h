// The quote message: a head record (business, function, packet type, session id, user key, the
// server's error) followed by a body record whose template the head selects; encoded into one run of
// bytes and decoded back, with reference counting so that it returns to its factory's pool.
//
// A message has no lock and is used by one thread at a time (filled by the thread that builds the
// request, encoded on the sending side; or made, decoded and read on the network thread). It points at
// its factory's template set and must not be used after the factory is gone.
#pragma once

#include <cstdint>
#include <string>

#include "quotekit/codec/cv_known.h"

class ICvCommTagItem;
class IRecord;
class IGroup;
class CRecordImpl;
class SequenceImpl;
class CMsgTemplateSet;
struct RECORD_TEMPLATE;
struct FIELD_EXT_ATTR;

// Codec error numbers (m_iErrNo) and their texts.
enum CvCodecError : int32_t {
  kCvErrOk = 0,
  kCvErrNoTemplate = 1,
  kCvErrMissingTag = 2,
  kCvErrTypeMismatch = 3,
  kCvErrNoMemory = 4,
  kCvErrTooLong = 5,
  kCvErrMalformed = 6,
  kCvErrUnknown = 7,
};

// The text of an error number 0 to 7; numbers outside give the text of 7.
const char* CvCodecErrorText(int32_t errNo);

// The abstract message. Every operation here answers 0, null or nothing, except getItem, which gives the
// shared inert item (CRecordImpl::sTag0Item) so that reads and writes through it can be chained.
class ICvCommMessage : public ICVKnown {
 public:
  virtual int32_t getBizID() { return 0; }
  virtual int32_t getFunction() { return 0; }
  virtual int32_t getPacketType() { return 0; }
  virtual const uint8_t* getSessionID(int32_t* /*len*/) {
    return nullptr;
  }
  virtual const uint8_t* getUsrKey(int32_t* /*len*/) {
    return nullptr;
  }
  virtual int32_t getHeadErrorNo() { return 0; }
  virtual const uint8_t* getHeadErrorInfo(int32_t* /*len*/) {
    return nullptr;
  }
  [[nodiscard]] virtual int32_t setBizID(uint32_t) { return 0; }
  [[nodiscard]] virtual int32_t setFunction(uint32_t) { return 0; }
  [[nodiscard]] virtual int32_t setPacketType(uint32_t) { return 0; }
  [[nodiscard]] virtual int32_t setSessionID(const uint8_t*, int32_t) { return 0; }
  [[nodiscard]] virtual int32_t setUsrKey(const uint8_t*, int32_t) { return 0; }
  virtual const char* getLastErrInfo() { return nullptr; }
  virtual void clear() {}
  virtual void setCorrectBody() {}
  virtual ICvCommTagItem* getItem(int32_t tag);
  virtual IRecord* getHead() { return nullptr; }
  virtual IRecord* getBody() { return nullptr; }
  [[nodiscard]] virtual const uint8_t* getBuffer(int32_t*) { return nullptr; }
  virtual IGroup* getGroup(int32_t) { return nullptr; }
  virtual IGroup* setGroup(int32_t) { return nullptr; }
  virtual int32_t isExist(int32_t) { return 0; }
  [[nodiscard]] virtual int32_t removeTag(int32_t) { return 0; }
  [[nodiscard]] virtual int32_t setBuffer(const uint8_t*, int32_t) { return 0; }
};

class CCvcommMsg : public ICvCommMessage {
 public:
  static constexpr int32_t kKeptBufferBytes = 1024;
  // Encoding starts this far into the buffer; the bytes before are never written.
  static constexpr int32_t kBufferHeadroom = 16;

  CCvcommMsg();
  ~CCvcommMsg() override;

  // Head fields: BizID, Function and PacketType are the head's fields 0, 1 and 2; UsrKey tag 7,
  // SessionID tag 8, HeadErrorNo tag 19, HeadErrorInfo tag 20. Byte reads give null and leave *len
  // alone when the head lacks the field.
  int32_t getBizID() override;
  int32_t getFunction() override;
  int32_t getPacketType() override;
  const uint8_t* getSessionID(int32_t* len) override;
  const uint8_t* getUsrKey(int32_t* len) override;
  int32_t getHeadErrorNo() override;
  const uint8_t* getHeadErrorInfo(int32_t* len) override;
  [[nodiscard]] int32_t setBizID(uint32_t value) override;
  [[nodiscard]] int32_t setFunction(uint32_t value) override;
  [[nodiscard]] int32_t setPacketType(uint32_t value) override;
  [[nodiscard]] int32_t setSessionID(const uint8_t* bytes, int32_t len) override;
  [[nodiscard]] int32_t setUsrKey(const uint8_t* bytes, int32_t len) override;
  // The setters above give 0, or -1 (nothing set) when the head has no such field.
  // "<error text> Tag: <tag>" of the last encoding or decoding; valid until the next call.
  const char* getLastErrInfo() override;
  // Frees head and body values and returns the body record to its pool; the head stays.
  void clear() override;
  // Binds the body of the head's business, packet type and function when none is bound; prints
  // "Err Msg, …" to the log and leaves it absent when the set has no such template.
  void setCorrectBody() override;
  // Binds a body; the body's item of the tag, or the inert item of CRecordImpl::sTag0Item.
  ICvCommTagItem* getItem(int32_t tag) override;
  IRecord* getHead() override;
  // Binds a body; null when there is no template for it.
  IRecord* getBody() override;
  // Encodes head and (when bound) body. The bytes stay valid until the message is encoded again,
  // released or destroyed; null on failure, with m_iErrNo and m_wRefTag saying why.
  [[nodiscard]] const uint8_t* getBuffer(int32_t* len) override;
  // The body's group for reading (decoded on demand); binds nothing.
  IGroup* getGroup(int32_t tag) override;
  // Binds a body; the group of the tag to fill.
  IGroup* setGroup(int32_t tag) override;
  int32_t isExist(int32_t tag) override;
  [[nodiscard]] int32_t removeTag(int32_t tag) override;
  // Decodes a received message (packet header removed): 0, or -1 head unreadable, -2 no body template
  // (error 1), -3 no body record, -4 body unreadable, -5 bytes left behind the body (error 7).
  [[nodiscard]] int32_t setBuffer(const uint8_t* bytes, int32_t len) override;

  // Always 0.
  uint64_t AddRef() override;
  // The count after the call; at 0 the message is cleared and goes back to its factory's pool.
  uint64_t Release() override;

  int32_t refCount() const { return m_iRefs; }
  int32_t errNo() const { return m_iErrNo; }
  uint16_t refTag() const { return m_wRefTag; }
  CRecordImpl* bodyRecord() const { return m_lpBody; }

  // ---- The field and record codec (class operations; they keep no state).
  //
  // Buffer triple: *buffer (reallocated in place), *dataLen (bytes used; the next write goes there),
  // *size (bytes allocated). refTag receives the tag of a failing field, errNo its CvCodecError.

  // Writes an item's value at *buffer + *dataLen without advancing; the bytes written, 0 on failure.
  [[nodiscard]] static int32_t EncodeField(ICvCommTagItem* item, uint8_t type, uint8_t shift, uint8_t presence,
                                           uint8_t** buffer, int32_t* dataLen, int32_t* size, int32_t* errNo);
  // Writes NULL (0x80) without advancing; 1, or 0 when the buffer cannot grow.
  [[nodiscard]] static int32_t EncodeNull(uint8_t** buffer, int32_t* dataLen, int32_t* size);
  // Writes one field of a record after the first under its operator: the bytes written, 0 when the
  // operator lets the value be left out, -1 on failure.
  [[nodiscard]] static int32_t EncodeFieldWithPrev(ICvCommTagItem* item, uint8_t type, uint8_t op,
                                                   const FIELD_EXT_ATTR& attr, ICvCommTagItem* prevItem,
                                                   uint8_t** buffer, int32_t* dataLen, int32_t* size, uint16_t* refTag,
                                                   int32_t* errNo);
  // 0, or the error number.
  [[nodiscard]] static int32_t EncodeFirstRecord(CRecordImpl* record, const RECORD_TEMPLATE* tmpl, uint8_t** buffer,
                                                 int32_t* dataLen, int32_t* size, uint16_t* refTag, int32_t* errNo);
  [[nodiscard]] static int32_t EncodeNextRecord(CRecordImpl* record, const RECORD_TEMPLATE* tmpl,
                                                CRecordImpl* prevRecord, uint8_t** buffer, int32_t* dataLen,
                                                int32_t* size, uint16_t* refTag, int32_t* errNo);
  [[nodiscard]] static int32_t EncodeSequence(SequenceImpl* sequence, const RECORD_TEMPLATE* tmpl,
                                              const FIELD_EXT_ATTR& attr, uint8_t** buffer, int32_t* dataLen,
                                              int32_t* size, uint16_t* refTag, int32_t* errNo);
  [[nodiscard]] static int32_t EncodeSequenceInternal(SequenceImpl* sequence, const RECORD_TEMPLATE* tmpl,
                                                      uint8_t** buffer, int32_t* dataLen, int32_t* size,
                                                      uint16_t* refTag, int32_t* errNo);
  // Bytes consumed, or -1 with refTag and errNo set. The record's own template drives the decoding.
  [[nodiscard]] static int32_t DecodeFirstRecord(const uint8_t* bytes, int32_t leftLen, CRecordImpl* record,
                                                 uint16_t* refTag, int32_t* errNo);
  [[nodiscard]] static int32_t DecodeNextRecord(const uint8_t* bytes, int32_t leftLen, CRecordImpl* record,
                                                CRecordImpl* prevRecord, uint16_t* refTag, int32_t* errNo);
  [[nodiscard]] static int32_t DecodeSequence(const uint8_t* bytes, int32_t leftLen, SequenceImpl* sequence,
                                              const RECORD_TEMPLATE* tmpl, const FIELD_EXT_ATTR& attr, uint16_t* refTag,
                                              int32_t* errNo);
  // Appends the decoded records behind those the sequence holds.
  [[nodiscard]] static int32_t DecodeSequenceInternal(const uint8_t* bytes, int32_t leftLen, SequenceImpl* sequence,
                                                      const RECORD_TEMPLATE* tmpl, uint16_t* refTag, int32_t* errNo);

  int32_t m_iDataLen = 0;
  int32_t m_iRefs = 0;
  int32_t m_iSize = 0;
  uint8_t* m_lpBuffer = nullptr;
  std::string m_szErrInfo;
  uint16_t m_wRefTag = 0;
  int32_t m_iErrNo = 0;
  CMsgTemplateSet* m_lpTemplateSet = nullptr;  // not owned
  CRecordImpl* m_lpBody = nullptr;             // owned while bound
  CRecordImpl* m_lpHead = nullptr;             // owned

 private:
  RECORD_TEMPLATE* findBodyTemplate();
  void releaseBody();
};
