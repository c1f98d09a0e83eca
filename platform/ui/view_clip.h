// Views drawn above their superview's clip: a badge on a rounded picture stands over the picture's
// corner, where the picture's own clip would cut it away. Such a view is still its superview's
// subview (found, moved and removed with it); only drawing lets it out of that one clip (the clips
// of views further up still hold). Main thread only, like the views.
#pragma once

class UIView;

namespace tavi {

void setDrawsAboveSuperviewClip(UIView& view, bool above);
bool drawsAboveSuperviewClip(const UIView& view);

}  // namespace tavi
