/*
 * Encodes messages to bytes, decodes them back and checks what survives: values, absent fields,
 * nested and delayed groups, error numbers, failing tags and the reuse of pooled records. Most
 * tests share one path: take a message from a loaded factory, fill it through its items and
 * groups, get its bytes, then decode those bytes into a blank message. The order book and plain
 * record tests read the same bytes twice, with the templates' decode plans in place and with them
 * cleared, and want identical text from both. The later tests release messages in a set order and
 * look at what the next taker of the same records finds.
 */
#include "quotekit/codec/cvcomm_msg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/log.h"
#include "quotekit/codec/codec_test_support.h"
#include "quotekit/codec/message_factory.h"
#include "quotekit/codec/msg_template.h"
#include "quotekit/codec/record.h"
#include "quotekit/config/config_service.h"

namespace {

using codec_test::Bytes;
using codec_test::hex;
using codec_test::loadedFactory;

// Owns a loaded factory and the messages that make() and blank() take from it. A test that needs a
// release at a chosen moment must call the factory itself, since TearDown releases everything
// listed here once more.
class MessageTest : public testing::Test {
 protected:
  void SetUp() override {
    factory_ = loadedFactory();
    // A fatal failure in SetUp keeps the test body from running, so no test works with a factory
    // that failed to load its templates.
    ASSERT_TRUE(factory_->isReady());
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the messages go back while
    // their factory still exists.
    for (ICvCommMessage* m : messages_) m->Release();
  }
  // Gives a message whose head already carries the combination; its body is bound later, by the
  // first write. The fixture releases the message, so callers must not.
  CCvcommMsg* make(int32_t biz, int32_t function, int32_t packetType) {
    auto* message = static_cast<CCvcommMsg*>(factory_->createMessageWithbizId(biz, function, packetType));
    messages_.push_back(message);
    return message;
  }
  // Gives a message with no combination chosen, ready for decode(), which takes the combination
  // from the head it reads.
  CCvcommMsg* blank() {
    auto* message = static_cast<CCvcommMsg*>(factory_->createMessage());
    messages_.push_back(message);
    return message;
  }
  // Returns a copy of the message's bytes, so the result outlives later changes to the message. A
  // failed encoding gives a null buffer and hence empty Bytes; tests check empty() for that, and
  // the reason stays in errNo() and getLastErrInfo().
  static Bytes encoded(CCvcommMsg* message) {
    int32_t len = -1;
    const uint8_t* bytes = message->getBuffer(&len);
    return bytes ? Bytes(bytes, bytes + len) : Bytes();
  }
  // Returns setBuffer's result: 0 for success and a negative number that tells the stage of the
  // failure, such as -1 for the head, -2 for no template, -4 inside the body and -5 for bytes left
  // over.
  static int32_t decode(CCvcommMsg* message, const Bytes& bytes) {
    return message->setBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  std::unique_ptr<CCvComMessageFactory> factory_;
  // Holds one reference to each message, dropped in TearDown.
  std::vector<ICvCommMessage*> messages_;
};

// Fills the probe body: optional fields, every operator, an array, a nested and a delayed sequence.
void fillProbe(ICvCommMessage* m) {
  m->getItem(100)->setInt32(7, 0);
  // The setter takes an unsigned number, so -5 travels as its bit pattern and the reader casts it
  // back to int32_t. Field 102 is skipped on purpose: the round trip expects it absent.
  m->getItem(101)->setInt32(static_cast<uint32_t>(-5), 0);
  m->getItem(103)->setInt32(5, 0);
  // The field keeps a scaled whole number: 12.345 is read back as 12345 by getInt64 and as 12.345
  // by getDouble, so it has three decimals.
  m->getItem(104)->setDouble(12.345, 0);
  m->getItem(105)->setInt32(40, 0);
  m->getItem(106)->setInt32(1, 0);
  // One item holds three values at indexes 0 to 2, the first a string and the others numbers; the
  // reader expects getCount() to be 3.
  m->getItem(107)->setString("X", 0);
  m->getItem(107)->setInt32(2, 1);
  m->getItem(107)->setInt32(3, 2);
  const uint8_t blob[] = {0x00, 0xFF};
  m->getItem(108)->setRawData(blob, 0, 2);

  IGroup* rows = m->setGroup(200);
  // One row of group 200. A negative blob, byDefault or delta and a null note mean that the field
  // is not set at all, which differs from setting it to 0; inner is the number of records in the
  // nested group.
  struct Row {
    uint32_t no;
    uint32_t price;
    uint64_t volume;
    const char* note;
    int blob;
    int byDefault;
    int delta;
    int inner;
  };
  // Neighbouring rows repeat, step and jump: the numbers go 1, 2, 4, the price repeats once and
  // then rises by 91, and the volume drops by 10 and then repeats. Each optional field is also
  // missing from at least one row, so a value carried over from the row before would show.
  const Row table[] = {{1, 102409, 1000, "a", -1, 9, -1, 2}, {2, 102409, 990, "a", 1, -1, 5, 0},
                       {4, 102500, 990, nullptr, 1, 10, 3, 1}};
  for (const Row& r : table) {
    IRecord* row = rows->addRecord();
    row->getItem(201)->setInt32(r.no, 0);
    row->getItem(202)->setInt32(r.price, 0);
    row->getItem(203)->setInt64(r.volume, 0);
    if (r.note) row->getItem(204)->setString(r.note, 0);
    if (r.blob >= 0) {
      const uint8_t b = static_cast<uint8_t>(r.blob);
      row->getItem(205)->setRawData(&b, 0, 1);
    }
    if (r.byDefault >= 0) row->getItem(206)->setInt32(static_cast<uint32_t>(r.byDefault), 0);
    if (r.delta >= 0) row->getItem(207)->setInt32(static_cast<uint32_t>(r.delta), 0);
    // The nested group is created even when inner is 0, as in the second row. It then holds no
    // records, and the reader gets a null group for it.
    IGroup* inner = row->setGroup(210);
    for (int i = 0; i < r.inner; ++i) inner->addRecord()->getItem(211)->setInt32(4, 0);
  }
  // This is the delayed group: decoding a message keeps its bytes, and its records are built when
  // getGroup(300) is first called.
  IGroup* later = m->setGroup(300);
  for (uint32_t i = 1; i <= 2; ++i) {
    IRecord* record = later->addRecord();
    record->getItem(301)->setInt32(i, 0);
    record->getItem(302)->setString("x", 0);
  }
}

// Sends the whole probe through encode and decode, then compares set, unset and repeated fields
// row by row. Encoding the received message again must give the same bytes, both before and after
// its delayed group is read.
TEST_F(MessageTest, ProbeRoundTrip) {
  CCvcommMsg* request = make(3, 9001, 0);
  fillProbe(request);
  const Bytes wire = encoded(request);
  ASSERT_FALSE(wire.empty()) << request->getLastErrInfo();

  CCvcommMsg* received = blank();
  ASSERT_EQ(decode(received, wire), 0) << received->getLastErrInfo();
  EXPECT_EQ(received->getBizID(), 3);
  EXPECT_EQ(received->getFunction(), 9001);
  EXPECT_EQ(received->getItem(100)->getInt32(0), 7u);
  EXPECT_EQ(static_cast<int32_t>(received->getItem(101)->getInt32(0)), -5);
  EXPECT_FALSE(received->isExist(102));
  EXPECT_EQ(received->getItem(103)->getInt32(0), 5u);
  EXPECT_EQ(received->getItem(104)->getInt64(0), 12345u);
  EXPECT_DOUBLE_EQ(received->getItem(104)->getDouble(0), 12.345);
  EXPECT_EQ(received->getItem(105)->getInt32(0), 40u);
  EXPECT_EQ(received->getItem(106)->getInt32(0), 1u);
  EXPECT_STREQ(received->getItem(107)->getString(0), "X");
  EXPECT_EQ(received->getItem(107)->getInt32(2), 3u);
  EXPECT_EQ(received->getItem(107)->getCount(), 3);
  int32_t len = 0;
  const uint8_t* blob = received->getItem(108)->getRawData(0, &len);
  ASSERT_EQ(len, 2);
  EXPECT_EQ(blob[1], 0xFF);
  EXPECT_FALSE(received->isExist(109));
  EXPECT_FALSE(received->isExist(115));

  IGroup* rows = received->getGroup(200);
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->getRecordCount(), 3);
  const uint32_t no[] = {1, 2, 4};
  const uint32_t price[] = {102409, 102409, 102500};
  const uint64_t volume[] = {1000, 990, 990};
  for (int i = 0; i < 3; ++i) {
    IRecord* row = rows->getRecord(i);
    EXPECT_EQ(row->getItem(201)->getInt32(0), no[i]) << i;
    EXPECT_EQ(row->getItem(202)->getInt32(0), price[i]) << i;
    EXPECT_EQ(row->getItem(203)->getInt64(0), volume[i]) << i;
  }
  // Field 202 has two decimals, so 102409 set as a whole number reads as 1024.09.
  EXPECT_DOUBLE_EQ(rows->getRecord(1)->getItem(202)->getDouble(0), 1024.09);
  EXPECT_STREQ(rows->getRecord(1)->getItem(204)->getString(0), "a");
  EXPECT_FALSE(rows->getRecord(2)->isExist(204));
  EXPECT_FALSE(rows->getRecord(0)->isExist(205));
  EXPECT_EQ(rows->getRecord(2)->getItem(205)->getRawDataLen(0), 1);
  EXPECT_EQ(rows->getRecord(0)->getItem(206)->getInt32(0), 9u);
  // The second row left field 206 unset and must still read as absent, although the first row sent
  // 9 for it.
  EXPECT_FALSE(rows->getRecord(1)->isExist(206));
  EXPECT_EQ(rows->getRecord(2)->getItem(207)->getInt32(0), 3u);
  ASSERT_NE(rows->getRecord(0)->getGroup(210), nullptr);
  EXPECT_EQ(rows->getRecord(0)->getGroup(210)->getRecord(1)->getItem(211)->getInt32(0), 4u);
  // The second row's nested group was set without records, and an empty one arrives as no group at
  // all.
  EXPECT_EQ(rows->getRecord(1)->getGroup(210), nullptr);

  // The delayed group waits undecoded, and goes out again unchanged.
  EXPECT_EQ(encoded(received), wire);
  // The first getGroup(300) decodes the kept bytes. The comparison after these checks makes sure
  // that reading the group does not change what is sent.
  IGroup* later = received->getGroup(300);
  ASSERT_NE(later, nullptr);
  ASSERT_EQ(later->getRecordCount(), 2);
  EXPECT_EQ(later->getRecord(1)->getItem(301)->getInt32(0), 2u);
  EXPECT_STREQ(later->getRecord(1)->getItem(302)->getString(0), "x");
  EXPECT_EQ(encoded(received), wire);
}

// Decodes every proper prefix of a valid message, then every message that differs from it by one
// flipped bit out of three per byte. Prefixes must fail, apart from the one that is a complete
// head; flipped messages may decode, but then their delayed group must be absent or hold records.
TEST_F(MessageTest, TruncatedAndCorruptedInputIsRefusedOrReadWithinBounds) {
  CCvcommMsg* request = make(3, 9001, 0);
  fillProbe(request);
  const Bytes wire = encoded(request);
  ASSERT_FALSE(wire.empty());
  CCvcommMsg* received = blank();
  const size_t headLength = 6;  // 80 83 00 46 A9 80: a message of its own
  for (size_t cut = 0; cut < wire.size(); ++cut) {
    // A copy of exactly `cut` bytes, so that a read past the end is seen by the address checker.
    const Bytes head(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(cut));
    if (cut == headLength) {
      // The six bytes are a whole head with nothing behind it, which is a valid message without a
      // body, so this one cut succeeds.
      EXPECT_EQ(decode(received, head), 0);
      continue;
    }
    EXPECT_LT(decode(received, head), 0) << cut;
    EXPECT_NE(received->errNo(), 0) << cut;
  }
  for (size_t at = 0; at < wire.size(); ++at) {
    // 0x80 is the stop bit that ends a number, 0x40 the highest of a byte's seven data bits and
    // 0x01 the lowest. Flipping them joins or splits fields, makes big changes to lengths and
    // signs, and makes small changes to values.
    for (uint8_t flip : {0x80, 0x40, 0x01}) {
      Bytes corrupt = wire;
      corrupt[at] ^= flip;
      const int32_t result = decode(received, corrupt);
      EXPECT_LE(result, 0);
      if (result == 0) {
        IGroup* later = received->getGroup(300);  // the delayed group decodes on first read
        if (later) {
          EXPECT_GT(later->getRecordCount(), 0);
        }
      }
      // Drops whatever was decoded, including the bytes of a delayed group, so that the next
      // flipped message starts from an empty one.
      received->clear();
    }
  }
}

TEST_F(MessageTest, UntouchedRequestIsItsHeadAlone) {
  CCvcommMsg* request = make(3, 9001, 0);
  // 80 is the presence map, 83 is business 3 with its stop bit, 00 46 A9 is function 9001 and the
  // last 80 is packet type 0. For 9001, 0x46 * 128 + 0x29 = 8960 + 41; the leading 00 is there
  // because bit 0x40 of 0x46 would otherwise read as a minus sign.
  EXPECT_EQ(hex(encoded(request)), "80 83 00 46 A9 80");
  const uint8_t key[] = {'k', '1'};
  request->setUsrKey(key, 2);
  // The key turns the map from 80 to C0 by setting the bit 0x40, and adds its length 2 as 82 and
  // then the bytes of "k1".
  EXPECT_EQ(hex(encoded(request)), "C0 83 00 46 A9 80 82 6B 31");

  CCvcommMsg* received = blank();
  ASSERT_EQ(decode(received, encoded(request)), 0);
  // bodyRecord() shows the body without creating one, while getBody() further down binds one from
  // the head's combination.
  EXPECT_EQ(received->bodyRecord(), nullptr);
  int32_t len = 0;
  const uint8_t* back = received->getUsrKey(&len);
  ASSERT_EQ(len, 2);
  EXPECT_EQ(std::memcmp(back, key, 2), 0);
  // An absent session id comes back as the shared empty string with length 0, not as null, so the
  // pointer itself is compared.
  EXPECT_EQ(received->getSessionID(&len), reinterpret_cast<const uint8_t*>(kCvEmptyString));
  EXPECT_EQ(len, 0);
  ASSERT_NE(received->getBody(), nullptr);  // binds the body of the head's combination

  CCvcommMsg* touched = make(3, 9001, 0);
  EXPECT_EQ(touched->getGroup(200), nullptr);
  EXPECT_EQ(touched->isExist(100), 0);
  EXPECT_EQ(touched->bodyRecord(), nullptr);  // reads bind nothing
  // The first write binds the body. From here on the message is more than its head, so encoding
  // checks the mandatory fields and stops at the first one missing, tag 100.
  touched->setGroup(200);
  EXPECT_NE(touched->bodyRecord(), nullptr);
  EXPECT_EQ(encoded(touched), Bytes());  // the body's mandatory fields are missing
  EXPECT_EQ(touched->errNo(), kCvErrMissingTag);
  EXPECT_STREQ(touched->getLastErrInfo(), "必须的tag未出现 Tag: 100");
}

// Sends a head together with the start of a body for five combinations. Four have no template and
// must give -2, a "no template" error and a cleared message; the fifth has a business number above
// 16 bits and must decode.
TEST_F(MessageTest, HeadCombinationsWithoutABody) {
  struct Case {
    uint32_t biz;
    uint32_t function;
    uint32_t packetType;
    int32_t result;
  };
  const Case cases[] = {
      {3, 4242, 0, -2}, {3, 9001, 5, -2}, {3, 9001, 2, -2}, {7, 9001, 0, -2}, {65539, 6001, 1, 0},
  };
  for (const Case& c : cases) {
    // The head is filled through its setters rather than by the factory, so combinations without a
    // template can still be encoded as a bare head.
    CCvcommMsg* request = make(0, 0, 0);
    request->setBizID(c.biz);
    request->setFunction(c.function);
    request->setPacketType(c.packetType);
    Bytes wire = encoded(request);
    if (c.result == 0) {
      // A trend answer for business 65539 (low 16 bits: 3): code "A", type "B", date 0, no rows behind
      // a delayed length of 1.
      for (uint8_t b : {0xC1, 0xC2, 0x80, 0x01, 0x00, 0x00, 0x00, 0x80}) wire.push_back(b);
    } else {
      // One byte of body is needed for the failure: a head with nothing behind it decodes with 0
      // and never looks for a template.
      wire.push_back(0x80);
    }
    CCvcommMsg* received = blank();
    const int32_t result = decode(received, wire);
    EXPECT_EQ(result, c.result) << c.biz << "/" << c.function << "/" << c.packetType << " " << hex(wire);
    if (c.result == -2) {
      EXPECT_EQ(received->errNo(), kCvErrNoTemplate);
      EXPECT_STREQ(received->getLastErrInfo(), "没有对应的模板 Tag: 0");
      EXPECT_EQ(received->getBizID(), 0);  // cleared
    }
  }
}

// Walks through the decode results one by one on the same message, so that each call also shows
// that the failure before it left nothing behind.
TEST_F(MessageTest, DecodingFailures) {
  CCvcommMsg* request = make(5, 1, 0);
  request->getItem(1)->setInt32(5, 0);
  // 300 needs two bytes of seven bits each (2 * 128 + 44). Cutting the last byte off the message
  // therefore leaves field 2 without its stop bit, which gives -4 with tag 2.
  request->getItem(2)->setInt32(300, 0);
  const Bytes wire = encoded(request);
  ASSERT_FALSE(wire.empty());

  CCvcommMsg* received = blank();
  Bytes extra = wire;
  extra.push_back(0x81);
  // The body itself is complete, but a byte is left after it. That counts as a failure too, and
  // the body already read is dropped.
  EXPECT_EQ(decode(received, extra), -5);
  EXPECT_EQ(received->errNo(), kCvErrUnknown);
  EXPECT_EQ(received->bodyRecord(), nullptr);

  EXPECT_EQ(decode(received, Bytes(wire.begin(), wire.end() - 1)), -4);
  EXPECT_EQ(received->errNo(), kCvErrMalformed);
  EXPECT_EQ(received->refTag(), 2);

  // The head stops after the business number, so the failure belongs to the head: -1, as for empty
  // input, and the error number tells the two apart.
  EXPECT_EQ(decode(received, Bytes{0x80, 0x83}), -1);
  EXPECT_EQ(received->errNo(), kCvErrMalformed);
  EXPECT_EQ(decode(received, Bytes{}), -1);
  EXPECT_EQ(received->errNo(), kCvErrTooLong);

  EXPECT_EQ(decode(received, wire), 0);
  EXPECT_EQ(received->errNo(), 0);
  EXPECT_EQ(received->getItem(2)->getInt32(0), 300u);

  // A success after a failure says so without the failure's tag (messages come back from a pool).
  EXPECT_EQ(decode(received, Bytes(wire.begin(), wire.end() - 1)), -4);
  EXPECT_EQ(received->refTag(), 2);
  EXPECT_EQ(decode(received, wire), 0);
  EXPECT_EQ(received->refTag(), 0);
  EXPECT_STREQ(received->getLastErrInfo(), "成功 Tag: 0");
}

// Each head setter returns 0 when the head has the field and -1 when it cannot store the value. A
// message built without a template set has no head, so all five setters must return -1 there.
TEST_F(MessageTest, HeadSettersReportAFieldTheHeadLacks) {
  CCvcommMsg* message = blank();
  const uint8_t key[] = {1, 2};
  EXPECT_EQ(message->setBizID(3), 0);
  EXPECT_EQ(message->setSessionID(key, 2), 0);
  // Built directly instead of by a factory, so it belongs to this scope and is not released by the
  // fixture.
  CCvcommMsg headless;  // no template set, so no head at all
  EXPECT_EQ(headless.setBizID(3), -1);
  EXPECT_EQ(headless.setFunction(1), -1);
  EXPECT_EQ(headless.setPacketType(0), -1);
  EXPECT_EQ(headless.setSessionID(key, 2), -1);
  EXPECT_EQ(headless.setUsrKey(key, 2), -1);
}

// Makes one encoding fail and checks that its diagnostic reaches the log while standard output
// stays empty.
TEST_F(MessageTest, DiagnosticsGoToTheLogNotStandardOutput) {
  tavi::ScopedLogCapture log;
  testing::internal::CaptureStdout();
  CCvcommMsg* message = make(3, 9001, 0);
  message->setGroup(200);
  EXPECT_EQ(encoded(message), Bytes());  // a mandatory field is missing: one diagnostic
  // This call also ends the capture started above, so it has to run before the test returns.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(log.lines().empty());
}

// Writes the error number and tag directly to check the text built from them: the message, then
// "Tag:" and the tag.
TEST_F(MessageTest, ErrorText) {
  CCvcommMsg* message = blank();
  message->m_iErrNo = 9;
  EXPECT_STREQ(message->getLastErrInfo(), "未知错误，可能是模板不匹配 Tag: 0");
  // The number 9 is outside the known errors. It gets the text for an unknown error, and errNo()
  // reports 7 afterwards.
  EXPECT_EQ(message->errNo(), 7);
  message->m_iErrNo = 2;
  message->m_wRefTag = 20005;
  EXPECT_STREQ(message->getLastErrInfo(), "必须的tag未出现 Tag: 20005");
  EXPECT_STREQ(CvCodecErrorText(0), "成功");
  EXPECT_STREQ(CvCodecErrorText(-1), "未知错误，可能是模板不匹配");
}

// Every field of a record and of its groups' records, in order: "tag=value", "tag=-" when absent and
// "tag[n]{...}" for a group of n records.
std::string dumpFields(IRecord* record) {
  // The field list and the template are reached through CRecordImpl, so the interface pointer is
  // cast first. Anything else, null included, gives "?" instead of a crash.
  auto* impl = dynamic_cast<CRecordImpl*>(record);
  if (impl == nullptr || impl->m_lpOwnerTemplate == nullptr) return "?";
  std::string out;
  for (int32_t i = 0; i < impl->getFieldCount(); ++i) {
    const FIELD_EXT_ATTR& attr = impl->m_lpOwnerTemplate->fields[i];
    out += std::to_string(attr.tag());
    // A sequence is printed by calling this function on each of its records. A missing group and
    // an empty one both print as "tag[0]{}", so the text does not tell them apart.
    if (attr.type() == kCvTypeSequence) {
      IGroup* group = impl->getGroup(attr.tag());
      const int32_t n = group ? group->getRecordCount() : 0;
      out += "[" + std::to_string(n) + "]{";
      for (int32_t r = 0; r < n; ++r) out += dumpFields(group->getRecord(r)) + ";";
      out += "}";
    } else if (ICvCommTagItem* item = impl->getItemByIndex(i); item == nullptr || !item->isExist(0)) {
      // Absence is tested before the type and value are read, so a field that is not there prints
      // "-" and never looks like a stored 0.
      out += "=-";
    } else if (item->getValueType(0) <= kCvTypeUInt64) {
      // Types up to kCvTypeUInt64 are printed as signed numbers, so a price of -1 reads as -1 when
      // it is kept in 64 bits. The remaining types are printed as the hex of their raw bytes. Only
      // the value at index 0 is printed.
      out += "=" + std::to_string(static_cast<int64_t>(item->getInt64(0)));
    } else {
      int32_t len = 0;
      const uint8_t* bytes = item->getRawData(0, &len);
      out += "=" + hex(Bytes(bytes, bytes + len));
    }
    out += " ";
  }
  return out;
}

// Snapshots with five levels (or fewer) of price and volume on either side read exactly as the general
// loop reads them: every field of every stock, and on every truncation of a message (cut inside a level
// too) the same result, error and failing tag. The levels take every width of their numbers.
TEST_F(MessageTest, OrderBookSnapshotsReadAsTheGeneralLoop) {
  struct Level {
    int32_t price;
    int64_t volume;
  };
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  struct Book {
    std::vector<Level> bids, offers;
  };
  // Each book becomes one message. The second sits on the edges of the number widths: a byte
  // carries seven bits including the sign, so 63 and -64 fit in one byte while 64 and -65 need
  // two, and 8191 fits in two while 8192 needs three. The others cover ordinary books, one side
  // empty and both sides empty.
  const Book books[] = {
      {{{46000, 1200}, {45990, 1500}, {45980, 1800}, {45970, 2100}, {45960, 2400}},
       {{46010, 900}, {46020, 3000}, {46030, 70}, {46040, 0}, {46050, 123456789}}},
      {{{0, 0}, {-1, -1}, {63, 64}, {-64, -65}, {8191, 8192}},
       {{kMax32, kMax64}, {kMin32, kMin64}, {1 << 20, int64_t{1} << 40}, {-(1 << 27), -(int64_t{1} << 55)},
        {kMax32, kMax64}}},
      {{{12, 34}}, {}},
      {{}, {{kMin32, kMin64}, {kMax32, int64_t{1} << 62}}},
      {{}, {}},
  };
  std::vector<Bytes> wires;
  for (size_t stock = 0; stock < std::size(books); ++stock) {
    CCvcommMsg* m = make(3, 3001, 1);
    IRecord* s = m->setGroup(20200)->addRecord();
    s->getItem(48)->setString(("60000" + std::to_string(stock)).c_str(), 0);
    s->getItem(55)->setString("DEMO", 0);
    s->getItem(167)->setString("XSHG.ESA.SMSE", 0);
    s->getItem(10178)->setInt64(20261214093512000ULL, 0);
    // Every field gets its own value, 1000 + tag + stock, so one read into a neighbour's place
    // shows up: tag 140 of the third book holds 1142.
    for (int32_t tag : {140, 10018, 31, 332, 333, 10204, 387, 8504, 30, 20035, 20036, 20037, 20038, 20039, 72, 97, 46,
                        34, 99, 10043, 95})
      s->getItem(tag)->setInt64(static_cast<uint64_t>(1000 + tag + static_cast<int32_t>(stock)), 0);
    const std::pair<int32_t, const std::vector<Level>*> sides[] = {{10068, &books[stock].bids},
                                                                  {10069, &books[stock].offers}};
    for (const auto& [side, levels] : sides) {
      IGroup* group = s->setGroup(side);
      for (const Level& level : *levels) {
        IRecord* record = group->addRecord();
        record->getItem(20120)->setInt32(static_cast<uint32_t>(level.price), 0);
        record->getItem(20121)->setInt64(static_cast<uint64_t>(level.volume), 0);
      }
    }
    wires.push_back(encoded(m));
    ASSERT_FALSE(wires.back().empty()) << stock;
  }
  // The snapshot's templates, whose plans are taken away for the general loop.
  CCvcommMsg* probe = blank();
  ASSERT_EQ(decode(probe, wires[0]), 0);
  auto* body = dynamic_cast<CRecordImpl*>(probe->getBody());
  ASSERT_NE(body, nullptr);
  std::vector<RECORD_TEMPLATE*> templates = {body->m_lpOwnerTemplate};
  // Walks the tree of templates by index, because the vector grows while it is read: nested
  // templates found here are visited later in the same loop. The body, the stock and the two sides
  // make at least four.
  for (size_t t = 0; t < templates.size(); ++t)
    for (const FIELD_EXT_ATTR& attr : templates[t]->fields)
      if (attr.nestedTemplate) templates.push_back(attr.nestedTemplate.get());
  ASSERT_GE(templates.size(), 4u);
  int32_t levelTemplates = 0;  // both sides take the plain numbers' loop
  for (RECORD_TEMPLATE* t : templates) {
    if (t->functionId == 10068 || t->functionId == 10069) {
      EXPECT_TRUE(t->plainNumbers) << t->functionId;
      ++levelTemplates;
    }
  }
  EXPECT_EQ(levelTemplates, 2);

  // Decodes one message and returns its result, error text and, on success, every field as text.
  // With general set, the templates' plans are moved aside for the call.
  auto read = [&](const Bytes& wire, bool general) {
    std::vector<std::vector<uint32_t>> plans;
    if (general) {
      for (RECORD_TEMPLATE* t : templates) {
        plans.push_back(t->decodePlan);
        // The templates are shared by all messages of the factory, so an emptied plan affects
        // every later decode until it is put back. There must be no return between clearing the
        // plans and restoring them.
        t->decodePlan.clear();
      }
    }
    CCvcommMsg* m = blank();
    const int32_t result = decode(m, wire);
    std::string out = std::to_string(result) + " " + m->getLastErrInfo();
    if (result == 0) out += " " + dumpFields(m->getHead()) + "| " + dumpFields(m->getBody());
    if (general)
      for (size_t t = 0; t < templates.size(); ++t) templates[t]->decodePlan = plans[t];
    return out;
  };
  for (size_t w = 0; w < wires.size(); ++w) {
    const std::string planned = read(wires[w], false);
    EXPECT_EQ(planned, read(wires[w], true)) << "message " << w;
    // Two readings that fail in the same way would compare equal, so the planned one must also
    // have succeeded.
    EXPECT_EQ(planned.substr(0, 2), "0 ") << planned;
    for (size_t cut = 0; cut < wires[w].size(); ++cut) {
      const Bytes part(wires[w].begin(), wires[w].begin() + static_cast<std::ptrdiff_t>(cut));
      // Stops at the first difference; the text holds the result, the error and the failing tag,
      // so a cut must fail identically in both loops.
      ASSERT_EQ(read(part, false), read(part, true)) << "message " << w << " cut at " << cut;
    }
  }
  // The values themselves, as they were set.
  CCvcommMsg* m = blank();
  // The comparison above cannot see an error that both loops share, so the book with the extreme
  // values is checked against the numbers it was built from.
  ASSERT_EQ(decode(m, wires[1]), 0);
  IGroup* bids = m->getGroup(20200)->getRecord(0)->getGroup(10068);
  IGroup* asks = m->getGroup(20200)->getRecord(0)->getGroup(10069);
  ASSERT_TRUE(bids && asks);
  ASSERT_EQ(asks->getRecordCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(static_cast<int32_t>(bids->getRecord(i)->getItem(20120)->getInt32(0)), books[1].bids[i].price) << i;
    EXPECT_EQ(static_cast<int64_t>(bids->getRecord(i)->getItem(20121)->getInt64(0)), books[1].bids[i].volume) << i;
    EXPECT_EQ(static_cast<int32_t>(asks->getRecord(i)->getItem(20120)->getInt32(0)), books[1].offers[i].price) << i;
    EXPECT_EQ(static_cast<int64_t>(asks->getRecord(i)->getItem(20121)->getInt64(0)), books[1].offers[i].volume) << i;
  }
}

// Plain-number records of one to five fields (the loop is unrolled up to four, and records of two fields
// have a loop for each pair of widths) read as the general loop reads them: every value at every width,
// and on every truncation the same result, error and failing tag.
TEST(PlainRecords, EveryFieldCountReadsAsTheGeneralLoop) {
  const std::string xml =
      R"(<r><b id="1"><cvfields><int32 fieldid="1" fieldname="A"/><int64 fieldid="2" fieldname="B"/>)"
      R"(<int32 fieldid="3" fieldname="C"/><int64 fieldid="4" fieldname="D"/><int32 fieldid="5" fieldname="E"/>)"
      R"(<cvsequence fieldid="11" fieldname="S1"/><cvsequence fieldid="13" fieldname="S3"/>)"
      R"(<cvsequence fieldid="14" fieldname="S4"/><cvsequence fieldid="15" fieldname="S5"/>)"
      R"(<cvsequence fieldid="16" fieldname="N32N32"/><cvsequence fieldid="17" fieldname="W64N32"/>)"
      R"(<cvsequence fieldid="18" fieldname="N32W64"/><cvsequence fieldid="19" fieldname="W64W64"/></cvfields>)"
      R"(<cvfunction functionid="1"><field fieldid="1" fieldname="A"/>)"
      R"(<cvsequence fieldid="11" fieldname="S1"><field fieldid="1" fieldname="A"/></cvsequence>)"
      R"(<cvsequence fieldid="16" fieldname="N32N32"><field fieldid="1" fieldname="A"/>)"
      R"(<field fieldid="3" fieldname="C"/></cvsequence>)"
      R"(<cvsequence fieldid="17" fieldname="W64N32"><field fieldid="2" fieldname="B"/>)"
      R"(<field fieldid="1" fieldname="A"/></cvsequence>)"
      R"(<cvsequence fieldid="18" fieldname="N32W64"><field fieldid="1" fieldname="A"/>)"
      R"(<field fieldid="2" fieldname="B"/></cvsequence>)"
      R"(<cvsequence fieldid="19" fieldname="W64W64"><field fieldid="2" fieldname="B"/>)"
      R"(<field fieldid="4" fieldname="D"/></cvsequence>)"
      R"(<cvsequence fieldid="13" fieldname="S3"><field fieldid="1" fieldname="A"/><field fieldid="2" fieldname="B"/>)"
      R"(<field fieldid="3" fieldname="C"/></cvsequence>)"
      R"(<cvsequence fieldid="14" fieldname="S4"><field fieldid="2" fieldname="B"/><field fieldid="1" fieldname="A"/>)"
      R"(<field fieldid="4" fieldname="D"/><field fieldid="3" fieldname="C"/></cvsequence>)"
      R"(<cvsequence fieldid="15" fieldname="S5"><field fieldid="1" fieldname="A"/><field fieldid="2" fieldname="B"/>)"
      R"(<field fieldid="3" fieldname="C"/><field fieldid="4" fieldname="D"/><field fieldid="5" fieldname="E"/>)"
      R"(</cvsequence></cvfunction></b></r>)";
  CMsgTemplateSet set;
  set.m_lpCfgSvr = tcore2::GetConfigService();
  ASSERT_EQ(set.Load(xml.data(), static_cast<int32_t>(xml.size())), 0);
  RECORD_TEMPLATE* tmpl = set.findTemplate(1, 0, 1);
  ASSERT_NE(tmpl, nullptr);
  std::vector<RECORD_TEMPLATE*> nested;
  for (const FIELD_EXT_ATTR& attr : tmpl->fields)
    if (attr.nestedTemplate) nested.push_back(attr.nestedTemplate.get());
  ASSERT_EQ(nested.size(), 8u);
  for (RECORD_TEMPLATE* t : nested) EXPECT_TRUE(t->plainNumbers) << t->functionId;

  // Picked around the width limits: 63 and -64 are the last values of one byte and 64 needs two,
  // 8191 is the last of two bytes and -8193 already needs three. The rest are the limits of 32 and
  // 64 bits and one value in between.
  const int64_t values[] = {0, -1, 63, -64, 64, 8191, -8193, std::numeric_limits<int32_t>::max(),
                            std::numeric_limits<int32_t>::min(), int64_t{1} << 40, std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max()};
  CRecordImpl* source = tmpl->newRecord();
  source->getItem(1)->setInt32(7, 0);
  int next = 0;
  for (int32_t tag : {11, 16, 17, 18, 19, 13, 14, 15}) {
    IGroup* group = source->setGroup(tag);
    for (int r = 0; r < 3; ++r) {
      IRecord* row = group->addRecord();
      // The index moves on by five per row, whether or not the row's template has all five fields.
      // The first row starts at value 0, the second at 5, the third at 10 and the fourth, after
      // wrapping at 12, at 3, so a field meets different widths from row to row. Both readings
      // start from the same bytes, so it does not matter here what a 32-bit field makes of a wider
      // value.
      for (int32_t field = 1; field <= 5; ++field)
        row->getItem(field)->setInt64(static_cast<uint64_t>(values[next++ % std::size(values)]), 0);
    }
  }
  codec_test::Buffer out;
  uint16_t refTag = 0;
  int32_t errNo = 0;
  ASSERT_EQ(CCvcommMsg::EncodeFirstRecord(source, tmpl, &out.data, &out.used, &out.size, &refTag, &errNo), 0);
  source->Release();
  const Bytes wire = out.bytes();

  // Reads the first cut bytes into a new record and returns the result, error, tag and fields as
  // text. As in the order book test, the plans are cleared for the general loop and put back
  // before returning.
  auto read = [&](size_t cut, bool general) {
    std::vector<std::vector<uint32_t>> plans;
    if (general) {
      for (RECORD_TEMPLATE* t : nested) {
        plans.push_back(t->decodePlan);
        t->decodePlan.clear();
      }
    }
    CRecordImpl* record = tmpl->newRecord();
    uint16_t tag = 0;
    int32_t error = 0;
    const int32_t result = CCvcommMsg::DecodeFirstRecord(wire.data(), static_cast<int32_t>(cut), record, &tag, &error);
    std::string out = std::to_string(result) + " " + std::to_string(error) + " " + std::to_string(tag);
    // Here success is a positive result, unlike a message's setBuffer, which returns 0.
    if (result > 0) out += " " + dumpFields(record);
    record->Release();
    if (general)
      for (size_t t = 0; t < nested.size(); ++t) nested[t]->decodePlan = plans[t];
    return out;
  };
  const std::string whole = read(wire.size(), false);
  EXPECT_EQ(whole, read(wire.size(), true));
  // Sequence 15 comes last, so finding its three records shows that the whole input was read. The
  // smallest 64-bit number must be in the text as well; without these two checks, equal failures
  // would pass.
  EXPECT_NE(whole.find("15[3]{"), std::string::npos) << whole;
  EXPECT_NE(whole.find(std::to_string(std::numeric_limits<int64_t>::min())), std::string::npos) << whole;
  for (size_t cut = 0; cut < wire.size(); ++cut) ASSERT_EQ(read(cut, false), read(cut, true)) << "cut at " << cut;
}

// Level records are left holding the last message's numbers when it goes back to the pool, since the
// plain loop writes every field of the next book over them. Any other taker gets them clean: a message
// filled by hand one record or a batch at a time.
TEST_F(MessageTest, LevelRecordsLeftByThePlainLoopComeCleanToOtherTakers) {
  // Encodes one stock with the given number of bid levels and no offers. Prices fall by 10 and
  // volumes rise by 1: 46000 and 1200, then 45990 and 1201.
  auto book = [&](int32_t levels) {
    CCvcommMsg* m = make(3, 3001, 1);
    IRecord* s = m->setGroup(20200)->addRecord();
    s->getItem(48)->setString("600000", 0);
    s->getItem(55)->setString("DEMO", 0);
    s->getItem(167)->setString("XSHG.ESA.SMSE", 0);
    s->getItem(10178)->setInt64(20261214093512000ULL, 0);
    for (int32_t tag : {140, 10018, 31, 332, 333, 10204, 387, 8504, 30, 20035, 20036, 20037, 20038, 20039, 72, 97, 46,
                        34, 99, 10043, 95})
      s->getItem(tag)->setInt64(static_cast<uint64_t>(1000 + tag), 0);
    s->setGroup(10069);
    IGroup* bids = s->setGroup(10068);
    for (int32_t i = 0; i < levels; ++i) {
      IRecord* level = bids->addRecord();
      level->getItem(20120)->setInt32(static_cast<uint32_t>(46000 - 10 * i), 0);
      level->getItem(20121)->setInt64(static_cast<uint64_t>(1200 + i), 0);
    }
    return encoded(m);
  };
  const Bytes five = book(5);
  ASSERT_FALSE(five.empty());
  // Reads the five levels and gives the message back; the records the plain loop filled.
  auto readAndRelease = [&] {
    // Taken from the factory directly, since it has to be released inside this lambda and the
    // fixture would release it again.
    auto* m = static_cast<CCvcommMsg*>(factory_->createMessage());
    EXPECT_EQ(decode(m, five), 0);
    std::vector<IRecord*> filled;
    IGroup* bids = m->getGroup(20200)->getRecord(0)->getGroup(10068);
    for (int32_t i = 0; bids && i < bids->getRecordCount(); ++i) filled.push_back(bids->getRecord(i));
    EXPECT_EQ(filled.size(), 5u);
    m->Release();
    // The records are back with the pool by now. The returned pointers serve as addresses to
    // compare, not as a way to read the old book.
    return filled;
  };
  auto clean = [](IRecord* level) { return !level->isExist(20120) && !level->isExist(20121); };
  auto reused = [](const std::vector<IRecord*>& filled, IRecord* level) {
    return std::find(filled.begin(), filled.end(), level) != filled.end();
  };

  {
    const std::vector<IRecord*> filled = readAndRelease();
    auto* m = static_cast<CCvcommMsg*>(factory_->createMessageWithbizId(3, 3001, 1));
    IGroup* bids = m->setGroup(20200)->addRecord()->setGroup(10068);
    int32_t again = 0;
    for (int32_t i = 0; i < 5; ++i) {
      // Each record is checked before anything is written to it, as its new owner would find it.
      IRecord* level = bids->addRecord();
      EXPECT_TRUE(clean(level)) << "record " << i << " added one at a time";
      again += reused(filled, level);
    }
    EXPECT_GT(again, 0);  // the records were the ones left filled, or this proves nothing
    m->Release();
  }
  {
    const std::vector<IRecord*> filled = readAndRelease();
    auto* m = static_cast<CCvcommMsg*>(factory_->createMessageWithbizId(3, 3001, 1));
    IGroup* bids = m->setGroup(20200)->addRecord()->setGroup(10068);
    // Adds all five in a single call, which must clean the records just as addRecord() does one by
    // one.
    ASSERT_EQ(bids->addRecords(5), 5);
    int32_t again = 0;
    for (int32_t i = 0; i < 5; ++i) {
      EXPECT_TRUE(clean(bids->getRecord(i))) << "record " << i << " added in a batch";
      again += reused(filled, bids->getRecord(i));
    }
    EXPECT_GT(again, 0);
    m->Release();
  }
}

// A snapshot (or any first record of a sequence whose plan writes every mandatory field) is read over the
// record an earlier message left: it must read exactly as on a fresh factory, whatever the earlier one held
// (optional fields, levels, nested groups) and whatever the later one leaves out or sends as NULL. A failed
// reading leaves the record clean for whoever takes it next.
TEST_F(MessageTest, FirstRecordsReadOverAnEarlierMessageReadAsOnAFreshFactory) {
  struct Stock {
    bool rich;   // every optional field, five levels a side and a leading group
    int levels;  // bid levels when not rich
  };
  // Encodes a snapshot of one or more stocks. Rich and sparse stocks differ in every number
  // (900000 + tag against 7) and in the length of the name, so anything left from the earlier
  // message stands out in the later one.
  auto snapshots = [&](std::vector<Stock> stocks) {
    CCvcommMsg* m = make(3, 3001, 1);
    IGroup* group = m->setGroup(20200);
    for (size_t k = 0; k < stocks.size(); ++k) {
      IRecord* s = group->addRecord();
      s->getItem(48)->setString(("60000" + std::to_string(k)).c_str(), 0);
      s->getItem(55)->setString(stocks[k].rich ? "A NAME LONGER THAN THE LATER ONE" : "B", 0);
      s->getItem(167)->setString("XSHG.ESA.SMSE", 0);
      s->getItem(10178)->setInt64(20261214093512000ULL + k, 0);
      for (int32_t tag : {140, 10018, 31, 332, 333, 10204, 387, 8504, 30, 20035, 20036, 20037, 20038, 20039, 72, 97,
                          46, 34, 99, 10043, 95})
        s->getItem(tag)->setInt64(static_cast<uint64_t>(stocks[k].rich ? 900000 + tag : 7), 0);
      // For a rich stock this count is replaced by 5 below, which is why the cases can pass {true,
      // 0}.
      int levels = stocks[k].levels;
      if (stocks[k].rich) {
        s->getItem(10135)->setString("TRADE", 0);
        for (int32_t tag : {20028, 20029, 20033, 20034, 20064, 112, 91, 111, 124, 125, 126, 20063, 110, 45})
          s->getItem(tag)->setInt64(static_cast<uint64_t>(tag), 0);
        IGroup* leading = s->setGroup(1009);
        for (const char* code : {"600100", "600200"}) {
          IRecord* r = leading->addRecord();
          r->getItem(48)->setString(code, 0);
          r->getItem(55)->setString("LEAD", 0);
        }
        levels = 5;
        IGroup* offers = s->setGroup(10069);
        for (int i = 0; i < 5; ++i) {
          IRecord* level = offers->addRecord();
          level->getItem(20120)->setInt32(static_cast<uint32_t>(46010 + i), 0);
          level->getItem(20121)->setInt64(static_cast<uint64_t>(100 + i), 0);
        }
      }
      IGroup* bids = s->setGroup(10068);
      for (int i = 0; i < levels; ++i) {
        IRecord* level = bids->addRecord();
        level->getItem(20120)->setInt32(static_cast<uint32_t>(46000 - i), 0);
        level->getItem(20121)->setInt64(static_cast<uint64_t>(200 + i), 0);
      }
    }
    return encoded(m);
  };
  // Rows of {A, optional copy B, optional C}; the last one by hand with B and C sent as NULL.
  auto rows = [&](bool filled) {
    CCvcommMsg* m = make(5, 2, 0);
    if (!filled) {
      Bytes wire = encoded(m);  // the head alone
      // Written by hand because NULL has to be sent explicitly here. 81 is a count of one row and
      // 87 is the number 7, both with the stop bit set.
      for (uint8_t b : {0x81, 0xE0, 0x87, 0x80, 0x80}) wire.push_back(b);  // one row: map, A 7, B NULL, C NULL
      return wire;
    }
    IRecord* row = m->setGroup(10)->addRecord();
    row->getItem(1)->setInt32(9, 0);
    row->getItem(2)->setInt32(11, 0);
    row->getItem(3)->setString("ROW", 0);
    return encoded(m);
  };
  const Bytes rich = snapshots({{true, 0}});
  const Bytes sparse = snapshots({{false, 0}});
  struct Case {
    const char* name;
    Bytes earlier, later;
  };
  const Case cases[] = {
      {"rich, then without optional fields or levels", rich, sparse},
      {"rich, then two levels", rich, snapshots({{false, 2}})},
      {"sparse, then rich", sparse, rich},
      {"two stocks, then two sparse", snapshots({{true, 0}, {true, 0}}), snapshots({{false, 1}, {false, 0}})},
      {"a filled row, then NULLs", rows(true), rows(false)},
  };
  auto fresh = loadedFactory();
  ASSERT_TRUE(fresh->isReady());
  auto read = [](ICvComMessageFactory* f, const Bytes& wire) {
    // Released within the lambda: messages of the second factory must not join the fixture's list,
    // as that factory is gone by the time TearDown runs.
    auto* m = static_cast<CCvcommMsg*>(f->createMessage());
    const int32_t result = decode(m, wire);
    std::string out = std::to_string(result);
    if (result == 0) out += " " + dumpFields(m->getBody());
    m->Release();
    return out;
  };
  // Returns the first record of group 20200, or of group 10 for the row messages, and null when
  // the message has neither.
  auto firstRecord = [](CCvcommMsg* m) {
    for (int32_t tag : {20200, 10}) {
      if (IGroup* group = m->getGroup(tag)) return group->getRecord(0);
    }
    // The cast gives this return the same type as the one in the loop, which a lambda with a
    // deduced return type requires.
    return static_cast<IRecord*>(nullptr);
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.earlier.empty() || c.later.empty()) << c.name;
    const std::string expected = read(fresh.get(), c.later);
    EXPECT_EQ(expected.substr(0, 2), "0 ") << c.name << ": " << expected;

    auto* earlier = static_cast<CCvcommMsg*>(factory_->createMessage());
    ASSERT_EQ(decode(earlier, c.earlier), 0) << c.name;
    // Kept to compare addresses after the release: if the later message's first record is not this
    // one, nothing was read over and the case would prove nothing.
    IRecord* left = firstRecord(earlier);
    earlier->Release();
    auto* later = static_cast<CCvcommMsg*>(factory_->createMessage());
    ASSERT_EQ(decode(later, c.later), 0) << c.name;
    EXPECT_EQ(firstRecord(later), left) << c.name << ": the earlier record was not read over, this proves nothing";
    EXPECT_EQ("0 " + dumpFields(later->getBody()), expected) << c.name;
    later->Release();
  }

  // A reading that fails halfway leaves nothing of the earlier message to the next taker, here a request.
  auto* earlier = static_cast<CCvcommMsg*>(factory_->createMessage());
  ASSERT_EQ(decode(earlier, rich), 0);
  earlier->Release();
  // The last three bytes are missing, so reading starts over the rich record and then fails. The
  // record goes back when the message is released, and the request below takes a record of the
  // same group.
  const Bytes cut(sparse.begin(), sparse.end() - 3);
  auto* failed = static_cast<CCvcommMsg*>(factory_->createMessage());
  EXPECT_LT(decode(failed, cut), 0);
  failed->Release();
  CCvcommMsg* request = make(3, 3001, 1);
  IRecord* taken = request->setGroup(20200)->addRecord();
  ASSERT_NE(taken, nullptr);
  ICvCommMessage* clean = fresh->createMessageWithbizId(3, 3001, 1);
  EXPECT_EQ(dumpFields(taken), dumpFields(clean->setGroup(20200)->addRecord()));
  clean->Release();
  // Tags 48, 55, 31 and 95 are sent by both snapshots, 10135 and 20028 by the rich one alone, so
  // leftovers of either message are caught.
  for (int32_t tag : {48, 55, 10135, 31, 20028, 95}) EXPECT_FALSE(taken->isExist(tag)) << tag;
  EXPECT_EQ(taken->getGroup(10068), nullptr);
  EXPECT_EQ(taken->getGroup(1009), nullptr);

  // A delayed group whose reading fails on its first field keeps the record it took: empty, not the
  // earlier message's.
  CCvcommMsg* filled = make(5, 3, 0);
  IRecord* row = filled->setGroup(11)->addRecord();
  row->getItem(1)->setInt32(9, 0);
  row->getItem(3)->setString("ROW", 0);
  const Bytes kept = encoded(filled);
  Bytes broken = encoded(make(5, 3, 0));  // the head alone
  // 08 00 00 00 is the length of the group's bytes, lowest byte first. Eight bytes follow: 81 for
  // one row, E0 for its map and six 00 without a stop bit, so the first field never ends.
  for (uint8_t b : {0x08, 0x00, 0x00, 0x00, 0x81, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) broken.push_back(b);
  earlier = static_cast<CCvcommMsg*>(factory_->createMessage());
  ASSERT_EQ(decode(earlier, kept), 0);
  // Reading the group is what decodes it and fills its record. Without this call the earlier
  // message would leave no filled record behind.
  ASSERT_NE(earlier->getGroup(11), nullptr);
  earlier->Release();
  auto* later = static_cast<CCvcommMsg*>(factory_->createMessage());
  ASSERT_EQ(decode(later, broken), 0);  // the group's bytes are only kept
  // The message decoded with 0 because the length matched; the bad content is found here, on the
  // first read of the group, and gives null.
  EXPECT_EQ(later->getGroup(11), nullptr);
  // setGroup() still returns a group after the failed read. It may hold the record taken for that
  // read, so whatever records it has are checked for values of the earlier message.
  IGroup* group = later->setGroup(11);
  ASSERT_NE(group, nullptr);
  for (int32_t r = 0; r < group->getRecordCount(); ++r) {
    EXPECT_FALSE(group->getRecord(r)->isExist(1)) << r;
    EXPECT_FALSE(group->getRecord(r)->isExist(3)) << r;
  }
  later->Release();
}

// Follows one message through its references and back into the pool. It is taken from the factory
// directly, because the pool is counted around each release and a further release by TearDown
// would not fit.
TEST_F(MessageTest, ReferencesReturnTheMessageToThePool) {
  auto* message = static_cast<CCvcommMsg*>(factory_->createMessageWithbizId(5, 1, 0));
  message->getItem(1)->setInt32(5, 0);
  const uint8_t key[] = {1};
  message->setUsrKey(key, 1);
  CRecordImpl* body = message->bodyRecord();
  ASSERT_NE(body, nullptr);
  // AddRef() returns 0 rather than the new count; refCount() shows that there are two references.
  // Release() does return the number left, first 1 and then 0.
  EXPECT_EQ(message->AddRef(), 0u);
  EXPECT_EQ(message->refCount(), 2);
  EXPECT_EQ(message->Release(), 1u);
  // Counted just before the last reference goes, so the difference of 1 comes from this message
  // alone.
  const int32_t waiting = factory_->m_lpMsgPool()->nodesInPool();
  EXPECT_EQ(message->Release(), 0u);
  EXPECT_EQ(factory_->m_lpMsgPool()->nodesInPool(), waiting + 1);
  EXPECT_EQ(message->bodyRecord(), nullptr);
  // The body's record was emptied when the message went back, so the 5 stored in field 1 is gone
  // from it.
  EXPECT_FALSE(body->isExist(1));

  auto* again = static_cast<CCvcommMsg*>(factory_->createMessage());
  // The pool hands out the message it got back last, so the checks below look at the very object
  // used above, now without body or business number.
  ASSERT_EQ(again, message);
  EXPECT_EQ(again->bodyRecord(), nullptr);
  EXPECT_EQ(again->getBizID(), 0);
  EXPECT_FALSE(again->getHead()->isExist(7));
  EXPECT_EQ(again->Release(), 0u);
  EXPECT_EQ(again->Release(), 0u);  // count already 0: nothing happens
  EXPECT_EQ(factory_->m_lpMsgPool()->nodesInPool(), waiting + 1);
}

}  // namespace
