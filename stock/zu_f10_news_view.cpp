/*
 * Runs the tabbed panel: it picks the tabs for the stock's market, swaps the chosen tab's view
 * into one content area, requests its data and announces the height the panel needs. setStock
 * prepares titles and heights, and pageMenuDidChoseMenuItem then leads to a show method, which
 * installs the view before it starts the request. Answers arrive later and go through
 * updateInnerViewHeight, which keeps one height per tab. Callbacks hold the panel weakly and carry
 * the tab index they were started for, so a late answer is booked to its own tab and not to the
 * one now showing.
 */
#include "stock/zu_f10_news_view.h"

#include "account/profile/zu_profile_manager.h"
#include "api/zu_open_api_request_manager.h"
#include "app/uiview_indicator.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/stock_string.h"
#include "stock/zu_f10_hosts.h"
#include "stock/zu_f10_news_base_view.h"
#include "stock/zu_f10_news_fund_flow_view.h"
#include "stock/zu_f10_web_view.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr char kTag[] = "f10";

// Tabs of a market: what each index shows.
enum class Tab { FundFlow, News, Announcements, Research, F10Page, None };

// The same index means different tabs by market: index 2 is the announcements for market 1 and the
// F10 page for market 3. The tables must keep the order of the titles set in setStock, and the
// range checks guard the array access.
Tab tabOf(long marketType, long index) {
  static const Tab kMainland[] = {Tab::FundFlow, Tab::News, Tab::Announcements, Tab::Research, Tab::F10Page};
  static const Tab kHongKong[] = {Tab::News, Tab::Announcements, Tab::F10Page};
  if (marketType == 1 && index >= 0 && index < 5) return kMainland[index];
  if (marketType == 3 && index >= 0 && index < 3) return kHongKong[index];
  return Tab::None;
}

// "data" → [0] → the value under its first key → [0] → the value under the product code: the
// item list. Nothing when a level is missing or of another kind.
const Json* newsItems(const Json& answer, const std::string& prodCode) {
  // Each level is tested before it is read, because [] on a const object with a missing key is
  // undefined.
  const Json* data = answer.is_object() && answer.contains("data") ? &answer["data"] : nullptr;
  if (!data || !data->is_array() || data->empty() || !(*data)[0].is_object() || (*data)[0].empty()) return nullptr;
  // The key's name does not matter here. ordered_json keeps the order of arrival, so begin() is
  // the first key of the answer and not the alphabetically first.
  const Json& first = (*data)[0].begin().value();
  if (!first.is_array() || first.empty() || !first[0].is_object()) return nullptr;
  auto it = first[0].find(prodCode);
  // The pointer leads into the answer and is valid only as long as the answer is.
  return it != first[0].end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

// The width is the page's: the panel is placed in its column before it is given a stock.
std::shared_ptr<ZUF10NewsView> ZUF10NewsView::create() {
  return tavi::makeUI<ZUF10NewsView>(CGRectMake(0, 0, 0, kMenuHeight + kDefaultHeight));
}

void ZUF10NewsView::didInit() {
  UIView::didInit();
  setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
  // Just the content area is added here; the menu waits for setStock, because its titles depend on
  // the market.
  addSubview(contentView());
}

// The news type is the index: even types 0 and 2 are requested for market 1, 1 and 3 for market 3,
// and 4 is research. Other values give an empty path.
std::string ZUF10NewsView::newsPath(long newsType) {
  static const char* kPaths[] = {"/info/v2/news/company_news", "/info/v2/news/hkf10_company_news",
                                 "/info/v2/news/company_interim_announcement",
                                 "/info/v2/news/hkf10_company_announcement", "/info/v2/news/company_researchreport"};
  return newsType >= 0 && newsType < 5 ? kPaths[newsType] : std::string();
}

std::string ZUF10NewsView::prodCode(const VTStock& stock) { return NSStringStock::prodCodeFromStock(&stock); }

std::string ZUF10NewsView::f10Address(const VTStock& stock) {
  auto host = zu_f10::pageHost();
  if (!host) return {};
  const bool hongKong = VTQuoteUtils::getMarketType(stock.codeType()) == VTMarketType::HongKong;
  // Without a user id the "u" parameter is sent empty.
  const std::string user = ZUProfileManager::manager().userId().value_or("");
  // The query keeps the form the page expects; "getDate()" goes as text.
  return *host + (hongKong ? "/apps/minfo/hkf10.html" : "/apps/minfo/f10.html") + "?s=" +
         tavi::percentEncode(stock.stockCode) + "&p=FDYQ_8881&u=" + tavi::percentEncode(user) + "&v=1.0&n=getDate()";
}

long ZUF10NewsView::marketType() const {
  // Without a stock the result is 0, for which tabOf finds no tab.
  return stock_ ? static_cast<long>(VTQuoteUtils::getMarketType(stock_->codeType())) : 0;
}

// ---- Parts, made on first use

std::shared_ptr<ZUPageMenu> ZUF10NewsView::pageMenu() {
  // The titles are handed over on the first call, so menuTitleArray_ has to be filled before it;
  // setStock does that.
  if (!pageMenu_) {
    pageMenu_ = tavi::makeUI<ZUPageMenu>(CGRectMake(0, 0, bounds().size.width, kMenuHeight));
    pageMenu_->setBackgroundColor(UIColor::whiteColor());
    pageMenu_->setTitleFont(UIFont::systemFontOfSize(13));
    pageMenu_->setTitleColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
    pageMenu_->setDanceLineColor(UIColor::darkGrayColor());
    pageMenu_->itemAlignment = 1;
    pageMenu_->setTitleArray(menuTitleArray_);
    pageMenu_->delegate = sharedAs<ZUF10NewsView>();
  }
  return pageMenu_;
}

std::shared_ptr<UIView> ZUF10NewsView::contentView() {
  if (!contentView_) {
    contentView_ = tavi::makeUI<UIView>(CGRectMake(0, kMenuHeight, bounds().size.width,
                                                   std::max<CGFloat>(0, bounds().size.height - kMenuHeight)));
  }
  return contentView_;
}

std::shared_ptr<ZUF10NewsFundFlowView> ZUF10NewsView::fundFlowView() {
  // The tab views are made when first needed and then kept, so a tab that is opened again still
  // has its earlier content while the new request runs.
  if (!fundFlowView_) fundFlowView_ = ZUF10NewsFundFlowView::create();
  return fundFlowView_;
}
std::shared_ptr<ZUF10NewsCompanyNewsView> ZUF10NewsView::companyNewsView() {
  if (!companyNewsView_) companyNewsView_ = ZUF10NewsCompanyNewsView::create();
  return companyNewsView_;
}
std::shared_ptr<ZUF10CompanyInterimAnnouncementView> ZUF10NewsView::companyInterimAnnounceView() {
  if (!companyInterimAnnounceView_) companyInterimAnnounceView_ = ZUF10CompanyInterimAnnouncementView::create();
  return companyInterimAnnounceView_;
}
std::shared_ptr<ZUF10CompanyResearchReportView> ZUF10NewsView::companyResearchReportView() {
  if (!companyResearchReportView_) companyResearchReportView_ = ZUF10CompanyResearchReportView::create();
  return companyResearchReportView_;
}
std::shared_ptr<ZUF10WebView> ZUF10NewsView::f10WebView() {
  if (!f10WebView_) f10WebView_ = ZUF10WebView::create();
  return f10WebView_;
}

void ZUF10NewsView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGRect b = bounds();
  // Reads the member and not pageMenu(), which would create the menu during a layout that comes
  // before setStock.
  if (pageMenu_ && pageMenu_->superview()) pageMenu_->setFrame(CGRectMake(0, 0, b.size.width, kMenuHeight));
  contentView()->setFrame(CGRectMake(0, kMenuHeight, b.size.width, std::max<CGFloat>(0, b.size.height - kMenuHeight)));
  // Comes after the content view's new frame, because the inner view is fitted to those bounds.
  if (auto inner = curInnerView()) inner->setFrame(contentView()->bounds());
}

// ---- Tabs

void ZUF10NewsView::setStock(std::shared_ptr<VTStock> stock) {
  stock_ = std::move(stock);
  // Must follow the assignment above, since marketType() reads stock_.
  const long market = marketType();
  if (market == 3) {
    menuTitleArray_ = {"新闻", "公告", "F10"};
    // One height per title, indexed like the menu. A new stock starts again from the default
    // heights.
    innerViewHeightArray_.assign(3, kDefaultHeight);
  } else if (market == 1) {
    menuTitleArray_ = {"资金", "新闻", "公告", "研报", "F10"};
    innerViewHeightArray_.assign(5, kDefaultHeight);
  }
  if (!pageMenu()->superview()) {
    addSubview(pageMenu());
    setNeedsLayout();
    // Forces the layout now, so the menu has its real width before an item is selected.
    layoutIfNeeded();
  }
  // Selection comes last, when the stock, titles and heights that the tab handler reads are in
  // place.
  pageMenu()->setSelectedIndex(0);
}

void ZUF10NewsView::pageMenuDidChoseMenuItem(ZUPageMenu&, ZUPageMenuItem&, long index) {
  // Set before the switch, because the show and request methods capture this index for their later
  // answers.
  curPageIndex_ = index;
  const long market = marketType();
  switch (tabOf(market, index)) {
    case Tab::FundFlow:
      showFundFlowView();
      break;
    case Tab::News:
      // tabOf yields this tab for markets 1 and 3 only, so "not 1" here means Hong Kong.
      showNewsList(companyNewsView(), market == 1 ? 0 : 1);
      break;
    case Tab::Announcements:
      showNewsList(companyInterimAnnounceView(), market == 1 ? 2 : 3);
      break;
    case Tab::Research:
      showNewsList(companyResearchReportView(), 4);
      break;
    case Tab::F10Page:
      showF10View();
      break;
    case Tab::None:
      break;
  }
  // Announces the height known so far: the default before the first answer, or the last one stored
  // when the user comes back to the tab.
  if (index >= 0 && index < static_cast<long>(innerViewHeightArray_.size())) {
    postHeight(static_cast<float>(innerViewHeightArray_[static_cast<size_t>(index)]));
  }
}

void ZUF10NewsView::showInnerView(const std::shared_ptr<UIView>& view) {
  // The old view leaves first, so the content area holds one tab's view at a time.
  if (auto current = curInnerView()) current->removeFromSuperview();
  view->setFrame(contentView()->bounds());
  view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  contentView()->addSubview(view);
  // The request methods look at the current inner view to decide about the waiting indicator, so
  // this must be set before they run.
  curInnerView_ = view;
}

void ZUF10NewsView::showFundFlowView() {
  showInnerView(fundFlowView());
  requestFundflow();
}

void ZUF10NewsView::showNewsList(const std::shared_ptr<ZUF10NewsBaseView>& list, long newsType) {
  showInnerView(list);
  std::weak_ptr<ZUF10NewsView> weak = sharedAs<ZUF10NewsView>();
  // The blocks add the news type, which the list itself does not know. The panel holds the list
  // and the list holds the blocks, so a strong capture would be a cycle and neither would be
  // freed. The owner's block is looked up at the time of the tap and may be unset.
  list->loadMoreNewsBlock = [weak, newsType] {
    auto self = weak.lock();
    if (self && self->loadMoreNewsBlock) self->loadMoreNewsBlock(newsType);
  };
  list->selectANewsBlock = [weak, newsType](const Json& item) {
    auto self = weak.lock();
    if (self && self->selectANewsBlock) self->selectANewsBlock(item, newsType);
  };
  requestNewsWithDefaultParamsOnView(list, newsType);
}

void ZUF10NewsView::showF10View() {
  auto web = f10WebView();
  showInnerView(web);
  std::weak_ptr<ZUF10NewsView> weak = sharedAs<ZUF10NewsView>();
  const long page = curPageIndex_;
  // Set before the address, so that a height reported early in the load is not missed. The page
  // may report again after the user has left the tab, hence the captured index.
  web->heightChangeBlock = [weak, page](double height) {
    if (auto self = weak.lock()) self->updateInnerViewHeight(height, page);
  };
  if (stock_) web->setUrlString(f10Address(*stock_));
}

// ---- Requests and answers

void ZUF10NewsView::checkDataEmptyOfInnerView() {
  auto inner = curInnerView();
  bool empty = false;
  // The web view matches neither cast, so it gets no indicator here. A view that already has data
  // is refreshed quietly, without an indicator or a jump back to the default height.
  if (auto flow = std::dynamic_pointer_cast<ZUF10NewsFundFlowView>(inner)) empty = flow->isEmpty();
  if (auto list = std::dynamic_pointer_cast<ZUF10NewsBaseView>(inner)) empty = list->isEmpty();
  if (!empty) return;
  UIViewIndicator::showWaittingIndicator(contentView());
  postHeight(kDefaultHeight);
}

void ZUF10NewsView::requestFundflow() {
  checkDataEmptyOfInnerView();
  if (!stock_) return;
  auto host = ZUOpenAPIRequestManager::openApiHost();
  if (!host) return;
  // Copied now, as the panel's stock may change while the request runs; the answer is keyed by the
  // code that was sent.
  const std::string code = prodCode(*stock_);
  std::weak_ptr<ZUF10NewsView> weak = sharedAs<ZUF10NewsView>();
  const long page = curPageIndex_;
  ZUOpenAPIRequestManager::manager().requestOpenAPIWithURL(
      *host + "/quote/v1/fundflow", Json{{"get_type", "byorder"}, {"en_prod_code", code}},
      [weak, code, page](const Json& answer) {
        // The panel may be gone by the time the answer comes.
        auto self = weak.lock();
        if (!self) return;
        UIViewIndicator::hideWaittingIndicator(self->contentView());
        const Json* list = nullptr;
        if (answer.is_object() && answer.contains("data") && answer["data"].is_object() &&
            answer["data"].contains("fundflow") && answer["data"]["fundflow"].is_object()) {
          auto it = answer["data"]["fundflow"].find(code);
          if (it != answer["data"]["fundflow"].end()) list = &*it;
        }
        if (!list) TAVI_LOG(Warning, kTag, "fund flow answer without data.fundflow." + code);
        // A missing list is passed as null, which the view takes as no data: it hides its parts
        // without logging a second warning. The view is addressed directly, so it is filled even
        // if another tab is showing.
        self->fundFlowView()->setFundflowArray(list ? *list : Json());
        self->updateInnerViewHeight(kDefaultHeight, page);
      });
}

void ZUF10NewsView::requestNewsWithDefaultParamsOnView(const std::shared_ptr<ZUF10NewsBaseView>& list, long newsType) {
  checkDataEmptyOfInnerView();
  if (!stock_) return;
  auto host = ZUOpenAPIRequestManager::openApiHost();
  if (!host) return;
  const std::string code = prodCode(*stock_);
  std::weak_ptr<ZUF10NewsView> weak = sharedAs<ZUF10NewsView>();
  std::weak_ptr<ZUF10NewsBaseView> weakList = list;
  const long page = curPageIndex_;
  ZUOpenAPIRequestManager::manager().requestOpenAPIWithURL(
      *host + newsPath(newsType),
      Json{{"start_id", "0"}, {"page_no", "1"}, {"prod_code", code}, {"page_count", "10"}},
      [weak, weakList, code, page](const Json& answer) {
        auto self = weak.lock();
        auto list = weakList.lock();
        if (!self || !list) return;
        UIViewIndicator::hideWaittingIndicator(self->contentView());
        const Json* data = answer.is_object() && answer.contains("data") ? &answer["data"] : nullptr;
        // Must come before newsItems, which also returns nothing for an empty array; the rows
        // would then be cleared as for a malformed answer.
        if (data && data->is_array() && data->empty()) return;  // nothing new: keep rows and height
        const Json* items = newsItems(answer, code);
        if (!items) {
          TAVI_LOG(Warning, kTag, "news list answer of an unexpected shape for " + code);
          list->setNewsList(Json::array());
          self->updateInnerViewHeight(kDefaultHeight, page);
          return;
        }
        // The rows are set first because the height is computed from them: ten rows and the footer
        // take 10 × 75 + 75 = 825 points.
        list->setNewsList(*items);
        self->updateInnerViewHeight(list->contentHeight(), page);
      });
}

void ZUF10NewsView::updateInnerViewHeight(double height, long pageIndex) {
  // If the answer for tab 1 arrives while tab 2 is showing, slot 1 takes the height but nothing is
  // announced; choosing tab 1 again announces it. An index outside the current tabs is not stored.
  if (pageIndex >= 0 && pageIndex < static_cast<long>(innerViewHeightArray_.size())) {
    innerViewHeightArray_[static_cast<size_t>(pageIndex)] = height;
  }
  if (pageIndex == curPageIndex_) postHeight(height);
}

void ZUF10NewsView::postHeight(double height) {
  // The panel passes itself as the sender, which lets observers tell several panels apart.
  tavi::NotificationCenter::defaultCenter().post(kF10Height, this, height);
}
