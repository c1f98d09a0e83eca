/*
 * Holds one process-wide network status and passes its changes on to listeners. setNetworkStatus
 * stores the value and calls the listeners on its own thread; they do no more than post to a run
 * loop. A Reachability posts a notification from the loop it was started on, while the manager
 * updates its own status, observers and notification on the main loop. Work may still be queued
 * when either one stops, so each marks it stale as well as unregistering: the first with a shared
 * flag, the second with a generation number.
 */
#include "platform/net/reachability.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

namespace tavi {
namespace {

// The device's state and everyone who listens to it.
struct NetworkState {
  std::mutex mutex;
  NetworkStatus status = NetworkStatus::ReachableViaWiFi;
  // Ids start at 1, which leaves 0 free to mean "not listening" in the classes below.
  uint64_t nextListener = 1;
  std::map<uint64_t, std::function<void(NetworkStatus)>> listeners;

  static NetworkState& shared() {
    static NetworkState* state = new NetworkState();  // used by monitors that may outlive statics
    return *state;
  }

  uint64_t listen(std::function<void(NetworkStatus)> listener) {
    std::lock_guard lock(mutex);
    uint64_t id = nextListener++;
    listeners.emplace(id, std::move(listener));
    return id;
  }

  void stopListening(uint64_t id) {
    std::lock_guard lock(mutex);
    listeners.erase(id);
  }
};

NetworkReachabilityStatus managerStatus(NetworkStatus status) {
  switch (status) {
    case NetworkStatus::NotReachable:
      return NetworkReachabilityStatus::NotReachable;
    case NetworkStatus::ReachableViaWWAN:
      return NetworkReachabilityStatus::ReachableViaWWAN;
    case NetworkStatus::ReachableViaWiFi:
      return NetworkReachabilityStatus::ReachableViaWiFi;
  }
  return NetworkReachabilityStatus::Unknown;
}

}  // namespace

void setNetworkStatus(NetworkStatus status) {
  NetworkState& state = NetworkState::shared();
  std::vector<std::function<void(NetworkStatus)>> listeners;
  {
    std::lock_guard lock(state.mutex);
    // Setting the same status again calls nobody, so listeners hear changes only.
    if (state.status == status) return;
    state.status = status;
    // Copied so that the calls run without the mutex, which is not recursive: a listener that
    // registers, unregisters or reads the status would otherwise deadlock. A listener removed
    // after this copy can still be called once more.
    for (const auto& [id, listener] : state.listeners) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) listener(status);
}

NetworkStatus currentNetworkStatus() {
  NetworkState& state = NetworkState::shared();
  std::lock_guard lock(state.mutex);
  return state.status;
}

// The old status is read before the body replaces it, so nested scopes unwind in reverse order.
// Both the change and the restore notify listeners.
ScopedNetworkStatus::ScopedNetworkStatus(NetworkStatus status) : previous_(currentNetworkStatus()) {
  setNetworkStatus(status);
}

ScopedNetworkStatus::~ScopedNetworkStatus() { setNetworkStatus(previous_); }

// ---------------------------------------------------------------------------------------------
// Reachability

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
  return std::shared_ptr<Reachability>(new Reachability("", 0));
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const std::string& ipv4, uint16_t port) {
  return std::shared_ptr<Reachability>(new Reachability(ipv4, port));
}

Reachability::~Reachability() { stopNotifier(); }

bool Reachability::startNotifier() {
  // Drops an earlier registration, so starting twice does not deliver each change twice.
  stopNotifier();
  // Each start gets a flag of its own. A post queued before a stop keeps the old flag, now false,
  // and stays silent even if the notifier has been started again.
  auto live = std::make_shared<std::atomic<bool>>(true);
  // A weak reference, so that being registered does not keep the object alive; its destructor can
  // then run and unregister it.
  std::weak_ptr<Reachability> weak = weak_from_this();
  std::shared_ptr<RunLoop> loop = RunLoop::currentRef();
  uint64_t id = NetworkState::shared().listen([weak, live, loop](NetworkStatus) {
    loop->post([weak, live] {
      if (!live->load()) return;
      auto self = weak.lock();
      if (!self) return;
      NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, self.get(), self);
    });
  });
  std::lock_guard lock(mutex_);
  listener_ = id;
  live_ = live;
  return true;
}

void Reachability::stopNotifier() {
  uint64_t id;
  {
    std::lock_guard lock(mutex_);
    // Taking the id and zeroing it under the lock lets only one of two concurrent stops unregister
    // it.
    id = listener_;
    listener_ = 0;
    if (live_) live_->store(false);
    live_.reset();
  }
  if (id != 0) NetworkState::shared().stopListening(id);
}

// The address given to the factory plays no part here: every instance answers with the
// process-wide status.
NetworkStatus Reachability::currentReachabilityStatus() const { return currentNetworkStatus(); }

// ---------------------------------------------------------------------------------------------
// NetworkReachabilityManager

NetworkReachabilityManager& NetworkReachabilityManager::sharedManager() {
  static NetworkReachabilityManager* manager = new NetworkReachabilityManager();
  return *manager;
}

void NetworkReachabilityManager::startMonitoring() {
  uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (listener_ != 0) return;
    generation = ++generation_;
    listener_ = NetworkState::shared().listen([this, generation](NetworkStatus status) {
      RunLoop::main().post([this, status, generation] { report(managerStatus(status), generation); });
    });
  }
  // The listener hears changes only, so the present status is posted separately; without it,
  // observers would wait for the next change.
  NetworkReachabilityStatus first = managerStatus(currentNetworkStatus());
  RunLoop::main().post([this, first, generation] { report(first, generation); });
}

void NetworkReachabilityManager::stopMonitoring() {
  uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = listener_;
    listener_ = 0;
    // Makes queued reports stale: a first start uses 1, this stop moves to 2 and a restart uses 3,
    // so a report carrying 1 is dropped.
    ++generation_;
    status_.store(static_cast<int>(NetworkReachabilityStatus::Unknown));
  }
  if (id != 0) NetworkState::shared().stopListening(id);
}

void NetworkReachabilityManager::report(NetworkReachabilityStatus status, uint64_t generation) {
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    status_.store(static_cast<int>(status));
    // Observers are copied for the same reason as listeners: one may add or remove observers while
    // it runs.
    for (const auto& [id, observer] : observers_) observers.push_back(observer);
  }
  for (const auto& observer : observers) {
    // Calling an empty std::function would throw, so empty observers are skipped.
    if (observer) observer(status);
  }
  nlohmann::ordered_json userInfo = {{"status", static_cast<int>(status)}};
  NotificationCenter::defaultCenter().post(kNetworkReachabilityDidChangeNotification, this, {}, userInfo);
}

NetworkReachabilityStatus NetworkReachabilityManager::networkReachabilityStatus() const {
  return static_cast<NetworkReachabilityStatus>(status_.load());
}

// False while the status is Unknown, which includes the time after stopMonitoring.
bool NetworkReachabilityManager::isReachable() const { return isReachableViaWWAN() || isReachableViaWiFi(); }

bool NetworkReachabilityManager::isReachableViaWWAN() const {
  return networkReachabilityStatus() == NetworkReachabilityStatus::ReachableViaWWAN;
}

bool NetworkReachabilityManager::isReachableViaWiFi() const {
  return networkReachabilityStatus() == NetworkReachabilityStatus::ReachableViaWiFi;
}

uint64_t NetworkReachabilityManager::addStatusObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  uint64_t id = nextObserver_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

void NetworkReachabilityManager::removeStatusObserver(uint64_t id) {
  std::lock_guard lock(mutex_);
  observers_.erase(id);
}

}  // namespace tavi
