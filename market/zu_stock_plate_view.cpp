/*
 * Draws plates of stock quotes as horizontally paged cards, with a nested collection view in each
 * card for its tiles. Data goes down: the plate view stores the plates and reloads, hands each
 * dequeued card its sizes, tile class and plate, and the card passes one snapshot to each tile.
 * Taps go up through closures, from header or tile to card to plate view, and end at the delegate.
 * A card's sizes and tile class must be set before setupCell, and setupCell must run before
 * renderPlateData. The closures hold their owners weakly, because the owners hold the views that
 * keep the closures.
 */
#include "market/zu_stock_plate_view.h"

#include <cmath>

#include "quotekit/views/rise_fall_colors.h"
#include "market/zu_market_common.h"
#include "platform/foundation/text.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/views/uilabel_stock_style.h"

namespace {

// The size at which tiles are built, equal to what tileWidth gives for a card 375 wide with
// margins of 15: (375 - 30) / 3 = 115. At other widths the autoresizing masks adapt the labels.
constexpr CGFloat kTileWidth = 115;
constexpr CGFloat kTileHeight = 100;
using Objects = std::vector<std::shared_ptr<tavi::Object>>;

// Builds the parts both tile classes share. The cell's label members are weak, so the labels live
// on only because the content view takes them as subviews before the local pointers go.
template <class Cell>
std::shared_ptr<Cell> buildTile(const char* identifier) {
  auto cell = tavi::makeUI<Cell>(CGRectMake(0, 0, kTileWidth, kTileHeight));
  cell->setReuseIdentifier(identifier);
  cell->contentView()->setBackgroundColor(UIColor::whiteColor());
  auto name = market::makeLabel(CGRectMake(0, 14, kTileWidth, 20), 14, market::rgb(51, 51, 51), NSTextAlignment::Center);
  auto code = market::makeLabel(CGRectMake(0, 34, kTileWidth, 14), 10, market::rgb(153, 153, 153), NSTextAlignment::Center);
  auto price = market::makeLabel(CGRectMake(0, 50, kTileWidth, 20), 15, market::rgb(51, 51, 51), NSTextAlignment::Center);
  auto change = market::makeLabel(CGRectMake(20, 72, kTileWidth - 40, 18), 12, market::rgb(51, 51, 51),
                                  NSTextAlignment::Center);
  for (const auto& label : {name, code, price}) label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  // The change label keeps its width of 75 and stays centred, since only its side margins stretch:
  // in a tile 125 wide they grow from 20 to 25 each. The other three labels widen with the tile.
  change->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
  for (const auto& label : {name, code, price, change}) cell->contentView()->addSubview(label);
  cell->stockNameLabel = name;
  cell->stockCodeLabel = code;
  cell->lastPxLabel = price;
  cell->changeRateLabel = change;
  return cell;
}

}  // namespace

void registerStockPlateNibs() {
  // Runs again on every card setup, so the first name stands for both: the two are registered
  // together, and finding one means there is nothing left to do.
  if (tavi::InterfaceBuilder::hasNib("ZUStockPlateItemType1Cell")) return;
  tavi::InterfaceBuilder::registerNib("ZUStockPlateItemType1Cell", [](const std::shared_ptr<UIResponder>&) {
    return Objects{buildTile<ZUStockPlateItemType1Cell>("ZUStockPlateItemType1Cell")};
  });
  tavi::InterfaceBuilder::registerNib("ZUStockPlateItemType2Cell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = buildTile<ZUStockPlateItemType2Cell>("ZUStockPlateItemType2Cell");
    // Starts at x = 91 and ends 4 short of the right edge of a 115 tile. The flexible left margin
    // keeps that gap of 4 when the tile is resized.
    auto badge = market::makeLabel(CGRectMake(kTileWidth - 24, 4, 20, 12), 8, UIColor::whiteColor(),
                                   NSTextAlignment::Center);
    badge->setText("US");
    badge->setBackgroundColor(market::rgb(74, 144, 226));
    badge->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    cell->contentView()->addSubview(badge);
    cell->usLabel = badge;
    return Objects{cell};
  });
}

// ---------------------------------------------------------------------------------------------
// Tiles

void ZUStockPlateItemType1Cell::renderRealtime(const std::shared_ptr<VTRealtime>& realtime) {
  auto row = market::quoteRowWithNameAndCode(stockNameLabel, stockCodeLabel, lastPxLabel, changeRateLabel, realtime.get());
  // Without a row the tile is left here, before realtime is dereferenced.
  if (!row) return;
  auto& price = row->price;
  auto& change = row->change;
  change->setText(market::changeRateText(*realtime));
  const UIColor color = tavi::changeColor(realtime->priceChangePercent);
  price->setTextColor(color);
  change->setTextColor(color);
  change->setBackgroundColor(UIColor::whiteColor());
  // Comes after the text and background colours are set, so whatever this styling sets on the
  // label takes precedence over them.
  UILabelStockStyle::settingAppearance2WithStockRealtime(*change, realtime.get());
  price->setText(market::priceText(*realtime));
}

void ZUStockPlateItemType2Cell::awakeFromNib() {
  ZUStockPlateItemCell::awakeFromNib();
  // The badge is assigned by the nib builder, so it can be reached here but not during
  // construction. Clipping is needed for the rounded corners to cut the label's background.
  if (auto badge = usLabel.lock()) {
    badge->layer().setCornerRadius(2);
    badge->setClipsToBounds(true);
  }
}

void ZUStockPlateItemType2Cell::renderRealtime(const std::shared_ptr<VTRealtime>& realtime) {
  auto row = market::quoteRowWithNameAndCode(stockNameLabel, stockCodeLabel, lastPxLabel, changeRateLabel, realtime.get());
  if (!row) return;
  auto& price = row->price;
  auto& change = row->change;
  // Three decimals whatever the market, so 12.5 shows as 12.500; the first tile class leaves the
  // format to market::priceText.
  price->setText(tavi::format("%.3f", realtime->newPrice));
  change->setText(market::changeRateText(*realtime));
  UILabelStockStyle::settingAppearance2WithStockRealtime(*change, realtime.get());
  // Set after the styling call, the reverse of the first tile class, so the text colour here is
  // the one that stays.
  change->setTextColor(tavi::changeColor(realtime->priceChangePercent));
}

// ---------------------------------------------------------------------------------------------
// Card header

void ZUStockOnePlateHead::didInit() {
  UICollectionReusableView::didInit();
  setBackgroundColor(UIColor::whiteColor());
  titleLabel = market::makeLabel(CGRectMake(15, 0, 160, 30), 10, market::rgb(135, 135, 135), NSTextAlignment::Left);
  // Stands in until renderTitle supplies the plate's title.
  titleLabel->setText("xxxx xxxx");
  moreButton = std::make_shared<UIButton>(CGRectMake(0, 0, 64, 30));
  moreButton->setImage(UIImage::imageNamed("icon_arrow_right"), UIControlStateNormal);
  moreButton->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Right);
  moreButton->setContentEdgeInsets(UIEdgeInsetsMake(0, 0, 0, 15));
  moreButton->addTarget(sharedAs<ZUStockOnePlateHead>(), &ZUStockOnePlateHead::actionMore, UIControlEventTouchUpInside);
  bottomSeperatorLine = tavi::makeUI<UIView>();
  bottomSeperatorLine->setBackgroundColor(market::rgb(229, 229, 229));
  addSubview(titleLabel);
  addSubview(moreButton);
  addSubview(bottomSeperatorLine);
  // The constraint closures capture the view weakly and do nothing if it has gone, so they do not
  // keep it alive.
  std::weak_ptr<UIView> weak = sharedAs<UIView>();
  tavi::makeConstraints(titleLabel, [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.left().equalTo(v).offset(15);
    make.top().bottom().equalTo(v);
    make.width().equalTo(160);
  });
  tavi::makeConstraints(moreButton, [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().right().bottom().equalTo(v);
    make.width().equalTo(64);
  });
  tavi::makeConstraints(bottomSeperatorLine, [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.left().equalTo(v).offset(15);
    make.right().equalTo(v).offset(-15);
    make.bottom().equalTo(v);
    make.height().equalTo(0.5);
  });
}

void ZUStockOnePlateHead::renderTitle(const std::string& title) { titleLabel->setText(title); }

void ZUStockOnePlateHead::actionMore(UIButton*) {
  // The closure is optional; a header without one ignores the tap.
  if (tapMoreBlock) tapMoreBlock();
}

// ---------------------------------------------------------------------------------------------
// Card

CGFloat ZUStockPlateCell::tileWidth(CGFloat width, CGFloat margin, long index) {
  // The third tile takes what rounding leaves, so a row adds up to exactly the available width.
  // For a card 320 wide with margins of 15, a = 290 and base = floor(97.17) = 97, giving 97, 97
  // and 96. A third 97 would make 291 and push that tile onto the next row. At width 376 the
  // remainder goes the other way: 115, 115 and 116.
  const float a = static_cast<float>(width - 2 * margin);
  const float base = std::floor(a / 3.0f + 0.5f);
  return index % 3 == 2 ? a - 2 * base : base;
}

std::shared_ptr<UICollectionView> ZUStockPlateCell::collectionView() {
  // Built on first use, with the card as data source and delegate. Scrolling is off here, leaving
  // horizontal drags to the outer collection that pages the cards.
  if (!collectionView_) {
    layout_ = std::make_shared<UICollectionViewLeftAlignedLayout>();
    layout_->minimumInteritemSpacing = 0;
    layout_->minimumLineSpacing = 0.5;
    layout_->sectionInset = UIEdgeInsetsZero;
    collectionView_ = tavi::makeUI<UICollectionView>(CGRectZero, layout_);
    collectionView_->setDataSource(sharedAs<ZUStockPlateCell>());
    collectionView_->setDelegate(sharedAs<ZUStockPlateCell>());
    collectionView_->setBackgroundColor(UIColor::clearColor());
    collectionView_->setPagingEnabled(false);
    collectionView_->setScrollEnabled(false);
    collectionView_->layer().setCornerRadius(6);
    collectionView_->layer().setBorderWidth(0.5);
    collectionView_->layer().setBorderColor(market::rgb(229, 229, 229));
    collectionView_->setClipsToBounds(true);
    // The collection joins the content view before it is constrained, since constraints between
    // two views need a common ancestor. collectionView_ is already set by now, so the call back
    // into collectionView() from applyInsets returns it and does not recurse.
    contentView()->addSubview(collectionView_);
    applyInsets();
  }
  return collectionView_;
}

void ZUStockPlateCell::applyInsets() {
  std::weak_ptr<UIView> content = contentView();
  const double m = margin;
  // Remade and not added, because a reused card may come with another margin and the old edges
  // would conflict with the new ones.
  tavi::remakeConstraints(collectionView(), [content, m](tavi::ConstraintMaker& make) {
    if (auto c = content.lock()) make.edges().equalTo(c).insets(UIEdgeInsetsMake(0, m, 0, m));
  });
}

void ZUStockPlateCell::setupCell() {
  // Reads itemClass and margin, so the owner sets both first. The tile nibs have to exist before
  // registerNib names one of them, and the same string serves as nib name and reuse identifier,
  // matching the identifier buildTile gives the cell.
  registerStockPlateNibs();
  auto collection = collectionView();
  collection->registerSupplementaryClass(UICollectionElementKindSectionHeader, ZUStockOnePlateHead::kReuseIdentifier,
                                         [](const std::string&) { return tavi::makeUI<ZUStockOnePlateHead>(); });
  collection->registerNib(itemClass, itemClass);
  applyInsets();
}

void ZUStockPlateCell::renderPlateData(const ZUStockPlate& plate) {
  // The card keeps its own copy of the plate, stored before the reload because the data source
  // methods below answer from it.
  plateDict_ = plate;
  collectionView()->reloadData();
}

void ZUStockPlateCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  // The layout exists only once collectionView() has been called. The header size depends on the
  // card's width, so it is refreshed on each layout pass, and invalidating makes the tiles ask for
  // their widths again.
  if (layout_) {
    layout_->headerReferenceSize = CGSizeMake(bounds().size.width, headHeight);
    layout_->invalidateLayout();
  }
}

long ZUStockPlateCell::numberOfItemsInSection(UICollectionView&, long) {
  return static_cast<long>(plateDict_.second.size());
}

UICollectionViewCellPtr ZUStockPlateCell::cellForItemAtIndexPath(UICollectionView& collection, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUStockPlateItemCell>(
      collection.dequeueReusableCellWithReuseIdentifier(itemClass, indexPath));
  // Guards against an itemClass whose cell is not a plate tile, and against an index beyond the
  // current plate; in both cases nothing is rendered.
  if (cell && indexPath.item() < static_cast<long>(plateDict_.second.size())) {
    cell->renderRealtime(plateDict_.second[indexPath.item()]);
  }
  return cell;
}

std::shared_ptr<UICollectionReusableView> ZUStockPlateCell::viewForSupplementaryElementOfKind(
    UICollectionView& collection, const std::string& kind, const NSIndexPath& indexPath) {
  if (kind != UICollectionElementKindSectionHeader) return nullptr;
  auto head = std::dynamic_pointer_cast<ZUStockOnePlateHead>(
      collection.dequeueReusableSupplementaryViewOfKind(kind, ZUStockOnePlateHead::kReuseIdentifier, indexPath));
  if (!head) return nullptr;
  std::weak_ptr<ZUStockPlateCell> weak = sharedAs<ZUStockPlateCell>();
  // Set on every dequeue, as a reused header may still carry an earlier closure. It looks up the
  // card's tapMoreBlock at the moment of the tap, so a closure assigned later is the one that
  // runs. Capturing the card strongly would form a cycle through its collection view and this
  // header.
  head->tapMoreBlock = [weak] {
    auto self = weak.lock();
    if (self && self->tapMoreBlock) self->tapMoreBlock();
  };
  head->renderTitle(plateDict_.first);
  return head;
}

std::optional<CGSize> ZUStockPlateCell::sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  // Uses the card's full width, since tileWidth subtracts the margins itself; passing the inset
  // collection's width would take them off twice.
  return CGSizeMake(tileWidth(bounds().size.width, margin, indexPath.item()), itemHeight);
}

void ZUStockPlateCell::didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  // A tap on an index the plate no longer has is dropped, and so is one on a tile whose snapshot
  // is null.
  if (indexPath.item() >= static_cast<long>(plateDict_.second.size())) return;
  const auto& realtime = plateDict_.second[indexPath.item()];
  if (selectStockBlock && realtime) selectStockBlock(realtime->stock);
}

// ---------------------------------------------------------------------------------------------
// Plate view

void ZUStockPlateView::didInit() {
  UIView::didInit();
  setBackgroundColor(UIColor::clearColor());
  flowLayout_ = std::make_shared<UICollectionViewCoverFlowLayout>();
  flowLayout_->scrollDirection = UICollectionViewScrollDirection::Horizontal;
  flowLayout_->minimumInteritemSpacing = 0;
  flowLayout_->minimumLineSpacing = 0;
  flowLayout_->sectionInset = UIEdgeInsetsZero;
  // No header at this level: each card shows its title row through its own inner collection.
  flowLayout_->headerReferenceSize = CGSizeZero;
  flowLayout_->maxCoverDegree = 0.05;
  flowLayout_->coverDensity = 0.09;
  flowLayout_->minCoverScale = 0.95;
  flowLayout_->minCoverOpacity = 0.8;
  collectionView_ = tavi::makeUI<UICollectionView>(CGRectZero, flowLayout_);
  collectionView_->setDataSource(sharedAs<ZUStockPlateView>());
  collectionView_->setDelegate(sharedAs<ZUStockPlateView>());
  collectionView_->setPagingEnabled(true);
  collectionView_->setBackgroundColor(UIColor::clearColor());
  collectionView_->setShowsHorizontalScrollIndicator(false);
  collectionView_->registerClass(ZUStockPlateCell::kReuseIdentifier,
                                 [](const std::string&) { return tavi::makeUI<ZUStockPlateCell>(CGRectZero); });
  addSubview(collectionView_);
  pageControl_ = tavi::makeUI<UIPageControl>(CGRectZero);
  pageControl_->setPageIndicatorTintColor(UIColor::lightGrayColor());
  pageControl_->setCurrentPageIndicatorTintColor(UIColor::darkGrayColor());
  // The dots stay hidden until setShowPageControl asks for them.
  pageControl_->setHidden(true);
  addSubview(pageControl_);
  // Comes last because it constrains both subviews and ties the dots to the collection, so both
  // must exist and be in the view.
  applyLayout();
}

void ZUStockPlateView::applyLayout() {
  std::weak_ptr<UIView> weak = sharedAs<UIView>();
  // A card is a title row over two rows of tiles: with the defaults 2 x 100 + 30 = 230. The cards
  // then span y from 15 to 245 and the dots from 250 to 265. The same sum appears in
  // layoutSubviews and sizeForItemAtIndexPath, and the three have to change together.
  const double m = margin_, card = 2 * itemHeight_ + headHeight_;
  tavi::remakeConstraints(collectionView_, [weak, m, card](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().equalTo(v).offset(m);
    make.left().right().equalTo(v);
    make.height().equalTo(card);
  });
  std::weak_ptr<UIView> collection = collectionView_;
  tavi::remakeConstraints(pageControl_, [weak, collection, m](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    auto c = collection.lock();
    if (!v || !c) return;
    make.left().right().equalTo(v);
    make.top().equalTo(tavi::anchor(c, NSLayoutAttribute::Bottom)).offset(5);
    make.height().equalTo(m);
  });
}

void ZUStockPlateView::setShowPageControl(bool show) { pageControl_->setHidden(!show); }

// The size setters only store their values; this call is what brings the constraints into line
// with them. It can be repeated, since applyLayout replaces the earlier constraints.
void ZUStockPlateView::setupPlate() { applyLayout(); }

void ZUStockPlateView::renderStockRealtimes(std::vector<ZUStockPlate> plates) {
  // Stored before the reload, which counts and fills the cards from this array. There is one dot
  // for each plate.
  plateDataArray_ = std::move(plates);
  collectionView_->reloadData();
  pageControl_->setNumberOfPages(static_cast<long>(plateDataArray_.size()));
}

void ZUStockPlateView::layoutSubviews() {
  UIView::layoutSubviews();
  // Each card is as wide as the view, so one step of the paging scroll moves by exactly one plate.
  // A change of width therefore has to reach the layout here.
  flowLayout_->itemSize = CGSizeMake(bounds().size.width, 2 * itemHeight_ + headHeight_);
  flowLayout_->invalidateLayout();
}

std::optional<CGSize> ZUStockPlateView::sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath&) {
  return CGSizeMake(bounds().size.width, 2 * itemHeight_ + headHeight_);
}

UICollectionViewCellPtr ZUStockPlateView::cellForItemAtIndexPath(UICollectionView& collection, const NSIndexPath& indexPath) {
  auto card = std::dynamic_pointer_cast<ZUStockPlateCell>(
      collection.dequeueReusableCellWithReuseIdentifier(ZUStockPlateCell::kReuseIdentifier, indexPath));
  if (!card) return card;
  // Cards are reused, so sizes, tile class and closures are all assigned again on each dequeue,
  // and before setupCell, which reads the margin and tile class.
  card->itemHeight = itemHeight_;
  card->headHeight = headHeight_;
  card->margin = margin_;
  card->itemClass = itemClass_;
  std::weak_ptr<ZUStockPlateView> weak = sharedAs<ZUStockPlateView>();
  card->selectStockBlock = [weak](const std::shared_ptr<VTStock>& stock) {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate_.lock()) delegate->stockPlateViewDidSelectedStock(*self, stock);
  };
  // Captured by value, so the delegate gets the index of the plate this card shows now; the next
  // dequeue replaces the closure along with its index.
  const long index = indexPath.item();
  card->tapMoreBlock = [weak, index] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate_.lock()) delegate->stockPlateViewTapMore(*self, index);
  };
  card->setupCell();
  // Follows setupCell because the reload it triggers dequeues tiles of the class registered there.
  if (index < static_cast<long>(plateDataArray_.size())) card->renderPlateData(plateDataArray_[index]);
  return card;
}

void ZUStockPlateView::scrollViewDidScroll(UIScrollView& scrollView) {
  const double width = scrollView.bounds().size.width;
  // Before the first layout the width can be zero, and the division below needs a positive one.
  if (width <= 0) return;
  // Rounds to the nearest page, so the dot changes halfway through a swipe. At width 375, offset
  // 187 gives 374.5 / 375 and page 0, while 188 gives 375.5 / 375 and page 1. A pull past the left
  // edge to -100 still gives 0.
  const long page = static_cast<long>((scrollView.contentOffset().x + 0.5 * width) / width);
  // Scrolling reports many offsets for one page, so the page control is touched only when the page
  // changes.
  if (page != curPageIndex_) {
    curPageIndex_ = page;
    pageControl_->setCurrentPage(page);
  }
}
