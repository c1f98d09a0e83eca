/*
 * Builds a scrolling page of an index strip over two boxes, each a carousel of small stock
 * rankings. The page hands each box its entries, the carousel asks the box for a view per entry,
 * and the entry becomes that view's title and query. A ranking polls while it is in a window, the
 * strip between the page's appear and disappear calls. Requests hold their owner weakly, and
 * answers touch views only on the main queue. Taps go from a ranking through UIViewPassParam to
 * the page, which pushes the next screen.
 */
#include "market/zu_hu_shen_view_controller.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/uiview_passparam.h"
#include "market/zu_market_common.h"
#include "market/zu_stock_sort_list_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/window.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/views/uilabel_stock_style.h"

namespace {

using Json = nlohmann::ordered_json;
using Objects = std::vector<std::shared_ptr<tavi::Object>>;
// The 28-point title plus two rows of 100-point cells, so a change to any of the three must be
// carried to the others.
constexpr CGFloat kRankingHeight = 228;
// Room for the 10-point top offset and the 228-point ranking, which end at 238, and for the page
// dots, which run from 240 to 255.
constexpr CGFloat kBoxHeight = 260;
namespace zu_hu_shen_view_controller {
constexpr CGFloat kStripHeight = 79;
}  // namespace zu_hu_shen_view_controller
constexpr CGFloat kTitleHeight = 28;

CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }

}  // namespace

void registerHuShenNibs() {
  // Both create() methods call this, so it has to do nothing the second time. One name stands for
  // all three, which works because they are registered together in this one function.
  if (tavi::InterfaceBuilder::hasNib("ZUStockSortSmallView")) return;
  tavi::InterfaceBuilder::registerNib("ZUStockSortSmallCollectionCell", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = 93, h = 100;
    auto cell = tavi::makeUI<ZUStockSortSmallCollectionCell>(CGRectMake(0, 0, w, h));
    cell->setReuseIdentifier(ZUStockSortSmallCollectionCell::kReuseIdentifier);
    auto name = market::makeLabel(CGRectMake(0, 12, w, 20), 14, market::rgb(51, 51, 51), NSTextAlignment::Center);
    auto code = market::makeLabel(CGRectMake(0, 32, w, 14), 10, market::rgb(153, 153, 153), NSTextAlignment::Center);
    auto price = market::makeLabel(CGRectMake(0, 48, w, 20), 15, market::rgb(51, 51, 51), NSTextAlignment::Center);
    auto change = market::makeLabel(CGRectMake(12, 72, w - 24, 18), 12, market::rgb(51, 51, 51), NSTextAlignment::Center);
    for (const auto& l : {name, code, price}) l->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    change->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    for (const auto& l : {name, code, price, change}) cell->contentView()->addSubview(l);
    // The label members are weak, so it is the content view's list of subviews that keeps the
    // labels alive once this builder returns.
    cell->stockNameLabel = name;
    cell->stockCodeLabel = code;
    cell->stockLastPxLabel = price;
    cell->stockChangeRateLabel = change;
    return Objects{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUStockSortSmallView", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = 335;
    auto view = tavi::makeUI<ZUStockSortSmallView>(CGRectMake(0, 0, w, kRankingHeight));
    view->setBackgroundColor(UIColor::whiteColor());
    auto title = market::makeLabel(CGRectMake(12, 0, 160, kTitleHeight), 12, market::rgb(74, 74, 74), NSTextAlignment::Left);
    auto more = std::make_shared<UIButton>(CGRectMake(w - 64, 0, 64, kTitleHeight));
    more->setImage(UIImage::imageNamed("icon_arrow_right"), UIControlStateNormal);
    more->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Right);
    more->setContentEdgeInsets(UIEdgeInsetsMake(0, 0, 0, 12));
    more->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    more->addTarget(view, &ZUStockSortSmallView::actionMore, UIControlEventTouchUpInside);
    auto collection = tavi::makeUI<UICollectionView>(CGRectMake(0, kTitleHeight, w, kRankingHeight - kTitleHeight),
                                                     std::make_shared<UICollectionViewFlowLayout>());
    collection->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    collection->setBackgroundColor(UIColor::clearColor());
    collection->setScrollEnabled(false);
    view->addSubview(title);
    view->addSubview(more);
    view->addSubview(collection);
    view->titleLabel = title;
    view->collectionView = collection;
    return Objects{view};
  });
  tavi::InterfaceBuilder::registerNib("ZUStockSortSmallListBox", [](const std::shared_ptr<UIResponder>&) {
    auto box = tavi::makeUI<ZUStockSortSmallListBox>(CGRectMake(0, 0, screenWidth(), kBoxHeight));
    auto dots = tavi::makeUI<UIPageControl>(CGRectMake(0, kRankingHeight + 12, screenWidth(), 15));
    // Matches the two entries rankingEntries gives for a box. The count is not taken from the
    // entries, so a third ranking needs a change here too.
    dots->setNumberOfPages(2);
    dots->setPageIndicatorTintColor(UIColor::lightGrayColor());
    dots->setCurrentPageIndicatorTintColor(UIColor::darkGrayColor());
    dots->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    box->addSubview(dots);
    box->pageControl = dots;
    return Objects{box};
  });
}

// ---------------------------------------------------------------------------------------------
// Cell

void ZUStockSortSmallCollectionCell::render(const std::shared_ptr<VTRealtime>& realtime) {
  // The helper returns nothing when the quote is null or a label is gone, so past the check below
  // realtime can be dereferenced. Name and code are set by then.
  auto row = market::quoteRowWithNameAndCode(stockNameLabel, stockCodeLabel, stockLastPxLabel, stockChangeRateLabel,
                                             realtime.get());
  if (!row) return;
  row->price->setText(tavi::format("%.2f", realtime->newPrice));
  row->change->setText(market::changeRateText(*realtime));
  UILabelStockStyle::settingAppearance2WithStockRealtime(*row->change, realtime.get());
}

// ---------------------------------------------------------------------------------------------
// Small ranking

std::shared_ptr<ZUStockSortSmallView> ZUStockSortSmallView::create() {
  registerHuShenNibs();
  return tavi::InterfaceBuilder::loadObject<ZUStockSortSmallView>("ZUStockSortSmallView");
}

void ZUStockSortSmallView::awakeFromNib() {
  UIView::awakeFromNib();
  auto collection = collectionView.lock();
  if (!collection) return;
  collection->registerNib(ZUStockSortSmallCollectionCell::kReuseIdentifier, ZUStockSortSmallCollectionCell::kReuseIdentifier);
  auto layout = std::make_shared<UICollectionViewLeftAlignedLayout>();
  // The three column widths add up to the full width, so any spacing or inset would push the third
  // cell onto the next row.
  layout->minimumInteritemSpacing = 0;
  layout->minimumLineSpacing = 0;
  layout->sectionInset = UIEdgeInsetsZero;
  collection->setCollectionViewLayout(layout);
  collection->setDataSource(sharedAs<ZUStockSortSmallView>());
  collection->setDelegate(sharedAs<ZUStockSortSmallView>());
  layer().setCornerRadius(6);
  layer().setBorderWidth(0.5);
  layer().setBorderColor(market::rgb(221, 221, 221));
  setClipsToBounds(true);
}

// Stores the query without sending it; the next timer tick picks it up. The box calls this before
// it hands the view to the carousel, so the first tick in a window already has its codes.
void ZUStockSortSmallView::setupTitle(const std::string& title, const std::string& hqTypeCode, long fieldCode,
                                      long orderType) {
  title_ = title;
  hqTypeCode_ = hqTypeCode;
  fieldCode_ = fieldCode;
  orderType_ = orderType;
  if (auto label = titleLabel.lock()) label->setText(title);
}

// Ties polling to being in a window. The old timer is stopped first, so a move from one window to
// another starts afresh and a move to none leaves nothing running.
void ZUStockSortSmallView::willMoveToWindow(const std::shared_ptr<UIWindow>& window) {
  UIView::willMoveToWindow(window);
  stopTimer();
  if (!window) return;
  refresh_.start(sharedAs<ZUStockSortSmallView>(), kRefreshInterval, &ZUStockSortSmallView::timerRefreshStockRealtime);
}

void ZUStockSortSmallView::stopTimer() { refresh_.stop(); }

void ZUStockSortSmallView::timerRefreshStockRealtime() {
  // A view with no entry has no codes. It skips the request but keeps its timer, so codes set
  // later are used on the next tick.
  if (hqTypeCode_.empty()) return;
  std::weak_ptr<ZUStockSortSmallView> weak = sharedAs<ZUStockSortSmallView>();
  ZUQ7DataManager::manager().loadRankingStocksData(
      market::splitCodes(hqTypeCode_), 0, 6, static_cast<int32_t>(fieldCode_), static_cast<int32_t>(orderType_),
      [weak](std::shared_ptr<VTRealtimeList> list) {
        // A null or empty answer is dropped here, so the last good quotes stay on screen until a
        // later tick brings new ones.
        if (!list || list->empty()) return;
        // datas_ has no lock and the collection reads it on the main queue, so the new rows and
        // the reload are applied there in one step. The view may be gone by then, hence the second
        // look at the weak pointer.
        tavi::dispatchMain([weak, list] {
          auto self = weak.lock();
          if (!self) return;
          self->datas_ = *list;
          if (auto collection = self->collectionView.lock()) collection->reloadData();
        });
      });
}

// Rounds a third of the width to the nearest point and gives the last column whatever remains, so
// the three add up to the width. For 280, 93.33 rounds to 93 and the third gets 280 - 186 = 94;
// for 335, 111.67 rounds to 112 and the third gets 111.
CGFloat ZUStockSortSmallView::columnWidth(CGFloat width, long item) {
  const float base = std::floor(static_cast<float>(width) / 3.0f + 0.5f);
  return item % 3 == 2 ? width - 2 * base : base;
}

UICollectionViewCellPtr ZUStockSortSmallView::cellForItemAtIndexPath(UICollectionView& collection,
                                                                    const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUStockSortSmallCollectionCell>(
      collection.dequeueReusableCellWithReuseIdentifier(ZUStockSortSmallCollectionCell::kReuseIdentifier, indexPath));
  if (cell && indexPath.item() < static_cast<long>(datas_.size())) cell->render(datas_[indexPath.item()]);
  return cell;
}

std::optional<CGSize> ZUStockSortSmallView::sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  return CGSizeMake(columnWidth(bounds().size.width, indexPath.item()), 100);
}

void ZUStockSortSmallView::didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  if (indexPath.item() >= static_cast<long>(datas_.size())) return;
  auto self = sharedAs<UIView>();
  // The receiver casts the value back by its exact type, a shared pointer to the stock, and tells
  // by the tag which type to expect. A different type here would make the tap do nothing.
  UIViewPassParam::passParam(self, std::any(datas_[indexPath.item()]->stock), self, "detail");
}

void ZUStockSortSmallView::actionMore(UIButton*) {
  auto self = sharedAs<UIView>();
  // Uses the same four keys as rankingEntries, because the page reads them back to set up the full
  // list.
  const Json entry{{"title", title_}, {"hqTypeCode", hqTypeCode_}, {"fieldCode", fieldCode_}, {"orderType", orderType_}};
  UIViewPassParam::passParam(self, std::any(entry), self, "more");
}

// ---------------------------------------------------------------------------------------------
// Box

std::shared_ptr<ZUStockSortSmallListBox> ZUStockSortSmallListBox::create() {
  registerHuShenNibs();
  return tavi::InterfaceBuilder::loadObject<ZUStockSortSmallListBox>("ZUStockSortSmallListBox");
}

// Created on first use and shared from then on by initViews, initLayouts and setHqTypeCodeArray,
// so whichever runs first finds it ready with its data source and delegate set.
std::shared_ptr<CarouselView> ZUStockSortSmallListBox::carousel() {
  if (!carousel_) {
    carousel_ = tavi::makeUI<CarouselView>(CGRectZero);
    carousel_->setDataSource(sharedAs<ZUStockSortSmallListBox>());
    carousel_->setDelegate(sharedAs<ZUStockSortSmallListBox>());
    carousel_->setPagingEnabled(true);
    carousel_->setScrollSpeed(3.5);
    carousel_->setPerspective(0);
    carousel_->setType(0);
    carousel_->setBounceDistance(0.3);
    carousel_->setClipsToBounds(true);
  }
  return carousel_;
}

// Replaces the base's: a box reports no taps of its own.
void ZUStockSortSmallListBox::initViews() { addSubview(carousel()); }

void ZUStockSortSmallListBox::initLayouts() {
  std::weak_ptr<UIView> weak = sharedAs<UIView>();
  tavi::makeConstraints(carousel(), [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().left().equalTo(v).offset(10);
    make.right().equalTo(v).offset(-10);
    make.height().equalTo(kRankingHeight);
  });
}

void ZUStockSortSmallListBox::setHqTypeCodeArray(const Json& entries) {
  // Anything but an array becomes an empty one, which gives a carousel with no rankings. The
  // reload makes the carousel ask again for its count and views.
  entries_ = std::make_shared<Json>(entries.is_array() ? entries : Json::array());
  carousel()->reloadData();
}

long ZUStockSortSmallListBox::numberOfItemsInCarousel(CarouselView&) {
  return entries_ ? static_cast<long>(entries_->size()) : 0;
}

std::shared_ptr<UIView> ZUStockSortSmallListBox::carouselViewForItemAtIndex(CarouselView&, long index,
                                                                            const std::shared_ptr<UIView>& reusingView) {
  if (reusingView) return reusingView;
  auto view = ZUStockSortSmallView::create();
  if (entries_ && index < static_cast<long>(entries_->size())) {
    const Json& entry = (*entries_)[static_cast<size_t>(index)];
    view->setupTitle(tavi::stringValue(entry, "title"), tavi::stringValue(entry, "hqTypeCode"),
                     market::entryInteger(entry, "fieldCode"), market::entryInteger(entry, "orderType"));
  }
  view->setFrame(CGRectMake(0, 0, screenWidth() - 40, kRankingHeight));
  return view;
}

// Ten points more than the ranking's own width, which makes the gap between neighbours: 345
// against 335 on a 375-point screen.
std::optional<CGFloat> ZUStockSortSmallListBox::carouselItemWidth(CarouselView&) { return screenWidth() - 30; }

std::optional<CATransform3D> ZUStockSortSmallListBox::carouselItemTransformForOffset(CarouselView& carousel,
                                                                                   CGFloat offset,
                                                                                   const CATransform3D& base) {
  // The offset is measured in items, so the next ranking, at 1, is moved one item width to the
  // right, 345 points on a 375-point screen.
  return CATransform3DTranslate(base, offset * carousel.itemWidth(), 0, 0);
}

void ZUStockSortSmallListBox::carouselCurrentItemIndexDidChange(CarouselView& carousel) {
  if (auto dots = pageControl.lock()) dots->setCurrentPage(carousel.currentItemIndex());
}

// ---------------------------------------------------------------------------------------------
// Page

Json ZUHuShenViewController::rankingEntries(int box) {
  auto entry = [](const char* title, int field, int order) {
    return Json{{"title", title}, {"hqTypeCode", "SS.esa,SZ.esa"}, {"fieldCode", field}, {"orderType", order}};
  };
  if (box == 1) return Json::array({entry("涨幅榜", 20038, 1), entry("跌幅榜", 20038, 0)});
  return Json::array({entry("成交量榜", 387, 1), entry("换手率榜", 97, 1)});
}

std::shared_ptr<ZUStockIndexesView> ZUHuShenViewController::stockIndexesView() {
  if (!stockIndexesView_) {
    stockIndexesView_ = tavi::makeUI<ZUStockIndexesView>(CGRectZero);
    stockIndexesView_->setBackgroundColor(market::rgb(244, 244, 244));
    stockIndexesView_->setDelegate(sharedAs<ZUHuShenViewController>());
    stockIndexesView_->setShouldShowHeader(false);
  }
  return stockIndexesView_;
}

std::shared_ptr<ZUStockSortSmallListBox> ZUHuShenViewController::stockSortBox1() {
  if (!stockSortBox1_) stockSortBox1_ = ZUStockSortSmallListBox::create();
  return stockSortBox1_;
}

std::shared_ptr<ZUStockSortSmallListBox> ZUHuShenViewController::stockSortBox2() {
  if (!stockSortBox2_) stockSortBox2_ = ZUStockSortSmallListBox::create();
  return stockSortBox2_;
}

void ZUHuShenViewController::initViews() {
  ZUBaseViewController::initViews();
  view()->setBackgroundColor(market::rgb(244, 244, 244));
  scrollView_ = tavi::makeUI<UIScrollView>(view()->bounds());
  // The content is 599 points high. On a taller view it would not move under the finger without
  // this.
  scrollView_->setAlwaysBounceVertical(true);
  scrollContentView_ = tavi::makeUI<UIView>();
  scrollView_->addSubview(scrollContentView_);
  view()->addSubview(scrollView_);
  scrollContentView_->addSubview(stockIndexesView());
  scrollContentView_->addSubview(stockSortBox1());
  scrollContentView_->addSubview(stockSortBox2());
  // Names this page as the receiver for taps sent from inside the box, which then arrive in
  // passParamFromView.
  UIViewPassParam::setBindViewController(stockSortBox1(), sharedAs<UIViewController>());
  UIViewPassParam::setBindViewController(stockSortBox2(), sharedAs<UIViewController>());
  stockSortBox1()->setHqTypeCodeArray(rankingEntries(1));
  stockSortBox2()->setHqTypeCodeArray(rankingEntries(2));
}

void ZUHuShenViewController::initLayouts() {
  // The strip's 79 points and two boxes of 260 make 599. The sections below are stacked with the
  // same constants, so a new section must be added to this sum or it would lie outside the
  // scrollable area.
  market::pinScrollContent(view(), scrollView_, scrollContentView_,
                           zu_hu_shen_view_controller::kStripHeight + 2 * kBoxHeight);
  std::weak_ptr<UIView> content = scrollContentView_;
  tavi::makeConstraints(stockIndexesView(), [content](tavi::ConstraintMaker& make) {
    auto c = content.lock();
    if (!c) return;
    make.top().left().right().equalTo(c);
    make.height().equalTo(zu_hu_shen_view_controller::kStripHeight);
  });
  std::weak_ptr<UIView> strip = stockIndexesView();
  tavi::makeConstraints(stockSortBox1(), [content, strip](tavi::ConstraintMaker& make) {
    auto c = content.lock();
    auto s = strip.lock();
    if (!c || !s) return;
    make.top().equalTo(tavi::anchor(s, NSLayoutAttribute::Bottom));
    make.left().right().equalTo(c);
    make.height().equalTo(kBoxHeight);
  });
  std::weak_ptr<UIView> box1 = stockSortBox1();
  tavi::makeConstraints(stockSortBox2(), [content, box1](tavi::ConstraintMaker& make) {
    auto c = content.lock();
    auto b = box1.lock();
    if (!c || !b) return;
    make.top().equalTo(tavi::anchor(b, NSLayoutAttribute::Bottom));
    make.left().right().equalTo(c);
    make.height().equalTo(kBoxHeight);
  });
}

void ZUHuShenViewController::simulateViewDidAppear() {
  ZUBaseViewController::simulateViewDidAppear();
  // Starting replaces a running timer, so appearing twice in a row does not double the requests,
  // and it asks for the quotes at once.
  refresh_.start(sharedAs<ZUHuShenViewController>(), kRefreshInterval, &ZUHuShenViewController::requestIndexRealtimeList);
}

void ZUHuShenViewController::simulateViewDidDisappear() {
  ZUBaseViewController::simulateViewDidDisappear();
  stopTimer();
}

void ZUHuShenViewController::stopTimer() { refresh_.stop(); }

void ZUHuShenViewController::requestIndexRealtimeList() {
  std::weak_ptr<ZUHuShenViewController> weak = sharedAs<ZUHuShenViewController>();
  // The exchange goes with each code, since the same digits can name different securities in
  // Shanghai and Shenzhen.
  ZUQ7DataManager::manager().loadRealtimeList(
      {market::stockOf("000001", "XSHG"), market::stockOf("399001", "XSHE"), market::stockOf("399006", "XSHE")},
      [weak](std::shared_ptr<VTRealtimeList> list) {
        // Only a null answer is dropped here; an empty list goes through and replaces the strip's
        // quotes.
        if (!list) return;
        tavi::dispatchMain([weak, list] {
          if (auto self = weak.lock()) self->stockIndexesView()->setDatas({{"国内指数", *list}});
        });
      });
}

void ZUHuShenViewController::stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView&,
                                                                  const std::shared_ptr<VTRealtime>& realtime) {
  if (realtime) market::pushStockDetail(*this, realtime->stock, true);
}

void ZUHuShenViewController::passParamFromView(const std::any& value, const std::shared_ptr<UIView>& fromView,
                                               const std::string& tag) {
  if (!std::dynamic_pointer_cast<ZUStockSortSmallView>(fromView)) return;
  if (tag == "more") {
    const auto* entry = std::any_cast<Json>(&value);
    if (!entry) return;
    auto list = tavi::makeUI<ZUStockSortListViewController>();
    list->setupTitle(tavi::stringValue(*entry, "title"), tavi::stringValue(*entry, "hqTypeCode"),
                     market::entryInteger(*entry, "fieldCode"), market::entryInteger(*entry, "orderType"));
    market::push(*this, list, true);
  } else if (tag == "detail") {
    const auto* stock = std::any_cast<std::shared_ptr<VTStock>>(&value);
    // The first test covers a value of another type, the second a row that carried no stock.
    if (stock && *stock) market::pushStockDetail(*this, *stock, true);
  }
}
