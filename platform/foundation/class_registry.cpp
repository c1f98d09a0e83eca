#include "platform/foundation/class_registry.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

namespace tavi {
namespace {

std::string demangled(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string result = (status == 0 && name) ? name : type.name();
  std::free(name);
  return result;
}

}  // namespace

Object::~Object() = default;

std::string Object::className() const {
  const std::type_info& type = typeid(*this);
  if (auto name = ClassRegistry::shared().nameForType(type)) return *name;
  return demangled(type);
}

bool Object::isKindOfClass(std::string_view name) const {
  return ClassRegistry::shared().isSubclassOf(className(), name);
}

bool Object::isMemberOfClass(std::string_view name) const { return className() == name; }

ClassRegistry& ClassRegistry::shared() {
  // Leaked on purpose: objects may ask for their names during static destruction.
  static ClassRegistry* registry = new ClassRegistry;
  return *registry;
}

bool ClassRegistry::registerClass(std::string name, std::string superclassName, std::type_index type,
                                  Factory factory) {
  if (name.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (classes_.count(name)) return false;
  names_.emplace(type, name);
  classes_.emplace(std::move(name), Entry{std::move(superclassName), std::move(factory)});
  return true;
}

bool ClassRegistry::containsClass(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return classes_.count(std::string(name)) != 0;
}

std::vector<std::string> ClassRegistry::classNames() const {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    names.reserve(classes_.size());
    for (const auto& entry : classes_) names.push_back(entry.first);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<Object> ClassRegistry::createObject(std::string_view name) const {
  Factory factory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = classes_.find(std::string(name));
    if (found == classes_.end()) return nullptr;
    factory = found->second.factory;
  }
  return factory ? factory() : nullptr;
}

std::optional<std::string> ClassRegistry::superclassName(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = classes_.find(std::string(name));
  if (found == classes_.end()) return std::nullopt;
  return found->second.superclassName;
}

bool ClassRegistry::isSubclassOf(std::string_view name, std::string_view ancestor) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string current(name);
  // Bounded by the number of classes, so that a mistaken cycle cannot hang the caller.
  for (size_t steps = 0; steps <= classes_.size(); ++steps) {
    if (current == ancestor) return true;
    auto found = classes_.find(current);
    if (found == classes_.end() || found->second.superclassName.empty()) return false;
    current = found->second.superclassName;
  }
  return false;
}

std::optional<std::string> ClassRegistry::nameForType(std::type_index type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = names_.find(type);
  if (found == names_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tavi
