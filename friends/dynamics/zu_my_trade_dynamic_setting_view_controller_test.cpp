// "资料设置" of a friend's page: what it reads, the subscription switch (rolled back when refused),
// the remark editor, recommending and deleting.
#include <gtest/gtest.h>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "api/zu_https_request_manager.h"
#include "app/zu_im_models.h"
#include "chat/app/zephyun_manager.h"
#include "friends/dynamics/zu_my_trade_dynamic_setting_view_controller.h"
#include "friends/friends_test_support.h"
#include "friends/zu_trade_dynamic_setting_friend_mark_view_controller.h"
#include "platform/ui/alert.h"
#include "platform/ui/text_input.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

using friends_testing::Json;

// Against the local API server, which keeps what is set in files of its own so that a test can start
// it again on them.
class DynamicSettingTest : public ::testing::Test, public api_testing::KeptServerFiles, public friends_testing::FriendsFixture {
 protected:
  // The user store is reached through a static accessor, so what one test puts in it can outlive
  // that test. It is emptied first and then given exactly one friend, 10087. Tests that need
  // another stored friend insert it themselves, and 10099 stays absent for the deletion test.
  DynamicSettingTest() : FriendsFixture(keptOptions()) {
    ZUCoreDataIMManager::manager().deleteAllUsers();
    ZUCoreDataIMManager::manager().insertUsers({ZUUserModel::initWithUserInfo(friendRecord("10087", "股友"))});
  }

  // A null argument drops its entry from the list, so privacy(nullptr, nullptr) serves an empty
  // data_list, which stands for nothing stored. An entry that is present but whose value is null
  // cannot be made this way; a test that needs one sets the fixture directly.
  void privacy(Json remark, Json subscribed) {
    // The peer answers one fixture per function: the remark and the subscription come as one list.
    Json list = Json::array();
    if (!remark.is_null()) list.push_back(Json{{"setting_key", "friendsetting.friend_remark"}, {"setting_value", remark}});
    if (!subscribed.is_null()) list.push_back(Json{{"setting_key", "friendsetting.subscribed"}, {"setting_value", subscribed}});
    peer_.setFixture("user", "func_query_user_privacy_setting", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", list}});
  }
  // Builds a fresh root, navigation and page on each call, so a second open() in one test reads
  // the settings anew. The id and the delete flag go in before the push, since the page asks for
  // that user's settings once it is shown. Two requests are awaited, one for the remark and one
  // for the subscription.
  void open(long long id, bool canDelete = true) {
    root = tavi::makeUI<UIViewController>();
    navigation = tavi::makeUI<UINavigationController>(root);
    window()->setRootViewController(navigation);
    screen = std::dynamic_pointer_cast<ZUMyTradeDynamicSettingViewController>(
        ZUViewControllerFactory::viewControllerWithClass(kZUMyTradeDynamicSettingClass));
    ASSERT_TRUE(screen);
    screen->setUserId(id);
    screen->setCanDelete(canDelete);
    navigation->pushViewController(screen, false);
    screen->view()->layoutIfNeeded();
    ASSERT_TRUE(waitForRequests("func_query_user_privacy_setting", 2));
    drain();
  }
  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<ZUMyTradeDynamicSettingViewController> screen;
};

TEST_F(DynamicSettingTest, ReadsTheRemarkAndTheSubscriptionOfTheFriend) {
  struct Case {
    const char* name;
    Json remark, subscribed;
    const char* label;
    bool on;
  };
  const Case cases[] = {
      {"both set", "老同学", 1, "老同学", false},  // the first entry answers both asks: the remark
      {"nothing stored", nullptr, nullptr, "未设置", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded requests add up across the passes of this loop. Without clearing, the second
    // pass would find the two of the first already counted, open() would stop waiting too early
    // and the size below would be 4 instead of 2.
    peer_.clearRequests();
    privacy(c.remark, c.subscribed);
    open(10087);
    EXPECT_EQ(screen->friendMarkLabel->text(), c.label);
    EXPECT_EQ(screen->statusSwitch->isOn(), c.on);
    const auto asked = peer_.requestsFor("user", "func_query_user_privacy_setting");
    ASSERT_EQ(asked.size(), 2u);
    // Both asks are in flight at once, so the server may see them in either order.
    std::map<std::string, Json> byKey;
    for (const auto& request : asked) {
      const Json body = Json::parse(request.body);
      byKey[body["setting_key"].get<std::string>()] = body;
    }
    // Both keys are checked before they are looked up, because operator[] on a std::map inserts a
    // null entry for a missing key and the comparison further down would then fail without saying
    // which ask was absent.
    ASSERT_EQ(byKey.count("friendsetting.friend_remark"), 1u);
    ASSERT_EQ(byKey.count("friendsetting.subscribed"), 1u);
    // The comparison is with an integer, so a body that carried the id as the text "10087" would
    // fail: JSON numbers and strings do not compare equal.
    EXPECT_EQ(byKey["friendsetting.subscribed"]["to_user_id"], 10087) << "a number";
  }
  // The single entry has no setting_key and its value is the text "1". The switch must still come
  // on, so the page has to accept the value as text as well as a number, and without a key to
  // match it by.
  peer_.setFixture("user", "func_query_user_privacy_setting",
                   Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array({{{"setting_value", "1"}}})}});
  open(10087);
  EXPECT_TRUE(screen->statusSwitch->isOn());
  EXPECT_FALSE(screen->deleteButton->isHidden());
  renderToPng(*navigation->view(), "dynamics_setting_375");
}

// A remark stored as null reads as no text: "null" never reaches the label, from where it would
// also become the starting text of the remark editor.
TEST_F(DynamicSettingTest, ANullRemarkShowsAsNoText) {
  // The fixture is written out here because privacy() leaves out an entry whose value is null. The
  // label would then read "未设置", the case of no entry, and not the empty text expected for an
  // entry holding null.
  peer_.setFixture("user", "func_query_user_privacy_setting",
                   Json{{"error_no", 0},
                        {"error_info", ""},
                        {"data_list", Json::array({{{"setting_key", "friendsetting.friend_remark"}, {"setting_value", nullptr}}})}});
  open(10087);
  EXPECT_EQ(screen->friendMarkLabel->text(), "");
}

TEST_F(DynamicSettingTest, TheSubscriptionSwitchIsStoredOrRolledBack) {
  privacy(nullptr, nullptr);
  open(10087);
  // The switch is moved first and the action called after it, because the value sent is the state
  // the switch has by then: on gives setting_value 1.
  screen->statusSwitch->setOn(true);
  screen->actionAttention();
  ASSERT_TRUE(waitForRequests("func_user_privacy_setting", 1));
  // The server having seen the request does not mean the page has handled the answer, so the
  // queues are drained before the stored status is read.
  drain();
  const Json body = peer_.lastBody("user", "func_user_privacy_setting");
  EXPECT_EQ(body["setting_value"], 1);
  EXPECT_EQ(body["to_user_id"], 10087);
  EXPECT_EQ(ZUCoreDataIMManager::manager().findUserByID("10087")->user_subscribe_status, "1");

  // Only the next change is refused. The switch goes from on to off, the server answers with error
  // 9, and both the switch and the stored status have to end where they were, at on and "1". The
  // wait below asks for 2 requests because the first, accepted one is still counted.
  peer_.script("user", "func_user_privacy_setting", tavi::ApiScript::failure(9, "设置失败"));
  screen->statusSwitch->setOn(false);
  screen->actionAttention();
  ASSERT_TRUE(waitForRequests("func_user_privacy_setting", 2));
  drain();
  EXPECT_TRUE(screen->statusSwitch->isOn()) << "a refused change is rolled back";
  EXPECT_EQ(ZUCoreDataIMManager::manager().findUserByID("10087")->user_subscribe_status, "1");
}

// The page's first asks answer after the person turned the switch on: it stays on, and the server
// keeps that (read back on the next opening).
TEST_F(DynamicSettingTest, ALateFirstAnswerLeavesTheSwitchAsThePersonTurnedIt) {
  // The constructor stores only 10087, while this test reads the status of 10088 through the
  // pointer findUserByID returns, so that friend has to be in the store first.
  ZUCoreDataIMManager::manager().insertUesr(ZUUserModel::initWithUserInfo(friendRecord("10088", "邻座")));
  const tavi::ApiScript late = tavi::ApiScript::late(3);
  peer_.script("user", "func_query_user_privacy_setting", late);
  open(10088);
  screen->statusSwitch->setOn(true);
  screen->actionAttention();
  ASSERT_TRUE(waitForRequests("func_user_privacy_setting", 1));
  drain();
  // The clock moves one second past the delay of the held answers, so they land now, after the
  // change was made and stored. They still carry the old state, and the switch must not take it
  // over.
  tavi::advanceClock(late.delay + 1);
  drain();
  EXPECT_TRUE(screen->statusSwitch->isOn());
  EXPECT_EQ(ZUCoreDataIMManager::manager().findUserByID("10088")->user_subscribe_status, "1");

  // With the script gone and no fixture set in this test, the next opening is answered from what
  // the server itself keeps. Clearing the requests makes open() wait for the two new asks, not
  // count the old ones.
  peer_.clearScripts();
  peer_.clearRequests();
  open(10088);
  EXPECT_TRUE(screen->statusSwitch->isOn()) << "what the server keeps";
}

// Quick turns go one at a time, so the server takes them in the order they were made.
TEST_F(DynamicSettingTest, QuickTurnsReachTheServerInTheirOrder) {
  // The page is opened before the delay is scripted, so only the changes are held back. On and
  // then off are turned without waiting in between; the last body must carry 0 and the switch must
  // end off.
  open(10088);
  const tavi::ApiScript late = tavi::ApiScript::late(2);
  peer_.script("user", "func_user_privacy_setting", late);
  for (bool on : {true, false}) {
    screen->statusSwitch->setOn(on);
    screen->actionAttention();
  }
  // The helper makes its own fatal assertions, and those leave only the helper. The wrapper ends
  // this test too, so the checks below do not run on a half-finished exchange.
  ASSERT_NO_FATAL_FAILURE(answerTwoChangesInTurn("func_user_privacy_setting", late));
  EXPECT_EQ(peer_.lastBody("user", "func_user_privacy_setting")["setting_value"], 0);
  EXPECT_FALSE(screen->statusSwitch->isOn());

  peer_.clearScripts();
  peer_.clearRequests();
  open(10088);
  EXPECT_FALSE(screen->statusSwitch->isOn()) << "what the server keeps";
}

TEST_F(DynamicSettingTest, TheRemarkRowOpensTheEditorWithTheShownRemark) {
  privacy("老同学", nullptr);
  open(10087);
  tavi::tapButton(screen->markButton);
  tavi::advanceClock(1.0);
  auto editor = std::dynamic_pointer_cast<ZUTradeDynamicSettingFriendMarkViewController>(navigation->topViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->markString, "老同学");
  EXPECT_EQ(editor->userId, 10087);
  // The editor holds its text field weakly, so the pointer is locked and checked before the text
  // is read.
  auto field = editor->inputTextField.lock();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), "老同学");
  EXPECT_EQ(field->textRectForBounds(field->bounds()).origin.x, 15) << "the text is inset as the count below it";
}

// 设置备注 and 把Ta推荐给好友 lead on, and show it as a list's rows do: at their right edge the
// chevron a table's cell of their size draws, pixel for pixel, with the remark ending before it. A tap
// on a chevron is its row's.
TEST_F(DynamicSettingTest, TheRowsThatLeadOnShowTheTablesChevron) {
  for (const CGSize size : {CGSizeMake(320, 568), CGSizeMake(375, 667)}) {
    SCOPED_TRACE(size.width);
    const tavi::ScopedScreenSize phone(size, window().get());
    privacy("老同学", nullptr);
    open(10087);
    window()->layoutIfNeeded();
    const CGFloat w = size.width;
    // A scale of 1 makes one pixel equal one point, which lets the loops below use layout
    // coordinates directly as pixel positions.
    const CGImage shot = UIViewRenderer::imageOfView(*window(), 1);
    auto cell = tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, "row");
    // The reference cell has the width of the screen and the height of a row, 50, on white. Its
    // pixels can then be compared one to one with the page's row, and whatever is not white in its
    // right margin is the chevron.
    cell->setFrame(CGRectMake(0, 0, w, 50));
    cell->setBackgroundColor(UIColor::whiteColor());
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    cell->layoutIfNeeded();
    const CGImage alone = UIViewRenderer::imageOfView(*cell, 1);
    auto rows = screen->markButton->superview();
    // Converting to a null view gives window coordinates, the same ones the screenshot and hitTest
    // use. The two rows are then found 50 and 100 points below the top of this band.
    const CGRect band = rows->convertRectToView(rows->bounds(), nullptr);
    const std::pair<CGFloat, std::shared_ptr<UIButton>> leading[] = {{50, screen->markButton}, {100, screen->shareButton}};
    for (const auto& [top, button] : leading) {
      SCOPED_TRACE(top);
      const int rowTop = static_cast<int>(band.origin.y + top);
      // Counting the marked pixels keeps the comparison from passing on nothing: if the reference
      // cell drew no chevron, two blank margins would match with 0 differing pixels.
      int differing = 0, marked = 0;
      // The right margin, clear of the lines between the rows.
      for (int y = 2; y < 48; ++y) {
        for (int x = static_cast<int>(w - UITableViewCell::kAccessoryWidth); x < static_cast<int>(w); ++x) {
          const UIColor mine = shot.pixelAt(x, rowTop + y), cells = alone.pixelAt(x, y);
          differing += mine != cells;
          marked += cells != UIColor::whiteColor();
        }
      }
      EXPECT_GT(marked, 0) << "the cell draws a chevron there";
      EXPECT_EQ(differing, 0) << "the row's right margin is the cell's";
      // The point lies 18 from the right edge and halfway down the 50-point row. On the 375 screen
      // that is x = 357, inside the margin where the chevron is drawn.
      auto hit = window()->hitTest(CGPointMake(w - 18, band.origin.y + top + 25), nullptr);
      EXPECT_EQ(hit.get(), button.get()) << "the chevron leaves the tap to its row";
    }
    EXPECT_LE(CGRectGetMaxX(screen->friendMarkLabel->frame()), w - UITableViewCell::kAccessoryWidth);
    renderToPng(*navigation->view(), "dynamics_setting_chevrons_" + std::to_string(static_cast<int>(w)));
  }
}

TEST_F(DynamicSettingTest, DeletingAFriendTheStoreDoesNotHoldStillEndsTheChatAndReturns) {
  privacy(nullptr, nullptr);
  // The server takes the deletion; 10099 is no friend of the demo user in the world.
  peer_.setFixture("user", "func_delete_friend_ship", Json{{"error_no", 0}, {"error_info", ""}});
  // Passing false hides the delete button, so the test calls the action directly instead of
  // tapping. The id 10099 is in no local record either, which means the chat message and the
  // return to the root must not depend on finding a stored user.
  open(10099, false);
  EXPECT_TRUE(screen->deleteButton->isHidden()) << "the official account cannot be deleted";
  screen->actionDeleteUser();
  tavi::advanceClock(0.5);
  auto alerts = tavi::visibleAlerts();
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back()->alertMessage(), "是否要删除该好友");
  alerts.back()->chooseButton("确定");
  tavi::advanceClock(1.0);
  ASSERT_TRUE(waitForRequests("func_delete_friend_ship", 1));
  drain();
  EXPECT_EQ(peer_.lastBody("user", "func_delete_friend_ship")["to_user_id"], 10099);
  ASSERT_EQ(chatSent.size(), 1u);
  EXPECT_EQ(chatSent[0].objectName, "delete_friend");
  EXPECT_EQ(chatSent[0].targetId, "10099");
  tavi::advanceClock(1.0);
  EXPECT_EQ(navigation->topViewController(), root);
}

TEST_F(DynamicSettingTest, RecommendingSendsTheUsersRecordAsACardToEachPickedFriend) {
  privacy(nullptr, nullptr);
  open(10087);
  // The record the query returns is also the expected message: each card sent has to carry it
  // unchanged, numbers included.
  const Json card{{"nick_name", "股友"}, {"user_avatar", ""}, {"user_id", 10087}, {"stock_name", "恒生电子"}, {"income_ratio", 0.05}};
  struct Case {
    std::optional<Json> answer;  // nothing: the query fails
    size_t cards;
  };
  // One record found and two friends picked give 2 cards, one to each. An empty list is a
  // successful answer with error_no 0, yet it has to count as a user not found: 0 cards and the
  // hint "查询用户失败".
  for (const auto& c : {Case{Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array({card})}}, 2},
                        Case{Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array()}}, 0}}) {
    SCOPED_TRACE(c.cards);
    chatSent.clear();
    peer_.clearRequests();
    peer_.setFixture("user", "func_query_match_user", *c.answer);
    screen->viewControllerDidSelectedItem(*static_cast<ZUBuildNewGroupViewController*>(nullptr),
                                          {std::make_shared<ZUUserModel>(std::string("10088"), std::string("邻座"), std::nullopt),
                                           std::make_shared<ZUUserModel>(std::string("10089"), std::string("老周"), std::nullopt)});
    ASSERT_TRUE(waitForRequests("func_query_match_user", 1));
    drain();
    EXPECT_EQ(peer_.lastBody("user", "func_query_match_user")["user_id"], "10087");
    ASSERT_EQ(chatSent.size(), c.cards);
    for (size_t i = 0; i < c.cards; ++i) {
      EXPECT_EQ(chatSent[i].objectName, "card");
      EXPECT_EQ(chatSent[i].data, card);
    }
    if (c.cards) { EXPECT_EQ(chatSent[1].targetId, "10089"); }
    // With no hint on screen hudShown() is empty; the stand-by pair turns that into an empty text,
    // so the check fails cleanly instead of reading an absent value.
    if (!c.cards) { EXPECT_EQ(hudShown().value_or(std::make_pair(std::string(), false)).first, "查询用户失败"); }
    tavi::advanceClock(3.0);
  }
}

// What is set here is the server's: the page shows it again when it next opens, also after the
// servers restart, and the friends list the server sends carries the remark.
TEST_F(DynamicSettingTest, TheSwitchAndTheRemarkSetHereShowAgainAfterARestart) {
  // No fixture is set in this test, so the first reading and the later one both come from the
  // server's own records, and the page starts from "未设置" and off.
  open(10088);
  EXPECT_EQ(screen->friendMarkLabel->text(), "未设置");
  EXPECT_FALSE(screen->statusSwitch->isOn());
  screen->statusSwitch->setOn(true);
  screen->actionAttention();
  ASSERT_TRUE(waitForRequests("func_user_privacy_setting", 1));
  tavi::tapButton(screen->markButton);
  tavi::advanceClock(1.0);
  auto editor = std::dynamic_pointer_cast<ZUTradeDynamicSettingFriendMarkViewController>(navigation->topViewController());
  ASSERT_TRUE(editor);
  editor->inputTextField.lock()->setText("老同学");
  tavi::tapButton(tavi::findView<UIButton>(editor->navigationItem().rightBarButtonItems().back()->customView()));
  // The success hint is awaited before the restart, because only then has the server accepted the
  // remark. Restarting earlier could lose the change the test wants to find again.
  ASSERT_TRUE(waitFor([&] { return hudShown().value_or(std::make_pair(std::string(), false)).first == "设置成功"; }));
  tavi::advanceClock(1.0);

  // The second server gets the same keptOptions(), so it starts on the files the first one wrote.
  api_testing::RestartedApiPeer restarted(keptOptions());
  restarted.peer.acceptAccessToken(tavi::ApiPeer::kDemoUserId, "at-test");  // the sign-in the client kept
  peer_.clearRequests();
  // The page is put together by hand here because open() waits on the fixture's own peer, while
  // these requests are counted on the restarted one.
  root = tavi::makeUI<UIViewController>();
  navigation = tavi::makeUI<UINavigationController>(root);
  window()->setRootViewController(navigation);
  screen = std::dynamic_pointer_cast<ZUMyTradeDynamicSettingViewController>(
      ZUViewControllerFactory::viewControllerWithClass(kZUMyTradeDynamicSettingClass));
  screen->setUserId(10088);
  navigation->pushViewController(screen, false);
  ASSERT_TRUE(waitFor([&] { return restarted.peer.requestsFor("user", "func_query_user_privacy_setting").size() == 2; }));
  drain();
  EXPECT_EQ(screen->friendMarkLabel->text(), "老同学");
  EXPECT_TRUE(screen->statusSwitch->isOn());
  renderToPng(*navigation->view(), "dynamics_setting_kept_375");

  api_testing::Outcome friends;
  ZUHttpsRequestManager::manager().requestFirendListWithInfo(Json::object(), friends.block());
  ASSERT_TRUE(waitFor(friends));
  ASSERT_TRUE(friends.result);
  std::map<std::string, std::shared_ptr<ZUUserModel>> byId;
  for (const auto& record : (*friends.result)["data_list"]) {
    auto model = ZUUserModel::initWithUserInfo(record);
    byId[model->userId.value_or("")] = model;
  }
  // operator[] yields a null pointer for a friend the list lacks, so 10088 is asserted before its
  // fields are read.
  ASSERT_TRUE(byId["10088"]);
  EXPECT_EQ(byId["10088"]->note, "老同学");
  EXPECT_EQ(byId["10088"]->user_subscribe_status, "1");
  EXPECT_EQ(byId["10087"]->note, "股友") << "no remark: the name";
}

}  // namespace
