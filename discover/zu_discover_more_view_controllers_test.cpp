// The two "more" pages of the discover tab against the API peer: sections of dynamics close in time
// and their follow states, and the subscribed channels page by page.
#include "discover/zu_discover_more_view_controllers.h"

#include "discover/discover_test_support.h"
#include "discover/zu_discover_cells.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/progress_overlay.h"

namespace {

using discover_test::DiscoverFixture;
using discover_test::Json;
using discover_test::opened;

// Milliseconds of a Beijing time on 2026-12-14.
int64_t at(int hour, int minute, int second = 0) {
  // The subtraction moves the UTC midnight back eight hours to midnight in Beijing, and the result
  // is in milliseconds like `dynamic_time`. So at(10, 0) is this midnight plus 36,000,000.
  const int64_t midnight = 1797206400000 - 8 * 3600 * 1000;  // 2026-12-14 00:00 +08:00
  return midnight + ((hour * 60 + minute) * 60 + second) * 1000;
}

// The last argument is the follow state that the page copies into `transferAttentionArray`. A
// track record below has no such field, and its place in that array holds -1.
Json trade(int64_t time, int64_t user, int subscribed) {
  return {{"dynamic_type", "Transfer"}, {"dynamic_time", time}, {"user_id", user}, {"transfer_subscribed", subscribed}};
}
Json track(int64_t time, int64_t user) { return {{"dynamic_type", "Track"}, {"dynamic_time", time}, {"user_id", user}}; }

class MoreDynamicsTest : public DiscoverFixture {
 protected:
  // Builds the page by its class name, as the app's routes do, and returns once its first query
  // has been sent. Tests must therefore set their fixtures before calling this.
  std::shared_ptr<ZUDiscoverMoreDynamicViewController> open() {
    auto page = std::dynamic_pointer_cast<ZUDiscoverMoreDynamicViewController>(
        ZUViewControllerFactory::viewControllerWithClass("ZUDiscoverMoreDynamicViewController"));
    show(page);
    EXPECT_TRUE(waitForRequests("func_latest_dynamic_query", 1));
    return page;
  }
  // Reduces the sections to their row counts, so one comparison checks both where the list was cut
  // and how many records were left out.
  static std::vector<size_t> sizes(const ZUDiscoverMoreDynamicViewController& page) {
    std::vector<size_t> out;
    for (const auto& s : page.sortedLatestDynamicArray) out.push_back(s.size());
    return out;
  }
};

// Calls the sorting directly on a page that is never shown, so no request takes part. One page
// serves all the cases, which also checks that each sort replaces the sections and follow states
// of the one before.
TEST_F(MoreDynamicsTest, RecordsTwelveHoursApartStartANewSection) {
  auto page = tavi::makeUI<ZUDiscoverMoreDynamicViewController>();
  struct Case {
    const char* name;
    Json records;
    std::vector<size_t> sections;
    std::vector<int64_t> follows;
  };
  // In the first case 10:00 and 21:59 are 11 h 59 min apart and stay together, while 21:59 and
  // 9:00 are 12 h 59 min apart and split. The gap counts in either direction, and records keep the
  // order they came in. The next two cases fix the limit: 43200 s splits, 43199 s does not.
  const Case cases[] = {
      {"same day, server order", Json::array({trade(at(10, 0), 1, 1), trade(at(21, 59), 2, 0), trade(at(9, 0), 3, 1)}),
       {2, 1}, {1, 0, 1}},
      {"exactly 43200 s", Json::array({trade(at(0, 0), 1, 0), trade(at(12, 0), 2, 0)}), {1, 1}, {0, 0}},
      {"43199 s", Json::array({trade(at(0, 0), 1, 0), trade(at(11, 59, 59), 2, 1)}), {2}, {0, 1}},
      {"display order over sections",
       Json::array({track(at(20, 0), 1), trade(at(19, 0), 2, 1), track(at(18, 0), 3), trade(at(2, 0), 4, 0)}), {3, 1},
       {-1, 1, -1, 0}},
      {"other kinds left out", Json::array({trade(at(9, 0), 1, 1), Json{{"dynamic_type", "Match"}}, "junk"}), {1}, {1}},
      {"nothing", Json::array(), {}, {}},
  };
  // The follow states run flat over all sections, with one entry for each record kept. Entries
  // without a known kind, even a bare string, take no place in either array.
  for (const auto& c : cases) {
    page->latestDynamicArray = c.records;
    page->sortDataAccordingToDate();
    EXPECT_EQ(sizes(*page), c.sections) << c.name;
    EXPECT_EQ(page->transferAttentionArray, c.follows) << c.name;
  }
  // Case 3 is picked by its index, so a case inserted before it would change what is checked here.
  // Its first section has three rows, which makes row 0 of section 1 the flat place 3.
  page->latestDynamicArray = cases[3].records;
  page->sortDataAccordingToDate();
  EXPECT_EQ(page->numberRecordBeforeIndexPath(NSIndexPath::indexPathForRow(0, 1)), 3);
}

// Follows the page through one visit: the exact request, sections, header and heights, a tap on a
// row, then a second appearance with an empty answer.
TEST_F(MoreDynamicsTest, LoadsFiftyAndShowsSectionsUnderTheirTimes) {
  auto page = open();
  EXPECT_EQ(lastBody("func_latest_dynamic_query"), Json({{"access_token", "at-test"}, {"request_num", 50}}));
  // The demo content: three records on the 14th (14:31 to 10:12), one at 20:10 on the 13th (14 h
  // earlier), the inquiry still running on the 12th, and a trade on the 10th.
  EXPECT_EQ(sizes(*page), (std::vector<size_t>{3, 1, 1, 1}));
  auto table = page->tableView.lock();
  EXPECT_EQ(table->numberOfSections(), 4);
  EXPECT_EQ(*page->heightForHeaderInSection(*table, 0), 30);
  auto header = std::dynamic_pointer_cast<ZUDiscoverMoreDateHeadView>(page->viewForHeaderInSection(*table, 0));
  EXPECT_EQ(header->dateLabel->text(), ZUDiscoverRelativeTime(page->sortedLatestDynamicArray[0][0], "dynamic_time"));
  EXPECT_NE(header->dateLabel->text(), "abc");
  EXPECT_EQ(*page->heightForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(1, 0)), 185);
  // The trade that makes up the last section takes 130 points, against 185 for the row checked
  // before it, so the height depends on the record and not on a fixed row size.
  EXPECT_EQ(*page->heightForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 3)), 130);
  render(*window(), "discover_more_dynamics.png");

  // A tap on a row opens the user's page.
  EXPECT_TRUE(tavi::selectRow(*table, NSIndexPath::indexPathForRow(0, 3)));
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(opened(), (std::vector<std::string>{"user: 10088", "from: 1"}));

  // An empty answer empties the page.
  apiPeer().setFixture("user", "func_latest_dynamic_query", {{"error_no", 0}, {"data_list", Json::array()}});
  // The appearance is called by hand to cause another query. The request counts add up over the
  // test, hence 2 here and not 1.
  backToRoot();
  page->viewWillAppear(false);
  EXPECT_TRUE(waitForRequests("func_latest_dynamic_query", 2));
  EXPECT_EQ(table->numberOfSections(), 0);
}

// The tapped row is row 0 of its section but the third record overall. An index taken from the row
// alone would change place 0, which belongs to a track.
TEST_F(MoreDynamicsTest, FollowingFromTheSecondSectionChangesItsFlatPlace) {
  apiPeer().setFixture("user", "func_latest_dynamic_query",
                       {{"error_no", 0},
                        {"data_list", Json::array({track(at(20, 0), 10087), trade(at(19, 0), 10087, 1),
                                                   trade(at(2, 0), 10089, 0)})}});
  // 19:00 and 2:00 are 17 hours apart, which gives sections of 2 and 1 rows and the follow states
  // {-1, 1, 0} before the tap.
  auto page = open();
  ASSERT_EQ(sizes(*page), (std::vector<size_t>{2, 1}));
  auto table = page->tableView.lock();
  auto row = std::dynamic_pointer_cast<ZUDiscoverDynamicTradeCell>(
      page->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 1)));
  row->attentionButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_TRUE(waitForRequests("func_user_privacy_setting", 1));
  EXPECT_EQ(lastBody("func_user_privacy_setting")["to_user_id"], 10089);
  EXPECT_EQ(lastBody("func_user_privacy_setting")["setting_value"], 1);
  // Two rows before the section plus row 0 give place 2, so only the last state turns from 0 to 1.
  EXPECT_EQ(page->transferAttentionArray, (std::vector<int64_t>{-1, 1, 1}));
}

// The token is taken away before the page is made, because the first appearance already asks for
// the list.
TEST_F(MoreDynamicsTest, WithoutATokenNothingIsSentAndTheHudGoesAtOnce) {
  ZUProfileManager::manager().setAccessToken(std::nullopt);
  auto page = std::dynamic_pointer_cast<ZUDiscoverMoreDynamicViewController>(
      ZUViewControllerFactory::viewControllerWithClass("ZUDiscoverMoreDynamicViewController"));
  show(page);
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(sent("func_latest_dynamic_query"), 0u);
  // The progress view may stay among the subviews as long as it is finished or hidden. Subviews of
  // other types fail the cast and pass the check.
  for (const auto& view : page->view()->subviews()) {
    auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(view);
    EXPECT_TRUE(!overlay || overlay->isFinished() || overlay->isHidden());
  }
}

class MoreNewsTest : public DiscoverFixture {
 protected:
  std::shared_ptr<ZUDiscoverMoreNewsViewController> open() {
    auto page = std::dynamic_pointer_cast<ZUDiscoverMoreNewsViewController>(
        ZUViewControllerFactory::viewControllerWithClass("ZUDiscoverMoreNewsViewController"));
    show(page);
    EXPECT_TRUE(waitForRequests("func_user_subscribe_query", 1));
    return page;
  }
  // The cast is needed because `emptyView()` makes the view on first use and so is not const.
  // Asking for it does not show it, which is why the test looks for a superview and not for the
  // view itself.
  static bool emptyShown(const ZUDiscoverMoreNewsViewController& page) {
    auto empty = const_cast<ZUDiscoverMoreNewsViewController&>(page).emptyView();
    return empty && empty->superview() != nullptr;
  }
};

// The first query carries no `last_channel_id`; later ones carry the id of the last record
// received. An empty page and a failed one must both leave that id and the rows alone.
TEST_F(MoreNewsTest, PagesFollowTheLastChannelAndAnEmptyPageEndsTheList) {
  auto page = open();
  EXPECT_EQ(lastBody("func_user_subscribe_query"), Json({{"request_num", "5"}, {"access_token", "at-test"}}));
  // The demo user subscribes channels 11 and 13.
  ASSERT_EQ(page->lastestInformationArray.size(), 2u);
  EXPECT_EQ(page->lastChannelId, 13);
  EXPECT_EQ(page->newsSubscribedArray, (std::vector<int64_t>{1, 1}));
  EXPECT_FALSE(emptyShown(*page));
  render(*window(), "discover_more_news.png");

  // Back from a channel: the next page after 13, which is empty: the list stays.
  page->viewWillAppear(false);
  EXPECT_TRUE(waitForRequests("func_user_subscribe_query", 2));
  EXPECT_EQ(lastBody("func_user_subscribe_query"),
            Json({{"request_num", "5"}, {"last_channel_id", 13}, {"access_token", "at-test"}}));
  EXPECT_EQ(page->lastestInformationArray.size(), 2u);
  EXPECT_FALSE(emptyShown(*page));

  // A failed page keeps the place: the next asks after 13 again.
  apiPeer().script("user", "func_user_subscribe_query", tavi::ApiScript::failure(1, "系统繁忙"));
  page->requestLastestInformationList();
  EXPECT_TRUE(waitForRequests("func_user_subscribe_query", 3));
  EXPECT_EQ(page->lastChannelId, 13);
}

// The invitation depends on the list being empty, so it must go as soon as a later answer brings a
// channel.
TEST_F(MoreNewsTest, AnEmptyFirstPageInvitesToTheChannelListUntilAPageArrives) {
  apiPeer().setFixture("user", "func_user_subscribe_query", {{"error_no", 0}, {"data_list", Json::array()}});
  auto page = open();
  EXPECT_TRUE(emptyShown(*page));
  EXPECT_EQ(page->emptyView()->frame().size.width, 320);
  render(*window(), "discover_more_news_empty.png");
  page->emptyView()->subscribeButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(top()->className(), kZUConsultationClass);

  backToRoot();
  apiPeer().setFixture("user", "func_user_subscribe_query",
                       {{"error_no", 0}, {"data_list", Json::array({{{"channel_id", 37}, {"channel_subscribed", 1}}})}});
  page->requestLastestInformationList();
  EXPECT_TRUE(waitForRequests("func_user_subscribe_query", 3));
  EXPECT_FALSE(emptyShown(*page));
  // The paging place moves from its initial 0 to the only channel received, so the next query
  // would ask for what follows 37.
  EXPECT_EQ(page->lastChannelId, 37);
}

// Unsubscribing must change the record as well as the state array. Otherwise the rebuild after the
// next page would bring the old state back, giving {1, 1, 1} in place of {0, 1, 1}.
TEST_F(MoreNewsTest, ASubscriptionChangedHereOutlastsTheNextPage) {
  auto page = open();
  auto table = page->tableView.lock();
  auto row = std::dynamic_pointer_cast<ZUDiscoverNewsCell>(page->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0)));
  EXPECT_FALSE(row->showBorder);
  row->subscribeButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_TRUE(waitForRequests("func_channel_unsubscribe", 1));
  // The channel id goes out as a string here, while the records and `lastChannelId` hold it as a
  // number.
  EXPECT_EQ(lastBody("func_channel_unsubscribe")["channel_id"], "11");
  EXPECT_EQ(page->newsSubscribedArray, (std::vector<int64_t>{0, 1}));
  // The next page brings a record: the states are rebuilt from the records, the change stays.
  apiPeer().setFixture("user", "func_user_subscribe_query",
                       {{"error_no", 0}, {"data_list", Json::array({{{"channel_id", 15}, {"channel_subscribed", 1}}})}});
  page->requestLastestInformationList();
  EXPECT_TRUE(waitForRequests("func_user_subscribe_query", 2));
  EXPECT_EQ(page->newsSubscribedArray, (std::vector<int64_t>{0, 1, 1}));
  // A tap on a row opens its channel.
  EXPECT_TRUE(tavi::selectRow(*table, NSIndexPath::indexPathForRow(1, 0)));
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(opened(), (std::vector<std::string>{"channel: 13"}));
}

}  // namespace
