/*
 * Keeps one table of builder functions by name for the whole program, runs them on request and
 * wakes what they return. Loading an unregistered name, or one with an empty function, gives an
 * empty list, so registration has to come first.
 */
#include "platform/ui/interface_builder.h"

#include <map>

#include "platform/ui/view.h"

namespace tavi {
namespace {

std::map<std::string, InterfaceBuilder::Builder, std::less<>>& registry() {
  static std::map<std::string, InterfaceBuilder::Builder, std::less<>> builders;
  return builders;
}

void awakeTree(UIView& view) {
  // A copy that owns the subviews, so an awakeFromNib that adds or removes views cannot upset the
  // loop.
  std::vector<std::shared_ptr<UIView>> subs = view.subviews();
  for (const auto& sub : subs) awakeTree(*sub);
  view.awakeFromNib();
}

}  // namespace

void InterfaceBuilder::registerNib(std::string name, Builder builder) { registry()[std::move(name)] = std::move(builder); }

bool InterfaceBuilder::hasNib(std::string_view name) { return registry().find(name) != registry().end(); }

void InterfaceBuilder::unregisterNib(std::string_view name) {
  auto it = registry().find(name);
  if (it != registry().end()) registry().erase(it);
}

std::vector<std::shared_ptr<Object>> InterfaceBuilder::loadNibNamed(std::string_view name,
                                                                    const std::shared_ptr<UIResponder>& owner) {
  auto it = registry().find(name);
  // An empty std::function would throw when called, so it counts as missing.
  if (it == registry().end() || !it->second) return {};
  Builder builder = it->second;  // a builder may register others
  std::vector<std::shared_ptr<Object>> objects = builder(owner);
  for (const auto& object : objects) {
    if (auto* view = dynamic_cast<UIView*>(object.get())) {
      awakeTree(*view);
    } else if (auto* responder = dynamic_cast<UIResponder*>(object.get())) {
      responder->awakeFromNib();
    }
  }
  if (owner) {
    // An owner that the builder also returned was woken in the loop above and must not be woken
    // twice.
    bool ownerListed = false;
    for (const auto& object : objects) ownerListed |= object.get() == owner.get();
    if (!ownerListed) owner->awakeFromNib();
  }
  return objects;
}

}  // namespace tavi
