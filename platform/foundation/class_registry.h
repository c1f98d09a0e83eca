// Classes found by name at run time: screens made from a class name, message contents by their
// object name, notification names built from class names. A class registers its name, its
// superclass's name and (unless abstract) a factory; objects then answer className() and
// isKindOfClass() by those names.
//
// Register from an explicit function that start-up (or a test) calls, not from a static
// initializer: the linker drops an object file of a static library that nothing else references,
// and its registrations with it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace tavi {

// Base of every class that can be made or recognised by name.
class Object {
 public:
  virtual ~Object();

  // The registered name of this object's class. An object of an unregistered class answers its
  // C++ type name ("Outer::Inner"), so that names built from it stay distinct.
  std::string className() const;
  // True when this object's class is `name` or registered as a descendant of it.
  bool isKindOfClass(std::string_view name) const;
  // True when this object's class is exactly `name`.
  bool isMemberOfClass(std::string_view name) const;
};

// The process's registry. Safe from any thread; factories run outside the registry's lock, so a
// factory may itself create registered objects.
class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Object>()>;

  static ClassRegistry& shared();

  // Registers `name` as a subclass of `superclassName` ("" for a root class), made by `factory`
  // (empty for a class that cannot be made by name), for objects of dynamic C++ type `type`.
  // The first registration of a name wins: a second one returns false and changes nothing.
  bool registerClass(std::string name, std::string superclassName, std::type_index type, Factory factory);

  bool containsClass(std::string_view name) const;
  // Every registered name, sorted.
  std::vector<std::string> classNames() const;
  // A new object of the class; nullptr for an unknown name or a class without a factory.
  std::shared_ptr<Object> createObject(std::string_view name) const;
  // The registered superclass name ("" for a root); nullopt for an unknown class.
  std::optional<std::string> superclassName(std::string_view name) const;
  // True when `name` is `ancestor` or has it in its chain of registered superclasses. A chain may
  // pass through names registered later than their subclasses.
  bool isSubclassOf(std::string_view name, std::string_view ancestor) const;
  // The name registered for a C++ type, if any.
  std::optional<std::string> nameForType(std::type_index type) const;

  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;

 private:
  struct Entry {
    std::string superclassName;
    Factory factory;
  };

 public:
  // Tests: `name` registered as given while this lives, over what was registered under it before
  // (the first registration winning for good, a test that wants another class there for a while
  // needs this). When it goes, the former registration is back, or the name unknown again. Ends in
  // the reverse order of making when several cover one name.
  class ScopedOverride {
   public:
    ScopedOverride(std::string name, std::string superclassName, std::type_index type, Factory factory);
    ~ScopedOverride();
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

   private:
    std::string name_;
    std::type_index type_;
    std::optional<Entry> former_;
    std::optional<std::string> formerNameOfType_;
  };

 private:
  ClassRegistry() = default;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> classes_;
  std::unordered_map<std::type_index, std::string> names_;
};

// Registers T (an Object) under `name` with its superclass name. Default-constructible, concrete
// classes get a factory; others are registered for names and kinds only.
template <class T>
ClassRegistry::Factory factoryOf() {
  static_assert(std::is_base_of_v<Object, T>, "registered classes derive from tavi::Object");
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
    return [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); };
  } else {
    return {};
  }
}

template <class T>
bool registerClass(std::string name, std::string superclassName = {}) {
  return ClassRegistry::shared().registerClass(std::move(name), std::move(superclassName), typeid(T), factoryOf<T>());
}

// Tests: T under `name` until the returned override goes (see ClassRegistry::ScopedOverride).
template <class T>
std::unique_ptr<ClassRegistry::ScopedOverride> overrideClass(std::string name, std::string superclassName = {}) {
  return std::make_unique<ClassRegistry::ScopedOverride>(std::move(name), std::move(superclassName), typeid(T),
                                                         factoryOf<T>());
}

// A new object of the class named `name` when it is a T; nullptr otherwise.
template <class T>
std::shared_ptr<T> createObject(std::string_view name) {
  return std::dynamic_pointer_cast<T>(ClassRegistry::shared().createObject(name));
}

}  // namespace tavi
