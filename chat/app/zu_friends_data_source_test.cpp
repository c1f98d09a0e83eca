// The friends table: what the server's list becomes in the store and on screen, the fixed rows, the
// official account's section, the A-Z sections by remark and what a row offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/api_test_support.h"
#include "app/uiview_badge.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_im_models.h"
#include "chat/app/zu_friends_data_source.h"
#include "app/app_test_support.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "peers/http/picture_server_testing.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;

// Keeps what the source hands to a delegate, in the order it arrives, so a test can check both the
// path and the very model object that came with it.
class Recorder : public ZUFriendDataSourceDelegate {
 public:
  void didSelectedAtIndexPath(const NSIndexPath& indexPath, const std::shared_ptr<ZUUserModel>& model) override {
    selected.emplace_back(indexPath, model);
  }
  void didSelectNoteWithModel(const std::shared_ptr<ZUUserModel>& model) override { remarked.push_back(model); }
  std::vector<std::pair<NSIndexPath, std::shared_ptr<ZUUserModel>>> selected;
  std::vector<std::shared_ptr<ZUUserModel>> remarked;
};

// The API peer signed in as the demo user, with that user's store open.
class FriendsDataSourceTest : public ::testing::Test, public api_testing::ApiFixture {
 protected:
  // The order matters. Signing in and opening the user's store come before the first
  // sharedInstance(), because that call already starts a server reload, which needs a token to
  // send and a store to fill.
  FriendsDataSourceTest() {
    CGGraphicsInstallBackend();
    registerFriendsCellNib();
    signIn();
    ZUCoreDataIMManager::manager().initializeWithStoreFileName("10086");
    // The first use asks the server; that request is answered by the demo world and is let through.
    (void)ZUFriendsDataSource::sharedInstance();
    drain();
    // The demo world's friends have been shown and stored by now, so both the source and the store
    // are emptied. Each test then starts from its own list.
    source().resetForTesting();
    ZUCoreDataIMManager::manager().deleteAllUsers();
    // Request counts start from zero here; a test that waits for an absolute number of requests
    // relies on it.
    peer_.clearRequests();
    table = tavi::makeUI<UITableView>(CGRectMake(0, 0, 375, 667));
    table->registerNib(ZUFriendsTableViewCell::kNib, "cell");
    // The source holds the table and the delegate weakly. The fixture's two members keep them
    // alive for the length of a test.
    source().showInTable(table, recorder);
    window()->addSubview(table);
  }
  // The source outlives the fixture because there is one for the process, so its state, the user's
  // flag and the open store are put back for whichever test runs next.
  ~FriendsDataSourceTest() override {
    source().resetForTesting();
    tavi::UserDefaults::standard().removeObjectForKey("10086_NewMatch");
    ZUCoreDataManager::manager().initializeWithStoreFileName("");
  }
  // A friend record as func_friend_query answers it.
  static Json friendRecord(const std::string& id, const std::string& nick, const std::string& remark = "",
                           const std::string& mobile = "", const std::string& subscribed = "0") {
    // The defaults describe a plain friend: no remark, no mobile number and not subscribed. A test
    // passes only the fields it is about.
    return Json{{"user_id", id},        {"nick_name", nick},       {"user_avatar", ""},
                {"mobile_no", mobile},  {"friend_remark", remark}, {"user_subscribe_status", subscribed}};
  }
  static ZUFriendsDataSource& source() { return *ZUFriendsDataSource::sharedInstance(); }

  // The server's list, fetched through a full reload.
  void serverAnswers(const Json& list) {
    // Scripts the list, asks for it and waits until it is stored and laid out. The requests are
    // counted before the reload, so the wait is for this call's own request and not an earlier
    // one. A failed ASSERT_TRUE leaves only this helper, and the calling test carries on.
    peer_.setFixture("user", "func_friend_query", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", list}});
    const size_t before = peer_.requestsFor("user", "func_friend_query").size();
    source().reloadFriendAllData();
    ASSERT_TRUE(waitForRequests("func_friend_query", before + 1));
    drain();
    table->layoutIfNeeded();
  }
  // A section that gives no title shows up as "?", which keeps it apart from the fixed rows'
  // section, whose title is an empty string.
  std::vector<std::string> headerTitles() {
    std::vector<std::string> titles;
    for (long s = 0; s < table->numberOfSections(); ++s) titles.push_back(source().titleForHeaderInSection(*table, s).value_or("?"));
    return titles;
  }
  // Scrolls first because a table view returns cells only for rows on screen. The arguments are
  // section then row, the reverse of indexPathForRow. The result is null when there is no such
  // cell or it is of another class.
  std::shared_ptr<ZUFriendsTableViewCell> cellAt(long section, long row) {
    table->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(row, section), UITableViewScrollPosition::Top, false);
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUFriendsTableViewCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section)));
  }

  std::shared_ptr<UITableView> table;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Follows one list of six records through the store, the sections, the row actions and the cells.
// Zoe and 张老师 share Z, Amy stands under A, 3号 falls under "#", and the account with the official
// mobile number gets section 1 to itself.
TEST_F(FriendsDataSourceTest, TheServersListFillsTheStoreAndTheSectionsWithTheOfficialAccountApart) {
  serverAnswers(Json::array({friendRecord("12", "Zoe"), friendRecord("13", "李四", "张老师"),
                             friendRecord("14", "Amy", "", "", "1"), friendRecord("15", "塔维官方", "", "13800000000"),
                             friendRecord("16", "3号"), Json{{"nick_name", "没有编号"}}}));
  const Json body = peer_.lastBody("user", "func_friend_query");
  EXPECT_EQ(body["firendship_status"], "1") << "the key as the server spells it, the status as text";
  EXPECT_EQ(body["access_token"], "at-test");

  EXPECT_EQ(ZUCoreDataIMManager::manager().findAllUsers().size(), 5u) << "the record without an id is skipped";
  ASSERT_TRUE(source().hasOfficalFriend());
  EXPECT_EQ(headerTitles(), (std::vector<std::string>{"", "官方好友", "A", "Z", "#"}))
      << "李四 is sectioned by the remark 张老师";
  EXPECT_EQ(source().indexTitles(), (std::vector<std::string>{"A", "Z", "#"}));
  // The index holds letters only, so a title's place in it is not its section: "A" is at index 0
  // but in section 2, after the fixed rows and the official account.
  EXPECT_EQ(source().sectionForSectionIndexTitle(*table, "A", 0), 2);
  EXPECT_EQ(source().sectionArray()[3].size(), 2u);
  EXPECT_EQ(source().friendData().size(), 5u) << "the search finds the official account too, last";
  EXPECT_EQ(source().friendData().back()->mobile_no, "13800000000");

  struct Row {
    long section, row;
    CGFloat headerHeight;
    bool remarkAction;
  };
  // One row from each kind of section: the fixed rows, the official account, the first letter and
  // a later one. Only the letter sections offer the remark action, and only section 1 has the
  // taller header of 30.
  for (const Row& r : {Row{0, 0, 1, false}, Row{1, 0, 30, false}, Row{2, 0, 20, true}, Row{4, 0, 20, true}}) {
    SCOPED_TRACE(r.section);
    const auto path = NSIndexPath::indexPathForRow(r.row, r.section);
    EXPECT_EQ(source().heightForHeaderInSection(*table, r.section), r.headerHeight);
    EXPECT_EQ(source().heightForRowAtIndexPath(*table, path), 52);
    auto actions = source().editActionsForRowAtIndexPath(*table, path);
    ASSERT_EQ(actions.size(), r.remarkAction ? 1u : 0u);
    if (r.remarkAction) {
      EXPECT_EQ(actions[0]->title(), "备注");
      // Performing the action must reach the recorder with the same model object the section
      // holds; the pointers are compared, not the contents.
      actions[0]->perform(path);
      EXPECT_EQ(recorder->remarked.back(), source().sectionArray()[static_cast<size_t>(r.section)][0]);
    }
  }

  // What a person sees on the rows.
  auto zRow = cellAt(3, 1);
  ASSERT_TRUE(zRow);
  EXPECT_EQ(zRow->nameLabel->text(), "Zoe");
  EXPECT_EQ(cellAt(3, 0)->nameLabel->text(), "张老师") << "the remark, not the nickname";
  EXPECT_FALSE(cellAt(2, 0)->focusView->isHidden()) << "Amy's dynamics are subscribed";
  EXPECT_TRUE(cellAt(3, 1)->focusView->isHidden());
  EXPECT_EQ(cellAt(0, 1)->nameLabel->text(), "群聊");

  // Row 0 of section 1 is the official account, so the model recorded must be the one with id 15.
  source().didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 1));
  ASSERT_EQ(recorder->selected.size(), 1u);
  EXPECT_EQ(recorder->selected[0].second->userId, "15");

  // A later list without the official account: section 1 is a letter again and takes remarks.
  serverAnswers(Json::array({friendRecord("12", "Zoe"), friendRecord("14", "Amy")}));
  // With the official account gone the letters move up by one: "A" goes from section 2 to section
  // 1. Its header is still 30 high, since that height belongs to the position, but its row now
  // takes a remark.
  EXPECT_FALSE(source().hasOfficalFriend());
  EXPECT_EQ(headerTitles(), (std::vector<std::string>{"", "A", "Z"}));
  EXPECT_EQ(source().heightForHeaderInSection(*table, 1), 30);
  EXPECT_EQ(source().sectionForSectionIndexTitle(*table, "A", 0), 1);
  EXPECT_EQ(source().editActionsForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 1)).size(), 1u);
}

// Checks the headers at two table widths. The list has an official account, so both the "官方好友"
// title and a letter title are measured.
TEST_F(FriendsDataSourceTest, SectionLettersStayInsideTheTableAt320And375) {
  serverAnswers(Json::array({friendRecord("12", "Zoe"), friendRecord("15", "塔维官方", "", "13800000000")}));
  for (CGFloat width : {320.0, 375.0}) {
    table->setFrame(CGRectMake(0, 0, width, 667));
    table->layoutIfNeeded();
    // The friends list's headers and the shared ones of the order and contacts screens.
    std::vector<std::shared_ptr<UIView>> headers{friendsSectionHeader(width, 20, 0, "A")};
    // Starts at 1 because the fixed rows' section has an empty title and so no letter to measure.
    for (long section = 1; section < table->numberOfSections(); ++section) {
      headers.push_back(source().viewForHeaderInSection(*table, section));
    }
    for (const auto& header : headers) {
      ASSERT_TRUE(header);
      // Compared with an empty list rather than tested for emptiness, so a failure prints what
      // sticks out.
      EXPECT_EQ(tavi::testing_support::controlsPastTheSides(header), std::vector<std::string>{}) << width;
    }
  }
}

// Goes through three cases in turn: an empty list, a refused request and an emptied store. The
// first two must leave both friends in place; only the last removes them.
TEST_F(FriendsDataSourceTest, AnEmptyOrFailedAnswerKeepsTheStoredFriends) {
  serverAnswers(Json::array({friendRecord("12", "Zoe"), friendRecord("14", "Amy")}));
  ASSERT_EQ(source().friends().size(), 2u);

  serverAnswers(Json::array());
  EXPECT_EQ(source().friends().size(), 2u);
  EXPECT_EQ(ZUCoreDataIMManager::manager().findAllUsers().size(), 2u);

  peer_.script("user", "func_friend_query", tavi::ApiScript::failure(-1, "系统繁忙"));
  source().reloadFriendAllData();
  // The third request in all: two came from the serverAnswers calls above, and this reload makes
  // one more.
  ASSERT_TRUE(waitForRequests("func_friend_query", 3));
  drain();
  EXPECT_EQ(source().friends().size(), 2u);

  // No friends stored at all: the fixed rows alone.
  ZUCoreDataIMManager::manager().deleteAllUsers();
  // Emptying the store does not by itself change what the source holds; the local reload reads the
  // store again and drops the two friends.
  source().reloadFriendData();
  EXPECT_EQ(source().sectionArray().size(), 1u);
  EXPECT_EQ(source().sectionArray()[0][0]->name(), "新的Match");
}

TEST_F(FriendsDataSourceTest, TheNewMatchMarkSitsOnTheFirstRowOnlyWhileTheUsersFlagIsSet) {
  // The flag's key begins with the signed-in user's id. It is set before the reload because that
  // is when the source reads it.
  tavi::UserDefaults::standard().setBool(true, "10086_NewMatch");
  serverAnswers(Json::array({friendRecord("12", "Zoe")}));
  ASSERT_TRUE(source().hasNewMatch());
  auto first = cellAt(0, 0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isHasNewMatch);
  EXPECT_FALSE(first->noteView->isHidden());
  EXPECT_GT(first->noteViewWidth(), 0);
  // The mark is white letters across a red pill: white stands above and below the middle from the
  // pill's left part to its right part (a bare dash there read as a minus sign), and its ends are red.
  auto mark = first->noteView->image();
  ASSERT_TRUE(mark && mark->bitmap());
  const CGImage pixels = CGImage::fromBitmap(*mark->bitmap(), mark->scale());
  const int w = pixels.pixelWidth(), h = pixels.pixelHeight();
  // Blue alone tells the two colours apart: it is near 1 in white and low in the red of the pill.
  auto white = [&](int x, int y) { return pixels.pixelAt(x, y).blue() > 0.9; };
  // Looks at 35% and 65% of the height and leaves out the middle, where a bare dash would also be
  // white.
  for (const double down : {.35, .65}) {
    std::vector<int> across;
    for (int x = 0; x < w; ++x) {
      if (white(x, static_cast<int>(down * h))) across.push_back(x);
    }
    ASSERT_FALSE(across.empty()) << down;
    // White must begin in the left third and end in the right third. For a mark 30 pixels wide,
    // that means a first white pixel below 10 and a last one above 20.
    EXPECT_LT(across.front(), w / 3) << down;
    EXPECT_GT(across.back(), 2 * w / 3) << down;
  }
  for (const double across : {.05, .95}) {
    const UIColor end = pixels.pixelAt(static_cast<int>(across * w), h / 2);
    EXPECT_GT(end.red(), 0.9) << across;
    EXPECT_LT(end.blue(), 0.5) << across;
  }
  EXPECT_TRUE(first->portraintImageView->viewWithTag(UIViewBadge::kBadgeTag)) << "the red dot";
  // The second fixed row shares the cell class with the first, so the mark, the flag and the dot
  // must each be absent here.
  auto second = cellAt(0, 1);
  EXPECT_FALSE(second->isHasNewMatch);
  EXPECT_TRUE(second->noteView->isHidden());
  EXPECT_FALSE(second->portraintImageView->viewWithTag(UIViewBadge::kBadgeTag));
  renderToPng(*table, "friends_list_new_match_375");

  // Another user's flag is not this user's.
  tavi::UserDefaults::standard().removeObjectForKey("10086_NewMatch");
  tavi::UserDefaults::standard().setBool(true, "10087_NewMatch");
  source().reloadFriendData();
  // The source queues table reloads on the main queue. The queue has to run and the table be laid
  // out before the cells show the new flag.
  tavi::runPendingTasks();
  table->layoutIfNeeded();
  EXPECT_FALSE(source().hasNewMatch());
  EXPECT_FALSE(cellAt(0, 0)->isHasNewMatch);
  EXPECT_FALSE(cellAt(0, 0)->portraintImageView->viewWithTag(UIViewBadge::kBadgeTag));
  // The fixture's destructor clears only 10086's flag, so this one is removed here, or it would
  // stay in the defaults for later tests.
  tavi::UserDefaults::standard().removeObjectForKey("10087_NewMatch");
}

// The token takes the place of the last path segment, whether that is empty or an old token. A
// .png address, another host, an image name and an empty string come back unchanged.
TEST_F(FriendsDataSourceTest, AvatarsTakeTheTokenOnlyOnTheOperatorsHostAndOnlyWhenLoaded) {
  const std::string base = peer_.baseUrl();
  struct Case {
    std::string stored, loaded;
  };
  const Case cases[] = {
      {base + "/user/func_file_download/f1/", base + "/user/func_file_download/f1/at-test"},
      {base + "/user/func_file_download/f1/old-token", base + "/user/func_file_download/f1/at-test"},
      {base + "/demo/avatars/10087.png", base + "/demo/avatars/10087.png"},
      {"https://elsewhere.example/f1/old", "https://elsewhere.example/f1/old"},
      {"defaultFriend", "defaultFriend"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(friendsAvatarLoadingAddress(c.stored), c.loaded) << c.stored;
}

// A row is reused for a friend or group without a picture while the picture of the one it showed
// before is still downloading: the row keeps the default picture when that download arrives, as
// the list of groups showed one group's picture on another after its rows were reloaded.
TEST_F(FriendsDataSourceTest, ARowReusedWhileAPictureDownloadsKeepsItsOwnDefaultPicture) {
  tavi::PictureServer pictures;
  struct Case {
    const char* what;
    std::function<void(ZUFriendsTableViewCell&, const std::string&)> show;  // a picture, or none
    const char* defaultImage;
  };
  const Case cases[] = {
      {"friend",
       [](ZUFriendsTableViewCell& cell, const std::string& picture) {
         // A friend without a picture has no address at all, while a group without one carries the
         // name of the default image. The two cases therefore give the cell different kinds of "no
         // picture".
         ZUUserModel user("12", "Zoe", picture.empty() ? std::nullopt : std::optional<std::string>(picture));
         cell.displayCellWithInfo(user);
       },
       "icon_avatar_default"},
      {"group",
       [](ZUFriendsTableViewCell& cell, const std::string& picture) {
         auto group = ZUGroupModel::initWithGroupInfo({{"id", "g1"}, {"name", "长线群"}});
         group->portraitUri = picture.empty() ? std::string("groupDefaultPortrait") : picture;
         cell.displayCellWithGroupInfo(*group);
       },
       "groupDefaultPortrait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the memory and the disk cache are emptied. A cached picture would need no download, and
    // there would be nothing still on its way when the row is reused.
    tavi::WebImageCache::shared().clear();
    tavi::WebImageCache::shared().clearDisk();
    const std::string picture = pictures.address(c.what);
    auto cell = tavi::InterfaceBuilder::loadObject<ZUFriendsTableViewCell>(ZUFriendsTableViewCell::kNib);
    ASSERT_TRUE(cell);
    // Both calls run before the run loop turns, so the second one reuses the cell while the first
    // one's download is unfinished.
    c.show(*cell, picture);
    c.show(*cell, "");
    // Waits until the abandoned download has reached the cache. Checking earlier would pass simply
    // because the picture had not arrived.
    ASSERT_TRUE(tavi::RunLoop::main().runUntil(
        [&] { return tavi::WebImageCache::shared().imageForURL(picture) != nullptr; }, 5.0));
    tavi::runPendingTasks();
    // The images are compared by pointer: the cell must hold the default image object itself, not
    // the one just cached.
    EXPECT_NE(cell->portraintImageView->image().get(), tavi::WebImageCache::shared().imageForURL(picture).get())
        << "the picture of the one shown before";
    EXPECT_EQ(cell->portraintImageView->image().get(), UIImage::imageNamed(c.defaultImage).get());
  }
}

}  // namespace
