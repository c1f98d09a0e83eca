/*
 * Keeps the person's choice and the server's value side by side and sends asks until they agree or
 * a refusal ends it. Copies and pending answers share one state.
 */
#include "app/zu_server_switch.h"

#include <utility>

struct ZUServerSwitch::State {
  bool wanted = false;
  bool kept = false;
  bool sending = false;
  uint64_t turns = 0;
  Send send;
  Show show;
};

ZUServerSwitch::ZUServerSwitch(bool on, Send send, Show show) : state_(std::make_shared<State>()) {
  state_->wanted = on;
  state_->kept = on;
  state_->send = std::move(send);
  state_->show = std::move(show);
}

bool ZUServerSwitch::isOn() const { return state_->wanted; }
bool ZUServerSwitch::kept() const { return state_->kept; }
bool ZUServerSwitch::isSending() const { return state_->sending; }
uint64_t ZUServerSwitch::fetchMark() const { return state_->turns; }

void ZUServerSwitch::turn(bool on) {
  // Counted even when the value stays the same or an ask is out, so each turn makes earlier fetch
  // marks stale.
  ++state_->turns;
  state_->wanted = on;
  if (!state_->sending) sendWanted(state_);
}

bool ZUServerSwitch::fetched(uint64_t mark, bool on) {
  if (mark != state_->turns || state_->sending) return false;
  state_->kept = on;
  state_->wanted = on;
  if (state_->show) state_->show(on);
  return true;
}

void ZUServerSwitch::sendWanted(const std::shared_ptr<State>& state) {
  if (state->wanted == state->kept || !state->send) return;
  const bool asked = state->wanted;
  const uint64_t turnsWhenAsked = state->turns;
  // Set before sending, so an answer that arrives inside the call can clear it.
  state->sending = true;
  // The answer holds the state: the person's last turn is still sent after the screen is gone.
  state->send(asked, [state, asked, turnsWhenAsked](bool keptIt) {
    state->sending = false;
    if (keptIt) state->kept = asked;
    // On, off, on with the first ask refused: turns is 3 against 1, so on is asked again. With no
    // later turn, the refusal falls through and off is shown.
    if (state->wanted != state->kept && (keptIt || state->turns != turnsWhenAsked)) {
      sendWanted(state);
      return;
    }
    if (!keptIt && state->wanted != state->kept) {
      state->wanted = state->kept;
      if (state->show) state->show(state->kept);
    }
  });
}
