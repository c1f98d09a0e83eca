// The converters of ZUQ7DataManager: quote answers into quote models.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/codec/record.h"
#include "quotekit/codec/tag_item.h"
#include "quotekit/model/ascii_text.h"
#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_series.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

// Reads one record's fields. A field the record's template lacks gives the shared inert item:
// no text at all, and 0 for numbers.
class Fields {
 public:
  // The record is borrowed and may be null; every reader below then behaves as if all fields were
  // missing.
  explicit Fields(IRecord* record) : record_(record) {}

  ICvCommTagItem* item(int32_t tag) const {
    return record_ ? record_->getItem(tag) : CRecordImpl::sTag0Item();
  }
  // Nothing when the template has no such field; the empty text when the answer left it out.
  std::optional<std::string> text(int32_t tag) const {
    if (auto v = view(tag)) return std::string(*v);
    return std::nullopt;
  }
  // As text, without a copy; valid while the record is.
  std::optional<std::string_view> view(int32_t tag) const {
    ICvCommTagItem* it = item(tag);
    // Comparing the address with the shared inert item tells a field the template lacks from one
    // that is merely empty.
    if (it == CRecordImpl::sTag0Item()) return std::nullopt;
    return std::string_view(it->getString(0));
  }
  uint32_t u32(int32_t tag) const { return item(tag)->getInt32(0); }
  // The codec hands out unsigned bits, and the cast restores the sign: 4294962296 becomes -5000.
  int32_t s32(int32_t tag) const { return static_cast<int32_t>(item(tag)->getInt32(0)); }
  int64_t i64(int32_t tag) const { return static_cast<int64_t>(item(tag)->getInt64(0)); }
  uint8_t i8(int32_t tag) const { return item(tag)->getInt8(0); }
  // The group itself; nullptr when it is missing.
  IGroup* groupOf(int32_t tag) const { return record_ ? record_->getGroup(tag) : nullptr; }
  // The records of a group; none when the group is missing.
  std::vector<IRecord*> group(int32_t tag) const {
    std::vector<IRecord*> records;
    IGroup* g = record_ ? record_->getGroup(tag) : nullptr;
    if (!g) return records;
    const int32_t count = g->getRecordCount();
    // A negative count would turn into a huge size, so it reserves nothing, and the loop below
    // does not run either.
    records.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) {
      // Null records are dropped, so a position in the result need not be the record's index in
      // the group.
      if (IRecord* r = g->getRecord(i)) records.push_back(r);
    }
    return records;
  }
  // Tells a missing group from an empty one, which group() cannot do since both give an empty
  // vector.
  bool hasGroup(int32_t tag) const { return record_ && record_->getGroup(tag) != nullptr; }

 private:
  // Not owned: the message must outlive this reader and the views it gives out.
  IRecord* record_;
};

int32_t priceScaleOf(const VTStock* stock) { return VTQuoteUtils::shareInstance().getPriceScale(stock); }

// Prices travel as whole numbers multiplied by the scale: 12345 at scale 1000 is 12.345.
double price(uint32_t raw, int32_t scale) { return static_cast<double>(raw) / scale; }

std::string upperText(const std::optional<std::string>& text) { return quotekit::asciiUpper(text.value_or("")); }

// value / scale rounded half away from zero at the second decimal, in integers, so the text does
// not depend on how the scale divides in binary (12.345 is not exact as a double).
std::string ratioText(int32_t raw, int32_t scale) {
  // For 12345 at scale 1000 the magnitude is 1234500, which gives 1234 hundredths and a remainder
  // of 500. Twice the remainder reaches the divisor, so it rounds up to 1235 and the text is
  // 12.35.
  const bool negative = raw < 0;
  // Widened before negating, because the smallest 32-bit value has no positive counterpart in 32
  // bits; the factor 100 also needs the room.
  const uint64_t magnitude = static_cast<uint64_t>(negative ? -static_cast<int64_t>(raw) : raw) * 100;
  // A scale of zero or less counts as 1, so the division is always defined.
  const uint64_t divisor = static_cast<uint64_t>(scale > 0 ? scale : 1);
  uint64_t hundredths = magnitude / divisor;
  if ((magnitude % divisor) * 2 >= divisor) ++hundredths;
  char out[48];
  char* end = out;
  // The sign is written only when something is left after rounding: -4 at scale 1000 becomes 0.00,
  // not -0.00.
  if (negative && hundredths) *end++ = '-';
  // The whole part has at most ten digits, so it fits the buffer with the sign, the point and two
  // decimals.
  end = std::to_chars(end, out + sizeof out, hundredths / 100).ptr;
  *end++ = '.';
  *end++ = static_cast<char>('0' + hundredths % 100 / 10);
  *end++ = static_cast<char>('0' + hundredths % 10);
  return std::string(out, end);
}

// Writes what the answer changed of the asked stock's identity and previous close into the shared
// stock on the main thread, its owners' thread: at once when already there, else posted, so the
// change lands before anything the caller posts there on receiving the answer. Only changed values
// are written: the steady state (every answer repeating the stock's identity) writes nothing.
void handOverIdentity(const std::shared_ptr<VTStock>& shared, const VTStock& asked, const VTStock& answered) {
  // An empty optional means unchanged, which keeps a changed value that happens to be empty or
  // zero apart from no change.
  std::optional<std::string> name, code, codeType;
  std::optional<double> preClose;
  // Compared with the caller's asked stock, not through the shared pointer, so a copy passed as
  // asked keeps these reads off an object the main thread may be writing.
  if (answered.stockName != asked.stockName) name = answered.stockName;
  if (answered.stockCode != asked.stockCode) code = answered.stockCode;
  if (answered.codeType() != asked.codeType()) codeType = answered.codeType();
  if (answered.preClosePrice != asked.preClosePrice) preClose = answered.preClosePrice;
  if (!name && !code && !codeType && !preClose) return;
  // The closure owns its strings and a reference to the stock, so both still exist when it runs
  // later on the main thread.
  auto write = [shared, name = std::move(name), code = std::move(code), codeType = std::move(codeType), preClose] {
    if (name) shared->stockName = *name;
    if (code) shared->stockCode = *code;
    if (codeType) shared->setCodeType(*codeType);
    if (preClose) shared->preClosePrice = *preClose;
  };
  if (tavi::RunLoop::isMainThread()) {
    write();
  } else {
    tavi::dispatchMain(std::move(write));
  }
}

// Builds one leading stock of an index or sector from a nested record. It always gets a stock of
// its own, so nothing is handed over to the main thread.
std::shared_ptr<VTRealtime> leaderFromRecord(IRecord* record) {
  const Fields f(record);
  auto stock = std::make_shared<VTStock>();
  if (auto name = f.text(55); name && !name->empty()) stock->stockName = *name;
  if (auto code = f.text(48)) stock->stockCode = *code;
  if (auto type = f.text(167)) stock->setCodeType(*type);
  auto leader = std::make_shared<VTRealtime>();
  // The price scale is looked up from the stock, so the identity must be filled in before this
  // line.
  leader->newPrice = price(f.u32(31), priceScaleOf(stock.get()));
  // Signed ten-thousandths: 250 becomes 0.025, and a falling leader stays negative.
  leader->priceChangePercent = static_cast<float>(f.s32(20038)) / 10000.0f;
  leader->stock = std::move(stock);
  return leader;
}

// Appends one side of the order book to the queue in the order of the answer; a missing group
// leaves the queue as it was.
void fillQueue(const Fields& f, int32_t tag, int32_t scale, std::vector<VTPriceVolumeItem>& queue) {
  IGroup* levels = f.groupOf(tag);
  const int32_t count = levels ? levels->getRecordCount() : 0;
  // Returns before the count is cast to an unsigned size, where a negative one would become
  // enormous.
  if (count <= 0) return;
  queue.reserve(queue.size() + static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    IRecord* record = levels->getRecord(i);
    if (!record) continue;
    const Fields level(record);
    VTPriceVolumeItem item;
    item.price = price(level.u32(20067), scale);
    item.volume = static_cast<uint64_t>(level.i64(39));
    queue.push_back(std::move(item));
  }
}

// Joins the code and the part of the code type before the first dot, in upper case: 600000 with
// xshg.esa gives 600000-XSHG. Without a dot the whole type is used, so XSHG and XSHG.ESA meet
// under one key.
std::string listKey(std::string_view code, std::string_view codeType) {
  const std::string_view market = codeType.substr(0, codeType.find('.'));
  std::string key;
  key.reserve(code.size() + 1 + market.size());
  key.append(code).append(1, '-').append(market);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

}  // namespace

// The match is exact and case-sensitive; any other text, the empty one included, gives -1.
int32_t ZUQ7DataManager::getTradeStatus(const std::string& text) {
  static const std::pair<const char*, int32_t> kStatuses[] = {
      {"PRETR", 17}, {"START", 18}, {"OCALL", 12}, {"TRADE", 19}, {"HALT", 7},
      {"BREAK", 2},  {"POSTR", 16}, {"ENDTR", 5},  {"SUSP", 8},   {"STOPT", 21},
  };
  for (const auto& [name, code] : kStatuses) {
    if (text == name) return code;
  }
  return -1;
}

VTMarketDictionary ZUQ7DataManager::getMarketInfo(ICvCommMessage& message) const {
  VTMarketDictionary markets;
  for (IRecord* record : Fields(message.getBody()).group(30065)) {
    const Fields f(record);
    const auto code = f.text(20018);
    if (!code || code->empty()) {
      // A market without its code could never be found again; the rest of the answer still counts.
      TAVI_LOG(Warning, "ZUQ7DataManager", "market information record without a market code skipped");
      continue;
    }
    VTMarket market;
    // The upper-case code is both the map key and the code copied into each type item below, so
    // the two always agree.
    market.marketCode = quotekit::asciiUpper(*code);
    market.marketName = f.text(20019).value_or("");
    market.marketDate = f.s32(230);
    market.tradeDate = f.s32(75);
    market.summerTimeFlag = f.i8(20021) != 0;
    market.timezone = f.text(128).value_or("");
    for (IRecord* typeRecord : f.group(20022)) {
      const Fields t(typeRecord);
      VTTypeItem item;
      item.marketCode = market.marketCode;
      item.marketTypeCode = upperText(t.text(167));
      item.marketTypeName = t.text(20023).value_or("");
      item.priceDecimal = t.s32(71);
      item.priceScale = t.s32(20024);
      item.tradeDate = t.s32(75);
      for (IRecord* session : t.group(20025)) {
        const Fields s(session);
        item.tradeTimes.emplace_back(s.s32(20026), s.s32(20027));
      }
      market.typeItems.push_back(std::move(item));
    }
    // The move happens inside the assignment, after the key has been read, so the code is still
    // intact for the lookup. A second record with the same code replaces the first.
    markets[market.marketCode] = std::move(market);
  }
  return markets;
}

std::shared_ptr<VTStockTrendData> ZUQ7DataManager::msgToTrendData(ICvCommMessage& message, const VTStock* stock) const {
  // One scale serves all records, as the whole answer belongs to the one stock asked for.
  const int32_t scale = priceScaleOf(stock);
  VTStockTrendItemGroup day;
  for (IRecord* record : Fields(message.getBody()).group(20043)) {
    const Fields f(record);
    VTStockTrendItem item;
    item.price = price(f.u32(44), scale);
    item.avg = price(f.u32(49), scale);
    item.wavg = price(f.u32(50), scale);
    item.time = f.s32(10014);
    item.vol = f.i64(387);  // running totals of the day, as the server sends them
    item.money = f.i64(8504);
    day.items.push_back(item);
  }
  auto trend = std::make_shared<VTStockTrendData>();
  // The result always holds exactly one group, which is empty when the answer has no records.
  trend->itemGroups.push_back(std::move(day));
  return trend;
}

std::shared_ptr<VTStockKline> ZUQ7DataManager::msgToKline(ICvCommMessage& message, const VTStock* stock) const {
  const int32_t scale = priceScaleOf(stock);
  const Fields body(message.getBody());
  auto bars = std::make_shared<VTStockKlineItemList>();
  const auto records = body.group(20050);
  bars->reserve(records.size());
  for (IRecord* record : records) {
    const Fields f(record);
    VTStockKlineItem bar;
    bar.closePrice = price(f.u32(10204), scale);
    bar.openPrice = price(f.u32(10018), scale);
    bar.lowPrice = price(f.u32(333), scale);
    bar.highPrice = price(f.u32(332), scale);
    bar.money = f.i64(8504);
    bar.volume = f.i64(387);
    bar.date = f.s32(20041);
    bar.time = f.s32(10014);
    bars->push_back(bar);
  }
  auto kline = std::make_shared<VTStockKline>();
  kline->klineDatas = std::move(bars);
  // The period is a field of the body, not of the bars, so it is read even when there are none.
  kline->period = body.s32(20044);
  return kline;
}

std::shared_ptr<VTDealDetails> ZUQ7DataManager::msgToTick(ICvCommMessage& message, const VTStock* stock) const {
  const int32_t scale = priceScaleOf(stock);
  auto deals = std::make_shared<std::vector<VTStockTickItem>>();
  for (IRecord* record : Fields(message.getBody()).group(106)) {
    const Fields f(record);
    VTStockTickItem tick;
    tick.price = price(f.u32(44), scale);
    tick.volume = f.i64(387);
    tick.time = f.s32(20014);
    tick.tradeFlag = f.i8(109);
    deals->push_back(tick);
  }
  auto details = std::make_shared<VTDealDetails>();
  // The list is set even when it is empty, so a reader of the result finds no null pointer here.
  details->dealItems = std::move(deals);
  return details;
}

std::shared_ptr<VTStockList> ZUQ7DataManager::msgToStocks(ICvCommMessage& message) const {
  auto stocks = std::make_shared<VTStockList>();
  for (IRecord* record : Fields(message.getBody()).group(20030)) {
    const Fields f(record);
    auto stock = std::make_shared<VTStock>();
    stock->stockName = f.text(55).value_or("");
    stock->stockCode = f.text(48).value_or("");
    // Upper case here matches how the market codes and type codes are stored by getMarketInfo.
    stock->setCodeType(upperText(f.text(167)));
    stocks->push_back(std::move(stock));
  }
  return stocks;
}

std::shared_ptr<VTRealtime> ZUQ7DataManager::msgToRealtime(ICvCommMessage& message,
                                                           const std::shared_ptr<VTStock>& stock,
                                                           const VTStock* asked) const {
  IGroup* group = message.getBody() ? message.getBody()->getGroup(20030) : nullptr;
  // Only the first record counts. Without the group a null record is passed on, which still gives
  // a result: its numbers are zero and it carries the given stock.
  return realtimeFromRecord(group ? group->getRecord(0) : nullptr, stock, asked);
}

std::shared_ptr<VTRealtimeList> ZUQ7DataManager::msgToRealtimeList(ICvCommMessage& message,
                                                                   const VTStockList* stocks,
                                                                   const std::vector<VTStock>* asked) const {
  // Index of each asked stock by its code and market, read from the copies when there are any.
  const bool copies = stocks && asked && asked->size() == stocks->size();
  std::unordered_map<std::string, size_t> requested;
  if (stocks) {
    for (size_t i = 0; i < stocks->size(); ++i) {
      // Null entries cannot be matched, but they still take up an index, so the positions stay in
      // step with the copies.
      if (!(*stocks)[i]) continue;
      // The copies are used only when both lists have the same length, because they are paired by
      // position. They spare this code from reading stocks that the main thread may be writing.
      const VTStock& held = copies ? (*asked)[i] : *(*stocks)[i];
      // When the same code and market are asked twice, the later index wins and its stock is
      // attached to the answer.
      requested[listKey(held.stockCode, held.codeType())] = i;
    }
  }
  const Fields body(message.getBody());
  // Presence decides, not size: an empty group 20030 is still used, and 20070 is read only when
  // 20030 is missing.
  const auto records = body.hasGroup(20030) ? body.group(20030) : body.group(20070);
  auto list = std::make_shared<VTRealtimeList>();
  list->reserve(records.size());
  for (IRecord* record : records) {
    const Fields f(record);
    const auto code = f.view(48);
    const auto type = f.view(167);
    // Without both fields no key can be formed, so the record is left out. The result follows the
    // order of the answer and may be shorter than the list asked for.
    if (!code || !type) continue;
    auto it = requested.find(listKey(*code, *type));
    if (it == requested.end()) {
      // A stock nobody asked for is still returned, with a new stock object of its own.
      list->push_back(realtimeFromRecord(record, nullptr));
    } else {
      list->push_back(realtimeFromRecord(record, (*stocks)[it->second], copies ? &(*asked)[it->second] : nullptr));
    }
  }
  return list;
}

std::shared_ptr<VTRealtimeList> ZUQ7DataManager::msgToBlockStocks(ICvCommMessage& message) const {
  const Fields body(message.getBody());
  const auto records = body.hasGroup(20030) ? body.group(20030) : body.group(20070);
  auto list = std::make_shared<VTRealtimeList>();
  list->reserve(records.size());
  // Nothing was asked by name here, so each entry gets its own stock and no shared one is touched.
  for (IRecord* record : records) list->push_back(realtimeFromRecord(record, nullptr));
  return list;
}

std::shared_ptr<VTRealtime> ZUQ7DataManager::realtimeFromRecord(IRecord* record, std::shared_ptr<VTStock> stock,
                                                                const VTStock* asked) const {
  // The answer is read against a stock of its own: the asked stock is shared with the screen
  // that asked, which reads and writes it on the main thread while this may run on the session's.
  VTStock answered = asked ? *asked : stock ? *stock : VTStock();
  const Fields f(record);
  // A missing or empty name keeps the one the asked stock already had.
  if (auto name = f.view(55); name && !name->empty()) answered.stockName = *name;
  if (auto code = f.view(48)) answered.stockCode = *code;
  if (auto type = f.view(167)) {
    // The type is compared after upper-casing, so an answer that differs only in case does not set
    // it again.
    const std::string upper = quotekit::asciiUpper(*type);
    if (answered.codeType() != upper) answered.setCodeType(upper);
  }

  // Must follow the lines above: the scale belongs to the type the answer names, which may differ
  // from the one asked for.
  const int32_t scale = priceScaleOf(&answered);
  auto r = std::make_shared<VTRealtime>();
  // Widened from unsigned, so values above 2147483647 stay positive.
  r->timestamp = static_cast<int64_t>(f.u32(10178));
  r->tradeMinutes = f.s32(20059);
  // A template without this field leaves the default status, while an unknown text sets -1.
  if (auto status = f.text(10135)) r->tradeStatus = getTradeStatus(*status);
  r->openPrice = price(f.u32(10018), scale);
  r->highPrice = price(f.u32(332), scale);
  r->lowPrice = price(f.u32(333), scale);
  r->newPrice = price(f.u32(31), scale);
  r->closePrice = price(f.u32(10204), scale);
  r->preClosePrice = price(f.u32(140), scale);
  r->volume = f.i64(387);
  r->totalMoney = f.i64(8504);
  r->current = static_cast<int64_t>(f.u32(30));
  r->totalBuy = f.i64(10043);
  r->totalSell = f.i64(10044);
  r->hand = f.s32(72);
  // Divided as double and only then narrowed to float, with the sign kept for a falling price.
  r->priceChange = static_cast<float>(static_cast<double>(f.s32(20037)) / scale);
  r->priceChangePercent = static_cast<float>(f.s32(20038)) / 10000.0f;
  r->turnoverRation = static_cast<double>(static_cast<float>(f.u32(97)) / 10000.0f);
  r->w52High = price(f.u32(20036), scale);
  r->w52Low = price(f.u32(20035), scale);
  r->popc = price(f.u32(20039), scale);
  // Sent in hundredths, so 315 becomes 3.15; the volume ratio below is in thousandths, so 1250
  // becomes 1.25.
  r->amplitude = static_cast<float>(static_cast<double>(f.u32(46)) / 100.0);
  r->volumeRatio = static_cast<float>(static_cast<double>(f.u32(34)) / 1000.0);
  // Signed on the wire: -5000 must stay -5000.
  r->entrustRate = static_cast<float>(f.s32(99));
  r->amount = f.i64(95);

  // Decided by the answered stock, not the asked one. Only one branch is filled, so the fields of
  // the other keep their defaults.
  if (VTQuoteUtils::isIndex(&answered) || VTQuoteUtils::isBlock(&answered)) {
    r->fallCount = f.s32(125);
    r->riseCount = f.s32(124);
    r->totalStocks = f.s32(126);
    for (IRecord* leader : f.group(1009)) r->riseLeading.push_back(leaderFromRecord(leader));
    for (IRecord* leader : f.group(1010)) r->fallLeading.push_back(leaderFromRecord(leader));
  } else {
    r->outside = f.i64(20034);
    r->inside = f.i64(20033);
    r->highLimitPrice = price(f.u32(20028), scale);
    r->lowLimitPrice = price(f.u32(20029), scale);
    VTFinancialItem& financial = r->financial;
    financial.totalValue = VTQuoteFormatUtils::amountToString(f.i64(91), 0);
    financial.circulationValue = VTQuoteFormatUtils::amountToString(f.i64(111), 0);
    // Signed, and rounded in integers: -12345 at scale 1000 gives -12.35.
    financial.PE = ratioText(f.s32(20064), scale);
    financial.EPS = VTQuoteFormatUtils::priceToString(static_cast<double>(f.s32(112)) / scale, &answered);
    financial.totalShares = VTQuoteFormatUtils::amountToString(f.i64(20063), 1);
    financial.circulationShares = VTQuoteFormatUtils::amountToString(f.i64(110), 1);
    // Signed like PE and EPS: a negative book ratio is no 4.29e6.
    financial.PBRate = VTQuoteFormatUtils::formatDouble(static_cast<double>(f.s32(45)) / scale, 2);
    fillQueue(f, 10068, scale, r->buyPriceList);
    fillQueue(f, 10069, scale, r->sellPriceList);
  }
  // Must come before the stock is moved or handed over below, because the hand-over compares this
  // value with the asked one.
  answered.preClosePrice = r->preClosePrice;
  if (!stock) {
    r->stock = std::make_shared<VTStock>(std::move(answered));
  } else {
    // The result points at the caller's own stock. When this runs off the main thread, that stock
    // may still show its old identity until the posted write has run.
    r->stock = stock;
    handOverIdentity(stock, asked ? *asked : *stock, answered);
  }
  return r;
}
