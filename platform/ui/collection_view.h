// UICollectionView: items placed by a layout object (the flow layout, or custom ones such as the
// left-aligned and cover-flow layouts), cells asked for and reused like a table's.
//
// What callers may rely on:
//  - The layout is asked (prepareLayout, then layoutAttributesForElementsInRect of the visible
//    area) when the collection lays out or scrolls; cells are asked for only for visible items and
//    reused through registered identifiers (a cell must be registered before it is dequeued).
//  - reloadData and the item and section updates ask the data source again at once and invalidate
//    the layout; selection follows items that move and is dropped by reloadData.
//  - A person's tap (selectItemByUser) asks shouldSelectItemAtIndexPath, deselects the former item
//    (single selection), then tells didSelectItemAtIndexPath.
//  - When a drag ends, the layout may move the resting offset (targetContentOffsetForProposedContentOffset).
//  - Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"

inline const std::string UICollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline const std::string UICollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

enum class UICollectionViewScrollDirection { Vertical, Horizontal };
enum class UICollectionElementCategory { Cell, SupplementaryView };

using UICollectionViewScrollPosition = unsigned;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionNone = 0;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionTop = 1 << 0;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionCenteredVertically = 1 << 1;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionBottom = 1 << 2;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionLeft = 1 << 3;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionCenteredHorizontally = 1 << 4;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionRight = 1 << 5;

struct UICollectionViewLayoutAttributes {
  NSIndexPath indexPath;
  UICollectionElementCategory category = UICollectionElementCategory::Cell;
  std::string elementKind;  // for supplementary views
  CGRect frame;
  CATransform3D transform3D;
  CGFloat alpha = 1;
  long zIndex = 0;
  bool hidden = false;
};

// A view the collection places: cells and supplementary views.
class UICollectionReusableView : public UIView {
 public:
  using UIView::UIView;
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
  virtual void prepareForReuse() {}
  // Takes the frame, transform, alpha, z order and visibility the layout gave.
  virtual void applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes);

 private:
  std::string reuseIdentifier_;
};

class UICollectionViewCell : public UICollectionReusableView {
 public:
  using UICollectionReusableView::UICollectionReusableView;
  // Subviews of a cell go here (made on first use, the size of the cell).
  std::shared_ptr<UIView> contentView();
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view);
  std::shared_ptr<UIView> selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<UIView> view) { selectedBackgroundView_ = std::move(view); }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UIView> backgroundView_;
  std::shared_ptr<UIView> selectedBackgroundView_;
  bool selected_ = false;
  bool highlighted_ = false;
};

using UICollectionViewCellPtr = std::shared_ptr<UICollectionViewCell>;

class UICollectionView;

// Where items go. Subclasses compute in prepareLayout and answer the queries from that.
class UICollectionViewLayout : public tavi::Object {
 public:
  virtual ~UICollectionViewLayout() = default;
  // The collection this layout serves (set by the collection); nullptr when none.
  UICollectionView* collectionView() const { return collectionView_; }
  void setCollectionView(UICollectionView* view) { collectionView_ = view; }

  virtual void prepareLayout() {}
  virtual CGSize collectionViewContentSize() const { return CGSizeZero; }
  virtual std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(CGRect rect) const;
  virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const NSIndexPath&) const;
  // True when a change of the collection's bounds (a scroll) must recompute the layout.
  virtual bool shouldInvalidateLayoutForBoundsChange(CGRect /*newBounds*/) const { return false; }
  virtual CGPoint targetContentOffsetForProposedContentOffset(CGPoint proposed, CGPoint /*velocity*/) const {
    return proposed;
  }
  // Makes the collection lay out again (prepareLayout runs before the next query).
  void invalidateLayout();
  bool isPrepared() const { return prepared_; }
  void setPrepared(bool prepared) { prepared_ = prepared; }

 protected:
  // Every element, for the default rect query.
  std::vector<UICollectionViewLayoutAttributes> all_;

 private:
  UICollectionView* collectionView_ = nullptr;
  bool prepared_ = false;
};

class UICollectionViewDataSource {
 public:
  virtual ~UICollectionViewDataSource() = default;
  virtual long numberOfSectionsInCollectionView(UICollectionView&) { return 1; }
  virtual long numberOfItemsInSection(UICollectionView&, long section) = 0;
  virtual UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView&, const NSIndexPath&) = 0;
  virtual std::shared_ptr<UICollectionReusableView> viewForSupplementaryElementOfKind(UICollectionView&, const std::string& /*kind*/,
                                                                                    const NSIndexPath&) {
    return nullptr;
  }
};

// The collection's delegate and the flow layout's questions; empty optionals are "not answered".
class UICollectionViewDelegate : public UIScrollViewDelegate {
 public:
  virtual bool shouldSelectItemAtIndexPath(UICollectionView&, const NSIndexPath&) { return true; }
  virtual void didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath&) {}
  virtual void didDeselectItemAtIndexPath(UICollectionView&, const NSIndexPath&) {}
  virtual void willDisplayCell(UICollectionView&, const UICollectionViewCellPtr&, const NSIndexPath&) {}
  virtual std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath&) { return std::nullopt; }
  virtual std::optional<UIEdgeInsets> insetForSectionAtIndex(UICollectionView&, long) { return std::nullopt; }
  virtual std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(UICollectionView&, long) { return std::nullopt; }
  virtual std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(UICollectionView&, long) { return std::nullopt; }
  virtual std::optional<CGSize> referenceSizeForHeaderInSection(UICollectionView&, long) { return std::nullopt; }
  virtual std::optional<CGSize> referenceSizeForFooterInSection(UICollectionView&, long) { return std::nullopt; }
};

// Lines of items: rows filled left to right (vertical scrolling) or columns filled top to bottom
// (horizontal), with the extra room of a full line spread between its items.
class UICollectionViewFlowLayout : public UICollectionViewLayout {
 public:
  UICollectionViewScrollDirection scrollDirection = UICollectionViewScrollDirection::Vertical;
  CGSize itemSize{50, 50};
  CGFloat minimumLineSpacing = 10;
  CGFloat minimumInteritemSpacing = 10;
  UIEdgeInsets sectionInset;
  CGSize headerReferenceSize;
  CGSize footerReferenceSize;

  void prepareLayout() override;
  CGSize collectionViewContentSize() const override { return contentSize_; }

 protected:
  // How a line's items share the room left over; the flow layout spreads it between them.
  virtual bool alignsLinesToStart() const { return false; }

 private:
  CGSize contentSize_;
};

// A flow layout whose lines start at the section inset with the minimum spacing between items.
class UICollectionViewLeftAlignedLayout : public UICollectionViewFlowLayout {
 protected:
  bool alignsLinesToStart() const override { return true; }
};

// Horizontal cards: the card at the centre is full size; the others shrink, fade and turn away
// with their distance from the centre. Offsets settle on a card.
class UICollectionViewCoverFlowLayout : public UICollectionViewFlowLayout {
 public:
  UICollectionViewCoverFlowLayout() { scrollDirection = UICollectionViewScrollDirection::Horizontal; }
  // Rotation (in turns of π) of a card one card-width from the centre.
  CGFloat maxCoverDegree = 0.25;
  // How much the cards overlap (a share of the card width taken off the spacing).
  CGFloat coverDensity = 0.25;
  CGFloat minCoverScale = 0.8;
  CGFloat minCoverOpacity = 0.5;

  void prepareLayout() override;
  std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(CGRect rect) const override;
  bool shouldInvalidateLayoutForBoundsChange(CGRect) const override { return true; }
  CGPoint targetContentOffsetForProposedContentOffset(CGPoint proposed, CGPoint velocity) const override;

 private:
  UICollectionViewLayoutAttributes transformed(UICollectionViewLayoutAttributes a) const;
};

class UICollectionView : public UIScrollView {
 public:
  using CellFactory = std::function<UICollectionViewCellPtr(const std::string& reuseIdentifier)>;
  using ViewFactory = std::function<std::shared_ptr<UICollectionReusableView>(const std::string& reuseIdentifier)>;

  UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout);
  ~UICollectionView() override;

  std::shared_ptr<UICollectionViewLayout> collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout);
  std::shared_ptr<UICollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<UICollectionViewDataSource>& dataSource);
  std::shared_ptr<UICollectionViewDelegate> collectionDelegate() const { return collectionDelegate_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(const std::shared_ptr<UICollectionViewDelegate>& delegate);

  void registerClass(const std::string& reuseIdentifier, CellFactory factory);
  void registerNib(const std::string& nibName, const std::string& reuseIdentifier);
  void registerSupplementaryClass(const std::string& kind, const std::string& reuseIdentifier, ViewFactory factory);
  // A pooled cell or a new one; nullptr (logged) when the identifier was never registered.
  UICollectionViewCellPtr dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier, const NSIndexPath&);
  std::shared_ptr<UICollectionReusableView> dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                                  const std::string& reuseIdentifier,
                                                                                  const NSIndexPath&);

  long numberOfSections();
  long numberOfItemsInSection(long section);
  void reloadData();
  void reloadSections(const std::set<long>& sections);
  void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
  void insertItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
  void deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);

  std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint point);
  UICollectionViewCellPtr cellForItemAtIndexPath(const NSIndexPath& indexPath);
  // In index-path order.
  std::vector<UICollectionViewCellPtr> visibleCells();
  std::vector<NSIndexPath> indexPathsForVisibleItems();
  std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell& cell);
  std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const NSIndexPath& indexPath);
  void scrollToItemAtIndexPath(const NSIndexPath& indexPath, UICollectionViewScrollPosition position, bool animated);

  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool on) { allowsSelection_ = on; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }
  std::vector<NSIndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
  void deselectItemAtIndexPath(const NSIndexPath& indexPath, bool animated);
  // A person's tap on the item. False when nothing was selected.
  [[nodiscard]] bool selectItemByUser(const NSIndexPath& indexPath);

  void layoutSubviews() override;
  // A tap on an item selects it (selectItemByUser); a drag the scroll view takes selects nothing.
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  // Called by the layout's invalidateLayout.
  void layoutInvalidated();

 protected:
  void didScroll() override;
  CGPoint adjustTargetContentOffset(CGPoint proposed, CGPoint velocity) override;

 private:
  void prepareIfNeeded();
  void layoutItems();
  void enqueue(const UICollectionViewCellPtr& cell);
  void dropAllVisible();

  std::shared_ptr<UICollectionViewLayout> layout_;
  std::weak_ptr<UICollectionViewDataSource> dataSource_;
  std::weak_ptr<UICollectionViewDelegate> collectionDelegate_;
  std::map<std::string, CellFactory> cellFactories_;
  std::map<std::string, ViewFactory> viewFactories_;
  std::map<std::string, std::vector<UICollectionViewCellPtr>> pool_;
  std::map<std::string, std::vector<std::shared_ptr<UICollectionReusableView>>> viewPool_;
  std::map<NSIndexPath, UICollectionViewCellPtr> visible_;
  std::map<std::pair<std::string, NSIndexPath>, std::shared_ptr<UICollectionReusableView>> supplementary_;
  std::set<NSIndexPath> selected_;
  std::vector<long> counts_;
  bool countsValid_ = false;
  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  bool laying_ = false;
  std::optional<NSIndexPath> touchedItem_;
};

using UICollectionViewPtr = std::shared_ptr<UICollectionView>;
