/*
 * Runs a polling cycle over a registry of subscriptions and a cache of the latest snapshots, both
 * guarded by one mutex. A timer tick gathers the stocks of the active registrations, asks the data
 * manager for them, and moves the answer to the main queue, where it is merged into the cache and
 * posted under each active registration's name. A subscriber has to be registered before it can be
 * switched on, since switching on only changes an entry that exists. The mutex is not recursive,
 * so the code copies what it needs under the lock and releases it before calling timers, the data
 * manager, blocks or observers.
 */
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"

#include <typeinfo>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "quotekit/model/ascii_text.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/stock_string.h"

namespace {

// Code and market, as the realtime list converter keys its records.
std::string stockKey(const VTStock& stock) { return quotekit::asciiUpper(stock.stockCode + "-" + stock.market()); }

// A linear scan that suits a single lookup; the cycle builds an index instead. The key must come
// from stockKey, because the comparison is exact and stockKey upper-cases. Gives nullptr when
// nothing matches.
std::shared_ptr<VTRealtime> findByKey(const std::string& key, const VTRealtimeList& realtimes) {
  for (const auto& r : realtimes) {
    if (r && r->stock && stockKey(*r->stock) == key) return r;
  }
  return nullptr;
}

// The first snapshot of every stock key.
using RealtimeIndex = std::unordered_map<std::string, std::shared_ptr<VTRealtime>>;
RealtimeIndex indexOf(const VTRealtimeList& realtimes) {
  RealtimeIndex index;
  index.reserve(realtimes.size());
  for (const auto& r : realtimes) {
    // emplace leaves an existing entry alone, so the first of several snapshots with one key wins.
    // Null snapshots and those without a stock have no key and are left out.
    if (r && r->stock) index.emplace(stockKey(*r->stock), r);
  }
  return index;
}

// One snapshot per stock: the answer's, else the cache's, else a blank one of that stock.
std::shared_ptr<VTRealtimeList> pick(const VTStockList& stocks, const RealtimeIndex& answer, const RealtimeIndex& cache) {
  auto result = std::make_shared<VTRealtimeList>();
  result->reserve(stocks.size());
  for (const auto& stock : stocks) {
    // Null stocks are skipped, so the result can be shorter than the request. Match results by
    // their stock, not by position.
    if (!stock) continue;
    const std::string key = stockKey(*stock);
    std::shared_ptr<VTRealtime> found;
    if (auto a = answer.find(key); a != answer.end()) {
      found = a->second;
    } else if (auto c = cache.find(key); c != cache.end()) {
      found = c->second;
    } else {
      found = std::make_shared<VTRealtime>();
      // The blank snapshot gets a new stock with the same code and type, so a receiver can still
      // tell which stock it stands for.
      found->stock = ZUQ7StockRealtimeRegisterPollingManager::stockWithCode(stock->stockCode, stock->codeType());
    }
    result->push_back(std::move(found));
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Q7StockRealtimeSubscriber::~Q7StockRealtimeSubscriber() = default;

std::string Q7StockRealtimeSubscriber::registerQ7StockRealtimeNotificationName() const {
  std::lock_guard lock(mutex_);
  return notificationName_;
}

void Q7StockRealtimeSubscriber::setRegisterQ7StockRealtimeNotificationName(std::string name) {
  std::lock_guard lock(mutex_);
  notificationName_ = std::move(name);
}

std::string Q7StockRealtimeSubscriber::subscriberClassName() const {
  // A cross-cast: the subscriber class and tavi::Object are unrelated bases, and the cast succeeds
  // only when the concrete object derives from both.
  if (const auto* object = dynamic_cast<const tavi::Object*>(this)) return object->className();
  // The virtual destructor makes the type polymorphic, so typeid gives the concrete class. The
  // text of name() depends on the compiler.
  return typeid(*this).name();
}

// ---------------------------------------------------------------------------------------------

ZUQ7StockRealtimeRegisterPollingManager& ZUQ7StockRealtimeRegisterPollingManager::manager() {
  static const std::shared_ptr<ZUQ7StockRealtimeRegisterPollingManager> shared = [] {
    // Polling is started after construction, not in the constructor, because weak_from_this() is
    // empty until a shared_ptr owns the object.
    auto m = std::make_shared<ZUQ7StockRealtimeRegisterPollingManager>(ZUQ7DataManager::sharedManager());
    m->initialize();
    return m;
  }();
  return *shared;
}

ZUQ7StockRealtimeRegisterPollingManager::ZUQ7StockRealtimeRegisterPollingManager(
    std::shared_ptr<ZUQ7DataManager> dataManager)
    : dataManager_(std::move(dataManager)) {}

ZUQ7StockRealtimeRegisterPollingManager::~ZUQ7StockRealtimeRegisterPollingManager() {
  // Once destruction has begun, weak.lock() fails, so neither a timer tick nor a waiting answer
  // can reach this object.
  if (timer_) timer_->invalidate();
}

void ZUQ7StockRealtimeRegisterPollingManager::initialize() {
  {
    // The inner scope ends the lock before startPolling, which takes the same mutex.
    std::lock_guard lock(mutex_);
    registerDictionary_.clear();
    resultRealtimeArray_.clear();
  }
  startPolling();
}

std::string ZUQ7StockRealtimeRegisterPollingManager::registerNotificationNameOn(
    const Q7StockRealtimeSubscriber& subscriber, const std::optional<std::string>& extraName) {
  std::string name = subscriber.subscriberClassName();
  // An extra name that is present but empty still adds its underscore: class "Foo" with "" gives
  // "Foo__Q7StockRealtimeNotificationName". The name depends on the class alone, so two instances
  // of one class share a registration.
  if (extraName) name += "_" + *extraName;
  return name + "_Q7StockRealtimeNotificationName";
}

void ZUQ7StockRealtimeRegisterPollingManager::registerStocks(const VTStockList& stocks,
                                                             Q7StockRealtimeSubscriber& subscriber) {
  const std::string name = registerNotificationNameOn(subscriber, std::nullopt);
  subscriber.setRegisterQ7StockRealtimeNotificationName(name);
  std::lock_guard lock(mutex_);
  // Status starts at 0 even when an active registration is replaced, so pollingOn has to be called
  // again after every registerStocks.
  registerDictionary_[name] = ZURegisterTarget{name, stocks, 0};
}

void ZUQ7StockRealtimeRegisterPollingManager::pollingOn(Q7StockRealtimeSubscriber& subscriber) {
  const std::string name = registerNotificationNameOn(subscriber, std::nullopt);
  subscriber.setRegisterQ7StockRealtimeNotificationName(name);
  std::lock_guard lock(mutex_);
  auto it = registerDictionary_.find(name);
  // Without a registration nothing is switched on, though the subscriber has already been given
  // its name.
  if (it != registerDictionary_.end()) it->second.status = 1;
}

void ZUQ7StockRealtimeRegisterPollingManager::holdOnPollingOn(Q7StockRealtimeSubscriber& subscriber) {
  const std::string name = registerNotificationNameOn(subscriber, std::nullopt);
  std::lock_guard lock(mutex_);
  auto it = registerDictionary_.find(name);
  // The stocks stay registered, so pollingOn can resume without registering again.
  if (it != registerDictionary_.end()) it->second.status = 0;
}

void ZUQ7StockRealtimeRegisterPollingManager::unregister(Q7StockRealtimeSubscriber& subscriber) {
  const std::string name = subscriber.registerQ7StockRealtimeNotificationName();
  if (name.empty()) return;
  std::lock_guard lock(mutex_);
  registerDictionary_.erase(name);
}

std::vector<std::string> ZUQ7StockRealtimeRegisterPollingManager::registerNotificationNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, target] : registerDictionary_) names.push_back(name);
  return names;
}

// ---------------------------------------------------------------------------------------------
// Polling

void ZUQ7StockRealtimeRegisterPollingManager::startPolling() {
  // The timer holds only a weak reference, so it does not keep the manager alive; a tick that
  // finds the manager gone invalidates the timer.
  std::weak_ptr<ZUQ7StockRealtimeRegisterPollingManager> weak = weak_from_this();
  auto timer = tavi::Timer::scheduledTimer(kPollingInterval, true, [weak](tavi::Timer& t) {
    if (auto self = weak.lock()) {
      self->updateData();
    } else {
      t.invalidate();
    }
  });
  std::shared_ptr<tavi::Timer> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(timer_, timer);
  }
  if (previous) previous->invalidate();
  // Fired after the lock is released, because the cycle it starts locks mutex_ itself.
  timer->fire();
}

void ZUQ7StockRealtimeRegisterPollingManager::stopPolling() {
  std::shared_ptr<tavi::Timer> timer;
  {
    std::lock_guard lock(mutex_);
    timer = std::exchange(timer_, nullptr);
    registerDictionary_.clear();
    resultRealtimeArray_.clear();
  }
  if (timer) timer->invalidate();
}

void ZUQ7StockRealtimeRegisterPollingManager::updateData() { updateDataWithResultBlock(nullptr); }

void ZUQ7StockRealtimeRegisterPollingManager::updateDataWithResultBlock(ResultBlock block) {
  VTStockList stocks;
  {
    std::lock_guard lock(mutex_);
    std::unordered_set<std::string> kept;
    for (const auto& [name, target] : registerDictionary_) {
      if (target.status != 1) continue;
      for (const auto& stock : target.stockArray) {
        // insert().second is true only for a key not seen before, so shared stocks are asked for
        // once: registrations {A, B} and {B, C} give the request A, B, C.
        if (stock && kept.insert(stockKey(*stock)).second) stocks.push_back(stock);
      }
    }
  }
  // With no active stocks there is no request, and the block is not called.
  if (stocks.empty()) return;
  std::weak_ptr<ZUQ7StockRealtimeRegisterPollingManager> weak = weak_from_this();
  dataManager_->loadRealtimeList(stocks, [weak, block = std::move(block)](std::shared_ptr<VTRealtimeList> answer) {
    // The registry and the cache belong to the main thread's work; the answer comes on the
    // session's thread.
    tavi::dispatchMain([weak, answer = std::move(answer), block] {
      if (auto self = weak.lock()) self->mergeAnswer(answer, block);
    });
  });
}

void ZUQ7StockRealtimeRegisterPollingManager::mergeAnswer(std::shared_ptr<VTRealtimeList> answer, const ResultBlock& block) {
  std::shared_ptr<VTRealtimeList> cache;
  std::vector<std::pair<std::string, std::shared_ptr<VTRealtimeList>>> posts;
  {
    std::lock_guard lock(mutex_);
    // A null answer changes nothing in the cache and posts no notifications; a given block still
    // receives the cache as it stands.
    if (answer) {
      std::unordered_map<std::string, size_t> positions;
      for (size_t i = 0; i < resultRealtimeArray_.size(); ++i) {
        const auto& cached = resultRealtimeArray_[i];
        if (cached && cached->stock) positions.emplace(stockKey(*cached->stock), i);
      }
      for (const auto& x : *answer) {
        if (!x) continue;
        auto it = x->stock ? positions.find(stockKey(*x->stock)) : positions.end();
        if (it != positions.end()) {
          // Replacing in place keeps the positions of the other entries valid. With cache [A, B]
          // and answer [B2, C], B2 takes index 1 and C is appended at index 2.
          resultRealtimeArray_[it->second] = x;
          continue;
        }
        // Recorded before push_back, when size() is still the index the new entry will get.
        if (x->stock) positions.emplace(stockKey(*x->stock), resultRealtimeArray_.size());
        resultRealtimeArray_.push_back(x);
      }
      // Both indexes are built once, after the merge, and shared by all active registrations,
      // which avoids a scan of the lists for every stock.
      const RealtimeIndex answered = indexOf(*answer);
      const RealtimeIndex cached = indexOf(resultRealtimeArray_);
      for (const auto& [name, target] : registerDictionary_) {
        if (target.status == 1) posts.emplace_back(name, pick(target.stockArray, answered, cached));
      }
    }
    // A copy of the list, so later merges do not alter what the block holds; the snapshots
    // themselves are shared.
    if (block) cache = std::make_shared<VTRealtimeList>(resultRealtimeArray_);
  }
  if (block) block(cache);
  // The std::any holds a std::shared_ptr<VTRealtimeList>, and an observer must cast to exactly
  // that type.
  for (auto& [name, list] : posts) tavi::NotificationCenter::defaultCenter().post(name, nullptr, std::any(list));
}

void ZUQ7StockRealtimeRegisterPollingManager::fetchRealtimeDatasRightNow(Q7StockRealtimeSubscriber& subscriber,
                                                                        ResultBlock block) {
  std::shared_ptr<VTRealtimeList> result;
  {
    std::lock_guard lock(mutex_);
    // Takes the subscriber's mutex while holding mutex_. That order cannot deadlock as long as the
    // subscriber's methods never call back into the manager.
    auto it = registerDictionary_.find(subscriber.registerQ7StockRealtimeNotificationName());
    // An unknown name gives an empty list, not nullptr. Status is not checked, so a held
    // registration is answered too; stocks missing from the cache come back blank.
    result = it == registerDictionary_.end() ? std::make_shared<VTRealtimeList>()
                                             : findLocked(it->second.stockArray, &resultRealtimeArray_);
  }
  if (block) tavi::dispatchMain([block = std::move(block), result] { block(result); });
}

// ---------------------------------------------------------------------------------------------
// Lookups

std::shared_ptr<VTRealtimeList> ZUQ7StockRealtimeRegisterPollingManager::findRealtimeArrayByStockArray(
    const VTStockList& stocks, const VTRealtimeList* all) const {
  std::lock_guard lock(mutex_);
  return findLocked(stocks, all);
}

std::shared_ptr<VTRealtimeList> ZUQ7StockRealtimeRegisterPollingManager::findLocked(const VTStockList& stocks,
                                                                                    const VTRealtimeList* all) const {
  // The caller must already hold mutex_, since the cache is read below.
  if (!all) return nullptr;
  return pick(stocks, indexOf(*all), indexOf(resultRealtimeArray_));
}

std::shared_ptr<VTRealtime> ZUQ7StockRealtimeRegisterPollingManager::findRealtimeOfStock(
    const VTStock& stock, const VTRealtimeList& realtimes) {
  return findByKey(stockKey(stock), realtimes);
}

std::shared_ptr<VTStock> ZUQ7StockRealtimeRegisterPollingManager::stockWithCode(const std::string& code,
                                                                                const std::string& codeType) {
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = code;
  stock->setCodeType(codeType);
  return stock;
}

VTStockList ZUQ7StockRealtimeRegisterPollingManager::stockArrayWithStockStringArray(
    const std::vector<std::string>& texts) {
  VTStockList stocks;
  for (const auto& text : texts) {
    // Yields one stock per text in the same order, duplicates included; a text without a type gets
    // an empty one.
    stocks.push_back(stockWithCode(NSStringStock::stockCodeFrom(text), NSStringStock::stockCodeTypeFrom(text).value_or("")));
  }
  return stocks;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<tavi::Timer> ZUQ7StockRealtimeRegisterPollingManager::timer() const {
  std::lock_guard lock(mutex_);
  return timer_;
}

std::map<std::string, ZURegisterTarget> ZUQ7StockRealtimeRegisterPollingManager::registerDictionary() const {
  std::lock_guard lock(mutex_);
  // The copy can be walked without the lock, but it does not follow later registrations.
  return registerDictionary_;
}

VTRealtimeList ZUQ7StockRealtimeRegisterPollingManager::resultRealtimeArray() const {
  std::lock_guard lock(mutex_);
  return resultRealtimeArray_;
}
