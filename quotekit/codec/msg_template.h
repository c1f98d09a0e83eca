// The template set: record templates by business id, packet type and function id, each with its
// fields, its tag hash and its record pool; and the field definitions of each business.
//
// A set is written only while it loads, before its factory is handed to anyone, and only read
// afterwards, from any thread. The record pools are the only shared mutable part and lock
// themselves.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quotekit/codec/item_value.h"
#include "quotekit/codec/object_list.h"

namespace tcore2 {
class ICfgSvr;
}

class CRecordImpl;
class CCvComMessageFactory;
struct RECORD_TEMPLATE;

// Operators of a template field ("op").
enum CvFieldOperator : uint8_t {
  kCvOpNone = 0,
  kCvOpDefault = 1,
  kCvOpCopy = 2,
  kCvOpDelta = 3,
  kCvOpIncrement = 4,
};

// Limit flags of a field definition.
enum CvLimitFlag : uint16_t {
  kCvLimitConstLen = 1,
  kCvLimitMaxLen = 2,
  kCvLimitUsePmap = 4,
  kCvLimitItems = 8,
  kCvLimitMaxItem = 16,
  kCvLimitMinValue = 32,
  kCvLimitMaxValue = 64,
};

// One value listed under a definition: a number, or a text for strings and byte vectors.
struct CvListedValue {
  ITEM_VALUE number{};
  std::string text;
};

// A field definition of a business's dictionary.
struct FIELD_FIXED_ATTR {
  char name[32] = {};
  uint16_t fieldId = 0;
  uint8_t memberTypeCount = 0;
  uint8_t elementType = kCvTypeUnknown;
  uint8_t memberTypes[16] = {};
  std::vector<CvListedValue> listedValues;  // at most 255
  uint8_t typeCode = kCvTypeUnknown;
  uint16_t limitFlags = 0;
  int32_t firstLimit = 0;   // minimum value, fixed length or item count
  int32_t secondLimit = 0;  // maximum value, maximum length or maximum item count

  // The type of array element k: its member type while k is below the member count, else the
  // element type.
  uint8_t elementTypeAt(uint32_t k) const { return k < memberTypeCount ? memberTypes[k] : elementType; }
};

// One field as a template uses it. A slot without definition (an undefined or conflicting field in the
// template XML) has no type and no tag: the codec writes and reads nothing for it.
struct FIELD_EXT_ATTR {
  static constexpr uint8_t kFlagDelay = 1;
  static constexpr uint8_t kFlagMandatory = 2;
  static constexpr uint8_t kPresenceBit = 0x80;

  uint8_t op = kCvOpNone;
  uint8_t flags = 0;
  uint8_t decimalsAndPresence = 0;  // bits 0-6 decimal places, bit 7 takes a presence-map bit
  bool hasDefault = false;
  ITEM_VALUE defaultValue{};  // numbers of the default operator
  std::string defaultRaw;     // text or bytes of the default operator
  std::unique_ptr<RECORD_TEMPLATE> nestedTemplate;
  const FIELD_FIXED_ATTR* definition = nullptr;  // owned by the business's dictionary
  // The definition's type and tag, kept beside the slot for the codec's inner loops.
  uint8_t typeCode = kCvTypeUnknown;
  uint16_t tagId = 0;

  void bind(const FIELD_FIXED_ATTR* def) {
    definition = def;
    typeCode = def ? def->typeCode : static_cast<uint8_t>(kCvTypeUnknown);
    tagId = def ? def->fieldId : 0;
  }

  bool isMandatory() const { return (flags & kFlagMandatory) != 0; }
  bool isDelayed() const { return (flags & kFlagDelay) != 0; }
  bool takesMapBit() const { return (decimalsAndPresence & kPresenceBit) != 0; }
  uint8_t decimals() const { return decimalsAndPresence & 0x7F; }
  uint8_t type() const { return typeCode; }
  uint16_t tag() const { return tagId; }
  const char* name() const { return definition ? definition->name : ""; }
};

// Tag to field position, 32 buckets by the tag's low five bits, pairs in insertion order.
class HashForTagId2TagIndex {
 public:
  static constexpr uint8_t kNotFound = 255;

  // The position of the tag, or kNotFound.
  uint8_t find(uint16_t tag) const {
    for (const auto& pair : buckets_[tag & 0x1F])
      if (pair.first == tag) return pair.second;
    return kNotFound;
  }
  // Enters the tag; a tag already there takes the new position.
  void insert(uint16_t tag, uint8_t position);
  int32_t count() const { return count_; }

 private:
  int32_t count_ = 0;
  std::array<std::vector<std::pair<uint16_t, uint8_t>>, 32> buckets_;
};

// One message head, message body or sequence entry. Owns its fields (with their nested templates), its
// names and its record pool; never changes after the load.
struct RECORD_TEMPLATE {
  RECORD_TEMPLATE();
  ~RECORD_TEMPLATE();
  RECORD_TEMPLATE(const RECORD_TEMPLATE&) = delete;
  RECORD_TEMPLATE& operator=(const RECORD_TEMPLATE&) = delete;

  uint32_t functionId = 0xFFFFFFFF;  // a sequence's template holds the sequence's field id
  uint16_t pmapFieldCount = 0;
  uint32_t pmapLength = 0;
  uint8_t fieldCount = 0;
  std::vector<FIELD_EXT_ATTR> fields;
  std::string functionName;
  std::string note;
  HashForTagId2TagIndex tagHash;
  // Declared last so that waiting records go before the fields they point at.
  std::unique_ptr<MyObjectList<CRecordImpl>> recordPool;

  // One word per field for the decoder's loops (what to do in the first record of a message or sequence
  // and in the records after it), made from the fields by prepareDecodePlan() once they are final (the
  // loader does it); the decoder takes its general loop while the plan does not match the fields.
  std::vector<uint32_t> decodePlan;
  // Set by prepareDecodePlan when every field is a signed number that is always sent, without map bit or
  // operator (order-book levels and the like): one bit per field, set for 64 bits. Such records read the
  // same in any position, so a sequence of them is read in one tight loop.
  bool plainNumbers = false;
  uint64_t plainWideFields = 0;
  // Set by prepareDecodePlan when a first record read by the plan gets every field written whose field is
  // mandatory (numbers and texts only, no arrays or byte vectors): a sequence's first record may then be
  // read over a record that still holds an earlier message's fields once its optional fields and sequences
  // are cleared (CRecordImpl::clearForOverwrite), so such records need no clearing when they go back.
  bool firstPlanWritesAll = false;
  // Set by prepareDecodePlan when every field is a number, whatever its operator, map bit or presence
  // (order-book levels whose prices are delta-coded, trend rows): the plan then writes every field of a
  // record, present or not, so a sequence of them is read in a loop of its own over records that are never
  // cleared before.
  bool numbersOnly = false;
  void prepareDecodePlan();

  // Position of a tag, or 255.
  uint8_t indexOfTag(uint16_t tag) const { return tagHash.find(tag); }

  // A record built from this template: from the pool (built on first use), or made when the pool gives
  // none. Null only when memory runs out. The caller owns it until freeRecord.
  CRecordImpl* newRecord();
  // The same for a caller that holds the pool's lock (lockRecords … unlockRecords).
  CRecordImpl* newRecordNoLock();
  // Returns a cleared record of this template to the pool.
  void freeRecord(CRecordImpl* record);
  void freeRecordNoLock(CRecordImpl* record);
  void lockRecords();
  void unlockRecords();
};

// The function-id hash of one packet type: 512 buckets by the id's low nine bits.
class CvFunctionHash {
 public:
  RECORD_TEMPLATE* find(int32_t functionId) const;
  // Enters a template; one already there under the same id is replaced.
  void insert(int32_t functionId, std::unique_ptr<RECORD_TEMPLATE> tmpl);
  int32_t count() const { return count_; }

 private:
  int32_t count_ = 0;
  std::array<std::vector<std::pair<int32_t, std::unique_ptr<RECORD_TEMPLATE>>>, 512> buckets_;
};

// The templates and field dictionary of one business.
struct CTemplateSetInBiz {
  static constexpr int kPacketTypes = 5;

  int32_t bizId = -1;
  std::string version;
  std::string buildTime;
  std::array<CvFunctionHash, kPacketTypes> functions;
  std::array<std::string, kPacketTypes> packetTypeNames;  // at most 31 characters each
  std::map<int32_t, std::unique_ptr<FIELD_FIXED_ATTR>> dictionary;

  RECORD_TEMPLATE* findTemplate(uint32_t packetType, int32_t functionId) const {
    return packetType < kPacketTypes ? functions[packetType].find(functionId) : nullptr;
  }
  const FIELD_FIXED_ATTR* findDefinition(int32_t fieldId) const {
    auto it = dictionary.find(fieldId);
    return it == dictionary.end() ? nullptr : it->second.get();
  }
};

// Load results.
enum CvTemplateLoadResult : int32_t {
  kCvLoadNoData = -1,
  kCvLoadOk = 0,
  kCvLoadNoMaker = 1,
  kCvLoadBadXml = 3,
  kCvLoadTooManyBusinesses = 4,
  kCvLoadDuplicateBusiness = 5,
};

class CMsgTemplateSet {
 public:
  static constexpr uint16_t kNoBusiness = 0xFFFF;

  CMsgTemplateSet();
  ~CMsgTemplateSet();
  CMsgTemplateSet(const CMsgTemplateSet&) = delete;
  CMsgTemplateSet& operator=(const CMsgTemplateSet&) = delete;

  // Reads the template XML through m_lpCfgSvr's maker and adds its businesses (see
  // CvTemplateLoadResult). Problems with single businesses, templates or fields are logged (tag
  // "codec") and skip the entry. Not reentrant: the vocabulary switch is process-wide, so loads must not
  // run at the same time.
  [[nodiscard]] int32_t Load(const void* bytes, int32_t length);

  // The template of a message; null on any miss. The business id is taken by its low 16 bits.
  RECORD_TEMPLATE* findTemplate(uint32_t bizId, uint32_t packetType, int32_t functionId) const;
  // The business of an id, or null.
  const CTemplateSetInBiz* findBusiness(uint32_t bizId) const;
  int32_t businessCount() const { return static_cast<int32_t>(m_BizTemplateVector.size()); }

  CCvComMessageFactory* m_lpMessageFactory = nullptr;  // not owned
  RECORD_TEMPLATE* m_lpHeadTemplate = nullptr;
  std::vector<std::unique_ptr<CTemplateSetInBiz>> m_BizTemplateVector;
  std::vector<uint16_t> m_wBizID2BizIndex;  // 65536 entries
  tcore2::ICfgSvr* m_lpCfgSvr = nullptr;  // not owned
};
