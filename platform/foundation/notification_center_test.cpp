#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace tavi {
namespace {

TEST(NotificationCenterTest, DeliversByNameAndSenderInOrderOfRegistration) {
  NotificationCenter center;
  int manager = 0;
  int otherSender = 0;
  int observer = 0;
  std::vector<std::string> log;
  center.addObserver(&observer, "add_friend", nullptr, [&](const Notification&) { log.push_back("any"); });
  center.addObserver(&observer, "add_friend", &manager, [&](const Notification&) { log.push_back("manager"); });
  center.addObserverForName("", nullptr, [&](const Notification& n) { log.push_back("all:" + n.name()); });

  center.post("add_friend", &manager);
  EXPECT_EQ(log, (std::vector<std::string>{"any", "manager", "all:add_friend"}));
  log.clear();
  center.post("add_friend", &otherSender);
  EXPECT_EQ(log, (std::vector<std::string>{"any", "all:add_friend"}));
  log.clear();
  center.post("delete_friend");
  EXPECT_EQ(log, (std::vector<std::string>{"all:delete_friend"}));
}

TEST(NotificationCenterTest, CarriesObjectAndUserInfo) {
  NotificationCenter center;
  int sender = 0;
  std::string code;
  std::string pushed;
  bool emptyInfoIsNull = false;
  center.addObserverForName("StockDetail", nullptr, [&](const Notification& n) {
    EXPECT_EQ(n.sender(), &sender);
    code = std::any_cast<std::string>(n.object());
    pushed = n.userInfo().value("from", "");
  });
  center.addObserverForName("NetworkReachability", nullptr,
                            [&](const Notification& n) { emptyInfoIsNull = n.userInfo().is_null() && !n.object().has_value(); });
  center.post("StockDetail", &sender, std::string("600570.XSHG"), nlohmann::ordered_json{{"from", "market"}});
  center.post("NetworkReachability");
  EXPECT_EQ(code, "600570.XSHG");
  EXPECT_EQ(pushed, "market");
  EXPECT_TRUE(emptyInfoIsNull);
}

TEST(NotificationCenterTest, RemovesOneNameOrEveryName) {
  NotificationCenter center;
  int screen = 0;
  int sender = 0;
  std::vector<std::string> log;
  auto record = [&](const Notification& n) { log.push_back(n.name()); };
  center.addObserver(&screen, "a", nullptr, record);
  center.addObserver(&screen, "b", nullptr, record);
  center.addObserver(&screen, "c", &sender, record);
  auto token = center.addObserverForName("d", nullptr, record);

  center.removeObserver(&screen, "a");
  center.removeObserver(&screen, "c", &screen);  // a different sender: stays
  for (const char* name : {"a", "b", "c", "d"}) center.post(name, &sender);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "d"}));

  log.clear();
  center.removeObserver(&screen);
  center.removeObserver(token);
  for (const char* name : {"a", "b", "c", "d"}) center.post(name, &sender);
  EXPECT_TRUE(log.empty());
}

TEST(NotificationCenterTest, ObserverRemovedDuringDeliveryIsNotCalled) {
  NotificationCenter center;
  int first = 0;
  int second = 0;
  std::vector<std::string> log;
  center.addObserver(&first, "clear_message", nullptr, [&](const Notification&) {
    log.push_back("first");
    center.removeObserver(&second);  // later in this same delivery
    center.removeObserver(&first);   // itself, while running
    center.addObserver(&first, "clear_message", nullptr, [&](const Notification&) { log.push_back("added"); });
  });
  center.addObserver(&second, "clear_message", nullptr, [&](const Notification&) { log.push_back("second"); });

  center.post("clear_message");
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));  // what was added joins the next delivery
  center.post("clear_message");
  EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
}

TEST(NotificationCenterTest, PostsAndRemovalsFromManyThreads) {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  std::atomic<int> delivered{0};
  int owner = 0;
  auto token = center.addObserverForName("tick", nullptr, [&](const Notification&) { ++delivered; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      int mine = 0;
      for (int i = 0; i < 200; ++i) {
        center.addObserver(&mine, "tick", nullptr, [](const Notification&) {});
        center.post("tick", &owner);
        center.removeObserver(&mine);
      }
    });
  }
  for (auto& th : threads) th.join();
  center.removeObserver(token);
  EXPECT_EQ(delivered.load(), 800);
  center.post("tick");
  EXPECT_EQ(delivered.load(), 800);
}

}  // namespace
}  // namespace tavi
