// A small event-driven state machine: named states, one level of super states (a sub state hands
// what it declines to its super state, one level up only), and deferred events replayed at the next
// change of state. Every event runs on the machine's own serial queue, so the handlers of one
// machine never run at the same time.
//
// Threads: start and onEvent may be called from any thread; they queue work that holds the machine
// weakly. switchTo, pushToSubstate, popSubstate and deferEvent are for handlers, on the queue.
#pragma once

#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tavi {
class SerialQueue;
}
class ZCStateMachine;

class ZCState : public std::enable_shared_from_this<ZCState> {
 public:
  // Each handler answers true when it handled the call.
  using EnterLeave = std::function<bool(ZCStateMachine&)>;
  using EventHandler =
      std::function<bool(ZCStateMachine&, int64_t event, const std::any& object, const std::any& extra)>;

  static std::shared_ptr<ZCState> stateWithName(std::string name, EnterLeave enter, EventHandler eventHandler,
                                                EnterLeave leave);
  // Makes this state (which must be held by a shared pointer) the super state of `state`. A cycle of
  // super states is logged (level 7) and left in place.
  void addSubState(const std::shared_ptr<ZCState>& state);

  std::string name;
  EnterLeave enterBlock;
  EventHandler eventHandlerBlock;
  EnterLeave leaveBlock;
  std::shared_ptr<ZCState> superState;
};

struct ZCFSMEvent {
  static ZCFSMEvent event(int64_t event, std::any object, std::any extra) {
    return ZCFSMEvent{event, std::move(object), std::move(extra)};
  }
  int64_t eventNumber = 0;
  std::any object;
  std::any extra;
};

class ZCStateMachine : public std::enable_shared_from_this<ZCStateMachine> {
 public:
  // The queue is labelled with the name; the owner is held weakly and not used by the machine.
  static std::shared_ptr<ZCStateMachine> initWithObject(std::weak_ptr<void> object, std::string name);
  ~ZCStateMachine();
  ZCStateMachine(const ZCStateMachine&) = delete;
  ZCStateMachine& operator=(const ZCStateMachine&) = delete;

  // False for a name already registered; the first state registered becomes current (no enter).
  [[nodiscard]] bool registerState(const std::shared_ptr<ZCState>& state);
  void setInitialState(const std::shared_ptr<ZCState>& state);
  void start();
  void onEvent(int64_t event, std::any object = {}, std::any extra = {});
  void deferEvent(int64_t event, std::any object = {}, std::any extra = {});
  void switchTo(const std::shared_ptr<ZCState>& state);
  [[nodiscard]] bool pushToSubstate(const std::shared_ptr<ZCState>& state);
  [[nodiscard]] bool popSubstate();
  [[nodiscard]] bool popSubstate(int count);

  const std::string& name() const { return name_; }
  std::shared_ptr<ZCState> currentState() const { return currentState_; }
  const std::weak_ptr<void>& object() const { return object_; }
  tavi::SerialQueue& workQueue() { return *workQueue_; }
  // Handles one event at once on the caller's thread (the queue's work; benchmarks call it directly).
  void handleEvent(int64_t event, const std::any& object, const std::any& extra);

 private:
  ZCStateMachine() = default;
  std::string name_;
  std::unique_ptr<tavi::SerialQueue> workQueue_;
  std::map<std::string, std::shared_ptr<ZCState>> states_;
  std::shared_ptr<ZCState> currentState_;
  std::deque<ZCFSMEvent> deferedEvents_;
  std::weak_ptr<void> object_;
};
