/*
 * Holds five page screens under one menu and keeps menu, content and navigation title in step: a
 * chosen menu item moves the content and sets the title, and a scrolled page moves the menu. The
 * kPages table feeds all three, so an index means the same page everywhere. Pages can hand a value
 * and a tag to passParamFromViewController, which picks the screen to push from the sender's class
 * and the tag. Appearing and disappearing post the refresh start and stop notifications.
 */
#include "market/zu_stock_market_main_view_controller.h"

#include <nlohmann/json.hpp>

#include "app/uiviewcontroller_navbar.h"
#include "app/zu_view_controller_factory.h"
#include "market/zu_market_common.h"
#include "market/zu_stock_sort_list_view_controller.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/image.h"
#include "platform/ui/target_action.h"
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"
#include "quotekit/model/stock.h"

// The order here is the page index. The class names are also compared as text in
// passParamFromViewController, so renaming a page class means changing both places.
const ZUStockMarketMainViewController::PageSpec ZUStockMarketMainViewController::kPages[5] = {
    {"ZUMyStockViewController", "自选", "行情·自选"},
    {"ZUStockIndexesViewController", "股指", "行情·股指"},
    {"ZUHuShenViewController", "沪深", "行情·沪深"},
    {"ZUBankuaiViewController", "板块", "行情·板块"},
    {"ZUGangMeiStockViewController", "港美股", "行情·港美"},
};

namespace {
constexpr CGFloat kMenuHeight = 30;

// A subclass of the named page counts as that page, and a null sender matches none.
bool isKindOf(const std::shared_ptr<UIViewController>& controller, const char* className) {
  return controller && tavi::ClassRegistry::shared().isSubclassOf(controller->className(), className);
}
}  // namespace

std::shared_ptr<ZUPageMenu> ZUStockMarketMainViewController::pageMenu() {
  if (!pageMenu_) {
    pageMenu_ = tavi::makeUI<ZUPageMenu>();
    pageMenu_->delegate = sharedAs<ZUStockMarketMainViewController>();
    pageMenu_->setBackgroundColor(market::rgb(244, 244, 244));
  }
  return pageMenu_;
}

std::shared_ptr<ZUPageMenuContent> ZUStockMarketMainViewController::pageMenuContent() {
  if (!pageMenuContent_) {
    pageMenuContent_ = tavi::makeUI<ZUPageMenuContent>();
    pageMenuContent_->delegate = sharedAs<ZUStockMarketMainViewController>();
  }
  return pageMenuContent_;
}

void ZUStockMarketMainViewController::initDatas() {
  // Started here and never stopped by the tab: the whole process shares the polling.
  ZUQ7StockRealtimeRegisterPollingManager::manager().startPolling();
}

void ZUStockMarketMainViewController::initViews() {
  setAutomaticallyAdjustsScrollViewInsets(false);
  // Shows the first page's title from the start, before any menu item has been chosen.
  setTitleText(kPages[0].navigationTitle);
  UIViewControllerNavBar::addRightBarButtonItem(
      *this, UIImage::imageNamed("icon_search_gray"),
      tavi::bindAction(sharedAs<ZUStockMarketMainViewController>(), &ZUStockMarketMainViewController::actionSearchStock));

  auto menu = pageMenu();
  menu->setTitleFont(UIFont::systemFontOfSize(13));
  menu->setTitleColor(UIColor::darkGrayColor());
  menu->setDanceLineColor(market::rgb(74, 74, 74));
  menu->itemAlignment = 1;
  std::vector<std::string> titles;
  for (const auto& page : kPages) titles.push_back(page.menuTitle);
  menu->setTitleArray(titles);

  view()->addSubview(menu);
  view()->addSubview(pageMenuContent());

  std::vector<std::string> classes;
  for (const auto& page : kPages) classes.push_back(page.pageClass);
  // The class list is built in the same order as the menu titles, so that item and page share one
  // index.
  setPageScreens(*pageMenuContent(), *this, classes);
}

void ZUStockMarketMainViewController::initLayouts() {
  pinPageMenu(*this, *pageMenu(), *pageMenuContent(), kMenuHeight, PageContentBottom::BottomGuide);
}

void ZUStockMarketMainViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  // Index 0 agrees with the title that initViews puts in the navigation bar.
  pageMenu()->setSelectedIndex(0);
}

void ZUStockMarketMainViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // This controller keeps no timer itself; the notification reaches whoever observes the default
  // centre. The polling started in initDatas is not affected.
  tavi::NotificationCenter::defaultCenter().post(kTimerRefreshStart);
}

void ZUStockMarketMainViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  tavi::NotificationCenter::defaultCenter().post(kTimerRefreshStop);
}

// Keeps the text in customTitle_ as well as showing it in the navigation bar.
void ZUStockMarketMainViewController::setTitleText(const std::string& title) {
  customTitle_ = title;
  UIViewControllerNavBar::setCustomTitle(*this, title);
}

void ZUStockMarketMainViewController::actionSearchStock() {
  market::push(*this, ZUViewControllerFactory::viewControllerWithClass(kSearchClass), true);
}

void ZUStockMarketMainViewController::pageMenuDidChoseMenuItem(ZUPageMenu&, ZUPageMenuItem&, long index) {
  pageMenuContent()->setPageIndex(index);
  // kPages has entries 0 to 4; any other index leaves the title unchanged.
  if (index >= 0 && index < static_cast<long>(std::size(kPages))) setTitleText(kPages[index].navigationTitle);
}

void ZUStockMarketMainViewController::pageMenuContentDidScrollToPageIndex(ZUPageMenuContent&, long index) {
  // Only the menu is told here; the title is changed in pageMenuDidChoseMenuItem.
  pageMenu()->setSelectedIndex(index);
}

// ---------------------------------------------------------------------------------------------
// Routing

void ZUStockMarketMainViewController::pushStockDetail(const std::any& value, bool hidesBottomBar) {
  // The pointer form of any_cast gives null for another type instead of throwing. The next line
  // therefore tests twice: for the type, and for a stock pointer that is itself null.
  const auto* stock = std::any_cast<std::shared_ptr<VTStock>>(&value);
  if (stock && *stock) market::pushStockDetail(*this, *stock, hidesBottomBar);
}

void ZUStockMarketMainViewController::pushSortList(const std::any& value, bool isBlock) {
  // The type must be exactly ordered_json; a plain nlohmann::json is a different type and is
  // ignored.
  const auto* entry = std::any_cast<nlohmann::ordered_json>(&value);
  if (!entry || !entry->is_object()) return;
  auto list = tavi::makeUI<ZUStockSortListViewController>();
  if (isBlock) list->setIsBlock(true);
  // The list opens sorted by change rate, while the sort direction comes from the entry's
  // "orderType".
  list->setupTitle(tavi::stringValue(*entry, "title"), tavi::stringValue(*entry, "marketType"),
                   ZUStockSortListViewController::kChangeRateField, market::entryInteger(*entry, "orderType"));
  market::push(*this, list, true);
}

// Each check stands on its own, as the pages' requests may match none of them.
void ZUStockMarketMainViewController::passParamFromViewController(const std::any& value,
                                                                  const std::shared_ptr<UIViewController>& from,
                                                                  const std::string& tag) {
  // The type test must come first, because this form of any_cast throws on a mismatch. An empty
  // value or a JSON entry thus gives false, as does a null stock.
  const bool isStock = value.type() == typeid(std::shared_ptr<VTStock>) &&
                       std::any_cast<std::shared_ptr<VTStock>>(value) != nullptr;
  if (isKindOf(from, "ZUMyStockViewController")) {
    // The tag is not looked at for this page: a stock opens its detail, and anything else opens
    // the search.
    if (isStock) {
      pushStockDetail(value, false);
    } else {
      actionSearchStock();
    }
  }
  // Requests arriving this way leave the bottom bar in place, whereas a tile tap handled by the
  // index page itself hides it.
  if (isKindOf(from, "ZUStockIndexesViewController") && tag == "StockDetail") pushStockDetail(value, false);
  if (isKindOf(from, "ZUBankuaiViewController") && tag == "StockDetail") pushStockDetail(value, true);
  if (isKindOf(from, "ZUGangMeiStockViewController")) {
    if (tag == "StockDetail") pushStockDetail(value, true);
    // Both tags open the same list screen; only the "StockList-Mei" one marks it as a block list.
    if (tag == "StockList-Gang") pushSortList(value, false);
    if (tag == "StockList-Mei") pushSortList(value, true);
    if (tag == "HuGangTong") {
      // The value is not used here; the screen is created from its class name alone.
      market::push(*this, ZUViewControllerFactory::viewControllerWithClass("ZUHuGangTongListViewController"), true);
    }
  }
}
