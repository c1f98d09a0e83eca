/*
 * Turns quote requests into messages for a Q7 session and turns the answers back into quote
 * models, one callback per request. A load or query method builds its message, and send gives it a
 * fresh key, stores the callback under that key and lets the key travel with the request as user
 * info; handleMessage later takes the callback out by the key and gives it the result of
 * convertAnswer. initQ7SDK has to run first, since a request without a session is answered at once
 * with null. Session events then drive login, market data and the end of start-up. mutex_ guards
 * the session pointer and the callback map and is released before callbacks run.
 */
#include "quote/zu_q7_data_manager.h"

#include <cstdio>

#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "quote/zu_q7_hooks.h"
#include "quotekit/codec/record.h"
#include "quotekit/codec/tag_item.h"
#include "quotekit/model/quote_series.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

constexpr const char* kLogTag = "ZUQ7DataManager";

void console(const std::string& text) { TAVI_LOG(Info, kLogTag, text); }

// One counter serves all managers in the process, so two managers do not hand out the same key.
// The first key is 1000. The atomic lets requests be made from several threads without the lock.
std::atomic<int32_t>& handlerKeyCounter() {
  static std::atomic<int32_t> counter{1000};
  return counter;
}

bool hasCode(const std::shared_ptr<VTStock>& stock) { return stock && !stock->stockCode.empty(); }

void setText(IRecord* record, int32_t tag, const std::string& text) { record->getItem(tag)->setString(text.c_str(), 0); }

void setText(ICvCommMessage& message, int32_t tag, const std::string& text) {
  message.getItem(tag)->setString(text.c_str(), 0);
}

// Copies the requested stocks by value on the thread that asks, because the answer may be
// converted on another thread while the live objects change. A single stock gives exactly one
// entry, which convertAnswer relies on.
std::shared_ptr<const std::vector<VTStock>> askedCopies(const ZUQ7UserInfo& info) {
  auto copies = std::make_shared<std::vector<VTStock>>();
  if (info.stock) copies->push_back(*info.stock);
  if (info.stocks) {
    copies->reserve(info.stocks->size());
    // A null entry becomes a default stock and is not dropped, so the copies keep the same
    // positions as the list.
    for (const auto& stock : *info.stocks) copies->push_back(stock ? *stock : VTStock());
  }
  return copies;
}

// Identifies a stock inside a group's record; the overload below writes the same two tags at the
// top level of a message, for requests about one instrument.
void writeStock(IRecord* record, const VTStock& stock) {
  setText(record, 48, stock.stockCode);
  setText(record, 167, stock.codeType());
}

void writeStock(ICvCommMessage& message, const VTStock& stock) {
  setText(message, 48, stock.stockCode);
  setText(message, 167, stock.codeType());
}

// Adds one record per entry of Q7RealtimeFieldIds to group 20057. The realtime and ranking
// requests share it, so a field added to that table is asked for by all of them.
void writeAnswerFields(ICvCommMessage& message) {
  IGroup* fields = message.setGroup(20057);
  if (!fields) return;
  for (int32_t id : Q7RealtimeFieldIds) {
    if (IRecord* record = fields->addRecord()) record->getItem(20069)->setInt32(static_cast<uint32_t>(id), 0);
  }
}

// The order type and special marker travel in narrower or wider fields than the caller's int32.
uint8_t lowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }
// Going through int64 keeps the sign: -1 becomes 64 set bits. A detour through uint32 would give
// 4294967295 instead.
uint64_t signExtended(int32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(value)); }

// An unset variable gives an empty optional, which lets each caller choose its own default.
std::optional<std::string> environmentString(const char* key) {
  return tavi::Bundle::main().currentEnvironmentString(key);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life

ZUQ7DataManager::ZUQ7DataManager() = default;
ZUQ7DataManager::~ZUQ7DataManager() = default;

// The manager must be owned by a shared_ptr, because initQ7SDK and send use weak_from_this and
// shared_from_this; a manager on the stack could not send.
std::shared_ptr<ZUQ7DataManager> ZUQ7DataManager::sharedManager() {
  static const std::shared_ptr<ZUQ7DataManager> shared = std::make_shared<ZUQ7DataManager>();
  return shared;
}

ZUQ7DataManager& ZUQ7DataManager::manager() { return *sharedManager(); }

const std::vector<std::string>& ZUQ7DataManager::startupMarketCodes() {
  static const std::vector<std::string> codes = {"CCFX", "XSHG", "XSHE", "XHKG", "HKE",  "HKG",  "HKI",  "HKM",
                                                 "HKN",  "XBHK", "XCFE", "XBHS", "XBUS", "XNAS", "XNYS", "XASE"};
  return codes;
}

// Returns a copy of the pointer, taken under the lock. The caller's session then stays alive
// during the call even if setQ7Session replaces it meanwhile.
std::shared_ptr<IQ7Session> ZUQ7DataManager::q7Session() const {
  std::lock_guard lock(mutex_);
  return q7Session_;
}

void ZUQ7DataManager::setQ7Session(std::shared_ptr<IQ7Session> session) {
  {
    std::lock_guard lock(mutex_);
    // After the swap the parameter holds the old session, so the lock covers only the exchange of
    // two pointers and not the old session's destruction.
    q7Session_.swap(session);
  }
  // The replaced session may go with this reference, answering its queued requests through
  // handleMessage, which takes the lock.
  session.reset();
}

// Sets the delegate, address and keys before initiate, so the first events already find a listener
// and a complete configuration. The session is published before that, which means requests can
// reach it from then on.
void ZUQ7DataManager::initQ7SDK() {
  auto session = Q7SessionManager::createSession(kSessionName);
  setQ7Session(session);
  session->setDelegate(weak_from_this());

  Q7NetworkAddr addr;
  addr.serverName = "quote";
  addr.serverIP = environmentString("Q7ServerHost").value_or("");
  addr.serverPort = kServerPort;
  if (auto port = environmentString("Q7ServerPort")) {
    char* end = nullptr;
    // The port is replaced only by a whole decimal number from 1 to 65535. "8080" is accepted;
    // "80x" stops at the x, an empty text gives 0, and "70000" is out of range, so these three
    // keep kServerPort.
    const unsigned long value = std::strtoul(port->c_str(), &end, 10);
    if (end && *end == '\0' && value > 0 && value < 65536) addr.serverPort = value;
  }
  IQ7SessionSettings& settings = session->getSessionSettings();
  settings.setNetworkAddr(addr);
  settings.setAppKey(environmentString("Q7ServerAppKey").value_or(""));
  settings.setAppSecret(environmentString("Q7ServerAppSecret").value_or(""));
  (void)session->initiate();  // failure shows as event 0 or a session never ready
  // Set whatever initiate returned: the flag says that initialisation has run, not that there is a
  // connection.
  isInitialized_.store(true);
}

// Reads the hooks at the time of the call, so a repeated login uses the ID and token that are
// current then. Without a session it does nothing.
void ZUQ7DataManager::reloginWithCvIdAndUserToken() {
  auto session = q7Session();
  if (!session) return;
  const ZUQ7Hooks hooks = ZUQ7Hooks::current();
  session->loginWithCvId(ZUQ7Hooks::text(hooks.authID), ZUQ7Hooks::text(hooks.userToken));
}

// ---------------------------------------------------------------------------------------------
// Session events

void ZUQ7DataManager::sessionOnEvent(IQ7Session& session, int32_t event, const std::string&) {
  // The usual path is connected, template checked, login, ready. A refused login goes round
  // through the second login method, and the remaining events are only logged.
  switch (event) {
    case kQ7EventCannotConnect:
      console("连接服务器失败");
      return;
    case 1:
      console("连接服务器成功");
      return;
    case kQ7EventTemplateChecked:
      console("模板校验完成");
      // Login waits for the template check and is not started on the connect event.
      session.loginWithUserName(ZUQ7Hooks::text(ZUQ7Hooks::current().userId), "");
      return;
    case kQ7EventLoginRefused:
      // The session paces repeated logins itself (back-off, and a limit per connection).
      console("登录失败");
      // Works on the session the manager holds now, which need not be the one that reported the
      // event if it has been replaced.
      reloginWithCvIdAndUserToken();
      return;
    case kQ7EventSessionReady: {
      console("登录成功");
      // The callback stays in the manager's own map until the answer comes. Holding the manager
      // strongly there would make it own itself, so a weak pointer is captured.
      std::weak_ptr<ZUQ7DataManager> weak = weak_from_this();
      loadMarketData(startupMarketCodes(), [weak](std::shared_ptr<VTMarketDictionary> markets) {
        // The answer may arrive on the session's thread, so the rest of start-up moves to the main
        // thread. The manager is locked only there; if it has gone by then, nothing more happens.
        tavi::dispatchMain([weak, markets] {
          if (auto self = weak.lock()) self->handleMarketInfo(markets);
        });
      });
      return;
    }
    default: {
      // Large enough in UTF-8: the fixed text takes 35 bytes and an int32 at most 11 more, plus
      // the closing zero.
      char text[64];
      std::snprintf(text, sizeof text, "连接服务器失败(其他原因)%d", event);
      console(text);
      return;
    }
  }
}

// A null pointer stands for any failure: no session, an error result or an answer that could not
// be converted.
void ZUQ7DataManager::handleMarketInfo(std::shared_ptr<VTMarketDictionary> markets) {
  if (markets) {
    VTQuoteUtils::shareInstance().updateMaketInfo(*markets);
    console("获取市场信息成功");
  } else {
    // Keep the cached information; start-up goes on all the same.
    console("获取市场信息失败");
  }
  // Runs after success and failure alike, since start-up would otherwise hang on a missing answer.
  // The hook is copied first because it may be unset.
  if (auto done = ZUQ7Hooks::current().startupDone) done();
}

// ---------------------------------------------------------------------------------------------
// Keys and dispatch

std::string ZUQ7DataManager::getHandlerKey() { return std::to_string(handlerKeyCounter().fetch_add(1)); }

// The load methods pass an empty key here; send writes the real one just before the request
// leaves.
ZUQ7UserInfo ZUQ7DataManager::createUserInfo(const std::string& handleKey, std::shared_ptr<VTStock> stock) {
  ZUQ7UserInfo info;
  info.handleKey = handleKey;
  info.stock = std::move(stock);
  return info;
}

// Counts the requests whose callback is still waiting. A request sent without a callback is not
// included.
size_t ZUQ7DataManager::pendingBlockCount() const {
  std::lock_guard lock(mutex_);
  return handleBlocks_.size();
}

// Hides the result type of a callback, so that callbacks of all kinds fit into one map. An empty
// callback stays empty, which makes send store nothing for it.
template <class T>
ZUQ7DataManager::StoredBlock ZUQ7DataManager::storedBlock(Block<T> block) {
  if (!block) return nullptr;
  return [block = std::move(block)](const std::any& result) {
    // The cast matches the exact type only. Whatever convertAnswer returns must therefore be a
    // shared_ptr to the same T the load method declared; an empty or different value reaches the
    // caller as null.
    const auto* value = std::any_cast<std::shared_ptr<T>>(&result);
    block(value ? *value : nullptr);
  };
}

Q7Message ZUQ7DataManager::createMessage(int32_t functionId) const {
  // Without a session the result is null. The load methods then skip filling in the message but
  // still call send, which tells the caller.
  auto session = q7Session();
  if (!session) return nullptr;
  return session->createMessageWithBizID(kQ7BusinessId, functionId, 0);
}

void ZUQ7DataManager::send(const Q7Message& message, ZUQ7UserInfo userInfo, StoredBlock block, Send how) {
  auto session = q7Session();
  if (!session) {
    // Nothing would ever answer a request made before the session exists.
    if (block) block(std::any());
    return;
  }
  // Replaces any key the caller filled in, so each request has its own entry in the map.
  userInfo.handleKey = getHandlerKey();
  // Has to happen here, still on the asking thread; later the live stocks may already be changing.
  // Copies supplied by the caller are kept.
  if (!userInfo.asked && (userInfo.stock || userInfo.stocks)) userInfo.asked = askedCopies(userInfo);
  if (block) {
    // Stored before the session sees the request: results 3 and 5 come back inside sendMessage.
    std::lock_guard lock(mutex_);
    // The lock covers just this insertion. It must be free again when sendMessage runs, because
    // handleMessage takes it for results that come back inside that call.
    handleBlocks_[userInfo.handleKey] = std::move(block);
  }
  session->sendMessage(message, shared_from_this(), std::any(std::move(userInfo)), how.timeout, how.resendTimes);
}

// Receives the outcome of each request from the session, good or bad, and passes it to the waiting
// callback.
void ZUQ7DataManager::handleMessage(const Q7Message& message, int32_t error, const std::any& userInfo) {
  const auto* info = std::any_cast<ZUQ7UserInfo>(&userInfo);
  // User info of another type does not belong to a request made by send, so there is no key to
  // look up.
  if (!info) return;
  StoredBlock block;
  {
    std::lock_guard lock(mutex_);
    auto it = handleBlocks_.find(info->handleKey);
    if (it != handleBlocks_.end()) {
      // Moving the callback out and erasing its entry in one locked step means it runs at most
      // once, even if a second result comes for the same key.
      block = std::move(it->second);
      handleBlocks_.erase(it);
    }
  }
  // Reached when the request was made without a callback or its key has already been served.
  if (!block) {
    console("No handleBlock...");
    return;
  }
  if (error != kQ7ResultAnswered || !message) {
    block(std::any());
    return;
  }
  // Conversion and callback both run on the thread that delivered the message, outside the lock,
  // so the callback may send a new request straight away.
  block(convertAnswer(*message, *info));
}

// Chooses the conversion by the function number of the answer, not by anything remembered about
// the request. An empty result reaches the callback as null.
std::any ZUQ7DataManager::convertAnswer(ICvCommMessage& message, const ZUQ7UserInfo& info) const {
  // The single stock as it was asked (the live one only when no copy was taken, on this thread).
  const VTStock* asked = info.asked && info.asked->size() == 1 && info.stock ? &info.asked->front() : info.stock.get();
  switch (message.getFunction()) {
    case Q7FunctionMarketInfo:
      // The dictionary comes back by value and is wrapped, because storedBlock looks for a
      // shared_ptr.
      return std::make_shared<VTMarketDictionary>(getMarketInfo(message));
    case Q7FunctionRealtime:
      // A single stock takes precedence over a list. The live stock is passed as the object to
      // return and the copy as the one to read.
      if (info.stock) return msgToRealtime(message, info.stock, asked);
      // For a list, the live stocks and their copies go along together, in the same order.
      if (info.stocks && !info.stocks->empty()) return msgToRealtimeList(message, info.stocks.get(), info.asked.get());
      return {};
    case Q7FunctionCodeSearch:
      return msgToStocks(message);
    case Q7FunctionSort:
      // A ranking has no requested stocks to match, so the null list makes the conversion create
      // them from the answer.
      return msgToRealtimeList(message, nullptr);
    case Q7FunctionTrend:
      return msgToTrendData(message, asked);
    case Q7FunctionKline:
      return msgToKline(message, asked);
    case Q7FunctionTick:
      return msgToTick(message, asked);
    case Q7FunctionBlockSort:
    case Q7FunctionStockBlocks:
      return msgToBlockStocks(message);
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------------------------
// Requests

void ZUQ7DataManager::loadMarketData(const std::vector<std::string>& marketCodes, MarketInfoBlock block) {
  // With no codes nothing is sent, and the callback gets null before this method returns.
  if (marketCodes.empty()) {
    if (block) block(nullptr);
    return;
  }
  Q7Message message = createMessage(Q7FunctionMarketInfo);
  if (message) {
    if (IGroup* markets = message->setGroup(30065)) {
      for (const auto& code : marketCodes) {
        // Empty codes are left out and the remaining ones are still sent.
        if (code.empty()) continue;
        if (IRecord* record = markets->addRecord()) setText(record, 20018, code);
      }
    }
  }
  send(message, {}, storedBlock(std::move(block)), {});
}

void ZUQ7DataManager::loadRealtime(const std::shared_ptr<VTStock>& stock, RealtimeBlock block) {
  // The answer's only purpose is the callback, so without one no request is made. loadTrends
  // differs: it sends even then.
  if (!block) return;
  if (!hasCode(stock)) {
    block(nullptr);
    return;
  }
  Q7Message message = createMessage(Q7FunctionRealtime);
  if (message) {
    message->getItem(61)->setInt8(2, 0);
    if (IGroup* stocks = message->setGroup(20030)) {
      if (IRecord* record = stocks->addRecord()) writeStock(record, *stock);
    }
    writeAnswerFields(*message);
  }
  // The live stock travels with the request, so the answer can be written into the very object the
  // caller holds.
  send(message, createUserInfo({}, stock), storedBlock(std::move(block)), {});
}

void ZUQ7DataManager::loadRealtimeList(const VTStockList& stocks, RealtimeListBlock block) {
  if (!block) return;
  // A single null stock refuses the whole list, as does an empty list; no partial request is sent.
  bool complete = !stocks.empty();
  for (const auto& stock : stocks) complete = complete && stock != nullptr;
  if (!complete) {
    block(nullptr);
    return;
  }
  Q7Message message = createMessage(Q7FunctionRealtime);
  if (message) {
    message->getItem(61)->setInt8(2, 0);
    if (IGroup* group = message->setGroup(20030)) {
      for (const auto& stock : stocks) {
        if (IRecord* record = group->addRecord()) writeStock(record, *stock);
      }
    }
    writeAnswerFields(*message);
  }
  ZUQ7UserInfo info;
  // Copies the list but shares the stocks: the caller may change its own list while waiting, and
  // the answer still reaches the same stock objects.
  info.stocks = std::make_shared<const VTStockList>(stocks);
  send(message, std::move(info), storedBlock(std::move(block)), {});
}

void ZUQ7DataManager::loadTrends(const std::shared_ptr<VTStock>& stock, TrendBlock block) {
  if (!hasCode(stock)) {
    if (block) block(nullptr);
    return;
  }
  Q7Message message = createMessage(Q7FunctionTrend);
  if (message) {
    writeStock(*message, *stock);
    message->getItem(20041)->setInt32(0, 0);
  }
  send(message, createUserInfo({}, stock), storedBlock(std::move(block)), {});
}

void ZUQ7DataManager::loadKline(const std::shared_ptr<VTStock>& stock, int64_t date, int32_t count, int32_t period,
                                KlineBlock block) {
  // The plain variant is the candle mode request with the mode fixed at 1.
  loadKlineCandleMode(stock, date, count, period, 1, std::move(block));
}

void ZUQ7DataManager::loadKlineCandleMode(const std::shared_ptr<VTStock>& stock, int64_t date, int32_t count,
                                          int32_t period, int32_t candleMode, KlineBlock block) {
  if (!stock) {
    if (block) block(nullptr);
    return;
  }
  Q7Message message = createMessage(Q7FunctionKline);
  if (message) {
    writeStock(*message, *stock);
    message->getItem(20044)->setInt32(static_cast<uint32_t>(period), 0);
    message->getItem(20061)->setInt8(lowByte(candleMode), 0);
    // For a date of 0 both tags are left out of the message, not sent as 0.
    if (date != 0) {
      // The last four digits are split off into tag 10014 and the rest goes to tag 20041:
      // 2612101500 becomes 261210 and 1500. Only the low 32 bits take part, so the split holds for
      // values up to 4294967295.
      const uint32_t low = static_cast<uint32_t>(date);
      message->getItem(20041)->setInt32(low / 10000, 0);
      message->getItem(10014)->setInt32(low % 10000, 0);
    }
    message->getItem(20046)->setInt8(1, 0);
    message->getItem(20047)->setInt32(static_cast<uint32_t>(count), 0);
  }
  send(message, createUserInfo({}, stock), storedBlock(std::move(block)), {});
}

void ZUQ7DataManager::loadStockTick(const std::shared_ptr<VTStock>& stock, int32_t, int32_t count, TickBlock block) {
  if (!hasCode(stock)) {
    if (block) block(nullptr);
    return;
  }
  Q7Message message = createMessage(Q7FunctionTick);
  if (message) {
    writeStock(*message, *stock);
    message->getItem(20041)->setInt32(0, 0);
    message->getItem(50002)->setInt32(0, 0);
    message->getItem(20046)->setInt32(1, 0);
    message->getItem(20047)->setInt32(static_cast<uint32_t>(count), 0);
  }
  send(message, createUserInfo({}, stock), storedBlock(std::move(block)), {});
}

namespace {

// The part common to all three ranking requests. Of the order type only the low byte is sent, so
// -1 travels as 255.
void writeRanking(ICvCommMessage& message, int32_t from, int32_t count, int32_t sortColId, int32_t orderType) {
  message.getItem(50002)->setInt32(static_cast<uint32_t>(from), 0);
  message.getItem(20047)->setInt32(static_cast<uint32_t>(count), 0);
  message.getItem(102)->setInt8(lowByte(orderType), 0);
  message.getItem(20068)->setInt32(static_cast<uint32_t>(sortColId), 0);
}

}  // namespace

void ZUQ7DataManager::loadRankingStocksData(const std::vector<std::string>& typeCodes, int32_t from, int32_t count,
                                            int32_t sortColId, int32_t orderType, RealtimeListBlock block) {
  if (!block) return;
  Q7Message message = createMessage(Q7FunctionSort);
  if (message) {
    writeRanking(*message, from, count, sortColId, orderType);
    if (IGroup* types = message->setGroup(20071)) {
      for (const auto& type : typeCodes) {
        // Empty types are skipped. If none remain, the group is sent without records.
        if (type.empty()) continue;
        if (IRecord* record = types->addRecord()) setText(record, 167, type);
      }
    }
    writeAnswerFields(*message);
  }
  send(message, {}, storedBlock(std::move(block)), {});
}

void ZUQ7DataManager::loadRankingStocksDataSpecialMarker(const std::vector<std::string>& typeCodes, int32_t from,
                                                         int32_t count, int32_t sortColId, int32_t orderType,
                                                         int32_t specialMarker, RealtimeListBlock block) {
  if (!block) return;
  Q7Message message = createMessage(Q7FunctionSort);
  if (message) {
    writeRanking(*message, from, count, sortColId, orderType);
    // The marker is widened with its sign, so a negative one stays negative for a reader that
    // takes the field as signed 64 bits.
    message->getItem(20100)->setInt64(signExtended(specialMarker), 0);
    if (IGroup* types = message->setGroup(20071)) {
      for (const auto& type : typeCodes) {
        if (type.empty()) continue;
        if (IRecord* record = types->addRecord()) setText(record, 167, type);
      }
    }
    writeAnswerFields(*message);
  }
  send(message, {}, storedBlock(std::move(block)), {});
}

// The block is named by the two stock tags at the top level, where the other rankings list code
// types in group 20071. It is not put into the user info, since the answer describes its members
// and not the block.
void ZUQ7DataManager::loadBlockRankingStocksData(const std::shared_ptr<VTStock>& block, int32_t from, int32_t count,
                                                 int32_t sortColId, int32_t orderType, RealtimeListBlock handleBlock) {
  if (!handleBlock) return;
  if (!block) {
    handleBlock(nullptr);
    return;
  }
  Q7Message message = createMessage(Q7FunctionBlockSort);
  if (message) {
    writeStock(*message, *block);
    writeRanking(*message, from, count, sortColId, orderType);
    // The same tag carries the special marker in loadRankingStocksDataSpecialMarker; here it is
    // fixed at 0.
    message->getItem(20100)->setInt64(0, 0);
    writeAnswerFields(*message);
  }
  send(message, {}, storedBlock(std::move(handleBlock)), {});
}

void ZUQ7DataManager::queryStocks(const std::string& text, int32_t, StockListBlock block) {
  static const char* const kTypes[] = {"XSHG.ESA", "XSHG.MRI", "XSHE.ESA", "XSHE.MRI", "XBHK.ES",
                                       "XNAS.ES",  "XASE.ES",  "XNYS.ES",  "XBUS.ES",  "XNAS.ES",
                                       "XASE.ES",  "XNYS.ES",  "XBUS.ES",  "XHKG-M.ES", "XHKG-G.ES"};
  Q7Message message = createMessage(Q7FunctionCodeSearch);
  if (message) {
    setText(*message, 48, text);
    // The limit is a fixed 20 here, whereas queryTradeStocks puts requestMaxRecord() into the same
    // tag.
    message->getItem(20062)->setInt32(20, 0);
    if (IGroup* types = message->setGroup(20022)) {
      for (const char* type : kTypes) {
        if (IRecord* record = types->addRecord()) setText(record, 167, type);
      }
    }
  }
  // The searches and queryStockBlocks pass their own timeout and resend values, where the other
  // requests use the defaults of Send.
  send(message, createUserInfo({}, nullptr), storedBlock(std::move(block)), {2, 0});
}

void ZUQ7DataManager::queryTradeStocks(const std::string& text, int32_t type, StockListBlock block) {
  Q7Message message = createMessage(Q7FunctionCodeSearch);
  if (message) {
    setText(*message, 48, text);
    message->getItem(20062)->setInt32(static_cast<uint32_t>(requestMaxRecord()), 0);
    IGroup* types = message->setGroup(20022);
    // Only type 0 narrows the search to the two listed types. For other values the group is
    // created but has no records.
    if (types && type == 0) {
      for (const char* code : {"XSHG.ESA", "XSHE.ESA"}) {
        if (IRecord* record = types->addRecord()) setText(record, 167, code);
      }
    }
  }
  send(message, createUserInfo({}, nullptr), storedBlock(std::move(block)), {2, 0});
}

void ZUQ7DataManager::queryStockBlocks(const std::shared_ptr<VTStock>& stock, RealtimeListBlock block) {
  if (!stock) {
    if (block) block(nullptr);
    return;
  }
  Q7Message message = createMessage(Q7FunctionStockBlocks);
  if (message) {
    writeStock(*message, *stock);
  }
  // No stock goes along in the user info: the answer lists the blocks, and msgToBlockStocks builds
  // them from the message alone.
  send(message, {}, storedBlock(std::move(block)), {2, 0});
}
