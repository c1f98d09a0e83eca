// The trade-dynamics page against the operator API peer and the quote peer's demo market: what each
// kind of page asks, shows and opens, and the container's choice of page.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "api/zu_https_request_manager.h"
#include "app/zu_screen_routes.h"
#include "friends/dynamics/dynamics_test_support.h"
#include "friends/dynamics/zu_my_trade_dynamic_view_controller.h"
#include "friends/dynamics/zu_my_trade_dynamic_setting_view_controller.h"
#include "friends/dynamics/zu_my_trade_dynamic_views.h"
#include "friends/dynamics/zu_stock_hold_analysis_view.h"
#include "friends/dynamics/zu_stranger_dynamic_view_controller.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "platform/graphics/screen_check.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/window.h"
#include "quotekit/model/realtime.h"

namespace zu_my_trade_dynamic_view_controller_test {

using dynamics_testing::Json;
using dynamics_testing::Opened;

// The envelope of a successful operator answer. It is const because answer() copies it and tests
// build their own records beside it; a fixture without "error_no" 0 would not stand for a success.
const Json kOk{{"error_no", 0}, {"error_info", ""}};

// Copies kOk and puts the rows under "data_list", so one call never alters the next. An empty
// array gives a successful answer with no rows, which the tests use for a user without holdings or
// favourites, as distinct from a failed request.
Json answer(Json list) {
  Json made = kOk;
  made["data_list"] = std::move(list);
  return made;
}

// Against the local API server, which keeps what the users change in files of its own so that a
// test can start it again on them.
class TradeDynamicPageTest : public ::testing::Test,
                             public api_testing::KeptServerFiles,
                             public dynamics_testing::DynamicsFixture {
 protected:
  // The order of the bases matters: KeptServerFiles is constructed before DynamicsFixture, so what
  // it keeps already exists when the options for the server are passed on.
  TradeDynamicPageTest() : DynamicsFixture(keptOptions()) {}
  // Each call puts a new navigation stack in the window, so two pages that must share a stack
  // cannot both come from here. It returns once the page is laid out, without waiting for any
  // answer; the caller waits for the fields it reads.
  std::shared_ptr<ZUMyTradeDynamicViewController> open(long long userId, long long from) {
    navigation = tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>());
    window()->setRootViewController(navigation);
    // The page is made by its class name through the route interface, as another screen would open
    // it, and only then cast to the concrete type. The callback gives it the ids before the push,
    // so its first requests already carry them.
    auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(ZUScreenWithClass<ZUUserPageScreen>(
        kZUMyTradeDynamicClass, [&](ZUUserPageScreen& s) {
          s.setUserId(userId);
          s.setFrom(from);
        }));
    EXPECT_TRUE(page);
    navigation->pushViewController(page, false);
    page->view()->layoutIfNeeded();
    return page;
  }
  // The dynamics container of the user 10087, pushed, the operator answering `relation`.
  std::shared_ptr<ZUTradeDymaicViewController> openContainer(const Json& relation) {
    // The answer has to be in place before the push, because the container asks for the relation
    // as it loads. `relation` is Json so that a case can send a number or a string.
    peer_.setFixture("user", "func_is_friend_ship", Json{{"error_no", 0}, {"error_info", ""}, {"is_friend", relation}});
    navigation = tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>());
    window()->setRootViewController(navigation);
    auto container = std::dynamic_pointer_cast<ZUTradeDymaicViewController>(ZUScreenWithClass<ZUTradeDymaicScreen>(
        kZUTradeDymaicClass, [](ZUTradeDymaicScreen& s) { s.setUserId(10087); }));
    EXPECT_TRUE(container);
    if (container) navigation->pushViewController(container, false);
    return container;
  }
  // The friend's page of the container, once its user and its analysis came; nullptr when they
  // never do.
  std::shared_ptr<ZUMyTradeDynamicViewController> friendsPageWithItsAnalysis() {
    // Waits in two stages because the second depends on the first: the relation answer creates the
    // embedded page, and only that page asks for its user and holdings. A failed stage gives
    // nullptr, so that the ASSERT of the calling test ends it. The last layout lets positions be
    // measured with the data in place.
    auto container = openContainer(1);
    if (!container || !waitFor([&] { return container->dynamicVC != nullptr; })) return nullptr;
    auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(container->dynamicVC);
    if (!page || !waitFor([&] { return page->userInfoDict && page->stockAnalysisDataArray && !page->stockAnalysisDataArray->empty(); })) {
      return nullptr;
    }
    drain();
    window()->layoutIfNeeded();
    return page;
  }
  // Asks the delegate method directly, so the height is current even if the table has not
  // reloaded. An absent height becomes -1, which no expected height equals.
  CGFloat rowHeight(ZUMyTradeDynamicViewController& page, long section) {
    return page.heightForRowAtIndexPath(*page.tableView, NSIndexPath::indexPathForRow(0, section)).value_or(-1);
  }
  CGFloat headerHeight(ZUMyTradeDynamicViewController& page, long section) {
    return page.heightForHeaderInSection(*page.tableView, section).value_or(-1);
  }
  // The picture of the settings button at the right of a screen's bar; nullptr without one.
  static std::shared_ptr<UIImage> settingsPicture(UIViewController& screen) {
    // Takes the first button with a picture for the normal state, in the order of the bar items.
    // Items without a custom view are passed over, so a plain bar item is not found here.
    for (const auto& item : screen.navigationItem().rightBarButtonItems()) {
      if (!item->customView()) continue;
      for (const auto& button : tavi::findViews<UIButton>(item->customView())) {
        if (auto image = button->imageForState(UIControlStateNormal)) return image;
      }
    }
    return nullptr;
  }
  // Overlays that are finished or hidden can still be in the view tree, so they are skipped;
  // otherwise the text of an earlier message could be taken for the current one. No active overlay
  // gives "".
  static std::string overlayText(const std::shared_ptr<UIView>& view) {
    for (const auto& overlay : tavi::findViews<tavi::ProgressOverlay>(view)) {
      if (!overlay->isFinished() && !overlay->isHidden()) return overlay->detailsText();
    }
    return "";
  }
  // Builds a quote with a fixed price and change, so that cases differ just in code, market, name
  // and trade status. An empty name is allowed and makes the copy action skip the quote.
  static std::shared_ptr<VTRealtime> quote(const std::string& code, const std::string& type, const std::string& name,
                                           int32_t status) {
    auto made = std::make_shared<VTRealtime>();
    made->stock = std::make_shared<VTStock>();
    made->stock->stockCode = code;
    made->stock->setCodeType(type);
    made->stock->stockName = name;
    made->newPrice = 10.5;
    made->priceChangePercent = 0.0123f;
    made->tradeStatus = status;
    return made;
  }

  // The stack of the latest open() or openContainer(), replaced by each call. Tests use it to see
  // which screen is on top and to push or pop further ones.
  std::shared_ptr<UINavigationController> navigation;
};

TEST_F(TradeDynamicPageTest, AFriendsPageShowsTradesHoldingsWithPricesAndTheirAnalysis) {
  // The two rows deliberately mix types: "entrust_bs" is 1 and "2", "deal_price" is "34.5" and
  // 11.3. The page has to take both forms of each.
  peer_.setFixture("user", "func_transfer_qry",
                   answer(Json::array({{{"entrust_bs", 1}, {"stock_name", "恒生电子"}, {"stock_code", "600570"},
                                        {"stock_type", "XSHG.ESA"}, {"deal_price", "34.5"}},
                                       {{"entrust_bs", "2"}, {"stock_name", "平安银行"}, {"stock_code", "000001"},
                                        {"stock_type", "XSHE.ESA"}, {"deal_price", 11.3}}})));
  auto page = open(10087, 1);
  // The requests are independent and their answers come in no fixed order, so all four results are
  // waited for together. The analysis must also be non-empty, since an array may be there before
  // it has slices.
  ASSERT_TRUE(waitFor([&] {
    return page->tradeStockRealtimeArray && page->favoriteStockRealtimeArray && page->userInfoDict &&
           page->stockAnalysisDataArray && !page->stockAnalysisDataArray->empty();
  }));
  drain();
  // What went over the wire, with the types each function takes.
  EXPECT_EQ(peer_.lastBody("user", "func_user_query")["user_id"], 10087);
  EXPECT_EQ(peer_.lastBody("user", "func_transfer_qry")["user_id"], 10087);
  // This function takes the id as a string where the others take a number. Json comparison keeps
  // the types apart, so 10087 would not equal "10087" and a change of type fails here.
  EXPECT_EQ(peer_.lastBody("user", "func_track_query")["user_id"], "10087");
  EXPECT_EQ(peer_.lastBody("user", "func_stock_position_qry")["user_id"], 10087);
  EXPECT_EQ(peer_.lastBody("user", "func_user_stock_query")["user_id"], 10087);
  EXPECT_TRUE(peer_.requestsFor("trade", "func_stock_qry").empty()) << "another user's page never asks the own account";

  // Holdings carry their prices, paired by code; the analysis weighs them and adds the cash.
  const Json& holdings = *page->tradeStockBaseInfoArray;
  // The sizes are asserted before the loop because it indexes both lists by the same i: quote i
  // belongs to holding i, and the price of that quote must have been written into the holding as
  // "lastPrice".
  ASSERT_EQ(holdings.size(), 2u);
  ASSERT_EQ(page->tradeStockRealtimeArray->size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& paired = (*page->tradeStockRealtimeArray)[i];
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->stock->stockCode, holdings[i]["stock_code"]);
    EXPECT_DOUBLE_EQ(holdings[i]["lastPrice"].get<double>(), paired->newPrice);
  }
  // The values are fractions of the whole, so the slices of the holdings and the cash together
  // make 1. The tolerance allows for rounding in the division.
  double total = 0;
  bool cash = false;
  for (const auto& entry : *page->stockAnalysisDataArray) {
    total += entry["value"].get<double>();
    cash = cash || entry["title"] == "现金";
  }
  EXPECT_TRUE(cash);
  EXPECT_NEAR(total, 1.0, 1e-5);

  // Each entry is section, then header height and row height. Two transfers give 88, which is 44 a
  // row; the 0.1 of section 0 is the hairline used where no title is shown.
  const std::pair<long, std::pair<CGFloat, CGFloat>> heights[] = {
      {0, {0.1, 84}}, {1, {40, 88}}, {2, {40, 225}}, {3, {40, 90}}, {4, {40, 80}}};
  for (const auto& [section, expected] : heights) {
    EXPECT_FLOAT_EQ(headerHeight(*page, section), expected.first) << section;
    EXPECT_FLOAT_EQ(rowHeight(*page, section), expected.second) << section;
  }
  EXPECT_FALSE(page->bottomControlView->isHidden());
  EXPECT_FALSE(page->navigationItem().rightBarButtonItems().empty()) << "the settings button of a friend's page";
  auto settings = settingsPicture(*page);
  ASSERT_NE(settings, nullptr);
  EXPECT_FALSE(settings->isPlaceholder()) << "the settings button's picture is in the resources";
  EXPECT_EQ(settings->size(), CGSizeMake(22, 22)) << "a bar button's picture";
  EXPECT_TRUE(page->emptyViewHidden());
  EXPECT_EQ(page->topHead->nicknameLabel->text(), "股友");
  // The head of another user's page does not follow background changes, while that of the own page
  // does. The notification is posted so that the page goes through one before its picture is
  // drawn.
  EXPECT_FALSE(page->topHead->followsBackgroundUpdates);
  tavi::NotificationCenter::defaultCenter().post(kZUUpdateBackgroundNotification, nullptr, std::string("http://x/bg.png"));

  // The table is made tall enough to draw all sections in one picture: the rows take 567 points,
  // the four titles 160, and the hairline header with five footers 0.6, together 727.6 of the
  // 1300.
  page->tableView->setFrame(CGRectMake(0, 0, 375, 1300));
  page->view()->setFrame(CGRectMake(0, 0, 375, 1360));
  page->view()->layoutIfNeeded();
  renderToPng(*page->view(), "dynamics_friend_page_375");

  // Another appearance asks everything again.
  const size_t before = peer_.requestsFor("user", "func_user_query").size();
  page->viewWillDisappear(false);
  page->viewDidDisappear(false);
  page->viewWillAppear(false);
  EXPECT_TRUE(waitForRequests("func_user_query", before + 1));
}

TEST_F(TradeDynamicPageTest, TheOwnPageAsksTheSimulatedAccountAndItsQuotesASecondLater) {
  // No favourites, so that the header of section 4 can be compared with a friend's page in the
  // same state: the own page keeps its 40 points, the friend's shrinks to 0.1.
  peer_.setFixture("user", "func_user_stock_query", answer(Json::array()));
  auto page = open(10086, 0);
  ASSERT_TRUE(waitFor([&] { return page->tradeStockBaseInfoArray != nullptr; }));
  drain();
  const Json body = peer_.lastBody("trade", "func_stock_qry");
  EXPECT_EQ(body["company_id"], "9999");
  EXPECT_EQ(body["busin_account"], "S10086");
  EXPECT_EQ(body["fund_account"], "S10086");
  EXPECT_EQ(body["password"], ZUProfileManager::simulatorTradePassword());
  EXPECT_FALSE(body["password"].get<std::string>().empty()) << "read from the property list";
  // Checked after drain() and before the clock is moved: the holdings are there, and the delay is
  // what still holds the quotes back. Without this line the test would also pass if they were
  // asked at once.
  EXPECT_FALSE(page->tradeStockRealtimeArray) << "the quotes wait a second";
  tavi::advanceClock(1.0);
  ASSERT_TRUE(waitFor([&] { return page->tradeStockRealtimeArray != nullptr; }));
  EXPECT_TRUE(page->bottomControlView->isHidden());
  EXPECT_TRUE(page->navigationItem().rightBarButtonItems().empty());
  EXPECT_TRUE(page->topHead->followsBackgroundUpdates);
  EXPECT_FLOAT_EQ(headerHeight(*page, 4), 40) << "the own favourites header stays with none";
  EXPECT_FLOAT_EQ(rowHeight(*page, 4), 0);
  renderToPng(*navigation->view(), "dynamics_own_page_375");

  // The own id on a page opened as another user's hides the bar too.
  auto same = open(10086, 1);
  EXPECT_TRUE(same->bottomControlView->isHidden());
}

// The avatar chosen on 个人信息 (an upload, then the profile's "avastar", as that screen sends them)
// is the one the own page shows, also after the servers restart.
TEST_F(TradeDynamicPageTest, TheOwnPageShowsTheAvatarTheUserChoseAlsoAfterARestart) {
  // Read in binary mode because the bytes are later compared one for one with those the avatar
  // view holds. The check for an empty string catches a picture that could not be opened before it
  // is uploaded.
  std::ifstream file(tavi::sourceTreePath("peers/demo/avatars/10090.png"), std::ios::binary);
  const std::string picture((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(picture.empty());
  api_testing::Outcome uploaded;
  ZUHttpsRequestManager::manager().requestUploadFile(picture, "img", "user_headImage", uploaded.block());
  ASSERT_TRUE(waitFor(uploaded));
  ASSERT_TRUE(uploaded.result);
  // The upload yields just an id; the profile refers to the picture once the second request stores
  // that id under "avastar". The order is therefore fixed, and each step is waited for before the
  // next.
  const std::string ossId = (*uploaded.result)["data"]["oss_id"];
  api_testing::Outcome chosen;
  ZUHttpsRequestManager::manager().requestUpdateUserDataWithToken("at-test", "avastar", ossId, chosen.block());
  ASSERT_TRUE(waitFor(chosen));
  ASSERT_FALSE(chosen.error);

  // The avatar the own page shows: its address names the upload, and the picture is the one sent.
  auto shownAvatar = [&](const std::string& base) {
    // Used before and after the restart with the address of the server in question. rfind(base, 0)
    // == 0 tests that the address begins with that base, so a picture still shown from the other
    // server does not count. The image is tested for null before its bytes are read.
    peer_.setFixture("user", "func_user_stock_query", answer(Json::array()));
    auto page = open(10086, 0);
    const auto& view = page->topHead->avatarImageView;
    EXPECT_TRUE(waitFor([&] { return tavi::imageURLOfView(*view).rfind(base, 0) == 0 && view->image() &&
                                     view->image()->encodedData() == picture; }))
        << tavi::imageURLOfView(*view);
    return tavi::imageURLOfView(*view);
  };
  const std::string address = shownAvatar(peer_.baseUrl());
  EXPECT_NE(address.find(ossId), std::string::npos) << address;
  renderToPng(*navigation->view(), "dynamics_own_page_new_avatar_375");

  // Both the memory and the disk cache are emptied; otherwise the second page could show the
  // picture downloaded earlier, and the test would say nothing about what the restarted server
  // kept.
  tavi::WebImageCache::shared().clear();
  tavi::WebImageCache::shared().clearDisk();
  api_testing::RestartedApiPeer restarted(keptOptions());
  restarted.peer.acceptAccessToken(tavi::ApiPeer::kDemoUserId, "at-test");  // the sign-in the client kept
  // The two servers may have different base addresses, so the old base is cut off and the new one
  // put before the same path. Equality then means that the upload is still known under the same
  // name.
  EXPECT_EQ(shownAvatar(restarted.peer.baseUrl()), restarted.peer.baseUrl() + address.substr(peer_.baseUrl().size()));
}

// The own page's holdings come from the simulated account: each is asked of the quote server under
// its code type, so every slice of 持仓分析 but the cash is named by its industry.
TEST_F(TradeDynamicPageTest, TheOwnHoldingsAnalysisNamesTheIndustryOfEveryHolding) {
  peer_.useTradeDesk();  // the simulated account as scripts/run serves it
  auto page = open(10086, 0);
  ASSERT_TRUE(waitFor([&] { return page->stockAnalysisDataArray && !page->stockAnalysisDataArray->empty(); }));
  drain();
  // A set drops the order and repeats of the slices, and comparing it whole also excludes extra
  // titles: a holding whose industry was not found would add a fourth name or leave one out.
  std::set<std::string> titles;
  for (const auto& entry : *page->stockAnalysisDataArray) titles.insert(entry["title"].get<std::string>());
  EXPECT_EQ(titles, (std::set<std::string>{"现金", "软件与芯片", "银行"})) << "恒生电子 and 平安银行, each by its industry";
}

TEST_F(TradeDynamicPageTest, SectionsFollowWhatTheServerGave) {
  Json many = Json::array();
  // 45 rows, with the codes 600000 to 600044, to go past the limit of 30. At 44 points a row the
  // capped list is 30 × 44 = 1320 high; uncapped it would be 1980.
  for (int i = 0; i < 45; ++i) many.push_back(Json{{"entrust_bs", 1}, {"stock_name", "股"}, {"stock_code", std::to_string(600000 + i)}});
  peer_.setFixture("user", "func_transfer_qry", answer(many));
  peer_.setFixture("user", "func_stock_position_qry", answer(Json::array()));
  peer_.setFixture("user", "func_user_stock_query", answer(Json::array()));
  auto page = open(10087, 1);
  ASSERT_TRUE(waitFor([&] { return page->userTransferArray && page->userInfoDict; }));
  // The empty lists are waited for by their requests rather than by a field of the page, since an
  // empty answer need not leave a visible change to wait for.
  ASSERT_TRUE(waitForRequests("func_user_stock_query", 1) && waitForRequests("func_stock_position_qry", 1));
  drain();
  EXPECT_EQ(page->userTransferArray->size(), 30u);
  EXPECT_FLOAT_EQ(rowHeight(*page, 1), 1320);
  EXPECT_FLOAT_EQ(headerHeight(*page, 2), 0.1);
  EXPECT_FLOAT_EQ(rowHeight(*page, 2), 0);
  EXPECT_FLOAT_EQ(headerHeight(*page, 3), 0.1);
  EXPECT_FLOAT_EQ(rowHeight(*page, 3), 1);
  EXPECT_FLOAT_EQ(headerHeight(*page, 4), 0.1) << "a friend's page without favourites";
  EXPECT_TRUE(page->emptyViewHidden()) << "the transfers fill the page";
  // Each head is no taller than the room the table gives it: an empty section's would lie over the next one's.
  for (long section = 1; section <= 4; ++section) {
    auto head = page->viewForHeaderInSection(*page->tableView, section);
    ASSERT_TRUE(head);
    EXPECT_LE(head->frame().size.height, headerHeight(*page, section)) << "section " << section;
  }

  // Holdings that become empty on a refresh keep the ones shown.
  peer_.removeFixture("user", "func_stock_position_qry");
  page->requestUserStockListOther();
  ASSERT_TRUE(waitFor([&] { return page->tradeStockBaseInfoArray != nullptr; }));
  peer_.setFixture("user", "func_stock_position_qry", answer(Json::array()));
  page->requestUserStockListOther();
  ASSERT_TRUE(waitForRequests("func_stock_position_qry", 3));
  drain();
  EXPECT_EQ(page->tradeStockBaseInfoArray->size(), 2u);
}

TEST_F(TradeDynamicPageTest, CopyingHoldingsWaitsForQuotesAndMarksHaltedStocks) {
  auto page = open(10087, 1);
  // The fields of the page are set by hand in this test, so the outcome does not hang on the
  // network. With no quotes a message is shown, and moving the clock by the second that opening
  // takes proves that nothing follows it.
  page->tradeStockRealtimeArray = nullptr;
  tavi::tapButton(page->stockCopyButton);
  EXPECT_EQ(overlayText(page->view()), "好友没有持仓，无法进行复制");
  tavi::advanceClock(1.0);
  EXPECT_TRUE(Opened::shared().copyItems.empty());

  // Status 0 gives the sign "0", while 7 and 21 both give "1". The third quote has no name and
  // drops out, so the fourth becomes item 2: the indexes of the items and of the quotes agree only
  // up to the gap.
  page->tradeStockRealtimeArray = std::make_shared<std::vector<std::shared_ptr<VTRealtime>>>(std::vector{
      quote("600570", "XSHG.ESA", "恒生电子", 0), quote("000002", "XSHE.ESA", "万科A", 7),
      quote("300059", "XSHE.ESA", "", 0), quote("601012", "XSHG.ESA", "隆基绿能", 21)});
  tavi::tapButton(page->stockCopyButton);
  tavi::runPendingTasks();
  tavi::advanceClock(1.0);
  ASSERT_EQ(Opened::shared().copyItems.size(), 1u);
  const Json& items = Opened::shared().copyItems[0];
  ASSERT_EQ(items.size(), 3u) << "a quote without a name is skipped";
  const char* signs[] = {"0", "1", "1"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i]["sign"], signs[i]) << i;
    EXPECT_EQ(items[i]["selected"], "1");
    EXPECT_EQ(items[i]["sharesNum"], "100");
    // Price and change are passed on as numbers, while the sign, the selection and the share count
    // are strings. The receiving screen gets this mix, so neither kind should be turned into the
    // other.
    EXPECT_TRUE(items[i]["price"].is_number());
    EXPECT_TRUE(items[i]["priceChangePercent"].is_number());
  }
  EXPECT_EQ(items[1]["shares"], "万科A");
  EXPECT_EQ(items[1]["sharesCode"], "000002");
  EXPECT_EQ(navigation->topViewController()->className(), kZUPositionAndBuyClass);
}

TEST_F(TradeDynamicPageTest, OnlyThePageOnTopOpensWhatARowAsksAndTheOfficialAccountCannotBeDeleted) {
  // Set before either page is opened, so both get this record for their user; only the upper
  // page's is looked at.
  peer_.setFixture("user", "func_user_query", Json{{"error_no", 0}, {"error_info", ""}, {"user_id", 15}, {"nick_name", "塔维官方"},
                                                   {"mobile_no", "13800000000"}});
  auto lower = open(10087, 1);
  // Built without open(), which would replace the stack. Both pages must be alive in the same
  // stack, so that both could react to the notification and the lower one has to hold back.
  auto upper = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(ZUScreenWithClass<ZUUserPageScreen>(
      kZUMyTradeDynamicClass, [](ZUUserPageScreen& s) {
        s.setUserId(15);
        s.setFrom(1);
      }));
  navigation->pushViewController(upper, false);
  upper->view()->layoutIfNeeded();
  ASSERT_TRUE(waitFor([&] { return upper->userInfoDict != nullptr; }));

  auto stock = std::make_shared<VTStock>();
  stock->stockCode = "600570";
  tavi::NotificationCenter::defaultCenter().post(kZUStockDetailNotification, nullptr, stock);
  tavi::advanceClock(1.0);
  // Had both pages reacted there would be two entries. The next check compares pointers, so the
  // detail screen must receive the very stock object that was posted, not an equal copy.
  ASSERT_EQ(Opened::shared().stockDetails.size(), 1u) << "one push, by the page on top";
  EXPECT_EQ(Opened::shared().stockDetails[0], stock);
  // Takes the stock's screen off again so that the upper page is on top, from where the settings
  // are then opened.
  navigation->popViewControllerAnimated(false);

  upper->actionDynamicSetting();
  tavi::advanceClock(1.0);
  auto settings = std::dynamic_pointer_cast<ZUMyTradeDynamicSettingViewController>(navigation->topViewController());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->userId, 15);
  EXPECT_FALSE(settings->canDelete) << "the official account";
  EXPECT_TRUE(settings->deleteButton->isHidden());
}

TEST_F(TradeDynamicPageTest, AStockRatioThatComesAfterTheAnalysisReweighsIt) {
  // The record first says nothing of the ratio: whatever the order of the answers, the analysis
  // holds everything in cash.
  const Json record{{"error_no", 0}, {"error_info", ""}, {"user_id", 10087}, {"nick_name", "股友"}};
  peer_.setFixture("user", "func_user_query", record);
  auto page = open(10087, 1);
  ASSERT_TRUE(waitFor([&] { return page->userInfoDict && page->stockAnalysisDataArray && !page->stockAnalysisDataArray->empty(); }));
  drain();
  // Reads the array of the page anew on each call, since a new weighing may replace it. The cash
  // starts at -1, so a missing cash slice fails the comparison instead of passing for 0, and the
  // sum is checked each time.
  auto cashOf = [&] {
    double cash = -1, total = 0;
    for (const auto& entry : *page->stockAnalysisDataArray) {
      total += entry["value"].get<double>();
      if (entry["title"] == "现金") cash = entry["value"].get<double>();
    }
    EXPECT_NEAR(total, 1.0, 1e-5);
    return cash;
  };
  EXPECT_NEAR(cashOf(), 1.0, 1e-6);

  // The ratio comes after the analysis completed: the shares follow it.
  Json withRatio = record;
  // With a ratio of 0.75 the holdings share 0.75 and the cash is 1 − 0.75 = 0.25. Just the user
  // record is asked again, so the new shares have to come from the holdings and industries of the
  // last completed run.
  withRatio["stock_ratio"] = 0.75;
  peer_.setFixture("user", "func_user_query", withRatio);
  page->requestUserInfo();
  // An exact comparison is sound here because 0.75 has an exact binary form; a ratio such as 0.7
  // would depend on how it was parsed.
  ASSERT_TRUE(waitFor([&] { return page->stockRatio == 0.75; }));
  drain();
  EXPECT_NEAR(cashOf(), 0.25, 1e-6) << "the pie agrees with the 75.00% the brief row shows";
}

TEST_F(TradeDynamicPageTest, AFriendsPageInTheContainerShowsItsHeadBelowTheBar) {
  auto container = openContainer(1);
  ASSERT_TRUE(container);
  ASSERT_TRUE(waitFor([&] { return container->dynamicVC != nullptr; }));
  drain();
  window()->layoutIfNeeded();
  auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(container->dynamicVC);
  ASSERT_TRUE(page);
  // Both rectangles are converted to window coordinates (nullptr as the target), because the head
  // lies inside a scrolling table and the bar in another branch of the view tree; their own frames
  // could not be compared.
  const CGRect head = page->topHead->convertRectToView(page->topHead->bounds(), nullptr);
  const CGRect bar = navigation->navigationBar()->convertRectToView(navigation->navigationBar()->bounds(), nullptr);
  EXPECT_GE(head.origin.y, CGRectGetMaxY(bar)) << "the avatar and name show whole, not under the bar";
  // The table starts scrolled by minus the height the bar covers: were the bar to end at 64, the
  // offset at rest would be -64, and content point 0 would lie just below it.
  EXPECT_EQ(page->tableView->contentOffset().y, -CGRectGetMaxY(bar)) << "at rest at the top";
}

// A person scrolls a friend's page up a step at a time: the head and the analysis go under the bar
// and show nowhere above it, the status bar's strip over the bar included.
TEST_F(TradeDynamicPageTest, AFriendsPageScrolledUpShowsNothingOverTheBar) {
  auto page = friendsPageWithItsAnalysis();
  ASSERT_TRUE(page);
  auto bar = navigation->navigationBar();
  const CGFloat barBottom = CGRectGetMaxY(bar->convertRectToView(bar->bounds(), nullptr));
  const CGFloat width = window()->bounds().size.width;
  CGFloat offset = page->tableView->contentOffset().y;
  // Each step draws the finger up 60 points, so the three move the page by at most 180. Starting
  // from minus the bar's bottom, that has to bring the offset above 0 by the end. The clock is
  // advanced after each drag so that the scroll has come to rest before it is measured.
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    tavi::drag(window(), CGPointMake(width / 2, 420), CGPointMake(width / 2, 360), 10, 0.1);  // slowly: no fling
    tavi::advanceClock(2.0);
    window()->layoutIfNeeded();
    ASSERT_GT(page->tableView->contentOffset().y, offset) << "the page scrolled up at step " << step;
    offset = page->tableView->contentOffset().y;
    // Only findings of content over the bar count here; other kinds are left alone. ADD_FAILURE
    // does not stop the test, so one run reports each such view at each step.
    for (const auto& finding : tavi::checkScreen(*window())) {
      if (finding.kind == tavi::ScreenFinding::Kind::OverBar) ADD_FAILURE() << finding.toString();
    }
    // What a person sees above the bar's bottom is the bar alone: the strip above it in the bar's
    // colour, and nothing of the page.
    const CGImage picture = UIViewRenderer::imageOfView(*window(), 1);
    // The picture is drawn at scale 1, so a pixel is a point and the bounds of the views serve as
    // pixel positions. The rows from 0 to the top of the bar are scanned, and each dot that is not
    // exactly white counts as the page's.
    int pageDots = 0;
    for (int y = 0; y < static_cast<int>(bar->frame().origin.y); ++y) {
      for (int x = 0; x < static_cast<int>(width); ++x) pageDots += picture.pixelAt(x, y) == UIColor::whiteColor() ? 0 : 1;
    }
    EXPECT_EQ(pageDots, 0) << "the page shows in the strip above the bar";
    renderToPng(*window(), "dynamics_friend_page_scrolled_" + std::to_string(step));
  }
  EXPECT_GT(offset, 0) << "the head went under the bar (it ends at " << barBottom << ")";
}

// A finger laid on the legend of 持仓分析, whose few rows fit, and drawn up: the page scrolls.
TEST_F(TradeDynamicPageTest, ADragThatStartsOnTheAnalysisLegendScrollsThePage) {
  auto page = friendsPageWithItsAnalysis();
  ASSERT_TRUE(page);
  auto analysis = tavi::findView<ZUStockHoldAnalysisView>(window());
  ASSERT_TRUE(analysis);
  auto legend = analysis->tableView();
  // An empty legend would have no rows under the finger, so the drag would not try the case in
  // question.
  ASSERT_GT(legend->numberOfRowsInSection(0), 0);
  const CGRect shown = legend->convertRectToView(legend->bounds(), nullptr);
  const CGPoint from = CGPointMake(CGRectGetMidX(shown), CGRectGetMidY(shown));
  // Without this check the drag could start on some other view and scroll the page for the wrong
  // reason. The hit may be a cell or a label inside the legend, hence the test for a descendant.
  auto hit = window()->hitTest(from, nullptr);
  ASSERT_TRUE(hit && hit->isDescendantOfView(legend.get())) << "the finger lands on the legend";
  const CGFloat before = page->tableView->contentOffset().y;
  tavi::drag(window(), from, CGPointMake(from.x, from.y - 80), 10, 0.1);  // slowly: no fling
  tavi::advanceClock(2.0);
  EXPECT_GT(page->tableView->contentOffset().y, before) << "the page scrolled";
}

TEST_F(TradeDynamicPageTest, TheContainerEmbedsThePageTheRelationCallsFor) {
  // One row per answer. "1" is given as a string and the others as numbers, so both forms are
  // covered. `from` is compared just where a trade page is embedded; for the strangers and for 4,
  // a value with no page of its own, the 0 is a filler.
  struct Case {
    Json relation;
    const char* embedded;  // "" for none
    long long from;
    std::optional<long long> strangerFlag;
    bool settingsButton;
  };
  const Case cases[] = {
      {0, kZUMyTradeDynamicClass, 0, std::nullopt, false}, {"1", kZUMyTradeDynamicClass, 1, std::nullopt, true},
      {2, kZUStrangerDynamicClass, 0, 1, false},           {3, kZUStrangerDynamicClass, 0, 2, false},
      {4, "", 0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relation.dump());
    // The cases share one server and one record of opened screens. Without clearing the requests,
    // the wait below would be met at once by the request of the case before.
    Opened::shared() = {};
    peer_.clearRequests();
    auto container = openContainer(c.relation);
    ASSERT_TRUE(container);
    // The request is waited for rather than the embedded page, because the relation 4 embeds none
    // and such a wait would run out.
    ASSERT_TRUE(waitForRequests("func_is_friend_ship", 1));
    drain();
    EXPECT_EQ(peer_.lastBody("user", "func_is_friend_ship")["to_user_id"], "10087");
    if (*c.embedded == '\0') {
      EXPECT_FALSE(container->dynamicVC);
    } else {
      ASSERT_TRUE(container->dynamicVC);
      EXPECT_EQ(container->dynamicVC->className(), c.embedded);
      // The page must be a child of the container and not merely be held by it, so that appearance
      // and layout reach it through the container.
      EXPECT_EQ(container->dynamicVC->parentViewController(), container);
      if (auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(container->dynamicVC)) {
        EXPECT_EQ(page->from, c.from);
        EXPECT_EQ(page->userId, 10087);
      }
    }
    // The match flag is the relation less one: 2 gives 1 and 3 gives 2. Cases without a flag embed
    // no stranger's page, so the cast is not tried for them.
    if (c.strangerFlag) {
      auto stranger = std::dynamic_pointer_cast<ZUStrangerDynamicViewController>(container->dynamicVC);
      ASSERT_TRUE(stranger);
      EXPECT_EQ(stranger->matchFlag, *c.strangerFlag);
      EXPECT_EQ(stranger->userId, 10087);
    }
    // Looked for on the container's own navigation item, since the container is the screen on the
    // stack and the embedded page's item would not show in the bar. Of these relations just the
    // friendship has the button.
    EXPECT_EQ(!container->navigationItem().rightBarButtonItems().empty(), c.settingsButton);
    if (c.settingsButton) {
      auto settings = settingsPicture(*container);
      ASSERT_NE(settings, nullptr);
      EXPECT_FALSE(settings->isPlaceholder());
    }
  }
}

}  // namespace zu_my_trade_dynamic_view_controller_test
