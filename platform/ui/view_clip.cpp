#include "platform/ui/view_clip.h"

#include <memory>
#include <unordered_map>

#include "platform/ui/view.h"

namespace tavi {

namespace {

// Few views are marked; a view that went away leaves an expired entry that the next change sweeps.
std::unordered_map<const UIView*, std::weak_ptr<const UIView>>& markedViews() {
  static std::unordered_map<const UIView*, std::weak_ptr<const UIView>> views;
  return views;
}

}  // namespace

void setDrawsAboveSuperviewClip(UIView& view, bool above) {
  auto& views = markedViews();
  std::erase_if(views, [](const auto& entry) { return entry.second.expired(); });
  if (above) {
    views[&view] = view.sharedAs<UIView>();
  } else {
    views.erase(&view);
  }
}

bool drawsAboveSuperviewClip(const UIView& view) {
  const auto& views = markedViews();
  if (views.empty()) return false;
  const auto it = views.find(&view);
  // The same address may belong to a later view once the marked one went away.
  return it != views.end() && it->second.lock().get() == &view;
}

}  // namespace tavi
