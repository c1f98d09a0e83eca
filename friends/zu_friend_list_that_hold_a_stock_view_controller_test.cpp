// The friends who hold a stock: one avatar per friend, one row per trade, and an avatar's page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/zu_screen_routes.h"
#include "friends/dynamics/zu_my_trade_dynamic_view_controller.h"
#include "friends/friends_test_support.h"
#include "friends/zu_friend_list_that_hold_a_stock_view_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "quotekit/model/stock.h"

namespace {

using friends_testing::Json;

// `bs` and `price` are Json so that a test can send the same field as a number or as text, such as
// 2 and "1", or 12.3 and "12.5". The avatar and the time are the same in every record, so rows
// differ only by the arguments.
Json trade(long long id, const std::string& nick, Json bs, Json price) {
  return Json{{"user_id", id}, {"nick_name", nick}, {"user_avatar", ""}, {"entrust_bs", std::move(bs)},
              {"deal_price", std::move(price)}, {"score", 1765843200000LL}};
}

class HoldersTest : public ::testing::Test, public friends_testing::FriendsFixture {
 protected:
  std::shared_ptr<ZUFriendListThatHoldAStockViewController> open(Json trades) {
    auto stock = std::make_shared<VTStock>();
    stock->stockCode = "600570";
    stock->stockName = "恒生电子";
    stock->setCodeType("XSHG.ESA");
    // The screen is made through its route and filled through the route's setters, as another
    // screen would do it. The cast back to the concrete class gives null if the route builds
    // something else.
    auto screen = std::dynamic_pointer_cast<ZUFriendListThatHoldAStockViewController>(
        ZUScreenWithClass<ZUFriendListThatHoldAStockScreen>(kZUFriendListThatHoldAStockClass, [&](ZUFriendListThatHoldAStockScreen& s) {
          s.setFriendTransferArray(std::make_shared<const Json>(std::move(trades)));
          s.setStock(stock);
        }));
    EXPECT_TRUE(screen);
    navigation = tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>());
    window()->setRootViewController(navigation);
    navigation->pushViewController(screen, false);
    // Layout is forced here so that the tests can ask the table for cells as soon as this returns.
    screen->view()->layoutIfNeeded();
    return screen;
  }
  std::shared_ptr<ZUFriendListThatHoldAStockGridCell> grid(ZUFriendListThatHoldAStockViewController& screen) {
    return std::dynamic_pointer_cast<ZUFriendListThatHoldAStockGridCell>(
        screen.tableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
  }
  std::shared_ptr<UINavigationController> navigation;
};

TEST_F(HoldersTest, EachFriendOnceAndEveryTradeAsARow) {
  // Four trades by two friends: id 7 comes three times and id 9 once. That makes four rows but two
  // avatars, 7 before 9 because 7 appears first.
  auto screen = open(Json::array({trade(7, "老周", 1, 12.3), trade(7, "老周", 2, "12.5"), trade(9, "邻座", "1", 30),
                                  trade(7, "老周", 1, 11)}));
  EXPECT_EQ(screen->numberOfRowsInSection(*screen->tableView, 1), 4);
  EXPECT_EQ(screen->heightForRowAtIndexPath(*screen->tableView, NSIndexPath::indexPathForRow(0, 0)), 131);
  EXPECT_EQ(screen->heightForRowAtIndexPath(*screen->tableView, NSIndexPath::indexPathForRow(0, 1)), 60);
  EXPECT_EQ(screen->heightForHeaderInSection(*screen->tableView, 1), 30);
  auto head = std::dynamic_pointer_cast<ZUFriendListThatHoldAStockHeadView>(screen->viewForHeaderInSection(*screen->tableView, 1));
  EXPECT_EQ(head->titleLabel->text(), "近7天好友交易记录");
  auto cell = grid(*screen);
  ASSERT_TRUE(cell);
  ASSERT_EQ(cell->friendCount(), 2u);
  EXPECT_EQ((*cell->solveFriendTransferArray)[0]["user_id"], 7);
  EXPECT_EQ((*cell->solveFriendTransferArray)[1]["user_id"], 9);

  struct Row {
    long index;
    const char* direction;
    const char* price;
  };
  // Row 0 sends numbers, row 1 sends its price as text and row 2 its direction as text. All must
  // read alike, with two decimals: 12.3 becomes "12.30" and "12.5" becomes "12.50".
  for (const Row& r : {Row{0, "买", "12.30 成交"}, Row{1, "卖", "12.50 成交"}, Row{2, "买", "30.00 成交"}}) {
    auto row = std::dynamic_pointer_cast<ZUFriendListThatHoldAStockListCell>(
        screen->tableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(r.index, 1)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->directionLabel->text(), r.direction);
    EXPECT_EQ(row->priceLabel->text(), r.price);
    EXPECT_EQ(row->dateLabel->text().size(), 10u) << "yyyy-MM-dd";
  }
  renderToPng(*navigation->view(), "friends_holders_375");

  // An avatar opens that friend's page.
  cell->didSelectItemAtIndexPath(*cell->collectionView, NSIndexPath::indexPathForItem(1, 0));
  tavi::advanceClock(1.0);
  auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(navigation->topViewController());
  ASSERT_TRUE(page);
  // Item 1 is the second friend, 9, and not the second record, which belongs to 7. The tap must
  // therefore look the id up in the list without repeats.
  EXPECT_EQ(page->userId, 9);
  EXPECT_EQ(page->from, 1);
}

TEST_F(HoldersTest, TheFirst501RecordsMakeTheAvatars) {
  Json many = Json::array();
  // All 600 ids differ, 1000 to 1599, so dropping repeats removes nothing and the limit alone
  // brings the avatars down to 501. The rows have no such limit and stay at 600.
  for (int i = 0; i < 600; ++i) many.push_back(trade(1000 + i, "友" + std::to_string(i), 1, 1));
  auto screen = open(many);
  EXPECT_EQ(grid(*screen)->friendCount(), 501u);
  EXPECT_EQ(screen->numberOfRowsInSection(*screen->tableView, 1), 600);

  // With no trades the avatar row is still there, holding zero items; only the trade rows vanish.
  auto empty = open(Json::array());
  EXPECT_EQ(grid(*empty)->friendCount(), 0u);
  EXPECT_EQ(empty->numberOfRowsInSection(*empty->tableView, 1), 0);
}

}  // namespace
