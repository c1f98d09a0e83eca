// Connections to a local server's own polling thread that never speak. Idle sockets once stayed
// for as long as their clients kept them, without bound: a thousand of them took every descriptor
// of the process, and its other ports (the chat server's media store) stopped answering.
//
// The rule, by tavi::Clock: a connection that has not sent a whole frame idleSeconds after it came
// is closed then. A server holds at most `most` connections: a newcomer closes the one held longest
// of those that have not spoken, and while every one held has, newcomers wait in the system's queue
// (the listening socket is left out of the poll) until one leaves. Header-only, like the acceptor.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "peers/acceptor.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/clock_wait.h"

namespace peers {

// When a connection came, and whether it has spoken since.
struct Arrival {
  tavi::TimeInterval at = tavi::Clock::current().monotonic();
  bool spoke = false;
};

// Made on the server's polling thread and used by it alone. The loop asks, each turn: which
// connections are due(), the nextDeadline() to report and to wait for (pollTimeoutUntil), and
// whether it hasRoom() to poll the listening socket; it closes makingRoom() for each newcomer past
// the bound. `wakeFd` (an eventfd the loop polls) is poked whenever the installed clock changes, so
// that a manual clock's steps reach the deadlines.
class SilentConnections {
 public:
  SilentConnections(tavi::TimeInterval idleSeconds, size_t most, int wakeFd)
      : idleSeconds_(idleSeconds), most_(std::max<size_t>(most, 1)), poker_(wakeFd) {}

  bool due(const Arrival& arrival, tavi::TimeInterval now) const {
    return !arrival.spoke && now >= arrival.at + idleSeconds_;
  }

  // `arrival` projects an element of `clients` on its Arrival.
  template <typename Clients, typename Project>
  tavi::TimeInterval nextDeadline(const Clients& clients, Project arrival) const {
    tavi::TimeInterval next = tavi::kWaitForever;
    for (const auto& client : clients) {
      const Arrival& a = arrival(client);
      if (!a.spoke) next = std::min(next, a.at + idleSeconds_);
    }
    return next;
  }

  // The one of `clients` a newcomer closes: the silent one held longest; end() when none is silent.
  template <typename Clients, typename Project>
  auto makingRoom(Clients& clients, Project arrival) const {
    auto room = std::end(clients);
    for (auto it = std::begin(clients); it != std::end(clients); ++it) {
      const Arrival& a = arrival(*it);
      if (!a.spoke && (room == std::end(clients) || a.at < arrival(*room).at)) room = it;
    }
    return room;
  }

  // Whether a newcomer finds room now that `held` connections are held.
  template <typename Clients, typename Project>
  bool hasRoom(Clients& clients, size_t held, Project arrival) const {
    return held < most_ || makingRoom(clients, arrival) != std::end(clients);
  }
  bool full(size_t held) const { return held >= most_; }

 private:
  const tavi::TimeInterval idleSeconds_;
  const size_t most_;
  ClockPoker poker_;
};

}  // namespace peers
