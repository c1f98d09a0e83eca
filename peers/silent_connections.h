// Connections to a local server's own polling thread that never speak, or stop. Idle sockets once
// stayed for as long as their clients kept them, without bound: a thousand of them took every
// descriptor of the process, and its other ports (the chat server's media store) stopped answering.
// Then any whole frame counted as speaking, and 256 connections that each sent one and nothing after
// held every place for good, while newcomers waited unanswered. Then 256 connections of one program,
// each signed in with what every client carries and beating on time, held every place for good too.
//
// The rule, by tavi::Clock: a connection has spoken once the server says so (the chat server has
// signed it in, the quote server its login); one that has not idleSeconds after it came is closed
// then, whatever frames it sent. One that has spoken keeps the deadline the server gave it then: it is
// closed once it sends no whole frame for that long (a client keeping to its protocol pings or beats
// well within it). One the server dismissed (the chat server's kick) goes a moment later, once told.
// A server holds at most `most` connections, and those that have spoken hold at most `most` less
// `reserve` of them: the rest are for newcomers, so one is always taken. A newcomer past the bound
// closes a dismissed one, else the one held longest of those that have not spoken. One that speaks
// past the spoken bound closes one that spoke before (roomToSpeak): the one silent longest, or first
// one the server counts as spare. With no reserve, while every one held has spoken, newcomers wait in
// the system's queue (the listening socket is left out of the poll) until one leaves.
// Header-only, like the acceptor.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "peers/acceptor.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/clock_wait.h"

namespace peers {

// When a connection came, whether it has spoken since, and once it has, when its last whole frame
// came and how long it may then stay quiet; or that the server dismissed it, and when it goes.
struct Arrival {
  tavi::TimeInterval at = tavi::Clock::current().monotonic();
  bool spoke = false;
  bool dismissed = false;
  tavi::TimeInterval heard = 0;
  tavi::TimeInterval quietSeconds = 0;

  // It has spoken at `now`, and is closed once quiet for `quiet` seconds from its last frame on.
  void speak(tavi::TimeInterval now, tavi::TimeInterval quiet) {
    spoke = true;
    heard = now;
    quietSeconds = quiet;
  }
  // It may not stay: it is no longer one that spoke, goes first to make room, and is closed `grace`
  // seconds from `now`, the time its last words take to leave.
  void dismiss(tavi::TimeInterval now, tavi::TimeInterval grace) {
    if (dismissed) return;
    spoke = false;
    dismissed = true;
    heard = now;
    quietSeconds = grace;
  }
  // A whole frame came at `now`: before it has spoken, and once dismissed, it changes nothing.
  void frame(tavi::TimeInterval now) {
    if (spoke) heard = now;
  }
  tavi::TimeInterval deadline(tavi::TimeInterval idleSeconds) const {
    return spoke || dismissed ? heard + quietSeconds : at + idleSeconds;
  }
};

// Made on the server's polling thread and used by it alone. The loop asks, each turn: which
// connections are due(), the nextDeadline() to report and to wait for (pollTimeoutUntil), and
// whether it hasRoom() to poll the listening socket; it closes makingRoom() for each newcomer past
// the bound, and roomToSpeak() for each connection it lets speak. `wakeFd` (an eventfd the loop
// polls) is poked whenever the installed clock changes, so that a manual clock's steps reach the
// deadlines.
class SilentConnections {
 public:
  // `reserve` of the `most` places are left to connections that have not spoken (all but one at most).
  SilentConnections(tavi::TimeInterval idleSeconds, size_t most, size_t reserve, int wakeFd)
      : idleSeconds_(idleSeconds),
        most_(std::max<size_t>(most, 1)),
        spokenMost_(most_ - std::min(reserve, most_ - 1)),
        poker_(wakeFd) {}

  bool due(const Arrival& arrival, tavi::TimeInterval now) const { return now >= arrival.deadline(idleSeconds_); }

  // `arrival` projects an element of `clients` on its Arrival.
  template <typename Clients, typename Project>
  tavi::TimeInterval nextDeadline(const Clients& clients, Project arrival) const {
    tavi::TimeInterval next = tavi::kWaitForever;
    for (const auto& client : clients) next = std::min(next, arrival(client).deadline(idleSeconds_));
    return next;
  }

  // The one of `clients` a newcomer closes: a dismissed one, else the silent one held longest; end()
  // when none is silent.
  template <typename Clients, typename Project>
  auto makingRoom(Clients& clients, Project arrival) const {
    auto room = std::end(clients);
    for (auto it = std::begin(clients); it != std::end(clients); ++it) {
      const Arrival& a = arrival(*it);
      if (a.spoke) continue;
      if (room == std::end(clients)) {
        room = it;
        continue;
      }
      const Arrival& r = arrival(*room);
      if (a.dismissed != r.dismissed ? a.dismissed : a.at < r.at) room = it;
    }
    return room;
  }

  // The one of `clients` to close now that `speaker` (one of them) has spoken: end() while those that
  // spoke are within their bound, else the one that spoke, other than the speaker, silent longest;
  // those that `spare` says the server can best do without go before the others. One sign-in at a time
  // passes the bound by one at most, so closing this one keeps it.
  template <typename Clients, typename Project, typename Spare>
  auto roomToSpeak(Clients& clients, Project arrival, const Arrival& speaker, Spare spare) const {
    auto room = std::end(clients);
    bool roomSpare = false;
    size_t spoken = 0;
    for (auto it = std::begin(clients); it != std::end(clients); ++it) {
      const Arrival& a = arrival(*it);
      if (!a.spoke) continue;
      ++spoken;
      if (&a == &speaker) continue;
      const bool s = spare(*it);
      if (room == std::end(clients) || (s != roomSpare ? s : a.heard < arrival(*room).heard)) room = it, roomSpare = s;
    }
    return spoken > spokenMost_ ? room : std::end(clients);
  }
  template <typename Clients, typename Project>
  auto roomToSpeak(Clients& clients, Project arrival, const Arrival& speaker) const {
    return roomToSpeak(clients, arrival, speaker, [](const auto&) { return false; });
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
  const size_t spokenMost_;
  ClockPoker poker_;
};

}  // namespace peers
