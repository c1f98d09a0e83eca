/*
 * Loads a stock's news list page by page from the open API and shows it in a table. initDatas
 * resets the paging state, builds the address and sends the first request; the footer made in
 * initViews sends the later ones through the same requestNews. Each successful answer appends to
 * newsList, which backs the rows and supplies the item handed to the detail screen. pageNo and
 * startId together mark where the next request continues.
 */
#include "stock/zu_f10_more_news_view_controller.h"

#include "api/zu_open_api_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/net/http_types.h"
#include "platform/ui/image.h"
#include "platform/ui/constraint.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/stock_string.h"
#include "stock/zu_f10_news_base_view.h"
#include "stock/zu_f10_news_detail_view_controller.h"
#include "stock/zu_f10_news_view.h"

using Json = nlohmann::ordered_json;

void ZUF10MoreNewsViewController::setupStock(std::shared_ptr<VTStock> value, long type) {
  // The type is read for the address and title only in initDatas, so a call after that leaves
  // urlString on the previous list.
  newsType = type;
  stock = std::move(value);
}

std::string ZUF10MoreNewsViewController::pathForNewsType(long type) { return ZUF10NewsView::newsPath(type); }

std::string ZUF10MoreNewsViewController::titleForNewsType(long type) {
  switch (type) {
    case 0:
    case 1:
      return "新闻评论";
    case 2:
    case 3:
      return "公告";
    case 4:
      return "研报";
    default:
      return {};
  }
}

// ---- Loading

void ZUF10MoreNewsViewController::initDatas() {
  pageNo = 1;
  startId = "0";
  newsList = Json::array();
  auto host = ZUOpenAPIRequestManager::openApiHost();
  const std::string path = pathForNewsType(newsType);
  // An empty urlString is the sign that nothing can be requested, either because no host is
  // configured or because the type has no path. requestNews tests for it.
  urlString = host && !path.empty() ? *host + path : std::string();
  const std::string title = titleForNewsType(newsType);
  if (!title.empty()) UIViewControllerNavBar::setCustomTitle(*this, title);
  requestNews();
}

void ZUF10MoreNewsViewController::initViews() {
  // The list is placed under the bar by hand (viewWillLayoutSubviews), not by inset.
  setAutomaticallyAdjustsScrollViewInsets(false);
  if (auto table = tableView.lock()) {
    registerZUF10NewsCell(*table);
    auto self = sharedAs<ZUF10MoreNewsViewController>();
    table->setDataSource(self);
    table->setDelegate(self);
    // The screen owns footer_ and the footer owns this block, so a strong capture would make a
    // cycle and keep the screen alive for good.
    std::weak_ptr<ZUF10MoreNewsViewController> weak = self;
    footer_ = tavi::RefreshComponent::make<ZUCustomPushRefreshFooter>([weak] {
      if (auto screen = weak.lock()) screen->requestNews();
    });
    footer_->setAutomaticallyHidden(true);
    table->addSubview(footer_);
  }
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction<ZUBaseViewController>(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
}

void ZUF10MoreNewsViewController::viewWillLayoutSubviews() {
  ZUBaseViewController::viewWillLayoutSubviews();
  auto table = tableView.lock();
  if (!table) return;
  const CGRect bounds = view()->bounds();
  const CGFloat top = tavi::topLayoutGuide(sharedAs<ZUF10MoreNewsViewController>())->length();
  // The table fills what is left below the top guide: in a view 667 high with a guide of 64 it
  // starts at 64 and is 603 high. The max keeps the height from going negative while the view is
  // shorter than the guide.
  table->setFrame(CGRectMake(0, top, bounds.size.width, std::max<CGFloat>(0, bounds.size.height - top)));
}

// ---- Paging

void ZUF10MoreNewsViewController::endRefreshing() {
  // footer_ is null until initViews has made it, and it stays null if there was no table, yet
  // requestNews can get here in both cases.
  if (footer_) footer_->endRefreshing();
}

void ZUF10MoreNewsViewController::requestNews() {
  if (urlString.empty() || !stock) {
    // The footer may have started this call, so its refreshing has to end even though no request
    // goes out.
    endRefreshing();
    return;
  }
  // The callback captures this same code, since the answer files its items under it. The lookup
  // therefore matches what was asked even if stock is replaced in the meantime.
  const std::string code = NSStringStock::prodCodeFromStock(stock.get());
  std::weak_ptr<ZUF10MoreNewsViewController> weak = sharedAs<ZUF10MoreNewsViewController>();
  ZUOpenAPIRequestManager::manager().requestOpenAPIWithURL(
      urlString, Json{{"start_id", startId}, {"page_no", pageNo}, {"prod_code", code}, {"page_count", "10"}},
      [weak, code](const Json& answer) {
        auto self = weak.lock();
        if (!self) return;
        self->endRefreshing();
        // data → [0] → its first value → [0] → the list under the product code; any missing or
        // mistyped level means no items.
        Json items = Json::array();
        // Each level is checked before it is read because operator[] on a const JSON value must
        // not be given a missing key. For code "X", the answer {"data":[{"list":[{"X":[a,b]}]}]}
        // yields the items a and b.
        const Json* data = answer.is_object() && answer.contains("data") ? &answer["data"] : nullptr;
        if (data && data->is_array() && !data->empty()) {
          const Json& first = (*data)[0];
          // ordered_json keeps the keys in the order of the answer, so begin() is the first one
          // sent; the default json type would sort them and might pick another.
          const Json* inner = first.is_object() && !first.empty() ? &first.begin().value() : nullptr;
          if (inner && inner->is_array() && !inner->empty() && (*inner)[0].is_object()) {
            auto it = (*inner)[0].find(code);
            if (it != (*inner)[0].end() && it->is_array()) items = *it;
          }
          if (items.empty()) TAVI_LOG(Warning, "f10", "more news answer without items for " + code);
        }
        for (const auto& item : items) self->newsList.push_back(item);
        if (auto table = self->tableView.lock()) table->reloadData();
        // Returning before the paging state moves means that the next request asks for the same
        // page again.
        if (items.empty()) return;
        self->pageNo += 1;
        const Json& last = items.back();
        // After page 1 ends with an item of id 87, the next request carries page_no 2 and start_id
        // "87". If the last item has no id, startId keeps its old value while pageNo still
        // advances.
        if (last.is_object() && last.contains("id") && !last["id"].is_null()) {
          self->startId = tavi::stringValue(last["id"]);
        }
      },
      [weak](const tavi::HttpError& error) {
        auto self = weak.lock();
        if (!self) return;
        // pageNo and startId are left alone on failure, so the next pull of the footer repeats the
        // page that failed.
        self->endRefreshing();
        ZUHintTool::tool().showTextHUD(error.description, 1.5f, self->view());
      });
}

// ---- List

long ZUF10MoreNewsViewController::numberOfRowsInSection(UITableView&, long) {
  return static_cast<long>(newsList.size());
}

UITableViewCellPtr ZUF10MoreNewsViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier("ZUF10NewsCell", indexPath);
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  // A row outside newsList gets its cell back without new content, as the table needs a cell in
  // either case.
  if (auto row = std::dynamic_pointer_cast<ZUF10NewsCell>(cell);
      row && indexPath.row >= 0 && indexPath.row < static_cast<long>(newsList.size())) {
    row->renderNews(newsList[static_cast<size_t>(indexPath.row)]);
  }
  return cell;
}

void ZUF10MoreNewsViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(newsList.size())) return;
  auto screen = tavi::makeUI<ZUF10NewsDetailViewController>();
  // The screen receives its item, type and product code before the push, so they are in place when
  // its view loads.
  screen->setNewsDict(newsList[static_cast<size_t>(indexPath.row)]);
  screen->setNewsType(newsType);
  screen->setProdCode(NSStringStock::prodCodeFromStock(stock.get()));
  if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

void registerZUF10MoreNewsViewControllerNib() {
  tavi::registerClass<ZUF10MoreNewsViewController>("ZUF10MoreNewsViewController", "ZUBaseViewController");
  tavi::InterfaceBuilder::registerNib("ZUF10MoreNewsViewController", [](const std::shared_ptr<UIResponder>& owner) {
    auto root = tavi::makeUI<UIView>(UIScreen::mainScreen().bounds());
    const UIColor grey(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);
    root->setBackgroundColor(grey);
    auto table = tavi::makeUI<UITableView>(root->bounds(), UITableViewStyle::Plain);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    table->setBackgroundColor(grey);
    root->addSubview(table);
    if (auto screen = std::dynamic_pointer_cast<ZUF10MoreNewsViewController>(owner)) {
      // tableView is a weak reference; the table lives on because root holds it as a subview, and
      // root is then held by the screen.
      screen->tableView = table;
      screen->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
