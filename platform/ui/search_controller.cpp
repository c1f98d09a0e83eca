/*
 * Turns the search bar's callbacks into the showing and hiding of a result screen. The bar calls
 * BarAdapter, which changes the controller's state and passes the call on to the owner's bar
 * delegate. setActive compares the wanted state with active_ and runs present or dismiss; text
 * changes in between reach the updater through textChanged. hidNavigationBar_ and presentedIn_
 * carry facts from present over to dismiss.
 */
#include "platform/ui/search_controller.h"

#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"

// With no bar delegate set, the should questions answer true, so editing is allowed by default.
class UISearchController::BarAdapter : public UISearchBarDelegate {
 public:
  explicit BarAdapter(UISearchController* owner) : owner_(owner) {}
  bool searchBarShouldBeginEditing(UISearchBar& bar) override {
    auto d = owner_->searchBarDelegate();
    return !d || d->searchBarShouldBeginEditing(bar);
  }
  void searchBarTextDidBeginEditing(UISearchBar& bar) override {
    // Presents before forwarding, so the bar delegate already finds the controller active.
    if (!owner_->active_) owner_->setActive(true);
    if (auto d = owner_->searchBarDelegate()) d->searchBarTextDidBeginEditing(bar);
  }
  bool searchBarShouldEndEditing(UISearchBar& bar) override {
    auto d = owner_->searchBarDelegate();
    return !d || d->searchBarShouldEndEditing(bar);
  }
  void searchBarTextDidEndEditing(UISearchBar& bar) override {
    if (auto d = owner_->searchBarDelegate()) d->searchBarTextDidEndEditing(bar);
  }
  void textDidChange(UISearchBar& bar, const std::string& text) override {
    owner_->textChanged();
    if (auto d = owner_->searchBarDelegate()) d->textDidChange(bar, text);
  }
  bool shouldChangeTextInRange(UISearchBar& bar, tavi::Utf16Range range, const std::string& text) override {
    auto d = owner_->searchBarDelegate();
    return !d || d->shouldChangeTextInRange(bar, range, text);
  }
  void searchBarSearchButtonClicked(UISearchBar& bar) override {
    if (auto d = owner_->searchBarDelegate()) d->searchBarSearchButtonClicked(bar);
  }
  void searchBarCancelButtonClicked(UISearchBar& bar) override {
    // The delegate's handler may drop the last outside reference to the controller, and setActive
    // still has to run on it afterwards.
    auto keep = owner_->sharedAs<UISearchController>();
    if (auto d = owner_->searchBarDelegate()) d->searchBarCancelButtonClicked(bar);
    owner_->setActive(false);
  }

 private:
  UISearchController* owner_;  // the controller owns the adapter
};

UISearchController::UISearchController(std::shared_ptr<UIViewController> searchResultsController)
    : results_(std::move(searchResultsController)) {
  adapter_ = std::make_shared<BarAdapter>(this);
}

UISearchController::~UISearchController() {
  // The bar is shared and can outlive this controller, while the adapter holds a plain pointer
  // back to it.
  if (searchBar_) searchBar_->setDelegate(nullptr);
}

void UISearchController::didInit() {
  UIViewController::didInit();
  searchBar_ = tavi::makeUI<UISearchBar>(CGRectMake(0, 0, 320, 44));
  searchBar_->setDelegate(adapter_);
}

// Starts at the bar's superview and returns null when the bar is in no view; present then still
// becomes active but shows no results.
std::shared_ptr<UIViewController> UISearchController::context() const {
  for (auto view = searchBar_ ? searchBar_->superview() : nullptr; view; view = view->superview()) {
    if (auto owner = view->viewController()) return owner;
  }
  return nullptr;
}

void UISearchController::setActive(bool active) {
  if (active == active_) return;
  active ? present() : dismiss();
}

void UISearchController::present() {
  auto keep = sharedAs<UISearchController>();
  auto owner = context();
  // Set before the delegate is told, so a setActive(true) from inside willPresent returns at once.
  active_ = true;
  if (auto d = delegate_.lock()) d->willPresentSearchController(*this);
  // Remembers whether this presentation hid the bar, so that dismiss leaves one that was already
  // hidden alone.
  hidNavigationBar_ = false;
  if (owner && hidesNavigationBar_) {
    if (auto navigation = owner->navigationController(); navigation && !navigation->isNavigationBarHidden()) {
      navigation->setNavigationBarHidden(true, false);
      hidNavigationBar_ = true;
    }
  }
  searchBar_->setShowsCancelButton(true);
  if (owner && results_) {
    owner->addChildViewController(results_);
    auto view = results_->view();
    auto root = owner->view();
    // Hiding the navigation bar can move the search bar, so pending layout must run before its
    // position is measured.
    root->layoutIfNeeded();
    const CGRect bar = searchBar_->convertRectToView(searchBar_->bounds(), root.get());
    // A bar at y 64 with height 44 gives a top of 108; in a root 568 high the results get 460. A
    // bar past the bottom gives height 0.
    const CGFloat top = bar.origin.y + bar.size.height;
    view->setFrame(CGRectMake(0, top, root->bounds().size.width, std::max<CGFloat>(0, root->bounds().size.height - top)));
    view->setHidden(searchBar_->text().empty());
    root->addSubview(view);
    results_->didMoveToParentViewController(owner);
    presentedIn_ = owner;
  }
  if (auto updater = updater_.lock()) updater->updateSearchResultsForSearchController(*this);
  if (auto d = delegate_.lock()) d->didPresentSearchController(*this);
}

void UISearchController::dismiss() {
  auto keep = sharedAs<UISearchController>();
  if (auto d = delegate_.lock()) d->willDismissSearchController(*this);
  // Cleared before the keyboard goes, so a text change set off by resigning is ignored by
  // textChanged.
  active_ = false;
  searchBar_->resignFirstResponder();
  // Without a context the results were not added, and there is no parent to leave.
  if (results_ && results_->parentViewController()) {
    results_->willMoveToParentViewController(nullptr);
    results_->view()->removeFromSuperview();
    results_->removeFromParentViewController();
  }
  if (auto owner = presentedIn_.lock(); owner && hidNavigationBar_) {
    if (auto navigation = owner->navigationController()) navigation->setNavigationBarHidden(false, false);
  }
  hidNavigationBar_ = false;
  presentedIn_.reset();
  searchBar_->setShowsCancelButton(false);
  if (auto d = delegate_.lock()) d->didDismissSearchController(*this);
}

void UISearchController::textChanged() {
  if (!active_) return;
  // Checking isViewLoaded first keeps a mere text change from loading the result view.
  if (results_ && results_->isViewLoaded()) results_->view()->setHidden(searchBar_->text().empty());
  if (auto updater = updater_.lock()) updater->updateSearchResultsForSearchController(*this);
}
