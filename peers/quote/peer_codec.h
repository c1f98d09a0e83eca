// The quote peer's own reading of the quote wire form: the 15-byte packet header, and records
// encoded by the template set the peer hands out (presence maps, stop-bit integers, stop-bit
// strings, byte vectors, sequences). It covers what the peer's template set uses: no field
// operators, no arrays, no delayed sequences. Written apart from the client's codec on purpose, so
// that each side is checked against hand-written bytes rather than against the other.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quotepeer {

// Field values of one record, by tag. Integers (any integer type), byte texts (strings, byte
// vectors, raw data) and groups of records. A value.
struct PeerRecord {
  std::map<int, int64_t> ints;
  std::map<int, std::string> texts;
  std::map<int, std::vector<PeerRecord>> groups;

  PeerRecord& set(int tag, int64_t value) {
    ints[tag] = value;
    return *this;
  }
  PeerRecord& set(int tag, int value) { return set(tag, static_cast<int64_t>(value)); }
  PeerRecord& set(int tag, std::string value) {
    texts[tag] = std::move(value);
    return *this;
  }
  PeerRecord& set(int tag, const char* value) { return set(tag, std::string(value)); }
  std::vector<PeerRecord>& group(int tag) { return groups[tag]; }
  int64_t integer(int tag) const;
  std::string text(int tag) const;
  const std::vector<PeerRecord>& records(int tag) const;
};

struct PeerTemplate;

struct PeerField {
  int tag = 0;
  int type = 255;  // the type codes of the template vocabulary
  bool optional = false;
  std::shared_ptr<PeerTemplate> group;  // type 16
};

struct PeerTemplate {
  std::vector<PeerField> fields;
  int mapBits = 0;
};

// A template set read from template XML (full vocabulary only).
class PeerTemplateSet {
 public:
  // nullopt when the text is not XML or has no head template (business 0, packet type 0, function 0).
  static std::optional<PeerTemplateSet> parse(std::string_view xml);

  const PeerTemplate* find(int business, int packetType, int function) const;
  const PeerTemplate& head() const { return *find(0, 0, 0); }

 private:
  std::map<std::tuple<int, int, int>, std::shared_ptr<PeerTemplate>> templates_;
};

// Appends the encoding of `record` under `tmpl`; false when a mandatory field has no value.
bool encodeRecord(const PeerTemplate& tmpl, const PeerRecord& record, std::string* out);
// Decodes one record at `*at`, advancing it; false when the bytes do not fit the template.
bool decodeRecord(const PeerTemplate& tmpl, std::string_view bytes, size_t* at, PeerRecord* record);

// Head fields.
inline constexpr int kHeadBusiness = 1, kHeadFunction = 2, kHeadPacketType = 3, kHeadUserKey = 7,
                     kHeadSessionId = 8, kHeadErrorNo = 19, kHeadErrorInfo = 20;

// A whole message: head then body, each a first record with its own presence map.
struct PeerMessage {
  PeerRecord head;
  PeerRecord body;
  int business() const { return static_cast<int>(head.integer(kHeadBusiness)); }
  int function() const { return static_cast<int>(head.integer(kHeadFunction)); }
  int packetType() const { return static_cast<int>(head.integer(kHeadPacketType)); }
};

std::optional<std::string> encodeMessage(const PeerTemplateSet& set, const PeerMessage& message);
std::optional<PeerMessage> decodeMessage(const PeerTemplateSet& set, std::string_view bytes);

// Packet header: "2014", kind, u32 LE body length, u16 LE version 1, u32 LE function.
std::string packet(char kind, uint32_t function, std::string_view body);

}  // namespace quotepeer
