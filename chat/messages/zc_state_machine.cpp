/*
 * Runs named states on a serial queue: onEvent queues an event, handleEvent offers it to the
 * current state and then, if declined, to that state's direct super state. Handlers change state
 * through switchTo, which runs the leave and enter handlers and then queues the deferred events
 * again. States and deferred events have no lock, so they rely on the queue for order.
 */
#include "chat/messages/zc_state_machine.h"

#include <set>

#include "chat/client/util/zc_logger.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"

std::shared_ptr<ZCState> ZCState::stateWithName(std::string name, EnterLeave enter, EventHandler eventHandler,
                                                EnterLeave leave) {
  auto state = std::make_shared<ZCState>();
  state->name = std::move(name);
  state->enterBlock = std::move(enter);
  state->eventHandlerBlock = std::move(eventHandler);
  state->leaveBlock = std::move(leave);
  return state;
}

void ZCState::addSubState(const std::shared_ptr<ZCState>& state) {
  if (!state) return;
  // The link is set before the check, so a cycle stays in place after it is logged. After
  // a.addSubState(b), calling b.addSubState(a) walks from b to its super state a, which is the
  // state just added, and logs. The links are owning pointers, so such a pair keeps itself alive
  // until one link is reset.
  state->superState = shared_from_this();
  std::set<const ZCState*> seen;
  for (const ZCState* walk = this; walk != nullptr; walk = walk->superState.get()) {
    if (walk == state.get()) {
      ZCLog("state machine error, cycle sbuState", 7);
      break;
    }
    if (!seen.insert(walk).second) break;  // a cycle left by an earlier call
  }
}

std::shared_ptr<ZCStateMachine> ZCStateMachine::initWithObject(std::weak_ptr<void> object, std::string name) {
  // The constructor is private and out of reach of make_shared, hence the plain new.
  auto machine = std::shared_ptr<ZCStateMachine>(new ZCStateMachine());
  // Copied before the next line moves the name into the queue.
  machine->name_ = name;
  machine->workQueue_ = std::make_unique<tavi::SerialQueue>(std::move(name));
  machine->object_ = std::move(object);
  return machine;
}

// Defined here because the header only forward-declares SerialQueue, and unique_ptr needs the full
// type to destroy it.
ZCStateMachine::~ZCStateMachine() = default;

bool ZCStateMachine::registerState(const std::shared_ptr<ZCState>& state) {
  if (!state || states_.count(state->name)) return false;
  states_[state->name] = state;
  // Replaces a state given to setInitialState before the first registration, so call that
  // afterwards.
  if (states_.size() == 1) currentState_ = state;
  return true;
}

void ZCStateMachine::setInitialState(const std::shared_ptr<ZCState>& state) { currentState_ = state; }

void ZCStateMachine::start() {
  std::weak_ptr<ZCStateMachine> weak = shared_from_this();
  workQueue_->async([weak] {
    auto machine = weak.lock();
    if (!machine || !machine->currentState_) return;
    auto state = machine->currentState_;
    bool handled = state->enterBlock && state->enterBlock(*machine);
    if (!handled && state->superState && state->superState->enterBlock) state->superState->enterBlock(*machine);
  });
}

void ZCStateMachine::onEvent(int64_t event, std::any object, std::any extra) {
  std::weak_ptr<ZCStateMachine> weak = shared_from_this();
  workQueue_->async([weak, event, object = std::move(object), extra = std::move(extra)] {
    if (auto machine = weak.lock()) machine->handleEvent(event, object, extra);
  });
}

void ZCStateMachine::handleEvent(int64_t event, const std::any& object, const std::any& extra) {
  // The local copy keeps the state alive while its handler switches away. It also fixes who is
  // asked next: a handler that switches and then declines still passes the event to the old
  // state's super state.
  auto state = currentState_;
  if (!state) return;
  ZCLog(tavi::format("state %@ handle event %d", state->name, static_cast<long>(event)), 2);
  bool handled = state->eventHandlerBlock && state->eventHandlerBlock(*this, event, object, extra);
  if (!handled && state->superState && state->superState->eventHandlerBlock) {
    state->superState->eventHandlerBlock(*this, event, object, extra);
  }
}

void ZCStateMachine::deferEvent(int64_t event, std::any object, std::any extra) {
  deferedEvents_.push_back(ZCFSMEvent::event(event, std::move(object), std::move(extra)));
}

void ZCStateMachine::switchTo(const std::shared_ptr<ZCState>& state) {
  ZCLog(tavi::format("leave state %@ ", currentState_ ? currentState_->name : std::string()), 2);
  if (auto old = currentState_) {
    bool handled = old->leaveBlock && old->leaveBlock(*this);
    if (!handled && old->superState && old->superState->leaveBlock) old->superState->leaveBlock(*this);
  }
  currentState_ = state;
  // With no new state, the deferred events stay stored until a later switch to a real one.
  if (!state) return;
  ZCLog(tavi::format("to state %@ ", state->name), 2);
  bool handled = state->enterBlock && state->enterBlock(*this);
  if (!handled && state->superState && state->superState->enterBlock) state->superState->enterBlock(*this);
  size_t count = deferedEvents_.size();
  for (size_t i = 0; i < count && !deferedEvents_.empty(); ++i) {
    ZCFSMEvent next = std::move(deferedEvents_.front());
    deferedEvents_.pop_front();
    // Queues the event instead of handling it here, so it runs after the current handler returns
    // and behind events already waiting.
    onEvent(next.eventNumber, std::move(next.object), std::move(next.extra));
  }
}

bool ZCStateMachine::pushToSubstate(const std::shared_ptr<ZCState>& state) {
  if (!state || !currentState_ || state->superState.get() != currentState_.get()) return false;
  // The parent gets no leave call, and the enter handler still sees it as the current state.
  // Deferred events are not replayed.
  if (state->enterBlock) state->enterBlock(*this);
  currentState_ = state;
  return true;
}

bool ZCStateMachine::popSubstate() {
  if (!currentState_ || !currentState_->superState) return false;
  if (currentState_->leaveBlock) currentState_->leaveBlock(*this);
  currentState_ = currentState_->superState;
  return true;
}

bool ZCStateMachine::popSubstate(int count) {
  for (int i = 0; i < count; ++i) {
    // Levels already popped stay popped: with one super state above, a count of 2 pops once and
    // returns false.
    if (!popSubstate()) return false;
  }
  return true;
}
