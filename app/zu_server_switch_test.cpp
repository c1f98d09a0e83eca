// The server-kept switch against a hand-driven server: which asks go out and in what order, what
// shows after refusals, and which fetched values count.
#include "app/zu_server_switch.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

// Answers asks only when told; records what was asked and what was shown.
struct HandServer {
  std::string asked;  // '1' / '0' per ask, in order
  std::string shown;  // '1' / '0' per show
  std::deque<std::function<void(bool)>> waiting;

  ZUServerSwitch make(bool on) {
    return ZUServerSwitch(
        on,
        [this](bool value, std::function<void(bool)> done) {
          asked += value ? '1' : '0';
          waiting.push_back(std::move(done));
        },
        [this](bool value) { shown += value ? '1' : '0'; });
  }
  void answer(bool kept) {
    ASSERT_FALSE(waiting.empty());
    auto done = std::move(waiting.front());
    waiting.pop_front();
    done(kept);
  }
};

TEST(ZUServerSwitchTest, TurnsGoOutOneAtATimeInOrderAndRefusalsGiveBackWhatTheServerKept) {
  // Steps: '1'/'0' the person turns on/off, 'k' the server keeps the ask on its way, 'r' refuses it.
  struct Case {
    const char* steps;
    const char* asked;
    const char* shown;  // what changed on screen other than by the person's turns
    bool on, kept;
  };
  const Case cases[] = {
      {"1k", "1", "", true, true},
      {"1r", "1", "0", false, false},
      // A take-back while the ask is out waits for its answer, then goes.
      {"10kk", "10", "", false, false},
      // Turns back to where the server ends up send nothing more.
      {"101k", "1", "", true, true},
      {"1010kk", "10", "", false, false},
      // The first refused, the person's later turn is asked for in its own right.
      {"101rk", "11", "", true, true},
      {"101rr", "11", "0", false, false},
      // Refused while the person already turned back: nothing to give back, nothing more to ask.
      {"10r", "1", "", false, false},
      // The second ask refused: the first one's value is what the server keeps.
      {"10kr", "10", "1", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    HandServer server;
    auto toggle = server.make(false);
    for (const char* s = c.steps; *s; ++s) {
      if (*s == '1' || *s == '0') toggle.turn(*s == '1');
      if (*s == 'k' || *s == 'r') server.answer(*s == 'k');
    }
    EXPECT_EQ(server.asked, c.asked);
    EXPECT_EQ(server.shown, c.shown);
    EXPECT_EQ(toggle.isOn(), c.on);
    EXPECT_EQ(toggle.kept(), c.kept);
    EXPECT_FALSE(toggle.isSending());
    EXPECT_TRUE(server.waiting.empty());
  }
}

TEST(ZUServerSwitchTest, AFetchCountsOnlyWhenThePersonHasNotTurnedSinceItWasSent) {
  HandServer server;
  auto toggle = server.make(false);
  // Untouched: the server's value shows.
  EXPECT_TRUE(toggle.fetched(toggle.fetchMark(), true));
  EXPECT_TRUE(toggle.isOn());
  EXPECT_EQ(server.shown, "1");

  // Sent before a turn, answered after it (the ask still out, then answered): the turn stays.
  const uint64_t early = toggle.fetchMark();
  toggle.turn(false);
  EXPECT_FALSE(toggle.fetched(early, true));
  server.answer(true);
  EXPECT_FALSE(toggle.fetched(early, true));
  EXPECT_FALSE(toggle.isOn());
  EXPECT_EQ(server.asked, "0");

  // Sent after the turn but answered while another ask is out: it may predate that ask.
  const uint64_t later = toggle.fetchMark();
  toggle.turn(true);
  EXPECT_FALSE(toggle.fetched(later, false));
  server.answer(true);
  // A fetch sent once all had settled counts again.
  EXPECT_TRUE(toggle.fetched(toggle.fetchMark(), false));
  EXPECT_FALSE(toggle.isOn());
  EXPECT_EQ(server.shown, "10");
}

// The screen closes while an ask is out and a later turn waits: the later turn still reaches the
// server, so what the person last saw is what is kept.
TEST(ZUServerSwitchTest, TheLastTurnIsSentAfterTheSwitchIsGone) {
  HandServer server;
  {
    auto toggle = server.make(false);
    toggle.turn(true);
    toggle.turn(false);
  }
  server.answer(true);
  EXPECT_EQ(server.asked, "10");
  server.answer(true);
  EXPECT_TRUE(server.waiting.empty());
}

}  // namespace
