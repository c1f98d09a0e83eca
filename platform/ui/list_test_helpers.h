// Test helpers for alerts, sheets, lists and scrolling: they do what a person's tap or drag would
// make the toolkit do (the same delegate calls in the same order), without needing a window.
// Main thread; tests only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/alert.h"

class UIScrollView;
class UIWindow;
class UITableView;
class UICollectionView;
struct NSIndexPath;

namespace tavi {

// The alert, alert view or action sheet on top, or nullptr when none shows.
std::shared_ptr<AlertPresentation> topAlert();
// Taps the button titled `title` of the alert on top. False when no alert shows or it has no such
// enabled button. An alert controller's handler runs when its dismissal ends (advance the clock
// by UIViewController::kTransitionDuration); alert views and sheets call their delegates at once.
[[nodiscard]] bool chooseAlertAction(const std::string& title);

// A drag of the content by `distance` (positive y scrolls down, as a finger moving up does) in a
// few moves, then a lift with `velocity` (content points per second in the scroll direction,
// zero for a finger that stops before lifting): the delegate hears exactly what a drag gives.
void scrollBy(UIScrollView& scrollView, CGPoint distance, CGPoint velocity = CGPointZero);

// A tap on the status bar: the one scroll view of the window that is shown and has scrollsToTop
// on scrolls to its top (asking its delegate); when several have it on, none does, as on the
// phone. Returns the scroll view that scrolled, or nullptr.
std::shared_ptr<UIScrollView> tapStatusBar(const std::shared_ptr<UIWindow>& window);

// A tap on the row: the table's delegate hears what a person's tap makes it hear. False when the
// row does not exist or was not selected.
[[nodiscard]] bool selectRow(UITableView& table, const NSIndexPath& indexPath);
// A swipe on the row and a tap on its button titled `title` (a row action or the delete button).
[[nodiscard]] bool swipeRow(UITableView& table, const NSIndexPath& indexPath, const std::string& title);

// A tap through the table's window at the middle of where its section index shows `title`. False
// when the table is not in a window, its index does not show that title, or the tap lands elsewhere.
[[nodiscard]] bool tapSectionIndexTitle(UITableView& table, const std::string& title);

// A tap on the collection's item (see UICollectionView::selectItemByUser).
[[nodiscard]] bool selectItem(UICollectionView& collection, const NSIndexPath& indexPath);

}  // namespace tavi
