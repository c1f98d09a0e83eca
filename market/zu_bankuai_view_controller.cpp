/*
 * Builds a scrolling page from two cards made on first use and feeds them from two independent
 * ranking requests. Appearing starts refresh_, which calls requetData; its answers hop to the main
 * queue and end in the render methods, and disappearing stops the cycle. Taps come back through
 * the delegate methods, which hand a stock to the parent controller or push a ranking list.
 * initViews must run before initLayouts, because the constraints tie together the scroll views it
 * creates.
 */
#include "market/zu_bankuai_view_controller.h"

#include "app/uiview_passparam.h"
#include "market/zu_market_common.h"
#include "market/zu_stock_sort_list_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/constraint_maker.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/stock.h"

namespace {
namespace zu_bankuai_view_controller {
// Used for both cards and for the content height, which is 2 * 260 = 520; changing it in one of
// these places alone would leave a gap or cut off the lower card.
constexpr CGFloat kCardHeight = 260;
}  // namespace zu_bankuai_view_controller
// Used for the card's heading and for the list its arrow opens, so the two screens carry the same
// name.
constexpr const char* kHangYeTitle = "行业板块";
constexpr const char* kGaiNianTitle = "概念板块";
}  // namespace

std::shared_ptr<ZUStockPlateHangYeView> ZUBankuaiViewController::hangYeStockPlateView() {
  // Made once and then reused, so the layout, render and view setup code can ask in any order and
  // still reach the same card.
  if (!hangYeStockPlateView_) {
    hangYeStockPlateView_ = makeStockPlateView<ZUStockPlateHangYeView>(
        "ZUStockPlateItemType1Cell", false, sharedAs<ZUBankuaiViewController>());
  }
  return hangYeStockPlateView_;
}

std::shared_ptr<ZUStockPlateGaiNianView> ZUBankuaiViewController::gaiNianStockPlateView() {
  if (!gaiNianStockPlateView_) {
    gaiNianStockPlateView_ = makeStockPlateView<ZUStockPlateGaiNianView>(
        "ZUStockPlateItemType1Cell", false, sharedAs<ZUBankuaiViewController>());
  }
  return gaiNianStockPlateView_;
}

void ZUBankuaiViewController::initViews() {
  ZUBaseViewController::initViews();
  view()->setBackgroundColor(market::rgb(244, 244, 244));
  scrollView_ = tavi::makeUI<UIScrollView>(view()->bounds());
  scrollView_->setAlwaysBounceVertical(true);
  scrollContentView_ = tavi::makeUI<UIView>();
  scrollView_->addSubview(scrollContentView_);
  view()->addSubview(scrollView_);
  // The cards have different types, so both are cast to their common base to share one loop.
  // Calling the getters here is also what first creates them.
  for (const auto& card : std::initializer_list<std::shared_ptr<ZUStockPlateView>>
       {std::static_pointer_cast<ZUStockPlateView>(hangYeStockPlateView()),
        std::static_pointer_cast<ZUStockPlateView>(gaiNianStockPlateView())}) {
    scrollContentView_->addSubview(card);
    card->setBackgroundColor(market::rgb(244, 244, 244));
  }
}

void ZUBankuaiViewController::initLayouts() {
  // The content is as wide as the page and tall enough for both cards.
  market::pinScrollContent(view(), scrollView_, scrollContentView_, 2 * zu_bankuai_view_controller::kCardHeight);
  // Held weakly so that the layout closures do not keep the views alive.
  std::weak_ptr<UIView> content = scrollContentView_;
  tavi::makeConstraints(hangYeStockPlateView(), [content](tavi::ConstraintMaker& make) {
    auto c = content.lock();
    if (!c) return;
    make.top().left().right().equalTo(c);
    make.height().equalTo(zu_bankuai_view_controller::kCardHeight);
  });
  std::weak_ptr<UIView> upper = hangYeStockPlateView();
  tavi::makeConstraints(gaiNianStockPlateView(), [content, upper](tavi::ConstraintMaker& make) {
    auto c = content.lock();
    auto u = upper.lock();
    if (!c || !u) return;
    make.left().right().equalTo(c);
    // Chained to the upper card's bottom instead of a fixed offset: the cards take 0 to 260 and
    // 260 to 520 of the content.
    make.top().equalTo(tavi::anchor(u, NSLayoutAttribute::Bottom));
    make.height().equalTo(zu_bankuai_view_controller::kCardHeight);
  });
}

void ZUBankuaiViewController::simulateViewDidAppear() {
  ZUBaseViewController::simulateViewDidAppear();
  refresh_.start(sharedAs<ZUBankuaiViewController>(), kRefreshInterval, &ZUBankuaiViewController::requetData);
}

void ZUBankuaiViewController::simulateViewDidDisappear() {
  ZUBaseViewController::simulateViewDidDisappear();
  stopTimer();
}

void ZUBankuaiViewController::stopTimer() { refresh_.stop(); }

void ZUBankuaiViewController::requetData() {
  // Neither request waits for the other, so a failed answer leaves one card as it was while the
  // other still updates.
  requestHangYeBanKuai();
  requestGaiNianBanKuai();
}

void ZUBankuaiViewController::requestHangYeBanKuai() {
  std::weak_ptr<ZUBankuaiViewController> weak = sharedAs<ZUBankuaiViewController>();
  // Asks for six entries from position 0. The code "XBHS.HY" and the last two arguments recur in
  // stockPlateViewTapMore and must stay equal there, or the full list would rank differently from
  // the card.
  ZUQ7DataManager::manager().loadRankingStocksData({"XBHS.HY"}, 0, 6, 20038, 1, [weak](std::shared_ptr<VTRealtimeList> list) {
    tavi::dispatchMain([weak, list] {
      auto self = weak.lock();
      // The page may be gone by the time the answer reaches the main queue. A null list keeps the
      // tiles already shown, while an empty one is still rendered.
      if (self && list) self->renderHangYeStockPlateView(*list);
    });
  });
}

void ZUBankuaiViewController::requestGaiNianBanKuai() {
  std::weak_ptr<ZUBankuaiViewController> weak = sharedAs<ZUBankuaiViewController>();
  ZUQ7DataManager::manager().loadRankingStocksData({"XBHS.GN"}, 0, 6, 20038, 1, [weak](std::shared_ptr<VTRealtimeList> list) {
    tavi::dispatchMain([weak, list] {
      auto self = weak.lock();
      if (self && list) self->renderGaiNianStockPlateView(*list);
    });
  });
}

void ZUBankuaiViewController::renderHangYeStockPlateView(const std::vector<std::shared_ptr<VTRealtime>>& list) {
  hangYeStockPlateView()->renderStockRealtimes({{kHangYeTitle, list}});
}

void ZUBankuaiViewController::renderGaiNianStockPlateView(const std::vector<std::shared_ptr<VTRealtime>>& list) {
  gaiNianStockPlateView()->renderStockRealtimes({{kGaiNianTitle, list}});
}

void ZUBankuaiViewController::stockPlateViewDidSelectedStock(ZUStockPlateView&, const std::shared_ptr<VTStock>& stock) {
  // The std::any holds a std::shared_ptr<VTStock>, so the receiver has to cast to exactly that
  // type.
  UIViewControllerPassParam::forwardToParent(*this, std::any(stock), sharedAs<UIViewController>(),
                                                         "StockDetail");
}

void ZUBankuaiViewController::stockPlateViewTapMore(ZUStockPlateView& view, long) {
  auto list = tavi::makeUI<ZUStockSortListViewController>();
  // The card's dynamic type tells which ranking to open; the index is ignored because each card is
  // rendered with a single group.
  if (dynamic_cast<ZUStockPlateHangYeView*>(&view)) {
    list->setupTitle(kHangYeTitle, "XBHS.HY", 20038, 1);
  } else if (dynamic_cast<ZUStockPlateGaiNianView*>(&view)) {
    list->setupTitle(kGaiNianTitle, "XBHS.GN", 20038, 1);
  }
  market::push(*this, list, true);
}
