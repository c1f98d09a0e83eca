// The group screens against the local servers: the all-members list, the group settings and the
// group list, what they show, what they send and what the per-user store and the chat store become
// when members are loaded, invited, removed, and when the user renames, switches or quits.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/zu_alter_text_view_controller.h"
#include "app/zu_common_table_view_cell.h"
#include "app/zu_view_controller_factory.h"
#include "chat/screens/chat_screens.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "chat/screens/zu_build_new_group_view_controller.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "chat/screens/zu_group_all_members_list_view_controller.h"
#include "chat/screens/zu_group_list_view_controller.h"
#include "chat/screens/zu_group_membership.h"
#include "chat/screens/zu_group_setting_view_controller.h"
#include "chat/screens/chat_stand_ins_testing.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/alert.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

using chat_screens_testing::ChatScreensTest;
using Json = nlohmann::ordered_json;

// The common ground of the group screen tests: a key window with a navigation stack over a plain
// root page, the user 10086 signed in, and group "g1" in the store. The helpers run the main loop
// until a request has been answered, create groups on the server and in the store alike, or open a
// screen and wait for its first member load. The tests then compare the request body, the store
// and what the screen shows.
class GroupScreensTest : public ChatScreensTest {
 protected:
  // Pictures are decoded for the renders a person looks at.
  static void SetUpTestSuite() { CGGraphicsInstallBackend(); }
  void SetUp() override {
    ChatScreensTest::SetUp();
    registerChatScreens();
    registerPlaceholderScreens();
    root_ = tavi::makeUI<UIViewController>();
    navigation_ = tavi::makeUI<UINavigationController>(root_);
    delegate_ = std::make_shared<tavi::testing_support::TestAppDelegate>();
    window_ = delegate_->window_ = tavi::makeUI<UIWindow>();
    UIApplication::sharedApplication().setDelegate(delegate_);
    window_->setRootViewController(navigation_);
    window_->makeKeyAndVisible();
    // Signing in comes before storeGroup because the store belongs to the signed-in user.
    signInThroughTheManager();
    // "g1" (长线群, owned by 10087, members 10086-10089) as the chat tab stored it.
    storeGroup("g1", "长线群", "10087");
    // By default the server knows no personal settings, so the nickname row falls back to the
    // profile's name unless a test sets another answer.
    api_.setFixture("user", "func_user_setting_query", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array()}});
    api_.setFixture("user", "func_user_setting_update", Json{{"error_no", 0}, {"error_info", ""}});
  }
  void TearDown() override {
    // The window lets go of its screens before the base fixture is torn down.
    window_->setRootViewController(nullptr);
    ChatScreensTest::TearDown();
  }

  // Storing an id that is already there replaces the group, which tests use to give "g1" another
  // owner.
  static void storeGroup(const std::string& id, const std::string& name, const std::string& owner) {
    ZUCoreDataIMManager::manager().insertGroup(
        ZUGroupModel::initWithGroupInfo({{"id", id}, {"name", name}, {"admin_id", owner}}));
  }
  // A group of the operator's of me and `others` more users (ids 20001...), owned by `owner`.
  void worldGroup(const std::string& id, int64_t owner, int others) {
    std::vector<int64_t> members{10086};
    for (int i = 0; i < others; ++i) {
      const int64_t user = 20001 + i;
      api_.chatWorld().addUser({user, "成员" + std::to_string(i + 1), ""});
      members.push_back(user);
    }
    api_.chatWorld().addGroup({id, "大群", "", owner, members});
    storeGroup(id, "大群", std::to_string(owner));
  }

  // Answers and queued redraws are handled on the main run loop, so it has to be run on every try
  // or the condition could not come true.
  static bool until(const std::function<bool()>& done) {
    return zc_e2e::waitFor([&] {
      tavi::RunLoop::main().runPending();
      return done();
    });
  }
  size_t requests(const char* function) { return api_.requestsFor("user", function).size(); }
  // Waits for the `count`th request of `function` and its answer to be handled.
  bool answered(const char* function, size_t count) {
    // The request having reached the server does not mean its answer was handled here; the 0.3
    // seconds that follow give the answer and the redraw it queues time to run. `count` is a
    // running total, so callers pass the number seen before plus one.
    if (!until([&] { return requests(function) >= count; })) return false;
    tavi::RunLoop::main().runFor(0.3);
    return true;
  }
  std::shared_ptr<UIViewController> top() { return navigation_->topViewController(); }
  std::string hudText() {
    auto hud = tavi::ProgressOverlay::HUDForView(window_);
    return hud ? hud->detailsText() : "";
  }
  // The toasts in the window saying `text`, one still fading out included: a text shown twice in
  // a row leaves two until the clock moves on.
  size_t hudsSaying(const std::string& text) {
    size_t n = 0;
    for (const auto& view : window_->subviews()) {
      auto hud = std::dynamic_pointer_cast<tavi::ProgressOverlay>(view);
      // Reads as (hud && same text) ? 1 : 0, so subviews that are not toasts add nothing.
      n += hud && hud->detailsText() == text ? 1 : 0;
    }
    return n;
  }
  std::shared_ptr<tavi::AlertPresentation> alert() {
    // Gives an alert time to appear before looking. With several on screen the last one is taken;
    // nullptr means there is none.
    tavi::RunLoop::main().runFor(0.5);
    auto alerts = tavi::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }
  // Layout is brought up to date first so that the picture shows the final frames. A failed
  // ASSERT_TRUE returns from this helper only: the failure is recorded and the calling test goes
  // on.
  static void renderToPng(UIView& view, const std::string& name) {
    view.layoutIfNeeded();
    ASSERT_TRUE(UIViewRenderer::writePNG(view, tavi::testOutputPath("renders/" + name + ".png"), 2));
  }
  static std::shared_ptr<ZUUserModel> user(const char* id, const char* name) {
    return std::make_shared<ZUUserModel>(id, name, std::string("http://127.0.0.1:1/avatar/") + id + ".png");
  }
  static std::vector<std::string> ids(const std::vector<std::shared_ptr<ZUGroupMemberModel>>& members) {
    std::vector<std::string> out;
    // "?" makes a member without an id visible in a failed comparison, where "" would be easy to
    // overlook.
    for (const auto& member : members) out.push_back(member->uId.value_or("?"));
    return out;
  }
  static std::vector<std::string> storedIds(const std::string& group) {
    return ids(ZUCoreDataIMManager::manager().findMembersByGroupId(group).value_or(
        std::vector<std::shared_ptr<ZUGroupMemberModel>>{}));
  }

  // ---- the all-members list
  std::shared_ptr<ZUGroupAllMembersListViewController> openAllMembers(const std::string& group) {
    auto list = tavi::makeUI<ZUGroupAllMembersListViewController>();
    list->groupId = group;
    // Counted before the push, because appearing is what sends the member query.
    const size_t before = requests("func_query_group_users");
    navigation_->pushViewController(list, false);
    window_->layoutIfNeeded();
    EXPECT_TRUE(answered("func_query_group_users", before + 1));
    return list;
  }

  // ---- the settings
  std::shared_ptr<ZUGroupSettingViewController> openSettings(const std::string& group, const std::string& name) {
    // Made by class name through the factory. The group id and name have to be set before the
    // push, since the member load starts when the page appears.
    auto settings = std::dynamic_pointer_cast<ZUGroupSettingViewController>(
        ZUViewControllerFactory::viewControllerWithClass("ZUGroupSettingViewController"));
    EXPECT_TRUE(settings);
    settings->groupId = group;
    settings->groupName = name;
    const size_t before = requests("func_query_group_users");
    navigation_->pushViewController(settings, false);
    window_->layoutIfNeeded();
    EXPECT_TRUE(answered("func_query_group_users", before + 1));
    return settings;
  }
  static std::shared_ptr<ZUCommonTableViewCell> row(ZUGroupSettingViewController& settings, long section, long row) {
    // Asks the screen for the cell directly, so rows outside the visible part can be checked too.
    // Gives nullptr when the row uses another kind of cell.
    auto table = settings.tableView.lock();
    const auto path = NSIndexPath::indexPathForRow(row, section);
    // Made by the screen as the table would when the row scrolls into view.
    auto cell = settings.cellForRowAtIndexPath(*table, path);
    if (cell) settings.willDisplayCell(*table, cell, path);
    return std::dynamic_pointer_cast<ZUCommonTableViewCell>(cell);
  }
  // Builds the row anew each time, so it reads what the screen would draw now and not what an
  // older cell still shows.
  static std::string rightText(ZUGroupSettingViewController& settings, long section, long index) {
    return row(settings, section, index)->mySecondRightTextLabel.lock()->text();
  }
  void select(ZUGroupSettingViewController& settings, long section, long index) {
    settings.didSelectRowAtIndexPath(*settings.tableView.lock(), NSIndexPath::indexPathForRow(index, section));
  }

  // The bottom of the stack; a quit or a refusal with 110 is expected to end with this page on
  // top.
  std::shared_ptr<UIViewController> root_;
  std::shared_ptr<UINavigationController> navigation_;
  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<tavi::testing_support::TestAppDelegate> delegate_;
};

// ---- The all-members list and the loading they share

TEST_F(GroupScreensTest, TheAllMembersListShowsEveryMemberMirrorsThemAndOpensTheirPages) {
  // Me and 24 others: 25 members, more than the settings' grid can show.
  worldGroup("big", 10086, 24);
  auto list = openAllMembers("big");
  EXPECT_EQ(list->title(), "群成员");
  EXPECT_EQ(api_.lastBody("user", "func_query_group_users").value("id", ""), "big");
  auto table = list->tableView.lock();
  ASSERT_EQ(list->numberOfRowsInSection(*table, 0), 25) << "beyond the 18 or 19 of the grid";
  auto first = std::dynamic_pointer_cast<ZUGroupMemberTableViewCell>(
      table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->nickNameLabel.lock()->text(), "塔维演示");
  EXPECT_EQ(list->heightForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0)), 60);
  EXPECT_EQ(storedIds("big").size(), 25u);
  auto items = list->navigationItem().rightBarButtonItems();
  ASSERT_FALSE(items.empty());
  renderToPng(*navigation_->view(), "group_all_members");

  // A member's row opens the member's dynamics page.
  list->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(1, 0));
  ASSERT_NE(top(), list);
  EXPECT_EQ(top()->className(), "ZUTradeDymaicViewController");

  // Coming back reloads; a failure keeps the rows and says so.
  api_.script("user", "func_query_group_users", tavi::ApiScript::failure(-1, "查询失败"));
  // The pop brings the list back on screen, and its new load meets the scripted failure. A failed
  // load returns before memberModels is touched, so the 25 rows stay.
  navigation_->popViewControllerAnimated(false);
  ASSERT_TRUE(until([&] { return hudText() == "获取成员列表失败"; }));
  EXPECT_EQ(list->numberOfRowsInSection(*table, 0), 25);
}

TEST_F(GroupScreensTest, InvitedFriendsJoinTheEndInTheOrderChosenAndANewPictureIsMadeForASmallGroup) {
  // The group is needed in both places: the member load asks the server, while the picture's
  // address at the end is read from the store.
  api_.chatWorld().addGroup({"duo", "二人组", "", 10086, {10086, 10087}});
  storeGroup("duo", "二人组", "10086");
  auto list = openAllMembers("duo");
  list->showInventViewController();
  tavi::RunLoop::main().runFor(0.5);
  auto presented = std::dynamic_pointer_cast<UINavigationController>(navigation_->presentedViewController());
  ASSERT_TRUE(presented);
  auto picker = std::dynamic_pointer_cast<ZUBuildNewGroupViewController>(presented->topViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->modelsExit.size(), 2u) << "the members cannot be chosen again";

  // Plays the picker's part as its delegate call. 10089 is chosen before 10088, so the ids sent
  // show the order of choosing and not a sorted one.
  list->viewControllerDidSelectedItem(*picker, {user("10089", "路人"), user("10088", "老王")});
  ASSERT_TRUE(answered("func_join_group", 1));
  EXPECT_EQ(api_.lastBody("user", "func_join_group").value("to_user_ids", ""), "10089,10088");
  EXPECT_EQ(api_.lastBody("user", "func_join_group").value("id", ""), "duo");
  // Invited members are appended in memory, which keeps the chosen order; a later load would put
  // the list in the store's order.
  EXPECT_EQ(ids(list->membership->memberModels), (std::vector<std::string>{"10086", "10087", "10089", "10088"}));
  EXPECT_EQ(storedIds("duo").size(), 4u);
  EXPECT_EQ(api_.chatWorld().group("duo")->members.size(), 4u);
  // Two grew to four: the picture is composed again, uploaded and set.
  ASSERT_TRUE(answered("func_refresh_group", 1));
  // The refresh carries the file id the upload returned.
  const std::string ossId = api_.lastBody("user", "func_refresh_group").value("avatar", "");
  EXPECT_FALSE(ossId.empty());
  EXPECT_EQ(requests("func_file_upload"), 1u);
  // The stored address is derived from the file id, so the id is searched for inside it.
  EXPECT_NE(ZUCoreDataIMManager::manager().findGroupByID("duo")->portraitUri.value_or("").find(ossId), std::string::npos);

  // A refused invitation changes nothing.
  api_.script("user", "func_join_group", tavi::ApiScript::failure(-1, "邀请失败"));
  // An error returns before the list, the store and the picture step, so the counts stay at four
  // members and one upload.
  list->viewControllerDidSelectedItem(*picker, {user("10090", "新人")});
  ASSERT_TRUE(answered("func_join_group", 2));
  EXPECT_EQ(list->membership->memberModels.size(), 4u);
  EXPECT_EQ(requests("func_file_upload"), 1u);
}

TEST_F(GroupScreensTest, AnEmptyMemberListLeavesNoStoredMembersAndNoPictureIsComposedOfNobody) {
  // A group the operator's chat world does not hold: the fixture answers.
  api_.setFixture("user", "func_query_group_users", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array()}});
  // Used without a screen: no hooks are set. It is made with make_shared because the requests rely
  // on weak_from_this.
  auto membership = std::make_shared<ZUGroupMembership>("lone");
  // One old stored member, so that an empty store afterwards proves the load deleted it.
  ZUCoreDataIMManager::manager().insertMembers({ZUGroupMemberModel::initWithMemberInfo({{"user_id", 1}}, "lone")});
  bool loaded = false;
  membership->requestMembersInGroup([&](bool ok) { loaded = ok; });
  ASSERT_TRUE(until([&] { return loaded; }));
  EXPECT_TRUE(membership->memberModels.empty());
  EXPECT_TRUE(storedIds("lone").empty());
  // No image comes of an empty list, so the chain ends before the upload.
  membership->uploadGroupAvatarWithAvatars(membership->membersAvatar());
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(requests("func_file_upload"), 0u);
}

// ---- The settings

TEST_F(GroupScreensTest, TheGridHoldsEighteenMembersForTheOwnerAndNineteenForOthers) {
  // One row for the owner's view and one for another member's. `members` is how many people the
  // grid shows, and `deleteItem` whether it also has the item for removing members.
  struct Case {
    const char* group;
    int64_t owner;
    size_t members;
    bool deleteItem;
    const char* png;
  };
  for (const Case& c : {Case{"mine", 10086, 18, true, "group_settings_owner"},
                        Case{"theirs", 10087, 19, false, "group_settings_member"}}) {
    SCOPED_TRACE(c.group);
    worldGroup(c.group, c.owner, 24);
    if (c.owner == 10087) api_.chatWorld().addGroup({c.group, "大群", "", 10087, api_.chatWorld().group(c.group)->members});
    auto settings = openSettings(c.group, "大群");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->title(), "群资料设置");
    auto table = settings->tableView.lock();
    // Showing the first row is what builds the member grid looked at below.
    (void)table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    auto grid = settings->groupMemberListView;
    ASSERT_TRUE(grid);
    // The grid has 20 places in both cases: 18 members with an add and a delete item for the
    // owner, or 19 members with only the add item for others.
    EXPECT_EQ(grid->memberList.size(), 20u);
    EXPECT_EQ(grid->isOwner, c.deleteItem);
    EXPECT_EQ(settings->gridMembers().size(), c.members);
    EXPECT_DOUBLE_EQ(*settings->heightForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0)), 444.375);
    const char* titles[3][3] = {{"", "全部群成员"}, {"群聊名称", "我在本群的昵称"}, {"聊天置顶", "消息免打扰", "清空聊天记录"}};
    for (long section = 0; section < 3; ++section) {
      EXPECT_EQ(settings->heightForHeaderInSection(*table, section), 20);
      // Row 0 of section 0 is the grid, which has no title, so that section starts at 1 and its
      // first entry in `titles` is only a filler.
      for (long index = section == 0 ? 1 : 0; index < settings->numberOfRowsInSection(*table, section); ++index) {
        auto cell = row(*settings, section, index);
        ASSERT_TRUE(cell) << section << "," << index;
        // Rows of the last section keep their title in the third label, the one that goes with the
        // switch; the other sections use the second.
        auto label = section == 2 ? cell->myThirdTextLabel.lock() : cell->mySecondTextLabel.lock();
        EXPECT_EQ(label->text(), titles[section][index]);
        // Clearing the chat is an action, not a state, so that row alone hides its switch.
        if (section == 2) { EXPECT_EQ(cell->myThirdSwitch.lock()->isHidden(), index == 2); }
      }
    }
    EXPECT_EQ(rightText(*settings, 1, 0), "大群");
    EXPECT_EQ(rightText(*settings, 1, 1), "塔维演示") << "no group nickname: the profile's";
    ASSERT_TRUE(settings->quitButton);
    EXPECT_EQ(settings->quitButton->titleForState(UIControlStateNormal), "删除并退出");
    renderToPng(*navigation_->view(), c.png);

    // The grid's items: the all-members row opens the list; the add item the picker.
    select(*settings, 0, 1);
    EXPECT_EQ(top()->className(), "ZUGroupAllMembersListViewController");
    // Empties the stack so that the second case starts from the root as the first did.
    navigation_->popToRootViewControllerAnimated(false);
  }
}

TEST_F(GroupScreensTest, TheOwnerComesFromTheMemberLoadAndAFailedLoadShowsTheRemovedBox) {
  // Stored without an owner, so the 10087 found below can only come from the "admin_id" of the
  // member load.
  storeGroup("g1", "长线群", "");
  auto settings = openSettings("g1", "长线群");
  EXPECT_EQ(ZUCoreDataIMManager::manager().findGroupByID("g1")->ownerId, "10087");
  EXPECT_FALSE(settings->membership->isOwner());
  // After a good load the box for someone removed from the group must be hidden.
  EXPECT_FALSE(settings->quiteGroupView->isHidden() == false);

  api_.script("user", "func_query_group_users", tavi::ApiScript::failure(-1, "无权限"));
  // Called by hand as if the page came back on screen, which starts another load, this time one
  // that fails.
  settings->viewWillAppear(false);
  ASSERT_TRUE(until([&] { return hudText() == "获取成员列表失败"; }));
  EXPECT_TRUE(settings->tableView.lock()->isHidden());
  EXPECT_FALSE(settings->quiteGroupView->isHidden());
  renderToPng(*navigation_->view(), "group_settings_removed");
  // Coming on screen again tries again.
  api_.clearScripts();
  const size_t before = requests("func_query_group_users");
  settings->viewWillAppear(false);
  // Checked before the new answer is in: the table is back as soon as the page appears and does
  // not wait for the load.
  EXPECT_FALSE(settings->tableView.lock()->isHidden());
  ASSERT_TRUE(answered("func_query_group_users", before + 1));
  EXPECT_FALSE(settings->tableView.lock()->isHidden());
}

TEST_F(GroupScreensTest, TheNameAndMyNicknameAreEditedSentAndKept) {
  // The answer holds two settings. Only the one whose key names this group may become the
  // nickname; "customsetting.other" has to be passed over.
  api_.setFixture("user", "func_user_setting_query",
                  Json{{"error_no", 0}, {"error_info", ""},
                       {"data_list", Json::array({{{"setting_key", "customsetting.remark_group_g1"}, {"setting_value", "小塔"}},
                                                  {{"setting_key", "customsetting.other"}, {"setting_value", "x"}}})}});
  auto settings = openSettings("g1", "长线群");
  // The nickname comes with a query of its own, so the row may still show the profile's name when
  // the member load is done.
  ASSERT_TRUE(until([&] { return rightText(*settings, 1, 1) == "小塔"; }));
  EXPECT_EQ(api_.lastBody("user", "func_user_setting_query").value("setting_key", ""), "customsetting.remark_group_g1");
  EXPECT_EQ(ZUCoreDataIMManager::manager().findGroupByID("g1")->note, "小塔");

  // The group's name: blank is refused before anything is sent; leading spaces are kept.
  select(*settings, 1, 0);
  auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(top());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->title(), "群名称");
  EXPECT_EQ(editor->type, 1);
  EXPECT_EQ(editor->oldNickname, "");
  // Three spaces count as blank: the text is refused with a toast and the editor stays on top.
  settings->controllerFreshText(*editor, "   ");
  EXPECT_EQ(hudText(), "群名称不能为空");
  EXPECT_EQ(top(), editor);
  // The two leading spaces must survive all the way: in the request, on the server, in the row and
  // in the store.
  settings->controllerFreshText(*editor, "  新名字");
  ASSERT_TRUE(answered("func_refresh_group", 1));
  EXPECT_EQ(api_.lastBody("user", "func_refresh_group").value("name", ""), "  新名字");
  EXPECT_EQ(api_.chatWorld().group("g1")->name, "  新名字");
  EXPECT_EQ(top(), settings);
  EXPECT_EQ(rightText(*settings, 1, 0), "  新名字");
  EXPECT_EQ(ZUCoreDataIMManager::manager().findGroupByID("g1")->groupName, "  新名字");

  // My nickname: sent as a user setting, shown on my grid item; an empty one shows the profile's.
  // (The stand-in keeps no settings: from here on its query finds none.)
  api_.setFixture("user", "func_user_setting_query", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array()}});
  struct Case {
    const char* nickname;
    const char* shown;
  };
  // The second case clears the nickname set by the first, so the row has to go back to the
  // profile's name.
  for (const Case& c : {Case{"塔塔", "塔塔"}, Case{"", "塔维演示"}}) {
    select(*settings, 1, 1);
    auto nickEditor = std::dynamic_pointer_cast<ZUAlterTextViewController>(top());
    ASSERT_TRUE(nickEditor);
    EXPECT_EQ(nickEditor->type, 0);
    const size_t before = requests("func_user_setting_update");
    settings->controllerFreshText(*nickEditor, c.nickname);
    ASSERT_TRUE(answered("func_user_setting_update", before + 1));
    const Json body = api_.lastBody("user", "func_user_setting_update");
    EXPECT_EQ(body.value("setting_key", ""), "customsetting.remark_group_g1");
    // The default "?" tells a missing "setting_value" from an empty one; clearing the nickname
    // must send the key with "".
    EXPECT_EQ(body.value("setting_value", "?"), c.nickname);
    EXPECT_EQ(top(), settings);
    EXPECT_EQ(rightText(*settings, 1, 1), c.shown);
  }
  // A nickname names me in the screen's list once the group is written; the store keeps what the
  // last load wrote, and the next load rereads that.
  select(*settings, 1, 1);
  // Closing the editor brings the settings back on screen, which loads the members again. The
  // checks below need that load to be over, since it replaces the entry they look at.
  const size_t loads = requests("func_query_group_users");
  settings->controllerFreshText(*std::dynamic_pointer_cast<ZUAlterTextViewController>(top()), "塔塔");
  ASSERT_TRUE(answered("func_query_group_users", loads + 1));
  EXPECT_EQ(settings->membership->findGroupMemberSelf()->uName, "塔维演示");
  // Puts the stored note 塔塔 on my entry in memory. The member row in the store was written earlier
  // and still says 塔维演示, as the next checks show.
  settings->membership->saveGroupAtLocal();
  EXPECT_EQ(settings->membership->findGroupMemberSelf()->uName, "塔塔");
  EXPECT_EQ(ZUCoreDataIMManager::manager().findMember("10086", "g1")->uName, "塔维演示");
  settings->controllerFreshText(*editor, "x");  // leave no editor behind
}

TEST_F(GroupScreensTest, ARefusedNameOrNicknameKeepsTheOldOneAndTheEditorOpenWithTheReason) {
  auto settings = openSettings("g1", "长线群");
  auto& store = ZUCoreDataIMManager::manager();
  // One case for each editable row of section 1. `function` is the request the edit sends,
  // `refusal` and `reason` the scripted error, and `stored` reads the field of the stored group
  // that an accepted edit changes.
  struct Case {
    const char* what;
    long row;
    const char* function;
    int64_t refusal;
    const char* reason;
    const char* shownBefore;  // and after the refusal
    std::function<std::string()> stored;
  };
  const Case cases[] = {
      {"group name", 0, "func_refresh_group", 7, "名称非法", "长线群",
       [&] { return store.findGroupByID("g1")->groupName.value_or(""); }},
      {"my nickname", 1, "func_user_setting_update", 8, "昵称非法", "塔维演示",
       [&] { return store.findGroupByID("g1")->note.value_or(""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the edit, so that a refusal can be shown to leave the store as it was.
    const std::string storedBefore = c.stored();
    select(*settings, 1, c.row);
    auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(top());
    ASSERT_TRUE(editor);
    api_.script("user", c.function, tavi::ApiScript::failure(c.refusal, c.reason));
    const size_t refused = requests(c.function);
    // Typed and confirmed with the editor's "确定" as a person does.
    window_->layoutIfNeeded();
    // Goes through the text field and the button, not through controllerFreshText, so the editor's
    // own handling of the refusal takes part and a second toast from it would be counted.
    ASSERT_TRUE(tavi::typeText(editor->noteTextField.lock(), "不行"));
    const auto& right = editor->navigationItem().rightBarButtonItems();
    // The button sits inside the second item's custom view, hence the tap on that view's first
    // subview.
    ASSERT_EQ(right.size(), 2u);
    ASSERT_TRUE(tavi::tapView(right[1]->customView()->subviews().front()));
    // Stops as soon as the toast is up, before answered() moves the clock on, so that a repeated
    // toast would still be in the window for the count.
    ASSERT_TRUE(until([&] { return requests(c.function) > refused && hudsSaying(c.reason) > 0; }));
    // A few more passes let blocks already queued run, since one of them could bring up a second
    // toast.
    for (int i = 0; i < 3; ++i) tavi::RunLoop::main().runPending();
    EXPECT_EQ(hudsSaying(c.reason), 1u) << "the reason once, not twice in a row";
    ASSERT_TRUE(answered(c.function, refused + 1));
    EXPECT_EQ(hudText(), c.reason);
    EXPECT_EQ(top(), editor) << "the editor stays open to try again";
    EXPECT_EQ(rightText(*settings, 1, c.row), c.shownBefore);
    EXPECT_EQ(c.stored(), storedBefore);

    // Accepted the next time: shown, stored and the editor closes.
    api_.clearScripts();
    // With the scripts cleared the server accepts again. The same editor is used, which shows that
    // a refusal leaves it able to send.
    const size_t before = requests(c.function);
    settings->controllerFreshText(*editor, "可以");
    ASSERT_TRUE(answered(c.function, before + 1));
    EXPECT_EQ(top(), settings);
    EXPECT_EQ(rightText(*settings, 1, c.row), "可以");
    EXPECT_EQ(c.stored(), "可以");
  }
}

TEST_F(GroupScreensTest, OnANarrowPhoneTheSettingsKeepTheirGridTableAndButtonInside) {
  // The destructor puts the usual 375 by 667 screen back even when an ASSERT leaves the test
  // early; without it later tests would run on the narrow size.
  struct RestoreScreen {
    ~RestoreScreen() { UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667)); }
  } restore;
  // Both the screen and the window are narrowed, and before the settings are made, so the page is
  // laid out at 320 from the start.
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, 568));
  window_->setFrame(CGRectMake(0, 0, 320, 568));
  auto settings = openSettings("g1", "长线群");
  window_->layoutIfNeeded();
  // Converting to a null view gives window coordinates, so the frames can be compared with the 320
  // points of the window whatever view holds them.
  auto inWindow = [&](const std::shared_ptr<UIView>& view) { return view->convertRectToView(view->bounds(), nullptr); };
  auto table = settings->tableView.lock();
  EXPECT_EQ(inWindow(table).size.width, 320);
  row(*settings, 0, 0);  // the grid is made with its row
  ASSERT_TRUE(settings->groupMemberListView);
  EXPECT_EQ(settings->groupMemberListView->frame().size.width, 320);
  ASSERT_TRUE(settings->quitButton);
  const CGRect quit = inWindow(settings->quitButton);
  // Left edge at 0 or more and right edge at 320 or less: the whole button lies inside the window.
  EXPECT_GE(quit.origin.x, 0);
  EXPECT_LE(CGRectGetMaxX(quit), 320);
  renderToPng(*navigation_->view(), "group_settings_320");
}

TEST_F(GroupScreensTest, TopAndDoNotDisturbActOnTheGroupConversation) {
  // A message from another member gives the client a conversation of type 3 (group) for "g1". It
  // has to exist before the settings open, because the switches act on it.
  hub_.PublishAsServer("10087", 3, "g1", "ZC:TxtMsg", R"({"content":"早"})", "", "m-1");
  ASSERT_TRUE(until([] { return ZCIMClient::sharedZCIMClient().getConversation(3, "g1") != nullptr; }));
  auto settings = openSettings("g1", "长线群");
  ASSERT_TRUE(settings && settings->conversation);
  auto top = row(*settings, 2, 0);
  ASSERT_TRUE(top && top->myThirdSwitch.lock());
  EXPECT_FALSE(top->myThirdSwitch.lock()->isOn());
  // Sets the switch and then reports the change by hand, in place of a person's tap.
  top->myThirdSwitch.lock()->setOn(true);
  settings->switchValueChangedAtCell(*top);
  // Being on top is kept in three places that must agree: the conversation the settings hold, the
  // stored group and the chat client.
  EXPECT_TRUE(settings->conversation->isTop);
  EXPECT_TRUE(ZUCoreDataIMManager::manager().findGroupByID("g1")->isTop);
  ASSERT_TRUE(ZCIMClient::sharedZCIMClient().getConversation(3, "g1"));
  EXPECT_TRUE(ZCIMClient::sharedZCIMClient().getConversation(3, "g1")->isTop);

  auto quiet = row(*settings, 2, 1);
  quiet->myThirdSwitch.lock()->setOn(true);
  settings->switchValueChangedAtCell(*quiet);
  // In the client's cache 0 means muted and 1 means messages notify, so the switch shows on for 0.
  ASSERT_TRUE(until([] { return ZCIMClient::sharedZCIMClient().cachedNotificationStatus(3, "g1") == 0; }));
  // A row built after the acknowledgement, so its switch is set from the state and not left over
  // from the turn above.
  auto shown = row(*settings, 2, 1);
  ASSERT_TRUE(until([&] { return shown->myThirdSwitch.lock()->isOn(); })) << "blocked shows on";

  // Clearing asks first.
  select(*settings, 2, 2);
  auto question = alert();
  ASSERT_TRUE(question);
  EXPECT_EQ(question->alertMessage(), "是否清空消息");
  EXPECT_EQ(question->buttonTitles(), (std::vector<std::string>{"确定", "取消"}));
  ASSERT_TRUE(question->chooseButton("取消"));
  // Moving the clock on lets the alert close. Cancelling must not bring up the toast that a
  // finished deletion shows.
  tavi::advanceClock(1.0);
  EXPECT_NE(hudText(), "删除成功");
  select(*settings, 2, 2);
  question = alert();
  ASSERT_TRUE(question);
  ASSERT_TRUE(question->chooseButton("确定"));
  tavi::advanceClock(1.0);
  EXPECT_EQ(hudText(), "删除成功");
}

// The person turns 消息免打扰 on while the chat server has not yet acknowledged it: the client's cache
// still says "notify", and redraws of the row leave the switch as turned. Acknowledged, the page
// opened again reads the mute back.
TEST_F(GroupScreensTest, DoNotDisturbStaysAsTurnedWhileTheChatServerHasNotAnswered) {
  auto& client = ZCIMClient::sharedZCIMClient();
  auto settings = openSettings("g1", "长线群");
  // Waits until the status was read once, so that the 1 seen later is known to be the old value
  // and not a missing one.
  ASSERT_TRUE(until([&] { return client.cachedNotificationStatus(3, "g1") == 1; })) << "read on appearing";
  auto quietShown = [&] { return row(*settings, 2, 1)->myThirdSwitch.lock()->isOn(); };
  EXPECT_FALSE(quietShown());

  // The chat server takes the request but holds back its answer, which keeps the client's cache at
  // 1 until it is released.
  hub_.HoldAnswers("blkDPush", true);
  auto quiet = row(*settings, 2, 1);
  quiet->myThirdSwitch.lock()->setOn(true);
  settings->switchValueChangedAtCell(*quiet);
  // Each round builds the row again and runs the loop, giving a status read from the cache (still
  // 1) the chance to turn the switch off.
  for (int redraw = 0; redraw < 3; ++redraw) {
    auto shown = row(*settings, 2, 1);
    tavi::RunLoop::main().runFor(0.1);
    EXPECT_TRUE(shown->myThirdSwitch.lock()->isOn()) << redraw;
  }
  EXPECT_EQ(client.cachedNotificationStatus(3, "g1"), 1) << "not yet acknowledged";

  hub_.HoldAnswers("blkDPush", false);
  ASSERT_TRUE(until([&] { return client.cachedNotificationStatus(3, "g1") == 0; }));
  tavi::RunLoop::main().runFor(0.1);
  EXPECT_TRUE(quietShown());
  // A newly made settings page knows nothing of the turn, so a switch that is on must have got its
  // state from the chat client.
  navigation_->popToRootViewControllerAnimated(false);
  auto again = openSettings("g1", "长线群");
  tavi::RunLoop::main().runFor(0.1);
  EXPECT_TRUE(row(*again, 2, 1)->myThirdSwitch.lock()->isOn()) << "what the chat server keeps";
}

TEST_F(GroupScreensTest, QuittingLeavesTheGroupDeletesItsConversationAndReturnsToTheRoot) {
  hub_.PublishAsServer("10087", 3, "g1", "ZC:TxtMsg", R"({"content":"早"})", "", "m-2");
  ASSERT_TRUE(until([] { return ZCIMClient::sharedZCIMClient().getConversation(3, "g1") != nullptr; }));
  auto settings = openSettings("g1", "长线群");
  // Four members are stored before the quit, so the empty store afterwards is the quit's doing.
  ASSERT_EQ(storedIds("g1").size(), 4u);
  settings->quitButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
  auto question = alert();
  ASSERT_TRUE(question);
  EXPECT_EQ(question->alertMessage(), "退出群组将清空消息，并接收不到该群消息");
  ASSERT_TRUE(question->chooseButton("确定"));
  tavi::advanceClock(1.0);
  ASSERT_TRUE(answered("func_quit_group", 1));
  // The absence of "to_user_ids" is what makes this request my own quit and not the removal of
  // others.
  EXPECT_EQ(api_.lastBody("user", "func_quit_group").contains("to_user_ids"), false);
  EXPECT_EQ(api_.lastBody("user", "func_quit_group").value("id", ""), "g1");
  // The page leaves only once the success is handled, by way of the leaveGroup hook.
  ASSERT_TRUE(until([&] { return top() == root_; }));
  EXPECT_TRUE(storedIds("g1").empty());
  EXPECT_EQ(ZCIMClient::sharedZCIMClient().getConversation(3, "g1"), nullptr);
  EXPECT_EQ(api_.chatWorld().group("g1")->members.size(), 3u);
}

// The quit is answered late: the person confirms it a second time meanwhile, then goes back from
// the settings before the answer. The group is left once, and the phone forgets its conversation and
// members as the server forgot the person, though the settings that asked are gone.
TEST_F(GroupScreensTest, AQuitAnsweredAfterTheSettingsWereLeftIsAskedOnceAndStillForgetsTheGroup) {
  hub_.PublishAsServer("10087", 3, "g1", "ZC:TxtMsg", R"({"content":"早"})", "", "m-2");
  ASSERT_TRUE(until([] { return ZCIMClient::sharedZCIMClient().getConversation(3, "g1") != nullptr; }));
  // A page between the root and the settings: if the late answer still popped to the root, this
  // page would no longer be on top at the end.
  auto chat = tavi::makeUI<UIViewController>();
  navigation_->pushViewController(chat, false);
  auto settings = openSettings("g1", "长线群");
  ASSERT_EQ(storedIds("g1").size(), 4u);
  // Delays the answer, so both confirmations and the way back happen while the quit is still open.
  const tavi::ApiScript late = tavi::ApiScript::late(3);
  api_.script("user", "func_quit_group", late);
  for (int confirm = 0; confirm < 2; ++confirm) {
    settings->quitButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    auto question = alert();
    if (confirm == 1 && !question) break;  // the second quit may well not be offered at all
    ASSERT_TRUE(question);
    ASSERT_TRUE(question->chooseButton("确定"));
    tavi::RunLoop::main().runFor(0.5);
  }
  ASSERT_TRUE(until([&] { return requests("func_quit_group") >= 1; }));
  navigation_->popViewControllerAnimated(false);
  // Drops the test's own hold on the page. The request's answer keeps the membership object alive,
  // so the clean-up can still run.
  settings.reset();
  // One second longer than the delay, so the answer has come and been handled before the checks.
  tavi::RunLoop::main().runFor(late.delay + 1);
  EXPECT_EQ(requests("func_quit_group"), 1u);
  EXPECT_EQ(api_.chatWorld().group("g1")->members.size(), 3u);
  EXPECT_TRUE(storedIds("g1").empty());
  EXPECT_EQ(ZCIMClient::sharedZCIMClient().getConversation(3, "g1"), nullptr);
  EXPECT_EQ(top(), chat) << "nothing is popped under where the person went";
  EXPECT_TRUE(tavi::visibleAlerts().empty());
}

TEST_F(GroupScreensTest, TheOwnerRemovesMembersAndARefusalOf110StillLeavesTheGroup) {
  // Makes me the owner on the server too, because the settings take the owner from the member load
  // and would otherwise go back to 10087.
  api_.chatWorld().addGroup({"g1", "长线群", "", 10086, {10086, 10087, 10088, 10089}});
  storeGroup("g1", "长线群", "10086");
  auto settings = openSettings("g1", "长线群");
  ASSERT_TRUE(settings->membership->isOwner());
  settings->showDeleteViewController();
  tavi::RunLoop::main().runFor(0.5);
  auto presented = std::dynamic_pointer_cast<UINavigationController>(navigation_->presentedViewController());
  ASSERT_TRUE(presented);
  auto picker = std::dynamic_pointer_cast<ZUBuildNewGroupViewController>(presented->topViewController());
  ASSERT_TRUE(picker);
  // The picker was given members to choose from, which is its mode for removing; for an invitation
  // it gets modelsExit instead.
  ASSERT_TRUE(picker->groupMembers);
  auto choosable = ids(*picker->groupMembers);
  // Sorted because the list comes in the store's order, by join time and name, and not by id.
  std::sort(choosable.begin(), choosable.end());
  EXPECT_EQ(choosable, (std::vector<std::string>{"10087", "10088", "10089"})) << "everyone but me";
  // Closing the picker brings the settings on screen again, which reloads the members.
  const size_t loads = requests("func_query_group_users");
  presented->dismissViewControllerAnimated(false);
  tavi::advanceClock(1.0);
  // Waited for so that this reload cannot replace the list while the removal below is being
  // handled.
  ASSERT_TRUE(answered("func_query_group_users", loads + 1));

  // The picker hands the chosen members back as members.
  auto memberWithId = [&](const std::string& id) {
    for (const auto& m : *picker->groupMembers) {
      if (m->uId.value_or("") == id) return m;
    }
    return std::shared_ptr<ZUGroupMemberModel>();
  };
  ASSERT_TRUE(settings->respondsToDidSelectedMembers());
  settings->viewControllerDidSelectedMembers(*picker, {memberWithId("10088")});
  ASSERT_TRUE(answered("func_quit_group", 1));
  EXPECT_EQ(api_.lastBody("user", "func_quit_group").value("to_user_ids", ""), "10088");
  // Read from memory right after the removal: 10088 is gone from the four, and the store agrees
  // with three entries.
  auto left = ids(settings->membership->memberModels);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"10086", "10087", "10089"}));
  EXPECT_EQ(storedIds("g1").size(), 3u);
  EXPECT_EQ(top(), settings);

  // The operator says I am no longer in the group: the conversation goes, the members stay.
  hub_.PublishAsServer("10087", 3, "g1", "ZC:TxtMsg", R"({"content":"早"})", "", "m-3");
  ASSERT_TRUE(until([] { return ZCIMClient::sharedZCIMClient().getConversation(3, "g1") != nullptr; }));
  api_.script("user", "func_quit_group", tavi::ApiScript::failure(110, "您已不在该群"));
  // The refusal comes on a removal, not on a quit, and must still close the conversation and the
  // page.
  settings->viewControllerDidSelectedMembers(*picker, {memberWithId("10087")});
  ASSERT_TRUE(answered("func_quit_group", 2));
  ASSERT_TRUE(until([&] { return top() == root_; }));
  EXPECT_EQ(ZCIMClient::sharedZCIMClient().getConversation(3, "g1"), nullptr);
  // 10087 was not removed and no member row was deleted: the same three are stored as before the
  // refusal.
  EXPECT_EQ(storedIds("g1").size(), 3u);
}

TEST_F(GroupScreensTest, TheGroupConversationOpensItsSettingsForItsGroup) {
  auto chat = ZUConversationViewController::groupConversationScreen("g1", "长线群");
  navigation_->pushViewController(chat, false);
  window_->layoutIfNeeded();
  // Opens the settings from the conversation, which has to pass on its group id, its title and its
  // conversation.
  chat->friendSettingController();
  auto settings = std::dynamic_pointer_cast<ZUGroupSettingViewController>(top());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->groupId, "g1");
  EXPECT_EQ(settings->groupName, "长线群");
  EXPECT_EQ(settings->conversation, chat->conversation);
  ASSERT_TRUE(answered("func_query_group_users", 1));
  EXPECT_EQ(api_.lastBody("user", "func_query_group_users").value("id", ""), "g1");
}

// ---- The group list

TEST_F(GroupScreensTest, TheGroupListShowsTheOperatorsGroupsAndOpensTheirConversations) {
  // A caller the operator's chat world does not know: its fixtures answer.
  ZUProfileManager::manager().setAccessToken(std::string("not-in-the-world"));
  // "gone" is stored but missing from the operator's answer, so it must disappear. "g1" is in
  // both, and the nickname put on it below must outlast the replacement.
  ZUCoreDataIMManager::manager().insertGroup(ZUGroupModel::initWithGroupInfo({{"id", "gone"}, {"name", "散了"}}));
  auto kept = ZUCoreDataIMManager::manager().findGroupByID("g1");
  kept->note = "小塔";
  ZUCoreDataIMManager::manager().insertGroup(kept);
  // Three forms of entry: no picture and a numeric owner, a numeric group id with an empty
  // picture, and an owner given as text with a picture of its own.
  api_.setFixture("user", "func_query_user_groups",
                  Json{{"error_no", 0}, {"error_info", ""},
                       {"data_list", Json::array({{{"group_name", "长线群"}, {"group_id", "g1"}, {"admin_id", 10087}},
                                                  {{"group_name", "数字群"}, {"group_id", 302}, {"admin_id", 10086}, {"group_avatar", ""}},
                                                  {{"group_name", "第三群"}, {"group_id", "g3"}, {"admin_id", "10088"},
                                                   {"group_avatar", "http://127.0.0.1:1/g3.png"}}})}});
  auto list = std::dynamic_pointer_cast<ZUGroupListViewController>(
      ZUViewControllerFactory::viewControllerWithClass("ZUGroupListViewController"));
  ASSERT_TRUE(list);
  navigation_->pushViewController(list, false);
  window_->layoutIfNeeded();
  auto table = list->tableView.lock();
  EXPECT_EQ(list->title(), "群聊");
  EXPECT_TRUE(list->hidesBottomBarWhenPushed());
  // The two are "g1" and "gone", read from the store before any answer.
  EXPECT_EQ(list->numberOfRowsInSection(*table, 0), 2) << "the stored groups until the operator answers";
  EXPECT_FALSE(list->footerLabel);
  // The footer's label is made once the answer is in, so its presence tells that the rows are now
  // the operator's.
  ASSERT_TRUE(until([&] { return list->footerLabel != nullptr; }));
  EXPECT_EQ(list->footerLabel->text(), "3个群聊");
  ASSERT_EQ(list->numberOfRowsInSection(*table, 0), 3);
  auto second = std::dynamic_pointer_cast<ZUFriendsTableViewCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->nameLabel->text(), "数字群");
  auto& store = ZUCoreDataIMManager::manager();
  EXPECT_EQ(store.findAllGroup().size(), 3u);
  EXPECT_FALSE(store.findGroupByID("gone"));
  ASSERT_TRUE(store.findGroupByID("302"));
  EXPECT_EQ(store.findGroupByID("302")->ownerId, "10086") << "numbers are kept as their decimal text";
  // An empty "group_avatar" is treated like a missing one and gives the default picture.
  EXPECT_EQ(store.findGroupByID("302")->portraitUri, "groupDefaultPortrait");
  EXPECT_EQ(store.findGroupByID("g1")->note, "小塔") << "my nickname of a group still listed stays";
  renderToPng(*navigation_->view(), "group_list");

  // A group whose conversation was never stored opens a conversation titled with its name.
  list->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(2, 0));
  auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(top());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->title(), "第三群");
  EXPECT_EQ(chat->conversationType, 3u);
  EXPECT_EQ(chat->targetId, "g3");
  EXPECT_EQ(chat->unReadMessage, 0);
  // Two pops: the first closes the conversation, the second the list.
  navigation_->popViewControllerAnimated(false);
  navigation_->popViewControllerAnimated(false);

  // In no group: no rows, "0个群聊", and no stored group.
  api_.setFixture("user", "func_query_user_groups", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array()}});
  auto empty = tavi::makeUI<ZUGroupListViewController>();
  navigation_->pushViewController(empty, false);
  ASSERT_TRUE(until([&] { return empty->footerLabel != nullptr; }));
  EXPECT_EQ(empty->footerLabel->text(), "0个群聊");
  EXPECT_TRUE(empty->groups.empty());
  // An empty answer replaces the stored groups as any other does, so all three stored before are
  // gone.
  EXPECT_TRUE(store.findAllGroup().empty());

  // A failed query leaves the stored groups without a footer.
  storeGroup("g1", "长线群", "10087");
  api_.script("user", "func_query_user_groups", tavi::ApiScript::failure(-1, "失败"));
  auto failed = tavi::makeUI<ZUGroupListViewController>();
  navigation_->pushViewController(failed, false);
  // The third query of this test: each list sends one when its view loads, and returning from the
  // conversation sent none.
  ASSERT_TRUE(answered("func_query_user_groups", 3));
  EXPECT_FALSE(failed->footerLabel);
  EXPECT_EQ(failed->groups.size(), 1u);
}

// What a person changed in a group's settings shows on the list they come back to, and the
// operator's picture of a group, however large, keeps to its row with the name beside it: a photo
// picture pushed the name out of the row and covered the rows below.
TEST_F(GroupScreensTest, TheGroupListShowsARenameOnComingBackAndKeepsEachPictureInItsRow) {
  const std::string picture = "http://127.0.0.1:1/avatar/g2.png";
  // Put into the image cache beforehand, so the picture is there without a download. At 330 points
  // it is far larger than the 52 point row.
  tavi::WebImageCache::shared().storeImage(picture, UIImage::imageWithSize(CGSizeMake(330, 330), 1));
  api_.chatWorld().addGroup({"g1", "长线群", "", 10087, {10086, 10087, 10088, 10089}});
  api_.chatWorld().addGroup({"g2", "短线群", picture, 10086, {10086, 10087, 10088}});
  auto list = std::dynamic_pointer_cast<ZUGroupListViewController>(
      ZUViewControllerFactory::viewControllerWithClass("ZUGroupListViewController"));
  ASSERT_TRUE(list);
  navigation_->pushViewController(list, false);
  ASSERT_TRUE(until([&] { return list->footerLabel != nullptr; }));
  auto table = list->tableView.lock();
  // Finds a row by group id, so the checks do not depend on its position. The window and table are
  // laid out first so that the table has cells to hand out; a group that is not listed gives
  // nullptr.
  auto rowOf = [&](const std::string& id) -> std::shared_ptr<ZUFriendsTableViewCell> {
    window_->layoutIfNeeded();
    table->layoutIfNeeded();
    for (long r = 0; r < list->numberOfRowsInSection(*table, 0); ++r) {
      if (list->groups[static_cast<size_t>(r)]->groupId != id) continue;
      return std::dynamic_pointer_cast<ZUFriendsTableViewCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(r, 0)));
    }
    return nullptr;
  };

  const CGFloat width = window_->bounds().size.width;
  auto pictured = rowOf("g2");
  ASSERT_TRUE(pictured);
  ASSERT_TRUE(pictured->portraintImageView->image());
  EXPECT_EQ(pictured->portraintImageView->image()->size().width, 330) << "the operator's picture is shown";
  // Measured in the cell's own coordinates, so the picture fits when it lies between 0 and the row
  // height of 52.
  const CGRect frame = pictured->portraintImageView->convertRectToView(pictured->portraintImageView->bounds(), pictured.get());
  EXPECT_LE(CGRectGetMaxY(frame), ZUGroupListViewController::kRowHeight);
  EXPECT_GE(frame.origin.y, 0);
  const CGRect name = pictured->nameLabel->convertRectToView(pictured->nameLabel->bounds(), nullptr);
  // On a 375 point window half is 187.5: the name must start left of that and be wider than that,
  // which it could not be if the picture pushed it aside.
  EXPECT_LT(name.origin.x, width / 2);
  EXPECT_GT(name.size.width, width / 2) << "the name has the row beside the picture";
  EXPECT_EQ(pictured->nameLabel->text(), "短线群");
  renderToPng(*navigation_->view(), "group_list_pictures");

  // Renamed in its settings, with the longest name the editor takes, then back with the bar's
  // button through the conversation.
  list->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0));
  ASSERT_TRUE(std::dynamic_pointer_cast<ZUConversationViewController>(top()));
  // Pushed on top of the conversation, so the way back to the list takes the two pops below.
  auto settings = openSettings("g1", "长线群");
  select(*settings, 1, 0);
  auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(top());
  ASSERT_TRUE(editor);
  const std::string renamed = "价值投资长期持有恒生电子平安银行";
  settings->controllerFreshText(*editor, renamed);
  ASSERT_TRUE(answered("func_refresh_group", 1));
  ASSERT_EQ(top(), settings);
  navigation_->popViewControllerAnimated(false);
  navigation_->popViewControllerAnimated(false);
  ASSERT_EQ(top(), list);
  auto row = rowOf("g1");
  ASSERT_TRUE(row);
  // The list sent no new query for this: on appearing it shows its groups again as the store has
  // them, and the accepted rename was stored there.
  EXPECT_EQ(row->nameLabel->text(), renamed);
  EXPECT_EQ(list->footerLabel->text(), "2个群聊");

  // On a narrow phone the long name ends inside the row.
  struct RestoreScreen {
    ~RestoreScreen() { UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667)); }
  } restore;
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, 568));
  window_->setFrame(CGRectMake(0, 0, 320, 568));
  // Fetched again because the cell has to be laid out for the new width before it is measured.
  row = rowOf("g1");
  ASSERT_TRUE(row);
  const CGRect narrow = row->nameLabel->convertRectToView(row->nameLabel->bounds(), nullptr);
  // The right edge is taken in window coordinates: a name too long for the row has to end within
  // the 320 points.
  EXPECT_LE(CGRectGetMaxX(narrow), 320);
  renderToPng(*navigation_->view(), "group_list_renamed_320");
}

}  // namespace
