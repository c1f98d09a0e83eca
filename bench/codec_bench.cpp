// Throughput of the quote message codec: a realtime snapshot (the 44 answer fields of function 3001)
// and a 240-row trend answer, decoded and encoded; streams of snapshots of many stocks decoded, their
// order-book levels in each of the forms a template may give them (plain numbers, delta- or copy-coded,
// optional fields); messages, bytes and present fields per second (the fields
// of the head, the body and every group record that hold a value after decoding), and allocations per
// message counted through the global operator new (the pools should make them zero once warm).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/files.h"
#include "quotekit/codec/cvcomm_msg.h"
#include "quotekit/codec/message_factory.h"
#include "quotekit/codec/msg_template.h"
#include "quotekit/codec/record.h"

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

// The replacements pair malloc with free; the compiler cannot see that and would warn.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr int kSnapshotAnswer = 3001;
constexpr int kTrendAnswer = 6001;
constexpr int kAnswerPacket = 1;
constexpr int kTrendRows = 240;

std::string templateXml() {
  const auto path = tavi::sourceTreePath("quotekit/codec/testdata/quote_templates.xml");
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

CCvComMessageFactory* makeFactory(const std::string& xml) {
  auto* f = new CCvComMessageFactory();
  if (f->initFactoryWithTemplate(xml.data(), static_cast<int32_t>(xml.size())) != 0) std::abort();
  return f;
}

CCvComMessageFactory& factory() {
  static CCvComMessageFactory* instance = makeFactory(templateXml());
  return *instance;
}

// The same templates with the order-book level fields of the snapshot answer given the attributes
// `priceAttrs` and `volumeAttrs` (an operator, a presence) on both sides of the book.
CCvComMessageFactory* makeLevelFactory(const std::string& priceAttrs, const std::string& volumeAttrs) {
  std::string xml = templateXml();
  const std::pair<std::string, const std::string*> fields[] = {
      {"<field fieldid=\"20120\" fieldname=\"LevelPrice\"", &priceAttrs},
      {"<field fieldid=\"20121\" fieldname=\"LevelVolume\"", &volumeAttrs},
  };
  for (const auto& [field, attrs] : fields) {
    int found = 0;
    for (size_t at = xml.find(field); at != std::string::npos; at = xml.find(field, at + 1), ++found)
      xml.insert(at + field.size(), " " + *attrs);
    if (found != 2) std::abort();  // the bids and the offers
  }
  return makeFactory(xml);
}

// Level prices as differences to the level before, as a server sends a book whose prices step by ticks.
CCvComMessageFactory& deltaLevelFactory() {
  static CCvComMessageFactory* instance = makeLevelFactory("op=\"delta\"", "");
  return *instance;
}

// Level prices and volumes left out when they repeat the level before.
CCvComMessageFactory& copyLevelFactory() {
  static CCvComMessageFactory* instance = makeLevelFactory("op=\"copy\"", "op=\"copy\"");
  return *instance;
}

// Level fields that may be missing, as the local quote server's templates declare them.
CCvComMessageFactory& optionalLevelFactory() {
  static CCvComMessageFactory* instance = makeLevelFactory("presence=\"optional\"", "presence=\"optional\"");
  return *instance;
}

void setText(IRecord* r, int32_t tag, const char* text) { r->getItem(tag)->setString(text, 0); }
void setInt(IRecord* r, int32_t tag, int64_t v) { r->getItem(tag)->setInt64(static_cast<uint64_t>(v), 0); }

void fillSnapshot(ICvCommMessage* m) {
  IRecord* s = m->setGroup(20200)->addRecord();
  setText(s, 48, "600001");
  setText(s, 55, "DEMO STOCK");
  setText(s, 167, "XSHG.ESA.SMSE");
  setInt(s, 10178, 20261214093512000LL);
  setText(s, 10135, "TRADE");
  const int64_t prices[][2] = {{140, 45120}, {10018, 45300}, {31, 46010}, {332, 46200}, {333, 45010}, {10204, 0}};
  for (const auto& p : prices) setInt(s, static_cast<int32_t>(p[0]), p[1]);
  for (int32_t side : {10068, 10069}) {
    IGroup* levels = s->setGroup(side);
    for (int i = 0; i < 5; ++i) {
      IRecord* level = levels->addRecord();
      setInt(level, 20120, 46010 + (side == 10068 ? -10 : 10) * i);
      setInt(level, 20121, 1200 + 300 * i);
    }
  }
  const int64_t numbers[][2] = {
      {387, 18234500},    {8504, 83912345600}, {20028, 49630},   {20029, 40610},     {30, 1200},
      {20033, 9012300},   {20034, 9222200},    {20035, 31050},   {20036, 60880},     {20037, 890},
      {20038, 197},       {20039, 45},         {20064, 4512},    {112, 1021},        {91, 85012345678},
      {111, 84000000000}, {72, 100},           {97, 112},        {46, 262},          {34, 131},
      {20063, 1850000000}, {110, 1830000000},  {99, 2512},       {45, 812},          {10043, 5123400},
      {95, 182345},
  };
  for (const auto& n : numbers) setInt(s, static_cast<int32_t>(n[0]), n[1]);
}

// A short snapshot: the fields every snapshot carries, without the order book levels.
void fillShortSnapshot(ICvCommMessage* m, int stock) {
  IRecord* s = m->setGroup(20200)->addRecord();
  const std::string code = std::to_string(600000 + stock);
  setText(s, 48, code.c_str());
  setText(s, 55, "DEMO");
  setText(s, 167, "XSHG.ESA.SMSE");
  setInt(s, 10178, 20261214093512000LL + stock * 1000);
  const int64_t numbers[][2] = {{140, 45120 + stock}, {10018, 45300},  {31, 46010 + 7 * stock},
                                {332, 46200},         {333, 45010},    {10204, 0},
                                {387, 18234500 + 100 * stock},         {8504, 83912345600},
                                {30, 1200},           {20035, 31050},  {20036, 60880},
                                {20037, 890 + stock}, {20038, 197},    {20039, 45},
                                {72, 100},            {97, 112},       {46, 262},
                                {34, 131},            {99, 2512},      {10043, 5123400},
                                {95, 182345}};
  for (const auto& n : numbers) setInt(s, static_cast<int32_t>(n[0]), n[1]);
}

// A short snapshot with the five levels of price and volume on either side, as the book pages receive them for
// one stock after another; the prices step by one tick from level to level and each volume stands for
// `sameVolumes` levels in a row.
void fillBookSnapshot(ICvCommMessage* m, int stock, int sameVolumes) {
  fillShortSnapshot(m, stock);
  IRecord* s = m->getGroup(20200)->getRecord(0);
  for (int32_t side : {10068, 10069}) {
    IGroup* levels = s->setGroup(side);
    for (int i = 0; i < 5; ++i) {
      IRecord* level = levels->addRecord();
      setInt(level, 20120, 46010 + 13 * stock + (side == 10068 ? -10 : 10) * (i + 1));
      setInt(level, 20121, 1200 + 300 * (i / sameVolumes) + 37 * stock);
    }
  }
}

// An order-book snapshot with a volume of its own on every level.
void fillOrderBookSnapshot(ICvCommMessage* m, int stock) { fillBookSnapshot(m, stock, 1); }

// An order book whose volumes repeat in pairs, so that the operators of the coded streams have differences to
// send and values to leave out.
void fillTickedOrderBookSnapshot(ICvCommMessage* m, int stock) { fillBookSnapshot(m, stock, 2); }

void fillTrend(ICvCommMessage* m) {
  setText(m->getBody(), 48, "600001");
  setText(m->getBody(), 167, "XSHG.ESA.SMSE");
  setInt(m->getBody(), 20041, 20261214);
  IGroup* rows = m->setGroup(20210);
  int64_t volume = 0;
  int64_t money = 0;
  for (int i = 0; i < kTrendRows; ++i) {
    IRecord* row = rows->addRecord();
    const int minute = 930 + i;
    setInt(row, 10014, (minute / 100) * 100 + (minute % 100) % 60);
    setInt(row, 31, 46010 + ((i * 37) % 200) - 100);
    setInt(row, 20123, 45900 + i);
    volume += 1000 + (i * 13) % 700;
    money += (1000 + (i * 13) % 700) * 46;
    setInt(row, 387, volume);
    setInt(row, 8504, money);
  }
}

std::vector<uint8_t> encodedAnswer(int function, void (*fill)(ICvCommMessage*)) {
  ICvCommMessage* m = factory().createMessageWithbizId(3, function, kAnswerPacket);
  fill(m);
  int32_t len = 0;
  const uint8_t* bytes = m->getBuffer(&len);
  if (!bytes) std::abort();
  std::vector<uint8_t> out(bytes, bytes + len);
  m->Release();
  return out;
}

// The fields that hold a value in a record and in the records of its groups, decoding delayed groups.
int64_t presentFields(IRecord* record) {
  auto* impl = dynamic_cast<CRecordImpl*>(record);
  if (impl == nullptr || impl->m_lpOwnerTemplate == nullptr) return 0;
  int64_t count = 0;
  for (int32_t i = 0; i < impl->getFieldCount(); ++i) {
    const FIELD_EXT_ATTR& attr = impl->m_lpOwnerTemplate->fields[i];
    if (attr.type() == kCvTypeSequence) {
      if (IGroup* group = impl->getGroup(attr.tag())) {
        for (int32_t r = 0; r < group->getRecordCount(); ++r) count += presentFields(group->getRecord(r));
      }
    } else if (ICvCommTagItem* item = impl->getItemByIndex(i); item != nullptr && item->isExist(0)) {
      ++count;
    }
  }
  return count;
}

int64_t presentFields(const std::vector<uint8_t>& wire, CCvComMessageFactory& codec = factory()) {
  ICvCommMessage* m = codec.createMessage();
  if (m->setBuffer(wire.data(), static_cast<int32_t>(wire.size())) != 0) std::abort();
  const int64_t count = presentFields(m->getHead()) + presentFields(m->getBody());
  m->Release();
  return count;
}

void reportFields(benchmark::State& state, int64_t fieldsPerMessage) {
  state.counters["fields_per_msg"] = static_cast<double>(fieldsPerMessage);
  state.counters["fields_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * fieldsPerMessage), benchmark::Counter::kIsRate);
}

void report(benchmark::State& state, long allocations, size_t bytesPerMessage) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytesPerMessage));
  state.counters["allocs_per_msg"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  state.counters["msg_bytes"] = static_cast<double>(bytesPerMessage);
}

void BM_SnapshotDecode(benchmark::State& state) {
  const std::vector<uint8_t> wire = encodedAnswer(kSnapshotAnswer, fillSnapshot);
  const long before = gAllocations.load();
  for (auto _ : state) {
    ICvCommMessage* m = factory().createMessage();
    if (m->setBuffer(wire.data(), static_cast<int32_t>(wire.size())) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(m->getGroup(20200)->getRecord(0)->getItem(31)->getInt32(0));
    m->Release();
  }
  report(state, gAllocations.load() - before, wire.size());
  reportFields(state, presentFields(wire));
}
BENCHMARK(BM_SnapshotDecode);

// A stream of snapshots of different stocks (short ones or order books), decoded one after another.
void snapshotStreamDecode(benchmark::State& state, void (*fill)(ICvCommMessage*, int),
                          CCvComMessageFactory& codec = factory()) {
  constexpr int kStocks = 64;
  std::vector<std::vector<uint8_t>> stream;
  int64_t fields = 0;
  size_t bytes = 0;
  for (int stock = 0; stock < kStocks; ++stock) {
    ICvCommMessage* m = codec.createMessageWithbizId(3, kSnapshotAnswer, kAnswerPacket);
    fill(m, stock);
    int32_t len = 0;
    const uint8_t* wire = m->getBuffer(&len);
    if (!wire) std::abort();
    stream.emplace_back(wire, wire + len);
    m->Release();
    fields += presentFields(stream.back(), codec);
    bytes += stream.back().size();
  }
  const long before = gAllocations.load();
  size_t next = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& wire = stream[next];
    next = (next + 1) % stream.size();
    ICvCommMessage* m = codec.createMessage();
    if (m->setBuffer(wire.data(), static_cast<int32_t>(wire.size())) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(m->getGroup(20200)->getRecord(0)->getItem(48));
    m->Release();
  }
  report(state, gAllocations.load() - before, bytes / stream.size());
  reportFields(state, fields / static_cast<int64_t>(stream.size()));
}

void BM_ShortSnapshotStreamDecode(benchmark::State& state) { snapshotStreamDecode(state, fillShortSnapshot); }
BENCHMARK(BM_ShortSnapshotStreamDecode);

void BM_OrderBookSnapshotStreamDecode(benchmark::State& state) { snapshotStreamDecode(state, fillOrderBookSnapshot); }
BENCHMARK(BM_OrderBookSnapshotStreamDecode);

void BM_DeltaLevelSnapshotStreamDecode(benchmark::State& state) {
  snapshotStreamDecode(state, fillTickedOrderBookSnapshot, deltaLevelFactory());
}
BENCHMARK(BM_DeltaLevelSnapshotStreamDecode);

void BM_CopyLevelSnapshotStreamDecode(benchmark::State& state) {
  snapshotStreamDecode(state, fillTickedOrderBookSnapshot, copyLevelFactory());
}
BENCHMARK(BM_CopyLevelSnapshotStreamDecode);

void BM_OptionalLevelSnapshotStreamDecode(benchmark::State& state) {
  snapshotStreamDecode(state, fillTickedOrderBookSnapshot, optionalLevelFactory());
}
BENCHMARK(BM_OptionalLevelSnapshotStreamDecode);

void BM_SnapshotEncode(benchmark::State& state) {
  const size_t size = encodedAnswer(kSnapshotAnswer, fillSnapshot).size();
  const long before = gAllocations.load();
  for (auto _ : state) {
    ICvCommMessage* m = factory().createMessageWithbizId(3, kSnapshotAnswer, kAnswerPacket);
    fillSnapshot(m);
    int32_t len = 0;
    benchmark::DoNotOptimize(m->getBuffer(&len));
    m->Release();
  }
  report(state, gAllocations.load() - before, size);
}
BENCHMARK(BM_SnapshotEncode);

void BM_TrendDecode(benchmark::State& state) {
  const std::vector<uint8_t> wire = encodedAnswer(kTrendAnswer, fillTrend);
  const long before = gAllocations.load();
  for (auto _ : state) {
    ICvCommMessage* m = factory().createMessage();
    if (m->setBuffer(wire.data(), static_cast<int32_t>(wire.size())) != 0) state.SkipWithError("decode failed");
    IGroup* rows = m->getGroup(20210);  // the delayed rows decode here
    benchmark::DoNotOptimize(rows->getRecord(kTrendRows - 1)->getItem(387)->getInt64(0));
    m->Release();
  }
  report(state, gAllocations.load() - before, wire.size());
  reportFields(state, presentFields(wire));
}
BENCHMARK(BM_TrendDecode);

void BM_TrendEncode(benchmark::State& state) {
  const size_t size = encodedAnswer(kTrendAnswer, fillTrend).size();
  const long before = gAllocations.load();
  for (auto _ : state) {
    ICvCommMessage* m = factory().createMessageWithbizId(3, kTrendAnswer, kAnswerPacket);
    fillTrend(m);
    int32_t len = 0;
    benchmark::DoNotOptimize(m->getBuffer(&len));
    m->Release();
  }
  report(state, gAllocations.load() - before, size);
}
BENCHMARK(BM_TrendEncode);

}  // namespace
