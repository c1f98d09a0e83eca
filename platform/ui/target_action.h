// Target-action, the home platform's "send this selector to that object": a call bound to a target
// held weakly (or to the sender itself), with an identity so the same pair can be removed again.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/foundation/class_registry.h"

class UIEvent;

namespace tavi {

struct TargetAction {
  // Identity of the target and of the action, for removal and for "registered once" checks.
  const void* target = nullptr;
  std::string action;
  // Calls the action with the sender (a control, a bar item, a recogniser); does nothing once a
  // weakly held target is gone.
  std::function<void(Object* sender, UIEvent* event)> call;

  bool matches(const void* t, const std::string& a) const { return target == t && (a.empty() || action == a); }
};

template <class M>
  requires std::is_member_function_pointer_v<M>
std::string actionKey(M member) {
  std::string key(sizeof member, '\0');
  std::memcpy(key.data(), &member, sizeof member);
  return key;
}

// target->action(sender as S*), with the target held weakly.
template <class T, class S>
TargetAction bindAction(const std::shared_ptr<T>& target, void (T::*action)(S*)) {
  std::weak_ptr<T> weak = target;
  return {target.get(), actionKey(action), [weak, action](Object* sender, UIEvent*) {
            if (auto strong = weak.lock()) ((*strong).*action)(dynamic_cast<S*>(sender));
          }};
}
template <class T>
TargetAction bindAction(const std::shared_ptr<T>& target, void (T::*action)()) {
  std::weak_ptr<T> weak = target;
  return {target.get(), actionKey(action), [weak, action](Object*, UIEvent*) {
            if (auto strong = weak.lock()) ((*strong).*action)();
          }};
}
// For a target that outlives the sender by construction: the sender itself (a button that reports
// its own taps) or the sender's owner. Never for anything else.
template <class T, class S>
TargetAction bindActionUnretained(T* target, void (T::*action)(S*)) {
  return {target, actionKey(action), [target, action](Object* sender, UIEvent*) { (target->*action)(dynamic_cast<S*>(sender)); }};
}
template <class T>
TargetAction bindActionUnretained(T* target, void (T::*action)()) {
  return {target, actionKey(action), [target, action](Object*, UIEvent*) { (target->*action)(); }};
}
// A block with a name of its own (no target).
inline TargetAction bindBlock(std::string name, std::function<void(Object* sender)> block) {
  return {nullptr, std::move(name), [block = std::move(block)](Object* sender, UIEvent*) {
            if (block) block(sender);
          }};
}

}  // namespace tavi
