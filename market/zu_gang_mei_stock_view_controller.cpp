/*
 * Shows a Hong Kong and a US page behind one switch, both refreshed while the controller is on
 * screen. Each page is a view loaded through a registered nib factory; its awakeFromNib builds the
 * scroll content and cards, and updateDatas sends the requests whose answers are rendered on the
 * main queue. Taps travel the other way: a page passes a value and a tag up, and the controller
 * forwards both unchanged to its parent. The pages must be bound to the controller in initViews
 * for that path to work.
 */
#include "market/zu_gang_mei_stock_view_controller.h"

#include <nlohmann/json.hpp>

#include "app/uiview_passparam.h"
#include "market/zu_market_common.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/interface_builder.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

namespace zu_gang_mei_stock_view_controller {
// Only a starting width for the pages; initLayouts later pins them to the edges of the
// controller's content view.
constexpr CGFloat kWidth = 375;
}  // namespace zu_gang_mei_stock_view_controller
constexpr CGFloat kCardHeight = 260;
namespace zu_gang_mei_stock_view_controller {
// One point less than the 80 at which the first Hong Kong card starts, which leaves a thin gap
// under the strip.
constexpr CGFloat kStripHeight = 79;
}  // namespace zu_gang_mei_stock_view_controller
constexpr CGFloat kSwitchHeight = 44;
using Json = nlohmann::ordered_json;
using Objects = std::vector<std::shared_ptr<tavi::Object>>;

// What the Hong Kong cards' "more" sends: title, ranked code and order.
struct MoreEntry {
  const char* title;
  const char* marketType;
  int orderType;
};

// These three keys are the contract with whoever handles the "StockList-" tags; marketType carries
// the ranked code, such as "XBHK.HSHY", and orderType is 1 or 0.
Json entryJson(const MoreEntry& entry) {
  return Json{{"title", entry.title}, {"marketType", entry.marketType}, {"orderType", entry.orderType}};
}

// Describes a US block by code and market separately. The "more" entries name the same block in
// one string: sector("2") here matches "2.XBUS" there.
std::shared_ptr<VTBlockItem> sector(const char* code) {
  auto block = std::make_shared<VTBlockItem>();
  block->stockCode = code;
  block->setCodeType("XBUS");
  return block;
}

}  // namespace

void registerGangMeiNibs() {
  // Both create methods call this, so it must be repeatable. Both nibs are registered together,
  // which is why checking one name is enough.
  if (tavi::InterfaceBuilder::hasNib("ZUGangMeiStockGangView")) return;
  tavi::InterfaceBuilder::registerNib("ZUGangMeiStockGangView", [](const std::shared_ptr<UIResponder>&) {
    return Objects{
        tavi::makeUI<ZUGangMeiStockGangView>(CGRectMake(0, 0, zu_gang_mei_stock_view_controller::kWidth, 560))};
  });
  tavi::InterfaceBuilder::registerNib("ZUGangMeiStockMeiView", [](const std::shared_ptr<UIResponder>&) {
    return Objects{
        tavi::makeUI<ZUGangMeiStockMeiView>(CGRectMake(0, 0, zu_gang_mei_stock_view_controller::kWidth, 560))};
  });
}

// ---------------------------------------------------------------------------------------------
// Shared refresh

void ZUGangMeiRefreshingView::startRefreshData() {
  // Started from the base class, but updateDatas is supplied by the page, so one timer setup
  // serves both pages with their own requests.
  refresh_.start(sharedAs<ZUGangMeiRefreshingView>(), kRefreshInterval, &ZUGangMeiRefreshingView::updateDatas);
}

void ZUGangMeiRefreshingView::stopRefreshData() { refresh_.stop(); }

// Creates the scroll view and its content, so a page has to call this before it uses
// scrollContentView(). The height is the sum of what the page stacks: 80 + 2 * 260 = 600 for Hong
// Kong and 520 for the US.
void ZUGangMeiRefreshingView::addScrollContent(CGFloat height) {
  scrollView_ = tavi::makeUI<UIScrollView>(bounds());
  scrollView_->setAlwaysBounceVertical(true);
  scrollView_->setBackgroundColor(market::rgb(244, 244, 244));
  scrollContentView_ = tavi::makeUI<UIView>();
  scrollView_->addSubview(scrollContentView_);
  addSubview(scrollView_);
  market::pinScrollContent(sharedAs<UIView>(), scrollView_, scrollContentView_, height);
}

// The view names itself both as the starting point and as the sender. The tag tells the receiver
// which type to expect in the value: a stock, a JSON entry or nothing.
void ZUGangMeiRefreshingView::passUp(const std::any& value, const std::string& tag) {
  auto self = sharedAs<UIView>();
  UIViewPassParam::passParam(self, value, self, tag);
}

namespace {
// Cards are placed by a fixed offset from the content's top, not chained to each other, so the
// caller must leave kCardHeight between two offsets.
void pinCard(const std::shared_ptr<UIView>& card, const std::shared_ptr<UIView>& content, CGFloat top) {
  std::weak_ptr<UIView> c = content;
  tavi::makeConstraints(card, [c, top](tavi::ConstraintMaker& make) {
    auto v = c.lock();
    if (!v) return;
    make.top().equalTo(v).offset(top);
    make.left().right().equalTo(v);
    make.height().equalTo(kCardHeight);
  });
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Hong Kong

std::shared_ptr<ZUGangMeiStockGangView> ZUGangMeiStockGangView::create() {
  registerGangMeiNibs();
  return tavi::InterfaceBuilder::loadObject<ZUGangMeiStockGangView>("ZUGangMeiStockGangView");
}

std::shared_ptr<ZUStockIndexesView> ZUGangMeiStockGangView::stockIndexesView() {
  if (!stockIndexesView_) {
    stockIndexesView_ = tavi::makeUI<ZUStockIndexesView>(CGRectZero);
    stockIndexesView_->setBackgroundColor(UIColor::clearColor());
    // Makes a tap on an index tile arrive in stockIndexesViewDidChoseStockRealtime.
    stockIndexesView_->setDelegate(sharedAs<ZUGangMeiStockGangView>());
    stockIndexesView_->setShouldShowHeader(false);
  }
  return stockIndexesView_;
}

std::shared_ptr<UIButton> ZUGangMeiStockGangView::huGangTongButton() {
  // Created and wired once; building it again would add a second button with its own target.
  if (!huGangTongButton_) {
    huGangTongButton_ = std::make_shared<UIButton>(CGRectZero);
    huGangTongButton_->setTitle("沪港通 >", UIControlStateNormal);
    huGangTongButton_->setTitleColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1), UIControlStateNormal);
    huGangTongButton_->titleLabel()->setFont(market::regularFont(16));
    huGangTongButton_->setBackgroundColor(UIColor::whiteColor());
    huGangTongButton_->addTarget(sharedAs<ZUGangMeiStockGangView>(), &ZUGangMeiStockGangView::actionShowHuGangTongList,
                                 UIControlEventTouchUpInside);
  }
  return huGangTongButton_;
}

std::shared_ptr<ZUStockPlateGangGuHangYeView> ZUGangMeiStockGangView::gangGuHangYePlateView() {
  if (!gangGuHangYePlateView_) {
    gangGuHangYePlateView_ = makeStockPlateView<ZUStockPlateGangGuHangYeView>(
        "ZUStockPlateItemType1Cell", false, sharedAs<ZUGangMeiStockGangView>());
  }
  return gangGuHangYePlateView_;
}

std::shared_ptr<ZUStockPlateGangGuZhangDieView> ZUGangMeiStockGangView::gangGuZhangDiePlateView() {
  if (!gangGuZhangDiePlateView_) {
    // This card is made with true where the others pass false, and it is the one that receives two
    // groups, gainers and losers.
    gangGuZhangDiePlateView_ = makeStockPlateView<ZUStockPlateGangGuZhangDieView>(
        "ZUStockPlateItemType1Cell", true, sharedAs<ZUGangMeiStockGangView>());
  }
  return gangGuZhangDiePlateView_;
}

void ZUGangMeiStockGangView::awakeFromNib() {
  ZUGangMeiRefreshingView::awakeFromNib();
  addScrollContent(80 + 2 * kCardHeight);
  auto content = scrollContentView();
  content->addSubview(stockIndexesView());
  // Added after the index strip because the two overlap: both start at the content's top, and the
  // later subview lies in front and gets the taps.
  content->addSubview(huGangTongButton());
  content->addSubview(gangGuHangYePlateView());
  content->addSubview(gangGuZhangDiePlateView());
  std::weak_ptr<UIView> c = content;
  tavi::makeConstraints(stockIndexesView(), [c](tavi::ConstraintMaker& make) {
    auto v = c.lock();
    if (!v) return;
    make.top().left().right().equalTo(v);
    make.height().equalTo(zu_gang_mei_stock_view_controller::kStripHeight);
  });
  // In the third tile's place.
  tavi::makeConstraints(huGangTongButton(), [c](tavi::ConstraintMaker& make) {
    auto v = c.lock();
    if (!v) return;
    make.top().right().equalTo(v);
    // On a page 375 points wide this gives 125 points at the right edge. The strip is filled with
    // two indexes, so the button covers no index tile.
    make.width().equalTo(v).multipliedBy(1.0 / 3);
    make.height().equalTo(zu_gang_mei_stock_view_controller::kStripHeight);
  });
  // The cards start at 80 and 340, and the second ends at 600, the content height set above.
  pinCard(gangGuHangYePlateView(), content, 80);
  pinCard(gangGuZhangDiePlateView(), content, 80 + kCardHeight);
}

void ZUGangMeiStockGangView::updateDatas() {
  // The three parts load independently, so a slow or failed one does not hold back the others.
  requestIndexRealtimeList();
  requestGangGuHangYeBanKuai();
  requestZhangeDieBanKuai();
}

void ZUGangMeiStockGangView::requestIndexRealtimeList() {
  std::weak_ptr<ZUGangMeiStockGangView> weak = sharedAs<ZUGangMeiStockGangView>();
  // Exactly two indexes are asked for, since the third place in the strip belongs to the button.
  ZUQ7DataManager::manager().loadRealtimeList(
      {market::stockOf("HSI", "XHKG-I"), market::stockOf("HZ5014", "HKI")}, [weak](std::shared_ptr<VTRealtimeList> list) {
        // A failed answer is dropped before the hop to the main queue, so the strip keeps its last
        // values until the next refresh.
        if (!list) return;
        tavi::dispatchMain([weak, list] {
          if (auto self = weak.lock()) self->stockIndexesView()->setDatas({{"国内指数", *list}});
        });
      });
}

void ZUGangMeiStockGangView::requestGangGuHangYeBanKuai() {
  std::weak_ptr<ZUGangMeiStockGangView> weak = sharedAs<ZUGangMeiStockGangView>();
  // Code and order must match the industry entry in stockPlateViewTapMore, so that "more"
  // continues the ranking shown on the card.
  ZUQ7DataManager::manager().loadRankingStocksData({"XBHK.HSHY"}, 0, 6, 20038, 1, [weak](std::shared_ptr<VTRealtimeList> list) {
    if (!list) return;
    tavi::dispatchMain([weak, list] {
      if (auto self = weak.lock()) self->gangGuHangYePlateView()->renderStockRealtimes({{"行业板块", *list}});
    });
  });
}

// Gainers first; the losers are asked only after the gainers came, and the cards change only when
// the two make twelve.
void ZUGangMeiStockGangView::requestZhangeDieBanKuai() {
  std::weak_ptr<ZUGangMeiStockGangView> weak = sharedAs<ZUGangMeiStockGangView>();
  ZUQ7DataManager::manager().loadRankingStocksData({"XHKG-M.es"}, 0, 6, 20038, 1, [weak](std::shared_ptr<VTRealtimeList> gainers) {
    // Without gainers the card could not be filled, so the second request is saved and the old
    // tiles stay.
    if (!gainers || gainers->empty()) return;
    // The same ranking with the last argument 0 instead of 1, which turns the order round and
    // yields the losers.
    ZUQ7DataManager::manager().loadRankingStocksData(
        {"XHKG-M.es"}, 0, 6, 20038, 0, [weak, gainers](std::shared_ptr<VTRealtimeList> losers) {
          // Works on a copy, so the list received from the data manager is not changed.
          auto all = std::make_shared<VTRealtimeList>(*gainers);
          if (losers) all->insert(all->end(), losers->begin(), losers->end());
          tavi::dispatchMain([weak, all] {
            auto self = weak.lock();
            // The split below goes by position and is right only for six and six. With 6 gainers
            // and 5 losers the size is 11 and the card keeps its old content; a null losers list
            // ends the same way.
            if (!self || all->size() != 12) return;
            self->gangGuZhangDiePlateView()->renderStockRealtimes(
                {{"涨幅榜", {all->begin(), all->begin() + 6}}, {"跌幅榜", {all->begin() + 6, all->end()}}});
          });
        });
  });
}

// The tag alone says what to open, so the value is left empty.
void ZUGangMeiStockGangView::actionShowHuGangTongList(UIButton*) { passUp(std::any(), "HuGangTong"); }

void ZUGangMeiStockGangView::stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView&,
                                                                  const std::shared_ptr<VTRealtime>& realtime) {
  // The receiver gets the quote's stock, the same kind of value the cards send under this tag, so
  // one handler can serve both.
  if (realtime) passUp(std::any(realtime->stock), "StockDetail");
}

void ZUGangMeiStockGangView::stockPlateViewDidSelectedStock(ZUStockPlateView&, const std::shared_ptr<VTStock>& stock) {
  passUp(std::any(stock), "StockDetail");
}

void ZUGangMeiStockGangView::stockPlateViewTapMore(ZUStockPlateView& view, long plateIndex) {
  // Stays empty for a view that is neither card, and then nothing is sent.
  std::optional<MoreEntry> entry;
  if (dynamic_cast<ZUStockPlateGangGuHangYeView*>(&view)) {
    entry = MoreEntry{"行业板块", "XBHK.HSHY", 1};
  } else if (dynamic_cast<ZUStockPlateGangGuZhangDieView*>(&view)) {
    // Index 0 is the gainers because requestZhangeDieBanKuai renders that group first; swapping
    // the groups there would open the wrong list here. The orders 1 and 0 repeat those of the two
    // requests.
    entry = plateIndex == 0 ? MoreEntry{"涨幅榜", "XHKG-M.es", 1} : MoreEntry{"跌幅榜", "XHKG-M.es", 0};
  }
  if (entry) passUp(std::any(entryJson(*entry)), "StockList-Gang");
}

// ---------------------------------------------------------------------------------------------
// US

std::shared_ptr<ZUGangMeiStockMeiView> ZUGangMeiStockMeiView::create() {
  registerGangMeiNibs();
  return tavi::InterfaceBuilder::loadObject<ZUGangMeiStockMeiView>("ZUGangMeiStockMeiView");
}

std::shared_ptr<ZUStockPlateMeiGuHotZhongGaiView> ZUGangMeiStockMeiView::hotZhongGaiView() {
  if (!hotZhongGaiView_) {
    hotZhongGaiView_ = makeStockPlateView<ZUStockPlateMeiGuHotZhongGaiView>(
        "ZUStockPlateItemType2Cell", false, sharedAs<ZUGangMeiStockMeiView>());
  }
  return hotZhongGaiView_;
}

std::shared_ptr<ZUStockPlateMeiGuHotMeiGuView> ZUGangMeiStockMeiView::hotMeiGuView() {
  if (!hotMeiGuView_) {
    hotMeiGuView_ = makeStockPlateView<ZUStockPlateMeiGuHotMeiGuView>(
        "ZUStockPlateItemType2Cell", false, sharedAs<ZUGangMeiStockMeiView>());
  }
  return hotMeiGuView_;
}

void ZUGangMeiStockMeiView::awakeFromNib() {
  ZUGangMeiRefreshingView::awakeFromNib();
  // Two cards and no strip above them: 2 * 260 = 520 points, with the cards at 0 and 260.
  addScrollContent(2 * kCardHeight);
  auto content = scrollContentView();
  content->addSubview(hotZhongGaiView());
  content->addSubview(hotMeiGuView());
  pinCard(hotZhongGaiView(), content, 0);
  pinCard(hotMeiGuView(), content, kCardHeight);
}

void ZUGangMeiStockMeiView::updateDatas() {
  requestMeiGuHotZhongGai();
  requestMeiGuHotMeiGu();
}

void ZUGangMeiStockMeiView::requestMeiGuHotZhongGai() {
  std::weak_ptr<ZUGangMeiStockMeiView> weak = sharedAs<ZUGangMeiStockMeiView>();
  // Ranks the stocks inside one block, ten from position 0, where the Hong Kong cards ask for six
  // by market code.
  ZUQ7DataManager::manager().loadBlockRankingStocksData(sector("2"), 0, 10, 20038, 1, [weak](std::shared_ptr<VTRealtimeList> list) {
    if (!list) return;
    tavi::dispatchMain([weak, list] {
      if (auto self = weak.lock()) self->renderMeiGuHotZhongGaiStockPlateView(*list);
    });
  });
}

void ZUGangMeiStockMeiView::requestMeiGuHotMeiGu() {
  std::weak_ptr<ZUGangMeiStockMeiView> weak = sharedAs<ZUGangMeiStockMeiView>();
  ZUQ7DataManager::manager().loadBlockRankingStocksData(sector("1"), 0, 10, 20038, 1, [weak](std::shared_ptr<VTRealtimeList> list) {
    if (!list) return;
    tavi::dispatchMain([weak, list] {
      // The weak pointer is locked only on the main queue, so a page released while the request
      // was under way is skipped.
      if (auto self = weak.lock()) self->renderMeiGuHotMeiGuStockPlateView(*list);
    });
  });
}

void ZUGangMeiStockMeiView::renderMeiGuHotZhongGaiStockPlateView(const std::vector<std::shared_ptr<VTRealtime>>& list) {
  hotZhongGaiView()->renderStockRealtimes({{"热点中概股", list}});
}

void ZUGangMeiStockMeiView::renderMeiGuHotMeiGuStockPlateView(const std::vector<std::shared_ptr<VTRealtime>>& list) {
  hotMeiGuView()->renderStockRealtimes({{"热点美股", list}});
}

void ZUGangMeiStockMeiView::stockPlateViewDidSelectedStock(ZUStockPlateView&, const std::shared_ptr<VTStock>& stock) {
  passUp(std::any(stock), "StockDetail");
}

void ZUGangMeiStockMeiView::stockPlateViewTapMore(ZUStockPlateView& view, long) {
  // The block codes here must name the blocks the two requests ask for, "2" for this card and "1"
  // for the other, or "more" would open another list than the card shows.
  if (dynamic_cast<ZUStockPlateMeiGuHotZhongGaiView*>(&view)) {
    passUp(std::any(entryJson({"热点中概股", "2.XBUS", 1})), "StockList-Mei");
  } else if (dynamic_cast<ZUStockPlateMeiGuHotMeiGuView*>(&view)) {
    passUp(std::any(entryJson({"热点美股", "1.XBUS", 1})), "StockList-Mei");
  }
}

// ---------------------------------------------------------------------------------------------
// Page

std::shared_ptr<ZUGangMeiStockGangView> ZUGangMeiStockViewController::gangView() {
  // Loaded on first use and kept, so the layout, timer and switch code all act on the same page.
  if (!gangView_) gangView_ = ZUGangMeiStockGangView::create();
  return gangView_;
}

std::shared_ptr<ZUGangMeiStockMeiView> ZUGangMeiStockViewController::meiView() {
  if (!meiView_) meiView_ = ZUGangMeiStockMeiView::create();
  return meiView_;
}

void ZUGangMeiStockViewController::initViews() {
  ZUBaseViewController::initViews();
  view()->setBackgroundColor(market::rgb(244, 244, 244));
  segmentedControl_ = tavi::makeUI<UISegmentedControl>(std::vector<std::string>{"港股", "美股"});
  // Segment 0 goes with the US page being hidden below; the two must agree, as actionSwitch is
  // what keeps them in step afterwards.
  segmentedControl_->setSelectedSegmentIndex(0);
  segmentedControl_->setTintColor(market::rgb(74, 74, 74));
  segmentedControl_->addTarget(sharedAs<ZUGangMeiStockViewController>(), &ZUGangMeiStockViewController::actionSwitch,
                               UIControlEventValueChanged);
  contentView_ = tavi::makeUI<UIView>();
  view()->addSubview(segmentedControl_);
  view()->addSubview(contentView_);
  contentView_->addSubview(gangView());
  contentView_->addSubview(meiView());
  // Links each page to this controller, so that what the page sends with passUp arrives in
  // passParamFromView. Without it taps on the cards would not get here.
  UIViewPassParam::setBindViewController(gangView(), sharedAs<UIViewController>());
  UIViewPassParam::setBindViewController(meiView(), sharedAs<UIViewController>());
  meiView()->setHidden(true);
}

void ZUGangMeiStockViewController::initLayouts() {
  std::weak_ptr<UIView> weak = view();
  tavi::makeConstraints(segmentedControl_, [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().equalTo(v).offset(8);
    make.centerX().equalTo(v);
    make.width().equalTo(160);
    // The control is 28 points high and starts at 8, which leaves 8 points above and below it
    // inside the 44-point bar.
    make.height().equalTo(kSwitchHeight - 16);
  });
  tavi::makeConstraints(contentView_, [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().equalTo(v).offset(kSwitchHeight);
    make.left().right().bottom().equalTo(v);
  });
  std::weak_ptr<UIView> content = contentView_;
  // Both pages fill the same area on top of each other; which one is seen depends on the hidden
  // flags alone, so switching needs no new layout.
  for (const auto& page : std::initializer_list<std::shared_ptr<UIView>>{std::static_pointer_cast<UIView>(gangView()),
                                             std::static_pointer_cast<UIView>(meiView())}) {
    tavi::makeConstraints(page, [content](tavi::ConstraintMaker& make) {
      if (auto c = content.lock()) make.edges().equalTo(c);
    });
  }
}

void ZUGangMeiStockViewController::simulateViewDidAppear() {
  ZUBaseViewController::simulateViewDidAppear();
  // The hidden page is refreshed as well, so a switch can show quotes already loaded without
  // waiting for a request.
  gangView()->startRefreshData();
  meiView()->startRefreshData();
}

void ZUGangMeiStockViewController::simulateViewDidDisappear() {
  ZUBaseViewController::simulateViewDidDisappear();
  // Both timers stop whichever page is showing, since both were started on appearing.
  gangView()->stopRefreshData();
  meiView()->stopRefreshData();
}

void ZUGangMeiStockViewController::actionSwitch(UISegmentedControl* sender) {
  // Anything but segment 0 shows the US page. The two flags are set as opposites, so exactly one
  // page is visible.
  const bool hongKong = sender && sender->selectedSegmentIndex() == 0;
  gangView()->setHidden(!hongKong);
  meiView()->setHidden(hongKong);
}

void ZUGangMeiStockViewController::passParamFromView(const std::any& value, const std::shared_ptr<UIView>&,
                                                     const std::string& tag) {
  // Value and tag go on untouched, so a new tag used by a page needs handling in the parent, not
  // here.
  UIViewControllerPassParam::forwardToParent(*this, value, sharedAs<UIViewController>(), tag);
}
