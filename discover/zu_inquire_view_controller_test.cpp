// The ask-friends screen headless against the API peer (the demo user 10086 with 100 points, three
// inquiries a day at 10, 20 or 50 points a friend) and the quote peer's stock search.
#include "discover/zu_inquire_view_controller.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/zu_im_models.h"

#include "app/zu_text_field.h"
#include "discover/zu_discover_chat.h"
#include "chat/screens/zu_build_new_group_view_controller.h"
#include "discover/discover_test_support.h"
#include "peers/api/api_peer.h"
#include "discover/zu_discover_events.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/ui_testing.h"
#include "quote/zu_q7_data_manager.h"
#include "trade/zu_trade_process_search_view.h"

namespace {

using discover_test::Json;

// Tests drive the screen through its public outlets and delegate methods, then compare what the
// peer received with what the two sinks recorded. The sinks stand in for chat and event delivery,
// so both can be checked in order.
class InquireTest : public discover_test::DiscoverFixture {
 protected:
  void SetUp() override {
    DiscoverFixture::SetUp();
    // The plus item's test expects a ZUBuildNewGroupViewController to be presented, so the class
    // is registered under its name before a screen opens. The search list's nibs are registered
    // here for the same reason.
    tavi::registerClass<ZUBuildNewGroupViewController>(kZUBuildNewGroupClass, "ZUBaseViewController");
    registerTradeProcessSearchViewNibs();
    ZUDiscoverSetChatSinkForTesting([this](const ZUDiscoverChatSend& send) { chats.push_back(send); });
    // Only the event's id is kept; the other two arguments are dropped, so tests can compare plain
    // lists such as asking, asked.
    ZUDiscoverSetEventSinkForTesting([this](const std::string& id, int64_t, const Json&) { events.push_back(id); });
  }
  void TearDown() override {
    // Both sinks captured this, and gtest destroys the fixture object after each test. Emptying
    // them first keeps a later send from writing into a dead object.
    ZUDiscoverSetEventSinkForTesting({});
    ZUDiscoverSetChatSinkForTesting({});
    DiscoverFixture::TearDown();
  }

  // Pushes the screen on top of a plain first one, so that closing it has somewhere to go and
  // tests can tell by top() whether it closed. With preset false the stock fields stay empty, as
  // when the user has to type the code.
  std::shared_ptr<ZUInquireViewController> open(bool preset = true) {
    auto first = tavi::makeUI<ZUBaseViewController>();
    showInTab(first);
    auto screen = std::dynamic_pointer_cast<ZUInquireViewController>(ZUViewControllerFactory::viewControllerWithClass(kZUInquireClass));
    if (preset) {
      // The setters only store strings, so they run before the push. A test that sets them on an
      // open screen has to call setViewStyle() afterwards.
      screen->setStockCode("600570");
      screen->setStockName("恒生电子");
      screen->setStockType("XSHG");
    }
    screen->setHidesBottomBarWhenPushed(true);  // as every screen that opens it pushes it
    first->navigationController()->pushViewController(screen, false);
    tavi::runPendingTasks();
    // Opening asks for the balance; tests compare their totals with it, so they begin only after
    // that request.
    EXPECT_TRUE(waitForRequests("func_user_point_query", 1));
    return screen;
  }
  // Hands the friends over as the picker would, through its delegate call, and adds to those
  // already chosen. Ids cycle through three users while names stay distinct: four friends get
  // 10087, 10088, 10089 and 10087 again. The screen counts such repeats as separate friends, which
  // lets tests reach ten.
  static void addFriends(const std::shared_ptr<ZUInquireViewController>& screen, int count) {
    std::vector<std::shared_ptr<ZUUserModel>> users;
    for (int i = 0; i < count; ++i) {
      users.push_back(std::make_shared<ZUUserModel>(std::to_string(10087 + (i % 3)), "好友" + std::to_string(i), ""));
    }
    auto picker = tavi::makeUI<ZUBuildNewGroupViewController>();
    screen->viewControllerDidSelectedItem(*picker, users);
  }
  // Presses the button in the first visible alert that has it. False means no alert offered it, so
  // asserting the result also proves that the alert came up.
  static bool choose(const std::string& button) {
    for (const auto& alert : tavi::visibleAlerts()) {
      if (alert->chooseButton(button)) return true;
    }
    return false;
  }
  static std::string alertMessage() {
    auto alerts = tavi::visibleAlerts();
    // Takes the last visible alert. With none on screen the result is empty, so a comparison fails
    // instead of reading past an empty list.
    return alerts.empty() ? "" : alerts.back()->alertMessage().value_or("");
  }
  // Sends with the confirmation's "确定" and waits for the start's answer (or the count's).
  void confirmSend(const std::shared_ptr<ZUInquireViewController>& screen, const char* lastFunction = "func_track_start") {
    // Counted before the tap, so a second send in the same test waits for its own request: with
    // one already sent, it waits for two. Pass another lastFunction when the send is expected to
    // stop before the start.
    const size_t before = sent(lastFunction);
    screen->sendButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    tavi::RunLoop::main().runFor(0.5);
    // An ASSERT in a helper leaves only the helper, and needs it to return void; the calling test
    // carries on after the failure.
    ASSERT_TRUE(choose("确定"));
    ASSERT_TRUE(waitForRequests(lastFunction, before + 1));
  }
  // Friends the inquiry messages went to, in order.
  size_t announced() const {
    // One send can carry several friends, so targets are summed: three friends in a single send
    // count as three.
    size_t count = 0;
    for (const auto& c : chats) count += c.targets.size();
    return count;
  }
  std::vector<std::string> events;
  // Grows with each send until the test ends; a test that opens several screens clears it between
  // them.
  std::vector<ZUDiscoverChatSend> chats;
};

TEST_F(InquireTest, ASentInquiryCarriesTheEightKeysAndIsAnnouncedInChat) {
  auto screen = open();
  EXPECT_EQ(screen->integrationBalance, 100);
  EXPECT_EQ(screen->balanceLabel.lock()->text(), "塔豆余额100豆");
  EXPECT_EQ(screen->targetTextField.lock()->text(), "600570 恒生电子");
  EXPECT_EQ(events, (std::vector<std::string>{"asking"}));
  addFriends(screen, 3);
  // Button 1 is the price of 20, so three friends make 3 x 20 = 60. The label, the confirmation,
  // mod_total and the points taken must all agree on that figure.
  screen->spendButtons[1].lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);  // 20
  EXPECT_EQ(screen->spendLabel.lock()->text(), "共计花费60豆");
  screen->questionDetailTextView.lock()->setText("年底能涨吗");
  render(*screen->view(), "inquire_ask.png");

  screen->sendButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(alertMessage(), "60塔豆，打听此消息");
  ASSERT_TRUE(choose("确定"));
  ASSERT_TRUE(waitForRequests("func_track_start", 1));
  // The day's count is asked once, after the confirmation and not on opening the screen.
  EXPECT_EQ(sent("func_track_daily_count_query"), 1u);
  // The whole body is compared, so an extra or missing key fails too. The access_token is a ninth
  // key beside the eight of the test's name.
  EXPECT_EQ(lastBody("func_track_start"),
            Json({{"user_list", {"10087", "10088", "10089"}}, {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"},
                  {"mod_total", 60}, {"mod_avg", 20}, {"effective_time", 360}, {"track_content", "年底能涨吗"},
                  {"track_stocktype", "XSHG"}, {"access_token", "at-test"}}));
  EXPECT_EQ(hudText(), "发送成功");
  EXPECT_EQ(events, (std::vector<std::string>{"asking", "asked"}));
  // The id comes from the start's answer and is repeated in the chat message below, so the
  // announcement cannot go out before the start has succeeded.
  EXPECT_EQ(screen->trackId, "7003");
  // Three friends are within the first batch of five, so a single send carries them all.
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].objectName, "ZU:inquireMessage");
  EXPECT_EQ(chats[0].targets, (std::vector<std::string>{"10087", "10088", "10089"}));
  EXPECT_EQ(chats[0].data["title"], "向你打听一支股票");
  EXPECT_EQ(chats[0].data["trackId"], "7003");
  EXPECT_EQ(chats[0].data["content"], "年底能涨吗");
  EXPECT_EQ(chats[0].data["userId"], "10086");
  // 100 points less the 60 spent.
  EXPECT_EQ(apiPeer().discoverPoints(10086), 40);
  EXPECT_NE(top(), screen);
}

TEST_F(InquireTest, TheSendButtonIsOnScreenBelowThePanelAtBothPhoneSizes) {
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat width) {
    auto screen = open();
    addFriends(screen, 3);
    render(*window(), "inquire_ask_" + std::to_string(static_cast<int>(width)) + ".png");
    // Converting to a null view gives window coordinates, so rectangles from different parents can
    // be compared.
    auto inWindow = [](const UIView& v) { return v.convertRectToView(v.bounds(), nullptr); };
    const CGRect send = inWindow(*screen->sendButton.lock());
    const CGRect panel = inWindow(*screen->backView.lock());
    EXPECT_TRUE(CGRectContainsRect(window()->bounds(), send));
    EXPECT_GT(send.origin.y, CGRectGetMaxY(panel));
    // The panel's last row (the balance and the spend) still inside it.
    EXPECT_TRUE(CGRectContainsRect(panel, inWindow(*screen->spendLabel.lock())));
    backToRoot();
  });
}

TEST_F(InquireTest, FiveFriendsHearAtOnceAndTheRestASecondLater) {
  struct Case {
    int friends;
    // Both are running totals, not batch sizes: six friends give 5 at once and 6 a second later.
    // Five sits on the edge and has no second batch; ten is the most the screen takes.
    size_t atOnce, later;
  };
  // The demo world has three other users: the start is answered here, the batching is the screen's.
  apiPeer().setFixture("user", "func_track_start", Json{{"error_no", 0}, {"track_id", 9001}});
  for (const Case c : {Case{5, 5, 5}, Case{6, 5, 6}, Case{10, 5, 10}}) {
    // announced() sums everything recorded, so the previous case's friends must go first.
    chats.clear();
    auto screen = open();
    addFriends(screen, c.friends);
    confirmSend(screen);  // the answer came within its last half second
    EXPECT_EQ(announced(), c.atOnce) << c.friends;
    // The second batch's delay began with the answer, before this wait, so one more second is
    // enough to see it.
    tavi::RunLoop::main().runFor(1.0);
    EXPECT_EQ(announced(), c.later) << c.friends;
    backToRoot();
  }
}

// Walks the checks in the order the screen makes them: friends before the confirmation, the stock
// after it, then the day's count, then the start. Each later send also shows that the stop before
// it released sending_, since otherwise no new request would go out.
TEST_F(InquireTest, WhatStopsASendAndWhatTheUserIsTold) {
  auto screen = open(false);
  screen->sendButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_EQ(hudText(), "请选择打听好友");
  // Lets the message on screen run out, so the next hudText() reads the new one.
  tavi::RunLoop::main().runFor(2.0);
  addFriends(screen, 1);
  // The steps are spelled out here because confirmSend waits for a request, and a missing stock
  // stops the send before one is made.
  screen->sendButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  tavi::RunLoop::main().runFor(0.5);
  ASSERT_TRUE(choose("确定"));
  tavi::RunLoop::main().runFor(0.6);
  EXPECT_EQ(hudText(), "请输入需要打听的股票");
  EXPECT_EQ(sent("func_track_daily_count_query"), 0u);
  tavi::RunLoop::main().runFor(2.0);

  screen->setStockCode("600570");
  screen->setStockType("XSHG");
  screen->setStockName("恒生电子");
  screen->setViewStyle();
  // This refusal brings its own error_info, which the user sees word for word.
  apiPeer().setFixture("user", "func_track_start", Json{{"error_no", 3}, {"error_info", "打听价格不符"}});
  confirmSend(screen);
  EXPECT_EQ(hudText(), "打听价格不符");
  tavi::RunLoop::main().runFor(2.0);
  // Error 4 comes without a text, so the words shown are the app's own.
  apiPeer().setFixture("user", "func_track_start", Json{{"error_no", 4}});
  confirmSend(screen);
  EXPECT_EQ(hudText(), "余额不足");
  tavi::RunLoop::main().runFor(2.0);
  apiPeer().setFixture("user", "func_track_daily_count_query", Json{{"error_no", 0}, {"num", 0}});
  confirmSend(screen, "func_track_daily_count_query");
  EXPECT_EQ(hudText(), "今天已经没有打听次数了");
  // The two starts are those refused with errors 3 and 4. The third send ended at a count of 0 and
  // never reached the start.
  EXPECT_EQ(sent("func_track_start"), 2u);
  EXPECT_EQ(top(), screen) << "a refused inquiry leaves the screen as it was";
  EXPECT_TRUE(chats.empty());
}

// The start's answer is late: the person, seeing nothing happen, taps "发送打听" again. One inquiry
// is started and paid for, not two.
TEST_F(InquireTest, SendTappedAgainWhileTheStartIsLateStartsAndChargesOneInquiry) {
  auto screen = open();
  addFriends(screen, 3);
  const tavi::ApiScript late = tavi::ApiScript::late(5);
  apiPeer().script("user", "func_track_start", late);
  auto send = screen->sendButton.lock();
  window()->layoutIfNeeded();
  // tapView goes through hit testing, unlike sendActionsForControlEvents, so an overlay above the
  // button can stop it as it would a finger.
  ASSERT_TRUE(tavi::tapView(send));
  tavi::RunLoop::main().runFor(0.5);
  ASSERT_TRUE(choose("确定"));
  ASSERT_TRUE(waitForRequests("func_track_start", 1));
  // Either outcome is accepted for the extra taps: the overlay takes them, or they reach the
  // button and may even be confirmed. What matters is the single start counted after the loop.
  for (int again = 0; again < 2; ++again) {
    window()->layoutIfNeeded();
    if (!tavi::tapView(send)) continue;  // under the waiting overlay: the finger reaches nothing
    tavi::RunLoop::main().runFor(0.5);
    if (choose("确定")) tavi::RunLoop::main().runFor(0.5);
  }
  // Runs past the late answer, so the charge, the chat message and the closing have all happened.
  // Three friends at the first price of 10 cost 30, leaving 70.
  tavi::RunLoop::main().runFor(late.delay + 1);
  EXPECT_EQ(sent("func_track_start"), 1u);
  EXPECT_EQ(apiPeer().discoverPoints(10086), 70);
  EXPECT_EQ(chats.size(), 1u);
  EXPECT_NE(top(), screen);
}

TEST_F(InquireTest, ABalanceThatCannotBeHadReadsAsZero) {
  apiPeer().setFixture("user", "func_user_point_query", Json{{"error_no", "5"}, {"error_info", "查询失败"}});
  auto screen = open();
  tavi::RunLoop::main().runFor(0.5);
  // Zero is also the field's starting value, so the message checked next is what shows that the
  // failed answer was handled.
  EXPECT_EQ(screen->integrationBalance, 0);
  EXPECT_EQ(hudText(), "获取塔豆失败");
}

TEST_F(InquireTest, PricesFriendsAndTheBalance) {
  auto screen = open();
  addFriends(screen, 2);
  EXPECT_EQ(screen->spendLabel.lock()->text(), "共计花费20豆");
  // The chosen price again: nothing.
  screen->spendButtons[0].lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_TRUE(tavi::visibleAlerts().empty());
  // 50 a friend for two is within 100; a third is too dear and comes off again.
  screen->spendButtons[2].lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  // 2 x 50 equals the balance of 100 exactly, and equal is enough: no alert comes up.
  EXPECT_EQ(screen->spendLabel.lock()->text(), "共计花费100豆");
  addFriends(screen, 1);
  EXPECT_EQ(alertMessage(), "余额不足");
  ASSERT_TRUE(choose("确定"));
  // The third friend would have made 150, so the addition is undone while the price of 50 stays.
  EXPECT_EQ(screen->chosenFriends().size(), 2u);
  EXPECT_EQ(screen->spendLabel.lock()->text(), "共计花费100豆");
  screen->sendButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(alertMessage(), "100塔豆，打听此消息") << "the payment asks what the label says";
  ASSERT_TRUE(choose("取消"));
  // Tapping a friend takes them off.
  auto strip = screen->inventFriendCollection.lock();
  // Item 0 is the plus, so friends start at item 1. Removing one recomputes the total to 1 x 50.
  screen->didSelectItemAtIndexPath(*strip, NSIndexPath::indexPathForItem(1, 0));
  EXPECT_EQ(screen->chosenFriends().size(), 1u);
  EXPECT_EQ(screen->spendLabel.lock()->text(), "共计花费50豆");
}

// The two ways of becoming too dear end differently: an added friend is taken off again, but a
// chosen price stays. The total must be recomputed after either one, or the label and the
// confirmation would drift apart.
TEST_F(InquireTest, AfterTooDearAChoiceTheLabelAndThePaymentShowTheSameTotal) {
  // 20 points: three friends at 10 are too dear and the third comes off; a price of 20 for the
  // two that stay is too dear as well and stays chosen.
  apiPeer().setFixture("user", "func_user_point_query", Json{{"error_no", 0}, {"current_amount", 20}});
  auto screen = open();
  tavi::RunLoop::main().runFor(0.5);
  struct Step {
    std::function<void()> act;
    const char* total;
  };
  // The steps share one screen and depend on their order. First 3 x 10 = 30 exceeds 20 and drops
  // to two friends, 20; then those two at 20 make 40, which stays although it is over the balance.
  const Step steps[] = {
      {[&] { addFriends(screen, 3); }, "20"},
      {[&] { screen->spendButtons[1].lock()->sendActionsForControlEvents(UIControlEventTouchUpInside); }, "40"},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(alertMessage(), "余额不足");
    ASSERT_TRUE(choose("确定"));
    EXPECT_EQ(screen->spendLabel.lock()->text(), std::string("共计花费") + step.total + "豆");
    screen->sendButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    tavi::RunLoop::main().runFor(0.5);
    EXPECT_EQ(alertMessage(), std::string(step.total) + "塔豆，打听此消息");
    // Cancelled, so nothing is spent and the next step starts without an open alert.
    ASSERT_TRUE(choose("取消"));
    tavi::RunLoop::main().runFor(0.5);
  }
}

TEST_F(InquireTest, ThePlusOpensThePickerInInquiryModeUntilTenAreChosen) {
  auto screen = open();
  auto strip = screen->inventFriendCollection.lock();
  addFriends(screen, 9);
  screen->didSelectItemAtIndexPath(*strip, NSIndexPath::indexPathForItem(0, 0));
  tavi::RunLoop::main().runFor(0.5);
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(window()->rootViewController()->presentedViewController());
  ASSERT_TRUE(navigation);
  auto picker = std::dynamic_pointer_cast<ZUBuildNewGroupViewController>(navigation->topViewController());
  ASSERT_TRUE(picker);
  // The picker is told the mode, the count and the friends already chosen, since it checks the
  // limit itself when the user confirms.
  EXPECT_TRUE(picker->isTrack);
  EXPECT_EQ(picker->countOfPre, 9);
  EXPECT_EQ(picker->modelsExit.size(), 9u);
  // 9 + 2 = 11 is refused and the picker stays usable; 9 + 1 = 10 goes through just below. The
  // user 10087 is already among the nine and still counts as one more.
  picker->selectedItems = {std::make_shared<ZUUserModel>("10087", "甲", ""), std::make_shared<ZUUserModel>("10088", "乙", "")};
  picker->actionConfirm();
  EXPECT_EQ(hudText(), "打听不能超过10个人");
  picker->selectedItems = {std::make_shared<ZUUserModel>("10087", "甲", "")};
  picker->actionConfirm();
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(screen->chosenFriends().size(), 10u);
  screen->didSelectItemAtIndexPath(*strip, NSIndexPath::indexPathForItem(0, 0));
  tavi::RunLoop::main().runFor(0.5);
  // No picker remains presented: the first went away on confirming, and with ten chosen the plus
  // only shows the message.
  EXPECT_FALSE(window()->rootViewController()->presentedViewController());
  EXPECT_EQ(hudText(), "打听不能超过10个人");
}

TEST_F(InquireTest, TheQuestionTakesFiftyUnitsAndRefusesALoneSymbol) {
  auto screen = open();
  auto question = screen->questionDetailTextView.lock();
  question->setText(std::string(49, 'a'));
  struct Case {
    std::string replacement;
    bool accepted;
  };
  // Starting from 49 units, "b" makes 50 and passes, "bc" makes 51 and fails. The symbols would
  // fit as well, so their refusal is for standing alone; the empty replacement is a deletion.
  const Case cases[] = {{"b", true}, {"bc", false}, {"€", false}, {"•", false}, {"¥", false}, {"£", false}, {"", true}};
  for (const auto& c : cases) {
    // The method only answers and leaves the text as it is, so each case starts again from 49.
    EXPECT_EQ(screen->shouldChangeTextInRange(*question, {49, 0}, c.replacement), c.accepted) << c.replacement;
  }
  question->setText("");
  // The same symbol passes when it arrives together with other text.
  EXPECT_TRUE(screen->shouldChangeTextInRange(*question, {0, 0}, "买€"));
  EXPECT_TRUE(screen->shouldChangeTextInRange(*question, {0, 0}, "😀"));  // two units of fifty
}

TEST_F(InquireTest, TypedCodesAreCutToSixAndSearched) {
  auto screen = open(false);
  auto field = screen->targetTextField.lock();
  EXPECT_GE(field->textRectForBounds(field->bounds()).origin.x, 8) << "the text keeps off the field's border";
  EXPECT_GE(screen->questionDetailTextView.lock()->textContainerInset().left, 8) << "and so does the question's";
  field->setText("600570");
  EXPECT_FALSE(screen->shouldChangeCharactersInRange(*field, {6, 0}, "中"));
  // The seventh digit is let through here and cut afterwards. The setText below plays the field
  // applying the change, and the run loop then gives the screen time to shorten it to 600570.
  EXPECT_TRUE(screen->shouldChangeCharactersInRange(*field, {6, 0}, "1"));
  field->setText("6005701");
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(field->text(), "600570");
  EXPECT_TRUE(screen->isKeepShowSearchView);
  EXPECT_EQ(screen->searchView->frame().origin.y, CGRectGetMaxY(field->convertRectToView(field->bounds(), screen->view().get())));
  // The list is filled by the quote peer's answer, which comes some time after the view is shown,
  // so the test polls for up to ten seconds.
  ASSERT_TRUE(runUntil([&] {
    auto list = std::dynamic_pointer_cast<ZUTradeProcessSearchView>(screen->searchView);
    return list && !list->searchStockList().empty();
  }, 10));
  auto list = std::dynamic_pointer_cast<ZUTradeProcessSearchView>(screen->searchView);
  EXPECT_EQ(list->searchStockList()[0]->stockCode, "600570");
  render(*screen->view(), "inquire_search.png");
  // Choosing a stock writes code and name into the field, keeps the stock's code type for the
  // inquiry and hides the list.
  screen->tradeProcessSearchViewDidChoseStock(list->searchStockList()[0]);
  EXPECT_EQ(field->text(), "600570 恒生电子");
  EXPECT_EQ(screen->stockType, list->searchStockList()[0]->codeType());
  EXPECT_TRUE(screen->searchView->isHidden());
  // Back in the field: the code alone, searched again; a five-digit code without the blank after it.
  screen->textFieldDidBeginEditing(*field);
  EXPECT_EQ(field->text(), "600570");
  // A five-digit code shows that the code is not taken as a fixed six units: the first six of
  // "00700 腾讯控股" would end in a blank.
  auto hk = std::make_shared<VTStock>();
  hk->stockCode = "00700";
  hk->stockName = "腾讯控股";
  screen->tradeProcessSearchViewDidChoseStock(hk);
  EXPECT_EQ(field->text(), "00700 腾讯控股");
  screen->textFieldDidBeginEditing(*field);
  EXPECT_EQ(field->text(), "00700");
}

// A code typed into the field after a tap through the window: the search list slides up to just
// below the field, so the typed code and its caret stay in sight and under the finger, and the list
// reaches the screen's bottom.
TEST_F(InquireTest, TheSearchListLeavesTheTypedCodeInSight) {
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat) {
    auto screen = open(false);
    auto field = screen->targetTextField.lock();
    window()->layoutIfNeeded();
    // A real tap and typed text take the route a user's input takes, instead of calling the
    // delegate methods directly.
    ASSERT_TRUE(tavi::tapView(field));
    ASSERT_TRUE(tavi::typeText(field, "6005"));
    tavi::RunLoop::main().runFor(0.5);  // the list slides up
    window()->layoutIfNeeded();
    ASSERT_FALSE(screen->searchView->isHidden());
    // Window coordinates again, because the list and the field are compared with each other and
    // with the screen's own view.
    const CGRect list = screen->searchView->convertRectToView(screen->searchView->bounds(), nullptr);
    const CGRect typed = field->convertRectToView(field->bounds(), nullptr);
    EXPECT_GE(list.origin.y, CGRectGetMaxY(typed)) << "the list starts below the field";
    EXPECT_EQ(CGRectGetMaxY(list), CGRectGetMaxY(screen->view()->convertRectToView(screen->view()->bounds(), nullptr)));
    EXPECT_TRUE(tavi::tapView(field)) << "the field is still under the finger";
    EXPECT_TRUE(field->isFirstResponder());
  });
}

TEST_F(InquireTest, AnAnswerForATextTheFieldNoLongerHoldsIsNotShown) {
  auto screen = open(false);
  auto field = screen->targetTextField.lock();
  field->setText("6");
  // Entering the field searches for what it holds, here "6". The setText after it changes the text
  // without telling the delegate, so no search for "60" follows.
  screen->textFieldDidBeginEditing(*field);
  field->setText("60");  // typed on before the answer for "6" came
  // The quote session answers in order: once a later question is answered, so is "6".
  bool later = false;
  ZUQ7DataManager::manager().queryStocks("600570", 0, [&later](std::shared_ptr<VTStockList>) {
    // The flag is set on the main queue, the one runUntil keeps running while it reads the flag.
    tavi::dispatchMain([&later] { later = true; });
  });
  ASSERT_TRUE(runUntil([&] { return later; }, 10));
  auto list = std::dynamic_pointer_cast<ZUTradeProcessSearchView>(screen->searchView);
  // The list has to exist, or its being empty would prove nothing about the dropped answer.
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->searchStockList().empty());
}

}  // namespace
