/*
 * Tests a two-sided order book panel with a list of deals below it, in a five-level form (type 0)
 * and a ten-level form (type 1). All tests but the last build the panel through the fixture, hand
 * it made-up models and read labels back by tag; the last uses a subclass that can probe the
 * panel's lock. Models take effect in queued tasks, so each hand-over is followed by
 * runPendingTasks before the checks. The Listener plays the owner: it answers whether the list may
 * open and records the heights it is told. Expected positions add up from the heights of the book,
 * queues, header and list.
 */
#include "quotekit/views/dn_quote_bid_offer_list_view.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/ui/button.h"
#include "platform/ui/window.h"
#include "quotekit/views/view_test_support.h"

namespace dn_quote_bid_offer_list_view_test {

using namespace view_test;

// These are compared exactly with the label colours, so a change to the panel's rise, fall or
// stable colour has to be made here too. Rise is red and fall is green.
const UIColor kRise = ui("#ed3331");
const UIColor kFall = ui("#249b3a");
const UIColor kStable = ui("#a3a3a3");

// An unset answer and an explicit false both reach the panel as a no. Heights are kept in call
// order, so comparing the whole vector also catches a missing or repeated notice.
struct Listener : DnQuoteBidOfferListDelegate {
  std::optional<bool> allow;  // nothing: the delegate does not decide
  std::vector<double> heights;
  bool shouldShowLevel2TransactionList(DnQuoteBidOfferListView&) override { return allow.value_or(false); }
  void listViewHeightChanged(DnQuoteBidOfferListView&, double height) override { heights.push_back(height); }
};

// The time packs hours, minutes, seconds and milliseconds into one decimal number: 93015000 is
// 09:30:15.000. The volume is in shares, while the rows show lots.
VTStockTickItem deal(int32_t time, double price, int64_t volume, uint8_t flag) {
  VTStockTickItem item;
  item.time = time;
  item.price = price;
  item.volume = volume;
  item.tradeFlag = flag;
  return item;
}

class DnQuoteBidOfferListViewTest : public ViewTest {
 protected:
  // The type must be 0 or 1, because makeWithType gives null for 2 and -1 and the result is used
  // at once. The frame takes its height from the panel, so it starts at 214 for type 0 and 350 for
  // type 1.
  std::shared_ptr<DnQuoteBidOfferListView> panel(int32_t type, double width = 375) {
    auto view = DnQuoteBidOfferListView::makeWithType(type);
    view->setFrame(CGRectMake(0, 0, width, view->listViewHeight()));
    view->setDelegate(listener_);
    view->layoutIfNeeded();
    return view;
  }

  // Ten levels a side about a previous close of 10; the first levels carry queues.
  static std::shared_ptr<VTRealtimeViewModel> fullBook(size_t levels = 10) {
    auto model = realtime(10, 10.01);
    // Offers climb from 10.00 and bids fall from 9.99. At i = 2 the offer is 10.02 with 3000
    // shares and the bid is 9.97 with 4500. Only the first offer equals the previous close.
    for (size_t i = 0; i < levels; ++i) {
      model->realtime->sellPriceList.push_back(level(10.00 + 0.01 * i, 1000 * (i + 1)));
      model->realtime->buyPriceList.push_back(level(9.99 - 0.01 * i, 1500 * (i + 1)));
    }
    // An empty book has no first level to replace. Each queue adds up to its level's volume: 300 +
    // 500 + 200 = 1000 for the bid, and 300 + 100 + 1200 + 500 + 100 = 2200 for the offer.
    if (levels > 0) {
      model->realtime->buyPriceList[0] = level(9.99, 1000, {300, 500, 200}, 3);
      model->realtime->sellPriceList[0] = level(10.00, 2200, {300, 100, 1200, 500, 100}, 5);
    }
    return model;
  }

  // The stock's previous close of 10 matches fullBook, so deal prices are coloured against the
  // same reference as the levels.
  static std::shared_ptr<VTTickViewModel> deals(std::vector<VTStockTickItem> items) {
    auto model = std::make_shared<VTTickViewModel>();
    model->setStock(stock("XSHG.ESA", 10));
    model->dealDetails = std::make_shared<VTDealDetails>();
    model->dealDetails->dealItems = std::make_shared<std::vector<VTStockTickItem>>(std::move(items));
    return model;
  }

  // Gives null when the tag is absent or belongs to something other than a label. Callers
  // dereference the result directly, so a check that a view is absent uses viewWithTag instead.
  static std::shared_ptr<UILabel> tagged(UIView& root, long tag) {
    return std::dynamic_pointer_cast<UILabel>(root.viewWithTag(tag));
  }

  // The fixture holds the listener for the whole test, so it stays alive however the panel refers
  // to its delegate.
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};

TEST_F(DnQuoteBidOfferListViewTest, TypesLevelsAndStartingHeights) {
  auto level1 = panel(0);
  // The book takes 104 and the list header 30, which leaves 80 for the closed list of a type 0
  // panel.
  EXPECT_DOUBLE_EQ(level1->listViewHeight(), 214);
  EXPECT_EQ(tagged(*level1, 3104)->text(), "卖五");
  EXPECT_FALSE(level1->viewWithTag(3105));
  EXPECT_EQ(level1->tickListHeaderLabel()->text(), "分笔明细");
  EXPECT_FALSE(level1->bidEntrust());
  auto level2 = panel(1);
  // 204 for ten levels, 58 for each of the two folded queues and 30 for the list header make 350,
  // so a closed type 1 panel leaves no room for deals.
  EXPECT_DOUBLE_EQ(level2->listViewHeight(), 350);
  EXPECT_EQ(tagged(*level2, 3109)->text(), "卖十");
  EXPECT_EQ(tagged(*level2, 2100)->text(), "买一");
  EXPECT_EQ(tagged(*level2, 2209)->text(), "--");
  EXPECT_EQ(level2->tickListHeaderLabel()->text(), "逐笔明细");
  EXPECT_FALSE(DnQuoteBidOfferListView::makeWithType(2));
  EXPECT_FALSE(DnQuoteBidOfferListView::makeWithType(-1));
}

TEST_F(DnQuoteBidOfferListViewTest, ColumnsAndQueueEntriesAtWidth375) {
  auto view = panel(1);
  for (auto* half : {view->offerView().get(), view->bidView().get()}) {
    // Tags are a base plus the level index: captions start at the base, prices at base + 100 and
    // volumes at base + 200. Level index 3 sits at 4 + 20 × 3 = 64 in both halves, since frames
    // are relative to their own half.
    long base = half == view->offerView().get() ? 3100 : 2100;
    EXPECT_EQ(half->viewWithTag(base + 3)->frame(), CGRectMake(10, 64, 30, 16));
    EXPECT_EQ(half->viewWithTag(base + 103)->frame(), CGRectMake(45, 64, 45, 16));
    EXPECT_EQ(half->viewWithTag(base + 203)->frame(), CGRectMake(100, 64, 77, 16));
  }
  // Four entries share a half of 187.5 less margins of 10 on each side. With three gaps of 5, each
  // is (167.5 - 15) / 4 = 38.125 wide, and the next one starts 43.125 further on.
  const double xs[] = {10, 53.125, 96.25, 139.375};
  for (int i = 0; i < 8; ++i) {
    CGRect entry = view->bidEntrust()->viewWithTag(4000 + i)->frame();
    EXPECT_DOUBLE_EQ(entry.origin.x, xs[i % 4]) << i;
    EXPECT_DOUBLE_EQ(entry.origin.y, 4 + 18 * (i / 4));
    EXPECT_DOUBLE_EQ(entry.size.width, 38.125);
  }
  // The bid queue starts below the ten levels and the offer queue: 204 + 58 = 262. The list header
  // follows at 262 + 58 = 320.
  EXPECT_EQ(view->bidEntrust()->frame(), CGRectMake(187.5, 262, 187.5, 58));
  EXPECT_EQ(view->bidNum()->frame(), CGRectMake(197.5, 238, 83.75, 16));
  EXPECT_EQ(view->moreButton()->frame(), CGRectMake(295, 0, 80, 30));
  EXPECT_EQ(view->tickListHeader()->frame(), CGRectMake(0, 320, 375, 30));
}

TEST_F(DnQuoteBidOfferListViewTest, FoldingAndOpeningChangeTheHeight) {
  auto view = panel(1);
  tavi::tapButton(view->moreButton());
  EXPECT_TRUE(view->isShowMoreEntrust());
  // Only the bid queue has grown here, from 58 to 238, so the panel gains 180. With rows 18 apart
  // under a margin of 4, 58 holds three rows and 238 holds thirteen.
  EXPECT_DOUBLE_EQ(view->listViewHeight(), 530);
  EXPECT_DOUBLE_EQ(view->bidEntrust()->frame().size.height, 238);
  EXPECT_DOUBLE_EQ(view->tickListHeader()->frame().origin.y, 204 + 58 + 238);
  tavi::tapButton(view->moreButton());
  EXPECT_DOUBLE_EQ(view->listViewHeight(), 350);
  EXPECT_DOUBLE_EQ(view->bidEntrust()->frame().size.height, 58);
  EXPECT_DOUBLE_EQ(view->offerEntrust()->frame().size.height, 58);
  EXPECT_EQ(listener_->heights, (std::vector<double>{530, 350}));

  // The detail button opens the list only when the delegate agrees.
  listener_->heights.clear();
  tavi::tapButton(view->detailButton());
  EXPECT_FALSE(view->isShowTransactionList());
  listener_->allow = false;
  tavi::tapButton(view->detailButton());
  EXPECT_FALSE(view->isShowTransactionList());
  EXPECT_TRUE(listener_->heights.empty());
  listener_->allow = true;
  tavi::tapButton(view->detailButton());
  EXPECT_TRUE(view->isShowTransactionList());
  EXPECT_DOUBLE_EQ(view->listViewHeight(), 550);
  EXPECT_DOUBLE_EQ(view->tickListView()->frame().size.height, 200);
  EXPECT_EQ(view->tickListLeft()->numberOfRowsInSection(0), 10);
  tavi::tapButton(view->detailButton());
  EXPECT_DOUBLE_EQ(view->listViewHeight(), 350);
  // The owner opens it without asking; a second call changes nothing.
  listener_->allow = false;
  // The refusing delegate proves that this path doesn't ask. The second call must not send a
  // notice either, so the recorded heights end with a single 550.
  view->showTransactionList();
  view->showTransactionList();
  EXPECT_EQ(listener_->heights, (std::vector<double>{550, 350, 550}));

  auto level1 = panel(0);
  level1->showTransactionList();
  EXPECT_DOUBLE_EQ(level1->listViewHeight(), 104 + 30 + 200);
}

TEST_F(DnQuoteBidOfferListViewTest, QueuesCountsAndAverages) {
  auto view = panel(1);
  view->setRealtime(fullBook());
  tavi::runPendingTasks();
  EXPECT_EQ(tagged(*view->bidEntrust(), 4000)->text(), "3");
  EXPECT_EQ(tagged(*view->bidEntrust(), 4002)->text(), "2");
  EXPECT_EQ(tagged(*view->bidEntrust(), 4003)->text(), "");
  // The third order in the offer queue is 1200 shares, shown as 12 lots of 100.
  EXPECT_EQ(tagged(*view->offerEntrust(), 5002)->text(), "12");
  EXPECT_EQ(view->bidNum()->text(), "3笔");
  EXPECT_EQ(view->bidAvg()->text(), "3.3手/笔");  // 1000 / 3 = 333 shares, 3.33 lots
  EXPECT_EQ(view->offerNum()->text(), "5笔");
  // 2200 shares over 5 orders is 440 shares per order, or 4.4 lots.
  EXPECT_EQ(view->offerAvg()->text(), "4.4手/笔");

  // No orders at the first level: count 0, the average kept; a lot size of 0 counts as one share.
  auto model = fullBook();
  model->realtime->buyPriceList[0].entrustCount = 0;
  model->realtime->buyPriceList[0].entrustQueue.clear();
  model->realtime->hand = 0;
  view->setRealtime(model);
  tavi::runPendingTasks();
  EXPECT_EQ(view->bidNum()->text(), "0笔");
  EXPECT_EQ(view->bidAvg()->text(), "3.3手/笔");
  // With one share per lot, the same 440 shares per order are shown as 440.0.
  EXPECT_EQ(view->offerAvg()->text(), "440.0手/笔");
  EXPECT_EQ(tagged(*view->bidEntrust(), 4000)->text(), "");
}

TEST_F(DnQuoteBidOfferListViewTest, LevelColoursAndAThinnedBook) {
  auto view = panel(1);
  view->setRealtime(fullBook());
  tavi::runPendingTasks();
  EXPECT_EQ(tagged(*view, 3200)->text(), "10.00");
  EXPECT_EQ(tagged(*view, 3200)->textColor(), kStable);  // at the previous close
  EXPECT_EQ(tagged(*view, 3300)->textColor(), kStable);
  EXPECT_EQ(tagged(*view, 3201)->textColor(), kRise);
  EXPECT_EQ(tagged(*view, 2200)->textColor(), kFall);
  // The tenth bid holds 1500 × 10 = 15000 shares, which is 150 lots.
  EXPECT_EQ(tagged(*view, 2309)->text(), "150");

  // Three levels left: the others show dashes in the stable colour, not the old prices.
  view->setRealtime(fullBook(3));
  tavi::runPendingTasks();
  EXPECT_EQ(tagged(*view, 3202)->text(), "10.02");
  for (long tag : {3203L, 3303L, 3209L, 2209L, 2309L}) {
    EXPECT_EQ(tagged(*view, tag)->text(), "--") << tag;
    EXPECT_EQ(tagged(*view, tag)->textColor(), kStable) << tag;
  }
  // A price of 0 and a book without a previous close are stable too.
  auto model = fullBook(2);
  model->realtime->sellPriceList[1].price = 0;
  view->setRealtime(model);
  tavi::runPendingTasks();
  EXPECT_EQ(tagged(*view, 3201)->text(), "--");
  EXPECT_EQ(tagged(*view, 3201)->textColor(), kStable);
}

TEST_F(DnQuoteBidOfferListViewTest, ChangedVolumesFlashForHalfASecond) {
  auto view = panel(1);
  view->setRealtime(fullBook());
  tavi::runPendingTasks();
  // Only the bid side gets a highlight colour, and only after the first book is shown. That is why
  // the offer volume changed below is expected to stay clear.
  view->setBidHighlightColor(UIColor::yellowColor());
  auto model = fullBook();
  // The second bid goes from 3000 to 9900 shares while the first stays at 1000, so one label must
  // flash and its neighbour must not.
  model->realtime->buyPriceList[1].volume = 9900;
  model->realtime->sellPriceList[1].volume = 9900;
  view->setRealtime(model);
  tavi::runPendingTasks();
  EXPECT_EQ(tagged(*view, 2301)->backgroundColor().value_or(UIColor::clearColor()), UIColor::yellowColor());
  EXPECT_EQ(tagged(*view, 2300)->backgroundColor().value_or(UIColor::clearColor()), UIColor::clearColor());
  EXPECT_EQ(tagged(*view, 3301)->backgroundColor().value_or(UIColor::clearColor()), UIColor::clearColor());
  // The two steps bracket the limit: the colour is still there at 0.49 s and gone at 0.51 s.
  tavi::advanceClock(0.49);
  EXPECT_EQ(tagged(*view, 2301)->backgroundColor().value_or(UIColor::clearColor()), UIColor::yellowColor());
  tavi::advanceClock(0.02);
  EXPECT_EQ(tagged(*view, 2301)->backgroundColor().value_or(UIColor::clearColor()), UIColor::clearColor());
}

TEST_F(DnQuoteBidOfferListViewTest, DealRowsShowSecondsWithinAMinuteAndEmptyPastTheEnd) {
  auto view = panel(0);
  view->setRealtime(fullBook());
  // The closed type 0 list shows four deals on the left, and the fifth opens the right table. The
  // second and fourth deals share the minute of the row above them, so they show only their
  // seconds.
  view->setLevel1TickViewModel(deals({deal(93015000, 10.01, 1250, 1), deal(93042000, 9.99, 50, 0),
                                      deal(93103000, 10.00, 300, 1), deal(93110000, 10.00, 100, 0),
                                      deal(93200000, 10.02, 200, 1)}));
  tavi::runPendingTasks();
  view->layoutIfNeeded();
  // The result is null when the table has no such cell, or one of another class. That is why the
  // first row is asserted before its labels are read.
  auto row = [&](UITableView& table, long r) {
    return std::dynamic_pointer_cast<CvTransactionCell>(table.cellForRowAtIndexPath({0, r}));
  };
  ASSERT_TRUE(row(*view->tickListLeft(), 0));
  EXPECT_EQ(row(*view->tickListLeft(), 0)->timeLabel()->text(), "09:30:15");
  EXPECT_EQ(row(*view->tickListLeft(), 1)->timeLabel()->text(), ":42");
  EXPECT_EQ(row(*view->tickListLeft(), 2)->timeLabel()->text(), "09:31:03");
  EXPECT_EQ(row(*view->tickListLeft(), 3)->timeLabel()->text(), ":10");
  // 1250 shares are 12.5 lots, rounded up to 13. The 50 shares of the next deal are less than one
  // lot and show as <1 instead of a rounded number.
  EXPECT_EQ(row(*view->tickListLeft(), 0)->volumeLabel()->text(), "13");
  EXPECT_EQ(row(*view->tickListLeft(), 0)->volumeLabel()->textColor(), kRise);
  EXPECT_EQ(row(*view->tickListLeft(), 1)->volumeLabel()->text(), "<1");
  EXPECT_EQ(row(*view->tickListLeft(), 1)->priceLabel()->textColor(), kFall);
  // The right table starts its own times at deal 5; its rows past the last deal stay empty.
  EXPECT_EQ(row(*view->tickListRight(), 0)->timeLabel()->text(), "09:32:00");
  EXPECT_EQ(row(*view->tickListRight(), 1)->timeLabel()->text(), "");

  // Fewer deals: the reused rows past the end are emptied.
  view->setLevel1TickViewModel(deals({deal(100000000, 10.0, 100, 0)}));
  tavi::runPendingTasks();
  view->layoutIfNeeded();
  EXPECT_EQ(row(*view->tickListLeft(), 0)->timeLabel()->text(), "10:00:00");
  EXPECT_EQ(row(*view->tickListLeft(), 1)->timeLabel()->text(), "");
  EXPECT_EQ(row(*view->tickListRight(), 0)->priceLabel()->text(), "");
}

TEST_F(DnQuoteBidOfferListViewTest, ModelsHandedOverOnAnotherThread) {
  auto view = panel(1);
  std::thread worker([&] {
    view->setRealtime(fullBook());
    view->setLevel2TickViewModel(deals({deal(93015000, 10.01, 100, 1)}));
  });
  // The join comes before the queued tasks run, so both models are already handed over and the
  // captured view is no longer used by the worker.
  worker.join();
  tavi::runPendingTasks();
  EXPECT_EQ(view->bidNum()->text(), "3笔");
  EXPECT_TRUE(view->level2TickViewModel());
}

TEST_F(DnQuoteBidOfferListViewTest, RendersBothBooks) {
  struct Case {
    int32_t type;
    bool unfold;
    double width;
    const char* png;
  };
  const Case cases[] = {{0, false, 320, "order_book_level1_320.png"},
                        {0, false, 375, "order_book_level1_375.png"},
                        {1, false, 375, "order_book_level2_folded_375.png"},
                        {1, true, 375, "order_book_level2_unfolded_375.png"},
                        {1, true, 320, "order_book_level2_unfolded_320.png"}};
  for (const Case& k : cases) {
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, k.width, 667));
    auto view = panel(k.type, k.width);
    view->setBackgroundColor(UIColor::whiteColor());
    view->setTextColor(ui("#8e8e8e"));
    view->setBarBgColor(ui("#f5f5f5"));
    view->setLineColor(ui("#b9b9b9"));
    view->setInfoColor(ui("#494949"));
    auto book = fullBook();
    // Together with the three existing orders this makes 33 entries. Four to a row, they fill the
    // fourth row, which is visible only when the queue is unfolded.
    for (int i = 0; i < 30; ++i) book->realtime->buyPriceList[0].entrustQueue.push_back(100 * (i % 7 + 1));
    view->setRealtime(book);
    std::vector<VTStockTickItem> items;
    for (int i = 0; i < 20; ++i) {
      const int seconds = 34200 + 17 * i;  // from 9:30:00, 17 s apart
      // For i = 4, 34268 seconds give 9 hours, 31 minutes and 8 seconds, packed as 93108000.
      const int32_t time = seconds / 3600 * 10000000 + seconds % 3600 / 60 * 100000 + seconds % 60 * 1000;
      items.push_back(deal(time, 10 + 0.01 * (i % 5 - 2), 100 * (i + 1), i % 2));
    }
    view->setLevel1TickViewModel(deals(items));
    view->setLevel2TickViewModel(deals(items));
    tavi::runPendingTasks();
    if (k.unfold) {
      tavi::tapButton(view->moreButton());
      view->showTransactionList();
    }
    // Unfolding and opening change the wanted height but the frame was set for the starting one,
    // so it is sized again before the picture is taken.
    view->setFrame(CGRectMake(0, 0, k.width, view->listViewHeight()));
    view->layoutIfNeeded();
    auto c = render(*view, k.png);
    const double half = k.width / 2;
    // A rising offer price on the left, a falling bid price on the right.
    EXPECT_TRUE(anyPixel(*c, CGRectMake(45, 24, half - 100, 16), kRise)) << k.png;
    EXPECT_TRUE(anyPixel(*c, CGRectMake(half + 45, 4, half - 100, 16), kFall)) << k.png;
    if (k.type == 1) {
      // Queue entries of the bid side in the caption grey; unfolded, their fourth row too.
      double queueTop = 204 + 58;
      EXPECT_TRUE(anyPixel(*c, CGRectMake(half + 10, queueTop + 4, 30, 14), ui("#8e8e8e"), 0.15)) << k.png;
      // The fourth row starts at 4 + 18 × 3 = 58 within the queue. Folded, the queue is only 58
      // high and this spot belongs to the list header, so the grey must be missing there.
      EXPECT_EQ(anyPixel(*c, CGRectMake(half + 10, queueTop + 58, 30, 14), ui("#8e8e8e"), 0.15), k.unfold) << k.png;
    }
  }
}

}  // namespace dn_quote_bid_offer_list_view_test

namespace dn_quote_bid_offer_list_view_test {

// The panel with its lock in reach: whether another thread could take it now. A delegate asked or told
// under it would deadlock with any thread it waits for that needs the panel.
struct ProbedPanel : DnQuoteBidOfferListView {
  using DnQuoteBidOfferListView::DnQuoteBidOfferListView;
  // The attempt is made on another thread because a thread that already holds a recursive lock
  // could take it again, which would hide the problem. try_lock answers at once where a plain lock
  // would wait forever, as the caller waits for this result.
  bool lockFreeForOthers() {
    return std::async(std::launch::async, [this] {
      if (!lock.try_lock()) return false;
      lock.unlock();
      return true;
    }).get();
  }
};

// Both callbacks record the state of the lock while the panel is still inside the call. The probe
// always agrees to open the list, so each request is followed by a height notice.
struct LockProbe : DnQuoteBidOfferListDelegate {
  std::shared_ptr<ProbedPanel> panel;
  std::vector<bool> freeWhenCalled;
  bool shouldShowLevel2TransactionList(DnQuoteBidOfferListView&) override {
    freeWhenCalled.push_back(panel->lockFreeForOthers());
    return true;
  }
  void listViewHeightChanged(DnQuoteBidOfferListView&, double) override {
    freeWhenCalled.push_back(panel->lockFreeForOthers());
  }
};

TEST_F(DnQuoteBidOfferListViewTest, TheDelegateIsAskedAndToldOutsideThePanelsLock) {
  // The panel is built directly, because makeWithType could not give a ProbedPanel. The inherited
  // constructors make this possible.
  auto view = tavi::makeUI<ProbedPanel>(1, 10);
  view->setFrame(CGRectMake(0, 0, 375, view->listViewHeight()));
  view->layoutIfNeeded();
  auto probe = std::make_shared<LockProbe>();
  probe->panel = view;
  view->setDelegate(probe);
  view->showMoreEntrust();       // told the height
  view->showMoreTransactions();  // asked, then told: opened
  view->showMoreTransactions();  // asked, then told: closed
  view->showTransactionList();   // told
  // One notice for the queue, two calls each for opening and closing, and one for the final
  // opening make six. A missing callback fails the check just as a held lock does.
  EXPECT_EQ(probe->freeWhenCalled, std::vector<bool>(6, true));
  // The probe owns the panel through this pointer. Dropping it ends the cycle that would exist if
  // the panel also kept its delegate alive.
  probe->panel.reset();
}

}  // namespace dn_quote_bid_offer_list_view_test
