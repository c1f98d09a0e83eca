/*
 * Places cells and supplementary views where a layout object says, and recycles those that go out
 * of sight. A layout pass prepares the layout if it is stale, takes its content size, then asks
 * for the attributes within the bounds and matches the views on screen to them; a scroll step
 * repeats the matching. Updates mark the cached item counts and the layout as stale, and the next
 * pass or query rebuilds them. The selection is kept by index path apart from the cells, so it
 * outlives their recycling. Layout and collection point at each other, and the collection sets and
 * clears the layout's raw pointer.
 */
#include "platform/ui/collection_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/log.h"
#include "platform/ui/interface_builder.h"

namespace {

// A pooled view for `key`, made ready for reuse, or a new one from the factory registered under
// `key` (tagged with `tag`); nullptr, logged, when nothing is registered.
template <typename ViewPtr, typename Factory>
ViewPtr dequeue(std::map<std::string, std::vector<ViewPtr>>& pools, const std::map<std::string, Factory>& factories,
                const std::string& key, const std::string& identifier, const std::string& tag, const char* what) {
  // Creates an empty pool the first time a key is asked for.
  auto& pooled = pools[key];
  if (!pooled.empty()) {
    ViewPtr view = pooled.back();
    pooled.pop_back();
    // Runs before the caller fills the view, so a subclass can clear what the last item left
    // behind.
    view->prepareForReuse();
    return view;
  }
  auto factory = factories.find(key);
  // An empty std::function counts as unregistered, because calling it would throw.
  if (factory == factories.end() || !factory->second) {
    TAVI_LOG(Error, "ui", std::string("no ") + what + " registered for \"" + key + "\"");
    return nullptr;
  }
  ViewPtr view = factory->second(identifier);
  // The tag is the key of the pool the view returns to later. For supplementary views it is the
  // kind and identifier joined, so a header and a footer with the same identifier don't mix.
  if (view) view->setReuseIdentifier(tag);
  return view;
}

}  // namespace

// ---- views

void UICollectionReusableView::applyLayoutAttributes(const UICollectionViewLayoutAttributes& a) {
  // A recycled view may still carry the transform of its last place. It is cleared first so that
  // the frame is set on an untransformed view, and the layout's transform goes on afterwards.
  setTransform(CGAffineTransformIdentity);
  setFrame(a.frame);
  layer().setTransform(a.transform3D);
  setAlpha(a.alpha);
  layer().setZPosition(static_cast<CGFloat>(a.zIndex));
  setHidden(a.hidden);
}

std::shared_ptr<UIView> UICollectionViewCell::contentView() {
  if (!contentView_) {
    contentView_ = tavi::makeUI<UIView>(bounds());
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Added on top, while the backgrounds are inserted at the bottom, so content stays above them
    // whichever is made first.
    addSubview(contentView_);
  }
  return contentView_;
}

// Passing nullptr just takes the old background away. The new one goes to index 0, beneath
// everything else in the cell.
void UICollectionViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void UICollectionViewCell::setSelected(bool selected) {
  selected_ = selected;
  if (!selectedBackgroundView_) return;
  if (selected) {
    selectedBackgroundView_->setFrame(bounds());
    // Index 1 puts it just above the plain background and below the content; without a plain
    // background the bottom place is free.
    insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
  } else {
    selectedBackgroundView_->removeFromSuperview();
  }
}

void UICollectionViewCell::layoutSubviews() {
  UICollectionReusableView::layoutSubviews();
  if (contentView_) contentView_->setFrame(bounds());
  if (backgroundView_) backgroundView_->setFrame(bounds());
}

// ---- layouts

std::vector<UICollectionViewLayoutAttributes> UICollectionViewLayout::layoutAttributesForElementsInRect(CGRect rect) const {
  // Scans all elements and compares their plain frames; transforms play no part in what counts as
  // inside.
  std::vector<UICollectionViewLayoutAttributes> out;
  for (const auto& a : all_) {
    if (CGRectIntersectsRect(a.frame, rect)) out.push_back(a);
  }
  return out;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionViewLayout::layoutAttributesForItemAtIndexPath(
    const NSIndexPath& ip) const {
  for (const auto& a : all_) {
    // The category is checked too, because a section's header and footer carry row 0 and would
    // otherwise match its first item.
    if (a.category == UICollectionElementCategory::Cell && a.indexPath == ip) return a;
  }
  return std::nullopt;
}

// Computes nothing itself: it marks the layout stale and, if a collection is attached, asks it for
// a layout pass.
void UICollectionViewLayout::invalidateLayout() {
  prepared_ = false;
  if (collectionView_) collectionView_->layoutInvalidated();
}

// Walks the sections with one running position along the scroll direction, adding header, leading
// inset, lines of items, trailing inset and footer in turn. Sizes are handled as cross and main
// lengths, so the same code serves both directions. Without a collection the layout is left empty.
void UICollectionViewFlowLayout::prepareLayout() {
  all_.clear();
  contentSize_ = CGSizeZero;
  UICollectionView* cv = collectionView();
  if (!cv) return;
  auto ds = cv->dataSource();
  auto d = cv->collectionDelegate();
  const bool vertical = scrollDirection == UICollectionViewScrollDirection::Vertical;
  CGSize bounds = cv->bounds().size;
  // Lengths along the lines (cross) and along the scrolling (main).
  auto cross = [&](CGSize s) { return vertical ? s.width : s.height; };
  auto main = [&](CGSize s) { return vertical ? s.height : s.width; };
  // Turns cross and main coordinates back into x and y, so nothing below needs to know the
  // direction.
  auto rect = [&](CGFloat c, CGFloat m, CGFloat cLen, CGFloat mLen) {
    return vertical ? CGRectMake(c, m, cLen, mLen) : CGRectMake(m, c, mLen, cLen);
  };
  CGFloat crossLength = cross(bounds);
  CGFloat position = 0;
  long sections = cv->numberOfSections();
  for (long s = 0; s < sections; ++s) {
    // The delegate's answer for this section wins; with no delegate, or an empty optional, the
    // layout's own field applies.
    UIEdgeInsets inset = d ? d->insetForSectionAtIndex(*cv, s).value_or(sectionInset) : sectionInset;
    CGFloat lineSpacing = d ? d->minimumLineSpacingForSectionAtIndex(*cv, s).value_or(minimumLineSpacing) : minimumLineSpacing;
    CGFloat itemSpacing =
        d ? d->minimumInteritemSpacingForSectionAtIndex(*cv, s).value_or(minimumInteritemSpacing) : minimumInteritemSpacing;
    CGSize header = d ? d->referenceSizeForHeaderInSection(*cv, s).value_or(headerReferenceSize) : headerReferenceSize;
    CGSize footer = d ? d->referenceSizeForFooterInSection(*cv, s).value_or(footerReferenceSize) : footerReferenceSize;
    // A header of zero length gets no attributes, so the data source isn't asked for a view. One
    // that exists spans the full cross length, regardless of the section inset.
    if (main(header) > 0) {
      UICollectionViewLayoutAttributes a;
      a.indexPath = {s, 0};
      a.category = UICollectionElementCategory::SupplementaryView;
      a.elementKind = UICollectionElementKindSectionHeader;
      a.frame = rect(0, position, crossLength, main(header));
      all_.push_back(a);
      position += main(header);
    }
    CGFloat startInset = vertical ? inset.left : inset.top;
    CGFloat endInset = vertical ? inset.right : inset.bottom;
    position += vertical ? inset.top : inset.left;
    CGFloat available = crossLength - startInset - endInset;
    long items = cv->numberOfItemsInSection(s);
    std::vector<std::pair<long, CGSize>> line;
    CGFloat lineCross = 0;
    bool firstLine = true;
    // Places the gathered line and starts a new one. Line spacing goes in front of every line but
    // the section's first, so none trails after the last. It does nothing for an empty line.
    auto flush = [&] {
      if (line.empty()) return;
      if (!firstLine) position += lineSpacing;
      firstLine = false;
      CGFloat lineMain = 0, used = 0;
      for (const auto& [i, size] : line) {
        lineMain = std::max(lineMain, main(size));
        used += cross(size);
      }
      CGFloat gap = itemSpacing;
      // Spreads the leftover room. With 320 available, spacing 10 and three items of 90, the gap
      // is max(10, (320 - 270) / 2) = 25, giving starts at 0, 115 and 230. A short last line is
      // spread as well: two such items stand at 0 and 230. A single item stays at the start inset,
      // which also avoids dividing by zero.
      if (!alignsLinesToStart() && line.size() > 1) gap = std::max(itemSpacing, (available - used) / (line.size() - 1));
      CGFloat c = startInset;
      for (const auto& [i, size] : line) {
        UICollectionViewLayoutAttributes a;
        a.indexPath = {s, i};
        a.frame = rect(c, position + (lineMain - main(size)) / 2, cross(size), main(size));
        all_.push_back(a);
        c += cross(size) + gap;
      }
      position += lineMain;
      line.clear();
      lineCross = 0;
    };
    for (long i = 0; i < items; ++i) {
      CGSize size = d ? d->sizeForItemAtIndexPath(*cv, {s, i}).value_or(itemSize) : itemSize;
      CGFloat needed = line.empty() ? cross(size) : lineCross + itemSpacing + cross(size);
      // The small tolerance keeps rounding from breaking a line that fits exactly. An item longer
      // than the available room still gets a line of its own, because an empty line is never
      // broken.
      if (!line.empty() && needed > available + 1e-6) {
        flush();
        needed = cross(size);
      }
      line.push_back({i, size});
      lineCross = needed;
    }
    // The last line has no following item to push it out. A section without items adds just its
    // insets, header and footer.
    flush();
    position += vertical ? inset.bottom : inset.right;
    if (main(footer) > 0) {
      UICollectionViewLayoutAttributes a;
      a.indexPath = {s, 0};
      a.category = UICollectionElementCategory::SupplementaryView;
      a.elementKind = UICollectionElementKindSectionFooter;
      a.frame = rect(0, position, crossLength, main(footer));
      all_.push_back(a);
      position += main(footer);
    }
  }
  // The cross length equals the bounds, so the content is no larger than the view across the
  // lines.
  contentSize_ = vertical ? CGSizeMake(crossLength, position) : CGSizeMake(position, crossLength);
}

void UICollectionViewCoverFlowLayout::prepareLayout() {
  // The direction is a public field, so it is set again before each computation; the distance and
  // snapping code below works along x.
  scrollDirection = UICollectionViewScrollDirection::Horizontal;
  UICollectionViewFlowLayout::prepareLayout();
}

// Poses a card by its distance from the visible middle, in card widths. At the middle it keeps
// full scale and opacity with zIndex 1000. With the default settings, a card half a width to the
// right gets scale 0.9, alpha 0.75, zIndex 500, a shift of an eighth of its width towards the
// middle and a turn of -π/8. The frame itself is left alone.
UICollectionViewLayoutAttributes UICollectionViewCoverFlowLayout::transformed(UICollectionViewLayoutAttributes a) const {
  UICollectionView* cv = collectionView();
  // Headers and footers stay flat, and a card without width would divide by zero below.
  if (!cv || a.category != UICollectionElementCategory::Cell || a.frame.size.width <= 0) return a;
  CGRect visible = cv->bounds();
  // The bounds origin is the scroll offset, so this is the visible middle in content coordinates,
  // the same space as the frames.
  CGFloat middle = visible.origin.x + visible.size.width / 2;
  // Beyond one card width the pose stops changing, so farther cards share the same scale, fade and
  // turn.
  CGFloat distance = std::clamp((CGRectGetMidX(a.frame) - middle) / a.frame.size.width, -1.0, 1.0);
  CGFloat near = 1 - std::fabs(distance);
  CGFloat scale = minCoverScale + (1 - minCoverScale) * near;
  a.alpha = minCoverOpacity + (1 - minCoverOpacity) * near;
  // Cards nearer the middle come out in front where neighbours overlap.
  a.zIndex = static_cast<long>(std::lround(near * 1000));
  CATransform3D t = CATransform3DIdentity;
  // Gives the turn perspective; without it a card rotated about the y axis would merely look
  // narrower.
  t.m34 = -1.0 / 500;
  t = CATransform3DTranslate(t, -distance * a.frame.size.width * coverDensity, 0, 0);
  t = CATransform3DRotate(t, -distance * maxCoverDegree * std::numbers::pi, 0, 1, 0);
  t = CATransform3DScale(t, scale, scale, 1);
  a.transform3D = t;
  return a;
}

std::vector<UICollectionViewLayoutAttributes> UICollectionViewCoverFlowLayout::layoutAttributesForElementsInRect(
    CGRect rect) const {
  std::vector<UICollectionViewLayoutAttributes> out;
  // Cards are chosen by their flat frames and posed afterwards, so the stored attributes stay
  // unposed and can be posed afresh at the next offset.
  for (const auto& a : UICollectionViewFlowLayout::layoutAttributesForElementsInRect(rect)) out.push_back(transformed(a));
  return out;
}

// Picks the card whose centre is nearest the middle of the proposed resting place, ignoring the
// velocity. In a view 300 wide with card centres at 100 and 310, a proposed x of 90 puts the
// middle at 240; the second card is nearer, so x becomes 310 - 150 = 160. On a tie the earlier
// card wins.
CGPoint UICollectionViewCoverFlowLayout::targetContentOffsetForProposedContentOffset(CGPoint proposed, CGPoint) const {
  UICollectionView* cv = collectionView();
  if (!cv || all_.empty()) return proposed;
  CGFloat half = cv->bounds().size.width / 2;
  CGFloat wanted = proposed.x + half;
  const UICollectionViewLayoutAttributes* best = nullptr;
  for (const auto& a : all_) {
    if (a.category != UICollectionElementCategory::Cell) continue;
    if (!best || std::fabs(CGRectGetMidX(a.frame) - wanted) < std::fabs(CGRectGetMidX(best->frame) - wanted)) best = &a;
  }
  return best ? CGPointMake(CGRectGetMidX(best->frame) - half, proposed.y) : proposed;
}

// ---- UICollectionView

UICollectionView::UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout)
    : UIScrollView(frame), layout_(std::move(layout)) {
  if (layout_) layout_->setCollectionView(this);
}

UICollectionView::~UICollectionView() {
  // The layout may have been given to another collection since; its pointer is cleared only if it
  // still names this one, so that it doesn't dangle.
  if (layout_ && layout_->collectionView() == this) layout_->setCollectionView(nullptr);
}

void UICollectionView::setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout) {
  if (layout_ && layout_->collectionView() == this) layout_->setCollectionView(nullptr);
  layout_ = std::move(layout);
  if (layout_) {
    layout_->setCollectionView(this);
    // The new layout may have been prepared for another collection or size, so its old results are
    // not used.
    layout_->setPrepared(false);
  }
  setNeedsLayout();
}

void UICollectionView::setDataSource(const std::shared_ptr<UICollectionViewDataSource>& dataSource) {
  // Counts, cells and selection all refer to the former source's items.
  dataSource_ = dataSource;
  reloadData();
}

void UICollectionView::setDelegate(const std::shared_ptr<UICollectionViewDelegate>& delegate) {
  collectionDelegate_ = delegate;
  UIScrollView::setDelegate(delegate);
  // The flow layout takes sizes, insets and spacing from the delegate, so a new one makes the
  // computed places stale. Cells and selection are kept.
  layoutInvalidated();
}

void UICollectionView::registerClass(const std::string& reuseIdentifier, CellFactory factory) {
  cellFactories_[reuseIdentifier] = std::move(factory);
}

void UICollectionView::registerNib(const std::string& nibName, const std::string& reuseIdentifier) {
  // Shares the map with registerClass, so the later registration of an identifier replaces the
  // earlier. The nib is loaded when a cell is needed, not here.
  cellFactories_[reuseIdentifier] = [nibName](const std::string&) {
    return tavi::InterfaceBuilder::loadObject<UICollectionViewCell>(nibName);
  };
}

void UICollectionView::registerSupplementaryClass(const std::string& kind, const std::string& reuseIdentifier,
                                                  ViewFactory factory) {
  viewFactories_[kind + "/" + reuseIdentifier] = std::move(factory);
}

UICollectionViewCellPtr UICollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier,
                                                                                const NSIndexPath&) {
  return dequeue(pool_, cellFactories_, reuseIdentifier, reuseIdentifier, reuseIdentifier, "collection cell");
}

std::shared_ptr<UICollectionReusableView> UICollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& reuseIdentifier, const NSIndexPath&) {
  const std::string key = kind + "/" + reuseIdentifier;
  return dequeue(viewPool_, viewFactories_, key, reuseIdentifier, key, "supplementary view");
}

// Asks for all the counts at once and keeps them until an update marks them stale, so layout and
// cell placement work from the same numbers. Without a data source there are no sections.
long UICollectionView::numberOfSections() {
  if (!countsValid_) {
    counts_.clear();
    auto ds = dataSource();
    long sections = ds ? ds->numberOfSectionsInCollectionView(*this) : 0;
    for (long s = 0; s < sections; ++s) counts_.push_back(ds->numberOfItemsInSection(*this, s));
    countsValid_ = true;
  }
  return static_cast<long>(counts_.size());
}

long UICollectionView::numberOfItemsInSection(long section) {
  long sections = numberOfSections();
  return section >= 0 && section < sections ? counts_[section] : 0;
}

// Clears selection and highlight so that they don't show up on the next item. A cell without an
// identifier has no pool to return to and is simply let go.
void UICollectionView::enqueue(const UICollectionViewCellPtr& cell) {
  cell->removeFromSuperview();
  cell->setSelected(false);
  cell->setHighlighted(false);
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void UICollectionView::dropAllVisible() {
  for (const auto& [ip, cell] : visible_) enqueue(cell);
  visible_.clear();
  for (const auto& [key, v] : supplementary_) {
    v->removeFromSuperview();
    if (!v->reuseIdentifier().empty()) viewPool_[v->reuseIdentifier()].push_back(v);
  }
  supplementary_.clear();
}

void UICollectionView::layoutInvalidated() {
  if (layout_) layout_->setPrepared(false);
  setNeedsLayout();
}

// Cells return to the pool and the selection is dropped, but nothing is asked for here. The new
// counts and cells come with the next layout pass or query, whereas the item and section updates
// below force a pass at once.
void UICollectionView::reloadData() {
  dropAllVisible();
  selected_.clear();
  countsValid_ = false;
  layoutInvalidated();
}

// Takes back just the cells of the named sections, so the pass below asks for them again. Cells of
// other sections stay and are only moved. The selection is untouched.
void UICollectionView::reloadSections(const std::set<long>& sections) {
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (sections.count(it->first.section)) {
      enqueue(it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  countsValid_ = false;
  layoutInvalidated();
  layoutIfNeeded();
}

void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
  for (const auto& ip : indexPaths) {
    if (auto it = visible_.find(ip); it != visible_.end()) {
      enqueue(it->second);
      visible_.erase(it);
    }
  }
  countsValid_ = false;
  layoutInvalidated();
  layoutIfNeeded();
}

void UICollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
  // Rising order treats each path as a place in the final list. With row 2 selected and rows 1 and
  // 3 inserted, the selection moves to 3 and then to 4.
  auto sorted = indexPaths;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& ip : sorted) {
    // Elements of a std::set can't be changed in place, so the shifted paths go into a new set.
    std::set<NSIndexPath> moved;
    for (auto s : selected_) {
      if (s.section == ip.section && s.row >= ip.row) ++s.row;
      moved.insert(s);
    }
    selected_ = std::move(moved);
  }
  // Visible cells are keyed by index path, and the keys after an insertion no longer name the same
  // items, so all of them are asked for again.
  dropAllVisible();
  countsValid_ = false;
  layoutInvalidated();
  layoutIfNeeded();
}

void UICollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
  auto sorted = indexPaths;
  // Falling order, because the paths refer to the list before the deletion. With rows 1 and 3
  // deleted and row 3 selected, row 3 is dropped first; going upwards it would have become row 2
  // and stayed selected.
  std::sort(sorted.rbegin(), sorted.rend());
  for (const auto& ip : sorted) {
    std::set<NSIndexPath> moved;
    for (auto s : selected_) {
      // A deleted item leaves the selection without the delegate being told.
      if (s == ip) continue;
      if (s.section == ip.section && s.row > ip.row) --s.row;
      moved.insert(s);
    }
    selected_ = std::move(moved);
  }
  dropAllVisible();
  countsValid_ = false;
  layoutInvalidated();
  layoutIfNeeded();
}

void UICollectionView::prepareIfNeeded() {
  if (!layout_ || layout_->isPrepared()) return;
  // Marked before the work, so a query made during prepareLayout that leads back here returns
  // instead of recursing, and an invalidation made meanwhile still stands.
  layout_->setPrepared(true);
  layout_->prepareLayout();
  setContentSize(layout_->collectionViewContentSize());
}

void UICollectionView::layoutSubviews() {
  UIScrollView::layoutSubviews();
  prepareIfNeeded();
  layoutItems();
}

void UICollectionView::didScroll() {
  // Until the first preparation there is nothing to place; the coming layout pass does it.
  if (!layout_ || !layout_->isPrepared()) return;
  if (layout_->shouldInvalidateLayoutForBoundsChange(bounds())) {
    layout_->setPrepared(false);
    prepareIfNeeded();
  }
  layoutItems();
}

CGPoint UICollectionView::adjustTargetContentOffset(CGPoint proposed, CGPoint velocity) {
  return layout_ ? layout_->targetContentOffsetForProposedContentOffset(proposed, velocity) : proposed;
}

// Brings the views on screen in line with the layout: sorts the attributes by index path, pools
// what left, then fetches what is new and updates the rest. The two maps point into the attributes
// vector, which must stay unchanged until the end.
void UICollectionView::layoutItems() {
  // The data source and delegate are called below and may trigger another pass; a nested one would
  // alter the maps being walked.
  if (laying_ || !layout_) return;
  laying_ = true;
  auto ds = dataSource();
  auto d = collectionDelegate();
  auto attributes = layout_->layoutAttributesForElementsInRect(bounds());
  std::map<NSIndexPath, const UICollectionViewLayoutAttributes*> cells;
  std::map<std::pair<std::string, NSIndexPath>, const UICollectionViewLayoutAttributes*> extras;
  for (const auto& a : attributes) {
    if (a.category == UICollectionElementCategory::Cell) {
      // A layout may still describe items beyond the current counts; the data source is not asked
      // for those.
      if (a.indexPath.section < numberOfSections() && a.indexPath.row < numberOfItemsInSection(a.indexPath.section)) {
        cells[a.indexPath] = &a;
      }
    } else {
      extras[{a.elementKind, a.indexPath}] = &a;
    }
  }
  // Cells that left go back to the pool before new ones are asked for.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (cells.count(it->first)) {
      ++it;
    } else {
      enqueue(it->second);
      it = visible_.erase(it);
    }
  }
  for (auto it = supplementary_.begin(); it != supplementary_.end();) {
    if (extras.count(it->first)) {
      ++it;
    } else {
      it->second->removeFromSuperview();
      if (!it->second->reuseIdentifier().empty()) viewPool_[it->second->reuseIdentifier()].push_back(it->second);
      it = supplementary_.erase(it);
    }
  }
  for (const auto& [ip, a] : cells) {
    // Indexing makes an empty entry for an item not yet on screen, which is how a fresh one is
    // told apart. The entry is removed again if no cell comes.
    auto& cell = visible_[ip];
    bool fresh = !cell;
    if (fresh && ds) cell = ds->cellForItemAtIndexPath(*this, ip);
    if (!cell) {
      visible_.erase(ip);
      continue;
    }
    cell->applyLayoutAttributes(*a);
    // Set on every pass from the stored selection, since a recycled cell knows nothing of its new
    // item.
    cell->setSelected(selected_.count(ip) != 0);
    // Cells go in at the bottom, while headers and footers are added on top.
    if (cell->superview().get() != this) insertSubview(cell, 0);
    // Told just for cells new to the screen, once place and selection are set but before their
    // subviews are laid out.
    if (fresh && d) d->willDisplayCell(*this, cell, ip);
    cell->layoutIfNeeded();
  }
  for (const auto& [key, a] : extras) {
    auto& view = supplementary_[key];
    if (!view && ds) view = ds->viewForSupplementaryElementOfKind(*this, key.first, key.second);
    if (!view) {
      supplementary_.erase(key);
      continue;
    }
    view->applyLayoutAttributes(*a);
    if (view->superview().get() != this) addSubview(view);
  }
  laying_ = false;
}

std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint point) {
  prepareIfNeeded();
  if (!layout_) return std::nullopt;
  // The one-point square can also catch a neighbour, so the frame must contain the point itself.
  // For cover-flow cards this tests the flat frame, not the posed one.
  for (const auto& a : layout_->layoutAttributesForElementsInRect(CGRectMake(point.x, point.y, 1, 1))) {
    if (a.category == UICollectionElementCategory::Cell && CGRectContainsPoint(a.frame, point)) return a.indexPath;
  }
  return std::nullopt;
}

UICollectionViewCellPtr UICollectionView::cellForItemAtIndexPath(const NSIndexPath& indexPath) {
  // Lays out first if the layout is stale, so the answer fits the current data. An item out of
  // sight gives nullptr.
  if (!layout_ || !layout_->isPrepared()) layoutIfNeeded();
  auto it = visible_.find(indexPath);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<UICollectionViewCellPtr> UICollectionView::visibleCells() {
  if (!layout_ || !layout_->isPrepared()) layoutIfNeeded();
  std::vector<UICollectionViewCellPtr> out;
  for (const auto& [ip, c] : visible_) out.push_back(c);
  return out;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() {
  if (!layout_ || !layout_->isPrepared()) layoutIfNeeded();
  std::vector<NSIndexPath> out;
  for (const auto& [ip, c] : visible_) out.push_back(ip);
  return out;
}

std::optional<NSIndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell& cell) {
  for (const auto& [ip, c] : visible_) {
    if (c.get() == &cell) return ip;
  }
  return std::nullopt;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionView::layoutAttributesForItemAtIndexPath(const NSIndexPath& ip) {
  prepareIfNeeded();
  return layout_ ? layout_->layoutAttributesForItemAtIndexPath(ip) : std::nullopt;
}

// Positions are bits, so a vertical and a horizontal one can be combined; an axis that isn't named
// keeps its offset. Take an item from y 500 to 550, a view 400 high and insets of 64 above and 49
// below: top gives 436, centred 325 and bottom 199. An unknown item is ignored.
void UICollectionView::scrollToItemAtIndexPath(const NSIndexPath& indexPath, UICollectionViewScrollPosition position,
                                               bool animated) {
  auto a = layoutAttributesForItemAtIndexPath(indexPath);
  if (!a) return;
  CGRect item = a->frame;
  CGSize size = bounds().size;
  CGPoint offset = contentOffset();
  // An edge position is the edge of what the insets leave in sight, as a table's: under a bar, an
  // item scrolled to the top stands just below it rather than behind it.
  const UIEdgeInsets inset = contentInset();
  if (position & UICollectionViewScrollPositionTop) offset.y = item.origin.y - inset.top;
  if (position & UICollectionViewScrollPositionCenteredVertically) offset.y = CGRectGetMidY(item) - size.height / 2;
  if (position & UICollectionViewScrollPositionBottom) offset.y = CGRectGetMaxY(item) - size.height + inset.bottom;
  if (position & UICollectionViewScrollPositionLeft) offset.x = item.origin.x - inset.left;
  if (position & UICollectionViewScrollPositionCenteredHorizontally) offset.x = CGRectGetMidX(item) - size.width / 2;
  if (position & UICollectionViewScrollPositionRight) offset.x = CGRectGetMaxX(item) - size.width + inset.right;
  if (position == UICollectionViewScrollPositionNone) {
    scrollRectToVisible(item, animated);
    return;
  }
  CGPoint min = minimumContentOffset(), max = maximumContentOffset();
  // Items near the ends can't reach every position: centring an item at y 0 to 50 in a view 400
  // high asks for -175, which is brought back to the minimum.
  offset = {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
  setContentOffset(offset, animated);
}

// Doesn't tell the delegate; the tap path below does that itself.
void UICollectionView::deselectItemAtIndexPath(const NSIndexPath& indexPath, bool) {
  selected_.erase(indexPath);
  if (auto it = visible_.find(indexPath); it != visible_.end()) it->second->setSelected(false);
}

// With multiple selection, a tap on a selected item deselects it and returns false, as nothing was
// selected. With single selection, a tap on the selected item goes through again and the delegate
// hears of it once more.
bool UICollectionView::selectItemByUser(const NSIndexPath& indexPath) {
  if (!allowsSelection_ || indexPath.section >= numberOfSections() ||
      indexPath.row >= numberOfItemsInSection(indexPath.section)) {
    return false;
  }
  auto d = collectionDelegate();
  if (allowsMultipleSelection_ && selected_.count(indexPath)) {
    deselectItemAtIndexPath(indexPath, false);
    if (d) d->didDeselectItemAtIndexPath(*this, indexPath);
    return false;
  }
  if (d && !d->shouldSelectItemAtIndexPath(*this, indexPath)) return false;
  if (!allowsMultipleSelection_) {
    // A copy, because deselecting erases from the set during the loop.
    auto previous = selected_;
    for (const auto& ip : previous) {
      if (ip == indexPath) continue;
      deselectItemAtIndexPath(ip, false);
      if (d) d->didDeselectItemAtIndexPath(*this, ip);
    }
  }
  // Stored before the delegate is told, so it already finds the item among the selected ones.
  selected_.insert(indexPath);
  if (auto it = visible_.find(indexPath); it != visible_.end()) it->second->setSelected(true);
  if (d) d->didSelectItemAtIndexPath(*this, indexPath);
  return true;
}

void UICollectionView::touchesBegan(const UITouchSet& touches, UIEvent*) {
  touchedItem_.reset();
  if (touches.empty() || !allowsSelection_) return;
  touchedItem_ = indexPathForItemAtPoint(touches.front()->locationInView(this));
  if (touchedItem_) {
    if (auto cell = cellForItemAtIndexPath(*touchedItem_)) cell->setHighlighted(true);
  }
}

void UICollectionView::touchesEnded(const UITouchSet& touches, UIEvent*) {
  // Copied and cleared first, so no path out of here leaves an old item remembered.
  auto item = touchedItem_;
  touchedItem_.reset();
  if (!item || touches.empty()) return;
  // The cell may have scrolled off since the touch began; pooling it has then already cleared the
  // highlight.
  if (auto cell = cellForItemAtIndexPath(*item)) cell->setHighlighted(false);
  // An item the delegate declines stays unselected: that is the tap's whole answer.
  if (indexPathForItemAtPoint(touches.front()->locationInView(this)) == item) (void)selectItemByUser(*item);
}

// Takes the highlight back and forgets the item, so nothing is selected.
void UICollectionView::touchesCancelled(const UITouchSet&, UIEvent*) {
  if (touchedItem_) {
    if (auto cell = cellForItemAtIndexPath(*touchedItem_)) cell->setHighlighted(false);
  }
  touchedItem_.reset();
}
