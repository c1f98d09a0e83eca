/*
 * Stacks three blocks in a scroll view under a fixed period bar and connects them to the rest of
 * the screen. The builder at the end fills the outlets, and setProductType then makes the blocks.
 * Snapshots and view models are passed down by the render methods, while period choices go out as
 * notifications and chart focus comes in as one. Frames are set in viewWillLayoutSubviews from
 * extraHeight and the chooser's visibility, so a change to either needs a new layout. A K-line
 * model rendered before the blocks exist is dropped.
 */
#include "stock/zu_stock_detail_kline_info_view_controller.h"

#include <algorithm>
#include <vector>

#include "app/zu_screen_routes.h"
#include "discover/discover_routes.h"
#include "platform/ui/font.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "stock/zu_stock_detail_kline_info_view.h"

namespace {
constexpr CGFloat kPeriodBarHeight = 36;
constexpr CGFloat kChooserHeight = 32;
}

ZUStockDetailKLineInfoViewController::~ZUStockDetailKLineInfoViewController() {
  // The observer is registered under this address, so it has to be removed before the memory goes
  // away.
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZUStockDetailKLineInfoViewController::setProductType(unsigned long productType) {
  productType_ = productType;
  // The blocks are built once; another call only records the type.
  if (built_) return;
  // A second run of setupViews would add another set of blocks and another observer.
  built_ = true;
  setupViews();
  setupLayouts();
}

void ZUStockDetailKLineInfoViewController::setupViews() {
  // Product type 1 selects layout 0; other values, including the initial 0, select layout 1.
  const long type = productType_ == 1 ? 0 : 1;
  realtimeInfoView = ZUStockDetailRealtimeInfoView::createWithType(type);
  realtimeInfoView->delegate = sharedAs<ZUStockDetailKLineInfoViewController>();
  realtimeExtraInfoView = ZUStockDetailRealtimeExtraInfoView::createWithType(type);
  klineInfoView = ZUStockDetailKLineInfoView::create();
  if (auto content = scrollContentView.lock()) {
    content->addSubview(realtimeInfoView);
    content->addSubview(realtimeExtraInfoView);
    content->addSubview(klineInfoView);
  }
  if (auto chooser = peroidChoseView.lock()) chooser->setHidden(true);
  // The closure holds the page weakly. A strong capture would let the notification centre keep the
  // page alive, and the destructor that unregisters it would not run.
  std::weak_ptr<ZUStockDetailKLineInfoViewController> weak = sharedAs<ZUStockDetailKLineInfoViewController>();
  tavi::NotificationCenter::defaultCenter().addObserver(this, "FocusedOn", nullptr, [weak](const tavi::Notification& n) {
    // The pointer form of any_cast gives null for a payload that is not a bool, where the
    // reference form would throw.
    const bool* focused = std::any_cast<bool>(&n.object());
    if (auto self = weak.lock(); self && focused) self->dealWithFocusedOn(*focused);
  });
}

void ZUStockDetailKLineInfoViewController::setupLayouts() {
  viewWillLayoutSubviews();
}

void ZUStockDetailKLineInfoViewController::viewWillLayoutSubviews() {
  ZUBaseViewController::viewWillLayoutSubviews();
  auto content = scrollContentView.lock();
  auto scroll = scrollView.lock();
  if (!content || !scroll) return;
  const CGRect bounds = view()->bounds();
  const CGFloat width = bounds.size.width;
  placePeriodBar(width);
  // The minute chooser, while it shows, takes a row of its own above the header: laid over it, it
  // hid the price for as long as minute K-lines were shown.
  auto chooser = peroidChoseView.lock();
  // The scroll view starts at 36, or at 68 while the chooser shows.
  const CGFloat top = kPeriodBarHeight + (chooser && !chooser->isHidden() ? kChooserHeight : 0);
  scroll->setFrame(CGRectMake(0, top, width, std::max<CGFloat>(0, bounds.size.height - top)));
  if (realtimeInfoView) realtimeInfoView->setFrame(CGRectMake(0, 0, width, 80));
  if (realtimeExtraInfoView) realtimeExtraInfoView->setFrame(CGRectMake(0, 80, width, extraHeight));
  // With extraHeight 110 the blocks span 0 to 80, 80 to 190 and 205 to 675; with 0 the K-line
  // block moves up to 95 and ends at 565.
  if (klineInfoView) klineInfoView->setFrame(CGRectMake(0, 80 + extraHeight + 15, width, kKLineBlockHeight));
  CGRect used = CGRectZero;
  // CGRectZero is a real rectangle at the origin, not the null one, so the union is measured from
  // the top-left corner. The content is then 675 + 60 = 735 high with the extra figures open and
  // 625 with them folded.
  for (const auto& block : content->subviews()) used = CGRectUnion(used, block->frame());
  const CGFloat height = used.size.height + 60;
  scroll->setContentSize(CGSizeMake(used.size.width, height));
  // The content view needs the full size as well, because touches outside a view's bounds do not
  // reach its subviews.
  content->setFrame(CGRectMake(0, 0, width, height));
}

// The period control takes the bar's width but the inquiry button's; the minute chooser lies under
// the control, its four buttons sharing its width.
void ZUStockDetailKLineInfoViewController::placePeriodBar(CGFloat width) {
  // The 110 covers the left margin of 10 and the button's side. At a width of 320 the control runs
  // from 10 to 220 and the button from 228 to 310.
  const CGFloat controlWidth = std::max<CGFloat>(0, width - 110);
  if (auto bar = periodBar.lock()) bar->setFrame(CGRectMake(0, 0, width, kPeriodBarHeight));
  if (auto control = peroidSegmentedControl.lock()) control->setFrame(CGRectMake(10, 4, controlWidth, 28));
  if (auto inquire = inquireButton.lock()) inquire->setFrame(CGRectMake(width - 92, 4, 82, 28));
  auto chooser = peroidChoseView.lock();
  if (!chooser) return;
  chooser->setFrame(CGRectMake(0, kPeriodBarHeight, width, kChooserHeight));
  const auto& buttons = chooser->subviews();
  // The max avoids a division by zero when the chooser has no buttons. At a width of 320 each of
  // four buttons gets 210 / 4 = 52.5 points.
  const CGFloat w = controlWidth / static_cast<CGFloat>(std::max<size_t>(1, buttons.size()));
  for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->setFrame(CGRectMake(10 + w * static_cast<CGFloat>(i), 2, w, 28));
}

void ZUStockDetailKLineInfoViewController::renderRealtime(const std::shared_ptr<VTRealtime>& value) {
  // Kept because actionInquire reads the stock from the latest snapshot.
  realtime = value;
  if (realtimeInfoView) realtimeInfoView->renderRealtime(value);
  if (realtimeExtraInfoView) realtimeExtraInfoView->renderRealtime(value);
}

void ZUStockDetailKLineInfoViewController::renderKLine(const std::shared_ptr<VTKlineViewModel>& klineViewModel) {
  if (klineInfoView) klineInfoView->renderKLine(klineViewModel);
}

void ZUStockDetailKLineInfoViewController::actionShowPeroidChoseView(UISegmentedControl* sender) {
  auto chooser = peroidChoseView.lock();
  // The chooser is hidden first for every choice and shown again only for the fourth segment, so
  // going back to a day, week or month period folds it away.
  if (chooser) chooser->setHidden(true);
  // This only marks the view. The layout pass comes later and sees the chooser's final state, even
  // though it may be shown again further down.
  if (isViewLoaded()) view()->setNeedsLayout();
  if (!sender) return;
  static const int periods[] = {6, 7, 8};
  const long index = sender->selectedSegmentIndex();
  // Segments 0, 1 and 2 post 6, 7 and 8. The fourth posts nothing by itself, as the period is
  // known only once a minute button is tapped, and -1 (no selection) is ignored.
  if (index >= 0 && index <= 2) {
    tavi::NotificationCenter::defaultCenter().post(kKLinePeriodChange, nullptr, static_cast<long>(periods[index]));
  } else if (index == 3 && chooser) {
    chooser->setHidden(false);
  }
}

void ZUStockDetailKLineInfoViewController::actionChangePeriod(UIButton* sender) {
  if (!sender) return;
  // The tag is posted as a long, like the segment codes: std::any matches exact types only, so
  // both senders must agree.
  tavi::NotificationCenter::defaultCenter().post(kKLinePeriodChange, nullptr, static_cast<long>(sender->tag()));
}

void ZUStockDetailKLineInfoViewController::actionInquire(UIButton*) {
  // Until a snapshot with a stock has arrived there is nothing to ask about, and the tap does
  // nothing.
  if (!realtime || !realtime->stock) return;
  const auto& stock = *realtime->stock;
  auto screen = ZUScreenWithClass<ZUInquireScreen>(kZUInquireClass, [&](ZUInquireScreen& inquire) {
    inquire.setStockCode(stock.stockCode);
    inquire.setStockName(stock.stockName);
    inquire.setStockType(stock.codeType());
  });
  if (!screen) return;
  auto navigation = navigationController();
  // As a child page this controller may have no navigation controller of its own, so the parent's
  // is tried.
  if (!navigation) {
    if (auto parent = parentViewController()) navigation = parent->navigationController();
  }
  if (navigation) navigation->pushViewController(screen, true);
}

void ZUStockDetailKLineInfoViewController::dealWithFocusedOn(bool focused) {
  // Scrolling stops while a bar is focused, so a drag across the chart does not also move the
  // page.
  if (auto scroll = scrollView.lock()) scroll->setScrollEnabled(!focused);
}

void ZUStockDetailKLineInfoViewController::stockDetailRealtimeInfoViewShouldExpandMoreInfo(ZUStockDetailRealtimeInfoView&,
                                                                                          bool expand) {
  // Read by viewWillLayoutSubviews, which sizes the extra block with it and places the K-line
  // block below.
  extraHeight = expand ? 110 : 0;
  std::weak_ptr<ZUStockDetailKLineInfoViewController> weak = sharedAs<ZUStockDetailKLineInfoViewController>();
  UIView::animateWithDuration(0.3, [weak] {
    if (auto self = weak.lock()) self->view()->layoutIfNeeded();
  });
  viewWillLayoutSubviews();
}

void registerZUStockDetailKLineInfoViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUStockDetailKLineInfoViewController", [](const std::shared_ptr<UIResponder>& owner) {
    // An owner of another class gives null here; the view tree is still built and returned, but
    // with no outlets or actions.
    auto page = std::dynamic_pointer_cast<ZUStockDetailKLineInfoViewController>(owner);
    // The page lays its parts out from its own bounds (viewWillLayoutSubviews); the screen's size
    // is only where it starts.
    auto root = tavi::makeUI<UIView>(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    auto scroll = tavi::makeUI<UIScrollView>(CGRectZero);
    auto content = tavi::makeUI<UIView>(CGRectZero);
    scroll->addSubview(content);
    root->addSubview(scroll);
    auto bar = tavi::makeUI<UIView>(CGRectZero);
    bar->setBackgroundColor(UIColor::whiteColor());
    root->addSubview(bar);
    auto control = tavi::makeUI<UISegmentedControl>(std::vector<std::string>{"日K", "周K", "月K", "分钟"});
    control->setSelectedSegmentIndex(0);
    bar->addSubview(control);
    auto inquire = UIButton::buttonWithType(UIButtonType::Custom);
    inquire->setTitle(std::string("问问好友"), UIControlStateNormal);
    inquire->setTitleColor(UIColor::colorWithHex(0x199fdd), UIControlStateNormal);
    inquire->titleLabel()->setFont(UIFont::fontWithName("PingFangSC-Regular", 14));
    bar->addSubview(inquire);
    auto chooser = tavi::makeUI<UIView>(CGRectZero);
    chooser->setBackgroundColor(UIColor::whiteColor());
    root->addSubview(chooser);
    // Title order fixes the codes: the four buttons get tags 2 to 5, clear of the 6 to 8 used by
    // the segments.
    const char* titles[] = {"5分", "15分", "30分", "60分"};
    std::vector<std::shared_ptr<UIButton>> buttons;
    for (int i = 0; i < 4; ++i) {
      auto button = UIButton::buttonWithType(UIButtonType::Custom);
      button->setTitle(std::string(titles[i]), UIControlStateNormal);
      button->setTitleColor(UIColor::colorWithHex(0x494949), UIControlStateNormal);
      button->setTag(i + 2);  // the period code it posts
      chooser->addSubview(button);
      buttons.push_back(button);
    }
    if (page) {
      page->scrollView = scroll;
      page->scrollContentView = content;
      page->peroidSegmentedControl = control;
      page->peroidChoseView = chooser;
      page->periodBar = bar;
      page->inquireButton = inquire;
      control->addTarget(page, &ZUStockDetailKLineInfoViewController::actionShowPeroidChoseView, UIControlEventValueChanged);
      inquire->addTarget(page, &ZUStockDetailKLineInfoViewController::actionInquire, UIControlEventTouchUpInside);
      for (auto& button : buttons) {
        button->addTarget(page, &ZUStockDetailKLineInfoViewController::actionChangePeriod, UIControlEventTouchUpInside);
      }
      // The page's outlets are weak, so it is holding this root that keeps the controls alive.
      page->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
