// The news-channel list and a channel's page, headless on the manual clock against the API peer's
// demo channels (groups 要闻 11, 12; 公司 13, 14; 策略 15; the demo user subscribes 11 and 13).
#include <gtest/gtest.h>

#include "app/zu_im_models.h"

#include "discover/discover_test_support.h"
#include "discover/news/zu_article_web_view_controller.h"
#include "discover/news/zu_consultation_controller.h"
#include "discover/news/zu_consultation_details_view_controller.h"
#include "discover/news/zu_consultation_share_menu_view.h"
#include "discover/news/zu_share_hooks.h"
#include "discover/zu_discover_chat.h"
#include "chat/screens/zu_build_new_group_view_controller.h"
#include "platform/ui/alert.h"
#include "discover/zu_discover_events.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/ui_testing.h"

namespace {

using discover_test::Json;

// One call of the event sink, copied out whole so that a test can look at it after the tap that
// caused it.
struct Event {
  std::string id;
  int64_t duration = 0;
  Json other;
};

// Both groups of tests stand on this fixture: it names the real news screens for the factory and
// records what the screens report, so a test can open a screen by its class name and then read
// `events`.
class NewsFixture : public discover_test::DiscoverFixture {
 protected:
  // The tests ask the factory for these class names and cast the result to these types; with
  // another class behind a name the cast would give null.
  void useOwnScreens() override {
    useScreen<ZUConsultationController>(kZUConsultationClass);
    useScreen<ZUConsultationDetailsViewController>(kZUConsultationDetailsClass);
  }
  // The sink's lambda holds a bare `this`, so it may stay installed only while the fixture lives.
  // TearDown therefore puts an empty sink in its place before the base is torn down.
  void SetUp() override {
    DiscoverFixture::SetUp();
    ZUDiscoverSetEventSinkForTesting([this](const std::string& id, int64_t duration, const Json& other) {
      events.push_back({id, duration, other});
    });
  }
  void TearDown() override {
    ZUDiscoverSetEventSinkForTesting({});
    DiscoverFixture::TearDown();
  }

  // The text of the newest HUD over `view`, or "" when none shows.
  static std::string hudText(const std::shared_ptr<UIView>& view) {
    std::string text;
    // The loop runs on after a match, so the last showing overlay among the subviews wins, and
    // later subviews are the ones added later. Only direct children of `view` are looked at.
    for (const auto& v : view->subviews()) {
      auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(v);
      if (overlay && !overlay->isFinished() && !overlay->isHidden()) text = overlay->detailsText();
    }
    return text;
  }
  // Unlike a check of hudText for "", this also notices an overlay without text, such as one that
  // only shows that the screen is busy.
  static bool hudShows(const std::shared_ptr<UIView>& view) {
    for (const auto& v : view->subviews()) {
      auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(v);
      if (overlay && !overlay->isFinished() && !overlay->isHidden()) return true;
    }
    return false;
  }
  // A label that is already gone gives "?", so the comparison fails with a readable value instead
  // of following a null pointer.
  static std::string text(const std::weak_ptr<UILabel>& label) { return label.lock() ? label.lock()->text() : "?"; }

  std::vector<Event> events;
};

// =============================================================================================
// The channel list

class ChannelListTest : public NewsFixture {
 protected:
  // The pages are built after the groups have been answered, so `pageTableViews` is the sign that
  // the list is there; the further half second lets the rest settle. EXPECT is used because
  // gtest's ASSERT cannot stand in a function that returns a value.
  std::shared_ptr<ZUConsultationController> open() {
    auto list = std::dynamic_pointer_cast<ZUConsultationController>(
        ZUViewControllerFactory::viewControllerWithClass(kZUConsultationClass));
    showInTab(list);
    EXPECT_TRUE(runUntil([&] { return list->pageTableViews != nullptr; }));
    tavi::RunLoop::main().runFor(0.5);
    return list;
  }
  // Page and row both count from 0. The layout is brought up to date first, because a table has
  // cells only for rows it has laid out. Tests call this again after a change rather than keep the
  // old cell.
  std::shared_ptr<ZUConsultationCell> row(const std::shared_ptr<ZUConsultationController>& list, long page, long r) {
    auto table = list->pageTableViews->tableViews.at(static_cast<size_t>(page));
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUConsultationCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(r, 0)));
  }
};

TEST_F(ChannelListTest, GroupsLoadOneAfterTheOtherAndBuildOnePagePerGroup) {
  auto list = open();
  std::vector<Json> asked;
  for (const auto& r : apiPeer().requestsFor("user", "func_channels_query")) asked.push_back(r.json()["channel_group_id"]);
  // The comparison covers order as well as content, and the ids must be strings: a number 1 would
  // not equal "1".
  EXPECT_EQ(asked, (std::vector<Json>{"1", "2", "3"}));
  // The whole body is compared, so an additional field would fail here too.
  EXPECT_EQ(lastBody("func_channel_class_query"), Json({{"access_token", "at-test"}}));
  EXPECT_FALSE(hudShows(list->view()));

  ASSERT_EQ(list->pageTableViews->tableViews.size(), 3u);
  std::vector<long> rows;
  for (auto& table : list->pageTableViews->tableViews) rows.push_back(table->numberOfRowsInSection(0));
  EXPECT_EQ(rows, (std::vector<long>{2, 2, 1}));
  // The pages begin below the 208-point header, which itself starts at 64: 64 + 208 = 272.
  EXPECT_EQ(list->pageTableViews->frame().origin.y, 272);

  // Row: title, latest article, subscriber count and the button's picture.
  auto first = row(list, 0, 0);
  EXPECT_EQ(text(first->bigTitleLabel), "宏观视野");
  EXPECT_EQ(text(first->SubtitleLabel), "年终行情展望：结构性机会仍在");
  EXPECT_EQ(text(first->seeNumLabel), "1281");  // 1280 followers and the demo user
  EXPECT_EQ(first->chackButton.lock()->backgroundImageForState(UIControlStateNormal), UIImage::imageNamed("icon_AfterAttention"));
  EXPECT_EQ(row(list, 0, 1)->chackButton.lock()->backgroundImageForState(UIControlStateNormal),
            UIImage::imageNamed("icon_AttentionBefore"));

  // The strip: three buttons, (W - 240) / 4 apart, the first selected.
  const CGFloat gap = (375.0 - 240) / 4;
  ASSERT_EQ(list->stripButtons.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list->stripButtons[i].lock()->frame().origin.x, gap + i * (80 + gap));
  EXPECT_TRUE(list->stripButtons[0].lock()->isSelected());
  // 3 * 113.75 + 33.75 = 375, just the width of the screen, so with three groups the strip has
  // nothing to scroll.
  EXPECT_EQ(list->stripView.lock()->contentSize().width, 3 * (80 + gap) + gap);
  render(*list->view(), "news_channel_list.png");
}

// A group can be chosen from the strip, by paging or from the cards. Whichever is used, the other
// two, the underline and `selectIndex` must end on the same group.
TEST_F(ChannelListTest, CardStripAndPageFollowOneAnother) {
  auto list = open();
  struct Case {
    const char* how;
    long index;
  };
  // The list opens on 0 and the steps go 2, 1, 0, 2, so each one is a real change and no check can
  // pass on what the step before left behind.
  for (const Case c : {Case{"strip", 2}, Case{"page", 1}, Case{"card", 0}, Case{"page", 2}}) {
    if (std::string(c.how) == "strip") {
      list->stripButtons[static_cast<size_t>(c.index)].lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    } else if (std::string(c.how) == "page") {
      // The page's callback is called directly in place of a swipe, so the page view's offset
      // checked below has to be moved by the list itself.
      list->didPage(c.index);
    } else {
      list->carousel.lock()->scrollToItemAtIndex(c.index, false);
    }
    // Long enough for the animated moves to end; the positions below are those at rest.
    tavi::RunLoop::main().runFor(1.0);
    EXPECT_EQ(list->selectIndex, c.index) << c.how;
    EXPECT_EQ(list->carousel.lock()->currentItemIndex(), c.index) << c.how;
    EXPECT_EQ(list->pageTableViews->scrollView.lock()->contentOffset().x, c.index * 375.0) << c.how;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list->stripButtons[i].lock()->isSelected(), static_cast<long>(i) == c.index) << c.how;
    // Three groups fill one strip: it never scrolls, the last shown as the third.
    EXPECT_EQ(list->stripView.lock()->contentOffset().x, 0) << c.how;
    const CGRect line = list->underline.lock()->frame();
    // With 40 added to both sides, half a button's width, this compares the left edges: for group
    // 2 both lie at 261.25.
    EXPECT_EQ(line.origin.x + 40, list->stripButtons[static_cast<size_t>(c.index)].lock()->frame().origin.x + 40) << c.how;
    // The flag must be down again once the move has ended, whichever control started it.
    EXPECT_FALSE(list->isCLickMenu) << c.how;
  }
  // Selecting the selected group again changes nothing.
  list->didPage(2);
  EXPECT_EQ(list->selectIndex, 2);
}

TEST_F(ChannelListTest, ScrollingAPageUpCollapsesTheHeaderAndDownExpandsIt) {
  auto list = open();
  auto table = list->pageTableViews->tableViews[0];
  // `from` and `to` are the table's offsets before and after the drag; the other four are the
  // places expected once the header has come to rest.
  struct Case {
    CGFloat from, to;
    CGFloat header, pagesTop, carouselY, stripY;
  };
  // The order of the cases matters: the second collapses the header and the third starts from that
  // state. The strip rests at 203 before the first collapse and at 208 after the header has been
  // expanded again.
  for (const Case c : {Case{0, 8, 208, 272, 0, 203},  // not past 10
                       Case{0, 20, 36, 100, -208, 0}, Case{20, -20, 208, 272, 0, 208}}) {
    list->scrollViewWillBeginDragging(*table);
    table->setContentOffset(CGPointMake(0, c.from));
    // The drag is announced a second time with the table already at `from`, so that the move under
    // test is counted from there: 8 up, then 20 up, then 40 down. The first announcement covers
    // the jump to `from`.
    list->scrollViewWillBeginDragging(*table);
    table->setContentOffset(CGPointMake(0, c.to));
    tavi::RunLoop::main().runFor(0.5);
    EXPECT_EQ(list->headerView.lock()->frame().size.height, c.header) << c.to;
    EXPECT_EQ(list->pageTableViews->frame().origin.y, c.pagesTop) << c.to;
    // The bottom edge stays at 667 while the top moves, so the pages gain what the header gives
    // up: 667 - 272 = 395 high when expanded, 567 when collapsed, 172 more, which is 208 - 36.
    EXPECT_EQ(list->pageTableViews->frame().origin.y + list->pageTableViews->frame().size.height, 667) << c.to;
    EXPECT_EQ(list->carousel.lock()->frame().origin.y, c.carouselY) << c.to;
    EXPECT_EQ(list->stripView.lock()->frame().origin.y, c.stripY) << c.to;
  }
  render(*list->view(), "news_channel_list_collapsed.png");
}

TEST_F(ChannelListTest, ARowsButtonSubscribesAndUnsubscribesInPlace) {
  auto list = open();
  struct Case {
    const char* function;
    const char* count;
    const char* image;
    const char* hud;
  };
  // Channel 12 starts unsubscribed with 960 followers. The first tap makes it 961 and the second,
  // on the same button, takes it back to 960, so the second case needs the first.
  for (const Case c : {Case{"func_channel_subscribe", "961", "icon_AfterAttention", "订阅成功"},
                       Case{"func_channel_unsubscribe", "960", "icon_AttentionBefore", "取消订阅成功"}}) {
    // The peer's counts run on through the test, so the wait is for one request more than there
    // was before this tap.
    const size_t before = sent(c.function);
    row(list, 0, 1)->chackButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(waitForRequests(c.function, before + 1)) << c.function;
    // The list sends the id as a number here, where the channel's own page sends it as a string;
    // the JSON comparison tells the two apart.
    EXPECT_EQ(lastBody(c.function)["channel_id"], 12);
    auto cell = row(list, 0, 1);
    EXPECT_EQ(text(cell->seeNumLabel), c.count);
    EXPECT_EQ(cell->chackButton.lock()->backgroundImageForState(UIControlStateNormal), UIImage::imageNamed(c.image));
    EXPECT_EQ(hudText(list->view()), c.hud);
  }
  ASSERT_EQ(events.size(), 1u);  // after the subscribe only
  EXPECT_EQ(events[0].id, "subscriber");
  EXPECT_EQ(events[0].duration, 200);
  EXPECT_EQ(events[0].other["userid"], "10086");
  EXPECT_EQ(events[0].other["terminal"], "0");
  // The time differs from run to run, so only its presence is checked.
  EXPECT_TRUE(events[0].other.contains("subscribedtime"));

  // A refused subscription shows the server's text, once (the request layer's toast, nothing of the
  // list over it), and keeps the row.
  apiPeer().setFixture("user", "func_channel_subscribe", Json{{"error_no", 7}, {"error_info", "订阅太频繁"}});
  row(list, 0, 1)->chackButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  // The second such request in this test: the first was the successful one in the loop.
  ASSERT_TRUE(waitForRequests("func_channel_subscribe", 2));
  // The base's hudText has to be named in full, because the fixture's own hudText, which takes a
  // view, hides it. The two read different places: the base's shows the request layer's toast, the
  // other an overlay of the list.
  ASSERT_TRUE(runUntil([&] { return DiscoverFixture::hudText() == "订阅太频繁"; }));
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"订阅太频繁"});
  render(*window(), "news_subscription_refused.png");
  EXPECT_EQ(text(row(list, 0, 1)->seeNumLabel), "960");
  // Still the one event from the loop, so a refused subscription reports none.
  EXPECT_EQ(events.size(), 1u);
}

// The groups refused as the list opens: the refusal reads once, as the request layer's toast, and
// the list's busy overlay goes with it.
TEST_F(ChannelListTest, RefusedGroupsAreToldOnceAndTheBusyOverlayGoes) {
  apiPeer().setFixture("user", "func_channel_class_query", Json{{"error_no", 7}, {"error_info", "频道维护中"}});
  // The list is opened by hand because open() waits for the pages, and with the groups refused
  // there are none to wait for.
  auto list = std::dynamic_pointer_cast<ZUConsultationController>(
      ZUViewControllerFactory::viewControllerWithClass(kZUConsultationClass));
  showInTab(list);
  ASSERT_TRUE(runUntil([&] { return DiscoverFixture::hudText() == "频道维护中"; }));
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"频道维护中"});
  EXPECT_FALSE(hudShows(list->view()));
}

// The answer is late: the person, seeing nothing change, taps the row's button again. The channel is
// subscribed once, and the row counts one subscriber more, as the server does, not two.
TEST_F(ChannelListTest, TappingARowsButtonAgainWhileItsAnswerIsLateSubscribesOnce) {
  auto list = open();
  // The answer is held back for 3 seconds, so both taps, half a second apart, fall before it.
  const tavi::ApiScript late = tavi::ApiScript::late(3);
  apiPeer().script("user", ZUConsultationController::kSubscribe, late);
  for (int tap = 0; tap < 2; ++tap) {
    row(list, 0, 1)->chackButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    tavi::RunLoop::main().runFor(0.5);
  }
  // The taps have used one second; `delay` + 1 more brings the clock to 5, well past the answer.
  tavi::RunLoop::main().runFor(late.delay + 1);
  EXPECT_EQ(sent(ZUConsultationController::kSubscribe), 1u);
  // The second tap must not be taken for the opposite wish either: an unsubscribe here would undo
  // the first tap as soon as both were answered.
  EXPECT_EQ(sent(ZUConsultationController::kUnsubscribe), 0u);
  auto cell = row(list, 0, 1);
  EXPECT_EQ(text(cell->seeNumLabel), "961");
  EXPECT_EQ(cell->chackButton.lock()->backgroundImageForState(UIControlStateNormal), UIImage::imageNamed("icon_AfterAttention"));
  // Once the answer is in, the button works again.
  cell->chackButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  ASSERT_TRUE(waitForRequests(ZUConsultationController::kUnsubscribe, 1));
  EXPECT_EQ(text(row(list, 0, 1)->seeNumLabel), "960");
}

TEST_F(ChannelListTest, OpeningAChannelRemembersItsPlaceAndItsPageReportsOnlyAChangeOfState) {
  auto list = open();
  // The second page and its second row are chosen so that both remembered numbers are 1 and differ
  // from the 0 they would have on a freshly opened list.
  list->didPage(1);
  tavi::RunLoop::main().runFor(1.0);
  auto table = list->pageTableViews->tableViews[1];
  list->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(1, 0));
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(tavi::UserDefaults::standard().stringForKey("selectIndex"), "1");
  EXPECT_EQ(tavi::UserDefaults::standard().stringForKey("indexRow"), "1");
  auto details = std::dynamic_pointer_cast<ZUConsultationDetailsViewController>(top());
  ASSERT_TRUE(details);
  EXPECT_EQ(details->channel_id, "14");
  ASSERT_TRUE(details->backRefreshBlock);

  // 券商研报 (14) is not subscribed: a subscribe-then-unsubscribe there reports the unsubscribe,
  // which changes nothing here; a subscribe counts once.
  struct Case {
    const char* function;
    const char* count;
  };
  // From 743 and not subscribed, the reports go: unsubscribe, no change; subscribe, 744; subscribe
  // again, still 744; unsubscribe, 743. The count follows a change of state, not the number of
  // reports.
  for (const Case c : {Case{"func_channel_unsubscribe", "743"}, Case{"func_channel_subscribe", "744"},
                       Case{"func_channel_subscribe", "744"}, Case{"func_channel_unsubscribe", "743"}}) {
    // The block is called directly, as the channel page would when it is left, so the list's row
    // is tested without a subscription being sent.
    details->backRefreshBlock(c.function);
    EXPECT_EQ(text(row(list, 1, 1)->seeNumLabel), c.count) << c.function;
  }

  // Back on 全部类型 its own bar shows, not the navigation bar the channel page gives back.
  for (bool animated : {true, false}) {
    list->navigationController()->popViewControllerAnimated(animated);
    tavi::RunLoop::main().runFor(1.0);
    EXPECT_EQ(top(), list);
    EXPECT_TRUE(list->navigationController()->isNavigationBarHidden()) << animated;
    list->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(1, 0));
    tavi::RunLoop::main().runFor(1.0);
  }
}

// =============================================================================================
// A channel's page

class ChannelPageTest : public NewsFixture {
 protected:
  // Opens a channel the way the client does, pushed over another screen. `fromPush` marks the page
  // as opened from a notification, which changes what it does on leaving and on a refused header.
  std::shared_ptr<ZUConsultationDetailsViewController> open(const std::string& channelId, bool fromPush = false) {
    // A plain screen lies underneath so that the page has somewhere to go back to; without it a
    // page that closes itself could not be told from one that stays.
    auto first = tavi::makeUI<ZUBaseViewController>();
    auto page = std::dynamic_pointer_cast<ZUConsultationDetailsViewController>(
        ZUViewControllerFactory::viewControllerWithClass(kZUConsultationDetailsClass));
    // The channel and the flags are set before the page is shown, because showing it starts the
    // requests that need the id.
    page->setChannel_id(channelId);
    page->setIsPushMessage(fromPush);
    page->setBackRefreshBlock([this](const std::string& function) { reported.push_back(function); });
    showInTab(first);
    first->navigationController()->pushViewController(page, false);
    tavi::runPendingTasks();
    EXPECT_TRUE(runUntil([&] { return sent("func_article_query") > 0 && sent("func_channel_info") > 0; }));
    tavi::RunLoop::main().runFor(0.5);
    return page;
  }
  // The page is asked for the cell directly, not the table, so the cell is built from `dataArr` as
  // it is now. That lets tests put in a record of their own and read its row without reloading the
  // table.
  static std::shared_ptr<ZUConsultationDetailsCell> articleRow(const std::shared_ptr<ZUConsultationDetailsViewController>& page,
                                                               long row) {
    auto table = page->tableView.lock();
    return std::dynamic_pointer_cast<ZUConsultationDetailsCell>(
        page->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(row, 0)));
  }
  // Filled by the page's back report, in order; it stays empty when the page leaves without one.
  std::vector<std::string> reported;
};

TEST_F(ChannelPageTest, TheHeaderShowsTheChannelAndThePushRowOnlyToASubscriber) {
  // The picture is seven tenths of the width, 262.5 points. The header is then 272.5 high without
  // the push row and 316.5 with it, so the row takes 44.
  const CGFloat picture = 375.0 * 7 / 10;
  struct Case {
    const char* channel;
    const char* title;
    const char* count;
    const char* button;
    const char* background;
    CGFloat height;
    bool pushRow;
  };
  for (const Case c : {Case{"12", "全球市场", "960人关注", "订阅", "icon_attentionBgImageView", picture + 10, false},
                       Case{"11", "宏观视野", "1281人关注", "", "icon_AlreadyConcerned_image", picture + 54, true}}) {
    auto page = open(c.channel);
    // Both the id and the number of articles asked for are strings in this request.
    EXPECT_EQ(lastBody("func_article_query"), Json({{"access_token", "at-test"}, {"channel_id", c.channel}, {"request_num", "30"}}));
    ASSERT_TRUE(page->headView) << c.channel;
    EXPECT_EQ(text(page->headView->titleLabel), c.title);
    EXPECT_EQ(text(page->headView->seeNumberLabel), c.count);
    // The eye before the count is as white as the count, over the darkened picture.
    auto eye = page->headView->seeImageView.lock();
    ASSERT_TRUE(eye && eye->image());
    EXPECT_EQ(eye->image()->name(), "icon_seeImageView_white");
    EXPECT_FALSE(eye->image()->isPlaceholder());
    auto button = page->headView->attentionButton.lock();
    // A button without a title gives no value at all, which reads here as "": a subscribed
    // channel's button speaks through its picture alone.
    EXPECT_EQ(button->titleForState(UIControlStateNormal).value_or(""), c.button);
    EXPECT_EQ(button->backgroundImageForState(UIControlStateNormal), UIImage::imageNamed(c.background));
    EXPECT_EQ(page->tableSectionHeaderHight, c.height);
    // The row is looked up by its tag, so the check is whether it was built into the header and
    // not merely whether it is hidden.
    EXPECT_EQ(page->headView->viewWithTag(ZUConsultationDetailsViewController::kPushRowTag) != nullptr, c.pushRow);
    EXPECT_FALSE(hudShows(page->view()));
    render(*page->view(), std::string("news_channel_") + c.channel + ".png");
  }
}

TEST_F(ChannelPageTest, SubscribingAsksTheHeaderAgainAndBackReportsTheLastFunction) {
  auto page = open("12");
  page->headView->attentionButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  ASSERT_TRUE(waitForRequests("func_channel_subscribe", 1));
  // The first of the two was sent as the page opened; the second shows that the new count comes
  // from the server and is not worked out on the page.
  ASSERT_TRUE(waitForRequests("func_channel_info", 2));
  EXPECT_TRUE(page->isSubscribed);
  EXPECT_EQ(text(page->headView->seeNumberLabel), "961人关注");
  EXPECT_EQ(page->tableSectionHeaderHight, 375.0 * 7 / 10 + 54);
  EXPECT_EQ(hudText(page->view()), "订阅成功");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, "subscriber");

  // The push switch sends its own function; the back report stays the header button's.
  auto toggle = page->pushRow->swichButton.lock();
  // As in UIKit, setting the switch from code sends no action, so the value change has to be sent
  // by hand.
  toggle->setOn(true);
  toggle->sendActionsForControlEvents(UIControlEventValueChanged);
  ASSERT_TRUE(waitForRequests("func_channel_push", 1));
  EXPECT_EQ(lastBody("func_channel_push")["channel_id"], "12");
  page->actionBack();
  // Exactly one entry: the push switch adds none, and leaving reports once.
  EXPECT_EQ(reported, (std::vector<std::string>{"func_channel_subscribe"}));
}

TEST_F(ChannelPageTest, FromANotificationNoReportAndAFailedHeaderClosesThePage) {
  auto page = open("11", true);
  // The demo user already subscribes to 11, so this tap unsubscribes. It gives the page something
  // it would report, so the empty list below is due to how the page was opened.
  page->headView->attentionButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  ASSERT_TRUE(waitForRequests("func_channel_unsubscribe", 1));
  page->actionBack();
  EXPECT_TRUE(reported.empty());

  auto missing = open("999", true);
  tavi::RunLoop::main().runFor(1.0);
  // Opened from a notification, a page whose header is refused takes itself off the stack; the
  // same channel opened from the client stays, as the next test shows.
  EXPECT_NE(top(), missing);
}

// A channel the server does not know, opened in the client: its header and its articles are both
// refused, and the person reads it once, as the request layer's toast, with nothing of the page over it.
TEST_F(ChannelPageTest, AChannelTheServerRefusesIsToldOnce) {
  auto page = open("999");
  ASSERT_TRUE(runUntil([&] { return DiscoverFixture::hudText() == "频道不存在"; }));
  // Two requests are refused with the same text, yet the list of messages must hold it once.
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"频道不存在"});
  EXPECT_EQ(top(), page) << "opened from the client, the page stays";
}

TEST_F(ChannelPageTest, ArticleRowsChooseTheirFormAndShowTheirPraise) {
  auto page = open("11");
  ASSERT_EQ(page->dataArr.size(), 2u);
  auto table = page->tableView.lock();
  EXPECT_EQ(page->heightForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0)), 221);  // picture
  EXPECT_EQ(page->heightForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(1, 0)), 110);  // nothing
  auto row = articleRow(page, 0);
  EXPECT_EQ(text(row->titleLabel), "年终行情展望：结构性机会仍在");
  EXPECT_EQ(text(row->praiseNumberLabel), "86");
  EXPECT_EQ(text(row->infoLabel).find("来自微信") != std::string::npos, true);
  EXPECT_EQ(row->praiseButton.lock()->tag(), 333);
  EXPECT_EQ(row->shareButton.lock()->tag(), 334);

  // Records of other shapes, read tolerantly.
  struct Case {
    Json article;
    CGFloat height;
    const char* praise;
    bool textShown;
  };
  // A text alone makes a high row with the text shown, and a picture known only by its `oss_id`
  // still counts as one. Empty picture fields, or an abstract that is not an object, give the low
  // row. The praise reads -3 as 0, takes "12" from a string and falls back to 0 for an array.
  const Case cases[] = {
      {{{"article_title", "仅有文字"}, {"abstract_text", {{"pictures", Json::array()}, {"text", {{"text", "摘要"}}}}}, {"upvote_count", 0}},
       221, "0", true},
      {{{"article_title", "图片只有编号"}, {"abstract_text", {{"pictures", {{{"pic_url", ""}, {"oss_id", "f1"}}}}}}, {"upvote_count", -3}},
       221, "0", false},
      {{{"article_title", "空图片"}, {"abstract_text", {{"pictures", {{{"pic_url", ""}, {"oss_id", ""}}}}}}, {"upvote_count", "12"}},
       110, "12", false},
      {{{"article_title", "坏记录"}, {"abstract_text", "文字"}, {"upvote_count", Json::array()}}, 110, "0", false},
  };
  for (const auto& c : cases) {
    page->dataArr = Json::array({c.article});
    EXPECT_EQ(page->heightForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0)), c.height) << c.article.dump();
    auto cell = articleRow(page, 0);
    EXPECT_EQ(text(cell->praiseNumberLabel), c.praise) << c.article.dump();
    // The text view is looked at in the high form only, so `textShown` has no effect in the two
    // cases of 110.
    if (c.height == 221) {
      EXPECT_EQ(!cell->detailsTextView.lock()->isHidden(), c.textShown) << c.article.dump();
    }
  }
}

TEST_F(ChannelPageTest, PraiseTogglesTheRowInPlace) {
  auto page = open("11");
  struct Case {
    const char* function;
    const char* count;
    const char* image;
  };
  // Article 501 starts at 86 and not praised, so one button gives 87 and then 86 again; the second
  // case needs the state left by the first.
  for (const Case c : {Case{"func_article_upvote", "87", "icon_praiseImageView_bg"},
                       Case{"func_article_upvote_cancel", "86", "icon_praiseImageView"}}) {
    articleRow(page, 0)->praiseButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(waitForRequests(c.function, 1)) << c.function;
    EXPECT_EQ(lastBody(c.function)["article_id"], 501);
    auto row = articleRow(page, 0);
    EXPECT_EQ(text(row->praiseNumberLabel), c.count);
    EXPECT_EQ(row->praiseButton.lock()->imageForState(UIControlStateNormal), UIImage::imageNamed(c.image));
  }
  // A refused praise leaves the row.
  apiPeer().setFixture("user", "func_article_upvote", Json{{"error_no", 5}, {"error_info", "稍后再试"}});
  articleRow(page, 0)->praiseButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  // The loop ended with the praise taken back, so this tap is an upvote again, the second of the
  // test.
  ASSERT_TRUE(waitForRequests("func_article_upvote", 2));
  EXPECT_EQ(text(articleRow(page, 0)->praiseNumberLabel), "86");
  // The record is checked along with the label: were it changed despite the refusal, the next tap
  // would send the cancel.
  EXPECT_EQ(page->dataArr[0]["upvoted"], 0);
}

// The reading is counted on every opening, whatever the article's address; whether a web page
// follows depends on its flag and address.
TEST_F(ChannelPageTest, OpeningAnArticleCountsTheReadingAndOpensOnlyWebAddresses) {
  auto page = open("13");
  const std::string base = apiPeer().baseUrl();
  struct Case {
    Json article;
    std::string url;  // "" : nothing opens
  };
  // Flag 2 opens the server's own article page, built from the base address and the id. Flag 1
  // opens `real_url`, provided that it is a web address: the empty one and the file one open
  // nothing. Flag 3 opens nothing either.
  const Case cases[] = {
      {{{"article_id", 521}, {"article_flag", "2"}}, base + "/user/html/share/article_detail.html?article_id=521"},
      {{{"article_id", 522}, {"article_flag", "1"}, {"real_url", "https://example.org/a"}}, "https://example.org/a"},
      {{{"article_id", 523}, {"article_flag", "1"}, {"real_url", ""}}, ""},
      {{{"article_id", 524}, {"article_flag", "1"}, {"real_url", "file:///etc/passwd"}}, ""},
      {{{"article_id", 525}, {"article_flag", "3"}}, ""},
  };
  auto table = page->tableView.lock();
  size_t counted = 0;
  for (const auto& c : cases) {
    page->dataArr = Json::array({c.article});
    // The capture must exist before the row is tapped, and a new one for each case keeps an
    // earlier case's line from satisfying the check at the end.
    tavi::ScopedLogCapture log;
    page->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0));
    // The count grows by one per case, from 1 to 5, including the three cases in which nothing
    // opens.
    ASSERT_TRUE(waitForRequests("func_article_add_count", ++counted));
    EXPECT_EQ(lastBody("func_article_add_count")["article_id"], c.article["article_id"]);
    auto web = std::dynamic_pointer_cast<ZUBaseWebViewSubclassController>(top());
    if (c.url.empty()) {
      EXPECT_FALSE(web) << c.article.dump();
    } else {
      ASSERT_TRUE(web) << c.article.dump();
      EXPECT_EQ(web->urlString, c.url);
      EXPECT_EQ(web->index, 0);
      auto titleView = web->navigationItem().titleView();
      ASSERT_TRUE(titleView && !titleView->subviews().empty());
      EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(titleView->subviews()[0])->text(), "资讯详情");
      // The web page is taken off again so that the next case starts with the channel page on top;
      // otherwise a case that opens nothing would find the page of the case before.
      web->navigationController()->popViewControllerAnimated(false);
      tavi::runPendingTasks();
    }
    // The default is needed because some of the records have no `real_url`. Of the cases that open
    // nothing, this is the one whose refusal must be in the log.
    if (c.article.value("real_url", "") == "file:///etc/passwd") {
      EXPECT_TRUE(log.contains("not a web address"));
    }
  }
  EXPECT_EQ(events.size(), std::size(cases));
  for (const auto& e : events) EXPECT_EQ(e.id, "reading");
}

TEST_F(ChannelPageTest, TheBarFadesInAndTakesTheTitleAsTheTableScrollsDown) {
  auto page = open("11");
  auto table = page->tableView.lock();
  const CGFloat h = page->tableSectionHeaderHight;
  struct Case {
    CGFloat y;
    const char* title;
    bool bounces;
  };
  // Worked through the formula below, offset h gives 1, h / 2 gives 0.5 + 0.1 = 0.6, and 0 gives
  // 0. At 0 the bar is also without a title and the table does not bounce.
  for (const Case c : {Case{h, "宏观视野", true}, Case{h / 2, "宏观视野", true}, Case{0, "", false}}) {
    table->setContentOffset(CGPointMake(0, c.y));
    // Called directly after the offset is set, so the check does not depend on the table telling
    // its delegate.
    page->scrollViewDidScroll(*table);
    EXPECT_EQ(text(page->customBar->titleInfoLabel), c.title) << c.y;
    EXPECT_EQ(table->bounces(), c.bounces) << c.y;
    // The expected opacity is how far the offset is from 0 as a part of the header's height. Below
    // 0.1 the bar is fully clear; above that 0.1 is added, which would pass 1 near the full height
    // and is therefore capped.
    const CGFloat a = std::fabs(1 - std::fabs((c.y + h) / h));
    EXPECT_NEAR(page->customBar->alpha(), std::min(1.0, a < 0.1 ? 0 : a + 0.1), 1e-9) << c.y;  // at most opaque
  }
}

}  // namespace

// =============================================================================================
// Sharing a channel or an article

namespace {

// A common form for what the four outside targets receive, so one comparison serves them all. A
// field that a target is not given stays "", and of the picture only whether there was one is
// kept.
struct Shared {
  std::string target, title, url, content, extra;
  bool picture = false;
};

// Nothing leaves the test: the hooks collect shares to outside apps in `shared`, and the chat sink
// collects messages to friends in `chats`.
class SharingTest : public ChannelPageTest {
 protected:
  void SetUp() override {
    ChannelPageTest::SetUp();
    // Sharing with friends opens this screen by its class name, so the name must be registered
    // before the menu's entry is tapped.
    tavi::registerClass<ZUBuildNewGroupViewController>(kZUBuildNewGroupClass, "ZUBaseViewController");
    ZUDiscoverSetChatSinkForTesting([this](const ZUDiscoverChatSend& send) { chats.push_back(send); });
    installShareHooks(true, true);
  }
  void TearDown() override {
    // Both the sink and the hooks hold `this`, so they are emptied while the fixture is still
    // whole, before the base's own teardown.
    ZUDiscoverSetChatSinkForTesting({});
    ZUDiscoverShareHooks::install({});
    ChannelPageTest::TearDown();
  }
  // Replaces all the hooks at once. The two flags decide only what the menu is told about
  // installed apps; all four targets can receive in any case.
  void installShareHooks(bool wechat, bool qq) {
    ZUDiscoverShareHooks hooks;
    hooks.isWechatInstalled = [wechat] { return wechat; };
    hooks.isQQInstalled = [qq] { return qq; };
    // The hooks take their arguments in different orders, here the link first and the title last.
    // Each lambda puts them into the order of `Shared`, and as most are strings, a mix-up would
    // compile.
    hooks.wechatSession = [this](const std::string& url, const std::string& content, const std::string& image, const std::string& title) {
      shared.push_back({"weChat", title, url, content, "", !image.empty()});
    };
    hooks.wechatCircle = [this](const std::string& title, const std::string& url, const std::string& image,
                                const std::string& content, const std::string& extra) {
      shared.push_back({"circleOfFriends", title, url, content, extra, !image.empty()});
    };
    hooks.qqSession = [this](const std::string& title, const std::string& content, const std::string& image, const std::string& url) {
      shared.push_back({"shareQQ", title, url, content, "", !image.empty()});
    };
    // This target has no argument for the link: it comes inside the text, so `url` is recorded as
    // "".
    hooks.weibo = [this](const std::string& text, const std::string& content, const std::string& image) {
      shared.push_back({"microBlog", text, "", content, "", !image.empty()});
    };
    ZUDiscoverShareHooks::install(std::move(hooks));
  }
  // Taps the menu's entry of `entry` and waits until the sheet is gone and the share went out.
  void tapEntry(const std::shared_ptr<ZUConsultationDetailsViewController>& page, ZUConsultationShareMenuView::Entry entry) {
    // The menu must already be up, through shareChannel() or shareArticle(); before the first of
    // these there is no menu to take the entry from.
    auto& menu = *page->shareMenuView;
    for (size_t i = 0; i < menu.entries.size(); ++i) {
      // `entries` and `entryButtons` run in parallel, so the place of an entry is also that of its
      // button. An entry the menu lacks taps nothing.
      if (menu.entries[i] == entry) menu.entryButtons[i].lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    }
    const size_t before = shared.size();
    // Two endings are needed: an outside target adds to `shared`, while sharing with friends adds
    // nothing there and is noticed by another screen standing in the sheet's place. The wait is
    // limited to 5 seconds.
    runUntil([&] { return shared.size() > before || presented() != menu.alertVC.lock(); }, 5);
    tavi::RunLoop::main().runFor(1.0);
  }
  // What the window's root screen presents (the tab screen hosts every presentation).
  std::shared_ptr<UIViewController> presented() const { return window()->rootViewController()->presentedViewController(); }
  std::vector<Shared> shared;
  std::vector<ZUDiscoverChatSend> chats;
};

TEST_F(SharingTest, TheMenuFollowsTheAppsInstalledOncePerPage) {
  using E = ZUConsultationShareMenuView::Entry;
  struct Case {
    bool wechat, qq;
    std::vector<E> entries;
    const char* size;
    CGFloat height;
    size_t lineBreaks;
  };
  // WeChat and Moments come and go together, while Weibo and friends are in every menu. Only the
  // full five make the large form; even four entries, with just QQ absent, use the small one.
  const Case cases[] = {
      {true, true, {E::WeChat, E::Moments, E::QQ, E::Weibo, E::Friends}, "all", 250, 12},
      {false, true, {E::QQ, E::Weibo, E::Friends}, "other", 115, 4},
      {true, false, {E::WeChat, E::Moments, E::Weibo, E::Friends}, "other", 115, 4},
      {false, false, {E::Weibo, E::Friends}, "other", 115, 4},
  };
  for (const auto& c : cases) {
    // The apps are set before the page opens and asks for its menu, since the first menu is the
    // one the page keeps.
    installShareHooks(c.wechat, c.qq);
    auto page = open("12");
    page->shareChannel();
    tavi::RunLoop::main().runFor(0.5);
    ASSERT_TRUE(page->shareMenuView);
    EXPECT_EQ(page->shareMenuView->entries, c.entries);
    EXPECT_EQ(page->whichShareView, c.size);
    EXPECT_EQ(page->shareMenuView->frame().size.height, c.height);
    auto sheet = std::dynamic_pointer_cast<UIAlertController>(presented());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->alertTitle(), "");
    // The sheet has no words of its own: its message is line breaks alone, 12 with the 250-point
    // menu and 4 with the 115-point one.
    EXPECT_EQ(sheet->alertMessage(), std::string(c.lineBreaks, '\n'));
    ASSERT_EQ(sheet->actions().size(), 1u);
    EXPECT_EQ(sheet->actions()[0]->title(), "取消");
    if (c.wechat && c.qq) render(*sheet->view(), "news_share_menu_all.png");
    if (!c.wechat && !c.qq) render(*sheet->view(), "news_share_menu_small.png");
    // Taken down without animation so that shareChannel() below can present the sheet again at
    // once.
    sheet->dismissViewControllerAnimated(false);
    // Installing an app later does not change this page's menu.
    installShareHooks(!c.wechat, !c.qq);
    page->shareChannel();
    EXPECT_EQ(page->shareMenuView->entries, c.entries);
    page->dismissViewControllerAnimated(false);
    backToRoot();
  }
}

TEST_F(SharingTest, EachTargetGetsTheTitleLinkPictureAndTextOfTheChannelOrArticle) {
  using E = ZUConsultationShareMenuView::Entry;
  auto page = open("13");
  const std::string base = apiPeer().baseUrl();
  const std::string channelUrl = base + "/user/html/share/share_channel.html?channel_id=13&isapp=1";
  const std::string articleUrl = base + "/user/html/share/article_detail.html?article_id=521";
  struct Case {
    long row;  // -1: the channel
    E entry;
    Shared expected;
  };
  // Weibo gets title and link joined by a space in one text. Moments gets the content twice, the
  // second time as `extra`. Article 521 is linked through the server's page, while the row after
  // it is shared with its own outside address.
  const Case cases[] = {
      {-1, E::WeChat, {"weChat", "公司速递", channelUrl, "上市公司公告与经营动态。", "", true}},
      {-1, E::Weibo, {"microBlog", "公司速递 " + channelUrl, "", "上市公司公告与经营动态。", "", true}},
      {0, E::Moments, {"circleOfFriends", "恒生电子发布新一代证券核心交易系统", articleUrl,
                       "系统采用分布式架构，单笔委托时延降至微秒级。", "系统采用分布式架构，单笔委托时延降至微秒级。", true}},
      {1, E::QQ, {"shareQQ", "贵州茅台：年度分红方案出炉", "https://example.org/maotai-dividend",
                  "公司拟每股派发现金红利，分红比例创新高。", "", true}},
  };
  for (const auto& c : cases) {
    // Emptied for each case so that a size of 1 below means one share from this tap.
    shared.clear();
    if (c.row < 0) {
      page->shareChannel();
    } else {
      articleRow(page, c.row)->shareButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    }
    tavi::RunLoop::main().runFor(0.5);
    tapEntry(page, c.entry);
    ASSERT_EQ(shared.size(), 1u) << c.expected.target;
    const Shared& s = shared[0];
    EXPECT_EQ(s.target, c.expected.target);
    EXPECT_EQ(s.title, c.expected.title);
    EXPECT_EQ(s.url, c.expected.url);
    EXPECT_EQ(s.content, c.expected.content);
    EXPECT_EQ(s.extra, c.expected.extra);
    EXPECT_EQ(s.picture, c.expected.picture) << c.expected.target;
    // The sheet must be gone when the share is out, or it would stand in the way of the next case.
    EXPECT_FALSE(presented()) << c.expected.target;
  }

  // An outside article is shared with its link even when it is empty; a picture that cannot be had
  // is left out.
  page->dataArr = Json::array({Json{{"article_id", 9}, {"article_flag", "1"}, {"real_url", ""}, {"article_title", "无链接"},
                                    {"channel_avastar", base + "/demo/none.png"}}});
  shared.clear();
  page->shareArticle(0);
  tapEntry(page, E::WeChat);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].url, "");
  EXPECT_FALSE(shared[0].picture);
}

TEST_F(SharingTest, ChatFriendsGetAnInformationMessageOfTheChannelOrTheArticle) {
  using E = ZUConsultationShareMenuView::Entry;
  auto page = open("11");
  const std::string base = apiPeer().baseUrl();
  struct Case {
    long row;
    Json info;
  };
  // Both keys are always present and one of them is empty: a channel carries its `channel_id` and
  // no `url`, an article its `url` and no `channel_id`.
  const Case cases[] = {
      {-1, {{"title", "宏观视野"}, {"digest", "每日梳理宏观数据与政策动向。"}, {"icon", base + "/demo/avatars/10089.png"},
            {"url", ""}, {"channel_id", "11"}}},
      {0, {{"title", "年终行情展望：结构性机会仍在"}, {"digest", "多家机构发布明年策略，科技与消费成为共识方向。"},
           {"icon", base + "/demo/avatars/10089.png"}, {"url", base + "/user/html/share/article_detail.html?article_id=501"},
           {"channel_id", ""}}},
  };
  for (const auto& c : cases) {
    chats.clear();
    c.row < 0 ? page->shareChannel() : page->shareArticle(c.row);
    tavi::RunLoop::main().runFor(0.5);
    tapEntry(page, E::Friends);
    // The sheet has given way to the friend picker, which comes inside a navigation controller of
    // its own.
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(presented());
    ASSERT_TRUE(navigation);
    auto picker = std::dynamic_pointer_cast<ZUBuildNewGroupViewController>(navigation->topViewController());
    ASSERT_TRUE(picker);
    // The choice is set directly in place of taps on the list; actionConfirm() then sends to
    // whoever is in it.
    picker->selectedItems = {std::make_shared<ZUUserModel>("10087", "股友", ""), std::make_shared<ZUUserModel>("10088", "老韭菜", "")};
    picker->actionConfirm();
    tavi::RunLoop::main().runFor(1.0);
    // Two friends, but one send that names both as targets.
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].objectName, "ZU:informationMessage");
    EXPECT_EQ(chats[0].targets, (std::vector<std::string>{"10087", "10088"}));
    EXPECT_EQ(chats[0].data, c.info);
  }
}

TEST_F(SharingTest, TheArticlePagesShareItemSharesTheRowItWasOpenedFrom) {
  auto page = open("11");
  auto table = page->tableView.lock();
  page->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0));
  tavi::RunLoop::main().runFor(0.5);
  auto web = std::dynamic_pointer_cast<ZUBaseWebViewSubclassController>(top());
  ASSERT_TRUE(web);
  // The web page now shows article 502 while it was opened from the row of 501. The title checked
  // below must still be that of the row.
  web->urlString = apiPeer().baseUrl() + "/user/html/share/article_detail.html?article_id=502";  // navigated on
  web->shareItemClick();
  EXPECT_EQ(page->shareTitle, "年终行情展望：结构性机会仍在");
  // The page keeps one flag for channel or article, so opening the share from the web page has to
  // set it to article.
  EXPECT_FALSE(page->judgeShareChannel);
}

}  // namespace

// =============================================================================================
// The news screens on a 320-point screen

namespace {

// Labels on screen whose text does not fit: a label that starts on the screen and reaches past its
// right edge (laid out for a wider screen; one wholly beyond it is content scrolled away), or a
// one-line label that cuts its text without an ellipsis. A text cut with
// an ellipsis is the label's design, not an overflow.
std::vector<std::string> overflowingLabels(const std::shared_ptr<UIView>& root) {
  std::vector<std::string> out;
  const CGFloat screen = UIScreen::mainScreen().bounds().size.width;
  for (const auto& view : tavi::allViews(root)) {
    auto label = std::dynamic_pointer_cast<UILabel>(view);
    // Empty labels and those not visible on screen are passed over; neither can show a person cut
    // text.
    if (!label || label->text().empty() || !tavi::isVisibleOnScreen(*label)) continue;
    // A null view means the window's coordinates, as in UIKit, so labels at any depth can be
    // measured against the same screen edge.
    const CGRect inWindow = label->convertRectToView(label->bounds(), nullptr);
    // Half a point is allowed for rounding. On a 320 screen a label from 200 to 321 is reported,
    // one ending at 320.4 is not, and one starting at 330 is left out as scrolled away.
    const bool pastEdge = inWindow.origin.x < screen && inWindow.origin.x + inWindow.size.width > screen + 0.5;
    const NSLineBreakMode mode = label->lineBreakMode();
    const bool cuts = mode == NSLineBreakMode::ByClipping || mode == NSLineBreakMode::ByWordWrapping ||
                      mode == NSLineBreakMode::ByCharWrapping;
    // The width the text asks for is compared with the width the label has. This applies to
    // one-line labels only, since a label of several lines can wrap instead.
    const bool cutWithoutEllipsis =
        label->numberOfLines() == 1 && cuts && label->intrinsicContentSize().width > label->bounds().size.width + 0.5;
    if (pastEdge || cutWithoutEllipsis) out.push_back(label->text());
  }
  // The texts are returned, not a count, so a failing comparison with the empty list prints which
  // labels do not fit.
  return out;
}

class NarrowNewsTest : public SharingTest {
 protected:
  void SetUp() override {
    SharingTest::SetUp();
    // Screen and window are narrowed together and before a screen is built: the window gives the
    // layout its room, and overflowingLabels() takes its edge from the screen.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, 568));
    window()->setFrame(CGRectMake(0, 0, 320, 568));
  }
};

TEST_F(NarrowNewsTest, ChannelListChannelPagesAndShareMenuFitAScreen320Wide) {
  auto list = std::dynamic_pointer_cast<ZUConsultationController>(ZUViewControllerFactory::viewControllerWithClass(kZUConsultationClass));
  showInTab(list);
  ASSERT_TRUE(runUntil([&] { return list->pageTableViews != nullptr; }));
  tavi::RunLoop::main().runFor(0.5);
  // Layout is finished before measuring, so that the frames read are those for 320 points and not
  // ones still waiting to be updated.
  list->view()->layoutIfNeeded();
  render(*window(), "news_channel_list_320.png");
  EXPECT_EQ(overflowingLabels(window()), std::vector<std::string>{});

  // One subscribed channel and one not, so the header is measured both with the push row and
  // without it.
  for (const char* channel : {"11", "12"}) {
    auto page = open(channel);
    page->view()->layoutIfNeeded();
    render(*window(), std::string("news_channel_") + channel + "_320.png");
    EXPECT_EQ(overflowingLabels(window()), std::vector<std::string>{}) << channel;
  }

  // With both apps installed the menu has all five entries, the fullest form to fit into 320
  // points.
  installShareHooks(true, true);
  auto page = open("12");
  page->shareChannel();
  tavi::RunLoop::main().runFor(0.5);
  auto sheet = std::dynamic_pointer_cast<UIAlertController>(presented());
  ASSERT_TRUE(sheet);
  sheet->view()->layoutIfNeeded();
  render(*sheet->view(), "news_share_menu_all_320.png");
  // Here the sheet's own view is searched, so the result speaks for the menu alone and not for the
  // page behind it.
  EXPECT_EQ(overflowingLabels(sheet->view()), std::vector<std::string>{});
}

}  // namespace
