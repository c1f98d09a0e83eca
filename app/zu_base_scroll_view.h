// ZUBaseScrollView: a scroll view whose own gestures wait for the gestures of table cells inside
// it (a cell's swipe wins over paging). Make it with tavi::makeUI. Main thread only.
#pragma once

#include "platform/ui/gesture.h"
#include "platform/ui/scroll_view.h"

class ZUBaseScrollView : public UIScrollView, public UIGestureRecognizerDelegate {
 public:
  using UIScrollView::UIScrollView;
  // Becomes the delegate of its own pan recogniser.
  void didInit() override;
  // True exactly when the other recogniser's view sits directly in a table view.
  bool shouldRequireFailureOf(UIGestureRecognizer& recognizer, UIGestureRecognizer& other) override;
};
