/*
 * Sets the process-wide network state by hand and checks who hears of a change, on which thread
 * and how often. The first test follows the shared manager, whose reports wait in the main run
 * loop until runPending() delivers them. The second follows one monitor started on another thread,
 * with promises fixing the order of start, changes and delivery. The state and the notification
 * center outlive a test, so each test restores the state through ScopedNetworkStatus and takes its
 * observers off at the end.
 */
#include "platform/net/reachability.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

namespace tavi {
namespace {

using Status = NetworkReachabilityStatus;

TEST(NetworkReachabilityManagerTest, EveryObserverHearsEveryChangeOnTheMainLoop) {
  ScopedNetworkStatus start(NetworkStatus::ReachableViaWiFi);
  auto& manager = NetworkReachabilityManager::sharedManager();
  std::vector<Status> first, second, notified;
  bool allOnMain = true;
  // The observers capture locals by reference, so they have to be removed before the test returns.
  // allOnMain stays false once a single report arrives on another thread.
  uint64_t a = manager.addStatusObserver([&](Status s) {
    allOnMain = allOnMain && RunLoop::isMainThread();
    first.push_back(s);
  });
  uint64_t b = manager.addStatusObserver([&](Status s) { second.push_back(s); });
  auto token = NotificationCenter::defaultCenter().addObserverForName(
      kNetworkReachabilityDidChangeNotification, nullptr,
      [&](const Notification& n) { notified.push_back(static_cast<Status>(n.userInfo()["status"].get<int>())); });

  EXPECT_EQ(manager.networkReachabilityStatus(), Status::Unknown);
  manager.startMonitoring();
  manager.startMonitoring();  // no second first report
  RunLoop::main().runPending();
  EXPECT_EQ(manager.networkReachabilityStatus(), Status::ReachableViaWiFi);
  EXPECT_TRUE(manager.isReachableViaWiFi());

  setNetworkStatus(NetworkStatus::NotReachable);
  RunLoop::main().runPending();
  EXPECT_FALSE(manager.isReachable());
  setNetworkStatus(NetworkStatus::ReachableViaWWAN);
  setNetworkStatus(NetworkStatus::ReachableViaWWAN);  // the same state is no change
  RunLoop::main().runPending();
  EXPECT_TRUE(manager.isReachableViaWWAN());

  // The second start and the repeated state add nothing: Wi-Fi from the start, then one entry for
  // each real change, makes three.
  const std::vector<Status> expected = {Status::ReachableViaWiFi, Status::NotReachable, Status::ReachableViaWWAN};
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
  EXPECT_EQ(notified, expected);
  EXPECT_TRUE(allOnMain);

  // Removing one observer leaves the other in place.
  manager.removeStatusObserver(a);
  setNetworkStatus(NetworkStatus::ReachableViaWiFi);
  RunLoop::main().runPending();
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(second.back(), Status::ReachableViaWiFi);

  manager.stopMonitoring();
  setNetworkStatus(NetworkStatus::NotReachable);
  RunLoop::main().runPending();
  // Three reports before the removal and one for Wi-Fi after it make four; the change made after
  // stopMonitoring() adds none.
  EXPECT_EQ(second.size(), 4u);
  EXPECT_EQ(manager.networkReachabilityStatus(), Status::Unknown);

  manager.removeStatusObserver(b);
  NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(ReachabilityTest, MonitorPostsItsChangesOnTheThreadThatStartedIt) {
  ScopedNetworkStatus start(NetworkStatus::ReachableViaWiFi);
  auto monitor = Reachability::reachabilityWithAddress("127.0.0.1", 9999);
  auto unrelated = Reachability::reachabilityForInternetConnection();  // not started: posts nothing

  std::vector<NetworkStatus> seen;
  std::vector<std::thread::id> threads;
  auto token = NotificationCenter::defaultCenter().addObserverForName(
      kReachabilityChangedNotification, nullptr, [&](const Notification& n) {
        auto sender = std::any_cast<std::shared_ptr<Reachability>>(n.object());
        EXPECT_EQ(n.sender(), sender.get());
        EXPECT_EQ(sender, monitor);
        seen.push_back(sender->currentReachabilityStatus());
        threads.push_back(std::this_thread::get_id());
      });

  std::promise<void> started;
  std::promise<void> changed;
  std::thread::id network;
  std::thread quoteThread([&] {
    network = std::this_thread::get_id();
    monitor->startNotifier();
    started.set_value();
    // The loop is not run until both changes are made, so both notifications are delivered when
    // the state is already mobile data.
    changed.get_future().wait();
    RunLoop::current().runUntil([&] { return seen.size() == 2; }, 5.0);
    monitor->stopNotifier();
  });
  // startNotifier() must have returned before the first change, or the monitor could miss it.
  started.get_future().wait();
  setNetworkStatus(NetworkStatus::NotReachable);
  setNetworkStatus(NetworkStatus::ReachableViaWWAN);
  changed.set_value();
  quoteThread.join();

  // The handler reads the state at delivery, not at posting: two changes give two entries, both
  // ReachableViaWWAN, and NotReachable is not seen. Reading the vectors without a lock relies on
  // the join above.
  EXPECT_EQ(seen, (std::vector<NetworkStatus>{NetworkStatus::ReachableViaWWAN, NetworkStatus::ReachableViaWWAN}));
  for (auto id : threads) EXPECT_EQ(id, network);
  EXPECT_TRUE(monitor->isReachable());

  setNetworkStatus(NetworkStatus::ReachableViaWiFi);  // stopped: nobody posts
  RunLoop::main().runPending();
  EXPECT_EQ(seen.size(), 2u);
  NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
}  // namespace tavi
