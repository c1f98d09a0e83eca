/*
 * Converts keyed records to and from a compact binary form whose layout comes from an XML template
 * document. PeerTemplateSet::parse must run first: it builds the field lists that encodeRecord and
 * decodeRecord then walk in the same order, so the bytes carry no tags and both ends need matching
 * templates. encodeMessage and decodeMessage place a head record before an optional body whose
 * template is looked up by business, packet type and function. packet adds a fixed header in front
 * of a body it is given.
 */
#include "peers/quote/peer_codec.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quotepeer {

// An absent tag reads as 0, just like a stored 0; code that must tell them apart has to look in
// ints itself.
int64_t PeerRecord::integer(int tag) const {
  auto it = ints.find(tag);
  return it == ints.end() ? 0 : it->second;
}

std::string PeerRecord::text(int tag) const {
  auto it = texts.find(tag);
  return it == texts.end() ? std::string() : it->second;
}

// The shared static empty vector gives an absent tag something that outlives the call, so a
// reference can be returned in every case.
const std::vector<PeerRecord>& PeerRecord::records(int tag) const {
  static const std::vector<PeerRecord> none;
  auto it = groups.find(tag);
  return it == groups.end() ? none : it->second;
}

namespace {

int typeCode(std::string_view keyword) {
  static const std::pair<const char*, int> kTypes[] = {
      {"int8", 0},       {"uint8", 1},  {"int16", 2}, {"uint16", 3},  {"int32", 4}, {"uint32", 5},
      {"int64", 6},      {"uint64", 7}, {"string", 9}, {"bytevector", 10}, {"rawdata", 11}, {"cvsequence", 16},
  };
  for (const auto& [name, code] : kTypes) {
    if (keyword == name) return code;
  }
  // 255 marks a keyword the codec cannot handle. It matches no branch in encodeRecord, and
  // decodeRecord fails on reaching such a field unless its presence bit is clear.
  return 255;
}

bool isSigned(int type) { return type == 0 || type == 2 || type == 4 || type == 6; }
bool isInteger(int type) { return type >= 0 && type <= 7; }
bool isBytes(int type) { return type == 10 || type == 11; }

// xmlGetProp returns an allocated copy, so it is copied into a string and freed here. A missing
// attribute comes back as an empty string, which number() turns into 0.
std::string attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

int number(xmlNode* node, const char* name) { return std::atoi(attribute(node, name).c_str()); }

bool named(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Keeps the children in document order, because that order is the wire order. Each cvsequence
// recurses with the same dictionary and gets its own template.
std::shared_ptr<PeerTemplate> readTemplate(xmlNode* element, const std::map<int, int>& dictionary) {
  auto tmpl = std::make_shared<PeerTemplate>();
  for (xmlNode* child = element->children; child; child = child->next) {
    const bool isField = named(child, "field");
    const bool isGroup = named(child, "cvsequence");
    if (!isField && !isGroup) continue;
    PeerField field;
    field.tag = number(child, "fieldid");
    auto found = dictionary.find(field.tag);
    // The type is taken from the dictionary entry for the tag, not from the element; a tag with no
    // entry becomes 255.
    field.type = found == dictionary.end() ? 255 : found->second;
    field.optional = attribute(child, "presence") == "optional";
    if (isGroup) field.group = readTemplate(child, dictionary);
    // Only optional fields of this level are counted. A nested group counts its own, since every
    // member record is written with its own presence map.
    if (field.optional) ++tmpl->mapBits;
    tmpl->fields.push_back(std::move(field));
  }
  return tmpl;
}

// Integers are taken in 128 bits: a nullable field carries its value plus one, which for the largest
// 64-bit values needs a 65th bit (ten stop-bit groups hold 70).
__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 WideUnsigned;

// Splits the value into 7-bit groups, lowest first, then emits them highest first with 0x80 on the
// last byte. For example 300 gives groups 0x2C and 0x02 and is written as 02 AC. The do-while
// makes 0 still produce one byte, 80.
void putUnsigned(WideUnsigned value, std::string* out) {
  char groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  for (int i = n - 1; i >= 0; --i) out->push_back(i == 0 ? static_cast<char>(groups[i] | 0x80) : groups[i]);
}

void putSigned(Wide value, std::string* out) {
  char groups[10];
  int n = 0;
  for (;;) {
    groups[n++] = static_cast<char>(value & 0x7F);
    const Wide rest = value >> 7;
    const bool signBit = (groups[n - 1] & 0x40) != 0;
    // Stops only when the rest is pure sign extension and bit 0x40 of the top group agrees with
    // the sign, because getStopBit takes the sign from that bit. So 64 needs an extra group and
    // becomes 00 C0, while -64 fits in C0.
    if ((rest == 0 && !signBit) || (rest == -1 && signBit)) break;
    value = rest;
  }
  for (int i = n - 1; i >= 0; --i) out->push_back(i == 0 ? static_cast<char>(groups[i] | 0x80) : groups[i]);
}

// Reads one stop-bit integer of at most `limit` bytes; a signed one folds from all ones when its
// first data bit (0x40) is set.
bool getStopBit(std::string_view bytes, size_t* at, size_t limit, bool isSignedValue, Wide* folded) {
  size_t end = *at;
  while (end < bytes.size() && end - *at < limit && !(static_cast<uint8_t>(bytes[end]) & 0x80)) ++end;
  // Fails if the input ends, or `limit` bytes pass, before a stop bit is found; `at` is then left
  // unmoved.
  if (end >= bytes.size() || end - *at >= limit) return false;
  const bool negative = isSignedValue && (static_cast<uint8_t>(bytes[*at]) & 0x40) != 0;
  // Starting from all ones keeps the high bits set through the shifts, so the single byte FF folds
  // to -1.
  WideUnsigned value = negative ? ~WideUnsigned{0} : 0;
  for (size_t i = *at; i <= end; ++i) value = (value << 7) | (static_cast<uint8_t>(bytes[i]) & 0x7F);
  *folded = static_cast<Wide>(value);
  *at = end + 1;
  return true;
}

}  // namespace

std::optional<PeerTemplateSet> PeerTemplateSet::parse(std::string_view xml) {
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "templates.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  if (!doc) return std::nullopt;
  PeerTemplateSet set;
  xmlNode* root = xmlDocGetRootElement(doc);
  for (xmlNode* business = root ? root->children : nullptr; business; business = business->next) {
    if (business->type != XML_ELEMENT_NODE) continue;
    const int id = number(business, "id");
    std::map<int, int> dictionary;
    // The dictionary is filled in a separate pass before any cvfunction is read, so the two may
    // appear in either order. If a field id is defined twice, emplace keeps the first definition.
    for (xmlNode* child = business->children; child; child = child->next) {
      if (!named(child, "cvfields")) continue;
      for (xmlNode* def = child->children; def; def = def->next) {
        if (def->type != XML_ELEMENT_NODE) continue;
        dictionary.emplace(number(def, "fieldid"), typeCode(reinterpret_cast<const char*>(def->name)));
      }
    }
    for (xmlNode* child = business->children; child; child = child->next) {
      if (!named(child, "cvfunction")) continue;
      set.templates_[{id, number(child, "packettype"), number(child, "functionid")}] = readTemplate(child, dictionary);
    }
  }
  // The tree can go now: the templates hold only numbers, flags and pointers to one another,
  // nothing that points into the document.
  xmlFreeDoc(doc);
  // A set is returned only if it has a template under key (0, 0, 0).
  if (!set.find(0, 0, 0)) return std::nullopt;
  return set;
}

// Returns a non-owning pointer, or null when no template has exactly this key.
const PeerTemplate* PeerTemplateSet::find(int business, int packetType, int function) const {
  auto it = templates_.find({business, packetType, function});
  return it == templates_.end() ? nullptr : it->second.get();
}

// Appends one record to `out`. On failure the bytes already appended stay there, so the caller
// must discard them, as encodeMessage does.
bool encodeRecord(const PeerTemplate& tmpl, const PeerRecord& record, std::string* out) {
  // One map bit per optional field, seven to a byte, rounded up: 8 optional fields take 2 bytes,
  // none take 0.
  const size_t mapBytes = (static_cast<size_t>(tmpl.mapBits) + 6) / 7;
  const size_t mapAt = out->size();
  // The map is reserved first and filled in as fields are written. It is addressed by offset
  // because appending may reallocate the string.
  out->append(mapBytes, '\0');
  if (mapBytes) (*out)[mapAt + mapBytes - 1] = static_cast<char>(0x80);
  int bit = 0;
  for (const PeerField& field : tmpl.fields) {
    bool present = false;
    if (field.type == 16) {
      auto it = record.groups.find(field.tag);
      if (it != record.groups.end()) {
        present = true;
        // The member count is written as it is, without the plus one of nullable integers; for an
        // optional group only the map bit shows absence.
        putUnsigned(it->second.size(), out);
        for (const PeerRecord& member : it->second) {
          if (!encodeRecord(*field.group, member, out)) return false;
        }
      }
    } else if (isInteger(field.type)) {
      auto it = record.ints.find(field.tag);
      if (it != record.ints.end()) {
        present = true;
        // An unsigned field's record value is its 64 bits: 2^63 and above are stored as negative.
        Wide value = isSigned(field.type) ? Wide{it->second} : Wide{static_cast<uint64_t>(it->second)};
        // Negative values stay unshifted since they cannot collide with 0: an optional 0 is sent
        // as 1 and -1 as -1. decodeRecord undoes this.
        if (field.optional && value >= 0) ++value;  // nullable: 0 is NULL
        if (isSigned(field.type)) {
          putSigned(value, out);
        } else {
          putUnsigned(static_cast<WideUnsigned>(value), out);
        }
      }
    } else if (field.type == 9 || isBytes(field.type)) {
      auto it = record.texts.find(field.tag);
      if (it != record.texts.end()) {
        present = true;
        const std::string& text = it->second;
        if (isBytes(field.type)) {
          putUnsigned(text.size(), out);
          out->append(text);
        } else if (text.empty()) {
          // A lone 80 in an optional string means NULL to decodeRecord, so an empty one needs the
          // two-byte form. The explicit length keeps the leading zero byte, at which a plain
          // literal would end.
          out->append(field.optional ? std::string("\x00\x80", 2) : std::string("\x80"));
        } else {
          out->append(text);
          // Strings carry no length; the high bit on the last character marks the end.
          out->back() = static_cast<char>(out->back() | 0x80);
        }
      }
    }
    // A mandatory field has no map bit, so its absence could not be expressed. A field of
    // unsupported type also counts as not present: it fails here if mandatory and is left out if
    // optional.
    if (!present && !field.optional) return false;
    if (field.optional) {
      // Bits run from 0x40 downwards, skipping 0x80: the ninth optional field, bit 8, is 0x20 of
      // the second map byte.
      if (present) (*out)[mapAt + bit / 7] = static_cast<char>((*out)[mapAt + bit / 7] | (0x40 >> (bit % 7)));
      ++bit;
    }
  }
  return true;
}

// Mirrors encodeRecord and advances `at` past what it reads. `at` must not exceed the size of
// `bytes` on entry, as the remaining length is computed by unsigned subtraction. After a failure
// `record` may be partly filled.
bool decodeRecord(const PeerTemplate& tmpl, std::string_view bytes, size_t* at, PeerRecord* record) {
  const size_t mapBytes = (static_cast<size_t>(tmpl.mapBits) + 6) / 7;
  if (bytes.size() - *at < mapBytes) return false;
  const std::string map(bytes.substr(*at, mapBytes));
  *at += mapBytes;
  int bit = 0;
  for (const PeerField& field : tmpl.fields) {
    if (field.optional) {
      const bool set = (static_cast<uint8_t>(map[bit / 7]) & (0x40 >> (bit % 7))) != 0;
      ++bit;
      if (!set) continue;
    }
    Wide folded = 0;
    if (field.type == 16) {
      if (!getStopBit(bytes, at, 5, false, &folded)) return false;
      // Creates the entry even for a count of 0, so a present but empty group stays distinct from
      // an absent one.
      auto& members = record->groups[field.tag];
      for (Wide i = 0; i < folded; ++i) {
        PeerRecord member;
        if (!decodeRecord(*field.group, bytes, at, &member)) return false;
        members.push_back(std::move(member));
      }
    } else if (isInteger(field.type)) {
      if (!getStopBit(bytes, at, 10, isSigned(field.type), &folded)) return false;
      if (field.optional) {
        if (folded == 0) continue;  // NULL
        if (folded > 0) --folded;
      }
      // Ten groups can hold 70 bits, so the range is checked after the nullable shift is undone,
      // before narrowing to 64 bits.
      const bool fits = isSigned(field.type) ? folded >= INT64_MIN && folded <= INT64_MAX
                                             : folded >= 0 && folded <= Wide{UINT64_MAX};
      if (!fits) return false;
      record->ints[field.tag] = static_cast<int64_t>(folded);
    } else if (isBytes(field.type)) {
      if (!getStopBit(bytes, at, 5, false, &folded)) return false;
      // Checked before the cut, since substr would quietly return fewer bytes than announced.
      if (folded > static_cast<Wide>(bytes.size() - *at)) return false;
      const size_t length = static_cast<size_t>(folded);
      record->texts[field.tag] = std::string(bytes.substr(*at, length));
      *at += length;
    } else if (field.type == 9) {
      size_t end = *at;
      while (end < bytes.size() && !(static_cast<uint8_t>(bytes[end]) & 0x80)) ++end;
      if (end >= bytes.size()) return false;
      std::string text(bytes.substr(*at, end + 1 - *at));
      *at = end + 1;
      text.back() = static_cast<char>(text.back() & 0x7F);
      // With the stop bit stripped, 80 is one zero byte: NULL if optional, empty if mandatory. 00
      // 80 is two zero bytes and means empty in both cases.
      if (text == std::string(1, '\0')) {
        if (field.optional) continue;  // NULL
        text.clear();
      } else if (text == std::string(2, '\0')) {
        text.clear();
      }
      record->texts[field.tag] = std::move(text);
    } else {
      return false;
    }
  }
  return true;
}

std::optional<std::string> encodeMessage(const PeerTemplateSet& set, const PeerMessage& message) {
  std::string out;
  if (!encodeRecord(set.head(), message.head, &out)) return std::nullopt;
  const PeerTemplate* body = set.find(message.business(), message.packetType(), message.function());
  // With no matching template the message is encoded as its head alone and message.body is
  // ignored.
  if (body && !encodeRecord(*body, message.body, &out)) return std::nullopt;
  return out;
}

std::optional<PeerMessage> decodeMessage(const PeerTemplateSet& set, std::string_view bytes) {
  PeerMessage message;
  size_t at = 0;
  if (!decodeRecord(set.head(), bytes, &at, &message.head)) return std::nullopt;
  // Input that ends after the head is a complete message with an empty body. Anything further
  // needs a template and must be consumed to the last byte.
  if (at == bytes.size()) return message;
  const PeerTemplate* body = set.find(message.business(), message.packetType(), message.function());
  if (!body || !decodeRecord(*body, bytes, &at, &message.body) || at != bytes.size()) return std::nullopt;
  return message;
}

// Writes a 15-byte header, then the body. Shifting the numbers out byte by byte makes them
// little-endian on any host; the length counts the body only, so 300 is written as 2C 01 00 00.
std::string packet(char kind, uint32_t function, std::string_view body) {
  std::string out = "2014";
  out.push_back(kind);
  const uint32_t length = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(length >> (8 * i)));
  out.push_back(1);
  out.push_back(0);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(function >> (8 * i)));
  out.append(body);
  return out;
}

}  // namespace quotepeer
