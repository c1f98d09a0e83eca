// The kit's conversation list against the local chat server: reloads read off the main thread and
// filtered by the screen's hook, rows of the screen's own kind, swipe-deletion, arrivals, one-row
// updates and the connection indicator.
#include "chat/kit/zc_conversation_list_view_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "chat/kit/chatkit_test_support.h"
#include "chat/kit/zc_kit_resources.h"
#include "peers/http/picture_server_testing.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/label.h"

namespace zc_conversation_list_view_controller_test {

using chatkit_testing::KitScreenTest;

// Sent times are this base plus a small offset, so the order of the rows depends on the offsets
// alone and never on the clock.
constexpr int64_t kBase = 1700000000000;

// A list screen whose hooks write down what they were given and on which thread. Tests set
// dropped, customised and handlesArrivals to steer it, then read the other fields after the
// action. Nothing here calls the base class, so for each overridden hook a test sees only what is
// written below.
class RecordingList : public ZCConversationListViewController {
 public:
  std::vector<std::string> dropped;  // targets the hook leaves out
  std::vector<std::string> customised;
  // A plain bool will do although the hook writes it off the main thread: tests read it after
  // settle() has seen that reload finish.
  bool filteredOffMain = false;
  int unreadCalls = 0;
  std::vector<std::string> deleted;
  std::vector<std::string> selected;
  bool handlesArrivals = false;
  // Atomic because the arrival hook writes these on the receive queue while the test thread is
  // polling them.
  std::atomic<int> arrivals{0};
  std::atomic<bool> arrivalOffMain{false};

  // Runs for each reload on the list's background queue, so it touches no views. It keeps the
  // incoming order: from u2, u5, u4, g1 with u5 dropped and g1 customised it returns u2, u4, g1,
  // the last one marked.
  std::vector<std::shared_ptr<ZCConversationModel>> willReloadTableData(
      std::vector<std::shared_ptr<ZCConversationModel>> rows) override {
    filteredOffMain = !tavi::RunLoop::isMainThread();
    std::vector<std::shared_ptr<ZCConversationModel>> kept;
    for (auto& row : rows) {
      if (std::count(dropped.begin(), dropped.end(), row->targetId)) continue;
      if (std::count(customised.begin(), customised.end(), row->targetId)) {
        // This mark is what makes the list ask the two row hooks below for the cell and the
        // height; unmarked rows stay with the kit's own cell.
        row->conversationModelType = ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION;
      }
      kept.push_back(row);
    }
    return kept;
  }
  std::shared_ptr<ZCConversationBaseCell> rcConversationListTableViewCellForRowAtIndexPath(UITableView&,
                                                                                         const NSIndexPath& indexPath) override {
    auto cell = tavi::makeUI<ZCConversationBaseCell>(UITableViewCellStyle::Default, "mine");
    // The table's row number indexes the data source directly, so both must already agree when the
    // table asks for a cell.
    cell->setDataModel(conversationListDataSource[static_cast<size_t>(indexPath.row)]);
    cell->textLabel()->setText("自己的行");
    return cell;
  }
  // A fixed value that the reload test reads back to prove the height came from this hook.
  CGFloat rcConversationListTableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 70; }
  void onSelectedTableRow(ZCConversationModelType, const std::shared_ptr<ZCConversationModel>& model,
                          const NSIndexPath&) override {
    selected.push_back(model->targetId);
  }
  void didDeleteConversationCell(const std::shared_ptr<ZCConversationModel>& model) override {
    deleted.push_back(model->targetId);
  }
  void notifyUpdateUnreadMessageCount() override { ++unreadCalls; }
  // Asked at run time, so a test can switch the screen's own handling on while the list is already
  // open.
  bool respondsToDidReceiveMessageNotification() const override { return handlesArrivals; }
  void didReceiveMessageNotification(const tavi::Notification&) override {
    // Stored before the count goes up: a test that sees the count reach 1 also reads the thread of
    // that same arrival.
    arrivalOffMain = !tavi::RunLoop::isMainThread();
    ++arrivals;
  }
};

class ConversationListTest : public KitScreenTest {
 protected:
  // Waits for the reload started now to reach the table.
  void settle(RecordingList& list, int reloadsBefore) {
    // Drains the background queue on every poll, then checks whether the reload has been counted.
    // The caller must read reloadsBefore before starting the action, or a fast reload is missed. A
    // failed assertion returns from this helper only, so the calling test carries on.
    ASSERT_TRUE(zc_e2e::waitFor([&] {
      ZCConversationListViewController::refreshQueue().drain();
      return list.reloadCount() > reloadsBefore;
    }));
    // The cells are laid out now, so a test can ask the table for them right after settling.
    list.conversationListTableView->layoutIfNeeded();
  }
  std::shared_ptr<RecordingList> open(std::function<void(RecordingList&)> prepare = {}) {
    auto list = tavi::makeUI<RecordingList>();
    // The preparation must come before the screen is shown: showing starts the first reload, and
    // its hook reads the prepared lists on another thread.
    if (prepare) prepare(*list);
    show(list);
    // A new list has counted no reloads, so 0 makes this wait for the very first one.
    settle(*list, 0);
    return list;
  }
  static std::vector<std::string> targets(const ZCConversationListViewController& list) {
    std::vector<std::string> out;
    for (const auto& row : list.conversationListDataSource) out.push_back(row->targetId);
    return out;
  }
};

// Sent times rise from u2 through g1 and u4 to u5. u5 is dropped by the hook, u2 is pinned and
// leads although it is the oldest, and the others follow newest first: u2, u4, g1.
TEST_F(ConversationListTest, AReloadReadsOffTheMainThreadThroughTheHookAndShowsPinnedThenNewest) {
  storeReceived(1, "u2", "u2", text("旧"), kBase);
  storeReceived(3, "g1", "u3", text("群"), kBase + 2000);
  // The kit hands the pushed message on after the store has it: a hand-over still on its way when
  // the list opens would reload it a second time.
  std::atomic<bool> handedOn{false};
  auto& center = tavi::NotificationCenter::defaultCenter();
  const auto watch = center.addObserverForName(kZCKitDispatchMessageNotification, nullptr,
                                               [&](const tavi::Notification&) { handedOn = true; });
  // This one goes through the server rather than straight into the store, so it counts as unread;
  // the badge of 1 checked further down comes from it.
  commands_.PushMessage(ZephCloud::engine_testing::Message("u4", 1, R"({"content":"新"})", kBase + 3000, 0, "m-4"));
  ASSERT_TRUE(zc_e2e::waitFor([&] { return client().getUnreadCount(1, "u4") == 1 && handedOn; }));
  center.removeObserver(watch);
  storeReceived(1, "u5", "u5", text("藏"), kBase + 4000);
  ASSERT_TRUE(client().setConversationToTop(1, "u2", true));
  // Only u4 is given a profile, so its row must show the cached name instead of the bare id.
  ZCIM::shareZCIM().refreshUserInfoCache(std::make_shared<ZCUserInfo>("u4", "小四", ""), "u4");

  auto list = open([](RecordingList& l) {
    l.dropped = {"u5"};
    l.customised = {"g1"};
  });
  EXPECT_TRUE(list->filteredOffMain);
  EXPECT_EQ(targets(*list), (std::vector<std::string>{"u2", "u4", "g1"}));
  // One reload reports the unread count once; a second reload slipping in would make this 2.
  EXPECT_EQ(list->unreadCalls, 1);
  EXPECT_TRUE(list->emptyConversationView->isHidden());

  auto& table = *list->conversationListTableView;
  // Row 1 is u4, the newest of the conversations that are not pinned, drawn by the kit's own cell.
  auto normal = std::dynamic_pointer_cast<ZCConversationCell>(table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)));
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->conversationTitle->text(), "小四") << "the profile's name";
  EXPECT_EQ(normal->messageContentLabel->text(), "新");
  EXPECT_EQ(normal->bubbleTipLabel->text(), "1");
  auto mine = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0));
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->textLabel()->text(), "自己的行");
  // The custom row takes its height from the hook, while the pinned kit row keeps the cell's
  // constant.
  EXPECT_EQ(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0)).size.height, 70);
  EXPECT_EQ(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).size.height, ZCConversationCell::kHeight);

  EXPECT_TRUE(table.selectRowByUser(NSIndexPath::indexPathForRow(2, 0)));
  EXPECT_EQ(list->selected, std::vector<std::string>{"g1"});
}

TEST_F(ConversationListTest, ASwipedDeletionRemovesTheConversationButKeepsItsMessages) {
  // The stored message is kept at hand because its id is needed after the deletion, when the
  // conversation no longer leads to it.
  auto kept = storeReceived(1, "u2", "u2", text("留着"), kBase);
  auto list = open();
  auto& table = *list->conversationListTableView;
  EXPECT_EQ(table.swipeActionTitles(NSIndexPath::indexPathForRow(0, 0)), std::vector<std::string>{"删除"});
  // Opening the list has already called the unread hook, so the deletion is measured against this
  // count and not against zero.
  const int unreadBefore = list->unreadCalls;
  ASSERT_TRUE(table.chooseSwipeAction(NSIndexPath::indexPathForRow(0, 0), "删除"));
  // There is no waiting here: the row, the hooks and the empty view must all be up to date when
  // the swipe action returns.
  EXPECT_TRUE(list->conversationListDataSource.empty());
  EXPECT_EQ(list->deleted, std::vector<std::string>{"u2"});
  EXPECT_EQ(list->unreadCalls, unreadBefore + 1);
  EXPECT_FALSE(list->emptyConversationView->isHidden()) << "nothing left: the empty view";
  EXPECT_FALSE(client().getConversation(1, "u2"));
  EXPECT_TRUE(client().getMessage(kept->messageId)) << "the messages stay";
}

TEST_F(ConversationListTest, ArrivalsReloadTheListOnceABatchHasEndedUnlessTheScreenTakesThem) {
  auto list = open();
  EXPECT_TRUE(list->conversationListDataSource.empty());
  // Taken after opening has settled, so that only a reload caused by the push can satisfy the
  // wait.
  const int before = list->reloadCount();
  commands_.PushMessage(ZephCloud::engine_testing::Message("u7", 1, R"({"content":"你好"})", kBase, 0, "m-1"));
  settle(*list, before);
  EXPECT_EQ(targets(*list), std::vector<std::string>{"u7"});

  list->handlesArrivals = true;
  const int reloads = list->reloadCount();
  commands_.PushMessage(ZephCloud::engine_testing::Message("u8", 1, R"({"content":"嗨"})", kBase + 1, 0, "m-2"));
  ASSERT_TRUE(zc_e2e::waitFor([&] { return list->arrivals.load() == 1; }));
  // There is no event to wait for when nothing should happen. Instead each stage is emptied in
  // turn: the receive queue, the main tasks it posted, the reload queue, and the main tasks that a
  // reload would post. A stray reload would have been counted by then.
  client().drainQueues();
  tavi::runPendingTasks();
  ZCConversationListViewController::refreshQueue().drain();
  tavi::runPendingTasks();
  EXPECT_TRUE(list->arrivalOffMain.load()) << "on the receive queue";
  EXPECT_EQ(list->reloadCount(), reloads) << "the screen's hook replaced the kit's reload";
}

TEST_F(ConversationListTest, OneRowIsReplacedInPlaceOrPutOnTop) {
  storeReceived(1, "u2", "u2", text("一"), kBase);
  storeReceived(1, "u3", "u3", text("二"), kBase + 1000);
  auto list = open();
  ASSERT_EQ(targets(*list), (std::vector<std::string>{"u3", "u2"}));
  // A copy, so the row held by the list stays as it was until the refresh call hands in the new
  // one.
  auto changed = std::make_shared<ZCConversationModel>(*list->conversationListDataSource[1]);
  changed->unreadMessageCount = 0;
  changed->draft = "没写完";
  list->refreshConversationTableViewWithConversationModel(changed);
  EXPECT_EQ(targets(*list), (std::vector<std::string>{"u3", "u2"}));
  list->conversationListTableView->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<ZCConversationCell>(
      list->conversationListTableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)));
  ASSERT_TRUE(cell);
  // A draft takes the place of the last message in the row, behind its marker, and an unread count
  // of 0 hides the badge.
  EXPECT_EQ(cell->messageContentLabel->text(), "[草稿]没写完");
  EXPECT_TRUE(cell->bubbleTipLabel->isHidden());

  // No row has this type and target yet, so the refresh inserts instead of replacing.
  auto fresh = std::make_shared<ZCConversationModel>();
  fresh->conversationType = 1;
  fresh->targetId = "u9";
  fresh->sentTime = kBase + 5000;
  list->refreshConversationTableViewWithConversationModel(fresh);
  EXPECT_EQ(targets(*list), (std::vector<std::string>{"u9", "u3", "u2"}));
}

// A one-line label stops at the first break: the row hands it the text on one line, latest message
// and draft alike.
TEST_F(ConversationListTest, ARowReadsATextTypedOverSeveralLinesOnOneLine) {
  // Breaks at either end vanish, and the \r\n in the middle counts as one break and becomes one
  // space, giving "早 盘".
  storeReceived(1, "u2", "u2", text("\n早\r\n盘\n"), kBase);
  auto list = open();
  auto shown = [&] {
    list->conversationListTableView->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ZCConversationCell>(
        list->conversationListTableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    // A missing cell gives a readable mismatch in the comparison instead of a null dereference.
    return cell ? cell->messageContentLabel->displayedLines() : std::vector<std::string>{"no row"};
  };
  EXPECT_EQ(shown(), std::vector<std::string>{"早 盘"});
  auto drafted = std::make_shared<ZCConversationModel>(*list->conversationListDataSource[0]);
  // Two breaks in a row still make one space, and the leading one leaves no gap after the draft
  // marker.
  drafted->draft = "\n没写\n\n完";
  list->refreshConversationTableViewWithConversationModel(drafted);
  EXPECT_EQ(shown(), std::vector<std::string>{"[草稿]没写 完"});
}

TEST_F(ConversationListTest, TheNetworkBarStandsOverTheTableWhileTheChatIsNotConnected) {
  auto list = open();
  EXPECT_TRUE(list->networkIndicatorView->isHidden());
  // Posted on the main thread and handled within the call, so the bar can be checked on the next
  // line without waiting.
  tavi::NotificationCenter::defaultCenter().post(kZCKitConnectionStatusChangedNotification, nullptr, {},
                                                 nlohmann::ordered_json{{"status", 1}});
  EXPECT_FALSE(list->networkIndicatorView->isHidden());
  EXPECT_TRUE(tavi::findViewWithText(list->view(), "当前网络不可用，请检查你的网络设置"));
  // The screen's view reaches under the status and navigation bars; the bar stands below them.
  list->view()->window()->layoutIfNeeded();
  // Converting to a null view gives window coordinates, so the 64 points below are counted from
  // the top of the window.
  const CGRect bar = list->networkIndicatorView->convertRectToView(list->networkIndicatorView->bounds(), nullptr);
  EXPECT_EQ(bar.origin.y, 64);
  EXPECT_EQ(bar.size.height, 36);
  tavi::NotificationCenter::defaultCenter().post(kZCKitConnectionStatusChangedNotification, nullptr, {},
                                                 nlohmann::ordered_json{{"status", 0}});
  EXPECT_TRUE(list->networkIndicatorView->isHidden());
  // Signed out on purpose, or put out by the server for a sign-in on another phone, the chat is not
  // connected, and the network is not why.
  for (const int64_t status : {ZCConnectionStatusSignedOut, ZCConnectionStatusKickedOffline}) {
    SCOPED_TRACE(status);
    // Each pass first brings the bar up and asserts it, so that its being hidden afterwards is the
    // work of the status under test.
    tavi::NotificationCenter::defaultCenter().post(kZCKitConnectionStatusChangedNotification, nullptr, {},
                                                   nlohmann::ordered_json{{"status", 1}});
    ASSERT_FALSE(list->networkIndicatorView->isHidden());
    tavi::NotificationCenter::defaultCenter().post(kZCKitConnectionStatusChangedNotification, nullptr, {},
                                                   nlohmann::ordered_json{{"status", status}});
    EXPECT_TRUE(list->networkIndicatorView->isHidden());
  }
}

// A row is reused for a conversation whose party is not known yet while the picture of the party
// it showed before is still downloading: the row keeps the default picture when that one arrives.
TEST_F(ConversationListTest, ARowReusedWhileAPictureDownloadsKeepsTheDefaultPicture) {
  tavi::PictureServer pictures;
  // Both caches are emptied because a picture already held could be shown at once, and no download
  // would then be running when the row is reused.
  tavi::WebImageCache::shared().clear();
  tavi::WebImageCache::shared().clearDisk();
  const std::string picture = pictures.address("kit");
  ZCIM::shareZCIM().refreshUserInfoCache(std::make_shared<ZCUserInfo>("u4", "小四", picture), "u4");
  auto cell = tavi::makeUI<ZCConversationCell>();
  // One cell serves both targets, as a table does when it reuses a row.
  auto shown = [&](const std::string& target) {
    auto model = std::make_shared<ZCConversationModel>();
    model->conversationType = 1;
    model->targetId = target;
    cell->setDataModel(model);
  };
  shown("u4");
  // Follows at once, with no turn of the run loop in between, and u7 has no cached profile and so
  // no picture address.
  shown("u7");
  ASSERT_TRUE(tavi::RunLoop::main().runUntil(
      [&] { return tavi::WebImageCache::shared().imageForURL(picture) != nullptr; }, 5.0));
  // The cache may hold the picture before the cell's own completion has run; running what is
  // pending gives a wrong picture its chance to appear.
  tavi::runPendingTasks();
  // Compares the image objects themselves, so the cell must show the kit's shared default picture.
  EXPECT_EQ(cell->headerImageView->image().get(), ZCKitImage("default_portrait").get())
      << "not the picture of the party shown before";
  // Leaves no picture in memory for a later test to find.
  tavi::WebImageCache::shared().clear();
}

}  // namespace zc_conversation_list_view_controller_test
