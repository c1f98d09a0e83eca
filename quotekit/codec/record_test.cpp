/*
 * Exercises records made from message templates: building their slots, reading and writing by tag,
 * index or group, decoding delayed sequence bytes, and reuse through pools. Most tests take a
 * template from a loaded factory, call newRecord, and end by handing the record back with Release.
 * The first test instead loads its own small template set from XML. The pools hang off the
 * templates, so a released record can come back from the next newRecord; several checks compare
 * pointers or pool counts taken before and after a step.
 */
#include "quotekit/codec/record.h"

#include <gtest/gtest.h>

#include <string>

#include "quotekit/codec/codec_test_support.h"
#include "quotekit/codec/cvcomm_msg.h"
#include "quotekit/codec/msg_template.h"
#include "quotekit/config/config_service.h"

namespace {

using codec_test::Bytes;
using codec_test::loadedFactory;

// Each test gets its own fixture object, and with it its own factory_, so pool counts and reused
// records do not carry over from one test to the next.
class RecordTest : public testing::Test {
 protected:
  void SetUp() override {
    factory_ = loadedFactory();
    ASSERT_TRUE(factory_->isReady());
  }
  // The tests use the result directly, so the pair of biz and function has to exist among the
  // loaded templates.
  RECORD_TEMPLATE* tmpl(uint32_t biz, int32_t function) {
    return factory_->templateSet().findTemplate(biz, 0, function);
  }
  std::unique_ptr<CCvComMessageFactory> factory_;
};

// Five fields are declared but the function has four entries: I, S, A and the group Q. J belongs
// to Q's rows, so it adds no slot to the outer record.
TEST(Record, BuildsOneSlotPerFieldAndOneSequencePerGroup) {
  CMsgTemplateSet set;
  set.m_lpCfgSvr = tcore2::GetConfigService();
  const std::string xml = R"(<r><b id="1"><cvfields><int32 fieldid="1" fieldname="I"/><string fieldid="2" fieldname="S"/>
      <array fieldid="3" fieldname="A" elementtype="int32"/><cvsequence fieldid="4" fieldname="Q"/><int32 fieldid="5" fieldname="J"/></cvfields>
      <cvfunction functionid="1"><field fieldid="1" fieldname="I" decimalplaces="2"/><field fieldid="2" fieldname="S"/>
      <field fieldid="3" fieldname="A"/><cvsequence fieldid="4" fieldname="Q"><field fieldid="5" fieldname="J"/></cvsequence>
      </cvfunction></b></r>)";
  ASSERT_EQ(set.Load(xml.data(), static_cast<int32_t>(xml.size())), 0);
  CRecordImpl* record = set.findTemplate(1, 0, 1)->newRecord();
  ASSERT_EQ(record->getFieldCount(), 4);
  EXPECT_NE(dynamic_cast<CIntItem*>(record->getItemByIndex(0)), nullptr);
  // Field 1 is declared int32 and stored in a CIntItem, yet counts as a double because the
  // function gives it decimalplaces 2.
  EXPECT_TRUE(record->isDouble(1));
  EXPECT_NE(dynamic_cast<CVectorItem*>(record->getItemByIndex(1)), nullptr);
  EXPECT_NE(dynamic_cast<CArrayItems*>(record->getItemByIndex(2)), nullptr);
  // Index 3 is the sequence: it is counted as a field but has no item, so code that walks by index
  // must accept null. Index 4 is past the end and gives null as well.
  EXPECT_EQ(record->getItemByIndex(3), nullptr);
  EXPECT_EQ(record->getItemByIndex(4), nullptr);
  ASSERT_NE(record->findSequence(4), nullptr);
  EXPECT_EQ(record->findSequence(4)->m_wSequenceId, 4);
  record->Release();
}

TEST_F(RecordTest, MissingTagsAreHarmless) {
  CRecordImpl* record = tmpl(5, 1)->newRecord();
  // An unknown tag gives the shared sTag0Item from getItem but null from getItemByTag. Writes to
  // the shared item must leave no trace, since other lookups of unknown tags would see them.
  ICvCommTagItem* missing = record->getItem(999);
  EXPECT_EQ(missing, CRecordImpl::sTag0Item());
  EXPECT_EQ(record->getItemByTag(999), nullptr);
  missing->setInt32(5, 0);
  missing->reset();
  EXPECT_EQ(missing->getInt32(0), 0u);
  EXPECT_FALSE(missing->isExist(0));
  EXPECT_FALSE(record->isExist(999));
  EXPECT_FALSE(record->isExistPure(999));
  EXPECT_FALSE(record->isDouble(999));
  EXPECT_EQ(record->getGroup(999), nullptr);
  EXPECT_EQ(record->setGroup(999), nullptr);
  EXPECT_EQ(record->getSequence(999), nullptr);
  record->Release();
}

// removeTag tells three cases apart: 0 for a plain field that is cleared, -2 for tag 10 on the
// template without that group, and -1 where tag 10 is a sequence.
TEST_F(RecordTest, RemoveTagOnlyMakesAbsent) {
  CRecordImpl* record = tmpl(5, 2)->newRecord();
  CRecordImpl* plain = tmpl(5, 1)->newRecord();
  plain->getItem(1)->setInt32(5, 0);
  EXPECT_EQ(plain->removeTag(1), 0);
  EXPECT_FALSE(plain->isExist(1));
  EXPECT_EQ(plain->removeTag(10), -2);
  EXPECT_EQ(record->removeTag(10), -1);

  EXPECT_FALSE(record->isExist(10));
  // The group counts as present once it holds a row.
  ASSERT_NE(record->setGroup(10)->addRecord(), nullptr);
  EXPECT_TRUE(record->isExist(10));
  EXPECT_TRUE(record->isExistSequence(10));
  record->Release();
  plain->Release();
}

// Row records are prepared in batches of sixteen: the 1st add prepares 16 slots, the 17th brings
// them to 32 and the 33rd to 48.
TEST_F(RecordTest, SequencesPrepareSixteenSlotsAtATime) {
  CRecordImpl* record = tmpl(5, 2)->newRecord();
  SequenceImpl* sequence = record->findSequence(10);
  RECORD_TEMPLATE* rows = sequence->m_lpOwnerTemplate;
  sequence->addRecord();
  EXPECT_EQ(sequence->preparedSlots(), 16);
  for (int i = 1; i < 16; ++i) sequence->addRecord();
  EXPECT_EQ(sequence->preparedSlots(), 16);
  sequence->addRecord();
  EXPECT_EQ(sequence->preparedSlots(), 32);

  for (int i = 17; i < 40; ++i) sequence->addRecord();
  EXPECT_EQ(sequence->preparedSlots(), 48);
  // Taken before setFree so that the difference shows what went back. Slots 0 to 29 keep their
  // rows for the next use, and the other 48 - 30 = 18 rows return to the pool.
  const int32_t waitingBefore = rows->recordPool->nodesInPool();
  sequence->setFree();
  EXPECT_EQ(sequence->getRecordCount(), 0);
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(sequence->slotFilled(i)) << i;
  for (int i = 30; i < 48; ++i) EXPECT_FALSE(sequence->slotFilled(i)) << i;
  EXPECT_EQ(rows->recordPool->nodesInPool(), waitingBefore + 18);

  // Forty adds need more than the 30 rows kept, and the returned rows make up the rest, so the
  // number of nodes ever made must not move.
  const int32_t madeBefore = rows->recordPool->allocedNodes();
  for (int i = 0; i < 40; ++i) ASSERT_NE(sequence->addRecord(), nullptr);
  EXPECT_EQ(rows->recordPool->allocedNodes(), madeBefore);  // refilled from the pool
  EXPECT_EQ(sequence->getRecordCount(), 40);
  record->Release();
}

// addRecords returns the new total, not the number added: 5, then 5 + 2 = 7. Zero and negative
// counts add nothing, and getRecord gives null outside 0 to count - 1.
TEST_F(RecordTest, AddRecordsMakesSeveralAvailable) {
  CRecordImpl* record = tmpl(5, 2)->newRecord();
  IGroup* group = record->setGroup(10);
  EXPECT_EQ(group->addRecords(0), 0);
  EXPECT_EQ(group->addRecords(-3), 0);
  EXPECT_EQ(group->getRecordCount(), 0);
  EXPECT_EQ(group->addRecords(5), 5);
  EXPECT_NE(group->getRecord(4), nullptr);
  EXPECT_EQ(group->getRecord(5), nullptr);
  EXPECT_EQ(group->getRecord(-1), nullptr);
  EXPECT_EQ(group->addRecords(2), 7);
  EXPECT_NE(group->getRecord(6), nullptr);
  record->Release();
}

TEST_F(RecordTest, DelayedBytesDecodeOnFirstRead) {
  // Count 2; (1: 5, 2: 300, 3: "AB"); then (1: 5, 2 copied, 3: "X").
  const Bytes exact = {0x82, 0xE0, 0x85, 0x02, 0xAD, 0x41, 0xC2, 0xA0, 0x85, 0xD8};
  CRecordImpl* record = tmpl(5, 2)->newRecord();
  SequenceImpl* sequence = record->findSequence(10);
  // Ten bytes of payload plus four for their length make 14. The bytes are only held here; the
  // presence check below still reports no sequence.
  EXPECT_EQ(sequence->delayDeserialize(exact.data(), 10), 14);
  EXPECT_FALSE(record->isExistSequence(10));
  EXPECT_EQ(record->getSequence(10), sequence);
  IGroup* group = record->getGroup(10);
  ASSERT_EQ(group, sequence);
  ASSERT_EQ(group->getRecordCount(), 2);
  // On the wire the value is 0x02 0xAD, which is 2 * 128 + 45 = 301, one above the 300 read back.
  // The second row carries no bytes for field 2 and takes the value from the first.
  EXPECT_EQ(group->getRecord(1)->getItem(2)->getInt32(0), 300u);
  EXPECT_STREQ(group->getRecord(1)->getItem(3)->getString(0), "X");
  EXPECT_TRUE(sequence->m_whetherNeedSerialization);

  sequence->setFree();
  EXPECT_EQ(record->getSequence(10), nullptr);  // current and empty

  // One byte left over after the last row makes the whole decode fail: getGroup gives null and the
  // flag turns false, although the two rows already read are still counted.
  Bytes extra = exact;
  extra.push_back(0x81);
  ASSERT_EQ(sequence->delayDeserialize(extra.data(), 11), 15);  // the bytes and their length
  EXPECT_EQ(record->getGroup(10), nullptr);
  EXPECT_FALSE(sequence->m_whetherNeedSerialization);
  EXPECT_EQ(sequence->getRecordCount(), 2);
  record->Release();
}

// The walk skips the unset field at index 1 and then stays at its end. reset clears the values but
// not the walk's position, so a field written afterwards is not visited.
TEST_F(RecordTest, PureTagWalkIsNotRewound) {
  CRecordImpl* record = tmpl(5, 1)->newRecord();
  record->getItem(1)->setInt32(1, 0);
  record->getItem(3)->setString("c", 0);
  uint16_t tag = 0;
  EXPECT_EQ(record->getPureTag(&tag), record->getItemByIndex(0));
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(record->getPureTag(&tag), record->getItemByIndex(2));
  EXPECT_EQ(tag, 3);
  EXPECT_EQ(record->getPureTag(&tag), nullptr);
  record->reset();
  record->getItem(1)->setInt32(1, 0);
  EXPECT_EQ(record->getPureTag(&tag), nullptr);
  record->Release();
}

TEST_F(RecordTest, PooledRecordsAreBuiltOnce) {
  RECORD_TEMPLATE* example = tmpl(5, 1);
  CRecordImpl* first = example->newRecord();
  ICvCommTagItem* item = first->getItemByIndex(0);
  item->setInt32(3, 0);
  first->Release();
  EXPECT_FALSE(item->isExist(0));  // returned records are cleared
  CRecordImpl* again = example->newRecord();
  EXPECT_EQ(again, first);
  // The same item pointer shows that the record's items were kept in the pool and not built again.
  EXPECT_EQ(again->getItemByIndex(0), item);
  EXPECT_EQ(item->QueryInterface("x", nullptr), 0u);
  again->Release();
}

// A record back from its pool holds no value in any kind of field: numbers, texts, bytes, arrays and
// the kinds that hold nothing; a text that grew beyond 1024 bytes gives its storage back.
TEST_F(RecordTest, ReturnedRecordsHoldNoValueInAnyKindOfField) {
  RECORD_TEMPLATE* probe = tmpl(3, 9001);
  ASSERT_NE(probe, nullptr);
  CRecordImpl* record = probe->newRecord();
  // With its terminator this text needs 3001 bytes, well over the 1024 that a text item keeps on
  // reset.
  const std::string longText(3000, 'x');
  record->getItem(100)->setInt32(1, 0);
  record->getItem(101)->setInt32(2, 0);
  record->getItem(102)->setString(longText.c_str(), 0);
  record->getItem(104)->setInt64(3, 0);
  // Writing element 1 first leaves element 0 as an absent gap, which the next line fills.
  record->getItem(107)->setInt32(4, 1);
  record->getItem(107)->setString("m", 0);
  const uint8_t blob[] = {1, 2};
  record->getItem(108)->setRawData(blob, 0, 2);
  record->getItem(115)->setString("SZ", 0);
  static_cast<CCommonItems*>(record->getItem(109))->m_bExist = 1;  // no write makes it present; force it
  int32_t held = 0;
  for (int32_t i = 0; i < record->getFieldCount(); ++i) {
    ICvCommTagItem* item = record->getItemByIndex(i);
    if (item != nullptr && (item->isExist(0) || item->isExist(1))) ++held;
  }
  // Tags 100, 101, 102, 104, 107, 108, 109 and 115 hold a value; the array counts once although
  // two of its elements are set.
  ASSERT_EQ(held, 8);
  record->Release();
  CRecordImpl* again = probe->newRecord();
  ASSERT_EQ(again, record);
  for (int32_t i = 0; i < again->getFieldCount(); ++i) {
    ICvCommTagItem* item = again->getItemByIndex(i);
    if (item == nullptr) continue;
    EXPECT_FALSE(item->isExist(0)) << "field " << i;
    EXPECT_FALSE(item->isExist(1)) << "field " << i;
  }
  EXPECT_EQ(again->getItem(107)->getCount(), 0);
  EXPECT_EQ(static_cast<CVectorItem*>(again->getItem(102))->m_iBuffSize, 1024);
  EXPECT_EQ(static_cast<CVectorItem*>(again->getItem(115))->m_iBuffSize, 3);  // small storage is kept
  again->Release();
}

}  // namespace
