/*
 * Drives the match-by-holdings screen with taps, a controlled clock and scripted server answers,
 * and checks both what it shows and what it sends. Most tests go through open(), which pushes the
 * screen and waits for the find button, then pick stocks with choose() and script a position
 * before tapping that button. Requests are read back from peer_, while the trade screen doubles
 * note how they were opened in one static record that SetUp() empties. Answers, tag deletions and
 * animations land later, so the tests wait, run pending tasks or advance the clock before
 * checking. Cell sizes, the sex mark and the income line are tested without the whole screen.
 */
#include "match/zu_match_stock_view_controller.h"

#include "account/profile/zu_profile_manager.h"
#include "quotekit/views/rise_fall_colors.h"
#include "match/match_test_support.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "quotekit/model/realtime.h"
#include "trade/trade_routes.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

// What the trade screens were opened with, newest last.
struct TradeOpened {
  std::vector<long> tabs;
  std::vector<std::pair<std::string, std::string>> logins;  // fund account, company
};
// The record is a function-local static because the doubles are created by class name inside the
// screens' code, where a test has no handle on them. It outlives a test, so entries would leak
// into the next one without the reset in SetUp().
TradeOpened& tradeOpened() {
  static TradeOpened opened;
  return opened;
}
class TradeProcessDouble : public ZUBaseViewController, public ZUTradeProcessScreen {
 public:
  void setSelectedTabIndex(long index) override { tradeOpened().tabs.push_back(index); }
  void setQuoteStock(std::shared_ptr<VTStock>) override {}
};
// Records a login only when the company arrives: the account is kept in account_ until then. The
// account therefore has to be set first, or the recorded pair holds an empty account.
class TradeLoginDouble : public ZUBaseViewController, public ZUTradeLoginScreen {
 public:
  void setFundAccount(std::string account) override { account_ = std::move(account); }
  void setCompanyId(std::string companyId) override { tradeOpened().logins.push_back({account_, std::move(companyId)}); }

 private:
  std::string account_;
};
// Before any fixture puts its stand-ins under these names (the first registration holds).
const bool kDoublesRegistered = [] {
  tavi::registerClass<TradeProcessDouble>(kZUTradeProcessClass, "ZUBaseViewController");
  tavi::registerClass<TradeLoginDouble>(kZUTradeLoginClass, "ZUBaseViewController");
  return true;
}();

class MatchByHoldingsTest : public ::testing::Test, public MatchFixture {
 protected:
  // Runs before each test: the shared trade record is emptied and the demo user signed in, so that
  // a screen pushed afterwards finds an account to query with.
  void SetUp() override {
    ASSERT_TRUE(kDoublesRegistered);
    tradeOpened() = {};
    signInDemoUser();
  }
  // The screen pushed, with sector answers of two names per stock, once its holdings arrived.
  void open() {
    // The sector answers are installed after the push, because stockHoldView() belongs to the
    // pushed screen, but before the wait during which the holdings arrive.
    screen_ = std::make_shared<ZUMatchStockViewController>();
    push(screen_);
    screen_->stockHoldView()->queryStockBlocks = [](const std::shared_ptr<VTStock>& stock,
                                                    ZUQ7DataManager::RealtimeListBlock block) {
      auto list = std::make_shared<VTRealtimeList>();
      for (const char* name : {"板块甲", "板块乙"}) {
        auto sector = std::make_shared<VTRealtime>();
        sector->stock = std::make_shared<VTStock>();
        // The stock's code is appended to the sector name, so two held stocks never share a sector
        // name and a mix-up between cards would be visible.
        sector->stock->stockName = std::string(name) + stock->stockCode;
        list->push_back(sector);
      }
      // Called before the query returns, so a card gets its sectors at once and no further wait is
      // needed for them.
      block(list);
    };
    // The find button stays hidden until the holdings query succeeds, which makes it the sign that
    // the screen is ready. An empty list also shows it, with another title, but a failed query
    // does not, so open() cannot be used for that case.
    ASSERT_TRUE(waitFor([&] { return !screen_->findButton.lock()->isHidden(); }));
    tavi::runPendingTasks();
  }
  std::string findTitle() const { return screen_->findButton.lock()->titleForState(UIControlStateNormal).value_or(""); }
  // Taps the choose button of the held stock at `index` on the carousel.
  void choose(long index) {
    // The card is scrolled to the middle without animation first, so that the carousel has a view
    // for it when itemViewAtIndex asks. The tap flips the card's state, hence a second call with
    // the same index takes the choice back. A failed assertion here leaves only this helper, not
    // the calling test.
    auto carousel = screen_->stockHoldView()->carousel();
    carousel->scrollToItemAtIndex(index, false);
    auto card = std::dynamic_pointer_cast<ZUMatchStockHoldItemView>(carousel->itemViewAtIndex(index));
    ASSERT_NE(card, nullptr);
    tavi::tapButton(card->selectedButton.lock());
  }
  // Both held stocks chosen and searched from the demo position; true once users were found.
  [[nodiscard]] bool findUsersHoldingBoth() {
    choose(0);
    choose(1);
    // Longitude comes first, then latitude; the request carries them as user_lng 120.1551 and
    // user_lat 30.2741. The fix is scripted before the tap, since the tap is what asks for the
    // position.
    scriptFix(120.1551, 30.2741);
    tavi::tapButton(screen_->findButton.lock());
    return waitFor([&] { return !screen_->findUserArray().empty(); });
  }
  // Reads the codes from the controller's chosen records and not from the tag cells, so it
  // reflects the choice even before the collection has been laid out again.
  std::vector<std::string> tags() const {
    std::vector<std::string> names;
    for (const auto& stock : screen_->chosedUserStockArray()) names.push_back(stock["stock_code"]);
    return names;
  }
  // Cells are made during layout, so a layout is forced before the lookup. The result is null when
  // section 0 has no cell at that item or the cell is of another class.
  std::shared_ptr<ZUMatchStockTagCollectionViewCell> tag(long item) {
    auto collection = screen_->collectionView();
    collection->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUMatchStockTagCollectionViewCell>(
        collection->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(item, 0)));
  }
  // The card is added straight to the screen's view, so only direct subviews are searched. Null
  // means that no card is up.
  std::shared_ptr<ZUMatchStockUserInfoAlertView> card() const {
    for (const auto& view : screen_->view()->subviews()) {
      if (auto card = std::dynamic_pointer_cast<ZUMatchStockUserInfoAlertView>(view)) return card;
    }
    return nullptr;
  }
  // The slash in front of the name makes the whole last path segment match, so a longer function
  // name with the same ending is not counted.
  size_t calls(const std::string& function) const {
    size_t n = 0;
    for (const auto& r : peer_.requests()) n += r.path.ends_with("/" + function) ? 1 : 0;
    return n;
  }

  std::shared_ptr<ZUMatchStockViewController> screen_;
};

TEST_F(MatchByHoldingsTest, ChosenHoldingsAreSentInTheOrderChosenWithThePositionAndTheUsersFoundFillTheGrid) {
  open();
  const Json qry = peer_.lastBody("trade", "func_stock_qry");
  EXPECT_EQ(qry["password"], ZUProfileManager::simulatorTradePassword());
  EXPECT_EQ(qry["busin_account"], "S10086");
  EXPECT_EQ(qry["fund_account"], "S10086");
  ASSERT_EQ(screen_->userStockArray().size(), 2u);
  EXPECT_EQ(screen_->stockHoldView()->carousel()->numberOfItems(), 2);
  EXPECT_EQ(findTitle(), "寻找");
  EXPECT_FALSE(screen_->matchUserEmptyView()->isHidden());

  const std::string second = screen_->userStockArray()[1]["stock_code"];
  const std::string first = screen_->userStockArray()[0]["stock_code"];
  // Chosen against the order of the holdings, second before first; otherwise a list sorted by
  // holding would pass for one in the order chosen.
  choose(1);
  choose(0);
  EXPECT_EQ(tags(), (std::vector<std::string>{second, first})) << "the tags in the order chosen";
  // The states are indexed by holding, not by order of choice, so they read {true, true} whichever
  // card was tapped first.
  EXPECT_EQ(screen_->userStockChoseStatusArray(), (ZUMatchChoseStatusArray{true, true}));
  EXPECT_TRUE(screen_->matchUserEmptyView()->isHidden());
  ASSERT_NE(tag(0), nullptr);
  EXPECT_EQ(tag(0)->stockNameLabel.lock()->text(), screen_->userStockArray()[1]["stock_name"]);

  scriptFix(120.1551, 30.2741);
  tavi::tapButton(screen_->findButton.lock());
  EXPECT_EQ(hudTextIn(screen_->view()), "正在查找...");
  ASSERT_TRUE(waitForCalls("func_match_stock_position"));
  const Json body = peer_.lastBody("user", "func_match_stock_position");
  EXPECT_EQ(body["user_stockcodes"], Json::array({second, first}));
  EXPECT_DOUBLE_EQ(body["distance"].get<double>(), 1000);
  EXPECT_DOUBLE_EQ(body["user_lat"].get<double>(), 30.2741);
  EXPECT_DOUBLE_EQ(body["user_lng"].get<double>(), 120.1551);
  // The title leaves "寻找" only when the search is answered, so this waits for the answer and not
  // just for the request.
  ASSERT_TRUE(waitFor([&] { return findTitle() != "寻找"; }));
  const size_t found = screen_->findUserArray().size();
  ASSERT_GT(found, 0u) << "the demo world has holders of both within 1000 m";
  EXPECT_EQ(findTitle(), "共找到" + std::to_string(found) + "人");
  // Hiding the HUD takes some time, so the clock moves on before its text is expected to be gone.
  tavi::advanceClock(0.5);
  EXPECT_EQ(hudTextIn(screen_->view()), "");
  auto collection = screen_->collectionView();
  collection->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<ZUMatchStockUserCollectionViewCell>(
      collection->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 1)));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->nameLabel.lock()->text(), screen_->findUserArray()[0]["nick_name"]);
  renderToPng(*window(), "match_by_holdings_screen");

  // A user's card asks to be friends through channel 1 and stays up until cancelled.
  EXPECT_TRUE(collection->selectItemByUser(NSIndexPath::indexPathForItem(0, 1)));
  auto shown = card();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->nicknameLabel.lock()->text(), screen_->findUserArray()[0]["nick_name"]);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // stock's name open.
  EXPECT_EQ(shown->stockNameLabel.lock()->text().rfind("重仓股票：", 0), 0u);
  EXPECT_TRUE(shown->matchedImageView.lock()->isHidden());
  renderToPng(*window(), "match_by_holdings_user_card");
  tavi::tapButton(shown->matchButton.lock());
  ASSERT_TRUE(waitForCalls("func_friend_add"));
  ASSERT_TRUE(waitFor([&] { return !shown->matchedImageView.lock()->isHidden(); }));
  const Json add = peer_.lastBody("user", "func_friend_add");
  EXPECT_EQ(add["to_user_id"], screen_->findUserArray()[0]["user_id"]);
  EXPECT_EQ(add["source_channel"], 1);
  EXPECT_EQ(card(), shown) << "asking does not close the card";
  tavi::tapButton(shown->cancelButton.lock());
  EXPECT_EQ(card(), nullptr);
}

TEST_F(MatchByHoldingsTest, DeletingTagsUnchoosesTheirCardsAndTheLastOneEmptiesTheGrid) {
  open();
  ASSERT_TRUE(findUsersHoldingBoth());

  // Read before the deletion, because the records close up afterwards: the choice [0, 1] becomes
  // [1], and the second code moves to place 0.
  const std::string remaining = screen_->chosedUserStockArray()[1]["stock_code"];
  tag(0)->actionDelete();
  // The delete control only queues the removal; tags, states and title change when the pending
  // tasks run.
  tavi::runPendingTasks();
  EXPECT_EQ(tags(), std::vector<std::string>{remaining});
  EXPECT_EQ(screen_->userStockChoseStatusArray(), (ZUMatchChoseStatusArray{false, true}));
  // The old count no longer fits the smaller choice, so the title goes back to the search prompt
  // although the users found stay in the grid.
  EXPECT_EQ(findTitle(), "寻找");
  EXPECT_FALSE(screen_->findUserArray().empty()) << "the users stay while a stock is chosen";
  EXPECT_TRUE(screen_->matchUserEmptyView()->isHidden());
  auto firstCard = std::dynamic_pointer_cast<ZUMatchStockHoldItemView>(screen_->stockHoldView()->carousel()->itemViewAtIndex(0));
  ASSERT_NE(firstCard, nullptr);
  EXPECT_EQ(firstCard->selectedButton.lock()->titleForState(UIControlStateNormal), "选择") << "its card un-chosen";

  // A second quick tap queues a deletion at a place the list no longer has: nothing happens.
  screen_->deleteTagAtIndex(1);
  EXPECT_EQ(tags(), std::vector<std::string>{remaining});

  tag(0)->actionDelete();
  tavi::runPendingTasks();
  EXPECT_TRUE(tags().empty());
  EXPECT_TRUE(screen_->findUserArray().empty());
  EXPECT_EQ(screen_->collectionView()->numberOfItemsInSection(1), 0);
  EXPECT_FALSE(screen_->matchUserEmptyView()->isHidden());
}

TEST_F(MatchByHoldingsTest, NoChoiceOrNoPositionSendsNothingAndSaysWhy) {
  open();
  tavi::tapButton(screen_->findButton.lock());
  EXPECT_EQ(hudTextIn(screen_->view()), "请选择股票");
  choose(0);
  ZULocationManager::sharedLocationManager().startLocation();  // nothing scripted: the fix fails
  tavi::tapButton(screen_->findButton.lock());
  // The refusal comes after the tap, while the screen is waiting for a position, and so takes the
  // path that ends in the settings alert.
  tavi::LocationSource::shared().fail(tavi::kCLErrorDenied);
  tavi::advanceClock(0.5);
  auto alert = topAlert();
  ASSERT_NE(alert, nullptr) << "a refused permission is mended in the settings the alert opens";
  EXPECT_EQ(alert->alertTitle(), "GPS未开启");
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "去开启"}));
  EXPECT_EQ(hudTextIn(screen_->view()), "") << "the finding HUD is hidden";
  EXPECT_EQ(calls("func_match_stock_position"), 0u);
  ASSERT_TRUE(alert->chooseButton("取消"));
}

// A phone with no position (a plain run without TAVI_LOCATION) never answers the fix: a tap on 寻找
// ends in the one message that no position can be had, not in "正在查找..." for ever, nor in the
// alert that GPS is off while the location services are on.
TEST_F(MatchByHoldingsTest, WithNoPositionATapOnFindEndsInOneMessage) {
  open();
  choose(0);
  tavi::advanceClock(0.5);
  ASSERT_TRUE(tavi::tapView(screen_->findButton.lock()));
  EXPECT_EQ(hudTextIn(screen_->view()), "正在查找...");
  // Just past the location manager's own time limit. The tenth of a second puts the clock beyond
  // the limit whatever its value is, so the test follows a change of the constant.
  tavi::advanceClock(ZULocationManager::kFixTimeout + 0.1);
  EXPECT_EQ(hudTextIn(screen_->view()), "");
  EXPECT_EQ(toast(), "目前无法检索位置");
  EXPECT_EQ(topAlert(), nullptr);
  EXPECT_EQ(calls("func_match_stock_position"), 0u);
}

TEST_F(MatchByHoldingsTest, ATapOnATagBringsItsCardToTheMiddle) {
  open();
  choose(1);
  auto carousel = screen_->stockHoldView()->carousel();
  carousel->scrollToItemAtIndex(0, false);
  // Tag 0 belongs to card 1 here, as only the second stock was chosen. The carousel must end at 1:
  // a screen that used the tag's place as the card's index would stay at 0.
  EXPECT_TRUE(screen_->collectionView()->selectItemByUser(NSIndexPath::indexPathForItem(0, 0)));
  tavi::advanceClock(0.5);
  EXPECT_EQ(carousel->currentItemIndex(), 1);
}

TEST_F(MatchByHoldingsTest, AFailedHoldingsQueryLeavesTheFindButtonHiddenAndTheCarouselEmpty) {
  peer_.script("trade", "func_stock_qry", tavi::ApiScript::failure(1, "查询失败"));
  // The screen is built by hand because open() waits for the find button to show, which a failed
  // query never brings about.
  screen_ = std::make_shared<ZUMatchStockViewController>();
  push(screen_);
  ASSERT_TRUE(waitForCalls("func_stock_qry"));
  // The half second lets the failure reach the screen; checked too early, the button would be
  // hidden merely because no answer had come yet.
  tavi::advanceClock(0.5);
  EXPECT_TRUE(screen_->findButton.lock()->isHidden());
  EXPECT_EQ(screen_->stockHoldView()->carousel()->numberOfItems(), 0);
}

TEST_F(MatchByHoldingsTest, AFailedSearchEmptiesTheGridAndCountsNobody) {
  open();
  choose(0);
  peer_.script("user", "func_match_stock_position", tavi::ApiScript::failure(1, "查询失败"));
  scriptFix(120.1551, 30.2741);
  tavi::tapButton(screen_->findButton.lock());
  // A failed search ends in the same title as one that found nobody, so the title alone does not
  // tell the two apart.
  ASSERT_TRUE(waitFor([&] { return findTitle() == "共找到0人"; }));
  EXPECT_TRUE(screen_->findUserArray().empty());
}

TEST_F(MatchByHoldingsTest, WithoutHoldingsTheButtonLeadsToTradingAndTheCarouselToLoginAndOpening) {
  // The empty list has to be in place before open(), as the holdings query goes out when the
  // screen is pushed. It counts as a success, which is why the wait in open() still ends.
  peer_.setFixture("trade", "func_stock_qry", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array()}});
  ZUProfileManager::manager().setCurrentAccount("B20001");
  ZUProfileManager::manager().setCurrentCompanyId("8888");
  open();
  EXPECT_EQ(findTitle(), "去交易");
  EXPECT_FALSE(screen_->stockHoldView()->emptyView()->isHidden());
  tavi::tapButton(screen_->findButton.lock());
  tavi::advanceClock(0.5);
  EXPECT_EQ(topClass(), kZUTradeProcessClass);
  EXPECT_EQ(tradeOpened().tabs, std::vector<long>{0}) << "the buy page";
  EXPECT_EQ(hudTextIn(screen_->view()), "") << "no choice warning behind the trade screen";
  // The trade screen is taken off again without animation, so that the hold view's own buttons are
  // back on top for the next tap.
  nav_->popViewControllerAnimated(false);
  renderToPng(*window(), "match_by_holdings_without_holdings");

  tavi::tapButton(screen_->stockHoldView()->emptyView()->tradeLoginButton.lock());
  tavi::advanceClock(0.5);
  EXPECT_EQ(topClass(), kZUTradeLoginClass);
  EXPECT_EQ(tradeOpened().logins, (std::vector<std::pair<std::string, std::string>>{{"B20001", "8888"}}));
  nav_->popViewControllerAnimated(false);
  tavi::tapButton(screen_->stockHoldView()->emptyView()->tradeOpenButton.lock());
  tavi::advanceClock(0.5);
  EXPECT_EQ(topClass(), kZUQuickOpenAccountClass);
}

TEST_F(MatchByHoldingsTest, AFoundUserCellIsLaidOutAtTheSizeItIsShown) {
  // The body runs once for each width and opens a new screen each time, so no layout made for one
  // width is carried over to the other.
  atBothWidths([&](CGFloat width) {
    open();
    ASSERT_TRUE(findUsersHoldingBoth());
    tavi::advanceClock(0.5);
    auto collection = screen_->collectionView();
    collection->layoutIfNeeded();
    renderToPng(*window(), "match_by_holdings_users_" + std::to_string(static_cast<int>(width)));
    auto cell = std::dynamic_pointer_cast<ZUMatchStockUserCollectionViewCell>(
        collection->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 1)));
    ASSERT_NE(cell, nullptr);
    cell->layoutIfNeeded();
    const CGRect bounds = cell->bounds();
    EXPECT_DOUBLE_EQ(bounds.size.height, ZUMatchStockViewController::userCellSize(width, 0).height);
    // The parts may sit at different depths in the cell, so their bounds are converted to the
    // cell's coordinates before they are compared with it and with one another.
    auto inCell = [&](const std::weak_ptr<UIView>& view) {
      auto v = view.lock();
      return v->convertRectToView(v->bounds(), cell.get());
    };
    const CGRect avatar = inCell(cell->avatarImageView);
    const CGRect name = inCell(cell->nameLabel);
    const CGRect sex = inCell(cell->sexIcon);
    for (const CGRect& part : {avatar, name, sex}) EXPECT_TRUE(CGRectContainsRect(bounds, part));
    EXPECT_GE(name.origin.y, CGRectGetMaxY(avatar)) << "the name under the avatar";
    EXPECT_FALSE(CGRectIntersectsRect(name, sex));
    EXPECT_NEAR(CGRectGetMidX(avatar), bounds.size.width / 2, 0.5) << "the avatar centred";
  });
}

TEST(MatchByHoldingsSizesTest, UserCellsTakeAThirdOfTheWidthLessInsets) {
  struct Case {
    CGFloat width;
    long item;
    CGSize size;
  } cases[] = {
      {375, 0, {115, 115}}, {375, 1, {115, 115}}, {375, 2, {113.5, 115}}, {375, 5, {113.5, 115}},
      {320, 0, {96, 96}},   {320, 2, {96.5, 96}},  {414, 4, {128, 128}},  {414, 2, {126.5, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " #" + std::to_string(c.item));
    const CGSize size = ZUMatchStockViewController::userCellSize(c.width, c.item);
    EXPECT_DOUBLE_EQ(size.width, c.size.width);
    EXPECT_DOUBLE_EQ(size.height, c.size.height);
  }
}

TEST_F(MatchByHoldingsTest, AUserCellShowsItsUsersSexMarkEvenWhenReused) {
  auto cell = tavi::InterfaceBuilder::loadObject<ZUMatchStockUserCollectionViewCell>(ZUMatchStockUserCollectionViewCell::kIdentifier);
  ASSERT_NE(cell, nullptr);
  struct Case {
    Json user;
    const char* mark;
  } cases[] = {
      {Json{{"nick_name", "小鹿"}, {"sex", 0}}, "icon_female"},
      {Json{{"nick_name", "阿杰"}, {"sex", 1}}, "icon_male"},
      {Json{{"nick_name", "小鹿"}, {"sex", "0"}}, "icon_female"},
      {Json{{"nick_name", "无名"}}, "icon_male"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user.dump());
    cell->renderUserDict(c.user);
    EXPECT_EQ(cell->sexIconName, c.mark);
    auto shown = cell->sexIcon.lock()->image();
    ASSERT_NE(shown, nullptr);
    // Compares pointers, not pixels: imageNamed has to hand out the same object for the same name.
    EXPECT_EQ(shown, UIImage::imageNamed(c.mark));
    EXPECT_FALSE(shown->isPlaceholder()) << "the picture is in the resources";
    EXPECT_EQ(shown->size(), CGSizeMake(14, 14)) << "drawn for the 14-point mark";
  }
}

TEST_F(MatchByHoldingsTest, TheCardColoursOnlyTheIncomeFigure) {
  auto host = tavi::makeUI<ZUBaseViewController>();
  // Asking for the view loads it, so the host has bounds for the card to take as its frame.
  host->view();
  struct Case {
    Json ratio;
    const char* text;
    UIColor colour;
  } cases[] = {
      {0.0523, "昨日收益：5.23%", tavi::kRiseColor},
      {-0.012, "昨日收益：-1.20%", tavi::kFallColor},
      {0, "昨日收益：0.00%", zumatch::grey(206)},
      {"0.1", "昨日收益：10.00%", tavi::kRiseColor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto card = ZUMatchStockUserInfoAlertView::showInView(
        *host, Json{{"user_id", 1}, {"nick_name", "甲"}, {"stock_name", "恒生电子"}, {"income_ratio", c.ratio}});
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->frame(), host->view()->bounds());
    const auto income = card->incomeLabel.lock()->attributedText();
    ASSERT_TRUE(income);
    EXPECT_EQ(income->string(), c.text);
    // Indexes count characters, not bytes: 0 to 3 are the four words' characters, 4 is the wide
    // colon and 5 is the first character of the figure, which is the minus sign in a loss. The
    // last one is the percent sign, so the whole figure is coloured.
    EXPECT_EQ(income->attributesAtIndex(4).foregroundColor, std::nullopt) << "the words keep the label's colour";
    EXPECT_EQ(income->attributesAtIndex(5).foregroundColor, c.colour);
    EXPECT_EQ(income->attributesAtIndex(income->length() - 1).foregroundColor, c.colour);
    EXPECT_EQ(card->stockNameLabel.lock()->text(), "重仓股票：恒生电子");
    card->actionCancel();
  }
}

}  // namespace
