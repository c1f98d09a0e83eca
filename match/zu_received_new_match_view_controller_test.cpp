/*
 * Drives the received-match screen and its row cell through a scripted local peer and an
 * adjustable clock. A typical test signs in, opens the screen, waits until its list or placeholder
 * is there, then taps, swipes or clears. It checks both sides of each action: the request the peer
 * got, and the toast, row or alert the person sees. Signing in and scripting a load failure come
 * before opening, because opening already sends the query. The last test needs no screen and
 * checks a bare cell and the channel names.
 */
#include "match/zu_received_new_match_view_controller.h"

#include "quotekit/views/rise_fall_colors.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_im_models.h"
#include "match/match_test_support.h"
#include "peers/api/api_peer.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"

namespace {

using match_testing::Json;
using match_testing::MatchFixture;

class ReceivedMatchesTest : public ::testing::Test, public MatchFixture {
 protected:
  // The store is selected before the test body runs, under the same id that prefixes the flag key
  // "10086_NewMatch", so a friend stored by an accept can be looked up afterwards.
  ReceivedMatchesTest() { ZUCoreDataManager::manager().initializeWithStoreFileName("10086"); }
  ~ReceivedMatchesTest() override { ZUCoreDataManager::manager().initializeWithStoreFileName(""); }

  // The screen once its list arrived.
  void open() {
    screen_ = push(std::make_shared<ZUReceivedNewMatchViewController>());
    ASSERT_TRUE(waitForCalls("func_new_match_query"));
    // Either ending counts as loaded. Waiting for rows alone would time out after a failed query,
    // which leaves the list empty and shows the placeholder. A failed ASSERT here returns from
    // this helper only, so the calling test goes on.
    ASSERT_TRUE(waitFor([&] { return !screen_->receviedMatchs().empty() || screen_->placeholderShown(); }));
  }
  std::shared_ptr<ZUNewMatchTableViewCell> row(long index) {
    auto table = screen_->tableView.lock();
    // Asks the data source directly, so the cell reflects the record as it is now, even where the
    // table has not reloaded. The cast gives null for another cell class, and buttonTitle() does
    // not check for that.
    return std::dynamic_pointer_cast<ZUNewMatchTableViewCell>(screen_->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(index, 0)));
  }
  std::string buttonTitle(long index) { return row(index)->acceptBtn.lock()->titleForState(UIControlStateNormal).value_or(""); }
  size_t calls(const std::string& function) const { return peer_.requestsFor("user", function).size(); }
  void waitForToast(const std::string& text) { ASSERT_TRUE(waitFor([&] { return toast() == text; })) << text; }

  // Filled by open(); row() and the helpers built on it dereference it, so open() has to run
  // first.
  std::shared_ptr<ZUReceivedNewMatchViewController> screen_;
};

TEST_F(ReceivedMatchesTest, OpeningClearsTheFlagAndListsTheRequestsWaiting) {
  signInDemoUser();
  // Raised before the screen opens, so finding it false afterwards shows that opening lowered it.
  tavi::UserDefaults::standard().setBool(true, "10086_NewMatch");
  open();
  EXPECT_FALSE(tavi::UserDefaults::standard().boolForKey("10086_NewMatch"));
  EXPECT_EQ(screen_->title(), "新的Match");
  ASSERT_EQ(screen_->receviedMatchs().size(), 2u);
  EXPECT_EQ(screen_->receviedMatchs()[0]["user_id"], 10095) << "newest first";
  EXPECT_EQ(buttonTitle(0), "接受");
  EXPECT_EQ(row(0)->acceptBtn.lock()->backgroundColor(), zumatch::grey(74));
  EXPECT_EQ(row(1)->acceptBtn.lock()->tag(), 1001);
  EXPECT_FALSE(screen_->placeholderShown());
  tavi::advanceClock(0.5);
  renderToPng(*screen_->view(), "match_received_list");

  // Accept: the sender is a friend, stored and told; the row shows it and does nothing more.
  tavi::tapButton(row(0)->acceptBtn.lock());
  ASSERT_TRUE(waitForCalls("func_friend_action"));
  waitForToast("勾搭成功");
  Json body = peer_.lastBody("user", "func_friend_action");
  EXPECT_EQ(body["to_user_id"], 10095);
  EXPECT_EQ(body["friend_status"], "1");
  EXPECT_EQ(acceptMessages, std::vector<std::string>{"10095"});
  EXPECT_NE(ZUCoreDataIMManager::manager().findUserByID("10095"), nullptr);
  EXPECT_EQ(buttonTitle(0), "已添加");
  EXPECT_EQ(row(0)->acceptBtn.lock()->backgroundColor(), zumatch::grey(155));
  // A tap on an accepted row must send nothing. The clock moves on before counting, to give a
  // stray request time to show up.
  tavi::tapButton(row(0)->acceptBtn.lock());
  tavi::advanceClock(0.5);
  EXPECT_EQ(calls("func_friend_action"), 1u);

  // Ignore by the swipe: the row goes.
  auto table = screen_->tableView.lock();
  EXPECT_EQ(screen_->titleForDeleteConfirmationButtonForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(1, 0)), "忽视");
  screen_->commitEditingStyle(*table, UITableViewCellEditingStyle::Delete, NSIndexPath::indexPathForRow(1, 0));
  // The count is cumulative: one call from the accept above and one from this swipe.
  ASSERT_TRUE(waitForCalls("func_friend_action", 2));
  waitForToast("已忽视");
  body = peer_.lastBody("user", "func_friend_action");
  EXPECT_EQ(body["to_user_id"], 10093);
  EXPECT_EQ(body["friend_status"], "3");
  ASSERT_EQ(screen_->receviedMatchs().size(), 1u);
  // The table's own count must follow the model; a row removed from one but not the other would
  // leave them out of step.
  EXPECT_EQ(table->numberOfRowsInSection(0), 1);

  // The avatar opens the sender's trade dynamics.
  row(0)->tapAvatarView();
  tavi::advanceClock(0.5);
  EXPECT_EQ(topClass(), "ZUTradeDymaicViewController");
}

TEST_F(ReceivedMatchesTest, AlreadyFriendsIsTakenAsAcceptedAndOtherRefusalsSayWhy) {
  signInDemoUser();
  open();
  peer_.script("user", "func_friend_action", tavi::ApiScript::failure(10040, "好友已存在"));
  tavi::tapButton(row(0)->acceptBtn.lock());
  waitForToast("已是好友关系");
  EXPECT_TRUE(acceptMessages.empty());
  // The refusal marks the row as added, yet takes none of the steps of a real accept: no greeting
  // is sent and no friend is stored.
  EXPECT_EQ(ZUCoreDataIMManager::manager().findUserByID("10095"), nullptr) << "nothing stored";
  screen_->tableView.lock()->reloadData();
  EXPECT_EQ(buttonTitle(0), "已添加");

  tavi::advanceClock(2);
  peer_.script("user", "func_friend_action", tavi::ApiScript::failure(10041, "没有该好友请求"));
  tavi::tapButton(row(1)->acceptBtn.lock());
  waitForToast("没有该好友请求");
  // Any refusal other than the already-friends one shown above is represented here by 10041: the
  // server's text is shown and the row stays open to another try.
  EXPECT_EQ(buttonTitle(1), "接受");
}

// The answer to 接受 is late and the person taps it again, or swipes the row to 忽视 meanwhile: the
// request is answered once, and its sender greeted once.
TEST_F(ReceivedMatchesTest, TapsWhileAnAcceptIsLateAnswerTheRequestOnce) {
  signInDemoUser();
  open();
  const tavi::ApiScript late = tavi::ApiScript::late(3);
  peer_.script("user", "func_friend_action", late);
  tavi::tapButton(row(0)->acceptBtn.lock());
  ASSERT_TRUE(waitForCalls("func_friend_action"));
  tavi::tapButton(row(0)->acceptBtn.lock());
  // Sent while the first accept is still unanswered, so the sender is still marked as being
  // answered and the swipe has to be dropped like the second tap.
  screen_->commitEditingStyle(*screen_->tableView.lock(), UITableViewCellEditingStyle::Delete, NSIndexPath::indexPathForRow(0, 0));
  waitForToast("勾搭成功");
  // Runs one second past the scripted delay, so a wrongly sent second request would also have had
  // its answer before the counts are read.
  tavi::advanceClock(late.delay + 1);
  EXPECT_EQ(calls("func_friend_action"), 1u);
  EXPECT_EQ(acceptMessages, std::vector<std::string>{"10095"});
  // Both rows remain, which shows that the dropped swipe did not remove its row either.
  ASSERT_EQ(screen_->receviedMatchs().size(), 2u);
  EXPECT_EQ(buttonTitle(0), "已添加");
}

TEST_F(ReceivedMatchesTest, ClearingAsksByWhatIsPendingAndLeavesThePlaceholder) {
  signInDemoUser();
  open();
  // The order of the cases matters: accepting cannot be undone, so the question for pending
  // requests is checked before both rows are accepted.
  struct Case {
    bool accepted;
    const char* message;
  } cases[] = {{false, "还有暂未接受的请求\n确定清空新的Match吗"}, {true, "新的Match已全部添加，确定清空当前Match列表吗"}};
  for (const auto& c : cases) {
    if (c.accepted) {
      for (long i = 0; i < 2; ++i) {
        tavi::tapButton(row(i)->acceptBtn.lock());
        // Calls add up over the loop: row 0 waits for 1, row 1 for 2. The request reaching the
        // peer does not mean its answer was handled, hence the further wait for the title.
        ASSERT_TRUE(waitForCalls("func_friend_action", static_cast<size_t>(i + 1)));
        ASSERT_TRUE(waitFor([&] { return buttonTitle(i) == "已添加"; }));
      }
    }
    screen_->clearoutRecivedMatch();
    tavi::advanceClock(0.5);
    auto alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), std::nullopt);
    EXPECT_EQ(alert->alertMessage(), c.message);
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "确定"}));
    ASSERT_TRUE(alert->chooseButton("取消"));
    tavi::advanceClock(0.5);
  }
  // Both questions were cancelled, so nothing may have been sent.
  EXPECT_EQ(calls("func_new_match_clear"), 0u);

  peer_.script("user", "func_new_match_clear", tavi::ApiScript::failure(1, "系统繁忙"));
  screen_->clearoutRecivedMatch();
  tavi::advanceClock(0.5);
  ASSERT_TRUE(topAlert()->chooseButton("确定"));
  waitForToast("清空失败");
  // A refused clear must leave the rows in place; they go only once the server has agreed.
  EXPECT_EQ(screen_->receviedMatchs().size(), 2u);
  peer_.clearScripts();
  tavi::advanceClock(2);

  screen_->clearoutRecivedMatch();
  tavi::advanceClock(0.5);
  ASSERT_TRUE(topAlert()->chooseButton("确定"));
  // The refused attempt counts too, so the successful one is the second call.
  ASSERT_TRUE(waitForCalls("func_new_match_clear", 2));
  ASSERT_TRUE(waitFor([&] { return screen_->placeholderShown(); }));
  EXPECT_TRUE(screen_->receviedMatchs().empty());
  EXPECT_NE(tavi::findViewWithText(screen_->view(), "暂无新的Match请求"), nullptr);
  renderToPng(*screen_->view(), "match_received_empty");

  // Nothing left to clear.
  tavi::advanceClock(0.5);
  screen_->clearoutRecivedMatch();
  tavi::advanceClock(0.5);
  ASSERT_NE(topAlert(), nullptr);
  EXPECT_EQ(topAlert()->alertTitle(), "提示");
  EXPECT_EQ(topAlert()->alertMessage(), "现在没有新的Match，不用清空哦");
}

TEST_F(ReceivedMatchesTest, AFailedLoadShowsThePlaceholderAndStillClearsTheFlag) {
  signInDemoUser();
  tavi::UserDefaults::standard().setBool(true, "10086_NewMatch");
  peer_.script("user", "func_new_match_query", tavi::ApiScript::failure(1, "系统繁忙"));
  open();
  EXPECT_TRUE(screen_->placeholderShown());
  EXPECT_FALSE(tavi::UserDefaults::standard().boolForKey("10086_NewMatch"));
}

TEST_F(ReceivedMatchesTest, ARowShowsItsWholeProfitInsideTheRowAt320And375) {
  signInDemoUser();
  atBothWidths([&](CGFloat width) {
    open();
    auto table = screen_->tableView.lock();
    ASSERT_EQ(table->bounds().size.width, width);
    auto cell = row(0);
    ASSERT_TRUE(cell);
    // Combines an overlong name with a negative ratio: -0.1558 times 100 gives "-15.58%", a wide
    // text that competes with the stock name for room.
    cell->renderMatchInfo(Json{{"nick_name", "一个相当长的昵称放不下了"}, {"stock_name", "贵州茅台"}, {"income_ratio", -0.1558}});
    cell->setFrame(CGRectMake(0, 0, width, 75));
    // Forces the layout at once, since the frames compared below are set by the cell's own
    // layoutSubviews().
    cell->layoutIfNeeded();
    EXPECT_EQ(tavi::testing_support::controlsPastTheSides(cell), std::vector<std::string>{});
    auto profit = cell->profitLabel.lock();
    EXPECT_EQ(profit->text(), "-15.58%");
    // A label narrower than its intrinsic width would cut the text, even though text() still
    // returned all of it.
    EXPECT_LE(profit->intrinsicContentSize().width, profit->frame().size.width) << "shown whole";
    EXPECT_LE(CGRectGetMaxX(profit->frame()), cell->acceptBtn.lock()->frame().origin.x);
    tavi::advanceClock(0.5);
    renderToPng(*screen_->view(), "match_received_list_" + std::to_string(static_cast<int>(width)));
  });
}

TEST(ReceivedMatchRowTest, TheProfitIsScaledAndColouredAndTheChannelsHaveTheirNames) {
  tavi::testing_support::AppFixture app;
  // The nib has to be registered before the cell can be loaded by its identifier.
  registerZUReceivedNewMatchViewControllerNib();
  auto cell = tavi::InterfaceBuilder::loadObject<ZUNewMatchTableViewCell>(ZUNewMatchTableViewCell::kIdentifier);
  // The ratio may come as a number or as text: 0.5 gives "50.00%" and "-0.05" gives "-5.00%". Zero
  // takes a neutral colour, neither rise nor fall.
  struct Case {
    Json record;
    const char* profit;
    UIColor colour;
  } cases[] = {{{{"income_ratio", 0.5}}, "50.00%", tavi::kRiseColor},
               {{{"income_ratio", "-0.05"}}, "-5.00%", tavi::kFallColor},
               {{{"income_ratio", ""}}, "0.00%", zumatch::rgb(63, 69, 63)},
               {{{"income_ratio", 0}}, "0.00%", zumatch::rgb(63, 69, 63)}};
  // One cell serves all the cases, as a reused row would, so each render must replace the colour
  // left by the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profit);
    cell->renderMatchInfo(c.record);
    EXPECT_EQ(cell->profitLabel.lock()->text(), c.profit);
    EXPECT_EQ(cell->profitLabel.lock()->textColor(), c.colour);
  }
  // The whole code is matched: "10" has no name, although "1" and "0" each have one.
  const std::pair<const char*, std::optional<std::string>> channels[] = {
      {"1", "Match面对面"}, {"2", "附近的人"}, {"3", "Match持仓"}, {"4", "Match口令"}, {"5", "通讯录添加"}, {"6", "短信邀请"},
      {"7", "好友搜索"},    {"8", "好友推荐"}, {"9", "群邀请"},    {"0", "系统添加"},  {"10", std::nullopt}, {"", std::nullopt}};
  for (const auto& [code, name] : channels) EXPECT_EQ(friendSourceWithTag(code), name) << code;
}

}  // namespace
