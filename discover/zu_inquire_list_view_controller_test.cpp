// The inquiry lists headless against the API peer: the own list with its times left, another user's
// list with its pay covers and paid listening, deleting from a row pushed aside, and the rows'
// swipe. Inquiries open on a stand-in detail screen that records what it was told.
#include "discover/zu_inquire_list_view_controller.h"

#include "discover/discover_test_support.h"
#include "app/zu_screen_routes.h"
#include "discover/zu_cell_control_box.h"
#include "discover/zu_discover_view_kit.h"
#include "platform/foundation/json.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/ui_testing.h"

namespace {

using discover_test::DiscoverFixture;
using discover_test::Json;
using discover_test::opened;

// An inquiry of the list answer; times in milliseconds.
Json inquiry(int64_t id, int64_t status, int64_t validTime, int64_t heard = 0, int avatars = 2) {
  // The same count fills total_count and the portrait list, so the default of 2 reads "2人回答:" and
  // puts two portraits in the strip. Rows that need a longer strip pass `avatars` and so have to
  // spell out `heard` before it.
  Json portraits = Json::array();
  for (int i = 0; i < avatars; ++i) portraits.push_back("");
  // Creation is put 21600000 ms, six hours, before the end of validity, so a row made with
  // validTime 0 has a negative create_time. Tests use 0 where the row is finished (status 3) and
  // its times do not matter.
  return Json{{"track_id", id},          {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"},
              {"track_content", "还能拿吗"}, {"total_count", avatars},       {"up_count", 3},
              {"down_count", 2},         {"normal_count", 1},            {"user_avastars", portraits},
              {"track_status", status},  {"create_time", validTime - 21600000}, {"valid_time", validTime},
              {"track_eavesdropd", heard}};
}

// A test calls answerList first and open after it, because opening the screen sends the query that
// the fixture answers. The helpers then read the result through the real table, alerts and
// overlays of the test window, so rows, questions and messages are checked as they are shown.
class InquireListTest : public DiscoverFixture {
 protected:
  // The clock's seconds are cut to a whole number before the change to milliseconds, so the value
  // can lie up to a second behind the clock. Valid times built from it are relative to this
  // rounded moment.
  static int64_t nowMillis() { return static_cast<int64_t>(tavi::Clock::current().now()) * 1000; }

  // Builds a fresh tab with an empty root screen, pushes the list over it and returns once its
  // query has been sent and the view laid out. The kind and the user are set before the push, as
  // the first query depends on them; an empty `other` leaves otherUserId unset.
  std::shared_ptr<ZUInquireListViewController> open(long long type, const std::string& other = "") {
    auto first = tavi::makeUI<ZUBaseViewController>();
    showInTab(first);
    auto screen = ZUScreenWithClass<ZUInquireListScreen>(kZUInquireListClass, [&](ZUInquireListScreen& list) {
      list.setType(type);
      if (!other.empty()) list.setOtherUserId(other);
    });
    // Counted before the push and waited for as one more than that, so the helper also works for a
    // second list in the same test, when earlier queries have already been counted.
    const size_t before = sent("func_track_query");
    screen->setHidesBottomBarWhenPushed(true);  // as every opener does
    first->navigationController()->pushViewController(screen, false);
    tavi::runPendingTasks();
    EXPECT_TRUE(waitForRequests("func_track_query", before + 1));
    auto list = std::dynamic_pointer_cast<ZUInquireListViewController>(screen);
    list->view()->layoutIfNeeded();
    return list;
  }
  // Replaces the peer's answer for the queries that follow; a list already on screen changes when
  // it asks again. A test that does not call this gets the peer's own data, such as inquiry 7001
  // for user 10087.
  void answerList(const Json& rows) {
    apiPeer().setFixture("user", "func_track_query", {{"error_no", 0}, {"error_info", ""}, {"data_list", rows}});
  }
  static std::shared_ptr<ZUInquireListTableViewCell> row(ZUInquireListViewController& list, long index) {
    // The layout pass comes first because a table makes its cells while laying out; after a reload
    // the row asked for might otherwise have no cell yet.
    auto table = list.tableView.lock();
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUInquireListTableViewCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(index, 0)));
  }
  static std::vector<std::string> ids(const ZUInquireListViewController& list) {
    std::vector<std::string> out;
    // dump() writes a JSON number without quotes, so 501 becomes "501". An id held as a JSON
    // string would come out with its quotes and not compare equal.
    for (const auto& r : list.inquires) out.push_back(r["track_id"].dump());
    return out;
  }
  static bool choose(const std::string& button) {
    // Tries the visible alerts in turn until one accepts the button. False means that no such
    // question was on screen, which the repeated deletion relies on to go on without an answer.
    for (const auto& alert : tavi::visibleAlerts()) {
      if (alert->chooseButton(button)) return true;
    }
    return false;
  }
  static std::string alertText() {
    // Title and message are joined by a bar and a missing part is left empty, so the untitled
    // delete question reads "|是否要删除打听". With no alert visible the result is empty, without a bar.
    auto alerts = tavi::visibleAlerts();
    if (alerts.empty()) return "";
    return alerts.back()->alertTitle().value_or("") + "|" + alerts.back()->alertMessage().value_or("");
  }
  // Looks at overlays lying directly on the window or on the given screen, skips finished, hidden
  // and textless ones, and returns the last match. It hides the fixture's function of the same
  // name, so tests that want that one write DiscoverFixture::hudText().
  std::string hudText(const std::shared_ptr<UIView>& screen) const {
    std::string text;
    for (const auto& root : {std::static_pointer_cast<UIView>(window()), screen}) {
      for (const auto& v : root->subviews()) {
        auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(v);
        if (overlay && !overlay->isFinished() && !overlay->isHidden() && !overlay->detailsText().empty()) {
          text = overlay->detailsText();
        }
      }
    }
    return text;
  }
  // Drags the row's card horizontally by `dx` points, starting at its middle.
  void dragRow(ZUInquireListTableViewCell& cell, CGFloat dx, CGFloat dy = 0) {
    auto content = cell.contentView();
    // The point is fixed in the content view and not in the card, so a card already 60 points
    // aside is dragged from the same place on screen as a closed one.
    const CGPoint from = content->convertPointToView(CGPointMake(200, 80), nullptr);
    tavi::drag(window(), from, CGPointMake(from.x + dx, from.y + dy));
    // Gives the released card time to settle, as callers read its offset and frame straight
    // afterwards.
    tavi::RunLoop::main().runFor(0.5);
  }
  // Reads the view's real position, so a test can tell that an offset was applied and not just
  // stored: 8 when closed, 8 - 60 = -52 when open.
  static CGFloat cardX(ZUInquireListTableViewCell& cell) { return cell.shaowBackView.lock()->frame().origin.x; }
};

TEST_F(InquireListTest, TheOwnListShowsTimeLeftOrFinishedAndOpensAnyRow) {
  const int64_t now = nowMillis();
  // Status and time are mixed on purpose. 501 has 45 minutes 30 seconds left, and the spare half
  // minute must not count as a 46th; 502 has 7500500 ms, 2 hours 5 minutes and a half second. 504
  // still has an hour of validity but status 3, so the status alone must make it finished.
  answerList(Json::array({inquiry(501, 0, now + 45 * 60000 + 30000), inquiry(502, 1, now + (2 * 3600 + 5 * 60) * 1000 + 500),
                          inquiry(503, 2, now - 1000), inquiry(504, 3, now + 3600000)}));
  auto list = open(1);
  // The whole body is compared, so a missing or additional field fails too. No user was set on
  // this list; the id sent is the signed-in user's.
  EXPECT_EQ(lastBody("func_track_query"), Json({{"user_id", "10086"}, {"sort_type", 0}, {"access_token", "at-test"}}));
  EXPECT_FALSE(list->inquireButton.lock()->isHidden());
  EXPECT_EQ(list->tableView.lock()->numberOfRowsInSection(0), 4);

  auto first = row(*list, 0);
  EXPECT_EQ(first->stockLabel.lock()->text(), "#600570恒生电子#");
  EXPECT_EQ(first->contentLabel.lock()->text(), "还能拿吗");
  EXPECT_EQ(first->answerCountLabel.lock()->text(), "2人回答:");
  EXPECT_EQ(first->goodLabel.lock()->text(), "看好:3");
  EXPECT_EQ(first->badLabel.lock()->text(), "看衰:2");
  EXPECT_EQ(first->normalLabel.lock()->text(), "无感:1");
  struct Case {
    long row;
    std::string time;
    bool captionShown;
  };
  // Taken from a running row, since finished rows are expected in another colour. Comparing with
  // the cell's stored colour keeps the test free of the value in the interface file.
  const UIColor running = first->runningTimeColor;
  const Case cases[] = {{0, "45分钟", true}, {1, "2小时5分钟", true}, {2, "已完成", false}, {3, "已完成", false}};
  for (const auto& c : cases) {
    auto cell = row(*list, c.row);
    EXPECT_EQ(cell->timeLabel.lock()->text(), c.time) << c.row;
    EXPECT_EQ(!cell->restTimeLabel.lock()->isHidden(), c.captionShown) << c.row;
    EXPECT_EQ(cell->timeLabel.lock()->textColor(), c.captionShown ? running : discover_kit::rgb(67, 67, 67)) << c.row;
  }
  render(*window(), "inquire_list_own.png");

  // Any own row opens at once, finished or not; the detail is not told an asker.
  ASSERT_TRUE(tavi::selectRow(*list->tableView.lock(), NSIndexPath::indexPathForRow(3, 0)));
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(opened(), (std::vector<std::string>{"track: 504"}));
  EXPECT_EQ(top()->className(), kZUCheckInquireClass);
}

// A question is typed in a text view, blank lines and all; the row's two lines show its words, not the
// first line and the blank ones after it.
TEST_F(InquireListTest, AQuestionOfSeveralLinesShowsItsWordsInTheRow) {
  Json asked = inquiry(501, 0, nowMillis() + 3600000);
  asked["track_content"] = "还能拿吗\n\n\n目标价多少";
  answerList(Json::array({asked}));
  auto list = open(1);
  // The run of three line breaks becomes one space, so both parts of the question fit on the first
  // displayed line.
  EXPECT_EQ(row(*list, 0)->contentLabel.lock()->displayedLines(), std::vector<std::string>{"还能拿吗 目标价多少"});
}

TEST_F(InquireListTest, AnEmptyAnswerSaysSoAndKeepsTheRowsShown) {
  answerList(Json::array({inquiry(501, 3, nowMillis())}));
  auto own = open(1);
  answerList(Json::array());
  // Called directly to make the list ask again without leaving the screen; the second query gets
  // the empty answer.
  own->viewWillAppear(false);
  ASSERT_TRUE(waitForRequests("func_track_query", 2));
  EXPECT_EQ(hudText(own->view()), "您还没有打听");
  // The row from the first answer stays in the data as well as in the table, so an empty answer
  // does not clear the list.
  EXPECT_EQ(ids(*own), (std::vector<std::string>{"501"}));
  EXPECT_EQ(own->tableView.lock()->numberOfRowsInSection(0), 1);

  auto other = open(0, "10090");
  EXPECT_EQ(lastBody("func_track_query")["user_id"], "10090");
  EXPECT_EQ(hudText(other->view()), "他还没有打听");

  // The table reaches the bottom where the ask button is hidden, and stops above it otherwise.
  for (const auto& [list, gap] : {std::pair{own, 60.0}, std::pair{other, 0.0}}) {
    // Both lists are laid out again before measuring, and the gap is taken from the table's lower
    // edge to the lower edge of its own view.
    list->view()->layoutIfNeeded();
    const CGRect table = list->tableView.lock()->frame();
    EXPECT_DOUBLE_EQ(list->view()->bounds().size.height - (table.origin.y + table.size.height), gap);
  }
}

TEST_F(InquireListTest, PortraitsFillFiveSlotsOnNarrowScreensAndSixOtherwise) {
  struct Case {
    CGFloat width;
    int avatars;
    size_t shown;
  };
  // Eight portraits are cut to the slots of the width, and 375 itself already counts as wide. Two
  // portraits stay two at either width, so the limit does not pad the strip.
  const Case cases[] = {{320, 8, 5}, {375, 8, 6}, {375, 2, 2}, {320, 2, 2}};
  for (const auto& c : cases) {
    // Set before the cell is loaded and filled, because the number of slots follows the screen's
    // width and not the cell's.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, c.width, 667));
    auto cell = tavi::InterfaceBuilder::loadObject<ZUInquireListTableViewCell>("ZUInquireListTableViewCell");
    // The same row shows eight first, then the case's count.
    cell->displayCellWithInfo(inquiry(1, 3, 0, 0, 8), true);
    // Filling the cell a second time imitates reuse by the table: going from eight portraits to
    // two must leave two subviews, with none remaining from the earlier row.
    cell->displayCellWithInfo(inquiry(1, 3, 0, 0, c.avatars), true);
    auto strip = cell->portraitsBackView.lock();
    EXPECT_EQ(strip->subviews().size(), c.shown) << c.width << "/" << c.avatars;
    // The distance between portraits comes from the slots and not from the portraits present: with
    // two of them at width 375, the second still starts one sixth along the strip.
    const CGFloat step = strip->bounds().size.width / (c.width < 375 ? 5 : 6);
    if (c.shown > 1) { EXPECT_DOUBLE_EQ(strip->subviews()[1]->frame().origin.x, step); }
  }
}

TEST_F(InquireListTest, ALockedRowIsCoveredFirstThenPaidForAndOpensFromThenOn) {
  // 股友's inquiry 7001 (finished, not heard by the demo user) at the listen-in price of 20.
  auto list = open(0, "10087");
  EXPECT_TRUE(list->inquireButton.lock()->isHidden());
  auto table = list->tableView.lock();
  ASSERT_EQ(table->numberOfRowsInSection(0), 1);
  // Another user's row shows neither the time nor its caption, whatever the inquiry's status.
  EXPECT_TRUE(row(*list, 0)->timeLabel.lock()->isHidden());
  EXPECT_TRUE(row(*list, 0)->restTimeLabel.lock()->isHidden());

  // The first tap lays the cover. The second must neither stack another one nor open the inquiry,
  // which the count of one and the empty record check below.
  for (int tap = 0; tap < 2; ++tap) {
    ASSERT_TRUE(tavi::selectRow(*table, NSIndexPath::indexPathForRow(0, 0)));
    tavi::RunLoop::main().runFor(0.3);
  }
  auto cell = row(*list, 0);
  size_t covers = 0;
  // The comparison adds 1 for each subview with the cover's tag, so a duplicate shows as 2, which
  // payCoverOf alone would not reveal.
  for (const auto& v : cell->contentView()->subviews()) covers += v->tag() == ZUInquireListTableViewCell::kPayCoverTag;
  EXPECT_EQ(covers, 1u);
  EXPECT_TRUE(opened().empty());
  auto cover = ZUInquireListViewController::payCoverOf(*cell);
  auto pay = tavi::findView<UIButton>(cover);
  EXPECT_EQ(pay->titleForState(UIControlStateNormal).value_or(""), "付费偷听");
  EXPECT_DOUBLE_EQ(pay->frame().size.width, cover->bounds().size.width - 50);
  render(*window(), "inquire_list_other_covered.png");

  // Cancelling charges nothing; confirming pays the peer's price and opens the inquiry.
  pay->sendActionsForControlEvents(UIControlEventTouchUpInside);
  // The question names the price, so it can be read after the price query has been sent and
  // answered.
  ASSERT_TRUE(waitForRequests("func_param_query", 1));
  EXPECT_EQ(alertText(), "付费偷听|是否支付 20塔豆 打听此消息");
  ASSERT_TRUE(choose("取消"));
  // Leaves time for a payment to go out, so the zero that follows means none was sent and not that
  // the test looked too early.
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(sent("func_track_eavesdrop"), 0u);
  pay->sendActionsForControlEvents(UIControlEventTouchUpInside);
  // The count reaches two because the price is asked again on the second press and not kept from
  // the cancelled one.
  ASSERT_TRUE(waitForRequests("func_param_query", 2));
  ASSERT_TRUE(choose("确定"));
  ASSERT_TRUE(waitForRequests("func_track_eavesdrop", 1));
  // mod_count carries the price the user confirmed, 20, as a number.
  EXPECT_EQ(lastBody("func_track_eavesdrop"), Json({{"track_id", 7001}, {"mod_count", 20}, {"access_token", "at-test"}}));
  // The answer to the payment opens the inquiry without another tap. Unlike on the own list, the
  // detail is also told the asker, here the list's user.
  EXPECT_EQ(opened(), (std::vector<std::string>{"track: 7001", "asker: 10087"}));
  // One charge of 20 leaves 80; charging twice would leave 60.
  EXPECT_EQ(apiPeer().discoverPoints(10086), 80);

  // Back on the list, the row opens at once even while the server's list still says unheard.
  opened().clear();
  // Status 3 and heard 0 would lock this row, so what opens it below is the payment remembered by
  // the screen itself.
  answerList(Json::array({inquiry(7001, 3, nowMillis())}));
  backToRoot();
  // The same screen object is pushed again, as the record of payments belongs to it; a newly made
  // list would start without one.
  top()->navigationController()->pushViewController(list, false);
  ASSERT_TRUE(waitForRequests("func_track_query", 2));
  EXPECT_FALSE(ZUInquireListViewController::payCoverOf(*row(*list, 0)));
  ASSERT_TRUE(tavi::selectRow(*table, NSIndexPath::indexPathForRow(0, 0)));
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(opened(), (std::vector<std::string>{"track: 7001", "asker: 10087"}));
}

TEST_F(InquireListTest, WhatOpensAnotherUsersInquiryWithoutPaying) {
  const int64_t now = nowMillis();
  struct Case {
    const char* name;
    Json row;
    bool opens;
  };
  // 601 opens by its heard mark and 602 by status 4. 603 sits on the boundary, as status 3 is not
  // above 3, and 604 is still running; both must stay locked.
  const Case cases[] = {
      {"heard", inquiry(601, 3, now, 1), true},
      {"open to everyone", inquiry(602, 4, now), true},
      {"finished, unheard", inquiry(603, 3, now), false},
      {"running, unheard", inquiry(604, 1, now + 60000), false},
  };
  Json rows = Json::array();
  for (const auto& c : cases) rows.push_back(c.row);
  answerList(rows);
  auto list = open(0, "10090");
  auto table = list->tableView.lock();
  for (long i = 0; i < 4; ++i) {
    // A row that opened has left the detail screen on top, so each round goes back and shows the
    // list again before tapping the next row.
    backToRoot();
    if (top() != list) top()->navigationController()->pushViewController(list, false);
    tavi::RunLoop::main().runFor(0.5);
    // Cleared after the list is back, so the record holds what this tap opened and nothing from
    // the round before.
    opened().clear();
    ASSERT_TRUE(tavi::selectRow(*table, NSIndexPath::indexPathForRow(i, 0)));
    tavi::RunLoop::main().runFor(0.5);
    const auto& c = cases[i];
    // Exactly one of two things follows a tap: the inquiry opens or the cover appears. Row i
    // belongs to cases[i] because the list keeps the server's order.
    EXPECT_EQ(!opened().empty(), c.opens) << c.name;
    EXPECT_EQ(ZUInquireListViewController::payCoverOf(*row(*list, i)) != nullptr, !c.opens) << c.name;
  }
}

TEST_F(InquireListTest, AFailedPaymentSaysSoAndKeepsTheRowLocked) {
  // Just the payment is scripted to fail. The price query still succeeds, so the flow reaches the
  // confirmation before it is refused.
  apiPeer().script("user", "func_track_eavesdrop", tavi::ApiScript::failure(4, "塔豆不足"));
  auto list = open(0, "10087");
  auto table = list->tableView.lock();
  ASSERT_TRUE(tavi::selectRow(*table, NSIndexPath::indexPathForRow(0, 0)));
  tavi::RunLoop::main().runFor(0.3);
  auto cover = ZUInquireListViewController::payCoverOf(*row(*list, 0));
  tavi::findView<UIButton>(cover)->sendActionsForControlEvents(UIControlEventTouchUpInside);
  ASSERT_TRUE(waitForRequests("func_param_query", 1));
  ASSERT_TRUE(choose("确定"));
  ASSERT_TRUE(waitForRequests("func_track_eavesdrop", 1));
  // The refusal reads once: the request layer's toast, nothing of the list's own over it.
  ASSERT_TRUE(runUntil([&] { return DiscoverFixture::hudText() == "塔豆不足"; }));
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"塔豆不足"});
  render(*window(), "inquiry_list_payment_refused.png");
  EXPECT_TRUE(opened().empty());
  // Payments are looked up by the id as text, while the answer holds a number, hence the
  // conversion. A refused payment must not be remembered, or the next tap would open the inquiry
  // unpaid.
  EXPECT_FALSE(list->payments().wasPaidFor(tavi::stringValue(list->inquires[0], "track_id")));
  EXPECT_TRUE(ZUInquireListViewController::payCoverOf(*row(*list, 0)));
}

TEST_F(InquireListTest, ARowDragsOpenOrSpringsBackByHowFarItWent) {
  answerList(Json::array({inquiry(501, 3, 0), inquiry(502, 3, 0)}));
  auto list = open(1);
  auto cell = row(*list, 0);
  struct Case {
    const char* name;
    CGFloat startOffset;
    CGFloat dx;
    CGFloat dy;
    CGFloat offset;
  };
  // A released card is judged against -30. From closed, -25 falls short and returns to 0, while
  // -35 passes and goes to -60. From open, -60 + 20 = -40 is still beyond it and stays open, but
  // -60 + 40 = -20 closes. A drag to the right from closed stops at 0.
  const Case cases[] = {
      {"25 left springs back", 0, -25, 0, 0},
      {"35 left opens", 0, -35, 0, -60},
      {"right from closed stays", 0, 40, 0, 0},
      {"20 right from open stays open", -60, 20, 0, -60},
      {"40 right from open closes", -60, 40, 0, 0},
      {"mostly vertical leaves it", 0, -20, 60, 0},
  };
  for (const auto& c : cases) {
    // A drag can scroll the table as well, which would move the row away from the next case's
    // starting point.
    list->tableView.lock()->setContentOffset(CGPointZero);
    // The starting state is set without a gesture: the offset is stored and the layout pass moves
    // the card to it.
    cell->offsetX = c.startOffset;
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    dragRow(*cell, c.dx, c.dy);
    EXPECT_DOUBLE_EQ(cell->offsetX, c.offset) << c.name;
    EXPECT_DOUBLE_EQ(cardX(*cell), 8 + c.offset) << c.name;
  }
  // Opening one row leaves the other closed.
  dragRow(*cell, -40);
  // The offset belongs to the cell, so dragging the first row must not move the second.
  EXPECT_DOUBLE_EQ(row(*list, 1)->offsetX, 0);
  render(*window(), "inquire_list_row_open.png");
}

TEST_F(InquireListTest, DeletingFromTheRevealedControlRemovesExactlyThatRow) {
  Json rows = Json::array();
  for (int64_t id = 801; id <= 805; ++id) rows.push_back(inquiry(id, 3, 0));
  answerList(rows);
  apiPeer().setFixture("user", "func_track_del", {{"error_no", 0}, {"error_info", ""}});
  auto list = open(1);
  auto table = list->tableView.lock();

  // A failed deletion keeps all five.
  apiPeer().script("user", "func_track_del", tavi::ApiScript::failure(1, "打听不存在"));
  // Calls the delegate method directly with the third inquiry, 803, which is what the row's
  // control leads to.
  list->didTapedOnDeleteButtonWithInfo(list->inquires[2]);
  tavi::RunLoop::main().runFor(0.3);
  EXPECT_EQ(alertText(), "|是否要删除打听");
  ASSERT_TRUE(choose("确定"));
  ASSERT_TRUE(waitForRequests("func_track_del", 1));
  ASSERT_TRUE(runUntil([&] { return DiscoverFixture::hudText() == "打听不存在"; }));
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"打听不存在"}) << "told once, by the request layer";
  EXPECT_EQ(table->numberOfRowsInSection(0), 5);
  // Takes the scripted failure away, so the next deletion gets the successful fixture set at the
  // start.
  apiPeer().clearScripts();

  // Cancelling sends nothing.
  list->didTapedOnDeleteButtonWithInfo(list->inquires[2]);
  tavi::RunLoop::main().runFor(0.3);
  ASSERT_TRUE(choose("取消"));
  // Waits long enough for a wrongly sent deletion to be counted; the one already there is the
  // failed attempt.
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(sent("func_track_del"), 1u);

  // The third row, pushed aside, is deleted through the control under it.
  auto third = row(*list, 2);
  third->offsetX = ZUInquireListTableViewCell::kOpenOffset;
  third->setNeedsLayout();
  third->layoutIfNeeded();
  // The control's items need their frames before a point inside one can be converted to the
  // window.
  third->controlBox->layoutIfNeeded();
  auto item = third->controlBox->items.at(0);
  // The tap returns the view it hit. Equality shows that the card has really moved off the control
  // and does not take the touch itself.
  EXPECT_EQ(tavi::tapPoint(window(), item->convertPointToView(CGPointMake(30, 20), nullptr)), item);
  tavi::RunLoop::main().runFor(0.3);
  ASSERT_TRUE(choose("确定"));
  // A list read again before the answer moved the row: the answer still removes inquiry 803.
  list->inquires.insert(list->inquires.begin(), inquiry(800, 3, 0));
  // Brings the table to six rows, in step with the data, before the removal takes one out. With
  // 800 in front, 803 has moved from index 2 to 3, so removing by the old index would have deleted
  // 802.
  table->reloadData();
  ASSERT_TRUE(waitForRequests("func_track_del", 2));
  EXPECT_EQ(lastBody("func_track_del"), Json({{"track_id", 803}, {"access_token", "at-test"}}));
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"800", "801", "802", "804", "805"}));
  EXPECT_EQ(table->numberOfRowsInSection(0), 5);
  // The row is taken out with an animation to the left, which a plain reload of the table would
  // not give.
  EXPECT_EQ(table->lastRowAnimation(), UITableViewRowAnimation::Left);
}

// The person drags a row open and taps the delete icon it reveals: the question comes over the list,
// and after deleting the list is what shows, without the deleted inquiry. The icon's tap is not the
// row's, so the inquiry is not opened underneath the question.
TEST_F(InquireListTest, ATapOnTheRevealedDeleteIconOnlyDeletes) {
  answerList(Json::array({inquiry(801, 3, 0), inquiry(802, 3, 0), inquiry(803, 3, 0)}));
  apiPeer().setFixture("user", "func_track_del", {{"error_no", 0}, {"error_info", ""}});
  auto list = open(1);
  auto second = row(*list, 1);
  // 40 points to the left pass the threshold of 30, so the card opens fully to 60.
  dragRow(*second, -40);
  ASSERT_DOUBLE_EQ(second->offsetX, ZUInquireListTableViewCell::kOpenOffset);
  second->controlBox->layoutIfNeeded();
  auto icon = second->controlBox->items.at(0);
  // Taps the middle of the icon in window coordinates, so the touch passes through the same hit
  // testing as a finger's and could reach the row if the icon did not take it.
  const CGRect onScreen = icon->convertRectToView(icon->bounds(), nullptr);
  tavi::tapPoint(window(), CGPointMake(CGRectGetMidX(onScreen), CGRectGetMidY(onScreen)));
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(alertText(), "|是否要删除打听");
  EXPECT_EQ(top()->className(), kZUInquireListClass);
  EXPECT_TRUE(opened().empty());

  ASSERT_TRUE(choose("确定"));
  ASSERT_TRUE(waitForRequests("func_track_del", 1));
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"801", "803"}));
  EXPECT_EQ(top()->className(), kZUInquireListClass);
  EXPECT_TRUE(opened().empty());
}

// The deletion's answer is late: the person, seeing the row stay, deletes it again. The inquiry is
// deleted once and no 删除失败 tells otherwise (the server refuses to delete it a second time).
TEST_F(InquireListTest, DeletingAgainWhileTheAnswerIsLateDeletesOnceAndTellsNoFailure) {
  Json rows = Json::array();
  for (int64_t id = 801; id <= 803; ++id) rows.push_back(inquiry(id, 3, 0));
  answerList(rows);
  apiPeer().setFixture("user", "func_track_del", {{"error_no", 0}, {"error_info", ""}});
  auto list = open(1);
  // Kept in a variable so that the wait at the end follows the script's own delay.
  const tavi::ApiScript late = tavi::ApiScript::late(5);
  apiPeer().script("user", "func_track_del", late);
  // The question is answered only if it appears. On the second call choose finds none, because the
  // inquiry is still marked as being deleted, and the step ends quietly.
  auto deleteSecondRow = [&] {
    list->didTapedOnDeleteButtonWithInfo(list->inquires[1]);  // as the row's revealed control does
    tavi::RunLoop::main().runFor(0.5);
    if (choose("确定")) tavi::RunLoop::main().runFor(0.5);
  };
  deleteSecondRow();
  ASSERT_TRUE(waitForRequests("func_track_del", 1));
  // Deleted on the server already: another deletion of it is refused.
  apiPeer().script("user", "func_track_del", tavi::ApiScript::failure(1, "打听不存在"));
  // The late answer has not arrived, so index 1 is still 802. If a second request went out it
  // would meet the scripted failure and show its message.
  deleteSecondRow();
  EXPECT_EQ(hudText(list->view()), "");
  // Runs one second beyond the delay, so the first answer has arrived before the count, the
  // message and the rows are checked.
  tavi::RunLoop::main().runFor(late.delay + 1);
  EXPECT_EQ(sent("func_track_del"), 1u);
  EXPECT_EQ(hudText(list->view()), "");
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"801", "803"}));
  EXPECT_EQ(list->tableView.lock()->numberOfRowsInSection(0), 2);
}

TEST_F(InquireListTest, TheAskButtonOpensTheAskScreen) {
  answerList(Json::array({inquiry(501, 3, 0)}));
  auto list = open(1);
  list->inquireButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(top()->className(), kZUInquireClass);
}

TEST_F(InquireListTest, RendersAt320) {
  // Both sizes are needed: the portrait slots follow the screen's width, while the views are laid
  // out in the window.
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, 568));
  window()->setFrame(CGRectMake(0, 0, 320, 568));
  const int64_t now = nowMillis();
  // The first row has more askers than the five narrow slots hold, the second has fewer, so the
  // strip is seen both full and partly filled.
  answerList(Json::array({inquiry(501, 0, now + 2 * 3600000 + 300000, 0, 8), inquiry(502, 3, now, 0, 3)}));
  auto list = open(1);
  render(*window(), "inquire_list_own_320.png");

  // What the narrow screen shows: both cards whole inside the screen, each text whole and clear of
  // its neighbours, five portrait slots with the "more" mark after them, the ask button along the bottom.
  auto frameOf = [](const UIView& v) { return v.convertRectToView(v.bounds(), nullptr); };
  // A label is cut off when its text needs more width than it has; half a point is allowed for
  // rounding.
  auto whole = [&](const std::shared_ptr<UILabel>& label) {
    return label->intrinsicContentSize().width <= label->bounds().size.width + 0.5;
  };
  const CGRect screen = window()->bounds();
  struct Case {
    long row;
    std::string time;
    bool captionShown;
    size_t portraits;
  };
  const Case cases[] = {{0, "2小时5分钟", true, 5}, {1, "已完成", false, 3}};
  for (const auto& c : cases) {
    auto cell = row(*list, c.row);
    ASSERT_TRUE(cell) << c.row;
    EXPECT_DOUBLE_EQ(cell->frame().size.height, 170) << c.row;
    const CGRect card = frameOf(*cell->shaowBackView.lock());
    EXPECT_TRUE(CGRectContainsRect(screen, card)) << c.row;
    auto time = cell->timeLabel.lock();
    auto caption = cell->restTimeLabel.lock();
    auto stock = cell->stockLabel.lock();
    EXPECT_EQ(time->text(), c.time) << c.row;
    EXPECT_EQ(!caption->isHidden(), c.captionShown) << c.row;
    // The time caption is left out here because finished rows hide it; it is measured below where
    // it shows.
    for (const auto& label : {stock, time, cell->contentLabel.lock(), cell->answerCountLabel.lock(),
                              cell->goodLabel.lock(), cell->badLabel.lock(), cell->normalLabel.lock()}) {
      EXPECT_TRUE(whole(label)) << c.row << ": " << label->text() << " cut off";
      EXPECT_TRUE(CGRectContainsRect(card, frameOf(*label))) << c.row << ": " << label->text();
    }
    // From left to right the row reads stock, caption, time. With the caption hidden, the stock
    // has to be clear of the time itself.
    if (c.captionShown) {
      EXPECT_TRUE(whole(caption)) << c.row;
      EXPECT_LE(CGRectGetMaxX(frameOf(*stock)), frameOf(*caption).origin.x) << c.row;
      EXPECT_LE(CGRectGetMaxX(frameOf(*caption)), frameOf(*time).origin.x) << c.row;
    } else {
      EXPECT_LE(CGRectGetMaxX(frameOf(*stock)), frameOf(*time).origin.x) << c.row;
    }
    auto strip = cell->portraitsBackView.lock();
    EXPECT_EQ(strip->subviews().size(), c.portraits) << c.row;
    const CGRect more = frameOf(*cell->moreImageView.lock());
    EXPECT_GE(more.origin.x, CGRectGetMaxX(frameOf(*strip))) << c.row;
    EXPECT_TRUE(CGRectContainsRect(card, more)) << c.row;
  }
  auto ask = list->inquireButton.lock();
  EXPECT_FALSE(ask->isHidden());
  EXPECT_EQ(ask->titleForState(UIControlStateNormal), "我要打听");
  const CGRect askFrame = frameOf(*ask);
  EXPECT_DOUBLE_EQ(askFrame.size.width, 320);
  EXPECT_DOUBLE_EQ(CGRectGetMaxY(askFrame), CGRectGetMaxY(screen));
  // The table ends where the button begins or above it, so the last row can be scrolled clear of
  // the button.
  EXPECT_LE(CGRectGetMaxY(frameOf(*list->tableView.lock())), askFrame.origin.y);
}

}  // namespace
