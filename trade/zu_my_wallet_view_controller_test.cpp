// The wallet against the desk's points: the balance, the records page by page, how a record reads,
// and the help page's address.
#include "trade/zu_my_wallet_view_controller.h"

#include "app/zu_base_web_view_controller.h"
#include "app/zu_custom_refresh.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "trade/trade_test_support.h"
#include "trade/zu_trade_common.h"

#include <set>

namespace {

using trade_test::Json;

// Fixture for the wallet tests. open() has to run before positions(), because positions() reads
// wallet_, which stays null until open() sets it.
class WalletTest : public trade_test::TradeFixture {
 protected:
  std::shared_ptr<ZUMyWalletViewController> open() {
    // A plain controller goes in first, so the wallet is pushed on top of it the way a user would
    // reach it, not shown as the root.
    show(tavi::makeUI<ZUBaseViewController>());
    // The factory makes the wallet from its class name and returns a base type, so the cast gives
    // null if that name yields another class.
    auto wallet = std::dynamic_pointer_cast<ZUMyWalletViewController>(
        ZUViewControllerFactory::viewControllerWithClass("ZUMyWalletViewController"));
    navigation_->pushViewController(wallet, false);
    tavi::runPendingTasks();
    wallet_ = wallet;
    return wallet;
  }
  // The cursors of the records shown, in list order. Each record must carry position_str as a
  // string, or the JSON conversion throws.
  std::vector<std::string> positions() const {
    std::vector<std::string> out;
    for (const auto& row : wallet_->userArray()) out.push_back(row["position_str"]);
    return out;
  }
  // The body of the i-th records request, counted from 0 for the first page. at() throws if that
  // request has not been made, so tests wait for the request count first.
  Json pageBody(size_t i) const { return bodies("func_user_mod_water", "user").at(i); }
  std::shared_ptr<ZUMyWalletViewController> wallet_;
};

// The peer holds 25 records in pages of ten: 10 on opening, then 20, then 25. The two further
// pulls bring empty pages, which must leave both the list and the cursor alone.
TEST_F(WalletTest, RecordsComePageByPageAfterTheLastPosition) {
  auto wallet = open();
  ASSERT_TRUE(waitForCount("func_user_mod_water", 1, "user"));
  ASSERT_TRUE(runUntil([&] { return wallet->userArray().size() == 10; }));
  EXPECT_EQ(pageBody(0), (Json{{"access_token", "at-test"}})) << "the first page sends no cursor";
  EXPECT_EQ(wallet->positionStr(), "P0010");
  // Entry by entry, the cursor a pull sends and the list size after it. Pull 0 sends P0010 and
  // reaches 20, pull 1 sends P0020 and reaches 25, and pulls 2 and 3 both send P0025 and add
  // nothing.
  const char* expected[] = {"P0010", "P0020", "P0025", "P0025"};
  const size_t sizes[] = {20, 25, 25, 25};
  for (int pull = 0; pull < 4; ++pull) {
    wallet->loadMoreDatas();
    // The opening page is request 1, so pull 0 is request 2, whose body has index 1.
    ASSERT_TRUE(waitForCount("func_user_mod_water", static_cast<size_t>(pull) + 2, "user"));
    EXPECT_EQ(pageBody(static_cast<size_t>(pull) + 1), (Json{{"position_str", expected[pull]}, {"access_token", "at-test"}}));
    ASSERT_TRUE(runUntil([&] { return wallet->userArray().size() == sizes[pull]; }));
  }
  // Received order, first page first, nothing twice.
  const auto shown = positions();
  EXPECT_EQ(shown.front(), "P0001");
  EXPECT_EQ(shown.back(), "P0025");
  // A set drops repeats, so 25 distinct positions together with the 25 rows below show that no
  // record was added twice.
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), 25u);
  EXPECT_EQ(wallet->tableView()->numberOfRowsInSection(2), 25);
}

// An empty page and no answer at all are different states: "" lets the next pull go out, while a
// missing cursor does not.
TEST_F(WalletTest, AnEmptyFirstPageLeavesAnEmptyCursorThatTheNextPullSends) {
  // This has to be set before open(), since opening the wallet already asks for the first page.
  apiPeer().setFixture("user", "func_user_mod_water", Json{{"error_no", 0}, {"data_list", Json::array()}});
  auto wallet = open();
  ASSERT_TRUE(runUntil([&] { return wallet->positionStr().has_value(); }));
  EXPECT_EQ(*wallet->positionStr(), "");
  EXPECT_TRUE(wallet->userArray().empty());
  // Here error_no, mod_type and mod_amount are strings, where the answer above had a numeric
  // error_no; the wallet has to take both forms.
  apiPeer().setFixture("user", "func_user_mod_water",
                       Json{{"error_no", "0"},
                            {"data_list", Json::array({Json{{"position_str", "X1"}, {"mod_type", "1"}, {"mod_amount", "30"}}})}});
  wallet->loadMoreDatas();
  ASSERT_TRUE(runUntil([&] { return wallet->userArray().size() == 1; }));
  // The empty cursor is sent as a field of its own, unlike the first page, which leaves
  // position_str out.
  EXPECT_EQ(pageBody(1), (Json{{"position_str", ""}, {"access_token", "at-test"}}));
  EXPECT_EQ(wallet->positionStr(), "X1");
}

// The delayed answer keeps the first page outstanding while the pull is made. The pull must be
// neither lost nor sent without a cursor.
TEST_F(WalletTest, APullBeforeTheFirstPageWaitsForIt) {
  auto late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
  late.delay = 0.5;
  apiPeer().script("user", "func_user_mod_water", late);
  auto wallet = open();
  // Pulled while the first page is on its way: no cursor to send yet, so it goes after that page.
  wallet->loadMoreDatas();
  // The second request appears without another pull, and its cursor P0010 shows that it was made
  // after the first page had been taken in. Ten records from each page make 20.
  ASSERT_TRUE(waitForCount("func_user_mod_water", 2, "user"));
  EXPECT_EQ(pageBody(1), (Json{{"position_str", "P0010"}, {"access_token", "at-test"}}));
  ASSERT_TRUE(runUntil([&] { return wallet->userArray().size() == 20; }));
}

// After an error answer the cursor stays unset, so a later pull has nothing to continue from and
// sends no request.
TEST_F(WalletTest, AFailedFirstPageShowsNoRecordsAndNoCursor) {
  apiPeer().script("user", "func_user_mod_water", tavi::ApiScript::failure(3, "系统繁忙"));
  auto wallet = open();
  ASSERT_TRUE(waitForCount("func_user_mod_water", 1, "user"));
  // There is no change to wait for when nothing should happen, so a fixed pause gives the failed
  // answer time to be handled.
  settle(0.2);
  EXPECT_TRUE(wallet->userArray().empty());
  EXPECT_FALSE(wallet->positionStr().has_value());
  wallet->loadMoreDatas();
  settle(0.2);
  EXPECT_EQ(count("func_user_mod_water", "user"), 1u);
}

// Renders a record cell directly, without any page from the peer, so that the day, sign, colour
// and icon can be checked against exact input.
TEST_F(WalletTest, ARecordReadsItsShanghaiDayAndItsSign) {
  auto wallet = open();
  wallet->tableView()->registerNib("ZURecordTableViewCell", "RecordCell");
  auto cell = std::dynamic_pointer_cast<ZURecordTableViewCell>(
      wallet->tableView()->dequeueReusableCellWithIdentifier("RecordCell", {2, 0}));
  ASSERT_TRUE(cell);
  // 2023-11-14 00:30 in Shanghai is still the 13th in UTC.
  const double midnightThirty = 1'699'893'000'000.0;
  struct Case {
    Json record;
    const char* bean;
    UIColor colour;
    const char* icon;
  };
  // Both records carry the same moment in milliseconds, once as a number and once as a string.
  // Formatting in UTC would give 2023.11.13 and fail.
  const Case cases[] = {
      {Json{{"occur_time", midnightThirty}, {"mod_type", 0}, {"mod_amount", 50}, {"mod_source", "每日签到"}}, "+50",
       UIColor(1.0, 0.5, 0, 1), "icon_wallet_orange"},
      {Json{{"occur_time", "1699893000000"}, {"mod_type", "1"}, {"mod_amount", "50"}, {"mod_source", "提问"}}, "-50",
       trade::rgb(80, 202, 112), "icon_wallet_green"},
  };
  // One cell renders both records in turn, as a reused row would, so the second must replace the
  // sign, colour and icon the first left behind.
  for (const auto& c : cases) {
    cell->render(c.record);
    EXPECT_EQ(cell->time.lock()->text(), "2023.11.14");
    EXPECT_EQ(cell->bean.lock()->text(), c.bean);
    EXPECT_EQ(cell->bean.lock()->textColor(), c.colour);
    EXPECT_EQ(cell->circle.lock()->image()->name(), c.icon);
    EXPECT_EQ(cell->text.lock()->text(), c.record["mod_source"]);
  }
}

TEST_F(WalletTest, TheBalanceComesOnceAndTheHelpPageGetsItsAddressAtTheTap) {
  auto wallet = open();
  // Laying out the table makes its visible rows; before that there may be no cell to find at the
  // balance row.
  wallet->tableView()->layoutIfNeeded();
  auto balance = std::dynamic_pointer_cast<ZUModHeaderCell>(wallet->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(balance);
  ASSERT_TRUE(runUntil([&] { return balance->headerView->modLabel.lock()->text() == "1280"; }));
  // Comparing the whole list of bodies, not just its first entry, also proves that the balance was
  // asked only once.
  EXPECT_EQ(bodies("func_user_point_query", "user"), (std::vector<Json>{Json{{"access_token", "at-test"}}}));
  EXPECT_EQ(wallet->title(), "我的钱包");

  tavi::tapButton(balance->headerView->helpButton.lock());
  auto help = std::dynamic_pointer_cast<ZUBaseWebViewController>(navigation_->topViewController());
  ASSERT_TRUE(help);
  EXPECT_EQ(help->title(), "帮助中心");
  // The token in the address is the session's own, and the host is the test peer's, so the address
  // cannot be a fixed constant.
  EXPECT_EQ(help->urlString, apiPeer().baseUrl() + "/user/html/help/question_detail.html?helpindex=6&access_token=at-test");
  EXPECT_TRUE(help->hidesBottomBarWhenPushed());
}

TEST_F(WalletTest, TheGiftCardsOnlySayExchangingIsNotOfferedYet) {
  auto wallet = open();
  wallet->tableView()->layoutIfNeeded();
  auto gifts = wallet->tableView()->cellForRowAtIndexPath({1, 0});
  ASSERT_TRUE(gifts);
  // Each level builds its content in its own layout: the table its rows, the cell its carousel,
  // the carousel its cards. Skipping a level would leave no card to tap.
  gifts->layoutIfNeeded();
  for (const auto& carousel : tavi::findViews<CarouselView>(gifts)) carousel->layoutIfNeeded();
  auto cards = tavi::findViews<ZUMyWalletGiftView>(gifts);
  ASSERT_FALSE(cards.empty());
  tavi::tapButton(cards.front()->button.lock());
  auto alert = tavi::topAlert();
  ASSERT_TRUE(alert);
  // The alert has no title at all, which is not the same as an empty one.
  EXPECT_EQ(alert->alertTitle(), std::nullopt);
  EXPECT_EQ(alert->alertMessage(), "暂不支持兑换，敬请期待");
  auto header = std::dynamic_pointer_cast<ZUWalletSectionHeaderView>(wallet->tableView()->headerViewForSection(1));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->titleLabel.lock()->text(), "兑换礼品");
}

}  // namespace
