// Between the recognisers and the window's event delivery (gesture.cpp). Not for users.
#pragma once

#include <memory>
#include <vector>

class UIGestureRecognizer;

namespace tavi::ui_detail {

// Recognisers taking part in the touches under way (and those still deciding after them).
std::vector<std::shared_ptr<UIGestureRecognizer>> activeRecognizers();
// A recogniser recognised: competitors fail, and the view's touches are cancelled if it says so.
void recognizerRecognized(UIGestureRecognizer& recognizer);
// A recogniser reached Failed, Ended or Cancelled: recognisers waiting for it look again.
void recognizerFinished(UIGestureRecognizer& recognizer);

}  // namespace tavi::ui_detail
