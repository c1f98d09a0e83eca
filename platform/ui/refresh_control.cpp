/*
 * Keeps a refresh state on a component that sits inside a scroll view and watches it. Joining a
 * scroll view registers the component as observer and records the list's insets; offset and pan
 * callbacks then move the state, and the virtual setState applies what follows from it. The header
 * makes room through the top inset while refreshing, whereas the footer holds its bottom room for
 * as long as it is attached. Both post the refreshing block to the main loop, so it runs after the
 * callback that caused it.
 */
#include "platform/ui/refresh_control.h"

#include "platform/foundation/run_loop.h"
#include "platform/ui/table_view.h"

namespace tavi {

void RefreshComponent::didInit() {
  // prepare() is virtual and runs here, after construction, so the subclass version is reached.
  // make() assigns refreshingBlock only after this returns, so prepare() cannot rely on it.
  UIView::didInit();
  setBackgroundColor(UIColor::clearColor());
  prepare();
}

void RefreshComponent::setState(RefreshState state) {
  state_ = state;
  setNeedsLayout();
}

void RefreshComponent::beginRefreshing() {
  if (isRefreshing()) return;
  setState(RefreshState::Refreshing);
}

void RefreshComponent::endRefreshing() { setState(RefreshState::Idle); }

void RefreshComponent::executeRefreshingCallback() {
  // The posted task holds the component weakly and checks the state again when it runs: if the
  // component is gone or endRefreshing came first, the block is skipped.
  std::weak_ptr<RefreshComponent> weak = sharedAs<RefreshComponent>();
  RunLoop::main().post([weak] {
    auto self = weak.lock();
    if (self && self->isRefreshing() && self->refreshingBlock) self->refreshingBlock();
  });
}

void RefreshComponent::layoutSubviews() {
  UIView::layoutSubviews();
  if (auto scroll = scrollView()) placeOnScrollView(*scroll);
  placeSubviews();
}

void RefreshComponent::didMoveToSuperview() {
  UIView::didMoveToSuperview();
  auto previous = scrollView_.lock();
  auto scroll = std::dynamic_pointer_cast<UIScrollView>(superview());
  // Staying on the same scroll view must not record the insets again, because during a refresh
  // they include the header's own height.
  if (previous == scroll) return;
  if (previous) previous->removeObserver(this);
  scrollView_ = scroll;
  if (!scroll) return;
  originalInset_ = scroll->contentInset();
  scroll->setAlwaysBounceVertical(true);
  scroll->addObserver(sharedAs<RefreshComponent>());
  placeOnScrollView(*scroll);
  placeSubviews();
}

// Header

namespace {

// Above the content lies what the list's top inset leaves visible: under a navigation bar, the strip
// behind the status bar. A header nobody pulls must not show there.
void showOnlyWhilePulled(RefreshHeader& header, UIScrollView& scrollView) {
  // With a top inset of 64 the list rests at offset -64, where an idle header is hidden; at -65 it
  // shows.
  const bool pulled = scrollView.contentOffset().y < -scrollView.contentInset().top;
  header.setHidden(header.state() == RefreshState::Idle && !pulled);
}

}  // namespace

void RefreshHeader::prepare() { setFrame(CGRectMake(0, -kHeight, 0, kHeight)); }

void RefreshHeader::placeOnScrollView(UIScrollView& scrollView) {
  // Always just above the content: the list's top inset (a bar's, or the header's own while it
  // refreshes) only uncovers it, and never moves it into the first row.
  setFrame(CGRectMake(0, -kHeight, scrollView.bounds().size.width, kHeight));
  showOnlyWhilePulled(*this, scrollView);
}

void RefreshHeader::setState(RefreshState state) {
  // Read before the base overwrites it, since the Idle branch below acts only when coming from
  // Refreshing.
  const RefreshState old = this->state();
  if (state == old) return;
  RefreshComponent::setState(state);
  auto scroll = scrollView();
  if (!scroll) return;
  showOnlyWhilePulled(*this, *scroll);
  if (state == RefreshState::Refreshing) {
    UIEdgeInsets inset = scroll->contentInset();
    // Counted from the recorded inset, not the current one: 64 becomes 118 and the list scrolls to
    // -118. The other edges are kept as they are, including room a footer added at the bottom.
    inset.top = originalInset_.top + kHeight;
    scroll->setContentInset(inset);
    scroll->setContentOffset(CGPointMake(scroll->contentOffset().x, -inset.top), true);
    executeRefreshingCallback();
  } else if (state == RefreshState::Idle && old == RefreshState::Refreshing) {
    UIEdgeInsets inset = scroll->contentInset();
    // A list still showing the header is scrolled back, for example from -118 to -64. One the
    // reader has scrolled to 300 stays there, and one under a finger is left to the finger.
    const bool showingHeader = scroll->contentOffset().y < -originalInset_.top;
    inset.top = originalInset_.top;
    scroll->setContentInset(inset);
    if (showingHeader && !scroll->isDragging()) {
      scroll->setContentOffset(CGPointMake(scroll->contentOffset().x, -inset.top), true);
    }
  }
}

void RefreshHeader::scrollViewContentOffsetDidChange(UIScrollView& scrollView) {
  showOnlyWhilePulled(*this, scrollView);
  // While refreshing, the inset contains the header's height and must not become the original.
  // setState records Refreshing before it changes the inset, so callbacks from that change stop
  // here too.
  if (state() == RefreshState::Refreshing) return;
  originalInset_ = scrollView.contentInset();
  const double offsetY = scrollView.contentOffset().y;
  const double appearsAt = -originalInset_.top;
  if (offsetY > appearsAt) return;
  // With no top inset the threshold is -54: at -55 a dragged header becomes Pulling, and back at
  // -54 it returns to Idle. Without a finger on the list neither change happens.
  const double pullingAt = appearsAt - kHeight;
  if (!scrollView.isDragging()) return;
  if (state() == RefreshState::Idle && offsetY < pullingAt) {
    setState(RefreshState::Pulling);
  } else if (state() == RefreshState::Pulling && offsetY >= pullingAt) {
    setState(RefreshState::Idle);
  }
}

void RefreshHeader::scrollViewPanStateDidChange(UIScrollView&, UIGestureRecognizerState state) {
  if (state == UIGestureRecognizerState::Ended && this->state() == RefreshState::Pulling) beginRefreshing();
}

// Footer

void RefreshAutoFooter::prepare() { setFrame(CGRectMake(0, 0, 0, kHeight)); }

void RefreshAutoFooter::placeOnScrollView(UIScrollView& scrollView) {
  // The height comes from the frame, not kHeight, so a subclass may set another in prepare().
  setFrame(CGRectMake(0, scrollView.contentSize().height, scrollView.bounds().size.width, frame().size.height));
}

void RefreshAutoFooter::setState(RefreshState state) {
  if (state == this->state()) return;
  RefreshComponent::setState(state);
  if (state == RefreshState::Refreshing) executeRefreshingCallback();
}

void RefreshAutoFooter::didMoveToSuperview() {
  // The base call replaces the recorded scroll view, so the old one has to be fetched first to
  // give its room back.
  auto before = scrollView();
  RefreshComponent::didMoveToSuperview();
  auto after = scrollView();
  if (before == after) return;
  // The footer's room below the content belongs to the footer: given on arrival, taken on leaving.
  if (before) {
    UIEdgeInsets inset = before->contentInset();
    // Takes off the amount that was added, which stays right even if the footer's height has
    // changed since.
    inset.bottom -= insetAdded_;
    before->setContentInset(inset);
    insetAdded_ = 0;
  }
  if (after) {
    updateAutomaticHidden(*after);
    UIEdgeInsets inset = after->contentInset();
    insetAdded_ = frame().size.height;
    inset.bottom += insetAdded_;
    after->setContentInset(inset);
    // Starting from the current offset keeps the first callback from counting the list's existing
    // position as a move down.
    lastOffsetY_ = after->contentOffset().y;
  }
}

bool RefreshAutoFooter::contentFillsView(const UIScrollView& scrollView) const {
  return scrollView.contentInset().top + scrollView.contentSize().height > scrollView.bounds().size.height;
}

void RefreshAutoFooter::scrollViewContentSizeDidChange(UIScrollView& scrollView) {
  placeOnScrollView(scrollView);
  updateAutomaticHidden(scrollView);
}

void RefreshAutoFooter::setAutomaticallyHidden(bool on) {
  automaticallyHidden_ = on;
  if (auto scroll = scrollView()) {
    updateAutomaticHidden(*scroll);
  } else if (!on) {
    setHidden(false);
  }
}

void RefreshAutoFooter::updateAutomaticHidden(UIScrollView& scrollView) {
  if (!automaticallyHidden_) return;
  bool empty = scrollView.contentSize().height <= 0;
  // A table may have content height from other things than rows, so its rows are counted over its
  // sections instead.
  if (auto* table = dynamic_cast<UITableView*>(&scrollView)) {
    long rows = 0;
    for (long section = 0; section < table->numberOfSections(); ++section) rows += table->numberOfRowsInSection(section);
    empty = rows == 0;
  }
  setHidden(empty);
}

void RefreshAutoFooter::scrollViewContentOffsetDidChange(UIScrollView& scrollView) {
  const double offsetY = scrollView.contentOffset().y;
  const bool movedDown = offsetY > lastOffsetY_;
  // Stored before the early return, so the direction is measured from the previous callback even
  // while the footer is hidden or busy.
  lastOffsetY_ = offsetY;
  if (isHidden() || state() != RefreshState::Idle || !movedDown || !contentFillsView(scrollView)) return;
  // The offset at which the end of the bottom inset meets the view's lower edge: content 1200,
  // view 600 and inset 44 give 644.
  const double endAt = scrollView.contentSize().height - scrollView.bounds().size.height + scrollView.contentInset().bottom;
  if (offsetY >= endAt) beginRefreshing();
}

void RefreshAutoFooter::scrollViewPanStateDidChange(UIScrollView& scrollView, UIGestureRecognizerState state) {
  if (isHidden() || state != UIGestureRecognizerState::Ended || this->state() != RefreshState::Idle) return;
  const double offsetY = scrollView.contentOffset().y;
  if (contentFillsView(scrollView)) {
    const double endAt = scrollView.contentSize().height - scrollView.bounds().size.height + scrollView.contentInset().bottom;
    if (offsetY >= endAt) beginRefreshing();
  } else if (offsetY > -scrollView.contentInset().top) {
    beginRefreshing();  // a short list dragged up
  }
}

}  // namespace tavi
