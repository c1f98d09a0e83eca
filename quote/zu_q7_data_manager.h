// ZUQ7DataManager: the application's one gateway to quote data. It owns the quote session, signs it
// in by reacting to the session's events, asks for the market information once the session is
// ready (then reports its start-up through ZUQ7Hooks), sends every quote request of the screens and turns
// the answers into quote models.
//
// What callers may rely on:
//  - Every request whose operation accepted its arguments calls its block exactly once: with the
//    converted answer, or with nullptr for a failure (time-out, not written, queue full, no ready
//    template set, a lost connection, no session yet, a missing argument). A failure known before
//    anything is sent calls the block before the operation returns, on the caller's thread.
//  - Blocks of answered requests run on the session's network thread; the others on the thread
//    the session gives the failure on (see q7_session.h). Callers that touch views move to the
//    main queue themselves.
//  - Every operation may be called from any thread. No lock is held while a block runs.
//  - A request made without a block is sent all the same; its answer is dropped.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/class_registry.h"
#include "quote/q7_functions.h"
#include "quotekit/model/market_info.h"
#include "quotekit/session/q7_session.h"

class IRecord;
class VTStock;
class VTRealtime;
struct VTStockTrendData;
struct VTStockKline;
struct VTDealDetails;

using VTStockList = std::vector<std::shared_ptr<VTStock>>;
using VTRealtimeList = std::vector<std::shared_ptr<VTRealtime>>;

// The user information a request carries through the session and gets back with its result.
struct ZUQ7UserInfo {
  std::string handleKey;
  std::shared_ptr<VTStock> stock;                 // single-stock requests
  std::shared_ptr<const VTStockList> stocks;      // the realtime list request
  // What `stock` or `stocks` held when asked, copied on the asking thread. Answers are converted
  // on the session's thread, which reads these copies, never the stocks their owners may change.
  std::shared_ptr<const std::vector<VTStock>> asked;
};

class ZUQ7DataManager final : public tavi::Object,
                              public ISessionEvent,
                              public INetworkResponse,
                              public std::enable_shared_from_this<ZUQ7DataManager> {
 public:
  template <class T>
  using Block = std::function<void(std::shared_ptr<T>)>;
  using MarketInfoBlock = Block<VTMarketDictionary>;
  using RealtimeBlock = Block<VTRealtime>;
  using RealtimeListBlock = Block<VTRealtimeList>;
  using StockListBlock = Block<VTStockList>;
  using TrendBlock = Block<VTStockTrendData>;
  using KlineBlock = Block<VTStockKline>;
  using TickBlock = Block<VTDealDetails>;

  // The session's name in the session registry.
  static constexpr const char* kSessionName = "TEST_Q7SESSION";
  static constexpr uint64_t kServerPort = 9999;

  // The shared manager, created on first use. Lives for the process.
  [[nodiscard]] static ZUQ7DataManager& manager();
  [[nodiscard]] static std::shared_ptr<ZUQ7DataManager> sharedManager();

  // A separate manager (tests, benchmarks); it must live in a shared_ptr. It uses the same
  // registered session name as the shared one, so only one of them is started at a time.
  ZUQ7DataManager();
  ~ZUQ7DataManager() override;
  ZUQ7DataManager(const ZUQ7DataManager&) = delete;
  ZUQ7DataManager& operator=(const ZUQ7DataManager&) = delete;

  // ---- Session
  // Creates (or finds) the registered session, points it at the quote server of the property list
  // (the current environment of "Q7ServerHost", "Q7ServerAppKey", "Q7ServerAppSecret"; port 9999
  // unless "Q7ServerPort" names another), and starts it.
  void initQ7SDK();
  [[nodiscard]] bool isInitialized() const { return isInitialized_.load(); }
  void setIsInitialized(bool value) { isInitialized_.store(value); }
  // Signs the session in again with the auth id and token the hooks give.
  void reloginWithCvIdAndUserToken();
  [[nodiscard]] std::shared_ptr<IQ7Session> q7Session() const;
  void setQ7Session(std::shared_ptr<IQ7Session> session);

  // ---- Keys and pending blocks
  // Decimal text of a process-wide counter that starts at 1000.
  [[nodiscard]] static std::string getHandlerKey();
  [[nodiscard]] static ZUQ7UserInfo createUserInfo(const std::string& handleKey, std::shared_ptr<VTStock> stock);
  [[nodiscard]] size_t pendingBlockCount() const;

  // ---- Requests (business 3). Required arguments, when missing, call a given block with nullptr.
  // Markets by market code; empty codes are skipped. Requires a non-empty list.
  void loadMarketData(const std::vector<std::string>& marketCodes, MarketInfoBlock block);
  // Requires a stock with a code, and a block.
  void loadRealtime(const std::shared_ptr<VTStock>& stock, RealtimeBlock block);
  // Requires a non-empty list (no null entries), and a block.
  void loadRealtimeList(const VTStockList& stocks, RealtimeListBlock block);
  // Requires a stock with a code.
  void loadTrends(const std::shared_ptr<VTStock>& stock, TrendBlock block);
  // `date` other than 0 is sent as date (d / 10000) and time of day (d % 10000) of its low 32 bits.
  void loadKline(const std::shared_ptr<VTStock>& stock, int64_t date, int32_t count, int32_t period,
                 KlineBlock block);
  void loadKlineCandleMode(const std::shared_ptr<VTStock>& stock, int64_t date, int32_t count, int32_t period,
                           int32_t candleMode, KlineBlock block);
  // `begin` reaches no field: the request always starts at the first deal. Requires a stock with a code.
  void loadStockTick(const std::shared_ptr<VTStock>& stock, int32_t begin, int32_t count, TickBlock block);
  // Requires a block.
  void loadRankingStocksData(const std::vector<std::string>& typeCodes, int32_t from, int32_t count,
                             int32_t sortColId, int32_t orderType, RealtimeListBlock block);
  void loadRankingStocksDataSpecialMarker(const std::vector<std::string>& typeCodes, int32_t from, int32_t count,
                                          int32_t sortColId, int32_t orderType, int32_t specialMarker,
                                          RealtimeListBlock block);
  // Members of a sector (usually a VTBlockItem). Requires a block.
  void loadBlockRankingStocksData(const std::shared_ptr<VTStock>& block, int32_t from, int32_t count,
                                  int32_t sortColId, int32_t orderType, RealtimeListBlock handleBlock);
  // Code and name search over every market; `type` changes nothing.
  void queryStocks(const std::string& text, int32_t type, StockListBlock block);
  // Search of the Shanghai and Shenzhen A shares (type 0); any other type sends an empty type list.
  void queryTradeStocks(const std::string& text, int32_t type, StockListBlock block);
  // Sectors a stock belongs to.
  void queryStockBlocks(const std::shared_ptr<VTStock>& stock, RealtimeListBlock block);
  [[nodiscard]] static int32_t requestMaxRecord() { return 100; }

  // ---- Answer conversion (stateless; any thread)
  [[nodiscard]] VTMarketDictionary getMarketInfo(ICvCommMessage& message) const;
  [[nodiscard]] std::shared_ptr<VTStockTrendData> msgToTrendData(ICvCommMessage& message, const VTStock* stock) const;
  [[nodiscard]] std::shared_ptr<VTStockKline> msgToKline(ICvCommMessage& message, const VTStock* stock) const;
  [[nodiscard]] std::shared_ptr<VTDealDetails> msgToTick(ICvCommMessage& message, const VTStock* stock) const;
  [[nodiscard]] std::shared_ptr<VTStockList> msgToStocks(ICvCommMessage& message) const;
  // `asked` is what the stocks held when asked (absent: the stocks are read now, on this thread).
  [[nodiscard]] std::shared_ptr<VTRealtime> msgToRealtime(ICvCommMessage& message,
                                                          const std::shared_ptr<VTStock>& stock,
                                                          const VTStock* asked = nullptr) const;
  [[nodiscard]] std::shared_ptr<VTRealtimeList> msgToRealtimeList(ICvCommMessage& message, const VTStockList* stocks,
                                                    const std::vector<VTStock>* asked = nullptr) const;
  [[nodiscard]] std::shared_ptr<VTRealtimeList> msgToBlockStocks(ICvCommMessage& message) const;
  // The snapshot of one answer record; a null `stock` gets a new stock. The stock's identity and
  // previous close are written from the record on the main thread (at once when this runs there),
  // before anything the caller posts there on receiving the answer.
  [[nodiscard]] std::shared_ptr<VTRealtime> realtimeFromRecord(IRecord* record, std::shared_ptr<VTStock> stock,
                                                 const VTStock* asked = nullptr) const;
  // The status code of the quote server's status text; -1 for any other text.
  [[nodiscard]] static int32_t getTradeStatus(const std::string& text);
  // The converter of a whole answer, by its function id, for the request's user information;
  // an empty value when the function has no converter.
  [[nodiscard]] std::any convertAnswer(ICvCommMessage& message, const ZUQ7UserInfo& userInfo) const;

  // ---- Session callbacks
  void sessionOnEvent(IQ7Session& session, int32_t event, const std::string& info) override;
  void handleMessage(const Q7Message& message, int32_t error, const std::any& userInfo) override;

  // The 16 markets asked for once the session is ready, in the order asked.
  [[nodiscard]] static const std::vector<std::string>& startupMarketCodes();

 private:
  // A handle block as the table keeps it: it takes the converted answer, and hands its typed block
  // nullptr when the answer is empty or of another model.
  using StoredBlock = std::function<void(const std::any&)>;
  template <class T>
  [[nodiscard]] static StoredBlock storedBlock(Block<T> block);

  struct Send {
    int32_t timeout = 0;      // 0: the settings' time-out
    int32_t resendTimes = 1;
  };
  // Takes a key, stores the block (when given) and hands the message to the session. Without a
  // session the block is called with nothing at once and nothing is kept.
  void send(const Q7Message& message, ZUQ7UserInfo userInfo, StoredBlock block, Send how);
  [[nodiscard]] Q7Message createMessage(int32_t functionId) const;
  void handleMarketInfo(std::shared_ptr<VTMarketDictionary> markets);

  std::atomic<bool> isInitialized_{false};
  mutable std::mutex mutex_;  // the session pointer and the table
  std::shared_ptr<IQ7Session> q7Session_;
  std::map<std::string, StoredBlock> handleBlocks_;
};
