// Interface files: a screen, cell or view "loaded from the interface file named after its class"
// is a builder function registered here under that name. The builder makes the views in code, fills
// the owner's outlets (it knows the owner's class) and wires actions, and returns the file's
// top-level objects in order; a caller that wants "the second top-level object" indexes that list.
//
// Register builders from an explicit registration function (start-up or a test), like classes.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/responder.h"

class UIView;

namespace tavi {

class InterfaceBuilder {
 public:
  // `owner` is the object loading the file (a controller, a view, or null); a builder for a
  // controller sets its view (setView) or returns the root view first.
  using Builder = std::function<std::vector<std::shared_ptr<Object>>(const std::shared_ptr<UIResponder>& owner)>;

  // A later registration of the same name replaces the earlier one.
  static void registerNib(std::string name, Builder builder);
  static bool hasNib(std::string_view name);
  static void unregisterNib(std::string_view name);

  // Runs the builder, then awakeFromNib on every view of every top-level view's tree (children
  // first) and on the owner. Empty when no builder is registered under `name`.
  static std::vector<std::shared_ptr<Object>> loadNibNamed(std::string_view name,
                                                           const std::shared_ptr<UIResponder>& owner = nullptr);

  // The top-level object at `index` as a T; nullptr when missing or of another class.
  template <class T>
  static std::shared_ptr<T> loadObject(std::string_view name, size_t index = 0,
                                       const std::shared_ptr<UIResponder>& owner = nullptr) {
    auto objects = loadNibNamed(name, owner);
    if (index >= objects.size()) return nullptr;
    return std::dynamic_pointer_cast<T>(objects[index]);
  }
};

}  // namespace tavi
