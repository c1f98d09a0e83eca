// ZUQ7StockRealtimeRegisterPollingManager: keeps the realtime snapshots of subscribed stocks fresh.
// A subscriber registers its stocks under a notification name derived from its class, switches the
// registration on and observes that name; every 3.0 s one realtime list request covers every active
// subscription, and each active subscriber then gets, on the main queue, one snapshot per subscribed
// stock (the answer's, else the latest cached one, else a blank snapshot of that stock).
//
// Stocks are told apart by code and market, so the Shenzhen share "000001" and the Shanghai index
// "000001" are asked and delivered separately.
//
// Threads: the timer runs on the run loop of the thread that called startPolling (the main thread
// in the application). Answers are merged on the main queue; notifications and result blocks run
// there. The other operations may be called from any thread; none holds a lock while calling out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quote/zu_q7_data_manager.h"

namespace tavi {
class Timer;
}

// What any subscriber carries: the notification name it was registered under. Mix into a class
// (usually a tavi::Object, whose class name names the notifications).
class Q7StockRealtimeSubscriber {
 public:
  virtual ~Q7StockRealtimeSubscriber();

  [[nodiscard]] std::string registerQ7StockRealtimeNotificationName() const;
  void setRegisterQ7StockRealtimeNotificationName(std::string name);
  // The registered class name of a tavi::Object, else the C++ type name.
  [[nodiscard]] std::string subscriberClassName() const;

 private:
  mutable std::mutex mutex_;
  std::string notificationName_;
};

// One subscription. A value.
struct ZURegisterTarget {
  std::string registerObjectNotificationName;
  VTStockList stockArray;
  int64_t status = 0;  // 0 held, 1 polled
};

class ZUQ7StockRealtimeRegisterPollingManager
    : public std::enable_shared_from_this<ZUQ7StockRealtimeRegisterPollingManager> {
 public:
  using ResultBlock = std::function<void(std::shared_ptr<VTRealtimeList>)>;

  static constexpr double kPollingInterval = 3.0;

  // The shared manager over the shared data manager. The first call creates it and starts polling
  // on the calling thread's run loop.
  [[nodiscard]] static ZUQ7StockRealtimeRegisterPollingManager& manager();

  // A separate manager (tests, benchmarks); it must live in a shared_ptr. Nothing runs until
  // initialize() or startPolling().
  explicit ZUQ7StockRealtimeRegisterPollingManager(std::shared_ptr<ZUQ7DataManager> dataManager);
  ~ZUQ7StockRealtimeRegisterPollingManager();
  ZUQ7StockRealtimeRegisterPollingManager(const ZUQ7StockRealtimeRegisterPollingManager&) = delete;
  ZUQ7StockRealtimeRegisterPollingManager& operator=(const ZUQ7StockRealtimeRegisterPollingManager&) = delete;

  // Empty registry and cache, then startPolling().
  void initialize();

  // ---- Subscriptions
  // Registers (held) under the subscriber's name, replacing a registration under that name.
  void registerStocks(const VTStockList& stocks, Q7StockRealtimeSubscriber& subscriber);
  void pollingOn(Q7StockRealtimeSubscriber& subscriber);
  void holdOnPollingOn(Q7StockRealtimeSubscriber& subscriber);
  // Removes the registration under the subscriber's stored name, if it carries one.
  void unregister(Q7StockRealtimeSubscriber& subscriber);
  [[nodiscard]] std::vector<std::string> registerNotificationNames() const;

  // ---- Polling
  // Replaces the timer by a new 3.0 s one on the calling thread's run loop and runs a cycle at once.
  void startPolling();
  // Stops the timer and empties the registry and the cache.
  void stopPolling();
  void updateData();
  // One cycle; `block` (when given) gets the cache on the main queue after the answer is merged.
  void updateDataWithResultBlock(ResultBlock block);
  // The second half of a cycle, on the main thread: merges an answer (nullptr for a failed
  // request) into the cache, calls `block` with the cache and tells every active subscriber.
  // Public for benchmarks; the cycle calls it itself.
  void mergeAnswer(std::shared_ptr<VTRealtimeList> answer, const ResultBlock& block);
  // The subscriber's snapshots from the cache (no request), to `block` on the main queue.
  void fetchRealtimeDatasRightNow(Q7StockRealtimeSubscriber& subscriber, ResultBlock block);

  // ---- Lookups
  // One snapshot per stock of `stocks`: from `all`, else the cache, else a blank one; nothing
  // without `all`.
  [[nodiscard]] std::shared_ptr<VTRealtimeList> findRealtimeArrayByStockArray(const VTStockList& stocks,
                                                               const VTRealtimeList* all) const;
  // The first snapshot of the same code and market.
  [[nodiscard]] static std::shared_ptr<VTRealtime> findRealtimeOfStock(const VTStock& stock,
                                                                       const VTRealtimeList& realtimes);
  // "<class>_Q7StockRealtimeNotificationName", or "<class>_<extra>_Q7StockRealtimeNotificationName".
  [[nodiscard]] static std::string registerNotificationNameOn(const Q7StockRealtimeSubscriber& subscriber,
                                                const std::optional<std::string>& extraName);
  [[nodiscard]] static std::shared_ptr<VTStock> stockWithCode(const std::string& code, const std::string& codeType);
  // Texts "code.type" into stocks.
  [[nodiscard]] static VTStockList stockArrayWithStockStringArray(const std::vector<std::string>& texts);

  // Snapshots for tests and screens.
  [[nodiscard]] std::shared_ptr<tavi::Timer> timer() const;
  [[nodiscard]] std::map<std::string, ZURegisterTarget> registerDictionary() const;
  [[nodiscard]] VTRealtimeList resultRealtimeArray() const;

 private:
  [[nodiscard]] std::shared_ptr<VTRealtimeList> findLocked(const VTStockList& stocks, const VTRealtimeList* all) const;

  const std::shared_ptr<ZUQ7DataManager> dataManager_;
  mutable std::mutex mutex_;  // everything below
  std::shared_ptr<tavi::Timer> timer_;
  std::map<std::string, ZURegisterTarget> registerDictionary_;
  VTRealtimeList resultRealtimeArray_;
};
