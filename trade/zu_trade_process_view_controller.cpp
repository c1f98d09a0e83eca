/*
 * Keeps a page menu and a swipeable row of four pages on the same index, and locks the swiping
 * while a chart holds its focus. A menu choice moves the content and sets the subtitle; a finished
 * swipe selects the menu item, which leads back through the menu's callback, so the subtitle is
 * set in one place. selectedTabIndex and quoteStock must be set before the view loads, because
 * they are read while the pages are being set up. The focus observer is added and removed as the
 * screen appears and disappears.
 */
#include "trade/zu_trade_process_view_controller.h"

#include <any>

#include "app/uiviewcontroller_navbar.h"
#include "platform/ui/image.h"
#include "platform/ui/target_action.h"
#include "quotekit/model/stock.h"
#include "trade/zu_trade_common.h"
#include "trade/zu_trade_process_order_view_controller.h"

namespace {

constexpr const char* kTitle = "交易";
// Runs parallel to kPageClasses, and the position is the index used for selectedTabIndex. A page
// added or moved has to change in both arrays and in the index limits 2 and 4 further down.
constexpr const char* kPageTitles[] = {"买入", "卖出", "撤单", "查询"};
constexpr const char* kPageClasses[] = {"ZUTradeProcessBuyViewController", "ZUTradeProcessSellViewController",
                                        "ZUTradeProcessWithdrawViewController", "ZUTradeProcessSearchViewController"};

}  // namespace

ZUTradeProcessViewController::~ZUTradeProcessViewController() {
  // Covers a screen destroyed while it still observes, without a viewDidDisappear before.
  if (focusToken_) tavi::NotificationCenter::defaultCenter().removeObserver(focusToken_);
}

std::shared_ptr<ZUPageMenu> ZUTradeProcessViewController::pageMenu() {
  // Built on first use and then kept, so callers may ask in any order. The delegate comes from
  // sharedAs, so the controller must already be owned by a shared_ptr.
  if (!pageMenu_) {
    pageMenu_ = tavi::makeUI<ZUPageMenu>();
    pageMenu_->delegate = sharedAs<ZUTradeProcessViewController>();
    pageMenu_->setBackgroundColor(trade::pageGrey());
  }
  return pageMenu_;
}

std::shared_ptr<ZUPageMenuContent> ZUTradeProcessViewController::pageMenuContent() {
  if (!pageMenuContent_) {
    pageMenuContent_ = tavi::makeUI<ZUPageMenuContent>();
    pageMenuContent_->delegate = sharedAs<ZUTradeProcessViewController>();
  }
  return pageMenuContent_;
}

void ZUTradeProcessViewController::initViews() {
  // The subtitle stays empty until the menu's first callback fills it in.
  UIViewControllerNavBar::setTitle(*this, kTitle, "");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  view()->setBackgroundColor(trade::pageGrey());
  auto menu = pageMenu();
  menu->setTitleArray({std::begin(kPageTitles), std::end(kPageTitles)});
  menu->setTitleFont(UIFont::systemFontOfSize(13));
  menu->setTitleColor(UIColor::darkGrayColor());
  menu->setDanceLineColor(trade::orangeColor());
  menu->itemAlignment = 1;
  view()->addSubview(menu);
  view()->addSubview(pageMenuContent());

  setPageScreens(*pageMenuContent(), *this, {std::begin(kPageClasses), std::end(kPageClasses)},
                 [this](long i, const std::shared_ptr<UIViewController>& page) {
                   // The preset stock goes only to the page the screen opens on, and only if that
                   // is an order page. Opened on 1, the sell page gets it and the buy page does
                   // not; opened on 3, no page does.
                   if (!quoteStock || i != selectedTabIndex || i >= 2) return;
                   if (auto order = std::dynamic_pointer_cast<ZUTradeProcessOrderViewController>(page)) order->setStock(quoteStock);
                 });
}

void ZUTradeProcessViewController::initLayouts() {
  pinPageMenu(*this, *pageMenu(), *pageMenuContent(), kMenuHeight, PageContentBottom::ViewBottom);
}

void ZUTradeProcessViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  // Selecting the menu item runs pageMenuDidChoseMenuItem, which brings the content and the
  // subtitle to the starting page too.
  pageMenu()->setSelectedIndex(selectedTabIndex);
  observeFocus();
}

// The lock follows the screen: observed again each time it comes back, so a focus on a page shown
// after a screen pushed over this one still holds the paging.
void ZUTradeProcessViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  observeFocus();
}

void ZUTradeProcessViewController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  if (focusToken_) tavi::NotificationCenter::defaultCenter().removeObserver(focusToken_);
  // Without this reset observeFocus would take the old token for a live one and return early, and
  // the paging would no longer lock after a return to the screen.
  focusToken_ = {};
}

void ZUTradeProcessViewController::observeFocus() {
  // viewDidLoad and viewWillAppear both call this, so the second call must not add another
  // observer.
  if (focusToken_) return;
  // The block holds the screen weakly, so the notification center does not keep it alive.
  std::weak_ptr<ZUTradeProcessViewController> weak = sharedAs<ZUTradeProcessViewController>();
  focusToken_ = tavi::NotificationCenter::defaultCenter().addObserverForName(
      kFocusedOn, nullptr, [weak](const tavi::Notification& notification) {
        auto self = weak.lock();
        // The pointer form of any_cast gives null for a value that is not a bool instead of
        // throwing, and such a notification is ignored.
        const bool* focused = std::any_cast<bool>(&notification.object());
        if (self && focused) self->dealWithFocusedOn(*focused);
      });
}

void ZUTradeProcessViewController::viewWillLayoutSubviews() {
  ZUBaseViewController::viewWillLayoutSubviews();
  pageMenuContent()->layoutIfNeeded();
}

void ZUTradeProcessViewController::pageMenuDidChoseMenuItem(ZUPageMenu&, ZUPageMenuItem&, long index) {
  pageMenuContent()->setPageIndex(index);
  selectedTabIndex = index;
  // The check keeps the index within the four titles; with any other index the title stays as it
  // was.
  if (index >= 0 && index < 4) UIViewControllerNavBar::setTitle(*this, kTitle, kPageTitles[index]);
}

void ZUTradeProcessViewController::pageMenuContentDidScrollToPageIndex(ZUPageMenuContent&, long pageIndex) {
  pageMenu()->setSelectedIndex(pageIndex);
  selectedTabIndex = pageIndex;
}

// Only the content's scrolling is switched; the menu is not touched here.
void ZUTradeProcessViewController::dealWithFocusedOn(bool focused) { pageMenuContent()->setEnableScroll(!focused); }
