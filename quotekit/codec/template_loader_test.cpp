/*
 * Checks how XML descriptions of businesses, fields and functions become template sets, and how a
 * factory built on such a set hands out messages. Small inline documents go through Loaded, which
 * runs one Load on a new set, while the shared fixture arrives through loadedFactory inside a
 * message factory. The tests then look templates up by business, packet type and function and read
 * the outcome from public fields. A set needs its configuration service before Load, and it keeps
 * its businesses between loads, so a second load can clash with the first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "quotekit/codec/codec_test_support.h"
#include "quotekit/codec/message_factory.h"
#include "quotekit/codec/msg_template.h"
#include "quotekit/codec/record.h"
#include "quotekit/config/config_service.h"

namespace {

using codec_test::loadedFactory;

// Loads a document into a fresh template set; the set's result.
struct Loaded {
  CMsgTemplateSet set;
  int32_t result = 0;
  explicit Loaded(const std::string& xml) {
    // Must come before Load: without a service there is no maker to parse with, and Load answers
    // kCvLoadNoMaker.
    set.m_lpCfgSvr = tcore2::GetConfigService();
    result = set.Load(xml.data(), static_cast<int32_t>(xml.size()));
  }
  const CTemplateSetInBiz* business(uint32_t id) const { return set.findBusiness(id); }
};

TEST(TemplateLoader, LoadsTheFixture) {
  // Starts at a value other than 0, so the check below also proves that the helper stored a
  // result.
  int32_t result = -7;
  auto factory = loadedFactory(&result);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(factory->isReady());
  CMsgTemplateSet& set = factory->templateSet();
  EXPECT_EQ(set.businessCount(), 3);
  ASSERT_NE(set.m_lpHeadTemplate, nullptr);
  EXPECT_EQ(set.m_lpHeadTemplate->functionName, "Head");
  EXPECT_EQ(set.m_lpHeadTemplate->fieldCount, 7);
  EXPECT_EQ(set.m_lpHeadTemplate->pmapLength, 1u);

  const CTemplateSetInBiz* quotes = set.findBusiness(3);
  ASSERT_NE(quotes, nullptr);
  EXPECT_EQ(quotes->version, "1.0.7");
  EXPECT_EQ(quotes->buildTime, "2026-12-01 09:00:00");
  EXPECT_EQ(quotes->packetTypeNames[0], "request");
  EXPECT_EQ(quotes->packetTypeNames[1], "answer");

  const RECORD_TEMPLATE* probe = set.findTemplate(3, 0, 9001);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->fieldCount, 13);
  EXPECT_EQ(probe->pmapFieldCount, 12);
  // Twelve map bits at seven to a byte need two bytes, 7 in the first and 5 in the second.
  EXPECT_EQ(probe->pmapLength, 2u);
  // indexOfTag turns a field id into a slot number. The tags used here must stay in the fixture,
  // because a missing one answers 255, far past the 13 slots.
  const FIELD_EXT_ATTR& price = probe->fields[probe->indexOfTag(104)];
  EXPECT_EQ(price.op, kCvOpCopy);
  EXPECT_EQ(price.decimals(), 3);
  EXPECT_FALSE(price.isMandatory());
  const FIELD_EXT_ATTR& byDefault = probe->fields[probe->indexOfTag(103)];
  EXPECT_EQ(byDefault.op, kCvOpDefault);
  EXPECT_EQ(byDefault.defaultValue.i32Value, 5u);
  EXPECT_TRUE(byDefault.isMandatory());
  EXPECT_EQ(probe->fields[probe->indexOfTag(115)].defaultRaw, "SH");
  const FIELD_EXT_ATTR& later = probe->fields[probe->indexOfTag(300)];
  EXPECT_TRUE(later.isDelayed());
  ASSERT_NE(later.nestedTemplate, nullptr);
  // The nested template carries the id of the field that holds it, here 300.
  EXPECT_EQ(later.nestedTemplate->functionId, 300u);
  EXPECT_EQ(later.nestedTemplate->fieldCount, 2);

  const FIELD_FIXED_ATTR* mixed = quotes->findDefinition(107);
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(mixed->elementType, kCvTypeUInt32);
  EXPECT_EQ(mixed->memberTypeCount, 1);
  EXPECT_EQ(mixed->elementTypeAt(0), kCvTypeString);
  // The single listed member type covers index 0; index 5 lies past that list and falls back to
  // elementType.
  EXPECT_EQ(mixed->elementTypeAt(5), kCvTypeUInt32);
}

// The ids are picked to collide if too few bits were compared: 513 is 2 * 256 + 1, so its low byte
// equals function 1, and tags 5, 37 and 69 all leave 5 when divided by 32.
TEST(TemplateLoader, LookupsTakeLowBitsAndRefuseUnknownPacketTypes) {
  Loaded loaded(R"(<r><b id="4464"><cvfields><int32 fieldid="5" fieldname="F"/><int32 fieldid="37" fieldname="G"/></cvfields>
      <cvfunction functionid="1"><field fieldid="5" fieldname="F"/><field fieldid="37" fieldname="G"/></cvfunction>
      <cvfunction functionid="513"/></b></r>)");
  ASSERT_EQ(loaded.result, 0);
  // Business ids count by their low 16 bits: 70000 - 65536 = 4464, so this finds the business
  // declared above.
  EXPECT_NE(loaded.set.findTemplate(70000, 0, 1), nullptr);
  EXPECT_NE(loaded.set.findTemplate(4464, 0, 513), nullptr);
  EXPECT_NE(loaded.set.findTemplate(4464, 0, 1), loaded.set.findTemplate(4464, 0, 513));
  // Packet type 5 is refused outright. Type 1 finds nothing because a cvfunction without a
  // packettype is filed under type 0.
  EXPECT_EQ(loaded.set.findTemplate(4464, 5, 1), nullptr);
  EXPECT_EQ(loaded.set.findTemplate(4464, 1, 1), nullptr);
  EXPECT_EQ(loaded.set.findTemplate(4465, 0, 1), nullptr);
  const RECORD_TEMPLATE* tmpl = loaded.set.findTemplate(4464, 0, 1);
  EXPECT_EQ(tmpl->indexOfTag(5), 0);
  EXPECT_EQ(tmpl->indexOfTag(37), 1);
  // 255 is the answer for a tag that the template does not have.
  EXPECT_EQ(tmpl->indexOfTag(69), 255);
}

TEST(TemplateLoader, PresenceMapBitsAndLength) {
  struct Case {
    int optional;
    int copies;
    int plain;
    uint32_t mapBytes;
  };
  // Optional and copy fields take one map bit each, packed seven to a byte and rounded up: 15 bits
  // need 3 bytes, 7 + 7 fill exactly 2, 30 plain fields need none, and a single bit still costs 1.
  for (const Case& c : {Case{15, 0, 15, 3}, Case{7, 7, 16, 2}, Case{0, 0, 30, 0}, Case{1, 0, 0, 1}}) {
    std::string xml = "<r><b id=\"1\"><cvfields>";
    const int total = c.optional + c.copies + c.plain;
    for (int i = 1; i <= total; ++i) xml += "<uint32 fieldid=\"" + std::to_string(i) + "\" fieldname=\"f\"/>";
    xml += "</cvfields><cvfunction functionid=\"1\">";
    for (int i = 1; i <= total; ++i) {
      // Ids run in blocks: with Case{7, 7, 16, 2}, fields 1 to 7 are optional, 8 to 14 use copy
      // and 15 to 30 are plain.
      const char* extra = i <= c.optional ? " presence=\"optional\"" : i <= c.optional + c.copies ? " op=\"copy\"" : "";
      xml += "<field fieldid=\"" + std::to_string(i) + "\" fieldname=\"f\"" + extra + "/>";
    }
    xml += "</cvfunction></b></r>";
    Loaded loaded(xml);
    const RECORD_TEMPLATE* tmpl = loaded.set.findTemplate(1, 0, 1);
    ASSERT_NE(tmpl, nullptr);
    EXPECT_EQ(tmpl->fieldCount, total);
    EXPECT_EQ(tmpl->pmapFieldCount, c.optional + c.copies);
    EXPECT_EQ(tmpl->pmapLength, c.mapBytes);
  }
}

// One document mixes several mistakes, yet Load returns 0: each mistake costs only its own entry,
// except the missing id, which also hides the definitions after it.
TEST(TemplateLoader, ProblemsSkipOnlyWhatTheyConcern) {
  Loaded loaded(R"(<r><b id="1"><cvfields>
        <int8 fieldid="1" fieldname="A" maxlen="9"/><string fieldid="2" fieldname="B" maxlen="9"/>
        <int32 fieldname="NoId"/><int32 fieldid="4" fieldname="D"/></cvfields>
      <cvfunction functionid="7" functionname="T">
        <field fieldid="1" fieldname="A"/><field fieldid="4" fieldname="D"/><field fieldid="2" fieldname="Other"/>
        <field fieldid="1" fieldname="A"/><note/><field fieldid="2" fieldname="B"/></cvfunction>
      <cvfunction packettype="5" functionid="8"/><cvfunction functionid="9"/></b></r>)");
  ASSERT_EQ(loaded.result, 0);
  const CTemplateSetInBiz* business = loaded.business(1);
  ASSERT_NE(business, nullptr);
  EXPECT_EQ(business->dictionary.size(), 2u);  // the entry without an id ends the dictionary
  EXPECT_EQ(business->findDefinition(1)->limitFlags, 0);  // limits follow the type
  EXPECT_EQ(business->findDefinition(2)->limitFlags, kCvLimitMaxLen);
  EXPECT_EQ(business->findDefinition(2)->secondLimit, 9);

  const RECORD_TEMPLATE* tmpl = loaded.set.findTemplate(1, 0, 7);
  ASSERT_NE(tmpl, nullptr);
  // The slots hold fields 1, 4, 2 (Other), 1 again and 2 (B). A field that does not match the
  // dictionary keeps its slot with a null definition, so the positions after it do not shift.
  ASSERT_EQ(tmpl->fieldCount, 5);  // the unknown element takes no slot
  EXPECT_EQ(tmpl->fields[1].definition, nullptr);  // undefined field 4
  EXPECT_EQ(tmpl->fields[2].definition, nullptr);  // conflicting name
  EXPECT_EQ(tmpl->fields[3].tag(), 1);
  EXPECT_EQ(tmpl->indexOfTag(1), 3);  // the duplicate takes the tag
  // The unknown packet type drops function 8 alone; function 9 after it still loads.
  EXPECT_EQ(loaded.set.findTemplate(1, 0, 8), nullptr);
  EXPECT_NE(loaded.set.findTemplate(1, 0, 9), nullptr);
}

// With 255 fields the slots run from 0 to 254, which leaves 255 free to mean "no such tag" in
// indexOfTag. The 256th field is dropped without losing the template.
TEST(TemplateLoader, KeepsAtMost255Fields) {
  std::string xml = "<r><b id=\"1\"><cvfields>";
  for (int i = 1; i <= 256; ++i) xml += "<uint32 fieldid=\"" + std::to_string(i) + "\" fieldname=\"f\"/>";
  xml += "</cvfields><cvfunction>";
  for (int i = 1; i <= 256; ++i) xml += "<field fieldid=\"" + std::to_string(i) + "\" fieldname=\"f\"/>";
  xml += "</cvfunction></b></r>";
  Loaded loaded(xml);
  // The cvfunction names neither a packet type nor an id, so it is found under 0 and 0.
  ASSERT_NE(loaded.set.findTemplate(1, 0, 0), nullptr);
  EXPECT_EQ(loaded.set.findTemplate(1, 0, 0)->fieldCount, 255);
}

TEST(TemplateLoader, Results) {
  CMsgTemplateSet set;
  set.m_lpCfgSvr = tcore2::GetConfigService();
  EXPECT_EQ(set.Load(nullptr, 10), kCvLoadNoData);
  EXPECT_EQ(set.Load("<r/>", 0), kCvLoadNoData);
  // Its m_lpCfgSvr is left unset, so even well-formed XML cannot be parsed.
  CMsgTemplateSet noService;
  EXPECT_EQ(noService.Load("<r/>", 4), kCvLoadNoMaker);

  // A compact document names no attribute, so no business has an id.
  Loaded compact(R"(<r c="1"><b id="0"/><b id="1"/></r>)");
  EXPECT_EQ(compact.result, 0);
  EXPECT_EQ(compact.set.businessCount(), 0);

  // 65536 has low 16 bits of 0 and so repeats business 0. Load stops there: the first business
  // stays and business 2 is not reached.
  Loaded duplicate(R"(<r><b id="0"/><b id="65536"/><b id="2"/></r>)");
  EXPECT_EQ(duplicate.result, kCvLoadDuplicateBusiness);
  EXPECT_EQ(duplicate.set.businessCount(), 1);
  EXPECT_EQ(duplicate.set.findBusiness(2), nullptr);

  // The 0x prefix selects base 16, so 0x10 becomes 16.
  Loaded hex(R"(<r><b id="0x10"/></r>)");
  EXPECT_NE(hex.set.findBusiness(16), nullptr);
}

TEST(TemplateLoader, UnreadableBytesAreKeptInAFile) {
  const auto dir = std::filesystem::temp_directory_path() / "quotekit_codec_loader_test";
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  // The rejected bytes land in 1.xml in the current directory, so the test moves the whole process
  // into a directory of its own first.
  std::filesystem::current_path(dir);
  const std::string junk = "\x01\x02not xml <";
  CMsgTemplateSet set;
  set.m_lpCfgSvr = tcore2::GetConfigService();
  EXPECT_EQ(set.Load(junk.data(), static_cast<int32_t>(junk.size())), kCvLoadBadXml);
  std::ifstream in(dir / "1.xml", std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, junk);
  // Go back before deleting, or later tests would run in a directory that is gone. The checks
  // above use EXPECT, which does not return, so a failed one still reaches this cleanup.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}

TEST(MessageFactory, ReadinessFollowsTheHeadTemplate) {
  CCvComMessageFactory fresh;
  EXPECT_FALSE(fresh.isReady());
  EXPECT_EQ(fresh.createMessage(), nullptr);
  EXPECT_EQ(fresh.initFactoryWithTemplate(nullptr, 0), -1);
  EXPECT_FALSE(fresh.isReady());

  // The document is valid and has a business, but no head template, and that alone keeps the
  // factory from becoming ready.
  const std::string headless = R"(<r><b id="3"><cvfunction functionid="1"/></b></r>)";
  EXPECT_EQ(fresh.initFactoryWithTemplate(headless.data(), static_cast<int32_t>(headless.size())),
            kCvFactoryNoHeadTemplate);
  EXPECT_FALSE(fresh.isReady());

  auto factory = loadedFactory();
  ASSERT_TRUE(factory->isReady());
  const std::string xml = codec_test::fixtureText();
  // The set already holds these businesses, so the second load fails. The head template from the
  // first load stays in place, which is why the factory remains ready.
  EXPECT_EQ(factory->initFactoryWithTemplate(xml.data(), static_cast<int32_t>(xml.size())), kCvLoadDuplicateBusiness);
  EXPECT_TRUE(factory->isReady());
}

TEST(MessageFactory, HandsOutMessagesWithAHeadAndOneReference) {
  auto factory = loadedFactory();
  // The cast to the concrete class gives access to the reference count and the head record.
  auto* message = static_cast<CCvcommMsg*>(factory->createMessage());
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->refCount(), 1);
  ASSERT_NE(message->getHead(), nullptr);
  EXPECT_EQ(message->m_lpHead->m_lpOwnerTemplate, factory->templateSet().m_lpHeadTemplate);
  EXPECT_EQ(message->bodyRecord(), nullptr);
  // Gives up the only reference, which returns the message to the pool. After this the pointer
  // serves only for comparing addresses.
  message->Release();

  ICvCommMessage* request = factory->createMessageWithbizId(3, 2002, 0);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request, message);  // the pool hands the same message back
  EXPECT_EQ(request->getBizID(), 3);
  EXPECT_EQ(request->getFunction(), 2002);
  EXPECT_EQ(request->getPacketType(), 0);
  request->Release();
  // Both messages came from one node, since the first was released before the second was
  // requested.
  EXPECT_EQ(factory->m_lpMsgPool()->allocedNodes(), 1);
}

}  // namespace
