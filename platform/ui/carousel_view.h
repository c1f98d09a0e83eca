// CarouselView: a row of item views the user swipes through, one item per step. The data source
// gives the number of items and a view per item (handed a view to reuse when one has left the
// screen); the delegate may give the item width, the transform of an item at a given offset from the
// current one (a flat row by default), and hears when the current item changes or an item is tapped.
//
// What callers may rely on:
//  - scrollOffset is measured in items: 0 shows item 0 in the middle, 1 item 1. The current item is
//    the offset rounded to the nearest item. Only items within the view (plus one each side) have
//    views; a view that leaves is kept for reuse and handed back to the data source.
//  - A drag moves the offset by the finger's movement over the item width; lifting it with paging on
//    settles on the item nearest to where the swipe's speed (times scrollSpeed, over one second's
//    deceleration) would carry it, at most one item from where the drag began. Past the first or
//    last item the offset goes no further than bounceDistance items, and settles back.
//  - Settling animated takes kScrollDuration on the run loop's clock; unanimated is immediate.
// Main thread only; make it with tavi::makeUI.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

class CarouselView;
class UIPanGestureRecognizer;
class UITapGestureRecognizer;
class UIGestureRecognizer;

class CarouselViewDataSource {
 public:
  virtual ~CarouselViewDataSource() = default;
  virtual long numberOfItemsInCarousel(CarouselView& carousel) = 0;
  // `reusingView` is a view that left the screen, or nullptr.
  virtual std::shared_ptr<UIView> carouselViewForItemAtIndex(CarouselView& carousel, long index,
                                                             const std::shared_ptr<UIView>& reusingView) = 0;
};

class CarouselViewDelegate {
 public:
  virtual ~CarouselViewDelegate() = default;
  virtual std::optional<CGFloat> carouselItemWidth(CarouselView&) { return std::nullopt; }
  // The transform of an item `offset` items from the middle (negative: left).
  virtual std::optional<CATransform3D> carouselItemTransformForOffset(CarouselView&, CGFloat /*offset*/,
                                                                      const CATransform3D& /*base*/) {
    return std::nullopt;
  }
  virtual void carouselCurrentItemIndexDidChange(CarouselView&) {}
  virtual void carouselDidSelectItemAtIndex(CarouselView&, long /*index*/) {}
};

class CarouselView : public UIView {
 public:
  static constexpr double kScrollDuration = 0.3;

  using UIView::UIView;
  void didInit() override;
  ~CarouselView() override;

  void setDataSource(const std::shared_ptr<CarouselViewDataSource>& source) { dataSource_ = source; }
  void setDelegate(const std::shared_ptr<CarouselViewDelegate>& delegate) { delegate_ = delegate; }

  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool on) { paging_ = on; }
  CGFloat scrollSpeed() const { return scrollSpeed_; }
  void setScrollSpeed(CGFloat speed) { scrollSpeed_ = speed; }
  CGFloat perspective() const { return perspective_; }
  void setPerspective(CGFloat perspective) { perspective_ = perspective; }
  // 0: linear (a flat row), the only kind drawn.
  int type() const { return type_; }
  void setType(int type) { type_ = type; }
  CGFloat bounceDistance() const { return bounceDistance_; }
  void setBounceDistance(CGFloat distance) { bounceDistance_ = distance; }

  long numberOfItems() const { return count_; }
  CGFloat itemWidth();
  CGFloat scrollOffset() const { return offset_; }
  long currentItemIndex() const;
  // Asks the data source again; keeps the offset within the new items.
  void reloadData();
  void scrollToItemAtIndex(long index, bool animated);
  // The view of a shown item, or nullptr.
  std::shared_ptr<UIView> itemViewAtIndex(long index) const;
  std::vector<long> indexesForVisibleItems() const;

  // What a finger does (the pan recogniser calls these; tests may too). `dx` is the movement since
  // the drag began, `velocity` points per second along x.
  void dragBegan();
  void dragMoved(CGFloat dx);
  void dragEnded(CGFloat velocity);
  // A tap at a point of the view.
  void tapAtPoint(CGPoint point);

  void layoutSubviews() override;
  // The carousel's pan begins only for a mostly horizontal movement.
  bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;

 private:
  void setScrollOffset(CGFloat offset);
  void layoutItems();
  void handlePan(UIGestureRecognizer* recognizer);
  void handleTap(UIGestureRecognizer* recognizer);
  void cancelAnimation();

  std::weak_ptr<CarouselViewDataSource> dataSource_;
  std::weak_ptr<CarouselViewDelegate> delegate_;
  std::map<long, std::shared_ptr<UIView>> visible_;  // item index -> its container
  std::map<long, std::shared_ptr<UIView>> itemViews_;
  std::vector<std::shared_ptr<UIView>> pool_;
  std::shared_ptr<UIPanGestureRecognizer> pan_;
  std::shared_ptr<UITapGestureRecognizer> tap_;
  long count_ = 0;
  long lastCurrent_ = 0;
  CGFloat offset_ = 0;
  CGFloat dragStart_ = 0;
  bool paging_ = false;
  CGFloat scrollSpeed_ = 1;
  CGFloat perspective_ = -1.0 / 500;
  int type_ = 0;
  CGFloat bounceDistance_ = 1;
  uint64_t animationTask_ = 0;
};
