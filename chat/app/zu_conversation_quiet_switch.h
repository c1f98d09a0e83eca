// ZUConversationQuietSwitch: the do-not-disturb (消息免打扰) switch of one conversation on a settings
// page, as the chat server keeps it. The chat engine answers on its own thread; every answer is
// handed to the main queue before it reaches the switch or the page. The person's turns go to the
// chat server one at a time (ZUServerSwitch), and a status answer counts only when the person has
// not turned since it was asked: the client's cached status is stale until the chat server has
// acknowledged a turn, and a page asking again on a redraw must not flip the switch back.
//
// What callers may rely on: `show` is called on the main thread, only when the status changes other
// than by the person's own turn (a read status, a refused turn); hold the page weakly in it. Turns
// still on their way when the page goes are sent on. Copies share one state. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/zu_server_switch.h"

class ZUConversationQuietSwitch {
 public:
  // Starts off (notifying) until fetch() reads what the chat server keeps.
  ZUConversationQuietSwitch(uint64_t conversationType, std::string targetId, std::function<void(bool quiet)> show);

  // Whether the page shows do-not-disturb: the person's latest turn, or what the chat server keeps.
  [[nodiscard]] bool isOn() const { return switch_.isOn(); }
  // The person turned the switch to `quiet` (it shows so already).
  void turn(bool quiet) { switch_.turn(quiet); }
  // Asks the chat client for the status (its cache or the chat server); the answer is shown unless
  // the person turned since. A failed query changes nothing.
  void fetch();

 private:
  uint64_t type_;
  std::string targetId_;
  ZUServerSwitch switch_;
};
