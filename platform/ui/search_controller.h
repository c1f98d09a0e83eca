// UISearchController: a search bar that, once a person starts typing in it (or the owner sets it
// active), shows a result screen over the screen the bar sits in and tells an updater of every
// change of the text.
//
// Presentation: the context is the screen whose view holds the search bar (the nearest ancestor view
// that is a controller's root). Becoming active: the delegate hears willPresent, the context's
// navigation bar hides when hidesNavigationBarDuringPresentation, the bar shows its cancel button,
// the result screen becomes a child of the context with its view under the bar's bottom edge to the
// context's bottom (hidden while the text is empty), the updater is told once and the delegate hears
// didPresent. Every change of the text tells the updater again. The cancel button (or setActive
// false) dismisses: willDismiss, the field gives up the keyboard, the result screen leaves the
// context, the navigation bar comes back, the cancel button hides, then didDismiss. The text stays.
//
// The search controller is the search bar's delegate; an owner that wants the bar's own calls (its
// cancel button, the search key) sets searchBarDelegate, which hears each of them after the
// controller. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/bars.h"
#include "platform/ui/view_controller.h"

class UISearchController;

class UISearchResultsUpdating {
 public:
  virtual ~UISearchResultsUpdating() = default;
  virtual void updateSearchResultsForSearchController(UISearchController& controller) = 0;
};

class UISearchControllerDelegate {
 public:
  virtual ~UISearchControllerDelegate() = default;
  virtual void willPresentSearchController(UISearchController&) {}
  virtual void didPresentSearchController(UISearchController&) {}
  virtual void willDismissSearchController(UISearchController&) {}
  virtual void didDismissSearchController(UISearchController&) {}
};

class UISearchController : public UIViewController {
 public:
  explicit UISearchController(std::shared_ptr<UIViewController> searchResultsController);
  ~UISearchController() override;
  void didInit() override;

  std::shared_ptr<UISearchBar> searchBar() const { return searchBar_; }
  std::shared_ptr<UIViewController> searchResultsController() const { return results_; }
  void setSearchResultsUpdater(const std::shared_ptr<UISearchResultsUpdating>& updater) { updater_ = updater; }
  void setDelegate(const std::shared_ptr<UISearchControllerDelegate>& delegate) { delegate_ = delegate; }
  void setSearchBarDelegate(const std::shared_ptr<UISearchBarDelegate>& delegate) { barDelegate_ = delegate; }
  std::shared_ptr<UISearchBarDelegate> searchBarDelegate() const { return barDelegate_.lock(); }

  bool hidesNavigationBarDuringPresentation() const { return hidesNavigationBar_; }
  void setHidesNavigationBarDuringPresentation(bool hides) { hidesNavigationBar_ = hides; }
  bool dimsBackgroundDuringPresentation() const { return dimsBackground_; }
  void setDimsBackgroundDuringPresentation(bool dims) { dimsBackground_ = dims; }

  bool isActive() const { return active_; }
  void setActive(bool active);

 private:
  class BarAdapter;
  friend class BarAdapter;
  void present();
  void dismiss();
  void textChanged();
  std::shared_ptr<UIViewController> context() const;

  std::shared_ptr<UIViewController> results_;
  std::shared_ptr<UISearchBar> searchBar_;
  std::shared_ptr<BarAdapter> adapter_;
  std::weak_ptr<UISearchResultsUpdating> updater_;
  std::weak_ptr<UISearchControllerDelegate> delegate_;
  std::weak_ptr<UISearchBarDelegate> barDelegate_;
  std::weak_ptr<UIViewController> presentedIn_;
  bool hidesNavigationBar_ = true;
  bool dimsBackground_ = true;
  bool active_ = false;
  bool hidNavigationBar_ = false;
};
