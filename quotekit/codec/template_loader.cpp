// Reads the quote server's template XML into the template set. Most problems print a line and skip the
// business, template, definition or field concerned; only a missing document, a missing maker, bytes
// that are not XML, too many businesses and a duplicate business end the load.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quotekit/codec/codec_log.h"
#include "quotekit/codec/msg_template.h"
#include "quotekit/config/config_interfaces.h"

namespace {

using tcore2::ICfgObjMaker;
using tcore2::IRCfgObj;

// A slot's position goes into tagHash as a uint8_t and the slot count into fieldCount with the
// same cast, so a template can hold no more than 255 fields.
constexpr int kMaxFields = 255;
constexpr int kMaxMembers = 16;
constexpr int kMaxListedValues = 255;
// Counted in bytes, not characters. Dictionary names and the names in templates are both cut to
// this length before they are compared, so names that differ only after byte 31 count as equal.
constexpr size_t kMaxNameChars = 31;

// The names the loader looks up. The compact column names only the type and operator keywords; its
// element and attribute names are empty, which match nothing.
struct Vocabulary {
  const char* types[17];  // by type code; 8 has no keyword
  const char* copy;
  const char* delta;
  const char* deflt;
  const char* increment;
  const char* minvalue;
  const char* maxvalue;
  const char* items;
  const char* maxitem;
  const char* usepmap;
  const char* elementtype;
  const char* constlen;
  const char* maxlen;
  const char* value;
  const char* decimalplaces;
  const char* delay;
  const char* op;
  const char* presence;
  const char* optional;
  const char* cvfields;
  const char* fieldid;
  const char* id;
  const char* fieldname;
  const char* field;
  const char* cvfunction;
  const char* packettype;
  const char* typeName;
  const char* functionid;
  const char* functionname;
  const char* note;
  const char* version;
  const char* buildTime;
};

constexpr Vocabulary kFull = {
    {"int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64", nullptr, "string", "bytevector",
     "rawdata", "ipv4", "ipv6", "mac", "array", "cvsequence"},
    "copy", "delta", "default", "increment", "minvalue", "maxvalue", "items", "maxitem", "usepmap", "elementtype",
    "constlen", "maxlen", "value", "decimalplaces", "delay", "op", "presence", "optional", "cvfields", "fieldid",
    "id", "fieldname", "field", "cvfunction", "packettype", "typename", "functionid", "functionname", "note",
    "version", "build_time",
};

constexpr Vocabulary kCompact = {
    {"a", "b", "c", "d", "e", "f", "g", "h", nullptr, "j", "i", "k", "l", "m", "n", "o", "p"},
    "L", "N", "K", "M", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "",
};

bool equals(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// The position in types is the type code: "uint32" stands at index 5 and gives 5. Null and empty
// entries are passed over, so code 8 never comes from a keyword.
uint8_t typeOfKeyword(const Vocabulary& v, const char* keyword) {
  if (!keyword) return kCvTypeUnknown;
  for (int code = 0; code <= kCvTypeSequence; ++code)
    if (v.types[code] && *v.types[code] && std::strcmp(v.types[code], keyword) == 0) return static_cast<uint8_t>(code);
  return kCvTypeUnknown;
}

// "0x…" (longer than two characters) is hexadecimal; anything else decimal as the C library's
// conversion to int reads it (blanks and a sign allowed, 0 without digits).
int32_t numberOf(const char* text) {
  if (!text) return 0;
  // Going through uint32_t keeps the low 32 bits: 0xFFFFFFFF gives -1 and 5000000000 gives
  // 705032704. A bare 0x has only two characters and reads as decimal 0.
  if (std::strlen(text) > 2 && text[0] == '0' && text[1] == 'x')
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtoull(text + 2, nullptr, 16)));
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text, nullptr, 10)));
}

// The fallback stands in only for a missing attribute; one that is there but has no digits gives
// 0.
int32_t numberAttr(IRCfgObj* node, const char* name, int32_t fallback) {
  const char* text = node->GetAttr(name);
  return text ? numberOf(text) : fallback;
}

uint64_t unsignedAttr(IRCfgObj* node, const char* name) {
  const char* text = node->GetAttr(name);
  if (!text) return 0;
  if (std::strlen(text) > 2 && text[0] == '0' && text[1] == 'x') return std::strtoull(text + 2, nullptr, 16);
  return std::strtoull(text, nullptr, 10);
}

const char* textAttr(IRCfgObj* node, const char* name) {
  const char* text = node->GetAttr(name);
  return text ? text : "";
}

std::string cut(const char* text) {
  const size_t len = std::strlen(text);
  return std::string(text, len > kMaxNameChars ? kMaxNameChars : len);
}

// Turns one business element into a dictionary and templates. It holds nothing but a reference to
// the vocabulary, so one Loader serves all businesses of a load and the vocabulary must outlive
// it.
class Loader {
 public:
  explicit Loader(const Vocabulary& v) : v_(v) {}

  void fillBusiness(CTemplateSetInBiz& business, IRCfgObj* element) {
    // Load has already skipped elements without an id, so -1 here comes from the text itself.
    // After this return Load still appends the business, without dictionary or templates.
    business.bizId = numberAttr(element, v_.id, -1);
    if (business.bizId == -1) {
      cvcodec_detail::codecLog("业务没有合法的业务ID。\n");
      return;
    }
    // The dictionary needs a pass of its own before the templates, because readSlot binds fields
    // to its definitions and cvfunction elements may stand before cvfields. Only the first
    // cvfields element is read.
    for (IRCfgObj* child = element->GetFirstChild(); child; child = child->GetNextSibling()) {
      if (equals(child->GetName(), v_.cvfields)) {
        fillDictionary(business, child, numberAttr(element, v_.id, 0));
        break;
      }
    }
    for (IRCfgObj* child = element->GetFirstChild(); child; child = child->GetNextSibling()) {
      if (!equals(child->GetName(), v_.cvfunction)) continue;
      const int32_t packetType = numberAttr(child, v_.packettype, 0);
      if (packetType < 0 || packetType > 4) {
        cvcodec_detail::codecLog("报文类型错误：业务号[%d]，包类型[%d]\n", business.bizId, packetType);
        continue;
      }
      if (business.packetTypeNames[packetType].empty()) business.packetTypeNames[packetType] = cut(textAttr(child, v_.typeName));
      auto tmpl = std::make_unique<RECORD_TEMPLATE>();
      tmpl->functionId = static_cast<uint32_t>(numberAttr(child, v_.functionid, 0));
      tmpl->functionName = textAttr(child, v_.functionname);
      tmpl->note = textAttr(child, v_.note);
      fillTemplate(*tmpl, child, business);
      // Taken before the call: the order in which arguments are evaluated is not fixed, and tmpl
      // might already be moved from when its id is read.
      const int32_t functionId = static_cast<int32_t>(tmpl->functionId);
      business.functions[packetType].insert(functionId, std::move(tmpl));
    }
  }

 private:
  void fillDictionary(CTemplateSetInBiz& business, IRCfgObj* cvfields, int32_t bizId) {
    for (IRCfgObj* child = cvfields->GetFirstChild(); child; child = child->GetNextSibling()) {
      const int32_t fieldId = numberAttr(child, v_.fieldid, -1);
      const uint8_t type = typeOfKeyword(v_, child->GetName());
      // The first child with an id outside 0 to 65534 or without a type keyword as its name ends
      // the dictionary; those after it are not read.
      if (fieldId < 0 || fieldId >= 65535 || type == kCvTypeUnknown) break;
      if (business.dictionary.count(fieldId)) {
        cvcodec_detail::codecLog("在加载业务Id: %d 的field时,检测出重复:%s  %d\n", bizId, textAttr(child, v_.fieldname), fieldId);
        continue;
      }
      auto def = std::make_unique<FIELD_FIXED_ATTR>();
      def->fieldId = static_cast<uint16_t>(fieldId);
      def->typeCode = type;
      const std::string name = cut(textAttr(child, v_.fieldname));
      std::memcpy(def->name, name.data(), name.size());
      readLimits(*def, child);
      business.dictionary.emplace(fieldId, std::move(def));
    }
  }

  // What firstLimit and secondLimit mean depends on the type: lowest and highest value, constant
  // and greatest length, or the items and maxitem counts. limitFlags tells which of them were
  // given. Integer bounds count as soon as the attribute exists, since 0 and negative bounds are
  // valid; lengths and counts only when above 0.
  void readLimits(FIELD_FIXED_ATTR& def, IRCfgObj* element) {
    const uint8_t type = def.typeCode;
    if (type <= kCvTypeUInt32) {
      if (element->GetAttr(v_.minvalue)) {
        def.firstLimit = numberAttr(element, v_.minvalue, 0);
        def.limitFlags |= kCvLimitMinValue;
      }
      if (element->GetAttr(v_.maxvalue)) {
        def.secondLimit = numberAttr(element, v_.maxvalue, 0);
        def.limitFlags |= kCvLimitMaxValue;
      }
    } else if (kCvByteBufferType[type]) {
      if (const int32_t n = numberAttr(element, v_.constlen, 0); n > 0) {
        def.firstLimit = n;
        def.limitFlags |= kCvLimitConstLen;
      }
      if (const int32_t n = numberAttr(element, v_.maxlen, 0); n > 0) {
        def.secondLimit = n;
        def.limitFlags |= kCvLimitMaxLen;
      }
    } else if (type == kCvTypeArray || type == kCvTypeSequence) {
      if (const int32_t n = numberAttr(element, v_.items, 0); n > 0) {
        def.firstLimit = n;
        def.limitFlags |= kCvLimitItems;
      }
      if (const int32_t n = numberAttr(element, v_.maxitem, 0); n > 0) {
        def.secondLimit = n;
        def.limitFlags |= kCvLimitMaxItem;
      }
    }
    if (type == kCvTypeArray) {
      if (numberAttr(element, v_.usepmap, 0) != 0) def.limitFlags |= kCvLimitUsePmap;
      if (const char* elementType = element->GetAttr(v_.elementtype)) {
        def.elementType = typeOfKeyword(v_, elementType);
        for (IRCfgObj* child = element->GetFirstChild(); child && def.memberTypeCount < kMaxMembers;
             child = child->GetNextSibling()) {
          // A member without a type keyword gets no element form; an array holding one fails to encode.
          def.memberTypes[def.memberTypeCount++] = typeOfKeyword(v_, child->GetAttr(v_.elementtype));
        }
      }
    }
    if (type <= kCvTypeUInt32 || type == kCvTypeString || type == kCvTypeByteVector) {
      for (IRCfgObj* child = element->GetFirstChild(); child && def.listedValues.size() < kMaxListedValues;
           child = child->GetNextSibling()) {
        CvListedValue listed;
        if (kCvByteBufferType[type]) {
          listed.text = textAttr(child, v_.value);
        } else {
          listed.number.i32Value = static_cast<uint32_t>(numberAttr(child, v_.value, 0));
        }
        def.listedValues.push_back(std::move(listed));
      }
    }
  }

  // Fills a template from the children of its element, and through readSlot calls itself for
  // nested groups. Slots are allocated once for the counted children, up to 255, and cut back at
  // the end to those used. Unsupported children take no slot: of 300 children with 60 unsupported,
  // 255 slots are made and 240 remain.
  void fillTemplate(RECORD_TEMPLATE& tmpl, IRCfgObj* element, const CTemplateSetInBiz& business) {
    int children = 0;
    for (IRCfgObj* child = element->GetFirstChild(); child; child = child->GetNextSibling()) ++children;
    const int slots = children < kMaxFields ? children : kMaxFields;
    tmpl.fields.resize(static_cast<size_t>(slots));
    tmpl.pmapFieldCount = 0;
    std::vector<int32_t> idsRead;
    int used = 0;
    for (IRCfgObj* child = element->GetFirstChild(); child && used < slots; child = child->GetNextSibling()) {
      const char* name = child->GetName();
      const bool isField = equals(name, v_.field);
      const bool isGroup = !isField && equals(name, v_.types[kCvTypeSequence]);
      if (!isField && !isGroup) {
        cvcodec_detail::codecLog("在处理消息: [%s]的模板时,发现不支持的类型:[%s]\n", tmpl.functionName.c_str(), name ? name : "");
        continue;
      }
      const uint16_t tag = static_cast<uint16_t>(numberAttr(child, v_.fieldid, 0));
      // Done before readSlot, which may leave the slot unbound; the slot still counts, so
      // positions follow the XML order of the supported children.
      tmpl.tagHash.insert(tag, static_cast<uint8_t>(used));
      readSlot(tmpl, tmpl.fields[used], child, business, isGroup, idsRead);
      ++used;
    }
    tmpl.fields.resize(static_cast<size_t>(used));
    tmpl.fieldCount = static_cast<uint8_t>(used);
    // Presence bits go seven to a byte, rounded up: 7 bits give 1, 8 give (8 + 6) / 7 = 2, none
    // give 0.
    tmpl.pmapLength = (tmpl.pmapFieldCount + 6u) / 7u;
    tmpl.prepareDecodePlan();
  }

  // Fills one slot from its definition in the business dictionary and the attributes in the
  // template. When the field is undefined or its name disagrees, a line is printed and the slot
  // stays unbound, with no presence bit taken.
  void readSlot(RECORD_TEMPLATE& tmpl, FIELD_EXT_ATTR& slot, IRCfgObj* child, const CTemplateSetInBiz& business,
                bool isGroup, std::vector<int32_t>& idsRead) {
    const int32_t fieldId = numberAttr(child, v_.fieldid, 0);
    const char* name = textAttr(child, v_.fieldname);
    // A repeated id is only printed; its slot is filled like any other. Each nested group has its
    // own list, so the same id inside a group is no repeat.
    for (int32_t id : idsRead) {
      if (id == fieldId) {
        cvcodec_detail::codecLog("消息%s中有重复field:%d\n", tmpl.functionName.c_str(), fieldId);
        break;
      }
    }
    idsRead.push_back(fieldId);
    const FIELD_FIXED_ATTR* def = business.findDefinition(fieldId);
    if (!def) {
      cvcodec_detail::codecLog("在加载消息:%s %d 时发现一个未定义的field:%s %d\n", tmpl.functionName.c_str(),
                  static_cast<int32_t>(tmpl.functionId), name, fieldId);
      return;
    }
    if (cut(name) != def->name) {
      cvcodec_detail::codecLog("在加载消息:%s %d 时发现一个定义冲突的field:%s %d\n", tmpl.functionName.c_str(),
                  static_cast<int32_t>(tmpl.functionId), name, fieldId);
      return;
    }
    slot.bind(def);
    const uint8_t type = def->typeCode;
    if ((type == kCvTypeArray || type == kCvTypeSequence) && numberAttr(child, v_.delay, 0) != 0)
      slot.flags |= FIELD_EXT_ATTR::kFlagDelay;
    const bool optional = equals(child->GetAttr(v_.presence), v_.optional);
    if (!optional) slot.flags |= FIELD_EXT_ATTR::kFlagMandatory;
    if (isGroup) {
      // The bit belongs to the enclosing template; the recursive call counts the bits of the
      // group's own fields separately. Operators are not read for groups.
      if (optional) takeBit(tmpl, slot);
      slot.nestedTemplate = std::make_unique<RECORD_TEMPLATE>();
      slot.nestedTemplate->functionId = static_cast<uint32_t>(fieldId);
      fillTemplate(*slot.nestedTemplate, child, business);
      return;
    }
    // This sets the whole byte, presence bit included, so it must come before takeBit. The mask
    // leaves the decimal places in the low seven bits.
    if (type >= kCvTypeInt32 && type <= kCvTypeUInt64)
      slot.decimalsAndPresence = static_cast<uint8_t>(numberAttr(child, v_.decimalplaces, 0) & 0x7F);
    const char* op = child->GetAttr(v_.op);
    if (equals(op, v_.copy)) {
      slot.op = kCvOpCopy;
    } else if (equals(op, v_.delta)) {
      slot.op = kCvOpDelta;
    } else if (equals(op, v_.increment)) {
      slot.op = kCvOpIncrement;
    } else if (equals(op, v_.deflt)) {
      slot.op = kCvOpDefault;
      // A default without a value attribute becomes 0 or an empty text. For the types not handled
      // below, the flag is set but no value is read.
      slot.hasDefault = true;
      if (type <= kCvTypeUInt32) {
        slot.defaultValue.i32Value = static_cast<uint32_t>(numberAttr(child, v_.value, 0));
      } else if (type <= kCvTypeUInt64) {
        slot.defaultValue.i64Value = unsignedAttr(child, v_.value);
      } else if (type == kCvTypeString || type == kCvTypeByteVector) {
        slot.defaultRaw = textAttr(child, v_.value);
      }
    }
    // A mandatory field without an operator takes no bit; an optional one or one with an operator
    // takes exactly one, even when both hold.
    if (optional || slot.op != kCvOpNone) takeBit(tmpl, slot);
  }

  // The mark on the slot and the template's count must change together, once per slot, since
  // pmapLength is worked out from the count.
  static void takeBit(RECORD_TEMPLATE& tmpl, FIELD_EXT_ATTR& slot) {
    slot.decimalsAndPresence |= FIELD_EXT_ATTR::kPresenceBit;
    ++tmpl.pmapFieldCount;
  }

  const Vocabulary& v_;
};

// Writes the rejected bytes to 1.xml in the working directory, replacing an earlier one; a failure
// to open it does not change the load result.
void dumpUnreadable(const void* bytes, int32_t length) {
  if (FILE* file = std::fopen("1.xml", "wb")) {
    std::fwrite(bytes, 1, static_cast<size_t>(length), file);
    std::fclose(file);
  }
}

}  // namespace

// Adds the businesses of one document to the set. Those from earlier loads stay, and an end at a
// duplicate leaves the ones already added in place.
int32_t CMsgTemplateSet::Load(const void* bytes, int32_t length) {
  if (!bytes || length <= 0) return kCvLoadNoData;
  ICfgObjMaker* maker = m_lpCfgSvr ? m_lpCfgSvr->GetMaker() : nullptr;
  if (!maker) return kCvLoadNoMaker;
  IRCfgObj* root = maker->LoadMemory(bytes, static_cast<size_t>(length), "");
  if (!root) {
    dumpUnreadable(bytes, length);
    maker->Release();
    return kCvLoadBadXml;
  }
  // Each exit after a successful parse goes through here, so root and maker are each released
  // once, the document first.
  auto finish = [&](int32_t result) {
    root->Release();
    maker->Release();
    return result;
  };
  // The vocabulary holds for this load only: nothing outside the load reads it, so two factories
  // loading at once cannot disturb each other.
  const Vocabulary& v = root->GetAttr("c") ? kCompact : kFull;
  const char* version = root->GetAttr(v.version);
  const char* buildTime = root->GetAttr(v.buildTime);
  size_t children = 0;
  for (IRCfgObj* child = root->GetFirstChild(); child; child = child->GetNextSibling()) ++children;
  // Checked before anything is added, and children without an id count too. Positions are kept as
  // uint16_t; with at most 65535 businesses the highest is 65534.
  if (m_BizTemplateVector.size() + children > 65535) return finish(kCvLoadTooManyBusinesses);
  Loader loader(v);
  for (IRCfgObj* child = root->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (!child->GetAttr(v.id)) {
      cvcodec_detail::codecLog("错误配置，没有业务[id]！\n");
      continue;
    }
    const uint16_t id = static_cast<uint16_t>(numberAttr(child, v.id, 0));
    if (m_wBizID2BizIndex[id] != kNoBusiness) {
      cvcodec_detail::codecLog("Error: 存在重复业务Id[%d]的模板!请检查消息模板文件！\n", id);
      return finish(kCvLoadDuplicateBusiness);
    }
    // The size before push_back is the position the business is about to get. Nothing between here
    // and push_back may skip the append, or the index would point at the wrong business.
    m_wBizID2BizIndex[id] = static_cast<uint16_t>(m_BizTemplateVector.size());
    auto business = std::make_unique<CTemplateSetInBiz>();
    loader.fillBusiness(*business, child);
    if (version) business->version = version;
    if (buildTime) business->buildTime = buildTime;
    m_BizTemplateVector.push_back(std::move(business));
  }
  return finish(kCvLoadOk);
}
