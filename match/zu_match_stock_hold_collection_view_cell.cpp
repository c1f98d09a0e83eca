/*
 * Draws the held stocks as a carousel of cards and turns a tap on a card's button into a flipped
 * flag in the list shared with the screen. New records are stored first and the reload is queued
 * on the main queue; the carousel then asks for each card, which is made or reused and rendered
 * from its record and flag. Every render also starts a sector query, whose answer comes back later
 * and is matched to the render that asked. Taps travel the other way, from card to carousel cell
 * to the screen's callback. The views are built in code, by the nib factories at the end, which
 * have to be registered before the create functions are used.
 */
#include "match/zu_match_stock_hold_collection_view_cell.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/uilabel_size.h"
#include "match/zu_match_common.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

using zumatch::grey;

namespace {

using Json = nlohmann::ordered_json;

// Wrapped in a function so that a card falls back to the shared manager only when it renders
// without a query of its own.
auto defaultBlocksQuery() {
  return [](const std::shared_ptr<VTStock>& stock, ZUQ7DataManager::RealtimeListBlock block) {
    ZUQ7DataManager::manager().queryStockBlocks(stock, std::move(block));
  };
}

}  // namespace

// ---- A card

ZUMatchStockHoldItemView::~ZUMatchStockHoldItemView() = default;

std::shared_ptr<ZUMatchStockHoldItemView> ZUMatchStockHoldItemView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMatchStockHoldItemView>("ZUMatchStockHoldItemView");
}

// Before the first render this returns a shared null value, so the caller gets a valid reference.
// A reference to a rendered record lasts only until the next render replaces it.
const nlohmann::ordered_json& ZUMatchStockHoldItemView::stockInfoDict() const {
  static const Json none;
  return stockInfoDict_ ? *stockInfoDict_ : none;
}

void ZUMatchStockHoldItemView::awakeFromNib() {
  UIView::awakeFromNib();
  layer().setCornerRadius(6);
  if (auto button = selectedButton.lock()) {
    // Half of the button's height of 30, which makes its ends round.
    button->layer().setCornerRadius(15);
    button->setClipsToBounds(true);
  }
  if (auto mark = mostHoldLabel.lock()) {
    mark->layer().setCornerRadius(3);
    mark->setClipsToBounds(true);
  }
}

void ZUMatchStockHoldItemView::renderStock(const Json& record, bool isSelected, bool isMostHold) {
  // The card keeps its own copy, so the record stays readable after the carousel has replaced its
  // list.
  stockInfoDict_ = std::make_unique<Json>(record);
  if (auto label = stockNameLabel.lock())
    label->setText(tavi::stringValue(record, "stock_name"));
  if (auto label = stockCodeLabel.lock())
    label->setText(tavi::stringValue(record, "stock_code"));
  if (auto list = blockListView.lock()) {
    const auto chips = list->subviews();  // a copy: removing changes the list
    for (const auto& chip : chips) chip->removeFromSuperview();
  }

  auto stock = std::make_shared<VTStock>();
  stock->stockCode = tavi::stringValue(record, "stock_code");
  stock->setCodeType(tavi::stringValue(record, "stock_type"));
  if (!queryStockBlocks) queryStockBlocks = defaultBlocksQuery();
  // A card rendered for one stock with serial 1 and then for another with serial 2 drops the first
  // answer, since 1 no longer equals 2.
  const uint64_t serial = ++renderSerial_;
  // Weak, so that a query still under way doesn't keep a discarded card alive.
  std::weak_ptr<ZUMatchStockHoldItemView> weak = sharedAs<ZUMatchStockHoldItemView>();
  queryStockBlocks(stock, [weak, serial](std::shared_ptr<VTRealtimeList> sectors) {
    // The quote session's thread: names only; the chips are made on the main queue.
    std::vector<std::string> names;
    // A null answer counts as no sectors. The conditional yields a temporary list, which the
    // range-for keeps alive until the loop ends.
    for (const auto& sector : sectors ? *sectors : VTRealtimeList{}) {
      // The limit counts names and not sectors, so entries without a stock take no place: if the
      // second of six is null, the first, third, fourth and fifth are shown.
      if (names.size() == ZUMatchStockHoldCollectionViewCell::kMaxBlocks) break;
      if (sector && sector->stock) names.push_back(sector->stock->stockName);
    }
    tavi::dispatchMain([weak, serial, names] {
      auto card = weak.lock();
      // A card rendered again since asks again: the older answer would add the chips twice, or
      // another stock's chips to a reused card.
      if (card && card->renderSerial_ == serial) card->showBlocksInView(names);
    });
  });

  if (auto button = selectedButton.lock()) {
    // Both branches set title, image and background, because a reused card still carries the look
    // of its previous stock.
    if (isSelected) {
      button->setTitle("", UIControlStateNormal);
      button->setImage(UIImage::imageNamed("icon_check_nobg"), UIControlStateNormal);
      button->setBackgroundColor(grey(135));
    } else {
      button->setTitle("选择", UIControlStateNormal);
      button->setImage(nullptr, UIControlStateNormal);
      button->setBackgroundColor(grey(216));
    }
  }
  if (auto mark = mostHoldLabel.lock()) mark->setHidden(!isMostHold);
}

// Placing starts at x = 0 and nothing is removed here, so the list has to be empty already; the
// render clears it before it asks for the sectors.
void ZUMatchStockHoldItemView::showBlocksInView(const std::vector<std::string>& names) {
  auto list = blockListView.lock();
  if (!list || names.empty()) return;
  const UIFont font = zumatch::pingFang(9);
  CGFloat x = 0;
  for (const auto& name : names) {
    // The 6 extra points leave 3 on each side of the centred text. A name 18 points wide gives a
    // chip of 24, and the next one starts at 24 + 2 = 26.
    const CGFloat width = UILabelSize::sizeofString(name, font).width + 6;
    auto chip = zumatch::label(CGRectMake(x, 3, width, 20), font, grey(135), 1);
    chip->setText(name);
    chip->setBackgroundColor(grey(244));
    chip->layer().setCornerRadius(10);
    chip->setClipsToBounds(true);
    list->addSubview(chip);
    x += width + 2;
  }
}

void ZUMatchStockHoldItemView::actionSelected() {
  if (auto button = selectedButton.lock()) button->setSelected(true);
  // The card doesn't know its index or its flag. It hands itself over, and the carousel cell finds
  // the position.
  if (selectedBlock) selectedBlock(*this);
}

// ---- Without holdings

std::shared_ptr<ZUMatchStockEmptyView> ZUMatchStockEmptyView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMatchStockEmptyView>("ZUMatchStockEmptyView");
}

void ZUMatchStockEmptyView::awakeFromNib() {
  UIView::awakeFromNib();
  for (const auto& weak : {tradeLoginButton, tradeOpenButton}) {
    if (auto button = weak.lock()) zumatch::border(*button, grey(135), 0.5, 6);
  }
}

void ZUMatchStockEmptyView::actionTradeLogin() {
  if (actionTradeLoginBlock) actionTradeLoginBlock();
}

void ZUMatchStockEmptyView::actionTradeQuickOpen() {
  if (actionTradeQuickOpenBlock) actionTradeQuickOpenBlock();
}

// ---- The carousel

ZUMatchStockHoldCollectionViewCell::~ZUMatchStockHoldCollectionViewCell() = default;

std::shared_ptr<ZUMatchStockHoldCollectionViewCell> ZUMatchStockHoldCollectionViewCell::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMatchStockHoldCollectionViewCell>("ZUMatchStockHoldCollectionViewCell");
}

// Made on first use and kept, so later calls return the same carousel. The cell passes itself
// twice, as it implements both the data source and the delegate.
std::shared_ptr<CarouselView> ZUMatchStockHoldCollectionViewCell::carousel() {
  if (!carousel_) {
    auto self = sharedAs<ZUMatchStockHoldCollectionViewCell>();
    carousel_ = zumatch::cardCarousel(self, self);
  }
  return carousel_;
}

std::shared_ptr<ZUMatchStockEmptyView> ZUMatchStockHoldCollectionViewCell::emptyView() {
  if (!emptyView_) {
    emptyView_ = ZUMatchStockEmptyView::create();
    std::weak_ptr<ZUMatchStockHoldCollectionViewCell> weak = sharedAs<ZUMatchStockHoldCollectionViewCell>();
    // The cell owns the empty view, which owns these blocks, so a strong capture would be a cycle.
    // The cell's own callback is looked up at the tap, so it may be set or replaced after the
    // empty view was made.
    emptyView_->actionTradeLoginBlock = [weak] {
      auto self = weak.lock();
      if (self && self->actionTradeLoginBlock) self->actionTradeLoginBlock();
    };
    emptyView_->actionTradeQuickOpenBlock = [weak] {
      auto self = weak.lock();
      if (self && self->actionTradeQuickOpenBlock) self->actionTradeQuickOpenBlock();
    };
  }
  return emptyView_;
}

// Returns an empty array before the first render, so the item count is then 0 and callers need no
// null check.
const nlohmann::ordered_json& ZUMatchStockHoldCollectionViewCell::userStockArray() const {
  static const Json none = Json::array();
  return userStockArray_ ? *userStockArray_ : none;
}

// The carousel is added here and resizes with the content view, so the nib factory only has to
// build a bare cell.
void ZUMatchStockHoldCollectionViewCell::awakeFromNib() {
  UICollectionViewCell::awakeFromNib();
  auto content = contentView();
  auto cards = carousel();
  cards->setFrame(content->bounds());
  cards->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  content->addSubview(cards);
}

void ZUMatchStockHoldCollectionViewCell::renderUserStockArray(const Json& records,
                                                              std::shared_ptr<ZUMatchChoseStatusArray> choseStatusArray) {
  // Anything but an array, a null included, is stored as an empty array, which then leads to the
  // empty view.
  userStockArray_ = std::make_unique<Json>(records.is_array() ? records : Json::array());
  // The list itself is shared and not copied, so a flag flipped here is at once visible to the
  // screen, and the other way round.
  choseStatus_ = std::move(choseStatusArray);
  auto empty = emptyView();
  if (!userStockArray_->empty()) {
    empty->setHidden(true);
  } else {
    // Attached only the first time there are no holdings. It is added after the carousel and so
    // lies above it; later renders only hide or show it.
    if (!empty->superview()) {
      auto content = contentView();
      empty->setFrame(content->bounds());
      empty->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
      content->addSubview(empty);
    }
    empty->setHidden(false);
  }
  std::weak_ptr<ZUMatchStockHoldCollectionViewCell> weak = sharedAs<ZUMatchStockHoldCollectionViewCell>();
  // Records and flags are both in place before the reload is queued, so the cards never mix new
  // records with old flags. If two renders follow each other closely, both reloads draw the latest
  // data.
  tavi::dispatchMain([weak] {
    if (auto self = weak.lock()) self->reloadData();
  });
}

void ZUMatchStockHoldCollectionViewCell::showCardAtIndex(long index) { carousel()->scrollToItemAtIndex(index, true); }

void ZUMatchStockHoldCollectionViewCell::reloadData() { carousel()->reloadData(); }

long ZUMatchStockHoldCollectionViewCell::numberOfItemsInCarousel(CarouselView&) {
  return static_cast<long>(userStockArray().size());
}

// The view offered for reuse is taken only if it is a card. Such a card already has its tap block
// and query from when it was made, so just its contents are rendered anew.
std::shared_ptr<UIView> ZUMatchStockHoldCollectionViewCell::carouselViewForItemAtIndex(
    CarouselView&, long index, const std::shared_ptr<UIView>& reusingView) {
  auto card = std::dynamic_pointer_cast<ZUMatchStockHoldItemView>(reusingView);
  if (!card) {
    card = ZUMatchStockHoldItemView::create();
    if (!card) return nullptr;
    // Centred in the carousel's height, as the carousel centres its items.
    card->setFrame(CGRectMake(0, std::max<CGFloat>(0, (bounds().size.height - kItemHeight) / 2), kItemWidth, kItemHeight));
    std::weak_ptr<ZUMatchStockHoldCollectionViewCell> weak = sharedAs<ZUMatchStockHoldCollectionViewCell>();
    card->selectedBlock = [weak](ZUMatchStockHoldItemView& tapped) {
      if (auto self = weak.lock()) self->cardSelected(tapped);
    };
    // Passed on only when a card is made, so a query set later doesn't reach the cards that
    // already exist.
    if (queryStockBlocks) card->queryStockBlocks = queryStockBlocks;
  }
  const auto i = static_cast<size_t>(index);
  // A missing or shorter flag list reads as not chosen: with three records and two flags, the
  // third card is drawn un-chosen.
  const bool chosen = choseStatus_ && i < choseStatus_->size() && (*choseStatus_)[i];
  if (i < userStockArray().size()) card->renderStock(userStockArray()[i], chosen, index == 0);
  return card;
}

// The offset is the distance from the centre in cards and may be a fraction. At 1 a card is moved
// 320 to the right and 10 back, at −0.5 it is 160 to the left and 5 back; fabs makes both sides
// recede.
std::optional<CATransform3D> ZUMatchStockHoldCollectionViewCell::carouselItemTransformForOffset(CarouselView&, CGFloat offset,
                                                                                                const CATransform3D& base) {
  return CATransform3DTranslate(base, offset * kItemSpacing, 0, -std::fabs(offset * kItemDepth));
}

// With the flags {false, true, false}, a tap on the first card leaves {true, true, false} and
// reports 0. Several cards can be chosen at once, as no other flag is touched.
void ZUMatchStockHoldCollectionViewCell::cardSelected(ZUMatchStockHoldItemView& card) {
  auto cards = carousel();
  long index = -1;
  // Searches the visible cards by identity, because a reused card can have moved to another index
  // since it was made.
  for (long i : cards->indexesForVisibleItems()) {
    if (cards->itemViewAtIndex(i).get() == &card) index = i;
  }
  // A card that is no longer shown, or one without a flag, changes nothing and isn't reported.
  if (index < 0 || !choseStatus_ || static_cast<size_t>(index) >= choseStatus_->size()) return;
  const auto i = static_cast<size_t>(index);
  (*choseStatus_)[i] = !(*choseStatus_)[i];
  // Redraws before reporting, so the screen's callback finds the flag already flipped. The redraw
  // also sends a new sector query for every card it renders.
  reloadData();
  if (actionChoseOneStockBlock) actionChoseOneStockBlock(index);
}

// ---- The interface files

void registerZUMatchStockHoldCollectionViewCellNibs() {
  tavi::InterfaceBuilder::registerNib("ZUMatchStockHoldItemView", [](const std::shared_ptr<UIResponder>&) {
    using C = ZUMatchStockHoldCollectionViewCell;
    auto card = tavi::makeUI<ZUMatchStockHoldItemView>(CGRectMake(0, 0, C::kItemWidth, C::kItemHeight));
    card->setBackgroundColor(UIColor::whiteColor());
    auto name = zumatch::label(CGRectMake(15, 14, 150, 24), zumatch::pingFangSemibold(17), grey(51));
    auto code = zumatch::label(CGRectMake(15, 38, 150, 18), zumatch::pingFang(12), grey(135));
    // Ends 15 points from the card's right edge: 267 − 15 − 52 = 200, and 200 + 52 = 252. The
    // button below ends at 252 too.
    auto mark = zumatch::label(CGRectMake(C::kItemWidth - 15 - 52, 16, 52, 18), zumatch::pingFang(10), UIColor::whiteColor(), 1);
    mark->setText("重仓股");
    mark->setBackgroundColor(zumatch::rgb(255, 136, 26));
    auto blocks = tavi::makeUI<UIView>(CGRectMake(15, 72, C::kItemWidth - 15 - 90, 26));
    // The strip is 267 − 15 − 90 = 162 wide and ends at 177, 5 points before the button at 182.
    // Chips that run past it are cut off and don't slide under the button.
    blocks->setClipsToBounds(true);
    auto choose = zumatch::button(CGRectMake(C::kItemWidth - 15 - 70, 70, 70, 30), "选择", zumatch::pingFang(14), grey(74));
    // The card's outlets are weak, so being subviews is what keeps these views alive once the
    // factory returns.
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{name, code, mark, blocks, choose}) card->addSubview(view);
    card->stockNameLabel = name;
    card->stockCodeLabel = code;
    card->mostHoldLabel = mark;
    card->blockListView = blocks;
    card->selectedButton = choose;
    choose->addTarget(card, &ZUMatchStockHoldItemView::actionSelected, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{card};
  });
  tavi::InterfaceBuilder::registerNib("ZUMatchStockEmptyView", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto view = tavi::makeUI<ZUMatchStockEmptyView>(CGRectMake(0, 0, w, 174));
    view->setBackgroundColor(UIColor::whiteColor());
    auto info = zumatch::label(CGRectMake(0, 36, w, 20), zumatch::pingFang(14), grey(117), 1);
    info->setText("您还没有任何持仓，先去交易吧");
    info->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    const CGFloat buttonWidth = 120;
    // The two buttons stand 10 points either side of the middle. At a width of 375, this one spans
    // 57.5 to 177.5 and the other starts at 197.5.
    auto login = zumatch::button(CGRectMake(w / 2 - buttonWidth - 10, 84, buttonWidth, 40), "登录交易账户",
                                 zumatch::pingFang(14), grey(74));
    auto open = zumatch::button(CGRectMake(w / 2 + 10, 84, buttonWidth, 40), "快速开户", zumatch::pingFang(14), grey(74));
    view->addSubview(info);
    view->addSubview(login);
    view->addSubview(open);
    view->tradeLoginButton = login;
    view->tradeOpenButton = open;
    login->addTarget(view, &ZUMatchStockEmptyView::actionTradeLogin, UIControlEventTouchUpInside);
    open->addTarget(view, &ZUMatchStockEmptyView::actionTradeQuickOpen, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{view};
  });
  tavi::InterfaceBuilder::registerNib("ZUMatchStockHoldCollectionViewCell", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto cell = tavi::makeUI<ZUMatchStockHoldCollectionViewCell>(CGRectMake(0, 0, w, 174));
    cell->setBackgroundColor(grey(244));
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
}
