// "添加好友": the number search and what each answer opens, and the three menu rows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/zu_common_table_view_cell.h"
#include "app/zu_im_models.h"
#include "friends/friends_routes.h"
#include "friends/friends_test_support.h"
#include "friends/dynamics/zu_my_trade_dynamic_view_controller.h"
#include "friends/dynamics/zu_stranger_dynamic_view_controller.h"
#include "friends/zu_add_new_friend_view_controller.h"
#include "peers/demo/demo_world.h"
#include "platform/foundation/class_registry.h"
#include "platform/services/address_book.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace {

using friends_testing::Json;

// Each test gets its own user store contents and address-book settings from the constructor, then
// calls open() to put a screen in a window. searchFor() and topClass() work on the members open()
// fills, so open() has to come first.
class AddFriendTest : public ::testing::Test, public friends_testing::FriendsFixture {
 protected:
  AddFriendTest() {
    // The signed-in user's own number, which the "own number" case types to be refused.
    ZUProfileManager::manager().setMobile_no(std::string("13800138000"));
    auto& store = ZUCoreDataIMManager::manager();
    // Emptied first, so the two records inserted below are the only stored users and the choice of
    // page depends on them alone.
    store.deleteAllUsers();
    // A friend, and a stranger who wrote, kept for the conversation.
    auto stranger = ZUUserModel::initWithUserInfo(friendRecord("10090", "小鹿", "", "13900000003"));
    // Set before the insert, so the store holds a record under 10090 that is not a friend. Finding
    // a record by id is therefore not enough to open the friend's page.
    stranger->relationStatus = ZUUserModel::kRelationConversationOnly;
    store.insertUsers({ZUUserModel::initWithUserInfo(friendRecord("10087", "股友", "", "13900000001")), stranger});
    tavi::AddressBookSettings::resetForTesting();
  }
  // The address-book settings are shared by the whole process, so they are reset after a test as
  // well as before it; a status set here would otherwise reach the next test.
  ~AddFriendTest() override { tavi::AddressBookSettings::resetForTesting(); }

  // Makes a new screen and a new navigation controller on every call, replacing those of an
  // earlier call, so a test can start over as often as it likes.
  void open() {
    screen = std::dynamic_pointer_cast<ZUAddNewFriendViewController>(
        ZUViewControllerFactory::viewControllerWithClass(kZUAddNewFriendClass));
    ASSERT_TRUE(screen);
    navigation = tavi::makeUI<UINavigationController>(screen);
    window()->setRootViewController(navigation);
    // The layout and the queued tasks are run here, so tests find the table and the search
    // controller ready to use.
    screen->view()->layoutIfNeeded();
    tavi::runPendingTasks();
  }
  // Types the number, then chooses the one suggestion row.
  void searchFor(const std::string& text) {
    auto field = screen->searchController->searchBar()->searchField();
    // Cleared so that the suggestion is made from this text alone, even when the field held
    // something before.
    field->setText("");
    ASSERT_TRUE(tavi::typeText(field, text));
    tavi::runPendingTasks();
    auto list = screen->resultController;
    ASSERT_EQ(list->resultDatasource().size(), 1u);
    // An entry of the list can hold more than one type; std::get throws if the suggestion is not
    // held as a string.
    EXPECT_EQ(std::get<std::string>(list->resultDatasource()[0]), "您要搜索:" + text);
    // The row is chosen by calling the list's delegate method directly, without a simulated touch.
    list->didSelectRowAtIndexPath(*list->resultTableview(), NSIndexPath::indexPathForRow(0, 0));
  }
  // Moves the test clock on by a second before reading the top screen, so a timed transition can
  // finish. Time also passes for any hint on show, which is why the tests read the hint before
  // they call this.
  std::string topClass() {
    tavi::advanceClock(1.0);
    return navigation->topViewController()->className();
  }

  std::shared_ptr<ZUAddNewFriendViewController> screen;
  std::shared_ptr<UINavigationController> navigation;
};

TEST_F(AddFriendTest, ANumberLeadsToItsUsersPageOrSaysWhyNot) {
  // This answer and foundKept carry the same id, 10090, so both lead to the record kept for a
  // conversation. Their cases differ in the number typed: 13900000002 is stored with nobody,
  // 13900000003 is the one stored with that record.
  const Json found{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array({{{"user_id", 10090}}})}};
  const Json foundFriend{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array({{{"user_id", 10087}}})}};
  const Json foundKept{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array({{{"user_id", 10090}}})}};
  const Json nobody{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array()}};
  const Json noId{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array({{{"nick_name", "x"}}})}};
  // One search and its outcome. A case with a hint expects the search screen to stay on top; a
  // case with an empty `hud` expects `page` to have been pushed.
  struct Case {
    const char* name;
    std::string typed;
    std::optional<Json> answer;  // nothing: the request must not be sent
    std::string hud;             // "" when a page opens
    std::string page;
  };
  // The refused numbers fail for different reasons: 1390000000 is one digit short, while
  // 12900000000 has eleven digits but a wrong beginning. In the last two cases the stored number
  // and the answer disagree: 13900000011 is answered with 10087 and opens the friend's page,
  // though 10087 is stored with 13900000001; that stored number, answered with 10090, opens the
  // stranger's page.
  const Case cases[] = {
      {"own number", "13800138000", std::nullopt, "股市里不光只有自己，快去结识更多朋友吧", "ZUAddNewFriendViewController"},
      {"ten digits", "1390000000", std::nullopt, "请输入正确的手机号码", "ZUAddNewFriendViewController"},
      {"starts with 12", "12900000000", std::nullopt, "请输入正确的手机号码", "ZUAddNewFriendViewController"},
      {"nobody has it", "13900000009", nobody, "该好友还未来到塔维的世界", "ZUAddNewFriendViewController"},
      {"an answer without id", "13900000009", noId, "该好友还未来到塔维的世界", "ZUAddNewFriendViewController"},
      {"a stored friend's", "13900000001", foundFriend, "", kZUMyTradeDynamicClass},
      {"another user's", "13900000002", found, "", kZUStrangerDynamicClass},
      {"a stranger's kept for a conversation", "13900000003", foundKept, "", kZUStrangerDynamicClass},
      // Who has a number is the server's answer, whatever number a friend was stored with.
      {"the number a stored friend moved to", "13900000011", foundFriend, "", kZUMyTradeDynamicClass},
      {"the number a stored friend left, now another user's", "13900000001", found, "", kZUStrangerDynamicClass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one peer, so the requests of the case before are dropped; otherwise the wait
    // for one request could be met by an old one.
    peer_.clearRequests();
    if (c.answer) peer_.setFixture("user", "func_query_match_user", *c.answer);
    open();
    searchFor(c.typed);
    if (c.answer) {
      ASSERT_TRUE(waitForRequests("func_query_match_user", 1));
      EXPECT_EQ(peer_.lastBody("user", "func_query_match_user")["mobile"], c.typed);
      drain();
    } else {
      // Pending work is run before looking for requests, since an empty list proves nothing while
      // one could still be on its way.
      drain();
      EXPECT_TRUE(peer_.requestsFor("user", "func_query_match_user").empty());
      EXPECT_TRUE(screen->searchController->isActive()) << "a refused number keeps the search open";
    }
    // With no hint on show, value_or supplies an empty text, so the comparison fails with a
    // readable message and no empty optional is dereferenced.
    if (!c.hud.empty()) { ASSERT_EQ(hudShown().value_or(std::make_pair(std::string(), false)).first, c.hud); }
    EXPECT_EQ(topClass(), c.page);
    // The two casts pick the checks that fit the screen on top; when the number was refused or not
    // found, both give null and neither block runs.
    if (auto stranger = std::dynamic_pointer_cast<ZUStrangerDynamicViewController>(navigation->topViewController())) {
      EXPECT_EQ(stranger->mobile, c.typed) << "the stranger's page finds the user by the number";
    }
    if (auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(navigation->topViewController())) {
      EXPECT_EQ(page->userId, 10087);
      EXPECT_EQ(page->from, 1);
    }
    // Asked only of pushed pages: for a case with a hint the second operand is already true.
    EXPECT_TRUE(navigation->topViewController()->hidesBottomBarWhenPushed() || c.hud.size());
  }
}

TEST_F(AddFriendTest, ADemoUsersNumberFindsThatUserOnTheServer) {
  // No fixture: the server answers from its world, where the number is that user's.
  const demo::User& other = *demo::World::shipped().user(10090);
  // No stored record is changed here: 10090 is still the conversation-only user, so the stranger's
  // page is expected.
  open();
  searchFor(other.mobile);
  ASSERT_TRUE(waitForRequests("func_query_match_user", 1));
  drain();
  // Rules out only the "nobody" hint. No hint at all, or one with another text, passes.
  EXPECT_NE(hudShown().value_or(std::make_pair(std::string(), false)).first, "该好友还未来到塔维的世界");
  ASSERT_EQ(topClass(), kZUStrangerDynamicClass);
  auto stranger = std::dynamic_pointer_cast<ZUStrangerDynamicViewController>(navigation->topViewController());
  // The page is opened with the number and learns the id from an answer of its own, so the id has
  // to be waited for.
  ASSERT_TRUE(waitFor([&] { return stranger->userId == 10090; })) << "the page finds the user by the number too";
  // The id may be there before the profile that fills the label, hence a second drain before the
  // nickname is read.
  drain();
  EXPECT_EQ(stranger->nicknameLabel->text(), other.nick);
}

// The API server out of reach says nothing of the number: the search says the server could not be
// reached, in the words the request layer gives it, and says it once; a refusal the request layer
// told already is not followed by a second message.
TEST_F(AddFriendTest, AServerOutOfReachIsSaidOnceAndNotTakenForNobody) {
  // Declared outside the block because the address must outlive the peer it is taken from.
  std::string closedBase;
  {
    tavi::ApiPeer gone;
    closedBase = gone.baseUrl();
  }  // nothing listens there now: every connection is refused at once
  {
    // Replaces the main bundle's host settings until the block ends; the second half of the test
    // then talks to peer_ again.
    tavi::ScopedMainBundle unreachable(api_testing::infoWithHosts(closedBase));
    open();
    searchFor("13900000001");  // a stored friend's number
    // Waits for a message and not for a request, since no request can reach peer_ while the hosts
    // point elsewhere.
    ASSERT_TRUE(waitFor([&] { return !messagesShown().empty(); }));
    // The whole list is compared, so a second message fails the test just as a wrong text does.
    EXPECT_EQ(messagesShown(), std::vector<std::string>{"无法连接服务器，请稍后再试。"});
    EXPECT_EQ(topClass(), "ZUAddNewFriendViewController");
  }

  // Here the server is reached and refuses. Its own words must be the only message, with neither
  // the "nobody" hint nor the text from the first half beside them.
  peer_.script("user", "func_query_match_user", tavi::ApiScript::failure(1001, "查询太频繁"));
  open();
  searchFor("13900000001");
  ASSERT_TRUE(waitForRequests("func_query_match_user", 1));
  drain();
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"查询太频繁"});
  EXPECT_EQ(topClass(), "ZUAddNewFriendViewController");
}

TEST_F(AddFriendTest, LeavingWithCancelLooksNothingUp) {
  peer_.setFixture("user", "func_query_match_user",
                   Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array({{{"user_id", 10087}}})}});
  open();
  searchFor("13900000001");
  ASSERT_TRUE(waitForRequests("func_query_match_user", 1));
  drain();
  // Goes back to the same screen object, which still holds the number looked up before; a new
  // open() would lose it.
  navigation->popToRootViewControllerAnimated(false);
  tavi::advanceClock(1.0);

  // The number chosen before stays, but a search left with the cancel button does not look it up again.
  auto field = screen->searchController->searchBar()->searchField();
  // Typing makes the search active again, so the cancel button has a search to leave.
  ASSERT_TRUE(tavi::typeText(field, "1"));
  screen->searchController->searchBar()->cancelButtonTapped();
  drain();
  // The requests were not cleared, so the one counted is the first search's; a lookup on dismissal
  // would make it two.
  EXPECT_EQ(peer_.requestsFor("user", "func_query_match_user").size(), 1u);
  EXPECT_FALSE(screen->searchCanceled) << "the flag is spent by the dismissal";
}

TEST_F(AddFriendTest, MenuRowsAndTheAddressBookAccess) {
  open();
  auto table = screen->tableView;
  ASSERT_EQ(screen->numberOfRowsInSection(*table, 0), 3);
  EXPECT_EQ(screen->heightForHeaderInSection(*table, 0), 10);
  const char* texts[] = {"MATCH一下", "手机联系人", "口令加好友"};
  const UIColor colours[] = {UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1), UIColor(255.0 / 255, 175.0 / 255, 50.0 / 255, 1),
                             UIColor(255.0 / 255, 77.0 / 255, 85.0 / 255, 1)};
  const char* marks[] = {"matchIcon", "contactIcon", "matchPwd"};
  for (long row = 0; row < 3; ++row) {
    // The cell is asked of the table, not of the data source, so the row must have been laid out,
    // which open() has done.
    auto cell = std::dynamic_pointer_cast<ZUCommonTableViewCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->mytextLabel.lock()->text(), texts[row]);
    EXPECT_EQ(cell->thumb.lock()->backgroundColor(), colours[row]);
    // The row's mark is a picture of the resources, drawn for the square it sits on.
    auto mark = cell->thumb.lock()->image();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->name(), marks[row]);
    EXPECT_FALSE(mark->isPlaceholder()) << marks[row];
    EXPECT_EQ(mark->size(), cell->thumb.lock()->frame().size) << marks[row];
  }
  auto bar = screen->searchController->searchBar();
  EXPECT_EQ(bar->placeholder(), "手机号码");
  EXPECT_EQ(bar->searchField()->keyboardType(), UIKeyboardType::PhonePad);
  EXPECT_EQ(bar->frame().size.height, 44);
  // Drawn before any row is chosen, so the picture shows the plain menu without a hint.
  renderToPng(*navigation->view(), "friends_add_375");

  // Without access the contacts row explains where to grant it, and opens nothing.
  tavi::AddressBookSettings::set(tavi::ABAuthorizationStatus::Denied, {});
  // Row 1 is "手机联系人" in the order checked above.
  screen->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(1, 0));
  ASSERT_TRUE(hudShown());
  EXPECT_EQ(hudShown()->first, "请打开通讯录权限，设置-塔维炒股-通讯录");
  EXPECT_EQ(topClass(), "ZUAddNewFriendViewController");
  // Not decided yet: access is asked for; refused, nothing opens, allowed, the contacts open.
  tavi::AddressBookSettings::set(tavi::ABAuthorizationStatus::NotDetermined, {});
  tavi::AddressBookSettings::setAnswerToRequest(false);
  screen->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(1, 0));
  // The answer to the access request is handled in pending work, so the status and the top screen
  // are read only after it has run.
  drain();
  EXPECT_EQ(tavi::AddressBook::authorizationStatus(), tavi::ABAuthorizationStatus::Denied);
  EXPECT_EQ(topClass(), "ZUAddNewFriendViewController");
  // The refusal has turned the status into Denied, and a denied status is not asked about again;
  // it must be put back to undecided before the granting answer can be tried.
  tavi::AddressBookSettings::set(tavi::ABAuthorizationStatus::NotDetermined, {});
  tavi::AddressBookSettings::setAnswerToRequest(true);
  screen->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(1, 0));
  drain();
  EXPECT_EQ(tavi::AddressBook::authorizationStatus(), tavi::ABAuthorizationStatus::Authorized);
  // The grant itself opens the contacts: the row is not chosen a second time. The address book is
  // empty here, so the page does not depend on having entries.
  EXPECT_EQ(topClass(), "ZUContactViewController");
}

}  // namespace
