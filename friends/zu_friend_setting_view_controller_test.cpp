// "好友设置" and "设置备注": what each row shows and sends, and what the stored friend becomes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/zu_alter_text_view_controller.h"
#include "app/zu_common_table_view_cell.h"
#include "account/profile/zu_profile_manager.h"
#include "app/zu_im_models.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/app/zephyun_manager.h"
#include "app/app_test_support.h"
#include "friends/friends_test_support.h"
#include "friends/zu_friend_setting_view_controller.h"
#include "friends/zu_trade_dynamic_setting_friend_mark_view_controller.h"
#include "platform/ui/alert.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace zu_friend_setting_view_controller_test {

using friends_testing::Json;

// Drives the friend settings page and the remark editor through their own delegate and data source
// methods, with peer_ answering for the operator's server. A test compares what a row shows, what
// body was sent and what the stored friend has become. Answers arrive asynchronously, so the usual
// order is to set the script or fixture, open the page, act, wait for the request, drain, and only
// then expect. The user store and the peer's state outlast a single page, which lets a test open
// the page again and read back what was kept. The remark editor's tests reuse the same fixture but
// push the editor directly.
const Json kOk{{"error_no", 0}, {"error_info", ""}};

class FriendSettingTest : public ::testing::Test, public friends_testing::FriendsFixture {
 protected:
  // The user store is reached through a shared manager, so it is emptied before the two friends go
  // in; otherwise users left by an earlier test could answer findUserByID. "10087" is the ordinary
  // friend and "15" the official account, which gets no delete button.
  FriendSettingTest() {
    auto& store = ZUCoreDataIMManager::manager();
    store.deleteAllUsers();
    store.insertUsers({ZUUserModel::initWithUserInfo(friendRecord("10087", "股友", "", "13900000001")),
                       ZUUserModel::initWithUserInfo(friendRecord("15", "塔维官方", "", "13800000000"))});
  }

  // Replaces root, navigation and screen with new ones, so a second call in one test shows what a
  // new page reads from the store and the server. The ASSERTs here end only this helper, not the
  // test that called it. Scripts and fixtures for the settings query must be in place before the
  // call, because opening sends it.
  void open(const std::string& id = "10087", const std::string& name = "股友") {
    root = tavi::makeUI<UIViewController>();
    navigation = tavi::makeUI<UINavigationController>(root);
    window()->setRootViewController(navigation);
    screen = std::dynamic_pointer_cast<ZUFriendSettingViewController>(
        ZUViewControllerFactory::viewControllerWithClass(kZUFriendSettingClass));
    ASSERT_TRUE(screen);
    screen->setUserId(id);
    screen->setUserName(name);
    // The pinned state passed is false on every opening. A pinned switch that shows on therefore
    // can't have taken its position from here, which the pinned test relies on.
    screen->setConversation({1, id, false});
    navigation->pushViewController(screen, false);
    screen->view()->layoutIfNeeded();
    // The wait covers the sending of the query and drain() the delivery of an answer that is
    // ready. With an answer scripted as late, open() still returns and the answer is outstanding,
    // so a test can act in between.
    ASSERT_TRUE(waitForRequests("func_query_user_privacy_setting", 1));
    drain();
  }
  // Asks the data source again on each call, so an expectation reads the page's present state and
  // not a cell fetched before the change. A row of another cell class gives nullptr through the
  // cast.
  std::shared_ptr<ZUCommonTableViewCell> cell(long section, long row) {
    return std::dynamic_pointer_cast<ZUCommonTableViewCell>(
        screen->tableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section)));
  }
  // The cell holds its label weakly. The cell returned by cell() lives until the end of the full
  // expression, so the label can be read and its text copied out before either goes away.
  std::string remarkShown() { return cell(0, 0)->mySecondRightTextLabel.lock()->text(); }
  // The delegate method receives only the cell, so the switch is set first and the same cell is
  // then handed over; the new position travels on it.
  void flipSubscription(bool on) {
    auto row = cell(1, 2);
    row->myThirdSwitch.lock()->setOn(on);
    screen->switchValueChangedAtCell(*row);
  }
  // Each call moves the test clock by half a second before looking, so that an alert has time to
  // appear. The one shown last is returned, or nullptr when there is none.
  std::shared_ptr<tavi::AlertPresentation> alert() {
    tavi::advanceClock(0.5);
    auto alerts = tavi::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }
  std::shared_ptr<ZUUserModel> stored(const std::string& id = "10087") {
    return ZUCoreDataIMManager::manager().findUserByID(id);
  }

  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<ZUFriendSettingViewController> screen;
};

// Both stored friends are opened with the same chat title, yet the remark row must show "股友" and
// "塔维官方": the stored friend wins over the title. Only "999", which the store lacks, falls back to
// "聊天标题".
TEST_F(FriendSettingTest, SixRowsAndADeleteButtonForAnyoneButTheOfficialAccount) {
  struct Case {
    const char* id;
    const char* png;
    bool deletable;
  };
  for (const Case& c : {Case{"10087", "friends_setting_375", true}, Case{"15", "friends_setting_official_375", false}}) {
    SCOPED_TRACE(c.id);
    open(c.id, "聊天标题");
    EXPECT_EQ(screen->title(), "好友设置");
    EXPECT_EQ(peer_.lastBody("user", "func_query_user_privacy_setting")["to_user_id"], c.id) << "sent as text";
    const char* texts[2][4] = {{"设置备注", "把Ta推荐给好友"}, {"置顶聊天", "消息免打扰", "订阅Ta的交易动态", "清空聊天记录"}};
    for (long section = 0; section < 2; ++section) {
      ASSERT_EQ(screen->numberOfRowsInSection(*screen->tableView, section), section == 0 ? 2 : 4);
      EXPECT_EQ(screen->heightForHeaderInSection(*screen->tableView, section), 20);
      for (long row = 0; row < (section == 0 ? 2 : 4); ++row) {
        auto shown = cell(section, row);
        ASSERT_TRUE(shown);
        // The two sections use different labels of the same cell class: the second text label for
        // the rows of section 0 and the third for those of section 1.
        auto label = section == 0 ? shown->mySecondTextLabel.lock() : shown->myThirdTextLabel.lock();
        EXPECT_EQ(label->text(), texts[section][row]);
        // Rows 0 to 2 of this section are switches, while row 3 clears the chat and is a plain
        // action, so its switch has to be hidden.
        if (section == 1) { EXPECT_EQ(shown->myThirdSwitch.lock()->isHidden(), row == 3); }
      }
    }
    EXPECT_EQ(screen->deleteButton != nullptr, c.deletable);
    if (c.deletable) { EXPECT_EQ(screen->deleteButton->titleForState(UIControlStateNormal), "删除好友"); }
    EXPECT_EQ(remarkShown(), c.deletable ? "股友" : "塔维官方") << "the stored note, the name when no remark was set";
    renderToPng(*navigation->view(), c.png);
  }
  // A friend the store does not hold shows the chat's title.
  open("999", "聊天标题");
  EXPECT_EQ(remarkShown(), "聊天标题");
}

TEST_F(FriendSettingTest, EveryRowKeepsItsValueAndSwitchOnScreenAt320And375) {
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat width) {
    // The page is built inside the callback, so its rows are laid out from the start for the width
    // under test.
    open();
    screen->tableView->layoutIfNeeded();
    for (long section = 0; section < 2; ++section) {
      for (long row = 0; row < screen->numberOfRowsInSection(*screen->tableView, section); ++row) {
        auto shown = cell(section, row);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->bounds().size.width, width);
        EXPECT_EQ(tavi::testing_support::controlsPastTheSides(shown), std::vector<std::string>{})
            << section << "/" << row;
      }
    }
    // The cast to int keeps the file name short: 320 gives "friends_setting_rows_320", where
    // std::to_string on a floating-point width would append six decimals.
    renderToPng(*navigation->view(), "friends_setting_rows_" + std::to_string(static_cast<int>(width)));
  });
}

TEST_F(FriendSettingTest, TheServersSettingsReachTheSwitchTheRemarkAndTheStore) {
  // Set before open(), since the page asks while opening. The number 1 has to end up as the text
  // "1" in the stored friend, and the bare string at the end of the list must be passed over
  // without disturbing the two real entries.
  peer_.setFixture("user", "func_query_user_privacy_setting",
                   Json{{"error_no", 0}, {"error_info", ""},
                        {"data_list", Json::array({{{"setting_key", "friendsetting.subscribed"}, {"setting_value", 1}},
                                                   {{"setting_key", "friendsetting.friend_remark"}, {"setting_value", "老同学"}},
                                                   "not an entry"})}});
  open();
  EXPECT_TRUE(cell(1, 2)->myThirdSwitch.lock()->isOn());
  EXPECT_EQ(remarkShown(), "老同学");
  EXPECT_EQ(stored()->note, "老同学");
  EXPECT_EQ(stored()->user_subscribe_status, "1");
}

// Each case starts from the opposite position. For {true, false, "1"} store and server begin at
// off, the turn sends 1 and "1" is stored. For {true, true, "0"} the same turn is refused, so the
// store stays at "0" and the switch goes back to off.
TEST_F(FriendSettingTest, TheSubscriptionIsSentAsANumberAndStoredOnlyWhenTheServerTookIt) {
  struct Case {
    bool on;
    bool fails;
    const char* storedAfter;
  };
  for (const Case& c : {Case{true, false, "1"}, Case{false, false, "0"}, Case{true, true, "0"}}) {
    SCOPED_TRACE(std::to_string(c.on) + (c.fails ? " failing" : ""));
    // A failure scripted for one case must not reach the next one.
    peer_.clearScripts();
    if (c.fails) peer_.script("user", "func_user_privacy_setting", tavi::ApiScript::failure(9, "设置失败"));
    // The page starts from the other position, so that the flip is a turn the person could make.
    const char* before = c.on ? "0" : "1";
    auto model = stored();
    model->user_subscribe_status = before;
    ZUCoreDataIMManager::manager().insertUesr(model);
    // The server's answer has to agree with the position just stored. The page writes that answer
    // to the store on opening, so a different value would undo the starting position before the
    // flip.
    peer_.setFixture("user", "func_query_user_privacy_setting",
                     Json{{"error_no", 0}, {"error_info", ""},
                          {"data_list", Json::array({{{"setting_key", "friendsetting.subscribed"}, {"setting_value", c.on ? 0 : 1}}})}});
    // Without this, the request of the previous case would satisfy the wait for one request, and
    // lastBody could be read before this case has sent anything.
    peer_.clearRequests();
    open();
    flipSubscription(c.on);
    ASSERT_TRUE(waitForRequests("func_user_privacy_setting", 1));
    drain();
    const Json body = peer_.lastBody("user", "func_user_privacy_setting");
    EXPECT_EQ(body["setting_key"], "friendsetting.subscribed");
    EXPECT_EQ(body["setting_value"], c.on ? 1 : 0);
    EXPECT_TRUE(body["setting_value"].is_number());
    EXPECT_EQ(body["to_user_id"], "10087");
    EXPECT_EQ(stored()->user_subscribe_status, c.storedAfter);
    EXPECT_EQ(cell(1, 2)->myThirdSwitch.lock()->isOn(), std::string(c.storedAfter) == "1")
        << "the switch shows what the server kept";
  }
}

// A remark the server refuses leaves the row with the remark it keeps, not the one typed.
TEST_F(FriendSettingTest, ARefusedRemarkShowsTheKeptOneAgain) {
  auto model = stored();
  model->note = "老同学";
  ZUCoreDataIMManager::manager().insertUesr(model);
  open();
  screen->didSelectRowAtIndexPath(*screen->tableView, NSIndexPath::indexPathForRow(0, 0));
  tavi::advanceClock(1.0);
  auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(navigation->topViewController());
  ASSERT_TRUE(editor);
  // Scripted only once the page and the editor are open. The stored remark "老同学" differs from the
  // typed one, so the row can show which of the two it fell back to.
  peer_.script("user", "func_user_privacy_setting", tavi::ApiScript::failure(9, "备注失败"));
  screen->controllerFreshText(*editor, "长线老股友WWWWWWWWWWW");
  ASSERT_TRUE(waitForRequests("func_user_privacy_setting", 1));
  drain();
  EXPECT_EQ(remarkShown(), "老同学");
  EXPECT_EQ(stored()->note, "老同学");
}

TEST_F(FriendSettingTest, ARemarkFromTheEditorIsSentShownAndStored) {
  open();
  screen->didSelectRowAtIndexPath(*screen->tableView, NSIndexPath::indexPathForRow(0, 0));
  tavi::advanceClock(1.0);
  auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(navigation->topViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->title(), "备注");
  EXPECT_EQ(editor->oldNickname, "股友");
  // Calls the page's delegate method as the editor would on confirming. The page must then pop the
  // editor, show the new remark and send it.
  screen->controllerFreshText(*editor, "老同学");
  tavi::advanceClock(1.0);
  EXPECT_EQ(navigation->topViewController(), screen) << "the editor was popped";
  // Read before waiting for the request and draining, so it proves that the row changes at once.
  // The stored friend is checked only after the answer, because the store follows the server's
  // consent.
  EXPECT_EQ(remarkShown(), "老同学") << "shown before the answer";
  ASSERT_TRUE(waitForRequests("func_user_privacy_setting", 1));
  drain();
  EXPECT_EQ(peer_.lastBody("user", "func_user_privacy_setting")["setting_value"], "老同学");
  EXPECT_EQ(stored()->note, "老同学");

  // An empty remark is sent as such; the stored friend then reads by its name again.
  navigation->pushViewController(editor, false);
  // Forgets the request for "老同学"; otherwise the wait below would be met by it and not by the
  // empty remark.
  peer_.clearRequests();
  screen->controllerFreshText(*editor, "");
  ASSERT_TRUE(waitForRequests("func_user_privacy_setting", 1));
  drain();
  EXPECT_EQ(peer_.lastBody("user", "func_user_privacy_setting")["setting_value"], "");
  EXPECT_EQ(stored()->note, "股友");
}

// Runs three attempts on one page: cancelled, refused and accepted. The order matters, because the
// friend must survive the first two for the third to have something to delete.
TEST_F(FriendSettingTest, DeletingAsksThenClearsTheFriendEverywhereAndPopsToTheRoot) {
  open();
  tavi::tapButton(screen->deleteButton);
  auto asked = alert();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->alertMessage(), "是否删除好友");
  asked->chooseButton("取消");
  tavi::advanceClock(1.0);
  // Time passes and pending work is drained before the check, so a request sent with a delay after
  // "取消" would still be noticed.
  drain();
  EXPECT_TRUE(peer_.requestsFor("user", "func_delete_friend_ship").empty());

  peer_.script("user", "func_delete_friend_ship", tavi::ApiScript::failure(9, "不是好友"));
  tavi::tapButton(screen->deleteButton);
  ASSERT_TRUE(alert());
  alert()->chooseButton("确定");
  tavi::advanceClock(1.0);
  ASSERT_TRUE(waitForRequests("func_delete_friend_ship", 1));
  drain();
  // The notice is the page's own "删除失败", not the server's "不是好友". With no notice on screen,
  // value_or yields an empty text, so the comparison fails instead of reading an empty optional.
  EXPECT_EQ(hudShown().value_or(std::make_pair(std::string(), false)).first, "删除失败");
  EXPECT_TRUE(stored()) << "a refused delete keeps the friend";

  // Only the scripts are cleared. The refused delete stays in the recorded requests, which is why
  // the wait further down asks for two.
  peer_.clearScripts();
  tavi::advanceClock(3.0);
  tavi::tapButton(screen->deleteButton);
  ASSERT_TRUE(alert());
  alert()->chooseButton("确定");
  tavi::advanceClock(1.0);
  ASSERT_TRUE(waitForRequests("func_delete_friend_ship", 2));
  drain();
  const Json body = peer_.lastBody("user", "func_delete_friend_ship");
  // The delete sends the id as the number 10087, while the settings query and the subscription
  // send it as the text "10087".
  EXPECT_EQ(body["to_user_id"], 10087) << "sent as a number";
  EXPECT_EQ(body["access_token"], "at-test");
  EXPECT_FALSE(stored());
  // chatSent is not cleared in this test, so a size of one also shows that the cancelled and the
  // refused attempts sent nothing to the friend. It is an ASSERT because the next lines index into
  // the list.
  ASSERT_EQ(chatSent.size(), 1u) << "only the accepted delete tells the friend";
  EXPECT_EQ(chatSent[0].objectName, "delete_friend");
  EXPECT_EQ(chatSent[0].targetId, "10087");
  tavi::advanceClock(1.0);
  EXPECT_EQ(navigation->topViewController(), root);
}

// Picking friends makes the page query the friend's card first and send it to the picked ones
// after the answer. Two picks with an answer give two messages holding the same card; a failed
// query gives none and a different notice.
TEST_F(FriendSettingTest, RecommendingSendsTheCardToEachPickedFriend) {
  const Json card{{"nick_name", "股友"}, {"user_avatar", ""}, {"user_id", 10087}, {"stock_name", "恒生电子"}, {"income_ratio", 0.05}};
  struct Case {
    std::optional<Json> answer;  // nothing: the query fails
    const char* hud;
    size_t cards;
  };
  const Case cases[] = {
      {Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array({Json{{"user_id", 1}}, card})}}, "推荐成功", 2},
      {std::nullopt, "查询用户失败", 0},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hud);
    chatSent.clear();
    peer_.clearRequests();
    peer_.clearScripts();
    if (c.answer) {
      peer_.setFixture("user", "func_query_match_user", *c.answer);
    } else {
      peer_.script("user", "func_query_match_user", tavi::ApiScript::of(tavi::ApiScript::Kind::Status));
    }
    screen->viewControllerDidSelectedItem(*static_cast<ZUBuildNewGroupViewController*>(nullptr),
                                          {std::make_shared<ZUUserModel>(std::string("10088"), std::string("邻座"), std::nullopt), std::make_shared<ZUUserModel>(std::string("10089"), std::string("老周"), std::nullopt)});
    ASSERT_TRUE(waitForRequests("func_query_match_user", 1));
    drain();
    EXPECT_EQ(peer_.lastBody("user", "func_query_match_user")["user_id"], "10087");
    EXPECT_EQ(hudShown().value_or(std::make_pair(std::string(), false)).first, c.hud);
    ASSERT_EQ(chatSent.size(), c.cards);
    if (c.cards) {
      EXPECT_EQ(chatSent[0].objectName, "card");
      EXPECT_EQ(*chatSent[0].data, card) << "the last entry is the card";
      EXPECT_EQ(chatSent[0].targetId, "10088");
      EXPECT_EQ(chatSent[1].targetId, "10089");
    }
    tavi::advanceClock(3.0);
  }
}

// The page's own first ask of the settings answers after the person turned the subscription: the
// switch stays as turned, the stored friend and the server keep that (read back on the next opening).
TEST_F(FriendSettingTest, ALateFirstAnswerLeavesTheSubscriptionAsThePersonTurnedIt) {
  // The delay runs on the test clock, so the first answer stays outstanding until advanceClock
  // moves past it. By then the turn has been sent and answered.
  const tavi::ApiScript late = tavi::ApiScript::late(3);
  // Both positions are tried because one of them could match the late answer by chance and would
  // then prove nothing.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    peer_.clearRequests();
    peer_.script("user", "func_query_user_privacy_setting", late);
    open();
    flipSubscription(on);
    ASSERT_TRUE(waitForRequests("func_user_privacy_setting", 1));
    drain();
    tavi::advanceClock(late.delay + 1);
    drain();
    EXPECT_EQ(cell(1, 2)->myThirdSwitch.lock()->isOn(), on);
    EXPECT_EQ(stored()->user_subscribe_status, on ? "1" : "0");

    peer_.clearScripts();
    peer_.clearRequests();
    open();
    EXPECT_EQ(cell(1, 2)->myThirdSwitch.lock()->isOn(), on) << "what the server keeps";
  }
}

// A quick second turn waits for the first one's answer, so the server cannot take the two the other
// way round; the page and the server end with the second. (The demo user subscribes to 10087.)
TEST_F(FriendSettingTest, QuickTurnsOfTheSubscriptionReachTheServerInTheirOrder) {
  // The page starts at on and the two turns end at on, so the final position alone could not show
  // that both were sent. The list of sent values, 0 then 1, is what proves the number and order of
  // the requests.
  open();
  ASSERT_TRUE(cell(1, 2)->myThirdSwitch.lock()->isOn());
  const tavi::ApiScript late = tavi::ApiScript::late(2);
  peer_.script("user", "func_user_privacy_setting", late);
  // Both turns are made without waiting or draining in between, so the second comes while the
  // first is still unanswered.
  flipSubscription(false);
  flipSubscription(true);
  // A fatal failure inside a helper ends only that helper; this wrapper stops the test as well.
  ASSERT_NO_FATAL_FAILURE(answerTwoChangesInTurn("func_user_privacy_setting", late));
  std::vector<Json> sent;
  for (const auto& request : peer_.requestsFor("user", "func_user_privacy_setting")) {
    sent.push_back(Json::parse(request.body)["setting_value"]);
  }
  EXPECT_EQ(sent, (std::vector<Json>{0, 1}));
  EXPECT_TRUE(cell(1, 2)->myThirdSwitch.lock()->isOn());
  EXPECT_EQ(stored()->user_subscribe_status, "1");

  peer_.clearScripts();
  peer_.clearRequests();
  open();
  EXPECT_TRUE(cell(1, 2)->myThirdSwitch.lock()->isOn()) << "what the server keeps";
}

// The chat server answers the page's do-not-disturb read only after the person turned the switch
// and the chat server kept the turn: the answer reaches the page on the main thread and leaves the
// switch as turned, and the page opened again reads the kept turn back.
TEST_F(FriendSettingTest, ALateDoNotDisturbReadLeavesTheSwitchAsThePersonTurnedIt) {
  chat_screens_testing::LocalChat chat;
  ZUProfileManager::manager().setZephCloudToken(std::string("zc-10086.1"));
  ASSERT_TRUE(chat.signIn());
  auto& client = ZCIMClient::sharedZCIMClient();
  auto quietShown = [&] { return cell(1, 1)->myThirdSwitch.lock()->isOn(); };
  // Held before open(), so the page's read of the status is sent but stays unanswered while the
  // switch is turned.
  chat.hub.HoldAnswers("qryPPush", true);
  open();
  EXPECT_FALSE(quietShown());
  auto quiet = cell(1, 1);
  quiet->myThirdSwitch.lock()->setOn(true);
  screen->switchValueChangedAtCell(*quiet);
  // Status 0 means that notifications are silenced, since it is what turning the switch on leads
  // to. The client changes this value outside the test's own steps, hence the waiting.
  ASSERT_TRUE(zc_e2e::waitFor([&] { return client.cachedNotificationStatus(1, "10087") == 0; }))
      << "the chat server kept the turn";
  chat.hub.HoldAnswers("qryPPush", false);
  // The chat server answers in order: once a later read is answered, the held one has been too.
  std::atomic<bool> later{false};
  client.getConversationNotificationStatus(1, "10088", [&](int32_t) { later = true; }, nullptr);
  ASSERT_TRUE(zc_e2e::waitFor([&] { return later.load(); }));
  // The held answer has reached the client by now, but the page handles it on the main thread;
  // without draining, the expectations would pass before the answer had any chance to change the
  // switch.
  drain();
  EXPECT_TRUE(quietShown()) << "the read predates the turn";
  EXPECT_TRUE(screen->doNotDisturb);

  open();
  drain();
  EXPECT_TRUE(quietShown()) << "what the chat server keeps";
}

// The pinned switch shows whether the conversation is pinned now, whatever the opener passed: pinned on an earlier
// visit (or before a sign-out), it showed off and read as unpinned while the chat list kept the conversation on top.
TEST_F(FriendSettingTest, ThePinnedSwitchShowsWhetherTheChatIsPinnedNow) {
  chat_screens_testing::LocalChat chat;
  ZUProfileManager::manager().setZephCloudToken(std::string("zc-10086.1"));
  ASSERT_TRUE(chat.signIn());
  auto& client = ZCIMClient::sharedZCIMClient();
  // The message gives the chat list a conversation with this friend, which is then pinned on the
  // next line.
  ASSERT_TRUE(client.insertIncomingMessage(1, "10087", "10087", ReceivedStatus_READ, ZCTextMessage::messageWithContent("在吗")));
  ASSERT_TRUE(client.setConversationToTop(1, "10087", true));
  auto pinnedShown = [&] { return cell(1, 0)->myThirdSwitch.lock()->isOn(); };
  open();
  EXPECT_TRUE(pinnedShown());

  auto pinned = cell(1, 0);
  pinned->myThirdSwitch.lock()->setOn(false);
  screen->switchValueChangedAtCell(*pinned);
  // Asks the client and not the page, so the turn must have reached the chat list. A conversation
  // that is not returned at all counts as unpinned too.
  auto kept = client.getConversation(1, "10087");
  EXPECT_TRUE(!kept || !kept->isTop) << "the chat list unpins it too";
  open();
  EXPECT_FALSE(pinnedShown());
}

// Takes over the stored friends and the peer from the settings page's fixture, but opens the
// remark editor alone. The base's screen stays unset here, so its cell() and remarkShown() can't
// be used.
class FriendMarkTest : public FriendSettingTest {
 protected:
  // The friend's id and the preset are set before the view is loaded, so the field and the count
  // can start from them. The id is a number here, and the request carries it as one.
  void openEditor(const std::string& preset) {
    root = tavi::makeUI<UIViewController>();
    navigation = tavi::makeUI<UINavigationController>(root);
    window()->setRootViewController(navigation);
    editor = std::dynamic_pointer_cast<ZUTradeDynamicSettingFriendMarkViewController>(
        ZUViewControllerFactory::viewControllerWithClass(kZUTradeDynamicSettingFriendMarkClass));
    ASSERT_TRUE(editor);
    editor->setUserId(10087);
    editor->setMarkString(preset);
    navigation->pushViewController(editor, false);
    editor->view()->layoutIfNeeded();
    tavi::advanceClock(0.5);
  }
  // The button is the custom view of the last item on the right side of the bar, or lies inside
  // it, so it is searched for there and tapped like a person would.
  void confirm() {
    auto button = tavi::findView<UIButton>(editor->navigationItem().rightBarButtonItems().back()->customView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleForState(UIControlStateNormal), "确定");
    tavi::tapButton(button);
  }
  std::shared_ptr<ZUTradeDynamicSettingFriendMarkViewController> editor;
};

// The preset of 20 characters is cut to its first 16, which leaves 0. Deleting one leaves 1. In
// the second part "ab😀" takes 1 + 1 + 2 = 4 units, so 16 - 4 = 12 remain.
TEST_F(FriendMarkTest, SixteenCharactersAtMostWithTheCountLeft) {
  openEditor("一二三四五六七八九十一二三四五六七八九十");
  auto field = editor->inputTextField.lock();
  EXPECT_EQ(field->text(), "一二三四五六七八九十一二三四五六");
  EXPECT_EQ(editor->countLabel.lock()->text(), "还剩0个字");
  EXPECT_FALSE(tavi::typeText(field, "七")) << "a 17th character is refused";
  EXPECT_TRUE(tavi::deleteBackward(field));
  EXPECT_EQ(editor->countLabel.lock()->text(), "还剩1个字");
  renderToPng(*navigation->view(), "friends_mark_375");

  openEditor("");
  EXPECT_EQ(editor->countLabel.lock()->text(), "还剩16个字");
  EXPECT_TRUE(tavi::typeText(editor->inputTextField.lock(), "ab😀"));
  EXPECT_EQ(editor->countLabel.lock()->text(), "还剩12个字") << "counted in UTF-16 units";
}

// The remark editor is the shared edit-a-text screen with its own button, field and focus.
TEST_F(FriendMarkTest, KeepsItsOwnLookOnTheSharedEditor) {
  openEditor("老同学");
  auto field = editor->inputTextField.lock();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->placeholder(), "请输入备注");
  ASSERT_TRUE(field->leftView());
  EXPECT_EQ(field->leftView()->frame().size.width, 15);
  EXPECT_EQ(field->leftViewMode(), UITextFieldViewMode::Always);
  EXPECT_EQ(field->clearButtonMode(), UITextFieldViewMode::Never);
  EXPECT_FALSE(field->isFirstResponder()) << "the keyboard waits for a tap";
  auto button = tavi::findView<UIButton>(editor->navigationItem().rightBarButtonItems().back()->customView());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->titleLabel()->font().pointSize(), 13);
  EXPECT_EQ(button->currentTitleColor(), UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1));
  // The preset has three characters, so 16 - 3 = 13 are left; typing one more gives 12. The field
  // countLeft and the label's text have to move together.
  EXPECT_EQ(editor->countLeft, 13);
  EXPECT_TRUE(tavi::typeText(field, "们"));
  EXPECT_EQ(editor->countLeft, 12);
  EXPECT_EQ(editor->countLabel.lock()->text(), "还剩12个字");
}

// Tabs and spaces around the text are dropped before sending, so "\t老同学  " goes out as "老同学" and
// three spaces as an empty remark, which clears it. The refused case must leave both the stored
// remark and the editor in place.
TEST_F(FriendMarkTest, ConfirmingSendsTheTrimmedRemarkAndStoresItOnSuccess) {
  struct Case {
    const char* typed;
    const char* sent;
    bool fails;
  };
  const Case cases[] = {{"\t老同学  ", "老同学", false}, {"   ", "", false}, {"新备注", "新备注", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    peer_.clearRequests();
    peer_.clearScripts();
    if (c.fails) peer_.script("user", "func_user_privacy_setting", tavi::ApiScript::failure(9, "备注失败"));
    auto model = stored();
    // Every case starts from "原备注", which none of them sends. A refused change is thus told apart
    // from one that was stored, and the remark of the previous case can't be mistaken for this
    // one's.
    model->note = "原备注";
    ZUCoreDataIMManager::manager().insertUesr(model);
    openEditor("");
    editor->inputTextField.lock()->setText(c.typed);
    confirm();
    ASSERT_TRUE(waitForRequests("func_user_privacy_setting", 1));
    drain();
    const Json body = peer_.lastBody("user", "func_user_privacy_setting");
    EXPECT_EQ(body["setting_key"], "friendsetting.friend_remark");
    EXPECT_EQ(body["to_user_id"], 10087);
    EXPECT_EQ(body["setting_value"], c.sent);
    // The inner condition looks at the first character of the sent text: it is zero for "", so the
    // friend's name is expected there.
    EXPECT_EQ(stored()->note, c.fails ? "原备注" : (*c.sent ? c.sent : "股友")) << "an empty note reads as the name";
    // A refusal shows the server's own text here, unlike a refused delete on the settings page,
    // which shows a fixed one.
    EXPECT_EQ(hudShown().value_or(std::make_pair(std::string(), false)).first, c.fails ? "备注失败" : "设置成功");
    tavi::advanceClock(1.0);
    // Compares two truths: the editor is still on top exactly when the change failed. The second
    // before it gives the pop time to finish.
    EXPECT_EQ(navigation->topViewController() == editor, c.fails) << "popped only on success";
  }
}

}  // namespace zu_friend_setting_view_controller_test
