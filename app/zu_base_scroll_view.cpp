/*
 * Makes the scroll view its own pan's delegate, so that pan waits for gestures on views whose
 * direct parent is a table view.
 */
#include "app/zu_base_scroll_view.h"

#include "platform/ui/table_view.h"

void ZUBaseScrollView::didInit() {
  UIScrollView::didInit();
  if (auto pan = panGestureRecognizer()) {
    pan->setDelegate(std::shared_ptr<UIGestureRecognizerDelegate>(sharedAs<ZUBaseScrollView>()));
  }
}

bool ZUBaseScrollView::shouldRequireFailureOf(UIGestureRecognizer&, UIGestureRecognizer& other) {
  auto view = other.view();
  auto parent = view ? view->superview() : nullptr;
  return std::dynamic_pointer_cast<UITableView>(parent) != nullptr;
}
