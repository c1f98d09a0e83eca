// "手机联系人": the address book copied into the store, the state query and the rows it decides, the
// add request with its chat command, the SMS invitation, the search and the multiple selection.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "friends/friends_routes.h"
#include "friends/friends_test_support.h"
#include "friends/zu_contact_table_view_cell.h"
#include "friends/zu_contact_view_controller.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/screen_check.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/address_book.h"
#include "platform/services/message_composer.h"
#include "platform/ui/alert.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

using friends_testing::Json;

// Builds an address book entry whose numbers share one label and keep the given order, which
// decides the number that ends up in the store.
tavi::ABPerson person(int32_t id, std::string last, std::string first, std::vector<std::string> numbers,
                      std::string nickname = "") {
  tavi::ABPerson p;
  p.recordId = id;
  p.lastName = std::move(last);
  p.firstName = std::move(first);
  p.nickname = std::move(nickname);
  for (auto& number : numbers) p.phones.push_back({"手机", std::move(number)});
  return p;
}

// Opens the real screen on a navigation stack against the scripted peer. The address book and
// composer settings are static, so they are reset both before and after a test to keep one test's
// book from reaching the next.
class ContactScreenTest : public ::testing::Test, public friends_testing::FriendsFixture {
 protected:
  ContactScreenTest() {
    tavi::AddressBookSettings::resetForTesting();
    MessageComposerSettings::resetForTesting();
    // The invitation test expects this nickname inside the message text.
    ZUProfileManager::manager().setNickName(std::string("塔维演示"));
  }
  ~ContactScreenTest() override {
    tavi::AddressBookSettings::resetForTesting();
    MessageComposerSettings::resetForTesting();
  }

  // Grants access along with the people; tests of denied access call the settings directly.
  void setBook(std::vector<tavi::ABPerson> people) {
    tavi::AddressBookSettings::set(tavi::ABAuthorizationStatus::Authorized, std::move(people));
  }
  // Opens the screen on a navigation stack; waits for the state query when one goes out.
  void open(long long type = 0) {
    // Goes through the screen route, as an opener would, and sets the type before the view is
    // loaded, since the finish button depends on it.
    screen = std::dynamic_pointer_cast<ZUContactViewController>(
        ZUScreenWithClass<ZUContactScreen>(kZUContactClass, [type](ZUContactScreen& s) { s.setType(type); }));
    ASSERT_TRUE(screen);
    // A plain controller lies underneath so that finishing has something to pop back to.
    navigation = tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>());
    window()->setRootViewController(navigation);
    navigation->pushViewController(screen, false);
    // Asking for the view loads it, and the layout pass gives the table its final size.
    screen->view()->layoutIfNeeded();
    // Runs what is queued on the main thread. Tests that depend on the server's answer wait for it
    // themselves afterwards.
    tavi::runPendingTasks();
  }
  // Asks the data source directly, so the row is filled from the screen's present state, whether
  // or not it is scrolled into view.
  std::shared_ptr<ZUContactTableViewCell> row(long section, long index) {
    return std::dynamic_pointer_cast<ZUContactTableViewCell>(
        screen->cellForRowAtIndexPath(*screen->tableView, NSIndexPath::indexPathForRow(index, section)));
  }
  // The row of the contact with that number.
  std::shared_ptr<ZUContactTableViewCell> rowOf(const std::string& mobile) {
    // Searches section by section and returns the first match, or null when the number is not
    // listed, so callers assert on the result.
    for (size_t s = 0; s < screen->dividedContacts.size(); ++s) {
      for (size_t r = 0; r < screen->dividedContacts[s].size(); ++r) {
        if (screen->dividedContacts[s][r]->mobileNumber == mobile) return row(static_cast<long>(s), static_cast<long>(r));
      }
    }
    return nullptr;
  }
  std::map<std::string, std::string> storedStatuses() {
    std::map<std::string, std::string> out;
    for (const auto& c : ZUCoreDataIMManager::manager().findAllContacts()) {
      out[c->mobileNumber.value_or("")] = c->status.value_or("<none>");
    }
    return out;
  }
  // No toast reads as "", so tests can compare absence and text in the same way.
  std::string hudText() const { return hudShown().value_or(std::make_pair(std::string(), false)).first; }

  std::shared_ptr<ZUContactViewController> screen;
  std::shared_ptr<UINavigationController> navigation;
};

// Checks the cell alone, without a screen or server, by feeding it one entry per state at both
// phone widths.
TEST_F(ContactScreenTest, EveryRowStateStaysInsideTheRowAt320And375) {
  registerContactCellNib();
  struct Case {
    const char* state;
    Json info;
    bool button;
  };
  // The entries differ in just the keys that decide the look: no user_id means invite, a user_id
  // without friend_status means add, and 1 or 2 replaces the button with text.
  const Case cases[] = {
      {"invite", Json{{"mobile_no", "13900000001"}}, true},
      {"add", Json{{"user_id", 7}, {"nick_name", "一个相当长的塔维昵称在这里"}}, true},
      {"added", Json{{"user_id", 7}, {"nick_name", "老友"}, {"friend_status", 1}}, false},
      {"waiting", Json{{"user_id", 7}, {"nick_name", "老友"}, {"friend_status", 2}}, false},
  };
  ZUContactModel contact;
  // Long enough to run into the button or state text if the name label were not cut short.
  contact.name = "欧阳娜娜娜娜娜娜娜娜娜娜";
  for (CGFloat width : {320.0, 375.0}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.state) + " at " + std::to_string(width));
      auto cell = tavi::InterfaceBuilder::loadObject<ZUContactTableViewCell>(ZUContactTableViewCell::kNib, 0);
      ASSERT_TRUE(cell);
      cell->displayCellWithModel(contact, &c.info);
      // The width is set after the content, so the following layout pass has to fit this content
      // into this width.
      cell->setFrame(CGRectMake(0, 0, width, 58));
      cell->layoutIfNeeded();
      EXPECT_EQ(tavi::testing_support::controlsPastTheSides(cell), std::vector<std::string>{});
      // One of the two views is expected to show per state, and the checks below apply to that
      // one.
      const auto& shown = c.button ? std::static_pointer_cast<UIView>(cell->actionButton)
                                   : std::static_pointer_cast<UIView>(cell->statusLabel);
      EXPECT_FALSE(shown->isHidden());
      // The margin of 15 puts the edge at 305 on a 320 row and at 360 on a 375 row.
      EXPECT_EQ(CGRectGetMaxX(shown->frame()), width - 15) << "at the row's right edge";
      EXPECT_LE(CGRectGetMaxX(cell->nameLabel->frame()), shown->frame().origin.x) << "the name stops before it";
    }
  }
}

// Follows five people from the address book into the store, the query and the index, each with a
// different trait in number or name.
TEST_F(ContactScreenTest, TheAddressBookIsStoredOncePerPersonWithCleanedNumbers) {
  setBook({person(1, "王", "小明", {"(010) 1234-5678", "13900000001", "13900000002"}),
           person(2, "Li", "", {"139\u00A00000\u00A00003"}),
           person(3, "", "Zoe", {"139 0000 0004"}),
           person(4, "张", "三", {"138-0013-8001"}, "老张"),
           person(5, "无", "号", {})});
  open();
  ASSERT_TRUE(waitForRequests("func_contacts_query", 1));
  // The query lists the numbers in store order, the order the people have in the book, although
  // the table sorts them by name.
  EXPECT_EQ(peer_.lastBody("user", "func_contacts_query")["contact_mobile_list"],
            Json::array({"01012345678", "13900000003", "139 0000 0004", "13800138001"}));

  struct Stored {
    std::string recordId, name, mobile;
  };
  const Stored expected[] = {{"1", "王小明", "01012345678"},  // the first of three numbers; brackets and hyphens go
                             {"2", "Li", "13900000003"},          // no-break spaces go
                             {"3", "Zoe", "139 0000 0004"},       // ordinary spaces stay
                             {"4", "老张", "13800138001"}};        // the nickname wins
  // Read back from the store itself, so the cleaning is checked on what is kept and not just on
  // what was sent.
  const auto stored = ZUCoreDataIMManager::manager().findAllContacts();
  ASSERT_EQ(stored.size(), std::size(expected)) << "a person without numbers is not stored";
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(stored[i]->recordId, expected[i].recordId);
    EXPECT_EQ(stored[i]->name, expected[i].name);
    EXPECT_EQ(stored[i]->mobileNumber, expected[i].mobile);
  }
  // Four contacts fall under three letters: Li and 老张 share L, 王小明 is under W and Zoe under Z.
  // Sorting the fourth by the family name 张 would have moved it to Z.
  EXPECT_EQ(screen->indexTitles, (std::vector<std::string>{"L", "W", "Z"}));
  EXPECT_EQ(screen->numberOfRowsInSection(*screen->tableView, 0), 2) << "Li and 老张 (lao) under L";
  EXPECT_EQ(screen->sectionIndexTitlesForTableView(*screen->tableView), screen->indexTitles);
  EXPECT_EQ(screen->title(), "手机联系人");
}

// Covers the states an answer can give, one contact each, and compares the row's look with the
// status written to the store.
TEST_F(ContactScreenTest, StatesOfTheAnswerDecideRowsAndStoredStatuses) {
  setBook({person(1, "甲", "", {"13900000001"}), person(2, "乙", "", {"13900000002"}),
           person(3, "丙", "", {"13900000003"}), person(4, "丁", "", {"13900000004"}),
           person(5, "戊", "", {"13900000005"})});
  // friend_status comes as the number 1, as the text "2", not at all, and as 0. The fifth contact
  // is left out of the answer, as a number unknown to the server would be.
  peer_.setFixture("user", "func_contacts_query",
                   Json{{"error_no", 0},
                        {"error_info", ""},
                        {"data_list", Json::array({
                                          {{"mobile_no", "13900000001"}, {"user_id", 20001}, {"nick_name", "甲"}, {"friend_status", 1}},
                                          {{"mobile_no", "13900000002"}, {"user_id", 20002}, {"nick_name", "乙"}, {"friend_status", "2"}},
                                          {{"mobile_no", "13900000003"}, {"user_id", 20003}, {"nick_name", "丙"}},
                                          {{"mobile_no", "13900000004"}, {"user_id", 20004}, {"nick_name", "丁"}, {"friend_status", 0}},
                                      })}});
  open();
  ASSERT_TRUE(waitForRequests("func_contacts_query", 1));
  // The request being sent is not enough: the maps fill when the answer is handled, and the drain
  // after this lets the queued reload run.
  ASSERT_TRUE(waitFor([&] { return screen->statusInfo.size() == 4; }));
  drain();
  EXPECT_EQ(screen->taviUserInfo.size(), 2u) << "only registered users with a state above 0";
  struct Case {
    const char* mobile;
    std::string status;  // "" when the button shows
    bool inviteLook;
    std::string stored;
  };
  // Look and stored status are separate results. The fourth contact shows the invite button
  // because its state is 0, yet is stored as "2" because the key is present; the fifth shows the
  // same button and is stored as "0".
  const Case cases[] = {{"13900000001", "已添加", false, "2"},
                        {"13900000002", "等待验证", false, "2"},
                        {"13900000003", "", false, "1"},
                        {"13900000004", "", true, "2"},
                        {"13900000005", "", true, "0"}};
  const auto statuses = storedStatuses();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mobile);
    auto cell = rowOf(c.mobile);
    ASSERT_TRUE(cell);
    if (c.status.empty()) {
      EXPECT_FALSE(cell->actionButton->isHidden());
      // Both looks use the same button, and its selected flag is what tells invite from add.
      EXPECT_EQ(cell->actionButton->isSelected(), c.inviteLook);
    } else {
      EXPECT_TRUE(cell->actionButton->isHidden());
      EXPECT_EQ(cell->statusLabel->text(), c.status);
    }
    EXPECT_EQ(statuses.at(c.mobile), c.stored);
  }
  renderToPng(*navigation->view(), "contacts_states");
}

// The letters of the side index float over the rows' right edge: on either phone they must leave
// the rows' buttons and states clear, so a finger reaches both.
TEST_F(ContactScreenTest, TheSideIndexLeavesTheRowsButtonsClearAt320And375) {
  // A destructor restores the screen size, so it happens even when a failed assertion leaves the
  // test early.
  struct RestoreScreen {
    ~RestoreScreen() { UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667)); }
  } restore;
  // The four names sort under B, D, J and Y, so the index strip has four letters and each section
  // holds one row.
  setBook({person(1, "甲", "", {"13900000001"}), person(2, "乙", "", {"13900000002"}),
           person(3, "丙", "", {"13900000003"}), person(4, "丁", "", {"13900000004"})});
  // Two entries for four contacts put a state text, an add button and two invite buttons on the
  // page together.
  peer_.setFixture("user", "func_contacts_query",
                   Json{{"error_no", 0},
                        {"error_info", ""},
                        {"data_list", Json::array({
                                          {{"mobile_no", "13900000001"}, {"user_id", 20001}, {"nick_name", "甲"}, {"friend_status", 1}},
                                          {{"mobile_no", "13900000003"}, {"user_id", 20003}, {"nick_name", "丙"}},
                                      })}});
  for (const CGSize size : {CGSizeMake(320, 568), CGSizeMake(375, 667)}) {
    SCOPED_TRACE(size.width);
    // Screen and window are both resized before opening, because the root view takes its size from
    // the screen's bounds.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, size.width, size.height));
    window()->setFrame(CGRectMake(0, 0, size.width, size.height));
    open();
    ASSERT_TRUE(waitFor([&] { return screen->statusInfo.size() == 2; }));
    drain();
    window()->layoutIfNeeded();
    auto table = screen->tableView;
    EXPECT_EQ(table->sectionIndexTitles(), (std::vector<std::string>{"B", "D", "J", "Y"}));
    EXPECT_EQ(table->sectionIndexColor(), UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
    EXPECT_EQ(table->sectionIndexBackgroundColor(), UIColor::clearColor());
    auto strip = tavi::findView<UITableViewIndex>(table);
    ASSERT_TRUE(strip);
    // Both sides of the comparison are converted to window coordinates, since strip and buttons
    // live in different parent views.
    const CGRect stripBox = strip->convertRectToView(strip->bounds(), nullptr);
    EXPECT_EQ(CGRectGetMaxX(stripBox), size.width);
    int checked = 0;
    for (const auto& visible : table->visibleCells()) {
      auto cell = std::dynamic_pointer_cast<ZUContactTableViewCell>(visible);
      ASSERT_TRUE(cell);
      for (const std::shared_ptr<UIView>& part : {std::static_pointer_cast<UIView>(cell->actionButton),
                                                  std::static_pointer_cast<UIView>(cell->statusLabel)}) {
        if (part->isHidden()) continue;
        ++checked;
        EXPECT_LE(CGRectGetMaxX(part->convertRectToView(part->bounds(), nullptr)), stripBox.origin.x);
      }
    }
    // One button or label shows in each of the four rows. The count keeps the loop from passing
    // with nothing compared.
    EXPECT_EQ(checked, 4);
    renderToPng(*window(), "contacts_index_" + std::to_string(static_cast<int>(size.width)));
  }
}

// Makes two visits: the first stores a status from a good answer, the second has a smaller address
// book and a refused query.
TEST_F(ContactScreenTest, AFailedQueryLeavesInviteRowsAndStoredStatusesAndTheStoreOnlyGrows) {
  setBook({person(1, "甲", "", {"13900000001"}), person(2, "乙", "", {"13900000002"})});
  peer_.setFixture("user", "func_contacts_query",
                   Json{{"error_no", 0}, {"error_info", ""},
                        {"data_list", Json::array({{{"mobile_no", "13900000001"}, {"user_id", 20001}, {"nick_name", "甲"}}})}});
  open();
  // Waits on the store, not the screen, because the second visit starts from what was saved.
  ASSERT_TRUE(waitFor([&] { return storedStatuses()["13900000001"] == "1"; }));

  // 乙 leaves the address book; the next visit still lists them, and a failed query keeps the states.
  setBook({person(1, "甲", "", {"13900000001"})});
  // Scripts a refusal for the query that the second visit sends.
  peer_.script("user", "func_contacts_query", tavi::ApiScript::failure(1, "查询失败"));
  open();
  // Requests are counted across both visits, so the second visit's query is number two.
  ASSERT_TRUE(waitForRequests("func_contacts_query", 2));
  drain();
  EXPECT_EQ(peer_.lastBody("user", "func_contacts_query")["contact_mobile_list"], Json::array({"13900000001", "13900000002"}));
  // The second visit uses a new screen, whose maps start empty and stay so after the failure.
  EXPECT_TRUE(screen->statusInfo.empty());
  for (const char* mobile : {"13900000001", "13900000002"}) {
    SCOPED_TRACE(mobile);
    auto cell = rowOf(mobile);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->actionButton->isSelected()) << "no state known: the invite look";
  }
  // Neither reading the book again nor the failed query resets the status saved by the first
  // visit, although the row shows the invite look meanwhile.
  EXPECT_EQ(storedStatuses()["13900000001"], "1");
}

// A toast at loading would end while the screen still slides in: the page itself says that there is
// nobody, under the search bar, and keeps saying it, on both phone sizes. A book that gives nobody
// while the store still holds contacts lists those, and the toast says why the book added none.
TEST_F(ContactScreenTest, AnEmptyBookSaysSoOnThePageAndAsksNothing) {
  struct Case {
    const char* name;
    tavi::ABAuthorizationStatus access;
  };
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat width) {
    // Denied access and an empty book both leave readAddressBook with nobody, so the page has to
    // look the same for either.
    for (const Case c : {Case{"no access", tavi::ABAuthorizationStatus::Denied},
                         Case{"no one in the book", tavi::ABAuthorizationStatus::Authorized}}) {
      SCOPED_TRACE(c.name);
      tavi::AddressBookSettings::set(c.access, {});
      open();
      // The toast needs stored contacts, and here the store is empty as well.
      EXPECT_EQ(hudText(), "") << "no toast over the page that says it";
      EXPECT_EQ(screen->numberOfSectionsInTableView(*screen->tableView), 0);
      // Moves the clock past the toast's 1.5 seconds, which shows that the notice is part of the
      // page and stays.
      tavi::advanceClock(3.0);
      window()->layoutIfNeeded();
      auto notice = tavi::findViewWithText(screen->view(), "您的通讯录没有记录");
      ASSERT_TRUE(notice) << "said on the page";
      const CGRect shown = notice->convertRectToView(notice->bounds(), nullptr);
      // The search bar is the table's header, so its lower edge in window coordinates is where the
      // notice may begin.
      const CGRect bar = screen->tableView->tableHeaderView()->convertRectToView(
          screen->tableView->tableHeaderView()->bounds(), nullptr);
      EXPECT_GE(shown.origin.y, CGRectGetMaxY(bar)) << "under the search bar";
      EXPECT_LE(CGRectGetMaxY(shown), UIScreen::mainScreen().bounds().size.height);
      EXPECT_TRUE(tavi::isVisibleOnScreen(*notice));
      for (const auto& finding : tavi::checkScreen(*window())) ADD_FAILURE() << finding.toString();
      ASSERT_TRUE(UIViewRenderer::writePNG(*window(), tavi::testOutputPath("contacts_empty_" + std::to_string(static_cast<int>(width)) + ".png"), 1));
    }
  });
  // Lets outstanding work finish first, so that a late query would be counted.
  drain();
  EXPECT_TRUE(peer_.requestsFor("user", "func_contacts_query").empty());

  // This visit exists to put one contact into the store; the next one is refused access and has to
  // list that contact from there.
  setBook({person(1, "甲", "", {"13900000001"})});
  open();
  tavi::AddressBookSettings::set(tavi::ABAuthorizationStatus::Denied, {});
  open();
  EXPECT_EQ(hudText(), "没有通讯录权限或者您的通讯录中没有记录");
  EXPECT_TRUE(rowOf("13900000001")) << "the stored contact is listed";
  EXPECT_FALSE(tavi::findViewWithText(screen->view(), "您的通讯录没有记录"));
}

// Starts each test with the answer already applied, so the rows have their final looks before a
// button is tapped.
class ContactAddTest : public ContactScreenTest {
 protected:
  void SetUp() override {
    // One contact per path: 13900000001 can be added, 13800138000 belongs to the signed-in user,
    // and the other two have no entry and so can be invited.
    setBook({person(1, "韩", "梅梅", {"13900000001"}), person(2, "我", "", {"13800138000"}),
             person(3, "李", "雷", {"13900000003"}), person(4, "", "Lucy", {"13900000004"})});
    peer_.setFixture("user", "func_contacts_query",
                     Json{{"error_no", 0}, {"error_info", ""},
                          {"data_list", Json::array({{{"mobile_no", "13900000001"}, {"user_id", 20001}, {"nick_name", "梅梅"}},
                                                     {{"mobile_no", "13800138000"}, {"user_id", 10086}, {"nick_name", "我"}}})}});
    open();
    // Waits for the two entries, since a tap before that would find invite buttons everywhere.
    ASSERT_TRUE(waitFor([&] { return screen->statusInfo.size() == 2; }));
    drain();
  }
  void tapButtonOf(const std::string& mobile) {
    auto cell = rowOf(mobile);
    ASSERT_TRUE(cell);
    // Taps the real button, so the path through the cell's delegate into the screen is tested too.
    tavi::tapButton(cell->actionButton);
  }
};

// Follows one accepted request through its effects: the body sent, the toast, the row on display,
// the chat command and the remembered state.
TEST_F(ContactAddTest, AnAcceptedRequestShowsPendingAtOnceAndTellsTheUserByChat) {
  peer_.setFixture("user", "func_friend_add", Json{{"error_no", 0}, {"error_info", ""}});
  // Held across the request, because the check is that this very row changes and not just one
  // drawn later.
  auto cell = rowOf("13900000001");
  ASSERT_TRUE(cell);
  ASSERT_FALSE(cell->actionButton->isSelected()) << "the add look";
  tavi::tapButton(cell->actionButton);
  ASSERT_TRUE(waitForRequests("func_friend_add", 1));
  drain();
  const Json body = peer_.lastBody("user", "func_friend_add");
  EXPECT_EQ(body["source_channel"], "5");
  EXPECT_EQ(body["mobile_no"], "13900000001");
  // The id arrives as the number it was in the answer, while the chat target further down is its
  // text form.
  EXPECT_EQ(body["to_user_id"], 20001);
  EXPECT_EQ(hudText(), "邀请已发出");
  EXPECT_TRUE(cell->actionButton->isHidden());
  EXPECT_EQ(cell->statusLabel->text(), "等待验证");
  ASSERT_EQ(chatSent.size(), 1u);
  EXPECT_EQ(chatSent[0].objectName, "add_friend");
  EXPECT_EQ(chatSent[0].targetId, "20001");
  EXPECT_FALSE(chatSent[0].data.has_value());
  // A redrawn row keeps the pending state without a new query.
  EXPECT_EQ(rowOf("13900000001")->statusLabel->text(), "等待验证");
  // Still the one query from opening the screen: the pending look comes from the changed entry in
  // statusInfo.
  EXPECT_EQ(peer_.requestsFor("user", "func_contacts_query").size(), 1u);
}

TEST_F(ContactAddTest, ARefusedRequestLeavesTheRowAndTheOwnNumberOnlyWarns) {
  // The peer's own error text is not shown; the screen reports a fixed message instead.
  peer_.script("user", "func_friend_add", tavi::ApiScript::failure(10040, "已是好友关系"));
  tapButtonOf("13900000001");
  ASSERT_TRUE(waitForRequests("func_friend_add", 1));
  drain();
  EXPECT_EQ(hudText(), "发送失败");
  // The row is drawn again here, so this also shows that no pending state was recorded for the
  // number.
  EXPECT_FALSE(rowOf("13900000001")->actionButton->isHidden());
  // The chat command goes out after a success only, so a refusal must send none.
  EXPECT_TRUE(chatSent.empty());

  tapButtonOf("13800138000");
  drain();
  // The one request is the refused one from above; tapping the own number stops at the alert
  // before a request is made.
  EXPECT_EQ(peer_.requestsFor("user", "func_friend_add").size(), 1u) << "no request for oneself";
  auto alerts = tavi::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->alertTitle(), "提示");
  EXPECT_EQ(alerts[0]->alertMessage(), "您不能添加自己为好友哦");
  EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"确定"});
}

// Invites a number the server does not know and runs through the composer's outcomes, including a
// device that cannot send text.
TEST_F(ContactAddTest, AnInvitationGoesBySmsAndItsOutcomeIsShown) {
  struct Case {
    const char* name;
    bool canSend;
    std::optional<MessageComposeResult> outcome;  // nothing: the cancel button
    std::string hud;
  };
  const Case cases[] = {{"sent", true, MessageComposeResult::Sent, "发送成功"},
                        {"failed", true, MessageComposeResult::Failed, "发送失败"},
                        {"cancelled", true, std::nullopt, ""},
                        {"cannot send text", false, std::nullopt, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageComposerSettings::set(c.canSend, c.outcome.value_or(MessageComposeResult::Sent));
    // Lets the previous case's toast run out. Otherwise the cancelled case, which expects none,
    // would still see "发送失败".
    tavi::advanceClock(3.0);
    tapButtonOf("13900000003");
    // Gives the composer time to be presented before it is looked up.
    tavi::advanceClock(1.0);
    auto composer = std::dynamic_pointer_cast<MFMessageComposeViewController>(navigation->presentedViewController());
    // Without the ability to send text no composer may appear, and there is nothing further to
    // tap.
    if (!c.canSend) {
      EXPECT_FALSE(composer);
      continue;
    }
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->recipients, std::vector<std::string>{"13900000003"});
    // The whole text is compared, with the fixture's nickname and the peer's address in the places
    // filled at run time.
    EXPECT_EQ(composer->body, "您的好友塔维演示正在使用【塔维炒股】APP，点击下载" + peer_.baseUrl() +
                                  "/user/html/index.html，和身边的朋友一起炒股，更有惊喜不断等着你。");
    if (c.outcome) {
      composer->tapSend();
    } else {
      composer->tapCancel();
    }
    EXPECT_EQ(hudText(), c.hud);
    tavi::advanceClock(1.0);
    EXPECT_FALSE(navigation->presentedViewController()) << "the composer is dismissed";
  }
  // The invite look must not lead to a friend request, whatever the message's outcome was.
  EXPECT_TRUE(peer_.requestsFor("user", "func_friend_add").empty());
}

// Types into the real search field and reads the result list, then checks that a result offers
// nothing beyond closing the search.
TEST_F(ContactAddTest, TheSearchFiltersByNameIgnoringCaseAndAChoiceClosesIt) {
  screen->searchController->setActive(true);
  tavi::runPendingTasks();
  struct Case {
    const char* typed;
    std::vector<std::string> names;
  };
  // A Chinese character inside a name, mixed case against "Lucy", and a text that nobody matches.
  for (const auto& c : {Case{"梅", {"韩梅梅"}}, Case{"lU", {"Lucy"}}, Case{"x", {}}}) {
    SCOPED_TRACE(c.typed);
    auto field = screen->searchController->searchBar()->searchField();
    // Cleared first so that each case searches for its own text and not for the previous one with
    // more added.
    field->setText("");
    ASSERT_TRUE(tavi::typeText(field, c.typed));
    // The matches reach the result list through a queued main-thread task, which has to run before
    // they are read.
    tavi::runPendingTasks();
    std::vector<std::string> names;
    for (const auto& item : screen->resultController->resultDatasource()) {
      names.push_back(std::dynamic_pointer_cast<ZUContactModel>(std::get<std::shared_ptr<tavi::Object>>(item))->name.value_or(""));
    }
    EXPECT_EQ(names, c.names);
  }
  auto field = screen->searchController->searchBar()->searchField();
  field->setText("");
  ASSERT_TRUE(tavi::typeText(field, "Lucy"));
  tavi::runPendingTasks();
  auto results = screen->resultController;
  auto resultRow = std::dynamic_pointer_cast<ZUContactTableViewCell>(
      results->cellForRowAtIndexPath(*results->resultTableview(), NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(resultRow);
  // This contact would open the SMS composer from the main list, so an absent composer shows that
  // the result row's button is not connected to it.
  tavi::tapButton(resultRow->actionButton);
  tavi::advanceClock(1.0);
  EXPECT_FALSE(navigation->presentedViewController()) << "a result row's button does nothing";
  results->didSelectRowAtIndexPath(*results->resultTableview(), NSIndexPath::indexPathForRow(0, 0));
  tavi::runPendingTasks();
  EXPECT_FALSE(screen->searchController->isActive());
  EXPECT_EQ(navigation->topViewController(), screen) << "choosing a result only closes the search";
}

// Opens the screen in type 1 and drives the selection through the table's delegate method.
TEST_F(ContactScreenTest, MultipleSelectionTicksRowsAndFinishesWithDone) {
  setBook({person(1, "甲", "", {"13900000001"}), person(2, "乙", "", {"13900000002"})});
  open(1);
  auto table = screen->tableView;
  // The names sort under J and Y, so section 0 holds 甲 and section 1 holds 乙, one row each.
  auto tap = [&](long section) { screen->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, section)); };
  // Ticks 甲, ticks 乙 and then unticks 甲, which leaves just 乙 selected.
  tap(0);
  tap(1);
  tap(0);
  ASSERT_EQ(screen->selectedContacts.size(), 1u);
  EXPECT_EQ(screen->selectedContacts[0]->name, "乙");
  EXPECT_EQ(row(1, 0)->accessoryType(), UITableViewCellAccessoryType::Checkmark);
  EXPECT_TRUE(row(1, 0)->statusLabel->isHidden());
  // The unticked row must show no mark, even if its cell carried one before.
  EXPECT_EQ(row(0, 0)->accessoryType(), UITableViewCellAccessoryType::None);
  screen->finishSelecting();
  tavi::advanceClock(1.0);
  EXPECT_NE(navigation->topViewController(), screen);
  // Finishing releases the search itself and does not leave that to the closing animation.
  EXPECT_FALSE(screen->searchController);
}

}  // namespace
