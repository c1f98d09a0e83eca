/*
 * Shows sections of quote snapshots as a collection view of tiles with titled headers. setDatas
 * stores the sections and reloads; the collection view then asks the data source methods for
 * counts, tiles and headers, which they read from datas_ by index path. Tiles and headers create
 * their labels and buttons on first use through build(), and the subclasses local to this file
 * place them at layout. Taps travel the other way: a tile's goes to the weakly held delegate, a
 * header's arrow to the grid's moreBlock_ with the section's title.
 */
#include "app/zu_stock_indexes_view.h"

#include <cmath>

#include "quotekit/views/rise_fall_colors.h"
#include "app/uiview_shadow.h"
#include "platform/foundation/text.h"
#include "platform/ui/image.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

UIColor rgb(double r, double g, double b) { return UIColor(r / 255, g / 255, b / 255, 1); }
const UIColor kLineColor = rgb(229, 229, 229);

// The name's smallest size, 13 × 0.7 ≈ 9 points, near the tile's 10-point change line.
constexpr CGFloat kNameMinimumScale = 0.7;

// The frame stays zero here because IndexesTile::layoutSubviews gives each label its place.
std::shared_ptr<UILabel> centredLabel(CGFloat size, UIColor color, const std::string& text) {
  auto label = std::make_shared<UILabel>(CGRectZero);
  label->setFont(UIFont::fontWithName("PingFangSC-Regular", size));
  label->setTextColor(color);
  label->setTextAlignment(NSTextAlignment::Center);
  label->setText(text);
  return label;
}

std::shared_ptr<UIView> line() {
  auto view = std::make_shared<UIView>(CGRectZero);
  view->setBackgroundColor(kLineColor);
  return view;
}

// Turns a centre into an origin: centredAt(62.5, 40, 90, 22), the price in a 125 × 80 tile, starts
// at x 17.5, y 29.
CGRect centredAt(CGFloat cx, CGFloat cy, CGFloat w, CGFloat h) { return CGRectMake(cx - w / 2, cy - h / 2, w, h); }

// Tiles and headers place their parts from their own bounds whenever they are laid out.
class IndexesTile : public ZUStockIndexesCell {
 public:
  using ZUStockIndexesCell::ZUStockIndexesCell;
  // The offsets from the centre are fixed. At the default height of 80 the name spans y 12 to 28,
  // the price 29 to 51 and the change 49 to 71; another item height moves the three together
  // without spreading them.
  void layoutSubviews() override {
    ZUStockIndexesCell::layoutSubviews();
    const CGRect b = bounds();
    const CGFloat cx = b.size.width / 2, cy = b.size.height / 2;
    stockNameLabel()->setFrame(centredAt(cx, cy - 20, 80, 16));
    lastPxLabel()->setFrame(centredAt(cx, cy, 90, 22));
    pxChangeLabel()->setFrame(centredAt(cx, cy + 20, 80, 22));
    // Half a point inside the right edge and 55 tall about the centre, so in an 80-point tile it
    // runs from 12.5 to 67.5 and does not meet the bottom line.
    rightSeperatorLine()->setFrame(CGRectMake(b.size.width - 0.5, cy - 27.5, 0.5, 55));
    bottomSeperatorLine()->setFrame(CGRectMake(0, b.size.height - 0.5, b.size.width, 0.5));
  }
};

class IndexesHeader : public ZUStockIndexesHeader {
 public:
  using ZUStockIndexesHeader::ZUStockIndexesHeader;
  void layoutSubviews() override {
    ZUStockIndexesHeader::layoutSubviews();
    const CGRect b = bounds();
    // The width is held at zero or more for a header narrower than the 15-point margin, such as
    // one still at its CGRectZero frame.
    titleLabel()->setFrame(CGRectMake(15, 0, std::max<CGFloat>(0, b.size.width - 15), b.size.height));
    moreButton()->setFrame(CGRectMake(b.size.width - 10 - 80, 0, 80, b.size.height));
    // Both hairlines lie just outside the header's bounds, one above and one below, so clipping
    // the header to its bounds would hide them.
    top_->setFrame(CGRectMake(0, -0.5, b.size.width, 0.5));
    bottom_->setFrame(CGRectMake(0, b.size.height, b.size.width, 0.5));
  }
  // layoutSubviews uses top_ and bottom_ without a check, so both have to exist before the first
  // layout. The title and button need no such care, as their accessors create them on demand.
  void didInit() override {
    ZUStockIndexesHeader::didInit();
    setBackgroundColor(rgb(244, 244, 244));
    top_ = line();
    bottom_ = line();
    addSubview(top_);
    addSubview(bottom_);
  }

 private:
  std::shared_ptr<UIView> top_, bottom_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tile

void ZUStockIndexesCell::build() {
  // The name label stands for all five views: they are made together, so a later call returns here
  // and adds nothing twice.
  if (stockNameLabel_) return;
  // The dashes stay until the first snapshot is rendered, since renderRealtime leaves the labels
  // alone when it is given null.
  stockNameLabel_ = centredLabel(13, rgb(63, 69, 63), "-----");
  // Futures names ("上证50指数期货2612") are wider than the 80-point label: cut at its end they read
  // alike for every contract month. A long name shrinks a little, and what still does not fit is
  // cut in the middle so that the contract month at its end stays.
  stockNameLabel_->setAdjustsFontSizeToFitWidth(true);
  stockNameLabel_->setMinimumScaleFactor(kNameMinimumScale);
  stockNameLabel_->setLineBreakMode(NSLineBreakMode::ByTruncatingMiddle);
  lastPxLabel_ = centredLabel(18, rgb(135, 135, 135), "----.--");
  pxChangeLabel_ = centredLabel(10, rgb(135, 135, 135), "----.--");
  rightSeperatorLine_ = line();
  bottomSeperatorLine_ = line();
  // The element type is spelled out because labels and plain views are different shared_ptr types,
  // from which a bare braced list could not deduce one.
  for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{stockNameLabel_, lastPxLabel_, pxChangeLabel_,
                                                                       rightSeperatorLine_, bottomSeperatorLine_}) {
    contentView()->addSubview(v);
  }
}

// The comma operator finishes build() before the member is read, so these accessors give a view
// even before the tile was laid out or rendered.
std::shared_ptr<UILabel> ZUStockIndexesCell::stockNameLabel() { return build(), stockNameLabel_; }
std::shared_ptr<UILabel> ZUStockIndexesCell::lastPxLabel() { return build(), lastPxLabel_; }
std::shared_ptr<UILabel> ZUStockIndexesCell::pxChangeLabel() { return build(), pxChangeLabel_; }
std::shared_ptr<UIView> ZUStockIndexesCell::rightSeperatorLine() { return build(), rightSeperatorLine_; }
std::shared_ptr<UIView> ZUStockIndexesCell::bottomSeperatorLine() { return build(), bottomSeperatorLine_; }

void ZUStockIndexesCell::renderRealtime(const std::shared_ptr<VTRealtime>& realtime, bool shouldShowRightSeperator) {
  // The line depends on the tile's column and not on its data, so it is set before the null check;
  // a null snapshot leaves texts and colours as they were.
  rightSeperatorLine()->setHidden(!shouldShowRightSeperator);
  if (!realtime) return;
  // A snapshot without a stock shows an empty name, and its price and change are still rendered.
  stockNameLabel()->setText(realtime->stock ? realtime->stock->stockName : std::string());
  lastPxLabel()->setText(tavi::format("%.2f", realtime->newPrice));
  // priceChangePercent is a fraction: 0.0039 becomes 0.39, and with a change of 12.5 the label
  // reads "12.50 0.39%".
  const float percent = realtime->priceChangePercent * 100.0f;
  pxChangeLabel()->setText(
      tavi::format("%.2f %.2f%%", static_cast<double>(realtime->priceChange), static_cast<double>(percent)));
  // The colour is chosen from the fraction itself, not from priceChange or the rounded text, and
  // is shared by price and change.
  const float change = realtime->priceChangePercent;
  const UIColor colour = tavi::changeColor(change);
  lastPxLabel()->setTextColor(colour);
  pxChangeLabel()->setTextColor(colour);
}

// ---------------------------------------------------------------------------------------------
// Header

void ZUStockIndexesHeader::build() {
  if (titleLabel_) return;
  titleLabel_ = std::make_shared<UILabel>(CGRectZero);
  titleLabel_->setFont(UIFont::fontWithName("PingFangSC-Regular", 13));
  titleLabel_->setTextColor(rgb(135, 135, 135));
  moreButton_ = std::make_shared<UIButton>(CGRectZero);
  moreButton_->setImage(UIImage::imageNamed("icon_arrow_right"), UIControlStateNormal);
  moreButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Right);
  moreButton_->addTarget(sharedAs<ZUStockIndexesHeader>(), &ZUStockIndexesHeader::actionMore,
                         UIControlEventTouchUpInside);
  addSubview(titleLabel_);
  // Added after the title, whose frame runs on beneath it to the right edge, so that the button
  // lies on top and gets the touch.
  addSubview(moreButton_);
}

std::shared_ptr<UILabel> ZUStockIndexesHeader::titleLabel() { return build(), titleLabel_; }
std::shared_ptr<UIButton> ZUStockIndexesHeader::moreButton() { return build(), moreButton_; }

void ZUStockIndexesHeader::renderTitle(const std::string& title, MoreBlock moreBlock) {
  titleLabel()->setText(title);
  moreBlock_ = std::move(moreBlock);
  // The member is tested because the parameter has just been moved from.
  moreButton()->setHidden(!moreBlock_);
}

// The title is read from the label at the tap, so a reused header reports the section it was last
// rendered for. The sender is not used and may be null.
void ZUStockIndexesHeader::actionMore(UIButton*) {
  if (moreBlock_) moreBlock_(titleLabel()->text());
}

// ---------------------------------------------------------------------------------------------
// Grid

ZUStockIndexesView::ZUStockIndexesView(CGRect frame) : UIView(frame) {}

void ZUStockIndexesView::didInit() {
  UIView::didInit();
  addSubview(collectionView());
  // The factory makes the local subclass under the base class's identifier, so
  // cellForItemAtIndexPath can cast to the base and still get a tile that lays itself out.
  // Registration has to come before the first dequeue.
  collectionView()->registerClass(ZUStockIndexesCell::kReuseIdentifier, [](const std::string& identifier) {
    auto tile = tavi::makeUI<IndexesTile>(CGRectZero);
    tile->setReuseIdentifier(identifier);
    return tile;
  });
  collectionView()->registerSupplementaryClass(
      UICollectionElementKindSectionHeader, ZUStockIndexesHeader::kReuseIdentifier, [](const std::string& identifier) {
        auto header = tavi::makeUI<IndexesHeader>(CGRectZero);
        header->setReuseIdentifier(identifier);
        return header;
      });
}

std::shared_ptr<UICollectionView> ZUStockIndexesView::collectionView() {
  if (!collectionView_) {
    auto layout = std::make_shared<UICollectionViewLeftAlignedLayout>();
    // The three widths of a row add up to the full width, so any gap or inset here would leave no
    // room for the third tile.
    layout->minimumInteritemSpacing = 0;
    layout->minimumLineSpacing = 0;
    layout->sectionInset = UIEdgeInsetsZero;
    layout->headerReferenceSize = CGSizeMake(frame().size.width, 30);
    collectionView_ = tavi::makeUI<UICollectionView>(CGRectZero, layout);
    collectionView_->setDataSource(sharedAs<ZUStockIndexesView>());
    collectionView_->setDelegate(sharedAs<ZUStockIndexesView>());
    collectionView_->setBackgroundColor(UIColor::clearColor());
  }
  return collectionView_;
}

void ZUStockIndexesView::setDatas(std::vector<Section> datas) {
  datas_ = std::move(datas);
  collectionView()->reloadData();
}

void ZUStockIndexesView::setItemHeight(double height) {
  itemHeight_ = height;
  collectionView()->reloadData();
}

// A zero header size makes the flow layout leave the headers out. The reload has the sections laid
// out anew with the changed size.
void ZUStockIndexesView::setShouldShowHeader(bool show) {
  shouldShowHeader_ = show;
  if (auto layout = std::dynamic_pointer_cast<UICollectionViewFlowLayout>(collectionView()->collectionViewLayout())) {
    layout->headerReferenceSize = show ? CGSizeMake(frame().size.width, 30) : CGSizeZero;
  }
  collectionView()->reloadData();
}

void ZUStockIndexesView::setShowShandow(bool show) {
  showShandow_ = show;
  if (show) UIViewShadow::addDefaultBorderWithCorner(*this);
}

void ZUStockIndexesView::layoutSubviews() {
  UIView::layoutSubviews();
  collectionView()->setFrame(bounds());
  // Tile widths come from the grid's own width, so they must be asked for again after a resize:
  // from 320 to 375 points the first tile grows from 107 to 125.
  collectionView()->reloadData();
}

// Only the code and its type are filled in; a caller that wants a name on the tile sets stockName
// itself.
std::shared_ptr<VTStock> ZUStockIndexesView::stockWithCode(const std::string& code, const std::string& codeType) {
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = code;
  stock->setCodeType(codeType);
  return stock;
}

// Rounds a third of the width to the nearest point and lets the third tile absorb the difference.
// For 320, 106.67 + 0.5 floors to 107, and the third tile gets 320 - 214 = 106. `row` counts
// through the whole section, so row 5 is a third tile too.
CGFloat ZUStockIndexesView::tileWidth(CGFloat width, long row) {
  const float base = std::floor(static_cast<float>(width) / 3.0f + 0.5f);
  return row % 3 == 2 ? width - 2 * static_cast<CGFloat>(base) : static_cast<CGFloat>(base);
}

long ZUStockIndexesView::numberOfSectionsInCollectionView(UICollectionView&) { return static_cast<long>(datas_.size()); }

long ZUStockIndexesView::numberOfItemsInSection(UICollectionView&, long section) {
  // A section outside the data counts as empty instead of indexing past datas_.
  if (section < 0 || section >= static_cast<long>(datas_.size())) return 0;
  return static_cast<long>(datas_[section].second.size());
}

UICollectionViewCellPtr ZUStockIndexesView::cellForItemAtIndexPath(UICollectionView& collection,
                                                                   const NSIndexPath& indexPath) {
  auto tile = std::dynamic_pointer_cast<ZUStockIndexesCell>(
      collection.dequeueReusableCellWithReuseIdentifier(ZUStockIndexesCell::kReuseIdentifier, indexPath));
  // A failed cast still returns a cell, a blank one, because the collection view expects one for
  // each item it asks for.
  if (!tile) return tavi::makeUI<UICollectionViewCell>(CGRectZero);
  const auto& items = datas_[indexPath.section].second;
  // Rows 2, 5, 8 and so on end a line of tiles and get no right separator. The section is taken to
  // be one that numberOfSectionsInCollectionView counted.
  if (indexPath.row < static_cast<long>(items.size())) tile->renderRealtime(items[indexPath.row], indexPath.row % 3 != 2);
  return tile;
}

std::shared_ptr<UICollectionReusableView> ZUStockIndexesView::viewForSupplementaryElementOfKind(
    UICollectionView& collection, const std::string& kind, const NSIndexPath& indexPath) {
  if (kind != UICollectionElementKindSectionHeader) return nullptr;
  auto header = std::dynamic_pointer_cast<ZUStockIndexesHeader>(collection.dequeueReusableSupplementaryViewOfKind(
      kind, ZUStockIndexesHeader::kReuseIdentifier, indexPath));
  if (!header) return nullptr;
  // The grid holds the collection view, which holds the header and so this block; a strong pointer
  // here would close a cycle and keep the grid alive.
  std::weak_ptr<ZUStockIndexesView> weak = sharedAs<ZUStockIndexesView>();
  // The block passed is never empty, so the arrow shows even while the grid has no moreBlock_.
  // That one is looked up at the tap, so setMoreBlock also takes effect on headers already
  // rendered.
  header->renderTitle(datas_[indexPath.section].first, [weak](const std::string& title) {
    auto self = weak.lock();
    if (self && self->moreBlock_) self->moreBlock_(title);
  });
  return header;
}

std::optional<CGSize> ZUStockIndexesView::sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  return CGSizeMake(tileWidth(frame().size.width, indexPath.row), itemHeight_);
}

void ZUStockIndexesView::didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  // Both indexes are checked against the current datas_, so a path that no longer matches the data
  // is ignored. The snapshot goes to the delegate as stored, null included.
  if (indexPath.section < 0 || indexPath.section >= static_cast<long>(datas_.size())) return;
  const auto& items = datas_[indexPath.section].second;
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(items.size())) return;
  if (auto d = delegate_.lock()) d->stockIndexesViewDidChoseStockRealtime(*this, items[indexPath.row]);
}
