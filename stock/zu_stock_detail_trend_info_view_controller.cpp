/*
 * Builds the column of blocks for a stock, index or sector and keeps their frames right as data
 * arrives. setProductType picks the blocks once and needs the stock and the loaded views before
 * it. Data then comes in through the render calls, which pass it to a block only if that block
 * exists. Layout takes two steps in a fixed order: placeBlocks stacks the blocks from the stored
 * heights, then updateViews measures the result and sets the content and scroll sizes. Taps leave
 * through pushScreen, and notifications drive focus, member taps and panel height.
 */
#include "stock/zu_stock_detail_trend_info_view_controller.h"

#include <nlohmann/json.hpp>

#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "platform/foundation/class_registry.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/view_model.h"
#include "discover/discover_routes.h"
#include "friends/friends_routes.h"
#include "stock/zu_stock_detail_block_stock_sort_view.h"
#include "stock/zu_f10_more_news_view_controller.h"
#include "stock/zu_f10_news_detail_view_controller.h"
#include "stock/zu_f10_news_view.h"
#include "stock/zu_stock_detail_f10_list_view.h"
#include "stock/zu_stock_detail_friend_trade_info_view.h"
#include "stock/zu_stock_detail_trend_info_view.h"
#include "stock/zu_stock_detail_view_controller.h"
#include "trade/trade_routes.h"

using Json = nlohmann::ordered_json;

ZUStockDetailTrendInfoViewController::~ZUStockDetailTrendInfoViewController() {
  // Observers are registered under this raw pointer, so they must go before the address can be
  // reused.
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- Loading

void ZUStockDetailTrendInfoViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  auto& center = tavi::NotificationCenter::defaultCenter();
  std::weak_ptr<ZUStockDetailTrendInfoViewController> weak = sharedAs<ZUStockDetailTrendInfoViewController>();
  // The center holds these blocks as long as the page is registered; a strong pointer in them
  // would keep the page alive, and its destructor, which unregisters, would not run.
  center.addObserver(this, kFocusedOn, nullptr, [weak](const tavi::Notification& n) {
    auto self = weak.lock();
    const bool* focused = std::any_cast<bool>(&n.object());
    if (!self || !focused) return;
    // While a chart point is focused the column must not scroll under the finger; the false that
    // follows frees it again.
    if (auto scroll = self->scrollView.lock()) scroll->setScrollEnabled(!*focused);
  });
  center.addObserver(this, kStockDetail, nullptr, [weak](const tavi::Notification& n) {
    auto self = weak.lock();
    const auto* stock = std::any_cast<std::shared_ptr<VTStock>>(&n.object());
    // Only the page of the screen on top answers, so one tap pushes one screen.
    if (!self || !stock || !*stock || !self->isOnTop()) return;
    auto screen = tavi::makeUI<ZUStockDetailViewController>();
    screen->setStock(*stock);
    // The new screen takes over the quote manager of the screen that holds this page, so both load
    // through the same one; without such a parent it falls back to the shared manager.
    if (auto owner = std::dynamic_pointer_cast<ZUStockDetailViewController>(self->parentViewController())) {
      screen->quoteManager = owner->quoteManager;
    }
    self->pushScreen(screen);
  });
  center.addObserver(this, kF10Height, nullptr, [weak](const tavi::Notification& n) {
    auto self = weak.lock();
    if (!self) return;
    double value = 0;
    if (const auto* d = std::any_cast<double>(&n.object())) value = *d;
    else if (const auto* f = std::any_cast<float>(&n.object())) value = *f;
    else return;
    // The posted value is the height of the panel's content alone: 210 becomes 210 + 37 = 247, the
    // height the panel starts with.
    self->f10Height = static_cast<CGFloat>(value) + 37;
    self->placeBlocks();
    self->updateViews(true);
  });
}

bool ZUStockDetailTrendInfoViewController::isOnTop() const { return isTopOfItsNavigation(*this); }

void ZUStockDetailTrendInfoViewController::pushScreen(const std::shared_ptr<UIViewController>& screen) {
  if (!screen) return;
  auto navigation = navigationController();
  // A page held by the page menu may have no navigation controller of its own, so the parent's is
  // tried; with neither, the push is dropped.
  if (!navigation) {
    if (auto parent = parentViewController()) navigation = parent->navigationController();
  }
  if (navigation) navigation->pushViewController(screen, true);
}

// ---- Blocks

std::shared_ptr<ZUTrendBottomBarView> ZUStockDetailTrendInfoViewController::trendBottomBarView() {
  // The first call makes the bar and thereby turns hasBottomBar true, which takes 50 points from
  // the scroll view. Only call it for a page that should have the bar.
  if (!trendBottomBarView_) {
    trendBottomBarView_ = ZUTrendBottomBarView::create();
    trendBottomBarView_->delegate = sharedAs<ZUStockDetailTrendInfoViewController>();
  }
  return trendBottomBarView_;
}

void ZUStockDetailTrendInfoViewController::setProductType(unsigned long productType) {
  productType_ = productType;
  // The blocks are built once; another call only records the type.
  if (built_) return;
  // The setups below read stock, so setStock has to come first: a stock given later does not
  // rebuild the blocks.
  built_ = true;
  switch (static_cast<VTProductType>(productType)) {
    case VTProductType::Sector:
      // The prefix test picks the sectors whose page has its own header and no chart; a null stock
      // takes the ordinary sector page.
      if (stock && stock->codeType().starts_with("XBHK.HSHY")) {
        setupBlockViewsForGang();
      } else {
        setupBlockViews();
      }
      break;
    case VTProductType::Index:
      setupIndexViews();
      break;
    case VTProductType::Stock:
      setupStockViews();
      break;
    default:
      break;
  }
  placeBlocks();
  updateViews(false);
}

void ZUStockDetailTrendInfoViewController::setupDefaultViews() {
  auto content = scrollContentView.lock();
  // A productType_ of 1 gives headers of type 0 and, further down, the bottom bar; otherwise the
  // headers are of type 1 and there is no bar.
  const long type = productType_ == 1 ? 0 : 1;
  realtimeInfoView = ZUStockDetailRealtimeInfoView::createWithType(type);
  realtimeInfoView->delegate = sharedAs<ZUStockDetailTrendInfoViewController>();
  realtimeExtraInfoView = ZUStockDetailRealtimeExtraInfoView::createWithType(type);
  trendInfoView = ZUStockDetailTrendInfoView::create();
  trendInfoView->setStock(stock);
  if (content) {
    content->addSubview(realtimeInfoView);
    content->addSubview(realtimeExtraInfoView);
    content->addSubview(trendInfoView);
  }
  if (productType_ == 1) {
    trendBottomBarView()->setStock(stock);
    // The bar goes on the page's view, not the scrolled content, so it stays at the bottom while
    // the column moves.
    view()->addSubview(trendBottomBarView());
  }
}

void ZUStockDetailTrendInfoViewController::setupStockViews() {
  setupDefaultViews();
  friendTradeInfoView = ZUStockDetailFriendTradeInfoView::create();
  // Starts hidden and 0 high; renderFriendTransfer reveals it once a list with entries arrives.
  friendTradeInfoView->setHidden(true);
  std::weak_ptr<ZUStockDetailTrendInfoViewController> weak = sharedAs<ZUStockDetailTrendInfoViewController>();
  // The page owns this view and the view owns the block, so a strong capture would be a cycle that
  // is never freed.
  friendTradeInfoView->tapBlock = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->pushScreen(ZUScreenWithClass<ZUFriendListThatHoldAStockScreen>(
        kZUFriendListThatHoldAStockClass, [&](ZUFriendListThatHoldAStockScreen& screen) {
          screen.setFriendTransferArray(self->friendTransferArray);
          screen.setStock(self->stock);
        }));
  };
  if (auto content = scrollContentView.lock()) content->addSubview(friendTradeInfoView);
  setupF10ViewBelowView(friendTradeInfoView);
}

// The anchor is ignored: the panel's place comes from its turn in placeBlocks. Other markets leave
// f10NewsView null, and placeBlocks skips null blocks without spending their gap.
void ZUStockDetailTrendInfoViewController::setupF10ViewBelowView(const std::shared_ptr<UIView>&) {
  if (!stock) return;
  const auto market = VTQuoteUtils::getMarketType(stock->codeType());
  if (market != VTMarketType::ShanghaiShenzhen && market != VTMarketType::HongKong) return;
  auto content = scrollContentView.lock();
  if (!content) return;
  f10NewsView = ZUF10NewsView::create();
  content->addSubview(f10NewsView);
  std::weak_ptr<ZUStockDetailTrendInfoViewController> weak = sharedAs<ZUStockDetailTrendInfoViewController>();
  f10NewsView->loadMoreNewsBlock = [weak](long newsType) {
    auto self = weak.lock();
    if (!self) return;
    auto screen = tavi::makeUI<ZUF10MoreNewsViewController>("ZUF10MoreNewsViewController");
    screen->setupStock(self->stock, newsType);
    self->pushScreen(screen);
  };
  f10NewsView->selectANewsBlock = [weak](const Json& item, long newsType) {
    auto self = weak.lock();
    if (!self || !self->stock) return;
    auto screen = tavi::makeUI<ZUF10NewsDetailViewController>();
    screen->setNewsDict(item);
    screen->setNewsType(newsType);
    screen->setProdCode(ZUF10NewsView::prodCode(*self->stock));
    self->pushScreen(screen);
  };
  placeBlocks();
  f10NewsView->setStock(stock);
}

void ZUStockDetailTrendInfoViewController::setupIndexViews() {
  setupDefaultViews();
  f10ListView = ZUStockDetailF10ListView::create();
  if (auto content = scrollContentView.lock()) content->addSubview(f10ListView);
  newsFooter = tavi::RefreshComponent::make<ZUCustomPushRefreshFooter>(
      [] { tavi::NotificationCenter::defaultCenter().post(kMoreF10); });
  newsFooter->setAutomaticallyHidden(true);
  // Added to the scroll view and not to the content, so updateViews, which measures the content's
  // subviews, leaves the footer out of the height.
  if (auto scroll = scrollView.lock()) scroll->addSubview(newsFooter);
}

void ZUStockDetailTrendInfoViewController::endNewsRefreshingWithError(const std::string& message) {
  if (newsFooter) newsFooter->endRefreshing();
  ZUHintTool::tool().showTextHUD(message, 1.5f, view());
}

void ZUStockDetailTrendInfoViewController::setupBlockViews() {
  realtimeInfoView = ZUStockDetailRealtimeInfoView::createWithType(1);
  realtimeInfoView->delegate = sharedAs<ZUStockDetailTrendInfoViewController>();
  // No extra-info block is built for a sector, so there is nothing for the button to expand.
  realtimeInfoView->setHideExpandButton(true);
  trendInfoView = ZUStockDetailTrendInfoView::create();
  trendInfoView->setStock(stock);
  blockStockSortView = ZUStockDetailBlockStockSortView::create();
  if (auto content = scrollContentView.lock()) {
    content->addSubview(realtimeInfoView);
    content->addSubview(trendInfoView);
    content->addSubview(blockStockSortView);
  }
}

void ZUStockDetailTrendInfoViewController::setupBlockViewsForGang() {
  realtimeInfoGangBlockView = ZUStockDetailRealtimeInfoGangBlockView::create();
  blockStockSortView = ZUStockDetailBlockStockSortView::create();
  if (auto content = scrollContentView.lock()) {
    content->addSubview(realtimeInfoGangBlockView);
    content->addSubview(blockStockSortView);
  }
}

// The block table: each block spans the content width, below the one before it plus a gap.
void ZUStockDetailTrendInfoViewController::placeBlocks() {
  auto page = view();
  auto content = scrollContentView.lock();
  auto scroll = scrollView.lock();
  if (!content || !scroll) return;
  const CGRect bounds = page->bounds();
  const CGFloat width = bounds.size.width;
  const CGFloat barHeight = hasBottomBar() ? kBottomBarHeight : 0;
  scroll->setFrame(CGRectMake(0, 0, width, bounds.size.height - barHeight));
  if (hasBottomBar()) trendBottomBarView_->setFrame(CGRectMake(0, bounds.size.height - barHeight, width, barHeight));
  CGFloat y = 0;
  // The gap is spent even when the height is 0. A mainland stock with the extra rows open: header
  // 0 to 80, extra 80 to 190, chart 205 to 565, friends at 580 with height 0, news panel 590 to
  // 837.
  auto place = [&](const std::shared_ptr<UIView>& block, CGFloat gap, CGFloat height) {
    if (!block) return;
    y += gap;
    block->setFrame(CGRectMake(0, y, width, height));
    y += height;
  };
  if (realtimeInfoGangBlockView) place(realtimeInfoGangBlockView, 0, kGangHeaderHeight);
  if (realtimeInfoView) place(realtimeInfoView, 0, kHeaderHeight);
  if (realtimeExtraInfoView) {
    y = kHeaderHeight;
    // Collapsed, extraHeight is 0 and y stays at 80, so the chart moves up to 95.
    place(realtimeExtraInfoView, 0, extraHeight);
  }
  place(trendInfoView, 15, kTrendHeight);
  place(friendTradeInfoView, 15, friendsHeight);
  place(f10NewsView, 10, f10Height);
  place(blockStockSortView, 15, membersHeight);
  place(f10ListView, 15, newsListHeight);
  // y ends at the last block without padding. Taking the larger of it and the stored height keeps
  // the content from shrinking between this call and the updateViews after it.
  content->setFrame(CGRectMake(0, 0, width, std::max(contentHeight, y)));
}

void ZUStockDetailTrendInfoViewController::viewWillLayoutSubviews() {
  ZUBaseViewController::viewWillLayoutSubviews();
  placeBlocks();
  updateViews(false);
}

// Measures only: the frames it reads are those placeBlocks set, so callers run that first.
void ZUStockDetailTrendInfoViewController::updateViews(bool animated) {
  auto content = scrollContentView.lock();
  auto scroll = scrollView.lock();
  if (!content || !scroll) return;
  CGRect lowest = CGRectZero;
  // The union starts at the origin and counts hidden blocks too. With blocks ending at 837 the
  // height becomes 837 + 60 = 897.
  for (const auto& block : content->subviews()) lowest = CGRectUnion(lowest, block->frame());
  std::weak_ptr<ZUStockDetailTrendInfoViewController> weak = sharedAs<ZUStockDetailTrendInfoViewController>();
  const CGFloat height = lowest.origin.y + lowest.size.height + kContentPadding;
  UIView::animateWithDuration(animated ? 0.3 : 0, [weak, height] {
    auto self = weak.lock();
    if (!self) return;
    self->contentHeight = height;
    auto content = self->scrollContentView.lock();
    auto scroll = self->scrollView.lock();
    if (!content || !scroll) return;
    CGRect frame = content->frame();
    frame.size.height = height;
    content->setFrame(frame);
    scroll->setContentSize(CGSizeMake(frame.size.width, height));
  });
}

// ---- Rendering

void ZUStockDetailTrendInfoViewController::renderRealtime(const std::shared_ptr<VTRealtime>& realtime) {
  lastRealtime = realtime;
  if (realtimeInfoView) realtimeInfoView->renderRealtime(realtime);
  if (realtimeExtraInfoView) realtimeExtraInfoView->renderRealtime(realtime);
  if (realtimeInfoGangBlockView) realtimeInfoGangBlockView->renderRealtime(realtime);
}

void ZUStockDetailTrendInfoViewController::renderTrend(const std::shared_ptr<VTTrendViewModel>& trend) {
  lastTrend = trend;
  if (trendInfoView) trendInfoView->renderTrend(trend);
}

void ZUStockDetailTrendInfoViewController::renderTick(const std::shared_ptr<VTTickViewModel>& tick) {
  lastTick = tick;
  if (trendInfoView) trendInfoView->renderTick(tick);
}

void ZUStockDetailTrendInfoViewController::renderBidOffer(const std::shared_ptr<VTRealtimeViewModel>& realtime) {
  lastBidOffer = realtime;
  if (trendInfoView) trendInfoView->renderBidOffer(realtime);
}

void ZUStockDetailTrendInfoViewController::renderF10(const Json& newsArray) {
  // The array is the whole list so far, not one page, so the height is set from its full count;
  // anything but an array counts as 0 rows.
  newsCount = newsArray.is_array() ? newsArray.size() : 0;
  if (!f10ListView) return;
  if (newsFooter) newsFooter->endRefreshing();
  f10ListView->renderF10(newsArray);
  newsListHeight = ZUStockDetailF10ListView::kRowHeight * static_cast<CGFloat>(newsCount);
  fitContentToBlocks();
}

void ZUStockDetailTrendInfoViewController::renderBlockStockSortWithZhang(const std::shared_ptr<VTRealtimeList>& list) {
  lastZhang = list;
  if (!blockStockSortView) return;
  blockStockSortView->renderBlockStockSortWithZhang(list);
  // Both member lists share one block and one stored height, so the call made last sets it.
  setMembersHeight(list);
}

void ZUStockDetailTrendInfoViewController::renderBlockStockSortWithDie(const std::shared_ptr<VTRealtimeList>& list) {
  lastDie = list;
  if (!blockStockSortView) return;
  blockStockSortView->renderBlockStockSortWithDie(list);
  setMembersHeight(list);
}

// The block grows to show every member whole under its control and column head: sized by the rows
// alone, it cut its last row in half.
void ZUStockDetailTrendInfoViewController::setMembersHeight(const std::shared_ptr<VTRealtimeList>& list) {
  membersHeight = ZUStockDetailBlockStockSortView::heightForRows(list ? list->size() : 0);
  fitContentToBlocks();
}

// The page's content ends below its lowest block at once, as on the next layout pass: keeping the
// height it had before a list came left the list's last rows out of reach.
void ZUStockDetailTrendInfoViewController::fitContentToBlocks() {
  // With the old height gone, placeBlocks can shrink the content to y, and updateViews stores the
  // new height, y + 60.
  contentHeight = 0;
  placeBlocks();
  updateViews(false);
}

void ZUStockDetailTrendInfoViewController::renderFriendTransfer(const std::shared_ptr<const Json>& list) {
  friendTransferArray = list;
  if (!friendTradeInfoView) return;
  friendTradeInfoView->renderFriendTransfer(list);
  if (list && list->is_array() && !list->empty()) {
    friendTradeInfoView->setHidden(false);
    // The height has to be set before placeBlocks reads it. On a stock page with the extra rows
    // open the news panel then moves from 590 to 650.
    friendsHeight = kFriendsHeight;
    placeBlocks();
    updateViews(true);
  } else {
    friendTradeInfoView->setHidden(true);
  }
}

// ---- Delegates

void ZUStockDetailTrendInfoViewController::stockDetailRealtimeInfoViewShouldExpandMoreInfo(ZUStockDetailRealtimeInfoView&,
                                                                                          bool expand) {
  // Opening makes it 110 and closing 0, so the chart's top slides between 205 and 95; placing
  // inside the animation block is what makes the frames glide.
  extraHeight = expand ? kExtraHeight : 0;
  std::weak_ptr<ZUStockDetailTrendInfoViewController> weak = sharedAs<ZUStockDetailTrendInfoViewController>();
  UIView::animateWithDuration(0.3, [weak] {
    if (auto self = weak.lock()) self->placeBlocks();
  });
}

// Index 0 is the buying tab and 1 the selling one, as the two callbacks below pass them.
void ZUStockDetailTrendInfoViewController::openTrade(long tabIndex) {
  pushScreen(ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass, [&](ZUTradeProcessScreen& screen) {
    screen.setSelectedTabIndex(tabIndex);
    screen.setQuoteStock(stock);
  }));
}

void ZUStockDetailTrendInfoViewController::trendBottomBarViewShouldBuy(ZUTrendBottomBarView&) { openTrade(0); }
void ZUStockDetailTrendInfoViewController::trendBottomBarViewShouldSell(ZUTrendBottomBarView&) { openTrade(1); }

void ZUStockDetailTrendInfoViewController::trendBottomBarViewShouldDaTing(ZUTrendBottomBarView&) {
  if (!stock) return;
  pushScreen(ZUScreenWithClass<ZUInquireScreen>(kZUInquireClass, [&](ZUInquireScreen& screen) {
    screen.setStockCode(stock->stockCode);
    screen.setStockName(stock->stockName);
    screen.setStockType(stock->codeType());
  }));
}

void registerZUStockDetailTrendInfoViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUStockDetailTrendInfoViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    auto scroll = tavi::makeUI<UIScrollView>(root->bounds());
    auto content = tavi::makeUI<UIView>(CGRectMake(0, 0, screen.size.width, screen.size.height));
    scroll->addSubview(content);
    root->addSubview(scroll);
    // The page holds the two views weakly, and root, given to setView, keeps them alive through
    // the view tree. An owner of another class gets the views without the wiring.
    if (auto page = std::dynamic_pointer_cast<ZUStockDetailTrendInfoViewController>(owner)) {
      page->scrollView = scroll;
      page->scrollContentView = content;
      page->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
