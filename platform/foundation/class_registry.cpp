/*
 * Keeps the process's table of class names and answers questions about names and kinds from it.
 * One map leads from a name to its superclass name and factory, the other from a C++ type to its
 * name; one mutex guards both. An Object finds its name through its dynamic type, and kinds are
 * then decided by walking superclass names, not by C++ inheritance.
 */
#include "platform/foundation/class_registry.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

namespace tavi {
namespace {

// __cxa_demangle() allocates its result with malloc, hence free(), which also accepts the null of
// a failure. In that case the raw type name is returned.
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
  // Object has virtual methods, so typeid gives the most derived class. In a constructor or
  // destructor it gives the class whose body is running.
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
  // emplace keeps an existing entry, so a type registered under two names answers with the first.
  // It must come before the next line, which moves `name` away.
  names_.emplace(type, name);
  classes_.emplace(std::move(name), Entry{std::move(superclassName), std::move(factory)});
  return true;
}

ClassRegistry::ScopedOverride::ScopedOverride(std::string name, std::string superclassName, std::type_index type,
                                              Factory factory)
    : name_(std::move(name)), type_(type) {
  auto& registry = ClassRegistry::shared();
  std::lock_guard<std::mutex> lock(registry.mutex_);
  // What the name and the type stood for is saved separately, since either may have been
  // registered without the other.
  if (auto found = registry.classes_.find(name_); found != registry.classes_.end()) former_ = found->second;
  if (auto found = registry.names_.find(type_); found != registry.names_.end()) formerNameOfType_ = found->second;
  registry.classes_.insert_or_assign(name_, Entry{std::move(superclassName), std::move(factory)});
  registry.names_.insert_or_assign(type_, name_);
}

ClassRegistry::ScopedOverride::~ScopedOverride() {
  auto& registry = ClassRegistry::shared();
  std::lock_guard<std::mutex> lock(registry.mutex_);
  // Each override restores what it saw when made. Of two on one name, the later holds the
  // earlier's entry, so it has to end first.
  if (former_) {
    registry.classes_.insert_or_assign(name_, std::move(*former_));
  } else {
    registry.classes_.erase(name_);
  }
  if (formerNameOfType_) {
    registry.names_.insert_or_assign(type_, *formerNameOfType_);
  } else {
    registry.names_.erase(type_);
  }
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
    // The factory is copied and called after the lock is released; the mutex is not recursive, so
    // a factory that uses the registry would otherwise deadlock.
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
    // Compared before the lookup, so a name counts as its own descendant and an ancestor matches
    // even when it is not registered itself.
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
