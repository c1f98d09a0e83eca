/*
 * Builds and drives a screen with two stock lists side by side in a paged scroller, under a strip
 * showing two amounts. The nib builders registered at the top supply the cell, section head and
 * list view; the controller creates both lists, gives each its title, market type and marker on
 * every appearance, and only then asks for rows. Each list keeps its own rows, next start position
 * and a generation counter that tells current answers from outdated ones. Quote answers hop to the
 * main queue before they touch views, and a tapped row travels up from list to controller, which
 * pushes the detail screen.
 */
#include "market/zu_hu_gang_tong_list_view_controller.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "quotekit/views/rise_fall_colors.h"
#include "app/uiview_passparam.h"
#include "app/uiviewcontroller_navbar.h"
#include "market/zu_market_common.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/constraint.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/target_action.h"
#include "platform/ui/window.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/stock_string.h"
#include "quotekit/views/uilabel_stock_style.h"

namespace {
using Objects = std::vector<std::shared_ptr<tavi::Object>>;
namespace zu_hu_gang_tong_list_view_controller {
// Shared by the cell builder and the table's row height, so labels laid out for 50 points fit the
// row they land in.
constexpr CGFloat kRowHeight = 50;
}  // namespace zu_hu_gang_tong_list_view_controller
// Has to hold the amount labels built in initViews, which end at y = 28 + 24 = 52.
constexpr CGFloat kTopHeight = 60;
namespace zu_hu_gang_tong_list_view_controller {
CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }
}  // namespace zu_hu_gang_tong_list_view_controller
}  // namespace

// Registers the three builders once. The guard looks for the list view's name, which is registered
// last, so finding it means the cell and head builders are in place too. Both create() functions
// call this first, so callers need no setup of their own.
void registerHuGangTongNibs() {
  if (tavi::InterfaceBuilder::hasNib("ZUHuGangTongStockListView")) return;
  tavi::InterfaceBuilder::registerNib(ZUHuGangTongStockListCell::kReuseIdentifier, [](const std::shared_ptr<UIResponder>&) {
    // 355 is the 375-point list width less the 10-point margin on either side of the table.
    const CGFloat w = 355;
    auto cell = tavi::makeUI<ZUHuGangTongStockListCell>(UITableViewCellStyle::Default,
                                                        ZUHuGangTongStockListCell::kReuseIdentifier);
    cell->setFrame(CGRectMake(0, 0, w, zu_hu_gang_tong_list_view_controller::kRowHeight));
    auto row = market::addQuoteRowLabels(*cell->contentView(), w, zu_hu_gang_tong_list_view_controller::kRowHeight);
    // The cell holds its labels weakly; they stay alive through the content view they were added
    // to.
    cell->stockNameLabel = row.name;
    cell->stockCodeLabel = row.code;
    cell->lastPxLabel = row.price;
    cell->changeRateLabel = row.change;
    return Objects{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUHuGangTongStockListHead", [](const std::shared_ptr<UIResponder>&) {
    auto head = tavi::makeUI<ZUHuGangTongStockListHead>(CGRectMake(0, 0, 355, 30));
    head->setBackgroundColor(market::rgb(245, 245, 245));
    head->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto title = market::makeLabel(CGRectMake(15, 0, 200, 30), 13, market::rgb(74, 74, 74), NSTextAlignment::Left);
    // The title has to be added before this builder returns, because titleLabel is only a weak
    // reference and the head's subview list is what keeps the label alive.
    head->addSubview(title);
    head->titleLabel = title;
    return Objects{head};
  });
  tavi::InterfaceBuilder::registerNib("ZUHuGangTongStockListView", [](const std::shared_ptr<UIResponder>&) {
    auto list = tavi::makeUI<ZUHuGangTongStockListView>(CGRectMake(0, 0, 375, 540));
    auto table = tavi::makeUI<UITableView>(CGRectMake(10, 10, 355, 520), UITableViewStyle::Plain);
    // Both flexible flags let the table grow with the list, so the 10-point margins of the 375 x
    // 540 design size hold on other screen sizes.
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table->setRowHeight(zu_hu_gang_tong_list_view_controller::kRowHeight);
    list->addSubview(table);
    list->tableView_ = table;
    return Objects{list};
  });
}

// ---------------------------------------------------------------------------------------------
// Row and head

void ZUHuGangTongStockListCell::renderRealtime(const std::shared_ptr<VTRealtime>& realtime) {
  auto row = market::quoteRowWithNameAndCode(stockNameLabel, stockCodeLabel, lastPxLabel, changeRateLabel, realtime.get());
  if (!row) return;
  auto& price = row->price;
  auto& change = row->change;
  price->setText(market::priceText(*realtime));
  // The price takes its colour from the percentage change, not from the price itself.
  price->setTextColor(tavi::changeColor(realtime->priceChangePercent));
  change->setText(market::changeRateText(*realtime));
  UILabelStockStyle::settingAppearance2WithStockRealtime(*change, realtime.get());
}

std::shared_ptr<ZUHuGangTongStockListHead> ZUHuGangTongStockListHead::create() {
  registerHuGangTongNibs();
  return tavi::InterfaceBuilder::loadObject<ZUHuGangTongStockListHead>("ZUHuGangTongStockListHead");
}

void ZUHuGangTongStockListHead::renderTitle(const std::string& title) {
  if (auto label = titleLabel.lock()) label->setText(title);
}

// ---------------------------------------------------------------------------------------------
// List

std::shared_ptr<ZUHuGangTongStockListView> ZUHuGangTongStockListView::create() {
  registerHuGangTongNibs();
  return tavi::InterfaceBuilder::loadObject<ZUHuGangTongStockListView>("ZUHuGangTongStockListView");
}

// Finishes the list once the builder has set tableView_. Without a table it stops early and
// footer_ stays null, which is why request() tests footer_ before using it.
void ZUHuGangTongStockListView::awakeFromNib() {
  UIView::awakeFromNib();
  auto table = tableView();
  if (!table) return;
  table->layer().setBorderWidth(1);
  table->layer().setBorderColor(market::rgb(229, 229, 229));
  table->layer().setCornerRadius(6);
  // Registration has to come before the first reload, since cellForRowAtIndexPath dequeues by this
  // identifier and creates no cell itself.
  table->registerNib(ZUHuGangTongStockListCell::kReuseIdentifier, ZUHuGangTongStockListCell::kReuseIdentifier);
  table->setDataSource(sharedAs<ZUHuGangTongStockListView>());
  table->setDelegate(sharedAs<ZUHuGangTongStockListView>());
  realtimeArray_.clear();
  // The list owns the footer and the footer owns this callback, so a strong capture would form a
  // cycle and neither would be freed.
  std::weak_ptr<ZUHuGangTongStockListView> weak = sharedAs<ZUHuGangTongStockListView>();
  footer_ = tavi::RefreshComponent::make<ZUCustomPushRefreshFooter>([weak] {
    if (auto self = weak.lock()) self->requestStockList();
  });
  footer_->setAutomaticallyHidden(true);
  table->addSubview(footer_);
}

// startPos_ moves only when an answer is accepted, so after a failed page the next pull asks for
// the same rows again.
void ZUHuGangTongStockListView::requestStockList() { request(startPos_, kPageSize, false); }

// Asks for everything loaded so far in one request: with startPos_ at 60 it fetches 60 rows from
// 0, and with startPos_ at 0, as after a failed first load, it fetches one page of 20. The old
// rows stay on screen until the answer replaces them.
void ZUHuGangTongStockListView::reloadShownPages() {
  ++generation_;  // a page still on its way belongs to the rows being replaced
  request(0, std::max<int32_t>(kPageSize, startPos_), true);
}

// Common path for paging and reloading. The market types and marker are read at the time of the
// call, so they must be set beforehand. With replace the answer takes the place of the rows;
// otherwise it is appended.
void ZUHuGangTongStockListView::request(int32_t start, int32_t count, bool replace) {
  std::weak_ptr<ZUHuGangTongStockListView> weak = sharedAs<ZUHuGangTongStockListView>();
  // Captured by value so that the answer can be compared with the counter as it stands on arrival.
  const int generation = generation_;
  ZUQ7DataManager::manager().loadRankingStocksDataSpecialMarker(
      marketTypes_, start, count, 20038, 1, specialMarker_,
      [weak, generation, replace](std::shared_ptr<VTRealtimeList> page) {
        // Rows, position and table are touched only inside this block, which keeps them on the
        // main queue and free of locks.
        tavi::dispatchMain([weak, generation, replace, page] {
          auto self = weak.lock();
          if (!self) return;
          // Done before the checks below, so a failed or outdated answer also ends the footer's
          // refreshing state.
          if (self->footer_) self->footer_->endRefreshing();
          // An outdated or null answer leaves the rows and startPos_ untouched.
          if (generation != self->generation_ || !page) return;
          // Cleared only now that a page is in hand, so a failed reload does not empty the list.
          // Resetting startPos_ too makes the addition below count from the first row.
          if (replace) {
            self->realtimeArray_.clear();
            self->startPos_ = 0;
          }
          // Counts rows received, not rows kept: if 20 arrive at position 20 and 2 are already
          // listed, 18 are added but the next start is 40. Using the array size, 38, would ask for
          // two rows again.
          self->startPos_ += static_cast<int32_t>(page->size());
          market::appendUnlisted(self->realtimeArray_, *page);
          if (auto table = self->tableView()) table->reloadData();
        });
      });
}

UITableViewCellPtr ZUHuGangTongStockListView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUHuGangTongStockListCell>(
      table.dequeueReusableCellWithIdentifier(ZUHuGangTongStockListCell::kReuseIdentifier, indexPath));
  // The bounds test covers an index past the current rows; such a cell is returned without being
  // rendered.
  if (cell && indexPath.row < static_cast<long>(realtimeArray_.size())) cell->renderRealtime(realtimeArray_[indexPath.row]);
  return cell;
}

// Builds a new head on each call, so it shows the title_ held at that moment.
std::shared_ptr<UIView> ZUHuGangTongStockListView::viewForHeaderInSection(UITableView&, long) {
  auto head = ZUHuGangTongStockListHead::create();
  if (head) head->renderTitle(title_);
  return head;
}

void ZUHuGangTongStockListView::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(realtimeArray_.size())) return;
  auto self = sharedAs<UIView>();
  // The value is wrapped as the stock's shared pointer, and the controller's any_cast must name
  // exactly that type to get it back.
  UIViewPassParam::passParam(self, std::any(realtimeArray_[indexPath.row]->stock), self, "StockDetail");
}

// ---------------------------------------------------------------------------------------------
// Screen

std::shared_ptr<ZUHuGangTongStockListView> ZUHuGangTongListViewController::huGuTongStockListView() {
  if (!huGuTongStockListView_) huGuTongStockListView_ = ZUHuGangTongStockListView::create();
  return huGuTongStockListView_;
}

std::shared_ptr<ZUHuGangTongStockListView> ZUHuGangTongListViewController::gangGuTongStockListView() {
  if (!gangGuTongStockListView_) gangGuTongStockListView_ = ZUHuGangTongStockListView::create();
  return gangGuTongStockListView_;
}

// Creates the view tree without constraints; initLayouts needs topView_, scrollView_ and
// scrollContentView_ from here, so this must run first.
void ZUHuGangTongListViewController::initViews() {
  setAutomaticallyAdjustsScrollViewInsets(false);
  UIViewControllerNavBar::setCustomTitle(*this, "沪港通");
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  view()->setBackgroundColor(market::rgb(244, 244, 244));
  topView_ = tavi::makeUI<UIView>();
  topView_->setBackgroundColor(UIColor::whiteColor());
  const CGFloat half = zu_hu_gang_tong_list_view_controller::screenWidth() / 2;
  auto caption = [&](const char* text, CGFloat x) {
    auto label = market::makeLabel(CGRectMake(x, 8, half, 18), 12, market::rgb(135, 135, 135), NSTextAlignment::Center);
    label->setText(text);
    topView_->addSubview(label);
  };
  caption("沪股通额度", 0);
  caption("港股通额度", half);
  huGuTongAmountLabel_ = market::makeLabel(CGRectMake(0, 28, half, 24), 17, market::rgb(51, 51, 51), NSTextAlignment::Center);
  gangGuTongAmountLabel_ = market::makeLabel(CGRectMake(half, 28, half, 24), 17, market::rgb(51, 51, 51),
                                             NSTextAlignment::Center);
  // Placeholders that stay until the first complete pair of amounts is rendered.
  huGuTongAmountLabel_->setText("--");
  gangGuTongAmountLabel_->setText("--");
  topView_->addSubview(huGuTongAmountLabel_);
  topView_->addSubview(gangGuTongAmountLabel_);
  scrollView_ = tavi::makeUI<UIScrollView>(CGRectZero);
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollContentView_ = tavi::makeUI<UIView>();
  scrollView_->addSubview(scrollContentView_);
  view()->addSubview(topView_);
  view()->addSubview(scrollView_);
  scrollContentView_->addSubview(huGuTongStockListView());
  scrollContentView_->addSubview(gangGuTongStockListView());
}

// Pins the strip under the bar, the scroller under the strip, and both lists inside a content view
// two screens wide. On a 375-point screen the content is 750 wide and the second list starts at
// 375, exactly one page along, so paging comes to rest on a whole list.
void ZUHuGangTongListViewController::initLayouts() {
  const CGFloat width = zu_hu_gang_tong_list_view_controller::screenWidth();
  const CGFloat height = UIScreen::mainScreen().bounds().size.height;
  std::weak_ptr<UIView> weak = view();
  // Under the navigation bar.
  auto guide = tavi::topLayoutGuide(sharedAs<UIViewController>());
  tavi::makeConstraints(topView_, [weak, guide](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().equalTo(tavi::anchor(guide, NSLayoutAttribute::Bottom));
    make.left().right().equalTo(v);
    make.height().equalTo(kTopHeight);
  });
  std::weak_ptr<UIView> top = topView_;
  tavi::makeConstraints(scrollView_, [weak, top](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    auto t = top.lock();
    if (!v || !t) return;
    make.top().equalTo(tavi::anchor(t, NSLayoutAttribute::Bottom));
    make.left().right().bottom().equalTo(v);
  });
  std::weak_ptr<UIView> scroll = scrollView_;
  tavi::makeConstraints(scrollContentView_, [scroll, width](tavi::ConstraintMaker& make) {
    auto s = scroll.lock();
    if (!s) return;
    make.top().left().equalTo(s);
    make.height().equalTo(s);
    make.width().equalTo(2 * width);
  });
  std::weak_ptr<UIView> content = scrollContentView_;
  tavi::makeConstraints(huGuTongStockListView(), [content, width](tavi::ConstraintMaker& make) {
    auto c = content.lock();
    if (!c) return;
    make.left().top().bottom().equalTo(c);
    make.width().equalTo(width);
  });
  // The second list hangs off the first one's right edge, so both must already share the content
  // view.
  std::weak_ptr<UIView> left = huGuTongStockListView();
  tavi::makeConstraints(gangGuTongStockListView(), [content, left, width](tavi::ConstraintMaker& make) {
    auto c = content.lock();
    auto l = left.lock();
    if (!c || !l) return;
    make.left().equalTo(tavi::anchor(l, NSLayoutAttribute::Right));
    make.top().bottom().equalTo(c);
    make.width().equalTo(width);
  });
  scrollView_->setContentSize(CGSizeMake(2 * width, height));
}

// Runs on every appearance, including a return from a detail screen. Each list is bound and
// configured before its request goes out, because request() reads the types and marker straight
// away.
void ZUHuGangTongListViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  requestHuGangTongAmount();
  struct Setup {
    std::shared_ptr<ZUHuGangTongStockListView> list;
    const char* title;
    const char* type;
    int32_t marker;
  };
  for (const Setup& s : {Setup{huGuTongStockListView(), "沪股通", "SS", 16},
                         Setup{gangGuTongStockListView(), "港股通", "HKM", 32}}) {
    UIViewPassParam::setBindViewController(s.list, sharedAs<UIViewController>());
    s.list->setTitle(s.title);
    s.list->setMarketTypes({s.type});
    s.list->setSpecialMarker(s.marker);
    // The first time a first page; later the pages shown, fresh from the first row.
    if (appearedBefore_) {
      s.list->reloadShownPages();
    } else {
      s.list->requestStockList();
    }
  }
  // Set after the loop so that both lists take the same branch on the first appearance.
  appearedBefore_ = true;
  refresh_.start(sharedAs<ZUHuGangTongListViewController>(), kRefreshInterval, &ZUHuGangTongListViewController::requestHuGangTongAmount);
}

// Stops further polling only. An amount request already sent still updates the labels if the
// controller is alive when it arrives.
void ZUHuGangTongListViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  stopTimer();
}

void ZUHuGangTongListViewController::stopTimer() { refresh_.stop(); }

// The order of the two stocks matters: renderHuGangTongAmount matches answers to labels by
// position alone, so swapping them here would swap the amounts shown.
void ZUHuGangTongListViewController::requestHuGangTongAmount() {
  std::weak_ptr<ZUHuGangTongListViewController> weak = sharedAs<ZUHuGangTongListViewController>();
  ZUQ7DataManager::manager().loadRealtimeList({market::stockOf("SH2HK", "SS"), market::stockOf("HK2SH", "SS")},
                                              [weak](std::shared_ptr<VTRealtimeList> list) {
                                                if (!list) return;
                                                tavi::dispatchMain([weak, list] {
                                                  if (auto self = weak.lock()) self->renderHuGangTongAmount(*list);
                                                });
                                              });
}

// Accepts only a full pair. A shorter list or a null entry leaves both labels as they were, so the
// two amounts change together.
void ZUHuGangTongListViewController::renderHuGangTongAmount(const std::vector<std::shared_ptr<VTRealtime>>& list) {
  if (list.size() != 2 || !list[0] || !list[1]) return;
  huGuTongAmountLabel_->setText(NSStringStock::formatPrice(static_cast<double>(list[0]->amount)));
  gangGuTongAmountLabel_->setText(NSStringStock::formatPrice(static_cast<double>(list[1]->amount)));
}

// Goes by the sending view's type and ignores the tag. The pointer form of any_cast yields null
// for another type instead of throwing, so an unexpected value or an empty stock simply opens
// nothing.
void ZUHuGangTongListViewController::passParamFromView(const std::any& value, const std::shared_ptr<UIView>& fromView,
                                                       const std::string&) {
  if (!std::dynamic_pointer_cast<ZUHuGangTongStockListView>(fromView)) return;
  const auto* stock = std::any_cast<std::shared_ptr<VTStock>>(&value);
  if (stock && *stock) market::pushStockDetail(*this, *stock, true);
}
