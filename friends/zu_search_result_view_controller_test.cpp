// The shared result list of the friend searches, the contact row's states and the friend picker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/zu_im_models.h"
#include "friends/friends_test_support.h"
#include "friends/zu_contact_table_view_cell.h"
#include "friends/zu_friend_order_view_controller.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "friends/zu_search_result_view_controller.h"
#include "app/zu_view_controller_factory.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

using friends_testing::Json;
using Item = ZUSearchResultViewController::Item;

// Keeps each report in order, the empty ones too, so a test can tell no call at all (no entries)
// from a call without an item (one entry holding nothing).
class Chosen : public ZUSearchResultCellDelegate {
 public:
  void selectedResultInfo(const std::optional<Item>& item) override { reports.push_back(item); }
  std::vector<std::optional<Item>> reports;
};

class FriendSearchTest : public ::testing::Test, public friends_testing::FriendsFixture {};

// Each contact gets record id "1", so two made here differ only in name and number.
std::shared_ptr<ZUContactModel> contact(const std::string& name, const std::string& number) {
  auto made = std::make_shared<ZUContactModel>();
  made->name = name;
  made->mobileNumber = number;
  made->recordId = "1";
  return made;
}

// Runs each row kind through a list and a delegate of its own, so reports from one kind can't
// count for the next. The lines after the loop check the setters on a list that is not put in the
// window.
TEST_F(FriendSearchTest, EachRowKindShowsItsRowAndReportsWhatItShould) {
  auto user = std::make_shared<ZUUserModel>(std::string("12"), std::string("Zoe"), std::nullopt);
  auto person = contact("李雷", "13900000001");
  struct Case {
    long kind;
    Item item;
    CGFloat height;
    const char* cellClass;  // "" for a plain cell
    // Nothing means the delegate isn't called; Empty means it is called once with no item.
    enum { Nothing, TheItem, Empty } reports;
  };
  // Kind 3 has "" because its row is neither of the two cell classes checked below. Kind 9 stands
  // for the kinds the list doesn't know: it gets the plain height, 44, and stays silent when
  // tapped.
  const Case cases[] = {
      {0, std::string("张"), 44, "", Case::Nothing},
      {1, std::static_pointer_cast<tavi::Object>(user), 52, "friend", Case::TheItem},
      {2, std::string("13900000001"), 50, "", Case::Empty},
      {3, std::static_pointer_cast<tavi::Object>(user), 46, "", Case::TheItem},
      {4, std::static_pointer_cast<tavi::Object>(person), 58, "contact", Case::TheItem},
      {9, std::string("x"), 44, "", Case::Nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto list = ZUSearchResultViewController::createInstance();
    auto chosen = std::make_shared<Chosen>();
    // The list holds its delegate weakly, so the local pointer must live until the tap below has
    // been checked.
    list->setDelegate(chosen);
    window()->setRootViewController(list);
    list->setResultCellType(c.kind);
    list->setResultDatasource(std::vector<Item>{c.item});
    list->view()->layoutIfNeeded();
    auto table = list->resultTableview();
    const auto path = NSIndexPath::indexPathForRow(0, 0);
    EXPECT_EQ(list->heightForRowAtIndexPath(*table, path), c.height);
    auto cell = table->cellForRowAtIndexPath(path);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "result cell");
    // Each check compares two truths, so it also fails when a kind that should not use the class
    // does.
    EXPECT_EQ(std::string(c.cellClass) == "friend", std::dynamic_pointer_cast<ZUFriendsTableViewCell>(cell) != nullptr);
    EXPECT_EQ(std::string(c.cellClass) == "contact", std::dynamic_pointer_cast<ZUContactTableViewCell>(cell) != nullptr);
    list->didSelectRowAtIndexPath(*table, path);
    if (c.reports == Case::Nothing) {
      EXPECT_TRUE(chosen->reports.empty());
    } else {
      // Stops the test here on a missing report, since the next line reads the first entry.
      ASSERT_EQ(chosen->reports.size(), 1u);
      EXPECT_EQ(chosen->reports[0].has_value(), c.reports == Case::TheItem) << "a kind-2 row reports no item";
    }
  }

  auto list = ZUSearchResultViewController::createInstance();
  list->setResultCellType(4);
  list->setResultCellType(0);
  EXPECT_EQ(list->resultCellType(), 4) << "kind 0 keeps the kind set before";
  list->setResultDatasource(std::vector<Item>{std::string("a")});
  list->setResultDatasource(std::nullopt);
  EXPECT_EQ(list->resultDatasource().size(), 1u) << "a missing list is ignored";
}

// Feeds one contact and a varying server entry to a fresh cell each time, so a label or button
// state left by one case can't hide a failure in the next.
TEST_F(FriendSearchTest, AContactRowShowsTheStateTheServerGave) {
  struct Case {
    const char* name;
    std::optional<Json> entry;
    std::string account, status;  // status "" when the button shows
    bool buttonShown, inviteLook;
  };
  const Json registered{{"mobile_no", "139"}, {"user_id", 77}, {"nick_name", "韩梅梅"}};
  // Works on a copy, so the shared entry stays without a state for its own case. Taking Json lets
  // a case pass the state as a number or as text.
  auto with = [&](Json state) {
    Json entry = registered;
    entry["friend_status"] = std::move(state);
    return entry;
  };
  // Without an entry the account line is empty; an entry with no user shows its number, "139"; a
  // registered one shows the nickname. States 1 and 2 replace the button with text. States 3 and
  // "4" show it unselected, 0 and -1 selected. A missing state is not the same as 0: it leaves the
  // button unselected.
  const Case cases[] = {
      {"no state known", std::nullopt, "", "", true, true},
      {"not registered", Json{{"mobile_no", "139"}}, "139", "", true, true},
      {"registered, no friend state", registered, "塔维号：韩梅梅", "", true, false},
      {"friends", with(1), "塔维号：韩梅梅", "已添加", false, false},
      {"request pending", with(2), "塔维号：韩梅梅", "等待验证", false, false},
      {"state 3", with(3), "塔维号：韩梅梅", "", true, false},
      {"state 4 as text", with("4"), "塔维号：韩梅梅", "", true, false},
      {"state 0", with(0), "塔维号：韩梅梅", "", true, true},
      {"state -1", with(-1), "塔维号：韩梅梅", "", true, true},
  };
  auto person = contact("韩梅梅", "139");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = tavi::InterfaceBuilder::loadObject<ZUContactTableViewCell>(ZUContactTableViewCell::kNib);
    ASSERT_TRUE(cell);
    // The cell gets a pointer into the case's own entry, or null when nothing is known from the
    // server.
    cell->displayCellWithModel(*person, c.entry ? &*c.entry : nullptr);
    EXPECT_EQ(cell->nameLabel->text(), "韩梅梅");
    EXPECT_EQ(cell->taviAccountLabel->text(), c.account);
    EXPECT_EQ(!cell->actionButton->isHidden(), c.buttonShown);
    EXPECT_EQ(cell->statusLabel->isHidden(), c.buttonShown) << "the state and the button never show together";
    if (c.buttonShown) {
      EXPECT_EQ(cell->actionButton->isSelected(), c.inviteLook);
    } else {
      EXPECT_EQ(cell->statusLabel->text(), c.status);
    }
  }
}

// Holds the reported users themselves, so their fields can still be read after the picker has
// closed.
class Picked : public ZUFriendOrderViewControllerDelegate {
 public:
  void friendOrderController(UIViewController&, const std::shared_ptr<ZUUserModel>& model) override {
    picked.push_back(model);
  }
  std::vector<std::shared_ptr<ZUUserModel>> picked;
};

// Starts each test with four stored users and the picker presented over a plain screen, in a
// navigation controller of its own.
class FriendPickerTest : public FriendSearchTest {
 protected:
  FriendPickerTest() {
    auto& store = ZUCoreDataIMManager::manager();
    // The store is reached through a shared manager, so users left by an earlier test would change
    // the sections and rows counted below.
    store.deleteAllUsers();
    store.insertUsers({ZUUserModel::initWithUserInfo(friendRecord("12", "Zoe")),
                       ZUUserModel::initWithUserInfo(friendRecord("13", "李四", "张老师")),
                       ZUUserModel::initWithUserInfo(friendRecord("15", "塔维官方", "", "13800000000")),
                       ZUUserModel::initWithUserInfo(friendRecord("14", "Amy"))});
    opener = tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>());
    window()->setRootViewController(opener);
    picker = std::dynamic_pointer_cast<ZUFriendOrderViewController>(
        ZUViewControllerFactory::viewControllerWithClass(ZUFriendOrderViewController::kClassName));
    opener->presentViewController(tavi::makeUI<UINavigationController>(picker), false);
    // Lets queued work run before the layout, so that the tests start from a settled screen.
    tavi::runPendingTasks();
    picker->view()->layoutIfNeeded();
  }
  void tapRow(long section, long row) { picker->didSelectRowAtIndexPath(*picker->tableView, NSIndexPath::indexPathForRow(row, section)); }
  // Not a plain query: it moves the test clock on one second first, so a closing begun by a tap
  // has time to finish before the presented screen is looked up.
  bool open() {
    tavi::advanceClock(1.0);
    return opener->presentedViewController() != nullptr;
  }

  std::shared_ptr<UINavigationController> opener;
  std::shared_ptr<ZUFriendOrderViewController> picker;
};

// The four users fall into three sections: Amy under A, 塔维官方 under T, and under Z both 李四, filed
// by the remark 张老师, and Zoe.
TEST_F(FriendPickerTest, ListsEveryStoredUserByRemarkAndReportsTheTappedOneBeforeClosing) {
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->indexTitles(), (std::vector<std::string>{"A", "T", "Z"})) << "the official account is offered too";
  EXPECT_EQ(picker->sectionForSectionIndexTitle(*picker->tableView, "T", 1), 1);
  EXPECT_EQ(picker->heightForHeaderInSection(*picker->tableView, 0), 20);
  renderToPng(*picker->navigationController()->view(), "friends_picker_375");

  // Section 1 is T, so this taps the official account while no delegate is set.
  tapRow(1, 0);
  EXPECT_TRUE(open()) << "nobody to report to: the picker stays";

  auto picked = std::make_shared<Picked>();
  picker->setDelegate(picked);
  // Section 2 is Z, and its first row is 张老师, ahead of Zoe. Had 李四 been filed by name, the titles
  // above would include L and this row would be another user.
  tapRow(2, 0);
  ASSERT_EQ(picked->picked.size(), 1u);
  EXPECT_EQ(picked->picked[0]->note, "张老师");
  EXPECT_FALSE(open());
}

TEST_F(FriendPickerTest, CancelClosesThePicker) {
  const auto& items = picker->navigationItem().rightBarButtonItems();
  // Guards the call to back() below, which needs at least one item.
  ASSERT_FALSE(items.empty());
  auto button = tavi::findView<UIButton>(items.back()->customView());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->titleForState(UIControlStateNormal), "取消");
  tavi::tapButton(button);
  EXPECT_FALSE(open());
}

}  // namespace
