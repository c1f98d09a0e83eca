/*
 * Turns a test's intent into the calls that user input would cause on alerts, scroll views, tables
 * and collections. Most helpers hand over to the control's own method and return its answer; the
 * section index tap instead goes through the window at a computed point. No state is kept between
 * calls.
 */
#include "platform/ui/list_test_helpers.h"

#include <algorithm>

#include "platform/ui/collection_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace tavi {

std::shared_ptr<AlertPresentation> topAlert() {
  auto alerts = visibleAlerts();
  return alerts.empty() ? nullptr : alerts.back();
}

bool chooseAlertAction(const std::string& title) {
  auto alert = topAlert();
  return alert && alert->chooseButton(title);
}

void scrollBy(UIScrollView& scrollView, CGPoint distance, CGPoint velocity) {
  constexpr int kMoves = 4;
  scrollView.dragBegan();
  // Each move passes the total offset since the start, not a step: a distance of 100 gives -25,
  // -50, -75 and -100.
  for (int i = 1; i <= kMoves; ++i) {
    // The finger moves opposite to the content's scrolling.
    scrollView.dragMoved(CGPointMake(-distance.x * i / kMoves, -distance.y * i / kMoves));
  }
  scrollView.dragEnded(CGPointMake(-velocity.x, -velocity.y));
}

std::shared_ptr<UIScrollView> tapStatusBar(const std::shared_ptr<UIWindow>& window) {
  std::shared_ptr<UIScrollView> candidate;
  for (const auto& scroll : findViews<UIScrollView>(window)) {
    if (!scroll->scrollsToTop() || !isVisibleOnScreen(*scroll)) continue;
    // A second eligible scroll view ends the search before anything has scrolled, which is why
    // scrollToTop waits until the loop is over.
    if (candidate) return nullptr;
    candidate = scroll;
  }
  return candidate && candidate->scrollToTop() ? candidate : nullptr;
}

bool selectRow(UITableView& table, const NSIndexPath& indexPath) { return table.selectRowByUser(indexPath); }

bool swipeRow(UITableView& table, const NSIndexPath& indexPath, const std::string& title) {
  return table.chooseSwipeAction(indexPath, title);
}

bool tapSectionIndexTitle(UITableView& table, const std::string& title) {
  auto window = table.window();
  // Layout runs first so that the strip and its title rectangles match the table's current
  // content.
  table.layoutIfNeeded();
  auto strip = findView<UITableViewIndex>(table.sharedAs<UITableView>());
  if (!window || !strip || !isVisibleOnScreen(*strip)) return false;
  const auto& titles = strip->titles();
  auto it = std::find(titles.begin(), titles.end(), title);
  if (it == titles.end()) return false;
  const CGRect rect = strip->rectForTitleAtIndex(static_cast<long>(it - titles.begin()));
  return tapPoint(window, strip->convertPointToView(CGPointMake(CGRectGetMidX(rect), CGRectGetMidY(rect)), nullptr)) == strip;
}

bool selectItem(UICollectionView& collection, const NSIndexPath& indexPath) {
  return collection.selectItemByUser(indexPath);
}

}  // namespace tavi
