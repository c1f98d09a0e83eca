// The contact picker in each of its modes, over the per-user store: the A-Z friend list, the limits
// on ticking, members already in, the nickname search, and what "确定" hands over.
#include "chat/screens/zu_build_new_group_view_controller.h"

#include <gtest/gtest.h>

#include "api/api_test_support.h"
#include "app/app_test_support.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "chat/app/zu_friends_data_source.h"
#include "chat/screens/chat_screens.h"
#include "peers/http/picture_server_testing.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace zu_build_new_group_view_controller_test {

// Records what the picker hands over. Both callbacks raise the same `calls`, so zero means that
// neither was reached. `chosen` is appended to and not cleared, so a choice delivered twice would
// show as repeated ids.
struct Chooser : ZUBuildNewGroupViewControllerDelegate {
  // The picker can ask through `respondsToDidSelectedMembers` before it hands members over. False
  // by default, so a test has to opt in.
  bool hearsMembers = false;
  int calls = 0;
  std::vector<std::string> chosen;  // user ids, or member ids
  void viewControllerDidSelectedItem(ZUBuildNewGroupViewController&,
                                     const std::vector<std::shared_ptr<ZUUserModel>>& items) override {
    ++calls;
    for (const auto& item : items) chosen.push_back(item->userId.value_or(""));
  }
  bool respondsToDidSelectedMembers() const override { return hearsMembers; }
  void viewControllerDidSelectedMembers(ZUBuildNewGroupViewController&,
                                        const std::vector<std::shared_ptr<ZUGroupMemberModel>>& members) override {
    ++calls;
    for (const auto& member : members) chosen.push_back(member->uId.value_or(""));
  }
};

// `uId` is the id that `rowOf` looks for and that `Chooser` records. The group id is the same for
// all members made here.
std::shared_ptr<ZUGroupMemberModel> member(const std::string& id, const std::string& name) {
  auto m = std::make_shared<ZUGroupMemberModel>();
  m->groupId = "g1";
  m->uId = id;
  m->uName = name;
  return m;
}

class ContactPickerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerChatScreens();
    registerPlaceholderScreens();
  }
  // The data members are built before this body runs, so the temporary home is already in place
  // when the store is opened by name.
  ContactPickerTest() {
    UIScreen::mainScreen().setScale(2);
    ZUCoreDataIMManager::manager().initializeWithStoreFileName("10086");
    root_ = tavi::makeUI<UIViewController>();
    fixture_.window()->setRootViewController(root_);
    chooser_ = std::make_shared<Chooser>();
  }
  // A destructor's body runs before its members are destroyed, so the store manager is switched
  // while the temporary home still exists.
  ~ContactPickerTest() override { ZUCoreDataManager::manager().initializeWithStoreFileName(""); }

  // Without a remark, `note` stays unset rather than becoming an empty text, so the row falls back
  // to the nickname.
  static void storeFriend(const std::string& id, const std::string& name, const std::string& remark = "") {
    auto user = std::make_shared<ZUUserModel>(id, name, std::nullopt);
    if (!remark.empty()) user->note = remark;
    ZUCoreDataIMManager::manager().insertUesr(user);
  }
  // Friends 30001 … 300nn named "友01" …, remarks "a01" … so they share one section.
  static void storeFriends(int count) {
    for (int i = 1; i <= count; ++i) {
      // Pads to two digits so that ids have one length: 3 gives "30003", "友03" and "a03", and 12
      // gives "30012". This holds for counts up to 99.
      const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      storeFriend("300" + n, "友" + n, "a" + n);
    }
  }

  // Made by class name and presented as an opener does.
  std::shared_ptr<ZUBuildNewGroupViewController> open(const std::function<void(ZUBuildNewGroupScreen&)>& configure = {}) {
    // The delegate and the mode are set before the picker is presented, because what it loads and
    // how it lays out its sections depend on the mode. `configure` runs last, so a test could
    // replace the delegate as well.
    auto screen = ZUScreenWithClass<ZUBuildNewGroupScreen>(kZUBuildNewGroupClass, [&](ZUBuildNewGroupScreen& s) {
      s.setDelegate(chooser_);
      if (configure) configure(s);
    });
    auto picker = std::dynamic_pointer_cast<ZUBuildNewGroupViewController>(screen);
    // A fatal assertion can't be used in a function that returns a value, so this reports the
    // failure and returns null. The tests stop on that with their own assertion.
    EXPECT_TRUE(picker);
    if (!picker) return nullptr;
    root_->presentViewController(tavi::makeUI<ZUBaseNavigationController>(picker), false);
    // Gives the presentation time to settle; the two layout calls then create the rows that the
    // tests read cells from.
    tavi::RunLoop::main().runFor(0.5);
    picker->view()->layoutIfNeeded();
    table(*picker)->layoutIfNeeded();
    return picker;
  }
  static std::shared_ptr<UITableView> table(ZUBuildNewGroupViewController& picker) { return picker.tableview.lock(); }
  // The row showing the user or member with this id.
  static std::optional<NSIndexPath> rowOf(ZUBuildNewGroupViewController& picker, const std::string& id) {
    // Looks through the rows by way of the picker's own `modelAtIndexPath`, so the same search
    // serves friends and members. One of the two casts gives null depending on the mode, and an id
    // that isn't listed gives no path.
    auto t = table(picker);
    for (long s = 0; s < t->numberOfSections(); ++s) {
      for (long r = 0; r < t->numberOfRowsInSection(s); ++r) {
        auto model = picker.modelAtIndexPath(NSIndexPath::indexPathForRow(r, s));
        auto user = std::dynamic_pointer_cast<ZUUserModel>(model);
        auto m = std::dynamic_pointer_cast<ZUGroupMemberModel>(model);
        if ((user && user->userId == id) || (m && m->uId == id)) return NSIndexPath::indexPathForRow(r, s);
      }
    }
    return std::nullopt;
  }
  void tap(ZUBuildNewGroupViewController& picker, const std::string& id) {
    auto path = rowOf(picker, id);
    // A fatal failure in a helper leaves only the helper; the calling test carries on and fails on
    // its later checks.
    ASSERT_TRUE(path) << id;
    table(picker)->scrollToRowAtIndexPath(*path, UITableViewScrollPosition::Middle, false);
    table(picker)->layoutIfNeeded();
    // Calls the table delegate method directly instead of sending a touch, so the picker's own
    // checks decide the outcome and not the state of the tick button.
    picker.didSelectRowAtIndexPath(*table(picker), *path);
  }
  static std::shared_ptr<UIButton> tickOf(ZUBuildNewGroupViewController& picker, const std::string& id) {
    auto path = rowOf(picker, id);
    if (!path) return nullptr;
    // Brings the row on screen first, so that the table has a cell for it whose tick can be read,
    // even in a list longer than the screen.
    table(picker)->scrollToRowAtIndexPath(*path, UITableViewScrollPosition::Middle, false);
    table(picker)->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ZUBuildGroupTableViewCell>(table(picker)->cellForRowAtIndexPath(*path));
    return cell ? cell->selectButton.lock() : nullptr;
  }
  // Returns the text of the HUD on the window, or an empty text when there is none or it is
  // hidden. An empty result therefore stands for "nothing was refused".
  std::string hud() {
    auto overlay = tavi::ProgressOverlay::HUDForView(fixture_.window());
    return overlay && !overlay->isHidden() ? overlay->detailsText() : "";
  }
  // A refusal stays for 1.5 s, so 2 s outlasts it. Without this wait the next `hud()` could read
  // the old text as a new refusal.
  void clearHud() { tavi::RunLoop::main().runFor(2.0); }
  std::vector<std::string> search(ZUBuildNewGroupViewController& picker, const std::string& text) {
    auto controller = picker.searchController();
    controller->setActive(true);
    controller->searchBar()->setText(text);
    // Asks for the update explicitly, so the results belong to `text` whether or not setting it on
    // the bar has already caused one. The ids come back in the order of the results.
    picker.updateSearchResultsForSearchController(*controller);
    tavi::RunLoop::main().runPending();
    std::vector<std::string> ids;
    for (const auto& user : picker.resultController()->results) ids.push_back(user->userId.value_or(""));
    return ids;
  }
  // Stays true while the picker is still closing, so tests let the run loop go on before they ask.
  bool stillOpen() const { return root_->presentedViewController() != nullptr; }

  // Declared first, so it is built before the other members and destroyed after them.
  tavi::ScopedTemporaryHome home_;  // a store of its own for each test
  tavi::testing_support::AppFixture fixture_;
  std::shared_ptr<UIViewController> root_;
  std::shared_ptr<Chooser> chooser_;
};

TEST_F(ContactPickerTest, FriendsAreListedByRemarkInAToZSectionsWithAnIndex) {
  storeFriend("10087", "股友", "老股友");
  storeFriend("10088", "Bob");
  storeFriend("10089", "陈", "alice");
  storeFriend("10090", "9号");
  auto picker = open();
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->title(), "选择联系人");
  EXPECT_EQ(picker->maxSelectCount, 5);
  // "alice" goes under A although the nickname is 陈, "Bob" has no remark and goes under B by
  // nickname, 老股友 goes under L, and "9号" doesn't start with a letter, so it lands in "#", which
  // comes last.
  EXPECT_EQ(table(*picker)->sectionIndexTitles(), (std::vector<std::string>{"A", "B", "L", "#"}));
  EXPECT_EQ(table(*picker)->sectionIndexColor(), UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
  EXPECT_EQ(table(*picker)->sectionIndexBackgroundColor(), UIColor::clearColor());
  ASSERT_EQ(picker->displayedContacts.size(), 4u);
  EXPECT_EQ(picker->displayedContacts[2][0]->userId, "10087") << "the remark 老股友 sorts under L";
  auto path = rowOf(*picker, "10087");
  ASSERT_TRUE(path);
  auto cell = std::dynamic_pointer_cast<ZUBuildGroupTableViewCell>(table(*picker)->cellForRowAtIndexPath(*path));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->nameLabel.lock()->text(), "老股友");
  const auto& items = picker->navigationItem().rightBarButtonItems();
  ASSERT_FALSE(items.empty());
  // Two ticks are set only so that the picture written below shows ticked rows beside unticked
  // ones. The picture's content isn't compared; only the writing has to succeed.
  tap(*picker, "10087");
  tap(*picker, "10088");
  ASSERT_TRUE(UIViewRenderer::writePNG(*fixture_.window(), tavi::testOutputPath("contact_picker.png"), 2));
}

TEST_F(ContactPickerTest, EachModeHoldsItsOwnLimitOnTicks) {
  storeFriends(12);
  struct Case {
    std::string name;
    std::function<void(ZUBuildNewGroupScreen&)> configure;
    int accepted;        // ticks accepted before the first refusal (12: none refused)
    std::string refusal;
  };
  // The inquiry limit counts those already asked: 10 - 2 leaves 8 ticks. With nobody asked yet all
  // 10 are free, and the refusal is then the general text filled with 10 rather than the inquiry's
  // own. Twelve friends are enough to pass each limit.
  const Case cases[] = {
      {"default", {}, 5, "选择一次不能超过5个人"},
      {"group building", [](ZUBuildNewGroupScreen& s) { s.setIsBuildGroup(true); }, 12, ""},
      {"inquiry, two already asked", [](ZUBuildNewGroupScreen& s) {
         s.setIsTrack(true);
         s.setCountOfPre(2);
       }, 8, "打听不能超过10个人"},
      {"inquiry, none asked yet", [](ZUBuildNewGroupScreen& s) { s.setIsTrack(true); }, 10, "选择一次不能超过10个人"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto picker = open(c.configure);
    ASSERT_TRUE(picker);
    int accepted = 0;
    std::string refusal;
    // Stops at the first refusal. In the default mode taps 1 to 5 are accepted, tap 6 brings up
    // the HUD, and `accepted` stays at 5. Group building runs through all twelve.
    for (int i = 1; i <= 12 && refusal.empty(); ++i) {
      const std::string id = "300" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      tap(*picker, id);
      refusal = hud();
      auto tick = tickOf(*picker, id);
      ASSERT_TRUE(tick);
      EXPECT_EQ(tick->isSelected(), refusal.empty());
      if (refusal.empty()) ++accepted;
    }
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_EQ(static_cast<int>(picker->selectedItems.size()), c.accepted) << "a refusal changes nothing";
    if (!refusal.empty()) {
      // Unticking one makes room for the one refused.
      clearHud();
      tap(*picker, "30001");
      EXPECT_FALSE(tickOf(*picker, "30001")->isSelected());
      // The refused friend is the one right after the last accepted: 30006 for a limit of 5, 30009
      // for 8 and 30011 for 10.
      const std::string refused = "300" + std::string(c.accepted + 1 < 10 ? "0" : "") + std::to_string(c.accepted + 1);
      tap(*picker, refused);
      EXPECT_EQ(hud(), "");
      EXPECT_TRUE(tickOf(*picker, refused)->isSelected());
      EXPECT_EQ(picker->selectedItems.back()->userId, refused) << "kept in the order of ticking";
    }
    picker->actionBack();
    // Lets the picker close and any HUD run out, since the next case presents from the same root
    // and reads the same window.
    tavi::RunLoop::main().runFor(2.0);
  }
  EXPECT_EQ(chooser_->calls, 0) << "closing without confirming tells nobody";
}

TEST_F(ContactPickerTest, MembersAlreadyInCannotBeChosenByTapOrBySearch) {
  storeFriend("10087", "股友");
  storeFriend("10088", "老王");
  storeFriend("10089", "股神");
  // 10086 isn't a stored friend, so that entry matches no row; only 10087 is both listed and
  // already in.
  auto picker = open([](ZUBuildNewGroupScreen& s) { s.setMembersExit({member("10087", "股友"), member("10086", "我")}); });
  ASSERT_TRUE(picker);
  auto inGroup = tickOf(*picker, "10087");
  ASSERT_TRUE(inGroup);
  EXPECT_FALSE(inGroup->isEnabled());
  EXPECT_EQ(inGroup->backgroundColor(), UIColor(229.0 / 255, 229.0 / 255, 229.0 / 255, 1));
  auto other = tickOf(*picker, "10088");
  EXPECT_TRUE(other->isEnabled());
  EXPECT_EQ(other->backgroundColor(), UIColor::whiteColor());
  // This tap bypasses the disabled button, so the picker itself has to turn the row down.
  tap(*picker, "10087");
  EXPECT_TRUE(picker->selectedItems.empty());
  EXPECT_FALSE(tickOf(*picker, "10087")->isSelected());

  // Found by search: the member stays out, the other friend comes in with the table showing it.
  EXPECT_EQ(search(*picker, "股"), (std::vector<std::string>{"10087", "10089"}));
  picker->selectedResultInfo(picker->resultController()->results[0]);
  // Picking a result ends the search even when the friend can't be ticked, which is why the next
  // pick has to search again.
  EXPECT_FALSE(picker->searchController()->isActive());
  EXPECT_TRUE(picker->selectedItems.empty());
  search(*picker, "股");
  picker->selectedResultInfo(picker->resultController()->results[1]);
  ASSERT_EQ(picker->selectedItems.size(), 1u);
  EXPECT_EQ(picker->selectedItems[0]->userId, "10089");
  EXPECT_TRUE(tickOf(*picker, "10089")->isSelected());

  // An invitation opened with user models works alike.
  picker->actionConfirm();
  // Read without running the run loop, so the delegate has to be told during the confirm call
  // itself and not after the closing animation. One tick is enough outside group building.
  EXPECT_EQ(chooser_->chosen, (std::vector<std::string>{"10089"}));
}

TEST_F(ContactPickerTest, TheSearchMatchesNicknamesInEitherCaseButNotRemarks) {
  storeFriend("20001", "Alice");
  storeFriend("20002", "bob", "Anna");
  storeFriend("20003", "CAT");
  auto picker = open();
  ASSERT_TRUE(picker);
  // "a" is found in "Alice" and, in the other case, in "CAT". It isn't in "bob", although that
  // friend's remark "Anna" contains it.
  EXPECT_EQ(search(*picker, "a"), (std::vector<std::string>{"20001", "20003"}));
  EXPECT_EQ(search(*picker, "ANN"), std::vector<std::string>{}) << "a remark is not searched";
  EXPECT_EQ(search(*picker, "B"), (std::vector<std::string>{"20002"}));
}

TEST_F(ContactPickerTest, MemberRemovalListsTheMembersWithoutSectionsOrLimitAndSearchesNothing) {
  // A friend who would match the search below, so that an empty result shows the friends weren't
  // loaded rather than that there was nothing to find.
  storeFriend("10087", "股友");
  std::vector<std::shared_ptr<ZUGroupMemberModel>> members;
  // Seven members, two more than the default limit of 5, so ticking them all shows that the limit
  // doesn't apply here.
  for (int i = 0; i < 7; ++i) members.push_back(member("4000" + std::to_string(i), "成员" + std::to_string(i)));
  auto picker = open([&](ZUBuildNewGroupScreen& s) { s.setGroupMembers(members); });
  ASSERT_TRUE(picker);
  EXPECT_FALSE(picker->contacts);
  EXPECT_EQ(table(*picker)->numberOfSections(), 1);
  EXPECT_EQ(table(*picker)->numberOfRowsInSection(0), 7);
  EXPECT_TRUE(table(*picker)->sectionIndexTitles().empty());
  auto first = std::dynamic_pointer_cast<ZUBuildGroupTableViewCell>(table(*picker)->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->nameLabel.lock()->text(), "成员0");
  EXPECT_EQ(search(*picker, "股"), std::vector<std::string>{}) << "the friends are not loaded in this mode";

  // Ticks from the bottom up, so the order handed over can be told apart from the order listed.
  for (int i = 6; i >= 0; --i) tap(*picker, "4000" + std::to_string(i));
  EXPECT_EQ(hud(), "");
  EXPECT_EQ(picker->selectedMembers.size(), 7u);

  // A delegate that does not hear members leaves the picker open; one that does gets them in order.
  picker->actionConfirm();
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_TRUE(stillOpen());
  EXPECT_EQ(chooser_->calls, 0);
  // The confirm that nobody heard must not use up the single handover; otherwise the next one
  // would be ignored and the picker would stay open.
  chooser_->hearsMembers = true;
  picker->actionConfirm();
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_FALSE(stillOpen());
  EXPECT_EQ(chooser_->chosen, (std::vector<std::string>{"40006", "40005", "40004", "40003", "40002", "40001", "40000"}));
}

TEST_F(ContactPickerTest, ConfirmingNeedsAChoiceAndForAGroupTwo) {
  storeFriends(3);
  auto picker = open([](ZUBuildNewGroupScreen& s) { s.setIsBuildGroup(true); });
  ASSERT_TRUE(picker);
  struct Step {
    std::vector<std::string> tick;
    std::string hud;  // "" when the picker closes
  };
  // The ticks add up over the steps because the picker stays open: none, then one, then two. Only
  // the third step reaches the minimum for a group.
  const Step steps[] = {
      {{}, "至少要邀请2个以上的好友"},
      {{"30002"}, "至少要邀请2个以上的好友"},
      {{"30001"}, ""},
  };
  for (const auto& step : steps) {
    for (const auto& id : step.tick) tap(*picker, id);
    picker->actionConfirm();
    // The HUD is read before the run loop moves on, while its text is still up. The second that
    // follows is for the closing.
    EXPECT_EQ(hud(), step.hud);
    tavi::RunLoop::main().runFor(1.0);
    EXPECT_EQ(stillOpen(), !step.hud.empty());
    clearHud();
  }
  EXPECT_EQ(chooser_->calls, 1);
  EXPECT_EQ(chooser_->chosen, (std::vector<std::string>{"30002", "30001"}));

  // Outside group building an empty choice has its own hint; with the delegate gone nothing closes.
  picker = open();
  picker->actionConfirm();
  EXPECT_EQ(hud(), "请选择好友");
  clearHud();
  tap(*picker, "30003");
  // This was the only strong reference to the delegate. The picker holds it weakly, so the confirm
  // below finds nobody to hand the choice to.
  chooser_.reset();
  picker->actionConfirm();
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_TRUE(stillOpen());
}

// A second tap on "确定" lands while the picker is still closing: the choice is handed over once,
// so one group is made (and one card sent), not two.
TEST_F(ContactPickerTest, TappingConfirmTwiceWhileThePickerClosesHandsTheChoiceOverOnce) {
  storeFriends(3);
  auto picker = open([](ZUBuildNewGroupScreen& s) { s.setIsBuildGroup(true); });
  ASSERT_TRUE(picker);
  // Two ticks are the least a group needs; with one, the confirm would show a hint and the picker
  // would not start to close.
  tap(*picker, "30001");
  tap(*picker, "30002");
  const auto& right = picker->navigationItem().rightBarButtonItems();
  ASSERT_EQ(right.size(), 2u);
  // The confirm button sits inside the custom view of the second right item. Tapping the view
  // itself, rather than calling `actionConfirm`, also shows that the button still takes touches
  // during the closing.
  auto confirm = right[1]->customView()->subviews().front();
  ASSERT_TRUE(tavi::tapView(confirm));
  tavi::RunLoop::main().runFor(0.1);
  // The second tap has to land for the test to mean anything, so a miss ends it here. The 0.1 s
  // before it is short enough that the picker hasn't gone yet.
  ASSERT_TRUE(tavi::tapView(confirm)) << "the picker is still on screen, closing";
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_FALSE(stillOpen());
  EXPECT_EQ(chooser_->calls, 1);
  // A second handover would have made this four ids.
  EXPECT_EQ(chooser_->chosen, (std::vector<std::string>{"30001", "30002"}));
}

// The picker's rows are reused as the list scrolls: a friend without a picture keeps the default
// one when the picture of the friend the row showed before arrives late.
TEST_F(ContactPickerTest, ARowReusedWhileAPictureDownloadsKeepsTheDefaultPicture) {
  tavi::PictureServer pictures;
  // With the picture already cached it could be shown at once, and there would be no late arrival
  // to test.
  tavi::WebImageCache::shared().clear();
  const std::string picture = pictures.address();
  ZUBuildGroupTableViewCell::registerNib();
  auto cell = tavi::InterfaceBuilder::loadObject<ZUBuildGroupTableViewCell>(ZUBuildGroupTableViewCell::kNibName);
  ASSERT_TRUE(cell);
  cell->displayCellWithModel(ZUUserModel("10087", "股友", picture));
  // The run loop isn't run between the two calls, so the cell changes friend while the first one's
  // picture is still on its way, as when a row is reused in a fast scroll.
  cell->displayCellWithModel(ZUUserModel("10088", "邻座", std::nullopt));
  // Waits until the picture is in the cache. Without this the check below could pass simply
  // because the download hadn't finished.
  ASSERT_TRUE(tavi::RunLoop::main().runUntil(
      [&] { return tavi::WebImageCache::shared().imageForURL(picture) != nullptr; }, 5.0));
  tavi::runPendingTasks();
  // Compares the image objects themselves and not their pixels, which relies on `imageNamed`
  // giving the same object for the same name.
  EXPECT_EQ(cell->portraint.lock()->image().get(), UIImage::imageNamed("icon_avatar_default").get())
      << "not the picture of the friend shown before";
  tavi::WebImageCache::shared().clear();
}

// Signed in against the API peer with an empty store, as right after a sign-in: the friends tab, which
// fetches the friends, has not been opened yet.
class ContactPickerBeforeTheFriendsTabTest : public ::testing::Test, public api_testing::ApiFixture {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerChatScreens();
    registerPlaceholderScreens();
  }
  ContactPickerBeforeTheFriendsTabTest() {
    signIn();
    ZUCoreDataIMManager::manager().initializeWithStoreFileName("10086");
    // Reset here and again in the destructor, so that friends fetched for one test don't serve
    // another.
    ZUFriendsDataSource::resetForTesting();
    root_ = tavi::makeUI<UIViewController>();
    window()->setRootViewController(root_);
  }
  ~ContactPickerBeforeTheFriendsTabTest() override {
    ZUFriendsDataSource::resetForTesting();
    ZUCoreDataManager::manager().initializeWithStoreFileName("");
  }
  tavi::ScopedTemporaryHome home_;
  std::shared_ptr<UIViewController> root_;
};

// 问问好友 or 发起群聊 opened first after a sign-in showed nobody to choose: the picker read a store
// that only the friends tab fills. It asks for the friends itself and lists them once they come.
TEST_F(ContactPickerBeforeTheFriendsTabTest, ThePickerListsTheFriendsOnceTheServerHasGivenThem) {
  // No delegate is set, as nothing is confirmed here; only the listing matters.
  auto screen = ZUScreenWithClass<ZUBuildNewGroupScreen>(kZUBuildNewGroupClass, [](ZUBuildNewGroupScreen& s) { s.setIsTrack(true); });
  auto picker = std::dynamic_pointer_cast<ZUBuildNewGroupViewController>(screen);
  ASSERT_TRUE(picker);
  root_->presentViewController(tavi::makeUI<ZUBaseNavigationController>(picker), false);
  auto listed = [&] {
    std::vector<std::string> ids;
    for (const auto& section : picker->displayedContacts) {
      for (const auto& user : section) ids.push_back(user->userId.value_or(""));
    }
    // Sorted by id, so the comparison doesn't depend on which section each friend falls into.
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_TRUE(waitFor([&] { return !listed().empty(); })) << "the friends never came";
  // The wait ends as soon as one friend is listed, so this also requires all three to appear
  // together.
  EXPECT_EQ(listed(), (std::vector<std::string>{"10087", "10088", "10089"})) << "股友, 邻座 and 老周";
  auto table = picker->tableview.lock();
  ASSERT_TRUE(table);
  // The picker's sections could be refilled without the table noticing; equal counts show that the
  // table was reloaded too.
  EXPECT_EQ(table->numberOfSections(), static_cast<long>(picker->displayedContacts.size())) << "the table shows them";
}

}  // namespace zu_build_new_group_view_controller_test
