// ZUStockPlateView: one or more plates, each a card with a title row and tiles of quotes three to a
// row, paged horizontally in a cover-flow layout with optional dots. It shows and reports taps (a
// tile, or a card's arrow) to its delegate and asks for no data. The tile width is
// floor(A / 3 + 0.5) in single precision with A = card width - 2 x margin, the third of a row
// taking the rest. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"

class VTRealtime;
class VTStock;
class ZUStockPlateView;

class ZUStockPlateViewDelegate {
 public:
  virtual ~ZUStockPlateViewDelegate() = default;
  virtual void stockPlateViewDidSelectedStock(ZUStockPlateView& view, const std::shared_ptr<VTStock>& stock) = 0;
  virtual void stockPlateViewTapMore(ZUStockPlateView& view, long plateIndex) = 0;
};

// A plate: its title and its snapshots in tile order.
using ZUStockPlate = std::pair<std::string, std::vector<std::shared_ptr<VTRealtime>>>;

class ZUStockPlateItemCell : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
  virtual void renderRealtime(const std::shared_ptr<VTRealtime>& realtime) = 0;
  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> stockCodeLabel;
  std::weak_ptr<UILabel> lastPxLabel;
  std::weak_ptr<UILabel> changeRateLabel;
};

// Price coloured with the change; "%.2f" for Shanghai/Shenzhen, else "%.3f".
class ZUStockPlateItemType1Cell : public ZUStockPlateItemCell {
 public:
  using ZUStockPlateItemCell::ZUStockPlateItemCell;
  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime) override;
};

// The US tiles: "%.3f" prices, a small market badge.
class ZUStockPlateItemType2Cell : public ZUStockPlateItemCell {
 public:
  using ZUStockPlateItemCell::ZUStockPlateItemCell;
  void awakeFromNib() override;
  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime) override;
  std::weak_ptr<UILabel> usLabel;
};

class ZUStockOnePlateHead : public UICollectionReusableView {
 public:
  static constexpr const char* kReuseIdentifier = "ZUStockOnePlateHead";
  using UICollectionReusableView::UICollectionReusableView;
  void didInit() override;
  void renderTitle(const std::string& title);
  void actionMore(UIButton* sender);

  std::shared_ptr<UILabel> titleLabel;
  std::shared_ptr<UIButton> moreButton;
  std::shared_ptr<UIView> bottomSeperatorLine;
  std::function<void()> tapMoreBlock;
};

class ZUStockPlateCell : public UICollectionViewCell, public UICollectionViewDataSource, public UICollectionViewDelegate {
 public:
  static constexpr const char* kReuseIdentifier = "ZUStockPlateCell";
  using UICollectionViewCell::UICollectionViewCell;

  void setupCell();
  void renderPlateData(const ZUStockPlate& plate);
  [[nodiscard]] std::shared_ptr<UICollectionView> collectionView();
  [[nodiscard]] const ZUStockPlate& plateDict() const { return plateDict_; }

  double itemHeight = 100;
  double headHeight = 30;
  double margin = 15;
  std::string itemClass = "ZUStockPlateItemType1Cell";
  std::function<void(const std::shared_ptr<VTStock>&)> selectStockBlock;
  std::function<void()> tapMoreBlock;

  // The width of tile `index` in a card `width` wide with `margin` at both sides.
  [[nodiscard]] static CGFloat tileWidth(CGFloat width, CGFloat margin, long index);

  void layoutSubviews() override;
  long numberOfItemsInSection(UICollectionView&, long) override;
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
  std::shared_ptr<UICollectionReusableView> viewForSupplementaryElementOfKind(UICollectionView&, const std::string& kind,
                                                                             const NSIndexPath& indexPath) override;
  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
  void didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;

 private:
  void applyInsets();
  std::shared_ptr<UICollectionView> collectionView_;
  std::shared_ptr<UICollectionViewLeftAlignedLayout> layout_;
  ZUStockPlate plateDict_;
};

class ZUStockPlateView : public UIView, public UICollectionViewDataSource, public UICollectionViewDelegate {
 public:
  using UIView::UIView;
  void didInit() override;

  void setItemHeight(double value) { itemHeight_ = value; }
  void setHeadHeight(double value) { headHeight_ = value; }
  void setMargin(double value) { margin_ = value; }
  void setItemClass(std::string name) { itemClass_ = std::move(name); }
  void setShowPageControl(bool show);
  void setDelegate(const std::shared_ptr<ZUStockPlateViewDelegate>& delegate) { delegate_ = delegate; }
  // Applies the sizes set since the view was made.
  void setupPlate();
  void renderStockRealtimes(std::vector<ZUStockPlate> plates);

  [[nodiscard]] const std::vector<ZUStockPlate>& plateDataArray() const { return plateDataArray_; }
  [[nodiscard]] long curPageIndex() const { return curPageIndex_; }
  [[nodiscard]] std::shared_ptr<UICollectionView> collectionView() const { return collectionView_; }
  [[nodiscard]] std::shared_ptr<UIPageControl> pageControl() const { return pageControl_; }

  void layoutSubviews() override;
  long numberOfItemsInSection(UICollectionView&, long) override { return static_cast<long>(plateDataArray_.size()); }
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath&) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

 private:
  void applyLayout();

  std::shared_ptr<UICollectionView> collectionView_;
  std::shared_ptr<UICollectionViewCoverFlowLayout> flowLayout_;
  std::shared_ptr<UIPageControl> pageControl_;
  std::weak_ptr<ZUStockPlateViewDelegate> delegate_;
  std::vector<ZUStockPlate> plateDataArray_;
  long curPageIndex_ = 0;
  double itemHeight_ = 100;
  double headHeight_ = 30;
  double margin_ = 15;
  std::string itemClass_ = "ZUStockPlateItemType1Cell";
};

// The screens tell their plate views apart by these classes.
class ZUStockPlateHangYeView : public ZUStockPlateView { using ZUStockPlateView::ZUStockPlateView; };
class ZUStockPlateGaiNianView : public ZUStockPlateView { using ZUStockPlateView::ZUStockPlateView; };
class ZUStockPlateGangGuHangYeView : public ZUStockPlateView { using ZUStockPlateView::ZUStockPlateView; };
class ZUStockPlateGangGuZhangDieView : public ZUStockPlateView { using ZUStockPlateView::ZUStockPlateView; };
class ZUStockPlateMeiGuHotZhongGaiView : public ZUStockPlateView { using ZUStockPlateView::ZUStockPlateView; };
class ZUStockPlateMeiGuHotMeiGuView : public ZUStockPlateView { using ZUStockPlateView::ZUStockPlateView; };

// Makes a plate view of class V as every screen does: zero frame, the given tile class and dots,
// the delegate, then setupPlate.
template <class V>
[[nodiscard]] std::shared_ptr<V> makeStockPlateView(const char* itemClass, bool showPageControl,
                                      const std::shared_ptr<ZUStockPlateViewDelegate>& delegate) {
  auto view = tavi::makeUI<V>(CGRectZero);
  view->setItemHeight(100);
  view->setHeadHeight(30);
  view->setMargin(15);
  view->setItemClass(itemClass);
  view->setShowPageControl(showPageControl);
  view->setDelegate(delegate);
  view->setupPlate();
  return view;
}

void registerStockPlateNibs();
