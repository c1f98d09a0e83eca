// Values attached to views from outside their class (what associated objects were): one value per
// live view, found by the view. An entry whose view is gone is never returned and is dropped on the
// next change. Main thread only, like the views.
#pragma once

#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/ui/view.h"

namespace tavi {

template <class Value>
class ViewAssociations {
 public:
  // The value attached to `view`, if any.
  const Value* get(const UIView& view) const {
    auto it = entries_.find(&view);
    if (it == entries_.end() || it->second.view.expired() || it->second.view.lock().get() != &view) return nullptr;
    return &it->second.value;
  }
  void set(const std::shared_ptr<UIView>& view, Value value) {
    prune();
    entries_[view.get()] = Entry{view, std::move(value)};
  }
  void erase(const UIView& view) { entries_.erase(&view); }

 private:
  struct Entry {
    std::weak_ptr<UIView> view;
    Value value;
  };
  void prune() {
    for (auto it = entries_.begin(); it != entries_.end();) {
      it = it->second.view.expired() ? entries_.erase(it) : std::next(it);
    }
  }
  std::unordered_map<const UIView*, Entry> entries_;
};

}  // namespace tavi
