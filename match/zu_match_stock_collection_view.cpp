/*
 * Shows one page of stock chips, keeps the user's choice among them and hands that choice to its
 * owner through blocks. setStockList decides between chips with a bottom bar and the empty view; a
 * tap changes the separate list of chosen records, and the cells look themselves up in that list
 * when they are drawn. setType picks which of the two searches the find button starts and which
 * offer the empty view makes. The views come from the factories at the end, which have to be
 * registered before create() is called; awakeFromNib then does the wiring.
 */
#include "match/zu_match_stock_collection_view.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/uilabel_size.h"
#include "app/uiview_shadow.h"
#include "match/zu_match_common.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

using zumatch::grey;
// Room for the find button with equal margins: 15 above, 46 for the button and 15 below make 76.
// Change it together with the button's frame in layoutSubviews.
constexpr CGFloat kBottomBarHeight = 76;

}  // namespace

// ---- The chip

void ZUMatchStockCollectionCell::awakeFromNib() {
  UICollectionViewCell::awakeFromNib();
  if (auto box = boxView.lock()) zumatch::border(*box, grey(151), 0.5, 19);
}

// Cells are reused, so both branches set every property the other one touches; a colour or image
// set in one branch only would stay on a chip that is drawn later for another stock. The chosen
// state is stored even when an outlet is gone and nothing can be drawn.
void ZUMatchStockCollectionCell::renderStockName(const std::string& name, const std::string& code, bool selected) {
  chosen_ = selected;
  auto box = boxView.lock();
  auto nameLabel = stockNameLabel.lock();
  auto codeLabel = stockCodeLabel.lock();
  auto button = addButton.lock();
  if (!box || !nameLabel || !codeLabel || !button) return;
  nameLabel->setText(name);
  codeLabel->setText(code);
  if (selected) {
    box->setBackgroundColor(zumatch::rgb(255, 136, 26));
    nameLabel->setTextColor(UIColor::whiteColor());
    codeLabel->setTextColor(UIColor::whiteColor());
    zumatch::border(*box, UIColor::clearColor(), 0.5, 19);
    button->setImage(UIImage::imageNamed("icon_matchcode_check"), UIControlStateNormal);
  } else {
    box->setBackgroundColor(UIColor::clearColor());
    nameLabel->setTextColor(grey(74));
    codeLabel->setTextColor(grey(117));
    zumatch::border(*box, grey(151), 0.5, 19);
    button->setImage(UIImage::imageNamed("icon_matchcode_add"), UIControlStateNormal);
  }
}

// ---- The empty view

std::shared_ptr<ZUMatchSameStockEmptyView> ZUMatchSameStockEmptyView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMatchSameStockEmptyView>("ZUMatchSameStockEmptyView");
}

void ZUMatchSameStockEmptyView::awakeFromNib() {
  UIView::awakeFromNib();
  if (auto button = controlButton.lock()) UIViewShadow::addDefaultBorderWithColor(*button, grey(74), 23);
}

// Takes 0 for holdings and 1 for favourites; another value is stored but leaves text and button as
// they were. Both actions are removed before one is added, so a repeated call or a change of type
// leaves exactly one action on the button.
void ZUMatchSameStockEmptyView::setType(long newType) {
  type = newType;
  auto info = infoLabel.lock();
  auto button = controlButton.lock();
  if (!info || !button || (type != 0 && type != 1)) return;
  auto self = std::static_pointer_cast<ZUMatchSameStockEmptyView>(shared_from_this());
  button->removeTarget(this, &ZUMatchSameStockEmptyView::actionGoTrade, UIControlEventTouchUpInside);
  button->removeTarget(this, &ZUMatchSameStockEmptyView::actionGoAddFavStock, UIControlEventTouchUpInside);
  if (type == 0) {
    info->setText("您还没有任何持仓");
    button->setTitle("去交易", UIControlStateNormal);
    button->addTarget(self, &ZUMatchSameStockEmptyView::actionGoTrade, UIControlEventTouchUpInside);
  } else {
    info->setText("您还没有添加任何自选股");
    button->setTitle("添加自选股", UIControlStateNormal);
    button->addTarget(self, &ZUMatchSameStockEmptyView::actionGoAddFavStock, UIControlEventTouchUpInside);
  }
}

void ZUMatchSameStockEmptyView::actionGoTrade() {
  if (goTradeBlock) goTradeBlock();
}

void ZUMatchSameStockEmptyView::actionGoAddFavStock() {
  if (goAddFavStockBlock) goAddFavStockBlock();
}

// ---- The page

ZUMatchStockCollectionView::ZUMatchStockCollectionView(CGRect frame)
    : UIView(frame), stockList_(), selectedStockList_(std::make_unique<Json>(Json::array())) {}

ZUMatchStockCollectionView::~ZUMatchStockCollectionView() = default;

std::shared_ptr<ZUMatchStockCollectionView> ZUMatchStockCollectionView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMatchStockCollectionView>("ZUMatchStockCollectionView");
}

// Runs once the factory has connected the outlets. It can't move into the constructor, because
// initViews calls shared_from_this(), which needs an object already held by a shared_ptr.
// initLayouts comes last since it sizes the empty view that initViews creates.
void ZUMatchStockCollectionView::awakeFromNib() {
  UIView::awakeFromNib();
  initDatas();
  initViews();
  initLayouts();
}

// Null and empty mean different things: the stock list starts as null, for "nothing set yet",
// while the choice is an empty array, so it can be searched, appended to and passed on without a
// null check.
void ZUMatchStockCollectionView::initDatas() {
  stockList_.reset();
  selectedStockList_ = std::make_unique<Json>(Json::array());
}

void ZUMatchStockCollectionView::initViews() {
  auto self = std::static_pointer_cast<ZUMatchStockCollectionView>(shared_from_this());
  if (auto collection = collectionView.lock()) {
    collection->registerNib(ZUMatchStockCollectionCell::kIdentifier, ZUMatchStockCollectionCell::kIdentifier);
    collection->setDataSource(self);
    collection->setDelegate(self);
  }
  emptyView_ = ZUMatchSameStockEmptyView::create();
  if (emptyView_) {
    addSubview(emptyView_);
    // The page owns the empty view and the empty view owns these blocks, so a strong capture would
    // form a cycle and neither would be freed.
    std::weak_ptr<ZUMatchStockCollectionView> weak = self;
    emptyView_->goTradeBlock = [weak] {
      if (auto page = weak.lock()) page->actionGoTrade();
    };
    emptyView_->goAddFavStockBlock = [weak] {
      if (auto page = weak.lock()) page->actionGoAddFavStock();
    };
    emptyView_->setHidden(true);
  }
  if (auto button = findButton.lock()) UIViewShadow::addDefaultBorderWithColor(*button, grey(74), 23);
  // The bar stays hidden until setStockList brings at least one stock, as there is nothing to
  // search with before that.
  if (auto bar = bottomBar.lock()) bar->setHidden(true);
}

void ZUMatchStockCollectionView::initLayouts() {
  if (emptyView_) emptyView_->setFrame(bounds());
}

// The chips end where the bar begins: a page 531 high gives them 455 and puts the bar at y 455.
// That strip is kept free even while the bar is hidden. The max stops a page lower than the bar
// from giving a negative height.
void ZUMatchStockCollectionView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  if (emptyView_) emptyView_->setFrame(bounds());
  if (auto bar = bottomBar.lock()) bar->setFrame(CGRectMake(0, size.height - kBottomBarHeight, size.width, kBottomBarHeight));
  if (auto button = findButton.lock()) button->setFrame(CGRectMake((size.width - 200) / 2, 15, 200, 46));
  if (auto collection = collectionView.lock()) {
    collection->setFrame(CGRectMake(0, 0, size.width, std::max<CGFloat>(0, size.height - kBottomBarHeight)));
  }
}

void ZUMatchStockCollectionView::setType(long newType) {
  type_ = newType;
  if (auto button = findButton.lock()) {
    using S = ZUMatchStockCollectionView;
    // Both actions go before one is added, so setting the type twice doesn't start two searches
    // with one tap.
    button->removeTarget(this, &S::actionFindUserByHold, UIControlEventTouchUpInside);
    button->removeTarget(this, &S::actionFindUserByFavStock, UIControlEventTouchUpInside);
    auto self = std::static_pointer_cast<S>(shared_from_this());
    button->addTarget(self, newType != 0 ? &S::actionFindUserByFavStock : &S::actionFindUserByHold,
                      UIControlEventTouchUpInside);
  }
  // The page takes any non-zero type as favourites, but the empty view accepts only 0 and 1, so
  // the value is reduced here.
  if (emptyView_) emptyView_->setType(newType != 0 ? 1 : 0);
}

void ZUMatchStockCollectionView::setStatus(Status newStatus) {
  status_ = newStatus;
  if (auto button = findButton.lock()) button->setTitle(newStatus == Status::Finding ? "正在查找..." : "寻找", UIControlStateNormal);
}

// Copies the list. Null and an empty array both show the empty view, but stockList() still tells
// them apart. The choice isn't touched, so stocks chosen before a reload are drawn as chosen again
// when their codes come back.
void ZUMatchStockCollectionView::setStockList(const Json& list) {
  stockList_ = list.is_null() ? nullptr : std::make_unique<Json>(list);
  const bool any = stockList_ && stockList_->is_array() && !stockList_->empty();
  if (emptyView_) emptyView_->setHidden(any);
  if (auto bar = bottomBar.lock()) bar->setHidden(!any);
  if (auto collection = collectionView.lock()) collection->reloadData();
}

// Returns a shared null value while no list is set, so callers can test is_null() without handling
// a pointer. The reference to a real list ends with the next setStockList.
const nlohmann::ordered_json& ZUMatchStockCollectionView::stockList() const {
  static const Json none;
  return stockList_ ? *stockList_ : none;
}

// Passes the choice on as it is, an empty array included; whoever set the block has to deal with
// nothing being chosen. The reference is to the live list, so a receiver that needs it later must
// copy it.
void ZUMatchStockCollectionView::actionFindUserByHold() {
  if (findUserByHoldBlock) findUserByHoldBlock(*selectedStockList_);
}

void ZUMatchStockCollectionView::actionFindUserByFavStock() {
  if (findUserByFavStockBlock) findUserByFavStockBlock(*selectedStockList_);
}

void ZUMatchStockCollectionView::actionGoTrade() {
  if (goTradeBlock) goTradeBlock();
}

void ZUMatchStockCollectionView::actionGoAddFavStock() {
  if (goAddFavStock) goAddFavStock();
}

// Compares the code alone. The pointer leads into the list of chosen records and is good only
// until a record is added or removed.
const nlohmann::ordered_json* ZUMatchStockCollectionView::findMarkDictByCode(const std::string& code) const {
  for (const auto& record : *selectedStockList_) {
    if (tavi::stringValue(record, "stock_code") == code) return &record;
  }
  return nullptr;
}

// Reports 0 for a null or non-array list. cellForItemAtIndexPath relies on this, as it reads the
// list without checking it again.
long ZUMatchStockCollectionView::numberOfItemsInSection(UICollectionView&, long) {
  return stockList_ && stockList_->is_array() ? static_cast<long>(stockList_->size()) : 0;
}

UICollectionViewCellPtr ZUMatchStockCollectionView::cellForItemAtIndexPath(UICollectionView& view,
                                                                            const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUMatchStockCollectionCell>(
      view.dequeueReusableCellWithReuseIdentifier(ZUMatchStockCollectionCell::kIdentifier, indexPath));
  if (!cell) return nullptr;
  const Json& record = (*stockList_)[static_cast<size_t>(indexPath.item())];
  const std::string code = tavi::stringValue(record, "stock_code");
  const Json* mark = findMarkDictByCode(code);
  // A tap that un-chooses a stock removes its record, so finding one normally means chosen; a
  // record without "mark" still counts as not chosen.
  const bool chosen = mark != nullptr && tavi::boolValue(mark->value("mark", Json(false)));
  cell->renderStockName(tavi::stringValue(record, "stock_name"), code, chosen);
  return cell;
}

void ZUMatchStockCollectionView::didSelectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
  if (!stockList_ || indexPath.item() >= static_cast<long>(stockList_->size())) return;
  // A copy, not a reference: the block at the end receives this record and may set a new stock
  // list, which would destroy the original.
  const Json record = (*stockList_)[static_cast<size_t>(indexPath.item())];
  const std::string code = tavi::stringValue(record, "stock_code");
  if (const Json* found = findMarkDictByCode(code)) {
    auto& list = *selectedStockList_;
    for (auto it = list.begin(); it != list.end(); ++it) {
      // Finds the position by address, since the lookup gave a pointer and erase needs an
      // iterator. The loop has to stop after the erase, which invalidates both it and found.
      if (&*it == found) {
        list.erase(it);
        break;
      }
    }
  } else {
    selectedStockList_->push_back(
        Json{{"stock_code", code}, {"stock_type", record.value("stock_type", Json(""))}, {"mark", true}});
  }
  // Only after the choice has changed, because the redrawn cell reads it from there. The block
  // then runs for a removal as well as for an addition.
  view.reloadItemsAtIndexPaths({indexPath});
  if (selectedAStockBlock) selectedAStockBlock(record);
}

// An index beyond the list gets a zero size instead of reading past the end.
std::optional<CGSize> ZUMatchStockCollectionView::sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  if (!stockList_ || indexPath.item() >= static_cast<long>(stockList_->size())) return CGSizeZero;
  const Json& record = (*stockList_)[static_cast<size_t>(indexPath.item())];
  return itemSize(tavi::stringValue(record, "stock_name"),
                  tavi::stringValue(record, "stock_code"));
}

// The 70 covers what surrounds the text: 16 before it, and 38 from the add button's left edge to
// the chip's right edge, with 16 between. A name 52 wide gives a chip of 122, where the text ends
// at 68 and the button starts at 84. The width is capped at the screen less the 5-point insets on
// both sides, so 310 on a 320 screen.
CGSize ZUMatchStockCollectionView::itemSize(const std::string& name, const std::string& code) {
  const CGFloat nameWidth = UILabelSize::sizeofString(name, UIFont::systemFontOfSize(13)).width;
  const CGFloat codeWidth = UILabelSize::sizeofString(code, UIFont::systemFontOfSize(10)).width;
  const CGFloat widest = UIScreen::mainScreen().bounds().size.width - 10;
  return CGSizeMake(std::min(std::max(nameWidth, codeWidth) + 70, widest), 48);
}

// ---- The interface files

void registerZUMatchStockCollectionViewNibs() {
  tavi::InterfaceBuilder::registerNib(ZUMatchStockCollectionCell::kIdentifier, [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUMatchStockCollectionCell>(CGRectMake(0, 0, 120, 48));
    auto box = tavi::makeUI<UIView>(CGRectMake(0, 5, 120, 38));
    box->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto name = zumatch::label(CGRectMake(16, 3, 70, 18), UIFont::systemFontOfSize(13), grey(74));
    name->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto code = zumatch::label(CGRectMake(16, 20, 70, 14), UIFont::systemFontOfSize(10), grey(117));
    code->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto add = tavi::makeUI<UIButton>(CGRectMake(120 - 38, 7, 24, 24));
    // The button only shows the state. With interaction off, a tap on it goes through to the cell
    // and selects the chip like a tap anywhere else on it.
    add->setUserInteractionEnabled(false);
    add->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    box->addSubview(name);
    box->addSubview(code);
    box->addSubview(add);
    cell->contentView()->addSubview(box);
    // The outlets are weak, so it is the subview tree that keeps these views alive; one that is
    // connected but not added would be gone once the factory returns.
    cell->boxView = box;
    cell->stockNameLabel = name;
    cell->stockCodeLabel = code;
    cell->addButton = add;
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUMatchSameStockEmptyView", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto view = tavi::makeUI<ZUMatchSameStockEmptyView>(CGRectMake(0, 0, w, 400));
    view->setBackgroundColor(grey(244));
    auto info = zumatch::label(CGRectMake(0, 120, w, 22), UIFont::systemFontOfSize(15), grey(117), 1);
    info->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto button = zumatch::button(CGRectMake((w - 160) / 2, 166, 160, 46), "", UIFont::systemFontOfSize(15), grey(74));
    // Flexible margins on both sides keep the button centred at its width of 160 when the page
    // gives the empty view another width.
    button->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    view->addSubview(info);
    view->addSubview(button);
    view->infoLabel = info;
    view->controlButton = button;
    return std::vector<std::shared_ptr<tavi::Object>>{view};
  });
  tavi::InterfaceBuilder::registerNib("ZUMatchStockCollectionView", [](const std::shared_ptr<UIResponder>&) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto page = tavi::makeUI<ZUMatchStockCollectionView>(CGRectMake(0, 0, screen.size.width, screen.size.height - 136));
    auto layout = std::make_shared<UICollectionViewLeftAlignedLayout>();
    // The left and right insets of 5 are the 10 points that itemSize takes off the screen width;
    // change them together, or the widest chip no longer fits its row.
    layout->sectionInset = UIEdgeInsets{15, 5, 15, 5};
    layout->minimumInteritemSpacing = 8;
    layout->minimumLineSpacing = 10;
    auto collection = tavi::makeUI<UICollectionView>(page->bounds(), layout);
    collection->setBackgroundColor(UIColor::clearColor());
    auto bar = tavi::makeUI<UIView>(CGRectZero);
    bar->setBackgroundColor(UIColor::whiteColor());
    auto find = zumatch::button(CGRectZero, "寻找", UIFont::systemFontOfSize(16), grey(74));
    bar->addSubview(find);
    page->addSubview(collection);
    // Added after the chips, so the bar lies on top of them. Bar and button start with empty
    // frames because layoutSubviews sets both.
    page->addSubview(bar);
    page->collectionView = collection;
    page->bottomBar = bar;
    page->findButton = find;
    return std::vector<std::shared_ptr<tavi::Object>>{page};
  });
}
