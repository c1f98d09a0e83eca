// ZUServerSwitch: a two-state choice a person turns on a screen while a server keeps it (a
// subscription, a privacy choice, an upvote). What the person turned last is what shows, and what
// the server is asked last to keep.
//
// What callers may rely on:
//  - One ask is on its way at a time. A turn while one is out waits; once that one has answered,
//    the latest waiting turn is sent if it differs from what the server then keeps. The server thus
//    takes the turns in the order they were made, and intermediate ones may be left out.
//  - A refused ask gives back what the server kept before (shown through `show`), unless the person
//    turned again after it was sent: that later turn is then asked for in its own right.
//  - A reading of the server's value (a fetch the screen made) counts only when the person has not
//    turned since the fetch was sent and no ask is on its way: otherwise it may say a state from
//    before the person's turn.
//  - The asks go on after the screen is gone (the switch's state lives while one is on its way):
//    `send` must not hold the screen; `show` should hold it weakly.
//  - Copies share one state. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class ZUServerSwitch {
 public:
  // Asks the server to keep `on`; `done(kept)` must be called once, on the main thread, when it
  // answered (true when it kept the value).
  using Send = std::function<void(bool on, std::function<void(bool kept)> done)>;
  // Puts `on` where the person sees it, when it changes other than by the person's own turn.
  using Show = std::function<void(bool on)>;

  ZUServerSwitch(bool on, Send send, Show show);

  // What shows: the person's latest turn, or the server's value.
  [[nodiscard]] bool isOn() const;
  // What the server is known to keep.
  [[nodiscard]] bool kept() const;
  [[nodiscard]] bool isSending() const;

  // The person turned the switch to `on` (it shows so already).
  void turn(bool on);
  // To be taken when a fetch of the server's value is sent, and handed back with its answer.
  [[nodiscard]] uint64_t fetchMark() const;
  // The server's value as a fetch sent at `mark` read it. Taken and shown unless the person turned
  // since (or an ask is on its way); returns whether it was taken.
  bool fetched(uint64_t mark, bool on);

 private:
  struct State;
  static void sendWanted(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};
