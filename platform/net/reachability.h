// Network reachability. The device's network state is a process-wide value that starts as Wi-Fi
// and changes only when someone sets it (tests, or a demo switch): this machine has no radio, so
// nothing is probed. Two kinds of watcher sit on it:
//
// - Reachability: a monitor for the internet route or for one server address, as the quote session
//   and the chat library use it. Its changes are posted as kReachabilityChangedNotification on the
//   run loop of the thread that started its notifier.
// - NetworkReachabilityManager: the HTTP client's process-wide monitor, with any number of status
//   observers (each one is called; adding one never replaces another) and a notification.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tavi {

class RunLoop;

// The monitor's status values (the numbers are what callers map: 0 none, 1 Wi-Fi, 2 mobile data).
enum class NetworkStatus : int { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

// Sets the device's network state; every running monitor and the manager hear of a change (setting
// the same state again is no change). Any thread.
void setNetworkStatus(NetworkStatus status);
NetworkStatus currentNetworkStatus();

// Test helper: sets the state for the object's lifetime and puts the previous one back afterwards.
class ScopedNetworkStatus {
 public:
  explicit ScopedNetworkStatus(NetworkStatus status);
  ~ScopedNetworkStatus();
  ScopedNetworkStatus(const ScopedNetworkStatus&) = delete;
  ScopedNetworkStatus& operator=(const ScopedNetworkStatus&) = delete;

 private:
  NetworkStatus previous_;
};

// Posted by a Reachability monitor whose notifier runs, on the run loop of the thread that started
// it. The notification's sender is the monitor (Reachability*), its object the monitor as
// std::shared_ptr<Reachability>.
inline constexpr char kReachabilityChangedNotification[] = "kZCNetworkReachabilityChangedNotification";

class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  static std::shared_ptr<Reachability> reachabilityForInternetConnection();
  // A monitor for one IPv4 server address (dotted form) and port. Every address follows the
  // device's state: there is no per-server routing on this machine.
  static std::shared_ptr<Reachability> reachabilityWithAddress(const std::string& ipv4, uint16_t port);
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  // Starts posting changes on the calling thread's run loop (that loop must run for them to
  // arrive). Returns true; starting again moves the notifier to the calling thread.
  bool startNotifier();
  // Stops posting; a change already posted to the loop is dropped. Any thread.
  void stopNotifier();
  NetworkStatus currentReachabilityStatus() const;
  bool isReachable() const { return currentReachabilityStatus() != NetworkStatus::NotReachable; }
  // The address the monitor was made for ("" for the internet route) and its port.
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }

 private:
  Reachability(std::string address, uint16_t port) : address_(std::move(address)), port_(port) {}
  const std::string address_;
  const uint16_t port_;
  std::mutex mutex_;
  uint64_t listener_ = 0;
  std::shared_ptr<std::atomic<bool>> live_;
};

// The HTTP client's statuses (Unknown until monitoring starts).
enum class NetworkReachabilityStatus : int { Unknown = -1, NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

// Posted by the manager on the main thread after each status report; userInfo {"status": <int>}.
inline constexpr char kNetworkReachabilityDidChangeNotification[] = "tavi.net.reachability.didChange";

class NetworkReachabilityManager {
 public:
  using Observer = std::function<void(NetworkReachabilityStatus status)>;

  // The process-wide monitor.
  static NetworkReachabilityManager& sharedManager();

  // Starts monitoring: the current status is reported soon after (on the main run loop), then every
  // change. Starting again while monitoring does nothing. Any thread.
  void startMonitoring();
  // Stops reporting; the status goes back to Unknown. Any thread.
  void stopMonitoring();

  NetworkReachabilityStatus networkReachabilityStatus() const;
  bool isReachable() const;
  bool isReachableViaWWAN() const;
  bool isReachableViaWiFi() const;

  // Adds an observer called on the main run loop with every report while monitoring; returns its
  // id (never 0). Observers are called in the order they were added. Any thread.
  uint64_t addStatusObserver(Observer observer);
  void removeStatusObserver(uint64_t id);

  NetworkReachabilityManager(const NetworkReachabilityManager&) = delete;
  NetworkReachabilityManager& operator=(const NetworkReachabilityManager&) = delete;

 private:
  NetworkReachabilityManager() = default;
  void report(NetworkReachabilityStatus status, uint64_t generation);

  mutable std::mutex mutex_;
  std::atomic<int> status_{static_cast<int>(NetworkReachabilityStatus::Unknown)};
  uint64_t listener_ = 0;
  uint64_t generation_ = 0;  // changes at every start and stop, so reports of an earlier run are dropped
  uint64_t nextObserver_ = 1;
  std::map<uint64_t, Observer> observers_;
};

}  // namespace tavi
