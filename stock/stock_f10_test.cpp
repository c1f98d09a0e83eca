// The F10 and news panel, its lists, the F10 page and the news screens against the API peer over
// HTTPS (open API, F10 pages and announcement documents on one local host).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/api_test_support.h"
#include "api/zu_open_api_request_manager.h"
#include "app/uiview_indicator.h"
#include "app/zu_base_navigation_controller.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/net/http_session.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/web_view_net_loader.h"
#include "quotekit/model/stock.h"
#include "stock/stock_screens.h"
#include "stock/zu_f10_more_news_view_controller.h"
#include "stock/zu_f10_news_base_view.h"
#include "stock/zu_f10_news_detail_view_controller.h"
#include "stock/zu_f10_news_fund_flow_view.h"
#include "stock/zu_f10_news_view.h"
#include "stock/zu_f10_web_view.h"
#include "stock/zu_stock_detail_trend_info_view_controller.h"
#include "stock/zu_stock_detail_view_controller.h"

namespace {

using Json = nlohmann::ordered_json;

// Only the code and the code type are set, which is enough for the product codes the requests
// below carry: "600000" with "XSHG.ESA" is asked for as "600000.SS", and "00700" with "XHKG-M.ES"
// as "00700.HKM".
std::shared_ptr<VTStock> stockFor(const std::string& code, const std::string& codeType) {
  auto s = std::make_shared<VTStock>();
  s->stockCode = code;
  s->setCodeType(codeType);
  return s;
}

// An open-API news answer in its nested shape: data → [0] → {"list": [ {prodCode: items} ]}.
Json newsAnswer(const std::string& prodCode, int count, int firstId = 1) {
  // Ids are consecutive strings from firstId, so newsAnswer(code, 10, 101) holds "101" to "110"
  // and its last id is predictable. A count of 0 still gives the full nesting around an empty item
  // list, which is not the same answer as an empty "data".
  Json items = Json::array();
  for (int i = 0; i < count; ++i) {
    items.push_back(Json{{"id", std::to_string(firstId + i)},
                         {"title", "公司新闻 " + std::to_string(firstId + i)},
                         {"date", "2026-12-14"}});
  }
  // The explicit Json::array calls keep the one-element levels as arrays. The inner braces hold a
  // string key with its value, so they become objects.
  return Json{{"data", Json::array({Json{{"list", Json::array({Json{{prodCode, items}}})}}})}};
}

// The API fixture is a base class of the test fixture and takes its options in its constructor, so
// they have to come from a free function as a finished value.
tavi::ApiPeer::Options httpsPeer() {
  tavi::ApiPeer::Options options;
  options.https = true;
  return options;
}

// Adds the two F10 hosts to the usual API hosts. Both entries have the same form: "current" names
// the environment and the key of that name holds the address, here "test" for both. Pages and
// documents thus share one host.
tavi::PlistDictionary infoWithF10Hosts(const std::string& base, const std::string& f10Host) {
  tavi::PlistDictionary info = api_testing::infoWithHosts(base);
  auto environment = [](const std::string& value) {
    return tavi::PlistValue(tavi::PlistDictionary{{"current", "test"}, {"test", value}});
  };
  info.set("F10PageHost", environment(f10Host));
  info.set("F10DocumentHost", environment(f10Host));
  return info;
}

// The base class starts the peer before the members are built, so hosts_ can be given the peer's
// base URL. That order matters, because the port is part of the F10 addresses the tests compare.
class F10Test : public ::testing::Test, public api_testing::ApiFixture {
 protected:
  F10Test() : api_testing::ApiFixture(httpsPeer()), hosts_(infoWithF10Hosts(peer_.baseUrl(), peer_.baseUrl())) {}

  // The order counts. The peer's CA certificate has to be known before the first HTTPS request,
  // and an access token has to be there before a test asks for news. The height observer comes
  // last, so heights_ starts empty for the test body.
  void SetUp() override {
    CGGraphicsInstallBackend();
    registerStockScreens();
    tavi::setDefaultCABundle(peer_.caCertificatePath());
    tavi::installNetworkWebPageLoader();
    signIn();
    auto& client = ZUOpenAPIRequestManager::manager();
    // The request manager is shared by the tests in the process, so a session left from an earlier
    // one is dropped before a new token is asked for.
    client.resetSessionForTesting();
    client.requestAccessToken();
    ASSERT_TRUE(waitFor([&] { return !peer_.issuedOpenApiTokens().empty(); }));
    // The peer notes a token as issued before the client has necessarily read the answer. This
    // short run of the loop lets the client take it in.
    tavi::RunLoop::main().runFor(0.01);
    heightObserver_ = tavi::NotificationCenter::defaultCenter().addObserverForName(
        "F10Height", nullptr, [this](const tavi::Notification& n) {
          // The pointer form of any_cast gives null for another type instead of throwing, so a
          // notification whose object is not a double is passed over.
          if (const auto* d = std::any_cast<double>(&n.object())) heights_.push_back(*d);
        });
  }
  // The observer's block captures this fixture, so it must go before the fixture does. The page
  // loader and the API session are process-wide and are put back too, or the next test would start
  // with them.
  void TearDown() override {
    tavi::NotificationCenter::defaultCenter().removeObserver(heightObserver_);
    UIWebView::setPageLoader({});
    ZUOpenAPIRequestManager::manager().resetSessionForTesting();
  }

  // The list grows through the whole test. Its size is therefore a running total and back() is the
  // latest request, which is why the tests wait for 1, then 2, then 3 on the same path.
  std::vector<tavi::PeerRequest> asked(const std::string& path) const { return peer_.requestsFor("", path); }
  // Waits until `path` was asked `count` times in all and the open API's answers were handled (a
  // finished task has posted its completion before it stops counting as running).
  bool answered(const std::string& path, size_t count) {
    auto session = ZUOpenAPIRequestManager::manager().sessionManager();
    // The comma expression runs the posted completions and then yields true, so the result depends
    // on the two waits alone. If the first wait fails, the rest is skipped.
    return waitFor([&] { return asked(path).size() >= count; }) &&
           waitFor([&] { return session->runningTaskCount() == 0; }) && (tavi::RunLoop::main().runPending(), true);
  }

  // Setting the stock makes the panel choose its first tab and ask for that list at once. Answers
  // for the first tab must therefore be given to the peer before this call.
  std::shared_ptr<ZUF10NewsView> panel(const std::string& code, const std::string& codeType) {
    auto view = ZUF10NewsView::create();
    window()->addSubview(view);
    view->setStock(stockFor(code, codeType));
    return view;
  }

  // Frames are often changed just before this call, so layout is forced first or the picture would
  // show the old sizes. A failed ASSERT here leaves only this helper: the test is marked failed
  // but goes on.
  void render(UIView& view, const std::string& name) {
    view.layoutIfNeeded();
    ASSERT_TRUE(UIViewRenderer::writePNG(view, tavi::testOutputPath(name), 2));
  }

  tavi::ScopedMainBundle hosts_;
  tavi::NotificationCenter::Token heightObserver_;
  // The posted heights in order, repeats included. Tests clear it just before a step, so that what
  // follows belongs to that step alone.
  std::vector<double> heights_;
};

// ---- The panel

TEST_F(F10Test, AMainlandStockHasFiveTabsEachAskingItsListAndPostingItsHeight) {
  peer_.setOpenApiAnswer("/quote/v1/fundflow",
                         Json{{"data", {{"fundflow", {{"600000.SS", Json::parse("[[10,30],[20,20],[30,10],[40,40]]")}}}}}});
  peer_.setOpenApiAnswer("/info/v2/news/company_news", newsAnswer("600000.SS", 7));
  auto view = panel("600000", "XSHG.ESA");
  EXPECT_EQ(view->menuTitleArray(), (std::vector<std::string>{"资金", "新闻", "公告", "研报", "F10"}));
  EXPECT_EQ(view->curInnerView(), view->fundFlowView());
  // No run loop has turned since the stock was set, so the answer cannot have been handled yet and
  // the waiting state can be seen.
  EXPECT_TRUE(UIViewIndicator::waitingIndicatorView(*view->contentView())->isAnimating()) << "an empty tab waits";
  ASSERT_TRUE(answered("/quote/v1/fundflow", 1));
  auto flow = asked("/quote/v1/fundflow").back();
  EXPECT_EQ(flow.param("get_type"), "byorder");
  EXPECT_EQ(flow.param("en_prod_code"), "600000.SS");
  EXPECT_FALSE(view->fundFlowView()->isEmpty());
  EXPECT_FALSE(UIViewIndicator::waitingIndicatorView(*view->contentView())->isAnimating());
  EXPECT_EQ(heights_, (std::vector<double>{210, 210, 210})) << "waiting, tab 0's record, the answer";
  // 247 is the posted 210 plus 37. The posted height covers the tab's content only, and the
  // content starts 37 below the top of the panel.
  view->setFrame(CGRectMake(0, 0, 375, 247));
  render(*view, "f10_tab_fund_flow.png");

  heights_.clear();
  view->pageMenu()->setSelectedIndex(1);
  EXPECT_EQ(heights_, (std::vector<double>{210, 210})) << "an empty list waits at 210 before its answer";
  ASSERT_TRUE(answered("/info/v2/news/company_news", 1));
  auto news = asked("/info/v2/news/company_news").back();
  EXPECT_EQ(news.param("start_id"), "0");
  EXPECT_EQ(news.param("page_no"), "1");
  EXPECT_EQ(news.param("prod_code"), "600000.SS");
  EXPECT_EQ(news.param("page_count"), "10");
  EXPECT_EQ(heights_.back(), 7 * 75 + 75) << "7 rows of 75 and the load-more footer";
  auto list = view->companyNewsView();
  EXPECT_EQ(list->numberOfRowsInSection(*list->tableView(), 0), 7);
  view->setFrame(CGRectMake(0, 0, 375, heights_.back() + 37));
  render(*view, "f10_tab_news.png");
  // Given the height it asked for, the list that does not scroll shows every row whole and the
  // footer's button below the last one, not over it.
  ASSERT_TRUE(list->loadMoreButton());
  // The button's bounds are converted to the panel's own coordinates so they can be compared with
  // the rows. Seven rows end at 37 + 7 * 75 = 562, and the panel is 600 + 37 = 637 high, so the
  // button has to lie between the two.
  const CGRect more = list->loadMoreButton()->convertRectToView(list->loadMoreButton()->bounds(), view.get());
  EXPECT_GE(more.origin.y, 37 + 7 * 75) << "below the last row";
  EXPECT_LE(CGRectGetMaxY(more), view->bounds().size.height) << "inside the panel";

  // Back on a loaded tab: its last height at once, before the new answer; an answer whose "data"
  // is empty keeps the rows and the height.
  view->pageMenu()->setSelectedIndex(2);
  peer_.setOpenApiAnswer("/info/v2/news/company_news", Json{{"data", Json::array()}});
  heights_.clear();
  view->pageMenu()->setSelectedIndex(1);
  // 600 is the record of the first answer, 7 * 75 + 75. It is checked before the run loop turns,
  // so it cannot come from the second answer.
  EXPECT_EQ(heights_, (std::vector<double>{600}));
  ASSERT_TRUE(answered("/info/v2/news/company_news", 2));
  EXPECT_EQ(list->numberOfRowsInSection(*list->tableView(), 0), 7);
  EXPECT_EQ(view->innerViewHeightArray()[1], 600);

  // A list of another shape gives the empty list at 210 and a log line.
  tavi::ScopedLogCapture log;
  peer_.setOpenApiAnswer("/info/v2/news/company_news", Json{{"data", Json::array({Json{{"list", "x"}}})}});
  // Tab 1 is already the shown one. Choosing it again still asks for its list, which makes this
  // the third request. The log capture is opened earlier, so it is in place when the answer is
  // read.
  view->pageMenu()->setSelectedIndex(1);
  ASSERT_TRUE(answered("/info/v2/news/company_news", 3));
  EXPECT_TRUE(list->isEmpty());
  EXPECT_EQ(heights_.back(), 210);
  EXPECT_TRUE(log.contains("news list"));
}

TEST_F(F10Test, ALateAnswerIsRecordedForTheTabThatAskedAndPostedOnlyWhileItIsShown) {
  peer_.setOpenApiAnswer("/info/v2/news/company_interim_announcement", newsAnswer("600000.SS", 4));
  peer_.setOpenApiAnswer("/info/v2/news/company_researchreport", newsAnswer("600000.SS", 2));
  auto view = panel("600000", "XSHG.ESA");
  // Both tabs are chosen without a turn of the run loop in between, so the two requests are under
  // way together and neither answer can be handled before tab 3 is the shown one.
  view->pageMenu()->setSelectedIndex(2);
  view->pageMenu()->setSelectedIndex(3);  // before the announcements answer
  heights_.clear();
  ASSERT_TRUE(answered("/info/v2/news/company_interim_announcement", 1));
  ASSERT_TRUE(answered("/info/v2/news/company_researchreport", 1));
  EXPECT_EQ(view->innerViewHeightArray()[2], 4 * 75 + 75);
  EXPECT_EQ(view->innerViewHeightArray()[3], 2 * 75 + 75);
  // The announcements would post 4 * 75 + 75 = 375 and the research list posts 2 * 75 + 75 = 225.
  // The row counts differ so that a height tells which list it came from.
  EXPECT_EQ(std::count(heights_.begin(), heights_.end(), 375), 0) << "tab 2 is not shown";
  EXPECT_EQ(heights_.back(), 225);
  EXPECT_EQ(view->companyInterimAnnounceView()->numberOfRowsInSection(*view->companyInterimAnnounceView()->tableView(), 0), 4)
      << "the list that asked is filled all the same";
  view->setFrame(CGRectMake(0, 0, 375, 225 + 37));
  render(*view, "f10_tab_research.png");
  view->pageMenu()->setSelectedIndex(2);
  view->setFrame(CGRectMake(0, 0, 375, 375 + 37));
  render(*view, "f10_tab_announcements.png");
}

// Without the fund flow and research tabs the indexes shift: news is tab 0 and announcements tab
// 1. The news types shift as well, and the blocks receive 1 for news and 3 for announcements, so
// an index must not be used as a type.
TEST_F(F10Test, AHongKongStockHasThreeTabsAndItsListsCallBackWithTheirNewsTypes) {
  peer_.setOpenApiAnswer("/info/v2/news/hkf10_company_news", newsAnswer("00700.HKM", 3));
  auto view = panel("00700", "XHKG-M.ES");
  EXPECT_EQ(view->menuTitleArray(), (std::vector<std::string>{"新闻", "公告", "F10"}));
  ASSERT_TRUE(answered("/info/v2/news/hkf10_company_news", 1));
  EXPECT_EQ(asked("/info/v2/news/hkf10_company_news").back().param("prod_code"), "00700.HKM");
  EXPECT_TRUE(asked("/quote/v1/fundflow").empty());

  std::vector<long> more;
  std::vector<std::pair<std::string, long>> chosen;
  view->loadMoreNewsBlock = [&](long type) { more.push_back(type); };
  view->selectANewsBlock = [&](const Json& item, long type) { chosen.emplace_back(item["id"].get<std::string>(), type); };
  auto list = view->companyNewsView();
  tavi::tapButton(list->loadMoreButton());
  // Ids start at 1, so row 2 is the item with id "3". The block gets the whole item and the list's
  // type.
  list->didSelectRowAtIndexPath(*list->tableView(), NSIndexPath::indexPathForRow(2, 0));
  view->pageMenu()->setSelectedIndex(1);
  ASSERT_TRUE(answered("/info/v2/news/hkf10_company_announcement", 1));
  tavi::tapButton(view->companyInterimAnnounceView()->loadMoreButton());
  EXPECT_EQ(more, (std::vector<long>{1, 3}));
  EXPECT_EQ(chosen, (std::vector<std::pair<std::string, long>>{{"3", 1}}));
  EXPECT_EQ(list->loadMoreButton()->titleForState(UIControlStateNormal), "加载更多");

  // A selected row's box darkens and rounds more; deselected it has the default border again.
  auto cell = std::dynamic_pointer_cast<ZUF10NewsCell>(list->cellForRowAtIndexPath(*list->tableView(), NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(cell);
  auto& box = cell->containerView.lock()->layer();
  cell->setSelected(true, false);
  EXPECT_EQ(box.cornerRadius(), 6);
  EXPECT_EQ(box.borderColor(), UIColor(135.0 / 255, 135.0 / 255, 135.0 / 255, 1));
  cell->setSelected(false, false);
  EXPECT_EQ(box.cornerRadius(), 3);
  EXPECT_EQ(box.borderColor(), UIColor(216.0 / 255, 216.0 / 255, 216.0 / 255, 1));
}

// ---- The F10 page

TEST_F(F10Test, TheF10PageLoadsOverHttpsOnceIsMeasuredWhenLoadedAndStaysOnItsHost) {
  // The height comes from the page's element with the id "xxx". Its 640 differs from the 210 used
  // when there is nothing to measure, so the wait below ends only once this page was loaded and
  // measured.
  peer_.setWebPage("/apps/minfo/f10.html",
                   "<html><body><div id=\"xxx\" style=\"height:640px\">公司概况 股东研究 财务分析</div></body></html>");
  auto view = panel("600000", "XSHG.ESA");
  heights_.clear();
  view->pageMenu()->setSelectedIndex(4);
  auto web = view->f10WebView();
  // The address carries the bare stock code without a market suffix, and "n=getDate()" goes out as
  // literal text, as the target seen by the peer confirms.
  const std::string address = peer_.baseUrl() + "/apps/minfo/f10.html?s=600000&p=FDYQ_8881&u=10086&v=1.0&n=getDate()";
  EXPECT_EQ(web->urlString(), address);
  EXPECT_EQ(address.rfind("https://", 0), 0u);
  ASSERT_TRUE(waitFor([&] { return web->lastHeight == 640; })) << "measured again when the load finished";
  EXPECT_EQ(asked("/apps/minfo/f10.html").back().target, "/apps/minfo/f10.html?s=600000&p=FDYQ_8881&u=10086&v=1.0&n=getDate()");
  EXPECT_EQ(std::vector<double>(heights_.begin(), heights_.end()), (std::vector<double>{210, 210, 640}))
      << "the tab's record, the measure before the first page, the loaded page";
  EXPECT_EQ(view->innerViewHeightArray()[4], 640);
  view->setFrame(CGRectMake(0, 0, 375, 640 + 37));
  render(*view, "f10_tab_f10.png");

  // Chosen again: nothing loads; the view re-posts its height, then the panel its record.
  view->pageMenu()->setSelectedIndex(1);
  heights_.clear();
  view->pageMenu()->setSelectedIndex(4);
  // Time for an unwanted second load to reach the peer. Without it the count of 1 below would hold
  // even if a load had just been started.
  tavi::RunLoop::main().runFor(0.05);
  EXPECT_EQ(asked("/apps/minfo/f10.html").size(), 1u);
  EXPECT_EQ(heights_, (std::vector<double>{640, 640}));

  // Links: the F10 host only.
  const size_t navigations = web->webView()->navigationActions().size();
  // The links are refused for different reasons: plain HTTP on another port, another host, and an
  // address with the right host and port before an "@". In the last one these are only user
  // information and the host is example.com, so comparing the start of the text would not be
  // enough.
  for (const std::string& link : {std::string("http://127.0.0.1:1/apps/minfo/f10.html"), std::string("https://example.com/x"),
                                  "https://127.0.0.1:" + std::to_string(peer_.port()) + "@example.com/x"}) {
    web->webView()->simulateLinkActivated(link);
  }
  tavi::RunLoop::main().runFor(0.05);
  // A refused link is still recorded as a navigation action, so the count grows by 3 and shows
  // that the web view was really asked, while isLoading shows that nothing started.
  EXPECT_EQ(web->webView()->navigationActions().size(), navigations + 3);
  EXPECT_FALSE(web->webView()->isLoading()) << "every one refused";
  peer_.setWebPage("/apps/minfo/f10.html", "<html><body>无高度</body></html>");
  web->webView()->simulateLinkActivated(address + "&tab=2");
  ASSERT_TRUE(waitFor([&] { return web->lastHeight == 210; })) << "a page without the element reports 210";
  EXPECT_EQ(asked("/apps/minfo/f10.html").size(), 2u);

  // A height past what the layout can hold counts as none.
  peer_.setWebPage("/apps/minfo/f10.html", "<html><body><div id=\"xxx\" style=\"height: 500px\">高</div></body></html>");
  web->webView()->simulateLinkActivated(address + "&tab=3");
  ASSERT_TRUE(waitFor([&] { return web->lastHeight == 500; }));
  peer_.setWebPage("/apps/minfo/f10.html", "<html><body><div id=\"xxx\" style=\"height: 1e300px\">高</div></body></html>");
  web->webView()->simulateLinkActivated(address + "&tab=4");
  ASSERT_TRUE(waitFor([&] { return web->lastHeight == 210; })) << "1e300 is past a float";
}

TEST_F(F10Test, AHongKongF10PageAndAConfiguredPlainHostBothGoOverHttps) {
  auto stock = stockFor("00700", "XHKG-M.ES");
  EXPECT_EQ(ZUF10NewsView::f10Address(*stock),
            peer_.baseUrl() + "/apps/minfo/hkf10.html?s=00700&p=FDYQ_8881&u=10086&v=1.0&n=getDate()");
  tavi::ScopedMainBundle plain(infoWithF10Hosts(peer_.baseUrl(), "http://f10.example.com/"));
  EXPECT_EQ(ZUF10NewsView::f10Address(*stockFor("600000", "XSHG.ESA")),
            "https://f10.example.com/apps/minfo/f10.html?s=600000&p=FDYQ_8881&u=10086&v=1.0&n=getDate()");
}

// ---- The news text screen

TEST_F(F10Test, TheNewsTextScreenFillsItsPageWithLiteralsAndShowsHongKongAnnouncementsAsDocuments) {
  auto navigation = tavi::makeUI<ZUBaseNavigationController>(tavi::makeUI<ZUBaseViewController>());
  window()->setRootViewController(navigation);
  // The item, type and product code are set before the push, so they are there when the screen
  // loads its view. The short run of the loop then lets the page load and its script be evaluated.
  auto open = [&](long type, const Json& item, const std::string& prodCode) {
    auto screen = tavi::makeUI<ZUF10NewsDetailViewController>();
    screen->setNewsDict(item);
    screen->setNewsType(type);
    screen->setProdCode(prodCode);
    navigation->pushViewController(screen, false);
    tavi::RunLoop::main().runFor(0.05);
    return screen;
  };
  // The title holds a quote, a closing script tag and a backslash, which would end a carelessly
  // built string literal or the script. The content holds a tab, a newline and a carriage return,
  // which are turned into HTML.
  const Json item{{"id", "88"}, {"title", "标题\"</script><script>alert(1)</script>\\"}, {"date", "2026-12-14"},
                  {"media", "塔维资讯"}, {"source", "港交所"}, {"content", "a\tb\nc\rd"}};
  struct Case {
    long type;
    const char* title;
    std::string source;
  };
  const std::string title = item["title"];
  // The source line depends on the type: 0 and 2 name the "media" field, 1 names the "source"
  // field, and 4 shows the title there with no date. Type 3 is not in the table because it opens a
  // document instead of this page.
  const Case cases[] = {{0, "新闻", "2026-12-14     来源:塔维资讯"}, {1, "新闻", "2026-12-14     来源:港交所"},
                        {2, "公告", "2026-12-14     来源:塔维资讯"}, {4, "研报", title}};
  for (const auto& c : cases) {
    auto screen = open(c.type, item, "600000.SS");
    auto label = std::dynamic_pointer_cast<UILabel>(screen->navigationItem().titleView()->subviews()[0]);
    EXPECT_EQ(label->text(), c.title) << c.type;
    ASSERT_EQ(screen->webView->evaluatedScripts().size(), 1u) << c.type;
    const std::string& script = screen->webView->evaluatedScripts()[0];
    ASSERT_EQ(script.rfind("showF10News(", 0), 0u) << script;
    // "showF10News(" is 12 characters long, and size - 13 also drops the closing bracket. What is
    // left parses as a JSON array only if the arguments are proper literals. With exceptions off,
    // bad text gives a discarded value and the comparison below fails instead of throwing.
    const Json arguments = Json::parse("[" + script.substr(12, script.size() - 13) + "]", nullptr, false);
    EXPECT_EQ(arguments, (Json{title, c.source, "a      b<br/>c<br/>d"})) << "three literals: " << script;
    // The page's own function filled it: the title and source as text, the text as HTML.
    const std::string shown = screen->webView->visibleText();
    std::string source = c.source;  // a page shows a run of blanks as one
    // Only the five blanks between date and source are shortened. For type 4 the source is the
    // title, which has no such gap and stays as it is.
    if (auto gap = source.find("     "); gap != std::string::npos) source.replace(gap, 5, " ");
    EXPECT_EQ(shown.rfind(title + "\n" + source + "\n", 0), 0u) << shown;
    // The six blanks made from the tab are shown as one, and each <br/> as a line break, which
    // proves that the content was taken as HTML.
    EXPECT_NE(shown.find("a b\nc\nd"), std::string::npos) << shown;
    if (c.type == 0) render(*window(), "f10_news_text.png");
  }

  peer_.addAnnouncementDocument("00001.HK", "5123", "%PDF-1.4 公告");
  // The id is a number here and a string in the other items; both must lead to a document address.
  // For this type the web view loads the PDF itself, so no script is evaluated.
  auto document = open(3, Json{{"id", 5123}, {"title", "公告"}}, "00001.HK");
  ASSERT_TRUE(answered("/download/10105031/00001.HK/5123.pdf", 1));
  EXPECT_EQ(document->webView->url(), peer_.baseUrl() + "/download/10105031/00001.HK/5123.pdf");
  EXPECT_TRUE(document->webView->evaluatedScripts().empty());
  EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(document->navigationItem().titleView()->subviews()[0])->text(), "公告");
  // Ids from the server stay one path segment each.
  EXPECT_EQ(ZUF10NewsDetailViewController::documentAddress("00001.HK", Json("../a/b?c")),
            peer_.baseUrl() + "/download/10105031/00001.HK/..%2Fa%2Fb%3Fc.pdf");
}

// ---- The more-news screen

class MoreNewsTest : public F10Test {
 protected:
  // A new navigation controller becomes the window's root on each call, so a test may open several
  // screens in a loop without one seeing another's stack. Stock and type are set before the push,
  // and opening the screen asks for the first page.
  std::shared_ptr<ZUF10MoreNewsViewController> open(long type, const std::string& code, const std::string& codeType) {
    navigation_ = tavi::makeUI<ZUBaseNavigationController>(tavi::makeUI<ZUBaseViewController>());
    window()->setRootViewController(navigation_);
    auto screen = tavi::makeUI<ZUF10MoreNewsViewController>("ZUF10MoreNewsViewController");
    screen->setupStock(stockFor(code, codeType), type);
    navigation_->pushViewController(screen, false);
    tavi::RunLoop::main().runPending();
    return screen;
  }
  // A quick flick pushing the list up past its end, then the footer's block.
  void scrollToTheEnd(const std::shared_ptr<ZUF10MoreNewsViewController>& screen) {
    // Layout has to be done first, because the table's frame is turned into window coordinates for
    // the drag. The touch starts 20 above the table's lower edge and ends 20 below its upper one.
    window()->layoutIfNeeded();
    auto table = screen->tableView.lock();
    const CGRect frame = table->convertRectToView(table->bounds(), nullptr);
    const double x = frame.origin.x + frame.size.width / 2;
    tavi::drag(window(), CGPointMake(x, frame.origin.y + frame.size.height - 20), CGPointMake(x, frame.origin.y + 20), 1);
    tavi::RunLoop::main().runPending();
  }
  static std::string title(const std::shared_ptr<UIViewController>& screen) {
    auto view = screen->navigationItem().titleView();
    return view ? std::dynamic_pointer_cast<UILabel>(view->subviews()[0])->text() : "<none>";
  }
  std::shared_ptr<ZUBaseNavigationController> navigation_;
};

TEST_F(MoreNewsTest, TitlesAndPathsFollowTheNewsType) {
  // The stock is a mainland one in all three cases, yet type 3 asks the Hong Kong announcement
  // path: the news type alone picks title and path.
  const std::pair<long, std::pair<const char*, const char*>> cases[] = {
      {0, {"新闻评论", "/info/v2/news/company_news"}},
      {3, {"公告", "/info/v2/news/hkf10_company_announcement"}},
      {4, {"研报", "/info/v2/news/company_researchreport"}}};
  for (const auto& [type, expected] : cases) {
    peer_.setOpenApiAnswer(expected.second, Json{{"data", Json::array()}});
    auto screen = open(type, "600000", "XSHG.ESA");
    EXPECT_EQ(title(screen), expected.first) << type;
    ASSERT_TRUE(answered(expected.second, 1)) << type;
    // No rows came: the footer hides and a push on the empty list asks nothing.
    ASSERT_TRUE(screen->newsList.empty());
    EXPECT_TRUE(screen->refreshFooter()->isHidden()) << type;
    scrollToTheEnd(screen);
    EXPECT_EQ(screen->refreshFooter()->state(), tavi::RefreshState::Idle) << type;
    EXPECT_EQ(asked(expected.second).size(), 1u) << type;
  }
}

TEST_F(MoreNewsTest, PagesFollowTheLastIdEmptyPagesChangeNothingAndFailuresEndTheRefreshing) {
  const std::string path = "/info/v2/news/company_news";
  peer_.setOpenApiAnswer(path, newsAnswer("600000.SS", 10, 101));
  auto screen = open(0, "600000", "XSHG.ESA");
  ASSERT_TRUE(answered(path, 1));
  auto first = asked(path).back();
  EXPECT_EQ(first.param("start_id"), "0");
  EXPECT_EQ(first.param("page_no"), "1");
  EXPECT_EQ(first.param("page_count"), "10");
  EXPECT_EQ(first.param("prod_code"), "600000.SS");
  ASSERT_EQ(screen->newsList.size(), 10u);
  render(*window(), "f10_more_news.png");

  // The footer below the rows loads the next page when the list is pushed up to its end.
  auto footer = screen->refreshFooter();
  ASSERT_TRUE(footer);
  EXPECT_FALSE(footer->isHidden());
  EXPECT_EQ(footer->state(), tavi::RefreshState::Idle);
  // The next answer has the full nesting but no items. It is set before the scroll, since the
  // footer sends its request during that step.
  peer_.setOpenApiAnswer(path, newsAnswer("600000.SS", 0));
  scrollToTheEnd(screen);
  EXPECT_EQ(footer->state(), tavi::RefreshState::Refreshing);
  EXPECT_TRUE(footer->loading()->isAnimating());
  ASSERT_TRUE(answered(path, 2));
  EXPECT_EQ(footer->state(), tavi::RefreshState::Idle);
  // The first page held the ids 101 to 110, so the next request starts from "110" and asks for
  // page 2.
  EXPECT_EQ(asked(path).back().param("start_id"), "110");
  EXPECT_EQ(asked(path).back().param("page_no"), "2");
  scrollToTheEnd(screen);
  ASSERT_TRUE(answered(path, 3)) << "an empty page is no end: the footer asks again";
  EXPECT_EQ(asked(path).back().param("start_id"), "110") << "an empty page moved nothing";
  EXPECT_EQ(screen->newsList.size(), 10u);

  // A failed page ends the refreshing, says why and keeps the place.
  peer_.script("", path, tavi::ApiScript::of(tavi::ApiScript::Kind::Status));
  scrollToTheEnd(screen);
  EXPECT_EQ(footer->state(), tavi::RefreshState::Refreshing);
  ASSERT_TRUE(waitFor([&] { return footer->state() == tavi::RefreshState::Idle; }));
  tavi::advanceClock(0.3);
  auto hud = tavi::findView<tavi::ProgressOverlay>(screen->view());
  ASSERT_TRUE(hud);
  EXPECT_FALSE(hud->detailsText().empty()) << "the error's text is shown";
  // pageNo is the page to ask for next. It became 2 after the first page, and neither the empty
  // pages nor the failure moved it, so a further push would repeat the same request.
  EXPECT_EQ(screen->pageNo, 2);
  EXPECT_EQ(screen->startId, "110");
  peer_.clearScripts();

  // A row opens the item's text with the screen's news type and the product code.
  auto table = screen->tableView.lock();
  screen->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(9, 0));
  // Moves the clock past the animated push, so that the new screen is the top one.
  tavi::advanceClock(1);
  auto detail = std::dynamic_pointer_cast<ZUF10NewsDetailViewController>(navigation_->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->newsDict["id"], "110");
  EXPECT_EQ(detail->newsType, 0);
  EXPECT_EQ(detail->prodCode, "600000.SS");
}

// ---- On the trend page

TEST_F(F10Test, TheTrendPageOpensMoreNewsAndNewsTextAndGrowsWithThePanel) {
  peer_.setOpenApiAnswer("/info/v2/news/company_news", newsAnswer("600000.SS", 10));
  auto navigation = tavi::makeUI<ZUBaseNavigationController>(tavi::makeUI<ZUBaseViewController>());
  window()->setRootViewController(navigation);
  auto page = tavi::makeUI<ZUStockDetailTrendInfoViewController>("ZUStockDetailTrendInfoViewController");
  navigation->pushViewController(page, false);
  page->view()->setFrame(CGRectMake(0, 0, 375, 603));
  page->setStock(stockFor("600000", "XSHG.ESA"));
  page->setProductType(1);
  ASSERT_TRUE(page->f10NewsView);
  page->f10NewsView->pageMenu()->setSelectedIndex(1);
  ASSERT_TRUE(answered("/info/v2/news/company_news", 1));
  // The panel's height is 10 * 75 for the rows, 75 for the footer and 37 above the content, 862 in
  // all. The page resizes the panel from the posted height, and its top stays at 590.
  EXPECT_EQ(page->f10NewsView->frame(), CGRectMake(0, 590, 375, 750 + 75 + 37)) << "10 rows and the load-more footer";
  // The content height is worked out in the layout pass, so that is called directly. It gives 590
  // + 862 + 60 = 1512.
  page->viewWillLayoutSubviews();
  EXPECT_EQ(page->contentHeight, 590 + 862 + 60);
  tavi::advanceClock(0.3);
  render(*page->scrollContentView.lock(), "stock_detail_stock_column.png");

  tavi::tapButton(page->f10NewsView->companyNewsView()->loadMoreButton());
  tavi::advanceClock(1);
  auto more = std::dynamic_pointer_cast<ZUF10MoreNewsViewController>(navigation->topViewController());
  ASSERT_TRUE(more);
  EXPECT_EQ(more->newsType, 0);
  EXPECT_EQ(more->stock, page->stock);
  // Popped without animation, so the trend page is on top again at once and the next push is the
  // only change to the stack.
  navigation->popViewControllerAnimated(false);

  auto list = page->f10NewsView->companyNewsView();
  list->didSelectRowAtIndexPath(*list->tableView(), NSIndexPath::indexPathForRow(0, 0));
  tavi::advanceClock(1);
  auto detail = std::dynamic_pointer_cast<ZUF10NewsDetailViewController>(navigation->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->newsDict["id"], "1");
  EXPECT_EQ(detail->prodCode, "600000.SS");
}

}  // namespace

#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "stock/zu_stock_detail_friend_trade_info_view.h"

namespace {

TEST_F(F10Test, TheFriendsBlockShowsTheFirstFriendsAvatarOnceItCame) {
  // The image cache is process-wide. An avatar already held there could appear at once, and the
  // check for the placeholder would fail. It is emptied again at the end so the picture does not
  // reach other tests.
  tavi::WebImageCache::shared().clear();
  auto path = tavi::Bundle(tavi::Bundle::defaultResourcePath()).pathForResource("blue_line@2x", "png");
  ASSERT_TRUE(path);
  const std::string png = tavi::readFile(*path).value_or("");
  peer_.setWebPage("/avatar/7.png", png);
  auto block = ZUStockDetailFriendTradeInfoView::create();
  const std::string url = peer_.baseUrl() + "/avatar/7.png";
  block->renderFriendTransfer(std::make_shared<const Json>(
      Json::array({Json{{"user_id", 7}, {"nick_name", "甲"}, {"entrust_bs", 1}, {"user_avatar", url}}})));
  auto avatar = block->avatarImageView.lock();
  // Checked before the run loop turns, so the download cannot have finished and the placeholder
  // has to be showing.
  EXPECT_EQ(avatar->image()->name(), "icon_avatar_default");
  // Comparing the encoded bytes with the file shows that this very picture arrived, not merely
  // that the placeholder went away.
  ASSERT_TRUE(waitFor([&] { return avatar->image()->encodedData() == png; }));
  // The same block is filled again for a friend without an avatar, so the picture of the friend
  // before must be replaced and not left standing.
  block->renderFriendTransfer(std::make_shared<const Json>(
      Json::array({Json{{"user_id", 8}, {"nick_name", "乙"}, {"entrust_bs", 2}}})));
  EXPECT_EQ(avatar->image()->name(), "icon_avatar_default") << "no avatar: the placeholder";
  tavi::WebImageCache::shared().clear();
}

}  // namespace
