// The pull-to-refresh package: a header that refreshes when a list is pulled down past it and
// released, and an automatic footer that loads more when the list is scrolled to its end. Screens
// subclass them for their looks (setState, prepare, placeSubviews) and serve a scroll view by
// adding the component to it as a subview; the component then watches the scroll view's offset,
// content size and drags. The refreshing block runs on the main loop's next turn, never inside the
// scroll view's own callbacks. Main thread only; make components with make().
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

namespace tavi {

enum class RefreshState {
  Idle = 1,
  Pulling = 2,     // pulled far enough: letting go refreshes
  Refreshing = 3,
  WillRefresh = 4,
  NoMoreData = 5,
};

class RefreshComponent : public UIView, public UIScrollViewObserver {
 public:
  using RefreshingBlock = std::function<void()>;

  using UIView::UIView;
  // A component of the given kind running `block` whenever it starts refreshing.
  template <class T>
  static std::shared_ptr<T> make(RefreshingBlock block) {
    auto component = makeUI<T>(CGRectZero);
    component->refreshingBlock = std::move(block);
    return component;
  }
  void didInit() override;

  RefreshingBlock refreshingBlock;

  RefreshState state() const { return state_; }
  // Subclasses call the base first, then show the state.
  virtual void setState(RefreshState state);
  bool isRefreshing() const { return state_ == RefreshState::Refreshing || state_ == RefreshState::WillRefresh; }
  void beginRefreshing();
  void endRefreshing();

  // Once, when made: sizes and subviews of subclasses.
  virtual void prepare() {}
  // On every layout pass, after the component placed itself.
  virtual void placeSubviews() {}

  std::shared_ptr<UIScrollView> scrollView() const { return scrollView_.lock(); }
  // The insets the list had before the component added its own.
  UIEdgeInsets scrollViewOriginalInset() const { return originalInset_; }

  void layoutSubviews() override;
  void didMoveToSuperview() override;

 protected:
  // Where the component sits on its scroll view.
  virtual void placeOnScrollView(UIScrollView& scrollView) = 0;
  // The block, posted to the main loop.
  void executeRefreshingCallback();

  std::weak_ptr<UIScrollView> scrollView_;
  UIEdgeInsets originalInset_{};

 private:
  RefreshState state_ = RefreshState::Idle;
};

// Above the content; a pull past its height and a release refresh, holding the header in view
// (the list's top inset grows by the height) until endRefreshing.
class RefreshHeader : public RefreshComponent {
 public:
  static constexpr double kHeight = 54;
  static constexpr double kInsetDuration = 0.25;

  using RefreshComponent::RefreshComponent;
  void prepare() override;
  void setState(RefreshState state) override;
  void scrollViewContentOffsetDidChange(UIScrollView& scrollView) override;
  void scrollViewPanStateDidChange(UIScrollView& scrollView, UIGestureRecognizerState state) override;

 protected:
  void placeOnScrollView(UIScrollView& scrollView) override;
};

// Below the content (the list's bottom inset grows by its height when it arrives); starts by itself when the list
// is scrolled down to its end, or when a list shorter than its view is dragged up. No more data
// stops that until resetNoMoreData.
class RefreshAutoFooter : public RefreshComponent {
 public:
  static constexpr double kHeight = 44;

  using RefreshComponent::RefreshComponent;
  void prepare() override;
  void endRefreshingWithNoMoreData() { setState(RefreshState::NoMoreData); }
  // Hidden, and never starting, while its list has no rows (a table's rows; otherwise no content).
  void setAutomaticallyHidden(bool on);
  bool automaticallyHidden() const { return automaticallyHidden_; }
  void resetNoMoreData() { setState(RefreshState::Idle); }
  void setState(RefreshState state) override;
  void didMoveToSuperview() override;
  void scrollViewContentOffsetDidChange(UIScrollView& scrollView) override;
  void scrollViewContentSizeDidChange(UIScrollView& scrollView) override;
  void scrollViewPanStateDidChange(UIScrollView& scrollView, UIGestureRecognizerState state) override;

 protected:
  void placeOnScrollView(UIScrollView& scrollView) override;

 private:
  bool contentFillsView(const UIScrollView& scrollView) const;
  void updateAutomaticHidden(UIScrollView& scrollView);
  double lastOffsetY_ = 0;
  bool automaticallyHidden_ = false;
  double insetAdded_ = 0;
};

}  // namespace tavi
