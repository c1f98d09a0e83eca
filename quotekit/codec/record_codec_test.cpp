#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <ostream>
#include <utility>
#include <vector>

#include "quotekit/codec/codec_test_support.h"
#include "quotekit/codec/cvcomm_msg.h"
#include "quotekit/codec/msg_template.h"
#include "quotekit/codec/record.h"
#include "quotekit/config/config_service.h"

namespace record_codec_test {

using codec_test::Buffer;
using codec_test::Bytes;
using codec_test::hex;
using codec_test::loadedFactory;

// A template set loaded from a document written in the test.
struct InlineSet {
  CMsgTemplateSet set;
  explicit InlineSet(const std::string& xml) {
    set.m_lpCfgSvr = tcore2::GetConfigService();
    EXPECT_EQ(set.Load(xml.data(), static_cast<int32_t>(xml.size())), 0);
  }
  RECORD_TEMPLATE* tmpl() { return set.findTemplate(1, 0, 1); }
};

// One field of tag 1: `type` is the dictionary keyword, `attrs` the template field's attributes.
std::string oneField(const std::string& type, const std::string& attrs) {
  return "<r><b id=\"1\"><cvfields><" + type + " fieldid=\"1\" fieldname=\"F\"/></cvfields><cvfunction functionid=\"1\">" +
         "<field fieldid=\"1\" fieldname=\"F\" " + attrs + "/></cvfunction></b></r>";
}

// A field value in a test case: none, a number, or text or bytes.
struct Value {
  bool present = false;
  bool isText = false;
  uint64_t number = 0;
  std::string text;

  Value() = default;
  Value(std::nullopt_t) {}
  Value(int n) : present(true), number(static_cast<uint64_t>(n)) {}
  Value(unsigned long n) : present(true), number(n) {}
  Value(unsigned long long n) : present(true), number(n) {}
  Value(std::string s) : present(true), isText(true), text(std::move(s)) {}
  bool operator==(const Value&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Value& v) {
  if (!v.present) return out << "(none)";
  if (v.isText) return out << '"' << v.text << "\" (" << v.text.size() << " bytes)";
  return out << v.number;
}

void put(CRecordImpl* record, const Value& value) {
  if (!value.present) return;
  ICvCommTagItem* item = record->getItemByIndex(0);
  if (!value.isText) {
    if (item->getValueType(0) == kCvTypeInt64 || item->getValueType(0) == kCvTypeUInt64) {
      item->setInt64(value.number, 0);
    } else {
      item->setInt32(static_cast<uint32_t>(value.number), 0);
    }
  } else {
    item->setRawData(reinterpret_cast<const uint8_t*>(value.text.data()), 0, static_cast<int32_t>(value.text.size()));
  }
}

// What the item holds, in the form `put` takes (texts and bytes by their raw bytes).
Value held(CRecordImpl* record) {
  ICvCommTagItem* item = record->getItemByIndex(0);
  if (!item->isExist(0)) return std::nullopt;
  const int32_t type = item->getValueType(0);
  if (type == kCvTypeInt64 || type == kCvTypeUInt64) return Value(static_cast<unsigned long long>(item->getInt64(0)));
  if (type <= kCvTypeUInt32) return Value(static_cast<unsigned long long>(item->getInt32(0)));
  int32_t len = 0;
  const uint8_t* bytes = item->getRawData(0, &len);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
}

struct OperatorCase {
  const char* name;
  std::string type;
  std::string attrs;
  bool first;  // a first record; else a record after `prev`
  Value prev;
  Value cur;
  Bytes bytes;         // expected wire form (map, then the field); empty when encoding fails
  int32_t error = 0;   // expected error number when encoding fails
  Value back = cur;    // what the receiver reads, when it differs from what was sent
};

const uint64_t kU64Max = ~0ull;

std::vector<OperatorCase> operatorCases() {
  const std::string opt = "presence=\"optional\" ";
  return {
      {"plain mandatory has no map", "int32", "", false, std::nullopt, 300, {0x02, 0xAC}},
      {"plain optional present", "uint32", opt, false, std::nullopt, 0, {0xC0, 0x81}},
      {"plain optional absent", "uint32", opt, false, 3, std::nullopt, {0x80}},
      {"copy unchanged is left out", "uint32", "op=\"copy\"", false, 7, 7, {0x80}},
      {"copy changed is sent", "uint32", "op=\"copy\"", false, 7, 8, {0xC0, 0x88}},
      {"copy after an absent previous value is sent", "uint32", "op=\"copy\"", false, std::nullopt, 0, {0xC0, 0x80}},
      {"copy optional absent is NULL", "uint32", opt + "op=\"copy\"", false, 7, std::nullopt, {0xC0, 0x80}},
      {"copy 64-bit unchanged", "uint64", "op=\"copy\"", false, kU64Max, kU64Max, {0x80}},
      {"delta sends the signed difference", "uint32", "op=\"delta\"", false, 10, 7, {0xC0, 0xFD}},
      {"delta unchanged is left out", "uint32", "op=\"delta\"", false, 10, 10, {0x80}},
      {"delta wraps in the width", "uint32", "op=\"delta\"", false, 1, 0xFFFFFFFFull, {0xC0, 0xFE}},
      {"delta optional shifts non-negative differences", "int32", opt + "op=\"delta\"", false, 10, 13, {0xC0, 0x84}},
      {"delta after an absent previous value sends the value", "uint32", "op=\"delta\"", false, std::nullopt, 5,
       {0xC0, 0x85}},
      {"delta 64-bit", "int64", "op=\"delta\"", false, 5000000000ull, 4999999999ull, {0xC0, 0xFF}},
      {"increment by one is left out", "uint32", "op=\"increment\"", false, 7, 8, {0x80}},
      {"increment otherwise sent", "uint32", "op=\"increment\"", false, 7, 10, {0xC0, 0x8A}},
      {"increment wraps", "uint32", "op=\"increment\"", false, 0xFFFFFFFFull, 0, {0x80}},
      {"increment after an absent previous value is sent", "uint32", "op=\"increment\"", false, std::nullopt, 1,
       {0xC0, 0x81}},
      {"default equal is left out", "int32", "op=\"default\" value=\"5\"", false, 1, 5, {0x80}},
      {"default otherwise sent", "int32", "op=\"default\" value=\"5\"", false, 5, 6, {0xC0, 0x86}},
      {"default in a first record", "int32", "op=\"default\" value=\"5\"", true, std::nullopt, 5, {0x80}},
      {"default optional absent is NULL", "int32", opt + "op=\"default\" value=\"5\"", true, std::nullopt,
       std::nullopt, {0xC0, 0x80}},
      {"default 64-bit", "uint64", "op=\"default\" value=\"18446744073709551615\"", true, std::nullopt, kU64Max,
       {0x80}},
      {"scaled default arrives exactly", "int32", "op=\"default\" value=\"102409\" decimalplaces=\"2\"", true,
       std::nullopt, 102409, {0x80}},
      {"scaled copy arrives exactly", "int32", "op=\"copy\" decimalplaces=\"2\"", false, 102409, 102409, {0x80}},
      {"scaled delta arrives exactly", "int64", "op=\"delta\" decimalplaces=\"2\"", false, 102408, 102409,
       {0xC0, 0x81}},
      {"text copy unchanged", "string", opt + "op=\"copy\"", false, std::string("AB"), std::string("AB"), {0x80}},
      {"text copy changed", "string", opt + "op=\"copy\"", false, std::string("AB"), std::string("AC"),
       {0xC0, 0x41, 0xC3}},
      {"empty text after an absent previous value is sent", "string", opt + "op=\"copy\"", false, std::nullopt,
       std::string(), {0xC0, 0x00, 0x80}, 0, std::string(2, '\0')},
      {"text default", "string", "op=\"default\" value=\"SH\"", false, std::string("SZ"), std::string("SH"), {0x80}},
      {"text delta is always sent", "string", "op=\"delta\"", false, std::string("A"), std::string("A"),
       {0xC0, 0xC1}},
      {"text with an eight-bit byte is refused", "string", opt + "op=\"copy\"", false, std::string("A"),
       std::string("\xE4\xB8\xAD"), {}, kCvErrTypeMismatch},
      {"bytes copy unchanged", "bytevector", opt + "op=\"copy\"", false, std::string("\x01\x02"),
       std::string("\x01\x02"), {0x80}},
      {"bytes copy empty", "bytevector", opt + "op=\"copy\"", false, std::string("\x01"), std::string(),
       {0xC0, 0x80}},
      {"absent bytes after absent bytes", "bytevector", opt + "op=\"copy\"", false, std::nullopt, std::nullopt,
       {0x80}},
      {"absent bytes after present bytes cannot be sent", "bytevector", opt + "op=\"copy\"", false,
       std::string("\x01"), std::nullopt, {}, kCvErrTypeMismatch},
      {"absent bytes with a default cannot be sent", "bytevector", opt + "op=\"default\" value=\"x\"", true,
       std::nullopt, std::nullopt, {}, kCvErrTypeMismatch},
      {"absent bytes under delta", "rawdata", opt + "op=\"delta\"", false, std::string("\x01"), std::nullopt, {0x80}},
      {"optional ipv4 with an operator is never sent", "ipv4", opt + "op=\"copy\"", false, std::nullopt,
       std::nullopt, {0x80}},
      {"optional mac with a default is never sent", "mac", opt + "op=\"default\"", true, std::nullopt, std::nullopt,
       {0x80}},
      {"mandatory mac is always missing", "mac", "", true, std::nullopt, std::nullopt, {}, kCvErrMissingTag},
      {"mandatory copy without value", "uint32", "op=\"copy\"", false, 1, std::nullopt, {}, kCvErrMissingTag},
  };
}

TEST(RecordCodec, OperatorsWriteAndReadTheHandComputedBytes) {
  for (const OperatorCase& c : operatorCases()) {
    SCOPED_TRACE(c.name);
    InlineSet loaded(oneField(c.type, c.attrs));
    RECORD_TEMPLATE* tmpl = loaded.tmpl();
    ASSERT_NE(tmpl, nullptr);
    CRecordImpl* prev = tmpl->newRecord();
    CRecordImpl* cur = tmpl->newRecord();
    put(prev, c.prev);
    put(cur, c.cur);
    Buffer out;
    uint16_t refTag = 0;
    int32_t errNo = 0;
    const int32_t result = c.first ? CCvcommMsg::EncodeFirstRecord(cur, tmpl, &out.data, &out.used, &out.size,
                                                                   &refTag, &errNo)
                                   : CCvcommMsg::EncodeNextRecord(cur, tmpl, prev, &out.data, &out.used,
                                                                  &out.size, &refTag, &errNo);
    if (c.error != 0) {
      EXPECT_EQ(result, c.error);
      EXPECT_EQ(errNo, c.error);
      EXPECT_EQ(refTag, 1);
    } else {
      ASSERT_EQ(result, 0) << "error " << errNo;
      EXPECT_EQ(hex(out.bytes()), hex(c.bytes));
      CRecordImpl* back = tmpl->newRecord();
      const Bytes wire = out.bytes();
      const int32_t used =
          c.first ? CCvcommMsg::DecodeFirstRecord(wire.data(), static_cast<int32_t>(wire.size()), back, &refTag, &errNo)
                  : CCvcommMsg::DecodeNextRecord(wire.data(), static_cast<int32_t>(wire.size()), back, prev, &refTag,
                                                 &errNo);
      EXPECT_EQ(used, static_cast<int32_t>(wire.size())) << "error " << errNo;
      EXPECT_EQ(held(back), c.back);
      back->Release();
    }
    prev->Release();
    cur->Release();
  }
}

TEST(RecordCodec, EightMapFieldsTakeTwoMapBytes) {
  std::string xml = "<r><b id=\"1\"><cvfields>";
  for (int i = 1; i <= 8; ++i) xml += "<uint32 fieldid=\"" + std::to_string(i) + "\" fieldname=\"f\"/>";
  xml += "</cvfields><cvfunction functionid=\"1\">";
  for (int i = 1; i <= 8; ++i) xml += "<field fieldid=\"" + std::to_string(i) + "\" fieldname=\"f\" presence=\"optional\"/>";
  xml += "</cvfunction></b></r>";
  InlineSet loaded(xml);
  CRecordImpl* record = loaded.tmpl()->newRecord();
  record->getItem(1)->setInt32(0, 0);
  record->getItem(8)->setInt32(1, 0);
  Buffer out;
  uint16_t refTag = 0;
  int32_t errNo = 0;
  ASSERT_EQ(CCvcommMsg::EncodeFirstRecord(record, loaded.tmpl(), &out.data, &out.used, &out.size, &refTag, &errNo), 0);
  EXPECT_EQ(hex(out.bytes()), "40 C0 81 82");
  record->Release();
}

class WorkedExample : public testing::Test {
 protected:
  void SetUp() override { factory_ = loadedFactory(); }
  RECORD_TEMPLATE* tmpl(int32_t function) { return factory_->templateSet().findTemplate(5, 0, function); }
  static void fill(IRecord* record, uint32_t a, std::optional<int32_t> b, const char* c) {
    record->getItem(1)->setInt32(a, 0);
    if (b) record->getItem(2)->setInt32(static_cast<uint32_t>(*b), 0);
    if (c) record->getItem(3)->setString(c, 0);
  }
  std::unique_ptr<CCvComMessageFactory> factory_;
};

TEST_F(WorkedExample, FirstAndNextRecord) {
  CRecordImpl* first = tmpl(1)->newRecord();
  CRecordImpl* next = tmpl(1)->newRecord();
  fill(first, 5, 300, "AB");
  fill(next, 5, 300, nullptr);
  Buffer out;
  uint16_t refTag = 0;
  int32_t errNo = 0;
  ASSERT_EQ(CCvcommMsg::EncodeFirstRecord(first, tmpl(1), &out.data, &out.used, &out.size, &refTag, &errNo), 0);
  EXPECT_EQ(hex(out.bytes()), "E0 85 02 AD 41 C2");
  ASSERT_EQ(CCvcommMsg::EncodeNextRecord(next, tmpl(1), first, &out.data, &out.used, &out.size, &refTag, &errNo), 0);
  EXPECT_EQ(hex(out.bytes()), "E0 85 02 AD 41 C2 80 85");

  const Bytes wire = out.bytes();
  CRecordImpl* a = tmpl(1)->newRecord();
  CRecordImpl* b = tmpl(1)->newRecord();
  ASSERT_EQ(CCvcommMsg::DecodeFirstRecord(wire.data(), 8, a, &refTag, &errNo), 6);
  ASSERT_EQ(CCvcommMsg::DecodeNextRecord(wire.data() + 6, 2, b, a, &refTag, &errNo), 2);
  EXPECT_STREQ(a->getItem(3)->getString(0), "AB");
  EXPECT_EQ(b->getItem(1)->getInt32(0), 5u);
  EXPECT_EQ(b->getItem(2)->getInt32(0), 300u);
  EXPECT_FALSE(b->isExist(3));
  for (CRecordImpl* r : {first, next, a, b}) r->Release();
}

TEST_F(WorkedExample, SequencePlainAndDelayed) {
  struct Case {
    int32_t function;
    int32_t tag;
    const char* bytes;
  };
  for (const Case& c : {Case{2, 10, "82 E0 85 02 AD 41 C2 80 85"}, Case{3, 11, "09 00 00 00 82 E0 85 02 AD 41 C2 80 85"}}) {
    CRecordImpl* body = tmpl(c.function)->newRecord();
    IGroup* group = body->setGroup(c.tag);
    fill(group->addRecord(), 5, 300, "AB");
    fill(group->addRecord(), 5, 300, nullptr);
    Buffer out;
    uint16_t refTag = 0;
    int32_t errNo = 0;
    ASSERT_EQ(CCvcommMsg::EncodeFirstRecord(body, tmpl(c.function), &out.data, &out.used, &out.size, &refTag, &errNo), 0);
    EXPECT_EQ(hex(out.bytes()), c.bytes);

    const Bytes wire = out.bytes();
    CRecordImpl* back = tmpl(c.function)->newRecord();
    ASSERT_EQ(CCvcommMsg::DecodeFirstRecord(wire.data(), static_cast<int32_t>(wire.size()), back, &refTag, &errNo),
              static_cast<int32_t>(wire.size()));
    IGroup* rows = back->getGroup(c.tag);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->getRecordCount(), 2);
    EXPECT_EQ(rows->getRecord(1)->getItem(2)->getInt32(0), 300u);
    EXPECT_FALSE(rows->getRecord(1)->isExist(3));
    body->Release();
    back->Release();
  }
}

TEST_F(WorkedExample, DelayedSequenceNeverReadGoesOnByteForByte) {
  const Bytes wire = {0x09, 0x00, 0x00, 0x00, 0x82, 0xE0, 0x85, 0x02, 0xAD, 0x41, 0xC2, 0x80, 0x85};
  CRecordImpl* record = tmpl(3)->newRecord();
  uint16_t refTag = 0;
  int32_t errNo = 0;
  ASSERT_EQ(CCvcommMsg::DecodeFirstRecord(wire.data(), 13, record, &refTag, &errNo), 13);
  Buffer out;
  ASSERT_EQ(CCvcommMsg::EncodeFirstRecord(record, tmpl(3), &out.data, &out.used, &out.size, &refTag, &errNo), 0);
  EXPECT_EQ(out.bytes(), wire);
  record->Release();
}

TEST_F(WorkedExample, MandatorySequenceWithoutRecordsIsMissing) {
  CRecordImpl* body = tmpl(2)->newRecord();
  Buffer out;
  uint16_t refTag = 0;
  int32_t errNo = 0;
  EXPECT_EQ(CCvcommMsg::EncodeFirstRecord(body, tmpl(2), &out.data, &out.used, &out.size, &refTag, &errNo),
            kCvErrMissingTag);
  EXPECT_EQ(errNo, kCvErrMissingTag);
  EXPECT_EQ(refTag, 10);
  body->Release();
}

TEST_F(WorkedExample, UnreadableInput) {
  struct Case {
    int32_t function;
    Bytes bytes;
    int32_t error;
    uint16_t tag;
  };
  const Case cases[] = {
      {1, {}, kCvErrTooLong, 0},                                  // ends inside the presence map
      {1, {0xE0, 0x85, 0x02}, kCvErrMalformed, 2},                // ends inside field 2
      {1, {0x80}, kCvErrMalformed, 1},                            // mandatory field 1 cut off
      {1, {0x80, 0x10, 0x00, 0x00, 0x00, 0x80}, kCvErrMalformed, 1},  // 2^32 in an unsigned 32-bit field
      {2, {0x04, 0x00, 0x80}, kCvErrMalformed, 10},               // 65536 records do not fit the count
      {3, {0x09, 0x00, 0x00, 0x80, 0x82}, kCvErrMalformed, 11},   // delayed length with the top bit set
      {3, {0x09, 0x00, 0x00}, kCvErrMalformed, 11},
  };
  for (const Case& c : cases) {
    CRecordImpl* record = tmpl(c.function)->newRecord();
    uint16_t refTag = 0;
    int32_t errNo = 0;
    EXPECT_EQ(CCvcommMsg::DecodeFirstRecord(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), record, &refTag,
                                            &errNo),
              -1)
        << hex(c.bytes);
    EXPECT_EQ(errNo, c.error) << hex(c.bytes);
    EXPECT_EQ(refTag, c.tag) << hex(c.bytes);
    record->Release();
  }
}

TEST(RecordCodecFaults, UnsupportedArrayElementFailsTheRecord) {
  auto factory = loadedFactory();
  RECORD_TEMPLATE* tmpl = factory->templateSet().findTemplate(3, 0, 9002);
  CRecordImpl* record = tmpl->newRecord();
  record->getItem(113)->setInt32(1, 0);
  record->getItem(113)->setInt32(2, 1);
  Buffer out;
  uint16_t refTag = 0;
  int32_t errNo = 0;
  EXPECT_EQ(CCvcommMsg::EncodeFirstRecord(record, tmpl, &out.data, &out.used, &out.size, &refTag, &errNo),
            kCvErrTypeMismatch);
  EXPECT_EQ(refTag, 113);
  record->Release();
}

TEST(RecordCodecFaults, TypeMismatchAndEightBitTextInAFirstRecord) {
  auto factory = loadedFactory();
  RECORD_TEMPLATE* tmpl = factory->templateSet().findTemplate(3, 0, 9001);
  CRecordImpl* record = tmpl->newRecord();
  record->getItem(100)->setInt32(1, 0);
  record->getItem(105)->setInt32(1, 0);
  record->getItem(106)->setInt32(1, 0);
  record->getItem(102)->setString("\xB9\xFA", 0);
  Buffer out;
  uint16_t refTag = 0;
  int32_t errNo = 0;
  EXPECT_EQ(CCvcommMsg::EncodeFirstRecord(record, tmpl, &out.data, &out.used, &out.size, &refTag, &errNo),
            kCvErrTypeMismatch);
  EXPECT_EQ(errNo, kCvErrTypeMismatch);
  EXPECT_EQ(refTag, 102);
  record->Release();
}

// One field of a template built for a comparison: the dictionary keyword and the field's attributes.
struct PlanField {
  const char* type;
  const char* attrs;
};

// Appends `records` records of the template in their wire form from random choices: each map bit set with a
// chance of `chance` in 8 (fields that cannot be read are rarely sent), then a value of one to three bytes
// per field sent. Now and then a byte loses or gains its stop bit.
template <class Next>
void appendRandomRecords(Bytes& input, const RECORD_TEMPLATE* tmpl, int32_t records, uint32_t chance, Next& next) {
  for (int32_t r = 0; r < records; ++r) {
    std::vector<bool> sent;
    for (const FIELD_EXT_ATTR& attr : tmpl->fields) {
      const bool readable =
          attr.type() <= kCvTypeString || attr.type() == kCvTypeByteVector || attr.type() == kCvTypeRawData;
      if (attr.type() == kCvTypeUnknown) {
        sent.push_back(false);
      } else if (!attr.takesMapBit()) {
        sent.push_back(true);
      } else {
        // A first record's mandatory operator fields have no previous value to fall back on.
        const uint32_t odds = !readable ? 1 : r == 0 && attr.isMandatory() ? 7 : chance;
        sent.push_back(next() % 8 < odds);
      }
    }
    Bytes map(tmpl->pmapLength, 0);
    if (!map.empty()) map.back() = 0x80;
    int32_t bit = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
      if (!tmpl->fields[i].takesMapBit()) continue;
      if (sent[i]) map[bit / 7] |= static_cast<uint8_t>(0x40 >> (bit % 7));
      ++bit;
    }
    input.insert(input.end(), map.begin(), map.end());
    for (size_t i = 0; i < sent.size(); ++i) {
      if (!sent[i]) continue;
      const uint8_t type = tmpl->fields[i].type();
      if (type == kCvTypeByteVector || type == kCvTypeRawData) {
        const uint32_t len = next() % 4;
        input.push_back(static_cast<uint8_t>(0x80 | len));
        for (uint32_t k = 0; k < len; ++k) input.push_back(static_cast<uint8_t>(next()));
        continue;
      }
      // Numbers of one to three bytes, texts of up to twenty.
      for (uint32_t k = next() % (type == kCvTypeString ? 20 : 3); k > 0; --k)
        input.push_back(static_cast<uint8_t>(next() & 0x7F));
      input.push_back(static_cast<uint8_t>(next() | 0x80));
      if (next() % 40 == 0) input.back() ^= 0x80;
    }
  }
}

// What one way of decoding an input gave: the bytes used (or -1), the error and failing tag, and the values
// read, per record and field: "-" when absent, else the integer or the bytes.
struct Outcome {
  int32_t used = 0, errNo = 0;
  uint16_t refTag = 0;
  std::vector<std::string> values;
  bool operator==(const Outcome&) const = default;
};

// `decode(input, 0)` through the template's plan, then `decode(input, 1)` through the general loop: the plan
// is taken away for it and put back after.
template <class Decode>
std::pair<Outcome, Outcome> plannedAndGeneral(RECORD_TEMPLATE* tmpl, const Bytes& input, Decode& decode) {
  Outcome planned = decode(input, 0);
  const auto plan = tmpl->decodePlan;
  tmpl->decodePlan.clear();
  Outcome general = decode(input, 1);
  tmpl->decodePlan = plan;
  return {std::move(planned), std::move(general)};
}

// Decodes the same inputs through the template's plan and through the general loop (the plan taken away)
// and expects the same bytes used, error, failing tag and values. Each input holds `records` records of
// the template in a row, read as one sequence reads them: the first, then each against the one before.
// Inputs are random: records in their wire form with random maps and values (so that many read through,
// some with a fault), or any bytes at all.
void expectPlanReadsAsTheGeneralLoop(const std::vector<PlanField>& fields, int32_t records, uint32_t seed) {
  std::string dictionary, function;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    dictionary += std::string("<") + fields[i].type + " fieldid=\"" + id + "\" fieldname=\"F" + id + "\"/>";
    function += "<field fieldid=\"" + id + "\" fieldname=\"F" + id + "\" " + fields[i].attrs + "/>";
  }
  InlineSet set("<r><b id=\"1\"><cvfields>" + dictionary + "</cvfields><cvfunction functionid=\"1\">" + function +
                "</cvfunction></b></r>");
  RECORD_TEMPLATE* tmpl = set.tmpl();
  ASSERT_NE(tmpl, nullptr);
  ASSERT_EQ(tmpl->decodePlan.size(), fields.size());

  // Each way keeps its records from round to round, as a pool does, so that texts also land in storage
  // that an earlier round grew.
  std::vector<CRecordImpl> rows[2] = {std::vector<CRecordImpl>(static_cast<size_t>(records)),
                                      std::vector<CRecordImpl>(static_cast<size_t>(records))};
  for (auto& way : rows)
    for (CRecordImpl& record : way) record.initByTemplate(tmpl);
  auto decode = [&](const Bytes& input, int way) {
    std::vector<CRecordImpl>& row = rows[way];
    for (CRecordImpl& record : row) record.reset();
    Outcome out{};
    for (int32_t r = 0; r < records && out.used >= 0; ++r) {
      const uint8_t* at = input.data() + out.used;
      const int32_t left = static_cast<int32_t>(input.size()) - out.used;
      const int32_t n = r == 0 ? CCvcommMsg::DecodeFirstRecord(at, left, &row[r], &out.refTag, &out.errNo)
                               : CCvcommMsg::DecodeNextRecord(at, left, &row[r], &row[r - 1], &out.refTag, &out.errNo);
      out.used = n < 0 ? n : out.used + n;
      for (int32_t i = 0; i < row[r].getFieldCount(); ++i) {
        ICvCommTagItem* item = row[r].getItemByIndex(i);
        if (item == nullptr || !item->isExist(0)) {
          out.values.push_back("-");
        } else if (item->getValueType(0) <= kCvTypeUInt64) {
          out.values.push_back(std::to_string(item->getInt64(0)));
        } else {
          int32_t len = 0;
          const uint8_t* bytes = item->getRawData(0, &len);
          out.values.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
        }
      }
    }
    return out;
  };

  codec_test::SeededBits next{seed};
  int decodedWhole = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes input;
    if (round % 5 == 0) {
      input.resize(next() % (40 * records));  // anything at all
      for (uint8_t& b : input) b = static_cast<uint8_t>(next());
    } else {
      appendRandomRecords(input, tmpl, records, 1 + round % 7, next);
    }
    const auto [planned, general] = plannedAndGeneral(tmpl, input, decode);
    ASSERT_EQ(planned, general) << "input " << hex(input);
    if (planned.used > 0) ++decodedWhole;
  }
  EXPECT_GT(decodedWhole, 100);  // the comparison covered records that decode, not only failures
}

// The first-record loop that reads from the template's plan and the general loop read the same values and
// fail in the same way on any input: random bytes over a template with every kind of field, presence and
// first-record operator.
TEST(RecordCodec, PlannedFirstRecordReadsAsTheGeneralLoop) {
  expectPlanReadsAsTheGeneralLoop({{"int32", ""},
                                   {"uint32", "presence=\"optional\""},
                                   {"int8", "presence=\"optional\" op=\"default\" value=\"5\""},
                                   {"uint16", "op=\"copy\""},
                                   {"int64", "presence=\"optional\""},
                                   {"uint64", ""},
                                   {"string", "presence=\"optional\""},
                                   {"string", ""},
                                   {"bytevector", "presence=\"optional\""},
                                   {"int32", "op=\"default\" value=\"7\""},
                                   {"uint64", "presence=\"optional\" op=\"default\" value=\"9\""},
                                   {"string", "op=\"default\" value=\"SH\""},
                                   {"mac", "presence=\"optional\""},
                                   {"rawdata", "presence=\"optional\""},
                                   {"uint8", "presence=\"optional\" op=\"increment\""}},
                                  1, 12345);
}

// The same for a first record and two after it, whose operators read the previous record: copy, delta and
// increment on every integer width, mandatory and optional, and on texts and bytes.
TEST(RecordCodec, PlannedRecordsAfterTheFirstReadAsTheGeneralLoop) {
  expectPlanReadsAsTheGeneralLoop({{"uint32", "op=\"increment\""},
                                   {"int32", "op=\"delta\""},
                                   {"uint32", "presence=\"optional\" op=\"delta\""},
                                   {"int64", "op=\"delta\""},
                                   {"uint64", "presence=\"optional\" op=\"delta\""},
                                   {"int16", "presence=\"optional\" op=\"copy\""},
                                   {"uint64", "op=\"copy\""},
                                   {"int64", "presence=\"optional\" op=\"increment\""},
                                   {"uint8", "op=\"increment\""},
                                   {"int32", ""},
                                   {"uint64", "presence=\"optional\""},
                                   {"string", "presence=\"optional\" op=\"copy\""},
                                   {"bytevector", "presence=\"optional\" op=\"copy\""},
                                   {"int32", "presence=\"optional\" op=\"default\" value=\"-3\""},
                                   {"string", "op=\"copy\""},
                                   {"ipv4", "presence=\"optional\" op=\"copy\""}},
                                  3, 54321);
}

// Reads random sequences of records of a template whose fields are all numbers, message after message over
// the records the messages before left (records of random counts, or random bytes), and expects the same
// bytes used, error, failing tag and values as the general loop reading into cleared records.
void expectNumberSequencesReadAsTheGeneralLoop(const std::vector<PlanField>& fields, uint32_t seed) {
  std::string dictionary = "<cvsequence fieldid=\"100\" fieldname=\"S\"/>", members;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    dictionary += std::string("<") + fields[i].type + " fieldid=\"" + id + "\" fieldname=\"F" + id + "\"/>";
    members += "<field fieldid=\"" + id + "\" fieldname=\"F" + id + "\" " + fields[i].attrs + "/>";
  }
  InlineSet set("<r><b id=\"1\"><cvfields>" + dictionary +
                "</cvfields><cvfunction functionid=\"1\"><cvsequence fieldid=\"100\" fieldname=\"S\">" + members +
                "</cvsequence></cvfunction></b></r>");
  ASSERT_NE(set.tmpl(), nullptr);
  RECORD_TEMPLATE* tmpl = set.tmpl()->fields[0].nestedTemplate.get();
  ASSERT_NE(tmpl, nullptr);
  ASSERT_TRUE(tmpl->numbersOnly);

  // One sequence per way, each freed and read again message after message as a message's sequence is.
  SequenceImpl sequences[2];
  for (SequenceImpl& sequence : sequences) sequence.m_lpOwnerTemplate = tmpl;
  auto decode = [&](const Bytes& input, int way) {
    SequenceImpl& sequence = sequences[way];
    sequence.setFree();
    Outcome out{};
    out.used = CCvcommMsg::DecodeSequenceInternal(input.data(), static_cast<int32_t>(input.size()), &sequence, tmpl,
                                                  &out.refTag, &out.errNo);
    for (int32_t r = 0; out.used >= 0 && r < sequence.getRecordCount(); ++r) {
      CRecordImpl* record = sequence.recordAt(r);
      for (int32_t i = 0; i < record->getFieldCount(); ++i) {
        ICvCommTagItem* item = record->getItemByIndex(i);
        out.values.push_back(item->isExist(0) ? std::to_string(item->getInt64(0)) : "-");
      }
    }
    return out;
  };

  codec_test::SeededBits next{seed};
  int decodedWhole = 0;
  for (int round = 0; round < 3000; ++round) {
    const uint32_t records = next() % 7;
    Bytes input{static_cast<uint8_t>(0x80 | records)};
    if (round % 5 == 0) {
      for (uint32_t k = next() % (20 * records + 1); k > 0; --k) input.push_back(static_cast<uint8_t>(next()));
    } else {
      appendRandomRecords(input, tmpl, static_cast<int32_t>(records), 1 + round % 7, next);
    }
    const auto [numbers, general] = plannedAndGeneral(tmpl, input, decode);
    ASSERT_EQ(numbers, general) << "round " << round << " input " << hex(input);
    if (numbers.used > 0 && records > 1) ++decodedWhole;
  }
  EXPECT_GT(decodedWhole, 100);
  for (SequenceImpl& sequence : sequences) sequence.Release();
}

// A sequence whose records hold only numbers is read in a loop of its own, over records that still hold what
// the messages before left in them; it reads as the general loop does with every number form (NULL, absent
// with and without a value to restore, each operator), and with the two-field records of an order book.
TEST(RecordCodec, NumberSequencesReadOverOldRecordsAsTheGeneralLoop) {
  const std::vector<PlanField> templates[] = {
      {{"int32", "op=\"delta\""},
       {"int64", ""},
       {"uint32", "presence=\"optional\""},
       {"uint64", "presence=\"optional\" op=\"copy\""},
       {"int16", "presence=\"optional\" op=\"delta\""},
       {"uint8", "op=\"increment\""},
       {"int32", "presence=\"optional\" op=\"default\" value=\"-3\""},
       {"uint32", "op=\"copy\""},
       {"int64", "presence=\"optional\" op=\"increment\""},
       {"uint64", "op=\"delta\""}},
      {{"int32", "op=\"delta\""}, {"int64", ""}},
      {{"uint32", "op=\"copy\""}, {"int64", "presence=\"optional\" op=\"copy\""}},
      {{"uint32", "presence=\"optional\""}, {"int64", "presence=\"optional\""}},
  };
  uint32_t seed = 2718;
  for (const auto& fields : templates) {
    SCOPED_TRACE(fields.size());
    expectNumberSequencesReadAsTheGeneralLoop(fields, seed++);
  }
}

}  // namespace record_codec_test
