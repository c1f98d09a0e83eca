// Frames set from a layout pass that holds its subviews weakly: a subview dropped since (or never
// made by the interface file) is passed over rather than revived.
#pragma once

#include <memory>

#include "platform/ui/geometry.h"

namespace tavi {

template <class View>
void setFrameIfAlive(const std::weak_ptr<View>& view, CGRect frame) {
  if (auto alive = view.lock()) alive->setFrame(frame);
}

}  // namespace tavi
